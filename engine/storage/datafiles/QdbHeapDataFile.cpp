#include "engine/storage/datafiles/QdbHeapDataFile.h"

#include <optional>
#include <random>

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
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/definitions/QdbSortDef.h"

namespace {

constexpr int64_t kHeader56Size = 23;
constexpr int32_t kNoRecord = -19;

}  // namespace

// 8-bit header texts: code page 850 at level 1, 1252 above.
std::u16string TQdbHeapDataFile::LegacyText(std::string Bytes) const {
  if (FLevel == 1)
    for (char& c : Bytes) c = char(OemToAnsiChar(uint8_t(c)));
  return AnsiToWide(Bytes);
}

std::string TQdbHeapDataFile::LegacyBytes(std::u16string_view Text) const {
  std::string bytes = WideToAnsi(Text);
  if (FLevel == 1) AnsiToOemStrA(bytes);
  return bytes;
}

TQdbHeapDataFile::~TQdbHeapDataFile() = default;

bool TQdbHeapDataFile::GetIsOpen() const { return FStorage && FStorage->IsOpen(); }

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
  if (FLevel >= 1 && FLevel <= 4) return FRecordIdPosition >= 0 ? FFileOffset - 4 : 0;
  return FLevel == 5 || FLevel == 6 ? 15 : 0;
}

int32_t TQdbHeapDataFile::GetFirstRecordNo() const { return FFileSize > 0 ? 1 : kNoRecord; }
int32_t TQdbHeapDataFile::GetLastRecordNo() const { return FFileSize > 0 ? FFileSize : kNoRecord; }
int32_t TQdbHeapDataFile::GetNextRecordNo(int32_t RecNo) const {
  return RecNo >= 0 && RecNo < FFileSize ? RecNo + 1 : kNoRecord;
}
int32_t TQdbHeapDataFile::GetPrevRecordNo(int32_t RecNo) const {
  return RecNo >= 2 ? RecNo - 1 : kNoRecord;
}

int16_t TQdbHeapDataFile::StoreRecordCount() {
  if (const int16_t refused = RefuseLevel1Write(FLevel); refused < 0) return refused;
  const int64_t countOffset = GetRecordCountOffset();
  if (countOffset > 0) {
    uint8_t bytes[4];
    TvnMemory::WriteUInt32(bytes, 0, uint32_t(FFileSize));
    if (const int16_t result = WriteBytes(bytes, false, countOffset); result < 0) return result;
  }
  try {
    FStorage->SetPageCount(int32_t((GetStorageSize() - 1) / kPageSize + 1));
  } catch (const Exception&) {
    return SetError(3, {FileName()});
  }
  return 0;
}

int32_t TQdbHeapDataFile::RecordsThatFit() const {
  const int64_t bytes = FStorage->Size() - FFileOffset;
  if (bytes <= 0 || FRecordSize <= 0) return 0;
  return int32_t(std::min<int64_t>(bytes / FRecordSize, 2147483647));
}

int16_t TQdbHeapDataFile::ReadRecord(int32_t RecNo, std::span<uint8_t> Buffer) {
  // A record number outside the file would read header bytes or bytes past the records.
  if (RecNo < 1 || RecNo > FFileSize) return SetError(19, {});
  if (Buffer.size() < size_t(FRecordSize)) return SetError(2, {FileName()});
  return ReadBytes(Buffer.first(size_t(FRecordSize)), true, RecordPosition(RecNo));
}

std::span<const uint8_t> TQdbHeapDataFile::RecordInPlace(int32_t RecNo, size_t Offset, size_t Size,
                                                        TQdbRecordPin& Pin) {
  if (RecNo < 1 || RecNo > FFileSize) return TQdbDataFile::RecordInPlace(RecNo, Offset, Size, Pin);
  return BytesInPlace(RecordPosition(RecNo), Offset, Size, RecNo, Pin);
}

void TQdbHeapDataFile::PrefetchRecord(int32_t RecNo, size_t Offset) {
  if (RecNo >= 1 && RecNo <= FFileSize && Offset < size_t(FRecordSize) && FStorage->IsOpen())
    FStorage->PrefetchBytes(RecordPosition(RecNo) + int64_t(Offset));
}

int16_t TQdbHeapDataFile::WriteRecord(int32_t RecNo, std::span<uint8_t> Buffer) {
  if (const int16_t refused = RefuseLevel1Write(FLevel); refused < 0) return refused;
  // Beyond the record after the last, the write would leave a gap the count never covers.
  if (RecNo < 1 || RecNo > FFileSize + 1 || Buffer.size() < size_t(FRecordSize))
    return SetError(3, {FileName()});
  return WriteBytes(Buffer.first(size_t(FRecordSize)), true, RecordPosition(RecNo));
}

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

