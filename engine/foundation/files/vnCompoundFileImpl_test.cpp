// The locking protocol of the compound file: client locks inside the process, byte-range
// locks between implementations and processes, the change counter, and the idle-lock thread.
// Retries sleep through a fake time source and the idle-lock rounds run on request, so no
// test waits for real time.
#include "engine/foundation/files/vnCompoundFileImpl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/foundation/files/QdbJournal.h"
#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "platform/os/Time.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Unicode.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/RefusedBytes.h"
#include "testing/TempDir.h"

namespace {

using testing_support::ManualIdleLockPacer;
using testing_support::RefusedBytes;

class FakeTime : public os::TimeSource {
public:
  std::vector<uint32_t> sleeps;
  uint32_t TickCount() override { return now_; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    now_ += ms;
  }

private:
  uint32_t now_ = 0;
};

// Runs `body` in a child process and returns its exit code.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class LockFixture : public ::testing::Test {
protected:
  void SetUp() override {
    path = dir.file16("locks.qdbd");
    TvnCompoundFileIntf creator;
    creator.SetFileName(path);
    creator.NewFile();
  }

  // A view with its own implementation (shared = false) or sharing one; `pacer` receives the
  // pace of an implementation the view creates.
  std::unique_ptr<TvnCompoundFileIntf> View(bool shared, std::shared_ptr<ManualIdleLockPacer> pacer = nullptr,
                                            bool exclusive = false) {
    auto v = std::make_unique<TvnCompoundFileIntf>();
    v->SetFileName(path);
    v->SetSharedAccess(shared);
    v->SetExclusive(exclusive);
    v->SetIdleLockPacer(pacer ? pacer : std::make_shared<ManualIdleLockPacer>());
    return v;
  }

  static void Write(TvnCompoundFileIntf& v, const std::u16string& name, const std::string& text) {
    const TvnFileHandle h = v.CreateFile(name);
    ASSERT_GE(h, 0);
    ASSERT_EQ(v.FileWrite(h, 0, text.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
    v.CloseFile(h);
  }

  static std::string Read(TvnCompoundFileIntf& v, const std::u16string& name) {
    const TvnFileHandle h = v.OpenFile(name, fmOpenRead);
    if (h < 0) return "<error " + std::to_string(v.GetLastError()) + ">";
    std::string s(64, '\0');
    const int32_t n = v.FileRead(h, 0, s.data(), 64);
    v.CloseFile(h);
    return n < 0 ? "<read error>" : s.substr(0, static_cast<size_t>(n));
  }

  // The message of the exception that opening raises, or "opened".
  static std::string OpenError(TvnCompoundFileIntf& v) {
    try {
      v.Open();
      return "opened";
    } catch (const Exception& e) {
      return Utf16ToUtf8(e.Message());
    }
  }

  std::string OsFile() {
    std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing_support::TempDir dir;
  std::u16string path;
  FakeTime time;
  os::ScopedTimeSource scopedTime{time};
};

}  // namespace

TEST_F(LockFixture, TwoImplementationsAreGuardedByByteLocks) {
  auto pacerA = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacerA);
  a->Open();
  const TvnFileHandle h = a->CreateFile(u"f");
  ASSERT_EQ(a->FileWrite(h, 0, "first", 5), 5);

  // A holds the write lock until its idle round: B retries 100 times, 10 to 19 ms apart.
  auto b = View(false);
  EXPECT_EQ(OpenError(*b), "Cannot lock file " + Utf16ToUtf8(path) + ".");
  ASSERT_EQ(time.sleeps.size(), 100u);
  for (uint32_t ms : time.sleeps) EXPECT_TRUE(ms >= 10 && ms <= 19) << ms;
  EXPECT_EQ(OsFile().find("first"), std::string::npos);  // not committed yet

  pacerA->RunRound();
  EXPECT_NE(OsFile().find("first"), std::string::npos);
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"f"), "first");

  // B's LockFile holds a read lock of the whole file: A cannot write.
  const TvnFileHandle hb = b->OpenFile(u"f", fmOpenRead);
  EXPECT_EQ(b->LockFile(hb, 0, 1, false), 1);
  EXPECT_EQ(b->LockFile(99, 0, 1, false), -1);
  time.sleeps.clear();
  EXPECT_EQ(a->FileWrite(h, 0, "second", 6), -1);
  EXPECT_EQ(a->GetLastError(), 32u);
  EXPECT_EQ(time.sleeps.size(), 100u);
  // A reader of the same file is admitted on another byte.
  EXPECT_EQ(a->FileRead(h, 0, nullptr, 0), 0);
  b->UnlockFile(hb, 0, 1, false);
  b->CloseFile(hb);  // the last handle: B's idle read lock goes

  // B cached tile "first"; A's commit raises the change counter, so B reads again.
  ASSERT_EQ(a->FileWrite(h, 0, "second", 6), 6);
  a->CloseFile(h);
  EXPECT_EQ(Read(*b, u"f"), "second");
}

