/*
 * Stores fixed-size records one after the other behind a header whose layout depends on the table
 * level. NewFile or Open has to run first: they set FLevel, from which the offsets of the header
 * fields follow, and then FFileOffset and FRecordSize, from which the place of a record follows.
 * Levels 1 to 4 use a header described once for both directions by LegacyHeaderFields, while
 * levels 5 and 6 use a short fixed part, the index names and a schema block. FFileSize is the
 * number of records, and a method that changes it calls StoreRecordCount at once and puts the old
 * value back if that fails.
 */
#include "engine/storage/datafiles/QdbHeapDataFile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "platform/rtl/AnsiCodePage.h"
#include "engine/storage/datafiles/QdbDataFileBytes.h"
#include "engine/storage/datafiles/QdbRecordPin.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

// Has to equal what GetIndexNamesOffset returns for levels 5 and 6, because the index-name list
// follows the fixed part directly.
constexpr int64_t kHeader56Size = 23;
// The navigation methods return this failure code in place of a record number, so a caller has to
// test for it before using the result as one.
constexpr int32_t kNoRecord = EngineFailure(TQdbEngineCode::RecordNotFound);

}  // namespace

// 8-bit header texts: code page 850 at level 1, 1252 above.
std::u16string TQdbHeapDataFile::LegacyText(std::string Bytes) const {
  // Bytes is a copy, so the conversion can happen in place. LegacyBytes takes the same two steps
  // in the opposite order, and a change to one needs the same change in the other.
  if (LevelFeatures(FLevel).OemCharset)
    for (char& c : Bytes) c = char(OemToAnsiChar(uint8_t(c)));
  return AnsiToWide(Bytes);
}

std::string TQdbHeapDataFile::LegacyBytes(std::u16string_view Text) const {
  std::string bytes = WideToAnsi(Text);
  if (LevelFeatures(FLevel).OemCharset) AnsiToOemStrA(bytes);
  return bytes;
}

TQdbHeapDataFile::~TQdbHeapDataFile() = default;

// FStorage is null until a file has been made or opened, so it is tested first.
bool TQdbHeapDataFile::GetIsOpen() const { return FStorage && FStorage->IsOpen(); }

// The list follows the counts of the header. At levels 1 and 2 that is magic 4 + level 2 + record
// count 4 + record size 2 + column count 2 = 14. Level 3 adds the collation's short string of 4
// bytes, giving 18, and level 4 a 4-byte capacity, giving 22. WriteLegacyHeader compares its own
// position with this value. An unknown level gives 0.
int64_t TQdbHeapDataFile::GetIndexNamesOffset() const {
  switch (FLevel) {
    case 1:
    case 2: return 14;
    case 3: return 18;
    case 4: return 22;
    case 5:
    case 6: return 23;
    default: return 0;
  }
}

// The list has a fixed size, filled or not. Below level 5 it is a 2-byte count and slots of 45
// bytes: 677 is 2 + 15 * 45 and 2252 is 2 + 50 * 45. Level 1 has room for one slot, with 20 bytes
// left over.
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

// The count follows magic and level, 6 bytes. Levels 3 and 4 have the 4-byte collation in between,
// levels 5 and 6 the single byte of the encryption method. A result of 0 means that there is no
// count to read or write.
int64_t TQdbHeapDataFile::GetRecordCountOffset() const {
  switch (FLevel) {
    case 1:
    case 2: return 6;
    case 3:
    case 4: return 10;
    case 5:
    case 6: return 7;
    default: return 0;
  }
}

int64_t TQdbHeapDataFile::GetNextRecordIdOffset() const {
  // Below level 5 the id is kept only by tables with a record-id column.
  if (!IsKnownTableLevel(FLevel)) return 0;
  // The place where WriteHeader56 puts the value; the two have to change together.
  if (LevelFeatures(FLevel).SchemaBlock) return 15;
  // In the older headers the id is the last field, so it takes the four bytes before FFileOffset.
  // That holds just as long as LegacyHeaderFields stores nothing after it.
  return FRecordIdPosition >= 0 ? FFileOffset - 4 : 0;
}

int32_t TQdbHeapDataFile::GetFirstRecordNo() const { return FFileSize > 0 ? 1 : kNoRecord; }
int32_t TQdbHeapDataFile::GetLastRecordNo() const { return FFileSize > 0 ? FFileSize : kNoRecord; }
// A RecNo of 0 is accepted and gives record 1, so a scan can start from 0. In an empty file 0 < 0
// is false and the answer is kNoRecord.
int32_t TQdbHeapDataFile::GetNextRecordNo(int32_t RecNo) const {
  return RecNo >= 0 && RecNo < FFileSize ? RecNo + 1 : kNoRecord;
}
// RecNo is not compared with FFileSize, so a backward scan can start one past the end: FFileSize +
// 1 gives the last record.
int32_t TQdbHeapDataFile::GetPrevRecordNo(int32_t RecNo) const {
  return RecNo >= 2 ? RecNo - 1 : kNoRecord;
}

// Brings the file into line with FFileSize: first the stored count, then the number of pages.
// Callers change FFileSize beforehand, since both values are taken from it, and undo the change
// when this fails.
TQdbEngineResult TQdbHeapDataFile::StoreRecordCount() {
  // A pin's run ends at the count it was taken under, whether or not the file keeps the count.
  ForgetPins();
  if (const TQdbEngineResult refused = RefuseLevel1Write(FLevel); refused.Failed()) return refused;
  const int64_t countOffset = GetRecordCountOffset();
  if (countOffset > 0) {
    uint8_t bytes[4];
    TvnMemory::WriteUInt32(bytes, 0, uint32_t(FFileSize));
    if (const TQdbEngineResult result = WriteBytes(bytes, false, countOffset); result.Failed()) return result;
  }
  try {
    // Most changes of the count keep the tiles the records need (a tile holds many records):
    // the page manager is asked, under its lock, only when they change.
    const int64_t pages = (GetStorageSize() - 1) / kPageSize + 1;
    // Both sides are in tiles, the left one rounded up. With pages of 4096 bytes and tiles of
    // 65536, for instance, 20 pages are 81920 bytes and 81919 / 65536 + 1 gives 2 tiles; a file of
    // 131072 bytes already has 2, so nothing is asked of the page manager.
    const int64_t tileSize = FStorage->Storage().TileSize();
    if ((pages * FStorage->PageSize() - 1) / tileSize + 1 != FStorage->Size() / tileSize)
      FStorage->SetPageCount(int32_t(pages));
  } catch (const Exception&) {
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  }
  return TQdbEngineResult::Success();
}

// An upper limit for a stored count, not the count itself, since the file's last tile may hold
// unused space. With 65536 bytes, an offset of 16384 and records of 100 bytes it is 49152 / 100 =
// 491, the rest being too short for a record. Both FFileOffset and FRecordSize have to be known by
// then; a record size of 0 gives 0 instead of a division by zero.
int32_t TQdbHeapDataFile::RecordsThatFit() const {
  const int64_t bytes = FStorage->Size() - FFileOffset;
  if (bytes <= 0 || FRecordSize <= 0) return 0;
  return int32_t(std::min<int64_t>(bytes / FRecordSize, 2147483647));
}

