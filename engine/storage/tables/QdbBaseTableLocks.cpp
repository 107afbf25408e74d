// Lock levels of the base table, deferred unlocking, record edit locks, refreshing after
// other sessions' changes, and flushing.
#include "engine/storage/tables/QdbBaseTable.h"

#include <algorithm>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/QdbAssert.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/os/Time.h"
#include "platform/rtl/Random.h"

namespace {

constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();

// A table used within this many milliseconds keeps its lock-file level (its last use is
// stamped from the coarse clock, which may make it a few milliseconds less).
constexpr uint32_t kUnlockDelay = 10;
// Tries of the unlock thread to enter a busy table's mutex, and its pause between them.
constexpr int kUnlockTries = 3;
constexpr uint32_t kUnlockTryPause = 5;
// One End in this many gives the lock-file level back at once and pauses, so that a busy
// session does not starve the others.
constexpr int kEarlyReleaseOdds = 3000;

// Flushes a file; false when it says it failed (files that raise are caught by the caller).
template <class File>
bool Flushed(File& file) {
  if constexpr (std::is_void_v<decltype(file.Flush())>) {
    file.Flush();
    return true;
  } else if constexpr (std::is_same_v<decltype(file.Flush()), TQdbEngineResult>) {
    return file.Flush().Succeeded();
  } else {
    return file.Flush() >= 0;
  }
}

// Only the session's thread changes a level count, and the deferred unlock thread only
// reads it: a plain store does, where no order against the unlock thread's announcement is
// needed (see AdjustTableLock).
void Recount(std::atomic<int32_t>& Count, int32_t Delta) {
  Count.store(Count.load(std::memory_order_relaxed) + Delta, std::memory_order_release);
}

// The tables of this process logged in to a lock file, by the file's name on disk. Two
// tables of one name in different places (two memory file systems) only hand over levels no
// statement uses, which is always safe; a name another path spells is not found, and its
// kept level waits for its statement as any level does.
class TProcessTables {
public:
  void Join(const std::u16string& LockFileName, TQdbBaseTable& Table) {
    std::lock_guard lock(FMutex);
    FTables.emplace(LockFileName, &Table);
  }
  void Leave(const std::u16string& LockFileName, TQdbBaseTable& Table) {
    std::lock_guard lock(FMutex);
    for (auto [at, end] = FTables.equal_range(LockFileName); at != end; ++at)
      if (at->second == &Table) {
        FTables.erase(at);
        return;
      }
  }
  // Calls Each with every other table of the name, under the mutex: a table leaves only
  // once no call is under way on it.
  template <class Each>
  void ForEachOther(const std::u16string& LockFileName, const TQdbBaseTable& Table, Each each) {
    std::lock_guard lock(FMutex);
    for (auto [at, end] = FTables.equal_range(LockFileName); at != end; ++at)
      if (at->second != &Table) each(*at->second);
  }

private:
  std::mutex FMutex;
  std::unordered_multimap<std::u16string, TQdbBaseTable*> FTables;
};

// Never destroyed: tables may close while the process ends.
TProcessTables& ProcessTables() {
  static auto* const tables = new TProcessTables;
  return *tables;
}

// The tables of the process whose open's read level is kept: while there are none, a write
// asks nothing of the others.
std::atomic<int32_t> KeptOpenReads = 0;

}  // namespace

// ===== the tables of the process on one lock file =====

TQdbBaseTable::TLockFileMembership::TLockFileMembership(std::u16string LockFileName, TQdbBaseTable& Table)
    : FLockFileName(std::move(LockFileName)), FTable(Table) {
  ProcessTables().Join(FLockFileName, FTable);
}

TQdbBaseTable::TLockFileMembership::~TLockFileMembership() {
  ProcessTables().Leave(FLockFileName, FTable);
  FTable.SetOpenReadKept(false);
}

void TQdbBaseTable::SetOpenReadKept(bool Kept) {
  if (FOpenReadKept.exchange(Kept) != Kept) KeptOpenReads += Kept ? 1 : -1;
}

void TQdbBaseTable::HandOverKeptReads() {
  if (KeptOpenReads.load() == 0 || !FLockFileMembership) return;
  ProcessTables().ForEachOther(FLockFileMembership->LockFileName(), *this,
                               [](TQdbBaseTable& other) { other.GiveWayToWrite(); });
}

