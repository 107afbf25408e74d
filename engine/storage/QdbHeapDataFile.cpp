/*
 * Stores fixed-size records one after another behind a header, adding and removing them only at
 * the end. FLevel picks the header layout, FFileOffset and FRecordSize place the records, and
 * FFileSize counts records, not bytes. NewFile or Open must set these before records are used.
 * Inserts, deletes and clearing change FFileSize and then call StoreRecordCount, putting the old
 * value back if that fails. Record operations report failure as a negative code, whereas Open
 * throws.
 */
#include "engine/storage/QdbHeapDataFile.h"

#include "engine/foundation/QdbPageMan.h"
#include "engine/foundation/vnCrypt.h"
#include "engine/foundation/vnFileSystem.h"
#include "engine/foundation/vnMemory.h"
#include "engine/foundation/vnStrUtils.h"
#include "platform/rtl/AnsiCodePage.h"
#include "engine/storage/QdbDataFileBytes.h"
#include "engine/storage/QdbDefinitions.h"

namespace {

// Length of the fixed part at levels 5 and 6, and so equal to the offset at which their index-name
// list starts.
constexpr int64_t kHeader56Size = 23;
// Negative, so it can't be mistaken for a record number; those start at 1.
constexpr int32_t kNoRecord = -19;

}  // namespace

// 8-bit header texts: code page 850 at level 1, 1252 above.
std::u16string TQdbHeapDataFile::LegacyText(std::string Bytes) const {
  if (FLevel == 1)
    for (char& c : Bytes) c = char(OemToAnsiChar(uint8_t(c)));
  return AnsiToWide(Bytes);
}

// The reverse of LegacyText: the text becomes ANSI bytes first and is then changed in place to the
// OEM code page at level 1.
std::string TQdbHeapDataFile::LegacyBytes(std::u16string_view Text) const {
  std::string bytes = WideToAnsi(Text);
  if (FLevel == 1) AnsiToOemStrA(bytes);
  return bytes;
}

TQdbHeapDataFile::~TQdbHeapDataFile() = default;

bool TQdbHeapDataFile::GetIsOpen() const { return FStorage && FStorage->IsOpen(); }

int64_t TQdbHeapDataFile::GetIndexNamesOffset() const {
  switch (FLevel) {
    case 1: return 8;
    case 2: return 14;
    case 3: return 18;
    case 4: return 22;
    case 5:
    case 6: return 23;
    default: return 0;
  }
}

// Below level 5 the size is a two-byte count plus slots of 45 bytes. Level 3 gives (677 - 2) / 45
// = 15 names and level 4 gives 50; level 1 has room for one, with 20 bytes left over.
int32_t TQdbHeapDataFile::GetIndexNamesSize() const {
  switch (FLevel) {
    case 1: return 67;
    case 2:
    case 3: return 677;
    case 4: return 2252;
    case 5:
    case 6: return 4502;
    default: return 0;
  }
}

// Zero means that the level stores no count, as at level 1. StoreRecordCount and Invalidate test
// for it, because offset 0 itself holds the magic number.
int64_t TQdbHeapDataFile::GetRecordCountOffset() const {
  switch (FLevel) {
    case 2: return 6;
    case 3:
    case 4: return 10;
    case 5:
    case 6: return 7;
    default: return 0;
  }
}

// Up to level 4 the value sits in the last four bytes before FFileOffset, so that field must be
// set first. Levels 5 and 6 use the fixed offset that WriteHeader56 writes to.
int64_t TQdbHeapDataFile::GetNextRecordIdOffset() const {
  if (FLevel >= 1 && FLevel <= 4) return FFileOffset - 4;
  return FLevel == 5 || FLevel == 6 ? 15 : 0;
}

int32_t TQdbHeapDataFile::GetFirstRecordNo() const { return FFileSize > 0 ? 1 : kNoRecord; }
int32_t TQdbHeapDataFile::GetLastRecordNo() const { return FFileSize > 0 ? FFileSize : kNoRecord; }
// Zero is accepted as the place before the first record. With three records, 0 gives 1, 2 gives 3,
// and 3 gives kNoRecord.
int32_t TQdbHeapDataFile::GetNextRecordNo(int32_t RecNo) const {
  return RecNo >= 0 && RecNo < FFileSize ? RecNo + 1 : kNoRecord;
}
// One past the end is accepted, so a backward scan can start there. With three records, 4 gives 3
// and 1 gives kNoRecord.
int32_t TQdbHeapDataFile::GetPrevRecordNo(int32_t RecNo) const {
  return RecNo >= 2 && RecNo <= FFileSize + 1 ? RecNo - 1 : kNoRecord;
}