TQdbEngineResult TQdbHeapDataFile::ReadRecord(int32_t RecNo, std::span<uint8_t> Buffer) {
  // A record number outside the file would read header bytes or bytes past the records.
  if (RecNo < 1 || RecNo > FFileSize) return SetError(TQdbEngineCode::RecordNotFound, {});
  // A longer buffer is accepted, and just its first FRecordSize bytes are filled.
  if (Buffer.size() < size_t(FRecordSize))
    return SetError(TQdbEngineCode::ErrorReadingFile, {FileName()});
  return ReadBytes(Buffer.first(size_t(FRecordSize)), true, RecordPosition(RecNo));
}

std::span<const uint8_t> TQdbHeapDataFile::RecordInPlace(int32_t RecNo, size_t Offset, size_t Size,
                                                        TQdbRecordPin& Pin) {
  // A number outside the records is left to the base class and never gets a run.
  if (RecNo < 1 || RecNo > FFileSize) return TQdbDataFile::RecordInPlace(RecNo, Offset, Size, Pin);
  const std::span<const uint8_t> bytes = BytesInPlace(RecordPosition(RecNo), Offset, Size, RecNo, Pin);
  // The records lie one after the other: the next ones of a scan in the same tile need no
  // read through the file.
  if (!bytes.empty()) Pin.HoldRun(RecNo, size_t(FRecordSize), FFileSize);
  return bytes;
}

// Asks the page cache to fetch the places of records that will be read soon; Offset is the place
// inside the record. Nothing is reported back: record numbers outside the file are skipped, and an
// Offset past the record ends the call.
void TQdbHeapDataFile::PrefetchRecords(std::span<const int32_t> RecNos, size_t Offset) {
  if (Offset >= size_t(FRecordSize) || !FStorage->IsOpen()) return;
  // The places go to the page cache in batches kept on the stack (an index run's next few
  // records make one).
  std::array<int64_t, 16> positions;
  size_t count = 0;
  for (const int32_t recNo : RecNos) {
    if (recNo < 1 || recNo > FFileSize) continue;
    positions[count++] = RecordPosition(recNo) + int64_t(Offset);
    // A full batch is handed over and the array is used again. Twenty valid records give one batch
    // of 16 here and one of 4 after the loop.
    if (count == positions.size()) {
      FStorage->PrefetchBytes(positions);
      count = 0;
    }
  }
  if (count > 0) FStorage->PrefetchBytes(std::span(positions.data(), count));
}

// Writes the bytes and leaves the count alone. FFileSize + 1 is allowed because InsertRecord
// writes its record before it counts it.
TQdbEngineResult TQdbHeapDataFile::WriteRecord(int32_t RecNo, std::span<uint8_t> Buffer) {
  if (const TQdbEngineResult refused = RefuseLevel1Write(FLevel); refused.Failed()) return refused;
  // Beyond the record after the last, the write would leave a gap the count never covers.
  if (RecNo < 1 || RecNo > FFileSize + 1 || Buffer.size() < size_t(FRecordSize))
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  return WriteBytes(Buffer.first(size_t(FRecordSize)), true, RecordPosition(RecNo));
}

// Writes the record first and raises the count second. If the write fails, the count still
// describes the old records; in the other order it would cover a record that was never written.
// The success result carries the new record's number.
TQdbEngineResult TQdbHeapDataFile::InsertRecord(std::span<uint8_t> RecBuffer) {
  if (!CanAppend()) return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  const TQdbEngineResult written = WriteRecord(FFileSize + 1, RecBuffer);
  if (written.Failed()) return written;
  ++FFileSize;
  if (const TQdbEngineResult result = StoreRecordCount(); result.Failed()) {
    // The record's bytes may stay behind the last record, where the restored count does not reach
    // them and the next insert writes over them.
    --FFileSize;
    return result;
  }
  return TQdbEngineResult::Success(FFileSize);
}

// Shortens the file by its last record and does not touch the content of RecNo. With five records,
// DeleteRecord(2) leaves 1 to 4, so a caller that wants to keep record 5 has to write it into
// place 2 beforehand.
TQdbEngineResult TQdbHeapDataFile::DeleteRecord(int32_t RecNo) {
  // The last record goes whatever RecNo is; a record number of no record, or an empty file,
  // would drive the count below the records that are there.
  if (RecNo < 1 || RecNo > FFileSize)
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  --FFileSize;
  if (const TQdbEngineResult result = StoreRecordCount(); result.Failed()) {
    ++FFileSize;
    return result;
  }
  return TQdbEngineResult::Success();
}

// Drops the records and keeps the header. The record-id counter is not reset, so ids go on from
// where they were.
TQdbEngineResult TQdbHeapDataFile::Clear() {
  const int32_t old = FFileSize;
  FFileSize = 0;
  const TQdbEngineResult result = StoreRecordCount();
  if (result.Failed()) FFileSize = old;
  return result;
}

// Gives up what is held in memory and takes the record count from the file again, for when the
// file may have changed underneath. The pins go first, because they point to bytes of the old
// state. FFileSize is replaced after the last check, so a failure leaves the earlier count.
TQdbEngineResult TQdbHeapDataFile::Invalidate() {
  ForgetPins();
  try {
    FStorage->Invalidate();
  } catch (const Exception&) {
    return SetError(TQdbEngineCode::ErrorReadingFile, {FileName()});
  }
  const int64_t countOffset = GetRecordCountOffset();
  if (countOffset <= 0) return TQdbEngineResult::Success();
  uint8_t bytes[4];
  if (const TQdbEngineResult result = ReadBytes(bytes, false, countOffset); result.Failed()) return result;
  const uint32_t count = TvnMemory::ReadUInt32(bytes, 0);
  // A count beyond the file's bytes would send reads past the records.
  if (count > uint32_t(RecordsThatFit())) return SetError(TQdbEngineCode::UnknownTableVersion, {});
  FFileSize = int32_t(count);
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbHeapDataFile::Close() {
  // The ranges belong to the table that was open and must not reach the next header written
  // through this object.
  FBerList.clear();
  return TQdbDataFile::Close();
}

// Below level 5 the list is a 2-byte count and slots of 45 bytes, each a length byte and up to 44
// characters, so the second name starts at 2 + 45 = 47. FIndexNames is emptied first and, after a
// failure, may hold the names read up to that point.
TQdbEngineResult TQdbHeapDataFile::ReadIndexNames() {
  if (LevelFeatures(FLevel).SchemaBlock) return ReadIndexNamesW();
  FIndexNames.clear();
  std::vector<uint8_t> list(static_cast<size_t>(GetIndexNamesSize()));
  if (const TQdbEngineResult result = ReadBytes(list, false, GetIndexNamesOffset()); result.Failed()) return result;
  const int16_t count = TvnMemory::ReadInt16(list, 0);
  const int room = int(list.size() - 2) / 45;
  // Checked before the loop, because a larger count would index past the end of list. A negative
  // count passes and gives no names.
  if (count > room) return SetError(TQdbEngineCode::UnknownTableVersion, {});
  for (int i = 0; i < count; ++i) {
    const size_t at = 2 + 45 * size_t(i);
    const uint8_t length = list[at];
    if (length > 44) return SetError(TQdbEngineCode::UnknownTableVersion, {});
    FIndexNames.push_back(LegacyText(std::string(reinterpret_cast<const char*>(&list[at + 1]), length)));
  }
  return TQdbEngineResult::Success();
}

// Writes the whole list at its fixed size, so slots that are no longer used become zero. More
// names than slots is an error, and nothing is written then.
TQdbEngineResult TQdbHeapDataFile::WriteIndexNames() {
  if (LevelFeatures(FLevel).SchemaBlock) return WriteIndexNamesW();
  if (const TQdbEngineResult refused = RefuseLevel1Write(FLevel); refused.Failed()) return refused;
  std::vector<uint8_t> list(static_cast<size_t>(GetIndexNamesSize()));
  const int room = int(list.size() - 2) / 45;
  if (FIndexNames.size() > size_t(room))
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  TvnMemory::WriteInt16(list, 0, int16_t(FIndexNames.size()));
  for (size_t i = 0; i < FIndexNames.size(); ++i) {
    // The cut comes after the conversion to bytes, since the slot's limit of 44 counts bytes; the
    // 45th byte of the slot holds the length.
    const std::string name = LegacyBytes(FIndexNames[i]).substr(0, 44);
    const size_t at = 2 + 45 * i;
    list[at] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), list.begin() + ptrdiff_t(at + 1));
  }
  return WriteBytes(list, false, GetIndexNamesOffset());
}

