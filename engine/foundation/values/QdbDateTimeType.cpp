/*
 * Implements dates, times and time stamps with one class that branches on its column type code.
 * Values are kept as record field images: setters claim the value and then write the field, and
 * getters read it back with the same level, size and null indicator. Conversion, comparison and
 * arithmetic are built on those setters and getters. Numbers stand for days with dates and time
 * stamps and for minutes with times, and they are range checked before they become a calendar
 * value.
 */
#include "engine/foundation/values/QdbDateTimeType.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

constexpr int32_t kFirstDate = (1 << 9) | (1 << 5) | 1;  // 0001-01-01, packed 545
// Times count from 0 at midnight, so the last one is a single unit short of a full day.
constexpr int64_t kLastTime = kTimeUnitsPerDay - 1;

int32_t LastDate() { return PackDate(9999, 12, 31); }
int32_t LastDayNumber() { return DateToDayNumber(LastDate()); }

bool IsDateOrDateTime(int16_t ColumnType) {
  return ColumnType == ctDate || ColumnType == ctDateTime;
}

bool IsDateTimeColumnType(int16_t ColumnType) {
  return IsDateOrDateTime(ColumnType) || ColumnType == ctTime;
}

// A number handed to a date, time or time stamp must be finite and inside the type's range
// before it is turned into one: C++ leaves the conversion of anything else undefined.
void CheckNumberRange(double Number, double Minimum, double Maximum,
                      std::u16string_view TypeName) {
  // NaN is false in both comparisons, so only the isfinite test stops it. The bounds are
  // inclusive.
  if (!std::isfinite(Number) || Number < Minimum || Number > Maximum)
    RaiseValueOutOfRange(FloatToStrDot(Number), TypeName,
                         IntToText(static_cast<int64_t>(Minimum)),
                         IntToText(static_cast<int64_t>(Maximum)));
}

// Takes 64 bits so that a sum made by the caller is checked before it is narrowed to 32.
int32_t DateOfDayNumber(int64_t DayNumber) {
  CheckNumberRange(static_cast<double>(DayNumber), 0, LastDayNumber(), u"Date");
  return DayNumberToDate(static_cast<int32_t>(DayNumber));
}

// Stamp moved by a number of days (fractions in milliseconds, rounded), checked to stay
// within day numbers 0 to 9999-12-31.
TQdbTimeStamp MovedStamp(const TQdbTimeStamp& Stamp, double Days) {
  // A move longer than the whole calendar cannot succeed, and refusing it first keeps the product
  // with the milliseconds per day far inside 64 bits.
  const double limit = static_cast<double>(LastDayNumber());
  CheckNumberRange(Days, -limit, limit, u"TimeStamp");
  const int64_t delta = RoundToInt64(Days * kMillisecondsPerDay);
  const int64_t total =
      static_cast<int64_t>(DateToDayNumber(Stamp.Date)) * kMillisecondsPerDay + Stamp.Time + delta;
  // Integer division truncates toward zero, so a total of -1 ms would give day 0 and pass as
  // valid. Any negative total is therefore mapped to day -1, which the next check refuses.
  const int64_t day = total >= 0 ? total / kMillisecondsPerDay : -1;
  CheckNumberRange(static_cast<double>(day), 0, limit, u"TimeStamp");
  TQdbTimeStamp moved{0, 0};
  // The total above only proves that the result is in range; the new stamp is computed here from
  // the original one.
  AddToTimeStamp(Stamp, moved, delta);
  return moved;
}

}  // namespace

// HasNullByte is kept apart from Nullable: the first decides the byte layout of the field, the
// second whether null is allowed at all.
TQdbDateTimeType::TQdbDateTimeType(int16_t ColumnType, bool Nullable, int16_t Precision,
                                   bool HasNullByte, int16_t Level)
    : TQdbDataType(ColumnType, Nullable, Level),
      FPrecision(Precision),
      FHasNullByte(HasNullByte) {}

