/*
 * Millisecond counts from the monotonic clock, cut to 32 bits, and the process-wide time source.
 * The source is held in an atomic pointer, so one thread may replace it while others fetch it, but
 * a replaced source must outlive its last use.
 */
#include "platform/os/Time.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <time.h>

namespace os {

uint32_t GetTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t GetCoarseTickCount() {
  // The monotonic clock steady_clock reads, as of the last timer tick.
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return GetTickCount();
  // Computed in 64 bits and cut last, so it wraps at the same point as GetTickCount.
  return static_cast<uint32_t>(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
class RealTimeSource final : public TimeSource {
public:
  uint32_t TickCount() override { return GetTickCount(); }
  uint32_t CoarseTickCount() override { return GetCoarseTickCount(); }
  // Without the "os::" this member would call itself without end.
  void Sleep(uint32_t milliseconds) override { os::Sleep(milliseconds); }
};

RealTimeSource g_real;
std::atomic<TimeSource*> g_current{&g_real};
}  // namespace

TimeSource& CurrentTimeSource() { return *g_current.load(); }
void SetTimeSource(TimeSource* source) { g_current.store(source ? source : &g_real); }

}  // namespace os
