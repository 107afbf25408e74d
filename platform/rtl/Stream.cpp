/*
 * Builds the shared stream operations on the Read, Write and 64-bit Seek of the concrete stream.
 * ReadBuffer and WriteBuffer turn short transfers into exceptions, and CopyFrom relies on them to
 * stop at the first one.
 */
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {
int32_t CheckedInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw ERangeError(u"Range check error");
  return static_cast<int32_t>(value);
}
}  // namespace

int32_t TStream::Seek(int32_t offset, uint16_t origin) {
  if (origin > soFromEnd) throw EStreamError(u"Invalid stream seek origin");
  // The seek happens before its result is checked, so the position has already moved when
  // ERangeError is raised.
  return CheckedInt32(Seek(int64_t{offset}, static_cast<TSeekOrigin>(origin)));
}

void TStream::SetSize(int32_t newSize) { SetSize(int64_t{newSize}); }

int64_t TStream::GetSize() {
  // Measures by seeking to the end, then returns to the remembered position.
  const int64_t position = Seek(int64_t{0}, TSeekOrigin::soCurrent);
  const int64_t size = Seek(int64_t{0}, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(u"Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // Zero asks for the whole source from its start, not for an empty copy.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count < 0) throw EReadError(u"Stream read error");
  constexpr int64_t kChunk = 61440;
  // Small copies get a buffer of just their own size.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kChunk)));
  for (int64_t left = count; left > 0;) {
    const int32_t n = static_cast<int32_t>(std::min(left, kChunk));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}
