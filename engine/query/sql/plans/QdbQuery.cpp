/*
 * Prepares and runs one parsed query: a SELECT, a bare table name, or a UNION, EXCEPT or INTERSECT
 * of two SELECT blocks. Work is done on a copy of the parsed tree, because opening tables and
 * expanding the select list change it. SplitCommands decides whether the query is a set operation,
 * OpenTables gives each named table an alias relation and an accessor, CreateResult makes the
 * result relation, and InitExecution builds the plan of a SELECT. Execute then refills the same
 * result as often as asked. ReleasePreparation undoes the preparation, and Unprepare follows it
 * with a fresh copy of the tree.
 */
#include "engine/query/sql/plans/QdbQuery.h"

#include <algorithm>
#include <unordered_map>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/results/QdbGroupedResult.h"
#include "engine/query/sql/plans/QdbKeyItemTable.h"
#include "engine/query/sql/plans/QdbQueryExecPlan.h"
#include "engine/query/sql/trees/QdbSqlCalculation.h"
#include "engine/query/sql/trees/QdbSqlCondition.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/query/sql/trees/QdbSqlFunction.h"
#include "engine/query/sql/trees/QdbSqlSortDefs.h"
#include "engine/query/sql/trees/QdbSqlSubQueryComparison.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Format.h"

namespace {

constexpr const char16_t* kContextAccessorTag = u"Statement_Context";
constexpr const char16_t* kResultAccessorTag = u"Statement_ResultSetHolder";
// Limits both the names cut from an expression's SQL text in BuildColumns and the suffixed names
// made by UniqueName.
constexpr size_t kMaxColumnName = 40;

}  // namespace

// The table expression is cloned and each sort item copied one by one, so changes to the copy
// leave Query as it was. The parent is passed in rather than copied, since the copy stands in the
// same outer command.
std::unique_ptr<TQdbSqlQuery> CopyQueryTree(const TQdbSqlQuery& Query, TQdbSqlCommand* ParentCommand) {
  auto copy = std::make_unique<TQdbSqlQuery>(Query.Catalog(), ParentCommand, Query.TableExpression().Clone());
  for (int i = 0; i < Query.SortOrder().Count(); ++i)
    copy->SortOrder().Add(std::make_unique<TQdbSqlSortSpecification>(Query.SortOrder().GetItem(i)));
  return copy;
}

namespace {

// Takes over the command as a query. The cast is tested before anything is released, so when it
// fails the exception leaves Command still owning the object and it is freed.
std::unique_ptr<TQdbSqlQuery> AsQuery(std::unique_ptr<TQdbSqlCommand> Command) {
  auto* query = dynamic_cast<TQdbSqlQuery*>(Command.get());
  if (query == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"a query command without a query");
  // Both pointers name the same object, so ownership has to leave Command before the returned
  // pointer takes it; otherwise it would be deleted twice.
  Command.release();
  return std::unique_ptr<TQdbSqlQuery>(query);
}

// The named tables of a FROM entry, joins walked left before right.
void ForEachTable(TQdbSqlTableReference& Reference, const std::function<void(TQdbSqlTableReference&)>& Visit) {
  if (!Reference.IsJoinedTable()) {
    Visit(Reference);
    return;
  }
  // The order matters to callers that keep the first match, as ExpandSelectList does when it looks
  // for the table of a qualified asterisk.
  ForEachTable(*Reference.TableReferenceLeft(), Visit);
  ForEachTable(*Reference.TableReferenceRight(), Visit);
}

// The select element's single column reference, or nullptr.
TQdbSimpleFactor* ColumnFactor(const TQdbExpression& Expression) {
  // The cast is unchecked and rests on IsColumnName: an expression that is a column name has a
  // simple factor as its first factor.
  if (!Expression.IsColumnName()) return nullptr;
  return static_cast<TQdbSimpleFactor*>(Expression.FirstFactor());
}

// A function factor of one of the functions whose result is a value of their first
// argument's column, with that column's factor (a negated result is not such a value).
TQdbSimpleFactor* ColumnOfValueFunction(const TQdbExpression& Expression) {
  // The function must stand alone. With a further expression or term beside it, as in MAX(Price) +
  // 1, the value is no longer one taken from the column, and the column's type and size could not
  // be copied for it.
  if (Expression.Expression() != nullptr || Expression.Term() == nullptr || Expression.Term()->Term() != nullptr)
    return nullptr;
  auto* factor = dynamic_cast<TQdbSimpleFactor*>(Expression.FirstFactor());
  if (factor == nullptr || !factor->IsFunction() || factor->Sign() == sfsMinus) return nullptr;
  auto* function = dynamic_cast<TSqlStdFunction*>(factor->SqlFunction());
  if (function == nullptr) return nullptr;
  // These functions pick one of the values they are given, so BuildColumns may clone the
  // argument's column definition for the result. A function that computes a new value must not be
  // added here.
  switch (function->SqlFunction()) {
    case sftMax: case sftMin: case sftMaxN: case sftMinN: case sftFirst: case sftLast: case sftPick:
      break;
    default:
      return nullptr;
  }
  TQdbExpression* argument = function->GetArgument(0);
  return argument != nullptr ? ColumnFactor(*argument) : nullptr;
}

// Makes Name unique among the columns: "_1", "_2", ... appended, the name cut so that all
// of it fits 40 characters.
std::u16string UniqueName(const TQdbColumnDefs& Columns, std::u16string Name) {
  auto used = [&](const std::u16string& candidate) { return Columns.Find(candidate) >= 0; };
  if (!used(Name)) return Name;
  // Ends without a limit on the counter because each turn tries a different suffix and the columns
  // already defined are finite in number.
  for (int counter = 1;; ++counter) {
    const std::u16string suffix = Format(u"_%d", {counter});
    // Starts from the full name each time, so suffixes do not pile up. A name of 40 characters is
    // cut to 38 for "_1" and to 37 for "_10", which makes 40 again in both cases.
    std::u16string base = Name;
    if (base.size() + suffix.size() > kMaxColumnName) base.resize(kMaxColumnName - suffix.size());
    if (!used(base + suffix)) return base + suffix;
  }
}

// What a result that outlives its statement keeps: the statement tree whose conditions its
// plan tests, and the sub-queries those conditions run.
class TKeptStatement final : public TQdbSyntaxNode {
public:
  TKeptStatement(std::unique_ptr<TQdbSyntaxNode> Tree, std::unique_ptr<TQdbCommandList> SubCommands)
      : FSubCommands(std::move(SubCommands)), FTree(std::move(Tree)) {}

private:
  // Declared before the tree on purpose: members are destroyed in reverse order, so the tree goes
  // first and the sub-queries its conditions run are still there while it does.
  std::unique_ptr<TQdbCommandList> FSubCommands;
  std::unique_ptr<TQdbSyntaxNode> FTree;
};

}  // namespace

// The base class is given no command, since the working tree is made in the body. The parsed tree
// stays with this object as the source of every later copy.
TQdbQuery::TQdbQuery(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> SqlCommand)
    : TQdbCommand(Catalog, Binding, nullptr), FParsed(AsQuery(std::move(SqlCommand))) {
  ResetWorkingTree();
}

// Makes a new working tree from the parsed one, with the same parent so that outer references
// still resolve. The recalculation callback belongs to the tree and not to the query, so it must
// be set again on each copy.
void TQdbQuery::ResetWorkingTree() {
  FSqlCommand = CopyQueryTree(*FParsed, FParsed->ParentCommand());
  // An outer command that needs this query's rows again runs it.
  GetSqlQuery().SetOnRecalc([this] {
    // The callback has no result to return, so a failed run is passed on as an exception.
    if (Execute().Failed()) throw Exception(u"Error in statement recalculation");
  });
}

TQdbQuery::~TQdbQuery() {
  // Not Unprepare, which would build another working tree just to destroy it. If a living result
  // has taken the tree, the reset below finds nothing to free.
  ReleasePreparation();
  // The working tree goes before the parsed one, as a new copy of it would.
  FSqlCommand.reset();
}

// The cast holds because the working tree comes from CopyQueryTree. Between ReleasePreparation,
// which may move the tree into a result, and ResetWorkingTree there may be no tree, and this must
// not be called.
TQdbSqlQuery& TQdbQuery::GetSqlQuery() const { return static_cast<TQdbSqlQuery&>(*FSqlCommand); }

TQdbRltnIdx TQdbQuery::GetResultRltnIdx() const { return FResultSet != nullptr ? FResultSet->RltnIdx() : TQdbRltnIdx(0); }

TQdbSqlSelectExpression* TQdbQuery::Select() const { return GetSqlQuery().TableExpression().SelectExpression(); }

// UNION and EXCEPT share one shape, a table expression with a further one behind it, and a flag
// tells them apart. GetIsExcept is the same test with the flag reversed.
bool TQdbQuery::GetIsUnion() const {
  const TQdbSqlTableExpression& e = GetSqlQuery().TableExpression();
  return e.TableExpression() != nullptr && e.IsUnion();
}

bool TQdbQuery::GetIsExcept() const {
  const TQdbSqlTableExpression& e = GetSqlQuery().TableExpression();
  return e.TableExpression() != nullptr && !e.IsUnion();
}

// INTERSECT sits one level lower, in the term. A query that has a UNION or EXCEPT at the top is
// not reported here even if one of its operands is an INTERSECT.
bool TQdbQuery::GetIsIntersect() const {
  const TQdbSqlTableExpression& e = GetSqlQuery().TableExpression();
  return e.TableExpression() == nullptr && e.TableTerm()->TableTerm() != nullptr;
}

