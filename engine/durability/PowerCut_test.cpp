#include "engine/durability/PowerCut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testing/TempDir.h"

namespace durability {
namespace {

namespace fs = std::filesystem;

// The files of a folder by name, with their contents.
std::map<std::string, std::string> FilesOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), folder).string()] =
        entry.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void Write(const std::string& path, int64_t position, std::string_view text, bool sync = false) {
  const os::FileHandle h = os::CreateFile(path, os::GENERIC_READ | os::GENERIC_WRITE,
                                          os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_ALWAYS);
  ASSERT_NE(h, os::INVALID_HANDLE_VALUE);
  EXPECT_EQ(os::WriteFileAt(h, position, Bytes(text)), int64_t(text.size()));
  if (sync) {
    EXPECT_TRUE(os::FlushFileBuffers(h));
  }
  os::CloseHandle(h);
}

// A folder with "a.dat" before recording; then, recorded: a.dat rewritten and synced, a tail
// written after the sync, b.dat created before its folder's sync and written after it,
// c.dat created, renamed to d.dat, and a.dat deleted, none of these synced; transaction 1
// acknowledged after the folder's sync, 2 begun.
class PowerCutTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(root);
    std::ofstream(root + "/a.dat") << "old";
    log = OperationLog::Snapshot(root);
    {
      FileOperationRecorder recorder(root, dir.file("log"));
      recorder.Mark(LoggedOperation::kBegin, 1);
      Write(root + "/a.dat", 0, "new", true);
      Write(root + "/a.dat", 3, "tail");
      Write(root + "/b.dat", 0, "");
      EXPECT_TRUE(os::FlushDirectory(root));
      recorder.Mark(LoggedOperation::kAcknowledged, 1);
      recorder.Mark(LoggedOperation::kBegin, 2);
      Write(root + "/b.dat", 0, "bee");
      Write(root + "/c.dat", 0, "sea");
      EXPECT_TRUE(os::MoveFile(root + "/c.dat", root + "/d.dat"));
      EXPECT_TRUE(os::DeleteFile(root + "/a.dat"));
      // Changes outside the folder are not its concern.
      Write(dir.file("elsewhere.dat"), 0, "x");
    }
    log.Load(dir.file("log"));
  }
  std::map<std::string, std::string> Crash(const OperationLog::CrashState& state) {
    log.Materialize(state, target);
    return FilesOf(target);
  }
  size_t Count() const { return log.Operations().size(); }

  testing_support::TempDir dir;
  const std::string root = dir.file("root");
  const std::string target = dir.file("crash");
  OperationLog log;
};

using Files = std::map<std::string, std::string>;

TEST_F(PowerCutTest, APrefixKeepsEveryChangeUpToItsEnd) {
  fs::create_directories(target);
  EXPECT_EQ(Crash(log.Prefix(Count())), (Files{{"b.dat", "bee"}, {"d.dat", "sea"}}));
  EXPECT_EQ(Crash(log.Prefix(0)), (Files{{"a.dat", "old"}}));
  // Up to the folder's sync: the rewrite and its tail, and b.dat still empty.
  size_t synced = 0;
  while (log.Operations()[synced].kind != LoggedOperation::kSyncFolder) ++synced;
  EXPECT_EQ(Crash(log.Prefix(synced + 1)), (Files{{"a.dat", "newtail"}, {"b.dat", ""}}));
  EXPECT_EQ(log.AcknowledgedBefore(synced + 1), 0);
  EXPECT_TRUE(log.InFlightAt(synced + 1));
  EXPECT_EQ(log.AcknowledgedBefore(synced + 2), 1);
  EXPECT_FALSE(log.InFlightAt(synced + 2));
  EXPECT_TRUE(log.InFlightAt(Count()));
}

TEST_F(PowerCutTest, OnlySyncedChangesMustSurvive) {
  fs::create_directories(target);
  std::mt19937 random(1);
  // Nothing but what was synced: a.dat's rewrite (its deletion lost), b.dat's name (its
  // bytes lost); c.dat never got a name on the disk.
  EXPECT_EQ(Crash(log.Random(Count(), random, 0.0, 0.0)), (Files{{"a.dat", "new"}, {"b.dat", ""}}));
  // Names lost, every byte kept.
  EXPECT_EQ(Crash(log.Random(Count(), random, 1.0, 0.0)), (Files{{"a.dat", "newtail"}, {"b.dat", "bee"}}));
  // Any state lies between the two.
  for (int i = 0; i < 20; ++i) {
    const Files files = Crash(log.Random(Count(), random, 0.5, 0.5));
    EXPECT_TRUE(files.contains("b.dat"));
    EXPECT_FALSE(files.contains("c.dat") && files.contains("d.dat"));
    if (!files.contains("a.dat")) continue;
    EXPECT_TRUE(files.at("a.dat") == "new" || files.at("a.dat") == "newtail");
  }
}

TEST_F(PowerCutTest, ATornWriteKeepsItsFirstPart) {
  fs::create_directories(target);
  size_t tail = 0;
  while (log.Operations()[tail].data != "tail") ++tail;
  EXPECT_EQ(Crash(log.Prefix(tail + 1, true)), (Files{{"a.dat", "newta"}}));
}

// The kernel takes "root/" for "root": a sync of the folder under either name makes the
// names in it durable, so a deletion synced that way is never undone by a power cut.
TEST(PowerCutNames, AFolderSyncedUnderAnyOfItsSpellingsKeepsItsNames) {
  for (const std::string suffix : {"", "/", "//", "/."}) {
    SCOPED_TRACE("synced as root" + suffix);
    testing_support::TempDir dir;
    const std::string root = dir.file("root"), target = dir.file("crash");
    fs::create_directories(root);
    std::ofstream(root + "/gone.dat") << "x";
    OperationLog log = OperationLog::Snapshot(root);
    {
      FileOperationRecorder recorder(root, dir.file("log"));
      EXPECT_TRUE(os::DeleteFile(root + "/gone.dat"));
      EXPECT_TRUE(os::FlushDirectory(root + suffix));
    }
    log.Load(dir.file("log"));
    std::mt19937 random(1);
    fs::create_directories(target);
    log.Materialize(log.Random(log.Operations().size(), random, 0.0, 0.0), target);
    EXPECT_EQ(FilesOf(target), Files{});
  }
}

}  // namespace
}  // namespace durability
