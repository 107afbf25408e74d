// Transactions of the base table (redo log, commit, undo), emptying, record ids and
// calculated columns.
#include "engine/storage/tables/QdbBaseTable.h"

#include <algorithm>
#include <initializer_list>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/storage/tables/QdbBaseTableGuards.h"
#include "platform/rtl/ExceptionMessage.h"

using qdb_table::Guarded;
using qdb_table::GuardedWhole;
using qdb_table::Raise;

namespace {

constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();

}  // namespace

// ----- redo log and undo -----

bool TQdbBaseTable::InTransaction() const {
  return !Temporary && !FTransaction.RollingBack() && FServices->GetIsolationLevel() != tilNone;
}

bool TQdbBaseTable::Logging() const {
  if (Temporary || FTransaction.RollingBack()) return false;
  if (FServices->GetIsolationLevel() != tilNone) return true;
  // Outside a transaction only a change under an outer write level (a statement's) is one of
  // several that its end writes back together; an exclusive level writes its pages at its own
  // end, through no log.
  return FWriteLocks.load(std::memory_order_relaxed) > 0 && FExclusiveLocks == 0;
}

void TQdbBaseTable::CreateRedoLog() {
  if (Temporary || FTransaction.HasLog() || FServices->GetIsolationLevel() == tilNone) return;
  StartRedoLog();
}

void TQdbBaseTable::StartRedoLog() {
  TvnFileSystem& fileSystem = *GetFileSystem();
  FTransaction.Begin(fileSystem, RedoLogName(), GetRecordSize());
}

void TQdbBaseTable::LogModification(bool Logged, TQdbTableActionKind Action, int32_t RecordNo,
                                    const TQdbBlobDataList& BlobValues, TQdbConstRecordBytes RecBuffer) {
  if (!Logged) return;
  // A write lock kept from before the transaction began made no log yet, nor did a statement
  // before its first change.
  if (!FTransaction.HasLog()) StartRedoLog();
  FTransaction.Record(Action, RecordNo, BlobValues, RecBuffer);
}

TQdbEngineResult TQdbBaseTable::CommitModifications() {
  // A log found at open or one whose undo stopped part way is no transaction of this
  // session's: it stays for its undo.
  if (!FTransaction.Committable()) return kSuccess;
  TvnFileSystem& fileSystem = *GetFileSystem();
  TQdbEngineResult failed = kSuccess;
  // The moves of the transaction's deletes reach the move file before the commit point, as
  // they would have written one by one. Moves that cannot be written are reported; they
  // cost the other sessions their positions, no data.
  if (FLockFile) {
    const TMutexHold hold(*this);
    try {
      FLockFile->WriteRecordMoves();
    } catch (const EQdbEngine& e) {
      FServices->RecordFailure(e);
    }
  }
  {
    TQdbWriteBackScope scope(FPageManager);
    // Whatever fails before the commit point (an allocation too) fails the commit.
    failed = GuardedWhole(*FServices, [&] {
      if (Flush(false).Failed()) return FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {StdName()});
      FTransaction.JoinCommit(scope, fileSystem);
      return kSuccess;
    });
    // An enclosing write-back commits (or undoes) every table of the transaction together.
    if (!scope.IsOutermost()) return failed;
    if (failed.Succeeded()) {
      try {
        scope.Commit();
        return kSuccess;
      } catch (const std::exception& e) {
        failed =
            FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {StdName() + u": " + ExceptionMessage(e)});
      }
    }
  }
  // Nothing of the transaction reached the files at its commit point: it is undone whole.
  UndoModifications();
  return failed;
}

