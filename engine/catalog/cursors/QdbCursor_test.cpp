/*
 * Drives a single cursor over the bench's Books relation and checks what callers of the table
 * interface see: result codes, positions, walking orders, marks, editing and blob transfers. A
 * test usually adds six books, sets an index, range, filter or marks, and then compares the record
 * numbers met on a full walk with a fixed list. Refused calls are checked twice over: for their
 * code and for leaving the earlier position or path in place. The relation is also read and
 * written directly, which lets a test tell what was stored from what the cursor reports.
 */
#include "engine/catalog/cursors/QdbCursor.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "testing/QdbCursorDoubles.h"
#include "testing/QdbIndexSlot.h"

namespace {

using testing_support::CursorBench;
using Numbers = std::vector<int32_t>;

// The six books of CursorBench::AddSixBooks.
class CursorTest : public ::testing::Test, public CursorBench {
protected:
  // The member order matters: handle is declared before cursor and so is initialised first, and
  // the look-up of the cursor needs it.
  CursorTest() : handle(NewCursor(books)), cursor(Cursor(handle)) {}
  // The derived destructor runs before that of the bench, so the cursors close against relations
  // that still exist.
  ~CursorTest() override { CursorTable().Clear(); }

  // A record image of Books with only the year set.
  std::vector<uint8_t> YearImage(int32_t year) {
    // The image has the full record size because SetUserRange raises ERangeError for a shorter
    // one; the bytes outside the year stay zero.
    std::vector<uint8_t> record(size_t(Books().GetRecordSize()), 0);
    Books().SetInt32(record, 3, year, false);
    return record;
  }
  // Reads from the relation by record number without the cursor, so it shows what was really
  // stored and leaves the cursor's position alone.
  std::u16string TitleOf(int32_t recNo) {
    std::vector<uint8_t> record(size_t(Books().GetRecordSize()), 0);
    Books().ReadRecord(recNo, record);
    std::u16string title;
    Books().GetWideString(record, 2, title);
    return title;
  }

