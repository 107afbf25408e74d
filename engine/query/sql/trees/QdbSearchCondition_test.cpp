/*
 * Builds predicate trees by hand from small factory helpers and checks how they prepare, evaluate,
 * rewrite themselves and print as text. Evaluating tests put field values into two record doubles,
 * T and U, and mostly go through Truth, which prepares the tree and returns true, false or unknown
 * together with the relations that decided. Tests of rewriting, alias replacement and text skip
 * Prepare, so the columns they name need not exist in T or U. The helpers hand operands over by
 * unique_ptr, so a factor belongs to one tree at a time.
 */
#include "engine/query/sql/trees/QdbSearchCondition.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

const TQdbDataType* Int64Type() { return TQdbDataType::GetDataType(ctInt64, true, 6); }
const TQdbDataType* WideType() {
  return TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6);
}

// The default type makes a bare Lit(u"1") a number; text operands must pass ctWideString.
std::unique_ptr<TQdbExpression> Lit(std::u16string text, int16_t columnType = ctInt64) {
  return TQdbExpression::CreateLiteral(std::move(text), columnType);
}
std::unique_ptr<TQdbExpression> Null() { return Lit(u"NULL", ctNull); }
std::unique_ptr<TQdbExpression> Col(std::u16string name) {
  return TQdbExpression::CreateFactor(TQdbSimpleFactor::CreateColumnReference(std::move(name)));
}

// The right operand stays null for operators such as tcoIsNull that take none. For tcoBetween it
// is the upper bound, and the caller adds the lower one with SetExpressionRightEx.
std::unique_ptr<TQdbBooleanFactor> Cmp(std::unique_ptr<TQdbExpression> left,
                                       TQdbComparisonOperator op,
                                       std::unique_ptr<TQdbExpression> right = nullptr,
                                       bool isNot = false) {
  auto factor = std::make_unique<TQdbBooleanFactor>();
  factor->SetExpressionLeft(std::move(left));
  factor->SetComparisonOperator(op);
  factor->SetExpressionRight(std::move(right));
  factor->SetIsNot(isNot);
  return factor;
}

// The candidates go into a value set, so the factor's right expression stays null.
std::unique_ptr<TQdbBooleanFactor> In(std::unique_ptr<TQdbExpression> left,
                                      std::vector<std::unique_ptr<TQdbExpression>> items) {
  auto factor = Cmp(std::move(left), tcoIn);
  auto set = std::make_unique<TQdbSqlValueSet>();
  for (auto& item : items) set->AddExpression(std::move(item));
  factor->SetValueSet(std::move(set));
  return factor;
}

std::unique_ptr<TQdbSearchCondition> Cond(std::unique_ptr<TQdbBooleanFactor> factor) {
  return TQdbSearchCondition::CreateFactor(std::move(factor));
}
// A conjunction is a linked chain of terms: a sits in the head term and b in the one linked behind
// it.
std::unique_ptr<TQdbSearchCondition> And(std::unique_ptr<TQdbBooleanFactor> a,
                                         std::unique_ptr<TQdbBooleanFactor> b) {
  return std::make_unique<TQdbSearchCondition>(std::make_unique<TQdbBooleanTerm>(
      std::move(a), std::make_unique<TQdbBooleanTerm>(std::move(b))));
}
// b is hung behind the last alternative of a, because setting it on the head would replace the
// links of an a that is already a chain. Both arguments are consumed, and a must not be null.
std::unique_ptr<TQdbSearchCondition> Or(std::unique_ptr<TQdbSearchCondition> a,
                                        std::unique_ptr<TQdbSearchCondition> b) {
  TQdbSearchCondition* last = a.get();
  while (last->SearchCondition() != nullptr) last = last->SearchCondition();
  last->SetSearchCondition(std::move(b));
  return a;
}
// Wraps a whole condition as one factor, which lets an OR stand inside And. With isNot the
// negation covers the entire bracket.
std::unique_ptr<TQdbBooleanFactor> Bracket(std::unique_ptr<TQdbSearchCondition> c,
                                           bool isNot = false) {
  return TQdbBooleanFactor::CreateSearchCondition(std::move(c), isNot);
}

