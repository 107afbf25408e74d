#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/Time.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbBookShelf.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/QdbIndexSlot.h"

using testing_support::Book;
using testing_support::BookShelf;
using testing_support::ShelfKind;

namespace {

const std::vector<Book>& kBooks = testing_support::kShelfBooks;
const std::vector<ShelfKind>& kEveryKind = testing_support::kEveryShelfKind;

}  // namespace

TEST(QdbBaseTableRecords, ChangesKeepIndexesMemosAndBlobsInStep) {
  for (const ShelfKind& kind : kEveryKind) {
    SCOPED_TRACE(kind.Name());
    BookShelf shelf(kind);
    shelf.Create();
    ASSERT_TRUE(shelf.Open()) << shelf.Message();
    shelf.Fill(kBooks.size());
    // A wide memo of five characters takes ten bytes.
    TQdbRelation& relation = *shelf.table;
    std::vector<uint8_t> record(size_t(relation.GetRecordSize()));
    ASSERT_TRUE(relation.ReadRecord(2, record).Succeeded());
    EXPECT_EQ(relation.GetBlobLength(record, BookShelf::kBlurb), TQdbEngineResult::Success(8));
    ASSERT_TRUE(relation.ReadRecord(4, record).Succeeded());
    EXPECT_EQ(relation.GetBlobLength(record, BookShelf::kBlurb), TQdbEngineResult::Success(22));

    const Book changed{"Tuskevar!", 26, "Fekete Istvan, 1957", "", u"Bütyök"};
    EXPECT_EQ(shelf.Replace("Tuskevar", changed), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.Delete("Legy jo mindhalalig"), TQdbEngineResult::Success()) << shelf.Message();

    // A heap file fills the gap with its last record; a B+ data file leaves a gap.
    const std::vector<Book> expected =
        kind.bplus ? std::vector<Book>{kBooks[0], changed, kBooks[4]} : std::vector<Book>{kBooks[0], kBooks[4], changed};
    using Moves = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(shelf.log.moves, kind.bplus ? (Moves{{2, 0}, {4, 0}}) : (Moves{{2, 5}, {4, 0}}));
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(shelf.All(), expected);
      EXPECT_EQ(shelf.TitleOrder(), (std::vector<std::string>{"Abigel", "Kincskereso kisködmön", "Tuskevar!"}));
      EXPECT_EQ(shelf.table->GetRecordCount(), 3);
      // Every index holds every record once; no memo or blob block is lost or shared.
      EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
      shelf.Close();
      ASSERT_TRUE(shelf.Open()) << shelf.Message();
    }
  }
}

