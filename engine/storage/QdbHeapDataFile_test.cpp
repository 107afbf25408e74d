/*
 * Creates heap data files through a shared bench, then checks what a second object reads back from
 * the same name. The parameterized fixture fixes a file level, an encryption method and a key;
 * SetUp derives columns, record size and file name from them, Create writes with them, and Reopen
 * reads with a new cryptor that is given the key but not the method. Record and NumberOf form a
 * pair: one builds a record from a number, the other recovers the number and checks the whole
 * record against it. A second fixture covers creation that must be refused.
 */
#include "engine/storage/QdbHeapDataFile.h"

#include <gtest/gtest.h>

#include "engine/foundation/QdbData.h"
#include "engine/foundation/vnMemory.h"
#include "testing/QdbDataFileFixture.h"

namespace {

using testing_support::TableDefs;
using testing_support::Text;

// One parameter set: the file level, the encryption method and the key that both the writing and
// the reading cryptor receive.
struct Level {
  int16_t level;
  TvnEncryptionMethod method;
  const char16_t* key;
};

class HeapDataFileTest : public testing_support::DataFileBench,
                         public ::testing::WithParamInterface<Level> {
protected:
  void SetUp() override {
    const Level& p = GetParam();
    // Levels 1 to 3 know no 32-bit integer column: two 16-bit ones take its place.
    if (p.level >= 4) {
      // Either branch puts four bytes ahead of Flag, so Record and NumberOf can treat the start of
      // a record as one 32-bit number at any level.
      defs.Columns.Add(u"Number", TQdbDataType::GetDataType(ctLongInt, false, p.level), 0);
    } else {
      defs.Columns.Add(u"Low", TQdbDataType::GetDataType(ctInt16, false, p.level), 0);
      defs.Columns.Add(u"High", TQdbDataType::GetDataType(ctInt16, false, p.level), 0);
    }
    defs.Columns.Add(u"Flag", TQdbDataType::GetDataType(ctByte, false, p.level), 0);
    // Taken after the last Add, because Flag counts towards the record size too.
    size = defs.Columns.GetRecordSize();
    // Level and method together give each parameter set its own file name, and the extension
    // changes from .dat to .qdbt at level 6.
    name = "t" + std::to_string(p.level) + "_" + std::to_string(int(p.method)) +
           (p.level >= 6 ? ".qdbt" : ".dat");
  }
  void Key(TvnCryptor& cryptor) const {
    cryptor.SetEncryptionMethod(GetParam().method);
    cryptor.SetKey(GetParam().key);
  }
  // Uses EXPECT_EQ because the fatal ASSERT macros return without a value and so cannot stand in a
  // function that returns the file. A failed NewFile is therefore reported, but the caller still
  // gets the object.
  std::unique_ptr<TQdbHeapDataFile> Create() {
    Key(cryptor);
    auto file = MakeFile(name);
    EXPECT_EQ(file->NewFile(GetParam().level, cryptor, 1000, u"", defs.Refs()), 0)
        << Text(services.LastMessage);
    return file;
  }
  std::unique_ptr<TQdbHeapDataFile> Reopen() {
    // The cryptor and the definitions are held by the fixture through unique_ptr: their addresses
    // hold when the vectors grow, and they outlive the file that a test body keeps as a local.
    TvnCryptor* reader = readers.emplace_back(std::make_unique<TvnCryptor>()).get();
    // The method is left unset on purpose: the check on EncryptionMethod below shows that opening
    // the file supplied it.
    reader->SetKey(GetParam().key);
    auto file = MakeFile(name);
    TableDefs& read = *reads.emplace_back(std::make_unique<TableDefs>());
    int32_t capacity = 0;
    std::u16string collation;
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
    // The cast keeps the low eight bits. For n = 10 byte 4 is 10 * 3 + 4 = 34; for n = 10000 it is
    // 30004 modulo 256 = 52.
    for (size_t i = 4; i < r.size(); ++i) r[i] = uint8_t(n * 3 + i);
    return r;
  }
  // Rebuilds the expected record from the number just read, so a wrong byte behind the first four
  // fails here as well, not just a wrong number.
  int32_t NumberOf(TQdbHeapDataFile& file, int32_t recNo) {
    std::vector<uint8_t> r(static_cast<size_t>(size), 0);
    EXPECT_EQ(file.ReadRecord(recNo, r), 0);
    const int32_t n = TvnMemory::ReadInt32(r, 0);
    EXPECT_EQ(r, Record(n));
    return n;
  }

  TableDefs defs;
  TvnCryptor cryptor;
  std::vector<std::unique_ptr<TvnCryptor>> readers;
  std::vector<std::unique_ptr<TableDefs>> reads;
  std::string name;
  int32_t size = 0;
};

// Follows one file through insert, overwrite, reopen, delete, reopen and clear, checking the
// contents by number after the steps that change them.
TEST_P(HeapDataFileTest, RecordsSurviveCloseAndReopen) {
  {
    auto file = Create();
    // -19 is the answer for "no such record": here for an empty file, further down for stepping
    // past either end.
    EXPECT_EQ(file->GetFirstRecordNo(), -19);
    for (int32_t n = 1; n <= 1000; ++n) {
      auto r = Record(n * 10);
      // Record n holds n * 10, so a record found in the wrong place shows by its value. ASSERT
      // stops the test at the first wrong number instead of reporting up to a thousand.
      ASSERT_EQ(file->InsertRecord(r), n);
      EXPECT_EQ(r, Record(n * 10));  // the caller's buffer stays plain
    }
    auto r = Record(7);
    // Replaces the 5000 stored in record 500. The size check that follows shows that the rewrite
    // happened in place: still 1000 records behind the file offset.
    EXPECT_EQ(file->WriteRecord(500, r), 0);
    EXPECT_EQ(file->GetStorageSize(), file->FileOffset() + 1000 * size);
    EXPECT_EQ(file->Flush(), 0);
  }
  auto file = Reopen();
  EXPECT_EQ(file->GetRecordCount(), 1000);
  EXPECT_EQ(NumberOf(*file, 1), 10);
  EXPECT_EQ(NumberOf(*file, 500), 7);
  EXPECT_EQ(NumberOf(*file, 1000), 10000);
  // Deleting drops the last record, whatever the number.
  EXPECT_EQ(file->DeleteRecord(3), 0);
  EXPECT_EQ(file->GetRecordCount(), 999);
  // Record 999 still holds 999 * 10, so deleting number 3 moved nothing; what went was record
  // 1000.
  EXPECT_EQ(NumberOf(*file, 999), 9990);
  EXPECT_EQ(file->Flush(), 0);
  // The old object has to go first. In the assignment below the right side runs before the old
  // pointer is released, so without this line both objects would exist while Reopen opens the
  // file.
  file.reset();
  file = Reopen();
  EXPECT_EQ(file->GetRecordCount(), 999);
  EXPECT_EQ(file->GetLastRecordNo(), 999);
  EXPECT_EQ(file->GetNextRecordNo(999), -19);
  EXPECT_EQ(file->GetPrevRecordNo(1), -19);
  EXPECT_EQ(file->GetPrevRecordNo(2), 1);
  EXPECT_EQ(file->Clear(), 0);
  EXPECT_EQ(file->GetRecordCount(), 0);
  EXPECT_EQ(file->GetFirstRecordNo(), -19);
}

// Reads outside the file answer -2, while refused writes, inserts and deletes answer -3. The
// record count is checked after the refusals to show that none of them changed the file.
TEST_P(HeapDataFileTest, RecordNumbersOutsideTheFileAreRefused) {
  auto file = Create();
  auto r = Record(1);
  std::vector<uint8_t> buffer(size_t(size), 0);
  // One byte short of a record, to be refused for reading as well as for inserting.
  std::vector<uint8_t> small(size_t(size) - 1, 0);
  EXPECT_EQ(file->ReadRecord(1, buffer), -2);  // no records yet
  EXPECT_EQ(file->WriteRecord(0, r), -3);
  EXPECT_EQ(file->WriteRecord(2, r), -3);  // would leave a gap
  EXPECT_EQ(file->DeleteRecord(1), -3);    // nothing to delete
  EXPECT_EQ(file->GetRecordCount(), 0);
  // With one record present the valid range is exactly 1, so 0 and 2 probe both of its edges.
  ASSERT_EQ(file->InsertRecord(r), 1);
  EXPECT_EQ(file->ReadRecord(0, buffer), -2);
  EXPECT_EQ(file->ReadRecord(2, buffer), -2);
  EXPECT_EQ(file->ReadRecord(1, small), -2);
  EXPECT_EQ(file->InsertRecord(small), -3);
  EXPECT_EQ(file->GetRecordCount(), 1);
  EXPECT_EQ(services.LastCode, 3);
}

// Saves a list of index names, reopens the file and compares, with a separate path for level 1.
TEST_P(HeapDataFileTest, IndexNamesRoundTrip) {
  {
    auto file = Create();
    file->IndexNames() = {u"ByNumber", u"ByFlag", u"Third"};
    // Positions count from 1: this removes ByFlag and leaves ByNumber and Third.
    file->DeleteIndexName(2);
    if (GetParam().level == 1) {
      // The oldest list has room for one name: more are refused, not cut off.
      EXPECT_EQ(file->WriteIndexNames(), -3);
      // Takes out Third, now at position 2, so that the single remaining name fits and the write
      // below succeeds.
      file->DeleteIndexName(2);
    }
    ASSERT_EQ(file->WriteIndexNames(), 0);
    file->Flush();
  }
  auto file = Reopen();
  if (GetParam().level == 1)
    EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"ByNumber"}));
  else
    EXPECT_EQ(file->IndexNames(), (std::vector<std::u16string>{u"ByNumber", u"Third"}));
}

