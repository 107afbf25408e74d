#include "engine/storage/locking/QdbRedoLog.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/locking/QdbLocks.h"
#include "platform/os/Time.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/TempDir.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string I32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

std::string Entry(uint8_t action, int32_t number, const std::string& payload) {
  return std::string(1, static_cast<char>(action)) + I32(number) + payload +
         I32(static_cast<int32_t>(5 + payload.size()));
}

const std::string kLogHeader("\xB0\xC0\xD0\xE0\0\0\0\0", 8);

// What the table's write-back does with its log: the actions logged since the last one go
// into the file with the table's pages.
void WriteBack(TQdbRedoLog& log) {
  TQdbWriteBackScope scope(GetPageManager());
  log.EnlistTail(scope);
  scope.Commit();
}

// A heap table in a file of 12-byte records: the record's id (i32), the first block of its
// one blob column, field 2 (i32), and 4 data bytes. Blob values lie in a block store. As in
// the heap data file, deleting a record moves the last record into its place.
constexpr int32_t kRecSize = 12;
using Record = std::vector<uint8_t>;

class HeapTable : public IQdbUndoTable {
public:
  explicit HeapTable(std::string path) : FPath(std::move(path)) {}

  std::map<int32_t, std::string> blocks;
  int failWriteAt = -1;  // the record write (append, replace or delete, from 0) that fails
  int writes = 0;
  bool distinct = true;  // records have ids (else two records may be byte for byte equal)

  static Record Make(int32_t id, const char* data) {
    Record r(kRecSize, 0);
    TvnMemory::WriteInt32(r, 0, id);
    std::memcpy(r.data() + 8, data, 4);
    return r;
  }
  static int32_t Block(TvnConstBytes r) { return TvnMemory::ReadInt32(r, 4); }

  std::vector<Record> Load() const {
    const std::string bytes = ReadBytes(FPath);
    std::vector<Record> records;
    for (size_t pos = 0; pos + kRecSize <= bytes.size(); pos += kRecSize)
      records.emplace_back(bytes.begin() + pos, bytes.begin() + pos + kRecSize);
    return records;
  }
  void Save(const std::vector<Record>& records) const {
    std::string bytes;
    for (const Record& r : records) bytes.append(r.begin(), r.end());
    WriteBytes(FPath, bytes);
  }
  // Id, data and blob value of every record in record order.
  std::vector<std::string> Contents() const {
    std::vector<std::string> out;
    for (const Record& r : Load()) {
      const int32_t block = Block(r);
      out.push_back(std::to_string(TvnMemory::ReadInt32(r, 0)) + ":" +
                    std::string(r.begin() + 8, r.end()) + ":" + (block ? blocks.at(block) : "-"));
    }
    return out;
  }

  // What the base table does, noting each change in the log and writing both back at once
  // (this table's file is written at every change). Without Reaches the changes are only
  // logged, as when the table's pages never reach the file.
  bool Reaches = true;
  void Insert(TQdbRedoLog& log, Record r, const std::string& blob) {
    log.LogInsert(GetRecordCount() + 1);
    if (Reaches) AppendRecord(r, {{2, blob, u""}});
    if (Reaches) WriteBack(log);
  }
  void Update(TQdbRedoLog& log, int32_t n, Record r, const std::string& blob) {
    std::vector<Record> records = Load();
    const Record old = records[n - 1];
    log.LogUpdate(n, old, OldBlobs(old));
    CopyBlobBlocks(old, r);
    if (Reaches) ReplaceRecord(r, old, {{2, blob, u""}}, n);
    if (Reaches) WriteBack(log);
  }
  void Delete(TQdbRedoLog& log, int32_t n) {
    const Record old = Load()[n - 1];
    log.LogDelete(n, old, OldBlobs(old));
    if (Reaches) DeleteRecord(old, n);
    if (Reaches) WriteBack(log);
  }

