// How the engine plans general SELECT statements, against SQLite as the peer in the same run:
//   ordered_top     "ORDER BY AuthorId DESC, Id", the first 100 rows, an index on AuthorId
//                   on both sides (an index that serves the order, read backwards)
//   unindexed_top   "ORDER BY Price, Id", the first 100 rows, no index on Price on either side
//   filtered_rows   the rows of a full scan that a condition no index can serve filters (one
//                   row in a hundred passes)
//   filtered_count  COUNT and SUM over a full scan that a condition on a column without an
//                   index filters (one row in a hundred passes)
//   chain_join/N    N tables of ten rows each, joined by equalities that chain them
//                   (T1.B = T2.A AND T2.B = T3.A ...), tables and conditions written in a
//                   shuffled order, no index on either side; each execution prepares anew
//   unindexed_join  the books of one year (a full scan of 200,000, no index on the year)
//                   joined with their authors (5,000) on a column that no index holds on the
//                   inner side; each execution prepares anew (whatever either side builds for
//                   the inner side, SQLite its automatic index, is built in the time)
// What both sides hold equal: the same rows and declared indexes; a page cache of 40 MB; no
// journal and no syncing (SQLite: journal off, synchronous off, exclusive locking; the engine
// makes no temporary index for these statements and writes nothing while it is timed); each execution reads every cell of every row (a number
// as a number, a text by reference on both sides). Before the timing each query runs once on
// both sides and its rows are compared as texts (in order where it has ORDER BY, else sorted):
// a difference fails the benchmark. Rounds interleave the two sides; each workload reports
// the median time of each side and the min, median and max of its ratio (SQLite time / engine
// time: above 1 the engine is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "engine/query/sql/commands/QdbStatement.h"
#include "testing/QdbIndexSlot.h"

namespace {

constexpr int32_t kCacheKB = 40960;
// VOLUMICA_BENCH_ROUNDS sets another count (more rounds let a profile see the timed part).
int Rounds() {
  const char* rounds = std::getenv("VOLUMICA_BENCH_ROUNDS");
  return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 5;
}
constexpr int32_t kBooks = 200000;
constexpr int32_t kAuthors = 5000;

// A table both sides hold: an "Id" column of record ids 1, 2, ... then the columns, each a
// whole number ('i') or a text ('t'); Cell gives the text of row r's column c (empty: NULL).
struct TableSpec {
  std::string name;
  std::vector<std::pair<std::string, char>> columns;
  std::vector<std::pair<std::string, std::string>> indexes;  // name, column
  int32_t rows = 0;
  std::function<std::string(int32_t, size_t)> cell;
};

std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

using Rows = std::vector<std::vector<std::string>>;

// The engine's side: a directory database of a local session with the SQL services.
class EngineSide {
public:
  EngineSide() {
    InstallLanguageServices(&services_);
    session_.Initialize(1);
    session_.Services().SetPrivateDir(dir_.path16() + u"/private");
    std::filesystem::create_directories(dir_.file("private"));
    std::filesystem::create_directories(dir_.file("db"));
    TQdbCatalog& catalog = session_.Catalog();
    catalog.Location = dir_.path16() + u"/db";
    catalog.CacheSize = kCacheKB;
    ok_ = session_.OpenDb().Number() == 0;
  }
  ~EngineSide() {
    statements_.clear();
    session_.Uninitialize();
    InstallLanguageServices(nullptr);
  }
  bool Ok() const { return ok_; }

