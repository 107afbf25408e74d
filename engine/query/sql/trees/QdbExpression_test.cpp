/*
 * Builds expression trees by hand, with no parser, and checks their values, SQL and filter texts
 * and engine errors. Small helpers make single-node expressions and link them into right-grouped
 * chains, which a test then prepares against a context holding one in-memory relation and
 * calculates on that relation's current record. Text tests skip preparation, because an unprepared
 * tree still holds its literal texts and column names. The last tests call the literal conversion
 * directly and read the result back through the display text.
 */
#include "engine/query/sql/trees/QdbExpression.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/functions/QdbDataFuncs.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

const TQdbDataType* Int64Type() { return TQdbDataType::GetDataType(ctInt64, true, 6); }
const TQdbDataType* WideType() {
  return TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6);
}

// The node holds just its text and column type; the value is filled by Prepare, so a test that
// calculates must prepare first, while SqlText works at once.
std::unique_ptr<TQdbExpression> Lit(std::u16string text, int16_t columnType = ctInt64) {
  return TQdbExpression::CreateLiteral(std::move(text), columnType);
}

std::unique_ptr<TQdbExpression> Column(std::u16string name) {
  return TQdbExpression::CreateFactor(TQdbSimpleFactor::CreateColumnReference(std::move(name)));
}

// The factor needs the variable list before Prepare, because preparation looks the name up there
// and registers a variable that the test then finds in the same list. The list must outlive the
// expression.
std::unique_ptr<TQdbExpression> Param(std::u16string name, TQdbSqlVariableList& variables) {
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetParameterName(std::move(name));
  factor->SetVariables(&variables);
  return TQdbExpression::CreateFactor(std::move(factor));
}

// first op (rest), as a builder of right-grouped chains makes it.
std::unique_ptr<TQdbExpression> Chain(std::unique_ptr<TQdbExpression> first,
                                      TQdbDataBinaryOperator op,
                                      std::unique_ptr<TQdbExpression> rest) {
  // The operator and the rest are stored on the left node itself, so first has to be a single
  // node: a rest it already had would be replaced.
  first->SetBinaryOperator(op);
  first->SetExpression(std::move(rest));
  return first;
}

// A term chain of literal factors: f0 op0 (f1 op1 (f2 ...)).
std::unique_ptr<TQdbExpression> TermChain(std::vector<std::u16string> factors,
                                          std::vector<TQdbDataBinaryOperator> ops) {
  std::unique_ptr<TQdbTerm> term;
  // Runs from the last factor to the first because each node owns the rest of the chain to its
  // right. The test before the decrement lets the unsigned index stop at 0 without wrapping.
  for (size_t i = factors.size(); i-- > 0;) {
    auto node = std::make_unique<TQdbTerm>(TQdbSimpleFactor::CreateLiteral(factors[i], ctInt64));
    if (term) {
      // ops[i] stands between factor i and factor i + 1, so ops needs one entry fewer than
      // factors; the last factor has no rest and reads none.
      node->SetOp(ops[i]);
      node->SetTerm(std::move(term));
    }
    term = std::move(node);
  }
  return std::make_unique<TQdbExpression>(std::move(term));
}

// Prepare comes first because it derives the type that reads the result. Whole numbers come back
// as double, which is exact for the small values compared here.
double Evaluate(TQdbExpression& expression, TQdbSqlContext& context,
                TQdbPrepareOptions options = {}) {
  expression.Prepare(context, options);
  TQdbDataValue result;
  expression.Calculate(result);
  return expression.DataType()->GetDouble(result);
}

// Compares the whole message as well as the code, so a change of wording fails the test. An
// exception of another type is not caught here and reaches the test framework.
template <typename F>
void ExpectEngineError(F&& f, int16_t code, std::u16string message) {
  try {
    f();
    ADD_FAILURE() << "no engine error " << code;
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), code);
    EXPECT_EQ(e.Message(), message);
  }
}

class ExpressionTest : public ::testing::Test {
protected:
  // The relation gets index 3, the number the relation-index set must report after a column was
  // read. Tests change the record after Add and the context sees it, so t_ is declared before
  // context_ in order to be destroyed after it.
  ExpressionTest() : t_(u"T", 3) {
    x_ = t_.AddColumn(u"X", Int64Type());
    name_ = t_.AddColumn(u"NAME", WideType());
    context_.Add(t_);
  }

