#pragma once
// The runs of bytes in which a block differs from an earlier image of it: what a write-back
// journals and writes of a page or tile the file holds as that image, instead of the whole.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A run of bytes of a block: [Begin, End).
struct TQdbByteRun {
  size_t Begin;
  size_t End;
  bool operator==(const TQdbByteRun&) const = default;
};

// The runs where `now` differs from `was` (as many bytes as `now`), in order, in whole 8-byte
// words (the last one shorter when the size is not a multiple of 8). Runs less than a
// journal record's own bytes apart (64) are joined: one record costs less than two. Equal
// stretches of 1024 bytes and blocks of 256 are passed over with one comparison each; the
// rest is compared 64 bytes at a time.
std::vector<TQdbByteRun> QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was);
// The same into `runs` (emptied first), whose room a caller that compares block after block
// keeps.
void QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was, std::vector<TQdbByteRun>& runs);
// The runs within [from, to) of `now` (`from` a multiple of 64, `to` at most its size), added
// to `runs`, whose runs end before `from`: the parts of a block compared one after the other
// give the runs QdbChangedRuns gives of the whole when the block is equal outside them.
void QdbAddChangedRuns(std::span<const uint8_t> now, const uint8_t* was, size_t from, size_t to,
                       std::vector<TQdbByteRun>& runs);
// Calls `each(from, to)` for each stretch of neighbouring marked parts of a block of `size`
// bytes, in order: bit i of `parts` marks the bytes from i << `shift` on (1 << `shift` of
// them, the last part ending with the block; 64 parts cover it).
template <class Each>
void QdbForEachMarkedStretch(uint64_t parts, int shift, size_t size, Each&& each) {
  while (parts != 0) {
    const int first = std::countr_zero(parts);
    const int end = first + std::countr_one(parts >> first);
    const size_t from = size_t(first) << shift;
    if (from >= size) return;
    each(from, std::min(size_t(end) << shift, size));
    parts = end == 64 ? 0 : parts & (~uint64_t(0) << end);
  }
}
// The runs within the marked parts of `now` (as QdbForEachMarkedStretch gives them, parts of
// at least 64 bytes) into `runs` (emptied first). A block equal to `was` outside its marked
// parts gives the runs QdbChangedRuns gives of the whole.
void QdbMarkedChangedRuns(std::span<const uint8_t> now, const uint8_t* was, uint64_t parts, int shift,
                          std::vector<TQdbByteRun>& runs);
