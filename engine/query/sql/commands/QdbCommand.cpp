/*
 * Carries an SQL statement from its parsed tree through preparation and execution, and does the
 * same for the sub-queries of its comparisons by turning them into commands of their own.
 * SplitSubQueries makes those sub-commands, SetupTables prepares them ahead of the outer tree, and
 * InitExecution finishes the tree before them. These steps share the evaluation context made by
 * CreateContext, so a derived OpenTables has to create it before the tree is prepared. Command
 * lists pass a step on to their members in order. Full-text searches are gathered from a condition
 * once and run separately, filling the results that the predicates hold.
 */
#include "engine/query/sql/commands/QdbCommand.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/query/sql/plans/QdbQuery.h"
#include "engine/query/sql/trees/QdbSqlCalculation.h"
#include "engine/query/sql/trees/QdbSqlFulltextPredicate.h"
#include "engine/query/sql/trees/QdbSqlFunction.h"
#include "engine/query/sql/trees/QdbSqlSubQueryComparison.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"

// Ignores an index of 0 or less, so the 0 that FindRltnIdx gives for a table that is not open can
// be passed straight in. A repeated index is dropped too: adding 5, 0, 5 leaves just 5.
void TQdbLockLists::Add(std::vector<TQdbRltnIdx>& List, TQdbRltnIdx RltnIdx) {
  if (RltnIdx > 0 && std::find(List.begin(), List.end(), RltnIdx) == List.end()) List.push_back(RltnIdx);
}

// ----- TQdbCommand -----

TQdbCommand::TQdbCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding,
                         std::unique_ptr<TQdbSqlCommand> SqlCommand)
    : FCatalog(Catalog), FBinding(Binding), FSqlCommand(std::move(SqlCommand)) {}

TQdbCommand::~TQdbCommand() = default;

TQdbServices& TQdbCommand::Services() const { return FCatalog.Services(); }

bool TQdbCommand::ResolveOuterReference(TQdbSqlQuery&, const std::u16string&, TQdbSqlVariable*&) {
  return false;
}

TQdbEngineResult TQdbCommand::CreateResult(TQdbSqlVariableList&) { return TQdbEngineResult::Success(); }

namespace {

// The sub-query comparisons of a condition, in tree order (those inside a sub-query are
// its own).
class TSubQueryComparisons final : public TQdbSyntaxNodeVisitor {
public:
  bool PerformOperation(TQdbSyntaxNode& Node) override {
    if (auto* comparison = dynamic_cast<TQdbSqlSubQueryComparison*>(&Node)) Found.push_back(comparison);
    return true;
  }
  std::vector<TQdbSqlSubQueryComparison*> Found;
};

}  // namespace

// Collects the comparisons of all conditions first and changes them afterwards, so no tree is
// altered while it is being traversed.
TQdbEngineResult TQdbCommand::SplitSubQueries(std::initializer_list<TQdbSearchCondition*> Conditions) {
  TSubQueryComparisons comparisons;
  for (TQdbSearchCondition* condition : Conditions)
    if (condition != nullptr) condition->TraverseDepthFirst(comparisons);
  if (comparisons.Found.empty()) return TQdbEngineResult::Success();
  FSubCommands = std::make_unique<TQdbCommandList>();
  for (TQdbSqlSubQueryComparison* comparison : comparisons.Found) {
    auto query =
        std::make_unique<TQdbQuery>(FCatalog, FBinding, CopyQueryTree(*comparison->SubQuery(), FSqlCommand.get()));
    query->SetRequestedCursorType(tctStatic);
    // The shared pointer is built from an empty one, so it points at the sub-command's tree
    // without owning it: the sub-command stays the owner, and the comparison must not read the
    // tree once FSubCommands is freed.
    comparison->SetSubQuery(std::shared_ptr<TQdbSqlQuery>(std::shared_ptr<TQdbSqlQuery>(), &query->GetSqlQuery()));
    // Both lists grow together, so comparison i belongs to sub-command i; ReplaceSplitNames relies
    // on that pairing.
    FSubQueryComparisons.push_back(comparison);
    FSubCommands->Add(std::move(query));
  }
  return FSubCommands->SplitCommands();
}

