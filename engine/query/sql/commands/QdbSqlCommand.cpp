/*
 * Implements the command trees for queries, inserts, updates and deletes over a shared base: each
 * can write itself back as SQL, be walked by a visitor and be prepared in two phases. Phase 2
 * stores the context in FContext, and an enclosing command can lend its columns to a sub-query
 * only from then on. Insert and update write their values into the current record through
 * ExecuteAssignment, which relies on the column and value lists matching by position. While rows
 * are read, ReadOuterReferences refreshes the lent columns and flags a sub-query when a value has
 * changed; Recalc later clears that flag.
 */
#include "engine/query/sql/commands/QdbSqlCommand.h"

#include "engine/query/language/QdbSqlVariable.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/relations/QdbRelation.h"

namespace {

// "a, b" of the texts.
template <typename List, typename F>
std::u16string JoinTexts(const List& Items, F Text) {
  std::u16string text;
  for (size_t i = 0; i < Items.size(); ++i) {
    // The separator goes before each text but the first, so nothing trails and an empty list gives
    // an empty text.
    if (i > 0) text += u", ";
    text += Text(*Items[i]);
  }
  return text;
}

// The cast is unchecked: Column must be a single column reference whose first factor is a
// TQdbSimpleFactor.
TQdbSimpleFactor& ColumnFactor(const TQdbExpression& Column) {
  return *static_cast<TQdbSimpleFactor*>(Column.FirstFactor());
}

// Calculates Value and writes it into the column of the current record. A parameter that
// calculating would only copy (an insert's values mostly) is written from where it lies.
void Assign(TQdbExpression& Column, TQdbExpression& Value) {
  if (const TQdbDataValue* parameter = Value.ParameterInPlace()) {
    ColumnFactor(Column).AssignValue(*parameter, Value.DataType());
    return;
  }
  // The result lives in the expression and is reused from row to row, so it is emptied before each
  // calculation.
  Value.ResultValue = TQdbDataValue{};
  Value.Calculate(Value.ResultValue);
  // The value is passed with its own data type, not the column's.
  ColumnFactor(Column).AssignValue(Value.ResultValue, Value.DataType());
}

// The column expression prepares, the value takes the column as reference (an untyped
// parameter gets the column's type), then the value prepares.
void PrepareAssignment(TQdbExpression& Column, TQdbExpression& Value, TQdbSqlContext& Context,
                       TQdbPrepareOptions Options,
                       const TCheckForOuterReferenceEvent& OuterReference) {
  Column.Prepare(Context, Options, OuterReference);
  Value.FirstFactor()->SetReferenceExpression(Column);
  Value.Prepare(Context, Options, OuterReference);
}

// Found goes from false to true and is not reset, so each walk needs a new visitor.
class TCorrelationVisitor : public TQdbSyntaxNodeVisitor {
public:
  bool PerformOperation(TQdbSyntaxNode& Node) override {
    // AsFactor gives nullptr for a node that is no factor; such nodes are passed over.
    if (const TQdbFactor* factor = Node.AsFactor(); factor && factor->IsOuterReference())
      Found = true;
    return true;
  }
  bool Found = false;
};

}  // namespace

// Constructor and destructor stand here because the header only forward-declares TQdbSqlVariable,
// and a unique_ptr needs the complete type to delete it.
TSqlOuterReference::TSqlOuterReference() = default;
TSqlOuterReference::~TSqlOuterReference() = default;

// ----- TQdbSqlCommand -----

TQdbSqlCommand::TQdbSqlCommand(TQdbSqlCatalog* Catalog, std::u16string TableName)
    : FCatalog(Catalog), FTableName(std::move(TableName)) {}

TQdbSqlCommand::~TQdbSqlCommand() = default;

// The name is quoted because GetQdbColumnType takes this list apart again with SplitNameList.
std::u16string TQdbSqlCommand::TableList() const { return QuotedName(FTableName); }
std::u16string TQdbSqlCommand::AliasList() const { return u"\"\""; }

bool TQdbSqlCommand::ReferencesTable(std::u16string_view TableName) const {
  return IsTableNameEqual(TableName, FTableName);
}

