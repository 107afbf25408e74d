#include "platform/locale/OsLocale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/locale/CodePage.h"
#include "platform/os/OsError.h"

namespace oslocale {

namespace {

constexpr unsigned kCompareFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE;
constexpr unsigned kAnsiFallbackCodePage = 1252;

struct LocaleEntry {
  LCID id;
  std::string icuName;
};

// The supported locales: every specific locale id ICU can name, ascending, built once.
const std::vector<LocaleEntry>& LocaleTable() {
  static const std::vector<LocaleEntry> table = [] {
    std::vector<LocaleEntry> entries;
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
      const LCID id = uloc_getLCID(uloc_getAvailable(i));
      // No id, a language-only id, or an alternate sort order (the sort id above bit 15).
      if ((id >> 10) == 0 || id > 0xFFFF) continue;
      char name[ULOC_FULLNAME_CAPACITY];
      UErrorCode status = U_ZERO_ERROR;
      uloc_getLocaleForLCID(id, name, sizeof name, &status);
      if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) continue;
      entries.push_back({id, name});
    }
    std::sort(entries.begin(), entries.end(),
              [](const LocaleEntry& a, const LocaleEntry& b) { return a.id < b.id; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const LocaleEntry& a, const LocaleEntry& b) { return a.id == b.id; }),
                  entries.end());
    return entries;
  }();
  return table;
}

// ICU's name of a supported locale; null (last error set) for any other id.
const char* IcuName(LCID locale) {
  const auto& table = LocaleTable();
  auto it = std::lower_bound(table.begin(), table.end(), locale,
                             [](const LocaleEntry& e, LCID id) { return e.id < id; });
  if (it == table.end() || it->id != locale) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return it->icuName.c_str();
}

template <class T>
std::optional<T> Fail() {
  os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
  return std::nullopt;
}

// The ANSI code page of a locale, from its language and (likely) script, as the platform
// assigns them; 0 for languages written only in Unicode.
unsigned AnsiCodePageOf(const char* icuName) {
  char language[ULOC_LANG_CAPACITY] = {};
  char full[ULOC_FULLNAME_CAPACITY] = {};
  char script[ULOC_SCRIPT_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(icuName, language, sizeof language, &status);
  uloc_addLikelySubtags(icuName, full, sizeof full, &status);
  uloc_getScript(full, script, sizeof script, &status);
  if (U_FAILURE(status)) return 0;
  const std::string_view lang(language), scr(script);
  struct ByLanguage {
    std::string_view language;
    unsigned codePage;
  };
  static constexpr ByLanguage kLatinExceptions[] = {
      {"cs", 1250}, {"hu", 1250}, {"pl", 1250}, {"ro", 1250}, {"sk", 1250}, {"sl", 1250},
      {"hr", 1250}, {"sq", 1250}, {"bs", 1250}, {"sr", 1250}, {"tk", 1250},
      {"tr", 1254}, {"az", 1254}, {"uz", 1254},
      {"et", 1257}, {"lv", 1257}, {"lt", 1257},
      {"vi", 1258},
  };
  if (scr == "Latn") {
    for (const auto& e : kLatinExceptions)
      if (e.language == lang) return e.codePage;
    return 1252;
  }
  if (scr == "Cyrl") return 1251;
  if (scr == "Grek") return 1253;
  if (scr == "Hebr") return 1255;
  if (scr == "Arab") return 1256;
  if (scr == "Thai") return 874;
  if (scr == "Jpan") return 932;
  if (scr == "Hans") return 936;
  if (scr == "Kore") return 949;
  if (scr == "Hant") return 950;
  return 0;
}

struct CollatorCloser {
  void operator()(UCollator* c) const noexcept { ucol_close(c); }
};

using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// A new collator for the locale and flags; nullptr (the thread's last error set) for an
// unknown locale.
CollatorPtr OpenCollator(LCID locale, unsigned flags) {
  const char* name = IcuName(locale);
  if (!name) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  CollatorPtr collator(ucol_open(name, &status));
  if (U_FAILURE(status)) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Case lives at the tertiary level and accents at the secondary one: ignoring case keeps
  // accents (secondary strength); ignoring accents but not case needs the separate case level.
  UColAttributeValue strength = UCOL_TERTIARY;
  if ((flags & kCompareFlags) == kCompareFlags)
    strength = UCOL_PRIMARY;
  else if (flags & NORM_IGNORECASE)
    strength = UCOL_SECONDARY;
  else if (flags & NORM_IGNORENONSPACE) {
    strength = UCOL_PRIMARY;
    ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &status);
  }
  ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &status);
  ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  if (U_FAILURE(status)) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return collator;
}

