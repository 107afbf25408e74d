// The process the crash tests run, kill and rebuild the files of. Each mode works on one
// database and answers through its exit code (0 success, 1 a finding, printed on standard
// error). With a first argument "spill", the sessions that write and recover (write, record,
// recover and autocommit) spill (see kSpillCacheKB): their changes are written back part
// way through a statement, as a cache full of changes makes it:
//   create folder|file <path>                 a new database of the workload
//   write <path> <seed> <count>               transactions 1..count; after each acknowledged
//                                             commit its number on a line of standard output
//   record <root> <path> <seed> <count> <log> the same, every change under root logged
//   recover <root> <path> <log>               opens (recovering) and closes, changes logged
//   check <path> <seed> <allowed>...          the check after a crash (CheckAfterCrash)
//   autocommit <path> <seed> <count> [<root> <log>]
//                                             changes 1..count of the autocommit workload,
//                                             each written outside any transaction (odd ones
//                                             through SQL, even ones through the cursor) by a
//                                             session with the usual cache; after each call
//                                             returned its number on a line of standard
//                                             output; with root and log every change under
//                                             root logged
//   check-rows <path> <seed> <allowed>...     the check after a crash of the autocommit
//                                             workload (CheckRowsAfterCrash)
//   peek <path> <ms>                          opens the database while a writer works, reads
//                                             its tables for ms milliseconds (what it reads is
//                                             not checked: the writer changes it meanwhile)
//                                             and closes it; 0 once it opened, 2 when it could
//                                             not open
//   hold <path> <seed> <count> <ms>           transactions 1..count-1 as write does; then
//                                             transaction count (its changed pages written
//                                             mid-way) is held open: "held" on a line (with
//                                             " spilled" when a redo log of it is in the
//                                             database folder), ms milliseconds, then cancelled
//   read <path> <seed> <t> [again]            opens and reads the database, waiting about a
//                                             second for a table lock: 0 when it holds the
//                                             contents after transaction t, 3 when a table
//                                             stayed locked, 1 for anything else; with again,
//                                             a refused open or read is tried again, waiting
//                                             as long as a session does
//   fill <path> <seed> <count> <nth> <rollback>
//                                             transactions 1..count with the disk full from
//                                             the nth write of the last one on (of its rollback,
//                                             after a failed change, with rollback 1); then,
//                                             with space again, checks that every commit that
//                                             answered success is there
//   serve <path> <seed>                       a session that stays open and takes commands, a
//                                             line each on standard input, answering each on
//                                             a line, over the single-row workload of the seed:
//     commit <t1> <t2> [locked] [die]
//                             transactions t1..t2: "committed <t2>"; locked: each takes both
//                             tables' write levels at its start (QdbTableLock); die: the process
//                             kills itself (SIGKILL) at once after the answer
//     hold <t>                transaction t's change made, the transaction kept open: "held"
//     end                     the held transaction ended: "committed <t>"
//     read <t> [short]        the tables read (every index, the analysis), each row looked up
//                             by key and through SQL: "read" when they hold the contents after
//                             transaction t, "locked" when a table stayed locked (short: after
//                             about a second's wait, else a session's), else "bad <what>"
//     analyse                 the engine's analysis of both tables, first thing: "analysed"
//                             when it finds nothing, else "bad <findings>"
//     close                   the database closed: "closed", and the process ends
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/durability/CrashWorkload.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/durability/PowerCut.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/storage/locking/QdbLocks.h"
#include "platform/rtl/Random.h"
#include "testing/FullDisk.h"

using namespace durability;

