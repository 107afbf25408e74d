#include "platform/os/File.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/OsError.h"
#include "testing/TempDir.h"

using namespace os;

namespace {

constexpr uint32_t kRead = GENERIC_READ;
constexpr uint32_t kWrite = GENERIC_WRITE;
constexpr uint32_t kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::span<const uint8_t> Bytes(const char* s) {
  return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)};
}

std::string ReadAll(FileHandle h, int64_t pos, size_t n) {
  std::string s(n, '\0');
  const int64_t got = ReadFileAt(h, pos, {reinterpret_cast<uint8_t*>(s.data()), n});
  if (got < 0) return "<error " + std::to_string(GetLastOsError()) + ">";
  s.resize(got);
  return s;
}

// A handle closed when the test leaves its scope.
struct Handle {
  FileHandle h;
  explicit Handle(FileHandle handle) : h(handle) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  operator FileHandle() const { return h; }
};

// Runs `body` in a child process and returns its exit code (the body's result).
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace

TEST(File, CreatesReadsWritesAndSizes) {
  testing_support::TempDir dir;
  const std::string path = dir.file("a.dat");
  Handle h(CreateFile(path, kReadWrite, 0, CREATE_NEW));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteFileAt(h, 0, Bytes("hello")), 5);
  EXPECT_EQ(WriteFileAt(h, 10, Bytes("x")), 1);
  EXPECT_EQ(GetFileSize(h), 11);
  EXPECT_EQ(ReadAll(h, 8, 8), std::string("\0\0x", 3));
  EXPECT_EQ(ReadAll(h, 20, 4), "");
  EXPECT_EQ(ReadAll(h, -1, 4), "<error 131>");
  EXPECT_TRUE(SetEndOfFile(h, 4));
  EXPECT_EQ(ReadAll(h, 0, 10), "hell");

  EXPECT_EQ(CreateFile(path, kRead, kShareAll, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(CreateFile(dir.file("none"), kRead, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFile(dir.file("no/none"), kRead, kShareAll, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateFile(dir.path(), kRead, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll(12345, 0, 1), "<error 6>");
  EXPECT_FALSE(CloseHandle(12345));
  EXPECT_EQ(GetLastOsError(), ERROR_INVALID_HANDLE);
}

TEST(File, SyncsAFileAndItsFolder) {
  testing_support::TempDir dir;
  Handle h(CreateFile(dir.file("a.dat"), kReadWrite, 0, CREATE_NEW));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteFileAt(h, 0, Bytes("hello")), 5);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(FlushDirectory(dir.path()));
  EXPECT_FALSE(FlushFileBuffers(12345));
  EXPECT_EQ(GetLastOsError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FlushDirectory(dir.file("none")));
  EXPECT_EQ(GetLastOsError(), ERROR_PATH_NOT_FOUND);
}

TEST(File, AccessOfTheHandleIsEnforced) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("f")) << "data";
  Handle r(CreateFile(dir.file("f"), kRead, kShareAll, OPEN_EXISTING));
  EXPECT_EQ(WriteFileAt(r, 0, Bytes("x")), -1);
  EXPECT_EQ(GetLastOsError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(r, 0));
  Handle w(CreateFile(dir.file("f"), kWrite, kShareAll, OPEN_EXISTING));
  EXPECT_EQ(ReadAll(w, 0, 1), "<error 5>");
  EXPECT_EQ(WriteFileAt(w, 0, Bytes("D")), 1);
  EXPECT_EQ(ReadAll(r, 0, 4), "Data");
}

TEST(File, CreateAlwaysEmptiesAnExistingFileAndSaysSo) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("f")) << "old contents";
  Handle h(CreateFile(dir.file("f"), kReadWrite, 0, CREATE_ALWAYS));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(h), 0);
}

