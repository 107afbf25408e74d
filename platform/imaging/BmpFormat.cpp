/*
 * Converts between a BMP file image and a TDib, carrying along the header fields, extra header
 * bytes and gap that it does not interpret, so that an image read and written again keeps them.
 * ReadBmp works through the file front to back and checks each length before reading the bytes it
 * covers. WriteBmp recomputes the file size, pixel offset and colour count and takes the other
 * values from the TDib. BmpImageLength makes the rough forecast a stream reader needs before it
 * can call ReadBmp.
 */
#include "platform/imaging/BmpFormat.h"

#include <climits>

#include "platform/imaging/Graphic.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kMaskSize = 12;
constexpr std::uint32_t BI_RGB = 0, BI_BITFIELDS = 3;

// Never returns, so callers need no break or return after it.
[[noreturn]] void Invalid(const char* reason) {
  throw EInvalidGraphic(u"Bitmap image is not valid (" + Utf8ToUtf16(reason) + u")");
}

// Little-endian reads from a span whose length the caller has checked.
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint16_t(b[at] | (b[at + 1] << 8));
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened to unsigned before shifting; as a plain int, a top byte of 0x80 or more
  // would run into the sign bit.
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

bool IsPalettised(int bitCount) { return bitCount <= 8; }

// Palette entries a file declares: colours used, or all 2^bits when that is 0.
std::uint32_t DeclaredColours(std::uint32_t clrUsed, int bitCount) {
  if (clrUsed != 0) return clrUsed;
  return IsPalettised(bitCount) ? (1u << bitCount) : 0;
}

// Accepts just the layout that matches blue, green, red byte order, the one in which pixels are
// read from memory. The red mask 0x00FF0000 picks the third byte.
void CheckMasks(std::span<const std::uint8_t> b, std::size_t at) {
  if (Get32(b, at) != 0x00FF0000 || Get32(b, at + 4) != 0x0000FF00 || Get32(b, at + 8) != 0x000000FF)
    Invalid("unsupported colour masks");
}

}  // namespace

// Gives the TDib the plain 40-byte header of an uncompressed image. The size, depth and palette
// must be final before the call, because sizeImage and clrUsed are computed from them.
void TDib::ResetFileFields() {
  reserved1 = reserved2 = 0;
  headerSize = kInfoHeaderSize;
  compression = BI_RGB;
  sizeImage = std::uint32_t(Stride() * height);
  xPelsPerMeter = yPelsPerMeter = 0;
  // 0 means a full palette: 256 entries at 8 bits give 0, three entries give 3.
  clrUsed = IsPalettised(bitCount) && palette.size() != (1u << bitCount) ? std::uint32_t(palette.size()) : 0;
  clrImportant = 0;
  // The tail may hold colour masks, which have no place after a 40-byte header without bit fields.
  headerTail.clear();
  gap.clear();
}

bool DibSizeAllowed(std::int64_t width, std::int64_t height, int bitCount) {
  // The width limit, 67108863, keeps width × 32 bits within 32-bit range. The bounds come first so
  // that the product is formed only from values already known to fit in 64 bits.
  return width >= 0 && height >= 0 && width <= INT32_MAX / 32 && height <= INT32_MAX &&
         TDib::Stride(width, bitCount) * height <= kMaxDibBytes;
}

void CheckDibSize(std::int64_t width, std::int64_t height, int bitCount) {
  if (width < 0 || height < 0) Invalid("negative size");
  if (!DibSizeAllowed(width, height, bitCount)) Invalid("image too large");
}

