/*
 * Runs backup, table checking, compression and full-text indexing against real table files. SetUp
 * opens a database before each test, WriteBooks fills it through the catalogue, and the tool under
 * test then works on that open session. Backups are read back by TitlesAt in a second session, so
 * the comparison rests on what reached the target and not on the first session's cache. Tests that
 * need another kind of database close the one from SetUp and create their own.
 */
#include "engine/catalog/tables/QdbDatabaseTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbCatalogDoubles.h"
#include "testing/QdbSessionDoubles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CatalogBench;
using testing_support::LocalSessionBench;
using testing_support::TableRows;
using TRow = std::vector<std::u16string>;

// Progress callback that asks to stop on its first call. A table check given it ends early, and
// its report closes with the row "user terminated table analysis".
int16_t StopAtOnce(int32_t, int32_t) { return 1; }

class DatabaseToolsTest : public ::testing::Test, public LocalSessionBench {
protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a database that
  // did not open.
  void SetUp() override { ASSERT_EQ(OpenFolder("db"), 0) << Message(); }

  TQdbDatabaseTools& Tools() { return session.Operations().Tools(); }
  TQdbCatalog& Catalog() { return session.Catalog(); }
  // The definition only points at columns and indexes, so both have to live until CreateTable
  // returns. ASSERT_TRUE leaves this helper alone: the calling test goes on after a failure.
  void Create(const std::u16string& name, const TQdbColumnDefs& columns, TQdbNamedDefs* indexes = nullptr) {
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    definition.ColumnDefs = &columns;
    definition.IndexDefs = indexes;
    ASSERT_TRUE(session.Operations().Creator().CreateTable(definition).Succeeded()) << Message();
  }
  // Books (Id, Title) with the titles given, and Authors (Id, Name), left closed.
  TQdbRltnIdx WriteBooks(std::initializer_list<const char16_t*> titles) {
    TQdbColumnDefs books, authors;
    CatalogBench::IdColumn(books);
    CatalogBench::TextColumn(books, u"Title");
    Create(u"Books", books);
    CatalogBench::IdColumn(authors);
    CatalogBench::TextColumn(authors, u"Name");
    Create(u"Authors", authors);
    // CreateTable leaves its table closed, so Books has to be opened before an accessor can be
    // asked for.
    const TQdbRltnIdx index = Catalog().TryOpenTable(u"Books", u"", 15, true, false).Number();
    TQdbAccessor& rows = *Catalog().GetAccessor(index);
    for (const char16_t* title : titles) EXPECT_EQ(testing_support::AppendText(rows, 2, title), 0) << Message();
    return index;
  }
  // The titles of Books in the database at Location, read by a session of its own.
  std::vector<std::u16string> TitlesAt(const std::u16string& location) {
    TQdbLocalSession reader;
    reader.Initialize(12);
    reader.Catalog().Location = location;
    std::vector<std::u16string> titles;
    // A database that does not open yields an empty list, which then fails the caller's comparison
    // with the expected titles.
    if (reader.OpenDb().Number() == 0) {
      const TQdbRltnIdx books = reader.Catalog().TryOpenTable(u"Books", u"", 0, true, false).Number();
      // row[1] is Title: the strings of a row count from 0, while AppendText counts columns from 1
      // and takes 2 for the same column.
      if (books > 0)
        for (const TRow& row : TableRows(*reader.Catalog().GetRelation(books))) titles.push_back(row[1]);
      // Authors was never opened by WriteBooks, so this shows that closed tables reach the backup
      // too.
      EXPECT_GT(reader.Catalog().TryOpenTable(u"Authors", u"", 0, true, false).Number(), 0);
    }
    reader.Uninitialize();
    return titles;
  }
};

