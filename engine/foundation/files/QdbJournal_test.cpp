#include "engine/foundation/files/QdbJournal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os/OsError.h"
#include "platform/rtl/Unicode.h"
#include "testing/TempDir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Whether a journal file's bytes hold a write-back (an emptied journal may keep its size).
bool HoldsWriteBack(const std::string& journal) {
  return TQdbJournal::StartsWriteBack({reinterpret_cast<const uint8_t*>(journal.data()), journal.size()});
}

// The files of a folder by name (the journal left out).
using FolderState = std::map<std::string, std::string>;

FolderState StateOf(const testing_support::TempDir& dir) {
  FolderState state;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename() != "db.jnl") state[entry.path().filename()] = ReadFile(entry.path());
  return state;
}

// The operating system's files, dying at the nth change (a write, a size change, a removal, a
// sync): that write moves half of its bytes, and from then on nothing changes any more, as
// when the process is killed at that moment.
class DyingFileSystem : public TvnOSFileSystem {
public:
  int64_t dieAt = 0;  // 0: never
  int64_t changes = 0;
  bool dead = false;

  int32_t FileWrite(TvnFileHandle h, int64_t pos, const void* data, int32_t count) override {
    if (!Survives()) {
      if (changes == dieAt) TvnOSFileSystem::FileWrite(h, pos, data, count / 2);
      SetLastError(os::ERROR_DISK_FULL);
      return -1;
    }
    return TvnOSFileSystem::FileWrite(h, pos, data, count);
  }
  void SetFileSize(TvnFileHandle h, int64_t size) override {
    if (!Survives()) throw EInOutError(u"dead");
    TvnOSFileSystem::SetFileSize(h, size);
  }
  bool DeleteFile(const std::u16string& name) override { return Survives() && TvnOSFileSystem::DeleteFile(name); }
  bool FlushFile(TvnFileHandle h) override { return Survives() && TvnOSFileSystem::FlushFile(h); }

private:
  bool Survives() {
    if (dead) return false;
    ++changes;
    dead = dieAt > 0 && changes >= dieAt;
    return !dead;
  }
};

class QdbJournalTest : public ::testing::Test {
protected:
  QdbJournalTest() {
    fs.SetBaseDirectory(dir.path16());
    WriteFile(dir.file("a.dat"), std::string(3 * 8192, 'a'));
    WriteFile(dir.file("b.dat"), std::string(8192, 'b'));
    WriteFile(dir.file("a.qdbr"), "redo log");
    before = StateOf(dir);
  }

  // One write-back across the three files: pages of both data files, a.dat cut to two pages,
  // the redo log removed.
  static void Fill(TQdbJournalWriteBack& writeBack) {
    const std::vector<uint8_t> page(8192, 'N');
    writeBack.Write(u"a.dat", 0, page);
    writeBack.Write(u"b.dat", 8192, page);  // grows b.dat
    writeBack.Write(u"a.dat", 8192, std::vector<uint8_t>(100, 'M'));
    writeBack.Resize(u"a.dat", 2 * 8192);
    writeBack.Remove(u"a.qdbr");
  }

  FolderState After() const {
    FolderState after;
    after["a.dat"] = std::string(8192, 'N') + std::string(100, 'M') + std::string(8092, 'a');
    after["b.dat"] = std::string(8192, 'b') + std::string(8192, 'N');
    return after;
  }

  // A complete write-back through `fileSystem`: commit, targets written from the journal, finish.
  static void RunWriteBack(TvnFileSystem& fileSystem) {
    TQdbJournal journal(fileSystem, u"db.jnl");
    TQdbJournalFileTargets targets(fileSystem);
    TQdbJournalWriteBack writeBack(journal, targets);
    Fill(writeBack);
    writeBack.Commit();
    writeBack.Apply();
    writeBack.Finish();
  }

  // One whole write-back of ten bytes at the start of `target`.
  static void WriteTen(TQdbJournal& journal, IQdbJournalTargets& targets, const char16_t* target, char fill) {
    TQdbJournalWriteBack back(journal, targets);
    back.Write(target, 0, std::vector<uint8_t>(10, uint8_t(fill)));
    back.Commit();
    back.Apply();
    back.Finish();
  }

  // Recovery as the next process to open the database does it: true when a journal was hot.
  bool Recover() {
    TvnOSFileSystem fresh;
    fresh.SetBaseDirectory(dir.path16());
    TQdbJournal journal(fresh, u"db.jnl");
    TQdbJournalFileTargets targets(fresh);
    return journal.Recover(targets);
  }

  // A write-back's commit point (the change that syncs its closing record) and the files after it.
  struct CommitPoint {
    int64_t change;
    FolderState after;
  };

  // Runs `run` from the files of `before` dying at its first, second, ... file change, each
  // time recovering as the next process would: the files are as after the last of `commits`
  // (in order) whose commit point it died past (as before when none), or at a commit point as
  // before or after it (a failed sync of the whole journal may or may not have reached the
  // disk). `check` then goes on from what the recovery left.
  template <class Run, class Check>
  void DieAtEveryChange(Run run, const std::vector<CommitPoint>& commits, Check check) {
    for (int64_t dieAt = 1;; ++dieAt) {
      SCOPED_TRACE(dieAt);
      std::filesystem::remove_all(dir.path());
      std::filesystem::create_directory(dir.path());
      for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
      DyingFileSystem dying;
      dying.SetBaseDirectory(dir.path16());
      dying.dieAt = dieAt;
      try {
        run(dying);
      } catch (const Exception&) {
      }
      if (!dying.dead) break;
      Recover();
      const FolderState state = StateOf(dir);
      const FolderState* passed = &before;
      const FolderState* at = nullptr;
      for (const CommitPoint& commit : commits) {
        if (commit.change < dieAt) passed = &commit.after;
        if (commit.change == dieAt) at = &commit.after;
      }
      EXPECT_TRUE(state == *passed || (at && state == *at));
      check(state);
    }
  }

  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  FolderState before;
};

