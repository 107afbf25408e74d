/*
 * Converts dates, times and time stamps between their stored numbers, the platform's date types
 * and text. A packed date holds year, month and day in bit fields, and calendar arithmetic goes
 * through day numbers: DateToDayNumber, add or subtract, then DayNumberToDate. The value 0 means
 * no date in both forms. Times are milliseconds in a stamp and finer units, ten million a second,
 * in time values. Functions that build stamps from milliseconds that may reach a full day pass
 * them through NormalizedStamp. Display text follows the two shared format ids, while the fixed
 * forms ignore them.
 */
#include "engine/foundation/dates/QdbDate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/foundation/support/vnUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace {

// February has its common length here; DaysInMonth adds the leap day.
constexpr int kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// The packed form keeps the year above bit 9 of a signed 32-bit number.
constexpr int kMaxPackedYear = std::numeric_limits<int32_t>::max() >> 9;

// The initial 3 selects yyyy-mm-dd for dates and 24-hour times with a point before the
// milliseconds. Ids outside 0..3 fall back to the platform's format settings.
std::atomic<int16_t> gDateFormatId{3};
std::atomic<int16_t> gTimeFormatId{3};

// Callers calculate in 64 bits and narrow here, so an overflow raises an exception and does not
// wrap into a wrong date.
int32_t CheckedInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EIntOverflow(u"Integer overflow");
  return static_cast<int32_t>(value);
}

int64_t CheckedAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) throw EIntOverflow(u"Integer overflow");
  return sum;
}

// round(value), halves to even, for values that fit 64 bits; EInvalidOp otherwise.
int64_t RoundToInt64(long double value) {
  // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  const long double rounded = std::nearbyint(value);
  // The comparison is negated so that NaN, for which every comparison is false, is refused as
  // well.
  if (!(std::fabs(rounded) < 9223372036854775807.0L))
    throw EInvalidOp(u"Invalid floating point operation");
  return static_cast<int64_t>(rounded);
}

// Rounds towards minus infinity where C++ division truncates: -1000 / 86400000 gives 0, FloorDiv
// gives -1. AddToTimeStamp relies on this to keep the time of day from going negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The stamp of a packed date and milliseconds, whole days of the time carried into the date:
// a time of 24:00 becomes 00:00 of the next day. A time-only stamp (date 0) keeps date 0.
TQdbTimeStamp NormalizedStamp(int32_t packedDate, int64_t ms) {
  // Negative milliseconds also leave here unchanged; only an excess of whole days is carried.
  if (ms < kMillisecondsPerDay) return TQdbTimeStamp{packedDate, static_cast<int32_t>(ms)};
  const int64_t days = ms / kMillisecondsPerDay;
  const int32_t time = static_cast<int32_t>(ms % kMillisecondsPerDay);
  if (packedDate == 0) return TQdbTimeStamp{0, time};
  return TQdbTimeStamp{DayNumberToDate(CheckedInt32(DateToDayNumber(packedDate) + days)), time};
}