void TQdbBaseTable::GiveWayToWrite() {
  // Only tried: a table whose session works on it is not idle, and waiting for its mutex
  // here, under the list's mutex, could wait for a session that waits for the list.
  if (!FOpenReadKept || !TryEnterLockingMutex()) return;
  try {
    if (FOpenReadKept) AdjustTableLock();
  } catch (const Exception&) {
    // The level stays until its own session or the deferred unlock gives it back.
  }
  LeaveLockingMutex();
}

void TQdbBaseTable::GiveBackOpenRead() {
  if (!FOpenReadKept) return;
  TMutexHold hold(*this);
  try {
    if (FOpenReadKept) AdjustTableLock();
  } catch (const Exception&) {
    // A lock file that cannot be written keeps the level for the deferred unlock, as an
    // early release does; the preparation that ends here has succeeded all the same.
  }
}

// ===== the mutex =====

void TQdbBaseTable::EnterLockingMutex() {
  FLockingMutex.Enter();
  ++FLockingMutexCounter;
}

void TQdbBaseTable::LeaveLockingMutex() {
  FLockingMutexCounter = std::max(FLockingMutexCounter - 1, 0);
  FLockingMutex.Leave();
}

bool TQdbBaseTable::TryEnterLockingMutex() {
  if (!FLockingMutex.TryEnter()) return false;
  ++FLockingMutexCounter;
  return true;
}

// ===== levels =====

TQdbEngineResult TQdbBaseTable::LockRefused() {
  return FServices->RecordFailure(TQdbEngineCode::TableLocked, std::u16string_view());
}

bool TQdbBaseTable::SessionsWaiting() {
  if (!FLockFile) return false;
  try {
    return FLockFile->ReadLockWaiters() > 0;
  } catch (const EQdbEngine&) {
    return true;  // unknown: pause as for a waiting session
  }
}

bool TQdbBaseTable::TableChangedElsewhere() {
  return FLockFile->TableChangeCount() != FLockFile->SessionChangeCount() ||
         GetLastIndexNo() - GetFirstIndexNo() + 1 < FLockFile->TableIndexCount();
}

void TQdbBaseTable::AdjustTableLock() {
  TMutexHold hold(*this);
  auto neededNow = [this] {
    return FWriteLocks >= 1 ? tltWrite : FUpgradeLocks >= 1 ? tltUpgrade : FReadLocks > 0 ? tltRead : tltNone;
  };
  TQdbTableLockType needed = neededNow();
  // A read counted without the mutex counts first and then looks whether the read level is
  // being given back; giving it back is announced first and then the count is looked at
  // again: either the read sees the announcement (and waits for the mutex) or it is seen here.
  const bool announced = needed < tltRead && FUnlockAction >= tltRead;
  if (announced) {
    FGivingBackRead = true;
    needed = neededNow();
  }
  struct TAnnounced {
    std::atomic<bool>& Flag;
    bool Set;
    ~TAnnounced() {
      if (Set) Flag = false;
    }
  } done{FGivingBackRead, announced};
  // Leaving the write level writes the pages: the other sessions read them next (those of
  // other processes from the files, which get the bytes commits left to the journal's
  // checkpoint too). Pages that could not be written keep the write level, so that no
  // session reads the table without them; the next adjustment or write tries again. So does
  // an undo that has not reached the files: they hold the transaction's pages a full cache
  // spilled, or a part of them.
  if (FUnlockAction == tltWrite && needed < tltWrite && (UndoPending() || Flush(false).Failed() || !WriteDeferred()))
    return;
  if (needed < FUnlockAction && FLockFile) FLockFile->UnlockTable(FUnlockAction, needed);
  FUnlockAction = needed;
  if (needed < tltRead) SetOpenReadKept(false);
}

bool TQdbBaseTable::TakeLockFileLevel(TQdbTableLockType Level, bool Wait) {
  // Only a write conflicts with the reads of others.
  if (Level == tltWrite) HandOverKeptReads();
  if (FUnlockAction == tltRead) {
    // A deferred read: switched at once, or given back before the level is waited for.
    if (FLockFile->LockTable(tltRead, Level, true)) return true;
    AdjustTableLock();
  }
  return FLockFile->LockTable(FUnlockAction, Level, !Wait);
}

