#pragma once
// Colours and fonts of the window layer. Plain colours, pictures and their errors come from
// the imaging layer; this adds the system colours and the font.
//
// Values with the top bit set name a system colour by its index (clBtnFace, clWindow,
// clInfoBk...); they follow the desktop palette.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/imaging/Color.h"    // TColor, RGB, Get?Value, the plain colours
#include "platform/imaging/Graphic.h"  // EInvalidGraphic
#include "platform/imaging/Picture.h"  // TPicture: bitmaps, JPEG images, loading by extension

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
