// SQL queries over 100,000 generated books (testing/QdbBookTable.h: title, category, pages)
// and their 150,000 files, in an engine database of a local session with the SQL services
// installed (bench/EngineSqlSession.h) and in SQLite, in the same run:
//   grouped  "SELECT Genre, COUNT(*), SUM(Pages) FROM Books GROUP BY Genre" (the statistics kind)
//   join     every book with its files (an index on Files.BookId on both sides)
//   like     a title search "Title LIKE 'Csendes%'" (an index on Title on both sides)
// Every query is prepared once and executed once untimed, then repeatedly; each execution
// reads every result row and every column of it. Each query prints both rates (executions
// per second) and their ratio (engine / SQLite; above 1 the engine is faster), by elapsed and
// by processor time.
// Held equal:
//   cache bytes   both sides have a page cache of 40 MB;
//   comparisons   texts compare under the engine's built-in collation on both sides (SQLite's
//                 Title and Genre columns are declared with it, registered through
//                 sqlite3_create_collation16): the title index, the grouping and the LIKE
//                 range do the same comparisons. SQLite's LIKE cannot use an index under a
//                 collation of its own, so its text adds the range the engine derives from the
//                 pattern's literal start (from "Csendes" to "Csendes" and the character 0x7F,
//                 which the collation sorts after every other) to the same LIKE;
//   reading       the engine's reader takes a reference to each field and the value of each
//                 number; SQLite's takes the pointer to each text of its UTF-16 database (no
//                 conversion) and the value of each number (bench/SqlResults.h);
//   locks         each side is its database's only user: the engine in its normal open,
//                 SQLite holding its file lock in the exclusive locking mode;
//   durability    the rows are written once before the timing, nothing is written while it
//                 runs, neither side syncs (SQLite: no journal, synchronous off);
//   indexes       Books.Title and Files.BookId on both sides;
//   values        before the timing every cell of every result is compared as text (as
//                 multisets where the order is left open); while timing the rows and the sum
//                 of the numbers of each result.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/BenchSteps.h"
#include "bench/EngineSqlSession.h"
#include "bench/SqlResults.h"
#include "bench/SqlitePeer.h"
#include "testing/QdbBookTable.h"

namespace {

using namespace sql_bench;
using testing_support::CatalogueBook;
using testing_support::MakeBook;

constexpr int32_t kCacheKB = 40960;
constexpr int kRuns = 5;

struct Query {
  const char* name;
  const char16_t* engine;
  const char* sqlite;
};

const Query kQueries[] = {
    {"grouped", u"SELECT Genre, COUNT(*), SUM(Pages) FROM Books GROUP BY Genre",
     "SELECT Genre, COUNT(*), SUM(Pages) FROM Books GROUP BY Genre"},
    {"join", u"SELECT B.Title, F.FileName FROM Books B INNER JOIN Files F ON F.BookId = B.Id",
     "SELECT B.Title, F.FileName FROM Books B INNER JOIN Files F ON F.BookId = B.Id"},
    {"like", u"SELECT Title, Pages FROM Books WHERE Title LIKE 'Csendes%'",
     "SELECT Title, Pages FROM Books WHERE Title >= 'Csendes' AND Title < 'Csendes\x7f' AND Title LIKE 'Csendes%'"},
};

std::u16string FileName(int32_t book, int file) {
  const std::string name = "book" + std::to_string(book) + (file == 0 ? ".epub" : ".pdf");
  return {name.begin(), name.end()};
}

// The engine's side: the two tables, written once through accessors.
class EngineSide {
public:
  explicit EngineSide(int32_t count) {
    ok_ = Create() && Fill(count);
    for (const Query& query : kQueries) {
      statements_.push_back(std::make_unique<EngineStatement>(session_, query.engine));
      ok_ = ok_ && statements_.back()->Ok();
    }
  }
  bool Ok() const { return ok_; }
  Tally Run(size_t query) { return statements_[query]->Tallied(); }
  Rows Texts(size_t query) { return statements_[query]->Texts(); }

private:
  bool Create() {
    if (!session_.Ok()) return false;
    if (!session_.CreateTable(u"Books", {{u"Title", 't', 60}, {u"Genre", 't', 60}, {u"Pages", 'i'}}, u"",
                              {{u"ByTitle", u"Title"}}))
      return false;
    return session_.CreateTable(u"Files", {{u"BookId", 'i'}, {u"FileName", 't', 60}}, u"", {{u"ByBook", u"BookId"}});
  }
  bool Fill(int32_t count) {
    TQdbCatalog& catalog = session_.Catalog();
    TQdbAccessor books(*catalog.FindRelation(u"Books"), u"Fill");
    TQdbAccessor files(*catalog.FindRelation(u"Files"), u"Fill");
    for (int32_t n = 0; n < count; ++n) {
      const CatalogueBook book = MakeBook(n);
      if (books.Append() != TQdbEngineResult::Success()) return false;
      books.SetAsStringW(2, book.Title, false);
      books.SetAsStringW(3, book.Category, false);
      books.WriteInt32(4, book.Pages, false);
      if (books.Post() != TQdbEngineResult::Success()) return false;
      const int32_t id = books.GetRecordId();
      for (int f = 0; f < 1 + n % 2; ++f) {
        if (files.Append() != TQdbEngineResult::Success()) return false;
        files.WriteInt32(2, id, false);
        files.SetAsStringW(3, FileName(n, f), false);
        if (files.Post() != TQdbEngineResult::Success()) return false;
      }
    }
    return catalog.FindRelation(u"Books")->Flush(false).Succeeded() && catalog.FindRelation(u"Files")->Flush(false).Succeeded();
  }

