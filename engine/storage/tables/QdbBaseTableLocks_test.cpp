#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "platform/os/Time.h"
#include "platform/rtl/Random.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/OtherProcess.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbIndexSlot.h"
#include "testing/QdbTableDoubles.h"

using testing_support::BaseTableBench;
using testing_support::OtherProcess;

namespace {

// Time that stands still unless a test moves it; pauses run a hook instead of sleeping.
class FakeTime : public os::TimeSource {
public:
  uint32_t now = 1000;
  int reads = 0;
  std::vector<uint32_t> sleeps;
  std::function<void()> onSleep;
  uint32_t TickCount() override {
    ++reads;
    return now;
  }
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

// Creates the table "Books" with a title column.
void CreateBooks(BaseTableBench& bench, TQdbServices& services) {
  auto table = bench.NewTable(services, u"Books");
  ASSERT_EQ(table->AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  bench.Create(*table);
}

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
    CreateBooks(bench, a);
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
    ASSERT_TRUE(table.BeginWrite(true).Succeeded());
    std::vector<uint8_t> record(size_t(table.GetRecordSize()));
    for (const char* title : titles) {
      std::fill(record.begin(), record.end(), 0);
      table.SetAnsiString(record, 1, title, false);
      EXPECT_GT(table.DataFile()->InsertRecord(record).Number(), 0);
    }
    table.EndWrite();
  }
};

// One session on a table "Books" whose file system fails where the test says.
struct FaultyBooks {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  testing_support::FaultInjectingFileSystem& disk = bench.InjectFaults(services);
  std::unique_ptr<TQdbBaseTable> table = Open(bench, services);

  static std::unique_ptr<TQdbBaseTable> Open(BaseTableBench& bench, TQdbServices& services) {
    CreateBooks(bench, services);
    return bench.Open(services, u"Books");
  }
};

// Refuses writes to lock files while full is set, as a full disk would.
class LockFileFull : public os::FileOperationObserver {
public:
  unsigned Admit(const os::FileOperation& operation) override {
    const bool lockFile = operation.path.ends_with(".qdbl");
    return full && lockFile && operation.kind == os::FileOperationKind::kWrite ? unsigned(os::ERROR_DISK_FULL) : 0u;
  }
  bool full = false;
};

}  // namespace

// An open while the session prepares a statement keeps its read level for the statement:
// its first read takes nothing from the lock file, and the end of the preparation gives back
// a level no read took over. Outside a preparation the open leaves no level.
TEST(QdbBaseTableLocks, AnOpenKeepsItsReadLevelOnlyForTheStatementBeingPrepared) {
  struct Case {
    const char* name;
    bool preparing, statementReads;
    TQdbTableLockType afterOpen, afterPreparation;
  };
  const Case cases[] = {
      {"no preparation", false, false, tltNone, tltNone},
      {"prepared without a read", true, false, tltRead, tltNone},
      // The statement's read leaves the level to the deferred unlock, as every read does.
      {"prepared and read", true, true, tltRead, tltRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoSessions s;
    s.tableA->Close();
    if (c.preparing) s.a.KeepOpenReads(true);
    ASSERT_EQ(s.tableA->Open(false), TQdbEngineResult::Success());
    ASSERT_EQ(s.tableA->Setup(false), TQdbEngineResult::Success());
    TQdbBaseTable& t = *s.tableA;
    EXPECT_EQ(t.UnlockAction(), c.afterOpen);
    EXPECT_EQ(t.OpenReadKept(), c.preparing);
    EXPECT_EQ(TwoSessions::Usage(t).ReadCount, c.afterOpen == tltRead ? 1 : 0);
    if (c.statementReads) {
      ASSERT_TRUE(t.BeginRead(false).Succeeded());
      EXPECT_EQ(TwoSessions::Usage(t).ReadCount, 1);
      t.EndRead();
      EXPECT_FALSE(t.OpenReadKept());
    }
    if (c.preparing) s.a.KeepOpenReads(false);
    t.GiveBackOpenRead();
    EXPECT_EQ(t.UnlockAction(), c.afterPreparation);
    EXPECT_EQ(TwoSessions::Usage(t).ReadCount, c.afterPreparation == tltRead ? 1 : 0);
    EXPECT_FALSE(t.OpenReadKept());
  }
}

// A write another session of the process asks for takes the read level an open keeps for
// its statement at once; a level a read of the statement left to the deferred unlock holds
// the write back as before, until the unlock finds the table idle.
TEST(QdbBaseTableLocks, AWriteOfTheProcessTakesOverOnlyTheReadLevelAnOpenKept) {
  for (const bool statementRead : {false, true}) {
    SCOPED_TRACE(statementRead ? "the statement read the table" : "only the open kept the level");
    TwoSessions s;
    s.tableA->Close();
    s.a.KeepOpenReads(true);
    ASSERT_EQ(s.tableA->Open(false), TQdbEngineResult::Success());
    TQdbBaseTable& kept = *s.tableA;
    if (statementRead) {
      ASSERT_TRUE(kept.BeginRead(false).Succeeded());
      kept.EndRead();
    }
    const bool written = s.tableB->BeginWrite(false).Succeeded();
    EXPECT_EQ(written, !statementRead);
    EXPECT_EQ(kept.UnlockAction(), statementRead ? tltRead : tltNone);
    if (written) {
      TwoSessions::Append(*s.tableB, {"Egri csillagok"});
      s.tableB->EndWrite();
      TwoSessions::Idle(*s.tableB);
    }
    // The session that kept the level reads again through the lock file, and sees the write.
    ASSERT_TRUE(kept.BeginRead(true).Succeeded());
    EXPECT_EQ(kept.GetRecordCount(), written ? 1 : 0);
    kept.EndRead();
    s.a.KeepOpenReads(false);
    TwoSessions::Idle(kept);
    EXPECT_EQ(kept.UnlockAction(), tltNone);
  }
}

TEST(QdbBaseTableLocks, TheLockFileLevelIsLoweredOnlyWhenTheTableWasIdleForTenMilliseconds) {
  TwoSessions s;
  TQdbBaseTable& t = *s.tableA;
  ASSERT_TRUE(t.BeginRead(true).Succeeded());
  EXPECT_TRUE(t.EndRead().Succeeded());
  EXPECT_EQ(t.ReadLocks(), 0);
  EXPECT_EQ(t.UnlockAction(), tltRead);
  // A second read serves from the level the lock file still holds.
  ASSERT_TRUE(t.BeginRead(true).Succeeded());
  EXPECT_EQ(TwoSessions::Usage(t).ReadCount, 1);
  t.EndRead();
  t.CheckUnlock(1009);
  EXPECT_EQ(t.UnlockAction(), tltRead);
  t.CheckUnlock(1010);
  EXPECT_EQ(t.UnlockAction(), tltNone);
  EXPECT_EQ(TwoSessions::Usage(t).ReadCount, 0);

  // A tick count below the last use (the counter wrapped) counts as long idle.
  ASSERT_TRUE(t.BeginRead(true).Succeeded());
  t.EndRead();
  t.CheckUnlock(999);
  EXPECT_EQ(t.UnlockAction(), tltNone);

  // While a lock is counted, the unlock thread keeps its level.
  ASSERT_TRUE(t.BeginWrite(true).Succeeded());
  t.CheckUnlock(5000);
  EXPECT_EQ(t.UnlockAction(), tltWrite);
  t.EndWrite();
  t.CheckUnlock(5000);
  EXPECT_EQ(t.UnlockAction(), tltNone);
}

// A read while the lock file still holds the level is counted without the mutex, while the
// unlock thread may be giving that level back: whichever comes first, a counted read has the
// level in the lock file, so that another session cannot write.
TEST(QdbBaseTableLocks, AReadCountedWhileTheUnlockThreadGivesTheLevelBackKeepsWritersOut) {
  TwoSessions s;
  TQdbBaseTable& a = *s.tableA;
  ASSERT_TRUE(a.BeginRead(true).Succeeded());
  a.EndRead();
  std::atomic<bool> done = false;
  std::thread unlocker([&] {
    while (!done) a.CheckUnlock(1000 + 10);
  });
  int writes = 0;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(a.BeginRead(true).Succeeded());
    if (s.tableB->BeginWrite(false).Succeeded()) {
      ++writes;
      s.tableB->EndWrite();
      TwoSessions::Idle(*s.tableB);
    }
    a.EndRead();
  }
  done = true;
  unlocker.join();
  EXPECT_EQ(writes, 0);
}