// IndexNo counts from 1, and a number outside the list is ignored. Only the list in memory
// changes: WriteIndexNames has to follow for the file to lose the name.
void TQdbHeapDataFile::DeleteIndexName(int IndexNo) {
  if (IndexNo >= 1 && IndexNo <= int(FIndexNames.size()))
    FIndexNames.erase(FIndexNames.begin() + (IndexNo - 1));
}

// Refuses what the level cannot store before it touches the disk, then creates the storage, writes
// the header and sets the file's size. Failures come back as a result and not as an exception, and
// a file whose header could not be finished is discarded.
TQdbEngineResult TQdbHeapDataFile::NewFile(int16_t Level, TvnCryptor& Cryptor, int32_t Capacity,
                                           const std::u16string& CollationName, const TQdbTableDefs& Defs) {
  const TvnEncryptionMethod method = Cryptor.EncryptionMethod();
  if (!IsKnownTableLevel(Level)) return SetError(TQdbEngineCode::UnknownTableVersion, {});
  if (const TQdbEngineResult refused = RefuseLevel1Write(Level); refused.Failed()) return refused;
  const TQdbLevelFeatures& features = LevelFeatures(Level);
  // The two tests split the methods by level: without strong encryption just none, protection and
  // emClassic1 are accepted, and with it the two classic methods are refused.
  if (!features.StrongEncryption && method != emNone && method != emProtection && method != emClassic1)
    return SetError(TQdbEngineCode::FeatureNotSupportedByLevel, {FileName(), u"Strong encryption"});
  if (features.StrongEncryption && (method == emClassic1 || method == emClassic5))
    return SetError(TQdbEngineCode::FeatureNotSupportedByLevel,
                    {FileName(), u"Classic encryption"});
  if (!Cryptor.Initialize()) return SetError(TQdbEngineCode::InvalidPassword, {});
  FLevel = Level;
  // Only the address is kept, so the caller's cryptor has to live as long as this object uses it.
  FCryptor = &Cryptor;
  FFileSize = 0;
  FBerList.clear();
  if (const TQdbEngineResult result = NewStorage(); result.Failed()) return result;
  FNextRecordId = 0;
  FRecordIdPosition = -1;
  // Has to happen before the header is written, because both header writers store FNextRecordId.
  // Without a record-id column the position stays -1, which GetNextRecordIdOffset reads as no
  // stored id below level 5.
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(Defs.ColumnDefs.FindFirst(ctRecordId))) {
    FNextRecordId = uint32_t(recordId->StartValue);
    FRecordIdPosition = recordId->Position;
  }
  FRecordSize = Defs.ColumnDefs.GetRecordSize();
  try {
    if (features.SchemaBlock)
      WriteHeader56(Capacity, CollationName, Defs);
    else
      WriteLegacyHeader(Capacity, CollationName, Defs);
    // With FFileSize at 0 this writes a zero count and gives the file the pages that the header
    // alone needs.
    CheckIO(StoreRecordCount());
  } catch (const EQdbEngine& e) {
    // The error is recorded before the new file is thrown away, so the caller sees the first
    // cause.
    FServices.SetLastError(e);
    DiscardNewFile();
    return TQdbEngineCode(e.Code());
  } catch (const Exception&) {
    const TQdbEngineResult result = SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
    DiscardNewFile();
    return result;
  }
  return TQdbEngineResult::Success();
}

// Reads magic and level first, since they decide how the rest is laid out, and then hands over to
// the reader for that header. Any failure is thrown, after the storage has been closed, so the
// object can be used for another attempt. Capacity, CollationName and Defs are filled on the way
// and may be partly set when it throws.
void TQdbHeapDataFile::Open(bool ReadOnly, bool Exclusive, TvnCryptor& Cryptor, int32_t& Capacity,
                            std::u16string& CollationName, const TQdbTableDefs& Defs) {
  try {
    OpenStorage(ReadOnly, Exclusive);
    FBerList.clear();
    FRecordIdPosition = -1;
    FNextRecordId = 0;
    uint8_t head[6];
    if (FStorage->Size() < int64_t(sizeof head))
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"file shorter than a header");
    CheckIO(ReadBytes(head, false, 0));
    // Checked before the level, because in a file without this value the next two bytes mean
    // nothing.
    if (TvnMemory::ReadUInt32(head, 0) != kMagic) throw EQdbEngine(TQdbEngineCode::OldTableVersion);
    FLevel = TvnMemory::ReadInt16(head, 4);
    if (!IsKnownTableLevel(FLevel)) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"level");
    if (LevelFeatures(FLevel).SchemaBlock) {
      uint8_t method = 0;
      CheckIO(ReadBytes({&method, 1}, false, 6));
      // The byte is compared with the largest stored value before it is converted, so a damaged
      // one does not become a method. Zero is let through and read as temNone.
      if (method > temRijndael)
        RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"encryption method");
      Cryptor.SetEncryptionMethod(EncryptionMethodToStored(method == 0 ? static_cast<uint8_t>(temNone) : method));
      // The method has to be set first: the cryptor was given just a key by the caller, and
      // Initialize works with the method found in the file.
      if (!Cryptor.Initialize()) throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
      FCryptor = &Cryptor;
      ReadHeader56(Capacity, CollationName, Defs);
    } else {
      FCryptor = &Cryptor;
      ReadLegacyHeader(ReadOnly, Capacity, CollationName, Defs);
    }
  } catch (const Exception&) {
    Close();
    // With a level of -1 the offset methods fall into their default case and return 0, so nothing
    // of the refused file's layout stays in use.
    FLevel = -1;
    throw;
  }
}