bool TQdbQuery::GetIsSelect() const { return Select() != nullptr; }

// Accepts a bare table name: no set operation at either level, and a primitive that holds a name
// rather than a nested table expression.
bool TQdbQuery::GetIsTableReference() const {
  const TQdbSqlTableExpression& e = GetSqlQuery().TableExpression();
  if (e.TableExpression() != nullptr || e.TableTerm()->TableTerm() != nullptr) return false;
  auto* primitive = dynamic_cast<TQdbSqlTableSimplePrimitive*>(e.TableTerm()->TablePrimitive());
  return primitive != nullptr && primitive->TableExpression() == nullptr && !primitive->TableName().empty();
}

// The accessor set moves during preparation. It is this command's own until CreateSelectRows or
// CreateTableResult hands it to a result set; from then on it is found through the result or, for
// a grouped query, through the intermediate rows.
TQdbAccessorSet* TQdbQuery::GetAccessorSet() const {
  if (FAccessorSet != nullptr) return FAccessorSet;
  if (auto* result = dynamic_cast<TQdbResultSet*>(FResultSet)) return result->Accessors();
  if (auto* intermediate = dynamic_cast<TQdbResultSet*>(FIntermediateResultSet)) return intermediate->Accessors();
  return nullptr;
}

// ----- set operations -----

TQdbEngineResult TQdbQuery::SplitCommands() {
  // Turns a set operation into two sub-queries, or splits the sub-queries of a plain SELECT's
  // WHERE and HAVING. The flag is cleared first and set again only once both sides exist, so a
  // failure on the way never leaves it claiming a split.
  FSetOperationSplit = false;
  TQdbSqlTableExpression& e = GetSqlQuery().TableExpression();
  TQdbSqlTableTerm& term = *e.TableTerm();
  TQdbSqlTablePrimitive* left = term.TablePrimitive();
  TQdbSqlTablePrimitive* right = nullptr;
  bool corresponding = false;
  if (e.TableExpression() != nullptr) {
    TQdbSqlTableExpression& next = *e.TableExpression();
    // The right side is found only where there are exactly two operands. For a UNION b UNION c the
    // next expression has one more behind it, so right stays null and the query is refused below.
    if (term.TableTerm() == nullptr && next.TableExpression() == nullptr && next.TableTerm()->TableTerm() == nullptr)
      right = next.TableTerm()->TablePrimitive();
    FSetKind = e.IsUnion() ? TQdbSetKind::Union : TQdbSetKind::Except;
    FSetAll = e.WithDuplicates();
    corresponding = e.CorrespondingFields().has_value();
  } else if (term.TableTerm() != nullptr) {
    if (term.TableTerm()->TableTerm() == nullptr) right = term.TableTerm()->TablePrimitive();
    FSetKind = TQdbSetKind::Intersect;
    FSetAll = term.WithDuplicates();
    corresponding = term.CorrespondingFields().has_value();
  } else {
    // A bare table name has no SELECT and no conditions, so there is nothing to split and that
    // counts as success.
    TQdbSqlSelectExpression* select = Select();
    return select != nullptr ? SplitSubQueries({select->SearchCondition(), select->HavingCondition()})
                             : TQdbEngineResult::Success();
  }
  if (right == nullptr || corresponding || dynamic_cast<TQdbSqlSelectExpression*>(left) == nullptr ||
      dynamic_cast<TQdbSqlSelectExpression*>(right) == nullptr)
    return Services().RecordFailure(TQdbEngineCode::FeatureNotSupported,
                                    u"set operations beyond two SELECT blocks, CORRESPONDING");
  FSubCommands = std::make_unique<TQdbCommandList>();
  // Each side is cloned into a complete query without a parent or an ORDER BY of its own. The
  // order of the whole set operation stays in this query's tree and is applied to the combined
  // result.
  for (TQdbSqlTablePrimitive* side : {left, right}) {
    auto tree = std::make_unique<TQdbSqlQuery>(
        GetSqlQuery().Catalog(), nullptr,
        std::make_unique<TQdbSqlTableExpression>(std::make_unique<TQdbSqlTableTerm>(side->Clone())));
    auto query = std::make_unique<TQdbQuery>(FCatalog, FBinding, std::move(tree));
    // A static cursor never finds its rows on demand, so both sides have run to the end before the
    // set operation reads them.
    query->SetRequestedCursorType(tctStatic);
    FSubCommands->Add(std::move(query));
  }
  FSetOperationSplit = true;
  // Passes the step on to both sides, so that sub-queries in their own conditions are split too.
  return FSubCommands->SplitCommands();
}

bool TQdbQuery::ResolveOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                                      TQdbSqlVariable*& Variable) {
  // The name is looked up in the enclosing command. A query without a parent answers false, which
  // leaves the name unresolved.
  TQdbSqlCommand* outer = GetSqlQuery().ParentCommand();
  return outer != nullptr && outer->CheckForOuterReference(Source, ColumnName, Variable);
}

// Combines the columns of both sides' results into one temporary table and prepares the operation
// that fills it. The results of the two sub-commands must exist already.
TQdbEngineResult TQdbQuery::CreateSetOperationResult() {
  // EXCEPT has no query type of its own and is left as tqtDirect. Execute therefore recognises a
  // set operation by FSetOperation and not by the type.
  FQueryType = FSetKind == TQdbSetKind::Union ? tqtUnion : FSetKind == TQdbSetKind::Intersect ? tqtIntersect : tqtDirect;
  TQdbRelation* left = static_cast<TQdbQuery&>(FSubCommands->GetCommand(0)).ResultSet();
  TQdbRelation* right = static_cast<TQdbQuery&>(FSubCommands->GetCommand(1)).ResultSet();
  if (left == nullptr || right == nullptr)
    return Services().RecordFailure(TQdbEngineCode::FeatureNotSupported,
                                    u"set operation without results");
  TQdbColumnDefs columns;
  if (const TQdbEngineResult merged = TQdbSetOperation::MergeColumns(*left, *right, columns); merged.Failed())
    return merged;
  const TQdbEngineResult made = TQdbTableCreator(FCatalog).CreateAndOpenTempTable(u"SetOpResult", columns);
  if (made.Failed()) return made;
  const TQdbRltnIdx table = TQdbRltnIdx(made.Value());
  TQdbRelation& result = *FCatalog.GetRelation(table);
  // Held before the steps that can still fail, so that by then the table is marked temporary and
  // known to the query.
  HoldResult(result);
  std::unique_ptr<TQdbSortDef> order;
  // Without an ORDER BY the definition stays null, which Prepare receives as no order asked for.
  if (GetSqlQuery().SortOrder().Count() > 0)
    if (const TQdbEngineResult defined = SortDefOfItems(result, {}, order); defined.Failed()) return defined;
  FSetOperation = std::make_unique<TQdbSetOperation>(FSetKind, FSetAll, *left, *right, result);
  if (const TQdbEngineResult prepared = FSetOperation->Prepare(std::move(order)); prepared.Failed()) return prepared;
  FLiveResultIndexNo = FSetOperation->IndexNo();
  return TQdbEngineResult::Success();
}

// ----- OpenTables -----

TQdbEngineResult TQdbQuery::OpenAlias(const std::u16string& TableName, std::u16string& InternalName) {
  // Opens the base table if it is not open yet, then a virtual relation over it under a temporary
  // name. A table named twice in FROM thus gets two relations, each with its own name and
  // accessor. The alias's index is returned and its name goes into the tree.
  TQdbRltnIdx base = FCatalog.FindRltnIdx(TableName);
  if (base == 0) {
    uint16_t rights = TQdbCatalog::kAccessRights;
    // These settings count only when the table is opened here; a base that is already open keeps
    // the rights it was opened with.
    if (FCatalog.DeepFlush) rights |= TQdbCatalog::kRightSecureFlush;
    if (FCatalog.Exclusive) rights |= TQdbCatalog::kRightExclusive;
    const TQdbEngineResult opened = FCatalog.TryOpenTable(TableName, u"", rights, true, false);
    if (opened.Failed()) return opened;
    base = TQdbRltnIdx(opened.Value());
  }
  TQdbRelation& relation = *FCatalog.GetRelation(base);
  const TQdbEngineResult opened =
      FCatalog.OpenVirtualRelation(FCatalog.CalcTemporaryTableName(u"AliasFor" + relation.StdName()), relation);
  if (opened.Failed()) return opened;
  const TQdbRltnIdx alias = TQdbRltnIdx(opened.Value());
  TQdbRelation& aliasRelation = *FCatalog.GetRelation(alias);
  // Marked temporary and noted in FUsedRelations, from which OpenTables takes the list of aliases
  // this query opened.
  aliasRelation.Temporary = true;
  RltnIdxSetInclude(FUsedRelations, alias);
  InternalName = aliasRelation.StdName();
  return TQdbEngineResult::Success(alias);
}

