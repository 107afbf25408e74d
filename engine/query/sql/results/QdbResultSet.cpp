/*
 * Keeps a query's result as rows of record numbers, one number per relation of the plan, and
 * composes a result record from those relations when a row is read. SetEvaluation drops the plan,
 * so it has to come before SetQueryExecutionPlan. Recalc then runs the plan, either whole, with
 * sort and TOP, or in steps as readers ask for rows. Deletions in the base relations arrive
 * through accessor handlers and are settled into the rows before these are counted or read.
 * Appending, replacing or deleting a record goes through to the base table only where the plan has
 * a single relation.
 */
#include "engine/query/sql/results/QdbResultSet.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <set>
#include <type_traits>
#include <unordered_map>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/sql/commands/QdbSqlCommand.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/query/sql/plans/QdbQueryExecPlan.h"
#include "engine/query/sql/trees/QdbSqlSortDefs.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/relations/QdbVirtualRelation.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

// The field of such a column holds a reference to data stored outside the record, so composing and
// writing through move the reference and leave the data where it is.
bool IsLongColumn(int16_t Type) { return Type == ctMemo || Type == ctBlob || Type == ctWideMemo; }

// Only the blank counts as white space here; a tab stays part of the text. Text of blanks alone
// gives an empty string: the first loop runs to the end and leaves the second nothing to do.
std::u16string Trimmed(std::u16string_view Text) {
  size_t from = 0, to = Text.size();
  while (from < to && Text[from] == u' ') ++from;
  while (to > from && Text[to - 1] == u' ') --to;
  return std::u16string(Text.substr(from, to - from));
}

// A whole number written with digits only; -1 otherwise.
int32_t ColumnNumber(std::u16string_view Text) {
  // Five digits at most keep the number far from overflowing: 99999 is the largest answer. That is
  // still beyond int16_t, so callers compare with the column count before they narrow it.
  if (Text.empty() || Text.size() > 5) return -1;
  int32_t number = 0;
  for (char16_t c : Text) {
    if (c < u'0' || c > u'9') return -1;
    number = number * 10 + (c - u'0');
  }
  return number;
}

}  // namespace

// The sort definition exists from the start, without levels, so that the code can ask for its
// level count at any time without a null test.
TQdbResultSet::TQdbResultSet(TQdbCatalog& Catalog, std::u16string Name)
    : TQdbRelation(&Catalog.Services()),
      FCatalog(Catalog),
      FName(std::move(Name)),
      FIndexDef(std::make_unique<TQdbSortDef>(u"")) {
  SetStdName(CalcStdTableName(FName));
}

// The handlers set on the accessors hold this object's address, so they are taken off while the
// accessors still exist; FAccessors itself is freed last.
TQdbResultSet::~TQdbResultSet() {
  // The calculations, the plan and the conditions it tests are bound to the accessors and
  // the context: they go first.
  InstallDeletedHandler(false);
  FColumnOrigins.clear();
  FQEP.reset();
  FStatementTree.reset();
  FContext.reset();
  FEnvironment.reset();
  FAccessors.reset();
}

// ----- set-up -----

void TQdbResultSet::SetSchema(std::unique_ptr<TQdbColumnDefs> ColumnDefs, TQdbColumnOrigins Origins) {
  // The check runs before anything is changed: a calculated memo or blob column is refused while
  // the earlier columns and origins still stand.
  for (int i = 0; i < ColumnDefs->GetCount() && size_t(i) < Origins.size(); ++i)
    if (Origins[size_t(i)] && Origins[size_t(i)]->Kind == qckCalculated &&
        IsLongColumn(ColumnDefs->GetColumnDef(i)->GetColumnType()))
      throw EQdbEngine(TQdbEngineCode::FeatureNotSupportedByLevel,
                       {FName, std::u16string(u"Calculated long column")});
  // The definitions are cloned into this relation and deleted from the list handed over, always at
  // its front, until that list is empty.
  FColumnDefs.Clear();
  while (ColumnDefs->GetCount() > 0) {
    FColumnDefs.Add(ColumnDefs->GetColumnDef(0)->Clone());
    ColumnDefs->Delete(0);
  }
  FColumnDefs.ColumnDefChanged();
  FColumnOrigins = std::move(Origins);
  // Other methods read FColumnOrigins[n - 1] for column n without asking, so there must be one
  // origin per column and none may be null. A shorter list is filled up with default origins, a
  // longer one cut.
  FColumnOrigins.resize(size_t(FColumnDefs.GetCount()));
  for (auto& origin : FColumnOrigins)
    if (!origin) origin = std::make_unique<TQdbColumnOrigin>();
  // The table level follows the data type of the first column; a result without columns takes
  // level 6.
  FTableLevel = FColumnDefs.GetCount() > 0 ? FColumnDefs.GetColumnDef(0)->DataType->Level() : int16_t(6);
  UpdateColumnInfo();
}

// The old accessors lose their handlers before they are replaced, and the plan goes because it
// reads through them. No handler is set on the new accessors here: SetQueryExecutionPlan does
// that, so without it deletions would not reach the rows.
void TQdbResultSet::SetEvaluation(std::unique_ptr<TQdbAccessorSet> Accessors,
                                  std::unique_ptr<TQplEvalContext> Context,
                                  std::unique_ptr<TQplCompileEnvironment> Environment) {
  InstallDeletedHandler(false);
  FQEP.reset();
  FContext = std::move(Context);
  FEnvironment = std::move(Environment);
  FAccessors = std::move(Accessors);
}

// The remembered targets point into the list just replaced. Forgetting them makes the next
// UpdateVariableValues look each one up again.
void TQdbResultSet::SetVariables(std::unique_ptr<TQdbSqlVariableList> Variables) {
  FVariables = std::move(Variables);
  FVariableTargetsOf = nullptr;
  FVariableTargets.clear();
}

// The rows belong to the old plan's relations and their order, so they are cleared together with
// the change of stride; numbers of the old width would be cut at the wrong places.
void TQdbResultSet::SetQueryExecutionPlan(std::unique_ptr<TQdbQueryExecPlan> Plan) {
  InstallDeletedHandler(false);
  FQEP = std::move(Plan);
  // The stride is how many numbers one row takes in FRows. It is at least 1 even without a plan,
  // since row counts are found by dividing by it. With two relations, row 3 lies at indexes 4 and
  // 5.
  FStride = std::max(FQEP ? FQEP->RltnIdxCount() : 0, 1);
  ClearRows();
  FBaseRelations = FAccessors ? FAccessors->RltnIdxSet() : TQdbRltnIdxSet{};
  // The list of relations to lock has a fixed size; places not used keep -1.
  FReadLockRelations.fill(-1);
  size_t count = 0;
  for (const TQdbRltnIdx member : TQdbRltnIdxMembers(FBaseRelations))
    if (count < FReadLockRelations.size()) FReadLockRelations[count++] = member;
  InstallDeletedHandler(true);
}

// Each accessor has one slot for each of the two handlers: installing replaces what stood there
// and removing empties it. The lambdas keep only the address of this object, so the handlers must
// be off before it goes away.
void TQdbResultSet::InstallDeletedHandler(bool Install) {
  if (!FAccessors) return;
  for (int i = 0; i < FAccessors->AccessorCount(); ++i) {
    TQdbAccessor* accessor = FAccessors->GetAccessorAt(i);
    if (accessor == nullptr) continue;
    if (Install) {
      accessor->OnRecordDeleted = [this](TQdbAccessor& Sender, int32_t Deleted, int32_t Moved) {
        OnRecordDeleted(Sender, Deleted, Moved);
      };
      accessor->OnRelationChanged = [this](TQdbAccessor&) { OnRelationChanged(); };
    } else {
      accessor->OnRecordDeleted = nullptr;
      accessor->OnRelationChanged = nullptr;
    }
  }
}

// While the plan stands part-way, a change of a relation may have shifted what it reads next, so
// it cannot simply go on: the flag makes the next FindRows run it anew. The records composed in
// the last step may hold old values and are dropped in either case.
void TQdbResultSet::OnRelationChanged() {
  if (FFinding) FFindingDisturbed = true;
  FStepComposed.clear();
}

void TQdbResultSet::OnRecordDeleted(TQdbAccessor& Sender, int32_t DeletedRecordNo,
                                    int32_t MovedRecordNo) {
  // Any relation of the rows, not only the primary one: a row whose record of it was deleted
  // goes, and a row on the record moved into the freed place follows it there.
  const int position = FQEP ? FQEP->GetRltnPos(Sender.RltnIdx()) : -1;
  // A relation outside the plan, or a position beyond the row's width, touches none of the numbers
  // kept in FRows.
  if (position < 0 || position >= FStride) return;
  OnRelationChanged();
  // Rows found later are found under the numbers of then.
  if (FRows.empty()) return;
  // A delete of many records tells every result set once per record. A few rows take each
  // deletion at once; more wait until the rows are read, and are then settled in one pass
  // over the rows (a pass per deletion made a large delete under a large result quadratic).
  // So that they cannot pile up unread, they settle once they outnumber the rows.
  FPendingDeletions.push_back({position, DeletedRecordNo, MovedRecordNo});
  // The rows are counted from the vector itself, since RowCount would settle the deletions first
  // and undo the point of letting them wait.
  const size_t rows = FRows.size() / size_t(FStride);
  if (rows <= kEagerRows || FPendingDeletions.size() >= rows) SettleDeletions();
}

// Waiting deletions concern the rows they were told for. Left in place they would later strike
// rows filled in afterwards, which already carry the new numbers.
void TQdbResultSet::ClearRows() {
  FRows.clear();
  FPendingDeletions.clear();
}