TEST_F(QdbJournalTest, WriteBackReachesEveryTargetAndEmptiesTheJournal) {
  RunWriteBack(fs);
  EXPECT_EQ(StateOf(dir), After());
  EXPECT_EQ(ReadFile(dir.file("db.jnl")), "");
  EXPECT_FALSE(Recover());
  EXPECT_EQ(StateOf(dir), After());
}

TEST_F(QdbJournalTest, DeathAtEveryChangeLeavesTheFilesBeforeOrAfterAndTheCommitPointDecides) {
  int64_t commitChange = 0;  // the sync of the journal: the write-back's commit point
  {
    DyingFileSystem counting;
    counting.SetBaseDirectory(dir.path16());
    TQdbJournal journal(counting, u"db.jnl");
    TQdbJournalFileTargets targets(counting);
    TQdbJournalWriteBack writeBack(journal, targets);
    Fill(writeBack);
    writeBack.Commit();
    commitChange = counting.changes;
  }
  ASSERT_GT(commitChange, 0);
  DieAtEveryChange([](DyingFileSystem& dying) { RunWriteBack(dying); }, {{commitChange, After()}}, [&](const FolderState&) {
    // A second recovery finds nothing: the first emptied the journal.
    EXPECT_FALSE(Recover());
  });
}

// A write-back that extends b.dat in place: its appended pages go straight into the file
// (past its committed 8192 bytes) and are synced before the commit point, a page of a.dat
// goes through the journal. A death at any change before the commit point leaves both files
// as they were, the appended bytes cut away by the next process's recovery, and the next
// write-back after it commits; after the commit point both changes are whole.
TEST_F(QdbJournalTest, ADeathBeforeTheCommitOfAnExtensionInPlaceCutsTheAppendedBytesAway) {
  int64_t commitChange = 0;  // the sync of the closing record: the commit point
  const auto extend = [&commitChange](DyingFileSystem& fileSystem) {
    TQdbJournal journal(fileSystem, u"db.jnl");
    TQdbJournalFileTargets targets(fileSystem);
    TQdbJournalWriteBack writeBack(journal, targets);
    const TQdbJournalExtension extension[] = {{u"b.dat", 8192, 3 * 8192}};
    const bool extended = writeBack.ExtendInPlace(extension, TQdbJournal::kMinInPlaceBytes, [&](size_t) {
      const TvnFileHandle b = fileSystem.OpenFile(u"b.dat", 0x42);
      ASSERT_GE(b, 0);
      const std::vector<uint8_t> appended(3 * 8192, 'X');
      const bool written = fileSystem.FileWrite(b, 8192, appended.data(), int32_t(appended.size())) == int32_t(appended.size()) &&
                           fileSystem.FlushFile(b);
      fileSystem.CloseFile(b);
      if (!written) throw EQdbJournal(u"appended pages not written");
    });
    EXPECT_TRUE(extended);
    writeBack.Write(u"a.dat", 0, std::vector<uint8_t>(8192, 'N'));
    writeBack.Commit();
    if (fileSystem.dieAt == 0) commitChange = fileSystem.changes;
    writeBack.Apply();
    writeBack.Finish();
  };
  FolderState after = before;
  after["a.dat"].replace(0, 8192, std::string(8192, 'N'));
  after["b.dat"] += std::string(3 * 8192, 'X');
  {
    DyingFileSystem counting;
    counting.SetBaseDirectory(dir.path16());
    extend(counting);
  }
  ASSERT_GT(commitChange, 0);
  EXPECT_EQ(StateOf(dir), after);
  DieAtEveryChange(extend, {{commitChange, after}}, [&](const FolderState& state) {
    // The next write-back commits on top of what the recovery left.
    {
      TQdbJournal journal(fs, u"db.jnl");
      TQdbJournalFileTargets targets(fs);
      WriteTen(journal, targets, u"b.dat", 'T');
    }
    FolderState next = state;
    next["b.dat"].replace(0, 10, std::string(10, 'T'));
    EXPECT_EQ(StateOf(dir), next);
  });
}

// Uncommitted, a write-back that extended a file in place cuts it back to its committed size
// itself: the next write-back of the process (or the cache's tile count read from the file)
// finds the file as the last commit left it.
TEST_F(QdbJournalTest, AnUncommittedExtensionInPlaceIsCutBackByItsWriteBack) {
  TQdbJournal journal(fs, u"db.jnl");
  TQdbJournalFileTargets targets(fs);
  {
    TQdbJournalWriteBack writeBack(journal, targets);
    const TQdbJournalExtension extension[] = {{u"b.dat", 8192, 8192}};
    EXPECT_TRUE(writeBack.ExtendInPlace(extension, 8192, [&](size_t) {
      targets.Write(u"b.dat", 8192, std::vector<uint8_t>(8192, 'X'));
    }));
    EXPECT_EQ(ReadFile(dir.file("b.dat")).size(), 2u * 8192);
  }
  EXPECT_EQ(StateOf(dir), before);
  EXPECT_FALSE(Recover());
  EXPECT_EQ(StateOf(dir), before);
}

