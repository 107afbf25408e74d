/*
 * Runs the flat table calls against real cursors on a small Books relation and checks both the
 * returned codes and what the records show afterwards. The fixture opens one cursor per test and
 * learns its record size, which sizes the images the helpers build. Insert goes through append,
 * set record, set blob and confirm in that order, and the tests then read back through the same
 * handle. Relation and session objects from the bench are used beside the interface to check what
 * it does not return, such as lock counts and the engine's last error code. A second fixture
 * covers cursors on the relation table of a Relation column.
 */
#include "engine/catalog/api/QdbEngTable.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbInterfaceDoubles.h"

namespace {

using testing_support::CatalogBench;
using testing_support::InterfaceFixture;
using testing_support::TestTable;

// Gives a view and no copy, so the text must outlive the span. The size is in bytes, two for one
// UTF-16 unit: "Spice" gives 10.
std::span<const uint8_t> BytesOf(std::u16string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2};
}

// Books through the interface: 1 Id, 2 Title, 3 Year, 4 AuthorId, 5 Notes (memo), 6 Author
// (link), 7 Summary (wide memo); indexes ByYear and ByTitle.
class QdbEngTableTest : public InterfaceFixture {
protected:
  // The base fixture goes first, because BooksHdl needs the relation it opens. A failed assertion
  // here skips the test body, yet TearDown still runs.
  void SetUp() override {
    InterfaceFixture::SetUp();
    table = QdbTableCreate(BooksHdl(), u"grid");
    ASSERT_GT(table, 0);
    recordSize = QdbTableGetRecordSize(table);
    ASSERT_GT(recordSize, 0);
  }
  void TearDown() override {
    // The cursor goes before the fixture takes away the relation it stands on.
    QdbTableDelete(table);
    InterfaceFixture::TearDown();
  }

  // A record image with a title and a year.
  std::vector<uint8_t> Image(std::u16string_view title, int32_t year) {
    TQdbRelation& books = Bench().Books();
    std::vector<uint8_t> record(size_t(recordSize), 0);
    // InitRecord must come before the two setters, as it lays down the starting state of the image
    // and would undo values set earlier. Columns other than title and year keep that starting
    // state.
    books.InitRecord(record, false);
    books.SetWideString(record, 2, title, false);
    books.SetInt32(record, 3, year, false);
    return record;
  }
  // Appends a book through the interface's write road.
  void Insert(std::u16string_view title, int32_t year, std::string_view notes = {}, std::u16string_view summary = {}) {
    // A failed ASSERT leaves only this helper, not the calling test, so later checks in the test
    // may fail as a consequence.
    ASSERT_EQ(QdbTableAppend(table), 0);
    std::vector<uint8_t> record(size_t(recordSize), 0);
    // The cursor's new record is fetched, changed and set back as a whole. Setting an image built
    // from nothing would replace the id that the append has just given.
    ASSERT_EQ(QdbTableGetRecord(table, record, recordSize), 0);  // the new record's defaults and id
    Bench().Books().SetWideString(record, 2, title, false);
    Bench().Books().SetInt32(record, 3, year, false);
    ASSERT_EQ(QdbTableSetRecord(table, record, recordSize), 0);
    const std::span<const uint8_t> memo(reinterpret_cast<const uint8_t*>(notes.data()), notes.size());
    // An empty text skips the call, leaving the memo without a pending value. The blob has to be
    // set between append and confirm; outside an edit or append the call answers -57.
    if (!notes.empty()) { ASSERT_EQ(QdbTableSetBlob(table, 5, memo, int32_t(memo.size())), 0); }
    // Sizes are bytes here too, so a wide memo always gets an even number, twice its character
    // count.
    if (!summary.empty()) { ASSERT_EQ(QdbTableSetBlob(table, 7, BytesOf(summary), int32_t(summary.size() * 2)), 0); }
    ASSERT_EQ(QdbTableAppendConfirm(table), 0) << LastError();
  }
  std::u16string CurrentTitle() {
    std::vector<uint8_t> record(size_t(recordSize), 0);
    // EXPECT is used since a function that returns a value cannot contain ASSERT.
    EXPECT_EQ(QdbTableGetRecord(table, record, recordSize), 0);
    std::u16string title;
    Bench().Books().GetWideString(record, 2, title);
    return title;
  }
  // The records get numbers 1 to 4 in this order. By year they run 2, 3, 1, 4 (1815, 1901, 1965,
  // 1987), and by title 4, 1, 2, 3; the expected numbers in the tests below follow from these.
  void InsertFour() {
    Insert(u"Dune", 1965);
    Insert(u"Emma", 1815);
    Insert(u"Kim", 1901);
    Insert(u"Beloved", 1987);
  }

