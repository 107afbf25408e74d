/*
 * Builds BMP images byte by byte and checks how TBitmap reads, writes, converts and resizes them.
 * MakeBmp paints a pattern that Expected can predict from the coordinates alone, so a wrong row
 * order, channel order or bit position shows up as a wrong colour. One table of cases feeds the
 * round-trip and truncation tests in full, while other tests pick entries from it by index.
 */
#include "platform/imaging/Bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/rtl/MemoryStream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first at a fixed offset; the buffer must already be long enough, as it is
// not grown.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// The colour every test bitmap holds at (x, y): palettised bitmaps hold index (x + 2y) mod
// the palette size, whose entry i is RGB(10i, 20i, 30i).
TColor PaletteColour(int i) { return RGB(10 * i, 20 * i, 30 * i); }
// Red encodes the column and green the row, so swapped axes or channels cannot go unnoticed.
// Columns up to 6 keep red within a byte (40 × 6 + 1 = 241).
TColor DirectColour(int x, int y) { return RGB(40 * x + 1, 50 * y + 2, 7); }

// The defaults describe the plain form: a 40-byte info header, no compression, a full palette and
// no gap before the pixels. A clrUsed of 0 stands for all 2^bitCount colours in a palettised
// image.
struct BmpCase {
  const char* name;
  int width, height, bitCount;
  bool topDown;
  std::uint32_t headerSize = 40;
  std::uint32_t compression = 0;
  std::uint32_t clrUsed = 0;
  std::size_t gap = 0;
};

// A BMP file image laid out field by field, with non-zero padding and reserved bytes so
// that a writer dropping them is caught.
Bytes MakeBmp(const BmpCase& c) {
  // With a 40-byte header the three masks follow it and push the palette back by 12 bytes; a
  // longer header has room for them inside.
  const bool masksAfter = c.compression == 3 && c.headerSize == 40;
  const std::uint32_t colours = c.clrUsed ? c.clrUsed : (c.bitCount <= 8 ? 1u << c.bitCount : 0);
  const std::size_t paletteAt = 14 + c.headerSize + (masksAfter ? 12 : 0);
  const std::size_t offBits = paletteAt + 4 * colours + c.gap;
  // Rounds the row up to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
  // 3 words, so 12 bytes.
  const std::size_t stride = (std::size_t(c.width) * c.bitCount + 31) / 32 * 4;
  Bytes b(offBits + stride * c.height, 0xA5);  // 0xA5 stays in every padding byte
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, std::uint32_t(b.size()));
  Put16(b, 6, 0x1234);
  Put16(b, 8, 0);
  Put32(b, 10, std::uint32_t(offBits));
  Put32(b, 14, c.headerSize);
  Put32(b, 18, std::uint32_t(c.width));
  // A negative height marks rows stored from the top down.
  Put32(b, 22, std::uint32_t(c.topDown ? -c.height : c.height));
  Put16(b, 26, 1);
  Put16(b, 28, std::uint32_t(c.bitCount));
  Put32(b, 30, c.compression);
  Put32(b, 34, std::uint32_t(stride * c.height));
  // The two resolution values differ, so swapping them on the way through would break the byte
  // comparison.
  Put32(b, 38, 3780);
  Put32(b, 42, 2835);
  Put32(b, 46, c.clrUsed);
  Put32(b, 50, 0);
  if (c.compression == 3) {
    const std::size_t masks = 54;  // after the 40-byte header, or inside a longer one
    Put32(b, masks, 0x00FF0000);
    Put32(b, masks + 4, 0x0000FF00);
    Put32(b, masks + 8, 0x000000FF);
  }
  for (std::uint32_t i = 0; i < colours; ++i) {
    const TColor c2 = PaletteColour(int(i));
    b[paletteAt + 4 * i] = std::uint8_t(GetBValue(c2));
    b[paletteAt + 4 * i + 1] = std::uint8_t(GetGValue(c2));
    b[paletteAt + 4 * i + 2] = std::uint8_t(GetRValue(c2));
    b[paletteAt + 4 * i + 3] = 0;
  }
  for (int y = 0; y < c.height; ++y) {
    // In bottom-up order the top row goes last: with height 2, y = 0 lands in stored row 1.
    std::uint8_t* row = b.data() + offBits + stride * std::size_t(c.topDown ? y : c.height - 1 - y);
    // Clears the pixel bytes but not the padding after them. The 4-bit and 1-bit cases below
    // combine pixels with |=, which needs zeros to start from.
    std::memset(row, 0, (std::size_t(c.width) * c.bitCount + 7) / 8);
    for (int x = 0; x < c.width; ++x) {
      const TColor d = DirectColour(x, y);
      // Direct-colour images have no palette; the divisor 1 avoids a division by zero there.
      const int index = (x + 2 * y) % int(colours ? colours : 1);
      switch (c.bitCount) {
        case 32: row[4 * x + 3] = std::uint8_t(x);  // the fourth byte is kept as well
          [[fallthrough]];
        case 24: {
          std::uint8_t* p = row + x * (c.bitCount / 8);
          p[0] = std::uint8_t(GetBValue(d));
          p[1] = std::uint8_t(GetGValue(d));
          p[2] = std::uint8_t(GetRValue(d));
          break;
        }
        case 8: row[x] = std::uint8_t(index); break;
        case 4: row[x / 2] |= std::uint8_t(x % 2 ? index : index << 4); break;
        // The leftmost pixel takes the highest bit: x = 8 goes to bit 7 of the second byte.
        case 1: row[x / 8] |= std::uint8_t(index << (7 - x % 8)); break;
      }
    }
  }
  return b;
}

