/*
 * Checks the catalogue views against a small database built anew for each test. SetUp creates
 * three tables through Create, with a key, a check, a foreign key, a calculated column and two
 * kinds of index, so that the views have something to show. The tests read a view through View,
 * which opens it by name, copies its rows as texts and closes it, and then compare whole rows. The
 * last test keeps views open to observe their files and their end.
 */
#include "engine/catalog/systemtables/QdbCatalogViews.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbCatalogDoubles.h"
#include "testing/QdbSessionDoubles.h"
#include "testing/QdbTableDoubles.h"

namespace {

using testing_support::CatalogBench;
using testing_support::LocalSessionBench;
using testing_support::TableRows;
using TRow = std::vector<std::u16string>;

// A row matches only if all its cells are equal, in the view's column order.
bool HasRow(const std::vector<TRow>& rows, const TRow& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); }

// The column parameter is for views whose first column is not the table name, such as
// sys_UserTableConstraints, where it is column 1.
std::vector<TRow> RowsOf(const std::vector<TRow>& rows, const std::u16string& table, size_t column = 0) {
  std::vector<TRow> found;
  for (const TRow& row : rows)
    if (row[column] == table) found.push_back(row);
  return found;
}

// An unmanaged database of Authors (Id, Name: the primary key), Words (a dictionary) and Books
// (Id, Title, Year, Price, Kind, Writer, Twice = Year + Year) with the check OldEnough, the
// foreign key ByWriter, the index ByYear and the full-text index Words over Title.
class CatalogViewsTest : public ::testing::Test, public LocalSessionBench {
protected:
  void SetUp() override {
    ASSERT_EQ(OpenFolder("db"), 0) << Message();
    layout.Add(u"Year", TQdbDataType::GetDataType(ctLongInt, true, 6), 0);
    TQdbColumnDefs authors;
    CatalogBench::IdColumn(authors);
    CatalogBench::TextColumn(authors, u"Name");
    TQdbNamedDefs keys;
    // This key is what the views later show as sys_Primary over Name.
    keys.Add(new TQdbCandidateKeyDef(u"", u"Name", true));
    Create(u"Authors", authors, &keys);
    TQdbColumnDefs words;
    CatalogBench::TextColumn(words, u"Word");
    CatalogBench::IdColumn(words);
    Create(u"Words", words);

    // Authors is open while Books is created, because the foreign key ByWriter of Books refers to
    // it.
    ASSERT_GT(session.Catalog().TryOpenTable(u"Authors", u"", 15, true, false).Number(), 0);
    TQdbColumnDefs books;
    CatalogBench::IdColumn(books);
    CatalogBench::TextColumn(books, u"Title");
    CatalogBench::IntColumn(books, u"Year");
    books.Add(TQdbColumnDef::CreateColumnDef(u"Price", TQdbDataType::GetFloatType(ctFloat, true, 2, 6), kColumnNullable));
    books.Add(std::make_unique<TQdbEnumColumnDef>(u"Kind", u"Novel,Poem", 0, 6));
    CatalogBench::TextColumn(books, u"Writer");
    CatalogBench::IntColumn(books, u"Twice");
    // The definitions count from 0, so 6 is Twice, the seventh column; in the views its Ordinal
    // counts from 1.
    books.GetColumnDef(6)->SetCalculation(session.Services().CreateCalculation(u"$Year + $Year", 6));
    TQdbNamedDefs checks, foreignKeys, indexes;
    checks.Add(new TQdbCheckDef(u"OldEnough", session.Services().CreateCondition(u"$Year = 1900", 6)));
    // The update action comes before the delete action: traNone and traCascade are expected back
    // as NoAction and Cascade.
    foreignKeys.Add(TQdbForeignKeyDef::CreateStr(u"ByWriter", u"Writer", u"Authors", u"Name", traNone, traCascade).release());
    indexes.Add(new TQdbSortDef(u"ByYear", u"Year", false, false));
    Create(u"Books", books, nullptr, &checks, &foreignKeys, &indexes);
    // Closes everything so that Books is opened afresh below, from what its creation stored.
    session.Catalog().CloseRelations(AllRltnIdxSet());

    const int16_t opened = session.Catalog().TryOpenTable(u"Books", u"", 15, true, false).Number();
    ASSERT_GT(opened, 0) << Message();
    // The full-text index is added to the finished, open table; the definition passed to Create
    // has no place for it.
    ASSERT_TRUE(session.Catalog()
                    .GetTable(opened)
                    ->BaseTable()
                    ->CreateFullTextIndex(u"Words", u"Title", u"Words", u"", nullptr, 0)
                    .Succeeded())
        << Message();
  }
  // The definition only points to the columns and lists, so they must live until CreateTable
  // returns. The function returns void because ASSERT_ macros require it.
  void Create(const std::u16string& name, const TQdbColumnDefs& columns, TQdbNamedDefs* keys = nullptr,
              TQdbNamedDefs* checks = nullptr, TQdbNamedDefs* foreignKeys = nullptr, TQdbNamedDefs* indexes = nullptr) {
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    definition.ColumnDefs = &columns;
    definition.KeyDefs = keys;
    definition.CheckDefs = checks;
    definition.ForeignKeyDefs = foreignKeys;
    definition.IndexDefs = indexes;
    ASSERT_TRUE(session.Operations().Creator().CreateTable(definition).Succeeded()) << Message();
  }
  // The rows of a view opened by name.
  std::vector<TRow> View(const std::u16string& name) {
    const int16_t view = session.Catalog().OpenTable(name, u"", 15, true, false, false).Number();
    // A function that returns a value cannot use ASSERT_ macros, so a view that does not open is
    // reported by an exception, which fails the test.
    if (view <= 0) throw EQdbEngine(TQdbEngineCode::TableNotFound, name);
    // The rows are copied before the closing, which deletes the temporary table.
    std::vector<TRow> rows = TableRows(*session.Catalog().GetRelation(view));
    session.Catalog().TryCloseRelation(view, true, true);
    return rows;
  }

