/*
 * Builds expression trees by hand instead of parsing SQL, then checks what the functions in them
 * write and calculate. The small helpers make literals, column references and function calls, each
 * as an expression, so that they nest. The fixture supplies one relation whose current record the
 * tests change between calculations. An expression has to be prepared against the context before
 * it is calculated, because its data type is read afterwards to display the value. Refusals are
 * checked by the error code that preparation throws.
 */
#include "engine/query/sql/trees/QdbSqlFunction.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/query/sql/commands/QdbSqlDefinitionCommand.h"
#include "engine/foundation/values/QdbStringType.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestCatalogRelation;
using testing_support::TestSqlCatalog;
using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

using Expr = std::unique_ptr<TQdbExpression>;

// The value is given as text even for numbers, with the column type saying how to read it. Without
// a type the literal is an integer, so Lit(u"3") can serve as a position or a count.
Expr Lit(std::u16string text, int16_t columnType = ctInt64) {
  return TQdbExpression::CreateLiteral(std::move(text), columnType);
}
Expr Text(std::u16string text) { return Lit(std::move(text), ctWideString); }
Expr Num(std::u16string text) { return Lit(std::move(text), ctFloat); }
Expr Col(std::u16string name) {
  return TQdbExpression::CreateFactor(TQdbSimpleFactor::CreateColumnReference(std::move(name)));
}

// A function is not an expression itself: it becomes the content of a factor, which the expression
// then owns. The tests can so call SqlText, Prepare and Calculate on every kind of function alike.
Expr Wrap(std::unique_ptr<TQdbFunction> function) {
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetSqlFunction(std::move(function));
  return TQdbExpression::CreateFactor(std::move(factor));
}

// The comma fold adds the arguments from left to right, which fixes their positions in the
// function. Arguments are taken by value because each expression has a single owner. With none the
// fold is empty and the function stays without arguments.
template <typename... Args>
Expr Call(TFunctionId id, Args... args) {
  auto function = std::make_unique<TSqlStdFunction>(id);
  (function->AddArgument(std::move(args)), ...);
  return Wrap(std::move(function));
}

// The target type travels as a column definition without a name. Its nullability matters to the
// result: it decides what a value that cannot be converted becomes.
Expr Cast(Expr value, TQdbSqlType type, bool mayBeNull = true, int size = 0) {
  auto target = std::make_unique<TQdbSqlColumnDefinition>(u"", type);
  target->SetMayBeNull(mayBeNull);
  target->SetSize(size);
  auto function = std::make_unique<TSqlCastFunction>(std::move(target));
  function->AddArgument(std::move(value));
  return Wrap(std::move(function));
}

// No operator is set here; the factor's initial one is equality, as the text "[X] = 1" in the CASE
// test shows.
std::unique_ptr<TQdbSearchCondition> Equals(Expr left, Expr right) {
  auto factor = std::make_unique<TQdbBooleanFactor>();
  factor->SetExpressionLeft(std::move(left));
  factor->SetExpressionRight(std::move(right));
  return TQdbSearchCondition::CreateFactor(std::move(factor));
}

class SqlFunctionTest : public ::testing::Test {
protected:
  // The column numbers returned by AddColumn are kept, since the record is later written by
  // number. X is an integer, F a float and S a text of up to 40 characters.
  SqlFunctionTest() : t_(u"T", 1) {
    x_ = t_.AddColumn(u"X", TQdbDataType::GetDataType(ctInt64, true, 6));
    f_ = t_.AddColumn(u"F", TQdbDataType::GetDataType(ctFloat, true, 6));
    s_ = t_.AddColumn(u"S", TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6));
    context_.Add(t_);
  }

  // The display text of the prepared expression's value.
  std::u16string Value(TQdbExpression& expression) {
    // Calling this again on the same tree prepares it again, so a test can change the record and
    // ask for the new value.
    expression.Prepare(context_, {});
    TQdbDataValue result;
    expression.Calculate(result);
    return ValueToDisplayText(result, expression.DataType());
  }

  // Declared before context_, so the relation is constructed first and destroyed last.
  TestSqlRelation t_;
  int x_ = 0;
  int f_ = 0;
  int s_ = 0;
  TestSqlContext context_;
};

