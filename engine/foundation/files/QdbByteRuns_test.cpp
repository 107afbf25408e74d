#include "engine/foundation/files/QdbByteRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

struct RunsCase {
  const char* what;
  size_t size;
  std::vector<size_t> changed;  // bytes that differ
  std::vector<TQdbByteRun> runs;
};

TEST(ChangedRuns, FindTheChangedWordsAndJoinTheNearOnes) {
  const RunsCase cases[] = {
      {"nothing changed", 8192, {}, {}},
      {"one byte: its word", 8192, {100}, {{96, 104}}},
      {"the first and the last byte", 8192, {0, 8191}, {{0, 8}, {8184, 8192}}},
      {"words 64 bytes apart: one run", 8192, {100, 168}, {{96, 176}}},
      {"words 72 bytes apart: two runs", 8192, {100, 176}, {{96, 104}, {176, 184}}},
      {"across a block boundary", 8192, {255, 256}, {{248, 264}}},
      {"the first and the last word of a chunk: one run", 8192, {64, 127}, {{64, 128}}},
      {"changed words in two chunks, a join apart", 8192, {60, 130}, {{56, 136}}},
      {"changed words in two chunks, more than a join apart", 8192, {0, 135}, {{0, 8}, {128, 136}}},
      {"a size that is no multiple of a word: a shorter last run", 1021, {1020}, {{1016, 1021}}},
      {"a block shorter than a word", 5, {2}, {{0, 5}}},
  };
  for (const RunsCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> was(c.size);
    for (size_t i = 0; i < c.size; ++i) was[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> now = was;
    for (const size_t at : c.changed) now[at] ^= 0x5A;
    EXPECT_EQ(QdbChangedRuns(now, was.data()), c.runs);
  }
}

// Word by word, as the definition says: the runs any quicker search must find.
std::vector<TQdbByteRun> RunsWordByWord(const std::vector<uint8_t>& now, const std::vector<uint8_t>& was) {
  std::vector<TQdbByteRun> runs;
  for (size_t at = 0; at < now.size(); at += 8) {
    const size_t end = std::min(at + 8, now.size());
    if (std::equal(now.begin() + at, now.begin() + end, was.begin() + at)) continue;
    if (!runs.empty() && at - runs.back().End <= 64)
      runs.back().End = end;
    else
      runs.push_back({at, end});
  }
  return runs;
}

TEST(ChangedRuns, AgreeWithAWordByWordSearchOnScatteredChanges) {
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    const size_t size = round % 3 == 0 ? 4096 : 1 + random() % 9000;
    std::vector<uint8_t> was(size);
    for (uint8_t& byte : was) byte = uint8_t(random());
    std::vector<uint8_t> now = was;
    // From none to every byte changed, alone or in stretches.
    const size_t changes = round % 50 == 0 ? size : random() % 40;
    for (size_t c = 0; c < changes; ++c) {
      const size_t at = round % 50 == 0 ? c : random() % size;
      const size_t length = round % 50 == 0 ? 1 : 1 + random() % 200;
      for (size_t i = at; i < std::min(size, at + length); ++i) now[i] = uint8_t(was[i] + 1);
    }
    const std::vector<TQdbByteRun> expected = RunsWordByWord(now, was);
    ASSERT_EQ(QdbChangedRuns(now, was.data()), expected) << "round " << round;
    // The same runs from the parts that hold the changes (and a few that do not), each
    // stretch of neighbouring parts compared on its own, as a write-back compares the parts of
    // a tile its writes marked.
    const size_t part = size_t(64) << (random() % 3);
    std::vector<bool> marked((size + part - 1) / part);
    for (size_t at = 0; at < size; ++at) marked[at / part] = marked[at / part] || now[at] != was[at] || random() % 4096 == 0;
    std::vector<TQdbByteRun> parts;
    for (size_t first = 0; first < marked.size();) {
      if (!marked[first]) {
        ++first;
        continue;
      }
      size_t end = first;
      while (end < marked.size() && marked[end]) ++end;
      QdbAddChangedRuns(now, was.data(), first * part, std::min(end * part, size), parts);
      first = end;
    }
    ASSERT_EQ(parts, expected) << "round " << round << ", parts of " << part;
    // The same from a mask of 64 parts, as a tile's marks give them.
    const int shift = size <= 64 * 64 ? 6 : int(std::bit_width((size - 1) >> 6));
    uint64_t mask = random() % 8 == 0 ? uint64_t(random()) << 32 | random() : 0;  // a few parts unchanged
    for (size_t at = 0; at < size; ++at)
      if (now[at] != was[at]) mask |= uint64_t(1) << (at >> shift);
    std::vector<TQdbByteRun> masked = {{1, 2}};  // emptied first
    QdbMarkedChangedRuns(now, was.data(), mask, shift, masked);
    ASSERT_EQ(masked, expected) << "round " << round << ", mask " << mask;
  }
}

}  // namespace