void TQdbBaseTable::CheckSweptSessions() {
  if (!FTransaction.SweptLogsDue() || FTransaction.RollingBack()) return;
  try {
    OpenRedoLog();
  } catch (...) {
    // A log that could not be looked at (its header unreadable) is looked for again by the
    // next request: granted without it, a level would show the dead transaction's pages.
    FTransaction.ExpectSweptLogs();
    throw;
  }
}

bool TQdbBaseTable::CountReadWithoutMutex() {
  if (FTransaction.SweptLogsDue() || FUnlockAction < tltRead || UndoPending()) return false;
  // A full fence between the count and the look at the announcement.
  ++FReadLocks;
  if (!FGivingBackRead && FUnlockAction >= tltRead) return true;
  --FReadLocks;
  return false;
}

TQdbEngineResult TQdbBaseTable::BeginLevel(TQdbTableLockType Level, bool Wait) {
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  // A read inside a read the session holds (a record read under a query's level) is only
  // counted: the level is held, and a counted level is never given back. So is a read while
  // the lock file still holds the level of an earlier one.
  if (Level == tltRead && FReadLocks.load() > 0) {
    Recount(FReadLocks, 1);
    return kSuccess;
  }
  // The read level the open kept is the statement's from its first request on.
  if (FOpenReadKept.load(std::memory_order_relaxed)) SetOpenReadKept(false);
  if (Level == tltRead && CountReadWithoutMutex()) return kSuccess;
  // A session holding only read locks cannot go higher: two readers doing so would wait for
  // each other.
  if (Level > tltRead && FReadLocks > 0 && FUpgradeLocks == 0 && FWriteLocks == 0) return LockRefused();
  TMutexHold hold(*this);
  std::atomic<int32_t>& count = Level == tltRead ? FReadLocks : Level == tltUpgrade ? FUpgradeLocks : FWriteLocks;
  try {
    if (Level == tltWrite && FWriteError.Failed() && Flush(false).Failed())
      return FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {StdName()});
    // A rollback that stopped part way (or a found log whose undo failed) is finished from its
    // log before anything new is written, or read: the files hold what the transaction wrote
    // of its changes. Writes and reads are refused only while it still cannot be; a read
    // goes on when only the write-back of the undone pages is missing (the cache holds them).
    // Another session or process may have finished it meanwhile (its log is gone): the table
    // is then read again from the files, as that session left them.
    // Where nothing keeps another session from making a log of the table's name (a compound
    // file), the file is still the log whose undo waits only while this session is alone
    // with the table or has held its write level since the undo took it (it keeps it while
    // the undo waits): else it may be another session's new transaction, and stays untouched.
    const auto logStillOurs = [this] {
      TvnFileSystem* fileSystem = GetFileSystem();
      return !FLockFile || FUnlockAction == tltWrite || !fileSystem || fileSystem->SupportsExclusiveFiles() ||
             AloneWithTable();
    };
    // An undo still waiting keeps the level from this request: a write always, a read unless
    // the cache holds the undone pages.
    const auto undoBarsLevel = [&] { return Level == tltWrite || !FTransaction.UndoneInCache(); };
    const auto refuseForUndo = [&] {
      return FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {FTransaction.Log()->FileName()});
    };
    bool refresh = false;
    if (UndoPending() && !FTransaction.RollingBack()) {
      if (FLockFile && ForgetUndoneElsewhere())
        refresh = true;
      else if (undoBarsLevel() && (!logStillOurs() || UndoModifications().Failed()))
        return refuseForUndo();
    }
    // A level held in the lock file, deferred or counted, serves at once.
    if (FUnlockAction < Level) {
      if (FLockFile && !TakeLockFileLevel(Level, Wait)) return LockRefused();
      // The level is held from here: should a step below fail, the deferred unlock gives it
      // back (else the lock file would keep it from the other sessions until the close).
      FUnlockAction = Level;
      if (FLockFile) {
        refresh = refresh || TableChangedElsewhere();
        // A write-back a dead process left in the journal goes to the files before anything
        // is read from them or a redo log is undone.
        if (TvnFileSystem* fileSystem = TableFileSystem(); fileSystem && FPageManager.RecoverJournal(*fileSystem))
          refresh = true;
      }
    }
    const bool sweptLogsDue = FTransaction.SweptLogsDue() && !FTransaction.RollingBack();
    CheckSweptSessions();
    // A dead session's log that the sweep found and could not undo whole: the files hold
    // pages of its transaction, which nothing may read or build on. The level is refused
    // unless a second attempt finishes it, as for the next request.
    if (sweptLogsDue && UndoPending() && undoBarsLevel() && UndoModifications().Failed()) return refuseForUndo();
    if (Level == tltWrite) CreateRedoLog();
    ++count;
    if (refresh) {
      try {
        UpdateTable(FLockFile->TableChangeCount(), FLockFile->TableRecordCount(), FLockFile->TableIndexCount());
      } catch (...) {
        --count;
        throw;
      }
    }
    return kSuccess;
  } catch (const EQdbEngine& e) {
    return FServices->RecordFailure(e);
  }
}

