/*
 * Draws small pictures in code from a few shared shapes. The public functions pick a drawing
 * function and pass it to Paint, which makes a white bitmap of the asked size, has it drawn on and
 * puts it into the caller's picture. The shape helpers share the canvas's pen and brush, so the
 * order of calls decides both what covers what and which colours are still set.
 */
#include "app/core/shell/Pictures.h"

#include <functional>
#include <utility>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Canvas.h"

namespace {

constexpr TColor kPaper = clWhite, kInk = clNavy, kBook = 0x00A05020, kSign = clGreen, kStop = clRed;

// A picture of that size on white, drawn by `draw`, put into `picture`.
void Paint(int width, int height, const std::function<void(TCanvas&)>& draw, TPicture& picture) {
  TBitmap bitmap(width, height);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = kPaper;
  canvas.FillRect({0, 0, width, height});
  canvas.Pen.Color = kInk;
  draw(canvas);
  picture.SetGraphic(&bitmap);
}

// The width goes back to 1 so that a later Box or Ellipse gets a thin outline; the colour stays as
// this line left it.
void Line(TCanvas& c, int x1, int y1, int x2, int y2, TColor color, int width = 1) {
  c.Pen.Color = color;
  c.Pen.Width = width;
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
  c.Pen.Width = 1;
}

void Box(TCanvas& c, int left, int top, int right, int bottom, TColor fill, TColor outline = kInk) {
  c.Brush.Color = fill;
  c.Pen.Color = outline;
  c.Rectangle(left, top, right, bottom);
}

void Book(TCanvas& c) {
  Box(c, 1, 2, 10, 15, kBook);
  Line(c, 3, 2, 3, 15, kPaper);
}

void Lens(TCanvas& c) {
  c.Brush.Color = 0x00FFF0D0;
  c.Pen.Color = kInk;
  c.Ellipse(5, 1, 14, 10);
  Line(c, 6, 9, 1, 14, kInk, 2);
}

// One line every 3 pixels with `bottom` excluded: Page's range of 4 to 14 gives y = 4, 7, 10 and
// 13.
void TextLines(TCanvas& c, int left, int right, int top, int bottom) {
  for (int y = top; y < bottom; y += 3) Line(c, left, y, right, y, kInk);
}

void Page(TCanvas& c) {
  Box(c, 3, 1, 13, 15, kPaper);
  TextLines(c, 5, 11, 4, 14);
}

// Drawn from back to front: the silver body covers the lower edge of the top sheet, and the second
// sheet lies over the body.
void Printer(TCanvas& c) {
  Box(c, 4, 1, 12, 7, kPaper);
  Box(c, 1, 6, 15, 12, clSilver);
  Box(c, 4, 10, 12, 15, kPaper);
}

void Funnel(TCanvas& c) {
  // Each row is one pixel shorter at both ends: x runs from 1 to 15 at y = 2 and from 6 to 10 at y
  // = 7, which is the width of the spout below.
  for (int y = 2; y < 8; ++y) Line(c, 1 + y - 2, y, 15 - (y - 2), y, kBook);
  Box(c, 6, 8, 10, 15, kBook);
}

// A solid triangle pointing left (or right) with its tip at x, and a bar beside it for the
// ends (to the first, to the last).
void Arrow(TCanvas& c, bool right, bool bar) {
  const int tip = right ? 11 : 4;
  // Each column away from the tip grows by one pixel up and down: from 8 to 9 at d = 0, from 3 to
  // 14 at d = 5, the same span as the bar.
  for (int d = 0; d <= 5; ++d) {
    const int x = right ? tip - d : tip + d;
    Line(c, x, 8 - d, x, 9 + d, kInk);
  }
  if (bar) Line(c, right ? 13 : 2, 3, right ? 13 : 2, 14, kInk, 2);
}

// PaintToolButton searches this table by exact button name, so a button gets a picture only
// through an entry here.
const std::pair<std::u16string_view, std::function<void(TCanvas&)>> kFaces[] = {
    {u"SpeedButton1", [](TCanvas& c) { Book(c); Line(c, 12, 6, 12, 14, kSign, 2); Line(c, 8, 10, 15, 10, kSign, 2); }},
    {u"SpeedButton2", [](TCanvas& c) { Book(c); Line(c, 14, 4, 7, 13, 0x0000A0C0, 2); }},
    {u"SpeedButton3", [](TCanvas& c) { Book(c); Line(c, 8, 7, 15, 14, kStop, 2); Line(c, 15, 7, 8, 14, kStop, 2); }},
    {u"SpeedButton13", [](TCanvas& c) { Lens(c); Line(c, 8, 4, 11, 4, kInk); }},
    {u"SpeedButton14", [](TCanvas& c) { Lens(c); TextLines(c, 7, 12, 4, 8); }},
    {u"SpeedButton15", [](TCanvas& c) { Box(c, 8, 8, 15, 16, kPaper); Lens(c); }},
    {u"SpeedButton16", Page},
    {u"SpeedButton17", [](TCanvas& c) {
       Box(c, 1, 2, 15, 14, kPaper);
       for (int x : {5, 10}) Line(c, x, 2, x, 14, kInk);
       for (int y : {6, 10}) Line(c, 1, y, 15, y, kInk);
     }},
    {u"SpeedButton18", [](TCanvas& c) {
       Box(c, 1, 3, 15, 13, 0x00F0C090);
       c.Brush.Color = clYellow;
       c.Ellipse(3, 5, 7, 9);
       Line(c, 2, 12, 8, 8, kSign, 2);
       Line(c, 8, 8, 14, 12, kSign, 2);
     }},
    {u"SpeedButton19", Printer},
    {u"SpeedButton20", [](TCanvas& c) {
       Line(c, 4, 2, 4, 14, kInk, 2);
       Line(c, 1, 5, 4, 2, kInk, 2);
       Line(c, 11, 2, 11, 14, kSign, 2);
       Line(c, 14, 11, 11, 14, kSign, 2);
     }},
    {u"SpeedButton21", Funnel},
    {u"SpeedButton22", [](TCanvas& c) {
       c.Brush.Color = clBlue;
       // No pen colour is set for this circle: its outline takes the ink colour that Paint set.
       c.Ellipse(1, 1, 15, 15);
       Line(c, 6, 5, 9, 4, kPaper, 2);
       Line(c, 10, 5, 8, 9, kPaper, 2);
       c.SetPixel(8, 11, kPaper);
     }},
    {u"SpeedButton23", [](TCanvas& c) {
       c.Brush.Color = clBlue;
       c.Ellipse(1, 1, 15, 15);
       c.SetPixel(8, 4, kPaper);
       Line(c, 8, 7, 8, 12, kPaper, 2);
     }},
    {u"SpeedButton24", [](TCanvas& c) {
       Box(c, 2, 1, 10, 15, kBook);
       Line(c, 7, 8, 15, 8, kStop, 2);
       Line(c, 12, 5, 15, 8, kStop, 2);
       Line(c, 12, 11, 15, 8, kStop, 2);
     }},
};

}  // namespace