// Writes the fixed part, the index names and the schema block in file order. The count is stored
// as 0 here, and NewFile calls StoreRecordCount once the header is complete.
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
  // Starts at 23 + 4502 = 4525, where the schema block goes. WriteSchemaBlock moves it on past the
  // padded block, to 16384 for a small schema.
  FFileOffset = GetIndexNamesOffset() + GetIndexNamesSize();
  WriteSchemaBlock(FFileOffset, Capacity, CollationName, Defs);
}

void TQdbHeapDataFile::ReadHeader56(int32_t& Capacity, std::u16string& CollationName,
                                    const TQdbTableDefs& Defs) {
  std::vector<uint8_t> head(kHeader56Size);
  // The extra 4 bytes are the length field at the start of the schema block, the least that must
  // be there before it can be read.
  if (FStorage->Size() < GetIndexNamesOffset() + GetIndexNamesSize() + 4)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"file shorter than a header");
  CheckIO(ReadBytes(head, false, 0));
  // Kept aside and not put into FFileSize yet: it can be checked only after ReadSchemaBlock has
  // supplied the record size and the end of the header.
  const uint32_t count = TvnMemory::ReadUInt32(head, 7);
  FNextRecordId = TvnMemory::ReadUInt32(head, 15);
  if (ReadIndexNames().Failed())
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"index-name list");
  FFileOffset = GetIndexNamesOffset() + GetIndexNamesSize();
  ReadSchemaBlock(FFileOffset, Capacity, CollationName, Defs);
  if (count > uint32_t(RecordsThatFit()))
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"record count larger than the file");
  FFileSize = int32_t(count);
  // Every change of the count sets the file to the tiles its records need: a count whose
  // records need fewer tiles than the file has was changed without its records.
  const int64_t tileSize = FStorage->Storage().TileSize();
  // FFileSize has just been set, and GetStorageSize needs it to tell where the records end.
  const int64_t pages = (GetStorageSize() - 1) / kPageSize + 1;
  if ((pages * kPageSize - 1) / tileSize + 1 != FStorage->Size() / tileSize)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"record count does not match the file");
}

