/*
 * Keeps one index on disk as a search tree plus a small definition block in page 0, and turns
 * storage and tree failures into engine results. NewStorage and Open both build the tree around
 * the comparison set beforehand, then compute the offsets in page 0 that the item count, rebuild
 * flag and definition share. Inserts, deletes and replacements go to the tree first and then
 * correct the stored count; a key that should have been there raises the rebuild flag. Changes
 * also move a stamp by which readers drop remembered items. Release is the common way down for
 * Close, the destructor and failed opens or creations.
 */
#include "engine/storage/indexes/QdbIndexFile.h"

#include <algorithm>
#include <atomic>
#include <type_traits>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "engine/storage/indexes/QdbBTree.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

// Serves twice: as the smallest B+-tree page tried, and as the page size for the first read of
// page 0, before the tree's header has told the real one.
constexpr int32_t kOpenPageSize = 4096;
constexpr int32_t kBPlusMaxPageSize = 32768;
constexpr int32_t kBTreeMaxKeySize = 32763;  // the whole item is the B-tree's key
// The column number shares its 16 bits with the direction: column 3 descending is stored as
// 0x8003, so column numbers must stay below 0x8000.
constexpr uint16_t kDescendingBit = 0x8000;
constexpr int kMaxCalculationSource = 255;
constexpr int kLegacyMaxLevels = 10;

// The largest item a B+-tree page of this size holds (QdbBPlusTree.h).
int32_t BPlusMaxItem(int32_t pageSize) { return (pageSize - 6) / 4 - 6; }

// Thrown within Open's try block, whose last handler answers with the file name alone; the
// detailed text does not reach the caller.
[[noreturn]] void Inconsistent(const std::u16string& what) {
  throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, what);
}

}  // namespace

// A dot counts only behind the last slash: "data.ind/orders" stays whole, while "data/orders.IND"
// becomes "data/orders".
std::u16string StripIndexExtension(std::u16string_view FileName) {
  const size_t dot = FileName.find_last_of(u'.');
  const size_t slash = FileName.find_last_of(u'/');
  if (dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash)) {
    const std::u16string_view ext = FileName.substr(dot);
    if (CompareTextBuiltIn(ext, u".ind") == 0 || CompareTextBuiltIn(ext, u".qdbi") == 0)
      return std::u16string(FileName.substr(0, dot));
  }
  return std::u16string(FileName);
}

// Services may be null: the uses here test it first, and calculated keys then cannot be read.
TQdbIndexFile::TQdbIndexFile(TQdbServices* Services, int16_t Version,
                             std::unique_ptr<TQdbClientStorage> Storage)
    : FServices(Services), FVersion(Version), FStorage(std::move(Storage)) {}

// Goes straight to Release, without the tree's own Close. An exception leaving a destructor would
// end the program, so everything is swallowed.
TQdbIndexFile::~TQdbIndexFile() {
  try {
    Release();
  } catch (...) {
    // Closing the storage may write (a compound file commits); Close reports that.
  }
}

// Null is accepted and counts as zero levels. A refused definition leaves the earlier one in
// place, though the change stamp has moved already.
TQdbEngineResult TQdbIndexFile::SetIndexDefinition(std::unique_ptr<TQdbSortDef> IndexDef) {
  NoteChange();
  const int levels = IndexDef ? IndexDef->LevelCount() : 0;
  // With 11 levels a version 3 index is refused and a version 4 index is accepted.
  if ((FVersion < 4 && levels > kLegacyMaxLevels) || levels > kMaxSortLevels)
    return TQdbEngineCode::TooManyIndexLevels;
  FIndexDef = std::move(IndexDef);
  if (FCompiledOrder && FIndexDef) FCompiledOrder->Compile(*FIndexDef);
  return TQdbEngineResult::Success();
}

void TQdbIndexFile::SetCompareFunction(TVglFun CompareFunction, bool IsIndexOrder,
                                       std::unique_ptr<TQdbCompiledOrder> Order) {
  // A tree keeps the comparison and its parameter it was made with: the file is closed.
  QDB_ASSERT(!FTree);
  FCompareFunction = CompareFunction;
  FIsIndexOrder = IsIndexOrder;
  FCompiledOrder = std::move(Order);
  // Without a definition the compiling waits: NewStorage, Open or SetIndexDefinition does it once
  // there is one.
  if (FCompiledOrder && FIndexDef) FCompiledOrder->Compile(*FIndexDef);
}

