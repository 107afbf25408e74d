#pragma once
// The parsed form of one SQL statement: a command tree of a TQdbSqlCommand subclass. The
// statement layer wraps each tree in an executable command and prepares it in two phases:
// phase 1 resolves names and types (aliases are replaced first), phase 2 binds the tree to
// the evaluation context of the execution and prepares its conditions.
//
// Correlated sub-queries read the current row of their enclosing command through outer
// references: SQL variables that the enclosing command creates for the columns a sub-query
// names and refreshes for every row (UpdateOuterReferences).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/query/sql/trees/QdbSqlTableExpression.h"

class TQdbSqlQuery;
class TQdbSqlVariable;

// A column of an enclosing command that a sub-query reads through a variable.
struct TSqlOuterReference {
  TQdbSqlQuery* SubQuery = nullptr;
  TQdbSqlAccessor* Accessor = nullptr;
  int16_t FieldNo = 0;
  std::unique_ptr<TQdbSqlVariable> Variable;

  TSqlOuterReference();
  ~TSqlOuterReference();
};

class TQdbSqlCommand : public TQdbSyntaxNode {
public:
  explicit TQdbSqlCommand(TQdbSqlCatalog* Catalog, std::u16string TableName = {});
  ~TQdbSqlCommand() override;
  TQdbSqlCommand(const TQdbSqlCommand&) = delete;
  TQdbSqlCommand& operator=(const TQdbSqlCommand&) = delete;

  TQdbSqlCatalog* Catalog() const { return FCatalog; }
  TQdbSqlContext* Context() const { return FContext; }
  const std::u16string& TableName() const { return FTableName; }
  bool IsPrepared() const { return FIsPrepared; }

  // The tables as a comma list of double-quoted names: the base its own table.
  virtual std::u16string TableList() const;
  // The aliases in the same form: the base one empty alias.
  virtual std::u16string AliasList() const;
  virtual std::u16string SqlText() const = 0;
  virtual bool ReferencesTable(std::u16string_view TableName) const;
  virtual void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  // Whether the command provides that column to the sub-query (the variable carries it).
  virtual bool CheckForOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                                      TQdbSqlVariable*& Variable);
  virtual void PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                             const TCheckForOuterReferenceEvent& OuterReference);
  virtual void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                             const TCheckForOuterReferenceEvent& OuterReference);
  // The column type code of a column of the command's tables ("column", "table.column",
  // "{...}"); false, ColumnType unchanged, for an unknown table or column.
  virtual bool GetQdbColumnType(std::u16string_view ColumnName, int16_t& ColumnType) const;
  // Normalises the tree after parsing.
  virtual void Optimize() {}

  // Reads the current values of the outer-reference columns; a changed value is stored and
  // its sub-query flagged for recalculation. (Inline: a scan asks for every row, and most
  // commands have none.)
  void UpdateOuterReferences() {
    if (!FOuterReferences.empty()) ReadOuterReferences();
  }

protected:
  void ReadOuterReferences();
  // A column of the context as an outer reference of Source (see CheckForOuterReference).
  bool ProvideOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                             TQdbSqlVariable*& Variable);

  TQdbSqlCatalog* FCatalog;
  TQdbSqlContext* FContext = nullptr;
  std::u16string FTableName;
  std::vector<std::unique_ptr<TSqlOuterReference>> FOuterReferences;
  bool FIsPrepared = false;
};

class TQdbSqlQuery : public TQdbSqlCommand {
public:
  TQdbSqlQuery(TQdbSqlCatalog* Catalog, TQdbSqlCommand* ParentCommand,
               std::unique_ptr<TQdbSqlTableExpression> TableExpression);
  ~TQdbSqlQuery() override;

  TQdbSqlCommand* ParentCommand() const { return FParentCommand; }
  void SetParentCommand(TQdbSqlCommand* Parent) { FParentCommand = Parent; }
  TQdbSqlTableExpression& TableExpression() const { return *FTableExpression; }
  TQdbSqlSortSpecificationList& SortOrder() const { return *FSortSpecificationList; }
  // The relation holding the rows once the statement layer built it (not owned).
  TQdbRelation* ResultSet() const { return FResultSet; }
  void SetResultSet(TQdbRelation* ResultSet) { FResultSet = ResultSet; }
  void SetOnRecalc(std::function<void()> OnRecalc) { FOnRecalc = std::move(OnRecalc); }

  // An outer reference somewhere in the query.
  bool IsCorrelated();
  // No set operation and no INTERSECT.
  bool IsPrimitiveQuery() const;
  bool MustRecalc() const { return FMustRecalc; }
  void OuterReferenceModified() { FMustRecalc = true; }
  // OnRecalc, then MustRecalc is cleared.
  void Recalc();

  std::u16string TableList() const override;
  std::u16string AliasList() const override;
  std::u16string SqlText() const override;
  // Only a single SELECT block that reads the table.
  bool ReferencesTable(std::u16string_view TableName) const override;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) override;
  bool CheckForOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                              TQdbSqlVariable*& Variable) override;
  // Aliases replaced (sort specifications included), then the table expression's phase 1.
  void PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  void Optimize() override { FTableExpression->Optimize(); }

