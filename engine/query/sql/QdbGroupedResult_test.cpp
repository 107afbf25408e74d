/*
 * Runs whole SQL statements against two small tables and compares complete result rows, so
 * parsing, preparation, grouping and reading back are tested together. Most cases go through Query
 * in one step; the tests on parameters, refusals and clean-up hold a statement themselves, because
 * they check what happens between its Prepare, execution and Unprepare. NULL is written as N() in
 * the data and the expected rows.
 */
#include "engine/query/sql/QdbGroupedResult.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/query/sql/QdbStatement.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlSessionFixture;
using testing_support::SqlRows;

// Books (Id, Title, Genre, Pages, Issued): two genres with several books, one without a genre,
// one without pages; Empty has the same columns and no rows.
class GroupedResultTest : public ::testing::Test, public SqlSessionFixture {
protected:
  GroupedResultTest() {
    const std::vector<testing_support::SqlColumn> columns{{u"Title", 't'}, {u"Genre", 't'}, {u"Pages", 'i'}, {u"Issued", 'i'}};
    Define(u"Books", columns,
           {{u"Emma", u"Novel", u"400", u"1815"},
            {u"Ulysses", u"Novel", u"700", u"1922"},
            {u"Odes", u"Poetry", u"80", u"1820"},
            {u"Persuasion", u"Novel", N(), u"1817"},
            {u"Leaves", u"Poetry", u"120", u"1855"},
            {u"Almanac", N(), u"50", u"1900"}},
           {{u"ByGenre", u"Genre"}});
    // No rows at all, to tell an empty input from a filter that matches nothing.
    Define(u"Empty", columns, {});
  }
};

TEST_F(GroupedResultTest, GroupsAggregateFilterAndOrder) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  // The missing genre forms a group of its own and sorts first. Novel counts 3 rows but sums 400 +
  // 700 = 1100, because Persuasion has no pages; its average is therefore 1100 / 2 = 550. TOP 2
  // without ORDER BY takes the first groups in key order, while TOP 1 with ORDER BY 2 takes the
  // smallest of the sums 50, 200 and 1100.
  const Case cases[] = {
      {u"SELECT Genre, COUNT(*), SUM(Pages), MIN(Issued), MAX(Issued) FROM Books GROUP BY Genre",
       {{N(), u"1", u"50", u"1900", u"1900"},
        {u"Novel", u"3", u"1100", u"1815", u"1922"},
        {u"Poetry", u"2", u"200", u"1820", u"1855"}}},
      // COUNT of a column leaves its NULLs out; AVG divides by the values there are.
      {u"SELECT Genre, COUNT(Pages), AVG(Pages) FROM Books WHERE Genre = 'Novel' GROUP BY Genre",
       {{u"Novel", u"2", u"550"}}},
      {u"SELECT Genre, COUNT(*) FROM Books GROUP BY Genre HAVING COUNT(*) > 1 ORDER BY 2 DESC",
       {{u"Novel", u"3"}, {u"Poetry", u"2"}}},
      {u"SELECT COUNT(*), SUM(Pages), MAX(Title) FROM Books", {{u"6", u"1350", u"Ulysses"}}},
      {u"SELECT COUNT(*) FROM Books WHERE Issued > 2000", {{u"0"}}},
      {u"SELECT TOP 2 Genre, COUNT(*) FROM Books GROUP BY Genre", {{N(), u"1"}, {u"Novel", u"3"}}},
      {u"SELECT TOP 1 Genre, SUM(Pages) FROM Books GROUP BY Genre ORDER BY 2", {{N(), u"50"}}},
      {u"SELECT Genre FROM Books GROUP BY Genre ORDER BY Genre DESC", {{u"Poetry"}, {u"Novel"}, {N()}}},
      {u"SELECT B.Genre, 1, COUNT(*) FROM Books B GROUP BY B.Genre ORDER BY B.Genre",
       {{N(), u"1", u"1"}, {u"Novel", u"1", u"3"}, {u"Poetry", u"1", u"2"}}},
  };
  // The statement and the last error text are printed on a mismatch, since the loop alone would
  // not tell which case failed.
  for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << Text(c.sql) << Text(services.LastErrorMsg());
}

TEST_F(GroupedResultTest, NoRowsGiveOneRowOfAggregatesOnlyWithoutGroups) {
  EXPECT_EQ(Query(u"SELECT COUNT(*), SUM(Pages), MIN(Title) FROM Empty"), (SqlRows{{u"0", N(), N()}}));
  // Grouping no rows gives no groups, hence no row, unlike the query above.
  EXPECT_EQ(Query(u"SELECT Genre, COUNT(*) FROM Empty GROUP BY Genre"), SqlRows{});
}