// Brings FRows up to the deletions told since the last settling. With one relation, the rows 3, 7,
// 9 and a deletion of record 3 into whose place record 9 moved, the first row goes and 9 becomes
// 3, leaving 7, 3. The order of the remaining rows does not change.
void TQdbResultSet::SettlePendingDeletions() const {
  const size_t stride = size_t(FStride);
  if (FPendingDeletions.size() == 1) {
    // One deletion, told at every record a delete takes while the rows mostly name neither
    // record: one pass looks for the first row that names either, and only from there are the
    // rows of the deleted record taken out (the rows after them moved up) and the rows of the
    // moved record given its number.
    const TPendingDeletion deletion = FPendingDeletions.front();
    FPendingDeletions.clear();
    const size_t position = size_t(deletion.Position);
    // A row holds 0 where a relation has no record, as on the missing side of an outer join. A
    // Moved of 0 means that nothing moved, so it must not be compared with such rows.
    const auto names = [&](int32_t recordNo) {
      return recordNo == deletion.Deleted || (deletion.Moved > 0 && recordNo == deletion.Moved);
    };
    size_t at = 0;
    while (at < FRows.size() && !names(FRows[at + position])) at += stride;
    size_t kept = at;
    for (; at < FRows.size(); at += stride) {
      int32_t& recordNo = FRows[at + position];
      if (recordNo == deletion.Deleted) continue;
      if (deletion.Moved > 0 && recordNo == deletion.Moved) recordNo = deletion.Deleted;
      // The rows are closed up within the same vector. kept trails at by whole rows, so source and
      // target never overlap, and while nothing has been dropped the copy is left out.
      if (kept != at) std::copy_n(FRows.begin() + std::ptrdiff_t(at), stride, FRows.begin() + std::ptrdiff_t(kept));
      kept += stride;
    }
    FRows.resize(kept);
    return;
  }
  // For each position, what became of the records the rows name, found by following the
  // deletions in order: the record at the deleted number goes, the record at the moved
  // number takes the deleted one's, and the moved number holds none of the rows' records
  // any more (a record appended there later is none of theirs). The same as applying each
  // deletion to every row in turn.
  constexpr int32_t kNone = -1;
  std::vector<std::unordered_map<int32_t, int32_t>> fates(stride);  // the rows' record -> its number now (kNone: gone)
  std::unordered_map<int32_t, int32_t> holders;  // number -> the rows' record now there (kNone: none)
  holders.reserve(2 * FPendingDeletions.size());
  for (size_t position = 0; position < stride; ++position) {
    holders.clear();
    std::unordered_map<int32_t, int32_t>& fate = fates[position];
    const auto holderOf = [&](int32_t number) {
      // A number without an entry was not touched by the deletions read so far, so the record that
      // had it at the start still holds it.
      const auto at = holders.find(number);
      return at == holders.end() ? number : at->second;
    };
    for (const TPendingDeletion& deletion : FPendingDeletions) {
      if (size_t(deletion.Position) != position) continue;
      // Say record 3 is deleted and 9 moves there, then 3 is deleted again and 8 moves there. The
      // first step notes 3 as gone and 9 as now 3; the second finds 9 at number 3, notes it as
      // gone and 8 as now 3. The holder of the deleted number therefore has to be read before the
      // number is given to the moved record.
      if (const int32_t gone = holderOf(deletion.Deleted); gone != kNone) fate[gone] = kNone;
      const int32_t moved = deletion.Moved > 0 ? holderOf(deletion.Moved) : kNone;
      holders[deletion.Deleted] = moved;
      if (deletion.Moved > 0) holders[deletion.Moved] = kNone;
      if (moved != kNone) fate[moved] = deletion.Deleted;
    }
  }
  FPendingDeletions.clear();
  size_t kept = 0;
  for (size_t at = 0; at < FRows.size(); at += stride) {
    // One deleted record is enough to drop a joined row. Numbers already rewritten in such a row
    // do no harm, as the row is overwritten by a later one or cut off at the end.
    bool goes = false;
    for (size_t position = 0; position < stride && !goes; ++position) {
      int32_t& recordNo = FRows[at + position];
      const auto fate = fates[position].find(recordNo);
      if (fate == fates[position].end()) continue;
      goes = fate->second == kNone;
      if (!goes) recordNo = fate->second;
    }
    if (goes) continue;
    if (kept != at) std::copy_n(FRows.begin() + std::ptrdiff_t(at), stride, FRows.begin() + std::ptrdiff_t(kept));
    kept += stride;
  }
  FRows.resize(kept);
}

// Reads a list such as "-2, {Title}": column 2 descending, then the column Title ascending. Around
// each name a minus, then a dollar sign, then braces are taken off in that order. Blank text means
// no order, and an item that names no column of the result ends with UnknownIdentifier.
TQdbEngineResult TQdbResultSet::SetSortOrder(const std::u16string& Text) {
  return CatchEngineErrors(*FServices, [&] {
    // Everything that hangs on the old order goes first: its levels, the note of how many of them
    // the plan delivers in order, and the work buffers sized for its items.
    FIndexDef = std::make_unique<TQdbSortDef>(u"");
    FOrderedLevels = 0;
    FreeWorkInfos();
    if (Trimmed(Text).empty()) return TQdbEngineResult::Success();
    size_t from = 0;
    // The condition lets the loop run once more when from equals the text's length, so a trailing
    // comma yields a last, empty item; after the final item from is one past the length and the
    // loop ends.
    while (from <= Text.size()) {
      const size_t comma = std::min(Text.find(u',', from), Text.size());
      std::u16string item = Trimmed(std::u16string_view(Text).substr(from, comma - from));
      from = comma + 1;
      const bool descending = !item.empty() && item.front() == u'-';
      if (descending) item.erase(0, 1);
      if (!item.empty() && item.front() == u'$') item.erase(0, 1);
      if (item.size() >= 2 && item.front() == u'{' && item.back() == u'}') item = item.substr(1, item.size() - 2);
      // A number is a position, even where a column is named so (a literal select element
      // such as 3 names its column "3").
      const int32_t number = ColumnNumber(item);
      // A number beyond the columns leaves 0 and is not compared with column names, because the
      // name loop runs only for items that are not numbers.
      int16_t column = number >= 1 && number <= GetColumnCount() ? int16_t(number) : int16_t(0);
      for (int16_t n = 1; n <= GetColumnCount() && column == 0 && number < 0; ++n) {
        const TQdbColumnDef& def = *GetColumnDef(n);
        // The column's own name is tried first, then the name its field has in the base relation,
        // so a column shown under another name can still be sorted by its original one.
        if (CompareNamesBuiltIn(def.Name, item) == 0) column = n;
        else if (TQdbRelation* base = def.BaseRltnIdx > 0 ? FCatalog.GetRelation(def.BaseRltnIdx) : nullptr;
                 base != nullptr && def.BaseFieldNo > 0 && def.BaseFieldNo <= base->GetColumnCount() &&
                 CompareNamesBuiltIn(base->GetFieldName(def.BaseFieldNo), item) == 0)
          column = n;
      }
      if (column == 0 && FAccessors) {
        TQdbRltnIdx rltnIdx = 0;
        int16_t fieldNo = 0;
        // Last, the item is looked up as a field of the query's relations. That helps only when
        // the field is also a column of the result, since the sort items are built from the result
        // record.
        if (FCatalog.FindField(item, FAccessors->RltnIdxSet(), false, rltnIdx, fieldNo))
          column = ResultColumnOf(rltnIdx, fieldNo);
      }
      if (column == 0) throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, item);
      const TQdbColumnDef& def = *GetColumnDef(column);
      FIndexDef->AddLevel(TQdbSortItem{uint8_t(def.GetColumnType()), column, def.Size, descending});
    }
    CompleteSortDef(*FIndexDef, GetLevel());
    return TQdbEngineResult::Success();
  });
}

// A field selected twice answers with the first of its columns; 0 means that the result does not
// carry it.
int16_t TQdbResultSet::ResultColumnOf(TQdbRltnIdx RltnIdx, int16_t FieldNo) {
  for (int16_t n = 1; n <= GetColumnCount(); ++n) {
    const TQdbColumnDef& def = *GetColumnDef(n);
    if (def.BaseRltnIdx == RltnIdx && def.BaseFieldNo == FieldNo) return n;
  }
  return 0;
}

void TQdbResultSet::UpdateVariableValues(const TQdbSqlVariableList& Variables) {
  if (!FVariables) return;
  // The result's variables are a copy of the statement's parameters in their order, and a
  // statement only adds parameters: each parameter's variable here is looked for by name once,
  // not at every execution.
  if (FVariableTargetsOf != &Variables || FVariableTargets.size() != size_t(Variables.Count())) {
    FVariableTargetsOf = &Variables;
    FVariableTargets.clear();
    for (int i = 0; i < Variables.Count(); ++i) {
      const TQdbSqlVariable& source = *Variables.GetVariable(i);
      TQdbSqlVariable* target = i < FVariables->Count() ? FVariables->GetVariable(i) : nullptr;
      // The variable at the same position is taken if its name agrees, else it is searched by
      // name. One not found is remembered as null, so that the targets stay in step with the
      // source positions.
      if (target == nullptr || target->Name() != source.Name()) target = FVariables->FindVariable(source.Name());
      FVariableTargets.push_back(target);
    }
  }
  for (size_t i = 0; i < FVariableTargets.size(); ++i) {
    const TQdbSqlVariable& source = *Variables.GetVariable(int(i));
    TQdbSqlVariable* target = FVariableTargets[i];
    // A parameter without a data type has nothing to hand over yet, and the variable here keeps
    // its value. A variable that has a type of its own keeps it; only an untyped one takes the
    // parameter's.
    if (target == nullptr || source.DataType() == nullptr) continue;
    if (target->DataType() == nullptr) target->SetDataType(source.DataType());
    if (TQdbDataType::IsEmpty(source.Value()))
      target->Clear();
    else
      target->AssignValue(source);
  }
}

// ----- rows -----

int32_t TQdbResultSet::RowCount() const {
  SettleDeletions();
  return int32_t(FRows.size() / size_t(FStride));
}

// RecNo counts from 1 and has to lie within RowCount, which is not tested here. The pointer leads
// into FRows and holds until the rows change; with a stride of 2, row 3 begins at offset 4.
const int32_t* TQdbResultSet::Row(int32_t RecNo) const {
  SettleDeletions();
  return FRows.data() + size_t(RecNo - 1) * size_t(FStride);
}

// A number out of range answers 0, which is no record, so callers test for less than 1 instead of
// checking the range themselves.
int32_t TQdbResultSet::PrimaryRecordNo(int32_t RecNo) const {
  return RecNo >= 1 && RecNo <= RowCount() ? Row(RecNo)[0] : 0;
}

// Runs a piece of plan work with read locks on the plan's relations. If the locks are refused the
// action does not run and the failure's number is answered. Engine errors thrown by the action
// become numbers, and the scope exit undoes the steps in each case.
template <class Action>
int16_t TQdbResultSet::UnderReadLevels(Action&& action) {
  // Inside the execution of a statement that holds them, the levels are not taken again.
  const bool held = FCatalog.HoldsReadLevels(FReadLockRelations);
  if (const TQdbEngineResult locked = held ? TQdbEngineResult::Success() : BeginRead(true); locked.Failed())
    return int16_t(locked.Number());
  // Under the read levels of every relation of the plan nothing changes their indexes while
  // the rows are found.
  for (int i = 0; i < FAccessors->AccessorCount(); ++i)
    if (TQdbAccessor* accessor = FAccessors->GetAccessorAt(i)) {
      accessor->SetIndexSteady(true);
      // Ends the parking on the index in which the scope exit of an earlier run left the accessor,
      // before the plan moves it again.
      accessor->EndParkOnIndex();
    }
  // Once every row is found the accessors park on their indexes (TQdbAccessor::Park): the
  // next run of the plan (a prepared statement executed again) finds them there, while a drop
  // of an index or a change of a relation meanwhile finds them on record numbers.
  TQdbScopeExit done([&] {
    for (int i = 0; i < FAccessors->AccessorCount(); ++i)
      if (TQdbAccessor* accessor = FAccessors->GetAccessorAt(i)) {
        accessor->SetIndexSteady(false);
        // While rows are still to be found, the plan goes on from where its accessors stand, so
        // they keep their place and their bookmarks until the last step.
        if (FFinding) continue;
        accessor->Park();
        accessor->Bookmarks().Clear();
      }
    // Locks are given back only if they were taken here; those of an executing statement stay its
    // own. This comes after the accessors are parked, so parking still happens under the locks.
    if (!held) EndRead();
  });
  return CatchEngineErrors(*FServices, action);
}