class SearchConditionTest : public ::testing::Test {
protected:
  // The numbers 1 and 2 are the relation indexes that the tests compare with RltnIdxSetOf.
  // AddColumn returns the column index that the field setters need later.
  SearchConditionTest() : t_(u"T", 1), u_(u"U", 2) {
    x_ = t_.AddColumn(u"X", Int64Type());
    name_ = t_.AddColumn(u"NAME", WideType());
    y_ = u_.AddColumn(u"Y", Int64Type());
    context_.Add(t_);
    context_.Add(u_);
  }

  // Prepares on every call, so the same condition can be passed again after field values change.
  // The set starts empty each time and overwrites *used, so relations from an earlier evaluation
  // do not linger.
  TQdbTruth Truth(TQdbSearchCondition& condition, TQdbRltnIdxSet* used = nullptr,
                  TQdbPrepareOptions options = {}) {
    condition.Prepare(context_, options);
    TQdbRltnIdxSet set;
    TQdbTruth result = trFalse;
    condition.DoEvaluate(set, result);
    if (used != nullptr) *used = set;
    return result;
  }

  TestSqlRelation t_;
  TestSqlRelation u_;
  int x_ = 0;
  int name_ = 0;
  int y_ = 0;
  TestSqlContext context_;
  // Parameters that share this list share their variables by name. GoogleTest builds a new fixture
  // for each test, so no value carries over to the next one.
  TQdbSqlVariableList variables_;
};

// 2 IN (1, NULL) is unknown because the NULL might have been 2, while 1 IN (NULL, 1) is true. A
// NULL item may therefore not end the search before the later items are compared.
TEST_F(SearchConditionTest, InListsAreThreeValued) {
  struct Case {
    int64_t X;
    bool NullFirst;
    TQdbTruth Expected;
  } cases[] = {{2, false, trUnknown}, {2, true, trUnknown}, {1, false, trTrue}, {1, true, trTrue}};
  for (const auto& c : cases) {
    t_.SetInteger(x_, c.X);
    std::vector<std::unique_ptr<TQdbExpression>> items;
    // Both orders of the same two items are built, since the result must not depend on where the
    // NULL stands.
    items.push_back(c.NullFirst ? Null() : Lit(u"1"));
    items.push_back(c.NullFirst ? Lit(u"1") : Null());
    auto condition = Cond(In(Col(u"X"), std::move(items)));
    EXPECT_EQ(Truth(*condition), c.Expected) << c.X << " " << c.NullFirst;
  }
  // With no item to compare, the answer is false and not unknown.
  auto empty = Cond(In(Col(u"X"), {}));
  EXPECT_EQ(Truth(*empty), trFalse);
}

// NOT (X = NULL) must stay unknown. Turning unknown into false inside the bracket would make the
// negation true and let the row through.
TEST_F(SearchConditionTest, NegatedUnknownStaysUnknown) {
  t_.SetInteger(x_, 1);
  auto condition = Cond(Bracket(Cond(Cmp(Col(u"X"), tcoEqual, Null())), true));
  EXPECT_EQ(Truth(*condition), trUnknown);
  // Evaluate has just two answers, and unknown counts as not fulfilled.
  EXPECT_FALSE(condition->Evaluate());
}

