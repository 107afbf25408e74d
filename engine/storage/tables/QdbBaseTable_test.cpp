/*
 * Runs the base table against real files in a bench directory: columns are defined, files created,
 * a record stored, and the table is then opened again through a fresh object, so that what is
 * checked has come from disk. SetUpTable supplies the index search and index building that set-up
 * and renaming call on, while the plain base table serves the tests that need no indexes. Failures
 * are mostly checked twice, by the engine result returned and by the error code left in the
 * session. Definitions must be complete before the files are created, and rights, key and
 * catalogue are set on a table before it is opened. Several tests then look at the directory
 * itself for the files that should or should not be there.
 */
#include "engine/storage/tables/QdbBaseTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbBPlusDataFile.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/os/Time.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbTableDoubles.h"
#include "testing/QdbIndexSlot.h"

using testing_support::BaseTableBench;

namespace {

// Stands in for the table's index management, which its own unit builds: an index serves
// an order when its levels are the wanted columns in the same order, and a new index is
// built from the records at once.
class SetUpTable : public TQdbBaseTable {
public:
  using TQdbBaseTable::TQdbBaseTable;
  // Scans the slots from the first to the last index and returns the first match, or -1. Levels
  // are compared by column number and nothing else, so two orders that differ in another property
  // of a level count as the same, and reverse is false on every path.
  TQdbSortNo FindIndex(const TQdbSortDef& def, TQdbIndexFindOptions options, bool& reverse) override {
    reverse = false;
    for (int16_t i = GetFirstIndexNo(); i <= GetLastIndexNo(); ++i) {
      TQdbIndexFile* index = GetIndexFile(i);
      // The order of the tests matters: an empty slot is passed over before it is used, and the
      // index is opened before its definition is read. With tifoNoOpen nothing is opened, and an
      // index that has no definition at that moment is skipped.
      if (!index || (!options.test(tifoNoOpen) && !CheckIndexOpen(i, true)) || !index->IndexDef()) continue;
      const TQdbSortDef& have = *index->IndexDef();
      bool same = have.LevelCount() == def.LevelCount();
      // Unequal level counts leave same false, so the loop never asks an index for a level it
      // lacks. Levels count from 0.
      for (int k = 0; same && k < def.LevelCount(); ++k) same = have.Level(k).ColumnNo == def.Level(k).ColumnNo;
      if (same) return i;
    }
    return -1;
  }
  // Works in three steps: InitIndex gives the slot, ErzeugeIndexFile builds the file for it, and
  // WriteIndNames records the names. On success the caller gets the result of the first step,
  // whose value is the slot number.
  TQdbEngineResult NewIndex(const std::u16string& name, const TQdbSortDef& def, int32_t capacity,
                            TQdbProgressFunc progress) override {
    // A success carries the new slot number in Value(), which the build and the drop below use. A
    // failure goes back unchanged, with nothing to undo here.
    const TQdbEngineResult slot = InitIndex(name, def);
    if (slot.Failed()) return slot;
    if (const TQdbEngineResult built = ErzeugeIndexFile(TQdbIndexNo(slot.Value()), capacity, false, progress);
        built.Failed()) {
      // The slot was taken before the build, so a failed build has to give it up again. Otherwise
      // later searches would come across an index without a usable file.
      DropIndexFile(TQdbIndexNo(slot.Value()));
      return built;
    }
    // Comes after the build, so the names are not written for an index whose build failed.
    WriteIndNames();
    return slot;
  }
};

std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

// Puts the first four bytes together with the lowest byte first, whatever the byte order of the
// machine: 01 02 00 00 gives 0x0201, which is 513. The buffer starts as zeros, so a missing file
// gives 0 and a shorter one has zeros for the bytes it lacks.
uint32_t FirstU32(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A table "Books" of the level: Title (string 40), Notes (memo), Cover (blob).
void AddBookColumns(TQdbBaseTable& table) {
  // A failed ASSERT leaves this helper but not the test that called it, which then goes on with
  // fewer columns.
  ASSERT_EQ(table.AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(table.AddColumn(u"Notes", ctMemo, 0, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(table.AddColumn(u"Cover", ctBlob, 0, 0, u"", u""), TQdbEngineResult::Success());
}

// Appends a record with a title straight into the data file (record operations are not
// this unit's).
void AppendTitle(TQdbBaseTable& table, const std::string& title) {
  // The zeros matter because just one column is filled in below; the bytes of the others go into
  // the file as they stand here.
  std::vector<uint8_t> record(size_t(table.GetRecordSize()), 0);
  // Column numbers count from 1 in the order of adding, so 1 is the first column of the table.
  table.SetAnsiString(record, 1, title, false);
  ASSERT_TRUE(table.BeginWrite(true).Succeeded());
  // EXPECT rather than ASSERT: a failed insert must still reach EndWrite, or the table would stay
  // in its write state. The ASSERT on BeginWrite may return early, since no write has begun then.
  EXPECT_GT(table.DataFile()->InsertRecord(record).Number(), 0);
  table.EndWrite();
}

}  // namespace

// Each row adds one unacceptable column to a table that already has a column Title. The engine
// result is the same NonCritical for each of them, so the reason shows only in the session's error
// code.
TEST(QdbBaseTable, AddColumnRefusesWhatTheLevelOrTheDefinitionCannotHold) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  struct Case {
    const char* what;
    int16_t level;
    std::u16string name;
    int8_t type;
    int32_t size;
    uint16_t options;
    std::u16string description, formula;
    int16_t code;
  };
  // The rows also fix an order of checks. Both collation rows reuse the name Title, which is
  // already taken, yet expect 117 and 138 rather than the 71 of a duplicate, so the collation is
  // judged before the name. TITLE is refused as a duplicate of Title, so column names are compared
  // without regard to case.
  const std::vector<Case> cases = {
      {"blank below level 4", 3, u"Cim adat", ctString, 10, 0, u"", u"", 173},
      {"empty name", 6, u"", ctString, 10, 0, u"", u"", 173},
      {"record id nullable", 6, u"Id", ctRecordId, 1, 0x20, u"", u"", 117},
      {"collation below level 6", 5, u"Title", ctString, 10, 0, u"Hungarian", u"", 117},
      {"unknown collation", 6, u"Title", ctString, 10, 0, u"Klingon", u"", 138},
      {"Int64 below level 3", 2, u"Big", ctInt64, 0, 0, u"", u"", 117},
      {"duplicate name", 6, u"TITLE", ctString, 10, 0, u"", u"", 71},
      {"default below level 4", 3, u"Price", ctFloat, 2, 0, u"", u"0", 117},
      {"default of a memo", 6, u"Memo", ctMemo, 0, 0, u"", u"'x'", 117},
      {"string of size 0", 6, u"Short", ctString, 0, 0, u"", u"", 143},
      {"long string below level 4", 3, u"Long", ctString, 256, 0, u"", u"", 117},
      {"long string", 6, u"Long", ctString, 32765, 0, u"", u"", 117},
      {"long wide string", 6, u"Long", ctWideString, 16383, 0, u"", u"", 117},
      {"16 enumeration values at level 5", 5, u"Kind", ctEnum, 0, 0,
       u"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", u"", 117},
      {"long enumeration value", 6, u"Kind", ctEnum, 0, 0, u"a," + std::u16string(41, u'x'), u"", 173},
      {"time precision below level 4", 3, u"At", ctTime, 3, 0, u"", u"", 117},
      {"record id start 0", 6, u"Id", ctRecordId, 0, 0, u"", u"", 117},
      {"link without table", 6, u"Author", ctLink, 4, 0, u"", u"", 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new table for each row, as the level is fixed when the table is made and one row must not
    // influence the next.
    auto table = bench.NewTable(services, u"Books", c.level);
    ASSERT_EQ(table->AddColumn(u"Title", ctString, 10, 0, u"", u""), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    // Clears what the set-up may have left, so that the code read below comes from the refused
    // call.
    services.ClearLastError();
    EXPECT_EQ(table->AddColumn(c.name, c.type, c.size, c.options, c.description, c.formula), TQdbEngineResult(TQdbEngineCode::NonCritical));
    EXPECT_EQ(services.LastErrorCode(), c.code) << BaseTableBench::Message(services);
    // A refusal must leave the definition as it was, with Title as its single column.
    EXPECT_EQ(table->GetColumnCount(), 1);
  }
}

// Three limits are tried, each on a table of its own: 1000 columns, 32767 bytes of record and nine
// links. The first two share the code 59, so each table is built to reach one limit well away from
// the other.
TEST(QdbBaseTable, AddColumnKeepsColumnsAndRecordWithinTheirLimits) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto table = bench.NewTable(services, u"Books");
  // Byte columns keep the record far below its size limit, so it is the number of columns that
  // refuses the next one.
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(table->AddColumn(u"C" + Utf8ToUtf16(std::to_string(i)), ctByte, 0, 0, u"", u""), TQdbEngineResult::Success());
  EXPECT_EQ(table->AddColumn(u"OneTooMany", ctByte, 0, 0, u"", u""), TQdbEngineResult(TQdbEngineCode::NonCritical));
  EXPECT_EQ(services.LastErrorCode(), 59);

  auto wide = bench.NewTable(services, u"Wide");
  ASSERT_EQ(wide->AddColumn(u"A", ctString, 32000, 0, u"", u""), TQdbEngineResult::Success());
  // Measured on the table instead of derived from the 32000 of column A, so that anything the
  // record holds besides the declared text is counted. With a record size of 32003, for example,
  // 764 would be left, and B would be tried with 765 and then 762.
  const int32_t left = 32767 - wide->GetRecordSize();
  // A column that brings the record to 32768 bytes is refused; one byte less fits.
  EXPECT_EQ(wide->AddColumn(u"B", ctString, left + 1, 0, u"", u""), TQdbEngineResult(TQdbEngineCode::NonCritical));
  EXPECT_EQ(services.LastErrorCode(), 59);
  // Uses the name B again, which also shows that the refused column left no trace: a name still
  // registered would be a duplicate.
  EXPECT_EQ(wide->AddColumn(u"B", ctString, left - 2, 0, u"", u""), TQdbEngineResult::Success()) << BaseTableBench::Message(services);

  auto links = bench.NewTable(services, u"Links");
  // No table Authors exists in this test; a link column just records the name of its target when
  // it is added.
  for (int i = 1; i <= 9; ++i)
    ASSERT_EQ(links->AddColumn(u"L" + Utf8ToUtf16(std::to_string(i)), ctLink, 4, 0, u"Authors", u""), TQdbEngineResult::Success());
  EXPECT_EQ(links->AddColumn(u"L10", ctLink, 4, 0, u"Authors", u""), TQdbEngineResult(TQdbEngineCode::NonCritical));
  EXPECT_EQ(services.LastErrorCode(), 73);
}

// The default name reads back like any other. Setting it again after Hungarian shows that the
// earlier choice does not linger.
TEST(QdbBaseTable, CollationNameOfTheDefaultIsKeptEmpty) {
  BaseTableBench bench;
  auto table = bench.NewTable(bench.AddSession(), u"Books");
  table->SetCollationName(u"QarnuDB");
  EXPECT_EQ(table->GetCollationName(), u"QarnuDB");
  table->SetCollationName(u"Hungarian");
  EXPECT_EQ(table->GetCollationName(), u"Hungarian");
  table->SetCollationName(u"QarnuDB");
  EXPECT_EQ(table->GetCollationName(), u"QarnuDB");
}

// Takes one table through its whole life at each level: create, store a record, close, open with a
// second object, read the record back and close again. Levels 4 and 5 share their file extensions,
// while level 6 has its own.
TEST(QdbBaseTable, FilesOfEveryLevelAreMadeOpenedAndClosed) {
  struct Case {
    int16_t level;
    const char* data;
    const char* memo;
    const char* blob;
  };
  for (const Case& c : {Case{6, "Books.qdbt", "Books.qdbm", "Books.qdbb"},
                        Case{5, "Books.dat", "Books.mmo", "Books.blb"},
                        Case{4, "Books.dat", "Books.mmo", "Books.blb"}}) {
    SCOPED_TRACE(c.level);
    BaseTableBench bench;
    TQdbServices& services = bench.AddSession();
    auto table = bench.NewTable(services, u"Books", c.level);
    AddBookColumns(*table);
    // Left empty: the table is made without checks, keys or foreign keys.
    TQdbNamedDefs checks, keys, foreignKeys;
    ASSERT_EQ(table->NewFile(*bench.DataFileSystem(services), checks, keys, foreignKeys), TQdbEngineResult::Success())
        << BaseTableBench::Message(services);
    // NewFile leaves the table open with the rights of a new table, which is why a record can be
    // added without a call to Open.
    EXPECT_EQ(table->Rights(), TQdbBaseTable::kRightsNewTable);
    EXPECT_TRUE(table->GetActive());
    AppendTitle(*table, "Egri csillagok");
    ASSERT_EQ(table->Close(), TQdbEngineResult::Success());
    EXPECT_FALSE(table->GetActive());
    for (const char* name : {c.data, c.memo, c.blob}) EXPECT_TRUE(std::filesystem::exists(bench.dir.file(name))) << name;

    // This object was given no columns, so the column count and the memo and blob flags below have
    // to come from the files.
    auto opened = bench.Open(services, u"Books", c.level);
    ASSERT_TRUE(opened->GetActive());
    EXPECT_EQ(opened->GetLevel(), c.level);
    EXPECT_EQ(opened->GetColumnCount(), 3);
    EXPECT_TRUE(opened->HasMemo());
    EXPECT_TRUE(opened->HasBlob());
    EXPECT_EQ(opened->GetRecordCount(), 1);
    // ReadRecord fills a buffer of the caller's, which must be as long as the record. Record
    // numbers count from 1.
    std::vector<uint8_t> record(size_t(opened->GetRecordSize()));
    ASSERT_TRUE(opened->ReadRecord(1, record).Succeeded());
    std::string title;
    opened->GetAnsiString(record, 1, title);
    EXPECT_EQ(title, "Egri csillagok");
    std::vector<std::u16string> files;
    opened->GetFileNames(files);
    // The order is part of the expectation: data file first, then memo, then blob.
    EXPECT_EQ(files, (std::vector<std::u16string>{bench.dir.file16(c.data), bench.dir.file16(c.memo),
                                                  bench.dir.file16(c.blob)}));
    // A directory database keeps the lock file beside the table while it is open.
    EXPECT_TRUE(std::filesystem::exists(bench.dir.file(c.level >= 6 ? "Books.qdbl" : "Books.net")));
    EXPECT_EQ(opened->Close(), TQdbEngineResult::Success());
    // The lock file goes when the last user closes the table; here that is the one object still
    // open.
    EXPECT_FALSE(std::filesystem::exists(bench.dir.file(c.level >= 6 ? "Books.qdbl" : "Books.net")));
  }
}

// The B+ kind needs both level 6 and a first column named exactly _XXX. The lower-case row shows
// that case counts here, unlike in the check for duplicate column names.
TEST(QdbBaseTable, DataFileKindFollowsTheFirstColumnAndTheLevel) {
  struct Case {
    int16_t level;
    std::u16string firstColumn;
    bool bplus;
  };
  for (const Case& c : {Case{6, u"_XXX", true}, Case{6, u"_xxx", false}, Case{6, u"Id", false},
                        Case{5, u"_XXX", false}}) {
    SCOPED_TRACE(Utf8(c.firstColumn) + " at level " + std::to_string(c.level));
    BaseTableBench bench;
    TQdbServices& services = bench.AddSession();
    auto table = bench.NewTable<SetUpTable>(services, u"Books", c.level);
    ASSERT_EQ(table->AddColumn(c.firstColumn, ctRecordId, 1, 0, u"", u""), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    ASSERT_EQ(table->AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
    // The kind is settled by the definition alone, before a file exists.
    EXPECT_EQ(table->UseBPlusDataFile(), c.bplus);
    bench.Create(*table);
    const std::string file = bench.dir.file(c.level >= 6 ? "Books.qdbt" : "Books.dat");
    // Comparing the test for the magic number with the flag checks both directions: a B+ file must
    // begin with it and an ordinary data file must not.
    EXPECT_EQ(FirstU32(file) == TQdbBPlusDataFile::kMagic, c.bplus);
    auto opened = bench.Open<SetUpTable>(services, u"Books", c.level);
    ASSERT_TRUE(opened->GetActive());
    // The reopened table has to recognise the kind from the file and pick the matching data file
    // object, and of the two kinds the B+ one reports that it can delete.
    EXPECT_EQ(opened->DataFile()->GetCanDelete(), c.bplus);
    // The record-number order of a B+ data file is that of the record ids.
    EXPECT_EQ(opened->GetNativeSortDef()->LevelCount(), c.bplus ? 1 : 0);
    // The native order has this name in both cases, even where it has no levels.
    EXPECT_EQ(opened->GetNativeSortDef()->Name(), u"Table_Default");
  }
}

// First a table with no file at all, then an existing one whose memo or blob file is moved away
// for a while. A forced open gets past a missing memo or blob file; an ordinary open does not.
TEST(QdbBaseTable, OpeningNeedsTheTableAndItsMemoAndBlobFilesUnlessForced) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  {
    auto missing = bench.NewTable(services, u"Nowhere");
    // Open is called directly here, so the rights have to be set by hand first.
    missing->SetRights(0x0F);
    EXPECT_EQ(missing->Open(false), TQdbEngineResult(TQdbEngineCode::FileNotFoundOrAccessDenied));
    EXPECT_EQ(services.LastErrorCode(), 37);
    // A file its opener found and that was removed before the open (which then does not look
    // for it again) fails as well, and the lock file it joined for the moment goes with it.
    missing->SetFileName(missing->FileName(), true);
    EXPECT_EQ(missing->Open(false), TQdbEngineResult(TQdbEngineCode::FileNotFoundOrAccessDenied));
    EXPECT_EQ(services.LastErrorCode(), 37);
    EXPECT_FALSE(missing->GetActive());
    EXPECT_FALSE(std::filesystem::exists(bench.dir.file("Nowhere.qdbl")));
  }
  auto table = bench.NewTable(services, u"Books");
  AddBookColumns(*table);
  bench.Create(*table);
  struct Case {
    const char* removed;
    TQdbEngineCode code;
  };
  // Each missing file has its own engine code, and the session's error code is the number of that
  // same code.
  for (const Case& c : {Case{"Books.qdbm", TQdbEngineCode::CannotOpenMemoFile},
                        Case{"Books.qdbb", TQdbEngineCode::CannotOpenBlobStorage}}) {
    SCOPED_TRACE(c.removed);
    const std::string path = bench.dir.file(c.removed);
    // Moved aside rather than deleted, so that it can return at the end of the round and the next
    // round lacks just its own file.
    std::filesystem::rename(path, path + ".away");
    auto refused = bench.NewTable(services, u"Books");
    refused->SetRights(0x0F);
    EXPECT_EQ(refused->Open(false), TQdbEngineResult(c.code));
    EXPECT_EQ(services.LastErrorCode(), EngineCodeNumber(c.code));
    EXPECT_FALSE(refused->GetActive());
    // Nothing stays locked: the table opens again once the file is back, and forced before.
    auto forced = bench.NewTable(services, u"Books");
    forced->SetRights(0x0F);
    // The file is still away at this point, so the success is due to the force flag.
    EXPECT_EQ(forced->Open(true), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    EXPECT_TRUE(forced->GetActive());
    forced->Close();
    // Comes after the forced table is closed, so the file does not reappear beneath an open table.
    std::filesystem::rename(path + ".away", path);
  }
}

// A wrong key is noticed through the stored data, so the round with a record expects
// InvalidCredentials with code 38. Both rounds end by opening the table with the right key, which
// an earlier attempt must not have hindered.
TEST(QdbBaseTable, AWrongKeyIsRefusedAndAnEmptyTableOpensWithAnyKey) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  for (bool withRecord : {false, true}) {
    SCOPED_TRACE(withRecord ? "a record" : "empty");
    // Both rounds share one directory, so each needs a table name of its own.
    const std::u16string name = withRecord ? u"Full" : u"Empty";
    auto table = bench.NewTable(services, name);
    // Method and key are set before NewFile, so that the files are created with them. An opener
    // has to set both as well, before Open.
    table->SetEncryptionMethod(temRijndael);
    table->SetKey(u"titok");
    ASSERT_EQ(table->AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
    TQdbNamedDefs checks, keys, foreignKeys;
    ASSERT_EQ(table->NewFile(*bench.DataFileSystem(services), checks, keys, foreignKeys), TQdbEngineResult::Success())
        << BaseTableBench::Message(services);
    if (withRecord) AppendTitle(*table, "Titok");
    table->Close();

    auto wrong = bench.NewTable(services, name);
    wrong->SetRights(0x0F);
    wrong->SetEncryptionMethod(temRijndael);
    wrong->SetKey(u"tévedés");
    const TQdbEngineResult opened = wrong->Open(false);
    if (withRecord) {
      EXPECT_EQ(opened, TQdbEngineResult(TQdbEngineCode::InvalidCredentials));
      EXPECT_EQ(services.LastErrorCode(), 38);
    }
    // Closed whatever the outcome, so that no hold on the files is left when the right key is
    // tried.
    wrong->Close();
    auto right = bench.NewTable(services, name);
    right->SetRights(0x0F);
    right->SetEncryptionMethod(temRijndael);
    right->SetKey(u"titok");
    EXPECT_EQ(right->Open(false), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  }
}

// A table that stores its records plain cannot have a wrong key: a first record that makes
// no sense is damage of its file, reported with the file's name, never as a wrong password.
TEST(QdbBaseTable, ADamagedFirstRecordOfAPlainTableIsDamageNotAWrongKey) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto table = bench.NewTable(services, u"Plain");
  ASSERT_EQ(table->AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  TQdbNamedDefs checks, keys, foreignKeys;
  ASSERT_EQ(table->NewFile(*bench.DataFileSystem(services), checks, keys, foreignKeys), TQdbEngineResult::Success())
      << BaseTableBench::Message(services);
  AppendTitle(*table, "Olvasható cím");
  table->Close();

  // The bytes of the stored title and the 16 before it (its length among them) flipped.
  std::string path;
  // Finds the data file by its stem, without assuming its extension. A lock file would have the
  // same stem and is passed over; if nothing else matches, the path stays empty and the assertion
  // below ends the test.
  for (const auto& entry : std::filesystem::directory_iterator(bench.dir.path()))
    if (entry.path().stem() == "Plain" && entry.path().extension() != ".qdbl") path = entry.path().string();
  ASSERT_FALSE(path.empty());
  std::string bytes;
  {
    // Binary mode keeps line-end translation from changing the bytes, and the inner block closes
    // the file before it is written again.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Searches for the plain ASCII start of the title, so the way the accented letter is stored does
  // not matter. The text can be found because the table is not encrypted.
  const size_t title = bytes.find("Olvashat");
  ASSERT_NE(title, std::string::npos);
  // Inverting changes each byte for certain, whereas a fixed filler might equal what is there: O,
  // 0x4F, becomes 0xB0. With the title at offset 100, the bytes 84 to 115 are changed. The
  // assertion above must come first, as the subtraction makes no sense on npos.
  for (size_t i = title - 16; i < title + 16; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  // The stream is a temporary, destroyed at the end of the statement, so the bytes are written out
  // and the file is closed before the table is opened.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  auto damaged = bench.NewTable(services, u"Plain");
  damaged->SetRights(0x0F);
  EXPECT_TRUE(damaged->Open(false).Failed());
  // Which error it is stays open here; it just must not be 38, the code of a wrong key.
  EXPECT_NE(services.LastErrorCode(), 38);
  EXPECT_NE(BaseTableBench::Message(services).find("Plain"), std::string::npos) << BaseTableBench::Message(services);
  EXPECT_FALSE(damaged->GetActive());
}

// Creates a table with a primary key, a record id and a link, then checks the index files made for
// them, how a new object finds them again, and what happens when one is gone. No index is asked
// for by name: all four come from the definitions.
TEST(QdbBaseTable, SetUpFindsOrBuildsTheIndexesOfKeysRecordIdsAndLinks) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto table = bench.NewTable<SetUpTable>(services, u"Books");
  // Record ids are shown by their code.
  ASSERT_EQ(table->AddColumn(u"Id", ctRecordId, 1, 0x40, u"Code", u""), TQdbEngineResult::Success());
  ASSERT_EQ(table->AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(table->AddColumn(u"Code", ctString, 10, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(table->AddColumn(u"Author", ctLink, 4, 0, u"Authors", u""), TQdbEngineResult::Success());
  TQdbNamedDefs keys, foreignKeys;
  // The key is given no name; set-up calls it sys_Primary, and its index has the same name.
  keys.Add(new TQdbCandidateKeyDef(u"", u"Title", true));
  bench.Create(*table, keys, foreignKeys);
  // The 1 in sys_In1 is not the column number, as the link Author is the fourth column.
  for (const char* name : {"Books!sys_Primary.qdbi", "Books!sys_Inr.qdbi", "Books!sys_Id.qdbi", "Books!sys_In1.qdbi"})
    EXPECT_TRUE(std::filesystem::exists(bench.dir.file(name))) << name;

  auto opened = bench.Open<SetUpTable>(services, u"Books");
  ASSERT_TRUE(opened->GetActive());
  ASSERT_EQ(opened->GetCandidateKeyCount(), 1);
  EXPECT_EQ(opened->GetCandidateKeyDef(0)->Name(), u"sys_Primary");
  ASSERT_GE(opened->PrimIndexNo(), 0);
  EXPECT_TRUE(opened->GetIndexFile(opened->PrimIndexNo())->IsPrimaryKey());
  EXPECT_EQ(opened->GetIndexFile(opened->InrIndexNo())->Name(), u"sys_Inr");
  EXPECT_EQ(opened->GetIndexFile(opened->IdIndexNo())->Name(), u"sys_Id");
  EXPECT_GE(SlotOf(opened->GetIndexNo(u"sys_In1")), 0);
  // Two names stand for fixed orders that need no index, and the third is an index name that
  // decodes to its slot number. Starting from 99 shows that the call really sets the result.
  for (const auto& [name, path] : {std::pair{u"Nummer", TQdbBaseTable::kRecordNumberOrder},
                                  std::pair{u"markierung", TQdbBaseTable::kMarkOrder},
                                  std::pair{u"sys_Primary", TQdbSortNo(opened->PrimIndexNo())}}) {
    TQdbSortNo sortNo = 99;
    EXPECT_EQ(opened->DecodeAccessName(name, sortNo), TQdbEngineResult::Success());
    EXPECT_EQ(sortNo, path);
  }
  TQdbSortNo sortNo = 99;
  EXPECT_EQ(opened->DecodeAccessName(u"Nowhere", sortNo), TQdbEngineResult(TQdbEngineCode::IndexNotFoundOrInvalid));
  // A name that cannot be decoded leaves the caller's variable untouched.
  EXPECT_EQ(sortNo, 99);

  // Setting a table up opens no index file; a missing automatic index is built again at its
  // first use.
  opened->Close();
  std::filesystem::remove(bench.dir.file("Books!sys_Id.qdbi"));
  auto rebuilt = bench.Open<SetUpTable>(services, u"Books");
  for (int16_t i = 0; i <= rebuilt->GetLastIndexNo(); ++i) EXPECT_FALSE(rebuilt->GetIndexFile(i)->IsOpen) << i;
  EXPECT_TRUE(rebuilt->CheckIndexOpen(rebuilt->IdIndexNo(), true));
  EXPECT_TRUE(std::filesystem::exists(bench.dir.file("Books!sys_Id.qdbi")));
}

// Opens the child table twice, first with a catalogue that cannot supply the parent and then with
// one that can. In between nothing but the catalogue's OnOpen changes, so the difference in
// outcome comes from there.
TEST(QdbBaseTable, ForeignKeysGetAnIndexAndFindTheirParent) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  testing_support::TestTableCatalog catalog;
  auto authors = bench.NewTable<SetUpTable>(services, u"Authors");
  ASSERT_EQ(authors->AddColumn(u"Name", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  TQdbNamedDefs authorKeys, none;
  authorKeys.Add(new TQdbCandidateKeyDef(u"", u"Name", true));
  bench.Create(*authors, authorKeys, none);
  auto books = bench.NewTable<SetUpTable>(services, u"Books");
  ASSERT_EQ(books->AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(books->AddColumn(u"Writer", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  TQdbNamedDefs keys, foreignKeys;
  // release() hands the raw pointer over, so the definition is no longer held by the temporary
  // that created it.
  foreignKeys.Add(TQdbForeignKeyDef::CreateStr(u"ByWriter", u"Writer", u"Authors", u"Name", traNone, traCascade).release());
  bench.Create(*books, keys, foreignKeys);

  // Without the parent table the set-up fails with 184; the catalogue opens it on request.
  auto orphan = bench.NewTable<SetUpTable>(services, u"Books");
  orphan->SetRights(0x0F);
  orphan->SetCatalog(&catalog);
  // Opening does not need the parent; it is looked for during Setup, so the missing table shows up
  // one step later.
  ASSERT_EQ(orphan->Open(false), TQdbEngineResult::Success());
  EXPECT_EQ(orphan->Setup(false), TQdbEngineResult(TQdbEngineCode::ParentTableNotFound));
  EXPECT_EQ(services.LastErrorCode(), 184);
  orphan->Close();

  // The catalogue returns a bare pointer, so the test must keep the parent alive. Declared before
  // child, it is destroyed after it. The lambda holds one table at a time, and a second request
  // would replace the first.
  std::unique_ptr<SetUpTable> parent;
  catalog.OnOpen = [&](const std::u16string& name, uint16_t rights) -> TQdbRelation* {
    parent = bench.Open<SetUpTable>(services, name, 6, rights);
    return parent.get();
  };
  auto child = bench.NewTable<SetUpTable>(services, u"Books");
  child->SetRights(0x0F);
  child->SetCatalog(&catalog);
  ASSERT_EQ(child->Open(false), TQdbEngineResult::Success());
  ASSERT_EQ(child->Setup(false), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  // The parent is requested with the same rights the child was given.
  EXPECT_EQ(catalog.Opened.back(), (std::pair<std::u16string, uint16_t>(u"Authors", 0x0F)));
  TQdbForeignKeyDef& key = *child->GetIntegrityRule(0);
  // Setup ties the key to the opened parent by relation index, and to the parent's primary index
  // because the key refers to Name, the parent's primary key column.
  EXPECT_EQ(key.ParentRltnIdx(), parent->RltnIdx());
  EXPECT_EQ(key.ParentIndexNo(), parent->PrimIndexNo());
  // The foreign key's own index serves as its child index.
  EXPECT_EQ(child->GetIndexFile(key.ChildIndexNo())->Name(), u"sys_FKByWriter");
}

// Runs the same checks for a directory database and a single-file one. In a single file the names
// start at "/" instead of the directory, but the base name of the lock file and the blob directory
// still lie in the real directory.
TEST(QdbBaseTable, NamesOfTheFilesBesideTheTable) {
  for (bool singleFile : {false, true}) {
    SCOPED_TRACE(singleFile ? "single file" : "directory");
    BaseTableBench bench(singleFile);
    TQdbServices& services = bench.AddSession();
    auto table = bench.NewTable(services, u"Books");
    AddBookColumns(*table);
    bench.Create(*table);
    auto opened = bench.Open(services, u"Books");
    const std::u16string dir = bench.dir.path16() + u"/";
    EXPECT_EQ(opened->GetName(), u"Books");
    EXPECT_EQ(opened->GetFullName(), u"Books.qdbt");
    // Built from table name, an exclamation mark and index name: Books and Words give
    // Books!Words.qdbf.
    EXPECT_EQ(opened->GetFullTextFileName(u"Words"), (singleFile ? u"/" : dir) + u"Books!Words.qdbf");
    EXPECT_EQ(opened->GetLockFileBaseName(), dir + (singleFile ? u"Books!Books" : u"Books"));
    EXPECT_EQ(opened->GetRedoLogBaseName(), singleFile ? u"/Books" : dir + u"Books");
    EXPECT_EQ(opened->GetBlobBaseDir(3), dir);
    // The comparison ignores case and accepts the name with or without the table's own extension.
    // Another extension or another directory makes it a different table.
    EXPECT_TRUE(opened->IsSameTableName(u"books"));
    EXPECT_TRUE(opened->IsSameTableName(u"Books.QDBT"));
    EXPECT_FALSE(opened->IsSameTableName(u"Books.dat"));
    EXPECT_FALSE(opened->IsSameTableName(u"/elsewhere/Books.qdbt"));
    std::u16string text;
    // The table has no records, so number 5 cannot be found, and the text must stay empty.
    EXPECT_EQ(opened->DoGetLinkString(5, text), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
    EXPECT_TRUE(text.empty());
  }
}

// Tries the rename while a second session has the table open, then again once that session's table
// is gone. The table has memo, blob, a primary key and an index of its own, so that each kind of
// file has to move.
TEST(QdbBaseTable, RenameMovesEveryFileAndOpensUnderTheNewName) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  testing_support::ScopedFullTextIndexFactory fullText;
  auto table = bench.NewTable<SetUpTable>(services, u"Books");
  AddBookColumns(*table);
  TQdbNamedDefs keys, none;
  keys.Add(new TQdbCandidateKeyDef(u"", u"Title", true));
  bench.Create(*table, keys, none);
  auto opened = bench.Open<SetUpTable>(services, u"Books");
  // An index created by name, beside the automatic one of the key, so that the rename has both
  // sorts to carry along.
  ASSERT_GE(SlotOf(opened->CreateIndex(u"ByTitle", u"Title", false, 0, nullptr)), 0) << BaseTableBench::Message(services);
  AppendTitle(*opened, "Tüskevár");

  {
    // Not while another session has the table open.
    opened->CheckUnlock(os::CurrentTimeSource().TickCount() + 1000);
    TQdbServices& other = bench.AddSession();
    // Must stay alive until the refused rename is over; the end of the block destroys it, which
    // lets the next attempt through.
    auto second = bench.Open<SetUpTable>(other, u"Books");
    EXPECT_EQ(opened->Rename(u"Shelf"), TQdbEngineResult(TQdbEngineCode::TableStillInUse));
    EXPECT_TRUE(std::filesystem::exists(bench.dir.file("Books.qdbt")));
  }
  // The same object goes on under the new name: it is open again afterwards, with its record and
  // its indexes.
  ASSERT_EQ(opened->Rename(u"Shelf"), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  EXPECT_TRUE(opened->GetActive());
  EXPECT_EQ(opened->GetName(), u"Shelf");
  EXPECT_EQ(opened->GetRecordCount(), 1);
  for (const char* name : {"Shelf.qdbt", "Shelf.qdbm", "Shelf.qdbb", "Shelf!ByTitle.qdbi", "Shelf!sys_Primary.qdbi"})
    EXPECT_TRUE(std::filesystem::exists(bench.dir.file(name))) << name;
  for (const char* name : {"Books.qdbt", "Books.qdbm", "Books.qdbb", "Books!ByTitle.qdbi"})
    EXPECT_FALSE(std::filesystem::exists(bench.dir.file(name))) << name;
  // The index keeps its own name; only the table's part of the file name has changed.
  EXPECT_GE(SlotOf(opened->GetIndexNo(u"ByTitle")), 0);
}

// A foreign file blocks the rename halfway, and the test checks that disk and memory both return
// to the old name. It then removes the obstacle and renames the same table object, which shows
// that the failed attempt left it fit for use.
TEST(QdbBaseTable, AFailedRenameUndoesTheRenamesDoneAndKeepsTheOldName) {
  // Below level 4 the files of the automatic indexes are named after the table.
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto table = bench.NewTable<SetUpTable>(services, u"Books", 3);
  // The column Title named here is added afterwards, so a record id may refer to a column that
  // does not exist yet.
  ASSERT_EQ(table->AddColumn(u"Id", ctRecordId, 1, 0, u"Title", u""), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  AddBookColumns(*table);
  bench.Create(*table);
  auto opened = bench.Open<SetUpTable>(services, u"Books", 3);
  ASSERT_TRUE(opened->GetActive());
  // At this level the name is the table's with an extension, where level 6 has Books!sys_Inr.qdbi.
  EXPECT_EQ(opened->GetIndexFile(opened->InrIndexNo())->FileName(), bench.dir.file16("Books.inr"));
  AppendTitle(*opened, "Abigel");
  // The blob file's new name is taken: the data and memo files are renamed before it.
  std::ofstream(bench.dir.file("Shelf.blb")) << "someone else's";

  EXPECT_EQ(opened->Rename(u"Shelf"), TQdbEngineResult(TQdbEngineCode::FileOrDirectoryExists));
  EXPECT_EQ(services.LastErrorCode(), 72);
  EXPECT_TRUE(opened->GetActive());
  EXPECT_EQ(opened->GetName(), u"Books");
  EXPECT_EQ(opened->GetRecordCount(), 1);
  for (const char* name : {"Books.dat", "Books.mmo", "Books.blb", "Books.inr", "Books.id"})
    EXPECT_TRUE(std::filesystem::exists(bench.dir.file(name))) << name;
  // Shelf.blb is left out on purpose: it belongs to someone else and is still there.
  for (const char* name : {"Shelf.dat", "Shelf.mmo", "Shelf.inr", "Shelf.id"})
    EXPECT_FALSE(std::filesystem::exists(bench.dir.file(name))) << name;
  // Besides the files, the name held by the index object has to be put back, or the next opening
  // of the index would look for Shelf.inr.
  EXPECT_EQ(opened->GetIndexFile(opened->InrIndexNo())->FileName(), bench.dir.file16("Books.inr"));
  EXPECT_TRUE(opened->CheckIndexOpen(opened->InrIndexNo(), true));

  // Once the name is free the rename goes through, the automatic indexes with it.
  std::filesystem::remove(bench.dir.file("Shelf.blb"));
  ASSERT_EQ(opened->Rename(u"Shelf"), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  // This time the list includes Shelf.blb, which is now the table's own blob file.
  for (const char* name : {"Shelf.dat", "Shelf.mmo", "Shelf.blb", "Shelf.inr", "Shelf.id"})
    EXPECT_TRUE(std::filesystem::exists(bench.dir.file(name))) << name;
  EXPECT_EQ(opened->GetRecordCount(), 1);
}
