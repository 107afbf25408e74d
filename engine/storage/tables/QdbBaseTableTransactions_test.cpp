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

// The shelf (on the disk it was given) made and filled with kBooks, everything written back,
// and a transaction begun in its session.
void BeginOnFilledShelf(BookShelf& shelf) {
  shelf.Create();
  ASSERT_TRUE(shelf.Open()) << shelf.Message();
  shelf.Fill(kBooks.size());
  shelf.Idle();
  shelf.Session().SetIsolationLevel(tilReadCommited);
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
        ASSERT_NO_FATAL_FAILURE(BeginOnFilledShelf(shelf));
        ASSERT_TRUE(shelf.Append({"Uj konyv", 10, "Jokai Mor", "new cover", u"uj"}).Succeeded()) << shelf.Message();
        ASSERT_EQ(shelf.Replace("Abigel", {"Abigel", 21, "Szabo Magda, 1970", "", u"Vitay Georgina"}), TQdbEngineResult::Success());
        // In a heap file the book just added moves into the gap.
        ASSERT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
        disk.FailWrite(n);
        const TQdbEngineResult undone = EndTransaction(shelf, false);
        const bool struck = disk.Struck();
        disk.StopFailing();
        if (undone.Failed()) { EXPECT_TRUE(shelf.table->UndoPending()); }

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

// A commit on a file system without a journal ends with the removal of its redo log: a log
// that stays would be undone at the next opening, so a commit whose log cannot be removed has
// not happened. It answers the failure and is undone whole; once the log can go, the table
// holds the books as before the transaction, and only those.
TEST(QdbBaseTableTransactions, ACommitWhoseLogCannotBeRemovedFailsAndIsUndone) {
  const Book added{"Uj konyv", 10, "Jokai Mor", "new cover", u"uj"};
  for (const ShelfKind& kind : testing_support::kEveryShelfKind) {
    SCOPED_TRACE(kind.Name());
    BookShelf shelf(kind);
    testing_support::FaultInjectingFileSystem& disk = shelf.InjectFaults();
    ASSERT_NO_FATAL_FAILURE(BeginOnFilledShelf(shelf));
    ASSERT_TRUE(shelf.Append(added).Succeeded()) << shelf.Message();
    // A write-back in the middle of the transaction makes the log's file.
    ASSERT_EQ(shelf.table->Flush(false), TQdbEngineResult::Success()) << shelf.Message();
    ASSERT_TRUE(RedoLogExists(shelf));
    ASSERT_EQ(shelf.Delete("Egri csillagok"), TQdbEngineResult::Success()) << shelf.Message();
    disk.KeepFiles(kind.level >= 6 ? u".qdbr" : u".tra");
    const TQdbEngineResult committed = EndTransaction(shelf, true);
    EXPECT_TRUE(committed.Is(TQdbEngineCode::ErrorWritingFile)) << shelf.Message();
    EXPECT_TRUE(RedoLogExists(shelf));
    disk.KeepFiles(u"");

    for (int pass = 0; pass < 2; ++pass) {
      shelf.Close();
      ASSERT_TRUE(shelf.Open()) << shelf.Message();
      EXPECT_EQ(shelf.table->RedoLog(), nullptr);
      EXPECT_FALSE(RedoLogExists(shelf));
      EXPECT_EQ(shelf.All(), kBooks);
      EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
    }
  }
}

namespace {

// A table "Copies" whose records may be byte for byte equal: no record id and no unique key,
// a title (20 characters) and a count, with a non-unique index on the title. Opened as the
// shelf's table.
struct Copy {
  std::string title;
  int32_t count = 0;
  friend bool operator==(const Copy&, const Copy&) = default;
  friend void PrintTo(const Copy& copy, std::ostream* out) { *out << copy.title << " x" << copy.count; }
};

void CreateCopies(BookShelf& shelf) {
  auto table = shelf.bench.NewTable(shelf.Session(), u"Copies", shelf.Kind().level);
  ASSERT_EQ(table->AddColumn(u"Title", ctString, 20, 0, u"", u""), TQdbEngineResult::Success()) << shelf.Message();
  ASSERT_EQ(table->AddColumn(u"Count", ctLongInt, 0, 0, u"", u""), TQdbEngineResult::Success()) << shelf.Message();
  shelf.bench.CreateOpen(*table);
  ASSERT_TRUE(table->CreateIndex(u"ByTitle", u"Title", false, 0, nullptr).Succeeded()) << shelf.Message();
  ASSERT_TRUE(table->Close().Succeeded()) << shelf.Message();
}

bool OpenCopies(BookShelf& shelf) {
  shelf.table = shelf.bench.NewTable(shelf.Session(), u"Copies", shelf.Kind().level);
  shelf.table->SetRights(0x0F);
  shelf.table->SetCatalog(&shelf.catalog);
  if (shelf.table->Open(false).Failed()) return false;
  shelf.table->AddAccessor(&shelf.log);
  return shelf.table->Setup(false).Succeeded();
}

std::vector<uint8_t> CopyRecord(BookShelf& shelf, const Copy& copy) {
  std::vector<uint8_t> record(size_t(shelf.table->GetRecordSize()), 0);
  shelf.table->SetAnsiString(record, 1, copy.title, false);
  shelf.table->SetInt32(record, 2, copy.count, false);
  return record;
}

TQdbEngineResult AppendCopy(BookShelf& shelf, const Copy& copy) { return shelf.table->AppendRecord(CopyRecord(shelf, copy), {}); }

TQdbEngineResult ReplaceCopy(BookShelf& shelf, int32_t recNo, const Copy& copy) {
  std::vector<uint8_t> old(size_t(shelf.table->GetRecordSize()), 0);
  EXPECT_TRUE(shelf.table->ReadRecord(recNo, old).Succeeded()) << shelf.Message();
  return shelf.table->ReplaceRecord(CopyRecord(shelf, copy), old, {}, recNo);
}

TQdbEngineResult DeleteCopy(BookShelf& shelf, int32_t recNo) {
  std::vector<uint8_t> record(size_t(shelf.table->GetRecordSize()), 0);
  return shelf.table->DeleteRecord(record, recNo);
}

// Every record in record-number order; a read that fails ends the list with a copy titled
// by the failure.
std::vector<Copy> Copies(BookShelf& shelf) {
  std::vector<Copy> copies;
  std::vector<uint8_t> record(size_t(shelf.table->GetRecordSize()), 0);
  for (int32_t recNo = shelf.table->GetFirstRecordNo(); recNo > 0; recNo = shelf.table->GetNextRecordNo(recNo)) {
    if (shelf.table->ReadRecord(recNo, record).Failed()) return copies.push_back({"read failed", recNo}), copies;
    Copy copy;
    shelf.table->GetAnsiString(record, 1, copy.title);
    shelf.table->GetInt32(record, 2, copy.count);
    copies.push_back(copy);
  }
  return copies;
}

// Kinds of database and table whose records can be equal (a B+ data file orders records by
// their ids).
std::vector<ShelfKind> HeapKinds() {
  std::vector<ShelfKind> kinds;
  for (const ShelfKind& kind : testing_support::kEveryShelfKind)
    if (!kind.bplus) kinds.push_back(kind);
  return kinds;
}

// The session reaches the folder's files through a file system that fails on request and
// that the page cache keeps a journal for, as a database session's is: every write-back goes
// through the journal, whole or not begun.
testing_support::FaultInjectingFileSystem& InjectFaultsUnderAJournal(BookShelf& shelf) {
  auto folder = std::make_unique<TvnOSFileSystem>();
  folder->SetBaseDirectory(shelf.bench.dir.path16());
  auto faulty = std::make_unique<testing_support::FaultInjectingFileSystem>(std::move(folder));
  testing_support::FaultInjectingFileSystem& disk = *faulty;
  EXPECT_TRUE(shelf.bench.pages.AddFileSystem(u"Copies", std::move(faulty)));
  shelf.Session().SetDataFileSystem(nullptr);
  shelf.Session().LendDataFileSystem(&disk);
  shelf.Session().SetOSFileSystem(&disk);
  shelf.bench.pages.AttachJournal(disk, shelf.bench.dir.path16() + u"/Copies.jnl");
  return disk;
}

// The copies table (on the disk the shelf was given) made and opened with Count equal
// copies, everything written back.
void FillEqualCopies(BookShelf& shelf, int Count) {
  CreateCopies(shelf);
  ASSERT_TRUE(OpenCopies(shelf)) << shelf.Message();
  for (int i = 0; i < Count; ++i) ASSERT_TRUE(AppendCopy(shelf, {"Egyforma", 1}).Succeeded()) << shelf.Message();
  shelf.Idle();
}

// A transaction begun over equal records: copies appended, deleted (the last record moving
// into the gap, itself equal to others), replaced and deleted again; what it did so far
// reaches the files, with its log, as a full cache writes it.
void ChangeEqualCopies(BookShelf& shelf) {
  shelf.Session().SetIsolationLevel(tilReadCommited);
  const Copy same{"Egyforma", 1};
  ASSERT_TRUE(AppendCopy(shelf, same).Succeeded()) << shelf.Message();
  ASSERT_EQ(DeleteCopy(shelf, 2), TQdbEngineResult::Success()) << shelf.Message();
  ASSERT_EQ(ReplaceCopy(shelf, 3, {"Masik", 2}), TQdbEngineResult::Success()) << shelf.Message();
  ASSERT_EQ(DeleteCopy(shelf, 1), TQdbEngineResult::Success()) << shelf.Message();
  ASSERT_TRUE(AppendCopy(shelf, same).Succeeded()) << shelf.Message();
  ASSERT_EQ(DeleteCopy(shelf, 3), TQdbEngineResult::Success()) << shelf.Message();
  ASSERT_EQ(shelf.table->Flush(false), TQdbEngineResult::Success()) << shelf.Message();
}

}  // namespace

// The same over a table of byte-equal records, where no undo step can tell from the table
// which record an earlier attempt already moved back: the Nth write of the rollback fails
// (N = 1, 2, ...), and the next write, the next read or the next opening finishes it; in a
// folder with and without a journal. The undo writes nothing before its end and its pages
// reach the files with the removal of its log in one write-back, so a rollback taken up again
// neither doubles nor leaves out a record.
TEST(QdbBaseTableTransactions, ARollbackOverEqualRecordsThatMeetsAFullDiskIsFinishedExactly) {
  enum class Next { kWrite, kRead, kOpening };
  const Copy later{"Kesobb", 3};
  struct Case {
    ShelfKind kind;
    bool journal;
    Next next;
  };
  std::vector<Case> cases;
  for (const ShelfKind& kind : HeapKinds())
    for (const bool journal : {false, true})
      for (const Next next : {Next::kWrite, Next::kRead, Next::kOpening})
        // The compound file groups its write-backs itself.
        if (!journal || !kind.singleFile) cases.push_back({kind, journal, next});
  for (const auto& [kind, journal, next] : cases) {
    int struckRollbacks = 0;
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE(kind.Name() + (journal ? ", journal" : "") +
                   (next == Next::kWrite ? ", next write, " : next == Next::kRead ? ", next read, " : ", next opening, ") +
                   std::to_string(n));
      BookShelf shelf(kind);
      testing_support::FaultInjectingFileSystem& disk = journal ? InjectFaultsUnderAJournal(shelf) : shelf.InjectFaults();
      ASSERT_NO_FATAL_FAILURE(FillEqualCopies(shelf, 5));
      const std::vector<Copy> before = Copies(shelf);
      ASSERT_NO_FATAL_FAILURE(ChangeEqualCopies(shelf));
      ASSERT_EQ(DeleteCopy(shelf, 1), TQdbEngineResult::Success()) << shelf.Message();
      disk.FailWrite(n);
      const TQdbEngineResult undone = EndTransaction(shelf, false);
      const bool struck = disk.Struck();
      disk.StopFailing();
      if (undone.Failed()) { EXPECT_TRUE(shelf.table->UndoPending()); }

      std::vector<Copy> expected = before;
      if (next == Next::kWrite) {
        EXPECT_TRUE(AppendCopy(shelf, later).Succeeded()) << shelf.Message();
        expected.push_back(later);
        EXPECT_FALSE(shelf.table->UndoPending());
      } else if (next == Next::kRead) {
        // The undone records, whether their write-back is still missing or not; the close
        // writes them with the log's removal.
        EXPECT_EQ(Copies(shelf), before);
        shelf.Close();
        ASSERT_TRUE(OpenCopies(shelf)) << shelf.Message();
      } else {
        shelf.Close();
        ASSERT_TRUE(OpenCopies(shelf)) << shelf.Message();
      }
      for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(Copies(shelf), expected);
        EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
        EXPECT_FALSE(RedoLogExists(shelf));
        shelf.Close();
        ASSERT_TRUE(OpenCopies(shelf)) << shelf.Message();
        EXPECT_EQ(shelf.table->RedoLog(), nullptr);
      }
      if (HasFailure()) return;
      if (!struck) break;
      ++struckRollbacks;
    }
    EXPECT_GT(struckRollbacks, 0);
  }
}

