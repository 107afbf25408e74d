#pragma once
// The full-text predicate CONTAINS (search text IN columns): true for the records that a
// full-text search of the columns found. The statement layer runs the search before the
// condition is evaluated and fills the predicate's result; the predicate answers from it
// for the current record of the searched relation.
#include <memory>
#include <string>
#include <vector>

#include "engine/query/sql/trees/QdbSearchCondition.h"

class TQdbFulltextResult;

class TQdbSqlFulltextPredicate : public TQdbBooleanFactor {
public:
  // Operator CONTAINS, no columns, no result.
  TQdbSqlFulltextPredicate();
  ~TQdbSqlFulltextPredicate() override;
  bool IsFullTextSearch() const override { return true; }

  // Empty: the context's primary relation.
  const std::u16string& FullTextTableName() const { return FFullTextTable; }
  // Appends a column (empty for every column of the full-text index); a table name makes
  // that table the searched one.
  void AddSearchColumn(std::u16string_view TableName, std::u16string_view ColumnName);
  const std::vector<std::u16string>& SearchColumnNames() const { return FSearchColumnNames; }
  const TQdbColumnNoList& FullTextSearchColumns() const { return FSearchColumns; }
  TQdbSqlAccessor* Accessor() const { return FAccessor; }
  TQdbFulltextResult* FulltextResult() const { return FFulltextResult.get(); }
  // The relation index of the searched relation; -1 before preparation.
  TQdbRltnIdx RltnIdx() const;
  // The search text's value.
  std::u16string GetFulltextExpression();

  std::u16string EasyText() const override { return u"<Not yet implemented>"; }
  // "CONTAINS(" text " IN " the columns ")".
  std::u16string SqlText() const override;
  void DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) override;
  std::unique_ptr<TQdbBooleanFactor> Clone() const override;
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) override;
  // ESqlCommand UnknownIdentifier for a table not in use or an unknown column.
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference) override;

private:
  TQdbSqlFulltextPredicate(const TQdbSqlFulltextPredicate& Source);

  std::u16string FFullTextTable;
  std::vector<std::u16string> FSearchColumnNames;
  TQdbSqlAccessor* FAccessor = nullptr;
  std::unique_ptr<TQdbFulltextResult> FFulltextResult;
  TQdbColumnNoList FSearchColumns;
};
