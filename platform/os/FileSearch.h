#pragma once
// Directory search as the original platform's run-time library offered it (find first, find
// next, close): a name pattern with the platform's wildcard rules (platform/os/FileName.h)
// and an attribute mask.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// One entry found.
struct FindEntry {
  std::string name;        // the entry's name on disk, without its folder
  uint32_t attributes = 0;  // FILE_ATTRIBUTE_ bits (platform/os/File.h)
  int64_t size = 0;         // bytes; 0 for folders
  int64_t lastWriteTime = 0;  // seconds since 1970-01-01 UTC
  uint32_t dosTime = 0;     // the same as packed local date and time (date << 16 | time)
};

// Attribute bits an entry may carry only when the search's mask names them: hidden,
// system, volume and directory. Read-only and archive entries are always found.
inline constexpr uint32_t kFindSpecialAttributes = 0x1E;
// The mask that finds every kind of entry.
inline constexpr uint32_t kFindAnyFile = 0x3F;

class FileSearch {
public:
  FileSearch() = default;
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  // Starts a search on "folder/pattern" (the folder found as files are, case-insensitively;
  // a pattern without a folder searches the current one). An entry is reported when its name
  // matches the pattern and it has no attribute bit in kFindSpecialAttributes that `mask`
  // lacks; "." and ".." are never reported. Entries come sorted by name. False when nothing
  // was found: last error ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND when the folder is
  // missing.
  bool First(std::string_view pathPattern, uint32_t mask);
  // Moves to the next entry; false at the end (last error ERROR_NO_MORE_FILES).
  bool Next();
  // The current entry (valid after First or Next returned true).
  const FindEntry& Entry() const { return entries_[index_]; }
  // Ends the search; First may start another.
  void Close();

private:
  std::vector<FindEntry> entries_;
  size_t index_ = 0;
};

}  // namespace os
