/*
 * Runs the table maintenance operations against real tables and checks the outcome through the
 * component: records, indexes, definitions and error texts. Each test starts from a fresh books
 * table, K_data, and often reaches it through a second component to see what one user's change
 * does to another. Several tests set OnProgress, either to watch the reports or to stop an
 * operation midway. Where the engine supplies the end of an error message, only its beginning is
 * compared.
 */
#include <gtest/gtest.h>

#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "components/QdbTable.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {


class QdbTableMaintenanceTest : public QdbComponentTest {
protected:
  void SetUp() override {
    QdbComponentTest::SetUp();
    CreateBooks();
  }
  // Appends count records with the third field "k" and the CIM field "0", "1" and so on, and
  // leaves the table open on the first. Tests use CIM to tell which record they are on.
  TQdbTable& BooksWith(int count) {
    TQdbTable& books = Table(u"K_data");
    books.Open();
    for (int i = 0; i < count; ++i) books.AppendRecord({Variant(), Variant(), Variant(u"k"), Variant(IntToText(i))});
    books.First();
    return books;
  }
};

TEST_F(QdbTableMaintenanceTest, CreateTableSendsKeysAndCreatesOtherIndexes) {
  TQdbTable& table = Table(u"Made");
  table.FieldDefsQdb().Add(u"Code", dtString, 10, true);
  table.FieldDefsQdb().Add(u"Name", dtString, 30);
  table.IndexDefs().Add(u"ByCode", u"Code", ixUnique);
  table.IndexDefs().Add(u"ByName", u"Name", 0);
  // The pair marks the edge of the system names: .in1 to .in9 are skipped by CreateTable, while
  // .in0 is an ordinary name and must be created.
  table.IndexDefs().Add(u"Skipped.in3", u"Name", 0);
  table.IndexDefs().Add(u"Kept.in0", u"Name", 0);
  table.CreateTable();
  table.Open();
  TStringList names;
  table.GetIndexNames(names);
  EXPECT_NE(names.IndexOf(u"ByName"), -1);
  EXPECT_EQ(names.IndexOf(u"Skipped.in3"), -1);
  EXPECT_NE(names.IndexOf(u"Kept.in0"), -1);
  // ByCode was sent as a key with the table and not created separately, so its unique option has
  // to come back from the engine.
  ASSERT_NE(table.IndexDefs().FindDef(u"ByCode"), nullptr);
  EXPECT_NE(table.IndexDefs().FindDef(u"ByCode")->Options & ixUnique, 0u);
}

TEST_F(QdbTableMaintenanceTest, ChecksAndForeignKeysAreSentAndReadBack) {
  Table(u"K_data").Open();  // the parent of the foreign key
  TQdbTable& table = Table(u"Priced");
  table.FieldDefsQdb().Add(u"CIM", dtString, 60);
  table.FieldDefsQdb().Add(u"AR", dtInteger, 0);
  TCheckConstraint* check = table.Constraints().AddConstraint();
  check->SetDisplayName(u"PositivePrice");
  check->ImportedConstraint = u"AR > 0";
  // Updates cascade and deletions are rejected; the two different actions would show a mix-up of
  // the two when the key is read back.
  table.ForeignKeyDefs().Add(u"K_data", u"CIM", u"CIM", tiaCascade, tiaReject)->SetName(u"BookOfPrice");
  table.CreateTable();
  table.Open();
  ASSERT_EQ(table.Constraints().Count(), 1);
  EXPECT_EQ(table.Constraints().Items(0)->DisplayName(), u"PositivePrice");
  ASSERT_EQ(table.ForeignKeyDefs().Count(), 1);
  const QdbDataSet::TQdbForeignKeyDef* key = table.ForeignKeyDefs().GetIntegrityRule(0);
  EXPECT_EQ(key->Name(), u"BookOfPrice");
  EXPECT_EQ(key->ParentTableName, u"K_data");
  EXPECT_EQ(key->UpdateAction, tiaCascade);
  table.Append();
  // Breaks the check AR > 0, which proves that the constraint is enforced and not merely stored.
  table.FieldByName(u"AR")->SetAsInteger(-1);
  EXPECT_THROW(table.Post(), EDatabaseError);
  table.Cancel();
}