// With a sort order the last row read may be the first of the result, so the plan has to run to
// its end. Without one, and where finding on demand is set, only the first rows are found now and
// readers pull in the rest through FindRows.
TQdbEngineResult TQdbResultSet::Recalc() {
  if (!FFindsOnDemand || FIndexDef->LevelCount() > 0)
    return TQdbEngineResult::FromNumber(Run([&] { return FillRows(); }));
  ClearRows();
  FFinding = false;
  FStepComposed.clear();
  if (!FQEP || !FAccessors) return FServices->RecordFailure(TQdbEngineCode::FeatureNotSupported, {FName});
  // FindRows does nothing unless FFinding is set, so the state of a fresh run is complete before
  // the first call.
  FFinding = true;
  FStepRows = kFindingStep;
  FPlanStarted = false;
  FFindingDisturbed = false;
  // The first row now: a plan that fails at once fails the execution.
  if (const int16_t found = FindRows(1); found < 0) {
    ClearRows();
    FFinding = false;
    FUsingRowList = false;
    return TQdbEngineResult::FromNumber(found);
  }
  BecomeReadable();
  return TQdbEngineResult::Success();
}

// Makes sure that at least Count rows are found, if the plan has so many. Success says nothing
// about the number, so callers look at RowCount afterwards; a negative answer is a failure.
int16_t TQdbResultSet::FindRows(int32_t Count) {
  if (!FFinding || (RowCount() >= Count && !FFindingDisturbed)) return 0;
  // A step finds a few rows at once, each composed while the accessors are on it; all the
  // rows are only counted.
  const bool all = Count == kAllRows;
  const size_t size = size_t(GetRecordSize());
  const int32_t wanted = all ? Count : std::max(Count, RowCount() + FStepRows);
  // The step doubles with every call, bounded above by the rows whose records fit in
  // kStepRecordBytes and below by kFindingStep. wanted was worked out with the step before
  // doubling, so the steps grow as s, 2s, 4s: a reader of few rows costs little and a reader of
  // many soon gets large steps.
  if (!all)
    FStepRows = int32_t(std::clamp<size_t>(size_t(FStepRows) * 2, size_t(kFindingStep),
                                           std::max<size_t>(kStepRecordBytes / std::max<size_t>(size, 1), kFindingStep)));
  FStepComposed.clear();
  // The number of the first row this step will add, by which ReadFoundRow finds its composed
  // record. It has to be taken before rows are appended.
  FStepFirst = RowCount() + 1;
  const int16_t found = UnderReadLevels([&]() -> int16_t {
    if (FFindingDisturbed) return FindRowsAnew();
    // The plan's first row is found with its reset (a prepared look-up's one search).
    bool starting = !FPlanStarted;
    FPlanStarted = true;
    // The definitions stay as they are while the step holds the read levels; the plan of the
    // last step serves while they are as they were then.
    if (!all && !CompositionHolds(FStepComposition)) PlanComposition(FStepComposition);
    // Nothing is deleted while the plan reads: the rows settled once are counted by size.
    SettleDeletions();
    const size_t wantedSize = size_t(wanted) * size_t(FStride);
    while (FFinding && (starting || FRows.size() < wantedSize)) {
      const bool found = starting ? FQEP->ResetAndFindNext() : FQEP->FindNext();
      starting = false;
      if (!found) {
        // The plan is at its end. With FFinding off the result counts as complete, later calls
        // return at once and the scope exit parks the accessors.
        FFinding = false;
        break;
      }
      AppendCurrentRow(FRows);
      if (!all) {
        // The buffer only grows: Compose writes every byte of the record.
        const size_t at = FStepComposed.size() * size;
        if (FStepRecords.size() < at + size) FStepRecords.resize(at + size);
        // A row that fails to compose does not fail the step. It is marked 0, so that ReadFoundRow
        // passes it by and ReadRecord composes it again and answers the failure to the one who
        // reads it.
        FStepComposed.push_back(Compose(TQdbRecordBytes(FStepRecords).subspan(at, size), FStepComposition) >= 0 ? 1 : 0);
      }
      // The result is also complete once TOP has its rows, or when the plan says that a single
      // item is all there is.
      if ((FTopCount > 0 && RowCount() >= FTopCount) || FQEP->EndAfterSingleItem()) FFinding = false;
    }
    return 0;
  });
  // A failure (a lock refused, an error of the plan part-way) does not end the result at the
  // rows found so far: the next call runs the plan anew, the rows found staying first.
  if (found < 0 && FFinding) FFindingDisturbed = true;
  return found;
}

int16_t TQdbResultSet::FindAllRows() {
  // FindRows returns early when nothing is left to find and would then keep the composed records.
  // They are cleared here first, because the callers that write would otherwise leave old values
  // to be read.
  FStepComposed.clear();
  return FindRows(kAllRows);
}

// Serves a row of the last step from its buffer without moving an accessor. If the step began at
// row 9, row 11 is entry 2. Answers false, and leaves RecBuffer alone, when the row is outside the
// step, failed to compose or the relations have changed since.
bool TQdbResultSet::ReadFoundRow(int32_t RecNo, TQdbRecordBytes RecBuffer) {
  const int32_t at = RecNo - FStepFirst;
  if (FFindingDisturbed || at < 0 || size_t(at) >= FStepComposed.size() || !FStepComposed[size_t(at)] ||
      RecNo > RowCount())
    return false;
  const size_t size = size_t(GetRecordSize());
  if (RecBuffer.size() != size || FStepRecords.size() < (size_t(at) + 1) * size) return false;
  std::copy_n(FStepRecords.begin() + std::ptrdiff_t(size_t(at) * size), size, RecBuffer.begin());
  return true;
}

// Runs the plan from its start after a disturbance and appends the rows not known yet. With 5 and
// 8 found and a plan that now gives 2, 5, 8, 9, the rows become 5, 8, 2, 9: readers that stand on
// row 2 still have record 8 there.
int16_t TQdbResultSet::FindRowsAnew() {
  std::set<std::vector<int32_t>> found;
  for (int32_t r = 1; r <= RowCount(); ++r) found.emplace(Row(r), Row(r) + FStride);
  // The plan now runs to its end or to TOP in one go, so no finding in steps remains afterwards.
  FFinding = false;
  std::vector<int32_t> row;
  FQEP->Reset();
  while (!(FTopCount > 0 && RowCount() >= FTopCount) && FQEP->FindNext()) {
    row.clear();
    AppendCurrentRow(row);
    if (!found.contains(row)) FRows.insert(FRows.end(), row.begin(), row.end());
  }
  return 0;
}

// Visits each row of the plan while the accessors stand on it and keeps no rows, so RowCount is 0
// afterwards. Visit runs under the plan's read locks, and its first failure ends the run and is
// answered.
TQdbEngineResult TQdbResultSet::Stream(const std::function<TQdbEngineResult()>& Visit) {
  return TQdbEngineResult::FromNumber(Run([&]() -> int16_t {
    FQEP->Reset();
    while (FQEP->FindNext())
      if (const TQdbEngineResult visited = Visit(); visited.Failed()) return int16_t(visited.Number());
    return 0;
  }));
}

// Adds exactly FStride numbers, so that rows stay aligned: a relation without an accessor or
// without a current record gives 0. A plan without relations gives one 0 per row, which still
// counts as a row.
void TQdbResultSet::AppendCurrentRow(std::vector<int32_t>& Rows) const {
  const TQdbRltnIdxVector& order = FQEP->RltnIdxVector();
  const int count = FQEP->RltnIdxCount();
  for (int i = 0; i < FStride; ++i) {
    const TQdbAccessor* accessor = i < count ? FAccessors->GetAccessor(order[size_t(i)]) : nullptr;
    const int32_t recordNo = accessor != nullptr ? accessor->RecordNo() : 0;
    Rows.push_back(recordNo > 0 ? recordNo : 0);
  }
}

// Replaces the rows by a finished list. Numbers that do not fill a last row are cut off: with a
// stride of 2, five numbers make two rows. Finding ends, as the plan would otherwise append to
// rows that are not its own.
void TQdbResultSet::SetRows(std::vector<int32_t> Rows) {
  FFinding = false;
  FStepComposed.clear();
  Rows.resize(Rows.size() - Rows.size() % size_t(FStride));
  FPendingDeletions.clear();
  FRows = std::move(Rows);
}

// Builds an index item for the records the accessors stand on. Only the key's columns of Record
// are written; its other bytes stay as they were. The item carries reference 0, and a success
// carries what CalcIndexInfo answers.
TQdbEngineResult TQdbResultSet::CurrentItem(const TQdbSortDef& Def, TQdbRecordBytes Record, TQdbLongIndexInfo Item) {
  TQdbEngineResult result = TQdbEngineResult::Success();
  for (int l = 0; l < Def.LevelCount(); ++l) {
    const int16_t column = Def.Level(l).ColumnNo;
    if (column < 1 || column > GetColumnCount()) continue;
    const TQdbColumnDef& def = *GetColumnDef(column);
    // ComposeColumn writes nothing for a missing record or an aggregate, so the field is emptied
    // first; otherwise the value of the row before would remain in the key.
    std::fill_n(Record.begin() + def.Position, def.Size, uint8_t(0));
    if (const TQdbEngineResult composed = ComposeColumn(Record, column); composed.Failed() && result.Succeeded())
      result = composed;
  }
  if (result.Failed()) return result;
  return TQdbEngineResult::Success(int32_t(CalcIndexInfo(Record, Def, 0, Item)));
}

// Tells whether a key can be taken straight from base fields. One key column that is calculated,
// aggregated or stored differently from its base field makes the whole answer nullopt, and the
// caller has to compose the key instead.
std::optional<TQdbResultSet::TKeyFields> TQdbResultSet::KeyFields(const TQdbSortDef& Def) const {
  TKeyFields fields;
  for (int l = 0; l < Def.LevelCount(); ++l) {
    const int16_t column = Def.Level(l).ColumnNo;
    if (column < 1 || column > GetColumnCount()) continue;
    TQdbAccessor* accessor = nullptr;
    const TQdbColumnDef* baseDef = VerbatimBase(column, accessor);
    if (baseDef == nullptr) return std::nullopt;
    fields.push_back(TKeyField{accessor, GetColumnDef(column)->BaseFieldNo});
  }
  return fields;
}