// Pads with zeros on the left but never cuts: 7 with two digits gives "07", 123 gives "123".
std::u16string Digits(int64_t value, int minDigits) {
  const std::string digits = std::to_string(value);
  std::u16string text;
  if (static_cast<int>(digits.size()) < minDigits) text.assign(minDigits - digits.size(), u'0');
  text.append(digits.begin(), digits.end());
  return text;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

struct TimeParts {
  int32_t hours = 0, minutes = 0, seconds = 0, fraction = 0;
};

// hours[:minutes[:seconds[.fraction]]][ AM| PM]; false for anything else or out of range.
bool ParseTimeText(std::u16string_view text, TimeParts& t) {
  size_t pos = 0;
  // A missing part reads as 0 and leaves pos where it was, so "8:05" gives 8, 5, 0, 0 and text
  // that fits no part shows as pos short of the end. The fraction is a count of milliseconds:
  // "8:05:00.5" means 5 ms.
  t.hours = ParseNumberAfter(text, 0, pos);
  t.minutes = ParseNumberAfter(text, u':', pos);
  t.seconds = ParseNumberAfter(text, u':', pos);
  t.fraction = ParseNumberAfter(text, u'.', pos);
  const bool minutesSecondsValid = t.minutes <= 59 && t.seconds <= 59 && t.fraction < 1000;
  if (pos == text.size()) {
    // 24:00 is accepted as the end of the day, but only with nothing after it and not with AM or
    // PM.
    return (t.hours <= 23 && minutesSecondsValid) ||
           (t.hours == 24 && t.minutes == 0 && t.seconds == 0 && t.fraction == 0);
  }
  if (text.size() - pos != 3 || text[pos] != u' ' || Upper(text[pos + 2]) != u'M') return false;
  const char16_t half = Upper(text[pos + 1]);
  if ((half != u'A' && half != u'P') || t.hours < 1 || t.hours > 12 || !minutesSecondsValid)
    return false;
  // 12 has to become 0 before the half day is added: 12 AM is then hour 0 and 12 PM hour 12, while
  // 1 PM is 13.
  if (t.hours == 12) t.hours = 0;
  if (half == u'P') t.hours += 12;
  return true;
}

}  // namespace

// --- Packed dates and day numbers ---

int32_t PackDate(int year, int month, int day) {
  // Only the year is checked. Month and day must already fit their 4 and 5 bits, or they would
  // spill into the neighbouring field.
  if (year < 0 || year > kMaxPackedYear) throw EIntOverflow(u"Integer overflow");
  // The year stands highest, so packed dates compare as plain integers in calendar order.
  // 2024-03-15 is 2024 * 512 + 3 * 32 + 15 = 1036399.
  return static_cast<int32_t>((static_cast<uint32_t>(year) << 9) |
                              (static_cast<uint32_t>(month) << 5) | static_cast<uint32_t>(day));
}

// Answers -1 for a date outside the calendar or the years 1..9999; PackDate never gives a negative
// number, so the two cannot be confused.
int32_t TryPackDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return -1;
  return PackDate(year, month, day);
}

void UnpackDate(int32_t packed, int& year, int& month, int& day) {
  // No date unpacks as year 0, month 1, day 0, so MonthOfDate(0) is 1 while the other two parts
  // are 0. Callers recognise it by the year.
  if (packed == 0) {
    year = 0, month = 1, day = 0;
    return;
  }
  const uint32_t bits = static_cast<uint32_t>(packed);
  year = static_cast<int>(bits >> 9);
  month = static_cast<int>((bits >> 5) & 0xF);
  day = static_cast<int>(bits & 0x1F);
}

int YearOfDate(int32_t packed) {
  int y, m, d;
  UnpackDate(packed, y, m, d);
  return y;
}

int MonthOfDate(int32_t packed) {
  int y, m, d;
  UnpackDate(packed, y, m, d);
  return m;
}

int DayOfDate(int32_t packed) {
  int y, m, d;
  UnpackDate(packed, y, m, d);
  return d;
}

// An impossible month has 0 days, so a check of the day against this length refuses every day from
// 1 up.
int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kMonthLengths[month - 1];
}

// Counts the leap years from 0 to year - 1; the final + 1 is year 0 itself. For 2024 that is 505 -
// 20 + 5 + 1 = 491.
int LeapDaysBefore(int year) {
  if (year <= 0) return 0;
  const int y = year - 1;
  return y / 4 - y / 100 + y / 400 + 1;
}

int32_t DateToDayNumber(int32_t packed) {
  if (packed == 0) return 0;
  // Widened before the absolute value is taken, because the magnitude of the lowest 32-bit number
  // does not fit 32 bits.
  const int64_t magnitude = std::llabs(static_cast<int64_t>(packed));
  const int year = static_cast<int>(magnitude >> 9);
  const int month = static_cast<int>((magnitude >> 5) & 0xF);
  const int day = static_cast<int>(magnitude & 0x1F);
  // 2024-03-15 gives 2024 * 365 + 491 + 15 = 739266, and January and February add 31 + 29, so its
  // day number is 739326.
  int64_t days = static_cast<int64_t>(year) * 365 + LeapDaysBefore(year) + day;
  // Months beyond 12 (a damaged value) count no further than the whole year.
  for (int m = 1; m < month && m <= 12; ++m) days += DaysInMonth(year, m);
  return CheckedInt32(days);
}

