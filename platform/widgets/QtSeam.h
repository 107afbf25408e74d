#pragma once
// The window layer's Qt bridge as the Qt layers above it (reports, charts) use it: texts,
// colours, fonts and pictures converted to Qt's. Those layers build their controls on TControl with a
// widget of their own (TControl::Widget); app code never includes this header.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <string>
#include <string_view>

#include "platform/widgets/Graphics.h"

inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline std::u16string FromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// The colour as Qt sees it: system colours through the application palette.
QColor ToQColor(TColor color);
// The font as Qt sees it, from the layer's default font.
QFont ToQFont(const TFont& font);
// The picture's pixels as a Qt image, made only to show them: a bitmap as it is, another
// graphic (a JPEG image) through its conversion to a bitmap. A null image when empty.
QImage ToQImage(const TPicture& picture);