  int32_t GetRecordCount() override { return static_cast<int32_t>(Load().size()); }
  TQdbEngineResult ReadRecord(int32_t n, TvnBytes buffer) override {
    const std::vector<Record> records = Load();
    if (n < 1 || n > static_cast<int32_t>(records.size())) return TQdbEngineCode::RecordNotFound;
    std::copy(records[n - 1].begin(), records[n - 1].end(), buffer.begin());
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult DeleteRecord(TvnConstBytes, int32_t n) override {
    if (writes++ == failWriteAt) return TQdbEngineCode::ErrorWritingFile;
    std::vector<Record> records = Load();
    if (n < 1 || n > static_cast<int32_t>(records.size())) return TQdbEngineCode::RecordNotFound;
    blocks.erase(Block(records[n - 1]));
    records[n - 1] = records.back();
    records.pop_back();
    Save(records);
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult ReplaceRecord(TvnConstBytes rec, TvnConstBytes, const TQdbBlobDataList& blobs, int32_t n) override {
    if (writes++ == failWriteAt) return TQdbEngineCode::ErrorWritingFile;
    std::vector<Record> records = Load();
    if (n < 1 || n > static_cast<int32_t>(records.size())) return TQdbEngineCode::RecordNotFound;
    records[n - 1] = WithBlobs(rec, blobs);
    Save(records);
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult AppendRecord(TvnConstBytes rec, const TQdbBlobDataList& blobs) override {
    if (writes++ == failWriteAt) return TQdbEngineCode::ErrorWritingFile;
    std::vector<Record> records = Load();
    records.push_back(WithBlobs(rec, blobs));
    Save(records);
    return TQdbEngineResult::Success(static_cast<int32_t>(records.size()));
  }
  void CopyBlobBlocks(TvnConstBytes source, TvnBytes dest) override {
    TvnMemory::WriteInt32(dest, 4, TvnMemory::ReadInt32(source, 4));
  }
  bool HasDistinctRecords() override { return distinct; }

private:
  TQdbBlobDataList OldBlobs(const Record& r) const {
    // A record without a chain has no value to log.
    const int32_t block = Block(r);
    if (block == 0) return {};
    return {{2, blocks.at(block), u""}};
  }
  // Writes the values into the record's chains, new chains where it has none.
  Record WithBlobs(TvnConstBytes rec, const TQdbBlobDataList& blobs) {
    Record r(rec.begin(), rec.end());
    for (const TQdbBlobData& blob : blobs) {
      if (blob.FieldNo != 2) continue;
      int32_t block = Block(r);
      if (block == 0) {
        block = FNextBlock++;
        TvnMemory::WriteInt32(r, 4, block);
      }
      blocks[block] = blob.AnsiData;
    }
    return r;
  }

  std::string FPath;
  int32_t FNextBlock = 1;
};

struct LogFixture {
  testing_support::TempDir dir;
  TvnOSFileSystem fs;
  std::u16string base = dir.file16("Books");
  std::string logName = dir.file("Books.qdbr");
  HeapTable table{dir.file("Books.qdbt")};

  std::unique_ptr<TQdbRedoLog> Log(int32_t recordSize = kRecSize) {
    return std::make_unique<TQdbRedoLog>(fs, TQdbRedoLog::FileNameOf(base, 6, false), recordSize);
  }
  // What the base table does with an undo: an undo done in full reaches the files with the
  // log's removal, in one write-back; one that stops at a failing step leaves the table as it
  // was before it (the table drops the pages it changed), and the log whole.
  TQdbEngineResult Undo(TQdbRedoLog& log) {
    const std::vector<Record> records = table.Load();
    const std::map<int32_t, std::string> blocks = table.blocks;
    const TQdbEngineResult result = log.Undo(table);
    if (log.UndoState() == TQdbUndoState::usUndone) {
      log.Erase();
    } else {
      table.Save(records);
      table.blocks = blocks;
    }
    return result;
  }
  // Four records, ids 1 to 4, each with a blob value.
  void Fill() {
    table.Save({});
    const char* data[] = {"aaaa", "bbbb", "cccc", "dddd"};
    for (int i = 0; i < 4; ++i)
      table.AppendRecord(HeapTable::Make(i + 1, data[i]), {{2, "blob" + std::to_string(i + 1), u""}});
  }
  // An insert, updates and deletes, including a delete in the middle that moves the last
  // record into the hole.
  void Transaction(TQdbRedoLog& log) {
    table.Update(log, 2, HeapTable::Make(2, "BBBB"), "blob2 changed");
    table.Delete(log, 1);  // record 4 moves to 1
    table.Insert(log, HeapTable::Make(5, "eeee"), "blob5");
    table.Update(log, 1, HeapTable::Make(4, "DDDD"), "blob4 changed");
    table.Delete(log, 4);  // the last record: nothing moves
    table.Delete(log, 2);  // record 3 moves to 2
  }
};

}  // namespace

TEST(QdbRedoLog, EntriesAsStored) {
  LogFixture f;
  auto log = f.Log(4);
  EXPECT_EQ(log->FileName(), f.dir.file16("Books.qdbr"));
  log->NewFile();
  // No file until the table's next write-back.
  EXPECT_FALSE(std::filesystem::exists(f.logName));
  EXPECT_FALSE(log->ReadPriorAction());  // header only
  WriteBack(*log);
  EXPECT_EQ(ReadBytes(f.logName), kLogHeader);
  log->LogInsert(3);
  const std::string image("\x01\x02\x03\x04", 4);
  log->LogUpdate(7, {reinterpret_cast<const uint8_t*>(image.data()), 4},
                 {{2, "old", u""}, {0, "skipped", u""}, {3, "", u"\u0151"}, {4, "", u""}});
  log->LogDelete(8, {reinterpret_cast<const uint8_t*>(image.data()), 4}, {});
  const std::string expected = kLogHeader + Entry(0, 3, "") + Entry(1, 7, image) + Entry(3, 2, "old") +
                               Entry(4, 3, std::string("\x51\x01", 2)) +
                               Entry(3, 4, "")  // an empty wide memo is an empty blob: 9 bytes
                               + Entry(2, 8, image);
  EXPECT_EQ(ReadBytes(f.logName), kLogHeader);
  WriteBack(*log);
  EXPECT_EQ(ReadBytes(f.logName), expected);
  EXPECT_EQ(log->Position(), static_cast<int64_t>(expected.size()));
}

// A transaction whose changes reach the files only at its commit (or its rollback) never
// makes the log's file; the first write-back that carries the log does, emptying a file left
// at the name.
TEST(QdbRedoLog, OnlyAWriteBackMakesTheFile) {
  LogFixture f;
  f.Fill();
  const std::vector<std::string> before = f.table.Contents();
  auto log = f.Log();
  log->NewFile();
  f.table.Reaches = false;
  f.table.Insert(*log, HeapTable::Make(5, "eeee"), "blob5");
  EXPECT_TRUE(log->IsOpen());
  EXPECT_FALSE(log->HasFile());
  // Closed as a commit closes it; a failed commit opens it again for its undo, which finds the
  // whole log in memory.
  log->Close();
  EXPECT_FALSE(log->IsOpen());
  ASSERT_EQ(log->Open(), TQdbRedoLogOpening::Opened);
  EXPECT_EQ(log->Position(), 8 + 9);
  EXPECT_EQ(log->Undo(f.table), TQdbEngineResult::Success());
  EXPECT_EQ(log->UndoState(), TQdbUndoState::usUndone);
  EXPECT_EQ(f.table.Contents(), before);
  EXPECT_FALSE(std::filesystem::exists(f.logName));

  WriteBytes(f.logName, "left behind");
  auto next = f.Log();
  next->NewFile();
  next->LogInsert(5);
  EXPECT_EQ(ReadBytes(f.logName), "left behind");
  WriteBack(*next);
  EXPECT_TRUE(next->HasFile());
  EXPECT_EQ(ReadBytes(f.logName), kLogHeader + Entry(0, 5, ""));
  // Held by its running transaction.
  EXPECT_EQ(f.Log()->Open(), TQdbRedoLogOpening::Unavailable);
  next->Erase();
  EXPECT_FALSE(std::filesystem::exists(f.logName));
}

// The tail's buffer goes from a finished transaction's log to the next one's: it carries its
// room, never its bytes (the next undo would undo the finished transaction's changes too), and
// the log it leaves has nothing more for a write-back.
TEST(QdbRedoLog, TheTailsMemoryGoesToTheNextLogWithoutItsActions) {
  LogFixture f;
  auto log = f.Log(8);
  log->NewFile();
  const std::vector<uint8_t> image(8, 0x11);
  for (int32_t n = 1; n <= 100; ++n) log->LogUpdate(n, image, {});
  ASSERT_TRUE(log->HasTail());
  std::vector<uint8_t> memory = log->TakeTailMemory();
  EXPECT_TRUE(memory.empty());
  EXPECT_GE(memory.capacity(), size_t(8 + 100 * 17));
  EXPECT_FALSE(log->HasTail());
  WriteBack(*log);
  EXPECT_FALSE(std::filesystem::exists(f.logName));

  auto next = f.Log(8);
  next->NewFile(std::move(memory));
  next->LogInsert(5);
  WriteBack(*next);
  EXPECT_EQ(ReadBytes(f.logName), kLogHeader + Entry(0, 5, ""));
  next->Erase();
}

// A closed log starts again as a new one would, for the next transaction of its table: its
// first write-back makes the file anew with the new actions alone, syncs the file's name
// again (the last file went with its commit), and the log is running, so another opener finds
// it held.
TEST(QdbRedoLog, AClosedLogStartsAgainAsANewOne) {
  struct DirectorySyncs : TvnOSFileSystem {
    int count = 0;
    bool FlushDirectory(const std::u16string& dirPath) override {
      ++count;
      return TvnOSFileSystem::FlushDirectory(dirPath);
    }
  } fs;
  LogFixture f;
  TQdbRedoLog log(fs, TQdbRedoLog::FileNameOf(f.base, 6, false), kRecSize);
  log.NewFile();
  log.LogInsert(3);
  WriteBack(log);
  const int firstSyncs = fs.count;
  ASSERT_GT(firstSyncs, 0);
  log.Erase();
  ASSERT_FALSE(std::filesystem::exists(f.logName));

  ASSERT_TRUE(log.MadeFor(fs, log.FileName(), kRecSize));
  log.NewFile();
  EXPECT_TRUE(log.IsOpen());
  EXPECT_FALSE(log.HasFile());
  EXPECT_EQ(log.UndoState(), TQdbUndoState::usNone);
  log.LogInsert(5);
  WriteBack(log);
  EXPECT_EQ(ReadBytes(f.logName), kLogHeader + Entry(0, 5, ""));
  EXPECT_EQ(fs.count, 2 * firstSyncs);
  EXPECT_EQ(TQdbRedoLog(fs, log.FileName(), kRecSize).Open(), TQdbRedoLogOpening::Unavailable);
  log.Erase();
}

// A kept log serves only the file system, name and record size it was made for.
TEST(QdbRedoLog, MadeForItsFileSystemNameAndRecordSizeAlone) {
  LogFixture f;
  TvnOSFileSystem other;
  const std::u16string name = TQdbRedoLog::FileNameOf(f.base, 6, false);
  const TQdbRedoLog log(f.fs, name, kRecSize);
  EXPECT_TRUE(log.MadeFor(f.fs, name, kRecSize));
  EXPECT_FALSE(log.MadeFor(other, name, kRecSize));
  EXPECT_FALSE(log.MadeFor(f.fs, TQdbRedoLog::FileNameOf(f.dir.file16("Other"), 6, false), kRecSize));
  EXPECT_FALSE(log.MadeFor(f.fs, name, kRecSize + 1));
}

TEST(QdbRedoLog, ReadsActionsBackwardsWithTheirOwnBlobValues) {
  LogFixture f;
  auto log = f.Log(8);
  log->NewFile();
  const std::vector<uint8_t> first(8, 0x11), second(8, 0x22);
  log->LogUpdate(5, first, {{1, "x", u""}, {6, "field six", u""}});
  log->LogInsert(9);
  log->LogUpdate(2, second, {{3, "old", u""}, {5, "", u"\u0151z"}});
  log->LogDelete(4, first, {});
  WriteBack(*log);
  log->Close();

  auto reader = f.Log(8);
  ASSERT_EQ(reader->Open(), TQdbRedoLogOpening::Opened);
  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionKind(), takDelete);
  EXPECT_EQ(reader->LastActionRecordNo(), 4);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), reader->LastActionRecBuffer().begin()));
  EXPECT_TRUE(reader->LastActionBlobs().empty());

  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionKind(), takUpdate);
  EXPECT_EQ(reader->LastActionRecordNo(), 2);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), reader->LastActionRecBuffer().begin()));
  const TQdbBlobDataList& blobs = reader->LastActionBlobs();
  ASSERT_EQ(blobs.size(), 5u);
  EXPECT_EQ(blobs[2].FieldNo, 3);
  EXPECT_EQ(blobs[2].AnsiData, "old");
  EXPECT_EQ(blobs[4].FieldNo, 5);
  EXPECT_EQ(blobs[4].WideData, u"\u0151z");
  EXPECT_EQ(blobs[0].FieldNo, 0);

  // The insert comes without the values read for the update after it.
  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionKind(), takInsert);
  EXPECT_TRUE(reader->LastActionBlobs().empty());

  ASSERT_TRUE(reader->ReadPriorAction());
  EXPECT_EQ(reader->LastActionRecordNo(), 5);
  ASSERT_EQ(reader->LastActionBlobs().size(), 6u);
  EXPECT_EQ(reader->LastActionBlobs()[0].AnsiData, "x");
  EXPECT_EQ(reader->LastActionBlobs()[2].FieldNo, 0);  // nothing left from the other update
  EXPECT_EQ(reader->LastActionBlobs()[5].AnsiData, "field six");
  EXPECT_FALSE(reader->ReadPriorAction());
}

