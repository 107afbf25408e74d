/*
 * Holds, prints, copies, simplifies and prepares the syntax tree of a query body. A table
 * expression chains terms by UNION or EXCEPT, a term chains primitives by INTERSECT, and a
 * primitive is a SELECT block, a named table or a table expression in brackets, which closes the
 * circle. Calls run down from the table expression, the first operand before the rest of the
 * chain. Parents own their children through unique_ptr, so cloning is deep and the Replace methods
 * hand the old child to the caller. Optimize exchanges nodes, so raw pointers taken from the tree
 * earlier may dangle after it.
 */
#include "engine/query/sql/trees/QdbSqlTableExpression.h"

#include "engine/foundation/text/vnCollation.h"
#include "engine/storage/relations/QdbRelation.h"
#include "platform/rtl/StringList.h"

namespace {

// A, "," and B; either alone when the other is empty.
std::u16string JoinLists(const std::u16string& A, const std::u16string& B) {
  // Returning the other list unchanged avoids a stray comma at either end, which would add an
  // entry that belongs to no table.
  if (A.empty()) return B;
  if (B.empty()) return A;
  return A + u"," + B;
}

// Deep copy of an optional child: a null pointer stays null, so the copy constructors below need
// no tests of their own.
template <typename T>
std::unique_ptr<T> CloneOf(const std::unique_ptr<T>& Node) {
  return Node ? Node->Clone() : nullptr;
}

// tjtNone gives an empty text, so SqlText then writes just two spaces between the sides of the
// join.
std::u16string JoinWords(TQdbJoinType JoinType) {
  switch (JoinType) {
    case tjtCrossJoin: return u"CROSS JOIN";
    case tjtInnerJoin: return u"INNER JOIN";
    case tjtLeftOuterJoin: return u"LEFT OUTER JOIN";
    case tjtRightOuterJoin: return u"RIGHT OUTER JOIN";
    case tjtFullOuterJoin: return u"FULL OUTER JOIN";
    default: return {};
  }
}

}  // namespace

bool IsTableNameEqual(std::u16string_view TableName1, std::u16string_view TableName2) {
  return CompareNamesBuiltIn(TQdbRelation::CalcStdTableName(TableName1),
                             TQdbRelation::CalcStdTableName(TableName2)) == 0;
}

// The name a"b becomes "a""b". An empty name becomes a pair of quotes, not an empty text, so
// JoinLists still counts it as an entry and the positions in parallel lists stay aligned.
std::u16string QuotedName(std::u16string_view Name) {
  std::u16string text = u"\"";
  for (char16_t ch : Name) {
    text += ch;
    if (ch == u'"') text += u'"';
  }
  return text + u"\"";
}

// Takes apart what QuotedName and JoinLists put together, leaving the parsing to the string list.
// ReplaceAliases pairs the results of two such calls by index, so the order of the entries must be
// kept.
std::vector<std::u16string> SplitNameList(std::u16string_view List) {
  TStringList list;
  list.SetCommaText(List);
  std::vector<std::u16string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

// ----- TQdbSqlTableSimplePrimitive -----

TQdbSqlTableSimplePrimitive::TQdbSqlTableSimplePrimitive(std::u16string TableName)
    : FTableName(std::move(TableName)) {}

// Defined here because the header declares this class, with its unique_ptr member, while
// TQdbSqlTableExpression is still an incomplete type; deleting the expression needs the full one.
TQdbSqlTableSimplePrimitive::~TQdbSqlTableSimplePrimitive() = default;

// The base copy carries the internal name over. The inner expression is cloned, so the copy and
// its source share no nodes.
TQdbSqlTableSimplePrimitive::TQdbSqlTableSimplePrimitive(const TQdbSqlTableSimplePrimitive& Source)
    : TQdbSqlTablePrimitive(Source),
      FTableName(Source.FTableName),
      FAliasName(Source.FAliasName),
      FTableExpression(CloneOf(Source.FTableExpression)) {}

// FTableName keeps its value, but a non-null expression takes precedence over it in TableList and
// SqlText. AliasName still falls back to the table name when no alias is set.
void TQdbSqlTableSimplePrimitive::SetTableExpression(std::unique_ptr<TQdbSqlTableExpression> E) {
  FTableExpression = std::move(E);
}

// Moving the member out leaves it null, which is what turns the primitive into a plain table and
// makes IsTrivial true. The result is null when there was no inner expression.
std::unique_ptr<TQdbSqlTableExpression> TQdbSqlTableSimplePrimitive::ReplaceTableExpression(
    std::u16string TableName) {
  FTableName = std::move(TableName);
  return std::move(FTableExpression);
}

// An expression in brackets contributes an empty text here, not its inner tables, whereas
// AliasList and InternalNameList still give one entry for the primitive.
std::u16string TQdbSqlTableSimplePrimitive::TableList() const {
  return FTableExpression ? std::u16string() : QuotedName(FTableName);
}
std::u16string TQdbSqlTableSimplePrimitive::AliasList() const { return QuotedName(AliasName()); }
// Unlike a table reference, the primitive does not fall back to the table name: an unset internal
// name gives an entry of two quotes. The list still has one entry, in step with AliasList.
std::u16string TQdbSqlTableSimplePrimitive::InternalNameList() const {
  return QuotedName(InternalName());
}

std::u16string TQdbSqlTableSimplePrimitive::SqlText() const {
  // The brackets keep the set operations of the inner expression together when this text becomes
  // an operand of an outer one.
  if (FTableExpression) return u"(" + FTableExpression->SqlText() + u") ";
  return u"TABLE " + FTableName;
}

// The copy constructor is private, so make_unique cannot call it and the object is created with
// new. The same applies to the other Clone methods that use new.
std::unique_ptr<TQdbSqlTablePrimitive> TQdbSqlTableSimplePrimitive::Clone() const {
  return std::unique_ptr<TQdbSqlTablePrimitive>(new TQdbSqlTableSimplePrimitive(*this));
}

// Only the content of the brackets is simplified here. Removing the brackets themselves is up to
// the table expression that holds this primitive, as it has to take over the inner parts.
void TQdbSqlTableSimplePrimitive::Optimize() {
  if (FTableExpression) FTableExpression->Optimize();
}

void TQdbSqlTableSimplePrimitive::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FTableExpression) FTableExpression->TraverseDepthFirst(Visitor);
}

