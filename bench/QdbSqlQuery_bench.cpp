// SQL queries over 100,000 generated books (testing/QdbBookTable.h: title, category, pages)
// and their 150,000 files, in an engine database of a local session with the SQL services
// installed and in SQLite, in the same run:
//   grouped  "SELECT Genre, COUNT(*), SUM(Pages) FROM Books GROUP BY Genre" (the statistics kind)
//   join     every book with its files (an index on Files.BookId on both sides)
//   like     a title search "Title LIKE 'Csendes%'" (an index on Title on both sides; SQLite's
//            column compares without case, so that its LIKE may use the index as well)
// Every query is prepared once and executed once untimed, then repeatedly; each execution
// reads every result row and every column of it. Durability is the same on both sides: the
// rows are written once before the timing, nothing is written while it runs, neither side
// syncs (SQLite: no journal, synchronous off, exclusive locking), both have a page cache of
// 40 MB. Each query prints both rates (executions per second) and their ratio (engine /
// SQLite; above 1 the engine is faster), by elapsed and by processor time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDir.h"
#include "bench/BenchSteps.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/sql/QdbCatalogBinding.h"
#include "engine/query/sql/QdbSqlLanguageServices.h"
#include "engine/query/sql/QdbStatement.h"
#include "testing/QdbBookTable.h"

namespace {

using testing_support::CatalogueBook;
using testing_support::MakeBook;

constexpr int32_t kCacheKB = 40960;
constexpr int kRuns = 5;

struct Query {
  const char* name;
  const char16_t* engine;
  const char* sqlite;
};

const Query kQueries[] = {
    {"grouped", u"SELECT Genre, COUNT(*), SUM(Pages) FROM Books GROUP BY Genre",
     "SELECT Genre, COUNT(*), SUM(Pages) FROM Books GROUP BY Genre"},
    {"join", u"SELECT B.Title, F.FileName FROM Books B INNER JOIN Files F ON F.BookId = B.Id",
     "SELECT B.Title, F.FileName FROM Books B INNER JOIN Files F ON F.BookId = B.Id"},
    {"like", u"SELECT Title, Pages FROM Books WHERE Title LIKE 'Csendes%'",
     "SELECT Title, Pages FROM Books WHERE Title LIKE 'Csendes%'"},
};

std::u16string FileName(int32_t book, int file) {
  const std::string name = "book" + std::to_string(book) + (file == 0 ? ".epub" : ".pdf");
  return {name.begin(), name.end()};
}

// The engine's side: a directory database with the two tables, written once.
class EngineSide {
public:
  explicit EngineSide(int32_t count) {
    InstallLanguageServices(&services_);
    session_.Initialize(1);
    session_.Services().SetPrivateDir(dir_.path16() + u"/private");
    std::filesystem::create_directories(dir_.file("private"));
    std::filesystem::create_directories(dir_.file("db"));
    TQdbCatalog& catalog = session_.Catalog();
    catalog.Location = dir_.path16() + u"/db";
    catalog.CacheSize = kCacheKB;
    ok_ = session_.OpenDb() == 0 &&
          Create(u"Books", {{u"Title", 't'}, {u"Genre", 't'}, {u"Pages", 'i'}}, {{u"ByTitle", u"Title"}}) &&
          Create(u"Files", {{u"BookId", 'i'}, {u"FileName", 't'}}, {{u"ByBook", u"BookId"}}) && Fill(count);
  }
  ~EngineSide() {
    statements_.clear();
    session_.Uninitialize();
    InstallLanguageServices(nullptr);
  }
  bool Ok() const { return ok_; }

  // Prepares the query (once) and executes it; the cells read, or -1.
  int64_t Run(size_t query) {
    if (statements_.size() <= query) statements_.resize(query + 1);
    std::unique_ptr<TQdbStatement>& statement = statements_[query];
    if (!statement) {
      statement = LanguageServices().CreateStatement(session_.Catalog());
      if (statement->SetText(kQueries[query].engine) != 0 || statement->Prepare() != 0) return -1;
    }
    if (statement->Execute() < 0) return -1;
    TQdbRelation* result = session_.Catalog().GetRelation(statement->GetResultRltnIdx());
    if (result == nullptr) return -1;
    TQdbAccessor rows(*result, u"Bench");
    if (statement->GetResultIndexNo() >= 0) rows.SetAccess(statement->GetResultIndexNo(), false);
    int64_t cells = 0;
    for (int16_t r = rows.First(); r == 0; r = rows.Next())
      for (int16_t c = 1; c <= result->GetColumnCount(); ++c) cells += rows.GetField(c) != nullptr ? 1 : 0;
    return cells;
  }

private:
  bool Create(const std::u16string& name, const std::vector<std::pair<std::u16string, char>>& columns,
              const std::vector<std::pair<std::u16string, std::u16string>>& indexes) {
    TQdbColumnDefs defs;
    defs.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", kColumnUniqueIdInfo,
                                                     TQdbDataType::GetDataType(ctRecordId, false, 6)));
    for (const auto& [column, kind] : columns)
      if (kind == 'i')
        defs.Add(column, TQdbDataType::GetDataType(ctLongInt, true, 6), kColumnNullable);
      else
        defs.Add(TQdbColumnDef::CreateStringColumnDef(column, TQdbDataType::GetStringType(ctWideString, true, 60, u"", 6),
                                                      kColumnNullable, u""));
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    definition.ColumnDefs = &defs;
    if (TQdbTableCreator(session_.Catalog()).CreateTable(definition) != 0) return false;
    const int16_t index = session_.Catalog().TryOpenTable(name, u"", TQdbCatalog::kAccessRights, true, false);
    if (index <= 0) return false;
    for (const auto& [indexName, text] : indexes)
      if (session_.Catalog().GetRelation(index)->CreateIndex(indexName, text, false, 0, nullptr) < 0) return false;
    return true;
  }
  bool Fill(int32_t count) {
    TQdbCatalog& catalog = session_.Catalog();
    TQdbAccessor books(*catalog.FindRelation(u"Books"), u"Fill");
    TQdbAccessor files(*catalog.FindRelation(u"Files"), u"Fill");
    for (int32_t n = 0; n < count; ++n) {
      const CatalogueBook book = MakeBook(n);
      if (books.Append() != 0) return false;
      books.SetAsStringW(2, book.Title, false);
      books.SetAsStringW(3, book.Category, false);
      books.WriteInt32(4, book.Pages, false);
      if (books.Post() != 0) return false;
      const int32_t id = books.GetRecordId();
      for (int f = 0; f < 1 + n % 2; ++f) {
        if (files.Append() != 0) return false;
        files.WriteInt32(2, id, false);
        files.SetAsStringW(3, FileName(n, f), false);
        if (files.Post() != 0) return false;
      }
    }
    return catalog.FindRelation(u"Books")->Flush(false) >= 0 && catalog.FindRelation(u"Files")->Flush(false) >= 0;
  }

  BenchDir dir_{"sqlquery"};
  TQdbCatalogBinding binding_;
  TQdbSqlLanguageServices services_{binding_, binding_};
  TQdbLocalSession session_;
  std::vector<std::unique_ptr<TQdbStatement>> statements_;
  bool ok_ = false;
};