// A single-file database's write-backs all name its one file, and its journal keeps them for
// the checkpoint: a write-back that appends many pages to a.dat extends it in place behind a
// kept one that wrote only within it, with no checkpoint between. Behind a kept one that
// changed the file's size (whose replay would cut the appended pages away) the journal is
// checkpointed first. A death at any change leaves the files as after the write-backs that
// passed their commit points.
TEST_F(QdbJournalTest, AnExtensionInPlaceFollowsKeptWriteBacksThatStayWithinTheFile) {
  for (const bool keptResizes : {false, true}) {
    SCOPED_TRACE(keptResizes ? "kept write-back resizes" : "kept write-back writes within");
    const int64_t end = keptResizes ? 4 * 8192 : 3 * 8192;
    std::vector<CommitPoint> commits(2);
    bool extended = false, checkpointed = false;
    const auto run = [&](DyingFileSystem& fileSystem) {
      const bool counting = fileSystem.dieAt == 0;
      TQdbJournal journal(fileSystem, u"db.jnl");
      journal.SetDeferredCheckpoints(true);
      TQdbJournalFileTargets targets(fileSystem);
      {
        TQdbJournalWriteBack kept(journal, targets);
        kept.Write(u"a.dat", 0, std::vector<uint8_t>(10, 'K'));
        if (keptResizes) kept.Resize(u"a.dat", end);
        kept.Commit();
        if (counting) commits[0].change = fileSystem.changes;
        kept.Apply();
        kept.Finish();
      }
      const TQdbJournalExtension extension[] = {{u"a.dat", end, 2 * 8192}};
      journal.ClearForExtensions(targets, extension, TQdbJournal::kMinInPlaceBytes);
      if (counting) checkpointed = !journal.Held();
      TQdbJournalWriteBack writeBack(journal, targets);
      const bool inPlace = writeBack.ExtendInPlace(extension, TQdbJournal::kMinInPlaceBytes, [&](size_t) {
        targets.Write(u"a.dat", end, std::vector<uint8_t>(2 * 8192, 'X'));
        targets.Sync();
      });
      if (counting) extended = inPlace;
      writeBack.Write(u"a.dat", 8192, std::vector<uint8_t>(100, 'H'));  // the page table
      writeBack.Commit();
      if (counting) commits[1].change = fileSystem.changes;
      writeBack.Apply();
      writeBack.Finish();
    };
    commits[0].after = before;
    commits[0].after["a.dat"].replace(0, 10, std::string(10, 'K'));
    commits[0].after["a.dat"].resize(size_t(end), '\0');
    commits[1].after = commits[0].after;
    commits[1].after["a.dat"].replace(8192, 100, std::string(100, 'H'));
    commits[1].after["a.dat"] += std::string(2 * 8192, 'X');
    std::filesystem::remove(dir.file("db.jnl"));
    for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
    {
      DyingFileSystem counting;
      counting.SetBaseDirectory(dir.path16());
      run(counting);
    }
    EXPECT_TRUE(extended);
    EXPECT_EQ(checkpointed, keptResizes);
    EXPECT_EQ(StateOf(dir), commits[1].after);
    DieAtEveryChange(run, commits, [&](const FolderState&) { EXPECT_FALSE(Recover()); });
  }
}

// The replay of the write-backs a journal keeps must leave the bytes a new write-back appends
// in place alone: a file may be extended past its size only when no kept record writes at or
// past that size, changes its size or removes it. A refused extension makes the journal
// checkpoint the kept write-backs first.
TEST_F(QdbJournalTest, AFileIsExtendedInPlaceOnlyWhenNoKeptRecordReachesItsEnd) {
  constexpr int64_t kEnd = 3 * 8192;  // a.dat's size
  using Kept = std::function<void(TQdbJournalWriteBack&, IQdbJournalTargets&)>;
  const auto write = [](const char16_t* target, int64_t offset, size_t length) -> Kept {
    return [=](TQdbJournalWriteBack& back, IQdbJournalTargets&) { back.Write(target, offset, std::vector<uint8_t>(length, 'K')); };
  };
  const struct Case {
    const char* name;
    std::vector<Kept> kept;  // one kept write-back each
    bool extensible;
    int64_t sizeBefore = kEnd;  // a.dat's size before the kept write-backs
  } cases[] = {
      {"nothing kept", {}, true},
      {"a write well within", {write(u"a.dat", 0, 10)}, true},
      {"a write that ends at the end", {write(u"a.dat", kEnd - 10, 10)}, true},
      {"a write that starts at the end", {write(u"a.dat", kEnd, 10)}, false},
      {"a write across the end", {write(u"a.dat", kEnd - 5, 10)}, false},
      {"a write into another file only", {write(u"b.dat", 8192, 8192)}, true},
      {"a later write-back reaching past the end", {write(u"a.dat", 0, 10), write(u"a.dat", kEnd - 1, 2)}, false},
      {"an earlier write-back reaching past the end", {write(u"a.dat", kEnd - 1, 2), write(u"a.dat", 0, 10)}, false},
      {"a size change to the same size",
       {[](TQdbJournalWriteBack& back, IQdbJournalTargets&) { back.Resize(u"a.dat", kEnd); }},
       false},
      {"a removal", {[](TQdbJournalWriteBack& back, IQdbJournalTargets&) { back.Remove(u"a.dat"); }}, false},
      // The pages an earlier write-back appended in place are in the file: its records stay
      // within the size before them.
      {"an extension in place that took the file to its end",
       {[](TQdbJournalWriteBack& back, IQdbJournalTargets& targets) {
         const TQdbJournalExtension extension[] = {{u"a.dat", kEnd - 8192, 8192}};
         EXPECT_TRUE(back.ExtendInPlace(extension, 8192, [&](size_t) {
           targets.Write(u"a.dat", kEnd - 8192, std::vector<uint8_t>(8192, 'X'));
         }));
         back.Write(u"a.dat", 0, std::vector<uint8_t>(10, 'K'));
       }},
       true,
       kEnd - 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("db.jnl"));
    WriteFile(dir.file("a.dat"), std::string(size_t(c.sizeBefore), 'a'));
    WriteFile(dir.file("b.dat"), std::string(8192, 'b'));
    TQdbJournal journal(fs, u"db.jnl");
    journal.SetDeferredCheckpoints(true);
    TQdbJournalFileTargets targets(fs);
    for (const Kept& kept : c.kept) {
      TQdbJournalWriteBack back(journal, targets);
      kept(back, targets);
      back.Commit();
      back.Apply();
      back.Finish();
    }
    ASSERT_EQ(journal.Held(), !c.kept.empty());
    EXPECT_EQ(journal.MayExtend(u"a.dat", kEnd), c.extensible);
    const TQdbJournalExtension extension[] = {{u"a.dat", kEnd, 2 * 8192}};
    journal.ClearForExtensions(targets, extension, TQdbJournal::kMinInPlaceBytes);
    EXPECT_EQ(journal.Held(), !c.kept.empty() && c.extensible);
    EXPECT_TRUE(journal.MayExtend(u"a.dat", kEnd));
  }
}

