/*
 * Checks the date and time functions against hand-computed values, working up from packed dates
 * and day numbers through times and time stamps to formatting and parsing. The later tests build
 * their inputs with the packing and unit conversions tested first, so a fault there shows up in
 * many places. The cases crowd around the limits: leap years, year 0, 24:00, rounding, and numbers
 * too wide for their type. The date and time format choices are process-wide state, so the tests
 * that change them share a fixture that puts them back.
 */
#include "engine/foundation/dates/QdbDate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/foundation/support/vnUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Unicode.h"

namespace {

// Packs without validation, which some tests rely on to build dates in year 0 or an impossible 30
// February.
int32_t Ymd(int y, int m, int d) { return PackDate(y, m, d); }

TEST(QdbDate, PacksAndUnpacksDates) {
  // By the packed layout, 2014 x 512 = 1,031,168, plus 4 x 32 = 128, plus 1 gives 1,031,297.
  EXPECT_EQ(PackDate(2014, 4, 1), 1031297);
  EXPECT_EQ(TryPackDate(2014, 4, 1), 1031297);
  for (auto [y, m, d] : {std::tuple{0, 1, 1}, {10000, 1, 1}, {2014, 0, 1}, {2014, 13, 1},
                         {2014, 4, 31}, {2014, 2, 29}, {2014, 1, 0}}) {
    EXPECT_EQ(TryPackDate(y, m, d), -1) << y << "-" << m << "-" << d;
  }
  EXPECT_EQ(TryPackDate(2000, 2, 29), Ymd(2000, 2, 29));
  int y, m, d;
  UnpackDate(0, y, m, d);
  EXPECT_EQ(std::tie(y, m, d), std::make_tuple(0, 1, 0));
  UnpackDate(1031297, y, m, d);
  EXPECT_EQ(std::tie(y, m, d), std::make_tuple(2014, 4, 1));
  EXPECT_EQ(YearOfDate(1031297), 2014);
  EXPECT_EQ(MonthOfDate(1031297), 4);
  EXPECT_EQ(DayOfDate(1031297), 1);
  EXPECT_LT(Ymd(2013, 12, 31), Ymd(2014, 1, 1));
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(0, 2), 29);  // year 0 is a leap year
  EXPECT_EQ(DaysInMonth(2014, 13), 0);
  EXPECT_EQ(LeapDaysBefore(0), 0);
  EXPECT_EQ(LeapDaysBefore(1), 1);
  // The years 1 to 2000 hold 500 - 20 + 5 = 485 leap years, and year 0 adds one more.
  EXPECT_EQ(LeapDaysBefore(2001), 486);
  // 5,000,000 x 512 is 2,560,000,000, above the signed 32-bit maximum of 2,147,483,647.
  EXPECT_THROW(PackDate(5000000, 1, 1), EIntOverflow);
}