  int16_t handle;
  TQdbCursor& cursor;
};

TEST_F(CursorTest, NavigationAnswersInterfaceCodes) {
  // On an empty relation moving fails with the no-record code and raises nothing.
  EXPECT_EQ(cursor.First().Number(), kQdbErrNoRecord);
  EXPECT_EQ(cursor.Last().Number(), kQdbErrNoRecord);
  EXPECT_EQ(cursor.MoveBy(1).Number(), kQdbErrNoRecord);
  AddSixBooks();
  // First and Last answer 1 when they land on a record, while Next and MoveBy answer 0 for
  // success; callers must not compare the two kinds alike.
  EXPECT_EQ(cursor.First().Number(), 1);
  EXPECT_EQ(cursor.RecordNo(), 1);
  EXPECT_EQ(cursor.Next().Number(), 0);
  // Next went from record 1 to 2, so two more steps end on 4.
  EXPECT_EQ(cursor.MoveBy(2).Number(), 0);
  EXPECT_EQ(cursor.RecordNo(), 4);
  EXPECT_EQ(cursor.MoveBy(10).Number(), kQdbErrNoRecord);
  EXPECT_EQ(cursor.Last().Number(), 1);
  EXPECT_EQ(cursor.RecordNo(), 6);
  // Without an index the path is the record order, so sequence number 3 is also record 3.
  EXPECT_EQ(cursor.SetSequenceNo(3), TQdbInterfaceResult::Success(3));
  EXPECT_EQ(cursor.RecordNo(), 3);
  EXPECT_EQ(cursor.GetSequenceNo(), 3);
  EXPECT_EQ(cursor.SetSequenceNo(99), TQdbInterfaceResult(TQdbResultCode::NoRecord));
  EXPECT_EQ(cursor.RecordCount(), 6);
}

TEST_F(CursorTest, SetRecordNoKeepsThePositionForARecordOutsideThePath) {
  AddSixBooks();
  ASSERT_EQ(cursor.SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());
  // The full order by year is 2 6 5 3 1 4. The range up to 1950 cuts off the last two, so record 1
  // exists but cannot be reached on this path.
  ASSERT_EQ(cursor.SetUserRange(YearImage(1800), YearImage(1950), 0, 0), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(cursor), (Numbers{2, 6, 5, 3}));
  ASSERT_EQ(cursor.SetRecordNo(5), TQdbInterfaceResult::Success(5));
  EXPECT_EQ(cursor.SetRecordNo(1), TQdbInterfaceResult(TQdbResultCode::NoRecord));  // 1965 lies outside the range
  EXPECT_EQ(cursor.RecordNo(), 5);
  // Record 7 is past the six stored ones, and -2 is refused as well. Both leave the cursor on
  // record 5.
  EXPECT_EQ(cursor.SetRecordNo(7), TQdbInterfaceResult(TQdbResultCode::NoRecord));
  EXPECT_EQ(cursor.SetRecordNo(-2), TQdbInterfaceResult(TQdbResultCode::NoRecord));
  EXPECT_EQ(cursor.RecordNo(), 5);
  // Unlike -2, the number -1 is accepted: it takes the cursor off its record, and RecordNo answers
  // -1 afterwards.
  EXPECT_EQ(cursor.SetRecordNo(-1), TQdbInterfaceResult::Success());
  EXPECT_EQ(cursor.RecordNo(), -1);
}

TEST_F(CursorTest, IndexesAndSortOrdersGiveTheCursorItsOwnPath) {
  AddSixBooks();
  struct Case {
    const char16_t* sortOrder;
    Numbers walk;
  };
  // The leading minus asks for descending order, so its walk is the Year walk read backwards. The
  // empty order returns to record number order.
  for (const Case& c : {Case{u"Year", {2, 6, 5, 3, 1, 4}}, Case{u"-Year", {4, 1, 3, 5, 6, 2}},
                        Case{u"Title", {4, 1, 2, 5, 6, 3}}, Case{u"", {1, 2, 3, 4, 5, 6}},
                        Case{u"AuthorId", {1, 5, 2, 4, 6, 3}}}) {
    // Copies each char16_t into a char, which keeps the text readable because the names used here
    // are plain ASCII.
    SCOPED_TRACE(std::string(c.sortOrder, c.sortOrder + std::char_traits<char16_t>::length(c.sortOrder)));
    ASSERT_EQ(cursor.SetSortOrder(c.sortOrder), TQdbInterfaceResult::Success());
    EXPECT_EQ(Walk(cursor), c.walk);
  }
  // The order by author had no index: one was made.
  EXPECT_GE(SlotOf(Books().GetIndexNo(u"tmp001")), 0);
  // The second argument true walks the index backwards: 2 6 5 3 1 4 becomes 4 1 3 5 6 2. The two
  // refused calls below must leave exactly this path in force.
  ASSERT_EQ(cursor.SetIndex(u"ByYear", true), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(cursor), (Numbers{4, 1, 3, 5, 6, 2}));
  EXPECT_EQ(cursor.SetIndex(u"NoSuchIndex", false), TQdbInterfaceResult(TQdbResultCode::NoIndex));
  EXPECT_EQ(cursor.SetSortOrder(u"NoSuchColumn"), TQdbInterfaceResult(TQdbResultCode::InvalidIndexDef));
  EXPECT_EQ(Walk(cursor), (Numbers{4, 1, 3, 5, 6, 2}));
}

TEST_F(CursorTest, SetIndexWithTheCurrentOrderDoesNotRebuild) {
  AddSixBooks();
  ASSERT_EQ(cursor.SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());
  // The seventh book goes in behind the cursor's back, so the path the cursor built before no
  // longer covers the relation and it reports itself dirty.
  AddBooks({{u"Clarissa", 1748, 4}});
  ASSERT_TRUE(cursor.Dirty());
  // The order asked for is the current one, so the call succeeds without building the path again
  // and the cursor stays dirty. Only the change to ByTitle builds a new path and clears the state.
  EXPECT_EQ(cursor.SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());
  EXPECT_TRUE(cursor.Dirty());
  EXPECT_EQ(cursor.SetIndex(u"ByTitle", false), TQdbInterfaceResult::Success());
  EXPECT_FALSE(cursor.Dirty());
}

TEST_F(CursorTest, AccessPathsByName) {
  AddSixBooks();
  EXPECT_EQ(cursor.SetAccess(u"bytitle", false), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(cursor), (Numbers{4, 1, 2, 5, 6, 3}));
  // The path over the marks needs marks: with none set, the name is refused like that of an
  // unknown index.
  EXPECT_EQ(cursor.SetAccess(u"Markierung", false), TQdbInterfaceResult(TQdbResultCode::InvalidAccess));
  EXPECT_EQ(cursor.SetAccess(u"NoSuchIndex", true), TQdbInterfaceResult(TQdbResultCode::InvalidAccess));
  cursor.AddMark(3);
  cursor.AddMark(1);
  // The marks become the path in the order they were set, 3 before 1, and not in record order.
  // Access names are matched without regard to letter case.
  ASSERT_EQ(cursor.SetAccess(u"MARKIERUNG", true), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(cursor), (Numbers{3, 1}));
  EXPECT_EQ(cursor.CountMarks(), 0);  // the marks are the path now
  // Leaving the marks path hands the two marks back to the cursor, while the accessor's own
  // bookmark list ends up empty.
  ASSERT_EQ(cursor.SetAccess(u"nummer", true), TQdbInterfaceResult::Success());
  EXPECT_EQ(cursor.CountMarks(), 2);
  EXPECT_EQ(Walk(cursor), (Numbers{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(cursor.Accessor().Bookmarks().Count(), 0);
}

TEST_F(CursorTest, TheUserRangeHoldsOnlyOnItsIndex) {
  AddSixBooks();
  EXPECT_EQ(cursor.SetUserRange(YearImage(1800), YearImage(1950), 0, 0),
            TQdbInterfaceResult(TQdbResultCode::InvalidAccess));
  ASSERT_EQ(cursor.SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());
  // Both bounds are inclusive: record 2 is from 1815 and record 3 from 1922, and both appear on
  // the walk.
  ASSERT_EQ(cursor.SetUserRange(YearImage(1815), YearImage(1922), 0, 0), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(cursor), (Numbers{2, 6, 5, 3}));
  // Four bytes are fewer than a record needs. The call raises before it changes anything: the
  // range set above still holds when ByYear comes back further down.
  const std::vector<uint8_t> shortImage(4, 0);
  EXPECT_THROW(cursor.SetUserRange(shortImage, YearImage(1922), 0, 0), ERangeError);
  // Its bounds are items of ByYear: on another index they do not apply.
  ASSERT_EQ(cursor.SetIndex(u"ByTitle", false), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(cursor), (Numbers{4, 1, 2, 5, 6, 3}));
  ASSERT_EQ(cursor.SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(cursor), (Numbers{2, 6, 5, 3}));
  cursor.ClearUserRange();
  EXPECT_EQ(Walk(cursor), (Numbers{2, 6, 5, 3, 1, 4}));
}

TEST_F(CursorTest, MarksAreKeptAndHandedOut) {
  AddSixBooks();
  cursor.AddMark(6);
  cursor.AddMark(3);
  cursor.AddMark(5);
  EXPECT_EQ(cursor.UserFilterKind(), tfkBookmarks);
  // Marks are accepted from 1 to the record count, here 6. AddMark raises for numbers outside
  // that, whereas IsMarked simply answers false.
  for (int32_t outside : {0, -1, 7}) {
    SCOPED_TRACE(outside);
    try {
      cursor.AddMark(outside);
      ADD_FAILURE() << "no exception";
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), 19);
    }
  }
  EXPECT_FALSE(cursor.IsMarked(0));
  EXPECT_TRUE(cursor.IsMarked(3));
  cursor.ToggleMark(4);
  EXPECT_TRUE(cursor.IsMarked(4));
  cursor.ToggleMark(4);
  EXPECT_FALSE(cursor.IsMarked(4));

  // The buffer gets as many marks as it holds, nothing beyond.
  std::vector<uint8_t> buffer(10, 0xEE);
  // A mark takes four bytes, low byte first. Nine bytes therefore hold two whole marks, 6 and 3,
  // and the ninth byte keeps its 0xEE.
  EXPECT_EQ(cursor.GetMarks(std::span(buffer).first(9)), 2);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{6, 0, 0, 0, 3, 0, 0, 0, 0xEE, 0xEE}));
  EXPECT_EQ(cursor.CountMarks(), 3);

