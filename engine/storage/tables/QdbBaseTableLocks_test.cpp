#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/Time.h"
#include "platform/rtl/Random.h"
#include "testing/QdbBaseTableBench.h"

using testing_support::BaseTableBench;

namespace {

// Time that stands still unless a test moves it; pauses run a hook instead of sleeping.
class FakeTime : public os::TimeSource {
public:
  uint32_t now = 1000;
  std::vector<uint32_t> sleeps;
  std::function<void()> onSleep;
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    if (onSleep) onSleep();
  }
};

// The 1-in-3000 early release never happens unless a test asks for it.
class ScopedRandom {
public:
  explicit ScopedRandom(std::function<int(int)> generator) { SetRandomGenerator(std::move(generator)); }
  ~ScopedRandom() { SetRandomGenerator(nullptr); }
};

class ListenerLog : public IRelationListener {
public:
  std::vector<std::pair<int32_t, int32_t>> moves;
  int changes = 0;
  int32_t editing = 0;
  void GetTag(std::u16string& tag) override { tag = u"log"; }
  void RecordMoved(int32_t deleted, int32_t moved) override { moves.emplace_back(deleted, moved); }
  void RecordChanged(int32_t) override {}
  void RelationChanged() override { ++changes; }
  void RelationEmptied() override {}
  void CanDropIndex(TQdbIndexNo, bool&) override {}
  void IndexDropped(TQdbIndexNo) override {}
  bool IsEditing(int32_t recordNo) override { return recordNo == editing; }
};

// Two sessions of one process on the table "Books" (a title column) of a directory
// database, with still time and no early release.
struct TwoSessions {
  BaseTableBench bench;
  FakeTime time;
  os::ScopedTimeSource timeSource{time};
  ScopedRandom random{[](int n) { return n - 1; }};
  TQdbServices& a = bench.AddSession();
  TQdbServices& b = bench.AddSession();
  std::unique_ptr<TQdbBaseTable> tableA, tableB;

  TwoSessions() {
    auto table = bench.NewTable(a, u"Books");
    EXPECT_EQ(table->AddColumn(u"Title", ctString, 40, 0, u"", u""), 0);
    bench.Create(*table);
    tableA = bench.Open(a, u"Books");
    tableB = bench.Open(b, u"Books");
  }

  // Lets the unlock thread find the table idle.
  static void Idle(TQdbBaseTable& table) { table.CheckUnlock(table.LockFile() ? 1000 + 10 : 0); }

  static TQdbTableUsage Usage(TQdbBaseTable& table) {
    TQdbTableUsage usage;
    table.GetUsage(usage);
    return usage;
  }

  // Appends titles straight into the data file under a write lock.
  static void Append(TQdbBaseTable& table, std::initializer_list<const char*> titles) {
    ASSERT_EQ(table.BeginWrite(true), 0);
    std::vector<uint8_t> record(size_t(table.GetRecordSize()));
    for (const char* title : titles) {
      std::fill(record.begin(), record.end(), 0);
      table.SetAnsiString(record, 1, title, false);
      EXPECT_GT(table.DataFile()->InsertRecord(record), 0);
    }
    table.EndWrite();
  }
};

}  // namespace

TEST(QdbBaseTableLocks, TheLockFileLevelIsLoweredOnlyWhenTheTableWasIdleForTenMilliseconds) {
  TwoSessions s;
  TQdbBaseTable& t = *s.tableA;
  ASSERT_EQ(t.BeginRead(true), 0);
  EXPECT_EQ(t.EndRead(), 0);
  EXPECT_EQ(t.ReadLocks(), 0);
  EXPECT_EQ(t.UnlockAction(), tltRead);
  // A second read serves from the level the lock file still holds.
  ASSERT_EQ(t.BeginRead(true), 0);
  EXPECT_EQ(TwoSessions::Usage(t).ReadCount, 1);
  t.EndRead();
  t.CheckUnlock(1009);
  EXPECT_EQ(t.UnlockAction(), tltRead);
  t.CheckUnlock(1010);
  EXPECT_EQ(t.UnlockAction(), tltNone);
  EXPECT_EQ(TwoSessions::Usage(t).ReadCount, 0);

  // A tick count below the last use (the counter wrapped) counts as long idle.
  ASSERT_EQ(t.BeginRead(true), 0);
  t.EndRead();
  t.CheckUnlock(999);
  EXPECT_EQ(t.UnlockAction(), tltNone);

  // While a lock is counted, the unlock thread keeps its level.
  ASSERT_EQ(t.BeginWrite(true), 0);
  t.CheckUnlock(5000);
  EXPECT_EQ(t.UnlockAction(), tltWrite);
  t.EndWrite();
  t.CheckUnlock(5000);
  EXPECT_EQ(t.UnlockAction(), tltNone);
}

