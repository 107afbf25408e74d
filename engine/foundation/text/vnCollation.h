#pragma once
// String comparison under collations. Every text the engine orders or matches (string
// values in indexes and conditions, table, column and index names, LIKE patterns,
// full-text words) is compared here.
//
// A collation name resolves to a locale id and comparison options. The locale is either
// the engine's built-in collation "QarnuDB" (BuiltInLocaleId), which gives the same order
// on every machine, or an operating-system locale named by its English language name
// ("Hungarian", "German"), compared by the platform's locale services.
//
// Comparisons answer -1, 0 or 1 (first text smaller, equal, greater). The 8-bit routines
// (suffix A) take 8-bit texts (code page 1252 for the built-in collation, the locale's ANSI
// code page otherwise), the wide ones (suffix W) UTF-16. A text ending in a zero character is
// "terminated" (CompareTerminatedA/W); index keys compare texts by CompareKeyTextsA/W.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace oslocale {
class TSharedCollator;
}

// Comparison options, held in one byte.
enum TStrCmpOption : std::uint8_t {
  scoCaseSensitive = 1,
  scoLigatureSensitive = 2,
  scoAccentSensitive = 4,
};
using TStrCmpOptions = std::uint8_t;

// A locale id in the platform's numbering, or BuiltInLocaleId; 0 is no locale.
using TLocaleId = std::uint32_t;
inline constexpr TLocaleId BuiltInLocaleId = 0x200;
inline constexpr std::u16string_view BuiltInCollationName = u"QarnuDB";

// ----- built-in collation -----

// The built-in collation: case-insensitive unless scoCaseSensitive; letters of 0x80-0xFF
// and the Hungarian Ő, ő, Ű, ű compare as their base letters, and with scoAccentSensitive a tie is broken by the first
// position where only one text has such a character (that text sorts after: Muller <
// Müller); "ß" compares as "ss" unless scoLigatureSensitive; "^" reads as a blank; 0x7F
// sorts after every other character. No allocation, no system call.
int BuiltInCompareA(std::string_view s1, std::string_view s2, TStrCmpOptions options);
int BuiltInCompareW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options);

// Whole names under the built-in collation without options (case, accents and ligatures
// ignored): column, enumeration and index names; named definitions, storage and query names;
// short 8-bit texts.
int CompareTextBuiltIn(std::u16string_view s1, std::u16string_view s2);
int CompareNamesBuiltIn(std::u16string_view s1, std::u16string_view s2);
int CompareShortTextBuiltIn(std::string_view s1, std::string_view s2);
// Whether CompareTextBuiltIn finds two texts of characters below 0x80 (IsAsciiTextW) equal:
// they are of one length and differ only in the case of a-z or in "^" against a blank. Names
// looked up often (a statement's parameters at every execution) compare so without the
// general reader.
bool SameAsciiTextBuiltIn(std::u16string_view s1, std::u16string_view s2);

// A name to be compared with many names under CompareTextBuiltIn (a table name looked up
// among a catalogue's relations), with a fingerprint made once: a name of characters below
// 0x80 has a nonzero one made from its characters as SameAsciiTextBuiltIn reads them, any
// other name 0. Two such names with different fingerprints differ without reading them.
class TBuiltInName {
public:
  TBuiltInName() = default;
  explicit TBuiltInName(std::u16string Text);
  const std::u16string& Text() const { return FText; }
  // CompareTextBuiltIn(Text(), Other.Text()) == 0.
  bool Same(const TBuiltInName& Other) const {
    if (FFingerprint != 0 && Other.FFingerprint != 0)
      return FFingerprint == Other.FFingerprint && SameAsciiTextBuiltIn(FText, Other.FText);
    return CompareTextBuiltIn(FText, Other.FText) == 0;
  }

private:
  std::u16string FText;
  std::uint64_t FFingerprint = 0;
};

// ----- zero characters -----

// The position of the first zero among the UTF-16 characters held as Bytes (Bytes.size() / 2
// of them, at any offset: key and record bytes are read in place), npos for none. A text with
// no zero character compares as index keys (CompareKeyTextsW) as LocaleCompareW compares it.
std::size_t FindZeroWideChar(std::span<const std::uint8_t> bytes);

// ----- locale comparison -----

