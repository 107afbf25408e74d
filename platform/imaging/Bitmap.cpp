/*
 * Implements a bitmap on top of one TDib, finding each row through RowOffset so that bottom-up and
 * top-down storage look alike to callers. Resizing, format conversion and loading build a complete
 * new TDib and move it into place last, so a failure on the way leaves the old picture intact. The
 * canvas is created on first use and is tied to the bitmap object, not to its pixel memory, so it
 * stays the same object when the TDib is replaced.
 */
#include "platform/imaging/Bitmap.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/imaging/Canvas.h"
#include "platform/rtl/Stream.h"

namespace {

int BitCountOf(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf24bit: return 24;
    case pf32bit: return 32;
  }
  // Reached only by a value outside the enumeration, which is treated as 24 bits.
  return 24;
}

// TRGBQuad is filled blue first, while the parameters run red, green, blue.
TRGBQuad Quad(int r, int g, int b) { return TRGBQuad{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0}; }

// The palette a bitmap converted to a palettised format takes.
std::vector<TRGBQuad> StandardPalette(int bitCount) {
  std::vector<TRGBQuad> palette;
  // Entry 0 is black in all three standard palettes, so the zero-filled pixels of a new bitmap
  // read as black at every depth.
  if (bitCount == 1) {
    palette = {Quad(0, 0, 0), Quad(255, 255, 255)};
  } else if (bitCount == 4) {
    static constexpr std::array<TColor, 16> basic = {clBlack, clMaroon, clGreen, clOlive, clNavy,   clPurple,
                                                      clTeal,  clSilver, clGray,  clRed,   clLime,   clYellow,
                                                      clBlue,  clFuchsia, clAqua, clWhite};
    for (TColor c : basic) palette.push_back(Quad(GetRValue(c), GetGValue(c), GetBValue(c)));
  } else {
    // Six levels per channel, 51 apart, give 216 entries with blue varying fastest: RGB(0, 102,
    // 255) lands at 0 × 36 + 2 × 6 + 5 = 17.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) palette.push_back(Quad(r * 51, g * 51, b * 51));
    // The 40 entries left are greys from 6 (255 / 41) to 248 (40 × 255 / 41); black and white are
    // already in the cube.
    for (int i = 1; palette.size() < 256; ++i) palette.push_back(Quad(i * 255 / 41, i * 255 / 41, i * 255 / 41));
  }
  return palette;
}

// Compares squared RGB distances, at most 3 × 255² = 195075, so int is wide enough. The strict <
// keeps the lowest index on a tie, and an empty palette yields 0.
int NearestIndex(const std::vector<TRGBQuad>& palette, TColor color) {
  int best = 0;
  int bestDistance = INT_MAX;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].rgbRed - GetRValue(color);
    const int dg = palette[i].rgbGreen - GetGValue(color);
    const int db = palette[i].rgbBlue - GetBValue(color);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = int(i);
      if (distance == 0) break;
    }
  }
  return best;
}

// Checks the size before allocating any pixels. The dimensions, depth and palette must be set
// before ResetFileFields, which derives the image size and colour count from them.
TDib NewDib(int width, int height, int bitCount, bool topDown) {
  CheckDibSize(width, height, bitCount);
  TDib dib;
  dib.width = width;
  dib.height = height;
  dib.bitCount = std::uint16_t(bitCount);
  dib.topDown = topDown;
  if (bitCount <= 8) dib.palette = StandardPalette(bitCount);
  dib.bits.assign(std::size_t(dib.Stride() * height), 0);
  dib.ResetFileFields();
  return dib;
}

}  // namespace

TBitmap::TBitmap() : dib_(NewDib(0, 0, 24, false)) {}

TBitmap::TBitmap(int width, int height, TPixelFormat format)
    : dib_(NewDib(width, height, BitCountOf(format), false)) {}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
  if (width == dib_.width && height == dib_.height) return;
  TDib dib = NewDib(width, height, dib_.bitCount, dib_.topDown);
  // The copied pixels are indices into the old palette, so it has to replace the standard one. The
  // file fields are then reset again because the colour count depends on the palette's length.
  dib.palette = dib_.palette;
  dib.ResetFileFields();
  const std::size_t rowBytes = std::size_t(std::min(dib.Stride(), dib_.Stride()));
  for (int y = 0; y < std::min(height, dib_.height); ++y)
    std::memcpy(dib.bits.data() + dib.RowOffset(y), dib_.bits.data() + dib_.RowOffset(y), rowBytes);
  dib_ = std::move(dib);
}

TPixelFormat TBitmap::PixelFormat() const {
  switch (dib_.bitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 32: return pf32bit;
    default: return pf24bit;
  }
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  // Besides saving work, this keeps a palette read from a file: an 8-bit bitmap with three colours
  // asked for pf8bit is not remapped to the standard palette.
  if (format == PixelFormat()) return;
  // A second bitmap receives the pixels, so Pixel still reads the old format while SetPixel writes
  // the new one. Just its TDib is taken over, which leaves this bitmap's own canvas in place.
  TBitmap converted;
  converted.dib_ = NewDib(dib_.width, dib_.height, BitCountOf(format), dib_.topDown);
  for (int y = 0; y < dib_.height; ++y)
    for (int x = 0; x < dib_.width; ++x) converted.SetPixel(x, y, Pixel(x, y));
  dib_ = std::move(converted.dib_);
}

