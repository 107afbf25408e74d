/*
 * Restores the catalogue's table files from a ZIP archive by renaming whole files, and tests
 * whether a new archive could be created. A restore runs Check, Extract and Replace in that order,
 * since Replace takes its new files from the staging folder that Extract fills. The lists of files
 * set aside and moved in record how far Replace came. RollBack undoes exactly what they name, both
 * when Replace fails and when the object is destroyed.
 */
#include "app/core/archive/CatalogueArchive.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/os/File.h"
#include "platform/os/FileSystem.h"
#include "platform/os/OsError.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"
#include "platform/rtl/ZipFile.h"

namespace {

// `folder` is already UTF-8 while `name` is UTF-16, so only the name is converted.
std::string InFolder(std::string_view folder, std::u16string_view name) {
  return std::string(folder) + "/" + Utf16ToUtf8(name);
}

// The reason is read from the last OS error, so this must be called straight after the failed
// call, before another one can change that value.
[[noreturn]] void FailFile(std::u16string_view text, std::u16string_view file) {
  throw EInOutError(Format(u"%s: %s (%s)", {text, file, os::SysErrorMessage(os::GetLastOsError())}));
}

// A new folder of a unique name inside `folder`.
std::string MakeUniqueFolder(const std::u16string& folder, std::string_view prefix) {
  const std::optional<std::string> made = os::CreateUniqueFolder(Utf16ToUtf8(folder) + "/" + std::string(prefix));
  if (!made) {
    // The failure is in errno here, while FailFile reads the last OS error, so it is carried over
    // first.
    os::SetLastOsErrorFromErrno();
    FailFile(u"Cannot create a work folder in", folder);
  }
  return *made;
}

// Both separators are refused, so "sub\x" fails as well as "sub/x", and "." and ".." cannot pass
// as file names.
bool IsBareName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string_view::npos;
}

}  // namespace

bool CanCreateArchive(std::u16string_view archiveName) {
  const std::filesystem::path path(Utf16ToUtf8(archiveName));
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  // A name such as "x.zip" has no parent path, so the current folder is tested instead.
  return os::CanCreateFileIn(path.has_parent_path() ? path.parent_path().string() : std::string("."));
}

TCatalogueRestore::TCatalogueRestore(std::u16string folder, std::vector<std::u16string> files)
    : folder_(std::move(folder)), files_(std::move(files)) {}

// The roll back comes first because it may move new files into staging, which is deleted next. The
// set-aside folder goes only when setAside_ is empty; otherwise it still holds the sole copies of
// old table files.
TCatalogueRestore::~TCatalogueRestore() {
  RollBack();
  std::error_code ignored;
  if (!staging_.empty()) std::filesystem::remove_all(staging_, ignored);
  if (!aside_.empty() && setAside_.empty()) std::filesystem::remove_all(aside_, ignored);
}

void TCatalogueRestore::Check(std::u16string_view archiveName) {
  if (!TZipFile::IsValid(archiveName))
    throw ENotCatalogueBackup(Format(u"Nem ZIP tömörítvény: %s", {archiveName}));
  std::vector<std::u16string> members = TZipFile::MemberNames(archiveName);
  for (const std::u16string& member : members) {
    if (!IsBareName(member)) throw ENotCatalogueBackup(Format(u"A tömörítvényben mappa is szerepel: %s", {member}));
    if (std::find(files_.begin(), files_.end(), member) == files_.end())
      throw ENotCatalogueBackup(Format(u"A tömörítvényben a katalógushoz nem tartozó állomány van: %s", {member}));
  }
  // Sorting puts equal names side by side for adjacent_find and is also what binary_search below
  // relies on.
  std::sort(members.begin(), members.end());
  if (std::adjacent_find(members.begin(), members.end()) != members.end())
    throw ENotCatalogueBackup(u"A tömörítvény egy állományt kétszer tartalmaz");
  // Members are known by now to be distinct and in the list, so once each listed file is found
  // too, the two sets are equal.
  for (const std::u16string& file : files_)
    if (!std::binary_search(members.begin(), members.end(), file))
      throw ENotCatalogueBackup(Format(u"Hiányzik a tömörítvényből: %s", {file}));

  // A handle that shares nothing conflicts with any other handle on the file.
  const std::string folder = Utf16ToUtf8(folder_);
  for (const std::u16string& file : files_) {
    const std::string path = InFolder(folder, file);
    // A table file that does not exist yet is no obstacle; the restore simply brings it in.
    if (!std::filesystem::exists(path)) continue;
    const os::FileHandle handle = os::CreateFile(path, os::GENERIC_READ | os::GENERIC_WRITE, 0, os::OPEN_EXISTING);
    if (handle == os::INVALID_HANDLE_VALUE) FailFile(u"Table file in use", file);
    // The handle is closed at once, so another program may still open the file before Replace,
    // which therefore has to cope with a failing move.
    os::CloseHandle(handle);
  }
}

void TCatalogueRestore::Extract(std::u16string_view archiveName) {
  // staging_ is set before extraction starts, so the destructor removes a half-filled folder when
  // ExtractZipFile raises.
  staging_ = MakeUniqueFolder(folder_, ".restore-");
  TZipFile::ExtractZipFile(archiveName, Utf8ToUtf16(staging_));
}

void TCatalogueRestore::Replace() {
  const std::string folder = Utf16ToUtf8(folder_);
  aside_ = MakeUniqueFolder(folder_, ".replaced-");
  try {
    for (const std::u16string& file : files_) {
      const std::string path = InFolder(folder, file);
      if (!std::filesystem::exists(path)) continue;
      if (!os::MoveFile(path, InFolder(aside_, file))) FailFile(u"Cannot move the table file aside", file);
      // Recorded only after the move succeeded, so RollBack never looks for a file that was not
      // moved.
      setAside_.push_back(file);
    }
    for (const std::u16string& file : files_) {
      if (!os::MoveFile(InFolder(staging_, file), InFolder(folder, file)))
        FailFile(u"Cannot move the restored table file in", file);
      movedIn_.push_back(file);
    }
  } catch (...) {
    // The exception already carries its text, so the renames done here cannot change the reason it
    // reports.
    RollBack();
    throw;
  }
  // This is the point of no return: with both lists empty, the destructor's RollBack has nothing
  // to undo. Clearing them after the deletion would risk pulling the new files out again.
  movedIn_.clear();
  setAside_.clear();
  std::error_code ignored;
  std::filesystem::remove_all(aside_, ignored);
  aside_.clear();
}

void TCatalogueRestore::Run(std::u16string_view archiveName) {
  Check(archiveName);
  Extract(archiveName);
  Replace();
}

void TCatalogueRestore::RollBack() {
  const std::string folder = Utf16ToUtf8(folder_);
  // Plain renames: these files are ours again, and nothing may stop their return.
  std::error_code ignored;
  // New files leave first, which frees the names for the old ones returning below.
  for (auto file = movedIn_.rbegin(); file != movedIn_.rend(); ++file)
    std::filesystem::rename(InFolder(folder, *file), InFolder(staging_, *file), ignored);
  // Emptied so that a second call, from the destructor after a failed Replace, does not repeat
  // these moves.
  movedIn_.clear();
  std::vector<std::u16string> left;
  for (const std::u16string& file : setAside_) {
    std::filesystem::rename(InFolder(aside_, file), InFolder(folder, file), ignored);
    // rename resets the error code on success, so this tells about this file alone and not an
    // earlier one.
    if (ignored) left.push_back(file);
  }
  setAside_ = std::move(left);  // whatever could not return stays in the set-aside folder
}
