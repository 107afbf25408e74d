#include "engine/storage/locking/QdbLocks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/Time.h"
#include "platform/rtl/Unicode.h"
#include "testing/FullDisk.h"
#include "testing/TempDir.h"

namespace {

// Records the pauses of waiting loops instead of sleeping; a hook runs in each pause, while
// the waiting session has released the lock file, as another session would.
class FakeTime : public os::TimeSource {
public:
  std::vector<uint32_t> sleeps;
  std::function<void()> onSleep;
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    if (onSleep) onSleep();
  }
};

// Sets the retry count of waiting table locks for one test.
class ScopedRetryCount {
public:
  explicit ScopedRetryCount(int count) : FSaved(LockRetryCount) { LockRetryCount = count; }
  ~ScopedRetryCount() { LockRetryCount = FSaved; }

private:
  int FSaved;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int16_t I16At(const std::string& bytes, size_t pos) {
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[pos]) | static_cast<uint8_t>(bytes[pos + 1]) << 8);
}

int32_t I32At(const std::string& bytes, size_t pos) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[pos + i]);
  return static_cast<int32_t>(v);
}

// Runs `body` in a child process and returns its exit code.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

struct LockFixture {
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  FakeTime time;
  os::ScopedTimeSource timeSource{time};
  std::u16string base = dir.file16("Books");
  std::string netName = dir.file("Books.qdbl");
  std::string movName = dir.file("Books.qdbv");

  std::unique_ptr<TQdbLockFile> Session(int64_t id, const std::u16string& name = u"Conn", bool withRead = false) {
    auto session = std::make_unique<TQdbLockFile>(fs);
    session->SetSessionId(id);
    session->SetSessionName(name);
    session->LogIn(base, 6, false, withRead);
    return session;
  }
  std::string Net() const { return ReadBytes(netName); }

  // Session 2 in a child process takes the write level (and the edit lock of record Edited,
  // when given) and dies without logging out, its slot left taken: 0 when it did.
  int DeadWriter(int32_t Edited = 0) {
    return InChild([&] {
      auto b = Session(2);
      if (!b->LockTable(tltNone, tltWrite, true) || (Edited != 0 && !b->LockRecord(Edited))) return 1;
      b.release();  // no log-out
      return 0;
    });
  }
};

}  // namespace

TEST(QdbLockFile, FirstSessionCreatesFilesAndLastOneDeletesThem) {
  LockFixture f;
  auto a = f.Session(11, u"Kék kapcsolat");
  ASSERT_TRUE(std::filesystem::exists(f.netName));
  // The record-move file is made by the first move.
  EXPECT_FALSE(std::filesystem::exists(f.movName));
  std::string net = f.Net();
  ASSERT_EQ(net.size(), 30u + 56u);
  EXPECT_EQ(static_cast<uint32_t>(I32At(net, 0)), 0x834BCF55u);
  EXPECT_EQ(I16At(net, 4), 7);
  EXPECT_EQ(I16At(net, 26), 1);  // ItemCount
  EXPECT_EQ(I16At(net, 28), 1);  // SessionCount
  EXPECT_EQ(I32At(net, 30), 11);
  EXPECT_EQ(net.substr(38, 14), std::string("\x0D" "K\xE9k kapcsolat"));  // code page 1252
  EXPECT_EQ(static_cast<uint8_t>(net[30 + 55]), 255);

  auto b = f.Session(12, std::u16string(50, u'x'));
  net = f.Net();
  EXPECT_EQ(I16At(net, 26), 2);
  EXPECT_EQ(I16At(net, 28), 2);
  EXPECT_EQ(static_cast<uint8_t>(net[30 + 56 + 8]), 40);  // the name is cut to 40 characters
  EXPECT_EQ(b->SessionCount(), 2);
  b->AddRecordMove(5, 2, false);
  ASSERT_TRUE(std::filesystem::exists(f.movName));

  a->LogOut();
  EXPECT_TRUE(std::filesystem::exists(f.netName));
  EXPECT_EQ(I16At(f.Net(), 28), 1);
  // The freed slot is taken again before the file grows.
  auto c = f.Session(13);
  EXPECT_EQ(f.Net().size(), 30u + 2 * 56u);
  EXPECT_EQ(I32At(f.Net(), 30), 13);
  b.reset();
  c->LogOut();
  EXPECT_FALSE(std::filesystem::exists(f.netName));
  EXPECT_FALSE(std::filesystem::exists(f.movName));
  auto d = f.Session(14);
  EXPECT_EQ(f.Net().size(), 30u + 56u);
}

