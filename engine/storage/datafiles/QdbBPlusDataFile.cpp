/*
 * Stores the records of a table as items of a B+-tree, with the record id in the first four bytes
 * as both key and record number. NewFile and Open settle the page size, prepare the cryptor,
 * handle index names and schema block, and only then place and start the tree behind them. Record
 * searches fill one shared work buffer, FTempItem, and FoundRecord views the hit there, so the
 * next search overwrites it. Tree exceptions become error results in Clear, Flush and Invalidate,
 * while the record methods let them pass.
 */
#include "engine/storage/datafiles/QdbBPlusDataFile.h"

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

// This is -19, the negated engine code. Being negative, it cannot be mistaken for an id, which
// InsertRecord accepts only from 1 upward.
constexpr int32_t kNoRecord = EngineFailure(TQdbEngineCode::RecordNotFound);
// Ascending, as PageSizeForRecord takes the first size that fits. Under the tree's item limit they
// hold records of up to 1016, 2040, 4088 and 8184 bytes.
constexpr int32_t kPageSizes[] = {4096, 8192, 16384, 32768};
constexpr size_t kHeadSize = 11;

// The largest item a tree page of that size holds (as the tree computes it).
constexpr int32_t MaxItemOfPage(int32_t pageSize) { return (pageSize - 6) / 4 - 6; }

int32_t IdOfItem(std::span<const uint8_t> item) { return TvnMemory::ReadInt32(item, 0); }

// The tree's order: by record id; the storage (compareParam) names a damaged tree.
bool IdLess(TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions, const void* storage) {
  // Searches pass a key of four bytes while stored items are whole records; only the first four
  // bytes of either are compared, so both forms fit.
  if (x.size() < 4 || y.size() < 4)
    RaiseTreeCorrupt(*static_cast<const TQdbClientStorage*>(storage), u"an item shorter than a record id");
  const int32_t a = IdOfItem(x);
  const int32_t b = IdOfItem(y);
  if (a == b) unique = false;
  return a < b;
}

}  // namespace

TQdbBPlusDataFile::TQdbBPlusDataFile(TQdbServices& Services,
                                     std::unique_ptr<TQdbClientStorage> Storage)
    : TQdbDataFile(Services, std::move(Storage)) {
  FTree = std::make_unique<TQdbBPlusTree>(*FStorage, 6, uint16_t(kTreeHeaderOffset), IdLess);
}

// FTree is a member of this class and FStorage belongs to the base class, so the tree is closed
// and destroyed while the storage it works on still exists.
TQdbBPlusDataFile::~TQdbBPlusDataFile() { FTree->Close(); }

// Records of 1016 bytes get pages of 4096, one byte more moves them to 8192, and 8185 bytes fit no
// size and give 0.
int32_t TQdbBPlusDataFile::PageSizeForRecord(int32_t RecordSize) {
  for (int32_t pageSize : kPageSizes)
    if (RecordSize <= MaxItemOfPage(pageSize)) return pageSize;
  return 0;
}

bool TQdbBPlusDataFile::GetIsOpen() const { return FTree->IsOpen(); }

int64_t TQdbBPlusDataFile::GetStorageSize() const {
  // Widened before multiplying: 65536 pages of 32768 bytes make 2147483648, one more than a signed
  // 32-bit number holds.
  return FTree->IsOpen() ? int64_t(FPageSize) * FTree->GetPageCount() : 0;
}

int32_t TQdbBPlusDataFile::GetRecordCount() const {
  return FTree->IsOpen() ? int32_t(FTree->GetItemCount()) : 0;
}

std::u16string TQdbBPlusDataFile::RecordIdName() const {
  return FRecordIdName.empty() ? TableName() : FRecordIdName;
}

void TQdbBPlusDataFile::PlaceTree(int64_t SchemaEnd) {
  // Rounds up to a whole page: a schema block ending at 16384 gives page 2 with 8192-byte pages,
  // and page 1 with 32768-byte pages. FPageSize must be set before this call, and the tree is
  // created or opened only after it.
  FFirstTreePage = int32_t((SchemaEnd + FPageSize - 1) / FPageSize);
  FTree->SetFirstPage(FFirstTreePage);
}