TEST_F(SearchConditionTest, BetweenStopsAtTheUpperBound) {
  // The lower bound is a parameter without a value: calculating it would raise.
  auto between = [this] {
    // This is the upper bound, although it is set first; :lo becomes the lower one below.
    auto factor = Cmp(Col(u"X"), tcoBetween, Lit(u"5"));
    auto lower = std::make_unique<TQdbSimpleFactor>();
    lower->SetParameterName(u"lo");
    lower->SetVariables(&variables_);
    factor->SetExpressionRightEx(TQdbExpression::CreateFactor(std::move(lower)));
    return Cond(std::move(factor));
  };
  // 6 is above 5, which settles the result before :lo is needed.
  t_.SetInteger(x_, 6);
  EXPECT_EQ(Truth(*between()), trFalse);
  // 3 is not above 5, so now the lower bound does count and :lo needs a value.
  t_.SetInteger(x_, 3);
  auto condition = between();
  // Prepare comes before the lookup because it enters the parameter in variables_, and
  // FindVariable's result is used without a null check. With lo = 1 the test is 1 <= 3 <= 5.
  condition->Prepare(context_, {});
  TQdbDataValue one;
  Int64Type()->SetInteger(one, 1);
  variables_.FindVariable(u"lo")->SetValue(one, Int64Type());
  EXPECT_TRUE(condition->Evaluate());
  EXPECT_EQ(condition->SqlText(), u"[X] BETWEEN :lo AND 5");
  // The value of lo is still set, so the unknown comes from the NULL in X alone.
  t_.SetNull(x_);
  EXPECT_EQ(Truth(*condition), trUnknown);
}

// The upper bound is NULL and cannot settle the result, so the lower bound must still be compared.
TEST_F(SearchConditionTest, BetweenIsFalseWhereOneBoundIsMissedWhateverTheOther) {
  // X BETWEEN 2 AND NULL: unknown above 2, false below, as X >= 2 AND X <= NULL.
  auto between = [] {
    auto factor = Cmp(Col(u"X"), tcoBetween, Null());
    factor->SetExpressionRightEx(Lit(u"2"));
    return Cond(std::move(factor));
  };
  struct Case {
    int64_t X;
    bool IsNot;
    TQdbTruth Expected;
  } cases[] = {{3, false, trUnknown}, {1, false, trFalse}, {3, true, trUnknown}, {1, true, trTrue}};
  for (const auto& c : cases) {
    t_.SetInteger(x_, c.X);
    auto condition = between();
    // Negation applies to the finished three-valued result. For X = 1 the lower bound is missed,
    // false AND unknown is false, and NOT makes it true; for X = 3 unknown stays unknown.
    condition->SingleFactor()->SetIsNot(c.IsNot);
    EXPECT_EQ(Truth(*condition), c.Expected) << c.X << " " << c.IsNot;
  }
}

// A null Right stands for the NULL literal. Against it, 3 gives unknown with tcoEqual but false
// with tcoEqualNull, which treats NULL as a comparable value.
TEST_F(SearchConditionTest, ComparisonsFollowTheOperatorTable) {
  t_.SetInteger(x_, 3);
  struct Case {
    TQdbComparisonOperator Op;
    const char16_t* Right;
    TQdbTruth Expected;
  } cases[] = {{tcoEqual, u"3", trTrue},          {tcoUnequal, u"3", trFalse},
               {tcoLess, u"4", trTrue},           {tcoLessOrEqual, u"3", trTrue},
               {tcoGreater, u"3", trFalse},       {tcoGreaterOrEqual, u"3", trTrue},
               {tcoEqual, nullptr, trUnknown},    {tcoEqualNull, nullptr, trFalse}};
  for (const auto& c : cases) {
    auto condition = Cond(Cmp(Col(u"X"), c.Op, c.Right ? Lit(c.Right) : Null()));
    EXPECT_EQ(Truth(*condition), c.Expected) << int(c.Op);
  }
  t_.SetNull(x_);
  // Two NULLs are equal for this operator, where tcoEqual would give unknown.
  auto bothNull = Cond(Cmp(Col(u"X"), tcoEqualNull, Null()));
  EXPECT_EQ(Truth(*bothNull), trTrue);
  auto isNull = Cond(Cmp(Col(u"X"), tcoIsNull));
  EXPECT_EQ(Truth(*isNull), trTrue);
  auto isNotNull = Cond(Cmp(Col(u"X"), tcoIsNotNull));
  EXPECT_EQ(Truth(*isNotNull), trFalse);
}