TQdbEngineResult TQdbBaseTable::UndoModifications() {
  TQdbRedoLog* log = FTransaction.Log();
  if (!log) return kSuccess;
  TMutexHold hold(*this);
  const TQdbTableTransaction::TUndoRun undoRun(FTransaction);
  // Nothing reaches the files until the undo is done: the table's flushes within it only
  // enlist their files here.
  TQdbWriteBackScope scope(FPageManager);
  if (!FTransaction.UndoneInCache()) {
    const TQdbEngineResult result = GuardedWhole(*FServices, [&] {
      // A log closed for a commit that failed, or by an undo that did not complete, is read
      // again.
      if (!log->IsOpen() && log->Open() != TQdbRedoLogOpening::Opened)
        throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {log->FileName()});
      // A log found when the table opens is undone before the set-up: the undo's changes keep
      // the indexes, so they are registered first (the set-up finds them by their names).
      if (GetLastIndexNo() < 0) {
        RegisterStoredIndexes();
        InitSystemIndexes(FKeyDefs);
      }
      return log->Undo(*this);
    });
    if (!FTransaction.UndoneInCache()) {
      // The undo stopped part way: the pages it changed are dropped (with the transaction's
      // changes not yet written, and the actions that undo them), so that the cache is the
      // files again, and the whole log in its file waits for the next attempt, which starts
      // from them: no step is ever taken twice, nor one left out.
      Undo();
      FTransaction.DropTail();
      return result;
    }
  }
  // The undone pages and the removal of the log in one write-back (the table's write-back
  // carries the removal once the undo is done): through a journal, or a compound file's own
  // commit, a crash never leaves the undo half written, nor lets it run twice. When it fails
  // the undone pages stay in the cache, modified, and the next write-back of the table (the
  // next write, a flush or the close) writes them and removes the log.
  return GuardedWhole(*FServices, [&] {
    Raise(Flush(false));
    try {
      WriteBack(scope);
    } catch (const EQdbEngine&) {
      throw;
    } catch (const std::exception& e) {
      throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {StdName() + u": " + ExceptionMessage(e)});
    }
    return kSuccess;
  });
}

bool TQdbBaseTable::ForgetUndoneElsewhere() {
  TvnFileSystem* fileSystem = GetFileSystem();
  if (!fileSystem || !FTransaction.UndoneElsewhere(*fileSystem)) return false;
  Undo();
  FTransaction.End();
  return true;
}

void TQdbBaseTable::Undo() {
  if (FDataFile && FDataFile->GetIsOpen()) {
    FDataFile->Undo();
    // The data file keeps its record count in memory: it is read again with the pages, else
    // an undo taken up again would count the records the dropped pages held. (A read that
    // fails leaves the count for the next refresh; it fails the next undo's reads as well.)
    FDataFile->Invalidate();
    if (FBlob) FBlob->Undo();
    if (FMemo) FMemo->Undo();
  }
  FIndexes.ForEachOpen([](auto& index) { index.Undo(); });
}

void TQdbBaseTable::CopyBlobBlocks(TvnConstBytes Source, TvnBytes Dest) {
  for (int16_t fieldNo = 1; fieldNo <= GetColumnCount(); ++fieldNo) {
    const int16_t type = GetDataType(fieldNo);
    if (type != ctMemo && type != ctBlob && type != ctWideMemo) continue;
    int32_t block = 0;
    GetBlockIdx(Source, fieldNo, block);
    SetBlockIdx(Dest, fieldNo, block);
  }
}

// ----- emptying -----

TQdbEngineResult TQdbBaseTable::ClearDat() {
  if (!GetActive()) return FServices->RecordFailure(TQdbEngineCode::FileNotFoundOrAccessDenied, {FFileName});
  if (GetReadOnly()) return FServices->RecordFailure(TQdbEngineCode::WritePermissionMissing, {GetFullName()});
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return write.Result();
  const int32_t count = GetRecordCount();
  if (InTransaction() || FTransaction.Committable()) {
    // Inside a transaction (or a statement that logs its changes) every record leaves through
    // the logged delete, so that a rollback (or a crash) brings them back; from the last one
    // on, so that no record moves. The record-id counter
    // stays: the ids of the records a rollback restores must not be handed out again.
    for (int32_t recNo = GetLastRecordNo(); recNo > 0; recNo = GetLastRecordNo()) {
      const TQdbEngineResult deleted = DeleteRecordNo(recNo, true);
      if (deleted.Failed()) return deleted;
      if (deleted.Value() == kDeletedWithError) return FServices->LastFailure();
    }
    NotifyRelationEmptied();
    return TQdbEngineResult::Success(count);
  }
  const TQdbEngineResult result = Guarded(*FServices, [&] {
    Raise(FDataFile->Clear());
    if (HasRecordId()) Raise(FDataFile->WriteNextRecordId(1));
    for (TQdbBlockedBinaryFile* chains : {static_cast<TQdbBlockedBinaryFile*>(FMemo.get()),
                                          static_cast<TQdbBlockedBinaryFile*>(FBlob.get())})
      if (const TQdbEngineResult emptied = chains ? chains->Empty() : TQdbEngineResult::Success(); emptied.Failed())
        throw EQdbEngine(emptied.Failure(), {StdName()});
    Raise(Flush(false));
    // The rebuild of the indexes is the emptying's own: it needs no right to change indexes.
    Raise(RebuildIndexes(nullptr));
    if (GetFullTextIndexCount() > 0) Raise(RefreshAllFulltextIndexes());
    Raise(Flush(false));
    return TQdbEngineResult::Success(count);
  });
  if (result.Succeeded()) NotifyRelationEmptied();
  return result;
}