int32_t DayNumberToDate(int32_t dayNumber) {
  if (dayNumber == 0) return 0;
  const int64_t n = std::llabs(static_cast<int64_t>(dayNumber));
  // Dividing by 365 ignores leap days, so the estimated year is never too early, and the loop
  // steps back until rest is a day of the year from 1 up. For 739326 the estimate is 2025 with
  // rest 201 - 492 = -291; one step back gives 2024 and 75, which is 15 March after taking off 31
  // and 29.
  int year = static_cast<int>(n / 365);
  int64_t rest = n % 365 - LeapDaysBefore(year);
  while (rest <= 0) {
    --year;
    rest += IsLeapYear(year) ? 366 : 365;
  }
  int month = 1;
  while (rest > DaysInMonth(year, month)) rest -= DaysInMonth(year, month++);
  return PackDate(year, month, static_cast<int>(rest));
}

// Platform day 1 is 0001-01-01, whose day number is 367, because year 0 counts as a leap year of
// 366 days.
int32_t SysDateToDayNumber(int32_t sysDate) { return CheckedInt32(int64_t{sysDate} + 366); }

int32_t DayNumberToSysDate(int32_t dayNumber) {
  const int64_t sysDate = int64_t{dayNumber} - 366;
  // Day numbers up to 366, no date among them, have no platform counterpart and become day 1.
  return sysDate > 0 ? static_cast<int32_t>(sysDate) : 1;
}

int32_t TodayPacked() {
  int y, m, d;
  DecodeDate(Date(), y, m, d);
  return PackDate(y, m, d);
}

std::u16string DayNameOf(int32_t dayNumber) {
  // The second modulo keeps the index in 0..6 for negative day numbers too. For 739326 the result
  // is 5, Friday.
  const int64_t weekDay = ((int64_t{dayNumber} + 5) % 7 + 7) % 7;  // 0 = Sunday
  return FormatSettings().LongDayNames[weekDay];
}

int32_t ThursdayOfWeek(int32_t dayNumber) {
  const int64_t n = dayNumber;
  // (n + 4) % 7 is the number of days since Monday, so going back by it and forward 3 lands on the
  // Thursday of the same week. Friday 739326 gives 739325.
  return CheckedInt32(n - (n + 4) % 7 + 3);
}

int PackedDateWeekOfYear(int32_t packed) {
  if (packed <= 0) return 0;
  // A week belongs to the year of its Thursday, and 4 January is always in week 1. Monday
  // 2024-12-30 has its Thursday on 2025-01-02, so it is in week 1 of 2025.
  const int32_t thursday = ThursdayOfWeek(DateToDayNumber(packed));
  const int year = YearOfDate(DayNumberToDate(thursday));
  const int32_t firstThursday = ThursdayOfWeek(DateToDayNumber(PackDate(year, 1, 4)));
  return (thursday - firstThursday) / 7 + 1;
}

// --- Times ---

int32_t TryEncodeTimeMs(int hours, int minutes, int seconds, int milliseconds) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      milliseconds < 0 || milliseconds > 999)
    return -1;
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
}

void SplitMilliseconds(int32_t ms, int& hours, int& minutes, int& seconds, int& milliseconds) {
  // Hours are not wrapped at 24, so 90000000 ms gives 25 hours.
  hours = ms / 3600000;
  minutes = ms / 60000 % 60;
  seconds = ms / 1000 % 60;
  milliseconds = ms % 1000;
}

// Widened before multiplying, since a full day in time units exceeds 32 bits.
int64_t MillisecondsToTime(int32_t ms) { return int64_t{ms} * kTimeUnitsPerMillisecond; }

// Units below a millisecond are cut off, not rounded. Times beyond the 32-bit millisecond range,
// about 596 hours, raise EIntOverflow.
int32_t TimeToMilliseconds(int64_t time) {
  return CheckedInt32(time / kTimeUnitsPerMillisecond);
}

