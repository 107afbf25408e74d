/*
 * Evaluates a comparison with a sub-query by reducing it to an existence test. Normalize turns a
 * plain = into IN, Prepare moves the left expression into the sub-query as a correlated condition,
 * and DoEvaluate then only asks whether the result has rows. Anything but EXISTS must therefore
 * pass through Prepare before DoEvaluate, and ReplaceSubSelect must have supplied the relation
 * whose records are counted.
 */
#include "engine/query/sql/QdbSqlSubQueryComparison.h"

#include "engine/storage/relations/QdbRelation.h"

namespace {

// Replaces an alias in the conditions of every SELECT block it visits.
class TQdbReplaceOuterAliasVisitor : public TQdbSyntaxNodeVisitor {
public:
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
  // Both names are views, so the visitor must not outlive the strings passed to it; ReplaceAlias
  // uses it only within its own call.
  std::u16string_view FAlias;
  std::u16string_view FInternalName;
};

}  // namespace

TQdbSqlSubQueryComparison::~TQdbSqlSubQueryComparison() = default;

std::unique_ptr<TQdbBooleanFactor> TQdbSqlSubQueryComparison::Clone() const {
  return std::unique_ptr<TQdbBooleanFactor>(new TQdbSqlSubQueryComparison(*this));
}

void TQdbSqlSubQueryComparison::ReplaceSubSelect(TQdbSqlCatalog& Catalog,
                                                 std::u16string_view TableName) {
  FSubResultSet = Catalog.FindRelation(TableName);
}

std::u16string TQdbSqlSubQueryComparison::SqlText() const {
  std::u16string text = FIsNot ? u"NOT " : u"";
  const std::u16string query = FSubQuery ? FSubQuery->TableExpression().SqlText() : std::u16string();
  if (FComparisonOperator == tcoExists) return text + u"Exists(" + query + u") ";
  if (FComparisonOperator == tcoIn)
    return text + FExpressionLeft->SqlText() + u" IN (" + query + u") ";
  return text + u"<NOT YET IMPLEMENTED>";
}

std::u16string TQdbSqlSubQueryComparison::EasyText() const { return u"NOT YET IMPLEMENTED"; }

void TQdbSqlSubQueryComparison::ReplaceAlias(std::u16string_view Alias,
                                             std::u16string_view InternalName) {
  // The base call does not replace the walk below: a correlated sub-query can name the outer alias
  // in its own WHERE or HAVING.
  TQdbBooleanFactor::ReplaceAlias(Alias, InternalName);
  if (!FSubQuery) return;
  TQdbReplaceOuterAliasVisitor visitor(Alias, InternalName);
  FSubQuery->TraverseDepthFirst(visitor);
}

void TQdbSqlSubQueryComparison::Normalize() {
  TQdbBooleanFactor::Normalize();
  if (!FSubQuery) return;
  FSubQuery->Optimize();
  // "a = (SELECT b ...)" becomes "a IN (SELECT b ...)"; with ALL the operator stays, because every
  // row must match then, not just one.
  if (FComparisonOperator == tcoEqual && !FIsAll) FComparisonOperator = tcoIn;
  if (FComparisonOperator != tcoIn) return;
  TQdbSqlSortSpecificationList& order = FSubQuery->SortOrder();
  if (order.Count() > 0) {
    const TQdbSqlSelectExpression* select = FSubQuery->TableExpression().SelectExpression();
    // The order decides which rows TOP keeps, so it cannot be dropped here without changing the
    // result.
    if (select != nullptr && select->TopCount() > 0) throw EQdbEngine(187, u"TOP in sub-query");
    order.Clear();
  }
  order.Add(std::make_unique<TQdbSqlSortSpecification>(u"1", true));
}

void TQdbSqlSubQueryComparison::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                        const TCheckForOuterReferenceEvent& OuterReference) {
  if (FExpressionLeft) FExpressionLeft->Prepare(Context, Options, OuterReference);
  FOptions = Options;
  // Reading IN through an index of the sub-result needs the key items of that index; the
  // EXISTS test on the correlated sub-query gives the same rows without them.
  FSubResultSetIndexNo = -1;
  // After the rewrite the operator is tcoExists, so a repeated Prepare does not add the condition
  // twice.
  if (FComparisonOperator != tcoExists) RewriteAsExists();
}

void TQdbSqlSubQueryComparison::RewriteAsExists() {
  TQdbSqlSelectExpression* select = FSubQuery ? FSubQuery->TableExpression().SelectExpression() : nullptr;
  // Checked before the sub-query is changed, since the comparison needs a scalar first column to
  // test against.
  if (select == nullptr || select->SelectElementCount() == 0 ||
      !select->GetSelectElement(0).IsScalarExpression())
    throw EQdbEngine(7, SqlText());
  TQdbComparisonOperator op =
      FComparisonOperator == tcoIn ? tcoEqual : SwapComparison(FComparisonOperator);
  // ALL holds when no row breaks the comparison. "a > ALL (SELECT b ...)" gives b < a, negated to
  // b >= a, under NOT EXISTS; an existing NOT cancels out.
  if (FIsAll) {
    op = NegateComparison(op);
    FIsNot = !FIsNot;
  }
  auto outer = FExpressionLeft->Clone();
  // Inside the sub-query the left side's columns belong to the enclosing query, so they must
  // become outer references.
  outer->ConvertColumnsToOuterRefs();
  auto comparison = std::make_unique<TQdbBooleanFactor>();
  comparison->SetExpressionLeft(select->GetSelectElement(0).ScalarExpression()->Clone());
  comparison->SetComparisonOperator(op);
  comparison->SetExpressionRight(std::move(outer));
  std::unique_ptr<TQdbSearchCondition> condition =
      TQdbSearchCondition::CreateFactor(std::move(comparison));
  // An aggregated column has its value only after grouping, so the test goes into HAVING there.
  const bool having = select->IsAggregated() || select->IsDistinct();
  std::unique_ptr<TQdbSearchCondition> old =
      having ? select->ExtractHavingCondition() : select->ExtractSearchCondition();
  // The sub-query's own condition is joined to the new one; setting the new one alone would lose
  // it.
  if (old) condition = TQdbSearchCondition::AppendFactor(std::move(condition), std::move(old));
  if (having) select->SetHavingCondition(std::move(condition));
  else select->SetSearchCondition(std::move(condition));
  FComparisonOperator = tcoExists;
  FIsAll = false;
  FExpressionLeft.reset();
}

void TQdbSqlSubQueryComparison::DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) {
  // Must come before the count, which would otherwise reflect an earlier outer record.
  if (FSubQuery && FSubQuery->MustRecalc()) FSubQuery->Recalc();
  if (FComparisonOperator != tcoExists || FSubResultSet == nullptr)
    throw EQdbEngine(7, SqlText());
  Result = FSubResultSet->GetRecordCount() > 0 ? trTrue : trFalse;
  if (FIsNot) Result = Result == trTrue ? trFalse : trTrue;
  // The sub-query may have read any relation.
  RltnIdxSetFill(RltnIdxs);
  RltnIdxSetExclude(RltnIdxs, 0);
  RltnIdxSetExclude(RltnIdxs, 255);
}