// LIKE ignores case here, so ab% matches Abc_d, while tcoHas looks for a part of the text and
// respects case: c_d is found, C_D is not. An Escape of 0 means that no escape character is set.
TEST_F(SearchConditionTest, LikeAndHasMatchTexts) {
  t_.SetText(name_, u"Abc_d");
  struct Case {
    TQdbComparisonOperator Op;
    const char16_t* Pattern;
    char16_t Escape;
    TQdbTruth Expected;
  } cases[] = {{tcoLike, u"ab%", 0, trTrue},      {tcoLike, u"a_c%", 0, trTrue},
               {tcoLike, u"b%", 0, trFalse},      {tcoLike, u"abc!_%", u'!', trTrue},
               {tcoLike, u"abcx_%", u'x', trTrue}, {tcoHas, u"c_d", 0, trTrue},
               {tcoHas, u"C_D", 0, trFalse}};
  for (const auto& c : cases) {
    auto factor = Cmp(Col(u"NAME"), c.Op, Lit(c.Pattern, ctWideString));
    // With the escape !, the pattern abc!_% asks for a real underscore after abc, which the text
    // has. The x case shows that a letter can serve as escape too: read as plain text, the x would
    // match nothing in Abc_d.
    factor->SetLikeEscapeChar(c.Escape);
    auto condition = Cond(std::move(factor));
    EXPECT_EQ(Truth(*condition), c.Expected)
        << std::string(c.Pattern, c.Pattern + std::char_traits<char16_t>::length(c.Pattern));
  }
  // A NULL text matches no pattern and misses none: unknown, so that NOT keeps it out too.
  t_.SetNull(name_);
  auto like = Cond(Cmp(Col(u"NAME"), tcoLike, Lit(u"%", ctWideString)));
  EXPECT_EQ(Truth(*like), trUnknown);
}

// CODE holds three characters. If the literal were cut to the column's length, abcd% would become
// abc and both operators would wrongly find a match.
TEST_F(SearchConditionTest, PatternsLongerThanTheColumnKeepEveryCharacter) {
  const int code = t_.AddColumn(u"CODE", TQdbDataType::GetStringType(ctString, true, 3, u"", 6));
  t_.SetText(code, u"abc");
  for (auto op : {tcoLike, tcoEqual}) {
    auto condition = Cond(Cmp(Col(u"CODE"), op, Lit(u"abcd%", ctWideString)));
    EXPECT_EQ(Truth(*condition), trFalse) << int(op);
  }
}

// The conversion works with the literal on either side of the operator: the text 5 on the left
// becomes an Int64 because X is one.
TEST_F(SearchConditionTest, LiteralsTakeTheTypeOfTheColumnTheyMeet) {
  t_.SetInteger(x_, 5);
  auto condition = Cond(Cmp(Lit(u"5", ctWideString), tcoEqual, Col(u"X")));
  EXPECT_EQ(Truth(*condition), trTrue);
  // The literal is converted during Prepare, so a bad number is reported before any record is
  // read.
  auto bad = Cond(Cmp(Col(u"X"), tcoEqual, Lit(u"abc", ctWideString)));
  try {
    bad->Prepare(context_, {});
    // Reached only if Prepare did not throw, which would otherwise let the test pass unnoticed.
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 46);
    EXPECT_EQ(e.Message(), u"\"abc\" is not a valid number");
  }
}

