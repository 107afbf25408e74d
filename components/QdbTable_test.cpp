/*
 * Checks an open table component through its public calls: index order, cursor moves, key
 * searches, definitions, read-only opening and table locks. The fixture opens one books table with
 * four rows and puts the cursor on the first, and the tests then read the current title to see
 * where a call has left the cursor. Steps within a test build on each other, because the active
 * index and the cursor carry over from one call to the next. Refused calls are checked by their
 * message text, and several tests also check the state that must survive the refusal.
 */
#include "components/QdbTable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "components/QdbErrors.h"
#include "engine/storage/locking/QdbLocks.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Unicode.h"
#include "testing/ManualClock.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {


class QdbTableTest : public QdbComponentTest {
protected:
  void SetUp() override {
    QdbComponentTest::SetUp();
    books = &OpenBooks();
    // The rows go in as Dune, Emma, Kim, Beloved, so entry order differs from title order and a
    // test can tell which of the two is in force.
    AppendRows(*books, {{{u"CIM", Variant(u"Dune")}, {u"KSZO", Variant(u"sf")}},
                        {{u"CIM", Variant(u"Emma")}, {u"KSZO", Variant(u"novel")}},
                        {{u"CIM", Variant(u"Kim")}, {u"KSZO", Variant(u"novel")}},
                        {{u"CIM", Variant(u"Beloved")}, {u"KSZO", Variant(u"novel")}}});
    books->First();
  }
  std::u16string Title() { return books->FieldByName(u"CIM")->AsString(); }
  // Points at the table OpenBooks returned by reference; this class does not delete it.
  TQdbTable* books = nullptr;
};

TEST_F(QdbTableTest, AnIndexOrdersTheRecordsAndKeepsTheCurrentOne) {
  books->MoveBy(2);  // Kim
  // The name is accepted with its file extension and reads back without it.
  books->SetIndexName(u"CIM.qdbi");
  EXPECT_EQ(books->IndexName(), u"CIM");
  EXPECT_EQ(Title(), u"Kim");
  EXPECT_EQ(Column(*books, u"CIM"), (std::vector<std::u16string>{u"Beloved", u"Dune", u"Emma", u"Kim"}));
  books->Last();
  books->SetIndexName(u"CIM");  // the same name: nothing happens
  EXPECT_EQ(Title(), u"Kim");
  // A refused name must leave the index that was active before in force.
  EXPECT_EQ(MessageOf([&] { books->SetIndexName(u"Nothing"); }), u"The index Nothing does not exist");
  EXPECT_EQ(books->IndexName(), u"CIM");
  // The first field decides and the second breaks ties: the three "novel" rows come first by
  // title, and Dune follows because "sf" sorts after "novel".
  books->SetIndexFieldNames(u"KSZO;CIM");
  EXPECT_EQ(books->IndexName(), u"");
  EXPECT_EQ(Column(*books, u"CIM"), (std::vector<std::u16string>{u"Beloved", u"Emma", u"Kim", u"Dune"}));
  // Index fields count from 0, so 1 is the second field and 2 is already out of range.
  EXPECT_EQ(books->GetIndexField(1)->FieldName(), u"CIM");
  EXPECT_EQ(MessageOf([&] { books->GetIndexField(2); }), u"Active index has only 2 fields");
}

TEST_F(QdbTableTest, APostedRecordStaysCurrentInTheIndexOrder) {
  books->SetIndexName(u"CIM");
  books->FindKey({Variant(u"Emma")});
  // Carrie is entered while Emma is current, but the index places it between Beloved and Dune, so
  // the next record is Dune.
  books->Insert();
  books->FieldByName(u"CIM")->SetAsString(u"Carrie");
  books->Post();
  EXPECT_EQ(Title(), u"Carrie");
  books->Next();
  EXPECT_EQ(Title(), u"Dune");
  books->Edit();
  // Changing the key moves the record from behind Carrie to the end of the order, and the cursor
  // goes with it: the record before it is now Kim.
  books->FieldByName(u"CIM")->SetAsString(u"Zazie");
  books->Post();
  EXPECT_EQ(Title(), u"Zazie");
  books->Prior();
  EXPECT_EQ(Title(), u"Kim");
  EXPECT_EQ(Column(*books, u"CIM"), (std::vector<std::u16string>{u"Beloved", u"Carrie", u"Emma", u"Kim", u"Zazie"}));
}