TEST(QdbBaseTableLocks, OnlyAnUpgradeOrWriteLockGoesHigher) {
  TwoSessions s;
  TQdbBaseTable& t = *s.tableA;
  ASSERT_EQ(t.BeginRead(true), 0);
  EXPECT_EQ(t.BeginUpgrade(true), -104);
  EXPECT_EQ(s.a.LastErrorCode(), 104);
  EXPECT_EQ(t.BeginWrite(true), -104);
  t.EndRead();
  // A deferred read is switched to the upgrade level, and the upgrade to write.
  ASSERT_EQ(t.BeginUpgrade(true), 0);
  ASSERT_EQ(t.BeginWrite(true), 0);
  EXPECT_EQ(TwoSessions::Usage(t).WriteCount, 1);
  t.EndWrite();
  t.EndUpgrade();
  TwoSessions::Idle(t);
  EXPECT_EQ(TwoSessions::Usage(t).WriteCount, 0);
  EXPECT_EQ(TwoSessions::Usage(t).UpgradeCount, 0);
}

TEST(QdbBaseTableLocks, AnotherSessionsDeferredWriteKeepsReadersOutUntilItIsGivenBack) {
  TwoSessions s;
  TwoSessions::Append(*s.tableA, {"Kincskereső kisködmön"});
  EXPECT_EQ(s.tableA->UnlockAction(), tltWrite);
  EXPECT_EQ(s.tableB->BeginRead(false), -104);
  EXPECT_EQ(s.b.LastErrorCode(), 104);
  EXPECT_EQ(s.tableB->ReadLocks(), 0);

  // A waiting reader gets the lock once the unlock thread lowered the writer's level.
  s.time.onSleep = [&] { TwoSessions::Idle(*s.tableA); };
  ASSERT_EQ(s.tableB->BeginRead(true), 0);
  EXPECT_FALSE(s.time.sleeps.empty());
  // Leaving the write level wrote the page: the reader sees the record.
  EXPECT_EQ(s.tableB->GetRecordCount(), 1);
  s.tableB->EndRead();
}

TEST(QdbBaseTableLocks, ExclusiveUseNeedsTheOnlySession) {
  TwoSessions s;
  EXPECT_EQ(s.tableA->BeginExclusive(), -103);
  EXPECT_EQ(s.a.LastErrorCode(), 103);
  EXPECT_TRUE(s.tableA->UnlockActive());
  EXPECT_EQ(s.tableA->ExclusiveLocks(), 0);
  s.tableB->Close();
  ASSERT_EQ(s.tableA->BeginExclusive(), 0);
  EXPECT_FALSE(s.tableA->UnlockActive());
  ASSERT_EQ(s.tableA->BeginExclusive(), 0);
  s.tableA->EndExclusive();
  EXPECT_FALSE(s.tableA->UnlockActive());
  s.tableA->EndExclusive();
  EXPECT_TRUE(s.tableA->UnlockActive());
  EXPECT_EQ(s.tableA->ExclusiveLocks(), 0);
}

