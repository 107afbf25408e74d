// The base table with the catalogue's book table (testing/QdbBookTable.h: 23 columns, texts
// under the "Hungarian" collation, 15 indexes, a wide-memo description per book): appending
// 100,000 books, looking every title up by the title index and reading its record, and
// scanning the table in record order. SQLite does the same work in the same run: the same
// columns, a description in each row, the same 15 indexes (the title's unique), every text
// column compared by the engine's own collation (registered with sqlite3_create_collation16,
// so both sides pay for the same comparisons), the appends in one transaction, the look-ups
// and the scan each in one read transaction. Neither side syncs (SQLite: no journal,
// synchronous off, exclusive locking; the table is flushed to the OS cache once after the
// appends, SQLite commits once); both have the same page cache, a database's default 40 MB.
// Each step prints both rates and their ratio (engine / SQLite; above 1 the engine is
// faster), and the ratio of the processor times, which a machine shared with other work
// disturbs less.
// The layers differ: the engine's side calls its storage layer (TQdbBaseTable's record and
// index calls: no statement, no accessor, no SQL), SQLite's runs SQL statements through its C
// API. The figures say how the engine's tables and indexes fare, not its SQL; the engine's
// SQL path on the same kind of work (writes through SQL, point lookups, scans) is
// SqlWorkload_bench's.
// Held equal: the page cache (40 MB each); the comparisons (the engine's collation on both
// sides); the lock and transaction state (SQLite in the exclusive locking mode, the appends
// in one transaction, the look-ups and the scan each in one read transaction, the engine's
// appends under one write level and its reads under one read level each); durability (no journal, no syncs); the declared
// indexes (the same 15); the values (every title found is compared with the one sought, the
// scans' sums of price and title length are compared).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/BenchSteps.h"
#include "bench/SqlitePeer.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbBookTable.h"
#include "testing/QdbIndexSlot.h"

namespace {

using namespace testing_support;

// The page cache of both sides: the default cache size of a database.
constexpr int32_t kCacheKB = 40960;

// The engine's side: the book table "K_data" of a directory database, opened by one session.
struct EngineBooks {
  BenchDir dir{"booktable"};
  TQdbPageManager pages;
  TQdbServices services{1};
  TvnOSFileSystem* files = nullptr;  // the session's data file system
  std::unique_ptr<TQdbBaseTable> table;

  EngineBooks() {
    pages.RegisterClient(1, kCacheKB);
    services.StationId = 1;
    auto lockFiles = std::make_unique<TvnOSFileSystem>();
    lockFiles->SetBaseDirectory(dir.path16());
    services.SetLockFileSystem(std::move(lockFiles));
    auto dataFiles = std::make_unique<TvnOSFileSystem>();
    dataFiles->SetBaseDirectory(dir.path16());
    files = dataFiles.get();
    services.SetOSFileSystem(files);
    services.SetDataFileSystem(std::move(dataFiles));
    if (CreateBookTable(*NewTable(), *files).Failed()) return;
    table = NewTable();
    table->SetRights(0x0F);
    if (table->Open(false).Failed() || table->Setup(false).Failed()) table.reset();
  }
  ~EngineBooks() {
    if (table) table->Close();
    table.reset();
    pages.UnregisterClient(1, kCacheKB);
  }
  std::unique_ptr<TQdbBaseTable> NewTable() {
    auto t = std::make_unique<TQdbBaseTable>(&services, pages);
    t->SetLevel(6);
    t->SetFileName(dir.path16() + u"/K_data.qdbt");
    t->SetCapacity(100000);
    return t;
  }
};

// SQLite's side: the same columns and indexes, text columns under the engine's collation.
struct SqliteBooks {
  BenchDir dir{"booktable"};
  SqlitePeer peer{dir.path + "/books.db", kCacheKB};
  SqlitePeer::Statement insert{nullptr, &sqlite3_finalize};
  SqlitePeer::Statement find{nullptr, &sqlite3_finalize};
  SqlitePeer::Statement scan{nullptr, &sqlite3_finalize};

