/*
 * Runs TZipFile against real files on disk, going through its own writer and reader and through
 * outside tools. Small helpers write and read whole files and list a folder, so a test can compare
 * exact bytes and exact sets of names before and after a call. Archives come from Open, Add and
 * Close, or from a Python script when a member name has to be hostile or unusual. The tests
 * therefore need a shell, unzip and /usr/bin/python3 on the machine.
 */
#include "platform/rtl/ZipFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/rtl/Unicode.h"
#include "testing/RunCommand.h"
#include "testing/TempDir.h"

namespace {

using testing_support::RunCommand;
using testing_support::ShellQuote;
using testing_support::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // bytes can be read back as soon as the function returns. An existing file is truncated first.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a comparison with "" does not prove
  // that the file exists.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names of the entries of a folder, subfolders included ("sub/name").
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  // The iterator does not follow symbolic links to folders: a link is listed by its own name,
  // without what lies behind it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    names.insert(entry.path().lexically_relative(folder).string());
  return names;
}

std::string BinaryContent() {
  std::string bytes;
  // The product stays below 2^32, so nothing wraps before the shift; the bytes begin 0, 247, 238.
  // With 200000 bytes the member is larger than the 65536-byte buffer of CopyMember, so extraction
  // has to loop over several reads.
  for (unsigned i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>((i * 7919u) >> 5));
  return bytes;
}

// An archive written by Python's zipfile, so member names our own writer would never make
// can be tried. `members` is Python text: a list of (name, bytes) pairs.
void PythonArchive(const std::string& zipPath, const std::string& members) {
  const std::string script = "import zipfile, sys\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    for name, data in " + members + ":\n"
                             "        z.writestr(name, data)\n";
  // ASSERT_EQ returns from the function it stands in, which is why this helper must return void.
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(zipPath)).ExitCode, 0);
}

TEST(ZipFile, MembersAddedAreExtractedWholeAndReplaceOlderFiles) {
  TempDir source, target;
  const std::string binary = BinaryContent();
  WriteFile(source.file("K_data.qdbt"), binary);
  WriteFile(source.file("Irsz.qdbt"), "");
  WriteFile(source.file("Cimtar!NEV.qdbi"), "index bytes");
  const std::string zipPath = source.file("backup.zip");
  WriteFile(zipPath, "");  // an empty file starts a new archive

  TZipFile zip;
  zip.Open(Utf8ToUtf16(zipPath), zmReadWrite);
  for (const char* name : {"K_data.qdbt", "Irsz.qdbt", "Cimtar!NEV.qdbi"})
    zip.Add(source.file16(name), Utf8ToUtf16(name), zcDeflate);
  // Add only opened the files; their bytes are read and packed here, so the sources must keep
  // their content until this call.
  zip.Close();

  // An independent reader sees the members in order, deflated, with correct CRCs.
  EXPECT_EQ(RunCommand("unzip -Z1 " + ShellQuote(zipPath)).Output, "K_data.qdbt\nIrsz.qdbt\nCimtar!NEV.qdbi\n");
  EXPECT_NE(RunCommand("unzip -v " + ShellQuote(zipPath)).Output.find("Defl:"), std::string::npos);
  EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(zipPath)).ExitCode, 0);
  EXPECT_TRUE(TZipFile::IsValid(Utf8ToUtf16(zipPath)));

  WriteFile(target.file("K_data.qdbt"), "older and different");
  TZipFile::ExtractZipFile(Utf8ToUtf16(zipPath), target.path16());
  EXPECT_EQ(ReadFile(target.file("K_data.qdbt")), binary);
  EXPECT_EQ(ReadFile(target.file("Irsz.qdbt")), "");
  EXPECT_EQ(ReadFile(target.file("Cimtar!NEV.qdbi")), "index bytes");
  // The exact set shows that the empty member was really created, and that no ".part" file stayed
  // beside the extracted ones.
  EXPECT_EQ(Listing(target.path()), (std::set<std::string>{"K_data.qdbt", "Irsz.qdbt", "Cimtar!NEV.qdbi"}));
}

TEST(ZipFile, ReopeningAnArchiveAddsToItsMembers) {
  TempDir dir;
  WriteFile(dir.file("a.txt"), "first");
  WriteFile(dir.file("b.txt"), "second");
  const std::u16string zipName = dir.file16("two.zip");
  for (const char* name : {"a.txt", "b.txt"}) {
    TZipFile zip;
    zip.Open(zipName, zmReadWrite);  // missing the first time
    zip.Add(dir.file16(name), Utf8ToUtf16(name), zcStored);
    zip.Close();
  }
  EXPECT_EQ(RunCommand("unzip -Z1 " + ShellQuote(dir.file("two.zip"))).Output, "a.txt\nb.txt\n");
}

TEST(ZipFile, WritingANewArchiveReplacesAnOlderOneOnlyWhenClosed) {
  TempDir dir;
  WriteFile(dir.file("a.txt"), "first");
  WriteFile(dir.file("b.txt"), "second");
  const std::u16string zipName = dir.file16("backup.zip");
  {
    TZipFile zip;
    zip.Open(zipName, zmWrite);
    zip.Add(dir.file16("a.txt"), u"a.txt", zcDeflate);
    zip.Add(dir.file16("b.txt"), u"b.txt", zcDeflate);
    zip.Close();
  }
  const std::string older = ReadFile(dir.file("backup.zip"));
  {
    TZipFile zip;
    zip.Open(zipName, zmWrite);  // the older archive is still whole while the new one is made
    EXPECT_EQ(ReadFile(dir.file("backup.zip")), older);
    zip.Add(dir.file16("b.txt"), u"b.txt", zcDeflate);
  }  // abandoned, as a run that fails before Close
  // The destructor discards the pending changes, so neither the truncating mode nor the added
  // member reached the disk.
  EXPECT_EQ(ReadFile(dir.file("backup.zip")), older);
  WriteFile(dir.file("b.txt"), "third");
  {
    TZipFile zip;
    zip.Open(zipName, zmWrite);
    zip.Add(dir.file16("b.txt"), u"b.txt", zcDeflate);
    zip.Close();
  }
  // The older archive's other member does not stay.
  EXPECT_EQ(TZipFile::MemberNames(zipName), std::vector<std::u16string>{u"b.txt"});
  EXPECT_THROW(TZipFile::MemberNames(dir.file16("a.txt")), EZipException);
}