// The size an open found stays the handle's answer to GetFileSizeAtOpen: the file's size for
// an existing file, 0 for one the open made or emptied; the size now is GetFileSize's.
TEST(File, TheSizeAtOpenIsTheOneTheOpenFound) {
  struct Case {
    const char* name;
    bool exists;
    CreationDisposition disposition;
    int64_t sizeAtOpen;
  };
  const Case cases[] = {
      {"existing", true, OPEN_EXISTING, 12},   {"opened always", true, OPEN_ALWAYS, 12},
      {"made", false, OPEN_ALWAYS, 0},         {"new", false, CREATE_NEW, 0},
      {"emptied", true, CREATE_ALWAYS, 0},     {"truncated", true, TRUNCATE_EXISTING, 0},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (c.exists) std::ofstream(path) << "old contents";
    Handle h(CreateFile(path, kReadWrite, kShareAll, c.disposition));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSizeAtOpen(h), c.sizeAtOpen);
    EXPECT_EQ(WriteFileAt(h, 20, Bytes("x")), 1);
    EXPECT_EQ(GetFileSizeAtOpen(h), c.sizeAtOpen);
    EXPECT_EQ(GetFileSize(h), 21);
  }
  EXPECT_EQ(GetFileSizeAtOpen(12345), -1);
}

TEST(File, OpensAnExistingFileByItsCaseInsensitiveName) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("Books.QDBT")) << "abc";
  Handle h(CreateFile(dir.file("books.qdbt"), kRead, kShareAll, OPEN_EXISTING));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h, 0, 3), "abc");
  // A new file takes the name as given; OPEN_ALWAYS finds the existing one.
  Handle n(CreateFile(dir.file("BOOKS.qdbt"), kRead, kShareAll, OPEN_ALWAYS));
  EXPECT_EQ(GetLastOsError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(n), 3);
}

TEST(File, AFileNamedAsWrittenIsFoundOnlyInThatLetterCase) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("Books.qdbv")) << "abc";
  // Any case: the one entry the name matches, found under its name on disk.
  Handle any(CreateFile(dir.file("BOOKS.QDBV"), kRead, kShareAll, OPEN_ALWAYS));
  ASSERT_NE(any, INVALID_HANDLE_VALUE);
  std::string path;
  ASSERT_TRUE(GetOpenedPath(any, path));
  EXPECT_EQ(path, dir.file("Books.qdbv"));
  // As written: the same spelling opens the file; another spelling is another, new file.
  Handle same(CreateFile(dir.file("Books.qdbv"), kRead, kShareAll, OPEN_ALWAYS, NameLookup::kAsWritten));
  EXPECT_EQ(GetLastOsError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileSize(same), 3);
  Handle other(CreateFile(dir.file("BOOKS.qdbv"), kReadWrite, kShareAll, OPEN_ALWAYS, NameLookup::kAsWritten));
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_SUCCESS);
  EXPECT_EQ(GetFileSize(other), 0);
  ASSERT_TRUE(GetOpenedPath(other, path));
  EXPECT_EQ(path, dir.file("BOOKS.qdbv"));
  EXPECT_TRUE(std::ifstream(dir.file("BOOKS.qdbv")).good());
  EXPECT_EQ(CreateFile(dir.file("books.qdbv"), kRead, kShareAll, OPEN_EXISTING, NameLookup::kAsWritten),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(GetOpenedPath(INVALID_HANDLE_VALUE, path));
}

TEST(File, ShareModesHoldBetweenHandles) {
  struct Case {
    uint32_t access1, share1, access2, share2;
    bool admitted;
  } cases[] = {
      {kRead, 0, kRead, kShareAll, false},                      // exclusive
      {kRead, kShareAll, kRead, 0, false},                      // second wants exclusive
      {kRead, FILE_SHARE_READ, kRead, FILE_SHARE_READ, true},   // deny write, both read
      {kRead, FILE_SHARE_READ, kReadWrite, kShareAll, false},   // deny write vs. writer
      {kReadWrite, kShareAll, kRead, FILE_SHARE_READ, false},   // writer present, deny write
      {kWrite, FILE_SHARE_WRITE, kWrite, kShareAll, true},      // deny read, both write
      {kWrite, FILE_SHARE_WRITE, kRead, kShareAll, false},      // deny read vs. reader
      {kReadWrite, kShareAll, kReadWrite, kShareAll, true},     // deny none
      {kReadWrite, 0, 0, kShareAll, true},                      // no access (a sync) passes exclusive
      {0, kShareAll, kReadWrite, 0, true},                      // and stops no exclusive open
  };
  testing_support::TempDir dir;
  std::ofstream(dir.file("f")) << "x";
  for (const auto& c : cases) {
    Handle first(CreateFile(dir.file("f"), c.access1, c.share1, OPEN_EXISTING));
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    Handle second(CreateFile(dir.file("f"), c.access2, c.share2, OPEN_EXISTING));
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.admitted)
        << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
    if (!c.admitted) {
      EXPECT_EQ(GetLastOsError(), ERROR_SHARING_VIOLATION);
      // A refused open leaves nothing behind: the first handle's mode alone decides.
      EXPECT_EQ(GetFileSize(first), 1);
    }
  }
  // Nothing is left over once every handle is closed.
  Handle exclusive(CreateFile(dir.file("f"), kReadWrite, 0, OPEN_EXISTING));
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
}

