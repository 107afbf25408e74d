#include "engine/foundation/text/vnStrUtils.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/foundation/text/FloatText.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Unicode.h"

namespace {

// Code page 850 to 1252 and back. Characters both code pages have map to each other;
// characters the target lacks get look-alikes (box drawing becomes "¦", "+" or "-", the
// curly quotes of 1252 become straight ones, and so on); OEM 0x0F, 0x14 and 0x15 are the
// symbols ¤, ¶ and §. OEM 0xFF (no-break space) and ANSI 0xFF (ÿ) map to 0xFF both ways.
constexpr uint8_t kOemToAnsi[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xA4,
    0x10, 0x11, 0x12, 0x13, 0xB6, 0xA7, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xC1, 0xC2, 0xC0, 0xA9, 0xA6, 0xA6, 0x2B, 0x2B, 0xA2, 0xA5, 0x2B,
    0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0xE3, 0xC3, 0x2B, 0x2B, 0x2D, 0x2D, 0xA6, 0x2D, 0x2B, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x69, 0xCD, 0xCE, 0xCF, 0x2B, 0x2B, 0xA6, 0x5F, 0xA6, 0xCC, 0xAF,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x3D, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0xA6, 0xFF,
};
constexpr uint8_t kAnsiToOem[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x5F, 0x5F, 0x27, 0x9F, 0x22, 0x2E, 0xC5, 0xCE, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x5F, 0x5A, 0x5F,
    0x5F, 0x27, 0x27, 0x22, 0x22, 0x07, 0x2D, 0x2D, 0x7E, 0x54, 0x73, 0x3E, 0x6F, 0x5F, 0x7A, 0x59,
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0xFF,
};

[[noreturn]] void RaiseBufferTooSmall() { throw ERangeError(u"Buffer too small for the text"); }

template <class Char>
int CharPosFrom(Char ch, const std::basic_string<Char>& s, int start) {
  if (start < 1) start = 1;
  if (static_cast<size_t>(start) > s.size()) return 0;
  const size_t at = s.find(ch, static_cast<size_t>(start - 1));
  return at == std::basic_string<Char>::npos ? 0 : static_cast<int>(at) + 1;
}

template <class Char>
int PosFrom(const std::basic_string<Char>& sub, const std::basic_string<Char>& s, int offset) {
  if (sub.empty()) return 0;
  if (offset < 1) offset = 1;
  if (static_cast<size_t>(offset) > s.size()) return 0;
  const size_t at = s.find(sub, static_cast<size_t>(offset - 1));
  return at == std::basic_string<Char>::npos ? 0 : static_cast<int>(at) + 1;
}

bool IsListBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

char16_t ClosingOf(char16_t opener) {
  switch (opener) {
    case u'(': return u')';
    case u'[': return u']';
    case u'{': return u'}';
    default: return opener;
  }
}

void TrimListBlanksRight(std::u16string& s) {
  while (!s.empty() && IsListBlank(s.back())) s.pop_back();
}

std::mt19937& RandomGenerator() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

template <class Str>
Str RandomLowerCase(int min, int max) {
  int length = min;
  if (max > min) length += std::uniform_int_distribution<int>(0, max - min)(RandomGenerator());
  Str s(static_cast<size_t>(std::max(length, 0)), 'a');
  std::uniform_int_distribution<int> letter(0, 25);
  for (auto& c : s) c = static_cast<typename Str::value_type>('a' + letter(RandomGenerator()));
  return s;
}

// Val-style whole number: blanks, sign, decimal digits or "$" / "0x" and hex digits.
bool ParseInteger(std::u16string_view s, int64_t lo, int64_t hi, uint64_t hexLimit, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  int base = 10;
  if (i < s.size() && s[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == s.size()) return false;
  uint64_t value = 0;
  const uint64_t limit = base == 16 ? hexLimit : static_cast<uint64_t>(hi) + (negative ? 1 : 0);
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    if (value > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // Hexadecimal beyond the positive range wraps, as the platform reads "$FFFFFFFF" as -1.
  uint64_t bits = value;
  if (base == 16 && value > static_cast<uint64_t>(hi)) bits = value - hexLimit - 1;
  if (negative) bits = 0 - bits;
  const auto result = static_cast<int64_t>(bits);
  if (result < lo || result > hi) return false;
  out = result;
  return true;
}

std::string Narrow(std::u16string_view s) { return WideToAnsi(s); }

std::u16string_view ZeroTerminated(const char16_t* src) {
  return src ? std::u16string_view(src) : std::u16string_view();
}

std::u16string_view UpToZero(std::u16string_view s, size_t max) {
  s = s.substr(0, std::min(max, s.size()));
  const size_t zero = s.find(u'\0');
  return zero == std::u16string_view::npos ? s : s.substr(0, zero);
}

void ToShortStr(std::span<uint8_t> dest, std::u16string_view s, size_t max) {
  if (dest.empty()) RaiseBufferTooSmall();
  s = UpToZero(s, std::min<size_t>(max, 255));
  if (s.size() + 1 > dest.size()) RaiseBufferTooSmall();
  dest[0] = static_cast<uint8_t>(s.size());
  for (size_t i = 0; i < s.size(); ++i) dest[i + 1] = WideToAnsiChar(s[i]);
}

void ToAnsiBuf(std::span<char> dest, std::u16string_view s) {
  if (s.size() + 1 > dest.size()) RaiseBufferTooSmall();
  for (size_t i = 0; i < s.size(); ++i) dest[i] = static_cast<char>(WideToAnsiChar(s[i]));
  dest[s.size()] = '\0';
}

char16_t* CopyWide(std::span<char16_t> dest, std::u16string_view s) {
  if (s.size() + 1 > dest.size()) RaiseBufferTooSmall();
  std::copy(s.begin(), s.end(), dest.begin());
  dest[s.size()] = u'\0';
  return dest.data();
}

}  // namespace

// --- Code pages ---

uint8_t OemToAnsiChar(uint8_t ch) { return kOemToAnsi[ch]; }
uint8_t AnsiToOemChar(uint8_t ch) { return kAnsiToOem[ch]; }

void OemToAnsiShortString(std::span<uint8_t> s) {
  if (s.empty()) return;
  const size_t n = std::min<size_t>(s[0], s.size() - 1);
  for (size_t i = 1; i <= n; ++i) s[i] = kOemToAnsi[s[i]];
}

void OemToAnsiPChar(std::span<char> p) {
  for (char& c : p) {
    if (c == '\0') break;
    c = static_cast<char>(kOemToAnsi[static_cast<uint8_t>(c)]);
  }
}

void AnsiToOemStrA(std::string& s) {
  for (char& c : s) c = static_cast<char>(kAnsiToOem[static_cast<uint8_t>(c)]);
}

void OemToAnsiStrW(std::u16string& s) {
  for (char16_t& c : s)
    if (c < 256) c = kOemToAnsi[c];
}

void AnsiToOemStrW(std::u16string& s) {
  for (char16_t& c : s)
    if (c < 256) c = kAnsiToOem[c];
}

// --- Search and replace ---

int CharPosFromA(char ch, const std::string& s, int start) { return CharPosFrom(ch, s, start); }
int CharPosFromW(char16_t ch, const std::u16string& s, int start) { return CharPosFrom(ch, s, start); }

int CharPosOrEndA(char ch, const std::string& s, int start) {
  const int at = CharPosFrom(ch, s, start);
  return at ? at : static_cast<int>(s.size()) + 1;
}

int LastCharPosW(char16_t ch, const std::u16string& s) {
  const size_t at = s.rfind(ch);
  return at == std::u16string::npos ? 0 : static_cast<int>(at) + 1;
}

int PosFromA(const std::string& sub, const std::string& s, int offset) { return PosFrom(sub, s, offset); }
int PosFromW(const std::u16string& sub, const std::u16string& s, int offset) {
  return PosFrom(sub, s, offset);
}

int CountOccurrencesW(const std::u16string& sub, const std::u16string& s) {
  int count = 0;
  for (int at = PosFrom(sub, s, 1); at; at = PosFrom(sub, s, at + 1)) ++count;
  return count;
}

void ReplaceCharW(std::u16string& s, char16_t oldChar, char16_t newChar) {
  std::replace(s.begin(), s.end(), oldChar, newChar);
}

void ReplaceCharPW(std::span<char16_t> p, char16_t oldChar, char16_t newChar) {
  for (char16_t& c : p) {
    if (c == u'\0') break;
    if (c == oldChar) c = newChar;
  }
}

// --- Trimming and positions ---

void TrimRightA(std::string& s) {
  while (!s.empty() && static_cast<uint8_t>(s.back()) < 33) s.pop_back();
}

void TrimStrA(std::string& s) {
  TrimRightA(s);
  size_t i = 0;
  while (i < s.size() && static_cast<uint8_t>(s[i]) < 33) ++i;
  s.erase(0, i);
}

int LineColToPos(const std::u16string& text, int line, int col) {
  if (line < 1 || col < 1) return -1;
  size_t i = 0;
  for (int l = 1; l < line; ++l) {
    while (i < text.size() && text[i] != u'\r' && text[i] != u'\n') ++i;
    if (i == text.size()) return -1;
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    ++i;
  }
  for (int c = 1; c < col; ++c) {
    if (i == text.size() || text[i] == u'\r' || text[i] == u'\n') return -1;
    ++i;
  }
  return static_cast<int>(i) + 1;
}

// --- Lists ---

// The item starts at pos after blanks, tabs, CR and LF. When quote is not 0 and the item
// starts with it, the item is quoted: its closing character is the matching bracket of
// "(", "[" or "{" and quote itself otherwise; while quoted, sep does not end the item, and
// each closing character toggles the quoted state. Trailing blanks are removed and then,
// for a quoted item, one closing character; the opening one is not part of the item.
bool NextListItem(const std::u16string& text, char16_t sep, char16_t quote, std::u16string& item,
                  int& pos) {
  item.clear();
  if (pos < 1) pos = 1;
  if (static_cast<size_t>(pos) > text.size()) return false;
  size_t i = static_cast<size_t>(pos - 1);
  while (i < text.size() && IsListBlank(text[i])) ++i;
  const bool isQuoted = quote != 0 && i < text.size() && text[i] == quote;
  const char16_t closing = ClosingOf(quote);
  bool quoted = isQuoted;
  if (isQuoted) ++i;
  const size_t start = i;
  for (; i < text.size(); ++i) {
    if (isQuoted && text[i] == closing)
      quoted = !quoted;
    else if (text[i] == sep && !quoted)
      break;
  }
  item = text.substr(start, i - start);
  pos = static_cast<int>(i) + 2;
  TrimListBlanksRight(item);
  if (isQuoted && !item.empty() && item.back() == closing) item.pop_back();
  return true;
}

int NextNestedListItem(const std::u16string& text, char16_t sep, const std::u16string& openers,
                       std::u16string& item, int& pos) {
  item.clear();
  if (pos < 1) pos = 1;
  const size_t len = text.size();
  if (static_cast<size_t>(pos) == len + 1 && len > 0 && text.back() == sep) {
    ++pos;
    return 1;
  }
  if (static_cast<size_t>(pos) > len) return 0;
  size_t i = static_cast<size_t>(pos - 1);
  while (i < len && IsListBlank(text[i])) ++i;
  const size_t start = i;
  std::u16string closers;  // closing characters of the open levels, innermost last
  for (; i < len; ++i) {
    const char16_t c = text[i];
    if (!closers.empty() && c == closers.back())
      closers.pop_back();
    else if (openers.find(c) != std::u16string::npos)
      closers.push_back(ClosingOf(c));
    else if (c == sep && closers.empty())
      break;
  }
  item = text.substr(start, i - start);
  TrimListBlanksRight(item);
  pos = static_cast<int>(i) + 2;
  return closers.empty() ? 1 : -1;
}

void SplitListItems(const std::u16string& text, char16_t sep, char16_t quote, TStrings& list) {
  std::u16string item;
  for (int pos = 1; NextListItem(text, sep, quote, item, pos);) list.Add(item);
}

void JoinListItems(const TStrings& list, char16_t sep, char16_t quote, std::u16string& s) {
  s.clear();
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0 && sep != 0) s += sep;
    if (quote != 0) s += quote;
    s += list.Get(i);
    if (quote != 0) s += quote;
  }
}