TEST(QdbRedoLog, LogOfARunningTransactionCannotBeOpened) {
  LogFixture f;
  auto missing = f.Log();
  EXPECT_EQ(missing->Open(), TQdbRedoLogOpening::Unavailable);
  auto writer = f.Log();
  writer->NewFile();
  writer->LogInsert(1);
  WriteBack(*writer);
  auto other = f.Log();
  EXPECT_EQ(other->Open(), TQdbRedoLogOpening::Unavailable);
  writer->Close();
  ASSERT_EQ(other->Open(), TQdbRedoLogOpening::Opened);
  EXPECT_EQ(other->Position(), 8 + 9);
  other->Erase();
  EXPECT_FALSE(std::filesystem::exists(f.logName));
  // A file that is not a redo log.
  WriteBytes(f.logName, std::string("\xB0\xC0\xD0\xE1\0\0\0\0", 8));
  EXPECT_EQ(other->Open(), TQdbRedoLogOpening::Headerless);
}

// A log whose header cannot be read (a failing disk) is no headerless file: taken for one it
// would be removed, and the undo of its transaction lost.
TEST(QdbRedoLog, ALogWhoseHeaderCannotBeReadIsNeitherHeaderlessNorRemoved) {
  LogFixture f;
  const std::string bytes = kLogHeader + Entry(0, 1, "");
  WriteBytes(f.logName, bytes);
  testing_support::FaultInjectingFileSystem disk(std::make_unique<TvnOSFileSystem>());
  const auto log = [&] { return std::make_unique<TQdbRedoLog>(disk, TQdbRedoLog::FileNameOf(f.base, 6, false), kRecSize); };
  disk.FailRead(1);
  EXPECT_THROW(log()->Open(), EQdbEngine);
  EXPECT_TRUE(disk.Struck());
  disk.FailRead(1);
  EXPECT_THROW(log()->RemoveIfHeaderless(), EQdbEngine);
  EXPECT_TRUE(disk.Struck());
  EXPECT_EQ(ReadBytes(f.logName), bytes);
  // Read again, it is the log it was.
  auto readable = log();
  ASSERT_EQ(readable->Open(), TQdbRedoLogOpening::Opened);
  EXPECT_EQ(readable->Position(), int64_t(bytes.size()));
  readable->Close();
}

