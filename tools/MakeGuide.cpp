// volumica_guide SOURCE OUTPUT: lays the user guide's Markdown source (UTF-8) out as the PDF
// file the program's help command opens.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/reports/MarkdownPdf.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"
#include "tools/ToolMain.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream source(argv[1], std::ios::binary);
  if (!source) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::string markdown{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
  return RunTool([&] {
    Application->Initialize(argc, argv);
    ExportMarkdownToPdf(Utf8ToUtf16(markdown), u"Volumica – Leírás", Utf8ToUtf16(argv[2]));
    return 0;
  });
}