// ----- creating, opening, closing -----

TQdbEngineResult TQdbBPlusDataFile::NewFile(int16_t Level, TvnCryptor& Cryptor, int32_t Capacity,
                                            const std::u16string& CollationName,
                                            const TQdbTableDefs& Defs) {
  // The checks up to NewStorage touch no storage, so a table refused by them leaves no file
  // behind.
  if (!IsKnownTableLevel(Level) || !LevelFeatures(Level).BPlusDataFile) return SetError(TQdbEngineCode::UnknownTableVersion, {});
  const TQdbColumnDef* first = Defs.ColumnDefs.GetCount() > 0 ? Defs.ColumnDefs.GetColumnDef(0) : nullptr;
  if (first == nullptr || first->GetColumnType() != ctRecordId)
    return SetError(TQdbEngineCode::FeatureNotSupportedByLevel,
                    {FileName(), u"First column must be a record id"});
  const int32_t recordSize = Defs.ColumnDefs.GetRecordSize();
  FPageSize = PageSizeForRecord(recordSize);
  if (FPageSize == 0)
    return SetError(TQdbEngineCode::FeatureNotSupportedByLevel,
                    {FileName(), Format(u"Records of %d bytes (at most %d)",
                                        {recordSize, MaxItemOfPage(kPageSizes[3])})});
  if (!Cryptor.Initialize()) return SetError(TQdbEngineCode::InvalidPassword, {});
  FLevel = Level;
  FCryptor = &Cryptor;
  if (const TQdbEngineResult result = NewStorage(); result.Failed()) return result;
  FRecordSize = recordSize;
  FRecordIdName = first->Name;
  FRecordIdPosition = first->Position;
  FNextRecordId = uint32_t(dynamic_cast<const TQdbRecordIdColumnDef&>(*first).StartValue);
  try {
    FStorage->SetPageSize(FPageSize);
    std::vector<uint8_t> head(kHeadSize);
    TvnMemory::WriteUInt32(head, 0, kMagic);
    TvnMemory::WriteInt16(head, 4, FLevel);
    TvnMemory::WriteUInt32(head, 6, FNextRecordId);
    // Open needs this byte before it can initialize its cryptor, so it is stored in the head.
    TvnMemory::WriteUInt8(head, 10, EncryptionMethodToPublic(FCryptor->EncryptionMethod()));
    CheckIO(WriteBytes(head, false, 0));
    CheckIO(WriteIndexNames());
    // Goes in as the start of the block and comes back as its end, which PlaceTree rounds up to
    // the first tree page.
    int64_t schemaEnd = kSchemaOffset;
    WriteSchemaBlock(schemaEnd, Capacity, CollationName, Defs);
    PlaceTree(schemaEnd);
    FTree->New(FPageSize, FStorage.get());
    FTempItem.assign(size_t(FPageSize), 0);
    FTree->Flush();
  } catch (const EQdbEngine& e) {
    FServices.SetLastError(e);
    FTree->Close();
    DiscardNewFile();
    return TQdbEngineCode(e.Code());
  } catch (const Exception&) {
    // The error is recorded before the clean-up, and the tree is closed before the file under it
    // is discarded.
    const TQdbEngineResult result = SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
    FTree->Close();
    DiscardNewFile();
    return result;
  }
  return TQdbEngineResult::Success();
}

