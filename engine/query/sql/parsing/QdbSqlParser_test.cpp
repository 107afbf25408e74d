/*
 * Tests the SQL parser from the outside: texts go in, and the checks look at the returned trees,
 * at the SQL text those trees write back, at computed values, or at the error raised. The helpers
 * at the top each use a fresh parser for one text or turn an exception into a comparable record,
 * while tests that need the parser's state afterwards drive a parser themselves. The fixture holds
 * a one-table context, which matters only to tests that prepare and evaluate a tree; the others
 * parse with names that need not exist. Values are read from the fixture's current row, so a test
 * sets the row before it evaluates.
 */
#include "engine/query/sql/parsing/QdbSqlParser.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbSqlParsing.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

constexpr auto Condition = testing_support::ParseSqlCondition;
constexpr auto Expression = testing_support::ParseSqlExpression;

// Parses only the first statement of the text, without a catalogue. The parser is destroyed on
// return, so the tree handed back has to stand on its own.
std::unique_ptr<TQdbSqlCommand> Statement(std::u16string text) {
  TSqlParser parser;
  parser.SetStatementText(std::move(text));
  return parser.ParseFirstStatement(nullptr);
}

// Narrows the owned command to the expected class. Both pointers mean the same object, so the base
// pointer gives up ownership before the typed one takes it.
template <typename T>
std::unique_ptr<T> As(std::unique_ptr<TQdbSqlCommand> command) {
  T* typed = dynamic_cast<T*>(command.get());
  EXPECT_NE(typed, nullptr);
  command.release();
  return std::unique_ptr<T>(typed);
}

// The expected text and the found token of an unexpected-token error, or the code of
// another parser error.
struct Refusal {
  // Stays empty for errors other than an unexpected token, so a test of those compares Code
  // instead.
  std::u16string Expected;
  int16_t Code = 0;
  int32_t Row = 0;
  int32_t Column = 0;
};

// Runs the callable and turns its syntax error into a Refusal. Exceptions of other types pass
// through to the test framework.
template <typename F>
Refusal Refused(F&& parse) {
  try {
    parse();
  } catch (const EQdbSqlUnexpectedToken& e) {
    // This handler comes first because it alone can fill Expected; a handler for a base class
    // placed above it would take the exception and lose that text.
    return Refusal{e.Desc(), e.Code(), e.ErrorLineNo(), e.ErrorCharNo()};
  } catch (const ESqlParser& e) {
    return Refusal{{}, e.Code(), e.ErrorLineNo(), e.ErrorCharNo()};
  }
  // Reaching this point means the text was accepted. The failure is recorded and an empty Refusal
  // returned, so the caller's own comparison still runs.
  ADD_FAILURE() << "no syntax error";
  return {};
}

class ParserTest : public ::testing::Test {
protected:
  ParserTest() : t_(u"T", 1) {
    for (const char16_t* name : {u"a", u"b", u"c"})
      t_.AddColumn(name, TQdbDataType::GetDataType(ctInt64, true, 6));
    s_ = t_.AddColumn(u"s", TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6));
    context_.Add(t_);
  }

  // Parses, evaluates and formats an expression. Prepare binds it to the context and has to
  // precede Calculate; the display text depends on the type of the prepared expression.
  std::u16string Value(const std::u16string& text) {
    auto expression = Expression(text);
    expression->Prepare(context_, {});
    TQdbDataValue result;
    expression->Calculate(result);
    return ValueToDisplayText(result, expression->DataType());
  }

  TestSqlRelation t_;
  int s_ = 0;
  TestSqlContext context_;
};

