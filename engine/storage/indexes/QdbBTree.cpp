#include "engine/storage/indexes/QdbBTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/rtl/Format.h"

namespace {

constexpr std::int32_t kMinPageSize = 256;

}  // namespace

TQdbBTree::TQdbBTree(TQdbClientStorage& storage, std::uint16_t version, std::int16_t offset,
                     TVglFun compareFunc)
    : FStorage(storage), FOffset(offset), FVersion(version), Less(std::move(compareFunc)) {}

TQdbBTree::TQdbBTree(const TQdbBTree& source, TQdbClientStorage& storage)
    : TQdbBTree(storage, source.FVersion, source.FOffset, source.Less) {
  FKeySize = source.FKeySize;
}

TQdbBTree::~TQdbBTree() { Close(); }

std::unique_ptr<TQdbTreeBase> TQdbBTree::Clone(TQdbClientStorage& storage) const {
  return std::make_unique<TQdbBTree>(*this, storage);
}

void TQdbBTree::SetItemSize(std::int32_t itemSize) { FKeySize = itemSize; }

void TQdbBTree::RaiseNotOpen() const {
  throw EQdbEngine::CreateMsg(91, u"The index tree of \"" + FStorage.Name() + u"\" is not open");
}

void TQdbBTree::Corrupt(const std::u16string& detail) const { RaiseTreeCorrupt(FStorage, detail); }

void TQdbBTree::CorruptOrder() const { Corrupt(u"items out of order or stored twice"); }

void TQdbBTree::CorruptField(std::u16string_view format, std::int32_t value) const { Corrupt(Format(format, {value})); }

void TQdbBTree::CorruptCount(std::int32_t pageNo, std::int32_t n) const {
  Corrupt(Format(u"page %d holds %d items (at most %d fit)", {pageNo, n, FPageCapacity}));
}

// ----- layout and header -----

void TQdbBTree::SetLayout() {
  const bool old = FVersion <= 3;
  FChildSize = old ? 2 : 4;
  FItemCountOffset = old ? 2 : 4;
  FDataOffset = old ? 4 : 6;
  FItemSize = FKeySize + FChildSize;
  FHeightOffset = FOffset + (old ? 6 : 8);
  FPageCountOffset = FOffset + (old ? 8 : 10);
  FNextPageOffset = old ? (FVersion == 3 ? FPageSize - 2 : -1) : FOffset + 18;
}

std::int32_t TQdbBTree::GetHeight() {
  CheckOpen();
  return Height();
}

std::int32_t TQdbBTree::Height() { return HeightIn(FHeaderPage->Memory()); }

std::int32_t TQdbBTree::PageCount() {
  CheckOpen();
  return PageCountIn(FHeaderPage->Memory());
}

std::int32_t TQdbBTree::FreeHead() {
  if (FNextPageOffset < 0) return 0;
  const std::int32_t head = FVersion <= 3 ? FHeaderPage->ReadInt16(size_t(FNextPageOffset))
                                          : FHeaderPage->ReadInt32(size_t(FNextPageOffset));
  if (head < 0 || head > PageCount()) Corrupt(Format(u"free page %d", {head}));
  return head;
}

void TQdbBTree::SetHeight(std::int32_t height) { FHeaderPage->WriteInt16(size_t(FHeightOffset), std::int16_t(height)); }

void TQdbBTree::SetPageCount(std::int32_t count) {
  if (FVersion <= 3)
    FHeaderPage->WriteInt16(size_t(FPageCountOffset), std::int16_t(count));
  else
    FHeaderPage->WriteInt32(size_t(FPageCountOffset), count);
}

void TQdbBTree::SetFreeHead(std::int32_t page) {
  if (FNextPageOffset < 0) return;
  if (FVersion <= 3)
    FHeaderPage->WriteInt16(size_t(FNextPageOffset), std::int16_t(page));
  else
    FHeaderPage->WriteInt32(size_t(FNextPageOffset), page);
}

void TQdbBTree::WriteHeader(std::int32_t height, std::int32_t pageCount, std::int32_t freeHead) {
  TQdbStoragePageSite& h = *FHeaderPage;
  const size_t o = size_t(FOffset);
  if (FVersion <= 3) {
    h.WriteInt16(o + 0, std::int16_t(FPageSize));
    h.WriteInt16(o + 2, std::int16_t(FKeySize));
    h.WriteInt16(o + 4, std::int16_t(FItemSize));
    h.WriteInt16(o + 10, std::int16_t(FOrder));
    h.WriteInt16(o + 12, std::int16_t(FPageCapacity));
  } else {
    h.WriteInt32(o + 0, FPageSize);
    h.WriteInt16(o + 4, std::int16_t(FKeySize));
    h.WriteInt16(o + 6, std::int16_t(FItemSize));
    h.WriteInt16(o + 14, std::int16_t(FOrder));
    h.WriteInt16(o + 16, std::int16_t(FPageCapacity));
    h.WriteInt16(o + 22, 0);
  }
  SetHeight(height);
  SetPageCount(pageCount);
  SetFreeHead(freeHead);
}

// ----- sizes -----

std::int64_t TQdbBTree::GetSize() const { return FStorage.Size(); }

std::int64_t TQdbBTree::GetItemCount() { return std::int64_t(FStorage.PageCount()) * FPageCapacity; }

namespace {

std::int64_t CapacityOf(std::uint16_t version, std::int64_t itemsPerPage) {
  if (version <= 3) return itemsPerPage * 65535;
  return std::min<std::int64_t>(itemsPerPage * 2147483647LL, 2147483647LL);
}

// The bytes of a key into a run's slot. Keys of number columns (with their record numbers) are
// 8 to 16 bytes, copied as two words that may overlap, without a call into the C library for
// every item of the run; others as they come.
void CopyKeyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  if (size < 8 || size > 16) {
    std::memcpy(to, from, size);
    return;
  }
  std::uint64_t head, tail;
  std::memcpy(&head, from, 8);
  std::memcpy(&tail, from + size - 8, 8);
  std::memcpy(to, &head, 8);
  std::memcpy(to + size - 8, &tail, 8);
}

}  // namespace

std::int32_t TQdbBTree::CalcPageSizeFor(std::uint16_t version, std::int32_t maxKeySize,
                                        std::int64_t capacity) {
  const std::int64_t item = std::int64_t(maxKeySize) + (version <= 3 ? 2 : 4);
  const std::int64_t maxSize = GetMaxPageSize(version);
  std::int64_t page = 4096;
  while (page < item + 8 && page * 2 <= maxSize) page *= 2;
  while (page / item + 1 < 40 && page * 2 <= maxSize) page *= 2;
  while (CapacityOf(version, page / item) < 2 * capacity && page * 2 <= maxSize) page *= 2;
  return std::int32_t(page);
}

