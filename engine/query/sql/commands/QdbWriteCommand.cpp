/*
 * Carries out INSERT, UPDATE and DELETE statement trees on one target table. The order of calls
 * matters: SplitCommands turns sub-queries into sub-commands, OpenTables opens the target and puts
 * an accessor on it into the context, and Execute runs the sub-commands through the base class
 * before it touches a record. UPDATE, and DELETE with a condition, first collect the numbers of
 * the matching records and write only afterwards, so the walk does not meet its own changes. The
 * commands share the target's relation number and a borrowed accessor pointer, both reset by
 * Unprepare. Results carry either the count of rows or a failure.
 */
#include "engine/query/sql/commands/QdbWriteCommand.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/query/sql/plans/QdbQuery.h"
#include "engine/query/sql/results/QdbGroupedResult.h"
#include "engine/query/sql/trees/QdbSqlCondition.h"
#include "engine/query/sql/trees/QdbSqlSubQueryComparison.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

constexpr const char16_t* kTargetTag = u"WriteCommand_Base";

// Finds a query or a sub-query comparison below the tree's root.
class TSubQueryVisitor final : public TQdbSyntaxNodeVisitor {
public:
  explicit TSubQueryVisitor(const TQdbSyntaxNode& Root) : FRoot(Root) {}
  bool PerformOperation(TQdbSyntaxNode& Node) override {
    // The root is told apart by address, so a root that is itself one of these node types does not
    // count as its own sub-query.
    if (&Node != &FRoot &&
        (dynamic_cast<TQdbSqlQuery*>(&Node) != nullptr || dynamic_cast<TQdbSqlSubQueryComparison*>(&Node) != nullptr))
      Found = true;
    return true;
  }
  // Set but not cleared again, so a visitor serves a single traversal.
  bool Found = false;

private:
  const TQdbSyntaxNode& FRoot;
};

// A failure that an engine call may or may not have recorded, recorded with What when no
// error is.
TQdbEngineResult Recorded(TQdbServices& Services, TQdbEngineResult Failure, const std::u16string& What) {
  // A code that is already set is kept, so a more precise message from the engine is not
  // overwritten by What. The caller gets Failure back in both cases.
  if (Services.LastErrorCode() == 0) Services.RecordFailure(Failure.Failure(), What);
  return Failure;
}

}  // namespace

// ----- TQdbWriteCommand -----

TQdbEngineResult TQdbWriteCommand::OpenTables() {
  // A split-off INSERT source leaves its placeholder query in the tree; split-off
  // comparisons read their sub-commands.
  if (!FSubCommands)
    if (const TQdbEngineResult refused = RefuseSubQueries(); refused.Failed()) return refused;
  const TQdbEngineResult target = FindOrOpenTable(FSqlCommand->TableName(), true);
  if (target.Failed()) return target;
  FTarget = TQdbRltnIdx(target.Value());
  RltnIdxSetInclude(FUsedRelations, FTarget);
  return CatchEngineErrors(Services(), [&] {
    CreateContext();
    auto accessor = std::make_unique<TQdbAccessor>(*FCatalog.GetRelation(FTarget), kTargetTag);
    // The plain pointer is taken before the accessor set becomes the owner. It is valid only while
    // the set holds the accessor.
    FTargetAccessor = accessor.get();
    FAccessorSet->AddAccessor(std::move(accessor));
    return TQdbEngineResult::Success();
  });
}

void TQdbWriteCommand::Unprepare() {
  // Dropped before the base class releases anything, so no dangling pointer remains and TargetOpen
  // answers false from here on.
  FTargetAccessor = nullptr;
  TQdbCommand::Unprepare();
  FTarget = 0;
  FUsedRelations = {};
}

void TQdbWriteCommand::GetTouchedRelations(TQdbLockLists& Lists) {
  TQdbCommand::GetTouchedRelations(Lists);
  // The base class lists the other relations; the target has to be in the write list as well,
  // since every command here changes it.
  TQdbLockLists::Add(Lists.Write, FTarget);
}