bool TQdbIndexFile::IsBPlus() const {
  return dynamic_cast<const TQdbBPlusTree*>(FTree.get()) != nullptr;
}

// Only constructs the tree; the caller must still call New or Open on it. The comparison is read
// here, so it has to be set before.
std::unique_ptr<TQdbTreeBase> TQdbIndexFile::MakeTree(bool BPlus, uint16_t Version,
                                                      int16_t Offset) {
  if (BPlus) {
    auto tree = std::make_unique<TQdbBPlusTree>(*FStorage, Version, uint16_t(Offset), FCompareFunction);
    tree->SetStoredBytesDecide(FIsIndexOrder);
    return tree;
  }
  auto tree = std::make_unique<TQdbBTree>(*FStorage, Version, Offset, FCompareFunction);
  // The tree keeps a pointer into the order, so compiling the same order again later reaches it
  // without another call. The order must therefore outlive the tree.
  if (FCompiledOrder) tree->SetNumberOrder(&FCompiledOrder->NumberOrder());
  return tree;
}

// A B-tree keeps the page size asked for and is merely checked against its item limit. A B+-tree
// doubles from 4096 until the item fits: for 1500 bytes, 4096 allows (4096 - 6) / 4 - 6 = 1016,
// too little, and 8192 allows 2040, so 8192 is taken.
int32_t TQdbIndexFile::ChoosePageSize(bool BPlus, int32_t PageSize) const {
  const int32_t itemSize = IndSize();
  if (!BPlus) return itemSize <= kBTreeMaxKeySize ? PageSize : 0;
  for (int32_t size = kOpenPageSize; size <= kBPlusMaxPageSize; size *= 2)
    if (BPlusMaxItem(size) >= itemSize) return size;
  return 0;
}

// Version and capacity are raised to at least 1 before the tree calculates with them, so an unset
// version or an empty table still gives a usable request.
int32_t TQdbIndexFile::CalcPageSizeForCapacity(int32_t Capacity) const {
  return TQdbBTree::CalcPageSizeFor(uint16_t(std::max<int16_t>(FVersion, 1)), IndSize(),
                                    std::max(Capacity, 1));
}

// Needs the tree and the file's final FVersion. From version 4 the count opens the definition
// block; below that it follows the 50-byte vector and the flag byte, hence 51.
void TQdbIndexFile::ComputeOffsets() {
  FDefinitionOffset = FTree->GetOffset() + FTree->GetHeaderSize();
  FItemCountOffset = FDefinitionOffset + (FVersion >= 4 ? 0 : 51);
}

// Refusals that can be known in advance come before the try block, so they leave no file to
// delete. Inside it the order matters: the tree writes its header first, then the magic and the
// definition are placed around it.
TQdbEngineResult TQdbIndexFile::NewStorage(int16_t Version, int32_t PageSize) {
  NoteChange();
  if (!FIndexDef) return Fail(TQdbEngineCode::CannotInsertIntoIndex, FName);
  // A single-file database stores names of limited length and characters: a name it cannot
  // take is refused before anything is made.
  if (!FStorage->FileSystem().CanStoreName(FFileName))
    return Fail(TQdbEngineCode::InvalidTableOrIndexName, FFileName);
  const bool bplus = Version > 5 && FIndexDef->IsVarSize;
  const int32_t pageSize = ChoosePageSize(bplus, PageSize);
  if (pageSize == 0) {
    const int32_t limit = bplus ? BPlusMaxItem(kBPlusMaxPageSize) : kBTreeMaxKeySize;
    return Fail(TQdbEngineCode::IndexDataTooLarge,
                FName + u": " +
                    Format(u"items of %d bytes, at most %d fit an index page", {IndSize(), limit}));
  }
  try {
    // Set before the offsets and the definition, which choose their layout by it.
    FVersion = Version;
    FStorage->SetName(FFileName);
    FStorage->SetPageSize(pageSize);
    FStorage->NewStorage();
    FPageSite = FStorage->CreatePageSite();
    FPageSite->InitPage(0);
    // Six bytes are kept free before the tree header: four for the magic, two for the version.
    const int16_t offset = Version > 3 ? 6 : 0;
    FTree = MakeTree(bplus, uint16_t(Version), offset);
    // Only a B-tree has one fixed item size, and it must know it before New lays out the tree.
    if (auto* btree = dynamic_cast<TQdbBTree*>(FTree.get())) btree->SetItemSize(IndSize());
    if (FCompiledOrder) FCompiledOrder->Compile(*FIndexDef);
    FTree->New(pageSize, CompareParam(FIndexDef.get()));
    // New has put the tree's header into page 0, so the view is loaded again before the remaining
    // fields are written beside it.
    FPageSite->LoadPage(0);
    if (offset > 0) {
      FPageSite->WriteInt32(0, int32_t(bplus ? kBPlusMagic : kBTreeMagic));
      FPageSite->WriteInt16(4, Version);
    }
    ComputeOffsets();
    WriteDefinition();
    SetItemCount(0);
    IsOpen = true;
    IsLost = false;
    return TQdbEngineResult::Success();
  } catch (const Exception&) {
    // No half-made file stays behind.
    Release();
    FStorage->FileSystem().DeleteFile(FFileName);
    return Fail(TQdbEngineCode::CannotInsertIntoIndex, FName);
  }
}