TEST_F(DatabaseToolsTest, ABackupHoldsEveryTableWithWhatIsStillInTheCache) {
  // The rows are in the page cache only: the lock-release thread has not run.
  WriteBooks({u"Egri csillagok", u"Tüskevár"});
  Tools().BackupDatabase(dbtDirectory, dir.file16("backup"));
  EXPECT_TRUE(fs::exists(dir.file("backup/Authors.qdbt")));
  EXPECT_EQ(TitlesAt(dir.file16("backup")), (std::vector<std::u16string>{u"Egri csillagok", u"Tüskevár"}));

  Tools().BackupDatabase(dbtSingleFile, dir.file16("archive"));
  // A single-file backup must leave no loose table file beside the archive. The target was named
  // without an extension and is read back as archive.qdbd.
  EXPECT_FALSE(fs::exists(dir.file("Books.qdbt")));
  EXPECT_EQ(TitlesAt(dir.file16("archive.qdbd")), (std::vector<std::u16string>{u"Egri csillagok", u"Tüskevár"}));
}

TEST_F(DatabaseToolsTest, ABackupNeverWritesOverAnExistingTarget) {
  WriteBooks({u"A"});
  // Even an empty folder counts as an existing target, and it has to stay empty after the refusal.
  fs::create_directories(dir.file("backup"));
  std::ofstream(dir.file("archive.qdbd")) << "an old archive";
  try {
    Tools().BackupDatabase(dbtDirectory, dir.file16("backup"));
    ADD_FAILURE() << "no exception";
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 72);
  }
  EXPECT_TRUE(fs::is_empty(dir.file("backup")));
  EXPECT_THROW(Tools().BackupDatabase(dbtSingleFile, dir.file16("archive")), EQdbEngine);
  // "an old archive" is 14 bytes long, so an unchanged size shows that the old file was not
  // overwritten.
  EXPECT_EQ(fs::file_size(dir.file("archive.qdbd")), 14u);
  // The read locks are given back: the table can be written again.
  TQdbAccessor& rows = *Catalog().GetAccessor(Catalog().FindRltnIdx(u"Books"));
  ASSERT_EQ(rows.Append(), TQdbEngineResult::Success());
  EXPECT_EQ(rows.Post(), TQdbEngineResult::Success()) << Message();
}

TEST_F(DatabaseToolsTest, AManagedBackupOpensEveryRegisteredTableFirst) {
  // The database from SetUp has to be closed before the managed one takes its place in the same
  // session.
  session.CloseDb();
  ASSERT_EQ(session.CreateDatabase(dbtDirectory, dir.file16("managed"), tmlManaged, temNone, u"").Number(), 0);
  ASSERT_EQ(OpenFolder("managed"), 0) << Message();
  WriteBooks({u"Abigél"});
  ASSERT_GT(Catalog().AddTable(u"Authors", u"", 15, false).Number(), 0);
  ASSERT_TRUE(
      session.Operations().SystemTables().RecordTableInSystemTables(Catalog().FindRltnIdx(u"Books")).Succeeded());
  Catalog().CloseUnneededTables(false, false);
  // 0 means that no open table has the name. Without this precondition the backup could succeed
  // merely because Books was still open.
  ASSERT_EQ(Catalog().FindRltnIdx(u"Books"), 0);
  Tools().BackupDatabase(dbtDirectory, dir.file16("backup"));
  for (const char* file : {"sys_UserTables.qdbt", "sys_UserColumns.qdbt", "Books.qdbt", "Authors.qdbt"})
    EXPECT_TRUE(fs::exists(dir.file(std::string("backup/") + file))) << file;
  EXPECT_EQ(TitlesAt(dir.file16("backup")), (std::vector<std::u16string>{u"Abigél"}));
}

TEST_F(DatabaseToolsTest, CheckingWritesItsFindingsIntoATemporaryReportTable) {
  const TQdbRltnIdx books = WriteBooks({u"A"});
  // The number answered is the relation index of the report table, not a count of findings.
  const int32_t report = Tools().CheckTable(books, StopAtOnce).Number();
  ASSERT_GT(report, 0) << Message();
  TQdbRelation& table = *Catalog().GetRelation(report);
  EXPECT_TRUE(table.Temporary);
  EXPECT_EQ(table.GetFieldName(2), u"ObjectType");
  const std::vector<TRow> rows = TableRows(table);
  ASSERT_FALSE(rows.empty());
  // The stop is reported in the last row, with the checked table in the first field and the
  // message in the fifth.
  EXPECT_EQ(rows.back()[0], u"Books");
  EXPECT_EQ(rows.back()[4], u"user terminated table analysis");
  // Every open table.
  const int32_t all = Tools().CheckTable(0, StopAtOnce).Number();
  ASSERT_GT(all, 0);
  // A set, because one table may fill several rows of the report.
  std::set<std::u16string> checked;
  for (const TRow& row : TableRows(*Catalog().GetRelation(all))) checked.insert(row[0]);
  EXPECT_TRUE(checked.contains(u"Books"));
  // No table is open at index 200: the check succeeds with 0, which means that no report was made.
  EXPECT_EQ(Tools().CheckTable(200, nullptr), TQdbEngineResult::Success(0));
}