TEST(QdbDate, DayNumbersRoundTripOverTheWholeCalendar) {
  EXPECT_EQ(DateToDayNumber(Ymd(1, 1, 1)), 367);
  EXPECT_EQ(DateToDayNumber(Ymd(0, 12, 31)), 366);
  EXPECT_EQ(DayNumberToDate(366), Ymd(0, 12, 31));
  EXPECT_EQ(DayNumberToDate(1), Ymd(0, 1, 1));
  EXPECT_EQ(DateToDayNumber(0), 0);
  EXPECT_EQ(DayNumberToDate(0), 0);
  EXPECT_EQ(DateToDayNumber(-Ymd(2014, 4, 1)), DateToDayNumber(Ymd(2014, 4, 1)));
  EXPECT_EQ(DayNumberToDate(-367), Ymd(1, 1, 1));
  int32_t previous = 0;
  // 10,000 years of 365.2425 days on average make 3,652,425 days, so the loop visits each day from
  // 0000-01-01 to 9999-12-31. The ASSERT forms stop at the first mismatch instead of reporting
  // millions.
  for (int32_t n = 1; n <= 3652425; ++n) {
    const int32_t packed = DayNumberToDate(n);
    ASSERT_EQ(DateToDayNumber(packed), n);
    ASSERT_GT(packed, previous) << n;  // packed dates order like the days
    previous = packed;
  }
  EXPECT_EQ(DayNumberToDate(3652425), Ymd(9999, 12, 31));
  // The platform's day count is the day number minus 366.
  EXPECT_EQ(SysDateToDayNumber(1), 367);
  EXPECT_EQ(DayNumberToSysDate(367), 1);
  // 100 - 366 would be negative, so the result is held at 1, the platform's first day.
  EXPECT_EQ(DayNumberToSysDate(100), 1);
  EXPECT_EQ(DateToDayNumber(Ymd(2014, 4, 1)) - 366,
            DateTimeToTimeStamp(EncodeDate(2014, 4, 1)).Date);
  // Adding 366 to the largest 32-bit value must raise rather than wrap to a negative day number.
  EXPECT_THROW(SysDateToDayNumber(2147483647), EIntOverflow);
}

TEST(QdbDate, WeekdaysWeeksAndToday) {
  // The expected names are Hungarian, so this holds only while the day names in effect are
  // Hungarian too.
  EXPECT_EQ(DayNameOf(367), u"hétfő");
  EXPECT_EQ(DayNameOf(DateToDayNumber(Ymd(2014, 4, 6))), u"vasárnap");
  // A week belongs to the year of its Thursday. 2021-01-01 is a Friday whose Thursday is
  // 2020-12-31, day 366 of 2020, and (366 - 1) / 7 + 1 = 53.
  EXPECT_EQ(PackedDateWeekOfYear(Ymd(2021, 1, 1)), 53);
  EXPECT_EQ(PackedDateWeekOfYear(Ymd(2021, 1, 4)), 1);
  // The opposite case: this Monday's Thursday is 2015-01-01, so the date already counts as week 1
  // of the next year.
  EXPECT_EQ(PackedDateWeekOfYear(Ymd(2014, 12, 29)), 1);
  EXPECT_EQ(PackedDateWeekOfYear(Ymd(2014, 4, 1)), 14);
  EXPECT_EQ(PackedDateWeekOfYear(0), 0);
  EXPECT_EQ(ThursdayOfWeek(367), 370);
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  EXPECT_EQ(TodayPacked(), Ymd(y, m, d));
}

TEST(QdbDate, TimesInMillisecondsAndTicks) {
  EXPECT_EQ(TryEncodeTimeMs(12, 30, 45, 5), 45045005);
  // Encoding refuses hour 24, although the text parser accepts 24:00.
  EXPECT_EQ(TryEncodeTimeMs(24, 0, 0, 0), -1);
  EXPECT_EQ(TryEncodeTimeMs(1, 60, 0, 0), -1);
  EXPECT_EQ(TryEncodeTimeMs(1, 0, 0, 1000), -1);
  int h, n, s, ms;
  SplitMilliseconds(45045005, h, n, s, ms);
  EXPECT_EQ(std::tie(h, n, s, ms), std::make_tuple(12, 30, 45, 5));
  // The 7 extra units are less than a millisecond: TimeToMilliseconds drops them and SplitTime
  // returns them as ticks.
  const int64_t t = MillisecondsToTime(45045005) + 7;
  EXPECT_EQ(t, 450450050007);
  EXPECT_EQ(TimeToMilliseconds(t), 45045005);
  EXPECT_EQ(HoursOfTime(t), 12);
  EXPECT_EQ(MinutesOfTime(t), 30);
  EXPECT_EQ(SecondsOfTime(t), 45);
  EXPECT_EQ(MillisecondsOfTime(t), 5);
  int64_t hours;
  int ticks;
  SplitTime(t, hours, n, s, ms, ticks);
  EXPECT_EQ(std::tie(hours, n, s, ms, ticks), std::make_tuple(int64_t{12}, 30, 45, 5, 7));
  EXPECT_EQ(MinutesToTime(1.5), 900000000);
  EXPECT_EQ(MinutesToTime(2.5e-9), 2);  // half a unit rounds to even
  EXPECT_DOUBLE_EQ(TimeToMinutes(900000000), 1.5);
  EXPECT_EQ(TimeToWholeMinutes(900000000), 1);
  EXPECT_EQ(AddMinutesToTime(-1440, 0), 0);
  EXPECT_EQ(AddMinutesToTime(-1, 0), 863400000000);
  EXPECT_EQ(AddMinutesToTime(1441, 0), kTimeUnitsPerMinute);
  // -2881 minutes is two whole days and one minute back, so wrapping must cope with more than a
  // single day's overshoot.
  EXPECT_EQ(AddMinutesToTime(-2881, 0), kTimeUnitsPerDay - kTimeUnitsPerMinute);
  EXPECT_THROW(MinutesToTime(1e300), EInvalidOp);
  EXPECT_THROW(MinutesToTime(std::nan("")), EInvalidOp);
  EXPECT_THROW(TimeToMilliseconds(int64_t{1} << 62), EIntOverflow);
  const int64_t now = TimeOfDayNow();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, kTimeUnitsPerDay);
}

