// ZIP archives handed to the catalogue's restore: the input is the archive. The restore runs
// on a database folder holding the table files of its backup list, then the archive is
// extracted on its own into another folder, so that the ZIP layer's own checks (absolute
// names, ".." components, members through symbolic links, damaged members) meet names the
// restore's check would refuse first.
//
// What must hold: a restore that fails leaves every table file as it was and the folder
// without anything else; one that succeeds leaves the list's files and nothing else; and
// nothing lands outside the two folders. The folders lie three levels deep in the fuzz
// folder, so that a member that climbs out with ".." lands where the walk finds it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/archive/CatalogueArchive.h"
#include "fuzz/FuzzSupport.h"
#include "platform/rtl/Unicode.h"
#include "platform/rtl/ZipFile.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::u16string> kBackupList = {u"Books.qdbt", u"Books.qdbm", u"Books!ByTitle.qdbi"};

struct TFolders {
  fs::path Root = fuzzing::Folder().file("restore");
  fs::path Database = Root / "one" / "two" / "db";
  fs::path Loose = Root / "one" / "two" / "loose";
  fs::path Archive = Root / "backup.zip";
};

std::string OldContents(const std::u16string& file) { return "old " + Utf16ToUtf8(file); }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder (not followed into subfolders), each a regular file.
std::vector<std::u16string> RegularFiles(const fs::path& folder, bool& onlyRegular) {
  std::vector<std::u16string> names;
  onlyRegular = true;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.is_symlink()) onlyRegular = false;
    names.push_back(Utf8ToUtf16(entry.path().filename().string()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CheckDatabaseFolder(const TFolders& folders, bool restored) {
  bool onlyRegular = false;
  std::vector<std::u16string> expected = kBackupList;
  std::sort(expected.begin(), expected.end());
  if (RegularFiles(folders.Database, onlyRegular) != expected || !onlyRegular)
    fuzzing::Disagreement(restored ? "a restore left other files than the backup list's"
                                   : "a failed restore left the folder with other files");
  if (restored) return;
  for (const std::u16string& file : kBackupList)
    if (ReadAll(folders.Database / Utf16ToUtf8(file)) != OldContents(file))
      fuzzing::Disagreement("a failed restore changed a table file");
}

// Everything under the root lies in the database or extraction folder, or is the archive or
// a folder on their way.
void CheckNothingOutside(const TFolders& folders) {
  const std::vector<fs::path> allowed = {folders.Archive, folders.Root / "one", folders.Root / "one" / "two",
                                         folders.Database, folders.Loose};
  for (auto it = fs::recursive_directory_iterator(folders.Root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (std::find(allowed.begin(), allowed.end(), path) != allowed.end()) continue;
    const fs::path parent = path.parent_path();
    if (parent == folders.Database) continue;
    if (path.string().rfind(folders.Loose.string() + "/", 0) == 0) continue;
    fuzzing::Disagreement("an archive member landed outside its folder: " + path.string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFolders folders;
  fs::remove_all(folders.Root);
  fs::create_directories(folders.Database);
  fs::create_directories(folders.Loose);
  for (const std::u16string& file : kBackupList)
    std::ofstream(folders.Database / Utf16ToUtf8(file), std::ios::binary) << OldContents(file);
  std::ofstream(folders.Archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  const std::u16string archive = Utf8ToUtf16(folders.Archive.string());

  bool restored = false;
  fuzzing::Tolerate([&] {
    TCatalogueRestore restore(Utf8ToUtf16(folders.Database.string()), kBackupList);
    restore.Run(archive);
    restored = true;
  });
  CheckDatabaseFolder(folders, restored);
  fuzzing::Tolerate([&] { TZipFile::ExtractZipFile(archive, Utf8ToUtf16(folders.Loose.string())); });
  CheckNothingOutside(folders);
  return 0;
}