  // As a member it exists before SetUp runs, and so before CreateFullTextIndex is called there.
  testing_support::ScopedFullTextIndexFactory fullText;
};

TEST_F(CatalogViewsTest, TablesAndColumns) {
  // The upper-case spelling checks that view names are found regardless of case.
  const std::vector<TRow> tables = View(u"SYS_USERTABLES");
  // Authors, Words and Books; the open view does not list itself.
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_TRUE(HasRow(tables, {u"Books", u"Books.qdbt", u""}));
  const std::vector<TRow> columns = RowsOf(View(u"sys_UserColumns"), u"Books");
  ASSERT_EQ(columns.size(), 7u);
  // TableName, ColumnName, Ordinal, DataType, Nullable, Precision, ExpressionType,
  // Expression, Specification.
  // Specification: the record-id index, the collation (the built-in one has no name), the
  // enumeration's names.
  EXPECT_EQ(columns[0], (TRow{u"Books", u"Id", u"1", u"9", u"False", u"", u"0", u"", u"Id"}));
  // For a text column Precision is the maximum length, here 40; for Price below it is the scale,
  // 2.
  EXPECT_EQ(columns[1], (TRow{u"Books", u"Title", u"2", u"18", u"True", u"40", u"0", u"", u""}));
  EXPECT_EQ(columns[3], (TRow{u"Books", u"Price", u"4", u"3", u"True", u"2", u"0", u"", u""}));
  EXPECT_EQ(columns[4], (TRow{u"Books", u"Kind", u"5", u"8", u"False", u"", u"0", u"", u"Novel,Poem"}));
  EXPECT_EQ(columns[6][1], u"Twice");
  EXPECT_EQ(columns[6][7], u"$Year + $Year");
  // Only a value other than 0 is asked for: at least one of the three purpose bits that
  // WriteColumns keeps must be set.
  EXPECT_NE(columns[6][6], u"0");
  // SQL names the last column as the field definitions name what it holds.
  const int16_t view = session.Catalog().OpenTable(u"sys_UserColumns", u"", 15, true, false, false).Number();
  ASSERT_GT(view, 0) << Message();
  EXPECT_EQ(session.Catalog().GetRelation(view)->GetFieldName(9), u"Specification");
  session.Catalog().TryCloseRelation(view, true, true);
}