// Precision matters only for times: one with precision 2 and an indicator takes 2 + 1 = 3 bytes,
// one with precision 4 takes 5. A time stamp is a 4-byte date and 4 bytes of milliseconds.
int TQdbDateTimeType::GetDataSize() const {
  int bytes;
  if (FColumnType == ctDate)
    bytes = 4;
  else if (FColumnType == ctTime)
    bytes = FPrecision <= 2 ? 2 : 4;
  else
    bytes = 8;
  return bytes + (FHasNullByte ? 1 : 0);
}

std::u16string TQdbDateTimeType::GetSqlName() const {
  return FColumnType == ctDate ? u"Date" : FColumnType == ctTime ? u"Time" : u"TimeStamp";
}

std::u16string TQdbDateTimeType::GetQplName() const {
  return FColumnType == ctDate ? u"Date" : FColumnType == ctTime ? u"Time" : u"DateTime";
}

// Asks for another type object only when nullability really changes, and carries the precision
// over so that the field size of a time is kept.
const TQdbDataType* TQdbDateTimeType::GetNullableType(bool Nullable) const {
  return Nullable == FNullable ? this : GetDateTimeType(FColumnType, Nullable, FPrecision, FLevel);
}

const TQdbDataType* TQdbDateTimeType::GetLevelType(int16_t Level) const {
  return Level == FLevel ? this : GetDateTimeType(FColumnType, FNullable, FPrecision, Level);
}

// Dates start at 0001-01-01 and not at packed 0, because IsNull takes a date of 0 in a nullable
// type for null.
void TQdbDateTimeType::GetDefault(TQdbDataValue& Value) const {
  if (FColumnType == ctDate)
    SetDate(Value, kFirstDate);
  else if (FColumnType == ctTime)
    SetTime(Value, 0);
  else
    SetTimeStamp(Value, TQdbTimeStamp{kFirstDate, 0});
}

void TQdbDateTimeType::GetMaximum(TQdbDataValue& Value) const {
  if (FColumnType == ctDate)
    SetDate(Value, LastDate());
  else if (FColumnType == ctTime)
    SetTime(Value, kLastTime);
  else
    SetTimeStamp(Value, TQdbTimeStamp{LastDate(), kMillisecondsPerDay - 1});
}

// Where the level supports nulls, null itself is the minimum of a nullable type. Otherwise it is
// the zero date or stamp, which lies below the default of 0001-01-01.
void TQdbDateTimeType::GetMinimum(TQdbDataValue& Value) const {
  if (FNullable && LevelFeatures(FLevel).NullValues)
    SetNull(Value);
  else if (FColumnType == ctDate)
    SetDate(Value, 0);
  else if (FColumnType == ctTime)
    SetTime(Value, 0);
  else
    StoreStamp(Value, TQdbTimeStamp{0, 0});
}

// Empty and null sources are settled first, so the getters below only see real values. Another
// date or time type is accepted only when it converts implicitly, as a Date does into a time
// stamp; everything else is a type mismatch, numbers included.
void TQdbDateTimeType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                              const TQdbDataType* OtherType) const {
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  if (OtherType->ColumnType() == FColumnType) {
    if (FColumnType == ctDate)
      SetDate(Value, OtherType->GetDate(OtherValue));
    else if (FColumnType == ctTime)
      SetTime(Value, OtherType->GetTime(OtherValue));
    else
      SetTimeStamp(Value, OtherType->GetTimeStamp(OtherValue));
  } else if (IsDateTimeColumnType(OtherType->ColumnType()) && CanConvertFrom(OtherType, false)) {
    ConvertFrom(Value, OtherValue, OtherType);
  } else {
    RaiseMismatch(OtherType, this);
  }
}

bool TQdbDateTimeType::IsNull(const TQdbDataValue& Value) const {
  if (!FNullable) return false;
  const auto field = FieldOf(Value);
  const int size = GetDataSize();
  if (FColumnType == ctDate) {
    int32_t date = 0;
    // A packed 0 counts as null even when the indicator says that a value is present, since no
    // calendar date packs to 0.
    return !FieldGetInt32(field, 0, size, date, FLevel, FHasNullByte) || date == 0;
  }
  if (FColumnType == ctTime) {
    int64_t ticks = 0;
    return !FieldGetTime(field, 0, size, ticks, FLevel, FHasNullByte);
  }
  TQdbTimeStamp stamp{};
  return !FieldGetTimeStamp(field, 0, size, stamp, FLevel, FHasNullByte);
}

