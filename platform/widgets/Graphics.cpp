/*
 * Turns the window layer's colours, fonts and pictures into their Qt counterparts. Font setters
 * store the value and then call OnChange, so an owner can rebuild its QFont through ToQFont. The
 * conversions keep no state: system colours and the base font are read from QApplication at each
 * call, so a result made earlier does not follow a later palette change.
 */
#include "platform/widgets/Graphics.h"

#include <QApplication>
#include <QFont>

#include "platform/imaging/Bitmap.h"
#include "platform/widgets/QtBridge.h"

// ---- colours -------------------------------------------------------------------------

QPalette::ColorRole SystemColorRole(TColor color) {
  // Plain colours have no role, so callers test IsSystemColor before using the result for a
  // palette lookup.
  if (!IsSystemColor(color)) return QPalette::NoRole;
  // The low byte is the index: clBtnFace is 0x8000000F, which gives 15 and so Button. Unlisted
  // indexes, such as clScrollBar (0), fall back to Window.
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
  // clNone lacks the top bit, so without this test it would be split into channels like a plain
  // colour.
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
  // ToQFont prefers a nonzero height, so an old one must be cleared: after SetHeight(-13),
  // SetSize(10) would otherwise still give 13 pixels.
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
// Copies the fields directly, so OnChange runs once, with the whole font in place; the target
// keeps its own OnChange.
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

namespace {
QImage BitmapToQImage(const TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  const int bits = bitmap.BitsPerPixel();
  for (int y = 0; y < bitmap.Height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    if (bits == 24 || bits == 32) {
      // Blue, green, red (and a fourth byte) per pixel: read the row directly.
      const auto row = bitmap.ScanLine(y);
      // With 24 bits the step is 3, so pixel 2 has blue at byte 6, green at 7 and red at 8. A
      // fourth byte is skipped, and qRgb makes the pixel opaque.
      const int step = bits / 8;
      for (int x = 0; x < bitmap.Width(); ++x)
        out[x] = qRgb(row[size_t(x * step + 2)], row[size_t(x * step + 1)], row[size_t(x * step)]);
    } else {
      for (int x = 0; x < bitmap.Width(); ++x) {
        const TColor c = bitmap.Pixel(x, y);
        out[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
      }
    }
  }
  return image;
}
}  // namespace

QImage ToQImage(const TPicture& picture) {
  if (picture.Empty()) return {};
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(picture.Graphic())) return BitmapToQImage(*bitmap);
  // Other graphic kinds are drawn into a temporary bitmap first; the returned image holds its own
  // pixels, so it outlives that bitmap.
  TBitmap converted;
  converted.Assign(*picture.Graphic());
  return BitmapToQImage(converted);
}
