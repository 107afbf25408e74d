/*
 * Draws lines, figures and pictures straight into the pixels of the bitmap the canvas refers to,
 * with clipping done here before a pixel is written. Rectangle, RoundRect and Ellipse all end in
 * FillShape and differ only in the corner size they pass. Draw and StretchDraw hand the canvas to
 * the graphic's own Draw, while CopyRect goes to CopyBits, which does the scaling and mirroring.
 * LineTo starts where the last MoveTo or LineTo left the pen.
 */
#include "platform/imaging/Canvas.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/imaging/Bitmap.h"

namespace {

bool Inside(const TBitmap& bitmap, int x, int y) {
  return x >= 0 && y >= 0 && x < bitmap.Width() && y < bitmap.Height();
}

// The source index of pixel i of n destination pixels stretched from `length` source pixels
// starting at `first`: the source pixel under the centre of the destination pixel.
int SourceIndex(int first, int length, int i, int n) {
  // The product is taken in 64 bits so that large sizes do not overflow; n must not be 0.
  // Shrinking 6 pixels to 3 takes the sources 1, 3 and 5.
  return first + int((2 * std::int64_t(i) + 1) * length / (2 * std::int64_t(n)));
}

}  // namespace

TColor TCanvas::Pixel(int x, int y) const {
  return Inside(bitmap_, x, y) ? bitmap_.Pixel(x, y) : TColor(-1);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (Inside(bitmap_, x, y)) bitmap_.SetPixel(x, y, color);
}

void TCanvas::WideLine(TPoint from, TPoint to) {
  // The pixels whose centres lie within half the pen width of the segment: a line with round
  // ends, as wide pens draw.
  const double radius = Pen.Width / 2.0;
  // Half the width rounded down, plus one, is never less than the radius, so the box scanned below
  // holds the whole band.
  const int reach = Pen.Width / 2 + 1;
  const double vx = to.X - from.X, vy = to.Y - from.Y;
  const double length2 = vx * vx + vy * vy;
  const int x0 = std::max(std::min(from.X, to.X) - reach, 0);
  const int x1 = std::min(std::max(from.X, to.X) + reach, bitmap_.Width() - 1);
  const int y0 = std::max(std::min(from.Y, to.Y) - reach, 0);
  const int y1 = std::min(std::max(from.Y, to.Y) + reach, bitmap_.Height() - 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double px = x - from.X, py = y - from.Y;
      // t is the nearest point of the segment as a fraction of its length; clamping it to 0..1
      // makes the ends round. A segment of no length keeps t at 0 and draws a dot.
      const double t = length2 > 0 ? std::clamp((px * vx + py * vy) / length2, 0.0, 1.0) : 0.0;
      const double dx = px - t * vx, dy = py - t * vy;
      if (dx * dx + dy * dy <= radius * radius) bitmap_.SetPixel(x, y, Pen.Color);
    }
}

void TCanvas::LineTo(int x, int y) {
  const TPoint from = penPos_;
  // The pen moves before the style is looked at, so a clear pen still advances the position for
  // the next line.
  penPos_ = TPoint{x, y};
  if (Pen.Style == psClear) return;
  if (Pen.Width > 1) {
    WideLine(from, penPos_);
    return;
  }
  // Bresenham's walk from the start toward the end, leaving out the end point.
  const int dx = std::abs(x - from.X), dy = -std::abs(y - from.Y);
  const int sx = from.X < x ? 1 : -1, sy = from.Y < y ? 1 : -1;
  // dy is held negative, so the error starts as the difference of the two distances. Both tests
  // below use the same doubled value, which lets one pass step in x and y together: from (0, 2) to
  // (3, -1) the pixels are (0, 2), (1, 1) and (2, 0).
  int error = dx + dy;
  int cx = from.X, cy = from.Y;
  while (cx != x || cy != y) {
    SetPixel(cx, cy, Pen.Color);
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      cx += sx;
    }
    if (twice <= dx) {
      error += dx;
      cy += sy;
    }
  }
}

void TCanvas::FillRect(const TRect& rect) {
  if (Brush.Style == bsClear) return;
  // Corners given in reverse order are put right here; right and bottom stay exclusive after
  // clipping.
  const int left = std::max(std::min(rect.Left, rect.Right), 0);
  const int right = std::min(std::max(rect.Left, rect.Right), bitmap_.Width());
  const int top = std::max(std::min(rect.Top, rect.Bottom), 0);
  const int bottom = std::min(std::max(rect.Top, rect.Bottom), bitmap_.Height());
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) bitmap_.SetPixel(x, y, Brush.Color);
}

