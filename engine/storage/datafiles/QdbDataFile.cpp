#include "engine/storage/datafiles/QdbDataFile.h"

#include <algorithm>
#include <random>

#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/storage/datafiles/QdbDataFileBytes.h"
#include "engine/storage/datafiles/QdbRecordPin.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/AnsiCodePage.h"

namespace {

constexpr int kMarkerLength = 40;
constexpr int kPasswordSlot = 40;
constexpr std::pair<int, char16_t> kMarkerChars[] = {{3, u'q'}, {17, u'd'}, {31, u'b'}};
constexpr int kIndexNameSlot = 90;

std::u16string RandomMarker() {
  static thread_local std::minstd_rand random{std::random_device{}()};
  std::u16string marker(kMarkerLength, u'a');
  for (char16_t& c : marker) c = char16_t(u'a' + random() % 26);
  for (auto [pos, ch] : kMarkerChars) marker[pos] = ch;
  return marker;
}

// The password in its stored form for the level, one 16-bit unit per stored character.
std::u16string StoredPassword(const std::u16string& password, int16_t level) {
  if (level >= 6) return StoredPasswordEncodeW(password);
  const std::string stored = StoredPasswordEncodeA(WideToAnsi(password));
  return std::u16string(stored.begin(), stored.end());
}

std::u16string DecodeStoredPassword(const std::u16string& stored, int16_t level) {
  if (level >= 6) return StoredPasswordEncodeW(stored);
  std::string bytes;
  for (char16_t c : stored) bytes.push_back(char(uint8_t(c)));
  return AnsiToWide(StoredPasswordEncodeA(bytes));
}

}  // namespace

TQdbDataFile::TQdbDataFile(TQdbServices& Services, std::unique_ptr<TQdbClientStorage> Storage)
    : FServices(Services), FStorage(std::move(Storage)) {}

TQdbDataFile::~TQdbDataFile() {
  ReleasePins();
  FPageSite.reset();
  if (FStorage && FStorage->IsOpen()) {
    try {
      FStorage->Close();
    } catch (const Exception&) {
      // A destructor cannot report; the page cache has logged it.
    }
  }
}

TvnFileSystem& TQdbDataFile::FileSystem() const { return FStorage->FileSystem(); }

std::u16string TQdbDataFile::FileName() const { return FStorage->Name(); }

std::u16string TQdbDataFile::TableName() const {
  std::u16string name = FileName();
  if (const size_t slash = name.find_last_of(u'/'); slash != std::u16string::npos)
    name.erase(0, slash + 1);
  for (std::u16string_view ext : {u".qdbt", u".dat"}) {
    if (name.size() > ext.size() &&
        CompareTextBuiltIn(std::u16string_view(name).substr(name.size() - ext.size()), ext) == 0) {
      name.resize(name.size() - ext.size());
      break;
    }
  }
  return name;
}

int16_t TQdbDataFile::SetError(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) {
  FServices.SetLastError(Code, std::span<const FormatArg>(Args.begin(), Args.size()));
  return EngineFailure(Code);
}

void TQdbDataFile::RaiseHeaderError(TQdbEngineCode Code, std::u16string_view Detail) const {
  const EQdbEngine plain(Code, {FormatArg(FileName())});
  throw EQdbEngine::CreateMsg(EngineCodeNumber(Code), plain.Message() + u" (" + FileName() + u": " +
                                                          std::u16string(Detail) + u")");
}

void TQdbDataFile::CheckIO(int16_t Result) const {
  if (Result < 0) throw EQdbEngine(int16_t(-Result), {FormatArg(FileName())});
}

int16_t TQdbDataFile::Close() {
  FIndexNames.clear();
  ReleasePins();
  FPageSite.reset();
  if (FStorage->IsOpen()) FStorage->Close();
  return 0;
}

int16_t TQdbDataFile::Flush() {
  try {
    FStorage->Flush();
  } catch (const EQdbPageManager&) {
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  }
  return 0;
}

void TQdbDataFile::Undo() {
  ForgetPins();
  FStorage->Undo();
}

void TQdbDataFile::UpdateDir() { FStorage->UpdateDir(); }