TEST_F(QdbJournalTest, ReplayIsIdempotentAndLeftoversOfAnEarlierJournalAreNeverReplayed) {
  // A complete journal whose emptying never reached the disk, replayed twice.
  {
    TQdbJournal journal(fs, u"db.jnl");
    TQdbJournalFileTargets targets(fs);
    TQdbJournalWriteBack writeBack(journal, targets);
    Fill(writeBack);
    writeBack.Commit();
    writeBack.Apply();
  }
  const std::string complete = ReadFile(dir.file("db.jnl"));
  ASSERT_GT(complete.size(), 8192u);
  EXPECT_TRUE(Recover());
  EXPECT_EQ(StateOf(dir), After());
  WriteFile(dir.file("db.jnl"), complete);
  EXPECT_TRUE(Recover());
  EXPECT_EQ(StateOf(dir), After());

  // A shorter write-back dies before its closing record over the earlier journal's bytes: the
  // records behind it, though whole, belong to another journal.
  for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
  std::string shorter;
  {
    TQdbJournal journal(fs, u"db.jnl");
    TQdbJournalFileTargets targets(fs);
    TQdbJournalWriteBack writeBack(journal, targets);
    writeBack.Write(u"b.dat", 0, std::vector<uint8_t>(10, 'X'));
    writeBack.Commit();
    shorter = ReadFile(dir.file("db.jnl"));
    writeBack.Finish();
  }
  const size_t closing = TQdbJournal::kRecordHeadSize + TQdbJournal::kCheckSize;
  ASSERT_GT(shorter.size(), closing);
  WriteFile(dir.file("db.jnl"), shorter.substr(0, shorter.size() - closing) + complete.substr(shorter.size() - closing));
  EXPECT_TRUE(Recover());
  EXPECT_EQ(StateOf(dir), before);
  // Damage anywhere drops the journal as well.
  std::string damaged = complete;
  damaged[damaged.size() / 2] ^= 1;
  WriteFile(dir.file("db.jnl"), damaged);
  EXPECT_TRUE(Recover());
  EXPECT_EQ(StateOf(dir), before);
}

// The journal's changes since its last sync, so that a power cut that keeps any part of them
// can be built: the file as synced, and each later write.
class JournalSyncFileSystem : public TvnOSFileSystem {
public:
  struct Write {
    int64_t pos;
    std::string bytes;
  };
  std::string synced;          // the journal at its last sync
  std::vector<Write> unsynced;  // its writes since
  std::vector<std::pair<int64_t, int64_t>> spans;  // every write of the journal: where, how many bytes

  TvnFileHandle OpenFile(const std::u16string& name, uint32_t mode) override {
    const TvnFileHandle handle = TvnOSFileSystem::OpenFile(name, mode);
    if (name == u"db.jnl") journal_ = handle;
    return handle;
  }
  int32_t FileWrite(TvnFileHandle h, int64_t pos, const void* data, int32_t count) override {
    if (h == journal_) {
      unsynced.push_back({pos, std::string(static_cast<const char*>(data), size_t(count))});
      spans.emplace_back(pos, count);
    }
    return TvnOSFileSystem::FileWrite(h, pos, data, count);
  }
  bool FlushFile(TvnFileHandle h) override {
    if (h == journal_) {
      std::string now(size_t(GetFileSize(h)), '\0');
      FileRead(h, 0, now.data(), int32_t(now.size()));
      synced = now;
      unsynced.clear();
    }
    return TvnOSFileSystem::FlushFile(h);
  }

private:
  TvnFileHandle journal_ = -1;
};

// A reused journal overwrites the round it emptied. A power cut may keep any of the writes
// made since the journal's last sync, a later one without an earlier: whatever it keeps,
// no write-back of the emptied round comes back without those after it (which would take
// their changes back).
TEST_F(QdbJournalTest, APowerCutAfterACheckpointNeverRevivesAPartOfTheEmptiedRound) {
  JournalSyncFileSystem files;
  files.SetBaseDirectory(dir.path16());
  const std::vector<uint8_t> large(3 << 19, 'L');  // a write of the journal each
  std::vector<JournalSyncFileSystem::Write> unsynced;
  {
    TQdbJournal journal(files, u"db.jnl");
    journal.SetDeferredCheckpoints(true);
    TQdbJournalFileTargets targets(files);
    WriteTen(journal, targets, u"a.dat", '1');
    {
      TQdbJournalWriteBack back(journal, targets);
      back.Write(u"a.dat", 0, std::vector<uint8_t>(10, '2'));
      back.Write(u"b.dat", 0, large);
      back.Commit();
      back.Apply();
      back.Finish();
    }
    journal.Checkpoint(targets);
    // The next round's first write-back dies before its commit point, two writes of the
    // journal made.
    TQdbJournalWriteBack back(journal, targets);
    back.Write(u"b.dat", 0, large);
    back.Write(u"b.dat", 0, large);
    unsynced = files.unsynced;
  }
  // The power cut keeps the last of them alone, which lands on the emptied round's last
  // write-back.
  ASSERT_GE(unsynced.size(), 2u);
  std::string journal = files.synced;
  const JournalSyncFileSystem::Write& kept = unsynced.back();
  ASSERT_GT(kept.pos, 0);
  journal.resize(std::max(journal.size(), size_t(kept.pos) + kept.bytes.size()));
  journal.replace(size_t(kept.pos), kept.bytes.size(), kept.bytes);
  WriteFile(dir.file("db.jnl"), journal);
  Recover();
  EXPECT_EQ(ReadFile(dir.file("a.dat")).substr(0, 10), std::string(10, '2'));
}

