/*
 * Checks the data functions along two paths: by name through the registry, as an expression calls
 * them, and by direct calls of the computations with hand-made arguments. Small builders pair a
 * value with the type that wrote it, and the same pair carries arguments in and results out.
 * Registry cases are tables of name, arguments and expected result that run through one loop;
 * direct cases are computed first and then compared by the same checker. Expected NULLs are
 * written as {}. The date and time texts depend on format settings that outlive a single call, so
 * the test of those texts sets them before it compares.
 */
#include "engine/query/functions/QdbDataFuncs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <variant>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/foundation/support/vnUtils.h"
#include "platform/rtl/Unicode.h"

namespace {

// The maximum length of 100 matters beyond this helper: the FillStr and NTimes checks with a count
// of INT64_MAX expect exactly 100 characters, so changing it here breaks them.
const TQdbDataType* WideType() {
  return TQdbDataType::GetStringType(ctWideString, true, 100, u"", 6);
}
const TQdbDataType* AnsiType() {
  return TQdbDataType::GetStringType(ctString, true, 100, u"", 6);
}
const TQdbDataType* IntType() {
  return TQdbDataType::GetDataType(ctInt64, true, 6);
}
// Repeated calls give the same shared type object, which is why ResultTypes can compare types by
// pointer.
const TQdbDataType* FloatType() {
  return TQdbDataType::GetFloatType(ctFloat, true, 4, 6);
}
const TQdbDataType* DateType() {
  return TQdbDataType::GetDataType(ctDate, true, 6);
}
const TQdbDataType* TimeType() {
  return TQdbDataType::GetDataType(ctTime, true, 6);
}
const TQdbDataType* StampType() {
  return TQdbDataType::GetDataType(ctDateTime, true, 6);
}

// A value with the type that wrote it.
struct Val {
  TQdbDataValue Value;
  const TQdbDataType* Type = nullptr;
  // The argument points into this Val and copies nothing, so the Val has to live until the
  // computation has returned. A temporary Val works only when the call is part of the same full
  // expression.
  TQdbDataArg Arg() const { return TQdbDataArg{&Value, Type}; }
};

Val Wide(std::u16string_view s) {
  Val v{{}, WideType()};
  v.Type->SetWideString(v.Value, s);
  return v;
}
Val Ansi(std::string_view s) {
  Val v{{}, AnsiType()};
  v.Type->SetAnsiString(v.Value, s);
  return v;
}
Val Int(int64_t n) {
  Val v{{}, IntType()};
  v.Type->SetInteger(v.Value, n);
  return v;
}
Val Flt(double x) {
  Val v{{}, FloatType()};
  v.Type->SetDouble(v.Value, x);
  return v;
}
// The empty date (year 0) exists only in a non-nullable type: a nullable one reads it as NULL.
Val Date(int y, int m, int d) {
  // Only y selects the empty date; m and d are then ignored, and the packed value 0 is written
  // without going through PackDate.
  Val v{{}, y == 0 ? TQdbDataType::GetDataType(ctDate, false, 6) : DateType()};
  v.Type->SetDate(v.Value, y == 0 ? 0 : PackDate(y, m, d));
  return v;
}
Val Time(int h, int m, int s, int ms) {
  Val v{{}, TimeType()};
  // The parts are summed to milliseconds and then converted to the time type's own unit.
  // 13:45:01.250 gives ((13 * 60 + 45) * 60 + 1) * 1000 + 250 = 49501250.
  v.Type->SetTime(v.Value, MillisecondsToTime(((h * 60 + m) * 60 + s) * 1000 + ms));
  return v;
}
Val Stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
  Val v{{}, StampType()};
  // Unlike a time value, a timestamp holds its time part directly in milliseconds. Year 0 gives
  // the empty date here too, but the type stays nullable and the time part is kept.
  v.Type->SetTimeStamp(v.Value, TQdbTimeStamp{y == 0 ? 0 : PackDate(y, mo, d),
                                              ((h * 60 + mi) * 60 + s) * 1000 + ms});
  return v;
}
Val Null(const TQdbDataType* type) {
  Val v{{}, type};
  type->SetNull(v.Value);
  return v;
}

// A registry call as the call node makes it: look up, result type, calculate.
Val Call(std::u16string_view name, const std::vector<Val>& args) {
  // The name has to be a registered one, because f is used right after the lookup. The check is
  // EXPECT_TRUE since a fatal ASSERT cannot be used in a function that returns a value.
  const TQdbDataFunc* f = nullptr;
  EXPECT_TRUE(TQdbDataFunc::FindDataFunc(name, f)) << Utf16ToUtf8(name);
  std::vector<const TQdbDataValue*> values;
  std::vector<const TQdbDataType*> types;
  // Iterating by reference is required: the pointers collected here must refer to the caller's
  // values, not to a loop copy that dies with each pass.
  for (const Val& a : args) {
    values.push_back(&a.Value);
    types.push_back(a.Type);
  }
  // The result type follows from the argument types and must exist before Calculate, which writes
  // through it. Calculate wants a value for each declared parameter, so callers also list the
  // optional ones: MakeTime gets four arguments although two are its minimum.
  Val r{{}, f->CalcResultType(types)};
  f->Calculate(values, types, r.Value, r.Type);
  return r;
}

