// The cursor's filter slots, static lists and rebuilds (QdbCursorFilters.cpp).
#include <gtest/gtest.h>

#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "testing/QdbCursorDoubles.h"

namespace {

using testing_support::CursorBench;
using Numbers = std::vector<int32_t>;

constexpr int kSql = tesQarnuSQL;
// These are the values the tests pass as the third argument of SetUserSqlFilter. Static and
// incremental fill a filter slot of their own, while remove, keep and add change the marks already
// there.
constexpr int32_t kStatic = 1, kRemoveMarks = 3, kKeepMarks = 6, kAddMarks = 7, kIncremental = 15;

// The six books of CursorBench::AddSixBooks.
class CursorFilterTest : public ::testing::Test, public CursorBench {
protected:
  // The expected lists below rest on this data: author 2 has records 2, 4 and 6, author 1 has 1
  // and 5, and by year the order is 2, 6, 5, 3, 1, 4.
  CursorFilterTest() {
    AddSixBooks();
    handle = NewCursor(books);
  }
  // This body runs before the CursorBench base is destroyed, so the cursors go while the tables
  // they read still exist.
  ~CursorFilterTest() override { CursorTable().Clear(); }

  TQdbCursor& C() { return Cursor(handle); }
  // Reads the user slot's list in the order it is kept, so the tests check order as well as
  // content.
  Numbers Marks() {
    TQdbBookmarkList marks;
    C().GetMarks(marks);
    Numbers numbers;
    // A negative position ends the list, which makes an empty list come out as an empty vector.
    for (int32_t at = marks.FindFirst(); at >= 0; at = marks.FindNext(at)) numbers.push_back(marks.GetItem(at));
    return numbers;
  }
  // Appends a book through the cursor: the cursor's answer.
  TQdbInterfaceResult AppendBook(const std::u16string& title, int32_t author) {
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. The
    // answer of the confirming call is left to the caller to judge.
    EXPECT_EQ(C().Append(), TQdbInterfaceResult::Success());
    C().SetFieldAsStringW({}, u"Title", title);
    C().SetFieldAsStringW({}, u"AuthorId", Format(u"%d", {author}));
    return C().AppendConfirm();
  }
  TQdbInterfaceResult ChangeAuthor(int32_t recNo, int32_t author) {
    EXPECT_EQ(C().SetRecordNo(recNo), TQdbInterfaceResult::Success(recNo));
    EXPECT_EQ(C().Edit(), TQdbInterfaceResult::Success());
    C().SetFieldAsStringW({}, u"AuthorId", Format(u"%d", {author}));
    return C().EditConfirm();
  }