TEST(QdbLockFile, SessionsLoggedInBeforeTheFirstMoveReadEveryMoveOfTheFileItMakes) {
  LockFixture f;
  auto a = f.Session(1);
  auto b = f.Session(2);
  auto c = f.Session(3);
  int32_t from = 0, to = 0;
  EXPECT_FALSE(a->ReadRecordMove(from, to));
  EXPECT_FALSE(std::filesystem::exists(f.movName));
  b->AddRecordMove(10, 3, false);
  b->AddRecordMove(11, 4, false);
  for (const int32_t moved : {10, 11}) {
    ASSERT_TRUE(a->ReadRecordMove(from, to));
    EXPECT_EQ(from, moved);
  }
  EXPECT_FALSE(a->ReadRecordMove(from, to));
  EXPECT_FALSE(b->ReadRecordMove(from, to));  // its own moves
  // A session logging in now passes the moves made before it.
  auto d = f.Session(4);
  EXPECT_FALSE(d->ReadRecordMove(from, to));
  a.reset();
  b.reset();
  d.reset();
  // The last one out never opened the file the others made, and deletes it with its own.
  c->LogOut();
  EXPECT_FALSE(std::filesystem::exists(f.movName));
  EXPECT_FALSE(std::filesystem::exists(f.netName));
}

TEST(QdbLockFile, OperationsBeforeLogInAreRefused) {
  LockFixture f;
  TQdbLockFile session(f.fs);
  EXPECT_THROW(session.LockTable(tltNone, tltRead, true), EQdbEngine);
  EXPECT_THROW(session.AddRecordMove(1, 2, false), EQdbEngine);
  int32_t from = 0, to = 0;
  EXPECT_FALSE(session.ReadRecordMove(from, to));
  session.LogOut();
  EXPECT_FALSE(std::filesystem::exists(f.netName));
}

TEST(QdbLockFile, FileNamesByLevel) {
  LockFixture f;
  std::filesystem::create_directory(f.dir.file("sub"));
  struct Case {
    int16_t level;
    bool rel;
    const char* net;
    const char* mov;
  } cases[] = {{6, false, "my.table.qdbl", "my.table.qdbv"}, {5, true, "my.table.rnt", "my.table.rmv"},
               {4, false, "my.table.net", "my.table.mov"}};
  for (const Case& c : cases) {
    TQdbLockFile session(f.fs);
    session.LogIn(f.dir.file16("sub/my.table"), c.level, c.rel);
    EXPECT_EQ(session.LockFileName(), f.dir.file16(std::string("sub/") + c.net));
    EXPECT_EQ(session.MoveFileName(), f.dir.file16(std::string("sub/") + c.mov));
    session.AddRecordMove(2, 1, false);
    EXPECT_TRUE(std::filesystem::exists(f.dir.file(std::string("sub/") + c.mov)));
  }
}

namespace {

// Runs a hook once, right after the next lock file it opens is open (by either open): another
// session acting between this session's open and its lock.
class RacingFileSystem : public TvnOSFileSystem {
public:
  std::function<void()> afterOpen;
  TvnFileHandle OpenFile(const std::u16string& name, uint32_t mode) override {
    return Race(name, TvnOSFileSystem::OpenFile(name, mode));
  }
  TvnFileHandle OpenOrCreateFile(const std::u16string& name, uint32_t mode) override {
    return Race(name, TvnOSFileSystem::OpenOrCreateFile(name, mode));
  }

private:
  TvnFileHandle Race(const std::u16string& name, TvnFileHandle handle) {
    if (IsValidHandle(handle) && name.ends_with(u".qdbl") && afterOpen) std::exchange(afterOpen, nullptr)();
    return handle;
  }
};

}  // namespace

TEST(QdbLockFile, SessionsSpellingTheTableDifferentlyMeetInOneLockFileAndOneMoveFile) {
  LockFixture f;
  const auto sessionAs = [&](int64_t id, const char* name) {
    auto session = std::make_unique<TQdbLockFile>(f.fs);
    session->SetSessionId(id);
    session->LogIn(f.dir.file16(name), 6, false);
    return session;
  };
  const auto folder = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto a = f.Session(1);
  auto b = sessionAs(2, "BOOKS");
  EXPECT_EQ(b->SessionCount(), 2);
  EXPECT_EQ(b->MoveFileName(), f.base + u".qdbv");
  EXPECT_EQ(folder(), (std::vector<std::string>{"Books.qdbl"}));
  a->AddRecordMove(10, 3, false);
  EXPECT_EQ(folder(), (std::vector<std::string>{"Books.qdbl", "Books.qdbv"}));
  int32_t from = 0, to = 0;
  ASSERT_TRUE(b->ReadRecordMove(from, to));
  EXPECT_EQ(from, 10);
  a.reset();
  b.reset();
  EXPECT_TRUE(folder().empty());
  // The maker of the lock file died before it made the record-move file: a session spelling
  // the name otherwise makes that under the lock file's spelling, where the next one finds it.
  std::ofstream(f.netName, std::ios::binary);
  auto c = sessionAs(3, "books");
  auto d = f.Session(4);
  c->AddRecordMove(20, 4, false);
  EXPECT_EQ(folder(), (std::vector<std::string>{"Books.qdbl", "Books.qdbv"}));
  ASSERT_TRUE(d->ReadRecordMove(from, to));
  EXPECT_EQ(from, 20);
}

