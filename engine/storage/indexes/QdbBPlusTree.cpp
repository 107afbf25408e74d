#include "engine/storage/indexes/QdbBPlusTree.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "platform/rtl/Format.h"

// One slotted page of the tree (inner or leaf) seen through a page site. Every position read
// from the page is checked against the page before it is used.
class TQdbBPlusPage {
public:
  TQdbBPlusPage(TQdbClientStorage& storage, bool inner)
      : FStoragePage(storage.CreatePageSite()), FInner(inner), FItemOffset(inner ? 4 : 8) {}

  bool Inner() const { return FInner; }
  std::int32_t PageNo() const { return FStoragePage->PageNo(); }
  TQdbStoragePageSite& Site() { return *FStoragePage; }
  void Load(std::int32_t pageNo) { FStoragePage->LoadPage(pageNo); }
  void Unload() { FStoragePage->UnloadPage(); }

  // A new empty page.
  void Init(std::int32_t pageNo) {
    FStoragePage->InitPage(pageNo);
    FStoragePage->WriteInt32(0, 0);
    if (!FInner) FStoragePage->WriteInt32(4, 0);
    SetCount(0);
  }

  std::int32_t Count() { return CountIn(FStoragePage->Memory()); }

  // Where the items end (the first free byte).
  std::int32_t Used(std::int32_t n) { return n == 0 ? FItemOffset : End(n - 1, n); }
  std::int32_t Free(std::int32_t n) { return Size() - 2 - 2 * n - Used(n); }
  bool CanInsert(std::int32_t itemSize) { return Free(Count()) >= itemSize + 2; }
  std::int32_t Fill() {
    const std::int32_t n = Count();
    return std::int32_t((std::int64_t(Used(n)) + 2 * n + 2) * 100 / Size());
  }

  TQdbTreeItem Item(std::int32_t k) {
    const TvnConstBytes page = FStoragePage->Memory();
    return ItemIn(page, k, CountIn(page));
  }
  // The key of an inner item (the item without its child number), or a leaf's whole item.
  TQdbTreeItem Key(std::int32_t k) {
    const TvnConstBytes page = FStoragePage->Memory();
    return KeyIn(page, k, CountIn(page));
  }

  // The page's keys as a search reads them: the page's bytes and count are read once, each
  // key's bounds checked as Key checks them.
  class TKeys {
  public:
    explicit TKeys(TQdbBPlusPage& page) : FPage(page), FBytes(page.FStoragePage->Memory()), FCount(page.CountIn(FBytes)) {}
    std::int32_t Count() const { return FCount; }
    TQdbTreeItem operator[](std::int32_t k) const { return FPage.KeyIn(FBytes, k, FCount); }
    // Starts key k on its way from memory (nothing for a k outside the page's items); reads
    // only its slot.
    void Prefetch(std::int32_t k) const {
      if (k < 0 || k >= FCount) return;
      // Item k starts where item k - 1 ends: at the slot after its own.
      const size_t start = k == 0 ? size_t(FPage.FItemOffset)
                                  : size_t(TvnMemory::ReadUInt16(FBytes, FBytes.size() - 2 - 2 * size_t(k)));
      __builtin_prefetch(FBytes.data() + std::min(start, FBytes.size() - 1));
    }

  private:
    TQdbBPlusPage& FPage;
    TvnConstBytes FBytes;
    std::int32_t FCount;
  };
  // Child c: the head for 0, else the number that ends item c - 1.
  std::int32_t Child(std::int32_t c) {
    if (c == 0) return FStoragePage->ReadInt32(0);
    const TQdbTreeItem item = Item(c - 1);
    if (item.size() < 4) [[unlikely]]
      ShortInnerItem(item.size());
    return TvnMemory::ReadInt32(item.last(4), 0);
  }
  void SetFirstChild(std::int32_t page) { FStoragePage->WriteInt32(0, page); }
  std::int32_t PrevLeaf() { return FStoragePage->ReadInt32(0); }
  std::int32_t NextLeaf() { return FStoragePage->ReadInt32(4); }
  void SetPrevLeaf(std::int32_t page) { FStoragePage->WriteInt32(0, page); }
  void SetNextLeaf(std::int32_t page) { FStoragePage->WriteInt32(4, page); }

  // Stores `a` followed by `b` as item k; the caller has made sure that it fits.
  void Insert(std::int32_t k, TQdbTreeItem a, TQdbTreeItem b = {}) {
    const std::int32_t n = Count();
    const std::int32_t size = std::int32_t(a.size() + b.size());
    const std::int32_t used = Used(n);
    if (Free(n) < size + 2) Corrupt(Format(u"page %d has no room for %d bytes", {PageNo(), size}));
    const std::int32_t start = k == n ? used : Start(k, n);
    // The items from k on move up by the new one, which takes their place; their slots move
    // down by one, and slot k ends the new item. Only these bytes change (and the count).
    const TvnBytes items = FStoragePage->Change(size_t(start), size_t(used + size - start));
    TvnMemory::Copy(items, 0, size_t(used - start), items, size_t(size));
    TvnMemory::Copy(a, items, 0);
    TvnMemory::Copy(b, items, a.size());
    const size_t slotsAt = size_t(SlotPos(n));
    const TvnBytes slots = FStoragePage->Change(slotsAt, size_t(SlotPos(k)) + 2 - slotsAt);
    if (k < n) TvnMemory::Copy(slots, 2, size_t(2 * (n - k)), slots, 0);
    for (std::int32_t j = k + 1; j <= n; ++j) ShiftSlot(slots, slotsAt, j, size);
    TvnMemory::WriteInt16(slots, size_t(SlotPos(k)) - slotsAt, std::int16_t(start + size));
    SetCount(n + 1);
  }

  // The first item of the very bytes of `item`, -1 when the page holds none. No comparison:
  // the sizes and bytes of the items are looked at, each item's bounds checked as Item does.
  std::int32_t FindBytes(TQdbTreeItem item) {
    const TvnConstBytes page = FStoragePage->Memory();
    const std::int32_t n = CountIn(page);
    const std::int32_t limit = std::int32_t(page.size()) - 2 - 2 * n;
    std::int32_t start = FItemOffset;
    for (std::int32_t k = 0; k < n; ++k) {
      const std::int32_t end = TvnMemory::ReadInt16(page, size_t(SlotPos(k)));
      if (end < start || end > limit) Corrupt(Format(u"item %d of page %d lies at %d..%d", {k, PageNo(), start, end}));
      if (size_t(end - start) == item.size() && std::equal(item.begin(), item.end(), page.begin() + start)) return k;
      start = end;
    }
    return -1;
  }

