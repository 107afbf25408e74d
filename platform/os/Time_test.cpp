#include "platform/os/Time.h"

#include <gtest/gtest.h>

namespace {

TEST(Time, TheCoarseTickCountLagsThePreciseOneByAFewMillisecondsAtMost) {
  for (int i = 0; i < 1000; ++i) {
    const uint32_t coarse = os::GetCoarseTickCount();
    const uint32_t precise = os::GetTickCount();
    // Unsigned: a coarse count ahead of the precise one would wrap to a huge lag.
    EXPECT_LT(precise - coarse, 100u) << coarse << " " << precise;
  }
}

TEST(Time, ASourceWithoutACoarseClockStampsWithItsTickCount) {
  struct Fixed final : os::TimeSource {
    uint32_t TickCount() override { return 4711; }
    void Sleep(uint32_t) override {}
  } fixed;
  const os::ScopedTimeSource scoped(fixed);
  EXPECT_EQ(os::CurrentTimeSource().CoarseTickCount(), 4711u);
}

}  // namespace
