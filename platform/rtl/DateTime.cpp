/*
 * Converts between TDateTime values, calendar and clock fields, and text. A value counts days,
 * with the time of day as its fraction; DateTimeToTimeStamp splits it into a whole day number and
 * milliseconds, and the decoders and the formatter build on that split. DateTimeFormatter walks a
 * format string and may expand standard formats from the settings. In the other direction Scanner
 * feeds ScanDate and ScanTime, whose numbers are range-checked by the TryEncode functions. The Try
 * functions report failure by returning false, and their counterparts without Try throw
 * EConvertError.
 */
#include "platform/rtl/DateTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"

namespace {

// The row is chosen by IsLeapYear, false giving 0 and true giving 1.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Day number of TTimeStamp.Date for a valid date.
int32_t DateToDays(int year, int month, int day) {
  const int leap = IsLeapYear(year);
  for (int i = 0; i < month - 1; ++i) day += kMonthDays[leap][i];
  // Whole years before this one, with their leap days. For 1 March 2000, day has become 1 + 31 +
  // 29 = 61, and 1999 years give 729635 + 499 - 19 + 4 = 730119, together 730180. 1 January of
  // year 1 is day 1.
  const int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + day;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

std::u16string Number(int value, int minDigits) {
  std::u16string text;
  const std::string digits = std::to_string(value);
  // Pads but never cuts: 5 with two digits gives "05", while 12 with one digit stays "12".
  if (static_cast<int>(digits.size()) < minDigits) text.assign(minDigits - digits.size(), u'0');
  text.append(digits.begin(), digits.end());
  return text;
}

bool StartsWithNoCase(std::u16string_view text, size_t pos, std::u16string_view what) {
  // Needs pos <= text.size(), as the unsigned subtraction would wrap otherwise. An empty word
  // never matches, so an empty AM or PM setting cannot claim every time text.
  if (what.empty() || text.size() - pos < what.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (Upper(text[pos + i]) != Upper(what[i])) return false;
  return true;
}

class DateTimeFormatter {
public:
  explicit DateTimeFormatter(TDateTime value) {
    const TTimeStamp stamp = DateTimeToTimeStamp(value);
    DecodeDate(value, year_, month_, day_);
    DecodeTime(value, hour_, min_, sec_, msec_);
    // Day 1 is a Monday, so the remainder is the weekday: 730180 % 7 = 3, a Wednesday. Adding 7
    // keeps the index in 0 to 6 for negative day numbers.
    weekDay_ = (stamp.Date % 7 + 7) % 7;  // 0 = Sunday
    midnight_ = stamp.Time == 0;
  }

  // Appends `format` applied to the value; `depth` limits nested standard formats.
  void Append(std::u16string_view format, int depth);
  const std::u16string& Text() const { return out_; }

private:
  bool TwelveHourClockFollows(std::u16string_view format, size_t pos) const;
  void AppendAmPm(std::u16string_view format, size_t& pos);

  int year_, month_, day_, hour_, min_, sec_, msec_, weekDay_;
  bool midnight_;
  std::u16string out_;
};

// Looks ahead from an hour item for an am/pm marker, skipping quoted text. In "h:nn am/pm" the
// hour uses the 12-hour clock; in "h h am/pm" only the second one does.
bool DateTimeFormatter::TwelveHourClockFollows(std::u16string_view format, size_t pos) const {
  char16_t quote = 0;
  for (; pos < format.size(); ++pos) {
    const char16_t c = format[pos];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (StartsWithNoCase(format, pos, u"am/pm") || StartsWithNoCase(format, pos, u"a/p") ||
               StartsWithNoCase(format, pos, u"ampm")) {
      return true;
    } else if (Upper(c) == u'H') {
      return false;  // a later hour has its own am/pm
    }
  }
  return false;
}

void DateTimeFormatter::AppendAmPm(std::u16string_view format, size_t& pos) {
  const bool pm = hour_ >= 12;
  const TFormatSettings& fs = FormatSettings();
  if (StartsWithNoCase(format, pos, u"am/pm")) {
    // Taken from the format itself, so its case is kept: "AM/PM" gives "PM" and "am/pm" gives
    // "pm".
    const std::u16string_view word = format.substr(pos + (pm ? 3 : 0), 2);
    out_.append(word);
    pos += 5;
  } else if (StartsWithNoCase(format, pos, u"a/p")) {
    out_ += format[pos + (pm ? 2 : 0)];
    pos += 3;
  } else if (StartsWithNoCase(format, pos, u"ampm")) {
    out_ += pm ? fs.TimePMString : fs.TimeAMString;
    pos += 4;
  } else {
    // An "a" that starts no marker is plain text. One character must be consumed here, because the
    // caller continues without moving pos.
    out_ += format[pos++];
  }
}

void DateTimeFormatter::Append(std::u16string_view format, int depth) {
  const TFormatSettings& fs = FormatSettings();
  bool hourSeen = false;  // an m right after h or hh is the minute
  size_t pos = 0;
  while (pos < format.size()) {
    const char16_t c = format[pos];
    const char16_t up = Upper(c);
    size_t count = 1;
    if (up == u'D' || up == u'M' || up == u'Y' || up == u'H' || up == u'N' || up == u'S' ||
        up == u'Z' || up == u'T') {
      while (pos + count < format.size() && Upper(format[pos + count]) == up) ++count;
    }
    // Only letters change what an m means: "h:mm" shows the minute.
    const bool letter = up >= u'A' && up <= u'Z';
    // Read before hourSeen is updated, since the m is itself a letter and clears the flag. In
    // "hh:mm mm" the first mm is the minute and the second the month.
    const bool minuteM = up == u'M' && hourSeen;
    if (letter) hourSeen = up == u'H';
    switch (up) {
      case u'C':
        // The settings are themselves format strings and could contain "c" or "ddddd". Stopping at
        // depth 2 keeps such a setting from recursing without end; the item then yields nothing.
        if (depth < 2) {
          Append(fs.ShortDateFormat, depth + 1);
          if (!midnight_) {
            out_ += u' ';
            Append(fs.LongTimeFormat, depth + 1);
          }
        }
        break;
      case u'D':
        if (count <= 2) {
          out_ += Number(day_, static_cast<int>(count));
        } else if (count == 3) {
          out_ += fs.ShortDayNames[weekDay_];
        } else if (count == 4) {
          out_ += fs.LongDayNames[weekDay_];
        } else if (depth < 2) {
          Append(count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, depth + 1);
        }
        break;
      case u'M':
        // Only one or two letters can mean the minute; "mmm" and longer give a month name even
        // after an hour.
        if (minuteM && count <= 2) {
          out_ += Number(min_, static_cast<int>(count));
        } else if (count <= 2) {
          // DecodeDate gives month 0 for days before year 1. A number can show that, but the name
          // tables below would be indexed at -1, hence the test there.
          out_ += Number(month_, static_cast<int>(count));
        } else if (month_ >= 1) {
          out_ += count == 3 ? fs.ShortMonthNames[month_ - 1] : fs.LongMonthNames[month_ - 1];
        }
        break;
      case u'Y':
        // 2005 gives "05" for one or two letters and "2005" for more.
        out_ += count <= 2 ? Number(year_ % 100, 2) : Number(year_, 4);
        break;
      case u'H': {
        int hour = hour_;
        // On the 12-hour clock 0 shows as 12, 12 stays, and 13 shows as 1.
        if (TwelveHourClockFollows(format, pos + count)) {
          if (hour == 0) {
            hour = 12;
          } else if (hour > 12) {
            hour -= 12;
          }
        }
        out_ += Number(hour, count >= 2 ? 2 : 1);
        break;
      }
      case u'N':
        out_ += Number(min_, count >= 2 ? 2 : 1);
        break;
      case u'S':
        out_ += Number(sec_, count >= 2 ? 2 : 1);
        break;
      case u'Z':
        out_ += Number(msec_, count >= 3 ? 3 : 1);
        break;
      case u'T':
        if (depth < 2) Append(count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, depth + 1);
        break;
      case u'A':
        AppendAmPm(format, pos);
        continue;
      case u'/':
        // The character stands for the configured separator; a literal slash has to be quoted in
        // the format.
        out_ += fs.DateSeparator;
        break;
      case u':':
        out_ += fs.TimeSeparator;
        break;
      case u'\'':
      case u'"': {
        const size_t end = format.find(c, pos + 1);
        // An unclosed quote runs to the end of the format. Both branches set pos past the quoted
        // text, so the common step at the end of the loop is skipped.
        const size_t stop = end == std::u16string_view::npos ? format.size() : end;
        out_.append(format.substr(pos + 1, stop - pos - 1));
        pos = end == std::u16string_view::npos ? format.size() : end + 1;
        continue;
      }
      default:
        out_ += c;
        break;
    }
    pos += count;
  }
}

// The reader behind the date and time parsers: blanks are skipped before every item.
class Scanner {
public:
  // Keeps a view only: the text must outlive the scanner.
  explicit Scanner(std::u16string_view text) : text_(text) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  // Up to four digits.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    const size_t start = pos_;
    int n = 0;
    // The bound is on the value, which so never exceeds 9999: "20140401" yields 2014 and leaves
    // "0401". Leading zeros count in `digits`, which lets ScanDate tell "05" from "0005".
    while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9' && n < 1000)
      n = n * 10 + (text_[pos_++] - u'0');
    if (pos_ == start) return false;
    value = n;
    digits = static_cast<int>(pos_ - start);
    return true;
  }
  bool Char(char16_t c) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool Word(std::u16string_view word) {
    SkipBlanks();
    if (!StartsWithNoCase(text_, pos_, word)) return false;
    pos_ += word.size();
    return true;
  }
  size_t Pos() const { return pos_; }
  void SetPos(size_t pos) { pos_ = pos; }

private:
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == u' ') ++pos_;
  }
  std::u16string_view text_;
  size_t pos_ = 0;
};

