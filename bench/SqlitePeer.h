#pragma once
// SQLite's side of a benchmark: a database file with UTF-16 texts, the page cache the
// engine's side has, the exclusive locking mode (the file lock is taken once and held: the
// process is the database's only user, as the engine's side is its database's) and, unless
// asked otherwise, neither journal nor syncing; closed with the object, and its prepared
// statements, finalized with theirs. A collation of the engine can be registered so that both
// sides pay for the same comparisons: texts compare as the engine's index keys compare them,
// through the system collation looked up once (not once per comparison).
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/foundation/text/vnCollation.h"
#include "platform/locale/OsLocale.h"

class SqlitePeer {
public:
  using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

  // `journalMode` as SQLite names it; `durable` syncs at every commit (synchronous=FULL).
  SqlitePeer(const std::string& file, int32_t cacheKB, const std::string& journalMode = "OFF", bool durable = false) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open(file.c_str(), &db);
    db_.reset(db);
    if (opened != SQLITE_OK) throw std::runtime_error("SQLite cannot open " + file);
    Exec(("PRAGMA encoding='UTF-16le'; PRAGMA cache_size=-" + std::to_string(cacheKB) +
          "; PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=" + journalMode +
          "; PRAGMA synchronous=" + (durable ? "FULL" : "OFF"))
             .c_str());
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
  // Registers the engine's collation `engineName` (as the engine names it, "Hungarian", or
  // BuiltInCollationName) under `sqlName` for texts of this database.
  void CreateCollation(const char16_t* sqlName, std::u16string_view engineName) {
    ParseCollationName(engineName, collation_.locale, collation_.options);
    collation_.system = SystemCollation(collation_.options, collation_.locale);
    if (sqlite3_create_collation16(db_.get(), sqlName, SQLITE_UTF16LE, &collation_, &Collate) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_.get()));
  }

private:
  // A text SQLite hands to the collation, read in place when it stands at a UTF-16 boundary
  // (as it mostly does), else copied into a buffer on the stack: the engine's comparison
  // allocates nothing either, and only overlong texts go to the heap.
  class CollatedText {
  public:
    CollatedText(const void* text, int bytes) {
      const size_t length = size_t(bytes) / 2;
      if (reinterpret_cast<std::uintptr_t>(text) % alignof(char16_t) == 0) {
        view_ = {static_cast<const char16_t*>(text), length};
      } else if (length <= local_.size()) {
        std::memcpy(local_.data(), text, length * 2);
        view_ = {local_.data(), length};
      } else {
        overlong_ = Aligned(text, bytes);
        view_ = overlong_;
      }
    }
    std::u16string_view view() const { return view_; }

  private:
    std::array<char16_t, 256> local_;
    std::u16string overlong_;
    std::u16string_view view_;
  };

  // The engine's collation as its index keys compare texts: texts without a zero character
  // through the system collation where the locale has one, else as LocaleCompareW compares
  // them; a text with one by CompareKeyTextsW.
  struct TCollation {
    TLocaleId locale = 0;
    TStrCmpOptions options = 0;
    const oslocale::TSharedCollator* system = nullptr;
  };

  static int Collate(void* collation, int n1, const void* s1, int n2, const void* s2) {
    const TCollation& c = *static_cast<const TCollation*>(collation);
    const CollatedText t1(s1, n1), t2(s2, n2);
    const std::u16string_view v1 = t1.view(), v2 = t2.view();
    const auto noZero = [](const void* text, int bytes) {
      return FindZeroWideChar({static_cast<const std::uint8_t*>(text), size_t(bytes)}) == std::u16string_view::npos;
    };
    if (!noZero(s1, n1) || !noZero(s2, n2)) return CompareKeyTextsW(v1, v2, c.options, c.locale);
    return c.system ? c.system->Compare(v1, v2) : LocaleCompareW(v1, v2, c.options, c.locale);
  }

  TCollation collation_;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, &sqlite3_close};
};
