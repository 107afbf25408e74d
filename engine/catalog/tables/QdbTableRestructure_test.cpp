/*
 * Exercises restructuring and record copying on real tables in a test folder. The fixture builds
 * Books with an index, a full-text index and three rows, and Alter runs the usual change: Title
 * becomes Name and extra columns are added. The tests then check what a caller can observe after
 * success, a cancel, a failed creation or a blocked rename: slot, rights, rows, indexes and files
 * on disk. Progress calls are gathered in a global list, which has to be cleared before a test
 * compares it.
 */
#include "engine/catalog/tables/QdbTableRestructure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbCatalogDoubles.h"
#include "testing/QdbSessionDoubles.h"
#include "testing/QdbTableDoubles.h"
#include "testing/QdbIndexSlot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CatalogBench;
using testing_support::LocalSessionBench;
using testing_support::TableRows;
using TRow = std::vector<std::u16string>;

// Progress answers: stop once a record was copied, and the calls seen.
std::vector<std::pair<int32_t, int32_t>> gProgress;
// The opening call has done at 0 and is answered with 0. With three rows the calls are (0, 3) and
// (1, 3), after which the copy stops with one record stored.
int16_t StopAfterFirst(int32_t done, int32_t total) {
  gProgress.emplace_back(done, total);
  return done > 0 ? 1 : 0;
}
// A full copy of three rows gives (0, 3), (1, 3), (2, 3) and (3, 3) when progress is reported for
// each record.
int16_t GoOn(int32_t done, int32_t total) {
  gProgress.emplace_back(done, total);
  return 0;
}

// Takes {old column, new column} pairs, both counted from 1. The list is not checked against
// kMaxPairs, so it has to stay short.
TQdbTransferVector Pairs(std::initializer_list<std::pair<int16_t, int16_t>> pairs) {
  TQdbTransferVector vector;
  for (const auto& [source, dest] : pairs) {
    vector.Source[vector.Size] = source;
    vector.Dest[vector.Size] = dest;
    ++vector.Size;
  }
  return vector;
}

