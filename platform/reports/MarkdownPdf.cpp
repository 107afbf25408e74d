/*
 * Parses Markdown into a text document and prints it through a PDF writer set to A4 portrait, with
 * the title stored in the metadata.
 */
#include "platform/reports/MarkdownPdf.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "platform/rtl/Exceptions.h"
#include "platform/widgets/QtSeam.h"

void ExportMarkdownToPdf(std::u16string_view markdown, std::u16string_view title, const std::u16string& fileName) {
  QTextDocument document;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSize(10);
  document.setDefaultFont(font);
  document.setMarkdown(ToQString(markdown));
  document.setMetaInformation(QTextDocument::DocumentTitle, ToQString(title));

  QFile file(ToQString(fileName));
  // Opening for writing empties a file that already exists.
  if (!file.open(QIODevice::WriteOnly))
    throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + FromQString(file.errorString()));
  // Declared after the file, so the writer is destroyed first, while its device still exists.
  QPdfWriter writer(&file);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageOrientation(QPageLayout::Portrait);
  writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
  writer.setCreator(QStringLiteral("Volumica"));
  writer.setTitle(ToQString(title));
  document.print(&writer);
}
