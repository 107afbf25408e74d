/*
 * Converts between code page 1252 bytes and UTF-16, one unit for one byte, so lengths stay equal.
 * Only 0x80 to 0x9F needs the table; other bytes equal their code point.
 */
#include "platform/dataset/AnsiText.h"

#include <array>

namespace {
// Code page 1252 positions 0x80 to 0x9F; 0 where the code page has no character.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

std::u16string AnsiToUnicode(std::string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // A byte without a character keeps its number: 0x81 becomes U+0081, which UnicodeToAnsi turns
    // into "?".
    if (b >= 0x80 && b <= 0x9F)
      result += kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : static_cast<char16_t>(b);
    else
      result += static_cast<char16_t>(b);
  }
  return result;
}

std::string UnicodeToAnsi(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      result += static_cast<char>(c);
      continue;
    }
    char out = '?';
    for (size_t i = 0; i < kHigh.size(); ++i)
      if (kHigh[i] == c && c != 0) out = static_cast<char>(0x80 + i);
    result += out;
  }
  return result;
}
