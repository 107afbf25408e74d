/*
 * Checks the percentage arithmetic, including totals of zero and below, and that both callbacks
 * answer 0 when there is no data set to ask.
 */
#include "components/QdbProgress.h"

#include <gtest/gtest.h>

namespace {

TEST(QdbProgress, PercentagesAreComputedInSixtyFourBits) {
  EXPECT_EQ(ProgressPercentage(0, 10), 0);
  EXPECT_EQ(ProgressPercentage(5, 10), 50);
  EXPECT_EQ(ProgressPercentage(10, 10), 100);
  // done x 100 overflows 32 bits above 21 million records.
  EXPECT_EQ(ProgressPercentage(30'000'000, 40'000'000), 75);
  EXPECT_EQ(ProgressPercentage(7, 0), 100);
  EXPECT_EQ(ProgressPercentage(7, -1), 100);
}

TEST(QdbProgress, TheCallbackAsksNoDataSetOutsideAScope) {
  EXPECT_EQ(QdbProgressCallback(1, 2), 0);
  // The parameter 0 becomes a null data set pointer.
  EXPECT_EQ(QdbProgressCallbackWithParam(1, 2, 0), 0);
}

}  // namespace
