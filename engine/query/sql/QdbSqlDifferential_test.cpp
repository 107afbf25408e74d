// SELECT statements run over the same generated rows in this engine and in SQLite, their
// results compared: as sequences when ORDER BY covers every selected column, else as
// multisets; numbers compare by value (SQLite writes an average of 2 as "2.0"). A statement
// one side refuses must be refused by the other, for the reason the other gives.
//
// The generator makes: integer and text columns compared with literals of their own kind, with
// columns of the other tables and with NULL; numeric expressions of columns, integer and real
// literals and typed NULLs under +, -, *, /, DIV and MOD, each operand with or without a sign
// ("-" or "+"), in select lists, in WHERE and (by position) in ORDER BY; lower-case ASCII texts
// (Dialect: the engine compares texts under its collation, SQLite by bytes) and LIKE patterns
// of lower-case letters; [NOT] BETWEEN and [NOT] IN lists with NULL at any position; NULLs in
// the rows everywhere, every column named with its table; grouped queries listing their GROUP
// BY columns in the select list (the engine refuses a group that is not selected), with COUNT,
// SUM, MIN, MAX and AVG of expressions, signed or not, over groups that may be empty, and
// HAVING; DISTINCT; UNION [ALL], EXCEPT and INTERSECT of two SELECTs of the same column kinds
// (Dialect: EXCEPT ALL and INTERSECT ALL are not SQLite's); EXISTS and NOT EXISTS, and expressions
// [NOT] IN, = ANY, > ALL ... the values of sub-queries (plain, signed, aggregated, NULLs
// among them or not, and now and then of two columns, which both refuse). Not generated
// (Dialect): other functions, each dialect has its own.
//
// Where the dialects differ by design, the generator keeps away from the construct or writes
// SQLite's text so that it means what the engine's does; each such place says "Dialect:".
//
// The seed and the count are fixed; VOLUMICA_SQL_SEED and VOLUMICA_SQL_QUERIES set others by
// hand, and VOLUMICA_SQL_CACHE_KB a page cache of that many kilobytes (a small one sends the
// reads through the cache's eviction). A disagreement is asked again through both kinds of
// cursor, so that its report tells an answer that changes from run to run from one the seed
// brings back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::SqlCell;
using testing_support::SqlColumn;
using testing_support::SqlRow;
using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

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

// A piece of a statement in this engine's dialect and in SQLite's.
struct Dual {
  std::string engine;
  std::string sqlite;

  Dual() = default;
  Dual(std::string both) : engine(both), sqlite(std::move(both)) {}  // NOLINT: texts alike in both
  Dual(const char* both) : Dual(std::string(both)) {}                 // NOLINT
  Dual(std::string engineText, std::string sqliteText)
      : engine(std::move(engineText)), sqlite(std::move(sqliteText)) {}

  bool empty() const { return engine.empty(); }
  Dual& operator+=(const Dual& other) {
    engine += other.engine;
    sqlite += other.sqlite;
    return *this;
  }
  friend Dual operator+(Dual a, const Dual& b) { return a += b; }
};

// Kinds of values: 'i' whole numbers, 'r' reals, 't' texts.
struct Column {
  std::string name;
  char kind;
};
using Columns = std::vector<Column>;

// Every random draw is a statement of its own (or sequenced by ?:, && and declarations): the
// operands of + are evaluated in an order the compiler chooses, and a seed must give the same
// statements with any compiler.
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
    // Indexes of their own besides those the engine makes: a text and a number, a descending
    // one, and one on a number that comparisons with signed columns could misuse as a range.
    std::vector<GeneratedTable> tables = {
        {"T1", {{u"a", 'i'}, {u"b", 'i'}, {u"s", 't'}}, {}, {{u"ByS", u"s, a"}, {u"ByB", u"b"}}},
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
    Columns columns;
    const std::string from = From(tables, columns);
    if (Chance(25)) return Grouped(tables, from, columns);
    std::vector<char> kinds;
    const Dual list = SelectList(columns, kinds, nullptr);
    Dual where;
    if (Chance(70)) where = " WHERE " + Condition(columns, 2);
    if (Chance(25)) where += (where.empty() ? " WHERE " : " AND ") + SubQuery(tables, columns);
    if (Chance(20)) return SetOperation(tables, list + " FROM " + from + where, kinds);
    return Finish(Chance(15) ? "DISTINCT " + list : list, int(kinds.size()), from + where);
  }