// ----- new records and record ids -----

TQdbEngineResult TQdbBaseTable::InitRecord(TQdbRecordBytes RecBuffer, bool Preset) {
  const int32_t size = GetRecordSize();
  if (int32_t(RecBuffer.size()) < size)
    return FServices->RecordFailure(TQdbEngineCode::UnknownError, {u"record buffer smaller than the record"});
  std::fill_n(RecBuffer.begin(), size, uint8_t{0});
  // 1 January of year 1: the date a non-nullable date column cannot leave empty.
  constexpr int32_t kFirstDay = (1 << 9) | (1 << 5) | 1;
  for (int16_t fieldNo = 1; fieldNo <= GetColumnCount(); ++fieldNo) {
    const TQdbColumnDef& column = *GetColumnDef(fieldNo);
    if (column.Nullable()) continue;
    if (column.GetColumnType() == ctDate) SetInt32(RecBuffer, fieldNo, kFirstDay, false);
    if (column.GetColumnType() == ctDateTime) SetTimeStamp(RecBuffer, fieldNo, TQdbTimeStamp{kFirstDay, 0}, false);
  }
  return Preset && HasRecordId() ? SetAutoNum(RecBuffer) : kSuccess;
}

TQdbEngineResult TQdbBaseTable::SetAutoNum(TQdbRecordBytes RecBuffer) {
  if (!HasRecordId()) return FServices->RecordFailure(TQdbEngineCode::NoRecordIdColumn, {StdName()});
  if ((FRights & kRightInsert) == 0) return FServices->RecordFailure(TQdbEngineCode::WritePermissionMissing, {StdName()});
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return write.Result();
  uint32_t id = 0;
  if (const TQdbEngineResult drawn = FDataFile->ObtainNewRecordId(id); drawn.Failed()) return drawn;
  SetRecordId(RecBuffer, int32_t(id));
  return kSuccess;
}

TQdbEngineResult TQdbBaseTable::AdjustRecordId(TQdbConstRecordBytes RecBuffer) {
  int32_t id = 0;
  if (!GetRecordId(RecBuffer, id) || id < 1) return kSuccess;
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return write.Result();
  uint32_t next = 0;
  if (const TQdbEngineResult read = FDataFile->ReadNextRecordId(next); read.Failed()) return read;
  if (uint32_t(id) >= next) return FDataFile->WriteNextRecordId(uint32_t(id) + 1);
  return kSuccess;
}

void TQdbBaseTable::CancelAutoNum(int32_t RecordId) {
  if (!HasRecordId() || RecordId < 1) return;
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Succeeded()) FDataFile->RevokeRecordId(uint32_t(RecordId));
}

TQdbEngineResult TQdbBaseTable::ReadNextRecordId() {
  const TQdbRelationLock read(*this, TQdbRelationLock::lvRead);
  if (read.Result().Failed()) return read.Result();
  uint32_t next = 0;
  if (const TQdbEngineResult result = FDataFile->ReadNextRecordId(next); result.Failed()) return result;
  return TQdbEngineResult::Success(int32_t(next));
}

