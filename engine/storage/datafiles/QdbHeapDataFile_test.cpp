/*
 * Exercises a heap data file by writing tables to disk and opening them again through new objects,
 * so that what is checked comes from the stored bytes. The first fixture runs its tests once per
 * pair of level and encryption method; the others look at refused creation, at the headers of
 * levels 2 to 4, at a level 1 table and at damaged headers of levels 5 and 6. Most checks take the
 * same path: NewFile, inserts, Flush, destruction of the file object, then Open with a new cryptor
 * that knows the key and must learn the method from the header. NewFile and the record calls
 * answer with a result, while Open throws EQdbEngine, which OpenCode turns into a number. Header
 * tests change bytes at known offsets in the closed file and compare that number, 0 meaning that
 * the file opened.
 */
#include "engine/storage/datafiles/QdbHeapDataFile.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include "engine/foundation/support/vnMemory.h"
#include "testing/HexBytes.h"
#include "testing/QdbDataFileFixture.h"

namespace {

using testing_support::TableDefs;
using testing_support::Text;

using testing_support::FileBytes;
using testing_support::ImageText;

// One parameter row: a file level, the method its records are encrypted with, and the key used
// both to create and to reopen the file.
struct Level {
  int16_t level;
  TvnEncryptionMethod method;
  const char16_t* key;
};

// Create writes with the fixture's own cryptor and Reopen reads with a new one, so a method or
// column that did not reach the disk shows up when the file is opened again.
class HeapDataFileTest : public testing_support::DataFileBench,
                         public ::testing::WithParamInterface<Level> {
protected:
  // Both layouts come to five bytes, 4 + 1 or 2 + 2 + 1, so a record has the same shape at each
  // level: a number in bytes 0 to 3 and one derived byte after it.
  void SetUp() override {
    const Level& p = GetParam();
    // Levels 1 to 3 know no 32-bit integer column: two 16-bit ones take its place.
    if (p.level >= 4) {
      defs.Columns.Add(u"Number", TQdbDataType::GetDataType(ctLongInt, false, p.level), 0);
    } else {
      defs.Columns.Add(u"Low", TQdbDataType::GetDataType(ctInt16, false, p.level), 0);
      defs.Columns.Add(u"High", TQdbDataType::GetDataType(ctInt16, false, p.level), 0);
    }
    defs.Columns.Add(u"Flag", TQdbDataType::GetDataType(ctByte, false, p.level), 0);
    // Taken after the last column is added; buffers, Record and the storage size check all depend
    // on it.
    size = defs.Columns.GetRecordSize();
    // Level and method make the name, and the instantiated rows differ in at least one of the two.
    // Level 5 still gets .dat; the other extension starts at level 6.
    name = "t" + std::to_string(p.level) + "_" + std::to_string(int(p.method)) +
           (p.level >= 6 ? ".qdbt" : ".dat");
  }
  void Key(TvnCryptor& cryptor) const {
    cryptor.SetEncryptionMethod(GetParam().method);
    cryptor.SetKey(GetParam().key);
  }
  // A failed NewFile is recorded with the engine's message but the file object is still returned,
  // so the calls that follow in the test fail as well.
  std::unique_ptr<TQdbHeapDataFile> Create() {
    Key(cryptor);
    auto file = MakeFile(name);
    EXPECT_EQ(file->NewFile(GetParam().level, cryptor, 1000, u"", defs.Refs()), TQdbEngineResult::Success())
        << Text(services.LastErrorMsg());
    return file;
  }
  // Gives the reader the key but no method: the check on EncryptionMethod below holds when Open
  // has set it from the header. The previous file object should be gone by then, unless a test
  // wants two of them on one file.
  std::unique_ptr<TQdbHeapDataFile> Reopen() {
    TvnCryptor* reader = readers.emplace_back(std::make_unique<TvnCryptor>()).get();
    reader->SetKey(GetParam().key);
    auto file = MakeFile(name);
    // Cryptor and definitions are handed to Open by reference while the file outlives this call,
    // so the fixture owns them until the test ends.
    TableDefs& read = *reads.emplace_back(std::make_unique<TableDefs>());
    int32_t capacity = 0;
    std::u16string collation;
    // No result is looked at here, because a failed open throws and ends the test by itself.
    file->Open(false, false, *reader, capacity, collation, read.Refs());
    EXPECT_EQ(read.Columns.GetCount(), defs.Columns.GetCount());
    EXPECT_EQ(file->RecordSize(), size);
    EXPECT_EQ(reader->EncryptionMethod(), GetParam().method);
    return file;
  }
  // The number in the first four bytes, the bytes after it derived from it.
  std::vector<uint8_t> Record(int32_t n) const {
    std::vector<uint8_t> r(size_t(size), 0);
    TvnMemory::WriteInt32(r, 0, n);
    // The sum is cut to one byte: for n = 10 byte 4 is 34, and for n = 10000 it is 30004 modulo
    // 256, which is 52.
    for (size_t i = 4; i < r.size(); ++i) r[i] = uint8_t(n * 3 + i);
    return r;
  }
  // Rebuilds the whole record from the number it has just read, so one call checks both the number
  // and the byte derived from it. A buffer left at zeros fails too, since Record(0) has 4 in its
  // last byte.
  int32_t NumberOf(TQdbHeapDataFile& file, int32_t recNo) {
    std::vector<uint8_t> r(static_cast<size_t>(size), 0);
    EXPECT_EQ(file.ReadRecord(recNo, r), TQdbEngineResult::Success());
    const int32_t n = TvnMemory::ReadInt32(r, 0);
    EXPECT_EQ(r, Record(n));
    return n;
  }

  TableDefs defs;
  TvnCryptor cryptor;
  // Held through pointers so that the objects stay where they are when the vector grows with a
  // further Reopen.
  std::vector<std::unique_ptr<TvnCryptor>> readers;
  std::vector<std::unique_ptr<TableDefs>> reads;
  std::string name;
  int32_t size = 0;
};

TEST_P(HeapDataFileTest, RecordsSurviveCloseAndReopen) {
  {
    auto file = Create();
    // -19 is the answer when there is no such record: here for an empty file, further down for the
    // record after the last and the one before the first.
    EXPECT_EQ(file->GetFirstRecordNo(), -19);
    for (int32_t n = 1; n <= 1000; ++n) {
      auto r = Record(n * 10);
      // The result of a successful insert carries the number of the new record, counted from 1.
      ASSERT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(n));
      EXPECT_EQ(r, Record(n * 10));  // the caller's buffer stays plain
    }
    // Record 500 held 5000 until now; after the reopen 7 must be found there, with its neighbours
    // in number and count unchanged.
    auto r = Record(7);
    EXPECT_EQ(file->WriteRecord(500, r), TQdbEngineResult::Success());
    // The storage size follows from the record count, 1000 * 5 bytes behind the header, and not
    // from a length rounded up to tiles.
    EXPECT_EQ(file->GetStorageSize(), file->FileOffset() + 1000 * size);
    EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
  }
  auto file = Reopen();
  EXPECT_EQ(file->GetRecordCount(), 1000);
  EXPECT_EQ(NumberOf(*file, 1), 10);
  EXPECT_EQ(NumberOf(*file, 500), 7);
  EXPECT_EQ(NumberOf(*file, 1000), 10000);
  // Deleting drops the last record, whatever the number.
  EXPECT_EQ(file->DeleteRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(file->GetRecordCount(), 999);
  // The record that went is number 1000 with its 10000; record 999 keeps its place and its 9990.
  EXPECT_EQ(NumberOf(*file, 999), 9990);
  EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
  // The old object has to go first. In a plain assignment Reopen would run while the old file is
  // still open, because the old pointer is released after the new one has been made.
  file.reset();
  file = Reopen();
  EXPECT_EQ(file->GetRecordCount(), 999);
  EXPECT_EQ(file->GetLastRecordNo(), 999);
  EXPECT_EQ(file->GetNextRecordNo(999), -19);
  EXPECT_EQ(file->GetPrevRecordNo(1), -19);
  EXPECT_EQ(file->GetPrevRecordNo(2), 1);
  EXPECT_EQ(file->Clear(), TQdbEngineResult::Success());
  EXPECT_EQ(file->GetRecordCount(), 0);
  EXPECT_EQ(file->GetFirstRecordNo(), -19);
}

// Appends and deletes that cross the end of a tile change the file's tiles, the others keep
// them: a file whose tiles do not match its count opens as damaged (134 at levels 5 and 6).
TEST_P(HeapDataFileTest, TheFileKeepsTheTilesItsCountNeeds) {
  {
    // With five-byte records from byte 8192 on, as at levels 5 and 6, 4000 records end at byte
    // 28192. The counts below end at 28187, 21692, 15192, 8197 and 8192, so the deletions pass
    // multiples of 8192 and also stop just beside the ends of the range.
    auto file = Create();
    for (int32_t n = 1; n <= 4000; ++n) {
      auto r = Record(n);
      ASSERT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(n));
    }
    ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
  }
  // Each round goes on from the file the round before left behind, so the counts have to fall.
  for (const int32_t count : {3999, 2700, 1400, 1, 0}) {
    SCOPED_TRACE(count);
    auto file = Reopen();
    while (file->GetRecordCount() > count) ASSERT_EQ(file->DeleteRecord(file->GetRecordCount()), TQdbEngineResult::Success());
    ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
    // Closed before the count is checked, so the number comes from the disk and the match of tiles
    // and count is tested by Open.
    file.reset();
    // The reopened file is a temporary that is destroyed at the end of this statement, which
    // leaves the file closed for the next round.
    EXPECT_EQ(Reopen()->GetRecordCount(), count);
  }
}

