// Commits of the engine (a directory database of a local session, or a single-file one,
// transactions of its catalogue) against SQLite in the same run, on a table of books (title, genre, pages) with an
// index on the title on both sides:
//   singles   5,000 transactions of one appended row each
//   bulk      one transaction of 200,000 appended rows
//   autocommit  5,000 rows appended each by its own prepared INSERT outside any transaction
//             (the engine's statement writes its row back as it ends; SQLite's step commits)
// Durable runs sync on both sides, so that a commit survives a power cut once it returns:
// the engine's journal in its durable mode (each commit syncs the journal; the table files are
// synced at the journal's checkpoints, as SQLite's write-ahead log syncs its database file at
// its own), SQLite with synchronous=FULL, once with its rollback journal (journal_mode=DELETE) and once with its
// write-ahead log (journal_mode=WAL). The single-file database runs durable only (its journal has
// no fast mode): each commit syncs its journal, the file is synced at the journal's
// checkpoints. Fast runs sync on neither side: the engine's journal in its
// fast mode (its write-backs still pass through the journal), SQLite with synchronous=OFF.
// Each step prints both rates (rows per second) and their ratio (engine / SQLite; above 1 the
// engine is faster), by elapsed and by processor time.
// Held equal besides durability: the page cache (40 MB each); the comparisons (SQLite's title
// index under the engine's built-in collation, registered through sqlite3_create_collation16);
// the lock state (each side is its database's only user: the engine in its normal open, SQLite
// holding its file lock in the exclusive locking mode, which spares it a lock round trip and
// the journal file's deletion per transaction); one title index on each side; the values
// (both tables' row counts and sums of pages are compared after each step).
// VOLUMICA_BENCH_SINGLES, VOLUMICA_BENCH_ROWS and VOLUMICA_BENCH_AUTOCOMMIT set other counts of
// singles, bulk rows and autocommit rows (a profile of one step runs the others with few);
// VOLUMICA_BENCH_BULK_COMMITS spreads the bulk rows over that many transactions of equal size
// (large commits that follow each other).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/BenchSteps.h"
#include "bench/EngineSqlSession.h"
#include "bench/SqlitePeer.h"
#include "testing/QdbBookTable.h"

