#include "engine/foundation/files/vnFileSystem.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/vnCompoundFile.h"
#include "platform/os/OsError.h"
#include "platform/rtl/Unicode.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/TempDir.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// Runs `body` in a child process and returns its exit code.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The operating-system file system with recorded transfers and injectable failures.
class RecordingFileSystem : public TvnOSFileSystem {
public:
  std::vector<int32_t> reads, writes;
  int failReadAt = -1;   // the read (counted from 0) that fails with error 33
  int failWriteAt = -1;  // the write that reports fewer bytes, with error 112
  int32_t lockResult = 1;

  int32_t FileRead(TvnFileHandle h, int64_t pos, void* data, int32_t count) override {
    reads.push_back(count);
    if (static_cast<int>(reads.size()) - 1 == failReadAt) {
      SetLastError(os::ERROR_LOCK_VIOLATION);
      return -1;
    }
    return TvnOSFileSystem::FileRead(h, pos, data, count);
  }
  int32_t FileWrite(TvnFileHandle h, int64_t pos, const void* data, int32_t count) override {
    writes.push_back(count);
    if (static_cast<int>(writes.size()) - 1 == failWriteAt) {
      SetLastError(os::ERROR_DISK_FULL);
      return count / 2;
    }
    return TvnOSFileSystem::FileWrite(h, pos, data, count);
  }
  int32_t LockFile(TvnFileHandle h, int64_t start, int64_t end, bool write) override {
    return lockResult == 1 ? TvnOSFileSystem::LockFile(h, start, end, write) : lockResult;
  }
  int32_t TestLockFile(TvnFileHandle h, int64_t start, int64_t end) override {
    return lockResult == 1 ? TvnOSFileSystem::TestLockFile(h, start, end) : lockResult;
  }
};

}  // namespace

