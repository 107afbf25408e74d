#pragma once
// TQdbBPlusTree: a B+-tree of variable-size items on slotted pages, used by the level 6
// indexes whose keys have variable size and by the B+ data file, whose records are its items.
// All items live in the leaves, inner pages hold separator keys, and the leaves are chained.
// Equal items may be stored more than once; an equal item goes after the stored ones and
// Delete removes one at a time.
//
// Stored format (little-endian, unaligned). Tree header in page 0 at the owner's offset
// (22 bytes):
//   0 i32 page count, page 0 included (a new tree has 1)
//   4 i16 height (0 = empty)      6 i32 root page      10 i32 head of the freed-page chain
//  14 i32 page size              18 i32 item count
// Tree page (pages 1 and up): items grow upward from the page's item offset; an i16 item
// count at page size - 2 and below it a slot table growing downward: the i16 at
// page size - 2 - 2k (k = 1 .. count) is the end of item k - 1 (0-based), which is also the
// start of item k; item 0 starts at the item offset.
//   inner page: item offset 4; i32 child page 0 at 0; item k = key bytes followed by the i32
//               page number of the child to the right of the key (child k + 1)
//   leaf page:  item offset 8; i32 previous leaf at 0, i32 next leaf at 4 (0 = none); the
//               item bytes
// Every item of child k + 1 sorts at or after key k and not after key k + 1. A freed page
// holds the previous head of the freed-page chain in its first four bytes; freeing the last
// page shrinks the page count instead.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/storage/indexes/QdbTreeBase.h"

class TQdbStoragePageSite;
class TQdbBPlusPage;

class TQdbBPlusTree : public TQdbTreeBase {
public:
  static constexpr std::int32_t kHeaderSize = 22;
  static constexpr std::int32_t kMaxHeight = 40;

  // A closed tree on `storage` (not owned) with its header at `offset` of page 0; the
  // version is not kept (the format has one).
  TQdbBPlusTree(TQdbClientStorage& storage, std::uint16_t version, std::uint16_t offset,
                TVglFun compareFunction);
  // The same settings as `source` on another storage.
  TQdbBPlusTree(TQdbClientStorage& storage, const TQdbBPlusTree& source);
  ~TQdbBPlusTree() override;

  // The first page the tree may use (1 unless the owner keeps more pages of its own before
  // the tree's); set before New and Clear.
  void SetFirstPage(std::int32_t page) { FFirstPage = page; }
  // The largest item a page of this size takes: (page size - 6) div 4 - 6 bytes.
  std::int32_t MaxItemSize() const;
  // Bytes of the item the last Find operation copied.
  std::int32_t FoundSize() const { return FFoundSize; }
  // The owner's order compares an item by its stored bytes alone (an index's order does): a
  // buffer that holds an item's bytes followed by any others compares equal to it. A step
  // from the found item given in a larger buffer then needs no comparison to know it.
  void SetStoredBytesDecide(bool decide) { FStoredBytesDecide = decide; }

  std::uint16_t GetVersion() const override { return 6; }
  std::int32_t GetHeight() override;
  // The header's count of stored items.
  std::int64_t GetItemCount() override;
  std::int32_t GetOffset() const override { return FOffset; }
  std::int32_t GetHeaderSize() const override { return kHeaderSize; }
  std::int64_t GetSize() const override;
  std::int32_t GetPageSize() override;
  std::int32_t GetPageCount();
  bool IsEmpty() { return GetHeight() == 0; }

  std::int32_t CalcPageSize(std::uint16_t, std::int32_t, std::int64_t) const override { return 4096; }
  std::int64_t CalcCapacity() override { return 2147483647; }
  std::unique_ptr<TQdbTreeBase> Clone(TQdbClientStorage& storage) const override;

  // Writes a fresh header into page 0 (the owner's bytes there stay), flushes, then Open.
  void New(std::int32_t pageSize, const void* compareParam) override;
  void Open(const void* compareParam) override;
  bool IsOpen() const override { return FHeaderPageSite != nullptr; }
  void Preload() override;
  // Writes the modified pages and cuts the storage to the tree's pages (nothing for a
  // read-only storage).
  void Flush() override;
  void Undo() override;
  void Update() override;
  void UpdateDir() override;
  void Close() override;

