// SELECT statements run over the same generated rows in this engine and in SQLite, their
// results compared: as sequences when ORDER BY covers every selected column, else as
// multisets; numbers compare by value (SQLite writes an average of 2 as "2.0").
//
// The generator keeps to what both dialects mean alike: integer and text columns compared
// with literals of their own kind or with columns of the other tables, lower-case ASCII
// texts (the engine compares texts under its collation, SQLite by bytes), LIKE patterns of
// lower-case letters, BETWEEN and IN lists of literals, NULLs everywhere, every column named
// with its table; grouped queries list their GROUP BY columns in the select list (the engine
// refuses a group that is not selected), aggregates are COUNT(*), COUNT, SUM, MIN, MAX and
// AVG of columns; DISTINCT over columns; UNION [ALL], EXCEPT and INTERSECT of two SELECTs of
// the same column kinds (EXCEPT ALL and INTERSECT ALL are not SQLite's); EXISTS, NOT EXISTS
// and [NOT] IN with sub-queries whose values may hold NULLs. Not generated: arithmetic beyond + and -, other
// functions (each dialect has its own).
//
// The seed is fixed; VOLUMICA_SQL_SEED and VOLUMICA_SQL_QUERIES set another seed and count by
// hand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Unicode.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::SqlSessionFixture;
using testing_support::SqlCell;
using testing_support::SqlColumn;
using testing_support::SqlRow;
using testing_support::SqlRows;

struct GeneratedTable {
  std::string name;
  std::vector<SqlColumn> columns;
  SqlRows rows;
  std::vector<std::pair<std::u16string, std::u16string>> indexes;
};

uint32_t EnvOr(const char* name, uint32_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? uint32_t(std::strtoul(value, nullptr, 10)) : fallback;
}

class Generator {
public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& items) { return items[size_t(Below(int(items.size())))]; }

  std::string Text() { return Pick(std::vector<std::string>{"a", "ab", "abc", "b", "ba", "c", "ca"}); }
  SqlCell Cell(char kind) {
    if (Chance(15)) return std::nullopt;
    return Utf8ToUtf16(kind == 'i' ? std::to_string(Below(6)) : Text());
  }

  std::vector<GeneratedTable> Tables() {
    // Indexes of their own besides those the engine makes: a text and a number, and a
    // descending one.
    std::vector<GeneratedTable> tables = {
        {"T1", {{u"a", 'i'}, {u"b", 'i'}, {u"s", 't'}}, {}, {{u"ByS", u"s, a"}}},
        {"T2", {{u"a", 'i'}, {u"c", 'i'}, {u"t", 't'}}, {}, {{u"ByC", u"-c"}}},
        {"T3", {{u"b", 'i'}, {u"d", 'i'}, {u"u", 't'}}, {}, {}},
    };
    for (GeneratedTable& table : tables) {
      const int count = 8 + Below(16);
      for (int r = 0; r < count; ++r) {
        SqlRow row;
        for (const SqlColumn& column : table.columns) row.push_back(Cell(column.kind));
        table.rows.push_back(std::move(row));
      }
    }
    return tables;
  }

  struct Query {
    std::string engine;  // this engine's text
    std::string sqlite;  // SQLite's
    bool ordered = false;
  };

  Query Make(const std::vector<GeneratedTable>& tables) {
    std::vector<std::pair<std::string, char>> columns;
    const std::string from = From(tables, columns);
    if (Chance(25)) return Grouped(from, columns);
    std::vector<char> kinds;
    const std::string list = SelectList(columns, kinds, nullptr);
    std::string where;
    if (Chance(70)) where = " WHERE " + Condition(columns, 2);
    if (Chance(20)) where += (where.empty() ? " WHERE " : " AND ") + SubQuery(tables, columns);
    if (Chance(20)) return SetOperation(tables, list + " FROM " + from + where, kinds);
    return Finish(Chance(15) ? "DISTINCT " + list : list, int(kinds.size()), from + where);
  }