// Comparing :Kezd with X during Prepare gives its variable the type Int64 before any value is
// assigned. The variable is found as kezd, so names match without regard to case.
TEST_F(SearchConditionTest, ParametersTakeTheTypeOfTheColumnTheyMeet) {
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetParameterName(u"Kezd");
  factor->SetVariables(&variables_);
  auto condition =
      Cond(Cmp(Col(u"X"), tcoGreaterOrEqual, TQdbExpression::CreateFactor(std::move(factor))));
  condition->Prepare(context_, {});
  TQdbSqlVariable* kezd = variables_.FindVariable(u"kezd");
  ASSERT_NE(kezd, nullptr);
  ASSERT_NE(kezd->DataType(), nullptr);
  EXPECT_EQ(kezd->DataType()->ColumnType(), ctInt64);
}

TEST_F(SearchConditionTest, TypeChecksNameTheTypes) {
  // Taken from the type itself, so the expected message does not repeat the spelling of the type
  // name.
  const std::u16string int64Name = Int64Type()->GetSqlName();
  auto like = Cond(Cmp(Col(u"T.X"), tcoLike, Lit(u"a%", ctWideString)));
  try {
    like->Prepare(context_, {});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 44);
    EXPECT_EQ(e.Message(), u"Type mismatch: " + int64Name + u"-> String");
  }
  // Neither side is a literal that could take the other's type, so an Int64 column and a text
  // column do not compare.
  auto compare = Cond(Cmp(Col(u"X"), tcoEqual, Col(u"NAME")));
  try {
    compare->Prepare(context_, {});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
  // IS NULL has no second operand from which the parameter could take a type, so Prepare refuses
  // it with a different code.
  auto untyped = std::make_unique<TQdbSimpleFactor>();
  untyped->SetParameterName(u"p");
  untyped->SetVariables(&variables_);
  auto isNull = Cond(Cmp(TQdbExpression::CreateFactor(std::move(untyped)), tcoIsNull));
  try {
    isNull->Prepare(context_, {});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 144);
  }
}

// The option acts during Prepare and changes the operator stored in the tree, as the checks on
// SingleFactor show. Only a star at the end counts: = 'Ab*' becomes LIKE and finds Abend, while
// 'A*d' stays an ordinary equality and fails.
TEST_F(SearchConditionTest, JokersTurnATrailingStarIntoLike) {
  t_.SetText(name_, u"Abend");
  TQdbPrepareOptions jokers;
  jokers.set(tpoUseJokers);
  auto prefix = Cond(Cmp(Col(u"NAME"), tcoEqual, Lit(u"Ab*", ctWideString)));
  EXPECT_EQ(Truth(*prefix, nullptr, jokers), trTrue);
  EXPECT_EQ(prefix->SingleFactor()->ComparisonOperator(), tcoLike);
  auto inner = Cond(Cmp(Col(u"NAME"), tcoEqual, Lit(u"A*d", ctWideString)));
  EXPECT_EQ(Truth(*inner, nullptr, jokers), trFalse);
  EXPECT_EQ(inner->SingleFactor()->ComparisonOperator(), tcoEqual);
}

// For a false AND the set names the relation whose factor failed. X = 1 holds and Y = 2 does not,
// so relation 2 alone is reported, although X was compared too.
TEST_F(SearchConditionTest, ChainsReportTheRelationsThatDecided) {
  t_.SetInteger(x_, 1);
  u_.SetInteger(y_, 3);
  auto condition = And(Cmp(Col(u"X"), tcoEqual, Lit(u"1")), Cmp(Col(u"Y"), tcoEqual, Lit(u"2")));
  TQdbRltnIdxSet used;
  EXPECT_EQ(Truth(*condition, &used), trFalse);
  EXPECT_EQ(used, RltnIdxSetOf(2));
  // Once both factors hold, the result rests on both relations.
  u_.SetInteger(y_, 2);
  EXPECT_EQ(Truth(*condition, &used), trTrue);
  TQdbRltnIdxSet both = RltnIdxSetOf(1);
  RltnIdxSetInclude(both, 2);
  EXPECT_EQ(used, both);

  // x = 2 OR y = 2: the true branch alone decides.
  auto either = Or(Cond(Cmp(Col(u"X"), tcoEqual, Lit(u"2"))), Cond(Cmp(Col(u"Y"), tcoEqual, Lit(u"2"))));
  EXPECT_EQ(Truth(*either, &used), trTrue);
  EXPECT_EQ(used, RltnIdxSetOf(2));
}