// ----- TQdbSqlSelectElement -----

TQdbSqlSelectElement::TQdbSqlSelectElement(std::unique_ptr<TQdbExpression> ScalarExpression)
    : FScalarExpression(std::move(ScalarExpression)) {}

// An empty name makes the element a plain asterisk, because the kind of an element is derived from
// which of its two fields is filled.
TQdbSqlSelectElement::TQdbSqlSelectElement(std::u16string TableName)
    : FTableName(std::move(TableName)) {}

// For both asterisk forms the cloned expression is null, and the table name copied afterwards
// tells them apart again.
std::unique_ptr<TQdbSqlSelectElement> TQdbSqlSelectElement::Clone() const {
  auto copy = std::make_unique<TQdbSqlSelectElement>(CloneOf(FScalarExpression));
  copy->FTableName = FTableName;
  return copy;
}

// ----- TQdbSqlTableReference -----

TQdbSqlTableReference::TQdbSqlTableReference(std::u16string TableName)
    : FIsJoinedTable(TableName.empty()), FTableAlias(TableName), FTableName(std::move(TableName)) {}

TQdbSqlTableReference::~TQdbSqlTableReference() = default;

// The node base is default-constructed, not copied, so the copy starts with a fresh base. Both
// sides and the ON condition are cloned recursively, which copies a whole join tree.
TQdbSqlTableReference::TQdbSqlTableReference(const TQdbSqlTableReference& Source)
    : TQdbSyntaxNode(),
      FIsJoinedTable(Source.FIsJoinedTable),
      FTableAlias(Source.FTableAlias),
      FInternalName(Source.FInternalName),
      FTableName(Source.FTableName),
      FJoinType(Source.FJoinType),
      FSqlTableReferenceLeft(CloneOf(Source.FSqlTableReferenceLeft)),
      FSqlTableReferenceRight(CloneOf(Source.FSqlTableReferenceRight)),
      FSearchCondition(CloneOf(Source.FSearchCondition)) {}

std::unique_ptr<TQdbSqlTableReference> TQdbSqlTableReference::Clone() const {
  return std::unique_ptr<TQdbSqlTableReference>(new TQdbSqlTableReference(*this));
}

// A join needs both sides before its name lists, SqlText or prepare phases are used, since these
// follow both pointers without a test.
void TQdbSqlTableReference::SetTableReferenceLeft(std::unique_ptr<TQdbSqlTableReference> R) {
  FIsJoinedTable = true;
  FSqlTableReferenceLeft = std::move(R);
}

void TQdbSqlTableReference::SetTableReferenceRight(std::unique_ptr<TQdbSqlTableReference> R) {
  FIsJoinedTable = true;
  FSqlTableReferenceRight = std::move(R);
}

// A LEFT OUTER JOIN B keeps the same row pairs as B RIGHT OUTER JOIN A, so the type has to turn
// with the sides. Cross, inner and full joins are symmetric and keep their type, and the ON
// condition stays valid because it does not depend on the order of the sides.
void TQdbSqlTableReference::Swap() {
  std::swap(FSqlTableReferenceLeft, FSqlTableReferenceRight);
  if (FJoinType == tjtLeftOuterJoin)
    FJoinType = tjtRightOuterJoin;
  else if (FJoinType == tjtRightOuterJoin)
    FJoinType = tjtLeftOuterJoin;
}