// Mirrors the pattern painted by MakeBmp; a change to the index formula or the colour functions'
// use has to be made in both.
TColor Expected(const BmpCase& c, int x, int y) {
  if (c.bitCount > 8) return DirectColour(x, y);
  const int colours = c.clrUsed ? int(c.clrUsed) : 1 << c.bitCount;
  return PaletteColour((x + 2 * y) % colours);
}

// Tests refer to entries 1, 2, 3, 6 and 10 by position, so new cases belong at the end. The widths
// are chosen to cross boundaries: 9 one-bit pixels spill into a second byte, and 33 need a second
// 4-byte word.
const BmpCase kCases[] = {
    {"32 bit bottom-up", 3, 2, 32, false},
    {"32 bit bit fields", 2, 2, 32, false, 40, 3},
    {"32 bit top-down, long header with masks", 2, 3, 32, true, 124, 3},
    {"24 bit bottom-up, padded rows", 3, 2, 24, false},
    {"24 bit top-down", 5, 3, 24, true},
    {"24 bit long header and a gap", 2, 2, 24, false, 108, 0, 0, 6},
    {"8 bit, three colours", 5, 3, 8, false, 40, 0, 3},
    {"8 bit top-down, full palette", 3, 2, 8, true},
    {"4 bit", 3, 4, 4, false},
    {"4 bit, five colours", 7, 2, 4, false, 40, 0, 5},
    {"1 bit", 9, 3, 1, false},
    {"1 bit top-down", 33, 2, 1, true},
};

TEST(BitmapTest, ReadsEveryDepthAndWritesTheSameBytes) {
  for (const BmpCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeBmp(c);
    TBitmap bitmap;
    bitmap.LoadFromBytes(file);
    // The size checks are fatal because Pixel does no range check, and the loops below would read
    // outside a smaller bitmap.
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    EXPECT_EQ(bitmap.BitsPerPixel(), c.bitCount);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(bitmap.Pixel(x, y), Expected(c, x, y)) << x << "," << y;
    // Byte equality also covers what pixels do not show: the reserved fields, the extra header
    // bytes, the gap, the fourth bytes and the row padding.
    EXPECT_EQ(bitmap.SaveToBytes(), file);
  }
}

TEST(BitmapTest, StreamReadTakesExactlyOneImage) {
  const Bytes file = MakeBmp(kCases[3]);
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), std::int32_t(file.size()));
  // Four bytes after the image must stay unread, so the position afterwards has to equal the
  // file's length.
  stream.WriteBuffer("tail", 4);
  stream.SetPosition(0);
  TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), std::int64_t(file.size()));
  TMemoryStream out;
  bitmap.SaveToStream(out);
  // Must hold before memcmp, which reads the full length from both buffers.
  ASSERT_EQ(out.Size(), std::int64_t(file.size()));
  EXPECT_EQ(std::memcmp(out.Memory(), file.data(), file.size()), 0);
}

TEST(BitmapTest, NewBitmapIsWrittenWithPlainHeaders) {
  TBitmap bitmap(3, 2, pf24bit);
  bitmap.SetPixel(0, 0, clRed);
  const Bytes file = bitmap.SaveToBytes();
  // Each row is 3 × 3 = 9 bytes padded to 12, so two rows after the 54 header bytes make 78.
  ASSERT_EQ(file.size(), 54u + 12 * 2);
  EXPECT_EQ(file[10], 54);          // pixel offset
  EXPECT_EQ(file[14], 40);          // info header size
  EXPECT_EQ(file[22], 2);           // positive height: bottom-up
  EXPECT_EQ(file[28], 24);          // bits per pixel
  EXPECT_EQ(file[34], 24);          // image size
  EXPECT_EQ(file[54 + 12 + 2], 0xFF);  // the top row is stored last; red is its third byte
  TBitmap back;
  back.LoadFromBytes(file);
  EXPECT_EQ(back.Pixel(0, 0), clRed);
  EXPECT_EQ(back.Pixel(1, 1), clBlack);
}

