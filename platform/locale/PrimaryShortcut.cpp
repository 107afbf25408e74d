#include "platform/locale/PrimaryShortcut.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucoleitr.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>
#include <unicode/uset.h>

#include <algorithm>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oslocale {

namespace {

struct SetCloser {
  void operator()(USet* s) const noexcept { uset_close(s); }
};
struct ElementsCloser {
  void operator()(UCollationElements* e) const noexcept { ucol_closeElements(e); }
};

// The characters that a contraction or a prefix context of the collator goes on after: every
// one but the last of each of its strings, as written there and in canonical decomposition
// (a single code point of the set counts too).
icu::UnicodeSet ContinuedCharacters(const UCollator* collator, UErrorCode& status) {
  icu::UnicodeSet characters;
  std::unique_ptr<USet, SetCloser> contractions(uset_openEmpty());
  ucol_getContractionsAndExpansions(collator, contractions.get(), nullptr, true, &status);
  if (U_FAILURE(status)) return characters;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return characters;
  const icu::UnicodeSet& set = *icu::UnicodeSet::fromUSet(contractions.get());
  for (int32_t i = 0; i < set.getRangeCount(); ++i) characters.add(set.getRangeStart(i), set.getRangeEnd(i));
  const auto addAllButLast = [&](const icu::UnicodeString& text) {
    const int32_t last = text.moveIndex32(text.length(), -1);
    characters.addAll(text.tempSubString(0, last));
  };
  icu::UnicodeSetIterator strings(set);
  strings.skipToStrings();
  while (strings.next()) {
    if (!strings.isString()) continue;
    const icu::UnicodeString& text = strings.getString();
    addAllButLast(text);
    addAllButLast(nfd->normalize(text, status));
  }
  return characters;
}

// The primary weight of a character that gives exactly one collation element with a
// primary weight and no continuation; 0 for any other.
std::uint16_t SinglePrimary(const UCollator* collator, char16_t c) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollationElements, ElementsCloser> elements(ucol_openElements(collator, &c, 1, &status));
  if (U_FAILURE(status)) return 0;
  std::uint16_t weight = 0;
  int primaries = 0;
  for (;;) {
    const int32_t element = ucol_next(elements.get(), &status);
    if (U_FAILURE(status)) return 0;
    if (element == UCOL_NULLORDER) break;
    // A continuation carries more bytes of a long weight.
    if ((element & 0xC0) == 0xC0) return 0;
    if (const std::uint16_t primary = std::uint16_t(ucol_primaryOrder(element)); primary != 0) {
      weight = primary;
      ++primaries;
    }
  }
  return primaries == 1 ? weight : 0;
}

}  // namespace

TPrimaryShortcut::TPrimaryShortcut(const UCollator* collator) {
  FJoinsNext.fill(true);
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
      ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE || U_FAILURE(status))
    return;
  UErrorCode reorderStatus = U_ZERO_ERROR;
  if (ucol_getReorderCodes(collator, nullptr, 0, &reorderStatus) != 0) return;
  const icu::UnicodeSet continued = ContinuedCharacters(collator, status);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return;
  for (char16_t c = 0; c < kTableEnd; ++c) {
    icu::UnicodeString characters(c);
    characters.append(nfd->normalize(characters, status));
    if (U_FAILURE(status)) return;
    FJoinsNext[c] = continued.containsSome(characters);
    // A character that begins with a combining mark may be reordered with the marks before it.
    if (FJoinsNext[c] || u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0) continue;
    if (const std::uint16_t weight = SinglePrimary(collator, c); weight > kEnded) FWeights[c] = weight;
  }
}

std::size_t TPrimaryShortcut::PlainCount() const {
  return std::size_t(std::count_if(FWeights.begin(), FWeights.end(), [](std::uint16_t w) { return w != kNotPlain; }));
}

std::size_t TPrimaryShortcut::FirstDifference(std::u16string_view s1, std::u16string_view s2) {
  const std::size_t n = std::min(s1.size(), s2.size());
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2.data() + i));
    if (const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(a, b))); same != 0xFFFF)
      return i + std::size_t(__builtin_ctz(~same)) / 2;
  }
#endif
  while (i < n && s1[i] == s2[i]) ++i;
  return i;
}

}  // namespace oslocale
