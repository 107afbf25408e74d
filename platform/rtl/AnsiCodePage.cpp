/*
 * Converts between 1252 bytes and UTF-16 one character at a time, so an output has as many units
 * as its input.
 */
#include "platform/rtl/AnsiCodePage.h"

namespace {
// 0x80..0x9F of code page 1252; the rest of the code page is Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

char16_t AnsiToWideChar(uint8_t ch) {
  // Only 0x80..0x9F goes through the table: 0x85 reads kHigh[5] and gives U+2026, while 0xE9 stays
  // U+00E9.
  return ch >= 0x80 && ch < 0xA0 ? kHigh[ch - 0x80] : char16_t{ch};
}

uint8_t WideToAnsiChar(char16_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<uint8_t>(ch);
  // The reverse lookup turns an index back into a byte: U+0160 sits at index 10 and gives 0x8A.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == ch) return static_cast<uint8_t>(0x80 + i);
  return '?';
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = AnsiToWideChar(static_cast<uint8_t>(text[i]));
  return out;
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(WideToAnsiChar(text[i]));
  return out;
}
