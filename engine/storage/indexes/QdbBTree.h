#pragma once
// TQdbBTree: the classic B-tree of fixed-size items used by index files (all but the level 6
// indexes with variable-size keys) and by full-text indexes. Items are unique: inserting an
// item equal to a stored one changes nothing.
//
// Stored format (little-endian, unaligned). The tree header lies in page 0 at the owner's
// offset; the tree's pages are 1 .. page count, page 1 always the root.
//
// Header, version 4 and above (24 bytes):
//   0 i32 page size        4 i16 key size       6 i16 item size (key size + 4)
//   8 i16 height          10 i32 page count    14 i16 order
//  16 i16 page capacity (2 * order)            18 i32 head of the free-page list (0 = none)
//  22 2 bytes reserved
// Header, version 3 and below (14 bytes, at offset 0 of page 0):
//   0 i16 page size        2 i16 key size       4 i16 item size (key size + 2)
//   6 i16 height           8 u16 page count    10 i16 order         12 i16 page capacity
//   version 3 keeps the free-list head as an i16 in the last two bytes of page 0; versions
//   1 and 2 keep no free list.
//
// Tree page, version 4 and above: i32 child left of item 1 at 0 (0 in a leaf), i16 item count
// n at 4, then n items of i32 child right of the item + key bytes from 6. Version 3 and below:
// u16 left child at 0, i16 count at 2, items of u16 child + key from 4. Child k (k = 0 .. n)
// of a page is the left child for k = 0 and the right child of item k otherwise; every key in
// child k sorts between items k and k + 1. A freed page has count 0 and the previous
// free-list head, negated, in its left-child field.
//
// Limits: page size 256 .. 16777216 (16384 for version 3 and below); order = ((page size -
// data offset) div item size) div 2 with data offset 6 (4 for version 3 and below), at most
// 16383 so that the 16-bit counts hold a full page; keys of at most 32763 bytes; at most
// 1073741822 tree pages (32766 for version 3 and below); at most 30 levels.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/foundation/support/vnMemory.h"
#include "engine/storage/indexes/QdbTreeBase.h"

class TQdbStoragePageSite;

class TQdbBTree : public TQdbTreeBase {
public:
  static constexpr std::int32_t kMaxHeight = 30;

  // A closed tree on `storage` (not owned) with its header at `offset` of page 0.
  TQdbBTree(TQdbClientStorage& storage, std::uint16_t version, std::int16_t offset,
            TVglFun compareFunc);
  // A closed tree on another storage with the source's version, offset, comparison and key
  // size (CreateCopy).
  TQdbBTree(const TQdbBTree& source, TQdbClientStorage& storage);
  ~TQdbBTree() override;

  // The owner's item size (the tree's key size), set before New.
  void SetItemSize(std::int32_t itemSize);
  // The comparison's order as ranks of one number, where it is such an order (see
  // TQdbNumberOrder; the owner keeps it, nullptr for none): the page searches rank the items.
  void SetNumberOrder(const TQdbNumberOrder* order) { FNumberOrder = order; }

  std::uint16_t GetVersion() const override { return FVersion; }
  std::int32_t GetHeight() override;
  // Storage page count times the page capacity: an upper bound, not a count of stored items
  // (the owner keeps the count).
  std::int64_t GetItemCount() override;
  std::int32_t GetOffset() const override { return FOffset; }
  std::int32_t GetHeaderSize() const override { return FVersion <= 3 ? 14 : 24; }
  std::int64_t GetSize() const override;
  std::int32_t GetPageSize() override { return FPageSize; }
  std::int32_t KeySize() const { return FKeySize; }
  std::int32_t Order() const { return FOrder; }
  std::int32_t PageCapacity() const { return FPageCapacity; }
  std::int32_t PageCount();
  // The last tree error: 0 none, 2 a page could not be read, 3 the header or the storage
  // could not be written, 98 page size or order not possible.
  std::int16_t TreeError() const { return FTreeError; }