// Puts the raw fields of a key one after the other. On false, a relation has no current record or
// a field gave no bytes; Bytes may by then hold the fields before it, so its content is of use
// only after true.
bool TQdbResultSet::AppendKeyFieldBytes(const TKeyFields& Fields, std::string& Bytes) {
  for (const TKeyField& field : Fields) {
    if (field.Accessor->RecordNo() < 1) return false;
    // The index item's image where it holds the field: a walk by that index reads no record
    // for its key.
    const TQdbConstRecordBytes bytes = field.Accessor->FieldBytes(field.FieldNo);
    if (bytes.empty()) return false;
    Bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return true;
}

// The frame of a complete run: it starts from no rows and, if Fill fails, ends with none, so that
// a part of a result is never taken for the whole. Only a success makes the rows readable.
int16_t TQdbResultSet::Run(const std::function<int16_t()>& Fill) {
  ClearRows();
  FFinding = false;
  FStepComposed.clear();
  if (!FQEP || !FAccessors)
    return FServices->SetLastError(TQdbEngineCode::FeatureNotSupported, {FName});
  const int16_t filled = UnderReadLevels(Fill);
  if (filled < 0) {
    ClearRows();
    FUsingRowList = false;
    return filled;
  }
  BecomeReadable();
  return 0;
}


// With one relation the result takes over that relation's rights; a join has no single record to
// write to and keeps only the right to change indexes.
void TQdbResultSet::BecomeReadable() {
  FRights = uint16_t((FQEP->RltnIdxCount() == 1 ? Primary().Rights() : 0) | kRightChangeIndexes);
  FUsingRowList = true;
  if (FRecBuffer.size() != size_t(GetRecordSize())) FRecBuffer.assign(size_t(GetRecordSize()), 0);
}

// Without an order the rows go straight into FRows and reading stops at TOP. With an order and
// TOP, FillBestRows takes over; with an order alone, all rows are collected together with their
// index items and then sorted.
int16_t TQdbResultSet::FillRows() {
  if (FIndexDef->LevelCount() > 0 && FTopCount > 0) return FillBestRows();
  const bool sorted = FIndexDef->LevelCount() > 0;
  // An item is four bytes of row reference followed by the key, so it never takes less than four.
  const size_t itemSize = size_t(std::max(FIndexDef->FSize, 4));
  std::vector<uint8_t> items;
  std::vector<int32_t> pending;
  std::vector<uint8_t> record(size_t(GetRecordSize()), 0);
  for (bool found = FQEP->ResetAndFindNext(); found; found = FQEP->FindNext()) {
    AppendCurrentRow(sorted ? pending : FRows);
    if (!sorted) {
      if ((FTopCount > 0 && RowCount() >= FTopCount) || FQEP->EndAfterSingleItem()) break;
      continue;
    }
    // The whole record is composed and not only the key, so that a row with any failing column
    // fails the run.
    if (const int16_t composed = Compose(record); composed < 0) return composed;
    const size_t at = items.size();
    items.resize(at + itemSize, 0);
    // The row has already been added to pending, so the first row gets reference 1. With the keys
    // C, A, B the items carry 1, 2, 3 and sort to 2, 3, 1; the copy at the end takes 1 off again
    // to find each row.
    const int32_t reference = int32_t(pending.size() / size_t(FStride));
    CalcIndexInfo(record, *FIndexDef, reference, std::span<uint8_t>(items.data() + at, itemSize));
  }
  if (!sorted) return 0;
  const size_t count = items.size() / itemSize;
  auto item = [&](size_t i) { return PQdbLongIndexInfo(items.data() + i * itemSize, itemSize); };
  std::vector<size_t> ranks(count);
  std::iota(ranks.begin(), ranks.end(), size_t(0));
  // Positions are sorted instead of the items, which are byte blocks of a size known only at run
  // time. Being stable, the sort keeps rows that compare equal in the order in which the plan gave
  // them.
  std::stable_sort(ranks.begin(), ranks.end(), [&](size_t a, size_t b) {
    bool unique = true;
    return IndexLess(item(a), item(b), unique, 0, *FIndexDef);
  });
  FRows.reserve(count * size_t(FStride));
  for (size_t i = 0; i < count; ++i) {
    const size_t from = size_t(DateiVerweis(item(ranks[i])) - 1) * size_t(FStride);
    FRows.insert(FRows.end(), pending.begin() + std::ptrdiff_t(from),
                 pending.begin() + std::ptrdiff_t(from + size_t(FStride)));
  }
  return 0;
}

// For TOP 2 and the keys 5, 3, 4, the slots fill with 5 and 3; then 4 is built in the spare slot,
// beats the worst one, 5, and takes its place, which gives 3, 4. Memory stays at n + 1 items and
// rows however many the plan finds.
int16_t TQdbResultSet::FillBestRows() {
  // Slots 0 to n - 1 hold the best rows so far (item and row), in a heap whose top is the
  // worst of them; slot n takes the row just found. Items carry the row's arrival number, so
  // that equal keys keep the plan's order as the full sort does.
  const size_t kept = size_t(FTopCount);
  const size_t itemSize = size_t(std::max(FIndexDef->FSize, 4));
  const size_t stride = size_t(FStride);
  std::vector<uint8_t> items((kept + 1) * itemSize, 0);
  std::vector<int32_t> rows((kept + 1) * stride, 0);
  std::vector<int32_t> found;
  std::vector<uint8_t> record(size_t(GetRecordSize()), 0);
  auto item = [&](size_t slot) { return PQdbLongIndexInfo(items.data() + slot * itemSize, itemSize); };
  TQdbKeyOrder order(*this);
  order.Compile(*FIndexDef);
  auto less = [&](size_t a, size_t b) {
    bool unique = true;
    return order.Less(item(a), item(b), unique, 0);
  };
  std::unique_ptr<TQdbSortDef> ordered;
  // FOrderedLevels tells how many leading levels of the sort the plan's own order already meets. A
  // definition cut to those levels allows the reading to end early further down.
  if (FOrderedLevels > 0 && FOrderedLevels <= FIndexDef->LevelCount() && !FIndexDef->IsCalculated) {
    ordered = FIndexDef->CloneSortDef();
    ordered->SetLevelCount(FOrderedLevels);
  }
  const bool calculated = std::any_of(FColumnOrigins.begin(), FColumnOrigins.end(),
                                     [](const auto& origin) { return origin->Kind != qckData; });
  // The key's columns composed by a plan made once (base fields copied as they lie); the
  // plan serves while the definitions stay, as they do under the plan's read levels.
  TComposition keyPlan;
  if (!calculated) PlanComposition(keyPlan, FIndexDef.get());
  // Once the heap is full most rows lie beyond its worst row on the first level already:
  // where every key column is a base field copied as it lies (no composing can fail) and the
  // order is not the plan's (whose first row beyond ends the reading), the first level's key,
  // encoded from its field alone, turns such a row away before the row is composed. A level
  // of a 32-bit number is not encoded: its field ranks against the worst row's key as it lies.
  std::unique_ptr<TQdbSortDef> firstLevel;
  TQdbKeyOrder firstOrder(*this);
  const TQdbColumnDef* firstColumn = nullptr;
  TKeyField firstField{nullptr, 0};
  std::vector<uint8_t> firstItem(itemSize, 0);
  // The shortcut needs a key made only of copied fields. Were a key column composed with a
  // conversion, skipping the row would also skip the failure it might give.
  if (!calculated && !ordered && !FIndexDef->IsCalculated && keyPlan.Composed.empty()) {
    const int16_t column = FIndexDef->Level(0).ColumnNo;
    TQdbAccessor* accessor = nullptr;
    if (column >= 1 && column <= GetColumnCount() && VerbatimBase(column, accessor) != nullptr) {
      firstLevel = FIndexDef->CloneSortDef();
      firstLevel->SetLevelCount(1);
      firstOrder.Compile(*firstLevel);
      firstColumn = GetColumnDef(column);
      firstField = TKeyField{accessor, firstColumn->BaseFieldNo};
    }
  }
  // The rank comparison reads the number right behind an item's four bytes of reference, so the
  // item must be long enough to hold it.
  const bool ranked = firstLevel && firstOrder.RanksFirstLevel() && itemSize >= 4 + size_t(firstColumn->Size);
  uint64_t worstRank = 0;  // of the heap's top once it is full, kept as the heap changes
  std::vector<size_t> heap;
  heap.reserve(kept);
  int32_t arrival = 0;
  FQEP->Reset();
  while (FQEP->FindNext()) {
    // Until the heap is full every row is kept, so there is no worst row to compare with. A
    // relation without a current record has no field to look at and takes the long way.
    if (firstLevel && heap.size() == kept && firstField.Accessor->RecordNo() >= 1) {
      const TQdbConstRecordBytes field = firstField.Accessor->FieldBytes(firstField.FieldNo);
      if (ranked && field.size() == size_t(firstColumn->Size)) {
        // Only a row strictly beyond the worst one is dropped here; on an equal first level the
        // later levels decide. The arrival number is counted for a dropped row too, so it remains
        // the row's place in the plan's order.
        if (worstRank < firstOrder.FirstLevelRank(field.data())) {
          ++arrival;
          continue;
        }
      } else if (field.size() == size_t(firstColumn->Size)) {
        std::copy(field.begin(), field.end(), record.begin() + firstColumn->Position);
        CalcIndexInfo(record, *firstLevel, arrival + 1, firstItem);
        bool differ = true;
        // differ must come back true as well: a tie on the first level says nothing about the
        // levels after it, so such a row goes on to the full comparison.
        if (firstOrder.Less(item(heap.front()), firstItem, differ, 0) && differ) {
          ++arrival;
          continue;
        }
      }
    }
    found.clear();
    AppendCurrentRow(found);
    // A row whose value fails fails the result, kept or not, as in the full sort: where a
    // column is calculated every column is composed; else the key's columns are enough.
    const std::span<uint8_t> candidate(items.data() + kept * itemSize, itemSize);
    if (calculated) {
      if (const int16_t composed = Compose(record); composed < 0) return composed;
      CalcIndexInfo(record, *FIndexDef, 0, candidate);
    } else if (const int16_t composed = Compose(record, keyPlan); composed < 0) {
      return composed;
    } else {
      CalcIndexInfo(record, *FIndexDef, 0, candidate);
    }
    // The arrival number becomes the item's reference. Of two rows with equal keys the later one
    // ranks behind, so it does not push the earlier one out.
    SetDateiVerweis(candidate, ++arrival);
    size_t slot;
    if (heap.size() < kept) {
      slot = heap.size();
    } else {
      // Rows that come in the order of the sort's first levels: once one lies beyond the worst
      // kept row on those levels, every later one does too.
      bool differ = true;
      if (ordered && IndexLess(item(heap.front()), item(kept), differ, 0, *ordered) && differ) break;
      // The new row is no better than the worst kept one. It stays in the spare slot, where the
      // next row overwrites it.
      if (!less(kept, heap.front())) continue;
      // pop_heap moves the slot of the worst row to the back of the heap; its place in items and
      // rows is then reused for the new row, so no other row has to move.
      std::pop_heap(heap.begin(), heap.end(), less);
      slot = heap.back();
      heap.pop_back();
    }
    std::copy_n(items.begin() + std::ptrdiff_t(kept * itemSize), itemSize, items.begin() + std::ptrdiff_t(slot * itemSize));
    std::copy(found.begin(), found.end(), rows.begin() + std::ptrdiff_t(slot * stride));
    heap.push_back(slot);
    std::push_heap(heap.begin(), heap.end(), less);
    // The top may have changed with the push, so its rank is taken anew. The four bytes skipped
    // are the reference in front of the key.
    if (ranked && heap.size() == kept) worstRank = firstOrder.FirstLevelRank(item(heap.front()).data() + 4);
  }
  // Sorting the heap by the same comparison puts the best row first, which is the order in which
  // FRows is read.
  std::sort_heap(heap.begin(), heap.end(), less);
  FRows.reserve(heap.size() * stride);
  for (const size_t slot : heap)
    FRows.insert(FRows.end(), rows.begin() + std::ptrdiff_t(slot * stride), rows.begin() + std::ptrdiff_t((slot + 1) * stride));
  return 0;
}

// Puts every accessor of the plan on its record of the row, so that composing and calculating see
// them together. RecNo has to be in range. A record that cannot be reached is raised as an error,
// not answered, so callers need to catch it.
void TQdbResultSet::PositionOn(int32_t RecNo) {
  const int32_t* row = Row(RecNo);
  const TQdbRltnIdxVector& order = FQEP->RltnIdxVector();
  for (int i = 0; i < FQEP->RltnIdxCount() && i < FStride; ++i) {
    TQdbAccessor* accessor = FAccessors->GetAccessor(order[size_t(i)]);
    if (accessor == nullptr) continue;
    accessor->EndParkOnRecords();
    if (row[i] > 0) {
      if (const TQdbEngineResult moved = accessor->GotoRecord(row[i]); moved.Failed()) RaiseEngineResult(FServices, moved);
    } else {
      // A row without a record of this relation leaves its accessor before the first record, so
      // the relation's columns stay empty instead of showing the record of an earlier row.
      accessor->ToBoT();
    }
  }
}

// Answers the base field's definition when its bytes can be copied as they are: the same data
// type, the same size and a real place in both records. A text column cut from 30 to 20
// characters, for one, answers null and is converted by ComposeColumn. Accessor may be set even
// where the answer is null.
const TQdbColumnDef* TQdbResultSet::VerbatimBase(int16_t n, TQdbAccessor*& Accessor) const {
  const TQdbColumnDef& def = *GetColumnDef(n);
  Accessor = FColumnOrigins[size_t(n - 1)]->Kind == qckData && FAccessors && def.BaseFieldNo >= 1
                 ? FAccessors->GetAccessor(def.BaseRltnIdx)
                 : nullptr;
  if (Accessor == nullptr || def.BaseFieldNo > Accessor->Relation().GetColumnCount()) return nullptr;
  const TQdbColumnDef* baseDef = Accessor->Relation().GetColumnDef(def.BaseFieldNo);
  return baseDef->DataType == def.DataType && baseDef->Size == def.Size && def.Position >= 0 &&
                 baseDef->Position >= 0 && def.Size > 0
             ? baseDef
             : nullptr;
}

// Sorts the columns into plain copies and those that ComposeColumn has to work out, so that this
// is decided once and not for every row. With Key only the columns of that sort definition are
// planned.
void TQdbResultSet::PlanComposition(TComposition& Plan, const TQdbSortDef* Key) {
  Plan.Copies.clear();
  Plan.Composed.clear();
  Plan.Sources.clear();
  size_t copied = 0;
  for (int16_t n = 1; n <= GetColumnCount(); ++n) {
    if (Key != nullptr && !Key->HasLevelOn(n)) continue;
    TQdbAccessor* accessor = nullptr;
    if (const TQdbColumnDef* baseDef = VerbatimBase(n, accessor)) {
      const TQdbColumnDef& def = *GetColumnDef(n);
      Plan.Copies.push_back({accessor, size_t(baseDef->Position), size_t(def.Position), size_t(def.Size)});
      copied += size_t(def.Size);
      const std::pair<TQdbRltnIdx, const TQdbAccessor*> source{def.BaseRltnIdx, accessor};
      // Each relation is listed once; the list is what CompositionHolds later compares with the
      // accessors and definitions then in force.
      if (std::find(Plan.Sources.begin(), Plan.Sources.end(), source) == Plan.Sources.end())
        Plan.Sources.push_back(source);
    } else {
      Plan.Composed.push_back(n);
    }
  }
  // Columns do not overlap: copies as large as the record fill it.
  Plan.Covers = copied == size_t(GetRecordSize());
  Plan.ColumnsStamp = Key == nullptr ? ColumnsStampOf(Plan) : 0;
}

// Takes the largest stamp among the result's own columns and those of the relations copied from,
// so one number stands for all the definitions that a plan depends on.
uint64_t TQdbResultSet::ColumnsStampOf(const TComposition& Plan) const {
  uint64_t stamp = ColumnDefsStamp();
  for (const auto& [rltnIdx, accessor] : Plan.Sources) stamp = std::max(stamp, accessor->Relation().ColumnDefsStamp());
  return stamp;
}

bool TQdbResultSet::CompositionHolds(const TComposition& Plan) const {
  // A stamp is never 0: a plan not made (or of some columns only) never holds.
  if (Plan.ColumnsStamp == 0 || !FAccessors) return false;
  // The copies hold pointers to accessors, so a plan is of no use once another accessor serves one
  // of its relations, even if the definitions have not changed.
  for (const auto& [rltnIdx, accessor] : Plan.Sources)
    if (FAccessors->GetAccessor(rltnIdx) != accessor) return false;
  return ColumnsStampOf(Plan) == Plan.ColumnsStamp;
}

// Composes every column from the records the accessors stand on. A failing column does not stop
// the others; the first failure's number is answered at the end. Clearing the buffer first matters
// because columns without a value are not written.
int16_t TQdbResultSet::Compose(TQdbRecordBytes RecBuffer) {
  std::fill(RecBuffer.begin(), RecBuffer.end(), uint8_t(0));
  TQdbEngineResult result = TQdbEngineResult::Success();
  for (int16_t n = 1; n <= GetColumnCount(); ++n)
    if (const TQdbEngineResult composed = ComposeColumn(RecBuffer, n); composed.Failed() && result.Succeeded())
      result = composed;
  return int16_t(result.Number());
}

int16_t TQdbResultSet::Compose(TQdbRecordBytes RecBuffer, const TComposition& Plan) {
  if (!Plan.Covers) std::fill(RecBuffer.begin(), RecBuffer.end(), uint8_t(0));
  // The columns of one accessor follow each other: its record is reached once for them.
  const TQdbAccessor* reached = nullptr;
  TQdbConstRecordBytes record;
  for (const TFieldCopy& copy : Plan.Copies) {
    if (copy.To + copy.Size > RecBuffer.size()) throw ERangeError(u"Range check error");
    const std::span<uint8_t> to = RecBuffer.subspan(copy.To, copy.Size);
    // Without a current record (the missing side of an outer join) the column stays empty;
    // the same encoding takes the field's bytes as they are (for long columns their
    // reference).
    if (copy.Accessor != reached) {
      record = copy.Accessor->RecordNo() >= 1 ? copy.Accessor->RecordBytes() : TQdbConstRecordBytes();
      reached = copy.Accessor;
    }
    // Emptying the field here is needed although the buffer may have been cleared: when the copies
    // cover the whole record that clearing was left out, and the previous row's bytes would show
    // through.
    if (copy.From + copy.Size <= record.size())
      std::copy_n(record.begin() + std::ptrdiff_t(copy.From), copy.Size, to.begin());
    else
      std::fill(to.begin(), to.end(), uint8_t(0));
  }
  TQdbEngineResult result = TQdbEngineResult::Success();
  // The remaining columns follow the rule of the full Compose: all of them are tried and the first
  // failure is answered.
  for (const int16_t n : Plan.Composed)
    if (const TQdbEngineResult composed = ComposeColumn(RecBuffer, n); composed.Failed() && result.Succeeded())
      result = composed;
  return int16_t(result.Number());
}

// Writes one column from its origin: a calculation is evaluated, a field stored alike is copied,
// another field is converted. An aggregate column and a field without a current record are left
// untouched, so the caller has to have emptied them.
TQdbEngineResult TQdbResultSet::ComposeColumn(TQdbRecordBytes RecBuffer, int16_t n) {
  const TQdbColumnDef& def = *GetColumnDef(n);
  const TQdbColumnOrigin& origin = *FColumnOrigins[size_t(n - 1)];
  if (origin.Kind == qckAggregate) return TQdbEngineResult::Success();
  // SetValue's success carries no value a caller of a column wants: every path answers a
  // plain success.
  auto written = [](TQdbEngineResult Result) { return Result.Failed() ? Result : TQdbEngineResult::Success(); };
  if (origin.Kind == qckCalculated) {
    TQdbDataValue value;
    const TQdbDataType* type = def.DataType;
    TQdbEngineResult calculated = TQdbEngineResult::Success();
    // A calculation that fails is recorded and the column gets NULL or its type's default, so the
    // record stays readable. The failure of the calculation is answered in preference to one from
    // storing the substitute.
    try {
      origin.Calculation->Calculate(value);
      type = origin.Calculation->ResultType();
    } catch (const EQdbEngine& e) {
      calculated = FServices->RecordFailure(e);
      def.DataType->SetNullOrDefault(value);
    }
    const TQdbEngineResult stored = written(SetValue(RecBuffer, n, value, type));
    return calculated.Failed() ? calculated : stored;
  }
  TQdbAccessor* accessor = nullptr;
  if (const TQdbColumnDef* verbatim = VerbatimBase(n, accessor)) {
    // The same encoding: the field's bytes as they are (for long columns their reference).
    if (accessor->RecordNo() < 1) return TQdbEngineResult::Success();
    const TQdbConstRecordBytes baseRecord = accessor->RecordBytes();
    TvnMemory::Copy(baseRecord, size_t(verbatim->Position), size_t(def.Size), RecBuffer, size_t(def.Position));
    return TQdbEngineResult::Success();
  }
  accessor = FAccessors ? FAccessors->GetAccessor(def.BaseRltnIdx) : nullptr;
  if (accessor == nullptr || accessor->RecordNo() < 1 || def.BaseFieldNo < 1) return TQdbEngineResult::Success();
  TQdbRelation& base = accessor->Relation();
  const TQdbColumnDef& baseDef = *base.GetColumnDef(def.BaseFieldNo);
  const TQdbConstRecordBytes baseRecord = accessor->RecordBytes();
  // Here the field is carried over as a 32-bit number, a long column's reference or a record id,
  // without a conversion of values; where the base field is NULL the column becomes NULL too.
  if (IsLongColumn(def.GetColumnType()) || baseDef.GetColumnType() == ctRecordId) {
    int32_t stored = 0;
    const bool present = base.GetInt32(baseRecord, def.BaseFieldNo, stored);
    SetInt32(RecBuffer, n, stored, !present);
    return TQdbEngineResult::Success();
  }
  TQdbDataValue value;
  base.GetValue(baseRecord, def.BaseFieldNo, value, def.DataType);
  return written(SetValue(RecBuffer, n, value, def.DataType));
}

// ----- write-through -----

TQdbRelation& TQdbResultSet::Primary() const {
  // The primary relation is the first in the plan's order, the same one whose record number stands
  // first in each row.
  TQdbRelation* relation = FQEP && FQEP->RltnIdxCount() > 0 ? FCatalog.GetRelation(FQEP->RltnIdxVector()[0]) : nullptr;
  if (relation == nullptr) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, FName);
  return *relation;
}

