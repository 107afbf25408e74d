#include "engine/foundation/text/vnCollation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr TLocaleId kHungarian = 0x040E;
constexpr TLocaleId kGerman = 0x0407;
constexpr TStrCmpOptions kQarnuDBOptions = scoLigatureSensitive | scoAccentSensitive;

// The same Latin-1 text as code page 1252 bytes, for the 8-bit twins.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

struct CompareCase {
  std::u16string_view s1, s2;
  TStrCmpOptions options;
  int expected;
};

TEST(vnCollation, BuiltInCollationInBothWidths) {
  const CompareCase cases[] = {
      {u"abc", u"ABC", 0, 0},
      {u"Straße", u"Strasse", 0, 0},
      {u"Straße", u"STRASSE", 0, 0},
      {u"ß", u"s", 0, 1},
      {u"Éva", u"eva", 0, 0},
      {u"a^b", u"a b", 0, 0},
      {u"a\x7F", u"az", 0, 1},
      {u"a\x7F", u"a\u00FF", 0, 1},
      {u"ab", u"abc", 0, -1},
      {u"", u"", 0, 0},
      {u"Æ", u"a", 0, 0},  // a plain fold, no expansion
      {u"×", u"x", 0, 1},  // symbols keep their codes
      // The options of "QarnuDB": ß is one letter, accents break ties.
      {u"Straße", u"Strasse", kQarnuDBOptions, -1},
      {u"Strase", u"Straße", kQarnuDBOptions, -1},
      {u"Muller", u"Müller", kQarnuDBOptions, -1},
      {u"Müller", u"Mùller", kQarnuDBOptions, 0},
      {u"Müller", u"Mullér", kQarnuDBOptions, 1},  // the earlier accent sorts after
      {u"Éva", u"eva", kQarnuDBOptions, 1},
      {u"Müller", u"Muller", 0, 0},
      // The same accented start in both texts breaks no tie; what follows it decides.
      {u"Müller Éva", u"Müller Eva", kQarnuDBOptions, 1},
      {u"Gärtner", u"Gärtnér", kQarnuDBOptions, -1},
      {u"Straße 1", u"Straße 2", kQarnuDBOptions, -1},
      {u"Straße", u"Straßen", 0, -1},
      {u"Maßstab", u"Massstab", 0, 0},
      // Case sensitive: plain code order after folding.
      {u"a", u"B", scoCaseSensitive, 1},
      {u"abc", u"ABC", scoCaseSensitive, 1},
      {u"é", u"E", scoCaseSensitive, 1},
  };
  for (const CompareCase& c : cases) {
    EXPECT_EQ(c.expected, BuiltInCompareW(c.s1, c.s2, c.options))
        << Narrow(c.s1) << " / " << Narrow(c.s2) << " options " << int(c.options);
    EXPECT_EQ(-c.expected, BuiltInCompareW(c.s2, c.s1, c.options));
    EXPECT_EQ(c.expected, BuiltInCompareA(Narrow(c.s1), Narrow(c.s2), c.options));
    EXPECT_EQ(c.expected, LocaleCompareW(c.s1, c.s2, c.options, BuiltInLocaleId));
  }
}

TEST(vnCollation, WideBuiltInKeepsCharactersAbove255) {
  EXPECT_EQ(-1, BuiltInCompareW(u"\u00FF", u"\u0100", 0));
  EXPECT_EQ(0, CompareTextBuiltIn(u"K_DATA", u"k_data"));
  EXPECT_EQ(0, CompareNamesBuiltIn(u"Größe", u"GROSSE"));
  EXPECT_EQ(-1, CompareShortTextBuiltIn("sys_", "SYS_a"));
}

// The Hungarian double-acute letters are accented letters like ö and ü: they sort with their
// base letters (not after Z), case-insensitively, and after them when accents count.
TEST(vnCollation, WideBuiltInSortsTheDoubleAcuteLettersAsTheirBaseLetters) {
  struct Case {
    const char16_t* s1;
    const char16_t* s2;
    TStrCmpOptions options;
    int expected;
  };
  const Case cases[] = {
      {u"ő", u"Ő", 0, 0},
      {u"ővári űrsula", u"Ővári Űrsula", scoAccentSensitive, 0},
      {u"Ővári", u"Pál", scoAccentSensitive, -1},
      {u"Űr", u"Vár", scoAccentSensitive, -1},
      {u"Ovari", u"Ővári", scoAccentSensitive, -1},
      {u"Ovari", u"Ővári", 0, 0},
      {u"őr", u"Öt", 0, -1},
      {u"ő", u"Ő", scoCaseSensitive, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, BuiltInCompareW(c.s1, c.s2, c.options)) << Narrow(c.s1) << " / " << Narrow(c.s2);
    EXPECT_EQ(-c.expected, BuiltInCompareW(c.s2, c.s1, c.options));
  }
}