int64_t MinutesToTime(double minutes) {
  return RoundToInt64(static_cast<long double>(minutes) * kTimeUnitsPerMinute);
}

// Keeps the fraction: 90 seconds is 1.5 minutes here and 1 in TimeToWholeMinutes.
double TimeToMinutes(int64_t time) {
  return static_cast<double>(time) / kTimeUnitsPerMillisecond / 60000;
}

int64_t TimeToWholeMinutes(int64_t time) { return time / kTimeUnitsPerMillisecond / 60000; }

// The hours take all that is left, without wrapping at 24, while the smaller parts below are
// remainders within the next larger unit.
int64_t HoursOfTime(int64_t time) { return time / kTimeUnitsPerHour; }
int MinutesOfTime(int64_t time) { return static_cast<int>(time / kTimeUnitsPerMinute % 60); }
int SecondsOfTime(int64_t time) { return static_cast<int>(time / 10000000 % 60); }
int MillisecondsOfTime(int64_t time) {
  return static_cast<int>(time / kTimeUnitsPerMillisecond % 1000);
}

void SplitTime(int64_t time, int64_t& hours, int& minutes, int& seconds, int& milliseconds,
               int& ticks) {
  hours = HoursOfTime(time);
  minutes = MinutesOfTime(time);
  seconds = SecondsOfTime(time);
  milliseconds = MillisecondsOfTime(time);
  // The rest below a millisecond, so the five parts together give back the whole time.
  ticks = static_cast<int>(time % kTimeUnitsPerMillisecond);
}

int64_t TimeOfDayNow() {
  const TDateTime now = Now();
  // Subtracting the floor leaves the fraction of the day, which is then scaled to time units.
  return RoundToInt64(static_cast<long double>(now - std::floor(now)) * kTimeUnitsPerDay);
}

int64_t AddMinutesToTime(double minutes, int64_t time) {
  const int64_t sum = CheckedAdd(time, MinutesToTime(minutes));
  const int64_t wrapped = sum % kTimeUnitsPerDay;
  // The remainder has the sign of the sum, so a negative one needs a day added: 00:10 less 30
  // minutes gives 23:40. The change of day is not reported.
  return wrapped < 0 ? wrapped + kTimeUnitsPerDay : wrapped;
}

// --- Time stamps ---

void StoreTimeStamp(int32_t packedDate, int32_t ms, TQdbTimeStamp& stamp) {
  stamp = NormalizedStamp(packedDate, ms);
}

TQdbTimeStamp MakeTimeStamp(int32_t dayNumber, int64_t time) {
  return NormalizedStamp(DayNumberToDate(dayNumber), TimeToMilliseconds(time));
}

// A stamp without a date has no day to carry into, so 25:00 becomes 01:00.
TQdbTimeStamp TimeToTimeStamp(int64_t time) {
  return NormalizedStamp(0, TimeToMilliseconds(time));
}

int CompareTimeStamps(const TQdbTimeStamp& a, const TQdbTimeStamp& b) {
  // Unnormalized times would break the order: 24:00 of one day would sort before 00:00 of the next
  // although both are the same moment.
  Precondition(a.Time >= 0 && a.Time < kMillisecondsPerDay && b.Time >= 0 &&
                   b.Time < kMillisecondsPerDay,
               u"Invalid time stamp in CompareTimeStamps");
  if (a.Date != b.Date) return a.Date < b.Date ? -1 : 1;
  if (a.Time != b.Time) return a.Time < b.Time ? -1 : 1;
  return 0;
}

void AddToTimeStamp(const TQdbTimeStamp& a, TQdbTimeStamp& b, int64_t deltaMs) {
  const int64_t t = CheckedAdd(a.Time, deltaMs);
  // Floor division keeps the time in range for negative deltas: 1000 ms with a delta of -2000
  // gives t = -1000, days -1 and time 86399000.
  const int64_t days = FloorDiv(t, kMillisecondsPerDay);
  const int32_t time = static_cast<int32_t>(t - days * kMillisecondsPerDay);
  const int32_t date = DayNumberToDate(CheckedInt32(DateToDayNumber(a.Date) + days));
  // Written last, so a and b may be the same stamp.
  b = TQdbTimeStamp{date, time};
}