// The process's one collator per locale and flags, made at the first call for them and kept
// for the life of the process (a collator's comparisons and sort keys may run on several
// threads at once); nullptr (the thread's last error set) for an unknown locale.
UCollator* SharedCollator(LCID locale, unsigned flags) {
  static std::mutex guard;
  static auto* const shared = new std::map<std::pair<LCID, unsigned>, CollatorPtr>;
  const std::lock_guard lock(guard);
  const auto key = std::make_pair(locale, flags);
  if (auto it = shared->find(key); it != shared->end()) return it->second.get();
  CollatorPtr collator = OpenCollator(locale, flags);
  if (!collator) return nullptr;
  return shared->emplace(key, std::move(collator)).first->second.get();
}

// The shared collator of the locale and flags, found without the lock by a thread that has
// asked for it before.
UCollator* CollatorFor(LCID locale, unsigned flags) {
  thread_local std::map<std::pair<LCID, unsigned>, UCollator*> found;
  // A run of comparisons (a sort, an index search) asks for one collator again and again:
  // the last one found answers without a search.
  thread_local struct {
    LCID locale = 0;
    unsigned flags = 0;
    UCollator* collator = nullptr;
  } last;
  if (last.collator && last.locale == locale && last.flags == flags) return last.collator;
  const auto key = std::make_pair(locale, flags);
  auto it = found.find(key);
  if (it == found.end()) {
    UCollator* collator = SharedCollator(locale, flags);
    if (!collator) return nullptr;
    it = found.emplace(key, collator).first;
  }
  last = {locale, flags, it->second};
  return last.collator;
}

// ICU takes no null pointer even for an empty text.
const UChar* AsUChar(std::u16string_view s) {
  return reinterpret_cast<const UChar*>(s.empty() ? u"" : s.data());
}

struct Ligature {
  char16_t ch;
  std::u16string_view expansion;
};
constexpr Ligature kLigatures[] = {
    {u'\u00C6', u"AE"}, {u'\u00DF', u"ss"}, {u'\u00E6', u"ae"},
    {u'\u0132', u"IJ"}, {u'\u0133', u"ij"}, {u'\u0152', u"OE"}, {u'\u0153', u"oe"},
    {u'\u01C4', u"D\u017D"}, {u'\u01C5', u"D\u017E"}, {u'\u01C6', u"d\u017E"},
    {u'\u01C7', u"LJ"}, {u'\u01C8', u"Lj"}, {u'\u01C9', u"lj"},
    {u'\u01CA', u"NJ"}, {u'\u01CB', u"Nj"}, {u'\u01CC', u"nj"},
    {u'\u01F1', u"DZ"}, {u'\u01F2', u"Dz"}, {u'\u01F3', u"dz"},
    {u'\uFB00', u"ff"}, {u'\uFB01', u"fi"}, {u'\uFB02', u"fl"}, {u'\uFB03', u"ffi"},
    {u'\uFB04', u"ffl"}, {u'\uFB05', u"\u017Ft"}, {u'\uFB06', u"st"},
};

}  // namespace

int CompareStringW(LCID locale, unsigned flags, std::u16string_view s1, std::u16string_view s2) {
  if (flags & ~kCompareFlags) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return 0;
  }
  UCollator* collator = CollatorFor(locale, flags);
  if (!collator) return 0;
  const UCollationResult r =
      ucol_strcoll(collator, AsUChar(s1), static_cast<int32_t>(s1.size()),
                   AsUChar(s2), static_cast<int32_t>(s2.size()));
  return static_cast<int>(r) + CSTR_EQUAL;
}

// The first-level (primary) weights of the Latin characters (below kChars) and of the
// two-letter contractions among them (the Hungarian cs, sz, zs, ny, gy, ly, ty; the Czech
// ch), and the comparisons they decide without the collator.
//
// A collator orders two texts by their primary weights first, whatever its strength: a
// difference there decides before any accent or case. It reads a text in units from left to
// right: a character, or the longest contraction that starts with it. A unit that is a Latin
// character, or a two-letter contraction that no longer one extends, and whose collation
// elements hold one nonzero primary weight, in the first of them, adds exactly that weight.
// The characters below kChars are all starters (no combining class), so where no contraction
// can join the characters on either side of a place, the units of both texts start there and
// the text they share before it gives both the same elements. From the last such place at or
// before their first difference the texts are read unit by unit: the first two weights that
// differ decide, and so does a text that carries on with a weight where the other ends.
// Anything else (a longer contraction, a context mapping, an ignorable character, a character
// at or above kChars in or after a unit, equal weights to the end) is left to the collator.
class TSharedCollator::TPrimaryOrder {
public:
  static constexpr char16_t kChars = 0x180;  // Latin-1 and Latin Extended-A (ő, ű)

