#pragma once
// Messages of the remote server protocol as the server side sees them, written field by
// field (little-endian, UTF-16 texts), for tests with testing/FakePipeServer.h.
#include <cstdint>
#include <string_view>
#include <vector>

namespace testing_support {

struct Bytes {
  using Message = std::vector<uint8_t>;
  Message b;
  Bytes& i16(int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& i32(int32_t v) {
    i16(v & 0xFFFF);
    return i16(static_cast<int>(static_cast<uint32_t>(v) >> 16));
  }
  Bytes& u8(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& zt(std::u16string_view s) {
    for (char16_t c : s) i16(c);
    return i16(0);
  }
  Bytes& lpw(std::u16string_view s) {
    i32(static_cast<int32_t>(s.size()));
    for (char16_t c : s) i16(c);
    return *this;
  }
  Bytes& lp(const Message& data) {
    i32(static_cast<int32_t>(data.size()));
    return raw(data);
  }
  Bytes& raw(const Message& data) {
    b.insert(b.end(), data.begin(), data.end());
    return *this;
  }
};

// The header of a request and of a final reply of request number no.
inline Bytes Request(int no) { return Bytes().i16(1).i16(no); }
inline Bytes Final(int no) { return Bytes().i16(2).i16(no); }

inline int16_t RequestNoOf(const std::vector<uint8_t>& request) {
  return static_cast<int16_t>(request.at(2) | request.at(3) << 8);
}

}  // namespace testing_support
