#include "engine/storage/locking/QdbRedoLog.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbMessages.h"
#include "engine/foundation/files/QdbStream.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "platform/rtl/FileUtils.h"

namespace {

constexpr uint8_t kExclusiveReadWrite = fmOpenReadWrite | fmShareExclusive;
constexpr int32_t kEntryHead = 5;  // action and number
constexpr int32_t kTrailer = 4;

}  // namespace

TQdbRedoLog::TQdbRedoLog(TvnFileSystem& fileSystem, const std::u16string& tableName, int16_t tableLevel,
                         bool isRel, int32_t recordSize)
    : FFileSystem(fileSystem),
      FFileName(tableName + (tableLevel >= 6 ? u".qdbr" : isRel ? u".rtr" : u".tra")),
      FRecordSize(std::max(recordSize, 0)),
      FLastActionRecBuffer(FRecordSize, 0) {}

TQdbRedoLog::~TQdbRedoLog() { Close(); }

int16_t TQdbRedoLog::NewFile() {
  FLogFile = std::make_unique<TvnFileSystemQdbStream>(FFileSystem);
  const int16_t result = FLogFile->Rewrite(FFileName, kExclusiveReadWrite, 0);
  if (result != 0) {
    FLogFile.reset();
    return result;
  }
  std::array<uint8_t, kHeaderSize> header{};
  TvnMemory::WriteUInt32(header, 0, kMagic);
  if (const int16_t written = FLogFile->WriteNBytes(0, kHeaderSize, header.data(), false); written != 0) {
    FLogFile.reset();
    return written;
  }
  FPosition = kHeaderSize;
  return 0;
}

int16_t TQdbRedoLog::Open() {
  FLogFile = std::make_unique<TvnFileSystemQdbStream>(FFileSystem);
  if (const int16_t result = FLogFile->Reset(FFileName, kExclusiveReadWrite); result != 0) {
    FLogFile.reset();
    return result;
  }
  const int64_t size = FLogFile->Size();
  std::array<uint8_t, 4> magic{};
  if (size < kHeaderSize || FLogFile->ReadNBytes(0, 4, magic.data(), false) != 0 ||
      TvnMemory::ReadUInt32(magic, 0) != kMagic) {
    FLogFile.reset();
    return -1;
  }
  FPosition = size;
  try {
    CheckEntries();
  } catch (...) {
    FLogFile.reset();
    throw;
  }
  return 0;
}

void TQdbRedoLog::Close() { FLogFile.reset(); }

void TQdbRedoLog::Erase() {
  Close();
  FFileSystem.DeleteFile(FFileName);
}

// ----- writing -----

void TQdbRedoLog::AppendEntry(std::vector<uint8_t>& out, TQdbTableActionKind kind, int32_t number,
                              TvnConstBytes payload) {
  const std::size_t start = out.size();
  const std::size_t length = kEntryHead + payload.size();
  if (length > static_cast<std::size_t>(INT32_MAX - kTrailer))
    throw EQdbEngine(3, {FFileName});  // an entry the trailer cannot describe
  out.resize(start + length + kTrailer);
  const TvnBytes entry = TvnBytes(out).subspan(start);
  TvnMemory::WriteUInt8(entry, 0, kind);
  TvnMemory::WriteInt32(entry, 1, number);
  if (!payload.empty()) TvnMemory::Copy(payload, entry, kEntryHead);
  TvnMemory::WriteInt32(entry, length, static_cast<int32_t>(length));
}

void TQdbRedoLog::AppendRecordEntry(TQdbTableActionKind kind, int32_t recordNo, TvnConstBytes recBuffer,
                                    const TQdbBlobDataList& blobs) {
  if (!FLogFile) throw EQdbEngine(3, {FFileName});
  std::vector<uint8_t> bytes;
  if (kind == takInsert) {
    AppendEntry(bytes, kind, recordNo, {});
  } else {
    if (recBuffer.size() < static_cast<std::size_t>(FRecordSize)) throw EQdbEngine(3, {FFileName});
    AppendEntry(bytes, kind, recordNo, recBuffer.first(FRecordSize));
    for (const TQdbBlobData& blob : blobs) {
      if (blob.FieldNo <= 0) continue;
      if (!blob.WideData.empty()) {
        AppendEntry(bytes, takWideMemo, blob.FieldNo,
                    {reinterpret_cast<const uint8_t*>(blob.WideData.data()), blob.WideData.size() * 2});
      } else {
        AppendEntry(bytes, takBlob, blob.FieldNo,
                    {reinterpret_cast<const uint8_t*>(blob.AnsiData.data()), blob.AnsiData.size()});
      }
    }
  }
  // One write for the record entry and its blob entries: a process that dies leaves the
  // action whole or not at all.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) ||
      FLogFile->WriteNBytes(FPosition, static_cast<int32_t>(bytes.size()), bytes.data(), false) != 0)
    throw EQdbEngine(3, {FFileName});
  FPosition += static_cast<int64_t>(bytes.size());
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
             Format(u": the redo log is damaged at byte %d (%s); it is kept and nothing was undone from it",
                    {at, std::u16string(reason)}));
}