  // Decides nothing under settings that change what the primary weights say: shifted
  // variable characters (ignorable at the first level), numeric ordering, script reordering.
  explicit TPrimaryOrder(const UCollator* collator) {
    UErrorCode status = U_ZERO_ERROR;
    const bool plain = ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) == UCOL_NON_IGNORABLE &&
                       ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) == UCOL_OFF &&
                       ucol_getReorderCodes(collator, nullptr, 0, &status) == 0;
    std::vector<std::u16string> contractions, withContexts;
    if (!plain || U_FAILURE(status) || !ReadStrings(collator, false, contractions) ||
        !ReadStrings(collator, true, withContexts))
      return;
    for (const std::u16string& text : contractions) MarkContraction(text);
    // A character whose elements depend on the text before it is read by the collator only.
    std::ranges::sort(contractions);
    std::array<bool, kChars> inContext{};
    for (const std::u16string& text : withContexts)
      if (!std::ranges::binary_search(contractions, text))
        for (const char16_t c : text)
          if (c < kChars) inContext[c] = starts_[c] = continues_[c] = true;
    for (char16_t c = 1; c < kChars; ++c)
      if (!inContext[c] && u_getCombiningClass(c) == 0) primary_[c] = SinglePrimary(collator, std::u16string(1, c));
    if (!ReadPairs(collator, contractions)) primary_.fill(0);
  }

  // -1 or 1 where the primary weights order the texts, 0 where the collator must decide.
  int Decide(std::u16string_view s1, std::u16string_view s2) const {
    std::size_t from = FirstDifference(s1, s2, std::min(s1.size(), s2.size()));
    while (from > 0 && (Joined(s1, from) || Joined(s2, from))) --from;
    for (std::size_t at1 = from, at2 = from;;) {
      const bool end1 = at1 == s1.size(), end2 = at2 == s2.size();
      if (end1 || end2) {
        // One text carries on where the other ends: with a weight, it sorts after it.
        if (end1 && end2) return 0;
        return (end1 ? Read(s2, at2) : Read(s1, at1)).Primary != 0 ? (end1 ? -1 : 1) : 0;
      }
      const TUnit u1 = Read(s1, at1), u2 = Read(s2, at2);
      if (u1.Primary == 0 || u2.Primary == 0) return 0;
      if (u1.Primary != u2.Primary) return u1.Primary < u2.Primary ? -1 : 1;
      at1 += u1.Length;
      at2 += u2.Length;
    }
  }

