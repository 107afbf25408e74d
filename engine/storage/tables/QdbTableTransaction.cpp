#include "engine/storage/tables/QdbTableTransaction.h"

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "platform/rtl/Format.h"

void TQdbTableTransaction::Begin(TvnFileSystem& FileSystem, std::unique_ptr<TQdbRedoLog> Log) {
  if (!FileSystem.SupportsExclusiveFiles() && FileSystem.FileExists(Log->FileName()) && !Log->RemoveIfHeaderless())
    throw EQdbEngine(TQdbEngineCode::TableLocked);
  Log->NewFile(std::move(FTailMemory));
  FLog = std::move(Log);
}

void TQdbTableTransaction::End() {
  if (!FLog) return;
  if (std::vector<uint8_t> memory = FLog->TakeTailMemory(); memory.capacity() <= kKeptTailMemory)
    FTailMemory = std::move(memory);
  FLog.reset();
}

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

bool TQdbTableTransaction::Committable() const {
  return FLog && FLog->UndoState() == TQdbUndoState::usNone && FLog->IsOpen();
}

void TQdbTableTransaction::JoinCommit(TQdbWriteBackScope& Scope, TvnFileSystem& FileSystem) {
  FLog->Close();
  // A log whose file no write-back made has nothing to remove.
  if (FLog->HasFile()) Scope.Remove(FileSystem, FLog->FileName());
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