TEST(QdbLockFile, LogInMeetsTheOthersInTheFileTheNameNames) {
  LockFixture f;
  // The last session out removes the file after this session opened it, and another
  // session creates it anew: this session must log in to the new file.
  {
    RacingFileSystem racing;
    std::unique_ptr<TQdbLockFile> other;
    auto first = f.Session(1);
    first->LogOut();
    std::ofstream(f.netName, std::ios::binary);  // left by a last session out about to delete it
    racing.afterOpen = [&] {
      std::filesystem::remove(f.netName);
      other = f.Session(2);
    };
    TQdbLockFile session(racing);
    session.SetSessionId(3);
    session.LogIn(f.base, 6, false);
    EXPECT_EQ(session.SessionCount(), 2);
    TQdbTableUsage usage;
    other->GetLockInfo(usage);
    EXPECT_EQ(usage.UserCount, 2);
    EXPECT_FALSE(f.time.sleeps.empty());
  }
  // Another session makes the file and logs in between this session's open of it and its
  // guard: the file has grown since the open, and this session takes the next slot.
  {
    f.time.sleeps.clear();
    std::filesystem::remove(f.netName);
    RacingFileSystem racing;
    std::unique_ptr<TQdbLockFile> other;
    racing.afterOpen = [&] { other = f.Session(5); };
    TQdbLockFile session(racing);
    session.SetSessionId(6);
    session.LogIn(f.base, 6, false);
    const std::string net = f.Net();
    ASSERT_EQ(net.size(), 30u + 2 * 56u);
    EXPECT_EQ(I32At(net, 30), 5);
    EXPECT_EQ(I32At(net, 30 + 56), 6);
    EXPECT_EQ(I16At(net, 28), 2);
    EXPECT_EQ(session.SessionCount(), 2);
    EXPECT_TRUE(f.time.sleeps.empty());
  }
  // Another handle holding the file without sharing it refuses the open for a moment: the
  // log-in waits and tries again instead of failing.
  f.time.sleeps.clear();
  std::ofstream(f.netName, std::ios::binary);
  const TvnFileHandle exclusive = f.fs.OpenFile(f.base + u".qdbl", fmOpenReadWrite | fmShareExclusive);
  ASSERT_GE(exclusive, 0);
  f.time.onSleep = [&] { f.fs.CloseFile(exclusive); f.time.onSleep = nullptr; };
  auto session = f.Session(4);
  EXPECT_TRUE(session->LoggedIn());
  EXPECT_EQ(f.time.sleeps.size(), 1u);
}