std::int64_t TQdbBTree::CalcCapacity() { return CapacityOf(FVersion, FPageCapacity); }

// ----- life -----

void TQdbBTree::New(std::int32_t pageSize, const void* compareParam) {
  for (TPathEntry& e : FPath) e = TPathEntry{};
  FCompareParam = compareParam;
  FTreeError = 0;
  if (pageSize < kMinPageSize || pageSize > GetMaxPageSize(FVersion) || FKeySize <= 0 || FKeySize > 32763) {
    FTreeError = 98;
    throw EQdbEngine::CreateMsg(98, Format(u"Index tree of \"%s\": page size %d and key size %d are not possible",
                                           {FStorage.Name(), pageSize, FKeySize}));
  }
  FPageSize = pageSize;
  SetLayout();
  // The header and the pages count items in 16 bits.
  FOrder = std::min(((FPageSize - FDataOffset) / FItemSize) / 2, 16383);
  if (FOrder <= 0) {
    FTreeError = 98;
    throw EQdbEngine::CreateMsg(98, Format(u"Index tree of \"%s\": a page of %d bytes holds no two items of %d bytes",
                                           {FStorage.Name(), pageSize, FItemSize}));
  }
  FPageCapacity = 2 * FOrder;
  try {
    if (FStorage.PageSize() != FPageSize) FStorage.SetPageSize(FPageSize);
    FStorage.SetPageCount(1);
    FHeaderPage = FStorage.NewPage(0);
    u.assign(size_t(FItemSize), 0);
    WriteHeader(0, 0, 0);
  } catch (...) {
    FTreeError = 3;
    FHeaderPage.reset();
    throw;
  }
}

void TQdbBTree::Open(const void* compareParam) {
  Close();
  FCompareParam = compareParam;
  try {
    FHeaderPage = FStorage.ReadPage(0);
  } catch (const EQdbPageManager&) {
    FTreeError = 2;
    throw;
  }
  TQdbStoragePageSite& h = *FHeaderPage;
  const size_t o = size_t(FOffset);
  const bool old = FVersion <= 3;
  FPageSize = old ? h.ReadInt16(o) : h.ReadInt32(o);
  FKeySize = h.ReadInt16(o + (old ? 2 : 4));
  const std::int32_t itemSize = h.ReadInt16(o + (old ? 4 : 6));
  FOrder = h.ReadInt16(o + (old ? 10 : 14));
  FPageCapacity = h.ReadInt16(o + (old ? 12 : 16));
  SetLayout();
  auto fail = [&](const std::u16string& detail) {
    FTreeError = 2;
    FHeaderPage.reset();
    Corrupt(detail);
  };
  if (FPageSize < kMinPageSize || FPageSize > GetMaxPageSize(FVersion)) fail(Format(u"tree page size %d", {FPageSize}));
  if (FKeySize <= 0 || itemSize != FItemSize) fail(Format(u"key size %d with item size %d", {FKeySize, itemSize}));
  if (FOrder <= 0 || FPageCapacity != 2 * FOrder ||
      std::int64_t(FDataOffset) + std::int64_t(FPageCapacity) * FItemSize > FPageSize)
    fail(Format(u"order %d with page capacity %d", {FOrder, FPageCapacity}));
  try {
    if (FStorage.PageSize() != FPageSize) FStorage.SetPageSize(FPageSize);
    const std::int32_t height = Height();
    const std::int32_t pages = PageCount();
    FreeHead();
    if ((height == 0) != (pages == 0) || height > pages) fail(Format(u"tree height %d with %d pages", {height, pages}));
    if (FStorage.PageCount() < pages + 1)
      fail(Format(u"the tree has %d pages, the file only %d", {pages, FStorage.PageCount() - 1}));
  } catch (...) {
    FHeaderPage.reset();
    throw;
  }
  u.assign(size_t(FItemSize), 0);
}

void TQdbBTree::Close() {
  FTreeError = 0;
  FMark = {};
  for (TPathEntry& e : FPath) e = TPathEntry{};
  FHeaderPage.reset();
  u.clear();
  v.clear();
}

void TQdbBTree::Preload() {
  CheckOpen();
  const std::int32_t pages = PageCount();
  for (std::int32_t p = 1; p <= pages; ++p) Load(0, p);
  FHeaderPage->LoadPage(0);
}

void TQdbBTree::Flush() {
  CheckOpen();
  if (FStorage.ReadOnly()) return;
  try {
    FStorage.Flush();
    const std::int32_t pages = PageCount() + 1;
    if (FStorage.PageCount() != pages) {
      FStorage.SetPageCount(pages);
      FStorage.Flush();
    }
  } catch (...) {
    FTreeError = 3;
    throw;
  }
}

void TQdbBTree::Undo() { FStorage.Undo(); }

void TQdbBTree::Update() {
  for (TPathEntry& e : FPath)
    for (auto* site : {&e.Site, &e.Before})
      if (*site) (*site)->UnloadPage();
  FStorage.Invalidate();
}

void TQdbBTree::UpdateDir() { FStorage.UpdateDir(); }

void TQdbBTree::Clear() {
  CheckOpen();
  FMark = {};
  for (TPathEntry& e : FPath) e = TPathEntry{};
  SetPageCount(0);
  SetHeight(0);
  SetFreeHead(0);
}

void TQdbBTree::ReadUserData(std::int32_t offset, TQdbTreeBuffer data) {
  CheckOpen();
  FHeaderPage->CopyTo(size_t(FOffset + GetHeaderSize() + offset), data, 0, data.size());
}

void TQdbBTree::WriteUserData(std::int32_t offset, TQdbTreeItem data) {
  CheckOpen();
  FHeaderPage->CopyFrom(data, 0, size_t(FOffset + GetHeaderSize() + offset), data.size());
}

// ----- pages -----

std::int32_t TQdbBTree::Count(TQdbStoragePageSite& site) { return CountIn(site.Memory(), site.PageNo()); }

void TQdbBTree::SetCount(TQdbStoragePageSite& site, std::int32_t n) {
  site.WriteInt16(size_t(FItemCountOffset), std::int16_t(n));
}

std::int32_t TQdbBTree::RawChild(TQdbStoragePageSite& site, std::int32_t k) { return RawChildIn(site.Memory(), k); }

