#include "platform/locale/PrimaryShortcut.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/locale/OsLocale.h"

namespace {

using oslocale::TPrimaryShortcut;

struct CollatorCloser {
  void operator()(UCollator* c) const noexcept { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// A collator of an ICU locale at a strength, with the normalization the engine's collators use.
Collator Open(const char* locale, UColAttributeValue strength, bool caseLevel = false) {
  UErrorCode status = U_ZERO_ERROR;
  Collator collator(ucol_open(locale, &status));
  ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &status);
  ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  if (caseLevel) ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << locale;
  return collator;
}

// The collator's own comparison: the full path.
int Full(const UCollator* collator, std::u16string_view a, std::u16string_view b) {
  return int(ucol_strcoll(collator, reinterpret_cast<const UChar*>(a.data()), int32_t(a.size()),
                          reinterpret_cast<const UChar*>(b.data()), int32_t(b.size())));
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? std::string(1, char(c)) : "\\u" + std::to_string(unsigned(c));
  return out;
}

// Pairs that index searches meet, under the Hungarian collation: each one's shortcut answer
// (0: left to the collator) and the collator's order, which a settled answer must equal.
TEST(PrimaryShortcut, SettlesOnlyWhereTheFirstDifferenceIsPlain) {
  const Collator hungarian = Open("hu", UCOL_SECONDARY);
  const TPrimaryShortcut shortcut(hungarian.get());
  const struct {
    std::u16string_view a, b;
    int settled;
  } cases[] = {
      {u"Könyv 0001234", u"Könyv 0001240", -1},  // digits
      {u"Szép kert Pécs 12", u"Szép kert Pécs 123", -1},  // one ends, the other goes on with a digit
      {u"Arany hajnal 7", u"Arany hajnal 7", 0},  // equal texts
      {u"Szép kép", u"Szép kép ", -1},
      {u"Arany", u"Arany ", 0},   // a decomposed contraction goes on after y
      {u"Bab", u"Bib", -1},       // a before i, neither in a double letter
      {u"Bab", u"Bék", 0},        // the acute accent takes part in contractions
      {u"ab", u"áb", 0},          // the same primary weight: the accent is a later level's
      {u"Ab", u"ab", 0},          // case too
      {u"csak", u"cukor", 0},     // s and u after c: "cs" is one letter
      {u"Nagy", u"Nagz", 0},      // g y is "gy"
      {u"kő", u"ko", 0},          // ő is a letter of its own, built on o
      {u"ba", u"b\u0301a", 0},    // a combining mark
      {u"x\u0250", u"x\u0251", 0},  // beyond the table
      {u"Ünnep 9", u"Ünnep A", -1},  // digits before letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.a) + " / " + Utf8(c.b));
    EXPECT_EQ(c.settled, shortcut.Compare(c.a, c.b));
    EXPECT_EQ(-c.settled, shortcut.Compare(c.b, c.a));
    if (c.settled != 0) {
      EXPECT_EQ(c.settled, Full(hungarian.get(), c.a, c.b));
    }
  }
  EXPECT_GT(shortcut.PlainCount(), 40u);
}

// Random pairs that share a beginning and then differ, under several locales (double letters,
// letters of their own after a base letter, ligatures, numbers) and strengths: wherever the
// shortcut settles an order it is the collator's.
TEST(PrimaryShortcut, AgreesWithTheCollatorWhereItSettles) {
  const std::u16string pieces[] = {
      u"a", u"á", u"b", u"c", u"cs", u"ccs", u"ch", u"d", u"dz", u"dzs", u"e", u"é", u"g", u"gy", u"i", u"í",
      u"j", u"k", u"l", u"ll", u"ly", u"n", u"ny", u"o", u"ó", u"ö", u"ő", u"o\u0308", u"o\u030B", u"s", u"sz",
      u"ssz", u"t", u"ty", u"u", u"ü", u"ű", u"v", u"z", u"zs", u"aa", u"å", u"æ", u"ae", u"ß", u"ss", u"ij",
      u"ı", u"İ", u"ñ", u"ř", u"š", u"ș", u"A", u"CS", u"Gy", u"Ö", u" ", u"-", u"'", u",", u".", u"0", u"1",
      u"4", u"7", u"9", u"\uFDD1", u"\u0301", u"\u0323", u"\u0308", u"\u00AD", u"\t", u"\u0250", u"\u03B1", u"\u3042"};
  const char* const locales[] = {"hu", "de", "sv", "da", "cs", "es", "pl", "tr", "fr", "en", "nl", "sk", "ro"};
  const struct {
    UColAttributeValue strength;
    bool caseLevel;
  } strengths[] = {{UCOL_PRIMARY, false}, {UCOL_SECONDARY, false}, {UCOL_TERTIARY, false}, {UCOL_PRIMARY, true}};
  std::mt19937 random(20261215);
  const auto text = [&](int pieceCount) {
    std::u16string t;
    for (int i = 0; i < pieceCount; ++i) t += pieces[random() % std::size(pieces)];
    return t;
  };
  for (const char* locale : locales)
    for (const auto& strength : strengths) {
      SCOPED_TRACE(std::string(locale) + " strength " + std::to_string(int(strength.strength)));
      const Collator collator = Open(locale, strength.strength, strength.caseLevel);
      const TPrimaryShortcut shortcut(collator.get());
      int settled = 0;
      for (int n = 0; n < 20000; ++n) {
        const std::u16string shared = text(int(random() % 4));
        const std::u16string a = shared + text(int(random() % 3)), b = shared + text(int(random() % 3));
        const int r = shortcut.Compare(a, b);
        if (r == 0) continue;
        ++settled;
        ASSERT_EQ(r, Full(collator.get(), a, b)) << Utf8(a) << " / " << Utf8(b);
      }
      EXPECT_GT(settled, 2000);
    }
}

// Collators that order numbers by value or skip variable characters get no shortcut.
TEST(PrimaryShortcut, StaysOutOfNumericAndShiftedCollators) {
  UErrorCode status = U_ZERO_ERROR;
  const Collator numeric = Open("en", UCOL_TERTIARY);
  ucol_setAttribute(numeric.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
  EXPECT_EQ(0u, TPrimaryShortcut(numeric.get()).PlainCount());
  const Collator shifted = Open("en", UCOL_TERTIARY);
  ucol_setAttribute(shifted.get(), UCOL_ALTERNATE_HANDLING, UCOL_SHIFTED, &status);
  EXPECT_EQ(0u, TPrimaryShortcut(shifted.get()).PlainCount());
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(1, Full(numeric.get(), u"a10", u"a9"));
}

// The engine's comparison (which takes the shortcut after its first thousands of comparisons)
// answers as the collator alone, under each pair of flags, before and after.
TEST(PrimaryShortcut, CompareStringAnswersAsTheCollator) {
  using namespace oslocale;
  const struct {
    unsigned flags;
    UColAttributeValue strength;
    bool caseLevel;
  } settings[] = {{0, UCOL_TERTIARY, false},
                  {NORM_IGNORECASE, UCOL_SECONDARY, false},
                  {NORM_IGNORENONSPACE, UCOL_PRIMARY, true},
                  {NORM_IGNORECASE | NORM_IGNORENONSPACE, UCOL_PRIMARY, false}};
  const std::u16string texts[] = {u"Könyv 0001234", u"Könyv 0001240", u"Könyv 000124", u"könyv 0001240",
                                  u"Konyv 1",       u"Csendes út",    u"Cukros ház",   u"Szép kert Pécs 12",
                                  u"Szép kert",     u"Szep kert",     u"Zöld öböl 3",  u"Zsúfolt zongora 3",
                                  u"",              u"Új utca",       u"Ünnepi út 9",  u"Nagy gólya 10"};
  for (const auto& s : settings) {
    const Collator hungarian = Open("hu", s.strength, s.caseLevel);
    for (int round = 0; round < 20; ++round)
      for (const std::u16string& a : texts)
        for (const std::u16string& b : texts)
          ASSERT_EQ(Full(hungarian.get(), a, b), CompareStringW(0x040E, s.flags, a, b) - CSTR_EQUAL)
              << Utf8(a) << " / " << Utf8(b) << " flags " << s.flags << " round " << round;
  }
}

}  // namespace
