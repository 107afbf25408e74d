/*
 * Runs grouped, aggregated and DISTINCT SELECT statements over small tables and compares the rows
 * they give, NULLs included, with rows worked out by hand or by a plain loop. Each test gets fresh
 * Books and Empty tables from the fixture's constructor, and some define a further table. Plain
 * cases go through Query; the tests of re-execution and refusal hold a statement themselves and
 * call SetText, then AddParameter where needed, and Prepare before they read Results.
 */
#include "engine/query/sql/results/QdbGroupedResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/query/sql/commands/QdbStatement.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlSessionFixture;
using testing_support::SqlCell;
using testing_support::SqlRow;
using testing_support::SqlRows;

// Decimal digits are ASCII, so widening each char by itself gives the right UTF-16 text.
std::u16string Text16(int Number) {
  const std::string digits = std::to_string(Number);
  return std::u16string(digits.begin(), digits.end());
}

// Books (Id, Title, Genre, Pages, Issued): two genres with several books, one without a genre,
// one without pages; Empty has the same columns and no rows.
class GroupedResultTest : public ::testing::Test, public SqlSessionFixture {
protected:
  GroupedResultTest() {
    const std::vector<testing_support::SqlColumn> columns{{u"Title", 't'}, {u"Genre", 't'}, {u"Pages", 'i'}, {u"Issued", 'i'}};
    // The NULLs are placed so that a wrong treatment shows in the numbers: Pages has five values
    // adding up to 1350 while COUNT(*) over the table is 6, and the NULL genre has to form a group
    // of its own.
    Define(u"Books", columns,
           {{u"Emma", u"Novel", u"400", u"1815"},
            {u"Ulysses", u"Novel", u"700", u"1922"},
            {u"Odes", u"Poetry", u"80", u"1820"},
            {u"Persuasion", u"Novel", N(), u"1817"},
            {u"Leaves", u"Poetry", u"120", u"1855"},
            {u"Almanac", N(), u"50", u"1900"}},
           {{u"ByGenre", u"Genre"}});
    Define(u"Empty", columns, {});
  }
};

TEST_F(GroupedResultTest, GroupsAggregateFilterAndOrder) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  // Novel holds 400, 700 and a NULL in Pages: COUNT(*) is 3, COUNT(Pages) 2, the sum 1100 and the
  // average 1100 / 2 = 550. Cases without ORDER BY still expect a fixed order, since groups come
  // in key order with NULL first.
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
  for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << Text(c.sql) << Text(services.LastErrorMsg());
}

// With no rows, a SELECT without GROUP BY still has its one row, COUNT 0 and the others NULL,
// while with GROUP BY there is no group and so no row.
TEST_F(GroupedResultTest, NoRowsGiveOneRowOfAggregatesOnlyWithoutGroups) {
  EXPECT_EQ(Query(u"SELECT COUNT(*), SUM(Pages), MIN(Title) FROM Empty"), (SqlRows{{u"0", N(), N()}}));
  EXPECT_EQ(Query(u"SELECT Genre, COUNT(*) FROM Empty GROUP BY Genre"), SqlRows{});
}

TEST_F(GroupedResultTest, DistinctKeepsOneRowOfEqualValuesAndAppliesTop) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  // TOP has to count after the duplicates are gone: in descending order the first two rows of
  // Books are both Poetry, so a TOP 2 taken earlier would leave one row instead of Poetry and
  // Novel. In the last case 1815 and 1817 both give 18 and collapse into one Novel row.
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
  ASSERT_EQ(statement->SetText(u"SELECT Genre, COUNT(*), SUM(Pages) FROM Books WHERE Issued >= :From GROUP BY Genre").Number(), 0);
  statement->AddParameter(u"From", ctLongInt, 0);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  // Each run narrows the rows of the one before: from 1850 three groups remain, from 1900 Poetry
  // (1855) falls away, and from 2000 nothing is left. Rows kept from an earlier run would show up
  // at once.
  SetParam(*statement, u"From", u"1850");
  EXPECT_EQ(Results(*statement), (SqlRows{{N(), u"1", u"50"}, {u"Novel", u"1", u"700"}, {u"Poetry", u"1", u"120"}}));
  SetParam(*statement, u"From", u"1900");
  EXPECT_EQ(Results(*statement), (SqlRows{{N(), u"1", u"50"}, {u"Novel", u"1", u"700"}}));
  SetParam(*statement, u"From", u"2000");
  EXPECT_EQ(Results(*statement), SqlRows{});
}