private:
  // FROM: one to three tables, joined by comma or by a join type; Columns gets the columns
  // of the tables used.
  std::string From(const std::vector<GeneratedTable>& tables, Columns& columns) {
    const int count = 1 + Below(3);
    std::vector<const GeneratedTable*> pool;
    for (const GeneratedTable& t : tables) pool.push_back(&t);
    std::shuffle(pool.begin(), pool.end(), random_);
    const std::vector<const GeneratedTable*> used(pool.begin(), pool.begin() + count);
    std::string from = used[0]->name;
    const bool comma = Chance(30);
    for (int i = 1; i < count; ++i) {
      if (comma) {
        from += ", " + used[size_t(i)]->name;
        continue;
      }
      static const std::vector<std::string> joins = {"INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN",
                                                     "FULL OUTER JOIN"};
      const std::string join = Pick(joins);
      from += " " + join + " " + used[size_t(i)]->name + " ON " + JoinCondition(used, i);
    }
    for (const GeneratedTable* t : used)
      for (const SqlColumn& c : t->columns) columns.push_back({t->name + "." + Utf16ToUtf8(c.name), c.kind});
    return from;
  }

  static std::vector<std::string> Named(const Columns& columns, char kind) {
    std::vector<std::string> names;
    for (const Column& c : columns)
      if (c.kind == kind) names.push_back(c.name);
    return names;
  }

  // Operand with a sign now and then; a signed operand gets brackets first (the dialect
  // takes one sign before a factor, and "--" would open a comment).
  Dual Signed(const Dual& operand, int percent = 30) {
    if (!Chance(percent)) return operand;
    const Dual inner = operand.engine[0] == '-' || operand.engine[0] == '+' ? "(" + operand + ")" : operand;
    return (Chance(75) ? "- " : "+ ") + inner;
  }

  // A literal of the kind. Reals are exact in binary: every real an aggregate adds up or a
  // condition compares is a multiple of 1/16 below 400 in size (one operator deep: a product
  // of two of these literals, or of one and a small whole number), so a SUM or AVG over any
  // join of the tables (at most 23 rows each) is exact in whatever order a plan reads the
  // rows, and both sides reach the same bits. Dialect: the engine holds two reals within 15
  // significant digits of each other equal (0.1 + 0.2 = 0.3 is true there, false in SQLite);
  // distinct multiples of 1/16 of this size never come that close. Quotients stand in
  // select lists only.
  std::string Literal(char kind) {
    switch (kind) {
      case 'i': return std::to_string(Below(6));
      case 'r': return Pick(std::vector<std::string>{"0.5", "1.5", "2.25", "4.0", "0.75"});
      default: return "'" + Text() + "'";
    }
  }

  // NULL of a kind. Dialect: the engine's bare NULL takes its type from what it meets; CAST
  // gives it one of its own, the same in both, where it stands alone or in arithmetic.
  static std::string TypedNull(char kind) { return kind == 'r' ? "CAST(NULL AS REAL)" : "CAST(NULL AS INTEGER)"; }

  // A numeric expression of the kind ('i' or 'r'), Depth operators deep at most. Division is
  // left out where its errors would depend on the order in which rows and conditions are
  // evaluated (WHERE), which the two planners choose differently.
  Dual Number(const Columns& columns, char kind, int depth, bool division) {
    const std::vector<std::string> integers = Named(columns, 'i');
    if (depth == 0 || Chance(40)) {
      const int leaf = Below(10);
      if (leaf < 5 && kind == 'i' && !integers.empty()) return Signed(Pick(integers));
      if (leaf < 8) return Signed(Literal(kind));
      if (leaf == 8 && kind == 'r' && !integers.empty()) {
        const Dual column = Signed(Pick(integers));
        return column + " * " + Literal('r');
      }
      return Signed(TypedNull(kind), 20);
    }
    Dual text;
    if (kind == 'i') {
      const Dual left = Number(columns, 'i', depth - 1, division), right = Number(columns, 'i', depth - 1, division);
      const int op = Below(division ? 5 : 3);
      if (op < 3) {
        text = left + Pick(std::vector<std::string>{" + ", " - ", " * "}) + right;
      } else {
        // Dialect: DIV and MOD truncate toward zero and raise "Division by zero" for a zero
        // divisor; SQLite's "/" and "%" on whole numbers truncate alike but give NULL, so its
        // text calls functions that raise (NULL operands still give NULL).
        const bool quotient = op == 3;
        text = Dual(left.engine + (quotient ? " DIV " : " MOD ") + right.engine,
                    std::string(quotient ? "quotient(" : "remainder(") + left.sqlite + ", " + right.sqlite + ")");
      }
    } else {
      const char leftKind = Chance(50) ? 'r' : 'i';
      const char rightKind = leftKind == 'i' || Chance(50) ? 'r' : 'i';
      const Dual left = Number(columns, leftKind, depth - 1, division);
      const Dual right = Number(columns, rightKind, depth - 1, division);
      if (division && Chance(30)) {
        // Dialect: "/" gives a real even between whole numbers and raises "Division by zero";
        // SQLite's text calls a function that divides as reals and raises.
        const Dual whole = Number(columns, 'i', depth - 1, division);
        text = Dual(left.engine + " / " + whole.engine, "divide(" + left.sqlite + ", " + whole.sqlite + ")");
      } else {
        text = left + Pick(std::vector<std::string>{" + ", " - ", " * "}) + right;
      }
    }
    return Signed("(" + text + ")", 25);
  }

  // One to four select elements; with Wanted of those kinds in that order. Kinds gets the
  // kinds selected. Division where Division allows.
  Dual SelectList(const Columns& columns, std::vector<char>& kinds, const std::vector<char>* wanted,
                  bool division = true) {
    Dual list;
    const int width = wanted != nullptr ? int(wanted->size()) : 1 + Below(4);
    for (int i = 0; i < width; ++i) {
      if (i > 0) list += ", ";
      char kind = wanted != nullptr ? (*wanted)[size_t(i)] : Pick(std::vector<char>{'i', 'i', 'i', 't', 't', 'r'});
      kinds.push_back(kind);
      if (kind == 't') {
        list += Pick(Named(columns, 't'));
      } else if (Chance(45)) {
        list += Number(columns, kind, 2, division);
      } else if (kind == 'i') {
        list += Signed(Pick(Named(columns, 'i')));
      } else {
        const std::string column = Pick(Named(columns, 'i'));
        list += Signed(column + " * " + Literal('r'));
      }
    }
    return list;
  }

  // An operand of a sub-query's select list of the kind: a column of the inner table S, now
  // and then signed, moved by a literal or (aggregated over all of S) its MIN, MAX or SUM.
  Dual InnerValue(const GeneratedTable& inner, char kind) {
    std::vector<std::string> same;
    for (const SqlColumn& c : inner.columns)
      if (c.kind == kind) same.push_back("S." + Utf16ToUtf8(c.name));
    const std::string column = Pick(same);
    if (kind != 'i') return column;
    switch (Below(6)) {
      case 0: return Signed(column, 100);
      case 1: return column + " + " + Literal('i');
      case 2: return Signed(Pick(std::vector<std::string>{"MIN(", "MAX(", "SUM("}) + column + ")", 40);
      default: return column;
    }
  }

  // [NOT] EXISTS of a sub-query correlated with an outer column, or an outer expression
  // [NOT] IN, or compared with ANY, SOME or ALL of, the values of a sub-query (NULLs among
  // them or not); now and then a sub-query of two columns where one value is compared.
  Dual SubQuery(const std::vector<GeneratedTable>& tables, const Columns& columns) {
    const GeneratedTable& inner = Pick(tables);
    const Column& outer = Pick(columns);
    std::vector<std::string> same, all;
    for (const SqlColumn& c : inner.columns) {
      all.push_back("S." + Utf16ToUtf8(c.name));
      if (c.kind == outer.kind) same.push_back("S." + Utf16ToUtf8(c.name));
    }
    const std::string filter = Chance(50) ? " AND " + Pick(all) + " IS NOT NULL" : "";
    if (Chance(30)) {
      const std::string not_ = Chance(30) ? "NOT " : "";
      return not_ + "EXISTS (SELECT * FROM " + inner.name + " S WHERE " + Pick(same) + " = " + outer.name + filter + ")";
    }
    const Dual compared = outer.kind == 'i' && Chance(40) ? Number(columns, 'i', 1, false) : Dual(outer.name);
    std::string where = Chance(50) ? " WHERE " + Pick(all) + " IS NOT NULL" + filter : "";
    if (Chance(15)) where = " WHERE " + Pick(all) + " IS NULL";  // values of NULLs only, or none
    const std::string from = " FROM " + inner.name + " S" + where;
    if (Chance(5)) {
      const std::string first = Pick(same), second = Pick(all);
      return compared + " IN (SELECT " + first + ", " + second + from + ")";
    }
    const Dual values = InnerValue(inner, outer.kind);
    if (Chance(55))
      return compared + (Chance(40) ? " NOT IN (SELECT " : " IN (SELECT ") + values + from + ")";
    return Quantified(compared, values, from);
  }

  // Compared op ANY | SOME | ALL (SELECT Values From). Dialect: SQLite knows neither; its text
  // says the same with EXISTS: ANY is true when some value compares true, else unknown when
  // some comparison is (a NULL value, or a NULL compared with some value), else false; ALL
  // is NOT (Compared negated-op ANY ...).
  Dual Quantified(const Dual& compared, const Dual& values, const std::string& from) {
    static const std::vector<std::pair<std::string, std::string>> ops = {
        {"=", "<>"}, {"<>", "="}, {"<", ">="}, {"<=", ">"}, {">", "<="}, {">=", "<"}};
    const auto& [op, negated] = Pick(ops);
    const bool all = Chance(40);
    const std::string quantifier = all ? "ALL" : Chance(50) ? "ANY" : "SOME";
    const std::string engine = compared.engine + " " + op + " " + quantifier + " (SELECT " + values.engine + from + ")";
    const std::string rows = "(SELECT " + values.sqlite + " AS v" + from + ")";
    const std::string x = "(" + compared.sqlite + ")";
    const std::string any = "(CASE WHEN EXISTS (SELECT 1 FROM " + rows + " WHERE " + x + " " + (all ? negated : op) +
                            " v) THEN 1 WHEN EXISTS (SELECT 1 FROM " + rows + " WHERE v IS NULL OR " + x +
                            " IS NULL) THEN NULL ELSE 0 END)";
    return Dual(engine, all ? "(NOT " + any + ")" : any);
  }

  // Left UNION [ALL], EXCEPT or INTERSECT a second SELECT of the same column kinds.
  Query SetOperation(const std::vector<GeneratedTable>& tables, const Dual& left, const std::vector<char>& kinds) {
    Columns columns;
    const std::string from = From(tables, columns);
    static const std::vector<std::string> operations = {" UNION SELECT ", " UNION ALL SELECT ", " EXCEPT SELECT ",
                                                        " INTERSECT SELECT "};
    const std::string operation = Pick(operations);
    // EXCEPT and INTERSECT need no right row when there is no left one, and SQLite reads none
    // then: a division there could fail in the engine alone.
    const bool division = operation.find("UNION") != std::string::npos;
    std::vector<char> same;
    Dual right = SelectList(columns, same, &kinds, division) + " FROM " + from;
    if (Chance(60)) right += " WHERE " + Condition(columns, 1);
    return Finish(left + operation + right, int(kinds.size()), "", false);
  }

  // SELECT List FROM Rest with ORDER BY over every selected column and TOP now and then.
  // Dialect: ORDER BY names result columns, by name or position, never an expression; so a
  // signed element is ordered by its position. A set operation (allowTop false) holds its whole text in list and takes no
  // TOP.
  Query Finish(const Dual& list, int width, const Dual& rest, bool allowTop = true) {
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
    const Dual from = rest.empty() ? Dual() : " FROM " + rest;
    // Dialect: TOP n is SQLite's LIMIT n.
    query.engine = "SELECT " + (top > 0 ? "TOP " + std::to_string(top) + " " : "") + list.engine + from.engine + order;
    query.sqlite = "SELECT " + list.sqlite + from.sqlite + order + (top > 0 ? " LIMIT " + std::to_string(top) : "");
    return query;
  }

  // An aggregate, signed now and then: COUNT(*), COUNT, MIN and MAX of a column, SUM and AVG
  // of a numeric expression.
  Dual Aggregate(const Columns& columns) {
    const Column& column = Pick(columns);
    switch (Below(6)) {
      case 0: return Signed("COUNT(*)");
      case 1: return Signed(Dual("COUNT(" + column.name + ")"), column.kind == 't' ? 0 : 30);
      case 2:
      case 3: {
        const bool text = column.kind == 't';
        const Dual argument = text ? Dual(column.name) : Number(columns, 'i', 1, false);
        return Signed((Below(2) == 0 ? "MIN(" : "MAX(") + argument + ")", text ? 0 : 30);
      }
      default: {
        const std::string function = Chance(50) ? "SUM(" : "AVG(";
        return Signed(function + Number(columns, Chance(70) ? 'i' : 'r', 1, false) + ")");
      }
    }
  }

  // Zero to two GROUP BY columns, selected first, then one to three aggregates (Dialect: a
  // select element that is no aggregate must be a GROUP BY column as it stands, so the
  // columns go unsigned and every group column is selected); a WHERE that
  // now and then leaves no row (empty groups: no row with GROUP BY, one without); a HAVING now
  // and then; and sometimes a sub-query in WHERE.
  Query Grouped(const std::vector<GeneratedTable>& tables, const std::string& from, const Columns& columns) {
    std::vector<std::string> groups;
    for (int n = Below(3); n > 0; --n) {
      const std::string column = Pick(columns).name;
      if (std::find(groups.begin(), groups.end(), column) == groups.end()) groups.push_back(column);
    }
    Dual list;
    std::string groupBy;
    for (const std::string& group : groups) {
      list += (list.empty() ? "" : ", ") + group;
      groupBy += (groupBy.empty() ? " GROUP BY " : ", ") + group;
    }
    const int aggregates = 1 + Below(3);
    for (int i = 0; i < aggregates; ++i) list += (list.empty() ? "" : ", ") + Aggregate(columns);
    Dual rest = from;
    if (Chance(15)) rest += " WHERE " + Pick(Named(columns, 'i')) + " > 9";
    else if (Chance(60)) rest += " WHERE " + Condition(columns, 1);
    if (Chance(10)) rest += (rest.engine.find(" WHERE ") == std::string::npos ? " WHERE " : " AND ") + SubQuery(tables, columns);
    rest += groupBy;
    if (Chance(30)) {
      // A number compared with a number (SQLite would compare a text with one as well).
      const std::string counted = Chance(50) ? std::string("COUNT(*)") : "COUNT(" + Pick(columns).name + ")";
      if (Chance(50)) rest += " HAVING " + counted + " > " + std::to_string(Below(4));
      else rest += " HAVING - " + counted + " < - " + std::to_string(Below(4));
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
    std::string condition = column(left, kind);
    condition += " = " + column(right, kind);
    if (Chance(20)) {
      condition += " AND " + column(right, 'i');
      condition += " < " + std::to_string(Below(6));
    }
    return condition;
  }

  // A literal compared with an operand of the kind, or NULL now and then. Dialect: a literal
  // takes the type of what it is compared with, so a whole number operand gets whole number
  // literals only (a real one would be refused or cut); a real operand takes either.
  std::string Compared(char kind, int nullPercent) {
    if (Chance(nullPercent)) return "NULL";
    return kind == 'r' && Chance(50) ? Literal('i') : Literal(kind);
  }

  Dual Comparison(const Columns& columns) {
    Column left = Pick(columns);
    Dual operand = left.name;
    if (left.kind == 'i' && Chance(40)) {
      left.kind = Chance(70) ? 'i' : 'r';
      operand = Number(columns, left.kind, 1, false);
    }
    const char kind = left.kind;
    const std::string not_ = Chance(35) ? " NOT" : "";
    switch (Below(12)) {
      case 0: return operand + " IS NULL";
      case 1: return operand + " IS NOT NULL";
      case 10: {
        const std::string low = Compared(kind, 15), high = Compared(kind, 15);
        return operand + not_ + " BETWEEN " + low + " AND " + high;
      }
      case 11: {
        std::string list = Compared(kind, 20);
        for (int n = Below(4); n > 0; --n) list += ", " + Compared(kind, 20);
        return operand + not_ + " IN (" + list + ")";
      }
      case 2:
        if (kind == 't') {
          static const std::vector<std::string> patterns = {"a%", "%b", "%a%", "_b%", "c_", "ab"};
          return operand + " LIKE '" + Pick(patterns) + "'";
        }
        [[fallthrough]];
      default: {
        static const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
        const std::string op = " " + Pick(ops) + " ";
        // Dialect: a literal takes the type of the column it is compared with, so a real
        // operand (perhaps a lone real literal) is compared with literals only.
        if (kind != 'r' && Chance(30)) {
          std::vector<std::string> same;
          for (const Column& other : columns)
            if (other.kind == kind && other.name != left.name) same.push_back(other.name);
          if (!same.empty()) return operand + op + (kind == 't' ? Dual(Pick(same)) : Signed(Pick(same)));
        }
        return operand + op + Compared(kind, 5);
      }
    }
  }

  Dual Condition(const Columns& columns, int depth) {
    if (depth == 0 || Chance(40)) {
      const std::string not_ = Chance(15) ? "NOT " : "";
      return not_ + Comparison(columns);
    }
    const std::string op = Chance(60) ? " AND " : " OR ";
    const Dual left = Condition(columns, depth - 1), right = Condition(columns, depth - 1);
    const Dual text = "(" + left + op + right + ")";
    return Chance(15) ? "NOT " + text : text;
  }

  std::mt19937 random_;
};