void TQdbDateTimeType::SetNull(TQdbDataValue& Value) const {
  // Checked before Claim, so a refused call leaves the value as it was.
  if (!FNullable) RaiseNotNullable();
  Claim(Value);
  const auto field = FieldOf(Value);
  const int size = GetDataSize();
  if (FColumnType == ctDate)
    FieldSetInt32(field, 0, size, true, 0, FLevel, FHasNullByte);
  else if (FColumnType == ctTime)
    FieldSetTime(field, 0, size, true, 0, FLevel, FHasNullByte);
  else
    FieldSetTimeStamp(field, 0, size, true, TQdbTimeStamp{0, 0}, FLevel, FHasNullByte);
}

// Writes a stamp without checking the column type, so it may only be called once the type is known
// to be ctDateTime, as its callers here make sure.
void TQdbDateTimeType::StoreStamp(TQdbDataValue& Value, const TQdbTimeStamp& Stamp) const {
  Claim(Value);
  FieldSetTimeStamp(FieldOf(Value), 0, GetDataSize(), false, Stamp, FLevel, FHasNullByte);
}

// On a time stamp this replaces the date as well as the time: calling SetDate and then SetTime
// does not combine the two but leaves the time on 0001-01-01.
void TQdbDateTimeType::SetTime(TQdbDataValue& Value, int64_t Ticks) const {
  if (FColumnType == ctTime) {
    Claim(Value);
    FieldSetTime(FieldOf(Value), 0, GetDataSize(), false, Ticks, FLevel, FHasNullByte);
  } else if (FColumnType == ctDateTime) {
    // A time alone lands on the first day of the calendar (as converting a Time value
    // does), not on date 0, which together with midnight would read as null.
    StoreStamp(Value, TQdbTimeStamp{kFirstDate, TimeToMilliseconds(Ticks)});
  } else {
    TQdbDataType::SetTime(Value, Ticks);
  }
}

int64_t TQdbDateTimeType::GetTime(const TQdbDataValue& Value) const {
  if (FColumnType == ctTime) {
    int64_t ticks = 0;
    FieldGetTime(FieldOf(Value), 0, GetDataSize(), ticks, FLevel, FHasNullByte);
    return ticks;
  }
  if (FColumnType == ctDateTime) return MillisecondsToTime(GetTimeStamp(Value).Time);
  return TQdbDataType::GetTime(Value);
}

// On a time stamp this resets the time to midnight; use SetTimeStamp to store both parts together.
void TQdbDateTimeType::SetDate(TQdbDataValue& Value, int32_t Date) const {
  if (FColumnType == ctDate) {
    Claim(Value);
    FieldSetInt32(FieldOf(Value), 0, GetDataSize(), false, Date, FLevel, FHasNullByte);
  } else if (FColumnType == ctDateTime) {
    StoreStamp(Value, TQdbTimeStamp{Date, 0});
  } else {
    TQdbDataType::SetDate(Value, Date);
  }
}

int32_t TQdbDateTimeType::GetDate(const TQdbDataValue& Value) const {
  if (FColumnType == ctDate) {
    int32_t date = 0;
    FieldGetInt32(FieldOf(Value), 0, GetDataSize(), date, FLevel, FHasNullByte);
    return date;
  }
  if (FColumnType == ctDateTime) return GetTimeStamp(Value).Date;
  return TQdbDataType::GetDate(Value);
}

void TQdbDateTimeType::SetTimeStamp(TQdbDataValue& Value, const TQdbTimeStamp& Stamp) const {
  if (FColumnType != ctDateTime) return TQdbDataType::SetTimeStamp(Value, Stamp);
  StoreStamp(Value, Stamp);
}