  int16_t handle = 0;
};

TEST_F(CursorFilterTest, AStaticFilterPreparedInTheBackgroundIsActivatedAndParkedAgain) {
  // The order is set first, so that the prepared list has to follow it: Emma 1815, Persuasion
  // 1817, Beloved 1987 give 2, 6, 4 rather than 2, 4, 6.
  ASSERT_EQ(C().SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kStatic, true);
  EXPECT_EQ(C().UserFilterKind(), tfkStatic);
  EXPECT_EQ(Marks(), (Numbers{2, 6, 4}));  // the prepared list, in the cursor's order
  EXPECT_EQ(Walk(C()), (Numbers{2, 6, 5, 3, 1, 4}));

  // Activation moves the list from the user slot to the active slot: the walk narrows to three
  // records and no marks remain.
  C().ActivateFilter();
  EXPECT_EQ(C().ActiveFilterKind(), tfkStatic);
  EXPECT_EQ(C().UserFilterKind(), tfkNone);
  EXPECT_EQ(Walk(C()), (Numbers{2, 6, 4}));
  EXPECT_EQ(C().CountMarks(), 0);
  EXPECT_EQ(C().RecordCount(), 3);

  // The way back: the list returns to the user slot, still in year order, and the walk shows all
  // six records again.
  C().DeactivateFilter();
  EXPECT_EQ(C().ActiveFilterKind(), tfkNone);
  EXPECT_EQ(C().UserFilterKind(), tfkStatic);
  EXPECT_EQ(Marks(), (Numbers{2, 6, 4}));
  EXPECT_EQ(Walk(C()), (Numbers{2, 6, 5, 3, 1, 4}));
}

TEST_F(CursorFilterTest, ActivatedMarksAreWalkedExactlyAndComeBackAsMarks) {
  // Marked in descending order on purpose. A walk of 5, 2 proves that the order of marking holds,
  // where record order would give 2, 5.
  C().AddMark(5);
  C().AddMark(2);
  C().ActivateFilter();
  EXPECT_EQ(C().ActiveFilterKind(), tfkBookmarks);
  EXPECT_EQ(Walk(C()), (Numbers{5, 2}));
  EXPECT_EQ(C().CountMarks(), 0);
  C().DeactivateFilter();
  EXPECT_EQ(Marks(), (Numbers{5, 2}));
  EXPECT_EQ(Walk(C()), (Numbers{1, 2, 3, 4, 5, 6}));
}

TEST_F(CursorFilterTest, ActiveMarksSurviveAnOrderChange) {
  C().AddMark(5);
  C().AddMark(2);
  C().ActivateFilter();
  // Until here the walk would be 5, 2, as marked. The new order must sort the active list again
  // without dropping it.
  ASSERT_EQ(C().SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());
  EXPECT_EQ(C().ActiveFilterKind(), tfkBookmarks);
  EXPECT_EQ(Walk(C()), (Numbers{2, 5}));  // Emma 1815, Kim 1901
}

TEST_F(CursorFilterTest, AStaticFilterSetWithoutBackgroundReplacesTheActiveOne) {
  C().SetUserSqlFilter(u"$Year = 1815", kSql, kStatic, false);
  EXPECT_EQ(Walk(C()), (Numbers{2}));
  // No book satisfies both conditions, so a filter that narrowed the former one would show
  // nothing. Seeing 1 and 5 proves replacement.
  C().SetUserSqlFilter(u"$AuthorId = 1", tesQarnuPL, kStatic, false);
  EXPECT_EQ(Walk(C()), (Numbers{1, 5}));
  // Neither condition nor words: no filter.
  C().SetUserSqlFilter(u"", kSql, kStatic, false);
  EXPECT_EQ(C().ActiveFilterKind(), tfkNone);
  EXPECT_EQ(Walk(C()), (Numbers{1, 2, 3, 4, 5, 6}));
}

TEST_F(CursorFilterTest, AnIncrementalFilterHoldsAcrossOrderChanges) {
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kIncremental, false);
  EXPECT_EQ(C().ActiveFilterKind(), tfkIncremental);
  EXPECT_EQ(Walk(C()), (Numbers{2, 4, 6}));
  EXPECT_EQ(C().RecordCount(), 3);
  ASSERT_EQ(C().SetIndex(u"ByYear", false), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(C()), (Numbers{2, 6, 4}));

  // Prepared in the background, the second filter leaves the active one for author 2 in force
  // until ActivateFilter.
  C().SetUserSqlFilter(u"$AuthorId = 1", kSql, kIncremental, true);
  EXPECT_EQ(C().UserFilterKind(), tfkIncremental);
  EXPECT_EQ(Walk(C()), (Numbers{2, 6, 4}));
  C().ActivateFilter();
  EXPECT_EQ(Walk(C()), (Numbers{5, 1}));
  // Deactivating parks the filter for author 1 but does not bring back the one for author 2 that
  // it displaced, so all six records show.
  C().DeactivateFilter();
  EXPECT_EQ(Walk(C()), (Numbers{2, 6, 5, 3, 1, 4}));
  EXPECT_EQ(C().UserFilterKind(), tfkIncremental);
}