std::u16string Text(const Val& v) {
  return v.Type->GetWideString(v.Value);
}
int64_t Number(const Val& v) {
  return v.Type->GetInteger(v.Value);
}
double Real(const Val& v) {
  return v.Type->GetDouble(v.Value);
}
bool IsNull(const Val& v) {
  return v.Type->IsNull(v.Value);
}

// An expected result: a text, an integer, a float or NULL.
using Expected = std::variant<std::monostate, std::u16string, int64_t, double>;

// The alternative held by the expected value, not the result's type, picks the getter. An expected
// I{2} is read with GetInteger and an expected 7.0 with GetDouble, so a case also tests that the
// result converts to that kind.
void ExpectResult(const Val& r, const Expected& e, const std::string& what) {
  // All table cases fail on the same source lines, so the trace is what tells which case it was.
  SCOPED_TRACE(what);
  if (std::holds_alternative<std::monostate>(e)) {
    EXPECT_TRUE(IsNull(r));
    return;
  }
  // A fatal check, so that a NULL is never read through a getter below. It leaves only this
  // function, and the caller's loop goes on with the next case.
  ASSERT_FALSE(IsNull(r));
  if (auto* s = std::get_if<std::u16string>(&e)) {
    // Compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(Utf16ToUtf8(Text(r)), Utf16ToUtf8(*s));
  } else if (auto* n = std::get_if<int64_t>(&e)) {
    EXPECT_EQ(Number(r), *n);
  } else {
    // Allows a difference of a few units in the last place, as computed floats need not match a
    // decimal literal bit for bit.
    EXPECT_DOUBLE_EQ(Real(r), std::get<double>(e));
  }
}

struct RegistryCase {
  std::u16string Name;
  std::vector<Val> Args;
  Expected Result;
};

void RunCases(const std::vector<RegistryCase>& cases) {
  for (const auto& c : cases) {
    // The index comes from the element's address, which works only because c is a reference into
    // the vector. Numbering starts at 0 and runs over the whole table, so a label reads like "Pos
    // #3".
    std::string what = Utf16ToUtf8(c.Name) + " #" + std::to_string(&c - cases.data());
    ExpectResult(Call(c.Name, c.Args), c.Result, what);
  }
}

using S = std::u16string;
using I = int64_t;

}  // namespace

// ----- The registry -----

TEST(QdbDataFuncs, RegistryHoldsTheFunctionsInOrder) {
  const auto funcs = TQdbDataFunc::DataFuncs();
  ASSERT_EQ(funcs.size(), 28u);
  EXPECT_EQ(funcs[0].Name(), u"Sin");
  EXPECT_EQ(funcs[13].Name(), u"Day");  // Day before DayOfWeek and WeekDayNo
  // Ids are not positions: dfiDayOfWeek is 13 in the enumeration but entry 14 in the registry,
  // because Day is registered earlier than its id suggests. An id must therefore not be used to
  // index DataFuncs().
  EXPECT_EQ(funcs[14].Id(), dfiDayOfWeek);
  EXPECT_EQ(funcs[27].Name(), u"NewGuid");
  EXPECT_EQ(funcs[27].ClassName(), u"");

  const TQdbDataFunc* f = nullptr;
  // The registered spelling is WeekDayNo; the lookup ignores case.
  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"weekdayno", f));
  EXPECT_EQ(f->Id(), dfiWeekDayNo);
  EXPECT_EQ(f->ClassName(), u"DateTime");
  // f still points to WeekDayNo here, so the next check proves that a failed lookup resets it
  // instead of leaving the old entry.
  EXPECT_FALSE(TQdbDataFunc::FindDataFunc(u"NoSuchFunction", f));
  EXPECT_EQ(f, nullptr);

  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"MakeTime", f));
  EXPECT_EQ(f->MaxParams(), 4);
  // Seconds and milliseconds may be left out. Index 3 is the last valid parameter, and index 4,
  // equal to MaxParams, must raise an error.
  EXPECT_EQ(f->MinParams(), 2);
  EXPECT_EQ(f->GetParameterColumnType(3), ctInt16);
  EXPECT_THROW(f->GetParameterColumnType(4), EvnPreconditionFailed);
  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"NewGuid", f));
  EXPECT_EQ(f->MaxParams(), 0);
  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"MakeDateTime", f));
  // The registered name and the id differ for this function. Its five required parameters are the
  // date plus hours and minutes.
  EXPECT_EQ(f->Id(), dfiMakeTimeStamp);
  EXPECT_EQ(f->MinParams(), 5);
  EXPECT_EQ(f->MaxParams(), 7);
  // FillStr declares the three positions its computation reads.
  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"FillStr", f));
  EXPECT_EQ(f->MaxParams(), 3);
  EXPECT_EQ(f->GetParameterColumnType(1), ctWideString);
}

