#pragma once
// The lock-release thread of an open catalogue. A table that leaves its last lock level
// keeps its multi-user lock and its modified pages for a moment; this thread asks every
// table of the catalogue, pass after pass, to flush and lower its lock once it has been
// idle long enough (the table decides; the catalogue's pass holds its relation-list lock
// and skips busy tables).
//
// The pace of the passes comes from a TvnIdleLockPacer (a pass every 5 ms by default) and
// the tick count each pass hands the tables from an os::TimeSource, so tests run passes on
// request at a clock they set.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "engine/foundation/files/vnCompoundFileThread.h"
#include "platform/os/Time.h"

class TQdbUnlockThread {
public:
  static constexpr int kPassIntervalMs = 5;

  // Starts the thread; Pass is one pass over the tables with the tick count (ms). A pass that
  // raises does not end the thread.
  TQdbUnlockThread(std::function<void(uint32_t Ticks)> Pass, std::shared_ptr<TvnIdleLockPacer> Pacer,
                   os::TimeSource& Clock);
  // Asks the thread to end and waits for it.
  ~TQdbUnlockThread();
  TQdbUnlockThread(const TQdbUnlockThread&) = delete;
  TQdbUnlockThread& operator=(const TQdbUnlockThread&) = delete;

private:
  void Execute(std::stop_token Stop);

  std::function<void(uint32_t)> FPass;
  std::shared_ptr<TvnIdleLockPacer> FPacer;
  os::TimeSource& FClock;
  std::jthread FThread;  // last: started once the fields above exist
};
