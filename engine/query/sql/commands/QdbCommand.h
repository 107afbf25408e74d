#pragma once
// Executable SQL commands: the base TQdbCommand with its preparation protocol, and the
// command list a statement keeps (one command per SQL statement of its text, in text order).
//
// Preparing a command:
//   phase 1 (SetupTables): its sub-commands first; then ReplaceSplitNames and OpenTables
//     (the command's tables and its evaluation context); the statement tree's parameters
//     bound to the statement's variables and its phase 1 run; then CreateResult;
//   phase 2 (InitExecution): the tree's phase 2 in the command's context, then the
//     sub-commands'.
// The steps answer engine results: success (with a row count for Execute) or a failure whose
// error is recorded as the session's last error.
//
// A command owns its statement tree, its sub-commands and, until a result takes them over,
// the accessor set of its tables with the evaluation context and compile environment in
// which the tree is prepared.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/query/sql/commands/QdbSqlCommand.h"

class TQdbAccessorSet;
class TQdbCatalog;
class TQdbServices;
class TQdbSqlVariable;
class TQdbSqlVariableList;
class TQdbSqlSubQueryComparison;
class TQplCompileEnvironment;
class TQplEvalContext;

// The three relation lists of an execution: read locks, write locks, and relations to lock
// neither way (data definition takes its own locks). Each holds a relation once.
struct TQdbLockLists {
  std::vector<TQdbRltnIdx> Read;
  std::vector<TQdbRltnIdx> Write;
  std::vector<TQdbRltnIdx> Exclusion;
  static void Add(std::vector<TQdbRltnIdx>& List, TQdbRltnIdx RltnIdx);
};

class TQdbCommandList;

class TQdbCommand {
public:
  TQdbCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> SqlCommand);
  // Unprepares first.
  virtual ~TQdbCommand();
  TQdbCommand(const TQdbCommand&) = delete;
  TQdbCommand& operator=(const TQdbCommand&) = delete;

  TQdbCatalog& Catalog() const { return FCatalog; }
  TQdbSqlCommand& SqlCommand() const { return *FSqlCommand; }
  TQdbCommandList* SubCommands() const { return FSubCommands.get(); }
  const TQdbRltnIdxSet& UsedRelations() const { return FUsedRelations; }
  TQplEvalContext* GetContext() const { return FContext; }
  virtual TQdbAccessorSet* GetAccessorSet() const { return FAccessorSet; }

  // ----- the steps, in the order a statement runs them -----
  // Moves sub-queries into sub-commands.
  virtual TQdbEngineResult SplitCommands() { return TQdbEngineResult::Success(); }
  // Puts the split-off results into the statement tree: each sub-query comparison reads
  // its sub-command's result.
  virtual void ReplaceSplitNames();
  // Asked for a column name of a sub-query that belongs to this (outer) command.
  virtual bool ResolveOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                                     TQdbSqlVariable*& Variable);
  // Opens the command's tables and creates its context.
  virtual TQdbEngineResult OpenTables() = 0;
  // Whether the statement tree is prepared in the command's context (a command that only
  // combines the results of its sub-commands has nothing of its own to prepare).
  virtual bool PreparesTree() const { return true; }
  // Builds the command's result after phase 1 (the statement's parameters given).
  virtual TQdbEngineResult CreateResult(TQdbSqlVariableList& Parameters);
  // Phase 1 of this command (see the unit header).
  TQdbEngineResult SetupTables(TQdbSqlVariableList& Parameters);
  // Phase 2.
  virtual TQdbEngineResult InitExecution();
  // The statement's parameter values before an execution.
  virtual void UpdateParameterValues(const TQdbSqlVariableList& Parameters);
  // Success with the number of rows affected.
  virtual TQdbEngineResult Execute();
  // Frees the context (when still owned), the sub-commands and what preparation made.
  virtual void Unprepare();
  // The relations this command reads, writes, or must not lock.
  virtual void GetTouchedRelations(TQdbLockLists& Lists);
  // Whether the plans preparation made (the sub-commands' too) still read the indexes they
  // chose: false once one was dropped or made anew otherwise; the command must then be
  // prepared again before it runs.
  virtual bool PlansHold();
  // A prepared correlated query: its outer command runs it, its list does not.
  virtual bool RunsForOuterRows() const { return false; }

