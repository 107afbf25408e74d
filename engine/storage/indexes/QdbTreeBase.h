#pragma once
// TQdbTreeBase: the interface of a sorted tree of items kept in the pages of a client storage.
// Index files and full-text indexes hold their items in one (the B-tree of QdbBTree.h, the
// B+-tree of QdbBPlusTree.h). A tree knows nothing of what an item means: it stores the
// owner's item bytes and orders them with the owner's comparison (TVglFun). Page 0 of the
// storage belongs to the owner except for the tree header, which the tree keeps at a byte
// offset inside page 0 chosen by the owner.
//
// The Find operations answer a TQdbTreeFind. A damaged tree (a count, a child page or a
// header value that cannot be right) raises EQdbEngine 95 with the storage's name and what is
// wrong; the tree never reads outside a page and never loops.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "engine/foundation/text/vnCollation.h"

class TQdbClientStorage;

using TQdbTreeItem = std::span<const std::uint8_t>;
using TQdbTreeBuffer = std::span<std::uint8_t>;

// The owner's ordering of items: true when `x` sorts strictly before `y`. The spans hold an
// item's bytes (the B-tree's fixed key size; a B+-tree item as stored, or as the caller gave
// it). The comparison clears `unique` when it finds the keys equal; `options` are the trees'
// extra comparison options (they pass none); `compareParam` is what the owner gave to New or
// Open (an index passes its compiled key order or its sort definition). A plain function, so
// that the many comparisons of a search cost one direct call each; what it needs besides the
// items comes through compareParam.
using TVglFun = bool (*)(TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions options,
                         const void* compareParam);

// An order of items by one 32-bit number at byte 4 of the item, equal numbers by the record
// number in its first four bytes (signed): the order of an index of one whole-number column
// (an id, a year, a link). With a leading null indicator (HasNull) a null (an indicator of 0,
// whatever bytes follow) sorts below every number. An owner whose comparison orders its items
// so describes it (Active), and a tree searches its pages by the items' ranks instead of
// calling the comparison for each item: Rank(x) < Rank(y) exactly when the comparison puts x
// before y, for items of at least ItemSize bytes.
struct TQdbNumberOrder {
  // A 32-bit number level at p: a null below every number, the numbers in their order above
  // it (the sign bit flipped puts the negative ones below the others as unsigned numbers).
  template <bool HasNull>
  static std::uint64_t LevelRank(const std::uint8_t* p) {
    if constexpr (HasNull) {
      if (p[0] == 0) return 0;
      ++p;
    }
    std::uint32_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return (std::uint64_t(1) << 32) | (bits ^ 0x80000000u);
  }
  struct TRank {
    std::uint64_t Number;
    std::int32_t RecNo;
    friend bool operator<(const TRank& a, const TRank& b) {
      return a.Number != b.Number ? a.Number < b.Number : a.RecNo < b.RecNo;
    }
  };
  // The rank of an item under the order of these flags.
  template <bool HasNull, bool Descending>
  static TRank RankAs(const std::uint8_t* item) {
    const std::uint64_t number = LevelRank<HasNull>(item + 4);
    std::int32_t recNo;
    std::memcpy(&recNo, item, sizeof recNo);
    // A descending level reverses the numbers' order, not the record numbers'.
    return {Descending ? ~number : number, recNo};
  }
  TRank Rank(const std::uint8_t* item) const {
    return HasNull ? (Descending ? RankAs<true, true>(item) : RankAs<true, false>(item))
                   : (Descending ? RankAs<false, true>(item) : RankAs<false, false>(item));
  }

  bool Active = false;
  bool HasNull = false;
  bool Descending = false;
  std::size_t ItemSize = 0;
};

// What the last Find's own comparisons tell of the item it found against the item sought:
// equal keys (the comparison clearing Unique), keys that differ, or nothing (the search did
// not compare the two).
enum class TQdbFoundKey : std::int8_t { Unknown, Equal, Differs };