  static std::int32_t GetMaxPageSize(std::uint16_t version) { return version <= 3 ? 16384 : 16777216; }
  static std::int32_t CalcPageSizeFor(std::uint16_t version, std::int32_t maxKeySize,
                                      std::int64_t capacity);
  std::int32_t CalcPageSize(std::uint16_t version, std::int32_t maxKeySize,
                            std::int64_t capacity) const override {
    return CalcPageSizeFor(version, maxKeySize, capacity);
  }
  std::int64_t CalcCapacity() override;
  std::unique_ptr<TQdbTreeBase> Clone(TQdbClientStorage& storage) const override;

  // A page size outside 256 .. GetMaxPageSize or one holding fewer than two items raises
  // EQdbEngine 98 (tree error 98).
  void New(std::int32_t pageSize, const void* compareParam) override;
  void Open(const void* compareParam) override;
  bool IsOpen() const override { return FHeaderPage != nullptr; }
  void Preload() override;
  // Writes the modified pages and cuts the storage to the tree's pages.
  void Flush() override;
  void Undo() override;
  void Update() override;
  void UpdateDir() override;
  void Close() override;

  void Check(std::int64_t& itemCount, std::int64_t& wrongSortCount) override;
  TQdbTreeFind FindFirst(TQdbTreeBuffer item) override;
  TQdbTreeFind FindLast(TQdbTreeBuffer item) override;
  // A neighbour that does not sort after (before) the item, as in a damaged tree holding an
  // item twice, raises 95: every walk ends.
  TQdbTreeFind FindNext(TQdbTreeItem item, TQdbTreeBuffer succItem) override;
  TQdbTreeFind FindPrev(TQdbTreeItem item, TQdbTreeBuffer prevItem) override;
  // The items after succItem on its leaf follow, each checked to sort after the one before.
  TQdbTreeFind FindNextRun(TQdbTreeItem item, TQdbTreeBuffer succItem, TQdbTreeBuffer following,
                           std::int32_t& count) override;
  TQdbTreeFind Find(TQdbTreeItem item, TQdbTreeBuffer foundItem) override;
  // Exact up to 1000 pages; above, estimated from the item's place in the root.
  std::int32_t CalcItemSequenceNo(TQdbTreeItem item) override;
  // False for an item equal to a stored one. Raises EQdbEngine 171 when the tree has no page
  // left, 90 when a page cannot be read.
  bool Insert(TQdbTreeItem item) override;
  bool InsertUnlessKeyMet(TQdbTreeItem item) override;
  // Raises EQdbEngine 5 when a page cannot be read.
  bool Delete(TQdbTreeItem item) override;
  // A replacement equal to a stored item other than `item` is left to the caller's Insert.
  // One that goes elsewhere on the item's leaf moves only the items between the two places.
  TReplaced Replace(TQdbTreeItem item, TQdbTreeItem replacement) override;
  // An inner page's separator takes the replacement's bytes too.
  TReplaced ReplaceInPlace(TQdbTreeItem item, TQdbTreeItem replacement) override;
  void Clear() override;

  // The owner's bytes in page 0 behind the tree header.
  void ReadUserData(std::int32_t offset, TQdbTreeBuffer data);
  void WriteUserData(std::int32_t offset, TQdbTreeItem data);

private:
  struct TPathEntry {
    std::int32_t PageNo = 0;
    std::unique_ptr<TQdbStoragePageSite> Site;
    // The page the level showed before its current one, still held: descents for keys far
    // apart (the items of a deleted record and of the record moved into its place) mostly
    // alternate between two pages on the levels under the root, which then need no lookup
    // in the page cache.
    std::unique_ptr<TQdbStoragePageSite> Before;
    // Inner levels: the child taken; the level an item was found on: its 1-based position.
    std::int32_t Pos = 0;
  };
  // Where the last navigation left its result: the page and the item's 1-based position
  // there (page 0: no such place), and the page's level when that is an inner one (a
  // separator between two leaves; 0: a leaf). The next step trusts it only after the page
  // shows the same key bytes at that position (MarkedLeaf, MarkedSeparator).
  struct TMark {
    std::int32_t PageNo = 0;
    std::int32_t Pos = 0;
    std::int32_t Level = 0;
  };
  enum class TSearch { Empty, Found, NotFound };
  // Where a descent ended: the level and the position on its page (as SearchPage gives it),
  // and the tree's height it read from the header (the levels of the path it filled).
  struct TDescent {
    TSearch Search;
    std::int32_t Level;
    std::int32_t Pos;
    std::int32_t Height;
  };
  using TVisitor = std::function<bool(TQdbTreeItem key)>;