TEST_F(LockFixture, ClientLocksOfOneImplementation) {
  auto a = View(true);
  auto a2 = View(true);
  a->Open();
  a2->Open();
  // A reader may become a writer when no other client holds a lock.
  ASSERT_TRUE(a->BeginRead());
  EXPECT_TRUE(a->BeginWrite());
  a->EndWrite();
  EXPECT_FALSE(a2->BeginWrite());  // A still reads
  EXPECT_TRUE(a2->BeginRead());
  a2->EndRead();
  a->EndRead();
  ASSERT_TRUE(a->BeginWrite());
  EXPECT_FALSE(a2->BeginRead());  // A writes
  EXPECT_TRUE(a->BeginRead());    // a writer may read
  a->EndRead();
  a->EndWrite();
  try {
    a->EndRead();
    FAIL();
  } catch (const EvnCompoundFileError& e) {
    EXPECT_EQ(e.Message(), u"EndRead without BeginRead called.");
  }
  try {
    a->EndWrite();
    FAIL();
  } catch (const EvnCompoundFileError& e) {
    EXPECT_EQ(e.Message(), u"EndWrite without BeginWrite called.");
  }
  // A lock held through LockFile ends with its view.
  Write(*a, u"x", "1");
  const TvnFileHandle h = a->OpenFile(u"x", fmOpenRead);
  ASSERT_EQ(a->LockFile(h, 0, 1, true), 1);
  EXPECT_FALSE(a2->BeginRead());
  a->Close();
  EXPECT_TRUE(a2->BeginWrite());
  a2->EndWrite();
}

TEST_F(LockFixture, IdleThreadCommitsOnlyWhenNobodyWrites) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(true, pacer);
  a->Open();
  ASSERT_TRUE(a->BeginWrite());
  const TvnFileHandle h = a->CreateFile(u"held");
  ASSERT_EQ(a->FileWrite(h, 0, "pending", 7), 7);
  pacer->RunRound();  // the writer still holds its lock (and this thread the critical section)
  EXPECT_EQ(OsFile().find("pending"), std::string::npos);
  a->EndWrite();
  pacer->RunRound();
  EXPECT_NE(OsFile().find("pending"), std::string::npos);
  auto b = View(false);
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"held"), "pending");
  a->CloseFile(h);
}

TEST_F(LockFixture, TenReadersHoldTheLockArea) {
  std::vector<std::unique_ptr<TvnCompoundFileIntf>> readers;
  for (int i = 0; i < 10; ++i) {
    readers.push_back(View(false));
    ASSERT_EQ(OpenError(*readers.back()), "opened");
    ASSERT_TRUE(readers.back()->BeginRead()) << i;
  }
  auto eleventh = View(false);
  EXPECT_EQ(OpenError(*eleventh), "Cannot lock file " + Utf16ToUtf8(path) + ".");
  readers.front()->EndRead();
  readers.front()->Close();
  EXPECT_EQ(OpenError(*eleventh), "opened");
  EXPECT_TRUE(eleventh->BeginRead());
  eleventh->EndRead();
  for (auto& r : readers) {
    if (!r->IsOpen()) continue;
    r->EndRead();
  }
}

TEST_F(LockFixture, ExclusiveFilesTakeNoByteLocks) {
  auto a = View(false, nullptr, true);
  ASSERT_EQ(OpenError(*a), "opened");
  EXPECT_EQ(a->FileMode(), 0x02u);
  ASSERT_TRUE(a->BeginWrite());
  a->EndWrite();
  EXPECT_TRUE(time.sleeps.empty());
  auto b = View(false);
  EXPECT_EQ(OpenError(*b), "Cannot open file " + Utf16ToUtf8(path) + ".");
}

TEST_F(LockFixture, ProcessesShareTheFileThroughLocksAndTheChangeCounter) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(true, pacer);
  a->Open();
  Write(*a, u"f", "parent");
  EXPECT_EQ(Read(*a, u"f"), "parent");  // cached in this process

  // The child opens its own implementation (it must not use the parent's handle).
  pacer->WaitUntilParked();
  EXPECT_EQ(InChild([&] {
              auto b = View(false);
              if (OpenError(*b) != "opened" || Read(*b, u"f") != "parent") return 1;
              Write(*b, u"f", "child");
              b->Close();
              return 0;
            }),
            0);
  EXPECT_EQ(Read(*a, u"f"), "child");

  // While the parent writes, the child cannot even open the file.
  ASSERT_TRUE(a->BeginWrite());
  pacer->WaitUntilParked();
  EXPECT_EQ(InChild([&] {
              FakeTime childTime;
              os::ScopedTimeSource scoped(childTime);
              auto b = View(false);
              return OpenError(*b) == "Cannot lock file " + Utf16ToUtf8(path) + "." ? 0 : 1;
            }),
            0);
  a->EndWrite();
}

TEST_F(LockFixture, ThreadsOfOneProcessWaitForEachOther) {
  // Each thread works through its own view of one shared implementation while the idle-lock
  // thread commits at its own pace; every thread must read back exactly what it wrote.
  auto first = View(true, nullptr);
  first->SetIdleLockPacer(nullptr);  // real rounds
  first->Open();
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto v = View(true);
      v->Open();
      const std::u16string name = u"t" + Utf8ToUtf16(std::to_string(t));
      for (int round = 0; round < 40; ++round) {
        const std::string text(static_cast<size_t>(1000 + 300 * round), static_cast<char>('a' + t));
        const TvnFileHandle h = v->CreateFile(name);
        if (h < 0 || v->FileWrite(h, 0, text.data(), static_cast<int32_t>(text.size())) != static_cast<int32_t>(text.size())) {
          ++failures[t];
          continue;
        }
        std::string back(text.size(), '\0');
        if (v->FileRead(h, 0, back.data(), static_cast<int32_t>(back.size())) != static_cast<int32_t>(back.size()) ||
            back != text)
          ++failures[t];
        v->CloseFile(h);
      }
      v->Close();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  first->Close();
  EXPECT_EQ(first->PerformCheck(), 0);
}

