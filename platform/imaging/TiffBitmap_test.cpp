/*
 * Runs LoadTiffBitmap on files written to a temporary folder: regular ones in several
 * compressions, a tiny one assembled byte by byte, and missing, oversized and shortened ones. Good
 * files are checked pixel by pixel, which also catches flipped rows or swapped channels; bad ones
 * must end in EInvalidGraphic or a picture.
 */
#include "platform/imaging/TiffBitmap.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/imaging/Bitmap.h"
#include "testing/PictureFiles.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TempDir;

// Writes an RGB TIFF whose pixel (x, y) (top-left origin) has red 10x, green 20y, blue 99.
void WriteTiff(const std::string& path, int width, int height, std::uint16_t compression) {
  testing_support::WriteTiffFile(path, width, height, compression, [](int x, int y) {
    return std::array<unsigned char, 3>{static_cast<unsigned char>(10 * x), static_cast<unsigned char>(20 * y), 99};
  });
}

// A little-endian grey TIFF laid out by hand, claiming width × height pixels in one strip
// of a single byte.
std::string HandMadeTiff(std::uint32_t width, std::uint32_t height) {
  std::string b = "II*";
  // The zero is appended on its own because a string literal assigned to b ends at its first zero
  // byte. Together the four bytes are the little-endian mark and the number 42.
  b += '\0';
  auto put16 = [&](std::uint32_t v) { b += char(v & 0xFF), b += char(v >> 8 & 0xFF); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  // The directory follows this 8-byte header directly.
  put32(8);
  // Entries are tag, type (3 is a 16-bit value, 4 a 32-bit one) and value, in ascending tag order
  // as TIFF requires. The strip offset 122 is the header's 8 bytes, 2 for the entry count, 9 × 12
  // for the entries and 4 for the next-directory offset; adding an entry moves it by 12.
  const std::uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},   {259, 3, 1},
                                      {262, 3, 1},     {273, 4, 122},    {277, 3, 1},   {278, 4, height},
                                      {279, 4, 1}};
  put16(9);
  for (const auto& e : entries) {
    put16(e[0]);
    put16(e[1]);
    put32(1);
    // The value field is four bytes wide; a 16-bit value fills the first two and the rest is
    // padding.
    if (e[1] == 3) put16(e[2]), put16(0);
    else put32(e[2]);
  }
  // Offset 0 means that no further directory follows.
  put32(0);
  b += char(0x80);
  return b;
}

TEST(TiffBitmapTest, ReadsUprightInto32BitPixels) {
  TempDir dir;
  for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
    SCOPED_TRACE(compression);
    WriteTiff(dir.file("a.tif"), 5, 3, compression);
    const std::unique_ptr<TBitmap> bitmap = LoadTiffBitmap(dir.file16("a.tif"));
    ASSERT_EQ(bitmap->Width(), 5);
    ASSERT_EQ(bitmap->Height(), 3);
    EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
    // Red depends on x and green on y, so a mirrored or upside-down result fails here.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(bitmap->Pixel(x, y), RGB(10 * x, 20 * y, 99));
    EXPECT_EQ(bitmap->ScanLine(0)[3], 0xFF);  // opaque alpha in the fourth byte
  }
}

TEST(TiffBitmapTest, UnreadableFilesGiveTheirMessages) {
  TempDir dir;
  const std::u16string missing = dir.file16("missing.tif");
  try {
    LoadTiffBitmap(missing);
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), u"Unable to open file '" + missing + u"'");
  }

  std::ofstream(dir.file("junk.tif"), std::ios::binary) << "II*\0this is no image";
  EXPECT_THROW(LoadTiffBitmap(dir.file16("junk.tif")), EInvalidGraphic);

  // The single data byte is enough, because the size is refused before any pixel is decoded. The
  // temporary stream closes at the end of the statement, so the file is complete when the loader
  // opens it.
  std::ofstream(dir.file("huge.tif"), std::ios::binary) << HandMadeTiff(100000, 100000);
  try {
    LoadTiffBitmap(dir.file16("huge.tif"));
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), u"Unable to create TBitmap buffer");
  }
}

TEST(TiffBitmapTest, HandMadeFileIsRead) {
  TempDir dir;
  std::ofstream(dir.file("one.tif"), std::ios::binary) << HandMadeTiff(1, 1);
  // The one grey byte 0x80 must appear in all three colour channels.
  EXPECT_EQ(LoadTiffBitmap(dir.file16("one.tif"))->Pixel(0, 0), RGB(0x80, 0x80, 0x80));
}

TEST(TiffBitmapTest, EveryCutOfAFileGivesAnErrorOrAPicture) {
  TempDir dir;
  WriteTiff(dir.file("a.tif"), 6, 4, COMPRESSION_LZW);
  std::ifstream in(dir.file("a.tif"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Tries lengths 0, 3, 6 and so on, always short of the whole file. Either outcome is accepted,
  // but a picture that does come back must have the full width of 6; an exception of another type
  // fails the test.
  for (std::size_t length = 0; length < whole.size(); length += 3) {
    std::ofstream(dir.file("cut.tif"), std::ios::binary | std::ios::trunc) << whole.substr(0, length);
    try {
      const std::unique_ptr<TBitmap> bitmap = LoadTiffBitmap(dir.file16("cut.tif"));
      EXPECT_EQ(bitmap->Width(), 6);
    } catch (const EInvalidGraphic&) {
    }
  }
}

}  // namespace
