// The image decoders: BMP, JPEG and TIFF file images, chosen by their signature as the
// picture loader meets them; anything else goes to all three. A decoded image is drawn into
// a bitmap the way the program shows a cover.
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/BmpFormat.h"
#include "platform/imaging/JPEGImage.h"
#include "platform/imaging/TiffBitmap.h"

namespace {

bool Starts(fuzzing::TInput input, std::initializer_list<std::uint8_t> signature) {
  return input.size() >= signature.size() && std::equal(signature.begin(), signature.end(), input.begin());
}

void DecodeBmp(fuzzing::TInput input) {
  fuzzing::Tolerate([&] {
    std::size_t consumed = 0;
    const TDib dib = ReadBmp(input, consumed);
    BmpImageLength(input);
    WriteBmp(dib);
  });
}

void DecodeJpeg(fuzzing::TInput input) {
  fuzzing::Tolerate([&] {
    TJPEGImage image;
    image.LoadFromBytes(input);
    TBitmap bitmap;
    image.AssignTo(bitmap);
  });
}

void DecodeTiff(fuzzing::TInput input) {
  const std::u16string name = fuzzing::WriteFile16("image.tif", input);
  fuzzing::Tolerate([&] { LoadTiffBitmap(name); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::TInput input(data, size);
  const bool bmp = Starts(input, {'B', 'M'});
  const bool jpeg = Starts(input, {0xFF, 0xD8});
  const bool tiff = Starts(input, {'I', 'I', 42, 0}) || Starts(input, {'M', 'M', 0, 42});
  const bool unknown = !bmp && !jpeg && !tiff;
  if (bmp || unknown) DecodeBmp(input);
  if (jpeg || unknown) DecodeJpeg(input);
  if (tiff) DecodeTiff(input);
  return 0;
}