  bool Define(const TableSpec& spec) {
    if (!ok_) return false;
    TQdbColumnDefs defs;
    defs.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", kColumnUniqueIdInfo,
                                                     TQdbDataType::GetDataType(ctRecordId, false, 6)));
    for (const auto& [column, kind] : spec.columns)
      if (kind == 'i')
        defs.Add(Wide(column), TQdbDataType::GetDataType(ctLongInt, true, 6), kColumnNullable);
      else
        defs.Add(TQdbColumnDef::CreateStringColumnDef(
            Wide(column), TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6), kColumnNullable, u""));
    TQdbTableDefinition definition;
    definition.StoragePath = Wide(spec.name);
    definition.ColumnDefs = &defs;
    TQdbCatalog& catalog = session_.Catalog();
    if (TQdbTableCreator(catalog).CreateTable(definition) != TQdbEngineResult::Success()) return ok_ = false;
    const TQdbRltnIdx index =
        TQdbRltnIdx(catalog.TryOpenTable(Wide(spec.name), u"", TQdbCatalog::kAccessRights, true, false).Number());
    if (index <= 0) return ok_ = false;
    TQdbRelation& table = *catalog.GetRelation(index);
    for (const auto& [name, column] : spec.indexes)
      if (SlotOf(table.CreateIndex(Wide(name), Wide(column), false, 0, nullptr)) < 0) return ok_ = false;
    {
      TQdbAccessor writer(table, u"Fill");
      for (int32_t r = 0; r < spec.rows; ++r) {
        if (writer.Append() != TQdbEngineResult::Success()) return ok_ = false;
        for (size_t c = 0; c < spec.columns.size(); ++c) {
          const std::string value = spec.cell(r, c);
          writer.SetAsStringW(int16_t(c + 2), Wide(value), value.empty());
        }
        if (writer.Post() != TQdbEngineResult::Success()) return ok_ = false;
      }
    }
    return ok_ = table.Flush(false).Succeeded();
  }

  // Runs the statement (prepared once and kept when Keep, else prepared, run and dropped);
  // each row read into Read.
  bool Run(const std::string& sql, bool keep, const std::function<void(TQdbAccessor&, int16_t)>& read) {
    std::unique_ptr<TQdbStatement>& kept = statements_[sql];
    std::unique_ptr<TQdbStatement> once;
    std::unique_ptr<TQdbStatement>& statement = keep ? kept : once;
    if (!statement) {
      statement = LanguageServices().CreateStatement(session_.Catalog());
      if (statement->SetText(Wide(sql)).Failed() || statement->Prepare().Failed()) return false;
    }
    if (statement->Execute().Failed()) return false;
    TQdbRelation* result = session_.Catalog().GetRelation(statement->GetResultRltnIdx());
    if (result == nullptr) return false;
    TQdbAccessor rows(*result, u"Bench");
    if (statement->GetResultIndexNo() >= 0) rows.SetAccess(statement->GetResultIndexNo(), false);
    const int16_t columns = result->GetColumnCount();
    for (TQdbEngineResult r = rows.First(); r.Succeeded(); r = rows.Next()) read(rows, columns);
    return true;
  }

  std::string LastError() {
    const std::u16string message = session_.Services().LastErrorMsg();
    return {message.begin(), message.end()};
  }

  bool Rows(const std::string& sql, ::Rows& out) {
    return Run(sql, false, [&](TQdbAccessor& rows, int16_t columns) {
      std::vector<std::string> row;
      for (int16_t c = 1; c <= columns; ++c) {
        std::string text;
        rows.GetAsString(c, text);
        row.push_back(text);
      }
      out.push_back(std::move(row));
    });
  }

  // The timed run: every cell taken by reference.
  bool Cells(const std::string& sql, bool keep, int64_t& cells) {
    return Run(sql, keep, [&](TQdbAccessor& rows, int16_t columns) {
      for (int16_t c = 1; c <= columns; ++c) cells += rows.GetField(c) != nullptr ? 1 : 0;
    });
  }

private:
  BenchDir dir_{"sqlplan"};
  TQdbCatalogBinding binding_;
  TQdbSqlLanguageServices services_{binding_, binding_};
  TQdbLocalSession session_;
  std::map<std::string, std::unique_ptr<TQdbStatement>> statements_;
  bool ok_ = false;
};

// SQLite's side: the same tables in a database file.
class SqliteSide {
public:
  SqliteSide() {
    sqlite3_open((dir_.path + "/plan.db").c_str(), &db_);
    ok_ = Exec("PRAGMA cache_size=-" + std::to_string(kCacheKB) +
               "; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;");
  }
  ~SqliteSide() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  bool Ok() const { return ok_; }

  bool Define(const TableSpec& spec) {
    std::string create = "CREATE TABLE " + spec.name + "(Id INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO " + spec.name + " VALUES(?";
    for (const auto& [column, kind] : spec.columns) {
      create += ", " + column + (kind == 'i' ? " INTEGER" : " TEXT");
      insert += ", ?";
    }
    create += ");";
    for (const auto& [name, column] : spec.indexes)
      create += "CREATE INDEX " + name + " ON " + spec.name + "(" + column + ");";
    if (!ok_ || !Exec(create + "BEGIN;")) return ok_ = false;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &statement, nullptr);
    for (int32_t r = 0; r < spec.rows && ok_; ++r) {
      sqlite3_bind_int(statement, 1, r + 1);
      for (size_t c = 0; c < spec.columns.size(); ++c) {
        const std::string value = spec.cell(r, c);
        if (value.empty())
          sqlite3_bind_null(statement, int(c + 2));
        else if (spec.columns[c].second == 'i')
          sqlite3_bind_int64(statement, int(c + 2), std::stoll(value));
        else
          sqlite3_bind_text(statement, int(c + 2), value.c_str(), int(value.size()), SQLITE_TRANSIENT);
      }
      ok_ = sqlite3_step(statement) == SQLITE_DONE;
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return ok_ = ok_ && Exec("COMMIT; ANALYZE;");
  }