TEST_F(QdbTableTest, EveryMoveRunsAfterScrollOnce) {
  books->SetIndexName(u"CIM");
  int before = 0, after = 0;
  books->BeforeScroll = [&](TDataSet*) { ++before; };
  books->AfterScroll = [&](TDataSet*) { ++after; };
  // The cases run in this order and each starts where the one before ended: Next gives Dune only
  // because First left the cursor on Beloved. Each case lands on another record than it started
  // from, so a scroll is due every time.
  const struct {
    const char* Move;
    std::function<void()> Run;
    const char16_t* Title;
  } cases[] = {
      {"First", [&] { books->First(); }, u"Beloved"},
      {"Next", [&] { books->Next(); }, u"Dune"},
      {"FindKey", [&] { books->FindKey({Variant(u"Kim")}); }, u"Kim"},
      {"FindNearest", [&] { books->FindNearest({Variant(u"E")}); }, u"Emma"},
      {"FindNearest past the end", [&] { books->FindNearest({Variant(u"Zz")}); }, u"Kim"},
      {"Locate", [&] { books->Locate(u"CIM", Variant(u"Dune"), 0); }, u"Dune"},
      {"Last", [&] { books->Last(); }, u"Kim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Move);
    // Setting both counters back makes the expected 1 belong to this move alone.
    before = after = 0;
    c.Run();
    EXPECT_EQ(Title(), c.Title);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
  }
}

TEST_F(QdbTableTest, AnUnknownIndexStopsTheOpenAndLeavesTheTableClosed) {
  books->Close();
  // While the table is closed the name is taken unchecked; the error comes from Open.
  books->SetIndexName(u"Nothing");
  EXPECT_EQ(MessageOf([&] { books->Open(); }), u"The index Nothing does not exist");
  EXPECT_FALSE(books->Active());
  // The failed Open must leave no handle behind, or the next Open would not start from a closed
  // table.
  EXPECT_EQ(books->Handle(), 0);
  books->SetIndexName(u"CIM");
  books->Open();
  EXPECT_EQ(Title(), u"Beloved");
}

TEST_F(QdbTableTest, KeySearches) {
  // FindKey without an active index fails with the message that names GotoKey.
  EXPECT_EQ(MessageOf([&] { books->FindKey({Variant(u"Kim")}); }), u"GotoKey needs an active index");
  books->SetIndexName(u"CIM");
  EXPECT_TRUE(books->FindKey({Variant(u"Emma")}));
  EXPECT_EQ(Title(), u"Emma");
  // An exact search that finds nothing returns false and does not move the cursor.
  EXPECT_FALSE(books->FindKey({Variant(u"Zorro")}));
  EXPECT_EQ(Title(), u"Emma");
  // No title equals "E", so the search stops at the first one not below it, Emma; "Zz" lies past
  // all titles and gives the last record.
  books->FindNearest({Variant(u"E")});
  EXPECT_EQ(Title(), u"Emma");
  books->FindNearest({Variant(u"Zz")});
  EXPECT_EQ(Title(), u"Kim");
  // After SetKey the assignment to the field fills the search key and not the current record.
  books->SetKey();
  books->FieldByName(u"CIM")->SetAsString(u"Dune");
  EXPECT_TRUE(books->GotoKey());
  EXPECT_EQ(Title(), u"Dune");
  books->EditKey();
  books->FieldByName(u"CIM")->SetAsString(u"Bel");
  books->GotoNearest();
  EXPECT_EQ(Title(), u"Beloved");
  books->SetIndexName(u"");
  // find returning 0 means that the message begins with these words; the rest is not compared.
  EXPECT_EQ(MessageOf([&] { books->GotoNearest(); }).find(u"Searching nearest record"), 0u);
}

// The fields of a key are those of the index active at each search, of the definitions
// read last and of the fields the table has at the time (made again when it opens again).
TEST_F(QdbTableTest, AKeySearchTakesTheFieldsOfTheIndexAndTheFieldsOfTheMoment) {
  books->SetIndexName(u"CIM");
  EXPECT_TRUE(books->FindKey({Variant(u"Emma")}));
  books->AddIndex(u"ByWord", u"KSZO", 0);
  // The same call now has to match its value against KSZO; "sf" occurs only in Dune's row.
  books->SetIndexName(u"ByWord");
  EXPECT_TRUE(books->FindKey({Variant(u"sf")}));
  EXPECT_EQ(Title(), u"Dune");
  books->SetIndexName(u"CIM");
  books->FindNearest({Variant(u"Ki")});
  EXPECT_EQ(Title(), u"Kim");
  books->Close();
  books->Open();
  // The index was not set again after reopening, so the search also shows that the table kept its
  // index name.
  EXPECT_TRUE(books->FindKey({Variant(u"Beloved")}));
  EXPECT_EQ(Title(), u"Beloved");
  books->DeleteIndex(u"ByWord");
  books->SetIndexName(u"CIM");
  EXPECT_TRUE(books->FindKey({Variant(u"Dune")}));
  EXPECT_EQ(Title(), u"Dune");
}

TEST_F(QdbTableTest, AKeyOfFewerValuesComparesTheirFieldsOnly) {
  books->AddIndex(u"ByWordAndTitle", u"KSZO;CIM", 0);
  books->SetIndexName(u"ByWordAndTitle");
  // With one value for an index of two fields, all three "novel" rows match, and the first of them
  // in index order is Beloved.
  EXPECT_TRUE(books->FindKey({Variant(u"novel")}));
  EXPECT_EQ(Title(), u"Beloved");
  EXPECT_TRUE(books->FindKey({Variant(u"novel"), Variant(u"Kim")}));
  EXPECT_EQ(Title(), u"Kim");
  // Both values occur in the table but not in one row, as Dune is "sf"; the cursor stays on Kim.
  EXPECT_FALSE(books->FindKey({Variant(u"novel"), Variant(u"Dune")}));
  EXPECT_EQ(Title(), u"Kim");
}

TEST_F(QdbTableTest, GotoCurrentAdoptsTheOtherComponentsRecord) {
  TQdbTable& other = Table(u"K_data");
  other.Open();
  // The second component has no index set, so its last record is the last one entered, Beloved.
  other.Last();
  books->GotoCurrent(other);
  EXPECT_EQ(Title(), u"Beloved");
  TQdbTable& files = Table(u"K_All");
  files.Open();
  EXPECT_EQ(MessageOf([&] { books->GotoCurrent(files); }), u"Source and destination tables are incompatible");
}

TEST_F(QdbTableTest, DefinitionsAreReadBack) {
  TStringList names;
  books->GetIndexNames(names);
  EXPECT_NE(names.IndexOf(u"CIM"), -1);
  EXPECT_NE(names.IndexOf(u"KSZO"), -1);
  TIndexDef* cim = books->IndexDefs().FindDef(u"CIM");
  ASSERT_NE(cim, nullptr);
  EXPECT_EQ(cim->Fields, u"CIM");
  EXPECT_EQ(books->ShortName(), u"K_DATA");
  EXPECT_TRUE(books->Exists());
  // An open table gives the bare file name, a closed one puts the location in front.
  EXPECT_EQ(books->TableFileName(), u"K_data.qdbt");
  books->Close();
  EXPECT_EQ(books->TableFileName(), location + u"/K_data.qdbt");
  TQdbTable& missing = Table(u"Missing");
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.TableFileName(), location + u"/Missing.qdbt");
}

