/*
 * Writes table files through NewFile, reopens them through Open and compares what comes back with
 * what went in: schema, keys and passwords, raw bytes, the record-id counter and the header image.
 * The definitions travel in TableDefs objects, and Refs() hands them to either call. NewFile and
 * the byte methods report through a result value, while Open reports by throwing EQdbEngine, so
 * the tests check the two in different ways. Where a file is reopened, the writing object has
 * first been flushed and destroyed or closed.
 */
#include "engine/storage/datafiles/QdbDataFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <span>

#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/foundation/support/vnMemory.h"
#include "testing/QdbDataFileFixture.h"

namespace {

using testing_support::TableDefs;
using testing_support::Text;

using testing_support::FileBytes;
using testing_support::ImageText;

// Adds a filled schema to the shared bench. Tests that need just some file declare a single column
// themselves and leave FillSchema aside.
class DataFileTest : public testing_support::DataFileBench {
protected:
  // A table with a column of every kind the schema block stores a type-specific part for.
  void FillSchema(TableDefs& defs, int16_t level, const char16_t* linkedTable = u"@") {
    // The order of these columns is part of the tests: the round trip looks up the record id at
    // index 0, the link at 6 and the calculated columns at 7 and 8, and the header image fixes the
    // order byte by byte. A new column belongs at the end, and it changes the images too.
    auto& c = defs.Columns;
    c.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", 0,
                                                  TQdbDataType::GetDataType(ctRecordId, false, level)));
    c.Add(TQdbColumnDef::CreateStringColumnDef(
        u"Title", TQdbDataType::GetStringType(ctWideString, true, 30, u"", level), kColumnNullable, u""));
    c.Add(TQdbColumnDef::CreateStringColumnDef(
        u"Note", TQdbDataType::GetStringType(ctMemo, false, 0, u"", level), 0, u""));
    c.Add(u"Price", TQdbDataType::GetFloatType(ctFloat, true, 2, level), kColumnNullable);
    c.Add(u"At", TQdbDataType::GetDateTimeType(ctTime, false, 3, level), 0);
    c.Add(std::make_unique<TQdbEnumColumnDef>(u"Kind", u"book,paper,map", 0, level));
    c.Add(std::make_unique<TQdbAdlColumnDef>(u"Parent", linkedTable, 0,
                                             TQdbDataType::GetDataType(ctLink, false, level)));
    // Two calculated columns are needed because each calculation is stored with its kind. With one
    // of them alone, a reader that returned a fixed kind would still pass.
    auto total = TQdbColumnDef::CreateColumnDef(u"Total", TQdbDataType::GetDataType(ctLongInt, false, level), 1);
    total->SetCalculation(std::make_unique<testing_support::TextCalculation>(tesQarnuPL, u"$Price * 2"));
    c.Add(std::move(total));
    auto sqlTotal = TQdbColumnDef::CreateColumnDef(u"Sql", TQdbDataType::GetDataType(ctInt16, false, level), 1);
    sqlTotal->SetCalculation(std::make_unique<testing_support::TextCalculation>(tesQarnuSQL, u"Price + 1"));
    c.Add(std::move(sqlTotal));
    // Level 5 does not store the type list, so this definition comes back at level 6 and is
    // dropped without an error at level 5.
    defs.Types.Add(new TQdbTypeDef(u"Money", ctFloat, ctFloat));
    defs.Keys.Add(new TQdbCandidateKeyDef(u"PK", u"Id", true));
    defs.Checks.Add(new TQdbCheckDef(u"Positive", std::make_unique<testing_support::TextCondition>(tesQarnuPL, u"$Price > 0")));
    // The update and delete actions differ on purpose: if writer or reader swapped them, the round
    // trip would see traSetNull where it expects traCascade.
    defs.ForeignKeys.Add(TQdbForeignKeyDef::CreateStr(u"ToParent", u"Parent", u"Books", u"Id", traCascade, traSetNull).release());
  }
};

