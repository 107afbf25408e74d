/*
 * Pins down the text helpers by fixed examples and checks the byte-buffer readers against texts
 * laid out in memory at chosen offsets. Many helpers change their argument in place, so within a
 * test the same variable runs through several calls and each expectation builds on the lines
 * before it. The field list checks depend on call order too, through a position the calls move on.
 * The reader tests write known characters into a byte vector, read them back through a view class
 * and compare both the characters and, where it is reported, the zero found.
 */
#include "engine/foundation/text/QdbString.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/foundation/text/vnCollation.h"
#include "platform/rtl/Exceptions.h"

TEST(QdbStringPadding, PadFitAndTrim) {
  std::string s = "abcdef";
  PadLeftTo(s, 3, '*');
  EXPECT_EQ(s, "abc");
  PadLeftTo(s, 5, '*');
  EXPECT_EQ(s, "**abc");

  // The literal is split because a hex escape takes every hex digit that follows: unsplit, "bcd"
  // would become part of the character code.
  std::string ctl = "a\x01" "bcd";
  int count = 0;
  // Printable are a, b, c and d, so d and c are cut from the end until two remain; the control
  // character between a and b stays and is not counted.
  FitShortStrWidth(ctl, 2, count);
  EXPECT_EQ(ctl, "a\x01" "b");
  EXPECT_EQ(count, 2);
  std::string right = "a\x01";
  PadRightShortStr(right, 3, '.');
  EXPECT_EQ(right, "a\x01..");  // the control character does not count
  std::string left = "xyz";
  PadLeftShortStr(left, 5, ' ');
  EXPECT_EQ(left, "  xyz");
  std::string wide(250, 'x');
  // Width 300 asks for 50 blanks, but the 255 byte limit of a short string leaves room for 5.
  PadRightShortStr(wide, 300, ' ');
  EXPECT_EQ(wide.size(), 255u);

  // Five characters are missing, and the fill starts at its own first character whatever the
  // text's length: x, y, z, x, y.
  EXPECT_EQ(RepeatFillToLength(u"ab", u"xyz", 7), u"abxyzxy");
  EXPECT_EQ(RepeatFillToLength(u"ab", u"", 7), u"ab");
  std::u16string t = u"--a-b--";
  TrimLeftChar(t, u'-');
  EXPECT_EQ(t, u"a-b--");
  TrimRightChar(t, u'-');
  EXPECT_EQ(t, u"a-b");
  std::u16string r = u"aaaa";
  ReplaceSubstring(r, u"aa", u"b");
  EXPECT_EQ(r, u"bb");
  ReplaceSubstring(r, u"", u"x");
  EXPECT_EQ(r, u"bb");
}

TEST(QdbStringClasses, LettersAndWordCharacters) {
  for (char16_t c : std::u16string(u"aZäÖüß")) EXPECT_TRUE(IsLetterCharW(c)) << int(c);
  // The last character, ő, is U+0151 and lies outside code page 1252, unlike ö and ü.
  for (char16_t c : std::u16string(u"é1_ő")) EXPECT_FALSE(IsLetterCharW(c)) << int(c);
  for (char16_t c : std::u16string(u"-9@x_Üö")) EXPECT_TRUE(IsWordCharW(c)) << int(c);
  for (char16_t c : std::u16string(u" .éő")) EXPECT_FALSE(IsWordCharW(c)) << int(c);
  EXPECT_TRUE(IsWordCharA('\xE4'));   // ä
  EXPECT_FALSE(IsWordCharA('\xE9'));  // é
  EXPECT_TRUE(IsPrintableLatin1(0xFF));
  EXPECT_FALSE(IsPrintableLatin1(0x100));
  EXPECT_TRUE(IsDigitA('7'));
}

TEST(QdbStringEntities, EncodeXmlEntities) {
  std::u16string s = u"<a&b>";
  EXPECT_EQ(EncodeXmlEntities(s, u""), 0);
  EXPECT_EQ(s, u"&lt;a&amp;b&gt;");
  std::u16string t = u"é ã \"ő\u00A2";
  // Only the blank is allowed. é has a named reference, ã has none and becomes its decimal code
  // 227, and ő stays because it lies above 255.
  EncodeXmlEntities(t, u" ");
  EXPECT_EQ(t, u"&eacute; &#227; &quot;ő&cslash;");
  std::u16string kept = u"a<b";
  EncodeXmlEntities(kept, u"<");
  EXPECT_EQ(kept, u"a<b");
}

TEST(QdbStringLiterals, QuoteLiteralW) {
  // The last case needs three runs: a'b goes in double quotes, the double quote before c forces a
  // run in single quotes, and the apostrophe before d forces double quotes again.
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"", u"''"},
      {u"abc", u"'abc'"},
      {u"it's", u"\"it's\""},
      {u"say \"hi\"", u"'say \"hi\"'"},
      {u"a'b\"c", u"\"a'b\"+'\"c'"},
      {u"a'b\"c'd", u"\"a'b\"+'\"c'+\"'d\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteLiteralW(c.text), c.expected);
}