TQdbEngineResult TQdbBaseTable::BeginRead(bool Wait) { return BeginLevel(tltRead, Wait); }
TQdbEngineResult TQdbBaseTable::BeginUpgrade(bool Wait) { return BeginLevel(tltUpgrade, Wait); }
TQdbEngineResult TQdbBaseTable::BeginWrite(bool Wait) { return BeginLevel(tltWrite, Wait); }

TQdbEngineResult TQdbBaseTable::EndLevel(TQdbTableLockType Level) {
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  // The end of a nested read leaves the outer one counted: nothing else to do.
  if (Level == tltRead && FReadLocks.load() > 1) {
    Recount(FReadLocks, -1);
    return kSuccess;
  }
  const TQdbIsolationLevel isolation = FServices->GetIsolationLevel();
  const bool keepsLocks = FLockFile != nullptr;
  // The end of the last read keeps the lock-file level for the deferred unlock, which the
  // stamp of its last use tells when to give it back: no mutex is needed unless the early
  // release gives it back at once, or a transaction keeps the read.
  if (Level == tltRead && FReadLocks.load() == 1 && !(FWriteLocks == 0 && keepsLocks && isolation == tilRepeatableRead)) {
    const bool early = Random(kEarlyReleaseOdds) == 0;
    if (!early) {
      FUnlockTime.store(os::CurrentTimeSource().CoarseTickCount(), std::memory_order_relaxed);
      Recount(FReadLocks, -1);
      return kSuccess;
    }
    TMutexHold hold(*this);
    FReadLocks = std::max(FReadLocks - 1, 0);
    ReleaseEarly(Level);
    FUnlockTime = os::CurrentTimeSource().CoarseTickCount();
    return kSuccess;
  }
  TMutexHold hold(*this);
  // The end of the last lock of a level stamps the table's last use for the deferred
  // unlock. A nested end (a record read under a query's read lock) leaves the level counted,
  // so that the unlock cannot give it back yet, and the outer end stamps the time: the clock
  // is not read on every record.
  const int32_t counted = Level == tltRead ? FReadLocks : Level == tltUpgrade ? FUpgradeLocks : FWriteLocks;
  struct TStamp {
    std::atomic<uint32_t>& Time;
    bool Nested;
    ~TStamp() {
      if (!Nested) Time = os::CurrentTimeSource().CoarseTickCount();
    }
  } stamp{FUnlockTime, counted > 1};
  // Locks a transaction keeps: a read at repeatable read stays a read, an upgrade at
  // repeatable read becomes a read, a write becomes a read at dirty read and stays a write
  // at the stricter levels. The catalogue ends the kept locks with the transaction.
  switch (Level) {
    case tltRead:
      if (FReadLocks == 1 && FWriteLocks == 0 && keepsLocks && isolation == tilRepeatableRead) return kSuccess;
      FReadLocks = std::max(FReadLocks - 1, 0);
      break;
    case tltUpgrade:
      if (FUpgradeLocks == 1 && FWriteLocks == 0 && keepsLocks && isolation == tilRepeatableRead) ++FReadLocks;
      FUpgradeLocks = std::max(FUpgradeLocks - 1, 0);
      break;
    default:
      if (FWriteLocks == 1 && keepsLocks) {
        if (isolation == tilReadCommited || isolation == tilRepeatableRead) return kSuccess;
        if (isolation == tilDirtyRead) ++FReadLocks;
      }
      FWriteLocks = std::max(FWriteLocks - 1, 0);
      break;
  }
  // The end of the last write level after records were written outside a transaction is
  // the end of the write (a statement, a record's append, change or delete): its pages reach
  // the journal (or the files) before it returns, so that a process killed afterwards keeps
  // what the caller was told is written. A small write-back is one journal record; the files
  // get its tiles when the level goes back to the lock file. A transaction's commit writes its
  // own pages; an exclusive level writes them at its end.
  if (Level == tltWrite && FWriteLocks == 0 && std::exchange(FWriteBackDue, false) && FExclusiveLocks == 0) {
    if (const TQdbEngineResult written = WriteBackStatement(); written.Failed()) return written;
  }
  if (Random(kEarlyReleaseOdds) == 0) ReleaseEarly(Level);
  return kSuccess;
}