TEST_F(QdbTableTest, ATableFileThatCannotBeWrittenOpensReadOnly) {
  books->Close();
  // Taken while the table is closed, when the name includes the directory that chmod needs.
  const std::u16string file = books->TableFileName();
  // File permissions are checked when a file is opened, so the database lets go of its files
  // before the mode changes.
  database->SetConnected(false);
  ASSERT_EQ(chmod(Utf16ToUtf8(file).c_str(), 0444), 0);
  database->SetConnected(true);
  books->Open();
  EXPECT_FALSE(books->CanModify());
  EXPECT_EQ(books->RecordCount(), 4);
  books->Close();
  books->SetReadOnly(true);
  books->Open();
  EXPECT_FALSE(books->CanModify());
}

TEST_F(QdbTableTest, ALockedTableRefusesAnotherSessionsLock) {
  TQdbTable& elsewhere = InAnotherSession(u"K_data");
  books->LockTable(tltTotalLock);
  {
    // The refused lock is waited for on a clock that moves as the engine sleeps.
    testing_support::ManualClock clock;
    // Declared after the clock, so it is destroyed first and the clock outlives its use as the
    // time source.
    os::ScopedTimeSource time(clock);
    EXPECT_EQ(MessageOf([&] { elsewhere.LockTable(tltTotalLock); }).find(u"Locking table K_data"), 0u);
  }
  books->UnlockTable(tltTotalLock);
  // The request refused above succeeds once the first session has released its lock.
  elsewhere.LockTable(tltTotalLock);
  elsewhere.UnlockTable(tltTotalLock);
  EXPECT_GE(books->GetUsage().UserCount, 1);
}

}  // namespace
