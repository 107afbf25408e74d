#include "platform/rtl/AnsiCodePage.h"

#include <gtest/gtest.h>

TEST(AnsiCodePage, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(WideToAnsiChar(AnsiToWideChar(static_cast<uint8_t>(b))), b) << b;
}

TEST(AnsiCodePage, NarrowingUsesTheCodePageNotTheLowByte) {
  EXPECT_EQ(WideToAnsi(u"\u20AC\u0160\u00E9\u201Ex"), "\x80\x8A\xE9\x84x");
  // ő (U+0151) and ű (U+0171) are not in 1252; their low bytes would be "Q" and "q".
  EXPECT_EQ(WideToAnsi(u"ő\u0171\u0080\U0001F4D6"), "?????");
  EXPECT_EQ(AnsiToWide("\x80\x9F\xFF"), u"\u20AC\u0178\u00FF");
}