void TQdbCommand::ReplaceSplitNames() {
  for (size_t i = 0; i < FSubQueryComparisons.size(); ++i) {
    TQdbSqlCatalog* names = FSqlCommand->Catalog();
    // The cast holds because SplitSubQueries puts a TQdbQuery at each of these positions. A
    // comparison whose sub-command has no result relation at this point is left as it is.
    TQdbRelation* result = static_cast<TQdbQuery&>(FSubCommands->GetCommand(int(i))).ResultSet();
    if (names != nullptr && result != nullptr) FSubQueryComparisons[i]->ReplaceSubSelect(*names, result->StdName());
  }
}

void TQdbCommand::CreateContext() {
  FOwnedAccessorSet = std::make_unique<TQdbAccessorSet>(FCatalog, false);
  FOwnedEnvironment = std::unique_ptr<TQplCompileEnvironment>(dynamic_cast<TQplCompileEnvironment*>(
      LanguageServices().CreateDbEnvironment(LanguageServices().GetQplLibrary(), FCatalog).release()));
  FOwnedContext = std::unique_ptr<TQplEvalContext>(dynamic_cast<TQplEvalContext*>(
      LanguageServices().CreateContext(LanguageServices().GetQplLibrary(), FOwnedAccessorSet.get()).release()));
  if (!FOwnedEnvironment || !FOwnedContext)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                     u"language objects of another implementation");
  FAccessorSet = FOwnedAccessorSet.get();
  FContext = FOwnedContext.get();
  FEnvironment = FOwnedEnvironment.get();
}

TQdbSqlEnvironment& TQdbCommand::SqlEnvironment() const {
  if (FContext == nullptr || FEnvironment == nullptr) throw EQdbEngine(kNonCriticalEngineError);
  return FBinding.SqlEnvironment(*FContext, *FEnvironment);
}

void TQdbCommand::HandOverContext(std::unique_ptr<TQdbAccessorSet>& AccessorSet,
                                  std::unique_ptr<TQplEvalContext>& Context,
                                  std::unique_ptr<TQplCompileEnvironment>& Environment) {
  // Just the owners move; FContext, FEnvironment and FAccessorSet keep pointing at the same
  // objects, so the receiver has to keep them alive until Unprepare.
  AccessorSet = std::move(FOwnedAccessorSet);
  Context = std::move(FOwnedContext);
  Environment = std::move(FOwnedEnvironment);
}

TCheckForOuterReferenceEvent TQdbCommand::OuterReferenceEvent() {
  // For a statement that is not a query the pointer is null and the event answers false without
  // asking ResolveOuterReference. The event captures this command, so it must not outlive it.
  auto* query = dynamic_cast<TQdbSqlQuery*>(FSqlCommand.get());
  return [this, query](const std::u16string& ColumnName, TQdbSqlVariable*& Variable) {
    return query != nullptr && ResolveOuterReference(*query, ColumnName, Variable);
  };
}

TQdbEngineResult TQdbCommand::FindOrOpenTable(const std::u16string& Name, bool WithRelTables) {
  if (const TQdbRltnIdx open = FCatalog.FindRltnIdx(Name); open != 0) return TQdbEngineResult::Success(open);
  const TQdbEngineResult opened = FCatalog.TryOpenTable(Name, u"", TQdbCatalog::kAccessRights, WithRelTables, true);
  // A success without an index still means no table, so it is recorded as TableNotFound. Other
  // answers, an index or a failure already met, pass through.
  return opened == TQdbEngineResult::Success() ? Services().RecordFailure(TQdbEngineCode::TableNotFound, Name) : opened;
}

