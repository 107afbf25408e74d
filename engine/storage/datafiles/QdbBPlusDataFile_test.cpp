/*
 * Runs the B+ data file against files on disk: storing and reopening, navigation by id, refusals,
 * page sizes, index names and damaged bytes. The fixture describes a table of a record id and a
 * string, Create writes a new file for it, and Reopen reads the same path through a new object,
 * another cryptor and empty definitions, so what it finds must come from the file. Record derives
 * predictable contents from an id, which lets the tests check stored bytes. Create must run before
 * Record, Read and Reopen, as it sets the record size they use.
 */
#include "engine/storage/datafiles/QdbBPlusDataFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "testing/QdbDataFileFixture.h"

namespace {

using testing_support::TableDefs;
using testing_support::Text;

// State carries over between the helpers: Create adds to defs and sets size, MakeBPlus takes the
// path from name, and reads keeps the definitions of reopened files alive until the fixture ends
// or a test clears them.
class BPlusDataFileTest : public testing_support::DataFileBench {
protected:
  // A record id, then a string column of `length` characters.
  void Define(TableDefs& d, int32_t length) {
    d.Columns.Add(u"Id", TQdbDataType::GetDataType(ctRecordId, false, 6), 0);
    d.Columns.Add(u"Rest", TQdbDataType::GetStringType(ctString, false, length, u"", 6), 0);
  }
  std::unique_ptr<TQdbBPlusDataFile> MakeBPlus() {
    auto storage = std::make_unique<TQdbClientStorage>(pm, fs, 1, nullptr);
    storage->SetName(dir.file16(name));
    return std::make_unique<TQdbBPlusDataFile>(services, std::move(storage));
  }
  std::unique_ptr<TQdbBPlusDataFile> Create(int32_t filler = 40) {
    Define(defs, filler);
    size = defs.Columns.GetRecordSize();
    auto file = MakeBPlus();
    EXPECT_EQ(file->NewFile(6, cryptor, 1000, u"", defs.Refs()), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    return file;
  }
  std::unique_ptr<TQdbBPlusDataFile> Reopen() {
    auto file = MakeBPlus();
    TableDefs& read = *reads.emplace_back(std::make_unique<TableDefs>());
    int32_t capacity = 0;
    std::u16string collation;
    file->Open(false, false, readCryptor, capacity, collation, read.Refs());
    // These checks also count in the damage test: a file that still opens must show two columns
    // and the created record size.
    EXPECT_EQ(read.Columns.GetCount(), 2);
    EXPECT_EQ(file->RecordSize(), size);
    return file;
  }
  // The id in the first four bytes, the bytes after it derived from id and version.
  std::vector<uint8_t> Record(int32_t id, int version = 0) const {
    std::vector<uint8_t> r(size_t(size), 0);
    TvnMemory::WriteInt32(r, 0, id);
    // For id 7 and version 1, byte 4 is 21 + 4 + 1 = 26. Another version shifts the bytes after
    // the id, so an old record does not pass for its replacement.
    for (size_t i = 4; i < r.size(); ++i) r[i] = uint8_t(id * 3 + i + version);
    return r;
  }
  std::vector<int32_t> Ids(TQdbBPlusDataFile& file) {
    std::vector<int32_t> ids;
    for (int32_t id = file.GetFirstRecordNo(); id > 0; id = file.GetNextRecordNo(id)) ids.push_back(id);
    return ids;
  }
  std::vector<uint8_t> Read(TQdbBPlusDataFile& file, int32_t id) {
    std::vector<uint8_t> r(size_t(size), 0);
    EXPECT_EQ(file.ReadRecord(id, r), TQdbEngineResult::Success());
    return r;
  }
  std::filesystem::path Path() const { return std::filesystem::path(dir.path()) / name; }

  std::string name = "books.qdbt";
  TableDefs defs;
  TvnCryptor cryptor;
  TvnCryptor readCryptor;
  std::vector<std::unique_ptr<TableDefs>> reads;
  int32_t size = 0;
};

TEST_F(BPlusDataFileTest, RecordsSurviveCloseAndReopen) {
  {
    // This scope closes the file before Reopen, so the checks after it see what reached the disk.
    auto file = Create();
    EXPECT_EQ(file->GetFirstRecordNo(), -19);
    // Enough records for a tree of several levels, inserted out of order.
    std::vector<int32_t> ids;
    // The even ids from 2 to 1200. Moving 500 to the free odd id 7 and deleting 2 later leaves 599
    // records that begin with 4, 6, 7.
    for (int32_t n = 1; n <= 600; ++n) ids.push_back(n * 2);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    for (int32_t id : ids) {
      // A named vector, since a span of writable bytes cannot be made from a temporary one.
      auto r = Record(id);
      ASSERT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(id));
    }
    auto changed = Record(7, 1);
    EXPECT_EQ(file->WriteRecord(500, changed), TQdbEngineResult::Success());  // 500 becomes 7
    EXPECT_EQ(file->DeleteRecord(2), TQdbEngineResult::Success());
    file->IndexNames() = {u"ByTitle", u"ByAuthor"};
    EXPECT_EQ(file->WriteIndexNames(), TQdbEngineResult::Success());
    // InsertRecord takes the id from the record and leaves the counter in the header alone, so the
    // test stores the next id itself.
    EXPECT_EQ(file->WriteNextRecordId(1201), TQdbEngineResult::Success());
    EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
    // The file holds the tree's pages, rounded up to the page cache's 8192-byte tiles.
    const int64_t bytes = int64_t(std::filesystem::file_size(Path()));
    EXPECT_GE(bytes, file->GetStorageSize());
    EXPECT_LT(bytes, file->GetStorageSize() + 8192);
  }
  auto file = Reopen();
  EXPECT_EQ(file->GetRecordCount(), 599);
  const std::vector<int32_t> ids = Ids(*file);
  ASSERT_EQ(ids.size(), 599u);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(ids[1], 6);
  EXPECT_EQ(ids[2], 7);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(Read(*file, 7), Record(7, 1));
  EXPECT_EQ(Read(*file, 1200), Record(1200));
  EXPECT_EQ(file->GetLastRecordNo(), 1200);
  EXPECT_EQ(file->GetPrevRecordNo(7), 6);
  EXPECT_EQ(file->GetPrevRecordNo(4), -19);
  EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"ByTitle", u"ByAuthor"}));
  uint32_t next = 0;
  EXPECT_EQ(file->ReadNextRecordId(next), TQdbEngineResult::Success());
  EXPECT_EQ(next, 1201u);
  EXPECT_EQ(file->Clear(), TQdbEngineResult::Success());
  EXPECT_EQ(file->GetRecordCount(), 0);
  EXPECT_EQ(file->GetFirstRecordNo(), -19);
  EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
  // Emptied, the file keeps its header and schema block whole.
  file.reset();
  file = Reopen();
  EXPECT_EQ(file->GetRecordCount(), 0);
}