// A journal that keeps its size grows by whole steps of zeros, yet writes none of its bytes
// twice: a write-back that passes the file's end (its records written in several pieces, a
// large one from where it lies) puts the zeros behind its own bytes, once, before its sync.
// What the syncs made durable replays every write-back whole.
TEST_F(QdbJournalTest, AGrowingJournalWritesEachByteOnceAndItsSyncedBytesReplayWhole) {
  JournalSyncFileSystem files;
  files.SetBaseDirectory(dir.path16());
  const std::vector<uint8_t> page(8192, 'P');
  const std::vector<uint8_t> large(size_t(TQdbJournal::kGrowStep) + 4096, 'L');
  constexpr int kPages = 300;  // more than two buffers' worth of records
  {
    TQdbJournal journal(files, u"db.jnl");
    journal.SetDeferredCheckpoints(true);
    TQdbJournalFileTargets targets(files);
    const auto writeBack = [&](auto fill) {
      files.spans.clear();
      TQdbJournalWriteBack back(journal, targets);
      fill(back);
      back.Commit();
      back.Apply();
      back.Finish();
      // The write-back's writes follow each other without a gap or an overlap up to the
      // file's end, a whole number of steps.
      const int64_t size = int64_t(std::filesystem::file_size(dir.file("db.jnl")));
      EXPECT_EQ(size % TQdbJournal::kGrowStep, 0);
      std::sort(files.spans.begin(), files.spans.end());
      ASSERT_FALSE(files.spans.empty());
      for (size_t n = 1; n < files.spans.size(); ++n)
        EXPECT_EQ(files.spans[n].first, files.spans[n - 1].first + files.spans[n - 1].second);
      EXPECT_EQ(files.spans.back().first + files.spans.back().second, size);
    };
    writeBack([&](TQdbJournalWriteBack& back) {
      for (int n = 0; n < kPages; ++n) back.Write(u"c.dat", int64_t(n) * 8192, page);
    });
    writeBack([&](TQdbJournalWriteBack& back) { back.Write(u"d.dat", 0, large); });
    ASSERT_TRUE(journal.Held());
  }
  // The writer died, and a power cut took every change of the files and of the journal since
  // its last sync.
  std::filesystem::remove(dir.file("c.dat"));
  std::filesystem::remove(dir.file("d.dat"));
  WriteFile(dir.file("db.jnl"), files.synced);
  EXPECT_TRUE(Recover());
  FolderState expected = before;
  expected["c.dat"] = std::string(kPages * page.size(), 'P');
  expected["d.dat"] = std::string(large.begin(), large.end());
  EXPECT_EQ(StateOf(dir), expected);
}

// Journals as a crash of a process of an earlier build leaves them are replayed: one of the
// first version (its checks in one chain, its headers unseeded), ten 'V' at the start of
// a.dat; and one of the second version, 37 'W' at byte 3 of a.dat (a record that fills one
// stride of its check's lanes and ends in part of a word).
TEST_F(QdbJournalTest, JournalsWrittenByEarlierBuildsAreReplayed) {
  static const char kFirstVersion[] =
      "\x51\x44\x4a\x4c\x01\x00\x00\x00\xef\xcd\xab\x89\x67\x45\x23\x01"
      "\xfd\x35\x2f\x25\x1b\xfa\x92\xf4\x01\x05\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x0a\x00\x00\x00\x61\x00\x2e\x00\x64\x00\x61\x00\x74"
      "\x00\x56\x56\x56\x56\x56\x56\x56\x56\x56\x56\x60\xd0\x5d\x80\x64"
      "\x23\x85\x81\x04\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\xcb\x81\xaa\xea\x4c\x82\x57\x2e";
  static const char kSecondVersion[] =
      "\x51\x44\x4a\x4c\x02\x00\x00\x00\xef\xcd\xab\x89\x67\x45\x23\x01"
      "\x17\xde\x95\x3b\x8e\x98\x66\xfc\x01\x05\x00\x03\x00\x00\x00\x00"
      "\x00\x00\x00\x25\x00\x00\x00\x61\x00\x2e\x00\x64\x00\x61\x00\x74"
      "\x00\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57"
      "\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57\x57"
      "\x57\x57\x57\x57\x57\x57\xfc\xb4\xd1\x34\xf6\x7e\x03\x8d\x04\x00"
      "\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xd2\x1f\x60"
      "\xb8\xe4\x66\x00\xee";
  struct Case {
    std::string journal;
    size_t at;
    std::string written;
  };
  const Case cases[] = {{std::string(kFirstVersion, sizeof kFirstVersion - 1), 0, std::string(10, 'V')},
                        {std::string(kSecondVersion, sizeof kSecondVersion - 1), 3, std::string(37, 'W')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
    ASSERT_TRUE(HoldsWriteBack(c.journal));
    WriteFile(dir.file("db.jnl"), c.journal);
    EXPECT_TRUE(Recover());
    FolderState expected = before;
    expected["a.dat"].replace(c.at, c.written.size(), c.written);
    EXPECT_EQ(StateOf(dir), expected);
    // One byte of its record changed, it is dropped.
    for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
    std::string damaged = c.journal;
    damaged[50] ^= 1;
    WriteFile(dir.file("db.jnl"), damaged);
    EXPECT_TRUE(Recover());
    EXPECT_EQ(StateOf(dir), before);
  }
}

// A record of many bytes goes to the journal from where its bytes lie, its check over its
// head and its bytes apart: a crash after the commit point replays it whole, between two
// small records, and a byte changed in it drops the write-back.
TEST_F(QdbJournalTest, ALargeRecordIsReplayedWholeAndItsDamageDropsTheWriteBack) {
  std::vector<uint8_t> large(100003);
  for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 131 + i / 7);
  {
    TQdbJournal journal(fs, u"db.jnl");
    TQdbJournalFileTargets targets(fs);
    TQdbJournalWriteBack writeBack(journal, targets);
    writeBack.Write(u"a.dat", 1, std::vector<uint8_t>(5, 'S'));
    writeBack.Write(u"b.dat", 3, large);
    writeBack.Write(u"a.dat", 7, std::vector<uint8_t>(3, 'T'));
    writeBack.Commit();
  }
  const std::string committed = ReadFile(dir.file("db.jnl"));
  EXPECT_TRUE(Recover());
  FolderState expected = before;
  expected["a.dat"].replace(1, 5, "SSSSS");
  expected["a.dat"].replace(7, 3, "TTT");
  expected["b.dat"] = std::string(3, 'b') + std::string(large.begin(), large.end());
  EXPECT_EQ(StateOf(dir), expected);

  for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
  std::string damaged = committed;
  damaged[damaged.size() / 2] ^= 1;
  WriteFile(dir.file("db.jnl"), damaged);
  EXPECT_TRUE(Recover());
  EXPECT_EQ(StateOf(dir), before);
}

