/*
 * Changes the pixels of 24-bit bitmaps in place. Effects that treat each channel value alike
 * compute a table of 256 results once and run it over the picture; others visit pixels or rows
 * directly. Where a result depends on neighbours, the code either keeps unchanged copies of the
 * rows it still needs or, in the split blur, deliberately reads what it has already rewritten.
 * Random effects draw their numbers in pixel order, so changing a loop's direction changes the
 * picture.
 */
#include "app/core/imaging/ImageEffects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Random.h"

namespace {

// Steps of three bytes per pixel hold only in 24 bits, so callers convert the bitmap before they
// ask for a row.
std::uint8_t* Row(TBitmap& bitmap, int y) { return bitmap.ScanLine(y).data(); }

// Runs fn(pixel) over every pixel's three bytes (blue, green, red).
template <typename Fn>
void ForEachPixel(TBitmap& bitmap, Fn fn) {
  Ensure24Bit(bitmap);
  const int w = bitmap.Width();
  // The order of the rows and pixels matters to the noise effects, whose fn draws from Random at
  // every call.
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* p = Row(bitmap, y);
    for (int x = 0; x < w; ++x, p += 3) fn(p);
  }
}

// Runs the same 256-entry table over every channel.
void MapChannels(TBitmap& bitmap, const std::array<std::uint8_t, 256>& table) {
  ForEachPixel(bitmap, [&](std::uint8_t* p) {
    p[0] = table[p[0]];
    p[1] = table[p[1]];
    p[2] = table[p[2]];
  });
}

// Clamps here, so fn may return values outside 0..255.
template <typename Fn>
std::array<std::uint8_t, 256> ChannelTable(Fn fn) {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = ClampChannel(fn(v));
  return table;
}

// The rows y - 1, y, y + 1 of the unchanged picture, each one pixel wider on both sides with
// the edge pixel repeated, so that a 3 × 3 neighbourhood never leaves the buffer.
class TPaddedRows {
public:
  explicit TPaddedRows(const TBitmap& bitmap)
      : bitmap_(bitmap), width_(bitmap.Width()), stride_(3 * std::size_t(width_ + 2)), rows_(3 * stride_) {
    // Above the first row the edge repeats, so row 0 fills two slots. The third is filled by Next,
    // which must run before Bottom is read. The bitmap must not be empty.
    Load(0, top_);
    Load(0, middle_);
  }
  // Loads the row below y; call before row y is rewritten.
  void Next(int y) { Load(std::min(y + 1, bitmap_.Height() - 1), bottom_); }
  // Moves down one row after row y was written.
  void Advance() {
    // Rotates slot numbers instead of copying pixels: slots 0, 1, 2 become 1, 2, 0, so the old
    // middle serves as top and the old top is free for the following Next.
    std::rotate(order_.begin(), order_.begin() + 1, order_.end());
    top_ = order_[0], middle_ = order_[1], bottom_ = order_[2];
  }
  // The pointers start at the repeated left pixel, and after Advance they must be fetched again.
  const std::uint8_t* Top() const { return rows_.data() + top_ * stride_; }
  const std::uint8_t* Middle() const { return rows_.data() + middle_ * stride_; }
  const std::uint8_t* Bottom() const { return rows_.data() + bottom_ * stride_; }

private:
  void Load(int y, int slot) {
    const std::uint8_t* src = bitmap_.ScanLine(y).data();
    std::uint8_t* dst = rows_.data() + slot * stride_;
    // With a width of 4 the row fills bytes 3 to 14, the left copy bytes 0 to 2 and the right copy
    // bytes 15 to 17.
    std::memcpy(dst + 3, src, 3 * std::size_t(width_));
    std::memcpy(dst, src, 3);
    std::memcpy(dst + 3 * std::size_t(width_ + 1), src + 3 * std::size_t(width_ - 1), 3);
  }
  // Read while the caller rewrites it, which works because Next fetches each row before its turn
  // to be written.
  const TBitmap& bitmap_;
  // The constructor computes stride_ from width_ and the size of rows_ from stride_, so this order
  // of declaration must stay.
  const int width_;
  const std::size_t stride_;
  std::vector<std::uint8_t> rows_;
  std::array<int, 3> order_{0, 1, 2};
  int top_ = 0, middle_ = 1, bottom_ = 2;
};

