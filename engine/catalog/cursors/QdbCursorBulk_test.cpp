// Locating and the bulk operations of a cursor (QdbCursorBulk.cpp).
#include <gtest/gtest.h>

#include <set>

#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "testing/QdbCursorDoubles.h"

namespace {

using testing_support::CursorBench;
using OtherSessionLock = testing_support::CatalogBench::OtherSessionLock;
using testing_support::TestInterpreter;
using Numbers = std::vector<int32_t>;

constexpr int kSql = tesQarnuSQL;

// The calls a progress callback got, and the call (counted from 1) it answers 1 to.
std::vector<std::pair<int32_t, int32_t>> gProgress;
// A value of 0 never stops anything, since RecordProgress appends its call before comparing and
// the size is then at least 1.
size_t gStopAtCall = 0;
int16_t RecordProgress(int32_t done, int32_t total) {
  gProgress.emplace_back(done, total);
  return gProgress.size() == gStopAtCall ? int16_t(1) : int16_t(0);
}

// The process-wide user-break check for the time of a test.
class UserBreakScope {
public:
  // The destructor sets the check to none instead of restoring an earlier one, so these scopes
  // must not be nested.
  explicit UserBreakScope(TQdbUserBreakCheck check) { TQdbServices::SetUserBreakCheck(std::move(check)); }
  ~UserBreakScope() { TQdbServices::SetUserBreakCheck(nullptr); }
};

// The six books of CursorBench::AddSixBooks.
class CursorBulkTest : public ::testing::Test, public CursorBench {
protected:
  // The progress record and the stopping call are globals that outlive a test, so each new fixture
  // has to reset them.
  CursorBulkTest() {
    AddSixBooks();
    handle = NewCursor(books);
    gProgress.clear();
    gStopAtCall = 0;
  }
  // This body runs before the CursorBench base is destroyed, so the cursors are cleared while the
  // bench they were opened on still exists.
  ~CursorBulkTest() override { CursorTable().Clear(); }

  TQdbCursor& C() { return Cursor(handle); }
  // The cast is unchecked: it relies on the bench having given the session a TestInterpreter.
  TestInterpreter& Statements() { return static_cast<TestInterpreter&>(session->Interpreter()); }
  // Reads from the relation by record number, past the cursor, so its filter, order and position
  // have no influence on what a test sees.
  std::u16string TextOf(TQdbRelation& relation, int32_t recNo, int16_t field = 2) {
    std::vector<uint8_t> record(size_t(relation.GetRecordSize()), 0);
    relation.ReadRecord(recNo, record);
    std::u16string text;
    relation.GetAsStringW(record, field, text);
    return text;
  }
  // A multiset ignores record order but keeps equal texts apart, so three records named alike
  // count as three.
  std::multiset<std::u16string> Texts(TQdbRelation& relation, int16_t field) {
    std::multiset<std::u16string> texts;
    for (int32_t recNo = 1; recNo <= relation.GetRecordCount(); ++recNo) texts.insert(TextOf(relation, recNo, field));
    return texts;
  }