private:
  // FROM: one to three tables, joined by comma or by a join type; Columns gets the columns
  // of the tables used.
  std::string From(const std::vector<GeneratedTable>& tables, std::vector<std::pair<std::string, char>>& columns) {
    const int count = 1 + Below(3);
    std::vector<const GeneratedTable*> used;
    std::vector<const GeneratedTable*> pool;
    for (const GeneratedTable& t : tables) pool.push_back(&t);
    std::shuffle(pool.begin(), pool.end(), random_);
    used.assign(pool.begin(), pool.begin() + count);
    std::string from = used[0]->name;
    bool comma = Chance(30);
    for (int i = 1; i < count; ++i) {
      if (comma) {
        from += ", " + used[size_t(i)]->name;
        continue;
      }
      static const std::vector<std::string> joins = {"INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN",
                                                     "FULL OUTER JOIN"};
      from += " " + Pick(joins) + " " + used[size_t(i)]->name + " ON " + JoinCondition(used, i);
    }
    for (const GeneratedTable* t : used)
      for (const SqlColumn& c : t->columns) columns.emplace_back(t->name + "." + Utf16ToUtf8(c.name), c.kind);
    return from;
  }

  // One to four columns (now and then a sum or difference of numbers); with Wanted the
  // columns of those kinds in that order. Kinds gets the kinds selected.
  std::string SelectList(const std::vector<std::pair<std::string, char>>& columns, std::vector<char>& kinds,
                         const std::vector<char>* wanted) {
    std::string list;
    const int width = wanted != nullptr ? int(wanted->size()) : 1 + Below(4);
    for (int i = 0; i < width; ++i) {
      std::pair<std::string, char> column = Pick(columns);
      while (wanted != nullptr && column.second != (*wanted)[size_t(i)]) column = Pick(columns);
      if (i > 0) list += ", ";
      kinds.push_back(column.second);
      if (column.second == 'i' && Chance(15)) {
        const auto& other = Pick(columns);
        if (other.second == 'i') {
          list += column.first + (Chance(50) ? " + " : " - ") + other.first;
          continue;
        }
      }
      list += column.first;
    }
    return list;
  }

  // [NOT] EXISTS of a sub-query correlated with an outer column, or an outer column [NOT] IN
  // the values of a sub-query (NULLs among them or not).
  std::string SubQuery(const std::vector<GeneratedTable>& tables,
                       const std::vector<std::pair<std::string, char>>& columns) {
    const GeneratedTable& inner = Pick(tables);
    const auto& [outer, kind] = Pick(columns);
    std::vector<std::string> same, all;
    for (const SqlColumn& c : inner.columns) {
      all.push_back("S." + Utf16ToUtf8(c.name));
      if (c.kind == kind) same.push_back("S." + Utf16ToUtf8(c.name));
    }
    const std::string filter = Chance(50) ? " AND " + Pick(all) + " IS NOT NULL" : "";
    if (Chance(50))
      return std::string(Chance(30) ? "NOT " : "") + "EXISTS (SELECT * FROM " + inner.name + " S WHERE " + Pick(same) +
             " = " + outer + filter + ")";
    const std::string in = Chance(40) ? " NOT IN (SELECT " : " IN (SELECT ";
    const std::string values = Pick(same);
    const std::string where = Chance(50) ? " WHERE " + Pick(all) + " IS NOT NULL" + filter : "";
    return outer + in + values + " FROM " + inner.name + " S" + where + ")";
  }

  // Left UNION [ALL], EXCEPT or INTERSECT a second SELECT of the same column kinds.
  Query SetOperation(const std::vector<GeneratedTable>& tables, const std::string& left,
                     const std::vector<char>& kinds) {
    std::vector<std::pair<std::string, char>> columns;
    const std::string from = From(tables, columns);
    std::vector<char> same;
    std::string right = SelectList(columns, same, &kinds) + " FROM " + from;
    if (Chance(60)) right += " WHERE " + Condition(columns, 1);
    static const std::vector<std::string> operations = {" UNION SELECT ", " UNION ALL SELECT ", " EXCEPT SELECT ",
                                                        " INTERSECT SELECT "};
    return Finish(left + Pick(operations) + right, int(kinds.size()), "", false);
  }

