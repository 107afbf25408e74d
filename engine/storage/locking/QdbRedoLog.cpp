#include "engine/storage/locking/QdbRedoLog.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbMessages.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/QdbStream.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "platform/rtl/FileUtils.h"

namespace {

constexpr uint8_t kExclusiveReadWrite = fmOpenReadWrite | fmShareExclusive;
constexpr int32_t kEntryHead = 5;  // action and number
constexpr int32_t kTrailer = 4;

}  // namespace

TQdbRedoLog::TQdbRedoLog(TvnFileSystem& fileSystem, std::u16string fileName, int32_t recordSize)
    : FFileSystem(fileSystem),
      FFileName(std::move(fileName)),
      FRecordSize(std::max(recordSize, 0)) {}

TQdbRedoLog::~TQdbRedoLog() {
  try {
    Close();
  } catch (...) {
    // Erase and Close report a failed close to their callers.
  }
}

std::u16string TQdbRedoLog::FileNameOf(const std::u16string& tableName, int16_t tableLevel, bool isRel) {
  return tableName + std::u16string(LevelFeatures(tableLevel).RedoLogExtension.Of(isRel));
}

void TQdbRedoLog::NewFile(std::vector<uint8_t> tailMemory) {
  // No file yet: the first write-back that carries the log makes it (WriteTail), header and
  // first actions together. A transaction whose changes reach the files only at its commit
  // never makes one. Until then the session holds the table's write level, which keeps every
  // other session out of the table (a session gives that level back only after a write-back,
  // which makes the file); and a log without a file, like an empty one, holds nothing to undo.
  FLogFile.reset();
  FFileDue = true;
  FDueOpen = true;
  FWritten = 0;
  FTail = std::move(tailMemory);
  FTail.assign(kHeaderSize, 0);
  TvnMemory::WriteUInt32(FTail, 0, kMagic);
  FPosition = kHeaderSize;
  FUndoState = TQdbUndoState::usNone;
  FNameSynced = false;
}

bool TQdbRedoLog::OpenFile() {
  FLogFile = std::make_unique<TvnFileSystemQdbStream>(FFileSystem);
  if (FLogFile->Reset(FFileName, kExclusiveReadWrite) == 0) return true;
  FLogFile.reset();
  return false;
}

bool TQdbRedoLog::HasHeader() {
  if (FLogFile->Size() < kHeaderSize) return false;
  std::array<uint8_t, 4> magic{};
  // A header that cannot be read is not a missing one: a log taken for headerless is removed,
  // and with it the undo of a transaction whose pages may be in the table's files.
  if (FLogFile->ReadNBytes(0, 4, magic.data(), false) != 0) throw EQdbEngine(TQdbEngineCode::ErrorReadingFile, {FFileName});
  return TvnMemory::ReadUInt32(magic, 0) == kMagic;
}

bool TQdbRedoLog::RemoveIfHeaderless() {
  if (!OpenFile()) return false;
  bool headerless = false;
  try {
    headerless = !HasHeader();
  } catch (...) {
    Close();
    throw;
  }
  Close();
  return headerless && FFileSystem.DeleteFile(FFileName);
}

