#pragma once
// The pixel operations behind the image control's effects (ArtImg.h): the 3 × 3 filter, the
// percentage blend, the split blur and the single steps (grey, inversion, contrast,
// posterisation, saturation, noise, mosaic, spray, solarisation, mirrors). They work on the
// scan lines of 24-bit bitmaps and need no window layer, so compositions and benchmarks call
// them directly.
//
// Every routine first converts a bitmap of another depth to 24 bits and does nothing on an
// empty bitmap. Arithmetic: a channel is clamped to 0..255; a rounded quotient is one integer
// division of an exact numerator, halves to even; "div" truncates toward zero; sums are 64-bit.
#include <array>
#include <cstdint>

#include "platform/imaging/Bitmap.h"

// Kernel cells row by row: top-left, top, top-right, left, centre, right, bottom-left,
// bottom, bottom-right.
using TKernel3x3 = std::array<int, 9>;

// num / den (den > 0) rounded to the nearest integer, halves to even.
constexpr std::int64_t RoundedQuotient(std::int64_t num, std::int64_t den) {
  const bool negative = num < 0;
  const std::int64_t n = negative ? -num : num;
  std::int64_t q = n / den;
  const std::int64_t twice = 2 * (n % den);
  if (twice > den || (twice == den && (q & 1))) ++q;
  return negative ? -q : q;
}

constexpr std::uint8_t ClampChannel(std::int64_t value) {
  return std::uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The grey of a pixel: (30 red + 59 green + 11 blue) / 100, rounded.
constexpr int GreyOf(int red, int green, int blue) {
  return int(RoundedQuotient(30 * red + 59 * green + 11 * blue, 100));
}

// Converts the bitmap to 24 bits per pixel when it has another depth.
void Ensure24Bit(TBitmap& bitmap);

// Each channel of each pixel becomes clamp(Σ kernel × neighbour div divisor + offset), the
// neighbours read from the unchanged picture; neighbours outside the picture take the nearest
// edge pixel. Raises EDivByZero for a divisor of 0.
void Convolve3x3(TBitmap& bitmap, const TKernel3x3& kernel, int divisor, int offsetRed, int offsetGreen,
                 int offsetBlue);

// The target becomes a copy of a whose pixels inside both a and b moved percent % toward b
// (percent limited to 1..100, so 0 still moves 1 %). The target may be a or b itself.
void BlendToward(TBitmap& target, const TBitmap& a, const TBitmap& b, int percent);

// One in-place pass of the split blur over distance d (limited to the smaller side less one):
// each channel becomes the mean (div 4) of the four pixels d rows and columns away
// diagonally, taking the row or column itself where that lies outside the picture. Rows
// run from the top, pixels from the left, so samples above and to the left are already
// rewritten.
void SplitBlurPass(TBitmap& bitmap, int distance);
// Amount limited to 1..40, then Amount + 1 split blur passes of distance 3.
void GaussianBlur(TBitmap& bitmap, int amount);

void GrayScale(TBitmap& bitmap);
void Invert(TBitmap& bitmap);
// A = amount, times 10 when positive; d = (|127 - v| × A) div 255; v > 127 gains d, others
// lose it. Negative amounts pull channels toward 127.
void Contrast(TBitmap& bitmap, int amount);
// Steps s = clamp(amount), 1 for 0: v becomes clamp(Round(v / s) × s).
void Posterize(TBitmap& bitmap, int amount);
// g = (red + green + blue) div 3; each channel c becomes clamp(g + ((c - g) × (amount + 128)) div 128).
void Saturation(TBitmap& bitmap, int amount);
// Noise from Random, pixels row by row from the top, left to right: one number per channel
// (red, green, blue in turn) or one per pixel for all three; v + Random(amount) - amount div 2.
void AddColorNoise(TBitmap& bitmap, int amount);
void AddMonoNoise(TBitmap& bitmap, int amount);
// Blocks of size × size from the top-left corner take the colour of their top-left pixel.
void Mosaic(TBitmap& bitmap, int size);
// Per pixel (x, y) of the unchanged picture, row by row: r = Random(amount), sx = x + r -
// Random(2r), sy = y + r - Random(2r); when inside, the pixel (x, sy) takes the old (sx, y).
void Spray(TBitmap& bitmap, int amount);
// Blends the picture toward its copy folded at 127 (each channel the smaller of v and
// 255 - v) by Round(amount × 100 / 255) percent.
void Solarize(TBitmap& bitmap, int amount);
// Exact flips: upside down, and left and right swapped.
void FlipRows(TBitmap& bitmap);
void FlipColumns(TBitmap& bitmap);
