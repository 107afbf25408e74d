/*
 * Builds INSERT, UPDATE, DELETE and query trees by hand and checks what they bind, assign and
 * print, with test doubles in place of real tables. The fixture offers one table twice: the
 * catalogue describes its columns, and the context holds the record that assignments write. Where
 * a test needs bound columns or values, PreparePhase1 comes first, then PreparePhase2, and only
 * then execution. Results are read back from the record itself or compared with SqlText, whose
 * exact spacing is part of the expectation.
 */
#include "engine/query/sql/commands/QdbSqlCommand.h"

#include <gtest/gtest.h>

#include "engine/query/language/QdbSqlVariable.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestCatalogRelation;
using testing_support::TestSqlCatalog;
using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

// Nullable, so a field that no command has assigned can be told apart by IsNull.
const TQdbDataType* Int64Type() { return TQdbDataType::GetDataType(ctInt64, true, 6); }

// The name stays one string, qualifier included: "t.A" is resolved only during preparation.
std::unique_ptr<TQdbExpression> Col(std::u16string name) {
  return TQdbExpression::CreateFactor(TQdbSimpleFactor::CreateColumnReference(std::move(name)));
}
std::unique_ptr<TQdbExpression> Lit(std::u16string text) {
  return TQdbExpression::CreateLiteral(std::move(text), ctInt64);
}

// Table T (A, B, C) both as the catalogue's relation and as the current record.
class SqlCommandTest : public ::testing::Test {
protected:
  // The catalogue entry is named by a path while the commands ask for plain T, so the lookup has
  // to work on the bare table name.
  SqlCommandTest() : definition_(u"/data/T.qdbt"), record_(u"T", 1) {
    for (const char16_t* name : {u"A", u"B", u"C"}) {
      definition_.AddColumn(name, Int64Type());
      record_.AddColumn(name, Int64Type());
    }
    catalog_.Add(definition_);
    // Field reads record_ directly, so assignments made through the context must reach this very
    // object.
    context_.Add(record_);
  }

  // Field numbers start at 1: A is 1, B is 2, C is 3.
  int64_t Field(int fieldNo) { return Int64Type()->GetInteger(record_.Value(fieldNo)); }

  // Declared ahead of the catalogue and context that receive them, so they are destroyed after
  // both.
  TestCatalogRelation definition_;
  TestSqlRelation record_;
  TestSqlCatalog catalog_;
  TestSqlContext context_;
};

// Without a column list, phase 1 takes as many catalogue columns as there are values: two values
// against A, B, C give A and B, and C stays null.
TEST_F(SqlCommandTest, InsertWithoutColumnsFillsTheFirstColumns) {
  TQdbSqlInsertCommand insert(&catalog_, u"T");
  insert.AddValue(Lit(u"1"));
  insert.AddValue(Lit(u"2"));
  insert.PreparePhase1(context_, {}, {});
  insert.PreparePhase2(context_, {}, {});
  ASSERT_EQ(insert.ColumnCount(), 2);
  insert.ExecuteAssignment();
  EXPECT_EQ(Field(1), 1);
  EXPECT_EQ(Field(2), 2);
  EXPECT_TRUE(record_.GetFieldType(3)->IsNull(record_.Value(3)));
  EXPECT_EQ(insert.SqlText(), u"INSERT INTO T (A, B)  VALUES(1, 2) ");
}

// N has one column for two values. The second value names a column that does not exist, so code 57
// also shows that the counts are compared before the values are bound.
TEST_F(SqlCommandTest, ValuesBeyondTheTableAreRefused) {
  TestCatalogRelation narrow(u"N.dat");
  narrow.AddColumn(u"A", Int64Type());
  catalog_.Add(narrow);
  TQdbSqlInsertCommand insert(&catalog_, u"N");
  insert.AddValue(Lit(u"1"));
  insert.AddValue(Col(u"NoSuchColumn"));  // never prepared
  try {
    insert.PreparePhase1(context_, {}, {});
    // ADD_FAILURE records the missing exception without throwing, so the handler below cannot
    // swallow it.
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 57);
  }
}

