/*
 * Evaluates a comparison with a sub-query as a test on the rows of its result relation. Normalize
 * settles the operator and the sub-query's order, and Prepare then moves the comparison into the
 * sub-query's own conditions. The result relation has to be named through ReplaceSubSelect before
 * DoEvaluate runs. Whether a result with rows means true or unknown is decided from the compared
 * value, which the rewrite keeps aside.
 */
#include "engine/query/sql/trees/QdbSqlSubQueryComparison.h"

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/storage/relations/QdbRelation.h"

namespace {

// Replaces an alias in the conditions of every SELECT block it visits.
class TQdbReplaceOuterAliasVisitor : public TQdbSyntaxNodeVisitor {
public:
  // Holds views only, so both texts must outlive the traversal.
  TQdbReplaceOuterAliasVisitor(std::u16string_view Alias, std::u16string_view InternalName)
      : FAlias(Alias), FInternalName(InternalName) {}

  bool PerformOperation(TQdbSyntaxNode& Node) override {
    if (auto* select = dynamic_cast<TQdbSqlSelectExpression*>(&Node)) {
      if (select->SearchCondition()) select->SearchCondition()->ReplaceAlias(FAlias, FInternalName);
      if (select->HavingCondition()) select->HavingCondition()->ReplaceAlias(FAlias, FInternalName);
    }
    return true;
  }

private:
  std::u16string_view FAlias;
  std::u16string_view FInternalName;
};

// The node "Operand IS NULL" as a term.
std::unique_ptr<TQdbBooleanTerm> IsNullTerm(std::unique_ptr<TQdbExpression> Operand) {
  auto factor = std::make_unique<TQdbBooleanFactor>();
  factor->SetExpressionLeft(std::move(Operand));
  factor->SetComparisonOperator(tcoIsNull);
  return std::make_unique<TQdbBooleanTerm>(std::move(factor));
}

}  // namespace

TQdbSqlSubQueryComparison::~TQdbSqlSubQueryComparison() = default;

// The copy constructor is private, so make_unique could not call it. Since copies share the
// sub-query, a rewrite of its conditions through one copy is seen by the others.
std::unique_ptr<TQdbBooleanFactor> TQdbSqlSubQueryComparison::Clone() const {
  return std::unique_ptr<TQdbBooleanFactor>(new TQdbSqlSubQueryComparison(*this));
}

// The relation is not owned and must live as long as the node is evaluated. DoEvaluate refuses a
// null one.
void TQdbSqlSubQueryComparison::ReplaceSubSelect(TQdbSqlCatalog& Catalog,
                                                 std::u16string_view TableName) {
  FSubResultSet = Catalog.FindRelation(TableName);
}

std::u16string TQdbSqlSubQueryComparison::SqlText() const {
  std::u16string text = FIsNot ? u"NOT " : u"";
  const std::u16string query = FSubQuery ? FSubQuery->TableExpression().SqlText() : std::u16string();
  if (FComparisonOperator == tcoExists) return text + u"Exists(" + query + u") ";
  // Reads the left operand, which exists as long as the operator is IN; the rewrite takes it away
  // only together with changing the operator to EXISTS.
  if (FComparisonOperator == tcoIn)
    return text + FExpressionLeft->SqlText() + u" IN (" + query + u") ";
  return text + u"<NOT YET IMPLEMENTED>";
}

std::u16string TQdbSqlSubQueryComparison::EasyText() const { return u"NOT YET IMPLEMENTED"; }

void TQdbSqlSubQueryComparison::ReplaceAlias(std::u16string_view Alias,
                                             std::u16string_view InternalName) {
  TQdbBooleanFactor::ReplaceAlias(Alias, InternalName);
  if (!FSubQuery) return;
  TQdbReplaceOuterAliasVisitor visitor(Alias, InternalName);
  FSubQuery->TraverseDepthFirst(visitor);
}

void TQdbSqlSubQueryComparison::Normalize() {
  TQdbBooleanFactor::Normalize();
  if (!FSubQuery) return;
  FSubQuery->Optimize();
  // Must come before the test for IN below, so that = ANY gets the same ordering. An = ALL is left
  // as it is.
  if (FComparisonOperator == tcoEqual && !FIsAll) FComparisonOperator = tcoIn;
  if (FComparisonOperator != tcoIn) return;
  TQdbSqlSortSpecificationList& order = FSubQuery->SortOrder();
  if (order.Count() > 0) {
    const TQdbSqlSelectExpression* select = FSubQuery->TableExpression().SelectExpression();
    // TOP picks its rows by the ORDER BY, so dropping the order would change which values are
    // compared.
    if (select != nullptr && select->TopCount() > 0)
      throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"TOP in sub-query");
    order.Clear();
  }
  order.Add(std::make_unique<TQdbSqlSortSpecification>(u"1", true));
}

void TQdbSqlSubQueryComparison::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                        const TCheckForOuterReferenceEvent& OuterReference) {
  // Prepared before the rewrite, which copies this operand into the sub-query and keeps the
  // original for evaluation.
  if (FExpressionLeft) FExpressionLeft->Prepare(Context, Options, OuterReference);
  FOptions = Options;
  // Reading IN through an index of the sub-result needs the key items of that index; the
  // EXISTS test on the correlated sub-query gives the same rows without them.
  FSubResultSetIndexNo = -1;
  // The rewrite leaves the operator as EXISTS, so preparing the node again does not add the
  // condition twice.
  if (FComparisonOperator != tcoExists) RewriteAsExists();
}

