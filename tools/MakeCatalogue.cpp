// volumica_catalogue FOLDER: makes the empty catalogue (the 21 tables) in FOLDER, creating the
// folder when needed. Tables already there are left as they are; nothing is overwritten.
#include <cstdio>

#include "app/core/Catalogue.h"
#include "platform/rtl/Unicode.h"
#include "tools/ToolMain.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  return RunTool([&] {
    for (const std::u16string& table : catalogue::CreateCatalogue(Utf8ToUtf16(argv[1])))
      std::printf("%s\n", Utf16ToUtf8(table).c_str());
    return 0;
  });
}