int16_t TQdbDataFile::NewStorage() {
  if (FileSystem().FileExists(FileName()))
    return SetError(TQdbEngineCode::FileOrDirectoryExists, {FileName()});
  try {
    FStorage->SetPageSize(kPageSize);
    FStorage->NewStorage();
    FPageSite = FStorage->CreatePageSite();
  } catch (const Exception&) {
    FPageSite.reset();
    if (FStorage->IsOpen()) FStorage->Close();
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  }
  return 0;
}

void TQdbDataFile::DiscardNewFile() {
  FPageSite.reset();
  try {
    FStorage->Undo();
    FStorage->Close();
  } catch (const Exception&) {
    // The file is deleted next; what the cache says about it no longer matters.
  }
  FileSystem().DeleteFile(FileName());
  FLevel = -1;
}

void TQdbDataFile::OpenStorage(bool ReadOnly, bool Exclusive) {
  FStorage->SetPageSize(kPageSize);
  FStorage->Open(ReadOnly, Exclusive);
  FPageSite = FStorage->CreatePageSite();
}

int16_t TQdbDataFile::ReadBytes(std::span<uint8_t> Dest, bool Decrypt, int64_t Position) {
  try {
    if (!FPageSite || Position < 0) throw Exception(u"no page site or negative position");
    CopyThrough(*FPageSite, Position, Dest);
    const int64_t pageSize = FStorage->PageSize();
    // A read that starts within a read's length after the last one is part of a scan: what
    // the current page holds of the bytes that follow (a read of the same size) starts on its
    // way to the processor now. Reads in index order land anywhere and fetch nothing ahead.
    const int64_t end = Position + int64_t(Dest.size());
    const bool scanning = FLastReadEnd >= 0 && Position >= FLastReadEnd &&
                          Position - FLastReadEnd <= int64_t(Dest.size());
    FLastReadEnd = end;
    if (const TQdbSizeQuotient next = DivideBySize(end, pageSize); scanning && next.Quotient == FPageSite->PageNo())
      FPageSite->Prefetch(size_t(next.Remainder), Dest.size());
    if (Decrypt && FCryptor && FCryptor->Encryption()) FCryptor->Encryption()->DecryptBlock(Dest);
  } catch (const Exception&) {
    return SetError(TQdbEngineCode::ErrorReadingFile, {FileName()});
  }
  return 0;
}

std::span<const uint8_t> TQdbDataFile::RecordInPlace(int32_t, size_t, size_t, TQdbRecordPin& Pin) {
  Pin.Forget();
  return {};
}

