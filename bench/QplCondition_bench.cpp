// A check condition of the engine language evaluated over 10,000 records in memory, record by
// record as a table checks its rows, beside SQLite counting the same rows with the same
// condition.
// The layers differ: the engine's side is the condition's interpreter alone, called once per
// record image (no table, no reading); SQLite's is a whole statement over an in-memory
// database (reading its rows included). The two rates are printed apart, with no ratio.
// Held equal: the rows and the condition, both in memory (nothing is read from or written to
// a file); the values (each side's count is compared with the count the rows give).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

#include "engine/query/language/QplDatabase.h"
#include "testing/QplSession.h"

namespace {

constexpr int kRows = 10000;
const TQdbDataType* Int() { return TQdbDataType::GetQarnuPLDataType(ctInt64); }

int64_t Pages(int row) { return (row * 37) % 400; }
int64_t Year(int row) { return 1950 + (row * 13) % 75; }

// The rows the condition accepts.
int Expected() {
  int count = 0;
  for (int row = 0; row < kRows; ++row) count += Pages(row) > 100 && Year(row) >= 2000 ? 1 : 0;
  return count;
}

void QplConditionOverRecords(benchmark::State& state) {
  testing_support::TestQplSession session;
  session.context.SetRecordAccess(&session.catalog);
  const TQdbRltnIdx books =
      session.catalog.AddRelation(u"Books", {{u"Pages", Int(), 0}, {u"Year", Int(), 9}}, 18);
  std::vector<std::vector<uint8_t>> records;
  for (int row = 0; row < kRows; ++row) {
    std::vector<uint8_t> record(18, 0);
    for (auto [position, number] : {std::pair{0, Pages(row)}, std::pair{9, Year(row)}}) {
      TQdbDataValue field, value;
      Int()->SetReference(field, record.data() + position);
      Int()->SetInteger(value, number);
      Int()->Assign(field, value, Int());
    }
    records.push_back(std::move(record));
  }
  TQdbQplCondition condition(u"(Pages > 100) and (Year >= 2000)", session.interpreter,
                             session.compiler, session.context, session.environment);
  condition.Prepare(RltnIdxSetOf(books), books, {});
  int count = 0;
  for (auto _ : state) {
    count = 0;
    for (const auto& record : records) count += condition.Evaluate(books, record) ? 1 : 0;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
  if (count != Expected()) state.SkipWithError("the condition accepted other rows");
}
BENCHMARK(QplConditionOverRecords);

void SqliteConditionOverRows(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE books(pages INTEGER, year INTEGER); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO books VALUES(?, ?)", -1, &insert, nullptr);
  for (int row = 0; row < kRows; ++row) {
    sqlite3_bind_int64(insert, 1, Pages(row));
    sqlite3_bind_int64(insert, 2, Year(row));
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM books WHERE pages > 100 AND year >= 2000", -1,
                     &count, nullptr);
  int counted = 0;
  for (auto _ : state) {
    sqlite3_step(count);
    counted = sqlite3_column_int(count, 0);
    benchmark::DoNotOptimize(counted);
    sqlite3_reset(count);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
  if (counted != Expected()) state.SkipWithError("SQLite counted other rows");
  sqlite3_finalize(count);
  sqlite3_close(db);
}
BENCHMARK(SqliteConditionOverRows);

}  // namespace
