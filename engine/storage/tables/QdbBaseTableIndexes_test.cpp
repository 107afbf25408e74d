/*
 * Checks how a base table makes, finds, renames, moves, deletes and rebuilds its sorted and
 * full-text indexes, both in memory and on disk. A typical test builds a small table through the
 * bench, runs an index operation, and compares the engine result, the session's last error code,
 * the files present and the record order that Walk gives. Many tests then close the table and open
 * it again, so the final checks rest on what was stored and not on objects left in memory. The
 * expected lists hold record numbers, which count from 1 in the order the records were stored.
 * Tests that loop over kDatabases repeat the whole scenario for each entry, with file names that
 * depend on its level and on whether the database is a single file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/fulltext/QdbFullText.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/Time.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbBaseTableFiller.h"
#include "testing/QdbFullTextTables.h"
#include "testing/QdbTableDoubles.h"
#include "testing/QdbIndexSlot.h"

using testing_support::BaseTableBench;
using testing_support::FilledTable;

namespace {

using Database = testing_support::TableDatabase;
// Tests that need just one database take entry 0. Entry 2 serves where a level below 6 is wanted,
// so the order of the entries matters to those tests.
constexpr const auto& kDatabases = testing_support::kTableDatabases;

// Column numbers count from 1 in the order the constructor lists the columns. Notes is therefore
// 3, which the full-text tests write as a plain number.
constexpr int16_t kTitle = 1, kYear = 2;

// A database with the table "Books" (Title, Year, Notes, Cover; the index "ByYear" over
// Year) holding four books, or none.
class Books {
public:
  // The table is made and filled first, and only then reopened when fewer rights are asked for.
  // The order matters: with 0x07 the creation of "ByYear" would be refused, so a test of missing
  // rights still starts with that index and the books in place.
  explicit Books(const Database& db, uint16_t rights = 0x0F, bool withBooks = true)
      : bench(db.singleFile), level(db.level) {
    table_ = testing_support::CreateFilledTable(
        bench, bench.AddSession(), u"Books", level,
        {{u"Title", ctString, 40, u""}, {u"Year", ctLongInt, 0, u""}, {u"Notes", ctMemo, 0, u""}, {u"Cover", ctBlob, 0, u""}});
    table_->SetCatalog(&catalog);
    // The index is made while the table is still empty, so its keys come from the later Store
    // calls and not from a build over existing records.
    EXPECT_TRUE(table_->CreateUserIndex(u"ByYear", u"Year", false, 0, nullptr).Succeeded()) << Message();
    if (withBooks) StoreBooks();
    if (rights != 0x0F) Open(rights);
  }

  // Gives the record numbers that the expected lists rely on: 1 is "Egri csillagok" (1899), 2 is
  // "A kőszívű ember fiai" (1869), 3 is "Abigél" (1970) and 4 is "Az ajtó" (1987). By year that
  // makes 2, 1, 3, 4. Changing the order or a year here changes the expectations in many tests.
  void StoreBooks() {
    for (const auto& [title, year] : std::vector<std::pair<std::string, int32_t>>{
             {"Egri csillagok", 1899}, {"A kőszívű ember fiai", 1869}, {"Abigél", 1970}, {"Az ajtó", 1987}}) {
      std::vector<uint8_t> record = table_->NewRecord();
      table_->SetAnsiString(record, kTitle, title, false);
      table_->SetInt32(record, kYear, year, false);
      table_->Store(record);
    }
  }

  // Opens the table in a new session, so Services() and Message() afterwards speak for that
  // session and its own last error. A reference taken from Table() before the call is left
  // dangling and has to be fetched again.
  void Open(uint16_t rights = 0x0F) {
    // The old table is closed before the new one opens. Plain assignment would keep both open for
    // a moment, since the right-hand side is evaluated first.
    table_.reset();
    table_ = bench.Open<FilledTable>(bench.AddSession(), u"Books", level, rights);
    // The catalogue is set on the table object, so each newly opened table needs it again. Without
    // it the dictionary registered as "Words" could not be looked up.
    table_->SetCatalog(&catalog);
  }
  FilledTable& Table() { return *table_; }
  // The dictionary "Words" in the catalogue (any relation serves the full-text doubles).
  TQdbRelation& Words() {
    // Made at the first request and then kept, so repeated calls return the same relation and its
    // name is registered once. A test has to call Words() before it makes a full-text index,
    // because nothing else here registers the dictionary.
    if (!words_) {
      words_ = std::make_unique<testing_support::ReportRows>(Services());
      catalog.Register(*words_, u"Words");
    }
    return *words_;
  }
  TQdbServices& Services() { return *table_->Services(); }
  TvnFileSystem& Files() { return *bench.DataFileSystem(Services()); }
  std::string Message() { return BaseTableBench::Message(Services()); }
  // The name of a table file in this database.
  std::u16string File(const std::u16string& name) {
    // In a single-file database the path starts at the root of the file system inside that file.
    // Otherwise it is a real path in the bench's directory. Either form is meant for Files(),
    // which hands out the matching file system.
    return bench.SingleFile() ? u"/" + name : bench.dir.path16() + u"/" + name;
  }
  std::u16string IndexFile(const std::u16string& index) {
    // The name is table, exclamation mark, index, with an extension chosen by level:
    // "Books!ByYear.qdbi" from level 6 on, "Books!ByYear.ind" below.
    return File(u"Books!" + index + (level >= 6 ? u".qdbi" : u".ind"));
  }
  // Full-text files have extensions of their own, so a full-text index and a sorted index of the
  // same name would not share a file.
  std::u16string FullTextFile(const std::u16string& index) {
    return File(u"Books!" + index + (level >= 6 ? u".qdbf" : u".ift"));
  }

  // Members are destroyed in reverse order: the table goes first, then the dictionary, the
  // catalogue and the bench. Keep table_ last, so that the table closes while everything it refers
  // to still exists.
  BaseTableBench bench;
  int16_t level;
  testing_support::TestTableCatalog catalog;

private:
  std::unique_ptr<testing_support::ReportRows> words_;
  std::unique_ptr<FilledTable> table_;
};

std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

// The records a full-text result holds, ascending.
std::vector<int32_t> Hits(const TQdbFulltextResult& result) {
  // Record numbers count from 1 and MaxRecordCount() is itself a possible number, hence the
  // inclusive upper bound. The ascending scan makes the result directly comparable with a literal
  // list.
  std::vector<int32_t> found;
  for (int32_t r = 1; r <= result.MaxRecordCount(); ++r)
    if (result.IsIncluded(r)) found.push_back(r);
  return found;
}

// The table "Books" (Id, Title) open with user indexes over Title and the titles C, A and B.
std::unique_ptr<FilledTable> TitlesWithIds(BaseTableBench& bench, TQdbServices& services, int16_t level,
                                           std::initializer_list<const char16_t*> indexes) {
  // Below level 5 a record-id column needs its index description.
  auto opened = testing_support::CreateFilledTable(bench, services, u"Books", level,
                                                   {{u"Id", ctRecordId, 1, u"Title"}, {u"Title", ctString, 40, u""}});
  // The indexes exist before the first record, so each Store has to maintain them. The records
  // become 1 = C, 2 = A and 3 = B, which gives 2, 3, 1 by title and 1, 2, 3 in record order; the
  // two orders differ, so a mixed-up index shows in a Walk.
  for (const char16_t* name : indexes) EXPECT_TRUE(opened->CreateUserIndex(name, u"Title", false, 0, nullptr).Succeeded());
  for (const char* title : {"C", "A", "B"}) {
    std::vector<uint8_t> record = opened->NewRecord();
    opened->SetAnsiString(record, 2, title, false);
    opened->Store(record);
  }
  return opened;
}

// Stands in for another user of the table: it can object to the dropping of one chosen index, and
// it notes which drops were reported. The remaining callbacks do nothing because the tests here
// don't depend on them.
class RecordingListener : public IRelationListener {
public:
  void GetTag(std::u16string&) override {}
  void RecordMoved(int32_t, int32_t) override {}
  void RecordChanged(int32_t) override {}
  void RelationChanged() override {}
  void RelationEmptied() override {}
  // The flag is only ever cleared, not set, so an objection raised by another accessor before this
  // one would survive.
  void CanDropIndex(TQdbIndexNo indexNo, bool& allowed) override {
    if (indexNo == Busy) allowed = false;
  }
  void IndexDropped(TQdbIndexNo indexNo) override { Dropped.push_back(indexNo); }
  bool IsEditing(int32_t) override { return false; }

  // Slots count from 0, so -1 matches none of them and the listener objects to nothing.
  TQdbIndexNo Busy = -1;
  std::vector<TQdbIndexNo> Dropped;
};

}  // namespace

// The index is added after the four books are stored, so its keys have to come from a pass over
// existing records. The order is checked once on the table that built it and once after reopening.
TEST(QdbBaseTableIndexes, AUserIndexIsBuiltFromTheRecordsNamedByLevelListedAndFoundAfterReopening) {
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    Books books(db);
    FilledTable& table = books.Table();
    const TQdbEngineResult created = table.CreateUserIndex(u"ByTitle", u"Title", false, 0, nullptr);
    ASSERT_TRUE(created.Succeeded()) << books.Message();
    // On success the result carries the slot of the new index as its value.
    const TQdbIndexNo slot = TQdbIndexNo(created.Value());
    EXPECT_TRUE(books.Files().FileExists(books.IndexFile(u"ByTitle")));
    EXPECT_EQ(table.DataFile()->IndexNames(), (std::vector<std::u16string>{u"ByYear", u"ByTitle"}));
    // Collation order: "A kőszívű ..." < "Abigél" < "Az ajtó" < "Egri ...".
    EXPECT_EQ(table.Walk(slot), (std::vector<int32_t>{2, 3, 4, 1}));

    // Closing the table discards the objects in memory, so the two walks below rely on the index
    // files and the stored name list. The reference named table is no longer valid after this.
    books.Open();
    FilledTable& reopened = books.Table();
    // SlotOf turns the answer of GetIndexNo into a slot number, negative when there is no index of
    // that name. The check stops the test before Walk is given such a number.
    const int16_t found = SlotOf(reopened.GetIndexNo(u"ByTitle"));
    ASSERT_GE(found, 0);
    EXPECT_EQ(reopened.Walk(found), (std::vector<int32_t>{2, 3, 4, 1}));
    EXPECT_EQ(reopened.Walk(SlotOf(reopened.GetIndexNo(u"ByYear"))), (std::vector<int32_t>{2, 1, 3, 4}));
  }
}

// Each case gets a fresh database and fails for one reason only. Besides the error code, the test
// compares the last slot, the presence of the file and the name list with their state before the
// call, so a refusal that had done half the work would show.
TEST(QdbBaseTableIndexes, NewIndexRefusalsLeaveNoSlotAndNoFile) {
  const Database db = kDatabases[0];
  struct Case {
    const char* what;
    uint16_t rights;
    std::u16string name;
    std::u16string description;
    bool fileThere;
    int16_t code;
  };
  const std::vector<Case> cases = {
      {"no right to make indexes", 0x07, u"ByTitle", u"Title", false, 149},
      {"name of an index", 0x0F, u"ByYear", u"Title", false, 23},
      {"index file already there", 0x0F, u"ByTitle", u"Title", true, 22},
      {"not a user index name", 0x0F, u"sys_Title", u"Title", false, 176},
      {"no such column", 0x0F, u"ByTitle", u"Author", false, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Books books(db, c.rights);
    FilledTable& table = books.Table();
    if (c.fileThere) {
      // An empty file under the index's name is enough to cause the refusal. It belongs to no
      // index, so the name list doesn't mention it.
      const TvnFileHandle handle = books.Files().CreateFile(books.IndexFile(c.name));
      books.Files().CloseFile(handle);
    }
    const int16_t lastSlot = table.GetLastIndexNo();
    // For "ByYear" and for the prepared file the answer is true, for the other cases false.
    // Comparing with this value proves both that no file was created and that an existing one
    // wasn't removed.
    const bool fileBefore = books.Files().FileExists(books.IndexFile(c.name));
    // Clears whatever the setup left behind, so that the code checked below comes from the refused
    // call.
    books.Services().ClearLastError();
    EXPECT_TRUE(table.CreateUserIndex(c.name, c.description, false, 0, nullptr).Failed());
    EXPECT_EQ(books.Services().LastErrorCode(), c.code) << books.Message();
    EXPECT_EQ(table.GetLastIndexNo(), lastSlot);
    EXPECT_EQ(books.Files().FileExists(books.IndexFile(c.name)), fileBefore);
    EXPECT_EQ(table.DataFile()->IndexNames(), (std::vector<std::u16string>{u"ByYear"}));
  }
}

// Runs without the bit 0x08 that a user index needs. The same search is made three times: without
// permission to create it finds nothing, with tifoCreate it builds a temporary index, and the
// third call has to return that same slot.
TEST(QdbBaseTableIndexes, TemporaryIndexesNeedNoRightAndFindIndexMakesThemOnlyWhenAsked) {
  Books books(kDatabases[0], 0x07);
  FilledTable& table = books.Table();
  std::unique_ptr<TQdbSortDef> byTitle;
  ASSERT_EQ(table.CalcIndexDefinition(u"Title", false, byTitle), TQdbEngineResult::Success());
  // Starts as true so that the check after the failed search proves that FindIndex writes the flag
  // even when it answers -1.
  bool reverse = true;
  EXPECT_EQ(table.FindIndex(*byTitle, {}, reverse), -1);
  EXPECT_FALSE(reverse);
  TQdbIndexFindOptions create;
  create.set(tifoCreate);
  const TQdbSortNo made = table.FindIndex(*byTitle, create, reverse);
  ASSERT_GE(made, 0) << books.Message();
  EXPECT_EQ(table.GetIndexFile(made)->Name(), u"tmp001");
  EXPECT_EQ(table.GetIndexFile(made)->Kind(), tikTemporary);
  EXPECT_EQ(table.Walk(made), (std::vector<int32_t>{2, 3, 4, 1}));
  // Found again rather than made twice.
  EXPECT_EQ(table.FindIndex(*byTitle, create, reverse), made);
}

// "ByYear" and "ByYearTitle" both begin with Year, so the options and the direction decide which
// of them answers, if either does. "Title" finds nothing although "ByYearTitle" contains it: there
// it is only the second column, and the entries are not in title order as a whole.
TEST(QdbBaseTableIndexes, FindIndexMatchesCoveringExactAndReversedOrdersAndTheNativeOrder) {
  Books books(kDatabases[0]);
  FilledTable& table = books.Table();
  const TQdbEngineResult created = table.CreateUserIndex(u"ByYearTitle", u"Year,Title", false, 0, nullptr);
  ASSERT_TRUE(created.Succeeded()) << books.Message();
  const TQdbIndexNo both = TQdbIndexNo(created.Value());
  const TQdbIndexNo byYear = SlotOf(table.GetIndexNo(u"ByYear"));
  auto def = [&](const std::u16string& description) {
    std::unique_ptr<TQdbSortDef> d;
    EXPECT_EQ(table.CalcIndexDefinition(description, false, d), TQdbEngineResult::Success()) << Utf8(description);
    return d;
  };
  auto options = [](std::initializer_list<TQdbIndexFindOption> list) {
    TQdbIndexFindOptions o;
    for (TQdbIndexFindOption option : list) o.set(option);
    return o;
  };
  struct Case {
    std::u16string description;
    TQdbIndexFindOptions options;
    TQdbSortNo slot;
    bool reverse;
  };
  // Without options "-Year" is answered by the ascending index with the reverse flag set, meaning
  // it is to be read backwards. With tifoNoReverse the same request has no match and gives -1.
  const std::vector<Case> cases = {
      {u"Year", {}, byYear, false},
      {u"Year,Title", options({tifoExact}), both, false},
      {u"Year", options({tifoExact}), byYear, false},
      {u"-Year", {}, byYear, true},
      {u"-Year", options({tifoNoReverse}), -1, false},
      {u"Title", {}, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.description));
    // Starts as the opposite of the expected value, so a call that left the flag untouched would
    // fail the comparison.
    bool reverse = !c.reverse;
    EXPECT_EQ(table.FindIndex(*def(c.description), c.options, reverse), c.slot);
    EXPECT_EQ(reverse, c.reverse);
  }
  // A B+ data file's records run in the order of their ids: the native order answers 100
  // when special orders are asked for.
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto opened = testing_support::CreateFilledTable(bench, services, u"Ids", 6, {{u"_XXX", ctRecordId, 1, u""}});
  std::unique_ptr<TQdbSortDef> byId;
  ASSERT_EQ(opened->CalcIndexDefinition(u"_XXX", false, byId), TQdbEngineResult::Success());
  bool reverse = false;
  EXPECT_EQ(opened->FindIndex(*byId, options({tifoIncludeSpecial}), reverse), TQdbRelation::kNativeOrder);
  // Without tifoIncludeSpecial the answer has to be a real index, and the same definition leads to
  // the slot of the inr index instead of the native order.
  EXPECT_EQ(opened->FindIndex(*byId, options({tifoNoOpen}), reverse), opened->InrIndexNo());
}

// The first attempt is vetoed by the listener and must change nothing; the second succeeds. After
// it the slot still exists as a number but holds a null index, so code that loops over slots has
// to allow for gaps. Once the table is reopened the gap is gone and the last slot is -1.
TEST(QdbBaseTableIndexes, DeleteIndexRemovesFileSlotAndNameAndTellsTheAccessors) {
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    Books books(db);
    FilledTable& table = books.Table();
    RecordingListener listener;
    table.AddAccessor(&listener);
    const TQdbIndexNo byYear = SlotOf(table.GetIndexNo(u"ByYear"));
    listener.Busy = byYear;
    EXPECT_EQ(table.DeleteIndex(byYear), TQdbEngineResult(TQdbEngineCode::IndexInUse));
    EXPECT_TRUE(books.Files().FileExists(books.IndexFile(u"ByYear")));
    listener.Busy = -1;
    ASSERT_EQ(table.DeleteIndex(byYear), TQdbEngineResult::Success()) << books.Message();
    EXPECT_EQ(table.GetIndexFile(byYear), nullptr);
    EXPECT_FALSE(books.Files().FileExists(books.IndexFile(u"ByYear")));
    EXPECT_TRUE(table.DataFile()->IndexNames().empty());
    // Exactly one entry means that the vetoed attempt was not reported as a drop.
    EXPECT_EQ(listener.Dropped, (std::vector<TQdbIndexNo>{byYear}));
    // The listener is a local object that dies before books does, and Open() below destroys the
    // table, so it's taken off the accessor list while both still exist.
    table.RemoveAccessor(&listener);
    books.Open();
    EXPECT_EQ(books.Table().GetLastIndexNo(), -1);
  }
}

// The inr index belongs to the table itself, so its deletion is refused with error 34 and its file
// stays on disk.
TEST(QdbBaseTableIndexes, AutomaticIndexesAreNotDeleted) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto opened = testing_support::CreateFilledTable(bench, services, u"Books", 6,
                                                   {{u"Id", ctRecordId, 1, u""}, {u"Title", ctString, 40, u""}});
  EXPECT_EQ(opened->DeleteIndex(opened->InrIndexNo()), TQdbEngineResult(TQdbEngineCode::PermissionNotGranted));
  EXPECT_EQ(services.LastErrorCode(), 34);
  EXPECT_TRUE(std::filesystem::exists(bench.dir.file("Books!sys_Inr.qdbi")));
}

// Three refusals come first: the name of an open index, the name of a stray file, and a name with
// the system prefix. Each has its own result code. The rename that follows keeps the slot number,
// so byYear stays valid, and the new name takes the old one's place in the name list.
TEST(QdbBaseTableIndexes, RenameIndexMovesItsFileAndNameAndRefusesToOverwrite) {
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    Books books(db);
    FilledTable& table = books.Table();
    const TQdbIndexNo byYear = SlotOf(table.GetIndexNo(u"ByYear"));
    ASSERT_TRUE(table.CreateUserIndex(u"ByTitle", u"Title", false, 0, nullptr).Succeeded());
    EXPECT_EQ(table.RenameIndex(byYear, u"ByTitle"), TQdbEngineResult(TQdbEngineCode::IndexAlreadyOpen));
    // A file of that name that no index owns is not overwritten.
    const TvnFileHandle handle = books.Files().CreateFile(books.IndexFile(u"Stray"));
    books.Files().CloseFile(handle);
    EXPECT_EQ(table.RenameIndex(byYear, u"Stray"), TQdbEngineResult(TQdbEngineCode::IndexFileExists));
    EXPECT_EQ(table.RenameIndex(byYear, u"sys_Year"), TQdbEngineResult(TQdbEngineCode::InvalidIndexName));
    ASSERT_EQ(table.RenameIndex(byYear, u"Published"), TQdbEngineResult::Success()) << books.Message();
    EXPECT_FALSE(books.Files().FileExists(books.IndexFile(u"ByYear")));
    EXPECT_TRUE(books.Files().FileExists(books.IndexFile(u"Published")));
    EXPECT_EQ(table.DataFile()->IndexNames(), (std::vector<std::u16string>{u"Published", u"ByTitle"}));
    // The keys are untouched by the rename: the order by year is the same as before, read through
    // the same slot.
    EXPECT_EQ(table.Walk(byYear), (std::vector<int32_t>{2, 1, 3, 4}));
    books.Open();
    EXPECT_EQ(books.Table().Walk(SlotOf(books.Table().GetIndexNo(u"Published"))), (std::vector<int32_t>{2, 1, 3, 4}));
  }
}

// Moving an index takes it out of its slot and shifts the ones between by one towards the gap.
// From 5 to 2, E lands in slot 2 and B, C and D each go up by one; from 2 to 5 the same shift runs
// backwards and restores the first order.
TEST(QdbBaseTableIndexes, MoveIndexShiftsTheSlotsBetweenAndTheSystemIndexNumbersFollow) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto opened = testing_support::CreateFilledTable(bench, services, u"Books", 6,
                                                   {{u"Id", ctRecordId, 1, u""}, {u"Title", ctString, 40, u""}});
  for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"})
    ASSERT_TRUE(opened->CreateUserIndex(name, u"Title", false, 0, nullptr).Succeeded());
  auto names = [&] {
    std::u16string all;
    for (int16_t i = 0; i <= opened->GetLastIndexNo(); ++i) all += opened->GetIndexFile(i)->Name() + u" ";
    return Utf8(all);
  };
  // sys_Inr is slot 0 (the record-id index is the inr index without an id description).
  ASSERT_EQ(names(), "sys_Inr A B C D E ");
  opened->MoveIndex(5, 2);
  EXPECT_EQ(names(), "sys_Inr A E B C D ");
  opened->MoveIndex(2, 5);
  EXPECT_EQ(names(), "sys_Inr A B C D E ");
  // Here the moved index is a system one. A, B and C each drop by one slot, sys_Inr ends in slot
  // 3, and the table's stored numbers for the inr and the id index have to change with it.
  opened->MoveIndex(0, 3);
  EXPECT_EQ(names(), "A B C sys_Inr D E ");
  EXPECT_EQ(opened->InrIndexNo(), 3);
  EXPECT_EQ(opened->IdIndexNo(), 3);
}

// Three situations meet in one table: an index that is merely marked for rebuilding, an emptied
// slot, and indexes whose files are gone. The rebuild must pass over the empty slot, restore the
// automatic index, and report the user index it can't restore while still finishing the others.
TEST(QdbBaseTableIndexes, RegenIndexNeedsTheRightRebuildsLostAutomaticIndexesAndReportsLostUserIndexes) {
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    BaseTableBench bench(db.singleFile);
    TQdbServices& services = bench.AddSession();
    auto opened = TitlesWithIds(bench, services, db.level, {u"ByTitle", u"Spare", u"Lost"});
    ASSERT_EQ(opened->DeleteIndex(SlotOf(opened->GetIndexNo(u"Spare"))), TQdbEngineResult::Success());  // an empty slot between
    opened.reset();

    // Without the right nothing changes.
    auto refused = bench.Open<FilledTable>(services, u"Books", db.level, 0x07);
    TQdbIndexFile& byTitle = *refused->GetIndexFile(SlotOf(refused->GetIndexNo(u"ByTitle")));
    // The index is opened before its mark is set, and the refused rebuild must leave that mark as
    // it was.
    ASSERT_TRUE(refused->CheckIndexOpen(SlotOf(refused->GetIndexNo(u"ByTitle")), true));
    byTitle.SetNeedsRebuild(true);
    EXPECT_EQ(refused->RegenIndex(nullptr), TQdbEngineResult(TQdbEngineCode::PermissionNotGranted));
    EXPECT_TRUE(byTitle.NeedsRebuild());
    // Closes the table before files are deleted. The reference byTitle ends with it, which is why
    // the index is looked up again further down.
    refused.reset();

    // "Lost" loses its file while the table is closed (its definition lived only there); the
    // inr index is lost while the table is open.
    TvnFileSystem& files = *bench.DataFileSystem(services);
    const std::u16string ext = db.level >= 6 ? u".qdbi" : u".ind";
    // The paths are put together by hand because this table comes from the bench and not from the
    // Books fixture.
    const std::u16string dir = db.singleFile ? u"/" : bench.dir.path16() + u"/";
    ASSERT_TRUE(files.DeleteFile(dir + u"Books!Lost" + ext));
    auto rebuilt = bench.Open<FilledTable>(services, u"Books", db.level);
    TQdbIndexFile& inr = *rebuilt->GetIndexFile(rebuilt->InrIndexNo());
    inr.Close();
    ASSERT_TRUE(files.DeleteFile(inr.FileName()));
    // The test sets the mark itself, since the file vanished while the table was open. RegenIndex
    // has to clear it and write the file again.
    inr.IsLost = true;
    services.ClearLastError();
    // NonCritical means that the work was done apart from something worth reporting: error 95,
    // whose message names "Lost". The checks that follow show that the inr index and "ByTitle"
    // were rebuilt all the same.
    EXPECT_EQ(rebuilt->RegenIndex(nullptr), TQdbEngineResult(TQdbEngineCode::NonCritical));
    EXPECT_EQ(services.LastErrorCode(), 95) << BaseTableBench::Message(services);
    EXPECT_NE(services.LastErrorMsg().find(u"Lost"), std::u16string::npos);
    EXPECT_FALSE(inr.IsLost);
    EXPECT_TRUE(files.FileExists(inr.FileName()));
    EXPECT_EQ(rebuilt->Walk(rebuilt->InrIndexNo()), (std::vector<int32_t>{1, 2, 3}));
    const TQdbIndexNo user = SlotOf(rebuilt->GetIndexNo(u"ByTitle"));
    EXPECT_EQ(rebuilt->Walk(user), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_FALSE(rebuilt->GetIndexFile(user)->NeedsRebuild());
  }
}

// Deleting a key that isn't there is tolerated but taken as a sign that the index doesn't match
// its records, so the index is marked. What follows depends on the kind: the inr index is no
// longer marked after the next open, while the user index keeps its mark, still gives its order,
// and is put right by RegenIndex.
TEST(QdbBaseTableIndexes, AMissingKeyMarksTheIndexAutomaticOnesAreRebuiltAtTheNextOpenUserOnesStayInUse) {
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    BaseTableBench bench(db.singleFile);
    TQdbServices& services = bench.AddSession();
    auto opened = TitlesWithIds(bench, services, db.level, {u"ByTitle"});
    const TQdbIndexNo byTitle = SlotOf(opened->GetIndexNo(u"ByTitle"));
    // A record change deletes a key neither index holds: the deletion goes through.
    for (TQdbIndexNo slot : {byTitle, opened->InrIndexNo()}) {
      TQdbIndexFile& index = *opened->GetIndexFile(slot);
      std::vector<uint8_t> record = opened->NewRecord(), item = index.CreateLongIndexInfo();
      // Title "Z", id 77 and record number 9 match none of the three stored records, so the key
      // built from them can't be found in either index.
      opened->SetAnsiString(record, 2, "Z", false);
      opened->SetRecordId(record, 77);
      opened->CalcIndexInfo(record, *index.IndexDef(), 9, item);
      // The direct call to the index works under the table's write lock, which a normal record
      // change would hold at this point.
      ASSERT_TRUE(opened->BeginWrite(true).Succeeded());
      // Success with the number 0 lets the surrounding record change go on. The item count of 3
      // below confirms that no other key was removed in its place.
      EXPECT_EQ(index.Loesche_Index(item), TQdbEngineResult::Success(0));
      opened->EndWrite();
      EXPECT_TRUE(index.NeedsRebuild());
      EXPECT_EQ(index.ItemCount(), 3);
    }
    opened.reset();

    auto reopened = bench.Open<FilledTable>(services, u"Books", db.level);
    EXPECT_FALSE(reopened->GetIndexFile(reopened->InrIndexNo())->NeedsRebuild());
    const TQdbIndexNo user = SlotOf(reopened->GetIndexNo(u"ByTitle"));
    // The user index is opened before its mark is read, here and again after the rebuild.
    ASSERT_TRUE(reopened->CheckIndexOpen(user, true));
    EXPECT_TRUE(reopened->GetIndexFile(user)->NeedsRebuild());
    EXPECT_EQ(reopened->Walk(user), (std::vector<int32_t>{2, 3, 1}));
    ASSERT_EQ(reopened->RegenIndex(nullptr), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    ASSERT_TRUE(reopened->CheckIndexOpen(user, true));
    EXPECT_FALSE(reopened->GetIndexFile(user)->NeedsRebuild());
    EXPECT_EQ(reopened->Walk(user), (std::vector<int32_t>{2, 3, 1}));
  }
}

// Several system names can stand for one physical index, and this call gives the name of the index
// that really serves. "sys_FKWriter" and "ByTitle" come back unchanged although the test defines
// neither, so a returned name doesn't prove that the index exists. "sys_In2" gives an empty
// string.
TEST(QdbBaseTableIndexes, GetRealIndexNameResolvesSystemNames) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto table = bench.NewTable<FilledTable>(services, u"Books");
  ASSERT_EQ(table->AddColumn(u"Id", ctRecordId, 1, 0x40, u"Code", u""), TQdbEngineResult::Success());
  ASSERT_EQ(table->AddColumn(u"Code", ctString, 10, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(table->AddColumn(u"Author", ctLink, 4, 0, u"Authors", u""), TQdbEngineResult::Success());
  TQdbNamedDefs keys, foreignKeys;
  keys.Add(new TQdbCandidateKeyDef(u"", u"Code", true));
  bench.Create(*table, keys, foreignKeys);
  auto opened = bench.Open<FilledTable>(services, u"Books");
  struct Case {
    std::u16string name, real;
  };
  for (const Case& c : {Case{u"sys_Primary", u"sys_Primary"},
                        // The record-id index is the primary key's index: both are over Code.
                        Case{u"sys_Id", u"sys_Primary"},
                        Case{u"sys_Inr", u"sys_Inr"}, Case{u"sys_In1", u"sys_In1"}, Case{u"sys_In2", u""},
                        Case{u"sys_FKWriter", u"sys_FKWriter"}, Case{u"ByTitle", u"ByTitle"}}) {
    SCOPED_TRACE(Utf8(c.name));
    EXPECT_EQ(opened->GetRealIndexName(c.name), c.real);
  }
}

// ----- full-text indexes -----

TEST(QdbBaseTableIndexes, FullTextIndexesAreMadeListedFoundAndDeleted) {
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    // While this object lives, the full-text indexes are test doubles collected in Made. It's
    // declared before the table, so it's also destroyed after it.
    testing_support::ScopedFullTextIndexFactory factory;
    Books books(db, 0x0F, false);
    FilledTable& table = books.Table();
    books.Words();
    // Separators are only passed from level 6 on; with them the creation would fail at a lower
    // level.
    const std::u16string separators = db.level >= 6 ? u"#" : u"";
    const TQdbEngineResult made = table.NewFullTextIndex(u"Texts", u"Title, Notes", u"Words", separators, nullptr, 0);
    ASSERT_EQ(made, TQdbEngineResult::Success(1)) << books.Message();
    EXPECT_TRUE(books.Files().FileExists(books.FullTextFile(u"Texts")));
    EXPECT_EQ(table.DataFile()->IndexNames(),
              (std::vector<std::u16string>{u"ByYear", db.level >= 6 ? u"Texts.qdbf" : u"Texts.ift"}));
    EXPECT_EQ(table.GetFullTextIndexNo(u"TEXTS"), 1);
    // An index answers when it covers all the requested columns. It holds columns 1 and 3, so
    // Title alone finds it, while Title with Year gives -1.
    EXPECT_EQ(table.FindFtIndexNo({kTitle}), 1);
    EXPECT_EQ(table.FindFtIndexNo({kTitle, kYear}), -1);
    ASSERT_EQ(factory.Made.size(), 1u);
    EXPECT_EQ(factory.Made[0]->Dictionary, &books.Words());
    // The blank after the comma in "Title, Notes" doesn't become part of a column name: the list
    // resolves to columns 1 and 3.
    EXPECT_EQ(factory.Made[0]->Columns(), (TQdbColumnNoList{1, 3}));

    // Set up again from the name list.
    books.Open();
    FilledTable& reopened = books.Table();
    ASSERT_EQ(reopened.GetFullTextIndexCount(), 1);
    EXPECT_EQ(reopened.GetFullTextIndex(1)->Name(), u"Texts");
    EXPECT_EQ(reopened.GetFullTextIndex(1)->FileName(), books.FullTextFile(u"Texts"));

    ASSERT_EQ(reopened.DeleteFulltextIndex(1), TQdbEngineResult::Success()) << books.Message();
    EXPECT_FALSE(books.Files().FileExists(books.FullTextFile(u"Texts")));
    EXPECT_EQ(reopened.DataFile()->IndexNames(), (std::vector<std::u16string>{u"ByYear"}));
    EXPECT_EQ(reopened.GetFullTextIndexNo(u"Texts"), 0);
  }
}

// Each refusal has to leave the table as it was, so the cases can share one table and run one
// after another.
TEST(QdbBaseTableIndexes, FullTextIndexRefusalsLeaveNoFileAndNoEntry) {
  testing_support::ScopedFullTextIndexFactory factory;
  Books books(kDatabases[0], 0x0F, false);
  FilledTable& table = books.Table();
  books.Words();
  struct Case {
    const char* what;
    std::u16string name, fields, dictionary;
    int16_t code;
  };
  const std::vector<Case> cases = {
      {"a field that is no column", u"Texts", u"Title,Author", u"Words", 14},
      {"the name of an index", u"ByYear", u"Title", u"Words", 23},
      {"no dictionary", u"Texts", u"Title", u"Nowhere", 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    books.Services().ClearLastError();
    EXPECT_TRUE(table.NewFullTextIndex(c.name, c.fields, c.dictionary, u"", nullptr, 0).Failed());
    EXPECT_EQ(books.Services().LastErrorCode(), c.code) << books.Message();
    EXPECT_FALSE(books.Files().FileExists(books.FullTextFile(c.name)));
    EXPECT_EQ(table.GetFullTextIndexCount(), 0);
    // Creating answers the refusal's own code.
    EXPECT_EQ(table.CreateFullTextIndex(c.name, c.fields, c.dictionary, u"", nullptr, 0).Number(), -c.code);
  }
  // Below level 6 separators are not kept: the index is not made.
  Books old(kDatabases[2], 0x0F, false);
  old.Words();
  EXPECT_TRUE(old.Table().NewFullTextIndex(u"Texts", u"Title", u"Words", u"#", nullptr, 0).Failed());
  EXPECT_EQ(old.Services().LastErrorCode(), 117);
  EXPECT_FALSE(old.Files().FileExists(old.FullTextFile(u"Texts")));
}

// Separates two negative answers of FindFtIndexNo: -1 says that no index covers the columns, -9999
// that a suitable one is listed but can't be opened. A caller mustn't take either for an index
// number.
TEST(QdbBaseTableIndexes, AFullTextIndexThatCannotBeOpenedIsAnErrorNotANumber) {
  testing_support::ScopedFullTextIndexFactory factory;
  Books books(kDatabases[0], 0x0F, false);
  books.Words();
  ASSERT_EQ(books.Table().NewFullTextIndex(u"Texts", u"Title", u"Words", u"", nullptr, 0), TQdbEngineResult::Success(1))
      << books.Message();
  books.Open();
  // The file is removed after the table has been opened, so the index is already set up from the
  // name list and its absence shows only when the index is needed.
  ASSERT_TRUE(books.Files().DeleteFile(books.FullTextFile(u"Texts")));
  books.Services().ClearLastError();
  EXPECT_EQ(books.Table().FindFtIndexNo({kTitle}), -9999);
  EXPECT_EQ(books.Services().LastErrorCode(), 28);
  TQdbFulltextResult result(0);
  EXPECT_EQ(books.Table().SearchFullText({kTitle}, u"Egri", result, 0, nullptr), TQdbEngineResult(TQdbEngineCode::NonCritical));
}

// The records are stored after the index was made, and the words are then put in by hand, so the
// search is tested apart from the filling of the index.
TEST(QdbBaseTableIndexes, FullTextSearchFindsTheRecordsOfTheIndexByColumns) {
  testing_support::ScopedFullTextIndexFactory factory;
  Books books(kDatabases[0], 0x0F, false);
  FilledTable& table = books.Table();
  books.Words();
  ASSERT_EQ(table.NewFullTextIndex(u"Texts", u"Title,Notes", u"Words", u"", nullptr, 0), TQdbEngineResult::Success(1))
      << books.Message();
  books.StoreBooks();
  // The words as a refresh would have put them: titles in column 1, notes in column 3.
  testing_support::TestFullTextIndex& index = *factory.Made[0];
  index.StartScan();
  // Each entry carries a column number and its text in a narrow or a wide string. "Egri" is in the
  // title of record 1 and only in the notes of record 4, while "ostrom" is only in the notes of
  // record 1.
  index.InsertStrings({{kTitle, "Egri csillagok", u""}, {3, "", u"ostrom"}}, 1);
  index.InsertStrings({{kTitle, "Az ajto", u""}, {3, "Egri konyv", u""}}, 4);
  index.ApplyScan(nullptr, 0, 2, 2);
  struct Case {
    TQdbColumnNoList columns;
    std::u16string expression;
    std::vector<int32_t> hits;
  };
  // The requested columns choose the index but don't narrow the hits here: a search over Title
  // also returns record 4, which has the word only in its notes. An empty column list accepts the
  // index as well.
  for (const Case& c : {Case{{}, u"Egri", {1, 4}}, Case{{kTitle}, u"Egri", {1, 4}}, Case{{}, u"ostrom", {1}}}) {
    SCOPED_TRACE(Utf8(c.expression));
    TQdbFulltextResult result(0);
    ASSERT_EQ(table.SearchFullText(c.columns, c.expression, result, 1, nullptr), TQdbEngineResult::Success()) << books.Message();
    EXPECT_EQ(Hits(result), c.hits);
  }
  TQdbFulltextResult result(0);
  // No full-text index covers Year, so the search is refused. It doesn't come back as a successful
  // search with no hits.
  EXPECT_EQ(table.SearchFullText({kYear}, u"Egri", result, 1, nullptr), TQdbEngineResult(TQdbEngineCode::NoSuitableIndex));
  Books old(kDatabases[2], 0x0F, false);
  old.Words();
  ASSERT_EQ(old.Table().NewFullTextIndex(u"Texts", u"Title", u"Words", u"", nullptr, 0), TQdbEngineResult::Success(1))
      << old.Message();
  // The index does cover Title, but at this level a search that names columns is refused before
  // the index is used.
  EXPECT_EQ(old.Table().SearchFullText({kTitle}, u"Egri", result, 1, nullptr),
            TQdbEngineResult(TQdbEngineCode::FeatureNotSupportedByLevel));
  // The message names the table that cannot search by column, then the feature.
  EXPECT_EQ(old.Message(),
            "\"Books\" uses a feature that is not supported by tables of this level: Column-sensitive full-text search");
}

// The index is created over existing records, so the creation itself has to read titles and memos.
// The expected 9 words are 4 from record 1, 4 new ones from record 2, where "regenye" occurs
// again, and 1 from record 3.
TEST(QdbBaseTableIndexes, AFullTextIndexIsFilledFromTheRecordsTheirTextsAndMemos) {
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    testing_support::ScopedFullTextIndexFactory factory;
    Books books(db, 0x0F, false);
    FilledTable& table = books.Table();
    for (const auto& [title, notes] : std::vector<std::pair<std::string, std::string>>{
             {"Egri csillagok", "Gardonyi regenye"}, {"Az ajto", "Szabo Magda regenye"}, {"Abigel", ""}}) {
      std::vector<uint8_t> record = table.NewRecord();
      table.SetAnsiString(record, kTitle, title, false);
      // The memo is written under a write lock and before Store, so that the record already refers
      // to its memo when it's stored. An empty text leaves the column unset.
      ASSERT_TRUE(table.BeginWrite(true).Succeeded());
      if (!notes.empty()) table.SetMemo(record, 3, notes);
      table.EndWrite();
      table.Store(record);
    }
    books.Words();
    // The callback has to convert to a plain function pointer and so can't capture anything. A
    // static vector can be reached without a capture, but it outlives the loop pass and has to be
    // cleared for each database.
    static std::vector<int32_t> progress;
    progress.clear();
    auto report = [](int32_t done, int32_t total, intptr_t param) -> int16_t {
      EXPECT_EQ(param, 42);
      // Packs both numbers into one value, done times 100 plus the total, so a single comparison
      // checks the pair.
      progress.push_back(done * 100 + total);
      return 0;
    };
    ASSERT_EQ(table.NewFullTextIndex(u"Texts", u"Title,Notes", u"Words", u"", report, 42), TQdbEngineResult::Success(1))
        << books.Message();
    const auto& index = *factory.Made[0];
    using Records = std::map<int32_t, int>;
    EXPECT_EQ(index.Words.at(u"regenye"), (Records{{1, 1}, {2, 1}}));
    EXPECT_EQ(index.Words.at(u"Abigel"), (Records{{3, 1}}));
    EXPECT_EQ(index.Words.size(), 9u);
    EXPECT_EQ(progress.front(), 3);    // 0 of 3
    EXPECT_EQ(progress.back(), 303);   // 3 of 3

    // A refresh starts again from the records as they are.
    std::vector<uint8_t> record = table.NewRecord();
    table.SetAnsiString(record, kTitle, "Regenye", false);
    table.Store(record);
    // The new record is missing from the index until the refresh. Words keep their case, so
    // "Regenye" becomes an entry of its own with record 4, and the old entry still counts each
    // record once, which shows that the refresh didn't add to the earlier contents.
    ASSERT_EQ(table.RefreshAllFulltextIndexes(), TQdbEngineResult::Success()) << books.Message();
    EXPECT_EQ(index.Words.at(u"Regenye"), (Records{{4, 1}}));
    EXPECT_EQ(index.Words.at(u"regenye"), (Records{{1, 1}, {2, 1}}));
  }
}

// The words are all different, so none can be merged and the collected amount keeps growing. Two
// flushes for 30 records show that the work is written in portions and not once per record.
TEST(QdbBaseTableIndexes, ARefreshOverManyWordsAppliesAndFlushesInParts) {
  testing_support::ScopedFullTextIndexFactory factory;
  Books books(kDatabases[0], 0x0F, false);
  FilledTable& table = books.Table();
  // 30 records of 400 different words each: 12000 words in all.
  for (int r = 0; r < 30; ++r) {
    std::string notes;
    // The numbers run on across the records: the last one is 29 * 400 + 399 = 11999, in record 30.
    // Finding that word at the end proves that the last portion was applied too.
    for (int w = 0; w < 400; ++w) notes += "w" + std::to_string(r * 400 + w) + " ";
    std::vector<uint8_t> record = table.NewRecord();
    ASSERT_TRUE(table.BeginWrite(true).Succeeded());
    table.SetMemo(record, 3, notes);
    table.EndWrite();
    table.Store(record);
  }
  books.Words();
  ASSERT_EQ(table.NewFullTextIndex(u"Texts", u"Notes", u"Words", u"", nullptr, 0), TQdbEngineResult::Success(1))
      << books.Message();
  const auto& index = *factory.Made[0];
  EXPECT_EQ(index.Words.size(), 12000u);
  EXPECT_EQ(index.Flushes, 2);
  EXPECT_EQ(index.Words.at(u"w11999"), (std::map<int32_t, int>{{30, 1}}));
}

// Deleting record 2 leaves two records with the ids 1 and 3. A refresh that counted from 1 up to
// the number of records would stop at 2 and miss "harom", so the exact word map shows that the
// existing ids are followed.
TEST(QdbBaseTableIndexes, AFullTextRefreshOfABPlusDataFileWalksItsRecordIds) {
  testing_support::ScopedFullTextIndexFactory factory;
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto opened = testing_support::CreateFilledTable(bench, services, u"Ids", 6,
                                                   {{u"_XXX", ctRecordId, 1, u""}, {u"Title", ctString, 40, u""}});
  testing_support::TestTableCatalog catalog;
  opened->SetCatalog(&catalog);
  testing_support::ReportRows words(services);
  catalog.Register(words, u"Words");
  for (const char* title : {"egy", "ketto", "harom"}) {
    std::vector<uint8_t> record = opened->NewRecord();
    opened->SetAnsiString(record, 2, title, false);
    opened->Store(record);
  }
  std::vector<uint8_t> second = opened->NewRecord();
  // The record is read first because DeleteRecord is given its contents along with its number.
  ASSERT_TRUE(opened->ReadRecord(2, second).Succeeded());
  ASSERT_TRUE(opened->DeleteRecord(second, 2).Succeeded()) << BaseTableBench::Message(services);
  ASSERT_EQ(opened->NewFullTextIndex(u"Texts", u"Title", u"Words", u"", nullptr, 0), TQdbEngineResult::Success(1))
      << BaseTableBench::Message(services);
  const auto& index = *factory.Made[0];
  EXPECT_EQ(index.Words, (std::map<std::u16string, std::map<int32_t, int>>{{u"egy", {{1, 1}}}, {u"harom", {{3, 1}}}}));
  TQdbFulltextResult result(0);
  ASSERT_EQ(opened->SearchFullText({}, u"harom", result, 1, nullptr), TQdbEngineResult::Success());
  // The result object was made with room for 0 records, so the search has to enlarge it until the
  // highest id fits. The size itself may be larger than 3.
  EXPECT_GE(result.MaxRecordCount(), 3);
  EXPECT_TRUE(result.IsIncluded(3));
  EXPECT_FALSE(result.IsIncluded(1));
}

// Two sessions have the table open and one of them adds an index. The other keeps its old list
// until it takes its next lock, and then picks up the new index without being reopened.
TEST(QdbBaseTableIndexes, AnotherSessionFindsANewIndexAtItsNextLock) {
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    Books books(db);
    // The catalogue's unlock thread would find the table idle: its deferred levels go.
    auto idle = [](TQdbBaseTable& table) { table.CheckUnlock(os::CurrentTimeSource().TickCount() + 1000); };
    idle(books.Table());
    auto other = books.bench.Open<FilledTable>(books.bench.AddSession(), u"Books", db.level);
    ASSERT_TRUE(other->GetActive());
    idle(*other);
    ASSERT_TRUE(books.Table().CreateUserIndex(u"ByTitle", u"Title", false, 0, nullptr).Succeeded()) << books.Message();
    // The index count in the shared lock file has gone from 1 to 2, which is the change the other
    // session can notice.
    ASSERT_EQ(books.Table().LockFile()->TableIndexCount(), 2);
    idle(books.Table());
    EXPECT_LT(SlotOf(other->GetIndexNo(u"ByTitle")), 0);
    ASSERT_TRUE(other->BeginRead(true).Succeeded());
    // The short read lock is taken only for its side effect of bringing the index list up to date;
    // no record is read under it.
    other->EndRead();
    const TQdbIndexNo slot = SlotOf(other->GetIndexNo(u"ByTitle"));
    ASSERT_GE(slot, 0);
    EXPECT_EQ(other->Walk(slot), (std::vector<int32_t>{2, 3, 4, 1}));
  }
}

// SearchFullText3 gives the same answer for "Title" as for a name that doesn't exist, because only
// a relation column can be searched this way. "Words" is such a column, so it gets further and
// fails on the unopened tables.
TEST(QdbBaseTableIndexes, RelationColumnSearchAndFastIndexesAreRefusedWithoutTheirTables) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto table = testing_support::CreateFilledTable(bench, services, u"Books", 3,
                                                  {{u"Title", ctString, 40, u""}, {u"Words", ctRelation, 0, u"Words"}});
  ASSERT_TRUE(table->GetActive());
  TQdbFulltextResult result(0);
  struct Case {
    std::u16string column;
    TQdbEngineCode code;
  };
  // Below level 4 the search runs over the first relation column, whose tables the catalogue
  // has not opened here.
  EXPECT_EQ(table->SearchFullText({}, u"egri", result, 1, nullptr), TQdbEngineResult(TQdbEngineCode::RelationTableNotOpened));
  for (const Case& c : {Case{u"Words", TQdbEngineCode::RelationTableNotOpened}, Case{u"Title", TQdbEngineCode::UnknownIdentifier},
                        Case{u"Nowhere", TQdbEngineCode::UnknownIdentifier}}) {
    SCOPED_TRACE(Utf8(c.column));
    EXPECT_EQ(table->SearchFullText3(c.column, u"egri", result, 1), TQdbEngineResult(c.code));
  }
  // Only a relation table's link indexes take the fast form.
  ASSERT_TRUE(table->CreateUserIndex(u"ByTitle", u"Title", false, 0, nullptr).Succeeded());
  EXPECT_EQ(table->CreateFastRelIndex(SlotOf(table->GetIndexNo(u"ByTitle")), 0),
            TQdbEngineResult(TQdbEngineCode::IndexDoesNotMatchTable));
}

// Two separate sets of tables work together: the relation index is built over one, and the search
// is started from "Shelf", whose records are empty. The hits are therefore plain record numbers,
// and they fit only because both tables number their records from 1 to 3.
TEST(QdbBaseTableIndexes, BelowLevel4TheSearchRunsOverTheRelationColumnsTables) {
  // The relation column's dictionary and relation table (of a level the test tables make),
  // built over books whose record numbers the table's own follow.
  testing_support::FullTextTables tables;
  TQdbBaseTable& books = tables.MakeBooks(5, 500);
  tables.MakeDictionary(5, false, true, 100);
  tables.MakeRelationTable(5, false);
  for (const char16_t* title : {u"Dune Messiah", u"Children of Dune", u"Sand Kings"})
    tables.AddBook(books, title);
  TRelationFullTextOptions options;
  options.Fields = u"Title";
  TRelationFullTextCounts counts;
  ASSERT_GT(BuildRelationFullTextIndex(books, u"Words", options, counts), 0) << Utf8(tables.services.LastErrorMsg());

  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  ASSERT_EQ(services.SessionHdl(), 1);
  auto table = testing_support::CreateFilledTable(bench, services, u"Shelf", 3,
                                                  {{u"Title", ctString, 40, u""}, {u"Words", ctRelation, 0, u"Words"}});
  auto& words = dynamic_cast<TQdbAdlColumnDef&>(*table->GetColumnDef(2));
  // The column is pointed at its relation table and dictionary by hand. Without these two numbers
  // the search would end as in the test before, with tables that aren't opened.
  words.LinkedRltnIdx = testing_support::FullTextTables::kRelation;
  words.RelatedRltnIdx = testing_support::FullTextTables::kDictionary;
  for (int i = 0; i < 3; ++i) table->Store(table->NewRecord());

  TQdbFulltextResult result(3);
  ASSERT_EQ(table->SearchFullText({}, u"dune", result, 1, nullptr), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  // "Dune" is in the titles of books 1 and 2, and the lower-case search word still matches it.
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{1, 2}));
  // Mode 6 keeps the hits that were hits before.
  result.Clear();
  // The earlier hits are 2 and 3 and the search finds 1 and 2, so only record 2 is in both.
  result.AppendReference(2, 0);
  result.AppendReference(3, 0);
  ASSERT_EQ(table->SearchFullText({}, u"dune", result, 6, nullptr), TQdbEngineResult::Success());
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{2}));
}

TEST(QdbBaseTableIndexes, AutomaticIndexFilesRemovedWhileClosedAreEachBuiltAgainAtTheirFirstUse) {
  // One missing file, or the inr and id files both: whichever is used first, each is built
  // again on its own, and one rebuild leaves the other to its own.
  struct Case {
    const char* name;
    bool idMissing;
    bool rebuildFirst;  // the inr index rebuilt explicitly before the id index is used
  };
  // With "inr alone" the id file is left in place, and the checks below show that rebuilding the
  // inr index does it no harm.
  const Case cases[] = {{"inr alone", false, false}, {"both", true, false}, {"both, inr rebuilt first", true, true}};
  for (const Database& db : kDatabases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(db.name) + ", " + c.name);
      BaseTableBench bench(db.singleFile);
      TQdbServices& services = bench.AddSession();
      auto opened = TitlesWithIds(bench, services, db.level, {});
      // The names are taken while the table is open, because the files are deleted only after it
      // has been closed.
      const std::u16string inrFile = opened->GetIndexFile(opened->InrIndexNo())->FileName();
      const std::u16string idFile = opened->GetIndexFile(opened->IdIndexNo())->FileName();
      opened.reset();
      TvnFileSystem& files = *bench.DataFileSystem(services);
      ASSERT_TRUE(files.DeleteFile(inrFile));
      if (c.idMissing) { ASSERT_TRUE(files.DeleteFile(idFile)); }

      auto table = bench.Open<FilledTable>(services, u"Books", db.level);
      ASSERT_TRUE(table->GetActive());
      if (c.rebuildFirst) {
        ASSERT_EQ(table->ErzeugeIndexFile(table->InrIndexNo(), 0, true, nullptr), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
      }
      // Opening an index whose file is gone has to build it and report plain success, with no
      // warning left in the result. When the file has just been rebuilt explicitly, the same call
      // simply has to open it.
      EXPECT_EQ(table->OpenIndex(table->InrIndexNo()), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
      EXPECT_EQ(table->OpenIndex(table->IdIndexNo()), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
      EXPECT_TRUE(files.FileExists(inrFile));
      EXPECT_TRUE(files.FileExists(idFile));
      EXPECT_EQ(table->Walk(table->InrIndexNo()), (std::vector<int32_t>{1, 2, 3}));
      // The id index orders by the id's description, the title.
      EXPECT_EQ(table->Walk(table->IdIndexNo()), (std::vector<int32_t>{2, 3, 1}));
    }
  }
}

// A record is added while both indexes exist, and then the user index is deleted. If the two had
// shared a file, or if only one had received the new key, the final walk over the id index would
// fail or lack record 4.
TEST(QdbBaseTableIndexes, AUserIndexOverTheSameOrderNeverStandsInForAnAutomaticIndex) {
  // The id index is described by the title, as "ByTitle" is: each keeps its own file, so the
  // id index holds every record after the user index is gone.
  for (const Database& db : kDatabases) {
    SCOPED_TRACE(db.name);
    BaseTableBench bench(db.singleFile);
    TQdbServices& services = bench.AddSession();
    // The table is closed at once, because the choice of files under test is the one made when an
    // existing table is opened.
    TitlesWithIds(bench, services, db.level, {u"ByTitle"}).reset();
    auto table = bench.Open<FilledTable>(services, u"Books", db.level);
    EXPECT_EQ(table->GetIndexFile(table->IdIndexNo())->Name(), table->GetSysIndexName(-2));
    std::vector<uint8_t> record = table->NewRecord();
    ASSERT_EQ(table->InitRecord(record, true), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    table->SetAnsiString(record, 2, "D", false);
    ASSERT_GT(table->AppendRecord(record, {}).Number(), 0) << BaseTableBench::Message(services);
    ASSERT_EQ(table->DeleteIndex(SlotOf(table->GetIndexNo(u"ByTitle"))), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
    table.reset();

    auto reopened = bench.Open<FilledTable>(services, u"Books", db.level);
    // The titles A, B, C and D belong to the records 2, 3, 1 and 4, so the added record has to
    // come last.
    EXPECT_EQ(reopened->Walk(reopened->IdIndexNo()), (std::vector<int32_t>{2, 3, 1, 4}));
  }
}