std::int32_t TQdbBTree::RawChildIn(std::span<const std::uint8_t> page, std::int32_t k) const {
  const size_t pos = k == 0 ? 0 : ItemPos(k);
  return FChildSize == 2 ? std::int32_t(std::uint16_t(TvnMemory::ReadInt16(page, pos))) : TvnMemory::ReadInt32(page, pos);
}

std::int32_t TQdbBTree::Child(TQdbStoragePageSite& site, std::int32_t k) {
  const std::int32_t child = RawChild(site, k);
  if (child < 1 || child > PageCount()) Corrupt(Format(u"page %d names child page %d", {site.PageNo(), child}));
  return child;
}

void TQdbBTree::SetChild(TQdbStoragePageSite& site, std::int32_t k, std::int32_t page) {
  const size_t pos = k == 0 ? 0 : ItemPos(k);
  if (FChildSize == 2)
    site.WriteInt16(pos, std::int16_t(page));
  else
    site.WriteInt32(pos, page);
}

TQdbTreeItem TQdbBTree::Key(TQdbStoragePageSite& site, std::int32_t i) {
  return site.GetAddress(KeyPos(i)).first(size_t(FKeySize));
}

void TQdbBTree::CopyKey(TQdbStoragePageSite& site, std::int32_t i, TQdbTreeBuffer dest) {
  // Every found item is copied out: as a run's items, without a call into the C library.
  const std::span<const std::uint8_t> page = site.Memory();
  const size_t size = size_t(FKeySize);
  TvnMemory::CheckRange(page.size(), KeyPos(i), size);
  TvnMemory::CheckRange(dest.size(), 0, size);
  CopyKeyBytes(dest.data(), page.data() + KeyPos(i), size);
}

TQdbStoragePageSite& TQdbBTree::Load(std::int32_t level, std::int32_t page, bool init) {
  TPathEntry& e = FPath[level];
  if (!e.Site) e.Site = FStorage.CreatePageSite();
  if (init) {
    e.Site->InitPage(page);
  } else {
    if (e.Site->PageNo() != page) {
      // The page shown before comes back in its place; another page replaces the one shown
      // before.
      if (!e.Before) e.Before = FStorage.CreatePageSite();
      std::swap(e.Site, e.Before);
    }
    e.Site->LoadPage(page);
  }
  e.PageNo = page;
  e.Pos = 0;
  return *e.Site;
}

namespace {

// The keys of a page searched for one key: key i (1 .. n) lies at `at(i)`, `before(i)` tells
// whether it sorts before the key searched for, `after(i)` whether it sorts after it. The
// search narrows [lo, hi]: every key below lo sorts before the key, and key hi does not once
// it was compared (hiCompared; else hi is n).
template <class Before, class After, class At>
struct TKeySearch {
  const Before& before;
  const After& after;
  const At& at;
  std::int32_t lo, hi;
  bool hiCompared = false;

  // Key i compared: the bounds move to it. Inline, as Finish: the search of a page makes few
  // comparisons, and a call would keep the comparisons' state in memory.
  [[gnu::always_inline]] bool Probe(std::int32_t i) {
    if (before(i)) {
      lo = i + 1;
      return true;
    }
    hi = i;
    hiCompared = true;
    return false;
  }
  // The binary search of what is left. Answers as TQdbBTree::SearchPage: true with p the
  // key's position when a key equals it, else false with p the count of keys before it.
  [[gnu::always_inline]] bool Finish(std::int32_t& p) {
    while (lo < hi) {
      const std::int32_t mid = (lo + hi) / 2;
      // The keys the next step compares, whichever way this one goes, start on their way from
      // memory while this one is compared: a page read at random waits for each.
      __builtin_prefetch(at((mid + 1 + hi) / 2));
      __builtin_prefetch(at((lo + mid) / 2));
      Probe(mid);
    }
    if (!hiCompared && before(lo)) {
      p = lo;
      return false;
    }
    if (after(lo)) {
      p = lo - 1;
      return false;
    }
    p = lo;
    return true;
  }
};

template <class Before, class After, class At>
TKeySearch<Before, After, At> KeySearch(std::int32_t n, const Before& before, const After& after, const At& at) {
  return {before, after, at, 1, n};
}

// SearchPage over n keys `stride` bytes apart from `first`, ranked by the number order of
// these flags against the rank of the key searched for. `met` is set where a key compared
// holds the same number (record numbers apart), as the comparison's unique flag tells it.
// The numbers of an index of ids lie about evenly over a page: the first key compared is
// where the number's share of the page's range puts it, and a few steps outwards from there,
// each wider than the last, close the bounds around it before the binary search takes what
// is left (a page whose numbers bunch up costs those few comparisons more). Any keys compared
// give the same answer; those next to the place found are always among them, so that `met`
// tells whether the page holds the number.
template <bool HasNull, bool Descending>
bool SearchRanked(const std::uint8_t* first, std::size_t stride, std::int32_t n, TQdbNumberOrder::TRank wanted,
                  std::int32_t& p, bool& met) {
  const auto at = [&](std::int32_t i) { return first + std::size_t(i - 1) * stride; };
  // Kept in a local until the search ends: a flag stored at every step would be read back at
  // every step, as the page's bytes might hold it.
  bool seen = false;
  const auto rank = [&](std::int32_t i) {
    const TQdbNumberOrder::TRank r = TQdbNumberOrder::RankAs<HasNull, Descending>(at(i));
    seen |= r.Number == wanted.Number;
    return r;
  };
  // The search itself; its comparisons note in `seen` whether a key held the number.
  const auto search = [&] {
    const auto before = [&](std::int32_t i) { return rank(i) < wanted; };
    const auto after = [&](std::int32_t i) { return wanted < rank(i); };
    auto keys = KeySearch(n, before, after, at);
    constexpr std::int32_t kFewestKeys = 16, kSteps = 3, kStepGrowth = 4;
    if (n < kFewestKeys) return keys.Finish(p);
    const TQdbNumberOrder::TRank low = rank(1), high = rank(n);
    // Outside the page's keys, or at its first: no estimate needed.
    if (!(low < wanted)) {
      keys.hi = 1;
      keys.hiCompared = true;
      return keys.Finish(p);
    }
    if (high < wanted) {
      p = n;
      return false;
    }
    keys.lo = 2;
    keys.hiCompared = true;
    // Where the key's number lies between the first key's and the last key's (ranks differ by
    // less than 2^33, a page holds at most 65535 keys: the product fits).
    if (high.Number > low.Number && wanted.Number > low.Number) {
      const std::uint64_t share = (wanted.Number - low.Number) * std::uint64_t(n - 1) / (high.Number - low.Number);
      const std::int32_t estimate = std::clamp(1 + std::int32_t(share), keys.lo, keys.hi);
      const bool up = keys.Probe(estimate);
      for (std::int32_t step = 1, k = 0; k < kSteps && keys.lo < keys.hi; ++k, step *= kStepGrowth) {
        const std::int32_t next = up ? std::min(estimate + step, keys.hi) : std::max(estimate - step, keys.lo);
        if (keys.Probe(next) != up) break;
      }
    }
    return keys.Finish(p);
  };
  const bool found = search();
  met = met || seen;
  return found;
}

}  // namespace