TQdbAccessor& TQdbResultSet::PrimaryAccessor() const {
  TQdbAccessor* accessor = FQEP && FQEP->RltnIdxCount() > 0 ? FAccessors->GetAccessor(FQEP->RltnIdxVector()[0]) : nullptr;
  if (accessor == nullptr) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, FName);
  // Callers are about to read or move this accessor, so its parking is ended for them here.
  accessor->EndParkOnRecords();
  return *accessor;
}

// Looks for the primary relation first and, where it is missing, answers a failure instead of
// letting Primary throw. The failure takes the form the action returns, an engine result or a
// number.
template <class Action>
auto TQdbResultSet::OnPrimary(Action&& action) const {
  using TResult = decltype(action(Primary()));
  if (!FQEP || FQEP->RltnIdxCount() == 0 || FCatalog.GetRelation(FQEP->RltnIdxVector()[0]) == nullptr) {
    if constexpr (std::is_same_v<TResult, TQdbEngineResult>)
      return TResult(TQdbEngineCode::FeatureNotSupported);
    else
      return TResult(EngineFailure(TQdbEngineCode::FeatureNotSupported));
  }
  return action(Primary());
}

// Carries a result record into the primary accessor's record, which the caller must have placed on
// the right record or initialised. Only columns that are plain fields of the primary relation are
// written, and the first failure ends the work. Nothing is posted here; that remains with the
// caller.
int16_t TQdbResultSet::WriteThrough(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs) {
  TQdbAccessor& primary = PrimaryAccessor();
  const TQdbRltnIdx primaryIdx = primary.RltnIdx();
  for (int16_t n = 1; n <= GetColumnCount(); ++n) {
    const TQdbColumnDef& def = *GetColumnDef(n);
    if (def.BaseRltnIdx != primaryIdx || def.BaseFieldNo < 1 || def.Size <= 0 ||
        FColumnOrigins[size_t(n - 1)]->Kind != qckData)
      continue;
    int16_t result = 0;
    if (IsLongColumn(def.GetColumnType())) {
      int32_t block = 0;
      GetBlockIdx(RecBuffer, n, block);
      primary.Relation().SetBlockIdx(primary.RecordPtr(), def.BaseFieldNo, block);
    } else {
      TQdbDataValue value;
      GetValue(RecBuffer, n, value, def.DataType);
      result = primary.SetValue(def.BaseFieldNo, value, def.DataType).Number();
    }
    if (result < 0) return result;
  }
  // New long data comes after the fields, because the loop above puts the old references into the
  // record and would otherwise cover those of the new data.
  for (const TQdbBlobData& blob : Blobs) {
    if (blob.FieldNo < 1 || blob.FieldNo > GetColumnCount()) continue;
    const TQdbColumnDef& def = *GetColumnDef(int16_t(blob.FieldNo));
    if (def.BaseRltnIdx != primaryIdx) continue;
    int16_t result = 0;
    switch (def.GetColumnType()) {
      case ctMemo: result = primary.SetMemo(def.BaseFieldNo, blob.AnsiData).Number(); break;
      case ctBlob: result = primary.SetBlob(def.BaseFieldNo, blob.AnsiData).Number(); break;
      case ctWideMemo: result = primary.SetWideMemo(def.BaseFieldNo, blob.WideData).Number(); break;
      default: break;
    }
    if (result < 0) return result;
  }
  return 0;
}