// Books (Id, Title, Year) with three rows, the index ByTitle and the full-text index Words
// over Title; Words is its dictionary.
class TableRestructureTest : public ::testing::Test, public LocalSessionBench {
protected:
  // The order matters: Words is created first because the full-text index on Books names it as its
  // dictionary, and the index exists before the rows are appended.
  void SetUp() override {
    ASSERT_EQ(OpenFolder("db"), 0) << Message();
    TQdbColumnDefs words;
    CatalogBench::TextColumn(words, u"Word");
    CatalogBench::IdColumn(words);
    Create(u"Words", words);
    TQdbColumnDefs books;
    CatalogBench::IdColumn(books);
    CatalogBench::TextColumn(books, u"Title");
    CatalogBench::IntColumn(books, u"Year");
    TQdbNamedDefs indexes;
    indexes.Add(new TQdbSortDef(u"ByTitle", u"Title", false, false));
    Create(u"Books", books, &indexes);
    books_ = Catalog().TryOpenTable(u"Books", u"", 15, true, false).Number();
    ASSERT_GT(books_, 0) << Message();
    ASSERT_EQ(Table().CreateFullTextIndex(u"Words", u"Title", u"Words", u"", nullptr, 0).Number(), 0) << Message();
    const std::pair<const char16_t*, const char16_t*> rows[] = {{u"Alpha", u"1901"}, {u"Beta", u"1902"},
                                                                {u"Gamma", u"1903"}};
    TQdbAccessor& accessor = *Catalog().GetAccessor(books_);
    for (const auto& [title, year] : rows) {
      ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
      // Field 1, the record id, is not set, so the table numbers the rows 1, 2 and 3 itself. The
      // tests rely on these ids.
      accessor.SetAsStringW(2, title, false);
      accessor.SetAsStringW(3, year, false);
      ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success()) << Message();
    }
    // The list is global and would otherwise still hold the calls of the test before.
    gProgress.clear();
  }
  void Create(const std::u16string& name, const TQdbColumnDefs& columns, TQdbNamedDefs* indexes = nullptr) {
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    definition.ColumnDefs = &columns;
    definition.IndexDefs = indexes;
    ASSERT_TRUE(session.Operations().Creator().CreateTable(definition).Succeeded()) << Message();
  }
  TQdbCatalog& Catalog() { return session.Catalog(); }
  TQdbTableRestructure& Restructure() { return session.Operations().Restructure(); }
  // The table is looked up through books_ on each call, so it follows a test that closes the table
  // and assigns a new slot number.
  TQdbBaseTable& Table() { return *Catalog().GetTable(books_)->BaseTable(); }
  // The new structure: Id, Name (was Title), Year, then the extra columns.
  TQdbEngineResult Alter(TQdbColumnDefs& extra, TQdbProgressFunc progress = nullptr) {
    TQdbColumnDefs columns;
    CatalogBench::IdColumn(columns);
    CatalogBench::TextColumn(columns, u"Name");
    CatalogBench::IntColumn(columns, u"Year");
    for (int i = 0; i < extra.GetCount(); ++i) columns.Add(extra.GetColumnDef(i)->Clone());
    TQdbTableDefinition definition;
    definition.ColumnDefs = &columns;
    // The three old columns map to the same positions. Extra columns have no pair, so the copy
    // leaves them empty. Name stands in position 2, which makes the pair {2, 2} a rename.
    return Restructure().AlterTable(books_, definition, Pairs({{1, 1}, {2, 2}, {3, 3}}), progress);
  }
  // Looks at the file names on disk, as the "~" prefix marks what belongs to the temporary table.
  bool TemporaryFilesLeft() const {
    for (const auto& entry : fs::directory_iterator(dir.file("db")))
      if (entry.path().filename().string().starts_with("~")) return true;
    return false;
  }

  testing_support::ScopedFullTextIndexFactory fullText;
  TQdbRltnIdx books_ = 0;
};

TEST_F(TableRestructureTest, ARenamedAndAnAddedColumnKeepRecordsIndexesAndFullText) {
  const uint16_t rights = Table().Rights();
  TQdbColumnDefs pages;
  CatalogBench::IntColumn(pages, u"Pages");
  ASSERT_TRUE(Alter(pages, GoOn).Succeeded()) << Message();
  EXPECT_FALSE(TemporaryFilesLeft());
  // The same slot holds the restructured table, open with its rights.
  ASSERT_TRUE(Catalog().IsActiveRltnIdx(books_));
  EXPECT_EQ(Catalog().FindRltnIdx(u"Books"), books_);
  EXPECT_EQ(Table().Rights(), rights);
  ASSERT_EQ(Table().GetColumnCount(), 4);
  EXPECT_EQ(Table().GetFieldName(2), u"Name");
  EXPECT_EQ(Table().GetFieldName(4), u"Pages");
  const std::vector<TRow> rows = TableRows(Table());
  ASSERT_EQ(rows.size(), 3u);
  // The record id 2 was kept because the pair {1, 1} maps the id column, and the new column Pages
  // is empty.
  EXPECT_EQ(rows[1], (TRow{u"2", u"Beta", u"1902", u""}));
  // The index follows the renamed column, and finds by it.
  const TQdbIndexNo byTitle = SlotOf(Table().GetIndexNo(u"ByTitle"));
  ASSERT_GE(byTitle, 0) << Message();
  EXPECT_EQ(Table().GetIndexSpecification(byTitle, true, false, 0, false), u"Name");
  TQdbAccessor& accessor = *Catalog().GetAccessor(books_);
  // Finding Gamma shows that the rebuilt index really holds the copied rows, not just the new
  // column name.
  EXPECT_EQ(accessor.LocateRecord(byTitle, u"Gamma", u','), TQdbEngineResult::Success(1));
  // So does the full-text index, made again beside the new table and renamed with it.
  ASSERT_EQ(Table().GetFullTextIndexCount(), 1);
  ASSERT_TRUE(Table().CheckFullTextIndexOpen(1));
  EXPECT_EQ(Table().GetFullTextIndex(1)->FieldNames(), u"Name");
  EXPECT_EQ(Table().GetFullTextIndex(1)->DictionaryName(), u"Words");
  EXPECT_TRUE(fs::exists(dir.file("db/Books!Words.qdbf")));
  // The copy reported its progress from 0 to the end.
  ASSERT_FALSE(gProgress.empty());
  EXPECT_EQ(gProgress.front(), std::make_pair(0, 3));
  EXPECT_EQ(gProgress.back(), std::make_pair(3, 3));
}

