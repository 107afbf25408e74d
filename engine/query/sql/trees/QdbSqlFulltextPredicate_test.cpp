/*
 * Checks the CONTAINS predicate from parsed text through preparation to evaluation, against two
 * in-memory relations. Each test parses a condition, prepares it with the fixture's context and
 * then inspects the predicate. No search is run here: the hits are entered by hand.
 */
#include "engine/query/sql/trees/QdbSqlFulltextPredicate.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "engine/query/sql/parsing/QdbSqlParser.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "testing/QdbSqlParsing.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

constexpr auto Condition = testing_support::ParseSqlCondition;

// Gives access to the predicate when it is the condition's single factor. A condition of another
// shape is reported by EXPECT_NE, which does not stop the test before the dereference.
TQdbSqlFulltextPredicate& Predicate(TQdbSearchCondition& condition) {
  auto* predicate = dynamic_cast<TQdbSqlFulltextPredicate*>(condition.SingleFactor());
  EXPECT_NE(predicate, nullptr);
  return *predicate;
}

class FulltextPredicateTest : public ::testing::Test {
protected:
  FulltextPredicateTest() : books_(u"Books", 1), authors_(u"Authors", 2) {
    books_.AddColumn(u"a", TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6));
    books_.AddColumn(u"b", TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6));
    books_.Records = 10;
    authors_.AddColumn(u"name", TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6));
    context_.Add(books_);
    context_.Add(authors_);
  }

  TestSqlRelation books_;
  TestSqlRelation authors_;
  TestSqlContext context_;
};

// Each case gives the parsed table, the resolved column numbers and the text written back. "IN"
// without columns reads as "*", and the table named for the first column is written before the
// second as well.
TEST_F(FulltextPredicateTest, ColumnsOfTheSearch) {
  struct Case {
    const char16_t* Text;
    const char16_t* Table;
    TQdbColumnNoList Columns;
    const char16_t* Sql;
  } cases[] = {
      {u"CONTAINS('word' IN *)", u"", {}, u"CONTAINS('word' IN *)"},
      {u"CONTAINS('word' IN)", u"", {}, u"CONTAINS('word' IN *)"},
      {u"CONTAINS('word' IN Books.a, b)", u"Books", {1, 2}, u"CONTAINS('word' IN Books.a, Books.b)"},
      {u"CONTAINS(:p IN Authors.*)", u"Authors", {}, u"CONTAINS(:p IN Authors.*)"},
  };
  TQdbSqlVariableList variables;
  for (const auto& c : cases) {
    auto condition = Condition(c.Text);
    TQdbSqlFulltextPredicate& predicate = Predicate(*condition);
    EXPECT_EQ(predicate.FullTextTableName(), c.Table);
    EXPECT_EQ(condition->SqlText(), c.Sql);
    // The :p case needs a variable list before Prepare; for a literal it goes unused.
    if (auto* parameter = dynamic_cast<TQdbSimpleFactor*>(predicate.ExpressionLeft()->FirstFactor()))
      parameter->SetVariables(&variables);
    condition->Prepare(context_, {});
    EXPECT_EQ(predicate.FullTextSearchColumns(), c.Columns);
  }
  // Three of the four cases search Books, two of them through the empty table name; the fourth
  // goes to Authors.
  EXPECT_EQ(books_.FullTextResults.size(), 3u);
}

TEST_F(FulltextPredicateTest, UnknownTablesAndColumnsAreNamed) {
  struct Case {
    const char16_t* Text;
    const char16_t* Message;
  } cases[] = {{u"CONTAINS('w' IN Loans.a)", u"Unknown identifier \"Loans\""},
               {u"CONTAINS('w' IN c)", u"Unknown identifier \"c\""}};
  for (const auto& c : cases) {
    auto condition = Condition(c.Text);
    try {
      condition->Prepare(context_, {});
      ADD_FAILURE();
    } catch (const ESqlCommand& e) {
      EXPECT_EQ(e.Code(), 50);
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TEST_F(FulltextPredicateTest, TheHitsDecide) {
  auto condition = Condition(u"CONTAINS('word' IN a) AND NOT CONTAINS('other' IN b)");
  condition->Prepare(context_, {});
  TQdbSqlFulltextPredicate& word =
      static_cast<TQdbSqlFulltextPredicate&>(*condition->BooleanTerm()->BooleanFactor());
  EXPECT_EQ(word.GetFulltextExpression(), u"word");
  // Only record 3 is a hit for 'word', and 'other' has no hits. Record 3 therefore gives true AND
  // NOT false, which holds, while record 4 already fails on the first predicate.
  word.FulltextResult()->AppendReference(3, 0);
  books_.CurrentRecordNo = 3;
  TQdbRltnIdxSet used;
  EXPECT_TRUE(condition->Evaluate(used));
  EXPECT_EQ(used, RltnIdxSetOf(1));
  books_.CurrentRecordNo = 4;
  EXPECT_FALSE(condition->Evaluate());
}

}  // namespace