void TQdbBPlusDataFile::Open(bool ReadOnly, bool Exclusive, TvnCryptor& Cryptor,
                             int32_t& Capacity, std::u16string& CollationName,
                             const TQdbTableDefs& Defs) {
  try {
    OpenStorage(ReadOnly, Exclusive);
    FRecordIdPosition = -1;
    // The 4535 bytes before the schema block and four for its length are the least a file must
    // have, which also covers the read of the head below.
    if (FStorage->Size() < kSchemaOffset + 4)
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"file shorter than a header");
    // One read takes the head and the tree header behind it, 11 and 22 bytes; the page size, 14
    // bytes into the tree header, is thus at offset 25 of the file.
    uint8_t head[kHeadSize + TQdbBPlusTree::kHeaderSize];
    CheckIO(ReadBytes(head, false, 0));
    if (TvnMemory::ReadUInt32(head, 0) != kMagic)
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"magic");
    FLevel = TvnMemory::ReadInt16(head, 4);
    if (!IsKnownTableLevel(FLevel) || !LevelFeatures(FLevel).BPlusDataFile) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"level");
    FNextRecordId = TvnMemory::ReadUInt32(head, 6);
    const uint8_t method = TvnMemory::ReadUInt8(head, 10);
    // The tree's page size decides where every later byte lies: only the sizes a new file
    // chooses are accepted.
    FPageSize = TvnMemory::ReadInt32(head, kHeadSize + 14);
    if (std::find(std::begin(kPageSizes), std::end(kPageSizes), FPageSize) == std::end(kPageSizes))
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"page size");
    FStorage->SetPageSize(FPageSize);
    Cryptor.SetEncryptionMethod(EncryptionMethodToStored(method == 0 ? uint8_t(temNone) : method));
    if (!Cryptor.Initialize()) throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
    FCryptor = &Cryptor;
    if (ReadIndexNames().Failed())
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"index-name list");
    int64_t schemaEnd = kSchemaOffset;
    ReadSchemaBlock(schemaEnd, Capacity, CollationName, Defs);
    const TQdbColumnDef* first = Defs.ColumnDefs.GetCount() > 0 ? Defs.ColumnDefs.GetColumnDef(0) : nullptr;
    if (first == nullptr || first->GetColumnType() != ctRecordId || first->Position != 0)
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"first column is not a record id");
    // An item must hold at least the four bytes of the id and at most what a page of this size
    // takes, for example 1016 bytes with pages of 4096.
    if (FRecordSize < 4 || FRecordSize > MaxItemOfPage(FPageSize))
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion,
                       u"record size does not fit the page size");
    FRecordIdName = first->Name;
    FRecordIdPosition = 0;
    PlaceTree(schemaEnd);
    FTree->Open(FStorage.get());
    if (FTree->GetPageCount() < FFirstTreePage)
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"tree pages inside the header");
    FTempItem.assign(size_t(FPageSize), 0);
  } catch (const Exception&) {
    // Reached from a failure at whatever step, so the tree may not be open yet. The caller still
    // gets the original exception.
    Close();
    FLevel = -1;
    throw;
  }
}

TQdbEngineResult TQdbBPlusDataFile::Close() {
  FTree->Close();
  FTempItem.clear();
  FRecordIdName.clear();
  return TQdbDataFile::Close();
}

