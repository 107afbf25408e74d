/*
 * Parses conditions with sub-queries and follows them through optimizing, preparing and
 * evaluating. No sub-query is executed: a catalogue relation stands for the sub-result, and its
 * record count is set by hand. The tests name that relation to the node after preparation, in the
 * order the node expects.
 */
#include "engine/query/sql/trees/QdbSqlSubQueryComparison.h"

#include <gtest/gtest.h>

#include "engine/query/sql/parsing/QdbSqlParser.h"
#include "testing/QdbSqlParsing.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestCatalogRelation;
using testing_support::TestSqlCatalog;
using testing_support::TestSqlContext;
using testing_support::TestSqlRelation;

namespace {

constexpr auto Condition = testing_support::ParseSqlCondition;

TQdbSqlSubQueryComparison& Node(TQdbSearchCondition& condition) {
  auto* node = dynamic_cast<TQdbSqlSubQueryComparison*>(condition.SingleFactor());
  EXPECT_NE(node, nullptr);
  return *node;
}

// The three spellings end as the same IN. The added sort item names the first column by its
// position, "1", and does not appear in the condition's text.
TEST(SqlSubQueryComparisonTest, AnyAndSomeBecomeInOrderedByTheComparedColumn) {
  for (const char16_t* text : {u"x = ANY (SELECT y FROM t ORDER BY y)",
                               u"x = SOME (SELECT y FROM t)", u"x IN (SELECT y FROM t)"}) {
    auto condition = Condition(text);
    condition->Optimize();
    TQdbSqlSubQueryComparison& node = Node(*condition);
    EXPECT_EQ(node.ComparisonOperator(), tcoIn);
    ASSERT_EQ(node.SubQuery()->SortOrder().Count(), 1);
    EXPECT_EQ(node.SubQuery()->SortOrder().GetItem(0).ColumnNameOrIdx(), u"1");
    EXPECT_EQ(condition->SqlText(), u"[x] IN (SELECT [y] FROM t) ");
  }
  auto top = Condition(u"x IN (SELECT TOP 5 y FROM t ORDER BY y)");
  try {
    top->Optimize();
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 187);
  }
  // Not optimized first, so the ALL flag is seen as the parser set it.
  EXPECT_TRUE(Node(*Condition(u"x > ALL (SELECT y FROM t)")).IsAll());
}

// The outer relation has number 1 and the sub-query's relation number 2. The sub-result is reached
// through the catalogue by name instead.
class SubQueryEvaluationTest : public ::testing::Test {
protected:
  SubQueryEvaluationTest() : outer_(u"O", 1), inner_(u"T", 2), result_(u"SubResult") {
    outer_.AddColumn(u"x", TQdbDataType::GetDataType(ctInt64, true, 6));
    inner_.AddColumn(u"y", TQdbDataType::GetDataType(ctInt64, true, 6));
    context_.Add(outer_);
    context_.Add(inner_);
    catalog_.Add(result_);
  }

  TestSqlRelation outer_;
  TestSqlRelation inner_;
  TestCatalogRelation result_;
  TestSqlCatalog catalog_;
  TestSqlContext context_;
};

TEST_F(SubQueryEvaluationTest, AllBecomesNotExistsOfACorrelatedSubQuery) {
  auto condition = Condition(u"x > ALL (SELECT y FROM T WHERE y < 10)");
  condition->Optimize();
  condition->Prepare(context_, {});
  TQdbSqlSubQueryComparison& node = Node(*condition);
  EXPECT_EQ(node.ComparisonOperator(), tcoExists);
  EXPECT_TRUE(node.IsNot());
  // The operator > is mirrored to y < x and then negated to y >= x. The x has no brackets because
  // it is now an outer reference, and the original y < 10 follows behind AND.
  EXPECT_EQ(node.SubQuery()->SqlText(),
            u"SELECT [y] FROM T WHERE ([y] >= x OR [y] IS NULL OR x IS NULL) AND ([y] < 10)");
  EXPECT_TRUE(node.SubQuery()->IsCorrelated());

  node.ReplaceSubSelect(catalog_, u"SubResult");
  TQdbRltnIdxSet used;
  // The sub-result is empty, so EXISTS is false and NOT makes it true.
  EXPECT_TRUE(condition->Evaluate(used));  // no y at least x: an empty sub-result
  EXPECT_TRUE(RltnIdxSetContains(used, 1) && RltnIdxSetContains(used, 254));
  // A row whose value cannot be read counts as a NULL: unknown, which is not true.
  result_.RecordCount = 1;
  EXPECT_FALSE(condition->Evaluate());
}

TEST_F(SubQueryEvaluationTest, ExistsReadsTheSubResult) {
  auto condition = Condition(u"NOT EXISTS (SELECT * FROM T WHERE y = 1)");
  EXPECT_EQ(condition->SqlText(), u"NOT Exists(SELECT * FROM T WHERE [y] = 1) ");
  // An EXISTS is not rewritten, so no compared value is kept and only the record count matters
  // below: 0 gives true under NOT, 3 gives false.
  condition->Prepare(context_, {});
  try {
    condition->Evaluate();
    ADD_FAILURE();  // no sub-result yet
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 7);
  }
  Node(*condition).ReplaceSubSelect(catalog_, u"SubResult");
  EXPECT_TRUE(condition->Evaluate());
  result_.RecordCount = 3;
  EXPECT_FALSE(condition->Evaluate());
}

TEST_F(SubQueryEvaluationTest, ClonesShareTheSubQueryAndAliasesReachIt) {
  auto condition = Condition(u"a.x IN (SELECT y FROM T WHERE T.y = a.x)");
  auto copy = condition->Clone();
  EXPECT_EQ(Node(*copy).SubQuery(), Node(*condition).SubQuery());
  // The alias is replaced on both sides of the sub-query's border, in the left operand and in the
  // inner WHERE, while T.y keeps its own qualifier.
  condition->ReplaceAlias(u"a", u"O");
  EXPECT_EQ(condition->SqlText(), u"[O.x] IN (SELECT [y] FROM T WHERE [T.y] = [O.x]) ");
}

}  // namespace
