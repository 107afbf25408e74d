/*
 * Reads a TIFF through libtiff's RGBA reader and repacks the pixels into the bitmap's own byte
 * order. The size from the file is checked before any pixel memory is taken, and libtiff's
 * messages are collected for this one file so that they can become the exception's text.
 */
#include "platform/imaging/TiffBitmap.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/imaging/Bitmap.h"
#include "platform/rtl/Unicode.h"

namespace {

// libtiff's first error text for one open file, kept instead of printed.
struct TiffErrors {
  std::string first;
};

int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* errors = static_cast<TiffErrors*>(user);
  if (errors->first.empty()) {
    // Text beyond 511 characters is cut; vsnprintf still ends it with a zero.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    errors->first = text;
  }
  return 1;  // handled: libtiff's global handler stays silent
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffOptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

}  // namespace

std::unique_ptr<TBitmap> LoadTiffBitmap(const std::u16string& fileName) {
  // Declared before the TIFF handle and so destroyed after it: the handler holds a pointer to this
  // object and may still be called while the file closes.
  TiffErrors errors;
  std::unique_ptr<TIFFOpenOptions, TiffOptionsDeleter> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, &errors);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  // Caps any single allocation by libtiff, so a damaged count in the file cannot ask for more than
  // a whole bitmap may take.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxDibBytes));
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(Utf16ToUtf8(fileName).c_str(), "r", options.get()));
  if (!tif) throw EInvalidGraphic(u"Unable to open file '" + fileName + u"'");

  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  // A missing size tag leaves its variable at 0 and is refused here too. The product is formed in
  // 64 bits: 100000 × 100000 × 4 is 40,000,000,000, which would wrap in 32 bits.
  if (width == 0 || height == 0 || std::uint64_t(width) * height * 4 > std::uint64_t(kMaxDibBytes))
    throw EInvalidGraphic(u"Unable to create TBitmap buffer");
  auto bitmap = std::make_unique<TBitmap>(int(width), int(height), pf32bit);

  // The raster is read with its origin at the lower left, which is the order of the rows of
  // a bottom-up bitmap's memory.
  std::vector<std::uint32_t> raster(std::size_t(width) * height);
  // The final 0 tells libtiff not to stop at the first error, which is why a partly damaged file
  // can still give a picture.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_BOTLEFT, 0)) {
    if (errors.first.empty()) errors.first = "unsupported image";
    throw EInvalidGraphic(u"Unable to read TIFF image '" + fileName + u"': " + Utf8ToUtf16(errors.first));
  }
  // The reader's red-green-blue-alpha becomes the bitmap's blue-green-red-alpha.
  std::vector<std::uint8_t>& bits = bitmap->Dib().bits;
  // Rows of 32-bit pixels need no padding, so pixel i starts at byte 4 * i across the whole
  // bitmap. The TIFFGet macros extract channels by shifting, whatever the machine's byte order.
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t p = raster[i];
    bits[4 * i] = std::uint8_t(TIFFGetB(p));
    bits[4 * i + 1] = std::uint8_t(TIFFGetG(p));
    bits[4 * i + 2] = std::uint8_t(TIFFGetR(p));
    bits[4 * i + 3] = std::uint8_t(TIFFGetA(p));
  }
  return bitmap;
}