TEST(QdbBaseTableRecords, RefusedChangesLeaveTheTableAsItWas) {
  BookShelf shelf;
  // The books of the shelf are listed in a catalogue table; every book costs 20, except
  // those the test appends before the check exists.
  auto catalogue = shelf.bench.NewTable(shelf.Session(), u"Catalogue");
  ASSERT_EQ(catalogue->AddColumn(u"Title", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  TQdbNamedDefs keys, none;
  keys.Add(new TQdbCandidateKeyDef(u"", u"Title", true));
  shelf.bench.Create(*catalogue, keys, none);
  auto parent = shelf.bench.Open(shelf.Session(), u"Catalogue");
  shelf.catalog.Register(*parent, u"Catalogue");
  testing_support::TestRecordLayout layout;
  shelf.Create([&](TQdbBaseTable& table, TQdbNamedDefs& checks, TQdbNamedDefs& foreignKeys) {
    for (int16_t c = 1; c <= table.GetColumnCount(); ++c)
      layout.Add(table.GetFieldName(c), table.GetColumnDef(c)->DataType, table.GetColumnDef(c)->Position);
    checks.Add(new TQdbCheckDef(u"FixedPrice", shelf.Session().CreateCondition(u"@$Price = 20", 6)));
    foreignKeys.Add(TQdbForeignKeyDef::CreateStr(u"Listed", u"Title", u"Catalogue", u"Title", traNone, traNone).release());
  });
  shelf.Session().OnCreateCondition = testing_support::TestConditionFactory(layout);
  ASSERT_TRUE(shelf.Open()) << shelf.Message();
  EXPECT_EQ(shelf.Append(kBooks[0]), TQdbEngineResult::Success(1)) << shelf.Message();
  EXPECT_EQ(shelf.Append(kBooks[3]), TQdbEngineResult::Success(2)) << shelf.Message();
  // A record replaced by itself passes its own unique key.
  EXPECT_EQ(shelf.Replace("Abigel", kBooks[0]), TQdbEngineResult::Success()) << shelf.Message();

  struct Case {
    const char* what;
    std::function<TQdbEngineResult()> change;
    TQdbEngineCode code;
  };
  Book twin = kBooks[3];
  twin.notes = "another";
  Book dear = kBooks[0];
  dear.price = 99;
  const std::vector<Case> cases = {
      {"a title that is there", [&] { return shelf.Append(twin); }, TQdbEngineCode::RecordsMustBeUnique},
      {"a title renamed into another's", [&] { return shelf.Replace("Abigel", twin); }, TQdbEngineCode::RecordsMustBeUnique},
      {"a price the check refuses", [&] { return shelf.Append({"Uj", 21, "x", "y", u"z"}); }, TQdbEngineCode::ConstraintViolated},
      {"a price the check refuses on replace", [&] { return shelf.Replace("Abigel", dear); }, TQdbEngineCode::ConstraintViolated},
      {"a parent without the key",
       [&] {
         shelf.catalog.CheckResult = TQdbEngineResult(TQdbEngineCode::NoParentRow);
         return shelf.Append({"Uj", 20, "x", "y", u"z"});
       },
       TQdbEngineCode::NoParentRow},
      {"a child that restricts the update",
       [&] {
         shelf.catalog.UpdateRestrictResult = TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated);
         return shelf.Replace("Abigel", kBooks[0]);
       },
       TQdbEngineCode::IntegrityRuleViolated},
      {"a child that restricts the delete",
       [&] {
         shelf.catalog.DeleteRestrictResult = TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated);
         return shelf.Delete("Abigel");
       },
       TQdbEngineCode::IntegrityRuleViolated},
      {"no right to modify",
       [&] {
         shelf.table->SetRights(0x0D);
         return shelf.Replace("Abigel", kBooks[0]);
       },
       TQdbEngineCode::WritePermissionMissing},
      {"a record that is not there", [&] { return shelf.table->DeleteRecord({}, 9); }, TQdbEngineCode::RecordNotFound},
  };
  const std::vector<Book> before = shelf.All();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.change(), TQdbEngineResult(c.code));
    // The catalogue's refusals are recorded by the catalogue (here a double that records none).
    const bool byCatalog = c.code == TQdbEngineCode::NoParentRow || c.code == TQdbEngineCode::IntegrityRuleViolated;
    EXPECT_EQ(shelf.Session().LastErrorCode(), byCatalog ? 0 : EngineCodeNumber(c.code)) << shelf.Message();
    shelf.Session().ClearLastError();
    shelf.catalog.CheckResult = shelf.catalog.UpdateRestrictResult = shelf.catalog.DeleteRestrictResult =
        TQdbEngineResult::Success();
    shelf.table->SetRights(0x0F);
    EXPECT_EQ(shelf.All(), before);
    EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
  }
  // The foreign key was asked about each record it let in, the rules about each change.
  EXPECT_GE(std::count_if(shelf.catalog.Calls.begin(), shelf.catalog.Calls.end(),
                          [](const auto& call) { return call.Kind == u"check" && call.Name == u"Listed"; }),
            3);
}

