#include "engine/foundation/text/vnCollation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/locale/CodePage.h"
#include "platform/locale/OsLocale.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// ----- built-in collation -----

// The fold table for 0x80-0xFF: letters with diacritics become their base letters, every
// other character stays.
constexpr std::array<std::uint8_t, 128> MakeFoldTable() {
  std::array<std::uint8_t, 128> t{};
  for (unsigned c = 0x80; c <= 0xFF; ++c) t[c - 0x80] = static_cast<std::uint8_t>(c);
  auto set = [&t](unsigned from, unsigned to, char base) {
    for (unsigned c = from; c <= to; ++c) t[c - 0x80] = static_cast<std::uint8_t>(base);
  };
  set(0x8A, 0x8A, 'S'), set(0x8C, 0x8C, 'O'), set(0x9A, 0x9A, 's'), set(0x9C, 0x9C, 'o');
  set(0x9F, 0x9F, 'Y');
  set(0xC0, 0xC6, 'A'), set(0xC7, 0xC7, 'C'), set(0xC8, 0xCB, 'E'), set(0xCC, 0xCF, 'I');
  set(0xD0, 0xD0, 'D'), set(0xD1, 0xD1, 'N'), set(0xD2, 0xD6, 'O'), set(0xD8, 0xD8, 'O');
  set(0xD9, 0xDC, 'U'), set(0xDD, 0xDD, 'Y'), set(0xDF, 0xDF, 's');
  set(0xE0, 0xE6, 'a'), set(0xE7, 0xE7, 'c'), set(0xE8, 0xEB, 'e'), set(0xEC, 0xEF, 'i');
  set(0xF0, 0xF0, 'd'), set(0xF1, 0xF1, 'n'), set(0xF2, 0xF6, 'o'), set(0xF8, 0xF8, 'o');
  set(0xF9, 0xFC, 'u'), set(0xFD, 0xFD, 'y'), set(0xFF, 0xFF, 'y');
  return t;
}
constexpr std::array<std::uint8_t, 128> kFoldTable = MakeFoldTable();

// The Hungarian letters with a double acute (Ő, ő, Ű, ű), which lie above 0xFF, are accented
// letters like the others: they compare as their base letters. 0 for any other character.
constexpr unsigned HungarianDoubleAcuteBase(unsigned c) {
  switch (c) {
    case 0x150: return 'O';
    case 0x151: return 'o';
    case 0x170: return 'U';
    case 0x171: return 'u';
    default: return 0;
  }
}

constexpr std::size_t kNoTieBreak = std::numeric_limits<std::int32_t>::max();

// One text's reading state in the built-in comparison.
template <class Ch>
struct BuiltInReader {
  std::basic_string_view<Ch> text;
  std::size_t index = 0;
  std::size_t tieBreak = kNoTieBreak;
  bool sharpSHeld = false;  // ß read once as "s", to be read again

  bool AtEnd() const { return index >= text.size(); }