bool TQdbBTree::SearchPage(TQdbStoragePageSite& site, TQdbTreeItem key, std::int32_t& p) {
  const std::span<const std::uint8_t> page = site.Memory();
  return SearchBytes(page, CountIn(page, site.PageNo()), key, p);
}

bool TQdbBTree::SearchBytes(std::span<const std::uint8_t> page, std::int32_t n, TQdbTreeItem key, std::int32_t& p) {
  if (n == 0) {
    p = 0;
    return false;
  }
  // The page's keys, checked once to lie within it.
  TvnMemory::CheckRange(page.size(), KeyPos(n), size_t(FKeySize));
  // Keys ranked by one number compare by their ranks, the key searched for ranked once.
  if (const TQdbNumberOrder* ranks = RanksFor(std::min(key.size(), size_t(FKeySize)))) {
    const TQdbNumberOrder& order = *ranks;
    const TQdbNumberOrder::TRank wanted = order.Rank(key.data());
    const std::uint8_t* first = page.data() + KeyPos(1);
    const std::size_t stride = std::size_t(FItemSize);
    bool& met = FKeyMet;
    if (order.HasNull)
      return order.Descending ? SearchRanked<true, true>(first, stride, n, wanted, p, met)
                              : SearchRanked<true, false>(first, stride, n, wanted, p, met);
    return order.Descending ? SearchRanked<false, true>(first, stride, n, wanted, p, met)
                            : SearchRanked<false, false>(first, stride, n, wanted, p, met);
  }
  const auto keyAt = [&](std::int32_t i) { return page.subspan(KeyPos(i), size_t(FKeySize)); };
  const auto before = [&](std::int32_t i) { return IsLess(keyAt(i), key); };
  const auto after = [&](std::int32_t i) { return IsLess(key, keyAt(i)); };
  const auto at = [&](std::int32_t i) { return page.data() + KeyPos(i); };
  return KeySearch(n, before, after, at).Finish(p);
}

TQdbBTree::TDescent TQdbBTree::Descend(TQdbTreeItem key) {
  // The header does not change during a descent: the height, and the page count that bounds
  // every child, are read once from one look at its bytes.
  CheckOpen();
  const std::span<const std::uint8_t> header = FHeaderPage->Memory();
  const std::int32_t height = HeightIn(header);
  if (height == 0) return {TSearch::Empty, 0, 0, 0};
  const std::int32_t pages = PageCountIn(header);
  std::int32_t page = 1;
  for (std::int32_t level = 1;; ++level) {
    for (std::int32_t l = 1; l < level; ++l)
      if (FPath[l].PageNo == page) Corrupt(Format(u"page %d lies twice on one path", {page}));
    TQdbStoragePageSite& site = Load(level, page);
    // The page's bytes, taken once for its children, its count and its keys.
    const std::span<const std::uint8_t> bytes = site.Memory();
    const bool leaf = level == height;
    if ((RawChildIn(bytes, 0) == 0) != leaf)
      Corrupt(Format(u"page %d at level %d of %d", {page, level, height}));
    std::int32_t pos = 0;
    const bool found = SearchBytes(bytes, CountIn(bytes, page), key, pos);
    FPath[level].Pos = pos;
    if (found) return {TSearch::Found, level, pos, height};
    if (leaf) return {TSearch::NotFound, level, pos, height};
    const std::int32_t child = RawChildIn(bytes, pos);
    if (child < 1 || child > pages) Corrupt(Format(u"page %d names child page %d", {page, child}));
    page = child;
  }
}

TQdbStoragePageSite& TQdbBTree::DescendEdge(std::int32_t level, std::int32_t page, bool first) {
  const std::int32_t height = Height();
  for (;; ++level) {
    TQdbStoragePageSite& site = Load(level, page);
    const std::int32_t n = Count(site);
    if (level == height) {
      if (n == 0 && level > 1) Corrupt(Format(u"leaf page %d is empty", {page}));
      return site;
    }
    FPath[level].Pos = first ? 0 : n;
    page = Child(site, FPath[level].Pos);
  }
}

TQdbTreeFind TQdbBTree::ClimbNext(std::int32_t level, TQdbTreeBuffer dest) {
  for (std::int32_t l = level - 1; l >= 1; --l) {
    TQdbStoragePageSite& site = PathSite(l);
    if (FPath[l].Pos < Count(site)) {
      CopyKey(site, FPath[l].Pos + 1, dest);
      return MarkFound(l, FPath[l].Pos + 1);
    }
  }
  FMark = {};
  return TQdbTreeFind::None;
}

// ----- navigation -----

TQdbStoragePageSite* TQdbBTree::MarkedLeaf(TQdbTreeItem key, std::int32_t& n) {
  if (FMark.PageNo < 1 || FMark.Level != 0) return nullptr;
  const std::int32_t height = Height();
  if (height == 0 || FMark.PageNo > PageCount() || FMark.PageNo >= FStorage.PageCount()) return nullptr;
  TQdbStoragePageSite& site = Load(height, FMark.PageNo);
  n = site.ReadInt16(size_t(FItemCountOffset));
  if (RawChild(site, 0) != 0 || n < 1 || n > FPageCapacity || FMark.Pos < 1 || FMark.Pos > n) return nullptr;
  const TQdbTreeItem stored = Key(site, FMark.Pos);
  if (TvnMemory::SameBytes(stored, key)) return &site;
  // Elsewhere on the leaf (a walk that goes on from an item before the one marked): a search
  // of that page alone finds it, as the descent from the root would.
  std::int32_t p = 0;
  if (!SearchPage(site, key, p) || p < 1 || p > n) return nullptr;
  FMark.Pos = p;
  return &site;
}