// A journal is replayed only onto files of its own folder: one naming another file (made by
// hand, or damaged into a valid record) is refused whole and left for inspection.
TEST_F(QdbJournalTest, AJournalNamingAFileOutsideItsFolderIsNotReplayed) {
  const std::filesystem::path folder(dir.path());
  const std::filesystem::path outside = folder.parent_path() / ("outside-" + folder.filename().string());
  const std::filesystem::path sub = folder / "sub";
  for (const std::u16string& target :
       {u"../" + Utf8ToUtf16(outside.filename().string()), Utf8ToUtf16(outside.string()), std::u16string(u"sub/../../x")}) {
    {
      TQdbJournal journal(fs, u"db.jnl");
      TQdbJournalFileTargets targets(fs);
      TQdbJournalWriteBack writeBack(journal, targets);
      writeBack.Write(u"a.dat", 0, std::vector<uint8_t>(10, 'X'));
      writeBack.Write(target, 0, std::vector<uint8_t>(10, 'X'));
      writeBack.Commit();  // the process dies here: the journal is hot
    }
    EXPECT_THROW(Recover(), EQdbJournal);
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(StateOf(dir)["a.dat"], before["a.dat"]);
    EXPECT_NE(ReadFile(dir.file("db.jnl")), "");
    std::filesystem::remove(dir.file("db.jnl"));
  }
  // A file of a folder inside the database's is its own.
  std::filesystem::create_directory(sub);
  {
    TQdbJournal journal(fs, u"db.jnl");
    TQdbJournalFileTargets targets(fs);
    TQdbJournalWriteBack writeBack(journal, targets);
    writeBack.Write(u"sub/c.dat", 0, std::vector<uint8_t>(3, 'C'));
    writeBack.Commit();
  }
  EXPECT_TRUE(Recover());
  EXPECT_EQ(ReadFile((sub / "c.dat").string()), "CCC");
}

// With deferred checkpoints the write-backs stay in the journal, one after the other, and the
// files are not synced: after a power cut that lost every unsynced change of the files, the
// replay applies them all in order. The journal is no other process's to replay while its
// writer lives; a checkpoint empties it.
TEST_F(QdbJournalTest, KeptWriteBacksAreReplayedInOrderAndACheckpointEmptiesTheJournal) {
  const auto writeBack = [](TQdbJournal& journal, TQdbJournalFileTargets& targets, char fill, bool remove) {
    TQdbJournalWriteBack back(journal, targets);
    back.Write(u"a.dat", 0, std::vector<uint8_t>(8192, uint8_t(fill)));
    back.Write(u"b.dat", 8192, std::vector<uint8_t>(10, uint8_t(fill)));
    if (remove) back.Remove(u"a.qdbr");
    back.Commit();
    back.Apply();
    back.Finish();
  };
  FolderState last = before;
  last["a.dat"] = std::string(8192, '3') + std::string(2 * 8192, 'a');
  last["b.dat"] = std::string(8192, 'b') + std::string(10, '3');
  last.erase("a.qdbr");
  {
    TQdbJournal journal(fs, u"db.jnl");
    journal.SetDeferredCheckpoints(true);
    TQdbJournalFileTargets targets(fs);
    writeBack(journal, targets, '1', false);
    writeBack(journal, targets, '2', false);
    writeBack(journal, targets, '3', true);
    EXPECT_TRUE(journal.Held());
    EXPECT_EQ(StateOf(dir), last);
    EXPECT_FALSE(Recover());  // its writer lives
  }
  // The writer died, and a power cut took every change of the files (none was synced).
  for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
  EXPECT_TRUE(Recover());
  EXPECT_EQ(StateOf(dir), last);
  EXPECT_EQ(ReadFile(dir.file("db.jnl")), "");

  // A checkpoint syncs the files and empties the journal; the lock goes back with it.
  TQdbJournal journal(fs, u"db.jnl");
  journal.SetDeferredCheckpoints(true);
  TQdbJournalFileTargets targets(fs);
  writeBack(journal, targets, '4', false);
  EXPECT_NE(ReadFile(dir.file("db.jnl")), "");
  journal.Checkpoint(targets);
  EXPECT_FALSE(journal.Held());
  EXPECT_FALSE(HoldsWriteBack(ReadFile(dir.file("db.jnl"))));
  EXPECT_FALSE(Recover());
  EXPECT_EQ(ReadFile(dir.file("a.dat")).substr(0, 8192), std::string(8192, '4'));
}

