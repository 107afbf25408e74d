/*
 * Moves the bytes of one table's data file between a paged storage and its callers, and turns the
 * stored table definition into definition objects and back. NewStorage or OpenStorage must run
 * first, because they create the page site that the copying reads and writes go through.
 * BytesInPlace instead lends out memory held by a caller's pin, and FPins lists those pins so that
 * a write or Undo can void them and Close can release them. The definition travels through one
 * field list, SchemaBlockFields, in both directions. I/O methods mostly return a result code,
 * while the schema code throws.
 */
#include "engine/storage/datafiles/QdbDataFile.h"

#include <algorithm>
#include <array>
#include <random>
#include <vector>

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
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/AnsiCodePage.h"

namespace {

constexpr int kMarkerLength = 40;
constexpr int kPasswordSlot = 40;
// Positions and letters that every marker carries. ReadSchemaBlock tests just these three to tell
// a right key from a wrong one, so changing them makes existing files unreadable.
constexpr std::pair<int, char16_t> kMarkerChars[] = {{3, u'q'}, {17, u'd'}, {31, u'b'}};
// Bytes per name in the index-name list: a 16-bit length, then the characters as 16-bit units.
// After the 2-byte count, name 0 starts at byte 2, name 1 at 92 and name 2 at 182.
constexpr int kIndexNameSlot = 90;

// Fills the marker with random letters a to z, then overwrites the fixed positions, so the fixed
// letters must come last. The generator is per thread and needs no lock.
std::u16string RandomMarker() {
  static thread_local std::minstd_rand random{std::random_device{}()};
  std::u16string marker(kMarkerLength, u'a');
  for (char16_t& c : marker) c = char16_t(u'a' + random() % 26);
  for (auto [pos, ch] : kMarkerChars) marker[pos] = ch;
  return marker;
}

// The password in its stored form for the level, one 16-bit unit per stored character.
std::u16string StoredPassword(const std::u16string& password, int16_t level) {
  // Wide levels encode the 16-bit characters directly. The others go through the ANSI code page
  // first, and each resulting byte then takes a unit of its own.
  if (LevelFeatures(level).WidePasswords) return StoredPasswordEncodeW(password);
  const std::string stored = StoredPasswordEncodeA(WideToAnsi(password));
  return std::u16string(stored.begin(), stored.end());
}

// Runs the same encode function again, so the encoding has to be its own inverse. On narrow levels
// only the low byte of each unit counts, which also drops any sign extension StoredPassword
// brought in when widening a char.
std::u16string DecodeStoredPassword(const std::u16string& stored, int16_t level) {
  if (LevelFeatures(level).WidePasswords) return StoredPasswordEncodeW(stored);
  std::string bytes;
  for (char16_t c : stored) bytes.push_back(char(uint8_t(c)));
  return AnsiToWide(StoredPasswordEncodeA(bytes));
}

}  // namespace

// Takes over the storage but does not open it. Services is kept by reference and must outlive this
// object.
TQdbDataFile::TQdbDataFile(TQdbServices& Services, std::unique_ptr<TQdbClientStorage> Storage)
    : FServices(Services), FStorage(std::move(Storage)) {}

// Pins and the page site refer to pages of the storage, so they go before it closes.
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

// Drops the directory and at most one known extension: "data/orders.qdbt" gives "orders", and
// "a.dat.qdbt" gives "a.dat". A name that is nothing but an extension, such as ".dat", stays whole
// because of the size test.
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

// Records the error with the services and hands the code back, so that a caller can fail in a
// single return statement.
TQdbEngineResult TQdbDataFile::SetError(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) {
  FServices.SetLastError(Code, std::span<const FormatArg>(Args.begin(), Args.size()));
  return Code;
}

// Builds one exception just for its standard message text, then throws another with the same code
// and the detail appended. It never returns, and ReadSchemaBlock relies on that after each failed
// test.
void TQdbDataFile::RaiseHeaderError(TQdbEngineCode Code, std::u16string_view Detail) const {
  const EQdbEngine plain(Code, {FormatArg(FileName())});
  throw EQdbEngine::CreateMsg(EngineCodeNumber(Code), plain.Message() + u" (" + FileName() + u": " +
                                                          std::u16string(Detail) + u")");
}

// Bridge from the result codes of ReadBytes and WriteBytes to the exceptions used by the schema
// code.
void TQdbDataFile::CheckIO(TQdbEngineResult Result) const {
  if (Result.Failed()) throw EQdbEngine(Result.Failure(), {FormatArg(FileName())});
}

