#pragma once
// The idle-lock thread of a compound file: one per open compound file. Every round it tries
// the file's critical section without waiting and, when it gets it, gives up the physical
// locks nobody needs any more, which commits the cached changes. A write therefore reaches
// the file shortly after the process's last EndWrite, and other processes can lock then.
//
// A round that fails does not end the thread: its error waits for the file's next operation
// (TakeFailure), which raises it, and the next round tries again.
//
// The pace of the rounds comes from a TvnIdleLockPacer: the default waits 50 ms between
// rounds; tests install one that runs a round when asked, so nothing waits for real time.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

class TvnIdleLockPacer {
public:
  virtual ~TvnIdleLockPacer() = default;
  // Blocks until the next round is due; returns early once `stop` is requested.
  virtual void WaitForRound(std::stop_token stop) = 0;
  // Told after every round.
  virtual void RoundDone() {}
};

// A round every `intervalMs` milliseconds of real time.
class TvnIntervalPacer : public TvnIdleLockPacer {
public:
  explicit TvnIntervalPacer(int intervalMs = 50) : FIntervalMs(intervalMs) {}
  void WaitForRound(std::stop_token stop) override;

private:
  int FIntervalMs;
  std::mutex FMutex;
  std::condition_variable_any FWake;
};

class TvnCompoundFileThread {
public:
  // Starts the thread; `round` is one round of work (it tries the lock itself).
  TvnCompoundFileThread(std::function<void()> round, std::shared_ptr<TvnIdleLockPacer> pacer);
  // Stops and joins the thread (errors of the thread are dropped here; Stop reports them).
  ~TvnCompoundFileThread();
  TvnCompoundFileThread(const TvnCompoundFileThread&) = delete;
  TvnCompoundFileThread& operator=(const TvnCompoundFileThread&) = delete;

  // Asks the thread to end and waits for it. When a failed round was not yet taken, raises
  // EvnCompoundFileError with its message.
  void Stop();
  // The message of the last failed round not yet taken (and forgets it).
  std::optional<std::u16string> TakeFailure();

private:
  void Execute(std::stop_token stop);
  void RunRound();

  std::function<void()> FRound;
  std::shared_ptr<TvnIdleLockPacer> FPacer;
  std::mutex FFailureMutex;
  std::optional<std::u16string> FFailure;  // the message of the last failed round not yet taken
  std::jthread FThread;     // last: started once the fields above exist
};