int64_t TimeStampDiff(const TQdbTimeStamp& a, const TQdbTimeStamp& b) {
  // The first day number is widened so that the difference and the product are calculated in 64
  // bits.
  return (int64_t{DateToDayNumber(a.Date)} - DateToDayNumber(b.Date)) * kMillisecondsPerDay +
         a.Time - b.Time;
}

double QdbTimeStampToDays(const TQdbTimeStamp& a) {
  return DateToDayNumber(a.Date) + static_cast<double>(a.Time) / kMillisecondsPerDay;
}

TQdbTimeStamp DaysToQdbTimeStamp(double days) {
  const double magnitude = std::fabs(days);
  // The limit is 2^31, so the whole part fits the cast below. NaN fails the comparison and is
  // refused too.
  if (!(magnitude < 2147483648.0)) throw EInvalidOp(u"Invalid floating point operation");
  const double whole = std::trunc(magnitude);
  // Rounding can reach a full day: 1.9999999999 leaves 86400000 ms, which NormalizedStamp turns
  // into 00:00 of day 2. The sign of days was dropped above, so -1.5 gives the same stamp as 1.5.
  const int64_t ms = RoundToInt64((static_cast<long double>(magnitude) - whole) *
                                  kMillisecondsPerDay);
  return NormalizedStamp(DayNumberToDate(static_cast<int32_t>(whole)), ms);
}

TQdbTimeStamp DateTimeToQdbTimeStamp(TDateTime value) {
  int y, m, d, h, n, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, ms);
  return TQdbTimeStamp{PackDate(y, m, d), ((h * 60 + n) * 60 + s) * 1000 + ms};
}

TDateTime QdbTimeStampToDateTime(const TQdbTimeStamp& a) {
  int64_t dayNumber = DateToDayNumber(a.Date);
  int64_t ms = a.Time;
  if (ms >= kMillisecondsPerDay) {  // a stored 24:00 is the next day's midnight
    dayNumber += ms / kMillisecondsPerDay;
    ms %= kMillisecondsPerDay;
  }
  // A stamp without a date becomes a pure time on platform day 0.
  const double date = a.Date == 0 ? 0.0 : static_cast<double>(dayNumber - 366 - DateDelta);
  const double time = static_cast<double>(ms) / kMillisecondsPerDay;
  // Before platform day 0 the whole part carries the sign and the fraction still counts forward
  // through the day, so 06:00 on day -1 is -1.25 and not -0.75.
  return date < 0 ? date - time : date + time;
}

TTimeStamp QdbTimeStampToSysTimeStamp(const TQdbTimeStamp& a) {
  return TTimeStamp{a.Time, DayNumberToSysDate(DateToDayNumber(a.Date))};
}

TQdbTimeStamp SysTimeStampToQdbTimeStamp(const TTimeStamp& s, bool roundToSeconds) {
  int64_t time = s.Time;
  // Rounds half a second up: 1499 becomes 1000 and 1500 becomes 2000. 86399500 becomes a full day,
  // which is why the result is normalized.
  if (roundToSeconds) time = (time + 500) / 1000 * 1000;
  return NormalizedStamp(DayNumberToDate(SysDateToDayNumber(s.Date)), time);
}

// --- Text ---

int16_t DateFormatId() { return gDateFormatId.load(); }
int16_t TimeFormatId() { return gTimeFormatId.load(); }

void SetDateTimeFormats(int16_t dateId, int16_t timeId) {
  gDateFormatId.store(dateId);
  gTimeFormatId.store(timeId);
}

std::u16string CurrentDateFormat() {
  switch (DateFormatId()) {
    // The separators are quoted because FormatDateTime would replace a bare "/" or ":" by the
    // platform's own separator.
    case 0: return u"dd'.'mm'.'yyyy";
    case 1: return u"d'.'mm'.'yy";
    case 2: return u"m'/'d'/'yy";
    case 3: return u"yyyy'-'mm'-'dd";
    default: return FormatSettings().ShortDateFormat;
  }
}