enum class DateOrder { MDY, DMY, YMD };

DateOrder ShortDateOrder() {
  // The first d, m or y decides: "dd/mm/yyyy" reads day first, "yyyy-mm-dd" year first.
  for (char16_t c : FormatSettings().ShortDateFormat) {
    switch (Upper(c)) {
      case u'D': return DateOrder::DMY;
      case u'Y': return DateOrder::YMD;
      case u'M': return DateOrder::MDY;
      default: break;
    }
  }
  return DateOrder::MDY;
}

int CurrentYear() {
  int year, month, day;
  DecodeDate(Date(), year, month, day);
  return year;
}

bool ScanDate(Scanner& s, TDateTime& result) {
  const TFormatSettings& fs = FormatSettings();
  const DateOrder order = ShortDateOrder();
  int n1, n2, n3, l1, l2, l3;
  if (!s.Number(n1, l1) || !s.Char(fs.DateSeparator) || !s.Number(n2, l2)) return false;
  int year = 0, month = 0, day = 0, yearDigits = 4;
  if (s.Char(fs.DateSeparator) && s.Number(n3, l3)) {
    switch (order) {
      case DateOrder::MDY: year = n3, yearDigits = l3, month = n1, day = n2; break;
      case DateOrder::DMY: year = n3, yearDigits = l3, month = n2, day = n1; break;
      case DateOrder::YMD: year = n1, yearDigits = l1, month = n2, day = n3; break;
    }
    s.Char(fs.DateSeparator);  // a closing separator, as in "2014.04.01."
  } else {
    // Only two numbers were given, so they are month and day of the current year. For a year-first
    // setting the month comes first, as in the month-first order.
    year = CurrentYear();
    yearDigits = 4;
    month = order == DateOrder::DMY ? n2 : n1;
    day = order == DateOrder::DMY ? n1 : n2;
  }
  if (yearDigits <= 2) {
    constexpr int kWindow = 50;
    // Two-digit years fall in the hundred years starting 50 before the current one. If that is
    // 2024, base is 1974: "80" becomes 1980, while "30" first becomes 1930 and then moves to 2030.
    const int base = CurrentYear() - kWindow;
    year += base / 100 * 100;
    if (year < base) year += 100;
  }
  return TryEncodeDate(year, month, day, result);
}