private:
  // SELECT List FROM Rest with ORDER BY over every selected column (positions) and TOP
  // now and then.
  // A set operation (allowTop false) holds its whole text in list and takes no TOP.
  Query Finish(const std::string& list, int width, const std::string& rest, bool allowTop = true) {
    Query query;
    std::string order;
    int top = 0;
    if (Chance(50)) {
      query.ordered = true;
      order = " ORDER BY ";
      for (int i = 0; i < width; ++i) {
        if (i > 0) order += ", ";
        order += std::to_string(i + 1) + (Chance(30) ? " DESC" : "");
      }
      if (allowTop && Chance(25)) top = 1 + Below(5);
    }
    const std::string from = rest.empty() ? std::string() : " FROM " + rest;
    query.engine = "SELECT " + (top > 0 ? "TOP " + std::to_string(top) + " " : "") + list + from + order;
    query.sqlite = "SELECT " + list + from + order + (top > 0 ? " LIMIT " + std::to_string(top) : "");
    return query;
  }

  // Zero to two GROUP BY columns, selected first, then one to three aggregates; a HAVING
  // on an aggregate now and then.
  Query Grouped(const std::string& from, const std::vector<std::pair<std::string, char>>& columns) {
    std::vector<std::string> groups;
    for (int n = Below(3); n > 0; --n) {
      const std::string column = Pick(columns).first;
      if (std::find(groups.begin(), groups.end(), column) == groups.end()) groups.push_back(column);
    }
    auto aggregate = [&] {
      const auto& [column, kind] = Pick(columns);
      switch (Below(6)) {
        case 0: return std::string("COUNT(*)");
        case 1: return "COUNT(" + column + ")";
        case 2: return "MIN(" + column + ")";
        case 3: return "MAX(" + column + ")";
        default: {
          std::vector<std::string> numbers;
          for (const auto& [name, k] : columns)
            if (k == 'i') numbers.push_back(name);
          return (Chance(50) ? "SUM(" : "AVG(") + Pick(numbers) + ")";
        }
      }
    };
    std::string list, groupBy;
    for (const std::string& group : groups) {
      list += (list.empty() ? "" : ", ") + group;
      groupBy += (groupBy.empty() ? " GROUP BY " : ", ") + group;
    }
    const int aggregates = 1 + Below(3);
    for (int i = 0; i < aggregates; ++i) list += (list.empty() ? "" : ", ") + aggregate();
    std::string rest = from;
    if (Chance(60)) rest += " WHERE " + Condition(columns, 1);
    rest += groupBy;
    if (Chance(30)) {
      // A number compared with a number (SQLite would compare a text with one as well).
      const std::string counted = Chance(50) ? std::string("COUNT(*)") : "COUNT(" + Pick(columns).first + ")";
      rest += " HAVING " + counted + " > " + std::to_string(Below(4));
    }
    return Finish(list, int(groups.size()) + aggregates, rest);
  }

  // Equal columns of the joined table and one joined before it, sometimes with more.
  std::string JoinCondition(const std::vector<const GeneratedTable*>& used, int i) {
    const GeneratedTable& right = *used[size_t(i)];
    const GeneratedTable& left = *used[size_t(Below(i))];
    auto column = [&](const GeneratedTable& t, char kind) {
      std::vector<std::string> names;
      for (const SqlColumn& c : t.columns)
        if (c.kind == kind) names.push_back(t.name + "." + Utf16ToUtf8(c.name));
      return Pick(names);
    };
    const char kind = Chance(80) ? 'i' : 't';
    std::string condition = column(left, kind) + " = " + column(right, kind);
    if (Chance(20)) condition += " AND " + column(right, 'i') + " < " + std::to_string(Below(6));
    return condition;
  }

  std::string Comparison(const std::vector<std::pair<std::string, char>>& columns) {
    const auto& [name, kind] = Pick(columns);
    auto literal = [&, kind = kind] { return kind == 'i' ? std::to_string(Below(6)) : "'" + Text() + "'"; };
    switch (Below(12)) {
      case 0: return name + " IS NULL";
      case 1: return name + " IS NOT NULL";
      case 10: {
        std::string low = literal(), high = literal();
        return name + " BETWEEN " + low + " AND " + high;
      }
      case 11: {
        std::string list = literal();
        for (int n = Below(3); n > 0; --n) list += ", " + literal();
        return name + (Chance(30) ? " NOT IN (" : " IN (") + list + ")";
      }
      case 2:
        if (kind == 't') {
          static const std::vector<std::string> patterns = {"a%", "%b", "%a%", "_b%", "c_", "ab"};
          return name + " LIKE '" + Pick(patterns) + "'";
        }
        [[fallthrough]];
      default: {
        static const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
        const std::string op = Pick(ops);
        if (Chance(30)) {
          std::vector<std::string> same;
          for (const auto& [other, k] : columns)
            if (k == kind && other != name) same.push_back(other);
          if (!same.empty()) return name + " " + op + " " + Pick(same);
        }
        return name + " " + op + " " + literal();
      }
    }
  }

  std::string Condition(const std::vector<std::pair<std::string, char>>& columns, int depth) {
    if (depth == 0 || Chance(40)) return (Chance(15) ? "NOT " : "") + Comparison(columns);
    const std::string op = Chance(60) ? " AND " : " OR ";
    std::string text = "(" + Condition(columns, depth - 1) + op + Condition(columns, depth - 1) + ")";
    return Chance(15) ? "NOT " + text : text;
  }

  std::mt19937 random_;
};

