/*
 * Checks the conversions in both directions, with valid text and malformed input, and that an
 * exception carries its message in both encodings.
 */
#include "platform/rtl/Unicode.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

TEST(Unicode, RoundTripsHungarianAndAstralText) {
  const std::u16string text = u"Árvíztűrő tükörfúrógép \U0001F4D6";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(u"ő"), "\xC5\x91");
  // A leading run of ASCII characters, then the others, in every place of the text.
  const struct {
    std::u16string_view text;
    std::string_view utf8;
  } cases[] = {{u"", ""},
               {u"/tmp/db/Books.qdbl", "/tmp/db/Books.qdbl"},
               {u"Könyv", "K\xC3\xB6nyv"},
               {u"Books\u00E9", "Books\xC3\xA9"},
               {u"a\U0001F4D6b", "a\xF0\x9F\x93\x96" "b"},
               {u"\x7F\x80", "\x7F\xC2\x80"}};
  // The last case sits on the boundary: 0x7F is the last one-byte character, 0x80 the first to
  // take two.
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.text), c.utf8) << c.utf8;
}

TEST(Unicode, InvalidInputBecomesReplacementCharacter) {
  // The literal is split because "b" is a hexadecimal digit and would otherwise become part of the
  // escape.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong NUL
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
  // A high surrogate with nothing after it.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Exceptions, MessageIsKeptAsUtf16AndUtf8) {
  try {
    // Caught below through EIntError, so the test also needs EIntOverflow to derive from it.
    throw EIntOverflow(u"Túlcsordulás");
  } catch (const EIntError& e) {
    EXPECT_EQ(e.Message(), u"Túlcsordulás");
    EXPECT_STREQ(e.what(), "Túlcsordulás");
  }
}
