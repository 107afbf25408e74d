#pragma once
// Colours, fonts and pictures of the window layer.
//
// Colours keep the original encoding: a 32-bit value with red in the low byte, green in
// the second and blue in the third (0x00BBGGRR). Values with the top bit set name a system
// colour by its index (clBtnFace, clWindow, clInfoBk...); they follow the desktop palette.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"

// A picture that cannot be read or written.
VOLUMICA_EXCEPTION(EInvalidGraphic, Exception);

using TColor = std::int32_t;

constexpr TColor RGB(int r, int g, int b) { return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16)); }
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                        clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;

// System colours: 0x80000000 plus the index of the desktop colour.
constexpr TColor SystemColor(int index) { return TColor(std::uint32_t(0x80000000u) | std::uint32_t(index)); }
inline constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1), clWindow = SystemColor(5),
                        clWindowFrame = SystemColor(6), clWindowText = SystemColor(8),
                        clHighlight = SystemColor(13), clHighlightText = SystemColor(14),
                        clBtnFace = SystemColor(15), clBtnShadow = SystemColor(16), clGrayText = SystemColor(17),
                        clBtnText = SystemColor(18), clBtnHighlight = SystemColor(20),
                        clInfoText = SystemColor(23), clInfoBk = SystemColor(24);
// "No colour" and "the control's default colour".
inline constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

constexpr bool IsSystemColor(TColor c) { return (std::uint32_t(c) & 0x80000000u) != 0; }

// Font styles, combined as a set with |.
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// A control's font. Size is in points; Height, when set, is in pixels as the original
// wrote it (negative: the character height without the internal leading).
class TFont {
public:
  const std::u16string& Name() const { return name_; }
  void SetName(std::u16string value);
  int Size() const { return size_; }
  void SetSize(int points);
  int Height() const { return height_; }
  void SetHeight(int pixels);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles value);
  void Assign(const TFont& source);

  // Called after every change (the owning control applies the font to its widget).
  std::function<void()> OnChange;

private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::u16string name_;  // empty: the layer's default face
  int size_ = 0;         // 0: the layer's default size
  int height_ = 0;       // 0: not given in pixels
  TColor color_ = clWindowText;
  TFontStyles style_ = 0;
};

// A picture: empty, a bitmap, or another graphic (a JPEG, an icon). What the picture holds
// matters to data-aware images, which store bitmaps only.
enum class TGraphicKind { gkNone, gkBitmap, gkJpeg, gkOther };

class TPicture {
public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // Loads by extension (".bmp" a bitmap, ".jpg"/".jpeg" a JPEG, ".png" another graphic);
  // raises EInvalidGraphic for an unknown extension or a file that cannot be read.
  void LoadFromFile(std::u16string_view fileName);
  // Takes a bitmap from the bytes of a BMP file image; EInvalidGraphic when unreadable.
  void LoadBitmapFromBytes(std::string_view bmpFile);
  // The picture as a BMP file image (24 bits per pixel, or 32 when it has alpha); empty
  // when the picture is empty.
  std::string SaveBitmapToBytes() const;
  // Makes the picture a bitmap of the given size, filled with a colour.
  void SetBitmap(int width, int height, TColor fill);
  void Assign(const TPicture& source);
  void Clear();

  bool Empty() const;
  TGraphicKind Kind() const;
  bool IsBitmap() const { return Kind() == TGraphicKind::gkBitmap; }
  int Width() const;
  int Height() const;
  // The colour of one pixel (for tests and effects); clNone outside the picture.
  TColor Pixel(int x, int y) const;

  std::function<void()> OnChange;

  struct Impl;

private:
  friend const class QImage& PictureImage(const TPicture& picture);
  friend void SetPictureImage(TPicture& picture, const class QImage& image, TGraphicKind kind);
  void Changed() {
    if (OnChange) OnChange();
  }
  std::unique_ptr<Impl> impl_;
};