TQdbEngineResult TQdbBaseTable::WriteBackStatement() {
  // A statement's logged changes end as a transaction's commit: its last pages and the
  // removal of its log (when a spill made the file) in one write-back, its commit point. A
  // write-back that fails undoes the statement from its log, so that it is absent, as its
  // answer says, not written by a later write-back.
  if (FTransaction.Committable()) return CommitModifications();
  if (Flush(false).Failed()) return FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {StdName()});
  return kSuccess;
}

void TQdbBaseTable::ReleaseEarly(TQdbTableLockType Level) {
  const int32_t left = Level == tltRead ? 0 : Level == tltUpgrade ? FUpgradeLocks.load() : FWriteLocks.load();
  if (left == 0) {
    const TQdbTableLockType held = FUnlockAction;
    // Giving the level back early only spares other sessions a wait: when the lock file
    // cannot be written (a full disk), the level stays held and the deferred unlock gives it
    // back later. The operation that ended here has succeeded and must not fail for it.
    try {
      AdjustTableLock();
    } catch (const Exception&) {
      return;
    }
    // The pause lets a session waiting for the table take the level just given back; with
    // the level still held (an outer lock of this session) or nobody waiting it would only
    // stall this session.
    if (FUnlockAction < held && SessionsWaiting()) os::CurrentTimeSource().Sleep(uint32_t(LockWaitBase));
  } else if ((!FWriteBackDue || FTransaction.Committable()) && FPageManager.ChangesFillCache()) {
    // The level stays (an outer lock, a transaction): the pages are written only when the
    // changed ones fill the cache, as each write-back goes through the journal (and syncs in
    // its durable mode). A long transaction's or statement's pages then spill when memory
    // runs out, not at random, and not each time a cache full of clean pages meets a few
    // changed ones; their log, written in the same write-back, undoes them after a crash.
    // Records written without a log (under an exclusive level) stay in the cache until that
    // level's end writes them: written part way, a crash would keep half of them.
    Flush(false);
  }
}

void TQdbBaseTable::NoteWriteOutsideTransaction() {
  // A rollback's writes go back with the removal of its log, in the undo's own write-back.
  if (!Temporary && FServices->GetIsolationLevel() == tilNone && !FTransaction.RollingBack()) FWriteBackDue = true;
}

TQdbEngineResult TQdbBaseTable::WriteBackRecordChange() {
  // Under an outer write level (a statement's, a caller's lock) the change is one of several
  // that its end writes back together; so is one while a statement's log runs, whose end
  // writes the pages with the log's removal.
  if (!FWriteBackDue || FWriteLocks.load() != 1 || FExclusiveLocks != 0 || FTransaction.Committable()) return kSuccess;
  if (Flush(false).Failed()) return FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {StdName()});
  FWriteBackDue = false;
  return kSuccess;
}

TQdbEngineResult TQdbBaseTable::EndRead() { return EndLevel(tltRead); }
TQdbEngineResult TQdbBaseTable::EndUpgrade() { return EndLevel(tltUpgrade); }
TQdbEngineResult TQdbBaseTable::EndWrite() { return EndLevel(tltWrite); }