// Operators of equal rank group from the left: 2 - 3 - 4 is (2 - 3) - 4 = -5, where grouping from
// the right would give 3. Likewise 17 DIV 5 MOD 2 is 3 MOD 2 = 1, not 17 DIV 1 = 17.
TEST_F(ParserTest, ArithmeticGroupsLikeItIsWritten) {
  struct Case {
    const char16_t* Text;
    const char16_t* Value;
  } cases[] = {
      {u"2 - 3 + 4", u"3"},     {u"2 - 3 - 4", u"-5"},   {u"8 / 2 / 2", u"2"},
      {u"8 / 2 * 2", u"8"},     {u"2 * 3 + 4 * 5", u"26"}, {u"17 DIV 5 MOD 2", u"1"},
      {u"17 MOD 5 DIV 2", u"1"}, {u"100 / 10 / 5 * 2", u"4"}, {u"-(2 - 5) * 2", u"6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    EXPECT_EQ(Value(c.Text), c.Value);
    // The text of the tree reads back to the same value.
    EXPECT_EQ(Value(Expression(c.Text)->SqlText()), c.Value);
  }
}

TEST_F(ParserTest, TextsOfTreesParseBackToTheSameTree) {
  const char16_t* conditions[] = {
      u"a = 1 AND (b < 2 OR c >= 3)",
      u"s LIKE 'O''Brien!%' ESCAPE '!'",
      u"NOT a BETWEEN 1 AND 5",
      u"a IN (1, 2, 3) OR s IS NOT NULL",
      u"UPPER(s) = 'X' AND CHAR_LENGTH(s) <> 3",
      u"CAST(s AS INTEGER) = a",
      u"SUBSTRING(s FROM 2 FOR 3) = 'bc' AND TRIM(LEADING 'x' FROM s) = 'y'",
      u"(CASE WHEN a = 1 THEN 'x' ELSE 'y' END) = s",
      u"EXTRACT(YEAR FROM DATE'2020-12-24') = 2020",
      u"s HAS 'b' AND a = -b",
  };
  for (const char16_t* text : conditions) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    // The written text may differ from the source, for instance by bracketing names, so the
    // comparison is between the first and second writing, which must agree.
    const std::u16string once = Condition(text)->SqlText();
    EXPECT_EQ(Condition(once)->SqlText(), once);
  }
  const char16_t* statements[] = {
      u"SELECT a, b AS x FROM T t1 WHERE t1.a = 1 GROUP BY a, b HAVING COUNT(*) > 1",
      u"SELECT DISTINCT T.* FROM T LEFT OUTER JOIN U ON T.a = U.a",
      u"SELECT a FROM T ORDER BY 1 DESC, b",
      u"UPDATE T SET a = 1, s = 'x' WHERE b = 2",
      u"DELETE FROM T WHERE a IS NULL",
      u"INSERT INTO T (a, b) VALUES (1, 2)",
  };
  for (const char16_t* text : statements) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    const std::u16string once = Statement(text)->SqlText();
    EXPECT_EQ(Statement(once)->SqlText(), once);
  }
}

