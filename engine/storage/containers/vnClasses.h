#pragma once
// Containers of fixed-size items for engine work that stores raw item bytes: TDynArray (one
// contiguous block of items, used for the full-text keyword buffer's reference list),
// TvnStack on top of it (saved states of the engine language's program and scanner) and
// TDoubleLinkedList (rows of SQL result sets, sortable).
//
// Items are copied in and out whole; the containers never look inside an item except
// through the caller's comparison function. Every item argument must hold exactly ItemSize
// bytes and every index must address an item in use: anything else raises EListError and
// changes nothing. Item views (GetItemAddr, Top, Data) stay valid until the container next
// grows, shrinks or loses that item.
#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <utility>
#include <vector>

using TvnItem = std::span<const uint8_t>;
using TvnItemBuffer = std::span<uint8_t>;

// Answers 0 when the items are equal, a negative number when item1 sorts first.
using TDynArrayCompareProc = std::function<int(TvnItem item1, TvnItem item2)>;

enum TDynArraySortOrder : uint8_t { dasoNone, dasoAscending, dasoDescending };

class TDynArray {
public:
  // Count 0, no sort order, duplicates not allowed, auto-size on; room for capacity items.
  // itemSize must be positive and capacity not negative.
  TDynArray(int32_t capacity, int32_t itemSize);
  virtual ~TDynArray() = default;
  TDynArray(const TDynArray&) = delete;
  TDynArray& operator=(const TDynArray&) = delete;

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value) { autoSize_ = value; }
  int32_t Capacity() const { return capacity_; }
  // Reallocates, keeping the items; a capacity below Count raises EListError.
  void SetCapacity(int32_t value);
  const TDynArrayCompareProc& CompareProc() const { return compareProc_; }
  void SetCompareProc(TDynArrayCompareProc value) { compareProc_ = std::move(value); }
  int32_t Count() const { return count_; }
  bool Duplicates() const { return duplicates_; }
  void SetDuplicates(bool value) { duplicates_ = value; }
  int32_t ItemSize() const { return itemSize_; }
  TDynArraySortOrder SortOrder() const { return sortOrder_; }
  void SetSortOrder(TDynArraySortOrder value) { sortOrder_ = value; }
  // The items in use, Count × ItemSize bytes.
  TvnItemBuffer List() { return {block_.data(), ByteOffset(count_)}; }

  // Count 0; the block stays.
  void Clear() { count_ = 0; }
  // A new zeroed item at the end (the capacity doubles when full, a block of no items
  // gets room for one); answers its index.
  int32_t Append();
  // Moves the items from index (0 .. Count) up by one and copies item there.
  void InsertAt(int32_t index, TvnItem item);
  // With a sort order: at its place in the order; an item equal to one present raises
  // EListError "Duplicates not allowed." unless Duplicates is set. Without: at the end.
  virtual void Insert(TvnItem item);
  // Moves the items behind index down by one.
  virtual void Delete(int32_t index);
  void GetItem(int32_t index, TvnItemBuffer item) const;
  void PutItem(int32_t index, TvnItem item);
  TvnItemBuffer GetItemAddr(int32_t index);
  TvnItem GetItemAddr(int32_t index) const;
  // First index whose item CompareProc calls equal, -1 if none.
  virtual int32_t IndexOf(TvnItem item) const;
  // Without a sort order: IndexOf, and index := Count when absent. With one: binary search,
  // index := the equal item's position, or where item belongs when none is equal.
  bool FindItem(int32_t& index, TvnItem item) const;

private:
  size_t ByteOffset(int32_t index) const { return static_cast<size_t>(index) * static_cast<size_t>(itemSize_); }
  void CheckIndex(int32_t index) const;
  void CheckItem(size_t size) const;
  const TDynArrayCompareProc& Comparison() const;
  void GrowWhenFull();

  bool autoSize_ = true;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t itemSize_;
  bool duplicates_ = false;
  TDynArraySortOrder sortOrder_ = dasoNone;
  TDynArrayCompareProc compareProc_;
  std::vector<uint8_t> block_;  // capacity_ × itemSize_ bytes
};

// A stack of fixed-size items: Push adds a zeroed top item (growing the block when full),
// Pop drops the top one; popping or reading the top of an empty stack raises EListError.
class TvnStack : public TDynArray {
public:
  using TDynArray::TDynArray;

  void Push() { Append(); }
  void Pop();
  TvnItemBuffer Top() { return GetItemAddr(Count() - 1); }
};

// Answers true when the item at data1 belongs after the one at data2.
using TDoubleLinkedListCompareFunc = std::function<bool(TvnItem data1, TvnItem data2)>;

// A doubly linked list of fixed-size items with a current node. Position is the current
// node's 0-based index, or Count when there is no current node.
class TDoubleLinkedList {
public:
  explicit TDoubleLinkedList(int32_t itemSize);
  TDoubleLinkedList(const TDoubleLinkedList&) = delete;
  TDoubleLinkedList& operator=(const TDoubleLinkedList&) = delete;

  // The current node's item; empty when there is none.
  TvnItemBuffer Data();
  int32_t ItemSize() const { return itemSize_; }
  bool Empty() const { return nodes_.empty(); }
  int32_t Count() const { return static_cast<int32_t>(nodes_.size()); }
  int32_t Position() const { return position_; }
  // 0 .. Count; Count leaves no current node; anything else raises EListError.
  void SetPosition(int32_t value);

  // A copy of item before the current node, which stays current (its position grows by
  // one); without a current node the item goes to the end and there is still none.
  void Insert(TvnItem item);
  // Removes the current node; its successor becomes current at the same position (none
  // after the last). Without a current node raises EListError.
  void Delete();
  void Clear();
  void First();
  // The last node; position Count - 1, or 0 when the list is empty.
  void Last();
  // Without a current node: First; else the next node, none after the last.
  void Next();
  // Without a current node: Last; else the previous node, none before the first.
  void Previous();
  // Stable sort by compareFunc (equal items keep their order), then First.
  void Sort(const TDoubleLinkedListCompareFunc& compareFunc);

private:
  using Node = std::vector<uint8_t>;

  int32_t itemSize_;
  std::list<Node> nodes_;
  std::list<Node>::iterator current_;
  int32_t position_ = 0;
};
