/*
 * Runs the catalogue's passes on one thread: each round waits for the pacer, enters the pass under
 * the state mutex and calls FPass outside it, so that Pause can take the mutex and wait for the
 * pass to end.
 */
#include "engine/catalog/database/QdbUnlockThread.h"

TQdbUnlockThread::TQdbUnlockThread(std::function<void(uint32_t)> Pass,
                                   std::shared_ptr<TvnIdleLockPacer> Pacer, os::TimeSource& Clock)
    : FPass(std::move(Pass)),
      FPacer(std::move(Pacer)),
      FClock(Clock),
      FThread([this](std::stop_token stop) { Execute(stop); }) {}

TQdbUnlockThread::~TQdbUnlockThread() {
  {
    std::lock_guard lock(FStateMutex);
    // EnterPass does not wait on the stop token, so request_stop alone would leave a paused thread
    // asleep; this flag and the notification wake it.
    FEnding = true;
  }
  FStateChanged.notify_all();
  FThread.request_stop();  // ends the pacer's wait
  if (FThread.joinable()) FThread.join();
}

void TQdbUnlockThread::Pause() {
  std::unique_lock lock(FStateMutex);
  FPaused = true;
  FStateChanged.wait(lock, [this] { return !FInPass; });
}

void TQdbUnlockThread::Resume() {
  {
    std::lock_guard lock(FStateMutex);
    FPaused = false;
  }
  FStateChanged.notify_all();
}

bool TQdbUnlockThread::EnterPass(std::stop_token Stop) {
  std::unique_lock lock(FStateMutex);
  FStateChanged.wait(lock, [this] { return !FPaused || FEnding; });
  if (FEnding || Stop.stop_requested()) return false;
  // Set under the lock that saw FPaused false, so a Pause either holds this pass back or waits for
  // it.
  FInPass = true;
  return true;
}

void TQdbUnlockThread::Execute(std::stop_token Stop) {
  for (;;) {
    FPacer->WaitForRound(Stop);
    if (Stop.stop_requested() || !EnterPass(Stop)) break;
    try {
      FPass(FClock.TickCount());
    } catch (...) {
      // A failing pass is tried again at the next one; the tables report their own errors.
    }
    {
      std::lock_guard lock(FStateMutex);
      FInPass = false;
    }
    FStateChanged.notify_all();
    FPacer->RoundDone();
  }
}
