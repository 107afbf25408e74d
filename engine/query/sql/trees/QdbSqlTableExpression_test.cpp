/*
 * Builds select statements by hand from tree nodes, without parsing SQL, and checks how the tree
 * rewrites, prints and prepares them. The helpers wrap columns, conditions, tables and joins, and
 * ownership moves upward through unique_ptr until one select or table expression holds the whole
 * tree. Optimize, ReplaceAliases and Swap change that tree in place, so the tests look at node
 * types, name lists or exact text afterwards. The last two tests run the preparation phases
 * against test doubles and expect a particular error code.
 */
#include "engine/query/sql/trees/QdbSqlTableExpression.h"

#include <gtest/gtest.h>

#include "engine/query/language/QdbSqlVariable.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

std::unique_ptr<TQdbExpression> Col(std::u16string name) {
  return TQdbExpression::CreateFactor(TQdbSimpleFactor::CreateColumnReference(std::move(name)));
}

// The literal is passed as text but typed ctInt64, which is why Equals(u"b.y", u"1") later prints
// as 1 without quotes.
std::unique_ptr<TQdbSearchCondition> Equals(std::u16string column, std::u16string literal) {
  auto factor = std::make_unique<TQdbBooleanFactor>();
  factor->SetExpressionLeft(Col(std::move(column)));
  factor->SetExpressionRight(TQdbExpression::CreateLiteral(std::move(literal), ctInt64));
  return TQdbSearchCondition::CreateFactor(std::move(factor));
}

// An empty alias leaves SetTableAlias uncalled, so the reference is one without an alias rather
// than one with an empty alias.
std::unique_ptr<TQdbSqlTableReference> Table(std::u16string name, std::u16string alias = {}) {
  auto reference = std::make_unique<TQdbSqlTableReference>(name);
  if (!alias.empty()) reference->SetTableAlias(std::move(alias));
  return reference;
}

// Without a condition the join gets a null one; the Swap test relies on that, as it looks only at
// join type and table order.
std::unique_ptr<TQdbSqlTableReference> Join(std::unique_ptr<TQdbSqlTableReference> left,
                                            TQdbJoinType type,
                                            std::unique_ptr<TQdbSqlTableReference> right,
                                            std::unique_ptr<TQdbSearchCondition> on = nullptr) {
  auto join = std::make_unique<TQdbSqlTableReference>();
  join->SetTableReferenceLeft(std::move(left));
  join->SetTableReferenceRight(std::move(right));
  join->SetJoinType(type);
  join->SetJoinCondition(std::move(on));
  return join;
}

// SELECT * FROM <references>
std::unique_ptr<TQdbSqlSelectExpression> SelectAll(
    std::vector<std::unique_ptr<TQdbSqlTableReference>> references) {
  auto select = std::make_unique<TQdbSqlSelectExpression>();
  // An element made without arguments is the star of the select list, as the expected text "SELECT
  // * FROM" further down shows.
  select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>());
  for (auto& reference : references) select->AddTableReference(std::move(reference));
  return select;
}

// Filled with push_back because a braced initializer list copies its elements and a unique_ptr
// can't be copied.
std::vector<std::unique_ptr<TQdbSqlTableReference>> One(std::unique_ptr<TQdbSqlTableReference> r) {
  std::vector<std::unique_ptr<TQdbSqlTableReference>> list;
  list.push_back(std::move(r));
  return list;
}

