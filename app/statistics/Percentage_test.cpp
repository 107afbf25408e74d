#include "app/statistics/Percentage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct ShareCase {
  std::int64_t group;
  std::int64_t whole;
  int percent;
};

TEST(PercentageTest, RoundsHalvesToEvenOverTheWhole64BitRange) {
  constexpr std::int64_t GiB = std::int64_t{1} << 30;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const ShareCase cases[] = {
      {0, 40, 0},
      {1, 8, 12},    // 12.5
      {3, 8, 38},    // 37.5
      {5, 8, 62},    // 62.5
      {7, 8, 88},    // 87.5
      {1, 3, 33},
      {2, 3, 67},
      {1, 200, 0},   // 0.5
      {3, 200, 2},   // 1.5
      {199, 200, 100},  // 99.5
      {40, 40, 100},
      {30'000'000, 60'000'000, 50},
      {3 * GiB, 5 * GiB, 60},
      {max / 8, max / 8 * 8, 12},      // 12.5 where group x 100 needs more than 64 bits
      {max / 2, max, 50},              // a hair under 50
      {max - 1, max, 100},
      // Decided: nothing can be a share of a whole of 0 or less, and a group beyond its
      // whole counts as all of it.
      {-5, 40, 0},
      {5, 0, 0},
      {5, -40, 0},
      {0, 0, 0},
      {41, 40, 100},
      {max, 1, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PercentageOfWhole(c.group, c.whole), c.percent) << c.group << " of " << c.whole;
  EXPECT_EQ(PercentageText(3, 8), u"38");
  EXPECT_EQ(PercentageText(0, 40), u"0");
  EXPECT_EQ(PercentageText(8, 8), u"100");
}

}  // namespace
