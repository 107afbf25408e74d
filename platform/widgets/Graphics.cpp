#include "platform/widgets/Graphics.h"

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QImageReader>
#include <QPainter>

#include "platform/rtl/Unicode.h"
#include "platform/widgets/QtBridge.h"

// ---- colours -------------------------------------------------------------------------

QPalette::ColorRole SystemColorRole(TColor color) {
  if (!IsSystemColor(color)) return QPalette::NoRole;
  switch (color & 0xFF) {
    case 5: return QPalette::Base;             // clWindow
    case 8: return QPalette::Text;             // clWindowText
    case 13: return QPalette::Highlight;       // clHighlight
    case 14: return QPalette::HighlightedText; // clHighlightText
    case 15: return QPalette::Button;          // clBtnFace
    case 16: return QPalette::Dark;            // clBtnShadow
    case 17: return QPalette::PlaceholderText; // clGrayText
    case 18: return QPalette::ButtonText;      // clBtnText
    case 20: return QPalette::Light;           // clBtnHighlight
    case 23: return QPalette::ToolTipText;     // clInfoText
    case 24: return QPalette::ToolTipBase;     // clInfoBk
    case 1: return QPalette::Window;           // clBackground
    default: return QPalette::Window;
  }
}

QColor ToQColor(TColor color) {
  if (color == clNone) return QColor(Qt::transparent);
  if (IsSystemColor(color)) return QApplication::palette().color(SystemColorRole(color));
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

// ---- fonts ---------------------------------------------------------------------------

void TFont::SetName(std::u16string value) {
  name_ = std::move(value);
  Changed();
}
void TFont::SetSize(int points) {
  size_ = points;
  height_ = 0;
  Changed();
}
void TFont::SetHeight(int pixels) {
  height_ = pixels;
  Changed();
}
void TFont::SetColor(TColor value) {
  color_ = value;
  Changed();
}
void TFont::SetStyle(TFontStyles value) {
  style_ = value;
  Changed();
}
void TFont::Assign(const TFont& source) {
  name_ = source.name_;
  size_ = source.size_;
  height_ = source.height_;
  color_ = source.color_;
  style_ = source.style_;
  Changed();
}

QFont ToQFont(const TFont& font) {
  QFont f = QApplication::font();
  if (!font.Name().empty()) f.setFamily(ToQString(font.Name()));
  if (font.Height() != 0)
    f.setPixelSize(font.Height() < 0 ? -font.Height() : font.Height());
  else if (font.Size() > 0)
    f.setPointSize(font.Size());
  f.setBold((font.Style() & fsBold) != 0);
  f.setItalic((font.Style() & fsItalic) != 0);
  f.setUnderline((font.Style() & fsUnderline) != 0);
  f.setStrikeOut((font.Style() & fsStrikeOut) != 0);
  return f;
}

// ---- pictures ------------------------------------------------------------------------

TPicture::TPicture() : impl_(std::make_unique<Impl>()) {}
TPicture::~TPicture() = default;

const QImage& PictureImage(const TPicture& picture) { return picture.impl_->image; }

void SetPictureImage(TPicture& picture, const QImage& image, TGraphicKind kind) {
  picture.impl_->image = image;
  picture.impl_->kind = image.isNull() ? TGraphicKind::gkNone : kind;
  picture.Changed();
}

namespace {
std::u16string LowerExtension(std::u16string_view fileName) {
  const size_t dot = fileName.rfind(u'.');
  const size_t slash = fileName.rfind(u'/');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return u"";
  std::u16string ext(fileName.substr(dot));
  for (auto& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return ext;
}
}  // namespace

void TPicture::LoadFromFile(std::u16string_view fileName) {
  const std::u16string ext = LowerExtension(fileName);
  TGraphicKind kind;
  const char* format;
  if (ext == u".bmp") {
    kind = TGraphicKind::gkBitmap;
    format = "BMP";
  } else if (ext == u".jpg" || ext == u".jpeg") {
    kind = TGraphicKind::gkJpeg;
    format = "JPEG";
  } else if (ext == u".png") {
    kind = TGraphicKind::gkOther;
    format = "PNG";
  } else {
    throw EInvalidGraphic(u"Unknown picture file extension (" + ext + u")");
  }
  QImageReader reader(ToQString(fileName), format);
  QImage image = reader.read();
  if (image.isNull()) throw EInvalidGraphic(u"Cannot read the picture " + std::u16string(fileName) + u": " +
                                            FromQString(reader.errorString()));
  SetPictureImage(*this, image, kind);
}

void TPicture::LoadBitmapFromBytes(std::string_view bmpFile) {
  QImage image;
  if (bmpFile.empty() || !image.loadFromData(reinterpret_cast<const uchar*>(bmpFile.data()),
                                             static_cast<int>(bmpFile.size()), "BMP"))
    throw EInvalidGraphic(u"Bitmap image is not valid");
  SetPictureImage(*this, image, TGraphicKind::gkBitmap);
}

std::string TPicture::SaveBitmapToBytes() const {
  if (Empty()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const QImage& image = impl_->image;
  const QImage out = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                             : image.convertToFormat(QImage::Format_RGB888);
  if (!out.save(&buffer, "BMP")) throw EInvalidGraphic(u"Cannot write the bitmap");
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TPicture::SetBitmap(int width, int height, TColor fill) {
  if (width <= 0 || height <= 0) {
    Clear();
    return;
  }
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(ToQColor(fill));
  SetPictureImage(*this, image, TGraphicKind::gkBitmap);
}

void TPicture::Assign(const TPicture& source) {
  if (&source == this) return;
  SetPictureImage(*this, source.impl_->image, source.impl_->kind);
}

void TPicture::Clear() { SetPictureImage(*this, QImage(), TGraphicKind::gkNone); }

bool TPicture::Empty() const { return impl_->image.isNull(); }
TGraphicKind TPicture::Kind() const { return impl_->kind; }
int TPicture::Width() const { return impl_->image.width(); }
int TPicture::Height() const { return impl_->image.height(); }

TColor TPicture::Pixel(int x, int y) const {
  if (!impl_->image.valid(x, y)) return clNone;
  const QColor c = impl_->image.pixelColor(x, y);
  return RGB(c.red(), c.green(), c.blue());
}