int16_t TQdbHeapDataFile::Clear() {
  const int32_t old = FFileSize;
  FFileSize = 0;
  const int16_t result = StoreRecordCount();
  if (result < 0) FFileSize = old;
  return result;
}

int16_t TQdbHeapDataFile::Invalidate() {
  ForgetPins();
  try {
    FStorage->Invalidate();
  } catch (const Exception&) {
    return SetError(2, {FileName()});
  }
  const int64_t countOffset = GetRecordCountOffset();
  if (countOffset <= 0) return 0;
  uint8_t bytes[4];
  if (const int16_t result = ReadBytes(bytes, false, countOffset); result < 0) return result;
  const uint32_t count = TvnMemory::ReadUInt32(bytes, 0);
  // A count beyond the file's bytes would send reads past the records.
  if (count > uint32_t(RecordsThatFit())) return SetError(134, {});
  FFileSize = int32_t(count);
  return 0;
}

int16_t TQdbHeapDataFile::Close() {
  FBerList.clear();
  return TQdbDataFile::Close();
}

int16_t TQdbHeapDataFile::ReadIndexNames() {
  if (FLevel >= 5) return ReadIndexNamesW();
  FIndexNames.clear();
  std::vector<uint8_t> list(static_cast<size_t>(GetIndexNamesSize()));
  if (const int16_t result = ReadBytes(list, false, GetIndexNamesOffset()); result < 0) return result;
  const int16_t count = TvnMemory::ReadInt16(list, 0);
  const int room = int(list.size() - 2) / 45;
  if (count > room) return SetError(134, {});
  for (int i = 0; i < count; ++i) {
    const size_t at = 2 + 45 * size_t(i);
    const uint8_t length = list[at];
    if (length > 44) return SetError(134, {});
    FIndexNames.push_back(LegacyText(std::string(reinterpret_cast<const char*>(&list[at + 1]), length)));
  }
  return 0;
}

int16_t TQdbHeapDataFile::WriteIndexNames() {
  if (FLevel >= 5) return WriteIndexNamesW();
  if (const int16_t refused = RefuseLevel1Write(FLevel); refused < 0) return refused;
  std::vector<uint8_t> list(static_cast<size_t>(GetIndexNamesSize()));
  const int room = int(list.size() - 2) / 45;
  if (FIndexNames.size() > size_t(room)) return SetError(3, {FileName()});
  TvnMemory::WriteInt16(list, 0, int16_t(FIndexNames.size()));
  for (size_t i = 0; i < FIndexNames.size(); ++i) {
    const std::string name = LegacyBytes(FIndexNames[i]).substr(0, 44);
    const size_t at = 2 + 45 * i;
    list[at] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), list.begin() + ptrdiff_t(at + 1));
  }
  return WriteBytes(list, false, GetIndexNamesOffset());
}

void TQdbHeapDataFile::DeleteIndexName(int IndexNo) {
  if (IndexNo >= 1 && IndexNo <= int(FIndexNames.size()))
    FIndexNames.erase(FIndexNames.begin() + (IndexNo - 1));
}

int16_t TQdbHeapDataFile::NewFile(int16_t Level, TvnCryptor& Cryptor, int32_t Capacity,
                                  const std::u16string& CollationName, const TQdbTableDefs& Defs) {
  const TvnEncryptionMethod method = Cryptor.EncryptionMethod();
  if (Level < 1 || Level > 6) return SetError(134, {});
  if (const int16_t refused = RefuseLevel1Write(Level); refused < 0) return refused;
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
  FNextRecordId = 0;
  FRecordIdPosition = -1;
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(Defs.ColumnDefs.FindFirst(ctRecordId))) {
    FNextRecordId = uint32_t(recordId->StartValue);
    FRecordIdPosition = recordId->Position;
  }
  FRecordSize = Defs.ColumnDefs.GetRecordSize();
  try {
    if (Level >= 5)
      WriteHeader56(Capacity, CollationName, Defs);
    else
      WriteLegacyHeader(Capacity, CollationName, Defs);
    CheckIO(StoreRecordCount());
  } catch (const EQdbEngine& e) {
    FServices.SetLastError(e);
    DiscardNewFile();
    return int16_t(-e.Code());
  } catch (const Exception&) {
    const int16_t result = SetError(3, {FileName()});
    DiscardNewFile();
    return result;
  }
  return 0;
}

