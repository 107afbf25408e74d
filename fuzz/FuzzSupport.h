#pragma once
// What every fuzz target shares. A target feeds one input to a reader of stored bytes the way
// the program would meet a damaged file. The system's own exceptions (`Exception` and its
// descendants, engine result codes) are the expected answer to damage; any other exception,
// a crash, a sanitizer report, a hang or a huge allocation is a finding. Where a reader has
// an offline check, the target also compares the check's verdict with what the reader then
// meets (`Disagreement`).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "testing/TempDir.h"

namespace fuzzing {

using TInput = std::span<const std::uint8_t>;

// The key of every encrypted seed; the targets open encrypted files with it. It serves each
// method: a pass phrase, and the "password;code" form of the classic ones.
inline constexpr char16_t kTableKey[] = u"fuzz;1234";

// Runs `read` and swallows the system's exceptions; everything else passes on.
template <class F>
void Tolerate(F&& read) {
  try {
    read();
  } catch (const Exception&) {
  }
}

// A check passed what the reader then found damaged, or the two disagree on a count: prints
// `what` and aborts, so that the fuzzer keeps the input.
[[noreturn]] void Disagreement(std::string_view what);

// The process's private folder for the files a target writes its input into (one target runs
// one input at a time per process).
const testing_support::TempDir& Folder();

// Writes `bytes` as the file `name` of the folder, replacing it; answers its full path.
std::string WriteFile(const std::string& name, TInput bytes);
std::u16string WriteFile16(const std::string& name, TInput bytes);

// Takes leading bytes off an input: a selector, a length, a split.
class TInputReader {
public:
  explicit TInputReader(TInput input) : FRest(input) {}
  std::uint8_t Byte() {
    if (FRest.empty()) return 0;
    const std::uint8_t b = FRest.front();
    FRest = FRest.subspan(1);
    return b;
  }
  std::uint16_t Word() {
    const std::uint8_t low = Byte();
    return std::uint16_t(low | Byte() << 8);
  }
  // The next `count` bytes, fewer at the end of the input.
  TInput Take(std::size_t count) {
    const TInput part = FRest.first(std::min(count, FRest.size()));
    FRest = FRest.subspan(part.size());
    return part;
  }
  TInput Rest() const { return FRest; }

private:
  TInput FRest;
};

}  // namespace fuzzing

// The entry point every target defines (the libFuzzer convention).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