TQdbRedoLogOpening TQdbRedoLog::Open() {
  int64_t fileSize = 0;
  if (FFileDue) {
    // A log closed before any write-back made its file: the whole log is its tail.
    FDueOpen = true;
  } else {
    if (!OpenFile()) return TQdbRedoLogOpening::Unavailable;
    // A log this object closed for a commit that then failed keeps its unwritten tail: the
    // undo needs those actions too. Any other file holds the whole log.
    fileSize = FLogFile->Size();
    if (fileSize != FWritten) FTail.clear();
    FWritten = fileSize;
    bool headerless = false;
    try {
      headerless = !(FTail.size() >= size_t(kHeaderSize) && fileSize == 0) && !HasHeader();
    } catch (...) {
      FLogFile.reset();
      throw;
    }
    if (headerless) {
      FLogFile.reset();
      return TQdbRedoLogOpening::Headerless;
    }
  }
  const int64_t size = fileSize + int64_t(FTail.size());
  try {
    FPosition = SoundEnd(size);
  } catch (...) {
    FLogFile.reset();
    FDueOpen = false;
    throw;
  }
  // The torn tail leaves the file before anything is undone: a later attempt (after a failed
  // step) then finds only whole entries.
  if (FPosition < size) {
    if (FPosition > fileSize) {
      FTail.resize(size_t(FPosition - fileSize));
    } else if (FLogFile->Cut(FPosition) != 0) {
      FLogFile.reset();
      return TQdbRedoLogOpening::Unavailable;
    } else {
      FTail.clear();
      FWritten = FPosition;
    }
  }
  FUndoState = TQdbUndoState::usPending;
  return TQdbRedoLogOpening::Opened;
}

int64_t TQdbRedoLog::SoundEnd(int64_t size) {
  try {
    CheckEntries(size);
    return size;
  } catch (const EQdbEngine&) {
    // The tail does not chain back to the header: what a crash leaves of the last append
    // (cut short, or bytes that never reached the file). The actions that chain forward
    // from the header are kept.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    constexpr int64_t kChunk = 1 << 20;
    for (int64_t pos = 0; pos < size; pos += kChunk)
      Read(pos, TvnBytes(bytes).subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(std::min(kChunk, size - pos))));
    return TornTailStart(bytes);
  }
}

void TQdbRedoLog::Close() {
  // The stream goes whatever its closing says; a close that fails (a compound file that
  // cannot commit) is raised.
  FDueOpen = false;
  const std::unique_ptr<TvnFileSystemQdbStream> file = std::move(FLogFile);
  if (file) file->Close();
}

bool TQdbRedoLog::IsOpen() const { return FDueOpen || (FLogFile && FLogFile->IsOpen()); }

void TQdbRedoLog::EnlistTail(TQdbWriteBackScope& scope) {
  if (FTail.empty() || !IsOpen()) return;
  const size_t count = FTail.size();
  scope.Append({&FFileSystem, FFileName, FWritten, FTail, [this, count](bool sync) { WriteTail(count, sync); }});
}

void TQdbRedoLog::WriteTail(size_t count, bool sync) {
  count = std::min(count, FTail.size());
  if (FFileDue && FDueOpen) MakeFile();
  if (!IsOpen() || count > size_t(INT32_MAX) ||
      (count > 0 && FLogFile->WriteNBytes(FWritten, int32_t(count), FTail.data(), false) != 0))
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FFileName});
  FWritten += int64_t(count);
  FTail.erase(FTail.begin(), FTail.begin() + ptrdiff_t(count));
  if (!sync) return;
  if (!FLogFile->Sync()) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FFileName});
  if (FNameSynced) return;
  const std::u16string path = FFileSystem.ExpandFileName(FFileName);
  const size_t slash = path.find_last_of(u'/');
  if (!FFileSystem.FlushDirectory(slash == std::u16string::npos ? std::u16string() : path.substr(0, slash)))
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FFileName});
  FNameSynced = true;
}

void TQdbRedoLog::MakeFile() {
  auto file = std::make_unique<TvnFileSystemQdbStream>(FFileSystem);
  // A file left at the name (a log with nothing to undo) is emptied.
  if (file->Rewrite(FFileName, kExclusiveReadWrite, 0) != 0)
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FFileName});
  FLogFile = std::move(file);
  FFileDue = false;
  FDueOpen = false;
}

std::vector<uint8_t> TQdbRedoLog::TakeTailMemory() {
  // Emptied before it is moved out: the buffer leaves with no bytes, and the log is left with
  // none either.
  DropTail();
  return std::move(FTail);
}

void TQdbRedoLog::DropTail() {
  FTail.clear();
  if (FPosition > FWritten) FPosition = FWritten;
}

