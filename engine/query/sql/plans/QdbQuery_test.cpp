#include "engine/query/sql/plans/QdbQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>

#include "engine/query/sql/plans/QdbQueryExecPlan.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "testing/QdbSqlCatalogFixture.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlCatalogFixture;
using testing_support::SqlRows;

// Authors (Id, Name, Country) and Books (Id, Title, Published, AuthorId, Price).
class QueryTest : public ::testing::Test, public SqlCatalogFixture {
protected:
  QueryTest() {
    Define(u"Authors", {{u"Name", 't'}, {u"Country", 't'}},
           {{u"Jókai", u"HU"}, {u"Austen", u"UK"}, {u"Joyce", u"IE"}, {u"Nobody", N()}});
    Define(u"Books", {{u"Title", 't'}, {u"Published", 'i'}, {u"AuthorId", 'i'}, {u"Price", 'i'}},
           {{u"Emma", u"1815", u"2", u"300"},
            {u"Ulysses", u"1922", u"3", u"500"},
            {u"Kőszívű", u"1869", u"1", u"200"},
            {u"Persuasion", u"1817", u"2", N()},
            {u"Orphan", u"1900", N(), u"100"}},
           {{u"ByPublished", u"Published"}, {u"ByAuthor", u"AuthorId"}});
  }
};

TEST_F(QueryTest, SelectsColumnsOfOneTable) {
  EXPECT_EQ(Query(u"SELECT Title, Published FROM Books WHERE Published < 1870 ORDER BY Published"),
            (SqlRows{{u"Emma", u"1815"}, {u"Persuasion", u"1817"}, {u"Kőszívű", u"1869"}}));
}

TEST_F(QueryTest, OrderByNumbersNamePositionsEvenBesideLiteralColumns) {
  // The literal columns are named "2" and "1"; ORDER BY 2 and 1 still mean the second and the
  // first column.
  const SqlRows rows = {{u"Ulysses", u"2", u"1"}, {u"Persuasion", u"2", u"1"}, {u"Orphan", u"2", u"1"}};
  for (TQdbCursorType cursor : {tctStatic, tctLiveResult}) {
    EXPECT_EQ(Query(u"SELECT TOP 3 Title, 2, 1 FROM Books ORDER BY 2, 1 DESC", cursor), rows);
    EXPECT_EQ(Query(u"SELECT Title, 2, 1 FROM Books WHERE Title > 'N' ORDER BY 3, 2, 1 DESC", cursor), rows);
  }
}

}  // namespace

