#pragma once
// What the benchmarks of the program's windows share: a catalogue of 100,000 generated books
// with two linked files each (made once per run by the test fixture's generator), and the
// window layer started offscreen with the splash's timer fired as soon as it is shown.
#include <cstdlib>

#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "testing/CatalogueFolder.h"

namespace program_bench {

constexpr int kBooks = 100'000;

// Removed with its folder when the program ends.
inline testing_support::CatalogueFolder& Catalogue() {
  static testing_support::CatalogueFolder folder;
  static const bool seeded = (folder.SeedBooks(kBooks, 2), true);
  (void)seeded;
  return folder;
}

// Starts the window layer offscreen; the splash closes at once. Undone by EndWindows.
inline void StartWindows() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "volumica_bench";
  static char* argv[] = {name, nullptr};
  Application->Initialize(argc, argv);
  Application->SetModalService([](TForm& splash) {
    dynamic_cast<TTimer*>(splash.FindControl(u"Timer1"))->Fire();
  });
}

inline void EndWindows() { Application->SetModalService({}); }

}  // namespace program_bench