// A table whose keys are checked by the unique indexes' inserts themselves (no checks and no
// foreign keys come before): a key held by another record is refused by the first index
// that holds it, and the indexes before it, which took the new record's items already, are
// as they were; a key that differs from a held one in its bytes only, or one of its own, is
// judged as a search for it would.
TEST(QdbBaseTableRecords, UniqueKeysAreRefusedByTheirInsertsAndLeaveEveryIndexAsItWas) {
  for (const ShelfKind& kind : kEveryKind) {
    SCOPED_TRACE(kind.Name());
    BookShelf shelf(kind);
    shelf.Create([](TQdbBaseTable&, TQdbNamedDefs&, TQdbNamedDefs&) {});
    ASSERT_TRUE(shelf.Open()) << shelf.Message();
    ASSERT_GE(SlotOf(shelf.table->CreateIndex(u"OnePrice", u"Price", true, 0, nullptr)), 0) << shelf.Message();
    shelf.Fill(3);
    TQdbBaseTable& table = *shelf.table;
    // A record without a price: its key is the null one.
    const auto withoutPrice = [&](const std::string& title) {
      std::vector<uint8_t> record(size_t(table.GetRecordSize()), 0);
      EXPECT_EQ(table.InitRecord(record, true), TQdbEngineResult::Success());
      table.SetAnsiString(record, BookShelf::kTitle, title, false);
      return table.AppendRecord(record, {});
    };
    ASSERT_TRUE(withoutPrice("Nincs ara").Succeeded()) << shelf.Message();

    struct Case {
      const char* what;
      std::function<TQdbEngineResult()> append;
      const char* index;  // the index named by the refusal; none for a record let in
    };
    const std::vector<Case> cases = {
        {"a title held (the first unique index)", [&] { return shelf.Append({"Abigel", 99, "", "", u""}); }, "Title"},
        {"a price held (a later one, after the title's item went in)",
         [&] { return shelf.Append({"Uj konyv", 30, "x", "cover", u"w"}); }, "Price"},
        {"a title held in other letter cases", [&] { return shelf.Append({"ABIGEL", 98, "", "", u""}); }, "Title"},
        {"a second record without a price", [&] { return withoutPrice("Masik ara nelkul"); }, "Price"},
        {"a title and a price of their own", [&] { return shelf.Append({"Uj konyv", 97, "", "", u""}); }, nullptr},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::vector<Book> before = shelf.All();
      const auto orders = shelf.IndexOrders();
      shelf.Session().ClearLastError();
      const TQdbEngineResult result = c.append();
      if (c.index == nullptr) {
        EXPECT_TRUE(result.Succeeded()) << shelf.Message();
        EXPECT_EQ(shelf.All().size(), before.size() + 1);
      } else {
        EXPECT_EQ(result, TQdbEngineResult(TQdbEngineCode::RecordsMustBeUnique)) << shelf.Message();
        EXPECT_NE(shelf.Message().find(c.index), std::string::npos) << shelf.Message();
        EXPECT_EQ(shelf.All(), before);
        EXPECT_EQ(shelf.IndexOrders(), orders);
      }
      EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
    }
    shelf.Close();
  }
}

