/*
 * Answers CONTAINS by looking the current record number up in a set of hits, without reading any
 * text itself. AddSearchColumn gathers names while the condition is built; Prepare turns them into
 * an accessor and column numbers and creates an empty hit set; DoEvaluate consults that set. The
 * hits have to be entered through FulltextResult() after Prepare, because each Prepare replaces
 * the set, and before evaluation, because with an empty set no record matches.
 */
#include "engine/query/sql/trees/QdbSqlFulltextPredicate.h"

#include "engine/foundation/text/vnCollation.h"
#include "engine/query/sql/trees/QdbSqlTableExpression.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"

TQdbSqlFulltextPredicate::TQdbSqlFulltextPredicate() { FComparisonOperator = tcoContains; }

TQdbSqlFulltextPredicate::~TQdbSqlFulltextPredicate() = default;

// The accessor is shared with the source, but the hits are cloned, so filling one predicate's
// result leaves the other's alone.
TQdbSqlFulltextPredicate::TQdbSqlFulltextPredicate(const TQdbSqlFulltextPredicate& Source)
    : TQdbBooleanFactor(Source),
      FFullTextTable(Source.FFullTextTable),
      FSearchColumnNames(Source.FSearchColumnNames),
      FAccessor(Source.FAccessor),
      FFulltextResult(Source.FFulltextResult ? Source.FFulltextResult->Clone() : nullptr),
      FSearchColumns(Source.FSearchColumns) {}

std::unique_ptr<TQdbBooleanFactor> TQdbSqlFulltextPredicate::Clone() const {
  return std::unique_ptr<TQdbBooleanFactor>(new TQdbSqlFulltextPredicate(*this));
}

void TQdbSqlFulltextPredicate::AddSearchColumn(std::u16string_view TableName,
                                               std::u16string_view ColumnName) {
  FSearchColumnNames.emplace_back(ColumnName);
  // An unqualified column keeps the table named earlier: "Books.a, b" searches Books for both. Of
  // several table names the last one counts.
  if (!TableName.empty()) FFullTextTable = TableName;
}

TQdbRltnIdx TQdbSqlFulltextPredicate::RltnIdx() const {
  return FAccessor != nullptr ? FAccessor->RltnIdx() : TQdbRltnIdx(-1);
}

std::u16string TQdbSqlFulltextPredicate::GetFulltextExpression() {
  FLeftValue = TQdbDataValue{};
  FExpressionLeft->Calculate(FLeftValue);
  const TQdbDataType* type = FExpressionLeft->DataType();
  // A NULL search text is returned as an empty string, so callers cannot tell the two apart.
  return type->IsNull(FLeftValue) ? std::u16string() : type->GetWideString(FLeftValue);
}

std::u16string TQdbSqlFulltextPredicate::SqlText() const {
  // The columns are written as they were read, so that the text reads back the same.
  const std::u16string table = FFullTextTable.empty() ? std::u16string() : FFullTextTable + u".";
  std::u16string columns;
  for (const auto& name : FSearchColumnNames) {
    if (!columns.empty()) columns += u", ";
    columns += table + (name.empty() ? u"*" : name);
  }
  if (columns.empty()) columns = table + u"*";
  return (FIsNot ? u"NOT " : u"") + std::u16string(u"CONTAINS(") + FExpressionLeft->SqlText() +
         u" IN " + columns + u")";
}

void TQdbSqlFulltextPredicate::ReplaceAlias(std::u16string_view Alias,
                                            std::u16string_view InternalName) {
  TQdbBooleanFactor::ReplaceAlias(Alias, InternalName);
  if (CompareTextBuiltIn(FFullTextTable, Alias) == 0) FFullTextTable = InternalName;
}

void TQdbSqlFulltextPredicate::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                       const TCheckForOuterReferenceEvent& OuterReference) {
  FOptions = Options;
  FExpressionLeft->Prepare(Context, Options, OuterReference);
  FAccessor = Context.FindAccessor(FFullTextTable);
  if (FAccessor == nullptr) throw ESqlCommand(TQdbEngineCode::UnknownIdentifier, FFullTextTable);
  // The accessor becomes the owner of this result. The predicate's own result, made at the end, is
  // a separate object.
  FAccessor->AddFullTextResult(std::make_unique<TQdbFulltextResult>(FAccessor->RecordCount()));
  FSearchColumns.clear();
  // A single empty name stands for all columns and leaves FSearchColumns empty, so an empty list
  // means "no restriction" and not "nothing to search".
  const bool allColumns = FSearchColumnNames.size() == 1 && FSearchColumnNames[0].empty();
  if (!allColumns) {
    for (const auto& name : FSearchColumnNames) {
      const int column = FAccessor->FindColumn(name);
      if (column < 1) throw ESqlCommand(TQdbEngineCode::UnknownIdentifier, name);
      FSearchColumns.push_back(static_cast<int16_t>(column));
    }
  }
  FFulltextResult = std::make_unique<TQdbFulltextResult>(FAccessor->RecordCount());
}

void TQdbSqlFulltextPredicate::DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) {
  if (FAccessor == nullptr || !FFulltextResult)
    throw EQdbEngine(TQdbEngineCode::InvalidSearchCondition, SqlText());
  RltnIdxs = RltnIdxSetOf(FAccessor->RltnIdx());
  // The answer is two-valued: a record is either among the hits or not, so NOT can simply swap
  // true and false.
  Result = FFulltextResult->IsIncluded(FAccessor->RecordNo()) ? trTrue : trFalse;
  if (FIsNot) Result = Result == trTrue ? trFalse : trTrue;
}