TEST(ZipFile, FailuresRaiseAndNonArchivesAreNotValid) {
  TempDir dir;
  WriteFile(dir.file("text.txt"), "not an archive at all");
  EXPECT_FALSE(TZipFile::IsValid(dir.file16("text.txt")));
  EXPECT_FALSE(TZipFile::IsValid(dir.file16("missing.zip")));
  EXPECT_THROW(TZipFile::ExtractZipFile(dir.file16("text.txt"), dir.path16()), EZipException);

  TZipFile zip;
  EXPECT_THROW(zip.Open(dir.file16("text.txt"), zmReadWrite), EZipException);
  // The failed Open above left no archive in the object, so the same object can open another one.
  zip.Open(dir.file16("new.zip"), zmReadWrite);
  EXPECT_THROW(zip.Add(dir.file16("missing.qdbt"), u"missing.qdbt", zcDeflate), EZipException);
  // On Linux a folder can be opened for reading, so it is the regular-file test in Add that
  // refuses this one.
  EXPECT_THROW(zip.Add(dir.path16(), u"folder", zcDeflate), EZipException);
  zip.Add(dir.file16("text.txt"), u"text.txt", zcDeflate);
  zip.Close();
  EXPECT_TRUE(TZipFile::IsValid(dir.file16("new.zip")));
}

TEST(ZipFile, ADamagedMemberIsDetectedAndNoFileIsReplaced) {
  TempDir source, target;
  WriteFile(source.file("good.qdbt"), "good data");
  const std::string payload(5000, 'P');
  WriteFile(source.file("bad.qdbt"), payload);
  const std::string zipPath = source.file("damaged.zip");
  TZipFile zip;
  zip.Open(Utf8ToUtf16(zipPath), zmReadWrite);
  // Stored, not deflated, so that the payload stands byte for byte in the archive and can be found
  // there. This member comes first, so its new file is already complete when the damaged one
  // fails.
  zip.Add(source.file16("good.qdbt"), u"good.qdbt", zcStored);
  zip.Add(source.file16("bad.qdbt"), u"bad.qdbt", zcStored);
  zip.Close();

  // One byte of the stored data changes: only the member's CRC can tell.
  std::string bytes = ReadFile(zipPath);
  const size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // Byte 2500 of the payload turns from P to Q. No length or offset changes, so the archive still
  // opens as consistent and the failure comes only while the member is read.
  bytes[at + payload.size() / 2] = 'Q';
  WriteFile(zipPath, bytes);

  WriteFile(target.file("good.qdbt"), "old good");
  WriteFile(target.file("bad.qdbt"), "old bad");
  EXPECT_THROW(TZipFile::ExtractZipFile(Utf8ToUtf16(zipPath), target.path16()), EZipException);
  EXPECT_EQ(ReadFile(target.file("good.qdbt")), "old good");
  EXPECT_EQ(ReadFile(target.file("bad.qdbt")), "old bad");
  EXPECT_EQ(Listing(target.path()), (std::set<std::string>{"good.qdbt", "bad.qdbt"}));
}

TEST(ZipFile, MembersInSubfoldersAreCreatedThere) {
  TempDir dir, target;
  // The four backslashes become two in the Python text and one in the member name, a\b.txt. "./"
  // has no components left and is skipped, and "docs/" already exists when the third member needs
  // it.
  PythonArchive(dir.file("sub.zip"), "[('./', b''), ('docs/', b''), ('docs/inner/readme.txt', b'read me'), ('a\\\\b.txt', b'back')]");
  TZipFile::ExtractZipFile(dir.file16("sub.zip"), target.path16());
  EXPECT_EQ(ReadFile(target.file("docs/inner/readme.txt")), "read me");
  EXPECT_EQ(ReadFile(target.file("a/b.txt")), "back");
}

TEST(ZipFile, MembersThatWouldLandOutsideTheFolderAreRefusedBeforeAnythingIsWritten) {
  TempDir outside;
  // The first four names are refused while the member list is checked. "link/evil.txt" passes that
  // check and fails in MakeFolders, after the new file for fine.txt was made, so it also tests the
  // removal of that file.
  const std::string escapes[] = {"../evil.txt", "/abs.txt", "sub/../../evil.txt", "sub\\\\..\\\\..\\\\evil.txt",
                                 "link/evil.txt"};
  for (const std::string& name : escapes) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string target = dir.file("target");
    std::filesystem::create_directory(target);
    std::filesystem::create_directory_symlink(outside.path(), target + "/link");
    PythonArchive(dir.file("escape.zip"), "[('fine.txt', b'fine'), ('" + name + "', b'evil')]");
    EXPECT_THROW(TZipFile::ExtractZipFile(dir.file16("escape.zip"), Utf8ToUtf16(target)), EZipException);
    EXPECT_EQ(Listing(target), (std::set<std::string>{"link"}));
    EXPECT_TRUE(Listing(outside.path()).empty());
    // The parent of the target is listed too, because "../evil.txt" would land there.
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"target", "target/link", "escape.zip"}));
  }
}

}  // namespace
