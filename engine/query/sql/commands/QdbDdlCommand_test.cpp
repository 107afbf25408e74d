/*
 * Runs data-definition statements as SQL text and checks both their answer and what they leave
 * behind in the catalogue. RunOnce answers 0 for a data-definition statement that worked, the
 * number of rows for an INSERT, and a negative value for a failure, whose reason is then read from
 * services.LastErrorCode(). GoogleTest builds the fixture anew for each test, so Books is defined
 * again each time and a test may alter or drop it. Within a test the statements build on each
 * other, so their order matters.
 */
#include "engine/query/sql/commands/QdbDdlCommand.h"

#include <gtest/gtest.h>

#include "engine/catalog/database/QdbCatalogTable.h"
#include "engine/query/sql/commands/QdbStatement.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

class DdlCommandTest : public ::testing::Test, public SqlSessionFixture {
protected:
  DdlCommandTest() {
    // The two titles differ, so a unique index on Title can be built over these rows.
    Define(u"Books", {{u"Title", 't'}, {u"Pages", 'i'}, {u"Genre", 't'}},
           {{u"Emma", u"400", u"Novel"}, {u"Odes", u"80", u"Poetry"}});
  }
  // Looks the name up at each call, so a check made after a statement sees the table the catalogue
  // holds at that moment, not a reference kept from before it.
  TQdbBaseTable& Table(const std::u16string& name) {
    const TQdbRltnIdx index = catalog.FindRltnIdx(name);
    EXPECT_NE(index, 0) << Text(name);
    return *catalog.GetTable(index)->BaseTable();
  }
};

TEST_F(DdlCommandTest, CreatesATableThatStatementsThenUse) {
  // ASSERT stops the test here on failure, as the statements below need the table.
  ASSERT_EQ(RunOnce(u"CREATE TABLE Shelves (Name VARCHAR(20) NOT NULL, Rows INTEGER)"), 0)
      << Text(services.LastErrorMsg());
  EXPECT_EQ(RunOnce(u"INSERT INTO Shelves (Name, Rows) VALUES ('Attic', 4)"), 1) << Text(services.LastErrorMsg());
  // Rows are compared as text, so the INTEGER 4 is expected as "4".
  EXPECT_EQ(Query(u"SELECT Name, Rows FROM Shelves"), (SqlRows{{u"Attic", u"4"}}));
  // A second table of the name is refused.
  EXPECT_EQ(RunOnce(u"CREATE TABLE Shelves (Other INTEGER)"), -60);
}