  SqliteBooks() {
    peer.CreateCollation(u"BOOKS", kBookCollation);
    std::string columns, parameters;
    for (const BookColumn& column : kBookColumns) {
      if (!columns.empty()) columns += ", ";
      columns += Ascii(column.Name);
      columns += column.Type == ctWideString || column.Type == ctWideMemo ? " TEXT COLLATE BOOKS"
                 : column.Type == ctBlob                                  ? " BLOB"
                                                                          : " INTEGER";
      if (column.Mandatory) columns += " NOT NULL";
      parameters += parameters.empty() ? "?" : ", ?";
    }
    std::string setup = "PRAGMA page_size=4096; CREATE TABLE K_data(" + columns + ");";
    for (const char16_t* index : kBookIndexes) {
      const std::string name = Ascii(index);
      setup += std::string(name == "CIM" ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + "I_" + name + " ON K_data(" +
               name + ");";
    }
    peer.Exec(setup.c_str());
    insert = peer.Prepare(("INSERT INTO K_data VALUES(" + parameters + ")").c_str());
    find = peer.Prepare("SELECT * FROM K_data WHERE CIM = ?");
    scan = peer.Prepare("SELECT * FROM K_data");
  }
  static std::string Ascii(const char16_t* name) { return std::string(name, name + std::char_traits<char16_t>::length(name)); }

  void BindText(int column, const std::u16string& text) {
    if (text.empty())
      sqlite3_bind_null(insert.get(), column);
    else
      sqlite3_bind_text16(insert.get(), column, text.data(), int(text.size() * 2), SQLITE_STATIC);
  }
  bool Append(const CatalogueBook& b) {
    int c = 0;
    for (const std::u16string* text : {&b.Type, &b.Category, &b.Keyword, &b.Title, &b.Author}) BindText(++c, *text);
    for (int value : {b.Edition, b.Year, b.Volumes}) sqlite3_bind_int(insert.get(), ++c, value);
    BindText(++c, b.Isbn);
    BindText(++c, b.Language);
    sqlite3_bind_int(insert.get(), ++c, b.Pages);
    BindText(++c, b.Note);
    for (int value : {b.PurchasePrice, b.Price, b.Value, int(b.Condition)}) sqlite3_bind_int(insert.get(), ++c, value);
    for (const std::u16string* text : {&b.Description, &b.Publisher, &b.Place, &b.Stored, &b.RecordedBy})
      BindText(++c, *text);
    sqlite3_bind_null(insert.get(), ++c);  // FOTO
    BindText(++c, b.Media);
    const bool done = sqlite3_step(insert.get()) == SQLITE_DONE;
    sqlite3_reset(insert.get());
    return done;
  }
};

bool SameText(const void* text, int bytes, const std::u16string& expected) {
  return text && size_t(bytes) == expected.size() * 2 && std::memcmp(text, expected.data(), size_t(bytes)) == 0;
}

void BookTableVersusSqlite(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  std::vector<CatalogueBook> books;
  books.reserve(size_t(count));
  for (int32_t n = 0; n < count; ++n) books.push_back(MakeBook(n));
  StepTimes engineAppend, engineFind, engineScan, sqliteAppend, sqliteFind, sqliteScan;
  int64_t failures = 0, engineSum = 0, sqliteSum = 0;
  for (auto _ : state) {
    {
      EngineBooks engine;
      if (!engine.table) {
        state.SkipWithError("the engine's book table could not be made");
        return;
      }
      TQdbBaseTable& table = *engine.table;
      {
        const StepTimer timer(engineAppend);
        // One write level over the appends, as a statement holds it: each append alone would
        // be written back as it ends.
        if (table.BeginWrite(true).Failed()) ++failures;
        for (int32_t n = 0; n < count; ++n) {
          const BookImage image = BookRecord(table, books[size_t(n)]);
          if (table.AppendRecord(image.Record, image.Blobs).Number() != n + 1) ++failures;
        }
        if (table.Flush(false).Failed() || table.EndWrite().Failed()) ++failures;
      }

      const TQdbIndexNo titles = SlotOf(table.GetIndexNo(u"CIM"));
      std::vector<uint8_t> key = table.GetIndexFile(titles)->CreateLongIndexInfo(), found = key;
      std::vector<uint8_t> record(size_t(table.GetRecordSize()));
      std::u16string title;
      {
        const StepTimer timer(engineFind);
        if (table.BeginRead(true).Failed()) ++failures;
        for (int32_t n = 0; n < count; ++n) {
          const std::u16string& wanted = books[size_t(n)].Title;
          table.StringToIndex(titles, wanted, 0, u'\t', key);
          if (!table.FindSortInfo(titles, key, found).Found() || table.ReadRecord(DateiVerweis(found), record).Failed() ||
              !table.GetWideString(record, bfCIM, title) || title != wanted)
            ++failures;
        }
        table.EndRead();
      }

      int32_t rows = 0;
      {
        const StepTimer timer(engineScan);
        if (table.BeginRead(true).Failed()) ++failures;
        for (int32_t recNo = table.GetFirstRecordNo(); recNo > 0; recNo = table.GetNextRecordNo(recNo), ++rows) {
          int32_t price = 0;
          if (table.ReadRecord(recNo, record).Failed()) ++failures;
          table.GetInt32(record, bfAR, price);
          table.GetWideString(record, bfCIM, title);
          engineSum += price + int64_t(title.size());
        }
        table.EndRead();
      }
      if (rows != count) ++failures;
    }
    {
      SqliteBooks sqlite;
      {
        const StepTimer timer(sqliteAppend);
        sqlite3_exec(sqlite.peer.get(), "BEGIN", nullptr, nullptr, nullptr);
        for (const CatalogueBook& book : books)
          if (!sqlite.Append(book)) ++failures;
        if (sqlite3_exec(sqlite.peer.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) ++failures;
      }
      {
        const StepTimer timer(sqliteFind);
        sqlite3_exec(sqlite.peer.get(), "BEGIN", nullptr, nullptr, nullptr);
        for (const CatalogueBook& book : books) {
          const std::u16string& wanted = book.Title;
          sqlite3_bind_text16(sqlite.find.get(), 1, wanted.data(), int(wanted.size() * 2), SQLITE_STATIC);
          if (sqlite3_step(sqlite.find.get()) != SQLITE_ROW ||
              !SameText(sqlite3_column_text16(sqlite.find.get(), bfCIM - 1), sqlite3_column_bytes16(sqlite.find.get(), bfCIM - 1),
                        wanted))
            ++failures;
          sqlite3_reset(sqlite.find.get());
        }
        sqlite3_exec(sqlite.peer.get(), "COMMIT", nullptr, nullptr, nullptr);
      }
      int32_t rows = 0;
      {
        const StepTimer timer(sqliteScan);
        sqlite3_exec(sqlite.peer.get(), "BEGIN", nullptr, nullptr, nullptr);
        for (; sqlite3_step(sqlite.scan.get()) == SQLITE_ROW; ++rows) {
          sqlite3_column_text16(sqlite.scan.get(), bfCIM - 1);
          sqliteSum += sqlite3_column_int(sqlite.scan.get(), bfAR - 1) + sqlite3_column_bytes16(sqlite.scan.get(), bfCIM - 1) / 2;
        }
        sqlite3_reset(sqlite.scan.get());
        sqlite3_exec(sqlite.peer.get(), "COMMIT", nullptr, nullptr, nullptr);
      }
      if (rows != count) ++failures;
    }
  }
  const double n = double(count) * double(state.iterations());
  Report(state, "append", n, engineAppend, sqliteAppend);
  Report(state, "find", n, engineFind, sqliteFind);
  Report(state, "scan", n, engineScan, sqliteScan);
  if (failures != 0) state.SkipWithError("a step failed or found another record");
  if (engineSum != sqliteSum) state.SkipWithError("the scans read different values");
}

BENCHMARK(BookTableVersusSqlite)->ArgNames({"books"})->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