// Kept write-backs that were not synced (the fast mode), one of them reaching past the zeros
// the journal grew ahead for the synced ones, stay whole behind the synced write-back that
// follows them: a power cut after it brings every one of them back.
TEST_F(QdbJournalTest, ASyncedWriteBackAfterUnsyncedOnesKeepsThemWhole) {
  const std::vector<uint8_t> large(size_t(TQdbJournal::kGrowStep) + 4096, 'L');
  {
    TQdbJournal journal(fs, u"db.jnl");
    journal.SetDeferredCheckpoints(true);
    TQdbJournalFileTargets targets(fs);
    const auto writeBack = [&](bool durable, const char16_t* target, std::span<const uint8_t> bytes) {
      journal.SetDurable(durable);
      TQdbJournalWriteBack back(journal, targets);
      back.Write(target, 0, bytes);
      back.Commit();
      back.Apply();
      back.Finish();
    };
    writeBack(true, u"a.dat", std::vector<uint8_t>(10, '1'));
    writeBack(false, u"c.dat", large);
    writeBack(true, u"b.dat", std::vector<uint8_t>(10, '3'));
    ASSERT_TRUE(journal.Held());
  }
  FolderState last = before;
  last["a.dat"] = std::string(10, '1') + std::string(3 * 8192 - 10, 'a');
  last["b.dat"] = std::string(10, '3') + std::string(8192 - 10, 'b');
  last["c.dat"] = std::string(large.begin(), large.end());
  ASSERT_EQ(StateOf(dir), last);
  // The writer died, and a power cut took every change of the files.
  std::filesystem::remove(dir.file("c.dat"));
  for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
  EXPECT_TRUE(Recover());
  EXPECT_EQ(StateOf(dir), last);
}

// An emptied journal keeps its bytes for the next write-backs to overwrite: a write-back of
// an earlier round that starts exactly where the current ones end is whole and salted
// rightly, yet it is never replayed behind them.
TEST_F(QdbJournalTest, AReusedJournalNeverReplaysTheWriteBacksOfAnEarlierRound) {
  {
    TQdbJournal journal(fs, u"db.jnl");
    journal.SetDeferredCheckpoints(true);
    TQdbJournalFileTargets targets(fs);
    WriteTen(journal, targets, u"a.dat", '1');
    WriteTen(journal, targets, u"b.dat", '2');
    journal.Checkpoint(targets);
    const std::string emptied = ReadFile(dir.file("db.jnl"));
    EXPECT_FALSE(HoldsWriteBack(emptied));
    // The same size as the first: it ends where the second of the earlier round begins.
    WriteTen(journal, targets, u"a.dat", '3');
    const std::string reused = ReadFile(dir.file("db.jnl"));
    // Each write-back: its header, the record of ten bytes for "a.dat" or "b.dat", the
    // closing record.
    const size_t each = TQdbJournal::kHeaderSize + (TQdbJournal::kRecordHeadSize + 10 + 10 + TQdbJournal::kCheckSize) +
                        (TQdbJournal::kRecordHeadSize + TQdbJournal::kCheckSize);
    ASSERT_GE(reused.size(), 2 * each);
    EXPECT_NE(reused.substr(0, each), emptied.substr(0, each));
    EXPECT_EQ(reused.substr(each, each), emptied.substr(each, each));
    EXPECT_TRUE(journal.Held());
  }
  // The writer died, and a power cut took the files' unsynced changes.
  for (const auto& [name, bytes] : before) WriteFile(dir.file(name), bytes);
  EXPECT_TRUE(Recover());
  FolderState expected = before;
  expected["a.dat"].replace(0, 10, std::string(10, '3'));
  EXPECT_EQ(StateOf(dir), expected);
}

// The files a checkpoint opens to sync them.
class SyncRecordingFileSystem : public TvnOSFileSystem {
public:
  std::vector<std::u16string> opened;
  TvnFileHandle OpenFileForSync(const std::u16string& name) override {
    opened.push_back(name);
    return TvnOSFileSystem::OpenFileForSync(name);
  }
};