namespace {

// Levels 1 to 3 store no capacity, so Open reports this figure for them.
constexpr int32_t kLegacyCapacity = 10000000;
constexpr size_t kCheckBlockChars = 40;

// The 4-bit legacy flags of a column's options, and back.
uint8_t LegacyFlags(uint32_t options) {
  // Bit 8 is shared. With kColumnUniqueIdInfo set it stands for that option, so low bits of 5 are
  // stored as 5 + 8 = 13; otherwise the low four bits go in as they are. OptionsFromFlags tells
  // the two meanings apart by the column type.
  return uint8_t((options & kColumnUniqueIdInfo) ? (options & 7) + 8 : options & 15);
}

uint32_t OptionsFromFlags(uint8_t flags, int16_t type, int16_t level) {
  uint32_t options = flags & 15;
  // Types that may be null but have no null indicator are made nullable whatever the flag says.
  if ((flags & 8) || (TypeMayBeNull(type, level) && !TypeHasNullIndicator(type, level)))
    options |= kColumnNullable;
  // For record-id and link columns bit 8 means the unique-id option, so it is taken out and
  // replaced.
  if ((type == ctRecordId || type == ctLink) && (options & 8))
    options = (options & ~uint32_t(8)) | kColumnUniqueIdInfo;
  return options;
}

std::u16string AsciiUpper(std::u16string text) {
  // Just a to z are changed; accented letters keep their case.
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return text;
}

// The check block of level 4: values of the header the reader compares after decryption.
std::u16string CheckBlockText(int32_t recordSize, int columnCount) {
  // The generator is kept per thread, so threads do not share its state and no lock is needed.
  static thread_local std::minstd_rand random{std::random_device{}()};
  // The fixed part is 4 + 5 + 4 = 13 characters: a record size of 120 and 7 columns give
  // QDB4001200007. Random letters fill it up to 40.
  std::u16string text = Format(u"QDB4%.5d%.4d", {recordSize, columnCount});
  while (text.size() < kCheckBlockChars) text.push_back(char16_t(u'A' + random() % 26));
  return text;
}

// Just the first 13 characters can be compared, since the rest is random and differs on every
// call.
bool CheckBlockMatches(const std::u16string& text, int32_t recordSize, int columnCount) {
  return text.size() == kCheckBlockChars &&
         text.substr(0, 13) == CheckBlockText(recordSize, columnCount).substr(0, 13);
}

// The encryption marker or stored password of a level 1 to 4 header, in clear.
std::u16string LegacyPasswordText(const TvnCryptor& cryptor, int16_t level) {
  // The three strong methods store a marker that names the method and says nothing about the key.
  // The other two store the password itself, cut to the ten characters the field holds.
  switch (cryptor.EncryptionMethod()) {
    case emFast: return u"_en:qd_";
    case emBlowfish: return u"_en:bf_";
    case emRijndael: return u"_en:rj_";
    case emProtection:
    case emClassic1: {
      std::u16string text = cryptor.Password();
      // An empty text in the header is read as a table without encryption, so an empty password
      // must not be stored.
      if (text.empty()) throw EQdbEngine(TQdbEngineCode::InvalidPassword);
      if (!LevelFeatures(level).CaseSensitivePasswords) text = AsciiUpper(text);
      return text.substr(0, 10);
    }
    default: return u"";
  }
}

// A column record of a level 1 to 4 header, as stored.
struct TLegacyColumn {
  std::string Name;         // levels 1 to 3: link and relation columns "name(table)"
  std::string LinkedTable;  // level 4 link and relation columns
  int16_t Type = 0;
  uint16_t StoredSize = 0;  // size - 1
  uint16_t Extra = 0;       // as stored: the low four bits carry the value
  uint32_t Flags = 0;       // level 4 the options with 0x80; below the legacy flags
  std::vector<std::string> EnumNames;
  std::string Calculation;  // levels 1 to 3
  std::array<uint8_t, 16> Range{};
};

// The column number counts the columns kept, so records dropped by IsKeptColumn are not included.
struct TLegacyCalculation {
  uint16_t ColumnNo = 0;  // from 1
  std::u16string Text;
};

struct TLegacyKey {
  bool Primary = false;
  std::string Name;
  std::string Columns;
};

struct TLegacyCheck {
  std::string Name;
  std::u16string Condition;
};

struct TLegacyForeignKey {
  std::string Name;
  std::string ParentTable;
  std::u16string ParentColumns;
  std::u16string Columns;
  uint8_t UpdateAction = 0;
  uint8_t UpdateAgain = 0;  // the update action a second time
  uint8_t DeleteAction = 0;
};

// Holds the header as it is stored, with names still in 8-bit form, so that one function can serve
// writing and reading. The conversion to and from the engine's definitions is left to
// WriteLegacyHeader and ParseLegacyHeader.
struct TLegacyHeader {
  uint32_t Magic = TQdbDataFile::kMagic;
  int16_t Level = 0;
  std::string Collation;  // levels 3 and 4: the short code
  uint32_t RecordCount = 0;
  uint16_t RecordSize = 0;
  uint16_t ColumnCount = 0;  // bit 15 ignored on reading
  uint32_t Capacity = 0;     // level 4
  std::vector<TLegacyColumn> Columns;
  std::string Password;  // stored reversed and bit-inverted
  uint16_t CheckLength = kCheckBlockChars;
  // 40 characters of two bytes each, low byte first.
  std::array<uint8_t, 2 * kCheckBlockChars> CheckBlock{};  // level 4, encrypted
  std::vector<TLegacyCalculation> Calculations;  // level 4
  std::vector<TLegacyKey> Keys;                  // level 4 from here
  std::vector<TLegacyCheck> Checks;
  std::vector<TLegacyForeignKey> ForeignKeys;
  TQdbSortVector RecordIdIndex{};  // with a record-id column
  uint32_t NextRecordId = 0;
};

// The options of a column record (level 4 stores them with 0x80 set; without it, and below
// level 4, the legacy flags).
uint32_t LegacyOptions(const TLegacyColumn& c, int16_t level) {
  if (level == 4 && (c.Flags & 0x80)) return c.Flags & ~uint32_t(0x80);
  return OptionsFromFlags(uint8_t(c.Flags), c.Type, level);
}
// Codes 14 and 15 are no column of this engine: they are dropped when read, so nothing after the
// column records is stored for them.
bool IsKeptColumn(const TLegacyColumn& c) { return c.Type != 14 && c.Type != 15; }

// The header of levels 1 to 4, field by field, for writing and reading; a reader checks the
// counts before the column records (AfterCounts).
template <class Io, class AfterCounts>
void LegacyHeaderFields(Io& io, TLegacyHeader& h, size_t indexNamesSize, AfterCounts&& afterCounts) {
  // The order of the calls below is the file format. Writer and reader both run through it, so a
  // field added or moved here changes both together, and tables already on disk no longer fit.
  const int16_t level = h.Level;
  io.U32(h.Magic);
  io.U16(h.Level);
  if (LevelFeatures(level).TableCollation) io.ShortString(h.Collation, 3);
  io.U32(h.RecordCount);
  io.U16(h.RecordSize);
  io.U16(h.ColumnCount);
  if (level == 4) io.U32(h.Capacity);
  // Runs before the columns are resized, so the reader can refuse a bad column count before memory
  // is taken for it. The writer uses the same moment to check that the index-name list falls where
  // it should.
  afterCounts(h);
  io.Zeros(indexNamesSize);  // the index-name list has its own reader and writer

  // In writing, the count was taken from the same definitions as Columns, so the size does not
  // change. In reading, it makes room for the records that follow.
  h.Columns.resize(h.ColumnCount & 0x7FFF);
  for (TLegacyColumn& c : h.Columns) {
    if (level == 4) {
      io.AnsiString(c.Name);
      io.U16(c.StoredSize);
      io.U8(c.Type);
      io.U32(c.Flags);
      if (c.Type == ctLink || c.Type == ctRelation) io.AnsiString(c.LinkedTable);
      if (c.Type == ctFloat || c.Type == ctTime || c.Type == ctEnum) io.U16(c.Extra);
    } else if (level <= 2) {
      io.Zeros(2);
      io.ShortString(c.Name, 40);
      io.U8(c.StoredSize);
      io.U8(c.Extra);
      // Type and flags share one byte here, four bits each, which is why WriteLegacyHeader refuses
      // types above 15 at these levels.
      io.Nibbles(c.Type, c.Flags);
    } else {
      io.Zeros(2);
      io.ShortString(c.Name, 40);
      io.U16(c.StoredSize);
      io.U16(c.Extra);
      io.U8(c.Type);
      io.U8(c.Flags);
      io.Zeros(5);
    }
  }
  io.ShortString(h.Password, 10);
  if (level == 4) {
    io.U16(h.CheckLength);
    io.Raw(h.CheckBlock);
  }
  for (TLegacyColumn& c : h.Columns) {
    if (c.Type != ctEnum) continue;
    // The low four bits of Extra are the number of names, so at most 15 are read. The writer
    // already has its names and must not have them resized.
    if constexpr (Io::kReading) c.EnumNames.resize(c.Extra & 15);
    for (std::string& name : c.EnumNames) io.ShortString(name, 20);
  }
  if (level < 4) {
    for (TLegacyColumn& c : h.Columns)
      if (IsKeptColumn(c) && (LegacyOptions(c, level) & kColumnCalcRecomputed)) io.ShortString(c.Calculation, 255);
  } else {
    io.List16(h.Calculations, [&](TLegacyCalculation& calculation) {
      io.U16(calculation.ColumnNo);
      io.String16(calculation.Text);
    });
  }
  // Bit 2 of the options says that a 16-byte range is stored for the column. Writer and reader
  // have to agree on that bit, or the fields after it would be read from the wrong place.
  for (TLegacyColumn& c : h.Columns)
    if (IsKeptColumn(c) && (LegacyOptions(c, level) & 2)) io.Raw(c.Range);
  if (level == 4) {
    io.List16(h.Keys, [&](TLegacyKey& k) {
      io.U8(k.Primary);
      io.AnsiString(k.Name);
      io.AnsiString(k.Columns);
    });
    io.List16(h.Checks, [&](TLegacyCheck& c) {
      io.AnsiString(c.Name);
      io.String16(c.Condition);
    });
    io.List16(h.ForeignKeys, [&](TLegacyForeignKey& k) {
      io.AnsiString(k.Name);
      io.AnsiString(k.ParentTable);
      io.String16(k.ParentColumns);
      io.String16(k.Columns);
      io.U8(k.UpdateAction);
      io.U8(k.UpdateAgain);
      io.U8(k.DeleteAction);
    });
  }
  // Last in the header, so that the record id takes its final four bytes; GetNextRecordIdOffset
  // relies on this.
  if (std::any_of(h.Columns.begin(), h.Columns.end(),
                  [](const TLegacyColumn& c) { return c.Type == ctRecordId; })) {
    io.Raw(h.RecordIdIndex);
    io.U32(h.NextRecordId);
  }
}

// Parsing ran past the bytes read so far; the caller reads more and starts again.
struct TNeedMoreHeader {};

}  // namespace

