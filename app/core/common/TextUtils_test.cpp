/*
 * Checks the text helpers on ordinary, empty and edge inputs, each by comparing whole results.
 */
#include "app/core/common/TextUtils.h"

#include <gtest/gtest.h>

TEST(TextUtils, TrimCutsBlanksAndControlsAtBothEnds) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"", u""}, {u"   ", u""}, {u" a b ", u"a b"}, {u"\t\r\nÁrvíz\r\n", u"Árvíz"}, {u"x", u"x"}};
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(Trim(text), trimmed);
}

TEST(TextUtils, QuotedValueDoublesApostrophes) {
  EXPECT_EQ(QuotedValue(u""), u"''");
  EXPECT_EQ(QuotedValue(u"Kert"), u"'Kert'");
  // Each of the three inner apostrophes is doubled, and the outer pair is added once.
  EXPECT_EQ(QuotedValue(u"O'Brien ''x"), u"'O''Brien ''''x'");
}

TEST(TextUtils, DecimalText) {
  EXPECT_EQ(DecimalText(0), u"0");
  EXPECT_EQ(DecimalText(-12), u"-12");
  // This value does not fit in 32 bits, so a narrowing on the way would show.
  EXPECT_EQ(DecimalText(5000000000), u"5000000000");
}

TEST(TextUtils, HungarianArticleBeforeVowelsAndConsonants) {
  EXPECT_EQ(HungarianArticle(u"Irszam"), u"az");
  EXPECT_EQ(HungarianArticle(u"Ővári"), u"az");
  EXPECT_EQ(HungarianArticle(u"K_data"), u"a");
  EXPECT_EQ(HungarianArticle(u""), u"a");
}