bool ScanTime(Scanner& s, TDateTime& result) {
  const TFormatSettings& fs = FormatSettings();
  // Returns the hours to add, 0 or 12, or -1 when there is no marker. The configured words are
  // tried before the English ones.
  auto scanAmPm = [&]() {
    if (s.Word(fs.TimeAMString) || s.Word(u"AM")) return 0;
    if (s.Word(fs.TimePMString) || s.Word(u"PM")) return 12;
    return -1;
  };
  int baseHour = scanAmPm();
  int hour, min = 0, sec = 0, msec = 0, digits;
  if (!s.Number(hour, digits)) return false;
  if (s.Char(fs.TimeSeparator)) {
    if (!s.Number(min, digits)) return false;
    if (s.Char(fs.TimeSeparator)) {
      if (!s.Number(sec, digits)) return false;
      if (s.Char(fs.DecimalSeparator) && !s.Number(msec, digits)) return false;
    }
  }
  // The marker may stand before or after the time; this second look happens only if none came
  // first.
  if (baseHour < 0) baseHour = scanAmPm();
  if (baseHour >= 0) {
    // With a marker the hour must be 1 to 12. Turning 12 into 0 first makes "12:30 AM" hour 0 and
    // "12:30 PM" hour 12.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += baseHour;
  }
  return TryEncodeTime(hour, min, sec, msec, result);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year)][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  // The month is tested before DaysInAMonth is used, and the result is left untouched on failure.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInAMonth(year, month))
    return false;
  result = DateToDays(year, month, day) - DateDelta;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError(u"Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 ||
      msec >= 1000)
    return false;
  // The time as a fraction of a day: 18:00 is 64800000 ms of 86400000, or 0.75.
  result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result))
    throw EConvertError(u"Invalid argument to time encode");
  return result;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Beyond 2^31 days (and for NaN) the rounding below has no 64-bit answer.
  if (!(std::fabs(value) < 2147483648.0 - DateDelta))
    throw EInvalidOp(u"Invalid floating point operation");
  // Rounding to whole milliseconds comes before the split, so a fraction just short of midnight
  // carries into the day. For -1.25, ms is -108000000, which gives day -1 and 21600000 ms, 6:00.
  const int64_t ms = static_cast<int64_t>(std::nearbyint(value * MSecsPerDay));
  const int64_t days = ms / MSecsPerDay;  // toward zero: the fraction counts from midnight
  return TTimeStamp{static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay),
                    static_cast<int32_t>(DateDelta + days)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0)
    throw EConvertError(Format(u"'%d.%d' is not a valid timestamp", {stamp.Date, stamp.Time}));
  const double days = static_cast<double>(stamp.Date) - DateDelta;
  const double ms = days * MSecsPerDay;
  // Below day zero the time is subtracted, mirroring the split above: day -1 at 6:00 gives back
  // -1.25.
  return (ms >= 0 ? ms + stamp.Time : ms - stamp.Time) / MSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // Days in 1, 4, 100 and 400 years: 365, 1461, 36524 and 146097. The day number is made
  // zero-based and then divided by these from the longest cycle down.
  constexpr int D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
  int32_t t = DateTimeToTimeStamp(value).Date;
  if (t <= 0) {
    year = month = day = 0;
    return;
  }
  --t;
  int y = 1 + t / D400 * 400;
  t %= D400;
  int i = t / D100;
  int d = t % D100;
  // The last day of a 400-year cycle would land in a fifth century. For 31 December 2000 the
  // remainder 146096 / 36524 is 4 with d = 0, so it becomes century 3 with d = 36524. The same
  // correction below keeps the last day of a leap year out of a fifth year.
  if (i == 4) --i, d += D100;
  y += i * 100;
  y += d / D4 * 4;
  d %= D4;
  i = d / D1;
  d %= D1;
  if (i == 4) --i, d += D1;
  y += i;
  const int leap = IsLeapYear(y);
  // d is now the zero-based day of the year, below the year's length, so the walk stops by
  // December.
  int m = 0;
  while (d >= kMonthDays[leap][m]) d -= kMonthDays[leap][m++];
  year = y;
  month = m + 1;
  day = d + 1;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  int t = DateTimeToTimeStamp(value).Time;
  hour = t / 3600000;
  t %= 3600000;
  min = t / 60000;
  t %= 60000;
  sec = t / 1000;
  msec = t % 1000;
}