// Collects the definitions into a TLegacyHeader, turns that into bytes in memory and writes them
// in one go. What the level cannot express is refused by an exception before anything is written.
void TQdbHeapDataFile::WriteLegacyHeader(int32_t Capacity, const std::u16string& CollationName,
                                         const TQdbTableDefs& Defs) {
  const TQdbColumnDefs& columns = Defs.ColumnDefs;
  TLegacyHeader h;
  h.Level = FLevel;
  if (LevelFeatures(FLevel).TableCollation) {
    const std::optional<std::u16string> code = CollationToShortCode(CollationName);
    if (!code) throw EQdbEngine(TQdbEngineCode::FeatureNotSupportedByLevel, {FormatArg(FileName()), FormatArg(u"Collation " + CollationName)});
    h.Collation = LegacyBytes(*code);
  }
  h.RecordSize = uint16_t(FRecordSize);
  h.ColumnCount = uint16_t(columns.GetCount());
  h.Capacity = uint32_t(Capacity);
  for (int i = 0; i < columns.GetCount(); ++i) {
    const TQdbColumnDef& def = *columns.GetColumnDef(i);
    TLegacyColumn& c = h.Columns.emplace_back();
    c.Type = def.GetColumnType();
    const auto* link = dynamic_cast<const TQdbAdlColumnDef*>(&def);
    // Sizes are stored less one, so a column of 20 bytes is stored as 19. A relation column has no
    // bytes in the record and is stored as 0.
    c.StoredSize = c.Type == ctRelation ? 0 : uint16_t(def.Size - 1);
    if (c.Type == ctFloat) c.Extra = uint16_t(dynamic_cast<const TQdbNumberColumnDef&>(def).GetScale());
    if (c.Type == ctTime) c.Extra = uint16_t(static_cast<const TQdbDateTimeType*>(def.DataType)->Precision());
    if (c.Type == ctEnum) {
      const auto* type = static_cast<const TQdbEnumType*>(def.DataType);
      c.Extra = uint16_t(type->GetItemCount());
      for (const TQdbEnumItem& item : type->Items()) c.EnumNames.push_back(LegacyBytes(item.Name));
    }
    if (FLevel < 4 && (def.Options & kColumnCalcRecomputed) && def.Calculation())
      c.Calculation = LegacyBytes(def.Calculation()->Source());
    if (def.Options & 2) {
      // The ranges are found by column number, counted from 1. Without an entry in FBerList the 16
      // bytes stay zero, but they are still written, since the reader expects them from the option
      // bit.
      const auto range = std::find_if(FBerList.begin(), FBerList.end(),
                                      [&](const TRangeData& r) { return r.ColumnNo == i + 1; });
      if (range != FBerList.end()) c.Range = range->Data;
    }
    if (FLevel == 4) {
      c.Name = LegacyBytes(def.Name);
      c.Flags = def.Options | 0x80;
      if (link) c.LinkedTable = LegacyBytes(link->LinkedTable);
      if (def.Calculation())
        h.Calculations.push_back({uint16_t(i + 1), TQdbServices::GetCalculationDef(def.Calculation(), FLevel)});
      // What follows concerns levels 1 to 3: the narrow fields, the table name kept inside the
      // column name, and the legacy flags.
      continue;
    }
    // At levels 1 and 2 the stored size is a single byte, so a column may take up to 256 bytes.
    if (c.Type > 15 || (FLevel <= 2 && c.StoredSize > 255))
      throw EQdbEngine(TQdbEngineCode::FeatureNotSupportedByLevel, {FormatArg(FileName()), FormatArg(def.Name)});
    // The reader takes just the low four bits, so a scale of 2 is stored as 0xF2 and read as 2
    // again.
    if (c.Type == ctFloat) c.Extra |= 0xF0;
    if (c.Type == ctTime) c.Extra = 5;
    // A link keeps its table in the name; the name field has 35 characters for it below level 3.
    c.Name = link ? LegacyBytes(def.Name + u"(" + link->LinkedTable + u")").substr(0, FLevel <= 2 ? 35 : 40)
                  : LegacyBytes(def.Name);
    c.Flags = LegacyFlags(def.Options);
  }

  // The text is reversed and bit-inverted. Doing that twice gives the original, so
  // ParseLegacyHeader decodes it with the same function.
  h.Password = StoredPasswordEncodeA(LegacyBytes(LegacyPasswordText(*FCryptor, FLevel)));
  if (FLevel == 4) {
    const std::u16string check = CheckBlockText(FRecordSize, columns.GetCount());
    TQdbByteWriter chars;
    for (char16_t c : check) chars.U16(c);
    // The block is encrypted with the table's key, so a reader with another key gets different
    // text from it. Without encryption it is stored in clear.
    if (FCryptor->Encryption()) FCryptor->Encryption()->EncryptBlock(chars.Bytes());
    std::copy(chars.Bytes().begin(), chars.Bytes().end(), h.CheckBlock.begin());
    for (int i = 0; i < Defs.KeyDefs.Count(); ++i) {
      const auto& key = dynamic_cast<const TQdbCandidateKeyDef&>(*Defs.KeyDefs.GetNamedDef(i));
      h.Keys.push_back({key.IsPrimary(), LegacyBytes(key.Name()), LegacyBytes(key.GetColumnNamesQdb())});
    }
    for (int i = 0; i < Defs.CheckDefs.Count(); ++i) {
      const auto& check = dynamic_cast<const TQdbCheckDef&>(*Defs.CheckDefs.GetNamedDef(i));
      h.Checks.push_back({LegacyBytes(check.Name()), TQdbServices::GetConditionDef(check.Condition(), FLevel)});
    }
    for (int i = 0; i < Defs.ForeignKeyDefs.Count(); ++i) {
      const auto& key = dynamic_cast<const TQdbForeignKeyDef&>(*Defs.ForeignKeyDefs.GetNamedDef(i));
      h.ForeignKeys.push_back({LegacyBytes(key.Name()), LegacyBytes(key.ParentTableName()),
                               key.ParentColumnNamesQdb(), key.ColumnNamesQdb(), uint8_t(key.UpdateAction()),
                               uint8_t(key.UpdateAction()), uint8_t(key.DeleteAction())});
    }
  }
  if (const auto* recordId = dynamic_cast<const TQdbRecordIdColumnDef*>(columns.FindFirst(ctRecordId))) {
    // Without the relation's parser the index cannot be stored: refuse rather than lose it.
    std::unique_ptr<TQdbSortDef> sortDef =
        FIndexSpecParser ? FIndexSpecParser(recordId->IndexSpec, columns, FLevel) : nullptr;
    if (!sortDef) throw EQdbEngine(TQdbEngineCode::FeatureNotSupportedByLevel, {FormatArg(FileName()), FormatArg(u"Record-id index")});
    sortDef->GetVectorData(h.RecordIdIndex);
    h.NextRecordId = FNextRecordId;
  }

  TQdbByteWriter w;
  TQdbFieldWriter io(w);
  LegacyHeaderFields(io, h, size_t(GetIndexNamesSize()), [&](const TLegacyHeader&) {
    // WriteIndexNames later writes at this absolute offset, so a difference would put the list
    // over other header fields.
    if (int64_t(w.Bytes().size()) != GetIndexNamesOffset()) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, u"Internal file creation error");
  });
  // Unlike the schema block, this header is not padded: the records begin right after its last
  // byte.
  FFileOffset = int64_t(w.Bytes().size());
  // The order matters. The header bytes hold zeros where the index names belong, so writing them
  // second would wipe the list.
  if (WriteBytes(w.Bytes(), false, 0).Failed() || WriteIndexNames().Failed())
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, u"Internal file creation error");
}

