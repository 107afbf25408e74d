#pragma once
// A benchmark's private folder under the system's temporary folder, removed with everything in
// it afterwards.
#include <stdlib.h>

#include <filesystem>
#include <string>

class BenchDir {
public:
  // A new folder named Prefix followed by a unique suffix.
  explicit BenchDir(const std::string& Prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (Prefix + "-XXXXXX")).string();
    path = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~BenchDir() { std::filesystem::remove_all(path); }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;

  std::u16string path16() const { return {path.begin(), path.end()}; }
  std::string file(const std::string& name) const { return path + "/" + name; }

  std::string path;
};
