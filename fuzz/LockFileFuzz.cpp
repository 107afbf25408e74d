// The lock file with its record-move file. Input: u16 length of the lock file, the lock file,
// then the record-move file. A session logs in, takes and gives back table and record locks
// without waiting, reads the moves of others, asks for changes and the users, and logs out.
#include "engine/storage/locking/QdbLocks.h"
#include "fuzz/FuzzStorage.h"

namespace {

constexpr int kMaxMovesRead = 100000;

void UseTable(TQdbLockFile& lock) {
  if (lock.LockTable(tltNone, tltWrite, true)) {
    lock.AddRecordMove(2, 1, false);
    lock.UnlockTable(tltWrite, tltNone);
  }
  if (lock.LockTable(tltNone, tltRead, true)) lock.UnlockTable(tltRead, tltNone);
  if (lock.LockRecord(1)) {
    lock.SwitchRecordLock(1, 2);
    lock.UnlockRecord(2);
  }
  int32_t from = 0, to = 0;
  for (int moves = 0; moves < kMaxMovesRead && lock.ReadRecordMove(from, to); ++moves) {
  }
  lock.CheckUpdate();
  TQdbTableUsage usage;
  lock.GetLockInfo(usage);
  usage.Image();
  lock.ReadLockWaiters();
  lock.WriteIndexCount(3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  fuzzing::WriteFile("table.qdbl", input.Take(input.Word()));
  fuzzing::WriteFile("table.qdbv", input.Rest());
  fuzzing::Tolerate([&] {
    TQdbLockFile lock(fuzzing::TFuzzStorage::FileSystem());
    lock.SetSessionId(1);
    lock.SetSessionName(u"fuzz");
    lock.LogIn(fuzzing::Folder().file16("table"), 6, false);
    UseTable(lock);
    lock.LogOut();
  });
  return 0;
}