void TQdbRedoLog::Erase() {
  Close();
  FTail.clear();
  FWritten = 0;
  if (!FFileDue) FFileSystem.DeleteFile(FFileName);
  FFileDue = false;
}

// ----- writing -----

void TQdbRedoLog::AppendEntry(std::vector<uint8_t>& out, TQdbTableActionKind kind, int32_t number,
                              TvnConstBytes payload) {
  const std::size_t length = kEntryHead + payload.size();
  if (length > static_cast<std::size_t>(INT32_MAX - kTrailer))
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FFileName});  // an entry the trailer cannot describe
  std::array<uint8_t, kEntryHead> head;
  TvnMemory::WriteUInt8(head, 0, kind);
  TvnMemory::WriteInt32(head, 1, number);
  std::array<uint8_t, kTrailer> trailer;
  TvnMemory::WriteInt32(trailer, 0, static_cast<int32_t>(length));
  // Appended piece by piece: the payload is copied once, into bytes not cleared before.
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), trailer.begin(), trailer.end());
}

void TQdbRedoLog::AppendRecordEntry(TQdbTableActionKind kind, int32_t recordNo, TvnConstBytes recBuffer,
                                    const TQdbBlobDataList& blobs) {
  if (!IsOpen()) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FFileName});
  if (kind != takInsert && recBuffer.size() < static_cast<std::size_t>(FRecordSize))
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FFileName});
  if (FPosition != FWritten + int64_t(FTail.size())) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FFileName});
  // The action waits in the tail for the table's next write-back, whole: its entries go
  // there directly, and an entry that cannot be made takes the action's bytes out again.
  const std::size_t start = FTail.size();
  try {
    if (kind == takInsert) {
      AppendEntry(FTail, kind, recordNo, {});
    } else {
      AppendEntry(FTail, kind, recordNo, recBuffer.first(FRecordSize));
      for (const TQdbBlobData& blob : blobs) {
        if (blob.FieldNo <= 0) continue;
        if (!blob.WideData.empty()) {
          AppendEntry(FTail, takWideMemo, blob.FieldNo,
                      {reinterpret_cast<const uint8_t*>(blob.WideData.data()), blob.WideData.size() * 2});
        } else {
          AppendEntry(FTail, takBlob, blob.FieldNo,
                      {reinterpret_cast<const uint8_t*>(blob.AnsiData.data()), blob.AnsiData.size()});
        }
      }
    }
  } catch (...) {
    FTail.resize(start);
    throw;
  }
  FPosition += static_cast<int64_t>(FTail.size() - start);
}

void TQdbRedoLog::LogInsert(int32_t recordNo) { AppendRecordEntry(takInsert, recordNo, {}, {}); }

void TQdbRedoLog::LogUpdate(int32_t recordNo, TvnConstBytes recBuffer, const TQdbBlobDataList& blobDataList) {
  AppendRecordEntry(takUpdate, recordNo, recBuffer, blobDataList);
}

void TQdbRedoLog::LogDelete(int32_t recordNo, TvnConstBytes recBuffer, const TQdbBlobDataList& blobData) {
  AppendRecordEntry(takDelete, recordNo, recBuffer, blobData);
}

// ----- reading -----

void TQdbRedoLog::RaiseDamaged(int64_t at, std::u16string_view reason) {
  throw EQdbEngine::CreateMsg(
      2, Format(EngineMessage(2), {FFileName}) +
             Format(u": the redo log is damaged at byte %d (%s); it is kept with the actions not yet undone",
                    {at, std::u16string(reason)}));
}

void TQdbRedoLog::Read(int64_t pos, TvnBytes bytes) {
  // The part in the file, then the part still in the tail.
  const size_t inFile = pos >= FWritten ? 0 : size_t(std::min<int64_t>(FWritten - pos, int64_t(bytes.size())));
  if (inFile > 0 &&
      (!FLogFile || FLogFile->ReadNBytes(pos, static_cast<int32_t>(inFile), bytes.data(), false) != 0))
    throw EQdbEngine(TQdbEngineCode::ErrorReadingFile, {FFileName});
  if (inFile == bytes.size()) return;
  const int64_t from = pos + int64_t(inFile) - FWritten;
  if (from < 0 || from + int64_t(bytes.size() - inFile) > int64_t(FTail.size()))
    throw EQdbEngine(TQdbEngineCode::ErrorReadingFile, {FFileName});
  std::copy_n(FTail.begin() + ptrdiff_t(from), bytes.size() - inFile, bytes.begin() + ptrdiff_t(inFile));
}

