// A general SQL workload on the engine's SQL path (bench/EngineSqlSession.h: the statements
// the handle interface runs, prepared once with typed parameters) and on SQLite through its C
// API, in the same process: a table of books (BookId, Title with Hungarian letters, AuthorId,
// Issued (the year), Price, a 200-character Note) with a primary key and three secondary
// indexes (Title, AuthorId, Issued), and the authors (AuthorId, Name, Country) twice: in
// Authors without any index, in IndexedAuthors with an index on AuthorId. The steps of a
// round:
//   insert         the rows through "INSERT ... VALUES" with parameters, in one transaction
//   first_query    opening the database again and its first statement, a point look-up
//                  prepared, executed and read: the open is timed on both sides, as SQLite
//                  reads its schema and takes its file lock while it opens (its pragmas)
//                  and the engine opens the table at its first statement
//   prepare_first_ preparing and running once each reading statement below
//   scan           COUNT and SUM over a filter on a column without index (Price < 1000)
//   scan_expression  the same over a filter no index serves (Price MOD 10 = 3): a full scan
//                  on both sides
//   order_top      the first 100 rows by a column without index (Price DESC, BookId)
//   range          COUNT and SUM over 10 % of the rows by the Issued index
//   join           books joined with their authors on AuthorId, filtered by the authors'
//                  country: no declared index on the authors' side
//   join_indexed   the same join with IndexedAuthors, whose AuthorId has a declared index
//   join_text      the two tables of authors joined on their names, texts no declared index
//                  serves, filtered by the country
//   lookups        100,000 prepared point look-ups by the primary key in one transaction
//   update         UPDATE of 10 % of the rows by the Issued index, in a transaction
//   delete         DELETE of 10 % of the rows by the AuthorId index, in a transaction
// after which the deleted rows are inserted again (untimed). Then, the round's databases
// closed, the three writes once more on new databases, the engine's side through the record-level calls that its SQL writes
// make (an accessor's Append, SetValue and Post; its index range, Edit and Post; its index
// range and DeleteRecord, from the highest record down), holding the table's write lock as
// a statement does, SQLite's through the same SQL as before: insert_records,
// update_records and delete_records, the floor of the SQL steps' figures. The round's figures are SQLite's
// time / the engine's (above 1 the engine is faster); the benchmark prints each step's
// minimum, median and maximum ratio over the rounds, the median times of both sides, and the
// size of the engine's index files against SQLite's used pages (page_count - freelist_count)
// after the first insert and after the delete and re-insert, and for the look-ups each side's
// read system calls and kilobytes read per look-up (bench/ReadCalls.h), and the same per
// deleted row for delete and delete_records.
// The engine creates a missing index a statement could use when it is prepared (its
// session's AutoCreateIndexes, on by default): here one on the books' Price, whose cost is in
// the prepare_first_ figure of the statement that made it. Such an index stays until the
// database closes, and the repeated executions of scan walk it, so that scan reads no row it
// rejects while SQLite scans the table: the full scan of the engine is scan_expression's
// figure. The index sizes leave these temporary indexes out: they count the declared indexes
// and the engine's record-id index. A join whose inner side no declared index serves
// (join_text) reads it through a table of its keys made in memory at every execution and
// freed with the statement, as SQLite makes its automatic index at every execution.
// Every round starts from empty databases; its steps run on both sides one after the other,
// the side that goes first changing from round to round.
// Held equal:
//   cache bytes   40 MB of page cache on each side (the engine's sessions of a process share
//                 one cache, whose limit is the sum of theirs: one database is open at a
//                 time);
//   comparisons   the texts compare under the catalogue's collation ("Hungarian") on both
//                 sides: SQLite's text columns are declared with the engine's collation,
//                 registered through sqlite3_create_collation16;
//   reading       the engine's reader takes a reference to each text field and the value of
//                 each number, SQLite's the pointer to each text of its UTF-16 database and
//                 the value of each number (bench/SqlResults.h);
//   locks and transactions  each side is its database's only user: the engine in its
//                 normal open, SQLite holding its file lock in the exclusive locking mode;
//                 the writes and the look-ups run in one transaction on each side;
//   durability    neither side syncs, and each keeps a journal to undo or redo its
//                 transactions by (SQLite its rollback journal with synchronous off, the
//                 engine its journal in the fast mode);
//   indexes       the same four declared indexes on the books (SQLite's primary key is its
//                 row id; the engine's table has its record-id index besides), none on
//                 Authors, one on IndexedAuthors.AuthorId;
//   values        every reading statement's rows are compared as text before they are
//                 timed; while timing, the rows and the sum of the numbers each side read;
//                 after each write, the rows affected and the table's count and sums.
// VOLUMICA_BENCH_ROWS sets the number of books (200,000), VOLUMICA_BENCH_ROUNDS the rounds (5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/EngineSqlSession.h"
#include "bench/ReadCalls.h"
#include "bench/SqlResults.h"
#include "bench/SqlitePeer.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "testing/QdbBookTable.h"
#include "testing/QdbIndexSlot.h"