TEST_F(LockFixture, ClosedFilesKeepTheirChangesUntilCommitted) {
  // The last handle of a file goes while another client writes: the changes wait in the
  // cache and are committed with that client's.
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(true, pacer);
  auto a2 = View(true);
  a->Open();
  a2->Open();
  const TvnFileHandle h = a->CreateFile(u"f");
  ASSERT_EQ(a->FileWrite(h, 0, "kept", 4), 4);
  ASSERT_TRUE(a2->BeginWrite());
  a->CloseFile(h);
  a2->EndWrite();
  pacer->RunRound();
  auto b = View(false);
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"f"), "kept");
}

TEST_F(LockFixture, ExportsRefuseWithoutTheirReadLock) {
  auto a = View(false);
  ASSERT_EQ(OpenError(*a), "opened");
  Write(*a, u"f", "data");
  a->Close();
  auto writer = View(false);
  ASSERT_EQ(OpenError(*writer), "opened");
  ASSERT_EQ(OpenError(*a), "opened");
  ASSERT_TRUE(writer->BeginWrite());
  for (const bool many : {true, false}) {
    try {
      if (many)
        a->ExportFiles(u"/*", dir.path16(), false);
      else
        a->ExportFile(u"f", dir.file16("f.out"));
      FAIL() << "exported without a lock";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), u"Sharing violation in export");
    }
  }
  writer->EndWrite();
}

TEST_F(LockFixture, ReadersKeepTheirByteThroughUpgradeAndDowngrade) {
  auto pacerA = std::make_shared<ManualIdleLockPacer>();
  auto pacerB = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacerA);
  auto b = View(false, pacerB);
  ASSERT_EQ(OpenError(*a), "opened");
  ASSERT_EQ(OpenError(*b), "opened");
  // A refused upgrade: A's read lock stays, so B cannot write once its own read has ended.
  ASSERT_TRUE(a->BeginRead());
  ASSERT_TRUE(b->BeginRead());
  EXPECT_FALSE(a->BeginWrite());
  b->EndRead();
  pacerB->RunRound();
  EXPECT_FALSE(b->BeginWrite());
  // An upgrade in place and the downgrade after it (when the file's last handle goes while
  // A still reads): A reads on, B may read but not write.
  ASSERT_TRUE(a->BeginWrite());
  a->EndWrite();
  a->CloseFile(a->CreateFile(u"f"));
  EXPECT_TRUE(b->BeginRead());
  b->EndRead();
  EXPECT_FALSE(b->BeginWrite());
  a->EndRead();
  pacerA->RunRound();
  EXPECT_TRUE(b->BeginWrite());
  b->EndWrite();
}

TEST_F(LockFixture, FailedIdleRoundsFailTheNextOperationAndTheThreadGoesOn) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  const TvnFileHandle h = a->CreateFile(u"f");
  ASSERT_EQ(a->FileWrite(h, 0, "pending", 7), 7);  // tile 2, not committed yet
  {
    // Tile 2 cannot be written: the commit of the next round fails.
    RefusedBytes tile2(Utf16ToUtf8(path), 2 * 8192, 8192);
    const os::ScopedFileObserver refusing(tile2);
    pacer->RunRound();
    try {
      a->FileRead(h, 0, nullptr, 0);
      FAIL() << "the failed commit was not reported";
    } catch (const EvnCompoundFileError& e) {
      EXPECT_NE(e.Message().find(u"Cannot commit page 2"), std::u16string::npos) << Utf16ToUtf8(e.Message());
    }
    EXPECT_EQ(a->FileRead(h, 0, nullptr, 0), 0);  // reported once
  }
  pacer->RunRound();
  EXPECT_NE(OsFile().find("pending"), std::string::npos);
  a->CloseFile(h);
  a->Close();
}

TEST_F(LockFixture, ClosingAFileNeverRaisesAndTheNextOperationReportsItsFailedCommit) {
  // A file's last handle commits; closing runs in destructors, so a failed commit waits for
  // the next operation instead of leaving the close.
  auto a = View(false);
  ASSERT_EQ(OpenError(*a), "opened");
  const TvnFileHandle h = a->CreateFile(u"f");
  ASSERT_EQ(a->FileWrite(h, 0, "kept", 4), 4);
  {
    RefusedBytes tile2(Utf16ToUtf8(path), 2 * 8192, 8192);
    const os::ScopedFileObserver refusing(tile2);
    EXPECT_NO_THROW(a->CloseFile(h));
    try {
      a->FileExists(u"f");
      FAIL() << "the failed commit was not reported";
    } catch (const EvnCompoundFileError& e) {
      EXPECT_NE(e.Message().find(u"Cannot commit page 2"), std::u16string::npos) << Utf16ToUtf8(e.Message());
    }
  }
  EXPECT_NO_THROW(a->Close());
  auto b = View(false);
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"f"), "kept");
}

// ===== commits that a crash cannot split =====