  // Inline: every search asks first.
  void CheckOpen() const {
    if (!FHeaderPage) RaiseNotOpen();
  }
  [[noreturn]] void RaiseNotOpen() const;
  // Inline: a run checks every item it hands over. Two keys found equal (record numbers
  // apart) set FKeyMet. Keys ranked by one number compare by their ranks, as the page
  // searches do: the same answer without the call.
  bool IsLess(TQdbTreeItem x, TQdbTreeItem y) const {
    if (const TQdbNumberOrder* order = RanksFor(std::min(x.size(), y.size())))
      return RankLess(order->Rank(x.data()), order->Rank(y.data()));
    bool unique = true;
    const bool less = Less(x, y, unique, 0, FCompareParam);
    if (!unique) FKeyMet = true;
    return less;
  }
  // The order of keys ranked by one number, where it serves items of `size` bytes, else null.
  const TQdbNumberOrder* RanksFor(std::size_t size) const {
    return FNumberOrder != nullptr && FNumberOrder->Active && size >= FNumberOrder->ItemSize ? FNumberOrder : nullptr;
  }
  // IsLess of two ranked keys.
  bool RankLess(TQdbNumberOrder::TRank x, TQdbNumberOrder::TRank y) const {
    if (x.Number == y.Number) FKeyMet = true;
    return x < y;
  }
  void SetLayout();
  std::int32_t MaxPages() const { return FVersion <= 3 ? 32766 : 1073741822; }
  [[noreturn]] void Corrupt(const std::u16string& detail) const;

  // Header fields, read and checked on every use.
  std::int32_t Height();
  // Height and PageCount read from the header's bytes. Inline, as CountIn: a descent reads
  // them for every look-up, their damage raised out of line.
  std::int32_t HeightIn(std::span<const std::uint8_t> header) const {
    const std::int32_t height = TvnMemory::ReadInt16(header, size_t(FHeightOffset));
    if (height < 0 || height > kMaxHeight) CorruptField(u"tree height %d", height);
    return height;
  }
  std::int32_t PageCountIn(std::span<const std::uint8_t> header) const {
    const std::int32_t count = FVersion <= 3 ? std::int32_t(std::uint16_t(TvnMemory::ReadInt16(header, size_t(FPageCountOffset))))
                                             : TvnMemory::ReadInt32(header, size_t(FPageCountOffset));
    if (count < 0 || count > MaxPages()) CorruptField(u"tree page count %d", count);
    return count;
  }
  // Raises 95 naming a header field (`format` holds its name and a %d for its value).
  [[noreturn]] void CorruptField(std::u16string_view format, std::int32_t value) const;
  // Raises 95 for a page holding more items than fit.
  [[noreturn]] void CorruptCount(std::int32_t pageNo, std::int32_t n) const;
  std::int32_t FreeHead();
  void SetHeight(std::int32_t height);
  void SetPageCount(std::int32_t count);
  void SetFreeHead(std::int32_t page);
  void WriteHeader(std::int32_t height, std::int32_t pageCount, std::int32_t freeHead);

