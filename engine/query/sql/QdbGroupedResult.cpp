/*
 * Turns intermediate rows into final rows: ReadRow makes a row current, the aggregates advance
 * over it, and EmitRow tests HAVING, computes the select elements and posts the result. Prepare
 * must run before Fill, because duplicate detection, the early stop for TOP and KeepTop all depend
 * on the index it creates; it hands FOrderDef over to that index. Fill empties the table, runs
 * Aggregate or CopyDistinct and then trims to TOP. Failures inside travel as negative codes or as
 * engine exceptions, and both end up as the result of Fill.
 */
#include "engine/query/sql/QdbGroupedResult.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/query/sql/QdbResultSet.h"
#include "engine/query/sql/QdbSqlErrors.h"
#include "engine/query/sql/QdbSqlSortDefs.h"
#include "engine/query/sql/QdbSqlTableExpression.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

constexpr int16_t kGroupingFailed = -60;
constexpr int16_t kDuplicate = -30;

bool Indexable(int16_t ColumnType) {
  return ColumnType != ctMemo && ColumnType != ctBlob && ColumnType != ctRelation && ColumnType != ctWideMemo;
}

// Collects every aggregate function of a tree (an aggregate's own arguments hold none).
class TAggregationsVisitor final : public TQdbSyntaxNodeVisitor {
public:
  // The list belongs to the caller, so one visitor can gather from several trees in turn.
  explicit TAggregationsVisitor(std::vector<TQdbFunction*>& Found) : FFound(Found) {}
  bool PerformOperation(TQdbSyntaxNode& Node) override {
    if (auto* function = dynamic_cast<TQdbFunction*>(&Node); function != nullptr && function->IsAggregation())
      FFound.push_back(function);
    return true;
  }

private:
  std::vector<TQdbFunction*>& FFound;
};

}  // namespace

int16_t DeleteRecords(TQdbAccessor& Accessor, std::vector<int32_t> RecordNos) {
  // From the highest record number down: a record moved into a deleted one's place comes
  // from above and is never one still to delete.
  std::sort(RecordNos.begin(), RecordNos.end(), std::greater<>());
  for (const int32_t recNo : RecordNos) {
    int16_t result = Accessor.GotoRecord(recNo);
    if (result >= 0) result = Accessor.DeleteRecord();
    if (result < 0) return result;
  }
  return 0;
}

int16_t CreateResultIndex(TQdbRelation& Result, std::unique_ptr<TQdbSortDef> Order, bool Distinct, uint8_t& IndexNo) {
  TQdbServices& services = *Result.Services();
  IndexNo = TQdbGroupedResult::kNoIndex;
  // An empty definition lets DISTINCT without ORDER BY add its columns below.
  if (!Order) Order = std::make_unique<TQdbSortDef>(u"");
  if (Distinct) {
    // An ORDER BY column that no index keeps is an error, whereas such a column elsewhere in the
    // select list is merely passed over in the next loop.
    for (int l = 0; l < Order->LevelCount(); ++l) {
      const int16_t column = Order->Level(l).ColumnNo;
      if (!Indexable(Result.GetColumnDef(column)->GetColumnType()))
        return services.SetLastError(162, Result.GetFieldName(column));
    }
    // The ORDER BY columns stay in front and the others follow in column order, up to
    // kMaxSortLevels: ORDER BY 2 over three indexable columns gives the levels 2, 1, 3. Rows are
    // thus still read in the wanted order, while rows that agree in column 2 but differ in 1 or 3
    // do not count as duplicates.
    for (int16_t n = 1; n <= Result.GetColumnCount() && Order->LevelCount() < kMaxSortLevels; ++n) {
      const TQdbColumnDef& def = *Result.GetColumnDef(n);
      bool listed = false;
      for (int l = 0; l < Order->LevelCount() && !listed; ++l) listed = Order->Level(l).ColumnNo == n;
      if (!listed && Indexable(def.GetColumnType()))
        Order->AddLevel(TQdbSortItem{uint8_t(def.GetColumnType()), n, def.Size, false});
    }
    Order->IsUnique = true;
  }
  // Success without an index: IndexNo stays kNoIndex.
  if (Order->LevelCount() == 0) return 0;
  CompleteSortDef(*Order, Result.GetLevel());
  const int16_t index = Result.CreateTempIndex(std::move(Order));
  // An error already recorded is kept; otherwise the negative answer itself is recorded as the
  // error.
  if (index < 0) return services.LastErrorCode() != 0 ? services.LastErrorResult() : services.SetLastError(-index);
  IndexNo = uint8_t(index);
  return 0;
}