TEST(vnCollation, TerminatedTexts) {
  using namespace std::string_view_literals;
  // A terminated 8-bit text sorts after every text that begins with it.
  EXPECT_EQ(1, LocaleCompareA("ab\0"sv, "abc", 0, BuiltInLocaleId));
  EXPECT_EQ(1, LocaleCompareA("ab\0"sv, "aa", 0, BuiltInLocaleId));
  EXPECT_EQ(-1, LocaleCompareA("ab\0"sv, "ac", 0, BuiltInLocaleId));
  EXPECT_EQ(-1, LocaleCompareA("abc", "ab\0"sv, 0, BuiltInLocaleId));
  EXPECT_EQ(0, LocaleCompareA("ab\0"sv, "AB\0"sv, 0, BuiltInLocaleId));
  EXPECT_EQ(1, CompareTerminatedA("ab\0"sv, "ab", 0, BuiltInLocaleId));
  // Accents are ignored against the prefix.
  EXPECT_EQ(1, LocaleCompareA("\xE9\0"sv, "eb", scoAccentSensitive, BuiltInLocaleId));
  // A terminated wide text equals every text that begins with it.
  EXPECT_EQ(0, LocaleCompareW(u"ab\0"sv, u"abc", 0, BuiltInLocaleId));
  EXPECT_EQ(0, LocaleCompareW(u"abc", u"ab\0"sv, 0, BuiltInLocaleId));
  EXPECT_EQ(1, LocaleCompareW(u"ab\0"sv, u"aa", 0, BuiltInLocaleId));
  EXPECT_EQ(-1, CompareTerminatedW(u"ab", u"b\0"sv, 0, BuiltInLocaleId));
  EXPECT_EQ(0, CompareTerminatedW(u"\0"sv, u"anything", 0, BuiltInLocaleId));
  // Several zeros: each one-sided step strips one, the both-sided step one of each.
  EXPECT_EQ(1, LocaleCompareA("ab\0\0"sv, "abc", 0, BuiltInLocaleId));
  EXPECT_EQ(1, LocaleCompareA("ab\0\0"sv, "ab\0"sv, 0, BuiltInLocaleId));
  EXPECT_EQ(0, LocaleCompareW(u"ab\0\0"sv, u"ab\0"sv, 0, BuiltInLocaleId));
  // A text of nothing but zeros (a damaged key) compares without exhausting the stack.
  const std::string zeros(200000, '\0');
  EXPECT_EQ(1, LocaleCompareA(zeros, "abc", 0, BuiltInLocaleId));
  EXPECT_EQ(-1, LocaleCompareA("abc", zeros, 0, BuiltInLocaleId));
  EXPECT_EQ(0, LocaleCompareW(std::u16string(200000, u'\0'), u"Straße", 0, BuiltInLocaleId));
  // Two views of one buffer, the longer one reaching past the shorter one's ligatures.
  const std::u16string_view buffer = u"ßß\0xyz"sv;
  EXPECT_EQ(0, LocaleCompareW(buffer.substr(0, 3), buffer, 0, BuiltInLocaleId));
  const std::string_view bytes = "\xDF\xDF\0xyz"sv;
  EXPECT_EQ(1, LocaleCompareA(bytes.substr(0, 3), bytes, 0, BuiltInLocaleId));
  // The same rules under an operating-system locale.
  EXPECT_EQ(1, LocaleCompareA("cs\0"sv, "csak", 0, kHungarian));
  EXPECT_EQ(0, LocaleCompareW(u"cs\0"sv, u"csak", 0, kHungarian));
}

