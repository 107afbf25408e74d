// Transactions of the base table (redo log, commit, undo), emptying, record ids and
// calculated columns.
#include "engine/storage/tables/QdbBaseTable.h"

#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// Raised by the operations of this unit that are not built yet.
[[noreturn]] void NotBuiltYet(const char* operation) {
  throw EAbstractError(u"TQdbBaseTable." + Utf8ToUtf16(operation) + u" is not built yet");
}

}  // namespace

void TQdbBaseTable::LogModification(TQdbTableActionKind, int32_t, const TQdbBlobDataList&, TQdbConstRecordBytes) { NotBuiltYet("LogModification"); }
int16_t TQdbBaseTable::CommitModifications() { NotBuiltYet("CommitModifications"); }
int32_t TQdbBaseTable::ClearDat() { NotBuiltYet("ClearDat"); }
int16_t TQdbBaseTable::InitRecord(TQdbRecordBytes, bool) { NotBuiltYet("InitRecord"); }
int16_t TQdbBaseTable::SetAutoNum(TQdbRecordBytes) { NotBuiltYet("SetAutoNum"); }
int16_t TQdbBaseTable::AdjustRecordId(TQdbConstRecordBytes) { NotBuiltYet("AdjustRecordId"); }
void TQdbBaseTable::CancelAutoNum(int32_t) { NotBuiltYet("CancelAutoNum"); }
int32_t TQdbBaseTable::ReadNextRecordId() { NotBuiltYet("ReadNextRecordId"); }
int16_t TQdbBaseTable::SetNextRecordId(int32_t) { NotBuiltYet("SetNextRecordId"); }
void TQdbBaseTable::RecalcAutoInc() { NotBuiltYet("RecalcAutoInc"); }
int16_t TQdbBaseTable::BerechneFormeln(TQdbRecordBytes, const TQdbCalculationPurposes&) { NotBuiltYet("BerechneFormeln"); }
void TQdbBaseTable::CopyBlobBlocks(TvnConstBytes, TvnBytes) { NotBuiltYet("CopyBlobBlocks"); }

// ----- redo log and undo (built with the table's open and lock work: BeginWrite makes the
// log, opening a table undoes one left behind) -----

void TQdbBaseTable::CreateRedoLog() {
  if (Temporary || FRedoLog || FServices->GetIsolationLevel() == tilNone) return;
  auto log = std::make_unique<TQdbRedoLog>(*GetFileSystem(), GetRedoLogBaseName(), FLevel, IsRelFile,
                                           GetRecordSize());
  if (log->NewFile() < 0) throw EQdbEngine(3, {log->FileName()});
  FRedoLog = std::move(log);
}

int16_t TQdbBaseTable::UndoModifications() {
  if (!FRedoLog) return 0;
  struct TRollingBack {
    bool& Flag;
    explicit TRollingBack(bool& flag) : Flag(flag) { Flag = true; }
    ~TRollingBack() { Flag = false; }
  } rollingBack(FRollingBack);
  int16_t result;
  try {
    result = FRedoLog->Undo(*this);
  } catch (const EQdbEngine& e) {
    result = FServices->SetLastError(e);
  }
  // A log whose undo stopped part way stays: it holds what is left to undo, and writes are
  // refused until an undo completes.
  if (FRedoLog->UndoState() == TQdbUndoState::usComplete) FRedoLog.reset();
  return result;
}

void TQdbBaseTable::Undo() {
  if (FDataFile && FDataFile->GetIsOpen()) {
    FDataFile->Undo();
    if (FBlob) FBlob->Undo();
    if (FMemo) FMemo->Undo();
  }
  for (auto& index : FIndexFiles)
    if (index && index->IsOpen) index->Undo();
  for (auto& index : FFullTextIndexes)
    if (index && index->IsOpen()) index->Undo();
}