// With X NULL the first factor is unknown, and the second one still matters: false decides an AND
// and true decides an OR. Stopping at the unknown would give the wrong answer in both cases.
TEST_F(SearchConditionTest, ThreeValuedChains) {
  t_.SetNull(x_);
  u_.SetInteger(y_, 2);
  // Lambdas build a new factor for each use, since And and Cond take ownership of what they get.
  auto unknown = [] { return Cmp(Col(u"X"), tcoEqual, Lit(u"1")); };
  auto isTrue = [] { return Cmp(Col(u"Y"), tcoEqual, Lit(u"2")); };
  auto isFalse = [] { return Cmp(Col(u"Y"), tcoEqual, Lit(u"3")); };
  EXPECT_EQ(Truth(*And(unknown(), isFalse())), trFalse);
  EXPECT_EQ(Truth(*And(unknown(), isTrue())), trUnknown);
  EXPECT_EQ(Truth(*Or(Cond(unknown()), Cond(isFalse()))), trUnknown);
  EXPECT_EQ(Truth(*Or(Cond(unknown()), Cond(isTrue()))), trTrue);
}

// a = b OR (b IS NULL AND a IS NULL) is the long form of a null-safe equality, and Optimize folds
// it into one tcoEqualNull factor. The column names differ in case and the two IS NULL tests come
// in reverse order, and neither prevents the fold.
TEST_F(SearchConditionTest, NullEqualFolding) {
  auto build = [](bool negateIsNull) {
    return Or(Cond(Cmp(Col(u"a"), tcoEqual, Col(u"b"))),
              And(Cmp(Col(u"B"), tcoIsNull, nullptr, negateIsNull), Cmp(Col(u"A"), tcoIsNull)));
  };
  auto folded = build(false);
  folded->Optimize();
  ASSERT_NE(folded->SingleFactor(), nullptr);
  EXPECT_EQ(folded->SingleFactor()->ComparisonOperator(), tcoEqualNull);
  // One negated IS NULL changes the meaning, so the tree must stay as it was. SingleFactor returns
  // null because more than one factor remains.
  auto kept = build(true);
  kept->Optimize();
  EXPECT_EQ(kept->SingleFactor(), nullptr);
  EXPECT_EQ(kept->SqlText(), u"[a] = [b] OR NOT [B] IS NULL AND [A] IS NULL");
}

TEST_F(SearchConditionTest, OptimizeLiftsBrackets) {
  // NOT (NOT (x = 1)) AND ((y = 2 OR y = 3))
  auto condition = And(Bracket(Cond(Bracket(Cond(Cmp(Col(u"x"), tcoEqual, Lit(u"1"))), true)), true),
                       Bracket(Cond(Bracket(Or(Cond(Cmp(Col(u"y"), tcoEqual, Lit(u"2"))),
                                               Cond(Cmp(Col(u"y"), tcoEqual, Lit(u"3"))))))));
  // The two negations cancel and their brackets go. Of the double bracket around the OR one pair
  // must stay, because AND binds tighter than OR.
  condition->Optimize();
  EXPECT_EQ(condition->SqlText(), u"[x] = 1 AND ([y] = 2 OR [y] = 3)");
  // Without an AND beside it, the OR needs no bracket at all.
  auto alone = Cond(Bracket(Or(Cond(Cmp(Col(u"y"), tcoEqual, Lit(u"2"))),
                               Cond(Cmp(Col(u"y"), tcoEqual, Lit(u"3"))))));
  alone->Optimize();
  EXPECT_EQ(alone->SqlText(), u"[y] = 2 OR [y] = 3");
}

