/*
 * Checks what table creation makes of a definition: the level, extension and names it settles on,
 * the keys, checks and relation tables it stores, and the files it leaves or takes back after a
 * failure. The tests work on real files in a session of their own. Ordinary tables go through the
 * fixture's Create, which leaves them closed, so a test must call Open before it can read the
 * stored definition back. Temporary tables come back open, with their file in a private folder,
 * and the catalogue slot arrives as the value of the result.
 */
#include "engine/catalog/tables/QdbTableCreator.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/Random.h"
#include "testing/QdbCatalogDoubles.h"
#include "testing/QdbSessionDoubles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CatalogBench;
using testing_support::LocalSessionBench;

// Nullability goes in twice, into the data type and into the column's attributes, and one flag
// drives both so that they cannot disagree.
void StringColumn(TQdbColumnDefs& c, const std::u16string& name, bool nullable = false) {
  c.Add(TQdbColumnDef::CreateStringColumnDef(name, TQdbDataType::GetStringType(ctString, nullable, 20, u"", 6),
                                             nullable ? kColumnNullable : 0, u""));
}

// Opens the folder "db" before each test and gives short ways to the creator and the catalogue of
// the bench's session.
class TableCreatorTest : public ::testing::Test, public LocalSessionBench {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on a database that
  // did not open.
  void SetUp() override { ASSERT_EQ(OpenFolder("db"), 0) << Message(); }

  TQdbTableCreator& Creator() { return session.Operations().Creator(); }
  TQdbCatalog& Catalog() { return session.Catalog(); }
  // The definition is taken by value, so setting ColumnDefs does not touch the caller's copy and
  // one definition can be used again with other columns. The key, check, index and foreign key
  // lists are only pointed to, so names given during creation show up in the caller's lists.
  TQdbEngineResult Create(TQdbTableDefinition definition, const TQdbColumnDefs& columns) {
    definition.ColumnDefs = &columns;
    return Creator().CreateTable(definition);
  }
  // Opens the table if need be and hands out its base table. It throws instead of asserting
  // because gtest's fatal assertions only work in functions that return void. A number of zero or
  // less is no slot and counts as a failure.
  TQdbBaseTable& Open(const std::u16string& name) {
    const int16_t index = Catalog().TryOpenTable(name, u"", 15, true, false).Number();
    if (index <= 0) throw EQdbEngine(TQdbEngineCode::TableNotFound, name);
    return *Catalog().GetTable(index)->BaseTable();
  }
  // Looks in the database folder only; files of temporary tables lie elsewhere and are checked by
  // their full path.
  bool Exists(const std::string& name) const { return fs::exists(dir.file("db/" + name)); }
  // Relation columns need a record id: Id (record id), Title, then the given relation columns.
  void RelationColumns(TQdbColumnDefs& c, int count) {
    CatalogBench::IdColumn(c);
    StringColumn(c, u"Title");
    // The suffix letter counts from 'A': a count of 1 gives TagsA, a count of 11 gives TagsA to
    // TagsK.
    for (int i = 1; i <= count; ++i)
      CatalogBench::AdlColumn(c, u"Tags" + std::u16string(1, char16_t(u'A' + i - 1)), u"Tags", ctRelation);
  }
};

