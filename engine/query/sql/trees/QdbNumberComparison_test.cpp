/*
 * Checks compiled whole-number comparisons against the trees they come from. The fixture owns two
 * relations, T and U, whose columns the tests fill with numbers or nulls, and a context that SQL
 * text is prepared against once it is parsed. One test runs many operands over many rows and takes
 * its expected answers from TreeValue. The others cover the relations reported, NOT and BETWEEN,
 * nodes that must not compile, and nodes changed after Prepare.
 */
#include "engine/query/sql/trees/QdbNumberComparison.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbIntegerType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbSqlParsing.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::ParseSqlCondition;
using testing_support::ParseSqlExpression;
using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// A whole number or null, or the code of the error its calculation raised.
struct Outcome {
  // Empty with Error 0 stands for null; when Error is set there is no number.
  std::optional<int64_t> Number;
  int16_t Error = 0;
};

class NumberComparisonTest : public ::testing::Test {
protected:
  // T and U carry the relation indexes 1 and 2, which the tests expect back in the set of
  // relations read. The number columns differ in type, so the same value can fit one and overflow
  // another.
  NumberComparisonTest() : t_(u"T", 1), u_(u"U", 2) {
    x_ = t_.AddColumn(u"X", TQdbDataType::GetDataType(ctInt64, true, 6));
    i_ = t_.AddColumn(u"I", TQdbDataType::GetDataType(ctLongInt, true, 6));
    s_ = t_.AddColumn(u"S", TQdbDataType::GetDataType(ctInt16, true, 6));
    b_ = t_.AddColumn(u"B", TQdbDataType::GetDataType(ctByte, true, 6));
    r_ = t_.AddColumn(u"R", TQdbDataType::GetDataType(ctRecordId, true, 6));
    name_ = t_.AddColumn(u"NAME", TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6));
    y_ = u_.AddColumn(u"Y", TQdbDataType::GetDataType(ctInt64, true, 6));
    context_.Add(t_);
    context_.Add(u_);
  }

  void Set(TestSqlRelation& relation, int field, std::optional<int64_t> value) {
    if (value) relation.SetInteger(field, *value);
    else relation.SetNull(field);
  }

  // The tree's value of an expression on the current row.
  Outcome TreeValue(TQdbExpression& expression) {
    TQdbDataValue value;
    // Only the calculation is guarded. An expression that is not of a whole-number type makes the
    // cast further down throw, which fails the test.
    try {
      expression.Calculate(value);
    } catch (const EQdbEngine& e) {
      return Outcome{std::nullopt, e.Code()};
    }
    const auto& type = dynamic_cast<const TQdbIntegerType&>(*expression.DataType());
    if (type.IsNull(value)) return {};
    return Outcome{type.GetInteger(value), 0};
  }

  TestSqlRelation t_;
  TestSqlRelation u_;
  int x_ = 0, i_ = 0, s_ = 0, b_ = 0, r_ = 0, name_ = 0, y_ = 0;
  TestSqlContext context_;
};

