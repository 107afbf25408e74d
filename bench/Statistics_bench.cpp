// The statistics windows' two kinds of statement over 100,000 generated books
// (testing/QdbBookTable.h) in a catalogue's K_data, run through the query component as the
// windows run them, and the same text in SQLite over the same rows with the same indexes
// (the windows' result filter as HAVING), in a database file:
//   range         the storage-date range form's statement for one year (bounds as parameters)
//   distribution  the author distribution with its filter "SZERZ <> '' and CSZERZ > 0"
// Each execution opens the query and reads every row and column of its result. Both sides
// have a page cache of 40 MB; nothing is written while timing. Each step prints both rates
// and their ratio (SQLite time / engine time; 1 or above meets the goal).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/BenchSteps.h"
#include "components/QdbDatabase.h"
#include "components/QdbQuery.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Unicode.h"
#include "testing/CatalogueFolder.h"
#include "testing/QdbBookTable.h"

namespace {

constexpr int kBooks = 100000;
constexpr int kRuns = 5;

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
    for (QdbQuery::TQdbQuery* query : {&range_, &distribution_}) query->SetDatabaseName(u"Bench");
    for (const char16_t* line : kRange) range_.SQL().Add(line);
    for (const char16_t* line : kDistribution) distribution_.SQL().Add(line);
    distribution_.SetFilter(u"SZERZ <> '' and CSZERZ > 0");
    distribution_.SetFiltered(true);
  }
  // Opens the query and reads every field of every row; the number of rows.
  int Range() {
    range_.Close();
    range_.Params()[0]->SetAsString(u"2010.01.01");
    range_.Params()[1]->SetAsString(u"2010.12.31");
    return ReadThrough(range_);
  }
  int Distribution() {
    distribution_.Close();
    return ReadThrough(distribution_);
  }

private:
  static int ReadThrough(QdbQuery::TQdbQuery& query) {
    query.Open();
    int rows = 0;
    for (query.First(); !query.Eof(); query.Next(), ++rows)
      for (int i = 0; i < query.Fields().Count(); ++i) benchmark::DoNotOptimize(query.Fields()[i]->AsString());
    return rows;
  }
  testing_support::CatalogueFolder folder_;
  TQdbDatabase database_{nullptr};
  QdbQuery::TQdbQuery range_{nullptr}, distribution_{nullptr};
};

class SqliteSide {
public:
  SqliteSide() {
    // A database file with the engine's cache size and neither journal nor syncing, as the
    // engine's side reads its table files through a cache of that size.
    sqlite3_open(dir_.file("books.db").c_str(), &db_);
    Exec("PRAGMA cache_size = -40960; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
         " PRAGMA locking_mode = EXCLUSIVE");
    Exec("CREATE TABLE K_data (CIM TEXT, SZERZ TEXT, TARDAT TEXT, BAR INTEGER, AR INTEGER, ERT INTEGER)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO K_data VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &insert, nullptr);
    for (int n = 0; n < kBooks; ++n) {
      const testing_support::CatalogueBook b = testing_support::MakeBook(n);
      const std::string texts[] = {Utf16ToUtf8(b.Title), Utf16ToUtf8(b.Author), Utf16ToUtf8(b.Stored)};
      for (int i = 0; i < 3; ++i) sqlite3_bind_text(insert, i + 1, texts[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 4, b.PurchasePrice);
      sqlite3_bind_int(insert, 5, b.Price);
      sqlite3_bind_int(insert, 6, b.Value);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    for (const char* column : {"CIM", "SZERZ", "TARDAT", "BAR", "AR", "ERT"})
      Exec(std::string("CREATE INDEX i") + column + " ON K_data (" + column + ")");
    sqlite3_prepare_v2(db_, kSqliteRange, -1, &range_, nullptr);
    sqlite3_prepare_v2(db_, kSqliteDistribution, -1, &distribution_, nullptr);
  }
  ~SqliteSide() {
    sqlite3_finalize(range_);
    sqlite3_finalize(distribution_);
    sqlite3_close(db_);
  }
  int Range() {
    sqlite3_bind_text(range_, 1, "2010.01.01", -1, SQLITE_STATIC);
    sqlite3_bind_text(range_, 2, "2010.12.31", -1, SQLITE_STATIC);
    return ReadThrough(range_);
  }
  int Distribution() { return ReadThrough(distribution_); }

private:
  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  static int ReadThrough(sqlite3_stmt* statement) {
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ++rows;
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
        benchmark::DoNotOptimize(sqlite3_column_text(statement, i));
    }
    sqlite3_reset(statement);
    return rows;
  }
  BenchDir dir_{"statistics"};
  sqlite3* db_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
  sqlite3_stmt* distribution_ = nullptr;
};

void BM_StatisticsQueries(benchmark::State& state) {
  EngineSide engine;
  SqliteSide sqlite;
  if (engine.Range() != sqlite.Range() || engine.Distribution() != sqlite.Distribution()) {
    state.SkipWithError("the two sides give different row counts");
    return;
  }
  for (auto _ : state) {
    StepTimes engineRange, sqliteRange, engineDistribution, sqliteDistribution;
    for (int run = 0; run < kRuns; ++run) {
      { StepTimer t(engineRange); engine.Range(); }
      { StepTimer t(sqliteRange); sqlite.Range(); }
      { StepTimer t(engineDistribution); engine.Distribution(); }
      { StepTimer t(sqliteDistribution); sqlite.Distribution(); }
    }
    Report(state, "range", kRuns, engineRange, sqliteRange);
    Report(state, "distribution", kRuns, engineDistribution, sqliteDistribution);
  }
}
BENCHMARK(BM_StatisticsQueries)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