  EXPECT_EQ(cursor.SortMarks(u"Title"), TQdbInterfaceResult::Success());  // Kim, Persuasion, Ulysses
  TQdbBookmarkList marks;
  cursor.GetMarks(marks);
  EXPECT_EQ((Numbers{marks.GetItem(0), marks.GetItem(1), marks.GetItem(2)}), (Numbers{5, 6, 3}));

  // Adding does not look for an earlier mark of the same record, so the list now holds 3 twice;
  // removing has to take out both entries.
  cursor.AddMark(3);  // marked twice
  cursor.RemoveMark(3);
  EXPECT_FALSE(cursor.IsMarked(3));
}

TEST_F(CursorTest, MarksFollowDeletedAndMovedRecords) {
  AddSixBooks();
  std::vector<int32_t> told;
  cursor.OnChangeProc = [&](int16_t session, int16_t table, int32_t deleted, int32_t moved) {
    told = {session, table, deleted, moved};
  };
  cursor.AddMark(1);
  cursor.AddMark(6);
  // The second mark of record 6 checks that each entry is renumbered when the record moves, not
  // just the first one found.
  cursor.AddMark(6);
  cursor.AddMark(3);
  ASSERT_EQ(cursor.SetRecordNo(1), TQdbInterfaceResult::Success(1));
  // Deleting record 1 moves record 6 into its place.
  ASSERT_EQ(cursor.DeleteRecord(), TQdbInterfaceResult::Success());
  // The callback gets the session 7, the table handle, the deleted record 1 and the old number 6
  // of the record that filled the gap.
  EXPECT_EQ(told, (std::vector<int32_t>{7, handle, 1, 6}));
  TQdbBookmarkList marks;
  cursor.GetMarks(marks);
  // Of the four entries 1, 6, 6, 3 the one for the deleted record goes and both sixes become 1,
  // which leaves three.
  EXPECT_EQ(marks.Count(), 3);
  EXPECT_EQ(cursor.IsMarked(1), true);  // Persuasion, now record 1, marked twice
  EXPECT_EQ(cursor.IsMarked(6), false);
  EXPECT_TRUE(cursor.Dirty());
}