// A select that only passes a table through is replaced by the table itself. Anything that changes
// which rows come out must keep it a select, and the second half tries four such additions.
TEST(SqlTableExpressionTest, LoneSelectAllBecomesTheTable) {
  auto plain = TQdbSqlTableExpression::CreateSelect(SelectAll(One(Table(u"Books", u"b"))));
  plain->Optimize();
  auto* table = dynamic_cast<TQdbSqlTableSimplePrimitive*>(plain->TableTerm()->TablePrimitive());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->TableName(), u"Books");
  EXPECT_EQ(table->AliasName(), u"b");
  // The alias survives on the node but isn't part of the TABLE text, so the two are checked
  // separately.
  EXPECT_EQ(plain->SqlText(), u"TABLE Books");

  std::vector<std::function<void(TQdbSqlSelectExpression&)>> keepers = {
      [](TQdbSqlSelectExpression& s) { s.SetSearchCondition(Equals(u"x", u"1")); },
      [](TQdbSqlSelectExpression& s) { s.SetDistinct(true); },
      [](TQdbSqlSelectExpression& s) { s.SetTopCount(5); },
      [](TQdbSqlSelectExpression& s) { s.AddTableReference(Table(u"Authors")); },
  };
  // Each keeper gets a fresh select, so one addition alone has to block the rewrite. The index is
  // streamed because the lambdas have no name to show on failure.
  for (size_t i = 0; i < keepers.size(); ++i) {
    auto select = SelectAll(One(Table(u"Books")));
    keepers[i](*select);
    auto expression = TQdbSqlTableExpression::CreateSelect(std::move(select));
    expression->Optimize();
    EXPECT_TRUE(expression->IsSelect()) << i;
  }
}

// The outer expression carries the UNION, so its left operand must stay in brackets. The right
// operand is an expression with no set operation of its own, so its brackets can go and it becomes
// a plain select.
TEST(SqlTableExpressionTest, BracketedOperandsAreLiftedOnlyWithoutSetOperation) {
  // (SELECT a FROM t) UNION (SELECT a FROM u)
  auto bracket = [](std::u16string table) {
    auto select = std::make_unique<TQdbSqlSelectExpression>();
    select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>(Col(u"a")));
    select->AddTableReference(Table(std::move(table)));
    // The nesting from inside out is select, table expression, simple primitive, term, table
    // expression; the primitive holding an expression is what prints as brackets.
    auto primitive = std::make_unique<TQdbSqlTableSimplePrimitive>();
    primitive->SetTableExpression(TQdbSqlTableExpression::CreateSelect(std::move(select)));
    return std::make_unique<TQdbSqlTableExpression>(
        std::make_unique<TQdbSqlTableTerm>(std::move(primitive)));
  };
  auto query = bracket(u"t");
  query->SetTableExpression(bracket(u"u"), true);
  query->Optimize();
  EXPECT_NE(dynamic_cast<TQdbSqlTableSimplePrimitive*>(query->TableTerm()->TablePrimitive()),
            nullptr);
  EXPECT_TRUE(query->TableExpression()->IsSelect());
  // The comparison is exact, including the two spaces before UNION.
  EXPECT_EQ(query->SqlText(), u"(SELECT [a] FROM t)  UNION SELECT [a] FROM u");
}

// Tables and aliases are listed in the same order, joins from left to right and then the next
// reference, so position n means the same table in both lists. A table without an alias appears in
// the alias list under its own name.
TEST(SqlTableExpressionTest, NameListsKeepOneOrder) {
  auto select = std::make_unique<TQdbSqlSelectExpression>();
  select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>());
  select->AddTableReference(Join(Table(u"a", u"x"), tjtInnerJoin, Table(u"b"), Equals(u"x.k", u"1")));
  select->AddTableReference(Table(u"c"));
  EXPECT_EQ(select->TableList(), u"\"a\",\"b\",\"c\"");
  EXPECT_EQ(select->AliasList(), u"\"x\",\"b\",\"c\"");
  EXPECT_EQ(SplitNameList(select->AliasList()), (std::vector<std::u16string>{u"x", u"b", u"c"}));
  // The line break before ON is a line feed followed by a carriage return, in that order, and the
  // text must match it exactly.
  EXPECT_EQ(select->SqlText(), u"SELECT * FROM a x INNER JOIN b\n\rON ([x.k] = 1), c");
}

// With alias b and internal name R1, the column b.x becomes R1.x and the star of B becomes R1.*,
// so the alias is matched without regard to case. The FROM clause keeps "Books b", since only the
// uses of the alias are replaced.
TEST(SqlTableExpressionTest, AliasesBecomeInternalNames) {
  auto select = std::make_unique<TQdbSqlSelectExpression>();
  select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>(Col(u"b.x")));
  select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>(std::u16string(u"B")));
  auto books = Table(u"Books", u"b");
  // Set before the reference is moved into the select, after which the local pointer is empty.
  books->SetInternalName(u"R1");
  select->AddTableReference(std::move(books));
  select->SetSearchCondition(Equals(u"b.y", u"1"));
  select->ReplaceAliases();
  EXPECT_EQ(select->SqlText(), u"SELECT [R1.x], R1.* FROM Books b WHERE [R1.y] = 1");
}