namespace {

std::string Filled(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// A short stand-in of a file's bytes for comparisons: its length and a hash.
std::string Digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + "#" + std::to_string(std::hash<std::string>{}(bytes) % 1000003);
}

// The inner files of a view with a digest of their contents.
std::map<std::u16string, std::string> Contents(TvnCompoundFileIntf& v) {
  std::map<std::u16string, std::string> files;
  TvnFindFileRec rec;
  for (bool found = v.FindFirstFile(u"/*", 0, rec); found; found = v.FindNextFile(rec)) {
    const TvnFileHandle h = v.OpenFile(rec.Name, fmOpenRead);
    std::string s(static_cast<size_t>(v.GetFileSize(h)), '\0');
    v.FileRead(h, 0, s.data(), static_cast<int32_t>(s.size()));
    v.CloseFile(h);
    files[rec.Name] = Digest(s);
  }
  return files;
}

std::string FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Whether the journal beside the compound file starts a write-back (it is kept at its size
// when emptied: its first header is zeroed).
bool JournalHoldsWriteBack(const std::u16string& path) {
  std::ifstream in(Utf16ToUtf8(TvnCompoundFileImpl::JournalName(path)), std::ios::binary);
  std::vector<uint8_t> start(TQdbJournal::kHeaderSize);
  in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
  return in.gcount() == TQdbJournal::kHeaderSize && TQdbJournal::StartsWriteBack(start);
}

class CrashFixture : public LockFixture {
protected:
  // Three files, "cut" last in the file so that deleting it shortens the file.
  void SetUp() override {
    LockFixture::SetUp();
    os::DeleteFile(Utf16ToUtf8(TvnCompoundFileImpl::JournalName(path)));
    auto v = View(false);
    v->Open();
    Write(*v, u"keep", Filled(10000, 'a'));
    Write(*v, u"grow", Filled(5000, 'b'));
    Write(*v, u"cut", Filled(30000, 'c'));
    before = Contents(*v);
    v->Close();
    after = before;
    std::string keep = Filled(10000, 'a');
    keep.replace(3000, 9000, Filled(9000, 'k'));
    after[u"keep"] = Digest(keep);
    after[u"grow"] = Digest(Filled(5000, 'b') + Filled(15000, 'g'));
    after.erase(u"cut");
    after[u"new"] = Digest(Filled(9000, 'n'));
    before[u"<defects>"] = after[u"<defects>"] = "0";
  }

  // The changes that turn `before` into `after`, in a view of the child, under one write lock
  // so that they make one commit.
  static void Change(TvnCompoundFileIntf& v) {
    v.BeginWrite();
    auto write = [&](const std::u16string& name, int64_t pos, const std::string& bytes, bool create) {
      const TvnFileHandle h = create ? v.CreateFile(name) : v.OpenFile(name, fmOpenReadWrite);
      v.FileWrite(h, pos, bytes.data(), static_cast<int32_t>(bytes.size()));
      v.CloseFile(h);
    };
    write(u"keep", 3000, Filled(9000, 'k'), false);
    write(u"grow", 5000, Filled(15000, 'g'), false);
    v.DeleteFile(u"cut");
    write(u"new", 0, Filled(9000, 'n'), true);
    v.EndWrite();
  }

  // A child changes the file and commits while `length` bytes of `refusedFile` at `offset`
  // cannot be read or written (so that the write there fails), then dies. Answers the
  // child's exit code.
  int CrashingChild(const std::u16string& refusedFile, uint64_t offset, uint64_t length) {
    return InChild([&] {
      // The bytes stay refused until the child is gone: also to the closing of its view.
      RefusedBytes refused(Utf16ToUtf8(refusedFile), offset, length);
      std::optional<os::ScopedFileObserver> refusing;
      auto pacer = std::make_shared<ManualIdleLockPacer>();
      auto v = View(false, pacer);
      if (OpenError(*v) != "opened") return 1;
      Change(*v);
      if (!refusedFile.empty()) refusing.emplace(refused);
      pacer->RunRound();
      return 0;
    });
  }

  std::map<std::u16string, std::string> Reopened() {
    auto v = View(false);
    const std::string opened = OpenError(*v);
    if (opened != "opened") return {{u"<open>", opened}};
    auto files = Contents(*v);
    v->Close();
    files[u"<defects>"] = std::to_string(v->PerformCheck());
    return files;
  }

  std::map<std::u16string, std::string> before, after;
};

}  // namespace

TEST_F(CrashFixture, ACommitStoppedAnywhereLeavesTheFileAsBeforeOrAsAfterIt) {
  // Each fault stops the commit at another place; the process then dies. The journal beside
  // the file decides: a commit whose journal was not whole never happened, one whose journal
  // was whole happens at the next opening, however little of it reached the file.
  const std::u16string journal = TvnCompoundFileImpl::JournalName(path);
  struct Case {
    const char* name;
    std::u16string file;
    uint64_t offset, length;
    bool committed;
  };
  const Case cases[] = {
      {"journal's start", journal, 0, 16, false},
      {"journal's middle", journal, 40000, 16, false},
      {"the first data tile", path, 2 * 8192, 8192, true},
      {"the header and the FAT", path, 1024, 4, true},
      {"no fault", u"", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(CrashingChild(c.file, c.offset, c.length), 0);
    EXPECT_EQ(Reopened(), c.committed ? after : before);
  }
}

// A commit that appends many tiles past the file's end writes them there in place, before its
// commit point: a write of theirs that fails fails the commit, which cuts them away, and the
// file stays as before; a failure past the commit point leaves the commit to the journal's
// replay, which keeps the tiles written in place.
TEST_F(CrashFixture, TilesAppendedInPlaceReachTheFileBeforeTheCommitPoint) {
  struct Case {
    const char* name;
    bool refuseAppended;  // else the bytes at `offset` are refused
    uint64_t offset, length;
    bool committed;
  };
  const Case cases[] = {
      {"an appended tile", true, 0, 8192, false},
      {"the header and the FAT", false, 1024, 4, true},
      {"no fault", false, 0, 0, true},
  };
  const std::string big = Filled(60000, 'z');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const uint64_t end = OsFile().size();
    // The child's view outlives its body: the child dies right after the commit.
    std::unique_ptr<TvnCompoundFileIntf> v;
    const int code = InChild([&] {
      RefusedBytes refused(Utf16ToUtf8(path), c.refuseAppended ? end : c.offset, c.length);
      std::optional<os::ScopedFileObserver> refusing;
      v = View(false);
      v->SetInPlaceBytes(TQdbJournal::kMinInPlaceBytes);
      if (OpenError(*v) != "opened") return 1;
      v->BeginWriteBack();
      const TvnFileHandle h = v->CreateFile(u"big");
      v->FileWrite(h, 0, big.data(), static_cast<int32_t>(big.size()));
      v->CloseFile(h);
      refusing.emplace(refused);
      bool failed = false;
      try {
        v->CommitWriteBack();
      } catch (const Exception&) {
        failed = true;
      }
      v->EndWriteBack();
      return failed == c.committed ? 2 : 0;
    });
    EXPECT_EQ(code, 0);
    auto expected = before;
    if (c.committed) expected[u"big"] = Digest(big);
    EXPECT_EQ(Reopened(), expected);
  }
}

TEST_F(CrashFixture, ALiveProcessReplaysAJournalLeftByACrashAndDropsItsCachedTiles) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(true, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  auto cached = Contents(*a);  // its tiles stay cached here
  cached[u"<defects>"] = "0";
  EXPECT_EQ(cached, before);
  pacer->RunRound();  // no lock left: the child may write
  pacer->WaitUntilParked();
  // The child's commit stands in its journal, but its write into the file stops at the first
  // data tile.
  ASSERT_EQ(CrashingChild(path, 2 * 8192, 8192), 0);
  // A read-only opener cannot replay it, and says so rather than show the half-written file.
  auto readOnly = View(false);
  readOnly->SetReadOnly(true);
  EXPECT_EQ(OpenError(*readOnly), "Compound file " + Utf16ToUtf8(path) +
                                      " was left unfinished by a crash: it must be opened for writing once.");
  // The next lock finds the journal hot, replays it and drops what this process cached.
  auto files = Contents(*a);
  files[u"<defects>"] = "0";
  EXPECT_EQ(files, after);
  EXPECT_FALSE(JournalHoldsWriteBack(path));
  a->Close();
  EXPECT_EQ(Reopened(), after);
}

// ===== the state check of the protocol =====

// Every state the protocol passes through, one client or two, a commit that cannot reach the
// file included, satisfies the lock state check, with the physical lock the counts need.
TEST_F(LockFixture, TheLockStateCheckHoldsInEveryStateOfTheProtocol) {
  TvnCompoundFileImpl impl(path, false, false, std::make_shared<ManualIdleLockPacer>());
  const int32_t a = impl.AddClient();
  const int32_t b = impl.AddClient();
  RefusedBytes header(Utf16ToUtf8(path), 0, 100);
  std::optional<os::ScopedFileObserver> refusing;
  using enum TvnPhysicalLockType;
  struct Step {
    const char* state;
    std::function<void()> act;
    TvnPhysicalLockType lock;
  };
  const std::vector<Step> steps = {
      {"not yet open", [] {}, pltNone},
      {"open, idle", [&] { impl.Open(a); }, pltNone},
      {"A reads", [&] { ASSERT_TRUE(impl.BeginRead(a)); }, pltRead},
      {"A reads inside its read", [&] { ASSERT_TRUE(impl.BeginRead(a)); }, pltRead},
      {"B reads beside A", [&] { ASSERT_TRUE(impl.BeginRead(b)); }, pltRead},
      {"A may not write while B reads", [&] { ASSERT_FALSE(impl.BeginWrite(a)); }, pltRead},
      {"B has ended", [&] { impl.EndRead(b); }, pltRead},
      {"A's read became the write lock", [&] { ASSERT_TRUE(impl.BeginWrite(a)); }, pltWrite},
      {"B may neither read nor write", [&] { ASSERT_FALSE(impl.BeginRead(b) || impl.BeginWrite(b)); }, pltWrite},
      {"A has ended its write and still reads", [&] { impl.EndWrite(a); }, pltWrite},
      {"the idle release committed and kept the read", [&] { impl.ReleaseIdleLocks(); }, pltRead},
      {"A has ended its reads", [&] {
         impl.EndRead(a);
         impl.EndRead(a);
       }, pltRead},
      {"the idle release gave the read up", [&] { impl.ReleaseIdleLocks(); }, pltNone},
      {"A wrote and ended", [&] {
         ASSERT_TRUE(impl.BeginWrite(a));
         impl.EndWrite(a);
       }, pltWrite},
      {"a commit whose write to the file failed waits in the journal",
       [&] {
         refusing.emplace(header);
         impl.ReleaseIdleLocks();
       },
       pltWrite},
      {"the next release finished it",
       [&] {
         refusing.reset();
         impl.ReleaseIdleLocks();
       },
       pltNone},
      {"B has gone", [&] { ASSERT_FALSE(impl.RemoveClient(b)); }, pltNone},
      {"closed", [&] {
         ASSERT_TRUE(impl.RemoveClient(a));
         impl.Close();
       }, pltNone},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(impl.LockStateFault(), nullptr) << step.state;
    EXPECT_EQ(impl.PhysicalLockType(), step.lock) << step.state;
  }
  EXPECT_FALSE(impl.IsOpen());
}

// ===== commits of a few changed bytes =====

namespace {

// Counts the bytes written into the compound file and into its journal.
class WrittenBytes : public os::FileOperationObserver {
public:
  void Done(const os::FileOperation& operation) override {
    if (operation.kind != os::FileOperationKind::kWrite) return;
    if (operation.path.ends_with(".qdbd.journal"))
      journal += operation.data.size();
    else if (operation.path.ends_with(".qdbd"))
      file += operation.data.size();
  }
  size_t journal = 0;
  size_t file = 0;
};

// Writes `bytes` at `pos` through the open handle `h`.
void Overwrite(TvnCompoundFileIntf& v, TvnFileHandle h, int64_t pos, const std::string& bytes) {
  ASSERT_EQ(v.FileWrite(h, pos, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
}

}  // namespace

// The inner file stays open, as a table's files do: its tiles stay cached with their bytes as
// written, and the idle rounds commit.
TEST_F(LockFixture, ACommitOfAFewChangedBytesJournalsAndWritesOnlyTheirRuns) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  std::string content = Filled(5000, 'a');
  const TvnFileHandle h = a->CreateFile(u"f");
  Overwrite(*a, h, 0, content);
  pacer->RunRound();  // the first commit of the tile (tile 2) writes it whole
  WrittenBytes written;
  {
    const os::ScopedFileObserver watch(written);
    Overwrite(*a, h, 100, "XYZW");
    pacer->RunRound();
  }
  // The changed words of the file's tile and of the header (its change counter), each with
  // its record's own bytes: far below one tile.
  EXPECT_GT(written.journal, 0u);
  EXPECT_LT(written.journal, 1000u);
  EXPECT_GT(written.file, 0u);
  EXPECT_LT(written.file, 1000u);
  a->CloseFile(h);
  a->Close();
  content.replace(100, 4, "XYZW");
  auto b = View(false);
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"f"), content.substr(0, 64));
  b->Close();
  EXPECT_EQ(b->PerformCheck(), 0);
}

