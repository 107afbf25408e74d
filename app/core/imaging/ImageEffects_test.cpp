#include "app/core/imaging/ImageEffects.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

TEST(ImageEffectsTest, ConvolutionRefusesADivisorOfZeroAndLeavesThePicture) {
  TBitmap bitmap(3, 2);
  bitmap.SetPixel(1, 1, RGB(10, 20, 30));
  EXPECT_THROW(Convolve3x3(bitmap, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0, 0, 0), EDivByZero);
  EXPECT_EQ(bitmap.Pixel(1, 1), RGB(10, 20, 30));
}

TEST(ImageEffectsTest, GaussianBlurKeepsAWhiteTopBandAwayFromTheBottomRows) {
  // Lower samples beyond the bottom edge are the row itself: no light mirrored up from the
  // far edge reaches the bottom of a black area.
  TBitmap bitmap(30, 40);
  bitmap.Canvas().Brush.Color = clWhite;
  bitmap.Canvas().FillRect(Rect(0, 0, 30, 6));
  GaussianBlur(bitmap, 10);
  EXPECT_NE(bitmap.Pixel(15, 8), clBlack);
  for (int y = 37; y < 40; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(bitmap.Pixel(x, y), clBlack) << x << ", " << y;
}

}  // namespace