  int16_t table = 0;
  int16_t recordSize = 0;
};

TEST_F(QdbEngTableTest, WriteRoadThenReadRoadByKey) {
  Insert(u"Dune", 1965, "desert planet", u"Spice");
  Insert(u"Emma", 1815);
  EXPECT_EQ(QdbTableGetRowCount(table), 2);

  ASSERT_EQ(QdbTableSetIndex(table, u"ByTitle", 0), 0);
  bool exact = false;
  // The year 0 in the key image does not matter, because one level of ByTitle compares only the
  // title. With exact false on entry the call may stop at a later key; it comes back true because
  // Dune itself was found.
  const int32_t found = QdbTableLocateRec2(table, u"ByTitle", Image(u"Dune", 0), 1, exact);
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(exact);
  EXPECT_EQ(QdbTableGetRecNo(table), 1);
  EXPECT_EQ(CurrentTitle(), u"Dune");

  uint16_t blobType = 0;
  // The init call selects the field and tells its size; the perform call then copies from that
  // value. They must be paired, so the second memo below needs an init of its own.
  const int32_t size = QdbTableInitGetBlob(table, 5, 0, blobType);
  // "desert planet" has 13 one-byte characters.
  ASSERT_EQ(size, 13);
  std::vector<uint8_t> notes(size_t(size), 0);
  EXPECT_EQ(QdbTablePerformGetBlob(table, notes, size), 0);
  EXPECT_EQ(std::string(notes.begin(), notes.end()), "desert planet");
  // Five wide characters make 10 bytes, which is why the string below is given five characters
  // before its memory is used as the buffer.
  ASSERT_EQ(QdbTableInitGetBlob(table, 7, 0, blobType), 10);
  std::u16string summary(5, u' ');
  EXPECT_EQ(QdbTablePerformGetBlob(table, {reinterpret_cast<uint8_t*>(summary.data()), 10}, 10), 0);
  EXPECT_EQ(summary, u"Spice");

  // The index order is Dune, Emma, so nothing lies before the located record.
  EXPECT_EQ(QdbTableMoveBy(table, -1), -11);
  EXPECT_EQ(CurrentTitle(), u"Dune");  // no record before it: the position stays
  // The 1 means success and is not a record number; QdbTableMoveBy, in contrast, reports success
  // as 0.
  EXPECT_EQ(QdbTableFirst(table), 1);
  EXPECT_EQ(QdbTableMoveBy(table, 1), 0);
  EXPECT_EQ(CurrentTitle(), u"Emma");
  EXPECT_EQ(QdbTableMoveBy(table, 1), -11);
}