  // Writes `item` over item k, which has its size.
  void Overwrite(std::int32_t k, TQdbTreeItem item) {
    const TvnConstBytes page = FStoragePage->Memory();
    std::int32_t start, end;
    Bounds(page, k, CountIn(page), start, end);
    if (size_t(end - start) != item.size()) Corrupt(Format(u"item %d of page %d changes its size", {k, PageNo()}));
    TvnMemory::Copy(item, FStoragePage->Change(size_t(start), item.size()), 0);
  }

  void Remove(std::int32_t k) {
    const std::int32_t n = Count();
    const std::int32_t start = Start(k, n), end = End(k, n), used = Used(n);
    const std::int32_t size = end - start;
    // The items after k move down over it, their slots up by one, ending earlier by its size:
    // only these bytes change (and the count).
    const TvnBytes items = FStoragePage->Change(size_t(start), size_t(used - start));
    TvnMemory::Copy(items, size_t(size), size_t(used - end), items, 0);
    const size_t slotsAt = size_t(SlotPos(n - 1));
    const TvnBytes slots = FStoragePage->Change(slotsAt, size_t(SlotPos(k)) + 2 - slotsAt);
    if (k < n - 1) TvnMemory::Copy(slots, 0, size_t(2 * (n - 1 - k)), slots, 2);
    for (std::int32_t j = k; j < n - 1; ++j) ShiftSlot(slots, slotsAt, j, -size);
    SetCount(n - 1);
  }

  // Appends the items of `source` from `from` on.
  void AppendItems(TQdbBPlusPage& source, std::int32_t from) {
    const std::int32_t n = source.Count();
    for (std::int32_t k = from; k < n; ++k) Insert(Count(), source.Item(k));
  }
  // Moves the items from `from` on to the end of `dest`.
  void MoveItemsTo(TQdbBPlusPage& dest, std::int32_t from) {
    dest.AppendItems(*this, from);
    SetCount(from);
  }

  [[noreturn]] void Corrupt(const std::u16string& detail) { RaiseTreeCorrupt(FStoragePage->ClientStorage(), detail); }

private:
  std::int32_t Size() { return FStoragePage->PageSize(); }
  void SetCount(std::int32_t n) { FStoragePage->WriteInt16(size_t(Size() - 2), std::int16_t(n)); }
  // The slot holding the end of item k.
  std::int32_t SlotPos(std::int32_t k) { return Size() - 4 - 2 * k; }
  // Slot k in `slots`, the page's bytes from `slotsAt` on.
  void ShiftSlot(TvnBytes slots, size_t slotsAt, std::int32_t k, std::int32_t by) {
    const size_t pos = size_t(SlotPos(k)) - slotsAt;
    TvnMemory::WriteInt16(slots, pos, std::int16_t(TvnMemory::ReadInt16(slots, pos) + by));
  }
  std::int32_t Start(std::int32_t k, std::int32_t n) { return k == 0 ? FItemOffset : End(k - 1, n); }
  std::int32_t End(std::int32_t k, std::int32_t n) {
    std::int32_t start, end;
    Bounds(FStoragePage->Memory(), k, n, start, end);
    return end;
  }
  std::int32_t CountIn(TvnConstBytes page) {
    const std::int32_t n = TvnMemory::ReadInt16(page, page.size() - 2);
    if (n < 0 || FItemOffset + 2 + 2 * n > std::int32_t(page.size())) [[unlikely]]
      BadCount(n);
    return n;
  }
  [[noreturn, gnu::noinline, gnu::cold]] void BadCount(std::int32_t n) {
    Corrupt(Format(u"page %d holds %d items", {PageNo(), n}));
  }
  TQdbTreeItem ItemIn(TvnConstBytes page, std::int32_t k, std::int32_t n) {
    std::int32_t start, end;
    Bounds(page, k, n, start, end);
    return page.subspan(size_t(start), size_t(end - start));
  }
  TQdbTreeItem KeyIn(TvnConstBytes page, std::int32_t k, std::int32_t n) {
    const TQdbTreeItem item = ItemIn(page, k, n);
    if (!FInner) return item;
    if (item.size() < 4) [[unlikely]]
      ShortInnerItem(item.size());
    return item.first(item.size() - 4);
  }
  [[noreturn, gnu::noinline, gnu::cold]] void ShortInnerItem(size_t size) {
    Corrupt(Format(u"inner page %d has an item of %d bytes", {PageNo(), std::int32_t(size)}));
  }
  // Where item k of a page of n items starts and ends, checked to lie in the item area.
  // (Every search step reads bounds: the reports of damage are calls of their own, so that
  // the checks stay inline.)
  void Bounds(TvnConstBytes page, std::int32_t k, std::int32_t n, std::int32_t& start, std::int32_t& end) {
    if (k < 0 || k >= n) [[unlikely]]
      BeyondCount(k, n);
    const std::int32_t slot = std::int32_t(page.size()) - 4 - 2 * k;
    end = TvnMemory::ReadInt16(page, size_t(slot));
    start = k == 0 ? FItemOffset : TvnMemory::ReadInt16(page, size_t(slot + 2));
    if (start < FItemOffset || end < start || end > std::int32_t(page.size()) - 2 - 2 * n) [[unlikely]]
      OutsideItems(k, start, end);
  }
  [[noreturn, gnu::noinline, gnu::cold]] void BeyondCount(std::int32_t k, std::int32_t n) {
    Corrupt(Format(u"item %d of page %d is beyond its %d items", {k, PageNo(), n}));
  }
  [[noreturn, gnu::noinline, gnu::cold]] void OutsideItems(std::int32_t k, std::int32_t start, std::int32_t end) {
    Corrupt(Format(u"item %d of page %d lies at %d..%d", {k, PageNo(), start, end}));
  }

  std::unique_ptr<TQdbStoragePageSite> FStoragePage;
  bool FInner;
  std::int32_t FItemOffset;
};

namespace {

constexpr std::int32_t kMinPageSize = 256;
constexpr std::int32_t kMaxPageSize = 32768;  // slot ends are 16-bit

}  // namespace

TQdbBPlusTree::TQdbBPlusTree(TQdbClientStorage& storage, std::uint16_t, std::uint16_t offset,
                             TVglFun compareFunction)
    : FStorage(storage), FOffset(offset), FOnIsLess(std::move(compareFunction)) {}

TQdbBPlusTree::TQdbBPlusTree(TQdbClientStorage& storage, const TQdbBPlusTree& source)
    : TQdbBPlusTree(storage, 6, source.FOffset, source.FOnIsLess) {
  FFirstPage = source.FFirstPage;
  FStoredBytesDecide = source.FStoredBytesDecide;
}