TQdbTimeStamp TQdbDateTimeType::GetTimeStamp(const TQdbDataValue& Value) const {
  // A date reads as midnight of its day. CompareTo and CalculateWith rely on this to mix dates
  // with time stamps.
  if (FColumnType == ctDate) return TQdbTimeStamp{GetDate(Value), 0};
  if (FColumnType != ctDateTime) return TQdbDataType::GetTimeStamp(Value);
  // The date sits at offset 0 and the time at 4; a leading indicator moves them to 1 and 5, while
  // a trailing one moves nothing.
  TQdbTimeStamp stamp{0, 0};
  const auto field = FieldOf(Value);
  // Read the bytes whatever the indicator says; null is decided by IsNull.
  stamp.Date = TvnMemory::ReadInt32(field, FHasNullByte && LevelFeatures(FLevel).LeadingNullIndicator ? 1 : 0);
  stamp.Time = TvnMemory::ReadInt32(field, FHasNullByte && LevelFeatures(FLevel).LeadingNullIndicator ? 5 : 4);
  return stamp;
}

// Packed dates are in calendar order but have gaps: January 31 and February 1 of one year differ
// by 2 when packed and by 1 as day numbers. Distances must therefore be taken from day numbers.
int32_t TQdbDateTimeType::DayNumberOf(const TQdbDataValue& Value) const {
  return DateToDayNumber(GetDate(Value));
}

// Times compare only with times, while dates and time stamps compare with each other in either
// direction.
bool TQdbDateTimeType::CanCompareTo(const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  if (FColumnType == ctTime) return other == ctTime;
  return IsDateOrDateTime(other);
}

int TQdbDateTimeType::CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                const TQdbDataType* OtherType, TStrCmpOptions) const {
  // A null on either side gives cmpNull, so two nulls do not count as equal.
  if (IsNull(Value) || OtherType->IsNull(OtherValue)) return cmpNull;
  int r;
  if (FColumnType == ctTime) {
    const int64_t a = GetTime(Value), b = OtherType->GetTime(OtherValue);
    r = a < b ? -1 : a == b ? 0 : 1;
  } else if (FColumnType == ctDate && OtherType->ColumnType() == ctDate) {
    const int32_t a = DayNumberOf(Value);
    const int32_t b = DateToDayNumber(OtherType->GetDate(OtherValue));
    r = a < b ? -1 : a == b ? 0 : 1;
  } else {
    // Reached when at least one side is a time stamp. A date equals a stamp at midnight of the
    // same day and is less than one a millisecond later.
    r = CompareTimeStamps(GetTimeStamp(Value), OtherType->GetTimeStamp(OtherValue));
  }
  return r < 0 ? cmpLess : r == 0 ? cmpEqual : cmpGreater;
}

// Dates and times accept numbers only when the conversion is explicit, but a time stamp takes a
// Float, a Date or a Time implicitly too. Pairs not listed here are decided by the base class.
bool TQdbDateTimeType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  const int16_t other = OtherType->ColumnType();
  switch (FColumnType) {
    case ctDate:
      if (other == ctDate) return true;
      if (Explicitly && (other == ctFloat || other == ctLongInt || other == ctInt64)) return true;
      break;
    case ctTime:
      if (other == ctTime) return true;
      if (Explicitly && (other == ctInt16 || other == ctFloat || other == ctLongInt)) return true;
      break;
    default:
      if (other == ctDateTime || other == ctFloat || other == ctDate || other == ctTime)
        return true;
      break;
  }
  return TQdbDataType::CanConvertFrom(OtherType, Explicitly);
}

// Turning any of these types into a number must be asked for explicitly. Int16 is listed for times
// only.
bool TQdbDateTimeType::CanConvertTo(const TQdbDataType* OtherType, bool Explicitly) const {
  const int16_t other = OtherType->ColumnType();
  const bool number =
      other == ctFloat || other == ctBoolean || other == ctLongInt || other == ctInt64;
  switch (FColumnType) {
    case ctDate:
      if (other == ctDate || (Explicitly && number)) return true;
      break;
    case ctTime:
      if (other == ctTime || (Explicitly && (number || other == ctInt16))) return true;
      break;
    default:
      if (other == ctDateTime || other == ctDate || other == ctTime || (Explicitly && number))
        return true;
      break;
  }
  return TQdbDataType::CanConvertTo(OtherType, Explicitly);
}

