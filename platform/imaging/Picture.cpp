/*
 * Owns at most one graphic and calls OnChange after replacing it. Graphics handed in are cloned,
 * so the caller keeps its own object, while a file is read into a separate graphic that is moved
 * in only once loading has succeeded.
 */
#include "platform/imaging/Picture.h"

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/JPEGImage.h"

namespace {

std::u16string LowerExtension(const std::u16string& fileName) {
  const std::size_t dot = fileName.find_last_of(u'.');
  const std::size_t slash = fileName.find_last_of(u'/');
  // A dot before the last slash belongs to a folder: "v1.2/photo" has no extension, while "a.BMP"
  // gives "bmp". Only ASCII letters are lowered.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  std::u16string extension = fileName.substr(dot + 1);
  for (char16_t& c : extension)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return extension;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(const TGraphic* graphic) {
  // Passing the graphic already held, or null when there is none, is not a change, so OnChange
  // stays silent.
  if (graphic == graphic_.get()) return;
  graphic_ = graphic ? graphic->Clone() : nullptr;
  Changed();
}

void TPicture::Clear() {
  graphic_.reset();
  Changed();
}

TBitmap& TPicture::Bitmap() {
  auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get());
  if (!bitmap) {
    auto fresh = std::make_unique<TBitmap>();
    // The raw pointer is taken before the move, which leaves fresh null.
    bitmap = fresh.get();
    graphic_ = std::move(fresh);
    Changed();
  }
  return *bitmap;
}

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }
bool TPicture::Empty() const { return !graphic_ || graphic_->Empty(); }

void TPicture::LoadFromFile(const std::u16string& fileName) {
  const std::u16string extension = LowerExtension(fileName);
  std::unique_ptr<TGraphic> graphic;
  if (extension == u"bmp")
    graphic = std::make_unique<TBitmap>();
  else if (extension == u"jpg" || extension == u"jpeg")
    graphic = std::make_unique<TJPEGImage>();
  else
    throw EInvalidGraphic(u"Unknown picture file extension (." + extension + u")");
  // If this throws, graphic_ has not been touched and OnChange is not called.
  graphic->LoadFromFile(fileName);
  graphic_ = std::move(graphic);
  Changed();
}

void TPicture::SaveToFile(const std::u16string& fileName) const {
  if (graphic_) graphic_->SaveToFile(fileName);
}
