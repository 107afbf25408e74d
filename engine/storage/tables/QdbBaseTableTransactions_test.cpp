#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/Unicode.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/QdbBookShelf.h"
#include "testing/QdbExpressionDoubles.h"

using testing_support::BaseTableBench;
using testing_support::Book;
using testing_support::BookShelf;
using testing_support::ShelfKind;

namespace {

// The first four books of the shelf.
const std::vector<Book> kBooks(testing_support::kShelfBooks.begin(), testing_support::kShelfBooks.begin() + 4);

// Ends the transaction the way the catalogue does: no transaction runs any more, the table
// commits or undoes its log, and the write locks the transaction kept are given back.
TQdbEngineResult EndTransaction(BookShelf& shelf, bool commit) {
  shelf.Session().SetIsolationLevel(tilNone);
  const TQdbEngineResult result = commit ? shelf.table->CommitModifications() : shelf.table->UndoModifications();
  while (shelf.table->CountWriteLocks() > 0) shelf.table->EndWrite();
  return result;
}

bool RedoLogExists(BookShelf& shelf) {
  const std::u16string extension = shelf.Kind().level >= 6 ? u".qdbr" : u".tra";
  return shelf.bench.DataFileSystem(shelf.Session())->FileExists(shelf.table->GetRedoLogBaseName() + extension);
}

}  // namespace

TEST(QdbBaseTableTransactions, RollbackRestoresEveryChangeAndCommitKeepsThem) {
  const Book added{"Uj konyv", 10, "Jokai Mor", "new cover", u"uj"};
  const Book changed{"Abigel", 21, "Szabo Magda, 1970", "", u"Vitay Georgina"};
  for (const ShelfKind& kind : testing_support::kEveryShelfKind) {
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(kind.Name() + (commit ? ", commit" : ", rollback"));
      BookShelf shelf(kind);
      shelf.Create();
      ASSERT_TRUE(shelf.Open()) << shelf.Message();
      shelf.Fill(kBooks.size());
      const uint32_t nextId = uint32_t(shelf.table->ReadNextRecordId().Value());

      shelf.Session().SetIsolationLevel(tilReadCommited);
      EXPECT_EQ(shelf.Append(added), TQdbEngineResult::Success(kind.bplus ? int32_t(nextId) : 5)) << shelf.Message();
      EXPECT_EQ(shelf.Replace("Abigel", changed), TQdbEngineResult::Success()) << shelf.Message();
      // In a heap file the book just added moves into the gap.
      EXPECT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
      // The log waits in memory: no write-back has made its file yet.
      ASSERT_NE(shelf.table->RedoLog(), nullptr);
      EXPECT_FALSE(RedoLogExists(shelf));
      // Undoing asks no check, key or rule: what it puts back was there before.
      shelf.catalog.Calls.clear();
      shelf.catalog.CheckResult = shelf.catalog.UpdateRestrictResult = shelf.catalog.DeleteRestrictResult =
          TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated);
      EXPECT_EQ(EndTransaction(shelf, commit), TQdbEngineResult::Success()) << shelf.Message();
      EXPECT_EQ(shelf.catalog.Calls.size(), 0u);
      EXPECT_FALSE(RedoLogExists(shelf));

      std::vector<Book> expected = kBooks;
      if (commit) {
        expected = kind.bplus ? std::vector<Book>{changed, kBooks[2], kBooks[3], added}
                              : std::vector<Book>{changed, added, kBooks[2], kBooks[3]};
      }
      for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(shelf.All(), expected);
        EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
        shelf.Close();
        ASSERT_TRUE(shelf.Open()) << shelf.Message();
      }
      EXPECT_EQ(shelf.table->ReadNextRecordId(), TQdbEngineResult::Success(int32_t(nextId + 1)));
    }
  }
}