TQdbEngineResult TQdbBaseTable::BeginExclusive() {
  TMutexHold hold(*this);
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  try {
    bool refresh = false;
    if (FExclusiveLocks == 0) {
      if (FLockFile) {
        if (!FLockFile->LockExclusive()) return FServices->RecordFailure(TQdbEngineCode::TableStillInUse, {StdName()});
        refresh = TableChangedElsewhere();
      }
      DeactivateUnlock();
      AdjustTableLock();
    }
    ++FExclusiveLocks;
    if (refresh)
      UpdateTable(FLockFile->TableChangeCount(), FLockFile->TableRecordCount(), FLockFile->TableIndexCount());
    return kSuccess;
  } catch (const EQdbEngine& e) {
    return FServices->RecordFailure(e);
  }
}

TQdbEngineResult TQdbBaseTable::EndExclusive() {
  TMutexHold hold(*this);
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  TQdbEngineResult result = kSuccess;
  if (FExclusiveLocks == 1) {
    // Pages that cannot be written stay modified (the table writes them before its next
    // write); the end answers that they were not.
    const bool flushed = Flush(false).Succeeded();
    if (!WriteDeferred() || !flushed) result = FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {StdName()});
    if (FLockFile) FLockFile->UnlockExclusive();
    ActivateUnlock();
  }
  FExclusiveLocks = std::max(FExclusiveLocks - 1, 0);
  return result;
}

// ===== deferred unlock =====

void TQdbBaseTable::ActivateUnlock() {
  FUnlockActive = true;
  FUnlockTime = os::CurrentTimeSource().TickCount();
}

void TQdbBaseTable::DeactivateUnlock() { FUnlockActive = false; }

void TQdbBaseTable::CheckUnlock(uint32_t Ticks) {
  if (!FUnlockActive || FUnlockAction == tltNone) return;
  // Unsigned: a tick counter that wrapped below the last use counts as long idle.
  if (Ticks - FUnlockTime < kUnlockDelay) return;
  for (int attempt = 0; attempt < kUnlockTries; ++attempt) {
    if (attempt > 0) os::CurrentTimeSource().Sleep(kUnlockTryPause);
    if (!TryEnterLockingMutex()) continue;
    try {
      AdjustTableLock();
    } catch (...) {
      LeaveLockingMutex();
      throw;
    }
    LeaveLockingMutex();
    return;
  }
}

// ===== edit locks =====

TQdbEngineResult TQdbBaseTable::CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) {
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  if (!FUseEditLocks) {
    ++FEditLocks;
    return kSuccess;
  }
  for (int32_t i = 0; i < GetCountAccessors(); ++i) {
    IRelationListener* accessor = GetClientAccessor(i);
    if (accessor != ExcludedAccessor && accessor->IsEditing(RecordNo))
      return FServices->RecordFailure(TQdbEngineCode::RecordBeingEdited, std::u16string_view());
  }
  if (FLockFile) {
    TMutexHold hold(*this);
    const bool locked = FEditLocks > 0 ? FLockFile->GetLockedRecord() == RecordNo : FLockFile->LockRecord(RecordNo);
    if (!locked) return FServices->RecordFailure(TQdbEngineCode::RecordBeingEdited, std::u16string_view());
    try {
      CheckSweptSessions();
    } catch (const EQdbEngine& e) {
      FLockFile->UnlockRecord(RecordNo);
      return FServices->RecordFailure(e);
    }
  }
  ++FEditLocks;
  return kSuccess;
}

TQdbEngineResult TQdbBaseTable::EndEdit(int32_t RecordNo) {
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  if (FEditLocks == 1 && FUseEditLocks && FLockFile) {
    TMutexHold hold(*this);
    FLockFile->UnlockRecord(RecordNo);
  }
  FEditLocks = std::max(FEditLocks - 1, 0);
  return kSuccess;
}

TQdbEngineResult TQdbBaseTable::SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) {
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  if (FLockFile) {
    TMutexHold hold(*this);
    FLockFile->SwitchRecordLock(RecNoFrom, RecNoTo);
  }
  return kSuccess;
}

// ===== refresh =====