// Shares the range check of the const overload; casting const away is valid because this object is
// not const here.
std::span<std::uint8_t> TBitmap::ScanLine(int y) {
  const auto row = std::as_const(*this).ScanLine(y);
  return {const_cast<std::uint8_t*>(row.data()), row.size()};
}

std::span<const std::uint8_t> TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= dib_.height) throw EInvalidGraphic(u"Scan line index out of range");
  // Rounds up to whole bytes: 9 pixels of 1 bit give 2 bytes, although the stored row is 4 bytes
  // long.
  const std::size_t rowBytes = std::size_t((std::int64_t(dib_.width) * dib_.bitCount + 7) / 8);
  return {dib_.bits.data() + dib_.RowOffset(y), rowBytes};
}

TColor TBitmap::Pixel(int x, int y) const {
  const std::uint8_t* row = dib_.bits.data() + dib_.RowOffset(y);
  std::size_t index;
  switch (dib_.bitCount) {
    case 24: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case 32: return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    case 8: index = row[x]; break;
    // The left pixel of each pair sits in the high four bits.
    case 4: index = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4; break;
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
    default: index = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
  }
  // ReadBmp accepts palettes shorter than the depth allows and does not check pixel indices
  // against them, so the bound is tested here.
  if (index >= dib_.palette.size()) return clBlack;  // an index beyond a short palette
  const TRGBQuad& q = dib_.palette[index];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  std::uint8_t* row = dib_.bits.data() + dib_.RowOffset(y);
  switch (dib_.bitCount) {
    case 24:
    case 32: {
      // Writes three bytes at either depth; the fourth byte of a 32-bit pixel keeps its value.
      std::uint8_t* p = row + std::size_t(x) * (dib_.bitCount / 8);
      p[0] = std::uint8_t(GetBValue(color));
      p[1] = std::uint8_t(GetGValue(color));
      p[2] = std::uint8_t(GetRValue(color));
      return;
    }
    case 8: row[x] = std::uint8_t(NearestIndex(dib_.palette, color)); return;
    case 4: {
      const int index = NearestIndex(dib_.palette, color);
      std::uint8_t& b = row[x >> 1];
      // Two pixels share the byte, so the neighbour's four bits are masked out and kept.
      b = (x & 1) ? std::uint8_t((b & 0xF0) | index) : std::uint8_t((b & 0x0F) | (index << 4));
      return;
    }
    default: {
      const int bit = 7 - (x & 7);
      std::uint8_t& b = row[x >> 3];
      b = std::uint8_t((b & ~(1 << bit)) | (NearestIndex(dib_.palette, color) << bit));
      return;
    }
  }
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
  return *canvas_;
}

void TBitmap::Assign(const TGraphic& source) {
  if (&source == this) return;
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
    dib_ = bitmap->dib_;
  } else {
    source.AssignTo(*this);
  }
}

// Reads in two steps: the first 54 bytes tell how long the image is, then the rest is fetched, so
// data that follows the image in the stream is not parsed with it.
void TBitmap::LoadFromStream(TStream& stream) {
  const std::int64_t start = stream.Position();
  const std::uint64_t available = std::uint64_t(std::max<std::int64_t>(stream.Size() - start, 0));
  std::vector<std::uint8_t> bytes(std::size_t(std::min<std::uint64_t>(available, 54)));
  stream.ReadBuffer(bytes.data(), std::int32_t(bytes.size()));
  // For a header it cannot use, BmpImageLength answers the length already read, so nothing more is
  // fetched and ReadBmp raises the error. The cap at the available bytes likewise leaves a cut-off
  // image for ReadBmp to refuse.
  const std::uint64_t wanted = std::min(BmpImageLength(bytes), available);
  if (wanted > std::uint64_t(INT32_MAX)) throw EInvalidGraphic(u"Bitmap image is not valid (image too large)");
  if (wanted > bytes.size()) {
    const std::size_t have = bytes.size();
    bytes.resize(std::size_t(wanted));
    stream.ReadBuffer(bytes.data() + have, std::int32_t(wanted - have));
  }
  try {
    std::size_t consumed = 0;
    // The assignment happens after ReadBmp has returned, so a refused image does not touch the
    // current one.
    dib_ = ReadBmp(bytes, consumed);
    stream.SetPosition(start + std::int64_t(consumed));
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> bytes) {
  std::size_t consumed = 0;
  dib_ = ReadBmp(bytes, consumed);
}

void TBitmap::SaveToStream(TStream& stream) const {
  const std::vector<std::uint8_t> bytes = SaveToBytes();
  if (bytes.size() > std::size_t(INT32_MAX)) throw EInvalidGraphic(u"Bitmap image is not valid (image too large)");
  stream.WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
}

std::vector<std::uint8_t> TBitmap::SaveToBytes() const { return WriteBmp(dib_); }

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
  canvas.CopyBits(rect, *this, TRect{0, 0, Width(), Height()});
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
  auto copy = std::make_unique<TBitmap>();
  // The canvas is not copied; the clone creates its own when asked.
  copy->dib_ = dib_;
  return copy;
}