  // The folded character at the index; Step receives how far the index moves on.
  unsigned Fold(TStrCmpOptions options, std::size_t& step) {
    constexpr unsigned kDelete = sizeof(Ch) == 1 ? 0xFF : 0xFFFF;
    unsigned c = static_cast<std::make_unsigned_t<Ch>>(text[index]);
    step = 1;
    if (c == '^') {
      c = ' ';
    } else if (c == 0xDF && !(options & scoLigatureSensitive)) {
      c = 's';  // ß reads as "ss": the first reading holds the index back
      sharpSHeld = !sharpSHeld;
      if (sharpSHeld) step = 0;
    } else if (c == 0x7F) {
      c = kDelete;
    } else if (c >= 0x80 && c <= 0xFF) {
      c = kFoldTable[c - 0x80];
      if ((options & scoAccentSensitive) && tieBreak == kNoTieBreak) tieBreak = index;
    } else if (const unsigned base = HungarianDoubleAcuteBase(c); base != 0) {
      c = base;
      if ((options & scoAccentSensitive) && tieBreak == kNoTieBreak) tieBreak = index;
    }
    if (!(options & scoCaseSensitive) && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c;
  }
};

template <class Ch>
int BuiltInCompare(std::basic_string_view<Ch> s1, std::basic_string_view<Ch> s2,
                   TStrCmpOptions options) {
  // The same characters at the start read alike in both texts and leave no tie-break (one
  // set at the same place in both is no tie-break): the reading starts after them.
  const std::size_t common = std::size_t(
      std::mismatch(s1.begin(), s1.begin() + std::ptrdiff_t(std::min(s1.size(), s2.size())), s2.begin()).first -
      s1.begin());
  BuiltInReader<Ch> r1{s1, common}, r2{s2, common};
  while (!r1.AtEnd() && !r2.AtEnd()) {
    // Equal characters outside 0x80-0xFF fold alike and touch no tie-break: skip them.
    const unsigned raw = static_cast<std::make_unsigned_t<Ch>>(s1[r1.index]);
    if (raw == static_cast<std::make_unsigned_t<Ch>>(s2[r2.index]) && (raw < 0x80 || raw > 0xFF)) {
      ++r1.index, ++r2.index;
      continue;
    }
    std::size_t step1, step2;
    const unsigned c1 = r1.Fold(options, step1);
    const unsigned c2 = r2.Fold(options, step2);
    if (r1.tieBreak == r2.tieBreak) r1.tieBreak = r2.tieBreak = kNoTieBreak;
    if (c1 != c2) return c1 < c2 ? -1 : 1;
    r1.index += step1;
    r2.index += step2;
  }
  if (!r1.AtEnd()) return 1;
  if (!r2.AtEnd()) return -1;
  if (r1.tieBreak < r2.tieBreak) return 1;
  if (r1.tieBreak > r2.tieBreak) return -1;
  return 0;
}

// ----- operating-system locales -----

std::u16string Decimal(long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::u16string(digits, end);
}

[[noreturn]] void RaiseLocaleNotSupported(TLocaleId locale) {
  throw Exception(u"Locale " + Decimal(locale) + u" (" + LocaleToName(locale) +
                  u") is not supported on this computer.");
}

unsigned CompareFlags(TStrCmpOptions options) {
  unsigned flags = 0;
  if (!(options & scoCaseSensitive)) flags |= oslocale::NORM_IGNORECASE;
  if (!(options & scoAccentSensitive)) flags |= oslocale::NORM_IGNORENONSPACE;
  return flags;
}

// The process's shared collator of the options and locale (nullptr where the system cannot
// compare under them), found once per run of comparisons under one collation: the last one a
// thread asked for answers without the lookup's lock.
const oslocale::TSharedCollator* RecentSystemCollation(TStrCmpOptions options, TLocaleId locale) {
  thread_local struct {
    TStrCmpOptions options = 0;
    TLocaleId locale = 0;
    const oslocale::TSharedCollator* collator = nullptr;
  } last;
  if (last.collator == nullptr || last.options != options || last.locale != locale)
    last = {options, locale, oslocale::TSharedCollator::For(locale, CompareFlags(options))};
  return last.collator;
}

// Through the shared collator, which decides most comparisons from the characters' weights
// without asking ICU (TSharedCollator::Compare answers as CompareStringW does).
int SystemCompare(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options,
                  TLocaleId locale) {
  if (const oslocale::TSharedCollator* collator = RecentSystemCollation(options, locale)) return collator->Compare(s1, s2);
  const int r = oslocale::CompareStringW(locale, CompareFlags(options), s1, s2);
  if (r == 0) RaiseLocaleNotSupported(locale);
  return r - oslocale::CSTR_EQUAL;
}

// The engine's 8-bit texts are code page 1252 whatever the locale they are compared under,
// so they are decoded through 1252, never through the locale's own ANSI code page (which
// would read 0xFB, "û", as the Hungarian "ű").
int SystemCompare(std::string_view s1, std::string_view s2, TStrCmpOptions options,
                  TLocaleId locale) {
  return SystemCompare(AnsiToWide(s1), AnsiToWide(s2), options, locale);
}

// ----- the generic forms of the A and W routines -----

int BuiltInCompareOf(std::string_view a, std::string_view b, TStrCmpOptions o) {
  return BuiltInCompare(a, b, o);
}
int BuiltInCompareOf(std::u16string_view a, std::u16string_view b, TStrCmpOptions o) {
  return BuiltInCompare(a, b, o);
}

// What a ligature expands to (Æ to AE, ß to ss ...); empty for any other character. 8-bit
// texts are code page 1252: Œ and œ sit at 0x8C and 0x9C, the other ligatures (Æ æ ß) at
// their Latin-1 codes.
std::u16string_view LigatureExpansionOf(char16_t c) { return oslocale::LigatureExpansion(c); }
std::u16string_view LigatureExpansionOf(char b) {
  const auto c = static_cast<unsigned char>(b);
  return oslocale::LigatureExpansion(c == 0x8C ? u'\u0152' : c == 0x9C ? u'\u0153' : static_cast<char16_t>(c));
}

// The length of a text after ligature expansion, counted without building it.
template <class Ch>
std::size_t ExpandedLength(std::basic_string_view<Ch> text) {
  std::size_t length = text.size();
  for (Ch c : text) {
    const std::size_t expansion = LigatureExpansionOf(c).size();
    if (expansion) length += expansion - 1;
  }
  return length;
}

template <class Ch>
bool IsTerminated(std::basic_string_view<Ch> s) {
  return !s.empty() && s.back() == 0;
}

template <class Ch>
int BaseCompare(std::basic_string_view<Ch> s1, std::basic_string_view<Ch> s2,
                TStrCmpOptions options, TLocaleId locale) {
  if (locale == BuiltInLocaleId) return BuiltInCompareOf(s1, s2, options);
  return SystemCompare(s1, s2, options, locale);
}

// The lengths of Data and Pattern that a prefix comparison compares. With ligatures
// significant both are cut to the shorter one. Otherwise Data is cut so that its expanded
// length matches the expanded pattern (each ligature among its first characters takes the
// place of two pattern characters) and the pattern keeps its length. Expanded gives the
// ligature-expanded length of a text.
template <class Ch, class ExpandedFn>
std::pair<std::size_t, std::size_t> PrefixLengths(std::basic_string_view<Ch> data,
                                                  std::basic_string_view<Ch> pattern,
                                                  TStrCmpOptions options, ExpandedFn expanded) {
  const std::size_t a = data.size(), d = pattern.size();
  if (options & scoLigatureSensitive) return {std::min(a, d), std::min(a, d)};
  const auto x = static_cast<std::ptrdiff_t>(expanded(pattern));
  const auto y = static_cast<std::ptrdiff_t>(
      expanded(data.substr(0, std::min(a, static_cast<std::size_t>(x)))));
  return {std::min(a, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, 2 * x - y))), d};
}