void TQdbHeapDataFile::Open(bool ReadOnly, bool Exclusive, TvnCryptor& Cryptor, int32_t& Capacity,
                            std::u16string& CollationName, const TQdbTableDefs& Defs) {
  try {
    OpenStorage(ReadOnly, Exclusive);
    FBerList.clear();
    FRecordIdPosition = -1;
    FNextRecordId = 0;
    uint8_t head[6];
    if (FStorage->Size() < int64_t(sizeof head)) RaiseHeaderError(134, u"file shorter than a header");
    CheckIO(ReadBytes(head, false, 0));
    if (TvnMemory::ReadUInt32(head, 0) != kMagic) throw EQdbEngine(124);
    FLevel = TvnMemory::ReadInt16(head, 4);
    if (FLevel < 1 || FLevel > 6) RaiseHeaderError(134, u"level");
    if (FLevel >= 5) {
      uint8_t method = 0;
      CheckIO(ReadBytes({&method, 1}, false, 6));
      if (method > temRijndael) RaiseHeaderError(134, u"encryption method");
      Cryptor.SetEncryptionMethod(EncryptionMethodToStored(method == 0 ? static_cast<uint8_t>(temNone) : method));
      if (!Cryptor.Initialize()) throw EQdbEngine(38);
      FCryptor = &Cryptor;
      ReadHeader56(Capacity, CollationName, Defs);
    } else {
      FCryptor = &Cryptor;
      ReadLegacyHeader(ReadOnly, Capacity, CollationName, Defs);
    }
  } catch (const Exception&) {
    Close();
    FLevel = -1;
    throw;
  }
}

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
  if (FStorage->Size() < GetIndexNamesOffset() + GetIndexNamesSize() + 4)
    RaiseHeaderError(134, u"file shorter than a header");
  CheckIO(ReadBytes(head, false, 0));
  const uint32_t count = TvnMemory::ReadUInt32(head, 7);
  FNextRecordId = TvnMemory::ReadUInt32(head, 15);
  if (ReadIndexNames() < 0) RaiseHeaderError(134, u"index-name list");
  FFileOffset = GetIndexNamesOffset() + GetIndexNamesSize();
  ReadSchemaBlock(FFileOffset, Capacity, CollationName, Defs);
  if (count > uint32_t(RecordsThatFit()))
    RaiseHeaderError(134, u"record count larger than the file");
  FFileSize = int32_t(count);
  // Every change of the count sets the file to the tiles its records need: a count whose
  // records need fewer tiles than the file has was changed without its records.
  const int64_t tileSize = FStorage->Storage().TileSize();
  const int64_t pages = (GetStorageSize() - 1) / kPageSize + 1;
  if ((pages * kPageSize - 1) / tileSize + 1 != FStorage->Size() / tileSize)
    RaiseHeaderError(134, u"record count does not match the file");
}

namespace {

constexpr int32_t kLegacyCapacity = 10000000;
constexpr size_t kCheckBlockChars = 40;

// The 4-bit legacy flags of a column's options, and back.
uint8_t LegacyFlags(uint32_t options) {
  return uint8_t((options & kColumnUniqueIdInfo) ? (options & 7) + 8 : options & 15);
}

uint32_t OptionsFromFlags(uint8_t flags, int16_t type, int16_t level) {
  uint32_t options = flags & 15;
  if ((flags & 8) || (TypeMayBeNull(type, level) && !TypeHasNullIndicator(type, level)))
    options |= kColumnNullable;
  if ((type == ctRecordId || type == ctLink) && (options & 8))
    options = (options & ~uint32_t(8)) | kColumnUniqueIdInfo;
  return options;
}

std::u16string AsciiUpper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return text;
}

// The check block of level 4: values of the header the reader compares after decryption.
std::u16string CheckBlockText(int32_t recordSize, int columnCount) {
  static thread_local std::minstd_rand random{std::random_device{}()};
  std::u16string text = Format(u"QDB4%.5d%.4d", {recordSize, columnCount});
  while (text.size() < kCheckBlockChars) text.push_back(char16_t(u'A' + random() % 26));
  return text;
}

bool CheckBlockMatches(const std::u16string& text, int32_t recordSize, int columnCount) {
  return text.size() == kCheckBlockChars &&
         text.substr(0, 13) == CheckBlockText(recordSize, columnCount).substr(0, 13);
}

