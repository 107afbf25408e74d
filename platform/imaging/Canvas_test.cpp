/*
 * Checks the canvas by drawing on tiny bitmaps and comparing the result pixel by pixel. Figures
 * and lines are drawn in red and lime and compared as text pictures, so a failure shows the shape
 * that came out. Copying and stretching start from a bitmap whose colours encode their own
 * coordinates, so that each target pixel tells which source pixel it came from.
 */
#include "platform/imaging/Canvas.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/imaging/Bitmap.h"

namespace {

// The bitmap as rows of characters: '.' for black, '#' for the pen colour, 'o' for the brush.
std::string Picture(const TBitmap& bitmap) {
  std::string text;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.Pixel(x, y);
      // Any colour other than the three expected ones becomes '?', which matches no expected
      // picture.
      text += c == clBlack ? '.' : c == clRed ? '#' : c == clLime ? 'o' : '?';
    }
    text += '\n';
  }
  return text;
}

// Sets the pen and brush colours that Picture knows and returns the same bitmap for chaining; the
// pixels are left alone.
TBitmap& Blank(TBitmap& bitmap) {
  bitmap.Canvas().Pen.Color = clRed;
  bitmap.Canvas().Brush.Color = clLime;
  return bitmap;
}

TEST(CanvasTest, FillRectLeavesOutTheRightAndBottomEdgesAndClips) {
  TBitmap bitmap(5, 4);
  Blank(bitmap).Canvas().FillRect(Rect(1, 1, 3, 3));
  // Only pixel (4, 3) of this rectangle lies on the 5 × 4 bitmap.
  bitmap.Canvas().FillRect(Rect(4, 3, 9, 9));
  EXPECT_EQ(Picture(bitmap),
            ".....\n"
            ".oo..\n"
            ".oo..\n"
            "....o\n");
}

TEST(CanvasTest, FiguresFillWithTheBrushAndOutlineWithThePen) {
  TBitmap bitmap(6, 5);
  Blank(bitmap).Canvas().Rectangle(0, 0, 5, 4);
  EXPECT_EQ(Picture(bitmap),
            "#####.\n"
            "#ooo#.\n"
            "#ooo#.\n"
            "#####.\n"
            "......\n");

  TBitmap ellipse(8, 8);
  // Both radii are 4. In the top row pixel (1, 0) gives 0.625² + 0.875², about 1.16, and falls
  // outside, while (2, 0) gives about 0.91 and is drawn.
  Blank(ellipse).Canvas().Ellipse(0, 0, 8, 8);
  EXPECT_EQ(Picture(ellipse),
            "..####..\n"
            ".#oooo#.\n"
            "#oooooo#\n"
            "#oooooo#\n"
            "#oooooo#\n"
            "#oooooo#\n"
            ".#oooo#.\n"
            "..####..\n");

  TBitmap round(8, 6);
  Blank(round).Canvas().RoundRect(0, 0, 8, 6, 4, 4);
  EXPECT_EQ(Picture(round),
            ".######.\n"
            "#oooooo#\n"
            "#oooooo#\n"
            "#oooooo#\n"
            "#oooooo#\n"
            ".######.\n");
}

TEST(CanvasTest, FiguresReachingOutsideTheBitmapAreClipped) {
  TBitmap bitmap(4, 4);
  // One colour for pen and brush makes the picture show coverage alone, whatever counts as
  // outline.
  bitmap.Canvas().Pen.Color = bitmap.Canvas().Brush.Color = clLime;
  // The centre is the bitmap's corner (0, 0) and the radius 4: the centre of pixel (3, 2) has 3.5²
  // + 2.5² = 18.5, above 16, and stays black.
  bitmap.Canvas().Ellipse(-4, -4, 4, 4);  // a quarter lies on the bitmap
  EXPECT_EQ(Picture(bitmap),
            "oooo\n"
            "oooo\n"
            "ooo.\n"
            "oo..\n");
}

TEST(CanvasTest, ThinLinesLeaveOutTheirEndPointWideOnesAreRound) {
  TBitmap bitmap(5, 3);
  TCanvas& canvas = Blank(bitmap).Canvas();
  canvas.MoveTo(0, 0);
  canvas.LineTo(4, 0);
  canvas.MoveTo(0, 2);
  // The end point lies above the bitmap, yet the pen position must still arrive there.
  canvas.LineTo(3, -1);
  EXPECT_EQ(canvas.PenPos().X, 3);
  EXPECT_EQ(Picture(bitmap),
            "####.\n"
            ".#...\n"
            "#....\n");

  TBitmap wide(5, 5);
  TCanvas& pen = Blank(wide).Canvas();
  // The radius is 1.5, so a squared distance up to 2.25 is drawn: (3, 3) lies at 2 from the end
  // point, (3, 0) at 4.5 from the segment.
  pen.Pen.Width = 3;
  pen.MoveTo(1, 1);
  pen.LineTo(2, 2);
  EXPECT_EQ(Picture(wide),
            "###..\n"
            "####.\n"
            "####.\n"
            ".###.\n"
            ".....\n");
  pen.Pen.Width = 0;  // draws one pixel wide
  pen.MoveTo(0, 4);
  pen.LineTo(2, 4);
  EXPECT_EQ(wide.Pixel(1, 4), clRed);
}

