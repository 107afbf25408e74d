// The statistics windows' two kinds of statement over 100,000 generated books
// (testing/QdbBookTable.h) in a catalogue's K_data, run through the query component as the
// windows run them, and the same text in SQLite over the same rows with the same indexes
// (the windows' result filter as HAVING), in a database file:
//   range         the storage-date range form's statement for one year (bounds as parameters)
//   distribution  the author distribution with its filter "SZERZ <> '' and CSZERZ > 0"
// Each execution opens the query and reads every row and column of its result as text, as
// the windows do. Each step prints both rates and their ratio (SQLite time / engine time;
// 1 or above meets the goal).
// Held equal:
//   cache bytes   both sides have a page cache of 40 MB;
//   comparisons   the text columns compare under the catalogue's collation on both sides
//                 (SQLite's are declared with the engine's "Hungarian", registered through
//                 sqlite3_create_collation16), so both group and filter authors alike;
//   reading       both read every cell as UTF-16 text (SQLite's database holds UTF-16);
//   locks         each side is its database's only user: the engine in its normal open,
//                 SQLite holding its file lock in the exclusive locking mode;
//   durability    neither side syncs (SQLite: no journal; the engine's journal in the fast
//                 mode: the result tables the engine writes per execution are not synced);
//   indexes       the catalogue's K_data has an index on every column the statements name,
//                 SQLite one on each of its six columns;
//   values        every cell of every execution's result is compared as text.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/BenchJournal.h"
#include "bench/BenchSteps.h"
#include "bench/SqlResults.h"
#include "bench/SqlitePeer.h"
#include "components/QdbDatabase.h"
#include "components/QdbQuery.h"
#include "platform/dataset/Field.h"
#include "testing/CatalogueFolder.h"
#include "testing/QdbBookTable.h"