TEST(vnCollation, KeyTextsEndAtTheirFirstZero) {
  using namespace std::string_view_literals;
  const CompareCase cases[] = {
      // A text of zeros (a damaged key) sorts after every text, and with every text of zeros.
      {u"\0\0\0"sv, u"", 0, 1},
      {u"\0\0\0"sv, u"Book a", 0, 1},
      {u"\0\0\0"sv, u"\0"sv, 0, 0},
      {u"\0ook ddd\0"sv, u"\0\0"sv, 0, 0},
      // A cut text sorts right after the texts that begin with its rest.
      {u"Book\0"sv, u"Book a", 0, 1},
      {u"Book\0"sv, u"BOOK", 0, 1},
      {u"Book\0"sv, u"Boon", 0, -1},
      {u"Book\0xyz"sv, u"Book\0"sv, 0, 0},
      {u"ab\0"sv, u"ac", 0, -1},
      {u"a\0"sv, u"ab\0"sv, 0, 1},  // the texts that begin with "ab" begin with "a" too
      {u"ab\0"sv, u"ac\0"sv, 0, -1},
      // The zero past the first characters.
      {u"Booklet \0"sv, u"Booklet a", 0, 1},
      {u"Booklet a\0"sv, u"Booklet \0"sv, 0, -1},
      // A zero among the first sixteen characters of a longer text (read eight at a time).
      {u"Short story\0 collections"sv, u"Short story collection", 0, 1},
      {u"Collected poems\0 and more"sv, u"Collected poet", 0, -1},
      {u"Collected poems and more, in three volumes\0"sv, u"Collected poems and more, in three volumes", 0, 1},
      // Accents are ignored against the rest; rests of the same texts order as they do.
      {u"\u00C9\0"sv, u"eb", kQarnuDBOptions, 1},
      {u"e\0"sv, u"\u00C9\0"sv, kQarnuDBOptions, -1},
      {u"e\0"sv, u"\u00C9a\0"sv, kQarnuDBOptions, 1},
      // Texts without a zero compare as ever.
      {u"M\u00FCller", u"Muller", kQarnuDBOptions, 1},
      {u"Stra\u00DFe", u"Strasse", 0, 0},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(Narrow(c.s1) + " / " + Narrow(c.s2) + " options " + std::to_string(c.options));
    EXPECT_EQ(c.expected, CompareKeyTextsW(c.s1, c.s2, c.options, BuiltInLocaleId));
    EXPECT_EQ(-c.expected, CompareKeyTextsW(c.s2, c.s1, c.options, BuiltInLocaleId));
    EXPECT_EQ(c.expected, CompareKeyTextsA(Narrow(c.s1), Narrow(c.s2), c.options, BuiltInLocaleId));
    EXPECT_EQ(c.expected, CompareKeyTextsW(c.s1, c.s2, c.options, kHungarian));
  }
  // Long runs of zeros cost one pass.
  const std::string zeros(200000, '\0');
  EXPECT_EQ(1, CompareKeyTextsA(zeros, "abc", 0, BuiltInLocaleId));
  EXPECT_EQ(0, CompareKeyTextsA(zeros, zeros.substr(1), 0, BuiltInLocaleId));
  EXPECT_EQ(-1, CompareKeyTextsW(u"Stra\u00DFe", std::u16string(200000, u'\0'), 0, BuiltInLocaleId));
}

// Texts of an index's keys, damaged ones among them, are one strict weak order in both
// widths: the same read from either side, and transitive for "before" and for "equal".
TEST(vnCollation, KeyTextsAreAStrictWeakOrder) {
  using namespace std::string_view_literals;
  const std::u16string_view texts[] = {
      u"", u"\0"sv, u"\0\0\0"sv, u"\0ook\0"sv, u"Book a", u"BOOK A", u"Book b", u"Book\0"sv,
      u"Book\0zz"sv, u"Boo\0"sv, u"Bookz", u"B\0"sv, u"\u00C9\0"sv, u"ea", u"\u00C9a", u"e\0"sv,
      u"\u00C9a\0"sv, u"\u00DF", u"ss", u"Stra\u00DFe\0"sv, u"Strasse", u"Strasse\0"sv, u"Z"};
  const struct {
    TStrCmpOptions options;
    TLocaleId locale;
  } collations[] = {{0, BuiltInLocaleId}, {kQarnuDBOptions, BuiltInLocaleId},
                    {scoCaseSensitive, BuiltInLocaleId}, {scoAccentSensitive, kHungarian}};
  for (const auto& collation : collations) {
    SCOPED_TRACE("options " + std::to_string(collation.options) + " locale " + std::to_string(collation.locale));
    const auto compare = [&](std::u16string_view a, std::u16string_view b) {
      const int r = CompareKeyTextsW(a, b, collation.options, collation.locale);
      EXPECT_EQ(r, CompareKeyTextsA(Narrow(a), Narrow(b), collation.options, collation.locale))
          << Narrow(a) << " / " << Narrow(b);
      return r;
    };
    for (std::u16string_view a : texts)
      for (std::u16string_view b : texts) {
        const int ab = compare(a, b);
        ASSERT_EQ(ab, -compare(b, a)) << Narrow(a) << " / " << Narrow(b);
        for (std::u16string_view c : texts) {
          const int bc = compare(b, c);
          if (ab > 0 || bc > 0) continue;
          // a <= b <= c: a <= c, and a < c when either step is strict.
          ASSERT_EQ(compare(a, c), std::min(ab, bc)) << Narrow(a) << " / " << Narrow(b) << " / " << Narrow(c);
        }
      }
  }
}