protected:
  TQdbServices& Services() const;
  // A new accessor set with a context and a compile environment of the command.
  void CreateContext();
  // The SQL view of the command's context.
  TQdbSqlEnvironment& SqlEnvironment() const;
  // The result or the sub-command takes the evaluation over: the command keeps using it
  // until Unprepare but no longer frees it.
  void HandOverContext(std::unique_ptr<TQdbAccessorSet>& AccessorSet,
                       std::unique_ptr<TQplEvalContext>& Context,
                       std::unique_ptr<TQplCompileEnvironment>& Environment);
  TCheckForOuterReferenceEvent OuterReferenceEvent();
  // Success with the relation index of the table Name, opened writable (rights 15, no key,
  // with its relation tables when WithRelTables) when it is not open; the recorded failure
  // when it cannot be.
  TQdbEngineResult FindOrOpenTable(const std::u16string& Name, bool WithRelTables);
  // Each sub-query comparison of the conditions (nullptr: none) becomes a SELECT sub-command
  // whose tree the comparison reads from then on (its outer references flag that tree, and
  // its recalculation executes the sub-command); the sub-commands split in turn.
  TQdbEngineResult SplitSubQueries(std::initializer_list<TQdbSearchCondition*> Conditions);
  bool SplitsSubQueries() const { return !FSubQueryComparisons.empty(); }
  // A step of phase 2: an EQdbEngine it raises is recorded and answered as its failure,
  // another Exception is recorded as UnknownError.
  TQdbEngineResult PhaseTwoStep(const std::function<void()>& Step);

  TQdbCatalog& FCatalog;
  TQdbSqlBinding& FBinding;
  std::unique_ptr<TQdbSqlCommand> FSqlCommand;
  std::unique_ptr<TQdbCommandList> FSubCommands;
  TQdbRltnIdxSet FUsedRelations{};
  TQdbAccessorSet* FAccessorSet = nullptr;
  TQplEvalContext* FContext = nullptr;
  TQplCompileEnvironment* FEnvironment = nullptr;

private:
  // The comparisons whose sub-queries are the sub-commands, in sub-command order.
  std::vector<TQdbSqlSubQueryComparison*> FSubQueryComparisons;
  std::unique_ptr<TQdbAccessorSet> FOwnedAccessorSet;
  std::unique_ptr<TQplEvalContext> FOwnedContext;
  std::unique_ptr<TQplCompileEnvironment> FOwnedEnvironment;
};

class TQdbCommandList {
public:
  TQdbCommandList() = default;
  TQdbCommandList(const TQdbCommandList&) = delete;
  TQdbCommandList& operator=(const TQdbCommandList&) = delete;

  int CommandCount() const { return int(FCommands.size()); }
  TQdbCommand& GetCommand(int Index) const { return *FCommands.at(size_t(Index)); }
  void Add(std::unique_ptr<TQdbCommand> Command) { FCommands.push_back(std::move(Command)); }
  void Clear() { FCommands.clear(); }

  // The step of every command in list order; these three stop at the first failure.
  TQdbEngineResult SplitCommands();
  TQdbEngineResult SetupTables(TQdbSqlVariableList& Parameters);
  TQdbEngineResult InitExecution();
  void UpdateParameterValues(const TQdbSqlVariableList& Parameters);
  // Every command but correlated queries (their outer command runs them); the first
  // failure stops; else success with the sum of the rows affected.
  TQdbEngineResult Execute();
  void Unprepare();
  void GetTouchedRelations(TQdbLockLists& Lists);
  bool PlansHold();
  // Each command's statement tree, then its sub-commands.
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);

private:
  std::vector<std::unique_ptr<TQdbCommand>> FCommands;
};

// The full-text searches of a condition's CONTAINS predicates, found in it once (a prepared
// condition no longer changes) and run before each execution, so that they can be evaluated.
class TQdbFulltextSearches {
public:
  // Condition may be nullptr: no searches.
  explicit TQdbFulltextSearches(TQdbSearchCondition* Condition);
  // Runs them in the condition's order: success, or the failure recorded. A full-text rank
  // function of the condition fails it (UnknownError) where it stands.
  TQdbEngineResult Run(TQdbCatalog& Catalog) const;

private:
  // The predicates and rank functions in tree order.
  std::vector<TQdbSyntaxNode*> FNodes;
};

// Runs the full-text searches of the condition's CONTAINS predicates, so that they can be
// evaluated: success, or the failure recorded.
TQdbEngineResult RunFulltextSearches(TQdbCatalog& Catalog, TQdbSearchCondition* Condition);
