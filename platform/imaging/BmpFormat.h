#pragma once
// Device-independent bitmaps in memory and their BMP file image.
//
// BMP file image (all numbers little-endian):
//   file header, 14 bytes: "BM"; u32 file size; u16 reserved 1; u16 reserved 2; u32 offset of
//     the pixel rows from the start of the file.
//   info header of 40 bytes or longer (108, 124): u32 header size; i32 width; i32 height
//     (negative: rows stored top-down); u16 planes (1); u16 bits per pixel (1, 4, 8, 24 or
//     32); u32 compression (0 none; 3 bit fields, 32 bits per pixel only, with the masks
//     00FF0000 red, 0000FF00 green, 000000FF blue); u32 image size (may be 0 without
//     compression); i32 horizontal and vertical resolution in pixels per metre; u32 colours
//     used (0: all 2^bits of a palettised bitmap); u32 important colours. The rest of a longer
//     header is kept as it stands.
//   colour masks, 12 bytes: only with compression 3 and a 40-byte info header.
//   palette: one 4-byte entry (blue, green, red, reserved) per colour used.
//   any bytes up to the pixel offset (kept as they stand).
//   pixel rows, each padded to a multiple of 4 bytes, the bottom row first unless top-down.
//   Within a palettised row the leftmost pixel is in the highest bits of the first byte;
//   24-bit pixels are blue, green, red; 32-bit pixels blue, green, red and a fourth byte.
//
// Reading keeps every header value, the padding bytes and any gap, so that a bitmap read
// and written again unchanged gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TRGBQuad {
  std::uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};

// The most pixel memory one bitmap may take; larger sizes are refused as not valid.
inline constexpr std::int64_t kMaxDibBytes = std::int64_t{256} << 20;

struct TDib {
  std::int32_t width = 0;
  std::int32_t height = 0;  // always positive; topDown tells the row order
  std::uint16_t bitCount = 24;
  bool topDown = false;
  std::vector<TRGBQuad> palette;
  std::vector<std::uint8_t> bits;  // Stride() × height bytes, rows in stored order

  // File header values, kept from a file read; ResetFileFields gives those of a new bitmap.
  std::uint16_t reserved1 = 0, reserved2 = 0;
  std::uint32_t headerSize = 40;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0, clrImportant = 0;
  std::string headerTail;  // bytes after the first 40 of the info header, masks included
  std::string gap;         // bytes between the palette and the pixel rows

  static std::int64_t Stride(std::int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }
  std::int64_t Stride() const { return Stride(width, bitCount); }
  // Offset in bits of row y, counted from the top.
  std::size_t RowOffset(int y) const {
    return std::size_t(topDown ? y : height - 1 - y) * std::size_t(Stride());
  }
  // The header values a newly made bitmap of this size and format is written with.
  void ResetFileFields();
};

// Whether a bitmap of this size and depth is allowed: sizes not negative, pixel memory within
// kMaxDibBytes.
bool DibSizeAllowed(std::int64_t width, std::int64_t height, int bitCount);
// Raises EInvalidGraphic unless a bitmap of this size and depth is allowed (sizes not
// negative, pixel memory within kMaxDibBytes).
void CheckDibSize(std::int64_t width, std::int64_t height, int bitCount);

// Parses a BMP file image at the start of bytes; consumed receives the length of the image
// (up to the end of its pixel rows). Raises EInvalidGraphic "Bitmap image is not valid (...)"
// for anything truncated, inconsistent or unsupported.
TDib ReadBmp(std::span<const std::uint8_t> bytes, std::size_t& consumed);
// The BMP file image of a bitmap.
std::vector<std::uint8_t> WriteBmp(const TDib& dib);

// The length a BMP file image declares for itself (pixel offset plus pixel rows), read from
// its first 54 bytes; the length of the bytes given when they do not tell. Readers of
// streams use it to take exactly one image.
std::uint64_t BmpImageLength(std::span<const std::uint8_t> header);
