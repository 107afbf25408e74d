#pragma once
// The JPEG image: a JPEG file image decoded through libjpeg into 24-bit pixels. The file
// image is kept as it was read, so saving writes the same bytes back.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/Graphic.h"

class TJPEGImage : public TGraphic {
public:
  TJPEGImage();
  ~TJPEGImage() override;

  int Width() const override;
  int Height() const override;
  bool Empty() const override;

  // Reads and decodes a JPEG file image: the rest of the stream, or the bytes given.
  // Raises EInvalidGraphic "JPEG error: <libjpeg's text>" for data that libjpeg refuses, for
  // data that ends before the image does, and for images whose pixels would take more than
  // the bitmap limit; the image is then left as it was.
  void LoadFromStream(TStream& stream) override;
  void LoadFromBytes(std::span<const std::uint8_t> bytes);
  // Writes the file image read last (nothing for an empty image).
  void SaveToStream(TStream& stream) const override;

  void Draw(TCanvas& canvas, const TRect& rect) const override;
  // The target becomes a 24-bit bitmap of the decoded pixels.
  void AssignTo(TBitmap& target) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  const char16_t* ClassName() const override { return u"TJPEGImage"; }

private:
  std::vector<std::uint8_t> data_;
  std::unique_ptr<TBitmap> bitmap_;  // the decoded pixels
};