TEST_F(ParserTest, NestedConditionsAndBracketedOperands) {
  // Sets the row to a = 1, b = 2, c = 2, so (a + b) > c is 3 > 2. In the last case 1 lies outside
  // 2 to 5, the inner NOT BETWEEN holds, and the outer NOT makes it false.
  t_.SetInteger(1, 1);
  t_.SetInteger(2, 2);
  t_.SetInteger(3, 2);
  struct Case {
    const char16_t* Text;
    bool Holds;
  } cases[] = {
      {u"(a + b) > c", true}, {u"(a > b)", false}, {u"((a) + b) > c", true},
      {u"((a + b) > c) AND (a < b)", true}, {u"NOT (a = 1 OR b = 1)", false},
      {u"a NOT BETWEEN 2 AND 5", true}, {u"NOT a NOT BETWEEN 2 AND 5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Text));
    auto condition = Condition(c.Text);
    condition->Prepare(context_, {});
    EXPECT_EQ(condition->Evaluate(), c.Holds);
  }
  // An opening bracket may start a condition or an arithmetic operand, and only what follows
  // decides. The first text is a bracketed condition; in the second the bracket belongs to the
  // left operand of the comparison.
  EXPECT_TRUE(Condition(u"(a > b)")->SingleFactor()->IsBracket());
  EXPECT_FALSE(Condition(u"(a + b) > c")->SingleFactor()->IsBracket());
}

TEST_F(ParserTest, AConditionStopsAtTheFirstTokenThatCannotContinueIt) {
  TSqlParser parser;
  parser.SetStatementText(u"CIM = 'x' AND KEV > 2000 ORDER BY CIM");
  auto condition = parser.ParseCondition(nullptr);
  EXPECT_EQ(condition->SqlText(), u"[CIM] = 'x' AND [KEV] > 2000");
  // The token that ended the condition is still the current one, so a caller can carry on parsing
  // from ORDER.
  EXPECT_EQ(parser.LastTokenType(), sqltOrder);
}

TEST_F(ParserTest, StatementsAndTheirSeparators) {
  TSqlParser parser;
  parser.SetStatementText(u"DELETE FROM a; DELETE FROM b;");
  auto first = parser.ParseFirstStatement(nullptr);
  // Continues on the same parser, whose position already lies behind the first statement.
  auto second = parser.ParseNextStatement(nullptr);
  EXPECT_EQ(first->TableName(), u"a");
  EXPECT_EQ(second->TableName(), u"b");
  // The semicolon after the last statement does not begin another one; the end of the text yields
  // nullptr rather than an error.
  EXPECT_EQ(parser.ParseNextStatement(nullptr), nullptr);

  auto query = As<TQdbSqlQuery>(Statement(u"SELECT * FROM a JOIN b ON a.x = b.x UNION SELECT * FROM c"));
  ASSERT_NE(query->TableExpression().TableExpression(), nullptr);
  EXPECT_TRUE(query->TableExpression().IsUnion());
  // Tables from the join and from the second query of the UNION land in one list, quoted and in
  // the order of the text.
  EXPECT_EQ(query->TableList(), u"\"a\",\"b\",\"c\"");

  auto ordered = As<TQdbSqlQuery>(Statement(u"SELECT a FROM t ORDER BY 1 DESC"));
  // A column position in ORDER BY is kept as written, as text, and not resolved to a column while
  // parsing.
  EXPECT_EQ(ordered->SortOrder().GetItem(0).ColumnNameOrIdx(), u"1");
  EXPECT_FALSE(ordered->SortOrder().GetItem(0).Asc());
}

TEST_F(ParserTest, FunctionCalls) {
  auto count = As<TQdbSqlQuery>(Statement(u"SELECT COUNT(*), NOW, TODAY FROM t"));
  TQdbSqlSelectExpression* select = count->TableExpression().SelectExpression();
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->GetSelectElement(0).ScalarExpression()->SqlText(), u"COUNT(*)");
  EXPECT_EQ(select->GetSelectElement(1).ScalarExpression()->SqlText(), u"CURRENT_TIME");

  auto substring = Expression(u"SUBSTRING(s FROM 2)");
  auto* call = static_cast<TQdbSimpleFactor*>(substring->FirstFactor())->SqlFunction();
  EXPECT_EQ(call->ArgumentCount(), 2);
  auto trim = Expression(u"TRIM(LEADING 'x' FROM s)");
  call = static_cast<TQdbSimpleFactor*>(trim->FirstFactor())->SqlFunction();
  // The arguments are stored in a different order from the text: the string to be trimmed comes
  // first, the characters to remove second.
  EXPECT_EQ(call->GetArgument(0)->SqlText(), u"[s]");
  EXPECT_EQ(call->GetArgument(1)->SqlText(), u"'x'");
  t_.SetText(s_, u"  ab ");
  EXPECT_EQ(Value(u"TRIM(s)"), u"ab");
  EXPECT_EQ(Value(u"LeftStr('abc', 2)"), u"ab");  // a data function

  // NOW takes no brackets, so the select list ends after it and the opening bracket stands where
  // FROM is due. The next two cases show a fixed argument count: ABS must close after one, ROUND
  // must go on to a second.
  EXPECT_EQ(Refused([] { Statement(u"SELECT NOW() FROM t"); }).Expected, u"FROM");
  EXPECT_EQ(Refused([] { Expression(u"ABS(1, 2)"); }).Expected, u")");
  EXPECT_EQ(Refused([] { Expression(u"ROUND(1)"); }).Expected, u",");
  EXPECT_EQ(Refused([] { Expression(u"EXTRACT(CENTURY FROM a)"); }).Code, 50);
  // The parser's own failures carry their position too.
  const Refusal recordId = Refused([] { Expression(u"CURRENTRECORDID(1)"); });
  // Row starts at 0 in a Refusal, so 1 proves that the position was filled in.
  EXPECT_EQ(recordId.Row, 1);
}