// DeleteFactor returns true when the sole factor was deleted and false when another factor
// remains.
TEST_F(SearchConditionTest, DeleteFactorAndAppendFactor) {
  auto only = Cond(Cmp(Col(u"x"), tcoEqual, Lit(u"1")));
  EXPECT_TRUE(only->DeleteFactor(*only->SingleFactor()));

  auto pair = And(Cmp(Col(u"x"), tcoEqual, Lit(u"1")), Cmp(Col(u"y"), tcoEqual, Lit(u"2")));
  // Deleting the head of the chain makes the second factor the new head.
  EXPECT_FALSE(pair->DeleteFactor(*pair->BooleanTerm()->BooleanFactor()));
  EXPECT_EQ(pair->SqlText(), u"[y] = 2");

  // Both conditions are consumed and joined by AND. Each side gets a bracket, even the single
  // comparison; for the OR side it is what keeps the meaning.
  auto combined = TQdbSearchCondition::AppendFactor(
      Or(Cond(Cmp(Col(u"x"), tcoEqual, Lit(u"1"))), Cond(Cmp(Col(u"x"), tcoEqual, Lit(u"2")))),
      Cond(Cmp(Col(u"y"), tcoEqual, Lit(u"3"))));
  EXPECT_EQ(combined->SqlText(), u"([x] = 1 OR [x] = 2) AND ([y] = 3)");
}

// Both tcoContains and tcoFullTextRank count as full-text nodes, and the search enters brackets
// and OR branches. The caller provides the running count and sets it to zero before each search.
TEST_F(SearchConditionTest, FullTextNodesAreFoundInTreeOrder) {
  auto condition = And(Cmp(Col(u"NAME"), tcoContains, Lit(u"a", ctWideString)),
                       Bracket(Or(Cond(Cmp(Col(u"x"), tcoEqual, Lit(u"1"))),
                                  Cond(Cmp(Col(u"NAME"), tcoFullTextRank, Lit(u"b", ctWideString))))));
  int current = 0;
  TQdbBooleanFactor* second = condition->GetFullTextSearchCondition(2, current);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ComparisonOperator(), tcoFullTextRank);
  current = 0;
  // The tree holds two such nodes, so asking for a third gives null.
  EXPECT_EQ(condition->GetFullTextSearchCondition(3, current), nullptr);
}

// Quotes inside a literal are doubled, and so is a quote used as the escape character, which gives
// ''''. The escape and wildcard characters of the pattern are printed unchanged.
TEST_F(SearchConditionTest, SqlText) {
  auto like = Cmp(Col(u"NAME"), tcoLike, Lit(u"O'B!%%", ctWideString));
  like->SetLikeEscapeChar(u'!');
  EXPECT_EQ(like->SqlText(), u"[NAME] LIKE 'O''B!%%' ESCAPE '!'");
  auto quoteEscape = Cmp(Col(u"NAME"), tcoLike, Lit(u"a%", ctWideString));
  quoteEscape->SetLikeEscapeChar(u'\'');
  EXPECT_EQ(quoteEscape->SqlText(), u"[NAME] LIKE 'a%' ESCAPE ''''");
  std::vector<std::unique_ptr<TQdbExpression>> items;
  items.push_back(Lit(u"1"));
  items.push_back(Lit(u"2"));
  EXPECT_EQ(In(Col(u"x"), std::move(items))->SqlText(), u"[x] IN (1, 2)");
  EXPECT_EQ(Cmp(Col(u"x"), tcoIsNotNull)->SqlText(), u"[x] IS NOT NULL");
  EXPECT_EQ(Cmp(Col(u"x"), tcoLess, Lit(u"3"), true)->SqlText(), u"NOT [x] < 3");
}