void TQdbSqlSubQueryComparison::RewriteAsExists() {
  TQdbSqlSelectExpression* select = FSubQuery ? FSubQuery->TableExpression().SelectExpression() : nullptr;
  if (select == nullptr || select->SelectElementCount() == 0 ||
      !select->GetSelectElement(0).IsScalarExpression())
    throw EQdbEngine(TQdbEngineCode::InvalidSearchCondition, SqlText());
  // One value is compared with each row: a row of more values would be compared by its first.
  if (select->SelectElementCount() != 1)
    throw EQdbEngine(TQdbEngineCode::NumberOfColumnsDoesNotFit);
  // The sub-query's value stands on the left in the new condition, so the operator is mirrored: x
  // > s becomes s < x.
  TQdbComparisonOperator op =
      FComparisonOperator == tcoIn ? tcoEqual : SwapComparison(FComparisonOperator);
  // ALL holds when no row breaks the comparison. For x > ALL the mirrored s < x is negated to s >=
  // x. NOT is toggled rather than set, so a comparison already under NOT becomes a plain EXISTS.
  if (FIsAll) {
    op = NegateComparison(op);
    FIsNot = !FIsNot;
  }
  auto outer = FExpressionLeft->Clone();
  // Inside the sub-query these columns belong to the enclosing statement, so the copy must refer
  // to them as outer columns.
  outer->ConvertColumnsToOuterRefs();
  const TQdbExpression& inner = *select->GetSelectElement(0).ScalarExpression();
  // The rows whose comparison is true or unknown: s op x OR s IS NULL OR x IS NULL. Rows of
  // the second kind make the result unknown (see DoEvaluate).
  auto comparison = std::make_unique<TQdbBooleanFactor>();
  comparison->SetExpressionLeft(inner.Clone());
  comparison->SetComparisonOperator(op);
  comparison->SetExpressionRight(outer->Clone());
  auto condition = std::make_unique<TQdbSearchCondition>(
      std::make_unique<TQdbBooleanTerm>(std::move(comparison)),
      std::make_unique<TQdbSearchCondition>(
          IsNullTerm(inner.Clone()), std::make_unique<TQdbSearchCondition>(IsNullTerm(std::move(outer)))));
  // An aggregated value exists only after grouping, so its comparison has to go into HAVING; WHERE
  // would be applied too early.
  const bool having = select->IsAggregated() || select->IsDistinct();
  std::unique_ptr<TQdbSearchCondition> old =
      having ? select->ExtractHavingCondition() : select->ExtractSearchCondition();
  // The earlier condition is kept and joined by AND, so rows it excluded stay excluded.
  if (old) condition = TQdbSearchCondition::AppendFactor(std::move(condition), std::move(old));
  if (having) select->SetHavingCondition(std::move(condition));
  else select->SetSearchCondition(std::move(condition));
  FComparisonOperator = tcoExists;
  FIsAll = false;
  // Ownership moves from the left operand, which is empty from here on, to the shared pointer.
  FCompared = std::shared_ptr<TQdbExpression>(FExpressionLeft.release());
}

TQdbTruth TQdbSqlSubQueryComparison::ComparedTruth() {
  TQdbDataValue value{};
  TQdbRltnIdxSet read{};
  FCompared->Calculate(value, read);
  // With x NULL every row passed the "x IS NULL" part, so the rows say nothing about the
  // comparison.
  if (FCompared->DataType()->IsNull(value)) return trUnknown;
  // A row with a value was a true comparison; rows of NULL values only make it unknown.
  TQdbAccessor accessor(*FSubResultSet, u"SubQuery");
  const TQdbDataType* type = FSubResultSet->GetColumnDef(1)->DataType;
  for (TQdbEngineResult r = accessor.First(); r.Succeeded(); r = accessor.Next()) {
    if (const TQdbEngineResult read = accessor.UpdateRecBuf(); read.Failed()) RaiseEngineResult(FSubResultSet->Services(), read);
    const TQdbDataValue* field = accessor.GetField(1);
    // One value settles it, so the reading stops there. A field that cannot be obtained counts as
    // NULL.
    if (field != nullptr && !type->IsNull(*field)) return trTrue;
  }
  return trUnknown;
}

void TQdbSqlSubQueryComparison::DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) {
  // Comes before the record count is read, so that the count belongs to the current outer record.
  if (FSubQuery && FSubQuery->MustRecalc()) FSubQuery->Recalc();
  if (FComparisonOperator != tcoExists || FSubResultSet == nullptr)
    throw EQdbEngine(TQdbEngineCode::InvalidSearchCondition, SqlText());
  Result = FSubResultSet->GetRecordCount() > 0 ? trTrue : trFalse;
  // A plain EXISTS has no compared value, and there the row count alone decides.
  if (Result == trTrue && FCompared) Result = ComparedTruth();
  // Unknown stays unknown under NOT; turning it into true would let x NOT IN (S) accept rows when
  // S holds only a NULL beside other values.
  if (FIsNot && Result != trUnknown) Result = Result == trTrue ? trFalse : trTrue;
  // The sub-query may have read any relation.
  RltnIdxSetFill(RltnIdxs);
  RltnIdxSetExclude(RltnIdxs, 0);
  RltnIdxSetExclude(RltnIdxs, 255);
}