  // Walks every page from the root: separators against their children, items in order, the
  // leaf chain against the order of the leaves and the item count against the header. Keys out
  // of place count in `wrongSortCount`; anything else raises EQdbEngine 95.
  void Check(std::int64_t& itemCount, std::int64_t& wrongSortCount) override;
  TQdbTreeFind FindFirst(TQdbTreeBuffer item) override;
  TQdbTreeFind FindLast(TQdbTreeBuffer item) override;
  // The first item after every item equal to `prevItem`. An item after it in the leaves that
  // sorts before it, as in a damaged leaf, raises 95: every walk ends.
  TQdbTreeFind FindNext(TQdbTreeItem prevItem, TQdbTreeBuffer succItem) override;
  // The items after succItem on its leaf follow while each sorts after the one before (an
  // equal one ends the run, one sorting before raises 95) and fits the slot; the path and
  // FoundSize are then on the last one handed over.
  TQdbTreeFind FindNextRun(TQdbTreeItem prevItem, TQdbTreeBuffer succItem, TQdbTreeBuffer following,
                           std::int32_t& count) override;
  // The last item before every item equal to `item`.
  TQdbTreeFind FindPrev(TQdbTreeItem item, TQdbTreeBuffer prevItem) override;
  // The first item equal to `item`, else the first one after it.
  TQdbTreeFind Find(TQdbTreeItem item, TQdbTreeBuffer foundItem) override;
  TQdbFoundKey FoundKey() const override { return FFoundKey; }
  // The position of the first item equal to `item`, 0 when there is none.
  std::int32_t CalcItemSequenceNo(TQdbTreeItem item) override;
  // Always stores the item (true). An item larger than MaxItemSize raises EQdbEngine 11.
  bool Insert(TQdbTreeItem item) override;
  bool InsertUnlessKeyMet(TQdbTreeItem item) override;
  bool Delete(TQdbTreeItem key) override;
  TReplaced Replace(TQdbTreeItem key, TQdbTreeItem replacement) override;
  TReplaced ReplaceInPlace(TQdbTreeItem key, TQdbTreeItem replacement) override;
  // Empties the tree and cuts the storage to the pages before the tree's first.
  void Clear() override;

private:
  struct TLevel {
    std::unique_ptr<TQdbBPlusPage> Page;
    // Inner levels: the child taken; the leaf level: the item position.
    std::int32_t Pos = 0;
  };

  void CheckOpen() const;
  bool IsLess(TQdbTreeItem x, TQdbTreeItem y) const;
  // Insert and InsertUnlessKeyMet (`refuseKeyMet`).
  bool Store(TQdbTreeItem item, bool refuseKeyMet);
  bool IsEqual(TQdbTreeItem x, TQdbTreeItem y) const { return !IsLess(x, y) && !IsLess(y, x); }
  [[noreturn]] void Corrupt(const std::u16string& detail) const;
  // Corrupt with `format` (one %d) filled with `value`: out of line, for the checks on the hot path.
  [[noreturn, gnu::noinline, gnu::cold]] void CorruptValue(const char16_t* format, std::int32_t value) const;

  // Header fields, read and checked on every use.
  std::int32_t Height();
  std::int32_t Root();
  std::int32_t Chain();
  std::int32_t ItemCount();
  void SetHeight(std::int32_t height);
  void SetRoot(std::int32_t page);
  void SetChain(std::int32_t page);
  void SetItemCount(std::int32_t count);
  void SetPageCount(std::int32_t count);