TEST_F(TableRestructureTest, ACancelKeepsTheOldTableAsItWas) {
  const uint16_t rights = Table().Rights();
  const std::vector<TRow> before = TableRows(Table());
  TQdbColumnDefs pages;
  CatalogBench::IntColumn(pages, u"Pages");
  EXPECT_TRUE(Alter(pages, StopAfterFirst).Is(TQdbEngineCode::OperationCanceled));
  // The cancel must still be the last error after the clean-up, which deletes one table and
  // reopens another.
  EXPECT_EQ(session.Services().LastErrorCode(), 114);
  EXPECT_FALSE(TemporaryFilesLeft());
  ASSERT_TRUE(Catalog().IsActiveRltnIdx(books_));
  EXPECT_EQ(Table().Rights(), rights);
  EXPECT_EQ(Table().GetFieldName(2), u"Title");
  EXPECT_EQ(TableRows(Table()), before);
  // The default accessor is deleted during the restructure, so its presence shows that the
  // recovery made a new one.
  EXPECT_NE(Catalog().GetAccessor(books_), nullptr);
  EXPECT_GE(SlotOf(Table().GetIndexNo(u"ByTitle")), 0);
}

TEST_F(TableRestructureTest, AFailedNewStructureKeepsTheOldTable) {
  const std::vector<TRow> before = TableRows(Table());
  TQdbColumnDefs columns;
  CatalogBench::IdColumn(columns);
  CatalogBench::IntColumn(columns, u"Year");
  TQdbNamedDefs keys;
  // The key names a column that the new structure does not have, so the table cannot be built and
  // the old one has to come back.
  keys.Add(new TQdbCandidateKeyDef(u"", u"Nothing", true));
  TQdbTableDefinition definition;
  definition.ColumnDefs = &columns;
  definition.KeyDefs = &keys;
  // The pair {3, 2} moves Year from position 3 to position 2; Title has no pair and would be
  // dropped.
  EXPECT_TRUE(Restructure().AlterTable(books_, definition, Pairs({{1, 1}, {3, 2}}), nullptr).Failed());
  EXPECT_FALSE(TemporaryFilesLeft());
  ASSERT_TRUE(Catalog().IsActiveRltnIdx(books_));
  EXPECT_EQ(TableRows(Table()), before);

  // Without the rights to restructure nothing starts.
  Catalog().CloseRelations(AllRltnIdxSet());
  // Opened with rights 0, the table has none of the required bits. All relations were closed
  // before, so the slot number is taken afresh.
  books_ = Catalog().OpenTable(u"Books", u"", 0, true, false, false).Number();
  ASSERT_GT(books_, 0);
  EXPECT_TRUE(Restructure()
                  .AlterTable(books_, definition, Pairs({{1, 1}}), nullptr)
                  .Is(TQdbEngineCode::RestructureRightMissing));
}