TEST_F(QdbEngTableTest, BuffersSmallerThanTheRecordAreRefused) {
  Insert(u"Dune", 1965);
  // The fill pattern makes a stray write visible: a refused read that copied even part of a record
  // would differ from the saved copy.
  std::vector<uint8_t> record(size_t(recordSize), 0xAB);
  const std::vector<uint8_t> untouched = record;
  const std::vector<uint8_t> image = Image(u"Dune", 1965);
  struct Case {
    const char* call;
    std::function<int16_t()> run;
  };
  // Each case breaks one size rule and leaves the other arguments usable, so -103 can come only
  // from that rule. No edit is open for the blob case and no blob was initialised for the blob
  // read, yet both expect -103: the span is judged before that state.
  const Case cases[] = {
      {"get: stated size below the record", [&] { return QdbTableGetRecord(table, record, recordSize - 1); }},
      {"get: span shorter than stated",
       [&] { return QdbTableGetRecord(table, std::span(record).first(10), recordSize); }},
      {"set: stated size below the record", [&] { return QdbTableSetRecord(table, image, recordSize - 1); }},
      {"set: span shorter than stated", [&] { return QdbTableSetRecord(table, image, recordSize + 4); }},
      {"range: buffer size below the record", [&] { return QdbTableSetRange(table, image, image, 8, 1, 1); }},
      {"range: key images shorter than stated",
       [&] { return QdbTableSetRange(table, std::span(image).first(4), image, recordSize, 1, 1); }},
      {"locate: short key image",
       [&] {
         // The locate call returns 32 bits; the narrowing to the common int16_t is harmless for
         // -103.
         bool exact = false;
         return int16_t(QdbTableLocateRec2(table, u"ByTitle", std::span(image).first(3), 1, exact));
       }},
      {"blob: span shorter than its size",
       [&] { return QdbTableSetBlob(table, 5, std::span(image).first(2), 3); }},
      {"blob read: span shorter than its size", [&] { return QdbTablePerformGetBlob(table, record, recordSize + 1); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), -103) << c.call;
  // The two refused reads had this buffer as their target and left it alone.
  EXPECT_EQ(record, untouched);
  // A larger buffer takes the record at its start.
  std::vector<uint8_t> larger(size_t(recordSize) + 10, 0xCD);
  EXPECT_EQ(QdbTableGetRecord(table, larger, int32_t(larger.size())), 0);
  // Only the record's own bytes are written, even though the stated size is ten larger, so the
  // last byte keeps its pattern.
  EXPECT_EQ(larger.back(), 0xCD);
}

TEST_F(QdbEngTableTest, LocatingByKey) {
  InsertFour();
  ASSERT_EQ(QdbTableSetIndex(table, u"ByYear", 0), 0);
  bool exact = false;
  // More levels than the index has count as its levels.
  EXPECT_EQ(QdbTableLocateRec2(table, u"ByYear", Image(u"", 1901), 9, exact), 3);
  // Nine levels are asked of an index with fewer, and the match still counts as exact because the
  // number is cut to the index's own.
  EXPECT_TRUE(exact);
  // The first record after a key that has none.
  exact = false;
  // No book has the year 1902, and the next year in the index is 1965: Dune, record 1.
  EXPECT_EQ(QdbTableLocateRec2(table, u"ByYear", Image(u"", 1902), 1, exact), 1);
  EXPECT_FALSE(exact);
  // Asking for an exact key that does not exist leaves the cursor in place.
  exact = true;
  // 1950 falls between 1901 and 1965. With exact true on entry the following record is not
  // accepted, so the answer is 0.
  EXPECT_EQ(QdbTableLocateRec2(table, u"ByYear", Image(u"", 1950), 1, exact), 0);
  // Still Dune, where the previous locate had put the cursor.
  EXPECT_EQ(QdbTableGetRecNo(table), 1);
  EXPECT_EQ(QdbTableLocateRec2(table, u"NoSuchIndex", Image(u"", 1950), 1, exact), -16);
  // An SQL condition.
  EXPECT_EQ(QdbTableLocateRec3(table, u"$Year = 1987", 5), 1);
  // Unlike the key search, which returns a record number, the condition search returns 1 for
  // found, so the position has to be asked for separately: Beloved, record 4.
  EXPECT_EQ(QdbTableGetRecNo(table), 4);
  EXPECT_EQ(QdbTableLocateRec3(table, u"$Year = 1000", 5), 0);
}

TEST_F(QdbEngTableTest, BookmarksCompareInTheCursorsOrder) {
  InsertFour();
  // 0, 1 and 2 stand for before, same and after, so 0 is an ordering here and not a plain success
  // code.
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"", 2, 3), 0);  // record-number order
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"", 3, 3), 1);
  ASSERT_EQ(QdbTableSetIndex(table, u"ByYear", 0), 0);
  // Puts the cursor on a record that the reachable comparisons below do not name, so the last
  // check can tell whether they moved it.
  ASSERT_EQ(QdbTableSetRecNo(table, 4), 4);
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"", 1, 2), 2);  // 1965 after 1815
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"", 2, 1), 0);
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"", 3, 3), 1);
  // The index named in the call decides, although the cursor itself runs by year. By year the same
  // pair gave 2, by title it gives 0.
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"ByTitle", 1, 2), 0);  // Dune before Emma
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"Nope", 1, 2), -16);
  // A record the cursor cannot reach.
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"", 99, 2), 0);
  // An unreachable record counts as coming before a reachable one, whichever side it is on: as the
  // first bookmark it gives 0, as the second 2.
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"", 2, 99), 2);
  // A bookmark that reads like the no-record answer is no reachable record either.
  EXPECT_EQ(QdbTableCompareBookmarks(table, u"", 2, kQdbErrNoRecord), 2);
  EXPECT_EQ(QdbTableGetRecNo(table), 4);  // the position is restored
}

