/*
 * Exercises a base table's columns and the life of its index files: how files and system indexes
 * are named and classified at different table levels, and how indexes are created, opened on use,
 * rebuilt, marked lost, dropped or refused. Most tests build a Books table through the fixture,
 * store records with scrambled years, then create an index and check both the engine's answers and
 * the files on disk. A failed call is checked twice where it matters: by the result it returns and
 * by the error code left in the session's services. Some tests work on table objects that are
 * never created on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/Time.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbBaseTableFiller.h"
#include "testing/QdbIndexSlot.h"

namespace {

// Keeps the low byte of each UTF-16 unit, which is exact for ASCII text; the results go into
// failure messages and traces and are never compared.
std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Books: Id (record id, its index "Year", unique), Title (nullable wide text of 40), Year,
// Author (a link to Authors), Notes (memo), as a base table of a bench's session.
class BaseTableColumnsTest : public ::testing::Test {
protected:
  using FilledTable = testing_support::FilledTable;

  // Extra: a column added after the five.
  std::unique_ptr<FilledTable> Books(std::function<void(TQdbBaseTable&)> extra = nullptr) {
    // The checks are EXPECT rather than ASSERT because gtest's fatal assertions need a function
    // returning void, and this one returns the table.
    auto t = bench.NewTable(services, u"Books");
    EXPECT_EQ(t->AddColumn(u"Id", ctRecordId, 1, 0x40, u"Year", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(t->AddColumn(u"Title", ctWideString, 40, 0x20, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(t->AddColumn(u"Year", ctLongInt, 4, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(t->AddColumn(u"Author", ctLink, 4, 0, u"/data/Authors.qdbt", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(t->AddColumn(u"Notes", ctMemo, 0, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    // Runs before Create, while the definition can still grow, so an added column becomes number 6
    // and the numbers 1 to 5 used by the tests stay put.
    if (extra) extra(*t);
    bench.Create(*t);
    // The object that defined the table is not handed out; the tests get a second one, opened by
    // name, and so see what opening makes of the definition.
    return bench.Open<FilledTable>(services, u"Books");
  }
  // Appends books with record ids 1..n and years 2000 + (i * 7) % n.
  void Fill(FilledTable& t, int n) {
    // The years are distinct as long as n is not a multiple of 7, which the unique index on Year
    // depends on. With n = 30, book 1 gets 2007, book 5 gets 2005 (35 % 30) and book 30 gets 2000;
    // with n = 14, books 1 and 3 would both get 2007.
    for (int i = 1; i <= n; ++i) {
      std::vector<uint8_t> r = t.NewRecord();
      // Columns count from 1, so 3 is Year; changing the column order in Books means changing this
      // number too.
      TvnMemory::WriteInt32(r, size_t(t.GetFieldPos(3)), 2000 + (i * 7) % n);
      t.Store(r);
    }
  }
  std::u16string Dir() { return bench.dir.path16() + u"/"; }

  // Must be declared before services, whose initializer calls it: members are initialized in
  // declaration order.
  testing_support::BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
};

TEST_F(BaseTableColumnsTest, FileAndIndexNamesByLevel) {
  struct Case {
    int16_t level;
    const char16_t* indexFile;
    const char16_t* sysNames[5];  // -3, -2, -1, 3, 0
    const char16_t* temp;
    const char16_t* rel;
  };
  // Each case gives the names one level expects. From level 4 to 6 the index extension and the
  // relation table's name change while the system names stay; at level 3 the system names are
  // built from the table's name instead.
  for (const Case& c :
       {Case{6, u"Books!Title.qdbi", {u"sys_Primary", u"sys_Id", u"sys_Inr", u"sys_In3", u""}, u"tmp001", u"Books!rel_Tags.qdbt"},
        Case{4, u"Books!Title.ind", {u"sys_Primary", u"sys_Id", u"sys_Inr", u"sys_In3", u""}, u"tmp001", u"Tags.rel"},
        Case{3, u"Title.ind", {u"Books", u"Books.id", u"Books.inr", u"Books.in3", u"Books"}, u"Books.$01", u"Tags.rel"}}) {
    SCOPED_TRACE(c.level);
    auto owned = bench.NewTable(services, u"Books", c.level);
    TQdbBaseTable& t = *owned;
    // No table is created on disk here; this call is all the preparation the name calculations
    // get.
    t.OpenForTranslate();
    EXPECT_EQ(t.CalcIndexFileName(u"Title"), Dir() + c.indexFile);
    const int numbers[5] = {-3, -2, -1, 3, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.GetSysIndexName(numbers[i]), c.sysNames[i]) << numbers[i];
    EXPECT_EQ(t.CalcTempIndexName(1), c.temp);
    // Round trip through a two-digit number: the number read back out of the name must be the one
    // it was made from.
    EXPECT_EQ(t.TempIndexNumber(t.CalcTempIndexName(42)), 42);
    EXPECT_EQ(t.CalcRelTableFileName(u"Tags"), c.rel);
  }
  auto ownedTemp = bench.NewTable(services, u"~Temp", 3);
  TQdbBaseTable& temp = *ownedTemp;
  // At level 3 a table name starting with "~" switches the index extension from .ind to .$$i; an
  // index name that brings its own extension keeps it.
  EXPECT_EQ(temp.CalcIndexFileName(u"Title"), Dir() + u"Title.$$i");
  EXPECT_EQ(temp.CalcIndexFileName(u"Title.x"), Dir() + u"Title.x");

  // The table extensions are stripped whatever their case, along with the folder; an unknown
  // extension such as .old counts as part of the name.
  EXPECT_EQ(TQdbRelation::CalcStdTableName(u"/data/Books.DAT"), u"Books");
  EXPECT_EQ(TQdbRelation::CalcStdTableName(u"Books.qdbt"), u"Books");
  EXPECT_EQ(TQdbRelation::CalcStdTableName(u"Books.old"), u"Books.old");
}

TEST_F(BaseTableColumnsTest, IndexKindsAndSystemNumbersByName) {
  auto ownedSix = bench.NewTable(services, u"Books", 6);
  TQdbBaseTable& six = *ownedSix;
  // System names match in any case (SYS_ID), but the temporary prefix must be lower case, so
  // TMP001 is a user index. The number 0 makes sys_In0 a constraint instead of an automatic index,
  // and an added extension turns sys_Id.ind into a user index.
  const std::pair<const char16_t*, TQdbIndexKind> kinds6[] = {
      {u"sys_In0", tikConstraint}, {u"sys_In3", tikAdl}, {u"SYS_ID", tikAdl}, {u"sys_Inr", tikAdl},
      {u"sys_Primary", tikConstraint}, {u"sys_FK_Author", tikConstraint}, {u"TMP001", tikUser},
      {u"tmp001", tikTemporary}, {u"Title", tikUser}, {u"sys_Id.ind", tikUser}};
  for (auto [name, kind] : kinds6) EXPECT_EQ(six.GetIndexKind(name), kind) << Utf8(name);
  auto ownedThree = bench.NewTable(services, u"Books", 3);
  TQdbBaseTable& three = *ownedThree;
  // Here the extension after the table's own name decides: .$01 is temporary, .inr, .id and .in4
  // are automatic, while .in0 and .bak are recognized as nothing.
  const std::pair<const char16_t*, TQdbIndexKind> kinds3[] = {
      {u"Title", tikUser}, {u"Title.IND", tikUser}, {u"Title.$$i", tikUser}, {u"Books.$01", tikTemporary},
      {u"Books.inr", tikAdl}, {u"Books.id", tikAdl}, {u"Books.in4", tikAdl}, {u"Books.in0", tikUnknown},
      {u"Books.bak", tikUnknown}};
  for (auto [name, kind] : kinds3) EXPECT_EQ(three.GetIndexKind(name), kind) << Utf8(name);
  // The reverse of GetSysIndexName, again ignoring case. sys_In0 answers kNoSysIndex because 0
  // does not number an automatic index.
  EXPECT_EQ(six.SysIndexNameToNo(u"sys_inr"), -1);
  EXPECT_EQ(six.SysIndexNameToNo(u"sys_Primary"), -3);
  EXPECT_EQ(six.SysIndexNameToNo(u"sys_In7"), 7);
  EXPECT_EQ(six.SysIndexNameToNo(u"sys_In0"), TQdbRelation::kNoSysIndex);
  EXPECT_EQ(three.SysIndexNameToNo(u"Books.id"), -2);
  EXPECT_EQ(three.SysIndexNameToNo(u"Books.in2"), 2);
}

TEST_F(BaseTableColumnsTest, ColumnsAnswerTheirFacts) {
  auto owned = Books();
  TQdbBaseTable& t = *owned;
  ASSERT_TRUE(t.GetActive());
  EXPECT_EQ(t.GetColumnCount(), 5);
  // The second argument asks for an exact-case match; since columns count from 1, the 0 below
  // means not found.
  EXPECT_EQ(t.FindColumn(u"TITLE", false), 2);
  EXPECT_EQ(t.FindColumn(u"TITLE", true), 0);
  EXPECT_EQ(t.GetDataType(3), ctLongInt);
  EXPECT_TRUE(t.GetHasNullByte(2));
  // Fields lie back to back in the record: Year starts right where Title ends.
  EXPECT_EQ(t.GetFieldPos(3), t.GetFieldPos(2) + t.GetFieldSize(2));
  EXPECT_EQ(t.GetLinkedTableName(4), u"Authors");  // reduced to the standard name on opening
  EXPECT_EQ(t.GetLinkedTableName(3), u"");
  EXPECT_TRUE(t.HasRecordId());
  EXPECT_EQ(t.IdIndexExpression(), u"Year");
  EXPECT_TRUE(t.IdUnique());
  for (int16_t type : {ctMemo, ctBlob, ctRelation, ctWideMemo}) EXPECT_FALSE(TQdbRelation::CanIndexColumnType(type));
  EXPECT_TRUE(TQdbRelation::CanIndexColumnType(ctWideString));
  // The relation compares standard names; the base table asks for its own folder too.
  EXPECT_TRUE(t.TQdbRelation::IsSameTableName(u"/other/books.QDBT"));
  EXPECT_TRUE(t.IsSameTableName(Dir() + u"books.QDBT"));

  const auto inr = t.CreateSysIndexDef(-1);
  ASSERT_NE(inr, nullptr);
  EXPECT_EQ(inr->Name(), u"sys_Inr");
  EXPECT_EQ(inr->Level(0).ColumnType, ctRecordId);
  EXPECT_EQ(inr->FSize, 8);
  // System index -2 takes its key from the index expression of the record id column, "Year", so
  // its level points at column 3 and not at the id column itself.
  const auto id = t.CreateSysIndexDef(-2);
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(id->IsUnique);
  EXPECT_EQ(id->Level(0).ColumnNo, 3);
  // Positive system numbers count the link columns, not the columns: number 1 is the first link,
  // Author, which is column 4.
  const auto link = t.CreateSysIndexDef(1);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Level(0).ColumnNo, 4);
  EXPECT_EQ(t.CreateSysIndexDef(2), nullptr);  // only one link column
}

TEST_F(BaseTableColumnsTest, IndexesAreCreatedFilledAndOpenedLazily) {
  auto owned = Books();
  FilledTable& t = *owned;
  Fill(t, 30);
  // The leading minus in the expression asks for descending order.
  const int16_t slot = SlotOf(t.CreateIndex(u"ByYear", u"-Year", false, 0, nullptr));
  ASSERT_GE(slot, 0) << Utf8(services.LastErrorMsg());
  EXPECT_FALSE(t.GetIndexFile(slot)->IsOpen);  // built, then closed until used
  EXPECT_EQ(SlotOf(t.GetIndexNo(u"byyear")), slot);
  EXPECT_EQ(t.GetIndexNo(u"Nothing"), TQdbEngineResult(TQdbEngineCode::IndexNotFoundOrInvalid));
  const std::vector<int32_t> order = t.Walk(slot);
  ASSERT_EQ(order.size(), 30u);
  std::vector<uint8_t> r(size_t(t.GetRecordSize()));
  // Larger than any year stored, so the first comparison passes.
  int32_t previous = 1 << 30;
  for (int32_t recNo : order) {
    ASSERT_TRUE(t.ReadRecord(recNo, r).Succeeded());
    const int32_t year = TvnMemory::ReadInt32(r, size_t(t.GetFieldPos(3)));
    // The strict comparison together with the count of 30 shows that each record was visited
    // exactly once, since a repeated one would repeat its year.
    EXPECT_LT(year, previous);  // descending, years distinct
    previous = year;
  }
  EXPECT_EQ(t.CountReadLocks(), 0);  // every read lock given back
  EXPECT_EQ(t.CreateIndex(u"ByYear", u"Year", false, 0, nullptr), TQdbEngineResult(TQdbEngineCode::IndexAlreadyOpen));  // already open
  // Temporary indexes take the next free slots and number themselves on, so the same definition
  // can be used twice without a name clash.
  EXPECT_EQ(SlotOf(t.CreateTempIndex(t.CreateSysIndexDef(-2))), slot + 1);
  EXPECT_EQ(t.GetIndexFile(slot + 1)->Name(), u"tmp001");
  EXPECT_EQ(SlotOf(t.CreateTempIndex(t.CreateSysIndexDef(-2))), slot + 2);
  EXPECT_EQ(t.GetIndexFile(slot + 2)->Name(), u"tmp002");
}

TEST_F(BaseTableColumnsTest, AMissingAutomaticIndexIsBuiltAgainAndAMissingUserIndexIsLost) {
  auto owned = Books();
  FilledTable& t = *owned;
  Fill(t, 20);
  // Slots are noted before the files go, because a slot outlives its file and is what the later
  // calls address.
  const TQdbIndexNo inr = t.InrIndexNo(), id = t.IdIndexNo();
  const int16_t user = SlotOf(t.CreateIndex(u"Years", u"Year", false, 0, nullptr));
  ASSERT_TRUE(inr >= 0 && id >= 0 && user >= 0) << bench.Message(services);
  EXPECT_EQ(t.FindRecordId(7), TQdbEngineResult::Success(7));
  // The index files go while the table is open, each closed until its next use.
  TvnFileSystem& fileSystem = *bench.DataFileSystem(services);
  for (TQdbIndexNo slot : {inr, id, TQdbIndexNo(user)}) {
    // The file is closed before it is deleted, but the slot stays occupied and still knows the
    // file name, which the next use tries to open.
    t.GetIndexFile(slot)->Close();
    ASSERT_TRUE(fileSystem.DeleteFile(t.GetIndexFile(slot)->FileName()));
  }

  EXPECT_TRUE(t.CheckIndexOpen(inr, true));  // rebuilt from the records and open
  EXPECT_TRUE(fileSystem.FileExists(t.GetIndexFile(inr)->FileName()));
  EXPECT_EQ(t.FindRecordId(13), TQdbEngineResult::Success(13));
  // An id that does not exist is a success without a record number, not an error.
  EXPECT_EQ(t.FindRecordId(99), TQdbEngineResult::Success());

  // An automatic index is built from its system definition.
  EXPECT_EQ(t.OpenIndex(id), TQdbEngineResult::Success()) << bench.Message(services);
  EXPECT_EQ(t.GetIndexFile(id)->IndexDef()->Level(0).ColumnNo, 3);

  // A user index is not rebuilt by opening it. The first attempt reports the missing file and
  // marks the slot lost; from then on searches and further opens answer IndexCorrupt, as checked
  // below.
  EXPECT_EQ(t.OpenIndex(user), TQdbEngineResult(TQdbEngineCode::FileNotFoundOrAccessDenied));
  EXPECT_TRUE(t.GetIndexFile(user)->IsLost);
  std::vector<uint8_t> item(64);
  EXPECT_EQ(t.FindFirstIndexInfo(user, item), TQdbIndexSearch(TQdbEngineCode::IndexCorrupt));
  EXPECT_EQ(services.LastErrorCode(), 95);
  // A key search answers the same (it raised an exception before).
  services.ClearLastError();
  EXPECT_EQ(t.FindSortInfo(user, item, item), TQdbIndexSearch(TQdbEngineCode::IndexCorrupt));
  EXPECT_EQ(services.LastErrorCode(), 95);
  EXPECT_EQ(t.OpenIndex(user), TQdbEngineResult(TQdbEngineCode::IndexCorrupt));
}

TEST_F(BaseTableColumnsTest, AnInconsistentAutomaticIndexIsBuiltAgainFromItsSystemDefinition) {
  auto owned = Books();
  FilledTable& t = *owned;
  Fill(t, 10);
  const TQdbIndexNo inr = t.InrIndexNo();
  const int16_t user = SlotOf(t.CreateIndex(u"Years", u"Year", false, 0, nullptr));
  ASSERT_TRUE(inr >= 0 && user >= 0) << bench.Message(services);
  // The stored level's column type (the byte after column number and size) no longer
  // matches its column; the index files are closed until their next use.
  for (TQdbIndexNo slot : {inr, TQdbIndexNo(user)}) {
    t.GetIndexFile(slot)->Close();
    // ctFloat matches neither indexed column: the one index is on a record id, the other on a long
    // integer.
    const uint8_t wrongType[1] = {uint8_t(ctFloat)};
    testing_support::PatchFile(*bench.DataFileSystem(services), t.GetIndexFile(slot)->FileName(), 6 + 24 + 9 + 4,
                               wrongType);
  }
  // Success alone would not show a rebuild; the level's type further down does, being ctRecordId
  // again instead of the patched value.
  EXPECT_EQ(t.OpenIndex(inr), TQdbEngineResult::Success());
  EXPECT_TRUE(t.GetIndexFile(inr)->IsOpen);
  EXPECT_EQ(t.GetIndexFile(inr)->IndexDef()->Level(0).ColumnType, ctRecordId);
  // The same damage in a user index is reported instead of repaired, and its slot is marked lost.
  EXPECT_EQ(t.OpenIndex(user), TQdbEngineResult(TQdbEngineCode::InconsistentIndexDefinition));
  EXPECT_TRUE(t.GetIndexFile(user)->IsLost);
}

TEST_F(BaseTableColumnsTest, DropTempIndexesDropsTemporaryAndLostAutomaticIndexes) {
  // Books that note the slots reported as removed.
  struct ObservedBooks : FilledTable {
    using FilledTable::FilledTable;
    // Notes the slot, then passes the call on so that the base class still does its own part.
    void IndexRemoved(TQdbIndexNo indexNo) override {
      Removed.push_back(indexNo);
      FilledTable::IndexRemoved(indexNo);
    }
    std::vector<int> Removed;
  };
  // Called for creating the table alone: the returned object is destroyed at once, and the table
  // is opened again as the observing type.
  Books();
  auto owned = bench.Open<ObservedBooks>(services, u"Books");
  ObservedBooks& t = *owned;
  Fill(t, 5);
  const int16_t user = SlotOf(t.CreateIndex(u"Years", u"Year", false, 0, nullptr));
  const TQdbIndexNo inr = t.InrIndexNo();
  ASSERT_GE(inr, 0);
  const int16_t temp = SlotOf(t.CreateTempIndex(t.CreateSysIndexDef(-2)));
  ASSERT_GE(temp, 0);
  // The names are saved now because the slots answer null once the indexes are dropped.
  const std::u16string inrFile = t.GetIndexFile(inr)->FileName();
  const std::u16string tempFile = t.GetIndexFile(temp)->FileName();
  // The flag is set by hand on one automatic and one user index, to show that dropping treats them
  // differently: the automatic one goes, the user one stays.
  t.GetIndexFile(inr)->IsLost = true;
  t.GetIndexFile(user)->IsLost = true;

  // While another session has the table open, exclusive use is refused.
  t.CheckUnlock(os::CurrentTimeSource().TickCount() + 1000);  // the unlock thread finds it idle
  TQdbServices& otherSession = bench.AddSession();
  auto other = bench.Open(otherSession, u"Books");
  // A refusal is all or nothing: it returns false with an error code, and the temporary index
  // keeps its slot.
  EXPECT_FALSE(t.DropTempIndexes());
  EXPECT_EQ(services.LastErrorCode(), 103);
  EXPECT_NE(t.GetIndexFile(temp), nullptr);
  other->Close();
  EXPECT_TRUE(t.DropTempIndexes());
  EXPECT_EQ(t.GetIndexFile(temp), nullptr);
  EXPECT_EQ(t.GetIndexFile(inr), nullptr);
  EXPECT_FALSE(bench.DataFileSystem(services)->FileExists(inrFile));
  EXPECT_FALSE(bench.DataFileSystem(services)->FileExists(tempFile));
  // The comparison covers order as well: the temporary index is reported before the automatic one.
  EXPECT_EQ(t.Removed, (std::vector<int>{temp, inr}));
  ASSERT_NE(t.GetIndexFile(user), nullptr);  // a lost user index stays until it is dropped
  EXPECT_EQ(t.OpenIndex(user), TQdbEngineResult(TQdbEngineCode::IndexCorrupt));
  // The exclusive lock taken for dropping has been given back.
  EXPECT_EQ(t.ExclusiveLocks(), 0);
  EXPECT_FALSE(t.DropTempIndexes());  // nothing left to drop
}

TEST_F(BaseTableColumnsTest, RefusedDefinitionsLeaveNoFileBehind) {
  auto owned = Books([this](TQdbBaseTable& books) {
    EXPECT_EQ(books.AddColumn(u"Text", ctWideString, 5000, 0x20, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
  });
  FilledTable& t = *owned;
  Fill(t, 3);
  const int16_t indexes = t.GetIndexCount();  // its automatic ones
  auto memo = std::make_unique<TQdbSortDef>(u"ByNotes");
  // Column 5 is Notes. The definition is put together by hand, so it is CreateIndex itself that
  // has to turn the memo column down.
  memo->AddLevel(TQdbSortItem{uint8_t(ctMemo), 5, 4, false});
  memo->FSize = 8;
  EXPECT_EQ(t.CreateIndex(*memo, 0, nullptr), TQdbEngineResult(TQdbEngineCode::NonCritical));
  EXPECT_EQ(services.LastErrorCode(), 98);
  EXPECT_FALSE(bench.DataFileSystem(services)->FileExists(t.CalcIndexFileName(u"ByNotes")));

  // A variable-size key of 10003 bytes fits no index page.
  EXPECT_EQ(t.CreateIndex(u"ByText", u"Text", false, 0, nullptr), TQdbEngineResult(TQdbEngineCode::IndexDataTooLarge));
  EXPECT_EQ(services.LastErrorCode(), 11);
  EXPECT_NE(services.LastErrorMsg().find(u"at most 8184"), std::u16string::npos) << Utf8(services.LastErrorMsg());
  EXPECT_FALSE(bench.DataFileSystem(services)->FileExists(t.CalcIndexFileName(u"ByText")));
  // The refused attempts must not leave a slot occupied either.
  EXPECT_EQ(t.GetIndexCount(), indexes);
}

TEST(BaseTableSingleFileColumnsTest, IndexNamesASingleFileDatabaseCannotStoreAreRefusedBeforeAnyFileIsMade) {
  testing_support::BaseTableBench bench(true);
  TQdbServices& services = bench.AddSession();
  // "/" + 60 letters + ".qdbt" is a storable name; its index files add "!" and the index name.
  const std::u16string table(60, u'B');
  {
    // The block ends the defining object's life before the table is opened again by name.
    auto created = bench.NewTable(services, table);
    ASSERT_EQ(created->AddColumn(u"Year", ctLongInt, 4, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    bench.Create(*created);
  }
  auto t = bench.Open(services, table);
  const int16_t indexes = t->GetIndexCount();
  // Accepted: 60 letters, "!", "Year" and ".qdbi" make 70 characters.
  EXPECT_GE(SlotOf(t->CreateIndex(u"Year", u"Year", false, 0, nullptr)), 0) << bench.Message(services);
  // The first name makes 60 + 1 + 15 + 5 = 81 characters. The second makes 68, shorter than the
  // accepted 70, so its length cannot be the reason for the refusal.
  for (const char16_t* name : {u"PublicationYear", u"Kő"}) {  // 81 characters; a character 1252 lacks
    SCOPED_TRACE(Utf8(name));
    EXPECT_EQ(t->CreateIndex(name, u"Year", false, 0, nullptr), TQdbEngineResult(TQdbEngineCode::InvalidTableOrIndexName));
    EXPECT_EQ(services.LastErrorCode(), 58);
    EXPECT_NE(services.LastErrorMsg().find(table + u"!" + name + u".qdbi"), std::u16string::npos);
  }
  EXPECT_EQ(t->GetIndexCount(), indexes + 1);
  TvnFileSystem& database = *bench.DataFileSystem(services);
  TvnFindFileRec found;
  int files = 0;
  // Counts every entry in the database, so a file left behind by a refused index would show up
  // whatever its name.
  for (bool more = database.FindFirstFile(u"/*", 0, found); more; more = database.FindNextFile(found)) ++files;
  database.FindFileClose(found);
  EXPECT_EQ(files, 2);  // the table and its first index
}

TEST_F(BaseTableColumnsTest, BulkBuildsWalkSpreadRecordNumbersBatchByBatch) {
  // A table whose records live in a B+ data file, their record numbers their record ids,
  // and whose bulk builds sort ten keys a batch.
  struct SmallBatches : FilledTable {
    SmallBatches(TQdbServices* services, TQdbPageManager& pages) : FilledTable(services, pages) {
      // Ten keys in 40 bytes means the 95 records sort as nine full batches and a last one of
      // five, which covers both the joins between batches and a partly filled end.
      FBulkBatchBytes = 40;
    }
  };
  {
    auto created = bench.NewTable(services, u"Books");
    ASSERT_EQ(created->AddColumn(u"_XXX", ctRecordId, 1, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    ASSERT_EQ(created->AddColumn(u"Year", ctLongInt, 4, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    bench.Create(*created);
  }
  auto owned = bench.Open<SmallBatches>(services, u"Books");
  SmallBatches& t = *owned;
  for (int i = 1; i <= 95; ++i) {  // record numbers 2, 4, 6 ...
    std::vector<uint8_t> r = t.NewRecord();
    // The id must be set before Store, which files the record under it; doubling leaves every odd
    // number unused, up to the last record at 190.
    t.SetRecordId(r, 2 * i);
    // Year is column 2 in this table, not 3. As 95 is no multiple of 7, the years are distinct
    // here too.
    TvnMemory::WriteInt32(r, size_t(t.GetFieldPos(2)), 2000 + (i * 7) % 95);
    EXPECT_EQ(t.Store(r), 2 * i);
  }
  const int16_t slot = SlotOf(t.CreateIndex(u"Years", u"Year", false, 0, nullptr));
  ASSERT_GE(slot, 0) << Utf8(services.LastErrorMsg());
  std::vector<int32_t> order = t.Walk(slot);
  EXPECT_EQ(t.GetIndexFile(slot)->ItemCount(), 95);
  std::vector<uint8_t> r = t.NewRecord();
  std::vector<int32_t> years;
  // The years are collected in index order, so this has to happen before order itself is sorted
  // below.
  for (int32_t recNo : order) {
    ASSERT_TRUE(t.ReadRecord(recNo, r).Succeeded());
    years.push_back(TvnMemory::ReadInt32(r, size_t(t.GetFieldPos(2))));
  }
  EXPECT_TRUE(std::is_sorted(years.begin(), years.end()));
  // Sorting the record numbers allows a direct comparison with 2, 4 ... 190, which exposes a
  // record skipped or taken twice where two batches meet.
  std::sort(order.begin(), order.end());
  ASSERT_EQ(order.size(), 95u);
  for (int i = 0; i < 95; ++i) EXPECT_EQ(order[size_t(i)], 2 * (i + 1));  // each exactly once
}

TEST_F(BaseTableColumnsTest, AFailingReadStopsTheBuildInsteadOfIndexingAStaleRecord) {
  {
    // The block destroys the writing table object before the second bench opens the same folder.
    auto books = Books();
    Fill(*books, 1000);
  }
  // A session of another process (a cache of its own that must read the records) reads the
  // table through a file system that fails the reads from part-way through the records on.
  testing_support::BaseTableBench other(bench.dir, false);
  TQdbServices& reader = other.AddSession(7);
  testing_support::FaultInjectingFileSystem& faults = other.InjectFaults(reader);
  auto owned = other.Open<FilledTable>(reader, u"Books");
  FilledTable& t = *owned;
  const int16_t indexes = t.GetIndexCount();  // its automatic ones
  // Armed after opening, so that the reads made by opening the table do not count towards the 2.
  faults.FailRead(2, true);  // the first read of the build passes, the records' fail
  EXPECT_LT(SlotOf(t.CreateIndex(u"Years", u"Year", false, 0, nullptr)), 0);
  // Shows that the injected fault was really reached; without it the build could have failed for
  // another reason and the test would still pass.
  EXPECT_TRUE(faults.Struck());
  EXPECT_EQ(reader.LastErrorCode(), 2) << bench.Message(reader);
  EXPECT_EQ(t.GetIndexCount(), indexes);
  // Reads work again before the disk is checked, so the answer about the file does not come from a
  // failing file system.
  faults.StopFailing();
  EXPECT_FALSE(other.DataFileSystem(reader)->FileExists(t.CalcIndexFileName(u"Years")));
}

TEST_F(BaseTableColumnsTest, ALevelThreeTableHasFifteenIndexSlots) {
  auto owned = bench.NewTable(services, u"Books", 3);
  TQdbBaseTable& t = *owned;
  // Adds bare definitions named Ia to Io without building any file; they must land in slots 0 to
  // 14 in order, after which no free slot is left.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(t.AddIndex(TQdbSortDef(u"I" + std::u16string(1, char16_t(u'a' + i)))), TQdbEngineResult::Success(i));
  EXPECT_EQ(t.FindFreeIndexSlot(), -1);
  EXPECT_EQ(t.GetSysIndexNo(0), -1);
}

}  // namespace