TEST(QdbBaseTableRecords, ADeleteWhoseLaterStepsFailIsReportedAsDoneAndStillTold) {
  BookShelf shelf;
  shelf.Create();
  ASSERT_TRUE(shelf.Open()) << shelf.Message();
  shelf.Fill(3);
  shelf.Idle();
  auto other = shelf.bench.Open(shelf.bench.AddSession(), u"Books");
  testing_support::MoveLog otherLog;
  other->AddAccessor(&otherLog);
  const auto idleOther = [&] { other->CheckUnlock(os::GetTickCount() + 1000); };
  idleOther();

  // Another session edits record 2: it cannot be deleted, and nothing changes.
  ASSERT_TRUE(other->CheckEdit(2, nullptr).Succeeded());
  EXPECT_TRUE(shelf.Delete("Egri csillagok").Is(TQdbEngineCode::RecordBeingEdited));
  EXPECT_EQ(shelf.table->GetRecordCount(), 3);
  other->EndEdit(2);

  // The cascade of the delete's after-rules fails: the record is gone all the same, which
  // the answer tells apart from a refusal; the listeners and the other session hear of the
  // record that moved into its number.
  shelf.catalog.DeleteResult = TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated);
  EXPECT_EQ(shelf.Delete("Abigel"), TQdbEngineResult::Success(TQdbBaseTable::kDeletedWithError));
  EXPECT_EQ(shelf.table->GetRecordCount(), 2);
  EXPECT_EQ(shelf.Find("Abigel"), 0);
  EXPECT_EQ(shelf.Read(1).title, "Tuskevar");
  EXPECT_EQ(shelf.log.moves, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
  shelf.Idle();
  std::vector<uint8_t> record(size_t(other->GetRecordSize()));
  ASSERT_TRUE(other->ReadRecord(1, record).Succeeded());
  EXPECT_EQ(otherLog.moves, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
  EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
  other->RemoveAccessor(&otherLog);
}

// A read-only index file is sound: a change that cannot write it says so, the index is not
// called corrupt (which would invite deleting it), and it serves again once writable.
TEST(QdbBaseTableRecords, AReadOnlyIndexFileRefusesChangesWithoutBeingCalledCorrupt) {
  for (const ShelfKind& kind : {ShelfKind{}, ShelfKind{true, 6, false}}) {
    SCOPED_TRACE(kind.Name());
    BookShelf shelf(kind);
    testing_support::FaultInjectingFileSystem& disk = shelf.InjectFaults();
    shelf.Create();
    ASSERT_TRUE(shelf.Open()) << shelf.Message();
    shelf.Fill(3);
    shelf.Close();
    disk.MakeReadOnly(u"!ByPrice.qdbi");
    ASSERT_TRUE(shelf.Open()) << shelf.Message();
    shelf.Session().ClearLastError();
    EXPECT_TRUE(shelf.Append(kBooks[3]).Failed());
    EXPECT_EQ(shelf.Session().LastErrorCode(), 115) << shelf.Message();
    EXPECT_NE(shelf.Message().find("ByPrice.qdbi"), std::string::npos) << shelf.Message();
    EXPECT_EQ(shelf.table->GetRecordCount(), 3);
    EXPECT_FALSE(shelf.table->GetIndexFile(SlotOf(shelf.table->GetIndexNo(u"ByPrice")))->IsLost);
    disk.MakeReadOnly(u"");
    EXPECT_EQ(shelf.Append(kBooks[3]), TQdbEngineResult::Success(4)) << shelf.Message();
    EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
  }
}

TEST(QdbBaseTableRecords, AMissingIndexKeyCompletesTheChangeAndMarksTheIndexForARebuild) {
  BookShelf shelf;
  shelf.Create();
  ASSERT_TRUE(shelf.Open()) << shelf.Message();
  shelf.Fill(4);
  TQdbBaseTable& table = *shelf.table;
  const TQdbIndexNo byPrice = SlotOf(table.GetIndexNo(u"ByPrice"));
  const TQdbIndexNo primary = table.PrimIndexNo();
  // The items of record 2 in the user index and the primary index get lost.
  std::vector<uint8_t> record(size_t(table.GetRecordSize()));
  ASSERT_TRUE(table.ReadRecord(2, record).Succeeded());
  ASSERT_TRUE(table.BeginWrite(true).Succeeded());
  for (TQdbIndexNo slot : {byPrice, primary}) {
    TQdbIndexFile& index = *table.GetIndexFile(slot);
    std::vector<uint8_t> item = index.CreateLongIndexInfo();
    const size_t keyLength = table.CalcIndexInfo(record, *index.IndexDef(), 2, item);
    ASSERT_EQ(index.Loesche_Index(std::span(item).first(index.IndexDef()->IsVarSize ? keyLength + 4 : item.size())), TQdbEngineResult::Success(1));
  }
  table.EndWrite();

  EXPECT_EQ(shelf.Replace("Egri csillagok", {"Egri csillagok", 31, "x", "y", u"z"}), TQdbEngineResult::Success()) << shelf.Message();
  EXPECT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
  EXPECT_EQ(shelf.table->GetRecordCount(), 3);
  EXPECT_TRUE(table.GetIndexFile(byPrice)->NeedsRebuild());
  EXPECT_TRUE(table.GetIndexFile(primary)->NeedsRebuild());
  EXPECT_EQ(shelf.Analysis(), (std::vector<std::string>{"ByPrice: Index must be rebuilt", "sys_Primary: Index must be rebuilt"}));

  // Opened again, the automatic index is built anew; the user index stays in use, marked,
  // until it is rebuilt on request.
  shelf.Close();
  ASSERT_TRUE(shelf.Open()) << shelf.Message();
  EXPECT_FALSE(shelf.table->GetIndexFile(shelf.table->PrimIndexNo())->NeedsRebuild());
  EXPECT_EQ(shelf.TitleOrder(), (std::vector<std::string>{"Abigel", "Legy jo mindhalalig", "Tuskevar"}));
  EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{"ByPrice: Index must be rebuilt"});
  EXPECT_EQ(shelf.table->RegenIndex(nullptr), TQdbEngineResult::Success()) << shelf.Message();
  EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
}

