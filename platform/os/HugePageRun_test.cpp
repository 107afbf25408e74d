/*
 * Holds two runs at once and checks each for size, alignment, zero fill and writability up to the
 * last byte, then that they lie apart.
 */
#include "platform/os/HugePageRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

TEST(HugePageRun, RunsAreAlignedZeroedAndWritable) {
  const os::HugePageRun first, second;
  for (const os::HugePageRun* run : {&first, &second}) {
    const std::span<std::uint8_t> bytes = run->Bytes();
    ASSERT_EQ(bytes.size(), os::HugePageRun::kSize);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % os::HugePageRun::kSize, 0u);
    // Must come before the fill, which overwrites every byte.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
    std::fill(bytes.begin(), bytes.end(), std::uint8_t(0xA5));
    EXPECT_EQ(bytes.back(), 0xA5);
  }
  EXPECT_NE(first.Bytes().data(), second.Bytes().data());
}

}  // namespace
