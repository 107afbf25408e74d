#include "engine/query/sql/results/QdbSetOperation.h"

#include <algorithm>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/sql/results/QdbGroupedResult.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

constexpr int16_t kDuplicate = -30;

bool IsText(int16_t ColumnType) { return ColumnType == ctString || ColumnType == ctWideString; }

}  // namespace

TQdbSetOperation::TQdbSetOperation(TQdbSetKind Kind, bool All, TQdbRelation& Left, TQdbRelation& Right,
                                   TQdbRelation& Result)
    : FKind(Kind), FAll(All), FLeft(Left), FRight(Right), FResult(Result), FIndexNo(TQdbGroupedResult::kNoIndex) {}

TQdbServices& TQdbSetOperation::Services() const { return *FResult.Services(); }

int16_t TQdbSetOperation::MergeColumns(TQdbRelation& Left, TQdbRelation& Right, TQdbColumnDefs& Columns) {
  TQdbServices& services = *Left.Services();
  if (Left.GetColumnCount() != Right.GetColumnCount())
    return services.SetLastError(TQdbEngineCode::NumberOfColumnsDoesNotFit, Left.GetName());
  for (int16_t n = 1; n <= Left.GetColumnCount(); ++n) {
    const TQdbColumnDef& left = *Left.GetColumnDef(n);
    const TQdbColumnDef& right = *Right.GetColumnDef(n);
    const int16_t leftType = left.GetColumnType(), rightType = right.GetColumnType();
    if (IsText(leftType) != IsText(rightType))
      return services.SetLastError(
          TQdbEngineCode::TypeMismatch,
          right.DataType->GetSqlName() + u"<->" + left.DataType->GetSqlName());
    std::unique_ptr<TQdbColumnDef> column;
    if (IsText(leftType)) {
      const int32_t length = std::max(static_cast<const TQdbStringType*>(left.DataType)->MaxLength(),
                                      static_cast<const TQdbStringType*>(right.DataType)->MaxLength());
      column = TQdbColumnDef::CreateStringColumnDef(left.Name, TQdbDataType::GetStringType(leftType, true, length, u"", 6),
                                                    kColumnNullable, u"");
    } else if (leftType == ctRecordId) {
      column = TQdbColumnDef::CreateColumnDef(left.Name, TQdbDataType::GetDataType(ctLongInt, true, 6), kColumnNullable);
    } else {
      column = left.Clone();
      column->SetCalculation(nullptr);
      column->SetNullable(true, 6);
    }
    column->BaseRltnIdx = 0;
    column->BaseFieldNo = 0;
    Columns.Add(std::move(column));
  }
  return 0;
}

int16_t TQdbSetOperation::Prepare(std::unique_ptr<TQdbSortDef> Order) {
  if (FAll && FKind != TQdbSetKind::Union)
    return Services().SetLastError(TQdbEngineCode::FeatureNotSupported,
                                   FKind == TQdbSetKind::Except ? u"EXCEPT ALL" : u"INTERSECT ALL");
  return CreateResultIndex(FResult, std::move(Order), Distinct(), FIndexNo);
}

int16_t TQdbSetOperation::CopyRows(TQdbRelation& Side, TQdbAccessor& Writer) {
  TQdbAccessor rows(Side, u"SetOperation");
  int16_t step = rows.First().Number();
  for (; step == 0; step = rows.Next().Number()) {
    // A side's row composes its values as it is read: a failure there (a division by zero)
    // fails the operation instead of leaving the value empty.
    if (const int16_t read = rows.UpdateRecBuf().Number(); read < 0) return read;
    if (const int16_t appended = Writer.Append().Number(); appended < 0) return appended;
    for (int16_t n = 1; n <= Side.GetColumnCount(); ++n) {
      TQdbDataValue value;
      const TQdbDataType* type = Side.GetColumnDef(n)->DataType;
      int16_t result = rows.GetValue(n, value, type).Number();
      if (result >= 0) result = Writer.SetValue(n, value, type).Number();
      if (result < 0) {
        Writer.Cancel();
        return result;
      }
    }
    if (const int16_t posted = Writer.Post().Number(); posted < 0) {
      Writer.Cancel();
      if (posted != kDuplicate || !Distinct()) return posted;
    }
  }
  return IsEngineFailure(step, TQdbEngineCode::RecordNotFound) ? int16_t(0) : step;
}

int32_t TQdbSetOperation::FindEqual(TQdbAccessor& Side, std::vector<uint8_t>& Record) {
  if (const int16_t read = Side.UpdateRecBuf().Number(); read < 0) RaiseEngineResult(&Services(), read);
  Record.assign(size_t(FResult.GetRecordSize()), 0);
  FResult.InitRecord(Record, false);
  for (int16_t n = 1; n <= FResult.GetColumnCount(); ++n) {
    TQdbDataValue value;
    const TQdbDataType* type = Side.Relation().GetColumnDef(n)->DataType;
    if (Side.GetValue(n, value, type).Failed() || FResult.SetValue(Record, n, value, type) < 0)
      RaiseEngineResult(&Services(), -52);
  }
  FResult.CheckIndexOpen(FIndexNo);
  return FResult.LocateRecord(Record, FIndexNo);
}

int16_t TQdbSetOperation::Fill() {
  if (const int32_t cleared = FResult.ClearDat(); cleared < 0) return int16_t(cleared);
  const int16_t result = CatchEngineErrors(Services(), [&]() -> int16_t {
    TQdbAccessor writer(FResult, u"SetOpResult");
    if (const int16_t copied = CopyRows(FLeft, writer); copied < 0) return copied;
    if (FKind == TQdbSetKind::Union) return CopyRows(FRight, writer);
    // The result records that have an equal right row.
    std::vector<int32_t> matched;
    std::vector<uint8_t> record;
    TQdbAccessor right(FRight, u"SetOperation");
    int16_t step = right.First().Number();
    for (; step == 0; step = right.Next().Number())
      if (const int32_t found = FindEqual(right, record); found > 0) matched.push_back(found);
    if (!IsEngineFailure(step, TQdbEngineCode::RecordNotFound)) return step;
    // EXCEPT deletes the matched records, INTERSECT the others.
    std::sort(matched.begin(), matched.end());
    std::vector<int32_t> gone;
    const bool intersect = FKind == TQdbSetKind::Intersect;
    for (int32_t recNo = FResult.GetFirstRecordNo(); recNo > 0; recNo = FResult.GetNextRecordNo(recNo))
      if (std::binary_search(matched.begin(), matched.end(), recNo) != intersect) gone.push_back(recNo);
    return DeleteRecords(writer, std::move(gone));
  });
  FResult.Flush(false);
  return result;
}