TEST_F(QdbEngTableTest, FieldsAndDescriptions) {
  Insert(u"Dune", 1965);
  EXPECT_EQ(QdbTableGetNumFields(table), 7);
  EXPECT_EQ(QdbTableGetFieldNo(table, u"Year"), 3);
  // A name qualified with its relation is not resolved, even though the column exists.
  EXPECT_EQ(QdbTableGetFieldNo(table, u"Books.Year"), 0);
  EXPECT_EQ(QdbTableGetFieldNo(table, u"Nope"), 0);
  EXPECT_EQ(QdbTableGetDataType(table, 5), ctMemo);
  // Field numbers run from 1 to 7, so 8 is the first one past the end.
  EXPECT_EQ(QdbTableGetDataType(table, 8), -10);
  EXPECT_EQ(QdbTableGetEnumValue(table, 9, u"x"), -10);
  TQdbFieldSpec description;
  EXPECT_EQ(QdbTableGetFieldSpec(table, 2, description), 0);
  EXPECT_EQ(std::u16string(description.Name.data()), u"Title");
  // 0 is the answer for an unknown name in QdbTableGetFieldNo, and passing it on as a field number
  // is refused.
  EXPECT_EQ(QdbTableGetFieldSpec(table, 0, description), -10);
  EXPECT_EQ(QdbTableGetAutoNo(table), 1);
  EXPECT_EQ(QdbTableGetRltnHdl(table), BooksHdl());
  EXPECT_EQ(QdbTableGetRltnVersion(table), 6);
  std::u16string text;
  // Cutting a text is no error: "Books" becomes "Boo" and the result is still 0.
  EXPECT_EQ(QdbTableGetRltnName(table, text, 3, 0), 0);
  EXPECT_EQ(text, u"Boo");
  EXPECT_EQ(QdbTableGetAccess(table, text, 40), 0);
  EXPECT_EQ(text, u"Nummer");
  // The access text follows the cursor's order, so after this call it is the index name instead of
  // the fixed word for record-number access.
  ASSERT_EQ(QdbTableSetIndex(table, u"ByTitle", 0), 0);
  EXPECT_EQ(QdbTableGetAccess(table, text, 5), 0);
  EXPECT_EQ(text, u"ByTit");
  EXPECT_EQ(QdbTableCanModify(table), 1);
  EXPECT_EQ(QdbTableIsSequenced(table), 1);
  // A base table tells its usage and takes the next record id it is given.
  std::vector<uint8_t> usage(100);
  EXPECT_EQ(QdbTableGetUsage(table, usage), 0);
  EXPECT_EQ(QdbTableSetNextRecordId(table, 1, 50), 0);
  // A refused value is the engine's failure: the interface answers Engine (not the engine's
  // negated code, which means another thing there) and the session tells the engine's error.
  EXPECT_EQ(QdbTableSetNextRecordId(table, 1, 0), kQdbErrEngine);
  // Two numbers exist for one failure: the interface code the caller gets and the engine code kept
  // by the session. Both are checked, since mixing them up would still look like a plausible
  // negative result.
  EXPECT_EQ(Bench().services.LastErrorCode(), EngineCodeNumber(TQdbEngineCode::ValueOutsideRange));
  EXPECT_EQ(QdbTableSetAutoNo(table, 50), 0);
  EXPECT_TRUE(IsTextExportableType(ctWideMemo));
  EXPECT_FALSE(IsTextExportableType(ctBlob));
}