TEST_F(ParserTest, ColumnReferencesLoseOnlyTheTableFileExtension) {
  // The directory and the .DAT ending go, leaving Books. In the next case ".dat" is merely the
  // start of ".database", so the name must survive whole.
  EXPECT_EQ(Expression(u"[/data/Books.DAT].cim")->SqlText(), u"[Books.cim]");
  EXPECT_EQ(Expression(u"[my.database].x")->SqlText(), u"[my.database.x]");
  EXPECT_EQ(Expression(u"t.x")->SqlText(), u"[t.x]");
}

TEST_F(ParserTest, DataManipulation) {
  auto update = As<TQdbSqlUpdateCommand>(Statement(u"UPDATE t SET a = (SELECT MAX(b) FROM u)"));
  EXPECT_TRUE(update->HasSubQueries());
  // In SET, an opening bracket directly after the equals sign starts a subquery, so a bracketed
  // sum is refused at its first token.
  EXPECT_EQ(Refused([] { Statement(u"UPDATE t SET a = (1 + 2)"); }).Expected, u"SELECT");

  // Two columns are named, so the list is refused as soon as a comma announces a third value,
  // before that value is read.
  const Refusal tooMany = Refused([] { Statement(u"INSERT INTO t (a, b) VALUES (1, 2, 3)"); });
  EXPECT_EQ(tooMany.Code, 150);
  EXPECT_EQ(tooMany.Column, 34);  // the comma before the third value
  auto insert = As<TQdbSqlInsertCommand>(Statement(u"INSERT INTO t VALUES (1, 2)"));
  // Without a column list the count is 0, which must not be taken as a limit on the values: both
  // are kept.
  EXPECT_EQ(insert->ColumnCount(), 0);
  EXPECT_EQ(insert->ValueCount(), 2);
  auto fromQuery = As<TQdbSqlInsertCommand>(Statement(u"INSERT INTO t SELECT * FROM u"));
  EXPECT_NE(fromQuery->SourceQuery(), nullptr);
}