// A rollback whose undo meets a read error stops part way and drops what it changed: the
// files hold the half of the transaction a full cache wrote. Nobody reads that: the session's
// next read finishes the undo first, and is refused while the undo still fails; the session
// keeps the write level meanwhile, so that another session's read waits for the undo.
TEST(QdbBaseTableTransactions, AReadAfterARollbackThatStoppedPartWayFindsTheTableAsBefore) {
  for (const ShelfKind& kind : HeapKinds()) {
    int struckRollbacks = 0;
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE(kind.Name() + ", read " + std::to_string(n));
      BookShelf shelf(kind);
      testing_support::FaultInjectingFileSystem& disk = shelf.InjectFaults();
      ASSERT_NO_FATAL_FAILURE(FillEqualCopies(shelf, 5));
      const std::vector<Copy> before = Copies(shelf);
      TQdbServices& another = shelf.bench.AddSession();
      const std::unique_ptr<TQdbBaseTable> other = shelf.bench.Open(another, u"Copies", kind.level);
      ASSERT_NO_FATAL_FAILURE(ChangeEqualCopies(shelf));
      ASSERT_EQ(DeleteCopy(shelf, 1), TQdbEngineResult::Success()) << shelf.Message();
      disk.FailRead(n);
      const TQdbEngineResult undone = EndTransaction(shelf, false);
      const bool struck = disk.Struck();
      disk.StopFailing();
      if (undone.Failed()) {
        ASSERT_TRUE(shelf.table->UndoPending());
        shelf.Idle();
        EXPECT_TRUE(other->BeginRead(false).Is(TQdbEngineCode::TableLocked));
        // While reads keep failing the undo cannot finish, and neither can a read.
        disk.FailRead(1, true);
        shelf.Session().ClearLastError();
        EXPECT_TRUE(shelf.table->BeginRead(true).Is(TQdbEngineCode::ErrorWritingFile));
        EXPECT_NE(shelf.Message().find(kind.level >= 6 ? "Copies.qdbr" : "Copies.tra"), std::string::npos) << shelf.Message();
        disk.StopFailing();
      }
      EXPECT_EQ(Copies(shelf), before);
      EXPECT_FALSE(shelf.table->UndoPending());
      EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
      shelf.Idle();
      ASSERT_TRUE(other->BeginRead(false).Succeeded()) << BaseTableBench::Message(another);
      EXPECT_EQ(other->GetRecordCount(), int32_t(before.size()));
      other->EndRead();
      shelf.Close();
      ASSERT_TRUE(OpenCopies(shelf)) << shelf.Message();
      EXPECT_EQ(Copies(shelf), before);
      EXPECT_FALSE(RedoLogExists(shelf));
      if (HasFailure()) return;
      if (!struck) break;
      if (undone.Failed()) ++struckRollbacks;
    }
    EXPECT_GT(struckRollbacks, 0);
  }
}

