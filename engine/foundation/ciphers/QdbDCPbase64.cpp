/*
 * Converts between bytes and base64 text, for 8-bit and UTF-16 strings. Both decoders share one
 * template that works group by group, gathering four 6-bit values into 24 bits and cutting bytes
 * from the top. The UTF-16 text forms pass through a low-byte-first byte array on the way in and
 * out.
 */
#include "engine/foundation/ciphers/QdbDCPbase64.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"

namespace {

// The position of a character is its 6-bit value; CharValue holds the same mapping in reverse, so
// the two must change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a base64 character, -1 outside the alphabet.
int CharValue(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

[[noreturn]] void RaiseInvalid() { throw EConvertError(u"Invalid base64 text"); }

template <typename Char>
std::vector<uint8_t> DecodeGroups(std::basic_string_view<Char> text) {
  std::vector<uint8_t> out;
  // An upper bound, as padding can only shorten the result.
  out.reserve((text.size() + 3) / 4 * 3);
  for (size_t g = 0; g < text.size(); g += 4) {
    // A last group without padding: 2 characters give 1 byte, 3 give 2; 1 holds no byte.
    const size_t n = std::min<size_t>(4, text.size() - g);
    if (n == 1) RaiseInvalid();
    int v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
      // A negative char widens to a value above the alphabet, so bytes such as C3 are refused.
      const char16_t c = static_cast<char16_t>(text[g + i]);
      // Padding counts as zero bits, and just in the last two places of a full group. After "=" in
      // the third place the fourth character is still checked, though its value is not used.
      v[i] = (c == u'=' && i >= 2 && n == 4) ? 0 : CharValue(c);
      if (v[i] < 0) RaiseInvalid();
    }
    // "=" in the third place ends the group after 1 byte; in the fourth only, after 2.
    const int count = n < 4 ? static_cast<int>(n) - 1 : text[g + 2] == '=' ? 1 : text[g + 3] == '=' ? 2 : 3;
    const uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) |
                          (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    // "Zm8=" gives 25, 38, 60, 0, which pack to 66 6F 00; count is 2, so "fo" comes out. Leftover
    // low bits are dropped unchecked: "YQ" and "YW" both decode to "a".
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(bits >> (16 - 8 * i)));
  }
  return out;
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t n = std::min<size_t>(3, data.size() - i);
    // "f" is 66, so bits is 660000 in hex: the top six bits are 25 (Z), the next six 32 (g), and
    // the two absent bytes become "==".
    uint32_t bits = uint32_t(data[i]) << 16;
    if (n > 1) bits |= uint32_t(data[i + 1]) << 8;
    if (n > 2) bits |= data[i + 2];
    out.push_back(kAlphabet[(bits >> 18) & 63]);
    out.push_back(kAlphabet[(bits >> 12) & 63]);
    out.push_back(n > 1 ? kAlphabet[(bits >> 6) & 63] : '=');
    out.push_back(n > 2 ? kAlphabet[bits & 63] : '=');
  }
  return out;
}

std::vector<uint8_t> Base64Decode(std::string_view text) { return DecodeGroups(text); }

std::vector<uint8_t> Base64Decode(std::u16string_view text) { return DecodeGroups(text); }

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

std::u16string Utf16FromLeBytes(std::span<const uint8_t> bytes) {
  std::u16string text;
  text.reserve((bytes.size() + 1) / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // The missing high byte of an odd last byte counts as zero.
    const uint8_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    text.push_back(static_cast<char16_t>(bytes[i] | (high << 8)));
  }
  return text;
}

std::string Base64EncodeStr(std::string_view text) { return Base64Encode(AsBytes(text)); }

std::string Base64DecodeStr(std::string_view text) {
  const std::vector<uint8_t> bytes = DecodeGroups(text);
  return std::string(bytes.begin(), bytes.end());
}

std::u16string Base64EncodeStr(std::u16string_view text) {
  // The encoded text is ASCII, so it can be widened character by character below.
  const std::string encoded = Base64Encode(Utf16LeBytes(text));
  return std::u16string(encoded.begin(), encoded.end());
}

std::u16string Base64DecodeStr(std::u16string_view text) {
  return Utf16FromLeBytes(DecodeGroups(text));
}