TEST(vnFileSystem, OperatingSystemFilesReadWriteAndSize) {
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  fs.SetBaseDirectory(dir.path16());
  EXPECT_EQ(fs.BaseDirectory(), dir.path16());
  EXPECT_EQ(fs.PageSize(), 8192);
  EXPECT_TRUE(TvnFileSystem::IsValidHandle(0));
  EXPECT_FALSE(TvnFileSystem::IsValidHandle(-1));

  const TvnFileHandle h = fs.CreateFile(u"t.qdbt");
  ASSERT_TRUE(TvnFileSystem::IsValidHandle(h));
  EXPECT_EQ(fs.FileWrite(h, 0, "0123456789", 10), 10);
  EXPECT_EQ(fs.GetFileSize(h), 10);
  char buf[16] = {};
  EXPECT_EQ(fs.FileRead(h, 6, buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(fs.FileRead(h, -1, buf, 4), 0);
  EXPECT_FALSE(fs.EndOfFile(h, 9));
  EXPECT_TRUE(fs.EndOfFile(h, 10));
  fs.SetFileSize(h, 20);  // grows only by writing
  EXPECT_EQ(fs.GetFileSize(h), 10);
  fs.SetFileSize(h, 4);
  EXPECT_EQ(fs.GetFileSize(h), 4);
  fs.CloseFile(h);
  fs.CloseFile(-1);  // ignored
  EXPECT_THROW(fs.GetFileSize(h), Exception);
  try {
    fs.GetFileSize(h);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Windows cannot determine file size (6).");
  }
  EXPECT_EQ(ReadFile(dir.file("t.qdbt")), "0123");

  EXPECT_EQ(fs.OpenFile(u"missing.qdbt", 0x40), -1);
  EXPECT_EQ(fs.LastError(), 2u);
  EXPECT_EQ(fs.OpenFile(u"t.qdbt", 0x03), -1);  // access above 2
  EXPECT_EQ(fs.OpenFile(u"t.qdbt", 0x50), -1);  // sharing above 0x40
  EXPECT_EQ(TvnFileSystem::GetErrorMessage(1000), u"No locking support");
  EXPECT_EQ(TvnFileSystem::GetErrorMessage(1001), u"Unknown reason");
  EXPECT_EQ(TvnFileSystem::GetErrorMessage(2), u"The system cannot find the file specified.");
}

TEST(vnFileSystem, ExpandsNamesAgainstTheBaseDirectory) {
  TvnOSFileSystem fs;
  EXPECT_EQ(fs.ExpandFileName(u"x.qdbt"), u"x.qdbt");
  fs.SetBaseDirectory(u"/srv/Data");
  EXPECT_EQ(fs.ExpandFileName(u"../x.qdbt"), u"/srv/x.qdbt");
  EXPECT_EQ(fs.ExpandFileName(u"./x.qdbt"), u"/srv/Data/x.qdbt");
  EXPECT_EQ(fs.ExpandFileName(u"x.qdbt"), u"/srv/Data/x.qdbt");
  EXPECT_EQ(fs.ExpandFileName(u"/other/y"), u"/other/y");
  EXPECT_EQ(fs.ExpandFileName(u""), u"/srv/Data/");
}

namespace {

// The base class's open-or-create over the operating system's calls.
class GenericOpenOrCreate : public TvnOSFileSystem {
public:
  TvnFileHandle OpenOrCreateFile(const std::u16string& filePath, uint32_t mode) override {
    return TvnFileSystem::OpenOrCreateFile(filePath, mode);
  }
};

}  // namespace

TEST(vnFileSystem, OpenOrCreateKeepsExistingFilesAndSharesNewOnes) {
  TvnOSFileSystem os;
  GenericOpenOrCreate generic;
  for (TvnOSFileSystem* fs : {&os, static_cast<TvnOSFileSystem*>(&generic)}) {
    testing_support::TempDir dir;
    WriteFile(dir.file("Old.qdbl"), "data");
    fs->SetBaseDirectory(dir.path16());
    // A missing file is made empty and shared as asked: another opener gets in at once.
    const TvnFileHandle made = fs->OpenOrCreateFile(u"new.qdbl", fmOpenReadWrite | fmShareDenyNone);
    ASSERT_GE(made, 0);
    EXPECT_EQ(fs->GetFileSize(made), 0);
    const TvnFileHandle other = fs->OpenFile(u"new.qdbl", fmOpenReadWrite | fmShareDenyNone);
    EXPECT_GE(other, 0);
    fs->CloseFile(other);
    fs->CloseFile(made);
    // An existing one is opened as it is, found in any letter case.
    const TvnFileHandle old = fs->OpenOrCreateFile(u"OLD.qdbl", fmOpenReadWrite | fmShareDenyNone);
    ASSERT_GE(old, 0);
    EXPECT_EQ(fs->GetFileSize(old), 4);
    // A holder that shares nothing refuses it; a missing folder is not made.
    const TvnFileHandle exclusive = fs->OpenFile(u"new.qdbl", fmOpenReadWrite | fmShareExclusive);
    ASSERT_GE(exclusive, 0);
    EXPECT_EQ(fs->OpenOrCreateFile(u"new.qdbl", fmOpenReadWrite | fmShareDenyNone), -1);
    EXPECT_EQ(fs->LastError(), 32u);
    EXPECT_EQ(ReadFile(dir.file("Old.qdbl")), "data");
    fs->CloseFile(exclusive);
    fs->CloseFile(old);
    EXPECT_EQ(fs->OpenOrCreateFile(u"sub/x.qdbl", fmOpenReadWrite | fmShareDenyNone), -1);
    EXPECT_EQ(fs->LastError(), 3u);
  }
}

TEST(vnFileSystem, ShareModesAndPhysicallyExclusiveOpens) {
  testing_support::TempDir dir;
  WriteFile(dir.file("T.qdbt"), "data");
  TvnOSFileSystem fs;
  fs.SetBaseDirectory(dir.path16());
  // Existing files are found whatever the case of the name.
  const TvnFileHandle shared = fs.OpenFile(u"t.QDBT", 0x42);
  ASSERT_GE(shared, 0);
  const TvnFileHandle second = fs.OpenFile(u"t.qdbt", 0x40);
  EXPECT_GE(second, 0);
  fs.CloseFile(second);
  EXPECT_EQ(fs.OpenFile(u"t.qdbt", 0x12), -1);
  EXPECT_EQ(fs.LastError(), 32u);
  fs.CloseFile(shared);

  fs.SetPhysicallyExclusive(true);
  const TvnFileHandle exclusive = fs.OpenFile(u"t.qdbt", 0x42);  // opens as 0x12
  ASSERT_GE(exclusive, 0);
  TvnOSFileSystem other;
  other.SetBaseDirectory(dir.path16());
  EXPECT_EQ(other.OpenFile(u"t.qdbt", 0x40), -1);
  EXPECT_EQ(other.LastError(), 32u);
  // A file another handle holds open cannot be deleted or renamed away.
  EXPECT_FALSE(other.DeleteFile(u"t.qdbt"));
  EXPECT_EQ(other.LastError(), 32u);
  EXPECT_FALSE(other.RenameFile(u"t.qdbt", u"u.qdbt"));
  fs.CloseFile(exclusive);
  EXPECT_TRUE(other.RenameFile(u"t.qdbt", u"u.qdbt"));
  EXPECT_TRUE(other.DeleteFile(u"U.qdbt"));
  EXPECT_FALSE(other.FileExists(u"u.qdbt"));
}

TEST(vnFileSystem, DirectorySearchAndFolders) {
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  fs.SetBaseDirectory(dir.path16());
  EXPECT_TRUE(fs.CreateDir(u"Sub"));
  EXPECT_FALSE(fs.CreateDir(u"sub"));
  EXPECT_EQ(fs.LastError(), 183u);
  WriteFile(dir.file("Sub/a.qdbt"), "12345");
  WriteFile(dir.file("Sub/a!idx.qdbi"), "");
  EXPECT_TRUE(fs.DirectoryExists(u"sub/"));
  EXPECT_FALSE(fs.DirectoryExists(u"sub/a.qdbt"));
  EXPECT_TRUE(fs.CreateDir(u"Var"));
  WriteFile(dir.file("Var/.hidden"), "");
  WriteFile(dir.file("Var/b.qdbt"), "");
  WriteFile(dir.file("Var/B.QDBT"), "");
  // A folder and a file whose names differ in letter case only: the exact name decides.
  EXPECT_TRUE(fs.CreateDir(u"Var/Dup"));
  WriteFile(dir.file("Var/DUP"), "");
  // Names found by a lookup and names left to the search answer alike.
  const std::pair<const char16_t*, bool> exists[] = {
      {u"Sub/a.qdbt", true},      {u"SUB/A.QDBT", true},  {u"Sub", false},
      {u"nowhere/a.qdbt", false}, {u"Sub/*.qdbt", true},  {u"Var/.hidden", false},
      {u"Var/b.Qdbt", true},      {u"Sub/c.qdbt", false}, {u"Sub/a.qdb?", true},
      {u"sub/A.QDBT.", true},     {u"Sub/á.qdbt", false}, {u"Var/Dup", false},
      {u"Var/DUP", true}};
  for (const auto& [name, expected] : exists) EXPECT_EQ(fs.FileExists(name), expected) << Utf16ToUtf8(name);
  const std::pair<const char16_t*, bool> folders[] = {
      {u"Sub", true}, {u"sub", true}, {u"Var/Dup", true}, {u"Var/Dup/", true}, {u"Var/b.qdbt", false},
      {u"nowhere", false}};
  for (const auto& [name, expected] : folders)
    EXPECT_EQ(fs.DirectoryExists(name), expected) << Utf16ToUtf8(name);
  // As written: no other letter case, no pattern, no hidden entry, no folder.
  const std::pair<const char16_t*, bool> asWritten[] = {
      {u"Sub/a.qdbt", true}, {u"SUB/A.QDBT", false}, {u"Sub/A.qdbt", false}, {u"Sub", false},
      {u"Sub/*.qdbt", false}, {u"Var/.hidden", false}, {u"Var/B.QDBT", true}, {u"Sub/c.qdbt", false}};
  for (const auto& [name, expected] : asWritten)
    EXPECT_EQ(fs.FileExistsAsWritten(name), expected) << Utf16ToUtf8(name);

  TvnFindFileRec rec;
  EXPECT_FALSE(fs.FindFirstFile(u"*.*", 0, rec));  // directories are not asked for
  EXPECT_EQ(fs.LastError(), 2u);
  EXPECT_FALSE(fs.FindNextFile(rec));
  fs.FindFileClose(rec);
  ASSERT_TRUE(fs.FindFirstFile(u"*.*", faDirectory, rec));
  EXPECT_EQ(rec.Name, u"Sub");
  EXPECT_EQ(rec.Attr, faDirectory);
  fs.FindFileClose(rec);
  std::vector<std::u16string> names;
  for (bool f = fs.FindFirstFile(u"sub/a*.qdb?", 0, rec); f; f = fs.FindNextFile(rec))
    names.push_back(rec.Name + u":" + std::u16string(1, char16_t('0' + rec.Size)));
  fs.FindFileClose(rec);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a!idx.qdbi:0", u"a.qdbt:5"}));

  EXPECT_FALSE(fs.RemoveDir(u"Sub"));
  EXPECT_EQ(fs.LastError(), 145u);
  EXPECT_TRUE(fs.DeleteFile(u"Sub/a.qdbt"));
  EXPECT_TRUE(fs.DeleteFile(u"Sub/a!idx.qdbi"));
  EXPECT_TRUE(fs.RemoveDir(u"Sub"));
  EXPECT_FALSE(fs.DirectoryExists(u"Sub"));
}

TEST(vnFileSystem, CopyFileCopiesExactlyAndIntoDirectories) {
  testing_support::TempDir dir;
  const std::string data = Pattern(10000);
  WriteFile(dir.file("src.qdbt"), data);
  RecordingFileSystem fs;
  fs.SetBaseDirectory(dir.path16());
  ASSERT_TRUE(fs.CopyFile(u"src.qdbt", u"copy.qdbt"));
  EXPECT_EQ(fs.reads, (std::vector<int32_t>{4096, 4096, 4096}));
  EXPECT_EQ(fs.writes, (std::vector<int32_t>{4096, 4096, 1808}));
  EXPECT_EQ(ReadFile(dir.file("copy.qdbt")), data);

  ASSERT_TRUE(fs.CreateDir(u"Backup"));
  ASSERT_TRUE(fs.CopyFile(u"src.qdbt", u"backup/"));
  EXPECT_EQ(ReadFile(dir.file("Backup/src.qdbt")), data);

  EXPECT_FALSE(fs.CopyFile(u"none.qdbt", u"x.qdbt"));
  EXPECT_EQ(fs.LastError(), 2u);
  EXPECT_FALSE(fs.CopyFile(u"src.qdbt", u"no/such/dir.qdbt"));
  EXPECT_EQ(fs.LastError(), 3u);
}

TEST(vnFileSystem, CopyFileReportsAFailedReadOrWrite) {
  testing_support::TempDir dir;
  WriteFile(dir.file("src.qdbt"), Pattern(10000));
  RecordingFileSystem fs;
  fs.SetBaseDirectory(dir.path16());
  fs.failReadAt = 1;
  EXPECT_FALSE(fs.CopyFile(u"src.qdbt", u"copy.qdbt"));
  EXPECT_EQ(fs.LastError(), 33u);  // the error of the failed read, kept over the closes
  EXPECT_FALSE(fs.FileExists(u"copy.qdbt"));  // no truncated copy is left
  fs.failReadAt = -1;
  fs.failWriteAt = 1 + static_cast<int>(fs.writes.size());
  EXPECT_FALSE(fs.CopyFile(u"src.qdbt", u"copy.qdbt"));
  EXPECT_EQ(fs.LastError(), 112u);
  EXPECT_FALSE(fs.FileExists(u"copy.qdbt"));
  EXPECT_EQ(ReadFile(dir.file("src.qdbt")), Pattern(10000));
}

TEST(vnFileSystem, CopyFromCopiesATreeInChunks) {
  testing_support::TempDir src, dst;
  ASSERT_EQ(mkdir(src.file("Sub").c_str(), 0777), 0);
  WriteFile(src.file("big.qdbt"), Pattern(40000));
  WriteFile(src.file("Sub/small.qdbi"), "idx");
  WriteFile(src.file("empty.qdbm"), "");
  RecordingFileSystem from;
  TvnOSFileSystem to;
  to.CopyFrom(from, src.path16(), dst.path16());
  EXPECT_EQ(ReadFile(dst.file("big.qdbt")), Pattern(40000));
  EXPECT_EQ(ReadFile(dst.file("Sub/small.qdbi")), "idx");
  EXPECT_TRUE(to.FileExists(dst.file16("empty.qdbm")));
  const int32_t chunks[] = {32768, 7232};
  EXPECT_NE(std::search(from.reads.begin(), from.reads.end(), chunks, chunks + 2), from.reads.end());
  EXPECT_EQ(from.reads.size(), 3u);  // the empty file needs no read

  // A failed read raises and names the file; what was copied before stays.
  testing_support::TempDir again;
  RecordingFileSystem failing;
  failing.failReadAt = 1;
  try {
    to.CopyFrom(failing, src.path16(), again.path16());
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), u"Cannot read source file \"" + src.file16("big.qdbt") + u"\". " +
                               os::SysErrorMessage(33));
  }
  // An existing directory in the target cannot be created again.
  EXPECT_THROW(to.CopyFrom(from, src.path16(), dst.path16()), EInOutError);
  RecordingFileSystem fullTarget;
  fullTarget.failWriteAt = 0;
  testing_support::TempDir third;
  EXPECT_THROW(fullTarget.CopyFrom(from, src.path16(), third.path16()), EInOutError);
}

