/*
 * Checks the size rule on a table of worked cases, then checks that a real bitmap is scaled when
 * it exceeds the box and that null comes back when it does not. The two boxes used are 105 × 105
 * and 204 × 153.
 */
#include "platform/imaging/BitmapScaling.h"

#include <gtest/gtest.h>

#include "platform/imaging/Bitmap.h"

namespace {

TEST(BitmapScalingTest, FitSizeFollowsTheCoverAndScannerRules) {
  // Each row holds the picture, the box and the expected size. Squares follow the height rule, so
  // 400 × 400 becomes 153 × 153 rather than 204 wide.
  const struct {
    int width, height, maxWidth, maxHeight, expectedWidth, expectedHeight;
  } cases[] = {
      // covers: at most 105 a side
      {210, 140, 105, 105, 105, 70},
      {140, 210, 105, 105, 70, 105},
      {300, 300, 105, 105, 105, 105},
      {105, 106, 105, 105, 104, 105},  // 105 × 105 / 106 = 104.0094
      {105, 105, 105, 105, 105, 105},
      {100, 80, 105, 105, 100, 80},
      {120, 90, 105, 105, 105, 79},    // 78.75
      {5, 210, 105, 105, 2, 105},      // 2.5: halves go to the even neighbour
      {7, 210, 105, 105, 4, 105},      // 3.5
      {0, 0, 105, 105, 0, 0},
      {1000, 1, 105, 105, 105, 1},     // 0.105 would leave no row
      {2, 5000, 105, 105, 1, 105},
      {3000, 2, 204, 153, 204, 1},
      // the scanner's working copy: at most 204 wide and 153 high
      {204, 153, 204, 153, 204, 153},
      {205, 100, 204, 153, 204, 100},
      {100, 300, 204, 153, 51, 153},
      {400, 400, 204, 153, 153, 153},
      {300, 250, 204, 153, 204, 170},  // a wide picture may stay higher than the box
  };
  for (const auto& c : cases) {
    const TPoint size = FitSize(c.width, c.height, c.maxWidth, c.maxHeight);
    EXPECT_EQ(size.X, c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(size.Y, c.expectedHeight) << c.width << "x" << c.height;
  }
}

TEST(BitmapScalingTest, StretchToFitMakesAScaledCopyOnlyWhenNeeded) {
  // A 32-bit source shows that the copy is 24-bit whatever the source's depth.
  TBitmap source(210, 140, pf32bit);
  source.Canvas().Brush.Color = clRed;
  source.Canvas().FillRect(Rect(0, 0, 105, 140));
  source.Canvas().Brush.Color = clBlue;
  source.Canvas().FillRect(Rect(105, 0, 210, 140));
  const std::unique_ptr<TBitmap> scaled = StretchToFit(source, 105, 105);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->Width(), 105);
  EXPECT_EQ(scaled->Height(), 70);
  EXPECT_EQ(scaled->PixelFormat(), pf24bit);
  // The colour edge at x = 105 falls at 52.5 in the copy, so columns 51 and 53 are tested and the
  // ambiguous column 52 is left out.
  EXPECT_EQ(scaled->Pixel(51, 69), clRed);
  EXPECT_EQ(scaled->Pixel(53, 0), clBlue);

  TBitmap small(100, 80);
  EXPECT_EQ(StretchToFit(small, 105, 105), nullptr);
}

}  // namespace