// Works in stages: page 0 tells the tree's kind and version, the tree then opens itself, and only
// then is the definition's place known. The result is kept in locals until it has passed the
// checks, so a failure leaves the earlier definition in place.
TQdbEngineResult TQdbIndexFile::Open() {
  NoteChange();
  FAccessRefused = false;
  FStorage->SetName(FFileName);
  // A missing file is told by the open itself: looking the name up first would cost that
  // lookup's system calls on every open.
  try {
    FStorage->Open(FReadOnly, FExclusive);
    FStorage->SetPageSize(kOpenPageSize);
    FPageSite = FStorage->ReadPage(0);
    // In a file without magic these four bytes already belong to the tree header, which starts at
    // offset 0.
    const uint32_t magic = uint32_t(FPageSite->ReadInt32(0));
    const bool bplus = magic == kBPlusMagic;
    int16_t offset = 0;
    // A file without magic belongs to a table of level 3 or below: its tree has that level's
    // format (the free list from level 3 on). Any other table reads it as the oldest format.
    uint16_t version = FVersion >= 1 && FVersion <= 3 ? uint16_t(FVersion) : 1;
    if (bplus || magic == kBTreeMagic) {
      offset = 6;
      version = uint16_t(FPageSite->ReadInt16(4));
      // Mirrors what NewStorage writes: a magic from version 4 on, a B+-tree only from 6. A
      // B+-tree file claiming version 5 is thus refused; a negative number turns large as unsigned
      // and fails too.
      if (version < 4 || version > 6 || (bplus && version < 6))
        Inconsistent(Format(u"%s: version %d", {FFileName, int32_t(version)}));
    }
    // The file's version replaces the table's, since the offsets and the definition's layout below
    // depend on it.
    FVersion = int16_t(version);
    // The tree keeps a pointer to the definition it compares by: make it before the tree opens.
    auto def = std::make_unique<TQdbSortDef>(FName);
    FTree = MakeTree(bplus, version, offset);
    FTree->Open(CompareParam(def.get()));
    // The view was read with the provisional page size; it is loaded again now that the tree has
    // opened with its own.
    FPageSite->LoadPage(0);
    ComputeOffsets();
    ReadDefinition(*def);
    // The definition block has no field for this, so it is derived from the tree's kind.
    if (bplus) def->IsVarSize = true;
    // In a B-tree the whole item is the key, so the size in the tree header and the one in the
    // definition must agree. B+-tree items vary in length and are not compared.
    if (auto* btree = dynamic_cast<TQdbBTree*>(FTree.get()); btree && btree->KeySize() != def->FSize)
      Inconsistent(Format(u"%s: key size %d, item size %d", {FFileName, btree->KeySize(), def->FSize}));
    // Moving the pointer leaves the definition at the same address, so the one given to the tree
    // stays valid.
    FIndexDef = std::move(def);
    // The tree compared nothing yet: the order compiles the definition as read.
    if (FCompiledOrder) FCompiledOrder->Compile(*FIndexDef);
    IsOpen = true;
    IsLost = false;
    return TQdbEngineResult::Success();
  } catch (const EQdbPMStorageAccessDenied&) {
    // Nothing was read: the file may well be sound, and calling it corrupt would invite
    // deleting it.
    Release();
    FAccessRefused = true;
    return Fail(TQdbEngineCode::NoWriteAccess, FFileName);
  } catch (const EQdbPMStorageNotFound&) {
    Release();
    IsLost = true;
    return Fail(TQdbEngineCode::FileNotFoundOrAccessDenied, FFileName);
  } catch (const Exception&) {
    Release();
    IsLost = true;
    return Fail(TQdbEngineCode::InconsistentIndexDefinition, FFileName);
  }
}