// A checkpoint syncs what its kept write-backs wrote without standing in anybody's way: a
// file they removed is not opened at all (a file made since under that name, the next
// transaction's redo log, is its owner's), and a file they wrote is held by a handle that
// refuses no owner's open for itself alone.
TEST_F(QdbJournalTest, ACheckpointSyncsWithoutKeepingAnOwnerFromItsFiles) {
  SyncRecordingFileSystem files;
  files.SetBaseDirectory(dir.path16());
  TQdbJournal journal(files, u"db.jnl");
  journal.SetDeferredCheckpoints(true);
  {
    // A transaction's log tail written with its pages, then the log removed at its commit.
    TQdbJournalFileTargets targets(files);
    TQdbJournalWriteBack back(journal, targets);
    back.Write(u"a.qdbr", 0, std::vector<uint8_t>(10, 'T'));
    back.Remove(u"a.qdbr");
    back.Commit();
    back.Apply();
    back.Finish();
  }
  ASSERT_FALSE(std::filesystem::exists(dir.file("a.qdbr")));
  WriteFile(dir.file("a.qdbr"), "");  // the next transaction's log
  const auto ownerOpensAlone = [&] {
    const TvnFileHandle owner = fs.OpenFile(u"a.qdbr", 0x12);
    if (owner >= 0) fs.CloseFile(owner);
    return owner >= 0;
  };
  {
    TQdbJournalFileTargets checkpoint(files);
    journal.Checkpoint(checkpoint);
    EXPECT_FALSE(journal.Held());
    EXPECT_TRUE(std::find(files.opened.begin(), files.opened.end(), u"a.qdbr") == files.opened.end());
    EXPECT_TRUE(ownerOpensAlone());
  }
  // A name written again after its removal is a live file: the checkpoint syncs it, and its
  // owner may still open it for itself alone meanwhile.
  {
    TQdbJournalFileTargets writer(files);
    WriteTen(journal, writer, u"a.qdbr", 'U');
  }
  TQdbJournalFileTargets again(files);
  journal.Checkpoint(again);
  EXPECT_TRUE(std::find(files.opened.begin(), files.opened.end(), u"a.qdbr") != files.opened.end());
  EXPECT_TRUE(ownerOpensAlone());
}

// A process that keeps write-backs for a checkpoint gives the lock back as soon as another
// process waits for it, however busy it is.
TEST_F(QdbJournalTest, AWriterThatKeepsItsWriteBacksLetsAWaitingProcessIn) {
  TQdbJournal journal(fs, u"db.jnl");
  journal.SetDeferredCheckpoints(true);
  TQdbJournalFileTargets targets(fs);
  WriteTen(journal, targets, u"a.dat", 'P');
  ASSERT_TRUE(journal.Held());
  const pid_t child = fork();
  if (child == 0) {
    TvnOSFileSystem own;
    own.SetBaseDirectory(dir.path16());
    TQdbJournal theirs(own, u"db.jnl");
    TQdbJournalFileTargets theirTargets(own);
    WriteTen(theirs, theirTargets, u"b.dat", 'C');
    _exit(0);
  }
  // Busy: the idle time is never reached, yet the waiting process gets the lock.
  for (int i = 0; i < 10000 && journal.Held(); ++i) {
    journal.Checkpoint(targets, 1000000);
    usleep(1000);
  }
  EXPECT_FALSE(journal.Held());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(dir.file("b.dat")).substr(0, 10), std::string(10, 'C'));
  EXPECT_EQ(ReadFile(dir.file("a.dat")).substr(0, 10), std::string(10, 'P'));
}

TEST_F(QdbJournalTest, AJournalIsHotOnlyWhileNoLiveProcessHoldsItsLock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    TvnOSFileSystem own;
    own.SetBaseDirectory(dir.path16());
    TQdbJournal journal(own, u"db.jnl");
    TQdbJournalFileTargets targets(own);
    TQdbJournalWriteBack writeBack(journal, targets);
    Fill(writeBack);
    writeBack.Commit();
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // Committed, not yet written: the writer lives, so the journal is its own.
  EXPECT_FALSE(Recover());
  EXPECT_EQ(StateOf(dir), before);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(Recover());
  EXPECT_EQ(StateOf(dir), After());
}

TEST_F(QdbJournalTest, TheNextWriteBackReplaysACommittedJournalWhoseTargetsFailed) {
  {
    TQdbJournal journal(fs, u"db.jnl");
    TQdbJournalFileTargets targets(fs);
    TQdbJournalWriteBack writeBack(journal, targets);
    Fill(writeBack);
    writeBack.Commit();
    // The targets could not be written (say the disk is full): the journal keeps the write-back.
  }
  {
    TQdbJournal journal(fs, u"db.jnl");
    TQdbJournalFileTargets targets(fs);
    TQdbJournalWriteBack writeBack(journal, targets);
    writeBack.Write(u"b.dat", 0, std::vector<uint8_t>(1, 'Z'));
    writeBack.Commit();
    writeBack.Apply();
    writeBack.Finish();
  }
  FolderState expected = After();
  expected["b.dat"][0] = 'Z';
  EXPECT_EQ(StateOf(dir), expected);
}

// A child made by fork starts from its parent's memory: its write-backs must still be salted
// afresh, or a leftover of one journal could pass as a part of the other's.
TEST_F(QdbJournalTest, AChildMadeByForkSaltsItsWriteBacksAfresh) {
  // The salt of a write-back committed (not finished) into a journal of its own.
  const auto nextSalt = [](TvnFileSystem& fileSystem, const char16_t* name, const std::string& path) {
    TQdbJournal journal(fileSystem, name);
    TQdbJournalFileTargets targets(fileSystem);
    TQdbJournalWriteBack writeBack(journal, targets);
    writeBack.Write(u"a.dat", 0, std::vector<uint8_t>(1, 'S'));
    writeBack.Commit();
    return ReadFile(path).substr(8, 8);
  };
  nextSalt(fs, u"parent.jnl", dir.file("parent.jnl"));  // the parent's sequence is under way
  int salts[2];
  ASSERT_EQ(pipe(salts), 0);
  const pid_t child = fork();
  if (child == 0) {
    const std::string salt = nextSalt(fs, u"child.jnl", dir.file("child.jnl"));
    _exit(write(salts[1], salt.data(), salt.size()) == ssize_t(salt.size()) ? 0 : 1);
  }
  const std::string parentSalt = nextSalt(fs, u"parent.jnl", dir.file("parent.jnl"));
  std::string childSalt(8, '\0');
  ASSERT_EQ(read(salts[0], childSalt.data(), childSalt.size()), ssize_t(childSalt.size()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(salts[0]);
  close(salts[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(parentSalt, childSalt);
}

}  // namespace