// Valid numbers run from 1 to the record count. Reading outside them gives RecordNotFound, while
// changing calls give ErrorWritingFile and must leave the count as it was.
TEST_P(HeapDataFileTest, RecordNumbersOutsideTheFileAreRefused) {
  auto file = Create();
  auto r = Record(1);
  std::vector<uint8_t> buffer(size_t(size), 0);
  // One byte less than a record: refused for reading and for inserting, even though record 1
  // exists by then.
  std::vector<uint8_t> small(size_t(size) - 1, 0);
  EXPECT_EQ(file->ReadRecord(1, buffer), TQdbEngineCode::RecordNotFound);  // no records yet
  EXPECT_EQ(file->WriteRecord(0, r), TQdbEngineCode::ErrorWritingFile);
  EXPECT_EQ(file->WriteRecord(2, r), TQdbEngineCode::ErrorWritingFile);  // would leave a gap
  EXPECT_EQ(file->DeleteRecord(1), TQdbEngineCode::ErrorWritingFile);    // nothing to delete
  EXPECT_EQ(file->GetRecordCount(), 0);
  ASSERT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(1));
  EXPECT_EQ(file->ReadRecord(0, buffer), TQdbEngineCode::RecordNotFound);
  EXPECT_EQ(file->ReadRecord(2, buffer), TQdbEngineCode::RecordNotFound);
  EXPECT_EQ(file->ReadRecord(1, small), TQdbEngineCode::ErrorReadingFile);
  EXPECT_EQ(file->InsertRecord(small), TQdbEngineCode::ErrorWritingFile);
  EXPECT_EQ(file->GetRecordCount(), 1);
  // The last call that failed was the insert from the short buffer, and the services still hold
  // its code after the count has been asked for.
  EXPECT_EQ(services.LastErrorCode(), 3);
}

// Two file objects work on one file. The writer's Flush brings its new count to the disk, and the
// reader takes it over when Invalidate is called; both steps are needed before record 2 can be
// read through the reader.
TEST_P(HeapDataFileTest, InvalidateSeesAnotherWritersCount) {
  auto writer = Create();
  auto r = Record(5);
  ASSERT_EQ(writer->InsertRecord(r), TQdbEngineResult::Success(1));
  ASSERT_EQ(writer->Flush(), TQdbEngineResult::Success());
  auto reader = Reopen();
  EXPECT_EQ(reader->GetRecordCount(), 1);
  ASSERT_EQ(writer->InsertRecord(r), TQdbEngineResult::Success(2));
  ASSERT_EQ(writer->Flush(), TQdbEngineResult::Success());
  EXPECT_EQ(reader->Invalidate(), TQdbEngineResult::Success());
  EXPECT_EQ(reader->GetRecordCount(), 2);
  EXPECT_EQ(NumberOf(*reader, 2), 5);
}

