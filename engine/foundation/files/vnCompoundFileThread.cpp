/*
 * Runs rounds of work on a background thread at the pace a pacer sets. Execute waits, checks for a
 * stop, runs the round and reports it to the pacer. RunRound turns an exception into a message,
 * which FFailureMutex guards until TakeFailure or Stop collects it on another thread.
 */
#include "engine/foundation/files/vnCompoundFileThread.h"

#include <chrono>
#include <utility>

#include "engine/foundation/files/vnCompoundFile.h"
#include "platform/rtl/Unicode.h"

void TvnIntervalPacer::WaitForRound(std::stop_token stop) {
  std::unique_lock lock(FMutex);
  // The predicate stays false, so a notification or spurious wake cannot shorten the interval; the
  // timeout or a stop request ends it.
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
  if (const auto failure = TakeFailure()) throw EvnCompoundFileError(*failure);
}

std::optional<std::u16string> TvnCompoundFileThread::TakeFailure() {
  std::lock_guard lock(FFailureMutex);
  return std::exchange(FFailure, std::nullopt);
}

void TvnCompoundFileThread::Execute(std::stop_token stop) {
  while (!stop.stop_requested()) {
    FPacer->WaitForRound(stop);
    // A stop also ends the wait, and must not start one more round.
    if (stop.stop_requested()) break;
    RunRound();
    FPacer->RoundDone();
  }
}

void TvnCompoundFileThread::RunRound() {
  std::u16string failure;
  try {
    FRound();
    return;
  } catch (const Exception& e) {
    failure = e.Message();
  } catch (const std::exception& e) {
    failure = Utf8ToUtf16(e.what());
  }
  std::lock_guard lock(FFailureMutex);
  FFailure = std::move(failure);
}