  TestSqlRelation t_;
  int x_ = 0;
  int name_ = 0;
  TestSqlContext context_;
  TQdbSqlVariableList variables_;
};

TEST_F(ExpressionTest, ChainsGroupToTheRight) {
  // 2 - 3 + 4 as a reader builds it: (2, minus, (3, minus, 4)).
  auto sum = Chain(Lit(u"2"), dboMinus, Chain(Lit(u"3"), dboMinus, Lit(u"4")));
  // 2 - (3 - 4) = 2 - (-1) = 3, the same as 2 - 3 + 4 read from left to right.
  EXPECT_EQ(Evaluate(*sum, context_), 3);
  // No operator is inverted here, so the grouping shows in the result: 8 / (2 * 2) = 2, where
  // reading from left to right would give 8.
  auto product = TermChain({u"8", u"2", u"2"}, {dboDivide, dboMultiply});
  EXPECT_EQ(Evaluate(*product, context_), 2);
}

TEST_F(ExpressionTest, ColumnsReadTheCurrentRecordAndReportTheirRelation) {
  t_.SetInteger(x_, 20);
  // The lower-case qualified name must resolve to column X of T, yet InvolvedTables gives the
  // qualifier as the expression spells it, "t". The literal adds no relation to the set.
  auto expression = Chain(Column(u"t.x"), dboPlus, Lit(u"1"));
  expression->Prepare(context_, {});
  TQdbDataValue result;
  TQdbRltnIdxSet used;
  expression->Calculate(result, used);
  EXPECT_EQ(expression->DataType()->GetInteger(result), 21);
  EXPECT_EQ(used, RltnIdxSetOf(3));
  EXPECT_EQ(expression->InvolvedTables(), u"t");
}

TEST_F(ExpressionTest, NegatedColumnLeavesTheRecordAlone) {
  t_.SetInteger(x_, 5);
  auto factor = TQdbSimpleFactor::CreateColumnReference(u"X");
  factor->SetSign(sfsMinus);
  auto expression = TQdbExpression::CreateFactor(std::move(factor));
  EXPECT_EQ(Evaluate(*expression, context_), -5);
  // The sign must be applied to the result, not to the column's value where it lies; otherwise
  // each evaluation would flip the record between 5 and -5.
  EXPECT_EQ(Int64Type()->GetInteger(t_.Value(x_)), 5);
  EXPECT_EQ(expression->SqlText(), u"-[X]");
}

TEST_F(ExpressionTest, UnknownNamesAndValuelessParametersAreEngineErrors) {
  auto unknown = Column(u"Y");
  ExpectEngineError([&] { unknown->Prepare(context_, {}); }, 50, u"Unknown identifier \"Y\"");

  auto parameter = Param(u"p", variables_);
  // The first Prepare registers the still untyped variable, found below as "P" although the factor
  // says "p". Once it has a type, the second Prepare lets the factor take that type over, so that
  // the missing value alone is left to raise 161.
  parameter->Prepare(context_, {});
  ASSERT_NE(variables_.FindVariable(u"P"), nullptr);
  variables_.FindVariable(u"P")->SetDataType(Int64Type());
  parameter->Prepare(context_, {});
  TQdbDataValue result;
  try {
    parameter->Calculate(result);
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 161);
  }
  EXPECT_EQ(parameter->SqlText(), u":p");
}

TEST_F(ExpressionTest, OverflowNamesTheExpression) {
  // The left factor is the largest 64-bit signed integer, so doubling it cannot fit. The message
  // quotes the SQL text of the term, which writes "*" without spaces.
  auto product = TermChain({u"9223372036854775807", u"2"}, {dboMultiply});
  ExpectEngineError([&] { Evaluate(*product, context_); }, 43,
                    u"The value is outside the allowed range: \"9223372036854775807*2\"");
}

