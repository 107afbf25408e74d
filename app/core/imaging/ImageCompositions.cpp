/*
 * Builds pictures in memory: nested figures that form a colour gradient or a mask, random pen
 * strokes, a tiled surface, and a blend weighed by a mask. The drawn pictures grow on a local
 * bitmap that is assigned to the target as the last step, while the blend first copies its other
 * inputs and then changes the target in place. A gradient settles its step count before drawing,
 * since that count bounds the insets handed to the figure routine. Strokes consume one random
 * sequence, so the order of the draws is part of their result.
 */
#include "app/core/imaging/ImageCompositions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/rtl/Random.h"

namespace {

// A 24-bit copy of a bitmap at the given size (cut, or extended with black).
void SizedCopy(TBitmap& copy, const TBitmap& source, int w, int h) {
  copy.Assign(source);
  Ensure24Bit(copy);
  if (copy.Width() != w || copy.Height() != h) copy.SetSize(w, h);
}

// Leaves the brush solid. ShapeGradient counts on that, as it later changes only the colours.
void Fill(TBitmap& bitmap, TColor color) {
  bitmap.Canvas().Brush.Color = color;
  bitmap.Canvas().Brush.Style = bsSolid;
  bitmap.Canvas().FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

// The most steps a shape can take before its figures would turn inside out.
int StepLimit(TaiGradShape shape, int w, int h) {
  switch (shape) {
    case gsLeft:
    case gsRight: return w;
    case gsUp:
    case gsDown: return h;
    case gsRadUpLeft:
    case gsRadUpRight:
    case gsRadDownLeft:
    case gsRadDownRight: return std::min(w, h);
    // Insets from opposite sides meet in the middle: a 60 × 40 rectangle at m = 20 runs from y =
    // 20 to y = 20, and one step more would swap its edges.
    default: return std::min(w / 2, h / 2);
  }
}

// The steps of a shape when none are fixed: sides and corners take as many as they may.
int OwnSteps(TaiGradShape shape, int w, int h) {
  switch (shape) {
    // May exceed StepLimit, and GradientStepCount then cuts it: 204 × 153 asks for min(153, 102) =
    // 102 steps and gets 76.
    case gsRadUp: return std::min(h, w / 2);
    case gsRadLeft:
    case gsRadRight: return std::min(w, h / 2);
    case gsRadDown: return std::min(w / 2, h);
    case gsRect:
    case gsRoundRect:
    case gsEllipse:
    case gsHorizCenter:
    case gsVertCenter: return std::min(w, h) / 2;
    default: return StepLimit(shape, w, h);
  }
}

}  // namespace

void DrawShapeFigure(TCanvas& canvas, TaiGradShape shape, int w, int h, int m) {
  switch (shape) {
    case gsRect: canvas.Rectangle(m, m, w - m, h - m); break;
    case gsRoundRect: canvas.RoundRect(m, m, w - m, h - m, m, m); break;
    case gsEllipse: canvas.Ellipse(m, m, w - m, h - m); break;
    case gsHorizCenter: canvas.Rectangle(0, m, w, h - m); break;
    case gsVertCenter: canvas.Rectangle(m, 0, w - m, h); break;
    case gsLeft: canvas.Rectangle(m, 0, w, h); break;
    case gsRight: canvas.Rectangle(0, 0, w - m, h); break;
    case gsUp: canvas.Rectangle(0, m, w, h); break;
    case gsDown: canvas.Rectangle(0, 0, w, h - m); break;
    // The box of a corner shape reaches past the picture so that its centre lies on the corner: at
    // 60 × 40 and m = 10 it is (-50, -30, 50, 30), centred on (0, 0).
    case gsRadUpLeft: canvas.Ellipse(m - w, m - h, w - m, h - m); break;
    case gsRadUp: canvas.Ellipse(m, m - h, w - m, h - m); break;
    case gsRadUpRight: canvas.Ellipse(m, m - h, 2 * w - m, h - m); break;
    case gsRadLeft: canvas.Ellipse(m - w, m, w - m, h - m); break;
    case gsRadRight: canvas.Ellipse(m, m, 2 * w - m, h - m); break;
    case gsRadDownLeft: canvas.Ellipse(m - w, m, w - m, 2 * h - m); break;
    case gsRadDown: canvas.Ellipse(m, m, w - m, 2 * h - m); break;
    case gsRadDownRight: canvas.Ellipse(m, m, 2 * w - m, 2 * h - m); break;
  }
}

namespace {

// The colour m / steps of the way from c1 to c2, each channel rounded.
TColor Between(TColor c1, TColor c2, int m, int steps) {
  // Needs steps > 0, which the caller checks. Falling channels work too: from 200 to 100 at m = 1
  // of 3 the move is -33, giving 167.
  auto channel = [&](int a, int b) { return int(a + RoundedQuotient(std::int64_t(m) * (b - a), steps)); };
  return RGB(channel(GetRValue(c1), GetRValue(c2)), channel(GetGValue(c1), GetGValue(c2)),
             channel(GetBValue(c1), GetBValue(c2)));
}

// One stroke from (x0, y0) toward the lower right (falling) or lower left (rising).
void Stroke(TCanvas& canvas, TColor color, int w, int h, const TStrokeStyle& style, bool rising) {
  const int length = style.Length;
  // A stroke may start up to a length outside the picture, on the side it comes from, so that the
  // borders are covered as well.
  const int x0 = rising ? Random(w + length) : Random(w + length) - length;
  const int y0 = Random(h + length) - length;
  const int d = Random(length);
  canvas.MoveTo(x0, y0);
  const int shift = style.CommonDeviation - 2 * Random(style.CommonDeviation);
  auto channel = [&](int c) {
    return ClampChannel(std::int64_t(c) + shift + style.ChannelDeviation - 2 * std::int64_t(Random(style.ChannelDeviation)));
  };
  // Three separate statements fix the order of the random draws; as arguments of one call they
  // could be evaluated in any order.
  const int red = channel(GetRValue(color));
  const int green = channel(GetGValue(color));
  const int blue = channel(GetBValue(color));
  canvas.Pen.Color = RGB(red, green, blue);
  canvas.Pen.Width = Random(style.PenLimit);
  const int ry = Random(style.EndJitter);
  const int rx = Random(style.EndJitter);
  // The same d on both axes gives a diagonal, which the jitter bends: falling with d = 10, rx = 3,
  // ry = 2 ends 7 to the right and 8 down.
  canvas.LineTo(rising ? x0 - d + rx : x0 + d - rx, y0 + d - ry);
}

}  // namespace

void MaskBlend(TBitmap& target, const TBitmap& a, const TBitmap& b, const TBitmap& mask) {
  // The rounded move f × d / 255 for every weight f and distance d.
  static const std::vector<std::uint8_t> moves = [] {
    std::vector<std::uint8_t> table(256 * 256);
    for (int f = 0; f < 256; ++f)
      for (int d = 0; d < 256; ++d) table[256 * f + d] = std::uint8_t(RoundedQuotient(f * d, 255));
    return table;
  }();
  const int w = a.Width(), h = a.Height();
  TBitmap toward, weights;
  // Both copies are taken before the target is assigned, because the target may be b or the mask
  // itself.
  SizedCopy(toward, b, w, h);
  SizedCopy(weights, mask, w, h);
  if (&target != &a) target.Assign(a);
  Ensure24Bit(target);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = target.ScanLine(y).data();
    const std::uint8_t* in = toward.ScanLine(y).data();
    const std::uint8_t* m = weights.ScanLine(y).data();
    for (int x = 0; x < 3 * w; x += 3) {
      const std::uint8_t* move = moves.data() + 256 * GreyOf(m[x + 2], m[x + 1], m[x]);
      // A move is never longer than the distance, so no clamping is needed: from 10 toward 110
      // with f = 128 the move is 50, giving 60. The two branches keep the table index from going
      // negative.
      for (int i = x; i < x + 3; ++i) out[i] = out[i] < in[i] ? out[i] + move[in[i] - out[i]] : out[i] - move[out[i] - in[i]];
    }
  }
}

