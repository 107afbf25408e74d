#pragma once
// Building and parsing the header blocks of table data files in memory: a growing writer and
// a reader bounded by the bytes it was given. Every integer is little-endian.
#include <algorithm>
#include <array>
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
    std::u16string s(n, u'\0');
    Units16(Take(size_t(n) * 2, u"text longer than the header"), s.data());
    return s;
  }
  // `count` units of 16 bits into `units`, with one look at the bytes left.
  void Units(char16_t* units, size_t count) { Units16(Take(count * 2, u"16-bit value"), units); }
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
  static void Units16(std::span<const uint8_t> bytes, char16_t* units) {
    for (size_t i = 0; i < bytes.size() / 2; ++i) units[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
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

// One list of a block's fields for both directions. A block is described once, as a function
// template over the direction that names each stored value of a plain record in file order:
//   template <class Io> void Fields(Io& io, TRecord& r) { io.U32(r.Count); io.String16(r.Name); }
// TQdbFieldWriter appends the record's values; TQdbFieldReader fills the record in. Reserved
// bytes are Zeros: written as zeros, skipped when read.
class TQdbFieldWriter {
public:
  static constexpr bool kReading = false;
  explicit TQdbFieldWriter(TQdbByteWriter& writer) : FWriter(writer) {}

  template <class T> void U8(const T& v) { FWriter.U8(uint8_t(v)); }
  template <class T> void U16(const T& v) { FWriter.U16(uint16_t(v)); }
  template <class T> void U32(const T& v) { FWriter.U32(uint32_t(v)); }
  // Two values of four bits in one byte, Low in the low nibble.
  template <class L, class H> void Nibbles(const L& low, const H& high) { FWriter.U8(uint8_t(low | high << 4)); }
  void String16(const std::u16string& v) { FWriter.String16(v); }
  void AnsiString(const std::string& v) { FWriter.AnsiString(v); }
  void ShortString(const std::string& v, size_t width) { FWriter.ShortString(v, width); }
  template <size_t N> void Raw(const std::array<uint8_t, N>& v) { FWriter.Raw(v); }
  // N units of 16 bits.
  template <size_t N> void Units(const std::array<char16_t, N>& v) {
    for (char16_t c : v) FWriter.U16(c);
  }
  void Zeros(size_t n) { FWriter.Bytes().resize(FWriter.Bytes().size() + n); }
  // A u16 count, then each item.
  template <class T, class Each> void List16(std::vector<T>& items, Each each) {
    U16(items.size());
    for (T& item : items) each(item);
  }

private:
  TQdbByteWriter& FWriter;
};

class TQdbFieldReader {
public:
  static constexpr bool kReading = true;
  explicit TQdbFieldReader(TQdbByteReader& reader) : FReader(reader) {}

  template <class T> void U8(T& v) { v = T(FReader.U8()); }
  template <class T> void U16(T& v) { v = T(FReader.U16()); }
  template <class T> void U32(T& v) { v = T(FReader.U32()); }
  template <class L, class H> void Nibbles(L& low, H& high) {
    const uint8_t b = FReader.U8();
    low = L(b & 15);
    high = H(b >> 4);
  }
  void String16(std::u16string& v) { v = FReader.String16(); }
  void AnsiString(std::string& v) { v = FReader.AnsiString(); }
  void ShortString(std::string& v, size_t width) { v = FReader.ShortString(width); }
  template <size_t N> void Raw(std::array<uint8_t, N>& v) {
    const auto bytes = FReader.Raw(N);
    std::copy(bytes.begin(), bytes.end(), v.begin());
  }
  template <size_t N> void Units(std::array<char16_t, N>& v) { FReader.Units(v.data(), N); }
  void Zeros(size_t n) { FReader.Raw(n); }
  template <class T, class Each> void List16(std::vector<T>& items, Each each) {
    items.resize(FReader.U16());
    for (T& item : items) each(item);
  }

private:
  TQdbByteReader& FReader;
};