// Gives every named table of the query an alias, then creates the evaluation context with one
// accessor per alias. A split set operation needs just the context, because its tables are named
// in the two sub-queries, which are commands of their own.
TQdbEngineResult TQdbQuery::OpenTables() {
  if (FSetOperationSplit)
    return CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
      CreateContext();
      return TQdbEngineResult::Success();
    });
  TQdbEngineResult result = TQdbEngineResult::Success();
  auto open = [&](const std::u16string& table, auto&& setInternal) {
    // After a failure the remaining calls do nothing. The walk over the tables can then run on
    // without a test at each step, and the first failure is the one reported.
    if (result.Failed()) return;
    std::u16string internal;
    result = OpenAlias(table, internal);
    if (result.Succeeded()) setInternal(internal);
  };
  // The outer loop follows UNION and EXCEPT, the inner one INTERSECT. Nested table expressions are
  // passed over, since they carry no table name to open.
  for (TQdbSqlTableExpression* e = &GetSqlQuery().TableExpression(); e != nullptr && result.Succeeded();
       e = e->TableExpression())
    for (TQdbSqlTableTerm* term = e->TableTerm(); term != nullptr && result.Succeeded(); term = term->TableTerm()) {
      TQdbSqlTablePrimitive* primitive = term->TablePrimitive();
      if (auto* select = dynamic_cast<TQdbSqlSelectExpression*>(primitive)) {
        for (auto& reference : select->TableReferenceList())
          ForEachTable(*reference, [&](TQdbSqlTableReference& table) {
            open(table.TableName(), [&](const std::u16string& internal) { table.SetInternalName(internal); });
          });
      } else if (auto* simple = dynamic_cast<TQdbSqlTableSimplePrimitive*>(primitive);
                 simple != nullptr && simple->TableExpression() == nullptr && !simple->TableName().empty()) {
        open(simple->TableName(), [&](const std::u16string& internal) { simple->SetInternalName(internal); });
      }
    }
  if (result.Failed()) return result;
  FAliases.clear();
  for (TQdbRltnIdx i : TQdbRltnIdxMembers(FUsedRelations)) FAliases.push_back(i);
  return CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
    CreateContext();
    // The accessors must be in place before the select list is expanded, because an unqualified
    // asterisk takes its columns from them.
    for (const TQdbRltnIdx alias : FAliases)
      FAccessorSet->AddAccessor(std::make_unique<TQdbAccessor>(*FCatalog.GetRelation(alias), kContextAccessorTag));
    TQdbSqlSelectExpression* select = Select();
    return select != nullptr ? ExpandSelectList(*select) : TQdbEngineResult::Success();
  });
}

// Replaces each asterisk by the columns it stands for. Elements are taken off the front one at a
// time and put back in a second pass, so SELECT a, T.*, b keeps its order with T's columns in the
// middle.
TQdbEngineResult TQdbQuery::ExpandSelectList(TQdbSqlSelectExpression& Select) {
  std::vector<std::pair<std::unique_ptr<TQdbSqlSelectElement>, std::u16string>> elements;
  auto add = [&](TQdbRelation& relation) {
    // Columns are numbered from 1. Each reference is qualified with the alias relation's own name,
    // so equal column names of two tables stay apart. The empty label leaves the naming to
    // BuildColumns.
    for (int16_t n = 1; n <= relation.GetColumnCount(); ++n)
      elements.emplace_back(std::make_unique<TQdbSqlSelectElement>(TQdbExpression::CreateFactor(
                                TQdbSimpleFactor::CreateColumnReference(relation.StdName() + u"." + relation.GetFieldName(n)))),
                            std::u16string());
  };
  TQdbEngineResult result = TQdbEngineResult::Success();
  while (Select.SelectElementCount() > 0 && result.Succeeded()) {
    // Read before the element is removed, because label 0 belongs to the next element afterwards.
    std::u16string label = Select.Label(0);
    std::unique_ptr<TQdbSqlSelectElement> element = Select.RemoveSelectElement(0);
    if (element->IsScalarExpression()) {
      elements.emplace_back(std::move(element), std::move(label));
    } else if (element->IsUnqualifiedAsterisk()) {
      for (int i = 0; i < FAccessorSet->AccessorCount(); ++i)
        if (TQdbAccessor* accessor = FAccessorSet->GetAccessorAt(i)) add(accessor->Relation());
    } else {
      TQdbRelation* relation = nullptr;
      for (auto& reference : Select.TableReferenceList())
        ForEachTable(*reference, [&](TQdbSqlTableReference& table) {
          // A table matches by its alias in the statement or by its internal name, and the first
          // match in the written order is kept.
          if (relation == nullptr && (CompareNamesBuiltIn(table.TableAlias(), element->TableName()) == 0 ||
                                      CompareNamesBuiltIn(table.InternalName(), element->TableName()) == 0))
            relation = FCatalog.FindRelation(table.InternalName());
        });
      if (relation == nullptr)
        result = Services().RecordFailure(TQdbEngineCode::UnknownIdentifier, element->TableName());
      else
        add(*relation);
    }
  }
  for (auto& [element, label] : elements) {
    // The label call below needs the element after its ownership has passed to Select. The
    // reference stays good because moving the pointer does not move the object.
    TQdbSqlSelectElement& added = *element;
    Select.AddSelectElement(std::move(element));
    Select.AddLabelForSelectElement(std::move(label), added);
  }
  return result;
}

// ----- CreateResult -----

TQdbEngineResult TQdbQuery::CreateResult(TQdbSqlVariableList& Parameters) {
  // The set operation is tested first because its tree has no single SELECT to look at. It is
  // wrapped here to turn exceptions into results; the SELECT and table paths do that wrapping
  // themselves.
  TQdbEngineResult result = TQdbEngineResult::Success();
  if (FSetOperationSplit) {
    result = CatchEngineErrors(Services(), [&] { return CreateSetOperationResult(); });
  } else if (GetIsSelect()) {
    result = CreateSelectResult(Parameters);
  } else if (GetIsTableReference()) {
    result = CreateTableResult();
  } else {
    result = Services().RecordFailure(TQdbEngineCode::FeatureNotSupported,
                                      u"Stand-alone table expression");
  }
  return result;
}

// Fills Columns and Origins side by side, one entry per kept select element. It serves two
// callers: with CalculatedAllowed it describes the rows a plan reads, leaving out aggregates and
// preparing calculations; without it, it describes the grouped table, where every element gets a
// column and the values come from the grouping.
TQdbEngineResult TQdbQuery::BuildColumns(TQdbSqlSelectExpression& Select, bool CalculatedAllowed, TQdbResultSet& Result,
                                         std::unique_ptr<TQdbColumnDefs>& Columns, TQdbColumnOrigins& Origins) {
  Columns = std::make_unique<TQdbColumnDefs>();
  Origins.clear();
  // For one unjoined table the columns keep their own nullability and record number type. A join
  // may leave a side without a row, so there each column has to accept null. The test reads
  // FQueryType, which the callers must therefore set first.
  const bool singleTable = Select.TableReferenceList().size() == 1 &&
                           !Select.TableReferenceList()[0]->IsJoinedTable() &&
                           (FQueryType == tqtDirect || FQueryType == tqtSimple);
  for (int i = 0; i < Select.SelectElementCount(); ++i) {
    TQdbExpression& expression = *Select.GetSelectElement(i).ScalarExpression();
    if (CalculatedAllowed && expression.IsAggregated()) continue;
    std::unique_ptr<TQdbColumnDef> column;
    auto origin = std::make_unique<TQdbColumnOrigin>();
    const std::u16string& label = Select.Label(i);
    std::u16string name = label.empty() ? expression.SqlText().substr(0, kMaxColumnName) : label;
    if (TQdbSimpleFactor* factor = ColumnFactor(expression); factor != nullptr && factor->Accessor() != nullptr) {
      TQdbRelation& base = *FCatalog.GetRelation(factor->RltnIdx());
      const TQdbColumnDef& baseDef = *base.GetColumnDef(int16_t(factor->FieldNo()));
      // A record number column cannot keep its type here, as joined rows may repeat or lack the
      // number, so it becomes a nullable whole number column.
      if (!singleTable && baseDef.GetColumnType() == ctRecordId) {
        column = TQdbColumnDef::CreateColumnDef(baseDef.Name, TQdbDataType::GetDataType(ctLongInt, true, 6),
                                                kColumnNullable);
      } else {
        column = baseDef.Clone();
        // The value is copied from the base column, so the clone must not bring along the
        // calculation that made it there.
        column->SetCalculation(nullptr);
        if (!singleTable) column->SetNullable(true, 6);
        column->SetTableLevel(6);
      }
      if (!label.empty()) column->Name = label;
      // These two fields tie the result column to the column it copies. ServeOrderByIndex relies
      // on them to translate a sort level into a column of the base relation.
      column->BaseRltnIdx = factor->RltnIdx();
      column->BaseFieldNo = int16_t(factor->FieldNo());
    } else {
      // For MAX(Price) and the like the new column is cloned from Price and so keeps its type and
      // size, which the expression's type alone might not give.
      if (TQdbSimpleFactor* valueColumn = ColumnOfValueFunction(expression);
          valueColumn != nullptr && valueColumn->Accessor() != nullptr) {
        const TQdbColumnDef& baseDef =
            *FCatalog.GetRelation(valueColumn->RltnIdx())->GetColumnDef(int16_t(valueColumn->FieldNo()));
        if (baseDef.GetColumnType() == ctRecordId) {
          column = TQdbColumnDef::CreateColumnDef(baseDef.Name, TQdbDataType::GetDataType(ctLongInt, true, 6),
                                                  baseDef.Options);
        } else {
          column = baseDef.Clone();
          column->SetCalculation(nullptr);
          column->SetTableLevel(6);
        }
        // Even over a column that forbids nulls, such a function gives null when there are no
        // rows.
        column->SetNullable(true, 6);
      } else {
        const TQdbDataType* type = expression.DataType();
        column = TQdbColumnDef::CreateColumnDef(name, type, type->Nullable() ? kColumnNullable : 0);
        if (!column)
          return Services().RecordFailure(TQdbEngineCode::TypeNotKnown, expression.SqlText());
        column->SetTableLevel(6);
      }
      column->Name = name;
      // An aggregate is stored as plain data, since the grouping writes it. An expression over the
      // row's own columns is calculated as the row is read.
      if (expression.IsAggregated()) {
        origin->Kind = qckData;
      } else if (CalculatedAllowed) {
        origin->Kind = qckCalculated;
        const TQdbEngineResult prepared = CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
          // Needs the context and environment to be still with this command, so the call that
          // allows calculations must come before HandOverContext. The later call for a grouped
          // table runs after it, but never gets here.
          std::unique_ptr<TQdbCalculation> calculation =
              LanguageServices().CreateSqlCalculation(expression.SqlText(), *FContext, *FEnvironment);
          auto& bound = dynamic_cast<TQdbContextCalculation&>(*calculation);
          // Bound to the result's own copy of the parameters, so values passed on by
          // UpdateParameterValues reach the calculation without preparing it again.
          bound.Prepare(FAccessorSet, {}, Result.Variables());
          origin->Calculation = std::move(calculation);
          return TQdbEngineResult::Success();
        });
        if (prepared.Failed()) return prepared;
      }
    }
    // Two columns called Name come out as Name and Name_1. The second depends on the first being
    // in Columns already, so each column is named just before it is added.
    column->Name = UniqueName(*Columns, label.empty() ? column->Name : label);
    Columns->Add(std::move(column));
    Origins.push_back(std::move(origin));
  }
  return TQdbEngineResult::Success();
}

