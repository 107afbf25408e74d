// The book table view (TForm114, 21 columns) scrolled through a catalogue of 100,000
// generated books: the program started offscreen, the view shown, then one Down key per
// book from the first to the last, each refilling the grid's window of rows and its scroll
// bar. SQLite does the same walk in the same run: a table of the same books (copied from
// the engine's table before timing), stepped in title order with the seven book columns
// read as text per row. Printed: rows per second of each side and their ratio (engine /
// SQLite: the grid's own work is on the engine's side only, so this ratio is no peer figure
// of the engine's reading alone).
// Held equal: the page cache (the data module's database has the default 40 MB, SQLite the
// same); the comparisons (SQLite's title index under the engine's "Hungarian", registered
// through sqlite3_create_collation16, so both walk the same order); the lock state (the
// engine's table keeps its lock level, SQLite holds its file lock in the exclusive locking
// mode); durability (nothing is written while timing); one title index on each side; the
// values (the last title each side reaches is compared).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <array>
#include <chrono>
#include <string>

#include "app/core/books/BookForms.h"
#include "app/core/books/Form114.h"
#include "app/core/data/DataModule1.h"
#include "app/core/shell/Form1.h"
#include "app/core/shell/Startup.h"
#include "bench/BenchDir.h"
#include "bench/ProgramBench.h"
#include "bench/SqlitePeer.h"
#include "components/QdbTable.h"

namespace {

using program_bench::kBooks;

constexpr std::array<const char16_t*, 7> kBookColumns{u"CIM", u"TIP", u"SZERZ", u"KEV", u"BAR", u"AR", u"ERT"};

// SQLite's copy of the books: the columns above, as texts, under a title index.
void CopyBooks(TQdbTable& books, SqlitePeer& db) {
  db.CreateCollation(u"HU", u"Hungarian");
  db.Exec("CREATE TABLE K_data(CIM TEXT COLLATE HU, TIP TEXT, SZERZ TEXT, KEV TEXT, BAR TEXT, AR TEXT, ERT TEXT);"
          "CREATE INDEX I_CIM ON K_data(CIM); BEGIN;");
  {
    const SqlitePeer::Statement insert = db.Prepare("INSERT INTO K_data VALUES(?,?,?,?,?,?,?)");
    for (books.First(); !books.Eof(); books.Next()) {
      for (size_t c = 0; c < kBookColumns.size(); ++c) {
        const std::u16string text = books.FieldByName(kBookColumns[c])->AsString();
        sqlite3_bind_text16(insert.get(), int(c + 1), text.data(), int(text.size() * 2), SQLITE_TRANSIENT);
      }
      sqlite3_step(insert.get());
      sqlite3_reset(insert.get());
    }
  }
  db.Exec("COMMIT;");
}

void BookTableScroll(benchmark::State& state) {
  program_bench::StartWindows();
  testing_support::CurrentFolder here(program_bench::Catalogue().path());
  RegisterCoreForms();
  StartProgram();
  Form1->Show();
  TQdbTable& books = DataModule1->tbl_K_data;
  BenchDir dir("booktable");
  SqlitePeer db(dir.file("books.db"), 40960);
  CopyBooks(books, db);
  const SqlitePeer::Statement walkStatement = db.Prepare("SELECT CIM, TIP, SZERZ, KEV, BAR, AR, ERT FROM K_data ORDER BY CIM");
  sqlite3_stmt* walk = walkStatement.get();
  RegisterBookForms();
  Application->CreateForms({u"TForm114"});
  Form114->Show();
  QWidget* grid = Form114->DBGrid1.Widget();

  double engineSeconds = 0, sqliteSeconds = 0;
  long rows = 0;
  for (auto _ : state) {
    books.First();
    auto start = std::chrono::steady_clock::now();
    for (int n = 1; n < kBooks; ++n) {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(grid, &down);
    }
    engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (books.RecNo() != kBooks) state.SkipWithError("the grid did not reach the last book");
    const std::u16string engineLast = books.FieldByName(u"CIM")->AsString();

    start = std::chrono::steady_clock::now();
    long walked = 0;
    std::u16string cell, lastTitle;
    while (sqlite3_step(walk) == SQLITE_ROW) {
      for (int c = 0; c < int(kBookColumns.size()); ++c)
        cell.assign(static_cast<const char16_t*>(sqlite3_column_text16(walk, c)),
                    size_t(sqlite3_column_bytes16(walk, c)) / 2);
      lastTitle.assign(static_cast<const char16_t*>(sqlite3_column_text16(walk, 0)),
                       size_t(sqlite3_column_bytes16(walk, 0)) / 2);
      ++walked;
    }
    sqlite3_reset(walk);
    sqliteSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (walked != kBooks) state.SkipWithError("SQLite did not walk every book");
    if (engineLast != lastTitle) state.SkipWithError("the two sides end on different books");
    rows += kBooks;
  }
  Application->DestroyForms();
  Application->ClearFormClasses();
  Form1 = nullptr;
  Form114 = nullptr;
  DataModule1 = nullptr;
  program_bench::EndWindows();
  const double engineRate = double(rows) / engineSeconds;
  const double sqliteRate = double(rows) / sqliteSeconds;
  state.counters["grid_rows_per_s"] = engineRate;
  state.counters["sqlite_rows_per_s"] = sqliteRate;
  state.counters["ratio"] = engineRate / sqliteRate;
}

}  // namespace

BENCHMARK(BookTableScroll)->Iterations(1)->Unit(benchmark::kMillisecond);