// For a join only the tables below it count; an alias set on the join itself is not compared. A
// missing side counts as not containing the name.
bool TQdbSqlTableReference::ContainsTableName(std::u16string_view Name) const {
  if (FIsJoinedTable)
    return (FSqlTableReferenceLeft && FSqlTableReferenceLeft->ContainsTableName(Name)) ||
           (FSqlTableReferenceRight && FSqlTableReferenceRight->ContainsTableName(Name));
  return IsTableNameEqual(Name, FTableName) || IsTableNameEqual(Name, InternalName()) ||
         IsTableNameEqual(Name, FTableAlias);
}

// Lists the leaves of the join tree from left to right: a join of (A, B) with C gives "A","B","C".
// TableAliasList and InternalNameList walk the same way, which is what makes their entries match
// by position.
std::u16string TQdbSqlTableReference::TableList() const {
  if (!FIsJoinedTable) return QuotedName(FTableName);
  return JoinLists(FSqlTableReferenceLeft->TableList(), FSqlTableReferenceRight->TableList());
}

std::u16string TQdbSqlTableReference::TableAliasList() const {
  if (!FIsJoinedTable) return QuotedName(FTableAlias);
  return JoinLists(FSqlTableReferenceLeft->TableAliasList(),
                   FSqlTableReferenceRight->TableAliasList());
}

// InternalName falls back to the table name, so before internal names are set this list equals
// TableList.
std::u16string TQdbSqlTableReference::InternalNameList() const {
  if (!FIsJoinedTable) return QuotedName(InternalName());
  return JoinLists(FSqlTableReferenceLeft->InternalNameList(),
                   FSqlTableReferenceRight->InternalNameList());
}

std::u16string TQdbSqlTableReference::SqlText() const {
  std::u16string text;
  if (!FIsJoinedTable) {
    text = FTableName;
  } else {
    text = FSqlTableReferenceLeft->SqlText() + u" " + JoinWords(FJoinType) + u" " +
           FSqlTableReferenceRight->SqlText();
    if (FSearchCondition) text += u"\n\rON (" + FSearchCondition->SqlText() + u")";
  }
  // A new reference has its name as alias, so nothing is added for it; table t with alias x gives
  // "t x". The comparison is exact, so an alias that differs only in case is written too. A join
  // has no name, so an alias set on it follows the ON condition.
  if (FTableAlias != FTableName) text += u" " + FTableAlias;
  return text;
}

// Only ON conditions change, at each level of the join tree. FTableAlias keeps its value, so
// TableAliasList gives the same entries before and after a replacement.
void TQdbSqlTableReference::ReplaceAlias(std::u16string_view Alias,
                                         std::u16string_view InternalName) {
  if (FSqlTableReferenceLeft) FSqlTableReferenceLeft->ReplaceAlias(Alias, InternalName);
  if (FSqlTableReferenceRight) FSqlTableReferenceRight->ReplaceAlias(Alias, InternalName);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(Alias, InternalName);
}

void TQdbSqlTableReference::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  if (FSqlTableReferenceLeft) FSqlTableReferenceLeft->TraverseDepthFirst(Visitor);
  if (FSqlTableReferenceRight) FSqlTableReferenceRight->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
}

// Phase 1 only descends through the joins and stops at named tables; ON conditions are left to
// phase 2.
void TQdbSqlTableReference::PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options) {
  if (!FIsJoinedTable) return;
  FSqlTableReferenceLeft->PreparePhase1(Context, Options);
  FSqlTableReferenceRight->PreparePhase1(Context, Options);
}

void TQdbSqlTableReference::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options) {
  if (!FIsJoinedTable) return;
  FSqlTableReferenceLeft->PreparePhase2(Context, Options);
  FSqlTableReferenceRight->PreparePhase2(Context, Options);
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options);
}

// ----- TQdbSqlSelectExpression -----

TQdbSqlSelectExpression::TQdbSqlSelectExpression() = default;
TQdbSqlSelectExpression::~TQdbSqlSelectExpression() = default;