// The convolution with its final step per channel: finish(sum, channel) gives the byte.
// Sum is 32-bit when the kernel cannot overflow it, else 64-bit.
template <typename Sum, typename Finish>
void ConvolveRows(TBitmap& bitmap, const TKernel3x3& kernel, Finish finish) {
  const int w = bitmap.Width(), h = bitmap.Height();
  std::array<Sum, 9> k;
  // Converted first so that the products are computed in Sum; int cells would multiply in 32 bits
  // even for a 64-bit sum.
  for (int i = 0; i < 9; ++i) k[i] = Sum(kernel[i]);
  TPaddedRows rows(bitmap);
  for (int y = 0; y < h; ++y) {
    // On the last row this loads that same row again, still unchanged, as its own lower neighbour.
    rows.Next(y);
    const std::uint8_t* r0 = rows.Top();
    const std::uint8_t* r1 = rows.Middle();
    const std::uint8_t* r2 = rows.Bottom();
    std::uint8_t* out = Row(bitmap, y);
    for (int x = 0; x < 3 * w; x += 3)
      for (int c = 0; c < 3; ++c) {
        const int i = x + c;
        // Because of the padding, i is the left neighbour, i + 3 the column itself and i + 6 the
        // right neighbour.
        const Sum sum = k[0] * r0[i] + k[1] * r0[i + 3] + k[2] * r0[i + 6] + k[3] * r1[i] + k[4] * r1[i + 3] +
                        k[5] * r1[i + 6] + k[6] * r2[i] + k[7] * r2[i + 3] + k[8] * r2[i + 6];
        out[i] = finish(sum, c);
      }
    rows.Advance();
  }
}

}  // namespace

void Ensure24Bit(TBitmap& bitmap) {
  if (bitmap.PixelFormat() != pf24bit) bitmap.SetPixelFormat(pf24bit);
}

void Convolve3x3(TBitmap& bitmap, const TKernel3x3& kernel, int divisor, int offsetRed, int offsetGreen,
                 int offsetBlue) {
  // Checked before the empty test, so a zero divisor raises even for an empty bitmap.
  if (divisor == 0) throw EDivByZero(u"Division by zero");
  Ensure24Bit(bitmap);
  if (bitmap.Empty()) return;
  // Blue first, to match the byte order that the channel index c follows.
  const std::array<std::int64_t, 3> offsets{offsetBlue, offsetGreen, offsetRed};
  std::int64_t low = 0, high = 0;  // the range of the sums
  // Negative cells extend the low end, the others the high end: a centre of 9 among eight cells of
  // -1 gives -2040 to 2295. Partial sums stay inside this range as well, so a range that passes
  // the test below fits 32 bits.
  for (const int cell : kernel) (cell < 0 ? low : high) += 255 * std::int64_t(cell);
  if (high - low <= (1 << 20)) {
    // Small kernels (all of the effects' own) look the result of every possible sum up.
    std::array<std::vector<std::uint8_t>, 3> tables;
    for (int c = 0; c < 3; ++c) {
      tables[c].resize(std::size_t(high - low + 1));
      for (std::int64_t s = low; s <= high; ++s) tables[c][std::size_t(s - low)] = ClampChannel(s / divisor + offsets[c]);
    }
    // Shifts the lowest possible sum to index 0; with low = -2040 a sum of 0 reads entry 2040.
    const int base = int(low);
    ConvolveRows<std::int32_t>(bitmap, kernel,
                               [&](std::int32_t sum, int c) { return tables[c][std::size_t(sum - base)]; });
  } else {
    ConvolveRows<std::int64_t>(bitmap, kernel,
                               [&](std::int64_t sum, int c) { return ClampChannel(sum / divisor + offsets[c]); });
  }
}