// Writes everything in the block except the item count, which the caller sets separately. All
// positions count from FDefinitionOffset.
void TQdbIndexFile::WriteDefinition() {
  const TQdbSortDef& def = *FIndexDef;
  const std::span<uint8_t> page = FPageSite->ChangeFrom(0);
  const size_t o = size_t(FDefinitionOffset);
  if (FVersion < 4) {
    TQdbSortVector vector{};
    def.GetVectorData(vector);
    TvnMemory::Copy(vector, page, o);
    TvnMemory::WriteUInt8(page, o + 50, 0);
    TvnMemory::WriteInt32(page, o + 55, def.FSize);
    return;
  }
  TvnMemory::WriteUInt8(page, o + 4, 0);
  TvnMemory::WriteUInt8(page, o + 5, def.IsCalculated ? 1 : 0);
  TvnMemory::WriteUInt8(page, o + 6, def.IsUnique ? 1 : 0);
  TvnMemory::WriteInt16(page, o + 7, int16_t(def.LevelCount()));
  size_t at = o + 9;
  if (def.IsCalculated) {
    const TQdbSortItem& level = def.Level(0);
    const std::u16string source = TQdbServices::GetCalculationDef(def.Calculation(), FVersion);
    // Allows 256 characters, the same bound ReadDefinition applies. The exception ends NewStorage,
    // which then deletes the new file.
    if (source.size() > size_t(kMaxCalculationSource) + 1)
      throw EQdbEngine(TQdbEngineCode::InvalidIndexSpecification, source);
    TvnMemory::WriteUInt8(page, at, level.ColumnType);
    TvnMemory::WriteInt16(page, at + 1, level.Size);
    TvnMemory::WriteInt16(page, at + 3, int16_t(source.size()));
    at += 5;
    // Two bytes for each UTF-16 unit: a source of 10 starts at 14 and puts the item size at 34,
    // counted from the block's start.
    for (char16_t c : source) {
      TvnMemory::WriteUInt16(page, at, c);
      at += 2;
    }
  } else {
    for (int i = 0; i < def.LevelCount(); ++i) {
      const TQdbSortItem& level = def.Level(i);
      // Five bytes a level, so with two levels the item size lands at 9 + 2 * 5 = 19 from the
      // block's start.
      TvnMemory::WriteUInt16(page, at, uint16_t(level.ColumnNo) | (level.Descending ? kDescendingBit : 0));
      TvnMemory::WriteInt16(page, at + 2, level.Size);
      TvnMemory::WriteUInt8(page, at + 4, level.ColumnType);
      at += 5;
    }
  }
  TvnMemory::WriteInt16(page, at, int16_t(def.FSize));
}

