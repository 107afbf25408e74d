#include "engine/catalog/database/QdbUnlockThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "testing/QdbCatalogDoubles.h"

namespace {

using testing_support::CatalogFixture;
using testing_support::TestTable;

class UnlockThreadTest : public ::testing::Test, public CatalogFixture {
protected:
  UnlockThreadTest() {
    for (const char16_t* name : {u"T1", u"T2"}) WriteTable(name, [](TQdbColumnDefs& c) { IntColumn(c, u"N"); });
    catalog.Open();
    catalog.OpenTable(u"T1", u"", 15, false, false, false);
    catalog.OpenTable(u"T2", u"", 15, false, false, false);
  }
  // The record count in the table file as another process reads it (bytes 7 to 10 of a
  // level-6 heap data file).
  uint32_t StoredRecordCount(const std::string& file) {
    std::ifstream in(dir.file(file), std::ios::binary);
    uint8_t header[11] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return uint32_t(header[7] | header[8] << 8 | header[9] << 16 | uint32_t(header[10]) << 24);
  }
  void AppendTo(TQdbRltnIdx index, int32_t n) {
    TQdbAccessor& accessor = *catalog.GetAccessor(index);
    ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
    accessor.WriteInt32(1, n, false);
    ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());
  }
};

// A row appended outside a transaction is in the file when the append answers; the table keeps
// its write level in the lock file until it has been idle for 10 ms, then gives it back for
// other processes.
TEST_F(UnlockThreadTest, ATableIdleForTenMillisecondsGivesItsLevelBackForOtherProcesses) {
  os::ScopedTimeSource scoped(clock);  // the tables' idle time and the passes share the clock
  AppendTo(1, 7);
  AppendTo(2, 8);
  EXPECT_EQ(StoredRecordCount("T1.qdbt"), 1u);
  EXPECT_EQ(Table(u"T1").UnlockAction(), tltWrite);
  clock.Advance(5);
  pacer->RunRound();
  EXPECT_EQ(Table(u"T1").UnlockAction(), tltWrite);  // not idle long enough
  clock.Advance(5);
  pacer->RunRound();
  EXPECT_EQ(Table(u"T1").UnlockAction(), tltNone);
  EXPECT_EQ(Table(u"T2").UnlockAction(), tltNone);
  EXPECT_EQ(StoredRecordCount("T1.qdbt"), 1u);
  EXPECT_EQ(StoredRecordCount("T2.qdbt"), 1u);
  const int64_t writes = Disk->Writes();
  pacer->RunRound();
  EXPECT_EQ(Disk->Writes(), writes);  // nothing new to release
}

TEST_F(UnlockThreadTest, BusyOrFailingTablesDoNotStopThePass) {
  os::ScopedTimeSource scoped(clock);
  AppendTo(2, 8);
  // The tables share the page cache, whose write-back takes every table's pages: what a
  // pass gave up shows in the lock-file level each table still holds.
  TestTable& failing = Table(u"T1");
  TestTable& busy = Table(u"T2");
  // The disk takes no writes: T1's append cannot be written back, is undone and answers so;
  // its undone pages stay modified for the table to write later.
  Disk->FailWrite(1, true);
  TQdbAccessor& rows = *catalog.GetAccessor(1);
  ASSERT_EQ(rows.Append(), TQdbEngineResult::Success());
  rows.WriteInt32(1, 7, false);
  EXPECT_TRUE(rows.Post().Failed());
  rows.Cancel();
  busy.BeginRead(true);
  clock.Advance(20);
  pacer->RunRound();
  EXPECT_TRUE(Disk->Struck());
  Disk->StopFailing();
  EXPECT_EQ(failing.UnlockAction(), tltWrite);  // its release failed: it keeps its write level
  EXPECT_NE(busy.UnlockAction(), tltNone);      // it holds a lock
  busy.EndRead();
  pacer->RunRound();
  EXPECT_EQ(failing.UnlockAction(), tltNone);  // released in the next pass: the thread went on
  EXPECT_NE(busy.UnlockAction(), tltNone);     // idle only since now
  clock.Advance(10);
  pacer->RunRound();
  EXPECT_EQ(busy.UnlockAction(), tltNone);
  EXPECT_EQ(StoredRecordCount("T1.qdbt"), 0u);
  EXPECT_EQ(StoredRecordCount("T2.qdbt"), 1u);
}

