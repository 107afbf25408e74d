// Crash and full-disk tests of the engine's commits, both database kinds. Each round works
// through durability_probe processes (see DurabilityProbe.cpp), so a check that hangs or
// aborts is a finding of its round, not the end of the test. Seeds are fixed; the
// environment variable VOLUMICA_CRASH_SEED changes them and VOLUMICA_CRASH_ROUNDS scales the
// number of rounds and crash states.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/durability/CrashWorkload.h"
#include "engine/durability/PowerCut.h"
#include "engine/storage/locking/QdbLocks.h"
#include "testing/TempDir.h"

namespace durability {

// Test names show the kind of database.
void PrintTo(DatabaseKind kind, std::ostream* out) { *out << (kind == DatabaseKind::kFolder ? "folder" : "file"); }

namespace {

namespace fs = std::filesystem;

uint32_t Seed() {
  const char* text = std::getenv("VOLUMICA_CRASH_SEED");
  return text && *text ? uint32_t(std::strtoul(text, nullptr, 10)) : 35;
}

// Rounds and crash states scaled by VOLUMICA_CRASH_ROUNDS (a factor, 1 by default).
int Scaled(int rounds) {
  const char* text = std::getenv("VOLUMICA_CRASH_ROUNDS");
  const double factor = text && *text ? std::strtod(text, nullptr) : 1.0;
  return std::max(1, int(rounds * factor));
}

// A probe process with its standard input written and its standard output and error read
// through pipes; killed and reaped when it goes out of scope.
class Probe {
public:
  explicit Probe(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      std::vector<char*> argv{const_cast<char*>(DURABILITY_PROBE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(DURABILITY_PROBE, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~Probe() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Writes a line to the probe's standard input (one that ended has no reader: the write
  // fails instead of raising SIGPIPE).
  void Send(const std::string& line) {
    static const bool ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    const std::string text = line + "\n";
    (void)!write(in_, text.data(), text.size());
  }
  // The next line of standard output; false at its end or after `timeoutMs`.
  bool ReadLine(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      if (const size_t end = output_.find('\n', taken_); end != std::string::npos) {
        line = output_.substr(taken_, end - taken_);
        taken_ = end + 1;
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(int(left.count()))) return false;
    }
  }
  void Kill() { kill(pid_, SIGKILL); }
  // Waits for the end (killing the probe after `timeoutMs`): its exit code, 128 + the signal
  // that ended it, or -1 when it hung (Activity() then tells what it was doing).
  int Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool hung = false;
    while (out_ >= 0 || err_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        hung = true;
        activity_ = ReadActivity();
        Kill();
        while (Pump(1000)) {
        }
        break;
      }
      Pump(int(left.count()));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (hung) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Every line of standard output not yet read by ReadLine.
  std::string RestOfOutput() const { return output_.substr(taken_); }
  const std::string& Errors() const { return errors_; }
  // What a probe that hung was doing when it was killed.
  const std::string& Activity() const { return activity_; }

private:
  // The probe's processor time so far and how many of its threads are in each state, with
  // the kernel function each waits in: a probe that is only slow (a loaded machine) has used
  // much processor time or waits for the disk (state D), one that is stuck waits on a lock
  // (state S, a futex) with little processor time.
  std::string ReadActivity() const {
    const std::string proc = "/proc/" + std::to_string(pid_);
    // The fields of a stat line after the command's closing parenthesis: state first.
    const auto fields = [](const std::string& path) {
      std::ifstream in(path);
      std::string line;
      std::getline(in, line);
      std::istringstream rest(line.substr(std::min(line.size(), line.rfind(')') + 1)));
      return std::vector<std::string>(std::istream_iterator<std::string>(rest), {});
    };
    const std::vector<std::string> process = fields(proc + "/stat");
    if (process.size() < 13) return "gone";
    const double cpu = double(std::stoull(process[11]) + std::stoull(process[12])) / double(sysconf(_SC_CLK_TCK));
    std::map<std::string, int> threads;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator(proc + "/task", error)) {
      const std::vector<std::string> thread = fields(task.path() / "stat");
      std::string wchan;
      std::getline(std::ifstream(task.path() / "wchan"), wchan);
      if (!thread.empty()) ++threads[thread[0] + (wchan.empty() || wchan == "0" ? "" : " " + wchan)];
    }
    std::ostringstream text;
    text << "processor " << std::fixed << std::setprecision(1) << cpu << " s; threads";
    const char* separator = ": ";
    for (const auto& [state, count] : threads) {
      text << separator << count << " " << state;
      separator = ", ";
    }
    return text.str();
  }
  // Reads what the pipes have; false when both are at their end.
  bool Pump(int timeoutMs) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    if (poll(fds, 2, timeoutMs) <= 0) return true;
    for (auto [fd, text] : {std::pair{&out_, &output_}, std::pair{&err_, &errors_}}) {
      if (*fd < 0 || !(fds[fd == &out_ ? 0 : 1].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(*fd, buffer, sizeof buffer);
      if (n > 0)
        text->append(buffer, size_t(n));
      else {
        close(*fd);
        *fd = -1;
      }
    }
    return out_ >= 0 || err_ >= 0;
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string output_, errors_, activity_;
  size_t taken_ = 0;
};

struct Outcome {
  int code;
  std::string errors;
};

// A probe that runs longer than `timeoutMs` hung. A check takes a few seconds under the
// sanitizers on a busy machine; the limit is as long as a session's answer is waited for, so
// that only a probe that is stuck reaches it.
Outcome RunProbe(const std::vector<std::string>& args, int timeoutMs = 120000) {
  Probe probe(args);
  const int code = probe.Wait(timeoutMs);
  std::string errors = probe.Errors();
  if (code == -1) errors = "hung (" + probe.Activity() + "); " + errors;
  return {code, errors};
}

std::string FirstLines(const std::string& text) {
  std::string cut = text.substr(0, 400);
  for (char& c : cut)
    if (c == '\n') c = '|';
  return cut;
}

const char* KindName(DatabaseKind kind) { return kind == DatabaseKind::kFolder ? "folder" : "file"; }

// A database of the workload in a folder of its own: `root`, the database at `path`.
struct Site {
  explicit Site(DatabaseKind kind)
      : kind(kind), root(dir.file("root")), path(root + (kind == DatabaseKind::kFolder ? "/db" : "/db.qdbd")) {
    fs::create_directories(root);
  }
  std::string Create() const {
    const Outcome created = RunProbe({"create", KindName(kind), path});
    return created.code == 0 ? std::string() : "create: " + FirstLines(created.errors);
  }
  // The files of another site's root copied into this one.
  void CopyFrom(const Site& other) const {
    EmptyFolder(root);
    fs::copy(other.root, root, fs::copy_options::recursive);
  }
  testing_support::TempDir dir;
  DatabaseKind kind;
  std::string root, path;
};

// The findings of a test, counted by category, with the first few in full. Workers of
// RunJobs report from their threads.
class Findings {
public:
  void Check(const std::string& category, const std::string& where, const Outcome& outcome) {
    std::lock_guard lock(mutex_);
    ++checked_[category];
    if (outcome.code == 0) return;
    ++failed_[category];
    if (listed_.size() < 25)
      listed_.push_back(category + " " + where + ": exit " + std::to_string(outcome.code) + ": " +
                        FirstLines(outcome.errors));
  }
  int Failed() const {
    int total = 0;
    for (const auto& [category, count] : failed_) total += count;
    return total;
  }
  std::string Summary() const {
    std::string text;
    for (const auto& [category, count] : checked_)
      text += category + ": " + std::to_string(failed_.contains(category) ? failed_.at(category) : 0) + " of " +
              std::to_string(count) + " bad\n";
    for (const std::string& line : listed_) text += "  " + line + "\n";
    return text;
  }

private:
  std::mutex mutex_;
  std::map<std::string, int> checked_, failed_;
  std::vector<std::string> listed_;
};

// A job works in a site of its worker.
using Job = std::function<void(const Site&)>;

// Runs the jobs on a few workers at once (VOLUMICA_CRASH_JOBS, 3 by default), each in a site
// of its own.
void RunJobs(DatabaseKind kind, const std::vector<Job>& jobs) {
  const char* text = std::getenv("VOLUMICA_CRASH_JOBS");
  const int workers = text && *text ? std::max(1, std::atoi(text)) : 3;
  std::atomic<size_t> next{0};
  std::vector<std::jthread> threads;
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      const Site site(kind);
      for (size_t i = next++; i < jobs.size(); i = next++) jobs[i](site);
    });
}

// The probe's check of `mode` (check: transactions of the mixed workload; check-rows: changes
// of the autocommit workload).
std::vector<std::string> CheckArgs(const std::string& path, uint32_t seed, int acknowledged, bool inFlight,
                                   const std::string& mode = "check") {
  std::vector<std::string> args{mode, path, std::to_string(seed), std::to_string(acknowledged)};
  if (inFlight) args.push_back(std::to_string(acknowledged + 1));
  return args;
}

// Kills the writer and answers how many transactions it had acknowledged (also those it
// reported after `acknowledged`, read from what it wrote before it died), with its exit code.
int KillWriter(Probe& writer, int acknowledged, int& code) {
  writer.Kill();
  code = writer.Wait(60000);
  std::istringstream rest(writer.RestOfOutput());
  std::string line;
  while (std::getline(rest, line))
    if (!line.empty()) acknowledged = std::stoi(line);
  return acknowledged;
}

// What a killed writer left: it died of the kill (or had ended), and the database holds every
// acknowledged transaction whole and the one in flight whole or not at all.
void CheckKilled(Findings& findings, const Site& site, uint32_t seed, const Probe& writer, int code,
                 int acknowledged, int transactions, const std::string& check = "check") {
  const std::string where = "seed " + std::to_string(seed) + " killed after " + std::to_string(acknowledged);
  if (code != 128 + SIGKILL && code != 0)
    findings.Check("writer", where, {code, writer.Errors()});
  else
    findings.Check("kill", where, RunProbe(CheckArgs(site.path, seed, acknowledged, acknowledged < transactions, check)));
}

// Rounds in which a writer probe is killed at a random moment: after a random number of its
// acknowledged writes (at least `firstKill`) and a random delay below `maxDelayMs`.
struct KilledWriters {
  std::string mode;              // the writer's probe command
  int writes;                    // what it acknowledges when left alone
  int rounds;                    // before scaling
  uint32_t seedOffset;           // keeps the rounds' seeds apart from the other tests'
  int maxDelayMs;
  int firstKill = 0;
  std::string check = "check";   // the probe command that checks what the writer left
  bool spill = false;            // the writer spills (see kSpillCacheKB)
  // Started once the kill point is reached, kept alive until the writer was killed; answers
  // whether it did what it was started for.
  std::function<bool(const Site&)> beside = {};
};

// Runs the rounds copying `original` for each, and answers how many of them had their
// `beside` succeed; the findings fail the test.
int RunKilledWriters(DatabaseKind kind, const Site& original, const KilledWriters& plan) {
  std::mt19937 random(Seed() + plan.seedOffset);
  Findings findings;
  std::atomic<int> besideDone{0};
  std::vector<Job> jobs;
  for (int round = 0; round < Scaled(plan.rounds); ++round) {
    const uint32_t seed = Seed() * 1000 + plan.seedOffset * 100 + uint32_t(round);
    const int killAfter = plan.firstKill + int(random() % uint32_t(plan.writes - plan.firstKill));
    const int delayMs = int(random() % uint32_t(plan.maxDelayMs));
    jobs.push_back([&, seed, killAfter, delayMs](const Site& site) {
      site.CopyFrom(original);
      std::vector<std::string> args{plan.mode, site.path, std::to_string(seed), std::to_string(plan.writes)};
      if (plan.spill) args.insert(args.begin(), "spill");
      Probe writer(args);
      int acknowledged = 0;
      std::string line;
      while (acknowledged < killAfter && writer.ReadLine(line, 60000)) acknowledged = std::stoi(line);
      std::future<bool> besideResult;
      if (plan.beside) besideResult = std::async(std::launch::async, plan.beside, std::cref(site));
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      int code = 0;
      acknowledged = KillWriter(writer, acknowledged, code);
      if (besideResult.valid() && besideResult.get()) ++besideDone;
      CheckKilled(findings, site, seed, writer, code, acknowledged, plan.writes, plan.check);
    });
  }
  RunJobs(kind, jobs);
  std::printf("%s", findings.Summary().c_str());
  EXPECT_EQ(findings.Failed(), 0) << findings.Summary();
  return besideDone.load();
}

class DurabilityTest : public ::testing::TestWithParam<DatabaseKind> {};

// ----- a killed process -----

// A writer commits transactions and reports each acknowledged one; it is killed after a
// random number of acknowledgements and a random delay, and the database is checked.
// Besides, rounds that kill it just before or while transaction kRangeDeleteTransaction runs
// its SQL DELETE of a few hundred rows, by a writer with the usual cache (which holds the
// delete's changes) and by one that spills them part way through the statement.
TEST_P(DurabilityTest, AKilledWriterLosesNoAcknowledgedCommitAndLeavesNoHalfTransaction) {
  Site original(GetParam());
  ASSERT_EQ(original.Create(), "");
  for (const KilledWriters& plan :
       {KilledWriters{.mode = "write", .writes = 8, .rounds = 16, .seedOffset = 0, .maxDelayMs = 40},
        KilledWriters{.mode = "write", .writes = kRangeDeleteTransaction + 1, .rounds = 6, .seedOffset = 2,
                      .maxDelayMs = 60, .firstKill = kRangeDeleteTransaction - 1},
        KilledWriters{.mode = "write", .writes = kRangeDeleteTransaction + 1, .rounds = 6, .seedOffset = 4,
                      .maxDelayMs = 400, .firstKill = kRangeDeleteTransaction - 1, .spill = true}})
    RunKilledWriters(GetParam(), original, plan);
}

// Another process opens the database while the writer commits, and keeps it open while the
// writer is killed: the writer's journal is handed over while it lives, and recovered by that
// process or the next opener once it died.
TEST_P(DurabilityTest, AKilledWriterLosesNothingWhileAnotherProcessHasTheDatabaseOpen) {
  Site original(GetParam());
  ASSERT_EQ(original.Create(), "");
  const int peeksOpened = RunKilledWriters(
      GetParam(), original,
      {.mode = "write", .writes = 8, .rounds = 8, .seedOffset = 5, .maxDelayMs = 200,
       .beside = [](const Site& site) { return Probe({"peek", site.path, "400"}).Wait(60000) == 0; }});
  std::printf("%d peeks opened\n", peeksOpened);
  EXPECT_GT(peeksOpened, 0) << "no other process had the database open";
}

// ----- writes outside a transaction -----

// A writer writes single rows outside any transaction, through SQL and through the cursor,
// with a session's usual cache (whose small write-backs leave the files to the journal), and
// reports each write once its call returned. It is killed at a random moment, most likely
// before the deferred unlock gave a table's write level back: every acknowledged row is there
// and whole, through every index, a look-up by key and SQL; the one in flight whole or absent.
// Besides, rounds that kill it just before or while change kRangeDeleteChange deletes a few
// hundred rows with one statement: those rows are all gone or all there, also when the
// statement's changes overflow the writer's cache and its lock ends would spill them.
TEST_P(DurabilityTest, AKilledWriterLosesNoAcknowledgedWriteOutsideATransaction) {
  Site original(GetParam());
  ASSERT_EQ(original.Create(), "");
  for (const KilledWriters& plan :
       {KilledWriters{.mode = "autocommit", .writes = 40, .rounds = 12, .seedOffset = 7, .maxDelayMs = 10,
                      .firstKill = 1, .check = "check-rows"},
        KilledWriters{.mode = "autocommit", .writes = kRangeDeleteChange + 1, .rounds = 6, .seedOffset = 3,
                      .maxDelayMs = 60, .firstKill = kRangeDeleteChange - 1, .check = "check-rows"},
        KilledWriters{.mode = "autocommit", .writes = kRangeDeleteChange + 1, .rounds = 6, .seedOffset = 6,
                      .maxDelayMs = 400, .firstKill = kRangeDeleteChange - 1, .check = "check-rows", .spill = true}})
    RunKilledWriters(GetParam(), original, plan);
}

// ----- another process while a transaction runs -----

// A writer holds its long transaction open after it wrote part of its changed pages to the
// files (as a full cache does, and its redo log with them) and then cancels it. Another
// process that opens and reads the database meanwhile (waiting about a second for a lock)
// never sees those pages: the write level the transaction keeps refuses its opening of the
// tables and its reads. Tried again with a session's long wait, which the writer's cancel
// ends, and by a new process afterwards, the database holds exactly the contents from before
// the transaction.
TEST_P(DurabilityTest, AnotherProcessNeverReadsTheUncommittedPagesAWriterWrote) {
  const uint32_t seed = Seed();
  const std::string before = std::to_string(kLargeTransaction - 1);
  Site site(GetParam());
  ASSERT_EQ(site.Create(), "");
  const std::string release = site.dir.file("release");
  Probe writer({"hold", site.path, std::to_string(seed), std::to_string(kLargeTransaction), release});
  std::string line;
  while (writer.ReadLine(line, 120000) && !line.starts_with("held")) {
  }
  ASSERT_TRUE(line.starts_with("held")) << writer.Errors();
  // The redo log's file is made only by a write-back that carries the transaction's pages.
  if (GetParam() == DatabaseKind::kFolder) {
    EXPECT_EQ(line, "held spilled");
  }
  const Outcome during = RunProbe({"read", site.path, std::to_string(seed), before});
  EXPECT_EQ(during.code, 3) << during.errors;
  Probe waiting({"read", site.path, std::to_string(seed), before, "again"});
  // The writer cancels once the waiting reader was refused (or gave up without).
  while (waiting.ReadLine(line, 120000) && line != "refused") {
  }
  std::ofstream{release};
  EXPECT_EQ(writer.Wait(60000), 0) << writer.Errors();
  EXPECT_EQ(waiting.Wait(60000), 0) << waiting.Errors();
  EXPECT_NE(waiting.Errors().find("refused at first"), std::string::npos) << waiting.Errors();
  const Outcome after = RunProbe({"read", site.path, std::to_string(seed), before});
  EXPECT_EQ(after.code, 0) << after.errors;
}

// ----- another process reads the small commits -----

// A probe session over the single-row workload (mode serve) that takes one command at a time.
class Session {
public:
  Session(const Site& site, uint32_t seed) : probe_({"serve", site.path, std::to_string(seed)}) {}
  void Send(const std::string& command) { probe_.Send(command); }
  // The answer to the next command sent and not yet answered.
  std::string Answer() {
    std::string line;
    return probe_.ReadLine(line, 120000) ? line : "no answer: " + FirstLines(probe_.Errors());
  }
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer();
  }
  // The exit code once the probe ended (closed, or killed itself).
  int Ended() { return probe_.Wait(60000); }
  void Kill() { probe_.Kill(); }

private:
  Probe probe_;
};

// Single-row commits are small: the journal keeps their file writes for its checkpoint. A
// writer makes some and stays open; another process, with caches of its own, sees exactly the
// committed rows (every index, look-ups by key and SQL agreeing) once the writer's table
// levels are given back, whether it opens after the commits or had read before them. Then the
// two change roles. While one's transaction holds a table's write level the other is refused
// after a short wait, or waits and then sees that transaction too. The table analysis, asked
// first after the other's commits, leaves them whole (it wrote the files as its session
// last knew them once).
TEST_P(DurabilityTest, AnotherProcessSeesEverySmallCommitOfAWriterThatStaysOpen) {
  Site site(GetParam());
  ASSERT_EQ(site.Create(), "");
  Session writer(site, Seed());
  ASSERT_EQ(writer.Ask("commit 1 6"), "committed 6");
  Session reader(site, Seed());
  EXPECT_EQ(reader.Ask("read 6"), "read");
  ASSERT_EQ(writer.Ask("commit 7 11"), "committed 11");
  EXPECT_EQ(reader.Ask("analyse"), "analysed");
  EXPECT_EQ(reader.Ask("read 11"), "read");
  ASSERT_EQ(reader.Ask("commit 12 15"), "committed 15");
  EXPECT_EQ(writer.Ask("read 15"), "read");
  ASSERT_EQ(writer.Ask("hold 16"), "held");
  EXPECT_EQ(reader.Ask("read 15 short"), "locked");
  reader.Send("read 16");
  ASSERT_EQ(writer.Ask("end"), "committed 16");
  EXPECT_EQ(reader.Answer(), "read");
  EXPECT_EQ(reader.Ask("close"), "closed");
  EXPECT_EQ(writer.Ask("close"), "closed");
  EXPECT_EQ(reader.Ended(), 0);
  EXPECT_EQ(writer.Ended(), 0);
}

// A writer kills itself at once after its single-row commits were acknowledged, most likely
// before it gave its table levels back: their bytes were then in its journal and its caches
// only. A process that opens afterwards and one that had read before the commits both see
// every acknowledged commit, whichever of them reads first (and replays the journal); the
// dead writer's levels are freed after a short wait. Its transactions take their tables' write
// levels through the upgrade level of a record's edit, or straight (taking the tables first:
// no change was counted then before the level would have been given back).
TEST_P(DurabilityTest, AKilledWritersAcknowledgedSmallCommitsReachTheOtherProcesses) {
  const struct {
    const char* levels;
    bool openerFirst;
  } cases[] = {{"", true}, {"", false}, {" locked", true}, {" locked", false}};
  for (const auto& [levels, openerFirst] : cases) {
    SCOPED_TRACE(std::string(openerFirst ? "the new process reads first" : "the process that had read reads first") +
                 (*levels ? ", tables locked" : ""));
    Site site(GetParam());
    ASSERT_EQ(site.Create(), "");
    const uint32_t seed = Seed() + 1;
    Session before(site, seed);
    EXPECT_EQ(before.Ask("read 0"), "read");
    Session writer(site, seed);
    ASSERT_EQ(writer.Ask(std::string("commit 1 7") + levels + " die"), "committed 7");
    EXPECT_EQ(writer.Ended(), 128 + SIGKILL);
    if (!openerFirst) {
      EXPECT_EQ(before.Ask("read 7 short"), "read");
    }
    Session opener(site, seed);
    EXPECT_EQ(opener.Ask("read 7 short"), "read");
    if (openerFirst) {
      EXPECT_EQ(before.Ask("read 7 short"), "read");
    }
    EXPECT_EQ(before.Ask("close"), "closed");
    EXPECT_EQ(opener.Ask("close"), "closed");
  }
}

// A session killed while its transaction holds both tables' write levels keeps them from the
// others only until a sweep finds it dead. A process that had the database open before waits
// for the levels with a session's whole wait, and looks whether their holder still lives
// while it waits: it reads the contents before the dead transaction long before a wait for a
// live holder would end (that one lasts LockRetryCount pauses of at least half of
// LockWaitBase for each table).
TEST_P(DurabilityTest, ASessionWaitingForTheLevelsOfAKilledHolderGetsThemOnceItIsSwept) {
  Site site(GetParam());
  ASSERT_EQ(site.Create(), "");
  const uint32_t seed = Seed() + 2;
  Session waiter(site, seed);
  EXPECT_EQ(waiter.Ask("read 0"), "read");
  Session holder(site, seed);
  ASSERT_EQ(holder.Ask("commit 1 3 locked"), "committed 3");
  ASSERT_EQ(holder.Ask("hold 4"), "held");
  holder.Kill();
  EXPECT_EQ(holder.Ended(), 128 + SIGKILL);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waiter.Ask("read 3"), "read");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::milliseconds(LockRetryCount * (LockWaitBase / 2)));
  EXPECT_EQ(waiter.Ask("analyse"), "analysed");
  EXPECT_EQ(waiter.Ask("close"), "closed");
}

// ----- a power cut -----

// The syncs logged while transaction (or change) t ran, up to its acknowledgement: each
// write-back syncs the journal.
int SyncsDuring(const OperationLog& log, int t) {
  int syncs = 0;
  bool running = false;
  for (const LoggedOperation& operation : log.Operations()) {
    if (operation.kind == LoggedOperation::kBegin || operation.kind == LoggedOperation::kAcknowledged)
      running = operation.kind == LoggedOperation::kBegin && operation.position == t;
    else if (running && operation.kind == LoggedOperation::kSync)
      ++syncs;
  }
  return syncs;
}

// Records the run of a probe over a new database of the site (`record` names the log file
// the run writes and answers the probe's arguments), then opens every crash state built from
// the changes it logged and checks it with the probe's `check` mode. `recorded`, when given,
// looks at the log first. A run that syncs more than `syncs` times (a writer that spills)
// gets the crash states around that many of its syncs, spread over the run.
void CheckEveryPowerCut(const Site& site, uint32_t seed, const std::function<std::vector<std::string>(const std::string&)>& record,
                        const std::string& check, const std::function<void(const OperationLog&)>& recorded = {},
                        size_t syncs = SIZE_MAX) {
  ASSERT_EQ(site.Create(), "");
  OperationLog log = OperationLog::Snapshot(site.root);
  const std::string logPath = site.dir.file("changes.log");
  const Outcome run = RunProbe(record(logPath));
  ASSERT_EQ(run.code, 0) << run.errors;
  log.Load(logPath);
  const size_t total = log.Operations().size();
  ASSERT_GT(total, 10u);
  if (recorded) recorded(log);

  std::mt19937 random(seed);
  Findings findings;
  std::vector<Job> jobs;
  auto add = [&](const std::string& category, OperationLog::CrashState state) {
    const int acknowledged = log.AcknowledgedBefore(state.count);
    const bool inFlight = log.InFlightAt(state.count);
    jobs.push_back([&, category, state, acknowledged, inFlight](const Site& at) {
      log.Materialize(state, at.root);
      findings.Check(category, "seed " + std::to_string(seed) + " state " + std::to_string(state.count),
                     RunProbe(CheckArgs(at.path, seed, acknowledged, inFlight, check)));
    });
  };
  // Crash points: evenly spread over the run, and the first change after each commit.
  const size_t budget = size_t(Scaled(16));
  std::vector<size_t> points;
  for (size_t i = 0; i < budget; ++i) points.push_back(1 + i * total / budget);
  for (size_t i = 0; i < total; ++i)
    if (log.Operations()[i].kind == LoggedOperation::kAcknowledged) points.push_back(i + 1);
  // Just before and just after every sync: a journal that keeps commits leaves the files'
  // writes of all of them to chance until its checkpoint syncs the files and then empties it.
  std::vector<size_t> synced;
  for (size_t i = 1; i < total; ++i)
    if (log.Operations()[i].kind == LoggedOperation::kSync) synced.push_back(i);
  const size_t step = synced.size() > syncs ? (synced.size() + syncs - 1) / syncs : 1;
  for (size_t k = 0; k < synced.size(); k += step) {
    points.push_back(synced[k]);
    points.push_back(synced[k] + 1);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // The whole run, its database closed: a check of the checker.
  add("whole-run", log.Prefix(total));
  for (size_t count : points) {
    add("prefix", log.Prefix(count));
    add("unsynced-writes", log.Random(count, random, 0.5, 1.0));
    add("lost-names", log.Random(count, random, 1.0, 0.0));
  }
  // Torn writes: the last write of the prefix only half on the disk.
  for (size_t i = 0; i < budget / 2; ++i) {
    size_t write = i * total / (budget / 2);
    while (write < total && log.Operations()[write].kind != LoggedOperation::kWrite) ++write;
    if (write < total) add("torn-write", log.Prefix(write + 1, true));
  }
  // A second crash while the first one is recovered: the recovery run is recorded and cut.
  for (int r = 0; r < Scaled(2); ++r) {
    size_t count = 1 + random() % total;
    while (count < total && !log.InFlightAt(count)) ++count;
    jobs.push_back([&, count](const Site& at) {
      const int acknowledged = log.AcknowledgedBefore(count);
      const bool inFlight = log.InFlightAt(count);
      const std::string where = "seed " + std::to_string(seed) + " state " + std::to_string(count);
      log.Materialize(log.Prefix(count), at.root);
      OperationLog recovery = OperationLog::Snapshot(at.root);
      const std::string recoveryPath = at.dir.file("recovery.log");
      findings.Check("recovery", where, RunProbe({"recover", at.root, at.path, recoveryPath}));
      recovery.Load(recoveryPath);
      const size_t steps = recovery.Operations().size();
      const size_t cuts = std::min<size_t>(steps, 4);
      for (size_t i = 1; i <= cuts; ++i) {
        const size_t cut = i * steps / cuts;
        recovery.Materialize(recovery.Prefix(cut), at.root);
        findings.Check("second-crash",
                       where + " recovery cut " + std::to_string(cut) + "/" + std::to_string(steps),
                       RunProbe(CheckArgs(at.path, seed, acknowledged, inFlight, check)));
      }
    });
  }
  RunJobs(site.kind, jobs);
  std::printf("%zu changes recorded\n%s", total, findings.Summary().c_str());
  EXPECT_EQ(findings.Failed(), 0) << findings.Summary();
}

// The transactions of a recorded run; every crash state built from its changes is opened and
// checked.
TEST_P(DurabilityTest, APowerCutAtAnyMomentLeavesAConsistentDatabase) {
  constexpr int kTransactions = 5;
  const uint32_t seed = Seed();
  const Site site(GetParam());
  CheckEveryPowerCut(site, seed, [&](const std::string& logPath) {
    return std::vector<std::string>{"record", site.root, site.path, std::to_string(seed), std::to_string(kTransactions), logPath};
  }, "check");
}

// Single rows written outside any transaction (through SQL and through the cursor, with a
// session's usual cache, the journal syncing each write-back): a power cut after any logged
// change keeps every row whose write had returned.
TEST_P(DurabilityTest, APowerCutLosesNoAcknowledgedWriteOutsideATransaction) {
  constexpr int kChanges = 8;
  const uint32_t seed = Seed() + 3;
  const Site site(GetParam());
  CheckEveryPowerCut(site, seed, [&](const std::string& logPath) {
    return std::vector<std::string>{"autocommit", site.path, std::to_string(seed), std::to_string(kChanges), site.root, logPath};
  }, "check-rows");
}

// A writer that spills (see kSpillCacheKB) runs the transactions up to the range delete's:
// that one's changes reach the files in many write-backs before its commit, each with the
// log that undoes it. A power cut after any logged change leaves the rows before the
// transaction or after it.
TEST_P(DurabilityTest, APowerCutWhileATransactionSpillsARangeDeleteLeavesItWholeOrAbsent) {
  const uint32_t seed = Seed() + 4;
  const Site site(GetParam());
  CheckEveryPowerCut(site, seed, [&](const std::string& logPath) {
    return std::vector<std::string>{"spill", "record", site.root, site.path, std::to_string(seed),
                                    std::to_string(kRangeDeleteTransaction), logPath};
  }, "check", [](const OperationLog& log) {
    // The commit's own write-back syncs a few times; the spills many more.
    EXPECT_GT(SyncsDuring(log, kRangeDeleteTransaction), 10);
  }, size_t(Scaled(12)));
}

// The same outside a transaction: the range delete's statement, whose changes overflow the
// writer's cache, writes them back part way, each write-back with the log that undoes them,
// and its end removes the log with its last pages: a power cut leaves all its rows or none.
TEST_P(DurabilityTest, APowerCutWhileAStatementOverflowsTheCacheLeavesItWholeOrAbsent) {
  const uint32_t seed = Seed() + 5;
  const Site site(GetParam());
  CheckEveryPowerCut(site, seed, [&](const std::string& logPath) {
    return std::vector<std::string>{"spill", "autocommit", site.path, std::to_string(seed),
                                    std::to_string(kRangeDeleteChange), site.root, logPath};
  }, "check-rows", [](const OperationLog& log) {
    // The statement's end syncs a few times; its spills many more.
    EXPECT_GT(SyncsDuring(log, kRangeDeleteChange), 10);
  }, size_t(Scaled(12)));
}

// ----- a full disk -----

struct FullDiskCase {
  DatabaseKind kind;
  bool rollback;
  // The transactions run, the disk full in the last: the large one writes its pages mid-way
  // and appends many of them (both kinds write those in place, not through their journals);
  // the range delete's removes a few hundred rows with one SQL DELETE.
  int transactions = 4;
};

std::string CaseName(const FullDiskCase& c) {
  return std::string(KindName(c.kind)) + (c.rollback ? "Rollback" : "Commit") +
         (c.transactions == kLargeTransaction         ? "Large"
          : c.transactions == kRangeDeleteTransaction ? "RangeDelete"
                                                      : "");
}

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << CaseName(c); }

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

// The disk runs full at every write of the last transaction (or of its rollback): the
// operation answers a code, and with space again the database holds every commit that
// answered success.
TEST_P(FullDiskTest, EveryWriteOfACommitOrRollbackMayFindTheDiskFullWithoutLoss) {
  const int kTransactions = GetParam().transactions;
  const uint32_t seed = Seed();
  const std::string rollback = GetParam().rollback ? "1" : "0";
  Site original(GetParam().kind);
  ASSERT_EQ(original.Create(), "");
  // A first run counts the writes.
  Site site(GetParam().kind);
  site.CopyFrom(original);
  Probe counting({"fill", site.path, std::to_string(seed), std::to_string(kTransactions), "0", rollback});
  std::string line;
  ASSERT_TRUE(counting.ReadLine(line, 120000)) << counting.Errors();
  ASSERT_EQ(counting.Wait(120000), 0) << counting.Errors();
  const int writes = std::stoi(line.substr(line.find(' ') + 1));
  ASSERT_GT(writes, 0);
  Findings findings;
  std::vector<Job> jobs;
  for (int n = 1; n <= writes; n += std::max(1, writes / Scaled(16)))
    jobs.push_back([&, n](const Site& at) {
      at.CopyFrom(original);
      findings.Check(GetParam().rollback ? "rollback" : "commit",
                     "seed " + std::to_string(seed) + " write " + std::to_string(n) + "/" + std::to_string(writes),
                     RunProbe({"fill", at.path, std::to_string(seed), std::to_string(kTransactions),
                               std::to_string(n), rollback}));
    });
  RunJobs(GetParam().kind, jobs);
  std::printf("%d writes\n%s", writes, findings.Summary().c_str());
  EXPECT_EQ(findings.Failed(), 0) << findings.Summary();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DurabilityTest, ::testing::Values(DatabaseKind::kFolder, DatabaseKind::kSingleFile),
                         [](const auto& info) { return std::string(KindName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Kinds, FullDiskTest,
                         ::testing::Values(FullDiskCase{DatabaseKind::kFolder, false},
                                           FullDiskCase{DatabaseKind::kFolder, true},
                                           FullDiskCase{DatabaseKind::kSingleFile, false},
                                           FullDiskCase{DatabaseKind::kSingleFile, true},
                                           FullDiskCase{DatabaseKind::kFolder, false, kLargeTransaction},
                                           FullDiskCase{DatabaseKind::kSingleFile, false, kLargeTransaction},
                                           FullDiskCase{DatabaseKind::kFolder, false, kRangeDeleteTransaction},
                                           FullDiskCase{DatabaseKind::kSingleFile, false, kRangeDeleteTransaction}),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace durability