void TQdbDateTimeType::ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                   const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  // Null is settled before any getter runs, so the branches below can treat the other value as
  // present.
  if (IsEmpty(OtherValue) || other == ctNull || OtherType->IsNull(OtherValue))
    return ConvertNull(Value);
  const bool number = IsNumericColumnType(other);
  if (FColumnType == ctDate && other == ctDateTime) {
    // The time of day is dropped, not rounded to the nearest date.
    SetDate(Value, OtherType->GetTimeStamp(OtherValue).Date);
  } else if (FColumnType == ctDate && number) {
    const double days = OtherType->GetDouble(OtherValue);
    // The number is checked before it is rounded, so -0.4 is refused although it would round to
    // day 0. Halves go to the even day: 2.5 becomes 2 and 3.5 becomes 4.
    CheckNumberRange(days, 0, LastDayNumber(), GetSqlName());
    SetDate(Value, DateOfDayNumber(RoundToInt64(days)));
  } else if (FColumnType == ctTime && other == ctDateTime) {
    SetTime(Value, MillisecondsToTime(OtherType->GetTimeStamp(OtherValue).Time));
  } else if (FColumnType == ctTime && number) {
    // The number counts minutes from midnight, so 90 gives 01:30.
    const double minutes = OtherType->GetDouble(OtherValue);
    CheckNumberRange(minutes, 0, static_cast<double>(kLastTime / kTimeUnitsPerMinute),
                     GetSqlName());
    SetTime(Value, std::min(RoundToInt64(minutes * kTimeUnitsPerMinute), kLastTime));
  } else if (FColumnType == ctDateTime && other == ctTime) {
    SetTimeStamp(Value, TQdbTimeStamp{kFirstDate, TimeToMilliseconds(OtherType->GetTime(OtherValue))});
  } else if (FColumnType == ctDateTime && other == ctDate) {
    SetTimeStamp(Value, TQdbTimeStamp{OtherType->GetDate(OtherValue), 0});
  } else if (FColumnType == ctDateTime && number) {
    const double days = OtherType->GetDouble(OtherValue);
    CheckNumberRange(days, 0, LastDayNumber(), GetSqlName());
    // The whole days choose the date and the rest becomes milliseconds: 2.25 is day number 2 plus
    // 0.25 * 86400000 = 21600000 ms, which is 06:00.
    const double whole = std::trunc(days);
    SetTimeStamp(Value, MovedStamp(TQdbTimeStamp{DateOfDayNumber(static_cast<int64_t>(whole)), 0},
                                   days - whole));
  } else {
    TQdbDataType::ConvertFrom(Value, OtherValue, OtherType);
  }
}

void TQdbDateTimeType::ConvertTo(const TQdbDataValue& Value, TQdbDataValue& OtherValue,
                                 const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  // An empty or null value goes to the base class below, as no getter could give a meaningful
  // number for it.
  const bool absent = IsEmpty(Value) || IsNull(Value);
  // Between the date and time types the target knows how to take this value.
  if (!absent && IsDateTimeColumnType(other) && other != FColumnType)
    return OtherType->ConvertFrom(OtherValue, Value, this);
  if (absent || !IsNumericColumnType(other))
    return TQdbDataType::ConvertTo(Value, OtherValue, OtherType);
  if (FColumnType == ctDate) {
    // Dates become their day number; as a Boolean, every day but day 0 is true.
    const int32_t days = DayNumberOf(Value);
    if (other == ctBoolean)
      OtherType->SetInteger(OtherValue, days != 0 ? 1 : 0);
    else if (other == ctFloat)
      OtherType->SetDouble(OtherValue, days);
    else
      OtherType->SetInteger(OtherValue, days);
  } else if (FColumnType == ctTime) {
    // Only whole minutes are passed on, even to a Float: 09:30 gives 570, and seconds never show
    // up as a fraction.
    const int64_t minutes = TimeToWholeMinutes(GetTime(Value));
    if (other == ctBoolean)
      OtherType->SetInteger(OtherValue, minutes != 0 ? 1 : 0);
    else if (other == ctFloat)
      OtherType->SetDouble(OtherValue, static_cast<double>(minutes));
    else
      OtherType->SetInteger(OtherValue, minutes);
  } else {
    const double days = QdbTimeStampToDays(GetTimeStamp(Value));
    if (other == ctFloat) return OtherType->SetDouble(OtherValue, days);
    // A Float keeps the fraction, while other targets get the days rounded with halves to even. A
    // Boolean is decided after rounding, so a stamp of 0.25 days is false.
    const int64_t rounded = RoundToInt64(days);
    OtherType->SetInteger(OtherValue, other == ctBoolean ? (rounded != 0 ? 1 : 0) : rounded);
  }
}