TEST(QdbRedoLog, TornTailIsCutBackToTheWholeActions) {
  LogFixture f;
  const std::string image(kRecSize, 'r');
  // An insert (ends at 17), then an update with one blob value (17 to 50).
  const std::string valid = kLogHeader + Entry(0, 1, "") + Entry(1, 2, image) + Entry(3, 2, "old");
  const struct Case {
    const char* what;
    std::string bytes;
    int64_t soundEnd;  // where the whole actions before the torn tail end
  } cases[] = {
      // The start of an action cut short: the action is left out whole.
      {"cut in the middle of the last entry", valid.substr(0, valid.size() - 2), 17},
      {"delete cut in its record image", valid + std::string("\x02") + I32(1) + I32(1000), 50},
      {"head of a further wide memo value cut", valid + I32(4), 17},
      {"update cut in its record image", valid + Entry(1, 1, "short"), 50},
      {"wide memo value cut in a character", valid + Entry(1, 1, image) + Entry(4, 2, "abc"), 50},
      {"first action cut", kLogHeader + std::string("\x02\x01", 2), 8},
      // Bytes the last append never wrote: zeros, or what an earlier log left in the place,
      // whole entries among them.
      {"zeros", valid + std::string(40, '\0'), 50},
      {"an earlier log's entries after zeros", valid + std::string(21, '\0') + Entry(0, 7, ""), 50},
      {"unknown action", valid + Entry(9, 1, ""), 50},
      {"insert of record 0", valid + Entry(0, 0, ""), 50},
      {"blob values without their record", kLogHeader + Entry(3, 1, "x"), 8},
      {"blob values after an insert", kLogHeader + Entry(0, 1, "") + Entry(3, 1, "x"), 17},
      {"field number beyond the record", valid + Entry(1, 1, image) + Entry(3, 1000000, "x"), 71},
      {"damaged trailer before whole entries",
       valid + Entry(1, 1, image) + std::string("\x03") + I32(2) + "old" + I32(99) + Entry(0, 3, ""), 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(f.logName, c.bytes);
    auto log = f.Log();
    ASSERT_EQ(log->Open(), TQdbRedoLogOpening::Opened);
    EXPECT_EQ(log->Position(), c.soundEnd);
    EXPECT_EQ(log->UndoState(), TQdbUndoState::usPending);
    log->Close();
    EXPECT_EQ(ReadBytes(f.logName), c.bytes.substr(0, c.soundEnd));
  }
  WriteBytes(f.logName, valid);
  auto log = f.Log();
  EXPECT_EQ(log->Open(), TQdbRedoLogOpening::Opened);
  EXPECT_EQ(log->Position(), static_cast<int64_t>(valid.size()));
  log->Close();
  EXPECT_EQ(ReadBytes(f.logName), valid);
  // Without the log's header (a kill right after the file was made, a header cut short)
  // there is nothing to undo, and the file is left for the table to remove.
  for (const std::string& bytes : {std::string(), kLogHeader.substr(0, 5), std::string(12, '\0')}) {
    WriteBytes(f.logName, bytes);
    auto headerless = f.Log();
    EXPECT_EQ(headerless->Open(), TQdbRedoLogOpening::Headerless);
    EXPECT_EQ(ReadBytes(f.logName), bytes);
  }
}

TEST(QdbRedoLog, TornTailIsIgnoredAndTheSoundActionsUndone) {
  LogFixture f;
  f.Fill();
  const std::vector<std::string> before = f.table.Contents();
  {
    auto log = f.Log();
    log->NewFile();
    f.Transaction(*log);
  }
  // The process died while appending a delete with its blob value: the delete was never
  // made, so undoing it would put a record in twice.
  const std::string whole = ReadBytes(f.logName);
  const std::string torn = Entry(2, 1, std::string(kRecSize, 'x')) + Entry(3, 2, "blob value");
  std::ofstream(f.logName, std::ios::binary | std::ios::app) << torn.substr(0, torn.size() - 3);
  auto log = f.Log();
  ASSERT_EQ(log->Open(), TQdbRedoLogOpening::Opened);
  EXPECT_EQ(log->Position(), static_cast<int64_t>(whole.size()));
  EXPECT_EQ(ReadBytes(f.logName), whole);
  EXPECT_EQ(f.Undo(*log), TQdbEngineResult::Success());
  EXPECT_EQ(log->UndoState(), TQdbUndoState::usUndone);
  EXPECT_EQ(f.table.Contents(), before);
  EXPECT_FALSE(std::filesystem::exists(f.logName));
}

TEST(QdbRedoLog, RollbackRestoresRecordsAndBlobValues) {
  LogFixture f;
  f.Fill();
  const std::vector<std::string> before = f.table.Contents();
  auto log = f.Log();
  log->NewFile();
  f.Transaction(*log);
  ASSERT_NE(f.table.Contents(), before);
  EXPECT_EQ(f.Undo(*log), TQdbEngineResult::Success());
  EXPECT_EQ(f.table.Contents(), before);
  EXPECT_FALSE(std::filesystem::exists(f.logName));
}

// On a file system without a journal the log is written ahead of the table's pages: after a
// crash it may hold changes that never reached the table (an insert and its update of a
// record that is not there, deletes of records that still are), which are nothing to undo.
TEST(QdbRedoLog, ChangesThatNeverReachedTheTableAreNothingToUndo) {
  LogFixture f;
  f.Fill();
  const std::vector<std::string> before = f.table.Contents();
  auto log = f.Log();
  log->NewFile();
  f.table.Reaches = false;
  f.Transaction(*log);
  log->LogUpdate(5, HeapTable::Make(5, "eeee"), {{2, "blob5", u""}});
  // Without a journal the log goes first: a failure after it can leave the table behind.
  WriteBack(*log);
  log->Close();
  ASSERT_EQ(f.table.Contents(), before);
  auto found = f.Log();
  ASSERT_EQ(found->Open(), TQdbRedoLogOpening::Opened);
  EXPECT_EQ(f.Undo(*found), TQdbEngineResult::Success());
  EXPECT_EQ(found->UndoState(), TQdbUndoState::usUndone);
  EXPECT_EQ(f.table.Contents(), before);
  EXPECT_FALSE(std::filesystem::exists(f.logName));
}

// For N = 0, 1, ... the Nth record write of the undo fails, over records with ids and over
// records that are byte for byte equal (whose undo cannot tell from the table which of them a
// step already moved): the undo writes nothing into the log, the table drops what the undo
// changed, and the next opening of the log undoes it whole and exactly.
TEST(QdbRedoLog, AnUndoThatStopsAtAFailingStepLeavesTheLogWholeAndIsRunAgainExactly) {
  for (const bool distinct : {true, false}) {
    int struck = 0;
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::string(distinct ? "distinct" : "equal") + " records, write " + std::to_string(n));
      LogFixture f;
      f.table.distinct = distinct;
      f.table.Save({});
      for (int32_t id = 1; id <= 4; ++id) f.table.AppendRecord(HeapTable::Make(distinct ? id : 7, "same"), {});
      const std::vector<std::string> before = f.table.Contents();
      auto log = f.Log();
      log->NewFile();
      f.table.Delete(*log, 1);  // record 4 moves to 1
      f.table.Delete(*log, 2);  // record 3 moves to 2
      f.table.Insert(*log, HeapTable::Make(distinct ? 5 : 7, "same"), "");
      f.table.Delete(*log, 1);  // the new record moves to 1
      const std::vector<std::string> after = f.table.Contents();
      const std::string logged = ReadBytes(f.logName);
      f.table.writes = 0;
      f.table.failWriteAt = n;
      const TQdbEngineResult undone = f.Undo(*log);
      f.table.failWriteAt = -1;
      if (undone.Succeeded()) {
        EXPECT_EQ(f.table.Contents(), before);
        EXPECT_FALSE(std::filesystem::exists(f.logName));
        EXPECT_GT(struck, 0);
        break;
      }
      ++struck;
      EXPECT_EQ(undone, TQdbEngineCode::ErrorWritingFile);
      // The table reads this and finishes the undo before it takes a write or a read.
      EXPECT_EQ(log->UndoState(), TQdbUndoState::usIncomplete);
      EXPECT_FALSE(log->IsOpen());
      EXPECT_EQ(f.table.Contents(), after);
      EXPECT_EQ(ReadBytes(f.logName), logged);
      auto again = f.Log();
      ASSERT_EQ(again->Open(), TQdbRedoLogOpening::Opened);
      EXPECT_EQ(again->UndoState(), TQdbUndoState::usPending);
      EXPECT_EQ(f.Undo(*again), TQdbEngineResult::Success());
      EXPECT_EQ(f.table.Contents(), before);
      EXPECT_FALSE(std::filesystem::exists(f.logName));
      if (HasFailure()) return;
    }
  }
}

