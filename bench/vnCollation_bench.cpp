// String comparison as index maintenance does it: two book titles that share a long
// beginning, compared under the built-in collation, under an operating-system locale, and
// as a terminated search key against a stored key; and two short names as index keys hold
// them (CompareKeyTextsW, which looks for a zero character in both before the collation
// compares them), under both.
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

void KeyNameCompare(benchmark::State& state) {
  const std::u16string name1 = u"Szabó Magda 1234", name2 = u"Szabó Magda 1240";
  const TLocaleId locale = state.range(0) != 0 ? 0x040E : BuiltInLocaleId;
  for (auto _ : state) benchmark::DoNotOptimize(CompareKeyTextsW(name1, name2, scoAccentSensitive, locale));
}
BENCHMARK(KeyNameCompare)->ArgName("hungarian")->Arg(0)->Arg(1);

}  // namespace