namespace {

constexpr int kBooks = 100000;
constexpr int kRuns = 5;
constexpr int32_t kCacheKB = 40960;  // the catalogue database's default cache

using sql_bench::Rows;
using sql_bench::Sorted;

const char16_t* const kRange[] = {
    u"SELECT TARDAT, COUNT(TARDAT) as CTARDAT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT", u"FROM K_data",
    u"WHERE (TARDAT >= :Kezd) AND (TARDAT <= :Zar)", u"GROUP BY TARDAT"};
const char16_t* const kDistribution[] = {
    u"SELECT SZERZ,  COUNT(SZERZ) as CSZERZ, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT", u"FROM K_data",
    u"GROUP BY SZERZ"};
const char* const kSqliteRange =
    "SELECT TARDAT, COUNT(TARDAT) as CTARDAT, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT FROM K_data "
    "WHERE (TARDAT >= ?1) AND (TARDAT <= ?2) GROUP BY TARDAT";
const char* const kSqliteDistribution =
    "SELECT SZERZ, COUNT(SZERZ) as CSZERZ, SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT FROM K_data "
    "GROUP BY SZERZ HAVING SZERZ <> '' and CSZERZ > 0";

class EngineSide {
public:
  EngineSide() {
    std::vector<testing_support::CatalogueFolder::Row> rows;
    for (int n = 0; n < kBooks; ++n) {
      const testing_support::CatalogueBook b = testing_support::MakeBook(n);
      rows.push_back({{u"CIM", b.Title}, {u"SZERZ", b.Author}, {u"TARDAT", b.Stored}, {u"BAR", b.PurchasePrice},
                      {u"AR", b.Price}, {u"ERT", b.Value}});
    }
    folder_.Seed(u"K_data", rows);
    database_.SetDatabaseName(u"Bench");
    database_.SetLocation(folder_.path16());
    database_.SetConnected(true);
    // The catalogue's journal syncs nothing, as SQLite's side does not sync.
    ok_ = SetJournalDurable(folder_.path16(), false);
    for (QdbQuery::TQdbQuery* query : {&range_, &distribution_}) query->SetDatabaseName(u"Bench");
    for (const char16_t* line : kRange) range_.SQL().Add(line);
    for (const char16_t* line : kDistribution) distribution_.SQL().Add(line);
    distribution_.SetFilter(u"SZERZ <> '' and CSZERZ > 0");
    distribution_.SetFiltered(true);
  }
  bool Ok() const { return ok_; }
  // Opens the query and reads every field of every row as text.
  Rows Range() {
    range_.Close();
    range_.Params()[0]->SetAsString(u"2010.01.01");
    range_.Params()[1]->SetAsString(u"2010.12.31");
    return ReadThrough(range_);
  }
  Rows Distribution() {
    distribution_.Close();
    return ReadThrough(distribution_);
  }

private:
  static Rows ReadThrough(QdbQuery::TQdbQuery& query) {
    query.Open();
    Rows rows;
    for (query.First(); !query.Eof(); query.Next()) {
      sql_bench::Row& row = rows.emplace_back();
      for (int i = 0; i < query.Fields().Count(); ++i) row.push_back(query.Fields()[i]->AsString());
    }
    return rows;
  }
  testing_support::CatalogueFolder folder_;
  TQdbDatabase database_{nullptr};
  QdbQuery::TQdbQuery range_{nullptr}, distribution_{nullptr};
  bool ok_ = false;
};

class SqliteSide {
public:
  SqliteSide() {
    peer_.CreateCollation(u"HU", u"Hungarian");
    peer_.Exec("CREATE TABLE K_data (CIM TEXT COLLATE HU, SZERZ TEXT COLLATE HU, TARDAT TEXT COLLATE HU, BAR INTEGER,"
               " AR INTEGER, ERT INTEGER)");
    peer_.Exec("BEGIN");
    {
      const SqlitePeer::Statement insert = peer_.Prepare("INSERT INTO K_data VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      for (int n = 0; n < kBooks; ++n) {
        const testing_support::CatalogueBook b = testing_support::MakeBook(n);
        const std::u16string* texts[] = {&b.Title, &b.Author, &b.Stored};
        for (int i = 0; i < 3; ++i)
          sqlite3_bind_text16(insert.get(), i + 1, texts[i]->data(), int(texts[i]->size() * 2), SQLITE_STATIC);
        sqlite3_bind_int(insert.get(), 4, b.PurchasePrice);
        sqlite3_bind_int(insert.get(), 5, b.Price);
        sqlite3_bind_int(insert.get(), 6, b.Value);
        sqlite3_step(insert.get());
        sqlite3_reset(insert.get());
      }
    }
    peer_.Exec("COMMIT");
    for (const char* column : {"CIM", "SZERZ", "TARDAT", "BAR", "AR", "ERT"})
      peer_.Exec((std::string("CREATE INDEX i") + column + " ON K_data (" + column + ")").c_str());
    range_ = peer_.Prepare(kSqliteRange);
    distribution_ = peer_.Prepare(kSqliteDistribution);
  }
  Rows Range() {
    sqlite3_bind_text16(range_.get(), 1, u"2010.01.01", 20, SQLITE_STATIC);
    sqlite3_bind_text16(range_.get(), 2, u"2010.12.31", 20, SQLITE_STATIC);
    return sql_bench::SqliteTexts(range_.get());
  }
  Rows Distribution() { return sql_bench::SqliteTexts(distribution_.get()); }

private:
  BenchDir dir_{"statistics"};
  SqlitePeer peer_{dir_.file("books.db"), kCacheKB};
  SqlitePeer::Statement range_{nullptr, &sqlite3_finalize};
  SqlitePeer::Statement distribution_{nullptr, &sqlite3_finalize};
};

void BM_StatisticsQueries(benchmark::State& state) {
  EngineSide engine;
  SqliteSide sqlite;
  if (!engine.Ok()) {
    state.SkipWithError("the catalogue's journal cannot be set to the fast mode");
    return;
  }
  if (Sorted(engine.Range()) != Sorted(sqlite.Range()) || Sorted(engine.Distribution()) != Sorted(sqlite.Distribution())) {
    state.SkipWithError("the two sides give different results");
    return;
  }
  for (auto _ : state) {
    StepTimes engineRange, sqliteRange, engineDistribution, sqliteDistribution;
    bool differ = false;
    for (int run = 0; run < kRuns; ++run) {
      Rows engineRows, sqliteRows;
      { StepTimer t(engineRange); engineRows = engine.Range(); }
      { StepTimer t(sqliteRange); sqliteRows = sqlite.Range(); }
      differ = differ || Sorted(engineRows) != Sorted(sqliteRows);
      { StepTimer t(engineDistribution); engineRows = engine.Distribution(); }
      { StepTimer t(sqliteDistribution); sqliteRows = sqlite.Distribution(); }
      differ = differ || Sorted(engineRows) != Sorted(sqliteRows);
    }
    if (differ) state.SkipWithError("the two sides give different results");
    Report(state, "range", kRuns, engineRange, sqliteRange);
    Report(state, "distribution", kRuns, engineDistribution, sqliteDistribution);
  }
}
BENCHMARK(BM_StatisticsQueries)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
