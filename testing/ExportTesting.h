#pragma once
// The setting of the export window tests: the invoice windows' setting, a folder for the
// files written, and the file choice through the save dialog. Not part of the product.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/locale/CodePage.h"
#include "platform/rtl/Unicode.h"
#include "testing/InvoiceTesting.h"
#include "testing/TempDir.h"

namespace export_testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Lines in code page 1250, each ended by CR LF.
inline std::string Cp1250Lines(const std::vector<std::u16string>& lines) {
  std::string bytes;
  for (const std::u16string& line : lines) bytes += *oslocale::WideCharToMultiByte(1250, line) + "\r\n";
  return bytes;
}

inline Variant V(std::u16string_view text) { return Variant(std::u16string(text)); }
inline Variant V(int number) { return Variant(static_cast<std::int32_t>(number)); }

class ExportWindowsTest : public invoice_testing::InvoiceWindowsTest {
protected:
  // Shows the window and chooses the file under a filter of the save dialog.
  TForm& Open(std::u16string_view className, const std::string& file, int filterIndex) {
    TForm& form = Window(className);
    FormHarness::Activate(form);
    harness.AnswerDialog([this, file, filterIndex](TCommonDialog& d) {
      auto& dialog = static_cast<TSaveDialog&>(d);
      dialog.SetFileName(Utf8ToUtf16(dir.file(file)));
      dialog.SetFilterIndex(filterIndex);
      return true;
    });
    FormHarness::Click(form, u"SpeedButton1");
    return form;
  }
  std::string Written(const std::string& file) const { return ReadFile(dir.file(file)); }

  using FormHarness = testing_support::FormHarness;
  FormHarness harness;
  testing_support::TempDir dir;
};

}  // namespace export_testing