TEST(QdbDate, TimeStampsCompareAddAndSubtract) {
  const TQdbTimeStamp a{Ymd(2014, 3, 1), 0};
  const TQdbTimeStamp b{Ymd(2014, 2, 28), 0};
  EXPECT_EQ(TimeStampDiff(a, b), 86400000);
  EXPECT_EQ(CompareTimeStamps(a, b), 1);
  EXPECT_EQ(CompareTimeStamps(b, a), -1);
  EXPECT_EQ(CompareTimeStamps(a, a), 0);
  EXPECT_EQ(CompareTimeStamps({Ymd(2014, 3, 1), 5}, {Ymd(2014, 3, 1), 4}), 1);
  EXPECT_THROW(CompareTimeStamps({Ymd(2014, 3, 1), kMillisecondsPerDay}, a),
               EvnPreconditionFailed);
  // The dates differ here, so the order is already settled by them; the bad time must still raise.
  EXPECT_THROW(CompareTimeStamps(a, {0, -1}), EvnPreconditionFailed);

  TQdbTimeStamp c{};
  AddToTimeStamp(b, c, 86400000 + 5);
  EXPECT_EQ(c, (TQdbTimeStamp{Ymd(2014, 3, 1), 5}));
  // One millisecond before midnight borrows a day, and from 1 March 2014 that leads to 28
  // February, as 2014 is no leap year.
  AddToTimeStamp(a, c, -1);
  EXPECT_EQ(c, (TQdbTimeStamp{Ymd(2014, 2, 28), 86399999}));
  // The product is 31,536,000,000, so one factor has to be widened to 64 bits before multiplying.
  AddToTimeStamp(a, c, -int64_t{kMillisecondsPerDay} * 365);
  EXPECT_EQ(c, (TQdbTimeStamp{Ymd(2013, 3, 1), 0}));
  // Source and target may be the same object, so AddToTimeStamp must not overwrite a field that it
  // still has to read.
  TQdbTimeStamp same = a;
  AddToTimeStamp(same, same, 1);
  EXPECT_EQ(same, (TQdbTimeStamp{Ymd(2014, 3, 1), 1}));
  EXPECT_THROW(AddToTimeStamp(a, c, int64_t{1} << 62), EIntOverflow);

  EXPECT_EQ(MakeTimeStamp(367, MillisecondsToTime(1000)), (TQdbTimeStamp{Ymd(1, 1, 1), 1000}));
  EXPECT_EQ(TimeToTimeStamp(MillisecondsToTime(1000)), (TQdbTimeStamp{0, 1000}));
  EXPECT_DOUBLE_EQ(QdbTimeStampToDays({Ymd(1, 1, 1), 43200000}), 367.5);
  EXPECT_EQ(DaysToQdbTimeStamp(367.5), (TQdbTimeStamp{Ymd(1, 1, 1), 43200000}));
  // The sign is dropped from the count as a whole, so the half day still means noon and not a step
  // backwards.
  EXPECT_EQ(DaysToQdbTimeStamp(-367.5), (TQdbTimeStamp{Ymd(1, 1, 1), 43200000}));
  // A fraction that rounds up to a whole day is the next day's midnight.
  EXPECT_EQ(DaysToQdbTimeStamp(367.9999999999), (TQdbTimeStamp{Ymd(1, 1, 2), 0}));
  EXPECT_THROW(DaysToQdbTimeStamp(1e12), EInvalidOp);
}