namespace {

TEST_F(QueryTest, JoinsKeepOrLoseUnmatchedRowsByTheJoinType) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  const Case cases[] = {
      {u"SELECT Title, Name FROM Books B INNER JOIN Authors A ON B.AuthorId = A.Id ORDER BY Title",
       {{u"Emma", u"Austen"}, {u"Kőszívű", u"Jókai"}, {u"Persuasion", u"Austen"}, {u"Ulysses", u"Joyce"}}},
      {u"SELECT Title, Name FROM Books B LEFT OUTER JOIN Authors A ON B.AuthorId = A.Id ORDER BY Title",
       {{u"Emma", u"Austen"}, {u"Kőszívű", u"Jókai"}, {u"Orphan", N()}, {u"Persuasion", u"Austen"},
        {u"Ulysses", u"Joyce"}}},
      {u"SELECT Name, Title FROM Books B RIGHT OUTER JOIN Authors A ON B.AuthorId = A.Id ORDER BY Name, Title",
       {{u"Austen", u"Emma"}, {u"Austen", u"Persuasion"}, {u"Jókai", u"Kőszívű"}, {u"Joyce", u"Ulysses"},
        {u"Nobody", N()}}},
      {u"SELECT Title, Name FROM Books B FULL OUTER JOIN Authors A ON B.AuthorId = A.Id ORDER BY Title, Name",
       {{N(), u"Nobody"}, {u"Emma", u"Austen"}, {u"Kőszívű", u"Jókai"}, {u"Orphan", N()},
        {u"Persuasion", u"Austen"}, {u"Ulysses", u"Joyce"}}},
      {u"SELECT Title, Name FROM Books, Authors WHERE AuthorId = Authors.Id AND Country = 'UK' ORDER BY 1",
       {{u"Emma", u"Austen"}, {u"Persuasion", u"Austen"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << Text(c.sql);
}

}  // namespace

namespace {

std::vector<std::u16string> ColumnNames(TQdbRelation& relation) {
  std::vector<std::u16string> names;
  for (int16_t n = 1; n <= relation.GetColumnCount(); ++n) names.push_back(relation.GetFieldName(n));
  return names;
}

TEST_F(QueryTest, AsteriskListsEveryColumnOfEveryTableWithUniqueNames) {
  auto statement = Prepared(u"SELECT * FROM Authors, Books WHERE Books.Id = 1 AND Authors.Id = 2");
  TQdbRelation& result = *catalog.GetRelation(statement->GetResultRltnIdx());
  EXPECT_EQ(ColumnNames(result), (std::vector<std::u16string>{u"Id", u"Name", u"Country", u"Id_1", u"Title",
                                                              u"Published", u"AuthorId", u"Price"}));
  EXPECT_EQ(Results(*statement), (SqlRows{{u"2", u"Austen", u"UK", u"1", u"Emma", u"1815", u"2", u"300"}}));
  auto some = Prepared(u"SELECT B.*, A.Name FROM Books B, Authors A WHERE B.AuthorId = A.Id AND A.Id = 3");
  EXPECT_EQ(Results(*some), (SqlRows{{u"2", u"Ulysses", u"1922", u"3", u"500", u"Joyce"}}));
}

TEST_F(QueryTest, ColumnsOfSeveralTablesBecomeNullable) {
  auto one = Prepared(u"SELECT Id, Title FROM Books");
  TQdbRelation& single = *catalog.GetRelation(one->GetResultRltnIdx());
  EXPECT_EQ(single.GetDataType(1), ctRecordId);
  auto two = Prepared(u"SELECT Books.Id, Title FROM Books, Authors");
  TQdbRelation& joined = *catalog.GetRelation(two->GetResultRltnIdx());
  EXPECT_EQ(joined.GetDataType(1), ctLongInt);
  EXPECT_TRUE(joined.GetColumnDef(1)->Nullable());
  EXPECT_TRUE(joined.GetColumnDef(2)->Nullable());
}

TEST_F(QueryTest, LabelsNameColumnsAndLongOnesAreCutToMakeRoom) {
  const std::u16string label = u"A_label_of_exactly_forty_characters_long";
  ASSERT_EQ(label.size(), 40u);
  auto statement = Prepared(u"SELECT Title AS " + label + u", Price AS " + label + u", Published + 1 FROM Books");
  TQdbRelation& result = *catalog.GetRelation(statement->GetResultRltnIdx());
  const std::vector<std::u16string> names = ColumnNames(result);
  EXPECT_EQ(names[0], label);
  EXPECT_EQ(names[1], label.substr(0, 38) + u"_1");
  // An expression without a label is named by its text.
  EXPECT_NE(names[2].find(u"Published] + (1)"), std::u16string::npos) << Text(names[2]);
  EXPECT_EQ(Results(*statement)[0], (testing_support::SqlRow{u"Emma", u"300", u"1816"}));
}

TEST_F(QueryTest, ASelfJoinReadsTheTableTwice) {
  EXPECT_EQ(Query(u"SELECT X.Title, Y.Title FROM Books X, Books Y WHERE X.AuthorId = Y.AuthorId AND X.Id < Y.Id"),
            (SqlRows{{u"Emma", u"Persuasion"}}));
}

TEST_F(QueryTest, JoinsAreOrderedByHowWellTheyAreRestricted) {
  // The inner join turns to read the restricted authors first; the left outer join keeps
  // its sides.
  struct Case {
    const char16_t* sql;
    const char16_t* first;
  };
  const Case cases[] = {
      {u"SELECT Title FROM Books B INNER JOIN Authors A ON B.AuthorId = A.Id WHERE A.Id = 2", u"Authors"},
      {u"SELECT Title FROM Books B LEFT OUTER JOIN Authors A ON B.AuthorId = A.Id WHERE A.Id = 2", u"Books"},
  };
  for (const Case& c : cases) {
    auto statement = Prepared(c.sql);
    auto& result = dynamic_cast<TQdbResultSet&>(*catalog.GetRelation(statement->GetResultRltnIdx()));
    const std::u16string plan = result.Plan()->GetExpressionText();
    EXPECT_EQ(plan.find(u"AliasFor" + std::u16string(c.first)), 0u) << Text(plan);
    EXPECT_EQ(Results(*statement), (SqlRows{{u"Emma"}, {u"Persuasion"}}));
  }
}

TEST_F(QueryTest, ARowLimitKeepsTheFirstRowsOfTheWholeSort) {
  // Orders an index serves forwards or backwards on its first level (AuthorId holds a NULL
  // and ties), orders no index serves (whose full row limit turns rows away by their first
  // level: numbers with NULLs either way, a text), and orders under a WHERE whose range takes
  // the index.
  const char16_t* orders[] = {
      u"ORDER BY AuthorId DESC, Id", u"ORDER BY AuthorId, Title DESC", u"ORDER BY Published DESC",
      u"ORDER BY AuthorId DESC, Price DESC", u"ORDER BY Price, Title", u"ORDER BY Price DESC, Id DESC",
      u"ORDER BY Title DESC, Price", u"WHERE Published > 1816 ORDER BY Published DESC",
      u"WHERE AuthorId >= 2 ORDER BY AuthorId DESC, Title"};
  for (const char16_t* order : orders)
    for (int top = 1; top <= 6; ++top) {
      const std::u16string tail = u" Id, Title, AuthorId, Price, Published FROM Books " + std::u16string(order);
      SCOPED_TRACE(Text(tail) + " TOP " + std::to_string(top));
      SqlRows all = Query(u"SELECT" + tail);
      all.resize(std::min(all.size(), size_t(top)));
      EXPECT_EQ(Query(u"SELECT TOP " + std::u16string(1, char16_t(u'0' + top)) + tail), all);
    }
}

TEST_F(QueryTest, ErrorsOfTheSelectListAndOrder) {
  struct Case {
    const char16_t* sql;
    int16_t code;
  };
  const Case cases[] = {
      {u"SELECT X.* FROM Books", -50},
      {u"SELECT Title, COUNT(*) FROM Books", -172},
      {u"SELECT Title FROM Books ORDER BY Missing", -50},
      {u"SELECT Title FROM Nowhere", -37},
  };
  for (const Case& c : cases) {
    auto statement = LanguageServices().CreateStatement(catalog);
    ASSERT_EQ(statement->SetText(c.sql).Number(), 0) << Text(c.sql);
    EXPECT_EQ(statement->Prepare().Number(), c.code) << Text(c.sql) << " " << Text(services.LastErrorMsg());
  }
}

TEST_F(QueryTest, AWholeTableServesEachCursorType) {
  // Static and keyset cursors read a result of their own, sorted as asked.
  for (TQdbCursorType type : {tctStatic, tctKeySet}) {
    auto statement = Prepared(u"TABLE Authors ORDER BY Name DESC", type);
    EXPECT_EQ(catalog.GetRelation(statement->GetResultRltnIdx())->GetName().substr(0, 12), u"KeySetResult");
    EXPECT_EQ(statement->GetResultIndexNo(), -1);
    EXPECT_EQ(Results(*statement), (SqlRows{{u"4", u"Nobody", N()}, {u"3", u"Joyce", u"IE"}, {u"1", u"Jókai", u"HU"},
                                           {u"2", u"Austen", u"UK"}}));
  }
  // A live cursor reads the table itself, in the index the order asks for.
  auto live = Prepared(u"TABLE Books ORDER BY Published", tctLiveResult);
  TQdbRelation& table = *catalog.GetRelation(live->GetResultRltnIdx());
  EXPECT_EQ(table.GetName().substr(0, 14), u"TableResultSet");
  ASSERT_GE(live->GetResultIndexNo(), 0);
  SqlRows rows = Results(*live);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.front()[1], u"Emma");
  EXPECT_EQ(rows.back()[1], u"Ulysses");
  // Writing through it writes the table.
  TQdbAccessor accessor(table, u"Cursor");
  ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.SetAsStringW(2, u"Dubliners", false), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(Query(u"SELECT Title FROM Books WHERE Title = 'Dubliners'"), (SqlRows{{u"Dubliners"}}));
  auto bad = LanguageServices().CreateStatement(catalog);
  bad->SetCursorType(tctLiveResult);
  ASSERT_EQ(bad->SetText(u"TABLE Books ORDER BY Other.Title").Number(), 0);
  EXPECT_EQ(bad->Prepare().Number(), -50);
}

}  // namespace

namespace {

TEST_F(QueryTest, SubQueriesRunAsSubCommandsCorrelatedOrNot) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  const Case cases[] = {
      {u"SELECT Name FROM Authors A WHERE EXISTS (SELECT * FROM Books B WHERE B.AuthorId = A.Id) ORDER BY Name",
       {{u"Austen"}, {u"Jókai"}, {u"Joyce"}}},
      {u"SELECT Name FROM Authors A WHERE NOT EXISTS (SELECT * FROM Books B WHERE B.AuthorId = A.Id)",
       {{u"Nobody"}}},
      {u"SELECT Name FROM Authors WHERE Id IN (SELECT AuthorId FROM Books WHERE Price > 250) ORDER BY Name",
       {{u"Austen"}, {u"Joyce"}}},
      {u"SELECT Name FROM Authors WHERE Id IN (SELECT AuthorId FROM Books WHERE Published < 1816) OR "
       u"Id IN (SELECT AuthorId FROM Books WHERE Published > 1900) ORDER BY Name",
       {{u"Austen"}, {u"Joyce"}}},
      // Not correlated: run once before the outer rows.
      {u"SELECT Name FROM Authors WHERE EXISTS (SELECT * FROM Books WHERE Price > 1000)", {}},
      // NOT IN is unknown where the values hold a NULL or the compared value is NULL, unless
      // there are no values at all.
      {u"SELECT Name FROM Authors WHERE Id NOT IN (SELECT AuthorId FROM Books)", {}},
      {u"SELECT Name FROM Authors WHERE Id NOT IN (SELECT AuthorId FROM Books WHERE Price > 150)", {{u"Nobody"}}},
      {u"SELECT Title FROM Books WHERE AuthorId NOT IN (SELECT Id FROM Authors WHERE Country = 'UK') ORDER BY Title",
       {{u"Kőszívű"}, {u"Ulysses"}}},
      {u"SELECT Title FROM Books WHERE AuthorId NOT IN (SELECT Id FROM Authors WHERE Country = 'XX') ORDER BY Title",
       {{u"Emma"}, {u"Kőszívű"}, {u"Orphan"}, {u"Persuasion"}, {u"Ulysses"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << Text(c.sql) << Text(services.LastErrorMsg());
}

TEST_F(QueryTest, ACorrelatedSubQuerySeesEachOuterRowsValues) {
  auto statement = Prepared(u"SELECT Title FROM Books B WHERE B.Price > 0 AND EXISTS "
                            u"(SELECT * FROM Authors A WHERE A.Id = B.AuthorId AND A.Country = 'UK') ORDER BY Title");
  EXPECT_EQ(Results(*statement), (SqlRows{{u"Emma"}}));
  // Executed again, the sub-query is run again for the outer rows.
  EXPECT_EQ(Results(*statement), (SqlRows{{u"Emma"}}));
}

}  // namespace

namespace {

TEST_F(QueryTest, AResultKeptAfterUnprepareKeepsItsSubQueriesUntilItGoes) {
  auto statement = Prepared(u"SELECT Name FROM Authors A WHERE EXISTS (SELECT * FROM Books B WHERE B.AuthorId = A.Id)");
  ASSERT_GE(statement->Execute().Number(), 0);
  TQdbRelation* result = catalog.GetRelation(statement->GetResultRltnIdx());
  ASSERT_NE(result, nullptr);
  {
    TQdbAccessor reader(*result, u"Reader");
    statement->Unprepare();
    int rows = 0;
    for (TQdbEngineResult r = reader.First(); r.Succeeded(); r = reader.Next()) ++rows;
    EXPECT_EQ(rows, 3);
  }
  catalog.CloseUnneededTables(true, false);
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    TQdbRelation* relation = catalog.GetRelation(i);
    EXPECT_TRUE(relation == nullptr || !relation->Temporary) << Text(relation->GetName());
  }
}

}  // namespace

namespace {

// Days (Tardat, a text of 40 characters with an index of its own) and the range statement of the
// statistics windows over it: a WHERE the index range alone decides while its bounds are
// texts the column holds unchanged, and tests again otherwise.
class TextRangeTest : public ::testing::Test, public testing_support::SqlSessionFixture {
protected:
  TextRangeTest() {
    Define(u"Days", {{u"Tardat", 't'}, {u"Pages", 'i'}},
           {{u"2009.12.31", u"1"}, {u"2010.01.01", u"2"}, {u"2010.06.15", u"4"}, {u"2010.06.15", u"8"},
            {kLong, u"16"}, {u"2010.12.31", u"32"}, {u"2011.01.01", u"64"}, {u"", u"128"}, {N(), u"256"}},
           {{u"ByTardat", u"Tardat"}});
  }
  // 40 characters: the column holds it whole.
  static constexpr const char16_t* kLong = u"2010.06.15 xxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
};

TEST_F(TextRangeTest, AWhereOfTheIndexRangeGivesItsRowsWhateverTheBounds) {
  auto statement = LanguageServices().CreateStatement(catalog);
  ASSERT_EQ(statement->SetText(u"SELECT Tardat, COUNT(Tardat), SUM(Pages) FROM Days WHERE (Tardat >= :Kezd) AND (Tardat <= :Zar) "
                               u"GROUP BY Tardat")
                .Number(),
            0);
  statement->AddParameter(u"Kezd", ctWideString, 60);
  statement->AddParameter(u"Zar", ctWideString, 60);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  struct Run {
    const char16_t* kezd;  // nullptr: null
    const char16_t* zar;
    SqlRows rows;
  };
  // A parameter takes the column's type: a longer value is cut to its 40 characters, for the
  // range and the comparison alike.
  const std::u16string longer = std::u16string(kLong) + u"x";
  const Run runs[] = {
      {u"2010.01.01", u"2010.12.31",
       {{u"2010.01.01", u"1", u"2"}, {u"2010.06.15", u"2", u"12"}, {kLong, u"1", u"16"}, {u"2010.12.31", u"1", u"32"}}},
      {u"2010.06.15", u"2010.06.15", {{u"2010.06.15", u"2", u"12"}}},
      {nullptr, u"2010.12.31", {}},
      {u"2010.01.01", nullptr, {}},
      {longer.c_str(), u"2010.12.31", {{kLong, u"1", u"16"}, {u"2010.12.31", u"1", u"32"}}},
      {u"2010.06.15", kLong, {{u"2010.06.15", u"2", u"12"}, {kLong, u"1", u"16"}}},
      {u"", u"2009.12.31", {{u"", u"1", u"128"}, {u"2009.12.31", u"1", u"1"}}},
      {u"2011", u"2010", {}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(Text(run.kezd == nullptr ? u"null" : run.kezd) + " - " + Text(run.zar == nullptr ? u"null" : run.zar));
    for (const auto& [name, value] : {std::pair{u"Kezd", run.kezd}, std::pair{u"Zar", run.zar}}) {
      if (value == nullptr) ASSERT_EQ(statement->SetParamValue(name, {}, -1).Number(), 0);
      else ASSERT_EQ(SetParam(*statement, name, value), 0);
    }
    EXPECT_EQ(Results(*statement), run.rows) << Text(services.LastErrorMsg());
  }
  // A literal keeps its own length: cut to the column's for the range, it leaves the
  // comparison to decide.
  EXPECT_EQ(Query(u"SELECT Tardat, COUNT(Tardat) FROM Days WHERE Tardat >= '" + longer +
                  u"' AND Tardat <= '2010.12.31' GROUP BY Tardat"),
            (SqlRows{{u"2010.12.31", u"1"}}));
}

}  // namespace

namespace {

// The answers SQL's NULL rules and three-valued logic give on t (Id, a = 7, b = NULL).
class QueryAnswerTest : public ::testing::Test, public testing_support::SqlSessionFixture {
protected:
  QueryAnswerTest() { Define(u"t", {{u"a", 'i'}, {u"b", 'i'}}, {{u"7", N()}}); }

  // The error code of the statement's preparation, its execution or the reading of a row of
  // its result (a result row composes its values as it is read); 0 for none.
  int16_t ErrorOf(const std::u16string& text, TQdbCursorType type = tctStatic) {
    std::unique_ptr<TQdbStatement> statement = LanguageServices().CreateStatement(catalog);
    statement->SetCursorType(type);
    if (statement->SetText(text).Failed() || statement->Prepare().Failed() || statement->Execute().Failed())
      return services.LastErrorCode();
    TQdbRelation* result = catalog.GetRelation(statement->GetResultRltnIdx());
    if (result == nullptr) return 0;  // a statement without a result
    TQdbAccessor reader(*result, u"ErrorOf");
    int16_t step = reader.First().Number();
    for (; step == 0; step = reader.Next().Number())
      if (reader.UpdateRecBuf().Failed()) return services.LastErrorCode();
    return step == -19 ? 0 : services.LastErrorCode();
  }
};

// Without and then with an index on a (which the index ranges of WHERE then use), through
// static and live cursors alike.
TEST_F(QueryAnswerTest, SignsNullsAndThreeValuedLogic) {
  const SqlRows seven = {{u"7"}}, none = {}, null = {{N()}};
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  const Case cases[] = {
      // A minus sign before a column is kept wherever the column alone would be read.
      {u"SELECT - a FROM t", {{u"-7"}}},
      {u"SELECT - t.a FROM t", {{u"-7"}}},
      {u"SELECT + a, - (- a) FROM t", {{u"7", u"7"}}},
      {u"SELECT a FROM t WHERE - a = -7", seven},
      {u"SELECT a FROM t WHERE - t.a = -7", seven},
      {u"SELECT a FROM t WHERE -7 = - t.a", seven},
      {u"SELECT a FROM t WHERE - a = 7", none},
      {u"SELECT a FROM t WHERE - a < 0 AND - a >= -7", seven},
      {u"SELECT a FROM t WHERE - a BETWEEN -8 AND -6", seven},
      {u"SELECT a FROM t WHERE - a IN (-7, 1)", seven},
      {u"SELECT x.a FROM t x, t y WHERE x.a = - y.a", none},
      {u"SELECT x.a FROM t x, t y WHERE - x.a = - y.a", seven},
      {u"SELECT x.a FROM t x INNER JOIN t y ON y.a = - x.a", none},
      {u"SELECT MIN(- a), - MAX(a), - COUNT(*) FROM t", {{u"-7", u"-7", u"-1"}}},
      // x BETWEEN l AND h is x >= l AND x <= h: one false side decides whatever the other.
      {u"SELECT a FROM t WHERE a NOT BETWEEN 10 AND NULL", seven},
      {u"SELECT a FROM t WHERE a BETWEEN 10 AND NULL", none},
      {u"SELECT a FROM t WHERE a NOT BETWEEN NULL AND 5", seven},
      {u"SELECT a FROM t WHERE a NOT BETWEEN NULL AND 10", none},
      {u"SELECT a FROM t WHERE a NOT BETWEEN b AND 10", none},
      // x IN (...) is x = i1 OR x = i2 ...: a NULL item makes a miss unknown wherever it stands.
      {u"SELECT a FROM t WHERE a NOT IN (NULL, 2)", none},
      {u"SELECT a FROM t WHERE a NOT IN (2, NULL)", none},
      {u"SELECT a FROM t WHERE a NOT IN (2, NULL, 3)", none},
      {u"SELECT a FROM t WHERE a NOT IN (2, b)", none},
      {u"SELECT a FROM t WHERE a NOT IN (2, 3)", seven},
      {u"SELECT a FROM t WHERE a IN (NULL, 7)", seven},
      {u"SELECT a FROM t WHERE b NOT IN (2, 3)", none},
      // A NULL operand gives NULL, also beside a real literal, and in WHERE filters the row.
      {u"SELECT 1.5 * CAST(NULL AS INTEGER) FROM t", null},
      {u"SELECT CAST(NULL AS INTEGER) * 1.5 FROM t", null},
      {u"SELECT 2.5 - b, b + 2.5, b / 2.5 FROM t", {{N(), N(), N()}}},
      {u"SELECT 1.5 * a FROM t", {{u"10.5"}}},
      {u"SELECT a FROM t WHERE 1.5 * CAST(NULL AS INTEGER) > 0", none},
      {u"SELECT a FROM t WHERE NOT 1.5 * b > 0", none},
      {u"SELECT a FROM t WHERE 1.5 * b IS NULL", seven},
      // Minus NULL is NULL, for reals and aggregates over no rows too.
      {u"SELECT DISTINCT - CAST(NULL AS REAL) FROM t", null},
      {u"SELECT a FROM t WHERE - CAST(NULL AS REAL) IS NULL", seven},
      {u"SELECT - AVG(a) FROM t WHERE a > 100", null},
      {u"SELECT - SUM(CAST(NULL AS REAL)) FROM t", null},
      {u"SELECT - MAX(b), - MIN(b * 1.5) FROM t", {{N(), N()}}},
      {u"SELECT - AVG(a) FROM t", {{u"-7"}}},
  };
  for (const bool indexed : {false, true}) {
    if (indexed) {
      ASSERT_EQ(ErrorOf(u"CREATE INDEX ByA ON t (a)"), 0) << Text(services.LastErrorMsg());
    }
    for (const Case& c : cases)
      for (TQdbCursorType cursor : {tctStatic, tctLiveResult})
        EXPECT_EQ(Query(c.sql, cursor), c.rows)
            << Text(c.sql) << (cursor == tctStatic ? " static" : " live") << (indexed ? " indexed" : "");
  }
}

TEST_F(QueryAnswerTest, RefusesWhatHasNoValue) {
  struct Case {
    const char16_t* sql;
    int16_t code;
  };
  const Case cases[] = {
      // One value compared with the rows of a sub-query of two columns.
      {u"SELECT 1 FROM t WHERE 1 IN (SELECT a, b FROM t)", 57},
      {u"SELECT 1 FROM t WHERE 1 IN (SELECT MIN(a), MAX(a) FROM t)", 57},
      {u"SELECT 1 FROM t WHERE a NOT IN (SELECT a, b FROM t)", 57},
      {u"SELECT 1 FROM t WHERE a > ALL (SELECT a, b FROM t)", 57},
      {u"SELECT 1 FROM t WHERE EXISTS (SELECT a, b FROM t)", 0},
      // Division by zero, whole or real, in the select list or in WHERE.
      {u"SELECT a / 0 FROM t", 178},
      {u"SELECT a DIV 0 FROM t", 178},
      {u"SELECT a MOD 0 FROM t", 178},
      {u"SELECT 1.5 / (a - 7) FROM t", 178},
      {u"SELECT a FROM t WHERE a / (a - 7) > 1", 178},
      {u"SELECT b / 0 FROM t", 0},
  };
  for (const Case& c : cases)
    for (TQdbCursorType cursor : {tctStatic, tctLiveResult}) {
      EXPECT_EQ(ErrorOf(c.sql, cursor), c.code) << Text(c.sql) << (cursor == tctStatic ? " static" : " live");
      if (c.code == 178) {
        EXPECT_EQ(Text(services.LastErrorMsg()), "Division by zero") << Text(c.sql);
      }
    }
}

}  // namespace

namespace {

// Tables T1 ... T24 of ten rows (A 0 to 9, B a permutation of them, a NULL here and there),
// for joins of many relations.
class ManyTablesTest : public ::testing::Test, public testing_support::SqlSessionFixture {
protected:
  static constexpr int kTables = 24;
  ManyTablesTest() {
    for (int t = 1; t <= kTables; ++t) {
      SqlRows rows;
      for (int r = 0; r < 10; ++r)
        rows.push_back({Number(r), t % 5 == 0 && r == 3 ? N() : Number(B(t, r))});
      Define(Name(t), {{u"A", 'i'}, {u"B", 'i'}}, rows);
    }
  }
  static int B(int t, int r) { return (r * 7 + t) % 10; }
  static testing_support::SqlCell Number(int n) { return Wide(std::to_string(n)); }
  static std::u16string Wide(const std::string& s) { return {s.begin(), s.end()}; }
  static std::u16string Name(int t) { return Wide("T" + std::to_string(t)); }
  static SqlRows Sorted(SqlRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(ManyTablesTest, AChainOfEqualitiesJoinsEveryTableInAnyWrittenOrder) {
  // T1.B = T2.A AND T2.B = T3.A ...: a row of T1 is followed along B to one row of each next
  // table, unless a NULL ends its chain.
  SqlRows expected;
  for (int r = 0; r < 10; ++r) {
    int at = r;
    bool whole = true;
    for (int t = 1; t < kTables && whole; ++t) {
      whole = !(t % 5 == 0 && at == 3);
      at = B(t, at);
    }
    if (whole) expected.push_back({Number(r), Number(at)});
  }
  ASSERT_FALSE(expected.empty());
  // Tables and conditions written forwards, backwards and shuffled.
  std::vector<int> tables(kTables), conditions(kTables - 1);
  std::iota(tables.begin(), tables.end(), 1);
  std::iota(conditions.begin(), conditions.end(), 1);
  for (int order = 0; order < 3; ++order) {
    if (order == 1) {
      std::reverse(tables.begin(), tables.end());
      std::reverse(conditions.begin(), conditions.end());
    } else if (order == 2) {
      std::mt19937 random{7};
      std::shuffle(tables.begin(), tables.end(), random);
      std::shuffle(conditions.begin(), conditions.end(), random);
    }
    std::u16string sql = u"SELECT T1.A, T" + Wide(std::to_string(kTables)) + u".A FROM ";
    for (size_t i = 0; i < tables.size(); ++i) sql += (i > 0 ? u", " : u"") + Name(tables[i]);
    for (size_t i = 0; i < conditions.size(); ++i)
      sql += (i > 0 ? u" AND " : u" WHERE ") + Name(conditions[i]) + u".B = " + Name(conditions[i] + 1) + u".A";
    SCOPED_TRACE(Text(sql));
    EXPECT_EQ(Sorted(Query(sql)), Sorted(expected));
  }
  // The joins read tables no index serves through key tables of their own: no temporary
  // index is made, none is left.
  for (int t = 1; t <= kTables; ++t)
    if (TQdbRelation* table = catalog.FindRelation(Name(t)))
      for (int16_t no = 0; no <= table->GetLastIndexNo(); ++no)
        if (const TQdbIndexFile* index = table->GetIndexFile(no)) {
          EXPECT_NE(index->Kind(), tikTemporary) << t;
        }
}

TEST_F(ManyTablesTest, ConditionsTestedEarlyGiveTheRowsOfTheWholeTest) {
  // Each statement against itself with its WHERE made an OR, which no comparison is tested
  // early for: outer joins whose missing side a condition reads, NULLs, ranges.
  const char16_t* cases[] = {
      u"SELECT T1.A, T2.A, T3.A FROM T1, T2 LEFT OUTER JOIN T3 ON T2.B = T3.A AND T3.A > 4, T4 "
      u"WHERE T1.B = T2.A AND T3.A IS NULL AND T4.A = T1.A",
      u"SELECT T5.A, T6.A, T7.B FROM T5, T6, T7 WHERE T5.B = T6.A AND T7.B >= T6.B AND T7.A < 4",
      u"SELECT T1.A, T10.A, T15.B FROM T15, T10 RIGHT OUTER JOIN T1 ON T10.A = T1.B, T2 "
      u"WHERE T15.A = T10.B AND T2.A = T1.A AND T10.B <> 2",
      u"SELECT T1.A, T2.A, T3.A FROM T1, T2, T3 WHERE T1.B = T2.A AND T2.B BETWEEN T3.A AND 6 AND T1.A <> 3",
      // Keys that are NULL on either side, equal or null-equal.
      u"SELECT T10.A, T15.A FROM T10, T15 WHERE T10.B = T15.B",
      u"SELECT T3.A, T10.A, T15.A FROM T3, T10, T15 WHERE T3.A = T10.A AND (T10.B = T15.B OR (T10.B IS NULL AND T15.B IS NULL))",
      // Inner joins test the comparisons of either side; a left outer join at the root only
      // those of its left side, even where the WHERE reads the missing side.
      u"SELECT T1.A, T2.A FROM T1 INNER JOIN T2 ON T1.B = T2.A WHERE T1.A > 3 AND T2.B < 6",
      u"SELECT T1.A, T2.A, T3.B FROM T1 INNER JOIN T2 ON T1.B = T2.A INNER JOIN T3 ON T2.B = T3.A "
      u"WHERE T1.A < 8 AND T3.B > 1 AND T2.B <> 4 AND T3.A >= T1.A",
      u"SELECT T10.A, T15.A FROM T10 INNER JOIN T15 ON T10.B = T15.B WHERE T10.A > 2 AND T15.A <> T10.A",
      u"SELECT T5.A, T10.A FROM T5 LEFT OUTER JOIN T10 ON T5.B = T10.A AND T10.A > 3 WHERE T5.A <> 2 AND T10.B IS NULL",
      u"SELECT T5.A, T10.B FROM T5 LEFT OUTER JOIN T10 ON T5.B = T10.A WHERE T5.A < 9 AND T10.B >= T5.A",
      u"SELECT T1.A, T2.A, T3.A FROM T1 INNER JOIN T2 ON T1.B = T2.A LEFT OUTER JOIN T3 ON T2.B = T3.A AND T3.A < 5 "
      u"WHERE T1.A > 0 AND T2.B <> 7 AND T3.A IS NULL",
      u"SELECT T1.A, T2.A, T3.A FROM T1 LEFT OUTER JOIN T2 ON T1.B = T2.A AND T2.A < 5 INNER JOIN T3 ON T1.A = T3.B "
      u"WHERE T3.A > 1 AND T2.A IS NULL",
  };
  for (const char16_t* sql : cases) {
    SCOPED_TRACE(Text(sql));
    const std::u16string text(sql);
    auto plain = [&](const std::u16string& where) {
      auto statement = LanguageServices().CreateStatement(catalog);
      EXPECT_EQ(statement->SetText(where).Number(), 0);
      EXPECT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
      return Sorted(Results(*statement));
    };
    const SqlRows rows = plain(text);
    EXPECT_EQ(rows, plain(text + u" OR 1 = 0"));
    EXPECT_FALSE(rows.empty());
  }
}

}  // namespace

namespace {

// Authors (Name, Country, Born) and the same codes twice (Code, Label, Year): in Codes
// without any index, in IndexedCodes with one on (Code, Year).
class KeyItemJoinTest : public ::testing::Test, public testing_support::SqlSessionFixture {
protected:
  KeyItemJoinTest() {
    Define(u"Authors", {{u"Name", 't'}, {u"Country", 't'}, {u"Born", 's'}},
           {{u"Jókai", u"HU", u"1825"}, {u"Petőfi", u"hu", u"1823"}, {u"Austen", u"UK", u"1775"},
            {u"Joyce", u"IE", u"1882"}, {u"Örkény", u"Ö", u"1912"}, {u"Nobody", N(), N()}, {u"Móricz", u"HU", u"1879"}});
    const SqlRows codes = {{u"HU", u"Magyarország", u"1825"}, {u"hu", u"magyar", u"1879"}, {u"UK", u"Anglia", u"1775"},
                           {u"O", u"O", u"1912"},          {u"Ö", u"Ö", u"1912"},          {N(), u"semmi", N()},
                           {u"IE", u"Írország", N()}};
    Define(u"Codes", {{u"Code", 't'}, {u"Label", 't'}, {u"Year", 's'}}, codes);
    Define(u"IndexedCodes", {{u"Code", 't'}, {u"Label", 't'}, {u"Year", 's'}}, codes, {{u"ByCode", u"Code, Year"}});
  }
  static SqlRows Sorted(SqlRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  SqlRows Rows(std::u16string sql, const std::u16string& codes) {
    sql.replace(sql.find(u"%s"), 2, codes);
    return Sorted(Query(sql));
  }
};

TEST_F(KeyItemJoinTest, JoinsWithoutAnIndexGiveTheRowsOfAnIndexAndLeaveNothingBehind) {
  // Joins on texts (compared under the collation), on small whole numbers and on both, that
  // read the codes through no index: each against the same join through a declared index and
  // against its nested loops (an OR makes the plan read every pair).
  const char16_t* const cases[] = {
      u"SELECT A.Name, C.Label FROM Authors A, %s C WHERE C.Code = A.Country",
      u"SELECT A.Name, C.Label FROM Authors A, %s C WHERE C.Code = A.Country AND C.Year = A.Born",
      u"SELECT A.Name, C.Label FROM Authors A, %s C WHERE C.Year = A.Born",
      u"SELECT A.Name, C.Label FROM Authors A, %s C WHERE C.Code >= A.Country AND A.Born > 1850",
      u"SELECT A.Name, C.Label FROM Authors A LEFT OUTER JOIN %s C ON C.Code = A.Country",
      u"SELECT A.Name, C.Label FROM Authors A INNER JOIN %s C ON C.Code = A.Country AND C.Label <> 'magyar'",
  };
  for (const char16_t* sql : cases) {
    SCOPED_TRACE(Text(sql));
    const SqlRows rows = Rows(sql, u"Codes");
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows, Rows(sql, u"IndexedCodes"));
    if (std::u16string(sql).find(u"WHERE") != std::u16string::npos) {
      EXPECT_EQ(rows, Rows(std::u16string(sql) + u" OR 1 = 0", u"Codes"));
    }
  }
  // No temporary index was made: none in the catalogue, no file of one in the folder.
  for (const char16_t* name : {u"Authors", u"Codes", u"IndexedCodes"})
    if (TQdbRelation* table = catalog.FindRelation(name))
      for (int16_t no = 0; no <= table->GetLastIndexNo(); ++no)
        if (const TQdbIndexFile* index = table->GetIndexFile(no)) {
          EXPECT_NE(index->Kind(), tikTemporary) << Text(name);
        }
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("db")))
    EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << entry.path();
}

}  // namespace

namespace {

// Shelves (ItemKey, ItemNo) joined with Items (ShelfKey, with an index, and the record id):
// the inner side read by ranges of one key, each ended on the item after its last one. Keys
// stored once, a few times and more times than a step of the index walk hands over, keys
// without items (empty ranges), null keys on both sides, the highest key's items last in the
// index; the record id a unique key of one item.
class KeyJoinTest : public ::testing::Test, public testing_support::SqlSessionFixture {
protected:
  KeyJoinTest() {
    const int counts[] = {0, 1, 2, 3, 40, 300, 1, 0, 2, 5};  // the items of keys 1 to 10
    SqlRows items;
    for (int copy = 0; copy < 300; ++copy)
      for (int key = 1; key <= 10; ++key)
        if (copy < counts[key - 1]) items.push_back({Number(key), Number(key) + u"-" + Number(copy)});
    items.push_back({N(), u"none"});
    Define(u"Items", {{u"ShelfKey", 'i'}, {u"Label", 't'}}, items, {{u"ByShelf", u"ShelfKey"}});
    SqlRows shelves;
    for (int key = 0; key <= 11; ++key) shelves.push_back({Number(key), Number(key * 37)});
    shelves.push_back({u"3", u"1"});
    shelves.push_back({u"10", N()});
    shelves.push_back({N(), u"2"});
    Define(u"Shelves", {{u"ItemKey", 'i'}, {u"ItemNo", 'i'}}, shelves);
  }
  static std::u16string Number(int n) {
    const std::string digits = std::to_string(n);
    return {digits.begin(), digits.end()};
  }
  static SqlRows Sorted(SqlRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The join's rows as its nested loops give them: an OR makes the plan read every pair.
  SqlRows NestedLoops(const std::u16string& on) {
    return Sorted(Query(u"SELECT S.Id, I.Id, I.Label FROM Shelves S, Items I WHERE " + on + u" OR 1 = 0"));
  }
  static std::u16string Join(const std::u16string& on) {
    return u"SELECT S.Id, I.Id, I.Label FROM Shelves S INNER JOIN Items I ON " + on;
  }

  // Runs the joins, prepared once for the cursor type, before and after each write against
  // their nested loops, and each time also prepared anew.
  void ExpectJoinsAfterEachWrite(TQdbCursorType type) {
    const std::u16string ons[] = {u"I.ShelfKey = S.ItemKey", u"I.Id = S.ItemNo"};
    // Each write leaves the prepared joins to run again: a key's range grown and emptied,
    // items after the highest key and of a key that had none, a key's items moved to another.
    const char16_t* const writes[] = {
        u"INSERT INTO Items (ShelfKey, Label) VALUES (2, 'grown')",
        u"INSERT INTO Items (ShelfKey, Label) VALUES (11, 'last')",
        u"INSERT INTO Items (ShelfKey, Label) VALUES (8, 'was empty')",
        u"DELETE FROM Items WHERE ShelfKey = 3",
        u"UPDATE Items SET ShelfKey = 1 WHERE ShelfKey = 10",
        u"DELETE FROM Items WHERE ShelfKey = 6 AND Id > 200",
    };
    std::vector<std::unique_ptr<TQdbStatement>> statements;
    for (const std::u16string& on : ons) statements.push_back(Prepared(Join(on), type));
    for (size_t w = 0; w <= std::size(writes); ++w) {
      SCOPED_TRACE(w == 0 ? std::string("before the writes") : Text(writes[w - 1]));
      if (w > 0) {
        ASSERT_GE(RunOnce(writes[w - 1]), 1) << Text(services.LastErrorMsg());
      }
      for (size_t n = 0; n < std::size(ons); ++n) {
        SCOPED_TRACE(Text(ons[n]));
        const SqlRows expected = NestedLoops(ons[n]);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(Sorted(Results(*statements[n])), expected);
        EXPECT_EQ(Sorted(Query(Join(ons[n]), type)), expected);
      }
    }
  }
};

TEST_F(KeyJoinTest, RangesOfOneKeyGiveTheJoinsRowsAgainAfterWritesInAStaticResult) {
  ExpectJoinsAfterEachWrite(tctStatic);
}

// A live result finds its rows step by step as they are read.
TEST_F(KeyJoinTest, RangesOfOneKeyGiveTheJoinsRowsAgainAfterWritesInALiveResult) {
  ExpectJoinsAfterEachWrite(tctLiveResult);
}

}  // namespace
