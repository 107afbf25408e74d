/*
 * Runs the book input checks over tables of texts and expected answers: the two ISBN rules first,
 * then the combined check with its messages and order, and last the integer inputs. A failing row
 * is identified by its text or its expected message.
 */
#include "app/core/books/BookChecks.h"

#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"

namespace {

TEST(BookChecks, IsbnRule) {
  // With X as the check character, 0-8044-2957-X sums to 199 + 10 = 209 = 19 * 11; a small x is
  // refused. The body 03064061529 adds 2 * 1 and 9 * 0 to the 130 of its first nine digits, so 132
  // passes with check digit 0 and 133 fails with 1.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"0-306-40615-2", true},   {u"0-306-40615-3", false}, {u" 0-306-40615-2 ", true},
      {u"963-1234-56-8", true},   {u"963-1234-56-7", false}, {u"0-8044-2957-X", true},
      {u"0-8044-2957-x", false},  {u"0306406152", false},    {u"", false},
      {u"0-306-40615-", false},   {u"0-306-40615-22", false},
      // The character before the check character is not examined; a body of 11 digits weighs
      // its 10th and 11th digits 1 and 0.
      {u"0-306-40615/2", true},   {u"03064061529-0", true},  {u"03064061529-1", false},
  };
  for (const auto& [isbn, valid] : cases) EXPECT_EQ(IsValidIsbn10(isbn), valid) << Utf16ToUtf8(isbn);
}

// The inputs take the rule above or 13 digits with the ISBN-13 check digit.
TEST(BookChecks, IsbnInputsAlsoTakeThirteenDigits) {
  // A text of 13 digits is tried by both rules and must fail both to be refused: 9789631234566
  // gives 357 under the first, no multiple of 11, and 131 under the second, no multiple of 10.
  const std::pair<const char16_t*, bool> cases[] = {
      {u"9789631234565", true},  {u" 9780306406157 ", true}, {u"9789631234566", false},
      {u"978963123456", false},  {u"978-963123456", false},  {u"97896312345650", false},
      {u"0-306-40615-2", true},  {u"0-306-40615-3", false},
  };
  for (const auto& [isbn, valid] : cases) EXPECT_EQ(IsValidIsbn(isbn), valid) << Utf16ToUtf8(isbn);
  EXPECT_EQ(CheckBookInputs({u"9789631234565", u"1", u"2", u"3", u"", u""}, TDateRule::StoredText), u"");
}

TEST(BookChecks, ChecksInTheirOrder) {
  struct Case {
    TBookCheckInputs inputs;
    TDateRule rule;
    // Compared as a zero-terminated string; kIsbnMessage.data() qualifies because the view covers
    // a whole literal.
    const char16_t* message;
  };
  // The second row breaks the ISBN, the prices, the condition and the date at once, and only the
  // ISBN message may come back. The rows after it each fail at most one check, so they show which
  // message belongs to which input.
  const Case cases[] = {
      {{u"", u"1", u"0", u"0", u"", std::u16string(kBlankDateMask)}, TDateRule::EntryMask, u""},
      {{u"123", u"", u"", u"", u"x", u""}, TDateRule::EntryMask, kIsbnMessage.data()},
      {{u"", u"1", u"2", u"   ", u"", u""}, TDateRule::EntryMask, u"A Besz.-i Ár, az Ár, és az Érték megadása kötelező !!!"},
      {{u"", u"1", u"2", u"3", u"10", u""}, TDateRule::EntryMask, u"A könyv állapota csak 0 - 9 közé eső érték lehet !!!"},
      {{u"", u"1", u"2", u"3", u"a", u""}, TDateRule::EntryMask, u"A könyv állapota csak 0 - 9 közé eső érték lehet !!!"},
      {{u"", u"1", u"2", u"3", u" ", std::u16string(kBlankDateMask)}, TDateRule::EntryMask, u""},
      {{u"", u"1", u"2", u"3", u"9", u"2026.03.  "}, TDateRule::EntryMask, u"Hibás a tárolás dátuma !!!"},
      // A date of no day is refused: it would be counted by the statistics of date ranges.
      {{u"", u"1", u"2", u"3", u"9", u"2026.13.45"}, TDateRule::EntryMask, u"Hibás a tárolás dátuma !!!\nNincs ilyen nap: 2026.13.45"},
      {{u"", u"1", u"2", u"3", u"9", u"2025.02.29"}, TDateRule::StoredText, u"Hibás a tárolás dátuma !!!\nNincs ilyen nap: 2025.02.29"},
      {{u"", u"1", u"2", u"3", u"9", u"2024.02.29"}, TDateRule::EntryMask, u""},
      {{u"", u"1", u"2", u"3", u"9", u""}, TDateRule::StoredText, u""},
      {{u"", u"1", u"2", u"3", u"9", u"2026.3.5"}, TDateRule::StoredText,
       u"Hibás a tárolás dátuma (Helyes formátum: ÉÉÉÉ.HH.NN) !!!"},
      {{u"", u"1", u"2", u"3", u"9", u"2026.03.05"}, TDateRule::StoredText, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckBookInputs(c.inputs, c.rule), c.message) << Utf16ToUtf8(c.message);
}

TEST(BookChecks, IntegerInputs) {
  EXPECT_EQ(CheckIntegerInputs({{u"Kiadás", u"  12"}, {u"Ár", u""}, {u"Érték", u"0"}}), u"");
  // Only the outer blanks are trimmed, so the one inside "19 9" makes it no whole number; the
  // message names the second input because the first passed.
  EXPECT_EQ(CheckIntegerInputs({{u"Kiadás", u"1"}, {u"Kiad. éve", u"19 9"}}), u"Hibás számérték: Kiad. éve !!!");
  EXPECT_EQ(CheckIntegerInputs({{u"Ár", u"-5"}}), u"Hibás számérték: Ár !!!");
  EXPECT_EQ(IntegerOfInput(u" 0042 "), 42);
}

}  // namespace