// Expanded lengths of the prefixes of two texts, answered in constant time from the count
// of extra characters before each position.
template <class Ch>
class PrefixExpansion {
public:
  PrefixExpansion(std::basic_string_view<Ch> s1, std::basic_string_view<Ch> s2)
      : s1_(s1), s2_(s2), extra1_(Count(s1)), extra2_(Count(s2)) {}

  // Prefix is a prefix of one of the two texts.
  std::size_t operator()(std::basic_string_view<Ch> prefix) const {
    // (Both texts may start at the same address: a prefix no longer than the first text
    // reads the same characters in either.)
    const bool ofFirst = prefix.data() == s1_.data() && prefix.size() <= s1_.size();
    const std::vector<std::size_t>& extra = ofFirst ? extra1_ : extra2_;
    return extra.empty() ? prefix.size() : prefix.size() + extra[prefix.size()];
  }

private:
  // Empty when the text holds no ligature.
  static std::vector<std::size_t> Count(std::basic_string_view<Ch> text) {
    std::vector<std::size_t> extra;
    if (ExpandedLength(text) == text.size()) return extra;
    extra.resize(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i)
      extra[i + 1] = extra[i] + ExpandedLength(text.substr(i, 1)) - 1;
    return extra;
  }

  std::basic_string_view<Ch> s1_, s2_;
  std::vector<std::size_t> extra1_, extra2_;
};

// Texts of which one or both may end in a zero character. Both: compared without their
// zeros. One: its text without the zero is compared as a prefix of the other (accents
// ignored, negated when it is the first text), and a prefix that matches sorts first when
// PrefixSortsFirst (8-bit texts) or equals (wide texts).
//
// Each one-sided step compares shorter prefixes of the two texts, which may end in a zero
// again; the steps run in a loop and their results are applied afterwards in reverse, so a
// text of many zeros cannot exhaust the stack.
template <class Ch>
int CompareTerminatedT(std::basic_string_view<Ch> s1, std::basic_string_view<Ch> s2,
                       TStrCmpOptions options, TLocaleId locale, bool prefixSortsFirst) {
  struct Step {
    bool firstTerminated;  // the prefix was the first text: the result is negated
    bool patternCut;       // data ended before the prefix did
  };
  std::vector<Step> steps;
  const PrefixExpansion<Ch> expanded(s1, s2);
  for (;;) {
    const bool t1 = IsTerminated(s1), t2 = IsTerminated(s2);
    if (!t1 && !t2) break;
    if (t1 && t2) {
      s1.remove_suffix(1);
      s2.remove_suffix(1);
      continue;
    }
    const auto data = t1 ? s2 : s1;
    const auto pattern = (t1 ? s1 : s2).substr(0, (t1 ? s1 : s2).size() - 1);
    options = PrefixRangeOptions(options, locale);
    const auto [dataLen, patternLen] = PrefixLengths(data, pattern, options, expanded);
    steps.push_back({t1, patternLen < pattern.size()});
    s1 = data.substr(0, dataLen);
    s2 = pattern.substr(0, patternLen);
    options = static_cast<TStrCmpOptions>(options & ~scoLigatureSensitive);
  }
  int r = BaseCompare(s1, s2, options, locale);
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (r == 0 && step->patternCut) r = -1;
    if (r != 0)
      r = step->firstTerminated ? -r : r;
    else if (prefixSortsFirst)
      r = step->firstTerminated ? 1 : -1;
  }
  return r;
}