bool TQdbWriteCommand::TargetOpen() const {
  // The pointer alone is not enough: the catalog must still know a relation under the number that
  // OpenTables stored.
  return FTargetAccessor != nullptr && FCatalog.GetRelation(FTarget) != nullptr;
}

// Throws instead of returning a result, so callers either test TargetOpen first, as INSERT does,
// or run inside CatchEngineErrors, as UPDATE and DELETE do.
TQdbAccessor& TQdbWriteCommand::Target() const {
  if (!TargetOpen()) throw EQdbEngine(TQdbEngineCode::TableNotFound, FSqlCommand->TableName());
  return *FTargetAccessor;
}

TQdbEngineResult TQdbWriteCommand::RefuseSubQueries() {
  TSubQueryVisitor visitor(*FSqlCommand);
  FSqlCommand->TraverseDepthFirst(visitor);
  return visitor.Found ? Services().RecordFailure(TQdbEngineCode::FeatureNotSupported,
                                                  u"sub-queries in " + FSqlCommand->TableName())
                       : TQdbEngineResult::Success();
}

// Rates the fields of the condition, lets FindBestIndex choose an index from the ratings, and sets
// the range of keys to walk on the target. The early exits all come before SetAccess, so None
// leaves the accessor's access as it was and the caller must set one itself.
TQdbWriteCommand::TConditionRange TQdbWriteCommand::SetConditionRange(TQdbSearchCondition& Condition) {
  TQdbAccessor& target = Target();
  TQdbSqlEnvironment& sql = SqlEnvironment();
  TQdbSqlAccessor* view = sql.Context().FindAccessor(target.Relation().StdName());
  if (view == nullptr) return TConditionRange::None;
  // One rating is enough because a write command reads a single relation, its target.
  std::vector<TQdbTableRating> ratings(1);
  ratings[0].RltnIdx = target.RltnIdx();
  CalculateFieldRatings(Condition, sql.Context(), ratings);
  // Only comparisons with values known before the walk bound it.
  std::erase_if(ratings[0].FieldRatings, [](const TQdbFieldRating& field) { return field.JoinedRltnIdx != 0; });
  bool reverse = false;
  const int16_t indexNo = FindBestIndex(sql, *view, ratings[0].FieldRatings, reverse, false);
  // A negative index number means that no index serves the condition; it ends in the same null
  // definition as an index without one.
  const TQdbSortDef* def = indexNo >= 0 ? sql.GetIndexDef(target.RltnIdx(), indexNo) : nullptr;
  if (def == nullptr) return TConditionRange::None;
  const TQdbIndexBounds bounds = CalculateIndexBounds(*view, *def, ratings[0].FieldRatings);
  target.SetAccess(tatIndex, uint8_t(indexNo), false);
  // Both bounds get the same size, at least 4 bytes: an IndexInfoSize of 2 gives 4, one of 20
  // gives 20.
  std::vector<uint8_t> first(size_t(std::max(target.IndexInfoSize(), 4))), last(first.size());
  const TQdbIndexRangeFacts facts = CalculateIndexRange(sql, *view, indexNo, bounds, first, last);
  target.SetRange(first, last);
  // Only the range of the values the condition names proves it: a null fixed value (which
  // the keys of null records match) or an inexact bound proves nothing.
  const TQdbRangeCover cover = RangeCoversCondition(Condition, sql, *view, indexNo, bounds);
  // The target must really stand on the chosen index before its range can prove anything. ByKeys
  // then suffices with known fixed values, while ByExactBounds also needs BoundsExact. When in
  // doubt the answer is Ranged, which costs one evaluation per record but accepts no wrong one.
  const bool proved = facts.FixedKnown && target.AccessType() == tatIndex && target.CurrentIndexNo() == uint8_t(indexNo) &&
                      (cover == TQdbRangeCover::ByKeys || (cover == TQdbRangeCover::ByExactBounds && facts.BoundsExact));
  return proved ? TConditionRange::Proved : TConditionRange::Ranged;
}