TEST(QdbDataFuncs, ResultTypes) {
  const TQdbDataFunc* f = nullptr;
  auto resultOf = [&](std::u16string_view name, std::vector<const TQdbDataType*> types) {
    EXPECT_TRUE(TQdbDataFunc::FindDataFunc(name, f));
    return f->CalcResultType(types);
  };
  const TQdbDataType* t = resultOf(u"Sin", {FloatType()});
  EXPECT_EQ(t, FloatType());
  // The result takes over the text argument's type whole, so both the 8-bit kind and the maximum
  // length of 100 carry over.
  EXPECT_EQ(resultOf(u"LeftStr", {AnsiType(), IntType()}), AnsiType());
  t = resultOf(u"HexStr", {IntType(), IntType()});
  ASSERT_EQ(t->ColumnType(), ctWideString);
  // A 64-bit integer has at most 16 hexadecimal digits.
  EXPECT_EQ(static_cast<const TQdbStringType*>(t)->MaxLength(), 16);
  t = resultOf(u"DayOfWeek", {DateType()});
  EXPECT_EQ(static_cast<const TQdbStringType*>(t)->MaxLength(), 20);
  t = resultOf(u"DateTimeStr", {StampType(), IntType()});
  EXPECT_EQ(t->ColumnType(), ctString);
  EXPECT_EQ(t, TQdbDataType::GetDataType(ctString, true, 60, 6));
  EXPECT_EQ(resultOf(u"Month", {DateType()}), TQdbDataType::GetDataType(ctByte, true, 6));
  t = resultOf(u"NewGuid", {});
  EXPECT_EQ(t->ColumnType(), ctGuid);
  EXPECT_FALSE(t->Nullable());
}

TEST(QdbDataFuncs, CalculateNeverReadsPastTheArgumentsGiven) {
  const TQdbDataFunc* f = nullptr;
  ASSERT_TRUE(TQdbDataFunc::FindDataFunc(u"FillStr", f));
  Val s = Wide(u"ab"), n = Int(5);
  // Two arguments for a function that declares three. Without the count check, Calculate would
  // read a third element beyond the end of both arrays.
  const TQdbDataValue* values[] = {&s.Value, &n.Value};
  const TQdbDataType* types[] = {s.Type, n.Type};
  Val r{{}, WideType()};
  EXPECT_THROW(f->Calculate(values, types, r.Value, r.Type), EvnPreconditionFailed);
}

// ----- Mathematical functions -----

TEST(QdbDataFuncs, MathOfTheRegistry) {
  // The HexStr digits are a minimum width that is limited to 16: 255 with 4 digits gives 00FF, and
  // 99 digits give 16 characters. Zero or negative digits mean no padding, and -1 is written in
  // two's complement as sixteen F.
  RunCases({
      {u"Sin", {Flt(0)}, 0.0},
      {u"Cos", {Flt(0)}, 1.0},
      {u"ArcTan", {Flt(1)}, static_cast<double>(std::atan(1.0L))},
      {u"Sin", {Int(0)}, 0.0},
      {u"Sin", {Null(FloatType())}, {}},
      {u"HexStr", {Int(255), Int(0)}, S(u"FF")},
      {u"HexStr", {Int(255), Int(4)}, S(u"00FF")},
      {u"HexStr", {Int(-1), Int(0)}, S(u"FFFFFFFFFFFFFFFF")},
      {u"HexStr", {Int(1), Int(99)}, S(u"0000000000000001")},
      {u"HexStr", {Int(0), Int(-3)}, S(u"0")},
  });
}