TEST_P(HeapDataFileTest, IndexNamesRoundTrip) {
  {
    auto file = Create();
    // IndexNames gives access to the list in memory. Changes made there reach the header through
    // WriteIndexNames, not through the assignment itself.
    file->IndexNames() = {u"ByNumber", u"ByFlag", u"Third"};
    // Positions count from 1, so 2 removes ByFlag and the names behind it move up.
    file->DeleteIndexName(2);
    ASSERT_EQ(file->WriteIndexNames(), TQdbEngineResult::Success());
    file->Flush();
  }
  auto file = Reopen();
  EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"ByNumber", u"Third"}));
}

// Level 1 has no row because NewFile refuses it; Level1TableTest covers how such tables are read.
// The classic method appears at level 3, as levels 4 and 6 refuse it, and its key carries a number
// after a semicolon.
INSTANTIATE_TEST_SUITE_P(
    Levels, HeapDataFileTest,
    ::testing::Values(Level{6, emNone, u""}, Level{6, emRijndael, u"pass phrase"},
                      Level{6, emFast, u"fast"}, Level{5, emBlowfish, u"blow"},
                      Level{5, emProtection, u"guard"}, Level{4, emFast, u"fast"},
                      Level{4, emProtection, u"Guard"}, Level{3, emClassic1, u"pw;1234"},
                      Level{3, emProtection, u"guard"}, Level{2, emNone, u""}));

class HeapDataFileCreateTest : public testing_support::DataFileBench {};

// The refusal has to come before anything is put on the disk: a caller who corrects the method or
// key can then use the same name again.
TEST_F(HeapDataFileCreateTest, EncryptionNotAllowedForTheLevelCreatesNoFile) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 3), 0);
  // The expected result code together with a piece of text that the last error message must
  // contain.
  struct Case {
    int16_t level;
    TvnEncryptionMethod method;
    const char16_t* key;
    TQdbEngineCode result;
    const char16_t* text;
  };
  // The strong method is refused at level 3, the classic ones at levels 4 and 6, so a method can
  // be too new as well as too old for a level.
  const Case cases[] = {
      {3, emBlowfish, u"k", TQdbEngineCode::FeatureNotSupportedByLevel, u"Strong encryption"},
      {6, emClassic5, u"a;b", TQdbEngineCode::FeatureNotSupportedByLevel, u"Classic encryption"},
      {4, emClassic1, u"a;1", TQdbEngineCode::FeatureNotSupportedByLevel, u"Classic encryption"},
      {6, emRijndael, u"", TQdbEngineCode::InvalidPassword, u""},
  };
  for (const Case& c : cases) {
    TvnCryptor cryptor;
    cryptor.SetEncryptionMethod(c.method);
    cryptor.SetKey(c.key);
    auto file = MakeFile("x.qdbt");
    EXPECT_EQ(file->NewFile(c.level, cryptor, 10, u"", defs.Refs()), c.result);
    EXPECT_NE(services.LastErrorMsg().find(c.text), std::u16string::npos) << Text(services.LastErrorMsg());
    // All rows share one name, so a file left behind by one row could also change the answer of
    // the next.
    EXPECT_FALSE(fs.FileExists(dir.file16("x.qdbt")));
  }
}

// The refusal must leave the existing table whole, which the last open proves by finding its one
// record.
TEST_F(HeapDataFileCreateTest, ExistingFileIsNotOverwritten) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  TvnCryptor cryptor;
  auto first = MakeFile("same.qdbt");
  ASSERT_EQ(first->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
  std::vector<uint8_t> r(4, 9);
  ASSERT_EQ(first->InsertRecord(r), TQdbEngineResult::Success(1));
  first->Flush();
  // Closed first, so that the second NewFile meets a file that merely exists on disk and is not
  // held open by this test.
  first.reset();
  auto second = MakeFile("same.qdbt");
  EXPECT_EQ(second->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineCode::FileOrDirectoryExists);
  TableDefs read;
  int32_t capacity;
  std::u16string collation;
  auto again = MakeFile("same.qdbt");
  again->Open(false, false, cryptor, capacity, collation, read.Refs());
  EXPECT_EQ(again->GetRecordCount(), 1);
}