// Collects numbers only and changes no record. Failures are raised as exceptions, so the call
// belongs inside CatchEngineErrors.
std::vector<int32_t> TQdbWriteCommand::MatchingRecords(TQdbSearchCondition* Condition) {
  if (const TQdbEngineResult searched = RunFulltextSearches(FCatalog, Condition); searched.Failed())
    RaiseEngineResult(&Services(), searched);
  TQdbAccessor& target = Target();
  // The range of the index that serves the condition best holds every record it accepts
  // (each is tested unless the range proves the condition); without one every record is.
  const TConditionRange range = Condition != nullptr ? SetConditionRange(*Condition) : TConditionRange::None;
  const bool ranged = range != TConditionRange::None;
  if (!ranged) target.SetAccess(tatRecordNo, 255, false);
  // Without a condition every record is taken untested; with one, the test is skipped only for a
  // proved range.
  const bool test = Condition != nullptr && range != TConditionRange::Proved;
  std::vector<int32_t> records;
  // Declared outside the loop because its last value tells a normal end from a failed read.
  TQdbEngineResult step = target.First();
  for (; step.Succeeded(); step = target.Next()) {
    if (test) {
      // Correlated sub-queries of the condition see this record's values.
      FSqlCommand->UpdateOuterReferences();
      if (!Condition->Evaluate()) continue;
    }
    records.push_back(target.RecordNo());
  }
  // The writes go by record number, out of any range (a changed key leaves it).
  if (ranged) {
    target.SetAccess(tatRecordNo, 255, false);
    // An index walk yields key order. If records 1, 2 and 3 hold the keys 400, 80 and 700, it
    // collects 2, 1, 3, and the sort restores 1, 2, 3. A walk by record number needs no sort.
    std::sort(records.begin(), records.end());
  }
  // RecordNotFound is the normal end of the walk. The check comes after the access is reset, so a
  // failed walk does not leave the accessor in the range either.
  if (!step.Is(TQdbEngineCode::RecordNotFound)) RaiseEngineResult(&Services(), step);
  return records;
}

// ----- INSERT -----

TQdbEngineResult TQdbInsertCommand::SplitCommands() {
  auto& insert = static_cast<TQdbSqlInsertCommand&>(*FSqlCommand);
  // INSERT ... VALUES creates no sub-commands. OpenTables and Execute later tell the two forms
  // apart by whether FSubCommands is set.
  if (insert.SourceQuery() == nullptr) return TQdbEngineResult::Success();
  // The tree keeps a placeholder that reads the target itself; the query runs on its own.
  auto query = std::make_unique<TQdbQuery>(FCatalog, FBinding, insert.ReplaceSourceQuery(insert.TableName()));
  query->SetRequestedCursorType(tctKeySet);
  FSubCommands = std::make_unique<TQdbCommandList>();
  FSubCommands->Add(std::move(query));
  // The source query may hold sub-queries of its own, which are split off here in turn.
  return FSubCommands->SplitCommands();
}

TQdbEngineResult TQdbInsertCommand::OpenTables() {
  // The count check below concerns VALUES only; for a source query the columns are matched in
  // InsertRows, once its result exists.
  if (const TQdbEngineResult opened = TQdbWriteCommand::OpenTables(); opened.Failed() || FSubCommands) return opened;
  auto& insert = static_cast<TQdbSqlInsertCommand&>(*FSqlCommand);
  // For a table of four columns without a list, three values pass and five are refused; a list of
  // two columns with one value is refused too.
  const int columns = insert.ColumnCount() > 0 ? insert.ColumnCount() : Target().Relation().GetColumnCount();
  if (insert.ValueCount() == 0 || (insert.ColumnCount() > 0 && insert.ColumnCount() != insert.ValueCount()) ||
      insert.ValueCount() > columns) {
    return Services().RecordFailure(TQdbEngineCode::NumberOfColumnsDoesNotFit, insert.TableName());
  }
  return TQdbEngineResult::Success();
}