TEST_F(QdbEngTableTest, EditingDeletingAndEmptying) {
  InsertFour();
  ASSERT_EQ(QdbTableSetRecNo(table, 2), 2);
  // Confirming needs an open edit; being positioned on a record is not enough.
  EXPECT_EQ(QdbTableEditConfirm(table), -57);
  ASSERT_EQ(QdbTableEdit(table), 0);
  ASSERT_EQ(QdbTableSetRecord(table, Image(u"Emma!", 1816), recordSize), 0);
  ASSERT_EQ(QdbTableEditConfirm(table), 0);
  // Read back through the interface after the confirm, so it is the changed record and not the
  // image passed in.
  EXPECT_EQ(CurrentTitle(), u"Emma!");
  EXPECT_EQ(QdbTableDeleteRecord(table), 0);
  EXPECT_EQ(QdbTableGetRowCount(table), 3);
  EXPECT_EQ(QdbTableAppend(table), 0);
  EXPECT_EQ(QdbTableAppendCancel(table), 0);
  // The cancelled append leaves no record behind: four were inserted and one deleted.
  EXPECT_EQ(QdbTableGetRowCount(table), 3);

  TQdbRelation& books = Bench().Books();
  // The rights belong to the relation that the bench shares, so they are saved here and put back
  // before the emptying that is meant to succeed.
  const uint16_t rights = books.Rights();
  books.SetRights(0);
  EXPECT_EQ(QdbTableEmpty(table), -30);
  books.SetRights(rights);
  EXPECT_EQ(QdbTableEmpty(table), 0);
  EXPECT_EQ(QdbTableGetRowCount(table), 0);
  // An empty relation has no first record, so the answer is -11 where a filled one gives 1.
  EXPECT_EQ(QdbTableFirst(table), -11);
}

TEST_F(QdbEngTableTest, FiltersMarksAndLocks) {
  InsertFour();
  EXPECT_EQ(QdbTableSetSQLFilter(table, u"$Year = 1901", 1, 0), 0);
  // Only Kim has the year 1901.
  EXPECT_EQ(QdbTableGetRowCount(table), 1);
  EXPECT_EQ(QdbTableActivateFilter(table, 0), 0);
  EXPECT_EQ(QdbTableGetRowCount(table), 4);
  // The filter was switched off before this call, so the failure comes from the unknown column in
  // the new condition.
  EXPECT_EQ(QdbTableSetSQLFilter(table, u"$Nope = 1", 1, 0), -44);
  // The recorded message must name the column, as the code -44 alone does not tell what was wrong.
  EXPECT_NE(LastError().find("Nope"), std::string::npos);

  EXPECT_EQ(QdbTableAddMark(table, 3), 0);
  EXPECT_EQ(QdbTableIsMarked(table, 3), 1);
  EXPECT_EQ(QdbTableAddMark(table, 99), -100);
  // The session keeps the engine's code 19 while the caller has seen only the general -100.
  EXPECT_EQ(Bench().services.LastErrorCode(), 19);
  // The 1 says that a mark was reached; the record it stands on, 3, is asked for in the next step.
  EXPECT_EQ(QdbTableGotoMark(table, 1, 1), 1);
  EXPECT_EQ(QdbTableGetRecNo(table), 3);
  EXPECT_EQ(QdbTableRemoveMark(table, 3), 0);
  EXPECT_EQ(QdbTableIsMarked(table, 3), 0);
  EXPECT_EQ(QdbTableAddMark(table, 1), 0);
  EXPECT_EQ(QdbTableUnmark(table), 0);
  // The mark on record 1 was dropped by the unmark, so there is nothing to go to.
  EXPECT_EQ(QdbTableGotoMark(table, 1, 1), -11);

  TQdbRelation& books = Bench().Books();
  EXPECT_EQ(QdbTableLock(table, 1, 0), 0);
  // The count is read from the relation itself, which shows that the lock taken through the cursor
  // handle landed there.
  EXPECT_EQ(books.CountReadLocks(), 1);
  EXPECT_EQ(QdbTableUnlock(table, 1), 0);
  EXPECT_EQ(QdbTableUnlock(table, 1), 0);  // none left: nothing to release
  EXPECT_EQ(books.CountReadLocks(), 0);
  // Type 2 is one of the values other than 1, which all mean a write lock. It can be taken without
  // waiting because the read lock was released before.
  EXPECT_EQ(QdbTableLock(table, 2, 0), 0);
  EXPECT_EQ(books.CountWriteLocks(), 1);
  EXPECT_EQ(QdbTableUnlock(table, 2), 0);
  EXPECT_EQ(books.CountWriteLocks(), 0);
}