TEST_F(GroupedResultTest, GroupsRowsArrivingInterleavedAcrossManyGroups) {
  // Slot cycles through 37 values (NULL every eleventh row), so each group's rows come
  // spread over the whole table.
  struct Totals {
    int count = 0, sum = 0, min = 0, max = 0;
  };
  std::map<int, Totals> expected;  // -1: the NULL group, first in group order
  SqlRows rows;
  // Name orders as Pages does ("n007" < "n012").
  auto name = [](int i) { return u"n" + Text16(1000 + i).substr(1); };
  // Row 0 is a NULL row, row 1 goes to slot 7, row 12 to slot 84 % 37 = 10. As i only rises, the
  // first row of a slot is its minimum and the latest one its maximum.
  for (int i = 0; i < 400; ++i) {
    const int slot = i % 11 == 0 ? -1 : i * 7 % 37;
    rows.push_back({slot < 0 ? N() : SqlCell(Text16(slot)), SqlCell(Text16(i)), SqlCell(name(i))});
    Totals& totals = expected[slot];
    totals.min = totals.count == 0 ? i : totals.min;
    totals.max = i;
    totals.sum += i;
    ++totals.count;
  }
  Define(u"Shelf", {{u"Slot", 'i'}, {u"Pages", 'i'}, {u"Name", 't'}}, rows);
  SqlRows all, top;
  // The map's key order is the expected group order: -1, standing for NULL, comes before the slots
  // 0 to 36.
  for (const auto& [slot, t] : expected)
    all.push_back({slot < 0 ? N() : SqlCell(Text16(slot)), Text16(t.count), Text16(t.sum), Text16(t.min), Text16(t.max),
                   name(t.min), name(t.max)});
  EXPECT_EQ(Query(u"SELECT Slot, COUNT(*), SUM(Pages), MIN(Pages), MAX(Pages), MIN(Name), MAX(Name) FROM Shelf "
                  u"GROUP BY Slot"),
            all)
      << Text(services.LastErrorMsg());
  // The three groups of the highest maxima (every row is in one group: no two are equal).
  std::vector<std::pair<int, int>> byMax;
  // Rows 399, 398 and 397 fall in slots 18, 11 and 4, so these are the three groups expected, with
  // their maxima in descending order.
  for (const auto& [slot, t] : expected) byMax.emplace_back(t.max, slot);
  std::sort(byMax.rbegin(), byMax.rend());
  for (int i = 0; i < 3; ++i)
    top.push_back({byMax[size_t(i)].second < 0 ? N() : SqlCell(Text16(byMax[size_t(i)].second)), Text16(byMax[size_t(i)].first)});
  EXPECT_EQ(Query(u"SELECT TOP 3 Slot, MAX(Pages) FROM Shelf GROUP BY Slot ORDER BY 2 DESC"), top)
      << Text(services.LastErrorMsg());
}

TEST_F(GroupedResultTest, TextsTheCollationHoldsEqualAreOneGroup) {
  // Texts compare without case: "a" and "A" are one group, wherever their rows stand.
  Define(u"Letters", {{u"Label", 't'}, {u"Pages", 'i'}},
         {{u"a", u"1"}, {u"B", u"2"}, {u"A", u"4"}, {N(), u"8"}, {u"b", u"16"}, {u"a", u"32"}, {N(), u"64"}});
  // Which spelling stands for a group depends on the row it is taken from, so the labels are
  // raised to capitals before comparing; a NULL label is left alone.
  auto upper = [](SqlRows rows) {
    for (SqlRow& row : rows)
      if (row[0]) std::transform(row[0]->begin(), row[0]->end(), row[0]->begin(), [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; });
    return rows;
  };
  // The rows of "a" and "A" add 1 + 4 + 32 = 37 over three rows, "B" and "b" 2 + 16 = 18, and the
  // two NULLs 8 + 64 = 72.
  EXPECT_EQ(upper(Query(u"SELECT Label, COUNT(*), SUM(Pages) FROM Letters GROUP BY Label")),
            (SqlRows{{N(), u"2", u"72"}, {u"A", u"3", u"37"}, {u"B", u"2", u"18"}}));
  EXPECT_EQ(upper(Query(u"SELECT Label, SUM(Pages) FROM Letters GROUP BY Label HAVING COUNT(*) = 2 ORDER BY 2")),
            (SqlRows{{u"B", u"18"}, {N(), u"72"}}));
  EXPECT_EQ(upper(Query(u"SELECT DISTINCT Label FROM Letters")), (SqlRows{{N()}, {u"A"}, {u"B"}}));
}

