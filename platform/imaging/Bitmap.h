#pragma once
// The bitmap: a device-independent bitmap of 1, 4, 8, 24 or 32 bits per pixel, with its
// palette, its canvas and its BMP file image (see BmpFormat.h).
//
// Pixel memory keeps the layout of the file: rows padded to 4 bytes, stored bottom-up unless
// the bitmap was read top-down. ScanLine gives the bytes of one row by its number from the
// top whatever the storage order. 24-bit pixels are blue, green, red.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/imaging/BmpFormat.h"
#include "platform/imaging/Canvas.h"
#include "platform/imaging/Color.h"
#include "platform/imaging/Graphic.h"

enum TPixelFormat { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };

class TBitmap : public TGraphic {
public:
  // An empty bitmap (0 × 0) of 24 bits per pixel.
  TBitmap();
  TBitmap(int width, int height, TPixelFormat format = pf24bit);
  ~TBitmap() override;

  int Width() const override { return dib_.width; }
  int Height() const override { return dib_.height; }
  bool Empty() const override { return dib_.width == 0 || dib_.height == 0; }
  // Resizes the bitmap; the pixels of the common top-left area are kept, new ones are black.
  // Raises EInvalidGraphic for a negative or too large size.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, Height()); }
  void SetHeight(int height) { SetSize(Width(), height); }

  TPixelFormat PixelFormat() const;
  // Converts the pixels to the format. Toward 24 and 32 bits colours are kept (a new fourth
  // byte is 0); toward a palettised format each pixel takes the nearest colour of the
  // format's standard palette (black and white; the 16 basic colours; a 6 × 6 × 6 colour
  // cube with greys).
  void SetPixelFormat(TPixelFormat format);
  int BitsPerPixel() const { return dib_.bitCount; }

  const std::vector<TRGBQuad>& Palette() const { return dib_.palette; }
  // The bytes of row y (0 = top), without the row padding. Raises EInvalidGraphic "Scan line
  // index out of range" for a row outside the bitmap.
  std::span<std::uint8_t> ScanLine(int y);
  std::span<const std::uint8_t> ScanLine(int y) const;

  // The colour of a pixel; SetPixel stores the nearest palette colour in a palettised bitmap.
  // Both require a pixel inside the bitmap (the canvas clips before calling).
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  // The drawing surface of the bitmap; it lives as long as the bitmap.
  TCanvas& Canvas();

  // Copies a bitmap, or asks another graphic to convert itself (a JPEG image decodes).
  void Assign(const TGraphic& source);

  // The BMP file image (see BmpFormat.h). Loading replaces the whole bitmap; on error the
  // bitmap is left as it was.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;
  void LoadFromBytes(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> SaveToBytes() const;

  void Draw(TCanvas& canvas, const TRect& rect) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  const char16_t* ClassName() const override { return u"TBitmap"; }

  // The pixel memory and its header values, for the readers that fill a bitmap in place.
  TDib& Dib() { return dib_; }
  const TDib& Dib() const { return dib_; }

private:
  TDib dib_;
  std::unique_ptr<TCanvas> canvas_;
};