int GradientStepCount(TaiGradShape shape, int w, int h, int steps, bool fixedSteps) {
  if (!fixedSteps) steps = OwnSteps(shape, w, h);
  // The limit is applied last, so a limit of 0 wins over the minimum of 1.
  return std::min(std::max(steps, 1), StepLimit(shape, w, h));
}

void ShapeGradient(TBitmap& target, TColor outerColor, TColor innerColor, int w, int h, int steps, TaiGradShape shape,
                   bool fixedSteps, bool maskMode) {
  // A side of 1 leaves no room for an inset: no steps, and only the outer colour is drawn
  // (no 0 / 0).
  steps = GradientStepCount(shape, w, h, steps, fixedSteps);
  TBitmap bitmap(w, h);
  Fill(bitmap, outerColor);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Pen.Width = 1;
  canvas.Pen.Style = psSolid;
  auto draw = [&](int m, TColor color) {
    canvas.Pen.Color = canvas.Brush.Color = color;
    DrawShapeFigure(canvas, shape, w, h, m);
  };
  if (maskMode) {
    // Only the figure matters, told apart from the outer colour: the inner colour draws it.
    draw(steps, innerColor);
  } else {
    // Drawn from the outside in: each figure covers the middle of the one before and leaves a ring
    // of it visible.
    for (int m = 0; m <= steps; ++m) draw(m, steps > 0 ? Between(outerColor, innerColor, m, steps) : outerColor);
  }
  // The mean of a pixel and its four direct neighbours. In mask mode this runs before the
  // comparison below, so a blended pixel just outside the figure can turn white too.
  if (fixedSteps) Convolve3x3(bitmap, {0, 1, 0, 1, 1, 1, 0, 1, 0}, 5, 0, 0, 0);
  if (maskMode) {
    // Blue, green, red, as the bytes lie in a scan line. The comparison tells the figure apart
    // only if the two colours differ.
    const std::uint8_t outer[3] = {std::uint8_t(GetBValue(outerColor)), std::uint8_t(GetGValue(outerColor)),
                                   std::uint8_t(GetRValue(outerColor))};
    for (int y = 0; y < h; ++y) {
      std::uint8_t* p = bitmap.ScanLine(y).data();
      for (int x = 0; x < w; ++x, p += 3) std::memset(p, std::memcmp(p, outer, 3) == 0 ? 0 : 255, 3);
    }
    // The mean of the four neighbours without the pixel itself: along a straight edge white
    // becomes 765 / 4 = 191 and black 255 / 4 = 63.
    Convolve3x3(bitmap, {0, 1, 0, 1, 0, 1, 0, 1, 0}, 4, 0, 0, 0);
  }
  target.Assign(bitmap);
}