// EasyText writes a second notation: columns appear as ${x}, and the LIKE wildcards % and _ become
// * and ?.
TEST_F(SearchConditionTest, FilterText) {
  EXPECT_EQ(Cmp(Col(u"NAME"), tcoLike, Lit(u"a%b_", ctWideString))->EasyText(),
            u"${NAME} LIKE 'a*b?'");
  EXPECT_EQ(Cmp(Col(u"x"), tcoIsNull)->EasyText(), u"IsUndef(${x})");
  EXPECT_EQ(Cmp(Col(u"x"), tcoIsNotNull)->EasyText(), u"NOT IsUndef (${x})");
  // As in SQL text, the lower bound prints first, although it is the operand set through
  // SetExpressionRightEx.
  auto between = Cmp(Col(u"x"), tcoBetween, Lit(u"5"));
  between->SetExpressionRightEx(Lit(u"1"));
  EXPECT_EQ(between->EasyText(), u"${x} VON 1 BIS 5");
  EXPECT_EQ(Cmp(Col(u"x"), tcoGreater, Lit(u"1"))->EasyText(), u"${x} > 1");

  auto parameter = [] {
    auto factor = std::make_unique<TQdbSimpleFactor>();
    factor->SetParameterName(u"p");
    return TQdbExpression::CreateFactor(std::move(factor));
  };
  // A comparison with a parameter prints as a bare test of the column: = gives NOT ${x} and <>
  // gives ${x}, whichever side the parameter is on. Less-than has no such form and raises an
  // error.
  EXPECT_EQ(Cmp(Col(u"x"), tcoEqual, parameter())->EasyText(), u"NOT ${x}");
  EXPECT_EQ(Cmp(parameter(), tcoUnequal, Col(u"x"))->EasyText(), u"${x}");
  try {
    (void)Cmp(Col(u"x"), tcoLess, parameter())->EasyText();
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 44);
  }
}

// The alias is matched without regard to case, so a.x and A.y both change, as does a.z inside the
// bracket.
TEST_F(SearchConditionTest, ReplaceAliasReachesEveryOperandAndClonesAreDeep) {
  auto condition = And(Cmp(Col(u"a.x"), tcoEqual, Col(u"A.y")),
                       Bracket(Cond(Cmp(Col(u"a.z"), tcoIsNull))));
  // Cloned before the replacement, so any node shared between the two trees would show the new
  // alias in the copy.
  auto copy = condition->Clone();
  condition->ReplaceAlias(u"a", u"T");
  EXPECT_EQ(condition->SqlText(), u"[T.x] = [T.y] AND ([T.z] IS NULL)");
  EXPECT_EQ(copy->SqlText(), u"[a.x] = [A.y] AND ([a.z] IS NULL)");
}

// tcoNone marks an operator without a counterpart, and those are skipped. The loop relies on the
// operators having consecutive values from tcoNone to tcoExists; one added after tcoExists would
// not be covered.
TEST(ComparisonOperatorTest, NegationAndSwapAreInverseWhereDefined) {
  for (int i = tcoNone; i <= tcoExists; ++i) {
    const auto op = static_cast<TQdbComparisonOperator>(i);
    if (NegateComparison(op) != tcoNone) { EXPECT_EQ(NegateComparison(NegateComparison(op)), op); }
    if (SwapComparison(op) != tcoNone) { EXPECT_EQ(SwapComparison(SwapComparison(op)), op); }
  }
  // Negating and swapping differ: NOT a < b is a >= b, while a < b with its operands exchanged is
  // b > a.
  EXPECT_EQ(NegateComparison(tcoLess), tcoGreaterOrEqual);
  EXPECT_EQ(SwapComparison(tcoLess), tcoGreater);
  EXPECT_EQ(ComparisonSqlText(tcoEqualNull), u"<unknown op>");
  EXPECT_EQ(ComparisonEasyText(tcoIsNull), u"<unknown op>");
}

}  // namespace
