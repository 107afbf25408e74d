#pragma once
// The lock-release thread of a catalogue. A table that leaves its last lock level keeps its
// multi-user lock and its modified pages for a moment; this thread asks every table of the
// catalogue, pass after pass, to flush and lower its lock once it has been idle long enough
// (the table decides; the catalogue's pass holds its relation-list lock and skips busy
// tables).
//
// The thread lives as long as its catalogue object and runs passes only while the database
// is open: closing the database pauses it and opening it again resumes it. A program that
// opens its database again (or a session that changes databases) starts no new thread, which
// would cost the opening more than the rest of the catalogue's start; a paused thread sleeps
// until it is resumed or ended.
//
// The pace of the passes comes from a TvnIdleLockPacer (a pass every 5 ms by default) and
// the tick count each pass hands the tables from an os::TimeSource, so tests run passes on
// request at a clock they set.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "engine/foundation/files/vnCompoundFileThread.h"
#include "platform/os/Time.h"

class TQdbUnlockThread {
public:
  static constexpr int kPassIntervalMs = 5;

  // Starts the thread, running passes; Pass is one pass over the tables with the tick count
  // (ms). A pass that raises does not end the thread.
  TQdbUnlockThread(std::function<void(uint32_t Ticks)> Pass, std::shared_ptr<TvnIdleLockPacer> Pacer,
                   os::TimeSource& Clock);
  // Asks the thread to end and waits for it.
  ~TQdbUnlockThread();
  TQdbUnlockThread(const TQdbUnlockThread&) = delete;
  TQdbUnlockThread& operator=(const TQdbUnlockThread&) = delete;

  // Stops the passes: once Pause returns, no pass runs (one under way has ended) until Resume.
  void Pause();
  // Lets the passes run again.
  void Resume();

private:
  void Execute(std::stop_token Stop);
  // Waits while paused (a round that came meanwhile runs its pass at the resumption, whenever
  // the pause began) and marks the pass under way; false once the thread is to end.
  bool EnterPass(std::stop_token Stop);

  std::function<void(uint32_t)> FPass;
  std::shared_ptr<TvnIdleLockPacer> FPacer;
  os::TimeSource& FClock;
  std::mutex FStateMutex;
  std::condition_variable FStateChanged;
  bool FPaused = false;
  bool FInPass = false;
  bool FEnding = false;
  std::jthread FThread;  // last: started once the fields above exist
};