// The compiled node against the values the trees of its operands calculate, compared as the
// tree compares them, on rows of nulls, zeros and the types' extremes; where a tree raises,
// the compiled node gives no answer and the condition raises the tree's error.
TEST_F(NumberComparisonTest, AnswersAsTheTreeOnEveryRow) {
  // R is a lone column, X MOD 7 a column with a constant, and (X + I) * 2 needs the stack. Some
  // operands fail only on certain rows: X + 9223372036854775807 overflows for X = 13, and X DIV 0
  // raises for a number but is null for a null X.
  const char16_t* operands[] = {u"X MOD 7",   u"-X",          u"X DIV -3",  u"(X + I) * 2", u"I - S",
                                u"S * S",     u"B * B",       u"-B",        u"-(X - 1)",    u"X + 9223372036854775807",
                                u"I DIV S",   u"R",           u"R + 1",     u"-S",          u"X - Y - 1",
                                u"-7",        u"X DIV 0",     u"S * 3",     u"B - 255"};
  const struct {
    const char16_t* Text;
    TQdbComparisonOperator Op;
  } comparisons[] = {{u"=", tcoEqual}, {u"<>", tcoUnequal}, {u"<", tcoLess}, {u">=", tcoGreaterOrEqual}};
  // 13 and -13 show how DIV and MOD treat signs. kMin64 cannot be negated, and kMax64 takes (X +
  // I) * 2 out of 64 bits.
  const std::optional<int64_t> xs[] = {std::nullopt, 0, -13, 13, kMax64, kMin64};
  const std::optional<int64_t> is[] = {std::nullopt, 2147483647, -5};
  // 0 is the zero divisor of I DIV S, and -32768 has no 16-bit opposite.
  const std::optional<int64_t> ss[] = {std::nullopt, 0, -32768, 7};
  const std::optional<int64_t> bs[] = {std::nullopt, 255};
  const std::optional<int64_t> rs[] = {std::nullopt, 5};
  for (const char16_t* operand : operands) {
    auto left = ParseSqlExpression(operand);
    auto right = ParseSqlExpression(u"I");
    left->Prepare(context_, {});
    right->Prepare(context_, {});
    for (const auto& comparison : comparisons) {
      const std::u16string text = std::u16string(operand) + u" " + comparison.Text + u" I";
      SCOPED_TRACE(Utf16ToUtf8(text));
      auto condition = ParseSqlCondition(text);
      condition->Prepare(context_, {});
      TQdbBooleanFactor& factor = *condition->SingleFactor();
      const auto compiled = TQdbNumberComparison::Compile(factor);
      ASSERT_NE(compiled, nullptr);
      auto isNull = ParseSqlCondition(std::u16string(operand) + u" IS NULL");
      isNull->Prepare(context_, {});
      const auto nullTest = TQdbNumberComparison::Compile(*isNull->SingleFactor());
      ASSERT_NE(nullTest, nullptr);
      // These are 6 * 3 * 4 * 2 * 2 = 288 rows for each operand and operator. The nodes are
      // compiled before the loop, so they must pick up each row's values without a new Prepare.
      for (auto x : xs) for (auto i : is) for (auto s : ss) for (auto b : bs) for (auto r : rs) {
        Set(t_, x_, x), Set(t_, i_, i), Set(t_, s_, s), Set(t_, b_, b), Set(t_, r_, r), Set(u_, y_, 4);
        const Outcome l = TreeValue(*left);
        // The right side is not calculated once the left has raised, so the left error is the one
        // expected. Evaluate works in the same order.
        const Outcome rv = l.Error != 0 ? Outcome{} : TreeValue(*right);
        const int16_t error = l.Error != 0 ? l.Error : rv.Error;
        TQdbRltnIdxSet read;
        TQdbTruth truth = trFalse;
        if (error != 0) {
          EXPECT_FALSE(compiled->Evaluate(read, truth)) << x.value_or(-1) << " " << s.value_or(-1);
          try {
            // The same row must still raise through the condition, with the code the operand's own
            // tree gave.
            condition->Evaluate();
            ADD_FAILURE() << "no error";
          } catch (const EQdbEngine& e) {
            EXPECT_EQ(e.Code(), error);
          }
          continue;
        }
        // A null on either side makes the expected truth unknown, since the null-equality is not
        // among the four operators.
        const TQdbTruth expected = !l.Number || !rv.Number ? trUnknown
                                   : [&] {
                                       const int64_t a = *l.Number, c = *rv.Number;
                                       switch (comparison.Op) {
                                         case tcoEqual: return a == c;
                                         case tcoUnequal: return a != c;
                                         case tcoLess: return a < c;
                                         default: return a >= c;
                                       }
                                     }() ? trTrue : trFalse;
        ASSERT_TRUE(compiled->Evaluate(read, truth));
        EXPECT_EQ(truth, expected) << x.value_or(-1) << " " << i.value_or(-1) << " " << s.value_or(-1);
        // Rows where the left operand raises have already been skipped, so here the null test must
        // answer.
        ASSERT_TRUE(nullTest->Evaluate(read, truth));
        EXPECT_EQ(truth, l.Number ? trFalse : trTrue);
      }
    }
  }
}

