#include "testing/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

namespace {
std::u16string Widen(const std::string& s) {
  // Test paths are plain ASCII made by mkdtemp plus names chosen by the tests.
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(c);
  return out;
}
}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "volumica-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::path16() const { return Widen(path_); }
std::u16string TempDir::file16(const std::string& name) const { return Widen(file(name)); }

}  // namespace testing_support