// Counterpart of WriteDefinition and bound to the same layout: a change to one needs the same
// change in the other. Counts and lengths from the file are checked before they drive a loop.
void TQdbIndexFile::ReadDefinition(TQdbSortDef& def) {
  const std::span<const uint8_t> page = FPageSite->Memory();
  const size_t o = size_t(FDefinitionOffset);
  // Calculated keys need the services to turn their source into a calculation. Without them this
  // throws, and Open then reports the file as inconsistent.
  auto create = [this](const std::u16string& source, int16_t level) {
    if (!FServices) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"calculations");
    return FServices->CreateCalculation(source, level);
  };
  if (FVersion < 4) {
    TQdbSortVector vector{};
    std::copy_n(page.begin() + std::ptrdiff_t(o), vector.size(), vector.begin());
    def.SetVectorData(vector, create, FVersion);
    // Sixteen bits are enough: files of these versions hold B-trees, whose items are limited to
    // 32763 bytes.
    def.FSize = TvnMemory::ReadInt16(page, o + 55);
  } else {
    def.IsCalculated = TvnMemory::ReadUInt8(page, o + 5) != 0;
    def.IsUnique = TvnMemory::ReadUInt8(page, o + 6) != 0;
    const int16_t count = TvnMemory::ReadInt16(page, o + 7);
    // A calculated key has exactly one level, the result of its calculation.
    if (count < 0 || count > kMaxSortLevels || (def.IsCalculated && count != 1))
      Inconsistent(Format(u"%s: %d levels", {FFileName, int32_t(count)}));
    size_t at = o + 9;
    if (def.IsCalculated) {
      TQdbSortItem level;
      level.ColumnType = TvnMemory::ReadUInt8(page, at);
      level.Size = TvnMemory::ReadInt16(page, at + 1);
      const int16_t length = TvnMemory::ReadInt16(page, at + 3);
      if (length < 1 || length > kMaxCalculationSource + 1)
        Inconsistent(Format(u"%s: calculation of %d characters", {FFileName, int32_t(length)}));
      at += 5;
      std::u16string source;
      for (int16_t i = 0; i < length; ++i, at += 2) source += char16_t(TvnMemory::ReadUInt16(page, at));
      def.SetCalculation(create(source, FVersion));
      def.AddLevel(level);
    } else {
      for (int16_t i = 0; i < count; ++i, at += 5) {
        const uint16_t number = TvnMemory::ReadUInt16(page, at);
        // Splits the stored word again: 0x8003 gives column 3 and descending, 0x0003 column 3 and
        // ascending.
        def.AddLevel(TQdbSortItem{TvnMemory::ReadUInt8(page, at + 4),
                                  int16_t(number & ~kDescendingBit),
                                  TvnMemory::ReadInt16(page, at + 2),
                                  (number & kDescendingBit) != 0});
      }
    }
    def.FSize = TvnMemory::ReadInt16(page, at);
  }
  // An item starts with a four-byte record number, so a size of 4 or less would leave no key.
  if (def.FSize <= 4) Inconsistent(Format(u"%s: item size %d", {FFileName, def.FSize}));
}

// Closing an index that holds nothing succeeds at once. If the tree fails to close, the failure is
// noted and Release still runs, so tree and storage do not stay behind.
TQdbEngineResult TQdbIndexFile::Close() {
  if (!IsOpen && !FTree && !FStorage->IsOpen()) return TQdbEngineResult::Success();
  TQdbEngineResult result = TQdbEngineResult::Success();
  try {
    if (FTree) FTree->Close();
  } catch (const Exception&) {
    result = Fail(TQdbEngineCode::ErrorClosingFile, FName);
  }
  Release();
  return result;
}

// The tree and the page view work on the storage, so they go before it is closed. Work buffers are
// emptied because the next definition may have another item size. Definition, comparison and
// compiled order stay for a later Open or NewStorage.
void TQdbIndexFile::Release() {
  NoteChange();
  for (auto& info : FWorkInfos) info.clear();
  FTree.reset();
  FPageSite.reset();
  if (FStorage && FStorage->IsOpen()) FStorage->Close();
  IsOpen = false;
}

int32_t TQdbIndexFile::ItemCount() {
  if (!IsOpen) return 0;
  return FPageSite->ReadInt32(size_t(FItemCountOffset));
}

// Compares first, so an unchanged count does not modify page 0.
void TQdbIndexFile::SetItemCount(int32_t Count) {
  if (FPageSite->ReadInt32(size_t(FItemCountOffset)) != Count)
    FPageSite->WriteInt32(size_t(FItemCountOffset), Count);
}

// Needs an open tree and is not guarded: exceptions from the tree reach the caller.
void TQdbIndexFile::Clear_Index() {
  NoteChange();
  FTree->Clear();
  SetItemCount(0);
  SetNeedsRebuild(false);
}

// From version 4 the flag follows the four-byte count; below that it sits between the 50-byte
// vector and the count at 51.
size_t TQdbIndexFile::RebuildFlagOffset() const {
  return size_t(FDefinitionOffset) + (FVersion >= 4 ? 4 : 50);
}