TEST_F(DdlCommandTest, CreatesRebuildsAndDropsIndexes) {
  ASSERT_EQ(RunOnce(u"CREATE UNIQUE INDEX ByTitle ON Books (Title DESC)"), 0) << Text(services.LastErrorMsg());
  EXPECT_TRUE(Table(u"Books").GetIndexNo(u"ByTitle").Succeeded());
  // The unique index refuses a second record of a title.
  EXPECT_EQ(RunOnce(u"INSERT INTO Books (Title) VALUES ('Emma')"), -60);
  // The index is rebuilt by name first, then through "*"; it must still exist afterwards for the
  // DROP to answer 0.
  EXPECT_EQ(RunOnce(u"UPDATE INDEX Books.ByTitle"), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(RunOnce(u"UPDATE INDEX Books.*"), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(RunOnce(u"DROP INDEX Books.ByTitle"), 0) << Text(services.LastErrorMsg());
  // The insert refused above now adds its row, which shows that the unique rule went with the
  // index.
  EXPECT_EQ(RunOnce(u"INSERT INTO Books (Title) VALUES ('Emma')"), 1);
  // ByTitle was dropped above and Missing never existed; both must record the same reason, code
  // 36.
  for (const char16_t* text : {u"DROP INDEX Books.ByTitle", u"UPDATE INDEX Books.Missing"}) {
    EXPECT_EQ(RunOnce(text), -60) << Text(text);
    EXPECT_EQ(services.LastErrorCode(), 36) << Text(text);
  }
}

TEST_F(DdlCommandTest, CreatesRebuildsAndDropsFullTextIndexes) {
  // The dictionary table: its words, indexed, and their record ids.
  ASSERT_EQ(RunOnce(u"CREATE TABLE BookWords (Word VARCHAR(30), Id AUTOINC)"), 0) << Text(services.LastErrorMsg());
  // The dictionary table and its index on Word are in place before the full-text index that names
  // them is created.
  ASSERT_EQ(RunOnce(u"CREATE INDEX ByWord ON BookWords (Word)"), 0) << Text(services.LastErrorMsg());
  ASSERT_EQ(RunOnce(u"CREATE FULLTEXTINDEX Words ON Books (Title, Genre) DICTIONARY BookWords"), 0)
      << Text(services.LastErrorMsg());
  const int16_t created = Table(u"Books").GetFullTextIndexNo(u"Words");
  // Zero stands for an index that was not found, as the check after the DROP expects.
  ASSERT_GT(created, 0);
  EXPECT_EQ(Table(u"Books").GetFullTextIndex(created)->FieldNames(), u"Title,Genre");
  // The last text shows that the plain UPDATE INDEX also accepts the name of a full-text index.
  for (const char16_t* text : {u"UPDATE FULLTEXTINDEX Books.Words", u"UPDATE FULLTEXTINDEX Books.*",
                               u"UPDATE INDEX Books.Words"})
    EXPECT_EQ(RunOnce(text), 0) << Text(text) << Text(services.LastErrorMsg());
  EXPECT_EQ(RunOnce(u"DROP FULLTEXTINDEX Books.Words"), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(Table(u"Books").GetFullTextIndexNo(u"Words"), 0);
  for (const char16_t* text : {u"DROP FULLTEXTINDEX Books.Words", u"UPDATE FULLTEXTINDEX Books.Words"}) {
    EXPECT_EQ(RunOnce(text), -60) << Text(text);
    EXPECT_EQ(services.LastErrorCode(), 36) << Text(text);
  }
  // Here the base table is missing rather than the index, so the code is 50 and not 36.
  EXPECT_EQ(RunOnce(u"CREATE FULLTEXTINDEX Words ON Missing (Title) DICTIONARY BookWords"), -60);
  EXPECT_EQ(services.LastErrorCode(), 50);
}

TEST_F(DdlCommandTest, AltersColumnsKeepingTheRows) {
  // Three changes in one statement; the rows must keep Title and the renamed column's values,
  // while the added column reads N() in both.
  ASSERT_EQ(RunOnce(u"ALTER TABLE Books ADD Issued INTEGER, DROP Genre, RENAME Pages TO Leaves"), 0)
      << Text(services.LastErrorMsg());
  EXPECT_EQ(Query(u"SELECT Title, Leaves, Issued FROM Books ORDER BY Title"),
            (SqlRows{{u"Emma", u"400", N()}, {u"Odes", u"80", N()}}));
  EXPECT_EQ(RunOnce(u"ALTER TABLE Books DROP Missing"), -60);
  EXPECT_EQ(services.LastErrorCode(), 14);
}

TEST_F(DdlCommandTest, AlterWithoutEncryptionKeepsTheTablesEncryption) {
  ASSERT_EQ(RunOnce(u"CREATE TABLE Secrets ENCRYPTION Blowfish PASSWORD 'sesame' (Word VARCHAR(20))"), 0)
      << Text(services.LastErrorMsg());
  // Read before the ALTER as the value to compare with; were it temNone, the comparison below
  // would prove nothing about encryption being kept.
  const TQdbEncryptionMethod method = Table(u"Secrets").GetEncryptionMethod();
  ASSERT_NE(method, temNone);
  ASSERT_EQ(RunOnce(u"ALTER TABLE Secrets ADD Hint VARCHAR(20)"), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(Table(u"Secrets").GetEncryptionMethod(), method);
  EXPECT_EQ(Table(u"Secrets").Key(), u"sesame");
}

TEST_F(DdlCommandTest, DropsATableWithItsFiles) {
  EXPECT_EQ(RunOnce(u"DROP TABLE Books"), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(catalog.FindRltnIdx(u"Books"), 0);
  // Checks just the sign, as any failure will do for a table that is gone.
  EXPECT_LT(RunOnce(u"SELECT Title FROM Books"), 0);
}

// A relation of another kind under its own name (here a second view of a table) cannot be
// altered, rebuilt or dropped: the statement fails with the reason recorded, never with an
// empty last error.
TEST_F(DdlCommandTest, RefusesRelationsThatAreNoBaseTablesWithTheReasonRecorded) {
  // Books has to be open first, because the view is made from its relation, found through the
  // index in books.Value().
  const TQdbEngineResult books = catalog.TryOpenTable(u"Books", u"", TQdbCatalog::kAccessRights, true, false);
  ASSERT_TRUE(books.Succeeded()) << Text(services.LastErrorMsg());
  ASSERT_TRUE(catalog.OpenVirtualRelation(u"BooksView", *catalog.GetRelation(TQdbRltnIdx(books.Value()))).Succeeded())
      << Text(services.LastErrorMsg());
  for (const char16_t* text :
       {u"DROP TABLE BooksView", u"ALTER TABLE BooksView ADD Issued INTEGER", u"UPDATE INDEX BooksView.*"}) {
    // Without this, code 88 from the previous pass could satisfy the check of a statement that
    // recorded nothing.
    services.ClearLastError();
    EXPECT_EQ(RunOnce(text), -60) << Text(text);
    EXPECT_EQ(services.LastErrorCode(), 88) << Text(text);
  }
}

}  // namespace