std::span<const uint8_t> TQdbDataFile::BytesInPlace(int64_t RecordPosition, size_t Offset, size_t Size, int32_t RecNo,
                                                    TQdbRecordPin& Pin) {
  const size_t recordSize = size_t(FRecordSize);
  // Encrypted bytes are plain only in a copy.
  const TQdbEncryption* encryption = FCryptor != nullptr ? FCryptor->Encryption() : nullptr;
  if (Size == 0 || Offset > recordSize || Size > recordSize - Offset || RecordPosition < 0 || !FStorage->IsOpen() ||
      (encryption != nullptr && !encryption->KeepsBytes())) {
    Pin.Forget();
    return {};
  }
  try {
    if (Pin.FFile != this) {
      Pin.Release();
      Pin.FFile = this;
      FPins.push_back(&Pin);
    }
    // A part takes the record's bytes in the tile (or tile group) of its first byte, so that
    // the other fields there need no read of their own; a part that runs on into the next
    // tile, like the whole record, takes the whole record.
    int64_t position = RecordPosition;
    size_t size = recordSize;
    if (Size < recordSize) {
      const TQdbStorage& storage = FStorage->Storage();
      const int64_t group = int64_t(storage.TileSize()) * storage.TilesPerPage();
      const int64_t groupStart = DivideBySize(RecordPosition + int64_t(Offset), group).Quotient * group;
      if (RecordPosition + int64_t(Offset + Size) <= groupStart + group) {
        position = std::max(RecordPosition, groupStart);
        size = size_t(std::min(RecordPosition + int64_t(recordSize), groupStart + group) - position);
      }
    }
    TQdbRecordPin::TWindow& window = Pin.NextWindow(RecNo, *FStorage);
    window.From = size_t(position - RecordPosition);
    TQdbStoragePageSite& site = *window.Site;
    const int64_t pageSize = FStorage->PageSize();
    const TQdbSizeQuotient page = DivideBySize(position, pageSize);
    site.LoadPage(int32_t(page.Quotient));
    const std::span<uint8_t> first = site.Memory();
    TQdbStoragePage* tile = site.StorageTile();
    const size_t at = size_t(page.Remainder);
    if (tile == nullptr || at >= first.size()) return {};
    const uint8_t* const start = first.data() + at;
    const std::span<uint8_t> tileMemory = tile->Memory();
    bool inPlace = true;
    if (size > first.size() - at) {
      const size_t rest = size - (first.size() - at);
      const size_t tileAfterPage = size_t(tileMemory.data() + tileMemory.size() - (first.data() + first.size()));
      if (rest <= tileAfterPage) {
        // The rest lies further in the same tile's memory: the site walks the pages without
        // leaving the tile (its lock keeps it), and each must follow the one before there.
        for (size_t done = first.size() - at; done < size;) {
          const TQdbSizeQuotient next = DivideBySize(position + int64_t(done), pageSize);
          site.LoadPage(int32_t(next.Quotient));
          const std::span<uint8_t> memory = site.Memory();
          if (next.Remainder != 0 || memory.empty() || site.StorageTile() != tile || memory.data() != start + done)
            return {};
          done += memory.size();
        }
      } else {
        // Across tiles: copied page by page through the window's own site (a tile it leaves
        // may go), as a copying read does.
        inPlace = false;
        window.Copy.resize(size);
        CopyThrough(site, position, window.Copy);
      }
    }
    window.Tile = inPlace ? tile : nullptr;
    window.TileMemory = inPlace ? tileMemory.data() : nullptr;
    window.TileSize = inPlace ? tileMemory.size() : 0;
    window.Bytes = inPlace ? std::span<const uint8_t>(start, size) : std::span<const uint8_t>(window.Copy);
    return window.Bytes.subspan(Offset - window.From, Size);
  } catch (const Exception&) {
    // A page the cache cannot give: the copying read reports it.
    return {};
  }
}

void TQdbDataFile::CopyThrough(TQdbStoragePageSite& Site, int64_t Position, std::span<uint8_t> Dest) const {
  const int64_t pageSize = FStorage->PageSize();
  size_t done = 0;
  while (done < Dest.size()) {
    const TQdbSizeQuotient page = DivideBySize(Position + int64_t(done), pageSize);
    const size_t inPage = size_t(page.Remainder);
    const size_t count = std::min(size_t(pageSize) - inPage, Dest.size() - done);
    Site.LoadPage(int32_t(page.Quotient));
    Site.CopyTo(inPage, Dest, done, count);
    done += count;
  }
}

void TQdbDataFile::ReleasePins() {
  // Release unlists each pin from FPins.
  while (!FPins.empty()) FPins.back()->Release();
}

void TQdbDataFile::ForgetPins() {
  for (TQdbRecordPin* pin : FPins) pin->Forget();
}

int16_t TQdbDataFile::WriteBytes(std::span<uint8_t> Source, bool Encrypt, int64_t Position) {
  // A record a pin copied may be the one written; one in place follows by itself, but the
  // count or the header may change too.
  ForgetPins();
  TQdbEncryption* encryption =
      Encrypt && FCryptor && FCryptor->Encryption() ? FCryptor->Encryption() : nullptr;
  int16_t result = 0;
  try {
    if (!FPageSite || Position < 0) throw Exception(u"no page site or negative position");
    if (encryption) encryption->EncryptBlock(Source);
    try {
      const int64_t pageSize = FStorage->PageSize();
      size_t done = 0;
      while (done < Source.size()) {
        const TQdbSizeQuotient page = DivideBySize(Position + int64_t(done), pageSize);
        const int32_t pageNo = int32_t(page.Quotient);
        const size_t inPage = size_t(page.Remainder);
        const size_t count = std::min(size_t(pageSize) - inPage, Source.size() - done);
        if (pageNo < FStorage->PageCount())
          FPageSite->LoadPage(pageNo);
        else
          FPageSite->InitPage(pageNo);
        FPageSite->CopyFrom(Source, done, inPage, count);
        done += count;
      }
    } catch (const Exception&) {
      result = SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
    }
    if (encryption) encryption->DecryptBlock(Source);
  } catch (const Exception&) {
    result = SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  }
  return result;
}