void TCanvas::FillShape(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // Limiting the corners to the figure's size keeps each radius within half a side, so opposite
  // corners cannot overlap.
  const double rx = std::min(std::abs(cornerWidth), right - left) / 2.0;
  const double ry = std::min(std::abs(cornerHeight), bottom - top) / 2.0;
  // Whether the centre of pixel (x, y) lies in the figure: the rectangle with its corners
  // cut along quarter ellipses of radii rx and ry.
  auto inside = [&](int x, int y) {
    if (x < left || x >= right || y < top || y >= bottom) return false;
    if (rx <= 0 || ry <= 0) return true;
    const double px = x + 0.5, py = y + 0.5;
    // ex and ey measure how far the centre reaches into a corner zone, as a share of the radius,
    // and are 0 between the corners. With an 8 × 6 figure and radii of 2, pixel (0, 0) gives 0.75
    // twice, sum 1.125, and is cut off; pixel (1, 0) gives 0.25 and 0.75, sum 0.625, and stays.
    const double ex = std::max({0.0, left + rx - px, px - (right - rx)}) / rx;
    const double ey = std::max({0.0, top + ry - py, py - (bottom - ry)}) / ry;
    return ex * ex + ey * ey <= 1.0;
  };
  const int x0 = std::max(left, 0), x1 = std::min(right, bitmap_.Width());
  const int y0 = std::max(top, 0), y1 = std::min(bottom, bitmap_.Height());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (!inside(x, y)) continue;
      // Neighbours are tested against the figure, not the bitmap, so a clipped figure gets no
      // outline along the bitmap's border. With a clear pen the edge pixels take the brush
      // instead.
      const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      if (edge && Pen.Style != psClear)
        bitmap_.SetPixel(x, y, Pen.Color);
      else if (Brush.Style != bsClear)
        bitmap_.SetPixel(x, y, Brush.Color);
    }
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) { FillShape(left, top, right, bottom, 0, 0); }

void TCanvas::RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
  FillShape(left, top, right, bottom, cornerWidth, cornerHeight);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
  // Corners as large as the figure make the four quarter ellipses meet, leaving no straight sides.
  FillShape(left, top, right, bottom, std::abs(right - left), std::abs(bottom - top));
}

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  graphic.Draw(*this, Rect(x, y, x + graphic.Width(), y + graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, const TGraphic& graphic) { graphic.Draw(*this, rect); }

void TCanvas::CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
  CopyBits(dest, source.bitmap_, sourceRect);
}

void TCanvas::CopyBits(const TRect& dest, const TBitmap& source, const TRect& sourceRect) {
  if (&source == &bitmap_) {  // drawing a bitmap over itself reads an unchanged copy
    TBitmap copy;
    copy.Assign(source);
    CopyBits(dest, copy, sourceRect);
    return;
  }
  const int sw = sourceRect.Width(), sh = sourceRect.Height();
  const int dw = dest.Width(), dh = dest.Height();
  // Only the destination may be reversed; a reversed source copies nothing. An empty destination
  // must stop here because its size becomes a divisor.
  if (sw <= 0 || sh <= 0 || dw == 0 || dh == 0) return;
  const int nx = std::abs(dw), ny = std::abs(dh);
  // Destination columns inside the bitmap with their source columns.
  std::vector<std::pair<int, int>> columns;
  for (int i = 0; i < nx; ++i) {
    const int x = dw > 0 ? dest.Left + i : dest.Left - i;
    const int sx = SourceIndex(sourceRect.Left, sw, i, nx);
    // Columns outside either bitmap are dropped once here, so the row loop can use each pair
    // unchecked; their destination pixels keep their colour.
    if (x >= 0 && x < bitmap_.Width() && sx >= 0 && sx < source.Width()) columns.emplace_back(x, sx);
  }
  for (int j = 0; j < ny; ++j) {
    const int y = dh > 0 ? dest.Top + j : dest.Top - j;
    const int sy = SourceIndex(sourceRect.Top, sh, j, ny);
    if (y < 0 || y >= bitmap_.Height() || sy < 0 || sy >= source.Height()) continue;
    for (const auto& [x, sx] : columns) bitmap_.SetPixel(x, y, source.Pixel(sx, sy));
  }
}
