/*
 * Stores the bits in a byte vector that may be longer than the length needs. Growth goes through
 * SetLength, and the set operations share one bytewise loop. Operations that could leave ones at
 * or above the length finish with ClearSpareBits, which lets nBits count whole bytes.
 */
#include "engine/foundation/support/QdbBitArray.h"

#include <algorithm>
#include <bit>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {
size_t BytesFor(uint32_t length) { return (size_t{length} + 7) / 8; }
}  // namespace

TQdbBitArray::TQdbBitArray(uint32_t length, bool autoGrow)
    : autoGrow_(autoGrow), length_(length), data_(BytesFor(length), 0) {}

void TQdbBitArray::AssignBit(uint32_t index, bool value) {
  if (index >= length_) {
    // UINT32_MAX is refused even with growth, because index + 1 would wrap to 0. Clearing a bit
    // beyond the length grows the array just as setting one does.
    if (!autoGrow_ || index == UINT32_MAX)
      throw ERangeError(u"Bit index " + Utf8ToUtf16(std::to_string(index)) +
                        u" beyond the bit array's length " + Utf8ToUtf16(std::to_string(length_)));
    const uint64_t doubled = uint64_t{length_} * 2;
    // Length 10 and index 20 give max(20, 21) = 21; length 16 gives 32. The cap keeps the doubled
    // length within 32 bits.
    SetLength(static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(doubled, index + 1), UINT32_MAX)));
  }
  const auto mask = static_cast<uint8_t>(1u << (index % 8));
  if (value)
    data_[index / 8] |= mask;
  else
    data_[index / 8] &= static_cast<uint8_t>(~mask);
}

void TQdbBitArray::Clear() { std::fill(data_.begin(), data_.end(), 0); }

void TQdbBitArray::Fill() {
  std::fill(data_.begin(), data_.end(), 0xFF);
  ClearSpareBits();
}

uint32_t TQdbBitArray::nBits() const {
  uint32_t n = 0;
  for (uint8_t b : data_) n += static_cast<uint32_t>(std::popcount(b));
  return n;
}

void TQdbBitArray::SetLength(uint32_t value) {
  if (BytesFor(value) > data_.size()) data_.resize(BytesFor(value), 0);
  length_ = value;
  ClearSpareBits();
}

void TQdbBitArray::ClearSpareBits() {
  const size_t used = BytesFor(length_);
  std::fill(data_.begin() + static_cast<std::ptrdiff_t>(used), data_.end(), 0);
  // Length 10 uses 2 bytes and leaves 2 bits in the last, so the mask is 0xFF >> 6 = 0x03. A
  // multiple of 8 needs no mask, and length 0 never reaches used - 1.
  if (length_ % 8) data_[used - 1] &= static_cast<uint8_t>(0xFF >> (8 - length_ % 8));
}

template <class Op>
void TQdbBitArray::Combine(TQdbBitArray& b1, const TQdbBitArray& b2, Op op) {
  // Goes by buffer sizes, not lengths, so a longer b2 can bring in bits beyond b1's length; the
  // clearing afterwards removes them.
  const size_t n = std::min(b1.data_.size(), b2.data_.size());
  for (size_t i = 0; i < n; ++i) b1.data_[i] = static_cast<uint8_t>(op(b1.data_[i], b2.data_[i]));
  b1.ClearSpareBits();
}

void TQdbBitArray::AssignBitArray(TQdbBitArray& dest, const TQdbBitArray& src) {
  Combine(dest, src, [](uint8_t, uint8_t b) { return b; });
}
void TQdbBitArray::AndBitArray(TQdbBitArray& b1, const TQdbBitArray& b2) {
  Combine(b1, b2, [](uint8_t a, uint8_t b) { return a & b; });
}
void TQdbBitArray::OrBitArray(TQdbBitArray& b1, const TQdbBitArray& b2) {
  Combine(b1, b2, [](uint8_t a, uint8_t b) { return a | b; });
}
void TQdbBitArray::AndNotBitArray(TQdbBitArray& b1, const TQdbBitArray& b2) {
  Combine(b1, b2, [](uint8_t a, uint8_t b) { return a & ~b; });
}
void TQdbBitArray::OrNotBitArray(TQdbBitArray& b1, const TQdbBitArray& b2) {
  // ~b also turns b2's clear spare bits into ones, which count for b1 wherever they lie below its
  // length.
  Combine(b1, b2, [](uint8_t a, uint8_t b) { return a | ~b; });
}