  // `page` when it is a tree page, else EQdbEngine 95.
  std::int32_t CheckedPageNo(std::int32_t page);
  // The page object of `level`, showing `page` (inner or leaf by the level).
  TQdbBPlusPage& LoadLevel(std::size_t level, std::int32_t page);
  TQdbBPlusPage& Leaf() { return *FPages[std::size_t(Height() - 1)].Page; }
  std::int32_t& LeafPos() { return FPages[std::size_t(Height() - 1)].Pos; }
  // From the root to the leaf for `key`; the leaf position is the first item after `key`
  // (upper) or the first item not before it (lower). ByBytes, for an item to take out: when
  // the leaf reached holds an item of the very bytes of `key`, the position is on it and the
  // answer true; the leaf of a full descent is then searched by bytes alone, sparing the
  // comparisons that a key under a collation makes costly. A level whose page the last path
  // showed as well is searched from the position taken there (SearchPageNear) while those
  // positions keep being the answers (FNearPath): a run of scattered keys (the items of
  // records deleted in another index's order) would pay for each try on the root.
  bool Descend(TQdbTreeItem key, bool upper, bool byBytes = false);
  // Descend's answer within the leaf the path still shows, when that leaf holds it: its first
  // item lies before the answer's place (or no leaf lies before it) and its last item not (or
  // no leaf lies after it). A run of searches for nearby keys (a title typed one character
  // longer, the next key of a join, ascending insertions) then compares within one leaf
  // instead of on every level. A miss after the leaf costs one comparison, one before it the
  // search in the leaf; a single miss between hits (a search that moved to another leaf)
  // changes nothing, but after further misses in a row the leaf is left out for a while
  // (FNearLeaf). False: nothing changed.
  bool DescendNear(TQdbTreeItem key, bool upper);
  // The position of Descend's answer on `page` between `lo` (an item before it, -1 for none)
  // and `hi` (an item not before it, the count for none).
  std::int32_t SearchPage(TQdbBPlusPage& page, TQdbTreeItem key, bool upper, std::int32_t lo,
                          std::int32_t hi) const;
  // SearchPage from lo -1 to `hi`, the place `near` (the position the last search or step
  // left on the page; -1 for none) tried first with the item before it: a search for a key
  // that leads to the same item as the last one (a title typed one character longer mostly
  // does, on the inner levels all the more) then takes two comparisons, or one where that
  // item is the page's first (the path stands there after a step into the leaf), and one
  // that does not searches on only the side of `near` that holds its answer (a key far from
  // the last one costs about what the plain search does). The answer is SearchPage's.
  std::int32_t SearchPageNear(TQdbBPlusPage& page, TQdbTreeItem key, bool upper, std::int32_t hi,
                              std::int32_t near) const;
  // From `page` at `level` along first (last) children; the leaf position is 0 (its count).
  void DescendEdge(std::size_t level, std::int32_t page, bool first);
  bool NextLeaf();
  bool PrevLeaf();
  // Check's walk of the subtree at `pageNo` (`level` 0 = root) whose keys lie between the
  // separators `lower` and `upper` (nullptr: no bound); the leaves must follow one another in
  // the leaf chain as the walk meets them.
  using TItemBytes = std::vector<std::uint8_t>;
  struct TCheckState;
  void CheckSubtree(TCheckState& state, std::int32_t pageNo, std::int32_t level, std::int32_t height,
                    const TItemBytes* lower, const TItemBytes* upper);
  // Moves a position at the end of a leaf to the first item of the next non-empty leaf;
  // false when there is none.
  bool SkipForward();
  // Moves to the item before the position; false when there is none.
  bool StepBack();
  // Copies the item at the leaf position and marks the path as leading to it.
  TQdbTreeFind CopyFound(TQdbTreeBuffer dest);
  // The same with `item`, the item at the leaf position.
  TQdbTreeFind CopyFound(TQdbTreeItem item, TQdbTreeBuffer dest);
  // True when the path still leads to the item last found and that item is `item`: from the
  // header's root down to the header's height every level shows the page its parent names at
  // the position taken, and the leaf holds the bytes of `item` at its position (a longer
  // `item` must also compare equal to them). A step from there needs no descent (another
  // client may have changed the pages since). `height` is the header's.
  bool FoundPathHolds(TQdbTreeItem item, std::int32_t height);
  // True when the path still is one of the tree: from the header's root down to `height`
  // levels every level shows the page its parent names at the position taken (each page is
  // loaded again). `leftmost` (`rightmost`): every inner level takes its first (last) child,
  // so no leaf lies before (after) the path's leaf.
  bool PathHolds(std::int32_t height, bool& leftmost, bool& rightmost);

