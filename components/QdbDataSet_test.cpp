/*
 * Checks how a table component moves through its records, identifies them by number or bookmark,
 * counts them and reacts to changes made elsewhere. Tests that need data call FiveBooks, whose
 * titles A to E get record numbers 1 to 5, equal to their KEV values. Several tests open a second
 * component on the same table, because deleting a record moves the last one into the freed number
 * and the first component has to cope with that.
 */
#include "components/QdbDataSet.h"

#include <gtest/gtest.h>

#include "components/QdbEngineApi.h"
#include "components/QdbTable.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {


// Reads the record number from the first four bytes of a bookmark, in the machine's byte order.
// The bookmark must hold at least four bytes, so an empty one may not be passed. Copying avoids
// any demand on the alignment of the buffer.
std::int32_t RecordNoOf(const TBookmark& bookmark) {
  std::int32_t recordNo = 0;
  std::memcpy(&recordNo, bookmark.data(), 4);
  return recordNo;
}

// SetUp only creates the table; each test opens it through its own components, which lets one
// start empty and others share it.
class QdbDataSetTest : public QdbComponentTest {
protected:
  void SetUp() override {
    QdbComponentTest::SetUp();
    CreateBooks();
  }
  // The books table with five titles, in insertion order.
  TQdbTable& FiveBooks() {
    TQdbTable& books = Table(u"K_data");
    books.Open();
    AppendRows(books, {{{u"CIM", Variant(u"A")}, {u"KEV", Variant(1)}},
                       {{u"CIM", Variant(u"B")}, {u"KEV", Variant(2)}},
                       {{u"CIM", Variant(u"C")}, {u"KEV", Variant(3)}},
                       {{u"CIM", Variant(u"D")}, {u"KEV", Variant(4)}},
                       {{u"CIM", Variant(u"E")}, {u"KEV", Variant(5)}}});
    books.First();
    return books;
  }
};

TEST_F(QdbDataSetTest, AnEmptyTableStandsAtBothEnds) {
  TQdbTable& books = Table(u"K_data");
  books.Open();
  books.First();
  EXPECT_TRUE(books.Bof());
  EXPECT_TRUE(books.Eof());
  // Without a current record both numbers are -1, unlike the 0 of a row being appended.
  EXPECT_EQ(books.RecordNo(), -1);
  EXPECT_EQ(books.RecNo(), -1);
  EXPECT_EQ(books.RecordCount(), 0);
  books.Next();
  EXPECT_TRUE(books.Eof());
}

TEST_F(QdbDataSetTest, NavigationVisitsEveryRecordBothWays) {
  TQdbTable& books = FiveBooks();
  EXPECT_EQ(Column(books, u"CIM"), (std::vector<std::u16string>{u"A", u"B", u"C", u"D", u"E"}));
  books.Last();
  std::vector<std::u16string> backwards;
  // Bof turns true only when Prior finds nothing before A, not on reaching A, so the first title
  // is still collected.
  while (!books.Bof()) {
    backwards.push_back(books.FieldByName(u"CIM")->AsString());
    books.Prior();
  }
  EXPECT_EQ(backwards, (std::vector<std::u16string>{u"E", u"D", u"C", u"B", u"A"}));
  EXPECT_EQ(books.RecordCount(), 5);
  books.First();
  books.MoveBy(2);
  EXPECT_EQ(books.FieldByName(u"CIM")->AsString(), u"C");
  EXPECT_EQ(books.RecNo(), 3);
  EXPECT_EQ(books.RecordNo(), 3);
}

TEST_F(QdbDataSetTest, BookmarksFindTheirRecordsAgain) {
  TQdbTable& books = FiveBooks();
  books.MoveBy(3);
  const TBookmark d = books.GetBookmark();
  books.First();
  const TBookmark a = books.GetBookmark();
  EXPECT_TRUE(books.BookmarkValid(d));
  EXPECT_EQ(books.CompareBookmarks(a, d), -1);
  EXPECT_EQ(books.CompareBookmarks(d, a), 1);
  EXPECT_EQ(books.CompareBookmarks(d, d), 0);
  // Two empty bookmarks are equal, and an empty one sorts after any of the others tested here.
  EXPECT_EQ(books.CompareBookmarks({}, {}), 0);
  EXPECT_EQ(books.CompareBookmarks({}, a), 1);
  EXPECT_EQ(books.CompareBookmarks(a, {}), -1);
  books.GotoBookmark(d);
  EXPECT_EQ(books.FieldByName(u"CIM")->AsString(), u"D");
  EXPECT_EQ(RecordNoOf(d), books.RecordNo());
  // Record numbers start at 1 and end at 5 here, so bookmarks holding 0 and 6 both name no record.
  EXPECT_FALSE(books.BookmarkValid(TBookmark{0, 0, 0, 0}));
  EXPECT_FALSE(books.BookmarkValid(TBookmark{6, 0, 0, 0}));
  EXPECT_FALSE(books.BookmarkValid({}));
}

