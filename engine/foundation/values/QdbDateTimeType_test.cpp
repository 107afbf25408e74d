/*
 * Checks the date and time types both by direct calls on type objects and through the static
 * functions of TQdbDataType, which take values together with their types. Small helpers build a
 * value by way of its own type, and Calc asks for the result type before it calculates. A value is
 * read back through the type it was written or converted to. The tests cover stored sizes,
 * arithmetic, the conversion rules, NULL handling, comparison, texts and common super types.
 */
#include "engine/foundation/values/QdbDateTimeType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbStringType.h"

namespace {

// The defaults give a nullable type at level 6, so a test that needs a value without NULL must
// pass false.
const TQdbDataType* Type(int16_t code, bool nullable = true, int16_t level = 6) {
  return TQdbDataType::GetDataType(code, nullable, level);
}

constexpr int64_t kMinute = kTimeUnitsPerMinute;

TQdbDataValue Date(int y, int m, int d) {
  TQdbDataValue v;
  Type(ctDate)->SetDate(v, PackDate(y, m, d));
  return v;
}

TQdbDataValue Stamp(int y, int m, int d, int32_t ms) {
  TQdbDataValue v;
  Type(ctDateTime)->SetTimeStamp(v, TQdbTimeStamp{PackDate(y, m, d), ms});
  return v;
}

// Only ctFloat keeps a fraction; for the other codes the cast cuts x toward zero before it is
// stored.
TQdbDataValue Number(int16_t code, double x) {
  TQdbDataValue v;
  if (code == ctFloat)
    Type(code)->SetDouble(v, x);
  else
    Type(code)->SetInteger(v, static_cast<int64_t>(x));
  return v;
}

// Hands the result type back as well, since the caller needs it to read r. The operator must fit
// both types: for an unsupported pair GetResultDataType gives nullptr, which would go straight
// into Calculate.
TQdbDataValue Calc(TQdbDataBinaryOperator op, const TQdbDataValue& a, int16_t ta,
                   const TQdbDataValue& b, int16_t tb, const TQdbDataType** resultType) {
  *resultType = TQdbDataType::GetResultDataType(op, Type(ta), Type(tb));
  TQdbDataValue r;
  TQdbDataType::Calculate(op, a, b, r, Type(ta), Type(tb), *resultType);
  return r;
}

TEST(QdbDateTimeType, SizesIndicatorsAndNames) {
  EXPECT_EQ(Type(ctDate)->GetDataSize(), 4);
  EXPECT_EQ(Type(ctTime, true)->GetDataSize(), 5);  // precision 4: milliseconds, indicator
  EXPECT_EQ(Type(ctDateTime, true)->GetDataSize(), 8);
  EXPECT_EQ(TQdbDataType::GetDateTimeType(ctTime, false, 2, 6)->GetDataSize(), 2);
  // A precision a Time column does not know is read as 2, as the column sizes its field.
  EXPECT_EQ(TQdbDataType::GetDateTimeType(ctTime, false, 529, 6)->Precision(), 2);
  EXPECT_EQ(TQdbDataType::GetDateTimeType(ctTime, false, 529, 6)->GetDataSize(), 2);
  EXPECT_EQ(Type(ctDateTime)->GetSqlName(), u"TimeStamp");
  EXPECT_EQ(Type(ctDateTime)->GetQplName(), u"DateTime");
  TQdbDataValue d;
  Type(ctDate)->GetDefault(d);
  EXPECT_EQ(Type(ctDate)->GetDate(d), 545);
}

TEST(QdbDateTimeType, ArithmeticOnDatesStampsAndTimes) {
  const TQdbDataType* rt = nullptr;
  // A whole number added to a date counts days, and the sum must roll over the month end: 31 March
  // plus 1 is 1 April.
  TQdbDataValue r = Calc(dboPlus, Date(2014, 3, 31), ctDate, Number(ctLongInt, 1), ctLongInt, &rt);
  EXPECT_EQ(rt->ColumnType(), ctDate);
  EXPECT_EQ(rt->GetDate(r), PackDate(2014, 4, 1));

  // A float counts days with a fraction. Half a day before midnight on 1 April is noon on 31
  // March, 12 * 3600000 ms.
  r = Calc(dboMinus, Stamp(2014, 4, 1, 0), ctDateTime, Number(ctFloat, 0.5), ctFloat, &rt);
  EXPECT_EQ(rt->ColumnType(), ctDateTime);
  EXPECT_EQ(rt->GetTimeStamp(r), (TQdbTimeStamp{PackDate(2014, 3, 31), 12 * 3600000}));

  TQdbDataValue t;
  // A number added to a time counts minutes and wraps at midnight: 23:30 plus 60 minutes gives
  // 00:30, with no carry into a day.
  Type(ctTime)->SetTime(t, (23 * 60 + 30) * kMinute);
  r = Calc(dboPlus, t, ctTime, Number(ctLongInt, 60), ctLongInt, &rt);
  EXPECT_EQ(rt->GetTime(r), 30 * kMinute);

  // The difference of two dates is a whole number of days, here the 28 days of February 2014.
  r = Calc(dboMinus, Date(2014, 3, 1), ctDate, Date(2014, 2, 1), ctDate, &rt);
  EXPECT_EQ(rt->ColumnType(), ctLongInt);
  EXPECT_EQ(rt->GetInteger(r), 28);

  // Stamps differ by a float number of days: 43200000 ms is noon, so midnight on 1 March lies 0.5
  // days later.
  r = Calc(dboMinus, Stamp(2014, 3, 1, 0), ctDateTime, Stamp(2014, 2, 28, 43200000), ctDateTime,
           &rt);
  EXPECT_EQ(rt->ColumnType(), ctFloat);
  EXPECT_DOUBLE_EQ(rt->GetDouble(r), 0.5);

  EXPECT_EQ(TQdbDataType::GetResultDataType(dboMultiply, Type(ctDate), Type(ctLongInt)), nullptr);
  // Moving past the last date is a range error, not a garbage date.
  TQdbDataValue last;
  Type(ctDate)->GetMaximum(last);
  EXPECT_THROW(Calc(dboPlus, last, ctDate, Number(ctLongInt, 1), ctLongInt, &rt), EQdbEngine);
}

TEST(QdbDateTimeType, ANullNumberMovesToNull) {
  // A date, time or stamp that is never NULL (a literal) moved by a NULL number.
  for (int16_t type : {ctDate, ctTime, ctDateTime})
    for (int16_t number : {ctLongInt, ctFloat}) {
      TQdbDataValue value, nullNumber, r;
      // The left operand cannot be NULL itself, so the result type must become able to hold NULL
      // because of the number's type.
      Type(type, false)->GetDefault(value);
      Type(number)->SetNull(nullNumber);
      const TQdbDataType* rt = TQdbDataType::GetResultDataType(dboPlus, Type(type, false), Type(number));
      ASSERT_NE(rt, nullptr) << type << " " << number;
      TQdbDataType::Calculate(dboPlus, value, nullNumber, r, Type(type, false), Type(number), rt);
      EXPECT_TRUE(rt->IsNull(r)) << type << " " << number;
    }
}

TEST(QdbDateTimeType, WhichConversionsAreAllowed) {
  // The explicit lists name only the types that need the explicit flag in addition; an implicit
  // conversion must also pass when asked for explicitly.
  struct Row {
    int16_t type;
    std::vector<int16_t> fromImplicit, fromExplicit, toImplicit, toExplicit;
  };
  const std::vector<Row> rows = {
      {ctDate, {ctDate}, {ctFloat, ctLongInt, ctInt64}, {ctDate}, {ctFloat, ctBoolean, ctLongInt, ctInt64}},
      {ctTime, {ctTime}, {ctInt16, ctFloat, ctLongInt}, {ctTime}, {ctInt16, ctFloat, ctBoolean, ctLongInt, ctInt64}},
      {ctDateTime, {ctDateTime, ctFloat, ctDate, ctTime}, {}, {ctDateTime, ctDate, ctTime},
       {ctFloat, ctBoolean, ctLongInt, ctInt64}},
  };
  auto contains = [](const std::vector<int16_t>& list, int16_t code) {
    return std::find(list.begin(), list.end(), code) != list.end();
  };
  const TQdbDataType* text = TQdbDataType::GetStringType(ctString, true, 30, u"", 6);
  for (const Row& row : rows) {
    const TQdbDataType* self = Type(row.type);
    // ctByte stands in none of the lists, so it checks that an unlisted type is refused in both
    // directions.
    for (int16_t other : {ctDate, ctTime, ctDateTime, ctInt16, ctFloat, ctBoolean, ctLongInt, ctInt64, ctByte}) {
      const TQdbDataType* o = Type(other);
      SCOPED_TRACE(std::to_string(row.type) + " with " + std::to_string(other));
      EXPECT_EQ(self->CanConvertFrom(o, false), contains(row.fromImplicit, other));
      EXPECT_EQ(self->CanConvertFrom(o, true),
                contains(row.fromImplicit, other) || contains(row.fromExplicit, other));
      EXPECT_EQ(self->CanConvertTo(o, false), contains(row.toImplicit, other));
      EXPECT_EQ(self->CanConvertTo(o, true),
                contains(row.toImplicit, other) || contains(row.toExplicit, other));
    }
    // NULL converts into each of these types without a cast, but none of them converts to the NULL
    // type, even explicitly.
    EXPECT_TRUE(self->CanConvertFrom(TQdbDataType::GetNullType(6), false));
    EXPECT_FALSE(self->CanConvertTo(TQdbDataType::GetNullType(6), true));
    // Reading text can fail on its content, so a string is accepted only with an explicit
    // conversion.
    EXPECT_FALSE(self->CanConvertFrom(text, false));
    EXPECT_TRUE(self->CanConvertFrom(text, true));
    EXPECT_TRUE(self->CanConvertTo(text, true));
  }
}

TEST(QdbDateTimeType, ConversionMatrix) {
  struct Case {
    const char* name;
    TQdbDataValue from;
    int16_t fromType, toType;
    double expectedNumber;  // for numeric targets
  };
  // Numbers stand for day numbers, not packed dates, so the expected values are taken from
  // DateToDayNumber.
  const int32_t day20140401 = DateToDayNumber(PackDate(2014, 4, 1));
  TQdbDataValue time;
  // The time is 01:30:59. The 59 seconds show that conversion to a number drops the started
  // minute: both the integer and the float target expect 90.
  Type(ctTime)->SetTime(time, 90 * kMinute + 59 * 10'000'000LL);
  // A stamp becomes its day number plus the part of the day: 21600000 ms is 6 of 24 hours, or
  // 0.25. For an integer target it rounds: 50000000 ms is about 0.58 of a day, so the next day
  // number is expected.
  const std::vector<Case> toNumbers = {
      {"date to float", Date(2014, 4, 1), ctDate, ctFloat, double(day20140401)},
      {"date to boolean", Date(2014, 4, 1), ctDate, ctBoolean, 1},
      {"time to whole minutes", time, ctTime, ctLongInt, 90},
      {"time to float minutes", time, ctTime, ctFloat, 90},
      {"stamp to float", Stamp(2014, 4, 1, 21600000), ctDateTime, ctFloat, day20140401 + 0.25},
      {"stamp rounds to integer", Stamp(2014, 4, 1, 50000000), ctDateTime, ctInt64, day20140401 + 1.0},
  };
  for (const auto& c : toNumbers) {
    TQdbDataValue to;
    TQdbDataType::Convert(c.from, to, Type(c.fromType), Type(c.toType), true);
    const double got = c.toType == ctFloat ? Type(c.toType)->GetDouble(to)
                                           : static_cast<double>(Type(c.toType)->GetInteger(to));
    EXPECT_DOUBLE_EQ(got, c.expectedNumber) << c.name;
  }

  TQdbDataValue to;
  // The way back splits the float: the whole part gives the date and 0.75 of a day gives 18 hours.
  TQdbDataType::Convert(Number(ctFloat, day20140401 + 0.75), to, Type(ctFloat), Type(ctDateTime), false);
  EXPECT_EQ(Type(ctDateTime)->GetTimeStamp(to), (TQdbTimeStamp{PackDate(2014, 4, 1), 18 * 3600000}));
  TQdbDataType::Convert(Number(ctLongInt, day20140401), to, Type(ctLongInt), Type(ctDate), true);
  EXPECT_EQ(Type(ctDate)->GetDate(to), PackDate(2014, 4, 1));
  // For a time the float counts minutes, so 1.5 becomes 90 seconds.
  TQdbDataType::Convert(Number(ctFloat, 1.5), to, Type(ctFloat), Type(ctTime), true);
  EXPECT_EQ(Type(ctTime)->GetTime(to), 90 * 10'000'000LL);
  // A time has no date, so the stamp receives the default date 545; 01:30:59 is 5459 seconds, or
  // 5459000 ms.
  TQdbDataType::Convert(time, to, Type(ctTime), Type(ctDateTime), false);
  EXPECT_EQ(Type(ctDateTime)->GetTimeStamp(to), (TQdbTimeStamp{545, 5459000}));
  // Going from stamp to date drops the time of day, here one second, and needs no explicit flag.
  TQdbDataType::Convert(Stamp(2014, 4, 1, 1000), to, Type(ctDateTime), Type(ctDate), false);
  EXPECT_EQ(Type(ctDate)->GetDate(to), PackDate(2014, 4, 1));
  EXPECT_FALSE(TQdbDataType::CanConvert(Type(ctDate), Type(ctFloat), false));
  EXPECT_FALSE(TQdbDataType::CanConvert(Type(ctTime), Type(ctDate), true));

  // Numbers that make no date or time are refused before any conversion.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), 1e300, -5.0}) {
    EXPECT_THROW(TQdbDataType::Convert(Number(ctFloat, bad), to, Type(ctFloat), Type(ctDateTime), true),
                 EQdbEngine);
    EXPECT_THROW(TQdbDataType::Convert(Number(ctFloat, bad), to, Type(ctFloat), Type(ctDate), true),
                 EQdbEngine);
    EXPECT_THROW(TQdbDataType::Convert(Number(ctFloat, bad), to, Type(ctFloat), Type(ctTime), true),
                 EQdbEngine);
  }
}

