/*
 * Checks trimming and quoting on ordinary text and on the edge cases of blank-only and empty
 * input.
 */
#include "app/masters/Texts.h"

#include <gtest/gtest.h>

namespace {

TEST(TextsTest, TrimRemovesOuterControlsAndBlanksOnly) {
  EXPECT_EQ(masters::Trim(u" \t Kiss  Anna \r\n"), u"Kiss  Anna");
  EXPECT_EQ(masters::Trim(u"   "), u"");
  EXPECT_EQ(masters::Trim(u""), u"");
}

TEST(TextsTest, QuotedConstantDoublesApostrophes) {
  EXPECT_EQ(masters::QuotedConstant(u"O'Brien"), u"'O''Brien'");
  // Two apostrophes double to four, and the enclosing pair makes six.
  EXPECT_EQ(masters::QuotedConstant(u"''"), u"''''''");
  EXPECT_EQ(masters::QuotedConstant(u""), u"''");
}

}  // namespace