template <class Ch>
int LocaleCompareT(std::basic_string_view<Ch> s1, std::basic_string_view<Ch> s2,
                   TStrCmpOptions options, TLocaleId locale) {
  if (IsTerminated(s1) || IsTerminated(s2))
    return CompareTerminatedT(s1, s2, options, locale, sizeof(Ch) == 1);
  return BaseCompare(s1, s2, options, locale);
}

template <class Ch>
int ComparePrefixT(std::basic_string_view<Ch> data, std::basic_string_view<Ch> pattern,
                   std::size_t& usedLen, TStrCmpOptions options, TLocaleId locale) {
  const auto [dataLen, patternLen] = PrefixLengths(
      data, pattern, options, [](std::basic_string_view<Ch> text) { return ExpandedLength(text); });
  usedLen = dataLen;
  const int r = LocaleCompareT(data.substr(0, dataLen), pattern.substr(0, patternLen),
                               static_cast<TStrCmpOptions>(options & ~scoLigatureSensitive), locale);
  return r == 0 && patternLen < pattern.size() ? -1 : r;
}

// What a collation reads a ligature as, two letters: under the built-in collation "ß" (code
// 0xDF in both widths), under a system locale every ligature (LigatureExpansionOf); empty
// for any other character.
template <class Ch>
std::u16string_view CollationExpansionOf(Ch c, TLocaleId locale) {
  if (locale != BuiltInLocaleId) return LigatureExpansionOf(c);
  return static_cast<char16_t>(static_cast<std::make_unsigned_t<Ch>>(c)) == 0xDF ? u"ss" : u"";
}

// Whether a text holds such a ligature (most texts hold none and need no expanded copy).
template <class Ch>
bool HoldsLigature(std::basic_string_view<Ch> text, TLocaleId locale) {
  return std::any_of(text.begin(), text.end(), [locale](Ch c) { return !CollationExpansionOf(c, locale).empty(); });
}

// A text with those ligatures written out.
template <class Ch>
std::basic_string<Ch> WithLigaturesExpanded(std::basic_string_view<Ch> text, TLocaleId locale) {
  std::basic_string<Ch> out;
  out.reserve(text.size());
  for (Ch c : text) {
    const std::u16string_view expansion = CollationExpansionOf(c, locale);
    if (expansion.empty())
      out += c;
    else
      for (char16_t e : expansion) out += static_cast<Ch>(e);
  }
  return out;
}

// Where Data lies against the texts that begin with Prefix (under the prefix range's
// options): 0 among them, else the side all of them lie on.
template <class Ch>
int AgainstPrefixRange(std::basic_string_view<Ch> data, std::basic_string_view<Ch> prefix,
                       TStrCmpOptions options, TLocaleId locale) {
  options = PrefixRangeOptions(options, locale);
  std::basic_string<Ch> expandedData, expandedPrefix;
  if (!(options & scoLigatureSensitive) && (HoldsLigature(data, locale) || HoldsLigature(prefix, locale))) {
    // A ligature reads as two letters: the texts' beginnings are cut between those.
    expandedData = WithLigaturesExpanded(data, locale);
    expandedPrefix = WithLigaturesExpanded(prefix, locale);
    data = expandedData;
    prefix = expandedPrefix;
  }
  if (data.size() >= prefix.size() && BaseCompare(data.substr(0, prefix.size()), prefix, options, locale) == 0)
    return 0;
  // A text outside the range differs from the prefix within the prefix's length, or is a
  // shorter beginning of it.
  const int r = BaseCompare(data, prefix, options, locale);
  return r != 0 ? r : -1;
}

// The position of the first zero character (npos for none).
std::size_t FindZero(std::string_view s) { return s.find('\0'); }
std::size_t FindZero(std::u16string_view s) {
  return FindZeroWideChar({reinterpret_cast<const std::uint8_t*>(s.data()), s.size() * 2});
}