TEST(QdbDateTimeType, TimeAloneInAStampIsNotNull) {
  const TQdbDataType* stamp = Type(ctDateTime, true);
  TQdbDataValue v;
  // Midnight is the critical case: with time 0, only the filled-in date 545 keeps the value apart
  // from NULL.
  stamp->SetTime(v, 0);
  EXPECT_FALSE(stamp->IsNull(v));
  EXPECT_EQ(stamp->GetTimeStamp(v), (TQdbTimeStamp{545, 0}));
  // A stored time-only stamp with date 0 still reads as before.
  TQdbDataValue stored;
  // SetTimeStamp stores the stamp as given and fills in no date, so two zero parts still read as
  // NULL.
  stamp->SetTimeStamp(stored, TQdbTimeStamp{0, 0});
  EXPECT_TRUE(stamp->IsNull(stored));
}

TEST(QdbDateTimeType, ComparisonsAndNulls) {
  // A date compares with a stamp as midnight of its day, so one millisecond past midnight is
  // already later.
  EXPECT_EQ(TQdbDataType::Compare(Date(2014, 4, 1), Stamp(2014, 4, 1, 1), Type(ctDate),
                                  Type(ctDateTime), 0),
            cmpLess);
  EXPECT_EQ(TQdbDataType::Compare(Date(2014, 4, 2), Date(2014, 4, 1), Type(ctDate), Type(ctDate), 0),
            cmpGreater);
  TQdbDataValue nullDate;
  Type(ctDate)->SetNull(nullDate);
  EXPECT_TRUE(Type(ctDate)->IsNull(nullDate));
  // With a NULL operand the result is cmpNull, not an order.
  EXPECT_EQ(Type(ctDate)->CompareTo(nullDate, Date(2014, 4, 1), Type(ctDate), 0), cmpNull);
  EXPECT_FALSE(Type(ctTime)->CanCompareTo(Type(ctDate)));
}