TEST_F(TableRestructureTest, WhenTheOldFilesAreGoneTheTemporaryTableIsKept) {
  // A file of the name the new memo storage takes is in the way of the final rename.
  std::ofstream(dir.file("db/Books.qdbb")) << "a stranger";
  TQdbColumnDefs notes;
  // The old Books has no memo column, so the stray file is not one of its own and survives the
  // deletion. The memo column added here makes the new table need that very name.
  notes.Add(TQdbColumnDef::CreateStringColumnDef(u"Notes", TQdbDataType::GetStringType(ctWideMemo, true, 0, u"", 6),
                                                 kColumnNullable, u""));
  EXPECT_TRUE(Alter(notes).Is(TQdbEngineCode::Message));
  EXPECT_NE(Message().find("~Books.qdbt"), std::string::npos) << Message();
  EXPECT_TRUE(fs::exists(dir.file("db/~Books.qdbt")));
  EXPECT_FALSE(fs::exists(dir.file("db/Books.qdbt")));
  // The slot was freed, because the table it stood for no longer exists.
  EXPECT_EQ(Catalog().FindRltnIdx(u"Books"), 0);
  // It holds every record.
  const TQdbRltnIdx kept = Catalog().TryOpenTable(u"~Books", u"", 15, true, false).Number();
  ASSERT_GT(kept, 0) << Message();
  EXPECT_EQ(Catalog().GetRelation(kept)->GetRecordCount(), 3);
}

TEST_F(TableRestructureTest, ManagedTablesStayRegisteredWithTheirNewColumns) {
  // Leaves the database that SetUp opened; this test needs a managed one, where tables and their
  // columns are recorded in system tables.
  session.CloseDb();
  ASSERT_TRUE(session.CreateDatabase(dbtDirectory, dir.file16("managed"), tmlManaged, temNone, u"").Succeeded())
      << Message();
  ASSERT_EQ(OpenFolder("managed"), 0) << Message();
  TQdbColumnDefs books;
  CatalogBench::IdColumn(books);
  CatalogBench::TextColumn(books, u"Title");
  CatalogBench::IntColumn(books, u"Year");
  Create(u"Books", books);
  books_ = Catalog().AddTable(u"Books", u"", 15, false).Number();
  // The slots up to 2 must belong to the system tables, since slot 2 is read below for the
  // registered columns.
  ASSERT_GT(books_, 2) << Message();
  TQdbColumnDefs pages;
  CatalogBench::IntColumn(pages, u"Pages");
  ASSERT_TRUE(Alter(pages).Succeeded()) << Message();
  EXPECT_TRUE(session.Operations().SystemTables().IsTableRegistered(u"Books"));
  std::vector<std::u16string> columns;
  for (const TRow& row : TableRows(*Catalog().GetRelation(2))) columns.push_back(row[1]);
  // The exact list shows that the old entries were replaced: Title is gone and no column appears
  // twice.
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"Id", u"Name", u"Year", u"Pages"}));
  // It opens with the database again.
  session.CloseDb();
  ASSERT_EQ(OpenFolder("managed"), 0);
  EXPECT_GT(Catalog().FindRltnIdx(u"Books"), 2);
}

