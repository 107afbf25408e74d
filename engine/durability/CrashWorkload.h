#pragma once
// The transactions the crash and full-disk tests run, and the check of what a database holds
// after a crash.
//
// A database (a folder or a single file) holds two tables of the same columns, "Books" and
// "Loans": Key (LongInt, unique index ByKey), Title (WideString, index ByTitle), Number
// (LongInt, index ByNumber), Note (wide memo) and Cover (blob). Transaction t (from 1) of a
// seed always sets the counter row (Books, key 0) to Number t and appends, updates and deletes
// rows of both tables at random; transaction kLargeTransaction appends enough rows with long
// notes to overflow a page cache of kCacheKB. Every process that knows the seed knows every
// transaction and the contents after each one (Contents(t)), so a checker needs only the
// number of the transactions that were acknowledged.
//
// A workload of single rows (Shape::kSingleRows) makes each transaction one change of one row
// instead: an append, an update or a delete in either table, no long notes, the counter row
// left alone. Such commits are the small ones whose file writes the journal's checkpoint takes.
// The autocommit workload (Shape::kAutocommit) has the same changes, each written outside any
// transaction (Database::Write): the odd ones through SQL, with rows of no note and no cover
// (a statement writes texts and numbers), the even ones through the cursor.
//
// Every database starts with a shelf of kShelfRows rows in Loans (keys 1 to kShelfRows, a few
// titles and numbers shared by many rows), and every workload deletes most of them, a few
// hundred from the shelf's middle, with one SQL DELETE of a range of an index: transaction
// kRangeDeleteTransaction of the mixed workload by a range of keys among its other changes,
// change kRangeDeleteChange of the others by a range of numbers (through SQL in the autocommit
// workload too). The heap file fills the places of those rows below the rows kept with the
// table's last records, whose index items then move, all inside the one statement. (It comes
// early, after one small change that a kill can be timed from: the checks of the few crash
// states before it read the whole shelf.)
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace durability {

enum class DatabaseKind { kFolder, kSingleFile };

struct Row {
  std::u16string title;
  int32_t number = 0;
  std::u16string note;
  std::vector<uint8_t> cover;  // without the two bytes of its type
  bool operator==(const Row&) const = default;
};

// A table's rows by key.
using Table = std::map<int32_t, Row>;

struct Contents {
  Table books, loans;
  bool operator==(const Contents&) const = default;
};

// One change of a transaction: an append or update writes `row` under `key`; a range delete
// removes every row whose key (kDeleteKeys) or number (kDeleteNumbers) lies in key..last.
struct Change {
  enum Kind { kAppend, kUpdate, kDelete, kDeleteKeys, kDeleteNumbers } kind;
  bool loans;  // else books
  int32_t key;
  Row row;
  int32_t last = 0;
  bool RangeDelete() const { return kind == kDeleteKeys || kind == kDeleteNumbers; }
};

inline constexpr int kLargeTransaction = 3;
inline constexpr int32_t kCacheKB = 128;
inline constexpr int32_t kShelfRows = 300;
// A writer that spills (the probe's "spill") has a page cache of kSpillCacheKB, which the
// range delete's changes overflow, and gives its levels back early at one lock end in
// kSpillEarlyOdds instead of one in thousands: such an end writes the changes of a transaction
// (or of a statement outside one) back once they fill the cache, so they reach the files part
// way through its statements.
inline constexpr int32_t kSpillCacheKB = 16;
inline constexpr int kSpillEarlyOdds = 20;
inline constexpr int kRangeDeleteTransaction = 2;
inline constexpr int kRangeDeleteChange = 2;

enum class Shape { kMixed, kSingleRows, kAutocommit };

// Whether change t of the autocommit workload goes through SQL (a range delete always does).
inline bool ThroughSql(int t) { return t % 2 == 1; }

// The transactions of a seed, made one after the other from the contents they change.
class Workload {
public:
  explicit Workload(uint32_t seed, Shape shape = Shape::kMixed);
  // The changes of transaction t (t = 1, 2, ... in order; each call advances the contents).
  std::vector<Change> Next();
  // The contents after the transactions made so far.
  const Contents& Current() const { return contents_; }
  int Made() const { return made_; }

private:
  Row RandomRow(int transaction, bool large);
  std::vector<Change> SingleRow(int transaction);
  // A delete of about five sixths of the shelf, from its middle.
  Change RangeDelete(Change::Kind kind);
  // Applies the changes to the contents, in order.
  void Apply(const std::vector<Change>& changes);
  std::mt19937 random_;
  Shape shape_;
  Contents contents_;
  int made_ = 0;
  int32_t nextKey_ = kShelfRows + 1;
};

// The contents after each transaction: [0] the empty database with its counter row.
std::vector<Contents> ContentsAfterEach(uint32_t seed, int transactions, Shape shape = Shape::kMixed);

// A session of the engine on one database, through the flat handle interface. Failures of
// the engine are answered as texts (empty: success) so callers can report them.
class Database {
public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Creates the database with its two tables, indexes, counter row and shelf (the file of a
  // single-file database, or the folder).
  std::string Create(DatabaseKind kind, const std::string& path);
  // Opens an existing database and both tables, with a cache of cacheKB.
  std::string Open(const std::string& path, int32_t cacheKB = kCacheKB);
  // Runs one transaction: begin, the changes (a long one writes its changed pages mid-way,
  // after every twentieth change, as a full cache makes it), end. On a failed change the transaction is
  // cancelled (beforeCancel called first) and the failure answered (with the cancel's
  // failure, if any).
  std::string Run(const std::vector<Change>& changes, const std::function<void()>& beforeCancel = {});
  // Runs the changes of one transaction as Run does (its long one writing its changed pages
  // mid-way), then calls `held` with the transaction still open, and cancels it.
  std::string RunAndCancel(const std::vector<Change>& changes, const std::function<void()>& held);
  // With `locked` each transaction takes both tables' write levels at its start (as a
  // program that takes its tables for a transaction does), straight and not through the
  // upgrade level a record's edit takes first.
  void SetTablesLocked(bool locked) { tablesLocked_ = locked; }
  // Begins a transaction and makes its changes as Run does, leaving it open (cancelled on a
  // failed change); End ends it.
  std::string Begin(const std::vector<Change>& changes, const std::function<void()>& beforeCancel = {});
  std::string End();
  // One change outside any transaction, acknowledged when the call returns: through an SQL
  // statement (INSERT, UPDATE or DELETE of the row's key, title and number; an update leaves
  // the note and the cover null), or through the cursor (an append or edit confirmed, a delete).
  // A range delete is always one SQL DELETE.
  std::string Write(const Change& change, bool sql);
  // Everything both tables hold, read through the key index with every other index and the
  // physical order compared against it, and the engine's own analysis; a text of the first
  // inconsistency, or the contents.
  std::string Read(Contents& contents);
  // Every row of the contents found through the key index (a look-up of its key) with its
  // columns, and through SQL: the rows of a query over each table in key order, and each
  // row again by a condition on each indexed column. Empty when all agree, else the first
  // difference or failure. SQL needs the SQL language services installed.
  std::string LookUp(const Contents& contents);
  // The engine's own analysis of both tables alone (Read ends with it too): empty when it
  // finds nothing, else its findings.
  std::string Analyse();
  std::string Close();
  // The session's last engine error as a text.
  std::string LastError() const;

private:
  struct Cursor {
    int16_t relation = 0;
    int16_t table = 0;
  };
  std::string OpenTables();
  std::string Apply(const Change& change);
  // The SQL statement of a change (see Write).
  static std::u16string StatementOf(const Change& change);
  std::string ReadTable(const Cursor& cursor, Table& rows);
  std::string Analyse(const Cursor& cursor);
  std::string SetRow(const Cursor& cursor, int32_t key, const Row& row);
  std::string Locate(const Cursor& cursor, int32_t key);
  std::string LookUpByKey(const Cursor& cursor, const Table& rows);
  // The key, title and number of each row an SQL query answers, in its order.
  std::string Query(const std::u16string& text, std::vector<std::pair<int32_t, Row>>& rows);
  std::string LookUpBySql(const char16_t* name, const Table& rows);
  // The key, title and number of each row of a statement's result, in its order.
  std::string ReadResult(int16_t statement, std::vector<std::pair<int32_t, Row>>& rows);
  // Prepares and runs a statement; `results`, when given, reads its result.
  std::string Execute(const std::u16string& text, const std::function<std::string(int16_t statement)>& results = {});

  int16_t session_ = 0;
  Cursor books_, loans_;
  bool tablesLocked_ = false;
};

// Checks what a database holds after a crash: it opens, its contents are those after one of
// the transactions `allowed` (an acknowledged one must be whole; one in flight whole or
// absent), every index finds every row, the analysis is clean, and the next transaction
// commits. Empty when all holds, else what failed.
std::string CheckAfterCrash(const std::string& path, uint32_t seed, const std::vector<int>& allowed);

// Checks what a database of the autocommit workload holds after a crash: it opens, its rows
// are those after one of the changes `allowed` (every acknowledged one there, the one in flight
// whole or absent) through every index, a look-up by key and SQL, the analysis is clean, and
// the next change is written. Needs the SQL language services. Empty when all holds.
std::string CheckRowsAfterCrash(const std::string& path, uint32_t seed, const std::vector<int>& allowed);

std::string Describe(const Contents& expected, const Contents& found);

}  // namespace durability