TEST_F(GroupedResultTest, GroupsByAColumnAndACalculatedKey) {
  // Emma (1815) and Persuasion (1817) share the key Novel, 18; the NULL Pages of the second is
  // counted as a row but adds nothing to 400.
  EXPECT_EQ(Query(u"SELECT Genre, Issued DIV 100, COUNT(*), SUM(Pages) FROM Books GROUP BY Genre, Issued DIV 100"),
            (SqlRows{{N(), u"19", u"1", u"50"},
                     {u"Novel", u"18", u"2", u"400"},
                     {u"Novel", u"19", u"1", u"700"},
                     {u"Poetry", u"18", u"2", u"200"}}))
      << Text(services.LastErrorMsg());
  EXPECT_EQ(Query(u"SELECT Genre, Issued DIV 100, SUM(Pages) FROM Books GROUP BY Genre, Issued DIV 100 "
                  u"HAVING SUM(Pages) > 100 ORDER BY 3 DESC"),
            (SqlRows{{u"Novel", u"19", u"700"}, {u"Novel", u"18", u"400"}, {u"Poetry", u"18", u"200"}}))
      << Text(services.LastErrorMsg());
}

TEST_F(GroupedResultTest, ReExecutionWithoutGroupsStartsItsAggregatesAgain) {
  auto statement = LanguageServices().CreateStatement(catalog);
  ASSERT_EQ(statement->SetText(u"SELECT COUNT(*), SUM(Pages), MIN(Title) FROM Books WHERE Issued >= :From").Number(), 0);
  statement->AddParameter(u"From", ctLongInt, 0);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  // The empty run stands between two filled ones on purpose: a count, sum or minimum carried over
  // would spoil either its 0 and NULLs or the 2, 750 and Almanac after it.
  const struct {
    const char16_t* from;
    SqlRows rows;
  } runs[] = {{u"1850", {{u"3", u"870", u"Almanac"}}},
              {u"2000", {{u"0", N(), N()}}},
              {u"1900", {{u"2", u"750", u"Almanac"}}}};
  for (const auto& run : runs) {
    SetParam(*statement, u"From", run.from);
    EXPECT_EQ(Results(*statement), run.rows) << Text(run.from);
  }
}

TEST_F(GroupedResultTest, RefusesElementsOutsideTheGroupsAndUnknownOrder) {
  struct Case {
    const char16_t* sql;
    int16_t result;
  };
  // The third case selects no ungrouped column and is refused all the same, because the grouping
  // column is not among the select elements.
  const Case cases[] = {
      {u"SELECT Title, COUNT(*) FROM Books GROUP BY Genre", -172},
      {u"SELECT Genre, Title FROM Books GROUP BY Genre", -172},
      {u"SELECT COUNT(*) FROM Books GROUP BY Genre", -172},
      {u"SELECT DISTINCT Genre FROM Books ORDER BY Missing", -50},
  };
  for (const Case& c : cases) {
    auto statement = LanguageServices().CreateStatement(catalog);
    ASSERT_EQ(statement->SetText(c.sql).Number(), 0) << Text(c.sql);
    EXPECT_EQ(statement->Prepare().Number(), c.result) << Text(c.sql);
    // A Prepare that fails must not leave a temporary table behind, however far it came.
    EXPECT_EQ(TemporaryRelations(), 0) << Text(c.sql);
  }
}

// The statement has to stay usable after Unprepare: a second Prepare builds the result table again
// and the same three groups come back.
TEST_F(GroupedResultTest, UnprepareDropsTheResultTable) {
  auto statement = Prepared(u"SELECT Genre, COUNT(*) FROM Books GROUP BY Genre");
  EXPECT_EQ(Results(*statement).size(), 3u);
  EXPECT_GT(TemporaryRelations(), 0);
  statement->Unprepare();
  EXPECT_EQ(TemporaryRelations(), 0);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(Results(*statement).size(), 3u);
}

}  // namespace
