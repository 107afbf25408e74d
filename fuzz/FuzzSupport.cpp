/*
 * Writes inputs into one folder per process, made on first use, and ends the process on a finding.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fuzzing {

void Disagreement(std::string_view what) {
  // A string_view need not end in a null, so its length is passed as the precision.
  std::fprintf(stderr, "fuzz finding: %.*s\n", int(what.size()), what.data());
  std::abort();
}

const testing_support::TempDir& Folder() {
  static const testing_support::TempDir folder;
  return folder;
}

std::string WriteFile(const std::string& name, TInput bytes) {
  const std::string path = Folder().file(name);
  // The stream closes on return, which flushes the bytes before the caller opens the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

std::u16string WriteFile16(const std::string& name, TInput bytes) {
  WriteFile(name, bytes);
  return Folder().file16(name);
}

}  // namespace fuzzing