TEST_F(GroupedResultTest, DistinctKeepsOneRowOfEqualValuesAndAppliesTop) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  // TOP counts rows after duplicates are gone: six books hold three genres, of which two remain.
  // In the last case Emma and Persuasion both give Novel and 18, and Odes and Leaves both give
  // Poetry and 18, so five books end as three rows.
  const Case cases[] = {
      {u"SELECT DISTINCT Genre FROM Books", {{N()}, {u"Novel"}, {u"Poetry"}}},
      {u"SELECT DISTINCT Genre FROM Books ORDER BY Genre DESC", {{u"Poetry"}, {u"Novel"}, {N()}}},
      {u"SELECT TOP 2 DISTINCT Genre FROM Books ORDER BY 1 DESC", {{u"Poetry"}, {u"Novel"}}},
      {u"SELECT DISTINCT Genre, Issued DIV 100 FROM Books WHERE Genre IS NOT NULL ORDER BY 1, 2",
       {{u"Novel", u"18"}, {u"Novel", u"19"}, {u"Poetry", u"18"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << Text(c.sql) << Text(services.LastErrorMsg());
}

TEST_F(GroupedResultTest, ReExecutionEmptiesTheResultAndTakesNewParameterValues) {
  auto statement = LanguageServices().CreateStatement(catalog);
  ASSERT_EQ(statement->SetText(u"SELECT Genre, COUNT(*), SUM(Pages) FROM Books WHERE Issued >= :From GROUP BY Genre"), 0);
  // The parameter is declared between SetText and Prepare, so its type is known when the statement
  // is prepared.
  statement->AddParameter(u"From", ctLongInt, 0);
  ASSERT_EQ(statement->Prepare(), 0) << Text(services.LastErrorMsg());
  SetParam(*statement, u"From", u"1850");
  // From 1850 on there are Ulysses, Leaves and Almanac, one for each group.
  EXPECT_EQ(Results(*statement), (SqlRows{{N(), u"1", u"50"}, {u"Novel", u"1", u"700"}, {u"Poetry", u"1", u"120"}}));
  SetParam(*statement, u"From", u"1900");
  // Almanac, issued in 1900, still meets the >= condition, and Leaves drops out. A Poetry row here
  // would be left over from the previous execution.
  EXPECT_EQ(Results(*statement), (SqlRows{{N(), u"1", u"50"}, {u"Novel", u"1", u"700"}}));
  SetParam(*statement, u"From", u"2000");
  EXPECT_EQ(Results(*statement), SqlRows{});
}

TEST_F(GroupedResultTest, RefusesElementsOutsideTheGroupsAndUnknownOrder) {
  struct Case {
    const char16_t* sql;
    int16_t result;
  };
  // Title is neither grouped nor aggregated, so it has no single value for a group. The third case
  // shows that the grouping column must itself be selected. An unknown ORDER BY name gives a
  // different code, -50.
  const Case cases[] = {
      {u"SELECT Title, COUNT(*) FROM Books GROUP BY Genre", -172},
      {u"SELECT Genre, Title FROM Books GROUP BY Genre", -172},
      {u"SELECT COUNT(*) FROM Books GROUP BY Genre", -172},
      {u"SELECT DISTINCT Genre FROM Books ORDER BY Missing", -50},
  };
  for (const Case& c : cases) {
    auto statement = LanguageServices().CreateStatement(catalog);
    // The text is accepted; the refusal comes only from Prepare.
    ASSERT_EQ(statement->SetText(c.sql), 0) << Text(c.sql);
    EXPECT_EQ(statement->Prepare(), c.result) << Text(c.sql);
    // A refused Prepare must leave no temporary table behind.
    EXPECT_EQ(TemporaryRelations(), 0) << Text(c.sql);
  }
}

TEST_F(GroupedResultTest, UnprepareDropsTheResultTable) {
  auto statement = Prepared(u"SELECT Genre, COUNT(*) FROM Books GROUP BY Genre");
  // Three groups: the missing genre, Novel and Poetry.
  EXPECT_EQ(Results(*statement).size(), 3u);
  EXPECT_GT(TemporaryRelations(), 0);
  statement->Unprepare();
  EXPECT_EQ(TemporaryRelations(), 0);
  // The same statement can be prepared again after Unprepare, and must then build a new result
  // table with the same rows.
  ASSERT_EQ(statement->Prepare(), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(Results(*statement).size(), 3u);
}

}  // namespace
