#pragma once
// The run-time library's abstract byte stream.
//
// Every stream implements Read, Write, the 64-bit Seek and the 64-bit SetSize. The 32-bit
// forms of Seek and SetSize are the older entry points that much of the engine still calls;
// by default they forward to the 64-bit forms (raising ERangeError when a result does not fit
// in 32 bits). A stream that overrides one form of an overloaded name brings the other into
// scope with `using TStream::Seek;` / `using TStream::SetSize;`.
#include <cstdint>

// Origins of the 32-bit Seek.
inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;

// Origins of the 64-bit Seek.
enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes into buffer; answers how many were read (0 at the end or
  // when count is 0 or negative).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes up to count bytes; answers how many were written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;

  // Moves the position; answers the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Origin soFromBeginning, soFromCurrent or soFromEnd; any other origin raises EStreamError.
  virtual int32_t Seek(int32_t offset, uint16_t origin);

  // Sets the size; the position moves back to the new end when it lay beyond it.
  virtual void SetSize(int64_t newSize) = 0;
  virtual void SetSize(int32_t newSize);

  // The size in bytes. The default asks Seek for the end and restores the position.
  virtual int64_t GetSize();
  int64_t Size() { return GetSize(); }

  int64_t Position() { return Seek(int64_t{0}, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Read or write exactly count bytes, else raise EReadError "Stream read error" /
  // EWriteError "Stream write error".
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);

  // Copies count bytes from the source's position into this stream; a count of 0 copies
  // the whole source from its beginning. Answers the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};
