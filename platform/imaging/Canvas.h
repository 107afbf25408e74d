#pragma once
// The drawing surface of a bitmap: pen and brush, lines, filled figures, single pixels and
// copying or stretching of pictures.
//
// Figures follow the raster rules of the original platform: a rectangle (Left, Top)-(Right,
// Bottom) covers the columns Left..Right-1 and rows Top..Bottom-1; a line leaves out its end
// point; everything is clipped to the bitmap.
#include "platform/imaging/Color.h"

class TBitmap;
class TGraphic;

struct TPoint {
  int X = 0, Y = 0;
};

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

constexpr TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

enum TPenStyle { psSolid, psClear };
enum TBrushStyle { bsSolid, bsClear };

struct TPen {
  TColor Color = clBlack;
  int Width = 1;  // widths below 1 draw one pixel wide
  TPenStyle Style = psSolid;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

class TCanvas {
public:
  explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen Pen;
  TBrush Brush;

  // The colour of a pixel; -1 outside the bitmap. Setting outside the bitmap does nothing.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  TPoint PenPos() const { return penPos_; }
  void MoveTo(int x, int y) { penPos_ = TPoint{x, y}; }
  // Draws with the pen from the pen position to (x, y) and moves there. A one-pixel pen
  // leaves out the end point; a wider pen draws a band of its width with round ends, both
  // ends included.
  void LineTo(int x, int y);

  // Fills the rectangle with the brush (no outline).
  void FillRect(const TRect& rect);
  // Filled figures: the inside with the brush, a one-pixel outline with the pen. The corners
  // of RoundRect are quarters of an ellipse of cornerWidth × cornerHeight.
  void Rectangle(int left, int top, int right, int bottom);
  void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
  void Ellipse(int left, int top, int right, int bottom);

  // Draws a graphic at its own size with its top-left corner at (x, y).
  void Draw(int x, int y, const TGraphic& graphic);
  // Draws a graphic stretched over rect. A rectangle whose right lies left of its left (or
  // bottom above top) mirrors the picture: its pixels run from Left toward Right, leaving out
  // Right, as the stretching of the original platform did.
  void StretchDraw(const TRect& rect, const TGraphic& graphic);
  // Copies sourceRect of another canvas's bitmap stretched over dest.
  void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect);
  // Copies sourceRect of a bitmap stretched over dest (nearest pixel, no smoothing).
  void CopyBits(const TRect& dest, const TBitmap& source, const TRect& sourceRect);

private:
  void FillShape(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
  void WideLine(TPoint from, TPoint to);

  TBitmap& bitmap_;
  TPoint penPos_;
};