// Only S gets a value. X stays NULL, which is why UPPER([X]) is expected to show as <null>.
TEST_F(SqlFunctionTest, ScalarFunctionsAndTheirDefaults) {
  t_.SetText(s_, u"  ab  ");
  struct Case {
    Expr Call;
    const char16_t* Sql;
    const char16_t* Value;
  };
  // Omitted arguments have defaults: SUBSTRING from 3 without a length runs to the end, 'abcdef'
  // giving "cdef", and TRIM without a character removes blanks. STR with width 8 and 2 decimals
  // pads "3.14" with four blanks. In the LIKELOWER case '!' escapes the first '%', so it belongs
  // to the prefix, and the second '%' ends it: "ab%c".
  Case cases[] = {
      {Call(sftUpper, Text(u"abc")), u"UPPER('abc')", u"ABC"},
      {Call(sftLower, Text(u"ÁBC")), u"LOWER('ÁBC')", u"ábc"},
      {Call(sftAbs, Num(u"-3.5")), u"ABS(-3.5)", u"3.5"},
      {Call(sftRound, Num(u"2.567"), Lit(u"2")), u"ROUND(2.567, 2)", u"2.57"},
      {Call(sftLen, Text(u"abcd")), u"CHAR_LENGTH('abcd')", u"4"},
      {Call(sftSubString, Text(u"abcdef"), Lit(u"3")), u"SUBSTRING('abcdef' FROM 3)", u"cdef"},
      {Call(sftSubString, Text(u"abcdef"), Lit(u"2"), Lit(u"3")),
       u"SUBSTRING('abcdef' FROM 2 FOR 3)", u"bcd"},
      {Call(sftTrimBoth, Col(u"S")), u"TRIM(BOTH '' FROM [S])", u"ab"},
      {Call(sftTrimLeading, Text(u"xxab"), Text(u"x")), u"TRIM(LEADING 'x' FROM 'xxab')", u"ab"},
      {Call(sftStr, Lit(u"12")), u"STR(12)", u"12"},
      {Call(sftStr, Num(u"3.14159"), Lit(u"8"), Lit(u"2"), Text(u""), Text(u" ")),
       u"STR(3.14159, 8, 2, '', ' ')", u"    3.14"},
      {Call(sftChr, Lit(u"65")), u"CHR(65)", u"A"},
      {Call(sftExchange, Text(u"abcabc"), Text(u"b"), Text(u"X")),
       u"EXCHANGE('abcabc', 'b', 'X')", u"aXcaXc"},
      {Call(sftFillStr, Text(u"ab"), Text(u"*"), Lit(u"5")), u"FILLSTR('ab', '*', 5)", u"ab***"},
      {Call(sftNTimes, Text(u"ab"), Lit(u"3")), u"NTIMES('ab', 3)", u"ababab"},
      {Call(sftExtractYear, Lit(u"2020-12-24", ctDate)), u"EXTRACT(YEAR FROM DATE'2020-12-24')",
       u"2020"},
      {Call(sftUpper, Col(u"X")), u"UPPER([X])", u"<null>"},
      {Call(sftLikeLower, Text(u"ab!%c%d"), Text(u"!")), u"LIKELOWER('ab!%c%d', '!')", u"ab%c"},
  };
  for (auto& c : cases) {
    // The label is narrowed unit by unit, so a letter such as Á may look wrong in a failure
    // message; the comparisons below use the full text.
    SCOPED_TRACE(std::string(c.Sql, c.Sql + std::char_traits<char16_t>::length(c.Sql)));
    EXPECT_EQ(c.Call->SqlText(), c.Sql);
    EXPECT_EQ(Value(*c.Call), c.Value);
    EXPECT_EQ(c.Call->SqlText(), c.Sql);  // preparation's additions are not written
  }
}