int16_t TQdbDataFile::ReadNextRecordId(uint32_t& RecordId) {
  if (GetNextRecordIdOffset() <= 0) return SetError(TQdbEngineCode::ErrorReadingFile, {FileName()});
  uint8_t bytes[4];
  const int16_t result = ReadBytes(bytes, false, GetNextRecordIdOffset());
  if (result < 0) return result;
  RecordId = TvnMemory::ReadUInt32(bytes, 0);
  return 0;
}

int16_t TQdbDataFile::RefuseLevel1Write(int16_t Level) {
  return Level == 1 ? SetError(TQdbEngineCode::FeatureNotSupportedByLevel, {FileName(), u"Writing"})
                    : int16_t(0);
}

int16_t TQdbDataFile::WriteNextRecordId(uint32_t RecordId) {
  if (const int16_t refused = RefuseLevel1Write(FLevel); refused < 0) return refused;
  // Without a stored counter the write would land on other header bytes.
  if (GetNextRecordIdOffset() <= 0) return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  uint8_t bytes[4];
  TvnMemory::WriteUInt32(bytes, 0, RecordId);
  return WriteBytes(bytes, false, GetNextRecordIdOffset());
}

int16_t TQdbDataFile::ObtainNewRecordId(uint32_t& RecordId) {
  int16_t result = ReadNextRecordId(RecordId);
  if (result >= 0) result = WriteNextRecordId(RecordId + 1);
  return result;
}

int16_t TQdbDataFile::RevokeRecordId(uint32_t RecordId) {
  uint32_t stored = 0;
  const int16_t result = ReadNextRecordId(stored);
  if (result < 0) return result;
  return stored == RecordId + 1 ? WriteNextRecordId(RecordId) : int16_t(0);
}

int16_t TQdbDataFile::ReadIndexNamesW() {
  FIndexNames.clear();
  std::vector<uint8_t> list(static_cast<size_t>(GetIndexNamesSize()));
  const int16_t result = ReadBytes(list, false, GetIndexNamesOffset());
  if (result < 0) return result;
  const int16_t count = TvnMemory::ReadInt16(list, 0);
  if (count > kMaxIndexNames) return SetError(TQdbEngineCode::UnknownTableVersion, {});
  for (int i = 0; i < count; ++i) {
    const size_t at = 2 + size_t(kIndexNameSlot) * i;
    const uint16_t length = TvnMemory::ReadUInt16(list, at);
    if (length > kMaxIndexNameLength) return SetError(TQdbEngineCode::UnknownTableVersion, {});
    std::u16string name(length, u'\0');
    for (size_t c = 0; c < length; ++c) name[c] = char16_t(TvnMemory::ReadUInt16(list, at + 2 + 2 * c));
    FIndexNames.push_back(std::move(name));
  }
  return 0;
}

int16_t TQdbDataFile::WriteIndexNamesW() {
  // Names beyond the list's room cannot be stored: refuse them rather than drop them.
  if (FIndexNames.size() > size_t(kMaxIndexNames))
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  for (const auto& name : FIndexNames)
    if (name.size() > size_t(kMaxIndexNameLength))
      return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  std::vector<uint8_t> list(2 + size_t(kIndexNameSlot) * FIndexNames.size());
  TvnMemory::WriteInt16(list, 0, int16_t(FIndexNames.size()));
  for (size_t i = 0; i < FIndexNames.size(); ++i) {
    const size_t at = 2 + kIndexNameSlot * i;
    TvnMemory::WriteUInt16(list, at, uint16_t(FIndexNames[i].size()));
    for (size_t c = 0; c < FIndexNames[i].size(); ++c)
      TvnMemory::WriteUInt16(list, at + 2 + 2 * c, FIndexNames[i][c]);
  }
  return WriteBytes(list, false, GetIndexNamesOffset());
}