TEST_F(QdbTableMaintenanceTest, DefinitionErrorsStopBeforeTheEngine) {
  TQdbTable& table = Table(u"Bad");
  table.FieldDefsQdb().Add(u"Kind", dtEnum, 0);
  EXPECT_EQ(MessageOf([&] { table.CreateTable(); }),
            u"Enumeration field must specify enumeration values in Specification property.");
  // The error has to come from building the definitions, so no table may have been made.
  EXPECT_FALSE(table.Exists());
  TQdbTable& link = Table(u"BadLink");
  link.FieldDefsQdb().Add(u"To", dtLink, 0);
  EXPECT_EQ(MessageOf([&] { link.CreateTable(); }),
            u"Link and relation fields must specify linked table in Specification property.");
  // Just below and just above the accepted levels; 6 is accepted in the next line.
  for (int level : {0, 7}) EXPECT_THROW(table.SetTableLevel(level), EDatabaseError);
  table.SetTableLevel(6);
}

TEST_F(QdbTableMaintenanceTest, AlterAndRepairKeepRecordsAndIndexes) {
  TQdbTable& books = BooksWith(3);
  // Moves to the record with CIM "1", which the repair must show again after closing and reopening
  // the table.
  books.MoveBy(1);
  books.RepairTable();
  EXPECT_TRUE(books.Active());
  EXPECT_EQ(books.RecordCount(), 3);
  EXPECT_EQ(books.FieldByName(u"CIM")->AsString(), u"1");
  // The restructuring then runs with an index in use, so the component has to cope with reopening
  // on it.
  books.SetIndexName(u"CIM");
  books.FieldDefsQdb().Add(u"Extra", dtInteger, 0);
  books.AlterTable();
  ASSERT_NE(books.FindField(u"Extra"), nullptr);
  EXPECT_EQ(books.RecordCount(), 3);
  books.Edit();
  books.FieldByName(u"Extra")->SetAsInteger(7);
  books.Post();
  EXPECT_EQ(books.FieldByName(u"Extra")->AsInteger(), 7);
  // The record-move procedure is registered again: a deletion elsewhere reaches this table.
  TQdbTable& other = Table(u"K_data");
  other.Open();
  // Both components stand on the same record; once the other deletes it, books must learn of it
  // and refuse the edit.
  other.SetRecordNo(books.RecordNo());
  other.Delete();
  EXPECT_EQ(MessageOf([&] { books.Edit(); }), u"This record has been deleted");
}

TEST_F(QdbTableMaintenanceTest, RenameDeleteAndEmpty) {
  BooksWith(4).Close();
  TQdbTable& books = Table(u"K_data");
  // The table is closed here, so EmptyTable opens it for the work and must close it again.
  books.EmptyTable();
  EXPECT_FALSE(books.Active());
  books.Open();
  EXPECT_EQ(books.RecordCount(), 0);
  books.Close();
  EXPECT_EQ(MessageOf([&] { books.RenameTable(u"sub/Books"); }), u"Renaming a table cannot move it. Omit directory");
  books.RenameTable(u"Books");
  EXPECT_EQ(books.TableName(), u"Books");
  EXPECT_TRUE(books.Exists());
  books.DeleteTable();
  EXPECT_FALSE(books.Exists());
}

TEST_F(QdbTableMaintenanceTest, EmptyTableWhileAnotherComponentShowsTheTable) {
  TQdbTable& shown = BooksWith(5);
  shown.SetIndexName(u"CIM");
  // Stands on the third of five records, so the position and the index in use both refer to
  // records that are about to vanish.
  shown.MoveBy(2);
  TQdbTable& emptied = Table(u"K_data");
  emptied.EmptyTable();
  EXPECT_FALSE(emptied.Active());
  shown.Refresh();
  EXPECT_TRUE(shown.IsEmpty());
  EXPECT_EQ(shown.RecordCount(), 0);
  // An append through the component that was open during the emptying shows that its cursor still
  // works; the other component must then count that one record.
  AppendRows(shown, {{{u"CIM", Variant(u"Kim")}}});
  shown.First();
  EXPECT_EQ(shown.FieldByName(u"CIM")->AsString(), u"Kim");
  emptied.Open();
  EXPECT_EQ(emptied.RecordCount(), 1);
}