TEST_F(QdbDataSetTest, RecordNumbersAndSequenceNumbers) {
  TQdbTable& books = FiveBooks();
  books.SetRecordNo(4);
  EXPECT_EQ(books.FieldByName(u"CIM")->AsString(), u"D");
  books.SetRecNo(2);
  EXPECT_EQ(books.FieldByName(u"CIM")->AsString(), u"B");
  EXPECT_EQ(MessageOf([&] { books.SetRecordNo(99); }).find(u"Setting to record number 99"), 0u);
  ASSERT_TRUE(books.IsSequenced());
  // The engine answers a number past the end with "the record does not exist".
  EXPECT_EQ(MessageOf([&] { books.SetRecNo(6); }).find(u"Setting to record number 6"), 0u);
  // Neither failed jump moved the cursor; it still stands where SetRecNo(2) put it.
  EXPECT_EQ(books.FieldByName(u"CIM")->AsString(), u"B");
  books.Append();
  // A new row has no number until it is posted, and reports 0 meanwhile.
  EXPECT_EQ(books.RecordNo(), 0);
  books.Cancel();
}

TEST_F(QdbDataSetTest, ACountUnderOnFilterRecordCountsTheAcceptedRecordsAndKeepsThePosition) {
  TQdbTable& books = FiveBooks();
  books.MoveBy(2);
  books.SetOnFilterRecord([](TDataSet* dataSet, bool& accept) {
    // Accepts the odd years 1, 3 and 5, that is A, C and E.
    accept = dataSet->FieldByName(u"KEV")->AsInteger() % 2 == 1;
  });
  books.SetFiltered(true);
  EXPECT_EQ(books.RecordCount(), 3);
  EXPECT_EQ(Column(books, u"CIM"), (std::vector<std::u16string>{u"A", u"C", u"E"}));
  books.MoveBy(1);
  books.SetOnFilterRecord([](TDataSet*, bool& accept) { accept = false; });
  // Asks the engine directly through the handle, so a count that left the cursor on another record
  // could not hide behind the component's buffers.
  const std::int32_t cursorRecord = QdbTableGetRecNo(books.Handle());
  EXPECT_EQ(books.RecordCount(), 0);
  EXPECT_EQ(QdbTableGetRecNo(books.Handle()), cursorRecord);
  EXPECT_TRUE(books.IsEmpty());
}

TEST_F(QdbDataSetTest, ARecordDeletedThroughAnotherComponentCannotBeEditedHere) {
  TQdbTable& shown = FiveBooks();
  shown.MoveBy(1);  // B, record 2
  TQdbTable& other = Table(u"K_data");
  other.Open();
  other.SetRecordNo(2);
  other.Delete();
  // The component still shows B, whose number 2 now belongs to E. Without this refusal, Edit or
  // Delete would hit the wrong book.
  EXPECT_EQ(MessageOf([&] { shown.Edit(); }), u"This record has been deleted");
  EXPECT_EQ(MessageOf([&] { shown.Delete(); }), u"This record has been deleted");
  // The record that moved into the freed number is shown under its new number.
  EXPECT_EQ(Column(shown, u"CIM"), (std::vector<std::u16string>{u"A", u"E", u"C", u"D"}));
  shown.SetRecordNo(2);
  EXPECT_EQ(shown.FieldByName(u"CIM")->AsString(), u"E");
}

TEST_F(QdbDataSetTest, AnEditOfTheRecordThatMovedLandsOnItsNewNumber) {
  TQdbTable& shown = FiveBooks();
  shown.Last();  // E, record 5
  TQdbTable& other = Table(u"K_data");
  other.Open();
  other.SetRecordNo(2);
  other.Delete();  // E moves into number 2
  // The component follows E from number 5 to 2 without a Refresh. Writing to the old number would
  // miss the record, as only four are left.
  EXPECT_EQ(shown.RecordNo(), 2);
  shown.Edit();
  EXPECT_EQ(shown.FieldByName(u"CIM")->AsString(), u"E");
  shown.FieldByName(u"KEV")->SetAsInteger(7);
  shown.Post();
  // The second component has to refresh before it is asked for the posted value.
  other.Refresh();
  other.SetRecordNo(2);
  EXPECT_EQ(other.FieldByName(u"CIM")->AsString(), u"E");
  EXPECT_EQ(other.FieldByName(u"KEV")->AsInteger(), 7);
  EXPECT_EQ(other.RecordCount(), 4);
}

TEST_F(QdbDataSetTest, VersionNamesComponentAndEngine) {
  // Component version first, engine version after the slash; a change of either number must be
  // repeated here.
  EXPECT_EQ(Table(u"K_data").Version(), u"6.1.8/8.1.2");
}

}  // namespace