TEST(QdbBaseTableLocks, TransactionsKeepOrConvertTheirLocksByIsolationLevel) {
  struct Case {
    TQdbIsolationLevel isolation;
    TQdbTableLockType level;
    int32_t reads, upgrades, writes;
  };
  const std::vector<Case> cases = {
      {tilNone, tltRead, 0, 0, 0},          {tilRepeatableRead, tltRead, 1, 0, 0},
      {tilReadCommited, tltRead, 0, 0, 0},  {tilRepeatableRead, tltUpgrade, 1, 0, 0},
      {tilReadCommited, tltUpgrade, 0, 0, 0}, {tilDirtyRead, tltWrite, 1, 0, 0},
      {tilReadCommited, tltWrite, 0, 0, 1}, {tilRepeatableRead, tltWrite, 0, 0, 1},
      {tilNone, tltWrite, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.isolation) + " " + std::to_string(c.level));
    TwoSessions s;
    TQdbBaseTable& t = *s.tableA;
    s.a.SetIsolationLevel(c.isolation);
    auto begin = c.level == tltRead ? &TQdbBaseTable::BeginRead
                 : c.level == tltUpgrade ? &TQdbBaseTable::BeginUpgrade : &TQdbBaseTable::BeginWrite;
    auto end = c.level == tltRead ? &TQdbBaseTable::EndRead
               : c.level == tltUpgrade ? &TQdbBaseTable::EndUpgrade : &TQdbBaseTable::EndWrite;
    ASSERT_EQ((t.*begin)(true), 0);
    // A transaction's first write starts its redo log.
    EXPECT_EQ(t.RedoLog() != nullptr, c.level == tltWrite && c.isolation != tilNone);
    (t.*end)();
    EXPECT_EQ(t.ReadLocks(), c.reads);
    EXPECT_EQ(t.UpgradeLocks(), c.upgrades);
    EXPECT_EQ(t.WriteLocks(), c.writes);
    s.a.SetIsolationLevel(tilNone);
  }
}

TEST(QdbBaseTableLocks, OneEndInThreeThousandGivesTheLevelBackAtOnce) {
  TwoSessions s;
  TQdbBaseTable& t = *s.tableA;
  ASSERT_EQ(t.BeginRead(true), 0);
  ASSERT_EQ(t.BeginRead(true), 0);
  ScopedRandom early([](int) { return 0; });
  t.EndRead();
  t.EndRead();
  EXPECT_EQ(t.UnlockAction(), tltNone);
  EXPECT_EQ(s.time.sleeps, (std::vector<uint32_t>{uint32_t(LockWaitBase), uint32_t(LockWaitBase)}));
}