TEST(QdbDataFuncs, SharedMathComputations) {
  const TQdbDataType* f = FloatType();
  // The result type defaults to float; cases that produce an integer or a text pass their own,
  // since the computation writes through whatever type it is given.
  auto run1 = [&](auto fn, const Val& x, const TQdbDataType* type = FloatType()) {
    Val r{{}, type};
    fn(r.Value, x.Arg(), r.Type);
    return r;
  };
  auto round = [&](const Val& x, int64_t d) {
    Val r{{}, f};
    Val digits = Int(d);
    DataFuncRound(r.Value, x.Arg(), digits.Arg(), r.Type);
    return r;
  };
  // Each result is computed while the list is being built, so an exception would end the test
  // before any comparison. The label "case N" counts the push_back calls from 0.
  struct Case {
    Val R;
    Expected E;
  };
  std::vector<Case> cases;
  // Both halves go to the even neighbour: 2.5 down to 2 and 3.5 up to 4. Rounding halves away from
  // zero would give 3 for the first.
  cases.push_back({round(Flt(2.5), 0), 2.0});
  cases.push_back({round(Flt(3.5), 0), 4.0});
  cases.push_back({round(Flt(1234.5678), 2), 1234.57});
  cases.push_back({round(Int(1234), -2), 1200.0});
  cases.push_back({round(Flt(1e300), 5), 1e300});
  cases.push_back({run1(DataFuncCeil, Flt(2.1)), 3.0});
  cases.push_back({run1(DataFuncFloor, Flt(-2.1)), -3.0});
  // 1e10 is above 2147483647, and -2147483649 in the next case is one below the smallest 32-bit
  // integer; both give NULL rather than a wrapped number.
  cases.push_back({run1(DataFuncCeil, Flt(1e10)), {}});
  cases.push_back({run1(DataFuncFloor, Flt(-2147483649.0)), {}});
  cases.push_back({run1(DataFuncAbs, Int(-7)), 7.0});
  cases.push_back({run1(DataFuncExp, Flt(0)), 1.0});
  // The fraction keeps the sign of X.
  cases.push_back({run1(DataFuncFrac, Flt(-2.75)), -0.75});
  cases.push_back({run1(DataFuncLog, Flt(1)), 0.0});
  cases.push_back({run1(DataFuncLog, Flt(0)), {}});
  cases.push_back({run1(DataFuncLog, Flt(-1)), {}});
  cases.push_back({run1(DataFuncSqrt, Flt(9)), 3.0});
  cases.push_back({run1(DataFuncSqrt, Flt(-1)), {}});
  // Truncation goes toward zero, so -2.7 gives -2 where a floor would give -3.
  cases.push_back({run1(DataFuncInt, Flt(-2.7), IntType()), I{-2}});
  cases.push_back({run1(DataFuncInt, Flt(2.7), IntType()), I{2}});
  cases.push_back({run1(DataFuncRealVal, Wide(u"-12.5e1")), -125.0});
  // The sign and the decimals are dropped, and the remaining digits are spelled out with "*"
  // between them: 40 becomes "four*zero".
  cases.push_back({run1(DataFuncDigitStr, Flt(-40.9), AnsiType()), S(u"four*zero")});
  cases.push_back({run1(DataFuncDigitStr, Int(123), AnsiType()), S(u"one*two*three")});
  cases.push_back({run1(DataFuncChr, Int(65), WideType()), S(u"A")});
  // Only the low 16 bits of the number select the character: 0x10151 becomes 0x0151.
  cases.push_back({run1(DataFuncChr, Int(0x10151), WideType()), S(u"\u0151")});
  cases.push_back({run1(DataFuncAbs, Null(FloatType())), {}});
  for (const auto& c : cases)
    ExpectResult(c.R, c.E, "case " + std::to_string(&c - cases.data()));

  // A NULL argument of a non-nullable result gives the type's default.
  Val r{{}, TQdbDataType::GetFloatType(ctFloat, false, 4, 6)};
  // The temporary argument lives until the end of this statement, which is long enough for the
  // call. With a nullable result type the same call gives NULL, as the last case above shows.
  DataFuncAbs(r.Value, Null(FloatType()).Arg(), r.Type);
  EXPECT_EQ(Real(r), 0.0);
}

TEST(QdbDataFuncs, MathErrors) {
  Val r{{}, FloatType()};
  Val x = Flt(1), big = Flt(1e19), d21 = Int(21), d256 = Int(256), d20 = Int(-20);
  EXPECT_THROW(DataFuncRound(r.Value, x.Arg(), d21.Arg(), r.Type), EArgumentException);
  // 256 is out of range too, even though its low byte is 0.
  EXPECT_THROW(DataFuncRound(r.Value, x.Arg(), d256.Arg(), r.Type), EArgumentException);
  // -20 is the lower limit and still allowed; 21 above is the first value past the upper one.
  EXPECT_NO_THROW(DataFuncRound(r.Value, x.Arg(), d20.Arg(), r.Type));

  Val i{{}, IntType()};
  try {
    // 1e19 is above the largest 64-bit integer, about 9.22e18. FAIL is reached only if the call
    // raises nothing.
    DataFuncInt(i.Value, big.Arg(), i.Type);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 81);
    EXPECT_NE(e.Message().find(u"exceeds the allowed range"), std::u16string::npos);
  }
  try {
    // The comma is not accepted as a decimal point, and the message quotes the text unchanged.
    Val text = Wide(u"1,5");
    DataFuncRealVal(r.Value, text.Arg(), r.Type);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid double: \"1,5\"");
  }
  Val huge = Flt(1e300), tooBig = Wide(u"1e400");
  // The text 1e400 is a well-formed number that is too large for a double, so it raises EOverflow
  // and not the conversion error.
  EXPECT_THROW(DataFuncExp(r.Value, huge.Arg(), r.Type), EOverflow);
  EXPECT_THROW(DataFuncRealVal(r.Value, tooBig.Arg(), r.Type), EOverflow);
}

TEST(QdbDataFuncs, RandomStaysInItsRange) {
  Val r{{}, IntType()};
  Val n = Int(3);
  bool seen[3] = {};
  for (int k = 0; k < 200; ++k) {
    DataFuncRandom(r.Value, n.Arg(), r.Type);
    // The range checks must be fatal, because the result is used below as an index into an array
    // of three.
    ASSERT_GE(Number(r), 0);
    ASSERT_LT(Number(r), 3);
    seen[Number(r)] = true;
  }
  // With even odds, 200 draws miss one of the three values with a chance of roughly 1 in 10^35, so
  // a failure here points to the range and not to bad luck.
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
  Val zero = Int(0), negative = Int(-5);
  DataFuncRandom(r.Value, zero.Arg(), r.Type);
  EXPECT_EQ(Number(r), 0);
  DataFuncRandom(r.Value, negative.Arg(), r.Type);
  EXPECT_EQ(Number(r), 0);
}