TEST(QdbBaseTableLocks, TheIdleTimeRunsFromTheEndOfTheOutermostLockOfALevel) {
  TwoSessions s;
  TQdbBaseTable& t = *s.tableA;
  ASSERT_TRUE(t.BeginRead(true).Succeeded());
  ASSERT_TRUE(t.BeginRead(true).Succeeded());
  EXPECT_EQ(t.ReadLocks(), 2);
  s.time.now = 2000;
  const int reads = s.time.reads;
  // A nested end (a record read under an outer read lock) leaves the clock unread.
  EXPECT_TRUE(t.EndRead().Succeeded());
  EXPECT_EQ(s.time.reads, reads);
  EXPECT_EQ(t.ReadLocks(), 1);
  // The outer level still keeps writers out.
  EXPECT_TRUE(s.tableB->BeginWrite(false).Is(TQdbEngineCode::TableLocked));
  t.CheckUnlock(5000);
  EXPECT_EQ(t.UnlockAction(), tltRead);
  s.time.now = 3000;
  EXPECT_TRUE(t.EndRead().Succeeded());
  t.CheckUnlock(3009);
  EXPECT_EQ(t.UnlockAction(), tltRead);
  t.CheckUnlock(3010);
  EXPECT_EQ(t.UnlockAction(), tltNone);
}

TEST(QdbBaseTableLocks, OnlyAnUpgradeOrWriteLockGoesHigher) {
  TwoSessions s;
  TQdbBaseTable& t = *s.tableA;
  ASSERT_TRUE(t.BeginRead(true).Succeeded());
  EXPECT_TRUE(t.BeginUpgrade(true).Is(TQdbEngineCode::TableLocked));
  EXPECT_EQ(s.a.LastErrorCode(), 104);
  EXPECT_TRUE(t.BeginWrite(true).Is(TQdbEngineCode::TableLocked));
  t.EndRead();
  // A deferred read is switched to the upgrade level, and the upgrade to write.
  ASSERT_TRUE(t.BeginUpgrade(true).Succeeded());
  ASSERT_TRUE(t.BeginWrite(true).Succeeded());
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
  EXPECT_TRUE(s.tableB->BeginRead(false).Is(TQdbEngineCode::TableLocked));
  EXPECT_EQ(s.b.LastErrorCode(), 104);
  EXPECT_EQ(s.tableB->ReadLocks(), 0);

  // A waiting reader gets the lock once the unlock thread lowered the writer's level.
  s.time.onSleep = [&] { TwoSessions::Idle(*s.tableA); };
  ASSERT_TRUE(s.tableB->BeginRead(true).Succeeded());
  EXPECT_FALSE(s.time.sleeps.empty());
  // Leaving the write level wrote the page: the reader sees the record.
  EXPECT_EQ(s.tableB->GetRecordCount(), 1);
  s.tableB->EndRead();
}

TEST(QdbBaseTableLocks, ExclusiveUseNeedsTheOnlySession) {
  TwoSessions s;
  EXPECT_TRUE(s.tableA->BeginExclusive().Is(TQdbEngineCode::TableStillInUse));
  EXPECT_EQ(s.a.LastErrorCode(), 103);
  EXPECT_TRUE(s.tableA->UnlockActive());
  EXPECT_EQ(s.tableA->ExclusiveLocks(), 0);
  s.tableB->Close();
  ASSERT_TRUE(s.tableA->BeginExclusive().Succeeded());
  EXPECT_FALSE(s.tableA->UnlockActive());
  ASSERT_TRUE(s.tableA->BeginExclusive().Succeeded());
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
    ASSERT_TRUE((t.*begin)(true).Succeeded());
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
  ASSERT_TRUE(t.BeginRead(true).Succeeded());
  ASSERT_TRUE(t.BeginRead(true).Succeeded());
  ScopedRandom early([](int) { return 0; });
  // The inner end keeps the level the outer read needs; the outer one gives it back. Nobody
  // waits for the table, so neither pauses.
  t.EndRead();
  EXPECT_EQ(t.UnlockAction(), tltRead);
  t.EndRead();
  EXPECT_EQ(t.UnlockAction(), tltNone);
  EXPECT_TRUE(s.time.sleeps.empty());
}

TEST(QdbBaseTableLocks, AnEarlyReleasePausesForASessionWaitingForTheTable) {
  TwoSessions s;
  TQdbBaseTable& a = *s.tableA;
  ASSERT_TRUE(a.BeginRead(true).Succeeded());
  ScopedRandom early([](int) { return 0; });
  // B waits for the write level; between its tries A ends its read, gives the level back
  // and pauses for B, which then takes it.
  bool ended = false;
  s.time.onSleep = [&] {
    if (std::exchange(ended, true)) return;
    const size_t before = s.time.sleeps.size();
    a.EndRead();
    EXPECT_EQ(a.UnlockAction(), tltNone);
    EXPECT_EQ(std::vector<uint32_t>(s.time.sleeps.begin() + std::ptrdiff_t(before), s.time.sleeps.end()),
              std::vector<uint32_t>{uint32_t(LockWaitBase)});
  };
  EXPECT_TRUE(s.tableB->BeginWrite(true).Succeeded());
  EXPECT_TRUE(ended);
  s.tableB->EndWrite();
}

