/*
 * Converts between UTF-16 and UTF-8 by decoding one code point at a time and appending it in the
 * other form. Malformed input does not raise an error: the decoding loops put U+FFFD in its place,
 * so the append helpers can take their code point as valid.
 */
#include "platform/rtl/Unicode.h"

#include <algorithm>

namespace {
// The ranges pick one to four bytes. U+0151 takes two: 0xC0 | 5 is C5 and 0x80 | 0x11 is 91.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F4D6 leaves 0xF4D6 here; its upper ten bits give D83D and its lower ten DCD6.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}
}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // The leading run of ASCII characters (all of a file path or a name, nearly always) is
  // copied a byte per character, without encoding each one on its own.
  const size_t ascii = size_t(std::find_if(text.begin(), text.end(), [](char16_t c) { return c >= 0x80; }) - text.begin());
  out.resize(ascii);
  std::transform(text.begin(), text.begin() + ascii, out.begin(), [](char16_t c) { return static_cast<char>(c); });
  for (size_t i = ascii; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // Reached by a high surrogate without its partner and by a low one standing alone.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no byte yields more than one UTF-16 unit; four bytes make at most
  // two.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // Counts the continuation bytes the lead byte asks for; -1 marks a byte that cannot start a
    // sequence, such as 0x80 or 0xFF.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0;
    if (ok) {
      for (int k = 1; k <= extra; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
    }
    // Reject overlong forms, surrogates and values past U+10FFFF.
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The smallest value for each length exposes overlong forms: C0 80 decodes to 0, below 0x80.
    // With extra at -1, !ok already decides.
    if (!ok || c < kMin[extra < 0 ? 0 : extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      AppendUtf16(out, 0xFFFD);
      // Skips one byte, not the whole sequence, so a valid character right after a broken one is
      // still read. C0 80 therefore gives two U+FFFD.
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += extra + 1;
  }
  return out;
}
