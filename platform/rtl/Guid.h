#pragma once
// The run-time library's GUID record: a 32-bit, two 16-bit and eight 8-bit parts. In
// stored bytes the three numbers are little-endian, followed by the eight bytes as they are.
#include <array>
#include <cstdint>

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};

  friend bool operator==(const TGUID&, const TGUID&) = default;
};