bool TQdbIndexFile::NeedsRebuild() {
  return IsOpen && FPageSite->ReadInt8(RebuildFlagOffset()) != 0;
}

void TQdbIndexFile::MarkIncomplete() noexcept {
  try {
    SetNeedsRebuild(true);
  } catch (const Exception&) {
    // The build's own failure is what the caller hears.
  }
}

void TQdbIndexFile::SetNeedsRebuild(bool Value) {
  if (IsOpen && !FReadOnly && NeedsRebuild() != Value) FPageSite->WriteInt8(RebuildFlagOffset(), Value ? 1 : 0);
}

// The failure code converts to whatever Op returns, an engine result or a search result. That is
// why the search lambdas spell out their return type.
template <class Operation>
auto TQdbIndexFile::Guarded(TQdbEngineCode Code, Operation Op) -> decltype(Op()) {
  try {
    return Op();
  } catch (const Exception&) {
    Fail(Code, FName);
    return Code;
  }
}

TQdbEngineResult TQdbIndexFile::Add_Index(PQdbLongIndexInfo Item) {
  NoteChange();
  if (FDeferring) {
    // The bytes are copied, since the caller may reuse its buffer before the deferral ends.
    FDeferred.emplace_back(Item.begin(), Item.end());
    return TQdbEngineResult::Success(0);
  }
  return Guarded(TQdbEngineCode::ErrorWritingIndex, [&] {
    if (!FTree->Insert(Item)) return TQdbEngineResult::Success(0);
    SetItemCount(ItemCount() + 1);
    return TQdbEngineResult::Success(1);
  });
}

TQdbEngineResult TQdbIndexFile::AddUnlessKeyMet(PQdbLongIndexInfo Item) {
  // Answered before the stamp moves, because nothing changes.
  if (FDeferring) return TQdbEngineResult::Success(0);
  NoteChange();
  return Guarded(TQdbEngineCode::ErrorWritingIndex, [&] {
    if (!FTree->InsertUnlessKeyMet(Item)) return TQdbEngineResult::Success(0);
    SetItemCount(ItemCount() + 1);
    return TQdbEngineResult::Success(1);
  });
}

// A missing key is no error here: the index had already lost step with the records, so it is
// marked for a rebuild.
TQdbEngineResult TQdbIndexFile::Loesche_Index(PQdbLongIndexInfo Key) {
  NoteChange();
  return Guarded(TQdbEngineCode::ErrorWritingIndex, [&] {
    if (!FTree->Delete(Key)) {
      SetNeedsRebuild(true);
      return TQdbEngineResult::Success(0);
    }
    SetItemCount(ItemCount() - 1);
    return TQdbEngineResult::Success(1);
  });
}

// A full replacement leaves the count alone, one item out and one in. When only Key went, the
// count falls by one and the caller's following Add_Index raises it again.
TQdbEngineResult TQdbIndexFile::Replace_Index(PQdbLongIndexInfo Key, PQdbLongIndexInfo Item) {
  NoteChange();
  return Guarded(TQdbEngineCode::ErrorWritingIndex, [&] {
    using TReplaced = TQdbTreeBase::TReplaced;
    // Items put off for a bulk insert are inserted later: Item waits with them.
    const TReplaced replaced = FDeferring           ? FTree->Delete(Key) ? TReplaced::Deleted : TReplaced::NotFound
                               : KeepsPlace(Key, Item) ? FTree->ReplaceInPlace(Key, Item)
                                                       : FTree->Replace(Key, Item);
    switch (replaced) {
      case TReplaced::Replaced: return TQdbEngineResult::Success(2);
      case TReplaced::Deleted: SetItemCount(ItemCount() - 1); return TQdbEngineResult::Success(1);
      case TReplaced::NotFound: break;
    }
    SetNeedsRebuild(true);
    return TQdbEngineResult::Success(0);
  });
}