void TQdbDataFile::WriteSchemaBlock(int64_t& Position, int32_t Capacity,
                                    const std::u16string& CollationName, const TQdbTableDefs& Defs) {
  TQdbByteWriter w;
  w.String16(RandomMarker());
  const std::u16string password =
      FCryptor ? StoredPassword(FCryptor->Password(), FLevel) : std::u16string();
  if (password.size() > size_t(kPasswordSlot)) throw EQdbEngine(TQdbEngineCode::InvalidPassword);
  w.U16(uint16_t(password.size()));
  for (int i = 0; i < kPasswordSlot; ++i) w.U16(i < int(password.size()) ? password[size_t(i)] : 0);
  w.String16(CollationName);
  w.U32(uint32_t(Capacity));
  w.U32(0);
  w.U16(uint16_t(Defs.ColumnDefs.GetRecordSize()));
  w.U16(0);
  const auto* recordId =
      dynamic_cast<const TQdbRecordIdColumnDef*>(Defs.ColumnDefs.FindFirst(ctRecordId));
  w.String16(recordId ? recordId->IndexSpec : std::u16string());
  if (recordId && !recordId->IndexSpec.empty()) w.U8(recordId->GetUniqueIdInfo() ? 1 : 0);
  if (FLevel >= 6) {
    const int count = Defs.Types ? Defs.Types->Count() : 0;
    w.U16(uint16_t(count));
    for (int i = 0; i < count; ++i) {
      const auto& type = dynamic_cast<const TQdbTypeDef&>(*Defs.Types->GetNamedDef(i));
      w.String16(type.Name());
      w.U16(uint16_t(type.TypeCode));
      w.U16(uint16_t(type.SuperTypeCode));
    }
  }
  w.U16(uint16_t(Defs.ColumnDefs.GetCount()));
  for (int i = 0; i < Defs.ColumnDefs.GetCount(); ++i) {
    const TQdbColumnDef& def = *Defs.ColumnDefs.GetColumnDef(i);
    const int16_t type = def.GetColumnType();
    w.U8(uint8_t(type));
    w.String16(def.Name);
    w.U32(def.Options);
    w.U16(uint16_t(def.Size));
    w.String16(TQdbServices::GetCalculationDef(def.Calculation(), FLevel));
    switch (type) {
      case ctString:
      case ctWideString:
        w.String16(def.GetCollation());
        w.U16(uint16_t(dynamic_cast<const TQdbTextColumnDef&>(def).GetMaxLen()));
        break;
      case ctMemo:
      case ctWideMemo:
        w.String16(def.GetCollation());
        break;
      case ctFloat:
        w.U8(uint8_t(dynamic_cast<const TQdbNumberColumnDef&>(def).GetScale()));
        break;
      case ctTime:
        w.U8(uint8_t(static_cast<const TQdbDateTimeType*>(def.DataType)->Precision()));
        break;
      case ctEnum:
        w.String16(dynamic_cast<const TQdbEnumColumnDef&>(def).CalcEnumValueList(u"\n"));
        break;
      case ctLink:
      case ctRelation:
        w.String16(dynamic_cast<const TQdbAdlColumnDef&>(def).LinkedTable);
        break;
      default:
        break;
    }
  }
  w.U16(uint16_t(Defs.KeyDefs.Count()));
  for (int i = 0; i < Defs.KeyDefs.Count(); ++i) {
    const auto& key = dynamic_cast<const TQdbCandidateKeyDef&>(*Defs.KeyDefs.GetNamedDef(i));
    w.U8(key.IsPrimary() ? 1 : 0);
    w.String16(key.Name());
    w.String16(key.GetColumnNamesStr());
  }
  w.U16(uint16_t(Defs.CheckDefs.Count()));
  for (int i = 0; i < Defs.CheckDefs.Count(); ++i) {
    const auto& check = dynamic_cast<const TQdbCheckDef&>(*Defs.CheckDefs.GetNamedDef(i));
    w.String16(check.Name());
    w.String16(TQdbServices::GetConditionDef(check.Condition(), FLevel));
    w.String16(u"");
  }
  w.U16(uint16_t(Defs.ForeignKeyDefs.Count()));
  for (int i = 0; i < Defs.ForeignKeyDefs.Count(); ++i) {
    const auto& key = dynamic_cast<const TQdbForeignKeyDef&>(*Defs.ForeignKeyDefs.GetNamedDef(i));
    w.String16(key.Name());
    w.String16(key.ColumnNamesStr());
    w.String16(key.ParentTableName());
    w.String16(key.ParentColumnNamesStr());
    w.U8(key.UpdateAction());
    w.U8(key.DeleteAction());
  }

  std::vector<uint8_t>& block = w.Bytes();
  const int64_t length = 8192 * ((Position + 4 + int64_t(block.size()) + 16384) / 8192) - Position - 4;
  block.resize(size_t(length));
  uint8_t lengthBytes[4];
  TvnMemory::WriteUInt32(lengthBytes, 0, uint32_t(length));
  CheckIO(WriteBytes(lengthBytes, false, Position));
  CheckIO(WriteBytes(block, true, Position + 4));
  Position += 4 + length;
}