TQdbEngineResult TQdbBaseTable::SetNextRecordId(int32_t Value) {
  if (Value < 1) return FServices->RecordFailure(TQdbEngineCode::ValueOutsideRange, {Format(u"%d", {Value})});
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return write.Result();
  return FDataFile->WriteNextRecordId(uint32_t(Value));
}

void TQdbBaseTable::RecalcAutoInc() {
  if (FInrIndexNo < 0 || FInrIndexNo >= kIndexSlotCount || !CheckIndexOpen(FInrIndexNo, true)) return;
  // The "inr" index orders the records by their ids: its last item names the record with
  // the highest one.
  TQdbIndexFile& index = *GetIndexFile(FInrIndexNo);
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return;
  const TQdbLongIndexInfo last = index.GetWorkInfo(0);
  if (!index.Letzter_Index(last).Found()) return;
  std::vector<uint8_t> record(size_t(GetRecordSize()), 0);
  int32_t id = 0;
  if (FDataFile->ReadRecord(DateiVerweis(last), record).Failed() || !GetRecordId(record, id) || id < 1) return;
  FDataFile->WriteNextRecordId(uint32_t(id) + 1);
}

// ----- calculated columns -----

TQdbEngineResult TQdbBaseTable::BerechneFormeln(TQdbRecordBytes ARecordPtr, const TQdbCalculationPurposes& Purposes) {
  if (!HasCalculationPurpose(Purposes)) return kSuccess;
  const int32_t size = GetRecordSize();
  if (int32_t(ARecordPtr.size()) < size)
    return FServices->RecordFailure(TQdbEngineCode::UnknownError, {u"record buffer smaller than the record"});
  return Guarded(*FServices, [&] {
    // The columns to compute, each calculation prepared afresh, and every relation they read.
    std::vector<int16_t> columns;
    TQdbRltnIdxSet relations{};
    RltnIdxSetInclude(relations, FRltnIdx);
    for (int16_t fieldNo = 1; fieldNo <= GetColumnCount(); ++fieldNo) {
      const TQdbColumnDef& column = *GetColumnDef(fieldNo);
      TQdbCalculation* calculation = column.Calculation();
      if (calculation == nullptr || (column.CalculationPurposes() & Purposes).none()) continue;
      calculation->Unprepare();
      calculation->Prepare(FRltnIdx, {});
      RltnIdxSetUnion(relations, calculation->UsedRelations());
      if (!TQdbDataType::CanConvert(calculation->ResultType(), column.DataType, true))
        throw EQdbEngine(TQdbEngineCode::TypeMismatch,
                         {calculation->ResultType()->GetSqlName() + u"->" + column.DataType->GetSqlName()});
      columns.push_back(fieldNo);
    }
    // Read locks on every relation the calculations read, held while they are evaluated.
    struct TReadLocks {
      TQdbBaseTable& Table;
      const TQdbRltnIdxSet& Relations;
      ~TReadLocks() {
        if (Table.Catalog()) Table.Catalog()->EndReadFiles(Relations);
        else Table.EndRead();
      }
    };
    Raise(FCatalog ? FCatalog->WaitReadFiles(relations) : BeginRead(true));
    const TReadLocks locks{*this, relations};
    // A calculation may read a column computed after it: rounds run until one changes
    // nothing, at most one round per column.
    std::vector<uint8_t> before(ARecordPtr.begin(), ARecordPtr.begin() + size);
    std::u16string now, was;
    for (int16_t round = 0; round < GetColumnCount(); ++round) {
      bool changed = false;
      for (const int16_t fieldNo : columns) {
        TQdbCalculation& calculation = *GetColumnDef(fieldNo)->Calculation();
        TQdbDataValue value;
        calculation.Calculate(FRltnIdx, ARecordPtr, value);
        const TQdbEngineResult stored = SetValue(ARecordPtr, fieldNo, value, calculation.ResultType());
        calculation.ResultType()->DoneValue(value);
        Raise(stored);
        GetAsStringW(ARecordPtr, fieldNo, now);
        GetAsStringW(before, fieldNo, was);
        changed = changed || now != was;
      }
      if (!changed) break;
      std::copy_n(ARecordPtr.begin(), size, before.begin());
    }
    return kSuccess;
  });
}