// The first four bytes are the record number and are skipped. Record 7 and record 9 with identical
// key bytes keep the place; a different length or any differing key byte does not. The length test
// also keeps the iterators within the items.
bool TQdbIndexFile::KeepsPlace(PQdbLongIndexInfo Key, PQdbLongIndexInfo Item) const {
  // The relation's order puts items of one key by their record numbers, and no two items of
  // a unique index share a key: an item of the same key bytes sorts where Key does.
  return FIsIndexOrder && MustBeUnique() && Key.size() == Item.size() && Key.size() >= 4 &&
         std::equal(Key.begin() + 4, Key.end(), Item.begin() + 4);
}

// One counter serves all index files, so two of them never receive the same stamp. It is atomic
// because files may change on different threads; 0 means no change yet.
void TQdbIndexFile::NoteChange() {
  static std::atomic<uint64_t> stamps{0};
  FChangeStamp = ++stamps;
}

// There is a single buffer, overwritten by each call, so the returned view holds only until the
// next search on this file.
PQdbLongIndexInfo TQdbIndexFile::Copy(PQdbLongIndexInfo Key) {
  FSearchCopy.assign(Key.begin(), Key.end());
  return FSearchCopy;
}

TQdbIndexSearch TQdbIndexFile::Suche_Index(TQdbLongIndexInfo Key) {
  return Guarded(TQdbEngineCode::ErrorReadingIndex, [&]() -> TQdbIndexSearch { return FTree->Find(Copy(Key), Key); });
}

TQdbIndexSearch TQdbIndexFile::Naechster_Index(TQdbLongIndexInfo Key) {
  return Guarded(TQdbEngineCode::ErrorReadingIndex,
                 [&]() -> TQdbIndexSearch { return FTree->FindNext(Copy(Key), Key); });
}

// Count is cleared before the search and again when nothing was found, so a caller never reads
// Following after a failure.
TQdbIndexSearch TQdbIndexFile::NextIndexRun(TQdbLongIndexInfo Key, TQdbLongIndexInfo Following, int32_t& Count) {
  Count = 0;
  const TQdbIndexSearch result = Guarded(TQdbEngineCode::ErrorReadingIndex, [&]() -> TQdbIndexSearch {
    return FTree->FindNextRun(Copy(Key), Key, Following, Count);
  });
  if (!result.Found()) Count = 0;
  return result;
}

TQdbIndexSearch TQdbIndexFile::Vorheriger_Index(TQdbLongIndexInfo Key) {
  return Guarded(TQdbEngineCode::ErrorReadingIndex,
                 [&]() -> TQdbIndexSearch { return FTree->FindPrev(Copy(Key), Key); });
}

TQdbIndexSearch TQdbIndexFile::Letzter_Index(TQdbLongIndexInfo Key) {
  return Guarded(TQdbEngineCode::ErrorReadingIndex, [&]() -> TQdbIndexSearch { return FTree->FindLast(Key); });
}

// The tree gets Key as its only buffer, so no copy is needed, unlike in the searches that start
// from a key.
TQdbIndexSearch TQdbIndexFile::Erster_Index(TQdbLongIndexInfo Key) {
  return Guarded(TQdbEngineCode::ErrorReadingIndex, [&]() -> TQdbIndexSearch { return FTree->FindFirst(Key); });
}

// Has its own handlers in place of Guarded so that an engine error keeps its own code. The count
// is gathered in a local and written once at the end; after a failure page 0 still has the old
// count, with the rebuild flag raised.
TQdbEngineResult TQdbIndexFile::BulkInsert(int32_t Count, const TQdbGetIndexItemFunc& GetIndexItem,
                                  TQdbProgressFunc ProgressFunc) {
  NoteChange();
  std::vector<uint8_t> item(size_t(std::max(IndSize(), 4)));
  try {
    if (ProgressFunc) ProgressFunc(0, Count);
    int32_t done = 0;
    int32_t size = 0;
    int32_t stored = ItemCount();
    while (GetIndexItem(item, size)) {
      // Only the used bytes are inserted. An item the tree declines is counted as done but not as
      // stored, so the two numbers can differ.
      if (FTree->Insert(TQdbTreeItem(item).first(size_t(size)))) ++stored;
      // For 2500 items progress is told at 0, 1000, 2000 and, after the loop, 2500.
      if (++done % 1000 == 0 && ProgressFunc) ProgressFunc(done, Count);
    }
    SetItemCount(stored);
    SetNeedsRebuild(false);
    if (ProgressFunc) ProgressFunc(Count, Count);
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    MarkIncomplete();
    if (FServices) return TQdbEngineResult::FromNumber(FServices->SetLastError(e));
    return TQdbEngineCode(e.Code());
  } catch (const Exception& e) {
    MarkIncomplete();
    if (FServices) FServices->SetLastError(TQdbEngineCode::UnknownError, e.Message());
    return TQdbEngineCode::UnknownError;
  }
}