void BlendToward(TBitmap& target, const TBitmap& a, const TBitmap& b, int percent) {
  const int p = std::clamp(percent, 1, 100);
  std::array<std::uint8_t, 256> step{};  // the rounded move over a distance of d
  // Halves go to the even number: at 50 percent a distance of 5 moves 2 and a distance of 7 moves
  // 4. No move exceeds its distance, so the result needs no clamping.
  for (int d = 0; d < 256; ++d) step[d] = std::uint8_t(RoundedQuotient(d * p, 100));
  TBitmap toward;  // b in 24 bits, apart from the target
  // Must precede the assignment of a, which would overwrite b when b is the target.
  toward.Assign(b);
  Ensure24Bit(toward);
  if (&target != &a) target.Assign(a);
  Ensure24Bit(target);
  const int w = std::min(target.Width(), toward.Width()), h = std::min(target.Height(), toward.Height());
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = Row(target, y);
    const std::uint8_t* in = Row(toward, y);
    for (int i = 0; i < 3 * w; ++i) out[i] = out[i] < in[i] ? out[i] + step[in[i] - out[i]] : out[i] - step[out[i] - in[i]];
  }
}

void SplitBlurPass(TBitmap& bitmap, int distance) {
  Ensure24Bit(bitmap);
  const int w = bitmap.Width(), h = bitmap.Height();
  // A 10 × 3 picture limits a distance of 3 to 2. A side of 1, an empty bitmap or a distance below
  // 1 ends at the return.
  const int d = std::min(distance, std::min(w, h) - 1);
  if (d <= 0) return;
  for (int y = 0; y < h; ++y) {
    // Near the top this is the row being written, so its left samples are already averaged.
    // Working from a copy or in another order would give a different blur.
    const std::uint8_t* upper = Row(bitmap, y - d >= 0 ? y - d : y);
    const std::uint8_t* lower = Row(bitmap, y + d < h ? y + d : y);
    std::uint8_t* out = Row(bitmap, y);
    for (int x = 0; x < w; ++x) {
      const int left = 3 * (x - d >= 0 ? x - d : x), right = 3 * (x + d < w ? x + d : x);
      std::uint8_t mean[3];
      for (int c = 0; c < 3; ++c)
        mean[c] = std::uint8_t((upper[left + c] + lower[left + c] + upper[right + c] + lower[right + c]) / 4);
      std::memcpy(out + 3 * x, mean, 3);
    }
  }
}

void GaussianBlur(TBitmap& bitmap, int amount) {
  const int passes = std::clamp(amount, 1, 40) + 1;
  for (int i = 0; i < passes; ++i) SplitBlurPass(bitmap, 3);
}

void GrayScale(TBitmap& bitmap) {
  // The tie rule shows here: red 200, green 100, blue 50 make 12450 / 100 = 124.5, which becomes
  // 124.
  ForEachPixel(bitmap, [](std::uint8_t* p) { p[0] = p[1] = p[2] = std::uint8_t(GreyOf(p[2], p[1], p[0])); });
}

void Invert(TBitmap& bitmap) {
  MapChannels(bitmap, ChannelTable([](int v) { return 255 - v; }));
}

void Contrast(TBitmap& bitmap, int amount) {
  const std::int64_t a = amount > 0 ? std::int64_t(amount) * 10 : amount;
  MapChannels(bitmap, ChannelTable([a](int v) {
                // With amount 20, a is 200: v = 100 has d = 27 × 200 / 255 = 21 and falls to 79,
                // while v = 200 has d = 57 and is clamped from 257 to 255.
                const std::int64_t d = std::abs(127 - v) * a / 255;
                return v > 127 ? v + d : v - d;
              }));
}

void Posterize(TBitmap& bitmap, int amount) {
  // At least 1, as s is a divisor. With s = 100, 140 becomes 100, 150 becomes 200, and 255 rounds
  // to 300 and is clamped.
  const int s = std::max<int>(ClampChannel(amount), 1);
  MapChannels(bitmap, ChannelTable([s](int v) { return RoundedQuotient(v, s) * s; }));
}