  std::int32_t NewPageNo();
  std::unique_ptr<TQdbBPlusPage> NewPage(std::int32_t pageNo, bool inner);
  void FreePage(std::int32_t pageNo);
  // Splits the page of `level` for an insertion at `pos`; the page that now takes the
  // insertion and its position come back in `target` and `pos` (inner pages only).
  void SplitPage(std::size_t& level, std::int32_t& pos, std::unique_ptr<TQdbBPlusPage>& target);
  // Inserts a separator (`key` with `child` to its right) at `pos` of the page of `level`;
  // true when a new root came above it.
  bool InsertIntoParent(std::size_t level, std::int32_t pos, TQdbTreeItem key, std::int32_t child);
  // The separator of the path's inner pages closest above its leaf on the lower (upper)
  // side: every item of the leaf lies at or after (not after) it. None at the tree's edge.
  std::optional<TQdbTreeItem> PathBound(bool upper);
  // Replace, and ReplaceInPlace (`inPlace`).
  TReplaced ReplaceFound(TQdbTreeItem key, TQdbTreeItem replacement, bool inPlace);
  void Rebalance(std::size_t level);
  bool TryMerge(std::size_t level, std::int32_t a);
  void ForgetPages();

  TQdbClientStorage& FStorage;
  std::uint16_t FOffset;
  TVglFun FOnIsLess;
  const void* FIsLessParam = nullptr;
  // Set by a comparison that finds two keys equal (IsLess): InsertUnlessKeyMet clears it
  // before its search and reads it after.
  mutable bool FKeyMet = false;
  // The item of the page last loaded on the path that a comparison last found not less than
  // the other item (as the items of a Find's search are compared with its key), and whether
  // the two were equal: FoundKey of the item a Find gives is known when that is the item.
  mutable const std::uint8_t* FNotLessItem = nullptr;
  mutable bool FNotLessEqual = false;
  TQdbFoundKey FFoundKey = TQdbFoundKey::Unknown;
  std::int32_t FFirstPage = 1;
  std::int32_t FPageSize = 0;
  std::int32_t FFoundSize = 0;
  bool FStoredBytesDecide = false;
  std::unique_ptr<TQdbStoragePageSite> FHeaderPageSite;
  std::unique_ptr<TQdbStoragePageSite> FWorkPageSite;
  std::vector<TLevel> FPages;  // level 0 = root
  bool FPathOnFound = false;   // FPages was left on the item the last Find operation copied
  // A shortcut that a descent tries first (DescendNear's leaf, the places the last path took
  // on the upper levels): a hit spares comparisons, a miss costs some. After misses in a row
  // it is left out for a number of descents that doubles up to kMaxSkips, so that scattered
  // searches pay next to nothing; a single miss between hits changes nothing.
  class TNearTries {
  public:
    // Whether this descent tries it (one left out is counted).
    bool Take() {
      if (FSkips == 0) return true;
      --FSkips;
      return false;
    }
    void Note(bool hit) {
      if (hit) {
        FMisses = 0;
        return;
      }
      FMisses = std::min(FMisses + 1, kMaxMisses);
      FSkips = std::min((1 << (FMisses - 1)) - 1, kMaxSkips);
    }

  private:
    static constexpr std::int32_t kMaxMisses = 5;
    static constexpr std::int32_t kMaxSkips = 15;
    std::int32_t FMisses = 0;  // misses since the last hit (at most kMaxMisses)
    std::int32_t FSkips = 0;   // the descents still left out after the last miss
  };
  TNearTries FNearLeaf;   // DescendNear
  TNearTries FNearPath;   // Descend's places of the last path on the upper levels
};
