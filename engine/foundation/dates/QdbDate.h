#pragma once
// The engine's own date and time forms, independent of the platform's floating-point dates:
//
//   packed date   32-bit: year shl 9 or month shl 5 or day; 0 is no date. Packed dates of
//                 valid dates (years 1 to 9999) order like the dates.
//   time of day   32-bit milliseconds since midnight, 0 to 86,399,999.
//   time value    64-bit count of 100-nanosecond units (one millisecond is 10,000).
//   TQdbTimeStamp a packed date followed by the milliseconds since midnight (this is its
//                 stored form: Date then Time, each 32-bit); a time-only stamp has Date 0.
//   day number    32-bit days of the proleptic Gregorian calendar counted from a year 0 of
//                 366 days: 0000-01-01 is day 1, 0001-01-01 day 367; 0 is no date. The
//                 platform's day count (TTimeStamp.Date) is the day number minus 366.
//
// A time of 24:00 (86,400,000 ms), which the time parser accepts, never enters a time stamp:
// it becomes 00:00 of the next day.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

struct TQdbTimeStamp {
  int32_t Date;  // packed date
  int32_t Time;  // milliseconds since midnight
  friend bool operator==(const TQdbTimeStamp&, const TQdbTimeStamp&) = default;
};

constexpr int32_t kMillisecondsPerDay = 86400000;
constexpr int64_t kTimeUnitsPerMillisecond = 10000;
constexpr int64_t kTimeUnitsPerMinute = 600000000;
constexpr int64_t kTimeUnitsPerHour = 36000000000;
constexpr int64_t kTimeUnitsPerDay = 864000000000;

// --- Packed dates and day numbers ---

// Packs without checking the parts; EIntOverflow when the year does not fit the packed form.
int32_t PackDate(int year, int month, int day);
// Packs a valid date (year 1 to 9999); -1 otherwise.
int32_t TryPackDate(int year, int month, int day);
// 0 gives year 0, month 1, day 0.
void UnpackDate(int32_t packed, int& year, int& month, int& day);
int YearOfDate(int32_t packed);
int MonthOfDate(int32_t packed);
int DayOfDate(int32_t packed);
// IsLeapYear (platform/rtl/DateTime.h) serves the engine too: year 0 is a leap year.
// Days of `month` (1 to 12) in `year`; 0 for another month.
int DaysInMonth(int year, int month);
// Leap days in the years before `year`, year 0 included.
int LeapDaysBefore(int year);

// 0 for 0; a negative packed date counts as its absolute value.
int32_t DateToDayNumber(int32_t packed);
// 0 for 0; a negative day number counts as its absolute value. EIntOverflow beyond the
// years the packed form holds.
int32_t DayNumberToDate(int32_t dayNumber);
// Platform day count (1 = 0001-01-01) to day number and back (never below 1).
int32_t SysDateToDayNumber(int32_t sysDate);
int32_t DayNumberToSysDate(int32_t dayNumber);
int32_t TodayPacked();
// The long name of the weekday of a day number (day 367 is a Monday).
std::u16string DayNameOf(int32_t dayNumber);
// The Thursday of the Monday-to-Sunday week of a day number.
int32_t ThursdayOfWeek(int32_t dayNumber);
// ISO 8601 week number; 0 for a date of 0 or less.
int PackedDateWeekOfYear(int32_t packed);

// --- Times ---

// Milliseconds for hours 0-23, minutes and seconds 0-59, milliseconds 0-999; -1 otherwise.
int32_t TryEncodeTimeMs(int hours, int minutes, int seconds, int milliseconds);
void SplitMilliseconds(int32_t ms, int& hours, int& minutes, int& seconds, int& milliseconds);
int64_t MillisecondsToTime(int32_t ms);
// EIntOverflow when the milliseconds do not fit 32 bits.
int32_t TimeToMilliseconds(int64_t time);
// round(minutes x 600,000,000), halves to even; EInvalidOp when out of range.
int64_t MinutesToTime(double minutes);
double TimeToMinutes(int64_t time);
int64_t TimeToWholeMinutes(int64_t time);
int64_t HoursOfTime(int64_t time);
int MinutesOfTime(int64_t time);
int SecondsOfTime(int64_t time);
int MillisecondsOfTime(int64_t time);
void SplitTime(int64_t time, int64_t& hours, int& minutes, int& seconds, int& milliseconds,
               int& ticks);
int64_t TimeOfDayNow();
// time + minutes, wrapped into 0 to one day minus one unit.
int64_t AddMinutesToTime(double minutes, int64_t time);