TQdbEngineResult TQdbCommand::SetupTables(TQdbSqlVariableList& Parameters) {
  // Sub-commands are set up first because ReplaceSplitNames needs the result relations they
  // create.
  if (FSubCommands)
    if (const TQdbEngineResult result = FSubCommands->SetupTables(Parameters); result.Failed()) return result;
  ReplaceSplitNames();
  // Has to create the context, since SqlEnvironment throws without one when the tree is prepared
  // below.
  TQdbEngineResult result = OpenTables();
  if (result.Succeeded() && PreparesTree())
    result = CatchEngineErrors(Services(), [&] {
      TQdbInitNodesVisitor visitor(&Parameters);
      FSqlCommand->TraverseDepthFirst(visitor);
      FSqlCommand->PreparePhase1(SqlEnvironment().Context(), TQdbPrepareOptions().set(tpoCaseInsensitive),
                                 OuterReferenceEvent());
      return TQdbEngineResult::Success();
    });
  if (result.Succeeded()) result = CreateResult(Parameters);
  return result;
}

TQdbEngineResult TQdbCommand::PhaseTwoStep(const std::function<void()>& Step) {
  return CatchEngineErrors(Services(), [&] {
    Step();
    return TQdbEngineResult::Success();
  });
}

// Phase 2 runs in the reverse order of phase 1: this tree first, then the sub-commands, which are
// skipped if the tree fails.
TQdbEngineResult TQdbCommand::InitExecution() {
  TQdbEngineResult result = PreparesTree() ? PhaseTwoStep([&] {
    FSqlCommand->PreparePhase2(SqlEnvironment().Context(), {}, OuterReferenceEvent());
  }) : TQdbEngineResult::Success();
  if (result.Succeeded() && FSubCommands) result = FSubCommands->InitExecution();
  return result;
}

void TQdbCommand::UpdateParameterValues(const TQdbSqlVariableList& Parameters) {
  if (FSubCommands) FSubCommands->UpdateParameterValues(Parameters);
}

TQdbEngineResult TQdbCommand::Execute() { return FSubCommands ? FSubCommands->Execute() : TQdbEngineResult::Success(); }

// The plain pointers are cleared even when a result has taken the objects over, in which case the
// owners are already empty. The context is freed before the accessor set it was created over.
void TQdbCommand::Unprepare() {
  FSubQueryComparisons.clear();
  FSubCommands.reset();
  FContext = nullptr;
  FEnvironment = nullptr;
  FAccessorSet = nullptr;
  FOwnedContext.reset();
  FOwnedEnvironment.reset();
  FOwnedAccessorSet.reset();
}

void TQdbCommand::GetTouchedRelations(TQdbLockLists& Lists) {
  if (FSubCommands) FSubCommands->GetTouchedRelations(Lists);
}

bool TQdbCommand::PlansHold() { return !FSubCommands || FSubCommands->PlansHold(); }

// ----- TQdbCommandList -----

namespace {

// Stops at the first failure, leaving later commands untouched. Otherwise the answer is that of
// the last command, not a sum, and an empty list succeeds.
template <class Step>
TQdbEngineResult EachUntilFailure(const std::vector<std::unique_ptr<TQdbCommand>>& Commands, Step step) {
  TQdbEngineResult result = TQdbEngineResult::Success();
  for (const auto& command : Commands) {
    result = step(*command);
    if (result.Failed()) return result;
  }
  return result;
}

}  // namespace

TQdbEngineResult TQdbCommandList::SplitCommands() {
  return EachUntilFailure(FCommands, [](TQdbCommand& c) { return c.SplitCommands(); });
}

TQdbEngineResult TQdbCommandList::SetupTables(TQdbSqlVariableList& Parameters) {
  return EachUntilFailure(FCommands, [&](TQdbCommand& c) { return c.SetupTables(Parameters); });
}

TQdbEngineResult TQdbCommandList::InitExecution() {
  return EachUntilFailure(FCommands, [](TQdbCommand& c) { return c.InitExecution(); });
}