TEST(QdbBaseTableRecords, FullTextIndexesFollowEveryChangeAndAFailedInsertLeavesNoWords) {
  testing_support::ScopedFullTextIndexFactory fullText;
  BookShelf shelf({false, 6, true});
  shelf.Create();
  ASSERT_TRUE(shelf.Open()) << shelf.Message();
  auto words = shelf.bench.NewTable(shelf.Session(), u"Words");
  ASSERT_EQ(words->AddColumn(u"Word", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  shelf.bench.Create(*words);
  auto dictionary = shelf.bench.Open(shelf.Session(), u"Words");
  shelf.catalog.Register(*dictionary, u"Words");
  ASSERT_EQ(shelf.table->NewFullTextIndex(u"Texts", u"Title,Notes", u"Words", u"", nullptr, 0), TQdbEngineResult::Success(1))
      << shelf.Message();
  const auto& index = *fullText.Made.back();
  using Postings = std::map<int32_t, int>;

  shelf.Fill(3);
  EXPECT_EQ(index.Words.at(u"Gardonyi"), (Postings{{2, 1}}));
  EXPECT_EQ(shelf.Replace("Abigel", {"Abigel", 20, "Szabo Magda regenye", "", u""}), TQdbEngineResult::Success()) << shelf.Message();
  EXPECT_EQ(index.Words.at(u"regenye"), (Postings{{1, 1}}));
  EXPECT_EQ(index.Words.at(u"Magda"), (Postings{{1, 1}}));
  EXPECT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
  EXPECT_FALSE(index.Words.contains(u"Gardonyi"));

  // A record whose id is taken passes the checks (the "inr" index is not unique), has its
  // items and words written, and is refused by the data file: they leave again, and so do
  // its memo and blob chains.
  std::vector<uint8_t> record = shelf.Record("Uj konyv", 10);
  shelf.table->SetRecordId(record, 3);
  EXPECT_TRUE(shelf.table->AppendRecord(record, BookShelf::Values({"Uj konyv", 10, "Jokai Mor", "c", u"w"})).Is(TQdbEngineCode::RecordsMustBeUnique));
  EXPECT_FALSE(index.Words.contains(u"Jokai"));
  EXPECT_FALSE(index.Words.contains(u"Uj"));
  EXPECT_EQ(shelf.All(), (std::vector<Book>{{"Abigel", 20, "Szabo Magda regenye", "", u""}, kBooks[2]}));
  EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
  // A record number in the gap is no record.
  EXPECT_TRUE(shelf.table->DeleteRecord({}, 2).Is(TQdbEngineCode::RecordNotFound));
  // A record of a B+ data file keeps its id.
  std::vector<uint8_t> old(size_t(shelf.table->GetRecordSize()));
  ASSERT_TRUE(shelf.table->ReadRecord(3, old).Succeeded());
  std::vector<uint8_t> moved = old;
  shelf.table->SetRecordId(moved, 7);
  EXPECT_TRUE(shelf.table->ReplaceRecord(moved, old, {}, 3).Is(TQdbEngineCode::AutoIncModified));
  shelf.Close();
}

// A table with a full-text index file over a text and a memo column and a dictionary table
// of its database: whatever the records go through, the table's search (as a set of records
// and by iterating over the index) finds exactly the books holding the words, and so it stays
// once the table and its dictionary were closed and opened again.
TEST(QdbBaseTableRecords, AFullTextIndexFileFindsTheBooksOfEveryChange) {
  for (const ShelfKind& kind : {ShelfKind{}, ShelfKind{true, 6, false}, ShelfKind{false, 6, true}}) {
    SCOPED_TRACE(kind.Name());
    BookShelf shelf(kind);
    shelf.CreateDictionary();
    shelf.Create();
    ASSERT_TRUE(shelf.Open()) << shelf.Message();
    // The books there are fill the new index; the later ones are added one by one.
    shelf.Fill(3);
    ASSERT_EQ(shelf.AddFullTextIndex(), TQdbEngineResult::Success(1)) << shelf.Message();
    ASSERT_TRUE(shelf.Append(kBooks[3]).Succeeded()) << shelf.Message();
    ASSERT_TRUE(shelf.Append(kBooks[4]).Succeeded()) << shelf.Message();
    EXPECT_EQ(shelf.Replace("Abigel", {"Abigel", 20, "Szabo Magda regenye", "", u"Gina"}), TQdbEngineResult::Success()) << shelf.Message();
    // A heap file moves the last book into the gap.
    EXPECT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();

    const auto titles = [&](const std::vector<int32_t>& found) {
      std::vector<std::string> named;
      for (const int32_t recNo : found) named.push_back(shelf.Read(recNo).title);
      std::sort(named.begin(), named.end());
      return named;
    };
    using Titles = std::vector<std::string>;
    const std::vector<std::pair<std::u16string, Titles>> cases = {
        {u"Szabo", {"Abigel"}},
        {u"regenye", {"Abigel"}},
        {u"Gardonyi", {}},
        {u"Egri", {}},
        {u"Mora", {"Kincskereso kisködmön"}},
        {u"fekete, ISTVAN", {"Tuskevar"}},
        {u"Fekete -Tuskevar", {}},
        {u"Abigel+Tuskevar", {"Abigel", "Tuskevar"}},
        {u"m*", {"Abigel", "Kincskereso kisködmön", "Legy jo mindhalalig"}},
        {u"Nincs", {}},
    };
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "as changed" : "opened again");
      for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_EQ(titles(shelf.Search(text)), expected);
        EXPECT_EQ(titles(shelf.IteratedSearch(text)), expected);
      }
      // A search in chosen columns counts only their words.
      EXPECT_EQ(titles(shelf.Search(u"Abigel", {BookShelf::kTitle})), Titles{"Abigel"});
      EXPECT_EQ(titles(shelf.Search(u"Abigel", {BookShelf::kNotes})), Titles{});
      EXPECT_EQ(titles(shelf.Search(u"Szabo", {BookShelf::kNotes})), Titles{"Abigel"});
      EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
      shelf.Close();
      shelf.CloseDictionary();
      ASSERT_TRUE(shelf.Open()) << shelf.Message();
    }
  }
}