TEST_F(TableRestructureTest, TheRowsOfARelationColumnFollowTheirRecords) {
  TQdbColumnDefs tags, shelf;
  CatalogBench::TextColumn(tags, u"Name");
  CatalogBench::IdColumn(tags);
  Create(u"Tags", tags);
  CatalogBench::IdColumn(shelf);
  CatalogBench::TextColumn(shelf, u"Title");
  CatalogBench::AdlColumn(shelf, u"Tags", u"Tags", ctRelation);
  Create(u"Shelf", shelf);
  const TQdbRltnIdx index = Catalog().TryOpenTable(u"Shelf", u"", 15, true, false).Number();
  ASSERT_GT(index, 0) << Message();
  TQdbAccessor& rows = *Catalog().GetAccessor(index);
  // The two rows receive the ids 1 and 2, which the links below use as owners.
  for (const char16_t* title : {u"One", u"Two"})
    ASSERT_EQ(testing_support::AppendText(rows, 2, title), 0) << Message();
  // Book 2 has the tags 7 and 8, book 1 the tag 9.
  TQdbRelation& links = *Catalog().FindRelation(u"Shelf!rel_Tags");
  for (const auto& [book, tag] : {std::pair{2, 7}, {2, 8}, {1, 9}}) {
    std::vector<uint8_t> row(size_t(links.GetRecordSize()), 0);
    links.InitRecord(row, false);
    // Link 1 is the owning book and link 2 the tag. The rows are written directly into the
    // relation table, so the tag numbers need no rows in Tags.
    links.SetLink(row, 1, book, false);
    links.SetLink(row, 2, tag, false);
    ASSERT_GT(links.AppendRecord(row, {}).Number(), 0) << Message();
  }
  TQdbColumnDefs columns;
  CatalogBench::IdColumn(columns);
  CatalogBench::TextColumn(columns, u"Title");
  CatalogBench::AdlColumn(columns, u"Tags", u"Tags", ctRelation);
  CatalogBench::IntColumn(columns, u"Pages");
  TQdbTableDefinition definition;
  definition.ColumnDefs = &columns;
  ASSERT_TRUE(Restructure().AlterTable(index, definition, Pairs({{1, 1}, {2, 2}, {3, 3}}), nullptr).Succeeded())
      << Message();
  EXPECT_FALSE(TemporaryFilesLeft());
  // The relation table is looked up again because its slot is freed and reopened during the
  // restructure; the reference taken before must not be used any more.
  TQdbRelation* moved = Catalog().FindRelation(u"Shelf!rel_Tags");
  ASSERT_NE(moved, nullptr);
  std::vector<TRow> pairs = TableRows(*moved);
  // Sorted because the order of the rows does not matter, only which tag belongs to which book.
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<TRow>{{u"1", u"9"}, {u"2", u"7"}, {u"2", u"8"}}));
}

TEST_F(TableRestructureTest, CopyingRecordsBetweenRelations) {
  ASSERT_TRUE(session.Operations().Creator().CloneRelation(Table(), u"Copy", 0).Succeeded()) << Message();
  const TQdbRltnIdx copy = Catalog().TryOpenTable(u"Copy", u"", 15, true, false).Number();
  ASSERT_GT(copy, 0);
  TQdbTransferVector vector;
  // Without record ids the vector holds Title and Year only, so its first target is column 2.
  Restructure().GetTakeOver(books_, copy, vector, false);
  EXPECT_EQ(vector.Size, 2);
  EXPECT_EQ(vector.Dest[0], 2);
  // A stop after the first record keeps what was appended and answers 0.
  EXPECT_EQ(Restructure().TransferRelation(books_, copy, vector, nullptr, false, StopAfterFirst).Number(), 0);
  EXPECT_EQ(Catalog().GetRelation(copy)->GetRecordCount(), 1);
  // The three records are appended to the one left by the stopped copy, which makes four; the
  // answer counts this call's records alone.
  EXPECT_EQ(Restructure().TransferRelation(books_, copy, vector, nullptr, false, nullptr).Number(), 3);
  EXPECT_EQ(Catalog().GetRelation(copy)->GetRecordCount(), 4);
  // Keeping the record ids, the duplicates of a unique id index can be skipped.
  Restructure().GetTakeOver(books_, copy, vector, true);
  EXPECT_EQ(vector.Size, 3);
  // An empty relation copies nothing and tells the progress so.
  ASSERT_TRUE(session.Operations().Creator().CloneRelation(Table(), u"Empty", 0).Succeeded());
  const TQdbRltnIdx empty = Catalog().TryOpenTable(u"Empty", u"", 15, true, false).Number();
  // Drops the calls collected by StopAfterFirst above, so that the comparison below sees one copy
  // only.
  gProgress.clear();
  EXPECT_EQ(Restructure().TransferRelation(empty, copy, vector, nullptr, false, GoOn).Number(), 0);
  // With no record the loop is never entered. What remains is the opening call and the closing
  // one, both with a total of 0.
  EXPECT_EQ(gProgress, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 0}}));
}

}  // namespace