TQdbRedoLog::TEntry TQdbRedoLog::ReadEntryBefore(int64_t end) {
  if (end < kHeaderSize + kEntryHead + kTrailer) RaiseDamaged(end, u"an entry is cut short");
  std::array<uint8_t, kTrailer> trailer;
  Read(end - kTrailer, trailer);
  const int32_t length = TvnMemory::ReadInt32(trailer, 0);
  if (length < kEntryHead || length > end - kTrailer - kHeaderSize)
    RaiseDamaged(end - kTrailer, u"an entry length points outside the log");
  TEntry entry;
  entry.Start = end - kTrailer - length;
  entry.PayloadSize = length - kEntryHead;
  std::array<uint8_t, kEntryHead> head;
  Read(entry.Start, head);
  const uint8_t kind = TvnMemory::ReadUInt8(head, 0);
  entry.Number = TvnMemory::ReadInt32(head, 1);
  if (!ValidEntry(kind, entry.Number, entry.PayloadSize))
    RaiseDamaged(entry.Start, u"an entry does not match its action");
  entry.Kind = static_cast<TQdbTableActionKind>(kind);
  return entry;
}

bool TQdbRedoLog::ValidEntry(uint8_t kind, int32_t number, int64_t payloadSize) const {
  switch (kind) {
    case takInsert:
      return payloadSize == 0 && number > 0;
    case takUpdate:
    case takDelete:
    case takDeleteMovedBack:
      return payloadSize == FRecordSize && number > 0;
    case takBlob:
    case takWideMemo:
      // Every column takes at least one byte of the record, so a field number is bounded
      // by the record size.
      return (kind == takBlob || payloadSize % 2 == 0) && number > 0 && number <= FRecordSize;
    default:
      return false;
  }
}

namespace {

bool IsRecordAction(uint8_t kind) {
  return kind == takInsert || kind == takUpdate || kind == takDelete || kind == takDeleteMovedBack;
}

}  // namespace