TEST_F(ExpressionTest, MismatchedOperandsRefusePreparation) {
  auto sum = Chain(Lit(u"1"), dboPlus, Lit(u"2020-01-02", ctDate));
  try {
    // No Calculate follows: a number plus a date has to be refused while types are derived, before
    // a record is read.
    sum->Prepare(context_, {});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

TEST_F(ExpressionTest, DeepNestingEndsInAClearError) {
  auto expression = Lit(u"1");
  // 410 additions around the first literal give a chain of 411 nodes, past the limit of 400.
  // Preparation descends into the rest of each node, so it meets the limit before the end of the
  // chain.
  for (int i = 0; i < TQdbNestingGuard::kMaxDepth + 10; ++i)
    expression = Chain(Lit(u"1"), dboPlus, std::move(expression));
  ExpectEngineError([&] { expression->Prepare(context_, {}); }, 60,
                    u"The expression is too long or contains too many nested levels");
  // The guard is released: a small tree prepares afterwards.
  auto small = Chain(Lit(u"1"), dboPlus, Lit(u"1"));
  EXPECT_EQ(Evaluate(*small, context_), 2);
}

TEST_F(ExpressionTest, DataFunctionsAreCompletedAndGiveNullForNullArguments) {
  const TQdbDataFunc* hexStr = nullptr;
  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"HexStr", hexStr));
  auto call = std::make_unique<TQarnuPlFunction>(*hexStr);
  call->AddArgument(Lit(u"255"));
  // Ownership moves into the factor below, but the object stays where it is, so this pointer is
  // valid as long as the expression lives.
  auto* function = call.get();
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetSqlFunction(std::move(call));
  auto expression = TQdbExpression::CreateFactor(std::move(factor));
  expression->Prepare(context_, {});
  // Prepare appended the missing second argument with its type's default value, which is why both
  // texts below show a 0 the test never passed.
  EXPECT_EQ(function->ArgumentCount(), 2);
  TQdbDataValue result;
  expression->Calculate(result);
  EXPECT_EQ(expression->DataType()->GetWideString(result), u"FF");
  EXPECT_EQ(expression->SqlText(), u"HEXSTR(255, 0)");
  EXPECT_EQ(function->EasyText(), u"HexStr(255, 0)");

  // LeftStr receives NULL as its first argument; evaluation of the arguments stops there and the
  // call's result is NULL, not an empty text.
  t_.SetNull(name_);
  const TQdbDataFunc* leftStr = nullptr;
  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"LeftStr", leftStr));
  auto left = std::make_unique<TQarnuPlFunction>(*leftStr);
  left->AddArgument(Column(u"NAME"));
  left->AddArgument(Lit(u"2"));
  auto leftFactor = std::make_unique<TQdbSimpleFactor>();
  leftFactor->SetSqlFunction(std::move(left));
  auto leftCall = TQdbExpression::CreateFactor(std::move(leftFactor));
  leftCall->Prepare(context_, {});
  TQdbDataValue nullResult;
  leftCall->Calculate(nullResult);
  EXPECT_TRUE(leftCall->DataType()->IsNull(nullResult));
}

TEST_F(ExpressionTest, UntypedParameterOfAFunctionTakesTheDeclaredType) {
  const TQdbDataFunc* leftStr = nullptr;
  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"LeftStr", leftStr));
  auto call = std::make_unique<TQarnuPlFunction>(*leftStr);
  call->AddArgument(Param(u"s", variables_));
  call->AddArgument(Lit(u"2"));
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetSqlFunction(std::move(call));
  auto expression = TQdbExpression::CreateFactor(std::move(factor));
  // The variable has neither type nor value yet. Preparing the call gives it the type the function
  // declares for that position; the value set afterwards is read by Calculate without another
  // Prepare.
  expression->Prepare(context_, {});
  TQdbSqlVariable* s = variables_.FindVariable(u"s");
  ASSERT_NE(s->DataType(), nullptr);
  EXPECT_EQ(s->DataType()->ColumnType(), ctWideString);
  TQdbDataValue text;
  s->DataType()->SetWideString(text, u"xyz");
  s->SetValue(text, s->DataType());
  TQdbDataValue result;
  expression->Calculate(result);
  EXPECT_EQ(expression->DataType()->GetWideString(result), u"xy");
}