TEST(QdbDate, TwentyFourHundredBecomesTheNextDaysMidnight) {
  TQdbTimeStamp stamp{};
  StoreTimeStamp(Ymd(2014, 12, 31), kMillisecondsPerDay, stamp);
  EXPECT_EQ(stamp, (TQdbTimeStamp{Ymd(2015, 1, 1), 0}));
  // Without a date there is no next day to carry into: the time becomes 0 and the date stays 0.
  StoreTimeStamp(0, kMillisecondsPerDay, stamp);
  EXPECT_EQ(stamp, (TQdbTimeStamp{0, 0}));
  StoreTimeStamp(Ymd(2014, 4, 1), 5, stamp);
  EXPECT_EQ(stamp, (TQdbTimeStamp{Ymd(2014, 4, 1), 5}));
  EXPECT_EQ(MakeTimeStamp(DateToDayNumber(Ymd(2014, 2, 28)), kTimeUnitsPerDay),
            (TQdbTimeStamp{Ymd(2014, 3, 1), 0}));
  EXPECT_EQ(TimeToTimeStamp(kTimeUnitsPerDay), (TQdbTimeStamp{0, 0}));
  EXPECT_EQ(SysTimeStampToQdbTimeStamp(TTimeStamp{86399600, 1}, true),
            (TQdbTimeStamp{Ymd(1, 1, 2), 0}));

  int32_t ms = 0;
  ASSERT_EQ(TryStrToTimeMs(u"24:00", ms), 0);
  EXPECT_EQ(ms, 86400000);
  ASSERT_EQ(TryStrToQdbTimeStamp(u"2014-04-30 24:00", stamp), 0);
  EXPECT_EQ(stamp, (TQdbTimeStamp{Ymd(2014, 5, 1), 0}));
  EXPECT_EQ(CompareTimeStamps(stamp, {Ymd(2014, 5, 1), 0}), 0);
  // A time alone first gets the date 0001-01-01, and 24:00 then moves it on to 0001-01-02.
  ASSERT_EQ(TryStrToQdbTimeStamp(u"24:00:00", stamp), 0);
  EXPECT_EQ(stamp, (TQdbTimeStamp{Ymd(1, 1, 2), 0}));
  // A stamp stored by older code with 24:00 converts as the next day's midnight.
  EXPECT_EQ(QdbTimeStampToDateTime({Ymd(2014, 4, 30), kMillisecondsPerDay}),
            EncodeDate(2014, 5, 1));
}