// A log left behind is found at open; its undo cannot be written (the disk is full), so the
// table keeps it pending, the undone pages in its cache. Meanwhile another process finishes
// the undo on the disk: it undoes the log, removes it with the same write-back and adds a
// record of its own (here a database of its own does that on copies of the files, which then
// replace them). The first table notices that the log is gone: its undone pages are no
// longer the files, so it drops them instead of writing them over the other process's, reads
// that process's record, and writes again.
TEST(QdbBaseTableTransactions, AnUndoAnotherProcessFinishedIsNoLongerPending) {
  for (const ShelfKind& kind : HeapKinds()) {
    if (kind.singleFile) continue;  // the files of a folder are replaced one by one
    SCOPED_TRACE(kind.Name());
    BookShelf shelf(kind);
    testing_support::FaultInjectingFileSystem& disk = shelf.InjectFaults();
    ASSERT_NO_FATAL_FAILURE(FillEqualCopies(shelf, 3));
    const std::vector<Copy> before = Copies(shelf);
    ASSERT_NO_FATAL_FAILURE(ChangeEqualCopies(shelf));
    const std::u16string logName = shelf.table->GetRedoLogBaseName() + (kind.level >= 6 ? u".qdbr" : u".tra");
    std::vector<std::u16string> files;
    shelf.table->GetFileNames(files);
    files.push_back(logName);
    shelf.Close();
    shelf.Session().SetIsolationLevel(tilNone);

    // The other process starts from the files as they are now.
    BookShelf other(kind);
    const auto copy = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
      if (std::filesystem::exists(from))
        std::filesystem::copy_file(from, to / from.filename(), std::filesystem::copy_options::overwrite_existing);
    };
    for (const std::u16string& file : files) copy(Utf16ToUtf8(file), other.bench.dir.path());

    disk.FailWrite(1, true);
    ASSERT_TRUE(OpenCopies(shelf)) << shelf.Message();
    disk.StopFailing();
    ASSERT_TRUE(shelf.table->UndoPending());

    ASSERT_TRUE(OpenCopies(other)) << other.Message();
    ASSERT_TRUE(AppendCopy(other, {"Masik", 2}).Succeeded()) << other.Message();
    other.Close();
    for (const std::u16string& file : files) {
      const std::filesystem::path name = std::filesystem::path(Utf16ToUtf8(file)).filename();
      copy(std::filesystem::path(other.bench.dir.path()) / name, shelf.bench.dir.path());
    }
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(other.bench.dir.path()) / std::filesystem::path(Utf16ToUtf8(logName)).filename()));
    std::filesystem::remove(Utf16ToUtf8(logName));

    std::vector<Copy> expected = before;
    expected.push_back({"Masik", 2});
    EXPECT_EQ(Copies(shelf), expected);
    EXPECT_FALSE(shelf.table->UndoPending());
    EXPECT_TRUE(AppendCopy(shelf, {"Kesobb", 3}).Succeeded()) << shelf.Message();
    expected.push_back({"Kesobb", 3});
    shelf.Close();
    ASSERT_TRUE(OpenCopies(shelf)) << shelf.Message();
    EXPECT_EQ(Copies(shelf), expected);
    EXPECT_EQ(shelf.Analysis(), std::vector<std::string>{});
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
