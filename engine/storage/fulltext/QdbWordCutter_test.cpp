/*
 * Tests the character rules and the entity decoder by direct calls, and the scanner through Cut,
 * which feeds several texts to one cutter so that state carried between texts is covered too. The
 * Html test shares one cutter among its cases, so each case must leave it outside a tag.
 */
#include "engine/storage/fulltext/QdbWordCutter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Unicode.h"

namespace {

std::vector<std::u16string> Cut(TWordCutter& cutter, std::initializer_list<std::u16string_view> texts) {
  std::vector<std::u16string> words;
  for (std::u16string_view text : texts) cutter.Scan(text, [&](const std::u16string& w) { words.push_back(w); });
  return words;
}

TEST(TWordCutter, WordCharacters) {
  // The Latin-1 values include both ends of each letter range (192, 214, 216, 246, 248, 255);
  // U+0151 stands for those above 255.
  for (char16_t c : {u'A', u'z', u'\u008A', u'\u00B5', u'\u00C0', u'\u00D6', u'\u00D8', u'\u00F6', u'\u00F8', u'\u00FF', u'\u0151'})
    EXPECT_TRUE(IsFullTextWordChar(c, u"")) << int(c);
  for (char16_t c : {u'0', u'_', u'-', u' ', u'\u00D7', u'\u00F7', u'\u00A0', u'\u0080'})
    EXPECT_FALSE(IsFullTextWordChar(c, u"")) << int(c);
  EXPECT_TRUE(IsFullTextWordChar(u'7', u"_0123456789"));
}

TEST(TWordCutter, Entities) {
  // Among the cases are letters without an accented form ("euml" gives e) and ligature names
  // without a ligature ("oelig" gives o, "aalig" gives 0).
  const std::pair<std::u16string_view, char16_t> cases[] = {
      {u"auml", u'\u00E4'}, {u"Uuml", u'\u00DC'}, {u"euml", u'e'},       {u"Aring", u'\u00C5'},
      {u"cslash", u'\u00A2'}, {u"ntilde", u'\u00F1'}, {u"Eacute", u'\u00C9'}, {u"ugrave", u'\u00F9'},
      {u"icirc", u'\u00EE'}, {u"xacute", u'x'},       {u"AElig", u'\u00C6'}, {u"szlig", u'\u00DF'},
      {u"aalig", 0},          {u"oelig", u'o'},       {u"amp", u'&'},       {u"nbsp", u' '},
      {u"trade", u'\u2122'}, {u"bogus", u'?'},       {u"#233", u'\u00E9'}, {u"#65535", u'\uFFFF'},
      // Codes beyond one UTF-16 unit, and numbers far beyond any code, give "?".
      {u"#128512", u'?'},    {u"#99999999999999999999", u'?'}, {u"#", u'?'}, {u"#12a", u'?'},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(DecodeHtmlEntity(name), expected) << Utf16ToUtf8(std::u16string(name));
}

TEST(TWordCutter, PlainTextAndExtraCharacters) {
  TWordCutter plain(u"", false);
  // Outside HTML mode "<" and "&" merely separate, so b and amp become words; the digit splits
  // "wor1d".
  EXPECT_EQ(Cut(plain, {u"Hello, wor1d! <b>&amp;"}),
            (std::vector<std::u16string>{u"Hello", u"wor", u"d", u"b", u"amp"}));
  // Digits and "_" now join words, while "-" still splits "12-3".
  TWordCutter digits(u"_0123456789", false);
  EXPECT_EQ(Cut(digits, {u"ISBN_963 12-3"}), (std::vector<std::u16string>{u"ISBN_963", u"12", u"3"}));
}

TEST(TWordCutter, Html) {
  TWordCutter html(u"", true);
  // A decoded "<" opens no tag, so "tag" is read as a word; an entity decoded to a blank or "?"
  // separates its neighbours.
  const std::pair<std::u16string_view, std::vector<std::u16string>> cases[] = {
      // A tag inside a word ends it; an entity inside a word continues it.
      {u"Hel<b>lo</b> M&auml;rchen", {u"Hel", u"lo", u"M\u00E4rchen"}},
      {u"&Eacute;va &amp; Bob", {u"\u00C9va", u"Bob"}},
      {u"x&#128512;y caf&#233;", {u"x", u"y", u"caf\u00E9"}},
      {u"&lt;tag&gt; a&nbsp;b", {u"tag", u"a", u"b"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Cut(html, {text}), expected) << Utf16ToUtf8(std::u16string(text));
  // A tag may run on into the next text; a word never does.
  EXPECT_EQ(Cut(html, {u"one <a href=", u"x> two", u"three"}),
            (std::vector<std::u16string>{u"one", u"two", u"three"}));
}

}  // namespace