// A name for the failure message and a function that spoils one otherwise good file; the lambdas
// capture nothing, so they convert to plain function pointers.
struct BadCase {
  const char* name;
  void (*damage)(Bytes&);
};

TEST(BitmapTest, DamagedFilesAreRefusedAndTheBitmapKept) {
  const BadCase cases[] = {
      {"no signature", [](Bytes& b) { b[0] = 'X'; }},
      {"short core header", [](Bytes& b) { Put32(b, 14, 12); }},
      {"header longer than the file", [](Bytes& b) { Put32(b, 14, 5000); }},
      {"16 bits per pixel", [](Bytes& b) { Put16(b, 28, 16); }},
      {"run-length compression", [](Bytes& b) { Put32(b, 30, 1); }},
      {"bit fields on 8 bits", [](Bytes& b) { Put32(b, 30, 3); }},
      {"no planes", [](Bytes& b) { Put16(b, 26, 0); }},
      {"negative width", [](Bytes& b) { Put32(b, 18, std::uint32_t(-5)); }},
      {"smallest height", [](Bytes& b) { Put32(b, 22, std::uint32_t(INT32_MIN)); }},
      {"absurd size", [](Bytes& b) { Put32(b, 18, 100000); Put32(b, 22, 100000); }},
      {"palette beyond the depth", [](Bytes& b) { Put32(b, 46, 300); }},
      {"palette beyond the file", [](Bytes& b) { Put32(b, 46, 256); b.resize(54 + 4 * 10); }},
      {"pixel offset inside the palette", [](Bytes& b) { Put32(b, 10, 60); }},
      {"pixel offset beyond the file", [](Bytes& b) { Put32(b, 10, 0xFFFFFFF0); }},
      {"cut pixel rows", [](Bytes& b) { b.pop_back(); }},
      {"height beyond the rows", [](Bytes& b) { Put32(b, 22, 4000); }},
  };
  // The undamaged file is 90 bytes long: headers to 54, three palette entries to 66, then three
  // rows of 8 bytes. A pixel offset of 60 therefore falls inside the palette.
  const BmpCase eight{"8 bit", 5, 3, 8, false, 40, 0, 3};
  for (const BadCase& bad : cases) {
    SCOPED_TRACE(bad.name);
    Bytes file = MakeBmp(eight);
    bad.damage(file);
    // Starts with a recognisable picture, so the checks after the throw can tell that the failed
    // load left it alone.
    TBitmap bitmap(2, 2, pf24bit);
    bitmap.SetPixel(1, 1, clLime);
    EXPECT_THROW(bitmap.LoadFromBytes(file), EInvalidGraphic);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Pixel(1, 1), clLime);
  }
}

TEST(BitmapTest, NonStandardColourMasksAreRefused) {
  Bytes file = MakeBmp(kCases[1]);
  // Offset 54 is the red mask, just after the 40-byte header; it now selects the green byte.
  Put32(file, 54, 0x0000FF00);
  TBitmap bitmap;
  EXPECT_THROW(bitmap.LoadFromBytes(file), EInvalidGraphic);
}

TEST(BitmapTest, EveryCutOfAFileIsRefused) {
  for (const BmpCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeBmp(c);
    // The pixel rows run to the last byte of these files, so every shorter prefix, the empty one
    // included, lacks something the reader needs.
    for (std::size_t length = 0; length < file.size(); ++length) {
      TBitmap bitmap;
      ASSERT_THROW(bitmap.LoadFromBytes(std::span(file.data(), length)), EInvalidGraphic) << length;
    }
  }
}

// Overwrites one byte at a time and accepts either outcome, a refusal by EInvalidGraphic or a
// bitmap that can be used; another exception type fails the test.
TEST(BitmapTest, AnyDamagedHeaderByteGivesAPictureOrAnError) {
  for (const BmpCase& c : {kCases[2], kCases[6], kCases[10]}) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeBmp(c);
    // At most the first 200 bytes are tried, which takes in the headers of all three cases, the
    // 124-byte one included.
    for (std::size_t at = 0; at < std::min<std::size_t>(file.size(), 200); ++at)
      for (const std::uint8_t value : {0x00, 0x7F, 0xFF}) {
        Bytes bad = file;
        bad[at] = value;
        TBitmap bitmap;
        try {
          bitmap.LoadFromBytes(bad);
        } catch (const EInvalidGraphic&) {
          continue;
        }
        // What was accepted draws and writes without reading outside its memory.
        TBitmap copy(bitmap.Width(), bitmap.Height());
        copy.Canvas().Draw(0, 0, bitmap);
        TBitmap back;
        back.LoadFromBytes(bitmap.SaveToBytes());
        EXPECT_EQ(back.Width(), bitmap.Width());
      }
  }
}