void PaintStrokes(TBitmap& target, TColor strokeColor, TColor backgroundColor, int w, int h, const TStrokeStyle& style,
                  TBrushStrokeDirection direction) {
  TBitmap bitmap(w, h);
  Fill(bitmap, backgroundColor);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Pen.Style = psSolid;
  // Density counts rounds per 1000 pixels: 400 × 300 gives n = 120, so a density of 5 gives 600.
  // The loop includes its end and runs 601 times, hence at least once at density 0.
  const std::int64_t n = std::max<std::int64_t>(std::int64_t(w) * h / 1000, 1);
  std::int64_t rounds = style.Density * n;
  if (direction == bsdCross) rounds /= 2;
  for (std::int64_t round = 0; round <= rounds; ++round) {
    if (direction != bsdRight) Stroke(canvas, strokeColor, w, h, style, false);
    if (direction != bsdLeft) Stroke(canvas, strokeColor, w, h, style, true);
  }
  target.Assign(bitmap);
}

void TileInto(TBitmap& target, const TBitmap& tile, int w, int h) {
  // Must come first: a tile with a zero side would mean a remainder by zero or a loop that never
  // advances.
  if (tile.Empty()) return;
  TBitmap pattern;
  pattern.Assign(tile);
  Ensure24Bit(pattern);
  const int tw = pattern.Width(), th = pattern.Height();
  TBitmap bitmap(std::max(w, 0), std::max(h, 0));
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* source = pattern.ScanLine(y % th).data();
    std::uint8_t* out = bitmap.ScanLine(y).data();
    // The last span is cut to the space left: a tile 50 wide on a width of 120 copies 50, 50 and
    // 20 pixels.
    for (int x = 0; x < bitmap.Width(); x += tw) std::memcpy(out + 3 * x, source, 3 * std::size_t(std::min(tw, bitmap.Width() - x)));
  }
  target.Assign(bitmap);
}