TEST_F(NumberComparisonTest, ReportsTheRelationsItReadAndKeepsNotAndBetween) {
  Set(t_, x_, 3);
  Set(u_, y_, 4);
  auto condition = ParseSqlCondition(u"X + 1 = Y");
  condition->Prepare(context_, {});
  TQdbRltnIdxSet read;
  EXPECT_TRUE(condition->Evaluate(read));
  EXPECT_EQ(read, [] {
    TQdbRltnIdxSet both = RltnIdxSetOf(1);
    RltnIdxSetInclude(both, 2);
    return both;
  }());
  // BETWEEN reads its lower bound only when the upper one leaves the answer open.
  auto between = ParseSqlCondition(u"X BETWEEN Y - 10 AND 2");
  between->Prepare(context_, {});
  // 3 <= 2 is false, so Y - 10 is not read and U stays out of the set.
  EXPECT_FALSE(between->Evaluate(read));
  EXPECT_EQ(read, RltnIdxSetOf(1));
  Set(t_, i_, std::nullopt);
  auto negated = ParseSqlCondition(u"NOT (X BETWEEN Y - 10 AND I)");
  negated->Prepare(context_, {});
  TQdbBooleanFactor* inner = negated->SingleFactor();
  // Compile refuses a bracket, so where the parentheses became one, the comparison inside it is
  // taken.
  if (inner->IsBracket()) inner = inner->SearchCondition()->SingleFactor();
  ASSERT_NE(TQdbNumberComparison::Compile(*inner), nullptr);
  TQdbTruth truth = trFalse;
  // X <= NULL is unknown and 3 >= 4 - 10 holds, so BETWEEN is unknown, and NOT leaves that
  // unchanged.
  negated->DoEvaluate(read, truth);
  EXPECT_EQ(truth, trUnknown);
  // Now -7 >= -6 is false, which settles the AND despite the unknown upper test, and NOT turns it
  // into true.
  Set(t_, x_, -7);
  negated->DoEvaluate(read, truth);
  EXPECT_EQ(truth, trTrue);
}

TEST_F(NumberComparisonTest, CompilesOnlyWholeNumbersOfColumnsAndLiterals) {
  // Each text has a part that does not compile: a string column, the / operator, a value list, a
  // parameter, a function call, a bracket or LIKE.
  for (const char16_t* text : {u"NAME = 'x'", u"X / 2 = 1", u"X IN (1, 2)", u"X = :p", u"ABS(X) = 1",
                               u"(X = 1 OR X = 2)", u"X LIKE '1%'"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    std::unique_ptr<TQdbSearchCondition> condition;
    try {
      condition = ParseSqlCondition(text);
      condition->Prepare(context_, {});
    } catch (const Exception&) {
      continue;  // refused as it stands: nothing to compile
    }
    EXPECT_EQ(TQdbNumberComparison::Compile(*condition->SingleFactor()), nullptr);
  }
}

TEST_F(NumberComparisonTest, AChangedNodeIsCompiledAgain) {
  Set(t_, x_, 3);
  auto condition = ParseSqlCondition(u"X = 3");
  condition->Prepare(context_, {});
  EXPECT_TRUE(condition->Evaluate());
  // The operator changes without a new Prepare, and the next Evaluate must already use it: 3 <> 3
  // is false.
  condition->SingleFactor()->SetComparisonOperator(tcoUnequal);
  EXPECT_FALSE(condition->Evaluate());
  condition->SingleFactor()->SetExpressionRight(ParseSqlExpression(u"X - 1"));
  // The new right side names a column, so it is prepared before use; 3 <> 3 - 1 is then true.
  condition->Prepare(context_, {});
  EXPECT_TRUE(condition->Evaluate());
}

}  // namespace
