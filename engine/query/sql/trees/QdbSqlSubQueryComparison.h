#pragma once
// A comparison with a sub-query: EXISTS (query), x IN (query) and x op ALL | ANY | SOME
// (query). The statement layer splits the sub-query out of its statement, executes it into
// a result relation and names that relation here (ReplaceSubSelect); preparation then either
// reads IN through an index of the result or turns the node into an EXISTS test on a
// correlated sub-query (x > ALL (S) becomes NOT EXISTS (an s of S with s >= x)). NULLs keep
// their meaning: the sub-query also takes the rows where s or x is NULL, and a result of
// such rows only is unknown (so x NOT IN (S) is unknown, not true, when S holds a NULL).
#include <memory>

#include "engine/query/sql/commands/QdbSqlCommand.h"

class TQdbRelation;

class TQdbSqlSubQueryComparison : public TQdbBooleanFactor {
public:
  TQdbSqlSubQueryComparison() = default;
  ~TQdbSqlSubQueryComparison() override;

  bool IsAll() const { return FIsAll; }
  void SetIsAll(bool IsAll) { FIsAll = IsAll; }
  // Copies of the node share the sub-query.
  TQdbSqlQuery* SubQuery() const { return FSubQuery.get(); }
  void SetSubQuery(std::shared_ptr<TQdbSqlQuery> SubQuery) { FSubQuery = std::move(SubQuery); }
  TQdbRelation* SubResultSet() const { return FSubResultSet; }
  // The sub-result becomes the catalogue's relation of that name.
  void ReplaceSubSelect(TQdbSqlCatalog& Catalog, std::u16string_view TableName);
  // The index of the sub-result that IN reads, -1 for none.
  int16_t SubResultSetIndexNo() const { return FSubResultSetIndexNo; }

  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  void DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) override;
  std::unique_ptr<TQdbBooleanFactor> Clone() const override;
  // The base replacement, then in every condition of the sub-query's SELECT blocks.
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) override;
  // The left operand; then the index of the sub-result for IN, or the EXISTS rewrite.
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference) override;
  // = ANY and = SOME become IN; IN orders its sub-query by the compared column (an ORDER BY
  // is dropped; with TOP it is refused with EQdbEngine FeatureNotSupported).
  void Normalize() override;

private:
  TQdbSqlSubQueryComparison(const TQdbSqlSubQueryComparison& Source) = default;
  void RewriteAsExists();
  // For a rewritten comparison with a sub-result of rows: true when a row holds a value,
  // unknown when the compared value is NULL or every row's value is.
  TQdbTruth ComparedTruth();

  bool FIsAll = false;
  std::shared_ptr<TQdbSqlQuery> FSubQuery;
  TQdbRelation* FSubResultSet = nullptr;
  int16_t FSubResultSetIndexNo = -1;
  // The compared value x of a comparison rewritten as EXISTS (shared by copies).
  std::shared_ptr<TQdbExpression> FCompared;
};
