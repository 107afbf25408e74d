#pragma once
// Private to the window layer: conversions between the layer's values and Qt's.
#include <QColor>
#include <QPalette>
#include <QString>
#include <string>
#include <string_view>

#include "platform/widgets/Graphics.h"

#include <QImage>

class QFont;

inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// The palette role a system colour follows; QPalette::NoRole for plain colours.
QPalette::ColorRole SystemColorRole(TColor color);
// The colour as Qt sees it: system colours through the application palette.
QColor ToQColor(TColor color);
// The font as Qt sees it, from the layer's default font.
QFont ToQFont(const TFont& font);

struct TPicture::Impl {
  TGraphicKind kind = TGraphicKind::gkNone;
  QImage image;  // null when empty
};
// The picture's image; a null image when empty.
const QImage& PictureImage(const TPicture& picture);
void SetPictureImage(TPicture& picture, const QImage& image, TGraphicKind kind);
