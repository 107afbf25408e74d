/*
 * Checks that date-time values survive the trip between calendar parts, doubles, timestamps and
 * text, and that bad input is refused. The encoding test comes first because the later tests build
 * their expected values with EncodeDate and EncodeTime. Formatting and parsing then compare
 * against literal Hungarian texts, so they pass only while the process's format settings hold the
 * Hungarian names, separators and day halves. The Try functions are checked by their answer, the
 * others by the exception they raise.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Unicode.h"

namespace {

TEST(DateTime, EncodesAndDecodesDaysFrom18991230) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTime);
  EXPECT_EQ(EncodeDate(2014, 4, 1), 41730.0);
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_THROW(EncodeDate(2014, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(2024, 13), 0);

  // Every day of the calendar decodes to what encoded it.
  for (TDateTime d = MinDateTime; d <= MaxDateTime; d += 1) {
    // Whole days are exact in a double, so both the step of 1 and the equality below are exact.
    // The last d is 2958465, because MaxDateTime lies just under the following midnight.
    int y, m, dd;
    DecodeDate(d, y, m, dd);
    TDateTime back;
    // ASSERT ends the test at the first bad day; EXPECT could report millions of them.
    ASSERT_TRUE(TryEncodeDate(y, m, dd, back)) << d;
    ASSERT_EQ(back, d);
  }

  int y, m, d, h, n, s, ms;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(std::tie(y, m, d, h, n, s, ms), std::make_tuple(1899, 12, 29, 6, 0, 0, 0));
  DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
  EXPECT_EQ(std::tie(h, n, s, ms), std::make_tuple(23, 59, 59, 999));
  // A day below the range is not an error for DecodeDate: it answers zeros, while NaN and 1e300
  // below raise.
  DecodeDate(MinDateTime - 1, y, m, d);
  EXPECT_EQ(std::tie(y, m, d), std::make_tuple(0, 0, 0));
  EXPECT_THROW(DecodeDate(std::nan(""), y, m, d), EInvalidOp);
  EXPECT_THROW(DecodeDate(1e300, y, m, d), EInvalidOp);

  EXPECT_EQ(DayOfWeek(EncodeDate(2014, 4, 1)), 3);  // a Tuesday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);     // a Monday
  // -1.5 is noon of day -1, so the weekday must come from the whole part, not from rounding down
  // to -2.
  EXPECT_EQ(DayOfWeek(-1.5), 6);                    // 1899-12-29 was a Friday

  // EncodeDate(1, 1, 2) is -693592; less 0.5 it is still day -693592, now at noon, and -693592 +
  // DateDelta gives the Date of 2.
  const TTimeStamp stamp = DateTimeToTimeStamp(EncodeDate(1, 1, 2) - 0.5);  // noon: the fraction counts forward
  EXPECT_EQ(stamp.Date, 2);
  EXPECT_EQ(stamp.Time, MSecsPerDay / 2);
  // DateDelta - 1 is day -1; on a negative day the quarter is subtracted, giving -1.25 and not
  // -0.75.
  EXPECT_EQ(TimeStampToDateTime(TTimeStamp{MSecsPerDay / 4, DateDelta - 1}), -1.25);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
  // MSecsPerDay is the first time outside the day; the largest valid one is a millisecond less.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 1}), EConvertError);
}

TEST(DateTime, ClockIsLocalAndConsistent) {
  const TDateTime now = Now();
  EXPECT_GE(now, Date());
  // The bound leaves 0.01 day, about 14 minutes, beyond a full day.
  EXPECT_LT(now, Date() + 1.01);
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);
}

TEST(DateTime, FormatsWithThePatternLetters) {
  // Adding the time works because the date is not negative; before 1899-12-30 the fraction would
  // have to be subtracted.
  const TDateTime value = EncodeDate(2014, 4, 1) + EncodeTime(9, 5, 7, 45);
  // Each pair is a pattern and its text for the value above. Note that mm is the month in the
  // first pattern but the minute after hh, and that "/" prints the settings' separator, here a
  // dot.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"yyyy.mm.dd", u"2014.04.01"},
      {u"d/m/yy", u"1.4.14"},
      {u"ddd dddd", u"K kedd"},
      {u"mmm mmmm", u"ápr. április"},
      {u"ddddd", u"2014.04.01"},
      {u"dddddd", u"2014. április 1."},
      {u"c", u"2014.04.01 9:05:07"},
      {u"h:nn:ss.zzz z", u"9:05:07.045 45"},
      {u"hh:mm", u"09:05"},
      {u"t|tt", u"9:05|9:05:07"},
      {u"h am/pm", u"9 am"},
      {u"h AM/PM a/p ampm", u"9 AM a de."},
      {u"'yyyy' \"mm\" yyyy", u"yyyy mm 2014"},
      {u"yyyy-mm-dd\"T\"hh:nn", u"2014-04-01T09:05"},
  };
  for (const auto& [format, expected] : cases)
    EXPECT_EQ(FormatDateTime(format, value), expected) << Utf16ToUtf8(format);
  const TDateTime evening = EncodeDate(2014, 4, 1) + EncodeTime(21, 30, 0, 0);
  EXPECT_EQ(FormatDateTime(u"hh:nn am/pm", evening), u"09:30 pm");
  // Hour 0 shows as 12 on the 12-hour clock.
  EXPECT_EQ(FormatDateTime(u"h ampm", EncodeTime(0, 10, 0, 0)), u"12 de.");
  EXPECT_EQ(FormatDateTime(u"hh:nn", evening), u"21:30");
  EXPECT_EQ(DateTimeToStr(EncodeDate(2014, 4, 1)), u"2014.04.01");
  EXPECT_EQ(DateToStr(value), u"2014.04.01");
  EXPECT_EQ(TimeToStr(value), u"9:05:07");
  EXPECT_EQ(FormatDateTime(u"yyyy.mm.dd hh:nn", -1.25), u"1899.12.29 06:00");
}

TEST(DateTime, ParsesByTheHungarianSettings) {
  int year, month, day;
  // The current year is needed for dates without a year and for the two-digit window.
  DecodeDate(Date(), year, month, day);
  TDateTime v;
  EXPECT_EQ(StrToDate(u"2014.04.01"), EncodeDate(2014, 4, 1));
  EXPECT_EQ(StrToDate(u"2014. 4. 1."), EncodeDate(2014, 4, 1));
  EXPECT_EQ(StrToDate(u"4.1"), EncodeDate(year, 4, 1));
  // Two-digit years fall within 50 years of the current one.
  const int y2 = (year + 10) % 100;
  EXPECT_EQ(StrToDate(Utf8ToUtf16(std::to_string(y2) + ".01.01")), EncodeDate(year + 10, 1, 1));
  const int y3 = (year - 60 + 100) % 100;
  // The two digits of year - 60 are also those of year + 40, and only the latter is within 50
  // years: in 2024 the text 64 means 2064.
  EXPECT_EQ(StrToDate(Utf8ToUtf16(std::to_string(y3) + ".01.01")), EncodeDate(year + 40, 1, 1));
  // In order: empty, no such day, no such month, trailing text, wrong separator, five-digit year,
  // and a time where only a date may stand.
  for (const char16_t* bad : {u"", u"2014.02.30", u"2014.13.01", u"2014.04.01x", u"2014/04/01",
                              u"12345.1.1", u"2014.04.01 10:00"}) {
    EXPECT_FALSE(TryStrToDate(bad, v)) << Utf16ToUtf8(bad);
  }
  try {
    StrToDate(u"x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x' is not a valid date");
  }

  EXPECT_DOUBLE_EQ(StrToTime(u"9:05"), EncodeTime(9, 5, 0, 0));
  // The digits after the comma count milliseconds and are not a decimal fraction: 45 means 45 ms,
  // not 450.
  EXPECT_DOUBLE_EQ(StrToTime(u"9:05:07,45"), EncodeTime(9, 5, 7, 45));
  EXPECT_DOUBLE_EQ(StrToTime(u"9:05 du."), EncodeTime(21, 5, 0, 0));
  // Twelve is the special hour: 12 PM stays 12, and 12 AM becomes 0.
  EXPECT_DOUBLE_EQ(StrToTime(u"PM 12:30"), EncodeTime(12, 30, 0, 0));
  EXPECT_DOUBLE_EQ(StrToTime(u"12:30 am"), EncodeTime(0, 30, 0, 0));
  // With a day half the hour must be 1 to 12, so 13 PM and 0 AM fail although both hours are valid
  // without one.
  for (const char16_t* bad : {u"24:00", u"13:00 PM", u"0:00 AM", u"9:60", u"9:", u"9:05x"}) {
    EXPECT_FALSE(TryStrToTime(bad, v)) << Utf16ToUtf8(bad);
  }
  EXPECT_THROW(StrToTime(u"25"), EConvertError);

  EXPECT_DOUBLE_EQ(StrToDateTime(u"2014.04.01 9:05:07"),
                   EncodeDate(2014, 4, 1) + EncodeTime(9, 5, 7, 0));
  EXPECT_EQ(StrToDateTime(u"2014.04.01"), EncodeDate(2014, 4, 1));
  EXPECT_DOUBLE_EQ(StrToDateTime(u"9:05"), EncodeTime(9, 5, 0, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime(u"1899.12.29 6:00"), -1.25);
  EXPECT_FALSE(TryStrToDateTime(u"2014.04.01 9:05 x", v));
  try {
    StrToDateTime(u"2014.04.01 25:00");
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the whole text, even though just the time part is bad.
    EXPECT_EQ(e.Message(), u"'2014.04.01 25:00' is not a valid date and time");
  }
}

}  // namespace
