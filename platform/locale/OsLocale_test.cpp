/*
 * Checks the locale services against fixed expectations and checks two comparison routes against
 * each other. CompareStringW is first pinned down with known Hungarian and German answers, then
 * serves as the reference that TSharedCollator must match, on chosen pairs, on a full set of short
 * texts and on generated longer ones. The remaining tests cover failure answers, case mapping,
 * ligature folding, locale information, enumeration and concurrent comparison. Comparison results
 * pass through Cmp, which puts both routes on the same -1, 0, 1 scale.
 */
#include "platform/locale/OsLocale.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "platform/os/OsError.h"

namespace {

using namespace oslocale;

constexpr LCID kHungarian = 0x040E;
constexpr LCID kGerman = 0x0407;

// Shifts the answers 1, 2, 3 to -1, 0, 1, the scale of TSharedCollator::Compare. A failed
// comparison answers 0 and so comes out as -2, which no expected value here equals.
int Cmp(LCID locale, unsigned flags, std::u16string_view a, std::u16string_view b) {
  return CompareStringW(locale, flags, a, b) - CSTR_EQUAL;
}

TEST(OsLocale, HungarianOrdersItsDoubleLetters) {
  // "cs" is one letter after "c": csak sorts after cukor; in German it does not.
  EXPECT_EQ(1, Cmp(kHungarian, 0, u"csak", u"cukor"));
  // Without the contraction the second letters decide: s comes before u.
  EXPECT_EQ(-1, Cmp(kGerman, 0, u"csak", u"cukor"));
  // ö and ő sort with or right after o, so both words stay before p; ordering by code unit would
  // put them after it.
  EXPECT_EQ(-1, Cmp(kHungarian, 0, u"ösztön", u"pálya"));
  EXPECT_EQ(-1, Cmp(kHungarian, 0, u"őz", u"pálya"));
}

TEST(OsLocale, FlagsSelectCaseAndAccentSensitivity) {
  // The expected value is on Cmp's scale. Ignoring one kind of difference leaves the other in
  // force: with NORM_IGNORECASE, Müller against muller still gives 1 for the accent.
  struct Case {
    unsigned flags;
    std::u16string_view a, b;
    int expected;
  } cases[] = {
      {NORM_IGNORECASE | NORM_IGNORENONSPACE, u"Müller", u"muller", 0},
      {NORM_IGNORECASE, u"Müller", u"muller", 1},
      {NORM_IGNORECASE, u"MÜLLER", u"müller", 0},
      {NORM_IGNORENONSPACE, u"Müller", u"Muller", 0},
      {NORM_IGNORENONSPACE, u"Müller", u"müller", 1},
      {0, u"Muller", u"Müller", -1},
      {0, u"Müller", u"Mullerz", -1},  // accents only break ties
      {0, u"abc", u"abc", 0},
      {0, u"", u"a", -1},
      {0, u"e\u0301", u"é", 0},  // decomposed equals composed
  };
  // The shared collator of an index order compares as CompareStringW does.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Cmp(kGerman, c.flags, c.a, c.b)) << c.flags;
    const TSharedCollator* shared = TSharedCollator::For(kGerman, c.flags);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(c.expected, shared->Compare(c.a, c.b)) << c.flags;
  }
}

// The shared collator decides most comparisons from the characters' primary weights without
// the collator: its answers must be the collator's own (CompareStringW asks it for every
// comparison), as index orders stored on disk depend on them.
constexpr LCID kSwedish = 0x041D;
// These locales disagree on purpose: Czech sorts ch as a letter after h, and Swedish puts å after
// z, so one pair can need different answers in each.
constexpr LCID kCzech = 0x0405;
// The four combinations of the two accepted flags; any other bit makes For return nullptr.
constexpr unsigned kFlags[] = {0, NORM_IGNORECASE, NORM_IGNORENONSPACE, NORM_IGNORECASE | NORM_IGNORENONSPACE};

// Compares in both directions, so an answer that is right only one way round is caught. The ASSERT
// leaves just this helper, and the caller's loops go on with the next pair.
void ExpectSharedAnswersAsCollator(LCID locale, unsigned flags, std::u16string_view a, std::u16string_view b) {
  const TSharedCollator* shared = TSharedCollator::For(locale, flags);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(Cmp(locale, flags, a, b), shared->Compare(a, b)) << locale << " " << flags;
  EXPECT_EQ(Cmp(locale, flags, b, a), shared->Compare(b, a)) << locale << " " << flags;
}

