/*
 * Exports a guide to a temporary folder and reads it back with pdftotext and pdfinfo, which must
 * be installed, to check text, title, page size and page count. A second test covers the error for
 * an unwritable file.
 */
#include "platform/reports/MarkdownPdf.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "testing/RunCommand.h"
#include "testing/TempDir.h"

using testing_support::RunCommand;
using testing_support::ShellQuote;

TEST(MarkdownPdf, HeadingsListsAndAccentsReachThePagesText) {
  testing_support::TempDir dir;
  const std::string pdf = dir.file("guide.pdf");
  std::u16string markdown = u"# Felhasználói leírás\n\nA *könyvek* adatai.\n\n## Mentés\n\n- első lépés\n- második lépés\n\n";
  // Enough paragraphs to run over one page.
  for (int i = 0; i < 120; ++i) markdown += u"Árvíztűrő tükörfúrógép bekezdés.\n\n";
  ExportMarkdownToPdf(markdown, u"Leírás", dir.file16("guide.pdf"));

  // The closing "-" sends the text to standard output, where it is captured.
  const auto text = RunCommand("pdftotext -enc UTF-8 " + ShellQuote(pdf) + " -");
  ASSERT_EQ(text.ExitCode, 0);
  for (const char* expected : {"Felhasználói leírás", "A könyvek adatai.", "Mentés", "második lépés", "Árvíztűrő tükörfúrógép"})
    EXPECT_NE(text.Output.find(expected), std::string::npos) << expected;
  EXPECT_EQ(text.Output.find('#'), std::string::npos);  // the markup is laid out, not printed

  const auto info = RunCommand("pdfinfo " + ShellQuote(pdf));
  ASSERT_EQ(info.ExitCode, 0);
  // Takes the value after "name:", without its leading blanks, up to the line's end. A missing
  // name gives an empty text, on which std::stoi below throws and so fails the test.
  const auto field = [&](const std::string& name) {
    const std::size_t at = info.Output.find(name + ":");
    if (at == std::string::npos) return std::string();
    const std::size_t value = info.Output.find_first_not_of(' ', at + name.size() + 1);
    return info.Output.substr(value, info.Output.find('\n', value) - value);
  };
  EXPECT_EQ(field("Title"), "Leírás");
  EXPECT_NE(field("Page size").find("(A4)"), std::string::npos) << field("Page size");
  EXPECT_GT(std::stoi(field("Pages")), 1);
}

// The parent folders do not exist and opening a file does not create them.
TEST(MarkdownPdf, AFileThatCannotBeWrittenRaises) {
  testing_support::TempDir dir;
  EXPECT_THROW(ExportMarkdownToPdf(u"# x", u"x", dir.file16("no/such/folder/guide.pdf")), EFCreateError);
}