TEST(File, ByteRangeLocksAreExclusivePerHandle) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("f")) << std::string(40, 'a');
  Handle a(CreateFile(dir.file("f"), kReadWrite, kShareAll, OPEN_EXISTING));
  Handle b(CreateFile(dir.file("f"), kReadWrite, kShareAll, OPEN_EXISTING));
  ASSERT_TRUE(LockFile(a, 10, 10));
  EXPECT_FALSE(LockFile(b, 15, 1));
  EXPECT_EQ(GetLastOsError(), ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(LockFile(a, 19, 2));  // overlaps a range this handle holds
  EXPECT_EQ(GetLastOsError(), ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(LockFile(b, 20, 5));   // adjacent ranges do not conflict

  // The locked region is out of reach of the other handles that take part in its locking
  // (b asked for byte 15 of it), not of its owner.
  EXPECT_EQ(ReadAll(b, 14, 2), "<error 33>");
  EXPECT_EQ(WriteFileAt(b, 10, Bytes("zzzzzz")), -1);
  EXPECT_EQ(GetLastOsError(), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(ReadAll(b, 0, 10), std::string(10, 'a'));
  EXPECT_EQ(ReadAll(a, 10, 2), "aa");
  EXPECT_EQ(WriteFileAt(a, 10, Bytes("b")), 1);
  // Bytes of the region that b never asked for are none of its locking: read and written
  // without the test, as are those it holds itself.
  EXPECT_EQ(ReadAll(b, 11, 2), "aa");
  EXPECT_EQ(WriteFileAt(b, 16, Bytes("d")), 1);
  EXPECT_EQ(WriteFileAt(b, 20, Bytes("ee")), 2);
  // A handle that never asked for a lock takes no part in the locking: it reads and writes
  // without the test, and looks at the locks of others when it asks. Once it has looked at a
  // range it takes part in the locking of that range.
  Handle c(CreateFile(dir.file("f"), kReadWrite, kShareAll, OPEN_EXISTING));
  EXPECT_EQ(ReadAll(c, 12, 2), "aa");
  EXPECT_EQ(WriteFileAt(c, 11, Bytes("c")), 1);
  EXPECT_TRUE(LockedByOthers(c, 12, 2));
  EXPECT_TRUE(LockedByOthers(b, 12, 2));
  EXPECT_FALSE(LockedByOthers(a, 12, 2));  // its own
  EXPECT_FALSE(LockedByOthers(c, 0, 10));
  EXPECT_EQ(ReadAll(c, 13, 2), "<error 33>");
  EXPECT_EQ(ReadAll(c, 8, 2), "aa");

  EXPECT_FALSE(UnlockFile(a, 10, 5));
  EXPECT_EQ(GetLastOsError(), ERROR_NOT_LOCKED);
  EXPECT_TRUE(UnlockFile(a, 10, 10));
  EXPECT_TRUE(LockFile(b, 15, 1));
  // Closing releases every lock of the handle.
  CloseHandle(b.h);
  b.h = INVALID_HANDLE_VALUE;
  EXPECT_TRUE(LockFile(a, 0, 40));

  EXPECT_FALSE(LockFile(a, 100, 0));
  EXPECT_EQ(GetLastOsError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(LockFile(a, kLockableLimit - 1, 2));
  EXPECT_EQ(GetLastOsError(), ERROR_INVALID_PARAMETER);
}

TEST(File, DeleteAndRenameHonourShareModes) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("t.qdbl")) << "lock";
  {
    Handle h(CreateFile(dir.file("t.qdbl"), kReadWrite, kShareAll, OPEN_EXISTING));
    EXPECT_FALSE(DeleteFile(dir.file("t.qdbl")));
    EXPECT_EQ(GetLastOsError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFile(dir.file("t.qdbl"), dir.file("u.qdbl")));
    EXPECT_EQ(GetLastOsError(), ERROR_SHARING_VIOLATION);
  }
  {
    Handle h(CreateFile(dir.file("t.qdbl"), kRead, kShareAll | FILE_SHARE_DELETE, OPEN_EXISTING));
    EXPECT_TRUE(MoveFile(dir.file("T.QDBL"), dir.file("u.qdbl")));
  }
  EXPECT_TRUE(MoveFile(dir.file("u.qdbl"), dir.file("U.qdbl")));  // only the case changes
  std::ofstream(dir.file("v.qdbl")) << "v";
  EXPECT_FALSE(MoveFile(dir.file("U.qdbl"), dir.file("V.QDBL")));
  EXPECT_EQ(GetLastOsError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(DeleteFile(dir.file("u.qdbl")));
  EXPECT_FALSE(DeleteFile(dir.file("u.qdbl")));
  EXPECT_EQ(GetLastOsError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(SetFileAttributes(dir.file("v.qdbl"), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributes(dir.file("v.qdbl")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFile(dir.file("v.qdbl")));
  EXPECT_EQ(GetLastOsError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFile(dir.file("v.qdbl"), kReadWrite, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_ACCESS_DENIED);
  // Refused before it changes anything, and without keeping share bytes: a reader and a
  // reader that shares nothing open it afterwards.
  EXPECT_EQ(CreateFile(dir.file("V.QDBL"), kRead, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastOsError(), ERROR_ACCESS_DENIED);
  const FileHandle reader = CreateFile(dir.file("v.qdbl"), kRead, 0, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::array<uint8_t, 4> content{};
  EXPECT_EQ(ReadFileAt(reader, 0, content), 1);
  EXPECT_EQ(content[0], 'v');
  EXPECT_TRUE(CloseHandle(reader));
  ASSERT_TRUE(SetFileAttributes(dir.file("v.qdbl"), 0));
  EXPECT_TRUE(DeleteFile(dir.file("v.qdbl")));
}

TEST(File, IsSameFileTellsWhetherTheNameStillNamesTheHandlesFile) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("t.qdbl")) << "lock";
  Handle h(CreateFile(dir.file("t.qdbl"), kReadWrite, kShareAll | FILE_SHARE_DELETE, OPEN_EXISTING));
  EXPECT_TRUE(IsSameFile(h, dir.file("T.QDBL")));
  // The look at the name tells the size the file has now, found as written or in another
  // letter case.
  ASSERT_EQ(WriteFileAt(h, 4, Bytes("file")), 4);
  for (const char* name : {"t.qdbl", "T.QDBL"}) {
    int64_t size = -1;
    EXPECT_TRUE(IsSameFile(h, dir.file(name), &size));
    EXPECT_EQ(size, 8) << name;
  }
  // Removed and created anew under the name: another file now.
  ASSERT_TRUE(DeleteFile(dir.file("t.qdbl")));
  EXPECT_FALSE(IsSameFile(h, dir.file("t.qdbl")));
  EXPECT_EQ(GetLastOsError(), ERROR_FILE_NOT_FOUND);
  std::ofstream(dir.file("t.qdbl")) << "new";
  EXPECT_FALSE(IsSameFile(h, dir.file("t.qdbl")));
  EXPECT_EQ(GetLastOsError(), ERROR_SUCCESS);
  EXPECT_FALSE(IsSameFile(INVALID_HANDLE_VALUE, dir.file("t.qdbl")));
  EXPECT_EQ(GetLastOsError(), ERROR_INVALID_HANDLE);
}

TEST(File, SharesAndLocksHoldBetweenProcesses) {
  testing_support::TempDir dir;
  const std::string path = dir.file("t.qdbl");
  std::ofstream(path) << std::string(64, 'a');
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  char c = 0;
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: holds the file open without delete sharing and locks bytes 8..15.
    int fail = 0;
    const FileHandle h = CreateFile(path, kReadWrite, kShareAll, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE || !LockFile(h, 8, 8)) fail = 1;
    (void)!write(toParent[1], "r", 1);
    (void)!read(toChild[0], &c, 1);  // parent checked; exit without closing anything
    _exit(fail);
  }
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  {
    Handle h(CreateFile(path, kReadWrite, kShareAll, OPEN_EXISTING));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(LockFile(h, 15, 4));
    EXPECT_EQ(GetLastOsError(), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(ReadAll(h, 0, 16), "<error 33>");
    EXPECT_EQ(CreateFile(path, kRead, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastOsError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(GetLastOsError(), ERROR_SHARING_VIOLATION);
  }
  (void)!write(toChild[1], "q", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's exit dropped its handle, its lock and its share mode.
  Handle h(CreateFile(path, kReadWrite, 0, OPEN_EXISTING));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(LockFile(h, 8, 8));
  // And the other way round: this process's exclusive handle keeps a new process out.
  EXPECT_EQ(InChild([&] {
              const FileHandle other = CreateFile(path, kRead, kShareAll, OPEN_EXISTING);
              return other == INVALID_HANDLE_VALUE && GetLastOsError() == ERROR_SHARING_VIOLATION &&
                             !DeleteFile(path)
                         ? 0
                         : 1;
            }),
            0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST(File, AFullDiskIsReported) {
  Handle h(CreateFile("/dev/full", kWrite, kShareAll, OPEN_EXISTING));
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(WriteFileAt(h, 0, Bytes("data")), -1);
  EXPECT_EQ(GetLastOsError(), ERROR_DISK_FULL);
}

TEST(File, FoldersAndAttributes) {
  testing_support::TempDir dir;
  EXPECT_TRUE(CreateDirectory(dir.file("Sub")));
  EXPECT_FALSE(CreateDirectory(dir.file("sub")));
  EXPECT_EQ(GetLastOsError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectory(dir.file("a/b")));
  EXPECT_EQ(GetLastOsError(), ERROR_PATH_NOT_FOUND);
  std::ofstream(dir.file("Sub/.hidden")) << "h";
  EXPECT_EQ(GetFileAttributes(dir.file("SUB")), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(dir.file("sub/.hidden")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributes(dir.file("nothing")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastOsError(), ERROR_FILE_NOT_FOUND);
  // Only the exact name, a link followed to what it names.
  EXPECT_EQ(GetFileAttributesAsWritten(dir.file("Sub/.hidden")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributesAsWritten(dir.file("SUB")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastOsError(), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(symlink(dir.file("Sub").c_str(), dir.file("link").c_str()), 0);
  EXPECT_EQ(GetFileAttributesAsWritten(dir.file("link")), FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_EQ(symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
  EXPECT_EQ(GetFileAttributesAsWritten(dir.file("dangling")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(dir.file("dangling")), FILE_ATTRIBUTE_SYSTEM);
  EXPECT_FALSE(RemoveDirectory(dir.file("sub")));
  EXPECT_EQ(GetLastOsError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectory(dir.file("sub/.hidden")));
  EXPECT_EQ(GetLastOsError(), ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFile(dir.file("sub")));
  EXPECT_EQ(GetLastOsError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFile(dir.file("sub/.HIDDEN")));
  EXPECT_TRUE(RemoveDirectory(dir.file("sub")));
  EXPECT_EQ(GetFileAttributes(dir.file("Sub")), INVALID_FILE_ATTRIBUTES);

  const std::string temp = GetTempPath();
  EXPECT_EQ(temp.back(), '/');
  EXPECT_EQ(GetFileAttributes(temp), FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Records every change as one line ("write a.dat 0 hello", ...) and fails the change whose
// number is `failAt` with `error`.
class ChangeLog : public FileOperationObserver {
public:
  unsigned Admit(const FileOperation& operation) override {
    return ++admitted == failAt ? error : 0;
  }
  void Done(const FileOperation& operation) override {
    static const char* const kNames[] = {"create", "write", "set-end", "sync", "delete",
                                         "rename", "sync-folder", "create-folder", "remove-folder"};
    std::string line = kNames[int(operation.kind)];
    line += " " + Name(operation.path);
    if (!operation.target.empty()) line += " " + Name(operation.target);
    if (operation.kind == FileOperationKind::kWrite)
      line += " " + std::to_string(operation.position) + " " +
              std::string(operation.data.begin(), operation.data.end());
    if (operation.kind == FileOperationKind::kSetEnd) line += " " + std::to_string(operation.size);
    lines.push_back(line);
    files.push_back(operation.file);
  }
  static std::string Name(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

  int admitted = 0;
  int failAt = 0;
  unsigned error = 0;
  std::vector<std::string> lines;
  std::vector<uint64_t> files;
};

}  // namespace

TEST(FileObserver, SeesEveryChangeInOrderAndWhichFileItConcerns) {
  testing_support::TempDir dir;
  ChangeLog log;
  {
    ScopedFileObserver watching(log);
    ASSERT_TRUE(CreateDirectory(dir.file("sub")));
    {
      Handle h(CreateFile(dir.file("sub/a.dat"), kReadWrite, 0, CREATE_NEW));
      EXPECT_EQ(WriteFileAt(h, 2, Bytes("hi")), 2);
      EXPECT_EQ(ReadAll(h, 0, 4), std::string("\0\0hi", 4));  // reads are no changes
      EXPECT_TRUE(SetEndOfFile(h, 3));
      EXPECT_TRUE(FlushFileBuffers(h));
    }
    EXPECT_TRUE(FlushDirectory(dir.file("sub")));
    ASSERT_TRUE(MoveFile(dir.file("sub/a.dat"), dir.file("sub/b.dat")));
    // Opening an existing file changes nothing; emptying it is a change of its size.
    { Handle h(CreateFile(dir.file("sub/b.dat"), kReadWrite, 0, OPEN_EXISTING)); }
    { Handle h(CreateFile(dir.file("sub/b.dat"), kReadWrite, 0, CREATE_ALWAYS)); }
    EXPECT_TRUE(DeleteFile(dir.file("sub/b.dat")));
    EXPECT_TRUE(RemoveDirectory(dir.file("sub")));
  }
  EXPECT_EQ(log.lines, (std::vector<std::string>{"create-folder sub", "create a.dat", "write a.dat 2 hi",
                                                 "set-end a.dat 3", "sync a.dat", "sync-folder sub",
                                                 "rename a.dat b.dat", "set-end b.dat 0", "delete b.dat",
                                                 "remove-folder sub"}));
  // The file keeps its identity through the rename; folders have none.
  EXPECT_EQ(log.files[0], 0u);
  EXPECT_NE(log.files[1], 0u);
  for (size_t i = 2; i < 9; ++i) {
    if (i == 5) continue;  // the folder's sync
    EXPECT_EQ(log.files[i], log.files[1]) << log.lines[i];
  }

  // Uninstalled, nothing more arrives.
  Handle h(CreateFile(dir.file("c.dat"), kReadWrite, 0, CREATE_NEW));
  EXPECT_EQ(WriteFileAt(h, 0, Bytes("x")), 1);
  EXPECT_EQ(log.lines.size(), 10u);
}

TEST(FileObserver, AnInjectedFailureChangesNothingAndLeavesItsError) {
  testing_support::TempDir dir;
  Handle h(CreateFile(dir.file("a.dat"), kReadWrite, kShareAll | FILE_SHARE_DELETE, CREATE_NEW));
  ASSERT_EQ(WriteFileAt(h, 0, Bytes("old")), 3);
  // Each kind of change, failed as the observer's first change.
  const std::vector<std::pair<const char*, std::function<bool()>>> changes = {
      {"write", [&] { return WriteFileAt(h, 0, Bytes("new!")) >= 0; }},
      {"set-end", [&] { return SetEndOfFile(h, 1); }},
      {"sync", [&] { return FlushFileBuffers(h); }},
      {"sync-folder", [&] { return FlushDirectory(dir.path()); }},
      {"create", [&] { return CreateFile(dir.file("b.dat"), kReadWrite, 0, CREATE_NEW) != INVALID_HANDLE_VALUE; }},
      {"empty", [&] { return CreateFile(dir.file("a.dat"), kReadWrite, kShareAll, CREATE_ALWAYS) != INVALID_HANDLE_VALUE; }},
      {"delete", [&] { return DeleteFile(dir.file("a.dat")); }},
      {"rename", [&] { return MoveFile(dir.file("a.dat"), dir.file("c.dat")); }},
      {"create-folder", [&] { return CreateDirectory(dir.file("d")); }},
  };
  for (const auto& [name, change] : changes) {
    ChangeLog log;
    log.failAt = 1;
    log.error = ERROR_DISK_FULL;
    ScopedFileObserver watching(log);
    EXPECT_FALSE(change()) << name;
    EXPECT_EQ(GetLastOsError(), ERROR_DISK_FULL) << name;
    EXPECT_TRUE(log.lines.empty()) << name;
  }
  EXPECT_EQ(ReadAll(h, 0, 10), "old");
  EXPECT_EQ(GetFileAttributes(dir.file("b.dat")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(dir.file("c.dat")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(dir.file("d")), INVALID_FILE_ATTRIBUTES);

  // The n-th write fails, the others pass.
  ChangeLog log;
  log.failAt = 2;
  log.error = ERROR_DISK_FULL;
  ScopedFileObserver watching(log);
  EXPECT_EQ(WriteFileAt(h, 0, Bytes("1")), 1);
  EXPECT_EQ(WriteFileAt(h, 1, Bytes("2")), -1);
  EXPECT_EQ(WriteFileAt(h, 2, Bytes("3")), 1);
  EXPECT_EQ(ReadAll(h, 0, 10), "1l3");
}

TEST(File, AGatheredWriteWritesItsPiecesJoinedAsOneChange) {
  testing_support::TempDir dir;
  Handle h(CreateFile(dir.file("a.dat"), kReadWrite, kShareAll, CREATE_NEW));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // More pieces than one call of the system takes, empty ones among them.
  std::string expected;
  std::vector<std::string> texts;
  for (int i = 0; i < 2500; ++i) texts.push_back(i % 7 == 3 ? "" : std::to_string(i) + ",");
  std::vector<std::span<const uint8_t>> pieces;
  for (const std::string& text : texts) {
    pieces.push_back(Bytes(text.c_str()));
    expected += text;
  }
  EXPECT_EQ(WriteFileAtGathered(h, 3, pieces), int64_t(expected.size()));
  EXPECT_EQ(ReadAll(h, 0, expected.size() + 3), std::string(3, '\0') + expected);
  EXPECT_EQ(WriteFileAtGathered(h, 0, {}), 0);

  // An observer sees one write of the joined bytes, and may fail it whole.
  const std::span<const uint8_t> two[] = {Bytes("he"), Bytes("llo")};
  ChangeLog log;
  log.failAt = 2;
  log.error = ERROR_DISK_FULL;
  {
    ScopedFileObserver watching(log);
    EXPECT_EQ(WriteFileAtGathered(h, 1, two), 5);
    EXPECT_EQ(WriteFileAtGathered(h, 0, two), -1);
    EXPECT_EQ(GetLastOsError(), ERROR_DISK_FULL);
  }
  EXPECT_EQ(log.lines, std::vector<std::string>{"write a.dat 1 hello"});
  EXPECT_EQ(ReadAll(h, 0, 7), std::string("\0hello", 6) + expected.substr(3, 1));

  // Bytes another handle locked are out of reach, as for any write.
  Handle other(CreateFile(dir.file("a.dat"), kReadWrite, kShareAll, OPEN_EXISTING));
  ASSERT_TRUE(LockFile(other, 4, 1));
  ASSERT_TRUE(LockedByOthers(h, 4, 1));
  EXPECT_EQ(WriteFileAtGathered(h, 1, two), -1);
  EXPECT_EQ(GetLastOsError(), ERROR_LOCK_VIOLATION);
}

TEST(File, AScatteredReadFillsItsPiecesAsOneRead) {
  testing_support::TempDir dir;
  Handle h(CreateFile(dir.file("a.dat"), kReadWrite, kShareAll, CREATE_NEW));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string content;
  for (int i = 0; i < 3000; ++i) content += char('a' + i % 26);
  ASSERT_EQ(WriteFileAt(h, 0, Bytes(content.c_str())), int64_t(content.size()));
  // More pieces than one call of the system takes, empty ones among them; the last ones lie
  // past the end of the file and stay as they were.
  std::vector<std::string> texts;
  for (int i = 0; i < 800; ++i) texts.emplace_back(size_t(i % 9), '.');
  std::vector<std::span<uint8_t>> pieces;
  size_t total = 0;
  for (std::string& text : texts) {
    pieces.emplace_back(reinterpret_cast<uint8_t*>(text.data()), text.size());
    total += text.size();
  }
  ASSERT_GT(total, content.size() - 5);
  EXPECT_EQ(ReadFileAtScattered(h, 5, pieces), int64_t(content.size() - 5));
  std::string joined;
  for (const std::string& text : texts) joined += text;
  EXPECT_EQ(joined, content.substr(5) + std::string(total - (content.size() - 5), '.'));
  EXPECT_EQ(ReadFileAtScattered(h, 0, {}), 0);

  // An observer is asked once for the whole read, and may refuse it.
  struct RefusedReads : ChangeLog {
    std::vector<std::string> reads;
    unsigned AdmitRead(const FileOperation& operation) override {
      reads.push_back(std::to_string(operation.position) + " " + std::to_string(operation.size));
      return operation.position >= 4 ? unsigned(ERROR_LOCK_VIOLATION) : 0u;
    }
  } observer;
  std::string first(2, '.'), second(3, '.');
  const std::span<uint8_t> two[] = {{reinterpret_cast<uint8_t*>(first.data()), 2},
                                    {reinterpret_cast<uint8_t*>(second.data()), 3}};
  {
    ScopedFileObserver watching(observer);
    EXPECT_EQ(ReadFileAtScattered(h, 1, two), 5);
    EXPECT_EQ(ReadFileAtScattered(h, 4, two), -1);
    EXPECT_EQ(GetLastOsError(), ERROR_LOCK_VIOLATION);
  }
  EXPECT_EQ(first + second, "bcdef");
  EXPECT_EQ(observer.reads, (std::vector<std::string>{"1 5", "4 5"}));
}

TEST(FileObserver, AReadPassesItsAdmissionAloneWhichMayFailIt) {
  testing_support::TempDir dir;
  Handle h(CreateFile(dir.file("a.dat"), kReadWrite, kShareAll, CREATE_NEW));
  ASSERT_EQ(WriteFileAt(h, 0, Bytes("abcdef")), 6);
  struct RefusedReads : ChangeLog {
    std::vector<std::string> reads;
    unsigned AdmitRead(const FileOperation& operation) override {
      reads.push_back(Name(operation.path) + " " + std::to_string(operation.position) + " " +
                      std::to_string(operation.size));
      return operation.position >= 4 ? unsigned(ERROR_LOCK_VIOLATION) : 0u;
    }
  } observer;
  {
    ScopedFileObserver watching(observer);
    EXPECT_EQ(ReadAll(h, 1, 2), "bc");
    EXPECT_EQ(ReadAll(h, 4, 2), "<error 33>");
  }
  EXPECT_EQ(observer.reads, (std::vector<std::string>{"a.dat 1 2", "a.dat 4 2"}));
  EXPECT_TRUE(observer.lines.empty());  // no change was made
  EXPECT_EQ(ReadAll(h, 4, 2), "ef");   // uninstalled, reads pass
}

TEST(FileObserver, ChangesOfManyThreadsArriveOneAtATime) {
  testing_support::TempDir dir;
  // Counts the changes at the observer at once; any overlap shows as a count above one.
  struct Overlaps : FileOperationObserver {
    std::atomic<int> inside{0}, most{0}, writes{0};
    unsigned Admit(const FileOperation&) override {
      const int now = ++inside;
      if (now > most) most = now;
      std::this_thread::yield();
      return 0;
    }
    void Done(const FileOperation& operation) override {
      if (operation.kind == FileOperationKind::kWrite) ++writes;
      --inside;
    }
  } observer;
  Handle h(CreateFile(dir.file("a.dat"), kReadWrite, kShareAll, CREATE_NEW));
  {
    ScopedFileObserver watching(observer);
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) WriteFileAt(h, t * 1000 + i, Bytes("x"));
      });
  }
  EXPECT_EQ(observer.writes, 800);
  EXPECT_EQ(observer.most, 1);
}