// The encryption marker or stored password of a level 1 to 4 header, in clear.
std::u16string LegacyPasswordText(const TvnCryptor& cryptor, int16_t level) {
  switch (cryptor.EncryptionMethod()) {
    case emFast: return u"_en:qd_";
    case emBlowfish: return u"_en:bf_";
    case emRijndael: return u"_en:rj_";
    case emProtection:
    case emClassic1: {
      std::u16string text = cryptor.Password();
      if (text.empty()) throw EQdbEngine(186);
      if (level < 4) text = AsciiUpper(text);
      return text.substr(0, 10);
    }
    default: return u"";
  }
}

// A column as the legacy column records hold it, before it becomes a definition.
struct TLegacyColumn {
  std::u16string StoredName;
  std::u16string LinkedTable;
  int16_t Type = 0;
  int32_t StoredSize = 0;  // size - 1
  uint16_t Extra = 0;
  uint32_t Options = 0;
  std::u16string EnumNames;
};

// Parsing ran past the bytes read so far; the caller reads more and starts again.
struct TNeedMoreHeader {};

}  // namespace

void TQdbHeapDataFile::WriteLegacyHeader(int32_t Capacity, const std::u16string& CollationName,
                                         const TQdbTableDefs& Defs) {
  const TQdbColumnDefs& columns = Defs.ColumnDefs;
  TQdbByteWriter w;
  w.U32(kMagic);
  w.U16(uint16_t(FLevel));
  if (FLevel >= 3) {
    const std::optional<std::u16string> code = CollationToShortCode(CollationName);
    if (!code) throw EQdbEngine(117, {FormatArg(FileName()), FormatArg(u"Collation " + CollationName)});
    w.ShortString(LegacyBytes(*code), 3);
  }
  w.U32(0);
  w.U16(uint16_t(FRecordSize));
  w.U16(uint16_t(columns.GetCount()));
  if (FLevel == 4) w.U32(uint32_t(Capacity));
  if (int64_t(w.Bytes().size()) != GetIndexNamesOffset()) throw EQdbEngine(3, u"Internal file creation error");
  w.Bytes().resize(w.Bytes().size() + size_t(GetIndexNamesSize()));

  for (int i = 0; i < columns.GetCount(); ++i) {
    const TQdbColumnDef& def = *columns.GetColumnDef(i);
    const int16_t type = def.GetColumnType();
    const auto* link = dynamic_cast<const TQdbAdlColumnDef*>(&def);
    const uint16_t storedSize = type == ctRelation ? 0 : uint16_t(def.Size - 1);
    uint16_t extra = 0;
    if (type == ctFloat) extra = uint16_t(dynamic_cast<const TQdbNumberColumnDef&>(def).GetScale());
    if (type == ctTime) extra = uint16_t(static_cast<const TQdbDateTimeType*>(def.DataType)->Precision());
    if (type == ctEnum) extra = uint16_t(static_cast<const TQdbEnumType*>(def.DataType)->GetItemCount());
    if (FLevel == 4) {
      w.AnsiString(LegacyBytes(def.Name));
      w.U16(storedSize);
      w.U8(uint8_t(type));
      w.U32(def.Options | 0x80);
      if (link) w.AnsiString(LegacyBytes(link->LinkedTable));
      if (type == ctFloat || type == ctTime || type == ctEnum) w.U16(extra);
      continue;
    }
    if (type > 15 || (FLevel <= 2 && storedSize > 255))
      throw EQdbEngine(117, {FormatArg(FileName()), FormatArg(def.Name)});
    if (type == ctFloat) extra |= 0xF0;
    if (type == ctTime) extra = 5;
    w.U16(0);
    if (link) {
      const std::string text = LegacyBytes(def.Name + u"(" + link->LinkedTable + u")");
      if (FLevel <= 2) {
        w.ShortString(text, 35);
        w.Bytes().resize(w.Bytes().size() + 5);
      } else {
        w.ShortString(text, 40);
      }
    } else {
      w.ShortString(LegacyBytes(def.Name), 40);
    }
    if (FLevel <= 2) {
      w.U8(uint8_t(storedSize));
      w.U8(uint8_t(extra));
      w.U8(uint8_t(type | LegacyFlags(def.Options) << 4));
    } else {
      w.U16(storedSize);
      w.U16(extra);
      w.U8(uint8_t(type));
      w.U8(LegacyFlags(def.Options));
      w.Bytes().resize(w.Bytes().size() + 5);
    }
  }

  w.ShortString(StoredPasswordEncodeA(LegacyBytes(LegacyPasswordText(*FCryptor, FLevel))), 10);
  if (FLevel == 4) {
    const std::u16string check = CheckBlockText(FRecordSize, columns.GetCount());
    w.U16(uint16_t(check.size()));
    TQdbByteWriter chars;
    for (char16_t c : check) chars.U16(c);
    if (FCryptor->Encryption()) FCryptor->Encryption()->EncryptBlock(chars.Bytes());
    w.Raw(chars.Bytes());
  }
  for (int i = 0; i < columns.GetCount(); ++i) {
    const TQdbColumnDef& def = *columns.GetColumnDef(i);
    if (def.GetColumnType() != ctEnum) continue;
    for (const TQdbEnumItem& item : static_cast<const TQdbEnumType*>(def.DataType)->Items())
      w.ShortString(LegacyBytes(item.Name), 20);
  }
  if (FLevel < 4) {
    for (int i = 0; i < columns.GetCount(); ++i) {
      const TQdbColumnDef& def = *columns.GetColumnDef(i);
      if (def.Options & kColumnCalcRecomputed)
        w.ShortString(def.Calculation() ? LegacyBytes(def.Calculation()->Source()) : std::string(), 255);
    }
  } else {
    std::vector<int> calculated;
    for (int i = 0; i < columns.GetCount(); ++i)
      if (columns.GetColumnDef(i)->Calculation()) calculated.push_back(i);
    w.U16(uint16_t(calculated.size()));
    for (int i : calculated) {
      w.U16(uint16_t(i + 1));
      w.String16(TQdbServices::GetCalculationDef(columns.GetColumnDef(i)->Calculation(), FLevel));
    }
  }
  for (int i = 0; i < columns.GetCount(); ++i) {
    if (!(columns.GetColumnDef(i)->Options & 2)) continue;
    const auto range = std::find_if(FBerList.begin(), FBerList.end(),
                                    [&](const TRangeData& r) { return r.ColumnNo == i + 1; });
    if (range != FBerList.end())
      w.Raw(range->Data);
    else
      w.Bytes().resize(w.Bytes().size() + 16);
  }
  if (FLevel == 4) {
    w.U16(uint16_t(Defs.KeyDefs.Count()));
    for (int i = 0; i < Defs.KeyDefs.Count(); ++i) {
      const auto& key = dynamic_cast<const TQdbCandidateKeyDef&>(*Defs.KeyDefs.GetNamedDef(i));
      w.U8(key.IsPrimary() ? 1 : 0);
      w.AnsiString(LegacyBytes(key.Name()));
      w.AnsiString(LegacyBytes(key.GetColumnNamesQdb()));
    }
    w.U16(uint16_t(Defs.CheckDefs.Count()));
    for (int i = 0; i < Defs.CheckDefs.Count(); ++i) {
      const auto& check = dynamic_cast<const TQdbCheckDef&>(*Defs.CheckDefs.GetNamedDef(i));
      w.AnsiString(LegacyBytes(check.Name()));
      w.String16(TQdbServices::GetConditionDef(check.Condition(), FLevel));
    }
    w.U16(uint16_t(Defs.ForeignKeyDefs.Count()));
    for (int i = 0; i < Defs.ForeignKeyDefs.Count(); ++i) {
      const auto& key = dynamic_cast<const TQdbForeignKeyDef&>(*Defs.ForeignKeyDefs.GetNamedDef(i));
      w.AnsiString(LegacyBytes(key.Name()));
      w.AnsiString(LegacyBytes(key.ParentTableName()));
      w.String16(key.ParentColumnNamesQdb());
      w.String16(key.ColumnNamesQdb());
      w.U8(key.UpdateAction());
      w.U8(key.UpdateAction());
      w.U8(key.DeleteAction());
    }
  }
  if (const auto* recordId = dynamic_cast<const TQdbRecordIdColumnDef*>(columns.FindFirst(ctRecordId))) {
    // Without the relation's parser the index cannot be stored: refuse rather than lose it.
    std::unique_ptr<TQdbSortDef> sortDef =
        FIndexSpecParser ? FIndexSpecParser(recordId->IndexSpec, columns, FLevel) : nullptr;
    if (!sortDef) throw EQdbEngine(117, {FormatArg(FileName()), FormatArg(u"Record-id index")});
    TQdbSortVector vector{};
    sortDef->GetVectorData(vector);
    w.Raw(vector);
    w.U32(FNextRecordId);
  }
  FFileOffset = int64_t(w.Bytes().size());
  if (WriteBytes(w.Bytes(), false, 0) < 0 || WriteIndexNames() < 0)
    throw EQdbEngine(3, u"Internal file creation error");
}