bool TQdbBTree::PathLeadsTo(std::int32_t level) {
  const std::int32_t height = Height();
  if (level < 1 || level > height) return false;
  const std::int32_t pages = PageCount();
  std::int32_t page = 1;
  for (std::int32_t l = 1;; ++l) {
    TPathEntry& entry = FPath[l];
    if (!entry.Site || entry.PageNo != page || page < 1 || page > pages || page >= FStorage.PageCount()) return false;
    entry.Site->LoadPage(page);
    if ((RawChild(*entry.Site, 0) == 0) != (l == height)) return false;
    if (l == level) return true;
    const std::int32_t n = entry.Site->ReadInt16(size_t(FItemCountOffset));
    if (n < 0 || n > FPageCapacity || entry.Pos < 0 || entry.Pos > n) return false;
    page = RawChild(*entry.Site, entry.Pos);
  }
}

TQdbStoragePageSite* TQdbBTree::MarkedSeparator(TQdbTreeItem key) {
  if (FMark.PageNo < 1 || FMark.Level < 1 || FMark.Level >= Height() || !PathLeadsTo(FMark.Level)) return nullptr;
  TQdbStoragePageSite& site = PathSite(FMark.Level);
  if (site.PageNo() != FMark.PageNo || FMark.Pos < 1 || FMark.Pos > Count(site) ||
      !TvnMemory::SameBytes(Key(site, FMark.Pos), key))
    return nullptr;
  return &site;
}

TQdbTreeFind TQdbBTree::MarkFound(std::int32_t level, std::int32_t pos) { return MarkFound(level, pos, Height()); }

TQdbTreeFind TQdbBTree::MarkFound(std::int32_t level, std::int32_t pos, std::int32_t height) {
  FMark = TMark{PathSite(level).PageNo(), pos, level == height ? 0 : level};
  return TQdbTreeFind::Found;
}

TQdbTreeFind TQdbBTree::FindFirst(TQdbTreeBuffer item) {
  CheckOpen();
  FMark = {};
  const std::int32_t height = Height();
  if (height == 0) return TQdbTreeFind::None;
  TQdbStoragePageSite& leaf = DescendEdge(1, 1, true);
  if (Count(leaf) == 0) return TQdbTreeFind::None;
  CopyKey(leaf, 1, item);
  return MarkFound(height, 1);
}

TQdbTreeFind TQdbBTree::FindLast(TQdbTreeBuffer item) {
  CheckOpen();
  FMark = {};
  const std::int32_t height = Height();
  if (height == 0) return TQdbTreeFind::None;
  TQdbStoragePageSite& leaf = DescendEdge(1, 1, false);
  const std::int32_t n = Count(leaf);
  if (n == 0) return TQdbTreeFind::None;
  CopyKey(leaf, n, item);
  return MarkFound(height, n);
}

TQdbTreeFind TQdbBTree::FindNext(TQdbTreeItem item, TQdbTreeBuffer succItem) {
  return InOrder(StepNext(item, succItem), item, succItem);
}

TQdbTreeFind TQdbBTree::FindNextRun(TQdbTreeItem item, TQdbTreeBuffer succItem, TQdbTreeBuffer following,
                                    std::int32_t& count) {
  count = 0;
  const TQdbTreeFind result = FindNext(item, succItem);
  // The step marked the leaf it found the item on, loaded on the leaf level of the path.
  if (result != TQdbTreeFind::Found || FMark.PageNo < 1 || FMark.Level != 0 || succItem.size() != size_t(FKeySize))
    return result;
  TQdbStoragePageSite& leaf = PathSite(Height());
  if (leaf.PageNo() != FMark.PageNo) return result;
  const std::int32_t at = FMark.Pos;
  // The leaf's bytes are taken once and its keys read where they lie, not looked up and copied
  // again for each item of the run (a page's count never exceeds what its bytes hold; a damaged
  // one is cut to them here and raises at the step that reaches past them).
  const TQdbTreeItem page = leaf.GetAddress(0);
  const size_t keySize = size_t(FKeySize);
  std::int32_t available = Count(leaf) - at;
  while (available > 0 && KeyPos(at + available) + keySize > page.size()) --available;
  TQdbTreeItem before = page.subspan(KeyPos(at), keySize), next;
  // Keys of one number are told in order by their ranks, each read once where it lies: the
  // answer IsLess gives, without its call for every item of the run.
  const TQdbNumberOrder* ranks = RanksFor(keySize);
  TQdbNumberOrder::TRank beforeRank = ranks != nullptr ? ranks->Rank(before.data()) : TQdbNumberOrder::TRank{};
  count = HandOverRun(
      succItem, following, available,
      [&](std::int32_t k) {
        next = page.subspan(KeyPos(at + k + 1), keySize);
        if (ranks == nullptr) {
          InOrder(TQdbTreeFind::Found, before, next);
          return true;
        }
        const TQdbNumberOrder::TRank nextRank = ranks->Rank(next.data());
        if (!RankLess(beforeRank, nextRank)) CorruptOrder();
        beforeRank = nextRank;
        return true;
      },
      [&](std::int32_t, TQdbTreeBuffer slot) {
        CopyKeyBytes(slot.data(), next.data(), keySize);
        before = next;
        return next.size();
      });
  FMark.Pos += count;
  return result;
}

TQdbTreeFind TQdbBTree::FindPrev(TQdbTreeItem item, TQdbTreeBuffer prevItem) {
  return InOrder(StepPrev(item, prevItem), prevItem, item);
}

TQdbTreeFind TQdbBTree::StepNext(TQdbTreeItem item, TQdbTreeBuffer succItem) {
  CheckOpen();
  const TQdbTreeItem key = item.first(size_t(FKeySize));
  std::int32_t count = 0;
  if (TQdbStoragePageSite* leaf = MarkedLeaf(key, count)) {
    if (FMark.Pos < count) {
      CopyKey(*leaf, ++FMark.Pos, succItem);
      return TQdbTreeFind::Found;
    }
    // The leaf's last item: the separator above the leaf follows, found by climbing the path
    // where that still leads to the leaf, not by a descent from the root comparing keys.
    if (PathLeadsTo(Height())) return ClimbNext(Height(), succItem);
  } else if (TQdbStoragePageSite* inner = MarkedSeparator(key)) {
    // A separator: the first item of the subtree to its right follows.
    const std::int32_t separatorLevel = FMark.Level;
    FPath[separatorLevel].Pos = FMark.Pos;
    CopyKey(DescendEdge(separatorLevel + 1, Child(*inner, FMark.Pos), true), 1, succItem);
    return MarkFound(Height(), 1);
  }
  FMark = {};
  const auto [search, level, i, height] = Descend(key);
  if (search != TSearch::Found) return TQdbTreeFind::NotInTree;
  TQdbStoragePageSite& site = PathSite(level);
  if (level < height) {
    FPath[level].Pos = i;
    CopyKey(DescendEdge(level + 1, Child(site, i), true), 1, succItem);
    return MarkFound(height, 1, height);
  }
  if (i < Count(site)) {
    CopyKey(site, i + 1, succItem);
    return MarkFound(level, i + 1, height);
  }
  return ClimbNext(level, succItem);
}

