/*
 * Checks the process-wide handle table with real cursors: the tests fill and reuse slots, ask for
 * sessions by handle, let a maker throw and let a session go while its cursor is still open. The
 * table is one static object shared by the tests, so the fixture clears it as each test ends. The
 * expected handles can start at 1 only because of that clearing.
 */
#include "engine/catalog/cursors/QdbCursorTable.h"

#include <gtest/gtest.h>

#include "testing/QdbCursorDoubles.h"

namespace {

using testing_support::CursorBench;

class CursorTableTest : public ::testing::Test, public CursorBench {
protected:
  // Runs before the bench base is destroyed, so the cursors close while their session and
  // relations still exist.
  ~CursorTableTest() override { CursorTable().Clear(); }
};

TEST_F(CursorTableTest, HandsOutSlotsOneTo255AndReusesAFreedSlotFirst) {
  std::vector<int16_t> handles;
  for (int i = 0; i < TQdbCursorTable::kMaxCursors; ++i) handles.push_back(NewCursor(books));
  EXPECT_EQ(handles.front(), 1);
  EXPECT_EQ(handles.back(), 255);
  bool made = false;
  EXPECT_EQ(CursorTable().Add([&](int16_t) {
    made = true;
    return std::unique_ptr<TQdbCursor>();
  }), 0);
  EXPECT_FALSE(made);  // a full table makes nothing

  // Slot 117 becomes the one gap among 255, so the scan from the front has to hand out exactly
  // that number again.
  DeleteCursor(117);
  EXPECT_FALSE(IsValidCursorHandle(117));
  EXPECT_EQ(NewCursor(books), 117);
}

TEST_F(CursorTableTest, TellsValidHandlesAndTheirSessions) {
  const int16_t handle = NewCursor(books);
  EXPECT_TRUE(IsValidCursorHandle(handle));
  EXPECT_EQ(GetCursorSessionHandle(handle), 7);
  EXPECT_EQ(GetCursorSession(handle), session.get());
  EXPECT_EQ(Cursor(handle).TableHdl(), handle);
  for (int16_t invalid : {int16_t(0), int16_t(-1), int16_t(handle + 1), int16_t(256), int16_t(300)}) {
    SCOPED_TRACE(invalid);
    EXPECT_TRUE(IsInvalidCursorHandle(invalid));
    EXPECT_EQ(GetCursorSession(invalid), nullptr);
  }
  // A remote handle names its session in its high byte.
  EXPECT_EQ(GetCursorSessionHandle(3 * 256 + 4), 3);
  // Handle 2 lies in the local range but its slot is empty: the answer is 0, not a division by
  // 256.
  EXPECT_EQ(GetCursorSessionHandle(handle + 1), 0);
}

TEST_F(CursorTableTest, AFailingCursorLeavesItsSlotFree) {
  EXPECT_THROW(CursorTable().Add([&](int16_t handle) -> std::unique_ptr<TQdbCursor> {
    // The cursor is complete before the throw, so unwinding frees it and the slot is never filled.
    auto cursor = std::make_unique<TQdbCursor>(handle, *session, books, u"t");
    throw EQdbEngine(TQdbEngineCode::NoSuitableIndex, {u"x"});
  }), EQdbEngine);
  EXPECT_EQ(NewCursor(books), 1);
  // A relation index without a relation makes no cursor.
  EXPECT_THROW(NewCursor(200), EQdbEngine);
  EXPECT_EQ(NewCursor(books), 2);
}

TEST_F(CursorTableTest, ASessionTakesItsCursorsAlongWhenItGoes) {
  const int16_t mine = NewCursor(books);
  int16_t theirsHandle = 0;
  {
    testing_support::TestCursorSession other(services, catalog);
    const int16_t theirs = CursorTable().Add([&](int16_t handle) {
      return std::make_unique<TQdbCursor>(handle, other, books, u"other");
    });
    EXPECT_TRUE(IsValidCursorHandle(theirs));
    EXPECT_EQ(Books().GetCountAccessors(), 3);
    theirsHandle = theirs;
  }
  EXPECT_FALSE(IsValidCursorHandle(theirsHandle));
  EXPECT_TRUE(IsValidCursorHandle(mine));
  EXPECT_EQ(Books().GetCountAccessors(), 2);  // the default accessor and mine
}

}  // namespace