// Whole numbers of SQLite's arguments, or false (with a NULL result) when one is NULL; a zero
// divisor ends the statement with "Division by zero" as the engine does.
bool Operands(sqlite3_context* context, sqlite3_value** arguments, bool whole) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return false;
  }
  if (whole ? sqlite3_value_int64(arguments[1]) == 0 : sqlite3_value_double(arguments[1]) == 0) {
    sqlite3_result_error(context, "Division by zero", -1);
    return false;
  }
  return true;
}

void Divide(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (Operands(context, arguments, false))
    sqlite3_result_double(context, sqlite3_value_double(arguments[0]) / sqlite3_value_double(arguments[1]));
}
void Quotient(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (Operands(context, arguments, true))
    sqlite3_result_int64(context, sqlite3_value_int64(arguments[0]) / sqlite3_value_int64(arguments[1]));
}
void Remainder(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (Operands(context, arguments, true))
    sqlite3_result_int64(context, sqlite3_value_int64(arguments[0]) % sqlite3_value_int64(arguments[1]));
}

class SqliteDatabase {
public:
  SqliteDatabase() {
    sqlite3_open(":memory:", &db_);
    for (const auto& [name, function] : {std::pair{"divide", &Divide}, std::pair{"quotient", &Quotient},
                                         std::pair{"remainder", &Remainder}})
      sqlite3_create_function(db_, name, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, function, nullptr, nullptr);
  }
  ~SqliteDatabase() { sqlite3_close(db_); }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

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

// The engine's error code that must answer SQLite's refusal; 0 for a refusal the generator
// should never provoke.
int16_t EngineCodeFor(const std::string& sqliteError) {
  if (sqliteError == "Division by zero") return 178;  // the mapped division functions
  if (sqliteError.find("sub-select returns") != std::string::npos) return 57;  // several columns compared with one
  return 0;
}

std::string Show(const SqlRows& rows) {
  std::string text;
  for (const SqlRow& row : rows) {
    text += "  (";
    for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? ", " : "") + (row[i] ? Utf16ToUtf8(*row[i]) : "NULL");
    text += ")\n";
  }
  return text;
}