TEST_F(ExpressionTest, SqlTextOfLiteralsAndChains) {
  EXPECT_EQ(Lit(u"it's", ctWideString)->SqlText(), u"'it''s'");
  EXPECT_EQ(Lit(u"2020-01-02", ctDate)->SqlText(), u"DATE'2020-01-02'");
  EXPECT_EQ(Lit(u"12:30", ctTime)->SqlText(), u"TIME'12:30'");
  EXPECT_EQ(Lit(u"2020-01-02 12:30", ctDateTime)->SqlText(), u"TIMESTAMP'2020-01-02 12:30'");
  EXPECT_EQ(Lit(u"", ctNull)->SqlText(), u"NULL");
  // An additive chain brackets its rest at each level, even a single literal.
  EXPECT_EQ(Chain(Lit(u"2"), dboMinus, Chain(Lit(u"3"), dboMinus, Lit(u"4")))->SqlText(),
            u"2 - (3 - (4))");
  // A right-grouped chain keeps its grouping when read back left to right.
  EXPECT_EQ(TermChain({u"8", u"2", u"2"}, {dboDivide, dboMultiply})->SqlText(), u"8/(2*2)");
  // Brackets are left out where regrouping cannot change the value, as in a pure product.
  EXPECT_EQ(TermChain({u"8", u"2", u"2"}, {dboMultiply, dboMultiply})->SqlText(), u"8*2*2");
  EXPECT_EQ(TermChain({u"8", u"2"}, {dboMod})->SqlText(), u"8 MOD 2");
  // The brackets matter: 8 div (2 mod 3) = 8 div 2 = 4, while (8 div 2) mod 3 = 1.
  EXPECT_EQ(TermChain({u"8", u"2", u"3"}, {dboDiv, dboMod})->QplText(), u"8 div (2 mod 3)");
}

TEST_F(ExpressionTest, FilterTextOfOperands) {
  EXPECT_EQ(Lit(u"it's", ctWideString)->QplText(), QuoteLiteralW(u"it's"));
  // The filter text shows the converted date with padded day and month, whereas SqlText repeats
  // the literal's text as it was given.
  EXPECT_EQ(Lit(u"2020-1-2", ctDate)->QplText(), u"02.01.2020");
  EXPECT_EQ(Lit(u"", ctNull)->QplText(), u"null");
  EXPECT_EQ(Column(u"T.X")->QplText(), u"${T.X}");
  EXPECT_EQ(Chain(Column(u"X"), dboPlus, Lit(u"1"))->QplText(), u"${X} + (1)");
}

TEST_F(ExpressionTest, ReplaceAliasAndSyntacticEquality) {
  auto a = Chain(Column(u"a.X"), dboPlus, Column(u"ab.X"));
  // The alias matches a whole qualifier regardless of case: "a.X" is renamed, "ab.X" merely begins
  // with the same letter and stays.
  a->ReplaceAlias(u"A", u"AliasForT");
  EXPECT_EQ(a->SqlText(), u"[AliasForT.X] + ([ab.X])");
  auto b = Chain(Column(u"aliasfort.x"), dboPlus, Column(u"AB.x"));
  EXPECT_TRUE(a->IsSyntacticallyEqual(*b));
  b->SetBinaryOperator(dboMinus);
  EXPECT_FALSE(a->IsSyntacticallyEqual(*b));
}

TEST_F(ExpressionTest, CloneIsIndependent) {
  t_.SetInteger(x_, 4);
  auto original = Chain(Column(u"X"), dboMultiply, Lit(u"3"));
  original->Prepare(context_, {});
  auto copy = original->Clone();
  // Destroying the original first shows that the copy shares no nodes with it. The copy is
  // calculated without a Prepare of its own, so it must carry the resolved column and types over:
  // 4 * 3 = 12.
  original.reset();
  TQdbDataValue result;
  copy->Calculate(result);
  EXPECT_EQ(copy->DataType()->GetInteger(result), 12);
}

TEST_F(ExpressionTest, AssignValueWritesTheColumnOrReportsTheRefusal) {
  auto factor = TQdbSimpleFactor::CreateColumnReference(u"X");
  auto* column = factor.get();
  auto expression = TQdbExpression::CreateFactor(std::move(factor));
  // The name has to be resolved to a column of the relation before AssignValue can write through
  // it.
  expression->Prepare(context_, {});
  TQdbDataValue seven;
  Int64Type()->SetInteger(seven, 7);
  column->AssignValue(seven, Int64Type());
  EXPECT_EQ(Int64Type()->GetInteger(t_.Value(x_)), 7);
  t_.SetReadOnly(true);
  try {
    column->AssignValue(seven, Int64Type());
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), kNonCriticalEngineError);
  }
}