void TQdbHeapDataFile::ReadLegacyHeader(bool ReadOnly, int32_t& Capacity,
                                        std::u16string& CollationName, const TQdbTableDefs& Defs) {
  const int64_t fileSize = FStorage->Size();
  const int initialColumns = Defs.ColumnDefs.GetCount();
  const int initialKeys = Defs.KeyDefs.Count();
  const int initialChecks = Defs.CheckDefs.Count();
  const int initialForeignKeys = Defs.ForeignKeyDefs.Count();
  int64_t have = std::min<int64_t>(fileSize, 65536);
  for (;;) {
    std::vector<uint8_t> bytes(static_cast<size_t>(have));
    CheckIO(ReadBytes(bytes, false, 0));
    TQdbByteReader r(bytes, [&](std::u16string_view what) {
      if (have < fileSize) throw TNeedMoreHeader{};
      RaiseHeaderError(134, what);
    });
    try {
      while (Defs.ColumnDefs.GetCount() > initialColumns) Defs.ColumnDefs.Delete(Defs.ColumnDefs.GetCount() - 1);
      while (Defs.KeyDefs.Count() > initialKeys) Defs.KeyDefs.Delete(Defs.KeyDefs.Count() - 1);
      while (Defs.CheckDefs.Count() > initialChecks) Defs.CheckDefs.Delete(Defs.CheckDefs.Count() - 1);
      while (Defs.ForeignKeyDefs.Count() > initialForeignKeys)
        Defs.ForeignKeyDefs.Delete(Defs.ForeignKeyDefs.Count() - 1);
      FBerList.clear();
      ParseLegacyHeader(r, ReadOnly, Capacity, CollationName, Defs);
      return;
    } catch (const TNeedMoreHeader&) {
      have = std::min(fileSize, have * 4);
    }
  }
}

