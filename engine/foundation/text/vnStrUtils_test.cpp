#include "engine/foundation/text/vnStrUtils.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/foundation/text/FloatText.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

TEST(vnStrUtilsCodePages, SharedCharactersMapBothWays) {
  EXPECT_EQ(OemToAnsiChar(0x81), 0xFC);  // ü
  EXPECT_EQ(AnsiToOemChar(0xFC), 0x81);
  EXPECT_EQ(AnsiToOemChar(0x80), '_');   // € is not in 850
  // Every 1252 character that 850 also has comes back unchanged.
  int shared = 0;
  for (int a = 0; a < 256; ++a) {
    const uint8_t o = AnsiToOemChar(static_cast<uint8_t>(a));
    if (OemToAnsiChar(o) == a) ++shared;
  }
  // Everything except the 31 codes of 0x80-0x9F that 850 lacks (ƒ it has), the no-break
  // space 0xA0, which shares 0xFF with ÿ, and 0x0F, 0x14, 0x15, which come back as the
  // symbols that 850 shows at those codes.
  EXPECT_EQ(shared, 256 - 31 - 1 - 3);
  EXPECT_EQ(AnsiToOemChar(0xA0), 0xFF);
  EXPECT_EQ(OemToAnsiChar(0x98), 0xFF);  // ÿ of 850
}

TEST(vnStrUtilsCodePages, LookAlikesForWhatTheTargetLacks) {
  struct Case {
    uint8_t from, to;
  };
  const Case oem[] = {{0x0F, 0xA4}, {0x14, 0xB6}, {0x15, 0xA7}, {0xB0, 0xA6}, {0xDB, 0xA6},
                      {0xFE, 0xA6}, {0xC9, '+'},  {0xC5, '+'},  {0xCD, '-'},  {0xD5, 'i'},
                      {0xDC, '_'},  {0xDF, 0xAF}, {0xF2, '='},  {0xFF, 0xFF}, {0x9F, 0x83}};
  for (const Case& c : oem) EXPECT_EQ(OemToAnsiChar(c.from), c.to) << int(c.from);
  const Case ansi[] = {{0x81, '_'}, {0x9D, '_'}, {0x82, '\''}, {0x93, '"'},  {0x85, '.'},
                       {0x89, '%'}, {0x98, '~'}, {0x86, 0xC5}, {0x87, 0xCE}, {0x8A, 'S'},
                       {0x9F, 'Y'}, {0x95, 0x07}, {0x97, '-'}, {0x99, 'T'},  {0xFF, 0xFF},
                       {0x0F, 0x0F}, {0x83, 0x9F}};
  for (const Case& c : ansi) EXPECT_EQ(AnsiToOemChar(c.from), c.to) << int(c.from);
}

TEST(vnStrUtilsCodePages, InPlaceConversions) {
  uint8_t shortStr[5] = {2, 0x81, 0x82, 0x81, 0x81};  // only the first two count
  OemToAnsiShortString(shortStr);
  EXPECT_EQ(shortStr[1], 0xFC);
  EXPECT_EQ(shortStr[3], 0x81);
  uint8_t lying[3] = {200, 0x81, 0x81};  // a length beyond the buffer stops at its end
  OemToAnsiShortString(lying);
  EXPECT_EQ(lying[2], 0xFC);
  char pchar[4] = {'\x81', 0, '\x81', 0};
  OemToAnsiPChar(pchar);
  EXPECT_EQ(static_cast<uint8_t>(pchar[0]), 0xFC);
  EXPECT_EQ(static_cast<uint8_t>(pchar[2]), 0x81);
  std::u16string w = u"\u00FC\u0151";
  AnsiToOemStrW(w);
  EXPECT_EQ(w, u"\u0081\u0151");
  OemToAnsiStrW(w);
  EXPECT_EQ(w, u"\u00FC\u0151");
}

TEST(vnStrUtilsSearch, PositionsAreOneBased) {
  EXPECT_EQ(CharPosFromA('b', "abcb", 3), 4);
  EXPECT_EQ(CharPosFromA('b', "abcb", 5), 0);
  EXPECT_EQ(CharPosOrEndA('x', "abc", 1), 4);
  EXPECT_EQ(CharPosFromW(u'ő', u"xőő", 3), 3);
  EXPECT_EQ(LastCharPosW(u'a', u"abca"), 4);
  EXPECT_EQ(PosFromA("bc", "abcbc", 3), 4);
  EXPECT_EQ(PosFromW(u"", u"abc", 1), 0);
  EXPECT_EQ(CountOccurrencesW(u"aa", u"aaa"), 2);
  std::u16string s = u"a.b.c";
  ReplaceCharW(s, u'.', u'/');
  EXPECT_EQ(s, u"a/b/c");
  char16_t buf[] = u"a.b\0.";
  ReplaceCharPW(buf, u'.', u'/');
  EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"a/b\0.", 5));
}