// CompareKeyTextsA/W: each text is one place in the order, the cut ones right after the
// range of the texts that begin with their rest.
template <class Ch>
int CompareKeyTextsT(std::basic_string_view<Ch> s1, std::basic_string_view<Ch> s2,
                     TStrCmpOptions options, TLocaleId locale) {
  const std::size_t zero1 = FindZero(s1), zero2 = FindZero(s2);
  if (zero1 == s1.npos && zero2 == s2.npos) return BaseCompare(s1, s2, options, locale);
  s1 = s1.substr(0, zero1);
  s2 = s2.substr(0, zero2);
  if (zero2 == s2.npos) {
    const int r = AgainstPrefixRange(s2, s1, options, locale);
    return r == 0 ? 1 : -r;
  }
  const int first = AgainstPrefixRange(s1, s2, options, locale);
  if (zero1 == s1.npos) return first == 0 ? -1 : first;
  const int second = AgainstPrefixRange(s2, s1, options, locale);
  if (second == 0 && first == 0) return BaseCompare(s1, s2, options, locale);
  if (second == 0) return 1;
  if (first == 0) return -1;
  return -second;
}

// LIKE matching of one value against one pattern.
template <class Ch>
class PatternMatcher {
public:
  PatternMatcher(std::basic_string_view<Ch> value, std::basic_string_view<Ch> pattern, Ch escape,
                 Ch anyString, Ch anyChar, TStrCmpOptions options, TLocaleId locale)
      : value_(value), pattern_(pattern), escape_(escape), anyString_(anyString),
        anyChar_(anyChar), options_(options), locale_(locale) {}

  // Whether the value from A matches the pattern from B.
  bool Match(std::size_t a, std::size_t b) {
    for (;;) {
      if (b == pattern_.size()) return a == value_.size();
      const Ch p = pattern_[b];
      if (p == anyChar_) {
        if (a == value_.size()) return false;
        ++a, ++b;
        continue;
      }
      if (p == anyString_) return MatchAnyString(a, b);
      if (a == value_.size()) return false;
      // A literal run; an escaped first character is taken as it is, even a joker.
      const std::size_t start = p == escape_ ? b + 1 : b;
      std::size_t end = std::min(start + 1, pattern_.size());
      while (end < pattern_.size() && !IsSpecial(pattern_[end])) ++end;
      std::size_t used;
      if (ComparePrefixT(value_.substr(a), pattern_.substr(start, end - start), used,
                         static_cast<TStrCmpOptions>(options_ | scoLigatureSensitive), locale_) != 0)
        return false;
      a += used;
      b = end;
    }
  }

private:
  bool IsSpecial(Ch c) const { return c == escape_ || c == anyString_ || c == anyChar_; }

  // The AnyString joker at B: the rest of the pattern is tried at every value position
  // from A to the value's last character. Positions that failed are remembered, so that
  // patterns with many jokers take polynomial, not exponential, time.
  bool MatchAnyString(std::size_t a, std::size_t b) {
    if (b + 1 == pattern_.size()) return true;
    if (failed_.empty()) failed_.assign((value_.size() + 1) * (pattern_.size() + 1), false);
    for (std::size_t k = a; k < value_.size(); ++k) {
      const std::size_t state = k * (pattern_.size() + 1) + b + 1;
      if (failed_[state]) continue;
      if (Match(k, b + 1)) return true;
      failed_[state] = true;
    }
    return false;
  }

  std::basic_string_view<Ch> value_, pattern_;
  Ch escape_, anyString_, anyChar_;
  TStrCmpOptions options_;
  TLocaleId locale_;
  std::vector<bool> failed_;
};

template <class Ch, class Map>
std::basic_string<Ch> MapEach(std::basic_string_view<Ch> src, Map map) {
  std::basic_string<Ch> dest(src);
  for (Ch& c : dest) c = map(c);
  return dest;
}

template <class String>
String CheckedSystemCaseMap(TLocaleId locale, unsigned flags, std::basic_string_view<typename String::value_type> src) {
  if (src.empty()) return String();
  std::optional<String> mapped;
  if constexpr (sizeof(typename String::value_type) == 1) {
    // 8-bit texts are 1252 under every locale (see SystemCompare).
    const auto wide = oslocale::LCMapStringW(locale, flags, AnsiToWide(src));
    if (!wide) RaiseLastOSError();
    return WideToAnsi(*wide);
  } else {
    mapped = oslocale::LCMapStringW(locale, flags, src);
  }
  if (!mapped) RaiseLastOSError();
  return *mapped;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpCaseLatin1W(a[i]) != UpCaseLatin1W(b[i])) return false;
  return true;
}

}  // namespace