// Create leaves a closed file, Patch changes bytes in it, and Open or OpenCode reads it again.
// Since each step works on the name alone, a test can repeat or mix them freely as long as it has
// let go of its own Opened.
class LegacyHeaderTest : public testing_support::DataFileBench {
protected:
  // All that one Open call fills. Cryptor and definitions live on the heap, so their addresses
  // stay as Open saw them when the struct is moved.
  struct Opened {
    std::unique_ptr<TQdbHeapDataFile> file;
    std::unique_ptr<TableDefs> defs = std::make_unique<TableDefs>();
    std::unique_ptr<TvnCryptor> cryptor = std::make_unique<TvnCryptor>();
    int32_t capacity = 0;
    std::u16string collation;
  };
  // Returns void because the ASSERT macros leave the function with a plain return; a failure here
  // is recorded but does not stop the calling test. The file is closed on return.
  void Create(const std::string& name, int16_t level, TableDefs& defs, TvnEncryptionMethod method = emNone,
              const char16_t* key = u"") {
    TvnCryptor cryptor;
    cryptor.SetEncryptionMethod(method);
    cryptor.SetKey(key);
    auto file = MakeFile(name);
    ASSERT_EQ(file->NewFile(level, cryptor, 777, u"", defs.Refs()), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
  }
  // Sets the key alone, leaving the method to the header. An exception from the file passes
  // through to the caller, and OpenCode relies on that.
  Opened Open(const std::string& name, const char16_t* key = u"", bool readOnly = false) {
    Opened o;
    o.cryptor->SetKey(key);
    o.file = MakeFile(name);
    o.file->Open(readOnly, false, *o.cryptor, o.capacity, o.collation, o.defs->Refs());
    return o;
  }
  // The bytes replace those from offset at, counted from the start of the file; code is what
  // OpenCode must then give, 0 for a file that still opens.
  struct PatchCase {
    const char* what;
    std::streamoff at;
    std::vector<uint8_t> bytes;
    int16_t code;
  };
  // Per case: the file made anew by Create, patched, and the code of opening it.
  void ExpectOpenCodes(const std::string& name, std::span<const PatchCase> cases,
                       const std::function<void()>& create) {
    for (const PatchCase& c : cases) {
      SCOPED_TRACE(c.what);
      // NewFile refuses an existing file, so the one from the case before must go. Starting anew
      // also keeps the damage of one case out of the next.
      std::filesystem::remove(dir.file(name));
      create();
      Patch(name, c.at, c.bytes);
      EXPECT_EQ(OpenCode(name), c.code);
    }
  }
  // The opened file is closed again at once. An exception of another type is not caught and fails
  // the test.
  int16_t OpenCode(const std::string& name, const char16_t* key = u"") {
    try {
      Open(name, key);
    } catch (const EQdbEngine& e) {
      return e.Code();
    }
    return 0;
  }
  void Patch(const std::string& name, std::streamoff at, const std::vector<uint8_t>& bytes) {
    // Opening for both input and output keeps the content and the length; with output alone the
    // stream would empty the file first.
    std::fstream f(dir.file(name), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
};

// Sends a column or constraint of many kinds through an encrypted level 4 header and compares what
// comes back. In between, a record id is drawn in a session of its own, to see that the counter is
// stored too.
TEST_F(LegacyHeaderTest, Level4SchemaRoundTrips) {
  TableDefs defs;
  auto id = std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", 0, TQdbDataType::GetDataType(ctRecordId, false, 4));
  // The first id handed out is this value; once 100 has been drawn, the reopened file must go on
  // with 101.
  id->StartValue = 100;
  defs.Columns.Add(std::move(id));
  defs.Columns.Add(TQdbColumnDef::CreateStringColumnDef(
      u"Title", TQdbDataType::GetStringType(ctString, true, 30, u"", 4), kColumnNullable, u""));
  defs.Columns.Add(u"Price", TQdbDataType::GetFloatType(ctFloat, true, 2, 4), kColumnNullable | 2);
  defs.Columns.Add(std::make_unique<TQdbEnumColumnDef>(u"Kind", u"book,paper,map", 0, 4));
  defs.Columns.Add(std::make_unique<TQdbAdlColumnDef>(u"Parent", u"Authors", 0, TQdbDataType::GetDataType(ctLink, false, 4)));
  auto total = TQdbColumnDef::CreateColumnDef(u"Total", TQdbDataType::GetDataType(ctLongInt, false, 4), 1);
  total->SetCalculation(std::make_unique<testing_support::TextCalculation>(tesQarnuPL, u"$Price * 2"));
  defs.Columns.Add(std::move(total));
  defs.Keys.Add(new TQdbCandidateKeyDef(u"PK", u"Id", true));
  defs.Checks.Add(new TQdbCheckDef(
      u"Positive", std::make_unique<testing_support::TextCondition>(tesQarnuPL, u"$Price > 0")));
  // CreateStr returns an owning pointer while Add is given a raw one, so release gives up
  // ownership here.
  defs.ForeignKeys.Add(
      TQdbForeignKeyDef::CreateStr(u"ToAuthor", u"Parent", u"Authors", u"Id", traCascade, traSetNull).release());
  Create("l4.dat", 4, defs, emFast, u"key");
  {
    Opened o = Open("l4.dat", u"key");
    uint32_t value = 0;
    ASSERT_EQ(o.file->ObtainNewRecordId(value), TQdbEngineResult::Success());
    EXPECT_EQ(value, 100u);
    // Without this the drawn id would not be sure to reach the header before the file is opened
    // again below.
    o.file->Flush();
  }
  Opened o = Open("l4.dat", u"key");
  EXPECT_EQ(o.capacity, 777);
  EXPECT_EQ(o.collation, u"");
  EXPECT_EQ(o.cryptor->EncryptionMethod(), emFast);
  TableDefs& read = *o.defs;
  ASSERT_EQ(read.Columns.GetCount(), defs.Columns.GetCount());
  for (int i = 0; i < read.Columns.GetCount(); ++i) {
    EXPECT_EQ(read.Columns.GetColumnDef(i)->Name, defs.Columns.GetColumnDef(i)->Name);
    EXPECT_EQ(read.Columns.GetColumnDef(i)->DataType, defs.Columns.GetColumnDef(i)->DataType) << i;
    EXPECT_EQ(read.Columns.GetColumnDef(i)->Options, defs.Columns.GetColumnDef(i)->Options) << i;
  }
  // Back from the stored sort vector, in the engine's own definition form.
  EXPECT_EQ(dynamic_cast<TQdbRecordIdColumnDef&>(*read.Columns.GetColumnDef(0)).IndexSpec, u"${Id}");
  EXPECT_EQ(dynamic_cast<TQdbAdlColumnDef&>(*read.Columns.GetColumnDef(4)).LinkedTable, u"Authors");
  ASSERT_NE(read.Columns.GetColumnDef(5)->Calculation(), nullptr);
  EXPECT_EQ(read.Columns.GetColumnDef(5)->Calculation()->Source(), u"$Price * 2");
  EXPECT_EQ(o.file->NextRecordId(), 101u);
  ASSERT_EQ(read.Keys.Count(), 1);
  EXPECT_EQ(dynamic_cast<TQdbCandidateKeyDef&>(*read.Keys.GetNamedDef(0)).GetColumnNamesStr(), u"Id");
  ASSERT_EQ(read.Checks.Count(), 1);
  ASSERT_EQ(read.ForeignKeys.Count(), 1);
  const auto& fk = dynamic_cast<TQdbForeignKeyDef&>(*read.ForeignKeys.GetNamedDef(0));
  EXPECT_EQ(fk.ColumnNamesStr(), u"Parent");
  EXPECT_EQ(fk.ParentColumnNamesStr(), u"Id");
  EXPECT_EQ(fk.UpdateAction(), traCascade);
  EXPECT_EQ(fk.DeleteAction(), traSetNull);
}

// The record id column names an index column that the table does not have, so no sort vector can
// be made for it. NewFile must find this out before it creates the file.
TEST_F(LegacyHeaderTest, RecordIdIndexThatCannotBeStoredCreatesNoFile) {
  TableDefs defs;
  defs.Columns.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Nowhere", 0,
                                                           TQdbDataType::GetDataType(ctRecordId, false, 4)));
  TvnCryptor cryptor;
  auto file = MakeFile("sortdef.dat");
  EXPECT_EQ(file->NewFile(4, cryptor, 10, u"", defs.Refs()), TQdbEngineCode::FeatureNotSupportedByLevel);
  EXPECT_FALSE(fs.FileExists(dir.file16("sortdef.dat")));
}

TEST_F(LegacyHeaderTest, RecordIdIndexWithADamagedSourceCountIsRefused) {
  TableDefs defs;
  defs.Columns.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", 0,
                                                           TQdbDataType::GetDataType(ctRecordId, false, 4)));
  Create("rid.dat", 4, defs);
  std::streamoff vectorAt = 0;  // the 50-byte index vector before the last four header bytes
  {
    Opened o = Open("rid.dat");
    // Worked out from the end of the header, because its length depends on the columns. The file
    // is closed at the end of the block, before it is patched.
    vectorAt = std::streamoff(o.file->FileOffset() - 4 - 50);
  }
  // A calculated key whose source count is 45, one more than the form holds.
  Patch("rid.dat", vectorAt, {0xFF, 0xFF});
  Patch("rid.dat", vectorAt + 5, {45});
  EXPECT_EQ(OpenCode("rid.dat"), 134);
  // The 0xFF bytes from the first patch stay; just the count is put back within the limit. 44 is
  // also what a 50-byte vector has left after its byte 5, so the two values stand on either side
  // of the boundary.
  Patch("rid.dat", vectorAt + 5, {44});
  EXPECT_EQ(OpenCode("rid.dat"), 0);
}