  int16_t handle = 0;
};

TEST_F(CursorBulkTest, LocateFindsTheFirstSelectedRecordTheCursorShows) {
  ASSERT_EQ(C().SetRecordNo(6), TQdbInterfaceResult::Success(6));
  EXPECT_EQ(C().Locate(u"$AuthorId = 2", kSql, 0), TQdbInterfaceResult::Success(1));
  EXPECT_EQ(C().RecordNo(), 6);  // found, not moved
  // Only the low four bits decide about moving: (5 | 0x10) & 15 is 5, so the extra bit changes
  // nothing and the cursor goes to the match.
  EXPECT_EQ(C().Locate(u"$AuthorId = 2", kSql, 5 | 0x10), TQdbInterfaceResult::Success(1));
  EXPECT_EQ(C().RecordNo(), 2);
  EXPECT_EQ(C().Locate(u"$AuthorId = 9", tesQarnuPL, 5), TQdbInterfaceResult::Success());
  EXPECT_EQ(C().RecordNo(), 2);

  C().SetUserSqlFilter(u"$Year = 1987", kSql, 1, false);
  // A match has to satisfy the cursor's own filter as well: author 2 has records 2, 4 and 6, but
  // only 4 is from 1987.
  EXPECT_EQ(C().Locate(u"$AuthorId = 2", kSql, 5), TQdbInterfaceResult::Success(1));
  EXPECT_EQ(C().RecordNo(), 4);
  EXPECT_EQ(C().Locate(u"$AuthorId = 1", kSql, 5), TQdbInterfaceResult::Success());

  EXPECT_EQ(C().Locate(u"AuthorId", kSql, 5), TQdbInterfaceResult(TQdbResultCode::InvalidCondition));
  EXPECT_EQ(services.LastErrorCode(), 25);
  EXPECT_EQ(C().Locate(u"$AuthorId = 2", 2, 5), TQdbInterfaceResult(TQdbResultCode::InvalidCondition));
  // The searching accessor is left without condition.
  EXPECT_FALSE(catalog.GetAccessor(books)->IsFiltered());
}

TEST_F(CursorBulkTest, SearchAndReplaceChangesTheSelectedRecordsAndCountsThem) {
  // Six records walked, the three selected changed.
  EXPECT_EQ(C().SearchAndReplace(u"$AuthorId = 2", u"$Title := 'Austen'", RecordProgress), 3);
  // The statements run once for each replaced record, not for each of the six walked.
  EXPECT_EQ(Statements().Runs, 3);
  EXPECT_EQ(Texts(Books(), 2), (std::multiset<std::u16string>{u"Dune", u"Austen", u"Ulysses", u"Austen", u"Kim", u"Austen"}));
  EXPECT_EQ(TextOf(Books(), 4), u"Austen");
  // Six records never reach the reporting step of 1000, so this pair comes from the final report
  // made during clean-up.
  EXPECT_EQ(gProgress.back(), (std::pair<int32_t, int32_t>{10000, 10000}));
  EXPECT_TRUE(C().Dirty());
  EXPECT_FALSE(catalog.GetAccessor(books)->IsFiltered());
  // Without a condition every record of the cursor's path is changed.
  C().SetUserSqlFilter(u"$AuthorId = 1", kSql, 1, false);
  // Setting AuthorId to 7 takes a record out of the cursor's filter. Both are still visited
  // because the path was collected before the first change.
  EXPECT_EQ(C().SearchAndReplace(u"", u"$Year := 2000; $AuthorId := 7", nullptr), 2);
  EXPECT_EQ(TextOf(Books(), 5), u"Kim");
  EXPECT_EQ(TextOf(Books(), 5, 3), u"2000");
  EXPECT_EQ(TextOf(Books(), 6, 3), u"1817");
}

TEST_F(CursorBulkTest, SearchAndReplaceVisitsARecordOnceWhenItsChangeMovesItInTheCursorsOrder) {
  ASSERT_EQ(C().SetIndex(u"ByTitle", false), TQdbInterfaceResult::Success());
  // 'Zola' sorts behind all six titles, so a walk along the live index would meet each changed
  // record again at the end.
  EXPECT_EQ(C().SearchAndReplace(u"", u"$Title := 'Zola'", nullptr), 6);
  EXPECT_EQ(Statements().Runs, 6);
}

TEST_F(CursorBulkTest, SearchAndReplaceStopsAtAUserBreak) {
  {
    UserBreakScope alwaysBreak([] { return true; });
    EXPECT_EQ(C().SearchAndReplace(u"", u"$Title := 'x'", nullptr), 0);
  }
  // A break requested beforehand also stops the walk before its first record; the clean-up then
  // clears the flag.
  session->SetCtrlU(true);
  EXPECT_EQ(C().SearchAndReplace(u"", u"$Title := 'x'", nullptr), 0);
  EXPECT_FALSE(session->CtrlU());
  EXPECT_EQ(Statements().Runs, 0);
}

TEST_F(CursorBulkTest, AProgressAnswerBreaksOffSearchAndReplace) {
  // With the six books this makes 1206 records, enough for exactly one progress step, at record
  // 1000.
  std::vector<std::tuple<std::u16string, int32_t, int32_t>> more(1200, {u"Filler", 2000, 9});
  AddBooks(more);
  gStopAtCall = 1;
  // No record meets the condition: the walk reports its progress, nothing is changed.
  EXPECT_EQ(C().SearchAndReplace(u"$Year = 1", u"$Title := 'x'", RecordProgress), 0);
  EXPECT_EQ(gProgress, (std::vector<std::pair<int32_t, int32_t>>{{1000, 10000}, {10000, 10000}}));
  // The callback's answer sets this flag to end the loop, and the clean-up clears it so that the
  // next operation does not stop at once.
  EXPECT_FALSE(session->CtrlU());
}

TEST_F(CursorBulkTest, AFailingSearchAndReplaceRaisesAfterItsCleanUp) {
  const TQdbRltnIdxSet available = session->DbEnvironment().FAvailableRltnIdxs;
  EXPECT_THROW(C().SearchAndReplace(u"", u"Title = 'x'", nullptr), EQdbEngine);
  // The set is narrowed to the cursor's relation while the texts compile, so it has to be put back
  // on an exception too.
  EXPECT_EQ(session->DbEnvironment().FAvailableRltnIdxs, available);
  EXPECT_THROW(C().SearchAndReplace(u"$Year = 1815", u"$NoSuchColumn := 1", nullptr), EQdbEngine);
  TQdbAccessor& searcher = *catalog.GetAccessor(books);
  // Locate works with this same accessor, so an open edit or a leftover filter would carry over
  // into later searches.
  EXPECT_EQ(searcher.EditState(), esBrowse);
  EXPECT_FALSE(searcher.IsFiltered());
  EXPECT_EQ(TextOf(Books(), 2), u"Emma");
  {
    OtherSessionLock other(*this, u"Books");  // another session writes the table
    EXPECT_THROW(C().SearchAndReplace(u"", u"$Title := 'x'", nullptr), EQdbEngine);
  }
  // The exception itself carries only a general code; the reason the lock failed is read from the
  // last error.
  EXPECT_EQ(services.LastErrorCode(), 104);
}

TEST_F(CursorBulkTest, DeletingTheMarkedRecordsDeletesThemAndNothingElse) {
  // A record marked twice and one that moves into a deleted record's place.
  for (int32_t recNo : {2, 6, 2, 3}) C().AddMark(recNo);
  EXPECT_EQ(C().DeleteMarkedRecords(RecordProgress).Number(), 0);
  // Had the second mark of record 2 survived its deletion, the walk would have deleted whichever
  // record had moved to number 2.
  EXPECT_EQ(Texts(Books(), 2), (std::multiset<std::u16string>{u"Dune", u"Beloved", u"Kim"}));
  EXPECT_EQ(C().CountMarks(), 0);
  // The total is the number of marks before the first deletion, with the duplicate counted: 4
  // marks for 3 records.
  EXPECT_EQ(gProgress.front(), (std::pair<int32_t, int32_t>{0, 4}));
}

TEST_F(CursorBulkTest, DeletingTheMarkedRecordsCanBeCancelled) {
  for (int32_t recNo : {1, 2, 3}) C().AddMark(recNo);
  gStopAtCall = 3;  // the start, the first mark, then the second mark asks to stop
  // The engine's cancellation is the session's last error; the interface answers its own code.
  EXPECT_EQ(C().DeleteMarkedRecords(RecordProgress).Number(), kQdbErrEngine);
  EXPECT_EQ(services.LastErrorCode(), 114);
  // The callback is asked before its mark's record is deleted, so only the first deletion took
  // place, and cancelling does not undo it: 6 - 1 = 5.
  EXPECT_EQ(Books().GetRecordCount(), 5);
  {
    OtherSessionLock other(*this, u"Books");
    EXPECT_EQ(C().DeleteMarkedRecords(nullptr).Number(), kQdbErrNoAccessNow);
  }
}

TEST_F(CursorBulkTest, ExportWritesTheMappedColumnsOfTheCursorsRecordsIntoAnotherTable) {
  const int16_t target = NewCursor(authors);
  TQdbAccessor& destination = Cursor(target).Accessor();
  C().SetUserSqlFilter(u"$AuthorId = 2", kSql, 1, false);
  // Position in the map is the destination field, the entry its source field. An entry below 1
  // leaves that destination field alone.
  const std::vector<int16_t> map{0, 2};  // Authors.Name from Books.Title
  EXPECT_EQ(C().ExportInto(destination, map, 1, RecordProgress).Number(), 3);
  EXPECT_EQ(Texts(Authors(), 2), (std::multiset<std::u16string>{u"Emma", u"Beloved", u"Persuasion"}));
  EXPECT_EQ(gProgress, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {100, 100}}));
  // Record ids are drawn by the destination, never copied.
  EXPECT_EQ(TextOf(Authors(), 3, 1), u"3");
  // A map naming a field the source does not have fails before anything is written.
  EXPECT_TRUE(C().ExportInto(destination, std::vector<int16_t>{0, 9}, 1, nullptr).Is(TQdbEngineCode::DataFieldNotFound));
  EXPECT_EQ(services.LastErrorCode(), 83);
  // Records are copied in mode 1 only; mode 0 passes through the locks and the flush and reports 0
  // written.
  EXPECT_EQ(C().ExportInto(destination, map, 0, nullptr).Number(), 0);
  EXPECT_EQ(Authors().GetRecordCount(), 3);
}

