#include "platform/imaging/BitmapScaling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/imaging/Bitmap.h"

namespace {

// Round(numerator / denominator), halves to even (the default rounding mode).
int RoundQuotient(std::int64_t numerator, std::int64_t denominator) {
  return int(std::nearbyint(double(numerator) / double(denominator)));
}

}  // namespace

TPoint FitSize(int width, int height, int maxWidth, int maxHeight) {
  if (width <= maxWidth && height <= maxHeight) return TPoint{width, height};
  // A very long, thin picture keeps a side of at least one pixel rather than vanishing.
  if (width <= height) return TPoint{std::max(1, RoundQuotient(std::int64_t(width) * maxHeight, height)), maxHeight};
  return TPoint{maxWidth, std::max(1, RoundQuotient(std::int64_t(height) * maxWidth, width))};
}

std::unique_ptr<TBitmap> StretchToFit(const TGraphic& graphic, int maxWidth, int maxHeight) {
  if (graphic.Width() <= maxWidth && graphic.Height() <= maxHeight) return nullptr;
  const TPoint size = FitSize(graphic.Width(), graphic.Height(), maxWidth, maxHeight);
  auto bitmap = std::make_unique<TBitmap>(size.X, size.Y, pf24bit);
  bitmap->Canvas().StretchDraw(Rect(0, 0, size.X, size.Y), graphic);
  return bitmap;
}