// A commit compares and keeps only the parts of a tile changed since the commit before: the
// kept bytes must follow every commit, or a change taken back later (here the one at 100,
// after a commit that changed only another part) would look like no change at all.
TEST_F(LockFixture, ChangesTakenBackInLaterCommitsReachTheFile) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  std::string content = Filled(8000, 'a');
  const TvnFileHandle h = a->CreateFile(u"f");
  Overwrite(*a, h, 0, content);
  pacer->RunRound();
  const struct {
    int64_t pos;
    std::string bytes;
  } commits[] = {
      {100, "XYZW"},                      // one part
      {5000, "abcd"},                     // another part of the same tile
      {100, content.substr(100, 4)},      // the first change taken back
      {126, "0123456789"},                // across the border of two parts
      {5000, content.substr(5000, 4)},    // the second change taken back
  };
  for (const auto& commit : commits) {
    Overwrite(*a, h, commit.pos, commit.bytes);
    pacer->RunRound();
    content.replace(size_t(commit.pos), commit.bytes.size(), commit.bytes);
  }
  a->CloseFile(h);
  a->Close();
  auto b = View(false);
  ASSERT_EQ(OpenError(*b), "opened");
  const TvnFileHandle r = b->OpenFile(u"f", fmOpenRead);
  ASSERT_GE(r, 0);
  std::string stored(content.size(), '\0');
  ASSERT_EQ(b->FileRead(r, 0, stored.data(), int32_t(stored.size())), int32_t(stored.size()));
  EXPECT_EQ(stored, content);
  b->CloseFile(r);
  b->Close();
}

