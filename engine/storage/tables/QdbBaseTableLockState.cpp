// The state check of the base table's lock levels (QdbBaseTable.h describes them): what the
// session counts, the level it keeps in the lock file, the deferred unlock and the record
// edit lock must agree whenever no level operation is half way.
#include "engine/storage/tables/QdbBaseTable.h"

const char* TQdbBaseTable::LockStateFault() {
  // Under the mutex: the unlock thread changes the lock-file level only inside it.
  TMutexHold hold(*this);
  if (FReadLocks < 0 || FUpgradeLocks < 0 || FWriteLocks < 0 || FExclusiveLocks < 0 || FEditLocks < 0)
    return "a lock count fell below zero";
  const TQdbTableLockType needed = FWriteLocks > 0     ? tltWrite
                                   : FUpgradeLocks > 0 ? tltUpgrade
                                   : FReadLocks > 0    ? tltRead
                                                       : tltNone;
  // A counted level is never given back: the deferred unlock lowers the level only to what
  // the counts need.
  if (FUnlockAction < needed) return "a counted level is not held";
  if (FLockFile && FLockFile->TableLock() != FUnlockAction)
    return "the lock file holds another level than the table keeps";
  if (FExclusiveLocks > 0 && FUnlockActive) return "the deferred unlock runs during exclusive use";
  // The session's one edit lock in the lock file stands while the table counts edits.
  if (FLockFile && FEditLocks == 0 && FLockFile->GetLockedRecord() != 0)
    return "the lock file keeps an edit lock the table no longer counts";
  if (FLockFile && FUseEditLocks && FEditLocks > 0 && FLockFile->GetLockedRecord() == 0)
    return "the table counts an edit lock the lock file does not hold";
  return nullptr;
}