namespace {

using namespace sql_bench;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCacheKB = 40960;
constexpr int kAuthors = 5000;
constexpr int kLookups = 100000;
constexpr int kNoteLength = 200;
constexpr const char16_t* kCollation = u"Hungarian";

int EnvOr(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// ----- the rows -----

struct Book {
  int32_t id, author, year, price;
  std::u16string title, note;
};

std::u16string Number(int n) {
  const std::string digits = std::to_string(n);
  return {digits.begin(), digits.end()};
}

Book MakeBookRow(int32_t id) {
  namespace words = testing_support::book_words;
  Book book{id, 1 + int32_t((int64_t(id) * 7919) % kAuthors), 1900 + (id * 31) % 100, 500 + (id * 37) % 10000, {}, {}};
  book.title = std::u16string(words::kAdjectives[id % 20]) + u" " + words::kNouns[(id / 20) % 20] + u" " +
               words::kPlaces[(id / 400) % 10] + u" " + Number(id);
  const std::u16string pattern = u"Megjegyzés a(z) " + Number(id) + u". könyvhöz: ép, olvasott példány; ";
  while (book.note.size() < kNoteLength) book.note += pattern;
  book.note.resize(kNoteLength);
  return book;
}

struct Author {
  int32_t id;
  std::u16string name, country;
};

Author MakeAuthor(int32_t id) {
  namespace words = testing_support::book_words;
  static const char16_t* const countries[] = {u"HU", u"AT", u"DE", u"SK", u"RO"};
  return {id, std::u16string(words::kAuthors[id % 12]) + u" " + Number(id), countries[id % 5]};
}

// ----- the statements, in both dialects -----

struct Query {
  const char* name;
  const char16_t* engine;
  const char* sqlite;
};

const Query kQueries[] = {
    {"scan", u"SELECT COUNT(*), SUM(Price) FROM Books WHERE Price < 1000",
     "SELECT COUNT(*), SUM(Price) FROM Books WHERE Price < 1000"},
    {"scan_expression", u"SELECT COUNT(*), SUM(Price) FROM Books WHERE Price MOD 10 = 3",
     "SELECT COUNT(*), SUM(Price) FROM Books WHERE Price % 10 = 3"},
    {"order_top", u"SELECT TOP 100 BookId, Title, Price FROM Books ORDER BY Price DESC, BookId",
     "SELECT BookId, Title, Price FROM Books ORDER BY Price DESC, BookId LIMIT 100"},
    {"range", u"SELECT COUNT(*), SUM(Price) FROM Books WHERE Issued BETWEEN 1950 AND 1959",
     "SELECT COUNT(*), SUM(Price) FROM Books WHERE Issued BETWEEN 1950 AND 1959"},
    {"join",
     u"SELECT COUNT(*), SUM(B.Price) FROM Books B INNER JOIN Authors A ON A.AuthorId = B.AuthorId "
     u"WHERE A.Country = 'HU'",
     "SELECT COUNT(*), SUM(B.Price) FROM Books B INNER JOIN Authors A ON A.AuthorId = B.AuthorId "
     "WHERE A.Country = 'HU'"},
    {"join_indexed",
     u"SELECT COUNT(*), SUM(B.Price) FROM Books B INNER JOIN IndexedAuthors A ON A.AuthorId = B.AuthorId "
     u"WHERE A.Country = 'HU'",
     "SELECT COUNT(*), SUM(B.Price) FROM Books B INNER JOIN IndexedAuthors A ON A.AuthorId = B.AuthorId "
     "WHERE A.Country = 'HU'"},
    {"join_text",
     u"SELECT COUNT(*), SUM(I.AuthorId) FROM Authors A INNER JOIN IndexedAuthors I ON I.Name = A.Name "
     u"WHERE A.Country = 'HU'",
     "SELECT COUNT(*), SUM(I.AuthorId) FROM Authors A INNER JOIN IndexedAuthors I ON I.Name = A.Name "
     "WHERE A.Country = 'HU'"},
};

// The two tables of authors.
const char* const kAuthorTables[] = {"Authors", "IndexedAuthors"};

std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
constexpr size_t kQueryCount = std::size(kQueries);

const char16_t* const kEngineInsert =
    u"INSERT INTO Books (BookId, Title, AuthorId, Issued, Price, Note) VALUES (:BookId, :Title, :AuthorId, :Issued, "
    u":Price, :Note)";
const char* const kSqliteInsert = "INSERT INTO Books (BookId, Title, AuthorId, Issued, Price, Note) VALUES (?, ?, ?, ?, ?, ?)";
const char16_t* const kEngineLookup = u"SELECT Title, Price FROM Books WHERE BookId = :Id";
const char* const kSqliteLookup = "SELECT Title, Price FROM Books WHERE BookId = ?";
const char16_t* const kEngineUpdate = u"UPDATE Books SET Price = Price + 1 WHERE Issued BETWEEN 1960 AND 1969";
const char* const kSqliteUpdate = "UPDATE Books SET Price = Price + 1 WHERE Issued BETWEEN 1960 AND 1969";
// A tenth of the authors, so a tenth of the books.
const char16_t* const kEngineDelete = u"DELETE FROM Books WHERE AuthorId BETWEEN 1 AND 500";
const char* const kSqliteDelete = "DELETE FROM Books WHERE AuthorId BETWEEN 1 AND 500";
bool Deleted(const Book& book) { return book.author <= kAuthors / 10; }
const char16_t* const kEngineTotals = u"SELECT COUNT(*), SUM(Price), SUM(Issued), SUM(AuthorId) FROM Books";
const char* const kSqliteTotals = "SELECT COUNT(*), SUM(Price), SUM(Issued), SUM(AuthorId) FROM Books";

// The book ids the look-ups ask for: spread over the table.
int32_t LookupId(int i, int rows) { return 1 + int32_t((int64_t(i) * 104729) % rows); }

// ----- the engine's side -----

class EngineSide {
public:
  explicit EngineSide(int32_t cacheKB = kCacheKB) : session_(cacheKB) {}
  bool Create() {
    if (!session_.Ok() ||
        !session_.CreateTable(u"Books",
                              {{u"BookId", 'i'}, {u"Title", 't', 80}, {u"AuthorId", 'i'}, {u"Issued", 'i'},
                               {u"Price", 'i'}, {u"Note", 't', kNoteLength}},
                              kCollation,
                              {{u"ByBookId", u"BookId", true}, {u"ByTitle", u"Title"}, {u"ByAuthor", u"AuthorId"},
                               {u"ByIssued", u"Issued"}}) ||
        !session_.CreateTable(u"Authors", {{u"AuthorId", 'i'}, {u"Name", 't', 40}, {u"Country", 't', 2}}, kCollation,
                              {}) ||
        !session_.CreateTable(u"IndexedAuthors", {{u"AuthorId", 'i'}, {u"Name", 't', 40}, {u"Country", 't', 2}},
                              kCollation, {{u"ByAuthorId", u"AuthorId"}}))
      return false;
    for (const char* table : kAuthorTables) {
      EngineStatement author(session_,
                             u"INSERT INTO " + Wide(table) + u" (AuthorId, Name, Country) VALUES (:Id, :Name, :Country)",
                             {{u"Id", 'i'}, {u"Name", 't'}, {u"Country", 't'}});
      if (!author.Ok() || !session_.Begin()) return false;
      for (int32_t id = 1; id <= kAuthors; ++id) {
        const Author a = MakeAuthor(id);
        if (!author.SetInt(u"Id", a.id) || !author.SetText(u"Name", a.name) || !author.SetText(u"Country", a.country) ||
            author.Execute() != 1)
          return false;
      }
      if (!session_.Commit()) return false;
    }
    return true;
  }
  // Inserts the books through SQL in one transaction.
  bool Insert(const std::vector<Book>& books) {
    EngineStatement insert(session_, kEngineInsert,
                           {{u"BookId", 'i'}, {u"Title", 't'}, {u"AuthorId", 'i'}, {u"Issued", 'i'}, {u"Price", 'i'},
                            {u"Note", 't'}});
    if (!insert.Ok() || !session_.Begin()) return false;
    for (const Book& b : books)
      if (!insert.SetInt(u"BookId", b.id) || !insert.SetText(u"Title", b.title) || !insert.SetInt(u"AuthorId", b.author) ||
          !insert.SetInt(u"Issued", b.year) || !insert.SetInt(u"Price", b.price) || !insert.SetText(u"Note", b.note) ||
          insert.Execute() != 1)
        return false;
    return session_.Commit();
  }
  bool Close() {
    statements_.clear();
    return session_.Close();
  }
  // Opens the database closed before and runs its first statement.
  Rows OpenAndFirstQuery(int32_t id) {
    if (!session_.Open()) return {};
    EngineStatement lookup(session_, kEngineLookup, {{u"Id", 'i'}});
    if (!lookup.Ok() || !lookup.SetInt(u"Id", id)) return {};
    return lookup.Texts();
  }
  // Prepares the next reading statement and runs it once: its tally (rows -1: failed).
  Tally PrepareQuery(size_t query) {
    statements_.push_back(std::make_unique<EngineStatement>(session_, kQueries[query].engine));
    return statements_.back()->Ok() ? statements_.back()->Tallied() : Tally{-1, 0};
  }
  Rows Texts(size_t query) { return statements_[query]->Texts(); }
  Tally Run(size_t query) { return statements_[query]->Tallied(); }
  // The look-ups in one transaction: their tally.
  Tally Lookups(int rows) {
    EngineStatement lookup(session_, kEngineLookup, {{u"Id", 'i'}});
    Tally all;
    if (!lookup.Ok() || !session_.Begin()) return {-1, 0};
    for (int i = 0; i < kLookups; ++i) {
      lookup.SetInt(u"Id", LookupId(i, rows));
      const Tally one = lookup.Tallied();
      all.rows += one.rows;
      all.numbers += one.numbers;
    }
    return session_.Commit() ? all : Tally{-1, 0};
  }
  // The rows of a look-up of each id, as texts.
  Rows LookupTexts(const std::vector<int32_t>& ids) {
    EngineStatement lookup(session_, kEngineLookup, {{u"Id", 'i'}});
    Rows all;
    for (const int32_t id : ids) {
      if (!lookup.Ok() || !lookup.SetInt(u"Id", id)) return {};
      for (Row& row : lookup.Texts()) all.push_back(std::move(row));
    }
    return all;
  }
  // A write in its own transaction: the rows affected, or -1 when it fails.
  int32_t Write(const char16_t* text) {
    EngineStatement write(session_, text);
    if (!write.Ok() || !session_.Begin()) return -1;
    const int32_t affected = write.Execute();
    return session_.Commit() ? affected : -1;
  }
  Rows Totals() { return EngineStatement(session_, kEngineTotals).Texts(); }

  // ----- the record-level calls under the SQL writes -----
  bool InsertRecords(const std::vector<Book>& books) {
    return WithBooks([&](TQdbAccessor& rows, TQdbRelation& table) {
      const int16_t id = table.FindColumn(u"BookId", false), title = table.FindColumn(u"Title", false),
                    author = table.FindColumn(u"AuthorId", false), year = table.FindColumn(u"Issued", false),
                    price = table.FindColumn(u"Price", false), note = table.FindColumn(u"Note", false);
      for (const Book& b : books) {
        if (rows.Append().Failed()) return false;
        if (!SetInt(rows, id, b.id) || !SetText(rows, title, b.title) || !SetInt(rows, author, b.author) ||
            !SetInt(rows, year, b.year) || !SetInt(rows, price, b.price) || !SetText(rows, note, b.note) ||
            rows.Post().Failed()) {
          rows.Cancel();
          return false;
        }
      }
      return true;
    });
  }
  // Price + 1 for the records of the index's range from Low to High: the rows changed, -1
  // when a call fails.
  int32_t UpdateRecords(const std::u16string& index, const std::u16string& low, const std::u16string& high) {
    int32_t updated = -1;
    WithBooks([&](TQdbAccessor& rows, TQdbRelation& table) {
      const std::vector<int32_t> records = RangeRecords(rows, table, index, low, high);
      const int16_t price = table.FindColumn(u"Price", false);
      for (const int32_t recNo : records) {
        TQdbDataValue value;
        if (rows.GotoRecord(recNo).Failed() || rows.Edit().Failed() || rows.GetValue(price, value, integer_).Failed() ||
            !SetInt(rows, price, integer_->GetInteger(value) + 1) || rows.Post().Failed())
          return false;
      }
      updated = int32_t(records.size());
      return true;
    });
    return updated;
  }
  // Deletes the records of the index's range: their count, -1 when a call fails.
  int32_t DeleteRecords(const std::u16string& index, const std::u16string& low, const std::u16string& high) {
    int32_t deleted = -1;
    WithBooks([&](TQdbAccessor& rows, TQdbRelation& table) {
      std::vector<int32_t> records = RangeRecords(rows, table, index, low, high);
      std::sort(records.begin(), records.end(), std::greater<>());
      for (const int32_t recNo : records)
        if (rows.GotoRecord(recNo).Failed() || rows.DeleteRecord() != TQdbEngineResult::Success()) return false;
      deleted = int32_t(records.size());
      return true;
    });
    return deleted;
  }

  // The bytes of the books' index files, temporary ones ("!tmp") left out.
  double IndexBytes() {
    if (TQdbRelation* books = session_.Catalog().FindRelation(u"Books")) books->Flush(false);
    double bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(session_.Folder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("Books!") && !name.starts_with("Books!tmp") && entry.path().extension() == ".qdbi")
        bytes += double(entry.file_size());
    }
    return bytes;
  }
  std::string LastError() { return session_.LastError(); }

private:
  // Work on the books through an accessor in a transaction, the table's write lock held.
  template <class Work>
  bool WithBooks(Work work) {
    TQdbRelation* books = session_.Catalog().FindRelation(u"Books");
    if (books == nullptr) return false;
    TQdbRltnIdxVector lock{};
    lock[0] = books->RltnIdx();
    lock[1] = -1;
    if (session_.Catalog().AcquireWriteLocks(lock).Failed()) return false;
    bool done = false;
    if (session_.Begin()) {
      TQdbAccessor rows(*books, u"Bench");
      done = work(rows, *books);
      done = session_.Commit() && done;
    }
    session_.Catalog().ReleaseWriteLocks(lock);
    return done;
  }
  // The record numbers of the index's range, in index order.
  static std::vector<int32_t> RangeRecords(TQdbAccessor& rows, TQdbRelation& table, const std::u16string& index,
                                           const std::u16string& low, const std::u16string& high) {
    rows.SetAccess(SlotOf(table.GetIndexNo(index)), false);
    std::vector<int32_t> records;
    if (rows.SetRange(SlotOf(table.GetIndexNo(index)), &low, &high, u';').Failed()) return records;
    for (TQdbEngineResult r = rows.First(); r.Succeeded(); r = rows.Next()) records.push_back(rows.RecordNo());
    return records;
  }
  bool SetInt(TQdbAccessor& rows, int16_t column, int64_t number) {
    integer_->SetInteger(value_, number);
    return rows.SetValue(column, value_, integer_).Succeeded();
  }
  bool SetText(TQdbAccessor& rows, int16_t column, std::u16string_view text) {
    text_->SetWideString(value_, text);
    const bool set = rows.SetValue(column, value_, text_).Succeeded();
    text_->DoneValue(value_);
    return set;
  }

  EngineSqlSession session_;
  std::vector<std::unique_ptr<EngineStatement>> statements_;
  const TQdbDataType* integer_ = TQdbDataType::GetDataType(ctLongInt, true, 6);
  const TQdbDataType* text_ = TQdbDataType::GetStringType(ctWideString, true, 0, u"", 6);
  TQdbDataValue value_;
};

// ----- SQLite's side -----

class SqliteSide {
public:
  explicit SqliteSide(int32_t cacheKB = kCacheKB) : cacheKB_(cacheKB) { Open(); }
  bool Create() {
    peer_->Exec(
        "CREATE TABLE Books(BookId INTEGER PRIMARY KEY, Title TEXT COLLATE HU, AuthorId INTEGER, Issued INTEGER,"
        " Price INTEGER, Note TEXT COLLATE HU);"
        "CREATE INDEX ByTitle ON Books(Title); CREATE INDEX ByAuthor ON Books(AuthorId);"
        " CREATE INDEX ByIssued ON Books(Issued);"
        "CREATE TABLE Authors(AuthorId INTEGER, Name TEXT COLLATE HU, Country TEXT COLLATE HU);"
        "CREATE TABLE IndexedAuthors(AuthorId INTEGER, Name TEXT COLLATE HU, Country TEXT COLLATE HU);"
        "CREATE INDEX ByAuthorId ON IndexedAuthors(AuthorId); BEGIN;");
    for (const char* table : kAuthorTables) {
      const SqlitePeer::Statement author = peer_->Prepare((std::string("INSERT INTO ") + table + " VALUES (?, ?, ?)").c_str());
      for (int32_t id = 1; id <= kAuthors; ++id) {
        const Author a = MakeAuthor(id);
        sqlite3_bind_int(author.get(), 1, a.id);
        BindText(author.get(), 2, a.name);
        BindText(author.get(), 3, a.country);
        if (sqlite3_step(author.get()) != SQLITE_DONE) return false;
        sqlite3_reset(author.get());
      }
    }
    peer_->Exec("COMMIT");
    return true;
  }
  bool Insert(const std::vector<Book>& books) {
    const SqlitePeer::Statement insert = peer_->Prepare(kSqliteInsert);
    peer_->Exec("BEGIN");
    for (const Book& b : books) {
      sqlite3_bind_int(insert.get(), 1, b.id);
      BindText(insert.get(), 2, b.title);
      sqlite3_bind_int(insert.get(), 3, b.author);
      sqlite3_bind_int(insert.get(), 4, b.year);
      sqlite3_bind_int(insert.get(), 5, b.price);
      BindText(insert.get(), 6, b.note);
      if (sqlite3_step(insert.get()) != SQLITE_DONE) return false;
      sqlite3_reset(insert.get());
    }
    peer_->Exec("COMMIT");
    return true;
  }
  bool Close() {
    statements_.clear();
    peer_.reset();
    return true;
  }
  Rows OpenAndFirstQuery(int32_t id) {
    Open();
    const SqlitePeer::Statement lookup = peer_->Prepare(kSqliteLookup);
    sqlite3_bind_int(lookup.get(), 1, id);
    return SqliteTexts(lookup.get());
  }
  Tally PrepareQuery(size_t query) {
    statements_.push_back(peer_->Prepare(kQueries[query].sqlite));
    return SqliteTally(statements_.back().get());
  }
  Rows Texts(size_t query) { return SqliteTexts(statements_[query].get()); }
  Tally Run(size_t query) { return SqliteTally(statements_[query].get()); }
  Tally Lookups(int rows) {
    const SqlitePeer::Statement lookup = peer_->Prepare(kSqliteLookup);
    Tally all;
    peer_->Exec("BEGIN");
    for (int i = 0; i < kLookups; ++i) {
      sqlite3_bind_int(lookup.get(), 1, LookupId(i, rows));
      const Tally one = SqliteTally(lookup.get());
      all.rows += one.rows;
      all.numbers += one.numbers;
    }
    peer_->Exec("COMMIT");
    return all;
  }
  Rows LookupTexts(const std::vector<int32_t>& ids) {
    const SqlitePeer::Statement lookup = peer_->Prepare(kSqliteLookup);
    Rows all;
    for (const int32_t id : ids) {
      sqlite3_bind_int(lookup.get(), 1, id);
      for (Row& row : SqliteTexts(lookup.get())) all.push_back(std::move(row));
    }
    return all;
  }
  int32_t Write(const char* text) {
    const SqlitePeer::Statement write = peer_->Prepare(text);
    peer_->Exec("BEGIN");
    const bool done = sqlite3_step(write.get()) == SQLITE_DONE;
    peer_->Exec("COMMIT");
    return done ? sqlite3_changes(peer_->get()) : -1;
  }
  Rows Totals() { return SqliteTexts(peer_->Prepare(kSqliteTotals).get()); }
  // The bytes of the pages in use: page_count - freelist_count pages.
  double UsedBytes() { return double(Pragma("page_count") - Pragma("freelist_count")) * double(Pragma("page_size")); }

private:
  void Open() {
    peer_ = std::make_unique<SqlitePeer>(dir_.file("books.db"), cacheKB_, "DELETE");
    peer_->CreateCollation(u"HU", kCollation);
  }
  static void BindText(sqlite3_stmt* statement, int n, const std::u16string& text) {
    sqlite3_bind_text16(statement, n, text.data(), int(text.size() * 2), SQLITE_STATIC);
  }
  int64_t Pragma(const std::string& name) {
    const SqlitePeer::Statement pragma = peer_->Prepare(("PRAGMA " + name).c_str());
    const int64_t value = sqlite3_step(pragma.get()) == SQLITE_ROW ? sqlite3_column_int64(pragma.get(), 0) : 0;
    return value;
  }