void TQdbSqlCommand::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  // A command without children visits itself alone. The overrides also visit the command first and
  // its children after it.
  Visitor.PerformOperation(*this);
}

bool TQdbSqlCommand::CheckForOuterReference(TQdbSqlQuery&, const std::u16string&,
                                            TQdbSqlVariable*&) {
  // By default a command lends no columns to sub-queries; the insert command keeps this answer.
  return false;
}

void TQdbSqlCommand::PreparePhase1(TQdbSqlContext&, TQdbPrepareOptions,
                                   const TCheckForOuterReferenceEvent&) {}

void TQdbSqlCommand::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions,
                                   const TCheckForOuterReferenceEvent&) {
  // ProvideOuterReference refuses until this pointer is set.
  FContext = &Context;
  FIsPrepared = true;
}

bool TQdbSqlCommand::GetQdbColumnType(std::u16string_view ColumnName, int16_t& ColumnType) const {
  if (FCatalog == nullptr) return false;
  std::u16string_view name = ColumnName;
  // "{Books.Pages}" becomes "Books.Pages". The size test comes first so that front() and back()
  // are not called on an empty name.
  if (name.size() >= 2 && name.front() == u'{' && name.back() == u'}')
    name = name.substr(1, name.size() - 2);
  // TableList is virtual: a query gives the tables of its table expression, an insert its own
  // table followed by those of its source query.
  std::vector<std::u16string> tables = SplitNameList(TableList());
  // "Books.Pages" is split at the first dot: only tables equal to Books stay in the list and Pages
  // is looked up in them. Without a dot every table stays, and the first in list order that has
  // the column decides.
  const size_t dot = name.find(u'.');
  if (dot != std::u16string_view::npos) {
    const std::u16string_view table = name.substr(0, dot);
    name = name.substr(dot + 1);
    std::erase_if(tables, [table](const std::u16string& t) { return !IsTableNameEqual(t, table); });
  }
  for (const auto& table : tables) {
    TQdbRelation* relation = FCatalog->FindRelation(table);
    if (relation == nullptr) continue;
    const int16_t column = relation->FindColumn(std::u16string(name), false);
    // FindColumn counts from 1 while GetColumnDef counts from 0, so column 3 is read as definition
    // 2. A number outside 1 to GetCount() counts as not found, and the next table is tried.
    if (column < 1 || column > relation->ColumnDefs().GetCount()) continue;
    ColumnType = relation->ColumnDefs().GetColumnDef(column - 1)->GetColumnType();
    return true;
  }
  return false;
}

bool TQdbSqlCommand::ProvideOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                                           TQdbSqlVariable*& Variable) {
  // Before phase 2 there is no context to search. Here and on an unknown column Variable stays as
  // the caller passed it.
  if (FContext == nullptr) return false;
  TQdbSqlAccessor* accessor = nullptr;
  int fieldNo = 0;
  int rltnPos = 0;
  if (!FContext->FindField(ColumnName, accessor, fieldNo, rltnPos)) return false;
  // Each call creates its own reference, so a column asked for twice gets two variables, each tied
  // to the sub-query that asked.
  auto reference = std::make_unique<TSqlOuterReference>();
  reference->SubQuery = &Source;
  reference->Accessor = accessor;
  reference->FieldNo = static_cast<int16_t>(fieldNo);
  reference->Variable = std::make_unique<TQdbSqlVariable>(
      ColumnName, TQdbDataType::GetVariableType(accessor->GetFieldType(fieldNo)));
  // The plain pointer stays valid after the move below, because only ownership of the variable
  // moves. It lives as long as this command keeps the reference.
  Variable = reference->Variable.get();
  FOuterReferences.push_back(std::move(reference));
  return true;
}