// Runs one row per rule through the same definition, then looks at the levels kept and at what a
// second creation under a used name answers.
TEST_F(TableCreatorTest, LevelsExtensionsAndNames) {
  struct Case {
    const char* what;
    std::u16string path;
    int16_t level;
    std::u16string collation;
    TQdbEngineResult result;
    const char* file;  // made on success
  };
  // Without an extension in the path, the level decides: 6 gives .qdbt and the lower levels here
  // give .dat. Levels 0 and 7 both end up as 6. An extension belonging to the other kind of level
  // is refused, while .rel passes at level 5.
  const Case cases[] = {
      {"level 0 means 6", u"Zero", 0, u"", TQdbEngineResult::Success(), "Zero.qdbt"},
      {"level 7 means 6", u"Seven", 7, u"", TQdbEngineResult::Success(), "Seven.qdbt"},
      {"level 5", u"Five", 5, u"", TQdbEngineResult::Success(), "Five.dat"},
      {"a relation table below 6", u"Five.rel", 5, u"", TQdbEngineResult::Success(), "Five.rel"},
      {".dat at level 6", u"Wrong.dat", 6, u"", TQdbEngineCode::InvalidTableOrIndexName, ""},
      {".qdbt at level 5", u"Wrong.qdbt", 5, u"", TQdbEngineCode::InvalidTableOrIndexName, ""},
      {"a name of \"~\" at level 3", u"~Work", 3, u"", TQdbEngineResult::Success(), "~Work.dat"},
      {"no identifier at level 3", u"Bad Name", 3, u"", TQdbEngineCode::InvalidIdentifier, ""},
      {"no name", u"", 6, u"", TQdbEngineCode::InvalidIdentifier, ""},
      {"unknown collation", u"Klingon", 6, u"Klingon", TQdbEngineCode::CollationDoesNotExist, ""},
      {"an open table's name", u"sys_Open", 6, u"", TQdbEngineCode::TableAlreadyOpen, ""},
  };
  TQdbColumnDefs columns;
  StringColumn(columns, u"Title");
  TQdbTableDefinition open;
  open.StoragePath = u"sys_Open";
  ASSERT_TRUE(Create(open, columns).Succeeded()) << Message();
  // This table stays open through the loop, which is what makes the last case fail on an open name
  // and not on an existing file.
  ASSERT_GT(Catalog().OpenTable(u"sys_Open", u"", 15, true, false, false).Number(), 0) << Message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQdbTableDefinition definition;
    definition.StoragePath = c.path;
    definition.Level = c.level;
    definition.Collation = c.collation;
    // Numbers are compared so that one line covers successes and error codes alike.
    EXPECT_EQ(Create(definition, columns).Number(), c.result.Number()) << Message();
    // Refused cases name no file, so the folder is only asked after a success.
    if (c.result.Succeeded()) { EXPECT_TRUE(Exists(c.file)) << c.file; }
  }
  // Level 7 was asked for and 6 was stored; level 5 is kept as given.
  EXPECT_EQ(Open(u"Seven").GetLevel(), 6);
  EXPECT_EQ(Open(u"Five").GetLevel(), 5);
  // No table is left open by its creation, and none is made twice.
  EXPECT_EQ(Catalog().FindRltnIdx(u"Zero"), 0);
  // Zero is closed by now but its file is there, so the answer is about the file and not about an
  // open table.
  TQdbTableDefinition again;
  again.StoragePath = u"Zero";
  EXPECT_TRUE(Create(again, columns).Is(TQdbEngineCode::FileOrDirectoryExists));
  // The file Zero still exists, yet the empty column list is what gets reported, so the columns
  // are checked before the file.
  TQdbColumnDefs none;
  EXPECT_TRUE(Create(again, none).Is(TQdbEngineCode::FeatureNotSupportedByLevel));
}

