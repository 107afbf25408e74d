#pragma once
// The timing of the steps a benchmark runs on both sides (the engine and SQLite) and the
// report of their rates and ratios.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <string>

// Elapsed time and this thread's processor time of the steps of one side. On a machine that
// others share, the processor time shows the work done when the elapsed time is disturbed.
struct StepTimes {
  double wall = 0, cpu = 0;
};

class StepTimer {
public:
  explicit StepTimer(StepTimes& times) : times_(times), wall_(std::chrono::steady_clock::now()), cpu_(Cpu()) {}
  ~StepTimer() {
    times_.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
    times_.cpu += Cpu() - cpu_;
  }

private:
  static double Cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  StepTimes& times_;
  std::chrono::steady_clock::time_point wall_;
  double cpu_;
};

// The rates of a step on both sides and their ratio (engine / SQLite), by elapsed time and
// by processor time.
inline void Report(benchmark::State& state, const std::string& step, double count, const StepTimes& engine,
            const StepTimes& sqlite) {
  state.counters[step + "_qdb/s"] = count / engine.wall;
  state.counters[step + "_sqlite/s"] = count / sqlite.wall;
  state.counters[step + "_ratio"] = sqlite.wall / engine.wall;
  state.counters[step + "_cpu_ratio"] = sqlite.cpu / engine.cpu;
}