TQdbTreeFind TQdbBTree::StepPrev(TQdbTreeItem item, TQdbTreeBuffer prevItem) {
  CheckOpen();
  const TQdbTreeItem key = item.first(size_t(FKeySize));
  std::int32_t count = 0;
  if (TQdbStoragePageSite* leaf = MarkedLeaf(key, count); leaf && FMark.Pos > 1) {
    CopyKey(*leaf, --FMark.Pos, prevItem);
    return TQdbTreeFind::Found;
  }
  FMark = {};
  const auto [search, level, i, height] = Descend(key);
  if (search != TSearch::Found) return TQdbTreeFind::NotInTree;
  TQdbStoragePageSite& site = PathSite(level);
  if (level < height) {
    TQdbStoragePageSite& leaf = DescendEdge(level + 1, Child(site, i - 1), false);
    const std::int32_t n = Count(leaf);
    CopyKey(leaf, n, prevItem);
    return MarkFound(height, n);
  }
  if (i > 1) {
    CopyKey(site, i - 1, prevItem);
    return MarkFound(level, i - 1, height);
  }
  for (std::int32_t l = level - 1; l >= 1; --l) {
    if (FPath[l].Pos > 0) {
      CopyKey(PathSite(l), FPath[l].Pos, prevItem);
      return TQdbTreeFind::Found;
    }
  }
  return TQdbTreeFind::None;
}

TQdbTreeFind TQdbBTree::Find(TQdbTreeItem item, TQdbTreeBuffer foundItem) {
  CheckOpen();
  FMark = {};
  const auto [search, level, p, height] = Descend(item.first(size_t(FKeySize)));
  switch (search) {
    case TSearch::Empty:
      return TQdbTreeFind::None;
    case TSearch::Found:
      CopyKey(PathSite(level), p, foundItem);
      return MarkFound(level, p, height);
    case TSearch::NotFound:
      break;
  }
  TQdbStoragePageSite& leaf = PathSite(level);
  if (p < Count(leaf)) {
    CopyKey(leaf, p + 1, foundItem);
    return MarkFound(level, p + 1, height);
  }
  return ClimbNext(level, foundItem);
}

bool TQdbBTree::WalkPage(std::int32_t page, std::int32_t level, std::int32_t height,
                         std::vector<bool>& seen, const TVisitor& visitor) {
  if (seen[size_t(page)]) Corrupt(Format(u"page %d is reached twice", {page}));
  seen[size_t(page)] = true;
  TQdbStoragePageSite& site = Load(level, page);
  if ((RawChild(site, 0) == 0) != (level == height))
    Corrupt(Format(u"page %d at level %d of %d", {page, level, height}));
  const std::int32_t n = Count(site);
  // Only the root may be an empty leaf; the walks to the first and last item refuse others.
  if (n == 0 && level == height && level > 1) Corrupt(Format(u"leaf page %d is empty", {page}));
  // A leaf item names no child: a split hands an item's child to the new page.
  if (level == height)
    for (std::int32_t k = 1; k <= n; ++k)
      if (RawChild(site, k) != 0) Corrupt(Format(u"item %d of leaf page %d names child page %d", {k, page, RawChild(site, k)}));
  for (std::int32_t k = 0; k <= n; ++k) {
    if (level < height && !WalkPage(Child(site, k), level + 1, height, seen, visitor)) return false;
    if (k < n && !visitor(Key(site, k + 1))) return false;
  }
  return true;
}

bool TQdbBTree::Walk(const TVisitor& visitor) {
  const std::int32_t height = Height();
  if (height == 0) return true;
  std::vector<bool> seen(size_t(PageCount()) + 1);
  return WalkPage(1, 1, height, seen, visitor);
}

void TQdbBTree::Check(std::int64_t& itemCount, std::int64_t& wrongSortCount) {
  CheckOpen();
  itemCount = 0;
  wrongSortCount = 0;
  std::vector<std::uint8_t> previous;
  Walk([&](TQdbTreeItem key) {
    if (itemCount > 0 && !IsLess(previous, key)) ++wrongSortCount;
    previous.assign(key.begin(), key.end());
    ++itemCount;
    return true;
  });
}

std::int32_t TQdbBTree::CalcItemSequenceNo(TQdbTreeItem item) {
  CheckOpen();
  const TQdbTreeItem key = item.first(size_t(FKeySize));
  const std::int32_t pages = PageCount();
  if (pages == 0) return 0;
  if (pages > 1000) {
    TQdbStoragePageSite& root = Load(1, 1);
    std::int32_t p;
    SearchPage(root, key, p);
    const std::int32_t n = Count(root);
    if (n == 0) return 0;
    return std::int32_t(std::lround(double(pages) * 1.5 * FOrder * p / n)) + 1;
  }
  std::int32_t seq = 0;
  bool found = false;
  Walk([&](TQdbTreeItem k) {
    if (!IsLess(k, key)) {
      found = !IsLess(key, k);
      return false;
    }
    ++seq;
    return true;
  });
  return found ? seq + 1 : 0;
}

// ----- changes -----

std::int32_t TQdbBTree::AllocPage() {
  const std::int32_t head = FreeHead();
  if (head != 0) {
    TQdbStoragePageSite& site = Load(0, head);
    const std::int32_t next = FChildSize == 2 ? -site.ReadInt16(0) : -site.ReadInt32(0);
    if (Count(site) != 0 || next < 0 || next > PageCount())
      Corrupt(Format(u"free page %d is not free", {head}));
    SetFreeHead(next);
    return head;
  }
  const std::int32_t count = PageCount();
  if (count >= MaxPages()) throw EQdbEngine(TQdbEngineCode::CapacityReached, FStorage.Name());
  SetPageCount(count + 1);
  return count + 1;
}

void TQdbBTree::FreePage(TQdbStoragePageSite& site) {
  SetCount(site, 0);
  if (FNextPageOffset < 0) {
    SetChild(site, 0, 0);
    return;
  }
  const std::int32_t head = FreeHead();
  if (FChildSize == 2)
    site.WriteInt16(0, std::int16_t(-head));
  else
    site.WriteInt32(0, -head);
  SetFreeHead(site.PageNo());
}