// Labels are copied as a whole and the elements cloned in the same order, so label i still belongs
// to element i. The clones have new addresses: AddLabelForSelectElement on the copy must be given
// one of the copy's own elements.
TQdbSqlSelectExpression::TQdbSqlSelectExpression(const TQdbSqlSelectExpression& Source)
    : TQdbSqlTablePrimitive(Source),
      FLabelList(Source.FLabelList),
      FSearchCondition(CloneOf(Source.FSearchCondition)),
      FGroupByRasterBegin(CloneOf(Source.FGroupByRasterBegin)),
      FGroupByRasterEnd(CloneOf(Source.FGroupByRasterEnd)),
      FGroupByRasterStep(CloneOf(Source.FGroupByRasterStep)),
      FHavingCondition(CloneOf(Source.FHavingCondition)),
      FDistinct(Source.FDistinct),
      FVirtualRelations(Source.FVirtualRelations),
      FTopCount(Source.FTopCount) {
  // Vectors of unique_ptr cannot be copied in the initializer list, so their nodes are cloned one
  // by one here.
  for (const auto& element : Source.FSelectElements) FSelectElements.push_back(element->Clone());
  for (const auto& reference : Source.FTableReferences)
    FTableReferences.push_back(reference->Clone());
  for (const auto& e : Source.FGroupByExpressions) FGroupByExpressions.push_back(e->Clone());
}

std::unique_ptr<TQdbSqlTablePrimitive> TQdbSqlSelectExpression::Clone() const {
  return std::unique_ptr<TQdbSqlTablePrimitive>(new TQdbSqlSelectExpression(*this));
}

void TQdbSqlSelectExpression::AddSelectElement(std::unique_ptr<TQdbSqlSelectElement> Element) {
  FSelectElements.push_back(std::move(Element));
  // Keeps FLabelList exactly as long as FSelectElements; SqlText and RemoveSelectElement index
  // both with the same number.
  FLabelList.emplace_back();
}

// The element is found by address, not by content, so two equal expressions can carry different
// labels. If the element is not in this block, nothing changes.
void TQdbSqlSelectExpression::AddLabelForSelectElement(std::u16string Label,
                                                       const TQdbSqlSelectElement& Element) {
  for (size_t i = 0; i < FSelectElements.size(); ++i)
    if (FSelectElements[i].get() == &Element) FLabelList[i] = std::move(Label);
}

// An index out of range, including a negative one, makes at() throw before either list is touched.
// The element is moved out first, so erase only drops an empty slot; erasing the label too keeps
// the lists parallel: labels x, y, z become x, z for index 1.
std::unique_ptr<TQdbSqlSelectElement> TQdbSqlSelectExpression::RemoveSelectElement(int Index) {
  std::unique_ptr<TQdbSqlSelectElement> element = std::move(FSelectElements.at(Index));
  FSelectElements.erase(FSelectElements.begin() + Index);
  FLabelList.erase(FLabelList.begin() + Index);
  return element;
}

void TQdbSqlSelectExpression::AddTableReference(std::unique_ptr<TQdbSqlTableReference> Reference) {
  FTableReferences.push_back(std::move(Reference));
}

// Replaces all three parts at once. IsRastered looks only at Begin, so passing a null Begin
// switches the raster off.
void TQdbSqlSelectExpression::SetGroupByRaster(std::unique_ptr<TQdbExpression> Begin,
                                               std::unique_ptr<TQdbExpression> End,
                                               std::unique_ptr<TQdbExpression> Step) {
  FGroupByRasterBegin = std::move(Begin);
  FGroupByRasterEnd = std::move(End);
  FGroupByRasterStep = std::move(Step);
}

// One GROUP BY expression is enough, and the select list is searched only without one. Asterisks
// are passed over because they have no expression to ask.
bool TQdbSqlSelectExpression::IsAggregated() const {
  if (!FGroupByExpressions.empty()) return true;
  for (const auto& element : FSelectElements)
    if (element->IsScalarExpression() && element->ScalarExpression()->IsAggregated()) return true;
  return false;
}

void TQdbSqlSelectExpression::ReplaceAlias(std::u16string_view Alias,
                                           std::u16string_view InternalName) {
  // Equal names would make the walk through the block pointless. This is the usual case for a
  // table without alias or internal name, where both fall back to the table name.
  if (Alias == InternalName) return;
  for (auto& reference : FTableReferences) reference->ReplaceAlias(Alias, InternalName);
  for (auto& element : FSelectElements) {
    if (element->IsScalarExpression()) element->ScalarExpression()->ReplaceAlias(Alias, InternalName);
    else if (element->IsQualifiedAsterisk() && CompareNamesBuiltIn(element->TableName(), Alias) == 0)
      element->SetTableName(std::u16string(InternalName));
  }
  if (FSearchCondition) FSearchCondition->ReplaceAlias(Alias, InternalName);
  for (auto& e : FGroupByExpressions) e->ReplaceAlias(Alias, InternalName);
  // The raster parts are optional, so each pointer is tested before use.
  for (auto* e : {FGroupByRasterBegin.get(), FGroupByRasterEnd.get(), FGroupByRasterStep.get()})
    if (e != nullptr) e->ReplaceAlias(Alias, InternalName);
  if (FHavingCondition) FHavingCondition->ReplaceAlias(Alias, InternalName);
}

