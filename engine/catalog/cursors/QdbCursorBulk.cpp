// Locating by a condition and the cursor's bulk operations: search and replace, deletion of
// the marked records and export into another table.
//
// Search and replace and the export first collect the record numbers of the cursor's path
// and then work through that list: the records they write could otherwise move within the
// path (a changed key of the cursor's index, records appended to the relation the cursor
// walks) and be visited again or never.
#include <algorithm>
#include <type_traits>

#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorCondition.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/values/QdbColumnTypes.h"

namespace {

// Calculated columns due when a record is appended.
const TQdbCalculationPurposes kAtAppend(0b110);

constexpr int32_t kReplaceProgressStep = 1000;
constexpr int32_t kReplaceProgressTotal = 10000;

// Raises a failure's engine error, recorded first unless it is already.
[[noreturn]] void RaiseRecorded(TQdbServices& Services, TQdbEngineResult Result, const std::u16string& Name) {
  if (!Result.Is(TQdbEngineCode::NonCritical) && Services.LastErrorCode() != EngineCodeNumber(Result.Failure()))
    Services.SetLastError(Result.Failure(), Name);
  throw EQdbEngine(kNonCriticalEngineError);
}

// Copies one field as text: a source without text (a success of 0) leaves the destination
// undefined.
template <class Text>
TQdbEngineResult CopyFieldText(TQdbAccessor& Source, int16_t From, TQdbAccessor& Dest, int16_t To) {
  Text text;
  const TQdbEngineResult read = Source.GetAsString(From, text);
  if (read.Failed()) return read;
  const bool undefined = read.Value() == 0;
  if constexpr (std::is_same_v<Text, std::u16string>)
    return Dest.SetAsStringW(To, text, undefined);
  else
    return Dest.SetAsStringA(To, text, undefined);
}

// Copies the mapped fields of Source's current record into Dest's work record as text.
TQdbEngineResult CopyAsText(TQdbAccessor& Source, TQdbAccessor& Dest, std::span<const int16_t> SourceColumns) {
  TQdbRelation& target = Dest.Relation();
  const int16_t count = std::min<int16_t>(target.GetColumnCount(), int16_t(SourceColumns.size()));
  for (int16_t field = 1; field <= count; ++field) {
    const int16_t from = SourceColumns[size_t(field - 1)];
    const int16_t type = target.GetDataType(field);
    if (from < 1 || type == ctRecordId) continue;
    const bool wide = type == ctWideString || type == ctWideMemo;
    const TQdbEngineResult copied = wide ? CopyFieldText<std::u16string>(Source, from, Dest, field)
                                         : CopyFieldText<std::string>(Source, from, Dest, field);
    if (copied.Failed()) return copied;
  }
  return TQdbEngineResult::Success();
}

}  // namespace

TQdbInterfaceResult TQdbCursor::Locate(const std::u16string& FilterExpression, int Syntax, int32_t Mode) {
  try {
    TQdbAccessor& searcher = DefaultAccessor();
    std::unique_ptr<TQdbCondition> condition = TQdbCursorCondition::Create(
        FSession, searcher, FilterExpression, Syntax, CursorPrepareOptions(Mode, true));
    if (!condition) return TQdbResultCode::InvalidCondition;
    bool found = false;
    try {
      searcher.SetBestAccess(*condition);
      searcher.SetFilter(std::move(condition));
      found = FAccessor->FindFirstCommonRecord(searcher, (Mode & 15) == 5);
    } catch (...) {
      searcher.Reset();
      throw;
    }
    searcher.Reset();
    return TQdbInterfaceResult::Success(found ? 1 : 0);
  } catch (const EQdbEngine& e) {
    Services().SetLastError(e);
    return TQdbResultCode::InvalidCondition;
  } catch (const std::exception&) {
    return TQdbResultCode::InvalidCondition;
  }
}

