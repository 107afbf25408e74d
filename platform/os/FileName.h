#pragma once
// File names as the original platform treated them: compared without regard to case, and
// matched against name patterns with its wildcard rules. Names are UTF-8 (the native form);
// comparison works on their characters, not their bytes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// True when both names are the same apart from letter case (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters fold; other characters compare exactly).
bool SameFileNameIgnoringCase(std::string_view a, std::string_view b);

// True when `name` (one directory entry, no path) matches `mask` under the original
// platform's directory-search rules, case-insensitively:
// - "*" matches any run of characters, "?" exactly one;
// - "*" directly before a "." matches any run up to the name's last dot, so "*.txt" needs an
//   extension "txt" and "*." matches names without an extension;
// - "." directly before "?" or "*", or at the end of the mask, also matches the end of a
//   name without a dot, so "*.*" matches every name and "Log.*" matches "Log";
// - "?" at a dot or at the end of the name matches nothing, so "file?.txt" matches
//   "file.txt" and "Log????.txt" matches "Log12.txt".
bool FileNameMatchesMask(std::string_view name, std::string_view mask);

// A mask read once for matching many names (the entries of a folder searched), each as
// FileNameMatchesMask matches it.
class FileNameMask {
public:
  explicit FileNameMask(std::string_view mask);
  bool Matches(std::string_view name) const;

private:
  std::string mask_;
  // Neither wildcard nor trailing dot, all in ASCII: a name in ASCII matches when it equals
  // the mask but for the letters' case.
  bool plainAscii_;
  // The mask's head, the characters before its first wildcard or dot, stands for itself.
  size_t headLength_;
  bool asciiHead_;
  // The mask folded, its wildcards translated (see the rules above): made for the first name
  // the head does not decide (none, in a folder searched for one name whose entries all
  // differ from it in their first characters).
  mutable std::optional<std::u32string> tokens_;
};

// True when the mask holds a wildcard ("*" or "?").
bool HasWildcards(std::string_view mask);

// The result of resolving a path against the names that exist on disk.
struct ResolvedPath {
  std::string path;   // the path to hand to the operating system
  bool exists = false;  // the last component names an existing entry
  unsigned error = 0;   // 0, or ERROR_PATH_NOT_FOUND when a folder on the way is missing
  bool ambiguous = false;  // the last component, missing as given, matches several entries
};

// Resolves a path the way the file layer opens files: every component that does not
// exist under its exact name is replaced by the one entry of its folder that matches it
// case-insensitively. A missing or ambiguous folder gives ERROR_PATH_NOT_FOUND; a missing or
// ambiguous last component gives `exists` false and keeps the name as given (the name a new
// file takes). An empty path gives ERROR_PATH_NOT_FOUND. `missingAsWritten`: the caller found
// no entry under the exact name a moment ago, and the look is not made again.
ResolvedPath ResolvePath(std::string_view path, bool missingAsWritten = false);

// Calls `each` with the name of every entry of `folder` but "." and "..", read with one open
// and large reads, without a status call. False, with errno set, when the folder cannot be
// opened as one.
bool ForEachFolderEntry(const std::string& folder, const std::function<void(std::string_view)>& each);

// Splits "dir/name" into "dir" and "name"; a path without "/" has the folder "." and a path
// directly below the root the folder "/".
void SplitPath(std::string_view path, std::string& folder, std::string& name);

}  // namespace os
