#include "engine/foundation/files/QdbByteRuns.h"

#include <algorithm>
#include <cstring>

namespace {

uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace

std::vector<TQdbByteRun> QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was) {
  constexpr size_t kWord = 8;
  constexpr size_t kBlock = 256;
  constexpr size_t kJoinGap = 64;
  std::vector<TQdbByteRun> runs;
  auto note = [&runs](size_t begin, size_t end) {
    if (!runs.empty() && begin - runs.back().End <= kJoinGap)
      runs.back().End = end;
    else
      runs.push_back({begin, end});
  };
  const uint8_t* p = now.data();
  const size_t size = now.size();
  for (size_t block = 0; block < size; block += kBlock) {
    const size_t blockEnd = std::min(block + kBlock, size);
    if (std::memcmp(p + block, was + block, blockEnd - block) == 0) continue;
    for (size_t at = block; at < blockEnd; at += kWord) {
      const size_t end = std::min(at + kWord, blockEnd);
      if (end - at == kWord ? LoadWord(p + at) != LoadWord(was + at) : std::memcmp(p + at, was + at, end - at) != 0)
        note(at, end);
    }
  }
  return runs;
}
