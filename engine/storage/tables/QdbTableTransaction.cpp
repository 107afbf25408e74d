/*
 * Carries one redo log from its start to the write-back that ends it. FLog is the log in force;
 * End moves a closed one to FSpareLog and its buffer to FTailMemory, and the next Begin takes both
 * up again. Commit and finished undo both hang End on the write-back, so the log is held until its
 * removal has happened.
 */
#include "engine/storage/tables/QdbTableTransaction.h"

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "platform/rtl/Format.h"

void TQdbTableTransaction::Begin(TvnFileSystem& FileSystem, const std::u16string& FileName, int32_t RecordSize) {
  std::unique_ptr<TQdbRedoLog> log = std::move(FSpareLog);
  if (!log || !log->MadeFor(FileSystem, FileName, RecordSize))
    log = std::make_unique<TQdbRedoLog>(FileSystem, FileName, RecordSize);
  if (!FileSystem.SupportsExclusiveFiles() && FileSystem.FileExists(log->FileName()) && !log->RemoveIfHeaderless())
    throw EQdbEngine(TQdbEngineCode::TableLocked);
  // FLog is set only after NewFile succeeds, so a raise here does not leave a half-started log in
  // force.
  log->NewFile(std::move(FTailMemory));
  FLog = std::move(log);
}

void TQdbTableTransaction::End() {
  if (!FLog) return;
  // Capacity is tested, not size, since it is the memory held; a buffer above 32 MiB is freed
  // here.
  if (std::vector<uint8_t> memory = FLog->TakeTailMemory(); memory.capacity() <= kKeptTailMemory)
    FTailMemory = std::move(memory);
  // An open log is closed by its destructor, as before; a closed one holds nothing.
  if (FLog->IsOpen())
    FLog.reset();
  else
    FSpareLog = std::move(FLog);
}

void TQdbTableTransaction::Close() {
  End();
  FSpareLog.reset();
}

// A log must be held, by Begin or Adopt. An insert notes only the record number; update and delete
// also pass the record buffer and blob values.
void TQdbTableTransaction::Record(TQdbTableActionKind Action, int32_t RecordNo, const TQdbBlobDataList& BlobValues,
                                  TvnConstBytes RecBuffer) {
  switch (Action) {
    case takInsert:
      FLog->LogInsert(RecordNo);
      break;
    case takUpdate:
      FLog->LogUpdate(RecordNo, RecBuffer, BlobValues);
      break;
    case takDelete:
      FLog->LogDelete(RecordNo, RecBuffer, BlobValues);
      break;
    default:
      throw EQdbEngine(TQdbEngineCode::UnknownError, {Format(u"redo log action %d", {int32_t(Action)})});
  }
}

// False once JoinCommit has closed the log, until it is open again.
bool TQdbTableTransaction::Committable() const {
  return FLog && FLog->UndoState() == TQdbUndoState::usNone && FLog->IsOpen();
}

void TQdbTableTransaction::JoinCommit(TQdbWriteBackScope& Scope, TvnFileSystem& FileSystem) {
  FLog->Close();
  // A log whose file no write-back made has nothing to remove.
  if (FLog->HasFile()) Scope.Remove(FileSystem, FLog->FileName());
  // The callback keeps this pointer, so the object must outlive the scope's use of it.
  Scope.OnWritten([this] { End(); });
}

void TQdbTableTransaction::JoinWriteBack(TQdbWriteBackScope& Scope, TvnFileSystem& FileSystem) {
  if (!FLog) return;
  if (!UndoneInCache()) {
    FLog->EnlistTail(Scope);
    return;
  }
  if (FLog->HasFile()) Scope.Remove(FileSystem, FLog->FileName());
  Scope.OnWritten([this] { End(); });
}

void TQdbTableTransaction::DropTail() {
  if (FLog) FLog->DropTail();
}

bool TQdbTableTransaction::Running() const {
  return FLog && (FLog->UndoState() == TQdbUndoState::usNone || FLog->UndoState() == TQdbUndoState::usPending);
}

bool TQdbTableTransaction::UndoPending() const { return FLog && FLog->UndoState() != TQdbUndoState::usNone; }

bool TQdbTableTransaction::UndoneElsewhere(TvnFileSystem& FileSystem) const {
  return UndoPending() && !FLog->IsOpen() && FLog->HasFile() && !FileSystem.FileExists(FLog->FileName());
}