TEST_F(CursorTest, GotoMarkStepsToMarkedRecords) {
  AddSixBooks();
  ASSERT_EQ(cursor.SetRecordNo(4), TQdbInterfaceResult::Success(4));
  EXPECT_EQ(cursor.GotoMark(1, true), TQdbInterfaceResult(TQdbResultCode::NoRecord));
  EXPECT_EQ(cursor.RecordNo(), 4);
  cursor.AddMark(5);
  cursor.AddMark(2);
  ASSERT_EQ(cursor.SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());  // 2 6 5 3 1 4
  // On the path 2 6 5 3 1 4 the marked records are 2 and 5. With true the search starts at the end
  // of the path that the direction comes from, with false at the current record.
  EXPECT_EQ(cursor.GotoMark(1, true), TQdbInterfaceResult::Success(1));
  EXPECT_EQ(cursor.RecordNo(), 2);
  EXPECT_EQ(cursor.GotoMark(1, false), TQdbInterfaceResult::Success(1));
  EXPECT_EQ(cursor.RecordNo(), 5);
  // Record 5 is the last marked one in path order. The refused step leaves the cursor there, and
  // the next call searches backwards from the path's end.
  EXPECT_EQ(cursor.GotoMark(1, false), TQdbInterfaceResult(TQdbResultCode::NoRecord));
  EXPECT_EQ(cursor.GotoMark(-1, true), TQdbInterfaceResult::Success(1));
  EXPECT_EQ(cursor.RecordNo(), 5);
  EXPECT_EQ(cursor.GotoMark(-1, false), TQdbInterfaceResult::Success(1));
  EXPECT_EQ(cursor.RecordNo(), 2);
}

