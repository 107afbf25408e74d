#pragma once
// The abstract picture kind every image class derives from: a bitmap, a JPEG image.
#include <memory>
#include <string>

#include "platform/rtl/Exceptions.h"

class TStream;
class TCanvas;
class TBitmap;
struct TRect;

// A picture that cannot be read, written or converted.
VOLUMICA_EXCEPTION(EInvalidGraphic, Exception);

class TGraphic {
public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // True when the graphic holds no picture (no pixels).
  virtual bool Empty() const = 0;

  // Reads the graphic's file image from the stream's position; consumes exactly that image.
  // Raises EInvalidGraphic when the bytes are not a readable picture (the graphic is then
  // left as it was).
  virtual void LoadFromStream(TStream& stream) = 0;
  // Writes the graphic's file image at the stream's position.
  virtual void SaveToStream(TStream& stream) const = 0;
  void LoadFromFile(const std::u16string& fileName);
  void SaveToFile(const std::u16string& fileName) const;

  // Draws the graphic stretched over rect of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;
  // Converts the graphic into a bitmap (the bitmap's Assign asks the source). The default
  // raises EConvertError "Cannot assign a <class> to a TBitmap".
  virtual void AssignTo(TBitmap& target) const;
  // A new graphic of the same class holding a copy of this one.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  virtual const char16_t* ClassName() const = 0;
};