// Empty and null values both give an empty text, which ConvertFromString turns back into null.
std::u16string TQdbDateTimeType::ConvertToString(const TQdbDataValue& Value) const {
  if (IsEmpty(Value) || IsNull(Value)) return {};
  if (FColumnType == ctDate) return PackedDateToFixedStr(GetDate(Value));
  if (FColumnType == ctTime) return TimeValueToStr(FPrecision, GetTime(Value));
  return TimeStampToFixedStr(GetTimeStamp(Value), 4);
}

void TQdbDateTimeType::ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const {
  // Raises for a type that is not nullable, because SetNull refuses it.
  if (Str.empty()) return SetNull(Value);
  // The parsers return 0 on success. The value is set only after that, so a text that fails to
  // parse leaves it unchanged.
  const std::u16string quoted = u"\"" + std::u16string(Str) + u"\"";
  if (FColumnType == ctDate) {
    int32_t date = 0;
    if (TryStrToPackedDate(Str, date) != 0) RaiseConvertError(quoted + u" is not a valid date");
    SetDate(Value, date);
  } else if (FColumnType == ctTime) {
    int64_t ticks = 0;
    if (TryStrToTime(Str, ticks) != 0) RaiseConvertError(quoted + u" is not a valid time");
    SetTime(Value, ticks);
  } else {
    TQdbTimeStamp stamp{0, 0};
    if (TryStrToQdbTimeStamp(Str, stamp) != 0)
      RaiseConvertError(quoted + u" is not a valid time stamp");
    SetTimeStamp(Value, stamp);
  }
}

// Two different kinds meet in a time stamp: a Date and a Time give a DateTime at level 6 that is
// nullable if either is and has the larger precision. A type outside this class has no common type
// here and gives nullptr.
const TQdbDataType* TQdbDateTimeType::GetSuperType(const TQdbDataType* OtherType) const {
  const auto* other = dynamic_cast<const TQdbDateTimeType*>(OtherType);
  if (other == nullptr) return nullptr;
  const int16_t code = other->ColumnType();
  if (code == FColumnType) {
    if (FColumnType == ctDate) return this;
    return other->FPrecision > FPrecision ? other : this;
  }
  return GetDateTimeType(ctDateTime, FNullable || other->Nullable(),
                         std::max(FPrecision, other->FPrecision), 6);
}