TEST(vnFileSystem, StreamCreateAndOpenErrors) {
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  fs.SetBaseDirectory(dir.path16());
  try {
    TvnFileSystemStream s(dir.file16("missing.qdbl"), 0x42, fs);
    FAIL();
  } catch (const EvnFileNotFoundError& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + dir.file16("missing.qdbl") +
                               u"\". The system cannot find the file specified.");
  }
  EXPECT_THROW(TvnFileSystemStream(dir.file16("no/x.qdbl"), fmCreate, fs), EFCreateError);
  TvnFileSystemStream created(dir.file16("x.qdbl"), fmCreate, fs);
  created.WriteBuffer("abc", 3);
  try {
    TvnFileSystemStream s(dir.file16("x.qdbl"), 0x42, fs);
    FAIL();
  } catch (const EvnFileNotFoundError&) {
    FAIL() << "a sharing violation is not a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find(u"being used by another process"), std::u16string::npos);
  }
}

TEST(vnFileSystem, StreamReadsWritesAndSeeks) {
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  auto stream = std::make_unique<TvnFileSystemStream>(dir.file16("s.bin"), fmCreate, fs);
  stream->WriteBuffer("hello world", 11);
  EXPECT_EQ(stream->Seek(int64_t{-5}, TSeekOrigin::soEnd), 6);
  char buf[8] = {};
  EXPECT_EQ(stream->Read(buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(stream->Size(), 11);
  stream->SetSize(int64_t{5});
  EXPECT_EQ(stream->Position(), 5);
  stream.reset();  // closes its handle: the file can be opened exclusively again
  const TvnFileHandle h = fs.OpenFile(dir.file16("s.bin"), 0x12);
  ASSERT_GE(h, 0);
  auto wrapped = TvnFileSystemStream::CreateFromHandle(h, fs);
  EXPECT_EQ(wrapped->Read(buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
}

TEST(vnFileSystem, StreamRangeLocksBetweenHandlesAndProcesses) {
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  fs.CloseFile(fs.CreateFile(dir.file16("t.qdbl")));
  TvnFileSystemStream a(dir.file16("t.qdbl"), 0x42, fs);
  TvnFileSystemStream b(dir.file16("t.qdbl"), 0x42, fs);
  EXPECT_TRUE(a.LockRange(85, 1, true));
  EXPECT_FALSE(b.LockRange(85, 1, true));
  EXPECT_TRUE(b.IsRangeLocked(85, 1));
  EXPECT_FALSE(b.IsRangeLocked(0, 4));
  EXPECT_TRUE(a.LockRange(0, 4, true));  // the test left no lock behind
  a.UnlockRange(0, 4, true);

  // Another process sees the same locks, and its locks end with it.
  const std::u16string name = dir.file16("t.qdbl");
  EXPECT_EQ(InChild([&] {
              TvnOSFileSystem childFs;
              TvnFileSystemStream c(name, 0x42, childFs);
              const bool ok = !c.LockRange(85, 1, true) && c.IsRangeLocked(85, 1) &&
                              c.LockRange(141, 1, true);
              return ok ? 0 : 1;  // exits holding bytes 141..141
            }),
            0);
  EXPECT_FALSE(a.IsRangeLocked(141, 1));
  // The last session out cannot delete the lock file while another session holds it open.
  EXPECT_FALSE(fs.DeleteFile(name));
  EXPECT_EQ(fs.LastError(), 32u);

  RecordingFileSystem broken;
  broken.lockResult = -3;
  TvnFileSystemStream s(dir.file16("t.qdbl"), 0x42, broken);
  try {
    s.LockRange(0, 1, true);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), u"Cannot lock storage \"" + name + u"\"; error code = -3");
  }
  EXPECT_TRUE(s.IsRangeLocked(0, 1));

  // Only a range another handle holds answers 0 (worth waiting for); a handle that is no
  // longer open answers its error, so that a caller waiting for the range stops.
  const TvnFileHandle holder = fs.OpenFile(name, 0x42);
  const TvnFileHandle closed = fs.OpenFile(name, 0x42);
  ASSERT_GE(holder, 0);
  ASSERT_GE(closed, 0);
  EXPECT_EQ(fs.LockFile(holder, 0, 4, true), 1);
  EXPECT_EQ(fs.LockFile(closed, 0, 4, true), 0);
  fs.CloseFile(closed);
  EXPECT_LT(fs.LockFile(closed, 0, 4, true), 0);
  fs.UnlockFile(holder, 0, 4, true);
  fs.CloseFile(holder);
}

// ----- the contract every file system keeps -----

namespace {

struct FileSystemMaker {
  const char* name;
  std::function<std::unique_ptr<TvnFileSystem>(const testing_support::TempDir&)> make;
};

class FileSystemContract : public ::testing::TestWithParam<FileSystemMaker> {};

std::string ReadAt(TvnFileSystem& fs, TvnFileHandle h, int64_t pos, int32_t count) {
  std::string s(static_cast<size_t>(count), '\0');
  const int32_t n = fs.FileRead(h, pos, s.data(), count);
  return n < 0 ? "<error>" : s.substr(0, static_cast<size_t>(n));
}

// A scattered read at `pos` into pieces of the sizes, filled with '.' before: the count read
// and each piece, joined by '|'.
std::string ReadScatteredAt(TvnFileSystem& fs, TvnFileHandle h, int64_t pos, const std::vector<size_t>& sizes) {
  std::vector<std::string> texts;
  for (const size_t size : sizes) texts.emplace_back(size, '.');
  std::vector<std::span<uint8_t>> pieces;
  for (std::string& text : texts) pieces.emplace_back(reinterpret_cast<uint8_t*>(text.data()), text.size());
  std::string result = std::to_string(fs.FileReadScattered(h, pos, pieces));
  for (const std::string& text : texts) result += "|" + text;
  return result;
}

}  // namespace

TEST_P(FileSystemContract, FilesAndDirectoriesBehaveAlike) {
  testing_support::TempDir dir;
  const std::unique_ptr<TvnFileSystem> fs = GetParam().make(dir);

  // Create, write inside, read back, size, cut.
  TvnFileHandle h = fs->CreateFile(u"a.qdbt");
  ASSERT_TRUE(TvnFileSystem::IsValidHandle(h));
  EXPECT_EQ(fs->FileWrite(h, 0, "hello world", 11), 11);
  EXPECT_EQ(fs->FileWrite(h, 6, "WORLD", 5), 5);
  EXPECT_EQ(fs->GetFileSize(h), 11);
  EXPECT_EQ(ReadAt(*fs, h, 0, 64), "hello WORLD");
  EXPECT_EQ(ReadAt(*fs, h, 6, 3), "WOR");
  // Read into pieces one after the other; those the end of the file does not reach stay as
  // they were.
  EXPECT_EQ(ReadScatteredAt(*fs, h, 2, {3, 0, 4, 3, 2}), "9|llo|| WOR|LD.|..");
  EXPECT_EQ(ReadScatteredAt(*fs, h, 0, {}), "0");
  EXPECT_FALSE(fs->EndOfFile(h, 10));
  EXPECT_TRUE(fs->EndOfFile(h, 11));
  fs->SetFileSize(h, 5);
  EXPECT_EQ(fs->GetFileSize(h), 5);
  fs->CloseFile(h);

  // Open again; a missing file is not found.
  h = fs->OpenFile(u"a.qdbt", fmOpenReadWrite | fmShareDenyNone);
  ASSERT_TRUE(TvnFileSystem::IsValidHandle(h));
  EXPECT_EQ(ReadAt(*fs, h, 0, 64), "hello");
  int64_t size = -1;
  EXPECT_TRUE(fs->IsSameFile(h, u"A.qdbt", size));
  EXPECT_TRUE(size == 5 || size == -1) << size;  // the size, where the look tells it
  fs->CloseFile(h);
  EXPECT_EQ(fs->OpenFile(u"missing.qdbt", fmOpenRead | fmShareDenyNone), -1);
  EXPECT_EQ(fs->GetLastError(), 2u);

  // A directory with a file, searched, renamed, deleted.
  ASSERT_TRUE(fs->CreateDir(u"sub"));
  EXPECT_TRUE(fs->DirectoryExists(u"sub"));
  h = fs->CreateFile(u"sub/b.qdbi");
  ASSERT_TRUE(TvnFileSystem::IsValidHandle(h));
  EXPECT_EQ(fs->FileWrite(h, 0, "index", 5), 5);
  fs->CloseFile(h);
  TvnFindFileRec rec;
  ASSERT_TRUE(fs->FindFirstFile(u"sub/*", 0, rec));
  EXPECT_EQ(rec.Name, u"b.qdbi");
  EXPECT_EQ(rec.Size, 5);
  EXPECT_FALSE(fs->FindNextFile(rec));
  fs->FindFileClose(rec);
  EXPECT_TRUE(fs->FileExists(u"sub/b.qdbi"));
  ASSERT_TRUE(fs->RenameFile(u"sub/b.qdbi", u"sub/c.qdbi"));
  EXPECT_FALSE(fs->FileExists(u"sub/b.qdbi"));
  EXPECT_TRUE(fs->FileExists(u"sub/c.qdbi"));
  ASSERT_TRUE(fs->DeleteFile(u"sub/c.qdbi"));
  EXPECT_FALSE(fs->FileExists(u"sub/c.qdbi"));
  EXPECT_TRUE(fs->RemoveDir(u"sub"));
  EXPECT_FALSE(fs->DirectoryExists(u"sub"));
  EXPECT_TRUE(fs->DeleteFile(u"a.qdbt"));
  EXPECT_FALSE(fs->FileExists(u"a.qdbt"));
  fs->Close();
}

namespace {

std::unique_ptr<TvnFileSystem> MakeFolder(const testing_support::TempDir& dir) {
  auto fs = std::make_unique<TvnOSFileSystem>();
  fs->SetBaseDirectory(dir.path16());
  return fs;
}

std::unique_ptr<TvnFileSystem> MakeCompound(const testing_support::TempDir& dir) {
  auto fs = std::make_unique<TvnCompoundFileIntf>();
  fs->SetFileName(dir.file16("base.qdbd"));
  fs->NewFile();
  fs->Open();
  return fs;
}

template <auto Make>
std::unique_ptr<TvnFileSystem> MakeFaultInjecting(const testing_support::TempDir& dir) {
  return std::make_unique<testing_support::FaultInjectingFileSystem>(Make(dir));
}

}  // namespace

// The wrapper that fails transfers on request keeps the contract of what it wraps while no
// fault is armed.
INSTANTIATE_TEST_SUITE_P(
    EveryFileSystem, FileSystemContract,
    ::testing::Values(FileSystemMaker{"OperatingSystem", MakeFolder}, FileSystemMaker{"Compound", MakeCompound},
                      FileSystemMaker{"FaultInjectingOperatingSystem", MakeFaultInjecting<MakeFolder>},
                      FileSystemMaker{"FaultInjectingCompound", MakeFaultInjecting<MakeCompound>}),
    [](const ::testing::TestParamInfo<FileSystemMaker>& info) { return std::string(info.param.name); });

TEST(vnFileSystem, TheFaultInjectingWrapperFailsTheNthTransferOnceOrOnward) {
  for (const bool compound : {false, true}) {
    SCOPED_TRACE(compound ? "compound file" : "folder");
    testing_support::TempDir dir;
    testing_support::FaultInjectingFileSystem fs(compound ? MakeCompound(dir) : MakeFolder(dir));
    EXPECT_EQ(fs.GetContainerFileName(), compound ? dir.file16("base.qdbd") : u"");
    const TvnFileHandle h = fs.CreateFile(u"a.qdbt");
    ASSERT_TRUE(TvnFileSystem::IsValidHandle(h));

    // The second write from now fails once, half written, with "disk full".
    fs.FailWrite(2);
    EXPECT_EQ(fs.FileWrite(h, 0, "abcd", 4), 4);
    EXPECT_FALSE(fs.Struck());
    EXPECT_EQ(fs.FileWrite(h, 4, "efgh", 4), 2);
    EXPECT_EQ(fs.GetLastError(), testing_support::FaultInjectingFileSystem::kWriteFault);
    EXPECT_TRUE(fs.Struck());
    EXPECT_EQ(fs.FileWrite(h, 6, "gh", 2), 2);
    EXPECT_EQ(ReadAt(fs, h, 0, 64), "abcdefgh");
    EXPECT_EQ(std::pair(fs.Writes(), fs.FailedWrites()), std::pair(int64_t{3}, int64_t{1}));

    // A pause lets transfers through uncounted; the fault then strikes where it stood.
    fs.FailWrite(2);
    EXPECT_EQ(fs.FileWrite(h, 0, "ab", 2), 2);
    fs.Pause();
    EXPECT_EQ(fs.FileWrite(h, 0, "ab", 2), 2);
    fs.Resume();
    EXPECT_EQ(fs.FileWrite(h, 0, "ab", 2), 1);
    EXPECT_EQ(fs.Writes(), 5);

    // The first read from now fails, and every one after it until the fault is stopped.
    fs.FailRead(1, true);
    EXPECT_FALSE(fs.Struck());
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_EQ(ReadAt(fs, h, 0, 4), "<error>");
      EXPECT_EQ(fs.GetLastError(), testing_support::FaultInjectingFileSystem::kReadFault);
    }
    EXPECT_EQ(fs.FailedReads(), 3);
    fs.StopFailing();
    EXPECT_EQ(ReadAt(fs, h, 0, 4), "abcd");
    EXPECT_EQ(fs.FileWrite(h, 0, "ABCD", 4), 4);
    fs.CloseFile(h);

    // What is no transfer reaches the wrapped file system as it is.
    fs.SetPhysicallyExclusive(true);
    EXPECT_TRUE(fs.Inner().PhysicallyExclusive());
    EXPECT_TRUE(fs.PhysicallyExclusive());
    EXPECT_EQ(fs.CanStoreName(std::u16string(100, u'x')), !compound);
    fs.Close();
  }
}

// Behind the wrapper a compound file still makes a write-back one commit of its own, as the
// page cache meets it without the wrapper: what a write-back commits is on the disk when the
// process dies right after, and what it only wrote is not.
TEST(vnFileSystem, TheFaultInjectingWrapperPassesOnACompoundFilesGroupedWriteBacks) {
  testing_support::TempDir dir;
  {
    testing_support::FaultInjectingFileSystem fs(MakeCompound(dir));
    EXPECT_TRUE(fs.GroupsWriteBacks());
    const TvnFileHandle h = fs.CreateFile(u"a.qdbt");
    ASSERT_TRUE(TvnFileSystem::IsValidHandle(h));
    EXPECT_EQ(fs.FileWrite(h, 0, "old!", 4), 4);
    fs.CloseFile(h);
    fs.Close();
  }
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "not committed");
    EXPECT_EQ(InChild([&] {
                auto compound = std::make_unique<TvnCompoundFileIntf>();
                compound->SetFileName(dir.file16("base.qdbd"));
                compound->Open();
                testing_support::FaultInjectingFileSystem fs(std::move(compound));
                const TvnFileHandle h = fs.OpenFile(u"a.qdbt", 0x42);
                if (!TvnFileSystem::IsValidHandle(h)) return 1;
                fs.BeginWriteBack();
                if (fs.FileWrite(h, 0, commit ? "new!" : "lost", 4) != 4) return 2;
                if (commit) fs.CommitWriteBack();
                _exit(0);  // ends without closing anything, as a killed process
              }),
              0);
    testing_support::FaultInjectingFileSystem fs(std::make_unique<TvnCompoundFileIntf>());
    auto& compound = static_cast<TvnCompoundFileIntf&>(fs.Inner());
    compound.SetFileName(dir.file16("base.qdbd"));
    fs.Open();
    const TvnFileHandle h = fs.OpenFile(u"a.qdbt", 0x40);
    ASSERT_TRUE(TvnFileSystem::IsValidHandle(h));
    // The committed write; the next child's uncommitted one did not replace it.
    EXPECT_EQ(ReadAt(fs, h, 0, 4), "new!");
    fs.CloseFile(h);
    fs.Close();
  }
}
