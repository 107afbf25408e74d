#pragma once
// A clock for tests that moves only when the test sets it or something sleeps on it (each
// sleep advances it by the time slept and is counted). Safe to read from a background
// thread while the test sets it.
#include <atomic>
#include <cstdint>

#include "platform/os/Time.h"

namespace testing_support {

class ManualClock : public os::TimeSource {
public:
  explicit ManualClock(uint32_t start = 1000) : now_(start) {}
  uint32_t TickCount() override { return now_.load(); }
  void Sleep(uint32_t milliseconds) override {
    now_ += milliseconds;
    ++sleeps_;
  }
  void Advance(uint32_t milliseconds) { now_ += milliseconds; }
  int Sleeps() const { return sleeps_.load(); }
  void ResetSleeps() { sleeps_ = 0; }

private:
  std::atomic<uint32_t> now_;
  std::atomic<int> sleeps_{0};
};

}  // namespace testing_support
