#pragma once
// The operating system's locale services as the engine uses them: locales named by 32-bit
// locale ids in the platform's numbering (0x040E Hungarian, 0x0407 German, ...), compared,
// case-mapped and described through ICU.
//
// Failures answer 0 or nothing and set the calling thread's last error (os::GetLastOsError)
// to ERROR_INVALID_PARAMETER, as the platform's calls did.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct UCollator;

namespace oslocale {

using LCID = std::uint32_t;

// Comparison flags and answers.
inline constexpr unsigned NORM_IGNORECASE = 0x0001;
inline constexpr unsigned NORM_IGNORENONSPACE = 0x0002;
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// Case-mapping flags.
inline constexpr unsigned LCMAP_LOWERCASE = 0x0100;
inline constexpr unsigned LCMAP_UPPERCASE = 0x0200;

// Folding flags.
inline constexpr unsigned MAP_EXPAND_LIGATURES = 0x2000;

// Locale information.
inline constexpr unsigned LOCALE_SENGLANGUAGE = 0x1001;
inline constexpr unsigned LOCALE_IDEFAULTANSICODEPAGE = 0x1004;

// Compares two texts under the locale's collation: CSTR_LESS_THAN, CSTR_EQUAL or
// CSTR_GREATER_THAN; 0 for an unknown locale or flags other than the two NORM_ ones.
// NORM_IGNORECASE ignores case, NORM_IGNORENONSPACE ignores accents.
int CompareStringW(LCID locale, unsigned flags, std::u16string_view s1, std::u16string_view s2);

// The collation CompareStringW compares by for one locale and flags, looked up once: a run
// of comparisons under one order (an index's) goes straight to it. One object per locale and
// flags serves every thread for the life of the process (a collator's comparisons may run on
// several threads at once).
class TSharedCollator {
public:
  // nullptr for an unknown locale or flags other than the two NORM_ ones.
  static const TSharedCollator* For(LCID locale, unsigned flags);
  // CompareStringW's answer less CSTR_EQUAL: -1, 0 or 1.
  int Compare(std::u16string_view s1, std::u16string_view s2) const;

  TSharedCollator(const TSharedCollator&) = delete;
  TSharedCollator& operator=(const TSharedCollator&) = delete;
  ~TSharedCollator();

private:
  class TPrimaryOrder;
  explicit TSharedCollator(UCollator* collator);
  UCollator* collator_;  // never closed: the object lives as long as the process
  // Decides, without the collator, the comparisons that the primary weights of Latin
  // characters and two-letter contractions settle (most differences between titles).
  std::unique_ptr<const TPrimaryOrder> primaries_;
};

// Appends to Key the collation key of S under the locale and flags that CompareStringW takes:
// two texts compare as their keys' bytes compare (byte by byte, the shorter first where one
// begins the other), and equal exactly where their keys are the same bytes. False (Key as it
// was) for an unknown locale or other flags.
bool CollationKeyW(LCID locale, unsigned flags, std::u16string_view s, std::string& key);

// Upper- or lower-cases a text character by character (LCMAP_UPPERCASE or LCMAP_LOWERCASE;
// the length never changes: ß stays ß). Nothing for an unknown locale or other flags.
std::optional<std::u16string> LCMapStringW(LCID locale, unsigned flags, std::u16string_view src);

// Expands ligatures (MAP_EXPAND_LIGATURES, the only flag taken): Æ to AE, ß to ss, Œ to OE,
// the Ĳ, Ǆ, Ǉ, Ǌ and Ǳ families and the Latin presentation forms ﬀ to ﬆ. Nothing for other
// flags.
std::optional<std::u16string> FoldStringW(unsigned flags, std::u16string_view src);
// The same for 8-bit texts in code page 1252 (Æ æ Œ œ ß expand).
std::optional<std::string> FoldStringA(unsigned flags, std::string_view src);
// What FoldStringW expands one character to; empty when it is no ligature.
std::u16string_view LigatureExpansion(char16_t ch);

// LOCALE_SENGLANGUAGE: the English name of the locale's language ("Hungarian"), of any
// length. LOCALE_IDEFAULTANSICODEPAGE: the locale's ANSI code page as decimal text ("1250"),
// "0" for a language written only in Unicode. Nothing for an unknown locale or type.
std::optional<std::u16string> GetLocaleInfoW(LCID locale, unsigned type);

// Calls Callback with every supported locale id (each one a specific locale, never a
// language-only id) in ascending order, until it answers false. Reentrant.
void EnumSystemLocalesW(const std::function<bool(LCID)>& callback);

}  // namespace oslocale
