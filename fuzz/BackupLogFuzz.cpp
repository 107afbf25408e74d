// The backup log "M_Naplo.txt" as the catalogue program reads it: the input is the file. It
// is read, a restore block appended as a run would, and read again: the lines read before
// must come back unchanged, followed by the block, when the file ended with a line end (a
// last line without one takes the block's first line into it).
#include <string>
#include <vector>

#include "app/core/archive/BackupLog.h"
#include "fuzz/FuzzSupport.h"
#include "platform/rtl/Unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = fuzzing::Folder().path();
  fuzzing::WriteFile(Utf16ToUtf8(kBackupLogName), {data, size});
  const std::u16string folder16 = Utf8ToUtf16(folder);
  fuzzing::Tolerate([&] {
    const std::vector<std::u16string> before = ReadBackupLog(folder16);
    const std::vector<std::u16string> block = RestoreLogBlock(45000.5, u"/mentes/konyvtar.zip", 1234, false);
    AppendBackupLog(folder16, block);
    const std::vector<std::u16string> after = ReadBackupLog(folder16);
    const bool ended = size == 0 || data[size - 1] == '\n' || data[size - 1] == '\r';
    if (!ended) return;
    std::vector<std::u16string> expected = before;
    expected.insert(expected.end(), block.begin(), block.end());
    if (after != expected)
      fuzzing::Disagreement("the log read after an appended block is not the lines before and the block");
  });
  return 0;
}