void Saturation(TBitmap& bitmap, int amount) {
  // 128 is the neutral factor: amount 0 changes nothing and -128 leaves the plain mean. With
  // amount 64 and a mean of 120, 180 becomes 120 + 60 × 192 / 128 = 210.
  const std::int64_t s = std::int64_t(amount) + 128;
  ForEachPixel(bitmap, [s](std::uint8_t* p) {
    const int g = (p[0] + p[1] + p[2]) / 3;
    for (int c = 0; c < 3; ++c) p[c] = ClampChannel(g + (p[c] - g) * s / 128);
  });
}

void AddColorNoise(TBitmap& bitmap, int amount) {
  const std::int64_t half = amount / 2;
  ForEachPixel(bitmap, [&](std::uint8_t* p) {
    // Counts down because red is the last byte and takes the first random number.
    for (int c = 2; c >= 0; --c) p[c] = ClampChannel(p[c] + Random(amount) - half);
  });
}

void AddMonoNoise(TBitmap& bitmap, int amount) {
  const std::int64_t half = amount / 2;
  ForEachPixel(bitmap, [&](std::uint8_t* p) {
    const std::int64_t noise = Random(amount) - half;
    for (int c = 0; c < 3; ++c) p[c] = ClampChannel(p[c] + noise);
  });
}

void Mosaic(TBitmap& bitmap, int size) {
  Ensure24Bit(bitmap);
  if (size <= 1) return;
  const int w = bitmap.Width(), h = bitmap.Height();
  for (int y = 0; y < h; ++y) {
    // Reading in place works because the corner pixel of a block is its own source and keeps its
    // colour. With size 8, pixel (13, 10) takes (8, 8).
    const std::uint8_t* source = Row(bitmap, y - y % size);
    std::uint8_t* out = Row(bitmap, y);
    for (int x = 0; x < w; ++x) std::memcpy(out + 3 * x, source + 3 * (x - x % size), 3);
  }
}

void Spray(TBitmap& bitmap, int amount) {
  Ensure24Bit(bitmap);
  TBitmap copy;
  // Sources come from this copy, since earlier pixels may already have written into rows still to
  // be read.
  copy.Assign(bitmap);
  const int w = bitmap.Width(), h = bitmap.Height();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* source = Row(copy, y);
    for (int x = 0; x < w; ++x) {
      const int r = Random(amount);
      // Separate statements keep the draw for sx ahead of the one for sy.
      const int sx = x + r - Random(2 * r);
      const int sy = y + r - Random(2 * r);
      // A pixel that no draw hits keeps its old colour; where several hit, the last one stays.
      if (sx >= 0 && sx < w && sy >= 0 && sy < h) std::memcpy(Row(bitmap, sy) + 3 * x, source + 3 * sx, 3);
    }
  }
}

void Solarize(TBitmap& bitmap, int amount) {
  Ensure24Bit(bitmap);
  TBitmap folded;
  folded.Assign(bitmap);
  MapChannels(folded, ChannelTable([](int v) { return std::min(v, 255 - v); }));
  const std::int64_t percent = RoundedQuotient(std::int64_t(amount) * 100, 255);
  // BlendToward raises 0 percent to 1, so even amount 0 moves a channel of 200 by 1 toward its
  // folded 55.
  BlendToward(bitmap, bitmap, folded, int(std::clamp<std::int64_t>(percent, 0, 100)));
}

void FlipRows(TBitmap& bitmap) {
  Ensure24Bit(bitmap);
  const int h = bitmap.Height();
  // Stops at half the height, since going on would swap the rows back; an odd middle row stays.
  for (int y = 0; y < h / 2; ++y) {
    const auto top = bitmap.ScanLine(y), bottom = bitmap.ScanLine(h - 1 - y);
    std::swap_ranges(top.begin(), top.end(), bottom.begin());
  }
}

void FlipColumns(TBitmap& bitmap) {
  Ensure24Bit(bitmap);
  const int w = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = Row(bitmap, y);
    // Swaps whole pixels of three bytes, so blue, green and red keep their places.
    for (int left = 0, right = w - 1; left < right; ++left, --right)
      std::swap_ranges(row + 3 * left, row + 3 * left + 3, row + 3 * right);
  }
}