// SQLite's side: the same rows in a database file.
class SqliteSide {
public:
  explicit SqliteSide(int32_t count) {
    sqlite3_open((dir_.path + "/books.db").c_str(), &db_);
    const std::string setup = "PRAGMA cache_size=-" + std::to_string(kCacheKB) +
                              "; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
                              "CREATE TABLE Books(Id INTEGER PRIMARY KEY, Title TEXT COLLATE NOCASE, Genre TEXT,"
                              " Pages INTEGER);"
                              "CREATE TABLE Files(Id INTEGER PRIMARY KEY, BookId INTEGER, FileName TEXT);"
                              "CREATE INDEX ByTitle ON Books(Title); CREATE INDEX ByBook ON Files(BookId); BEGIN;";
    ok_ = sqlite3_exec(db_, setup.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* book = nullptr;
    sqlite3_stmt* file = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO Books VALUES(?, ?, ?, ?)", -1, &book, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO Files VALUES(NULL, ?, ?)", -1, &file, nullptr);
    for (int32_t n = 0; n < count && ok_; ++n) {
      const CatalogueBook b = MakeBook(n);
      sqlite3_bind_int(book, 1, n + 1);
      sqlite3_bind_text16(book, 2, b.Title.data(), int(b.Title.size() * 2), SQLITE_STATIC);
      sqlite3_bind_text16(book, 3, b.Category.data(), int(b.Category.size() * 2), SQLITE_STATIC);
      sqlite3_bind_int(book, 4, b.Pages);
      ok_ = sqlite3_step(book) == SQLITE_DONE;
      sqlite3_reset(book);
      for (int f = 0; f < 1 + n % 2 && ok_; ++f) {
        const std::u16string name = FileName(n, f);
        sqlite3_bind_int(file, 1, n + 1);
        sqlite3_bind_text16(file, 2, name.data(), int(name.size() * 2), SQLITE_TRANSIENT);
        ok_ = sqlite3_step(file) == SQLITE_DONE;
        sqlite3_reset(file);
      }
    }
    sqlite3_finalize(book);
    sqlite3_finalize(file);
    ok_ = ok_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const Query& query : kQueries) {
      statements_.emplace_back();
      sqlite3_prepare_v2(db_, query.sqlite, -1, &statements_.back(), nullptr);
    }
  }
  ~SqliteSide() {
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  bool Ok() const { return ok_; }

  int64_t Run(size_t query) {
    sqlite3_stmt* statement = statements_[query];
    int64_t cells = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(statement); ++c)
        cells += sqlite3_column_text16(statement, c) != nullptr || sqlite3_column_type(statement, c) == SQLITE_NULL;
    sqlite3_reset(statement);
    return cells;
  }

private:
  BenchDir dir_{"sqlquery"};
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  bool ok_ = false;
};

void SqlQueriesVersusSqlite(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  EngineSide engine(count);
  SqliteSide sqlite(count);
  if (!engine.Ok() || !sqlite.Ok()) {
    state.SkipWithError("the tables could not be made");
    return;
  }
  constexpr size_t kCount = std::size(kQueries);
  StepTimes engineTimes[kCount], sqliteTimes[kCount];
  // One run of each query on both sides before the timing, as the statistics benchmark does:
  // neither side's first run then pays for the pages that writing the rows left in its cache.
  bool differ = false;
  for (size_t q = 0; q < kCount; ++q)
    if (engine.Run(q) != sqlite.Run(q)) differ = true;
  for (auto _ : state)
    for (size_t q = 0; q < kCount; ++q)
      for (int run = 0; run < kRuns; ++run) {
        int64_t engineCells, sqliteCells;
        {
          const StepTimer timer(engineTimes[q]);
          engineCells = engine.Run(q);
        }
        {
          const StepTimer timer(sqliteTimes[q]);
          sqliteCells = sqlite.Run(q);
        }
        if (engineCells != sqliteCells) differ = true;
      }
  for (size_t q = 0; q < kCount; ++q)
    Report(state, kQueries[q].name, double(kRuns) * double(state.iterations()), engineTimes[q], sqliteTimes[q]);
  if (differ) state.SkipWithError("the engines read a different number of cells");
}

BENCHMARK(SqlQueriesVersusSqlite)->ArgNames({"books"})->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