// The notation is written from unprepared trees. SUBSTRING has no direct counterpart there: for
// 'abcdef' from 2 for 3, RightStr keeps 6 - 2 + 1 = 5 characters, "bcdef", and LeftStr then takes
// 3, "bcd".
TEST_F(SqlFunctionTest, FilterNotationOfFunctions) {
  EXPECT_EQ(Call(sftSubString, Col(u"S"), Lit(u"2"), Lit(u"3"))->QplText(),
            u"LeftStr(RightStr(${S}, Length(${S}) - 2 + 1),3)");
  EXPECT_EQ(Call(sftTrimBoth, Col(u"S"), Text(u"x"))->QplText(), u"LTrim(RTrim(${S}, 'x'), 'x')");
  EXPECT_EQ(Call(sftCurrent_Timestamp)->QplText(), u"CombineDateTime(Today, Now)");
  EXPECT_EQ(Call(sftExtractDay, Col(u"S"))->QplText(), u"DAY(${S})");
  EXPECT_EQ(Call(sftCeiling, Col(u"F"))->QplText(), u"Ceil(${F})");
}

TEST_F(SqlFunctionTest, FunctionsWithoutTheirArgumentsAreRefused) {
  auto upper = Call(sftUpper);
  try {
    upper->Prepare(context_, {});
    // Reached only when Prepare returns without throwing, which makes a missing refusal a failure.
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 177);
  }
  // With no arguments the text is the bare name, without parentheses.
  EXPECT_EQ(upper->SqlText(), u"UPPER");
}

