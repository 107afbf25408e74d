/*
 * Runs deletion, renaming and removal on a table that spreads over several files, and judges them
 * by the names left in the database folder and by the catalogue's slots. CreateBooks makes the
 * table and leaves it closed, OpenBooks gives it a slot, and Files takes a snapshot of the folder
 * to compare with later. What should remain after a full deletion is the database's own pair,
 * db.qdbd and db.qdbj.
 */
#include "engine/catalog/tables/QdbTableMaintenance.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// Opens the folder "db" before each test and shares the Books table as the common starting point.
class TableMaintenanceTest : public ::testing::Test, public LocalSessionBench {
protected:
  void SetUp() override { ASSERT_EQ(OpenFolder("db"), 0) << Message(); }

  TQdbTableMaintenance& Maintenance() { return session.Operations().Maintenance(); }
  TQdbCatalog& Catalog() { return session.Catalog(); }
  // Books: Id, Title, Notes (wide memo), Tags (relation column), an index ByTitle.
  void CreateBooks() {
    // The definition only points to these local lists, so they must live until CreateTable
    // returns.
    TQdbColumnDefs columns;
    CatalogBench::IdColumn(columns);
    CatalogBench::TextColumn(columns, u"Title");
    columns.Add(TQdbColumnDef::CreateStringColumnDef(u"Notes", TQdbDataType::GetStringType(ctWideMemo, true, 0, u"", 6),
                                                     kColumnNullable, u""));
    CatalogBench::AdlColumn(columns, u"Tags", u"Tags", ctRelation);
    TQdbNamedDefs indexes;
    indexes.Add(new TQdbSortDef(u"ByTitle", u"Title", false, false));
    TQdbTableDefinition definition;
    definition.StoragePath = u"Books";
    definition.ColumnDefs = &columns;
    definition.IndexDefs = &indexes;
    ASSERT_TRUE(session.Operations().Creator().CreateTable(definition).Succeeded()) << Message();
  }
  // Answers the slot, or a number that is not positive on failure, which callers check before they
  // use it.
  TQdbRltnIdx OpenBooks() { return Catalog().TryOpenTable(u"Books", u"", 15, true, false).Number(); }
  // A set makes the comparison independent of directory order, and comparing whole sets shows
  // leftover files as well as missing ones.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.file("db"))) files.insert(entry.path().filename());
    return files;
  }
};

// Calls the two halves separately so that the collected names can be looked at in between.
TEST_F(TableMaintenanceTest, DeletingATableTakesEveryFileOfItAndItsRelationTables) {
  CreateBooks();
  const std::set<std::string> made = Files();
  EXPECT_TRUE(made.contains("Books.qdbb"));
  EXPECT_TRUE(made.contains("Books!ByTitle.qdbi"));
  EXPECT_TRUE(made.contains("Books!rel_Tags.qdbt"));
  const TQdbRltnIdx books = OpenBooks();
  ASSERT_GT(books, 0) << Message();
  TQdbTableDeletion deletion;
  ASSERT_TRUE(Maintenance().DetachTable(books, rfmAll, {}, true, deletion).Succeeded()) << Message();
  // A redo log left behind would otherwise be undone into a later table of the name.
  ASSERT_FALSE(deletion.Files.empty());
  // DetachTable adds the redo log after the table's own files, so it is the last entry whether or
  // not such a file exists.
  EXPECT_EQ(deletion.Files.back(), u"Books.qdbr");
  ASSERT_TRUE(Maintenance().DeleteDetached(deletion).Succeeded()) << Message();
  EXPECT_EQ(Files(), (std::set<std::string>{"db.qdbd", "db.qdbj"}));
  // The relation table's slot must be free too, not just that of Books.
  EXPECT_EQ(Catalog().MaxRltnIdx(), 0);
}

TEST_F(TableMaintenanceTest, ATableInUseIsNotDeleted) {
  CreateBooks();
  const TQdbRltnIdx books = OpenBooks();
  const std::set<std::string> made = Files();
  {
    // The accessor keeps the relation in use; it is gone at the end of the block, and the same
    // table can then be deleted.
    TQdbAccessor cursor(*Catalog().GetRelation(books), u"Cursor");
    EXPECT_TRUE(Maintenance().DeleteTable(u"Books", u"", rfmAll).Is(TQdbEngineCode::TableStillAccessed));
    EXPECT_EQ(session.Services().LastErrorCode(), 175);
  }
  // The refused deletion must leave both the files and the open table as they were.
  EXPECT_EQ(Files(), made);
  EXPECT_TRUE(Catalog().IsActiveRltnIdx(books));
  // Its relation tables can be kept.
  ASSERT_TRUE(Maintenance().DeleteTable(u"Books", u"", rfmNone).Succeeded()) << Message();
  // The prefix also admits further files that belong to the kept relation table.
  for (const std::string& file : Files())
    EXPECT_TRUE(file == "db.qdbd" || file == "db.qdbj" || file.starts_with("Books!rel_Tags")) << file;
  EXPECT_TRUE(Files().contains("Books!rel_Tags.qdbt"));
}

TEST_F(TableMaintenanceTest, RenamingMovesEveryFileAndTheRelationTables) {
  CreateBooks();
  const TQdbRltnIdx books = OpenBooks();
  ASSERT_GT(books, 0);
  // Read before the rename, which closes this relation and opens another.
  const uint16_t rights = Catalog().GetRelation(books)->Rights();
  ASSERT_TRUE(Maintenance().RenameTable(u"Books", u"Novels", u"").Succeeded()) << Message();
  const std::set<std::string> files = Files();
  for (const char* file : {"Novels.qdbt", "Novels.qdbb", "Novels!ByTitle.qdbi", "Novels!rel_Tags.qdbt"})
    EXPECT_TRUE(files.contains(file)) << file;
  // Looks for the old name anywhere in a file name, so a forgotten index or relation file would
  // show.
  for (const auto& file : files) EXPECT_EQ(file.find("Books"), std::string::npos) << file;
  // It was open, so it is open again under its new name with its rights.
  const TQdbRltnIdx novels = Catalog().FindRltnIdx(u"Novels");
  ASSERT_GT(novels, 0);
  EXPECT_TRUE(Catalog().IsActiveRltnIdx(novels));
  EXPECT_EQ(Catalog().GetRelation(novels)->Rights(), rights);
  EXPECT_EQ(Catalog().FindRltnIdx(u"Books"), 0);
  EXPECT_GT(Catalog().FindRltnIdx(u"Novels!rel_Tags"), 0);

  // The name Books is free again, so a second table can take it. Novels is still open, which is
  // why renaming onto it is refused.
  CreateBooks();
  ASSERT_GT(OpenBooks(), 0);
  EXPECT_TRUE(Maintenance().RenameTable(u"Books", u"Novels", u"").Is(TQdbEngineCode::TableAlreadyOpen));
}

// Unlike a deletion, removal must leave the folder exactly as it was.
TEST_F(TableMaintenanceTest, RemovingATableClosesItAndKeepsItsFiles) {
  CreateBooks();
  const std::set<std::string> made = Files();
  ASSERT_GT(OpenBooks(), 0);
  ASSERT_TRUE(Maintenance().RemoveTable(u"Books").Succeeded()) << Message();
  EXPECT_EQ(Catalog().FindRltnIdx(u"Books"), 0);
  EXPECT_EQ(Files(), made);
  // A second removal finds the table neither open nor registered and still succeeds.
  EXPECT_TRUE(Maintenance().RemoveTable(u"Books").Succeeded());
}

}  // namespace