void TQdbHeapDataFile::ParseLegacyHeader(TQdbByteReader& r, bool ReadOnly, int32_t& Capacity,
                                         std::u16string& CollationName, const TQdbTableDefs& Defs) {
  r.U32();
  r.U16();
  CollationName = FLevel >= 3 ? CollationFromShortCode(LegacyText(r.ShortString(3))) : std::u16string();
  const uint32_t storedCount = r.U32();
  FRecordSize = r.U16();
  int columnCount = r.U16() & 0x7FFF;
  Capacity = FLevel == 4 ? int32_t(r.U32()) : kLegacyCapacity;
  if (columnCount == 0 || columnCount > kMaxColumns) RaiseHeaderError(134, u"column count");
  if (FRecordSize == 0 || FRecordSize > kMaxRecordSize) RaiseHeaderError(134, u"record size");
  if (Capacity <= 0) RaiseHeaderError(134, u"capacity");
  if (ReadIndexNames() < 0) RaiseHeaderError(134, u"index-name list");
  r.Raw(size_t(GetIndexNamesSize()));

  std::vector<TLegacyColumn> stored;
  for (int i = 0; i < columnCount; ++i) {
    TLegacyColumn c;
    uint8_t flags = 0;
    if (FLevel == 4) {
      c.StoredName = LegacyText(r.AnsiString());
      c.StoredSize = r.U16();
      c.Type = r.U8();
      const uint32_t options = r.U32();
      if (c.Type == ctLink || c.Type == ctRelation) c.LinkedTable = LegacyText(r.AnsiString());
      if (c.Type == ctFloat || c.Type == ctTime || c.Type == ctEnum) c.Extra = r.U16() & 15;
      if (options & 0x80)
        c.Options = options & ~uint32_t(0x80);
      else
        c.Options = OptionsFromFlags(uint8_t(options), c.Type, FLevel);
    } else {
      r.U16();
      c.StoredName = LegacyText(r.ShortString(40));
      if (FLevel <= 2) {
        c.StoredSize = r.U8();
        c.Extra = r.U8() & 15;
        const uint8_t typeAndFlags = r.U8();
        c.Type = typeAndFlags & 15;
        flags = typeAndFlags >> 4;
      } else {
        c.StoredSize = r.U16();
        c.Extra = r.U16() & 15;
        c.Type = r.U8();
        flags = r.U8();
        r.Raw(5);
      }
      c.Options = OptionsFromFlags(flags, c.Type, FLevel);
      if (c.Type == ctLink || c.Type == ctRelation) {
        const size_t open = c.StoredName.find(u'(');
        const size_t close = open == std::u16string::npos ? open : c.StoredName.find(u')', open);
        if (close != std::u16string::npos) c.LinkedTable = c.StoredName.substr(open + 1, close - open - 1);
      }
    }
    if (c.Type == ctMemo && c.StoredSize + 1 != 4) throw EQdbEngine(124);
    stored.push_back(std::move(c));
  }

  const std::string password = StoredPasswordEncodeA(r.ShortString(10));
  std::u16string check;
  if (FLevel == 4) {
    const uint16_t length = r.U16();
    if (length != kCheckBlockChars) throw EQdbEngine(38);
    const auto raw = r.Raw(kCheckBlockChars * 2);
    std::vector<uint8_t> chars(raw.begin(), raw.end());
    CheckLegacyPassword(LegacyText(password), &chars);
    for (size_t i = 0; i < kCheckBlockChars; ++i) check.push_back(char16_t(chars[2 * i] | chars[2 * i + 1] << 8));
  } else {
    CheckLegacyPassword(LegacyText(password), nullptr);
  }

  for (TLegacyColumn& c : stored) {
    if (c.Type != ctEnum) continue;
    for (int v = 0; v < c.Extra; ++v) {
      if (v) c.EnumNames += u",";
      c.EnumNames += LegacyText(r.ShortString(20));
    }
  }

  for (size_t i = 0; i < stored.size(); ++i) {
    TLegacyColumn& c = stored[i];
    if (c.Type == 14 || c.Type == 15) {
      --columnCount;
      continue;
    }
    std::u16string name;
    for (char16_t ch : c.StoredName) {
      if (!(ch == u'.' || (ch < 256 && IsWordCharA(char(ch))))) break;
      name.push_back(ch);
    }
    while (!name.empty() && name.back() == u'_') name.pop_back();
    if (name.empty()) name = Format(u"Column%d", {int(i) + 2});
    int16_t extra = int16_t(c.Extra);
    if (c.Type == ctTime && FLevel < 4) extra = c.StoredSize < 3 ? 2 : 3;
    const int32_t size = c.Type == ctRelation && FLevel != 3 ? 0 : c.StoredSize + 1;
    std::unique_ptr<TQdbColumnDef> def;
    try {
      if (c.Type == ctEnum) {
        def = std::make_unique<TQdbEnumColumnDef>(std::move(name), c.EnumNames, c.Options, FLevel);
      } else {
        def = CreateStoredColumnDef(std::move(name), c.Type, CollationName, FLevel,
                                    c.Type == ctLink || c.Type == ctRelation ? c.LinkedTable : u"",
                                    c.Options, extra, size);
      }
    } catch (const EQdbEngine&) {
      def.reset();
    }
    if (!def) RaiseHeaderError(134, Format(u"column %d", {int(i) + 1}));
    AddColumnDef(Defs.ColumnDefs, std::move(def));
  }
  TQdbColumnDefs& columns = Defs.ColumnDefs;
  const int first = columns.GetCount() - columnCount;
  if (columnCount < 1 || first < 0 ||
      columns.GetColumnDef(columns.GetCount() - 1)->Position + columns.GetColumnDef(columns.GetCount() - 1)->Size -
              columns.GetColumnDef(first)->Position != FRecordSize)
    RaiseHeaderError(134, u"columns do not match the record size");
  if (FLevel == 4 && !CheckBlockMatches(check, FRecordSize, int(stored.size())))
    throw EQdbEngine(38);

  // Calculations.
  if (FLevel < 4) {
    for (int i = first; i < columns.GetCount(); ++i) {
      TQdbColumnDef& def = *columns.GetColumnDef(i);
      if (!(def.Options & kColumnCalcRecomputed)) continue;
      const std::u16string text = LegacyText(r.ShortString(255));
      if (!text.empty()) def.SetCalculation(FServices.CreateCalculation(text, FLevel));
    }
  } else {
    for (int n = r.U16(); n > 0; --n) {
      const int columnNo = r.U16();
      const std::u16string text = r.String16();
      if (columnNo < 1 || columnNo > columnCount) RaiseHeaderError(134, u"calculated column number");
      columns.GetColumnDef(first + columnNo - 1)->SetCalculation(FServices.CreateCalculation(text, FLevel));
    }
  }
  for (int i = first; i < columns.GetCount(); ++i) {
    if (!(columns.GetColumnDef(i)->Options & 2)) continue;
    TRangeData range{int16_t(i - first + 1), {}};
    const auto raw = r.Raw(16);
    std::copy(raw.begin(), raw.end(), range.Data.begin());
    FBerList.push_back(range);
  }
  if (FLevel == 4) {
    for (int n = r.U16(); n > 0; --n) {
      const bool primary = r.U8() != 0;
      std::u16string name = LegacyText(r.AnsiString());
      const std::u16string keyColumns = LegacyText(r.AnsiString());
      Defs.KeyDefs.Add(new TQdbCandidateKeyDef(std::move(name), keyColumns, primary));
    }
    for (int n = r.U16(); n > 0; --n) {
      std::u16string name = LegacyText(r.AnsiString());
      const std::u16string condition = r.String16();
      Defs.CheckDefs.Add(new TQdbCheckDef(std::move(name), FServices.CreateCondition(condition, FLevel)));
    }
    for (int n = r.U16(); n > 0; --n) {
      std::u16string name = LegacyText(r.AnsiString());
      std::u16string parent = LegacyText(r.AnsiString());
      const std::u16string parentColumns = r.String16();
      const std::u16string keyColumns = r.String16();
      r.U8();
      const uint8_t update = r.U8();
      const uint8_t del = r.U8();
      if (update > traCascade || del > traCascade) RaiseHeaderError(134, u"foreign-key action");
      Defs.ForeignKeyDefs.Add(new TQdbForeignKeyDef(std::move(name), keyColumns, std::move(parent),
                                                    parentColumns, TQdbReferentialAction(update),
                                                    TQdbReferentialAction(del)));
    }
  }
  FNextRecordId = 0;
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(columns.FindFirst(ctRecordId))) {
    const auto raw = r.Raw(kSortVectorSize);
    TQdbSortVector vector{};
    std::copy(raw.begin(), raw.end(), vector.begin());
    TQdbSortDef sortDef(u"");
    try {
      sortDef.SetVectorData(
          vector, [this](const std::u16string& Source, int16_t Level) { return FServices.CreateCalculation(Source, Level); },
          FLevel);
    } catch (const EQdbEngine&) {
      RaiseHeaderError(134, u"record-id index");
    }
    recordId->SetIndexSpec(sortDef.CalcSpecification(columns, false, false, 1, false));
    FNextRecordId = r.U32();
  }
  FFileOffset = int64_t(r.Position());
  DeduplicateNames(columns, first);

  // A count beyond the records the file holds is lowered to them.
  FFileSize = int32_t(std::min<uint32_t>(storedCount, uint32_t(RecordsThatFit())));
  if (uint32_t(FFileSize) != storedCount && !ReadOnly && FLevel != 1) CheckIO(StoreRecordCount());
}