TEST_F(SqlFunctionTest, CastConvertsOrGivesNull) {
  struct Case {
    Expr Cast;
    const char16_t* Value;
  };
  // The same text 'abc' gives NULL when the target may be NULL and 0 when it may not.
  Case cases[] = {
      {Cast(Text(u"12"), sqlInteger), u"12"},
      {Cast(Text(u"abc"), sqlInteger), u"<null>"},
      {Cast(Text(u"abc"), sqlInteger, false), u"0"},
      {Cast(Lit(u"42"), sqlVarWChar, true, 10), u"42"},
  };
  for (auto& c : cases) EXPECT_EQ(Value(*c.Cast), c.Value);
  EXPECT_EQ(Cast(Col(u"X"), sqlVarChar, true, 10)->SqlText(), u"CAST([X] AS VARCHAR(10))");
  // A pair of types with no conversion is refused while preparing, before any value is calculated.
  auto impossible = Cast(Lit(u"2020-01-01", ctDate), sqlGuid);
  try {
    impossible->Prepare(context_, {});
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

TEST_F(SqlFunctionTest, CaseChoosesWidensAndGivesNullWithoutElse) {
  // ELSE has no slot of its own: it is one more THEN expression than there are WHEN conditions.
  // Without it the last argument is ignored and may be null.
  auto build = [](bool withElse, Expr then, Expr otherwise) {
    auto operation = std::make_unique<TQdbSqlCaseOperation>();
    operation->AddWhenCondition(Equals(Col(u"X"), Lit(u"1")));
    operation->AddThenExpression(std::move(then));
    if (withElse) operation->AddThenExpression(std::move(otherwise));
    return TQdbExpression::CreateFactor(std::move(operation));
  };
  // With X = 2 the WHEN condition is false, so ELSE is chosen. The integer and float branches
  // share the type float, which also holds when the THEN branch is taken below.
  t_.SetInteger(x_, 2);
  auto widened = build(true, Lit(u"1"), Num(u"2.5"));
  EXPECT_EQ(Value(*widened), u"2.5");
  EXPECT_EQ(widened->DataType()->ColumnType(), ctFloat);
  EXPECT_EQ(widened->SqlText(), u"CASE WHEN [X] = 1 THEN 1 ELSE 2.5 END");
  EXPECT_EQ(widened->QplText(), u"Choice(Sel(${X} = 1), 1, 2.5)");
  t_.SetInteger(x_, 1);
  EXPECT_EQ(Value(*widened), u"1");

  t_.SetInteger(x_, 2);
  auto noElse = build(false, Text(u"x"), nullptr);
  EXPECT_EQ(Value(*noElse), u"<null>");
  // An integer and a text branch have no common type, so preparation refuses the CASE.
  auto mixed = build(true, Lit(u"1"), Text(u"x"));
  try {
    mixed->Prepare(context_, {});
    ADD_FAILURE();
  } catch (const ESqlCommand& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

TEST_F(SqlFunctionTest, AggregatesResetAndAdd) {
  struct Case {
    Expr Aggregate;
    const char16_t* Empty;
    const char16_t* Filled;
  };
  Case cases[] = {
      {Call(sftSum, Col(u"X")), u"<null>", u"6"},    {Call(sftCount, Col(u"X")), u"0", u"3"},
      {Call(sftCount, Lit(u"1")), u"0", u"4"},       {Call(sftAvg, Col(u"X")), u"<null>", u"2"},
      {Call(sftMin, Col(u"X")), u"<null>", u"1"},    {Call(sftMax, Col(u"X")), u"<null>", u"3"},
      {Call(sftFirst, Col(u"X")), u"<null>", u"3"},  {Call(sftLast, Col(u"X")), u"<null>", u"2"},
      {Call(sftSum, Col(u"F")), u"<null>", u"<null>"},  // only NULLs
  };
  // The NULL row tells the aggregates apart: COUNT(X) skips it and gives 3, COUNT(1) counts it and
  // gives 4, and AVG divides 6 by the 3 values, giving 2. FIRST and LAST follow the row order, 3
  // and 2.
  const std::optional<int64_t> rows[] = {3, std::nullopt, 1, 2};
  for (auto& c : cases) {
    TQdbExpression& aggregate = *c.Aggregate;
    const std::u16string sql = aggregate.SqlText();
    SCOPED_TRACE(std::string(sql.begin(), sql.end()));
    // Prepared once, outside the group loop: the reset alone must clear the state between groups.
    aggregate.Prepare(context_, {});
    EXPECT_TRUE(aggregate.IsAggregated());
    for (int group = 0; group < 2; ++group) {  // the second group starts afresh
      aggregate.ResetAggregations();
      TQdbDataValue empty;
      aggregate.Calculate(empty);
      EXPECT_EQ(ValueToDisplayText(empty, aggregate.DataType()), c.Empty);
      for (const auto& row : rows) {
        // The aggregate reads its argument from the current record, so the record is set before
        // each CalcAggregations call. F is never written, which makes SUM(F) a sum of NULLs.
        if (row) t_.SetInteger(x_, *row); else t_.SetNull(x_);
        aggregate.CalcAggregations();
      }
      TQdbDataValue result;
      aggregate.Calculate(result);
      EXPECT_EQ(ValueToDisplayText(result, aggregate.DataType()), c.Filled);
    }
  }
  EXPECT_EQ(Call(sftCount, Lit(u"1"))->SqlText(), u"COUNT(*)");
}

// SUM of an integer column stays an integer and SUM of a float column a float; a text column is
// refused while preparing.
TEST_F(SqlFunctionTest, SumTypesFollowTheArgument) {
  auto integer = Call(sftSum, Col(u"X"));
  integer->Prepare(context_, {});
  EXPECT_EQ(integer->DataType()->ColumnType(), ctInt64);
  auto real = Call(sftSum, Col(u"F"));
  real->Prepare(context_, {});
  EXPECT_EQ(real->DataType()->ColumnType(), ctFloat);
  auto text = Call(sftSum, Col(u"S"));
  try {
    text->Prepare(context_, {});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

TEST_F(SqlFunctionTest, CurrentRecordIdIsTheLastIdHandedOut) {
  TestCatalogRelation books(u"/data/Books.qdbt");
  TestSqlCatalog catalog;
  catalog.Add(books);
  // The table name is passed as a column reference, the form an identifier argument takes here,
  // yet it is written back without brackets.
  auto call = [&](std::u16string table) {
    auto function = std::make_unique<TSqlCurrentRecordIdFunction>(catalog);
    function->AddArgument(Col(std::move(table)));
    return Wrap(std::move(function));
  };
  auto books1 = call(u"Books");
  EXPECT_EQ(Value(*books1), u"0");
  // The function gives the next id less one, here 8 - 1 = 7. Before any id is handed out it shows
  // 0.
  books.NextRecordId = 8;
  EXPECT_EQ(Value(*books1), u"7");
  EXPECT_EQ(books1->SqlText(), u"CURRENTRECORDID(Books)");
  // A table the catalogue does not know is refused while preparing, not when the value is
  // calculated.
  auto unknown = call(u"Authors");
  try {
    unknown->Prepare(context_, {});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 88);
  }
}

// The bounds of an index range for x LIKE 'ab%', as a condition converts them into the
// column's type, under collations of every kind: the keys between them, in the column's
// order, are one run holding every key that begins with "ab" as the collation reads it.
TEST_F(SqlFunctionTest, LikeBoundsEncloseEveryKeyWithThePrefix) {
  // Variants in case and accent, a trailing blank, an inner blank and a sharp s, along with
  // neighbours such as "aa" and "ac" that must be able to fall on either side of the range.
  const std::vector<std::u16string> keys = {
      u"a",   u"aa",  u"Ab",  u"ab",  u"\u00E1b", u"\u00C1b",  u"abc", u"Abc", u"\u00E1bc",
      u"ABZ", u"abz", u"ac",  u"Ac",  u"\u00E1c", u"b",         u"ab\u00DF", u"aB ", u"a b"};
  for (const char16_t* collation : {u"", u"German", u"German_CS_AS", u"German_CS_AI",
                                    u"German_CI_AI", u"Hungarian_CS_AS"}) {
    for (const int16_t columnType : {ctWideString, ctString}) {
      SCOPED_TRACE(Utf16ToUtf8(collation) + (columnType == ctString ? " 8-bit" : " wide"));
      const TQdbDataType* type = TQdbDataType::GetStringType(columnType, true, 20, collation, 6);
      std::vector<TQdbDataValue> values(keys.size());
      for (size_t i = 0; i < keys.size(); ++i) type->SetWideString(values[i], keys[i]);
      std::vector<size_t> order(keys.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      // Positions are sorted rather than values, so that each value can still be traced to its
      // key. The comparison must be strictly less, as the sort requires; keys equal under the
      // collation keep their listed order.
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return type->CompareTo(values[a], values[b], type, 0) == cmpLess;
      });
      TQdbDataValue bounds[2];
      for (int upper = 0; upper < 2; ++upper) {
        auto call = Call(upper ? sftLikeUpper : sftLikeLower, Text(u"ab%"), Text(u""));
        call->Prepare(context_, {});
        TQdbDataValue value;
        call->Calculate(value);
        // The bounds are calculated in the call's own type, so they must be converted before they
        // can be compared with values of the column's type.
        TQdbDataType::Convert(value, bounds[upper], call->DataType(), type, true);
      }
      TQdbDataValue pattern;
      type->SetWideString(pattern, u"ab%");
      // One sign per key in sorted order, '+' between the bounds and '-' outside, such as
      // "--+++-".
      std::string inside;
      for (size_t i : order) {
        const bool in = type->CompareTo(bounds[0], values[i], type, 0) != cmpGreater &&
                        type->CompareTo(values[i], bounds[1], type, 0) != cmpGreater;
        inside += in ? '+' : '-';
        // Checked in one direction only: a matching key must lie in the range, but the range may
        // also hold keys that do not match.
        if (static_cast<const TQdbStringType*>(type)->Matches(values[i], pattern, type, u'%',
                                                                 u'_', 0)) {
          EXPECT_TRUE(in) << Utf16ToUtf8(keys[i]);
        }
      }
      // One run: no key outside the range between two inside it.
      const size_t first = inside.find('+'), last = inside.rfind('+');
      // Stops here when no key is inside, since substr below needs a valid start position.
      ASSERT_NE(first, std::string::npos);
      EXPECT_EQ(inside.substr(first, last - first + 1).find('-'), std::string::npos) << inside;
    }
  }
}

}  // namespace