// Internal names must be set on the references first; otherwise InternalName falls back and
// aliases turn into table names. For FROM t1 x, t2 y with internal names R1 and R2, the first pass
// replaces x by R1 and the second y by R2, each throughout the whole block. A join yields several
// pairs in one pass, one for each of its tables.
void TQdbSqlSelectExpression::ReplaceAliases() {
  for (size_t r = 0; r < FTableReferences.size(); ++r) {
    const std::vector<std::u16string> internal =
        SplitNameList(FTableReferences[r]->InternalNameList());
    const std::vector<std::u16string> aliases =
        SplitNameList(FTableReferences[r]->TableAliasList());
    // Pairs the lists by position; the double bound keeps the access in range should their lengths
    // differ.
    for (size_t i = 0; i < internal.size() && i < aliases.size(); ++i)
      ReplaceAlias(aliases[i], internal[i]);
  }
}

// List is a callable that returns one reference's list. Because the three public lists share this
// loop, their entries come in the same FROM order. An empty FROM list gives an empty text.
template <typename F>
std::u16string TQdbSqlSelectExpression::JoinReferenceLists(F List) const {
  std::u16string text;
  for (const auto& reference : FTableReferences) text = JoinLists(text, List(*reference));
  return text;
}

std::u16string TQdbSqlSelectExpression::TableList() const {
  return JoinReferenceLists([](const TQdbSqlTableReference& r) { return r.TableList(); });
}
std::u16string TQdbSqlSelectExpression::AliasList() const {
  return JoinReferenceLists([](const TQdbSqlTableReference& r) { return r.TableAliasList(); });
}
std::u16string TQdbSqlSelectExpression::InternalNameList() const {
  return JoinReferenceLists([](const TQdbSqlTableReference& r) { return r.InternalNameList(); });
}

// Labels and table aliases follow their item after a space, without AS: expression a with label b
// from table t with alias x gives "SELECT a b FROM t x".
std::u16string TQdbSqlSelectExpression::SqlText() const {
  std::u16string text = u"SELECT ";
  if (FDistinct) text += u"DISTINCT ";
  for (size_t i = 0; i < FSelectElements.size(); ++i) {
    if (i > 0) text += u", ";
    const TQdbSqlSelectElement& element = *FSelectElements[i];
    if (element.IsScalarExpression()) text += element.ScalarExpression()->SqlText();
    else if (element.IsQualifiedAsterisk()) text += element.TableName() + u".*";
    else text += u"*";
    if (!FLabelList[i].empty()) text += u" " + FLabelList[i];
  }
  text += u" FROM ";
  for (size_t i = 0; i < FTableReferences.size(); ++i) {
    if (i > 0) text += u", ";
    text += FTableReferences[i]->SqlText();
  }
  if (FSearchCondition) text += u" WHERE " + FSearchCondition->SqlText();
  if (!FGroupByExpressions.empty()) {
    text += u" GROUP BY ";
    for (size_t i = 0; i < FGroupByExpressions.size(); ++i) {
      if (i > 0) text += u", ";
      text += FGroupByExpressions[i]->SqlText();
    }
  }
  if (FHavingCondition) text += u" HAVING " + FHavingCondition->SqlText();
  return text;
}

// Only the WHERE and HAVING conditions are simplified; the select list and the joins are left as
// they are.
void TQdbSqlSelectExpression::Optimize() {
  if (FSearchCondition) FSearchCondition->Optimize();
  if (FHavingCondition) FHavingCondition->Optimize();
}

void TQdbSqlSelectExpression::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (auto& element : FSelectElements)
    if (element->IsScalarExpression()) element->ScalarExpression()->TraverseDepthFirst(Visitor);
  for (auto& reference : FTableReferences) reference->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
  if (FHavingCondition) FHavingCondition->TraverseDepthFirst(Visitor);
}

// Preparing comes before the type test because the test relies on the type being known by then.
// Asterisks have no expression and are skipped. The event parameter is unnamed because this phase
// does not use it.
void TQdbSqlSelectExpression::PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                            const TCheckForOuterReferenceEvent&) {
  for (auto& element : FSelectElements) {
    if (!element->IsScalarExpression()) continue;
    TQdbExpression& expression = *element->ScalarExpression();
    expression.Prepare(Context, Options);
    if (expression.DataType() == nullptr)
      throw ESqlCommand(TQdbEngineCode::TypeNotKnown, expression.SqlText());
  }
  for (auto& reference : FTableReferences) reference->PreparePhase1(Context, Options);
}

// OuterReference is handed on to WHERE and HAVING only; the ON conditions prepared before them do
// not receive it.
void TQdbSqlSelectExpression::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                            const TCheckForOuterReferenceEvent& OuterReference) {
  for (auto& reference : FTableReferences) reference->PreparePhase2(Context, Options);
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options, OuterReference);
  if (FHavingCondition) FHavingCondition->Prepare(Context, Options, OuterReference);
}

// ----- TQdbSqlTableTerm -----