TEST_F(CursorTest, AppendEditAndDeleteThroughRecordImages) {
  AddSixBooks();
  EXPECT_EQ(cursor.AppendConfirm(), TQdbInterfaceResult(TQdbResultCode::NotEditing));
  ASSERT_EQ(cursor.Append(), TQdbInterfaceResult::Success());
  std::vector<uint8_t> record(size_t(cursor.RecordSize()));
  // Record images go round through the caller: the cursor fills the buffer, the relation's setters
  // change it, and SetRecord puts it back before the confirm stores it.
  cursor.GetRecord(record);
  Books().SetWideString(record, 2, u"Middlemarch", false);
  Books().SetInt32(record, 3, 1871, false);
  cursor.SetRecord(record);
  ASSERT_EQ(cursor.AppendConfirm(), TQdbInterfaceResult::Success());
  EXPECT_EQ(cursor.RecordNo(), 7);
  EXPECT_EQ(TitleOf(7), u"Middlemarch");

  EXPECT_EQ(cursor.EditConfirm(), TQdbInterfaceResult(TQdbResultCode::NotEditing));
  ASSERT_EQ(cursor.Edit(), TQdbInterfaceResult::Success());
  EXPECT_TRUE(cursor.IsEditingRecord(books, 7));
  // The column is called Title, so the field name is matched without regard to letter case.
  EXPECT_EQ(cursor.SetFieldAsStringW({}, u"title", u"Middlemarch, a Study"), TQdbInterfaceResult::Success());
  // A refused field change does not end the edit: the confirm below still succeeds and stores the
  // title set before.
  EXPECT_EQ(cursor.SetFieldAsStringW({}, u"NoSuchColumn", u"x"), TQdbInterfaceResult(TQdbResultCode::UnknownColumn));
  // A text that is no year is refused with its engine error.
  EXPECT_EQ(cursor.SetFieldAsString({}, u"Year", "eighteen"), TQdbInterfaceResult(TQdbResultCode::Engine));
  EXPECT_NE(services.LastErrorCode(), 0);
  ASSERT_EQ(cursor.EditConfirm(), TQdbInterfaceResult::Success());
  EXPECT_FALSE(cursor.IsEditingRecord(books, 7));
  EXPECT_EQ(TitleOf(7), u"Middlemarch, a Study");

  ASSERT_EQ(cursor.Append(), TQdbInterfaceResult::Success());
  // Cancelling returns the cursor to record 7, where it stood before the append, and ends the
  // editing state, so a second cancel is refused.
  ASSERT_EQ(cursor.AppendCancel(), TQdbInterfaceResult::Success());
  EXPECT_EQ(cursor.RecordNo(), 7);
  EXPECT_EQ(cursor.AppendCancel(), TQdbInterfaceResult(TQdbResultCode::NotEditing));

  ASSERT_EQ(cursor.SetRecordNo(2), TQdbInterfaceResult::Success(2));
  ASSERT_EQ(cursor.DeleteRecord(), TQdbInterfaceResult::Success());
  // Six books and Middlemarch make seven; the deletion leaves six.
  EXPECT_EQ(Books().GetRecordCount(), 6);
  Books().SetRights(0x100);  // no rights left
  EXPECT_FALSE(cursor.CanModify());
  // With the rights gone the two calls are refused with different codes: Append answers
  // CannotWrite and Edit answers NoAccessNow.
  EXPECT_EQ(cursor.Append(), TQdbInterfaceResult(TQdbResultCode::CannotWrite));
  EXPECT_EQ(cursor.Edit(), TQdbInterfaceResult(TQdbResultCode::NoAccessNow));
}