// Callers change FFileSize first, since the count written here is taken from it.
int16_t TQdbHeapDataFile::StoreRecordCount() {
  const int64_t countOffset = GetRecordCountOffset();
  if (countOffset > 0) {
    uint8_t bytes[4];
    TvnMemory::WriteUInt32(bytes, 0, uint32_t(FFileSize));
    if (const int16_t result = WriteBytes(bytes, false, countOffset); result < 0) return result;
  }
  try {
    // Rounds up to whole pages: a size of exactly one page gives 1, and one byte more gives 2.
    FStorage->SetPageCount(int32_t((GetStorageSize() - 1) / kPageSize + 1));
  } catch (const Exception&) {
    return SetError(3, {FileName()});
  }
  return 0;
}

// Counts whole records only: 100 bytes behind the header with 30-byte records give 3. The early
// return also avoids dividing by a record size of zero, and the cap keeps the result within
// int32_t.
int32_t TQdbHeapDataFile::RecordsThatFit() const {
  const int64_t bytes = FStorage->Size() - FFileOffset;
  if (bytes <= 0 || FRecordSize <= 0) return 0;
  return int32_t(std::min<int64_t>(bytes / FRecordSize, 2147483647));
}

int16_t TQdbHeapDataFile::ReadRecord(int32_t RecNo, std::span<uint8_t> Buffer) {
  // A record number outside the file would read header bytes or bytes past the records.
  if (RecNo < 1 || RecNo > FFileSize || Buffer.size() < size_t(FRecordSize))
    return SetError(2, {FileName()});
  // A larger buffer is allowed, but only its first FRecordSize bytes are filled.
  return ReadBytes(Buffer.first(size_t(FRecordSize)), true, RecordPosition(RecNo));
}

int16_t TQdbHeapDataFile::WriteRecord(int32_t RecNo, std::span<uint8_t> Buffer) {
  // Beyond the record after the last, the write would leave a gap the count never covers.
  if (RecNo < 1 || RecNo > FFileSize + 1 || Buffer.size() < size_t(FRecordSize))
    return SetError(3, {FileName()});
  // Writing at FFileSize + 1 doesn't raise the count; InsertRecord does that afterwards.
  return WriteBytes(Buffer.first(size_t(FRecordSize)), true, RecordPosition(RecNo));
}

// Returns the new record's number or a negative code. The record is written before it is counted,
// so a failed write leaves the count alone. If storing the count fails, FFileSize goes back and
// the next insert writes to the same position.
int32_t TQdbHeapDataFile::InsertRecord(std::span<uint8_t> RecBuffer) {
  if (!CanAppend()) return SetError(3, {FileName()});
  const int16_t written = WriteRecord(FFileSize + 1, RecBuffer);
  if (written < 0) return written;
  ++FFileSize;
  if (const int16_t result = StoreRecordCount(); result < 0) {
    --FFileSize;
    return result;
  }
  return FFileSize;
}

// With five records, DeleteRecord(2) drops record 5 and leaves record 2 as it was. A caller that
// means to remove record 2 must first copy the last record over it.
int16_t TQdbHeapDataFile::DeleteRecord(int32_t RecNo) {
  // The last record goes whatever RecNo is; a record number of no record, or an empty file,
  // would drive the count below the records that are there.
  if (RecNo < 1 || RecNo > FFileSize) return SetError(3, {FileName()});
  --FFileSize;
  if (const int16_t result = StoreRecordCount(); result < 0) {
    ++FFileSize;
    return result;
  }
  return 0;
}

// Only the count changes; the old record bytes aren't overwritten here.
int16_t TQdbHeapDataFile::Clear() {
  const int32_t old = FFileSize;
  FFileSize = 0;
  const int16_t result = StoreRecordCount();
  if (result < 0) FFileSize = old;
  return result;
}

int16_t TQdbHeapDataFile::Invalidate() {
  try {
    // Comes before the count is read, so that the read below isn't answered from pages cached
    // earlier.
    FStorage->Invalidate();
  } catch (const Exception&) {
    return SetError(2, {FileName()});
  }
  const int64_t countOffset = GetRecordCountOffset();
  // With no stored count to reread, FFileSize keeps its value.
  if (countOffset <= 0) return 0;
  uint8_t bytes[4];
  if (const int16_t result = ReadBytes(bytes, false, countOffset); result < 0) return result;
  const uint32_t count = TvnMemory::ReadUInt32(bytes, 0);
  // A count beyond the file's bytes would send reads past the records.
  if (count > uint32_t(RecordsThatFit())) return SetError(134, {});
  // Assigned only after the check, so a failure leaves the previous count in place.
  FFileSize = int32_t(count);
  return 0;
}