TQdbEngineResult TQdbBPlusDataFile::Clear() {
  try {
    FTree->Clear();
  } catch (const Exception&) {
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbBPlusDataFile::Flush() {
  try {
    FTree->Flush();
  } catch (const Exception&) {
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  }
  return TQdbEngineResult::Success();
}

void TQdbBPlusDataFile::Undo() { FTree->Undo(); }

void TQdbBPlusDataFile::UpdateDir() { FTree->UpdateDir(); }

TQdbEngineResult TQdbBPlusDataFile::Invalidate() {
  try {
    FTree->Update();
  } catch (const Exception&) {
    return SetError(TQdbEngineCode::ErrorReadingFile, {FileName()});
  }
  return TQdbEngineResult::Success();
}

void TQdbBPlusDataFile::DeleteIndexName(int IndexNo) {
  // Index numbers start at 1, so 2 erases element 1; a number outside the list is ignored. Only
  // the list in memory changes, and WriteIndexNames must follow to store it.
  if (IndexNo >= 1 && IndexNo <= int(FIndexNames.size()))
    FIndexNames.erase(FIndexNames.begin() + (IndexNo - 1));
}

// ----- records -----

std::span<const uint8_t> TQdbBPlusDataFile::FoundRecord() const {
  // A shorter item would leave bytes of an earlier search in the rest of the work buffer, so a
  // wrong size counts as a damaged tree.
  if (FTree->FoundSize() != FRecordSize)
    RaiseTreeCorrupt(*FStorage, Format(u"a record of %d bytes where records have %d",
                                       {FTree->FoundSize(), FRecordSize}));
  return std::span<const uint8_t>(FTempItem).first(size_t(FRecordSize));
}

// Find may answer Found with the record after the key: among 2, 5 and 9 a search for 4 yields 5,
// hence the second comparison. A hit stays in FTempItem for FoundRecord, so even this const method
// changes shared state.
bool TQdbBPlusDataFile::FindRecord(int32_t Id) const {
  uint8_t key[4];
  TvnMemory::WriteInt32(key, 0, Id);
  return FTree->Find(key, FTempItem) == TQdbTreeFind::Found && IdOfItem(FoundRecord()) == Id;
}

int32_t TQdbBPlusDataFile::IdOf(TQdbTreeFind FindResult) const {
  return FindResult == TQdbTreeFind::Found ? IdOfItem(FoundRecord()) : kNoRecord;
}

int32_t TQdbBPlusDataFile::GetFirstRecordNo() const { return IdOf(FTree->FindFirst(FTempItem)); }

int32_t TQdbBPlusDataFile::GetLastRecordNo() const { return IdOf(FTree->FindLast(FTempItem)); }

int32_t TQdbBPlusDataFile::GetNextRecordNo(int32_t RecNo) const {
  uint8_t key[4];
  TvnMemory::WriteInt32(key, 0, RecNo);
  return IdOf(FTree->FindNext(key, FTempItem));
}

int32_t TQdbBPlusDataFile::GetPrevRecordNo(int32_t RecNo) const {
  uint8_t key[4];
  TvnMemory::WriteInt32(key, 0, RecNo);
  return IdOf(FTree->FindPrev(key, FTempItem));
}

TQdbEngineResult TQdbBPlusDataFile::ReadRecord(int32_t RecNo, std::span<uint8_t> Buffer) {
  if (Buffer.size() < size_t(FRecordSize))
    return SetError(TQdbEngineCode::ErrorReadingFile, {FileName()});
  // The tree's search lands on the next record when the id is absent: that is not the
  // record asked for.
  if (!FindRecord(RecNo)) return SetError(TQdbEngineCode::RecordNotFound, {});
  TvnMemory::Copy(FoundRecord(), Buffer, 0);
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbBPlusDataFile::InsertRecord(std::span<uint8_t> RecBuffer) {
  if (RecBuffer.size() < size_t(FRecordSize))
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  const std::span<const uint8_t> record = RecBuffer.first(size_t(FRecordSize));
  const int32_t id = IdOfItem(record);
  if (id < 1) return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  if (FindRecord(id)) return SetError(TQdbEngineCode::RecordsMustBeUnique, {RecordIdName()});
  FTree->Insert(record);
  return TQdbEngineResult::Success(id);
}

TQdbEngineResult TQdbBPlusDataFile::WriteRecord(int32_t RecNo, std::span<uint8_t> Buffer) {
  if (Buffer.size() < size_t(FRecordSize))
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  const int32_t newId = IdOfItem(Buffer);
  // Every check comes before the old record goes, so that a refusal loses nothing.
  if (newId < 1) return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  if (newId != RecNo && FindRecord(newId))
    return SetError(TQdbEngineCode::RecordsMustBeUnique, {RecordIdName()});
  // This search comes last so that the work buffer holds the old record when it is copied; a
  // search for newId would have overwritten it.
  if (!FindRecord(RecNo)) return SetError(TQdbEngineCode::RecordNotFound, {});
  // The copy does not depend on the work buffer and is what the catch block puts back.
  const std::vector<uint8_t> old(FoundRecord().begin(), FoundRecord().end());
  FTree->Delete(old);
  try {
    FTree->Insert(Buffer.first(size_t(FRecordSize)));
  } catch (...) {
    FTree->Insert(old);
    throw;
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbBPlusDataFile::DeleteRecord(int32_t RecNo) {
  uint8_t key[4];
  // The key alone is enough to delete by, since IdLess looks at nothing but the first four bytes.
  TvnMemory::WriteInt32(key, 0, RecNo);
  if (!FTree->Delete(key)) return SetError(TQdbEngineCode::RecordNotFound, {});
  return TQdbEngineResult::Success();
}
