/*
 * Translates the library's file modes into calls of os::CreateFile and makes names absolute. The
 * open functions share one decoder and differ in what happens to a missing file and in how the
 * name is looked up. Creating and opening for sync pass fixed rights instead of a mode.
 */
#include "platform/rtl/FileUtils.h"

#include <unistd.h>

#include <vector>

#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "platform/rtl/Unicode.h"

namespace {

// Opens by the mode's access and sharing nibbles (see FileOpen) with the disposition given.
int OpenByMode(std::u16string_view fileName, uint32_t mode, os::CreationDisposition disposition,
               os::NameLookup lookup = os::NameLookup::kAnyCase) {
  static constexpr uint32_t kAccess[] = {os::GENERIC_READ, os::GENERIC_WRITE,
                                         os::GENERIC_READ | os::GENERIC_WRITE};
  // Indexed by the sharing nibble; 0 and 1 both share nothing.
  static constexpr uint32_t kShare[] = {0, 0, os::FILE_SHARE_READ, os::FILE_SHARE_WRITE,
                                        os::FILE_SHARE_READ | os::FILE_SHARE_WRITE};
  // For example 0x22 gives access 2 and share 2: read and write for this handle, reading for
  // others.
  const uint32_t access = mode & 0x0F, share = (mode & 0xF0) >> 4;
  // Both indexes are checked before the tables are used, and the error is set here because no
  // system call is made that would set it.
  if (access > 2 || share > 4) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return -1;
  }
  return os::CreateFile(Utf16ToUtf8(fileName), kAccess[access], kShare[share], disposition, lookup);
}

}  // namespace

int FileOpen(std::u16string_view fileName, uint32_t mode) { return OpenByMode(fileName, mode, os::OPEN_EXISTING); }

int FileOpenOrCreate(std::u16string_view fileName, uint32_t mode) {
  return OpenByMode(fileName, mode, os::OPEN_ALWAYS);
}

int FileOpenOrCreateAsWritten(std::u16string_view fileName, uint32_t mode) {
  return OpenByMode(fileName, mode, os::OPEN_ALWAYS, os::NameLookup::kAsWritten);
}

int FileOpenForSync(std::u16string_view fileName) {
  return os::CreateFile(Utf16ToUtf8(fileName), 0, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE,
                        os::OPEN_EXISTING);
}

int FileCreate(std::u16string_view fileName) {
  return os::CreateFile(Utf16ToUtf8(fileName), os::GENERIC_READ | os::GENERIC_WRITE, 0,
                        os::CREATE_ALWAYS);
}

std::u16string ExpandFileName(std::u16string_view fileName) {
  std::u16string full;
  if (fileName.empty() || fileName.front() != u'/') {
    std::vector<char> cwd(4096);
    if (getcwd(cwd.data(), cwd.size())) full = Utf8ToUtf16(cwd.data());
    full += u'/';
  }
  full += fileName;
  // Resolve "." and ".." component by component.
  std::vector<std::u16string_view> parts;
  // rest and parts are views into full, so full must not change until out is built.
  std::u16string_view rest = full;
  while (!rest.empty()) {
    const size_t slash = rest.find(u'/');
    const std::u16string_view part = rest.substr(0, slash);
    rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
    // Empty parts come from the leading slash and from doubled ones; skipping them folds "a//b"
    // into "a/b".
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // With no parts left, ".." is dropped, so the path cannot climb above the root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::u16string out;
  for (const auto& part : parts) (out += u'/') += part;
  // With no components left the result is the root. Otherwise a closing slash is kept if the given
  // name had one, so an empty name gives the current directory without one.
  if (out.empty() || (!fileName.empty() && fileName.back() == u'/')) out += u'/';
  return out;
}