void TQdbCommandList::UpdateParameterValues(const TQdbSqlVariableList& Parameters) {
  for (const auto& command : FCommands) command->UpdateParameterValues(Parameters);
}

TQdbEngineResult TQdbCommandList::Execute() {
  int32_t sum = 0;
  for (const auto& command : FCommands) {
    // Correlated queries add nothing to the sum: with results 3, correlated, 4 the answer is 7. A
    // failure returns at once, and the counts gathered so far are dropped.
    if (command->RunsForOuterRows()) continue;
    const TQdbEngineResult result = command->Execute();
    if (result.Failed()) return result;
    sum += result.Value();
  }
  return TQdbEngineResult::Success(sum);
}

void TQdbCommandList::Unprepare() {
  for (const auto& command : FCommands) command->Unprepare();
}

void TQdbCommandList::GetTouchedRelations(TQdbLockLists& Lists) {
  for (const auto& command : FCommands) command->GetTouchedRelations(Lists);
}

bool TQdbCommandList::PlansHold() {
  return std::all_of(FCommands.begin(), FCommands.end(), [](const auto& command) { return command->PlansHold(); });
}

void TQdbCommandList::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  for (const auto& command : FCommands) {
    command->SqlCommand().TraverseDepthFirst(Visitor);
    // The split-off sub-queries live in the sub-commands as copies, so the visitor reaches those
    // trees through this second step.
    if (command->SubCommands()) command->SubCommands()->TraverseDepthFirst(Visitor);
  }
}

// ----- full-text searches -----

namespace {

bool IsRankFunction(TQdbSyntaxNode& Node) {
  auto* function = dynamic_cast<TSqlStdFunction*>(&Node);
  return function != nullptr && function->SqlFunction() == sftFullTextRank;
}

class TFulltextNodes : public TQdbSyntaxNodeVisitor {
public:
  bool PerformOperation(TQdbSyntaxNode& Node) override {
    if (Node.IsFullTextSearch()) Found.push_back(&Node);
    return true;
  }
  std::vector<TQdbSyntaxNode*> Found;
};

}  // namespace

TQdbFulltextSearches::TQdbFulltextSearches(TQdbSearchCondition* Condition) {
  if (Condition == nullptr) return;
  TFulltextNodes nodes;
  Condition->TraverseDepthFirst(nodes);
  // Plain pointers into the condition: it must outlive this object and keep its nodes, or Run
  // would follow dangling ones.
  FNodes = std::move(nodes.Found);
}

TQdbEngineResult TQdbFulltextSearches::Run(TQdbCatalog& Catalog) const {
  if (FNodes.empty()) return TQdbEngineResult::Success();
  return CatchEngineErrors(Catalog.Services(), [&] {
    for (TQdbSyntaxNode* node : FNodes) {
      if (IsRankFunction(*node))
        throw ESqlCommand(TQdbEngineCode::UnknownError, u"Not yet implemented");
      // With rank functions ruled out above, a full-text node is taken to be a predicate without a
      // further check.
      auto& predicate = static_cast<TQdbSqlFulltextPredicate&>(*node);
      // A predicate that has no result object has nowhere to put its hits and is passed over.
      if (predicate.FulltextResult() == nullptr) continue;
      TQdbRelation* relation = Catalog.GetRelation(predicate.RltnIdx());
      if (relation == nullptr)
        throw ESqlCommand(TQdbEngineCode::TableNotFound, predicate.FullTextTableName());
      if (relation->SearchFullText(predicate.FullTextSearchColumns(), predicate.GetFulltextExpression(),
                                   *predicate.FulltextResult(), 0, nullptr).Failed())
        throw ESqlCommand(TQdbEngineCode::NonCritical);
    }
    return TQdbEngineResult::Success();
  });
}

TQdbEngineResult RunFulltextSearches(TQdbCatalog& Catalog, TQdbSearchCondition* Condition) {
  return TQdbFulltextSearches(Condition).Run(Catalog);
}