void TQdbSqlCommand::ReadOuterReferences() {
  for (auto& reference : FOuterReferences) {
    TQdbSqlVariable& variable = *reference->Variable;
    TQdbDataValue current;
    // The column is read in the variable's data type, so the comparison below has the same type on
    // both sides.
    reference->Accessor->GetValue(reference->FieldNo, current, variable.DataType());
    // An unchanged value leaves the sub-query alone: stored 5 and current 5 skip, stored 5 and
    // current 7 store 7 and flag it. An empty stored value never counts as unchanged, so the first
    // row always gets through, and so does each row that follows an empty one.
    if (!TQdbDataType::IsEmpty(variable.Value()) &&
        TQdbDataType::Compare(current, variable.Value(), variable.DataType(), variable.DataType(),
                              0) == cmpEqual)
      continue;
    variable.SetValue(current, variable.DataType());
    // This only raises the flag; the calculation itself waits for Recalc.
    reference->SubQuery->OuterReferenceModified();
  }
}

// ----- TQdbSqlQuery -----

TQdbSqlQuery::TQdbSqlQuery(TQdbSqlCatalog* Catalog, TQdbSqlCommand* ParentCommand,
                           std::unique_ptr<TQdbSqlTableExpression> TableExpression)
    : TQdbSqlCommand(Catalog),
      FParentCommand(ParentCommand),
      FTableExpression(std::move(TableExpression)),
      FSortSpecificationList(std::make_unique<TQdbSqlSortSpecificationList>()) {}

TQdbSqlQuery::~TQdbSqlQuery() = default;

// Walks the whole tree at each call and keeps no answer. It relies on the factors already knowing
// whether they are outer references.
bool TQdbSqlQuery::IsCorrelated() {
  TCorrelationVisitor visitor;
  TraverseDepthFirst(visitor);
  return visitor.Found;
}

bool TQdbSqlQuery::IsPrimitiveQuery() const {
  return FTableExpression->TableExpression() == nullptr &&
         FTableExpression->TableTerm()->TableTerm() == nullptr;
}

void TQdbSqlQuery::Recalc() {
  // The flag is cleared after the callback, so a callback that throws leaves the query still
  // marked for recalculation. Without a callback just the flag is cleared.
  if (FOnRecalc) FOnRecalc();
  FMustRecalc = false;
}

std::u16string TQdbSqlQuery::TableList() const { return FTableExpression->TableList(); }
std::u16string TQdbSqlQuery::AliasList() const { return FTableExpression->AliasList(); }

std::u16string TQdbSqlQuery::SqlText() const {
  std::u16string text = FTableExpression->SqlText();
  if (FSortSpecificationList->Count() > 0) {
    text += u" ORDER BY ";
    for (int i = 0; i < FSortSpecificationList->Count(); ++i) {
      if (i > 0) text += u", ";
      text += FSortSpecificationList->GetItem(i).SqlText();
    }
  }
  return text;
}

bool TQdbSqlQuery::ReferencesTable(std::u16string_view TableName) const {
  // There is no select expression when the query is not a single SELECT block, and the answer is
  // then false even if one of its parts reads the table.
  const TQdbSqlSelectExpression* select = FTableExpression->SelectExpression();
  if (select == nullptr) return false;
  for (const auto& reference : select->TableReferenceList())
    if (reference->ContainsTableName(TableName)) return true;
  return false;
}

// The walk covers the table expression but not the sort specifications.
void TQdbSqlQuery::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FTableExpression->TraverseDepthFirst(Visitor);
}

bool TQdbSqlQuery::CheckForOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                                          TQdbSqlVariable*& Variable) {
  return ProvideOuterReference(Source, ColumnName, Variable);
}

void TQdbSqlQuery::PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                 const TCheckForOuterReferenceEvent& OuterReference) {
  FTableExpression->ReplaceAliases();
  const std::vector<std::u16string> internal = SplitNameList(FTableExpression->InternalNameList());
  const std::vector<std::u16string> aliases = SplitNameList(FTableExpression->AliasList());
  // Internal names and aliases are paired by position, up to the end of the shorter list. With an
  // alias b, ORDER BY b.Title then names the internal name of that table instead of b.
  for (size_t i = 0; i < internal.size() && i < aliases.size(); ++i)
    for (int s = 0; s < FSortSpecificationList->Count(); ++s)
      FSortSpecificationList->GetItem(s).ReplaceAlias(aliases[i], internal[i]);
  // Runs last, when the aliases are already gone from both the table expression and the sort
  // order.
  FTableExpression->PreparePhase1(Context, Options, OuterReference);
}