void TQdbRedoLog::Read(int64_t pos, TvnBytes bytes) {
  if (!FLogFile || FLogFile->ReadNBytes(pos, static_cast<int32_t>(bytes.size()), bytes.data(), false) != 0)
    throw EQdbEngine(2, {FFileName});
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
  bool valid = false;
  switch (kind) {
    case takInsert:
      valid = entry.PayloadSize == 0 && entry.Number > 0;
      break;
    case takUpdate:
    case takDelete:
    case takDeleteMovedBack:
      valid = entry.PayloadSize == FRecordSize && entry.Number > 0;
      break;
    case takWideMemo:
      valid = entry.PayloadSize % 2 == 0;
      [[fallthrough]];
    case takBlob:
      // Every column takes at least one byte of the record, so a field number is bounded
      // by the record size.
      valid = (kind == takBlob || valid) && entry.Number > 0 && entry.Number <= FRecordSize;
      break;
    default:
      break;
  }
  if (!valid) RaiseDamaged(entry.Start, u"an entry does not match its action");
  entry.Kind = static_cast<TQdbTableActionKind>(kind);
  return entry;
}

void TQdbRedoLog::CheckEntries() {
  bool blobsPending = false;
  int64_t pos = FPosition;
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

int16_t TQdbRedoLog::UndoAction(IQdbUndoTable& table, std::vector<uint8_t>& current) {
  const int32_t recordNo = FLastActionRecordNo;
  const TvnBytes logged(FLastActionRecBuffer);
  int16_t result = 0;
  switch (FLastActionKind) {
    case takInsert:
      result = table.ReadRecord(recordNo, current);
      if (result >= 0) result = table.DeleteRecord(current, recordNo);
      break;
    case takUpdate:
      // The old values go back into the chains the record holds now.
      result = table.ReadRecord(recordNo, current);
      if (result < 0) break;
      table.CopyBlobBlocks(current, logged);
      result = table.ReplaceRecord(logged, current, FLastActionBlobs, recordNo);
      break;
    case takDelete:
    case takDeleteMovedBack: {
      const std::vector<uint8_t> zeros(FRecordSize, 0);
      table.CopyBlobBlocks(zeros, logged);
      if (FLastActionKind == takDelete && table.GetRecordCount() < recordNo) {
        const int32_t appended = table.AppendRecord(logged, FLastActionBlobs);
        result = appended < 0 ? static_cast<int16_t>(appended) : 0;
        break;
      }
      // The record now at RecordNo is the one the delete moved there. It goes back to the
      // end with its own chains first, so that no failure can lose it; then the deleted
      // record takes its place again.
      result = table.ReadRecord(recordNo, current);
      if (result < 0) break;
      if (FLastActionKind == takDelete) {
        const int32_t appended = table.AppendRecord(current, {});
        if (appended < 0) {
          result = static_cast<int16_t>(appended);
          break;
        }
        const uint8_t movedBack = takDeleteMovedBack;
        if (FLogFile->WriteNBytes(FPosition, 1, &movedBack, false) != 0) {
          result = -3;
          break;
        }
      }
      result = table.ReplaceRecord(logged, current, FLastActionBlobs, recordNo);
      break;
    }
    case takBlob:
    case takWideMemo:
      break;
  }
  return result;
}

int16_t TQdbRedoLog::Undo(IQdbUndoTable& table) {
  std::vector<uint8_t> current(FRecordSize, 0);
  int16_t result = 0;
  while (ReadPriorAction()) {
    result = UndoAction(table, current);
    if (result < 0) break;
    // The action is undone: it leaves the log, so that a later attempt never repeats it.
    if (FLogFile->Cut(FPosition) != 0) {
      result = -3;
      break;
    }
  }
  if (result < 0) {
    Close();
    return result;
  }
  Erase();
  return result;
}
