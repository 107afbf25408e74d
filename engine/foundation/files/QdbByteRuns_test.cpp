#include "engine/foundation/files/QdbByteRuns.h"

#include <gtest/gtest.h>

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

}  // namespace
