#pragma once
// The runs of bytes in which a block differs from an earlier image of it: what a write-back
// journals and writes of a page or tile the file holds as that image, instead of the whole.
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
// stretches of 1024 bytes and blocks of 256 are passed over with one comparison each.
std::vector<TQdbByteRun> QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was);
// The same into `runs` (emptied first), whose room a caller that compares block after block
// keeps.
void QdbChangedRuns(std::span<const uint8_t> now, const uint8_t* was, std::vector<TQdbByteRun>& runs);
// The runs within [from, to) of `now` (`from` a multiple of 64, `to` at most its size), added
// to `runs`, whose runs end before `from`: the parts of a block compared one after the other
// give the runs QdbChangedRuns gives of the whole when the block is equal outside them.
void QdbAddChangedRuns(std::span<const uint8_t> now, const uint8_t* was, size_t from, size_t to,
                       std::vector<TQdbByteRun>& runs);