TEST_F(CursorFilterTest, MarkOperationsCombineAConditionWithTheMarks) {
  for (int32_t recNo : {1, 2, 3, 4}) C().AddMark(recNo);
  // Author 2 has 2, 4 and 6. Taking these from the marks 1, 2, 3, 4 leaves 1 and 3; record 6 was
  // not marked and changes nothing.
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kRemoveMarks, true);
  EXPECT_EQ(Marks(), (Numbers{1, 3}));
  C().SetUserSqlFilter(u"$AuthorId = 1", kSql, kAddMarks, true);
  EXPECT_EQ(Marks(), (Numbers{1, 3, 5}));  // record 1 is not marked twice
  // Keeping is an intersection: of the marks 1, 3, 5 only those of author 1 stay.
  C().SetUserSqlFilter(u"$AuthorId = 1", kSql, kKeepMarks, true);
  EXPECT_EQ(Marks(), (Numbers{1, 5}));
  C().SetUserSqlFilter(u"$AuthorId = 3", kSql, kAddMarks, false);  // only in the background
  EXPECT_EQ(Marks(), (Numbers{1, 5}));
  C().ClearMarks();
  // Keeping starts from the marks and not from the condition's records, so without marks the
  // result is empty instead of 1 and 5. The slot still counts as holding bookmarks.
  C().SetUserSqlFilter(u"$AuthorId = 1", kSql, kKeepMarks, true);
  EXPECT_EQ(Marks(), Numbers{});
  EXPECT_EQ(C().UserFilterKind(), tfkBookmarks);
}

TEST_F(CursorFilterTest, AddingMarksTakesOnlyRecordsTheCursorShows) {
  // The active filter shows record 1 alone, which limits what the next call can add although
  // author 1 also has record 5.
  C().SetUserSqlFilter(u"$Year = 1965", kSql, kStatic, false);
  C().SetUserSqlFilter(u"$AuthorId = 1", kSql, kAddMarks, true);
  EXPECT_EQ(Marks(), (Numbers{1}));  // Kim (5) is not shown
}

TEST_F(CursorFilterTest, AMarkOperationStartsFromThePendingIncrementalFilter) {
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kIncremental, true);
  // The pending filter stands for 2, 4 and 6. Removing the book of 1987, record 4, leaves 2 and 6,
  // and the slot now holds plain marks instead of an incremental filter.
  C().SetUserSqlFilter(u"$Year = 1987", kSql, kRemoveMarks, true);
  EXPECT_EQ(C().UserFilterKind(), tfkBookmarks);
  EXPECT_EQ(Marks(), (Numbers{2, 6}));
}

TEST_F(CursorFilterTest, ConditionsThatCannotBeMadeLeaveOrClearTheUserSlot) {
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kStatic, true);
  // The exception must come before the user slot is touched, as the list prepared above is
  // expected unchanged. The unknown syntax further down does not throw and empties the slot
  // instead.
  EXPECT_THROW(C().SetUserSqlFilter(u"AuthorId", kSql, kStatic, true), EQdbEngine);
  EXPECT_EQ(Marks(), (Numbers{2, 4, 6}));
  // An unknown syntax makes no condition.
  C().SetUserSqlFilter(u"$AuthorId = 1", 2, kStatic, true);
  EXPECT_EQ(C().UserFilterKind(), tfkNone);
  EXPECT_EQ(C().CountMarks(), 0);
}

// The words are those of a full-text index over the titles, its dictionary the table Words;
// "+" joins words of which any one serves.
TEST_F(CursorFilterTest, WordFiltersSelectByTheWordsOfTheTexts) {
  // The dictionary table has to exist before the full-text index that names it is created.
  WriteTable(u"Words", [](TQdbColumnDefs& c) {
    c.Add(TQdbColumnDef::CreateStringColumnDef(u"Word", TQdbDataType::GetStringType(ctWideString, true, 30, u"", 6),
                                               kColumnNullable, u""));
    c.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Word", 0, TQdbDataType::GetDataType(ctRecordId, false, 6)));
  }, {{u"ByWord", u"Word"}});
  ASSERT_EQ(Table(u"Books").CreateFullTextIndex(u"Text", u"Title", u"Words", u"", nullptr, 0).Number(), 0)
      << Text(services.LastErrorMsg());
  C().SetWordFilter(u"persuasion", true);
  EXPECT_EQ(C().UserFilterKind(), tfkStatic);
  EXPECT_EQ(Marks(), (Numbers{6}));
  C().SetWordFilter(u"dune+ulysses+persuasion", false);
  EXPECT_EQ(Walk(C()), (Numbers{1, 3, 6}));
  // With an active condition the words narrow it.
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kStatic, false);
  // The words alone match 2 and 5, and the condition keeps 2. The earlier words are no longer in
  // force, since their records 1, 3 and 6 do not include 2.
  C().SetWordFilter(u"emma+kim", false);
  EXPECT_EQ(Walk(C()), (Numbers{2}));
}