// Key bytes hold their characters at any offset: the first zero character is found at every
// length and position, at even and odd byte offsets, and two zero bytes of neighbouring
// characters (0x0041 then 0x4100) are no zero character.
TEST(vnCollation, FindsTheFirstZeroAmongWideCharactersAtAnyOffset) {
  constexpr std::size_t npos = std::u16string_view::npos;
  for (std::size_t count = 0; count <= 40; ++count)
    for (std::size_t zero = 0; zero <= count; ++zero) {  // zero == count: none
      std::u16string text(count, u'\u4100');
      for (std::size_t i = 0; i < count; i += 2) text[i] = u'\u0041';
      if (zero < count) text[zero] = 0;
      if (zero + 3 < count) text[zero + 3] = 0;  // a later zero does not count
      for (std::size_t offset : {0, 1}) {
        std::vector<std::uint8_t> bytes(offset + 2 * count + 1, 0);
        std::memcpy(bytes.data() + offset, text.data(), 2 * count);
        EXPECT_EQ(FindZeroWideChar(std::span(bytes).subspan(offset, 2 * count)), zero < count ? zero : npos)
            << "count " << count << " zero " << zero << " offset " << offset;
      }
    }
}

TEST(vnCollation, PrefixComparison) {
  std::size_t used = 99;
  EXPECT_EQ(0, LocaleComparePrefixW(u"abcdef", u"ABC", used, scoLigatureSensitive, BuiltInLocaleId));
  EXPECT_EQ(3u, used);
  EXPECT_EQ(-1, LocaleComparePrefixW(u"ab", u"abc", used, scoLigatureSensitive, BuiltInLocaleId));
  EXPECT_EQ(2u, used);
  EXPECT_EQ(1, LocaleComparePrefixW(u"abd", u"abc", used, scoLigatureSensitive, BuiltInLocaleId));
  // Without ligature sensitivity a ligature on either side counts for two characters.
  EXPECT_EQ(0, LocaleComparePrefixW(u"Strasse!", u"Straß", used, 0, BuiltInLocaleId));
  EXPECT_EQ(6u, used);
  EXPECT_EQ(0, LocaleComparePrefixW(u"Straße!", u"Strass", used, 0, BuiltInLocaleId));
  EXPECT_EQ(5u, used);
  EXPECT_EQ(0, LocaleComparePrefixA("Stra\xDF" "e!", "Strass", used, 0, BuiltInLocaleId));
  EXPECT_EQ(5u, used);
  EXPECT_EQ(-1, LocaleComparePrefixW(u"Stras", u"Straß", used, 0, BuiltInLocaleId));
  EXPECT_EQ(0, LocaleComparePrefixW(u"", u"", used, 0, BuiltInLocaleId));
  EXPECT_EQ(0u, used);
  EXPECT_EQ(0, LocaleComparePrefixW(u"Müllerné", u"muller", used, 0, kGerman));
  EXPECT_EQ(6u, used);
}

