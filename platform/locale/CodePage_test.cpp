/*
 * Checks both conversion directions against known bytes, including the round trip of code page
 * 1252, the "?" substitution and the error for an unknown code page.
 */
#include "platform/locale/CodePage.h"

#include <gtest/gtest.h>

#include "platform/os/OsError.h"

namespace {

using oslocale::MultiByteToWideChar;
using oslocale::WideCharToMultiByte;

TEST(CodePage, Windows1252KeepsEveryByte) {
  std::string all;
  // Starts at 1, so byte b sits at index b - 1, and the checks below subtract 1 from the byte
  // value.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const auto wide = MultiByteToWideChar(1252, all);
  ASSERT_TRUE(wide);
  ASSERT_EQ(255u, wide->size());
  EXPECT_EQ(u'\u20AC', (*wide)[0x80 - 1]);  // euro sign
  EXPECT_EQ(u'\u0081', (*wide)[0x81 - 1]);  // unassigned bytes map onto their own code
  EXPECT_EQ(u'\u0178', (*wide)[0x9F - 1]);
  EXPECT_EQ(all, WideCharToMultiByte(1252, *wide));
}

TEST(CodePage, MissingCharactersBecomeQuestionMarksWithoutBestFit) {
  // ő is in 1250 but not in 1252; no look-alike "o" is taken. A decomposed é is composed.
  EXPECT_EQ("?rv\xE9z", WideCharToMultiByte(1252, u"őrve\u0301z"));
  // The same text keeps its first letter here, since 1250 has it at 0xF5; the "?" above comes from
  // the code page, not from the input.
  EXPECT_EQ("\xF5rv\xE9z", WideCharToMultiByte(1250, u"őrve\u0301z"));
  EXPECT_EQ(u"őű", MultiByteToWideChar(1250, "\xF5\xFB"));
  EXPECT_EQ("\x94", WideCharToMultiByte(850, u"ö"));
  EXPECT_EQ(u"", MultiByteToWideChar(1252, ""));
  EXPECT_EQ("\xE9\x80", WideCharToMultiByte(oslocale::CP_ACP, u"é€"));
  EXPECT_EQ("\x82", WideCharToMultiByte(oslocale::CP_OEMCP, u"é"));
}

TEST(CodePage, UnknownCodePageFails) {
  // Cleared first, so that the code read below must come from the failed call.
  os::SetLastOsError(0);
  EXPECT_FALSE(WideCharToMultiByte(12345, u"x"));
  EXPECT_EQ(os::ERROR_INVALID_PARAMETER, os::GetLastOsError());
  EXPECT_FALSE(MultiByteToWideChar(12345, "x"));
}

}  // namespace
