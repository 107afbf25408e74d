#include "platform/widgets/EditMask.h"

#include <gtest/gtest.h>

namespace {

TEST(EditMaskTest, BlankDisplayAndTextKeepLiteralsAndBlanks) {
  const TEditMask date(u"9999.99.99;1; ");
  EXPECT_EQ(date.BlankDisplay(), u"    .  .  ");
  EXPECT_EQ(date.TextFromDisplay(date.BlankDisplay()), u"    .  .  ");
  const TEditMask tax(u"99999999-9-99;1; ");
  EXPECT_EQ(tax.TextFromDisplay(tax.BlankDisplay()), u"        - -  ");
  // Blanks shown as "_" still read as spaces.
  const TEditMask underscored(u"99/99;1;_");
  EXPECT_EQ(underscored.BlankDisplay(), u"__.__");
  EXPECT_EQ(underscored.TextFromDisplay(u"1_.__"), u"1 .  ");
}

TEST(EditMaskTest, LiteralsLeftOutOfTheTextWhenNotSaved) {
  const TEditMask mask(u"99-99;0;_");
  EXPECT_EQ(mask.TextFromDisplay(u"12-3_"), u"123 ");
  EXPECT_EQ(mask.DisplayFromText(u"1234"), u"12-34");
}

TEST(EditMaskTest, SettingTextFillsPlacesInOrder) {
  const TEditMask price(u"9999999;1; ");
  EXPECT_EQ(price.DisplayFromText(u"0"), u"0      ");
  EXPECT_EQ(price.TextFromDisplay(price.DisplayFromText(u"0")), u"0      ");
  const TEditMask date(u"9999.99.99;1; ");
  EXPECT_EQ(date.DisplayFromText(u"2024.13.45"), u"2024.13.45");
  // A character a place refuses leaves it blank; a short text leaves the rest blank.
  EXPECT_EQ(date.DisplayFromText(u"20x4.1"), u"20 4.1 .  ");
}

TEST(EditMaskTest, PlacesAcceptTheirKindsAndConvertCase) {
  const TEditMask mask(u">LL<ll\\90#a;1;_");
  ASSERT_EQ(mask.Length(), 8);
  EXPECT_TRUE(mask.Accepts(0, u'ő'));
  EXPECT_EQ(mask.Convert(0, u'ő'), u'Ő');
  EXPECT_EQ(mask.Convert(2, u'Q'), u'q');
  EXPECT_FALSE(mask.Accepts(0, u'1'));
  EXPECT_TRUE(mask.IsLiteral(4));  // the escaped 9
  EXPECT_TRUE(mask.Accepts(5, u'7'));
  EXPECT_FALSE(mask.Accepts(5, u'x'));
  EXPECT_TRUE(mask.Accepts(6, u'-'));
  EXPECT_TRUE(mask.Accepts(7, u'x'));
  EXPECT_FALSE(mask.Accepts(7, u'!'));
  EXPECT_EQ(mask.NextEditable(4), 5);
  EXPECT_EQ(mask.PrevEditable(4), 3);
}

TEST(EditMaskTest, RequiredPlacesMustBeFilledUnlessTheTextIsBlank) {
  struct Case {
    const char16_t* mask;
    const char16_t* display;
    int missing;
  };
  const Case cases[] = {
      {u"0000;1; ", u"12  ", 2},           // required digits left blank
      {u"0000;1; ", u"1234", -1},
      {u"0000;1; ", u"    ", -1},          // nothing typed: the blank text may stay
      {u"9999;1; ", u"1   ", -1},          // optional places may stay blank
      {u"9999.99.99;1; ", u"    .  .  ", -1},
      {u"9999.99.99;1; ", u"2024.0 .  ", -1},
      {u"0000.00.00;1;_", u"2024.0_.__", 6},
      {u"0000.00.00;1;_", u"2024.01.01", -1},
      {u"99-00;1;_", u"12-__", 3},         // an optional part filled, the required one not
      {u"L0l;1;_", u"_1_", 0},
      {u"L0l;1;_", u"A1_", -1},
      {u"AAa;1;_", u"x__", 1},
      {u"CC;1;_", u"x ", -1},              // a space is a character for C
      {u"CC;1; ", u"x ", 1},               // ... unless the blank is a space
      {u">LL;1;_", u"H_", 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    EXPECT_EQ(TEditMask(cases[i].mask).FirstMissing(cases[i].display), cases[i].missing);
  }
}

TEST(EditMaskTest, DateSeparatorIsTheHungarianOne) {
  EXPECT_EQ(TEditMask(u"9999/99/99;1; ").BlankDisplay(), u"    .  .  ");
}

}  // namespace