// The engine's string comparison: terminated texts by CompareTerminatedA/W, the built-in
// locale by BuiltInCompareA/W, any other locale by the operating system (case and accent
// options honoured, the ligature option without effect). Raises Exception "Locale %d (%s)
// is not supported on this computer." when the system cannot compare under the locale.
int LocaleCompareA(std::string_view s1, std::string_view s2, TStrCmpOptions options,
                   TLocaleId locale);
int LocaleCompareW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options,
                   TLocaleId locale);

// The operating system's collation by which LocaleCompareW compares two texts without a zero
// character under the options and locale, looked up once for a run of comparisons (an index
// order's): its Compare answers as LocaleCompareW would. nullptr for the built-in locale and
// for one the system cannot compare under, whose texts go through LocaleCompareW (which
// raises for the latter).
const oslocale::TSharedCollator* SystemCollation(TStrCmpOptions options, TLocaleId locale);

// The options under which a text is compared with a terminated prefix, so that the texts
// that begin with the prefix lie together in the collation's order and the prefix bounds
// them (the upper bound of a LIKE range): accents are ignored, and under an
// operating-system locale, which tells case apart only after every other difference, case
// too. The built-in collation tells case apart at the character, so there case stays.
TStrCmpOptions PrefixRangeOptions(TStrCmpOptions options, TLocaleId locale);

// Texts of which one or both end in a zero character. Both: compared without their zeros.
// One: its text (without the zero) is taken as a prefix of the other (PrefixRangeOptions); a
// terminated 8-bit text sorts after every text that begins with it, a terminated wide text
// compares equal to every text that begins with it.
int CompareTerminatedA(std::string_view s1, std::string_view s2, TStrCmpOptions options,
                       TLocaleId locale);
int CompareTerminatedW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options,
                       TLocaleId locale);

// Texts as index keys hold them, where a damaged record may have left zero characters
// anywhere. A text is read up to its first zero character; one cut there sorts right after
// every text that begins with what remains (PrefixRangeOptions; the upper bound of a prefix
// range, as a stored zero-free text plus a zero makes it, in both widths), and of two cut
// texts the one whose rest the other's begins with sorts after it (two whose rests begin each
// other compare as their rests). Texts without a zero compare as LocaleCompareA/W compare
// them. Unlike the terminated-text rule (a text of zeros would equal every wide text) this is
// a strict weak order over texts of any characters, and it costs at most three comparisons
// of the texts' leading parts.
int CompareKeyTextsA(std::string_view s1, std::string_view s2, TStrCmpOptions options,
                     TLocaleId locale);
int CompareKeyTextsW(std::u16string_view s1, std::u16string_view s2, TStrCmpOptions options,
                     TLocaleId locale);

// The collation key of a text without a zero character under an operating-system locale,
// appended to Key: two such texts compare under CompareKeyTextsW (and LocaleCompareW) as
// their keys' bytes compare (byte by byte, the shorter first where one begins the other), and
// equal exactly where their keys are the same bytes. A sort or search of many texts then asks
// the collation once per text, not once per comparison. False (Key as it was) for a text
// with a zero character and under the built-in collation; raises as LocaleCompareW when the
// system cannot compare under the locale.
bool CollationKeyW(std::u16string_view s, TStrCmpOptions options, TLocaleId locale, std::string& key);

// Compares the beginning of Data with Pattern. With scoLigatureSensitive both are cut to
// the shorter length; without it Data is cut so that its ligature-expanded length matches
// the expanded pattern. A 0 with Data ending before the pattern's end becomes -1. UsedLen
// receives the number of Data characters compared.
int LocaleComparePrefixA(std::string_view data, std::string_view pattern, std::size_t& usedLen,
                         TStrCmpOptions options, TLocaleId locale);
int LocaleComparePrefixW(std::u16string_view data, std::u16string_view pattern,
                         std::size_t& usedLen, TStrCmpOptions options, TLocaleId locale);

// LIKE matching: AnyString matches any run of characters, AnyChar one character, and a
// character after Escape is taken literally; literal runs compare under the locale and
// options (with ligatures significant, so each pattern character meets one value character).
// An AnyString followed by more pattern needs at least one value character.
bool LocaleMatchPatternA(std::string_view value, std::string_view pattern, char escape,
                         char anyString, char anyChar, TStrCmpOptions options, TLocaleId locale);