TEST(QdbDataFuncs, StrFormatsNumbers) {
  auto str = [](const Val& x, int64_t width, int64_t decimals, std::u16string_view sep,
                std::u16string_view fill, std::u16string_view point) {
    Val w = Int(width), d = Int(decimals), s = Wide(sep), f = Wide(fill), p = Wide(point);
    // 200 characters is more than the width limit of 80, so the case with width 1000 shows the
    // function's own bound and not a cut by the result type.
    Val r{{}, TQdbDataType::GetStringType(ctString, true, 200, u"", 6)};
    DataFuncStr(r.Value, x.Arg(), w.Arg(), d.Arg(), s.Arg(), f.Arg(), p.Arg(), r.Type);
    return r;
  };
  // Separator and decimal point are both a comma here. Only the integer part is grouped, and .891
  // rounds to 89.
  EXPECT_EQ(Text(str(Flt(1234567.891), 0, 2, u",", u"", u",")), u"1,234,567,89");
  EXPECT_EQ(Text(str(Int(5), 4, 0, u"", u"*", u"")), u"***5");
  // An empty Fill pads with the character U+0000. The length 4 is passed explicitly because the
  // text would otherwise end at its first zero, and the second escape uses all three octal digits
  // so that the 1 and 2 stay characters.
  EXPECT_EQ(Text(str(Int(12), 4, 0, u"", u"", u"")), std::u16string(u"\0\00012", 4));
  // The minus sign does not count as a digit in grouping, so no separator follows it.
  EXPECT_EQ(Text(str(Flt(-123), 0, 0, u",", u"", u"")), u"-123");
  EXPECT_EQ(Text(str(Flt(1.5), 0, 1, u"", u"", u"")), u"1.5");
  // Counts outside their ranges are bounded, not wrapped: -1 decimals is none.
  EXPECT_EQ(Text(str(Flt(2.25), 0, -1, u"", u"", u"")), u"2");
  // The decimals stop at 11: a 5 and ten zeros.
  EXPECT_EQ(Text(str(Flt(0.5), 0, 70000, u"", u"", u"")), u"0.50000000000");
  EXPECT_EQ(Text(str(Int(1), 1000, 0, u"", u"#", u"")).size(), 80u);
  // Every 64-bit integer is written exactly.
  EXPECT_EQ(Text(str(Int(9007199254740993), 0, 0, u"", u"", u"")), u"9007199254740993");
  EXPECT_TRUE(IsNull(str(Null(FloatType()), 0, 0, u"", u"", u"")));

  const auto* colours = TQdbDataType::GetEnumType(true, false, u"Red,Green", u',', 0, 6);
  Val e{{}, colours};
  // Item numbers start at 1, so 2 is Green. The width of 10 and the 2 decimals have no effect on
  // an enumeration; the name comes back unpadded.
  colours->SetInteger(e.Value, 2);
  EXPECT_EQ(Text(str(e, 10, 2, u"", u"", u"")), u"Green");
}

// ----- String functions -----

TEST(QdbDataFuncs, StringsOfTheRegistry) {
  // Positions start at 1, and 0 means not found, also for an empty search text. Scan finds "aa" in
  // "aaaa" at 1, 2 and 3. FillStr cuts its last repetition, so "ab" filled with "xy" to 5 is
  // "abxyx"; an empty Fill leaves the text alone, while a NULL one makes the result NULL.
  RunCases({
      {u"Ascii", {Wide(u"A")}, I{65}},
      {u"Ascii", {Wide(u"\u0151x")}, I{0x151}},
      {u"Ascii", {Wide(u"")}, {}},
      {u"Pos", {Wide(u""), Wide(u"abc")}, I{0}},
      {u"Pos", {Wide(u"c"), Wide(u"abc")}, I{3}},
      {u"Pos", {Wide(u"C"), Wide(u"abc")}, I{0}},
      {u"Pos", {Ansi("b"), Wide(u"abc")}, I{2}},
      {u"Scan", {Wide(u"aa"), Wide(u"aaaa")}, I{3}},
      {u"Scan", {Wide(u""), Wide(u"aaaa")}, I{0}},
      {u"LeftStr", {Wide(u"abc"), Int(5)}, S(u"abc")},
      {u"LeftStr", {Wide(u"abc"), Int(-1)}, S(u"")},
      {u"LeftStr", {Ansi("abc"), Int(2)}, S(u"ab")},
      {u"RightStr", {Wide(u"abc"), Int(2)}, S(u"bc")},
      {u"RightStr", {Wide(u"abc"), Int(0)}, S(u"")},
      {u"RightStr", {Wide(u"abc"), Int(INT64_MAX)}, S(u"abc")},
      {u"FillStr", {Wide(u"ab"), Wide(u"xy"), Int(5)}, S(u"abxyx")},
      {u"FillStr", {Wide(u"abcdef"), Wide(u"x"), Int(3)}, S(u"abcdef")},
      {u"FillStr", {Wide(u"ab"), Wide(u""), Int(5)}, S(u"ab")},
      {u"FillStr", {Wide(u"ab"), Null(WideType()), Int(5)}, {}},
      {u"Pos", {Null(WideType()), Wide(u"abc")}, {}},
  });
  // The length is bounded by the result's maximum (the type of the text, 100 characters).
  EXPECT_EQ(Text(Call(u"FillStr", {Wide(u"a"), Wide(u"b"), Int(INT64_MAX)})).size(), 100u);
  // The kind of the text decides the kind of the result.
  EXPECT_EQ(Call(u"LeftStr", {Ansi("abc"), Int(2)}).Type->ColumnType(), ctString);
}