// ----- built-in collation -----

int BuiltInCompareA(std::string_view s1, std::string_view s2, TStrCmpOptions options) {
  return BuiltInCompare(s1, s2, options);
}

int BuiltInCompareW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options) {
  return BuiltInCompare(s1, s2, options);
}

int CompareTextBuiltIn(std::u16string_view s1, std::u16string_view s2) {
  return BuiltInCompare(s1, s2, 0);
}

int CompareNamesBuiltIn(std::u16string_view s1, std::u16string_view s2) {
  return BuiltInCompare(s1, s2, 0);
}

int CompareShortTextBuiltIn(std::string_view s1, std::string_view s2) {
  return BuiltInCompare(s1, s2, 0);
}

bool SameAsciiTextBuiltIn(std::u16string_view s1, std::u16string_view s2) {
  // Below 0x80 the built-in reading without options changes only "^" (a blank) and a-z (upper
  // case), one character for one; 0x7F reads as 0xFFFF, which no other character below 0x80
  // does.
  if (s1.size() != s2.size()) return false;
  auto fold = [](char16_t c) { return c == u'^' ? u' ' : UpCaseAsciiW(c); };
  for (std::size_t i = 0; i < s1.size(); ++i)
    if (s1[i] != s2[i] && fold(s1[i]) != fold(s2[i])) return false;
  return true;
}

TBuiltInName::TBuiltInName(std::u16string Text) : FText(std::move(Text)) {
  if (!IsAsciiTextW(FText)) return;
  // FNV-1a over the characters as SameAsciiTextBuiltIn folds them, never 0 (no fingerprint).
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const char16_t c : FText) hash = (hash ^ std::uint64_t(c == u'^' ? u' ' : UpCaseAsciiW(c))) * 0x100000001B3u;
  FFingerprint = hash | 1;
}

// ----- zero characters -----

// Every key comparison asks it of both texts, and for short texts (names, titles) the scan is
// a good part of the built-in collation's comparison: the characters are read eight at a time
// where the processor compares them so (the last eight once more from their own start, which
// spares a loop over the rest), then four at a time, each read from bytes at any offset.
std::size_t FindZeroWideChar(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* chars = bytes.data();
  const std::size_t count = bytes.size() / 2;
  std::size_t i = 0;
#if defined(__SSE2__)
  if (count >= 8) {
    const __m128i zero = _mm_setzero_si128();
    for (;; i += 8) {
      // The characters before `at` held no zero: the first zero among these is the first one.
      const std::size_t at = std::min(i, count - 8);
      const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + 2 * at));
      if (const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, zero))); mask != 0)
        return at + std::size_t(__builtin_ctz(mask)) / 2;
      if (at == count - 8) return std::u16string_view::npos;
    }
  }
#endif
  constexpr std::uint64_t kOnes = 0x0001000100010001ULL, kHighs = 0x8000800080008000ULL;
  for (; i + 4 <= count; i += 4) {
    std::uint64_t word;
    std::memcpy(&word, chars + 2 * i, sizeof word);
    if (((word - kOnes) & ~word & kHighs) != 0) break;
  }
  for (; i < count; ++i) {
    std::uint16_t c;
    std::memcpy(&c, chars + 2 * i, sizeof c);
    if (c == 0) return i;
  }
  return std::u16string_view::npos;
}

// ----- locale comparison -----

int LocaleCompareA(std::string_view s1, std::string_view s2, TStrCmpOptions options,
                   TLocaleId locale) {
  return LocaleCompareT(s1, s2, options, locale);
}

int LocaleCompareW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options,
                   TLocaleId locale) {
  return LocaleCompareT(s1, s2, options, locale);
}

const oslocale::TSharedCollator* SystemCollation(TStrCmpOptions options, TLocaleId locale) {
  if (locale == BuiltInLocaleId) return nullptr;
  return oslocale::TSharedCollator::For(locale, CompareFlags(options));
}

bool CollationKeyW(std::u16string_view s, TStrCmpOptions options, TLocaleId locale, std::string& key) {
  if (locale == BuiltInLocaleId || FindZero(s) != s.npos) return false;
  if (!oslocale::CollationKeyW(locale, CompareFlags(options), s, key)) RaiseLocaleNotSupported(locale);
  return true;
}