TEST_F(CursorTest, APendingMemoSurvivesTheRecordRoundTrip) {
  ASSERT_EQ(cursor.Append(), TQdbInterfaceResult::Success());
  const std::string text = "a memo not posted yet";
  ASSERT_EQ(cursor.SetBlob(5, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), TQdbInterfaceResult::Success());
  std::vector<uint8_t> record(size_t(cursor.RecordSize()));
  cursor.GetRecord(record);
  int32_t reference = 0;
  Books().GetBlockIdx(record, 5, reference);
  // A memo that is set but not yet posted shows in the record image as reference -1. Writing that
  // image back must not detach the waiting memo from the record.
  EXPECT_EQ(reference, -1);
  cursor.SetRecord(record);
  ASSERT_EQ(cursor.AppendConfirm(), TQdbInterfaceResult::Success());

  int16_t blobType = 0;
  // The result's value is the blob's length, which the caller needs to size its buffer before
  // PerformGetBlob.
  ASSERT_EQ(cursor.InitGetBlob(5, -1, blobType), TQdbInterfaceResult::Success(int32_t(text.size())));
  std::string back(text.size(), '\0');
  ASSERT_EQ(cursor.PerformGetBlob(std::span(reinterpret_cast<uint8_t*>(back.data()), back.size())), TQdbInterfaceResult::Success());
  EXPECT_EQ(back, text);
  cursor.GetRecord(record);
  // After posting, the placeholder -1 has been replaced by a real block reference, which is
  // positive.
  Books().GetBlockIdx(record, 5, reference);
  EXPECT_GT(reference, 0);
}

TEST_F(CursorTest, BlobTransfersCheckFieldAndState) {
  AddSixBooks();
  cursor.First();
  int16_t blobType = 0;
  // Books has seven columns, so 0 and 8 are the numbers just outside the valid range at either
  // end.
  EXPECT_EQ(cursor.InitGetBlob(0, -1, blobType), TQdbInterfaceResult(TQdbResultCode::UnknownColumn));
  EXPECT_EQ(cursor.InitGetBlob(8, -1, blobType), TQdbInterfaceResult(TQdbResultCode::UnknownColumn));
  EXPECT_EQ(cursor.InitGetBlob(2, -1, blobType), TQdbInterfaceResult(TQdbResultCode::Engine));  // no blob column
  EXPECT_EQ(cursor.InitSetBlob(5, 4), TQdbInterfaceResult(TQdbResultCode::NotEditing));
  ASSERT_EQ(cursor.Edit(), TQdbInterfaceResult::Success());
  struct Case {
    int16_t field;
    int32_t size;
    int16_t result;
  };
  // Column 2 holds no blob and is refused here as an unknown column, although reading it answers
  // Engine. Column 7 refuses three bytes and takes four, while column 5 takes three.
  for (const Case& c : {Case{0, 4, kQdbErrUnknownColumn}, Case{2, 4, kQdbErrUnknownColumn},
                        Case{7, 3, kQdbErrUnknownColumn}, Case{7, 4, 0}, Case{5, 3, 0}}) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(cursor.InitSetBlob(c.field, c.size).Number(), c.result);
    // Called after a refused start too, so that the next case does not begin inside an unfinished
    // transfer.
    cursor.DoneSetBlob();
  }
}