TEST(QdbDateTimeType, Texts) {
  EXPECT_EQ(Type(ctDate)->ConvertToString(Date(2014, 4, 1)), u"01.04.2014");
  // 45296789 ms is 12 h (43200 s), 34 min (2040 s), 56 s and 789 ms.
  EXPECT_EQ(Type(ctDateTime)->ConvertToString(Stamp(2014, 4, 1, 45296789)),
            u"01.04.2014_12:34:56.789");
  const TQdbDataType* minutes = TQdbDataType::GetDateTimeType(ctTime, true, 2, 6);
  TQdbDataValue t;
  minutes->ConvertFromString(t, u"12:34:56");
  EXPECT_EQ(minutes->ConvertToString(t), u"12:34");  // a minutes field keeps minutes
  TQdbDataValue d;
  // Input may also put the year first and leave out leading zeros, though output is always day
  // first.
  Type(ctDate)->ConvertFromString(d, u"2014-4-1");
  EXPECT_EQ(Type(ctDate)->GetDate(d), PackDate(2014, 4, 1));
  // The refused texts are a day that April does not have, an hour past the end of the day, and a
  // stamp with a time but no date.
  EXPECT_THROW(Type(ctDate)->ConvertFromString(d, u"31.4.2014"), EConvertError);
  EXPECT_THROW(Type(ctTime)->ConvertFromString(d, u"25:00"), EConvertError);
  EXPECT_THROW(Type(ctDateTime)->ConvertFromString(d, u"_10:00"), EConvertError);
}

TEST(QdbDateTimeType, SuperTypes) {
  const TQdbDataType* t2 = TQdbDataType::GetDateTimeType(ctTime, false, 2, 5);
  const TQdbDataType* t4 = TQdbDataType::GetDateTimeType(ctTime, false, 4, 5);
  // Between two Time types the finer precision wins, and the existing type object itself is
  // returned.
  EXPECT_EQ(TQdbDataType::GetSuperType(t2, t4), t4);
  // Neither a date nor a time can hold the other, so the common type is DateTime. It comes out at
  // level 6 although both inputs are level 5, and stays not nullable as they are.
  const TQdbDataType* mixed = TQdbDataType::GetSuperType(Type(ctDate, false, 5), t2);
  EXPECT_EQ(mixed->ColumnType(), ctDateTime);
  EXPECT_EQ(mixed->Level(), 6);
  EXPECT_FALSE(mixed->Nullable());
}

}  // namespace
