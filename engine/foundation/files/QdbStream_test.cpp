#include "engine/foundation/files/QdbStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/os/OsError.h"
#include "platform/os/Time.h"
#include "testing/TempDir.h"

namespace {

// Records the sleeps of retry loops instead of waiting.
class FakeTime : public os::TimeSource {
public:
  std::vector<uint32_t> sleeps;
  uint32_t now = 0;
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
};

// A file system whose lock service answers with a given result.
class LockAnswerFileSystem : public TvnOSFileSystem {
public:
  int32_t answer = 0;
  bool raise = false;
  int32_t LockFile(TvnFileHandle, int64_t, int64_t, bool) override {
    if (raise) throw EStreamError(u"lock service down");
    return answer;
  }
};

struct Fixture {
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  std::u16string name = dir.file16("t.qdbr");
};

}  // namespace

TEST(QdbStream, RewriteResetReadAndWrite) {
  Fixture f;
  TvnFileSystemQdbStream s(f.fs);
  EXPECT_EQ(s.Reset(f.name, 0x42), -1);
  EXPECT_EQ(s.Error(), 1);
  EXPECT_FALSE(s.IsOpen());
  ASSERT_EQ(s.Rewrite(f.name, 0x42, 1 << lfrReadUser | 1 << lfrWriteUser), 0);
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(s.FileMode(), 0x42);
  EXPECT_EQ(s.WriteNBytes(0, 4, "abcd", true), 0);
  EXPECT_EQ(s.TestNBytes(4, 2, "ef"), 0);
  char buf[8] = {};
  EXPECT_EQ(s.ReadNBytes(2, 4, buf, false), 0);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Cut(3), 0);
  EXPECT_EQ(s.Size(), 3);
  // Rewrite empties an existing file.
  EXPECT_EQ(s.Rewrite(f.name, 0x42, 0), 0);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Close(), 0);
  EXPECT_EQ(s.Rewrite(f.dir.file16("no/such.qdbr"), 0x42, 0), -3);
  EXPECT_EQ(s.Error(), 3);
}

TEST(QdbStream, AShortReadClosesAndTheNextReadReopens) {
  Fixture f;
  std::ofstream(f.dir.file("t.qdbr")) << "1234";
  TvnFileSystemQdbStream s(f.fs);
  ASSERT_EQ(s.Reset(f.name, 0x42), 0);
  char buf[8] = {};
  EXPECT_EQ(s.ReadNBytes(0, 8, buf, false), -2);
  EXPECT_EQ(s.Error(), 2);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_EQ(s.ReadNBytes(0, 4, buf, false), 0);
  EXPECT_TRUE(s.IsOpen());
  EXPECT_EQ(std::string(buf, 4), "1234");
  // Gone from disk: the reopening fails and Size reports it.
  s.Close();
  EXPECT_EQ(s.Erase(), 0);
  EXPECT_EQ(s.Size(), -1);
  EXPECT_EQ(s.ReadNBytes(0, 1, buf, false), -1);
}

TEST(QdbStream, LockedRegionsAndFullDisksGiveTheirCodes) {
  Fixture f;
  std::ofstream(f.dir.file("t.qdbr")) << std::string(64, 'x');
  TvnFileSystemQdbStream owner(f.fs), other(f.fs);
  ASSERT_EQ(owner.Reset(f.name, 0x42), 0);
  ASSERT_EQ(other.Reset(f.name, 0x42), 0);
  ASSERT_TRUE(owner.LockRange(30, 26, true));
  // The other stream takes part in the locking of the range: its reads and writes there are
  // refused while the owner holds it.
  EXPECT_FALSE(other.LockRange(30, 26, true));
  EXPECT_TRUE(other.IsRangeLocked(55, 1));
  EXPECT_FALSE(other.IsRangeLocked(0, 30));
  char buf[8] = {};
  EXPECT_EQ(other.ReadNBytes(50, 8, buf, false), -9);
  EXPECT_TRUE(other.IsOpen());  // a lock violation keeps the handle
  EXPECT_EQ(other.WriteNBytes(28, 4, "zzzz", false), -9);
  EXPECT_EQ(other.Error(), 9);
  owner.UnlockRange(30, 26, true);
  EXPECT_EQ(other.WriteNBytes(28, 4, "zzzz", false), 0);

  // The handle open elsewhere keeps Erase from deleting the file.
  EXPECT_EQ(owner.Erase(), -3);

  TvnFileSystemQdbStream full(f.fs);
  if (full.Reset(u"/dev/full", 0x41) == 0) {
    EXPECT_EQ(full.WriteNBytes(0, 4, "data", false), -3);
    EXPECT_FALSE(full.IsOpen());
  }
  // A read-only stream cannot cut its file.
  TvnFileSystemQdbStream reader(f.fs);
  ASSERT_EQ(reader.Reset(f.name, 0x40), 0);
  EXPECT_EQ(reader.Cut(0), -3);
  EXPECT_EQ(reader.Size(), 64);
}