TQdbBPlusTree::~TQdbBPlusTree() { Close(); }

std::unique_ptr<TQdbTreeBase> TQdbBPlusTree::Clone(TQdbClientStorage& storage) const {
  return std::make_unique<TQdbBPlusTree>(storage, *this);
}

void TQdbBPlusTree::CheckOpen() const {
  if (!FHeaderPageSite) throw EQdbEngine::CreateMsg(91, u"The index tree of \"" + FStorage.Name() + u"\" is not open");
}

bool TQdbBPlusTree::IsLess(TQdbTreeItem x, TQdbTreeItem y) const {
  bool unique = true;
  const bool less = FOnIsLess(x, y, unique, 0, FIsLessParam);
  if (!unique) FKeyMet = true;
  if (!less) {
    FNotLessItem = x.data();
    FNotLessEqual = !unique;
  }
  return less;
}

void TQdbBPlusTree::Corrupt(const std::u16string& detail) const { RaiseTreeCorrupt(FStorage, detail); }

std::int32_t TQdbBPlusTree::MaxItemSize() const { return (FPageSize - 6) / 4 - 6; }

// ----- header -----

// (Read at every level of every descent: the reports of damage are calls of their own, so
// that the reads stay inline.)
std::int32_t TQdbBPlusTree::GetPageCount() {
  CheckOpen();
  const std::int32_t count = FHeaderPageSite->ReadInt32(FOffset + 0u);
  if (count < 1) [[unlikely]]
    CorruptValue(u"tree page count %d", count);
  return count;
}

std::int32_t TQdbBPlusTree::Height() {
  const std::int32_t height = FHeaderPageSite->ReadInt16(FOffset + 4u);
  if (height < 0 || height > kMaxHeight) [[unlikely]]
    CorruptValue(u"tree height %d", height);
  return height;
}

void TQdbBPlusTree::CorruptValue(const char16_t* format, std::int32_t value) const {
  Corrupt(Format(format, {value}));
}

std::int32_t TQdbBPlusTree::Root() { return CheckedPageNo(FHeaderPageSite->ReadInt32(FOffset + 6u)); }

std::int32_t TQdbBPlusTree::Chain() {
  const std::int32_t chain = FHeaderPageSite->ReadInt32(FOffset + 10u);
  return chain == 0 ? 0 : CheckedPageNo(chain);
}

std::int32_t TQdbBPlusTree::ItemCount() { return FHeaderPageSite->ReadInt32(FOffset + 18u); }

void TQdbBPlusTree::SetHeight(std::int32_t height) { FHeaderPageSite->WriteInt16(FOffset + 4u, std::int16_t(height)); }
void TQdbBPlusTree::SetRoot(std::int32_t page) { FHeaderPageSite->WriteInt32(FOffset + 6u, page); }
void TQdbBPlusTree::SetChain(std::int32_t page) { FHeaderPageSite->WriteInt32(FOffset + 10u, page); }
void TQdbBPlusTree::SetItemCount(std::int32_t count) { FHeaderPageSite->WriteInt32(FOffset + 18u, count); }
void TQdbBPlusTree::SetPageCount(std::int32_t count) { FHeaderPageSite->WriteInt32(FOffset + 0u, count); }

std::int32_t TQdbBPlusTree::CheckedPageNo(std::int32_t page) {
  if (page < FFirstPage || page >= GetPageCount()) [[unlikely]]
    CorruptValue(u"page %d is not a tree page", page);
  return page;
}

std::int32_t TQdbBPlusTree::GetHeight() {
  CheckOpen();
  return Height();
}

std::int64_t TQdbBPlusTree::GetItemCount() {
  CheckOpen();
  return ItemCount();
}

std::int32_t TQdbBPlusTree::GetPageSize() {
  CheckOpen();
  return FHeaderPageSite->ReadInt32(FOffset + 14u);
}

std::int64_t TQdbBPlusTree::GetSize() const { return FStorage.Size(); }

// ----- life -----

void TQdbBPlusTree::New(std::int32_t pageSize, const void* compareParam) {
  Close();
  if (pageSize < kMinPageSize || pageSize > kMaxPageSize || FFirstPage < 1)
    throw EQdbEngine::CreateMsg(98, Format(u"Index tree of \"%s\": page size %d is not possible",
                                           {FStorage.Name(), pageSize}));
  if (FStorage.PageSize() != pageSize) FStorage.SetPageSize(pageSize);
  {
    auto header = FStorage.NewPage(0);
    const size_t o = FOffset;
    header->WriteInt32(o + 0, FFirstPage);
    header->WriteInt16(o + 4, 0);
    header->WriteInt32(o + 6, 0);
    header->WriteInt32(o + 10, 0);
    header->WriteInt32(o + 14, pageSize);
    header->WriteInt32(o + 18, 0);
  }
  FStorage.Flush();
  Open(compareParam);
}

void TQdbBPlusTree::Open(const void* compareParam) {
  Close();
  FIsLessParam = compareParam;
  FHeaderPageSite = FStorage.ReadPage(0);
  try {
    const std::int32_t pageSize = FHeaderPageSite->ReadInt32(FOffset + 14u);
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize) Corrupt(Format(u"tree page size %d", {pageSize}));
    if (FStorage.PageSize() != pageSize) FStorage.SetPageSize(pageSize);
    FPageSize = pageSize;
    // Checked at every height: an empty tree too takes its next page from the page count and
    // may keep freed pages from earlier deletes.
    const std::int32_t pages = GetPageCount();
    const std::int32_t height = Height();
    if (pages < FFirstPage) Corrupt(Format(u"tree page count %d", {pages}));
    if (std::max(FStorage.PageCount(), FFirstPage) < pages)
      Corrupt(Format(u"the tree has %d pages, the file only %d", {pages, FStorage.PageCount()}));
    if (height > 0) Root();
    Chain();
    if (ItemCount() < 0 || (height == 0 && ItemCount() != 0))
      Corrupt(Format(u"tree item count %d at height %d", {ItemCount(), height}));
    // No tree holds more items than its pages hold bytes: a count beyond that is no count of
    // this file, and readers would size their work by it.
    if (int64_t(ItemCount()) > int64_t(pages) * pageSize)
      Corrupt(Format(u"tree item count %d in %d pages", {ItemCount(), pages}));
    FWorkPageSite = FStorage.CreatePageSite();
  } catch (...) {
    Close();
    throw;
  }
}

void TQdbBPlusTree::ForgetPages() {
  FPages.clear();
  FPathOnFound = false;
}

void TQdbBPlusTree::Close() {
  ForgetPages();
  FWorkPageSite.reset();
  FHeaderPageSite.reset();
}