// Numbers written with 9 significant digits, so that "2", "2.0" and "2.00" agree, and so do
// values computed from a quotient that differ in their last bit (the engine computes in
// extended precision and rounds each result to a double, SQLite computes in doubles). Every
// other real is exact (Literal): there the digits kept hide no order of summation.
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

// The engine's answer to a statement: its rows, or the code of its refusal and the text.
struct EngineAnswer {
  bool answered = false;
  int16_t code = 0;
  std::string message;
  SqlRows rows;

  bool operator==(const EngineAnswer&) const = default;
  std::string Text() const {
    return answered ? "answered:\n" + Show(rows) : "refused with " + std::to_string(code) + ": " + message + "\n";
  }
};

const char* CursorName(TQdbCursorType type) { return type == tctStatic ? "static" : "live"; }

class SqlDifferentialTest : public ::testing::Test, public SqlSessionFixture {
protected:
  // The statement's rows, numbers normalized and sorted unless its order is the statement's,
  // or its refusal: of its preparation, its execution or (a live result finds its rows as
  // they are read) of the reading.
  EngineAnswer Answer(const Generator::Query& query, TQdbCursorType type) {
    EngineAnswer answer;
    answer.answered = EngineQuery(Utf8ToUtf16(query.engine), type, answer);
    if (!answer.answered) {
      answer.rows.clear();
      return answer;
    }
    Normalize(answer.rows);
    if (!query.ordered) std::sort(answer.rows.begin(), answer.rows.end());
    return answer;
  }

