/*
 * Combines the rows of two relations into a third, leaving the comparison of rows to an index on
 * that third relation. MergeColumns works out the columns of the result, Prepare creates its
 * index, and Fill then empties and reloads the rows as often as needed. While rows are appended, a
 * unique index refuses repeated ones; for EXCEPT and INTERSECT the same index finds the stored
 * equal of each right row. Failures are handed back as TQdbEngineResult, apart from those in
 * FindEqual, which are raised and turned back into a result inside Fill.
 */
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

bool IsText(int16_t ColumnType) { return ColumnType == ctString || ColumnType == ctWideString; }

}  // namespace

TQdbSetOperation::TQdbSetOperation(TQdbSetKind Kind, bool All, TQdbRelation& Left, TQdbRelation& Right,
                                   TQdbRelation& Result)
    : FKind(Kind), FAll(All), FLeft(Left), FRight(Right), FResult(Result), FIndexNo(TQdbGroupedResult::kNoIndex) {}

TQdbServices& TQdbSetOperation::Services() const { return *FResult.Services(); }

TQdbEngineResult TQdbSetOperation::MergeColumns(TQdbRelation& Left, TQdbRelation& Right, TQdbColumnDefs& Columns) {
  TQdbServices& services = *Left.Services();
  if (Left.GetColumnCount() != Right.GetColumnCount())
    return services.RecordFailure(TQdbEngineCode::NumberOfColumnsDoesNotFit, Left.GetName());
  for (int16_t n = 1; n <= Left.GetColumnCount(); ++n) {
    const TQdbColumnDef& left = *Left.GetColumnDef(n);
    const TQdbColumnDef& right = *Right.GetColumnDef(n);
    const int16_t leftType = left.GetColumnType(), rightType = right.GetColumnType();
    // Only a text column paired with a non-text one is refused here: ctString with ctWideString
    // passes, ctString with ctLongInt does not.
    if (IsText(leftType) != IsText(rightType))
      return services.RecordFailure(
          TQdbEngineCode::TypeMismatch,
          right.DataType->GetSqlName() + u"<->" + left.DataType->GetSqlName());
    std::unique_ptr<TQdbColumnDef> column;
    if (IsText(leftType)) {
      // The longer side decides, so that neither side's texts are cut: lengths 10 and 30 give 30.
      const int32_t length = std::max(static_cast<const TQdbStringType*>(left.DataType)->MaxLength(),
                                      static_cast<const TQdbStringType*>(right.DataType)->MaxLength());
      column = TQdbColumnDef::CreateStringColumnDef(left.Name, TQdbDataType::GetStringType(leftType, true, length, u"", 6),
                                                    kColumnNullable, u"");
    } else if (leftType == ctRecordId) {
      // A record id becomes an ordinary integer, because the result has to store the number of the
      // source row and not number its own records with it.
      column = TQdbColumnDef::CreateColumnDef(left.Name, TQdbDataType::GetDataType(ctLongInt, true, 6), kColumnNullable);
    } else {
      column = left.Clone();
      // The clone brings the left column's calculation along; the result column must go without
      // it, as CopyRows writes finished values into it.
      column->SetCalculation(nullptr);
      column->SetNullable(true, 6);
    }
    // The values come from both sides, so the column must not point back to a base column of the
    // left one.
    column->BaseRltnIdx = 0;
    column->BaseFieldNo = 0;
    Columns.Add(std::move(column));
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbSetOperation::Prepare(std::unique_ptr<TQdbSortDef> Order) {
  // Refused before an index is made. ALL has a meaning for UNION alone; Distinct() is true for the
  // other two kinds whatever FAll says.
  if (FAll && FKind != TQdbSetKind::Union)
    return Services().RecordFailure(TQdbEngineCode::FeatureNotSupported,
                                    FKind == TQdbSetKind::Except ? u"EXCEPT ALL" : u"INTERSECT ALL");
  return CreateResultIndex(FResult, std::move(Order), Distinct(), FIndexNo);
}

TQdbEngineResult TQdbSetOperation::CopyRows(TQdbRelation& Side, TQdbAccessor& Writer) {
  // Both sides are copied by column position, so the names of the columns play no part.
  TQdbAccessor rows(Side, u"SetOperation");
  TQdbEngineResult step = rows.First();
  for (; step.Succeeded(); step = rows.Next()) {
    // A side's row composes its values as it is read: a failure there (a division by zero)
    // fails the operation instead of leaving the value empty.
    if (const TQdbEngineResult read = rows.UpdateRecBuf(); read.Failed()) return read;
    if (const TQdbEngineResult appended = Writer.Append(); appended.Failed()) return appended;
    for (int16_t n = 1; n <= Side.GetColumnCount(); ++n) {
      TQdbDataValue value;
      const TQdbDataType* type = Side.GetColumnDef(n)->DataType;
      TQdbEngineResult result = rows.GetValue(n, value, type);
      if (result.Succeeded()) result = Writer.SetValue(n, value, type);
      // Append has opened a new record in the writer; it has to be cancelled before leaving, here
      // as well as after a refused Post.
      if (result.Failed()) {
        Writer.Cancel();
        return result;
      }
    }
    if (const TQdbEngineResult posted = Writer.Post(); posted.Failed()) {
      Writer.Cancel();
      // A duplicate is expected when rows must be distinct: the record is dropped and the loop
      // goes on. Of the rows A, B, A the third is refused and two remain. Under UNION ALL the same
      // code is a real failure.
      if (!posted.Is(TQdbEngineCode::RecordsMustBeUnique) || !Distinct()) return posted;
    }
  }
  // The loop ends on the first step that does not succeed. RecordNotFound is the regular end, also
  // for a side without rows; another code is passed on.
  return step.Is(TQdbEngineCode::RecordNotFound) ? TQdbEngineResult::Success() : step;
}

int32_t TQdbSetOperation::FindEqual(TQdbAccessor& Side, std::vector<uint8_t>& Record) {
  if (const TQdbEngineResult read = Side.UpdateRecBuf(); read.Failed()) RaiseEngineResult(&Services(), read);
  // The caller reuses one buffer for all right rows, so it is sized and zeroed anew to keep
  // nothing of the row before.
  Record.assign(size_t(FResult.GetRecordSize()), 0);
  if (const TQdbEngineResult made = FResult.InitRecord(Record, false); made.Failed()) RaiseEngineResult(&Services(), made);
  for (int16_t n = 1; n <= FResult.GetColumnCount(); ++n) {
    TQdbDataValue value;
    const TQdbDataType* type = Side.Relation().GetColumnDef(n)->DataType;
    // The right row is rewritten in the record layout of the result, because the index can only
    // compare records of that layout.
    if (Side.GetValue(n, value, type).Failed() || FResult.SetValue(Record, n, value, type).Failed())
      RaiseEngineResult(&Services(), TQdbEngineCode::UnknownError);
  }
  FResult.CheckIndexOpen(FIndexNo);
  // A look-up that fails is no "none equal": it fails the operation.
  const TQdbEngineResult found = FResult.LocateRecord(Record, FIndexNo);
  if (found.Failed()) RaiseEngineResult(&Services(), found);
  return found.Value();
}

TQdbEngineResult TQdbSetOperation::Fill() {
  // Rows of an earlier Fill have to go first, or the unique index would take the new ones for
  // duplicates.
  if (const TQdbEngineResult cleared = FResult.ClearDat(); cleared.Failed()) return cleared;
  // Turns what FindEqual raises into a returned result, so that the Flush below is reached after a
  // failure too.
  const TQdbEngineResult result = CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
    TQdbAccessor writer(FResult, u"SetOpResult");
    if (const TQdbEngineResult copied = CopyRows(FLeft, writer); copied.Failed()) return copied;
    if (FKind == TQdbSetKind::Union) return CopyRows(FRight, writer);
    // The result records that have an equal right row.
    std::vector<int32_t> matched;
    std::vector<uint8_t> record;
    TQdbAccessor right(FRight, u"SetOperation");
    TQdbEngineResult step = right.First();
    // Two equal right rows add the same record number twice, which does no harm to the binary
    // search below.
    for (; step.Succeeded(); step = right.Next())
      if (const int32_t found = FindEqual(right, record); found > 0) matched.push_back(found);
    if (!step.Is(TQdbEngineCode::RecordNotFound)) return step;
    // EXCEPT deletes the matched records, INTERSECT the others.
    std::sort(matched.begin(), matched.end());
    std::vector<int32_t> gone;
    const bool intersect = FKind == TQdbSetKind::Intersect;
    // With records 1, 2, 3 and matches 1 and 3, EXCEPT collects 1 and 3 while INTERSECT collects
    // 2. Without right rows nothing matches: EXCEPT keeps all records, INTERSECT none. Deleting
    // waits until the walk is over, so that GetNextRecordNo does not start from a deleted record.
    for (int32_t recNo = FResult.GetFirstRecordNo(); recNo > 0; recNo = FResult.GetNextRecordNo(recNo))
      if (std::binary_search(matched.begin(), matched.end(), recNo) != intersect) gone.push_back(recNo);
    return DeleteRecords(writer, std::move(gone));
  });
  FResult.Flush(false);
  return result;
}