bool LocaleMatchPatternW(std::u16string_view value, std::u16string_view pattern, char16_t escape,
                         char16_t anyString, char16_t anyChar, TStrCmpOptions options,
                         TLocaleId locale);

// ----- case mapping -----

// Under the built-in locale each character goes through UpCaseLatin1A/W or
// LowerCaseLatin1A/W; under another locale through the system's case mapping (the length
// never changes). A system failure raises EOSError with the system's text.
std::string LocaleUpperCaseA(std::string_view src, TLocaleId locale);
std::string LocaleLowerCaseA(std::string_view src, TLocaleId locale);
std::u16string LocaleUpperCaseW(std::u16string_view src, TLocaleId locale);
std::u16string LocaleLowerCaseW(std::u16string_view src, TLocaleId locale);

// Latin-1 case maps: a-z, 0xE0-0xF6 and 0xF8-0xFE go down by 32 and 0xFF becomes 0x9F
// (wide: U+0178); the lower-case maps are the reverse. ß, ×, ÷ and characters above U+00FF
// are unchanged. UpCaseAsciiW maps only a-z.
char UpCaseLatin1A(char ch);
char LowerCaseLatin1A(char ch);
char16_t UpCaseLatin1W(char16_t ch);
char16_t LowerCaseLatin1W(char16_t ch);
char16_t UpCaseAsciiW(char16_t ch);

// ----- ligatures and code pages -----

// A copy with ligatures expanded (Æ to AE, ß to ss ...); a plain copy under the built-in
// locale. The 8-bit form reads code page 1252.
std::string ExpandLigaturesA(std::string_view src, TLocaleId locale);
std::u16string ExpandLigaturesW(std::u16string_view src, TLocaleId locale);

// True when every character is below 256 (true for the empty text).
bool IsSingleByteTextW(std::u16string_view text);
// True when every character is below 0x80 (true for the empty text).
bool IsAsciiTextW(std::u16string_view text);

// Converts to a code page; characters it lacks become "?" (no look-alikes). An unknown code
// page raises EOSError.
std::string WideToCodePage(std::u16string_view src, unsigned codePage);

// ----- locales and collation names -----

// BuiltInLocaleId for "QarnuDB" (any case), else FindLocaleByLanguageName.
TLocaleId LocaleFromName(std::u16string_view name);
// The first supported system locale (in ascending id order) whose English language name
// equals Name ignoring case; 0 when none does. Reentrant.
TLocaleId FindLocaleByLanguageName(std::u16string_view name);
// "QarnuDB" for the built-in locale, else the English language name of the locale, of any
// length; the empty text for an unknown locale.
std::u16string LocaleToName(TLocaleId locale);
// 1252 for the built-in locale, else the locale's ANSI code page; 0 when it has none or the
// locale is unknown.
unsigned LocaleAnsiCodePage(TLocaleId locale);

// Removes Suffix from the end of Name when it ends with it (ignoring case); true then.
bool TakeCollationSuffix(std::u16string& name, std::u16string_view suffix);
// Resolves a collation name: empty or "QarnuDB" give the built-in locale with
// scoLigatureSensitive and scoAccentSensitive. Any other name may end in an accent suffix
// _AS or _AI (absent: sensitive), before which may stand a case suffix _CS or _CI (absent:
// insensitive); the rest names the locale (LocaleFromName) and the options are the suffixes'
// (never scoLigatureSensitive). True when a locale was found.
bool ParseCollationName(std::u16string_view name, TLocaleId& locale, TStrCmpOptions& options);

// Level 3 and 4 table headers keep a collation in 3 characters: the first three of its
// language name ("Hun" for Hungarian, "Qar" for the built-in collation); the empty name stays
// empty. The code of a collation name; none when the name carries options other than its
// locale's own (a suffix) or when the code would lead back to another locale.
std::optional<std::u16string> CollationToShortCode(std::u16string_view name);
// The collation name of a code: the language name of the first system locale (in ascending
// id order) whose English language name starts with it, ignoring case ("QarnuDB" for "Qar");
// a code that no name starts with comes back as it is (and resolves to no locale).
std::u16string CollationFromShortCode(std::u16string_view code);