TEST_F(SqlCommandTest, MoreColumnsThanValuesIsAnEngineError) {
  TQdbSqlInsertCommand insert(&catalog_, u"T");
  insert.AddColumn(Col(u"A"));
  insert.AddColumn(Col(u"B"));
  insert.AddValue(Lit(u"1"));
  try {
    insert.PreparePhase1(context_, {}, {});
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 57);
  }
  // Execution compares two columns with one value again by itself, so it stops with the same code
  // even though preparation has already failed.
  try {
    insert.ExecuteAssignment();
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 57);
  }
}

// A source query replaces the value list, and with no values to count, phase 1 derives no columns.
// The table list names target and source separately, so T appears twice.
TEST_F(SqlCommandTest, InsertFromAQueryAddsNoColumns) {
  TQdbSqlInsertCommand insert(&catalog_, u"T");
  insert.ReplaceSourceQuery(u"T");
  insert.PreparePhase1(context_, {}, {});
  EXPECT_EQ(insert.ColumnCount(), 0);
  EXPECT_EQ(insert.SqlText(), u"INSERT INTO T TABLE T");
  EXPECT_EQ(insert.TableList(), u"\"T\",\"T\"");
}

// The parameter is given no type of its own. It has to receive ctInt64 from column A, the column
// it is assigned to, before a value can be set.
TEST_F(SqlCommandTest, UpdateAssignsAndParametersTakeTheColumnType) {
  TQdbSqlVariableList variables;
  TQdbSqlUpdateCommand update(&catalog_, u"T");
  update.AddColumn(Col(u"A"));
  auto parameter = std::make_unique<TQdbSimpleFactor>();
  parameter->SetParameterName(u"v");
  parameter->SetVariables(&variables);
  // Columns and expressions pair up by order of addition: A with :v, then B with 1.
  update.AddExpression(TQdbExpression::CreateFactor(std::move(parameter)));
  update.AddColumn(Col(u"B"));
  update.AddExpression(Lit(u"1"));
  auto where = std::make_unique<TQdbBooleanFactor>();
  where->SetExpressionLeft(Col(u"C"));
  where->SetExpressionRight(Lit(u"2"));
  update.SetSearchCondition(TQdbSearchCondition::CreateFactor(std::move(where)));
  EXPECT_EQ(update.SqlText(), u"UPDATE T SET A = :v, B = 1 WHERE [C] = 2");

  update.PreparePhase1(context_, {}, {});
  update.PreparePhase2(context_, {}, {});
  TQdbSqlVariable* v = variables.FindVariable(u"v");
  ASSERT_NE(v->DataType(), nullptr);
  EXPECT_EQ(v->DataType()->ColumnType(), ctInt64);
  TQdbDataValue seven;
  Int64Type()->SetInteger(seven, 7);
  // The value arrives after preparation, which works because the expression is evaluated only in
  // ExecuteAssignment.
  v->SetValue(seven, Int64Type());
  // C is still null here, so the condition C = 2 does not hold, yet both fields are written:
  // ExecuteAssignment does not test the search condition.
  update.ExecuteAssignment();
  EXPECT_EQ(Field(1), 7);
  EXPECT_EQ(Field(2), 1);
}

TEST_F(SqlCommandTest, UpdateLeavesSubQueryColumnsToTheStatementLayer) {
  TQdbSqlUpdateCommand update(&catalog_, u"T");
  update.AddColumn(Col(u"A"));
  update.AddSubQuery(std::make_unique<TQdbSqlQuery>(&catalog_, &update,
                                                    TQdbSqlTableExpression::CreateTable(u"T")));
  EXPECT_TRUE(update.HasSubQueries());
  // The sub-query's value is written by the command that ran it, not by the tree.
  EXPECT_NO_THROW(update.ExecuteAssignment());
  // The expected text embeds the sub-query's own rendering, so this line pins down only the
  // assignment and the parentheses.
  EXPECT_EQ(update.SqlText(), u"UPDATE T SET A = (" + update.GetSubQuery(0)->SqlText() + u")");
}