// Both the call that draws an id and the one that sets the counter must be refused. The final open
// shows that the header can still be read after the attempts and a Flush.
TEST_F(LegacyHeaderTest, NoRecordIdCounterWithoutARecordIdColumn) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  Create("noid.dat", 4, defs);
  Opened o = Open("noid.dat");
  uint32_t value = 0;
  // The last header bytes belong to the range data or keys here: never overwritten.
  EXPECT_EQ(o.file->ObtainNewRecordId(value), TQdbEngineCode::ErrorReadingFile);
  EXPECT_EQ(o.file->WriteNextRecordId(5), TQdbEngineCode::ErrorWritingFile);
  o.file->Flush();
  EXPECT_EQ(OpenCode("noid.dat"), 0);
}

// A link column's name and its table must come back apart, and a calculation must return to the
// column it belongs to, here the second one.
TEST_F(LegacyHeaderTest, Level3LinkNameAndCalculationSlot) {
  TableDefs defs;
  defs.Columns.Add(std::make_unique<TQdbAdlColumnDef>(u"Parent", u"Authors", 0, TQdbDataType::GetDataType(ctLink, false, 3)));
  auto sum = TQdbColumnDef::CreateColumnDef(u"Sum", TQdbDataType::GetDataType(ctInt16, false, 3), 1);
  sum->SetCalculation(std::make_unique<testing_support::TextCalculation>(tesQarnuPL, u"$Parent + 1"));
  defs.Columns.Add(std::move(sum));
  Create("l3.dat", 3, defs);
  Opened o = Open("l3.dat");
  ASSERT_EQ(o.defs->Columns.GetCount(), 2);
  EXPECT_EQ(o.defs->Columns.GetColumnDef(0)->Name, u"Parent");
  EXPECT_EQ(dynamic_cast<TQdbAdlColumnDef&>(*o.defs->Columns.GetColumnDef(0)).LinkedTable, u"Authors");
  ASSERT_NE(o.defs->Columns.GetColumnDef(1)->Calculation(), nullptr);
  EXPECT_EQ(o.defs->Columns.GetColumnDef(1)->Calculation()->Source(), u"$Parent + 1");
  // Create asked for 777, but a level 3 file reports this fixed capacity; the image test expects
  // the same for level 2.
  EXPECT_EQ(o.capacity, 10000000);
}

// A count that is too high is no damage at level 4: Open lowers it. When the file is opened for
// writing the lower count is stored as well, while a read-only open keeps it in memory.
TEST_F(LegacyHeaderTest, Level4CountBeyondTheFileIsLoweredAndWrittenBack) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  Create("c.dat", 4, defs);
  {
    Opened o = Open("c.dat");
    std::vector<uint8_t> r(4, 1);
    for (int i = 0; i < 3; ++i) ASSERT_GT(o.file->InsertRecord(r).Number(), 0);
    o.file->Flush();
  }
  // Byte 10 holds the count with its lowest byte first: 0x000F4240 is 1000000.
  Patch("c.dat", 10, {0x40, 0x42, 0x0F, 0x00});  // a million records
  {
    Opened o = Open("c.dat", u"", true);  // read only: lowered, not written
    EXPECT_LT(o.file->GetRecordCount(), 1000000);
    // The exact number is left open; what matters is that none of the three inserted records is
    // cut off.
    EXPECT_GE(o.file->GetRecordCount(), 3);
  }
  int32_t lowered;
  {
    Opened o = Open("c.dat");
    lowered = o.file->GetRecordCount();
    EXPECT_LT(lowered, 1000000);
    o.file->Flush();
  }
  // Read past the engine on purpose: another Open would lower the count again and hide that it had
  // not been written.
  std::ifstream f(dir.file("c.dat"), std::ios::binary);
  f.seekg(10);
  uint8_t count[4];
  f.read(reinterpret_cast<char*>(count), 4);
  EXPECT_EQ(TvnMemory::ReadInt32(count, 0), lowered);
}