// What a search or a step of a tree found. A value of its own, not a number, so that "the
// item is not in the tree" cannot be read as an engine code (or one as it) by the owners,
// which answer failures as negated codes.
enum class TQdbTreeFind : std::int8_t {
  // An item was found and copied into the caller's buffer.
  Found,
  // There is none: the tree is empty, or nothing lies at or after (after, before) the item.
  None,
  // The item a step starts from is not in the tree (FindNext, FindPrev).
  NotInTree,
};

class TQdbTreeBase {
public:
  TQdbTreeBase() = default;
  virtual ~TQdbTreeBase() = default;
  TQdbTreeBase(const TQdbTreeBase&) = delete;
  TQdbTreeBase& operator=(const TQdbTreeBase&) = delete;

  // Tree format version (the table level of the owning file).
  virtual std::uint16_t GetVersion() const = 0;
  // Levels of the tree, 0 when empty.
  virtual std::int32_t GetHeight() = 0;
  // The item count as the implementation defines it (see each tree).
  virtual std::int64_t GetItemCount() = 0;
  // Byte position of the tree header in page 0, and its size.
  virtual std::int32_t GetOffset() const = 0;
  virtual std::int32_t GetHeaderSize() const = 0;
  // Bytes of the storage.
  virtual std::int64_t GetSize() const = 0;
  virtual std::int32_t GetPageSize() = 0;

  // A page size for about `capacity` items of at most `maxKeySize` bytes.
  virtual std::int32_t CalcPageSize(std::uint16_t version, std::int32_t maxKeySize,
                                    std::int64_t capacity) const = 0;
  // The most items the tree can hold.
  virtual std::int64_t CalcCapacity() = 0;
  // A closed tree of the same kind and settings on another storage.
  virtual std::unique_ptr<TQdbTreeBase> Clone(TQdbClientStorage& storage) const = 0;

  // Writes an empty tree with pages of `pageSize` bytes and opens it.
  virtual void New(std::int32_t pageSize, const void* compareParam) = 0;
  // Opens the tree whose header is in page 0; a header that cannot be right raises
  // EQdbEngine 95.
  virtual void Open(const void* compareParam) = 0;
  virtual bool IsOpen() const = 0;
  // Reads the tree's pages into the page cache.
  virtual void Preload() = 0;
  virtual void Flush() = 0;
  // Drops the changes not yet flushed (the storage's Undo).
  virtual void Undo() = 0;
  // Forgets every cached page: another process changed the file.
  virtual void Update() = 0;
  virtual void UpdateDir() = 0;
  // Releases pages and buffers; the tree can be opened again.
  virtual void Close() = 0;

  // Walks every item in order: `itemCount` items, `wrongSortCount` of them not strictly after
  // the item before. A damaged page raises EQdbEngine 95.
  virtual void Check(std::int64_t& itemCount, std::int64_t& wrongSortCount) = 0;

  virtual TQdbTreeFind FindFirst(TQdbTreeBuffer item) = 0;
  virtual TQdbTreeFind FindLast(TQdbTreeBuffer item) = 0;
  // The item after (before) `item`, which must be in the tree.
  virtual TQdbTreeFind FindNext(TQdbTreeItem item, TQdbTreeBuffer succItem) = 0;
  virtual TQdbTreeFind FindPrev(TQdbTreeItem item, TQdbTreeBuffer prevItem) = 0;
  // FindNext, and where it answers 0 the items after succItem that the tree hands over at
  // little cost (one page's), into `following` (room for whole items of succItem's size),
  // `count` of them, in order. By default none.
  virtual TQdbTreeFind FindNextRun(TQdbTreeItem item, TQdbTreeBuffer succItem, TQdbTreeBuffer following,
                                   std::int32_t& count) {
    count = 0;
    return FindNext(item, succItem);
  }
  // The item equal to `item`, else the first one after it.
  virtual TQdbTreeFind Find(TQdbTreeItem item, TQdbTreeBuffer foundItem) = 0;
  // After a Find that found an item, and before any other call on the tree: whether its
  // search compared that item with `item`, and how they compared. Unknown by default.
  virtual TQdbFoundKey FoundKey() const { return TQdbFoundKey::Unknown; }
  // The 1-based position of `item` in key order, 0 when it is not in the tree.
  virtual std::int32_t CalcItemSequenceNo(TQdbTreeItem item) = 0;