namespace {

// What reached the compound file itself: its length changes, and its writes.
class FileLengthChanges : public os::FileOperationObserver {
public:
  void Done(const os::FileOperation& operation) override {
    if (!operation.path.ends_with(".qdbd")) return;
    if (operation.kind == os::FileOperationKind::kSetEnd) lengths.push_back(operation.size);
    if (operation.kind == os::FileOperationKind::kWrite) ++writes;
  }
  std::vector<int64_t> lengths;
  int writes = 0;
};

}  // namespace

// A commit that keeps the file's length sets none; one that cuts the file back to a length
// this process had set before, after another process had grown it, cuts it all the same.
TEST_F(LockFixture, ACommitSetsTheFileLengthWhenItChangesSinceTheWriteLockWasTaken) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(true, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  // Two write-backs, as the page cache makes them, under the write lock kept between them.
  const TvnFileHandle h = a->CreateFile(u"f");
  const auto writeBack = [&](int64_t pos, const std::string& bytes) {
    a->BeginWriteBack();
    Overwrite(*a, h, pos, bytes);
    a->CommitWriteBack();
    a->EndWriteBack();
  };
  writeBack(0, Filled(5000, 'a'));
  const size_t length = OsFile().size();
  {
    FileLengthChanges changes;
    const os::ScopedFileObserver watch(changes);
    writeBack(100, "XYZW");
    // Nor does it write the file: its bytes wait in the journal for the checkpoint.
    EXPECT_EQ(changes.writes, 0);
    EXPECT_EQ(changes.lengths, std::vector<int64_t>{});
  }
  a->CloseFile(h);
  pacer->RunRound();
  pacer->WaitUntilParked();
  EXPECT_EQ(InChild([&] {
              auto b = View(false);
              if (OpenError(*b) != "opened") return 1;
              Write(*b, u"g", Filled(40000, 'c'));
              b->Close();
              return 0;
            }),
            0);
  ASSERT_GT(OsFile().size(), length);
  {
    FileLengthChanges changes;
    const os::ScopedFileObserver watch(changes);
    ASSERT_TRUE(a->DeleteFile(u"g"));
    pacer->RunRound();
    EXPECT_EQ(changes.lengths, std::vector<int64_t>{int64_t(length)});
  }
  a->Close();
  EXPECT_EQ(OsFile().size(), length);
  EXPECT_EQ(a->PerformCheck(), 0);
}