int32_t TQdbCursor::SearchAndReplace(const std::u16string& ConditionText,
                                     const std::u16string& ReplacementText,
                                     TQdbProgressFunc ProgressFunc) {
  // Both texts are compiled for the cursor's relation alone.
  TQplDbEnvironment& environment = FSession.DbEnvironment();
  const TQdbRltnIdxSet available = environment.FAvailableRltnIdxs;
  environment.FAvailableRltnIdxs = RltnIdxSetOf(FRltnIdx);
  std::unique_ptr<TQdbCondition> condition;
  TQplTokens statements;
  try {
    if (!ConditionText.empty()) {
      condition = Services().CreateCondition(tesQarnuPL, ConditionText);
      condition->Prepare(RltnIdxSetOf(FRltnIdx), FRltnIdx, {});
    }
    TQdbRltnIdxSet used;
    FSession.Compiler().CompileBlock(0, ReplacementText, used, statements, nullptr, &environment);
  } catch (...) {
    environment.FAvailableRltnIdxs = available;
    throw;
  }
  environment.FAvailableRltnIdxs = available;

  TQdbRelation& relation = Relation();
  TQdbAccessor& target = DefaultAccessor();
  TQdbRelationLock lock(relation, TQdbRelationLock::lvWrite);
  if (lock.Failed()) RaiseRecorded(Services(), lock.Result(), relation.StdName());
  const std::vector<int32_t> path = CollectPath();
  if (condition) {
    target.SetBestAccess(*condition);
    target.SetFilter(std::move(condition));
  }
  auto finish = [&] {
    target.Cancel();
    target.Reset();
    relation.Flush(false);
    FDirtyFlag = true;
    FSession.SetCtrlU(false);
    if (ProgressFunc) ProgressFunc(kReplaceProgressTotal, kReplaceProgressTotal);
  };
  int32_t walked = 0;
  int32_t changed = 0;
  try {
    for (const int32_t recNo : path) {
      if (FSession.UserBreak()) break;
      ++walked;
      // The searching accessor's path (range and condition) tells whether the record is one
      // to replace in.
      if (target.GotoRecord(recNo).Succeeded() && target.IsValidRecord()) {
        if (const TQdbEngineResult edited = target.Edit(); edited.Failed()) RaiseRecorded(Services(), edited, relation.StdName());
        FSession.Interpreter().EvaluateStatements(statements, FSession.Context());
        if (const TQdbEngineResult posted = target.Post(); posted.Failed()) RaiseRecorded(Services(), posted, relation.StdName());
        ++changed;
      }
      if (walked % kReplaceProgressStep == 0 && ProgressFunc &&
          ProgressFunc(walked % kReplaceProgressTotal, kReplaceProgressTotal) != 0)
        FSession.SetCtrlU(true);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return changed;
}

TQdbInterfaceResult TQdbCursor::DeleteMarkedRecords(TQdbProgressFunc ProgressFunc) {
  TQdbRelation& relation = Relation();
  if (relation.GetRecordCount() < 0) return TQdbResultCode::Engine;
  TQdbRelationLock lock(relation, TQdbRelationLock::lvWrite);
  if (lock.Failed()) return TQdbResultCode::NoAccessNow;
  // Each deletion reaches the marks through the accessor's event (RecordDeleted): the entry
  // of the deleted record is emptied in place and the one of a moved record renumbered, so
  // the walk over the slots stays valid.
  TQdbBookmarkList& marks = *FUserBookmarks;
  const int32_t count = marks.Count();
  if (ProgressFunc) ProgressFunc(0, count);
  const int32_t step = std::max(1, count / 100);
  std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
  int32_t done = 0;
  for (int32_t at = marks.FindFirst(); at >= 0; at = marks.FindNext(at)) {
    if (++done % step == 0 && ProgressFunc && ProgressFunc(done, count) == 1) {
      Services().SetLastError(TQdbEngineCode::OperationCanceled, {});
      return TQdbResultCode::Engine;
    }
    const int32_t recNo = marks.GetItem(at);
    TQdbEngineResult result = relation.ReadRecord(recNo, record);
    if (result.Succeeded()) result = relation.DeleteRecord(recNo);
    if (result.Failed()) return InterfaceResultOf(result, TQdbResultCode::Engine);
  }
  // The deletes are written back as the level ends (outside a transaction).
  return InterfaceResultOf(lock.End(), TQdbResultCode::Engine);
}

TQdbEngineResult TQdbCursor::ExportInto(TQdbAccessor& Destination, std::span<const int16_t> SourceColumns,
                                        int32_t Mode, TQdbProgressFunc ProgressFunc) {
  const int16_t sourceColumns = GetCountFields();
  if (const auto beyond = std::find_if(SourceColumns.begin(), SourceColumns.end(),
                                       [&](int16_t n) { return n > sourceColumns; });
      beyond != SourceColumns.end()) {
    Services().SetLastError(TQdbEngineCode::DataFieldNotFound, Format(u"%d", {int(*beyond)}));
    return TQdbEngineCode::DataFieldNotFound;
  }
  FSession.SetCtrlU(false);
  if (ProgressFunc) ProgressFunc(0, RecordCount());
  TQdbRelation& target = Destination.Relation();
  TQdbRelationLock writeLock(target, TQdbRelationLock::lvWrite);
  if (writeLock.Failed()) return writeLock.Result();
  int32_t written = 0;
  int16_t failure = 0;
  {
    TQdbRelationLock readLock(Relation(), TQdbRelationLock::lvRead);
    if (readLock.Failed()) return readLock.Result();
    if (Mode == 1) {
      const std::vector<int32_t> path = CollectPath();
      FAccessor->Push();
      TQdbScopeExit pop([&] { FAccessor->Pop(); });
      for (const int32_t recNo : path) {
        if (FSession.UserBreak()) {
          failure = Services().SetLastError(TQdbEngineCode::OperationCanceled, {});
          break;
        }
        FAccessor->GotoRecord(recNo);
        if ((failure = Destination.Append().Number()) < 0) break;
        if ((failure = CopyAsText(*FAccessor, Destination, SourceColumns).Number()) < 0 ||
            (failure = int16_t(target.BerechneFormeln(Destination.RecordPtr(), kAtAppend).Number())) < 0 ||
            (failure = Destination.Post().Number()) < 0) {
          Destination.Cancel();
          break;
        }
        ++written;
      }
    }
  }
  const TQdbEngineResult flushed = target.Flush(true);
  if (failure < 0) return TQdbEngineResult::FromNumber(failure);
  if (flushed.Failed()) return Services().RecordFailure(TQdbEngineCode::ErrorWritingFile, {target.StdName()});
  if (ProgressFunc) ProgressFunc(100, 100);
  return TQdbEngineResult::Success(written);
}
