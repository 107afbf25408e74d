#include "engine/query/sql/commands/QdbWriteCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/query/sql/commands/QdbStatement.h"
#include "testing/QdbReportRows.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlCell;
using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

// Books (Id, Title, Pages, Genre) and Wishes (Id, Title, Pages).
class WriteCommandTest : public ::testing::Test, public SqlSessionFixture {
protected:
  WriteCommandTest() {
    Define(u"Books", {{u"Title", 't'}, {u"Pages", 'i'}, {u"Genre", 't'}},
           {{u"Emma", u"400", u"Novel"}, {u"Odes", u"80", u"Poetry"}, {u"Ulysses", u"700", u"Novel"}},
           {{u"ByPages", u"Pages"}});
    Define(u"Wishes", {{u"Title", 't'}, {u"Pages", 'i'}}, {{u"Dubliners", u"150"}, {u"Leaves", N()}});
  }

  SqlRows Books() { return Query(u"SELECT Title, Pages, Genre FROM Books ORDER BY Title"); }
};

TEST_F(WriteCommandTest, InsertsValuesIntoNamedOrFirstColumns) {
  EXPECT_EQ(RunOnce(u"INSERT INTO Books (Genre, Title) VALUES ('Essay', 'Walden')"), 1) << Text(services.LastErrorMsg());
  // Without a list the values fill the first columns (the record id takes its own value).
  EXPECT_EQ(RunOnce(u"INSERT INTO Books VALUES (0, 'Beowulf', 90)"), 1) << Text(services.LastErrorMsg());
  EXPECT_EQ(Books(), (SqlRows{{u"Beowulf", u"90", N()},
                              {u"Emma", u"400", u"Novel"},
                              {u"Odes", u"80", u"Poetry"},
                              {u"Ulysses", u"700", u"Novel"},
                              {u"Walden", N(), u"Essay"}}));
}

TEST_F(WriteCommandTest, RefusesValuesWithoutColumnsAndKeepsTheTable) {
  struct Case {
    const char16_t* sql;
    int32_t result;
    int16_t code;
  };
  const Case cases[] = {
      {u"INSERT INTO Books VALUES (0, 'A', 1, 'B', 'C')", -64, 57},
      {u"INSERT INTO Books (Title, Pages) VALUES ('A')", -64, 57},
      // The parser already counts a list against its values.
      {u"INSERT INTO Books (Title) VALUES ('A', 1)", -59, 150},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunOnce(c.sql), c.result) << Text(c.sql);
    EXPECT_EQ(services.LastErrorCode(), c.code) << Text(c.sql);
  }
  EXPECT_EQ(Books().size(), 3u);
}

TEST_F(WriteCommandTest, InsertsTheRowsOfAQuery) {
  EXPECT_EQ(RunOnce(u"INSERT INTO Books (Title, Pages) SELECT Title, Pages FROM Wishes"), 2)
      << Text(services.LastErrorMsg());
  EXPECT_EQ(Books(), (SqlRows{{u"Dubliners", u"150", N()},
                              {u"Emma", u"400", u"Novel"},
                              {u"Leaves", N(), N()},
                              {u"Odes", u"80", u"Poetry"},
                              {u"Ulysses", u"700", u"Novel"}}));
  EXPECT_EQ(RunOnce(u"INSERT INTO Books (Missing) SELECT Title FROM Wishes"), -60);
  EXPECT_EQ(services.LastErrorCode(), 50);
}

TEST_F(WriteCommandTest, UpdatesEveryMatchingRecordOnce) {
  // The condition reads the indexed column that changes: every record is changed once.
  EXPECT_EQ(RunOnce(u"UPDATE Books SET Pages = Pages + 1000 WHERE Pages > 100"), 2) << Text(services.LastErrorMsg());
  EXPECT_EQ(RunOnce(u"UPDATE Books SET Genre = 'Verse', Title = Title WHERE Genre = 'Poetry'"), 1);
  EXPECT_EQ(Books(), (SqlRows{{u"Emma", u"1400", u"Novel"}, {u"Odes", u"80", u"Verse"}, {u"Ulysses", u"1700", u"Novel"}}));
  EXPECT_EQ(RunOnce(u"UPDATE Books SET Pages = 1 WHERE Title = 'None'"), 0);
  EXPECT_EQ(RunOnce(u"UPDATE Wishes SET Pages = 0"), 2);
}