TEST_F(LockFixture, AChangeTakenBackAfterACommitThatMissedTheFileIsWrittenAgain) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  const std::string content = Filled(5000, 'a');
  const TvnFileHandle h = a->CreateFile(u"f");
  Overwrite(*a, h, 0, content);
  pacer->RunRound();
  // The next commit passes its commit point but cannot write tile 2: its journal waits for
  // the replay, which puts "XYZW" into the file.
  Overwrite(*a, h, 100, "XYZW");
  {
    RefusedBytes tile2(Utf16ToUtf8(path), 2 * 8192, 8192);
    const os::ScopedFileObserver refusing(tile2);
    pacer->RunRound();
    EXPECT_THROW(a->FileExists(u"f"), EvnCompoundFileError);  // the failed commit, reported
  }
  // Taken back: the tile equals what the file held before the failed commit, yet the file
  // holds the change once the journal is replayed, so the tile is written again.
  Overwrite(*a, h, 100, content.substr(100, 4));
  pacer->RunRound();
  a->CloseFile(h);
  a->Close();
  auto b = View(false);
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"f"), content.substr(0, 64));
}

// ===== commits kept in the journal until its checkpoint =====

namespace {

// The syncs of the compound file ("file") and of its journal ("journal") in order; with
// `failFile` set a sync of the compound file fails.
class Syncs : public os::FileOperationObserver {
public:
  unsigned Admit(const os::FileOperation& operation) override {
    return failFile && operation.kind == os::FileOperationKind::kSync && operation.path.ends_with(".qdbd")
               ? unsigned(os::ERROR_WRITE_FAULT)
               : 0u;
  }
  void Done(const os::FileOperation& operation) override {
    if (operation.kind != os::FileOperationKind::kSync) return;
    if (operation.path.ends_with(".qdbd.journal"))
      order.push_back("journal");
    else if (operation.path.ends_with(".qdbd"))
      order.push_back("file");
  }
  std::vector<std::string> Take() { return std::exchange(order, {}); }
  bool failFile = false;
  std::vector<std::string> order;
};

// One commit of `bytes` at `pos` of an open inner file, as the page cache makes it.
void CommitWrite(TvnCompoundFileIntf& v, TvnFileHandle h, int64_t pos, const std::string& bytes) {
  v.BeginWriteBack();
  Overwrite(v, h, pos, bytes);
  v.CommitWriteBack();
  v.EndWriteBack();
}

}  // namespace

TEST_F(LockFixture, ACommitSyncsItsJournalAloneAndTheFileIsSyncedBeforeTheLastLockGoes) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  const TvnFileHandle h = a->CreateFile(u"f");
  Syncs syncs;
  {
    const os::ScopedFileObserver watch(syncs);
    CommitWrite(*a, h, 0, "first");
    CommitWrite(*a, h, 0, "second");
    // Each commit syncs its journal; the file waits (its bytes too), and the journal keeps
    // both commits.
    EXPECT_EQ(syncs.Take(), (std::vector<std::string>{"journal", "journal"}));
    EXPECT_TRUE(JournalHoldsWriteBack(path));
    EXPECT_EQ(OsFile().find("second"), std::string::npos);
    // The round gives the lock up: the file is written and synced first, then the journal
    // emptied.
    pacer->RunRound();
    EXPECT_EQ(syncs.Take(), (std::vector<std::string>{"file", "journal"}));
    EXPECT_NE(OsFile().find("second"), std::string::npos);
  }
  EXPECT_FALSE(JournalHoldsWriteBack(path));
  auto b = View(false);
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"f"), "second");
  a->CloseFile(h);
}

TEST_F(LockFixture, AFailedCheckpointKeepsTheLockAndTheCommitsUntilARoundSucceeds) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  const TvnFileHandle h = a->CreateFile(u"f");
  CommitWrite(*a, h, 0, "kept");
  Syncs syncs;
  {
    const os::ScopedFileObserver watch(syncs);
    syncs.failFile = true;
    pacer->RunRound();
  }
  // The file may not hold the commit for good: nobody else may write it meanwhile.
  EXPECT_TRUE(JournalHoldsWriteBack(path));
  auto b = View(false);
  EXPECT_EQ(OpenError(*b), "Cannot lock file " + Utf16ToUtf8(path) + ".");
  try {
    a->FileRead(h, 0, nullptr, 0);
    FAIL() << "the failed checkpoint was not reported";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(u"sync"), std::u16string::npos) << Utf16ToUtf8(e.Message());
  }
  pacer->RunRound();
  EXPECT_FALSE(JournalHoldsWriteBack(path));
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"f"), "kept");
  a->CloseFile(h);
}