namespace {

std::vector<Book> Sorted(std::vector<Book> books) {
  std::sort(books.begin(), books.end(), [](const Book& a, const Book& b) { return a.title < b.title; });
  return books;
}

// The work of a fault run on the table of a shelf: changes, two transactions and idle
// times in which the unlock thread writes the modified pages, through a file system that
// fails a transfer. It keeps what the table must hold afterwards: a change counts once it
// answered success, a transaction once it was committed; a change that answered failure must
// have changed nothing. It notes whether any step answered a failure or recorded one in the
// session.
class FaultWork {
public:
  FaultWork(BookShelf& shelf, testing_support::FaultInjectingFileSystem& disk, std::map<std::string, Book> books)
      : books(std::move(books)), shelf_(shelf), disk_(disk) {}

  // Opens the table and, when it opens, does the work; half way the table settles and is
  // opened again with a cold cache, which reads every page again.
  void Run() {
    if (!Open()) return;
    Append({"Pal utcai fiuk", 12, "Molnar Ferenc", std::string(900, 'P'), u"Nemecsek"});
    Replace("Abigel", {"Abigel", 22, "Szabo Magda, 1970", "", u"Gina"});
    Delete("Egri csillagok");
    Idle();
    Transaction(true, [&] {
      return Append({"Az ember tragediaja", 40, "Madach Imre", "cover", u"Adam"}) &&
             Replace("Tuskevar", {"Tuskevar", 26, "Fekete Istvan, 1957", std::string(600, 'K'), u""}) &&
             Delete("Pal utcai fiuk");
    });
    Idle();
    Settle();
    if (!Open()) return;
    Transaction(false, [&] {
      return Append({"A koszivu ember fiai", 35, "Jokai Mor", "", u"Baradlay"}) &&
             Replace("Abigel", {"Abigel", 1, "", "", u""}) && Delete("Tuskevar");
    });
    Append({"Kincskereso kisködmön", 15, "Mora Ferenc", "cover", u""});
    Idle();
  }