// --- Random names ---

std::string RandomLowerCaseString(int min, int max) { return RandomLowerCase<std::string>(min, max); }
std::u16string RandomLowerCaseWideString(int min, int max) {
  return RandomLowerCase<std::u16string>(min, max);
}

// --- Numbers ---

long double AnsiStrToFloat(const std::string& s) {
  long double x = 0;
  if (!TextToFloat(s, false, x))
    throw EConvertError(AnsiToWide(s) + u" is not a valid floating point number");
  return x;
}

std::u16string FloatToStrDot(long double x) { return Utf8ToUtf16(FloatToGeneralText(x, 15)); }

std::u16string FloatToDecimalStr(long double x) {
  if (!std::isfinite(x) || x == std::trunc(x)) return Utf8ToUtf16(FloatToFixedText(x, 0));
  const std::string whole = FloatToFixedText(std::trunc(std::fabs(x)), 0);
  const int n = static_cast<int>(whole.size());
  std::string text = FloatToFixedText(x, 15 - std::min(n, 15));
  if (text.find('.') != std::string::npos)
    while (text.back() == '0') text.pop_back();
  return Utf8ToUtf16(text);
}

bool TryAnsiStrToFloatDot(const std::string& s, long double& x) { return TextToFloat(s, true, x); }

bool TryStrToFloatDot(const std::u16string& s, long double& x) {
  // Characters beyond ASCII can never be part of a number.
  for (char16_t c : s)
    if (c > 127) return false;
  return TextToFloat(Narrow(s), true, x);
}