// Each level gets its own file name, so the second pass cannot read what the first one wrote. The
// writing object lives in an inner scope and is gone before a second object opens the file, which
// makes the comparison one of stored bytes and not of state in memory.
TEST_F(DataFileTest, SchemaBlockRoundTripsEveryColumnKind) {
  for (int16_t level : {5, 6}) {
    SCOPED_TRACE(level);
    const std::string name = "Books" + std::to_string(level) + ".qdbt";
    TableDefs written;
    FillSchema(written, level);
    TvnCryptor cryptor;
    {
      auto file = MakeFile(name);
      ASSERT_EQ(file->NewFile(level, cryptor, 5000, u"", written.Refs()), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
      EXPECT_EQ(file->FileOffset() % 8192, 0);
      // The table has no records yet, so its storage ends exactly where record 1 would begin.
      EXPECT_EQ(file->GetStorageSize(), file->FileOffset());
      EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
    }
    TableDefs read;
    int32_t capacity = 0;
    // Starts as something other than the expected empty text, so the check below fails if Open
    // leaves the variable alone. The capacity starts at 0 for the same reason.
    std::u16string collation = u"x";
    auto file = MakeFile(name);
    file->Open(false, false, cryptor, capacity, collation, read.Refs());
    EXPECT_EQ(capacity, 5000);
    EXPECT_EQ(collation, u"");
    EXPECT_EQ(file->RecordSize(), written.Columns.GetRecordSize());
    ASSERT_EQ(read.Columns.GetCount(), written.Columns.GetCount());
    for (int i = 0; i < read.Columns.GetCount(); ++i) {
      const TQdbColumnDef& a = *written.Columns.GetColumnDef(i);
      const TQdbColumnDef& b = *read.Columns.GetColumnDef(i);
      EXPECT_EQ(a.Name, b.Name);
      EXPECT_EQ(a.DataType, b.DataType) << Text(a.Name);
      EXPECT_EQ(a.Options, b.Options) << Text(a.Name);
      EXPECT_EQ(a.Position, b.Position);
    }
    // The record-id column is the first one, so its position inside the record is 0. A table
    // without such a column has -1 here.
    EXPECT_EQ(file->RecordIdPosition(), 0);
    // "@" names the table itself.
    EXPECT_EQ(dynamic_cast<TQdbAdlColumnDef&>(*read.Columns.GetColumnDef(6)).LinkedTable,
              u"Books" + std::u16string(1, char16_t(u'0' + level)));
    const TQdbCalculation* pl = read.Columns.GetColumnDef(7)->Calculation();
    const TQdbCalculation* sql = read.Columns.GetColumnDef(8)->Calculation();
    ASSERT_TRUE(pl && sql);
    EXPECT_EQ(pl->GetKind(), tesQarnuPL);
    EXPECT_EQ(pl->Source(), u"$Price * 2");
    EXPECT_EQ(sql->GetKind(), tesQarnuSQL);
    EXPECT_EQ(sql->Source(), u"Price + 1");
    EXPECT_EQ(dynamic_cast<TQdbRecordIdColumnDef&>(*read.Columns.GetColumnDef(0)).IndexSpec, u"Id");
    // Money was handed to NewFile at both levels, but the list is kept from level 6 on: one entry
    // is read there and none at level 5.
    EXPECT_EQ(read.Types.Count(), level == 6 ? 1 : 0);
    ASSERT_EQ(read.Keys.Count(), 1);
    EXPECT_TRUE(dynamic_cast<TQdbCandidateKeyDef&>(*read.Keys.GetNamedDef(0)).IsPrimary());
    ASSERT_EQ(read.Checks.Count(), 1);
    const TQdbCondition& check = *dynamic_cast<TQdbCheckDef&>(*read.Checks.GetNamedDef(0)).Condition();
    EXPECT_EQ(check.Source(), u"$Price > 0");
    EXPECT_EQ(check.GetSyntax(), tesQarnuPL);
    ASSERT_EQ(read.ForeignKeys.Count(), 1);
    const auto& fk = dynamic_cast<TQdbForeignKeyDef&>(*read.ForeignKeys.GetNamedDef(0));
    EXPECT_EQ(fk.ParentTableName(), u"Books");
    EXPECT_EQ(fk.ColumnNamesStr(), u"Parent");
    EXPECT_EQ(fk.UpdateAction(), traCascade);
    EXPECT_EQ(fk.DeleteAction(), traSetNull);
  }
}

// The limit on columns is enforced when a file is opened, not when it is made. The first half
// shows that 1000 columns pass, the second that 1001 can be written and are then refused.
TEST_F(DataFileTest, ThousandColumnsOpenAndOneMoreIsRefused) {
  TvnCryptor cryptor;
  TableDefs defs;
  for (int i = 0; i < 1000; ++i)
    defs.Columns.Add(u"C" + std::u16string(Format(u"%d", {i})), TQdbDataType::GetDataType(ctByte, false, 6), 0);
  {
    auto file = MakeFile("wide.qdbt");
    ASSERT_EQ(file->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
    file->Flush();
  }
  TableDefs read;
  int32_t capacity;
  std::u16string collation;
  auto file = MakeFile("wide.qdbt");
  file->Open(true, false, cryptor, capacity, collation, read.Refs());
  EXPECT_EQ(read.Columns.GetCount(), 1000);
  file->Close();

  defs.Columns.Add(u"Extra", TQdbDataType::GetDataType(ctByte, false, 6), 0);
  auto wider = MakeFile("wider.qdbt");
  // NewFile succeeds with 1001 columns. A caller that wants to refuse such a table early has to
  // count the columns before this call.
  EXPECT_EQ(wider->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
  wider->Flush();
  wider->Close();
  TableDefs again;
  try {
    wider->Open(true, false, cryptor, capacity, collation, again.Refs());
    FAIL() << "1001 columns opened";
  } catch (const EQdbEngine& e) {
    // The same code that the damage test below expects for an unknown level or a capacity of zero.
    EXPECT_EQ(e.Code(), 134);
  }
  // Open closes the storage before it passes the exception on, so a refused file is not left open.
  EXPECT_FALSE(wider->GetIsOpen());
}

// The key is tested before any definition is read. The method is stored in the header, so the
// reader sets a key and no method, and Open fills the method in.
TEST_F(DataFileTest, WrongKeyFailsAtTheMarker) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  for (TvnEncryptionMethod method : {emFast, emBlowfish, emRijndael}) {
    SCOPED_TRACE(int(method));
    const std::string name = "secret" + std::to_string(int(method)) + ".qdbt";
    {
      TvnCryptor cryptor;
      cryptor.SetEncryptionMethod(method);
      cryptor.SetKey(u"right key");
      auto file = MakeFile(name);
      ASSERT_EQ(file->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
      file->Flush();
    }
    TvnCryptor wrong;
    wrong.SetKey(u"wrong key");
    TableDefs read;
    int32_t capacity;
    std::u16string collation;
    auto file = MakeFile(name);
    try {
      file->Open(false, false, wrong, capacity, collation, read.Refs());
      FAIL() << "opened with the wrong key";
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), 38);
    }
    // No column may have been added by the failed attempt, because the same TableDefs is used
    // again for the successful one and would otherwise hold the column twice.
    EXPECT_EQ(read.Columns.GetCount(), 0);
    TvnCryptor right;
    right.SetKey(u"right key");
    // The same file object opens again after the failure, which works because the failed Open
    // closed its storage.
    file->Open(false, false, right, capacity, collation, read.Refs());
    // Nobody set a method on this cryptor, so the value can only have come from the file's header.
    EXPECT_EQ(right.EncryptionMethod(), method);
  }
}

// With emProtection the password guards the opening of the table. The two keys differ in the case
// of their first letter alone, so a comparison that folds case would let the second one in and
// fail the test.
TEST_F(DataFileTest, ProtectionPasswordIsChecked) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 5), 0);
  {
    TvnCryptor cryptor;
    cryptor.SetEncryptionMethod(emProtection);
    cryptor.SetKey(u"Jelszó");
    auto file = MakeFile("p.dat");
    ASSERT_EQ(file->NewFile(5, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
    file->Flush();
  }
  int32_t capacity;
  std::u16string collation;
  for (auto [key, ok] : {std::pair{u"Jelszó", true}, std::pair{u"jelszó", false}}) {
    TvnCryptor cryptor;
    cryptor.SetKey(key);
    TableDefs read;
    auto file = MakeFile("p.dat");
    if (ok) {
      EXPECT_NO_THROW(file->Open(false, false, cryptor, capacity, collation, read.Refs()));
    } else {
      EXPECT_THROW(file->Open(false, false, cryptor, capacity, collation, read.Refs()), EQdbEngine);
    }
  }
}

// WriteBytes takes a writable buffer, so encryption could leave its result there. A caller that
// goes on using its record after the write relies on getting the plain bytes back.
TEST_F(DataFileTest, EncryptedWriteGivesTheCallerItsBytesBack) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  TvnCryptor cryptor;
  cryptor.SetEncryptionMethod(emBlowfish);
  cryptor.SetKey(u"k");
  auto file = MakeFile("e.qdbt");
  ASSERT_EQ(file->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
  std::vector<uint8_t> plain(100);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i);
  std::vector<uint8_t> buffer = plain;
  // Across a page boundary.
  ASSERT_EQ(file->WriteBytes(buffer, true, file->FileOffset() + 4050), TQdbEngineResult::Success());
  // 100 bytes from 4050 cover 4050 to 4149 and so cross 4096. Both parts have to be restored, not
  // just the one written last.
  EXPECT_EQ(buffer, plain);
  std::vector<uint8_t> raw(100), back(100);
  // The second argument asks for decryption. With false the stored bytes arrive as they are and
  // must differ from the plain ones; with true the same range must give the plain ones again.
  ASSERT_EQ(file->ReadBytes(raw, false, file->FileOffset() + 4050), TQdbEngineResult::Success());
  EXPECT_NE(raw, plain);
  ASSERT_EQ(file->ReadBytes(back, true, file->FileOffset() + 4050), TQdbEngineResult::Success());
  EXPECT_EQ(back, plain);
}