TEST_F(WriteCommandTest, DeletesMatchingOrAllRecords) {
  EXPECT_EQ(RunOnce(u"DELETE FROM Books WHERE Genre = 'Novel' OR Pages IS NULL"), 2) << Text(services.LastErrorMsg());
  EXPECT_EQ(Books(), (SqlRows{{u"Odes", u"80", u"Poetry"}}));
  EXPECT_EQ(RunOnce(u"DELETE FROM Books WHERE Title = 'None'"), 0);
  EXPECT_EQ(RunOnce(u"DELETE FROM Wishes"), 2);
  EXPECT_EQ(Query(u"SELECT COUNT(*) FROM Wishes"), (SqlRows{{u"0"}}));
}

// UPDATE and DELETE read their target through the range of the index that serves the
// condition best: on a table with indexes they must change the very rows they change on the
// same table without any.
TEST_F(WriteCommandTest, WritesThroughAnIndexRangeChangeWhatAScanChanges) {
  const char16_t* const titles[] = {u"alma", u"Alma", u"\u00c1LMA", u"k\u00f6rte", u"K\u00f6rte", u"szilva", u"Zab"};
  SqlRows rows;
  for (int i = 0; i < 60; ++i)
    rows.push_back({titles[i % 7], i % 11 == 0 ? N() : SqlCell(std::u16string(u"") + char16_t(u'0' + i % 10) + u"0")});
  Define(u"Indexed", {{u"Title", 't'}, {u"Pages", 'i'}}, rows, {{u"ByPages", u"Pages"}, {u"ByTitle", u"Title"}});
  Define(u"Plain", {{u"Title", 't'}, {u"Pages", 'i'}}, rows);
  const std::u16string conditions[] = {
      u"Pages BETWEEN 30 AND 70", u"Pages > 50",       u"Pages <= 20", u"Pages = 40",  u"Pages IS NULL",
      u"Title = 'alma'",          u"Title >= 'k' AND Title < 'sz'",   u"Title LIKE 'K%'",
      u"Pages = 90 OR Title = 'Zab'", u"Pages >= 10 AND Title = 'k\u00f6rte'", u"Pages BETWEEN 70 AND 30",
      u"Pages > 1000",
      // Ranges that hold their whole condition (the records are not tested again), next to
      // ones that hold a part of it, and a null value, whose keys are the null records'.
      u"Pages >= 40",             u"Pages >= 20 AND Pages <= 60", u"Pages = 50 AND Title = 'szilva'",
      u"Pages = NULL",            u"Pages <= 30",
  };
  // The rows in code-unit order: the collation may hold different titles equal.
  auto table = [&](const std::u16string& name) {
    SqlRows rows = Query(u"SELECT Title, Pages FROM " + name);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // A range of parameters is computed anew at every execution.
  for (const char16_t* name : {u"Indexed", u"Plain"}) {
    auto statement = LanguageServices().CreateStatement(catalog);
    ASSERT_EQ(statement->SetText(u"UPDATE " + std::u16string(name) + u" SET Pages = Pages + 5 WHERE Pages BETWEEN :Low AND :High").Number(), 0);
    statement->AddParameter(u"Low", ctLongInt, 0);
    statement->AddParameter(u"High", ctLongInt, 0);
    ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
    for (const auto& [low, high] : {std::pair{u"10", u"30"}, std::pair{u"60", u"80"}}) {
      SetParam(*statement, u"Low", low);
      SetParam(*statement, u"High", high);
      EXPECT_GT(statement->Execute().Number(), 0) << Text(name) << " " << Text(services.LastErrorMsg());
    }
  }
  EXPECT_EQ(table(u"Indexed"), table(u"Plain"));
  for (const std::u16string& condition : conditions) {
    for (const std::u16string& write : {std::u16string(u"UPDATE %s SET Pages = Pages + 1000 WHERE "),
                                        std::u16string(u"DELETE FROM %s WHERE ")}) {
      auto on = [&](const std::u16string& name) {
        std::u16string text = write;
        text.replace(text.find(u"%s"), 2, name);
        return RunOnce(text + condition);
      };
      const int32_t indexed = on(u"Indexed");
      EXPECT_GE(indexed, 0) << Text(write + condition) << " " << Text(services.LastErrorMsg());
      EXPECT_EQ(indexed, on(u"Plain")) << Text(write + condition);
      EXPECT_EQ(table(u"Indexed"), table(u"Plain")) << Text(write + condition);
    }
  }
}

// Each deleted record's place takes the table's last record: whichever rows go, at the
// table's end, at its start or among the rows kept, the others stay, and every index (the
// record id's too) still leads to each of them; rolled back, the delete leaves every row
// and index as before.
TEST_F(WriteCommandTest, ADeleteKeepsTheOtherRowsWhereverTheDeletedOnesLie) {
  struct Case {
    const char16_t* condition;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {u"Pages = 12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {u"Pages >= 9", {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"Pages <= 3", {4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {u"Pages = 1 OR Pages = 12", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {u"Pages = 2 OR Pages = 3 OR Pages = 11", {1, 4, 5, 6, 7, 8, 9, 10, 12}},
      {u"Pages MOD 2 = 0", {1, 3, 5, 7, 9, 11}},
      {u"Pages BETWEEN 4 AND 6 OR Pages >= 10", {1, 2, 3, 7, 8, 9}},
      {u"Pages > 1", {1}},
  };
  const auto number = [](int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  };
  // Titles in another order than the records.
  SqlRows rows;
  for (int i = 1; i <= 12; ++i) rows.push_back({std::u16string(1, char16_t(u'a' + (i * 5) % 12)), number(i)});
  int table = 0;
  for (const Case& c : cases) {
    const std::u16string name = u"Cut" + number(++table);
    Define(name, {{u"Title", 't'}, {u"Pages", 'i'}}, rows, {{u"ByPages", u"Pages"}, {u"ByTitle", u"Title"}});
    const auto expectRows = [&](const std::vector<int>& pages, const char* after) {
      SqlRows expected;
      for (const int p : pages) expected.push_back({number(p)});
      for (const char16_t* through : {u"Pages >= 0", u"Title >= 'a'", u"Id > 0", u"Pages + 0 >= 0"})
        EXPECT_EQ(Query(u"SELECT Pages FROM " + name + u" WHERE " + through + u" ORDER BY Pages"), expected)
            << Text(c.condition) << " " << after << ", read where " << Text(through);
    };
    const std::u16string remove = u"DELETE FROM " + name + u" WHERE " + c.condition;
    ASSERT_EQ(catalog.BeginTransaction(), TQdbEngineResult::Success());
    EXPECT_EQ(RunOnce(remove), int32_t(12 - c.kept.size())) << Text(c.condition) << " " << Text(services.LastErrorMsg());
    ASSERT_EQ(catalog.EndTransaction(false), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    expectRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "rolled back");
    EXPECT_EQ(RunOnce(remove), int32_t(12 - c.kept.size())) << Text(c.condition) << " " << Text(services.LastErrorMsg());
    expectRows(c.kept, "deleted");
  }
}

// Deletes move the table's last records into the places freed, which renumbers their items in
// every index: in a unique index, in runs of equal keys a few items long and in runs that span
// many leaves. After each delete (in a transaction by an index range, by a condition no index
// serves, by two indexes' keys) the table's analysis finds every index holding exactly the
// rows kept, in order, and the rows are the ones a model keeps.
TEST_F(WriteCommandTest, DeletesLeaveEveryIndexHoldingTheRowsKept) {
  constexpr int kRows = 2000;
  const auto number = [](int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  };
  struct Row {
    int code, pages;
    char16_t genre;
  };
  std::vector<Row> model;
  SqlRows rows;
  for (int i = 1; i <= kRows; ++i) {
    const Row row{(i * 13) % kRows, i % 37, char16_t(u'a' + i % 3)};
    model.push_back(row);
    rows.push_back({u"t" + number((i * 7919) % kRows), number(row.pages), std::u16string(1, row.genre), number(row.code)});
  }
  Define(u"Shelf", {{u"Title", 't'}, {u"Pages", 'i'}, {u"Genre", 't'}, {u"Code", 'i'}}, rows,
         {{u"ByTitle", u"Title"}, {u"ByPages", u"Pages"}, {u"ByGenre", u"Genre"}});
  ASSERT_EQ(RunOnce(u"CREATE UNIQUE INDEX ByCode ON Shelf (Code)"), 0) << Text(services.LastErrorMsg());
  struct Case {
    const char16_t* condition;
    bool inTransaction;
    bool (*deleted)(const Row&);
  };
  const Case cases[] = {
      {u"Pages BETWEEN 3 AND 9", true, [](const Row& r) { return r.pages >= 3 && r.pages <= 9; }},
      {u"Code MOD 5 = 1", false, [](const Row& r) { return r.code % 5 == 1; }},
      {u"Genre = 'b' AND Pages > 30", true, [](const Row& r) { return r.genre == u'b' && r.pages > 30; }},
      {u"Code >= 1700", false, [](const Row& r) { return r.code >= 1700; }},
  };
  for (const Case& c : cases) {
    const auto gone = std::ranges::remove_if(model, c.deleted);
    const int32_t expected = int32_t(gone.size());
    model.erase(gone.begin(), gone.end());
    if (c.inTransaction) ASSERT_EQ(catalog.BeginTransaction(), TQdbEngineResult::Success());
    EXPECT_EQ(RunOnce(u"DELETE FROM Shelf WHERE " + std::u16string(c.condition)), expected)
        << Text(c.condition) << " " << Text(services.LastErrorMsg());
    if (c.inTransaction) ASSERT_EQ(catalog.EndTransaction(true), TQdbEngineResult::Success());
    const int16_t shelf = catalog.TryOpenTable(u"Shelf", u"", TQdbCatalog::kAccessRights, true, false).Number();
    ASSERT_GT(shelf, 0) << Text(services.LastErrorMsg());
    testing_support::ReportRows report(services);
    EXPECT_EQ(catalog.GetRelation(shelf)->Check(&report, nullptr), TQdbEngineResult::Success());
    EXPECT_TRUE(report.Rows.empty()) << Text(c.condition) << ": " << std::get<3>(report.Rows.front());
    ASSERT_TRUE(catalog.TryCloseRelation(shelf, true, true).Succeeded());
    SqlRows kept;
    std::vector<int> codes;
    for (const Row& r : model) codes.push_back(r.code);
    std::ranges::sort(codes);
    for (const int code : codes) kept.push_back({number(code)});
    EXPECT_EQ(Query(u"SELECT Code FROM Shelf ORDER BY Code"), kept) << Text(c.condition);
  }
}

TEST_F(WriteCommandTest, ADeleteThatStopsIsAFailureNotASmallerCount) {
  const int16_t books = catalog.TryOpenTable(u"Books", u"", TQdbCatalog::kAccessRights, true, false).Number();
  ASSERT_GT(books, 0);
  // A record held in edit by another accessor cannot be deleted.
  TQdbAccessor editor(*catalog.GetRelation(books), u"Editor");
  ASSERT_EQ(editor.First(), TQdbEngineResult::Success());
  ASSERT_EQ(editor.Next(), TQdbEngineResult::Success());
  ASSERT_EQ(editor.Edit(), TQdbEngineResult::Success());
  EXPECT_EQ(RunOnce(u"DELETE FROM Books WHERE Pages > 0"), -60);
  EXPECT_EQ(services.LastErrorCode(), 105) << Text(services.LastErrorMsg());
  editor.Cancel();
  EXPECT_EQ(RunOnce(u"DELETE FROM Books WHERE Pages > 0"), 3);
}

TEST_F(WriteCommandTest, TakesNewParameterValuesAtEachExecution) {
  auto statement = LanguageServices().CreateStatement(catalog);
  ASSERT_EQ(statement->SetText(u"UPDATE Books SET Pages = :Pages WHERE Title = :Title").Number(), 0);
  statement->AddParameter(u"Pages", ctLongInt, 0);
  statement->AddParameter(u"Title", 0, 0);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  for (const auto& [title, pages] : {std::pair{u"Emma", u"1"}, std::pair{u"Odes", u"2"}}) {
    SetParam(*statement, u"Title", title);
    SetParam(*statement, u"Pages", pages);
    EXPECT_EQ(statement->Execute().Number(), 1) << Text(services.LastErrorMsg());
  }
  EXPECT_EQ(Books(), (SqlRows{{u"Emma", u"1", u"Novel"}, {u"Odes", u"2", u"Poetry"}, {u"Ulysses", u"700", u"Novel"}}));
}

TEST_F(WriteCommandTest, AWriteLockOfAnotherSessionRefusesTheExecution) {
  auto update = Prepared(u"UPDATE Books SET Pages = 1");
  auto select = Prepared(u"SELECT Title FROM Books WHERE Pages > 100");
  TQdbLocalSession other;
  ASSERT_EQ(other.Initialize(13), TQdbInterfaceResult::Success());
  other.Services().SetPrivateDir(dir.path16() + u"/private");
  other.Catalog().Location = dir.file16("db");
  ASSERT_EQ(other.OpenDb().Number(), 0) << Text(other.Services().LastErrorMsg());
  const int16_t books = other.Catalog().TryOpenTable(u"Books", u"", TQdbCatalog::kAccessRights, true, false).Number();
  ASSERT_GT(books, 0);
  TQdbRelation& held = *other.Catalog().GetRelation(books);
  // Another session reads: this one may read as well, but not write.
  ASSERT_TRUE(held.BeginRead(false).Succeeded()) << Text(other.Services().LastErrorMsg());
  EXPECT_EQ(update->Execute().Number(), -47);
  EXPECT_EQ(select->Execute().Number(), 0);
  held.EndRead();
  EXPECT_EQ(update->Execute().Number(), 3);
  other.Uninitialize();
}

TEST_F(WriteCommandTest, ConditionsRunTheirSubQueries) {
  EXPECT_EQ(RunOnce(u"UPDATE Books SET Genre = 'Wished' WHERE Pages IN (SELECT Pages + 250 FROM Wishes)"), 1)
      << Text(services.LastErrorMsg());
  EXPECT_EQ(Query(u"SELECT Title FROM Books WHERE Genre = 'Wished'"), (SqlRows{{u"Emma"}}));
  EXPECT_EQ(RunOnce(u"DELETE FROM Books WHERE EXISTS (SELECT * FROM Wishes W WHERE W.Pages < Books.Pages)"), 2)
      << Text(services.LastErrorMsg());
  EXPECT_EQ(Books(), (SqlRows{{u"Odes", u"80", u"Poetry"}}));
}

TEST_F(WriteCommandTest, SetsValuesOfScalarSubQueries) {
  struct Case {
    const char16_t* sql;
    SqlRows books;
  };
  const Case cases[] = {
      // Uncorrelated: one value for every record.
      {u"UPDATE Books SET Pages = (SELECT MAX(Pages) FROM Wishes), Genre = 'Long'",
       {{u"Emma", u"150", u"Long"}, {u"Odes", u"150", u"Long"}, {u"Ulysses", u"150", u"Long"}}},
      // Correlated: run for each record, reading the table as it was before the update.
      {u"UPDATE Books SET Pages = (SELECT MAX(B2.Pages) FROM Books B2 WHERE B2.Genre = Books.Genre)",
       {{u"Emma", u"700", u"Novel"}, {u"Odes", u"80", u"Poetry"}, {u"Ulysses", u"700", u"Novel"}}},
      // No row: NULL.
      {u"UPDATE Books SET Genre = (SELECT W.Title FROM Wishes W WHERE W.Pages = Books.Pages) WHERE Pages > 100",
       {{u"Emma", u"400", N()}, {u"Odes", u"80", u"Poetry"}, {u"Ulysses", u"700", N()}}},
      {u"UPDATE Books SET Title = (SELECT Title FROM Wishes WHERE Pages = 150) WHERE Title = 'Odes'",
       {{u"Dubliners", u"80", u"Poetry"}, {u"Emma", u"400", u"Novel"}, {u"Ulysses", u"700", u"Novel"}}},
  };
  for (const Case& c : cases) {
    // Every case starts from the original books.
    ASSERT_EQ(RunOnce(u"DELETE FROM Books"), 3);
    for (const char16_t* row : {u"('Emma', 400, 'Novel')", u"('Odes', 80, 'Poetry')", u"('Ulysses', 700, 'Novel')"})
      ASSERT_EQ(RunOnce(u"INSERT INTO Books (Title, Pages, Genre) VALUES " + std::u16string(row)), 1);
    EXPECT_GT(RunOnce(c.sql), 0) << Text(c.sql) << Text(services.LastErrorMsg());
    EXPECT_EQ(Books(), c.books) << Text(c.sql);
  }
}

TEST_F(WriteCommandTest, ARepeatedUpdateRunsItsSetSubQueryAgain) {
  auto update = Prepared(u"UPDATE Books SET Pages = (SELECT MAX(Pages) FROM Wishes) WHERE Title = 'Odes'");
  EXPECT_EQ(update->Execute().Number(), 1) << Text(services.LastErrorMsg());
  ASSERT_EQ(RunOnce(u"UPDATE Wishes SET Pages = 999 WHERE Title = 'Leaves'"), 1) << Text(services.LastErrorMsg());
  EXPECT_EQ(update->Execute().Number(), 1) << Text(services.LastErrorMsg());
  EXPECT_EQ(Query(u"SELECT Pages FROM Books WHERE Title = 'Odes'"), (SqlRows{{u"999"}}));
}

TEST_F(WriteCommandTest, RefusesSubQueriesOfManyValuesAndKeepsTheTable) {
  const SqlRows before = Books();
  // The last record's sub-query finds two rows: no record changes.
  for (const char16_t* sql : {u"UPDATE Books SET Pages = (SELECT Pages FROM Wishes)",
                              u"UPDATE Books SET Pages = (SELECT W.Pages FROM Wishes W WHERE W.Pages IS NULL "
                              u"OR Books.Title = 'Ulysses')",
                              u"UPDATE Books SET Pages = (SELECT Pages, Title FROM Wishes WHERE Pages = 150)"}) {
    EXPECT_EQ(RunOnce(sql), -60) << Text(sql);
    EXPECT_EQ(services.LastErrorCode(), 161) << Text(sql);
    EXPECT_EQ(Books(), before) << Text(sql);
  }
}

}  // namespace