TEST(QdbStringWildcards, MatchesWildcard) {
  struct Case {
    const char16_t* text;
    const char16_t* mask;
    bool expected;
  } cases[] = {
      {u"ABC", u"a*", true},  {u"ABC", u"*c", true},   {u"ABC", u"a?c", true},
      {u"ABC", u"*", true},   {u"a", u"a**", false},   {u"", u"", true},
      {u"xyz", u"", true},    {u"ÁRVÍZ", u"árv*", true}, {u"ab", u"a?c", false},
      {u"abcbd", u"*b?", true}, {u"", u"*", true},     {u"", u"?", false},
  };
  // The failure message shows just the first character of text and mask; for an empty one that is
  // the terminating zero, which is still inside the literal.
  for (const Case& c : cases)
    EXPECT_EQ(MatchesWildcard(c.text, c.mask), c.expected)
        << std::string(c.text, c.text + 1) << " / " << std::string(c.mask, c.mask + 1);
  // Many stars against a long text that never matches stay fast.
  EXPECT_FALSE(MatchesWildcard(std::u16string(2000, u'a'), u"*a*a*a*a*a*a*a*a*b"));
}

TEST(QdbStringFieldLists, SortAndIndexItems) {
  // Positions count from 1, and each successful call leaves pos where the next one continues.
  // ASSERT stops the test at a failure, since the later items would then be read from a wrong
  // place.
  int pos = 1;
  std::u16string item;
  ASSERT_TRUE(NextSortFieldItem(u"{a,b},f(x,y),'p,q'", pos, item));
  EXPECT_EQ(item, u"a,b");
  ASSERT_TRUE(NextSortFieldItem(u"{a,b},f(x,y),'p,q'", pos, item));
  EXPECT_EQ(item, u"f(x,y)");
  ASSERT_TRUE(NextSortFieldItem(u"{a,b},f(x,y),'p,q'", pos, item));
  EXPECT_EQ(item, u"'p,q'");
  EXPECT_FALSE(NextSortFieldItem(u"{a,b},f(x,y),'p,q'", pos, item));

  // The third item carries an invalid length, "x", which must give 0 and still be cut off before
  // the braces are removed.
  const std::u16string list = u"-Name:10,$Other,{Long Name}:x";
  pos = 1;
  std::u16string name;
  int len = -1;
  bool desc = false;
  ASSERT_TRUE(NextIndexFieldItem(list, pos, name, len, desc));
  EXPECT_EQ(name, u"Name");
  EXPECT_EQ(len, 10);
  EXPECT_TRUE(desc);
  // len and desc still hold 10 and true from the first item, so the 0 and false expected below
  // show that each call sets them anew.
  ASSERT_TRUE(NextIndexFieldItem(list, pos, name, len, desc));
  EXPECT_EQ(name, u"Other");
  EXPECT_EQ(len, 0);
  EXPECT_FALSE(desc);
  ASSERT_TRUE(NextIndexFieldItem(list, pos, name, len, desc));
  EXPECT_EQ(name, u"Long Name");
  EXPECT_EQ(len, 0);
  EXPECT_FALSE(NextIndexFieldItem(list, pos, name, len, desc));
}

TEST(QdbStringUmlauts, ExpandUmlautsA) {
  // The literal is split before "e", which would otherwise be read as a third hex digit.
  // Expansions come out in upper case while the other letters keep their case.
  std::string s = "Gr\xF6\xDF" "e-Ma\xDF";
  ExpandUmlautsA(s);
  EXPECT_EQ(s, "GrOESSeMaSS");
}

TEST(QdbStringCounted, RoundTripAndBounds) {
  uint8_t buf[12] = {};
  StringToWideCounted(buf, u"tűz", 10);
  EXPECT_EQ(WideCountedLength(buf), 3);
  // Eight bytes are exactly the two of the count and three characters of two bytes each.
  EXPECT_EQ(WideCountedToString(std::span<const uint8_t>(buf, 8)), u"tűz");
  EXPECT_EQ(WideCountedToString({}), u"");
  uint8_t copy[8];
  CopyWideCounted(copy, std::span<const uint8_t>(buf, 8));
  EXPECT_EQ(WideCountedToString(copy), u"tűz");
  CopyWideCountedN(copy, buf, 1);
  EXPECT_EQ(WideCountedToString(copy), u"t");
  char16_t chars[3];
  WideCountedToPWideChar(chars, buf, 2);
  EXPECT_EQ(std::u16string(chars), u"tű");
  // Three characters and the closing zero need four places, and chars has three.
  EXPECT_THROW(WideCountedToPWideChar(chars, buf, 3), ERangeError);
  StringToWideCounted(buf, u"abcdef", 2);
  EXPECT_EQ(WideCountedToString(buf), u"ab");
  // The count and three characters take 8 bytes, and the span offers 5.
  EXPECT_THROW(StringToWideCounted(std::span<uint8_t>(buf, 5), u"abc", 10), ERangeError);

  // A count that claims more characters than the bytes there are.
  const uint8_t lying[6] = {200, 0, 'a', 0, 'b', 0};
  EXPECT_THROW(WideCountedToString(lying), ERangeError);
  EXPECT_THROW(CopyWideCounted(copy, lying), ERangeError);
  EXPECT_THROW(WideCountedLength(std::span<const uint8_t>(lying, 1)), ERangeError);
}

