#include "engine/foundation/files/QdbByteRuns.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kWord = 8;
constexpr size_t kChunk = 8 * kWord;

uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The bytes in which the 64-byte chunks at `p` and `q` differ, one bit each (bit i: byte i).
// With SSE2 four 16-byte comparisons give them; else the words that differ count whole,
// which finds the same words.
uint64_t DifferingBytes(const uint8_t* p, const uint8_t* q) {
#if defined(__SSE2__)
  uint64_t equal = 0;
  for (size_t v = 0; v < kChunk / 16; ++v) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * v));
    equal |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * v);
  }
  return ~equal;
#else
  uint64_t differing = 0;
  for (size_t w = 0; w < kChunk / kWord; ++w)
    if (LoadWord(p + w * kWord) != LoadWord(q + w * kWord)) differing |= uint64_t(0xFF) << (w * kWord);
  return differing;
#endif
}

}  // namespace

std::vector<TQdbByteRun> QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was) {
  std::vector<TQdbByteRun> runs;
  QdbChangedRuns(now, was, runs);
  return runs;
}

void QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was, std::vector<TQdbByteRun>& runs) {
  runs.clear();
  QdbAddChangedRuns(now, was, 0, now.size(), runs);
}

void QdbAddChangedRuns(std::span<const uint8_t> now, const uint8_t* was, size_t from, size_t to,
                       std::vector<TQdbByteRun>& runs) {
  constexpr size_t kBlock = 4 * kChunk;
  constexpr size_t kStretch = 4 * kBlock;
  constexpr size_t kJoinGap = 64;
  static_assert(kChunk - 2 * kWord <= kJoinGap, "the changed words of one chunk always join");
  auto note = [&runs](size_t begin, size_t end) {
    if (!runs.empty() && begin - runs.back().End <= kJoinGap)
      runs.back().End = end;
    else
      runs.push_back({begin, end});
  };
  const uint8_t* p = now.data();
  // In a block that differs, the changed words of each chunk lie less than a join apart: one
  // run from the word of the chunk's first changed byte to the word of its last. `from` is a
  // multiple of a chunk, so the chunks and words are those of the whole block.
  const auto chunk = [&](size_t at) {
    if (const uint64_t changed = DifferingBytes(p + at, was + at); changed != 0)
      note(at + size_t(std::countr_zero(changed)) / kWord * kWord,
           at + (size_t(std::bit_width(changed)) + kWord - 1) / kWord * kWord);
  };
  const auto chunks = [&](size_t block) {
    for (size_t at = block; at < block + kBlock; at += kChunk) chunk(at);
  };
  // Equal stretches and blocks are passed over by the library's comparison: a tile's few
  // changes leave most of it to one comparison a stretch.
  size_t at = from;
  for (; at + kStretch <= to; at += kStretch)
    if (std::memcmp(p + at, was + at, kStretch) != 0)
      for (size_t block = at; block < at + kStretch; block += kBlock)
        if (std::memcmp(p + block, was + block, kBlock) != 0) chunks(block);
  for (; at + kBlock <= to; at += kBlock)
    if (std::memcmp(p + at, was + at, kBlock) != 0) chunks(at);
  // A part shorter than a block (a marked part of a tile) goes chunk by chunk, each at once.
  for (; at + kChunk <= to; at += kChunk) chunk(at);
  for (; at < to; at += kWord) {
    const size_t end = std::min(at + kWord, to);
    if (end - at == kWord ? LoadWord(p + at) != LoadWord(was + at) : std::memcmp(p + at, was + at, end - at) != 0)
      note(at, end);
  }
}

void QdbMarkedChangedRuns(std::span<const uint8_t> now, const uint8_t* was, uint64_t parts, int shift,
                          std::vector<TQdbByteRun>& runs) {
  runs.clear();
  // Each stretch of neighbouring marked parts is compared as one.
  QdbForEachMarkedStretch(parts, shift, now.size(),
                          [&](size_t from, size_t to) { QdbAddChangedRuns(now, was, from, to, runs); });
}
