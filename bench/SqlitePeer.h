#pragma once
// SQLite's side of a benchmark: a database file opened without journal or syncing and with
// UTF-16 texts, closed with the object, and its prepared statements, finalized with theirs.
// A collation of the engine can be registered so that both sides pay for the same
// comparisons.
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/foundation/text/vnCollation.h"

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
  // SQLite hands texts over at any address: they are copied before they are read as UTF-16.
  static std::u16string Aligned(const void* text, int bytes) {
    std::u16string copy(size_t(bytes) / 2, u'\0');
    std::memcpy(copy.data(), text, copy.size() * 2);
    return copy;
  }
  // Registers the engine's collation `engineName` (as the engine names it, "Hungarian") under
  // `sqlName` for texts of this database.
  void CreateCollation(const char16_t* sqlName, std::u16string_view engineName) {
    ParseCollationName(engineName, collation_.first, collation_.second);
    if (sqlite3_create_collation16(db_.get(), sqlName, SQLITE_UTF16LE, &collation_, &Collate) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_.get()));
  }

private:
  static int Collate(void* collation, int n1, const void* s1, int n2, const void* s2) {
    const auto& [locale, options] = *static_cast<std::pair<TLocaleId, TStrCmpOptions>*>(collation);
    return LocaleCompareW(Aligned(s1, n1), Aligned(s2, n2), options, locale);
  }

  std::pair<TLocaleId, TStrCmpOptions> collation_;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, &sqlite3_close};
};
