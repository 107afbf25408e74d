#pragma once
// Pictures of windows for tests: a control's pixels as painted now (saved as a PNG file when
// asked, to look at), a control rendered to a PDF file, and the text `pdftotext` reads from
// a PDF file (what a person or a program would find in it).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/widgets/Controls.h"

namespace testing_support {

struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row by row from the top

  std::uint32_t Pixel(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
  static int Red(std::uint32_t pixel) { return (pixel >> 16) & 0xFF; }
  static int Green(std::uint32_t pixel) { return (pixel >> 8) & 0xFF; }
  static int Blue(std::uint32_t pixel) { return pixel & 0xFF; }
  // Pixels of exactly this colour (0xRRGGBB) in the rectangle.
  int Count(std::uint32_t rgb, int left, int top, int right, int bottom) const;
  int Count(std::uint32_t rgb) const { return Count(rgb, 0, 0, width, height); }
};

// The control (a window or a control on it) as painted after the pending events ran;
// written as PNG to `pngPath` when given.
WindowImage GrabImage(const TControl& control, const std::string& pngPath = {});
// Renders the control on one PDF page of its size.
void RenderPdf(const TControl& control, const std::string& pdfPath);
// The text of a PDF file as `pdftotext` reads it (UTF-8), in its reading order or, with
// `layout`, line by line as placed on the page; the test fails when it cannot run.
std::string PdfText(const std::string& pdfPath, bool layout = false);
// The pages of a PDF file as `pdftotext -layout` places them, each its lines in reading
// order: blanks inside a line reduced to one, empty lines left out (an empty file is one
// empty page).
std::vector<std::vector<std::string>> PdfPages(const std::string& pdfPath);

}  // namespace testing_support