void TQdbBPlusTree::Preload() {
  CheckOpen();
  const std::int32_t pages = GetPageCount();
  for (std::int32_t p = 1; p < pages; ++p) FWorkPageSite->LoadPage(p);
  FWorkPageSite->UnloadPage();
}

void TQdbBPlusTree::Flush() {
  CheckOpen();
  if (FStorage.ReadOnly()) return;
  FStorage.Flush();
  const std::int32_t pages = GetPageCount();
  if (FStorage.PageCount() != pages) {
    FStorage.SetPageCount(pages);
    FStorage.Flush();
  }
}

void TQdbBPlusTree::Undo() { FStorage.Undo(); }

void TQdbBPlusTree::Update() {
  ForgetPages();
  if (FWorkPageSite) FWorkPageSite->UnloadPage();
  if (FHeaderPageSite) FHeaderPageSite->UnloadPage();
  FStorage.Invalidate();
  if (FHeaderPageSite) FHeaderPageSite->LoadPage(0);
}

void TQdbBPlusTree::UpdateDir() { FStorage.UpdateDir(); }

void TQdbBPlusTree::Clear() {
  CheckOpen();
  ForgetPages();
  FWorkPageSite->UnloadPage();
  SetHeight(0);
  SetRoot(FFirstPage);
  SetChain(0);
  SetPageCount(FFirstPage);
  SetItemCount(0);
  FStorage.SetPageCount(FFirstPage);
}

// ----- pages and paths -----

std::int32_t TQdbBPlusTree::NewPageNo() {
  const std::int32_t page = GetPageCount();
  if (page == INT32_MAX) throw EQdbEngine(TQdbEngineCode::CapacityReached, FStorage.Name());
  SetPageCount(page + 1);
  return page;
}

std::unique_ptr<TQdbBPlusPage> TQdbBPlusTree::NewPage(std::int32_t pageNo, bool inner) {
  auto page = std::make_unique<TQdbBPlusPage>(FStorage, inner);
  page->Init(pageNo);
  return page;
}

void TQdbBPlusTree::FreePage(std::int32_t pageNo) {
  for (TLevel& level : FPages)
    if (level.Page->PageNo() == pageNo) level.Page->Unload();
  if (pageNo + 1 == GetPageCount()) {
    SetPageCount(pageNo);
    FStorage.SetPageCount(pageNo);
    return;
  }
  FWorkPageSite->LoadPage(pageNo);
  FWorkPageSite->WriteInt32(0, Chain());
  FWorkPageSite->UnloadPage();
  SetChain(pageNo);
}

TQdbBPlusPage& TQdbBPlusTree::LoadLevel(std::size_t level, std::int32_t page) {
  const bool inner = std::int32_t(level) < Height() - 1;
  if (FPages.size() <= level) FPages.resize(level + 1);
  TLevel& entry = FPages[level];
  FPathOnFound = false;
  // Another page: no item compared before lies in it.
  FNotLessItem = nullptr;
  if (!entry.Page || entry.Page->Inner() != inner) entry.Page = std::make_unique<TQdbBPlusPage>(FStorage, inner);
  for (std::size_t l = 0; l < level; ++l)
    if (FPages[l].Page->PageNo() == page) Corrupt(Format(u"page %d lies twice on one path", {page}));
  entry.Page->Load(CheckedPageNo(page));
  entry.Page->Count();  // a page whose count cannot be right is reported at once
  entry.Pos = 0;
  return *entry.Page;
}

bool TQdbBPlusTree::Descend(TQdbTreeItem key, bool upper, bool byBytes) {
  const std::int32_t height = Height();
  if (DescendNear(key, upper)) {
    if (!byBytes) return false;
    TLevel& entry = FPages[std::size_t(height - 1)];
    const std::int32_t at = entry.Page->FindBytes(key);
    if (at >= 0) entry.Pos = at;
    return at >= 0;
  }
  std::int32_t page = Root();
  // Whether this descent tries the places of the last path (taken at the first level that
  // has one), and whether every place tried was the answer.
  enum class TNear : std::uint8_t { Undecided, Tried, LeftOut } tries = TNear::Undecided;
  bool hits = true;
  const auto done = [&](bool found) {
    if (tries == TNear::Tried) FNearPath.Note(hits);
    return found;
  };
  for (std::size_t level = 0;; ++level) {
    // The position the last path took on this very page: a key near the last one (a title
    // typed one character longer) mostly takes it again on the upper levels.
    std::int32_t near =
        level < FPages.size() && FPages[level].Page && FPages[level].Page->PageNo() == page ? FPages[level].Pos : -1;
    if (near >= 0 && tries == TNear::Undecided) tries = FNearPath.Take() ? TNear::Tried : TNear::LeftOut;
    if (tries == TNear::LeftOut) near = -1;
    TQdbBPlusPage& p = LoadLevel(level, page);
    const bool leaf = std::int32_t(level) == height - 1;
    if (leaf && byBytes) {
      if (const std::int32_t at = p.FindBytes(key); at >= 0) {
        FPages[level].Pos = at;
        return done(true);
      }
    }
    FPages[level].Pos = SearchPageNear(p, key, upper, p.Count(), near);
    hits = hits && (near < 0 || FPages[level].Pos == near);
    if (leaf) return done(false);
    page = p.Child(FPages[level].Pos);
  }
}

