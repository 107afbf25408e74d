#pragma once
// A machine for tests of volume information: described by its mount table, its /sys flags
// and its /dev/disk links. Every path exists except those under /missing. Not part of the
// product.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/VolumeInfo.h"

namespace testing_support {

class FakeVolumeSource : public os::VolumeSource {
public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<os::DeviceLink>> links;
  std::map<std::string, std::string> realPaths;  // symbolic links

  std::optional<std::string> ReadText(const std::string& path) override {
    auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional(it->second);
  }
  std::vector<os::DeviceLink> DeviceLinks(const std::string& folder) override { return links[folder]; }
  std::optional<std::string> RealPath(const std::string& path) override {
    if (path.starts_with("/missing")) return std::nullopt;
    auto it = realPaths.find(path);
    return it == realPaths.end() ? path : it->second;
  }
  bool Space(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) override {
    spaceAskedFor = path;
    freeBytes = 1000;
    totalBytes = 5000;
    return true;
  }
  std::string spaceAskedFor;
};

}  // namespace testing_support
