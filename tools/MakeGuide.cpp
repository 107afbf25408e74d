// volumica_guide SOURCE OUTPUT: lays the user guide's Markdown source (UTF-8) out as the PDF
// file the program's help command opens.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/reports/MarkdownPdf.h"
#include "platform/rtl/CommandLine.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"
#include "tools/ToolMain.h"

// Reads the whole source into memory before RunTool starts, so an unreadable source ends with
// status 1 and the export is never called.
int main(int argc, char** argv) {
  static constexpr TProgramInfo kInfo{"volumica_guide", kVolumicaVersion, "volumica_guide SOURCE OUTPUT",
                                      "Lays the user guide's Markdown SOURCE (UTF-8) out as the PDF file OUTPUT.", 2,
                                      2};
  const TCommandLine line = ParseCommandLine(argc, argv, kInfo);
  if (const auto status = FinishCommandLine(line)) return *status;
  // Binary mode keeps the bytes as stored, with no newline translation before Utf8ToUtf16 decodes
  // them.
  std::ifstream source(line.operands[0], std::ios::binary);
  if (!source) {
    std::fprintf(stderr, "volumica_guide: cannot read %s\n", line.operands[0].c_str());
    return 1;
  }
  // Braces matter here: with parentheses this would parse as a function declaration. An empty file
  // gives an empty string and still reaches the export.
  const std::string markdown{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
  return RunTool([&] {
    // Inside the lambda, so that an exception from start-up is also reported by RunTool and gives
    // status 1.
    Application->Initialize(argc, argv);
    ExportMarkdownToPdf(Utf8ToUtf16(markdown), u"Volumica – Leírás", Utf8ToUtf16(line.operands[1]));
    return 0;
  });
}