long double AnsiStrToFloatDot(const std::string& s) {
  long double x = 0;
  if (!TryAnsiStrToFloatDot(s, x)) throw EConvertError(u"Invalid double: \"" + AnsiToWide(s) + u"\"");
  return x;
}

long double StrToFloatDot(const std::u16string& s) {
  long double x = 0;
  if (!TryStrToFloatDot(s, x)) throw EConvertError(u"Invalid double: \"" + s + u"\"");
  return x;
}

bool TryShortStrToInt(std::span<const uint8_t> s, int32_t& i) {
  if (s.empty()) return false;
  const size_t n = std::min<size_t>(s[0], s.size() - 1);
  std::u16string text(n, u'\0');
  for (size_t k = 0; k < n; ++k) text[k] = s[k + 1];
  int64_t value = 0;
  if (!ParseInteger(text, INT32_MIN, INT32_MAX, UINT32_MAX, value)) return false;
  i = static_cast<int32_t>(value);
  return true;
}

bool TryStrToInt64W(const std::u16string& s, int64_t& i) {
  return ParseInteger(s, INT64_MIN, INT64_MAX, UINT64_MAX, i);
}

// --- Buffers and strings ---

size_t StrLenW(const char16_t* s) { return ZeroTerminated(s).size(); }

char16_t* StrCopyW(std::span<char16_t> dest, const char16_t* src) { return CopyWide(dest, ZeroTerminated(src)); }