// All rows are found first, since initialising the accessors takes them away from where an
// unfinished plan would continue. Then each relation's record is set up, and the result record is
// composed from them.
TQdbEngineResult TQdbResultSet::InitRecord(TQdbRecordBytes RecBuffer, bool Preset) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  return TQdbEngineResult::FromNumber(CatchEngineErrors(*FServices, [&]() -> int16_t {
    if (!FAccessors) return Compose(RecBuffer);
    for (int i = 0; i < FAccessors->AccessorCount(); ++i)
      if (TQdbAccessor* accessor = FAccessors->GetAccessorAt(i)) {
        accessor->EndParkOnRecords();
        if (const int16_t result = accessor->InitRecord(Preset).Number(); result < 0) return result;
      }
    return Compose(RecBuffer);
  }));
}

TQdbEngineResult TQdbResultSet::AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  int32_t appended = 0;
  const int16_t result = CatchEngineErrors(*FServices, [&]() -> int16_t {
    if (!IsLive()) return FServices->SetLastError(TQdbEngineCode::PermissionNotGranted, {});
    TQdbAccessor& primary = PrimaryAccessor();
    if (const int16_t written = WriteThrough(RecBuffer, Blobs); written < 0) return written;
    if (const int16_t posted = primary.AppendRecord().Number(); posted < 0) return posted;
    if (FUsingRowList) {
      // Deletions still waiting have to be applied before the new row joins. If record 9 was
      // deleted and the appended record takes number 9, settling later would remove the new row as
      // well.
      SettleDeletions();
      FRows.push_back(primary.RecordNo());
      FRows.resize(FRows.size() + size_t(FStride - 1), 0);
    }
    // The success value is the new row's number in this result, not its record number in the base
    // table.
    appended = FUsingRowList ? RowCount() : 1;
    return 0;
  });
  return result < 0 ? TQdbEngineResult::FromNumber(result) : TQdbEngineResult::Success(appended);
}

// The record is read again from the base table before the result's columns are laid over it, so
// that fields the result does not show keep their values.
TQdbEngineResult TQdbResultSet::ReplaceRecord(TQdbConstRecordBytes RecBuffer, TQdbConstRecordBytes,
                                              const TQdbBlobDataList& Blobs, int32_t RecNo) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  return TQdbEngineResult::FromNumber(CatchEngineErrors(*FServices, [&]() -> int16_t {
    if (!IsLive()) return FServices->SetLastError(TQdbEngineCode::WritePermissionMissing, {FName});
    TQdbAccessor& primary = PrimaryAccessor();
    const int32_t recordNo = PrimaryRecordNo(RecNo);
    if (recordNo < 1) return EngineFailure(TQdbEngineCode::RecordNotFound);
    if (const int16_t moved = primary.GotoRecord(recordNo).Number(); moved < 0) return moved;
    primary.UpdateRecBuf();
    if (const int16_t result = WriteThrough(RecBuffer, Blobs); result < 0) return result;
    return primary.WriteTo(recordNo).Number();
  }));
}

// The row is not taken out of FRows here: the accessor reports the deletion to OnRecordDeleted,
// which also renumbers a row whose record moved.
TQdbEngineResult TQdbResultSet::DeleteRecord(int32_t RecNo) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  const int16_t result = CatchEngineErrors(*FServices, [&]() -> int16_t {
    if (!IsLive()) return FServices->SetLastError(TQdbEngineCode::PermissionNotGranted, {});
    TQdbAccessor& primary = PrimaryAccessor();
    const int32_t recordNo = PrimaryRecordNo(RecNo);
    if (recordNo < 1) return EngineFailure(TQdbEngineCode::RecordNotFound);
    if (const int16_t moved = primary.GotoRecord(recordNo).Number(); moved < 0) return moved;
    return primary.DeleteRecord().Number();
  });
  if (result >= 0) NotifyRecordMoved(RecNo, 0);
  return TQdbEngineResult::FromNumber(result);
}

int16_t TQdbResultSet::DeleteRows(int32_t& Deleted) {
  Deleted = 0;
  if (!FQEP || !FAccessors)
    return FServices->SetLastError(TQdbEngineCode::FeatureNotSupported, {FName});
  if (const int16_t found = FindAllRows(); found < 0) return found;
  // The numbers to delete are gathered beforehand, so the handler is switched off: following every
  // single deletion in rows that are thrown away at the end would be wasted work. The scope exit
  // clears the rows and sets the handler again on every way out.
  InstallDeletedHandler(false);
  TQdbScopeExit reinstall([&] {
    ClearRows();
    InstallDeletedHandler(true);
  });
  std::vector<int32_t> numbers;
  for (int32_t r = 1; r <= RowCount(); ++r)
    if (Row(r)[0] > 0) numbers.push_back(Row(r)[0]);
  // A join can name one primary record in many rows. Sorting and removing repeats makes sure that
  // each record is deleted once and counted once.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  int16_t failure = 0;
  // Deleting may move a later record into the freed place, so the highest number goes first. If 2
  // went before 9 and record 9 moved to place 2, the number 9 would no longer lead to it.
  for (auto at = numbers.rbegin(); at != numbers.rend(); ++at) {
    const int16_t result = CatchEngineErrors(*FServices, [&]() -> int16_t {
      TQdbAccessor& primary = PrimaryAccessor();
      if (const int16_t moved = primary.GotoRecord(*at).Number(); moved < 0) return moved;
      return primary.DeleteRecord().Number();
    });
    // A record that cannot be deleted does not stop the others. Deleted counts the successes, and
    // the first failure is the one answered.
    if (result >= 0)
      ++Deleted;
    else if (failure == 0)
      failure = result;
  }
  return failure;
}

TQdbEngineResult TQdbResultSet::ClearDat() {
  int32_t deleted = 0;
  const int16_t failure = DeleteRows(deleted);
  return failure < 0 ? TQdbEngineResult::FromNumber(failure) : TQdbEngineResult::Success(deleted);
}

TQdbEngineResult TQdbResultSet::SetAutoNum(TQdbRecordBytes) { Unsupported(); }

// The accessor's current record is handed on instead of the result record passed in, whose layout
// is the result's and not the base table's.
TQdbEngineResult TQdbResultSet::AdjustRecordId(TQdbConstRecordBytes) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  return OnPrimary([&](TQdbRelation& primary) { return primary.AdjustRecordId(PrimaryAccessor().RecordPtr()); });
}

void TQdbResultSet::CancelAutoNum(int32_t RecordId) {
  FindAllRows();
  OnPrimary([&](TQdbRelation& primary) {
    primary.CancelAutoNum(RecordId);
    return int16_t(0);
  });
}

// ----- reading -----

int32_t TQdbResultSet::GetRecordCount() {
  // A count of the rows found so far would pass for the whole result: a failure to find the
  // rest is answered instead, as a relation's count may be.
  if (const int16_t found = FindAllRows(); found < 0) return found;
  return RowCount();
}

// Needs one row only, so a result found in steps can be opened at its start without running the
// whole plan.
int32_t TQdbResultSet::GetFirstRecordNo() {
  if (const int16_t found = FindRows(1); found < 0) return found;
  return RowCount() > 0 ? 1 : int32_t(EngineFailure(TQdbEngineCode::RecordNotFound));
}
int32_t TQdbResultSet::GetLastRecordNo() {
  if (const int16_t found = FindAllRows(); found < 0) return found;
  return RowCount() > 0 ? RowCount() : int32_t(EngineFailure(TQdbEngineCode::RecordNotFound));
}
// Only as many rows are found as the step forward needs; starting from 0 leads to row 1. The bound
// keeps RecNo + 1 from overflowing at the largest number.
int32_t TQdbResultSet::GetNextRecordNo(int32_t RecNo) {
  if (RecNo >= 0 && RecNo < std::numeric_limits<int32_t>::max())
    if (const int16_t found = FindRows(RecNo + 1); found < 0) return found;
  return RecNo < RowCount() ? RecNo + 1 : int32_t(EngineFailure(TQdbEngineCode::RecordNotFound));
}
// Nothing has to be found for a step back: rows are found from the front, so those before a row
// already read are there. Row 1 has none before it.
int32_t TQdbResultSet::GetPrevRecordNo(int32_t RecNo) {
  return RecNo >= 2 ? RecNo - 1 : int32_t(EngineFailure(TQdbEngineCode::RecordNotFound));
}