TEST(QdbLockFile, TableLockLevels) {
  LockFixture f;
  auto a = f.Session(1), b = f.Session(2), c = f.Session(3);
  ASSERT_TRUE(a->LockTable(tltNone, tltRead, true));
  ASSERT_TRUE(b->LockTable(tltNone, tltRead, true));
  // Read -> upgrade while others read; a second upgrade is refused.
  EXPECT_TRUE(b->LockTable(tltRead, tltUpgrade, true));
  EXPECT_EQ(b->TableLock(), tltUpgrade);
  EXPECT_FALSE(c->LockTable(tltNone, tltUpgrade, true));
  EXPECT_TRUE(c->LockTable(tltNone, tltRead, true));
  // Read -> write only when this lock is the only one; a refused immediate try changes
  // nothing in the file.
  const std::string before = f.Net();
  EXPECT_FALSE(a->LockTable(tltRead, tltWrite, true));
  EXPECT_EQ(f.Net(), before);
  EXPECT_EQ(a->TableLock(), tltRead);
  TQdbTableUsage usage;
  a->GetLockInfo(usage);
  EXPECT_EQ(usage.ReadCount, 2);
  EXPECT_EQ(usage.UpgradeCount, 1);

  // Giving back an upgrade lock counts as a change the others see.
  EXPECT_FALSE(a->CheckUpdate());
  b->UnlockTable(tltUpgrade, tltNone);
  EXPECT_TRUE(a->CheckUpdate());
  EXPECT_FALSE(b->CheckUpdate());
  a->SetSessionChangeCount(a->TableChangeCount());
  EXPECT_FALSE(a->CheckUpdate());

  c->UnlockTable(tltRead, tltNone);
  EXPECT_TRUE(a->LockTable(tltRead, tltWrite, true));
  EXPECT_FALSE(b->LockTable(tltNone, tltRead, true));
  EXPECT_FALSE(b->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(a->LockTable(tltWrite, tltWrite, true));
  // Write -> read lets readers in again.
  a->UnlockTable(tltWrite, tltRead);
  EXPECT_EQ(a->TableLock(), tltRead);
  EXPECT_TRUE(b->LockTable(tltNone, tltRead, true));
  // Upgrade -> write needs the others gone.
  b->UnlockTable(tltRead, tltNone);
  EXPECT_TRUE(a->LockTable(tltRead, tltUpgrade, true));
  EXPECT_TRUE(a->LockTable(tltUpgrade, tltWrite, true));
  a->GetLockInfo(usage);
  EXPECT_EQ(usage.ReadCount, 0);
  EXPECT_EQ(usage.UpgradeCount, 0);
  EXPECT_EQ(usage.WriteCount, 1);
  EXPECT_FALSE(a->LockTable(tltNone, tltNone, true));
  EXPECT_TRUE(f.time.sleeps.empty());
}

// A log-in that asks for the read level takes it in its own write where LockTable would
// grant it; the first request for it then costs the file nothing, and a request for another
// level gives it back first.
TEST(QdbLockFile, LogInWithTheReadLevel) {
  struct Case {
    const char* name;
    TQdbTableLockType otherHolds;  // the level another session holds at the log-in
    TQdbTableLockType expected;
  };
  for (const Case& c : {Case{"alone", tltNone, tltRead}, Case{"beside a reader", tltRead, tltRead},
                        Case{"beside an upgrade", tltUpgrade, tltRead}, Case{"beside a writer", tltWrite, tltNone}}) {
    SCOPED_TRACE(c.name);
    LockFixture f;
    auto other = f.Session(1);
    if (c.otherHolds != tltNone) ASSERT_TRUE(other->LockTable(tltNone, c.otherHolds, true));
    auto reader = f.Session(2, u"Conn", true);
    std::string net = f.Net();
    EXPECT_EQ(static_cast<uint8_t>(net[30 + 56 + 49]), c.expected);  // the slot's level
    EXPECT_EQ(I16At(net, 16), (c.otherHolds == tltRead) + (c.expected == tltRead));  // ReadLocks
    if (c.expected == tltRead) {
      EXPECT_TRUE(reader->LockTable(tltNone, tltRead, true));
      EXPECT_EQ(reader->TableLock(), tltRead);
      EXPECT_EQ(f.Net(), net);
      reader->UnlockTable(tltRead, tltNone);
      EXPECT_EQ(I16At(f.Net(), 16), c.otherHolds == tltRead);
    } else {
      EXPECT_FALSE(reader->LockTable(tltNone, tltRead, true));
    }
  }

  LockFixture f;
  auto reader = f.Session(1, u"Conn", true);
  // Asked for the write level instead, the read level the log-in took is no obstacle.
  EXPECT_TRUE(reader->LockTable(tltNone, tltWrite, true));
  EXPECT_EQ(I16At(f.Net(), 16), 0);
  EXPECT_EQ(I16At(f.Net(), 20), 1);
  reader->UnlockTable(tltWrite, tltNone);
  // Given back before it was asked for, it serves no later request.
  auto second = f.Session(2, u"Conn", true);
  second->UnlockTable(tltRead, tltNone);
  EXPECT_TRUE(reader->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(second->LockTable(tltNone, tltRead, true));
}

// The sweep of a log-in frees a dead writer's level before the read level is asked for.
TEST(QdbLockFile, LogInWithTheReadLevelAfterADeadWriter) {
  LockFixture f;
  ASSERT_EQ(f.DeadWriter(), 0);
  int hijacks = 0;
  auto a = std::make_unique<TQdbLockFile>(f.fs);
  a->SetSessionId(1);
  a->OnHijack = [&](TQdbLockFile&) { ++hijacks; };
  a->LogIn(f.base, 6, false, true);
  EXPECT_EQ(hijacks, 1);
  EXPECT_EQ(I16At(f.Net(), 20), 0);
  EXPECT_EQ(I16At(f.Net(), 16), 1);
  EXPECT_TRUE(a->LockTable(tltNone, tltRead, false));
  EXPECT_TRUE(f.time.sleeps.empty());
}

TEST(QdbLockFile, ChangeCounterWrapsAndChangesStayVisible) {
  LockFixture f;
  auto a = f.Session(1);
  auto b = f.Session(2);
  std::string net = f.Net();
  for (size_t i = 6; i < 14; ++i) net[i] = i == 13 ? '\x7F' : '\xFF';  // the largest counter
  WriteBytes(f.netName, net);
  a->SetSessionChangeCount(INT64_MAX);
  EXPECT_FALSE(a->CheckUpdate());
  ASSERT_TRUE(b->LockTable(tltNone, tltWrite, true));
  b->UnlockTable(tltWrite, tltNone);
  EXPECT_EQ(b->TableChangeCount(), INT64_MIN);
  EXPECT_TRUE(a->CheckUpdate());
  EXPECT_FALSE(b->CheckUpdate());
  a->SetSessionChangeCount(a->TableChangeCount());
  EXPECT_FALSE(a->CheckUpdate());
}

TEST(QdbLockFile, WaitingWriterKeepsReadersOutAndGetsTheLock) {
  LockFixture f;
  auto a = f.Session(1), b = f.Session(2), c = f.Session(3);
  ASSERT_TRUE(a->LockTable(tltNone, tltRead, true));
  int pauses = 0;
  bool readerRefused = false;
  TQdbTableUsage seen;
  f.time.onSleep = [&] {
    // Runs while b waits for its write lock with the file released.
    if (++pauses == 1) {
      readerRefused = !c->LockTable(tltNone, tltRead, true);
      a->GetLockInfo(seen);
      EXPECT_EQ(a->ReadLockWaiters(), 1);
      EXPECT_TRUE(a->UnlockTableIfRequired(tltRead, tltNone));
    }
  };
  EXPECT_TRUE(b->LockTable(tltNone, tltWrite, false));
  EXPECT_TRUE(readerRefused);
  EXPECT_EQ(seen.WaitCount, 1);
  EXPECT_EQ(seen.WaitWriteCount, 1);
  EXPECT_EQ(seen.WriteCount, 0);
  EXPECT_EQ(pauses, 1);
  for (uint32_t ms : f.time.sleeps) {
    EXPECT_GE(ms, 2u);
    EXPECT_LE(ms, 6u);
  }
  TQdbTableUsage after;
  b->GetLockInfo(after);
  EXPECT_EQ(after.WaitCount, 0);
  EXPECT_EQ(after.WaitWriteCount, 0);
  EXPECT_EQ(after.WriteCount, 1);
  EXPECT_EQ(after.UserInfo[1].Lock, -1);
  EXPECT_FALSE(a->UnlockTableIfRequired(tltNone, tltNone));  // nobody waits now
}

TEST(QdbLockFile, WaitEndsAfterTheRetriesAndLeavesNoWaiter) {
  LockFixture f;
  ScopedRetryCount retries(25);
  auto a = f.Session(1), b = f.Session(2);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(b->LockTable(tltNone, tltRead, false));
  EXPECT_EQ(f.time.sleeps.size(), 25u);
  TQdbTableUsage usage;
  b->GetLockInfo(usage);
  EXPECT_EQ(usage.WaitCount, 0);
  EXPECT_EQ(usage.UserInfo[1].Lock, 0);
  EXPECT_EQ(b->TableLock(), tltNone);
}

TEST(QdbLockFile, ExclusiveLockHoldsOtherSessionsInTheirNextOperation) {
  LockFixture f;
  auto a = f.Session(1);
  {
    auto b = f.Session(2);
    EXPECT_FALSE(a->LockExclusive());
  }
  ASSERT_TRUE(a->LockExclusive());
  // A session logging in now waits until the exclusive lock ends.
  int pauses = 0;
  f.time.onSleep = [&] {
    if (++pauses == 3) a->UnlockExclusive();
  };
  auto c = f.Session(3);
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(c->SessionCount(), 2);
}

TEST(QdbLockFile, RecordEditLocks) {
  LockFixture f;
  auto a = f.Session(1), b = f.Session(2);
  EXPECT_TRUE(a->LockRecord(5));
  EXPECT_EQ(a->GetLockedRecord(), 5);
  EXPECT_FALSE(b->LockRecord(5));
  EXPECT_EQ(f.time.sleeps.size(), 1u);  // one pause before the second try
  EXPECT_TRUE(b->LockRecord(6));
  // A record moved: every edit lock on it follows.
  a->SwitchRecordLock(6, 3);
  TQdbTableUsage usage;
  a->GetLockInfo(usage);
  EXPECT_EQ(usage.UserInfo[0].EditRecNo, 5);
  EXPECT_EQ(usage.UserInfo[1].EditRecNo, 3);
  EXPECT_FALSE(a->LockRecord(3));
  b->UnlockRecord(999);  // clears the lock whatever record is named
  EXPECT_EQ(b->GetLockedRecord(), 0);
  EXPECT_TRUE(a->LockRecord(3));
  // A write lock of another session refuses edit locks.
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(b->LockRecord(8));
  EXPECT_TRUE(a->LockRecord(8));
}

// Under the write level a session's edit locks go through the file only while the others'
// locks are not known (the first one) or name the record; they exclude exactly as before, and
// the slot shows the session's lock once the level is given back.
TEST(QdbLockFile, EditLocksUnderTheWriteLevelSpareTheFile) {
  LockFixture f;
  auto a = f.Session(1), b = f.Session(2);
  ASSERT_TRUE(b->LockRecord(7));
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  EXPECT_FALSE(a->LockRecord(7));
  const std::string noted = f.Net();
  EXPECT_TRUE(a->LockRecord(8));
  a->UnlockRecord(8);
  EXPECT_TRUE(a->LockRecord(9));
  EXPECT_EQ(f.Net(), noted);
  EXPECT_FALSE(a->LockRecord(7));
  EXPECT_FALSE(b->LockRecord(10));
  // Moves: the own lock follows in memory, another session's in the file.
  a->SwitchRecordLock(9, 4);
  EXPECT_EQ(a->GetLockedRecord(), 4);
  a->SwitchRecordLock(7, 3);
  TQdbTableUsage usage;
  a->GetLockInfo(usage);
  EXPECT_EQ(usage.UserInfo[0].EditRecNo, 4);
  EXPECT_EQ(usage.UserInfo[1].EditRecNo, 3);
  // A lock another session gave up is found free by the long way.
  b->UnlockRecord(3);
  EXPECT_TRUE(a->LockRecord(3));
  a->UnlockRecord(3);
  EXPECT_TRUE(a->LockRecord(6));
  a->UnlockTable(tltWrite, tltNone);
  b->GetLockInfo(usage);
  EXPECT_EQ(usage.UserInfo[0].EditRecNo, 6);
  EXPECT_FALSE(b->LockRecord(6));
  EXPECT_TRUE(b->LockRecord(3));
}

TEST(QdbLockFile, RecordMovesReachTheOtherSessions) {
  LockFixture f;
  auto a = f.Session(1), b = f.Session(2);
  int32_t from = 0, to = 0;
  a->AddRecordMove(10, 3, false);
  EXPECT_FALSE(a->ReadRecordMove(from, to));  // never its own moves
  // b has not read a's move yet when it moves a record itself.
  b->AddRecordMove(20, 4, false);
  ASSERT_TRUE(b->ReadRecordMove(from, to));
  EXPECT_EQ(from, 10);
  EXPECT_EQ(to, 3);
  EXPECT_FALSE(b->ReadRecordMove(from, to));
  ASSERT_TRUE(a->ReadRecordMove(from, to));
  EXPECT_EQ(from, 20);
  EXPECT_EQ(to, 4);
  const std::string moves = ReadBytes(f.movName);
  ASSERT_EQ(moves.size(), 16u);
  EXPECT_EQ(I32At(moves, 0), 3);  // {to, from}
  EXPECT_EQ(I32At(moves, 4), 10);
  // A session logging in reads only moves made after it.
  auto c = f.Session(3);
  EXPECT_FALSE(c->ReadRecordMove(from, to));
  // Half a pair (being appended) is read once it is whole.
  std::ofstream(f.movName, std::ios::binary | std::ios::app).write("\x07\0\0\0", 4);
  EXPECT_FALSE(c->ReadRecordMove(from, to));
  std::ofstream(f.movName, std::ios::binary | std::ios::app).write("\x09\0\0\0", 4);
  ASSERT_TRUE(c->ReadRecordMove(from, to));
  EXPECT_EQ(from, 9);
  EXPECT_EQ(to, 7);
  // A table whose name only adds a part after a dot has moves of its own.
  TQdbLockFile older(f.fs);
  older.LogIn(f.base + u".old", 6, false);
  EXPECT_EQ(older.MoveFileName(), f.base + u".old.qdbv");
  a->AddRecordMove(30, 5, false);
  EXPECT_FALSE(older.ReadRecordMove(from, to));
  ASSERT_TRUE(c->ReadRecordMove(from, to));
  EXPECT_EQ(from, 30);
}

// A move file that cannot be made (the disk is full, as when a failed commit's rollback
// renumbers a record) answers an error at once: only another session's open is waited for.
TEST(QdbLockFile, AMoveFileTheDiskHasNoRoomForFailsWithoutWaiting) {
  LockFixture f;
  auto a = f.Session(1);
  testing_support::FullDisk disk;
  disk.fills = [](std::string_view path) { return path.ends_with(".qdbv"); };
  {
    const os::ScopedFileObserver watching(disk);
    EXPECT_THROW(a->AddRecordMove(10, 3, false), EQdbEngine);
  }
  EXPECT_TRUE(f.time.sleeps.empty());
  // With room again the same session makes it.
  a->AddRecordMove(10, 3, false);
  EXPECT_EQ(ReadBytes(f.movName).size(), 8u);
}

TEST(QdbLockFile, MovesOfSessionsTakingTheWriteLevelInTurnAllStayInOrder) {
  LockFixture f;
  auto a = f.Session(1), b = f.Session(2), c = f.Session(3);
  // Each session appends under the write level; a session that held it before must not
  // append at the end it knew then. Deferred moves (a transaction's) wait in memory until
  // the session writes them or gives the level back, in their places: one written at once
  // after them follows them.
  struct TTurn {
    TQdbLockFile* Session;
    std::vector<int32_t> Froms;
    bool Defer;
  };
  const std::vector<TTurn> turns = {{a.get(), {10, 11}, true}, {b.get(), {20}, false}, {a.get(), {12, 13}, false},
                                    {b.get(), {21, 22, 23}, true}, {a.get(), {14}, true}};
  int32_t to = 0;
  for (const TTurn& turn : turns) {
    ASSERT_TRUE(turn.Session->LockTable(tltNone, tltWrite, true));
    const size_t before = ReadBytes(f.movName).size();
    for (const int32_t from : turn.Froms) turn.Session->AddRecordMove(from, ++to, turn.Defer);
    EXPECT_EQ(ReadBytes(f.movName).size(), before + (turn.Defer ? 0 : 8 * turn.Froms.size()));
    if (turn.Froms.size() == 3) {
      turn.Session->WriteRecordMoves();
      EXPECT_EQ(ReadBytes(f.movName).size(), before + 24);
      turn.Session->AddRecordMove(24, ++to, true);
      turn.Session->AddRecordMove(25, ++to, false);
    }
    turn.Session->UnlockTable(tltWrite, tltNone);
  }
  const std::string moves = ReadBytes(f.movName);
  ASSERT_EQ(moves.size(), 11u * 8u);
  int32_t from = 0, read = 0;
  for (const int32_t expected : {10, 11, 20, 12, 13, 21, 22, 23, 24, 25, 14}) {
    ++read;
    EXPECT_EQ(I32At(moves, 8 * (read - 1)), read);
    ASSERT_TRUE(c->ReadRecordMove(from, to));
    EXPECT_EQ(from, expected);
    EXPECT_EQ(to, read);
  }
  EXPECT_FALSE(c->ReadRecordMove(from, to));
}

// A session waiting for a table level looks, every few of its pauses, whether the sessions
// holding levels still live: a dead holder's slot is swept and its levels freed long before the
// wait's retries run out.
TEST(QdbLockFile, DeadSessionInAnotherProcessIsSweptAndItsLocksFreed) {
  LockFixture f;
  auto a = f.Session(1);
  int hijacks = 0;
  a->OnHijack = [&](TQdbLockFile&) { ++hijacks; };
  // A session of another process takes a write lock and an edit lock and dies without
  // logging out.
  ASSERT_EQ(f.DeadWriter(7), 0);
  EXPECT_EQ(I16At(f.Net(), 20), 1);  // the header still shows the write lock
  EXPECT_FALSE(a->LockTable(tltNone, tltRead, true));
  EXPECT_EQ(hijacks, 0);
  EXPECT_TRUE(a->LockTable(tltNone, tltRead, false));
  EXPECT_EQ(hijacks, 1);
  EXPECT_GT(f.time.sleeps.size(), 0u);
  EXPECT_LT(f.time.sleeps.size(), size_t(LockRetryCount / 100));
  TQdbTableUsage usage;
  a->GetLockInfo(usage);
  EXPECT_EQ(usage.UserCount, 1);
  EXPECT_EQ(usage.WriteCount, 0);
  EXPECT_EQ(usage.ReadCount, 1);
  EXPECT_FALSE(usage.UserInfo[1].Active);
  EXPECT_TRUE(a->LockRecord(7));
}

// A session that read the table before asks whether it changed, without taking a level (it
// may answer from what it cached): a writer that died holding the write level counts as a
// change, as its commits may have reached the files or the journal.
TEST(QdbLockFile, AWriterDeadWithTheWriteLevelCountsAsAChangeToTheSessionsAsking) {
  LockFixture f;
  auto a = f.Session(1);
  int hijacks = 0;
  a->OnHijack = [&](TQdbLockFile&) { ++hijacks; };
  ASSERT_TRUE(a->LockTable(tltNone, tltRead, true));
  a->UnlockTable(tltRead, tltNone);
  EXPECT_FALSE(a->CheckUpdate());
  ASSERT_EQ(f.DeadWriter(), 0);
  EXPECT_TRUE(a->CheckUpdate());
  EXPECT_EQ(hijacks, 1);
  EXPECT_EQ(I16At(f.Net(), 20), 0);  // the dead session's write level is gone
  a->SetSessionChangeCount(a->TableChangeCount());
  EXPECT_FALSE(a->CheckUpdate());
}

TEST(QdbLockFile, LiveSessionInAnotherProcessKeepsItsLocks) {
  LockFixture f;
  // Enough tries for the waiter to look at the other's vital sign several times.
  ScopedRetryCount retries(30);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    auto b = f.Session(2);
    char c = b->LockTable(tltNone, tltWrite, true) && b->LockRecord(4) ? 'y' : 'n';
    if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(2);
    b->UnlockTable(tltWrite, tltNone);
    b->LogOut();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(toParent[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  auto a = f.Session(1);
  int hijacks = 0;
  a->OnHijack = [&](TQdbLockFile&) { ++hijacks; };
  EXPECT_FALSE(a->LockTable(tltNone, tltRead, false));
  EXPECT_FALSE(a->LockRecord(4));
  EXPECT_EQ(hijacks, 0);
  EXPECT_EQ(a->SessionCount(), 2);
  EXPECT_FALSE(a->CheckUpdate());  // the live writer's level stays, its change not yet given
  EXPECT_EQ(hijacks, 0);
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(a->LockTable(tltNone, tltRead, true));
  EXPECT_TRUE(a->CheckUpdate());  // the other process gave back a write lock
  a.reset();
  EXPECT_FALSE(std::filesystem::exists(f.netName));
}

TEST(QdbLockFile, DamagedLockFiles) {
  LockFixture f;
  const std::string sound("\x55\xCF\x4B\x83\x07\0", 6);
  // A dead session's slot (its vital sign is not held) after a damaged header.
  const std::string deadSlot = std::string("\x09\0\0\0\0\0\0\0", 8) + std::string(47, '\0') + "\xFF";
  // What a crash leaves: a file without a header, a header cut short, a header written over
  // with other bytes. With no session alive in it the file starts again as a new one.
  const struct {
    const char* what;
    std::string bytes;
  } crashed[] = {
      {"empty", ""},
      {"shorter than a header", sound},
      {"header of other bytes", std::string(30, '\0') + deadSlot},
      {"header cut inside its tag", sound.substr(0, 3)},
  };
  for (const auto& c : crashed) {
    SCOPED_TRACE(c.what);
    WriteBytes(f.netName, c.bytes);
    auto a = f.Session(1);
    EXPECT_EQ(a->SessionCount(), 1);
    const std::string net = f.Net();
    ASSERT_EQ(net.size(), 30u + 56u);
    EXPECT_EQ(net.substr(0, 6), sound);
    EXPECT_EQ(I16At(net, 26), 1);  // ItemCount: the dead slot is gone
    EXPECT_EQ(I32At(net, 30), 1);
    a.reset();
    EXPECT_FALSE(std::filesystem::exists(f.netName));
  }
  // A lock file of another version, or a damaged one a live session is logged in to: error
  // 185 naming it; the file stays as it is.
  auto live = f.Session(1);
  std::string damaged = f.Net();
  damaged[0] = 1;
  std::string otherVersion = f.Net();
  otherVersion[4] = 8;
  for (const std::string& bytes : {damaged, otherVersion}) {
    WriteBytes(f.netName, bytes);
    try {
      f.Session(2);
      ADD_FAILURE() << "no error";
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), 185);
      EXPECT_NE(e.Message().find(Utf8ToUtf16(f.netName)), std::u16string::npos);
    }
    EXPECT_EQ(f.Net(), bytes);
  }
  live.reset();
  WriteBytes(f.netName, otherVersion.substr(0, 30));
  EXPECT_THROW(f.Session(2), EQdbEngine);
  EXPECT_EQ(f.Net(), otherVersion.substr(0, 30));
}

TEST(QdbLockFile, SlotCountIsTakenFromTheFile) {
  LockFixture f;
  auto a = f.Session(1);
  // A header that promises fewer slots than the file holds must not hide a live session.
  for (int16_t claimed : {0, -5}) {
    std::fstream file(f.netName, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(26);
    file.write(reinterpret_cast<const char*>(&claimed), 2);
    file.close();
    auto b = f.Session(2);
    const std::string net = f.Net();
    EXPECT_EQ(I32At(net, 30), 1);  // a's slot is intact
    EXPECT_EQ(I32At(net, 30 + 56), 2);
    EXPECT_EQ(b->SessionCount(), 2);
  }
  // One that promises more is corrected and the file cut to whole slots.
  {
    std::fstream file(f.netName, std::ios::in | std::ios::out | std::ios::binary);
    const int16_t claimed = 5;
    file.seekp(26);
    file.write(reinterpret_cast<const char*>(&claimed), 2);
    file.seekp(0, std::ios::end);
    file.write("\0\0\0\0\0\0\0\0\0\0", 10);  // a part of a slot
  }
  TQdbTableUsage usage;
  auto c = f.Session(3);
  c->GetLockInfo(usage);
  EXPECT_EQ(usage.ItemCount, 2);
  EXPECT_EQ(usage.UserCount, 2);
  EXPECT_EQ(f.Net().size(), 30u + 2 * 56u);
}

TEST(QdbLockFile, ContradictoryLiveSlotsAreReported) {
  LockFixture f;
  auto a = f.Session(1), b = f.Session(2);
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  // Another program wrote a read lock into b's slot.
  {
    std::fstream file(f.netName, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(30 + 56 + 49);
    file.put(1);
  }
  try {
    f.Session(3);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 109);
    EXPECT_NE(e.Message().find(u"read and write locks"), std::u16string::npos);
  }
}

TEST(QdbLockFile, UsageImageLayout) {
  LockFixture f;
  auto a = f.Session(0x100000007LL, u"Kata"), b = f.Session(2);
  ASSERT_TRUE(b->LockRecord(9));
  ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
  b->WriteIndexCount(4);
  EXPECT_EQ(a->TableIndexCount(), 0);  // as of a's last look
  EXPECT_TRUE(a->LockRecord(1));
  EXPECT_EQ(a->TableIndexCount(), 4);
  TQdbTableUsage usage;
  b->GetLockInfo(usage);
  const std::vector<uint8_t> image = usage.Image();
  ASSERT_EQ(image.size(), 32u + 1000u * 276u);
  const std::string bytes(image.begin(), image.end());
  EXPECT_EQ(I32At(bytes, 0), 2);   // ItemCount
  EXPECT_EQ(I32At(bytes, 4), 2);   // UserCount
  EXPECT_EQ(I32At(bytes, 16), 1);  // WriteCount
  EXPECT_EQ(bytes.substr(32, 5), std::string("\x04" "Kata"));
  EXPECT_EQ(I32At(bytes, 32 + 256), 7);
  EXPECT_EQ(bytes[32 + 260], 1);
  EXPECT_EQ(I32At(bytes, 32 + 264), -1);
  EXPECT_EQ(I32At(bytes, 32 + 272), 1);
  EXPECT_EQ(I32At(bytes, 32 + 276 + 272), 9);
  EXPECT_EQ(bytes[32 + 2 * 276 + 260], 0);
}
