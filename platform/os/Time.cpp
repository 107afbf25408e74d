#include "platform/os/Time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace os {

uint32_t GetTickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
class RealTimeSource final : public TimeSource {
public:
  uint32_t TickCount() override { return GetTickCount(); }
  void Sleep(uint32_t milliseconds) override { os::Sleep(milliseconds); }
};

RealTimeSource g_real;
std::atomic<TimeSource*> g_current{&g_real};
}  // namespace

TimeSource& CurrentTimeSource() { return *g_current.load(); }
void SetTimeSource(TimeSource* source) { g_current.store(source ? source : &g_real); }

}  // namespace os