TEST_F(BPlusDataFileTest, NavigationByIds) {
  auto file = Create();
  for (int32_t id : {5, 2, 9}) {
    auto r = Record(id);
    ASSERT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(id));
  }
  EXPECT_EQ(Ids(*file), (std::vector<int32_t>{2, 5, 9}));
  EXPECT_EQ(file->GetNextRecordNo(4), -19);  // 4 is not there
  EXPECT_EQ(file->GetPrevRecordNo(4), -19);
  EXPECT_EQ(file->GetNextRecordNo(9), -19);
  EXPECT_EQ(file->GetPrevRecordNo(5), 2);
}

TEST_F(BPlusDataFileTest, AbsentIdsAndTakenIdsAreRefusedWithoutLoss) {
  auto file = Create();
  for (int32_t id : {2, 5, 9}) {
    auto r = Record(id);
    ASSERT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(id));
  }
  std::vector<uint8_t> buffer(size_t(size), 0);
  // An absent id is not answered with the record after it.
  EXPECT_EQ(file->ReadRecord(4, buffer), TQdbEngineCode::RecordNotFound);
  // A refusal is both returned and recorded in the services, here as code 19.
  EXPECT_EQ(services.LastErrorCode(), 19);
  EXPECT_EQ(file->ReadRecord(10, buffer), TQdbEngineCode::RecordNotFound);
  auto other = Record(4, 1);
  EXPECT_EQ(file->WriteRecord(4, other), TQdbEngineCode::RecordNotFound);
  EXPECT_EQ(file->DeleteRecord(4), TQdbEngineCode::RecordNotFound);
  // A taken id: neither insertion nor a rewrite under that id changes anything.
  auto twin = Record(5, 1);
  EXPECT_EQ(file->InsertRecord(twin), TQdbEngineCode::RecordsMustBeUnique);
  EXPECT_EQ(services.LastErrorCode(), 30);
  // Tries to move record 2 to id 9, which is taken: the refusal has to come before record 2 is
  // deleted.
  auto moved = Record(9, 2);
  EXPECT_EQ(file->WriteRecord(2, moved), TQdbEngineCode::RecordsMustBeUnique);
  auto zero = Record(0);
  EXPECT_EQ(file->InsertRecord(zero), TQdbEngineCode::ErrorWritingFile);
  // One byte less than a record: too short to store from and too short to read into.
  std::vector<uint8_t> small(size_t(size) - 1, 0);
  EXPECT_EQ(file->InsertRecord(small), TQdbEngineCode::ErrorWritingFile);
  EXPECT_EQ(file->ReadRecord(2, small), TQdbEngineCode::ErrorReadingFile);
  EXPECT_EQ(Ids(*file), (std::vector<int32_t>{2, 5, 9}));
  for (int32_t id : {2, 5, 9}) EXPECT_EQ(Read(*file, id), Record(id));
  // A rewrite under its own id keeps the id.
  auto same = Record(5, 3);
  EXPECT_EQ(file->WriteRecord(5, same), TQdbEngineResult::Success());
  EXPECT_EQ(Read(*file, 5), Record(5, 3));
  EXPECT_EQ(file->GetRecordCount(), 3);
}