  // With the fault held back, the table writes the pages a failed flush kept modified, is
  // closed and opened again, passes the analysis, holds every book committed so far and is
  // closed; then the fault goes on where it stood.
  void Settle() {
    disk_.Pause();
    if (shelf_.table && shelf_.table->GetActive()) {
      EXPECT_TRUE(shelf_.table->Flush(false).Succeeded()) << shelf_.Message();
      EXPECT_EQ(shelf_.table->Close(), TQdbEngineResult::Success()) << shelf_.Message();
    }
    shelf_.Close();
    if (shelf_.Open()) {
      std::vector<Book> expected;
      for (const auto& [title, book] : books) expected.push_back(book);
      EXPECT_EQ(Sorted(shelf_.All()), expected);
      EXPECT_EQ(shelf_.Analysis(), std::vector<std::string>{});
    } else {
      ADD_FAILURE() << "does not open again: " << shelf_.Message();
    }
    shelf_.Close();
    disk_.Resume();
  }

  std::map<std::string, Book> books;
  bool failed = false;

private:
  // An open that meets the fault fails, or records what it dealt with.
  bool Open() {
    const bool opened = shelf_.Open();
    Noted(opened);
    return opened;
  }
  // True for a step whose result is a success.
  bool Note(TQdbEngineResult result) { return Noted(result.Succeeded()); }
  // Notes whether a step succeeded (a delete answering kDeletedWithError did not) and what
  // the session recorded: a record looked for and not found (19, which a B+ data file's undo
  // of a delete meets) is no failure; a flush failure the table keeps, to write its pages
  // again later, is one reported.
  bool Noted(bool ok) {
    const int16_t recorded = shelf_.Session().LastErrorCode();
    const bool kept = shelf_.table && shelf_.table->WriteError().Failed();
    failed = failed || !ok || kept || (recorded != 0 && recorded != 19);
    shelf_.Session().ClearLastError();
    return ok;
  }
  // The record of a title: success with its number (0: none), or a failure.
  TQdbEngineResult Locate(const std::string& title, std::vector<uint8_t>& record) {
    TQdbBaseTable& table = *shelf_.table;
    record.assign(size_t(table.GetRecordSize()), 0);
    for (int32_t recNo = table.GetFirstRecordNo(); recNo > 0; recNo = table.GetNextRecordNo(recNo)) {
      if (const TQdbEngineResult read = table.ReadRecord(recNo, record); read.Failed()) return read;
      std::string stored;
      table.GetAnsiString(record, BookShelf::kTitle, stored);
      if (stored == title) return TQdbEngineResult::Success(recNo);
    }
    return TQdbEngineResult::Success(0);
  }
  bool Append(const Book& book) {
    TQdbBaseTable& table = *shelf_.table;
    std::vector<uint8_t> record(size_t(table.GetRecordSize()), 0);
    if (!Noted(table.InitRecord(record, true).Succeeded())) return false;
    table.SetAnsiString(record, BookShelf::kTitle, book.title, false);
    table.SetInt32(record, BookShelf::kPrice, book.price, false);
    if (!Note(table.AppendRecord(record, BookShelf::Values(book)))) return false;
    books[book.title] = book;
    return true;
  }
  bool Replace(const std::string& title, const Book& book) {
    std::vector<uint8_t> old;
    const TQdbEngineResult found = Locate(title, old);
    if (!Note(found) || found.Value() == 0) return false;
    std::vector<uint8_t> record = old;
    shelf_.table->SetAnsiString(record, BookShelf::kTitle, book.title, false);
    shelf_.table->SetInt32(record, BookShelf::kPrice, book.price, false);
    if (!Note(shelf_.table->ReplaceRecord(record, old, BookShelf::Values(book), found.Value()))) return false;
    books.erase(title);
    books[book.title] = book;
    return true;
  }
  bool Delete(const std::string& title) {
    std::vector<uint8_t> record;
    const TQdbEngineResult found = Locate(title, record);
    if (!Note(found) || found.Value() == 0) return false;
    const TQdbEngineResult deleted = shelf_.table->DeleteRecord(record, found.Value());
    // A record that is gone is gone, whatever failed after it.
    if (deleted.Failed()) return Note(deleted);
    books.erase(title);
    return Noted(deleted.Value() != TQdbBaseTable::kDeletedWithError);
  }
  void Idle() {
    shelf_.Idle();
    Noted(true);
  }
  // Changes inside a transaction; the first failure rolls it back.
  void Transaction(bool commit, const std::function<bool()>& changes) {
    TQdbBaseTable& table = *shelf_.table;
    const std::map<std::string, Book> before = books;
    shelf_.Session().SetIsolationLevel(tilReadCommited);
    const bool done = changes();
    shelf_.Session().SetIsolationLevel(tilNone);
    if (done && commit) {
      // A commit that could not write the transaction undoes it whole.
      if (!Note(table.CommitModifications())) books = before;
    } else {
      Note(table.UndoModifications());
      books = before;
    }
    while (table.CountWriteLocks() > 0) table.EndWrite();
  }