// Follows constraints from unnamed definitions to the names and rules found in the reopened
// tables.
TEST_F(TableCreatorTest, KeysChecksAndForeignKeysAreNamedAndKept) {
  TQdbColumnDefs authorColumns;
  CatalogBench::IdColumn(authorColumns);
  StringColumn(authorColumns, u"Name", true);
  TQdbNamedDefs authorKeys;
  // The empty name leaves naming to the creation; the key is found as sys_Primary further down.
  // Its column Name was added as nullable on purpose.
  authorKeys.Add(new TQdbCandidateKeyDef(u"", u"Name", true));
  TQdbTableDefinition authors;
  authors.StoragePath = u"Authors";
  authors.KeyDefs = &authorKeys;
  ASSERT_TRUE(Create(authors, authorColumns).Succeeded()) << Message();

  // The conditions below refer to $Title, and the column enters the bench's layout before they are
  // created.
  layout.Add(u"Title", TQdbDataType::GetStringType(ctString, false, 20, u"", 6), 0);
  TQdbColumnDefs bookColumns;
  CatalogBench::IdColumn(bookColumns);
  StringColumn(bookColumns, u"Title");
  StringColumn(bookColumns, u"Writer", true);
  // Builds a new pair of unnamed checks on each call, so the second attempt does not depend on
  // what the refused one did to the first list.
  auto checks = [&](TQdbNamedDefs& defs) {
    defs.Add(new TQdbCheckDef(u"", session.Services().CreateCondition(u"$Title = 'a'", 6)));
    defs.Add(new TQdbCheckDef(u"", session.Services().CreateCondition(u"$Title = 'b'", 6)));
  };
  TQdbNamedDefs bookChecks, foreignKeys;
  checks(bookChecks);
  // release() gives the definition up to the list. Of the two actions the last is the one for
  // deletions, as the DeleteAction check below shows.
  foreignKeys.Add(TQdbForeignKeyDef::CreateStr(u"", u"Writer", u"Authors", u"Name", traNone, traCascade).release());
  TQdbTableDefinition books;
  books.StoragePath = u"Books";
  books.CheckDefs = &bookChecks;
  books.ForeignKeyDefs = &foreignKeys;
  // The parent of a foreign key must be open.
  EXPECT_TRUE(Create(books, bookColumns).Is(TQdbEngineCode::TableNotFound));
  EXPECT_FALSE(Exists("Books.qdbt"));
  // Called for its effect only: Authors stays open in the catalogue, and the same definition of
  // Books is then accepted.
  Open(u"Authors");
  TQdbNamedDefs freshChecks;
  checks(freshChecks);
  books.CheckDefs = &freshChecks;
  ASSERT_TRUE(Create(books, bookColumns).Succeeded()) << Message();
  // Generated names are written back into the caller's definitions. Each kind counts from 1 on its
  // own: Check1 and Check2, then FK1.
  EXPECT_EQ(freshChecks.GetItem(0)->Name(), u"Check1");
  EXPECT_EQ(freshChecks.GetItem(1)->Name(), u"Check2");
  EXPECT_EQ(foreignKeys.GetItem(0)->Name(), u"FK1");

  TQdbBaseTable& table = Open(u"Books");
  ASSERT_EQ(table.GetConstraintCount(), 2);
  // Constraints, rules and keys are indexed from 0, so 1 is the second check.
  EXPECT_EQ(table.GetConstraint(1)->Name(), u"Check2");
  ASSERT_EQ(table.GetIntegrityRuleCount(), 1);
  EXPECT_EQ(table.GetIntegrityRule(0)->Name(), u"FK1");
  EXPECT_EQ(table.GetIntegrityRule(0)->DeleteAction(), traCascade);
  // The primary key's column no longer accepts null.
  TQdbBaseTable& parent = Open(u"Authors");
  // Columns are numbered from 1, so 2 is Name, after Id.
  EXPECT_FALSE(parent.GetColumnDef(2)->Nullable());
  ASSERT_EQ(parent.GetCandidateKeyCount(), 1);
  EXPECT_EQ(parent.GetCandidateKeyDef(0)->Name(), u"sys_Primary");

  // The two names differ only in case and still collide, so constraint names are compared without
  // regard to case.
  TQdbNamedDefs twins;
  twins.Add(new TQdbCheckDef(u"Same", session.Services().CreateCondition(u"$Title = 'a'", 6)));
  twins.Add(new TQdbCheckDef(u"same", session.Services().CreateCondition(u"$Title = 'b'", 6)));
  TQdbTableDefinition duplicate;
  duplicate.StoragePath = u"Twins";
  duplicate.CheckDefs = &twins;
  EXPECT_TRUE(Create(duplicate, bookColumns).Is(TQdbEngineCode::DuplicateIdentifier));
}