TEST_F(DataFileTest, RecordIdCounter) {
  TableDefs defs;
  auto id = std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", 0,
                                                    TQdbDataType::GetDataType(ctRecordId, false, 6));
  // NewFile takes the counter's first value from here, so the first id given out is 41 itself and
  // not 42.
  id->StartValue = 41;
  defs.Columns.Add(std::move(id));
  TvnCryptor cryptor;
  auto file = MakeFile("ids.qdbt");
  ASSERT_EQ(file->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
  uint32_t value = 0;
  ASSERT_EQ(file->ObtainNewRecordId(value), TQdbEngineResult::Success());
  EXPECT_EQ(value, 41u);
  ASSERT_EQ(file->ObtainNewRecordId(value), TQdbEngineResult::Success());
  EXPECT_EQ(value, 42u);  // stored: 43
  EXPECT_EQ(file->RevokeRecordId(41), TQdbEngineResult::Success());
  file->ReadNextRecordId(value);
  EXPECT_EQ(value, 43u);  // not the last one given out: unchanged
  // 42 is one below the stored 43, so it was the last id given out and the counter steps back to
  // it. The next insert would get 42 again.
  EXPECT_EQ(file->RevokeRecordId(42), TQdbEngineResult::Success());
  file->ReadNextRecordId(value);
  EXPECT_EQ(value, 42u);
}