void TQdbBTree::InsertAt(TQdbStoragePageSite& site, std::int32_t n, std::int32_t p, TQdbTreeItem item) {
  if (p < n) site.Copy(ItemPos(p + 1), ItemPos(p + 2), size_t(n - p) * FItemSize);
  site.CopyFrom(item, 0, ItemPos(p + 1), size_t(FItemSize));
  SetCount(site, n + 1);
}

void TQdbBTree::RemoveAt(TQdbStoragePageSite& site, std::int32_t n, std::int32_t i) {
  if (i < n) site.Copy(ItemPos(i + 1), ItemPos(i), size_t(n - i) * FItemSize);
  SetCount(site, n - 1);
}

bool TQdbBTree::Insert(TQdbTreeItem item) { return Store(item, false); }

bool TQdbBTree::InsertUnlessKeyMet(TQdbTreeItem item) { return Store(item, true); }

bool TQdbBTree::Store(TQdbTreeItem item, bool refuseKeyMet) {
  CheckOpen();
  if (item.size() < size_t(FKeySize))
    throw EQdbEngine::CreateMsg(90, Format(u"Error while writing to index: an item of %d bytes is shorter than the key size %d",
                                           {std::int32_t(item.size()), FKeySize}));
  try {
    return InsertItem(item.first(size_t(FKeySize)), refuseKeyMet);
  } catch (const EQdbPageManager&) {
    FTreeError = 2;
    throw EQdbEngine(TQdbEngineCode::ErrorWritingIndex);
  }
}

bool TQdbBTree::InsertItem(TQdbTreeItem key, bool refuseKeyMet) {
  std::fill(u.begin(), u.begin() + FChildSize, 0);
  std::copy(key.begin(), key.end(), u.begin() + FChildSize);
  if (Height() == 0) {
    const std::int32_t page = AllocPage();
    if (page != 1) Corrupt(Format(u"an empty tree gives page %d for its root", {page}));
    TQdbStoragePageSite& root = Load(1, 1, true);
    SetChild(root, 0, 0);
    SetCount(root, 0);
    InsertAt(root, 0, 0, u);
    SetHeight(1);
    return true;
  }
  FKeyMet = false;
  const TDescent descent = Descend(key);
  if (descent.Search == TSearch::Found || (refuseKeyMet && FKeyMet)) return false;
  std::int32_t level = descent.Level, p = descent.Pos;
  // A key above every stored one (ascending keys, record ids) lies at the end of every page of
  // its path: the pages it splits keep all but their last item, so that sorted insertion
  // fills pages instead of leaving them half full.
  bool append = true;
  for (std::int32_t l = 1; l <= level && append; ++l) append = FPath[l].Pos == Count(PathSite(l));
  const std::int32_t kept = append ? FPageCapacity - 1 : FOrder;
  for (;;) {
    TQdbStoragePageSite& site = PathSite(level);
    const std::int32_t n = Count(site);
    if (n < FPageCapacity) {
      InsertAt(site, n, p, u);
      return true;
    }
    // Split the page's 2o items and u: the page keeps the first `kept` (o, or 2o - 1 when
    // appending), the next goes up, a new page takes the rest.
    v.resize(size_t(n + 1) * FItemSize);
    site.CopyTo(ItemPos(1), v, 0, size_t(p) * FItemSize);
    std::copy(u.begin(), u.end(), v.begin() + std::ptrdiff_t(p) * FItemSize);
    site.CopyTo(ItemPos(p + 1), v, size_t(p + 1) * FItemSize, size_t(n - p) * FItemSize);
    const std::int32_t given = n - kept;
    const std::int32_t newPage = AllocPage();
    TQdbStoragePageSite& right = Load(0, newPage, true);
    const TQdbTreeItem median = TQdbTreeItem(v).subspan(size_t(kept) * FItemSize, size_t(FItemSize));
    right.CopyFrom(median, 0, 0, size_t(FChildSize));  // the median's child becomes the left child
    right.CopyFrom(v, size_t(kept + 1) * FItemSize, ItemPos(1), size_t(given) * FItemSize);
    SetCount(right, given);
    site.CopyFrom(v, 0, ItemPos(1), size_t(kept) * FItemSize);
    SetCount(site, kept);
    std::copy(median.begin(), median.end(), u.begin());
    if (FChildSize == 2)
      TvnMemory::WriteInt16(u, 0, std::int16_t(newPage));
    else
      TvnMemory::WriteInt32(u, 0, newPage);
    if (level == 1) {
      // A new level: the root's content moves to a page of its own, page 1 keeps u.
      const std::int32_t moved = AllocPage();
      TQdbStoragePageSite& copy = Load(0, moved, true);
      copy.CopyFrom(site, 0, 0, size_t(FPageSize));
      SetChild(site, 0, moved);
      SetCount(site, 0);
      InsertAt(site, 0, 0, u);
      SetHeight(Height() + 1);
      return true;
    }
    --level;
    p = FPath[level].Pos;
  }
}

bool TQdbBTree::Delete(TQdbTreeItem item) {
  CheckOpen();
  try {
    const TDescent descent = Descend(item.first(size_t(FKeySize)));
    if (descent.Search != TSearch::Found) return false;
    DeleteFound(descent.Level, descent.Pos);
    return true;
  } catch (const EQdbPageManager&) {
    FTreeError = 2;
    throw EQdbEngine(TQdbEngineCode::CannotDeleteFromIndex, FStorage.Name());
  }
}

void TQdbBTree::DeleteFound(std::int32_t level, std::int32_t i) {
  const std::int32_t height = Height();
  if (level < height) {
    // An inner item takes the smallest key of its right subtree, which leaves its leaf.
    TQdbStoragePageSite& inner = PathSite(level);
    FPath[level].Pos = i;
    TQdbStoragePageSite& leaf = DescendEdge(level + 1, Child(inner, i), true);
    inner.CopyFrom(leaf, KeyPos(1), KeyPos(i), size_t(FKeySize));
    level = height;
    i = 1;
  }
  TQdbStoragePageSite& site = PathSite(level);
  RemoveAt(site, Count(site), i);
  Repair(level);
}

TQdbTreeBase::TReplaced TQdbBTree::Replace(TQdbTreeItem item, TQdbTreeItem replacement) {
  return ReplaceFound(item, replacement, false);
}

TQdbTreeBase::TReplaced TQdbBTree::ReplaceInPlace(TQdbTreeItem item, TQdbTreeItem replacement) {
  return ReplaceFound(item, replacement, true);
}

