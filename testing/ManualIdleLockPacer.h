#pragma once
// A pace for the compound file's idle-lock thread that runs a round only when the test asks
// (RunRound returns once the round is done), so no test waits for real time.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/foundation/files/vnCompoundFileThread.h"

namespace testing_support {

class ManualIdleLockPacer : public TvnIdleLockPacer {
public:
  void WaitForRound(std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    parked_ = true;
    cv_.notify_all();
    cv_.wait(lock, stop, [this] { return requested_ > started_; });
    parked_ = false;
    if (!stop.stop_requested()) ++started_;
  }
  void RoundDone() override {
    std::lock_guard lock(mutex_);
    ++done_;
    cv_.notify_all();
  }
  // Runs one round of the thread and waits until it is done.
  void RunRound() {
    std::unique_lock lock(mutex_);
    const int64_t target = ++requested_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return done_ >= target; });
  }

  // Waits until the thread sleeps in WaitForRound. A test forks only then: a thread that is
  // busy at the moment of fork() (starting up, allocating) may hold a lock of the memory
  // allocator, which the child then inherits locked for ever.
  void WaitUntilParked() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return parked_; });
  }

private:
  bool parked_ = false;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  int64_t requested_ = 0, started_ = 0, done_ = 0;
};

}  // namespace testing_support