TEST(vnCollation, LikeMatching) {
  struct Case {
    std::u16string_view value, pattern;
    bool matches;
  } cases[] = {
      {u"abc", u"a%", true},     {u"abc", u"%c", true},      {u"abc", u"a_c", true},
      {u"abc", u"%", true},      {u"", u"%", true},          {u"a", u"a%%", false},
      {u"a", u"a%", true},       {u"abc", u"a_", false},     {u"abc", u"ABC", true},
      {u"abc", u"ab", false},    {u"ab", u"abc", false},     {u"", u"", true},
      {u"", u"_", false},        {u"a%", u"a\\%", true},     {u"ab", u"a\\%", false},
      {u"a_c", u"a\\_c", true},  {u"abc", u"a\\_c", false},  {u"a\\b", u"a\\\\b", true},
      {u"Éva", u"e%", true},     {u"xyzabc", u"%abc", true}, {u"abcabd", u"%ab_", true},
      {u"Straße", u"Stra_e", true},  // ß is one character for LIKE
      {u"Straße", u"Strasse", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, LocaleMatchPatternW(c.value, c.pattern, u'\\', u'%', u'_', 0, BuiltInLocaleId))
        << Narrow(c.value) << " LIKE " << Narrow(c.pattern);
    EXPECT_EQ(c.matches, LocaleMatchPatternA(Narrow(c.value), Narrow(c.pattern), '\\', '%', '_', 0,
                                             BuiltInLocaleId))
        << Narrow(c.value) << " LIKE " << Narrow(c.pattern);
  }
  // The collation's case and accent rules apply to literal runs.
  EXPECT_FALSE(LocaleMatchPatternW(u"Abc", u"a%", u'\\', u'%', u'_', scoCaseSensitive, BuiltInLocaleId));
  EXPECT_FALSE(LocaleMatchPatternW(u"Éva", u"Eva", u'\\', u'%', u'_', scoAccentSensitive, BuiltInLocaleId));
  EXPECT_FALSE(LocaleMatchPatternW(u"Éva", u"Eva", u'\\', u'%', u'_', scoAccentSensitive, kHungarian));
  EXPECT_TRUE(LocaleMatchPatternW(u"ÁRVÍZTŰRŐ tükörfúrógép", u"árvíz%gép", u'\\', u'%', u'_', 0, kHungarian));
  // Many jokers against a long value that does not match: remembered failures keep this
  // from taking exponential time.
  EXPECT_FALSE(LocaleMatchPatternW(std::u16string(400, u'a'), u"%a%a%a%a%a%a%a%b", u'\\', u'%', u'_', 0,
                                   BuiltInLocaleId));
  EXPECT_TRUE(LocaleMatchPatternW(std::u16string(400, u'a') + u"b", u"%a%a%a%a%a%a%a%b", u'\\', u'%', u'_',
                                  0, BuiltInLocaleId));
  // Other jokers; an escape at the pattern's end matches nothing more.
  EXPECT_TRUE(LocaleMatchPatternW(u"abc", u"a*?", u'!', u'*', u'?', 0, BuiltInLocaleId));
  EXPECT_FALSE(LocaleMatchPatternW(u"ab", u"ab\\", u'\\', u'%', u'_', 0, BuiltInLocaleId));
}

TEST(vnCollation, OperatingSystemLocalesCompare) {
  // Hungarian "cs" is one letter after "c"; German knows no such letter.
  EXPECT_EQ(1, LocaleCompareW(u"csak", u"cukor", 0, kHungarian));
  EXPECT_EQ(-1, LocaleCompareW(u"csak", u"cukor", 0, kGerman));
  // Options: case-insensitive and accent-sensitive when nothing is said.
  EXPECT_EQ(0, LocaleCompareW(u"Müller", u"MÜLLER", scoAccentSensitive, kGerman));
  EXPECT_EQ(1, LocaleCompareW(u"Müller", u"Muller", scoAccentSensitive, kGerman));
  EXPECT_EQ(0, LocaleCompareW(u"Müller", u"Muller", 0, kGerman));
  EXPECT_NE(0, LocaleCompareW(u"Müller", u"müller", scoCaseSensitive, kGerman));
  EXPECT_EQ(-1, LocaleCompareW(u"Müller", u"Mullerz", scoAccentSensitive | scoCaseSensitive, kGerman));
  // Chosen by collation name.
  TLocaleId locale;
  TStrCmpOptions options;
  ASSERT_TRUE(ParseCollationName(u"Hungarian_CS_AI", locale, options));
  EXPECT_EQ(0, LocaleCompareW(u"álmos", u"almos", options, locale));
  EXPECT_EQ(-1, LocaleCompareW(u"álmos", u"Almos", options, locale));
  EXPECT_EQ(1, LocaleCompareW(u"öböl", u"obol", options, locale));  // ö is a letter of its own
  EXPECT_EQ(1, LocaleCompareW(u"cseresznye", u"cukor", options, locale));
  ASSERT_TRUE(ParseCollationName(u"German", locale, options));
  EXPECT_EQ(-1, LocaleCompareW(u"Äpfel", u"Apfelz", options, locale));
  EXPECT_EQ(1, LocaleCompareW(u"Äpfel", u"apfel", options, locale));
  // 8-bit texts are 1252 under every locale: 0xFB is "û" (an accented u, equal to u when
  // accents are ignored), not the Hungarian letter "ű" it would be in code page 1250.
  EXPECT_EQ(0, LocaleCompareA("\xFBz", "uz", 0, kHungarian));
  EXPECT_EQ(1, LocaleCompareA("\xFBz", "uz", scoAccentSensitive, kHungarian));
  EXPECT_EQ("\xDBZ", LocaleUpperCaseA("\xFBz", kHungarian));
}

