// The incremental title search of the book windows over a catalogue of 100,000 books: the
// catalogue's own tables in a folder, the data module's book table (index "CIM") and, per
// typed character, the search the title search window runs (SeekNearest: the index kept,
// the nearest key sought, the current record read). SQLite does the same in the same run: a
// table of the titles with a unique index under the engine's collation and, per typed
// character, the first title not less than the text. 2,000 titles are typed character by
// character. Printed: milliseconds per keystroke of each side (the goal of the window is 2 ms
// at most) and their ratio (SQLite / engine; above 1 the engine is faster).
// Held equal: the page cache (the data module's database has the default 40 MB, SQLite the
// same); the comparisons (SQLite's index compares by the engine's collation, registered with
// sqlite3_create_collation16, through the same system collation and the same test for zero
// characters as the engine's index keys); the lock state (the engine's table keeps its lock
// level between searches, SQLite holds its file lock in the exclusive locking mode instead of
// taking it per statement); durability (nothing is written while timing; neither side syncs);
// the index searched (the title's on each side); the values (the title each side finds for
// every keystroke is compared with the one the other side found).
// Not equal: the tables. The engine's is the catalogue's book table, its fixed-size records
// of 23 columns and its 15 indexes (its data file alone over six times SQLite's database of
// a two-column table and one index), so that after the filling its page cache holds only part
// of what the searches read, and they read pages from the file where SQLite's find theirs in
// its cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/common/IndexSearch.h"
#include "app/core/data/Catalogue.h"
#include "app/core/data/DataModule1.h"
#include "bench/BenchDir.h"
#include "bench/SqlitePeer.h"

namespace {

constexpr int kBooks = 100000;
constexpr int kTyped = 2000;
// The data module's database opens with the default cache of a database.
constexpr int32_t kCacheKB = 40960;

std::u16string Title(int n) {
  std::u16string digits;
  for (int i = 0; i < 7; ++i, n /= 10) digits.insert(digits.begin(), char16_t(u'0' + n % 10));
  return u"Könyv " + digits;
}

// The titles typed: spread over the catalogue.
std::vector<std::u16string> TypedTitles() {
  std::vector<std::u16string> titles;
  for (int i = 0; i < kTyped; ++i) titles.push_back(Title(1 + int((long long)i * 7919 % kBooks)));
  return titles;
}

struct CurrentFolder {
  explicit CurrentFolder(const std::string& path) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentFolder() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

void BookTitleSearch(benchmark::State& state) {
  const std::vector<std::u16string> typed = TypedTitles();
  double engineSeconds = 0, sqliteSeconds = 0;
  long keystrokes = 0;
  for (auto _ : state) {
    // The engine's side: the catalogue and the data module's book table.
    BenchDir dir("booksearch");
    catalogue::CreateCatalogue(dir.path16());
    CurrentFolder here(dir.path);
    TDataModule1 module;
    TQdbTable& books = module.tbl_K_data;
    books.Open();
    module.QdbDatabase1.StartTransaction();
    for (int n = 1; n <= kBooks; ++n) {
      books.Append();
      books.FieldByName(u"CIM")->SetAsString(Title(n));
      books.FieldByName(u"BAR")->SetAsInteger(1);
      books.FieldByName(u"AR")->SetAsInteger(1);
      books.FieldByName(u"ERT")->SetAsInteger(1);
      books.Post();
    }
    module.QdbDatabase1.Commit();

    // SQLite's side.
    SqlitePeer db(dir.path + "/titles.db", kCacheKB);
    db.CreateCollation(u"BOOKS", u"Hungarian");
    db.Exec("CREATE TABLE K_data(CIM TEXT COLLATE BOOKS NOT NULL, SZERZ TEXT); CREATE UNIQUE INDEX I_CIM ON K_data(CIM);"
            "BEGIN;");
    {
      const SqlitePeer::Statement insert = db.Prepare("INSERT INTO K_data(CIM) VALUES(?)");
      for (int n = 1; n <= kBooks; ++n) {
        const std::u16string title = Title(n);
        sqlite3_bind_text16(insert.get(), 1, title.data(), int(title.size() * 2), SQLITE_TRANSIENT);
        sqlite3_step(insert.get());
        sqlite3_reset(insert.get());
      }
    }
    db.Exec("COMMIT;");
    const SqlitePeer::Statement nearestStatement =
        db.Prepare("SELECT CIM, SZERZ FROM K_data WHERE CIM >= ? ORDER BY CIM LIMIT 1");
    sqlite3_stmt* nearest = nearestStatement.get();

    books.SetIndexName(u"CIM");
    // The title each keystroke finds, kept by each side in a vector made beforehand.
    std::vector<std::u16string> engineFound, sqliteFound;
    for (const std::u16string& title : typed) keystrokes += long(title.size());
    engineFound.reserve(size_t(keystrokes));
    sqliteFound.reserve(size_t(keystrokes));
    auto start = std::chrono::steady_clock::now();
    for (const std::u16string& title : typed)
      for (size_t length = 1; length <= title.size(); ++length) {
        SeekNearest(books, u"CIM", title.substr(0, length), u"Könyv keresés:");
        engineFound.push_back(books.FieldByName(u"CIM")->AsString());
      }
    engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (engineFound.back() != typed.back()) state.SkipWithError("the engine did not find the title typed");

    start = std::chrono::steady_clock::now();
    for (const std::u16string& title : typed)
      for (size_t length = 1; length <= title.size(); ++length) {
        const std::u16string text = title.substr(0, length);
        sqlite3_bind_text16(nearest, 1, text.data(), int(text.size() * 2), SQLITE_TRANSIENT);
        sqliteFound.push_back(sqlite3_step(nearest) == SQLITE_ROW
                                  ? SqlitePeer::Aligned(sqlite3_column_text16(nearest, 0),
                                                        sqlite3_column_bytes16(nearest, 0))
                                  : std::u16string());
        sqlite3_reset(nearest);
      }
    sqliteSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (engineFound != sqliteFound) state.SkipWithError("the two sides found different titles");
  }
  const double perEngine = engineSeconds * 1000 / double(keystrokes);
  const double perSqlite = sqliteSeconds * 1000 / double(keystrokes);
  state.counters["qdb_ms_per_key"] = perEngine;
  state.counters["sqlite_ms_per_key"] = perSqlite;
  state.counters["ratio"] = perSqlite / perEngine;
}

}  // namespace

BENCHMARK(BookTitleSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