// --- Time stamps ---

void StoreTimeStamp(int32_t packedDate, int32_t ms, TQdbTimeStamp& stamp);
TQdbTimeStamp MakeTimeStamp(int32_t dayNumber, int64_t time);
TQdbTimeStamp TimeToTimeStamp(int64_t time);
// -1, 0 or 1 by date (signed) and then time. EvnPreconditionFailed when a time lies outside
// 0 to 86,399,999.
int CompareTimeStamps(const TQdbTimeStamp& a, const TQdbTimeStamp& b);
// b := a moved by deltaMs milliseconds.
void AddToTimeStamp(const TQdbTimeStamp& a, TQdbTimeStamp& b, int64_t deltaMs);
// a - b in milliseconds.
int64_t TimeStampDiff(const TQdbTimeStamp& a, const TQdbTimeStamp& b);
double QdbTimeStampToDays(const TQdbTimeStamp& a);
// A negative count stands for its absolute value, as in DayNumberToDate.
TQdbTimeStamp DaysToQdbTimeStamp(double days);
TQdbTimeStamp DateTimeToQdbTimeStamp(TDateTime value);
TDateTime QdbTimeStampToDateTime(const TQdbTimeStamp& a);
TTimeStamp QdbTimeStampToSysTimeStamp(const TQdbTimeStamp& a);
TQdbTimeStamp SysTimeStampToQdbTimeStamp(const TTimeStamp& s, bool roundToSeconds);

// --- Text ---

// Process-wide format choices (both 3 after start-up):
//   date: 0 dd.mm.yyyy, 1 d.mm.yy, 2 m/d/yy, 3 yyyy-mm-dd, -1 the short date format
//   time: 0 hh[:nn[:ss[.zzz]]], 1 h[:nn[:ss[,zzz]]], 2 as 3 with am/pm, 3 h[:nn[:ss[.zzz]]],
//         -1 the short time format (precision 1, 2) or the long one (3, 4)
int16_t DateFormatId();
int16_t TimeFormatId();
void SetDateTimeFormats(int16_t dateId, int16_t timeId);
std::u16string CurrentDateFormat();
// Precision 1 hours, 2 minutes, 3 seconds, 4 milliseconds (clamped to 1 to 4).
std::u16string TimeFormatOf(int precision);

// Empty for year 0 or a date the platform cannot encode.
std::u16string PackedDateToStr(int32_t packed);
// dd.mm.yyyy whatever the settings; empty for year 0.
std::u16string PackedDateToFixedStr(int32_t packed);
std::u16string TimeMsToStr(int32_t ms, int precision);
// hh, hh:nn, hh:nn:ss, hh:nn:ss.zzz by precision (1, 2, 3, 4 and more); empty for precision 0
// or less and for a negative time.
std::u16string TimeValueToStr(int precision, int64_t time);
std::u16string TimeMsToFixedStr(int32_t ms, int precision);
// Date text, a blank ("_" when both format ids are 0) and time text; empty without a date.
std::u16string TimeStampToStr(const TQdbTimeStamp& a, int precision);
std::u16string TimeStampToFixedStr(const TQdbTimeStamp& a, int precision);

// Parsers: 0 on success, else kQdbDateTextError; nothing is raised. On failure the output is
// unchanged or partly filled.
constexpr int kQdbDateTextError = 1;

// Reads a number at `pos` (0-based), after the separator `sep` when it is not 0: a missing
// separator answers 0 and leaves `pos`; digits are read while the value so far is at most
// 9999 (so at most 99999), and `pos` ends after the last digit read.
int32_t ParseNumberAfter(std::u16string_view text, char16_t sep, size_t& pos);
// d.m.y (a text with "."), y-m-d (without "." or "/") or m/d/y; a year of at most two digits
// is 2000 + y below 30, else 1900 + y. Empty text is the date 0.
int TryStrToPackedDate(std::u16string_view text, int32_t& packed);
// h[:m[:s[.fraction]]] with the fraction in whole milliseconds, optionally followed by " AM"
// or " PM"; 24:00 is accepted as 86,400,000.
int TryStrToTimeMs(std::u16string_view text, int32_t& ms);
int TryStrToTime(std::u16string_view text, int64_t& time);
// Date and time separated by the first "_" or else the first blank; a date alone; a time
// alone (with a ":"), which gets the date 0001-01-01.
int TryStrToQdbTimeStamp(std::u16string_view text, TQdbTimeStamp& stamp);