TEST(vnCollation, UnsupportedLocaleRaisesItsMessage) {
  try {
    LocaleCompareW(u"a", u"b", 0, 30583);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(u"Locale 30583 () is not supported on this computer.", e.Message());
  }
  EXPECT_THROW(LocaleCompareA("a", "b", 0, 30583), Exception);
  EXPECT_THROW(LocaleUpperCaseW(u"a", 30583), EOSError);
}

TEST(vnCollation, CaseMapping) {
  EXPECT_EQ(u"ÁRVÍZTűRő ß × ÷ \u0178", LocaleUpperCaseW(u"árvíztűrő ß × ÷ ÿ", BuiltInLocaleId));
  EXPECT_EQ(u"árvíztŰrŐ ß × ÷ ÿ", LocaleLowerCaseW(u"ÁRVÍZTŰRŐ ß × ÷ \u0178", BuiltInLocaleId));
  EXPECT_EQ("\xC1RV\xCDZ \xDF \x9F", LocaleUpperCaseA("\xE1rv\xEDz \xDF \xFF", BuiltInLocaleId));
  EXPECT_EQ("\xE1rv\xEDz \xFF \xD7", LocaleLowerCaseA("\xC1RV\xCDZ \x9F \xD7", BuiltInLocaleId));
  EXPECT_EQ(u"ÁRVÍZTŰRŐ", LocaleUpperCaseW(u"árvíztűrő", kHungarian));
  EXPECT_EQ(u"árvíztűrő", LocaleLowerCaseW(u"ÁRVÍZTŰRŐ", kHungarian));
  EXPECT_EQ("\xD5R", LocaleUpperCaseA("\xF5r", kHungarian));
  EXPECT_EQ(u"", LocaleUpperCaseW(u"", kHungarian));

  for (int c = 0; c < 256; ++c) {  // the 8-bit and wide maps agree on Latin-1
    const auto ch = static_cast<char16_t>(c);
    if (c == 0xFF || c == 0x9F) continue;
    EXPECT_EQ(UpCaseLatin1W(ch), static_cast<unsigned char>(UpCaseLatin1A(static_cast<char>(c)))) << c;
    EXPECT_EQ(LowerCaseLatin1W(ch), static_cast<unsigned char>(LowerCaseLatin1A(static_cast<char>(c)))) << c;
  }
  EXPECT_EQ(u'A', UpCaseAsciiW(u'a'));
  EXPECT_EQ(u'é', UpCaseAsciiW(u'é'));
}

// Collation keys order texts as the comparison does, and are the same bytes exactly where
// the texts compare equal: for every pair of a set of texts that differ in case, accents,
// the Hungarian double letters and length, under each option set of a system locale.
TEST(vnCollation, CollationKeysOrderAsTheComparison) {
  using namespace std::string_view_literals;
  const std::u16string_view texts[] = {u"",      u"a",       u"A",         u"\u00e1",  u"alma",  u"Alma",
                                       u"\u00c1LMA", u"alm",  u"cs",        u"csak",   u"cz",    u"d",
                                       u"k\u00f6rte", u"korte", u"K\u00d6RTE", u"\u0151r", u"\u00f6r", u"Zab 12",
                                       u"Zab 2", u"Stra\u00dfe", u"Strasse", u"x y"};
  const TStrCmpOptions optionSets[] = {0, scoCaseSensitive, scoAccentSensitive, scoCaseSensitive | scoAccentSensitive};
  for (const TLocaleId locale : {kHungarian, kGerman})
    for (const TStrCmpOptions options : optionSets)
      for (const std::u16string_view x : texts)
        for (const std::u16string_view y : texts) {
          std::string kx, ky;
          ASSERT_TRUE(CollationKeyW(x, options, locale, kx));
          ASSERT_TRUE(CollationKeyW(y, options, locale, ky));
          const int bytes = kx < ky ? -1 : (ky < kx ? 1 : 0);
          EXPECT_EQ(CompareKeyTextsW(x, y, options, locale), bytes)
              << Utf16ToUtf8(x) << " / " << Utf16ToUtf8(y) << " locale " << locale << " options " << int(options);
        }
  // Appended after what the key held.
  std::string key = "k";
  ASSERT_TRUE(CollationKeyW(u"alma", 0, kHungarian, key));
  EXPECT_EQ(key.front(), 'k');
  EXPECT_GT(key.size(), size_t(1));
  // Nothing for a text with a zero character or under the built-in collation.
  std::string none;
  EXPECT_FALSE(CollationKeyW(u"al\0ma"sv, 0, kHungarian, none));
  EXPECT_FALSE(CollationKeyW(u"alma", 0, BuiltInLocaleId, none));
  EXPECT_TRUE(none.empty());
}

