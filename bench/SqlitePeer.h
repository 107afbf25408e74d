#pragma once
// SQLite's side of a benchmark: a database file opened without journal or syncing and with
// UTF-16 texts, closed with the object, and its prepared statements, finalized with theirs.
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

class SqlitePeer {
public:
  using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

  explicit SqlitePeer(const std::string& file) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open(file.c_str(), &db);
    db_.reset(db);
    if (opened != SQLITE_OK) throw std::runtime_error("SQLite cannot open " + file);
    Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA encoding='UTF-16le';");
  }
  sqlite3* get() const { return db_.get(); }
  void Exec(const char* sql) {
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_.get()));
  }
  Statement Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_.get()));
    return Statement(statement, &sqlite3_finalize);
  }

private:
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, &sqlite3_close};
};