class SqliteDatabase {
public:
  SqliteDatabase() { sqlite3_open(":memory:", &db_); }
  ~SqliteDatabase() { sqlite3_close(db_); }

  void Load(const GeneratedTable& table) {
    std::string create = "CREATE TABLE " + table.name + " (Id INTEGER PRIMARY KEY";
    for (const SqlColumn& c : table.columns) create += ", " + Utf16ToUtf8(c.name) + (c.kind == 'i' ? " INTEGER" : " TEXT");
    Exec(create + ")");
    for (const SqlRow& row : table.rows) {
      std::string insert = "INSERT INTO " + table.name + " VALUES (NULL";
      for (size_t i = 0; i < row.size(); ++i) {
        if (!row[i]) insert += ", NULL";
        else if (table.columns[i].kind == 'i') insert += ", " + Utf16ToUtf8(*row[i]);
        else insert += ", '" + Utf16ToUtf8(*row[i]) + "'";
      }
      Exec(insert + ")");
    }
  }

  // The rows as texts, or the error.
  bool Query(const std::string& sql, SqlRows& rows, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      SqlRow row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c)
        if (sqlite3_column_type(statement, c) == SQLITE_NULL)
          row.push_back(std::nullopt);
        else
          row.push_back(Utf8ToUtf16(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
      rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE) {
      error = sqlite3_errmsg(db_);
      return false;
    }
    return true;
  }

private:
  void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  sqlite3* db_ = nullptr;
};

std::string Show(const SqlRows& rows) {
  std::string text;
  for (const SqlRow& row : rows) {
    text += "  (";
    for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? ", " : "") + (row[i] ? Utf16ToUtf8(*row[i]) : "NULL");
    text += ")\n";
  }
  return text;
}

// Numbers written as the shortest text of their value, so that "2", "2.0" and "2.00" agree.
void Normalize(SqlRows& rows) {
  for (SqlRow& row : rows)
    for (SqlCell& cell : row) {
      if (!cell || cell->empty()) continue;
      const std::string text = Utf16ToUtf8(*cell);
      char* end = nullptr;
      const double value = std::strtod(text.c_str(), &end);
      if (end != text.c_str() + text.size()) continue;
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.9g", value);
      cell = Utf8ToUtf16(buffer);
    }
}

class SqlDifferentialTest : public ::testing::Test, public SqlSessionFixture {};

TEST_F(SqlDifferentialTest, SelectsAgreeWithSqlite) {
  const uint32_t seed = EnvOr("VOLUMICA_SQL_SEED", 20240611);
  const uint32_t queries = EnvOr("VOLUMICA_SQL_QUERIES", 1500);
  Generator generator(seed);
  const std::vector<GeneratedTable> tables = generator.Tables();
  SqliteDatabase sqlite;
  for (const GeneratedTable& table : tables) {
    Define(Utf8ToUtf16(table.name), table.columns, table.rows, table.indexes);
    sqlite.Load(table);
  }
  int failures = 0;
  for (uint32_t n = 0; n < queries && failures < 5; ++n) {
    const Generator::Query query = generator.Make(tables);
    SqlRows expected;
    std::string error;
    ASSERT_TRUE(sqlite.Query(query.sqlite, expected, error)) << query.sqlite << ": " << error;
    // Static and live cursors take turns: a live result finds its rows as they are read.
    SqlRows actual = Query(Utf8ToUtf16(query.engine), n % 2 == 0 ? tctStatic : tctLiveResult);
    for (SqlRows* rows : {&expected, &actual}) Normalize(*rows);
    if (!query.ordered) {
      std::sort(expected.begin(), expected.end());
      std::sort(actual.begin(), actual.end());
    }
    if (actual != expected) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", query " << n << ": " << query.engine << "\nengine:\n"
                    << Show(actual) << "SQLite:\n" << Show(expected);
    }
  }
}

}  // namespace