void TQdbDataFile::ReadSchemaBlock(int64_t& Position, int32_t& Capacity,
                                   std::u16string& CollationName, const TQdbTableDefs& Defs) {
  uint8_t lengthBytes[4];
  CheckIO(ReadBytes(lengthBytes, false, Position));
  const uint32_t length = TvnMemory::ReadUInt32(lengthBytes, 0);
  // The length decides an allocation and the position of record 1: it must lie in the file.
  if (int64_t(length) > FStorage->Size() - Position - 4)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"schema block longer than the file");
  std::vector<uint8_t> block(length);
  CheckIO(ReadBytes(block, true, Position + 4));
  Position += 4 + int64_t(length);

  TQdbByteReader r(block, [this](std::u16string_view what) {
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, what);
  });
  // A wrong key decrypts to noise: a marker of another length is the wrong key too.
  if (r.U16() != kMarkerLength) throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
  std::u16string marker(kMarkerLength, u'\0');
  for (char16_t& c : marker) c = char16_t(r.U16());
  if (
      std::any_of(std::begin(kMarkerChars), std::end(kMarkerChars),
                  [&](auto m) { return marker[size_t(m.first)] != m.second; }))
    throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
  const uint16_t passwordLength = r.U16();
  if (passwordLength > kPasswordSlot) throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
  std::u16string stored;
  for (int i = 0; i < kPasswordSlot; ++i) {
    const char16_t c = char16_t(r.U16());
    if (i < passwordLength) stored.push_back(c);
  }
  if (DecodeStoredPassword(stored, FLevel) != (FCryptor ? FCryptor->Password() : std::u16string()))
    throw EQdbEngine(TQdbEngineCode::InvalidCredentials);

  CollationName = r.String16();
  Capacity = int32_t(r.U32());
  r.U32();
  FRecordSize = r.U16();
  r.U16();
  const std::u16string recordIdSpec = r.String16();
  const bool uniqueId = !recordIdSpec.empty() && r.U8() != 0;
  if (FLevel >= 6) {
    const uint16_t count = r.U16();
    for (int i = 0; i < count; ++i) {
      std::u16string name = r.String16();
      const int16_t typeCode = int16_t(r.U16());
      const int16_t superTypeCode = int16_t(r.U16());
      if (Defs.Types)
        Defs.Types->Add(new TQdbTypeDef(std::move(name), typeCode, superTypeCode));
    }
  }
  const uint16_t columnCount = r.U16();
  if (columnCount == 0 || columnCount > kMaxColumns)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"column count");
  if (FRecordSize == 0 || FRecordSize > kMaxRecordSize)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"record size");
  if (Capacity <= 0) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"capacity");

  FRecordIdPosition = -1;
  for (int i = 0; i < columnCount; ++i) {
    const int16_t type = r.U8();
    std::u16string name = r.String16();
    const uint32_t options = r.U32();
    const int32_t size = r.U16();
    const std::u16string calculation = r.String16();
    std::u16string text;
    int16_t extra = 0;
    switch (type) {
      case ctString:
      case ctWideString:
        text = r.String16();
        r.U16();
        break;
      case ctMemo:
      case ctWideMemo:
      case ctEnum:
      case ctLink:
      case ctRelation:
        text = r.String16();
        break;
      case ctFloat:
      case ctTime:
        extra = r.U8();
        break;
      default:
        break;
    }
    std::unique_ptr<TQdbColumnDef> def;
    try {
      def = CreateStoredColumnDef(std::move(name), type, CollationName, FLevel, std::move(text),
                                  options, extra, size);
    } catch (const EQdbEngine&) {
      def.reset();
    }
    if (!def)
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion,
                       u"column " + std::u16string(Format(u"%d", {i + 1})));
    if (!calculation.empty()) def->SetCalculation(FServices.CreateCalculation(calculation, FLevel));
    AddColumnDef(Defs.ColumnDefs, std::move(def));
  }
  if (Defs.ColumnDefs.GetCount() != columnCount || Defs.ColumnDefs.GetRecordSize() != FRecordSize)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"columns do not match the record size");
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(Defs.ColumnDefs.FindFirst(ctRecordId))) {
    recordId->SetIndexSpec(recordIdSpec);
    recordId->SetUniqueIdInfo(uniqueId);
  } else if (!recordIdSpec.empty()) {
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion,
                     u"record-id index without a record-id column");
  }

  Defs.KeyDefs.Clear();
  for (int i = r.U16(); i > 0; --i) {
    const bool primary = r.U8() != 0;
    std::u16string name = r.String16();
    const std::u16string columns = r.String16();
    Defs.KeyDefs.Add(new TQdbCandidateKeyDef(std::move(name), columns, primary));
  }
  for (int i = r.U16(); i > 0; --i) {
    std::u16string name = r.String16();
    const std::u16string condition = r.String16();
    r.String16();
    Defs.CheckDefs.Add(new TQdbCheckDef(std::move(name), FServices.CreateCondition(condition, FLevel)));
  }
  for (int i = r.U16(); i > 0; --i) {
    std::u16string name = r.String16();
    const std::u16string columns = r.String16();
    std::u16string parent = r.String16();
    const std::u16string parentColumns = r.String16();
    const uint8_t update = r.U8();
    const uint8_t del = r.U8();
    if (update > traCascade || del > traCascade)
      RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"foreign-key action");
    Defs.ForeignKeyDefs.Add(TQdbForeignKeyDef::CreateStr(
        std::move(name), columns, std::move(parent), parentColumns,
        TQdbReferentialAction(update), TQdbReferentialAction(del)).release());
  }
}