int64_t TQdbRedoLog::TornTailStart(TvnConstBytes log) const {
  // A boundary between entries reached from the header: the start of the action it lies in
  // (blob entries belong to the record entry before them) and whether blob entries may
  // follow. A blob entry cannot be measured from its head: its first end whose trailer
  // matches is tried first, and the later ones (a payload may hold a matching value) only
  // when that way leads nowhere. Where a way stops, the tail begins; the furthest such place
  // over all ways is the answer. Scanning is bounded: a log that needs more keeps the
  // furthest place found so far.
  struct TPlace {
    int64_t Pos;
    int64_t ActionStart;
    bool BlobsMayFollow;
    int64_t ScanFrom = 0;  // a blob entry taken up again: the lowest end still to try
  };
  const int64_t size = static_cast<int64_t>(log.size());
  int64_t budget = 16 * size + (1 << 20);
  const auto i32At = [&](int64_t pos) { return TvnMemory::ReadInt32(log, static_cast<std::size_t>(pos)); };
  int64_t soundEnd = kHeaderSize;
  std::vector<TPlace> pending{{kHeaderSize, kHeaderSize, false}};
  while (!pending.empty()) {
    const TPlace place = pending.back();
    pending.pop_back();
    const int64_t p = place.Pos;
    if (p == size) return size;  // whole after all
    const uint8_t kind = log[p];
    const bool headWhole = size - p >= kEntryHead;
    // By default the tail starts at P: the actions before it are whole, and what follows is
    // no entry (a record entry cut short, or bytes an append never wrote).
    int64_t tailStart = p;
    if (IsRecordAction(kind) && headWhole) {
      const int64_t payload = kind == takInsert ? 0 : FRecordSize;
      const int64_t end = p + kEntryHead + payload + kTrailer;
      if (ValidEntry(kind, i32At(p + 1), payload) && end <= size && i32At(end - kTrailer) == kEntryHead + payload)
        pending.push_back({end, p, kind != takInsert});
    } else if ((kind == takBlob || kind == takWideMemo) && place.BlobsMayFollow) {
      // A further blob value of the action: when it is cut short, so is the action, which
      // is then left out whole (its change was never made).
      if (headWhole) {
        const int32_t number = i32At(p + 1);
        if (!ValidEntry(kind, number, 0)) {
          soundEnd = std::max(soundEnd, p);
          continue;
        }
        int64_t end = std::max(place.ScanFrom, p + kEntryHead + kTrailer);
        for (; end <= size; ++end) {
          if (--budget < 0) return std::max(soundEnd, place.ActionStart);
          const int64_t length = end - kTrailer - p;
          if (i32At(end - kTrailer) == length && ValidEntry(kind, number, length - kEntryHead)) break;
        }
        if (end <= size) {
          pending.push_back({p, place.ActionStart, true, end + 1});
          pending.push_back({end, place.ActionStart, true});
          continue;
        }
        if (place.ScanFrom != 0) continue;  // a place taken up again: its first way was tried
      }
      tailStart = place.ActionStart;
    }
    soundEnd = std::max(soundEnd, tailStart);
  }
  return soundEnd;
}

void TQdbRedoLog::CheckEntries(int64_t end) {
  bool blobsPending = false;
  int64_t pos = end;
  while (pos > kHeaderSize) {
    const TEntry entry = ReadEntryBefore(pos);
    if (entry.Kind == takBlob || entry.Kind == takWideMemo)
      blobsPending = true;
    else if (entry.Kind == takInsert && blobsPending)
      RaiseDamaged(entry.Start, u"blob values follow an insert");
    else
      blobsPending = false;
    pos = entry.Start;
  }
  if (blobsPending) RaiseDamaged(kHeaderSize, u"blob values without their record");
}

bool TQdbRedoLog::ReadPriorAction() {
  // Only the values logged with this action: values of actions read earlier (possibly of
  // other records) must not be written back into this record.
  FLastActionBlobs.clear();
  while (FPosition > kHeaderSize) {
    const TEntry entry = ReadEntryBefore(FPosition);
    FLastActionKind = entry.Kind;
    FLastActionRecordNo = entry.Number;
    const int64_t payload = entry.Start + kEntryHead;
    switch (entry.Kind) {
      case takBlob:
      case takWideMemo: {
        if (FLastActionBlobs.size() < static_cast<std::size_t>(entry.Number)) FLastActionBlobs.resize(entry.Number);
        TQdbBlobData& blob = FLastActionBlobs[entry.Number - 1];
        blob.FieldNo = entry.Number;
        if (entry.Kind == takBlob) {
          blob.AnsiData.assign(entry.PayloadSize, '\0');
          if (entry.PayloadSize > 0) Read(payload, {reinterpret_cast<uint8_t*>(blob.AnsiData.data()), blob.AnsiData.size()});
        } else {
          blob.WideData.assign(entry.PayloadSize / 2, u'\0');
          if (entry.PayloadSize > 0) Read(payload, {reinterpret_cast<uint8_t*>(blob.WideData.data()), blob.WideData.size() * 2});
        }
        break;
      }
      case takUpdate:
      case takDelete:
      case takDeleteMovedBack:
        // Sized at the first record read back: most logs are never read.
        FLastActionRecBuffer.resize(size_t(FRecordSize));
        Read(payload, FLastActionRecBuffer);
        break;
      case takInsert:
        break;
    }
    FPosition = entry.Start;
    if (entry.Kind != takBlob && entry.Kind != takWideMemo) return true;
  }
  if (!FLastActionBlobs.empty()) RaiseDamaged(kHeaderSize, u"blob values without their record");
  return false;
}