TEST_F(BPlusDataFileTest, PageSizeFollowsTheRecordSize) {
  struct Case {
    int32_t filler;
    int32_t pageSize;
  };
  // Together with the id and what the string column adds, each filler falls into another range of
  // the item limits 1016, 2040, 4088 and 8184 bytes; 8170 comes close to the largest.
  for (Case c : {Case{40, 4096}, Case{1100, 8192}, Case{4000, 16384}, Case{8170, 32768}}) {
    SCOPED_TRACE(c.filler);
    // Each case gets its own file. The columns are cleared below because Create adds both of them
    // to the same defs again.
    name = "size" + std::to_string(c.filler) + ".qdbt";
    defs.Columns.Clear();
    reads.clear();
    {
      auto file = Create(c.filler);
      EXPECT_EQ(file->PageSize(), c.pageSize);
      // The tree starts after the schema block, never inside it.
      EXPECT_GE(int64_t(file->FirstTreePage()) * c.pageSize, TQdbBPlusDataFile::kSchemaOffset + 8192);
      for (int32_t id = 1; id <= 20; ++id) {
        auto r = Record(id);
        ASSERT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(id));
      }
      EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
    }
    auto file = Reopen();
    // The reopened object takes its page size from the tree header in the file, not from the
    // record size.
    EXPECT_EQ(file->PageSize(), c.pageSize);
    EXPECT_EQ(Ids(*file).size(), 20u);
    EXPECT_EQ(Read(*file, 20), Record(20));
  }
}

TEST_F(BPlusDataFileTest, TablesThatCannotBeStoredAreRefusedAtCreation) {
  // Records larger than a tree item of the largest page.
  Define(defs, 8200);
  auto file = MakeBPlus();
  EXPECT_EQ(file->NewFile(6, cryptor, 1000, u"", defs.Refs()), TQdbEngineCode::FeatureNotSupportedByLevel);
  const std::string expected = "Records of " + std::to_string(defs.Columns.GetRecordSize()) + " bytes";
  EXPECT_NE(Text(services.LastErrorMsg()).find(expected), std::string::npos)
      << Text(services.LastErrorMsg());
  // NewFile refuses before it creates its storage, so no file may appear.
  EXPECT_FALSE(std::filesystem::exists(Path()));
  // A first column that is not a record id.
  TableDefs plain;
  plain.Columns.Add(u"Number", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  EXPECT_EQ(file->NewFile(6, cryptor, 1000, u"", plain.Refs()), TQdbEngineCode::FeatureNotSupportedByLevel);
  EXPECT_NE(Text(services.LastErrorMsg()).find("First column must be a record id"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(BPlusDataFileTest, IndexNamesAreDeleted) {
  auto file = Create();
  file->IndexNames() = {u"A", u"B", u"C"};
  file->DeleteIndexName(2);
  // There is no index 7, so this call is ignored, while 2, counted from 1, removed B.
  file->DeleteIndexName(7);
  EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"A", u"C"}));
}

// Damaged bytes anywhere in the file end in the engine's exceptions or error results.
TEST_F(BPlusDataFileTest, DamagedFilesAreReportedNotFollowed) {
  {
    auto file = Create();
    for (int32_t id = 1; id <= 300; ++id) {
      auto r = Record(id);
      ASSERT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(id));
    }
    ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
  }
  // The undamaged bytes are kept in memory and each round starts from a copy, so damage does not
  // add up.
  std::vector<char> original(std::filesystem::file_size(Path()));
  std::ifstream(Path(), std::ios::binary).read(original.data(), std::streamsize(original.size()));
  // Seeded with a fixed number, so a failing position turns up again in the next run.
  std::mt19937 random(11);
  // The header fields one by one, then random bytes anywhere.
  std::vector<size_t> positions = {0, 4, 5, 11, 12, 15, 17, 21, 25, 27, 29, 30, 33, 4535, 4538};
  for (int i = 0; i < 200; ++i) positions.push_back(random() % original.size());
  for (size_t pos : positions) {
    std::vector<char> bytes = original;
    // Flips one randomly chosen bit of the byte and, at positions divisible by 7, applies a flip
    // of the top bit as well.
    bytes[pos] = char(bytes[pos] ^ (1 << (random() % 8)) ^ (pos % 7 == 0 ? 0x80 : 0));
    std::ofstream(Path(), std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    // Exceptions of the two types caught below are accepted outcomes, and so is a file that still
    // reads; another exception type leaves the test body and fails the test.
    try {
      auto file = Reopen();
      std::vector<uint8_t> r(size_t(size), 0);
      // Damaged links could lead round in a circle; 1000 steps are well above the 300 stored
      // records and end the walk.
      for (int32_t id = file->GetFirstRecordNo(), steps = 0; id > 0 && steps < 1000;
           id = file->GetNextRecordNo(id), ++steps)
        file->ReadRecord(id, r);
      // The way back uses the tree's other neighbour search, FindPrev, under the same step limit.
      for (int32_t id = file->GetLastRecordNo(), steps = 0; id > 0 && steps < 1000;
           id = file->GetPrevRecordNo(id), ++steps)
        file->ReadRecord(id, r);
    } catch (const EQdbEngine&) {
    } catch (const EQdbPageManager&) {
    }
  }
}

}  // namespace