// The length of this header is known only once it has been parsed. A first part of the file is
// therefore read and parsed, and when that runs out, the parse starts again from the beginning
// with more bytes.
void TQdbHeapDataFile::ReadLegacyHeader(bool ReadOnly, int32_t& Capacity,
                                        std::u16string& CollationName, const TQdbTableDefs& Defs) {
  const int64_t fileSize = FStorage->Size();
  // The caller may pass lists that already hold definitions. These counts mark how many were
  // there, so that a new attempt removes just what the last one added.
  const int initialColumns = Defs.ColumnDefs.GetCount();
  const int initialKeys = Defs.KeyDefs.Count();
  const int initialChecks = Defs.CheckDefs.Count();
  const int initialForeignKeys = Defs.ForeignKeyDefs.Count();
  // The sizes tried are 65536, 262144, 1048576 and so on, up to the whole file.
  int64_t have = std::min<int64_t>(fileSize, 65536);
  for (;;) {
    std::vector<uint8_t> bytes(static_cast<size_t>(have));
    CheckIO(ReadBytes(bytes, false, 0));
    TQdbByteReader r(bytes, [&](std::u16string_view what) {
      // While there is more of the file to read, running out of bytes is no error. Once all of it
      // has been read, the header really is too short, and the attempts end with an exception.
      if (have < fileSize) throw TNeedMoreHeader{};
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, what);
    });
    try {
      while (Defs.ColumnDefs.GetCount() > initialColumns) Defs.ColumnDefs.Delete(Defs.ColumnDefs.GetCount() - 1);
      while (Defs.KeyDefs.Count() > initialKeys) Defs.KeyDefs.Delete(Defs.KeyDefs.Count() - 1);
      while (Defs.CheckDefs.Count() > initialChecks) Defs.CheckDefs.Delete(Defs.CheckDefs.Count() - 1);
      while (Defs.ForeignKeyDefs.Count() > initialForeignKeys)
        Defs.ForeignKeyDefs.Delete(Defs.ForeignKeyDefs.Count() - 1);
      // The ranges are collected during parsing as well, so a second attempt would otherwise list
      // them twice.
      FBerList.clear();
      ParseLegacyHeader(r, ReadOnly, Capacity, CollationName, Defs);
      return;
    } catch (const TNeedMoreHeader&) {
      have = std::min(fileSize, have * 4);
    }
  }
}

// Reads the stored fields first, then checks the password, then builds the definitions, and last
// works out where the records begin. Things that refer to columns by number, such as calculations
// and the record-id index, come after the columns for that reason.
void TQdbHeapDataFile::ParseLegacyHeader(TQdbByteReader& r, bool ReadOnly, int32_t& Capacity,
                                         std::u16string& CollationName, const TQdbTableDefs& Defs) {
  TLegacyHeader h;
  h.Level = FLevel;
  TQdbFieldReader io(r);
  // The callback checks the counts before the column records are read. ReadIndexNames goes to the
  // file by its own offset, so it does not move the reader, which skips the list afterwards.
  LegacyHeaderFields(io, h, size_t(GetIndexNamesSize()), [&](const TLegacyHeader& read) {
    CollationName = LevelFeatures(FLevel).TableCollation ? CollationFromShortCode(LegacyText(read.Collation)) : std::u16string();
    FRecordSize = read.RecordSize;
    Capacity = FLevel == 4 ? int32_t(read.Capacity) : kLegacyCapacity;
    const int columnCount = read.ColumnCount & 0x7FFF;
    if (columnCount == 0 || columnCount > kMaxColumns) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"column count");
    if (FRecordSize == 0 || FRecordSize > kMaxRecordSize) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"record size");
    if (Capacity <= 0) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"capacity");
    if (ReadIndexNames().Failed()) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"index-name list");
  });

  // A memo column takes 4 bytes in the record; another size marks a layout that this reader does
  // not handle.
  for (const TLegacyColumn& c : h.Columns)
    if (c.Type == ctMemo && c.StoredSize + 1 != 4) throw EQdbEngine(TQdbEngineCode::OldTableVersion);
  const std::u16string password = LegacyText(StoredPasswordEncodeA(h.Password));
  std::u16string check;
  if (FLevel == 4) {
    if (h.CheckLength != kCheckBlockChars) throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
    std::vector<uint8_t> chars(h.CheckBlock.begin(), h.CheckBlock.end());
    // Decrypts chars in place as well as checking the password, so the text can be put together
    // right after it.
    CheckLegacyPassword(password, &chars);
    for (size_t i = 0; i < kCheckBlockChars; ++i) check.push_back(char16_t(chars[2 * i] | chars[2 * i + 1] << 8));
  } else {
    CheckLegacyPassword(password, nullptr);
  }

  // The definitions of the columns kept, and what the header stores after the column records.
  TQdbColumnDefs& columns = Defs.ColumnDefs;
  int columnCount = 0;
  for (size_t i = 0; i < h.Columns.size(); ++i) {
    const TLegacyColumn& c = h.Columns[i];
    if (!IsKeptColumn(c)) continue;
    // Counts the columns kept, so the range entries below use the number a column has after codes
    // 14 and 15 were dropped.
    ++columnCount;
    const std::u16string storedName = LegacyText(c.Name);
    std::u16string name;
    // The name ends at the first character that is neither a dot nor a word character, which turns
    // Parent(Books) into Parent. Underscores at the end are removed as well.
    for (char16_t ch : storedName) {
      if (!(ch == u'.' || (ch < 256 && IsWordCharA(char(ch))))) break;
      name.push_back(ch);
    }
    while (!name.empty() && name.back() == u'_') name.pop_back();
    // A name with nothing left gets one from its place in the header: the first column, i = 0,
    // becomes Column2.
    if (name.empty()) name = Format(u"Column%d", {int(i) + 2});
    std::u16string linkedTable;
    if (c.Type == ctLink || c.Type == ctRelation) {
      if (FLevel == 4) {
        linkedTable = LegacyText(c.LinkedTable);
      } else {
        // In Parent(Books) the parentheses are at 6 and 12, so 12 - 6 - 1 = 5 characters from 7 on
        // give Books. Without a closing parenthesis linkedTable stays empty.
        const size_t open = storedName.find(u'(');
        const size_t close = open == std::u16string::npos ? open : storedName.find(u')', open);
        if (close != std::u16string::npos) linkedTable = storedName.substr(open + 1, close - open - 1);
      }
    }
    const uint32_t options = LegacyOptions(c, FLevel);
    int16_t extra = int16_t(c.Extra & 15);
    // At levels without fine precision the stored value is ignored and the size decides: up to 3
    // bytes give 2, 4 bytes or more give 3.
    if (c.Type == ctTime && !LevelFeatures(FLevel).FineTimePrecision) extra = c.StoredSize < 3 ? 2 : 3;
    const int32_t size = c.Type == ctRelation && FLevel != 3 ? 0 : c.StoredSize + 1;
    std::unique_ptr<TQdbColumnDef> def;
    try {
      if (c.Type == ctEnum) {
        std::u16string enumNames;
        for (size_t v = 0; v < c.EnumNames.size(); ++v) enumNames += (v ? u"," : u"") + LegacyText(c.EnumNames[v]);
        def = std::make_unique<TQdbEnumColumnDef>(std::move(name), enumNames, options, FLevel);
      } else {
        def = CreateStoredColumnDef(std::move(name), c.Type, CollationName, FLevel, linkedTable, options, extra, size);
      }
    } catch (const EQdbEngine&) {
      // A column that cannot be built and one for which no definition came back end in the same
      // header error, which gives the column's number counted from 1.
      def.reset();
    }
    if (!def) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, Format(u"column %d", {int(i) + 1}));
    if (FLevel < 4 && (options & kColumnCalcRecomputed) && !c.Calculation.empty())
      def->SetCalculation(FServices.CreateCalculation(LegacyText(c.Calculation), FLevel));
    if (options & 2) FBerList.push_back(TRangeData{int16_t(columnCount), c.Range});
    AddColumnDef(columns, std::move(def));
  }
  // Index of the first column that came from this header, behind those the caller's list already
  // had.
  const int first = columns.GetCount() - columnCount;
  // The columns have to fill the record exactly: if the first is at 0 and the last at 36 with 4
  // bytes, the record size must be 40. Otherwise records would be split at the wrong places.
  if (columnCount < 1 || first < 0 ||
      columns.GetColumnDef(columns.GetCount() - 1)->Position + columns.GetColumnDef(columns.GetCount() - 1)->Size -
              columns.GetColumnDef(first)->Position != FRecordSize)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"columns do not match the record size");
  // The number is that of all stored column records, dropped ones included, since that is what the
  // writer counted. At level 4 this is where a wrong key for a strong method is noticed.
  if (FLevel == 4 && !CheckBlockMatches(check, FRecordSize, int(h.Columns.size())))
    throw EQdbEngine(TQdbEngineCode::InvalidCredentials);

  // The number counts from 1 among the kept columns: with first at 0, column 3 is index 2. It is
  // checked because it comes from the file and would index past the list.
  for (const TLegacyCalculation& calculation : h.Calculations) {
    if (calculation.ColumnNo < 1 || calculation.ColumnNo > columnCount)
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"calculated column number");
    columns.GetColumnDef(first + calculation.ColumnNo - 1)
        ->SetCalculation(FServices.CreateCalculation(calculation.Text, FLevel));
  }
  for (const TLegacyKey& k : h.Keys)
    Defs.KeyDefs.Add(new TQdbCandidateKeyDef(LegacyText(k.Name), LegacyText(k.Columns), k.Primary));
  for (const TLegacyCheck& c : h.Checks)
    Defs.CheckDefs.Add(new TQdbCheckDef(LegacyText(c.Name), FServices.CreateCondition(c.Condition, FLevel)));
  for (const TLegacyForeignKey& k : h.ForeignKeys) {
    // Of the two update actions the second is the one read.
    if (k.UpdateAgain > traCascade || k.DeleteAction > traCascade) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"foreign-key action");
    Defs.ForeignKeyDefs.Add(new TQdbForeignKeyDef(LegacyText(k.Name), k.Columns, LegacyText(k.ParentTable),
                                                  k.ParentColumns, TQdbReferentialAction(k.UpdateAgain),
                                                  TQdbReferentialAction(k.DeleteAction)));
  }
  FNextRecordId = 0;
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(columns.FindFirst(ctRecordId))) {
    // The index is stored as binary vector data. It is loaded into a sort definition to get the
    // specification text that the column definition keeps.
    TQdbSortDef sortDef(u"");
    try {
      sortDef.SetVectorData(
          h.RecordIdIndex,
          [this](const std::u16string& Source, int16_t Level) { return FServices.CreateCalculation(Source, Level); },
          FLevel);
    } catch (const EQdbEngine&) {
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"record-id index");
    }
    recordId->SetIndexSpec(sortDef.CalcSpecification(columns, false, false, 1, false));
    FNextRecordId = h.NextRecordId;
  }
  // The reader now stands behind the last header field, which is where record 1 begins.
  // RecordsThatFit needs this value, so it has to be set before the count is taken over.
  FFileOffset = int64_t(r.Position());
  DeduplicateNames(columns, first);

  // A count beyond the records the file holds is lowered to them.
  FFileSize = int32_t(std::min<uint32_t>(h.RecordCount, uint32_t(RecordsThatFit())));
  // The lowered count is written back only if the table was opened for writing and its level
  // allows it; otherwise it holds just for this object.
  if (uint32_t(FFileSize) != h.RecordCount && !ReadOnly && !LevelFeatures(FLevel).ReadOnly) CheckIO(StoreRecordCount());
}