TEST_F(CursorTest, QueriesCheckTheFieldNumber) {
  TQdbFieldSpec description{};
  EXPECT_EQ(cursor.GetFieldSpec(0, description), TQdbInterfaceResult(TQdbResultCode::UnknownColumn));
  EXPECT_EQ(cursor.GetFieldSpec(3, description), TQdbInterfaceResult::Success());
  // The data type comes back as the value of a successful result, not through an output argument.
  EXPECT_EQ(cursor.GetDataType(3), TQdbInterfaceResult::Success(ctLongInt));
  EXPECT_EQ(cursor.GetDataType(99), TQdbInterfaceResult(TQdbResultCode::UnknownColumn));
  EXPECT_EQ(cursor.GetCountFields(), 7);
  std::u16string text;
  EXPECT_EQ(cursor.GetLinkInfo(2, 1, text), TQdbInterfaceResult(TQdbResultCode::UnknownColumn));  // no link column
  EXPECT_TRUE(cursor.CanModify());
  EXPECT_TRUE(cursor.IsSequenced());
  EXPECT_TRUE(RltnIdxSetContains(cursor.BaseFiles(), authors));  // Books links to Authors
  EXPECT_TRUE(RltnIdxSetContains(cursor.GetBrowseFiles(), books));
}

}  // namespace

namespace {

// The indicator starts at -1, so the 1 found after the call was really written. The year 1922
// arrives low byte first as 130 and 7, and 130 + 7 * 256 = 1922.
TEST_F(CursorTest, AFieldOfTheCurrentRecordConvertsToTheCallersType) {
  AddSixBooks();
  ASSERT_EQ(cursor.SetRecordNo(3), TQdbInterfaceResult::Success(3));
  std::array<uint8_t, 4> value{};
  int16_t indicator = -1;
  // As a 32-bit integer.
  ASSERT_EQ(cursor.GetRecordField({}, 3, 1, value, indicator), TQdbInterfaceResult::Success());
  EXPECT_EQ(indicator, 1);
  EXPECT_EQ(value[0] | (value[1] << 8), 1922);
  EXPECT_EQ(cursor.GetRecordField({}, 8, 1, value, indicator), TQdbInterfaceResult(TQdbResultCode::UnknownColumn));
  // The relation's own failure (no interface code) becomes the interface's wrong type.
  std::array<uint8_t, 2> tooSmall{};
  EXPECT_EQ(cursor.GetRecordField({}, 3, 1, tooSmall, indicator), TQdbInterfaceResult(TQdbResultCode::WrongColumnType));
}

TEST_F(CursorTest, PositionsPassBetweenTheCursorAndTheCatalogsAccessors) {
  AddSixBooks();
  // The catalogue's default accessor has a position of its own. AttachTable copies it into the
  // cursor (4), and RestoreTable copies the cursor's back into the accessor set (2).
  TQdbAccessor& shared = *catalog.GetAccessor(books);
  ASSERT_EQ(shared.GotoRecord(4), TQdbEngineResult::Success());
  cursor.AttachTable();
  EXPECT_EQ(cursor.RecordNo(), 4);
  ASSERT_EQ(cursor.SetRecordNo(2), TQdbInterfaceResult::Success(2));
  cursor.RestoreTable(catalog.AccessorSet());
  EXPECT_EQ(shared.RecordNo(), 2);
}

TEST_F(CursorTest, AClonedCursorStartsWithoutFilterOrMarks) {
  AddSixBooks();
  cursor.AddMark(2);
  cursor.SetUserSqlFilter(u"$Year = 1815", tesQarnuSQL, 1, false);
  // The clone is opened inside the maker, so it is ready for use once Add returns its handle.
  const int16_t cloneHandle = CursorTable().Add([&](int16_t h) {
    auto clone = TQdbCursor::CreateClone(h, cursor);
    clone->Open();
    return clone;
  });
  TQdbCursor& clone = Cursor(cloneHandle);
  EXPECT_EQ(clone.RltnIdx(), books);
  EXPECT_EQ(clone.BaseFiles(), cursor.BaseFiles());
  EXPECT_EQ(clone.CountMarks(), 0);
  EXPECT_EQ(clone.ActiveFilterKind(), tfkNone);
  EXPECT_EQ(Walk(clone), (Numbers{1, 2, 3, 4, 5, 6}));
  // The original keeps its filter after cloning: 1815 matches record 2 alone, while the clone
  // walks all six.
  EXPECT_EQ(Walk(cursor), (Numbers{2}));
}

}  // namespace
