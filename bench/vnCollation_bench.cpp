// String comparison as index maintenance does it: two book titles that share a long
// beginning, compared under the built-in collation, under an operating-system locale, and
// as a terminated search key against a stored key.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/foundation/text/vnCollation.h"

namespace {

const std::u16string kTitle1 = u"Az ember tragédiája – magyarázatokkal, második kiadás";
const std::u16string kTitle2 = u"Az ember tragédiája – magyarázatokkal, második kiadás!";

void BuiltInTitleCompare(benchmark::State& state) {
  const auto options = static_cast<TStrCmpOptions>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(BuiltInCompareW(kTitle1, kTitle2, options));
}
BENCHMARK(BuiltInTitleCompare)->ArgName("options")->Arg(0)->Arg(scoLigatureSensitive | scoAccentSensitive);

void HungarianTitleCompare(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(LocaleCompareW(kTitle1, kTitle2, scoAccentSensitive, 0x040E));
}
BENCHMARK(HungarianTitleCompare);

void TerminatedKeyCompare(benchmark::State& state) {
  const std::u16string key = kTitle1.substr(0, 20) + u'\0';
  for (auto _ : state)
    benchmark::DoNotOptimize(LocaleCompareW(key, kTitle2, 0, BuiltInLocaleId));
}
BENCHMARK(TerminatedKeyCompare);

}  // namespace