TEST_F(DatabaseToolsTest, CompressingADirectoryDatabaseDoesNothing) {
  WriteBooks({u"A"});
  EXPECT_EQ(Tools().CompressDatabase(), TQdbEngineResult::Success());
  // The table is still open afterwards, unlike after compressing a single-file database.
  EXPECT_GT(Catalog().FindRltnIdx(u"Books"), 0);
}

TEST_F(DatabaseToolsTest, CompressingASingleFileDatabaseKeepsItsTables) {
  session.CloseDb();
  ASSERT_EQ(session.CreateDatabase(dbtSingleFile, dir.file16("archive"), tmlUnmanaged, temNone, u"").Number(), 0);
  session.Catalog().Location = dir.file16("archive");
  ASSERT_EQ(session.OpenDb().Number(), 0) << Message();
  WriteBooks({u"A", u"B"});
  ASSERT_TRUE(Tools().CompressDatabase().Succeeded()) << Message();
  // Compression closes the open tables, so the index WriteBooks answered is of no more use and
  // Books is opened anew to count its rows.
  EXPECT_EQ(Catalog().FindRltnIdx(u"Books"), 0);
  const TQdbRltnIdx books = Catalog().TryOpenTable(u"Books", u"", 15, true, false).Number();
  ASSERT_GT(books, 0) << Message();
  EXPECT_EQ(Catalog().GetRelation(books)->GetRecordCount(), 2);
}

TEST_F(DatabaseToolsTest, TheFullTextIndexOfARelationColumn) {
  TQdbColumnDefs dictionary;
  CatalogBench::TextColumn(dictionary, u"Word");
  CatalogBench::IdColumn(dictionary);
  TQdbNamedDefs byWord;
  byWord.Add(new TQdbSortDef(u"ByWord", u"Word", false, false));
  Create(u"Dict", dictionary, &byWord);
  TQdbColumnDefs books;
  CatalogBench::IdColumn(books);
  CatalogBench::TextColumn(books, u"Title");
  // The relation column makes CreateTable create a link table as well, found at the end of the
  // test as Books!rel_Words.
  CatalogBench::AdlColumn(books, u"Words", u"Dict", ctRelation);
  Create(u"Books", books);
  const TQdbRltnIdx index = Catalog().TryOpenTable(u"Books", u"", 15, true, false).Number();
  ASSERT_GT(index, 0) << Message();
  TQdbAccessor& rows = *Catalog().GetAccessor(index);
  for (const char16_t* title : {u"Kincskereső kisködmön", u"A kis herceg"})
    ASSERT_EQ(testing_support::AppendText(rows, 2, title), 0) << Message();
  std::ofstream(dir.file("stop.txt")) << "A\r\n";
  TRelationFullTextCounts counts;
  const TQdbEngineResult built =
      Tools().CreateFullTextIndex(index, u"Words", u"Title", u"", 0, dir.file16("stop.txt"), 0, 0, 0, nullptr, counts);
  // The two titles hold five words. The stop word "A" drops out and leaves Kincskereső, kisködmön,
  // kis and herceg: four dictionary rows and, as each occurs in one title, four links.
  ASSERT_EQ(built.Number(), 4) << Message();
  EXPECT_EQ(counts.RecordsRead, 2);
  EXPECT_EQ(counts.DictionarySize, 4);
  EXPECT_EQ(Catalog().FindRelation(u"Dict")->GetRecordCount(), 4);
  EXPECT_EQ(Catalog().FindRelation(u"Books!rel_Words")->GetRecordCount(), 4);
}

}  // namespace