void TQdbSqlQuery::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                 const TCheckForOuterReferenceEvent& OuterReference) {
  // Set before the table expression is prepared, so that a sub-query prepared inside it can
  // already obtain columns of this query through CheckForOuterReference.
  FContext = &Context;
  FTableExpression->PreparePhase2(Context, Options, OuterReference);
  FIsPrepared = true;
  // Nothing has been calculated for this context yet, so the query starts out marked.
  FMustRecalc = true;
}

// ----- TQdbSqlInsertCommand -----

TQdbSqlInsertCommand::TQdbSqlInsertCommand(TQdbSqlCatalog* Catalog, std::u16string TableName)
    : TQdbSqlCommand(Catalog, std::move(TableName)) {}

TQdbSqlInsertCommand::~TQdbSqlInsertCommand() = default;

std::u16string TQdbSqlInsertCommand::GetColumnName(int Index) const {
  // at() throws std::out_of_range for an index outside the column list.
  return ColumnFactor(*FColumns.at(Index)).ColumnNameOrLiteral();
}

std::unique_ptr<TQdbSqlQuery> TQdbSqlInsertCommand::ReplaceSourceQuery(std::u16string_view TableName) {
  std::unique_ptr<TQdbSqlQuery> previous = std::move(FSourceQuery);
  // The new query has this insert as its parent and is not prepared here.
  FSourceQuery = std::make_unique<TQdbSqlQuery>(
      FCatalog, this, TQdbSqlTableExpression::CreateTable(std::u16string(TableName)));
  return previous;
}

void TQdbSqlInsertCommand::ExecuteAssignment() {
  // Checked before the first write, so a mismatch leaves the record untouched: three columns with
  // two values throw. PreparePhase1 skips its own count check when there is a source query, so
  // such an insert is first checked here.
  if (FColumns.size() > FValues.size())
    throw ESqlCommand(TQdbEngineCode::NumberOfColumnsDoesNotFit);
  for (size_t i = 0; i < FColumns.size(); ++i) Assign(*FColumns[i], *FValues[i]);
}

std::u16string TQdbSqlInsertCommand::TableList() const {
  std::u16string list = QuotedName(FTableName);
  if (FSourceQuery) {
    const std::u16string source = FSourceQuery->TableList();
    // A source without tables adds no comma, which would otherwise leave an empty last entry in
    // the list.
    if (!source.empty()) list += u"," + source;
  }
  return list;
}

std::u16string TQdbSqlInsertCommand::SqlText() const {
  std::u16string text = u"INSERT INTO " + FTableName;
  if (!FColumns.empty()) {
    std::u16string names;
    for (int i = 0; i < ColumnCount(); ++i) names += GetColumnName(i) + u", ";
    // Each name was added with ", " after it, so the last two characters are cut: "Title, Pages, "
    // becomes "Title, Pages". The test above guarantees at least one name.
    text += u" (" + names.substr(0, names.size() - 2) + u") ";
  }
  // A source query takes precedence; any values are then left out of the text, as they are in
  // TraverseDepthFirst.
  if (FSourceQuery) return text + u" " + FSourceQuery->SqlText();
  return text + u" VALUES(" +
         JoinTexts(FValues, [](const TQdbExpression& e) { return e.SqlText(); }) + u") ";
}

void TQdbSqlInsertCommand::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FSourceQuery) {
    FSourceQuery->TraverseDepthFirst(Visitor);
    return;
  }
  for (auto& value : FValues) value->TraverseDepthFirst(Visitor);
}