void TQdbBaseTable::UpdateTable(int64_t TableChangeCount, int32_t, int16_t IndexCount) {
  if (!GetActive() || FUpdating) return;
  FUpdating = true;
  if (BeginRead(true).Failed()) {
    FUpdating = false;
    throw EQdbEngine(TQdbEngineCode::NonCritical);
  }
  struct TDone {
    TQdbBaseTable& Table;
    ~TDone() {
      Table.EndRead();
      Table.FUpdating = false;
    }
  } done{*this};
  if (FDataFile->Invalidate().Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
  if (int32_t(FDataFile->IndexNames().size()) < IndexCount) {
    if (FDataFile->ReadIndexNames().Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
    RegisterStoredIndexes();
  }
  FIndexes.ForEachOpen([](auto& index) { index.Update(); });
  if (FMemo) FMemo->Update();
  if (FBlob) FBlob->Update();
  if (FLockFile) {
    FLockFile->SetSessionChangeCount(TableChangeCount);
    int32_t from = 0, to = 0;
    while (FLockFile->ReadRecordMove(from, to)) {
      if (from <= 0 || to <= 0)
        throw EQdbEngine(TQdbEngineCode::UnknownError, {u"record move " + Format(u"%d -> %d", {from, to})});
      NotifyRecordMoved(to, from);
    }
  }
  NotifyTableChanged();
}

TQdbEngineResult TQdbBaseTable::CheckUpdate() {
  if (!FLockFile) return TQdbEngineResult::Success(0);
  TMutexHold hold(*this);
  try {
    if (!FLockFile->CheckUpdate()) return TQdbEngineResult::Success(0);
    UpdateTable(FLockFile->TableChangeCount(), FLockFile->TableRecordCount(), FLockFile->TableIndexCount());
    return TQdbEngineResult::Success(1);
  } catch (const EQdbEngine& e) {
    return FServices->RecordFailure(e);
  }
}

// ===== flush =====

void TQdbBaseTable::WriteBack(TQdbWriteBackScope& Scope) {
  if ((FRights & kRightSecureFlush) != 0) Scope.RequireDurable();
  // Inside a wider write-back (a transaction's commit) that one writes the pages.
  if (!Scope.IsOutermost()) return;
  // Changes of a running transaction reach the files together with the actions of its log
  // that undo them after a crash, in the same write-back; pages an undo restored, together
  // with the removal of its log.
  if (TvnFileSystem* fileSystem = GetFileSystem()) FTransaction.JoinWriteBack(Scope, *fileSystem);
  Scope.Commit();
}

bool TQdbBaseTable::WriteDeferred() {
  TvnFileSystem* fileSystem = TableFileSystem();
  if (!fileSystem) return true;
  try {
    FPageManager.WriteDeferred(*fileSystem);
    return true;
  } catch (const Exception&) {
    FWriteError = TQdbEngineCode::ErrorWritingFile;
    return false;
  }
}

TQdbEngineResult TQdbBaseTable::Flush(bool) {
  TMutexHold hold(*this);
  // Every file's pages in one write-back: a crash leaves the table's files all as before it
  // or all as after it.
  TQdbWriteBackScope scope(FPageManager);
  bool failed = false;
  // Every file is flushed even when one fails: each keeps its unwritten pages modified.
  auto attempt = [&failed](auto&& flush) {
    try {
      flush();
    } catch (const Exception&) {
      failed = true;
    }
  };
  auto flush = [&](auto& file) { attempt([&] { failed = !Flushed(file) || failed; }); };
  if (FDataFile) flush(*FDataFile);
  if (FBlob) flush(*FBlob);
  if (FMemo) flush(*FMemo);
  FIndexes.ForEachOpen(flush);
  if (!failed) attempt([&] { WriteBack(scope); });
  // The error is reported by the next write (or the close), on the session's thread: the
  // unlock thread flushes too.
  if (failed) {
    FWriteError = TQdbEngineCode::ErrorWritingFile;
    return FWriteError;
  }
  if ((FRights & kRightSecureFlush) != 0 || FFlushCounter >= kFlushesPerDirectoryUpdate) {
    if (FDataFile) FDataFile->UpdateDir();
    FIndexes.ForEachOpen([](auto& index) { index.UpdateDir(); });
    if (FBlob) FBlob->UpdateDir();
    if (FMemo) FMemo->UpdateDir();
    FFlushCounter = 0;
  } else {
    ++FFlushCounter;
  }
  FWriteError = kSuccess;
  return kSuccess;
}
