/*
 * Builds small tables in a test bench, damages one structure at a time and compares the rows that
 * the table's Check reports with the exact rows expected, order included. A helper class fills a
 * three-record table and offers the means of damage: pointing a record at another block, changing
 * the index under a write lock, or patching a file on disk. Patching a file needs the order close,
 * patch, reopen, while the other kinds of damage go through the open table. Further tests cover
 * the progress callback and its stop, a table with nothing to analyse, the summary code of a memo
 * file, and records whose numbers have a gap.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbBaseTableFiller.h"
#include "testing/QdbTableDoubles.h"
#include "testing/QdbIndexSlot.h"

using testing_support::BaseTableBench;
using testing_support::FilledTable;
using testing_support::ReportRows;
using Row = ReportRows::Row;

namespace {

using Database = testing_support::TableDatabase;
constexpr const auto& kDatabases = testing_support::kTableDatabases;

// Column numbers count from 1, in the order in which the columns are given to CreateFilledTable.
constexpr int16_t kTitle = 1, kNotes = 2, kCover = 3;
// Block n of the memo file starts at byte n * kMemoBlock, which is how the tests find the place to
// patch: block 2 starts at byte 512.
constexpr int32_t kMemoBlock = 256, kBlobBlock = 512;

// A database with the table "Books" (Title, Notes memo, Cover blob; the index "ByTitle"):
//   1 "Egri csillagok", notes of 600 characters (3 memo blocks), a cover of 1200 bytes
//     (3 blob blocks);
//   2 "Abigél", a short note (1 block), a cover of 506 bytes: its first block holds 504 of
//     them, so it takes 2 blocks;
//   3 "Az ajtó" without notes and cover.
class Library {
public:
  // ByTitle is created while the table is still empty, so its items come from the three Store
  // calls. These also fix the record numbers 1, 2 and 3 that the cases name.
  explicit Library(const Database& db) : bench(db.singleFile), level_(db.level) {
    TQdbServices& services = bench.AddSession();
    services_ = &services;
    table_ = testing_support::CreateFilledTable(
        bench, services, u"Books", level_, {{u"Title", ctString, 40, u""}, {u"Notes", ctMemo, 0, u""}, {u"Cover", ctBlob, 0, u""}});
    EXPECT_TRUE(table_->CreateUserIndex(u"ByTitle", u"Title", false, 0, nullptr).Succeeded());
    Store("Egri csillagok", std::string(600, 'x'), std::string(1200, 'c'));
    Store("Abigél", "Rövid", std::string(506, 'c'));
    Store("Az ajtó", "", "");
  }

  // The old table is released before the new one opens the same files. References taken from
  // Table() or GetIndexFile before this call are dangling afterwards. The new table runs in a
  // session of its own.
  void Reopen() {
    table_.reset();
    table_ = bench.Open<FilledTable>(bench.AddSession(), u"Books", level_);
  }
  void Close() { table_.reset(); }
  FilledTable& Table() { return *table_; }
  TvnFileSystem& Files() { return *bench.DataFileSystem(*services_); }
  // In a single-file database the table's files are entries below the root of that file; otherwise
  // they lie in the bench's directory. Files() answers the file system that matches these paths.
  std::u16string File(const std::u16string& name) {
    return bench.SingleFile() ? u"/" + name : bench.dir.path16() + u"/" + name;
  }
  std::u16string MemoFile() { return File(level_ >= 6 ? u"Books.qdbm" : u"Books.mmo"); }
  std::u16string BlobFile() { return File(level_ >= 6 ? u"Books.qdbb" : u"Books.blb"); }
  std::u16string IndexFile() { return File(level_ >= 6 ? u"Books!ByTitle.qdbi" : u"Books!ByTitle.ind"); }
  TQdbIndexNo ByTitle() { return SlotOf(table_->GetIndexNo(u"ByTitle")); }

  // Reads the record afresh and decodes the field's block number from it. Cases that patch a file
  // must call this before Close, since it needs the open table.
  int32_t BlockOf(int32_t recNo, int16_t fieldNo) {
    std::vector<uint8_t> record = table_->NewRecord();
    EXPECT_TRUE(table_->ReadRecord(recNo, record).Succeeded());
    int32_t block = 0;
    table_->GetBlockIdx(record, fieldNo, block);
    return block;
  }
  // Points a record's memo or blob field at another block.
  void SetBlockOf(int32_t recNo, int16_t fieldNo, int32_t block) {
    std::vector<uint8_t> record = table_->NewRecord();
    ASSERT_TRUE(table_->ReadRecord(recNo, record).Succeeded());
    table_->SetBlockIdx(record, fieldNo, block);
    ASSERT_TRUE(table_->BeginWrite(true).Succeeded());
    // The record goes straight to the data file, past the handling of memos and blobs, so the
    // chain it pointed to is not released. Its blocks stay allocated without an owner, which the
    // analysis then reports as unused blocks.
    EXPECT_EQ(table_->DataFile()->WriteRecord(recNo, record), TQdbEngineResult::Success());
    table_->EndWrite();
  }
  // The item of a record in ByTitle.
  std::vector<uint8_t> ItemOf(int32_t recNo, const std::string& title) {
    TQdbIndexFile& index = *table_->GetIndexFile(ByTitle());
    // The item is computed from a scratch record that holds just the title, together with recNo.
    // No stored record is needed, so an item for record 9 can be made although the table ends at
    // 3.
    std::vector<uint8_t> record = table_->NewRecord(), item = index.CreateLongIndexInfo();
    table_->SetAnsiString(record, kTitle, title, false);
    table_->CalcIndexInfo(record, *index.IndexDef(), recNo, item);
    return item;
  }
  // Runs Change on the open index ByTitle under a write lock.
  void ChangeIndex(const std::function<void(TQdbIndexFile&)>& change) {
    // An ASSERT here leaves this helper but not the test that called it; the rows compared later
    // then show that the change did not take place.
    ASSERT_TRUE(table_->CheckIndexOpen(ByTitle(), true));
    ASSERT_TRUE(table_->BeginWrite(true).Succeeded());
    change(*table_->GetIndexFile(ByTitle()));
    table_->EndWrite();
  }

  std::vector<Row> Analyse() {
    ReportRows report(*table_->Services());
    // Check succeeds even when it finds damage: findings arrive as report rows, and a failed
    // result would mean that the analysis itself could not run.
    EXPECT_EQ(table_->Check(&report, nullptr), TQdbEngineResult::Success());
    for (const std::string& name : report.TableNames) EXPECT_EQ(name, "Books");
    return report.Rows;
  }

  // Declared before table_, so it is constructed first and destroyed last; the table is gone
  // before the bench and the sessions it runs on.
  BaseTableBench bench;

private:
  // SetMemo and SetBlob write their chains under the write lock and put the block number into the
  // record buffer, so they must run before the record is stored. An empty string writes no chain,
  // which is how record 3 stays without notes and cover.
  void Store(const std::string& title, const std::string& notes, const std::string& cover) {
    std::vector<uint8_t> record = table_->NewRecord();
    table_->SetAnsiString(record, kTitle, title, false);
    ASSERT_TRUE(table_->BeginWrite(true).Succeeded());
    if (!notes.empty()) table_->SetMemo(record, kNotes, notes);
    if (!cover.empty()) table_->SetBlob(record, kCover, cover);
    table_->EndWrite();
    table_->Store(record);
  }

  int16_t level_;
  // The first session, kept across Reopen: Files() goes on using it even while the table is
  // closed.
  TQdbServices* services_;
  std::unique_ptr<FilledTable> table_;
};

// Findings on memo and blob files carry kind 4 and a fixed name; findings on an index carry kind 3
// and the index's own name.
Row Memo(int severity, const std::string& text) { return Row{4, "Memo", severity, text}; }
Row Blob(int severity, const std::string& text) { return Row{4, "Blob", severity, text}; }
Row Index(int severity, const std::string& text) { return Row{3, "ByTitle", severity, text}; }

std::string Describe(const std::vector<Row>& rows) {
  std::string out;
  for (const auto& [kind, name, severity, text] : rows)
    out += std::to_string(kind) + " " + name + " " + std::to_string(severity) + " " + text + "\n";
  return out;
}

}  // namespace

// Each case runs on every kind of database with a fresh Library, so no damage carries over. Rows
// about single records come before the row about unused blocks, because which blocks are unowned
// is known once the chains of all records have been followed.
TEST(QdbBaseTableAnalysis, FindingsOfDamagedTablesIndexesMemosAndBlobs) {
  struct Case {
    const char* what;
    std::function<void(Library&)> damage;
    std::vector<Row> rows;
  };
  // One row stands for any number of such blocks: the shared blob chain leaves the 2 old blocks of
  // record 2 without an owner and still gives a single row.
  const std::string lost = "Unused block not in freelist";
  const std::vector<Case> cases = {
      {"nothing damaged", [](Library&) {}, {}},
      {"a blob chain shared by two records",
       [](Library& l) { l.SetBlockOf(2, kCover, l.BlockOf(1, kCover)); },
       {Blob(2, "Record 2, field Cover - Block is used twice."), Blob(1, lost)}},
      {"a memo beyond the blocks",
       [](Library& l) { l.SetBlockOf(2, kNotes, 999); },
       {Memo(2, "Record 2, field Notes - Points to non-existing block."), Memo(1, lost)}},
      {"a blob chain on the free list",
       [](Library& l) {
         ASSERT_TRUE(l.Table().BeginWrite(true).Succeeded());
         // The chain is released while record 2 still points to it, so its blocks are on the free
         // list and in use by a record at once. They are accounted for there, hence no row about
         // unused blocks.
         EXPECT_EQ(l.Table().Blob()->ReleaseChain(l.BlockOf(2, kCover)), TQdbEngineResult::Success());
         l.Table().EndWrite();
       },
       {Blob(2, "Record 2, field Cover - Chain contains unused block.")}},
      {"a memo chain leaving the blocks",
       [](Library& l) {
         const int32_t first = l.BlockOf(1, kNotes);
         l.Close();
         // The number at the start of a block links to the next one. With 5000 there, the chain of
         // record 1 breaks after its first block, and its other two blocks are no longer reached,
         // which gives the second row.
         testing_support::PatchInt32(l.Files(), l.MemoFile(), int64_t(first) * kMemoBlock, 5000);
         l.Reopen();
       },
       {Memo(2, "Record 1, field Notes - Invalid block in chain."), Memo(1, lost)}},
      {"a free list meeting itself",
       [](Library& l) {
         const int32_t block = l.BlockOf(2, kNotes);
         ASSERT_TRUE(l.Table().BeginWrite(true).Succeeded());
         EXPECT_EQ(l.Table().Memo()->ReleaseChain(block), TQdbEngineResult::Success());
         l.Table().EndWrite();
         // Without this the record would still point to a released block, and the case would
         // report that as well as the cycle.
         l.SetBlockOf(2, kNotes, 0);
         l.Close();
         // The released block now names itself as the next free one, the shortest possible cycle.
         // The block number was read before the record was set to 0.
         testing_support::PatchInt32(l.Files(), l.MemoFile(), int64_t(block) * kMemoBlock, block);
         l.Reopen();
       },
       {Memo(1, "Freelist contains cycles")}},
      {"a memo file flagged damaged", [](Library& l) { l.Table().Memo()->SetDamaged(true); },
       {Memo(2, "Storage file is corrupt")}},
      {"an index item missing",
       [](Library& l) { l.ChangeIndex([&](TQdbIndexFile& i) { i.Loesche_Index(l.ItemOf(2, "Abigél")); }); },
       {Index(2, "Index has wrong number of items"), Index(1, "Index does not include all table records")}},
      {"an index item of no record",
       [](Library& l) { l.ChangeIndex([&](TQdbIndexFile& i) { i.Add_Index(l.ItemOf(9, "Zord")); }); },
       {Index(2, "Index has wrong number of items")}},
      {"an index that missed a key", [](Library& l) { l.ChangeIndex([](TQdbIndexFile& i) { i.SetNeedsRebuild(true); }); },
       {Index(1, "Index must be rebuilt")}},
      {"an index file gone",
       [](Library& l) {
         l.Close();
         ASSERT_TRUE(l.Files().DeleteFile(l.IndexFile()));
         l.Reopen();
       },
       {Index(1, "Index cannot be found")}},
      {"an index file present but damaged",
       [](Library& l) {
         l.Close();
         // The initialiser sets the first eight bytes and leaves the other 56 zero; all 64
         // overwrite the beginning of the index file, which stays present but cannot be opened.
         const uint8_t garbage[64] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
         testing_support::PatchFile(l.Files(), l.IndexFile(), 0, garbage);
         l.Reopen();
       },
       {Index(2, "Index ist corrupt")}},
  };
  for (const Database& db : kDatabases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(db.name) + ": " + c.what);
      Library library(db);
      c.damage(library);
      const std::vector<Row> rows = library.Analyse();
      EXPECT_EQ(rows, c.rows) << Describe(rows);
    }
  }
}

TEST(QdbBaseTableAnalysis, AnIndexOutOfOrderIsUnorderedAndCannotBeWalked) {
  Library library(kDatabases[0]);
  FilledTable& table = library.Table();
  const TQdbIndexNo slot = library.ByTitle();
  TQdbIndexFile& index = *table.GetIndexFile(slot);
  // The items written in reverse order by a tree that compares the other way round.
  index.Close();
  // The arguments are passed to TreeLess swapped, so the tree sorts descending: the titles end up
  // as "Egri csillagok", "Az ajtó", "Abigél".
  index.SetCompareFunction(
      [](TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions options, const void* order) {
        return TQdbKeyOrder::TreeLess(y, x, unique, options, order);
      },
      false, std::make_unique<TQdbKeyOrder>(table));
  library.ChangeIndex([&](TQdbIndexFile& i) {
    i.Clear_Index();
    for (const auto& [recNo, title] : std::vector<std::pair<int32_t, std::string>>{
             {1, "Egri csillagok"}, {2, "Abigél"}, {3, "Az ajtó"}})
      i.Add_Index(library.ItemOf(recNo, title));
    i.Flush();
  });
  index.Close();
  // The usual order comes back after the index was closed, so the analysis opens the file with a
  // comparison that contradicts the order of its items.
  table.UseIndexOrder(index);
  // The tree counts the items out of order; a walk by keys loses its way in them.
  const std::vector<Row> rows = library.Analyse();
  EXPECT_EQ(rows, (std::vector<Row>{Index(2, "Index has unordered sequence"), Index(2, "Index ist corrupt")}))
      << Describe(rows);
}

TEST(QdbBaseTableAnalysis, ProgressCountsEveryStepAndAStopIsTheLastRow) {
  Library library(kDatabases[0]);
  // The progress function is a plain function pointer, so the lambda cannot capture; what it
  // shares with the test has to be static and is reset before each run.
  static std::vector<std::pair<int32_t, int32_t>> steps;
  static int32_t stopAt;
  auto progress = [](int32_t done, int32_t total) -> int16_t {
    steps.emplace_back(done, total);
    return done == stopAt ? 1 : 0;
  };
  ReportRows report(*library.Table().Services());
  // Memo, blob and the one index slot.
  steps.clear();
  // No step has the number -1, so this run goes through to the end.
  stopAt = -1;
  EXPECT_EQ(library.Table().Check(&report, progress), TQdbEngineResult::Success());
  EXPECT_EQ(steps, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_TRUE(report.Rows.empty()) << Describe(report.Rows);
  for (const auto& [stop, row] : std::vector<std::pair<int32_t, Row>>{
           {1, Memo(0, "user terminated table analysis")}, {3, Index(0, "user terminated table analysis")}}) {
    steps.clear();
    stopAt = stop;
    report.Rows.clear();
    EXPECT_EQ(library.Table().Check(&report, progress), TQdbEngineResult::Success());
    // A stop at step 1 means no further calls, and the one row names the part at hand: the memo
    // file for step 1, the index for step 3. Check answers success here too.
    EXPECT_EQ(int32_t(steps.size()), stop);
    EXPECT_EQ(report.Rows, std::vector<Row>{row}) << Describe(report.Rows);
  }
}

TEST(QdbBaseTableAnalysis, ATableWithoutMemoBlobAndIndexesHasNoStepsAndNoFindings) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto opened = testing_support::CreateFilledTable(bench, services, u"Plain", 6, {{u"Title", ctString, 40, u""}});
  static int calls;
  // The static counter would keep its value if the test were repeated in one process, so it is
  // reset here.
  calls = 0;
  ReportRows report(services);
  EXPECT_EQ(opened->Check(&report, [](int32_t, int32_t) -> int16_t {
    ++calls;
    return 0;
  }), TQdbEngineResult::Success());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(report.Rows.empty());
}

TEST(QdbBaseTableAnalysis, ASummaryCodeTellsTheMostSevereFindingMetFirst) {
  struct Case {
    const char* what;
    std::function<void(Library&)> damage;
    // The value carried by the successful result. Pointing record 2 at block 999 also leaves its
    // old block unowned, yet the answer is 5 and not the 3 of a lost block alone.
    int16_t memoCode;
  };
  const std::vector<Case> cases = {
      {"sound", [](Library&) {}, 2},
      {"a lost block", [](Library& l) { l.SetBlockOf(2, kNotes, 0); }, 3},
      {"a chain leaving the blocks then a lost block", [](Library& l) { l.SetBlockOf(2, kNotes, 999); }, 5},
      {"flagged damaged", [](Library& l) { l.Table().Memo()->SetDamaged(true); }, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Library library(kDatabases[0]);
    c.damage(library);
    // The report may be null: the summary code is then the one way to learn of a finding.
    EXPECT_EQ(library.Table().CheckBlockedBinaryFile(nullptr, ctMemo, *library.Table().Memo()),
              TQdbEngineResult::Success(c.memoCode));
  }
}

TEST(QdbBaseTableAnalysis, RecordsOfABPlusDataFileAreWalkedByTheirIds) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto opened = testing_support::CreateFilledTable(bench, services, u"Ids", 6,
                                                   {{u"_XXX", ctRecordId, 1, u""}, {u"Notes", ctMemo, 0, u""}});
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> record = opened->NewRecord();
    ASSERT_TRUE(opened->BeginWrite(true).Succeeded());
    opened->SetMemo(record, 2, "Jegyzet " + std::to_string(i + 1));
    opened->EndWrite();
    // Store answers the record's number, which here is its id, counted from 1.
    EXPECT_EQ(opened->Store(record), i + 1);
  }
  // Record 2 goes with its memo and its item: the numbers left are 1, 3 and 4.
  ASSERT_TRUE(opened->BeginWrite(true).Succeeded());
  std::vector<uint8_t> second = opened->NewRecord();
  ASSERT_TRUE(opened->ReadRecord(2, second).Succeeded());
  int32_t block = 0;
  opened->GetBlockIdx(second, 2, block);
  // The record is deleted by hand in three steps: memo chain, index item, record. Leaving out the
  // first would give an unused block, leaving out the second an index with too many items, and the
  // check below expects no rows.
  EXPECT_EQ(opened->Memo()->ReleaseChain(block), TQdbEngineResult::Success());
  TQdbIndexFile& inr = *opened->GetIndexFile(opened->InrIndexNo());
  std::vector<uint8_t> item = inr.CreateLongIndexInfo();
  opened->CalcIndexInfo(second, *inr.IndexDef(), 2, item);
  EXPECT_EQ(inr.Loesche_Index(item), TQdbEngineResult::Success(1));
  EXPECT_EQ(opened->DataFile()->DeleteRecord(2), TQdbEngineResult::Success());
  opened->EndWrite();
  // Three records remain, but the highest id is 4. A walk over the numbers 1 to 3 would meet the
  // deleted record and miss the last one.
  ASSERT_EQ(opened->GetRecordCount(), 3);

  ReportRows report(services);
  EXPECT_EQ(opened->Check(&report, nullptr), TQdbEngineResult::Success());
  EXPECT_TRUE(report.Rows.empty()) << Describe(report.Rows);

  std::vector<uint8_t> fourth = opened->NewRecord();
  ASSERT_TRUE(opened->ReadRecord(4, fourth).Succeeded());
  // The damage sits in record 4, beyond the record count, so it is found just when the walk
  // follows the ids.
  opened->SetBlockIdx(fourth, 2, 999);
  ASSERT_TRUE(opened->BeginWrite(true).Succeeded());
  ASSERT_EQ(opened->DataFile()->WriteRecord(4, fourth), TQdbEngineResult::Success());
  opened->EndWrite();
  EXPECT_EQ(opened->Check(&report, nullptr), TQdbEngineResult::Success());
  EXPECT_EQ(report.Rows, (std::vector<Row>{Memo(2, "Record 4, field Notes - Points to non-existing block."),
                                           Memo(1, "Unused block not in freelist")}))
      << Describe(report.Rows);
}