  bool Run(const std::string& sql, bool keep, const std::function<void(sqlite3_stmt*, int)>& read) {
    sqlite3_stmt*& kept = statements_[sql];
    sqlite3_stmt* statement = keep ? kept : nullptr;
    if (statement == nullptr && sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
    if (keep) kept = statement;
    const int columns = sqlite3_column_count(statement);
    int stepped;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) read(statement, columns);
    sqlite3_reset(statement);
    if (!keep) sqlite3_finalize(statement);
    return stepped == SQLITE_DONE;
  }

  bool Rows(const std::string& sql, ::Rows& out) {
    return Run(sql, false, [&](sqlite3_stmt* statement, int columns) {
      std::vector<std::string> row;
      for (int c = 0; c < columns; ++c) {
        const unsigned char* text = sqlite3_column_text(statement, c);
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      out.push_back(std::move(row));
    });
  }

  bool Cells(const std::string& sql, bool keep, int64_t& cells) {
    return Run(sql, keep, [&](sqlite3_stmt* statement, int columns) {
      for (int c = 0; c < columns; ++c)
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_INTEGER: cells += sqlite3_column_int64(statement, c) != 0 ? 1 : 1; break;
          case SQLITE_TEXT: cells += sqlite3_column_text16(statement, c) != nullptr ? 1 : 0; break;
          default: ++cells; break;
        }
    });
  }

private:
  bool Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

  BenchDir dir_{"sqlplan"};
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
  bool ok_ = false;
};

// One statement in each dialect.
struct Workload {
  std::string name;
  std::string engine;
  std::string sqlite;
  bool ordered = false;  // the rows compare in order
  bool keep = true;      // prepared once; else prepared on every execution
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The rows of each workload compared, then the rounds of interleaved timed executions of each on
// both sides.
void Measure(benchmark::State& state, EngineSide& engine, SqliteSide& sqlite, const std::vector<Workload>& workloads) {
  for (const Workload& workload : workloads) {
    Rows engineRows, sqliteRows;
    if (!engine.Rows(workload.engine, engineRows)) {
      state.SkipWithError((workload.name + ": the engine refused the statement: " + engine.LastError()).c_str());
      return;
    }
    if (!sqlite.Rows(workload.sqlite, sqliteRows)) {
      state.SkipWithError((workload.name + ": SQLite refused the statement").c_str());
      return;
    }
    if (!workload.ordered) {
      std::sort(engineRows.begin(), engineRows.end());
      std::sort(sqliteRows.begin(), sqliteRows.end());
    }
    if (engineRows != sqliteRows || engineRows.empty()) {
      state.SkipWithError((workload.name + ": the sides' rows differ (or there are none)").c_str());
      return;
    }
  }
  std::vector<std::vector<double>> engineTimes(workloads.size()), sqliteTimes(workloads.size()), ratios(workloads.size());
  for (auto _ : state)
    for (int round = 0, rounds = Rounds(); round < rounds; ++round)
      for (size_t w = 0; w < workloads.size(); ++w) {
        const Workload& workload = workloads[w];
        int64_t engineCells = 0, sqliteCells = 0;
        auto start = std::chrono::steady_clock::now();
        const bool engineRan = engine.Cells(workload.engine, workload.keep, engineCells);
        const double engineTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        const bool sqliteRan = sqlite.Cells(workload.sqlite, workload.keep, sqliteCells);
        const double sqliteTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!engineRan || !sqliteRan || engineCells != sqliteCells) {
          state.SkipWithError((workload.name + ": a timed run failed or read other cells").c_str());
          return;
        }
        engineTimes[w].push_back(engineTime);
        sqliteTimes[w].push_back(sqliteTime);
        ratios[w].push_back(sqliteTime / engineTime);
      }
  for (size_t w = 0; w < workloads.size(); ++w) {
    const std::string& name = workloads[w].name;
    state.counters[name + "_qdb_ms"] = Median(engineTimes[w]) * 1e3;
    state.counters[name + "_sqlite_ms"] = Median(sqliteTimes[w]) * 1e3;
    state.counters[name + "_ratio_min"] = *std::min_element(ratios[w].begin(), ratios[w].end());
    state.counters[name + "_ratio_median"] = Median(ratios[w]);
    state.counters[name + "_ratio_max"] = *std::max_element(ratios[w].begin(), ratios[w].end());
  }
}

// Books: AuthorId 1 to kAuthors, Published 1950 to 2049, Price, Title.
TableSpec Books(bool authorIndex) {
  TableSpec spec{"Books", {{"AuthorId", 'i'}, {"Published", 'i'}, {"Price", 'i'}, {"Title", 't'}}, {}, kBooks, {}};
  if (authorIndex) spec.indexes.emplace_back("ByAuthor", "AuthorId");
  spec.cell = [](int32_t r, size_t c) -> std::string {
    const uint32_t mixed = uint32_t(r) * 2654435761u;
    switch (c) {
      case 0: return std::to_string(1 + mixed % kAuthors);
      case 1: return std::to_string(1950 + (mixed >> 8) % 100);
      case 2: return std::to_string((mixed >> 4) % 100000);
      default: return "cim" + std::to_string(r % 977);
    }
  };
  return spec;
}

