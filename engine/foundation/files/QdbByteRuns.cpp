#include "engine/foundation/files/QdbByteRuns.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace

std::vector<TQdbByteRun> QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was) {
  std::vector<TQdbByteRun> runs;
  QdbChangedRuns(now, was, runs);
  return runs;
}

void QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was, std::vector<TQdbByteRun>& runs) {
  constexpr size_t kWord = 8;
  constexpr size_t kChunk = 8 * kWord;
  constexpr size_t kBlock = 4 * kChunk;
  constexpr size_t kStretch = 4 * kBlock;
  constexpr size_t kJoinGap = 64;
  static_assert(kChunk - 2 * kWord <= kJoinGap, "the changed words of one chunk always join");
  runs.clear();
  auto note = [&runs](size_t begin, size_t end) {
    if (!runs.empty() && begin - runs.back().End <= kJoinGap)
      runs.back().End = end;
    else
      runs.push_back({begin, end});
  };
  const uint8_t* p = now.data();
  const size_t size = now.size();
  // In a block that differs, the changed words of each chunk lie less than a join apart: one
  // run from the chunk's first changed word to its last.
  const auto chunks = [&](size_t block) {
    for (size_t chunk = block; chunk < block + kBlock; chunk += kChunk) {
      unsigned changed = 0;
      for (size_t w = 0; w < kChunk / kWord; ++w)
        changed |= unsigned(LoadWord(p + chunk + w * kWord) != LoadWord(was + chunk + w * kWord)) << w;
      if (changed != 0)
        note(chunk + size_t(std::countr_zero(changed)) * kWord, chunk + size_t(std::bit_width(changed)) * kWord);
    }
  };
  // Equal stretches and blocks are passed over by the library's comparison: a tile's few
  // changes leave most of it to one comparison a stretch.
  size_t at = 0;
  for (; at + kStretch <= size; at += kStretch)
    if (std::memcmp(p + at, was + at, kStretch) != 0)
      for (size_t block = at; block < at + kStretch; block += kBlock)
        if (std::memcmp(p + block, was + block, kBlock) != 0) chunks(block);
  for (; at + kBlock <= size; at += kBlock)
    if (std::memcmp(p + at, was + at, kBlock) != 0) chunks(at);
  for (; at < size; at += kWord) {
    const size_t end = std::min(at + kWord, size);
    if (end - at == kWord ? LoadWord(p + at) != LoadWord(was + at) : std::memcmp(p + at, was + at, end - at) != 0)
      note(at, end);
  }
}