private:
  // What a pair of characters is to the collator: no beginning of a contraction
  // (kNotPaired), a beginning of a longer one or a contraction of other than one weight
  // (kLeftToCollator), else the contraction's one primary weight.
  static constexpr std::uint32_t kNotPaired = 0, kLeftToCollator = 1;

  struct TUnit {
    std::uint32_t Primary = 0;  // 0: not read here
    std::size_t Length = 0;
  };

  // The collator's contractions (with its context mappings: WithContexts), each a text of
  // two or more characters; false when it cannot list them.
  static bool ReadStrings(const UCollator* collator, bool withContexts, std::vector<std::u16string>& texts) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<USet, decltype(&uset_close)> set(uset_openEmpty(), &uset_close);
    ucol_getContractionsAndExpansions(collator, set.get(), nullptr, withContexts, &status);
    if (U_FAILURE(status)) return false;
    const int32_t count = uset_getItemCount(set.get());
    for (int32_t i = 0; i < count; ++i) {
      UChar32 first = 0, last = 0;
      std::array<UChar, 64> text{};
      const int32_t length = uset_getItem(set.get(), i, &first, &last, text.data(), int32_t(text.size()), &status);
      // A range of single characters is no contraction the reading here knows: none decides.
      if (U_FAILURE(status) || length == 0 || length > int32_t(text.size())) return false;
      texts.emplace_back(reinterpret_cast<const char16_t*>(text.data()), std::size_t(length));
    }
    return true;
  }

  void MarkContraction(std::u16string_view text) {
    if (text[0] < kChars) starts_[text[0]] = true;
    for (const char16_t c : text.substr(1))
      if (c < kChars) continues_[c] = true;
  }

  // The weights of the pairs of Latin characters that begin a contraction, in a table of the
  // characters that start one by those that carry one on; false when there are too many.
  bool ReadPairs(const UCollator* collator, const std::vector<std::u16string>& contractions) {
    std::uint8_t starters = 0, followers = 0;
    for (char16_t c = 0; c < kChars; ++c) {
      if (starts_[c] && ++starters == 0) return false;
      if (continues_[c] && ++followers == 0) return false;
      starterSlot_[c] = starts_[c] ? starters : 0;
      followerSlot_[c] = continues_[c] ? followers : 0;
    }
    followers_ = followers;
    pairs_.assign(std::size_t(starters) * followers, kNotPaired);
    for (const std::u16string& text : contractions) {
      if (text[0] >= kChars || text[1] >= kChars) continue;
      std::uint32_t& pair = pairs_[PairIndex(text[0], text[1])];
      const std::uint32_t weight = text.size() == 2 ? SinglePrimary(collator, text) : 0;
      pair = pair == kNotPaired && weight > kLeftToCollator ? weight : kLeftToCollator;
    }
    return true;
  }

  std::size_t PairIndex(char16_t c, char16_t next) const {
    return std::size_t(starterSlot_[c] - 1) * followers_ + std::size_t(followerSlot_[next] - 1);
  }

  // The primary weight of Text read alone where its elements hold one nonzero primary weight,
  // in the first of them (an accented letter: its base letter's, then the accent's elements
  // without one); 0 otherwise. The iterator gives a weight longer than 16 bits in two
  // elements, the second marked as a continuation.
  static std::uint32_t SinglePrimary(const UCollator* collator, std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCollationElements, decltype(&ucol_closeElements)> elements(
        ucol_openElements(collator, AsUChar(text), int32_t(text.size()), &status), &ucol_closeElements);
    std::vector<std::uint32_t> read;
    for (int32_t order; U_SUCCESS(status) && (order = ucol_next(elements.get(), &status)) != UCOL_NULLORDER;)
      read.push_back(std::uint32_t(order));
    if (U_FAILURE(status) || read.empty()) return 0;
    std::uint32_t primary = read[0] & 0xFFFF0000u;
    std::size_t rest = 1;
    if (read.size() > 1 && (read[1] & 0xC0) == 0xC0) primary |= read[rest++] >> 16;
    for (; rest < read.size(); ++rest)
      if ((read[rest] & 0xFFFF0000u) != 0) return 0;
    return primary;
  }

  // Whether a contraction may join the characters before and at At (0 < At < the size).
  bool Joined(std::u16string_view s, std::size_t at) const {
    if (at >= s.size()) return false;
    const char16_t c = s[at], before = s[at - 1];
    return c >= kChars || before >= kChars || (continues_[c] && (starts_[before] || continues_[before]));
  }

  // The unit at At, where one starts: a pair that makes a contraction, else the character.
  // Its weight is 0 (not read here) where a character at or above kChars follows it.
  TUnit Read(std::u16string_view s, std::size_t at) const {
    const char16_t c = s[at];
    if (c >= kChars) return {};
    if (at + 1 == s.size()) return {primary_[c], 1};
    const char16_t next = s[at + 1];
    if (next >= kChars) return {};
    const std::uint32_t pair = starterSlot_[c] != 0 && followerSlot_[next] != 0 ? pairs_[PairIndex(c, next)] : kNotPaired;
    if (pair == kNotPaired) return {primary_[c], 1};
    if (pair == kLeftToCollator || (at + 2 < s.size() && s[at + 2] >= kChars)) return {};
    return {pair, 2};
  }

  // The first place below Common where the texts differ (Common where none does): past the
  // shared beginning four characters at a time, then one by one.
  static std::size_t FirstDifference(std::u16string_view s1, std::u16string_view s2, std::size_t common) {
    std::size_t at = 0;
    for (; at + 4 <= common; at += 4) {
      std::uint64_t a, b;
      std::memcpy(&a, s1.data() + at, sizeof a);
      std::memcpy(&b, s2.data() + at, sizeof b);
      if (a != b) break;
    }
    while (at < common && s1[at] == s2[at]) ++at;
    return at;
  }

  std::array<std::uint32_t, kChars> primary_{};
  std::array<bool, kChars> starts_{}, continues_{};
  // 1-based places of the characters in the table of pairs (0: none).
  std::array<std::uint8_t, kChars> starterSlot_{}, followerSlot_{};
  std::size_t followers_ = 0;
  std::vector<std::uint32_t> pairs_;
};

TSharedCollator::TSharedCollator(UCollator* collator)
    : collator_(collator), primaries_(std::make_unique<const TPrimaryOrder>(collator)) {}

TSharedCollator::~TSharedCollator() = default;