// Returns a complete TDib or raises EInvalidGraphic; consumed is set at the very end, when the
// whole image has been accepted.
TDib ReadBmp(std::span<const std::uint8_t> b, std::size_t& consumed) {
  // 18 bytes reach just past the info header's size field at offset 14. Once that size is known to
  // be at least 40 and inside the file, the fixed fields up to offset 54 can be read without
  // further checks.
  if (b.size() < kFileHeaderSize + 4) Invalid("truncated header");
  if (b[0] != 'B' || b[1] != 'M') Invalid("no BM signature");
  TDib dib;
  dib.reserved1 = Get16(b, 6);
  dib.reserved2 = Get16(b, 8);
  const std::uint64_t offBits = Get32(b, 10);
  dib.headerSize = Get32(b, 14);
  if (dib.headerSize < kInfoHeaderSize) Invalid("unsupported info header");
  // Added in 64 bits, since a header size near 2^32 would wrap around in 32 and pass the test
  // below.
  const std::uint64_t infoEnd = kFileHeaderSize + std::uint64_t(dib.headerSize);
  if (infoEnd > b.size()) Invalid("truncated header");

  const std::int32_t width = std::int32_t(Get32(b, 18));
  const std::int32_t height = std::int32_t(Get32(b, 22));
  const std::uint16_t planes = Get16(b, 26);
  dib.bitCount = Get16(b, 28);
  dib.compression = Get32(b, 30);
  dib.sizeImage = Get32(b, 34);
  dib.xPelsPerMeter = std::int32_t(Get32(b, 38));
  dib.yPelsPerMeter = std::int32_t(Get32(b, 42));
  dib.clrUsed = Get32(b, 46);
  dib.clrImportant = Get32(b, 50);

  if (planes != 1) Invalid("plane count is not 1");
  switch (dib.bitCount) {
    case 1: case 4: case 8: case 24: case 32: break;
    default: Invalid("unsupported bits per pixel");
  }
  // This value has no positive counterpart in 32 bits, so the negation further down would
  // overflow.
  if (height == INT32_MIN) Invalid("bad height");
  dib.topDown = height < 0;
  CheckDibSize(width, dib.topDown ? -std::int64_t(height) : height, dib.bitCount);
  dib.width = width;
  dib.height = dib.topDown ? -height : height;

  std::uint64_t paletteAt = infoEnd;
  if (dib.compression == BI_BITFIELDS) {
    if (dib.bitCount != 32) Invalid("unsupported compression");
    // With a 40-byte header the masks come after it and the palette starts 12 bytes later. A
    // longer header holds them at the same offset, 54, and must be at least 52 bytes long to do
    // so.
    if (dib.headerSize == kInfoHeaderSize) {
      if (infoEnd + kMaskSize > b.size()) Invalid("truncated colour masks");
      CheckMasks(b, infoEnd);
      paletteAt += kMaskSize;
    } else {
      if (dib.headerSize < kInfoHeaderSize + kMaskSize) Invalid("truncated colour masks");
      CheckMasks(b, kFileHeaderSize + kInfoHeaderSize);
    }
  } else if (dib.compression != BI_RGB) {
    Invalid("unsupported compression");
  }
  // Everything between the first 40 info bytes and the palette is kept as it is, the masks
  // included, so WriteBmp can put back a header of any accepted length.
  const std::size_t tailAt = kFileHeaderSize + kInfoHeaderSize;
  dib.headerTail.assign(reinterpret_cast<const char*>(b.data()) + tailAt, std::size_t(paletteAt - tailAt));

  const std::uint32_t colours = DeclaredColours(dib.clrUsed, dib.bitCount);
  // The fixed limit of 256 also bounds the optional palette of a 24-bit or 32-bit image; a 4-bit
  // one may declare at most 16.
  if (colours > 256 || (IsPalettised(dib.bitCount) && colours > (1u << dib.bitCount)))
    Invalid("palette larger than the depth allows");
  const std::uint64_t paletteEnd = paletteAt + std::uint64_t(colours) * 4;
  if (paletteEnd > b.size()) Invalid("truncated palette");
  // An offset equal to the palette's end is allowed and leaves an empty gap.
  if (offBits < paletteEnd) Invalid("pixel offset inside the headers");
  dib.palette.resize(colours);
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::size_t at = std::size_t(paletteAt + 4 * i);
    dib.palette[i] = TRGBQuad{b[at], b[at + 1], b[at + 2], b[at + 3]};
  }

  const std::uint64_t pixelBytes = std::uint64_t(dib.Stride()) * std::uint64_t(dib.height);
  // The offset is tested first, because the subtraction is unsigned and would wrap to a huge
  // number for an offset beyond the file.
  if (offBits > b.size() || pixelBytes > b.size() - offBits) Invalid("truncated pixel data");
  dib.gap.assign(reinterpret_cast<const char*>(b.data()) + paletteEnd, std::size_t(offBits - paletteEnd));
  dib.bits.assign(b.begin() + std::ptrdiff_t(offBits), b.begin() + std::ptrdiff_t(offBits + pixelBytes));
  consumed = std::size_t(offBits + pixelBytes);
  return dib;
}

