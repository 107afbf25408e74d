// volumica_catalogue FOLDER: makes the empty catalogue (the 21 tables) in FOLDER, creating the
// folder when needed. Tables already there are left as they are; nothing is overwritten.
#include <cstdio>

#include "app/core/data/Catalogue.h"
#include "platform/rtl/CommandLine.h"
#include "platform/rtl/Unicode.h"
#include "tools/ToolMain.h"

int main(int argc, char** argv) {
  static constexpr TProgramInfo kInfo{
      "volumica_catalogue", kVolumicaVersion, "volumica_catalogue FOLDER",
      "Makes the empty catalogue (its 21 tables) in FOLDER, creating the folder when needed.\n"
      "Tables already there are left as they are; the names of the tables made are printed.",
      1, 1};
  const TCommandLine line = ParseCommandLine(argc, argv, kInfo);
  if (const auto status = FinishCommandLine(line)) return *status;
  return RunTool([&] {
    for (const std::u16string& table : catalogue::CreateCatalogue(Utf8ToUtf16(line.operands[0])))
      std::printf("%s\n", Utf16ToUtf8(table).c_str());
    return 0;
  });
}
