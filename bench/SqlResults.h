#pragma once
// What the SQL benchmarks read of a result on either side: while timing, a tally of the rows
// and of the numbers in them (texts are taken by pointer only, as the engine's reader takes a
// reference to its field); before timing, every cell as text, so that the two sides' results
// are compared value by value.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/SqlitePeer.h"

namespace sql_bench {

struct Tally {
  int64_t rows = 0;
  double numbers = 0;  // the sum of every numeric cell
  friend bool operator==(const Tally&, const Tally&) = default;
};

using Row = std::vector<std::u16string>;
using Rows = std::vector<Row>;

// The rows in an order of their own, for results whose order the statement leaves open.
inline Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Every row of SQLite's statement; the statement is reset.
inline Tally SqliteTally(sqlite3_stmt* statement) {
  Tally tally;
  const int columns = sqlite3_column_count(statement);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++tally.rows;
    for (int c = 0; c < columns; ++c)
      if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
        benchmark::DoNotOptimize(sqlite3_column_text16(statement, c));
      else
        tally.numbers += sqlite3_column_double(statement, c);
  }
  sqlite3_reset(statement);
  return tally;
}

inline Rows SqliteTexts(sqlite3_stmt* statement) {
  Rows rows;
  const int columns = sqlite3_column_count(statement);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    Row row;
    for (int c = 0; c < columns; ++c)
      row.push_back(sqlite3_column_type(statement, c) == SQLITE_NULL
                        ? u"NULL"
                        : SqlitePeer::Aligned(sqlite3_column_text16(statement, c), sqlite3_column_bytes16(statement, c)));
    rows.push_back(std::move(row));
  }
  sqlite3_reset(statement);
  return rows;
}

}  // namespace sql_bench
