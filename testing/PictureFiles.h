#pragma once
// Picture files of a given size for tests: a JPEG (libjpeg), a BMP of a pixel format and an
// RGB TIFF (libtiff), each a plain two-colour picture (a TIFF also of given pixels). Not part of the product.
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/imaging/Bitmap.h"
#include "platform/rtl/Unicode.h"

namespace testing_support {

inline void WriteJpegFile(const std::string& path, int width, int height) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file.get());
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) row[3 * x] = x < width / 2 ? 255 : 0, row[3 * x + 2] = x < width / 2 ? 0 : 255;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

inline void WriteBmpFile(const std::string& path, int width, int height, TPixelFormat format = pf24bit) {
  TBitmap bitmap(width, height, format);
  bitmap.SaveToFile(Utf8ToUtf16(path));
}

// An RGB TIFF, one row per strip, compressed as asked, whose pixel (x, y) (top-left origin)
// is pixel(x, y) as {red, green, blue}.
template <class Pixel>
void WriteTiffFile(const std::string& path, int width, int height, std::uint16_t compression, Pixel pixel) {
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "w"), &TIFFClose);
  if (tif == nullptr) throw std::runtime_error("cannot write " + path);
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 1);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<unsigned char, 3> rgb = pixel(x, y);
      std::copy(rgb.begin(), rgb.end(), row.begin() + 3 * x);
    }
    TIFFWriteScanline(tif.get(), row.data(), static_cast<uint32_t>(y), 0);
  }
}

// A plain green uncompressed RGB TIFF.
inline void WriteTiffFile(const std::string& path, int width, int height) {
  WriteTiffFile(path, width, height, COMPRESSION_NONE,
                [](int, int) { return std::array<unsigned char, 3>{0, 200, 0}; });
}

}  // namespace testing_support