TEST(QdbBaseTableLocks, AnotherSessionsChangesAndRecordMovesReachTheNextLock) {
  TwoSessions s;
  ListenerLog listener;
  s.tableB->AddAccessor(&listener);
  TwoSessions::Append(*s.tableA, {"Első", "Második", "Harmadik"});
  TwoSessions::Idle(*s.tableA);
  ASSERT_EQ(s.tableB->BeginRead(true), 0);
  EXPECT_EQ(s.tableB->GetRecordCount(), 3);
  EXPECT_EQ(listener.changes, 1);
  s.tableB->EndRead();
  TwoSessions::Idle(*s.tableB);

  // A deletes record 1: the last record moves into its place, and the move is told.
  TQdbBaseTable& a = *s.tableA;
  ASSERT_EQ(a.BeginWrite(true), 0);
  std::vector<uint8_t> record(size_t(a.GetRecordSize()));
  ASSERT_EQ(a.DataFile()->ReadRecord(3, record), 0);
  ASSERT_EQ(a.DataFile()->WriteRecord(1, record), 0);
  ASSERT_EQ(a.DataFile()->DeleteRecord(3), 0);
  a.LockFile()->AddRecordMove(3, 1);
  a.EndWrite();
  TwoSessions::Idle(a);
  EXPECT_EQ(s.tableB->CheckUpdate(), 1);
  EXPECT_EQ(listener.moves, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
  EXPECT_EQ(s.tableB->GetRecordCount(), 2);
  EXPECT_EQ(s.tableB->CheckUpdate(), 0);
  // The refresh read the table under a read lock, which the lock file holds until idle.
  EXPECT_EQ(s.tableB->UnlockAction(), tltRead);
  TwoSessions::Idle(*s.tableB);

  // A move that names no record cannot be replayed: the lock is not given.
  ASSERT_EQ(a.BeginWrite(true), 0);
  a.LockFile()->AddRecordMove(0, 2);
  a.EndWrite();
  TwoSessions::Idle(a);
  EXPECT_EQ(s.tableB->BeginRead(true), -52);
  EXPECT_EQ(s.tableB->ReadLocks(), 0);
  s.tableB->RemoveAccessor(&listener);
}

TEST(QdbBaseTableLocks, ARecordIsEditedByOneSessionAndOneAccessorAtATime) {
  TwoSessions s;
  ListenerLog editor;
  s.tableA->AddAccessor(&editor);
  ASSERT_EQ(s.tableA->CheckEdit(2, nullptr), 0);
  EXPECT_EQ(s.tableB->CheckEdit(2, nullptr), -105);
  EXPECT_EQ(s.b.LastErrorCode(), 105);
  EXPECT_EQ(s.tableB->CheckEdit(3, nullptr), 0);
  // While this table holds an edit lock, only that record may be locked again.
  EXPECT_EQ(s.tableA->CheckEdit(4, nullptr), -105);
  EXPECT_EQ(s.tableA->CheckEdit(2, nullptr), 0);
  s.tableA->EndEdit(2);
  s.tableA->EndEdit(2);
  EXPECT_EQ(s.tableA->EditLocks(), 0);
  s.tableB->EndEdit(3);
  EXPECT_EQ(s.tableB->CheckEdit(2, nullptr), 0);
  s.tableB->EndEdit(2);

  // Another accessor of the table editing the record refuses it, unless it is the one asking.
  editor.editing = 5;
  EXPECT_EQ(s.tableA->CheckEdit(5, nullptr), -105);
  EXPECT_EQ(s.tableA->CheckEdit(5, &editor), 0);
  s.tableA->EndEdit(5);
  s.tableA->RemoveAccessor(&editor);
}

TEST(QdbBaseTableLocks, AFailedFlushIsKeptUntilAFlushSucceedsAndCloseFinishes) {
  BaseTableBench bench;
  FakeTime time;
  os::ScopedTimeSource timeSource{time};
  ScopedRandom random{[](int n) { return n - 1; }};
  TQdbServices& services = bench.AddSession();
  testing_support::FaultyFileSystem& disk = bench.MakeFaulty(services);
  {
    auto table = bench.NewTable(services, u"Books");
    ASSERT_EQ(table->AddColumn(u"Title", ctString, 40, 0, u"", u""), 0);
    bench.Create(*table);
  }
  auto table = bench.Open(services, u"Books");
  TwoSessions::Append(*table, {"Az ember tragédiája"});
  disk.FailWriteAt(1, true);
  TwoSessions::Idle(*table);
  EXPECT_EQ(table->WriteError(), 3);
  EXPECT_EQ(table->UnlockAction(), tltNone);
  // Every write is refused while the pages cannot be written, each time with the error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    services.ClearLastError();
    EXPECT_EQ(table->BeginWrite(true), -3);
    EXPECT_EQ(services.LastErrorCode(), 3);
    EXPECT_EQ(table->WriteLocks(), 0);
  }
  // The next write retries the flush and goes on when it works.
  disk.Heal();
  ASSERT_EQ(table->BeginWrite(true), 0);
  EXPECT_EQ(table->WriteError(), 0);
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  table->SetAnsiString(record, 1, "Csongor és Tünde", false);
  EXPECT_EQ(table->DataFile()->InsertRecord(record), 2);
  table->EndWrite();

  // A close whose flush fails still closes every file and logs out, and says so.
  disk.FailWriteAt(1, true);
  services.ClearLastError();
  EXPECT_EQ(table->Close(), -3);
  EXPECT_EQ(services.LastErrorCode(), 3);
  EXPECT_FALSE(table->GetActive());
  EXPECT_EQ(table->LockFile(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(bench.dir.file("Books.qdbl")));
  disk.Heal();
  auto reopened = bench.Open(services, u"Books");
  ASSERT_TRUE(reopened->GetActive());
  EXPECT_GE(reopened->GetRecordCount(), 1);
}