std::unique_ptr<TQdbSortDef> TQdbGroupedResult::GroupDef(TQdbRelation& Intermediate,
                                                        const std::vector<int16_t>& GroupKeyColumns) {
  if (GroupKeyColumns.empty()) return nullptr;
  auto def = std::make_unique<TQdbSortDef>(u"");
  // The levels must follow the sort order of the intermediate rows, or equal keys would not stand
  // next to each other and a group would be split.
  for (const int16_t column : GroupKeyColumns) {
    const TQdbColumnDef& columnDef = *Intermediate.GetColumnDef(column);
    def->AddLevel(TQdbSortItem{uint8_t(columnDef.GetColumnType()), column, columnDef.Size, false});
  }
  CompleteSortDef(*def, Intermediate.GetLevel());
  return def;
}

TQdbGroupedResult::TQdbGroupedResult(TQdbSqlSelectExpression& Select, TQdbResultSet& Intermediate,
                                     TQdbRelation& Result, std::unique_ptr<TQdbSortDef> GroupDef,
                                     std::unique_ptr<TQdbSortDef> OrderDef)
    : FSelect(Select), FIntermediate(Intermediate), FResult(Result), FGroupDef(std::move(GroupDef)),
      FOrderDef(std::move(OrderDef)) {}

TQdbGroupedResult::~TQdbGroupedResult() = default;

TQdbServices& TQdbGroupedResult::Services() const { return *FResult.Services(); }

bool TQdbGroupedResult::Aggregates() const {
  return FSelect.IsAggregated() || FSelect.HavingCondition() != nullptr;
}

int16_t TQdbGroupedResult::Prepare() {
  return CreateResultIndex(FResult, std::move(FOrderDef), FSelect.IsDistinct(), FIndexNo);
}

// Raises on failure, so callers continue only with a row that was read. FRecord keeps the bytes
// from which GroupKey builds its key.
void TQdbGroupedResult::ReadRow(int32_t RecNo) {
  FRecord.assign(size_t(FIntermediate.GetRecordSize()), 0);
  if (const int16_t read = FIntermediate.ReadRecord(RecNo, FRecord); read < 0) RaiseEngineResult(&Services(), read);
}

void TQdbGroupedResult::GroupKey(int32_t RecNo, std::vector<uint8_t>& Key) {
  // The buffers change roles after each row, so the old key is overwritten with zeros before the
  // new one is built.
  Key.assign(size_t(CalcIndexItemSize(*FGroupDef, FIntermediate.GetLevel())), 0);
  if (const int16_t built = FIntermediate.CalcIndexInfo(FRecord, *FGroupDef, RecNo, Key); built < 0)
    RaiseEngineResult(&Services(), built);
}

void TQdbGroupedResult::FindAggregations() {
  // The pointers are borrowed from the select expression's trees, which must outlive the pass.
  FAggregations.clear();
  TAggregationsVisitor visitor(FAggregations);
  for (int i = 0; i < FSelect.SelectElementCount(); ++i) FSelect.GetSelectElement(i).ScalarExpression()->TraverseDepthFirst(visitor);
  if (FSelect.HavingCondition() != nullptr) FSelect.HavingCondition()->TraverseDepthFirst(visitor);
}

void TQdbGroupedResult::ResetAggregations() {
  for (TQdbFunction* function : FAggregations) function->ResetAggregations();
}

void TQdbGroupedResult::CalcAggregations() {
  for (TQdbFunction* function : FAggregations) function->CalcAggregations();
}

int16_t TQdbGroupedResult::EmitRow(TQdbAccessor& Writer, bool& Posted) {
  Posted = false;
  // Tested before Append, so a rejected group leaves no started record to cancel.
  if (FSelect.HavingCondition() != nullptr && !FSelect.HavingCondition()->Evaluate()) return 0;
  if (const int16_t appended = Writer.Append(); appended < 0) return appended;
  for (int i = 0; i < FSelect.SelectElementCount(); ++i) {
    const int16_t column = int16_t(i + 1);
    if (!Indexable(FResult.GetColumnDef(column)->GetColumnType())) continue;
    TQdbExpression& expression = *FSelect.GetSelectElement(i).ScalarExpression();
    TQdbDataValue value;
    expression.Calculate(value);
    if (const int16_t written = Writer.SetValue(column, value, expression.DataType()); written < 0) {
      Writer.Cancel();
      return written;
    }
  }
  const int16_t posted = Writer.Post();
  if (posted < 0) {
    Writer.Cancel();
    // With DISTINCT a duplicate is a success with Posted false, so it does not count towards TOP;
    // without DISTINCT the same code is a failure.
    return posted == kDuplicate && FSelect.IsDistinct() ? int16_t(0) : posted;
  }
  Posted = true;
  return 0;
}

