#pragma once
// Text helpers shared by the engine's layers: padding and trimming, letter classes of
// identifiers and full-text words, character references for XML output, quoting of texts
// as expression literals, wildcard matching, sort and index field lists, umlauts spelled
// out, and counted wide strings (a 16-bit character count followed by UTF-16 characters,
// little-endian) as record buffers hold them.
//
// 8-bit texts are code page 1252; a "short string" is an 8-bit text of at most 255 bytes.
// Counted wide strings are read from and written to byte spans: a count beyond the bytes
// there are, or a destination too small, raises ERangeError before anything is copied.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/foundation/text/vnCollation.h"

// --- Padding and trimming ---
// Longer than count: cut to its first count characters; shorter: ch repeated in front.
void PadLeftTo(std::string& s, int count, char ch);
// Characters above code 31.
int PrintableLength(const std::string& s);
// Removes characters from the end while more than width are printable; count receives the
// printable length left.
void FitShortStrWidth(std::string& s, int width, int& count);
// Fit, then append (or put in front) ch until width characters are printable (control
// characters do not count); a short string never grows beyond 255 bytes.
void PadRightShortStr(std::string& s, int width, char ch);
void PadLeftShortStr(std::string& s, int width, char ch);
// text lengthened to count characters by repeating fill from its first character.
std::u16string RepeatFillToLength(const std::u16string& text, const std::u16string& fill, int count);
void TrimLeftChar(std::u16string& s, char16_t ch);
void TrimRightChar(std::u16string& s, char16_t ch);
void TrimLeftChar(std::string& s, char ch);
void TrimRightChar(std::string& s, char ch);
// Every occurrence of oldText, left to right without overlap; nothing when oldText is empty.
void ReplaceSubstring(std::u16string& s, const std::u16string& oldText, const std::u16string& newText);
void ReplaceSubstring(std::string& s, const std::string& oldText, const std::string& newText);

// --- Character classes ---
bool IsPrintableLatin1(char16_t ch);
bool IsDigitA(char ch);
// After upper-casing: A-Z, Ä, Ö, Ü or ß.
bool IsLetterCharW(char16_t ch);
// The characters of full-text words: after upper-casing "-", 0-9, "@", A-Z, "_", Ä, Ö, Ü, ß.
bool IsWordCharA(char ch);
bool IsWordCharW(char16_t ch);

// --- Character references ---
// Named references for the characters that have one, "&#n;" for other codes from 128,
// the character itself below 128. ch must be below 256.
std::u16string EntityOfLatin1(char16_t ch);
// Characters from 256 stay; others as EntityOfLatin1.
std::u16string EntityOfChar(char16_t ch);
// Replaces every character not in allowed by EntityOfChar; answers 0.
int EncodeXmlEntities(std::u16string& s, const std::u16string& allowed);

// --- Expression literals ---
// The text as one or more quoted runs joined by "+", each run in the quote character that
// lets it hold its quotes unchanged; an empty text gives ''.
std::u16string QuoteLiteralW(const std::u16string& text);

// --- Wildcards ---
// Case-insensitive match with "*" (any run) and "?" (one character); no escape character.
// An empty mask matches everything.
bool MatchesWildcard(const std::u16string& text, const std::u16string& mask);

// --- Field lists ---
// The next comma-separated item, brackets and quotes nesting; an item in braces loses them.
// False when no item remains (or the list ends inside brackets or quotes).
bool NextSortFieldItem(const std::u16string& text, int& pos, std::u16string& item);
// The next item of an index field list: "-" in front for descending, ":n" behind for a
// length (0 when missing or invalid), then a leading "$" or surrounding braces removed.
bool NextIndexFieldItem(const std::u16string& text, int& pos, std::u16string& name, int& len,
                        bool& descending);

// --- Umlauts ---
// Ä, ä -> AE; Ö, ö -> OE; Ü, ü -> UE; ß -> SS; "-" dropped (8-bit, code page 1252).
void ExpandUmlautsA(std::string& s);

// --- Counted wide strings ---
uint16_t WideCountedLength(std::span<const uint8_t> p);
// Empty for an empty span or a count of 0.
std::u16string WideCountedToString(std::span<const uint8_t> p);
// Stores min(length, max, 65535) characters with their count; answers buf's start.
uint8_t* StringToWideCounted(std::span<uint8_t> buf, const std::u16string& text, size_t max);
void CopyWideCounted(std::span<uint8_t> dest, std::span<const uint8_t> src);
// At most max characters with the new count.
void CopyWideCountedN(std::span<uint8_t> dest, std::span<const uint8_t> src, size_t max);
// At most max characters followed by a zero character.
void WideCountedToPWideChar(std::span<char16_t> dest, std::span<const uint8_t> src, size_t max);