// Needs the source query, sub-command 0, to have been run by Execute, because it walks that
// query's result set. Rows posted before a failure stay in the table.
TQdbEngineResult TQdbInsertCommand::InsertRows() {
  auto& insert = static_cast<TQdbSqlInsertCommand&>(*FSqlCommand);
  auto& query = static_cast<TQdbQuery&>(FSubCommands->GetCommand(0));
  TQdbRelation& source = *query.ResultSet();
  TQdbAccessor& target = Target();
  TQdbRelation& table = target.Relation();
  // Target column of each source column.
  std::vector<int16_t> map;
  // Entry k - 1 holds the target column of source column k, or 0 for none. A list naming columns 2
  // and 3 gives {2, 3} and drops further source columns; without a list, five source columns on a
  // four-column table give {1, 2, 3, 4, 0}.
  for (int16_t k = 1; k <= source.GetColumnCount(); ++k) {
    int16_t column = 0;
    if (insert.ColumnCount() > 0) {
      if (k > insert.ColumnCount()) break;
      column = table.FindColumn(insert.GetColumnName(k - 1), false);
      // Found out before the first Append, so an unknown name leaves the table unchanged.
      if (column < 1) {
        return Services().RecordFailure(TQdbEngineCode::UnknownIdentifier, insert.GetColumnName(k - 1));
      }
    } else if (k <= table.GetColumnCount()) {
      column = k;
    }
    map.push_back(column);
  }
  TQdbAccessor rows(source, u"InsertCommand_Source");
  int32_t inserted = 0;
  TQdbEngineResult step = rows.First();
  for (; step.Succeeded(); step = rows.Next()) {
    // The source row composes its values as it is read; a failure there stops the insert.
    if (const TQdbEngineResult read = rows.UpdateRecBuf(); read.Failed()) return read;
    if (const TQdbEngineResult appended = target.Append(); appended.Failed()) return appended;
    for (size_t k = 0; k < map.size(); ++k) {
      const int16_t column = map[k];
      if (column < 1 || table.GetColumnDef(column)->GetColumnType() == ctRecordId) continue;
      TQdbDataValue value;
      // The value is read in the source column's type, and the same type goes to SetValue so that
      // it knows what it is given.
      const TQdbDataType* type = source.GetColumnDef(int16_t(k + 1))->DataType;
      TQdbEngineResult result = rows.GetValue(int16_t(k + 1), value, type);
      if (result.Succeeded()) result = target.SetValue(column, value, type);
      if (result.Failed()) {
        // Ends the record that Append began; otherwise the accessor would be left with an
        // unfinished one.
        target.Cancel();
        return Recorded(Services(), result, table.GetFieldName(column));
      }
    }
    if (const TQdbEngineResult posted = target.Post(); posted.Failed()) {
      target.Cancel();
      return posted;
    }
    ++inserted;
  }
  // Running out of rows is success, with 0 for an empty source; any other last step is a read
  // failure and is passed on.
  return step.Is(TQdbEngineCode::RecordNotFound) ? TQdbEngineResult::Success(inserted) : step;
}

TQdbEngineResult TQdbInsertCommand::Execute() {
  if (const TQdbEngineResult subs = TQdbCommand::Execute(); subs.Failed()) return subs;
  if (!TargetOpen()) return Services().RecordFailure(TQdbEngineCode::TableNotFound, FSqlCommand->TableName());
  if (FSubCommands) return CatchEngineErrors(Services(), [&] { return InsertRows(); });
  TQdbAccessor& target = Target();
  // This path runs outside CatchEngineErrors, hence the handlers of its own below.
  if (const TQdbEngineResult appended = target.Append(); appended.Failed()) return appended;
  try {
    static_cast<TQdbSqlInsertCommand&>(*FSqlCommand).ExecuteAssignment();
  } catch (const EQdbEngine& e) {
    target.Cancel();
    return Services().RecordFailure(e);
  } catch (...) {
    // Exceptions of other kinds are not turned into a result, but the begun record is still
    // cancelled before they travel on.
    target.Cancel();
    throw;
  }
  if (const TQdbEngineResult posted = target.Post(); posted.Failed()) {
    target.Cancel();
    return posted;
  }
  return TQdbEngineResult::Success(1);
}

// ----- UPDATE -----