TEST(OsLocale, SharedCollatorAnswersAsTheCollator) {
  const std::u16string longTitle(300, u'a');
  // No expected values are listed because they depend on the locale: csak against cukor is 1 in
  // Hungarian and -1 in German. CompareStringW supplies the right answer for each.
  const std::u16string pairs[][2] = {
      {u"", u""}, {u"", u"a"}, {u"a", u"b"}, {u"b", u"A"}, {u"a", u"\u00AD"}, {u"a\u00ADb", u"ab"},
      {u"Zöld ház 12", u"Zöld ház 123"}, {u"Zöld ház 129", u"Zöld ház 13"}, {u"Kert 7", u"Kert 7 "},
      {u"csak", u"cukor"}, {u"ccs", u"csc"}, {u"cz", u"cs"}, {u"dzsungel", u"dzeta"}, {u"dz", u"d"}, {u"dzsa", u"dzz"}, {u"Dzsa", u"Dzz"}, {u"ddzsa", u"ddzz"},
      {u"eccsa", u"ecz"}, {u"asszony", u"aszx"}, {u"kettyen", u"ketty"}, {u"szcs", u"szc"},
      {u"lyuk", u"lom"}, {u"lly", u"lyl"}, {u"nyár", u"nász"}, {u"Szép", u"Sötét"}, {u"Zsúfolt", u"Zöld"},
      {u"chata", u"hrad"}, {u"chata", u"dům"}, {u"Ch", u"H"},
      {u"őz", u"öz"}, {u"Őszi", u"Ötös"}, {u"űr", u"ür"}, {u"ő", u"o\u030B"}, {u"ö", u"o\u0308"},
      {u"Ünnepi", u"Utca"}, {u"Új", u"uj"}, {u"Éva", u"Eva"}, {u"é", u"e\u0301"}, {u"e\u0323\u0301", u"é\u0323"},
      {u"å", u"z"}, {u"aa", u"å"}, {u"ä", u"a\u0308"}, {u"ae", u"æ"}, {u"Æ", u"ÄE"},
      {u"Straße", u"Strasse"}, {u"ß", u"st"}, {u"ß", u"ss"}, {u"ĳ", u"ij"}, {u"ﬁ", u"fi"}, {u"œ", u"oe"},
      {u"MÜLLER", u"müller"}, {u"Muller", u"Müller"}, {u"Müller", u"Mullerz"}, {u"abc", u"ABD"},
      {u"a\u0000b", u"a"}, {u"a\u0000", u"a\u0000b"}, {u"10", u"9"}, {u"a-b", u"ab"}, {u"a b", u"a-b"},
      {u"\u0180", u"b"}, {u"b\u0180", u"b"}, {u"ĉ", u"c"}, {u"Ł", u"L"}, {u"ı", u"i"}, {u"ſ", u"s"},
      {longTitle, longTitle + u"b"}, {longTitle + u"c", longTitle + u"b"}, {longTitle + u"cs", longTitle + u"cz"},
  };
  for (const LCID locale : {kHungarian, kGerman, kSwedish, kCzech})
    for (const unsigned flags : kFlags)
      for (const auto& pair : pairs) ExpectSharedAnswersAsCollator(locale, flags, pair[0], pair[1]);
}

TEST(OsLocale, SharedCollatorAnswersAsTheCollatorForEveryShortText) {
  // Every text of up to two characters from letters that start or carry on contractions,
  // accented letters, decomposed accents, ligatures, an ignorable character, digits and a
  // character above the Latin ones, against every other.
  const std::u16string_view letters = u"acCszZyhdöőóoé\u0308\u0301ßæ\u00AD 19\u0180";
  // Starts with the empty text, then adds 23 single letters and 23 * 23 pairs: 553 texts, so
  // 305,809 comparisons for each locale and flags. Both orders of a pair and each text against
  // itself are included.
  std::vector<std::u16string> texts{u""};
  for (const char16_t first : letters) {
    texts.push_back(std::u16string(1, first));
    for (const char16_t second : letters) texts.push_back(std::u16string{first, second});
  }
  for (const LCID locale : {kHungarian, kSwedish})
    for (const unsigned flags : {0u, NORM_IGNORECASE}) {
      const TSharedCollator* shared = TSharedCollator::For(locale, flags);
      ASSERT_NE(shared, nullptr);
      // Mismatches are counted and checked once, so a broken order gives one failure line rather
      // than thousands.
      int wrong = 0;
      for (const std::u16string& a : texts)
        for (const std::u16string& b : texts) wrong += shared->Compare(a, b) != Cmp(locale, flags, a, b);
      EXPECT_EQ(0, wrong) << locale << " " << flags;
    }
}