namespace {

int Finding(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

void Report(int transaction) {
  const std::string line = std::to_string(transaction) + "\n";
  (void)!::write(1, line.data(), line.size());
}

// Runs transactions 1..count, marking each in the recorder when there is one.
int Write(const std::string& path, uint32_t seed, int count, int32_t cacheKB, FileOperationRecorder* recorder) {
  Database database;
  if (std::string failure = database.Open(path, cacheKB); !failure.empty()) return Finding(failure);
  Workload workload(seed);
  for (int t = 1; t <= count; ++t) {
    const std::vector<Change> changes = workload.Next();
    if (recorder) recorder->Mark(LoggedOperation::kBegin, t);
    if (std::string failure = database.Run(changes); !failure.empty())
      return Finding("transaction " + std::to_string(t) + ": " + failure);
    if (recorder) recorder->Mark(LoggedOperation::kAcknowledged, t);
    Report(t);
  }
  if (std::string failure = database.Close(); !failure.empty()) return Finding(failure);
  return 0;
}

// Writes changes 1..count of the autocommit workload, each outside any transaction, marking
// each in the recorder when there is one.
int Autocommit(const std::string& path, uint32_t seed, int count, int32_t cacheKB, FileOperationRecorder* recorder) {
  Database database;
  if (std::string failure = database.Open(path, cacheKB); !failure.empty()) return Finding(failure);
  Workload workload(seed, Shape::kAutocommit);
  for (int t = 1; t <= count; ++t) {
    const Change change = workload.Next().front();
    if (recorder) recorder->Mark(LoggedOperation::kBegin, t);
    if (std::string failure = database.Write(change, ThroughSql(t)); !failure.empty())
      return Finding("change " + std::to_string(t) + ": " + failure);
    if (recorder) recorder->Mark(LoggedOperation::kAcknowledged, t);
    Report(t);
  }
  if (std::string failure = database.Close(); !failure.empty()) return Finding(failure);
  return 0;
}

int Peek(const std::string& path, int ms) {
  Database database;
  if (std::string failure = database.Open(path); !failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 2;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    Contents contents;
    database.Read(contents);
  }
  database.Close();
  return 0;
}

// Runs transactions 1..count-1, then holds transaction count open after its changes until the
// file `release` exists (at most two minutes) and cancels it. The test releases it once the
// other processes have met the lock, so a slow machine cannot end the hold before they start.
int Hold(const std::string& path, uint32_t seed, int count, const std::string& release) {
  Database database;
  if (std::string failure = database.Open(path); !failure.empty()) return Finding(failure);
  Workload workload(seed);
  for (int t = 1; t < count; ++t) {
    if (std::string failure = database.Run(workload.Next()); !failure.empty())
      return Finding("transaction " + std::to_string(t) + ": " + failure);
    Report(t);
  }
  const std::string failure = database.RunAndCancel(workload.Next(), [&] {
    // A redo log in the folder was made by a write-back of the transaction's pages.
    bool spilled = false;
    for (const char* table : {"/Books.qdbr", "/Loans.qdbr"}) spilled = spilled || ::access((path + table).c_str(), F_OK) == 0;
    const std::string line = spilled ? "held spilled\n" : "held\n";
    (void)!::write(1, line.data(), line.size());
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::access(release.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end) ::usleep(10000);
  });
  if (!failure.empty()) return Finding("transaction " + std::to_string(count) + ": " + failure);
  if (std::string closing = database.Close(); !closing.empty()) return Finding(closing);
  return 0;
}

// Reads the database: 0 when it holds the contents after transaction t, 3 when a table
// was locked (another session's transaction keeps it), 1 for a failure or other contents.
// With `again` a refused open or read is tried again (a read in the same session), waiting
// for the lock as long as a session does.
int Read(const std::string& path, uint32_t seed, int t, bool again) {
  const int defaultRetries = LockRetryCount;
  // About a second of waiting (of 5 ms on average) for a table another session holds.
  LockRetryCount = 200;
  const auto refused = [](const std::string& failure) { return failure.find("(104 ") != std::string::npos; };
  auto database = std::make_unique<Database>();
  Contents contents;
  std::string failure = database->Open(path);
  const bool opened = failure.empty();
  if (opened) failure = database->Read(contents);
  if (refused(failure) && again) {
    std::fprintf(stderr, "refused at first: %s\n", failure.c_str());
    (void)!::write(1, "refused\n", 8);
    LockRetryCount = defaultRetries;
    // A session whose open was refused starts again; one that opened reads again.
    if (!opened) database = std::make_unique<Database>();
    failure = opened ? std::string() : database->Open(path);
    contents = {};
    if (failure.empty()) failure = database->Read(contents);
  }
  if (refused(failure)) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 3;
  }
  if (!failure.empty()) return Finding(failure);
  const Contents expected = ContentsAfterEach(seed, t).back();
  if (contents != expected) return Finding("not the contents after transaction " + std::to_string(t) + ": " + Describe(expected, contents));
  return 0;
}

void Answer(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(1, text.data(), text.size());
}

// A session over the single-row workload, run by commands on standard input (see the top).
// Other processes run transactions of the same workload in between: each command names its
// transactions.
int Serve(const std::string& path, uint32_t seed) {
  const int defaultRetries = LockRetryCount;
  Database database;
  // A session's usual cache: its small commits leave their file writes to the journal.
  if (std::string failure = database.Open(path, TQdbCatalog::kDefaultCacheSize); !failure.empty()) return Finding(failure);
  const std::vector<Contents> known = ContentsAfterEach(seed, 100, Shape::kSingleRows);
  auto workload = std::make_unique<Workload>(seed, Shape::kSingleRows);
  // The changes of transaction t, made after those before it.
  const auto changesOf = [&](int t) {
    if (workload->Made() >= t) workload = std::make_unique<Workload>(seed, Shape::kSingleRows);
    while (workload->Made() < t - 1) workload->Next();
    return workload->Next();
  };
  int held = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command, option;
    int first = 0;
    words >> command >> first;
    if (command == "commit") {
      int last = 0;
      words >> last;
      std::set<std::string> options;
      while (words >> option) options.insert(option);
      database.SetTablesLocked(options.contains("locked"));
      for (int t = first; t <= last; ++t)
        if (std::string failure = database.Run(changesOf(t)); !failure.empty())
          return Finding("transaction " + std::to_string(t) + ": " + failure);
      Answer("committed " + std::to_string(last));
      if (options.contains("die")) ::kill(::getpid(), SIGKILL);
    } else if (command == "hold") {
      const std::string failure = database.Begin(changesOf(first));
      held = first;
      Answer(failure.empty() ? "held" : "bad " + failure);
    } else if (command == "end") {
      const std::string failure = database.End();
      Answer(failure.empty() ? "committed " + std::to_string(held) : "bad " + failure);
    } else if (command == "read") {
      if (first < 0 || size_t(first) >= known.size()) return Finding("no contents after transaction " + std::to_string(first));
      words >> option;
      // About a second of waiting (of 5 ms on average) for a table another session holds.
      LockRetryCount = option == "short" ? 200 : defaultRetries;
      Contents contents;
      std::string failure = database.Read(contents);
      if (failure.empty() && contents != known[size_t(first)])
        failure = "not the contents after transaction " + std::to_string(first) + ": " + Describe(known[size_t(first)], contents);
      if (failure.empty()) failure = database.LookUp(contents);
      LockRetryCount = defaultRetries;
      Answer(failure.empty() ? "read" : failure.find("(104 ") != std::string::npos ? "locked" : "bad " + failure);
    } else if (command == "analyse") {
      const std::string findings = database.Analyse();
      Answer(findings.empty() ? "analysed" : "bad " + findings);
    } else if (command == "close") {
      if (std::string failure = database.Close(); !failure.empty()) return Finding(failure);
      Answer("closed");
      return 0;
    } else {
      return Finding("unknown command: " + line);
    }
  }
  return Finding("standard input ended without close");
}