std::unique_ptr<TQdbColumnDef> TQdbDataFile::CreateStoredColumnDef(
    std::u16string Name, int16_t TypeCode, std::u16string_view TableCollation, int16_t Level,
    std::u16string Text, uint32_t Options, int16_t Extra, int32_t Size) {
  const bool nullable = (Options & kColumnNullable) != 0;
  switch (TypeCode) {
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo: {
      std::u16string collation = Text.empty() ? std::u16string(TableCollation) : std::move(Text);
      const TQdbDataType* type =
          TypeCode == ctMemo || TypeCode == ctWideMemo
              ? TQdbDataType::GetStringType(TypeCode, nullable, 0, collation, Level)
              : TQdbStringType::GetFieldType(TypeCode, nullable, Size, collation, Level);
      return TQdbColumnDef::CreateStringColumnDef(std::move(Name), type, Options, std::move(collation));
    }
    case ctFloat:
      return TQdbColumnDef::CreateColumnDef(
          std::move(Name), TQdbDataType::GetFloatType(TypeCode, nullable, Extra, Level), Options);
    case ctDate:
    case ctTime:
    case ctDateTime:
      return TQdbColumnDef::CreateColumnDef(
          std::move(Name),
          TQdbDataType::GetDateTimeType(TypeCode, nullable, Extra,
                                        (Options & kColumnHasNullByte) != 0, Level),
          Options);
    case ctEnum:
      return TQdbColumnDef::CreateColumnDef(
          std::move(Name), TQdbDataType::GetEnumType(nullable, false, Text, u'\n', u'\0', Level),
          Options);
    default: {
      const TQdbDataType* type = TQdbDataType::GetDataType(TypeCode, nullable, Level);
      if (!type) return nullptr;
      auto def = TQdbColumnDef::CreateColumnDef(std::move(Name), type, Options);
      if (auto* link = dynamic_cast<TQdbAdlColumnDef*>(def.get())) link->LinkedTable = std::move(Text);
      return def;
    }
  }
}

void TQdbDataFile::AddColumnDef(TQdbColumnDefs& ColumnDefs, std::unique_ptr<TQdbColumnDef> Def) {
  if (auto* link = dynamic_cast<TQdbAdlColumnDef*>(Def.get()); link && link->LinkedTable == u"@")
    link->LinkedTable = TableName();
  const bool isRecordId = Def->GetColumnType() == ctRecordId;
  const int index = ColumnDefs.Add(std::move(Def));
  if (isRecordId) FRecordIdPosition = ColumnDefs.GetColumnDef(index)->Position;
}
