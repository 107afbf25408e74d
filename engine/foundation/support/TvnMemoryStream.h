#pragma once
// The engine's growable memory stream (message buffers of the remote client, definition
// blocks). Size, capacity and position are signed 32-bit counts; the capacity grows in
// multiples of 4096 bytes and never shrinks while the stream lives. Bytes between the size
// and the capacity are always zero, so a write after a seek past the end leaves a zero gap.
// The position can never be negative: such a seek is refused.
#include <cstdint>
#include <memory>

#include "platform/rtl/Stream.h"

class TvnMemoryStream : public TStream {
public:
  TvnMemoryStream() = default;
  // Adopts a block of size bytes: capacity and size = size, position 0.
  TvnMemoryStream(std::unique_ptr<uint8_t[]> memory, int32_t size);
  ~TvnMemoryStream() override = default;

  using TStream::Seek;
  using TStream::SetSize;

  int32_t Read(void* buffer, int32_t count) override;
  // Writes count bytes at the position, growing the buffer to position + count when needed.
  int32_t Write(const void* buffer, int32_t count) override;
  // Origin 0: from the start, 1: from the position, 2: from the size; any other origin
  // leaves the position. No clamping to the size; a negative result raises EStreamError
  // and leaves the position.
  int32_t Seek(int32_t offset, uint16_t origin) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Grows the capacity to newSize, sets the size, and moves the position back to the new
  // size when it lay beyond it.
  void SetSize(int32_t newSize) override;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override { return size_; }

  uint8_t* Memory() { return memory_.get(); }
  const uint8_t* Memory() const { return memory_.get(); }
  int32_t Capacity() const { return capacity_; }
  // Does nothing when the capacity already reaches value; otherwise rounds value up to a
  // multiple of 4096 and reallocates, keeping the content.
  void SetCapacity(int32_t value);

  // Gives the buffer up: buffer null, size, capacity and position 0.
  std::unique_ptr<uint8_t[]> DetachMemory();

private:
  std::unique_ptr<uint8_t[]> memory_;
  int32_t capacity_ = 0;
  int32_t size_ = 0;
  int32_t position_ = 0;
};