TQdbEngineResult TQdbUpdateCommand::SplitCommands() {
  auto& update = static_cast<TQdbSqlUpdateCommand&>(*FSqlCommand);
  if (const TQdbEngineResult split = SplitSubQueries({update.SearchCondition()}); split.Failed()) return split;
  // The entries point into sub-commands of an earlier split, so they must not outlive it.
  FSetSubQueries.clear();
  for (int i = 0; i < update.ExpressionCount(); ++i) {
    const TQdbSqlQuery* tree = update.GetSubQuery(i);
    if (tree == nullptr) continue;
    // The tree keeps its sub-query; the copy runs as a sub-command after the WHERE ones.
    auto query = std::make_unique<TQdbQuery>(FCatalog, FBinding, CopyQueryTree(*tree, FSqlCommand.get()));
    query->SetRequestedCursorType(tctStatic);
    if (const TQdbEngineResult split = query->SplitCommands(); split.Failed()) return split;
    // The position in the SET list is kept because assignments without a sub-query are skipped: in
    // SET Genre = 'Long', Pages = (SELECT ...) the only entry has Assignment 1. The pointer is
    // borrowed; the command list takes ownership just below.
    FSetSubQueries.push_back({i, query.get()});
    // Splitting the WHERE condition may already have created the list, which must then be
    // extended, not replaced.
    if (!FSubCommands) FSubCommands = std::make_unique<TQdbCommandList>();
    FSubCommands->Add(std::move(query));
  }
  return TQdbEngineResult::Success();
}

void TQdbUpdateCommand::Unprepare() {
  // Cleared first, since the pointers refer to queries owned by the sub-command list.
  FSetSubQueries.clear();
  TQdbWriteCommand::Unprepare();
}

// The result runs parallel to FSetSubQueries: entry k is the column that sub-query k fills.
std::vector<int16_t> TQdbUpdateCommand::SubQueryColumns() {
  auto& update = static_cast<TQdbSqlUpdateCommand&>(*FSqlCommand);
  TQdbRelation& table = Target().Relation();
  std::vector<int16_t> columns;
  for (const TSetSubQuery& sub : FSetSubQueries) {
    const std::u16string& name =
        static_cast<TQdbSimpleFactor*>(update.GetColumn(sub.Assignment).FirstFactor())->ColumnNameOrLiteral();
    const int16_t column = table.FindColumn(name, false);
    if (column < 1) throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, name);
    columns.push_back(column);
  }
  return columns;
}

std::vector<TQdbDataValue> TQdbUpdateCommand::SubQueryValues(const std::vector<int16_t>& Columns) {
  TQdbRelation& table = Target().Relation();
  std::vector<TQdbDataValue> values(FSetSubQueries.size());
  for (size_t k = 0; k < FSetSubQueries.size(); ++k) {
    TQdbSqlQuery& tree = FSetSubQueries[k].Query->GetSqlQuery();
    // A correlated query must be computed again for each record, so UpdateOuterReferences has to
    // be called beforehand. A query that needs no recalculation keeps its rows.
    if (tree.MustRecalc()) tree.Recalc();
    TQdbRelation* rows = FSetSubQueries[k].Query->ResultSet();
    // A single value: one column, at most one row.
    if (rows == nullptr || rows->GetColumnCount() != 1 || rows->GetRecordCount() > 1)
      throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue, tree.SqlText());
    const TQdbDataType* type = table.GetColumnDef(Columns[k])->DataType;
    if (rows->GetRecordCount() == 0) {
      // No row counts as a null of the target column's type, not as an error.
      type->SetNull(values[k]);
      continue;
    }
    TQdbAccessor row(*rows, u"UpdateCommand_SubQuery");
    TQdbEngineResult read = row.First();
    if (read.Succeeded()) read = row.UpdateRecBuf();
    if (read.Succeeded()) read = row.GetValue(1, values[k], type);
    if (read.Failed()) RaiseEngineResult(&Services(), read);
  }
  return values;
}