TStrCmpOptions PrefixRangeOptions(TStrCmpOptions options, TLocaleId locale) {
  options = static_cast<TStrCmpOptions>(options & ~scoAccentSensitive);
  if (locale != BuiltInLocaleId) options = static_cast<TStrCmpOptions>(options & ~scoCaseSensitive);
  return options;
}

int CompareTerminatedA(std::string_view s1, std::string_view s2, TStrCmpOptions options,
                       TLocaleId locale) {
  return CompareTerminatedT(s1, s2, options, locale, true);
}

int CompareTerminatedW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options,
                       TLocaleId locale) {
  return CompareTerminatedT(s1, s2, options, locale, false);
}

int CompareKeyTextsA(std::string_view s1, std::string_view s2, TStrCmpOptions options,
                     TLocaleId locale) {
  return CompareKeyTextsT(s1, s2, options, locale);
}

int CompareKeyTextsW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options,
                     TLocaleId locale) {
  return CompareKeyTextsT(s1, s2, options, locale);
}

int LocaleComparePrefixA(std::string_view data, std::string_view pattern, std::size_t& usedLen,
                         TStrCmpOptions options, TLocaleId locale) {
  return ComparePrefixT(data, pattern, usedLen, options, locale);
}

int LocaleComparePrefixW(std::u16string_view data, std::u16string_view pattern,
                         std::size_t& usedLen, TStrCmpOptions options, TLocaleId locale) {
  return ComparePrefixT(data, pattern, usedLen, options, locale);
}

bool LocaleMatchPatternA(std::string_view value, std::string_view pattern, char escape,
                         char anyString, char anyChar, TStrCmpOptions options, TLocaleId locale) {
  return PatternMatcher<char>(value, pattern, escape, anyString, anyChar, options, locale).Match(0, 0);
}

bool LocaleMatchPatternW(std::u16string_view value, std::u16string_view pattern, char16_t escape,
                         char16_t anyString, char16_t anyChar, TStrCmpOptions options,
                         TLocaleId locale) {
  return PatternMatcher<char16_t>(value, pattern, escape, anyString, anyChar, options, locale)
      .Match(0, 0);
}

// ----- case mapping -----

char UpCaseLatin1A(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char>(c - 32);
  if (c == 0xFF) return static_cast<char>(0x9F);
  return ch;
}

char LowerCaseLatin1A(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char>(c + 32);
  if (c == 0x9F) return static_cast<char>(0xFF);
  return ch;
}

char16_t UpCaseLatin1W(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return u'\u0178';
  return c;
}

char16_t LowerCaseLatin1W(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x0178) return u'\u00FF';
  return c;
}

char16_t UpCaseAsciiW(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

std::string LocaleUpperCaseA(std::string_view src, TLocaleId locale) {
  if (locale == BuiltInLocaleId) return MapEach(src, UpCaseLatin1A);
  return CheckedSystemCaseMap<std::string>(locale, oslocale::LCMAP_UPPERCASE, src);
}

std::string LocaleLowerCaseA(std::string_view src, TLocaleId locale) {
  if (locale == BuiltInLocaleId) return MapEach(src, LowerCaseLatin1A);
  return CheckedSystemCaseMap<std::string>(locale, oslocale::LCMAP_LOWERCASE, src);
}

std::u16string LocaleUpperCaseW(std::u16string_view src, TLocaleId locale) {
  if (locale == BuiltInLocaleId) return MapEach(src, UpCaseLatin1W);
  return CheckedSystemCaseMap<std::u16string>(locale, oslocale::LCMAP_UPPERCASE, src);
}

std::u16string LocaleLowerCaseW(std::u16string_view src, TLocaleId locale) {
  if (locale == BuiltInLocaleId) return MapEach(src, LowerCaseLatin1W);
  return CheckedSystemCaseMap<std::u16string>(locale, oslocale::LCMAP_LOWERCASE, src);
}

// ----- ligatures and code pages -----

std::string ExpandLigaturesA(std::string_view src, TLocaleId locale) {
  if (locale == BuiltInLocaleId) return std::string(src);
  const auto folded = oslocale::FoldStringA(oslocale::MAP_EXPAND_LIGATURES, src);
  if (!folded) RaiseLastOSError();
  return *folded;
}

std::u16string ExpandLigaturesW(std::u16string_view src, TLocaleId locale) {
  if (locale == BuiltInLocaleId) return std::u16string(src);
  const auto folded = oslocale::FoldStringW(oslocale::MAP_EXPAND_LIGATURES, src);
  if (!folded) RaiseLastOSError();
  return *folded;
}

bool IsSingleByteTextW(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 256; });
}

