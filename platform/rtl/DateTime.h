#pragma once
// The platform's date-time values: a TDateTime is a double counting days from 1899-12-30;
// its fraction is the time of day. Before that day the fraction still counts forward from
// midnight (-1.25 is 1899-12-29 06:00). Texts follow the process's format settings
// (platform/rtl/FormatSettings.h).
#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

constexpr int HoursPerDay = 24;
constexpr int MinsPerDay = 24 * 60;
constexpr int SecsPerDay = MinsPerDay * 60;
constexpr int MSecsPerDay = SecsPerDay * 1000;
// Days from 0001-01-01 (day 1 of TTimeStamp.Date) to 1899-12-31.
constexpr int DateDelta = 693594;
constexpr TDateTime MinDateTime = -693593.0;           // 0001-01-01 00:00
constexpr TDateTime MaxDateTime = 2958465.99999999;   // 9999-12-31 23:59:59.999

// A date as days since 0001-01-01 plus one (so 0001-01-01 is 1) and a time in milliseconds.
struct TTimeStamp {
  int32_t Time;
  int32_t Date;
};

bool IsLeapYear(int year);
// Days of `month` in `year`; 0 for a month outside 1 to 12.
int DaysInAMonth(int year, int month);

// Year 1 to 9999, month 1 to 12, day 1 to the month's length; false leaves `result` alone.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// Raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
// Hours 0 to 23, minutes and seconds 0 to 59, milliseconds 0 to 999.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result);
// Raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int min, int sec, int msec);

// The value rounded to whole milliseconds. Raises EInvalidOp for NaN, infinities and values
// whose day count does not fit 32 bits.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "'%d.%d' is not a valid timestamp" for a date of 0 or less or a time
// outside one day.
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// Dates before 0001-01-01 decode as year, month and day 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// The local date (time 0), time of day (date 0) and both.
TDateTime Date();
TDateTime Time();
TDateTime Now();

// Formats with the pattern letters of the run-time library:
//   c       short date, then a blank and the long time unless the time is midnight
//   d dd    day; ddd dddd short and long day name; ddddd short date; dddddd long date
//   m mm    month (minute right after h or hh); mmm mmmm short and long month name
//   yy yyyy year in two or four digits
//   h hh    hour (12-hour clock when am/pm, a/p or ampm follows); n nn minute; s ss second
//   z zzz   millisecond; t tt short and long time
//   am/pm a/p (in the pattern's case), ampm (the settings' texts)
//   /  :    date and time separator; '...' and "..." literal text; other characters as is
std::u16string FormatDateTime(std::u16string_view format, TDateTime value);
std::u16string DateToStr(TDateTime value);
std::u16string TimeToStr(TDateTime value);
std::u16string DateTimeToStr(TDateTime value);

// Parsing by the short date format's order of day, month and year and the date and time
// separators. A date may omit the year (the current one) and end in a date separator; a
// two-digit year falls within 50 years before and after the current year. A time is
// hours[:minutes[:seconds[<decimal separator>milliseconds]]], with AM/PM or the settings'
// texts before or after it. A date-time is a date and an optional time, or a time alone.
bool TryStrToDate(std::u16string_view text, TDateTime& result);
bool TryStrToTime(std::u16string_view text, TDateTime& result);
bool TryStrToDateTime(std::u16string_view text, TDateTime& result);
// Raise EConvertError "'%s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(std::u16string_view text);
TDateTime StrToTime(std::u16string_view text);
TDateTime StrToDateTime(std::u16string_view text);