void PaintEmblem(TPicture& picture) {
  Paint(57, 58, [](TCanvas& canvas) {
    const TColor covers[] = {kBook, clGreen, clNavy};
    for (int i = 0; i < 3; ++i) {
      const int top = 8 + i * 16;
      // For i = 0, 1, 2 the box runs from x = 4, 7, 10 to 47, 50, 53 and starts at y = 8, 24, 40:
      // each book is 43 wide and 14 high, 3 further right than the one above, with 2 pixels
      // between them.
      Box(canvas, 4 + i * 3, top, 53 - (2 - i) * 3, top + 14, covers[i]);
      Line(canvas, 8 + i * 3, top + 3, 8 + i * 3, top + 11, kPaper, 2);
    }
  }, picture);
}

bool PaintToolButton(std::u16string_view buttonName, TPicture& picture) {
  for (const auto& [name, draw] : kFaces)
    if (name == buttonName) {
      Paint(16, 16, draw, picture);
      return true;
    }
  return false;
}

void PaintFileChooser(TPicture& picture) {
  Paint(16, 16, [](TCanvas& c) {
    Box(c, 1, 3, 7, 6, 0x0040C0F0);
    Box(c, 1, 5, 15, 14, 0x0040C0F0);
    Line(c, 3, 8, 13, 8, kPaper);
  }, picture);
}

void PaintButtonFace(ButtonFace face, TPicture& picture) {
  switch (face) {
    // The first three cases reuse painters that kFaces also lists, so a change to one shows on the
    // main window's button as well.
    case ButtonFace::Filter: Paint(16, 16, Funnel, picture); return;
    case ButtonFace::Print: Paint(16, 16, Printer, picture); return;
    case ButtonFace::Read: Paint(16, 16, Page, picture); return;
    case ButtonFace::First: Paint(16, 16, [](TCanvas& c) { Arrow(c, false, true); }, picture); return;
    case ButtonFace::Prior: Paint(16, 16, [](TCanvas& c) { Arrow(c, false, false); }, picture); return;
    case ButtonFace::Next: Paint(16, 16, [](TCanvas& c) { Arrow(c, true, false); }, picture); return;
    case ButtonFace::Last: Paint(16, 16, [](TCanvas& c) { Arrow(c, true, true); }, picture); return;
  }
}
