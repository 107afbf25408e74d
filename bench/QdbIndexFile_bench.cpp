// Index files: inserting book-title keys (a nullable wide-text column of a level-6 table, a
// variable-size key under the built-in collation, so a B+-tree file) into a new index file
// through the relation's key building and comparison, then looking every key up, for random
// and sorted insertion order and for 100,000 and 1,000,000 keys. SQLite does the same work in
// the same run: a WITHOUT ROWID table keyed by (title, record number) whose title compares by
// the engine's collation (registered with sqlite3_create_collation16, so both pay for it),
// inserted in one transaction, and a point lookup of the first row of each title. Neither
// side syncs (SQLite: no journal, synchronous off, exclusive locking; the index file is
// flushed to the OS cache once) and both have a 16 MB page cache. Each benchmark prints both
// rates and their ratio (engine / SQLite; above 1 the engine is faster).
// The layers differ: the engine's side calls an index file of its storage layer directly
// (key building, insertion and search: no table, no SQL), SQLite's runs SQL statements
// through its C API. The figures say how the engine's index files fare, not its SQL; the
// engine's SQL path is SqlWorkload_bench's.
// Held equal: the page cache (16 MB each); the comparisons (the engine's built-in collation
// on both sides); the lock state (SQLite in the exclusive locking mode, the index file under
// no lock of its own); durability (no journal, no syncs); one index keyed by title and
// record number on each side; the values (every look-up's record number is compared).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/SqlitePeer.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

constexpr int32_t kCacheKB = 16384;
constexpr int kTitleLength = 80;

// `count` distinct titles such as "The Silent Garden of Kőszeg, volume 1234".
std::vector<std::u16string> Titles(int count) {
  static const char16_t* first[] = {u"The Silent", u"A Hidden", u"Az Őszi", u"The Last", u"Égi", u"Winter",
                                    u"The Broken", u"Kis", u"Ancient", u"The Golden", u"Új", u"Dark"};
  static const char16_t* second[] = {u"Garden", u"Ünnep", u"River", u"Kingdom", u"Ábránd", u"Letter",
                                     u"Journey", u"Város", u"Mirror", u"Storm", u"Éjszaka", u"Voice"};
  static const char16_t* third[] = {u"Kőszeg", u"the North", u"Szeged", u"Time", u"Memory", u"Debrecen",
                                    u"Stars", u"Pécs", u"Glass", u"Eger"};
  std::mt19937 random(7);
  std::vector<std::u16string> titles;
  titles.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    std::u16string t = first[random() % 12];
    t += u" ";
    t += second[random() % 12];
    t += u" of ";
    t += third[random() % 10];
    t += u", volume ";
    for (char c : std::to_string(i)) t += char16_t(c);
    titles.push_back(std::move(t));
  }
  return titles;
}

// The relation whose key building and comparison the index file uses: one wide-text column.
class BenchRelation final : public TQdbRelation {
public:
  explicit BenchRelation(TQdbServices& services) : TQdbRelation(&services) {
    ColumnDefs().Add(TQdbColumnDef::CreateStringColumnDef(
        u"Title", TQdbDataType::GetStringType(ctWideString, true, kTitleLength, u"", 6), kColumnNullable, u""));
    ColumnDefs().ColumnDefChanged();
    UpdateColumnInfo();
  }
  int16_t GetLevel() override { return 6; }
  int32_t GetRecordSize() override { return ColumnDefs().GetRecordSize(); }
};

// The engine's side: an index file "Title" of the bench relation.
struct EngineIndex {
  BenchDir dir{"indexes"};
  TvnOSFileSystem fileSystem;
  TQdbPageManager manager;
  TQdbServices services{1};
  BenchRelation relation{services};
  std::unique_ptr<TQdbIndexFile> index;
  std::vector<uint8_t> record;

  EngineIndex() {
    fileSystem.SetBaseDirectory(dir.path16());
    manager.RegisterClient(1, kCacheKB);
    std::unique_ptr<TQdbSortDef> def;
    relation.CalcIndexDefinition(u"Title", false, def);
    def->SetName(u"Title");
    index = std::make_unique<TQdbIndexFile>(&services, 6,
                                            std::make_unique<TQdbClientStorage>(manager, fileSystem, 1, nullptr));
    index->SetName(u"Title");
    index->SetFileName(u"Books!Title.qdbi");
    relation.UseIndexOrder(*index);
    index->SetIndexDefinition(std::move(def));
    index->NewStorage(6, 4096);
    record.assign(size_t(relation.GetRecordSize()), 0);
  }
  ~EngineIndex() { index->Close(); }

