#include "engine/foundation/files/vnCompoundFileThread.h"

#include <chrono>

#include "engine/foundation/files/vnCompoundFile.h"
#include "platform/rtl/Unicode.h"

void TvnIntervalPacer::WaitForRound(std::stop_token stop) {
  std::unique_lock lock(FMutex);
  FWake.wait_for(lock, stop, std::chrono::milliseconds(FIntervalMs), [] { return false; });
}

TvnCompoundFileThread::TvnCompoundFileThread(std::function<void()> round,
                                             std::shared_ptr<TvnIdleLockPacer> pacer)
    : FRound(std::move(round)),
      FPacer(pacer ? std::move(pacer) : std::make_shared<TvnIntervalPacer>()),
      FThread([this](std::stop_token stop) { Execute(stop); }) {}

TvnCompoundFileThread::~TvnCompoundFileThread() {
  FThread.request_stop();
  if (FThread.joinable()) FThread.join();
}

void TvnCompoundFileThread::Stop() {
  FThread.request_stop();
  if (FThread.joinable()) FThread.join();
  if (FFailed) {
    FFailed = false;
    throw EvnCompoundFileError(FFailure);
  }
}

void TvnCompoundFileThread::Execute(std::stop_token stop) {
  try {
    while (!stop.stop_requested()) {
      FPacer->WaitForRound(stop);
      if (stop.stop_requested()) break;
      FRound();
      FPacer->RoundDone();
    }
  } catch (const Exception& e) {
    FFailure = e.Message();
    FFailed = true;
    FPacer->RoundDone();
  } catch (const std::exception& e) {
    FFailure = Utf8ToUtf16(e.what());
    FFailed = true;
    FPacer->RoundDone();
  }
}