TEST(CanvasTest, PixelsOutsideTheBitmapAreIgnored) {
  TBitmap bitmap(2, 2);
  bitmap.Canvas().SetPixel(1, 0, clRed);
  bitmap.Canvas().SetPixel(2, 0, clRed);
  bitmap.Canvas().SetPixel(0, -1, clRed);
  EXPECT_EQ(bitmap.Canvas().Pixel(1, 0), clRed);
  EXPECT_EQ(bitmap.Canvas().Pixel(2, 0), TColor(-1));
  // The whole picture is compared to show that the ignored writes did not land on some other
  // pixel.
  EXPECT_EQ(Picture(bitmap), ".#\n..\n");
}

// A w × h bitmap whose pixel (x, y) has red x and green y.
TBitmap& Ramp(TBitmap& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) bitmap.SetPixel(x, y, RGB(x, y, 0));
  return bitmap;
}

TEST(CanvasTest, DrawAndStretchDrawPlaceAndScale) {
  TBitmap source(2, 2);
  Ramp(source);
  TBitmap target(4, 4);
  target.Canvas().Draw(1, 2, source);
  EXPECT_EQ(target.Pixel(1, 2), RGB(0, 0, 0));
  EXPECT_EQ(target.Pixel(2, 3), RGB(1, 1, 0));
  // The 2 × 2 source drawn at (1, 2) ends at column 2, so column 3 is untouched.
  EXPECT_EQ(target.Pixel(3, 3), clBlack);

  target.Canvas().StretchDraw(Rect(0, 0, 4, 4), source);  // every source pixel becomes 2 × 2
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target.Pixel(x, y), RGB(x / 2, y / 2, 0));

  TBitmap big(6, 3);
  Ramp(big);
  TBitmap small(3, 1);
  small.Canvas().StretchDraw(Rect(0, 0, 3, 1), big);  // the pixels under the centres
  // Source column (1 · 6) / 6 = 1 and row (1 · 3) / 2 = 1; the last pixel takes column (5 · 6) / 6
  // = 5.
  EXPECT_EQ(small.Pixel(0, 0), RGB(1, 1, 0));
  EXPECT_EQ(small.Pixel(2, 0), RGB(5, 1, 0));
}

TEST(CanvasTest, ReversedRectanglesMirrorEvenOverTheSameBitmap) {
  TBitmap bitmap(4, 3);
  Ramp(bitmap);
  // Columns are written from 3 down to 0. Without a copy of the source, column 0 would read column
  // 3 after it had been overwritten.
  bitmap.Canvas().StretchDraw(Rect(3, 0, -1, 3), bitmap);  // left and right swap
  for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.Pixel(x, 1), RGB(3 - x, 1, 0));
  // The bitmap is already mirrored, so column 0 keeps red 3 while the rows turn over.
  bitmap.Canvas().StretchDraw(Rect(0, 2, 4, -1), bitmap);  // upside down
  for (int y = 0; y < 3; ++y) EXPECT_EQ(bitmap.Pixel(0, y), RGB(3, 2 - y, 0));
}

TEST(CanvasTest, CopyRectTakesPartOfAnotherCanvas) {
  TBitmap source(4, 4);
  Ramp(source);
  TBitmap target(2, 2);
  // Both rectangles are 2 × 2, so this tests the source offset without any scaling.
  target.Canvas().CopyRect(Rect(0, 0, 2, 2), source.Canvas(), Rect(2, 1, 4, 3));
  EXPECT_EQ(target.Pixel(0, 0), RGB(2, 1, 0));
  EXPECT_EQ(target.Pixel(1, 1), RGB(3, 2, 0));
}

TEST(CanvasTest, DrawsOnPalettisedBitmapsWithTheNearestColour) {
  TBitmap bitmap(8, 2, pf4bit);
  // This red is slightly off clRed, and reading it back as clRed shows that a palette entry was
  // chosen.
  bitmap.Canvas().Brush.Color = RGB(250, 5, 5);
  bitmap.Canvas().FillRect(Rect(0, 0, 8, 1));
  EXPECT_EQ(bitmap.Pixel(7, 0), clRed);
  EXPECT_EQ(bitmap.Pixel(7, 1), clBlack);
}

}  // namespace