TEST_F(QdbEngTableTest, SortOrderSequenceReplacementAndMarkedDeletion) {
  InsertFour();  // Dune 1965, Emma 1815, Kim 1901, Beloved 1987
  // Sorting by Year gives Emma, Kim, Dune, Beloved. Sequence numbers count along this order, while
  // record numbers stay as they were inserted.
  ASSERT_EQ(QdbTableSetSortOrder(table, u"Year"), 0);
  EXPECT_EQ(QdbTableFirst(table), 1);
  EXPECT_EQ(CurrentTitle(), u"Emma");
  // The third place in the sorted order is Dune, whose record number is 1.
  EXPECT_EQ(QdbTableSetSequenceNo(table, 3), 3);
  EXPECT_EQ(CurrentTitle(), u"Dune");
  EXPECT_EQ(QdbTableGetSequenceNo(table), 3);

  // The block runs on the records the condition selects: their number.
  EXPECT_EQ(QdbTableReplace(table, u"$Year = 1901", u"$Title := 'Kim!'", nullptr, 0), 1);
  // A condition without a match is a successful replacement of zero records.
  EXPECT_EQ(QdbTableReplace(table, u"$Year = 1", u"$Title := 'none'", nullptr, 0), 0);
  // Kim is addressed by its record number, which the sort order does not affect.
  EXPECT_EQ(QdbTableSetRecNo(table, 3), 3);
  EXPECT_EQ(CurrentTitle(), u"Kim!");
  // The condition does select a record this time; the replacement text is what fails.
  EXPECT_EQ(QdbTableReplace(table, u"$Year = 1901", u"no statement", nullptr, 0), -60);
  EXPECT_EQ(QdbTableCheckReplacement(table, u"anything"), 0);

  std::vector<int32_t> deleted;
  // The procedure collects the record number of every change it is told of, so the deletions can
  // be counted apart from the row count.
  ASSERT_EQ(QdbTableSetChangeProc(table, [&](int16_t, int16_t, int32_t recordNo, int32_t) {
              deleted.push_back(recordNo);
            }),
            0);
  EXPECT_EQ(QdbTableAddMark(table, 2), 0);
  EXPECT_EQ(QdbTableAddMark(table, 4), 0);
  EXPECT_EQ(QdbTableDeleteMarkedRecs(table, nullptr, 0), 0);
  EXPECT_EQ(QdbTableGetRowCount(table), 2);
  // One notification came for each of the two marked records.
  EXPECT_EQ(deleted.size(), 2u);
  EXPECT_EQ(QdbTableRefresh(table, 1), 1);  // the deletions made the filters due
  // The refresh before this one did the pending work, so there is nothing left to compute and the
  // answer is 0.
  EXPECT_EQ(QdbTableRefresh(table, 0), 0);
}

TEST_F(QdbEngTableTest, AnOrderWhoseRebuildFailsAnswersTheInterfacesEngineCode) {
  InsertFour();
  const int16_t master = QdbTableCreate(AuthorsHdl(), u"master");
  ASSERT_GT(master, 0);
  // From here on the cursor depends on another cursor, named by its handle, and not just on its
  // own relation.
  ASSERT_EQ(QdbTableLink(table, master, 1, u"", u""), 0) << LastError();
  ASSERT_EQ(QdbTableDelete(master), 0);
  // The link's master is gone: the detail's rebuild fails, and the engine's error (an
  // invalid parameter, 49) stays the session's last error behind the interface's -100.
  EXPECT_EQ(QdbTableSetIndex(table, u"ByTitle", 0), kQdbErrEngine);
  // The session's code is checked after both order calls, as each of them tries the rebuild and
  // fails on the same missing master.
  EXPECT_EQ(Bench().services.LastErrorCode(), 49);
  EXPECT_EQ(QdbTableSetSortOrder(table, u"Year"), kQdbErrEngine);
  EXPECT_EQ(Bench().services.LastErrorCode(), 49);
}

TEST_F(QdbEngTableTest, AFullCursorTableRefusesTheNextCursor) {
  std::vector<int16_t> handles;
  // The loop ends at the first result that is not a handle, so the refusal itself is not stored.
  for (int16_t handle = QdbTableCreate(BooksHdl(), u"many"); handle > 0;
       handle = QdbTableCreate(BooksHdl(), u"many"))
    handles.push_back(handle);
  EXPECT_EQ(handles.size(), 254u);  // with the fixture's own cursor, all 255 slots
  // Asked again to show that the refusal is -2 in particular; the loop would have stopped on other
  // failures as well.
  EXPECT_EQ(QdbTableCreate(BooksHdl(), u"many"), -2);
  for (int16_t handle : handles) EXPECT_EQ(QdbTableDelete(handle), 0);
  // Deleted cursors give their slots back, so a new one can be opened after the table was full.
  const int16_t again = QdbTableCreate(BooksHdl(), u"again");
  EXPECT_GT(again, 0);
  QdbTableDelete(again);
}