// Names that differ in case alone count as repeated. The second column cannot become title_2,
// since the third already has that name, so it gets 3; with 2 and 3 in use the last one gets 4.
TEST_F(LegacyHeaderTest, RepeatedNamesAreNumbered) {
  TableDefs defs;
  defs.Columns.Add(u"Title", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  defs.Columns.Add(u"title", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  defs.Columns.Add(u"Title_2", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  defs.Columns.Add(u"TITLE", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  Create("dup.dat", 4, defs);
  Opened o = Open("dup.dat");
  ASSERT_EQ(o.defs->Columns.GetCount(), 4);
  EXPECT_EQ(o.defs->Columns.GetColumnDef(1)->Name, u"title_3");  // Title_2 is taken
  EXPECT_EQ(o.defs->Columns.GetColumnDef(2)->Name, u"Title_2");
  EXPECT_EQ(o.defs->Columns.GetColumnDef(3)->Name, u"TITLE_4");
}

// Code 38 is the answer to a wrong key. With the classic method the part before the semicolon is
// checked at opening and the number after it is not, so a wrong number opens the file and a wrong
// password does not.
TEST_F(LegacyHeaderTest, PasswordsAndCheckBlock) {
  TableDefs defs3, defs4;
  defs3.Columns.Add(u"A", TQdbDataType::GetDataType(ctInt16, false, 3), 0);
  defs4.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  Create("p3.dat", 3, defs3, emProtection, u"guard");
  Create("c3.dat", 3, defs3, emClassic1, u"pw;1234");
  Create("f4.dat", 4, defs4, emRijndael, u"right");
  EXPECT_EQ(OpenCode("p3.dat", u"GUARD"), 0);  // upper-cased below level 4
  EXPECT_EQ(OpenCode("p3.dat", u"other"), 38);
  EXPECT_EQ(OpenCode("c3.dat", u"pw;1234"), 0);
  EXPECT_EQ(OpenCode("c3.dat", u"pw;999"), 0);  // the code is not stored: the records show it
  EXPECT_EQ(OpenCode("c3.dat", u"xx;1234"), 38);
  EXPECT_EQ(OpenCode("f4.dat", u"right"), 0);
  EXPECT_EQ(OpenCode("f4.dat", u"wrong"), 38);  // the check block does not decrypt
}

// Each name has 35 characters and each calculation 40, so 1000 columns bring at least 75000 bytes
// of text and push the header past 65536. The last column is checked because it needs the far end
// of what was read.
TEST_F(LegacyHeaderTest, LargeHeaderIsReadWhole) {
  TableDefs defs;
  for (int i = 0; i < 1000; ++i) {
    auto def = TQdbColumnDef::CreateColumnDef(Format(u"Column_with_a_rather_long_name_%.4d", {i}),
                                              TQdbDataType::GetDataType(ctByte, false, 4), 1);
    def->SetCalculation(std::make_unique<testing_support::TextCalculation>(
        tesQarnuPL, Format(u"$Column_with_a_rather_long_name_%.4d + 1", {i})));
    defs.Columns.Add(std::move(def));
  }
  Create("big.dat", 4, defs);
  Opened o = Open("big.dat");
  EXPECT_GT(o.file->FileOffset(), 65536);
  ASSERT_EQ(o.defs->Columns.GetCount(), 1000);
  EXPECT_EQ(o.defs->Columns.GetColumnDef(999)->Calculation()->Source(), u"$Column_with_a_rather_long_name_0999 + 1");
}

// Each row damages one field of an otherwise good header. The two columns make records of 8 bytes,
// so 9 contradicts them; 0x03E9 is 1001, one more than the columns stored by
// LargeHeaderIsReadWhole; the capacity has its sign bit set and is negative when read as signed.
TEST_F(LegacyHeaderTest, DamagedHeadersAreReported) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  defs.Columns.Add(u"B", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  // Level 4: collation 6..9, count 10, record size 14, column count 16, capacity 18, names 22.
  const PatchCase cases[] = {
      {"record size", 14, {0, 0}, 134},
      {"record size differs from the columns", 14, {9, 0}, 134},
      {"column count", 16, {0xE9, 0x03}, 134},
      {"capacity", 18, {0, 0, 0, 0x80}, 134},
      {"index names", 22, {0xFF, 0x7F}, 134},
      {"name longer than the file", 22 + 2252, {0xFF, 0xFF}, 134},
  };
  ExpectOpenCodes("d.dat", cases, [&] { Create("d.dat", 4, defs); });
}

// The header has room for a short form of the collation, yet the full name must come back for the
// table and inside the column's data type. A name with an option that the short form cannot
// express is refused before a file exists.
TEST_F(LegacyHeaderTest, NamedCollationsSurviveAReopen) {
  for (const int16_t level : {3, 4}) {
    SCOPED_TRACE(level);
    const std::string name = "coll" + std::to_string(level) + ".dat";
    TableDefs defs;
    defs.Columns.Add(TQdbColumnDef::CreateStringColumnDef(
        u"Title", TQdbDataType::GetStringType(ctString, false, 30, u"Hungarian", level), 0, u""));
    TvnCryptor cryptor;
    auto file = MakeFile(name);
    ASSERT_EQ(file->NewFile(level, cryptor, 10, u"Hungarian", defs.Refs()), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
    file.reset();
    Opened o = Open(name);
    EXPECT_EQ(o.collation, u"Hungarian");
    ASSERT_EQ(o.defs->Columns.GetCount(), 1);
    EXPECT_EQ(o.defs->Columns.GetColumnDef(0)->DataType, defs.Columns.GetColumnDef(0)->DataType);
    // Options three characters cannot carry are refused, not dropped.
    auto refused = MakeFile("cs" + name);
    EXPECT_EQ(refused->NewFile(level, cryptor, 10, u"Hungarian_CS", defs.Refs()), TQdbEngineCode::FeatureNotSupportedByLevel);
    EXPECT_FALSE(fs.FileExists(dir.file16("cs" + name)));
  }
}

// The headers of levels 2 to 4 as this engine writes them: a changed byte makes existing
// tables unreadable. Each table is written with a column of every kind a legacy column record
// stores something particular for, compared with its image, read back, and written again from
// what was read, which gives the same bytes. The check block's random letters are left out of
// the comparison (the table is not encrypted, so they stand in clear after "QDB4").
class LegacyHeaderImageTest : public LegacyHeaderTest {
protected:
  // Order and details are part of the images: adding, moving or changing a column here shifts the
  // offsets. Levels 2 and 3 get the five common columns; the record id, the 32-bit column and the
  // constraints are added at level 4.
  static void FillColumns(TableDefs& defs, int16_t level) {
    auto& c = defs.Columns;
    if (level == 4) {
      c.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", 0, TQdbDataType::GetDataType(ctRecordId, false, 4)));
      c.Add(TQdbColumnDef::CreateColumnDef(u"Count", TQdbDataType::GetDataType(ctLongInt, false, 4), 0));
    }
    c.Add(TQdbColumnDef::CreateStringColumnDef(u"Title", TQdbDataType::GetStringType(ctString, true, 30, u"", level),
                                               kColumnNullable, u""));
    c.Add(u"Price", TQdbDataType::GetFloatType(ctFloat, true, 2, level), kColumnNullable | 2);
    c.Add(std::make_unique<TQdbEnumColumnDef>(u"Kind", u"book,paper,map", 0, level));
    c.Add(std::make_unique<TQdbAdlColumnDef>(u"Parent", u"Authors", 0, TQdbDataType::GetDataType(ctLink, false, level)));
    auto total = TQdbColumnDef::CreateColumnDef(u"Total", TQdbDataType::GetDataType(ctInt16, false, level), 1);
    total->SetCalculation(std::make_unique<testing_support::TextCalculation>(tesQarnuPL, u"$Price * 2"));
    c.Add(std::move(total));
    if (level == 4) {
      defs.Keys.Add(new TQdbCandidateKeyDef(u"PK", u"Id", true));
      defs.Checks.Add(new TQdbCheckDef(
          u"Positive", std::make_unique<testing_support::TextCondition>(tesQarnuPL, u"$Price > 0")));
      defs.ForeignKeys.Add(
          TQdbForeignKeyDef::CreateStr(u"ToAuthor", u"Parent", u"Authors", u"Id", traCascade, traSetNull).release());
    }
  }
  // Creates the table and gives its header as text, cut at FileOffset so that no record area is
  // compared. Level 2 is created without a named collation.
  std::string Written(const std::string& name, int16_t level, TableDefs& defs) {
    TvnCryptor cryptor;
    auto file = MakeFile(name);
    EXPECT_EQ(file->NewFile(level, cryptor, 777, level >= 3 ? u"Hungarian" : u"", defs.Refs()), TQdbEngineResult::Success())
        << Text(services.LastErrorMsg());
    EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
    std::vector<uint8_t> bytes = FileBytes(dir.file(name), file->FileOffset());
    // The letters are stored two bytes each, so the mark is searched for in that form. It must be
    // found at level 4 and be absent at levels 2 and 3.
    const uint8_t checkBlock[] = {'Q', 0, 'D', 0, 'B', 0, '4', 0};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(checkBlock), std::end(checkBlock));
    EXPECT_EQ(at != bytes.end(), level == 4);
    // Letters 13 to 39 of the block, bytes 26 to 79 from its start, are set to zero. The letters
    // before them are the same in each file and stay in the comparison.
    if (at != bytes.end()) std::fill(at + 2 * 13, at + 2 * 40, 0);
    return ImageText(bytes);
  }
};

TEST_F(LegacyHeaderImageTest, HeadersAreWrittenAndReadBackAsTheirImages) {
  // Keyed by level; each line of an image starts with the byte offset of the bytes after it.
  const std::map<int16_t, std::string> images = {
      {2,
       "0: 64aa57ff020000000000300005\n"
       "693: 055469746c65\n"
       "734: 1f00810000055072696365\n"
       "780: 08f2a30000044b696e64\n"
       "827: 030800000f506172656e7428417574686f727329\n"
       "872: 03000a000005546f74616c\n"
       "918: 010012000000000000000000000004626f6f6b\n"
       "953: 057061706572000000000000000000000000000000036d6170\n"
       "995: 0a245072696365202a2032\n"},
      {3,
       "0: 64aa57ff03000348756e00000000300005\n"
       "697: 055469746c65\n"
       "738: 1f000000010800000000000000055072696365\n"
       "792: 0800f200030a00000000000000044b696e64\n"
       "848: 03000800000000000000000f506172656e7428417574686f727329\n"
       "900: 030000000a000000000000000005546f74616c\n"
       "954: 010000000201\n"
       "976: 04626f6f6b\n"
       "997: 057061706572000000000000000000000000000000036d6170\n"
       "1039: 0a245072696365202a2032\n"},
      {4,
       "0: 64aa57ff04000348756e00000000380007000903\n"
       "2274: 02004964030009800000000500436f756e740300108000000005005469746c651f0001a80000000500507269"
       "6365080003aa000000020004004b696e640000088000000003000600506172656e7403000a80000000070041"
       "7574686f72730500546f74616c01000281000000000000000000000000000028005100440042003400300030"
       "0030003500360030003000300037\n"
       "2475: 04626f6f6b\n"
       "2496: 057061706572000000000000000000000000000000036d6170\n"
       "2538: 010007000a0024005000720069006300650020002a00200032\n"
       "2580: 0100010200504b0500247b49647d01000800506f7369746976650a0024005000720069006300650020003e00"
       "2000300001000800546f417574686f720700417574686f727303002400490064000700240050006100720065"
       "006e007400030301010004000900000000ff\n"
       "2726: 01\n"},
  };
  for (const auto& [level, image] : images) {
    SCOPED_TRACE(level);
    const std::string name = "Image" + std::to_string(level) + ".dat";
    TableDefs defs;
    FillColumns(defs, level);
    EXPECT_EQ(Written(name, level, defs), image);

    Opened o = Open(name);
    EXPECT_EQ(o.capacity, level == 4 ? 777 : 10000000);
    if (level == 4)  // the tests' index parser knows plain column names only
      dynamic_cast<TQdbRecordIdColumnDef&>(*o.defs->Columns.GetColumnDef(0)).SetIndexSpec(u"Id");
    // The second table is made from the definitions just read, so a detail lost or altered in
    // reading changes the image here even if the first comparison passed.
    EXPECT_EQ(Written("Again" + std::to_string(level) + ".dat", level, *o.defs), image);
  }
}

// Level-1 tables are kept for reading only. The fixture is a level-1 file of three records
// (numbers 10, 20, 7 as in the tests above: Low, High, Flag) with the index name "ByNumber",
// protected by "old", as the level-1 writer stored it; the rest of its 8192 bytes are zero.
constexpr const char* kLevel1Table =
    "64aa57ff0100030000000500030001000842794e756d6265720000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000000000000000034c6f77000000"
    "000000000000000000000000000000000000000000000000000000000000000000000100020000044869676800"
    "0000000000000000000000000000000000000000000000000000000000000000000000010002000004466c6167"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000403bbb3b00000"
    "00000000000a0000002214000000400700000019";

class Level1TableTest : public LegacyHeaderTest {
protected:
  // Writes the table as raw bytes, since the engine refuses to create level 1 files.
  void SetUp() override {
    std::vector<uint8_t> bytes = testing_support::FromHex(kLevel1Table);
    // Fills up to the full length with zeros, as the constant holds just the leading bytes.
    bytes.resize(8192, 0);
    // The stream is a temporary that is closed at the end of the statement, so all the bytes are
    // on disk before a test opens the file.
    std::ofstream(dir.file("l1.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string Stored() {
    std::ifstream in(dir.file("l1.dat"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The table opens with OLD although it was protected by old, because keys are upper-cased at this
// level. Reading must give the same with and without write access.
TEST_F(Level1TableTest, RecordsAndNamesAreRead) {
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly);
    Opened o = Open("l1.dat", u"OLD", readOnly);
    TQdbHeapDataFile* file = o.file.get();
    EXPECT_EQ(o.cryptor->EncryptionMethod(), emProtection);
    ASSERT_EQ(o.defs->Columns.GetCount(), 3);
    EXPECT_EQ(o.defs->Columns.GetColumnDef(2)->Name, u"Flag");
    EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"ByNumber"}));
    ASSERT_EQ(file->GetRecordCount(), 3);
    std::vector<uint8_t> r(5);
    for (const auto& [recNo, number] : {std::pair{1, 10}, {2, 20}, {3, 7}}) {
      ASSERT_EQ(file->ReadRecord(recNo, r), TQdbEngineResult::Success());
      EXPECT_EQ(TvnMemory::ReadInt32(r, 0), number);
      // The rule of Record again: 10, 20 and 7 give 34, 64 and 25.
      EXPECT_EQ(r[4], uint8_t(number * 3 + 4));
    }
    EXPECT_EQ(file->ReadRecord(4, r), TQdbEngineCode::RecordNotFound);
  }
}

// Even when opened for writing, the table refuses each changing call, and the file must be the
// same byte for byte afterwards.
TEST_F(Level1TableTest, CreationAndWritesAreRefused) {
  const std::string before = Stored();
  {
    Opened o = Open("l1.dat", u"old");
    TQdbHeapDataFile* file = o.file.get();
    std::vector<uint8_t> r(5, 1);
    EXPECT_EQ(file->WriteRecord(1, r), TQdbEngineCode::FeatureNotSupportedByLevel);
    EXPECT_EQ(services.LastErrorCode(), 117);
    EXPECT_EQ(file->InsertRecord(r), TQdbEngineCode::FeatureNotSupportedByLevel);
    EXPECT_EQ(file->DeleteRecord(3), TQdbEngineCode::FeatureNotSupportedByLevel);
    EXPECT_EQ(file->Clear(), TQdbEngineCode::FeatureNotSupportedByLevel);
    // The list in memory can still be changed; it is the writing of it that is refused.
    file->IndexNames().push_back(u"More");
    EXPECT_EQ(file->WriteIndexNames(), TQdbEngineCode::FeatureNotSupportedByLevel);
    EXPECT_EQ(file->WriteNextRecordId(5), TQdbEngineCode::FeatureNotSupportedByLevel);
    EXPECT_EQ(file->GetRecordCount(), 3);
    // Flush succeeds, as the refused calls have left it nothing to store.
    EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
  }
  // Compared after the block has closed the file, so anything written on closing would show too.
  // With EXPECT_TRUE a failure does not print the 8192 bytes of both strings.
  EXPECT_TRUE(Stored() == before);

  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctInt16, false, 1), 0);
  TvnCryptor cryptor;
  auto file = MakeFile("new1.dat");
  EXPECT_EQ(file->NewFile(1, cryptor, 10, u"", defs.Refs()), TQdbEngineCode::FeatureNotSupportedByLevel);
  EXPECT_FALSE(fs.FileExists(dir.file16("new1.dat")));
}

// The same helpers over level 5 and 6 headers.
class Level56HeaderTest : public LegacyHeaderTest {};

// Here a count that does not fit the file is damage, unlike at level 4, where it is lowered. It is
// refused in both directions: too few records for the tiles present, and too many.
TEST_F(Level56HeaderTest, UnknownMethodsAndCountsOfOtherTilesAreDamage) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  defs.Columns.Add(u"B", TQdbDataType::GetDataType(ctByte, false, 6), 0);
  // Records start at byte 8192; 2000 records of 5 bytes end in the file's third tile, 10 in
  // its second.
  const PatchCase cases[] = {
      {"method 0 reads as none", 6, {0}, 0},
      {"method 7", 6, {7}, 134},
      {"method 0x81", 6, {0x81}, 134},
      {"count in the second tile", 7, {10, 0, 0, 0}, 134},
      {"count beyond the file", 7, {0x40, 0x42, 0x0F, 0}, 134},
  };
  for (const int16_t level : {5, 6}) {
    SCOPED_TRACE(level);
    // Create of the base class would leave an empty table, so the file is filled here. It is
    // closed when the lambda returns, before the patch is written, and a failed ASSERT leaves just
    // the lambda.
    ExpectOpenCodes("h.qdbt", cases, [&] {
      TvnCryptor cryptor;
      auto file = MakeFile("h.qdbt");
      ASSERT_EQ(file->NewFile(level, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
      std::vector<uint8_t> r(5, 3);
      for (int i = 0; i < 2000; ++i) ASSERT_GT(file->InsertRecord(r).Number(), 0);
      ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
    });
  }
}

}  // namespace