TEST(BitmapTest, ScanLinesAddressRowsFromTheTop) {
  // Both storage orders must give the same answers, since rows are numbered from the top in
  // either.
  for (const bool topDown : {false, true}) {
    BmpCase c{"24 bit", 3, 2, 24, topDown};
    TBitmap bitmap;
    bitmap.LoadFromBytes(MakeBmp(c));
    const std::span<std::uint8_t> row = bitmap.ScanLine(1);
    ASSERT_EQ(row.size(), 9u);  // the pixels only, not the padding
    EXPECT_EQ(row[3], GetBValue(DirectColour(1, 1)));
    EXPECT_EQ(row[4], GetGValue(DirectColour(1, 1)));
    EXPECT_EQ(row[5], GetRValue(DirectColour(1, 1)));
    // The span refers to the bitmap's own memory, so a write through it must be visible to Pixel.
    row[8] = 0xEE;  // red of (2, 1)
    EXPECT_EQ(GetRValue(bitmap.Pixel(2, 1)), 0xEE);
    EXPECT_THROW(bitmap.ScanLine(2), EInvalidGraphic);
    EXPECT_THROW(bitmap.ScanLine(-1), EInvalidGraphic);
  }
}

TEST(BitmapTest, PixelFormatConversionsKeepColours) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(MakeBmp(kCases[6]));  // 8 bit, three colours
  bitmap.SetPixelFormat(pf24bit);
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  EXPECT_EQ(bitmap.Pixel(1, 0), PaletteColour(1));
  bitmap.SetPixelFormat(pf32bit);
  // Index (2 + 2 × 2) mod 3 is 0, the black entry.
  EXPECT_EQ(bitmap.Pixel(2, 2), PaletteColour((2 + 4) % 3));
  bitmap.SetPixel(0, 0, RGB(200, 210, 220));
  bitmap.SetPixel(1, 0, RGB(20, 10, 30));
  bitmap.SetPixelFormat(pf1bit);
  // RGB(200, 210, 220) is 55² + 45² + 35² = 6275 from white and much further from black, while
  // RGB(20, 10, 30) is 1400 from black.
  EXPECT_EQ(bitmap.Pixel(0, 0), clWhite);
  EXPECT_EQ(bitmap.Pixel(1, 0), clBlack);
  bitmap.SetPixelFormat(pf8bit);
  EXPECT_EQ(bitmap.Pixel(0, 0), clWhite);
  // The components are multiples of 51, so the palette holds this colour exactly and it comes back
  // unchanged.
  bitmap.SetPixel(2, 0, RGB(0, 102, 255));  // on the colour cube
  EXPECT_EQ(bitmap.Pixel(2, 0), RGB(0, 102, 255));
  // The converted bitmap reads back from its own file image.
  TBitmap back;
  back.LoadFromBytes(bitmap.SaveToBytes());
  EXPECT_EQ(back.Pixel(2, 0), RGB(0, 102, 255));
  // The conversion replaced the three-colour palette by the full standard one, and a full palette
  // survives being written with a colour count of 0.
  EXPECT_EQ(back.Palette().size(), 256u);
}

TEST(BitmapTest, ResizingKeepsTheTopLeftPixels) {
  TBitmap bitmap(2, 2, pf24bit);
  bitmap.SetPixel(0, 0, clRed);
  bitmap.SetPixel(1, 1, clBlue);
  // Grows one side and shrinks the other: column 2 is new and black, and the row holding the blue
  // pixel is gone.
  bitmap.SetSize(3, 1);
  EXPECT_EQ(bitmap.Pixel(0, 0), clRed);
  EXPECT_EQ(bitmap.Pixel(2, 0), clBlack);
  bitmap.SetSize(0, 0);
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_THROW(bitmap.SetSize(-1, 4), EInvalidGraphic);
  // Would need 180000 × 60000 bytes, 10.8 billion, and must be refused by the size check rather
  // than by a failed allocation.
  EXPECT_THROW(bitmap.SetSize(60000, 60000), EInvalidGraphic);
}

TEST(BitmapTest, EmptyBitmapRoundTrips) {
  TBitmap bitmap;
  // Starts out non-empty, so the final check shows that loading replaced the old size.
  TBitmap back(4, 4);
  back.LoadFromBytes(bitmap.SaveToBytes());
  EXPECT_TRUE(back.Empty());
}

}  // namespace