int DayOfWeek(TDateTime value) {
  const int32_t days = DateTimeToTimeStamp(value).Date;
  // Runs from 1 for Sunday to 7 for Saturday, one more than the formatter's weekDay_.
  return ((days % 7) + 7) % 7 + 1;
}

namespace {
void LocalNow(std::tm& parts, int& msec) {
  timespec now;
  // One clock reading supplies both the fields and the milliseconds, so they belong to the same
  // moment.
  clock_gettime(CLOCK_REALTIME, &now);
  localtime_r(&now.tv_sec, &parts);
  msec = static_cast<int>(now.tv_nsec / 1000000);
}
}  // namespace

TDateTime Date() {
  std::tm parts;
  int msec;
  LocalNow(parts, msec);
  // tm_year counts from 1900 and tm_mon from 0.
  return EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

TDateTime Time() {
  std::tm parts;
  int msec;
  LocalNow(parts, msec);
  // A leap second reads as the last second of its minute.
  return EncodeTime(parts.tm_hour, parts.tm_min, std::min(parts.tm_sec, 59), msec);
}

TDateTime Now() {
  std::tm parts;
  int msec;
  // Read once for date and time together. Adding Date() and Time() could pair the old date with
  // the new time around midnight.
  LocalNow(parts, msec);
  return EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) +
         EncodeTime(parts.tm_hour, parts.tm_min, std::min(parts.tm_sec, 59), msec);
}