std::vector<std::uint8_t> WriteBmp(const TDib& dib) {
  const std::size_t headers = kFileHeaderSize + kInfoHeaderSize + dib.headerTail.size();
  const std::size_t offBits = headers + dib.palette.size() * 4 + dib.gap.size();
  const std::size_t total = offBits + dib.bits.size();
  // The file stores its own length in a 32-bit field.
  if (total > UINT32_MAX) Invalid("image too large");
  // A count of 0 tells a reader to expect all 2^bits entries, so it may be written only for a full
  // or empty palette. A shorter palette gets its real length, and a full one that was read with an
  // explicit count keeps it.
  const bool allColours = IsPalettised(dib.bitCount) && dib.palette.size() == (1u << dib.bitCount);
  const std::uint32_t clrUsed = dib.clrUsed == 0 && (allColours || dib.palette.empty())
                                    ? 0
                                    : std::uint32_t(dib.palette.size());

  std::vector<std::uint8_t> out;
  out.reserve(total);
  out.push_back('B');
  out.push_back('M');
  Put32(out, std::uint32_t(total));
  Put16(out, dib.reserved1);
  Put16(out, dib.reserved2);
  Put32(out, std::uint32_t(offBits));
  Put32(out, dib.headerSize);
  Put32(out, std::uint32_t(dib.width));
  Put32(out, std::uint32_t(dib.topDown ? -dib.height : dib.height));
  Put16(out, 1);
  Put16(out, dib.bitCount);
  Put32(out, dib.compression);
  Put32(out, dib.sizeImage);
  Put32(out, std::uint32_t(dib.xPelsPerMeter));
  Put32(out, std::uint32_t(dib.yPelsPerMeter));
  Put32(out, clrUsed);
  Put32(out, dib.clrImportant);
  // The tail must match headerSize and compression written above, or a reader would look for the
  // palette in the wrong place.
  out.insert(out.end(), dib.headerTail.begin(), dib.headerTail.end());
  for (const TRGBQuad& q : dib.palette) {
    out.push_back(q.rgbBlue);
    out.push_back(q.rgbGreen);
    out.push_back(q.rgbRed);
    out.push_back(q.rgbReserved);
  }
  out.insert(out.end(), dib.gap.begin(), dib.gap.end());
  out.insert(out.end(), dib.bits.begin(), dib.bits.end());
  return out;
}

// Computes offset plus stride times rows: 54 + 12 × 2 = 78 for a 3 × 2 image of 24 bits. A header
// too short or out of range gives the length passed in, which leaves the refusal to ReadBmp. The
// result is not checked against the real data, so the caller must limit it.
std::uint64_t BmpImageLength(std::span<const std::uint8_t> b) {
  if (b.size() < kFileHeaderSize + kInfoHeaderSize || b[0] != 'B' || b[1] != 'M') return b.size();
  const std::int64_t width = std::int32_t(Get32(b, 18));
  // Held in 64 bits so that even the smallest 32-bit height can be negated below.
  const std::int64_t height = std::int32_t(Get32(b, 22));
  const int bitCount = Get16(b, 28);
  if (width < 0 || width > INT32_MAX / 32 || bitCount > 32) return b.size();
  const std::uint64_t rows = std::uint64_t(height < 0 ? -height : height);
  return std::uint64_t(Get32(b, 10)) + std::uint64_t(TDib::Stride(width, bitCount)) * rows;
}