int16_t TQdbHeapDataFile::Close() {
  FBerList.clear();
  return TQdbDataFile::Close();
}

// Clears FIndexNames before reading, so after a failure the earlier names are gone and the list
// may be empty or partly filled.
int16_t TQdbHeapDataFile::ReadIndexNames() {
  if (FLevel >= 5) return ReadIndexNamesW();
  FIndexNames.clear();
  std::vector<uint8_t> list(static_cast<size_t>(GetIndexNamesSize()));
  if (const int16_t result = ReadBytes(list, false, GetIndexNamesOffset()); result < 0) return result;
  const int16_t count = TvnMemory::ReadInt16(list, 0);
  const int room = int(list.size() - 2) / 45;
  if (count > room) return SetError(134, {});
  for (int i = 0; i < count; ++i) {
    // Each slot is a length byte followed by up to 44 characters: slot 0 starts at 2, slot 1 at
    // 47.
    const size_t at = 2 + 45 * size_t(i);
    const uint8_t length = list[at];
    // A longer name would run into the next slot or, in the last one, past the end of the buffer.
    if (length > 44) return SetError(134, {});
    FIndexNames.push_back(LegacyText(std::string(reinterpret_cast<const char*>(&list[at + 1]), length)));
  }
  return 0;
}

int16_t TQdbHeapDataFile::WriteIndexNames() {
  if (FLevel >= 5) return WriteIndexNamesW();
  // The buffer starts zeroed and is written whole, so slots of deleted names don't keep old text.
  std::vector<uint8_t> list(static_cast<size_t>(GetIndexNamesSize()));
  const int room = int(list.size() - 2) / 45;
  if (FIndexNames.size() > size_t(room)) return SetError(3, {FileName()});
  TvnMemory::WriteInt16(list, 0, int16_t(FIndexNames.size()));
  for (size_t i = 0; i < FIndexNames.size(); ++i) {
    // Cut after conversion, because the limit of 44 applies to stored bytes.
    const std::string name = LegacyBytes(FIndexNames[i]).substr(0, 44);
    const size_t at = 2 + 45 * i;
    list[at] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), list.begin() + ptrdiff_t(at + 1));
  }
  return WriteBytes(list, false, GetIndexNamesOffset());
}

// IndexNo counts from 1, and a number out of range is ignored. The change is in memory only until
// WriteIndexNames runs.
void TQdbHeapDataFile::DeleteIndexName(int IndexNo) {
  if (IndexNo >= 1 && IndexNo <= int(FIndexNames.size()))
    FIndexNames.erase(FIndexNames.begin() + (IndexNo - 1));
}

// The level, method and cryptor checks come before any field or storage is touched, so those
// refusals leave the object as it was. Later header failures close and delete the new file and
// return the negated error code.
int16_t TQdbHeapDataFile::NewFile(int16_t Level, TvnCryptor& Cryptor, int32_t Capacity,
                                  const std::u16string& CollationName, const TQdbTableDefs& Defs) {
  const TvnEncryptionMethod method = Cryptor.EncryptionMethod();
  if (Level < 1 || Level > 6) return SetError(134, {});
  if (Level <= 3 && method != emNone && method != emProtection && method != emClassic1)
    return SetError(117, {FileName(), u"Strong encryption"});
  if (Level >= 4 && (method == emClassic1 || method == emClassic5))
    return SetError(117, {FileName(), u"Classic encryption"});
  if (!Cryptor.Initialize()) return SetError(186, {});
  FLevel = Level;
  FCryptor = &Cryptor;
  FFileSize = 0;
  FBerList.clear();
  if (const int16_t result = NewStorage(); result < 0) return result;
  // The cast gives null when the table has no record-id column, and numbering then starts from 0.
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(Defs.ColumnDefs.FindFirst(ctRecordId)))
    FNextRecordId = uint32_t(recordId->StartValue);
  else
    FNextRecordId = 0;
  FRecordSize = Defs.ColumnDefs.GetRecordSize();
  try {
    if (Level >= 5)
      WriteHeader56(Capacity, CollationName, Defs);
    else
      WriteLegacyHeader(Capacity, CollationName, Defs);
    // Runs after the header because the storage size depends on it; at levels 5 and 6 the count is
    // already zero, so the page count is what this settles.
    CheckIO(StoreRecordCount());
  } catch (const EQdbEngine& e) {
    FServices.SetLastError(e);
    FPageSite.reset();
    try {
      FStorage->Undo();
      FStorage->Close();
    } catch (const Exception&) {
      // The file is deleted next; what the cache says about it no longer matters.
    }
    FileSystem().DeleteFile(FileName());
    FLevel = -1;
    return int16_t(-e.Code());
  }
  return 0;
}