TEST(OsLocale, SharedCollatorAnswersAsTheCollatorForLongerTexts) {
  // Texts of up to eight characters from the same letters, each against one that shares a
  // beginning of it and then goes its own way: differences deep in the texts, after
  // contractions and accents that both share.
  const std::u16string_view letters = u"acCszZyhdgnltöőóoéuü\u0308ßæ\u00AD 19\u0180";
  // The fixed seed makes a failure repeatable on the same build. Letters are picked with % because
  // the standard library's distributions may give different results between implementations.
  std::mt19937 random(20261217);
  const auto text = [&](std::size_t length) {
    std::u16string made;
    while (made.size() < length) made += letters[random() % letters.size()];
    return made;
  };
  for (const LCID locale : {kHungarian, kCzech})
    for (const unsigned flags : kFlags) {
      const TSharedCollator* shared = TSharedCollator::For(locale, flags);
      ASSERT_NE(shared, nullptr);
      int wrong = 0;
      for (int i = 0; i < 20000; ++i) {
        const std::u16string a = text(random() % 9);
        // The + 1 lets b keep all of a, and keeps the divisor above zero when a is empty. With a
        // five characters long, b shares 0 to 5 of them and adds 0 to 3 more; sharing all and
        // adding none gives equal texts.
        const std::u16string b = a.substr(0, random() % (a.size() + 1)) + text(random() % 4);
        wrong += shared->Compare(a, b) != Cmp(locale, flags, a, b);
      }
      EXPECT_EQ(0, wrong) << locale << " " << flags;
    }
}

TEST(OsLocale, SharedCollatorIsOneObjectForEveryThread) {
  const TSharedCollator* hungarian = TSharedCollator::For(kHungarian, 0);
  ASSERT_NE(hungarian, nullptr);
  EXPECT_EQ(hungarian, TSharedCollator::For(kHungarian, 0));
  EXPECT_NE(hungarian, TSharedCollator::For(kHungarian, NORM_IGNORECASE));
  const TSharedCollator* fromThread = nullptr;
  // The join comes before fromThread is read, so the write is complete and visible, and the
  // captured local outlives the thread.
  std::thread([&] { fromThread = TSharedCollator::For(kHungarian, 0); }).join();
  EXPECT_EQ(hungarian, fromThread);
  // Still sound after the thread that asked for it ended.
  EXPECT_EQ(1, hungarian->Compare(u"csak", u"cukor"));
}

TEST(OsLocale, UnknownLocaleOrFlagsFail) {
  // Cleared first, so the code read below must come from the failing call and not from earlier
  // work on this thread.
  os::SetLastOsError(0);
  EXPECT_EQ(0, CompareStringW(0x0200, 0, u"a", u"b"));
  EXPECT_EQ(os::ERROR_INVALID_PARAMETER, os::GetLastOsError());
  EXPECT_EQ(0, CompareStringW(kGerman, 0x1000, u"a", u"b"));
  EXPECT_EQ(nullptr, TSharedCollator::For(0x0200, 0));
  EXPECT_EQ(nullptr, TSharedCollator::For(kGerman, 0x1000));
  // Each failing call has a single bad argument, so a rejection can't be credited to the wrong
  // one.
  EXPECT_FALSE(LCMapStringW(0x0200, LCMAP_UPPERCASE, u"a"));
  EXPECT_FALSE(LCMapStringW(kGerman, 0, u"a"));
  EXPECT_FALSE(GetLocaleInfoW(0, LOCALE_SENGLANGUAGE));
  EXPECT_FALSE(FoldStringW(0, u"a"));
}

