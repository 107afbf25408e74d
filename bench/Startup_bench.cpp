// The program's start-up path on a catalogue of 100,000 generated books with two linked files
// each: the splash (its timer fired at once), the creation of the core's forms in the
// creation order, and the main window's first showing, which opens the 21 tables. Measured
// until the main window is shown with every table open; the forms are freed between
// iterations. The catalogue is made once per run by the test fixture's generator.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/core/data/DataModule1.h"
#include "app/core/shell/Form1.h"
#include "app/core/shell/Startup.h"
#include "bench/ProgramBench.h"
#include "components/QdbTable.h"

namespace {

using program_bench::kBooks;

void StartupToMainWindow(benchmark::State& state) {
  program_bench::StartWindows();
  testing_support::CatalogueFolder& folder = program_bench::Catalogue();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  for (auto _ : state) {
    RegisterCoreForms();
    StartProgram();
    Form1->Show();
    benchmark::DoNotOptimize(DataModule1->tbl_K_data.RecordCount());
    state.PauseTiming();
    if (!DataModule1->tbl_Stat_tmp.Active() || DataModule1->tbl_K_data.RecordCount() != kBooks)
      state.SkipWithError("the catalogue was not opened whole");
    Application->DestroyForms();
    Form1 = nullptr;
    DataModule1 = nullptr;
    state.ResumeTiming();
  }
  std::filesystem::current_path(previous);
  program_bench::EndWindows();
  state.counters["books"] = kBooks;
}

}  // namespace

BENCHMARK(StartupToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
