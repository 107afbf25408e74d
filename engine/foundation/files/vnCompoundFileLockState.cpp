// The state check of the compound file's locking protocol (vnCompoundFileImpl.h describes the
// protocol): what the client counts, the physical lock, the journal and the tile cache say
// must agree whenever no operation is half way.
#include <algorithm>

#include "engine/foundation/files/vnCompoundFileImpl.h"
#include "engine/foundation/files/QdbJournal.h"

using namespace vncf;

const char* TvnCompoundFileImpl::LockStateFault() {
  std::lock_guard lock(FCriticalSection);
  const bool locked = FPhysicalLockType != TvnPhysicalLockType::pltNone;
  const bool writeLocked = FPhysicalLockType == TvnPhysicalLockType::pltWrite;
  if (!IsOpen()) {
    if (locked) return "a closed file holds a physical lock";
    if (FMasterFile || FRootDir || !FVirtualFiles.empty()) return "a closed file keeps inner files";
    if (FJournalPending) return "a closed file waits for its journal";
    return nullptr;
  }
  if (!FMasterFile || !FRootDir) return "an open file lacks its master file or root directory";
  if (FLockPosition < kLockAreaStart || FLockPosition >= kLockAreaStart + kLockAreaLength)
    return "the read lock's byte lies outside the lock area";
  int32_t writers = 0;
  bool anyLock = false;
  for (const ClientLocks& l : FLocks) {
    if (!l.InUse()) {
      if (l.WriteLocks != -1) return "a free client slot counts write locks";
      continue;
    }
    if (l.WriteLocks < 0) return "a client counts fewer than no locks";
    writers += l.WriteLocks > 0;
    anyLock = anyLock || l.ReadLocks > 0 || l.WriteLocks > 0;
  }
  // Client counts never stand without the physical lock that covers them.
  if (anyLock && !locked) return "a client holds a lock without a physical lock";
  if (writers > 0 && !writeLocked) return "a client writes without the physical write lock";
  if (writers > 1) return "two clients write at once";
  if (writers == 1 && std::count_if(FLocks.begin(), FLocks.end(), [](const ClientLocks& l) {
                        return l.ReadLocks > 0 || l.WriteLocks > 0;
                      }) > 1)
    return "a client writes while another holds a lock";
  if (FWriteBacks < 0) return "more write-backs ended than began";
  if (FWriteBacks > 0 && writers == 0) return "a write-back runs without a writing client";
  if (FReadOnly && (FJournal || FJournalPending)) return "a read-only file keeps a journal";
  // Commits the journal keeps are synced into the file before the last physical lock goes.
  if (!locked && FJournal && FJournal->Held()) return "the journal keeps commits without a physical lock";
  // A commit whose write to the file failed keeps the write lock until its journal is replayed.
  if (FJournalPending && !writeLocked) return "a commit waits in the journal without the write lock";
  // Changes stay in the cache only under the write lock: the lock goes after their commit.
  if (!writeLocked) {
    auto dirty = [](const TvnVirtualFile& f) { return f.IsDirty(); };
    if (dirty(*FMasterFile) || dirty(*FRootDir) ||
        std::any_of(FVirtualFiles.begin(), FVirtualFiles.end(), [&](const auto& f) { return dirty(*f); }))
      return "changed tiles are cached without the write lock";
  }
  return nullptr;
}