std::u16string FormatDateTime(std::u16string_view format, TDateTime value) {
  DateTimeFormatter formatter(value);
  // An empty format means the general one, "c", which leaves out the time at exactly midnight.
  formatter.Append(format.empty() ? u"c" : format, 0);
  return formatter.Text();
}

std::u16string DateToStr(TDateTime value) { return FormatDateTime(u"ddddd", value); }
std::u16string TimeToStr(TDateTime value) { return FormatDateTime(u"tt", value); }
std::u16string DateTimeToStr(TDateTime value) { return FormatDateTime(u"c", value); }

bool TryStrToDate(std::u16string_view text, TDateTime& result) {
  Scanner s(text);
  TDateTime value;
  // Trailing blanks are accepted, any other leftover text is not. The caller's result is written
  // only on success.
  if (!ScanDate(s, value) || !s.AtEnd()) return false;
  result = value;
  return true;
}

bool TryStrToTime(std::u16string_view text, TDateTime& result) {
  Scanner s(text);
  TDateTime value;
  if (!ScanTime(s, value) || !s.AtEnd()) return false;
  result = value;
  return true;
}

bool TryStrToDateTime(std::u16string_view text, TDateTime& result) {
  Scanner s(text);
  TDateTime date, time = 0;
  // The time is optional after a date. If this reading fails, the whole text is tried again from
  // its start as a time alone.
  if (ScanDate(s, date) && (s.AtEnd() || (ScanTime(s, time) && s.AtEnd()))) {
    // Before day zero the time counts away from zero, so 6:00 on day -1 is -1.25.
    result = date >= 0 ? date + time : date - time;
    return true;
  }
  return TryStrToTime(text, result);
}

namespace {
// Turns a Try parser into a throwing one; the message needs a single %s, which receives the
// refused text.
template <bool (*Try)(std::u16string_view, TDateTime&)>
TDateTime StrTo(std::u16string_view text, const char16_t* message) {
  TDateTime result;
  if (!Try(text, result)) throw EConvertError(Format(message, {text}));
  return result;
}
}  // namespace

TDateTime StrToDate(std::u16string_view text) {
  return StrTo<TryStrToDate>(text, u"'%s' is not a valid date");
}
TDateTime StrToTime(std::u16string_view text) {
  return StrTo<TryStrToTime>(text, u"'%s' is not a valid time");
}
TDateTime StrToDateTime(std::u16string_view text) {
  return StrTo<TryStrToDateTime>(text, u"'%s' is not a valid date and time");
}