TEST(QdbBaseTableLocks, AnotherSessionsChangesAndRecordMovesReachTheNextLock) {
  TwoSessions s;
  ListenerLog listener;
  s.tableB->AddAccessor(&listener);
  TwoSessions::Append(*s.tableA, {"Első", "Második", "Harmadik"});
  TwoSessions::Idle(*s.tableA);
  ASSERT_TRUE(s.tableB->BeginRead(true).Succeeded());
  EXPECT_EQ(s.tableB->GetRecordCount(), 3);
  EXPECT_EQ(listener.changes, 1);
  s.tableB->EndRead();
  TwoSessions::Idle(*s.tableB);

  // A deletes record 1: the last record moves into its place, and the move is told.
  TQdbBaseTable& a = *s.tableA;
  ASSERT_TRUE(a.BeginWrite(true).Succeeded());
  std::vector<uint8_t> record(size_t(a.GetRecordSize()));
  ASSERT_EQ(a.DataFile()->ReadRecord(3, record), TQdbEngineResult::Success());
  ASSERT_EQ(a.DataFile()->WriteRecord(1, record), TQdbEngineResult::Success());
  ASSERT_EQ(a.DataFile()->DeleteRecord(3), TQdbEngineResult::Success());
  a.LockFile()->AddRecordMove(3, 1, false);
  a.EndWrite();
  TwoSessions::Idle(a);
  EXPECT_EQ(s.tableB->CheckUpdate(), TQdbEngineResult::Success(1));
  EXPECT_EQ(listener.moves, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
  EXPECT_EQ(s.tableB->GetRecordCount(), 2);
  EXPECT_EQ(s.tableB->CheckUpdate(), TQdbEngineResult::Success(0));
  // The refresh read the table under a read lock, which the lock file holds until idle.
  EXPECT_EQ(s.tableB->UnlockAction(), tltRead);
  TwoSessions::Idle(*s.tableB);

  // A move that names no record cannot be replayed: the lock is not given.
  ASSERT_TRUE(a.BeginWrite(true).Succeeded());
  a.LockFile()->AddRecordMove(0, 2, false);
  a.EndWrite();
  TwoSessions::Idle(a);
  EXPECT_TRUE(s.tableB->BeginRead(true).Is(TQdbEngineCode::UnknownError));
  EXPECT_EQ(s.tableB->ReadLocks(), 0);
  s.tableB->RemoveAccessor(&listener);
}

// The moves of a transaction's deletes wait until it ends; then the other session replays
// them all, in the order they were made, and the moves of a delete after the transaction
// follow them.
TEST(QdbBaseTableLocks, TheRecordMovesOfATransactionReachTheOtherSessionInOrder) {
  TwoSessions s;
  ListenerLog listener;
  s.tableB->AddAccessor(&listener);
  TQdbBaseTable& a = *s.tableA;
  TwoSessions::Append(a, {"Egy", "Kettő", "Három", "Négy", "Öt", "Hat"});
  TwoSessions::Idle(a);
  ASSERT_TRUE(s.tableB->BeginRead(true).Succeeded());
  s.tableB->EndRead();
  TwoSessions::Idle(*s.tableB);

  s.a.SetIsolationLevel(tilReadCommited);
  ASSERT_TRUE(a.BeginWrite(true).Succeeded());
  const std::vector<uint8_t> none(size_t(a.GetRecordSize()));
  ASSERT_EQ(a.DeleteRecord(none, 1), TQdbEngineResult::Success());  // 6 moves to 1
  ASSERT_EQ(a.DeleteRecord(none, 2), TQdbEngineResult::Success());  // 5 moves to 2
  s.a.SetIsolationLevel(tilNone);
  ASSERT_EQ(a.CommitModifications(), TQdbEngineResult::Success());
  while (a.CountWriteLocks() > 0) a.EndWrite();
  ASSERT_TRUE(a.BeginWrite(true).Succeeded());
  ASSERT_EQ(a.DeleteRecord(none, 1), TQdbEngineResult::Success());  // 4 moves to 1
  a.EndWrite();
  TwoSessions::Idle(a);

  ASSERT_TRUE(s.tableB->BeginRead(true).Succeeded());
  EXPECT_EQ(s.tableB->GetRecordCount(), 3);
  s.tableB->EndRead();
  EXPECT_EQ(listener.moves, (std::vector<std::pair<int32_t, int32_t>>{{1, 6}, {2, 5}, {1, 4}}));
  s.tableB->RemoveAccessor(&listener);
}

TEST(QdbBaseTableLocks, AnIndexAnotherSessionAddedIsSetUpAtTheNextLock) {
  TwoSessions s;
  TQdbBaseTable& a = *s.tableA;
  TwoSessions::Append(a, {"Beszterce ostroma", "Anna"});
  std::unique_ptr<TQdbSortDef> def;
  ASSERT_TRUE(a.CalcIndexDefinition(u"Title", false, def).Succeeded());
  ASSERT_TRUE(a.BeginWrite(true).Succeeded());
  const int16_t slot = SlotOf(a.InitIndex(u"ByTitle", *def));
  ASSERT_GE(slot, 0);
  ASSERT_TRUE(a.ErzeugeIndexFile(slot, 0, false, nullptr).Succeeded());
  ASSERT_EQ(a.WriteIndNames(), TQdbEngineResult::Success());
  a.LockFile()->WriteIndexCount(1);
  a.EndWrite();
  TwoSessions::Idle(a);
  EXPECT_LT(SlotOf(s.tableB->GetIndexNo(u"ByTitle")), 0);
  ASSERT_TRUE(s.tableB->BeginRead(true).Succeeded());
  const int16_t seen = SlotOf(s.tableB->GetIndexNo(u"ByTitle"));
  ASSERT_GE(seen, 0);
  EXPECT_TRUE(s.tableB->CheckIndexOpen(seen, true));
  EXPECT_EQ(s.tableB->GetIndexFile(seen)->ItemCount(), 2);
  s.tableB->EndRead();
}

TEST(QdbBaseTableLocks, ARecordIsEditedByOneSessionAndOneAccessorAtATime) {
  TwoSessions s;
  ListenerLog editor;
  s.tableA->AddAccessor(&editor);
  ASSERT_TRUE(s.tableA->CheckEdit(2, nullptr).Succeeded());
  EXPECT_TRUE(s.tableB->CheckEdit(2, nullptr).Is(TQdbEngineCode::RecordBeingEdited));
  EXPECT_EQ(s.b.LastErrorCode(), 105);
  EXPECT_TRUE(s.tableB->CheckEdit(3, nullptr).Succeeded());
  // While this table holds an edit lock, only that record may be locked again.
  EXPECT_TRUE(s.tableA->CheckEdit(4, nullptr).Is(TQdbEngineCode::RecordBeingEdited));
  EXPECT_TRUE(s.tableA->CheckEdit(2, nullptr).Succeeded());
  s.tableA->EndEdit(2);
  s.tableA->EndEdit(2);
  EXPECT_EQ(s.tableA->EditLocks(), 0);
  s.tableB->EndEdit(3);
  EXPECT_TRUE(s.tableB->CheckEdit(2, nullptr).Succeeded());
  s.tableB->EndEdit(2);

  // Another accessor of the table editing the record refuses it, unless it is the one asking.
  editor.editing = 5;
  EXPECT_TRUE(s.tableA->CheckEdit(5, nullptr).Is(TQdbEngineCode::RecordBeingEdited));
  EXPECT_TRUE(s.tableA->CheckEdit(5, &editor).Succeeded());
  s.tableA->EndEdit(5);
  s.tableA->RemoveAccessor(&editor);
}

// An early release that cannot write the lock file (a full disk) leaves the level held for
// the deferred unlock: the write that ended there has succeeded and answers so.
TEST(QdbBaseTableLocks, AnEarlyReleaseThatCannotWriteTheLockFileKeepsTheLevelAndFailsNothing) {
  TwoSessions s;
  TQdbBaseTable& a = *s.tableA;
  LockFileFull disk;
  os::ScopedFileObserver watching(disk);
  ASSERT_TRUE(a.BeginWrite(true).Succeeded());
  disk.full = true;
  {
    ScopedRandom early([](int) { return 0; });
    EXPECT_TRUE(a.EndWrite().Succeeded());
  }
  EXPECT_EQ(a.UnlockAction(), tltWrite);
  disk.full = false;
  a.CheckUnlock(os::GetTickCount() + 1000);
  EXPECT_EQ(a.UnlockAction(), tltNone);
}

TEST(QdbBaseTableLocks, AFailedFlushIsKeptUntilAFlushSucceedsAndCloseFinishes) {
  FakeTime time;
  os::ScopedTimeSource timeSource{time};
  ScopedRandom random{[](int n) { return n - 1; }};
  FaultyBooks books;
  auto& [bench, services, disk, table] = books;
  TwoSessions::Append(*table, {"Az ember tragédiája"});
  disk.FailWrite(1, true);
  TwoSessions::Idle(*table);
  EXPECT_EQ(table->WriteError(), TQdbEngineResult(TQdbEngineCode::ErrorWritingFile));
  // The write level stays while the pages are not written: nobody reads the table without
  // them. Each round of the unlock thread tries again.
  EXPECT_EQ(table->UnlockAction(), tltWrite);
  const int failedWrites = disk.FailedWrites();
  TwoSessions::Idle(*table);
  EXPECT_GT(disk.FailedWrites(), failedWrites);
  EXPECT_EQ(table->UnlockAction(), tltWrite);
  // Every write is refused while the pages cannot be written, each time with the error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    services.ClearLastError();
    EXPECT_TRUE(table->BeginWrite(true).Is(TQdbEngineCode::ErrorWritingFile));
    EXPECT_EQ(services.LastErrorCode(), 3);
    EXPECT_EQ(table->WriteLocks(), 0);
  }
  // The next write retries the flush and goes on when it works.
  disk.StopFailing();
  ASSERT_TRUE(table->BeginWrite(true).Succeeded());
  EXPECT_EQ(table->WriteError(), TQdbEngineResult::Success());
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  table->SetAnsiString(record, 1, "Csongor és Tünde", false);
  EXPECT_EQ(table->DataFile()->InsertRecord(record), TQdbEngineResult::Success(2));
  table->EndWrite();

  // A close whose flush fails still closes every file and logs out, and says so.
  disk.FailWrite(1, true);
  services.ClearLastError();
  EXPECT_EQ(table->Close(), TQdbEngineResult(TQdbEngineCode::ErrorWritingFile));
  EXPECT_EQ(services.LastErrorCode(), 3);
  EXPECT_FALSE(table->GetActive());
  EXPECT_EQ(table->LockFile(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(bench.dir.file("Books.qdbl")));
  disk.StopFailing();
  auto reopened = bench.Open(services, u"Books");
  ASSERT_TRUE(reopened->GetActive());
  EXPECT_GE(reopened->GetRecordCount(), 1);
}

// A record appended, changed or deleted outside a transaction is written back before the
// call returns (while the lock file keeps the write level for the deferred unlock), and a
// write-back that fails makes the call fail and undoes its change. Inside a transaction nothing is written before
// its commit.
TEST(QdbBaseTableLocks, ARecordWrittenOutsideATransactionIsWrittenBackBeforeTheCallReturns) {
  using TWrite = std::function<TQdbEngineResult(TQdbBaseTable&, std::vector<uint8_t>&, int32_t)>;
  const struct {
    const char* name;
    TWrite write;
  } cases[] = {
      {"append", [](TQdbBaseTable& t, std::vector<uint8_t>& r, int32_t) { return t.AppendRecord(r, {}); }},
      {"change",
       [](TQdbBaseTable& t, std::vector<uint8_t>& r, int32_t recNo) {
         std::vector<uint8_t> changed = r;
         t.SetAnsiString(changed, 1, "Csongor és Tünde", false);
         return t.ReplaceRecord(changed, r, {}, recNo);
       }},
      {"delete", [](TQdbBaseTable& t, std::vector<uint8_t>&, int32_t recNo) { return t.DeleteRecord(recNo); }},
  };
  for (const auto& [name, write] : cases) {
    SCOPED_TRACE(name);
    FakeTime time;
    os::ScopedTimeSource timeSource{time};
    ScopedRandom random{[](int n) { return n - 1; }};
    FaultyBooks books;
    auto& [bench, services, disk, table] = books;
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    table->SetAnsiString(record, 1, "Bánk bán", false);
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(failing ? "the write-back fails" : "written");
      ASSERT_TRUE(table->AppendRecord(record, {}).Succeeded());
      const int32_t recNo = table->GetRecordCount();
      if (failing) disk.FailWrite(1, true);
      services.ClearLastError();
      const int64_t writes = disk.Writes();
      const TQdbEngineResult result = write(*table, record, recNo);
      if (failing) {
        EXPECT_TRUE(result.Is(TQdbEngineCode::ErrorWritingFile));
        EXPECT_EQ(services.LastErrorCode(), 3);
        disk.StopFailing();
        // The call that failed changed nothing: the records and their count are as before it.
        EXPECT_EQ(table->GetRecordCount(), recNo);
        std::vector<uint8_t> stored(record.size());
        ASSERT_TRUE(table->ReadRecord(recNo, stored).Succeeded());
        std::string title;
        table->GetAnsiString(stored, 1, title);
        EXPECT_EQ(title, "Bánk bán");
      } else {
        EXPECT_TRUE(result.Succeeded());
        EXPECT_GT(disk.Writes(), writes);
      }
      EXPECT_EQ(table->UnlockAction(), tltWrite);
      EXPECT_EQ(table->WriteLocks(), 0);
    }
    // In a transaction the write waits for the commit, which writes it back.
    TwoSessions::Idle(*table);
    services.SetIsolationLevel(tilReadCommited);
    ASSERT_TRUE(table->AppendRecord(record, {}).Succeeded());
    const int64_t writes = disk.Writes();
    EXPECT_TRUE(write(*table, record, table->GetRecordCount()).Succeeded());
    EXPECT_EQ(disk.Writes(), writes);
    services.SetIsolationLevel(tilNone);
    EXPECT_TRUE(table->UndoModifications().Succeeded());
    table->EndWrite();
  }
}