std::u16string TimeFormatOf(int precision) {
  // Precision 1 shows hours, 2 adds minutes, 3 seconds and 4 milliseconds; other values take the
  // nearest of these.
  const int p = std::clamp(precision, 1, 4);
  const int16_t id = TimeFormatId();
  if (id < 0 || id > 3) {
    const TFormatSettings& fs = FormatSettings();
    // The platform offers two patterns only, so precisions 1 and 2 share the short one.
    return p <= 2 ? fs.ShortTimeFormat : fs.LongTimeFormat;
  }
  std::u16string pattern = id == 0 ? u"hh" : u"h";
  if (p >= 2) pattern += u"':'nn";
  if (p >= 3) pattern += u"':'ss";
  if (p >= 4) pattern += id == 1 ? u"','zzz" : u"'.'zzz";
  // The am/pm mark also switches the h at the front to the 12-hour clock.
  if (id == 2) pattern += u" am/pm";
  return pattern;
}

std::u16string PackedDateToStr(int32_t packed) {
  int y, m, d;
  UnpackDate(packed, y, m, d);
  TDateTime value;
  // No date and bit patterns that are not a calendar date both give empty text.
  if (y == 0 || !TryEncodeDate(y, m, d, value)) return u"";
  return FormatDateTime(CurrentDateFormat(), value);
}

// Does not check the calendar and does not depend on the format ids; 2024-03-15 is "15.03.2024".
std::u16string PackedDateToFixedStr(int32_t packed) {
  int y, m, d;
  UnpackDate(packed, y, m, d);
  if (y == 0) return u"";
  return Digits(d, 2) + u"." + Digits(m, 2) + u"." + Digits(y, 4);
}

std::u16string TimeMsToStr(int32_t ms, int precision) {
  return FormatDateTime(TimeFormatOf(precision), static_cast<double>(ms) / kMillisecondsPerDay);
}

std::u16string TimeValueToStr(int precision, int64_t time) {
  // A negative time or a precision below 1 gives empty text. Hours run past 24, so 25 hours shows
  // as "25".
  if (time < 0 || precision <= 0) return u"";
  std::u16string text = Digits(HoursOfTime(time), 2);
  if (precision >= 2) text += u":" + Digits(MinutesOfTime(time), 2);
  if (precision >= 3) text += u":" + Digits(SecondsOfTime(time), 2);
  if (precision >= 4) text += u"." + Digits(MillisecondsOfTime(time), 3);
  return text;
}

std::u16string TimeMsToFixedStr(int32_t ms, int precision) {
  return TimeValueToStr(precision, MillisecondsToTime(ms));
}

std::u16string TimeStampToStr(const TQdbTimeStamp& a, int precision) {
  const std::u16string date = PackedDateToStr(a.Date);
  // Without a date the time is dropped as well, whereas TimeStampToFixedStr then gives the time
  // alone.
  if (date.empty()) return date;
  const bool underscore = DateFormatId() == 0 && TimeFormatId() == 0;
  return date + (underscore ? u"_" : u" ") + TimeMsToStr(a.Time, precision);
}

std::u16string TimeStampToFixedStr(const TQdbTimeStamp& a, int precision) {
  std::u16string text = PackedDateToFixedStr(a.Date);
  if (!text.empty()) text += u'_';
  return text + TimeMsToFixedStr(a.Time, precision);
}

int32_t ParseNumberAfter(std::u16string_view text, char16_t sep, size_t& pos) {
  if (sep != 0) {
    // A missing separator reads as 0 with pos unmoved. A separator without digits after it also
    // reads as 0 but is consumed, so "8:" is accepted as 8:00.
    if (pos >= text.size() || text[pos] != sep) return 0;
    ++pos;
  }
  // Accumulated in 32 bits: at most five digits are read, and callers refuse what is out
  // of range (a 16-bit reader would turn 70000 into 4464).
  int32_t value = 0;
  while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && value <= 9999)
    value = value * 10 + (text[pos++] - u'0');
  return value;
}

