/*
 * Implements a growable byte block with separate size, capacity and position. Write and SetSize
 * both enlarge it through SetCapacity, which never shrinks it; Clear gives the memory back. These
 * methods keep the bytes between size and capacity zero, and a write after a seek past the end
 * depends on that.
 */
#include "platform/rtl/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/rtl/Exceptions.h"

namespace {
constexpr int64_t kMemoryDelta = 8192;
// Keeps every offset well inside int64 and every chunk inside what ReadBuffer handles.
constexpr int64_t kMaxSize = int64_t{1} << 40;

[[noreturn]] void OutOfMemory() {
  throw EStreamError(u"Out of memory while expanding memory stream");
}
}  // namespace

void TMemoryStream::SetCapacity(int64_t newCapacity) {
  if (newCapacity <= capacity_) return;
  if (newCapacity > kMaxSize) OutOfMemory();
  // Rounds up to a whole step; the mask works because 8192 is a power of two. For example, 9001
  // becomes 16384.
  newCapacity = (newCapacity + kMemoryDelta - 1) & ~(kMemoryDelta - 1);
  // The nothrow form lets a failed allocation surface as EStreamError. The members change only
  // after the copy, so a failure leaves the stream as it was.
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[static_cast<size_t>(newCapacity)]);
  if (!grown) OutOfMemory();
  if (size_ > 0) std::memcpy(grown.get(), memory_.get(), static_cast<size_t>(size_));
  std::memset(grown.get() + size_, 0, static_cast<size_t>(newCapacity - size_));
  memory_ = std::move(grown);
  capacity_ = newCapacity;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (position_ < 0 || count <= 0 || position_ >= size_) return 0;
  // Fewer bytes than asked for is a normal result here; ReadBuffer is what turns it into an error.
  const int64_t n = std::min<int64_t>(count, size_ - position_);
  std::memcpy(buffer, memory_.get() + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (position_ < 0 || count <= 0) return 0;
  const int64_t end = position_ + count;
  if (end > size_) {
    SetCapacity(end);
    // Bytes between the old size and the position are zero: the buffer is cleared when it
    // grows and SetSize clears what it cuts off.
    size_ = end;
  }
  std::memcpy(memory_.get() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = position_; break;
    case TSeekOrigin::soEnd: base = size_; break;
  }
  if (offset > kMaxSize || offset < -kMaxSize) throw EStreamError(u"Stream seek out of range");
  position_ = base + offset;
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError(u"Invalid stream size");
  // Does nothing for a smaller size, so cutting the stream keeps its capacity.
  SetCapacity(newSize);
  if (newSize < size_) std::memset(memory_.get() + newSize, 0, static_cast<size_t>(size_ - newSize));
  size_ = newSize;
  if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
  memory_.reset();
  capacity_ = size_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t count = source.Size();
  // Allocates everything up front, so the loop can read straight into the block without it moving.
  SetSize(count);
  for (int64_t done = 0; done < count;) {
    // Chunks of at most 2^30 bytes keep the count within the int32_t that ReadBuffer takes.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, 1 << 30));
    source.ReadBuffer(memory_.get() + done, n);
    done += n;
  }
  position_ = 0;
}

// Reads the block directly instead of through Read, so this stream's own position plays no part
// and need not be rewound.
void TMemoryStream::SaveToStream(TStream& dest) {
  for (int64_t done = 0; done < size_;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(size_ - done, 1 << 30));
    dest.WriteBuffer(memory_.get() + done, n);
    done += n;
  }
}