// Records written under an outer write level, in a transaction or outside one (a
// statement's), are written part way when they fill the cache, whatever lock ends release
// early, each write-back with the log that undoes them after a crash: the cache stays within
// its size. A statement's end writes its last pages and removes its log; a transaction's
// rollback undoes them.
TEST(QdbBaseTableLocks, ChangesThatFillTheCacheSpillWithTheirLog) {
  FakeTime time;
  os::ScopedTimeSource timeSource{time};
  FaultyBooks books;
  auto& [bench, services, disk, table] = books;
  // A cache of two tiles, which a few hundred records overflow.
  constexpr int32_t kSmallKB = 16;
  bench.pages.UnregisterClient(services.SessionHdl(), 8192 - kSmallKB);
  ScopedRandom early([](int) { return 0; });
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  table->SetAnsiString(record, 1, "Az ember tragédiája", false);
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction ? "in a transaction" : "outside a transaction");
    if (transaction) services.SetIsolationLevel(tilReadCommited);
    ASSERT_TRUE(table->BeginWrite(true).Succeeded());
    const int64_t writes = disk.Writes();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(table->AppendRecord(record, {}).Succeeded());
    EXPECT_GT(disk.Writes(), writes);
    EXPECT_FALSE(bench.pages.ChangesFillCache());
    ASSERT_NE(table->RedoLog(), nullptr);
    EXPECT_TRUE(table->RedoLog()->HasFile());
    if (transaction) {
      services.SetIsolationLevel(tilNone);
      EXPECT_TRUE(table->UndoModifications().Succeeded());
    }
    EXPECT_TRUE(table->EndWrite().Succeeded());
    EXPECT_EQ(table->RedoLog(), nullptr);
    EXPECT_FALSE(bench.pages.ChangesFillCache());
    EXPECT_EQ(table->GetRecordCount(), 1000);
  }
  bench.pages.RegisterClient(services.SessionHdl(), 8192 - kSmallKB);
}

// A statement outside a transaction that changes no more than the cache holds makes no log
// file: its log stays in memory and goes with the write-back at its end.
TEST(QdbBaseTableLocks, AStatementThatFitsTheCacheWritesNoLog) {
  FaultyBooks books;
  auto& [bench, services, disk, table] = books;
  ScopedRandom early([](int) { return 0; });
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  table->SetAnsiString(record, 1, "Toldi", false);
  ASSERT_TRUE(table->BeginWrite(true).Succeeded());
  const int64_t writes = disk.Writes();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(table->AppendRecord(record, {}).Succeeded());
  ASSERT_NE(table->RedoLog(), nullptr);
  EXPECT_FALSE(table->RedoLog()->HasFile());
  EXPECT_EQ(disk.Writes(), writes);
  EXPECT_TRUE(table->EndWrite().Succeeded());
  EXPECT_GT(disk.Writes(), writes);
  EXPECT_EQ(table->RedoLog(), nullptr);
  EXPECT_EQ(table->GetRecordCount(), 20);
}

namespace {

// Writes what the log holds into its file, as the table's write-back does.
void WriteLog(BaseTableBench& bench, TQdbRedoLog& log) {
  TQdbWriteBackScope scope(bench.pages);
  log.EnlistTail(scope);
  scope.Commit();
}

// Leaves a redo log of the table "Books" behind as a session that died would: with an
// update of a record the open table holds whose undo cannot be done (it names a memo value
// of a column the table lacks), or empty.
void LeaveRedoLog(BaseTableBench& bench, TQdbServices& services, TQdbBaseTable& table, bool undoable) {
  TQdbRedoLog log(*bench.DataFileSystem(services), table.GetRedoLogFileName(), table.GetRecordSize());
  log.NewFile();
  if (!undoable) {
    TwoSessions::Append(table, {"Bánk bán"});
    std::vector<uint8_t> record(size_t(table.GetRecordSize()));
    ASSERT_TRUE(table.ReadRecord(1, record).Succeeded());
    table.CheckUnlock(os::GetTickCount() + 1000);
    log.LogUpdate(1, record, {{9, "Melinda", u""}});
  }
  WriteLog(bench, log);
  log.Close();
}

}  // namespace

TEST(QdbBaseTableLocks, ASingleFileDatabaseUndoesAFoundLogOnlyWhenNoOtherSessionIsLoggedIn) {
  BaseTableBench bench(true);
  TQdbServices& a = bench.AddSession();
  TQdbServices& b = bench.AddSession();
  CreateBooks(bench, a);
  TvnFileSystem& database = *bench.DataFileSystem(a);
  auto tableA = bench.Open(a, u"Books");
  ASSERT_EQ(tableA->GetRedoLogBaseName(), u"/Books");
  // The log of a transaction A is running lies in the compound file, where nothing keeps
  // another session from opening it: B must leave it alone.
  LeaveRedoLog(bench, a, *tableA, false);
  auto tableB = bench.Open(b, u"Books");
  EXPECT_EQ(tableB->RedoLog(), nullptr);
  EXPECT_TRUE(database.FileExists(u"/Books.qdbr"));
  ASSERT_TRUE(tableB->BeginWrite(true).Succeeded());
  tableB->EndWrite();
  tableB->Close();
  tableA->Close();

  // Alone, a session undoes it. An undo that stops part way keeps the log; a write or a read
  // tries the undo again and is refused while it still cannot complete (the files hold what
  // the transaction wrote).
  auto alone = bench.Open(a, u"Books");
  ASSERT_NE(alone->RedoLog(), nullptr);
  EXPECT_EQ(alone->RedoLog()->UndoState(), TQdbUndoState::usIncomplete);
  EXPECT_TRUE(alone->UndoPending());
  a.ClearLastError();
  EXPECT_TRUE(alone->BeginWrite(true).Is(TQdbEngineCode::ErrorWritingFile));
  EXPECT_EQ(a.LastErrorCode(), 3);
  EXPECT_NE(a.LastErrorMsg().find(u"Books.qdbr"), std::u16string::npos);
  a.ClearLastError();
  EXPECT_TRUE(alone->BeginRead(true).Is(TQdbEngineCode::ErrorWritingFile));
  EXPECT_NE(a.LastErrorMsg().find(u"Books.qdbr"), std::u16string::npos);
  alone->Close();
  EXPECT_TRUE(database.FileExists(u"/Books.qdbr"));

  // A log that can be undone is, and erased; writes go on.
  auto cleared = bench.NewTable(a, u"Books");
  LeaveRedoLog(bench, a, *cleared, true);
  cleared = bench.Open(a, u"Books");
  EXPECT_EQ(cleared->RedoLog(), nullptr);
  EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
  EXPECT_TRUE(cleared->BeginWrite(true).Succeeded());
  cleared->EndWrite();
}

// A found log whose undo waits is taken up again only while its file is sure to be that log.
// Its undo stops before it takes the write level when the Nth read fails (N = 1, 2, ... until
// one does). In a compound file nothing then keeps another session from making a log of the
// table's name once the first is gone (here it is taken away from under the waiting undo):
// while that session is on the table, the waiting table's reads are refused and leave the
// other session's running transaction alone; once that transaction's log is gone, the table
// reads on, with the other session's record.
TEST(QdbBaseTableLocks, AWaitingUndoLeavesAnotherSessionsNewLogOfTheSameNameAlone) {
  bool reached = false;
  for (int64_t n = 1; n <= 400 && !reached; ++n) {
    SCOPED_TRACE(n);
    BaseTableBench bench(true);
    TQdbServices& a = bench.AddSession();
    TQdbServices& b = bench.AddSession();
    testing_support::FaultInjectingFileSystem& disk = bench.InjectFaults(a);
    CreateBooks(bench, a);
    TvnFileSystem& database = *bench.DataFileSystem(b);
    {
      // A session appended record 1 in a transaction and died.
      auto planter = bench.Open(a, u"Books");
      TwoSessions::Append(*planter, {"Bánk bán"});
      TQdbRedoLog log(*bench.DataFileSystem(a), planter->GetRedoLogFileName(), planter->GetRecordSize());
      log.NewFile();
      log.LogInsert(1);
      WriteLog(bench, log);
      log.Close();
      planter->CheckUnlock(os::GetTickCount() + 1000);
    }
    disk.FailRead(n);
    auto waiting = bench.NewTable(a, u"Books");
    waiting->SetRights(0x0F);
    const bool opened = waiting->Open(false).Succeeded() && waiting->Setup(false).Succeeded();
    ASSERT_TRUE(disk.Struck()) << "no read failed";
    if (!opened || !waiting->UndoPending() || waiting->UnlockAction() == tltWrite) continue;
    reached = true;

    auto other = bench.Open(b, u"Books");
    ASSERT_TRUE(database.DeleteFile(u"/Books.qdbr"));
    b.SetIsolationLevel(tilReadCommited);
    std::vector<uint8_t> record(size_t(other->GetRecordSize()));
    other->SetAnsiString(record, 1, "Toldi", false);
    ASSERT_TRUE(other->AppendRecord(record, {}).Succeeded()) << BaseTableBench::Message(b);
    ASSERT_TRUE(other->Flush(false).Succeeded());  // the log's file made by a write-back
    ASSERT_TRUE(database.FileExists(u"/Books.qdbr"));

    EXPECT_TRUE(waiting->BeginRead(true).Is(TQdbEngineCode::ErrorWritingFile));
    EXPECT_TRUE(database.FileExists(u"/Books.qdbr"));
    b.SetIsolationLevel(tilNone);
    EXPECT_EQ(other->CommitModifications(), TQdbEngineResult::Success()) << BaseTableBench::Message(b);
    while (other->CountWriteLocks() > 0) other->EndWrite();
    TwoSessions::Idle(*other);
    EXPECT_EQ(other->GetRecordCount(), 2);
    EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));

    ASSERT_TRUE(waiting->BeginRead(true).Succeeded()) << BaseTableBench::Message(a);
    EXPECT_FALSE(waiting->UndoPending());
    EXPECT_EQ(waiting->GetRecordCount(), 2);
    waiting->EndRead();
  }
  EXPECT_TRUE(reached);
}