namespace {

using testing_support::CatalogueBook;
using testing_support::MakeBook;

constexpr int32_t kCacheKB = 40960;

int32_t EnvOr(const char* name, int32_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// The engine's side: the table in a new directory or single-file database
// (bench/EngineSqlSession.h, whose language services the table's writes need), its journal in
// the mode asked for.
class EngineSide {
public:
  EngineSide(bool durable, bool singleFile) : session_(kCacheKB, singleFile) {
    ok_ = Create() && session_.SetDurable(durable);
  }
  bool Ok() const { return ok_; }

  // Appends rows from..to-1 in one transaction.
  bool Append(int32_t from, int32_t to) {
    TQdbCatalog& catalog = session_.Catalog();
    if (catalog.BeginTransaction() != TQdbEngineResult::Success()) return false;
    bool ok = true;
    {
      TQdbAccessor books(*catalog.FindRelation(u"Books"), u"Bench");
      for (int32_t n = from; n < to && ok; ++n) {
        const CatalogueBook book = MakeBook(n);
        ok = books.Append() == TQdbEngineResult::Success();
        books.SetAsStringW(2, book.Title, false);
        books.SetAsStringW(3, book.Category, false);
        books.WriteInt32(4, book.Pages, false);
        ok = ok && books.Post() == TQdbEngineResult::Success();
      }
    }
    return catalog.EndTransaction(ok) == TQdbEngineResult::Success() && ok;
  }
  // Appends rows from..to-1, each by its own execution of the prepared INSERT, outside any
  // transaction.
  bool Insert(int32_t from, int32_t to) {
    if (!insert_)
      insert_ = std::make_unique<sql_bench::EngineStatement>(
          session_, u"INSERT INTO Books (Title, Genre, Pages) VALUES (:Title, :Genre, :Pages)",
          std::vector<std::pair<std::u16string, char>>{{u"Title", 't'}, {u"Genre", 't'}, {u"Pages", 'i'}});
    bool ok = insert_->Ok();
    for (int32_t n = from; n < to && ok; ++n) {
      const CatalogueBook book = MakeBook(n);
      ok = insert_->SetText(u"Title", book.Title) && insert_->SetText(u"Genre", book.Category) &&
           insert_->SetInt(u"Pages", book.Pages) && insert_->Execute() == 1;
    }
    return ok;
  }
  // The rows and the sum of their pages.
  std::pair<int64_t, int64_t> Totals() {
    TQdbAccessor books(*session_.Catalog().FindRelation(u"Books"), u"Bench");
    std::pair<int64_t, int64_t> totals;
    for (TQdbEngineResult r = books.First(); r.Succeeded(); r = books.Next()) {
      int32_t pages = 0;
      books.ReadInt32(4, pages);
      ++totals.first;
      totals.second += pages;
    }
    return totals;
  }

private:
  bool Create() {
    if (!session_.Ok()) return false;
    return session_.CreateTable(u"Books", {{u"Title", 't', 60}, {u"Genre", 't', 60}, {u"Pages", 'i'}}, u"",
                                {{u"ByTitle", u"Title"}});
  }

  sql_bench::EngineSqlSession session_;
  std::unique_ptr<sql_bench::EngineStatement> insert_;
  bool ok_ = false;
};

// SQLite's side: the same table in a database file, with the journal and syncing given.
class SqliteSide {
public:
  SqliteSide(const char* journalMode, bool durable) : peer_(dir_.file("books.db"), kCacheKB, journalMode, durable) {
    peer_.CreateCollation(u"QDB", BuiltInCollationName);
    peer_.Exec("CREATE TABLE Books(Id INTEGER PRIMARY KEY, Title TEXT COLLATE QDB, Genre TEXT, Pages INTEGER);"
               " CREATE INDEX ByTitle ON Books(Title);");
    insert_ = peer_.Prepare("INSERT INTO Books VALUES(NULL, ?, ?, ?)");
  }
  bool Ok() const { return insert_ != nullptr; }

  bool Append(int32_t from, int32_t to) {
    bool ok = sqlite3_exec(peer_.get(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK && Insert(from, to);
    return sqlite3_exec(peer_.get(), ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
  }
  // Appends rows from..to-1, each by its own step of the INSERT (outside a transaction: each
  // step commits).
  bool Insert(int32_t from, int32_t to) {
    bool ok = true;
    for (int32_t n = from; n < to && ok; ++n) {
      const CatalogueBook book = MakeBook(n);
      sqlite3_bind_text16(insert_.get(), 1, book.Title.data(), int(book.Title.size() * 2), SQLITE_STATIC);
      sqlite3_bind_text16(insert_.get(), 2, book.Category.data(), int(book.Category.size() * 2), SQLITE_STATIC);
      sqlite3_bind_int(insert_.get(), 3, book.Pages);
      ok = sqlite3_step(insert_.get()) == SQLITE_DONE;
      sqlite3_reset(insert_.get());
    }
    return ok;
  }
  // The rows and the sum of their pages.
  std::pair<int64_t, int64_t> Totals() {
    const SqlitePeer::Statement totals = peer_.Prepare("SELECT COUNT(*), TOTAL(Pages) FROM Books");
    if (sqlite3_step(totals.get()) != SQLITE_ROW) return {};
    return {sqlite3_column_int64(totals.get(), 0), sqlite3_column_int64(totals.get(), 1)};
  }

private:
  BenchDir dir_{"commit-sqlite"};
  SqlitePeer peer_;
  SqlitePeer::Statement insert_{nullptr, &sqlite3_finalize};
};

// Runs `rows` rows in transactions of `perTransaction` rows on both sides; perTransaction 0:
// each row its own INSERT outside any transaction.
template <class Engine, class Sqlite>
bool Step(Engine& engine, Sqlite& sqlite, int32_t rows, int32_t perTransaction, StepTimes& engineTimes,
          StepTimes& sqliteTimes) {
  bool ok = true;
  {
    const StepTimer timer(engineTimes);
    if (perTransaction == 0) ok = engine.Insert(0, rows);
    for (int32_t n = 0; perTransaction > 0 && n < rows && ok; n += perTransaction)
      ok = engine.Append(n, std::min(rows, n + perTransaction));
  }
  {
    const StepTimer timer(sqliteTimes);
    if (perTransaction == 0) ok = ok && sqlite.Insert(0, rows);
    for (int32_t n = 0; perTransaction > 0 && n < rows && ok; n += perTransaction)
      ok = sqlite.Append(n, std::min(rows, n + perTransaction));
  }
  return ok && engine.Totals() == sqlite.Totals();
}

// state.range(0): 1 durable, 0 without syncs; state.range(1): 1 SQLite's write-ahead log, 0 its
// rollback journal; state.range(2): 1 the engine's single-file database, 0 its directory one.
void CommitsVersusSqlite(benchmark::State& state) {
  const bool durable = state.range(0) != 0;
  const char* journalMode = state.range(1) != 0 ? "WAL" : "DELETE";
  const bool singleFile = state.range(2) != 0;
  const int32_t singleRows = EnvOr("VOLUMICA_BENCH_SINGLES", 5000);
  const int32_t bulkRows = EnvOr("VOLUMICA_BENCH_ROWS", 200000);
  const int32_t autocommitRows = EnvOr("VOLUMICA_BENCH_AUTOCOMMIT", 5000);
  const int32_t bulkCommits = EnvOr("VOLUMICA_BENCH_BULK_COMMITS", 1);
  StepTimes singles[2], bulk[2], autocommit[2];
  bool ok = true;
  for (auto _ : state) {
    {
      EngineSide engine(durable, singleFile);
      SqliteSide sqlite(journalMode, durable);
      ok = engine.Ok() && sqlite.Ok() && Step(engine, sqlite, singleRows, 1, singles[0], singles[1]);
    }
    {
      EngineSide engine(durable, singleFile);
      SqliteSide sqlite(journalMode, durable);
      ok = ok && engine.Ok() && sqlite.Ok() && Step(engine, sqlite, bulkRows, std::max(1, bulkRows / bulkCommits), bulk[0], bulk[1]);
    }
    {
      EngineSide engine(durable, singleFile);
      SqliteSide sqlite(journalMode, durable);
      ok = ok && engine.Ok() && sqlite.Ok() && Step(engine, sqlite, autocommitRows, 0, autocommit[0], autocommit[1]);
    }
  }
  if (!ok) {
    state.SkipWithError("a transaction failed or the tables differ");
    return;
  }
  Report(state, "singles", double(singleRows) * double(state.iterations()), singles[0], singles[1]);
  Report(state, "bulk", double(bulkRows) * double(state.iterations()), bulk[0], bulk[1]);
  Report(state, "autocommit", double(autocommitRows) * double(state.iterations()), autocommit[0], autocommit[1]);
}

BENCHMARK(CommitsVersusSqlite)
    ->ArgNames({"durable", "wal", "file"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