int16_t TQdbGroupedResult::Aggregate(TQdbAccessor& Writer) {
  // Without ORDER BY and DISTINCT the rows stand in group order: TOP stops the pass.
  const int32_t top = FSelect.TopCount();
  const bool stopAtTop = top > 0 && FIndexNo == kNoIndex;
  int32_t written = 0;
  bool posted = false;
  // Answers false once TOP rows are written, which tells the loop to end the pass.
  auto emit = [&]() -> bool {
    if (const int16_t result = EmitRow(Writer, posted); result < 0) RaiseEngineResult(&Services(), result);
    if (posted) ++written;
    return !(stopAtTop && written >= top);
  };
  FindAggregations();
  ResetAggregations();
  int32_t recNo = FIntermediate.GetFirstRecordNo();
  if (recNo < 1) {
    // No row was read, so the aggregates are still in their reset state; with a group key there is
    // no group to report.
    if (!FGroupDef) emit();
    return 0;
  }
  std::vector<uint8_t> previous, current;
  ReadRow(recNo);
  CalcAggregations();
  if (FGroupDef) GroupKey(recNo, previous);
  // A group is written when the first row of the next one appears. For the keys A, A, B the third
  // row differs: the second is read again, A is written, the third is read again, and the
  // aggregates start anew with it.
  for (int32_t next = FIntermediate.GetNextRecordNo(recNo); next >= 1; next = FIntermediate.GetNextRecordNo(next)) {
    ReadRow(next);
    if (FGroupDef) {
      GroupKey(next, current);
      if (!FIntermediate.IsSameIndexKey(previous, current, *FGroupDef)) {
        // Elements outside aggregates compute from the current row, which already belongs to the
        // next group; this goes back to the last row of the finished one.
        ReadRow(recNo);
        if (!emit()) return 0;
        // Needed before CalcAggregations below, which would otherwise add the finished group's
        // last row to the new group.
        ReadRow(next);
        ResetAggregations();
      }
      previous.swap(current);
    }
    CalcAggregations();
    recNo = next;
  }
  // The loop writes only at a change of key, so the last group, or the single one without a group
  // key, is still open here.
  ReadRow(recNo);
  emit();
  return 0;
}

// Does no comparing of its own: the unique index refuses a duplicate in EmitRow, which reports it
// as success.
int16_t TQdbGroupedResult::CopyDistinct(TQdbAccessor& Writer) {
  bool posted = false;
  for (int32_t recNo = FIntermediate.GetFirstRecordNo(); recNo >= 1; recNo = FIntermediate.GetNextRecordNo(recNo)) {
    ReadRow(recNo);
    if (const int16_t result = EmitRow(Writer, posted); result < 0) return result;
  }
  return 0;
}

int16_t TQdbGroupedResult::KeepTop() {
  const int32_t top = FSelect.TopCount();
  if (top <= 0) return 0;
  // The record numbers are collected first and deleted after the reader is gone, so no deletion
  // disturbs the order being walked. With TOP 2 and five rows, the third to fifth in that order
  // are collected.
  std::vector<int32_t> beyond;
  {
    TQdbAccessor reader(FResult, u"Restricted");
    if (FIndexNo != kNoIndex) reader.SetAccess(FIndexNo, false);
    int32_t seen = 0;
    for (int16_t r = reader.First(); r == 0; r = reader.Next())
      if (++seen > top) beyond.push_back(reader.RecordNo());
  }
  TQdbAccessor deleter(FResult, u"Restricted");
  return DeleteRecords(deleter, std::move(beyond));
}

int16_t TQdbGroupedResult::Fill() {
  if (const int32_t cleared = FResult.ClearDat(); cleared < 0)
    return Services().LastErrorCode() != 0 ? kGroupingFailed : Services().SetLastError(60, FResult.GetName());
  const bool aggregates = Aggregates();
  // The writer lives only inside the lambda and is gone before Flush, which runs after success and
  // failure alike.
  const int16_t result = CatchEngineErrors(Services(), [&]() -> int16_t {
    TQdbAccessor writer(FResult, u"ResultSet");
    int16_t filled = aggregates ? Aggregate(writer) : CopyDistinct(writer);
    if (filled >= 0) filled = KeepTop();
    return filled;
  });
  FResult.Flush(false);
  // An aggregating pass reports any failure under one code; the distinct copy passes its own code
  // on.
  if (result < 0 && aggregates) return kGroupingFailed;
  return result;
}