TEST_F(DataFileTest, PaddingLeavesRecordOneOnAPageGroup) {
  // A 10-byte content at 4525 gives a block of 11855 bytes: records at 16384.
  EXPECT_EQ(8192 * ((4525 + 4 + 10 + 16384) / 8192) - 4529, 11855);
  // In the sum above, 4525 is the 23-byte header plus the 4502-byte index-name list, and the 4 is
  // the block's length field. 20923 / 8192 is 2 in whole numbers, so the block ends at 2 * 8192 =
  // 16384, and 16384 - 4529 leaves 11855.
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctByte, false, 6), 0);
  TvnCryptor cryptor;
  auto file = MakeFile("pad.qdbt");
  ASSERT_EQ(file->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
  // The result does not depend on the exact size of this small schema: by the same sum, a content
  // of up to 3662 bytes still ends at 16384.
  EXPECT_EQ(file->FileOffset(), 16384);
}

// Each case changes a few bytes of a good file, expects Open to fail with a given code, and then
// checks that the object is closed and that the failed Open wrote nothing. The old bytes go back
// afterwards, so the cases do not add up.
TEST_F(DataFileTest, DamagedSchemaBlockIsReportedAndTheFileIsLeftAsItWas) {
  TableDefs defs;
  defs.Columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  TvnCryptor cryptor;
  {
    auto file = MakeFile("bad.qdbt");
    ASSERT_EQ(file->NewFile(6, cryptor, 10, u"", defs.Refs()), TQdbEngineResult::Success());
    file->Flush();
  }
  const std::string path = dir.file("bad.qdbt");
  // Opening with in and out together keeps the file's content, so the bytes are replaced in place.
  // With out alone the stream would empty the file first.
  auto patch = [&](std::streamoff at, std::vector<uint8_t> bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  auto readAll = [&] {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
  };
  struct Case {
    const char* what;
    std::streamoff at;
    std::vector<uint8_t> bytes;
    int16_t code;
  };
  // Field offsets inside the block: marker 2+80, password 2+80, collation 2, capacity 4.
  const std::streamoff content = 4529;
  // The offsets are absolute. The marker case lands on the 4th letter: 4529, plus 2 for the count,
  // plus three letters of 2 bytes, is 4537. The capacity case lands at 4529 + 82 + 82 + 2 = 4695.
  // The record count 0x0000FFFF is 65535, far more than this file has bytes for.
  const Case cases[] = {
      {"magic", 0, {0, 0, 0, 0}, 124},
      {"level", 4, {7, 0}, 134},
      {"block length past the end", 4525, {0xFF, 0xFF, 0xFF, 0x7F}, 134},
      {"marker", content + 2 + 3 * 2, {'z', 0}, 38},
      {"capacity", content + 82 + 82 + 2, {0, 0, 0, 0}, 134},
      {"record count past the file", 7, {0xFF, 0xFF, 0, 0}, 134},
      {"index-name count", 23, {60, 0}, 134},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<char> before = readAll();
    std::vector<uint8_t> old(c.bytes.size());
    std::copy(before.begin() + c.at, before.begin() + c.at + std::streamoff(old.size()), old.begin());
    patch(c.at, c.bytes);
    const std::vector<char> damaged = readAll();
    TableDefs read;
    int32_t capacity;
    std::u16string collation;
    auto file = MakeFile("bad.qdbt");
    try {
      file->Open(false, false, cryptor, capacity, collation, read.Refs());
      // ADD_FAILURE lets the loop go on, so the bytes are still put back and the later cases start
      // from a good file. FAIL would leave the test at once.
      ADD_FAILURE() << "damaged file opened";
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), c.code) << Text(e.Message());
    }
    EXPECT_FALSE(file->GetIsOpen());
    // The file was opened for writing, so an Open that corrected the header before it gave up
    // would show here.
    EXPECT_EQ(readAll(), damaged);
    patch(c.at, old);
  }
}