TEST(vnCollation, LigaturesCodePagesAndSingleByteTexts) {
  EXPECT_EQ(u"Straße", ExpandLigaturesW(u"Straße", BuiltInLocaleId));
  EXPECT_EQ(u"Strasse AEsop", ExpandLigaturesW(u"Straße Æsop", kGerman));
  EXPECT_EQ("Strasse OEuvre", ExpandLigaturesA("Stra\xDF" "e \x8Cuvre", kGerman));
  EXPECT_TRUE(IsSingleByteTextW(u""));
  EXPECT_TRUE(IsSingleByteTextW(u"Árvíz ÿ"));
  EXPECT_FALSE(IsSingleByteTextW(u"tűz"));
  EXPECT_EQ("t?z \xE9", WideToCodePage(u"tűz é", 1252));
  EXPECT_EQ("t\xFBz", WideToCodePage(u"tűz", 1250));
  EXPECT_THROW(WideToCodePage(u"x", 4), EOSError);
}

// The plain-name equality must agree with the built-in comparison wherever it applies: every
// pair of characters below 0x80, alone and inside a name, and names of different lengths.
TEST(vnCollation, AsciiNamesCompareAsTheBuiltInCollation) {
  for (char16_t a = 0; a < 0x80; ++a)
    for (char16_t b = 0; b < 0x80; ++b) {
      const std::u16string one(1, a), other(1, b);
      const std::u16string name = u"Ab" + one + u"c", otherName = u"aB" + other + u"C";
      ASSERT_EQ(SameAsciiTextBuiltIn(one, other), CompareTextBuiltIn(one, other) == 0) << int(a) << " " << int(b);
      ASSERT_EQ(SameAsciiTextBuiltIn(name, otherName), CompareTextBuiltIn(name, otherName) == 0)
          << int(a) << " " << int(b);
    }
  EXPECT_TRUE(SameAsciiTextBuiltIn(u"", u""));
  EXPECT_TRUE(SameAsciiTextBuiltIn(u"Book^Id", u"BOOK ID"));
  EXPECT_FALSE(SameAsciiTextBuiltIn(u"Id", u"Ids"));
  EXPECT_FALSE(SameAsciiTextBuiltIn(u"Id", u""));
  EXPECT_TRUE(IsAsciiTextW(u""));
  EXPECT_TRUE(IsAsciiTextW(u"Book_Id ^\x7F"));
  EXPECT_FALSE(IsAsciiTextW(u"M\u00FCller"));
  EXPECT_FALSE(IsAsciiTextW(u"x\u0080"));
}

// A name with its fingerprint must be the same as another exactly when the built-in comparison
// finds them equal: plain names against plain ones (the fingerprint decides most), and names
// with accents or ligatures against plain and other such names (the comparison decides).
TEST(vnCollation, NamesWithFingerprintsAreTheSameAsTheBuiltInComparisonFinds) {
  const std::u16string names[] = {u"", u"Books", u"BOOKS", u"books ", u"Book^s", u"Book s", u"Book",
                                  u"AliasForT1", u"AliasForT10", u"aliasfort1", u"Größe", u"GROSSE", u"grosse",
                                  u"Grösse", u"Müller", u"Muller", u"Mueller", u"x\x7F", u"x\u0080", u"Tűz", u"TUZ"};
  for (const std::u16string& one : names)
    for (const std::u16string& other : names)
      EXPECT_EQ(TBuiltInName(one).Same(TBuiltInName(other)), CompareTextBuiltIn(one, other) == 0)
          << Narrow(one) << " / " << Narrow(other);
  EXPECT_TRUE(TBuiltInName(u"Größe").Same(TBuiltInName(u"GROSSE")));
  EXPECT_FALSE(TBuiltInName(u"AliasForT1").Same(TBuiltInName(u"AliasForT10")));
  EXPECT_EQ(TBuiltInName(u"Books").Text(), u"Books");
}

