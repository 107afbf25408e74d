/*
 * Checks how tables are registered, against real databases on disk. The fixture tests run on a
 * managed database that is created and opened before each of them; they change tables through the
 * catalogue or the session's operations and then read slots 1 and 2 to see which rows came of it.
 * The last test fills a bare folder instead and shows that the table names then come from the
 * files.
 */
#include "engine/catalog/systemtables/QdbSystemTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/sessions/QdbServices.h"
#include "testing/QdbCatalogDoubles.h"
#include "testing/QdbSessionDoubles.h"

namespace {

using testing_support::CatalogBench;
using testing_support::LocalSessionBench;
using testing_support::TableRows;

// Catalog() and SystemTables() go through the session on each call, so a test can close and reopen
// the database and keep using them.
class SystemTablesTest : public ::testing::Test, public LocalSessionBench {
protected:
  void SetUp() override {
    ASSERT_TRUE(session.CreateDatabase(dbtDirectory, dir.file16("db"), tmlManaged, temNone, u"").Succeeded())
        << Message();
    ASSERT_EQ(OpenFolder("db"), 0) << Message();
    // The tests read slots 1 and 2 as the system tables, which holds only for a managed database.
    // A fatal failure here also keeps the test body from running.
    ASSERT_EQ(Catalog().DbManagementLevel(), tmlManaged);
  }
  TQdbCatalog& Catalog() { return session.Catalog(); }
  TQdbSystemTables& SystemTables() { return session.Operations().SystemTables(); }
  // A table "Kőszeg" (Id, Utca, Házszám) added to the database with a key.
  int16_t AddTable(const std::u16string& name) {
    TQdbColumnDefs columns;
    CatalogBench::IdColumn(columns);
    CatalogBench::TextColumn(columns, u"Utca");
    CatalogBench::IntColumn(columns, u"Házszám");
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    // The definition holds a pointer to the local column list, so the list has to live until
    // CreateTable has returned.
    definition.ColumnDefs = &columns;
    if (const TQdbEngineResult created = session.Operations().Creator().CreateTable(definition); created.Failed())
      return int16_t(created.Number());
    // Creating the table makes its files; adding it gives it a slot and brings about its
    // registration.
    return Catalog().AddTable(name, u"", 15, false).Number();
  }
};

TEST_F(SystemTablesTest, AnAddedTableIsRegisteredInWideTexts) {
  // The system tables occupy slots 1 and 2, so a user table has to land above them.
  ASSERT_GT(AddTable(u"Kőszeg"), 2) << Message();
  const auto tables = TableRows(*Catalog().GetRelation(1));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0][0], u"Kőszeg");
  EXPECT_EQ(tables[0][1], u"Kőszeg.qdbt");
  const auto columns = TableRows(*Catalog().GetRelation(2));
  // One row per column, in the order of the definition: row 0 is Id, row 1 Utca, row 2 Házszám.
  // Within a row, index 0 is the table, 1 the column name and 2 the data type, read back as text.
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[2][0], u"Kőszeg");
  EXPECT_EQ(columns[2][1], u"Házszám");
  EXPECT_EQ(columns[0][2], u"9");
  EXPECT_EQ(columns[1][2], u"18");
  // The lookup ignores case, so a spelling other than the stored one finds the row.
  EXPECT_TRUE(SystemTables().IsTableRegistered(u"KőSZEG"));
  EXPECT_EQ(SystemTables().GetTableNames(), std::vector<std::u16string>{u"Kőszeg"});
  // Registering again changes nothing.
  ASSERT_TRUE(SystemTables().RecordTableInSystemTables(Catalog().FindRltnIdx(u"Kőszeg")).Succeeded());
  EXPECT_EQ(TableRows(*Catalog().GetRelation(2)).size(), 3u);
}

TEST_F(SystemTablesTest, RegisteredTablesOpenWithTheDatabase) {
  ASSERT_GT(AddTable(u"Kőszeg"), 0) << Message();
  ASSERT_GT(AddTable(u"Pécs"), 0) << Message();
  // Nothing is added by hand after the reopening, so the slots found below can only come from the
  // rows kept in sys_UserTables.
  session.CloseDb();
  ASSERT_EQ(OpenFolder("db"), 0) << Message();
  EXPECT_GT(Catalog().FindRltnIdx(u"Kőszeg"), 2);
  EXPECT_GT(Catalog().FindRltnIdx(u"Pécs"), 2);
  // The catalogue views belong to unmanaged databases.
  EXPECT_TRUE(Catalog()
                  .OpenTable(u"sys_UserIndexes", u"", 15, true, false, false)
                  .Is(TQdbEngineCode::FileNotFoundOrAccessDenied));
}