void TQdbSqlInsertCommand::PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                         const TCheckForOuterReferenceEvent& OuterReference) {
  // For an INSERT without a column list: with a table of Name and Rows, two values get both
  // columns, while one value gets Name alone and still passes the count check below.
  if (FColumns.empty() && !FSourceQuery) {
    TQdbRelation* relation = FCatalog != nullptr ? FCatalog->FindRelation(FTableName) : nullptr;
    if (relation == nullptr) throw ESqlCommand(TQdbEngineCode::UnknownIdentifier, FTableName);
    // A value beyond the table's columns would be lost.
    if (ValueCount() > relation->ColumnDefs().GetCount())
      throw ESqlCommand(TQdbEngineCode::NumberOfColumnsDoesNotFit);
    // The columns are added to the tree itself, so preparing the command again finds a column list
    // and does not add them twice.
    for (int i = 0; i < ValueCount(); ++i)
      AddColumn(TQdbExpression::CreateFactor(
          TQdbSimpleFactor::CreateColumnReference(relation->ColumnDefs().GetColumnDef(i)->Name)));
  }
  if (FSourceQuery) {
    FSourceQuery->PreparePhase1(Context, Options, OuterReference);
    // With a source query neither the columns nor the counts are looked at here.
    return;
  }
  // A column without a value, or a value without a column.
  if (FColumns.size() != FValues.size())
    throw ESqlCommand(TQdbEngineCode::NumberOfColumnsDoesNotFit);
  for (size_t i = 0; i < FColumns.size(); ++i)
    PrepareAssignment(*FColumns[i], *FValues[i], Context, Options, OuterReference);
}

// Unlike phase 1, this is not passed on to the source query.
void TQdbSqlInsertCommand::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions,
                                         const TCheckForOuterReferenceEvent&) {
  FContext = &Context;
  FIsPrepared = true;
}

void TQdbSqlInsertCommand::Optimize() {
  if (FSourceQuery) FSourceQuery->Optimize();
}

// ----- TQdbSqlUpdateCommand -----

TQdbSqlUpdateCommand::TQdbSqlUpdateCommand(TQdbSqlCatalog* Catalog, std::u16string TableName)
    : TQdbSqlCommand(Catalog, std::move(TableName)) {}

TQdbSqlUpdateCommand::~TQdbSqlUpdateCommand() = default;

bool TQdbSqlUpdateCommand::HasSubQueries() const {
  // FSubQueries has an entry for each assignment, nullptr where an expression stands, so its size
  // says nothing about sub-queries.
  for (const auto& query : FSubQueries)
    if (query) return true;
  return false;
}

// AddExpression and AddSubQuery each append to both lists, with nullptr on the side not used. This
// keeps entry i of either list belonging to column i, so columns and assignments must be added in
// the same order.
void TQdbSqlUpdateCommand::AddExpression(std::unique_ptr<TQdbExpression> Expression) {
  FExpressions.push_back(std::move(Expression));
  FSubQueries.push_back(nullptr);
}

void TQdbSqlUpdateCommand::AddSubQuery(std::unique_ptr<TQdbSqlQuery> SubQuery) {
  FExpressions.push_back(nullptr);
  FSubQueries.push_back(std::move(SubQuery));
}

void TQdbSqlUpdateCommand::ReplaceExpression(int Index, std::unique_ptr<TQdbExpression> Expression) {
  // The sub-query entry is not touched; while one stands at Index it still takes precedence over
  // the new expression.
  FExpressions.at(Index) = std::move(Expression);
}

std::unique_ptr<TQdbSqlQuery> TQdbSqlUpdateCommand::ReplaceSubquery(
    int Index, std::unique_ptr<TQdbSqlQuery> Query) {
  // After the swap Query holds the former sub-query. If nullptr was put in its place, the column
  // needs an expression through ReplaceExpression, or Assigned throws.
  std::swap(FSubQueries.at(Index), Query);
  return Query;
}

TQdbExpression& TQdbSqlUpdateCommand::Assigned(int Index) const {
  // An index past the end of the list is treated like an empty entry, so both end in the same
  // error, which names the column.
  TQdbExpression* expression = Index < ExpressionCount() ? FExpressions[Index].get() : nullptr;
  if (expression == nullptr)
    throw ESqlCommand(TQdbEngineCode::DoesNotEvaluateToValue, GetColumn(Index).SqlText());
  return *expression;
}