TEST(QdbStream, NestedLocksTakeOneOperatingSystemLock) {
  Fixture f;
  std::ofstream(f.dir.file("t.qdbr")) << "data";
  TvnFileSystemQdbStream s(f.fs), probe(f.fs);
  ASSERT_EQ(s.Reset(f.name, 0x42), 0);
  ASSERT_EQ(probe.Reset(f.name, 0x42), 0);
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_TRUE(probe.IsRangeLocked(0, 1));
  s.Unlock();
  EXPECT_TRUE(probe.IsRangeLocked(0, 1));
  s.Unlock();
  EXPECT_FALSE(probe.IsRangeLocked(0, 1));
  s.Unlock();  // one Unlock too many changes nothing
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_TRUE(probe.IsRangeLocked(0, 1));
}

TEST(QdbStream, ABusyLockWaitsAThousandTimesAndLeavesNoCountBehind) {
  Fixture f;
  std::ofstream(f.dir.file("t.qdbr")) << "data";
  TvnFileSystemQdbStream s(f.fs), holder(f.fs);
  ASSERT_EQ(s.Reset(f.name, 0x42), 0);
  ASSERT_EQ(holder.Reset(f.name, 0x42), 0);
  ASSERT_EQ(holder.Lock(), 1);
  FakeTime time;
  {
    os::ScopedTimeSource scoped(time);
    EXPECT_EQ(s.Lock(), -9);
  }
  EXPECT_EQ(s.Error(), 9);
  ASSERT_EQ(time.sleeps.size(), 1000u);
  for (uint32_t ms : time.sleeps) {
    EXPECT_GE(ms, 100u);
    EXPECT_LE(ms, 199u);
  }
  // The failed attempt did not count: once free, Lock really takes the file.
  holder.Unlock();
  EXPECT_EQ(s.Lock(), 1);
  EXPECT_TRUE(holder.IsRangeLocked(0, 1));
  s.Unlock();
  EXPECT_FALSE(holder.IsRangeLocked(0, 1));
}

TEST(QdbStream, LockServiceFailures) {
  Fixture f;
  std::ofstream(f.dir.file("t.qdbr")) << "data";
  LockAnswerFileSystem fs;
  TvnFileSystemQdbStream s(fs);
  ASSERT_EQ(s.Reset(f.name, 0x42), 0);
  fs.answer = -2;
  EXPECT_EQ(s.Lock(), -6);
  EXPECT_EQ(s.Error(), 6);
  fs.answer = 0x10000;  // low 16 bits 0: busy
  FakeTime time;
  {
    os::ScopedTimeSource scoped(time);
    EXPECT_EQ(s.Lock(), -9);
  }
  fs.answer = 1;
  EXPECT_EQ(s.Lock(), 1);  // neither failure was counted as a lock held
  EXPECT_EQ(s.Lock(), 1);
  fs.answer = -2;
  s.Unlock();
  s.Unlock();
  EXPECT_EQ(s.Lock(), -6);
  fs.raise = true;
  EXPECT_FALSE(s.LockRange(0, 1, true));  // never raises
}