TEST_F(QdbTableMaintenanceTest, DeleteAllRemovesTheFilteredRecordsOnly) {
  TQdbTable& books = BooksWith(5);
  // The filter is set but not switched on, and still limits the deletion: of "0" to "4" the
  // records "0" and "1" go, and three remain.
  books.SetFilter(u"CIM < '2'");
  books.DeleteAll();
  books.SetFilter(u"");
  EXPECT_EQ(books.RecordCount(), 3);
  // With no filter text the call takes the other path and empties the table.
  books.DeleteAll();
  EXPECT_EQ(books.RecordCount(), 0);
}

TEST_F(QdbTableMaintenanceTest, IndexesWithProgress) {
  TQdbTable& books = BooksWith(50);
  std::vector<int> percents;
  books.OnProgress = [&](TObject*, int percent, bool&) { percents.push_back(percent); };
  // KEV is listed as descending and CIM is not, giving an index of mixed direction.
  books.AddIndex(u"ByYear", u"KEV;CIM", 0, u"KEV");
  books.UpdateIndex(u"ByYear");
  EXPECT_FALSE(percents.empty());
  for (int p : percents) EXPECT_LE(p, 100);
  // Position 0 means that the message begins with this text; what the engine adds after it is left
  // open.
  EXPECT_EQ(MessageOf([&] { books.UpdateIndex(u"Nothing"); }).find(u"Updating index Nothing"), 0u);
  books.DeleteIndex(u"ByYear");
  EXPECT_EQ(MessageOf([&] { books.SetIndexName(u"ByYear"); }), u"The index ByYear does not exist");
  books.Close();
  // UpdateIndex, unlike AddIndex, does not open a closed table.
  EXPECT_THROW(books.UpdateIndex(u"CIM"), EDatabaseError);
}

TEST_F(QdbTableMaintenanceTest, StopInRepairLeavesTheTableOpenAndWhole) {
  TQdbTable& books = BooksWith(50);
  // Asks for a stop at every report, so the repair fails at the first one; the table must be open
  // again with its 50 records when the exception arrives.
  books.OnProgress = [](TObject*, int, bool& stop) { stop = true; };
  EXPECT_THROW(books.RepairTable(), EDatabaseError);
  EXPECT_TRUE(books.Active());
  EXPECT_EQ(books.RecordCount(), 50);
}

TEST_F(QdbTableMaintenanceTest, StopEndsTheOperationsThatHonourIt) {
  TQdbTable& books = BooksWith(2000);
  int reports = 0;
  books.OnProgress = [&](TObject*, int, bool& stop) {
    ++reports;
    stop = true;
  };
  // A stopped restructuring fails and leaves the table as it was, open.
  books.FieldDefsQdb().Add(u"Extra", dtInteger, 0);
  EXPECT_EQ(MessageOf([&] { books.AlterTable(); }).find(u"Altering table K_data"), 0u);
  EXPECT_GT(reports, 0);
  EXPECT_TRUE(books.Active());
  // Looks at the fields of the reopened table: the added definition must not have become a column.
  EXPECT_EQ(books.FindField(u"Extra"), nullptr);
  EXPECT_EQ(books.RecordCount(), 2000);
  // A stopped replacement ends after the records it walked so far.
  reports = 0;
  // Copies KSZO into TIP. The first record was walked and holds "k", while the last was not
  // reached and its TIP is still empty; the return value counts the records walked.
  const int walked = books.Replace(u"", u"$TIP", u"$KSZO");
  EXPECT_GT(reports, 0);
  EXPECT_LT(walked, 2000);
  books.Last();
  EXPECT_EQ(books.FieldByName(u"TIP")->AsString(), u"");
  books.First();
  EXPECT_EQ(books.FieldByName(u"TIP")->AsString(), u"k");
  // A stopped check ends early and says so among its findings.
  TQdbTable& result = Table(u"");
  reports = 0;
  database->Check(&books, result);
  // Exactly one report: the check must heed the stop straight away and not ask again.
  EXPECT_EQ(reports, 1);
  ASSERT_TRUE(result.Active());
  EXPECT_TRUE(result.Locate(u"Description", Variant(u"user terminated table analysis"), 0));
}