// The test picks its branch by ErrorCode; 0 means the conversion must succeed and show as Display.
struct LiteralCase {
  std::u16string Text;
  int16_t ColumnType;
  std::u16string Display;  // empty: a failure with ErrorCode
  int16_t ErrorCode;
};

TEST(LiteralTextToValueTest, ConvertsOrNamesTheText) {
  // Local formats are off, so "1,5" is refused here. Both date notations end in the same display
  // text, and "ja" counts as True while "yes" is refused.
  const LiteralCase cases[] = {
      {u"42", ctInt64, u"42", 0},
      {u"abc", ctInt64, u"", 46},
      {u"1.5", ctFloat, u"1.5", 0},
      {u"1,5", ctFloat, u"", 46},
      {u"ja", ctBoolean, u"True", 0},
      {u"FALSE", ctBoolean, u"False", 0},
      {u"yes", ctBoolean, u"", 44},
      {u"24.12.2020", ctDate, u"24.12.2020", 0},
      {u"2020-12-24", ctDate, u"24.12.2020", 0},
      {u"2020-13-45", ctDate, u"", 137},
      {u"12:30:15.500", ctTime, u"12:30:15.500", 0},
      {u"25:99", ctTime, u"", 140},
      {u"2020-12-24_08:00", ctDateTime, u"24.12.2020_08:00:00.000", 0},
      {u"morgen", ctDateTime, u"", 158},
      {u"{00000001-0002-0003-0405-060708090A0B}", ctGuid,
       u"{00000001-0002-0003-0405-060708090A0B}", 0},
      {u"x", ctGuid, u"", 46},
      {u"x'y", ctWideString, u"x'y", 0},
  };
  for (const auto& c : cases) {
    // Narrows each UTF-16 unit to a char, which keeps the texts readable because the table holds
    // ASCII characters only.
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    TQdbDataValue value;
    // Reset for each row: a type left from the row before would be taken as given instead of being
    // derived from the text.
    const TQdbDataType* type = nullptr;
    if (c.ErrorCode == 0) {
      LiteralTextToValue(c.Text, c.ColumnType, value, false, type);
      ASSERT_NE(type, nullptr);
      EXPECT_EQ(ValueToDisplayText(value, type), c.Display);
    } else {
      try {
        LiteralTextToValue(c.Text, c.ColumnType, value, false, type);
        ADD_FAILURE();
      } catch (const EQdbEngine& e) {
        EXPECT_EQ(e.Code(), c.ErrorCode);
      }
    }
  }
}

TEST(LiteralTextToValueTest, BooleanRefusalShowsTheTextAndTheType) {
  TQdbDataValue value;
  const TQdbDataType* type = nullptr;
  // The name is asked of the type, so the expected message follows whatever the type calls itself.
  const std::u16string boolName =
      TQdbDataType::GetDataType(ctBoolean, false, 9999)->GetSqlName();
  ExpectEngineError([&] { LiteralTextToValue(u"yes", ctBoolean, value, false, type); }, 44,
                    u"Type mismatch: \"yes\"->" + boolName);
}

TEST(LiteralTextToValueTest, LocalFormatsReadTheHungarianSettings) {
  TQdbDataValue value;
  const TQdbDataType* type = nullptr;
  // The comma is the decimal character under local formats, so the text refused with 46 in the
  // table above reads as 1.5.
  LiteralTextToValue(u"1,5", ctFloat, value, true, type);
  EXPECT_EQ(type->GetDouble(value), 1.5);
  TQdbDataValue date;
  const TQdbDataType* dateType = nullptr;
  LiteralTextToValue(u"2020.12.24", ctDate, date, true, dateType);
  // Local formats affect reading alone; the display text keeps day, month, year.
  EXPECT_EQ(ValueToDisplayText(date, dateType), u"24.12.2020");
}

}  // namespace