  EngineSqlSession session_{kCacheKB};
  std::vector<std::unique_ptr<EngineStatement>> statements_;
  bool ok_ = false;
};

// SQLite's side: the same rows in a database file.
class SqliteSide {
public:
  explicit SqliteSide(int32_t count) {
    peer_.CreateCollation(u"QDB", BuiltInCollationName);
    peer_.Exec(
        "CREATE TABLE Books(Id INTEGER PRIMARY KEY, Title TEXT COLLATE QDB, Genre TEXT COLLATE QDB, Pages INTEGER);"
        "CREATE TABLE Files(Id INTEGER PRIMARY KEY, BookId INTEGER, FileName TEXT COLLATE QDB);"
        "CREATE INDEX ByTitle ON Books(Title); CREATE INDEX ByBook ON Files(BookId); BEGIN;");
    const SqlitePeer::Statement book = peer_.Prepare("INSERT INTO Books VALUES(?, ?, ?, ?)");
    const SqlitePeer::Statement file = peer_.Prepare("INSERT INTO Files VALUES(NULL, ?, ?)");
    ok_ = true;
    for (int32_t n = 0; n < count && ok_; ++n) {
      const CatalogueBook b = MakeBook(n);
      sqlite3_bind_int(book.get(), 1, n + 1);
      sqlite3_bind_text16(book.get(), 2, b.Title.data(), int(b.Title.size() * 2), SQLITE_STATIC);
      sqlite3_bind_text16(book.get(), 3, b.Category.data(), int(b.Category.size() * 2), SQLITE_STATIC);
      sqlite3_bind_int(book.get(), 4, b.Pages);
      ok_ = sqlite3_step(book.get()) == SQLITE_DONE;
      sqlite3_reset(book.get());
      for (int f = 0; f < 1 + n % 2 && ok_; ++f) {
        const std::u16string name = FileName(n, f);
        sqlite3_bind_int(file.get(), 1, n + 1);
        sqlite3_bind_text16(file.get(), 2, name.data(), int(name.size() * 2), SQLITE_TRANSIENT);
        ok_ = sqlite3_step(file.get()) == SQLITE_DONE;
        sqlite3_reset(file.get());
      }
    }
    peer_.Exec("COMMIT");
    for (const Query& query : kQueries) statements_.push_back(peer_.Prepare(query.sqlite));
  }
  bool Ok() const { return ok_; }
  Tally Run(size_t query) { return SqliteTally(statements_[query].get()); }
  Rows Texts(size_t query) { return SqliteTexts(statements_[query].get()); }

private:
  BenchDir dir_{"sqlquery"};
  SqlitePeer peer_{dir_.file("books.db"), kCacheKB};
  std::vector<SqlitePeer::Statement> statements_;
  bool ok_ = false;
};

void SqlQueriesVersusSqlite(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  EngineSide engine(count);
  SqliteSide sqlite(count);
  if (!engine.Ok() || !sqlite.Ok()) {
    state.SkipWithError("the tables could not be made");
    return;
  }
  constexpr size_t kCount = std::size(kQueries);
  StepTimes engineTimes[kCount], sqliteTimes[kCount];
  // One run of each query on both sides before the timing, as the statistics benchmark does:
  // neither side's first run then pays for the pages that writing the rows left in its cache.
  for (size_t q = 0; q < kCount; ++q)
    if (Sorted(engine.Texts(q)) != Sorted(sqlite.Texts(q))) {
      state.SkipWithError((std::string("the two sides' results differ: ") + kQueries[q].name).c_str());
      return;
    }
  bool differ = false;
  for (auto _ : state)
    for (size_t q = 0; q < kCount; ++q)
      for (int run = 0; run < kRuns; ++run) {
        Tally engineTally, sqliteTally;
        {
          const StepTimer timer(engineTimes[q]);
          engineTally = engine.Run(q);
        }
        {
          const StepTimer timer(sqliteTimes[q]);
          sqliteTally = sqlite.Run(q);
        }
        if (engineTally != sqliteTally) differ = true;
      }
  for (size_t q = 0; q < kCount; ++q)
    Report(state, kQueries[q].name, double(kRuns) * double(state.iterations()), engineTimes[q], sqliteTimes[q]);
  if (differ) state.SkipWithError("the two sides read different rows or numbers");
}

BENCHMARK(SqlQueriesVersusSqlite)->ArgNames({"books"})->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