  // Page content.
  std::int32_t Count(TQdbStoragePageSite& site);
  // Count and RawChild of a page's bytes taken once (TQdbStoragePageSite::Memory): a descent
  // reads them at every level. `pageNo` names the page in a report of damage.
  std::int32_t CountIn(std::span<const std::uint8_t> page, std::int32_t pageNo) const {
    const std::int32_t n = TvnMemory::ReadInt16(page, size_t(FItemCountOffset));
    if (n < 0 || n > FPageCapacity) CorruptCount(pageNo, n);
    return n;
  }
  std::int32_t RawChildIn(std::span<const std::uint8_t> page, std::int32_t k) const;
  void SetCount(TQdbStoragePageSite& site, std::int32_t n);
  std::int32_t RawChild(TQdbStoragePageSite& site, std::int32_t k);
  // Child k of an inner page, checked to be a tree page.
  std::int32_t Child(TQdbStoragePageSite& site, std::int32_t k);
  void SetChild(TQdbStoragePageSite& site, std::int32_t k, std::int32_t page);
  std::size_t ItemPos(std::int32_t i) const { return std::size_t(FDataOffset) + std::size_t(i - 1) * FItemSize; }
  std::size_t KeyPos(std::int32_t i) const { return ItemPos(i) + FChildSize; }
  TQdbTreeItem Key(TQdbStoragePageSite& site, std::int32_t i);
  void CopyKey(TQdbStoragePageSite& site, std::int32_t i, TQdbTreeBuffer dest);

  // Makes `page` current in the path entry of `level` (0 is the scratch slot); `init` for a
  // page that may lie beyond the end of the storage.
  TQdbStoragePageSite& Load(std::int32_t level, std::int32_t page, bool init = false);
  TQdbStoragePageSite& PathSite(std::int32_t level) { return *FPath[level].Site; }
  // Binary search of one page: `p` is the number of items before `key`, or the position of
  // the item equal to it (true).
  bool SearchPage(TQdbStoragePageSite& site, TQdbTreeItem key, std::int32_t& p);
  // SearchPage over a page's bytes holding n items.
  bool SearchBytes(std::span<const std::uint8_t> page, std::int32_t n, TQdbTreeItem key, std::int32_t& p);
  // From the root down to the item or to the leaf where it would stand.
  TDescent Descend(TQdbTreeItem key);
  // Follows first (last) children from `page` at `level` down to a leaf.
  TQdbStoragePageSite& DescendEdge(std::int32_t level, std::int32_t page, bool first);
  // The item after the last one of the path's page at `level`: climbs the path, and marks the
  // separator it finds.
  TQdbTreeFind ClimbNext(std::int32_t level, TQdbTreeBuffer dest);
  // The leaf of a leaf's mark, loaded on the leaf level of the path, when it still is a leaf of the
  // tree (no left child, an item count in range, a tree page) holding exactly `key` at the
  // marked position; `n` its item count. Items are unique, so that identifies the position
  // and a step inside the leaf needs no comparison. A leaf holding the item elsewhere (found
  // by a search of the page alone) serves too, the mark moved onto it. nullptr when anything
  // differs.
  TQdbStoragePageSite* MarkedLeaf(TQdbTreeItem key, std::int32_t& n);
  // The separator of the mark, its page loaded on its level of the path, when the path from
  // the root still leads to that page (PathLeadsTo) and the page holds exactly `key` at the
  // marked position; nullptr otherwise.
  TQdbStoragePageSite* MarkedSeparator(TQdbTreeItem key);
  // Whether the path's pages from the root down to `level` are still the ones the tree's
  // child pointers lead through: each an inner page above `level` whose child at the path's
  // position is the next page of the path, the page at `level` a leaf exactly when that is
  // the leaf level. The pages are loaded afresh, the positions kept. Then the path's
  // neighbours are the item's neighbours in the tree, whatever changed since the descent that
  // made it: a step across a leaf's edge climbs or descends it without comparing keys.
  bool PathLeadsTo(std::int32_t level);
  // Marks position `pos` of the page at path `level` (a leaf, or an inner page whose item is
  // a separator); answers Found.
  TQdbTreeFind MarkFound(std::int32_t level, std::int32_t pos);
  // The same for a tree of `height` levels, as the descent read it.
  TQdbTreeFind MarkFound(std::int32_t level, std::int32_t pos, std::int32_t height);
  // FindNext and FindPrev as the pages lead, whether or not the items are in order.
  TQdbTreeFind StepNext(TQdbTreeItem item, TQdbTreeBuffer succItem);
  TQdbTreeFind StepPrev(TQdbTreeItem item, TQdbTreeBuffer prevItem);
  // Result, after raising 95 when a step found lower not sorting before upper (a damaged
  // tree: a walk that went on from there could go round for ever).
  TQdbTreeFind InOrder(TQdbTreeFind result, TQdbTreeItem lower, TQdbTreeItem upper) const {
    const size_t key = size_t(FKeySize);
    if (result == TQdbTreeFind::Found && !IsLess(lower.first(key), upper.first(key))) CorruptOrder();
    return result;
  }
  // Raises 95 for items out of order or stored twice: out of line, the checks inline.
  [[noreturn]] void CorruptOrder() const;
  // In-order walk; the visitor answers false to stop. Pages reached twice are damage.
  bool Walk(const TVisitor& visitor);
  bool WalkPage(std::int32_t page, std::int32_t level, std::int32_t height,
                std::vector<bool>& seen, const TVisitor& visitor);