// Eleven parameter sets cover levels 1 to 6; each TEST_P above runs once for each of them.
INSTANTIATE_TEST_SUITE_P(
    Levels, HeapDataFileTest,
    ::testing::Values(Level{6, emNone, u""}, Level{6, emRijndael, u"pass phrase"},
                      Level{6, emFast, u"fast"}, Level{5, emBlowfish, u"blow"},
                      Level{5, emProtection, u"guard"}, Level{4, emFast, u"fast"},
                      Level{4, emProtection, u"Guard"}, Level{3, emClassic1, u"pw;1234"},
                      Level{3, emProtection, u"guard"}, Level{2, emNone, u""},
                      Level{1, emProtection, u"old"}));

class HeapDataFileCreateTest : public testing_support::DataFileBench {};

// Pairs levels with settings that NewFile must refuse, and checks the result code, a fragment of
// the message and that no file appears. Classic1 is refused here at level 4, while the parameter
// list above uses it successfully at level 3.
TEST_F(HeapDataFileCreateTest, EncryptionNotAllowedForTheLevelCreatesNoFile) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 3), 0);
  struct Case {
    int16_t level;
    TvnEncryptionMethod method;
    const char16_t* key;
    int16_t result;
    const char16_t* text;
  };
  const Case cases[] = {
      {3, emBlowfish, u"k", -117, u"Strong encryption"},
      {6, emClassic5, u"a;b", -117, u"Classic encryption"},
      {4, emClassic1, u"a;1", -117, u"Classic encryption"},
      {6, emRijndael, u"", -186, u""},
  };
  for (const Case& c : cases) {
    TvnCryptor cryptor;
    cryptor.SetEncryptionMethod(c.method);
    cryptor.SetKey(c.key);
    // All cases share one name, so a file left behind by one of them would also show up in the
    // checks of the next.
    auto file = MakeFile("x.qdbt");
    EXPECT_EQ(file->NewFile(c.level, cryptor, 10, u"", defs.Refs()), c.result);
    EXPECT_NE(services.LastMessage.find(c.text), std::u16string::npos) << Text(services.LastMessage);
    EXPECT_FALSE(fs.FileExists(dir.file16("x.qdbt")));
  }
}

// A second NewFile on the same name must answer -72 and leave the first file's record in place.
TEST_F(HeapDataFileCreateTest, ExistingFileIsNotOverwritten) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  TvnCryptor cryptor;
  auto first = MakeFile("same.qdbt");
  ASSERT_EQ(first->NewFile(6, cryptor, 10, u"", defs.Refs()), 0);
  // Four bytes match the single 32-bit column of this table.
  std::vector<uint8_t> r(4, 9);
  ASSERT_EQ(first->InsertRecord(r), 1);
  first->Flush();
  // Lets go of the first object, so the refusal below comes from the file that exists rather than
  // from an object still using it.
  first.reset();
  auto second = MakeFile("same.qdbt");
  EXPECT_EQ(second->NewFile(6, cryptor, 10, u"", defs.Refs()), -72);
  TableDefs read;
  int32_t capacity;
  std::u16string collation;
  auto again = MakeFile("same.qdbt");
  again->Open(false, false, cryptor, capacity, collation, read.Refs());
  // The one record inserted through the first object is still there, so the refused call did not
  // empty the file.
  EXPECT_EQ(again->GetRecordCount(), 1);
}

}  // namespace