TEST(QdbDataFuncs, SharedStringComputations) {
  const TQdbDataType* w = WideType();
  auto sub = [&](const Val& s, int64_t start, std::optional<int64_t> count) {
    // The 0 only gives c a value when no count is wanted; in that case the call below passes an
    // argument without a value, which is different from passing a count of 0.
    Val st = Int(start), c = Int(count.value_or(0));
    Val r{{}, w};
    DataFuncSubString(r.Value, s.Arg(), st.Arg(), count ? c.Arg() : TQdbDataArg{}, r.Type);
    return r;
  };
  auto trim = [&](auto fn, const Val& s, std::optional<std::u16string> c) {
    Val cv = Wide(c.value_or(u""));
    // The result takes the text's own type, so an 8-bit text is trimmed and returned as 8-bit.
    Val r{{}, s.Type};
    fn(r.Value, s.Arg(), c ? cv.Arg() : TQdbDataArg{}, r.Type);
    return r;
  };
  auto exchange = [&](const Val& s, const Val& o, const Val& n) {
    Val r{{}, w};
    DataFuncExchange(r.Value, s.Arg(), o.Arg(), n.Arg(), r.Type);
    return r;
  };
  auto ntimes = [&](const Val& s, int64_t n, const TQdbDataType* type) {
    Val nv = Int(n);
    Val r{{}, type};
    DataFuncNTimes(r.Value, s.Arg(), nv.Arg(), r.Type);
    return r;
  };
  auto unary = [&](auto fn, const Val& s, const TQdbDataType* type) {
    Val r{{}, type};
    fn(r.Value, s.Arg(), r.Type);
    return r;
  };
  struct Case {
    Val R;
    Expected E;
  };
  std::vector<Case> cases;
  cases.push_back({sub(Wide(u"abcdef"), 3, std::nullopt), S(u"cdef")});
  cases.push_back({sub(Wide(u"abcdef"), 3, 2), S(u"cd")});
  cases.push_back({sub(Wide(u"abcdef"), 3, -1), S(u"cdef")});
  cases.push_back({sub(Wide(u"abcdef"), 5, 100), S(u"ef")});
  // Start 0 lies outside the text and gives an empty result; it is not moved up to 1. With
  // INT64_MIN two lines below, even Start - 1 cannot be represented.
  cases.push_back({sub(Wide(u"abc"), 0, 2), S(u"")});
  cases.push_back({sub(Wide(u"abc"), 4, std::nullopt), S(u"")});
  cases.push_back({sub(Wide(u"abc"), INT64_MIN, 1), S(u"")});
  cases.push_back({trim(DataFuncRTrim, Wide(u"ab  "), u""), S(u"ab")});
  cases.push_back({trim(DataFuncRTrim, Wide(u"ab  "), std::nullopt), S(u"ab")});
  cases.push_back({trim(DataFuncLTrim, Wide(u"xxaxx"), u"x"), S(u"axx")});
  // Only the x of "xyz" is removed. The y and z are ignored, since trimming takes a single
  // character and not a set.
  cases.push_back({trim(DataFuncTrimBoth, Wide(u"xxaxx"), u"xyz"), S(u"a")});
  cases.push_back({trim(DataFuncTrimBoth, Wide(u"   "), u""), S(u"")});
  cases.push_back({trim(DataFuncRTrim, Wide(u"   "), u""), S(u"")});
  cases.push_back({trim(DataFuncLTrim, Wide(u"   "), u""), S(u"")});
  // An 8-bit text trims the 1252 form of the character: "ő" is "?" there.
  cases.push_back({trim(DataFuncTrimBoth, Ansi("??a?"), u"\u0151"), S(u"a")});
  cases.push_back({exchange(Wide(u"a-b-c"), Wide(u"-"), Wide(u"+")), S(u"a+b+c")});
  // Matches are taken from left to right without overlap: the first two letters become b and the
  // third stays.
  cases.push_back({exchange(Wide(u"aaa"), Wide(u"aa"), Wide(u"b")), S(u"ba")});
  cases.push_back({exchange(Wide(u"abc"), Wide(u""), Wide(u"x")), S(u"abc")});
  // A NULL Old changes nothing, but a NULL text in the next case makes the result NULL.
  cases.push_back({exchange(Wide(u"abc"), Null(w), Wide(u"x")), S(u"abc")});
  cases.push_back({exchange(Null(w), Wide(u"a"), Wide(u"x")), {}});
  cases.push_back({ntimes(Wide(u"ab"), 3, w), S(u"ababab")});
  cases.push_back({ntimes(Wide(u"ab"), 0, w), S(u"")});
  cases.push_back({ntimes(Wide(u"ab"), -4, w), S(u"")});
  cases.push_back({unary(DataFuncLength, Wide(u"abc"), IntType()), I{3}});
  cases.push_back({unary(DataFuncLength, Ansi(""), IntType()), I{0}});
  // The ő between the two letters is expected to stay as it is, so callers cannot rely on Upper
  // for every letter.
  cases.push_back({unary(DataFuncUpper, Wide(u"aőb"), w), S(u"AőB")});
  cases.push_back({unary(DataFuncLower, Ansi("ABC"), AnsiType()), S(u"abc")});
  cases.push_back({unary(DataFuncUpper, Null(w), w), {}});
  // A result of another type than the argument's (the engine language's String for a
  // column's text) holds the mapped text in its own encoding.
  cases.push_back({unary(DataFuncUpper, Ansi("abc"), TQdbDataType::GetQarnuPLDataType(ctString)), S(u"ABC")});
  cases.push_back({unary(DataFuncLower, Ansi("ABC"), w), S(u"abc")});
  for (const auto& c : cases)
    ExpectResult(c.R, c.E, "case " + std::to_string(&c - cases.data()));

  // Repetitions stop at the result's maximum length, however large the count.
  EXPECT_EQ(Text(ntimes(Wide(u"abc"), INT64_MAX, w)).size(), 100u);
  // Four repetitions would need 12 characters; the limit of 10 cuts inside the last one.
  const auto* ten = TQdbDataType::GetStringType(ctWideString, true, 10, u"", 6);
  EXPECT_EQ(Text(ntimes(Wide(u"abc"), 4, ten)), u"abcabcabca");
}