// The flag is raised before anything is kept, so a build that breaks off leaves the index marked
// in page 0.
void TQdbIndexFile::BeginDeferredInsert() {
  SetNeedsRebuild(true);
  FDeferred.clear();
  FDeferring = true;
}

// Leaves the rebuild flag standing: it falls when the sorted items have gone through BulkInsert.
// The stable sort keeps items that compare equal in their order of arrival.
std::vector<std::vector<uint8_t>> TQdbIndexFile::EndDeferredInsert() {
  FDeferring = false;
  std::vector<std::vector<uint8_t>> items = std::move(FDeferred);
  // A moved-from vector has an unspecified content, so it is emptied explicitly.
  FDeferred.clear();
  const void* param = CompareParam(FIndexDef.get());
  std::stable_sort(items.begin(), items.end(), [&](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    // The comparison demands this output; sorting has no use for it.
    bool unique = true;
    return FCompareFunction(x, y, unique, 0, param);
  });
  return items;
}

// Throws where most operations answer a result, both for a missing tree and for damage found on
// the walk.
void TQdbIndexFile::Check(int64_t& ItemCount, int64_t& WrongSortCount) {
  if (!FTree) throw EQdbEngine(TQdbEngineCode::IndexCorrupt, FName);
  FTree->Check(ItemCount, WrongSortCount);
}

TQdbEngineResult TQdbIndexFile::Flush() {
  if (FReadOnly || !FTree) return TQdbEngineResult::Success();
  return Guarded(TQdbEngineCode::ErrorWritingIndex, [&] {
    FTree->Flush();
    return TQdbEngineResult::Success();
  });
}

// Moves the stamp because items read before may no longer be in the tree.
void TQdbIndexFile::Undo() {
  NoteChange();
  if (FTree) FTree->Undo();
}

void TQdbIndexFile::Update() {
  NoteChange();
  if (FTree) FTree->Update();
}

void TQdbIndexFile::UpdateDir() {
  NoteChange();
  if (FStorage->IsOpen()) FStorage->UpdateDir();
}

// Changes only the definition in memory; page 0 receives the flag when NewStorage writes the
// definition. Without a definition nothing happens.
void TQdbIndexFile::SetUnique(bool Value) {
  if (FIndexDef) FIndexDef->IsUnique = Value;
}

// Passing false also takes uniqueness away. The primary mark is not stored in the file and
// survives Open, so MustBeUnique stays true even if the definition read there is not unique.
void TQdbIndexFile::SetPrimary(bool Value) {
  SetUnique(Value);
  FIsPrimary = Value;
}

// Zeroed only when first made; later calls return the buffer with its previous content. At least
// four bytes, so a record number fits even without a definition. An Index outside 0 to 4 throws.
TQdbLongIndexInfo TQdbIndexFile::GetWorkInfo(int Index) {
  std::vector<uint8_t>& info = FWorkInfos.at(size_t(Index));
  if (info.empty()) info.assign(size_t(std::max(IndSize(), 4)), 0);
  return info;
}

std::vector<uint8_t> TQdbIndexFile::CreateLongIndexInfo() const {
  return std::vector<uint8_t>(size_t(std::max(IndSize(), 4)), 0);
}

bool TQdbIndexFile::IsSameName(std::u16string_view Name) const { return HasBareName(StripIndexExtension(Name)); }

bool TQdbIndexFile::HasBareName(std::u16string_view BareName) const { return CompareTextBuiltIn(BareName, FName) == 0; }

// Only one listener hears the error: the owner's function if set, else the services. With neither,
// the returned code is the only trace.
TQdbEngineResult TQdbIndexFile::Fail(TQdbEngineCode Code, const std::u16string& Arg) {
  if (FOnError)
    FOnError(Code, Arg);
  else if (FServices)
    FServices->SetLastError(Code, Arg);
  return Code;
}
