#pragma once
// Building and parsing the header blocks of table data files in memory: a growing writer and
// a reader bounded by the bytes it was given. Every integer is little-endian.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TQdbByteWriter {
public:
  void U8(uint8_t v) { FBytes.push_back(v); }
  void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
  void U32(uint32_t v) { U16(uint16_t(v)); U16(uint16_t(v >> 16)); }
  void Raw(std::span<const uint8_t> bytes) { FBytes.insert(FBytes.end(), bytes.begin(), bytes.end()); }
  // u16 character count, then the UTF-16 units; a text longer than 65535 units is cut.
  void String16(std::u16string_view text) {
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    U16(uint16_t(n));
    for (size_t i = 0; i < n; ++i) U16(text[i]);
  }
  // u16 byte count, then the bytes.
  void AnsiString(std::string_view text) {
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    U16(uint16_t(n));
    FBytes.insert(FBytes.end(), text.begin(), text.begin() + ptrdiff_t(n));
  }
  // A length byte and Width bytes: the text cut to Width, zeros after it.
  void ShortString(std::string_view text, size_t Width) {
    const size_t n = std::min(text.size(), std::min<size_t>(Width, 255));
    U8(uint8_t(n));
    FBytes.insert(FBytes.end(), text.begin(), text.begin() + ptrdiff_t(n));
    FBytes.insert(FBytes.end(), Width - n, 0);
  }
  std::vector<uint8_t>& Bytes() { return FBytes; }

private:
  std::vector<uint8_t> FBytes;
};

// Reads forward through a block; reading past its end calls Fail (which must not return)
// with what was being read.
class TQdbByteReader {
public:
  using TFail = std::function<void(std::u16string_view)>;
  TQdbByteReader(std::span<const uint8_t> bytes, TFail fail) : FBytes(bytes), FFail(std::move(fail)) {}

  uint8_t U8() { return Take(1, u"byte")[0]; }
  uint16_t U16() {
    const auto b = Take(2, u"16-bit value");
    return uint16_t(b[0] | b[1] << 8);
  }
  uint32_t U32() {
    const auto b = Take(4, u"32-bit value");
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  std::span<const uint8_t> Raw(size_t n) { return Take(n, u"bytes"); }
  std::u16string String16() {
    const uint16_t n = U16();
    const auto b = Take(size_t(n) * 2, u"text longer than the header");
    std::u16string s(n, u'\0');
    for (size_t i = 0; i < n; ++i) s[i] = char16_t(b[2 * i] | b[2 * i + 1] << 8);
    return s;
  }
  std::string AnsiString() {
    const uint16_t n = U16();
    const auto b = Take(n, u"text longer than the header");
    return std::string(b.begin(), b.end());
  }
  // A length byte and Width bytes; a length above Width is a damaged header.
  std::string ShortString(size_t Width) {
    const uint8_t n = U8();
    const auto b = Take(Width, u"short string");
    if (n > Width) FFail(u"short string longer than its slot");
    return std::string(b.begin(), b.begin() + n);
  }
  size_t Position() const { return FPos; }
  size_t Remaining() const { return FBytes.size() - FPos; }

private:
  std::span<const uint8_t> Take(size_t n, std::u16string_view what) {
    if (n > Remaining()) {
      FFail(what);
      n = 0;  // not reached: Fail raises
    }
    const auto part = FBytes.subspan(FPos, n);
    FPos += n;
    return part;
  }

  std::span<const uint8_t> FBytes;
  TFail FFail;
  size_t FPos = 0;
};