// ----- Date and time functions -----

TEST(QdbDataFuncs, DateAndTimePartsOfTheRegistry) {
  // 3 January 2021 is a Sunday and belongs to ISO week 53 of 2020, hence 53 and 7. The empty date
  // gives year 0, day 0 and week 0 but month 1. A date without a time part has hour 0.
  RunCases({
      {u"Year", {Date(2024, 2, 29)}, I{2024}},
      {u"Month", {Date(2024, 2, 29)}, I{2}},
      {u"Day", {Date(2024, 2, 29)}, I{29}},
      {u"Week", {Date(2021, 1, 3)}, I{53}},
      {u"WeekDayNo", {Date(2021, 1, 3)}, I{7}},
      {u"WeekDayNo", {Date(2024, 1, 1)}, I{1}},
      {u"DayOfWeek", {Date(2024, 1, 1)}, S(u"hétfő")},
      {u"Year", {Date(0, 0, 0)}, I{0}},
      {u"Month", {Date(0, 0, 0)}, I{1}},
      {u"Day", {Date(0, 0, 0)}, I{0}},
      {u"Week", {Date(0, 0, 0)}, I{0}},
      {u"Year", {Stamp(1999, 12, 31, 23, 0, 0, 0)}, I{1999}},
      {u"Hour", {Stamp(2024, 5, 6, 13, 45, 0, 0)}, I{13}},
      {u"Minute", {Stamp(2024, 5, 6, 13, 45, 0, 0)}, I{45}},
      {u"Second", {Time(0, 0, 1, 250)}, I{1}},
      {u"Millisecond", {Time(0, 0, 1, 250)}, I{250}},
      {u"Millisecond", {Stamp(2024, 5, 6, 0, 0, 1, 250)}, I{250}},
      {u"Hour", {Date(2024, 5, 6)}, I{0}},
      {u"Year", {Null(DateType())}, {}},
      {u"Hour", {Null(StampType())}, {}},
  });
}