int Fill(const std::string& path, uint32_t seed, int count, int nth, bool rollback) {
  // The disk full from the nth change after it was armed (0: never, the changes only counted).
  testing_support::FullDisk disk;
  disk.armed = false;
  disk.from = nth;
  int acknowledged = 0;
  {
    os::ScopedFileObserver watching(disk);
    Database database;
    if (std::string failure = database.Open(path); !failure.empty()) return Finding(failure);
    Workload workload(seed);
    for (int t = 1; t <= count; ++t) {
      std::vector<Change> changes = workload.Next();
      if (t == count && rollback) {
        // A change that fails (the counter row's key again) makes the transaction roll back;
        // the disk is full from the rollback's nth write on.
        changes.insert(changes.begin() + 1, Change{Change::kAppend, false, 0, changes.front().row});
        const std::string failure = database.Run(changes, [&] { disk.armed = true; });
        if (failure.empty()) return Finding("the duplicate key was accepted");
        if (failure.find("exception") != std::string::npos) return Finding("the rollback: " + failure);
        break;
      }
      disk.armed = t == count;
      const std::string failure = database.Run(changes);
      if (failure.find("exception") != std::string::npos)
        return Finding("transaction " + std::to_string(t) + ": " + failure);
      if (!failure.empty()) {
        // What failed, for a finding of the check below.
        std::fprintf(stderr, "transaction %d failed: %s\n", t, failure.c_str());
        break;
      }
      acknowledged = t;
    }
    // The close may fail while the disk is full; the commits that answered success stay.
    const std::string closing = database.Close();
    if (closing.find("exception") != std::string::npos) return Finding("closing: " + closing);
    disk.armed = false;
  }
  std::printf("writes %d\n", disk.changes);
  std::fflush(stdout);
  if (std::string failure = CheckAfterCrash(path, seed, {acknowledged}); !failure.empty())
    return Finding("after the full disk (" + std::to_string(acknowledged) + " acknowledged): " + failure);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool spill = !args.empty() && args[0] == "spill";
  if (spill) {
    args.erase(args.begin());
    // One draw in kSpillEarlyOdds answers 0, the others are uniform: the early release of a
    // lock's end, and with it the write-back of a cache full of changes, comes that often.
    SetRandomGenerator([](int n) {
      thread_local std::mt19937 random(std::random_device{}());
      return random() % uint32_t(kSpillEarlyOdds) == 0 ? 0 : int(random() % uint32_t(n));
    });
  }
  const auto number = [&](size_t i) { return uint32_t(std::stoul(args.at(i))); };
  const std::string mode = args.empty() ? "" : args[0];
  // Every workload deletes a range of rows through SQL, and the checks read through it.
  TQdbCatalogBinding binding;
  TQdbSqlLanguageServices sql(binding, binding);
  InstallLanguageServices(&sql);
  if (mode == "create") {
    Database database;
    const DatabaseKind kind = args.at(1) == "file" ? DatabaseKind::kSingleFile : DatabaseKind::kFolder;
    if (std::string failure = database.Create(kind, args.at(2)); !failure.empty()) return Finding(failure);
    if (std::string failure = database.Close(); !failure.empty()) return Finding(failure);
    return 0;
  }
  // The sessions of the mixed workload have a cache its large transaction overflows.
  const int32_t writerCache = spill ? kSpillCacheKB : kCacheKB;
  if (mode == "write") return Write(args.at(1), number(2), int(number(3)), writerCache, nullptr);
  if (mode == "record") {
    FileOperationRecorder recorder(args.at(1), args.at(5));
    return Write(args.at(2), number(3), int(number(4)), writerCache, &recorder);
  }
  if (mode == "recover") {
    FileOperationRecorder recorder(args.at(1), args.at(3));
    Database database;
    if (std::string failure = database.Open(args.at(2), writerCache); !failure.empty()) return Finding(failure);
    Contents contents;
    if (std::string failure = database.Read(contents); !failure.empty()) return Finding(failure);
    if (std::string failure = database.Close(); !failure.empty()) return Finding(failure);
    return 0;
  }
  // The checks after a crash: the numbers of the allowed transactions or changes follow the seed.
  const auto allowed = [&] {
    std::vector<int> list;
    for (size_t i = 3; i < args.size(); ++i) list.push_back(int(number(i)));
    return list;
  };
  const auto checked = [](const std::string& failure) { return failure.empty() ? 0 : Finding(failure); };
  if (mode == "check") return checked(CheckAfterCrash(args.at(1), number(2), allowed()));
  if (mode == "check-rows") return checked(CheckRowsAfterCrash(args.at(1), number(2), allowed()));
  if (mode == "autocommit") {
    std::optional<FileOperationRecorder> recorder;
    if (args.size() > 5) recorder.emplace(args.at(4), args.at(5));
    // A session's usual cache unless it spills: nothing but the end of each write sends its pages on.
    return Autocommit(args.at(1), number(2), int(number(3)), spill ? kSpillCacheKB : TQdbCatalog::kDefaultCacheSize,
                      recorder ? &*recorder : nullptr);
  }
  if (mode == "peek") return Peek(args.at(1), int(number(2)));
  if (mode == "hold") return Hold(args.at(1), number(2), int(number(3)), args.at(4));
  if (mode == "read") return Read(args.at(1), number(2), int(number(3)), args.size() > 4 && args[4] == "again");
  if (mode == "serve") return Serve(args.at(1), number(2));
  if (mode == "fill") return Fill(args.at(1), number(2), int(number(3)), int(number(4)), number(5) != 0);
  return Finding("unknown mode");
}
