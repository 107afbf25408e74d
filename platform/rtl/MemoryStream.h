#pragma once
// The run-time library's memory stream: a growable block of bytes behind the TStream
// interface. The capacity grows in steps of 8192 bytes; a seek may leave the position
// beyond the size (a later write fills the gap with zero bytes) or before the start
// (reads and writes then move nothing).
#include <cstdint>
#include <memory>

#include "platform/rtl/Stream.h"

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  ~TMemoryStream() override = default;

  using TStream::Seek;
  using TStream::SetSize;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override { return size_; }

  // The bytes of the stream (size bytes are valid); null while nothing was allocated.
  uint8_t* Memory() { return memory_.get(); }
  const uint8_t* Memory() const { return memory_.get(); }
  int64_t Capacity() const { return capacity_; }

  // Frees the bytes: size, capacity and position 0.
  void Clear();
  // Replaces the content by the whole of source; the position becomes 0.
  void LoadFromStream(TStream& source);
  // Writes the whole content to dest at its position.
  void SaveToStream(TStream& dest);

private:
  void SetCapacity(int64_t newCapacity);

  std::unique_ptr<uint8_t[]> memory_;
  int64_t capacity_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
};