TEST(QdbDataFuncs, MakingDatesAndTimes) {
  Val d = Call(u"MakeDate", {Int(2024), Int(2), Int(29)});
  EXPECT_EQ(d.Type->GetDate(d.Value), PackDate(2024, 2, 29));
  Val t = Call(u"MakeTime", {Int(10), Int(30), Int(0), Int(0)});
  // 10:30 is 37800 seconds after midnight, or 37800000 milliseconds.
  EXPECT_EQ(t.Type->GetTime(t.Value), MillisecondsToTime(37800000));
  Val ts = Call(u"MakeDateTime", {Int(2024), Int(5), Int(6), Int(13), Int(45), Int(1), Int(250)});
  EXPECT_EQ(ts.Type->GetTimeStamp(ts.Value), (TQdbTimeStamp{PackDate(2024, 5, 6), 49501250}));
  Val c = Call(u"CombineDateTime", {Date(2024, 5, 6), Time(13, 45, 1, 250)});
  EXPECT_EQ(c.Type->GetTimeStamp(c.Value), (TQdbTimeStamp{PackDate(2024, 5, 6), 49501250}));

  // Both the error code and a fragment of the message are compared, as the message must quote the
  // parts as they were passed. An exception of an unrelated class is not caught here and fails the
  // whole test.
  auto expectError = [](std::u16string_view name, std::vector<Val> args, int16_t code,
                        std::u16string_view text) {
    try {
      Call(name, args);
      ADD_FAILURE() << "no error for " << Utf16ToUtf8(text);
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), code);
      EXPECT_NE(e.Message().find(text), std::u16string::npos) << Utf16ToUtf8(e.Message());
    }
  };
  expectError(u"MakeDate", {Int(2023), Int(2), Int(29)}, 137, u"\"2023-2-29\" is not a valid date");
  expectError(u"MakeDate", {Int(2023), Int(2), Int(30)}, 137, u"2023-2-30");
  // Year 0 is refused, so MakeDate cannot produce the empty date.
  expectError(u"MakeDate", {Int(0), Int(1), Int(1)}, 137, u"0-1-1");
  // Date and time parts beyond 32 bits are refused whole, not wrapped into valid ones.
  expectError(u"MakeDate", {Int(2024), Int(4294967297), Int(1)}, 137, u"2024-4294967297-1");
  expectError(u"MakeTime", {Int(24), Int(0), Int(0), Int(0)}, 140,
              u"\"24:0:0.0\" is not a valid time");
  // 4294967296 is 2 to the power of 32 and would turn into hour 0, a valid time, if it were cut to
  // 32 bits.
  expectError(u"MakeTime", {Int(4294967296), Int(0), Int(0), Int(0)}, 140, u"4294967296:0:0.0");
  expectError(u"MakeTime", {Int(1), Int(2), Int(3), Int(1000)}, 140, u"1:2:3.1000");
  // The date is checked before the time.
  expectError(u"MakeDateTime", {Int(2023), Int(2), Int(29), Int(24), Int(0), Int(0), Int(0)}, 137,
              u"2023-2-29");
  // The date is valid this time, so the check gets as far as hour 24.
  expectError(u"MakeDateTime", {Int(2023), Int(2), Int(28), Int(24), Int(0), Int(0), Int(0)}, 140,
              u"24:0:0.0");
}

TEST(QdbDataFuncs, DateAndTimeTexts) {
  SetDateTimeFormats(0, 0);  // dd.mm.yyyy and hh:nn:ss.zzz
  const Val t = Time(9, 5, 7, 42);
  // Precision 0 counts as 3 and shows seconds; 1 and -300 are raised to 2, hours and minutes; 9 is
  // lowered to 4, which adds milliseconds. DateTimeStr joins date and time with an underscore and
  // gives an empty text for the empty date, even when the time part is set.
  RunCases({
      {u"TimeStr", {t, Int(0)}, S(u"09:05:07")},
      {u"TimeStr", {t, Int(1)}, S(u"09:05")},
      {u"TimeStr", {t, Int(9)}, S(u"09:05:07.042")},
      {u"TimeStr", {t, Int(-300)}, S(u"09:05")},
      {u"DateStr", {Date(2024, 3, 1)}, S(u"01.03.2024")},
      {u"DateStr", {Date(0, 0, 0)}, S(u"")},
      {u"DateTimeStr", {Stamp(2024, 3, 1, 9, 5, 7, 42), Int(2)}, S(u"01.03.2024_09:05")},
      {u"DateTimeStr", {Stamp(0, 0, 0, 9, 5, 7, 42), Int(3)}, S(u"")},
  });
  // The settings stay in force after this test, so any other test that compares formatted dates or
  // times must set them itself.
  SetDateTimeFormats(3, 3);
  EXPECT_EQ(Text(Call(u"DateStr", {Date(2024, 3, 1)})), u"2024-03-01");
  EXPECT_EQ(Call(u"TimeStr", {t, Int(0)}).Type->ColumnType(), ctString);
}

TEST(QdbDataFuncs, ClockAndGuids) {
  Val today{{}, DateType()}, now{{}, TimeType()}, stamp{{}, StampType()};
  DataFuncToday(today.Value, today.Type);
  DataFuncNow(now.Value, now.Type);
  DataFuncCurrentTimestamp(stamp.Value, stamp.Type);
  EXPECT_EQ(today.Type->GetDate(today.Value), TodayPacked());
  EXPECT_LT(now.Type->GetTime(now.Value), kTimeUnitsPerDay);
  const int32_t stampDate = stamp.Type->GetTimeStamp(stamp.Value).Date;
  // TodayPacked is read after the timestamp was taken, so the timestamp may belong to the day
  // before if midnight passes in between. The previous day is found through day numbers, which
  // also works across month and year ends.
  EXPECT_TRUE(stampDate == TodayPacked() ||
              stampDate == DayNumberToDate(DateToDayNumber(TodayPacked()) - 1));

  Val a = Call(u"NewGuid", {}), b = Call(u"NewGuid", {});
  const TGUID ga = a.Type->GetGuid(a.Value);
  EXPECT_NE(ga, b.Type->GetGuid(b.Value));
  // The top four bits of D3 hold the version, 4 for a random GUID, and the top two bits of D4[0]
  // hold the variant, binary 10.
  EXPECT_EQ(ga.D3 >> 12, 4);
  EXPECT_EQ(ga.D4[0] & 0xC0, 0x80);
}
