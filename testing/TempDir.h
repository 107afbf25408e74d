#pragma once
// A private temporary folder for one test, removed with everything in it when the
// object goes out of scope.
#include <string>

namespace testing_support {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path without a trailing "/".
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The same as UTF-16, the form the engine's file names take.
  std::u16string path16() const;
  std::u16string file16(const std::string& name) const;

private:
  std::string path_;
};

}  // namespace testing_support