TQdbEngineResult TQdbResultSet::ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) {
  // A row of the last step is read as it was composed then; another row is read among all
  // the rows.
  if (ReadFoundRow(RecNo, RecBuffer)) return TQdbEngineResult::Success();
  // Reading an arbitrary row moves the plan's accessors, and a plan stopped part-way could not go
  // on from there. So the remaining rows are found before PositionOn is called.
  if (FFinding)
    if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  if (RecNo < 1 || RecNo > RowCount()) return TQdbEngineCode::RecordNotFound;
  return TQdbEngineResult::FromNumber(CatchEngineErrors(*FServices, [&] {
    PositionOn(RecNo);
    return Compose(RecBuffer);
  }));
}

TQdbAccessor* TQdbResultSet::GetAccessor(TQdbRltnIdx RltnIdx) const {
  return FAccessors ? FAccessors->GetAccessor(RltnIdx) : nullptr;
}

TQdbRelation* TQdbResultSet::GetPrimaryBaseRelation() const {
  return FQEP && FQEP->RltnIdxCount() > 0 ? FCatalog.GetRelation(FQEP->RltnIdxVector()[0]) : nullptr;
}

const TQdbColumnOrigin* TQdbResultSet::GetColumnOrigin(int16_t FieldNo) const {
  return FieldNo >= 1 && size_t(FieldNo) <= FColumnOrigins.size() ? FColumnOrigins[size_t(FieldNo - 1)].get() : nullptr;
}

// Writing is possible only while a row stands for exactly one base record, which a join cannot
// promise.
bool TQdbResultSet::IsLive() { return !GetReadOnly() && FQEP && FQEP->RltnIdxCount() == 1; }

// The columns are compared by type, locale and comparison options instead of byte by byte, so
// texts that the collation holds equal count as equal. Both records must have this result's
// layout.
bool TQdbResultSet::RecordFieldsEqual(TQdbConstRecordBytes Record1, TQdbConstRecordBytes Record2) {
  for (int16_t n = 1; n <= GetColumnCount(); ++n) {
    const TQdbColumnDef& def = *GetColumnDef(n);
    const PQdbLongIndexInfo a = Record1.subspan(size_t(def.Position), size_t(def.Size));
    const PQdbLongIndexInfo b = Record2.subspan(size_t(def.Position), size_t(def.Size));
    if (CompareFields(a, b, def.GetColumnType(), def.Size, def.Size, def.Size, def.HasNullByte(),
                      TLocaleId(def.GetLocaleId()), def.GetStrCmpOptions()) != 0)
      return false;
  }
  return true;
}

// ----- relation slots -----

void TQdbResultSet::ClearDefinitions() {
  TQdbRelation::ClearDefinitions();
  FColumnOrigins.clear();
}

// Constraints are those of the primary relation, as only its records can be written; without one
// there are none.
int32_t TQdbResultSet::GetConstraintCount() {
  TQdbRelation* primary = GetPrimaryBaseRelation();
  return primary != nullptr ? primary->GetConstraintCount() : 0;
}

TQdbCheckDef* TQdbResultSet::GetConstraint(int32_t Index) {
  TQdbRelation* primary = GetPrimaryBaseRelation();
  return primary != nullptr ? primary->GetConstraint(Index) : nullptr;
}

// Opening prepares an empty record buffer but does not run the plan; the rows come from Recalc.
TQdbEngineResult TQdbResultSet::DoOpen(bool) {
  FRecBuffer.assign(size_t(GetRecordSize()), 0);
  FUsingRowList = true;
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbResultSet::DoClose() {
  if (FUsingRowList) DropTempIndexes();
  FFinding = false;
  ClearRows();
  FUsingRowList = false;
  return TQdbRelation::DoClose();
}

// A result set has no index files. Its order is the sort definition given by SetSortOrder or
// FindIndex and is applied when the rows are filled.
TQdbEngineResult TQdbResultSet::InitIndex(const std::u16string&, const TQdbSortDef&) {
  return FServices->RecordFailure(TQdbEngineCode::FeatureNotSupported, {FName, std::u16string(u"Index")});
}

TQdbEngineResult TQdbResultSet::NewIndex(const std::u16string&, const TQdbSortDef&, int32_t, TQdbProgressFunc) {
  return FServices->RecordFailure(TQdbEngineCode::FeatureNotSupported, {FName, std::u16string(u"Index")});
}

TQdbIndexFile* TQdbResultSet::GetIndexFile(TQdbIndexNo) { return nullptr; }

void TQdbResultSet::RemoveInd(TQdbIndexNo) { Unsupported(); }

void TQdbResultSet::MoveIndex(TQdbIndexNo, TQdbIndexNo) { Unsupported(); }

// Reading locks every relation noted by SetQueryExecutionPlan, because a row draws on all of them.
// The levels for writing below go to the primary relation alone.
TQdbEngineResult TQdbResultSet::BeginRead(bool) { return FCatalog.AcquireReadLocks(FReadLockRelations); }
TQdbEngineResult TQdbResultSet::EndRead() { return FCatalog.ReleaseReadLocks(FReadLockRelations); }

TQdbEngineResult TQdbResultSet::BeginUpgrade(bool Wait) {
  return OnPrimary([&](TQdbRelation& p) { return p.BeginUpgrade(Wait); });
}
TQdbEngineResult TQdbResultSet::BeginWrite(bool Wait) {
  return OnPrimary([&](TQdbRelation& p) { return p.BeginWrite(Wait); });
}
TQdbEngineResult TQdbResultSet::BeginExclusive() {
  return OnPrimary([&](TQdbRelation& p) { return p.BeginExclusive(); });
}
TQdbEngineResult TQdbResultSet::EndUpgrade() {
  return OnPrimary([&](TQdbRelation& p) { return p.EndUpgrade(); });
}
TQdbEngineResult TQdbResultSet::EndWrite() {
  return OnPrimary([&](TQdbRelation& p) { return p.EndWrite(); });
}
TQdbEngineResult TQdbResultSet::EndExclusive() {
  return OnPrimary([&](TQdbRelation& p) { return p.EndExclusive(); });
}
TQdbEngineResult TQdbResultSet::Flush(bool NewFileSize) {
  return OnPrimary([&](TQdbRelation& p) { return p.Flush(NewFileSize); });
}
void TQdbResultSet::Undo() {
  OnPrimary([&](TQdbRelation& p) {
    p.Undo();
    return int16_t(0);
  });
}

// A result whose primary relation is gone holds no lock there: its depth is 0, never the
// failure's number.
uint16_t TQdbResultSet::CountReadLocks() {
  if (!FQEP || FQEP->RltnIdxCount() != 1) return 0;
  const TQdbEngineResult depth =
      OnPrimary([](TQdbRelation& p) { return TQdbEngineResult::Success(p.CountReadLocks()); });
  return depth.Succeeded() ? uint16_t(depth.Value()) : uint16_t(0);
}
uint16_t TQdbResultSet::CountWriteLocks() {
  if (!FQEP || FQEP->RltnIdxCount() != 1) return 0;
  const TQdbEngineResult depth =
      OnPrimary([](TQdbRelation& p) { return TQdbEngineResult::Success(p.CountWriteLocks()); });
  return depth.Succeeded() ? uint16_t(depth.Value()) : uint16_t(0);
}

// Answers 1 if any relation of the plan has changed, else 0. The loop does not stop at the first
// change, so that every relation gets its own check; a failure does end it.
TQdbEngineResult TQdbResultSet::CheckUpdate() {
  if (!FQEP) return TQdbEngineResult::Success(0);
  int32_t changed = 0;
  for (int i = 0; i < FQEP->RltnIdxCount(); ++i) {
    TQdbRelation* relation = FCatalog.GetRelation(FQEP->RltnIdxVector()[size_t(i)]);
    if (relation == nullptr) continue;
    const TQdbEngineResult result = relation->CheckUpdate();
    if (result.Failed()) return result;
    if (result.Value() > 0) changed = 1;
  }
  return TQdbEngineResult::Success(changed);
}

// The edit calls take row numbers of the result and translate them to the primary relation's
// record numbers. That needs the rows to be found, hence FindAllRows first.
TQdbEngineResult TQdbResultSet::CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  return OnPrimary([&](TQdbRelation& p) { return p.CheckEdit(PrimaryRecordNo(RecordNo), ExcludedAccessor); });
}
TQdbEngineResult TQdbResultSet::SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  return OnPrimary(
      [&](TQdbRelation& p) { return p.SwitchEdit(PrimaryRecordNo(RecNoFrom), PrimaryRecordNo(RecNoTo)); });
}
TQdbEngineResult TQdbResultSet::EndEdit(int32_t RecordNo) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  return OnPrimary([&](TQdbRelation& p) { return p.EndEdit(PrimaryRecordNo(RecordNo)); });
}

// Memo and blob data of a column are its base relation's.
namespace {
// Turns a column of the result into the base relation and field it comes from and hands both to
// the reader. A block index read from a result record is valid there unchanged, since composing
// copies the reference. A column without a base relation throws.
template <class Read>
auto OnBase(TQdbCatalog& Catalog, TQdbRelation& Result, int16_t FieldNo, Read&& read) {
  const TQdbColumnDef& def = *Result.GetColumnDef(FieldNo);
  TQdbRelation* base = def.BaseRltnIdx > 0 ? Catalog.GetRelation(def.BaseRltnIdx) : nullptr;
  if (base == nullptr) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, Result.GetName());
  return read(*base, def.BaseFieldNo);
}
}  // namespace

TQdbEngineResult TQdbResultSet::GetBlobLength(int16_t FieldNo, int32_t BlockIdx) {
  return OnBase(FCatalog, *this, FieldNo, [&](TQdbRelation& b, int16_t f) { return b.GetBlobLength(f, BlockIdx); });
}
TQdbEngineResult TQdbResultSet::GetMemoLength(int16_t FieldNo, int32_t BlockIdx) {
  return OnBase(FCatalog, *this, FieldNo, [&](TQdbRelation& b, int16_t f) { return b.GetMemoLength(f, BlockIdx); });
}
TQdbEngineResult TQdbResultSet::ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen,
                                      bool SupressCrLf, std::string& MemoStr) {
  return OnBase(FCatalog, *this, FieldNo, [&](TQdbRelation& b, int16_t f) {
    return b.ReadMemoString(f, BlockIdx, MaxLen, SupressCrLf, MemoStr);
  });
}
TQdbEngineResult TQdbResultSet::GetBlobType(int16_t FieldNo, int32_t BlockIdx) {
  return OnBase(FCatalog, *this, FieldNo, [&](TQdbRelation& b, int16_t f) { return b.GetBlobType(f, BlockIdx); });
}
TQdbEngineResult TQdbResultSet::ReadBlobData(int16_t FieldNo, int32_t BlockIdx, std::string& BlobData) {
  return OnBase(FCatalog, *this, FieldNo,
                [&](TQdbRelation& b, int16_t f) { return b.ReadBlobData(f, BlockIdx, BlobData); });
}
TQdbEngineResult TQdbResultSet::ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, std::u16string& BlobData) {
  return OnBase(FCatalog, *this, FieldNo,
                [&](TQdbRelation& b, int16_t f) { return b.ReadBlobDataWide(f, BlockIdx, BlobData); });
}
std::u16string TQdbResultSet::GetBlobBaseDir(int16_t FieldNo) {
  return OnBase(FCatalog, *this, FieldNo, [&](TQdbRelation& b, int16_t f) { return b.GetBlobBaseDir(f); });
}