TEST_F(LockFixture, ClosingSyncsTheCommitsTheJournalKeeps) {
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  const TvnFileHandle h = a->CreateFile(u"f");
  CommitWrite(*a, h, 0, "closing");
  Syncs syncs;
  {
    const os::ScopedFileObserver watch(syncs);
    a->CloseFile(h);
    a->Close();
  }
  EXPECT_EQ(syncs.Take(), (std::vector<std::string>{"file", "journal"}));
  EXPECT_FALSE(JournalHoldsWriteBack(path));
  auto b = View(false);
  ASSERT_EQ(OpenError(*b), "opened");
  EXPECT_EQ(Read(*b, u"f"), "closing");
}

namespace {

// A child process that stays alive until it is killed: `body` runs first, then the child tells
// the parent it is ready and waits.
class LiveChild {
public:
  explicit LiveChild(const std::function<int()>& body) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const char code = static_cast<char>(body());
      (void)!write(ready[1], &code, 1);
      for (;;) pause();
    }
    close(ready[1]);
    char code = 1;
    ready_ = read(ready[0], &code, 1) == 1 && code == 0;
    close(ready[0]);
  }
  ~LiveChild() { Kill(); }
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;
  bool Ready() const { return ready_; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace

TEST_F(CrashFixture, AnotherProcessMeetsTheCommitsALiveProcessKeepsAndReplaysThemOnceItDies) {
  // The child commits and keeps a read lock: the journal keeps the commit, the file holds it
  // unsynced. Its view outlives the body: the child never closes it.
  std::unique_ptr<TvnCompoundFileIntf> v;
  LiveChild child([&] {
    v = View(false, std::make_shared<ManualIdleLockPacer>());
    if (OpenError(*v) != "opened") return 1;
    v->BeginWriteBack();
    Change(*v);
    v->CommitWriteBack();
    v->EndWriteBack();
    const TvnFileHandle h = v->OpenFile(u"keep", fmOpenRead);
    if (!v->BeginRead()) return 2;
    v->CloseFile(h);  // the write lock becomes the read lock, the journal keeps the commit
    return JournalHoldsWriteBack(path) ? 0 : 3;
  });
  ASSERT_TRUE(child.Ready());
  // The journal is the live child's: neither a reader nor a writer takes it for a crash's.
  auto readOnly = View(false);
  readOnly->SetReadOnly(true);
  ASSERT_EQ(OpenError(*readOnly), "opened");
  EXPECT_EQ(Contents(*readOnly).size(), after.size() - 1);
  readOnly->Close();
  auto pacer = std::make_shared<ManualIdleLockPacer>();
  auto a = View(false, pacer);
  ASSERT_EQ(OpenError(*a), "opened");
  auto files = Contents(*a);
  files[u"<defects>"] = "0";
  EXPECT_EQ(files, after);
  EXPECT_TRUE(JournalHoldsWriteBack(path));
  EXPECT_FALSE(a->BeginWrite());  // the child reads
  // Killed, the child leaves its journal hot: the next lock replays it.
  child.Kill();
  pacer->RunRound();
  files = Contents(*a);
  files[u"<defects>"] = "0";
  EXPECT_EQ(files, after);
  EXPECT_FALSE(JournalHoldsWriteBack(path));
  a->Close();
  EXPECT_EQ(Reopened(), after);
}

TEST_F(CrashFixture, APowerCutLosingAnyOfTheFileWritesOfKeptCommitsIsRepairedByTheirReplay) {
  // The file as synced before the commits, and as the two commits the journal keeps left it.
  const std::string synced = OsFile();
  // The child's view outlives its body: the child ends before anything closes it.
  std::unique_ptr<TvnCompoundFileIntf> v;
  ASSERT_EQ(InChild([&] {
              v = View(false, std::make_shared<ManualIdleLockPacer>());
              if (OpenError(*v) != "opened") return 1;
              // Two commits, the second changing tiles of the first again (the header, the
              // FAT, the directory): its journal holds only their runs that changed.
              v->BeginWriteBack();
              const TvnFileHandle keep = v->OpenFile(u"keep", fmOpenReadWrite);
              v->FileWrite(keep, 3000, Filled(9000, 'k').data(), 9000);
              v->CloseFile(keep);
              v->CommitWriteBack();
              v->EndWriteBack();
              v->BeginWriteBack();
              Change(*v);
              v->CommitWriteBack();
              v->EndWriteBack();
              return JournalHoldsWriteBack(path) ? 0 : 2;  // dies with both kept
            }),
            0);
  const std::string written = OsFile();
  ASSERT_NE(written, synced);
  const std::string journalName = Utf16ToUtf8(TvnCompoundFileImpl::JournalName(path));
  const std::string journal = FileBytes(journalName);
  // A power cut keeps any of the file's unsynced writes, each tile on its own, and its length
  // as before or after; the journal was synced by each commit.
  std::mt19937 random(35);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::string file(round % 2 == 0 ? written.size() : synced.size(), '\0');
    for (size_t at = 0; at < file.size(); at += 8192) {
      // Rounds 0 and 1 keep no write of the commits, the others a random choice.
      const std::string& from = round >= 2 && random() % 2 == 0 ? written : synced;
      for (size_t i = at; i < std::min(file.size(), at + 8192); ++i) file[i] = i < from.size() ? from[i] : '\0';
    }
    WriteBytes(Utf16ToUtf8(path), file);
    WriteBytes(journalName, journal);
    EXPECT_EQ(Reopened(), after);
  }
}