  // True when the item was stored; false when the tree keeps its items unique and an equal
  // one is there already (nothing changed).
  virtual bool Insert(TQdbTreeItem item) = 0;
  // Insert for an owner whose keys must be unique, sparing it a search of its own before
  // each insert: false (nothing changed) when the search for the item's place compared it
  // with a key equal to its own (the comparison cleared `unique`), or found the item itself;
  // else the item is stored as Insert stores it. That search compares the item with its
  // neighbours to be, or with separators that lie between them and it (which then share
  // their key): a stored item of an equal key is always met. A separator may also be the
  // copy of an item deleted since, so false only tells the owner to look the key up.
  virtual bool InsertUnlessKeyMet(TQdbTreeItem item) = 0;
  // True when the item was there and is gone.
  virtual bool Delete(TQdbTreeItem item) = 0;
  // What Replace did: nothing (the item was not there), the item deleted as Delete does (the
  // caller inserts the replacement), or the replacement stored in its place.
  enum class TReplaced : std::uint8_t { NotFound, Deleted, Replaced };
  // Takes out the item equal to `item` and stores `replacement` with the same descent when
  // it sorts between two items left on that item's leaf: a record's item under another record
  // number, or under a key that changed a little, mostly stays on its leaf. Elsewhere it
  // only deletes (a tree may always answer so; this one does).
  virtual TReplaced Replace(TQdbTreeItem item, TQdbTreeItem /*replacement*/) {
    return Delete(item) ? TReplaced::Deleted : TReplaced::NotFound;
  }
  // Replace of an item by one the owner knows to sort exactly where it does (a unique
  // index's item under another record number: no other item shares its key): the
  // replacement takes the item's place in the one descent that finds it, compared with no
  // neighbouring item (a B+ tree still compares a leaf's first or last item with the
  // separator above it, which may be the item's own copy). By default Replace.
  virtual TReplaced ReplaceInPlace(TQdbTreeItem item, TQdbTreeItem replacement) { return Replace(item, replacement); }
  // Empties the tree.
  virtual void Clear() = 0;
  // Bulk loading is not offered by either tree: items are inserted one by one.
  virtual void BulkInsert() {}

protected:
  // The hand-over of FindNextRun, shared by the trees: `follows(k)` tells whether item k of
  // the run (0 the one right after succItem) sorts after the item before it, answering false
  // to end the run there and raising 95 on damage; `copy(k, slot)` writes its bytes to the
  // front of its slot and answers how many. Slots have succItem's size, as many whole ones as
  // `following` holds, at most `available`; the rest of each is the rest of the slot before
  // (the first's of succItem), so that it holds what a step would leave in a caller's buffer.
  // Answers how many were handed.
  template <class Follows, class Copy>
  static std::int32_t HandOverRun(TQdbTreeItem succItem, TQdbTreeBuffer following, std::int32_t available,
                                  Follows follows, Copy copy) {
    const std::size_t size = succItem.size();
    if (size == 0) return 0;
    const std::size_t room = following.size() / size;
    const std::int32_t limit = available <= 0 ? 0 : std::int32_t(std::min(room, std::size_t(available)));
    TQdbTreeItem before = succItem;
    std::int32_t k = 0;
    for (; k < limit && follows(k); ++k) {
      const TQdbTreeBuffer slot = following.subspan(std::size_t(k) * size, size);
      const std::size_t written = std::min(std::size_t(copy(k, slot)), size);
      std::copy(before.begin() + std::ptrdiff_t(written), before.end(), slot.begin() + std::ptrdiff_t(written));
      before = slot;
    }
    return k;
  }
};

// Raises EQdbEngine 95 ("Index "<name>" is corrupt and must be deleted") followed by what is
// wrong with the tree's pages.
[[noreturn]] void RaiseTreeCorrupt(const TQdbClientStorage& storage, const std::u16string& detail);