  std::int32_t AllocPage();
  void FreePage(TQdbStoragePageSite& site);
  void InsertAt(TQdbStoragePageSite& site, std::int32_t n, std::int32_t p, TQdbTreeItem item);
  void RemoveAt(TQdbStoragePageSite& site, std::int32_t n, std::int32_t i);
  // Removes item i of the page at path `level` where Descend found it, and repairs the tree.
  void DeleteFound(std::int32_t level, std::int32_t i);
  // The separator of the path's inner pages closest above the leaf at `level` on its lower
  // (upper) side: every item of that leaf sorts after (before) it. Empty at the tree's edge.
  TQdbTreeItem PathBound(std::int32_t level, bool upper);
  // Whether `key` sorts after (before) a bound PathBound gave; always without a bound.
  bool IsAfterBound(TQdbTreeItem key, TQdbTreeItem bound) const { return bound.empty() || IsLess(bound, key); }
  bool IsBeforeBound(TQdbTreeItem key, TQdbTreeItem bound) const { return bound.empty() || IsLess(key, bound); }
  // Replace, and ReplaceInPlace (`inPlace`).
  TReplaced ReplaceFound(TQdbTreeItem item, TQdbTreeItem replacement, bool inPlace);
  // Insert and InsertUnlessKeyMet (`refuseKeyMet`).
  bool Store(TQdbTreeItem item, bool refuseKeyMet);
  bool InsertItem(TQdbTreeItem key, bool refuseKeyMet);
  void Repair(std::int32_t level);

  TQdbClientStorage& FStorage;
  std::int16_t FOffset;
  std::uint16_t FVersion;
  TVglFun Less;
  const void* FCompareParam = nullptr;
  const TQdbNumberOrder* FNumberOrder = nullptr;
  std::int32_t FHeightOffset = 0;
  std::int32_t FPageCountOffset = 0;
  std::int32_t FNextPageOffset = 0;  // -1: the version keeps no free list
  std::int32_t FPageSize = 0;
  std::int32_t FKeySize = 0;
  std::int32_t FItemSize = 0;
  std::int32_t FChildSize = 4;
  std::int32_t FOrder = 0;
  std::int32_t FPageCapacity = 0;
  std::int16_t FTreeError = 0;
  // Set by a comparison that finds two keys equal (IsLess): InsertUnlessKeyMet clears it
  // before its search and reads it after.
  mutable bool FKeyMet = false;
  std::int32_t FItemCountOffset = 4;
  std::int32_t FDataOffset = 6;
  std::unique_ptr<TQdbStoragePageSite> FHeaderPage;
  std::vector<std::uint8_t> u;  // work item: child, then key
  std::vector<std::uint8_t> v;  // items of a page being split
  std::array<TPathEntry, kMaxHeight + 1> FPath;
  TMark FMark;
};
