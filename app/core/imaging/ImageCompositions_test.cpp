/*
 * Checks the limits of the generated pictures: step counts per shape, sides of a single pixel and
 * an empty tile. The gradients are really drawn and read back pixel by pixel, so the tests cover
 * the step arithmetic together with the drawing.
 */
#include "app/core/imaging/ImageCompositions.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ImageCompositionsTest, GradientStepsFollowTheShapeAndStayInsideThePicture) {
  struct {
    TaiGradShape shape;
    int w, h, steps;
    bool fixed;
    int expected;
  } const cases[] = {
      {gsEllipse, 204, 153, 20, false, 76},   {gsLeft, 204, 153, 20, false, 204},
      {gsDown, 204, 153, 20, false, 153},     {gsRadUpLeft, 204, 153, 20, false, 153},
      {gsRadUp, 204, 153, 20, false, 76},     {gsRadRight, 204, 153, 20, false, 76},
      {gsRadDown, 204, 153, 20, false, 76},   {gsRadDown, 100, 300, 20, false, 50},
      {gsRect, 60, 40, 50, true, 20},         {gsRight, 60, 40, 50, true, 50},
      {gsRadDownRight, 60, 40, 50, true, 40}, {gsRoundRect, 60, 40, 0, true, 1},
      {gsRect, 1, 40, 5, true, 0},            {gsHorizCenter, 40, 1, 0, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GradientStepCount(c.shape, c.w, c.h, c.steps, c.fixed), c.expected) << c.shape << " " << c.w << "x" << c.h;

  // Toward a red of 76 every step m of the ellipse shows as a red of m.
  TBitmap gradient;
  // The 20 is ignored because the steps are not fixed, which also skips the smoothing that would
  // mix neighbouring reds. With 76 steps toward 76, step m gets exactly red m.
  ShapeGradient(gradient, clBlack, RGB(76, 0, 0), 204, 153, 20, gsEllipse, false, false);
  std::set<int> reds;
  for (int y = 0; y < 153; ++y)
    for (int x = 0; x < 204; ++x) reds.insert(GetRValue(gradient.Pixel(x, y)));
  EXPECT_EQ(*reds.rbegin(), 76);
  // Reds 0 to 76 make 77 values, so no ring may be missing.
  EXPECT_EQ(reds.size(), 77u);
}

TEST(ImageCompositionsTest, ASideOfOneGivesGradientsAndMasksWithoutDividingByZero) {
  // Relies on the enum running without gaps from gsRect to gsRadDownRight; a shape added after the
  // last one needs a new bound here.
  for (int shape = gsRect; shape <= gsRadDownRight; ++shape)
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{9, 1}})
      for (const bool fixed : {false, true})
        for (const bool mask : {false, true}) {
          TBitmap target;
          ShapeGradient(target, RGB(1, 2, 3), RGB(200, 100, 50), w, h, 4, TaiGradShape(shape), fixed, mask);
          ASSERT_EQ(target.Width(), w);
          ASSERT_EQ(target.Height(), h);
          // Not every shape ends up without steps: on 9 × 1 gsLeft still takes nine, while gsRect
          // takes none.
          if (!fixed && !mask && GradientStepCount(TaiGradShape(shape), w, h, 4, false) == 0) {
            for (int x = 0; x < w; ++x)
              for (int y = 0; y < h; ++y) ASSERT_EQ(target.Pixel(x, y), RGB(1, 2, 3)) << shape;
          }
        }
}

TEST(ImageCompositionsTest, AnEmptyTileLeavesTheTargetAsItWas) {
  TBitmap target(5, 4), tile;
  target.SetPixel(2, 3, clRed);
  TileInto(target, tile, 9, 9);
  EXPECT_EQ(target.Width(), 5);
  EXPECT_EQ(target.Pixel(2, 3), clRed);
}

}  // namespace