// Phase 1 replaces a table alias in a sort name by the table's name. "T.a" matches alias t
// regardless of case and becomes "Books.a", with the column part kept as written; the unqualified
// "a" is left alone.
TEST_F(SqlCommandTest, QueryPhaseOneMapsSortAliases) {
  auto select = std::make_unique<TQdbSqlSelectExpression>();
  select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>(Col(u"t.A")));
  auto reference = std::make_unique<TQdbSqlTableReference>(u"Books");
  reference->SetTableAlias(u"t");
  select->AddTableReference(std::move(reference));
  TQdbSqlQuery query(&catalog_, nullptr, TQdbSqlTableExpression::CreateSelect(std::move(select)));
  query.SortOrder().Add(std::make_unique<TQdbSqlSortSpecification>(u"T.a", true));
  query.SortOrder().Add(std::make_unique<TQdbSqlSortSpecification>(u"a", false));
  TestSqlRelation books(u"Books", 2);
  books.AddColumn(u"A", Int64Type());
  TestSqlContext context;
  context.Add(books);
  query.PreparePhase1(context, {}, {});
  EXPECT_EQ(query.SortOrder().GetItem(0).ColumnNameOrIdx(), u"Books.a");
  EXPECT_EQ(query.SortOrder().GetItem(1).ColumnNameOrIdx(), u"a");
  EXPECT_EQ(query.SqlText(), u"SELECT [Books.A] FROM Books t ORDER BY [Books.a], [a] DESC");
  EXPECT_TRUE(query.ReferencesTable(u"books"));
}

// T does occur in the union, but with a second table joined to it the query no longer counts as
// referencing T.
TEST_F(SqlCommandTest, UnionQueriesReferenceNoSingleTable) {
  auto expression = TQdbSqlTableExpression::CreateTable(u"T");
  expression->SetTableExpression(TQdbSqlTableExpression::CreateTable(u"U"), true);
  TQdbSqlQuery query(&catalog_, nullptr, std::move(expression));
  EXPECT_FALSE(query.ReferencesTable(u"T"));
  EXPECT_FALSE(query.IsPrimitiveQuery());
}

// The outer query hands the sub-query a variable that mirrors a field of the outer record.
// UpdateOuterReferences refreshes it and requests a recalculation only if the value differs from
// last time: 5 flags the sub-query, 5 again does not, 6 does.
TEST_F(SqlCommandTest, OuterReferencesFlagTheSubQueryOnlyOnChange) {
  TQdbSqlQuery outer(&catalog_, nullptr, TQdbSqlTableExpression::CreateTable(u"T"));
  TQdbSqlQuery sub(&catalog_, &outer, TQdbSqlTableExpression::CreateTable(u"U"));
  outer.PreparePhase2(context_, {}, {});
  TQdbSqlVariable* variable = nullptr;
  EXPECT_FALSE(outer.CheckForOuterReference(sub, u"Z", variable));
  // An assertion, because the variable set here is dereferenced at the end.
  ASSERT_TRUE(outer.CheckForOuterReference(sub, u"A", variable));
  record_.SetInteger(1, 5);
  outer.UpdateOuterReferences();
  EXPECT_TRUE(sub.MustRecalc());
  int recalcs = 0;
  sub.SetOnRecalc([&] { ++recalcs; });
  sub.Recalc();
  EXPECT_EQ(recalcs, 1);
  // The record still holds 5 and Recalc has run, so no new request may appear.
  outer.UpdateOuterReferences();
  EXPECT_FALSE(sub.MustRecalc());
  record_.SetInteger(1, 6);
  outer.UpdateOuterReferences();
  EXPECT_TRUE(sub.MustRecalc());
  EXPECT_EQ(Int64Type()->GetInteger(variable->Value()), 6);
}

// No preparation takes place, so the types come from the catalogue. Bare, qualified and braced
// names are accepted in either case; U.B fails although B exists, because U is not a table of this
// command.
TEST_F(SqlCommandTest, ColumnTypesOfTheCommandsTables) {
  TQdbSqlDeleteCommand command(&catalog_, u"T");
  struct Case {
    const char16_t* Name;
    bool Found;
  } cases[] = {{u"B", true}, {u"T.b", true}, {u"{T.C}", true}, {u"U.B", false}, {u"Z", false}};
  for (const auto& c : cases) {
    // A marker value: a failed lookup must leave the output argument untouched.
    int16_t type = -7;
    EXPECT_EQ(command.GetQdbColumnType(c.Name, type), c.Found);
    EXPECT_EQ(type, c.Found ? ctInt64 : -7);
  }
  EXPECT_EQ(command.SqlText(), u"DELETE FROM T");
  // Folder, extension and case are ignored when table names are compared.
  EXPECT_TRUE(command.ReferencesTable(u"/other/t.dat"));
}

}  // namespace