TEST(QdbDate, PlatformConversions) {
  const TDateTime value = EncodeDate(2014, 4, 1) + EncodeTime(10, 20, 30, 40);
  const TQdbTimeStamp stamp = DateTimeToQdbTimeStamp(value);
  EXPECT_EQ(stamp, (TQdbTimeStamp{Ymd(2014, 4, 1), 37230040}));
  EXPECT_DOUBLE_EQ(QdbTimeStampToDateTime(stamp), value);
  EXPECT_DOUBLE_EQ(QdbTimeStampToDateTime({0, 43200000}), 0.5);
  // Before 1899-12-30 the time still counts forward from midnight.
  EXPECT_DOUBLE_EQ(QdbTimeStampToDateTime({Ymd(1899, 12, 29), 21600000}), -1.25);
  // The whole part -1 is 1899-12-29 and the fraction .25 is added as 06:00, or 21,600,000 ms,
  // despite the minus sign.
  EXPECT_EQ(DateTimeToQdbTimeStamp(-1.25), (TQdbTimeStamp{Ymd(1899, 12, 29), 21600000}));
  const TTimeStamp sys = QdbTimeStampToSysTimeStamp(stamp);
  EXPECT_EQ(sys.Date, DateTimeToTimeStamp(value).Date);
  EXPECT_EQ(sys.Time, 37230040);
  EXPECT_EQ(SysTimeStampToQdbTimeStamp(sys, false), stamp);
  EXPECT_EQ(SysTimeStampToQdbTimeStamp(sys, true).Time, 37230000);
  // TTimeStamp lists Time before Date, the reverse of TQdbTimeStamp. 37,230.5 seconds becomes
  // 37,231, so a half goes up here and not to the even second.
  EXPECT_EQ(SysTimeStampToQdbTimeStamp(TTimeStamp{37230500, sys.Date}, true).Time, 37231000);
}

class QdbDateText : public ::testing::Test {
protected:
  // Runs after each test of the fixture, even a failed one, so no later test sees changed formats.
  void TearDown() override { SetDateTimeFormats(3, 3); }
};

TEST_F(QdbDateText, FormatsByTheChosenFormats) {
  EXPECT_EQ(DateFormatId(), 3);
  EXPECT_EQ(TimeFormatId(), 3);
  const TQdbTimeStamp stamp{Ymd(2014, 4, 1), 36000000};
  EXPECT_EQ(TimeStampToStr(stamp, 4), u"2014-04-01 10:00:00.000");
  EXPECT_EQ(TimeStampToStr({0, 36000000}, 4), u"");
  EXPECT_EQ(PackedDateToStr(0), u"");
  // PackDate accepts 30 February, but the platform cannot encode it, so the text is empty.
  EXPECT_EQ(PackedDateToStr(Ymd(2014, 2, 30)), u"");
  EXPECT_EQ(TimeMsToStr(45045005, 1), u"12");
  EXPECT_EQ(TimeMsToStr(45045005, 2), u"12:30");
  EXPECT_EQ(TimeMsToStr(45045005, 3), u"12:30:45");

  // Each row holds the date id, the time id and the expected text of 09:05:07.045 at precision 4.
  // Only the row with both ids 0 is joined by "_"; 3 with 0 gets a blank. The -1 row takes the
  // platform's formats, whose long time shows no milliseconds.
  const std::tuple<int16_t, int16_t, const char16_t*> cases[] = {
      {0, 0, u"01.04.2014_09:05:07.045"},
      {1, 1, u"1.04.14 9:05:07,045"},
      {2, 2, u"4/1/14 9:05:07.045 am"},
      {3, 0, u"2014-04-01 09:05:07.045"},
      {-1, -1, u"2014.04.01 9:05:07"},
  };
  for (const auto& [dateId, timeId, expected] : cases) {
    SetDateTimeFormats(dateId, timeId);
    EXPECT_EQ(TimeStampToStr({Ymd(2014, 4, 1), 32707045}, 4), expected) << dateId;
  }
  SetDateTimeFormats(3, 2);
  EXPECT_EQ(TimeMsToStr(77400000, 2), u"9:30 pm");
  SetDateTimeFormats(3, -1);
  EXPECT_EQ(TimeMsToStr(77400000, 2), u"21:30");
}