// Makes Result the one this query delivers. The catalogue owns the relation; the pointers kept
// here and in the tree are borrowed and must be dropped before it is closed.
void TQdbQuery::HoldResult(TQdbRelation& Result) {
  Result.Temporary = true;
  FResultSet = &Result;
  FResultAccessor = std::make_unique<TQdbAccessor>(Result, kResultAccessorTag);
  GetSqlQuery().SetResultSet(&Result);
}

// Makes the result set that a plan will fill: the final rows of a simple SELECT or the
// intermediate rows of a grouped one. Parameters, columns, evaluation context and order are set in
// that order before it is opened, since each step uses the ones before it. The finished set goes
// to the catalogue and comes back through Rows.
TQdbEngineResult TQdbQuery::CreateSelectRows(const std::u16string& Name, TQdbSqlVariableList& Parameters,
                                             const std::u16string& SortOrder, int32_t TopCount, TQdbRelation*& Rows,
                                             const std::function<TQdbEngineResult(TQdbResultSet&)>& BeforeOpen) {
  TQdbSqlSelectExpression& select = *Select();
  auto result = std::make_unique<TQdbResultSet>(FCatalog, FCatalog.CalcTemporaryTableName(Name));
  result->SetRights(0x10F);
  // Comes before BuildColumns, which binds the calculations to these variables.
  result->SetVariables(Parameters.CreateCopy());
  std::unique_ptr<TQdbColumnDefs> columns;
  TQdbColumnOrigins origins;
  if (const TQdbEngineResult built = BuildColumns(select, true, *result, columns, origins); built.Failed())
    return built;
  result->SetSchema(std::move(columns), std::move(origins));
  std::unique_ptr<TQdbAccessorSet> accessors;
  std::unique_ptr<TQplEvalContext> context;
  std::unique_ptr<TQplCompileEnvironment> environment;
  // From here the accessors and the context belong to the result set, so that it can go on reading
  // rows after this command has let go of it.
  HandOverContext(accessors, context, environment);
  result->SetEvaluation(std::move(accessors), std::move(context), std::move(environment));
  TQdbInitNodesVisitor visitor(result->Variables());
  GetSqlQuery().TraverseDepthFirst(visitor);
  if (const TQdbEngineResult sorted = result->SetSortOrder(SortOrder); sorted.Failed()) return sorted;
  result->SetTopCount(TopCount);
  // The last chance to ask for an index while the columns are known and the set is not open yet;
  // the grouped query uses it for its group order.
  if (BeforeOpen)
    if (const TQdbEngineResult ready = BeforeOpen(*result); ready.Failed()) return ready;
  if (const TQdbEngineResult opened = result->Open(false); opened.Failed()) return opened;
  // Ownership passes to the catalogue, so the relation is fetched again by the number it was
  // given. On the earlier returns the set was still owned here and is destroyed.
  const TQdbEngineResult added = FCatalog.AddRelation(std::move(result));
  if (added.Failed()) return added;
  Rows = FCatalog.GetRelation(TQdbRltnIdx(added.Value()));
  Rows->Temporary = true;
  return TQdbEngineResult::Success();
}

// DISTINCT and HAVING take the grouped path even without an aggregate, because they too need rows
// brought together before the result is known.
TQdbEngineResult TQdbQuery::CreateSelectResult(TQdbSqlVariableList& Parameters) {
  TQdbSqlSelectExpression& select = *Select();
  if (select.IsAggregated() || select.IsDistinct() || select.HavingCondition() != nullptr)
    return CreateGroupedResult(Parameters);
  FQueryType = tqtSimple;
  return CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
    TQdbRelation* rows = nullptr;
    // The order and the row limit go straight to the result set, as its rows are the final ones.
    const TQdbEngineResult created =
        CreateSelectRows(u"SimpleResultSet", Parameters, GetSqlQuery().SortOrder().QdbText(), select.TopCount(), rows);
    if (created.Failed()) return created;
    HoldResult(*rows);
    return TQdbEngineResult::Success();
  });
}

// Works in two stages: an intermediate result set holds the rows the plan finds, in group order,
// and a temporary table takes one row per group. The checks on the groups run first, before any
// relation is made.
TQdbEngineResult TQdbQuery::CreateGroupedResult(TQdbSqlVariableList& Parameters) {
  TQdbSqlSelectExpression& select = *Select();
  FQueryType = tqtGrouping;
  // The non-aggregated elements are the intermediate's columns; with groups each must be
  // one of the groups (or a constant), and each group one of them.
  std::vector<TQdbExpression*> plain;
  // Keeps the order of the select list. BuildColumns leaves out the same aggregated elements, so
  // place i in this list is column i + 1 of the intermediate rows.
  for (int i = 0; i < select.SelectElementCount(); ++i)
    if (TQdbExpression& expression = *select.GetSelectElement(i).ScalarExpression(); !expression.IsAggregated())
      plain.push_back(&expression);
  auto sameText = [](const TQdbExpression& a, const TQdbExpression& b) {
    return CompareNamesBuiltIn(a.SqlText(), b.SqlText()) == 0;
  };
  // SELECT City, COUNT(*) GROUP BY City passes, while adding Name to the select list fails on
  // Name, for which a group has no single value. Expressions are compared by their SQL text, not
  // by meaning.
  if (select.IsAggregated())
    for (TQdbExpression* expression : plain) {
      bool grouped = expression->IsConstant();
      for (int g = 0; g < select.GroupByExpressionCount() && !grouped; ++g)
        grouped = sameText(select.GetGroupByExpression(g), *expression);
      if (!grouped)
        return Services().RecordFailure(TQdbEngineCode::GroupByAggregates, expression->SqlText());
    }
  std::vector<int16_t> groupKey;
  for (int g = 0; g < select.GroupByExpressionCount(); ++g) {
    const TQdbExpression& group = select.GetGroupByExpression(g);
    const auto found = std::find_if(plain.begin(), plain.end(), [&](TQdbExpression* e) { return sameText(group, *e); });
    if (found == plain.end())
      return Services().RecordFailure(TQdbEngineCode::GroupByAggregates, group.SqlText());
    // Column numbers of the intermediate rows, from 1. In SELECT COUNT(*), City GROUP BY City the
    // aggregate is not in plain, so City is found at place 0 and the key is column 1, not 2.
    groupKey.push_back(int16_t(found - plain.begin() + 1));
  }
  return CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
    // The intermediate rows in group order.
    std::unique_ptr<TQdbSortDef> groupDef;
    auto groupOrder = [&](TQdbResultSet& rows) -> TQdbEngineResult {
      groupDef = TQdbGroupedResult::GroupDef(rows, groupKey);
      bool reverse = false;
      // The grouping expects equal keys next to each other, so a missing index is an error and not
      // just a slower way. A null definition means that no order is needed.
      if (groupDef && rows.FindIndex(*groupDef, {}, reverse) < 0)
        return Services().RecordFailure(TQdbEngineCode::NoSuitableIndex, u"GROUP BY");
      return TQdbEngineResult::Success();
    };
    // No order and no limit are given: ORDER BY and TOP count groups, and cutting the intermediate
    // rows would change the totals.
    if (const TQdbEngineResult created =
            CreateSelectRows(u"IntermediateResultSet", Parameters, u"", 0, FIntermediateResultSet, groupOrder);
        created.Failed())
      return created;
    FIntermediateAccessor = std::make_unique<TQdbAccessor>(*FIntermediateResultSet, kResultAccessorTag);
    auto& intermediate = dynamic_cast<TQdbResultSet&>(*FIntermediateResultSet);
    std::unique_ptr<TQdbColumnDefs> columns;
    TQdbColumnOrigins origins;
    // The second use of BuildColumns, now with the aggregates and without calculations, since the
    // grouping fills the table.
    if (const TQdbEngineResult built = BuildColumns(select, false, intermediate, columns, origins); built.Failed())
      return built;
    const TQdbEngineResult made = TQdbTableCreator(FCatalog).CreateAndOpenTempTable(u"GroupResultSet", *columns);
    if (made.Failed()) return made;
    const TQdbRltnIdx table = TQdbRltnIdx(made.Value());
    TQdbRelation& result = *FCatalog.GetRelation(table);
    HoldResult(result);
    std::unique_ptr<TQdbSortDef> order;
    if (GetSqlQuery().SortOrder().Count() > 0) {
      // The result table has a name of its own, so a column written as T.City in ORDER BY is
      // recognised by the names its tables had in FROM.
      std::vector<std::u16string> qualifiers;
      for (auto& reference : select.TableReferenceList())
        ForEachTable(*reference, [&](TQdbSqlTableReference& t) {
          qualifiers.insert(qualifiers.end(), {t.TableAlias(), t.TableName(), t.InternalName()});
        });
      if (const TQdbEngineResult defined = SortDefOfItems(result, qualifiers, order); defined.Failed())
        return defined;
    }
    FGrouping = std::make_unique<TQdbGroupedResult>(select, intermediate, result, std::move(groupDef), std::move(order));
    if (const TQdbEngineResult prepared = FGrouping->Prepare(); prepared.Failed()) return prepared;
    FLiveResultIndexNo = FGrouping->IndexNo();
    return TQdbEngineResult::Success();
  });
}

