#pragma once
// The parts of table paths the catalogue's units work with ("/" separated, see vnUtils.h):
// the folder with its trailing "/", the file name, the base name without folder and
// extension, and the extension with its dot. Names compare under the built-in collation.
#include <string>
#include <string_view>

#include "engine/foundation/text/vnCollation.h"

namespace catalog_paths {

inline bool SameName(std::u16string_view A, std::u16string_view B) { return CompareTextBuiltIn(A, B) == 0; }

// The folder part with its trailing "/", empty without one.
inline std::u16string DirectoryPart(std::u16string_view Path) {
  const size_t slash = Path.find_last_of(u'/');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(Path.substr(0, slash + 1));
}

// DirectoryPart without its trailing "/" (the form the services choose a file system by).
inline std::u16string FolderOf(std::u16string_view Path) {
  std::u16string folder = DirectoryPart(Path);
  if (!folder.empty()) folder.pop_back();
  return folder;
}

inline std::u16string FilePart(std::u16string_view Path) {
  const size_t slash = Path.find_last_of(u'/');
  return std::u16string(slash == std::u16string_view::npos ? Path : Path.substr(slash + 1));
}

// The extension with its dot, empty without one.
inline std::u16string ExtensionOf(std::u16string_view Path) {
  const std::u16string file = FilePart(Path);
  const size_t dot = file.find_last_of(u'.');
  return dot == std::u16string::npos ? std::u16string() : file.substr(dot);
}

inline bool HasExtension(std::u16string_view Path) { return !ExtensionOf(Path).empty(); }

// The file name without folder and extension.
inline std::u16string BaseNameOf(std::u16string_view Path) {
  const std::u16string file = FilePart(Path);
  return file.substr(0, file.size() - ExtensionOf(Path).size());
}

// Whether Path lies in Folder (its trailing "/" optional) or in a folder inside it.
inline bool InFolder(std::u16string_view Path, std::u16string_view Folder) {
  if (Folder.empty()) return false;
  std::u16string prefix(Folder);
  if (prefix.back() != u'/') prefix += u'/';
  return Path.size() > prefix.size() && SameName(Path.substr(0, prefix.size()), prefix);
}

// The first four characters are "sys_".
inline bool HasSystemPrefix(std::u16string_view Name) {
  constexpr std::u16string_view kPrefix = u"sys_";
  return Name.size() >= kPrefix.size() && SameName(Name.substr(0, kPrefix.size()), kPrefix);
}

}  // namespace catalog_paths