void TQdbSqlUpdateCommand::ExecuteAssignment() {
  // Columns are handled from left to right, each value being written before the next is
  // calculated. Columns with a sub-query are passed over.
  for (int i = 0; i < ColumnCount(); ++i)
    if (!FSubQueries.at(i)) Assign(*FColumns[i], Assigned(i));
}

bool TQdbSqlUpdateCommand::CheckForOuterReference(TQdbSqlQuery& Source,
                                                  const std::u16string& ColumnName,
                                                  TQdbSqlVariable*& Variable) {
  return ProvideOuterReference(Source, ColumnName, Variable);
}

std::u16string TQdbSqlUpdateCommand::SqlText() const {
  std::u16string text = u"UPDATE " + FTableName + u" SET ";
  for (int i = 0; i < ColumnCount(); ++i) {
    if (i > 0) text += u", ";
    // A sub-query is written in parentheses, as in "Pages = (SELECT ...)". If a column has neither
    // sub-query nor expression, Assigned throws here too.
    text += ColumnFactor(GetColumn(i)).ColumnNameOrLiteral() + u" = " +
            (FSubQueries.at(i) ? u"(" + FSubQueries[i]->SqlText() + u")" : Assigned(i).SqlText());
  }
  if (FSearchCondition) text += u" WHERE " + FSearchCondition->SqlText();
  return text;
}

// Visits the assigned expressions, the condition and then the sub-queries; the target columns are
// left out.
void TQdbSqlUpdateCommand::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (auto& expression : FExpressions)
    if (expression) expression->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
  for (auto& query : FSubQueries)
    if (query) query->TraverseDepthFirst(Visitor);
}

void TQdbSqlUpdateCommand::PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                         const TCheckForOuterReferenceEvent& OuterReference) {
  // For a column with a sub-query only the target is prepared; the sub-query itself is not
  // prepared here.
  for (int i = 0; i < ColumnCount(); ++i)
    if (FSubQueries.at(i)) FColumns[i]->Prepare(Context, Options, OuterReference);
    else PrepareAssignment(*FColumns[i], Assigned(i), Context, Options, OuterReference);
}

void TQdbSqlUpdateCommand::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                         const TCheckForOuterReferenceEvent& OuterReference) {
  // The context comes before the condition, so that sub-queries inside the condition can already
  // ask for columns of the updated table.
  FContext = &Context;
  // Without a WHERE clause the condition is nullptr, here and in the other methods that use it.
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options, OuterReference);
  FIsPrepared = true;
}

void TQdbSqlUpdateCommand::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
}

// ----- TQdbSqlDeleteCommand -----

TQdbSqlDeleteCommand::TQdbSqlDeleteCommand(TQdbSqlCatalog* Catalog, std::u16string TableName)
    : TQdbSqlCommand(Catalog, std::move(TableName)) {}

TQdbSqlDeleteCommand::~TQdbSqlDeleteCommand() = default;

std::u16string TQdbSqlDeleteCommand::SqlText() const {
  std::u16string text = u"DELETE FROM " + FTableName;
  // Without a condition the text ends after the table name, which in SQL deletes all rows.
  if (FSearchCondition) text += u" WHERE " + FSearchCondition->SqlText();
  return text;
}

void TQdbSqlDeleteCommand::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
}

// Lets a sub-query in the WHERE clause read columns of the row the delete is looking at.
bool TQdbSqlDeleteCommand::CheckForOuterReference(TQdbSqlQuery& Source, const std::u16string& ColumnName,
                                                  TQdbSqlVariable*& Variable) {
  return ProvideOuterReference(Source, ColumnName, Variable);
}

void TQdbSqlDeleteCommand::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                         const TCheckForOuterReferenceEvent& OuterReference) {
  // All preparation of a delete happens in this phase, as it keeps the empty phase 1 of the base.
  // The context is set first for the same reason as in the update command.
  FContext = &Context;
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options, OuterReference);
  FIsPrepared = true;
}

void TQdbSqlDeleteCommand::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
}
