/*
 * Checks a sample of the default settings; it holds only if nothing in the process has installed
 * other settings before it runs.
 */
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

TEST(FormatSettings, AreHungarianWhateverTheMachineLocale) {
  const TFormatSettings& fs = FormatSettings();
  EXPECT_EQ(fs.ShortDateFormat, u"yyyy.mm.dd");
  EXPECT_EQ(fs.LongTimeFormat, u"h:nn:ss");
  EXPECT_EQ(fs.ShortTimeFormat, u"h:nn");
  EXPECT_EQ(fs.DecimalSeparator, u',');
  EXPECT_EQ(fs.DateSeparator, u'.');
  EXPECT_EQ(fs.LongMonthNames[0], u"január");
  EXPECT_EQ(fs.LongDayNames[1], u"hétfő");
}