char16_t* StrLCopyW(std::span<char16_t> dest, const char16_t* src, size_t max) {
  std::u16string_view s = ZeroTerminated(src);
  return CopyWide(dest, s.substr(0, std::min(max, s.size())));
}

char16_t* StrPCopyW(std::span<char16_t> dest, const std::u16string& s) { return CopyWide(dest, s); }

char16_t* StrPLCopyW(std::span<char16_t> dest, const std::u16string& s, size_t max) {
  return CopyWide(dest, std::u16string_view(s).substr(0, std::min(max, s.size())));
}

bool IsEmptyPWideChar(const char16_t* p) { return !p || *p == u'\0'; }

void PWideCharToShortStr(std::span<uint8_t> dest, const char16_t* src, size_t max) {
  ToShortStr(dest, ZeroTerminated(src), max);
}

void StrToShortStr(std::span<uint8_t> dest, const std::u16string& s, size_t max) { ToShortStr(dest, s, max); }

void PWideCharToAnsiBuf(std::span<char> dest, const char16_t* src, size_t max) {
  ToAnsiBuf(dest, UpToZero(ZeroTerminated(src), max));
}

void StrToAnsiBuf(std::span<char> dest, const std::u16string& s, size_t max) { ToAnsiBuf(dest, UpToZero(s, max)); }

char* StrToAnsiPChar(std::span<char> dest, const std::u16string& s) {
  ToAnsiBuf(dest, s);
  return dest.data();
}