TEST_F(QdbTableMaintenanceTest, FullTextIndexesOfLevelSixFilterByWords) {
  TQdbTable& books = Table(u"K_data");
  books.Open();
  // Two of the three titles contain the word, once as "planet" and once as "Planet", so the count
  // of 2 also covers letter case.
  AppendRows(books, {{{u"CIM", Variant(u"Desert planet")}, {u"KSZO", Variant(u"sf")}},
                     {{u"CIM", Variant(u"Planet of apes")}, {u"KSZO", Variant(u"film")}},
                     {{u"CIM", Variant(u"Emma")}, {u"KSZO", Variant(u"novel")}}});
  CreateTable(u"Words", {{u"Word", dtString, 40}, {u"Id", dtAutoInc}}, {{u"Word", u"Word"}});
  books.AddFulltextIndex2(u"Titles", u"CIM", u"Words", u"");
  books.FulltextIndexDefs().Update();
  ASSERT_EQ(books.FulltextIndexDefs().Count(), 1);
  EXPECT_EQ(books.FulltextIndexDefs().GetFulltextIndexDef(0)->Fields, u"CIM");
  books.FulltextIndexName = u"Titles";
  books.SetWordFilter(u"planet");
  books.SetFiltered(true);
  EXPECT_EQ(books.RecordCount(), 2);
  // The ordinary filter works together with the word filter: of the two planet titles only the one
  // with KSZO "sf" is left.
  books.SetFilter(u"KSZO = 'sf'");
  EXPECT_EQ(Column(books, u"CIM"), std::vector<std::u16string>{u"Desert planet"});
  books.SetFiltered(false);
  books.DeleteFulltextIndex(u"Titles");
  // A second deletion must fail, which shows that the first one really removed the index.
  EXPECT_EQ(MessageOf([&] { books.DeleteFulltextIndex(u"Titles"); }).find(u"Deleting full-text index Titles"), 0u);
}

}  // namespace

namespace {

TEST_F(QdbTableMaintenanceTest, KeywordTablesOfLevelThree) {
  // Made before Notes, whose relation column Words names this table.
  TQdbTable& keywords = CreateTable(
      u"Notes_Keywords", {{u"Keyword", dtString, 40, true}, {u"Frequency", dtSmallInt}, {u"RecordId", dtAutoInc, 0, false, u"$Keyword"}},
      {}, 3);
  TQdbTable& notes = CreateTable(u"Notes",
                                 {{u"Id", dtAutoInc, 0, false, u"$Title"},
                                  {u"Title", dtString, 60},
                                  {u"Words", dtRelation, 0, false, u"Notes_Keywords"}},
                                 {}, 3);
  notes.Open();
  AppendRows(notes, {{{u"Title", Variant(u"desert planet")}},
                     {{u"Title", Variant(u"planet of apes")}},
                     {{u"Title", Variant(u"emma")}}});
  keywords.Open();
  // The keyword table has to be open and assigned beforehand, as the index is built into it.
  notes.SetFullTextTable(&keywords);
  // The column Words exists already, so no keyword table is made and Notes is not restructured;
  // only the filling step runs.
  notes.AddFulltextIndex(u"Title", u"Words", u"", 1000);
  EXPECT_GT(keywords.RecordCount(), 0);
  notes.FulltextIndexDefs().Update();
  ASSERT_EQ(notes.FulltextIndexDefs().Count(), 1);
  // At this level the engine gives back names alone, so Fields carries this fixed text instead of
  // the indexed columns.
  EXPECT_EQ(notes.FulltextIndexDefs().GetFulltextIndexDef(0)->Fields, u"DEPRECATED NON-MAINTAINED v1 FULL-TEXT INDEX");
  notes.SetWordFilter(u"planet");
  notes.SetFiltered(true);
  EXPECT_EQ(notes.RecordCount(), 2);
  notes.SetFiltered(false);
}

}  // namespace