TEST(vnStrUtilsText, TrimAndLineColumn) {
  std::string s = "\t x y \r\n";
  TrimStrA(s);
  EXPECT_EQ(s, "x y");
  std::string r = " x \n";
  TrimRightA(r);
  EXPECT_EQ(r, " x");
  const std::u16string text = u"ab\r\ncd";
  EXPECT_EQ(LineColToPos(text, 2, 1), 5);
  EXPECT_EQ(LineColToPos(text, 2, 2), 6);
  EXPECT_EQ(LineColToPos(text, 2, 3), 7);
  EXPECT_EQ(LineColToPos(text, 2, 4), -1);
  EXPECT_EQ(LineColToPos(text, 3, 1), -1);
  EXPECT_EQ(LineColToPos(text, 1, 3), 3);
  EXPECT_EQ(LineColToPos(u"a\rb\nc", 3, 1), 5);
}

TEST(vnStrUtilsLists, NextListItemWithQuotes) {
  TStringList items;
  SplitListItems(u"a, (b,c) ,d", u',', u'(', items);
  EXPECT_EQ(items.ToVector(), (std::vector<std::u16string>{u"a", u"b,c", u"d"}));
  items.Clear();
  SplitListItems(u"a,,b,", u',', 0, items);  // empty item between, none at the end
  EXPECT_EQ(items.ToVector(), (std::vector<std::u16string>{u"a", u"", u"b"}));
  items.Clear();
  SplitListItems(u"\"x;y\";z", u';', u'"', items);
  EXPECT_EQ(items.ToVector(), (std::vector<std::u16string>{u"x;y", u"z"}));
  std::u16string item = u"old";
  int pos = 10;
  EXPECT_FALSE(NextListItem(u"abc", u',', 0, item, pos));
  EXPECT_EQ(item, u"");

  std::u16string joined;
  TStringList two;
  two.Add(u"a");
  two.Add(u"b'c");
  JoinListItems(two, u',', u'\'', joined);
  EXPECT_EQ(joined, u"'a','b'c'");
  two.Put(1, u"b");
  JoinListItems(two, 0, 0, joined);
  EXPECT_EQ(joined, u"ab");
}

TEST(vnStrUtilsLists, NextNestedListItem) {
  struct Case {
    const char16_t* text;
    std::vector<std::pair<int, std::u16string>> expected;
  } cases[] = {
      {u"x(1,2),y", {{1, u"x(1,2)"}, {1, u"y"}, {0, u""}}},
      {u"a,'b,c'", {{1, u"a"}, {1, u"'b,c'"}, {0, u""}}},
      {u"a,", {{1, u"a"}, {1, u""}, {0, u""}}},
      {u"(a", {{-1, u"(a"}}},
      {u"[(a,b)],c", {{1, u"[(a,b)]"}, {1, u"c"}}},
  };
  for (const Case& c : cases) {
    int pos = 1;
    for (const auto& [answer, item] : c.expected) {
      std::u16string got;
      EXPECT_EQ(NextNestedListItem(c.text, u',', u"('[", got, pos), answer) << std::string(c.text, c.text + 3);
      EXPECT_EQ(got, item);
    }
  }
}

TEST(vnStrUtilsRandom, LengthAndLetters) {
  const std::string s = RandomLowerCaseString(40, 40);
  EXPECT_EQ(s.size(), 40u);
  for (char c : s) EXPECT_TRUE(c >= 'a' && c <= 'z');
  std::set<size_t> lengths;
  for (int i = 0; i < 200; ++i) lengths.insert(RandomLowerCaseWideString(2, 4).size());
  EXPECT_EQ(lengths, (std::set<size_t>{2, 3, 4}));
}

TEST(vnStrUtilsNumbers, FloatToText) {
  struct Case {
    long double x;
    const char16_t* dot;
    const char16_t* decimal;
  } cases[] = {
      {3, u"3", u"3"},
      {1.5, u"1.5", u"1.5"},
      {-0.25, u"-0.25", u"-0.25"},
      {0.1 + 0.2, u"0.3", u"0.3"},
      {1e20, u"1E20", u"100000000000000000000"},
      {1.5e-7, u"1.5E-7", u"0.00000015"},
      {0.0001, u"0.0001", u"0.0001"},
      {123456789012345.0, u"123456789012345", u"123456789012345"},
      {1e15 + 0.5, u"1E15", u"1000000000000001"},
      {2.0 / 3.0, u"0.666666666666667", u"0.66666666666667"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToStrDot(c.x), c.dot);
    EXPECT_EQ(FloatToDecimalStr(c.x), c.decimal);
  }
  EXPECT_EQ(FloatToFixedText(0.125, 2), "0.13");  // halves away from zero
  EXPECT_EQ(FloatToFixedText(-0.001, 2), "0.00");
  EXPECT_EQ(FloatToFixedText(9.996, 2), "10.00");
}