TEST(OsLocale, CaseMappingKeepsLength) {
  // Full Unicode uppercasing would turn ß into SS and make 17 characters of these 16.
  EXPECT_EQ(u"ÁRVÍZTŰRŐ STRAßE", LCMapStringW(kHungarian, LCMAP_UPPERCASE, u"árvíztűrő straße"));
  EXPECT_EQ(u"árvíztűrő", LCMapStringW(kHungarian, LCMAP_LOWERCASE, u"ÁRVÍZTŰRŐ"));
  // Empty input succeeds with an empty text, which is distinct from the empty optional of a
  // failure.
  EXPECT_EQ(u"", LCMapStringW(kHungarian, LCMAP_LOWERCASE, u""));
}

TEST(OsLocale, LigaturesExpand) {
  EXPECT_EQ(u"Strasse AEsop oeuvre office", FoldStringW(MAP_EXPAND_LIGATURES, u"Straße Æsop œuvre o\uFB03ce"));
  EXPECT_EQ(u"LJubljana", FoldStringW(MAP_EXPAND_LIGATURES, u"\u01C7ubljana"));
  // The literal is split after \xDF because a hex escape takes every hex digit that follows, and e
  // is one. The s after \xC6 is not, so no split is needed there.
  EXPECT_EQ("Strasse AEsop", FoldStringA(MAP_EXPAND_LIGATURES, "Stra\xDF" "e \xC6sop"));
}

TEST(OsLocale, LocaleInformation) {
  EXPECT_EQ(u"Hungarian", GetLocaleInfoW(kHungarian, LOCALE_SENGLANGUAGE));
  EXPECT_EQ(u"German", GetLocaleInfoW(kGerman, LOCALE_SENGLANGUAGE));
  EXPECT_EQ(u"1250", GetLocaleInfoW(kHungarian, LOCALE_IDEFAULTANSICODEPAGE));
  EXPECT_EQ(u"1252", GetLocaleInfoW(kGerman, LOCALE_IDEFAULTANSICODEPAGE));
  EXPECT_EQ(u"1251", GetLocaleInfoW(0x0419, LOCALE_IDEFAULTANSICODEPAGE));  // Russian
  EXPECT_EQ(u"932", GetLocaleInfoW(0x0411, LOCALE_IDEFAULTANSICODEPAGE));   // Japanese
  // "0" is a successful answer, not the empty optional given for an unknown locale.
  EXPECT_EQ(u"0", GetLocaleInfoW(0x0439, LOCALE_IDEFAULTANSICODEPAGE));     // Hindi
}

TEST(OsLocale, EnumerationIsAscendingSpecificAndStoppable) {
  std::vector<LCID> ids;
  EnumSystemLocalesW([&](LCID id) {
    ids.push_back(id);
    return true;
  });
  // Stops here on a short list; the checks below would pass on an empty one without testing
  // anything.
  ASSERT_GT(ids.size(), 50u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Looks only at neighbours, which is enough in a sorted list: together the two checks mean
  // strictly ascending ids.
  EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end()));
  for (LCID id : ids) {
    // The bits above the low ten hold the sublanguage: 0x040E >> 10 is 1, while the language-only
    // 0x000E gives 0.
    EXPECT_NE(0u, id >> 10) << id;
    EXPECT_LE(id, 0xFFFFu) << id;
  }
  EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), kHungarian));

  int calls = 0;
  // Answers true twice and false on the third call, so a count above 3 would mean that the
  // enumeration ran on after being told to stop.
  EnumSystemLocalesW([&](LCID) { return ++calls < 3; });
  EXPECT_EQ(3, calls);
}

TEST(OsLocale, ComparesOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One counter per thread, so the threads write to separate elements and need no lock.
  std::vector<int> wrong(4, 0);
  // The shared collator too: one object compares on all threads at once.
  const TSharedCollator* shared = TSharedCollator::For(kHungarian, NORM_IGNORECASE);
  // Must come before any thread starts: returning from the test with unjoined threads would
  // terminate the process.
  ASSERT_NE(shared, nullptr);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong, shared] {
      for (int i = 0; i < 200; ++i) {
        // Odd threads use Hungarian and even ones German, so two locales are compared under at the
        // same time.
        if (CompareStringW(t % 2 ? kHungarian : kGerman, NORM_IGNORECASE, u"éva", u"ÉVA") != CSTR_EQUAL)
          ++wrong[t];
        if (shared->Compare(u"éva", u"ÉVA") != 0 || shared->Compare(u"csak", u"cukor") != 1) ++wrong[t];
      }
    });
  // The counters may be read only after every thread has been joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::vector<int>(4, 0), wrong);
}

}  // namespace
