/*
 * Runs whole and partial restores on a small made-up database folder and compares the folder's
 * entries and bytes before and after. Archives come from Python's zipfile, so member names and
 * contents can be chosen freely. Failures are provoked in each step: unsuitable members for Check,
 * a damaged one for Extract and a file held open for Replace. In each of these the folder must end
 * up as it began, with no work folder left once the restore object is gone.
 */
#include "app/core/archive/CatalogueArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/os/File.h"
#include "platform/rtl/Unicode.h"
#include "platform/rtl/ZipFile.h"
#include "testing/RunCommand.h"
#include "testing/TempDir.h"

namespace {

using testing_support::RunCommand;
using testing_support::ShellQuote;
using testing_support::TempDir;

using Files = std::map<std::string, std::string>;  // name -> bytes

// The order matters: "K_data.qdbt" is last, so a move that fails on it comes after three that
// succeeded.
const std::vector<std::u16string> kList{u"Cimtar!NEV.qdbi", u"Cimtar.qdbt", u"K_data.qdbb", u"K_data.qdbt"};

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every entry of a folder with its bytes ("<folder>" for a subfolder).
Files Contents(const std::string& folder) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        entry.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The tag goes into the bytes, as in "saved of Cimtar.qdbt", so a comparison tells restored files
// from current ones.
Files TableFiles(const std::string& tag) {
  Files files;
  for (const std::u16string& name : kList) files[Utf16ToUtf8(name)] = tag + " of " + Utf16ToUtf8(name);
  return files;
}

// An archive written by Python's zipfile, so that names our writer never makes can be tried.
void PythonArchive(const std::string& zipPath, const Files& members) {
  std::string list = "[";
  // Builds a Python list of pairs such as [('a.txt','x'),]; Python accepts the trailing comma. A
  // map iterates in name order, so members are written sorted by name.
  for (const auto& [name, bytes] : members) list += "(" + ShellQuote(name) + "," + ShellQuote(bytes) + "),";
  list += "]";
  // ShellQuote gives single-quoted texts, which Python reads as string literals.
  const std::string script = "import zipfile, sys\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                             "    for n, d in " + list + ": z.writestr(n, d)\n";
  // With python3 -c, the first argument after the script is sys.argv[1], here the archive path.
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(zipPath)).ExitCode, 0);
}

class CatalogueArchiveTest : public ::testing::Test {
protected:
  CatalogueArchiveTest() {
    std::filesystem::create_directory(database);
    for (const auto& [name, bytes] : TableFiles("current")) WriteFile(database + "/" + name, bytes);
    // A file outside the list, which a restore must neither replace nor remove.
    WriteFile(database + "/db.qdbd", "control file");
  }
  // Declared before the two paths because members are initialized in declaration order and both
  // paths are built from it.
  TempDir dir;
  const std::string database = dir.file("db");
  const std::string archive = dir.file("backup.zip");
};

TEST_F(CatalogueArchiveTest, ARestoreReplacesExactlyTheTableFilesAndLeavesNothingBehind) {
  PythonArchive(archive, TableFiles("saved"));
  // The restore object is a temporary, so its destructor has run by the end of this statement and
  // the comparison below sees the final state of the folder.
  TCatalogueRestore(Utf8ToUtf16(database), kList).Run(Utf8ToUtf16(archive));
  Files expected = TableFiles("saved");
  expected["db.qdbd"] = "control file";
  EXPECT_EQ(Contents(database), expected);
}

TEST_F(CatalogueArchiveTest, ArchivesThatAreNoBackupOfTheCatalogueAreRefusedAndChangeNothing) {
  const Files before = Contents(database);
  struct Case {
    const char* what;
    Files members;
  };
  // The other sets are copied here, before withFolder gets its extra member, so each case differs
  // from a good archive in a single point.
  Files withFolder = TableFiles("saved"), withParent = withFolder, absolute = withFolder, foreign = withFolder,
        missing = withFolder, backslash = withFolder;
  withFolder["sub/Cimtar.qdbt"] = "x";
  withParent["../Cimtar.qdbt"] = "x";
  absolute["/tmp/Cimtar.qdbt"] = "x";
  // "\K" is not an escape sequence in Python, so the member name keeps its backslash.
  backslash["sub\\K_data.qdbt"] = "x";
  foreign["readme.txt"] = "x";
  missing.erase("K_data.qdbb");
  const Case cases[] = {{"a folder part", withFolder}, {"a parent folder", withParent}, {"an absolute name", absolute},
                        {"a backslash", backslash},    {"a foreign member", foreign},  {"a missing table file", missing},
                        {"an unrelated archive", {{"a.txt", "x"}}}};
  for (const Case& c : cases) {
    PythonArchive(archive, c.members);
    EXPECT_THROW(TCatalogueRestore(Utf8ToUtf16(database), kList).Run(Utf8ToUtf16(archive)), ENotCatalogueBackup)
        << c.what;
    EXPECT_EQ(Contents(database), before) << c.what;
  }
  // Not even a ZIP archive, so Check refuses it before asking for member names.
  WriteFile(archive, "not a zip archive");
  EXPECT_THROW(TCatalogueRestore(Utf8ToUtf16(database), kList).Run(Utf8ToUtf16(archive)), ENotCatalogueBackup);
  EXPECT_EQ(Contents(database), before);
  EXPECT_EQ(Contents(dir.path()).size(), 2u);  // the database folder and the archive: nothing outside
}