// Same order as in the destructor, but an exception from the storage reaches the caller here. A
// second call is harmless, as the storage is closed only if it is open.
TQdbEngineResult TQdbDataFile::Close() {
  FIndexNames.clear();
  ReleasePins();
  FPageSite.reset();
  if (FStorage->IsOpen()) FStorage->Close();
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbDataFile::Flush() {
  // Only page-manager errors become a result code; any other exception passes through.
  try {
    FStorage->Flush();
  } catch (const EQdbPageManager&) {
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  }
  return TQdbEngineResult::Success();
}

void TQdbDataFile::Undo() {
  // Copies held by pins may show changes that are about to be rolled back, so they are voided
  // first. The pins stay listed and can be filled again.
  ForgetPins();
  FStorage->Undo();
}

void TQdbDataFile::UpdateDir() { FStorage->UpdateDir(); }

// Creates the file, and refuses if one of that name exists, so existing data is not overwritten.
// On failure the page site is dropped and the storage closed again, leaving the object as if not
// opened.
TQdbEngineResult TQdbDataFile::NewStorage() {
  if (FileSystem().FileExists(FileName()))
    return SetError(TQdbEngineCode::FileOrDirectoryExists, {FileName()});
  try {
    // The page size has to be set before the storage is created, just as OpenStorage sets it
    // before opening.
    FStorage->SetPageSize(kPageSize);
    FStorage->NewStorage();
    FPageSite = FStorage->CreatePageSite();
  } catch (const Exception&) {
    FPageSite.reset();
    if (FStorage->IsOpen()) FStorage->Close();
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  }
  return TQdbEngineResult::Success();
}

void TQdbDataFile::DiscardNewFile() {
  // The site goes first, because it refers to pages of the storage that is closed below.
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

// Unlike NewStorage, lets exceptions through to the caller and returns no code.
void TQdbDataFile::OpenStorage(bool ReadOnly, bool Exclusive) {
  FStorage->SetPageSize(kPageSize);
  FStorage->Open(ReadOnly, Exclusive);
  FPageSite = FStorage->CreatePageSite();
}

// Copies bytes out of the pages into Dest and, if asked, decrypts them there. A missing page site
// or a negative position is thrown only to reach the handler below, so all failures end as the
// same read error. Dest may be partly filled after a failure.
TQdbEngineResult TQdbDataFile::ReadBytes(std::span<uint8_t> Dest, bool Decrypt, int64_t Position) {
  try {
    if (!FPageSite || Position < 0) throw Exception(u"no page site or negative position");
    CopyThrough(*FPageSite, Position, Dest);
    const int64_t pageSize = FStorage->PageSize();
    // A read that starts within a read's length after the last one is part of a scan: what
    // the current page holds of the bytes that follow (a read of the same size) starts on its
    // way to the processor now. Reads in index order land anywhere and fetch nothing ahead.
    const int64_t end = Position + int64_t(Dest.size());
    // With 200-byte reads, after one that ended at 1200 a read starting anywhere from 1200 to 1400
    // counts as scanning, and one at 1000 or 1401 does not. The slack lets a scan skip a record. A
    // negative FLastReadEnd means there is nothing to compare with.
    const bool scanning = FLastReadEnd >= 0 && Position >= FLastReadEnd &&
                          Position - FLastReadEnd <= int64_t(Dest.size());
    FLastReadEnd = end;
    // CopyThrough leaves the site on the page of the last byte read. If the read ended exactly on
    // a page boundary, the quotient is already the next page and nothing is prefetched.
    if (const TQdbSizeQuotient next = DivideBySize(end, pageSize); scanning && next.Quotient == FPageSite->PageNo())
      FPageSite->Prefetch(size_t(next.Remainder), Dest.size());
    if (Decrypt && FCryptor && FCryptor->Encryption()) FCryptor->Encryption()->DecryptBlock(Dest);
  } catch (const Exception&) {
    return SetError(TQdbEngineCode::ErrorReadingFile, {FileName()});
  }
  return TQdbEngineResult::Success();
}

// Offers no in-place access: the pin is emptied and the empty span tells the caller to use a
// copying read, the same signal BytesInPlace gives.
std::span<const uint8_t> TQdbDataFile::RecordInPlace(int32_t, size_t, size_t, TQdbRecordPin& Pin) {
  Pin.Forget();
  return {};
}

// Lends Size bytes at Offset within a record without a copy where it can, from cached tile memory,
// and otherwise from a copy kept in the pin's window. The span therefore lasts no longer than what
// the pin holds. An empty span is not an error report but means that the caller should read by
// copying.
std::span<const uint8_t> TQdbDataFile::BytesInPlace(int64_t RecordPosition, size_t Offset, size_t Size, int32_t RecNo,
                                                    TQdbRecordPin& Pin) {
  const size_t recordSize = size_t(FRecordSize);
  // Encrypted bytes are plain only in a copy.
  const TQdbEncryption* encryption = FCryptor != nullptr ? FCryptor->Encryption() : nullptr;
  // Offset is tested before the subtraction, since the sizes are unsigned: with a record of 100
  // and an offset of 120, 100 - 120 would wrap to a huge number and let the request pass.
  if (Size == 0 || Offset > recordSize || Size > recordSize - Offset || RecordPosition < 0 || !FStorage->IsOpen() ||
      (encryption != nullptr && !encryption->KeepsBytes())) {
    Pin.Forget();
    return {};
  }
  try {
    // A pin belongs to one file at a time. Release takes it off the old file's list before it
    // joins this one. FPins holds plain pointers, so a pin must be unlisted before it is
    // destroyed.
    if (Pin.FFile != this) {
      Pin.Release();
      Pin.FFile = this;
      FPins.push_back(&Pin);
    }
    // Bytes found here start at the record's first byte, so Offset applies to them directly,
    // unlike those of a window that holds just a part.
    if (const std::span<const uint8_t> held = Pin.FromHeldPage(RecNo, RecordPosition, recordSize); !held.empty())
      return held.subspan(Offset, Size);
    // A part takes the record's bytes in the tile (or tile group) of its first byte, so that
    // the other fields there need no read of their own; a part that runs on into the next
    // tile, like the whole record, takes the whole record.
    int64_t position = RecordPosition;
    size_t size = recordSize;
    if (Size < recordSize) {
      const TQdbStorage& storage = FStorage->Storage();
      const int64_t group = int64_t(storage.TileSize()) * storage.TilesPerPage();
      const int64_t groupStart = DivideBySize(RecordPosition + int64_t(Offset), group).Quotient * group;
      // Example with a group of 8192: a 200-byte record at 8100 and a 4-byte field at offset 120
      // span 8220 to 8224, inside the group that starts at 8192. Position becomes 8192 and size
      // 108, so only the record's tail is taken. A field at offset 90 spans 8190 to 8194, crosses
      // the boundary and takes the whole record.
      if (RecordPosition + int64_t(Offset + Size) <= groupStart + group) {
        position = std::max(RecordPosition, groupStart);
        size = size_t(std::min(RecordPosition + int64_t(recordSize), groupStart + group) - position);
      }
    }
    TQdbRecordPin::TWindow& window = Pin.NextWindow(RecNo, *FStorage);
    // How far into the record the window starts, 92 in the example above. The final subspan
    // subtracts it, so the field at offset 120 is found at byte 28 of the window.
    window.From = size_t(position - RecordPosition);
    TQdbStoragePageSite& site = *window.Site;
    const int64_t pageSize = FStorage->PageSize();
    const TQdbSizeQuotient page = DivideBySize(position, pageSize);
    // Bytes across pages come with one read: those in the next tile with the end of this one
    // (the cache's), those in the pages after this one of its tile with it (the site's).
    if (int64_t(size) > pageSize - page.Remainder) FStorage->LoadBytes(position, size);
    // The second argument counts from the start of the page, so it includes the bytes before the
    // record.
    site.LoadPage(int32_t(page.Quotient), size_t(page.Remainder) + size);
    const std::span<const uint8_t> first = site.Memory();
    TQdbStoragePage* tile = site.StorageTile();
    const size_t at = size_t(page.Remainder);
    // Without a tile there is no memory whose lifetime the window could hold on to, so nothing is
    // lent.
    if (tile == nullptr || at >= first.size()) return {};
    const uint8_t* const start = first.data() + at;
    const std::span<const uint8_t> tileMemory = tile->Memory();
    bool inPlace = true;
    // The bytes run past this page. With 4096 bytes of page memory, at 4000 and size 300, 96 bytes
    // lie here and rest is 204. They can be lent only if the tile's memory goes on for at least
    // 204 bytes after the page.
    if (size > first.size() - at) {
      const size_t rest = size - (first.size() - at);
      const size_t tileAfterPage = size_t(tileMemory.data() + tileMemory.size() - (first.data() + first.size()));
      if (rest <= tileAfterPage) {
        // The rest lies further in the same tile's memory: the site walks the pages without
        // leaving the tile (its lock keeps it), and each must follow the one before there.
        for (size_t done = first.size() - at; done < size;) {
          const TQdbSizeQuotient next = DivideBySize(position + int64_t(done), pageSize);
          site.LoadPage(int32_t(next.Quotient));
          const std::span<const uint8_t> memory = site.Memory();
          // The lent span must be one unbroken run of memory. A step that does not land on a page
          // start, an empty page, a change of tile or a gap in the addresses each breaks that, and
          // the caller falls back to copying.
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
    // A copied window names no tile, because its bytes live in window.Copy. Such a copy does not
    // see later writes, which is why WriteBytes voids the pins.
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

// Copies page by page, without decrypting. With pages of 4096, 300 bytes from position 4000 come
// as 96 from page 0 and 204 from page 1. Callers check the position first and handle what is
// thrown. The site is left on the last page copied.
void TQdbDataFile::CopyThrough(TQdbStoragePageSite& Site, int64_t Position, std::span<uint8_t> Dest) const {
  const int64_t pageSize = FStorage->PageSize();
  // Bytes across tiles come with one read, as far as the cache can (see BytesInPlace).
  if (int64_t(Dest.size()) > pageSize - DivideBySize(Position, pageSize).Remainder)
    FStorage->LoadBytes(Position, Dest.size());
  size_t done = 0;
  while (done < Dest.size()) {
    const TQdbSizeQuotient page = DivideBySize(Position + int64_t(done), pageSize);
    const size_t inPage = size_t(page.Remainder);
    const size_t count = std::min(size_t(pageSize) - inPage, Dest.size() - done);
    // The rest of the bytes in this page's tile come with it, in the same read.
    Site.LoadPage(int32_t(page.Quotient), inPage + (Dest.size() - done));
    Site.CopyTo(inPage, Dest, done, count);
    done += count;
  }
}

// Empties the list from its end, because a range loop would break as each Release shrinks it. The
// loop ends only because Release removes the pin.
void TQdbDataFile::ReleasePins() {
  // Release unlists each pin from FPins.
  while (!FPins.empty()) FPins.back()->Release();
}

// Voids what the pins hold but keeps them listed. Forget must not change FPins, as this loop is
// walking it.
void TQdbDataFile::ForgetPins() {
  for (TQdbRecordPin* pin : FPins) pin->Forget();
}

// Writes through the page site, encrypting in the caller's own buffer. Source is therefore not
// const, and holds cipher text while the write runs.
TQdbEngineResult TQdbDataFile::WriteBytes(std::span<uint8_t> Source, bool Encrypt, int64_t Position) {
  // A record a pin copied may be the one written; one in place follows by itself, but the
  // count or the header may change too.
  ForgetPins();
  TQdbEncryption* encryption =
      Encrypt && FCryptor && FCryptor->Encryption() ? FCryptor->Encryption() : nullptr;
  TQdbEngineResult result = TQdbEngineResult::Success();
  try {
    if (!FPageSite || Position < 0) throw Exception(u"no page site or negative position");
    if (encryption) encryption->EncryptBlock(Source);
    // The inner handler catches a failed write so that control still reaches DecryptBlock below.
    // Otherwise the caller would get its record back encrypted.
    try {
      const int64_t pageSize = FStorage->PageSize();
      size_t done = 0;
      while (done < Source.size()) {
        const TQdbSizeQuotient page = DivideBySize(Position + int64_t(done), pageSize);
        const int32_t pageNo = int32_t(page.Quotient);
        const size_t inPage = size_t(page.Remainder);
        const size_t count = std::min(size_t(pageSize) - inPage, Source.size() - done);
        // An existing page is loaded first, since the write may cover only part of it and the
        // other bytes must survive. A page past the end has nothing to load and is started fresh.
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

// Reads the id that will be handed out next, not the last one used. An offset of zero or less
// means this file stores no counter. RecordId is untouched on failure.
TQdbEngineResult TQdbDataFile::ReadNextRecordId(uint32_t& RecordId) {
  if (GetNextRecordIdOffset() <= 0) return SetError(TQdbEngineCode::ErrorReadingFile, {FileName()});
  uint8_t bytes[4];
  const TQdbEngineResult result = ReadBytes(bytes, false, GetNextRecordIdOffset());
  if (result.Failed()) return result;
  RecordId = TvnMemory::ReadUInt32(bytes, 0);
  return TQdbEngineResult::Success();
}

// Goes by the level's ReadOnly feature, whatever the level's number.
TQdbEngineResult TQdbDataFile::RefuseLevel1Write(int16_t Level) {
  return LevelFeatures(Level).ReadOnly ? SetError(TQdbEngineCode::FeatureNotSupportedByLevel, {FileName(), u"Writing"})
                    : TQdbEngineResult::Success();
}

TQdbEngineResult TQdbDataFile::WriteNextRecordId(uint32_t RecordId) {
  if (const TQdbEngineResult refused = RefuseLevel1Write(FLevel); refused.Failed()) return refused;
  // Without a stored counter the write would land on other header bytes.
  if (GetNextRecordIdOffset() <= 0) return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  uint8_t bytes[4];
  TvnMemory::WriteUInt32(bytes, 0, RecordId);
  return WriteBytes(bytes, false, GetNextRecordIdOffset());
}

// Hands out the stored value and stores the one after it: with 42 in the file the caller gets 42
// and the file then holds 43. If the write fails RecordId is already set, so the result must be
// checked before the id is used.
TQdbEngineResult TQdbDataFile::ObtainNewRecordId(uint32_t& RecordId) {
  TQdbEngineResult result = ReadNextRecordId(RecordId);
  if (result.Succeeded()) result = WriteNextRecordId(RecordId + 1);
  return result;
}

// Takes back an id only if it was the last one handed out. With 43 stored, revoking 42 puts 42
// back. With 44 stored, 43 has been given out since, so the counter stays, 42 is left as a gap and
// the call still succeeds.
TQdbEngineResult TQdbDataFile::RevokeRecordId(uint32_t RecordId) {
  uint32_t stored = 0;
  const TQdbEngineResult result = ReadNextRecordId(stored);
  if (result.Failed()) return result;
  return stored == RecordId + 1 ? WriteNextRecordId(RecordId) : TQdbEngineResult::Success();
}

TQdbEngineResult TQdbDataFile::ReadIndexNamesW() {
  FIndexNames.clear();
  // The count first, then only the slots it names: the list has room for the most names a
  // table may have, and most tables have a few.
  uint8_t countBytes[2];
  if (const TQdbEngineResult result = ReadBytes(countBytes, false, GetIndexNamesOffset()); result.Failed()) return result;
  const int16_t count = TvnMemory::ReadInt16(countBytes, 0);
  // Checked before anything is allocated. A count of 5 needs 2 + 90 * 5 = 452 bytes, which must
  // fit the space set aside for the list.
  if (count > kMaxIndexNames || 2 + int64_t(kIndexNameSlot) * count > GetIndexNamesSize())
    return SetError(TQdbEngineCode::UnknownTableVersion, {});
  // A negative count passes the test above and is treated as no names: the buffer holds just the
  // count and the loop does not run.
  std::vector<uint8_t> list(2 + size_t(kIndexNameSlot) * size_t(std::max<int16_t>(count, 0)));
  // Reads the count again along with the slots, so the offsets below match those used by
  // WriteIndexNamesW.
  if (const TQdbEngineResult result = ReadBytes(list, false, GetIndexNamesOffset()); result.Failed()) return result;
  for (int i = 0; i < count; ++i) {
    const size_t at = 2 + size_t(kIndexNameSlot) * i;
    const uint16_t length = TvnMemory::ReadUInt16(list, at);
    // Refuses a bad length before it decides how much is allocated and read.
    if (length > kMaxIndexNameLength) return SetError(TQdbEngineCode::UnknownTableVersion, {});
    std::u16string name(length, u'\0');
    for (size_t c = 0; c < length; ++c) name[c] = char16_t(TvnMemory::ReadUInt16(list, at + 2 + 2 * c));
    FIndexNames.push_back(std::move(name));
  }
  return TQdbEngineResult::Success();
}

// Stores the names in the clear, as ReadIndexNamesW expects. Both limits are tested before any
// byte is written, so a refusal leaves the stored list as it was.
TQdbEngineResult TQdbDataFile::WriteIndexNamesW() {
  // Names beyond the list's room cannot be stored: refuse them rather than drop them.
  if (FIndexNames.size() > size_t(kMaxIndexNames))
    return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  for (const auto& name : FIndexNames)
    if (name.size() > size_t(kMaxIndexNameLength))
      return SetError(TQdbEngineCode::ErrorWritingFile, {FileName()});
  // Starts zeroed, so the unused end of each slot is written as zeros. Only slots in use are
  // written. Older ones beyond them stay in the file, hidden by the count.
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

namespace {

// The schema block's values as stored; SchemaBlockFields lists them in file order.
struct TStoredColumn {
  int16_t Type = 0;
  std::u16string Name;
  uint32_t Options = 0;
  int32_t Size = 0;
  std::u16string Calculation;
  std::u16string Text;  // collation of text and memo columns, enumeration items, linked table
  uint16_t MaxLen = 0;  // text columns; the type gives it back, so it is not read
  int16_t Extra = 0;    // scale of a Float, precision of a Time
};

// Written and read only from level 6 on; below that the list stays out of the block.
struct TStoredTypeDef {
  std::u16string Name;
  int16_t TypeCode = 0;
  int16_t SuperTypeCode = 0;
};

struct TStoredKey {
  bool Primary = false;
  std::u16string Name;
  std::u16string Columns;
};

// Reserved is written empty and ignored on reading, but it has to be passed over to reach the next
// field.
struct TStoredCheck {
  std::u16string Name;
  std::u16string Condition;
  std::u16string Reserved;
};

struct TStoredForeignKey {
  std::u16string Name;
  std::u16string Columns;
  std::u16string ParentTable;
  std::u16string ParentColumns;
  // Both actions are raw bytes here. ReadSchemaBlock checks their range before turning them into
  // TQdbReferentialAction.
  uint8_t UpdateAction = 0;
  uint8_t DeleteAction = 0;
};

struct TSchemaBlock {
  uint16_t MarkerLength = kMarkerLength;
  std::array<char16_t, kMarkerLength> Marker{};
  uint16_t PasswordLength = 0;
  std::array<char16_t, kPasswordSlot> Password{};  // the stored form, zeros after it
  std::u16string Collation;
  uint32_t Capacity = 0;
  uint16_t RecordSize = 0;
  std::u16string RecordIdSpec;
  bool UniqueId = false;  // stored only with a record-id index
  std::vector<TStoredTypeDef> Types;  // level 6
  // Kept apart from Columns so that a reader can check the number before the list is sized by it.
  uint16_t ColumnCount = 0;
  std::vector<TStoredColumn> Columns;
  std::vector<TStoredKey> Keys;
  std::vector<TStoredCheck> Checks;
  std::vector<TStoredForeignKey> ForeignKeys;
};

// What a writer does not check: it made the values itself.
struct TNoSchemaChecks {
  void Key(const TSchemaBlock&) {}
  void Counts(const TSchemaBlock&) {}
};

// The schema block, field by field, for writing and reading. A reader checks the key right
// after the password slot (a wrong key decrypts the rest to noise) and the counts before the
// columns.
template <class Io, class Checks>
void SchemaBlockFields(Io& io, TSchemaBlock& b, int16_t level, Checks&& checks) {
  io.U16(b.MarkerLength);
  io.Units(b.Marker);
  io.U16(b.PasswordLength);
  io.Units(b.Password);
  checks.Key(b);
  io.String16(b.Collation);
  io.U32(b.Capacity);
  io.Zeros(4);
  io.U16(b.RecordSize);
  io.Zeros(2);
  io.String16(b.RecordIdSpec);
  // Depends on the spec just read or written: with no record-id index the flag takes no byte at
  // all, so both sides must decide from the same value.
  if (!b.RecordIdSpec.empty()) io.U8(b.UniqueId);
  if (level >= 6)
    io.List16(b.Types, [&](TStoredTypeDef& t) {
      io.String16(t.Name);
      io.U16(t.TypeCode);
      io.U16(t.SuperTypeCode);
    });
  io.U16(b.ColumnCount);
  checks.Counts(b);
  // Makes the entries when reading. When writing, the count was taken from the same definitions as
  // the list, so nothing changes.
  b.Columns.resize(b.ColumnCount);
  for (TStoredColumn& c : b.Columns) {
    io.U8(c.Type);
    io.String16(c.Name);
    io.U32(c.Options);
    io.U16(c.Size);
    io.String16(c.Calculation);
    // The type byte decides which fields follow, and there is no length to skip by. A case that
    // differed from what was written would shift everything after it. Types without a case have no
    // tail.
    switch (c.Type) {
      case ctString:
      case ctWideString:
        io.String16(c.Text);
        io.U16(c.MaxLen);
        break;
      case ctMemo:
      case ctWideMemo:
      case ctEnum:
      case ctLink:
      case ctRelation:
        io.String16(c.Text);
        break;
      case ctFloat:
      case ctTime:
        io.U8(c.Extra);
        break;
      default:
        break;
    }
  }
  io.List16(b.Keys, [&](TStoredKey& k) {
    io.U8(k.Primary);
    io.String16(k.Name);
    io.String16(k.Columns);
  });
  io.List16(b.Checks, [&](TStoredCheck& c) {
    io.String16(c.Name);
    io.String16(c.Condition);
    io.String16(c.Reserved);
  });
  io.List16(b.ForeignKeys, [&](TStoredForeignKey& k) {
    io.String16(k.Name);
    io.String16(k.Columns);
    io.String16(k.ParentTable);
    io.String16(k.ParentColumns);
    io.U8(k.UpdateAction);
    io.U8(k.DeleteAction);
  });
}

}  // namespace

// Writes a 4-byte length and then the block, and moves Position to the first byte after it. FLevel
// must be set, since it selects the password form, the fields and the text of the calculations and
// conditions. Errors are thrown.
void TQdbDataFile::WriteSchemaBlock(int64_t& Position, int32_t Capacity,
                                    const std::u16string& CollationName, const TQdbTableDefs& Defs) {
  TSchemaBlock b;
  const std::u16string marker = RandomMarker();
  std::copy(marker.begin(), marker.end(), b.Marker.begin());
  const std::u16string password =
      FCryptor ? StoredPassword(FCryptor->Password(), FLevel) : std::u16string();
  // Checked before the copy below, which would otherwise run past the fixed slot.
  if (password.size() > size_t(kPasswordSlot)) throw EQdbEngine(TQdbEngineCode::InvalidPassword);
  b.PasswordLength = uint16_t(password.size());
  std::copy(password.begin(), password.end(), b.Password.begin());
  b.Collation = CollationName;
  b.Capacity = uint32_t(Capacity);
  b.RecordSize = uint16_t(Defs.ColumnDefs.GetRecordSize());
  // Without a record-id column the spec stays empty, and then the flag is not stored either.
  if (const auto* recordId = dynamic_cast<const TQdbRecordIdColumnDef*>(Defs.ColumnDefs.FindFirst(ctRecordId))) {
    b.RecordIdSpec = recordId->IndexSpec;
    b.UniqueId = recordId->GetUniqueIdInfo();
  }
  // Types may be null, which leaves the list empty.
  for (int i = 0; Defs.Types && i < Defs.Types->Count(); ++i) {
    const auto& type = dynamic_cast<const TQdbTypeDef&>(*Defs.Types->GetNamedDef(i));
    b.Types.push_back({type.Name(), type.TypeCode, type.SuperTypeCode});
  }
  b.ColumnCount = uint16_t(Defs.ColumnDefs.GetCount());
  for (int i = 0; i < Defs.ColumnDefs.GetCount(); ++i) {
    const TQdbColumnDef& def = *Defs.ColumnDefs.GetColumnDef(i);
    TStoredColumn& c = b.Columns.emplace_back();
    c.Type = def.GetColumnType();
    c.Name = def.Name;
    c.Options = def.Options;
    c.Size = def.Size;
    c.Calculation = TQdbServices::GetCalculationDef(def.Calculation(), FLevel);
    switch (c.Type) {
      case ctString:
      case ctWideString:
        c.Text = def.GetCollation();
        c.MaxLen = uint16_t(dynamic_cast<const TQdbTextColumnDef&>(def).GetMaxLen());
        break;
      case ctMemo:
      case ctWideMemo:
        c.Text = def.GetCollation();
        break;
      case ctFloat:
        c.Extra = int16_t(dynamic_cast<const TQdbNumberColumnDef&>(def).GetScale());
        break;
      case ctTime:
        c.Extra = int16_t(static_cast<const TQdbDateTimeType*>(def.DataType)->Precision());
        break;
      case ctEnum:
        // The newline is also the separator CreateStoredColumnDef splits on, so the two must stay
        // the same.
        c.Text = dynamic_cast<const TQdbEnumColumnDef&>(def).CalcEnumValueList(u"\n");
        break;
      case ctLink:
      case ctRelation:
        c.Text = dynamic_cast<const TQdbAdlColumnDef&>(def).LinkedTable;
        break;
      default:
        break;
    }
  }
  for (int i = 0; i < Defs.KeyDefs.Count(); ++i) {
    const auto& key = dynamic_cast<const TQdbCandidateKeyDef&>(*Defs.KeyDefs.GetNamedDef(i));
    b.Keys.push_back({key.IsPrimary(), key.Name(), key.GetColumnNamesStr()});
  }
  for (int i = 0; i < Defs.CheckDefs.Count(); ++i) {
    const auto& check = dynamic_cast<const TQdbCheckDef&>(*Defs.CheckDefs.GetNamedDef(i));
    b.Checks.push_back({check.Name(), TQdbServices::GetConditionDef(check.Condition(), FLevel), u""});
  }
  for (int i = 0; i < Defs.ForeignKeyDefs.Count(); ++i) {
    const auto& key = dynamic_cast<const TQdbForeignKeyDef&>(*Defs.ForeignKeyDefs.GetNamedDef(i));
    b.ForeignKeys.push_back({key.Name(), key.ColumnNamesStr(), key.ParentTableName(), key.ParentColumnNamesStr(),
                             uint8_t(key.UpdateAction()), uint8_t(key.DeleteAction())});
  }
  TQdbByteWriter w;
  TQdbFieldWriter io(w);
  SchemaBlockFields(io, b, FLevel, TNoSchemaChecks{});

  std::vector<uint8_t>& block = w.Bytes();
  // Pads the block so that it ends on a multiple of 8192 with more than 8192 spare bytes. With
  // Position 512 and 3000 bytes: (512 + 4 + 3000 + 16384) / 8192 is 2, so the block ends at 16384
  // and its length is 16384 - 516 = 15868.
  const int64_t length = 8192 * ((Position + 4 + int64_t(block.size()) + 16384) / 8192) - Position - 4;
  block.resize(size_t(length));
  uint8_t lengthBytes[4];
  TvnMemory::WriteUInt32(lengthBytes, 0, uint32_t(length));
  // The length stays unencrypted because a reader needs it to know how much to read and decrypt.
  // It counts the padding but not its own 4 bytes.
  CheckIO(WriteBytes(lengthBytes, false, Position));
  CheckIO(WriteBytes(block, true, Position + 4));
  Position += 4 + length;
}

// Reverses WriteSchemaBlock: fills Defs, Capacity and CollationName, sets FRecordSize and
// FRecordIdPosition, and moves Position past the block. The whole block is parsed before Defs is
// touched, but a later error can still leave Defs partly filled, so callers should drop it when
// this throws.
void TQdbDataFile::ReadSchemaBlock(int64_t& Position, int32_t& Capacity,
                                   std::u16string& CollationName, const TQdbTableDefs& Defs) {
  uint8_t lengthBytes[4];
  CheckIO(ReadBytes(lengthBytes, false, Position));
  const uint32_t length = TvnMemory::ReadUInt32(lengthBytes, 0);
  // The length decides an allocation and the position of record 1: it must lie in the file.
  if (int64_t(length) > FStorage->Size() - Position - 4)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"schema block longer than the file");
  // Left unset: the read fills every byte or fails (the block is padded to whole pages, most
  // of it zeros that would be written twice).
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(length);
  const std::span<uint8_t> block(buffer.get(), length);
  CheckIO(ReadBytes(block, true, Position + 4));
  Position += 4 + int64_t(length);

  struct TChecks {
    TQdbDataFile& File;
    void Key(const TSchemaBlock& b) {
      // A wrong key decrypts to noise: a marker of another length is the wrong key too.
      if (b.MarkerLength != kMarkerLength ||
          std::any_of(std::begin(kMarkerChars), std::end(kMarkerChars),
                      [&](auto m) { return b.Marker[size_t(m.first)] != m.second; }) ||
          b.PasswordLength > kPasswordSlot)
        throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
      // The length was held to the slot's 40 units just above, so this range stays inside the
      // array.
      const std::u16string stored(b.Password.begin(), b.Password.begin() + b.PasswordLength);
      // Without a cryptor the expected password is empty, so a file that stores one is refused
      // here even if its bytes could be read.
      if (DecodeStoredPassword(stored, File.FLevel) !=
          (File.FCryptor ? File.FCryptor->Password() : std::u16string()))
        throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
    }
    void Counts(const TSchemaBlock& b) {
      if (b.ColumnCount == 0 || b.ColumnCount > kMaxColumns) File.RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"column count");
      if (b.RecordSize == 0 || b.RecordSize > kMaxRecordSize) File.RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"record size");
      // Stored unsigned but used as a signed number: 0x80000000 and above turn negative and are
      // refused along with zero.
      if (int32_t(b.Capacity) <= 0) File.RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"capacity");
    }
  };
  TSchemaBlock b;
  TQdbByteReader r(block, [this](std::u16string_view what) { RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, what); });
  TQdbFieldReader io(r);
  SchemaBlockFields(io, b, FLevel, TChecks{*this});

  CollationName = b.Collation;
  Capacity = int32_t(b.Capacity);
  FRecordSize = b.RecordSize;
  for (TStoredTypeDef& t : b.Types)
    if (Defs.Types) Defs.Types->Add(new TQdbTypeDef(std::move(t.Name), t.TypeCode, t.SuperTypeCode));
  // Stays -1 unless AddColumnDef meets a record-id column below.
  FRecordIdPosition = -1;
  for (size_t i = 0; i < b.Columns.size(); ++i) {
    TStoredColumn& c = b.Columns[i];
    std::unique_ptr<TQdbColumnDef> def;
    try {
      def = CreateStoredColumnDef(std::move(c.Name), c.Type, CollationName, FLevel, std::move(c.Text), c.Options,
                                  c.Extra, c.Size);
    } catch (const EQdbEngine&) {
      // A creation error is treated like an unknown type, so both end in the same header error
      // with the column's number, counted from 1.
      def.reset();
    }
    if (!def) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"column " + std::u16string(Format(u"%d", {int(i) + 1})));
    // Has to happen before AddColumnDef, which takes the definition away.
    if (!c.Calculation.empty()) def->SetCalculation(FServices.CreateCalculation(c.Calculation, FLevel));
    AddColumnDef(Defs.ColumnDefs, std::move(def));
  }
  // The size worked out from the rebuilt columns must equal the stored one. If the file says 120
  // and the columns add up to 118, field offsets would not match the records, so the table is
  // refused.
  if (Defs.ColumnDefs.GetCount() != b.ColumnCount || Defs.ColumnDefs.GetRecordSize() != FRecordSize)
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"columns do not match the record size");
  if (auto* recordId = dynamic_cast<TQdbRecordIdColumnDef*>(Defs.ColumnDefs.FindFirst(ctRecordId))) {
    recordId->SetIndexSpec(b.RecordIdSpec);
    recordId->SetUniqueIdInfo(b.UniqueId);
  } else if (!b.RecordIdSpec.empty()) {
    RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"record-id index without a record-id column");
  }

  // Leaves just the stored keys in the list.
  Defs.KeyDefs.Clear();
  for (TStoredKey& k : b.Keys) Defs.KeyDefs.Add(new TQdbCandidateKeyDef(std::move(k.Name), k.Columns, k.Primary));
  for (TStoredCheck& c : b.Checks)
    Defs.CheckDefs.Add(new TQdbCheckDef(std::move(c.Name), FServices.CreateCondition(c.Condition, FLevel)));
  for (TStoredForeignKey& k : b.ForeignKeys) {
    // Tested before the cast, so that no value outside the enumeration gets into a definition.
    if (k.UpdateAction > traCascade || k.DeleteAction > traCascade) RaiseHeaderError(TQdbEngineCode::UnknownTableVersion, u"foreign-key action");
    Defs.ForeignKeyDefs.Add(TQdbForeignKeyDef::CreateStr(std::move(k.Name), k.Columns, std::move(k.ParentTable),
                                                         k.ParentColumns, TQdbReferentialAction(k.UpdateAction),
                                                         TQdbReferentialAction(k.DeleteAction))
                                .release());
  }
}

// Builds a column from its stored values; Text is a collation, a list of items or a linked table,
// depending on the type. Returns null for a type code that has no data type, which ReadSchemaBlock
// reports as a header error.
std::unique_ptr<TQdbColumnDef> TQdbDataFile::CreateStoredColumnDef(
    std::u16string Name, int16_t TypeCode, std::u16string_view TableCollation, int16_t Level,
    std::u16string Text, uint32_t Options, int16_t Extra, int32_t Size) {
  const bool nullable = (Options & kColumnNullable) != 0;
  switch (TypeCode) {
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo: {
      // A column stored without a collation of its own takes the table's.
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
      // Extra carries a precision only for ctTime. The block stores none for the other two, so on
      // reading they arrive with 0.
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
      // Only link columns have a use for Text here; for other types it is dropped.
      if (auto* link = dynamic_cast<TQdbAdlColumnDef*>(def.get())) link->LinkedTable = std::move(Text);
      return def;
    }
  }
}

// Def must not be null. A link to "@" means the table itself and is replaced by the name taken
// from the file, so a self-link still fits after the file is renamed.
void TQdbDataFile::AddColumnDef(TQdbColumnDefs& ColumnDefs, std::unique_ptr<TQdbColumnDef> Def) {
  if (auto* link = dynamic_cast<TQdbAdlColumnDef*>(Def.get()); link && link->LinkedTable == u"@")
    link->LinkedTable = TableName();
  // The type is read now because Def is empty after the move, and the position only after Add,
  // from the definition in the list.
  const bool isRecordId = Def->GetColumnType() == ctRecordId;
  const int index = ColumnDefs.Add(std::move(Def));
  if (isRecordId) FRecordIdPosition = ColumnDefs.GetColumnDef(index)->Position;
}
