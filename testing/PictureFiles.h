#pragma once
// Picture files of a given size for tests: a JPEG (libjpeg), a BMP of a pixel format and an
// RGB TIFF (libtiff), each a plain two-colour picture. Not part of the product.
#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <memory>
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

inline void WriteTiffFile(const std::string& path, int width, int height) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3, 0);
  for (int x = 0; x < width; ++x) row[3 * x + 1] = 200;
  for (int y = 0; y < height; ++y) TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
  TIFFClose(tif);
}

}  // namespace testing_support
