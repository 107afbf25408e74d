#pragma once
// Reading a TIFF file into a 32-bit bitmap through libtiff's red-green-blue-alpha reader,
// which handles every photometric kind and compression libtiff knows.
#include <memory>
#include <string>

class TBitmap;

// Reads the first image of a TIFF file into a new bitmap of 32 bits per pixel (blue, green,
// red, alpha), upright. Raises EInvalidGraphic with
//   "Unable to open file '<name>'" when libtiff cannot open the file as a TIFF,
//   "Unable to create TBitmap buffer" when the size is 0 or beyond the bitmap limit,
//   "Unable to read TIFF image '<name>': <libtiff's text>" when no pixel could be decoded.
// An image decoded in part (libtiff goes on after a damaged strip) is returned as read.
std::unique_ptr<TBitmap> LoadTiffBitmap(const std::u16string& fileName);
