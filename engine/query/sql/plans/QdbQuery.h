#pragma once
// TQdbQuery: the executable command of a query statement tree: a SELECT block with its joins,
// a whole table (TABLE name), or a set operation of split-off queries.
//
// Preparing it opens every table of the query under an alias relation of its own
// ("AliasFor" and the table's name, one per table reference, so that a table named twice is
// read twice), expands "*" and "T.*" in the select list, turns the select list into result
// columns and builds the result relation:
//   - a SELECT: a result set "SimpleResultSet" whose rows the execution plan produces; the
//     plan orders the joined tables by how well the conditions restrict them and reads each
//     through the best index range the conditions allow;
//   - a whole table for a static or keyset cursor: a result set "KeySetResult" over it;
//   - a whole table for a live cursor: an alias relation "TableResultSet" of the table,
//     read in the index its ORDER BY asks for;
//   - a SELECT with GROUP BY, aggregates, HAVING or DISTINCT: an intermediate result set
//     and the temporary table "GroupResultSet" (QdbGroupedResult.h);
//   - UNION, EXCEPT or INTERSECT of two SELECT blocks: each side a sub-command, and the
//     temporary table "SetOpResult" (QdbSetOperation.h).
// The sub-query comparisons of WHERE and HAVING run as sub-commands (QdbCommand.h).
// Executing it fills the result again (with the parameters' current values).
//
// The statement tree is kept as parsed: preparation works on a copy, so that the command
// can be prepared again after Unprepare.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/query/sql/commands/QdbCommand.h"
#include "engine/query/sql/plans/QdbIndexChoice.h"
#include "engine/query/sql/results/QdbResultSet.h"
#include "engine/query/sql/results/QdbSetOperation.h"

class TQdbAccessor;
class TQdbGroupedResult;
class TQdbSqlSelectExpression;

// A new copy of a query tree (its table expression and ORDER BY) under ParentCommand.
std::unique_ptr<TQdbSqlQuery> CopyQueryTree(const TQdbSqlQuery& Query, TQdbSqlCommand* ParentCommand);

enum TQdbQueryType : uint8_t { tqtDirect, tqtUnion, tqtIntersect, tqtSimple, tqtGrouping };

class TQdbQuery : public TQdbCommand {
public:
  static constexpr uint8_t kNoIndex = 255;

  // The tree must be a TQdbSqlQuery.
  TQdbQuery(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> SqlCommand);
  ~TQdbQuery() override;

  TQdbSqlQuery& GetSqlQuery() const;
  TQdbCursorType RequestedCursorType() const { return FRequestedCursorType; }
  void SetRequestedCursorType(TQdbCursorType CursorType) { FRequestedCursorType = CursorType; }
  TQdbQueryType QueryType() const { return FQueryType; }
  TQdbRelation* ResultSet() const { return FResultSet; }
  TQdbRelation* IntermediateResultSet() const { return FIntermediateResultSet; }
  // The relation index of the result; 0 without one.
  TQdbRltnIdx GetResultRltnIdx() const;
  // The result's index that gives the requested order; kNoIndex for none.
  uint8_t LiveResultIndexNo() const { return FLiveResultIndexNo; }

  bool GetIsUnion() const;
  bool GetIsExcept() const;
  bool GetIsIntersect() const;
  bool GetIsSelect() const;
  bool GetIsTableReference() const;

  TQdbAccessorSet* GetAccessorSet() const override;
  // A set operation of two SELECT blocks: each side becomes a sub-command; else each
  // sub-query comparison of WHERE and HAVING (a correlated one runs whenever the outer
  // values it reads changed).
  TQdbEngineResult SplitCommands() override;
  // A column of the outer statement: asked of the outer tree.
  bool ResolveOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                             TQdbSqlVariable*& Variable) override;
  TQdbEngineResult OpenTables() override;
  bool PreparesTree() const override { return !FSetOperationSplit; }
  TQdbEngineResult CreateResult(TQdbSqlVariableList& Parameters) override;
  TQdbEngineResult InitExecution() override;
  void UpdateParameterValues(const TQdbSqlVariableList& Parameters) override;
  TQdbEngineResult Execute() override;
  void Unprepare() override;
  void GetTouchedRelations(TQdbLockLists& Lists) override;
  bool PlansHold() override;
  bool RunsForOuterRows() const override { return FCorrelated; }

