/*
 * Checks how a detail table follows its master and how ranges narrow an index. The tests start
 * with the books on "Dune" and the files linked to them by CIM; they then move, edit, filter or
 * close the master and read which file names the detail still shows. Where an in-memory data set
 * takes the master's place, the link runs through the value filter rather than the engine's link.
 * Those tests unlink the files at the end, because the local data source is destroyed before the
 * table.
 */
#include <gtest/gtest.h>

#include "components/QdbTable.h"
#include "platform/dataset/DataSource.h"
#include "testing/MemDataSet.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {


class QdbTableLinksTest : public QdbComponentTest {
protected:
  void SetUp() override {
    QdbComponentTest::SetUp();
    CreateBooks();
    books = &Table(u"K_data");
    books->SetIndexName(u"CIM");
    books->Open();
    // "Emma" gets no file below, which provides a master record with an empty detail.
    AppendRows(*books, {{{u"CIM", Variant(u"Dune")}}, {{u"CIM", Variant(u"Emma")}}, {{u"CIM", Variant(u"Kim")}}});
    files = &Table(u"K_All");
    files->Open();
    AppendRows(*files, {{{u"CIM", Variant(u"Dune")}, {u"FNEV", Variant(u"dune.epub")}},
                        {{u"CIM", Variant(u"Dune")}, {u"FNEV", Variant(u"dune.pdf")}},
                        {{u"CIM", Variant(u"Kim")}, {u"FNEV", Variant(u"kim.txt")}}});
    // The rows were added unlinked, so each kept the CIM given to it. Source, index and fields are
    // now set on the closed table and take effect when it opens.
    files->Close();
    source.SetDataSet(books);
    files->SetIndexName(u"CIM");
    files->SetMasterSource(&source);
    files->SetMasterFields(u"CIM");
    files->Open();
    // Moving the master after the detail is open brings the two "Dune" files into view.
    books->First();
  }
  TQdbTable* books = nullptr;
  TQdbTable* files = nullptr;
  TDataSource source{nullptr};
};

TEST_F(QdbTableLinksTest, TablesReopenAfterTheConnectionClosedAsTheWindowsUseThem) {
  books->SetFilter(u"CIM <> 'Emma'");
  books->SetFiltered(true);
  database->SetConnected(false);
  EXPECT_FALSE(books->Active());
  EXPECT_FALSE(files->Active());
  // The windows empty a table between closing and reopening it; a closed table stays closed.
  TQdbTable& scratch = Table(u"K_All");
  // This empties the same table the files component shows, so after reopening even "Dune" has no
  // files.
  scratch.EmptyTable();
  EXPECT_FALSE(scratch.Active());
  books->Open();
  files->Open();
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(books->IndexName(), u"CIM");
  EXPECT_EQ(Column(*books, u"CIM"), (std::vector<std::u16string>{u"Dune", u"Kim"}));
  books->First();
  EXPECT_TRUE(files->IsEmpty());
  // Only FNEV is filled in; CIM has to come from the master's current record, which the later
  // return to "Dune" proves.
  files->Append();
  files->FieldByName(u"FNEV")->SetAsString(u"dune.mobi");
  files->Post();
  // One step leads from "Dune" to "Kim", as the filter set before the disconnection still hides
  // "Emma".
  books->Next();  // Kim
  EXPECT_TRUE(files->IsEmpty());
  books->First();
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"dune.mobi"});
  // An empty key goes to the first record, a key past the last one to the last.
  books->FindNearest({Variant(u"")});
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Dune");
  books->FindNearest({Variant(u"Zz")});
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Kim");
  // The transaction of a window covers both tables after the reconnection too.
  database->StartTransaction();
  books->Edit();
  books->FieldByName(u"SZERZ")->SetAsString(u"Kipling");
  books->Post();
  database->Rollback();
  // The component may still hold the posted value after the rollback, so the record is read again
  // before the check.
  books->Refresh();
  EXPECT_EQ(books->FieldByName(u"SZERZ")->AsString(), u"");
}

TEST_F(QdbTableLinksTest, TheFilesFollowTheBook) {
  EXPECT_EQ(Column(*files, u"FNEV"), (std::vector<std::u16string>{u"dune.epub", u"dune.pdf"}));
  books->Next();  // Emma
  EXPECT_TRUE(files->IsEmpty());
  books->Next();  // Kim
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"kim.txt"});
  // The count covers the linked records only: 1 of the 3 in the table.
  EXPECT_EQ(files->RecordCount(), 1);
}

TEST_F(QdbTableLinksTest, ScrollingTheMasterKeepsADetailRecordThatStillBelongs) {
  // The index on CIM puts the new record next to the first "Dune", so a single Next changes the
  // master record but not the link value.
  AppendRows(*books, {{{u"CIM", Variant(u"Dune")}, {u"SZERZ", Variant(u"second edition")}}});
  books->First();  // the first Dune
  files->Next();   // dune.pdf
  ASSERT_EQ(files->FieldByName(u"FNEV")->AsString(), u"dune.pdf");
  books->Next();  // the second Dune
  ASSERT_EQ(books->FieldByName(u"CIM")->AsString(), u"Dune");
  EXPECT_EQ(files->FieldByName(u"FNEV")->AsString(), u"dune.pdf");
  books->Next();  // Emma
  books->Next();  // Kim
  // The record number of "dune.pdf" is not among Kim's files, so MasterChanged falls back to the
  // first record.
  EXPECT_EQ(files->FieldByName(u"FNEV")->AsString(), u"kim.txt");
  EXPECT_EQ(files->RecordCount(), 1);
}