// For N = 1, 2, ... the Nth write of a rollback finds the disk full, until the rollback runs
// through. A rollback that stopped part way keeps its log and is finished from it, once the
// disk takes writes again, by the table's next write (which then goes on) or by the next
// opening of the table: either way the table holds the books it held before the
// transaction, every index and chain in order, and the log is gone.
TEST(QdbBaseTableTransactions, ARollbackThatMeetsAFullDiskIsFinishedByTheNextWriteOrTheNextOpening) {
  const Book later{"Pal utcai fiuk", 12, "Molnar Ferenc", "", u"Nemecsek"};
  for (const ShelfKind& kind : testing_support::kEveryShelfKind) {
    for (const bool write : {true, false}) {
      int struckRollbacks = 0;
      for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(kind.Name() + (write ? ", next write, " : ", next opening, ") + std::to_string(n));
        BookShelf shelf(kind);
        testing_support::FaultInjectingFileSystem& disk = shelf.InjectFaults();
        shelf.Create();
        ASSERT_TRUE(shelf.Open()) << shelf.Message();
        shelf.Fill(kBooks.size());
        shelf.Idle();

        shelf.Session().SetIsolationLevel(tilReadCommited);
        ASSERT_TRUE(shelf.Append({"Uj konyv", 10, "Jokai Mor", "new cover", u"uj"}).Succeeded()) << shelf.Message();
        ASSERT_EQ(shelf.Replace("Abigel", {"Abigel", 21, "Szabo Magda, 1970", "", u"Vitay Georgina"}), TQdbEngineResult::Success());
        // In a heap file the book just added moves into the gap.
        ASSERT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
        disk.FailWrite(n);
        const TQdbEngineResult undone = EndTransaction(shelf, false);
        const bool struck = disk.Struck();
        disk.StopFailing();
        if (undone.Failed()) EXPECT_TRUE(shelf.table->UndoPending());

        std::vector<Book> expected = kBooks;
        if (write) {
          EXPECT_TRUE(shelf.Append(later).Succeeded()) << shelf.Message();
          expected.push_back(later);
          EXPECT_FALSE(shelf.table->UndoPending());
          EXPECT_FALSE(RedoLogExists(shelf));
        } else {
          shelf.Close();
          ASSERT_TRUE(shelf.Open()) << shelf.Message();
        }
        for (int pass = 0; pass < 2; ++pass) {
          EXPECT_EQ(shelf.All(), expected);
          EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
          shelf.Close();
          ASSERT_TRUE(shelf.Open()) << shelf.Message();
          EXPECT_EQ(shelf.table->RedoLog(), nullptr);
        }
        if (HasFailure()) return;
        if (!struck) break;
        ++struckRollbacks;
      }
      EXPECT_GT(struckRollbacks, 0);
    }
  }
}

TEST(QdbBaseTableTransactions, EmptyingInsideATransactionIsUndoneAndOutsideStartsTheIdsAgain) {
  for (const bool bplus : {false, true}) {
    SCOPED_TRACE(bplus ? "B+ data file" : "heap file");
    BookShelf shelf({false, 6, bplus});
    shelf.Create();
    ASSERT_TRUE(shelf.Open()) << shelf.Message();
    shelf.Fill(kBooks.size());
    const int32_t nextId = shelf.table->ReadNextRecordId().Value();

    shelf.Session().SetIsolationLevel(tilReadCommited);
    EXPECT_EQ(shelf.table->ClearDat(), TQdbEngineResult::Success(4)) << shelf.Message();
    EXPECT_EQ(shelf.table->GetRecordCount(), 0);
    EXPECT_EQ(EndTransaction(shelf, false), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.All(), kBooks);
    EXPECT_EQ(shelf.table->ReadNextRecordId(), TQdbEngineResult::Success(nextId));
    EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});

    EXPECT_EQ(shelf.table->ClearDat(), TQdbEngineResult::Success(4)) << shelf.Message();
    EXPECT_EQ(shelf.table->GetRecordCount(), 0);
    EXPECT_EQ(shelf.table->ReadNextRecordId(), TQdbEngineResult::Success(1));
    EXPECT_EQ(shelf.log.emptied, 2);
    EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
    EXPECT_EQ(shelf.Append(kBooks[1]), TQdbEngineResult::Success(1)) << shelf.Message();
    EXPECT_EQ(shelf.TitleOrder(), std::vector<std::string>{"Egri csillagok"});
  }
}