TQdbSqlTableTerm::TQdbSqlTableTerm(std::unique_ptr<TQdbSqlTablePrimitive> Primitive)
    : FTablePrimitive(std::move(Primitive)) {}

TQdbSqlTableTerm::~TQdbSqlTableTerm() = default;

// Cloning the further term copies the rest of the INTERSECT chain, as each term clones its own
// successor.
TQdbSqlTableTerm::TQdbSqlTableTerm(const TQdbSqlTableTerm& Source)
    : TQdbSyntaxNode(),
      FTablePrimitive(CloneOf(Source.FTablePrimitive)),
      FTableTerm(CloneOf(Source.FTableTerm)),
      FAll(Source.FAll),
      FCorrespondingFields(Source.FCorrespondingFields) {}

std::unique_ptr<TQdbSqlTableTerm> TQdbSqlTableTerm::Clone() const {
  return std::unique_ptr<TQdbSqlTableTerm>(new TQdbSqlTableTerm(*this));
}

// After the swap the parameter holds the old primitive, which the caller then owns. The new one
// must not be null, because the term's other methods use it without a test.
std::unique_ptr<TQdbSqlTablePrimitive> TQdbSqlTableTerm::ReplaceTablePrimitive(
    std::unique_ptr<TQdbSqlTablePrimitive> Primitive) {
  std::swap(FTablePrimitive, Primitive);
  return Primitive;
}

// A null Term is allowed here and ends the INTERSECT chain at this term.
std::unique_ptr<TQdbSqlTableTerm> TQdbSqlTableTerm::ReplaceTableTerm(
    std::unique_ptr<TQdbSqlTableTerm> Term) {
  std::swap(FTableTerm, Term);
  return Term;
}

// JoinLists matters when the primitive is an expression in brackets: its empty table list is
// dropped and only the tables of the further term remain.
std::u16string TQdbSqlTableTerm::TableList() const {
  return FTableTerm ? JoinLists(FTablePrimitive->TableList(), FTableTerm->TableList())
                    : FTablePrimitive->TableList();
}
std::u16string TQdbSqlTableTerm::AliasList() const {
  return FTableTerm ? JoinLists(FTablePrimitive->AliasList(), FTableTerm->AliasList())
                    : FTablePrimitive->AliasList();
}
std::u16string TQdbSqlTableTerm::InternalNameList() const {
  return FTableTerm ? JoinLists(FTablePrimitive->InternalNameList(), FTableTerm->InternalNameList())
                    : FTablePrimitive->InternalNameList();
}

std::u16string TQdbSqlTableTerm::SqlText() const {
  std::u16string text = FTablePrimitive->SqlText();
  return FTableTerm ? text + u" INTERSECT " + FTableTerm->SqlText() : text;
}

// Turns a SELECT block that adds nothing to its table into a plain table primitive: SELECT * FROM
// t x becomes TABLE t with alias x. DISTINCT, TOP, a join, a condition or grouping rules this out,
// since each can change the rows. The new primitive has no internal name, so internal names belong
// after this step.
void TQdbSqlTableTerm::Optimize() {
  // SELECT * FROM t [alias] alone reads the table as it is.
  if (auto* select = dynamic_cast<TQdbSqlSelectExpression*>(FTablePrimitive.get());
      select != nullptr && !select->IsDistinct() && select->TopCount() == 0 &&
      select->SelectElementCount() == 1 && select->GetSelectElement(0).IsUnqualifiedAsterisk() &&
      select->TableReferenceList().size() == 1 &&
      !select->TableReferenceList()[0]->IsJoinedTable() && select->SearchCondition() == nullptr &&
      select->GroupByExpressionCount() == 0 && select->HavingCondition() == nullptr) {
    const TQdbSqlTableReference& reference = *select->TableReferenceList()[0];
    auto table = std::make_unique<TQdbSqlTableSimplePrimitive>(reference.TableName());
    table->SetAliasName(reference.TableAlias());
    // This destroys the SELECT block, so select and reference are invalid from here on. Table name
    // and alias had to be copied into the new primitive before.
    FTablePrimitive = std::move(table);
  }
  FTablePrimitive->Optimize();
  if (FTableTerm) FTableTerm->Optimize();
}

void TQdbSqlTableTerm::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FTablePrimitive->TraverseDepthFirst(Visitor);
  if (FTableTerm) FTableTerm->TraverseDepthFirst(Visitor);
}

// Simple primitives inherit the empty phases of the base class, so the work is done in SELECT
// blocks; an expression in brackets is not entered from here.
void TQdbSqlTableTerm::PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                     const TCheckForOuterReferenceEvent& OuterReference) {
  FTablePrimitive->PreparePhase1(Context, Options, OuterReference);
  if (FTableTerm) FTableTerm->PreparePhase1(Context, Options, OuterReference);
}