TEST_F(CursorBulkTest, ExportIntoTheCursorsOwnTableEnds) {
  const int16_t target = NewCursor(books);
  const std::vector<int16_t> map{0, 2, 3, 4};
  // Source and destination are one relation here, so the read lock is taken while the write lock
  // on it is held. The six record numbers are collected first, so the appended copies are not
  // exported in turn.
  EXPECT_EQ(C().ExportInto(Cursor(target).Accessor(), map, 1, nullptr).Number(), 6);
  EXPECT_EQ(Books().GetRecordCount(), 12);
}

TEST_F(CursorBulkTest, ExportStopsAtAUserBreakAndAtAValueThatDoesNotConvert) {
  const int16_t target = NewCursor(books);
  TQdbAccessor& destination = Cursor(target).Accessor();
  {
    UserBreakScope alwaysBreak([] { return true; });
    // The break is checked before a record is appended, so there is no started record to cancel.
    EXPECT_TRUE(C().ExportInto(destination, std::vector<int16_t>{0, 2}, 1, nullptr).Is(TQdbEngineCode::OperationCanceled));
    EXPECT_EQ(services.LastErrorCode(), 114);
  }
  // A title into the year column.
  EXPECT_TRUE(C().ExportInto(destination, std::vector<int16_t>{0, 0, 2}, 1, nullptr).Failed());
  // The conversion fails after Append has opened a new record, so the export must cancel it or the
  // accessor would stay in its editing state.
  EXPECT_EQ(destination.EditState(), esBrowse);
  EXPECT_EQ(Books().GetRecordCount(), 6);
}

}  // namespace