TEST_F(CatalogueArchiveTest, ADamagedMemberIsFoundWhileExtractingAndChangesNoTableFile) {
  Files members = TableFiles("saved");
  members["K_data.qdbt"] = std::string(4000, 'k');
  PythonArchive(archive, members);
  // Flip a byte inside the compressed data of the last member: its CRC no longer matches.
  std::string bytes = Contents(dir.path())["backup.zip"];
  // The first "PK\x01\x02" starts the central directory, so searching backwards from it finds the
  // name in the last member's local header. The name is 11 bytes long and the data follows it; 4
  // more bytes land inside the compressed data.
  const size_t at = bytes.rfind("K_data.qdbt", bytes.find("PK\x01\x02")) + 11 + 4;
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  WriteFile(archive, bytes);
  const Files before = Contents(database);
  {
    TCatalogueRestore restore(Utf8ToUtf16(database), kList);
    // Passes, because Check looks at names and not at the members' contents.
    restore.Check(Utf8ToUtf16(archive));
    EXPECT_THROW(restore.Extract(Utf8ToUtf16(archive)), EZipException);
    // One entry more than before: the staging folder stays until the closing brace below destroys
    // the object.
    EXPECT_EQ(Contents(database).size(), before.size() + 1);  // the staging folder, until the end
  }
  EXPECT_EQ(Contents(database), before);
}

TEST_F(CatalogueArchiveTest, ATableFileHeldByAnotherProgramRefusesTheRestoreUpFront) {
  PythonArchive(archive, TableFiles("saved"));
  const Files before = Contents(database);
  // The handle shares reading and writing, yet it still conflicts with Check's request, which
  // shares nothing. The restore therefore stops before any work folder is made.
  const os::FileHandle held =
      os::CreateFile(database + "/K_data.qdbt", os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE,
                     os::OPEN_EXISTING);
  ASSERT_NE(held, os::INVALID_HANDLE_VALUE);
  EXPECT_THROW(TCatalogueRestore(Utf8ToUtf16(database), kList).Run(Utf8ToUtf16(archive)), EInOutError);
  EXPECT_EQ(Contents(database), before);
  os::CloseHandle(held);
}

TEST_F(CatalogueArchiveTest, AFailureWhileReplacingMovesTheOldFilesBack) {
  PythonArchive(archive, TableFiles("saved"));
  const Files before = Contents(database);
  {
    TCatalogueRestore restore(Utf8ToUtf16(database), kList);
    restore.Check(Utf8ToUtf16(archive));
    restore.Extract(Utf8ToUtf16(archive));
    // Another program opens the last table file after the check, without delete sharing.
    const os::FileHandle held = os::CreateFile(database + "/K_data.qdbt", os::GENERIC_READ,
                                               os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_EXISTING);
    ASSERT_NE(held, os::INVALID_HANDLE_VALUE);
    // Three files are already set aside when the fourth, the held one, refuses to move. RollBack
    // returns those three, and no new file has been moved in yet.
    EXPECT_THROW(restore.Replace(), EInOutError);
    os::CloseHandle(held);
  }
  EXPECT_EQ(Contents(database), before);
}

TEST(CatalogueArchive, ATargetIsTestedWithoutTouchingAnOlderArchive) {
  TempDir dir;
  WriteFile(dir.file("old.zip"), "older archive");
  EXPECT_TRUE(CanCreateArchive(dir.file16("old.zip")));
  EXPECT_TRUE(CanCreateArchive(dir.file16("new.zip")));
  // The scratch file is gone again, "new.zip" was not created and the older archive kept its
  // bytes.
  EXPECT_EQ(Contents(dir.path()), (Files{{"old.zip", "older archive"}}));
  // The parent folder does not exist here, while in the next case the name itself is a folder.
  EXPECT_FALSE(CanCreateArchive(dir.file16("missing/new.zip")));
  EXPECT_FALSE(CanCreateArchive(dir.path16()));
}

}  // namespace