  // The item of a title for record number recNo in `item`; its used size.
  size_t Build(const std::u16string& title, int32_t recNo, std::vector<uint8_t>& item) {
    const TQdbColumnDef& column = *relation.GetColumnDef(1);
    TQdbDataValue value;
    column.DataType->SetReference(value, record.data());
    column.DataType->SetWideString(value, title);
    return relation.CalcIndexInfo(record, *index->IndexDef(), recNo, item) + 4;
  }
};

struct SqliteIndex {
  BenchDir dir{"indexes"};
  SqlitePeer peer{dir.path + "/bench.db", kCacheKB};
  SqlitePeer::Statement insert{nullptr, &sqlite3_finalize};
  SqlitePeer::Statement find{nullptr, &sqlite3_finalize};

  SqliteIndex() {
    peer.CreateCollation(u"QDB", BuiltInCollationName);
    peer.Exec("PRAGMA page_size=4096;"
              "CREATE TABLE books(title TEXT COLLATE QDB, rec INTEGER, PRIMARY KEY(title, rec)) WITHOUT ROWID;");
    insert = peer.Prepare("INSERT INTO books VALUES(?, ?)");
    find = peer.Prepare("SELECT rec FROM books WHERE title = ? ORDER BY rec LIMIT 1");
  }
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Inserts `count` titles (sorted first when `sequential`) and looks each one up, on both sides.
void IndexFileVersusSqlite(benchmark::State& state) {
  const int count = int(state.range(0));
  const bool sequential = state.range(1) != 0;
  std::vector<std::u16string> titles = Titles(count);
  if (sequential) {
    // In the order of the index: the built-in collation as the title column names it.
    TLocaleId locale;
    TStrCmpOptions options;
    ParseCollationName(BuiltInCollationName, locale, options);
    std::sort(titles.begin(), titles.end(), [&](const std::u16string& a, const std::u16string& b) {
      return LocaleCompareW(a, b, options, locale) < 0;
    });
  }
  double engineInsert = 0, engineFind = 0, sqliteInsert = 0, sqliteFind = 0;
  int64_t misses = 0;
  for (auto _ : state) {
    {
      EngineIndex engine;
      std::vector<uint8_t> item(size_t(engine.index->IndSize()));
      auto start = Clock::now();
      for (int i = 0; i < count; ++i) {
        const size_t size = engine.Build(titles[size_t(i)], i + 1, item);
        engine.index->Add_Index(std::span<const uint8_t>(item).first(size));
      }
      engine.index->Flush();
      engineInsert += Seconds(start);
      start = Clock::now();
      for (int i = 0; i < count; ++i) {
        engine.Build(titles[size_t(i)], 0, item);
        if (!engine.index->Suche_Index(item).Found() || DateiVerweis(item) != i + 1) ++misses;
      }
      engineFind += Seconds(start);
    }
    {
      SqliteIndex sqlite;
      auto start = Clock::now();
      sqlite3_exec(sqlite.peer.get(), "BEGIN", nullptr, nullptr, nullptr);
      for (int i = 0; i < count; ++i) {
        const std::u16string& t = titles[size_t(i)];
        sqlite3_bind_text16(sqlite.insert.get(), 1, t.data(), int(t.size() * 2), SQLITE_STATIC);
        sqlite3_bind_int(sqlite.insert.get(), 2, i + 1);
        sqlite3_step(sqlite.insert.get());
        sqlite3_reset(sqlite.insert.get());
      }
      sqlite3_exec(sqlite.peer.get(), "COMMIT", nullptr, nullptr, nullptr);
      sqliteInsert += Seconds(start);
      start = Clock::now();
      for (int i = 0; i < count; ++i) {
        const std::u16string& t = titles[size_t(i)];
        sqlite3_bind_text16(sqlite.find.get(), 1, t.data(), int(t.size() * 2), SQLITE_STATIC);
        if (sqlite3_step(sqlite.find.get()) != SQLITE_ROW || sqlite3_column_int(sqlite.find.get(), 0) != i + 1) ++misses;
        sqlite3_reset(sqlite.find.get());
      }
      sqliteFind += Seconds(start);
    }
  }
  const double n = double(count) * double(state.iterations());
  state.counters["insert_qdb/s"] = n / engineInsert;
  state.counters["insert_sqlite/s"] = n / sqliteInsert;
  state.counters["insert_ratio"] = sqliteInsert / engineInsert;
  state.counters["find_qdb/s"] = n / engineFind;
  state.counters["find_sqlite/s"] = n / sqliteFind;
  state.counters["find_ratio"] = sqliteFind / engineFind;
  if (misses != 0) state.SkipWithError("a key was not found");
}

BENCHMARK(IndexFileVersusSqlite)
    ->ArgNames({"keys", "sequential"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