int TryStrToPackedDate(std::u16string_view text, int32_t& packed) {
  if (text.empty()) {
    packed = 0;
    return 0;
  }
  size_t pos = 0;
  int yearDigits = 0;
  auto read = [&](char16_t sep, bool isYear) {
    const size_t before = pos;
    const int32_t value = ParseNumberAfter(text, sep, pos);
    // The digits are counted without the separator, so that "05" can be told from "0005" although
    // both have the value 5.
    if (isYear) yearDigits = static_cast<int>(pos - before) - (pos > before && sep != 0);
    return value;
  };
  int32_t year, month, day;
  // The separator alone decides the order of the parts, whatever the format ids say: "." is day,
  // month, year, "/" is month, day, year, and anything else is year, month, day.
  if (text.find(u'.') != std::u16string_view::npos) {
    day = read(0, false);
    month = read(u'.', false);
    year = read(u'.', true);
  } else if (text.find(u'/') == std::u16string_view::npos) {
    year = read(0, true);
    month = read(u'-', false);
    day = read(u'-', false);
  } else {
    month = read(0, false);
    day = read(u'/', false);
    year = read(u'/', true);
  }
  if (pos != text.size() || year > 9999) return kQdbDateTextError;
  // Years of up to two digits fall into 1930..2029: 29 is 2029 and 30 is 1930. A missing year has
  // no digits and becomes 2000, so "1.2" is 1 February 2000.
  if (yearDigits <= 2) year += year < 30 ? 2000 : 1900;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return kQdbDateTextError;
  packed = PackDate(year, month, day);
  return 0;
}

int TryStrToTimeMs(std::u16string_view text, int32_t& ms) {
  TimeParts t;
  if (!ParseTimeText(text, t)) return kQdbDateTextError;
  // 24:00 gives 86400000, a full day, which StoreTimeStamp carries into the date. On an error ms
  // keeps its value.
  ms = ((t.hours * 60 + t.minutes) * 60 + t.seconds) * 1000 + t.fraction;
  return 0;
}

int TryStrToTime(std::u16string_view text, int64_t& time) {
  TimeParts t;
  if (!ParseTimeText(text, t)) return kQdbDateTextError;
  time = t.hours * kTimeUnitsPerHour + t.minutes * kTimeUnitsPerMinute +
         t.seconds * int64_t{10000000} + t.fraction * kTimeUnitsPerMillisecond;
  return 0;
}

int TryStrToQdbTimeStamp(std::u16string_view text, TQdbTimeStamp& stamp) {
  // "_" is looked for first; only without it does the first blank separate date and time. In
  // "2024-03-15 8:05 AM" that blank stands before the ":", so the text is split there.
  size_t sep = text.find(u'_');
  if (sep == std::u16string_view::npos) {
    sep = text.find(u' ');
    // A time with " AM" or " PM" has its blank after the ":": it is a time alone.
    if (sep != std::u16string_view::npos && text.substr(0, sep).find(u':') != text.npos)
      sep = std::u16string_view::npos;
  }
  int32_t date = 0, ms = 0;
  if (sep == std::u16string_view::npos) {
    if (text.find(u':') == std::u16string_view::npos) {
      if (const int error = TryStrToPackedDate(text, date)) return error;
    } else {
      if (const int error = TryStrToTimeMs(text, ms)) return error;
      // A time alone is dated 0001-01-01, unlike TimeToTimeStamp, which leaves the date 0.
      date = PackDate(1, 1, 1);
    }
    StoreTimeStamp(date, ms, stamp);
    return 0;
  }
  if (sep == 0) return kQdbDateTextError;
  // When the date part is bad, the time of stamp is cleared and its date is left as it was; the
  // other errors do not touch stamp.
  if (const int error = TryStrToPackedDate(text.substr(0, sep), date)) {
    stamp.Time = 0;
    return error;
  }
  const std::u16string_view time = text.substr(sep + 1);
  // A separator with nothing after it means midnight.
  if (!time.empty()) {
    if (const int error = TryStrToTimeMs(time, ms)) return error;
  }
  StoreTimeStamp(date, ms, stamp);
  return 0;
}