// A log an earlier, step-by-step undo left behind: it had put the record a delete moved back
// at the end and marked the delete's action so (action 5) before a later step failed. The
// undo takes the mark: the deleted record goes back to its place, and the moved one is not
// appended a second time.
TEST(QdbRedoLog, ADeleteMarkedAsMovedBackByAnEarlierUndoIsFinishedWithoutASecondAppend) {
  LogFixture f;
  f.Fill();
  const std::vector<std::string> before = f.table.Contents();
  std::vector<Record> records = f.table.Load();
  const Record deleted = records[1];
  // Record 2 deleted (record 4 moved into its place), then record 4 put back at the end.
  records[1] = records[3];
  f.table.Save(records);
  const std::string image(deleted.begin(), deleted.end());
  WriteBytes(f.logName, kLogHeader + Entry(takDeleteMovedBack, 2, image) + Entry(takBlob, 2, "blob2"));
  auto log = f.Log();
  ASSERT_EQ(log->Open(), TQdbRedoLogOpening::Opened);
  EXPECT_EQ(f.Undo(*log), TQdbEngineResult::Success());
  EXPECT_EQ(f.table.Contents(), before);
  EXPECT_FALSE(std::filesystem::exists(f.logName));
}

TEST(QdbRedoLog, DeadSessionsTransactionIsUndoneWhenTheSweepFindsIt) {
  LogFixture f;
  f.Fill();
  const std::string tableBefore = ReadBytes(f.dir.file("Books.qdbt"));
  int ready[2], die[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(die), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // Another process writes to the table inside a transaction and dies before the end.
    TQdbLockFile session(f.fs);
    session.SetSessionId(2);
    session.LogIn(f.base, 6, false);
    auto log = f.Log();
    const bool locked = session.LockTable(tltNone, tltWrite, true);
    if (locked) {
      log->NewFile();
      f.Transaction(*log);
    }
    char c = locked ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1 || read(die[0], &c, 1) != 1) _exit(2);
    _exit(0);  // no log-out, no commit
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  ASSERT_NE(ReadBytes(f.dir.file("Books.qdbt")), tableBefore);

  class NoWait : public os::TimeSource {
  public:
    uint32_t TickCount() override { return 0; }
    void Sleep(uint32_t) override {}
  } noWait;
  os::ScopedTimeSource time(noWait);
  const int savedRetries = LockRetryCount;
  LockRetryCount = 3;

  TQdbLockFile session(f.fs);
  session.SetSessionId(1);
  std::optional<TQdbEngineResult> undone;
  session.OnHijack = [&](TQdbLockFile&) {
    // What the table does when the sweep found a dead session: an unfinished log is undone.
    auto log = f.Log();
    if (log->Open() == TQdbRedoLogOpening::Opened) undone = f.Undo(*log);
  };
  session.LogIn(f.base, 6, false);
  EXPECT_EQ(undone, std::nullopt);  // the other session is alive: its log is held
  auto held = f.Log();
  EXPECT_EQ(held->Open(), TQdbRedoLogOpening::Unavailable);

  ASSERT_EQ(write(die[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Its write lock is still in the header; the waiting lock sweeps, undoes and gets it.
  EXPECT_TRUE(session.LockTable(tltNone, tltWrite, false));
  LockRetryCount = savedRetries;
  EXPECT_EQ(undone, TQdbEngineResult::Success());
  EXPECT_EQ(ReadBytes(f.dir.file("Books.qdbt")).size(), tableBefore.size());
  EXPECT_FALSE(std::filesystem::exists(f.logName));
  // The records are back in their places (the blob store of this process did not see the
  // other process's values, so only the records are compared).
  std::vector<std::string> ids, expectedIds;
  for (const Record& r : f.table.Load())
    ids.push_back(std::string(r.begin(), r.begin() + 4) + std::string(r.begin() + 8, r.end()));
  for (size_t i = 0; i < 4; ++i)
    expectedIds.push_back(tableBefore.substr(i * kRecSize, 4) + tableBefore.substr(i * kRecSize + 8, 4));
  EXPECT_EQ(ids, expectedIds);
}