// A long value written for the primary relation's record; its reference goes into the
// result record. Failures answer engine results, recorded as a base table records them.
namespace {
template <class Write>
TQdbEngineResult WriteLong(TQdbResultSet& Result, TQdbAccessor* Primary, TQdbRecordBytes Record, int32_t FieldNo,
                           Write&& write) {
  TQdbServices& services = *Result.Services();
  if (FieldNo < 1 || FieldNo > Result.GetColumnCount())
    return services.RecordFailure(TQdbEngineCode::NotADataField, {Format(u"#%d", {FieldNo})});
  const TQdbColumnDef& def = *Result.GetColumnDef(int16_t(FieldNo));
  if (Primary == nullptr || def.BaseRltnIdx != Primary->RltnIdx())
    return services.RecordFailure(TQdbEngineCode::FeatureNotSupported, {def.Name});
  TQdbRelation& base = Primary->Relation();
  const TQdbRecordBytes baseRecord = Primary->RecordPtr();
  if (const TQdbEngineResult result = write(base, baseRecord, def.BaseFieldNo); result.Failed()) return result;
  // The reference is read back only after the write, so that the result record points to the block
  // in which the data now stands.
  int32_t block = 0;
  base.GetBlockIdx(baseRecord, def.BaseFieldNo, block);
  Result.SetBlockIdx(Record, int16_t(FieldNo), block);
  return TQdbEngineResult::Success();
}
}  // namespace

TQdbEngineResult TQdbResultSet::WriteMemoString(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::string& MemoStr) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  // A result that cannot be written passes null, which WriteLong answers with FeatureNotSupported,
  // recorded under the column's name.
  TQdbAccessor* primary = IsLive() ? &PrimaryAccessor() : nullptr;
  return WriteLong(*this, primary, ARecordPtr, FieldNo, [&](TQdbRelation& b, TQdbRecordBytes r, int16_t f) {
    return b.WriteMemoString(r, f, MemoStr);
  });
}
TQdbEngineResult TQdbResultSet::WriteBlobData(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::string& BlobData) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  TQdbAccessor* primary = IsLive() ? &PrimaryAccessor() : nullptr;
  return WriteLong(*this, primary, ARecordPtr, FieldNo, [&](TQdbRelation& b, TQdbRecordBytes r, int16_t f) {
    return b.WriteBlobData(r, f, BlobData);
  });
}
TQdbEngineResult TQdbResultSet::WriteBlobDataWide(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                                         const std::u16string& BlobData) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found);
  TQdbAccessor* primary = IsLive() ? &PrimaryAccessor() : nullptr;
  return WriteLong(*this, primary, ARecordPtr, FieldNo, [&](TQdbRelation& b, TQdbRecordBytes r, int16_t f) {
    return b.WriteBlobDataWide(r, f, BlobData);
  });
}

TQdbEngineResult TQdbResultSet::GetBaseField(int16_t AFieldNo, std::u16string& TableName,
                                             std::u16string& ColumnName) {
  TableName.clear();
  ColumnName.clear();
  const TQdbColumnOrigin* origin = GetColumnOrigin(AFieldNo);
  if (origin == nullptr)
    return FServices->RecordFailure(TQdbEngineCode::NotADataField, {Format(u"#%d", {int32_t(AFieldNo)})});
  const TQdbColumnDef& def = *GetColumnDef(AFieldNo);
  // A calculated or aggregated column is no error: it succeeds with both names empty. Otherwise
  // the question goes on to the base relation, so that a base which itself shows another table can
  // name that one.
  if (origin->Kind != qckData || def.BaseRltnIdx <= 0) return TQdbEngineResult::Success();
  TQdbRelation* base = FCatalog.GetRelation(def.BaseRltnIdx);
  return base != nullptr ? base->GetBaseField(def.BaseFieldNo, TableName, ColumnName) : TQdbEngineResult::Success();
}

int16_t TQdbResultSet::FindColumn(const std::u16string& S, bool) {
  std::u16string name = S;
  if (name.empty()) return 0;
  if (name.front() == u'$') name.erase(0, 1);
  // Text made of digits is always a position and does not fall back to names: with two columns,
  // "3" answers 0 even if a column is called so.
  if (const int32_t number = ColumnNumber(name); number >= 0)
    return number >= 1 && number <= GetColumnCount() ? int16_t(number) : int16_t(0);
  // The first dot alone divides the name: "a.b.c" asks for the column "b.c" of the table "a".
  const size_t dot = name.find(u'.');
  const std::u16string table = dot == std::u16string::npos ? std::u16string() : name.substr(0, dot);
  const std::u16string column = dot == std::u16string::npos ? name : name.substr(dot + 1);
  // A qualified name names the column's base relation: by its own name, or by the table it
  // shows under another name.
  auto namesBase = [&](const TQdbColumnDef& def) {
    TQdbRelation* base = def.BaseRltnIdx > 0 ? FCatalog.GetRelation(def.BaseRltnIdx) : nullptr;
    if (base == nullptr) return false;
    if (base->IsSameTableName(table) || CompareNamesBuiltIn(base->StdName(), table) == 0) return true;
    const TQdbVirtualRelation* alias = base->AsVirtualRelation();
    return alias != nullptr && alias->BaseRelation().IsSameTableName(table);
  };
  for (int16_t n = 1; n <= GetColumnCount(); ++n) {
    const TQdbColumnDef& def = *GetColumnDef(n);
    if (CompareTextBuiltIn(def.Name, column) != 0) continue;
    // A calculated column has no base relation to check a qualifier against, so it matches on its
    // column name alone.
    if (table.empty() || FColumnOrigins[size_t(n - 1)]->Kind == qckCalculated || namesBase(def)) return n;
  }
  return 0;
}

// Gives a name such as Books.Title for a field, an empty string for a column that is not a plain
// field, and the column's own name when the base relation or its field cannot be found.
std::u16string TQdbResultSet::GetPhysicalColumnName(int16_t AFieldNo) {
  const TQdbColumnOrigin* origin = GetColumnOrigin(AFieldNo);
  if (origin == nullptr || origin->Kind != qckData) return {};
  const TQdbColumnDef& def = *GetColumnDef(AFieldNo);
  TQdbRelation* base = def.BaseRltnIdx > 0 ? FCatalog.GetRelation(def.BaseRltnIdx) : nullptr;
  if (base == nullptr || def.BaseFieldNo < 1 || def.BaseFieldNo > base->GetColumnCount()) return def.Name;
  return base->GetName() + u"." + base->GetFieldName(def.BaseFieldNo);
}

// The buffers are sized for items of the current order, so a change of order empties them and
// GetIndexWorkInfo makes them anew. Spans handed out before are no longer valid then.
void TQdbResultSet::FreeWorkInfos() {
  for (auto& info : FIndexWorkInfos) info.clear();
}

std::span<uint8_t> TQdbResultSet::GetIndexWorkInfo(TQdbSortNo, int32_t WorkInfoIndex) {
  if (WorkInfoIndex < 0 || size_t(WorkInfoIndex) >= FIndexWorkInfos.size())
    throw ERangeError(u"Index work buffer out of range");
  std::vector<uint8_t>& info = FIndexWorkInfos[size_t(WorkInfoIndex)];
  info.resize(size_t(std::max(FIndexDef->FSize, 4)), 0);
  return info;
}

// A search by halves for the first row whose key is not below the one sought, over rows that must
// stand in the order of FIndexDef. With the keys 10, 20, 20, 30 and 20 sought, it looks at rows 3,
// 2 and 1 and settles on row 2. Each look moves the accessors and composes a whole record.
TQdbIndexSearch TQdbResultSet::FindSortInfo(TQdbSortNo, std::span<const uint8_t> SearchInfo,
                                            std::span<uint8_t> FoundInfo) {
  if (const int16_t found = FindAllRows(); found < 0) return TQdbEngineResult::FromNumber(found).Failure();
  std::vector<uint8_t> record(size_t(GetRecordSize()), 0);
  auto itemOf = [&](int32_t position) {
    PositionOn(position + 1);
    Compose(record);
    CalcIndexInfo(record, *FIndexDef, position + 1, FoundInfo);
  };
  // Keys only: the record numbers of the items take no part.
  auto keyBelow = [&]() {
    bool unique = true;
    return !IsSameIndexKey(FoundInfo, SearchInfo, *FIndexDef) &&
           IndexLess(FoundInfo, SearchInfo, unique, 0, *FIndexDef);
  };
  int32_t lower = 0, upper = RowCount();
  while (lower < upper) {
    const int32_t middle = (lower + upper) / 2;
    itemOf(middle);
    if (keyBelow()) lower = middle + 1;
    else upper = middle;
  }
  // Every key is below the one sought, so there is no row to stand on. An empty result ends here
  // too.
  if (lower == RowCount()) return TQdbTreeFind::None;
  // The last row looked at need not be the one settled on, so its item is built once more;
  // FoundInfo and the accessors then belong to the row found.
  itemOf(lower);
  return TQdbTreeFind::Found;
}

// A result without an order takes on the one asked for and sorts itself by it. One that has an
// order keeps it and answers only whether that order serves, forwards or, if allowed, in reverse;
// -1 means it does not.
TQdbSortNo TQdbResultSet::FindIndex(const TQdbSortDef& IndexDef, TQdbIndexFindOptions Options, bool& Reverse) {
  Reverse = false;
  if (FIndexDef->LevelCount() == 0) {
    FIndexDef = IndexDef.CloneSortDef();
    // The present plan was not made for this order, so none of its levels may be taken as already
    // sorted; otherwise FillBestRows could stop reading too early.
    FOrderedLevels = 0;
    CompleteSortDef(*FIndexDef, GetLevel());
    FreeWorkInfos();
    // Rows already read are in the old order, so the plan runs again. If that fails, the failure's
    // negative number is returned in place of an index number.
    if (FUsingRowList)
      if (const TQdbEngineResult result = Recalc(); result.Failed()) return TQdbSortNo(result.Number());
    return kNativeOrder;
  }
  bool reverse = false;
  if (!FIndexDef->Covers(IndexDef, !Options.test(tifoNoReverse), reverse)) return -1;
  Reverse = reverse;
  return kNativeOrder;
}

TQdbEngineResult TQdbResultSet::SearchFullText(const TQdbColumnNoList&, const std::u16string&, TQdbFulltextResult&,
                                               int16_t, TQdbProgressFunc) {
  Unsupported();
}
uint16_t TQdbResultSet::NetUsers() { Unsupported(); }
TQdbEngineResult TQdbResultSet::DoGetLinkString(int32_t, std::u16string&) { Unsupported(); }
void TQdbResultSet::UpdateTable(int64_t, int32_t, int16_t) { Unsupported(); }

// Throws every time, which is why the methods that end with a call to it need no return value.
void TQdbResultSet::Unsupported() const {
  throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, FName);
}