TEST_F(SystemTablesTest, UnregisteringAndRenamingFindTheRowsWhateverTheCase) {
  ASSERT_GT(AddTable(u"Kőszeg"), 0) << Message();
  ASSERT_GT(AddTable(u"Pécs"), 0) << Message();
  ASSERT_TRUE(session.Operations().Maintenance().RenameTable(u"Pécs", u"Győr", u"").Succeeded()) << Message();
  EXPECT_TRUE(SystemTables().IsTableRegistered(u"Győr"));
  EXPECT_FALSE(SystemTables().IsTableRegistered(u"Pécs"));
  // A rename has to reach the column rows too; one left under the old name would belong to no
  // table.
  for (const auto& row : TableRows(*Catalog().GetRelation(2))) EXPECT_NE(row[0], u"Pécs");

  ASSERT_TRUE(SystemTables().UnregisterTable(u"kőszeg").Succeeded()) << Message();
  EXPECT_EQ(SystemTables().GetTableNames(), std::vector<std::u16string>{u"Győr"});
  const auto columns = TableRows(*Catalog().GetRelation(2));
  // Two tables of three columns gave six rows; unregistering one leaves the three of the other,
  // already under its new name.
  ASSERT_EQ(columns.size(), 3u);
  for (const auto& row : columns) EXPECT_EQ(row[0], u"Győr");

  // Removing a table unregisters it and keeps its files; deleting takes them too.
  ASSERT_TRUE(session.Operations().Maintenance().RemoveTable(u"Győr").Succeeded()) << Message();
  EXPECT_TRUE(SystemTables().GetTableNames().empty());
  EXPECT_TRUE(std::filesystem::exists(dir.file("db/Győr.qdbt")));
  // The files are still there, so the table is added back without being created again, and that
  // registers it anew.
  ASSERT_GT(Catalog().AddTable(u"Győr", u"", 15, false).Number(), 0) << Message();
  EXPECT_EQ(SystemTables().GetTableNames(), std::vector<std::u16string>{u"Győr"});
  ASSERT_TRUE(session.Operations().Maintenance().DeleteTable(u"Győr", u"", rfmAll).Succeeded()) << Message();
  EXPECT_TRUE(SystemTables().GetTableNames().empty());
  EXPECT_TRUE(TableRows(*Catalog().GetRelation(2)).empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("db/Győr.qdbt")));
}

TEST(SystemTablesUnmanaged, TheTableFilesAreTheTables) {
  LocalSessionBench bench;
  std::filesystem::create_directories(bench.dir.file("db"));
  // The content is a mere "x" because the listing goes by file name. Of these six, the "sys_"
  // table, the index file and the text file must not appear.
  for (const char* file : {"Books.qdbt", "Old.dat", "Tags.rel", "sys_Hidden.qdbt", "Books!ByTitle.qdbi", "notes.txt"})
    std::ofstream(bench.dir.file(std::string("db/") + file)) << "x";
  // A directory with a table's extension is not a table file and must not be listed either.
  std::filesystem::create_directories(bench.dir.file("db/Folder.qdbt"));
  ASSERT_EQ(bench.OpenFolder("db"), 0);
  TQdbSystemTables& systemTables = bench.session.Operations().SystemTables();
  std::vector<std::u16string> names = systemTables.GetTableNames();
  // The order of a directory listing is not fixed, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  // The standard name drops ".qdbt" and ".dat" but keeps ".rel".
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Books", u"Old", u"Tags.rel"}));
  EXPECT_TRUE(systemTables.ExistsTable(u"Books"));
  // Only Old.dat exists, so this passes through the second extension tried, after ".qdbt" has
  // found nothing.
  EXPECT_TRUE(systemTables.ExistsTable(u"Old"));
  EXPECT_TRUE(systemTables.ExistsTable(bench.dir.file16("db/Tags.rel")));
  EXPECT_FALSE(systemTables.ExistsTable(u"notes"));
  // Nothing is registered in an unmanaged database.
  EXPECT_FALSE(systemTables.IsTableRegistered(u"Books"));
  // Unregistering where nothing can be registered counts as success, not as an error.
  EXPECT_TRUE(systemTables.UnregisterTable(u"Books").Succeeded());
}

}  // namespace