bool IsAsciiTextW(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

std::string WideToCodePage(std::u16string_view src, unsigned codePage) {
  auto converted = oslocale::WideCharToMultiByte(codePage, src);
  if (!converted) RaiseLastOSError();
  return std::move(*converted);
}

// ----- locales and collation names -----

TLocaleId LocaleFromName(std::u16string_view name) {
  if (EqualIgnoringCase(name, BuiltInCollationName)) return BuiltInLocaleId;
  return FindLocaleByLanguageName(name);
}

TLocaleId FindLocaleByLanguageName(std::u16string_view name) {
  TLocaleId found = 0;  // the search's state lives in this call only
  oslocale::EnumSystemLocalesW([&](oslocale::LCID id) {
    const auto language = oslocale::GetLocaleInfoW(id, oslocale::LOCALE_SENGLANGUAGE);
    if (language && EqualIgnoringCase(*language, name)) found = id;
    return found == 0;
  });
  return found;
}

std::u16string LocaleToName(TLocaleId locale) {
  if (locale == BuiltInLocaleId) return std::u16string(BuiltInCollationName);
  auto name = oslocale::GetLocaleInfoW(locale, oslocale::LOCALE_SENGLANGUAGE);
  return name ? std::move(*name) : std::u16string();
}

unsigned LocaleAnsiCodePage(TLocaleId locale) {
  if (locale == BuiltInLocaleId) return 1252;
  const auto text = oslocale::GetLocaleInfoW(locale, oslocale::LOCALE_IDEFAULTANSICODEPAGE);
  if (!text) return 0;
  const std::string digits = Utf16ToUtf8(*text);
  unsigned codePage = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), codePage);
  return error == std::errc() && end == digits.data() + digits.size() ? codePage : 0;
}

bool TakeCollationSuffix(std::u16string& name, std::u16string_view suffix) {
  if (name.size() < suffix.size() ||
      !EqualIgnoringCase(std::u16string_view(name).substr(name.size() - suffix.size()), suffix))
    return false;
  name.resize(name.size() - suffix.size());
  return true;
}

bool ParseCollationName(std::u16string_view name, TLocaleId& locale, TStrCmpOptions& options) {
  if (name.empty() || EqualIgnoringCase(name, BuiltInCollationName)) {
    locale = BuiltInLocaleId;
    options = scoLigatureSensitive | scoAccentSensitive;
    return true;
  }
  std::u16string rest(name);
  // Read from the end: the accent suffix (absent: sensitive), then the case suffix (absent:
  // insensitive).
  bool accentSensitive = true;
  if (TakeCollationSuffix(rest, u"_AI"))
    accentSensitive = false;
  else
    TakeCollationSuffix(rest, u"_AS");
  bool caseSensitive = false;
  if (TakeCollationSuffix(rest, u"_CS"))
    caseSensitive = true;
  else
    TakeCollationSuffix(rest, u"_CI");
  locale = LocaleFromName(rest);
  options = static_cast<TStrCmpOptions>((accentSensitive ? scoAccentSensitive : 0) |
                                        (caseSensitive ? scoCaseSensitive : 0));
  return locale != 0;
}

namespace {
constexpr size_t kShortCodeLength = 3;

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}
}  // namespace

std::u16string CollationFromShortCode(std::u16string_view code) {
  if (code.empty()) return {};
  if (StartsWithIgnoringCase(BuiltInCollationName, code)) return std::u16string(BuiltInCollationName);
  std::u16string found;
  oslocale::EnumSystemLocalesW([&](oslocale::LCID id) {
    const auto language = oslocale::GetLocaleInfoW(id, oslocale::LOCALE_SENGLANGUAGE);
    if (language && StartsWithIgnoringCase(*language, code)) found = *language;
    return found.empty();
  });
  return found.empty() ? std::u16string(code) : found;
}

std::optional<std::u16string> CollationToShortCode(std::u16string_view name) {
  if (name.empty()) return std::u16string();
  TLocaleId locale = 0;
  TStrCmpOptions options = 0;
  if (!ParseCollationName(name, locale, options)) return std::nullopt;
  const std::u16string code = LocaleToName(locale).substr(0, kShortCodeLength);
  TLocaleId back = 0;
  TStrCmpOptions backOptions = 0;
  if (code.empty() || !ParseCollationName(CollationFromShortCode(code), back, backOptions) ||
      back != locale || backOptions != options)
    return std::nullopt;
  return code;
}