TEST_F(CursorFilterTest, TheCursorsOwnWritesKeepTheActiveListCurrent) {
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kStatic, false);
  // Starting from 4 shows that an excluded append does not lead back to the former record: the
  // cursor lands on 2.
  ASSERT_EQ(C().SetRecordNo(4), TQdbInterfaceResult::Success(4));
  // A new record the filter excludes: the cursor moves on to a record it shows.
  ASSERT_EQ(AppendBook(u"Middlemarch", 3), TQdbInterfaceResult::Success());
  EXPECT_EQ(C().RecordNo(), 2);
  EXPECT_EQ(Walk(C()), (Numbers{2, 4, 6}));
  ASSERT_EQ(AppendBook(u"Sanditon", 2), TQdbInterfaceResult::Success());
  // The excluded book took number 7 although the cursor does not show it, so this one is 8.
  EXPECT_EQ(C().RecordNo(), 8);
  EXPECT_EQ(Walk(C()), (Numbers{2, 4, 6, 8}));
  // An edit that takes a record out of the filter moves the cursor to its neighbour.
  ASSERT_EQ(ChangeAuthor(4, 1), TQdbInterfaceResult::Success());
  // With 4 gone, the neighbour is the following record 6 and not the preceding 2.
  EXPECT_EQ(C().RecordNo(), 6);
  EXPECT_EQ(Walk(C()), (Numbers{2, 6, 8}));
}

TEST_F(CursorFilterTest, AnEditedRecordMovesToItsPlaceInASortedList) {
  ASSERT_EQ(C().SetIndex(u"ByTitle", false), TQdbInterfaceResult::Success());
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kStatic, false);
  EXPECT_EQ(Walk(C()), (Numbers{4, 2, 6}));  // Beloved, Emma, Persuasion
  ASSERT_EQ(C().SetRecordNo(6), TQdbInterfaceResult::Success(6));
  ASSERT_EQ(C().Edit(), TQdbInterfaceResult::Success());
  // The author stays 2, so the record remains in the filter and only its place changes, from last
  // to first.
  C().SetFieldAsStringW({}, u"Title", u"Amelia");
  ASSERT_EQ(C().EditConfirm(), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(C()), (Numbers{6, 4, 2}));
}

TEST_F(CursorFilterTest, TheCursorsOwnWritesKeepPreparedListsCurrent) {
  C().SetUserSqlFilter(u"$AuthorId = 1", kSql, kStatic, true);
  ASSERT_EQ(AppendBook(u"Middlemarch", 1), TQdbInterfaceResult::Success());
  ASSERT_EQ(AppendBook(u"Sanditon", 2), TQdbInterfaceResult::Success());
  EXPECT_EQ(Marks(), (Numbers{1, 5, 7}));
  // Record 5 no longer meets the condition and must leave the prepared list, though that list is
  // not active.
  ASSERT_EQ(ChangeAuthor(5, 3), TQdbInterfaceResult::Success());
  EXPECT_EQ(Marks(), (Numbers{1, 7}));

  C().ClearMarks();
  C().AddMark(3);
  // Plain marks carry no condition to test a new record against, so record 9 is taken whatever its
  // author.
  ASSERT_EQ(AppendBook(u"Emma II", 4), TQdbInterfaceResult::Success());
  EXPECT_EQ(Marks(), (Numbers{3, 9}));  // prepared marks take the cursor's new records
}

TEST_F(CursorFilterTest, ARefreshRecomputesTheStaticListsAfterChangesElsewhere) {
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, kStatic, false);
  C().AddMark(1);
  C().SetUserSqlFilter(u"$AuthorId = 1", kSql, kStatic, true);
  // Nothing has changed since the lists were made, so the refresh reports no work done.
  EXPECT_FALSE(C().Refresh(false));
  // These books are written past the cursor and become records 7 and 8. The refresh must put each
  // into the list whose condition it meets: 7 into the active one, 8 into the prepared one.
  AddBooks({{u"Sanditon", 1817, 2}, {u"Kipps", 1905, 1}});
  EXPECT_TRUE(C().Refresh(false));
  EXPECT_FALSE(C().Dirty());
  EXPECT_EQ(Marks(), (Numbers{1, 5, 8}));
  EXPECT_EQ(Walk(C()), (Numbers{2, 4, 6, 7}));
}

}  // namespace
