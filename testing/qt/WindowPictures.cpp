/*
 * Turns a control into something a test can compare: a pixel array, or a PDF whose text is read
 * back through the external pdftotext program. Both painting paths run the pending events first,
 * and PdfPages builds on PdfText by splitting its output into pages and lines.
 */
#include "testing/qt/WindowPictures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QProcess>
#include <QWidget>
#include <algorithm>

namespace testing_support {

namespace {
// Charts and layouts settle in posted events: run them before painting.
void Settle() {
  QApplication::sendPostedEvents();
  QApplication::processEvents();
}
}  // namespace

// Right and bottom are exclusive, and the rectangle is clipped to the image: from -5 to 10 in an
// image 8 wide, x runs from 0 to 7. Alpha is masked off, so rgb must leave its top byte zero.
int WindowImage::Count(std::uint32_t rgb, int left, int top, int right, int bottom) const {
  int count = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, width); ++x)
      if ((Pixel(x, y) & 0xFFFFFF) == rgb) ++count;
  return count;
}

WindowImage GrabImage(const TControl& control, const std::string& pngPath) {
  Settle();
  const QPixmap pixmap = control.Widget()->grab();
  if (!pngPath.empty()) pixmap.save(QString::fromStdString(pngPath), "PNG");
  // This format stores each pixel as one 32-bit 0xAARRGGBB value, which is what lets the rows be
  // copied as they are.
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  WindowImage result;
  result.width = image.width();
  result.height = image.height();
  result.pixels.reserve(static_cast<size_t>(image.width()) * image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    result.pixels.insert(result.pixels.end(), line, line + image.width());
  }
  return result;
}

void RenderPdf(const TControl& control, const std::string& pdfPath) {
  Settle();
  QWidget* widget = control.Widget();
  QPdfWriter writer(QString::fromStdString(pdfPath));
  // One PDF unit per pixel at the screen's 96 pixels per inch.
  writer.setResolution(96);
  // A point is 1/72 inch, so a 400x300 widget gives a page of 300x225 points. Size and margins
  // must be set before the painter starts the first page.
  writer.setPageSize(QPageSize(QSizeF(widget->width(), widget->height()) * 72.0 / 96, QPageSize::Point));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  QPainter painter(&writer);
  widget->render(&painter);
}

std::string PdfText(const std::string& pdfPath, bool layout) {
  QProcess process;
  // The "-" makes pdftotext write to standard output instead of a file.
  QStringList arguments{QString::fromStdString(pdfPath), QStringLiteral("-")};
  if (layout) arguments.prepend(QStringLiteral("-layout"));
  process.start(QStringLiteral("pdftotext"), arguments);
  // Allows 30 seconds. Failure is recorded without throwing and yields empty text, from which
  // PdfPages makes one empty page.
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    ADD_FAILURE() << "pdftotext failed on " << pdfPath << ": " << process.readAllStandardError().toStdString();
    return {};
  }
  return process.readAllStandardOutput().toStdString();
}

// "A  B\n\fC\n\f" becomes the pages {"A B"} and {"C"}.
std::vector<std::vector<std::string>> PdfPages(const std::string& pdfPath) {
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  const auto endLine = [&] {
    const QString simple = QString::fromStdString(line).simplified();
    if (!simple.isEmpty()) pages.back().push_back(simple.toStdString());
    line.clear();
  };
  for (const char c : PdfText(pdfPath, true)) {
    if (c == '\n') {
      endLine();
    } else if (c == '\f') {
      endLine();
      pages.emplace_back();
    } else {
      line += c;
    }
  }
  endLine();
  // pdftotext ends every page with a form feed.
  if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

}  // namespace testing_support
