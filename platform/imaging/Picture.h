#pragma once
// The picture: holds one graphic of any class (or none) and loads files by their extension.
#include <functional>
#include <memory>
#include <string>

#include "platform/imaging/Graphic.h"

class TBitmap;

class TPicture {
public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // The graphic held, or null.
  TGraphic* Graphic() const { return graphic_.get(); }
  // Holds a copy of the graphic (of its own class); null empties the picture.
  void SetGraphic(const TGraphic* graphic);
  // The bitmap held; when the picture holds something else or nothing, it is first replaced
  // by a new empty bitmap.
  TBitmap& Bitmap();
  void Assign(const TPicture& source) { SetGraphic(source.Graphic()); }
  void Clear();

  int Width() const;
  int Height() const;
  // True without a graphic or with an empty one.
  bool Empty() const;

  // Loads by extension, in any case: ".bmp" a bitmap, ".jpg" and ".jpeg" a JPEG image.
  // Raises EInvalidGraphic "Unknown picture file extension (.<ext>)" for any other, or the
  // graphic's own error for an unreadable file; the picture is then left as it was.
  void LoadFromFile(const std::u16string& fileName);
  // Saves the graphic held in its own file format; nothing without a graphic.
  void SaveToFile(const std::u16string& fileName) const;

  // Called after the picture took another graphic (SetGraphic, Assign, Clear, LoadFromFile,
  // or Bitmap replacing what was held); a control showing the picture repaints from it.
  std::function<void()> OnChange;

private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::unique_ptr<TGraphic> graphic_;
};