void TQdbSqlTableTerm::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                     const TCheckForOuterReferenceEvent& OuterReference) {
  FTablePrimitive->PreparePhase2(Context, Options, OuterReference);
  if (FTableTerm) FTableTerm->PreparePhase2(Context, Options, OuterReference);
}

// As with the prepare phases, only SELECT blocks react to this call.
void TQdbSqlTableTerm::ReplaceAliases() {
  FTablePrimitive->ReplaceAliases();
  if (FTableTerm) FTableTerm->ReplaceAliases();
}

// ----- TQdbSqlTableExpression -----

TQdbSqlTableExpression::TQdbSqlTableExpression(std::unique_ptr<TQdbSqlTableTerm> Term)
    : FTableTerm(std::move(Term)) {}

TQdbSqlTableExpression::~TQdbSqlTableExpression() = default;

TQdbSqlTableExpression::TQdbSqlTableExpression(const TQdbSqlTableExpression& Source)
    : TQdbSyntaxNode(),
      FTableTerm(CloneOf(Source.FTableTerm)),
      FTableExpression(CloneOf(Source.FTableExpression)),
      FIsUnion(Source.FIsUnion),
      FAll(Source.FAll),
      FCorrespondingFields(Source.FCorrespondingFields) {}

std::unique_ptr<TQdbSqlTableExpression> TQdbSqlTableExpression::Clone() const {
  return std::unique_ptr<TQdbSqlTableExpression>(new TQdbSqlTableExpression(*this));
}

// Builds the three layers that even a single table needs: primitive, term and expression.
// IsTrivial is true for the result.
std::unique_ptr<TQdbSqlTableExpression> TQdbSqlTableExpression::CreateTable(
    std::u16string TableName) {
  return std::make_unique<TQdbSqlTableExpression>(std::make_unique<TQdbSqlTableTerm>(
      std::make_unique<TQdbSqlTableSimplePrimitive>(std::move(TableName))));
}

// With a non-null Select, SelectExpression on the result returns that same block, now owned by the
// tree.
std::unique_ptr<TQdbSqlTableExpression> TQdbSqlTableExpression::CreateSelect(
    std::unique_ptr<TQdbSqlSelectExpression> Select) {
  return std::make_unique<TQdbSqlTableExpression>(
      std::make_unique<TQdbSqlTableTerm>(std::move(Select)));
}

// Term must not be null, since the other methods rely on the first term being there. The old term
// goes to the caller.
std::unique_ptr<TQdbSqlTableTerm> TQdbSqlTableExpression::ReplaceTableTerm(
    std::unique_ptr<TQdbSqlTableTerm> Term) {
  std::swap(FTableTerm, Term);
  return Term;
}

// IsUnion false means EXCEPT. The flag matters only while there is a further expression, so its
// value is irrelevant after passing null.
void TQdbSqlTableExpression::SetTableExpression(std::unique_ptr<TQdbSqlTableExpression> E,
                                                bool IsUnion) {
  FTableExpression = std::move(E);
  FIsUnion = IsUnion;
}

// FIsUnion stays as it was, so the new operand is combined by the same set operation as the old
// one.
std::unique_ptr<TQdbSqlTableExpression> TQdbSqlTableExpression::ReplaceTableExpression(
    std::unique_ptr<TQdbSqlTableExpression> E) {
  std::swap(FTableExpression, E);
  return E;
}

// The pointer is not owned by the caller and is valid only while the primitive stays in place;
// Optimize may replace the block by a plain table.
TQdbSqlSelectExpression* TQdbSqlTableExpression::SelectExpression() const {
  if (FTableExpression || FTableTerm->TableTerm()) return nullptr;
  return dynamic_cast<TQdbSqlSelectExpression*>(FTableTerm->TablePrimitive());
}

bool TQdbSqlTableExpression::IsSelect() const { return SelectExpression() != nullptr; }

std::u16string TQdbSqlTableExpression::TableList() const {
  const std::u16string first = FTableTerm->TableList();
  return FTableExpression && !first.empty() ? first + u"," + FTableExpression->TableList() : first;
}
std::u16string TQdbSqlTableExpression::AliasList() const {
  const std::u16string first = FTableTerm->AliasList();
  return FTableExpression && !first.empty() ? first + u"," + FTableExpression->AliasList() : first;
}
std::u16string TQdbSqlTableExpression::InternalNameList() const {
  const std::u16string first = FTableTerm->InternalNameList();
  return FTableExpression && !first.empty() ? first + u"," + FTableExpression->InternalNameList()
                                            : first;
}

std::u16string TQdbSqlTableExpression::SqlText() const {
  std::u16string text = FTableTerm->SqlText();
  if (FTableExpression)
    text += (FIsUnion ? u" UNION " : u" EXCEPT ") + FTableExpression->SqlText();
  return text;
}