void OrderedTop(benchmark::State& state) {
  EngineSide engine;
  SqliteSide sqlite;
  if (!engine.Define(Books(true)) || !sqlite.Define(Books(true))) return state.SkipWithError("no tables");
  Measure(state, engine, sqlite,
          {{"ordered_top", "SELECT TOP 100 Id, AuthorId, Price FROM Books ORDER BY AuthorId DESC, Id",
           "SELECT Id, AuthorId, Price FROM Books ORDER BY AuthorId DESC, Id LIMIT 100", true}});
}

void UnindexedTop(benchmark::State& state) {
  EngineSide engine;
  SqliteSide sqlite;
  if (!engine.Define(Books(false)) || !sqlite.Define(Books(false))) return state.SkipWithError("no tables");
  Measure(state, engine, sqlite,
          {{"unindexed_top", "SELECT TOP 100 Id, Price FROM Books ORDER BY Price, Id",
            "SELECT Id, Price FROM Books ORDER BY Price, Id LIMIT 100", true}});
}

void FilteredScan(benchmark::State& state) {
  EngineSide engine;
  SqliteSide sqlite;
  if (!engine.Define(Books(false)) || !sqlite.Define(Books(false))) return state.SkipWithError("no tables");
  const std::string count = "SELECT COUNT(*), SUM(Price) FROM Books WHERE Published = 1999";
  Measure(state, engine, sqlite,
          {{"filtered_rows", "SELECT Id, Price FROM Books WHERE Price MOD 100 = 7",
            "SELECT Id, Price FROM Books WHERE Price % 100 = 7", false},
           {"filtered_count", count, count, true}});
}

// T1 ... TN of ten rows: A 0 to 9, B a permutation of them, so that every row of Ti has one
// partner in Ti+1.
void ChainJoin(benchmark::State& state) {
  const int tables = int(state.range(0));
  EngineSide engine;
  SqliteSide sqlite;
  for (int t = 1; t <= tables; ++t) {
    TableSpec spec{"T" + std::to_string(t), {{"A", 'i'}, {"B", 'i'}}, {}, 10, {}};
    spec.cell = [t](int32_t r, size_t c) { return std::to_string(c == 0 ? r : (r * 7 + t) % 10); };
    if (!engine.Define(spec) || !sqlite.Define(spec)) return state.SkipWithError("no tables");
  }
  std::mt19937 random{static_cast<uint32_t>(tables)};
  std::vector<int> from(static_cast<size_t>(tables)), conditions(static_cast<size_t>(tables - 1));
  std::iota(from.begin(), from.end(), 1);
  std::iota(conditions.begin(), conditions.end(), 1);
  std::shuffle(from.begin(), from.end(), random);
  std::shuffle(conditions.begin(), conditions.end(), random);
  std::string sql = "SELECT T1.Id, T" + std::to_string(tables) + ".Id, T" + std::to_string(tables) + ".B FROM ";
  for (size_t i = 0; i < from.size(); ++i) sql += (i > 0 ? ", T" : "T") + std::to_string(from[i]);
  for (size_t i = 0; i < conditions.size(); ++i)
    sql += (i > 0 ? " AND T" : " WHERE T") + std::to_string(conditions[i]) + ".B = T" +
           std::to_string(conditions[i] + 1) + ".A";
  Measure(state, engine, sqlite, {{"chain_join", sql, sql, false, false}});
}

// Authors: AuthorNo 1 to kAuthors (no index), Country, Name.
void UnindexedJoin(benchmark::State& state) {
  EngineSide engine;
  SqliteSide sqlite;
  TableSpec authors{"Authors", {{"AuthorNo", 'i'}, {"Country", 'i'}, {"Name", 't'}}, {}, kAuthors, {}};
  authors.cell = [](int32_t r, size_t c) {
    return c == 0 ? std::to_string(r + 1) : c == 1 ? std::to_string(r % 40) : "szerzo" + std::to_string(r);
  };
  if (!engine.Define(Books(false)) || !sqlite.Define(Books(false)) || !engine.Define(authors) ||
      !sqlite.Define(authors))
    return state.SkipWithError("no tables");
  const std::string sql =
      "SELECT B.Id, B.Title, A.Name FROM Books B, Authors A WHERE B.Published = 2001 AND A.AuthorNo = B.AuthorId";
  Measure(state, engine, sqlite, {{"unindexed_join", sql, sql, false, false}});
}

BENCHMARK(OrderedTop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UnindexedTop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(FilteredScan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ChainJoin)->ArgName("tables")->Arg(16)->Arg(20)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UnindexedJoin)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