private:
  TQdbSqlCommand* FParentCommand;
  std::unique_ptr<TQdbSqlTableExpression> FTableExpression;
  std::unique_ptr<TQdbSqlSortSpecificationList> FSortSpecificationList;
  TQdbRelation* FResultSet = nullptr;
  std::function<void()> FOnRecalc;
  bool FMustRecalc = false;
};

class TQdbSqlInsertCommand : public TQdbSqlCommand {
public:
  TQdbSqlInsertCommand(TQdbSqlCatalog* Catalog, std::u16string TableName);
  ~TQdbSqlInsertCommand() override;

  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  int ValueCount() const { return static_cast<int>(FValues.size()); }
  // A single column reference.
  void AddColumn(std::unique_ptr<TQdbExpression> Column) { FColumns.push_back(std::move(Column)); }
  void AddValue(std::unique_ptr<TQdbExpression> Value) { FValues.push_back(std::move(Value)); }
  std::u16string GetColumnName(int Index) const;
  TQdbExpression& GetValue(int Index) const { return *FValues.at(Index); }
  TQdbSqlQuery* SourceQuery() const { return FSourceQuery.get(); }
  void SetSourceQuery(std::unique_ptr<TQdbSqlQuery> Query) { FSourceQuery = std::move(Query); }
  // The insert reads TABLE TableName from now on; the previous source query goes to the
  // caller.
  std::unique_ptr<TQdbSqlQuery> ReplaceSourceQuery(std::u16string_view TableName);
  // Calculates every value and writes it into its column of the current record.
  void ExecuteAssignment();

  std::u16string TableList() const override;
  std::u16string SqlText() const override;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) override;
  // Without a column list, the table's columns in order, one per value. A column list
  // whose length differs from the values, or more values than the table has columns,
  // raises ESqlCommand NumberOfColumnsDoesNotFit.
  void PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  void Optimize() override;

private:
  std::vector<std::unique_ptr<TQdbExpression>> FColumns;
  std::vector<std::unique_ptr<TQdbExpression>> FValues;
  std::unique_ptr<TQdbSqlQuery> FSourceQuery;
};

class TQdbSqlUpdateCommand : public TQdbSqlCommand {
public:
  TQdbSqlUpdateCommand(TQdbSqlCatalog* Catalog, std::u16string TableName);
  ~TQdbSqlUpdateCommand() override;

  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  int ExpressionCount() const { return static_cast<int>(FExpressions.size()); }
  int SubQueryCount() const { return static_cast<int>(FSubQueries.size()); }
  bool HasSubQueries() const;
  void AddColumn(std::unique_ptr<TQdbExpression> Column) { FColumns.push_back(std::move(Column)); }
  // The assignment of the next column: an expression or a sub-query.
  void AddExpression(std::unique_ptr<TQdbExpression> Expression);
  void AddSubQuery(std::unique_ptr<TQdbSqlQuery> SubQuery);
  TQdbExpression& GetColumn(int Index) const { return *FColumns.at(Index); }
  TQdbExpression* GetExpression(int Index) const { return FExpressions.at(Index).get(); }
  TQdbSqlQuery* GetSubQuery(int Index) const { return FSubQueries.at(Index).get(); }
  void ReplaceExpression(int Index, std::unique_ptr<TQdbExpression> Expression);
  // Puts Query (may be nullptr) in place of the sub-query, which goes to the caller.
  std::unique_ptr<TQdbSqlQuery> ReplaceSubquery(int Index, std::unique_ptr<TQdbSqlQuery> Query);
  TQdbSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TQdbSearchCondition> C) { FSearchCondition = std::move(C); }
  // Assigns every column whose value is an expression; the statement layer writes the
  // values of the sub-query columns.
  void ExecuteAssignment();

  bool CheckForOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                              TQdbSqlVariable*& Variable) override;
  std::u16string SqlText() const override;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) override;
  void PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  void Optimize() override;

private:
  // The assigned expression of a column; ESqlCommand DoesNotEvaluateToValue while a
  // sub-query stands there.
  TQdbExpression& Assigned(int Index) const;

  std::vector<std::unique_ptr<TQdbExpression>> FColumns;
  std::vector<std::unique_ptr<TQdbExpression>> FExpressions;
  std::vector<std::unique_ptr<TQdbSqlQuery>> FSubQueries;
  std::unique_ptr<TQdbSearchCondition> FSearchCondition;
};

class TQdbSqlDeleteCommand : public TQdbSqlCommand {
public:
  TQdbSqlDeleteCommand(TQdbSqlCatalog* Catalog, std::u16string TableName);
  ~TQdbSqlDeleteCommand() override;

  TQdbSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TQdbSearchCondition> C) { FSearchCondition = std::move(C); }

  bool CheckForOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                              TQdbSqlVariable*& Variable) override;
  std::u16string SqlText() const override;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) override;
  void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  void Optimize() override;

private:
  std::unique_ptr<TQdbSearchCondition> FSearchCondition;
};