// A relation column is stored as a table of its own, named after the owner and the column: Books
// and TagsA give Books!rel_TagsA.
TEST_F(TableCreatorTest, RelationColumnsGetTheirRelationTables) {
  TQdbColumnDefs columns;
  RelationColumns(columns, 1);
  TQdbTableDefinition books;
  books.StoragePath = u"Books";
  ASSERT_TRUE(Create(books, columns).Succeeded()) << Message();
  ASSERT_TRUE(Exists("Books!rel_TagsA.qdbt"));
  TQdbBaseTable& relation = Open(u"Books!rel_TagsA");
  // One row of the relation table joins two records: the O- column is named after the owning
  // table, the R- column after the table it links to.
  ASSERT_EQ(relation.GetColumnCount(), 2);
  EXPECT_EQ(relation.GetFieldName(1), u"O-Books");
  EXPECT_EQ(relation.GetDataType(1), ctLink);
  EXPECT_EQ(relation.GetFieldName(2), u"R-Tags");
  EXPECT_EQ(relation.GetLinkedTableName(2), u"Tags");

  // Eleven relation columns are more than a table may have.
  TQdbColumnDefs eleven;
  RelationColumns(eleven, 11);
  books.StoragePath = u"Many";
  EXPECT_TRUE(Create(books, eleven).Is(TQdbEngineCode::TooManyIndexedLinkFields));
  TQdbColumnDefs noId;
  StringColumn(noId, u"Title");
  CatalogBench::AdlColumn(noId, u"Tags", u"Tags", ctRelation);
  books.StoragePath = u"NoId";
  EXPECT_TRUE(Create(books, noId).Is(TQdbEngineCode::NoRecordIdColumn));
  // The specific code is also left in the session's services, where it can be read after the call.
  EXPECT_EQ(session.Services().LastErrorCode(), 64);
  // Refused definitions must leave neither the table's own file nor one of a relation table.
  for (const char* file : {"Many.qdbt", "NoId.qdbt", "NoId!rel_Tags.qdbt"}) EXPECT_FALSE(Exists(file)) << file;
}

// The sort names a column that does not exist, and the relation column adds a second table whose
// files have to go as well.
TEST_F(TableCreatorTest, AFailureAfterTheFilesExistDeletesThem) {
  TQdbColumnDefs columns;
  RelationColumns(columns, 1);
  TQdbNamedDefs indexes;
  indexes.Add(new TQdbSortDef(u"ByNothing", u"Nothing", false, false));
  TQdbTableDefinition books;
  books.StoragePath = u"Books";
  books.IndexDefs = &indexes;
  // The index is refused once the table's files are made.
  EXPECT_TRUE(Create(books, columns).Is(TQdbEngineCode::NonCritical));
  // The result only carries the general code NonCritical; the cause is read from the services.
  EXPECT_EQ(session.Services().LastErrorCode(), 98);
  // The database's control file and journal stay.
  for (const auto& entry : fs::directory_iterator(dir.file("db")))
    EXPECT_TRUE(entry.path().filename() == "db.qdbd" || entry.path().filename() == "db.qdbj") << entry.path();
  // No slot may stay taken either, neither by the table nor by its relation table.
  EXPECT_EQ(Catalog().MaxRltnIdx(), 0);
}