// The header of levels 5 and 6 as this engine writes it, schema block included: a changed byte
// makes existing tables unreadable. The table is written, compared with its image, read back,
// and written again from what was read, which gives the same bytes. The marker's random
// letters (all but its 4th, 18th and 32nd character) are left out of the comparison.
TEST_F(DataFileTest, HeaderIsWrittenAndReadBackAsItsImage) {
  // Both images come from the same FillSchema call, so a change there has to be carried into both
  // strings. If only the engine changed, a difference means that files already on disk would no
  // longer match what it writes.
  const std::map<int16_t, std::string> images = {
      {5,
       "0: 64aa57ff050001000000000000000001\n"
       "4525: 4f2e0000280000000000000071\n"
       "4565: 64\n"
       "4593: 62\n"
       "4695: 88130000000000005f0000000200490064000009000902004900640000000000040000001205005400690074"
       "006c006500280000003f00000000001e000704004e006f007400650000000000040000000000030500500072"
       "006900630065002800000009000000020d0200410074000000000004000000030804004b0069006e00640000"
       "000000010000000e0062006f006f006b000a00700061007000650072000a006d00610070000a060050006100"
       "720065006e0074000000000004000000070041007500740068006f007200730010050054006f00740061006c"
       "000100000004000b00400024005000720069006300650020002a0020003200020300530071006c0001000000"
       "020009005000720069006300650020002b0020003100010001020050004b000200490064000100080050006f"
       "007300690074006900760065000b00400024005000720069006300650020003e002000300000000100080054"
       "006f0050006100720065006e007400060050006100720065006e007400050042006f006f006b007300020049"
       "0064000301\n"},
      {6,
       "0: 64aa57ff060001000000000000000001\n"
       "4525: 4f2e0000280000000000000071\n"
       "4565: 64\n"
       "4593: 62\n"
       "4695: 88130000000000005f00000002004900640000010005004d006f006e00650079000300030009000902004900"
       "640000000000040000001205005400690074006c006500280000003f00000000001e000704004e006f007400"
       "650000000000040000000000030500500072006900630065002800000009000000020d020041007400000000"
       "0004000000030804004b0069006e00640000000000010000000e0062006f006f006b000a0070006100700065"
       "0072000a006d00610070000a060050006100720065006e007400000000000400000007004100750074006800"
       "6f007200730010050054006f00740061006c000100000004000b00400024005000720069006300650020002a"
       "0020003200020300530071006c0001000000020009005000720069006300650020002b002000310001000102"
       "0050004b000200490064000100080050006f007300690074006900760065000b004000240050007200690063"
       "00650020003e002000300000000100080054006f0050006100720065006e007400060050006100720065006e"
       "007400050042006f006f006b0073000200490064000301\n"},
  };
  for (const auto& [level, image] : images) {
    SCOPED_TRACE(level);
    // Makes a file from the given definitions and returns the text of its header, from byte 0 up
    // to where the records begin. It serves both passes, so the two images are masked in the same
    // way.
    auto written = [&](const std::string& name, TableDefs& defs) {
      TvnCryptor cryptor;
      auto file = MakeFile(name);
      // EXPECT and not ASSERT, since the lambda returns a value and the ASSERT macros need a
      // function that returns nothing.
      EXPECT_EQ(file->NewFile(level, cryptor, 5000, u"", defs.Refs()), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
      EXPECT_EQ(file->Flush(), TQdbEngineResult::Success());
      std::vector<uint8_t> bytes = FileBytes(dir.file(name), file->FileOffset());
      constexpr size_t kMarker = 4531;  // after the block's length and the marker's count
      // The 40 letters take two bytes each, 4531 to 4610. i counts from 0, so 3, 17 and 31 are the
      // letters that stay in the comparison; zeroing one of those would hide a wrong marker.
      for (size_t i = 0; i < 40; ++i)
        if (i != 3 && i != 17 && i != 31) bytes[kMarker + 2 * i] = bytes[kMarker + 2 * i + 1] = 0;
      return ImageText(bytes);
    };
    TableDefs defs;
    FillSchema(defs, level, u"Authors");  // "@" would read back as the table's own name
    const std::string name = "Image" + std::to_string(level) + ".qdbt";
    EXPECT_EQ(written(name, defs), image);

    TableDefs read;
    TvnCryptor cryptor;
    int32_t capacity = 0;
    std::u16string collation;
    // The file object is a temporary, so it is destroyed at the end of this statement and just the
    // definitions in read live on.
    MakeFile(name)->Open(false, false, cryptor, capacity, collation, read.Refs());
    // Writing from what was read catches a value that the reader drops or alters even when the
    // first image was right.
    EXPECT_EQ(written("Again" + std::to_string(level) + ".qdbt", read), image);
  }
}

}  // namespace