// Magic number and level sit in the first six bytes and are checked before anything that depends
// on the level. The caller's Cryptor is changed to the method recorded in the file. On failure the
// storage is closed, FLevel becomes -1 and the same exception goes on to the caller.
void TQdbHeapDataFile::Open(bool ReadOnly, bool Exclusive, TvnCryptor& Cryptor, int32_t& Capacity,
                            std::u16string& CollationName, const TQdbTableDefs& Defs) {
  try {
    OpenStorage(ReadOnly, Exclusive);
    FBerList.clear();
    uint8_t head[6];
    if (FStorage->Size() < int64_t(sizeof head)) RaiseHeaderError(134, u"file shorter than a header");
    CheckIO(ReadBytes(head, false, 0));
    if (TvnMemory::ReadUInt32(head, 0) != kMagic) throw EQdbEngine(124);
    FLevel = TvnMemory::ReadInt16(head, 4);
    if (FLevel < 1 || FLevel > 6) RaiseHeaderError(134, u"level");
    if (FLevel >= 5) {
      uint8_t method = 0;
      // This byte is read before FCryptor is set, since it decides how the cryptor is initialized.
      CheckIO(ReadBytes({&method, 1}, false, 6));
      Cryptor.SetEncryptionMethod(EncryptionMethodToStored(method == 0 ? temNone : method));
      if (!Cryptor.Initialize()) throw EQdbEngine(38);
      FCryptor = &Cryptor;
      ReadHeader56(Capacity, CollationName, Defs);
    } else {
      ReadLegacyHeader(ReadOnly, Capacity, CollationName, Defs);
    }
  } catch (const Exception&) {
    Close();
    FLevel = -1;
    throw;
  }
}

// Writes the fixed part, then the index names, then the schema block, which starts at 23 + 4502 =
// 4525. Header bytes not set explicitly, 11 to 14 and 19 to 22, stay zero from the vector.
void TQdbHeapDataFile::WriteHeader56(int32_t Capacity, const std::u16string& CollationName,
                                     const TQdbTableDefs& Defs) {
  std::vector<uint8_t> head(kHeader56Size);
  TvnMemory::WriteUInt32(head, 0, kMagic);
  TvnMemory::WriteInt16(head, 4, FLevel);
  TvnMemory::WriteUInt8(head, 6, EncryptionMethodToPublic(FCryptor->EncryptionMethod()));
  TvnMemory::WriteUInt32(head, 7, 0);
  TvnMemory::WriteUInt32(head, 15, FNextRecordId);
  CheckIO(WriteBytes(head, false, 0));
  CheckIO(WriteIndexNames());
  FFileOffset = GetIndexNamesOffset() + GetIndexNamesSize();
  WriteSchemaBlock(FFileOffset, Capacity, CollationName, Defs);
}

void TQdbHeapDataFile::ReadHeader56(int32_t& Capacity, std::u16string& CollationName,
                                    const TQdbTableDefs& Defs) {
  std::vector<uint8_t> head(kHeader56Size);
  // The extra 4 requires at least the first bytes of the schema block, so the minimum size is
  // 4529.
  if (FStorage->Size() < GetIndexNamesOffset() + GetIndexNamesSize() + 4)
    RaiseHeaderError(134, u"file shorter than a header");
  CheckIO(ReadBytes(head, false, 0));
  const uint32_t count = TvnMemory::ReadUInt32(head, 7);
  FNextRecordId = TvnMemory::ReadUInt32(head, 15);
  if (ReadIndexNames() < 0) RaiseHeaderError(134, u"index-name list");
  FFileOffset = GetIndexNamesOffset() + GetIndexNamesSize();
  ReadSchemaBlock(FFileOffset, Capacity, CollationName, Defs);
  // Checked only after the schema block is read, because RecordsThatFit needs FFileOffset and
  // FRecordSize. Until then the count stays in a local variable and FFileSize is untouched.
  if (count > uint32_t(RecordsThatFit()))
    RaiseHeaderError(134, u"record count larger than the file");
  FFileSize = int32_t(count);
}

void TQdbHeapDataFile::WriteLegacyHeader(int32_t, const std::u16string&, const TQdbTableDefs&) {
  throw EQdbEngine(134);
}

void TQdbHeapDataFile::ReadLegacyHeader(bool, int32_t&, std::u16string&, const TQdbTableDefs&) {
  RaiseHeaderError(134, u"level");
}