TEST(QdbBaseTableTransactions, RecordIdsAreDrawnGivenBackAndKeptAboveTheIdsInUse) {
  BookShelf shelf;
  shelf.Create();
  ASSERT_TRUE(shelf.Open()) << shelf.Message();
  TQdbBaseTable& table = *shelf.table;
  std::vector<uint8_t> record(size_t(table.GetRecordSize()));
  int32_t id = 0;

  EXPECT_EQ(table.InitRecord(record, false), TQdbEngineResult::Success());
  EXPECT_EQ(table.ReadNextRecordId(), TQdbEngineResult::Success(1));
  EXPECT_EQ(table.InitRecord(record, true), TQdbEngineResult::Success());
  table.GetRecordId(record, id);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(table.ReadNextRecordId(), TQdbEngineResult::Success(2));
  table.CancelAutoNum(1);
  EXPECT_EQ(table.ReadNextRecordId(), TQdbEngineResult::Success(1));

  table.SetRecordId(record, 50);
  EXPECT_EQ(table.AdjustRecordId(record), TQdbEngineResult::Success());
  EXPECT_EQ(table.ReadNextRecordId(), TQdbEngineResult::Success(51));
  table.SetRecordId(record, 10);
  EXPECT_EQ(table.AdjustRecordId(record), TQdbEngineResult::Success());
  EXPECT_EQ(table.ReadNextRecordId(), TQdbEngineResult::Success(51));

  ASSERT_EQ(shelf.Append(kBooks[0]), TQdbEngineResult::Success(1));
  ASSERT_EQ(shelf.Append(kBooks[1]), TQdbEngineResult::Success(2));
  EXPECT_EQ(table.SetNextRecordId(7), TQdbEngineResult::Success());
  table.RecalcAutoInc();
  EXPECT_EQ(table.ReadNextRecordId(), TQdbEngineResult::Success(53));

  table.SetRights(0x0E);
  EXPECT_EQ(table.SetAutoNum(record), TQdbEngineResult(TQdbEngineCode::WritePermissionMissing));

  // A table without a record-id column draws none; its dates start at 1 January of year 1.
  auto plain = shelf.bench.NewTable(shelf.Session(), u"Plain");
  ASSERT_EQ(plain->AddColumn(u"Day", ctDate, 0, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(plain->AddColumn(u"Moment", ctDateTime, 0, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(plain->AddColumn(u"Maybe", ctDate, 0, 0x20, u"", u""), TQdbEngineResult::Success());
  shelf.bench.Create(*plain);
  auto opened = shelf.bench.Open(shelf.Session(), u"Plain");
  std::vector<uint8_t> day(size_t(opened->GetRecordSize()), 0xFF);
  EXPECT_EQ(opened->InitRecord(day, true), TQdbEngineResult::Success());
  int32_t date = 0;
  TQdbTimeStamp moment{};
  EXPECT_TRUE(opened->GetInt32(day, 1, date));
  EXPECT_EQ(date, 545);
  EXPECT_TRUE(opened->GetTimeStamp(day, 2, moment));
  EXPECT_EQ(moment, (TQdbTimeStamp{545, 0}));
  date = -1;
  opened->GetInt32(day, 3, date);
  EXPECT_EQ(date, 0);
  EXPECT_EQ(opened->SetAutoNum(day), TQdbEngineResult(TQdbEngineCode::NoRecordIdColumn));
}

namespace {

// Calculations "$A + $B" that count how often they are evaluated.
int gEvaluations = 0;

class CountingCalculation : public testing_support::TestCalculation {
public:
  using TestCalculation::TestCalculation;
  void Calculate(TQdbRltnIdx rltnIdx, TQdbConstRecordBytes record, TQdbDataValue& result) override {
    ++gEvaluations;
    TestCalculation::Calculate(rltnIdx, record, result);
  }
};

}  // namespace

TEST(QdbBaseTableTransactions, CalculatedColumnsAreComputedInRoundsUntilTheySettle) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  // X and Y lie at the same places in both tables.
  testing_support::TestRecordLayout layout;
  services.OnCreateCalculation = [&layout](TQdbExpressionSyntax kind, std::u16string_view source) {
    return std::unique_ptr<TQdbCalculation>(new CountingCalculation(kind, std::u16string(source), layout));
  };
  const auto create = [&](const std::u16string& name, const std::vector<std::pair<std::u16string, int8_t>>& computed) {
    auto table = bench.NewTable(services, name);
    EXPECT_EQ(table->AddColumn(u"X", ctLongInt, 0, 0, u"", u""), TQdbEngineResult::Success());
    EXPECT_EQ(table->AddColumn(u"Y", ctLongInt, 0, 0, u"", u""), TQdbEngineResult::Success());
    // Option 0x01: computed again whenever the record changes.
    for (const auto& [column, type] : computed)
      EXPECT_EQ(table->AddColumn(column.substr(0, column.find(u'=')), type, 0, 0x01, u"", column.substr(column.find(u'=') + 1)), TQdbEngineResult::Success())
          << BaseTableBench::Message(services);
    if (name == u"Sums")
      for (int16_t c = 1; c <= table->GetColumnCount(); ++c)
        layout.Add(table->GetFieldName(c), table->GetColumnDef(c)->DataType, table->GetColumnDef(c)->Position);
    bench.Create(*table);
    auto opened = bench.Open(services, name);
    opened->SetRltnIdx(1);
    return opened;
  };
  // A reads B, which comes after it.
  auto sums = create(u"Sums", {{u"A=@$B + $X", ctLongInt}, {u"B=@$X + $Y", ctLongInt}});
  auto keys = create(u"Keys", {{u"Key=@$X + $Y", ctGuid}});
  TQdbCalculationPurposes updating, initializing;
  updating.set(clpUpdating);
  initializing.set(clpInitialization);

  std::vector<uint8_t> record(size_t(sums->GetRecordSize()), 0);
  sums->SetInt32(record, 1, 1, false);
  sums->SetInt32(record, 2, 2, false);
  EXPECT_EQ(sums->BerechneFormeln(record, initializing), TQdbEngineResult::Success());
  EXPECT_EQ(gEvaluations, 0);
  EXPECT_EQ(sums->BerechneFormeln(record, updating), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  int32_t a = 0, b = 0;
  sums->GetInt32(record, 3, a);
  sums->GetInt32(record, 4, b);
  EXPECT_EQ(std::pair(a, b), std::pair(4, 3));
  // The first round leaves A stale, the second settles it, the third changes nothing.
  EXPECT_EQ(gEvaluations, 6);
  gEvaluations = 0;
  EXPECT_EQ(sums->BerechneFormeln(record, updating), TQdbEngineResult::Success());
  EXPECT_EQ(gEvaluations, 2);

  // A number is no GUID: refused before anything is evaluated.
  gEvaluations = 0;
  std::vector<uint8_t> key(size_t(keys->GetRecordSize()), 0);
  EXPECT_EQ(keys->BerechneFormeln(key, updating), TQdbEngineResult(TQdbEngineCode::TypeMismatch));
  EXPECT_EQ(services.LastErrorCode(), 44);
  EXPECT_EQ(gEvaluations, 0);
}

namespace {

// What a transaction cut short must leave as it found: the books in record order, the
// record numbers of every index in its order, and what the full-text index finds, by the
// table's search and by iteration.
struct ShelfState {
  std::vector<Book> books;
  std::map<std::u16string, std::vector<int32_t>> orders;
  std::vector<std::vector<int32_t>> found, iterated;
  int64_t items = 0;
  friend bool operator==(const ShelfState&, const ShelfState&) = default;
};

ShelfState StateOf(BookShelf& shelf) {
  ShelfState state{shelf.All(), shelf.IndexOrders(), {}, {}};
  for (const char16_t* text : {u"Abigel", u"Gardonyi", u"Szabo", u"Jokai", u"regeny", u"Fekete, -Tuskevar", u"M*"}) {
    state.found.push_back(shelf.Search(text));
    state.iterated.push_back(shelf.IteratedSearch(text));
  }
  int64_t wrong = 0;
  shelf.table->GetFullTextIndex(1)->CheckTree(state.items, wrong);
  return state;
}

}  // namespace

// A session that ends in the middle of a transaction (its table dropped with the pages it
// wrote and its redo log) leaves the log behind; the next open undoes it before the set-up:
// the records, every index and the full-text index are as they were before the transaction,
// the analysis finds nothing, and so it stays after another close and open.
TEST(QdbBaseTableTransactions, ATransactionCutShortIsUndoneWhenTheTableOpensIndexesIncluded) {
  for (const ShelfKind& kind : testing_support::kEveryShelfKind) {
    SCOPED_TRACE(kind.Name());
    BookShelf shelf(kind);
    shelf.CreateDictionary();
    shelf.Create();
    ASSERT_TRUE(shelf.Open()) << shelf.Message();
    ASSERT_EQ(shelf.AddFullTextIndex(), TQdbEngineResult::Success(1)) << shelf.Message();
    shelf.Fill(kBooks.size());
    const ShelfState before = StateOf(shelf);
    ASSERT_EQ(before.found[1], std::vector<int32_t>{2});

    shelf.Session().SetIsolationLevel(tilReadCommited);
    EXPECT_TRUE(shelf.Append({"Uj konyv", 10, "Jokai Mor regenye", "cover", u"uj"}).Succeeded()) << shelf.Message();
    EXPECT_EQ(shelf.Replace("Abigel", {"Abigel regeny", 21, "Szabo Magda, 1970", "", u""}), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.Search(u"Jokai").size(), 1u);
    const std::u16string logName = shelf.table->GetRedoLogBaseName() + (kind.level >= 6 ? u".qdbr" : u".tra");
    TvnFileSystem& files = *shelf.bench.DataFileSystem(shelf.Session());
    shelf.Close();
    shelf.CloseDictionary();
    shelf.Session().SetIsolationLevel(tilNone);
    ASSERT_TRUE(files.FileExists(logName));

    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(shelf.Open()) << shelf.Message();
      EXPECT_FALSE(files.FileExists(logName));
      EXPECT_EQ(shelf.table->RedoLog(), nullptr);
      EXPECT_EQ(StateOf(shelf), before);
      EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
      shelf.Close();
      shelf.CloseDictionary();
    }
  }
}

// The redo log reaches its file with the table's pages: a session that dies before they were
// written leaves the files as they were before the transaction, and no action of it in the
// log. Opened from those files, the table finds nothing of the log to take back, holds the
// books it held with every index as it was, and takes changes again. An update and then a
// delete of one record are among the changes: had they reached the log alone, the record
// as it stands would not be the deleted one, and putting that back would store it twice.
TEST(QdbBaseTableTransactions, ATransactionCutShortBeforeItsPagesWereWrittenLeavesNothingToUndo) {
  for (const ShelfKind& kind : testing_support::kEveryShelfKind) {
    if (kind.singleFile) continue;  // the compound file is written whole
    SCOPED_TRACE(kind.Name());
    BookShelf shelf(kind);
    shelf.Create();
    ASSERT_TRUE(shelf.Open()) << shelf.Message();
    shelf.Fill(kBooks.size());
    shelf.Idle();
    const std::vector<Book> books = shelf.All();
    const auto orders = shelf.IndexOrders();

    shelf.Session().SetIsolationLevel(tilReadCommited);
    EXPECT_TRUE(shelf.Append({"Uj konyv", 10, "Jokai Mor", "cover", u"uj"}).Succeeded()) << shelf.Message();
    EXPECT_EQ(shelf.Replace("Abigel", {"Abigel", 21, "Szabo Magda, 1970", "", u""}), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.Replace("Uj konyv", {"Uj konyv", 11, "", "", u""}), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.Replace("Tuskevar", {"Tuskevar", 26, "Fekete Istvan, 1957", "", u""}), TQdbEngineResult::Success()) << shelf.Message();
    EXPECT_EQ(shelf.Delete("Tuskevar"), TQdbEngineResult::Success()) << shelf.Message();

    // What the disk holds now, in a database of its own.
    BookShelf crashed(kind);
    std::vector<std::u16string> files;
    shelf.table->GetFileNames(files);
    files.push_back(shelf.table->GetRedoLogBaseName() + (kind.level >= 6 ? u".qdbr" : u".tra"));
    for (const std::u16string& file : files) {
      const std::filesystem::path from(Utf16ToUtf8(file));
      // The log has no file: no write-back carried it yet.
      if (std::filesystem::exists(from)) std::filesystem::copy_file(from, crashed.bench.dir.file(from.filename().string()));
    }
    EndTransaction(shelf, false);

    ASSERT_TRUE(crashed.Open()) << crashed.Message();
    EXPECT_EQ(crashed.table->RedoLog(), nullptr);
    EXPECT_FALSE(RedoLogExists(crashed));
    EXPECT_EQ(crashed.All(), books);
    EXPECT_EQ(crashed.IndexOrders(), orders);
    EXPECT_EQ(crashed.Analysis(), std::vector<std::string>{});
    EXPECT_TRUE(crashed.Append({"Uj konyv", 10, "Jokai Mor", "cover", u"uj"}).Succeeded()) << crashed.Message();
  }
}
