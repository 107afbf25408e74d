/*
 * Checks the range of Random with the default generator and with scripted ones. The fixture's
 * destructor puts the default back, so no replacement leaks into a later test.
 */
#include "platform/rtl/Random.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {

struct RandomTest : ::testing::Test {
  ~RandomTest() override { SetRandomGenerator(nullptr); }
};

TEST_F(RandomTest, StaysInRangeAndAnswersZeroWithoutAskingForEmptyRanges) {
  // Every value of a small range comes up; draws of the largest range stay in it too.
  std::vector<int> seen(7, 0);
  for (int i = 0; i < 1000; ++i) {
    const int value = Random(7);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 7);
    ++seen[size_t(value)];
  }
  // A given value is missing after 1000 draws with probability (6/7)^1000, so chance failures are
  // negligible.
  for (int count : seen) EXPECT_GT(count, 0);
  for (int i = 0; i < 1000; ++i) ASSERT_LT(unsigned(Random(2147483647)), 2147483647u);
  std::vector<int> asked;
  SetRandomGenerator([&](int n) {
    asked.push_back(n);
    return n - 1;
  });
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  EXPECT_EQ(Random(10), 9);
  // Only the call with 10 reached the generator.
  EXPECT_EQ(asked, std::vector<int>{10});
}

TEST_F(RandomTest, RefusesAReplacedGeneratorOutOfRangeAndRestoresTheDefault) {
  // Answers n itself, one past the largest allowed value.
  SetRandomGenerator([](int n) { return n; });
  EXPECT_THROW(Random(3), ERangeError);
  SetRandomGenerator(nullptr);
  EXPECT_LT(Random(3), 3);
}

}  // namespace
