/*
 * Keeps a byte block with a size and a position that may lie past that size. Write grows the block
 * through SetCapacity before it copies, and both Seek forms pass a new position through
 * CheckedPosition before storing it, so a refused seek changes nothing. SetCapacity zeroes the
 * room it adds and SetSize zeroes what it cuts off; a write after a seek past the end relies on
 * both for its zero gap.
 */
#include "engine/foundation/support/TvnMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/rtl/Exceptions.h"

namespace {
constexpr int64_t kGranularity = 4096;
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

// Takes 64 bits so that the sum of two 32-bit values arrives unwrapped.
int32_t CheckedPosition(int64_t position) {
  if (position < 0) throw EStreamError(u"Memory stream: negative position");
  if (position > kMax) throw EStreamError(u"Memory stream: position out of range");
  return static_cast<int32_t>(position);
}
}  // namespace

TvnMemoryStream::TvnMemoryStream(std::unique_ptr<uint8_t[]> memory, int32_t size)
    : memory_(std::move(memory)), capacity_(size), size_(size) {
  // Only a size of 0 may come with a null block.
  if (size < 0 || (size > 0 && !memory_)) throw EStreamError(u"Memory stream: invalid block");
}

void TvnMemoryStream::SetCapacity(int32_t value) {
  if (value <= capacity_) return;
  // 5000 becomes (5000 + 4095) / 4096 * 4096 = 8192. The sum is 64-bit and cannot overflow; the
  // cap is the largest multiple of 4096 that fits 32 bits, 2147479552, and a request above it is
  // refused below.
  const int64_t rounded = std::min((value + kGranularity - 1) / kGranularity * kGranularity,
                                   kMax / kGranularity * kGranularity);
  if (rounded < value) throw EStreamError(u"Out of memory while expanding memory stream");
  // Allocation failure must surface as EStreamError, not std::bad_alloc. The old block stays in
  // place until the new one is filled.
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(rounded)]);
  if (!grown) throw EStreamError(u"Out of memory while expanding memory stream");
  if (capacity_ > 0) std::memcpy(grown.get(), memory_.get(), static_cast<size_t>(capacity_));
  std::memset(grown.get() + capacity_, 0, static_cast<size_t>(rounded - capacity_));
  memory_ = std::move(grown);
  capacity_ = static_cast<int32_t>(rounded);
  size_ = std::min(size_, capacity_);
  position_ = std::min(position_, capacity_);
}

int32_t TvnMemoryStream::Read(void* buffer, int32_t count) {
  // Negative when the position lies past the size; the test below turns that into a read of 0
  // bytes.
  const int32_t n = std::min(count, size_ - position_);
  if (n <= 0) return 0;
  std::memcpy(buffer, memory_.get() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TvnMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t end = int64_t{position_} + count;
  if (end > kMax) throw EWriteError(u"Memory stream: write beyond 2 GB");
  if (end > capacity_) SetCapacity(static_cast<int32_t>(end));
  std::memcpy(memory_.get() + position_, buffer, static_cast<size_t>(count));
  position_ = static_cast<int32_t>(end);
  size_ = std::max(size_, position_);
  return count;
}

int32_t TvnMemoryStream::Seek(int32_t offset, uint16_t origin) {
  switch (origin) {
    case soFromBeginning: position_ = CheckedPosition(offset); break;
    case soFromCurrent: position_ = CheckedPosition(int64_t{position_} + offset); break;
    case soFromEnd: position_ = CheckedPosition(int64_t{size_} + offset); break;
    default: break;
  }
  return position_;
}

int64_t TvnMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position_;
  if (origin == TSeekOrigin::soEnd) base = size_;
  // Bounding the offset first keeps base + offset from overflowing 64 bits.
  if (offset > kMax || offset < -kMax) throw EStreamError(u"Memory stream: position out of range");
  position_ = CheckedPosition(base + offset);
  return position_;
}

void TvnMemoryStream::SetSize(int32_t newSize) {
  if (newSize < 0) throw EStreamError(u"Memory stream: negative size");
  // Growth comes first, so that a failed allocation leaves size and position as they were. When
  // shrinking this does nothing.
  SetCapacity(newSize);
  // Keep the bytes beyond the size zero, so that growing again never shows old content.
  if (newSize < size_) std::memset(memory_.get() + newSize, 0, static_cast<size_t>(size_ - newSize));
  size_ = newSize;
  if (position_ > newSize) position_ = newSize;
}

void TvnMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0 || newSize > kMax) throw EStreamError(u"Memory stream: size out of range");
  SetSize(static_cast<int32_t>(newSize));
}

std::unique_ptr<uint8_t[]> TvnMemoryStream::DetachMemory() {
  // With the counts at 0 the stream stays usable: the next Write allocates a new block.
  capacity_ = size_ = position_ = 0;
  return std::move(memory_);
}