// Turns ORDER BY into a sort definition over the columns of Relation. An item is a position, a
// column name, or a name with a table before the dot, which must be the relation itself or one of
// Qualifiers. Any other item fails as an unknown identifier.
TQdbEngineResult TQdbQuery::SortDefOfItems(TQdbRelation& Relation, const std::vector<std::u16string>& Qualifiers,
                                           std::unique_ptr<TQdbSortDef>& Def) {
  const TQdbSqlSortSpecificationList& items = GetSqlQuery().SortOrder();
  Def = std::make_unique<TQdbSortDef>(u"");
  for (int i = 0; i < items.Count(); ++i) {
    const TQdbSqlSortSpecification& item = items.GetItem(i);
    std::u16string column = item.ColumnNameOrIdx();
    // A number is a position in the select list, even where a column is named so (a literal
    // select element such as 3 names its column "3").
    const bool position = !column.empty() && column.size() <= 5 &&
                          std::all_of(column.begin(), column.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (position) {
      // At most five digits, so the number cannot exceed 99999 and does not overflow. It is
      // checked against the column count before it is narrowed to 16 bits: with three columns, 3
      // is accepted while 0 and 4 are refused.
      int32_t number = 0;
      for (char16_t c : column) number = number * 10 + (c - u'0');
      if (number < 1 || number > Relation.GetColumnCount())
        return Services().RecordFailure(TQdbEngineCode::UnknownIdentifier, column);
      const TQdbColumnDef& def = *Relation.GetColumnDef(int16_t(number));
      Def->AddLevel(TQdbSortItem{uint8_t(def.GetColumnType()), int16_t(number), def.Size, !item.Asc()});
      continue;
    }
    // The whole text is tried as a column name first, because an unlabelled expression gives its
    // column a name that may contain a dot. Only if that fails is the part before the first dot
    // taken as a table.
    int16_t columnNo = Relation.FindColumn(column, false);
    if (const size_t dot = column.find(u'.'); columnNo < 1 && dot != std::u16string::npos) {
      const std::u16string table = column.substr(0, dot);
      const bool fits = Relation.IsSameTableName(table) || CompareNamesBuiltIn(Relation.StdName(), table) == 0 ||
                        std::any_of(Qualifiers.begin(), Qualifiers.end(), [&](const std::u16string& name) {
                          return CompareNamesBuiltIn(name, table) == 0;
                        });
      if (!fits)
        return Services().RecordFailure(TQdbEngineCode::UnknownIdentifier, item.ColumnNameOrIdx());
      column = column.substr(dot + 1);
      columnNo = Relation.FindColumn(column, false);
    }
    if (columnNo < 1)
      return Services().RecordFailure(TQdbEngineCode::UnknownIdentifier, item.ColumnNameOrIdx());
    const TQdbColumnDef& def = *Relation.GetColumnDef(columnNo);
    Def->AddLevel(TQdbSortItem{uint8_t(def.GetColumnType()), columnNo, def.Size, !item.Asc()});
  }
  CompleteSortDef(*Def, Relation.GetLevel());
  return TQdbEngineResult::Success();
}

// Serves a statement that is just a table name. A static or key set cursor gets a result set of
// its own over the alias; other cursors read the table directly through a virtual relation.
// FQueryType stays tqtDirect in both cases, which Execute relies on.
TQdbEngineResult TQdbQuery::CreateTableResult() {
  auto* primitive = static_cast<TQdbSqlTableSimplePrimitive*>(GetSqlQuery().TableExpression().TableTerm()->TablePrimitive());
  TQdbRelation* alias = FCatalog.FindRelation(primitive->InternalName());
  if (alias == nullptr)
    return Services().RecordFailure(TQdbEngineCode::TableNotFound, primitive->TableName());
  if (FRequestedCursorType == tctStatic || FRequestedCursorType == tctKeySet) {
    return CatchEngineErrors(Services(), [&]() -> TQdbEngineResult {
      auto result = std::make_unique<TQdbResultSet>(FCatalog, FCatalog.CalcTemporaryTableName(u"KeySetResult"));
      result->SetRights(0x10F);
      auto columns = std::make_unique<TQdbColumnDefs>();
      TQdbColumnOrigins origins;
      for (int16_t n = 1; n <= alias->GetColumnCount(); ++n) {
        std::unique_ptr<TQdbColumnDef> column = alias->GetColumnDef(n)->Clone();
        column->SetCalculation(nullptr);
        column->BaseRltnIdx = alias->RltnIdx();
        column->BaseFieldNo = n;
        // One column and one origin are added per turn, so the two lists handed to SetSchema stay
        // equally long.
        columns->Add(std::move(column));
        origins.push_back(std::make_unique<TQdbColumnOrigin>());
      }
      result->SetSchema(std::move(columns), std::move(origins));
      std::unique_ptr<TQdbAccessorSet> accessors;
      std::unique_ptr<TQplEvalContext> context;
      std::unique_ptr<TQplCompileEnvironment> environment;
      HandOverContext(accessors, context, environment);
      auto plan = std::make_unique<TQdbQueryExecPlan>(FCatalog);
      // The plan is set up while the accessors are still held here; the next line moves them into
      // the result set.
      plan->InitFromRelation(*accessors, alias->RltnIdx());
      result->SetEvaluation(std::move(accessors), std::move(context), std::move(environment));
      result->SetQueryExecutionPlan(std::move(plan));
      if (const TQdbEngineResult sorted = result->SetSortOrder(GetSqlQuery().SortOrder().QdbText()); sorted.Failed())
        return sorted;
      // Added without being opened: Execute opens it on the first run and recalculates it on each
      // one.
      const TQdbEngineResult added = FCatalog.AddRelation(std::move(result));
      if (added.Failed()) return added;
      HoldResult(*FCatalog.GetRelation(TQdbRltnIdx(added.Value())));
      return TQdbEngineResult::Success();
    });
  }
  // A live cursor reads the table itself under a name of its own.
  TQdbRelation* table = FCatalog.FindRelation(primitive->TableName());
  if (table == nullptr)
    return Services().RecordFailure(TQdbEngineCode::TableNotFound, primitive->TableName());
  const TQdbEngineResult opened =
      FCatalog.OpenVirtualRelation(FCatalog.CalcTemporaryTableName(u"TableResultSet"), *table);
  if (opened.Failed()) return opened;
  TQdbRelation& live = *FCatalog.GetRelation(TQdbRltnIdx(opened.Value()));
  HoldResult(live);
  if (GetSqlQuery().SortOrder().Count() == 0) return TQdbEngineResult::Success();
  std::unique_ptr<TQdbSortDef> def;
  if (const TQdbEngineResult defined = SortDefOfItems(live, {primitive->InternalName(), primitive->TableName()}, def);
      defined.Failed())
    return defined;
  TQdbIndexFindOptions options;
  // An index is made if none fits. One that would have to be read backwards is not wanted, because
  // just its number is kept below and the direction would be lost.
  options.set(tifoCreate).set(tifoNoReverse);
  bool reverse = false;
  const int16_t indexNo = live.FindIndex(*def, options, reverse);
  // A failure already recorded says more than the general one, so the general one is used only
  // where none was recorded.
  if (indexNo < 0)
    return Services().LastErrorCode() != 0 ? Services().LastFailure()
                                           : Services().RecordFailure(TQdbEngineCode::NoSuitableIndex, u"ORDER BY");
  FLiveResultIndexNo = uint8_t(indexNo);
  // Noted so that PlansHold can tell whether the index is still the one chosen here.
  FLiveResultIndex.Note(live, indexNo);
  return TQdbEngineResult::Success();
}

// ----- InitExecution: the plan -----

namespace {

// The relation index of a named table reference of the statement, looked up in the
// catalogue once: planning a join of many tables asks for each many times.
class TTableRltnIdxs {
public:
  // Used within a single BuildPlan. The keys are addresses of tree nodes, so an instance must not
  // outlive the tree it was asked about.
  explicit TTableRltnIdxs(TQdbCatalog& Catalog) : FCatalog(Catalog) {}
  TQdbRltnIdx operator()(TQdbSqlTableReference& Table) const {
    // The entry goes in with 0 and is filled only if it is new. A table the catalogue does not
    // know keeps its 0 and is not looked up again.
    auto [at, added] = FKnown.try_emplace(&Table, TQdbRltnIdx(0));
    if (added) at->second = FCatalog.FindRltnIdx(Table.InternalName());
    return at->second;
  }

private:
  TQdbCatalog& FCatalog;
  mutable std::unordered_map<const TQdbSqlTableReference*, TQdbRltnIdx> FKnown;
};

// The sum of the ratings of the relations under a FROM entry.
int RatingOf(TQdbSqlTableReference& Reference, const TTableRltnIdxs& Catalog, const std::vector<TQdbTableRating>& Ratings) {
  int rating = 0;
  ForEachTable(Reference, [&](TQdbSqlTableReference& table) {
    const TQdbRltnIdx index = Catalog(table);
    for (const TQdbTableRating& entry : Ratings)
      if (entry.RltnIdx == index)
        for (const TQdbFieldRating& field : entry.FieldRatings) rating += field.Rating;
  });
  return rating;
}

// The relations of the sides of a join that its ON condition may restrict without losing
// rows: both sides of an inner join, the side an outer join does not keep whole.
void JoinRestricts(TQdbSqlTableReference& Join, const TTableRltnIdxs& Catalog, TQdbRltnIdxSet& Set) {
  auto side = [&](TQdbSqlTableReference& reference) {
    ForEachTable(reference, [&](TQdbSqlTableReference& t) { RltnIdxSetInclude(Set, Catalog(t)); });
  };
  // In A LEFT JOIN B ON A.x = 1 every row of A appears whether or not the condition holds, so the
  // condition may limit B but not A. A full join keeps both sides and restricts neither.
  switch (Join.JoinType()) {
    case tjtInnerJoin: case tjtCrossJoin: case tjtNone:
      side(*Join.TableReferenceLeft());
      side(*Join.TableReferenceRight());
      break;
    case tjtLeftOuterJoin: side(*Join.TableReferenceRight()); break;
    case tjtRightOuterJoin: side(*Join.TableReferenceLeft()); break;
    case tjtFullOuterJoin: break;
  }
}

// Adds to Ratings what the ON conditions say about each relation, inner joins first. A condition
// is rated into a list of its own, so that ratings of relations it must not restrict can be left
// out.
void RateJoins(TQdbSqlTableReference& Reference, const TTableRltnIdxs& Catalog, TQdbSqlContext& Context,
               std::vector<TQdbTableRating>& Ratings) {
  if (!Reference.IsJoinedTable()) return;
  RateJoins(*Reference.TableReferenceLeft(), Catalog, Context, Ratings);
  RateJoins(*Reference.TableReferenceRight(), Catalog, Context, Ratings);
  if (Reference.JoinCondition() == nullptr) return;
  std::vector<TQdbTableRating> join(Ratings.size());
  // Both lists have the same relations at the same places, which the loop below needs when it
  // moves fields from one to the other by index.
  for (size_t i = 0; i < Ratings.size(); ++i) join[i].RltnIdx = Ratings[i].RltnIdx;
  CalculateFieldRatings(*Reference.JoinCondition(), Context, join);
  TQdbRltnIdxSet restricted{};
  JoinRestricts(Reference, Catalog, restricted);
  for (size_t i = 0; i < Ratings.size(); ++i)
    if (RltnIdxSetContains(restricted, join[i].RltnIdx))
      for (TQdbFieldRating& field : join[i].FieldRatings) Ratings[i].FieldRatings.push_back(std::move(field));
}

// Puts the better rated side of a join on the left, where AddTree places it first, so the other
// side is searched with its values known. An inner join rated 0 and 10 is swapped. A left outer
// join never is, while a right outer join is swapped on a tie as well.
void TurnJoins(TQdbSqlTableReference& Reference, const TTableRltnIdxs& Catalog, const std::vector<TQdbTableRating>& Ratings) {
  if (!Reference.IsJoinedTable()) return;
  TurnJoins(*Reference.TableReferenceLeft(), Catalog, Ratings);
  TurnJoins(*Reference.TableReferenceRight(), Catalog, Ratings);
  const int left = RatingOf(*Reference.TableReferenceLeft(), Catalog, Ratings);
  const int right = RatingOf(*Reference.TableReferenceRight(), Catalog, Ratings);
  if ((left < right && Reference.JoinType() != tjtLeftOuterJoin) ||
      (left == right && Reference.JoinType() == tjtRightOuterJoin))
    Reference.Swap();
}

// The FROM entries in the order the plan joins them: first the best rated; then, each time,
// the entry whose comparisons with constants and with the relations already placed rate
// highest (it is read through a key they give, or its rows are tested as soon as it is
// bound: TQdbQueryExecPlan::TestEarly), by its whole rating where none has such a
// comparison. Ties keep the written order. A join of many relations chained by equalities
// so never combines two relations that no comparison links while a linked one is left.
std::vector<TQdbSqlTableReference*> JoinOrder(const std::vector<std::unique_ptr<TQdbSqlTableReference>>& Entries,
                                              const TTableRltnIdxs& Catalog, const std::vector<TQdbTableRating>& Ratings) {
  struct TEntry {
    TQdbSqlTableReference* Reference;
    TQdbRltnIdxSet Relations{};
    int Rating = 0;
    // The ratings of its relations, found once: each step of the order asks every entry left.
    std::vector<const TQdbTableRating*> Tables{};
  };
  std::vector<TEntry> pending;
  for (const auto& reference : Entries) {
    TEntry entry{reference.get()};
    ForEachTable(*reference, [&](TQdbSqlTableReference& t) { RltnIdxSetInclude(entry.Relations, Catalog(t)); });
    entry.Rating = RatingOf(*reference, Catalog, Ratings);
    for (const TQdbTableRating& table : Ratings)
      if (RltnIdxSetContains(entry.Relations, table.RltnIdx)) entry.Tables.push_back(&table);
    pending.push_back(std::move(entry));
  }
  TQdbRltnIdxSet placed{};
  // The ratings of the entry's comparisons with constants and with placed relations.
  auto usable = [&](const TEntry& entry) {
    // For an entry not yet placed, a comparison with another unplaced relation adds nothing now,
    // but may count in a later step once that relation is in.
    int rating = 0;
    for (const TQdbTableRating* table : entry.Tables)
      for (const TQdbFieldRating& field : table->FieldRatings)
        if (field.JoinedRltnIdx == 0 || RltnIdxSetContains(placed, field.JoinedRltnIdx)) rating += field.Rating;
    return rating;
  };
  std::vector<TQdbSqlTableReference*> order;
  while (!pending.empty()) {
    size_t best = 0;
    // In the first step usable is 0 for all entries, so the whole rating decides. Take A, B and C
    // linked as A-B and B-C, with ratings 10, 20 and 10: B comes first, then A and C are both
    // usable at 10 and equal in rating, so A, written first, goes before C.
    int bestUsable = order.empty() ? 0 : usable(pending[0]);
    for (size_t i = 1; i < pending.size(); ++i) {
      const int candidate = order.empty() ? 0 : usable(pending[i]);
      // Strictly greater in both tests, which is what keeps the written order on a tie.
      if (candidate > bestUsable || (candidate == bestUsable && pending[i].Rating > pending[best].Rating)) {
        best = i;
        bestUsable = candidate;
      }
    }
    order.push_back(pending[best].Reference);
    // Adds every relation of a joined entry at once, since the whole entry is placed as one.
    RltnIdxSetUnion(placed, pending[best].Relations);
    pending.erase(pending.begin() + std::ptrdiff_t(best));
  }
  return order;
}

// Hands the tree to the plan with operands before their operator: left, right, then the join. A
// join without a type counts as a cross join.
void AddTree(TQdbSqlTableReference& Reference, const TTableRltnIdxs& Catalog, TQdbQueryExecPlan& Plan) {
  if (!Reference.IsJoinedTable()) {
    Plan.AddRelation(Catalog(Reference));
    return;
  }
  AddTree(*Reference.TableReferenceLeft(), Catalog, Plan);
  AddTree(*Reference.TableReferenceRight(), Catalog, Plan);
  const TQdbJoinType type = Reference.JoinType() == tjtNone ? tjtCrossJoin : Reference.JoinType();
  Plan.AddOperator(type, Reference.JoinCondition());
}

// Field numbers outside the relation are refused, among them the 0 that BuildPlan writes into
// ratings that cannot be used.
bool IsInt32Column(const TQdbRelation& Relation, int16_t FieldNo) {
  if (FieldNo < 1 || FieldNo > Relation.GetColumnCount()) return false;
  const int16_t type = Relation.GetDataType(FieldNo);
  return type == ctLongInt || type == ctRecordId;
}

// The relation's key table (TQdbQueryRelationNode::SetKeyTable) for its best equality of a
// 32-bit whole-number column with such a column of a relation placed before it, read as it is.
bool SetKeyTable(TQdbQueryExecPlan& Plan, const TQdbTableRating& Table) {
  TQdbAccessor* own = Plan.GetAccessor(Table.RltnIdx);
  if (own == nullptr) return false;
  for (const TQdbFieldRating& field : Table.FieldRatings) {
    // Passes over comparisons that are not equalities, those with constants, which name no joined
    // relation, and those BuildPlan has cleared. The other side must be a bare column, since the
    // key is read from its record directly.
    if (field.Rating != kEqualityRating || field.FieldNo < 1 || field.JoinedRltnIdx <= 0 || !field.LowerBound ||
        !field.LowerBound->IsColumnName() || !IsInt32Column(own->Relation(), field.FieldNo))
      continue;
    const auto& column = static_cast<const TQdbSimpleFactor&>(*field.LowerBound->FirstFactor());
    auto* view = dynamic_cast<TQdbAccessorView*>(column.Accessor());
    // The column must be read through the very relation the rating names; otherwise the key would
    // come from another record than the one bound.
    if (view == nullptr || view->RltnIdx() != field.JoinedRltnIdx) continue;
    TQdbRelation& from = view->Accessor().Relation();
    const int16_t fromField = int16_t(column.FieldNo());
    if (!IsInt32Column(from, fromField) || field.LowerBound->DataType() != from.GetColumnDef(fromField)->DataType) continue;
    return Plan.SetKeyTable(Table.RltnIdx, view->Accessor(), fromField, field.FieldNo);
  }
  return false;
}

// The most bytes of items a key item table is made of; a relation whose items would take
// more gets a temporary index (a file) instead.
constexpr int64_t kMaxKeyItemBytes = int64_t(64) << 20;

// The relation's key item table (TQdbQueryRelationNode::SetKeyItemTable) of the index that
// would serve its ratings best: what a temporary index of that definition would give, held
// in memory for the plan's run.
bool SetKeyItemTable(TQdbQueryExecPlan& Plan, TQdbSqlAccessor& View, TQdbTableRating& Table) {
  TQdbAccessor* own = Plan.GetAccessor(Table.RltnIdx);
  int score = 0;
  std::unique_ptr<TQdbSortDef> def = IdealIndexDef(View, Table.FieldRatings, score);
  if (own == nullptr || !def || score <= 0) return false;
  // Has to come before the size test, which reads the size of the finished definition.
  CompleteSortDef(*def, own->Relation().GetLevel());
  // Multiplied in 64 bits, as the product of two 32-bit numbers can overflow. The limit is
  // 67108864 bytes, so with items of 32 bytes a relation of 2097152 records still fits and one
  // more record does not.
  if (int64_t(own->Relation().GetRecordCount()) * def->FSize > kMaxKeyItemBytes) return false;
  // Worked out in a statement of its own, because the next one moves the definition away.
  TQdbIndexBounds bounds = CalculateIndexBounds(View, *def, Table.FieldRatings);
  return Plan.SetKeyItemTable(Table.RltnIdx, std::make_unique<TQdbKeyItemTable>(own->Relation(), std::move(def)),
                              bounds, View);
}

// A row limit of one relation's rows sorted by its columns: the relation is read through the
// index whose first levels give most of the order's first levels (forwards or backwards), so
// that the result stops reading once its rows are certain. Only where the index orders as the
// result's sort does: result columns that copy their base columns, not texts (whose
// comparison is the relation's collation), in a relation of the result's level, and no
// calculated column.
void ServeOrderByIndex(TQdbResultSet& Result, TQdbQueryExecPlan& Plan) {
  const TQdbSortDef* order = Result.GetNativeSortDef();
  TQdbQueryRelationNode* node = Plan.RelationTree() != nullptr ? Plan.RelationTree()->AsRelation() : nullptr;
  // Applies where the plan is a single relation that no index serves yet. An index picked for the
  // WHERE condition or a full-text result already decides how the rows are read and is not
  // replaced.
  if (Result.TopCount() <= 0 || order == nullptr || order->LevelCount() == 0 || order->IsCalculated || node == nullptr ||
      node->IndexNo() != TQdbQueryRelationNode::kNotSet || node->HasFulltextResult())
    return;
  TQdbRelation& relation = node->Accessor().Relation();
  if (relation.GetLevel() != Result.GetLevel()) return;
  // The rows left unread must not be rows whose values fail (as a calculated column may): the
  // full sort would fail on them.
  for (int16_t n = 1; n <= Result.GetColumnCount(); ++n)
    if (const TQdbColumnOrigin* origin = Result.GetColumnOrigin(n); origin != nullptr && origin->Kind != qckData) return;
  std::vector<TQdbSortItem> levels;
  for (int i = 0; i < order->LevelCount(); ++i) {
    const TQdbSortItem& level = order->Level(i);
    const TQdbColumnDef* column = level.ColumnNo >= 1 && level.ColumnNo <= Result.GetColumnCount()
                                      ? Result.GetColumnDef(level.ColumnNo) : nullptr;
    // The loop stops instead of skipping, because an index can only help with an unbroken run of
    // the first levels. Those collected so far remain useful, as the result is told how many
    // levels come in order.
    if (column == nullptr || column->BaseRltnIdx != node->RltnIdx() || column->BaseFieldNo < 1 ||
        column->BaseFieldNo > relation.GetColumnCount())
      break;
    const TQdbColumnDef& base = *relation.GetColumnDef(column->BaseFieldNo);
    const int16_t type = base.GetColumnType();
    if (type != column->GetColumnType() || base.Size != column->Size || type == ctString || type == ctWideString ||
        type == ctMemo || type == ctWideMemo || type == ctBlob)
      break;
    levels.push_back(TQdbSortItem{level.ColumnType, column->BaseFieldNo, base.Size, level.Descending});
  }
  int bestLevels = 0;
  int16_t bestNo = -1;
  bool bestReverse = false;
  for (int16_t no = 0; no <= relation.GetLastIndexNo() && !levels.empty(); ++no) {
    if (relation.GetIndexFile(no) == nullptr || !relation.CheckIndexOpen(no, true)) continue;
    const TQdbSortDef& def = *relation.GetIndexFile(no)->IndexDef();
    if (def.IsCalculated || def.LevelCount() == 0) continue;
    // The first level fixes the direction and the others must agree with it. For A ascending, B
    // descending, an index on A descending, B ascending read backwards matches both levels; an
    // index with both ascending matches just A.
    const bool reverse = def.Level(0).Descending != levels[0].Descending;
    int matched = 0;
    while (matched < def.LevelCount() && size_t(matched) < levels.size() &&
           def.Level(matched).ColumnNo == levels[size_t(matched)].ColumnNo &&
           def.Level(matched).Size == levels[size_t(matched)].Size &&
           (def.Level(matched).Descending != levels[size_t(matched)].Descending) == reverse)
      ++matched;
    // On equal matches the index with the lowest number stays.
    if (matched > bestLevels) {
      bestLevels = matched;
      bestNo = no;
      bestReverse = reverse;
    }
  }
  // The result is told of the ordered levels only if the plan took the index; otherwise it would
  // stop reading too early on rows in no order.
  if (bestNo >= 0 && Plan.SetIndexOrder(node->RltnIdx(), bestNo, bestReverse)) Result.SetOrderedLevels(bestLevels);
}

}  // namespace

// Rates the comparisons of the ON and WHERE conditions, uses the ratings to arrange the joins,
// then picks a way of reading each relation by the position it was given. The ratings must be
// complete before the joins are arranged, and the positions fixed before any index is chosen.
void TQdbQuery::BuildPlan(TQdbResultSet& Result) {
  TQdbSqlSelectExpression& select = *Select();
  TQdbAccessorSet& accessors = *Result.Accessors();
  TQdbSqlEnvironment& sql = SqlEnvironment();
  auto plan = std::make_unique<TQdbQueryExecPlan>(FCatalog);
  const TTableRltnIdxs tables(FCatalog);
  plan->SetSearchCondition(select.SearchCondition());
  TQdbSqlCommand* tree = FSqlCommand.get();
  // Captures the tree and not this query: a result that lives on takes both the plan and the tree
  // with it, and the tree keeps its address when its owner changes.
  plan->SetOnNeedOuterReferences([tree] { tree->UpdateOuterReferences(); });

  std::vector<TQdbTableRating> ratings(size_t(accessors.AccessorCount()));
  for (int i = 0; i < accessors.AccessorCount(); ++i)
    ratings[size_t(i)].RltnIdx = accessors.GetAccessorAt(i)->RltnIdx();
  for (auto& reference : select.TableReferenceList()) RateJoins(*reference, tables, sql.Context(), ratings);
  // WHERE is rated for every relation without the limits of RateJoins, since it applies to the
  // rows after they are joined.
  if (select.SearchCondition() != nullptr) CalculateFieldRatings(*select.SearchCondition(), sql.Context(), ratings);

  for (auto& reference : select.TableReferenceList()) TurnJoins(*reference, tables, ratings);
  const std::vector<TQdbSqlTableReference*> order = JoinOrder(select.TableReferenceList(), tables, ratings);

  plan->BeginBuild(accessors);
  for (size_t i = 0; i < order.size(); ++i) {
    AddTree(*order[i], tables, *plan);
    // Each entry after the first is joined to what is there already, so entries a, b, c reach the
    // plan as a, b, cross, c, cross.
    if (i > 0) plan->AddOperator(tjtCrossJoin, nullptr);
  }
  plan->EndBuild();
  // Follows EndBuild because testing a condition early depends on where the relations stand in the
  // finished plan.
  if (select.SearchCondition() != nullptr) plan->TestEarly(*select.SearchCondition());

  // A value of a relation placed at the same or a later position is not known yet when the
  // rated relation is searched.
  for (TQdbTableRating& table : ratings) {
    const int position = plan->GetRltnPos(table.RltnIdx);
    for (TQdbFieldRating& field : table.FieldRatings)
      if (field.JoinedRltnIdx > 0 && plan->GetRltnPos(field.JoinedRltnIdx) >= position) {
        // Cleared rather than removed. With B at position 0 and A at 1, A.x = B.y remains a key
        // for A, but the same comparison rated for B is cleared, as A's value comes later.
        // Comparisons with constants have no joined relation and stay.
        field.FieldNo = 0;
        field.Rating = 0;
      }
  }
  for (TQdbTableRating& table : ratings) {
    TQdbSqlAccessor* accessor = sql.Context().FindAccessor(FCatalog.GetRelation(table.RltnIdx)->StdName());
    if (accessor == nullptr) continue;
    bool reverse = false;
    // The last argument forbids making an index: cheaper ways are tried first, and the call
    // further down allows it.
    int16_t indexNo = FindBestIndex(sql, *accessor, table.FieldRatings, reverse, false);
    // A relation that no index serves: read once per execution (the first; a correlated
    // sub-query's once per outer row), a scan costs less than making an index; read again
    // for every row before it, a key table made by one scan serves an equality of whole
    // numbers, else a key item table (an index in memory) made by one scan and a sort. Both
    // go with the plan and are made again at its next run: a correlated sub-query, run for
    // every outer row, makes a temporary index instead, which stays with its table.
    const bool again = plan->GetRltnPos(table.RltnIdx) > 0;
    // The tables held in memory are tried in order of cost, and when one is set the relation needs
    // no index range, so the rest of the turn is skipped.
    if (indexNo < 0 && again && SetKeyTable(*plan, table)) continue;
    if (indexNo < 0 && again && !FCorrelated && SetKeyItemTable(*plan, *accessor, table)) continue;
    if (indexNo < 0 && (again || FCorrelated))
      indexNo = FindBestIndex(sql, *accessor, table.FieldRatings, reverse, true);
    const TQdbSortDef* def = indexNo >= 0 ? sql.GetIndexDef(table.RltnIdx, indexNo) : nullptr;
    // Without an index the relation keeps no range and is read from end to end.
    if (def == nullptr) continue;
    TQdbIndexBounds bounds = CalculateIndexBounds(*accessor, *def, table.FieldRatings);
    plan->SetIndexRange(table.RltnIdx, indexNo, bounds, sql, *accessor);
  }
  // Comes after the indexes are chosen, since it gives way to any index set above.
  ServeOrderByIndex(Result, *plan);
  Result.SetQueryExecutionPlan(std::move(plan));
}

// Finds out once, after preparation, what each run would otherwise have to ask again: the results
// as result sets, whether the query is correlated, and whether link columns need resolving. The
// plan is built last because it depends on FCorrelated.
TQdbEngineResult TQdbQuery::InitExecution() {
  const TQdbEngineResult result = TQdbCommand::InitExecution();
  if (result.Failed()) return result;
  // Null where the relation is not a result set, as may be the case for a table filled by a
  // grouping or a set operation; the users of these pointers test for that or know the query type.
  FResultRows = dynamic_cast<TQdbResultSet*>(FResultSet);
  FIntermediateRows = dynamic_cast<TQdbResultSet*>(FIntermediateResultSet);
  FCorrelated = GetSqlQuery().IsCorrelated();
  if (TQdbSqlSelectExpression* select = Select(); select != nullptr && (FQueryType == tqtSimple || FQueryType == tqtGrouping))
    FFulltextSearches = std::make_unique<TQdbFulltextSearches>(select->SearchCondition());
  FResultLinks = false;
  for (int16_t n = 1; FResultSet != nullptr && n <= FResultSet->GetColumnCount(); ++n)
    if (const int16_t type = FResultSet->GetDataType(n); type == ctLink || type == ctRelation) FResultLinks = true;
  // Other kinds need no plan here: the sides of a set operation are queries with their own, and a
  // key set got its plan in CreateTableResult.
  if (FQueryType != tqtSimple && FQueryType != tqtGrouping) return result;
  TQdbRelation* rows = FQueryType == tqtSimple ? FResultSet : FIntermediateResultSet;
  return PhaseTwoStep([&] { BuildPlan(dynamic_cast<TQdbResultSet&>(*rows)); });
}

// ----- execution -----

void TQdbQuery::UpdateParameterValues(const TQdbSqlVariableList& Parameters) {
  // The result sets work on copies of the parameters made during preparation, so new values have
  // to be written into each of them as well as into the base command.
  if (FIntermediateRows != nullptr) FIntermediateRows->UpdateVariableValues(Parameters);
  if (FResultRows != nullptr) FResultRows->UpdateVariableValues(Parameters);
  TQdbCommand::UpdateParameterValues(Parameters);
}

// Runs the sub-commands first, because a set operation reads its sides' results and split
// sub-queries must have their values. Then the result is refilled in the way its kind needs. A
// live cursor on a bare table has no result set of its own and nothing to refill.
TQdbEngineResult TQdbQuery::Execute() {
  if (const TQdbEngineResult subs = TQdbCommand::Execute(); subs.Failed()) return subs;
  TQdbEngineResult result = TQdbEngineResult::Success();
  if (FQueryType == tqtSimple) {
    TQdbResultSet& rows = *FResultRows;
    // A live result finds its rows as they are read, unless sub-queries must run while the
    // statement holds its locks.
    rows.SetFindsOnDemand(FRequestedCursorType == tctLiveResult && !SplitsSubQueries() &&
                          (SubCommands() == nullptr || SubCommands()->CommandCount() == 0));
    // The full-text searches must have run before the plan reads rows that depend on them; if one
    // fails, the rows are not recalculated.
    if (FFulltextSearches) result = FFulltextSearches->Run(FCatalog);
    if (result.Succeeded()) result = rows.Recalc();
  } else if (FSetOperation) {
    // Tested before the query type, since an EXCEPT carries the same type as a bare table.
    result = FSetOperation->Fill();
  } else if (FQueryType == tqtGrouping) {
    // The grouping runs the intermediate's plan itself, one pass over its rows.
    if (FFulltextSearches) result = FFulltextSearches->Run(FCatalog);
    if (result.Succeeded()) result = FGrouping->Fill();
  } else if (TQdbResultSet* keySet = FResultRows; keySet != nullptr && GetIsTableReference()) {
    // CreateTableResult leaves the set closed, so the first run opens it and later ones find it
    // active.
    if (!keySet->GetActive()) result = keySet->Open(false);
    if (result.Succeeded()) result = keySet->Recalc();
  }
  // The catalogue resolves the link columns of every relation it opens or closes; a result's
  // own are resolved again for the tables open now.
  if (FResultLinks) FCatalog.CheckFiles(FResultSet->RltnIdx());
  // A success may carry a value from an inner step; it is replaced by a plain success so that
  // callers do not take that value for their own.
  return result.Failed() ? result : TQdbEngineResult::Success();
}

// Tells whether a prepared query can run again as it is: the index of a live result and the
// indexes used by the plans must still be the ones chosen. Results without a plan have nothing to
// check.
bool TQdbQuery::PlansHold() {
  if (!FLiveResultIndex.Holds()) return false;
  for (const TQdbResultSet* rows : {FResultRows, FIntermediateRows})
    if (rows != nullptr && rows->Plan() != nullptr && !rows->Plan()->IndexesHold()) return false;
  return TQdbCommand::PlansHold();
}

// The old working tree may have gone to a living result and has aliases and an expanded select
// list written into it, so the next preparation starts from a fresh copy.
void TQdbQuery::Unprepare() {
  ReleasePreparation();
  ResetWorkingTree();
}

// Takes the preparation apart from the users to what they use: first the grouping, the set
// operation and the accessors, then the base command's part, and the tables last. Afterwards the
// fields have their starting values again, but the working tree may be gone.
void TQdbQuery::ReleasePreparation() {
  // A result that lives on (a cursor reads it) keeps the conditions its plan tests.
  for (TQdbRelation* relation : {FResultSet, FIntermediateResultSet})
    if (auto* result = dynamic_cast<TQdbResultSet*>(relation); result != nullptr && FSqlCommand) {
      // The tree alone is enough when no sub-queries were split off. If there are some, its
      // conditions run them, so they have to live as long as the tree does and go along with it.
      if (!SplitsSubQueries())
        result->KeepStatementTree(std::move(FSqlCommand));
      else
        result->KeepStatementTree(std::make_unique<TKeptStatement>(std::move(FSqlCommand), std::move(FSubCommands)));
      // There is one tree to give away. For a grouped query it goes to the intermediate rows if
      // its result is not a result set, as their plan is the one that tests the conditions.
      break;
    }

  FGrouping.reset();
  FSetOperation.reset();
  FSetOperationSplit = false;
  FIntermediateAccessor.reset();
  FIntermediateResultSet = nullptr;
  FResultAccessor.reset();
  FResultSet = nullptr;
  FResultRows = nullptr;
  FIntermediateRows = nullptr;
  TQdbCommand::Unprepare();
  // Done only now that the accessors and helpers referring to these relations are gone and the
  // pointers to them are cleared.
  FCatalog.CloseUnneededTables(true, false);
  FUsedRelations = {};
  FAliases.clear();
  FCorrelated = false;
  FFulltextSearches.reset();
  FResultLinks = false;
  // CreateTableResult does not set the type itself, so a later preparation depends on this
  // starting value.
  FQueryType = tqtDirect;
  FLiveResultIndexNo = kNoIndex;
  FLiveResultIndex.Forget();
}

// Adds this query's relations to the lock lists: its aliases for reading, and the result and
// intermediate rows for writing, since Execute fills them. Results that the catalogue does not
// hold as tables are left out.
void TQdbQuery::GetTouchedRelations(TQdbLockLists& Lists) {
  TQdbCommand::GetTouchedRelations(Lists);
  if (!FCorrelated)
    for (const TQdbRltnIdx alias : FAliases) TQdbLockLists::Add(Lists.Read, alias);
  for (TQdbRelation* relation : {FIntermediateResultSet, FResultSet})
    if (relation != nullptr && FCatalog.GetTable(relation->RltnIdx()) != nullptr)
      TQdbLockLists::Add(Lists.Write, relation->RltnIdx());
}