  BookShelf& shelf_;
  testing_support::FaultInjectingFileSystem& disk_;
};

}  // namespace

// For N = 1, 2, ... the Nth write (and, in a second series, the Nth read) of the table's
// files fails, once, until the work runs without meeting the fault; on a directory database
// (with a heap and with a B+ data file) and on a single-file database. Every failure is
// answered or recorded, or written again whole before the step that met it answered; once the
// file system works again the table writes what it kept, opens again sound, and holds exactly
// what was committed. The table's rare early give-back of its lock-file level (a random draw
// at the end of a level) is fixed for a run: never, or at every end, whose flush then meets
// the fault where the work itself would not write. Either way every run meets the same
// transfers in the same order.
TEST(QdbBaseTableRecords, ChangesThroughFailingWritesAndReadsAreReportedAndLoseNothing) {
  const struct DefaultRandom {
    ~DefaultRandom() { SetRandomGenerator(nullptr); }
  } defaultRandom;
  for (const bool early : {false, true}) {
    SetRandomGenerator([early](int odds) { return early ? 0 : odds - 1; });
    for (const ShelfKind& kind : {ShelfKind{}, ShelfKind{false, 6, true}, ShelfKind{true, 6, false}}) {
      for (const bool reads : {false, true}) {
        int runs = 0;
        for (int64_t n = 1;; ++n) {
          SCOPED_TRACE(kind.Name() + (early ? ", early give-back" : "") + (reads ? ", read " : ", write ") +
                       std::to_string(n));
          BookShelf shelf(kind);
          testing_support::FaultInjectingFileSystem& disk = shelf.InjectFaults();
          shelf.Create();
          ASSERT_TRUE(shelf.Open()) << shelf.Message();
          shelf.Fill(3);
          std::map<std::string, Book> books;
          for (size_t i = 0; i < 3; ++i) books[kBooks[i].title] = kBooks[i];
          shelf.Close();

          shelf.Session().ClearLastError();
          reads ? disk.FailRead(n) : disk.FailWrite(n);
          FaultWork work(shelf, disk, books);
          work.Run();
          const bool struck = disk.Struck();
          disk.StopFailing();
          if (struck && !work.failed) {
            // A failure no step answered was written again whole before its step ended (the
            // flush of an early give-back failed, and the end of the outer level wrote the
            // same pages): the table has nothing left to write.
            const int64_t writes = disk.Writes();
            EXPECT_TRUE(shelf.table->Flush(false).Succeeded()) << shelf.Message();
            EXPECT_EQ(disk.Writes(), writes) << "a failure went unreported and was not written again";
          }
          work.Settle();
          ++runs;
          if (!struck || HasFailure()) break;
        }
        // The work met the fault at every one of its transfers before it ran through.
        EXPECT_GT(runs, reads ? 10 : 20);
      }
    }
  }
}