TEST_F(CatalogViewsTest, ConstraintsAndTheirColumns) {
  const std::vector<TRow> constraints = View(u"sys_UserTableConstraints");
  // This view puts the constraint's name before the table's name.
  EXPECT_TRUE(HasRow(constraints, {u"sys_Primary", u"Authors", u"PrimaryKey"}));
  EXPECT_TRUE(HasRow(constraints, {u"OldEnough", u"Books", u"Check"}));
  EXPECT_TRUE(HasRow(constraints, {u"ByWriter", u"Books", u"ForeignKey"}));
  const std::vector<TRow> keyColumns = RowsOf(View(u"sys_UserKeyColumns"), u"Authors");
  EXPECT_TRUE(HasRow(keyColumns, {u"Authors", u"sys_Inr", u"Id", u"1"}));
  // The key column's ordinal is its field number.
  EXPECT_TRUE(HasRow(keyColumns, {u"Authors", u"sys_Primary", u"Name", u"2"}));
  // Comparing the whole view also proves that no other table contributes a row.
  EXPECT_EQ(View(u"sys_UserCheckConstraints"), (std::vector<TRow>{{u"Books", u"OldEnough", u"$Year = 1900"}}));
  EXPECT_EQ(View(u"sys_UserReferentialConstraints"),
            (std::vector<TRow>{{u"Books", u"ByWriter", u"Authors", u"sys_Primary", u"NoAction", u"Cascade"}}));
}

TEST_F(CatalogViewsTest, IndexesAndTheirColumnsFullTextIncluded) {
  const std::vector<TRow> indexes = RowsOf(View(u"sys_UserIndexes"), u"Books");
  EXPECT_TRUE(HasRow(indexes, {u"Books", u"ByYear", u"Hierarchical", u"False"}));
  EXPECT_TRUE(HasRow(indexes, {u"Books", u"Words", u"FullText", u"False"}));
  const std::vector<TRow> columns = RowsOf(View(u"sys_UserIndexColumns"), u"Books");
  EXPECT_TRUE(HasRow(columns, {u"Books", u"ByYear", u"Year", u"1", u"Ascending"}));
  // The direction is stored as 0, which has no name in the enumeration, so the text is empty.
  EXPECT_TRUE(HasRow(columns, {u"Books", u"Words", u"Title", u"1", u""}));
}

TEST_F(CatalogViewsTest, EveryOpeningIsAFreshSnapshotThatGoesWhenClosed) {
  // SetUp leaves Books open. Closing everything first makes the filling open each table itself,
  // which the check on Authors below depends on.
  session.Catalog().CloseRelations(AllRltnIdxSet());
  const int16_t first = session.Catalog().OpenTable(u"sys_UserTables", u"", 15, true, false, false).Number();
  const int16_t second = session.Catalog().OpenTable(u"sys_UserTables", u"", 15, true, false, false).Number();
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  TQdbBaseTable& view = *session.Catalog().GetTable(first)->BaseTable();
  // The name is copied as text because the view object is gone by the time the file is looked for
  // again.
  const std::string file = Utf16ToUtf8(view.FileName());
  // Two openings of one view must not share a file, or closing one would delete the other's rows.
  EXPECT_NE(view.FileName(), session.Catalog().GetTable(second)->BaseTable()->FileName());
  EXPECT_TRUE(view.Temporary);
  EXPECT_TRUE(std::filesystem::exists(file));
  // Tables the filling opened are closed again.
  EXPECT_EQ(session.Catalog().FindRltnIdx(u"Authors"), 0);
  // A table added to the database closes the views, which deletes them.
  ASSERT_GT(session.Catalog().AddTable(u"Authors", u"", 15, false).Number(), 0) << Message();
  EXPECT_FALSE(std::filesystem::exists(file));
  // The second view was never closed by the test, so an empty place here shows that adding the
  // table closed it.
  EXPECT_EQ(session.Catalog().GetRelation(second), nullptr);
  // The prefix "sys_" alone does not make a view: a name outside the list fails to open.
  EXPECT_TRUE(session.Catalog()
                  .OpenTable(u"sys_UserOther", u"", 15, true, false, false)
                  .Is(TQdbEngineCode::FileNotFoundOrAccessDenied));
}

}  // namespace