void TQdbHeapDataFile::CheckLegacyPassword(const std::u16string& Text, std::vector<uint8_t>* CheckBlock) {
  TvnCryptor& cryptor = *FCryptor;
  std::u16string expected;
  bool compare = true;
  if (Text.empty()) {
    cryptor.SetEncryptionMethod(emNone);
    compare = false;
  } else if (Text == u"_en:qd_" || Text == u"_en:bf_" || Text == u"_en:rj_") {
    cryptor.SetEncryptionMethod(Text == u"_en:qd_" ? emFast : Text == u"_en:bf_" ? emBlowfish : emRijndael);
    compare = false;
  } else if (FLevel == 4) {
    cryptor.SetEncryptionMethod(emProtection);
    expected = cryptor.Password();
  } else if (cryptor.CanBeClassic()) {
    cryptor.SetEncryptionMethod(emClassic1);
    expected = cryptor.Password();
  } else {
    cryptor.SetEncryptionMethod(emProtection);
    expected = AsciiUpper(cryptor.Password());
  }
  if (compare && Text != expected) throw EQdbEngine(38);
  if (!cryptor.Initialize()) throw EQdbEngine(38);
  if (CheckBlock && cryptor.Encryption()) cryptor.Encryption()->DecryptBlock(*CheckBlock);
}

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
    for (int n = 2;; ++n) {
      const std::u16string suffix = Format(u"_%d", {n});
      std::u16string candidate = def.Name + suffix;
      if (candidate.size() > 40) candidate = def.Name.substr(0, 40 - suffix.size()) + suffix;
      if (!used(candidate, i)) {
        def.Name = std::move(candidate);
        break;
      }
    }
  }
}