TQdbTreeBase::TReplaced TQdbBTree::ReplaceFound(TQdbTreeItem item, TQdbTreeItem replacement, bool inPlace) {
  CheckOpen();
  // A replacement shorter than a key is Insert's to refuse.
  if (replacement.size() < size_t(FKeySize)) return TQdbTreeBase::Replace(item, replacement);
  try {
    const auto [search, level, i, height] = Descend(item.first(size_t(FKeySize)));
    if (search != TSearch::Found) return TReplaced::NotFound;
    const TQdbTreeItem key = replacement.first(size_t(FKeySize));
    if (inPlace) {
      // The owner vouches for the place: an inner page's separator takes the bytes as well.
      PathSite(level).CopyFrom(key, 0, KeyPos(i), size_t(FKeySize));
      return TReplaced::Replaced;
    }
    if (level == height) {
      // On a leaf, between two items left there, the replacement lies between the items of
      // the parent around the leaf too.
      TQdbStoragePageSite& leaf = PathSite(level);
      const std::int32_t n = Count(leaf) - 1;
      // The item's own place is looked at first: a record's item under its new number mostly
      // keeps it, and then takes the item's bytes where they lie, without moving the items
      // after it. The item tells which neighbour to compare with: a replacement before it
      // only needs the item before to lie before it, one not before it the item after to
      // lie after it. At the leaf's edge that neighbour is the separator above the leaf (none
      // at the tree's edge): the last record's item in an index of ascending ids, which a
      // delete gives the deleted record's number, stays at the end of the last leaf.
      const bool before = IsLess(key, Key(leaf, i));
      const TQdbTreeItem neighbour = before ? (i >= 2 ? Key(leaf, i - 1) : PathBound(level, false))
                                            : (i <= n ? Key(leaf, i + 1) : PathBound(level, true));
      if (before ? IsAfterBound(key, neighbour) : IsBeforeBound(key, neighbour)) {
        leaf.CopyFrom(key, 0, KeyPos(i), size_t(FKeySize));
        return TReplaced::Replaced;
      }
      // Elsewhere on the leaf: p counts the items before the replacement's place, the item
      // itself among them when the replacement goes after it. Only the items between the two
      // places move, by one item (a record's item renumbered in a run of equal keys mostly
      // stays on its leaf).
      std::int32_t p = 0;
      if (!SearchPage(leaf, key, p)) {
        // The replacement's position; a page out of order may put it on the wrong side.
        const std::int32_t to = before ? p + 1 : p;
        const bool inside = before ? to < i && (p >= 1 || IsAfterBound(key, PathBound(level, false)))
                                   : to > i && (p <= n || IsBeforeBound(key, PathBound(level, true)));
        if (inside) {
          if (before)
            leaf.Copy(ItemPos(to), ItemPos(to + 1), size_t(i - to) * FItemSize);
          else
            leaf.Copy(ItemPos(i + 1), ItemPos(i), size_t(to - i) * FItemSize);
          leaf.CopyFrom(key, 0, KeyPos(to), size_t(FKeySize));
          return TReplaced::Replaced;
        }
      }
      RemoveAt(leaf, n + 1, i);
      Repair(level);
      return TReplaced::Deleted;
    }
    DeleteFound(level, i);
    return TReplaced::Deleted;
  } catch (const EQdbPageManager&) {
    FTreeError = 2;
    throw EQdbEngine(TQdbEngineCode::CannotDeleteFromIndex, FStorage.Name());
  }
}

TQdbTreeItem TQdbBTree::PathBound(std::int32_t level, bool upper) {
  // Child k of an inner page lies between its items k and k + 1; the deepest page on the path
  // that has an item on the side asked gives the closest one.
  for (std::int32_t l = level - 1; l >= 1; --l) {
    TQdbStoragePageSite& site = PathSite(l);
    const std::int32_t p = FPath[l].Pos;
    if (!upper && p >= 1) return Key(site, p);
    if (upper && p < Count(site)) return Key(site, p + 1);
  }
  return {};
}

void TQdbBTree::Repair(std::int32_t level) {
  for (; level > 1; --level) {
    TQdbStoragePageSite& page = PathSite(level);
    const std::int32_t n = Count(page);
    if (n >= FOrder) return;
    TQdbStoragePageSite& parent = PathSite(level - 1);
    const std::int32_t c = FPath[level - 1].Pos;
    const std::int32_t pn = Count(parent);
    const std::int32_t sep = std::max(c, 1);
    TQdbStoragePageSite& sibling = Load(0, Child(parent, c == 0 ? 1 : c - 1));
    if (sibling.PageNo() == page.PageNo()) Corrupt(Format(u"page %d is its own sibling", {page.PageNo()}));
    const std::int32_t ns = Count(sibling);
    TQdbStoragePageSite& left = c == 0 ? page : sibling;
    TQdbStoragePageSite& right = c == 0 ? sibling : page;
    const std::int32_t nl = Count(left), nr = Count(right);
    if (n + ns < FPageCapacity) {
      // Merge: the separator (carrying the right page's left child) and the right page's
      // items join the left page; the right page is freed.
      SetChild(left, nl + 1, RawChild(right, 0));
      left.CopyFrom(parent, KeyPos(sep), KeyPos(nl + 1), size_t(FKeySize));
      left.CopyFrom(right, ItemPos(1), ItemPos(nl + 2), size_t(nr) * FItemSize);
      SetCount(left, nl + 1 + nr);
      FreePage(right);
      RemoveAt(parent, pn, sep);
      if (level - 1 == 1 && pn == 1) {
        // The root has no item left: its only child becomes the root.
        parent.CopyFrom(left, 0, 0, size_t(FPageSize));
        FreePage(left);
        SetHeight(Height() - 1);
        return;
      }
      continue;
    }
    if (c == 0) {
      // Borrow from the right sibling through the separator.
      SetChild(page, n + 1, RawChild(sibling, 0));
      page.CopyFrom(parent, KeyPos(sep), KeyPos(n + 1), size_t(FKeySize));
      SetCount(page, n + 1);
      SetChild(sibling, 0, RawChild(sibling, 1));
      parent.CopyFrom(sibling, KeyPos(1), KeyPos(sep), size_t(FKeySize));
      RemoveAt(sibling, ns, 1);
    } else {
      // Borrow from the left sibling through the separator.
      page.Copy(ItemPos(1), ItemPos(2), size_t(n) * FItemSize);
      SetChild(page, 1, RawChild(page, 0));
      page.CopyFrom(parent, KeyPos(sep), KeyPos(1), size_t(FKeySize));
      SetCount(page, n + 1);
      SetChild(page, 0, RawChild(sibling, ns));
      parent.CopyFrom(sibling, KeyPos(ns), KeyPos(sep), size_t(FKeySize));
      SetCount(sibling, ns - 1);
    }
    return;
  }
}