  // A disagreement is asked again through both kinds of cursor: an answer that changes from
  // one run to the next is a fault of its own (of timing or of memory), which the seed alone
  // would not bring back; one that stays is reproduced by the seed and the query number.
  std::string AskedAgain(const Generator::Query& query, const EngineAnswer& first) {
    std::string text;
    for (TQdbCursorType type : {tctStatic, tctLiveResult}) {
      const EngineAnswer again = Answer(query, type);
      text += "\nasked again through a " + std::string(CursorName(type)) + " cursor, the engine " +
              (again == first ? std::string("answered the same") : again.Text());
    }
    return text;
  }

private:
  // The rows into Answer, or false with the code and the text of the failure in it.
  bool EngineQuery(const std::u16string& text, TQdbCursorType type, EngineAnswer& answer) {
    auto refused = [&] {
      answer.code = services.LastErrorCode();
      answer.message = Utf16ToUtf8(services.LastErrorMsg());
      return false;
    };
    std::unique_ptr<TQdbStatement> statement = LanguageServices().CreateStatement(catalog);
    statement->SetCursorType(type);
    if (statement->SetText(text).Failed() || statement->Prepare().Failed() || statement->Execute().Failed())
      return refused();
    TQdbRelation& relation = *catalog.GetRelation(statement->GetResultRltnIdx());
    TQdbAccessor accessor(relation, u"Differential");
    if (statement->GetResultIndexNo() >= 0) {
      // An order that cannot be opened is a refusal of its own, not the end of the test.
      try {
        accessor.SetAccess(statement->GetResultIndexNo(), false);
      } catch (const EQdbEngine& e) {
        answer.code = e.Code();
        answer.message = Utf16ToUtf8(e.Message());
        return false;
      }
    }
    int16_t step = accessor.First().Number();
    for (; step == 0; step = accessor.Next().Number()) {
      if (accessor.UpdateRecBuf().Failed()) return refused();  // the row's values are composed as it is read
      SqlRow row;
      for (int16_t n = 1; n <= relation.GetColumnCount(); ++n) {
        const TQdbDataValue* field = accessor.GetField(n);
        std::u16string value;
        // A value that cannot be written as text is a failure, not an empty text.
        if (accessor.GetAsString(n, value).Failed()) return refused();
        row.push_back(field != nullptr && relation.GetColumnDef(n)->DataType->IsNull(*field) ? SqlCell() : SqlCell(value));
      }
      answer.rows.push_back(std::move(row));
    }
    return step == -19 || refused();  // else a failure of a live result's finding
  }
};

