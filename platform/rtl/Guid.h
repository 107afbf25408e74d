#pragma once
// The run-time library's GUID value: one 32-bit, two 16-bit parts and eight bytes. Its
// 16-byte stored form is little-endian part by part; code that reads or writes bytes
// converts field by field, never by overlaying the struct.
#include <cstdint>

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend bool operator==(const TGUID&, const TGUID&) = default;
};