// Copies Count characters held as bytes at any offset from From to To: whether one of them
// is zero. Eight at a time where the processor moves them so (the last eight once more from
// their own start), four at a time below eight (the last four likewise), one at a time below
// four.
inline bool CopyWideCharsHoldingZero(const uint8_t* From, char16_t* To, size_t Count) {
#if defined(__SSE2__)
  if (Count >= 8) {
    const __m128i nil = _mm_setzero_si128();
    __m128i zeros = nil;
    const auto copyEight = [&](size_t at) {
      const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 2 * at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(To + at), eight);
      zeros = _mm_or_si128(zeros, _mm_cmpeq_epi16(eight, nil));
    };
    size_t i = 0;
    for (; i + 8 <= Count; i += 8) copyEight(i);
    if (i < Count) copyEight(Count - 8);
    return _mm_movemask_epi8(zeros) != 0;
  }
#endif
  constexpr uint64_t kOnes = 0x0001000100010001ULL, kHighs = 0x8000800080008000ULL;
  const auto copyFour = [&](size_t at) {
    uint64_t four;
    std::memcpy(&four, From + 2 * at, sizeof four);
    std::memcpy(To + at, &four, sizeof four);
    return ((four - kOnes) & ~four & kHighs) != 0;
  };
  bool zero = false;
  size_t i = 0;
  for (; i + 4 <= Count; i += 4) zero |= copyFour(i);
  if (i < Count && Count >= 4) return zero | copyFour(Count - 4);
  for (; i < Count; ++i) {
    uint16_t c;
    std::memcpy(&c, From + 2 * i, sizeof c);
    To[i] = char16_t(c);
    zero |= c == 0;
  }
  return zero;
}

// UTF-16 characters held as bytes at any offset (key and record bytes), read in place when
// they stand at a character boundary, else copied into aligned storage (on the stack up to
// 256 characters), to be read as a view without an allocation.
class TAlignedWideChars {
public:
  // Bytes.size() / 2 characters.
  explicit TAlignedWideChars(std::span<const uint8_t> Bytes) : FLength(Bytes.size() / 2) {
    if (reinterpret_cast<std::uintptr_t>(Bytes.data()) % alignof(char16_t) == 0) {
      FChars = reinterpret_cast<const char16_t*>(Bytes.data());
      return;
    }
    char16_t* to = Room();
    if (FLength > 0) std::memcpy(to, Bytes.data(), FLength * 2);
    FChars = to;
  }
  // The same characters, and in FirstZero the position of the first zero among them (npos
  // for none; FindZeroWideChar), found in the pass that reads them: a key comparison asks it
  // of every text it compares.
  TAlignedWideChars(std::span<const uint8_t> Bytes, size_t& FirstZero) : FLength(Bytes.size() / 2) {
    if (reinterpret_cast<std::uintptr_t>(Bytes.data()) % alignof(char16_t) == 0) {
      FChars = reinterpret_cast<const char16_t*>(Bytes.data());
      FirstZero = FindZeroWideChar(Bytes);
      return;
    }
    char16_t* to = Room();
    FirstZero = CopyFindingZero(Bytes.data(), to, FLength);
    FChars = to;
  }
  TAlignedWideChars(const TAlignedWideChars&) = delete;
  TAlignedWideChars& operator=(const TAlignedWideChars&) = delete;
  std::u16string_view View() const { return {FChars, FLength}; }

private:
  // Aligned storage for the characters.
  char16_t* Room() { return FLength <= kInline ? FInline : (FHeap.resize(FLength), FHeap.data()); }
  // Copies Count characters from From to To: the position of the first zero among them.
  static size_t CopyFindingZero(const uint8_t* From, char16_t* To, size_t Count);

  static constexpr size_t kInline = 256;
  size_t FLength;
  const char16_t* FChars = nullptr;
  char16_t FInline[kInline];
  std::u16string FHeap;
};

// A short UTF-16 text held as bytes at any offset (a title or a name of key bytes), copied
// onto the stack for one comparison, with whether it holds a zero character, found in the
// same pass. An index search compares the keys of a page's items, which stand one byte past
// a character boundary, a dozen times per descent: this reading has no branch for the
// alignment, no heap member and no call, so that the collation's work is most of what a
// comparison costs. Texts longer than kChars characters are read by TAlignedWideChars.
class TShortWideChars {
public:
  static constexpr size_t kChars = 128;
  static bool Fits(std::span<const uint8_t> Bytes) { return Bytes.size() / 2 <= kChars; }

  // Bytes.size() / 2 characters; Fits(Bytes).
  explicit TShortWideChars(std::span<const uint8_t> Bytes) : FLength(Bytes.size() / 2) {
    FHoldsZero = CopyWideCharsHoldingZero(Bytes.data(), FChars, FLength);
  }
  TShortWideChars(const TShortWideChars&) = delete;
  TShortWideChars& operator=(const TShortWideChars&) = delete;
  std::u16string_view View() const { return {FChars, FLength}; }
  bool HoldsZero() const { return FHoldsZero; }

private:
  size_t FLength;
  bool FHoldsZero;
  alignas(16) char16_t FChars[kChars];
};