TEST_F(SqlDifferentialTest, SelectsAgreeWithSqlite) {
  const uint32_t seed = EnvOr("VOLUMICA_SQL_SEED", 20240611);
  const uint32_t queries = EnvOr("VOLUMICA_SQL_QUERIES", 4000);
  if (const uint32_t cacheKB = EnvOr("VOLUMICA_SQL_CACHE_KB", 0); cacheKB > 0) {
    ASSERT_TRUE(session.CloseDb().Succeeded());
    catalog.CacheSize = int32_t(cacheKB);
    ASSERT_EQ(session.OpenDb().Number(), 0) << Utf16ToUtf8(services.LastErrorMsg());
  }
  Generator generator(seed);
  const std::vector<GeneratedTable> tables = generator.Tables();
  SqliteDatabase sqlite;
  for (const GeneratedTable& table : tables) {
    Define(Utf8ToUtf16(table.name), table.columns, table.rows, table.indexes);
    sqlite.Load(table);
  }
  int failures = 0;
  for (uint32_t n = 0; n < queries && failures < 10; ++n) {
    const Generator::Query query = generator.Make(tables);
    SqlRows expected;
    std::string error;
    const bool sqliteAnswered = sqlite.Query(query.sqlite, expected, error);
    // Static and live cursors take turns: a live result finds its rows as they are read.
    const TQdbCursorType type = n % 2 == 0 ? tctStatic : tctLiveResult;
    const EngineAnswer answer = Answer(query, type);
    const std::string where = "seed " + std::to_string(seed) + ", query " + std::to_string(n) + ", " +
                              CursorName(type) + " cursor: " + query.engine + "\nSQLite's text: " + query.sqlite;
    if (!sqliteAnswered) {
      ASSERT_NE(EngineCodeFor(error), 0) << where << "\nSQLite refused: " << error;
      if (answer.answered || answer.code != EngineCodeFor(error)) {
        ++failures;
        ADD_FAILURE() << where << "\nSQLite refused (" << error << "), the engine " << answer.Text()
                      << AskedAgain(query, answer);
      }
      continue;
    }
    Normalize(expected);
    if (!query.ordered) std::sort(expected.begin(), expected.end());
    if (!answer.answered || answer.rows != expected) {
      ++failures;
      ADD_FAILURE() << where << "\nthe engine " << answer.Text() << "SQLite:\n" << Show(expected)
                    << AskedAgain(query, answer);
    }
  }
}

}  // namespace