TEST_F(QdbTableLinksTest, AFilteredDetailFollowsTheMaster) {
  files->SetFilter(u"FNEV <> 'dune.pdf'");
  files->SetFiltered(true);
  // The detail's own filter and the link work together: of Dune's two files one is filtered out,
  // which leaves 1.
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"dune.epub"});
  EXPECT_EQ(files->RecordCount(), 1);
  books->Last();  // Kim
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"kim.txt"});
  books->First();  // Dune
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"dune.epub"});
  // Dropping the filter must leave the link in force, hence 2 records and not 3.
  files->SetFiltered(false);
  EXPECT_EQ(files->RecordCount(), 2);
}

TEST_F(QdbTableLinksTest, AnInsertTakesTheLinkFromTheMastersPendingEdit) {
  books->Next();  // Emma
  books->Edit();
  books->FieldByName(u"CIM")->SetAsString(u"Emma");
  // The master is still in edit state here, so the insert has to pass its unposted record to the
  // cursor for CIM to be filled.
  files->Append();
  files->FieldByName(u"FNEV")->SetAsString(u"emma.pdf");
  files->Post();
  EXPECT_EQ(files->FieldByName(u"CIM")->AsString(), u"Emma");
  books->Cancel();
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"emma.pdf"});
}

TEST_F(QdbTableLinksTest, CircularLinksAreRefused) {
  TDataSource filesSource(nullptr);
  filesSource.SetDataSet(files);
  // The files already follow the books, so letting the books follow the files would close the
  // circle.
  EXPECT_EQ(MessageOf([&] { books->SetMasterSource(&filesSource); }), u"Circular datalinks are not allowed");
}

TEST_F(QdbTableLinksTest, AMasterThatIsNoTableFiltersByValue) {
  files->Close();
  files->SetMasterSource(nullptr);
  files->Open();
  // Added while no master is set, so CIM stays null for the null master value tested below.
  AppendRows(*files, {{{u"FNEV", Variant(u"orphan.txt")}}});
  files->Close();
  TMemDataSet master(nullptr, {{u"CIM", ftString, 60}});
  master.Open();
  master.AppendRecord({Variant(u"Kim")});
  master.AppendRecord({Variant::Null()});
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(&master);
  files->SetMasterSource(&masterSource);
  files->SetMasterFields(u"CIM");
  files->Open();
  master.First();
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"kim.txt"});
  master.Next();
  // A null master value shows the records whose link field is null.
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"orphan.txt"});
  files->SetMasterSource(nullptr);
}

TEST_F(QdbTableLinksTest, AClosedMasterShowsEveryRecordInTheDetailsOrder) {
  files->Close();
  files->SetMasterSource(nullptr);
  files->Open();
  // Makes four records in all, two of them for "Dune". "a.txt" sorts first by FNEV although it was
  // added last, which tells index order from insertion order.
  AppendRows(*files, {{{u"CIM", Variant(u"Kim")}, {u"FNEV", Variant(u"a.txt")}}});
  files->Close();
  TMemDataSet master(nullptr, {{u"CIM", ftString, 60}});
  master.Open();
  master.AppendRecord({Variant(u"Dune")});
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(&master);
  files->SetIndexFieldNames(u"FNEV");
  files->SetMasterSource(&masterSource);
  files->SetMasterFields(u"CIM");
  files->Open();
  EXPECT_EQ(files->RecordCount(), 2);
  // Closing the master lifts the filter through a reopened cursor; all four records must then
  // appear, still ordered by FNEV.
  master.Close();
  EXPECT_EQ(Column(*files, u"FNEV"), (std::vector<std::u16string>{u"a.txt", u"dune.epub", u"dune.pdf", u"kim.txt"}));
  // The reopened cursor still hears of deletions through another component.
  files->First();
  TQdbTable& other = Table(u"K_All");
  other.Open();
  // Both components stand on "a.txt", so the deletion hits the very record that files is about to
  // edit.
  other.SetRecordNo(files->RecordNo());
  other.Delete();
  EXPECT_EQ(MessageOf([&] { files->Edit(); }), u"This record has been deleted");
  files->SetMasterSource(nullptr);
}

TEST_F(QdbTableLinksTest, RangesOfATwoFieldIndex) {
  files->Close();
  files->SetMasterSource(nullptr);
  files->SetIndexName(u"");
  files->Open();
  // Without an index a range is refused; position 0 means that the message begins with this text.
  EXPECT_EQ(MessageOf([&] { files->ApplyRange(); }).find(u"Setting range"), 0u);
  files->Close();
  files->AddIndex(u"ByBookAndName", u"CIM;FNEV", 0);
  files->SetIndexName(u"ByBookAndName");
  files->Open();
  // Both bounds share "Dune", so the second field decides: "dune.epub" lies between "dune.a" and
  // "dune.f", while "dune.pdf" lies beyond.
  files->SetRange({Variant(u"Dune"), Variant(u"dune.a")}, {Variant(u"Dune"), Variant(u"dune.f")});
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"dune.epub"});
  files->SetRange({Variant(u"Dune")}, {Variant(u"Dune")});
  EXPECT_EQ(files->RecordCount(), 2);
  files->CancelRange();
  EXPECT_EQ(files->RecordCount(), 3);
  files->SetRangeStart();
  files->FieldByName(u"CIM")->SetAsString(u"Kim");
  // From here the fields fill the end buffer instead of the start buffer. The start gives only
  // CIM, the end also "z", and "kim.txt" falls between them.
  files->SetRangeEnd();
  files->FieldByName(u"CIM")->SetAsString(u"Kim");
  files->FieldByName(u"FNEV")->SetAsString(u"z");
  files->ApplyRange();
  EXPECT_EQ(Column(*files, u"FNEV"), std::vector<std::u16string>{u"kim.txt"});
}

}  // namespace