TEST_F(ParserTest, DataDefinition) {
  auto create = As<TQdbSqlCreateTableCommand>(Statement(
      u"CREATE TABLE t (a AUTOINC UNIQUE, b VARCHAR(20) COLLATE German NOT NULL, "
      u"CONSTRAINT c1 CHECK (b <> ''), PRIMARY KEY (a),)"));
  // Four entries stand in the brackets, but the CHECK and PRIMARY KEY entries are not counted as
  // columns. The comma before the closing bracket is accepted.
  ASSERT_EQ(create->ColumnDefinitionCount(), 2);
  EXPECT_TRUE(create->ColumnDefinition(0)->MayBeNull());  // the UNIQUE flag
  EXPECT_EQ(create->ColumnDefinition(1)->Size(), 20);
  EXPECT_EQ(create->ColumnDefinition(1)->StringParam(), u"German");
  EXPECT_FALSE(create->ColumnDefinition(1)->MayBeNull());
  EXPECT_EQ(create->CheckCount(), 1);
  EXPECT_EQ(create->CandidateKeys().Count(), 1);

  // An encryption method such as this one and a password need each other; whichever is given
  // alone, the error names the missing one.
  EXPECT_EQ(Refused([] { Statement(u"CREATE TABLE t ENCRYPTION Blowfish (a INTEGER)"); }).Expected,
            u"PASSWORD");
  EXPECT_EQ(Refused([] { Statement(u"CREATE TABLE t PASSWORD 'x' (a INTEGER)"); }).Expected,
            u"ENCRYPTION");
  EXPECT_EQ(Refused([] { Statement(u"CREATE TABLE t LEVEL 4.5 (a INTEGER)"); }).Code, 25);

  auto alter = As<TQdbSqlAlterTableCommand>(
      Statement(u"ALTER TABLE t ADD x INTEGER, DROP y, MODIFY z CHAR(10), RENAME w TO v"));
  ASSERT_EQ(alter->ColumnDefinitionCount(), 4);
  // Entries are counted from 0 in the order of the text, so 2 is the MODIFY of z and 3 the RENAME
  // of w, which carries no new type.
  EXPECT_EQ(alter->GetOldColumnName(2), u"z");
  EXPECT_EQ(alter->GetNewColumnType(3), sqlNone);
  EXPECT_FALSE(alter->EncryptionGiven());
  auto encrypted = As<TQdbSqlAlterTableCommand>(Statement(u"ALTER TABLE t ENCRYPTION None"));
  // Naming None still counts as giving the option, which tells this statement apart from one that
  // leaves encryption unmentioned.
  EXPECT_TRUE(encrypted->EncryptionGiven());
  EXPECT_EQ(encrypted->EncryptionMethod(), temNone);

  auto drop = As<TQdbSqlDropCommand>(Statement(u"DROP INDEX t.i"));
  EXPECT_EQ(drop->TableName(), u"t");
  EXPECT_EQ(drop->IndexName(), u"i");
  auto updateIndex = As<TQdbSqlUpdateIndexCommand>(Statement(u"UPDATE INDEX t.*"));
  EXPECT_EQ(updateIndex->IndexName(), u"*");
  auto index = As<TQdbSqlCreateIndexCommand>(Statement(u"CREATE UNIQUE INDEX i ON t (a, b DESC)"));
  // A descending column is marked by a minus sign before its braces.
  EXPECT_EQ(index->QdbIndexExpression(), u"{a},-{b}");
}

TEST_F(ParserTest, ErrorsNameTheExpectedTokenAndItsPosition) {
  const Refusal empty = Refused([] { Statement(u""); });
  EXPECT_EQ(empty.Expected, u"SELECT");
  const Refusal second = Refused([] { Statement(u"SELECT a\nFROM t WHERE a ="); });
  // The text ends where the right operand is due; the row is 2 because the line break inside the
  // text is counted.
  EXPECT_EQ(second.Expected, u"<identifier>");
  EXPECT_EQ(second.Row, 2);
  // The search text has to be a string literal, so the identifier x is refused before IN is
  // reached.
  EXPECT_EQ(Refused([] { Condition(u"CONTAINS(x IN *)"); }).Expected, u"<string>");
}

TEST_F(ParserTest, DeepOrLongTextEndsInAClearError) {
  // One text nests 2000 brackets, the other chains 5000 additions without a bracket, so depth and
  // length are both shown to be bounded.
  for (const std::u16string& text :
       {std::u16string(2000, u'(') + u"1" + std::u16string(2000, u')'),
        [] {
          std::u16string sum = u"1";
          for (int i = 0; i < 5000; ++i) sum += u"+1";
          return sum;
        }()}) {
    try {
      Expression(text);
      ADD_FAILURE();
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), 60);
    }
  }
  try {
    // Repeats the depth check through the search condition, where the brackets enclose a
    // comparison instead of a number.
    Condition(std::u16string(3000, u'(') + u"a = 1" + std::u16string(3000, u')'));
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 60);
  }
}

}  // namespace
