/*
 * Cuts the input into chunks and turns each into a length character and groups of four characters.
 * The text form first narrows its characters to bytes, then uses the byte form.
 */
#include "platform/rtl/UUEncoder.h"

#include <algorithm>
#include <vector>

namespace {

// The largest length one character can carry. As a multiple of three, it leaves a short group to
// the last chunk alone.
constexpr size_t kChunkBytes = 63;

char UUChar(unsigned value) { return value == 0 ? '`' : static_cast<char>(32 + value); }

void AppendChunk(std::string& out, std::span<const uint8_t> chunk) {
  out.push_back(UUChar(static_cast<unsigned>(chunk.size())));
  // "ABC" (65, 66, 67) gives 16, 20, 9 and 3, written "04)#".
  for (size_t i = 0; i < chunk.size(); i += 3) {
    const unsigned b0 = chunk[i];
    const unsigned b1 = i + 1 < chunk.size() ? chunk[i + 1] : 0;
    const unsigned b2 = i + 2 < chunk.size() ? chunk[i + 2] : 0;
    out.push_back(UUChar(b0 >> 2));
    out.push_back(UUChar((b0 & 3) << 4 | b1 >> 4));
    out.push_back(UUChar((b1 & 15) << 2 | b2 >> 6));
    out.push_back(UUChar(b2 & 63));
  }
}

}  // namespace

std::string EncodeUU(std::span<const uint8_t> bytes) {
  std::string out;
  size_t start = 0;
  // The body runs once even for empty input, which yields the chunk of length zero.
  do {
    if (start > 0) out += "\r\n";
    const size_t length = std::min(kChunkBytes, bytes.size() - start);
    AppendChunk(out, bytes.subspan(start, length));
    start += length;
  } while (start < bytes.size());
  return out;
}

std::string EncodeUU(std::u16string_view text) {
  std::vector<uint8_t> bytes(text.size());
  std::transform(text.begin(), text.end(), bytes.begin(),
                 [](char16_t c) { return static_cast<uint8_t>(c <= 0xFF ? c : u'?'); });
  return EncodeUU(std::span<const uint8_t>(bytes));
}