TEST(vnCollation, LocaleNames) {
  EXPECT_EQ(BuiltInLocaleId, LocaleFromName(u"QarnuDB"));
  EXPECT_EQ(kHungarian, LocaleFromName(u"Hungarian"));
  EXPECT_EQ(kGerman, FindLocaleByLanguageName(u"GERMAN"));
  EXPECT_EQ(0u, FindLocaleByLanguageName(u"Klingon"));
  EXPECT_EQ(0u, FindLocaleByLanguageName(u""));
  // Names of any length (nine letters and more included).
  EXPECT_EQ(u"Hungarian", LocaleToName(kHungarian));
  EXPECT_EQ(u"Portuguese", LocaleToName(LocaleFromName(u"Portuguese")));
  EXPECT_EQ(u"QarnuDB", LocaleToName(BuiltInLocaleId));
  EXPECT_EQ(u"", LocaleToName(30583));
  EXPECT_EQ(1252u, LocaleAnsiCodePage(BuiltInLocaleId));
  EXPECT_EQ(1250u, LocaleAnsiCodePage(kHungarian));
  EXPECT_EQ(1252u, LocaleAnsiCodePage(kGerman));
  EXPECT_EQ(0u, LocaleAnsiCodePage(30583));
}

TEST(vnCollation, FindLocaleByLanguageNameRunsOnManyThreads) {
  const std::u16string_view names[] = {u"Hungarian", u"German", u"Klingon", u"French"};
  const TLocaleId expected[] = {kHungarian, kGerman, 0, 0x040C};
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        if (FindLocaleByLanguageName(names[t]) != expected[t]) ++wrong[t];
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::vector<int>(4, 0), wrong);
}

TEST(vnCollation, CollationNames) {
  struct Case {
    std::u16string_view name;
    bool found;
    TLocaleId locale;
    TStrCmpOptions options;
  } cases[] = {
      {u"", true, BuiltInLocaleId, 6},
      {u"QarnuDB", true, BuiltInLocaleId, 6},
      {u"QarnuDB_CI_AS", true, BuiltInLocaleId, scoAccentSensitive},
      {u"qarnudb_cs_ai", true, BuiltInLocaleId, scoCaseSensitive},
      {u"Hungarian", true, kHungarian, scoAccentSensitive},
      {u"German_CS_AI", true, kGerman, scoCaseSensitive},
      {u"German_AI", true, kGerman, 0},
      {u"German_CS", true, kGerman, scoCaseSensitive | scoAccentSensitive},
      {u"hungarian_ci_as", true, kHungarian, scoAccentSensitive},
      {u"German_AS_CS", false, 0, scoCaseSensitive | scoAccentSensitive},  // wrong order
      {u"Klingon", false, 0, scoAccentSensitive},
      {u"_CS", false, 0, scoCaseSensitive | scoAccentSensitive},
  };
  for (const Case& c : cases) {
    TLocaleId locale = 1;
    TStrCmpOptions options = 0xFF;
    EXPECT_EQ(c.found, ParseCollationName(c.name, locale, options)) << Narrow(c.name);
    EXPECT_EQ(c.locale, locale) << Narrow(c.name);
    EXPECT_EQ(c.options, options) << Narrow(c.name);
  }
  std::u16string name = u"German_cs";
  EXPECT_TRUE(TakeCollationSuffix(name, u"_CS"));
  EXPECT_EQ(u"German", name);
  EXPECT_FALSE(TakeCollationSuffix(name, u"_CS"));
}

}  // namespace

TEST(Collation, ShortCodesOfTableHeaders) {
  const struct {
    std::u16string_view name, code, back;
  } cases[] = {{u"", u"", u""},
               {u"Hungarian", u"Hun", u"Hungarian"},
               {u"hungarian_ci_as", u"Hun", u"Hungarian"},
               {u"German", u"Ger", u"German"},
               {u"QarnuDB", u"Qar", u"QarnuDB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CollationToShortCode(c.name), std::u16string(c.code)) << Utf16ToUtf8(c.name);
    EXPECT_EQ(CollationFromShortCode(c.code), c.back) << Utf16ToUtf8(c.code);
  }
  // Options the code cannot carry, and names of no locale.
  for (std::u16string_view name : {u"Hungarian_CS", u"German_AI", u"QarnuDB_CI_AS", u"Nowhere"})
    EXPECT_EQ(CollationToShortCode(name), std::nullopt) << Utf16ToUtf8(name);
  EXPECT_EQ(CollationFromShortCode(u"Xq9"), u"Xq9");
}