TEST_F(QdbDateText, FixedFormsIgnoreTheSettings) {
  // Ids 2 and 2 would give m/d/yy and am/pm, so a fixed form that consulted the settings would
  // fail below.
  SetDateTimeFormats(2, 2);
  EXPECT_EQ(PackedDateToFixedStr(Ymd(14, 4, 1)), u"01.04.0014");
  EXPECT_EQ(PackedDateToFixedStr(0), u"");
  EXPECT_EQ(TimeValueToStr(1, MillisecondsToTime(32707045)), u"09");
  EXPECT_EQ(TimeValueToStr(3, MillisecondsToTime(32707045)), u"09:05:07");
  EXPECT_EQ(TimeValueToStr(9, MillisecondsToTime(32707045)), u"09:05:07.045");
  EXPECT_EQ(TimeValueToStr(0, 5), u"");
  EXPECT_EQ(TimeValueToStr(2, -1), u"");
  EXPECT_EQ(TimeMsToFixedStr(32707045, 2), u"09:05");
  EXPECT_EQ(TimeStampToFixedStr({Ymd(2014, 4, 1), 32707045}, 4), u"01.04.2014_09:05:07.045");
  // Without a date the fixed form still returns the time, whereas TimeStampToStr returns empty
  // text.
  EXPECT_EQ(TimeStampToFixedStr({0, 32707045}, 2), u"09:05");
}

TEST(QdbDateParse, Dates) {
  const std::pair<const char16_t*, int32_t> good[] = {
      {u"29.2.2000", Ymd(2000, 2, 29)}, {u"1.2.29", Ymd(2029, 2, 1)},
      {u"1.2.30", Ymd(1930, 2, 1)},     {u"2014-4-1", Ymd(2014, 4, 1)},
      {u"4/1/2014", Ymd(2014, 4, 1)},   {u"01.04.2014", Ymd(2014, 4, 1)},
      {u"1.2.", Ymd(2000, 2, 1)},       {u"31.12.9999", Ymd(9999, 12, 31)},
      {u"", 0},
  };
  for (const auto& [text, expected] : good) {
    // Starting from -5 proves that the parser writes its output, even the 0 for empty text.
    int32_t packed = -5;
    EXPECT_EQ(TryStrToPackedDate(text, packed), 0) << Utf16ToUtf8(text);
    EXPECT_EQ(packed, expected) << Utf16ToUtf8(text);
  }
  // Wide numbers are refused, never wrapped: 70000 is no year 4464 and 65537 no day 1.
  for (const char16_t* text : {u"29.2.1900", u"31.4.2014", u"1.2.2014x", u"1.1.70000",
                               u"65537.1.2014", u"1.65548.2014", u"1.1.10000", u"0.1.2014",
                               u"1.0.2014", u"32.1.2014", u"1.1.0000", u"1.1.123456",
                               u"2014-13-1", u"x"}) {
    // An unchanged -5 shows that a refused date leaves the output alone. "1.1.0000" is refused
    // although "1.2." passes as 2000, because only a year of at most two digits is expanded.
    int32_t packed = -5;
    EXPECT_NE(TryStrToPackedDate(text, packed), 0) << Utf16ToUtf8(text);
    EXPECT_EQ(packed, -5) << Utf16ToUtf8(text);
  }
  size_t pos = 0;
  // Reading stops once the value exceeds 9999: 1234 still takes the 5, 12345 takes no more, and
  // the 6 is left for the caller to find.
  EXPECT_EQ(ParseNumberAfter(u"123456", 0, pos), 12345);
  EXPECT_EQ(pos, 5u);
  pos = 0;
  EXPECT_EQ(ParseNumberAfter(u"5", u'.', pos), 0);
  EXPECT_EQ(pos, 0u);
}