const TSharedCollator* TSharedCollator::For(LCID locale, unsigned flags) {
  if (flags & ~kCompareFlags) return nullptr;
  // One object per shared collator, kept as long, so that the pointers handed out stay valid
  // on every thread.
  static std::mutex guard;
  static auto* const objects = new std::map<UCollator*, std::unique_ptr<TSharedCollator>>;
  UCollator* collator = SharedCollator(locale, flags);
  if (!collator) return nullptr;
  const std::lock_guard lock(guard);
  std::unique_ptr<TSharedCollator>& object = (*objects)[collator];
  if (!object) object.reset(new TSharedCollator(collator));
  return object.get();
}

int TSharedCollator::Compare(std::u16string_view s1, std::u16string_view s2) const {
  if (const int decided = primaries_->Decide(s1, s2); decided != 0) return decided;
  return static_cast<int>(ucol_strcoll(collator_, AsUChar(s1), static_cast<int32_t>(s1.size()), AsUChar(s2),
                                       static_cast<int32_t>(s2.size())));
}

bool CollationKeyW(LCID locale, unsigned flags, std::u16string_view s, std::string& key) {
  if (flags & ~kCompareFlags) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return false;
  }
  UCollator* collator = CollatorFor(locale, flags);
  if (!collator) return false;
  // The key ends in a zero byte, its only one: left out, the bytes still order as the keys.
  const size_t at = key.size();
  int32_t room = int32_t(std::max<size_t>(32, 3 * s.size() + 8));
  for (;;) {
    key.resize(at + size_t(room));
    const int32_t length = ucol_getSortKey(collator, AsUChar(s), static_cast<int32_t>(s.size()),
                                           reinterpret_cast<uint8_t*>(key.data() + at), room);
    if (length <= room) {
      key.resize(at + size_t(std::max(length, 1) - 1));
      return true;
    }
    room = length;
  }
}

std::optional<std::u16string> LCMapStringW(LCID locale, unsigned flags, std::u16string_view src) {
  if ((flags != LCMAP_UPPERCASE && flags != LCMAP_LOWERCASE) || !IcuName(locale))
    return Fail<std::u16string>();
  std::u16string dest;
  dest.reserve(src.size());
  const auto length = static_cast<int32_t>(src.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(src.data(), i, length, c);
    c = flags == LCMAP_UPPERCASE ? u_toupper(c) : u_tolower(c);
    if (U_IS_BMP(c)) {
      dest += static_cast<char16_t>(c);
    } else {
      dest += static_cast<char16_t>(U16_LEAD(c));
      dest += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return dest;
}

std::optional<std::u16string> FoldStringW(unsigned flags, std::u16string_view src) {
  if (flags != MAP_EXPAND_LIGATURES) return Fail<std::u16string>();
  std::u16string dest;
  dest.reserve(src.size());
  for (char16_t ch : src) {
    const std::u16string_view expansion = LigatureExpansion(ch);
    if (expansion.empty())
      dest += ch;
    else
      dest += expansion;
  }
  return dest;
}

std::u16string_view LigatureExpansion(char16_t ch) {
  if (ch < 0xC6) return {};
  const auto it = std::find_if(std::begin(kLigatures), std::end(kLigatures),
                               [ch](const Ligature& l) { return l.ch == ch; });
  return it == std::end(kLigatures) ? std::u16string_view() : it->expansion;
}

std::optional<std::string> FoldStringA(unsigned flags, std::string_view src) {
  const auto wide = MultiByteToWideChar(kAnsiFallbackCodePage, src);
  if (!wide) return std::nullopt;
  const auto folded = FoldStringW(flags, *wide);
  if (!folded) return std::nullopt;
  return WideCharToMultiByte(kAnsiFallbackCodePage, *folded);
}

std::optional<std::u16string> GetLocaleInfoW(LCID locale, unsigned type) {
  const char* name = IcuName(locale);
  if (!name) return std::nullopt;
  if (type == LOCALE_IDEFAULTANSICODEPAGE) {
    const std::string digits = std::to_string(AnsiCodePageOf(name));
    return std::u16string(digits.begin(), digits.end());
  }
  if (type != LOCALE_SENGLANGUAGE) return Fail<std::u16string>();
  std::u16string text(64, u'\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(
        name, "en", reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || length >= static_cast<int32_t>(text.size())) {
      text.assign(static_cast<std::size_t>(length) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(status) || length <= 0) return Fail<std::u16string>();
    text.resize(static_cast<std::size_t>(length));
    return text;
  }
}

void EnumSystemLocalesW(const std::function<bool(LCID)>& callback) {
  for (const LocaleEntry& entry : LocaleTable())
    if (!callback(entry.id)) return;
}

}  // namespace oslocale