// Exchanging the operands of an outer join has to flip its side to keep the same rows: a LEFT JOIN
// b equals b RIGHT JOIN a. An inner join is symmetric, so its type stays.
TEST(SqlTableExpressionTest, SwapExchangesOuterJoins) {
  auto left = Join(Table(u"a"), tjtLeftOuterJoin, Table(u"b"));
  left->Swap();
  EXPECT_EQ(left->JoinType(), tjtRightOuterJoin);
  EXPECT_EQ(left->TableList(), u"\"b\",\"a\"");
  auto inner = Join(Table(u"a"), tjtInnerJoin, Table(u"b"));
  inner->Swap();
  EXPECT_EQ(inner->JoinType(), tjtInnerJoin);
  // The name matches table a although it differs in case and has an extension.
  EXPECT_TRUE(inner->ContainsTableName(u"A.dat"));
  EXPECT_FALSE(inner->ContainsTableName(u"c"));
}

// The flag false means descending, shown as a leading minus in one text form and as DESC in the
// other; ascending gets no mark. A position such as 2 is held as text in the same field as a
// column name.
TEST(SqlTableExpressionTest, SortSpecifications) {
  TQdbSqlSortSpecificationList list;
  list.Add(std::make_unique<TQdbSqlSortSpecification>(u"2", false));
  list.Add(std::make_unique<TQdbSqlSortSpecification>(u"t.a", true));
  EXPECT_EQ(list.QdbText(), u"-${2}, ${t.a}");
  EXPECT_EQ(list.GetItem(0).SqlText(), u"[2] DESC");
  // Alias T matches the t in t.a regardless of case, and only the part before the dot is replaced.
  list.GetItem(1).ReplaceAlias(u"T", u"Books");
  EXPECT_EQ(list.GetItem(1).ColumnNameOrIdx(), u"Books.a");
}

// Nothing around a parameter standing alone in the select list can tell its type, so the first
// phase has to refuse it.
TEST(SqlTableExpressionTest, LoneParameterInTheSelectListHasNoType) {
  TestSqlContext context;
  // Declared before the select, and so destroyed after it, because the parameter is given only a
  // pointer to this list.
  TQdbSqlVariableList variables;
  auto parameter = std::make_unique<TQdbSimpleFactor>();
  parameter->SetParameterName(u"p");
  parameter->SetVariables(&variables);
  auto select = std::make_unique<TQdbSqlSelectExpression>();
  select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>(
      TQdbExpression::CreateFactor(std::move(parameter))));
  select->AddTableReference(Table(u"t"));
  try {
    select->PreparePhase1(context, {}, {});
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 144);
  }
}

// Q is the only name that can't be resolved: T.K and U.K both exist. The first phase runs outside
// the try block, so an error there fails the test instead of passing for the expected one.
TEST(SqlTableExpressionTest, PreparationResolvesSelectListJoinsAndWhere) {
  TestSqlRelation t(u"T", 1);
  t.AddColumn(u"K", TQdbDataType::GetDataType(ctInt64, true, 6));
  TestSqlRelation u(u"U", 2);
  u.AddColumn(u"K", TQdbDataType::GetDataType(ctInt64, true, 6));
  TestSqlContext context;
  context.Add(t);
  context.Add(u);
  auto select = std::make_unique<TQdbSqlSelectExpression>();
  select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>(Col(u"T.K")));
  select->AddTableReference(Join(Table(u"T"), tjtInnerJoin, Table(u"U"), Equals(u"U.K", u"1")));
  select->SetSearchCondition(Equals(u"Q", u"1"));
  select->PreparePhase1(context, {}, {});
  try {
    select->PreparePhase2(context, {}, {});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 50);  // Q is in neither relation
  }
}

}  // namespace