TEST(vnStrUtilsNumbers, TextToFloatAndInteger) {
  EXPECT_EQ(StrToFloatDot(u" -1.5e3 "), -1500.0L);
  EXPECT_EQ(AnsiStrToFloatDot(".5"), 0.5L);
  long double x = 7;
  EXPECT_FALSE(TryStrToFloatDot(u"1,5", x));
  EXPECT_FALSE(TryStrToFloatDot(u"1e", x));
  EXPECT_FALSE(TryStrToFloatDot(u"1e99999", x));
  EXPECT_EQ(x, 7.0L);
  try {
    StrToFloatDot(u"1,5");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid double: \"1,5\"");
  }
  try {
    AnsiStrToFloat("2x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"2x is not a valid floating point number");
  }
  EXPECT_EQ(AnsiStrToFloat("2.25"), 2.25L);

  int64_t i = 0;
  EXPECT_TRUE(TryStrToInt64W(u"-9223372036854775808", i));
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64W(u"9223372036854775808", i));
  EXPECT_TRUE(TryStrToInt64W(u"$FF", i));
  EXPECT_EQ(i, 255);
  EXPECT_FALSE(TryStrToInt64W(u"12a", i));
  EXPECT_FALSE(TryStrToInt64W(u"", i));
  int32_t n = 0;
  const uint8_t s1[] = {3, '-', '4', '2', '9'};  // the length byte says 3
  EXPECT_TRUE(TryShortStrToInt(s1, n));
  EXPECT_EQ(n, -42);
  const uint8_t s2[] = {10, '2', '1', '4', '7', '4', '8', '3', '6', '4', '8'};
  EXPECT_FALSE(TryShortStrToInt(s2, n));
  const uint8_t s3[] = {9, '$', 'F', 'F', 'F', 'F', 'F', 'F', 'F', 'F'};
  EXPECT_TRUE(TryShortStrToInt(s3, n));
  EXPECT_EQ(n, -1);
}

TEST(vnStrUtilsBuffers, NarrowingCopiesGoThroughCodePage1252) {
  char buf[8];
  std::fill(std::begin(buf), std::end(buf), 'X');
  PWideCharToAnsiBuf(buf, u"abc", 2);
  EXPECT_EQ(std::string(buf, 4), std::string("ab\0X", 4));
  StrToAnsiBuf(buf, u"őé€", 10);
  EXPECT_EQ(std::string(buf), "?\xE9\x80");
  EXPECT_THROW(StrToAnsiPChar(std::span<char>(buf, 3), u"abc"), ERangeError);
  EXPECT_EQ(StrToAnsiPChar(buf, std::u16string(u"a\0b", 3)), buf);  // every character
  EXPECT_EQ(std::string(buf, 4), std::string("a\0b\0", 4));

  uint8_t shortStr[6];
  StrToShortStr(shortStr, u"űx\0yz", 10);
  EXPECT_EQ(shortStr[0], 2);
  EXPECT_EQ(shortStr[1], '?');
  PWideCharToShortStr(shortStr, u"abcdef", 3);
  EXPECT_EQ(shortStr[0], 3);
  EXPECT_THROW(PWideCharToShortStr(shortStr, u"abcdef", 255), ERangeError);
}

TEST(vnStrUtilsBuffers, WideBuffers) {
  char16_t buf[6];
  EXPECT_EQ(StrLenW(StrPCopyW(buf, u"abc")), 3u);
  StrLCopyW(buf, u"abcdef", 2);
  EXPECT_EQ(std::u16string(buf), u"ab");
  StrPLCopyW(buf, u"xyz", 5);
  EXPECT_EQ(std::u16string(buf), u"xyz");
  EXPECT_THROW(StrCopyW(buf, u"abcdef"), ERangeError);
  EXPECT_EQ(std::u16string(buf), u"xyz");
  EXPECT_TRUE(IsEmptyPWideChar(nullptr));
  EXPECT_TRUE(IsEmptyPWideChar(u""));
  EXPECT_FALSE(IsEmptyPWideChar(u"a"));
  EXPECT_EQ(StrLenW(nullptr), 0u);
}