// ----- undo -----

bool TQdbRedoLog::IsLoggedRecord(IQdbUndoTable& table, TvnConstBytes stored, TvnConstBytes logged) {
  if (!table.HasDistinctRecords()) return false;
  std::vector<uint8_t> record(logged.begin(), logged.end());
  table.CopyBlobBlocks(stored, record);
  return std::equal(record.begin(), record.end(), stored.begin(), stored.end());
}

TQdbEngineResult TQdbRedoLog::UndoAction(IQdbUndoTable& table, std::vector<uint8_t>& current) {
  const int32_t recordNo = FLastActionRecordNo;
  const TvnBytes logged(FLastActionRecBuffer);
  // The table's record operations answer engine results as numbers.
  const auto read = [&] { return table.ReadRecord(recordNo, current); };
  switch (FLastActionKind) {
    case takInsert: {
      TQdbEngineResult result = read();
      if (result.Succeeded()) result = table.DeleteRecord(current, recordNo);
      // A record that is not there never reached the file.
      if (result.Is(TQdbEngineCode::RecordNotFound)) return TQdbEngineResult::Success();
      return result;
    }
    case takUpdate: {
      // The old values go back into the chains the record holds now. A record that is not
      // there came with an insert that never reached the file (undone next).
      const TQdbEngineResult result = read();
      if (result.Is(TQdbEngineCode::RecordNotFound)) return TQdbEngineResult::Success();
      if (result.Failed()) return result;
      table.CopyBlobBlocks(current, logged);
      return table.ReplaceRecord(logged, current, FLastActionBlobs, recordNo);
    }
    case takDelete:
    case takDeleteMovedBack: {
      const std::vector<uint8_t> zeros(FRecordSize, 0);
      table.CopyBlobBlocks(zeros, logged);
      // The deleted record's number is free when it lies past the records (it was the last
      // one) or names no record (a table whose record numbers are record ids deletes in
      // place): the record is simply put back.
      const bool numberFree = FLastActionKind == takDelete &&
                              (table.GetRecordCount() < recordNo || read().Is(TQdbEngineCode::RecordNotFound));
      // The deleted record still in its place: the delete never reached the file.
      if (FLastActionKind == takDelete && !numberFree && IsLoggedRecord(table, current, logged))
        return TQdbEngineResult::Success();
      if (numberFree) {
        const TQdbEngineResult appended = table.AppendRecord(logged, FLastActionBlobs);
        return appended.Failed() ? appended : TQdbEngineResult::Success();
      }
      // The record now at RecordNo is the one the delete moved there. It goes back to the
      // end with its own chains first, so that no failure can lose it; then the deleted
      // record takes its place again. (A takDeleteMovedBack action has it back at the end
      // already.)
      if (const TQdbEngineResult result = read(); result.Failed()) return result;
      if (FLastActionKind == takDelete)
        if (const TQdbEngineResult appended = table.AppendRecord(current, {}); appended.Failed()) return appended;
      return table.ReplaceRecord(logged, current, FLastActionBlobs, recordNo);
    }
    case takBlob:
    case takWideMemo:
      break;
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbRedoLog::Undo(IQdbUndoTable& table) {
  // Until the last action is undone the table stands half undone, even when a step raises;
  // the log is closed however the undo ends, its file as it was.
  FUndoState = TQdbUndoState::usIncomplete;
  struct TClose {
    TQdbRedoLog& Log;
    ~TClose() {
      try {
        Log.Close();
      } catch (...) {
        // Nothing was written to the log: a close that fails loses nothing of it.
      }
    }
  } close{*this};
  std::vector<uint8_t> current(FRecordSize, 0);
  while (ReadPriorAction())
    if (const TQdbEngineResult result = UndoAction(table, current); result.Failed()) return result;
  FUndoState = TQdbUndoState::usUndone;
  return TQdbEngineResult::Success();
}