// Both calls ask for the same base name and both must succeed, because a random part is added to
// it.
TEST_F(TableCreatorTest, TemporaryTablesTakeFreshNamesAndGoWhenClosed) {
  TQdbColumnDefs columns;
  StringColumn(columns, u"Line");
  const TQdbEngineResult made = Creator().CreateAndOpenTempTable(u"Work", columns);
  const TQdbEngineResult madeAgain = Creator().CreateAndOpenTempTable(u"Work", columns);
  ASSERT_GT(made.Number(), 0) << Message();
  ASSERT_GT(madeAgain.Number(), 0) << Message();
  const TQdbRltnIdx first = TQdbRltnIdx(made.Value());
  const TQdbRltnIdx second = TQdbRltnIdx(madeAgain.Value());
  TQdbBaseTable& table = *Catalog().GetTable(first)->BaseTable();
  EXPECT_TRUE(table.Temporary);
  EXPECT_NE(table.FileName(), Catalog().GetTable(second)->BaseTable()->FileName());
  const std::u16string file = table.FileName();
  // Finding the prefix at position 0 is a test for "starts with".
  EXPECT_EQ(file.rfind(dir.file16("private/Work_"), 0), 0u) << Utf16ToUtf8(file);
  // The random part cannot be foreseen, so only the length is compared: "abcdefgh" stands for its
  // eight characters.
  EXPECT_EQ(file.size(), dir.file16("private/Work_abcdefgh.qdbt").size());
  EXPECT_TRUE(fs::exists(Utf16ToUtf8(file)));
  // Closing is what deletes a temporary table's file; no separate deletion follows.
  ASSERT_EQ(Catalog().TryCloseRelation(first, true, true).Number(), 0);
  EXPECT_FALSE(fs::exists(Utf16ToUtf8(file)));
}

// Counts random draws to learn how many names were tried, at eight draws a name.
TEST_F(TableCreatorTest, TemporaryTablesRetryOnlyNameCollisionsAndOnlySoOften) {
  TQdbColumnDefs columns;
  StringColumn(columns, u"Line");
  int draws = 0;
  // A constant draw makes each generated name the same, so a second table called Work must collide
  // with the first, which is still open.
  SetRandomGenerator([&](int) {
    ++draws;
    return 0;
  });
  ASSERT_GT(Creator().CreateAndOpenTempTable(u"Work", columns).Number(), 0) << Message();
  draws = 0;
  // Every further name is the same: the collisions end after the attempts allowed.
  EXPECT_TRUE(Creator().CreateAndOpenTempTable(u"Work", columns).Is(TQdbEngineCode::TableAlreadyOpen));
  EXPECT_EQ(draws, 8 * TQdbTableCreator::kTempTableAttempts);
  // A folder that cannot be written is no collision: one attempt.
  session.Services().SetPrivateDir(dir.file16("missing/"));
  draws = 0;
  EXPECT_TRUE(Creator().CreateAndOpenTempTable(u"Other", columns).Failed());
  // Eight draws are one name, so the failure ended the attempts at once.
  EXPECT_EQ(draws, 8);
  // The generator refers to the local draws and must not outlive this test.
  SetRandomGenerator(nullptr);
}

// Compares the clone with its source by column names, types and collation.
TEST_F(TableCreatorTest, ACloneHasEveryColumnOfItsRelation) {
  TQdbColumnDefs columns;
  CatalogBench::IdColumn(columns);
  StringColumn(columns, u"Title");
  CatalogBench::IntColumn(columns, u"Year");
  TQdbTableDefinition books;
  books.StoragePath = u"Books";
  books.Collation = u"Hungarian";
  books.Capacity = 500;
  ASSERT_TRUE(Create(books, columns).Succeeded()) << Message();
  TQdbBaseTable& source = Open(u"Books");
  ASSERT_TRUE(Creator().CloneRelation(source, u"Copy", 0).Succeeded()) << Message();
  TQdbBaseTable& copy = Open(u"Copy");
  ASSERT_EQ(copy.GetColumnCount(), 3);
  // Column numbers start at 1, so the loop runs up to and including the count.
  for (int16_t c = 1; c <= 3; ++c) {
    EXPECT_EQ(copy.GetFieldName(c), source.GetFieldName(c));
    EXPECT_EQ(copy.GetDataType(c), source.GetDataType(c));
  }
  EXPECT_EQ(copy.GetCollationName(), u"Hungarian");
  EXPECT_EQ(copy.GetRecordCount(), 0);
}

}  // namespace