// Characters at an odd offset read back whole, short ones from the stack, long ones (more
// than 256) from the heap; an odd last byte is no character.
TEST(QdbStringAlignedWideChars, ReadsCharactersAtAnyOffset) {
  for (const std::u16string& text : {std::u16string(), std::u16string(u"Csendes erdő"), std::u16string(300, u'ű')}) {
    // The leading byte puts the characters at an odd address, and the trailing one makes the
    // span's size odd. The 0xEE filler would show up in the view if either were read as text.
    std::vector<uint8_t> bytes(1 + text.size() * 2 + 1, 0xEE);
    for (size_t i = 0; i < text.size(); ++i) {
      bytes[1 + 2 * i] = uint8_t(text[i] & 0xFF);
      bytes[2 + 2 * i] = uint8_t(text[i] >> 8);
    }
    const TAlignedWideChars chars(std::span<const uint8_t>(bytes).subspan(1));
    EXPECT_EQ(chars.View(), text) << text.size();
  }
}

// Read with the first zero found on the way: the same characters as the plain reading and the
// same position as FindZeroWideChar, for texts of every length around the blocks the reading
// takes, zeros anywhere (none, several, first, last) and at even and odd offsets.
TEST(QdbStringAlignedWideChars, FindsTheFirstZeroWhileReading) {
  // The fixed seed makes every run use the same texts, so a reported round can be repeated.
  std::mt19937 random(46);
  // Several letters have one zero byte: "a" followed by U+0100 is 61 00 00 01, two zero bytes in a
  // row without a zero character. The real zero stands last so that the draw below can leave it
  // out by shortening the range by one.
  const char16_t letters[] = {u'a', u'Z', u'\u0151', u'\u00E9', u'\u0100', u'\uFFFF', u'\u00FF', 0};
  for (int round = 0; round < 3000; ++round) {
    std::u16string text(random() % 41, u' ');
    const bool zeros = random() % 2 == 0;
    for (char16_t& c : text) c = letters[random() % (std::size(letters) - (zeros ? 0 : 1))];
    const size_t offset = random() % 2;
    std::vector<uint8_t> bytes(offset + text.size() * 2, 0xEE);
    if (!text.empty()) std::memcpy(bytes.data() + offset, text.data(), text.size() * 2);
    const std::span<const uint8_t> held = std::span<const uint8_t>(bytes).subspan(offset);
    // A start value that is neither a position in a text of at most 40 characters nor npos, so an
    // unset result is noticed.
    size_t zero = 12345;
    // An even offset is read in place and searched by FindZeroWideChar; an odd one goes through
    // the copying search, so both paths are covered.
    const TAlignedWideChars chars(held, zero);
    ASSERT_EQ(chars.View(), text) << "round " << round;
    ASSERT_EQ(zero, FindZeroWideChar(held)) << "round " << round;
    ASSERT_EQ(zero, text.find(u'\0')) << "round " << round;
  }
}

// Short texts read onto the stack: the same characters at even and odd offsets, and a zero
// noticed wherever it stands, for every length up to the most a short text holds (around the
// four and eight characters the reading takes at a time).
TEST(QdbStringShortWideChars, CopiesCharactersAndNoticesAZero) {
  const char16_t letters[] = {u'a', u'\u0151', u'\u0100', u'\uFFFF', u'\u00FF', u'\u0101'};
  // 257 bytes hold 128 characters and fit; 258 bytes hold 129 and do not.
  EXPECT_TRUE(TShortWideChars::Fits(std::vector<uint8_t>(2 * TShortWideChars::kChars + 1)));
  EXPECT_FALSE(TShortWideChars::Fits(std::vector<uint8_t>(2 * TShortWideChars::kChars + 2)));
  // Every zero position matters because the last block may overlap the one before: with blocks of
  // eight, 11 characters are read from 0 and again from 3, and a zero at 10 is seen by the second
  // block alone.
  for (size_t length = 0; length <= TShortWideChars::kChars; ++length)
    for (size_t zeroAt = 0; zeroAt <= length; ++zeroAt)  // length: no zero
      for (const size_t offset : {0, 1}) {
        std::u16string text(length, u' ');
        // As 7 leaves 1 when divided by the six letters, neighbours step through the list in
        // order, and the length shifts where it starts.
        for (size_t i = 0; i < length; ++i) text[i] = letters[(i * 7 + length) % std::size(letters)];
        if (zeroAt < length) text[zeroAt] = 0;
        std::vector<uint8_t> bytes(offset + text.size() * 2 + 1, 0);  // an odd last byte is no character
        if (!text.empty()) std::memcpy(bytes.data() + offset, text.data(), text.size() * 2);
        const TShortWideChars chars(std::span<const uint8_t>(bytes).subspan(offset));
        ASSERT_EQ(chars.View(), text) << length << " " << zeroAt << " " << offset;
        ASSERT_EQ(chars.HoldsZero(), zeroAt < length) << length << " " << zeroAt << " " << offset;
      }
}