TEST(QdbDateParse, Times) {
  // The fraction is a count of milliseconds, not a decimal part: ".5" adds 5 ms, not 500.
  const std::pair<const char16_t*, int32_t> good[] = {
      {u"12:30", 45000000},      {u"12:30:45.5", 45045005}, {u"24:00", 86400000},
      {u"12:00 AM", 0},          {u"12:30 PM", 45000000},   {u"1:00 pm", 46800000},
      {u"23:59:59.999", 86399999}, {u"7", 25200000},
  };
  for (const auto& [text, expected] : good) {
    int32_t ms = -5;
    EXPECT_EQ(TryStrToTimeMs(text, ms), 0) << Utf16ToUtf8(text);
    EXPECT_EQ(ms, expected) << Utf16ToUtf8(text);
  }
  // Hour 24 passes only as exactly 24:00, and AM or PM needs an hour from 1 to 12. 65560 and 66036
  // would become 24 and 500 if cut to 16 bits, so they must be refused before any narrowing.
  for (const char16_t* text : {u"24:00:01", u"24:00:00.1", u"1:00:75 PM", u"13:00 PM",
                               u"0:00 AM", u"12:60", u"12:00:60", u"12:00:00.1000",
                               u"65560:00", u"12:00:00.66036", u"12:00 XM", u"12:00 AMX",
                               u"12:00x"}) {
    int32_t ms = -5;
    EXPECT_NE(TryStrToTimeMs(text, ms), 0) << Utf16ToUtf8(text);
    EXPECT_EQ(ms, -5) << Utf16ToUtf8(text);
  }
  int64_t time = 0;
  ASSERT_EQ(TryStrToTime(u"12:30:45.5", time), 0);
  EXPECT_EQ(time, 450450050000);
  EXPECT_NE(TryStrToTime(u"25:00", time), 0);
}

TEST(QdbDateParse, TimeStamps) {
  TQdbTimeStamp a{}, b{};
  ASSERT_EQ(TryStrToQdbTimeStamp(u"2014-04-01_10:00", a), 0);
  ASSERT_EQ(TryStrToQdbTimeStamp(u"2014-04-01 10:00", b), 0);
  EXPECT_EQ(a, (TQdbTimeStamp{Ymd(2014, 4, 1), 36000000}));
  EXPECT_EQ(a, b);
  ASSERT_EQ(TryStrToQdbTimeStamp(u"10:00", a), 0);
  EXPECT_EQ(a, (TQdbTimeStamp{Ymd(1, 1, 1), 36000000}));
  // The first blank here precedes PM and does not separate a date from a time, so the text has to
  // be recognised as a time alone.
  ASSERT_EQ(TryStrToQdbTimeStamp(u"10:00 PM", a), 0);
  EXPECT_EQ(a, (TQdbTimeStamp{Ymd(1, 1, 1), 79200000}));
  ASSERT_EQ(TryStrToQdbTimeStamp(u"01.04.2014 10:00 PM", a), 0);
  EXPECT_EQ(a, (TQdbTimeStamp{Ymd(2014, 4, 1), 79200000}));
  ASSERT_EQ(TryStrToQdbTimeStamp(u"1.4.2014", a), 0);
  EXPECT_EQ(a, (TQdbTimeStamp{Ymd(2014, 4, 1), 0}));
  // Nothing after the separator means midnight, while a separator with nothing before it is
  // refused below.
  ASSERT_EQ(TryStrToQdbTimeStamp(u"2014-04-01_", a), 0);
  EXPECT_EQ(a, (TQdbTimeStamp{Ymd(2014, 4, 1), 0}));
  // Only the return code is checked, since a failed parse may leave the stamp partly filled.
  for (const char16_t* text : {u"_10:00", u" 10:00", u"2014-04-31 10:00", u"2014-04-01 25:00",
                               u"1.1.70000 10:00", u"2014-04-01_10:00_x"}) {
    EXPECT_NE(TryStrToQdbTimeStamp(text, a), 0) << Utf16ToUtf8(text);
  }
}

}  // namespace