void TQdbSqlTableExpression::Optimize() {
  // Lives until the method returns and so spans the nested Optimize calls below.
  TQdbNestingGuard guard;
  // An expression that is nothing but a pair of brackets takes over the inner parts: (A UNION B)
  // becomes A UNION B. With a set operation or INTERSECT beside them, the brackets must stay,
  // because they fix which operands belong together.
  if (!FTableExpression && !FTableTerm->TableTerm()) {
    auto* primitive = dynamic_cast<TQdbSqlTableSimplePrimitive*>(FTableTerm->TablePrimitive());
    if (primitive != nullptr && primitive->TableExpression() != nullptr) {
      // Taking ownership first is essential: the next assignment frees the old term together with
      // primitive, which would otherwise free inner while its other members are still to be moved.
      std::unique_ptr<TQdbSqlTableExpression> inner = primitive->ReplaceTableExpression({});
      FTableTerm = std::move(inner->FTableTerm);
      FTableExpression = std::move(inner->FTableExpression);
      FIsUnion = inner->FIsUnion;
      FAll = inner->FAll;
      FCorrespondingFields = std::move(inner->FCorrespondingFields);
    }
  }
  // Runs on the term just taken over, so the two steps combine: (SELECT * FROM t) first loses its
  // brackets and then becomes TABLE t.
  FTableTerm->Optimize();
  if (FTableExpression) FTableExpression->Optimize();
}

void TQdbSqlTableExpression::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FTableTerm->TraverseDepthFirst(Visitor);
  if (FTableExpression) FTableExpression->TraverseDepthFirst(Visitor);
}

void TQdbSqlTableExpression::PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                           const TCheckForOuterReferenceEvent& OuterReference) {
  FTableTerm->PreparePhase1(Context, Options, OuterReference);
  if (FTableExpression) FTableExpression->PreparePhase1(Context, Options, OuterReference);
}

void TQdbSqlTableExpression::PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                           const TCheckForOuterReferenceEvent& OuterReference) {
  FTableTerm->PreparePhase2(Context, Options, OuterReference);
  if (FTableExpression) FTableExpression->PreparePhase2(Context, Options, OuterReference);
}

// Each SELECT block replaces its own aliases, so both sides of a UNION may use the same alias for
// different tables.
void TQdbSqlTableExpression::ReplaceAliases() {
  FTableTerm->ReplaceAliases();
  if (FTableExpression) FTableExpression->ReplaceAliases();
}

// ----- Sort specifications -----

std::u16string TQdbSqlSortSpecification::SqlText() const {
  // The stored text goes into one pair of brackets as a whole: position 2 descending gives "[2]
  // DESC", and t.c ascending gives "[t.c]".
  return u"[" + FColumnNameOrIdx + u"]" + (FAsc ? u"" : u" DESC");
}

std::u16string TQdbSqlSortSpecification::EasyText() const {
  // The explicit string is needed because two character literals cannot be added. Price descending
  // gives "-${Price}".
  return (FAsc ? u"" : u"-") + std::u16string(u"${") + FColumnNameOrIdx + u"}";
}

void TQdbSqlSortSpecification::ReplaceAlias(std::u16string_view Alias,
                                            std::u16string_view InternalName) {
  // Cutting off as many characters as the alias has keeps the dot and the column: with alias x and
  // internal name R1, x.Price becomes R1.Price. A name not qualified by the alias is left alone.
  if (IsQualifiedBy(FColumnNameOrIdx, Alias))
    FColumnNameOrIdx = std::u16string(InternalName) + FColumnNameOrIdx.substr(Alias.size());
}

// An invalid index throws in at() before the list changes. The item is moved out first, so erase
// removes only the empty slot and the caller owns the item.
std::unique_ptr<TQdbSqlSortSpecification> TQdbSqlSortSpecificationList::RemoveAt(int Index) {
  std::unique_ptr<TQdbSqlSortSpecification> item = std::move(FItems.at(Index));
  FItems.erase(FItems.begin() + Index);
  return item;
}

// Name ascending and Price descending give "${Name}, -${Price}"; the order of the items is the
// sort priority. An empty list gives an empty text.
std::u16string TQdbSqlSortSpecificationList::QdbText() const {
  std::u16string text;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (i > 0) text += u", ";
    text += FItems[i]->EasyText();
  }
  return text;
}

// Items hold only a text and a flag, so their copy constructor is enough, and later alias
// replacement in one list does not affect the other.
std::unique_ptr<TQdbSqlSortSpecificationList> TQdbSqlSortSpecificationList::Clone() const {
  auto copy = std::make_unique<TQdbSqlSortSpecificationList>();
  for (const auto& item : FItems) copy->Add(std::make_unique<TQdbSqlSortSpecification>(*item));
  return copy;
}