TEST(UnlockThread, PassesRunAtThePacersCallUntilStopped) {
  auto pacer = std::make_shared<testing_support::ManualIdleLockPacer>();
  testing_support::ManualClock clock(500);
  std::vector<uint32_t> ticks;
  {
    TQdbUnlockThread thread(
        [&](uint32_t now) {
          ticks.push_back(now);
          if (ticks.size() == 1)
            throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, u"x");  // a failing pass
        },
        pacer, clock);
    pacer->RunRound();
    clock.Advance(5);
    pacer->RunRound();
  }
  EXPECT_EQ(ticks, (std::vector<uint32_t>{500, 505}));
}

TEST(UnlockThread, APauseWaitsForThePassUnderWayAndHoldsTheNextOnesBackUntilResumed) {
  auto pacer = std::make_shared<testing_support::ManualIdleLockPacer>();
  testing_support::ManualClock clock(500);
  std::binary_semaphore entered(0), release(0);
  std::mutex eventsMutex;
  std::vector<std::string> events;
  const auto note = [&](const char* event) {
    std::lock_guard lock(eventsMutex);
    events.push_back(event);
  };
  std::atomic<int> passes = 0;
  TQdbUnlockThread thread(
      [&](uint32_t) {
        if (++passes > 1) return;
        entered.release();
        release.acquire();
        note("pass ended");
      },
      pacer, clock);
  std::thread firstRound([&] { pacer->RunRound(); });
  entered.acquire();
  std::thread pauser([&] {
    thread.Pause();
    note("paused");
  });
  // A pause that did not wait for the pass would be noted meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release.release();
  pauser.join();
  firstRound.join();
  EXPECT_EQ(events, (std::vector<std::string>{"pass ended", "paused"}));
  // A round asked for while paused waits for the resumption.
  std::thread secondRound([&] { pacer->RunRound(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(passes, 1);
  thread.Resume();
  secondRound.join();
  EXPECT_EQ(passes, 2);
  // So does a round asked for after a pause that began while the thread waited for it.
  pacer->WaitUntilParked();
  thread.Pause();
  std::thread thirdRound([&] { pacer->RunRound(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(passes, 2);
  thread.Resume();
  thirdRound.join();
  EXPECT_EQ(passes, 3);
}

TEST_F(UnlockThreadTest, TheThreadOfTheFirstOpeningServesTheCatalogueOpenedAgain) {
  os::ScopedTimeSource scoped(clock);
  ASSERT_EQ(catalog.Close(), TQdbEngineResult::Success());
  catalog.Open();
  ASSERT_GT(catalog.OpenTable(u"T1", u"", 15, false, false, false).Number(), 0);
  AppendTo(1, 7);
  clock.Advance(10);
  pacer->RunRound();
  EXPECT_EQ(StoredRecordCount("T1.qdbt"), 1u);
}

TEST_F(UnlockThreadTest, APacerSetWhileClosedPacesTheThreadOfTheNextOpening) {
  os::ScopedTimeSource scoped(clock);
  ASSERT_EQ(catalog.Close(), TQdbEngineResult::Success());
  auto next = std::make_shared<testing_support::ManualIdleLockPacer>();
  catalog.SetUnlockPacing(next, &clock);
  catalog.Open();
  ASSERT_GT(catalog.OpenTable(u"T1", u"", 15, false, false, false).Number(), 0);
  AppendTo(1, 7);
  clock.Advance(10);
  next->RunRound();
  EXPECT_EQ(StoredRecordCount("T1.qdbt"), 1u);
}

}  // namespace