TQdbEngineResult TQdbUpdateCommand::Execute() {
  if (const TQdbEngineResult subs = TQdbCommand::Execute(); subs.Failed()) return subs;
  auto& update = static_cast<TQdbSqlUpdateCommand&>(*FSqlCommand);
  return CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
    TQdbAccessor& target = Target();
    const std::u16string& table = target.Relation().GetName();
    // The set of records is fixed before the first change, so that a changed key neither
    // brings a record back nor hides one.
    const std::vector<int32_t> records = MatchingRecords(update.SearchCondition());
    // The sub-query values of every record, read before the first change.
    std::vector<int16_t> columns;
    // Indexed by position in records, then by sub-query: three records and one sub-query give
    // three lists of one value. Without SET sub-queries it stays empty and is not read, because
    // columns is empty as well.
    std::vector<std::vector<TQdbDataValue>> values;
    try {
      columns = SubQueryColumns();
      if (!FSetSubQueries.empty())
        for (const int32_t recNo : records) {
          if (const TQdbEngineResult moved = target.GotoRecord(recNo); moved.Failed())
            return Recorded(Services(), moved, table);
          FSqlCommand->UpdateOuterReferences();
          values.push_back(SubQueryValues(columns));
        }
    } catch (const EQdbEngine& e) {
      // No record has been edited yet, so a failing sub-query or unknown column leaves the table
      // as it was.
      return Services().RecordFailure(e);
    }
    int32_t updated = 0;
    for (size_t r = 0; r < records.size(); ++r) {
      // The reads above moved the accessor, so each record is sought again by its number.
      TQdbEngineResult edited = target.GotoRecord(records[r]);
      if (edited.Succeeded()) edited = target.Edit();
      if (edited.Failed()) return Recorded(Services(), edited, table);
      try {
        update.ExecuteAssignment();
        // Set after the tree's own assignments, so that for these columns the values read
        // beforehand are the ones posted. A refused value is raised to share the handler that
        // cancels the edit.
        for (size_t k = 0; k < columns.size(); ++k)
          if (const TQdbEngineResult set =
                  target.SetValue(columns[k], values[r][k], target.Relation().GetColumnDef(columns[k])->DataType);
              set.Failed())
            RaiseEngineResult(&Services(), set);
      } catch (const EQdbEngine& e) {
        // Recorded before Cancel, so that the cause is noted while the edit is still open.
        const TQdbEngineResult failure = Services().RecordFailure(e);
        target.Cancel();
        return failure;
      }
      if (const TQdbEngineResult posted = target.Post(); posted.Failed()) {
        target.Cancel();
        return Recorded(Services(), posted, table);
      }
      // Counts posted records, including those whose new values equal the old ones.
      ++updated;
    }
    return TQdbEngineResult::Success(updated);
  });
}

// ----- DELETE -----

TQdbEngineResult TQdbDeleteCommand::SplitCommands() {
  return SplitSubQueries({static_cast<TQdbSqlDeleteCommand&>(*FSqlCommand).SearchCondition()});
}

TQdbEngineResult TQdbDeleteCommand::Execute() {
  if (const TQdbEngineResult subs = TQdbCommand::Execute(); subs.Failed()) return subs;
  auto& tree = static_cast<TQdbSqlDeleteCommand&>(*FSqlCommand);
  return CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
    TQdbAccessor& target = Target();
    const std::u16string& table = target.Relation().GetName();
    if (tree.SearchCondition() == nullptr) {
      // Taken before the table is emptied, since the count could not be read from it afterwards.
      const int32_t count = target.RecordCount();
      if (const TQdbEngineResult cleared = target.Relation().ClearDat(); cleared.Failed())
        return Recorded(Services(), cleared, table);
      // Records left behind mean the emptying stopped part-way: the table was not written
      // as asked.
      if (target.Relation().GetRecordCount() != 0)
        return Services().RecordFailure(TQdbEngineCode::ErrorWritingFile, table);
      return TQdbEngineResult::Success(count);
    }
    std::vector<int32_t> records = MatchingRecords(tree.SearchCondition());
    // Taken before the list is moved away, after which its size can no longer be relied on.
    const auto count = int32_t(records.size());
    if (const TQdbEngineResult deleted = DeleteRecords(target, std::move(records)); deleted.Failed())
      return Recorded(Services(), deleted, table);
    // Reached only when DeleteRecords succeeded, so the number of collected records is the number
    // deleted.
    return TQdbEngineResult::Success(count);
  });
}