private:
  // The working tree: a new copy of the parsed one.
  void ResetWorkingTree();
  // Unprepare but for the new working tree, which a query going away has no use for.
  void ReleasePreparation();
  TQdbSqlSelectExpression* Select() const;
  // Opens a table of the query and its alias relation: success with the alias's index.
  TQdbEngineResult OpenAlias(const std::u16string& TableName, std::u16string& InternalName);
  TQdbEngineResult ExpandSelectList(TQdbSqlSelectExpression& Select);
  TQdbEngineResult CreateSelectResult(TQdbSqlVariableList& Parameters);
  TQdbEngineResult CreateTableResult();
  // The result columns of the select elements (aggregates are left out when calculated
  // columns are allowed).
  TQdbEngineResult BuildColumns(TQdbSqlSelectExpression& Select, bool CalculatedAllowed,
                                TQdbResultSet& Result, std::unique_ptr<TQdbColumnDefs>& Columns,
                                TQdbColumnOrigins& Origins);
  // The rows of the SELECT block: a result set registered in the catalogue (its plan comes
  // with InitExecution).
  TQdbEngineResult CreateSelectRows(const std::u16string& Name, TQdbSqlVariableList& Parameters,
                                    const std::u16string& SortOrder, int32_t TopCount, TQdbRelation*& Rows,
                                    const std::function<TQdbEngineResult(TQdbResultSet&)>& BeforeOpen = {});
  // The intermediate rows and the "GroupResultSet" table of a grouped or DISTINCT query.
  TQdbEngineResult CreateGroupedResult(TQdbSqlVariableList& Parameters);
  // The "SetOpResult" table of the two sides' results.
  TQdbEngineResult CreateSetOperationResult();
  // Makes a registered relation the query's result, held with an accessor.
  void HoldResult(TQdbRelation& Result);
  void BuildPlan(TQdbResultSet& Result);
  // A sort definition from ORDER BY items naming columns of Relation.
  // Qualifiers: the names besides Relation's own that may qualify a column.
  TQdbEngineResult SortDefOfItems(TQdbRelation& Relation, const std::vector<std::u16string>& Qualifiers,
                                  std::unique_ptr<TQdbSortDef>& Def);

  // The tree as parsed; preparation works on a copy of it (FSqlCommand).
  std::unique_ptr<TQdbSqlQuery> FParsed;
  TQdbQueryType FQueryType = tqtDirect;
  TQdbCursorType FRequestedCursorType = tctLiveResult;
  TQdbRelation* FIntermediateResultSet = nullptr;
  std::unique_ptr<TQdbAccessor> FIntermediateAccessor;
  TQdbRelation* FResultSet = nullptr;
  std::unique_ptr<TQdbAccessor> FResultAccessor;
  // The two as result sets (nullptr for another relation or none), found once they are
  // prepared: each execution gives them the parameters and fills them.
  TQdbResultSet* FResultRows = nullptr;
  TQdbResultSet* FIntermediateRows = nullptr;
  uint8_t FLiveResultIndexNo = kNoIndex;
  // The index of the table a live cursor reads (a whole table in the order asked for), as
  // chosen: the number handed to the cursor names another index once it changed.
  TQdbIndexChoice FLiveResultIndex;
  std::unique_ptr<TQdbGroupedResult> FGrouping;
  bool FSetOperationSplit = false;
  TQdbSetKind FSetKind = TQdbSetKind::Union;
  bool FSetAll = false;
  std::unique_ptr<TQdbSetOperation> FSetOperation;
  // What an execution needs of the prepared tree, found once when it is prepared: the alias
  // relations in index order, whether the query reads outer rows, its WHERE's full-text
  // searches, and whether the result has link columns to resolve.
  std::vector<TQdbRltnIdx> FAliases;
  bool FCorrelated = false;
  std::unique_ptr<TQdbFulltextSearches> FFulltextSearches;
  bool FResultLinks = false;
};