std::int32_t TQdbBPlusTree::SearchPage(TQdbBPlusPage& page, TQdbTreeItem key, bool upper, std::int32_t lo,
                                       std::int32_t hi) const {
  const TQdbBPlusPage::TKeys keys(page);
  while (lo + 1 < hi) {
    const std::int32_t mid = (lo + hi) / 2;
    // The keys the next step compares, whichever way this one goes, start on their way from
    // memory while this one is compared: a page read at random waits for each.
    keys.Prefetch((mid + hi) / 2);
    keys.Prefetch((lo + mid) / 2);
    if (upper ? IsLess(key, keys[mid]) : !IsLess(keys[mid], key))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

std::int32_t TQdbBPlusTree::SearchPageNear(TQdbBPlusPage& page, TQdbTreeItem key, bool upper, std::int32_t hi,
                                           std::int32_t near) const {
  std::int32_t lo = -1;
  if (near >= 0 && near <= hi) {
    const TQdbBPlusPage::TKeys keys(page);
    const auto notBefore = [&](std::int32_t k) { return upper ? IsLess(key, keys[k]) : !IsLess(keys[k], key); };
    // `hi` lies at or after the answer without a comparison.
    if (near == hi || notBefore(near)) {
      if (near == 0 || !notBefore(near - 1)) return near;
      hi = near - 1;
    } else {
      lo = near;
    }
  }
  return SearchPage(page, key, upper, lo, hi);
}

bool TQdbBPlusTree::DescendNear(TQdbTreeItem key, bool upper) {
  if (!FNearLeaf.Take()) return false;
  const std::int32_t height = Height();
  bool leftmost = false, rightmost = false;
  if (!PathHolds(height, leftmost, rightmost)) return false;
  TLevel& entry = FPages[std::size_t(height - 1)];
  TQdbBPlusPage& leaf = *entry.Page;
  const std::int32_t n = leaf.Count();
  // The last item first (a search that moved on from the leaf mostly lies after it), then
  // the search in the leaf, which compares the item before the answer's place unless that
  // place is the first: a first place holds only in the first leaf.
  const bool past = n == 0 || (!rightmost && (upper ? !IsLess(key, leaf.Key(n - 1)) : IsLess(leaf.Key(n - 1), key)));
  const std::int32_t pos = past ? 0 : SearchPageNear(leaf, key, upper, rightmost ? n : n - 1, entry.Pos);
  const bool hit = !past && (pos != 0 || leftmost);
  FNearLeaf.Note(hit);
  if (!hit) return false;
  FPathOnFound = false;
  entry.Pos = pos;
  return true;
}

void TQdbBPlusTree::DescendEdge(std::size_t level, std::int32_t page, bool first) {
  const std::int32_t height = Height();
  for (;; ++level) {
    TQdbBPlusPage& p = LoadLevel(level, page);
    FPages[level].Pos = first ? 0 : p.Count();
    if (std::int32_t(level) == height - 1) return;
    page = p.Child(FPages[level].Pos);
  }
}

bool TQdbBPlusTree::NextLeaf() {
  for (std::int32_t level = Height() - 2; level >= 0; --level) {
    TLevel& entry = FPages[std::size_t(level)];
    if (entry.Pos < entry.Page->Count()) {
      ++entry.Pos;
      DescendEdge(std::size_t(level) + 1, entry.Page->Child(entry.Pos), true);
      return true;
    }
  }
  return false;
}

bool TQdbBPlusTree::PrevLeaf() {
  for (std::int32_t level = Height() - 2; level >= 0; --level) {
    TLevel& entry = FPages[std::size_t(level)];
    if (entry.Pos > 0) {
      --entry.Pos;
      DescendEdge(std::size_t(level) + 1, entry.Page->Child(entry.Pos), false);
      return true;
    }
  }
  return false;
}

bool TQdbBPlusTree::SkipForward() {
  while (LeafPos() >= Leaf().Count())
    if (!NextLeaf()) return false;
  return true;
}

bool TQdbBPlusTree::StepBack() {
  while (LeafPos() == 0)
    if (!PrevLeaf()) return false;
  --LeafPos();
  return true;
}

TQdbTreeFind TQdbBPlusTree::CopyFound(TQdbTreeBuffer dest) { return CopyFound(Leaf().Item(LeafPos()), dest); }

TQdbTreeFind TQdbBPlusTree::CopyFound(TQdbTreeItem item, TQdbTreeBuffer dest) {
  TvnMemory::Copy(item, dest, 0);
  FFoundSize = std::int32_t(item.size());
  FPathOnFound = true;
  return TQdbTreeFind::Found;
}

bool TQdbBPlusTree::PathHolds(std::int32_t height, bool& leftmost, bool& rightmost) {
  if (height == 0 || FPages.size() < std::size_t(height)) return false;
  std::int32_t page = Root();
  const std::int32_t pages = GetPageCount();
  leftmost = rightmost = true;
  for (std::size_t level = 0;; ++level) {
    TLevel& entry = FPages[level];
    const bool leaf = std::int32_t(level) == height - 1;
    if (!entry.Page || entry.Page->Inner() == leaf || entry.Page->PageNo() != page) return false;
    entry.Page->Load(page);
    if (leaf) return true;
    const std::int32_t n = entry.Page->Count();
    if (entry.Pos < 0 || entry.Pos > n) return false;
    leftmost = leftmost && entry.Pos == 0;
    rightmost = rightmost && entry.Pos == n;
    page = entry.Page->Child(entry.Pos);
    if (page < FFirstPage || page >= pages) return false;
  }
}

bool TQdbBPlusTree::FoundPathHolds(TQdbTreeItem item, std::int32_t height) {
  bool leftmost = false, rightmost = false;
  if (!FPathOnFound || !PathHolds(height, leftmost, rightmost)) return false;
  const TLevel& entry = FPages[std::size_t(height - 1)];
  if (entry.Pos < 0 || entry.Pos >= entry.Page->Count()) return false;
  // Callers pass the item in a buffer of the largest item size: the found item's bytes
  // followed by others, which the owner's comparison must then find equal.
  const TQdbTreeItem found = entry.Page->Item(entry.Pos);
  if (item.size() < found.size() || !std::equal(found.begin(), found.end(), item.begin())) return false;
  return item.size() == found.size() || FStoredBytesDecide || IsEqual(item, found);
}

// ----- navigation -----

TQdbTreeFind TQdbBPlusTree::FindFirst(TQdbTreeBuffer item) {
  CheckOpen();
  if (Height() == 0) return TQdbTreeFind::None;
  DescendEdge(0, Root(), true);
  return SkipForward() ? CopyFound(item) : TQdbTreeFind::None;
}

TQdbTreeFind TQdbBPlusTree::FindLast(TQdbTreeBuffer item) {
  CheckOpen();
  if (Height() == 0) return TQdbTreeFind::None;
  DescendEdge(0, Root(), false);
  return StepBack() ? CopyFound(item) : TQdbTreeFind::None;
}

TQdbTreeFind TQdbBPlusTree::Find(TQdbTreeItem item, TQdbTreeBuffer foundItem) {
  FFoundKey = TQdbFoundKey::Unknown;
  CheckOpen();
  if (Height() == 0) return TQdbTreeFind::None;
  // The search compares items with `item` only, and the item it stops at is the last one it
  // found not less than `item`, unless the answer lies on a leaf after the one searched:
  // that comparison then tells whether the item found equals `item`.
  FNotLessItem = nullptr;
  Descend(item, false);
  if (!SkipForward()) return TQdbTreeFind::None;
  const TQdbTreeItem found = Leaf().Item(LeafPos());
  if (FNotLessItem != nullptr && FNotLessItem == found.data())
    FFoundKey = FNotLessEqual ? TQdbFoundKey::Equal : TQdbFoundKey::Differs;
  return CopyFound(found, foundItem);
}

TQdbTreeFind TQdbBPlusTree::FindNext(TQdbTreeItem prevItem, TQdbTreeBuffer succItem) {
  CheckOpen();
  const std::int32_t height = Height();
  if (height == 0) return TQdbTreeFind::None;
  // The item after the found one along the leaves (in its leaf or the first of the next) is
  // the answer when it sorts after it; an equal item, or none, takes the search from the root.
  if (FoundPathHolds(prevItem, height)) {
    const std::size_t leafLevel = std::size_t(height - 1);
    if (++FPages[leafLevel].Pos < FPages[leafLevel].Page->Count() || SkipForward()) {
      const TQdbTreeItem next = FPages[leafLevel].Page->Item(FPages[leafLevel].Pos);
      if (IsLess(prevItem, next)) return CopyFound(next, succItem);
      if (IsLess(next, prevItem)) Corrupt(u"items out of order");
    }
  }
  Descend(prevItem, false);
  if (!SkipForward() || !IsEqual(Leaf().Item(LeafPos()), prevItem)) return TQdbTreeFind::NotInTree;
  Descend(prevItem, true);
  return SkipForward() ? CopyFound(succItem) : TQdbTreeFind::None;
}

TQdbTreeFind TQdbBPlusTree::FindNextRun(TQdbTreeItem prevItem, TQdbTreeBuffer succItem, TQdbTreeBuffer following,
                                        std::int32_t& count) {
  count = 0;
  const TQdbTreeFind result = FindNext(prevItem, succItem);
  // The step left the path on the item it found, the leaf loaded on its level.
  if (result != TQdbTreeFind::Found || !FPathOnFound) return result;
  TLevel& leaf = FPages[std::size_t(Height() - 1)];
  TQdbBPlusPage& page = *leaf.Page;
  const std::int32_t at = leaf.Pos;
  TQdbTreeItem before = page.Item(at), next;
  count = HandOverRun(
      succItem, following, page.Count() - 1 - at,
      [&](std::int32_t k) {
        next = page.Item(at + k + 1);
        if (next.size() > succItem.size()) return false;
        if (IsLess(before, next)) return true;
        if (IsLess(next, before)) Corrupt(u"items out of order");
        return false;  // equal items: the step passes over them all
      },
      [&](std::int32_t, TQdbTreeBuffer slot) {
        TvnMemory::Copy(next, slot, 0);
        before = next;
        return next.size();
      });
  leaf.Pos = at + count;
  FFoundSize = std::int32_t(before.size());
  return result;
}

TQdbTreeFind TQdbBPlusTree::FindPrev(TQdbTreeItem item, TQdbTreeBuffer prevItem) {
  CheckOpen();
  if (Height() == 0) return TQdbTreeFind::None;
  if (FoundPathHolds(item, Height()) && LeafPos() > 0 && IsLess(Leaf().Item(LeafPos() - 1), item)) {
    --LeafPos();
    return CopyFound(prevItem);
  }
  Descend(item, false);
  if (!SkipForward() || !IsEqual(Leaf().Item(LeafPos()), item)) return TQdbTreeFind::NotInTree;
  return StepBack() ? CopyFound(prevItem) : TQdbTreeFind::None;
}

std::int32_t TQdbBPlusTree::CalcItemSequenceNo(TQdbTreeItem item) {
  CheckOpen();
  if (Height() == 0) return 0;
  Descend(item, false);
  if (!SkipForward() || !IsEqual(Leaf().Item(LeafPos()), item)) return 0;
  const std::int32_t target = Leaf().PageNo(), pos = LeafPos();
  // Count the items of the leaves before the item's leaf.
  std::int64_t seq = 0;
  DescendEdge(0, Root(), true);
  for (std::int32_t leaves = 0; Leaf().PageNo() != target; ++leaves) {
    if (leaves >= GetPageCount()) Corrupt(u"the leaves do not end");
    seq += Leaf().Count();
    if (!NextLeaf()) Corrupt(Format(u"leaf page %d is not reached from the root", {target}));
  }
  return std::int32_t(std::min<std::int64_t>(seq + pos + 1, INT32_MAX));
}

struct TQdbBPlusTree::TCheckState {
  std::vector<bool> Seen;
  std::vector<std::uint8_t> Previous;  // the last item met
  std::int64_t Items = 0;
  std::int64_t WrongSort = 0;
  std::int32_t LastLeaf = 0;      // the last leaf met, 0 before the first
  std::int32_t LastLeafNext = 0;  // its chain pointer to the next leaf
};

void TQdbBPlusTree::Check(std::int64_t& itemCount, std::int64_t& wrongSortCount) {
  CheckOpen();
  itemCount = 0;
  wrongSortCount = 0;
  const std::int32_t height = Height();
  if (height > 0) {
    TCheckState state;
    state.Seen.assign(size_t(GetPageCount()), false);
    CheckSubtree(state, Root(), 0, height, nullptr, nullptr);
    if (state.LastLeafNext != 0)
      Corrupt(Format(u"the last leaf %d chains to page %d", {state.LastLeaf, state.LastLeafNext}));
    itemCount = state.Items;
    wrongSortCount = state.WrongSort;
  }
  if (itemCount != ItemCount())
    Corrupt(Format(u"the tree holds %d items, its header counts %d", {(long long)itemCount, ItemCount()}));
}

void TQdbBPlusTree::CheckSubtree(TCheckState& state, std::int32_t pageNo, std::int32_t level,
                                 std::int32_t height, const TItemBytes* lower, const TItemBytes* upper) {
  if (state.Seen[size_t(CheckedPageNo(pageNo))]) Corrupt(Format(u"page %d is reached twice", {pageNo}));
  state.Seen[size_t(pageNo)] = true;
  const bool inner = level < height - 1;
  TQdbBPlusPage page(FStorage, inner);
  page.Load(pageNo);
  const std::int32_t n = page.Count();
  // Every key of the page lies between the separators above it (each item of child k + 1
  // sorts at or after key k and not after key k + 1), and the keys are in order.
  auto outsideBounds = [&](TQdbTreeItem key) {
    return (lower && IsLess(key, *lower)) || (upper && IsLess(*upper, key));
  };
  if (!inner) {
    if (page.PrevLeaf() != state.LastLeaf || (state.LastLeaf != 0 && state.LastLeafNext != pageNo))
      Corrupt(Format(u"leaf page %d follows page %d in the tree, the leaf chain disagrees", {pageNo, state.LastLeaf}));
    for (std::int32_t k = 0; k < n; ++k) {
      const TQdbTreeItem item = page.Item(k);
      // An item not strictly after the one before counts too, as a repeated item does.
      if (outsideBounds(item) || (state.Items > 0 && !IsLess(state.Previous, item))) ++state.WrongSort;
      ++state.Items;
      state.Previous.assign(item.begin(), item.end());
    }
    state.LastLeaf = pageNo;
    state.LastLeafNext = page.NextLeaf();
    return;
  }
  std::vector<TItemBytes> keys;
  std::vector<std::int32_t> children;
  for (std::int32_t k = 0; k < n; ++k) {
    const TQdbTreeItem key = page.Key(k);
    if (outsideBounds(key) || (k > 0 && IsLess(key, keys.back()))) ++state.WrongSort;
    keys.emplace_back(key.begin(), key.end());
  }
  for (std::int32_t c = 0; c <= n; ++c) children.push_back(page.Child(c));
  page.Unload();
  for (std::int32_t c = 0; c <= n; ++c)
    CheckSubtree(state, children[size_t(c)], level + 1, height, c == 0 ? lower : &keys[size_t(c - 1)],
                 c == n ? upper : &keys[size_t(c)]);
}

// ----- changes -----

bool TQdbBPlusTree::Insert(TQdbTreeItem item) { return Store(item, false); }

bool TQdbBPlusTree::InsertUnlessKeyMet(TQdbTreeItem item) { return Store(item, true); }

bool TQdbBPlusTree::Store(TQdbTreeItem item, bool refuseKeyMet) {
  CheckOpen();
  if (std::int32_t(item.size()) > MaxItemSize())
    throw EQdbEngine(TQdbEngineCode::IndexDataTooLarge,
                     {Format(u"an item of %d bytes (pages of %d bytes take at most %d)",
                             {std::int32_t(item.size()), FPageSize, MaxItemSize()})});
  FPathOnFound = false;
  if (Height() == 0) {
    const std::int32_t pageNo = NewPageNo();
    SetHeight(1);
    SetRoot(pageNo);
    FPages.clear();
    FPages.push_back(TLevel{NewPage(pageNo, false), 0});
    FPages[0].Page->Insert(0, item);
  } else {
    FKeyMet = false;
    Descend(item, true);
    if (refuseKeyMet && FKeyMet) return false;
    for (;;) {
      TQdbBPlusPage& leaf = Leaf();
      if (leaf.CanInsert(std::int32_t(item.size()))) {
        leaf.Insert(LeafPos(), item);
        break;
      }
      // Split the leaf and look for the item's place again.
      std::size_t level = std::size_t(Height() - 1);
      std::int32_t pos = LeafPos();
      std::unique_ptr<TQdbBPlusPage> target;
      SplitPage(level, pos, target);
      Descend(item, true);
    }
  }
  SetItemCount(ItemCount() + 1);
  return true;
}

void TQdbBPlusTree::SplitPage(std::size_t& level, std::int32_t& pos, std::unique_ptr<TQdbBPlusPage>& target) {
  if (level == 0) {
    // A new root above the page.
    const std::int32_t rootNo = NewPageNo();
    auto root = NewPage(rootNo, true);
    root->SetFirstChild(FPages[0].Page->PageNo());
    SetRoot(rootNo);
    SetHeight(Height() + 1);
    FPages.insert(FPages.begin(), TLevel{std::move(root), 0});
    level = 1;
  }
  TQdbBPlusPage& page = *FPages[level].Page;
  const std::int32_t n = page.Count();
  if (n < 2) Corrupt(Format(u"page %d is full with %d items", {page.PageNo(), n}));
  // The first item starting in the upper half of the used bytes.
  const std::int32_t middle = (page.Used(0) + page.Used(n)) / 2;
  std::int32_t j = 1;
  while (j < n - 1 && page.Used(j) < middle) ++j;
  // A leaf keeps items 0 .. k-1 (at least one) and gives away the rest, its first item going
  // up as a copy; an inner page keeps keys 0 .. k-1, key k goes up, the rest go away.
  const bool inner = page.Inner();
  std::int32_t k = inner ? j - 1 : std::clamp(pos == j ? j : j - 1, 1, n - 1);
  // Appending behind the last item of the last leaf (ascending keys, record ids): the leaf
  // stays full and gives away its last item only, so that sorted insertion fills pages.
  if (!inner && pos == n && page.NextLeaf() == 0) k = n - 1;
  const TQdbTreeItem key = page.Key(k);
  const std::vector<std::uint8_t> separator(key.begin(), key.end());
  const std::int32_t newNo = NewPageNo();
  if (InsertIntoParent(level - 1, FPages[level - 1].Pos, separator, newNo)) ++level;
  TQdbBPlusPage& left = *FPages[level].Page;
  auto right = NewPage(newNo, inner);
  if (inner) {
    right->SetFirstChild(left.Child(k + 1));
    left.MoveItemsTo(*right, k + 1);
    left.Remove(k);
  } else {
    const std::int32_t next = left.NextLeaf();
    right->SetPrevLeaf(left.PageNo());
    right->SetNextLeaf(next);
    if (next != 0) {
      TQdbBPlusPage following(FStorage, false);
      following.Load(CheckedPageNo(next));
      following.SetPrevLeaf(newNo);
    }
    left.SetNextLeaf(newNo);
    left.MoveItemsTo(*right, k);
  }
  if (pos > k) {
    pos -= inner ? k + 1 : k;
    target = std::move(right);
  }
}

bool TQdbBPlusTree::InsertIntoParent(std::size_t level, std::int32_t pos, TQdbTreeItem key, std::int32_t child) {
  std::uint8_t childBytes[4];
  TvnMemory::WriteInt32(childBytes, 0, child);
  const std::size_t before = FPages.size();
  TQdbBPlusPage& parent = *FPages[level].Page;
  if (parent.CanInsert(std::int32_t(key.size()) + 4)) {
    parent.Insert(pos, key, childBytes);
    return false;
  }
  std::unique_ptr<TQdbBPlusPage> target;
  SplitPage(level, pos, target);
  TQdbBPlusPage& into = target ? *target : *FPages[level].Page;
  if (!into.CanInsert(std::int32_t(key.size()) + 4)) Corrupt(Format(u"page %d has no room after a split", {into.PageNo()}));
  into.Insert(pos, key, childBytes);
  return FPages.size() != before;
}

bool TQdbBPlusTree::Delete(TQdbTreeItem key) {
  CheckOpen();
  FPathOnFound = false;
  if (Height() == 0) return false;
  if (!Descend(key, false, true) && (!SkipForward() || !IsEqual(Leaf().Item(LeafPos()), key))) return false;
  Leaf().Remove(LeafPos());
  SetItemCount(ItemCount() - 1);
  if (Leaf().Fill() < 30) Rebalance(std::size_t(Height() - 1));
  return true;
}

TQdbTreeBase::TReplaced TQdbBPlusTree::Replace(TQdbTreeItem key, TQdbTreeItem replacement) {
  return ReplaceFound(key, replacement, false);
}

TQdbTreeBase::TReplaced TQdbBPlusTree::ReplaceInPlace(TQdbTreeItem key, TQdbTreeItem replacement) {
  return ReplaceFound(key, replacement, true);
}

TQdbTreeBase::TReplaced TQdbBPlusTree::ReplaceFound(TQdbTreeItem key, TQdbTreeItem replacement, bool inPlace) {
  CheckOpen();
  FPathOnFound = false;
  if (Height() == 0) return TReplaced::NotFound;
  if (!Descend(key, false, true) && (!SkipForward() || !IsEqual(Leaf().Item(LeafPos()), key))) return TReplaced::NotFound;
  TQdbBPlusPage& leaf = Leaf();
  const std::int32_t at = LeafPos();
  const bool fitsPage = std::int32_t(replacement.size()) <= MaxItemSize();
  // The item's own place first: a record's item under its new number mostly keeps it. The
  // item itself tells which neighbour to compare with: one before it (a key kept, a lower
  // number: the comparison with the item is a cheap one) only needs the item before to lie
  // not after it, one not before it the item after to lie after it. At the leaf's edge that
  // neighbour is the separator above the leaf on that side (every item of the leaf lies at
  // or after the lower one and before the upper one), none at the tree's edge: the first or
  // last item of a leaf renumbered keeps its place as well.
  if (fitsPage) {
    const TQdbTreeItem item = leaf.Item(at);
    // A replacement the owner vouches for needs no item compared, but a separator may be a
    // copy of the very item it replaces: at the leaf's edge the bound is compared all the same.
    const auto staysAfterPrevious = [&] {
      if (at > 0) return inPlace || !IsLess(replacement, leaf.Key(at - 1));
      const std::optional<TQdbTreeItem> bound = PathBound(false);
      return !bound || !IsLess(replacement, *bound);
    };
    const auto staysBeforeNext = [&] {
      if (at < leaf.Count() - 1) return inPlace || IsLess(replacement, leaf.Key(at + 1));
      const std::optional<TQdbTreeItem> bound = PathBound(true);
      return !bound || IsLess(replacement, *bound);
    };
    const bool ownPlace = IsLess(replacement, item) ? staysAfterPrevious() : staysBeforeNext();
    if (ownPlace && item.size() == replacement.size()) {
      leaf.Overwrite(at, replacement);
      return TReplaced::Replaced;
    }
    leaf.Remove(at);
    if (ownPlace && leaf.CanInsert(std::int32_t(replacement.size()))) {
      leaf.Insert(at, replacement);
      return TReplaced::Replaced;
    }
  } else {
    leaf.Remove(at);
  }
  // Elsewhere between two items left on the leaf: after the last item not after it, as
  // Insert would put it.
  const std::int32_t n = leaf.Count();
  const auto after = [&](std::int32_t k) { return !IsLess(replacement, leaf.Key(k)); };
  if (n >= 2 && fitsPage && leaf.CanInsert(std::int32_t(replacement.size())) && after(0) && !after(n - 1)) {
    leaf.Insert(SearchPage(leaf, replacement, true, 0, n - 1), replacement);
    return TReplaced::Replaced;
  }
  SetItemCount(ItemCount() - 1);
  if (leaf.Fill() < 30) Rebalance(std::size_t(Height() - 1));
  return TReplaced::Deleted;
}

std::optional<TQdbTreeItem> TQdbBPlusTree::PathBound(bool upper) {
  // Child c of an inner page lies at or after its key c - 1 and not after its key c; the
  // deepest page on the path with a key on the side asked gives the closest one.
  for (std::int32_t level = Height() - 2; level >= 0; --level) {
    TLevel& entry = FPages[std::size_t(level)];
    if (!upper && entry.Pos > 0) return entry.Page->Key(entry.Pos - 1);
    if (upper && entry.Pos < entry.Page->Count()) return entry.Page->Key(entry.Pos);
  }
  return std::nullopt;
}

void TQdbBPlusTree::Rebalance(std::size_t level) {
  if (level == 0) {
    // A root without items goes; its only child (if any) becomes the root.
    for (;;) {
      TQdbBPlusPage& root = *FPages[0].Page;
      if (root.Count() > 0) return;
      const std::int32_t height = Height();
      const std::int32_t child = height > 1 ? root.Child(0) : 0;
      FreePage(root.PageNo());
      FPages.erase(FPages.begin());
      SetHeight(height - 1);
      SetRoot(child);
      if (height == 1) return;
      LoadLevel(0, child);
    }
  }
  TQdbBPlusPage& parent = *FPages[level - 1].Page;
  const std::int32_t a = FPages[level - 1].Pos;
  bool merged = a < parent.Count() && TryMerge(level, a);
  if (!merged && a > 0) merged = TryMerge(level, a - 1);
  if (merged && parent.Fill() < 50) Rebalance(level - 1);
}

bool TQdbBPlusTree::TryMerge(std::size_t level, std::int32_t a) {
  TQdbBPlusPage& parent = *FPages[level - 1].Page;
  const bool inner = FPages[level].Page->Inner();
  TQdbBPlusPage left(FStorage, inner), right(FStorage, inner);
  left.Load(CheckedPageNo(parent.Child(a)));
  right.Load(CheckedPageNo(parent.Child(a + 1)));
  if (left.PageNo() == right.PageNo()) Corrupt(Format(u"page %d is its own sibling", {left.PageNo()}));
  const TQdbTreeItem key = parent.Key(a);
  const std::int32_t nl = left.Count(), nr = right.Count();
  std::int64_t need = std::int64_t(left.Used(nl)) + right.Used(nr) - right.Used(0) + 2 * (nl + nr) + 2;
  if (inner) need += std::int64_t(key.size()) + 6;
  if (need > FPageSize) return false;
  if (inner) {
    std::uint8_t childBytes[4];
    TvnMemory::WriteInt32(childBytes, 0, right.Child(0));
    left.Insert(nl, key, childBytes);
  } else {
    const std::int32_t next = right.NextLeaf();
    left.SetNextLeaf(next);
    if (next != 0) {
      TQdbBPlusPage following(FStorage, false);
      following.Load(CheckedPageNo(next));
      following.SetPrevLeaf(left.PageNo());
    }
  }
  left.AppendItems(right, 0);
  const std::int32_t freed = right.PageNo();
  right.Unload();
  left.Unload();
  FreePage(freed);
  parent.Remove(a);
  return true;
}
