/*
 * Checks that TJPEGImage turns libjpeg-encoded data into a bitmap of the right size and colour,
 * and that refused data raises EInvalidGraphic and leaves the object as it was. The images are
 * encoded in memory by one helper, so no picture files are needed, and the damaged inputs are made
 * by cutting or altering its output. Pixels are compared within a tolerance because JPEG is lossy.
 */
#include "platform/imaging/JPEGImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/imaging/Bitmap.h"
#include "platform/rtl/MemoryStream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A JPEG of width × height: the left half red, the right half blue (or grey levels for a
// one-component image), encoded by libjpeg at full quality.
Bytes EncodeJpeg(int width, int height, int components) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager must be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so the input format has to be set before this call;
  // quality is then applied on top of them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(std::size_t(width * components));
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < width; ++x) {
      const bool left = x < width / 2;
      if (components == 3) {
        row[3 * x] = left ? 255 : 0;
        row[3 * x + 1] = 0;
        row[3 * x + 2] = left ? 0 : 255;
      } else {
        row[x] = left ? 40 : 200;
      }
    }
    // libjpeg takes an array of row pointers; here it is an array of one. The call advances
    // next_scanline, which is what ends the loop.
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The buffer and its size are final only after jpeg_finish_compress. jpeg_mem_dest allocated it
  // with malloc and leaves it to the caller, so it is copied and then freed.
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

void ExpectNear(TColor actual, int r, int g, int b) {
  EXPECT_NEAR(GetRValue(actual), r, 6);
  EXPECT_NEAR(GetGValue(actual), g, 6);
  EXPECT_NEAR(GetBValue(actual), b, 6);
}

TEST(JPEGImageTest, DecodesIntoA24BitBitmap) {
  const Bytes file = EncodeJpeg(32, 16, 3);
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), std::int32_t(file.size()));
  // Loading reads from the current position to the end, so without the rewind it would find no
  // bytes.
  stream.SetPosition(0);
  TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  EXPECT_EQ(jpeg.Width(), 32);
  EXPECT_EQ(jpeg.Height(), 16);

  TBitmap bitmap;
  bitmap.Assign(jpeg);
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  ASSERT_EQ(bitmap.Width(), 32);
  // Both sample points lie well away from the colour edge at x = 16, where lossy coding may mix
  // red and blue.
  ExpectNear(bitmap.Pixel(2, 2), 255, 0, 0);
  ExpectNear(bitmap.Pixel(29, 13), 0, 0, 255);

  TMemoryStream saved;  // the file image is written back as it was read
  jpeg.SaveToStream(saved);
  ASSERT_EQ(saved.Size(), std::int64_t(file.size()));
}

TEST(JPEGImageTest, GreyImagesBecomeGreyPixels) {
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(EncodeJpeg(16, 8, 1));
  TBitmap bitmap;
  bitmap.Assign(jpeg);
  ExpectNear(bitmap.Pixel(1, 1), 40, 40, 40);
  ExpectNear(bitmap.Pixel(14, 6), 200, 200, 200);
}

// libjpeg's standard error handler ends the process, so getting past a load here shows that the
// decoder reports its errors as exceptions instead.
TEST(JPEGImageTest, DamagedDataIsRefusedWithoutEndingTheProcess) {
  const Bytes good = EncodeJpeg(64, 64, 3);
  Bytes huge = good;  // the frame header claims 65000 × 65000 pixels
  // Looks for the baseline frame marker FF C0. After it come two length bytes and one precision
  // byte, so the height is at i + 5 and i + 6 and the width at i + 7 and i + 8, high byte first:
  // 0xFDE8 is 65000. The loop bound keeps the last of these writes inside the data.
  for (std::size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xFD;
      huge[i + 6] = huge[i + 8] = 0xE8;
      break;
    }
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"not a JPEG", Bytes(100, 0x42)},
      {"header only", Bytes(good.begin(), good.begin() + 20)},
      {"cut in the middle", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
      {"absurd size", huge},
  };
  TJPEGImage jpeg;
  // A good 8 × 8 image is loaded first, so that there is a state for the failed loads to preserve.
  jpeg.LoadFromBytes(EncodeJpeg(8, 8, 3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      jpeg.LoadFromBytes(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& e) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      EXPECT_EQ(std::string(e.what()).rfind("JPEG error: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(jpeg.Width(), 8);  // the image read before stays
  }
}

TEST(JPEGImageTest, CorruptBytesGiveAnImageOrAnError) {
  const Bytes good = EncodeJpeg(24, 24, 3);
  // Alters one byte per round, at offsets 0, 7, 14 and so on. XOR with a nonzero value always
  // changes the byte. The object is new in each round, so a refused load must leave it empty.
  for (std::size_t at = 0; at < good.size(); at += 7) {
    Bytes bad = good;
    bad[at] ^= 0x5A;
    TJPEGImage jpeg;
    try {
      jpeg.LoadFromBytes(bad);
      EXPECT_FALSE(jpeg.Empty());
    } catch (const EInvalidGraphic&) {
      EXPECT_TRUE(jpeg.Empty());
    }
  }
}

TEST(JPEGImageTest, AnEmptyImageConvertsToAnEmptyBitmap) {
  TJPEGImage jpeg;
  EXPECT_TRUE(jpeg.Empty());
  // The bitmap starts with a size of its own, so an empty result proves that Assign replaced it.
  TBitmap bitmap(3, 3);
  bitmap.Assign(jpeg);
  EXPECT_TRUE(bitmap.Empty());
}

}  // namespace