// A kill right after a transaction made its log leaves the log without its header: it holds
// nothing to undo and is no other session's running transaction.
TEST(QdbBaseTableLocks, ASingleFileLogWithoutItsHeaderIsRemovedNotTakenForALock) {
  BaseTableBench bench(true);
  TQdbServices& a = bench.AddSession();
  TQdbServices& b = bench.AddSession();
  CreateBooks(bench, a);
  TvnFileSystem& database = *bench.DataFileSystem(a);
  const auto leaveLog = [&](std::string_view bytes) {
    const TvnFileHandle handle = database.CreateFile(u"/Books.qdbr");
    ASSERT_TRUE(TvnFileSystem::IsValidHandle(handle));
    if (!bytes.empty()) {
      EXPECT_EQ(database.FileWrite(handle, 0, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    }
    database.CloseFile(handle);
  };
  // The table opened alone removes it at once.
  leaveLog("");
  auto table = bench.Open(a, u"Books");
  EXPECT_EQ(table->RedoLog(), nullptr);
  EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
  // Left while another session is on the table (its header cut short): the session taking
  // the write level for a transaction removes it and makes its own.
  auto other = bench.Open(b, u"Books");
  leaveLog(std::string_view("\xB0\xC0\xD0", 3));
  a.SetIsolationLevel(tilReadCommited);
  ASSERT_TRUE(table->BeginWrite(true).Succeeded()) << BaseTableBench::Message(a);
  ASSERT_NE(table->RedoLog(), nullptr);
  table->EndWrite();
  EXPECT_EQ(table->CommitModifications(), TQdbEngineResult::Success());
  EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
  a.SetIsolationLevel(tilNone);
  table->Close();
  // A log with its header is another session's and still refuses.
  TQdbRedoLog running(database, table->GetRedoLogFileName(), table->GetRecordSize());
  running.NewFile();
  WriteLog(bench, running);
  b.SetIsolationLevel(tilReadCommited);
  EXPECT_TRUE(other->BeginWrite(true).Is(TQdbEngineCode::TableLocked));
  EXPECT_TRUE(database.FileExists(u"/Books.qdbr"));
}

// A kill in the middle of an append leaves the log's last entry torn: the whole actions
// before it are undone, and the table opens and takes writes.
TEST(QdbBaseTableLocks, ALogWithATornTailIsCutBackAndUndoneAtOpen) {
  for (const bool singleFile : {true, false}) {
    SCOPED_TRACE(singleFile ? "single file" : "directory");
    BaseTableBench bench(singleFile);
    TQdbServices& a = bench.AddSession();
    CreateBooks(bench, a);
    TvnFileSystem& database = *bench.DataFileSystem(a);
    auto table = bench.Open(a, u"Books");
    const std::u16string logName = table->GetRedoLogFileName();
    {
      // A transaction appended record 1 and was killed while noting its next change.
      TQdbRedoLog log(database, table->GetRedoLogFileName(), table->GetRecordSize());
      log.NewFile();
      log.LogInsert(1);
      TwoSessions::Append(*table, {"Bánk bán"});
      table->CheckUnlock(os::GetTickCount() + 1000);
      WriteLog(bench, log);
      log.Close();
      const TvnFileHandle handle = database.OpenFile(logName, fmOpenReadWrite | fmShareDenyNone);
      ASSERT_TRUE(TvnFileSystem::IsValidHandle(handle));
      const std::string torn("\x01\x02\0\0\0\0\0", 7);  // an update cut in its record image
      EXPECT_EQ(database.FileWrite(handle, 17, torn.data(), int32_t(torn.size())), int32_t(torn.size()));
      database.CloseFile(handle);
    }
    table->Close();
    auto reopened = bench.Open(a, u"Books");
    ASSERT_TRUE(reopened->GetActive()) << BaseTableBench::Message(a);
    EXPECT_EQ(reopened->RedoLog(), nullptr);
    EXPECT_FALSE(database.FileExists(logName));
    EXPECT_EQ(reopened->GetRecordCount(), 0);
    TwoSessions::Append(*reopened, {"Csongor és Tünde"});
    EXPECT_EQ(reopened->GetRecordCount(), 1);
  }
}

TEST(QdbBaseTableLocks, ASingleFileTableWithoutLockFileUndoesOnlyWhenOpenedExclusively) {
  BaseTableBench bench(true);
  TQdbServices& a = bench.AddSession();
  CreateBooks(bench, a);
  TvnFileSystem& database = *bench.DataFileSystem(a);
  auto planter = bench.NewTable(a, u"Books");
  LeaveRedoLog(bench, a, *planter, true);
  {
    auto shared = bench.Open(a, u"Books", 6, TQdbBaseTable::kRightNoLockFile | 0x0F);
    EXPECT_EQ(shared->LockFile(), nullptr);
    EXPECT_TRUE(database.FileExists(u"/Books.qdbr"));
  }
  auto exclusive = bench.Open(a, u"Books", 6, TQdbBaseTable::kRightExclusive | 0x0F);
  EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
}

namespace {

// Lock waits that take no time, with few retries.
class QuickLockWaits {
public:
  QuickLockWaits() : saved_(LockRetryCount) { LockRetryCount = 3; }
  ~QuickLockWaits() { LockRetryCount = saved_; }

private:
  int saved_;
};

}  // namespace

TEST(QdbBaseTableLocks, LockLevelsAndDeferredUnlockHoldBetweenProcesses) {
  testing_support::TempDir folder;
  OtherProcess other([&](OtherProcess& self) {
    if (self.Receive() != 'g') return 1;
    FakeTime time;
    os::ScopedTimeSource timeSource{time};
    BaseTableBench bench(folder, false);
    TQdbServices& services = bench.AddSession(2);
    auto table = bench.NewTable(services, u"Books");
    table->SetRights(0x0F);
    if (table->Open(false).Failed() || table->Setup(false).Failed()) return 2;
    TwoSessions::Append(*table, {"Légy jó mindhalálig"});
    self.Send(table->UnlockAction() == tltWrite ? 'w' : 'x');
    if (self.Receive() != 'u') return 3;
    table->CheckUnlock(1010);
    self.Send(table->UnlockAction() == tltNone ? 'u' : 'x');
    if (self.Receive() != 'q') return 4;
    return table->Close().Succeeded() ? 0 : 5;
  });
  BaseTableBench bench(folder, false);
  FakeTime time;
  os::ScopedTimeSource timeSource{time};
  TQdbServices& services = bench.AddSession(1);
  CreateBooks(bench, services);
  auto table = bench.Open(services, u"Books");
  other.Send('g');
  ASSERT_EQ(other.Receive(), 'w');
  // The other process left the write level only in its counts: its lock-file level keeps
  // this one out until its unlock thread finds it idle.
  EXPECT_TRUE(table->BeginRead(false).Is(TQdbEngineCode::TableLocked));
  bool asked = false;
  time.onSleep = [&] {
    if (asked) return;
    asked = true;
    other.Send('u');
    EXPECT_EQ(other.Receive(), 'u');
  };
  ASSERT_TRUE(table->BeginRead(true).Succeeded());
  EXPECT_TRUE(asked);
  EXPECT_EQ(table->GetRecordCount(), 1);
  table->EndRead();
  other.Send('q');
  EXPECT_EQ(other.Wait(), 0);
}

namespace {

// Session 9 of another process on the table "Books" of the single-file database (or with
// SingleFile false the directory database) in Folder, opened with every right; Opened tells
// whether its open and set-up succeeded.
struct OtherProcessBooks {
  explicit OtherProcessBooks(testing_support::TempDir& Folder, bool SingleFile = true) : bench(Folder, SingleFile) {
    table->SetRights(0x0F);
    opened = table->Open(false).Succeeded() && table->Setup(false).Succeeded();
  }
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession(9);
  std::unique_ptr<TQdbBaseTable> table = bench.NewTable(services, u"Books");
  bool opened = false;
};

// The other process's part of a sweep test on the table "Books" of the database in Folder
// (see OtherProcessBooks): it opens the table, with
// Transaction writes inside a transaction (its redo log is then in the compound file, or
// beside the table, and its write lock kept; with Appends a record of it reaches the table's
// files too, as a full cache spills it), takes the edit lock of record 5, says it is ready and
// dies without commit or log-out when told.
int DyingSession(OtherProcess& self, testing_support::TempDir& folder, bool transaction, bool appends = false,
                 bool singleFile = true) {
  if (self.Receive() != 'g') return 1;
  OtherProcessBooks books(folder, singleFile);
  if (!books.opened) return 2;
  auto& [bench, services, table, opened] = books;
  if (transaction) {
    services.SetIsolationLevel(tilReadCommited);
    if (table->BeginWrite(true).Failed() || table->RedoLog() == nullptr) return 3;
    table->EndWrite();
    if (appends) {
      std::vector<uint8_t> record(size_t(table->GetRecordSize()), 0);
      table->SetAnsiString(record, 1, "Az ember tragédiája", false);
      if (table->AppendRecord(record, {}).Failed()) return 6;
    }
    // A write-back makes the log's file.
    if (table->Flush(false).Failed()) return 5;
  }
  if (table->CheckEdit(5, nullptr).Failed()) return 4;
  // The compound file's idle round lets the other process in (a folder of files needs none).
  if (bench.SingleFile()) bench.IdleRound();
  self.Send('r');
  self.Receive();
  _exit(0);
}


}  // namespace

// A session of another process that waits for a level of the table is not kept waiting by
// an open in a statement's preparation: the open gives its read level back as any open does.
TEST(QdbBaseTableLocks, AnOpenKeepsNoReadLevelWhileAnotherProcessWaitsForTheTable) {
  testing_support::TempDir folder;
  OtherProcess other([&](OtherProcess& self) {
    if (self.Receive() != 'g') return 1;
    BaseTableBench bench(folder, false);
    TQdbServices& services = bench.AddSession(2);
    auto table = bench.NewTable(services, u"Books");
    table->SetRights(0x0F);
    if (table->Open(false).Failed() || table->Setup(false).Failed()) return 2;
    if (table->BeginUpgrade(true).Failed()) return 3;
    self.Send('u');
    table->EndUpgrade();
    return table->Close().Succeeded() ? 0 : 4;
  });
  BaseTableBench bench(folder, false);
  TQdbServices& upgrading = bench.AddSession(1);
  TQdbServices& preparing = bench.AddSession(3);
  CreateBooks(bench, upgrading);
  auto held = bench.Open(upgrading, u"Books");
  ASSERT_TRUE(held->BeginUpgrade(true).Succeeded());
  other.Send('g');
  // The other process waits for the upgrade level this one holds; a read is still granted.
  for (int i = 0; i < 10000 && TwoSessions::Usage(*held).WaitCount == 0; ++i) usleep(1000);
  ASSERT_EQ(TwoSessions::Usage(*held).WaitCount, 1);
  preparing.KeepOpenReads(true);
  auto opened = bench.Open(preparing, u"Books");
  EXPECT_EQ(opened->UnlockAction(), tltNone);
  EXPECT_FALSE(opened->OpenReadKept());
  held->EndUpgrade();
  held->CheckUnlock(os::CurrentTimeSource().TickCount() + 10);
  EXPECT_EQ(other.Receive(), 'u');
  preparing.KeepOpenReads(false);
  EXPECT_EQ(other.Wait(), 0);
}

TEST(QdbBaseTableLocks, ASweepNeverUndoesTheRunningLogOfItsOwnSession) {
  testing_support::TempDir folder;
  OtherProcess other([&](OtherProcess& self) { return DyingSession(self, folder, false); });
  BaseTableBench bench(folder, true);
  bench.CreateDatabase();
  QuickLockWaits quick;
  TQdbServices& a = bench.AddSession(1);
  CreateBooks(bench, a);
  auto table = bench.Open(a, u"Books");
  bench.IdleRound();
  other.Send('g');
  ASSERT_EQ(other.Receive(), 'r');
  // This process runs a transaction: its log lies in the compound file.
  a.SetIsolationLevel(tilReadCommited);
  TwoSessions::Append(*table, {"Pál utcai fiúk"});
  ASSERT_NE(table->RedoLog(), nullptr);
  EXPECT_EQ(table->WriteLocks(), 1);  // kept for the transaction
  ASSERT_TRUE(table->Flush(false).Succeeded());  // the log's file made by a write-back
  other.Send('d');
  ASSERT_EQ(other.Wait(), 0);
  // Editing the record the dead session held sweeps its slot away; this session is then
  // alone, but the log it found is its own running one.
  ASSERT_TRUE(table->CheckEdit(5, nullptr).Succeeded()) << BaseTableBench::Message(a);
  table->EndEdit(5);
  ASSERT_NE(table->RedoLog(), nullptr);
  EXPECT_EQ(table->RedoLog()->UndoState(), TQdbUndoState::usNone);
  EXPECT_TRUE(bench.DataFileSystem(a)->FileExists(u"/Books.qdbr"));
  EXPECT_EQ(table->GetRecordCount(), 1);
}

TEST(QdbBaseTableLocks, ASweepUndoesADeadSessionsLogOnlyWhenNoOtherSessionIsLoggedIn) {
  for (bool another : {true, false}) {
    SCOPED_TRACE(another ? "another session logged in" : "alone");
    testing_support::TempDir folder;
    OtherProcess other([&](OtherProcess& self) { return DyingSession(self, folder, true); });
    BaseTableBench bench(folder, true);
    bench.CreateDatabase();
    QuickLockWaits quick;
    TQdbServices& a = bench.AddSession(1);
    TQdbServices& b = bench.AddSession(2);
    CreateBooks(bench, a);
    bench.IdleRound();
    auto table = bench.Open(a, u"Books");
    std::unique_ptr<TQdbBaseTable> second = another ? bench.Open(b, u"Books") : nullptr;
    bench.IdleRound();
    other.Send('g');
    ASSERT_EQ(other.Receive(), 'r');
    other.Send('d');
    ASSERT_EQ(other.Wait(), 0);
    TvnFileSystem& database = *bench.DataFileSystem(a);
    ASSERT_TRUE(database.FileExists(u"/Books.qdbr"));
    // The dead session's kept write lock makes the read wait, then sweep.
    ASSERT_TRUE(table->BeginRead(true).Succeeded()) << BaseTableBench::Message(a);
    table->EndRead();
    EXPECT_EQ(database.FileExists(u"/Books.qdbr"), another);
    EXPECT_FALSE(table->UndoPending());
    if (!another) continue;
    // Once alone, opening the table undoes the log.
    second->Close();
    table->Close();
    table = bench.Open(a, u"Books");
    EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
  }
}

// The log a session of a dead process left is undone by the next open as before when the
// open keeps its read level for a statement: the log is looked at under that level, and the
// write level of the undo is not kept.
TEST(QdbBaseTableLocks, AnOpenThatKeepsItsReadLevelUndoesADeadSessionsLog) {
  for (const bool preparing : {false, true}) {
    SCOPED_TRACE(preparing ? "in a statement's preparation" : "a plain open");
    testing_support::TempDir folder;
    OtherProcess other([&](OtherProcess& self) { return DyingSession(self, folder, true, true); });
    BaseTableBench bench(folder, true);
    bench.CreateDatabase();
    QuickLockWaits quick;
    TQdbServices& a = bench.AddSession(1);
    CreateBooks(bench, a);
    bench.IdleRound();
    other.Send('g');
    ASSERT_EQ(other.Receive(), 'r');
    other.Send('d');
    ASSERT_EQ(other.Wait(), 0);
    TvnFileSystem& database = *bench.DataFileSystem(a);
    ASSERT_TRUE(database.FileExists(u"/Books.qdbr"));
    if (preparing) a.KeepOpenReads(true);
    auto table = bench.Open(a, u"Books");
    EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
    EXPECT_FALSE(table->UndoPending());
    EXPECT_LE(table->UnlockAction(), tltRead);
    EXPECT_EQ(table->OpenReadKept(), table->UnlockAction() == tltRead);
    ASSERT_TRUE(table->BeginRead(true).Succeeded());
    EXPECT_EQ(table->GetRecordCount(), 0);
    table->EndRead();
    if (preparing) a.KeepOpenReads(false);
  }
}

// A dead session's log is undone by the next open wherever the catalogue's listing of the
// folder sends the look: to the name as written where it shows no other spelling, to every
// letter case where it shows the log under another one (a catalogue copied from a file
// system that ignores letter case).
TEST(QdbBaseTableLocks, AnOpenUndoesALogLeftUnderItsNameOrInAnotherLetterCase) {
  struct ListingCatalog : testing_support::TestTableCatalog {
    bool otherCase = false;
    bool MayBeInOtherCase(const std::u16string&) override { return otherCase; }
  };
  for (const std::string leftAs : {"Books.qdbr", "BOOKS.qdbr"}) {
    SCOPED_TRACE(leftAs);
    testing_support::TempDir folder;
    OtherProcess other([&](OtherProcess& self) { return DyingSession(self, folder, true, true, false); });
    BaseTableBench bench(folder, false);
    QuickLockWaits quick;
    TQdbServices& a = bench.AddSession(1);
    CreateBooks(bench, a);
    other.Send('g');
    ASSERT_EQ(other.Receive(), 'r');
    other.Send('d');
    ASSERT_EQ(other.Wait(), 0);
    TvnFileSystem& database = *bench.DataFileSystem(a);
    const std::u16string log = folder.file16(leftAs);
    ASSERT_TRUE(database.FileExistsAsWritten(folder.file16("Books.qdbr")));
    std::filesystem::rename(folder.file("Books.qdbr"), folder.file(leftAs));
    ListingCatalog catalog;
    catalog.otherCase = leftAs != "Books.qdbr";
    auto table = bench.NewTable<TQdbBaseTable>(a, u"Books");
    table->SetCatalog(&catalog);
    table->SetRights(0x0F);
    ASSERT_EQ(table->Open(false), TQdbEngineResult::Success());
    ASSERT_EQ(table->Setup(false), TQdbEngineResult::Success());
    EXPECT_FALSE(database.FileExists(log));
    ASSERT_TRUE(table->BeginRead(true).Succeeded());
    EXPECT_EQ(table->GetRecordCount(), 0);
    table->EndRead();
  }
}

// A session of another process died in a transaction that had appended a record to the
// table files: its redo log waits for a sweep. This session has the table open, its files
// behind a fault-injecting disk.
struct DeadSessionLog {
  testing_support::TempDir folder;
  OtherProcess other{[this](OtherProcess& self) { return DyingSession(self, folder, true, true); }};
  BaseTableBench bench{folder, true};
  std::optional<QuickLockWaits> quick;
  TQdbServices* services = nullptr;
  testing_support::FaultInjectingFileSystem* disk = nullptr;
  std::unique_ptr<TQdbBaseTable> table;
  TvnFileSystem* database = nullptr;

  DeadSessionLog() {
    bench.CreateDatabase();
    quick.emplace();
    TQdbServices& a = bench.AddSession(1);
    services = &a;
    CreateBooks(bench, a);
    bench.IdleRound();
    disk = &bench.InjectFaults(a);
    table = bench.Open(a, u"Books");
    bench.IdleRound();
    other.Send('g');
    EXPECT_EQ(other.Receive(), 'r');
    other.Send('d');
    EXPECT_EQ(other.Wait(), 0);
    database = bench.DataFileSystem(a);
    EXPECT_TRUE(database->FileExists(u"/Books.qdbr"));
  }
};

// A dead session's log that the sweep finds while a level is taken is undone before the level
// is granted; an undo that could not reach the files (the disk refuses the writes) refuses
// the write level, as the next request would, and the next request once the disk takes
// writes again finishes it.
TEST(QdbBaseTableLocks, ASweepWhoseUndoFailsRefusesTheLevel) {
  DeadSessionLog dead;
  TQdbServices& a = *dead.services;
  testing_support::FaultInjectingFileSystem& disk = *dead.disk;
  auto& table = dead.table;
  TvnFileSystem& database = *dead.database;
  disk.FailWrite(1, true);
  EXPECT_TRUE(table->BeginWrite(true).Failed());
  EXPECT_TRUE(disk.Struck());
  EXPECT_TRUE(table->UndoPending());
  EXPECT_EQ(table->WriteLocks(), 0);
  disk.StopFailing();
  ASSERT_TRUE(table->BeginWrite(true).Succeeded()) << BaseTableBench::Message(a);
  EXPECT_FALSE(table->UndoPending());
  EXPECT_EQ(table->GetRecordCount(), 0);
  table->EndWrite();
  EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
}

// A dead session's log whose header the sweep cannot read (the disk fails the read) refuses
// the level, and is looked at again by the next request, which undoes it.
TEST(QdbBaseTableLocks, ASweepThatCannotReadTheLogRefusesTheLevelAndLooksAgain) {
  DeadSessionLog dead;
  TQdbServices& a = *dead.services;
  testing_support::FaultInjectingFileSystem& disk = *dead.disk;
  auto& table = dead.table;
  TvnFileSystem& database = *dead.database;
  disk.FailRead(1);
  EXPECT_TRUE(table->BeginRead(true).Failed());
  EXPECT_TRUE(disk.Struck());
  EXPECT_EQ(table->ReadLocks(), 0);
  ASSERT_TRUE(table->BeginRead(true).Succeeded()) << BaseTableBench::Message(a);
  EXPECT_EQ(table->GetRecordCount(), 0);  // the dead transaction's record is undone
  table->EndRead();
  EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
}

// A statement outside a transaction whose changes overflow the cache writes them part way
// with its log; its process dies before the statement's end. The next session to take a
// level of the table undoes them: the rows are those before the statement, the log is gone.
TEST(QdbBaseTableLocks, AStatementsSpilledChangesAreUndoneWhenItsProcessDiesBeforeItsEnd) {
  constexpr int kRows = 40;
  const auto title = [](int n) { return "Egri csillagok " + std::to_string(n); };
  testing_support::TempDir folder;
  // The other process answers 'r' with its statement's changes spilled, 'x' when it failed.
  OtherProcess other([&](OtherProcess& self) {
    const int failed = [&]() -> int {
      if (self.Receive() != 'g') return 1;
      OtherProcessBooks books(folder);
      if (!books.opened) return 2;
      auto& [bench, services, table, opened] = books;
      bench.pages.UnregisterClient(services.SessionHdl(), 8192 - 16);
      ScopedRandom early([](int) { return 0; });
      if (table->BeginWrite(true).Failed()) return 3;
      // Every kind of change: each row rewritten, every fourth deleted, many appended.
      std::vector<uint8_t> record(size_t(table->GetRecordSize()));
      for (int32_t recNo = 1; recNo <= table->GetRecordCount(); ++recNo) {
        if (table->ReadRecord(recNo, record).Failed()) return 4;
        table->SetAnsiString(record, 1, "Csongor és Tünde", false);
        if (table->ReplaceRecord(record, record, {}, recNo).Failed()) return 5;
      }
      for (int32_t recNo = 1; recNo <= table->GetRecordCount(); recNo += 4)
        if (table->DeleteRecord(recNo).Failed()) return 6;
      for (int i = 0; i < 1000; ++i)
        if (table->AppendRecord(record, {}).Failed()) return 7;
      // The changes reached the files with the log that undoes them.
      if (table->RedoLog() == nullptr || !table->RedoLog()->HasFile()) return 8;
      self.Send('r');
      self.Receive();
      _exit(0);
    }();
    self.Send('x');
    return failed;
  });
  BaseTableBench bench(folder, true);
  bench.CreateDatabase();
  QuickLockWaits quick;
  TQdbServices& a = bench.AddSession(1);
  CreateBooks(bench, a);
  auto table = bench.Open(a, u"Books");
  ASSERT_TRUE(table->BeginWrite(true).Succeeded());
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  for (int n = 1; n <= kRows; ++n) {
    std::fill(record.begin(), record.end(), 0);
    table->SetAnsiString(record, 1, title(n).c_str(), false);
    ASSERT_TRUE(table->AppendRecord(record, {}).Succeeded());
  }
  ASSERT_TRUE(table->EndWrite().Succeeded());
  table->CheckUnlock(os::GetTickCount() + 1000);
  bench.IdleRound();
  other.Send('g');
  ASSERT_EQ(other.Receive(), 'r') << "exit " << other.Wait();
  other.Send('d');
  ASSERT_EQ(other.Wait(), 0);
  TvnFileSystem& database = *bench.DataFileSystem(a);
  EXPECT_TRUE(database.FileExists(u"/Books.qdbr"));
  ASSERT_TRUE(table->BeginRead(true).Succeeded()) << BaseTableBench::Message(a);
  ASSERT_EQ(table->GetRecordCount(), kRows);
  for (int n = 1; n <= kRows; ++n) {
    ASSERT_TRUE(table->ReadRecord(n, record).Succeeded());
    std::string found;
    table->GetAnsiString(record, 1, found);
    EXPECT_EQ(found, title(n));
  }
  table->EndRead();
  EXPECT_FALSE(database.FileExists(u"/Books.qdbr"));
}

// A statement outside a transaction whose write-back at its end fails is undone from its log:
// it answers the failure, and no later write-back writes its changes.
TEST(QdbBaseTableLocks, AStatementWhoseLastWriteBackFailsIsUndone) {
  FaultyBooks books;
  auto& [bench, services, disk, table] = books;
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  table->SetAnsiString(record, 1, "Toldi", false);
  ASSERT_TRUE(table->AppendRecord(record, {}).Succeeded());
  ASSERT_TRUE(table->BeginWrite(true).Succeeded());
  table->SetAnsiString(record, 1, "Toldi estéje", false);
  ASSERT_TRUE(table->ReplaceRecord(record, record, {}, 1).Succeeded());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(table->AppendRecord(record, {}).Succeeded());
  disk.FailWrite(1, true);
  EXPECT_TRUE(table->EndWrite().Failed());
  EXPECT_TRUE(disk.Struck());
  disk.StopFailing();
  // The next write finishes the undo's write-back first.
  ASSERT_TRUE(table->BeginWrite(true).Succeeded()) << BaseTableBench::Message(services);
  EXPECT_FALSE(table->UndoPending());
  ASSERT_TRUE(table->EndWrite().Succeeded());
  ASSERT_TRUE(table->Close().Succeeded());
  table = bench.Open(services, u"Books");
  ASSERT_TRUE(table->BeginRead(true).Succeeded());
  ASSERT_EQ(table->GetRecordCount(), 1);
  ASSERT_TRUE(table->ReadRecord(1, record).Succeeded());
  std::string found;
  table->GetAnsiString(record, 1, found);
  EXPECT_EQ(found, "Toldi");
  table->EndRead();
}

// Every state the lock levels pass through, nested, deferred, kept for a transaction,
// refused, exclusive and with an edit lock, satisfies the lock state check, with the level
// the lock file holds for the session.
TEST(QdbBaseTableLocks, TheLockStateCheckHoldsInEveryStateOfTheLevels) {
  TwoSessions s;
  TQdbBaseTable& t = *s.tableA;
  struct Step {
    const char* state;
    std::function<void()> act;
    TQdbTableLockType held;
  };
  const std::vector<Step> steps = {
      {"open, idle", [] {}, tltNone},
      {"a read", [&] { ASSERT_TRUE(t.BeginRead(true).Succeeded()); }, tltRead},
      {"a read inside it", [&] { ASSERT_TRUE(t.BeginRead(true).Succeeded()); }, tltRead},
      {"the inner read ended", [&] { t.EndRead(); }, tltRead},
      {"the outer read ended, its level deferred", [&] { t.EndRead(); }, tltRead},
      {"given back by the unlock thread", [&] { TwoSessions::Idle(t); }, tltNone},
      {"an upgrade", [&] { ASSERT_TRUE(t.BeginUpgrade(true).Succeeded()); }, tltUpgrade},
      {"a write inside the upgrade", [&] { ASSERT_TRUE(t.BeginWrite(true).Succeeded()); }, tltWrite},
      {"the other session is refused a read",
       [&] { EXPECT_TRUE(s.tableB->BeginRead(false).Is(TQdbEngineCode::TableLocked)); }, tltWrite},
      {"both ended, the write deferred",
       [&] {
         t.EndWrite();
         t.EndUpgrade();
       },
       tltWrite},
      {"the pages written and the level given back", [&] { TwoSessions::Idle(t); }, tltNone},
      {"a transaction's write at repeatable read",
       [&] {
         s.a.SetIsolationLevel(tilRepeatableRead);
         ASSERT_TRUE(t.BeginWrite(true).Succeeded());
       },
       tltWrite},
      {"its end keeps the write for the transaction",
       [&] {
         t.EndWrite();
         TwoSessions::Idle(t);
       },
       tltWrite},
      {"the transaction over: the kept write ended",
       [&] {
         ASSERT_EQ(t.CommitModifications(), TQdbEngineResult::Success());
         s.a.SetIsolationLevel(tilNone);
         t.EndWrite();
         TwoSessions::Idle(t);
       },
       tltNone},
      {"a record's edit lock", [&] { ASSERT_TRUE(t.CheckEdit(2, nullptr).Succeeded()); }, tltNone},
      {"the edit lock again for the same record", [&] { ASSERT_TRUE(t.CheckEdit(2, nullptr).Succeeded()); }, tltNone},
      {"the edit locks ended",
       [&] {
         t.EndEdit(2);
         t.EndEdit(2);
       },
       tltNone},
      {"exclusive use, alone on the table",
       [&] {
         s.tableB->Close();
         ASSERT_TRUE(t.BeginExclusive().Succeeded());
       },
       tltNone},
      {"a write during exclusive use", [&] { ASSERT_TRUE(t.BeginWrite(true).Succeeded()); }, tltWrite},
      {"the write ended", [&] { t.EndWrite(); }, tltWrite},
      {"exclusive use ended", [&] { t.EndExclusive(); }, tltWrite},
      {"given back by the unlock thread", [&] { TwoSessions::Idle(t); }, tltNone},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(t.LockStateFault(), nullptr) << step.state;
    ASSERT_NE(t.LockFile(), nullptr);
    EXPECT_EQ(t.LockFile()->TableLock(), step.held) << step.state;
  }
  EXPECT_EQ(t.EditLocks(), 0);
  EXPECT_EQ(t.LockFile()->GetLockedRecord(), 0);
}

// A level the lock file granted is the table's from that moment: when what follows fails (a
// write-back a dead process left in the journal cannot be replayed), the deferred unlock
// gives it back, and the other sessions are not kept out until the table closes.
TEST(QdbBaseTableLocks, ALevelTakenBeforeAFailingJournalReplayIsGivenBackByTheUnlockThread) {
  BaseTableBench bench;
  FakeTime time;
  os::ScopedTimeSource timeSource{time};
  ScopedRandom random{[](int n) { return n - 1; }};
  TQdbServices& a = bench.AddSession();
  TQdbServices& b = bench.AddSession();
  // Session A reaches the folder through a file system the page manager keeps a journal for.
  auto folder = std::make_unique<TvnOSFileSystem>();
  folder->SetBaseDirectory(bench.dir.path16());
  TvnFileSystem& fileSystem = *folder;
  ASSERT_TRUE(bench.pages.AddFileSystem(u"Books", std::move(folder)));
  a.LendDataFileSystem(&fileSystem);
  a.SetOSFileSystem(&fileSystem);
  CreateBooks(bench, a);
  auto tableA = bench.Open(a, u"Books");
  auto tableB = bench.Open(b, u"Books");
  TQdbBaseTable& t = *tableA;
  bench.pages.AttachJournal(fileSystem, bench.dir.path16() + u"/Books.jnl");
  TQdbJournal& journal = *bench.pages.Journal(fileSystem);
  // Left whole, it names a target that cannot be written: a folder.
  std::filesystem::create_directory(bench.dir.file("held"));
  {
    TQdbJournalFileTargets targets(fileSystem);
    TQdbJournalWriteBack writeBack(journal, targets);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    writeBack.Write(bench.dir.path16() + u"/held", 0, bytes);
    writeBack.Commit();
  }
  ASSERT_TRUE(journal.HasContent());
  EXPECT_THROW(t.BeginWrite(true), Exception);
  EXPECT_EQ(t.WriteLocks(), 0);
  EXPECT_EQ(t.LockStateFault(), nullptr);
  EXPECT_TRUE(tableB->BeginRead(false).Is(TQdbEngineCode::TableLocked));
  TwoSessions::Idle(t);
  EXPECT_EQ(t.LockFile()->TableLock(), tltNone);
  ASSERT_TRUE(tableB->BeginWrite(false).Succeeded());
  tableB->EndWrite();
}

// An edit lock whose slot cannot be written (a full disk) is neither taken nor given back
// half: the session's slot keeps the record it had, so that no lock the table does not count
// reaches the lock file with the slot's next write and keeps other sessions from the record.
TEST(QdbBaseTableLocks, AnEditLockTheLockFileCannotRecordIsNeitherTakenNorGivenBackHalf) {
  TwoSessions s;
  TQdbBaseTable& a = *s.tableA;
  LockFileFull disk;
  os::ScopedFileObserver watching(disk);
  disk.full = true;
  EXPECT_THROW(a.CheckEdit(2, nullptr), EQdbEngine);
  EXPECT_EQ(a.EditLocks(), 0);
  EXPECT_EQ(a.LockFile()->GetLockedRecord(), 0);
  EXPECT_EQ(a.LockStateFault(), nullptr);
  disk.full = false;
  // The slot's next write (a level) carries no lock on record 2.
  ASSERT_TRUE(a.BeginRead(true).Succeeded());
  a.EndRead();
  ASSERT_TRUE(s.tableB->CheckEdit(2, nullptr).Succeeded());
  s.tableB->EndEdit(2);

  ASSERT_TRUE(a.CheckEdit(3, nullptr).Succeeded());
  disk.full = true;
  EXPECT_THROW(a.EndEdit(3), EQdbEngine);
  EXPECT_EQ(a.EditLocks(), 1);
  EXPECT_EQ(a.LockFile()->GetLockedRecord(), 3);
  EXPECT_EQ(a.LockStateFault(), nullptr);
  disk.full = false;
  EXPECT_TRUE(a.EndEdit(3).Succeeded());
  EXPECT_EQ(a.LockFile()->GetLockedRecord(), 0);
  ASSERT_TRUE(s.tableB->CheckEdit(3, nullptr).Succeeded());
  s.tableB->EndEdit(3);
}