  int32_t cacheKB_;
  BenchDir dir_{"sqlworkload"};
  std::unique_ptr<SqlitePeer> peer_;
  std::vector<SqlitePeer::Statement> statements_;
};

// ----- the rounds -----

// Each step's times on both sides, one per round.
struct StepSeconds {
  std::vector<double> engine, sqlite;
};

// Runs both sides' part of a step, the given side first, and keeps their times.
template <class EnginePart, class SqlitePart>
void Timed(StepSeconds& step, bool engineFirst, EnginePart enginePart, SqlitePart sqlitePart) {
  const auto run = [](auto& part, std::vector<double>& times) {
    const auto start = Clock::now();
    part();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  };
  if (engineFirst) {
    run(enginePart, step.engine);
    run(sqlitePart, step.sqlite);
  } else {
    run(sqlitePart, step.sqlite);
    run(enginePart, step.engine);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each step's minimum, median and maximum ratio (SQLite's time / the engine's) over the rounds
// and both sides' median times.
void ReportSteps(benchmark::State& state, const std::map<std::string, StepSeconds>& steps) {
  for (const auto& [name, step] : steps) {
    std::vector<double> ratios;
    for (size_t r = 0; r < step.engine.size(); ++r) ratios.push_back(step.sqlite[r] / step.engine[r]);
    state.counters[name + "_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters[name + "_ratio_median"] = Median(ratios);
    state.counters[name + "_ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters[name + "_qdb_ms"] = Median(step.engine) * 1000;
    state.counters[name + "_sqlite_ms"] = Median(step.sqlite) * 1000;
  }
}

// The read system calls and bytes of each round's run of a step on each side.
struct SideReads {
  std::vector<double> calls, bytes;
};
struct StepReads {
  SideReads engine, sqlite;
};
template <class Part>
std::invoke_result_t<Part> CountReads(SideReads& reads, Part part) {
  const ReadCalls before = ReadCalls::Now();
  const std::invoke_result_t<Part> result = part();
  const ReadCalls done = ReadCalls::Now() - before;
  reads.calls.push_back(double(done.calls));
  reads.bytes.push_back(double(done.bytes));
  return result;
}
// A step's read calls and kilobytes read per operation or row (`unit`: the median round's
// over `count`).
void ReportReads(benchmark::State& state, const std::string& step, const StepReads& reads, double count,
                 const std::string& unit) {
  const auto per = [&](const std::vector<double>& totals) { return Median(totals) / count; };
  state.counters[step + "_qdb_reads_per_" + unit] = per(reads.engine.calls);
  state.counters[step + "_sqlite_reads_per_" + unit] = per(reads.sqlite.calls);
  state.counters[step + "_qdb_read_kb_per_" + unit] = per(reads.engine.bytes) / 1024;
  state.counters[step + "_sqlite_read_kb_per_" + unit] = per(reads.sqlite.bytes) / 1024;
}

// What the rounds of a benchmark share: the check of a step's outcome, which sets the
// benchmark's error when it fails, and the steps' times.
class Rounds {
public:
  explicit Rounds(benchmark::State& state) : state_(state) {}

protected:
  bool Check(bool holds, const std::string& what, EngineSide& engine) {
    if (!holds) {
      error_ = what + " (engine: " + engine.LastError() + ")";
      state_.SkipWithError(error_.c_str());
    }
    return holds;
  }
  bool SameTotals(EngineSide& engine, SqliteSide& sqlite, const std::string& after) {
    return Check(engine.Totals() == sqlite.Totals(), "the tables differ after the " + after, engine);
  }

  benchmark::State& state_;
  std::map<std::string, StepSeconds> steps_;

private:
  std::string error_;
};

class Workload : public Rounds {
public:
  Workload(benchmark::State& state, int rows) : Rounds(state), rows_(rows) {
    for (int32_t id = 1; id <= rows; ++id) books_.push_back(MakeBookRow(id));
    for (const Book& b : books_)
      if (Deleted(b)) deleted_.push_back(b);
  }

  // One round from empty databases; false (the benchmark's error set) when a step fails or
  // the two sides differ.
  bool Round(bool engineFirst) {
    EngineSide engine;
    SqliteSide sqlite;
    if (!Check(engine.Create() && sqlite.Create(), "the tables could not be made", engine)) return false;

    bool inserted = false, sqliteInserted = false;
    Timed(steps_["insert"], engineFirst, [&] { inserted = engine.Insert(books_); },
          [&] { sqliteInserted = sqlite.Insert(books_); });
    if (!Check(inserted && sqliteInserted, "the insert failed", engine) || !SameTotals(engine, sqlite, "insert"))
      return false;
    firstFactor_.push_back(engine.IndexBytes() / sqlite.UsedBytes());

    if (!Check(engine.Close() && sqlite.Close(), "the databases could not be closed", engine)) return false;
    Rows engineFirstRows, sqliteFirstRows;
    Timed(steps_["first_query"], engineFirst, [&] { engineFirstRows = engine.OpenAndFirstQuery(rows_ / 2); },
          [&] { sqliteFirstRows = sqlite.OpenAndFirstQuery(rows_ / 2); });
    if (!Check(engineFirstRows.size() == 1 && engineFirstRows == sqliteFirstRows, "the first query differs", engine))
      return false;

    for (size_t q = 0; q < kQueryCount; ++q) {
      Tally engineFirstTally, sqliteFirstTally;
      Timed(steps_[std::string("prepare_first_") + kQueries[q].name], engineFirst,
            [&] { engineFirstTally = engine.PrepareQuery(q); }, [&] { sqliteFirstTally = sqlite.PrepareQuery(q); });
      if (!Check(engineFirstTally == sqliteFirstTally, std::string("the first executions differ: ") + kQueries[q].name,
                 engine))
        return false;
    }
    for (size_t q = 0; q < kQueryCount; ++q) {
      const Rows engineRows = engine.Texts(q), sqliteRows = sqlite.Texts(q);
      if (!Check(engineRows == sqliteRows && !engineRows.empty(), std::string("the results differ: ") + kQueries[q].name, engine))
        return false;
      Tally engineTally, sqliteTally;
      Timed(steps_[kQueries[q].name], engineFirst, [&] { engineTally = engine.Run(q); },
            [&] { sqliteTally = sqlite.Run(q); });
      if (!Check(engineTally == sqliteTally, std::string("the timed results differ: ") + kQueries[q].name, engine))
        return false;
    }

    Tally engineLookups, sqliteLookups;
    Timed(
        steps_["lookups"], engineFirst,
        [&] { engineLookups = CountReads(lookupReads_.engine, [&] { return engine.Lookups(rows_); }); },
        [&] { sqliteLookups = CountReads(lookupReads_.sqlite, [&] { return sqlite.Lookups(rows_); }); });
    if (!Check(engineLookups.rows == kLookups && engineLookups == sqliteLookups, "the look-ups differ", engine))
      return false;

    int32_t engineUpdated = 0, sqliteUpdated = 0;
    Timed(steps_["update"], engineFirst, [&] { engineUpdated = engine.Write(kEngineUpdate); },
          [&] { sqliteUpdated = sqlite.Write(kSqliteUpdate); });
    if (!Check(engineUpdated > 0 && engineUpdated == sqliteUpdated, "the updates differ", engine) ||
        !SameTotals(engine, sqlite, "update"))
      return false;

    int32_t engineDeleted = 0, sqliteDeleted = 0;
    Timed(
        steps_["delete"], engineFirst,
        [&] { engineDeleted = CountReads(deleteReads_["delete"].engine, [&] { return engine.Write(kEngineDelete); }); },
        [&] { sqliteDeleted = CountReads(deleteReads_["delete"].sqlite, [&] { return sqlite.Write(kSqliteDelete); }); });
    if (!Check(engineDeleted == int32_t(deleted_.size()) && engineDeleted == sqliteDeleted, "the deletes differ",
               engine) ||
        !SameTotals(engine, sqlite, "delete"))
      return false;

    if (!Check(engine.Insert(deleted_) && sqlite.Insert(deleted_), "the re-insert failed", engine)) return false;
    reinsertFactor_.push_back(engine.IndexBytes() / sqlite.UsedBytes());
    return true;
  }

  // The writes again on new databases, the engine's through the record-level calls. Run once
  // the round's databases are closed: the engine's sessions share the process's page cache,
  // whose limit is the sum of the open sessions' cache sizes.
  bool RecordLevelRound(bool engineFirst) {
    EngineSide engine;
    SqliteSide sqlite;
    if (!Check(engine.Create() && sqlite.Create(), "the tables could not be made", engine)) return false;
    bool inserted = false, sqliteInserted = false;
    Timed(steps_["insert_records"], engineFirst, [&] { inserted = engine.InsertRecords(books_); },
          [&] { sqliteInserted = sqlite.Insert(books_); });
    if (!Check(inserted && sqliteInserted, "the record-level insert failed", engine) ||
        !SameTotals(engine, sqlite, "record-level insert"))
      return false;
    int32_t engineUpdated = 0, sqliteUpdated = 0;
    Timed(steps_["update_records"], engineFirst, [&] { engineUpdated = engine.UpdateRecords(u"ByIssued", u"1960", u"1969"); },
          [&] { sqliteUpdated = sqlite.Write(kSqliteUpdate); });
    if (!Check(engineUpdated > 0 && engineUpdated == sqliteUpdated, "the record-level updates differ", engine) ||
        !SameTotals(engine, sqlite, "record-level update"))
      return false;
    int32_t engineDeleted = 0, sqliteDeleted = 0;
    Timed(
        steps_["delete_records"], engineFirst,
        [&] {
          engineDeleted = CountReads(deleteReads_["delete_records"].engine,
                                     [&] { return engine.DeleteRecords(u"ByAuthor", u"1", u"500"); });
        },
        [&] {
          sqliteDeleted =
              CountReads(deleteReads_["delete_records"].sqlite, [&] { return sqlite.Write(kSqliteDelete); });
        });
    return Check(engineDeleted == int32_t(deleted_.size()) && engineDeleted == sqliteDeleted,
                 "the record-level deletes differ", engine) &&
           SameTotals(engine, sqlite, "record-level delete");
  }

  void Report() {
    ReportSteps(state_, steps_);
    // The read system calls and kilobytes read per look-up: what the page caches left to the
    // files.
    ReportReads(state_, "lookups", lookupReads_, kLookups, "op");
    // The same per deleted row for the deletes: the tiles and pages the caches had to read
    // again.
    for (const auto& [name, reads] : deleteReads_) ReportReads(state_, name, reads, double(deleted_.size()), "row");
    state_.counters["index_bytes_per_sqlite_used_first"] = Median(firstFactor_);
    state_.counters["index_bytes_per_sqlite_used_reinsert"] = Median(reinsertFactor_);
  }

private:
  int rows_;
  std::vector<Book> books_, deleted_;
  std::vector<double> firstFactor_, reinsertFactor_;
  StepReads lookupReads_;
  std::map<std::string, StepReads> deleteReads_;
};

// Runs the rounds of a workload (a TRounds made of the state and the rows; round(workload,
// engineFirst) runs one, each side first in every other) and reports them: the rows and
// rounds from the environment's RowsName and RoundsName, else DefaultRows and DefaultRounds.
template <class TRounds, class TRound>
void RunRounds(benchmark::State& state, const char* RowsName, int DefaultRows, const char* RoundsName,
               int DefaultRounds, TRound round) {
  const int rows = EnvOr(RowsName, DefaultRows), rounds = EnvOr(RoundsName, DefaultRounds);
  TRounds workload(state, rows);
  bool ok = true;
  for (auto _ : state)
    for (int r = 0; r < rounds && ok; ++r) ok = round(workload, r % 2 == 0);
  if (ok) workload.Report();
  state.counters["rows"] = rows;
  state.counters["rounds"] = rounds;
}

void SqlWorkloadVersusSqlite(benchmark::State& state) {
  RunRounds<Workload>(state, "VOLUMICA_BENCH_ROWS", 200000, "VOLUMICA_BENCH_ROUNDS", 5,
                      [](Workload& w, bool engineFirst) { return w.Round(engineFirst) && w.RecordLevelRound(engineFirst); });
}

BENCHMARK(SqlWorkloadVersusSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

// The look-ups alone: the workload's lookups step on the books inserted into new databases,
// round after round, for a profile of a look-up. As in the workload, the databases are closed
// after the insert and opened again, their first statement run (untimed), before the timed
// look-ups ("lookups"): each side's cache then starts from its own open, not from the tiles
// and pages its insert left. The same look-ups run first right after the insert as well
// ("lookups_after_insert"): the cache full of the insert's tiles, which a look-up's loads have
// to push out. Held equal as in the workload: the same 40 MB of page cache, the collation on
// both sides' title columns, the same declared indexes, each side its database's only user
// with the look-ups in one transaction, neither side syncing; the rows found are checked
// equal. Besides the ratios, each side's read system calls and kilobytes read per look-up.
// VOLUMICA_BENCH_ROWS sets the number of books (200,000), VOLUMICA_BENCH_ROUNDS the rounds (5).
class LookupsOnly : public Rounds {
public:
  LookupsOnly(benchmark::State& state, int rows) : Rounds(state), rows_(rows) {
    for (int32_t id = 1; id <= rows; ++id) books_.push_back(MakeBookRow(id));
  }

  bool Round(bool engineFirst) {
    EngineSide engine;
    SqliteSide sqlite;
    if (!Check(engine.Create() && sqlite.Create() && engine.Insert(books_) && sqlite.Insert(books_),
               "the tables could not be made", engine) ||
        !TimedLookups("lookups_after_insert", engineFirst, engine, sqlite))
      return false;
    if (!Check(engine.Close() && sqlite.Close(), "the databases could not be closed", engine)) return false;
    const Rows engineFirstRows = engine.OpenAndFirstQuery(rows_ / 2);
    return Check(engineFirstRows.size() == 1 && engineFirstRows == sqlite.OpenAndFirstQuery(rows_ / 2),
                 "the first query differs", engine) &&
           TimedLookups("lookups", engineFirst, engine, sqlite);
  }

  void Report() {
    ReportSteps(state_, steps_);
    for (const auto& [name, reads] : reads_) ReportReads(state_, name, reads, kLookups, "op");
  }

private:
  // The look-ups on both sides as the step `name`, their reads counted: false when they differ.
  bool TimedLookups(const std::string& name, bool engineFirst, EngineSide& engine, SqliteSide& sqlite) {
    Tally engineLookups, sqliteLookups;
    StepReads& reads = reads_[name];
    Timed(
        steps_[name], engineFirst,
        [&] { engineLookups = CountReads(reads.engine, [&] { return engine.Lookups(rows_); }); },
        [&] { sqliteLookups = CountReads(reads.sqlite, [&] { return sqlite.Lookups(rows_); }); });
    return Check(engineLookups.rows == kLookups && engineLookups == sqliteLookups, "the look-ups differ: " + name,
                 engine);
  }

  int rows_;
  std::vector<Book> books_;
  std::map<std::string, StepReads> reads_;
};

void SqlLookupsVersusSqlite(benchmark::State& state) {
  RunRounds<LookupsOnly>(state, "VOLUMICA_BENCH_ROWS", 200000, "VOLUMICA_BENCH_ROUNDS", 5,
                         [](LookupsOnly& l, bool engineFirst) { return l.Round(engineFirst); });
}

BENCHMARK(SqlLookupsVersusSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

// Beyond the cache: the books' table with many more rows than the page caches hold, so that
// the look-ups and the index upkeep of the inserts go to the files. A round, from empty
// databases:
//   beyond_insert   the rows through the prepared INSERT with parameters, in one transaction
//   beyond_lookups  the prepared point look-ups by the primary key, in one transaction, over
//                   ids spread across the table (LookupId)
// Held equal as in the workload above, except the cache: 16 MB of page cache on each side, a
// small part of either side's files (at 1,000,000 rows the engine's hold about 800 MB). Before the
// look-ups are timed, the table's count and sums and a sample of a thousand of the look-ups'
// rows, as text, are compared. Besides the ratios, each side's read system calls and
// kilobytes read per inserted row and per look-up.
// VOLUMICA_BENCH_BEYOND_ROWS sets the number of books (1,000,000), VOLUMICA_BENCH_BEYOND_ROUNDS
// the rounds (1).
constexpr int32_t kBeyondCacheKB = 16384;

class BeyondCache : public Rounds {
public:
  BeyondCache(benchmark::State& state, int rows) : Rounds(state), rows_(rows) {
    books_.reserve(size_t(rows));
    for (int32_t id = 1; id <= rows; ++id) books_.push_back(MakeBookRow(id));
  }

  bool Round(bool engineFirst) {
    EngineSide engine(kBeyondCacheKB);
    SqliteSide sqlite(kBeyondCacheKB);
    if (!Check(engine.Create() && sqlite.Create(), "the tables could not be made", engine)) return false;

    bool inserted = false, sqliteInserted = false;
    Timed(
        steps_["beyond_insert"], engineFirst,
        [&] { inserted = CountReads(insertReads_.engine, [&] { return engine.Insert(books_); }); },
        [&] { sqliteInserted = CountReads(insertReads_.sqlite, [&] { return sqlite.Insert(books_); }); });
    if (!Check(inserted && sqliteInserted, "the insert failed", engine) || !SameTotals(engine, sqlite, "insert"))
      return false;

    std::vector<int32_t> sample;
    for (int i = 0; i < kLookups; i += kLookups / 1000) sample.push_back(LookupId(i, rows_));
    const Rows engineSample = engine.LookupTexts(sample);
    if (!Check(engineSample.size() == sample.size() && engineSample == sqlite.LookupTexts(sample),
               "the sampled look-ups differ", engine))
      return false;

    Tally engineLookups, sqliteLookups;
    Timed(
        steps_["beyond_lookups"], engineFirst,
        [&] { engineLookups = CountReads(lookupReads_.engine, [&] { return engine.Lookups(rows_); }); },
        [&] { sqliteLookups = CountReads(lookupReads_.sqlite, [&] { return sqlite.Lookups(rows_); }); });
    return Check(engineLookups.rows == kLookups && engineLookups == sqliteLookups, "the look-ups differ", engine);
  }

  void Report() {
    ReportSteps(state_, steps_);
    ReportReads(state_, "beyond_insert", insertReads_, rows_, "row");
    ReportReads(state_, "beyond_lookups", lookupReads_, kLookups, "op");
  }

private:
  int rows_;
  std::vector<Book> books_;
  StepReads insertReads_, lookupReads_;
};

void SqlBeyondCacheVersusSqlite(benchmark::State& state) {
  RunRounds<BeyondCache>(state, "VOLUMICA_BENCH_BEYOND_ROWS", 1000000, "VOLUMICA_BENCH_BEYOND_ROUNDS", 1,
                         [](BeyondCache& b, bool engineFirst) { return b.Round(engineFirst); });
}

BENCHMARK(SqlBeyondCacheVersusSqlite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