using QdbEngRelTableTest = testing_support::RelationColumnFixture;

TEST_F(QdbEngRelTableTest, RelationTableCursorShowsAndChangesTheEntriesOfOneRecord) {
  ASSERT_EQ(QdbTableSetRecNo(shelves, 2), 2);
  // The empty image stands for the owner's current record, which makes record 2 the owner of the
  // entries shown.
  const int16_t entries = QdbTableCreateRelTable(shelves, {}, u"Tags");
  ASSERT_GT(entries, 0) << LastError();
  EXPECT_EQ(QdbTableGetRowCount(entries), 0);

  // Appends become linked appends: the owner's id is filled in.
  ASSERT_EQ(QdbTableAppend(entries), 0);
  ASSERT_EQ(QdbTableAppendConfirm(entries), 0) << LastError();
  // The pair holds owner and partner. The owner's 2 was filled in by the append; no partner was
  // set, so it is 0.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));

  // An old number below 1 means there is nothing to look for, so the pair (2, 7) is appended.
  EXPECT_EQ(QdbTableChangeRelEntry(entries, 2, 0, 7), 0);  // added
  EXPECT_EQ(QdbTableChangeRelEntry(entries, 1, 0, 9), 0);  // another owner's
  EXPECT_EQ(QdbTableChangeRelEntry(entries, 2, 7, 8), 0);  // replaced
  // The owner has no entry with partner 5, and a replacement does not turn into an append: -11.
  EXPECT_EQ(QdbTableChangeRelEntry(entries, 2, 5, 6), -11);
  EXPECT_EQ(QdbTableChangeRelEntry(entries, 2, 8, 8), 0);  // nothing to do
  // The pair (2, 7) became (2, 8) in its own place, ahead of (1, 9), which was added after it.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {2, 8}, {1, 9}}));
  // A new number below 1 turns the call into a deletion of (2, 8).
  EXPECT_EQ(QdbTableChangeRelEntry(entries, 2, 8, 0), 0);  // deleted
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 9}}));
  // A write the table refuses answers the interface's write failure, its engine error
  // recorded, and not the engine's own number (which means something else to the interface).
  const uint16_t rights = relTable->Rights();
  // Only the modify bit is cleared, so the other rights cannot be what makes the change fail. The
  // cast is needed because the complement is computed as int.
  relTable->SetRights(uint16_t(rights & ~TQdbBaseTable::kRightModify));
  EXPECT_EQ(QdbTableChangeRelEntry(entries, 1, 9, 10), kQdbErrCannotWrite);
  EXPECT_EQ(Bench().services.LastErrorCode(), EngineCodeNumber(TQdbEngineCode::WritePermissionMissing));
  relTable->SetRights(rights);
  // The refused change left (1, 9) as it was.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 9}}));
  // The entries changed since the cursor last computed what it shows, so the refresh has work to
  // do even without the second argument set.
  EXPECT_EQ(QdbTableRefresh(entries, 0), 1);
  // The table holds (2, 0) and (1, 9), of which only the first belongs to owner 2.
  EXPECT_EQ(QdbTableGetRowCount(entries), 1);  // the range holds owner 2 only

  // The cursor of the first record's entries, from its record image.
  std::vector<uint8_t> first(size_t(recordSize), 0);
  ASSERT_EQ(QdbTableSetRecNo(shelves, 1), 1);
  ASSERT_EQ(QdbTableGetRecord(shelves, first, recordSize), 0);
  const int16_t others = QdbTableCreateRelTable(shelves, first, u"Tags");
  ASSERT_GT(others, 0);
  // The image of record 1 selects the one entry (1, 9).
  EXPECT_EQ(QdbTableGetRowCount(others), 1);

  // The column exists but is no Relation column, and it gets the same -10 as the unknown name in
  // the next check.
  EXPECT_EQ(QdbTableCreateRelTable(shelves, {}, u"Name"), -10);
  EXPECT_EQ(QdbTableCreateRelTable(shelves, {}, u"Nope"), -10);
  // A non-empty image must be a full record; only a completely empty one falls back to the current
  // record.
  EXPECT_EQ(QdbTableCreateRelTable(shelves, std::span(first).first(4), u"Tags"), -103);
  EXPECT_EQ(QdbTableCreateRelTable(entries, {}, u"R-Tags"), -22);  // no record-id column
  QdbTableDelete(others);
  QdbTableDelete(entries);
}

}  // namespace
