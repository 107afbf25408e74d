#include "engine/catalog/database/QdbUnlockThread.h"

TQdbUnlockThread::TQdbUnlockThread(std::function<void(uint32_t)> Pass,
                                   std::shared_ptr<TvnIdleLockPacer> Pacer, os::TimeSource& Clock)
    : FPass(std::move(Pass)),
      FPacer(std::move(Pacer)),
      FClock(Clock),
      FThread([this](std::stop_token stop) { Execute(stop); }) {}

TQdbUnlockThread::~TQdbUnlockThread() {
  FThread.request_stop();
  if (FThread.joinable()) FThread.join();
}

void TQdbUnlockThread::Execute(std::stop_token Stop) {
  while (!Stop.stop_requested()) {
    FPacer->WaitForRound(Stop);
    if (Stop.stop_requested()) break;
    try {
      FPass(FClock.TickCount());
    } catch (...) {
      // A failing pass is tried again at the next one; the tables report their own errors.
    }
    FPacer->RoundDone();
  }
}