const TQdbDataType* TQdbDateTimeType::GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                                            const TQdbDataType* DataType1,
                                                            const TQdbDataType* DataType2) const {
  // Only plus and minus with this type on the left are handled; nullptr tells the caller that this
  // type cannot do the operation.
  if (DataType1 != this || (Op != dboPlus && Op != dboMinus)) return nullptr;
  const int16_t other = DataType2->ColumnType();
  const bool nullable = FNullable || DataType2->Nullable();
  if (Op == dboMinus) {
    // Two dates differ by a whole number of days, so an integer is enough; once a time stamp takes
    // part, the difference needs a fraction.
    if (FColumnType == ctDate && other == ctDate) return GetDataType(ctLongInt, nullable, FLevel);
    if (IsDateOrDateTime(FColumnType) && IsDateOrDateTime(other))
      return GetFloatType(ctFloat, nullable, 2, FLevel);
    if (FColumnType == ctTime && other == ctTime) return GetFloatType(ctFloat, nullable, 2, FLevel);
  }
  // A NULL number gives NULL: the result can hold it when either operand can.
  if (IsIntegerColumnType(other)) return GetNullableType(nullable);
  // Past this point the operand is a Float. A time keeps its type, as the number means minutes,
  // but a date becomes a time stamp because a fraction of a day needs a time part.
  if (other != ctFloat) return nullptr;
  if (FColumnType == ctTime) return GetNullableType(nullable);
  return GetDateTimeType(ctDateTime, nullable, 4, FLevel);
}

void TQdbDateTimeType::CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                                     const TQdbDataValue& Value2, TQdbDataValue& Result,
                                     const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                                     const TQdbDataType* ResultType) const {
  // GetResultDataTypeWith is the single list of supported pairs, so the branches below need not
  // test for the others.
  if (GetResultDataTypeWith(Op, DataType1, DataType2) == nullptr)
    return TQdbDataType::CalculateWith(Op, Value1, Value2, Result, DataType1, DataType2,
                                       ResultType);
  // Needs a nullable result type, which is why GetResultDataTypeWith makes it nullable when either
  // operand is.
  if (DataType1->IsNull(Value1) || DataType2->IsNull(Value2)) return ResultType->SetNull(Result);
  const int16_t other = DataType2->ColumnType();
  const double sign = Op == dboMinus ? -1.0 : 1.0;
  if (Op == dboMinus && FColumnType == ctDate && other == ctDate) {
    // 2014-03-01 minus 2014-02-27 gives 2.
    ResultType->SetInteger(Result, static_cast<int64_t>(DayNumberOf(Value1)) -
                                       DateToDayNumber(DataType2->GetDate(Value2)));
  } else if (Op == dboMinus && IsDateOrDateTime(FColumnType) && IsDateOrDateTime(other)) {
    // The difference is taken in whole milliseconds and divided only at the end: 36 hours give 1.5
    // days.
    const int64_t ms = TimeStampDiff(GetTimeStamp(Value1), DataType2->GetTimeStamp(Value2));
    ResultType->SetDouble(Result, static_cast<double>(ms) / kMillisecondsPerDay);
  } else if (Op == dboMinus && FColumnType == ctTime && other == ctTime) {
    // The result is in minutes and may be negative: 09:00 minus 10:30 gives -90.
    const int64_t ticks = GetTime(Value1) - DataType2->GetTime(Value2);
    ResultType->SetDouble(Result, static_cast<double>(ticks) / kTimeUnitsPerMinute);
  } else if (FColumnType == ctTime) {
    const double minutes = DataType2->GetDouble(Value2);
    // Stops NaN, infinities and huge numbers before they reach the time arithmetic.
    CheckNumberRange(minutes, -1e9, 1e9, GetSqlName());
    ResultType->SetTime(Result, AddMinutesToTime(sign * minutes, GetTime(Value1)));
  } else if (FColumnType == ctDate && IsIntegerColumnType(other)) {
    const int64_t days = DataType2->GetInteger(Value2);
    // Bounding the day count first means that the sum in the next line cannot overflow;
    // DateOfDayNumber then checks the resulting day itself.
    CheckNumberRange(static_cast<double>(days), -LastDayNumber(), LastDayNumber(), GetSqlName());
    ResultType->SetDate(Result, DateOfDayNumber(DayNumberOf(Value1) + static_cast<int64_t>(sign) * days));
  } else {
    // Handles a time stamp with any number and a date with a Float. MovedStamp refuses results
    // outside the calendar, and 0.5 added to a date gives noon of that day.
    ResultType->SetTimeStamp(Result,
                             MovedStamp(GetTimeStamp(Value1), sign * DataType2->GetDouble(Value2)));
  }
}