// Finds the encryption method from the stored text, checks the password where one is stored, and
// then starts the cryptor. CheckBlock is null below level 4; above that it is decrypted in place.
void TQdbHeapDataFile::CheckLegacyPassword(const std::u16string& Text, std::vector<uint8_t>* CheckBlock) {
  TvnCryptor& cryptor = *FCryptor;
  std::u16string expected;
  bool compare = true;
  if (Text.empty()) {
    cryptor.SetEncryptionMethod(emNone);
    compare = false;
  } else if (Text == u"_en:qd_" || Text == u"_en:bf_" || Text == u"_en:rj_") {
    cryptor.SetEncryptionMethod(Text == u"_en:qd_" ? emFast : Text == u"_en:bf_" ? emBlowfish : emRijndael);
    // A marker holds no password, so there is nothing to compare. A wrong key passes here and has
    // to be found by the check block, which level 4 alone has.
    compare = false;
  } else if (FLevel == 4) {
    cryptor.SetEncryptionMethod(emProtection);
    expected = cryptor.Password();
  } else if (cryptor.CanBeClassic()) {
    // Below level 4 the text itself does not tell classic encryption from protection, so the
    // cryptor decides, and its method is set before the password is taken from it.
    cryptor.SetEncryptionMethod(emClassic1);
    expected = cryptor.Password();
  } else {
    cryptor.SetEncryptionMethod(emProtection);
    // The password is raised to capitals before it is compared, so Secret and SECRET open the same
    // table here.
    expected = AsciiUpper(cryptor.Password());
  }
  if (compare && Text != expected) throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
  // Comes after the method has been chosen in one of the branches above, and before Encryption()
  // is used below.
  if (!cryptor.Initialize()) throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
  if (CheckBlock && cryptor.Encryption()) cryptor.Encryption()->DecryptBlock(*CheckBlock);
}

// Gives a new name to each column whose name an earlier one from First on already has; the earlier
// one keeps its name. Columns before First are neither changed nor looked at.
void TQdbHeapDataFile::DeduplicateNames(TQdbColumnDefs& Columns, int First) {
  auto used = [&](const std::u16string& name, int except) {
    for (int j = First; j < Columns.GetCount(); ++j)
      if (j != except && CompareTextBuiltIn(Columns.GetColumnDef(j)->Name, name) == 0) return true;
    return false;
  };
  for (int i = First + 1; i < Columns.GetCount(); ++i) {
    TQdbColumnDef& def = *Columns.GetColumnDef(i);
    bool earlier = false;
    for (int j = First; j < i && !earlier; ++j)
      earlier = CompareTextBuiltIn(Columns.GetColumnDef(j)->Name, def.Name) == 0;
    if (!earlier) continue;
    // A candidate must differ from the later columns too. With A, A and A_2 the second column
    // cannot become A_2 and becomes A_3, so the third keeps its name.
    for (int n = 2;; ++n) {
      const std::u16string suffix = Format(u"_%d", {n});
      std::u16string candidate = def.Name + suffix;
      // Names stay within 40 characters by shortening the name and not the suffix: a name of 40
      // characters keeps its first 38 and gets _2.
      if (candidate.size() > 40) candidate = def.Name.substr(0, 40 - suffix.size()) + suffix;
      if (!used(candidate, i)) {
        def.Name = std::move(candidate);
        break;
      }
    }
  }
}
