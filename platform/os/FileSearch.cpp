/*
 * Takes a snapshot of a folder's matching entries and then steps through it in memory. First lists
 * the names, reads each match's status, filters by attributes and sorts; Next only moves an index,
 * so later changes on disk do not show. Both report their outcome through the last error as well
 * as the return value.
 */
#include "platform/os/FileSearch.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "platform/os/File.h"
#include "platform/os/FileName.h"
#include "platform/os/OsError.h"

namespace os {

namespace {

// Packs year since 1980, month and day above hour, minute and half seconds: 2024-03-15 10:30:45
// local time gives 0x586F53D6, the odd second being lost. Times before 1980 have no such form and
// give 0.
uint32_t PackDosTime(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local) || local.tm_year < 80) return 0;
  const uint32_t date = ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
  const uint32_t time = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace

bool FileSearch::First(std::string_view pathPattern, uint32_t mask) {
  Close();
  std::string folder, pattern;
  SplitPath(pathPattern, folder, pattern);
  if (pattern.empty()) {
    SetLastOsError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // A mask of 0 excludes all of 0x1E, while 0x10 leaves 0x0E excluded.
  const uint32_t excluded = ~mask & kFindSpecialAttributes;
  std::vector<std::string> names;
  const FileNameMask wanted(pattern);
  const auto collect = [&](std::string_view name) {
    if (wanted.Matches(name)) names.emplace_back(name);
  };
  // A folder named as written is listed at once. Any other (missing as written, named in
  // another letter case, not a folder) takes the way through its resolved name, which tells
  // why it cannot be listed.
  std::string path = folder;
  if (!ForEachFolderEntry(path, collect)) {
    const ResolvedPath dir = ResolvePath(folder);
    struct stat st;
    // The status call follows links, so a dangling link, which counts as existing when resolved,
    // is still refused here.
    if (dir.error || !dir.exists || stat(dir.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastOsError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    path = dir.path;
    names.clear();
    if (!ForEachFolderEntry(path, collect)) {
      SetLastOsErrorFromErrno();
      return false;
    }
  }
  // Nothing matched (the usual answer to a look for one name): no path is built.
  if (names.empty()) {
    SetLastOsError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  const std::string prefix = path.back() == '/' ? path : path + "/";
  for (std::string& name : names) {
    const std::string full = prefix + name;
    struct stat st;
    // A link is described by its target, or by itself when the target is missing; an entry gone
    // since the listing is skipped.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    FindEntry entry;
    entry.attributes = FileAttributesFromMode(st.st_mode, name);
    if (entry.attributes & excluded) continue;
    // The name is moved out only now, after the path and the attributes were made from it.
    entry.name = std::move(name);
    entry.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    entry.lastWriteTime = st.st_mtim.tv_sec;
    entry.dosTime = PackDosTime(entry.lastWriteTime);
    entries_.push_back(std::move(entry));
  }
  if (entries_.empty()) {
    SetLastOsError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  SetLastOsError(ERROR_SUCCESS);
  return true;
}

bool FileSearch::Next() {
  // At the end the index stays on the last entry; adding 1 instead of subtracting it from the size
  // avoids wrapping around when there are no entries.
  if (index_ + 1 >= entries_.size()) {
    index_ = entries_.empty() ? 0 : entries_.size() - 1;
    SetLastOsError(ERROR_NO_MORE_FILES);
    return false;
  }
  ++index_;
  return true;
}

void FileSearch::Close() {
  entries_.clear();
  index_ = 0;
}

}  // namespace os
