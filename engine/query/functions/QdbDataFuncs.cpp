/*
 * Evaluates the built-in scalar functions of the query language. A name is looked up in a registry
 * with FindDataFunc, CalcResultType picks the type of the result, and Calculate pairs values with
 * types and passes them to the function's own routine. The routines share one pattern: handle null
 * first, read the arguments through their types, compute in a wide type, then check and store
 * through the result type. Functions such as Abs, Round and Trim have no registry entry and are
 * called directly. The registry is built once and then stays unchanged, while the random generator
 * belongs to its thread.
 */
#include "engine/query/functions/QdbDataFuncs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/support/QdbMath.h"
#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/support/vnUtils.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Format.h"

namespace {

// The level at which CalcResultType asks for its types. The functions that return their first
// argument's type keep that argument's level instead.
constexpr int16_t kResultLevel = 6;

// ----- Reading arguments and writing results -----

void SetNullResult(TQdbDataValue& Result, const TQdbDataType* ResultType) {
  ResultType->SetNullOrDefault(Result);
}

// The argument must not be null. Going through a double would round integers above 2^53:
// 9007199254740993 would arrive as 9007199254740992.
long double ArgFloat(const TQdbDataArg& A) {
  // An integer's 64-bit value is exact in extended precision; a double through GetDouble.
  if (IsIntegerColumnType(A.Type->ColumnType()))
    return static_cast<long double>(A.Type->GetInteger(*A.Value));
  return A.Type->GetDouble(*A.Value);
}

// Callers rule out null first, because the value pointer is dereferenced here and may be null for
// a missing argument.
int64_t ArgInteger(const TQdbDataArg& A) {
  return A.Type->GetInteger(*A.Value);
}
// Text of either width arrives as UTF-16, so the string functions count and cut in 16-bit units.
std::u16string ArgText(const TQdbDataArg& A) {
  return A.Type->GetWideString(*A.Value);
}

// The first character of an optional text argument as a code page 1252 byte; 0 when the
// argument is missing, NULL or empty.
char ArgFirstAnsiChar(const TQdbDataArg& A) {
  if (A.IsNull()) return '\0';
  const std::string text = A.Type->GetAnsiString(*A.Value);
  return text.empty() ? '\0' : text.front();
}

// Stores an extended result as a float. The float types hold finite doubles only: an
// undefined result raises EInvalidOp and one beyond the double range EOverflow, as the
// floating-point unit of the run-time library did.
void StoreFloat(TQdbDataValue& Result, const TQdbDataType* ResultType, long double X) {
  // NaN is tested first because it compares false with everything: the range test below would let
  // it through.
  if (std::isnan(X)) throw EInvalidOp(u"Invalid floating point operation");
  // Infinity is caught here too, being greater than the largest double.
  if (std::fabs(X) > static_cast<long double>(DBL_MAX)) throw EOverflow(u"Floating point overflow");
  ResultType->SetDouble(Result, static_cast<double>(X));
}

// The most characters a text result may hold.
int64_t MaxResultLength(const TQdbDataType* ResultType) {
  // A result type that is not a string type sets no limit of its own and is treated like an
  // unlimited string.
  const auto* stringType = dynamic_cast<const TQdbStringType*>(ResultType);
  return stringType ? stringType->MaxLength() : TQdbStringType::kUnlimited;
}

// A count of characters from a 64-bit argument bounded by the result's maximum length, so
// that no text is built longer than the result can hold.
int32_t BoundedLength(int64_t Count, const TQdbDataType* ResultType) {
  // The bound is applied before narrowing. A count of 4294967301 (2^32 + 5) with a result of ten
  // characters gives 10, where narrowing first would give 5. A negative count gives 0.
  return static_cast<int32_t>(std::clamp<int64_t>(Count, 0, MaxResultLength(ResultType)));
}

// ----- Dates and times of arguments -----

int32_t ArgDate(const TQdbDataArg& A) {
  return A.Type->GetDate(*A.Value);
}

// The time of day of a Time argument, or of the time stamp of any other.
int64_t ArgTime(const TQdbDataArg& A) {
  if (A.Type->ColumnType() == ctTime) return A.Type->GetTime(*A.Value);
  // A time stamp counts milliseconds, a Time value finer units. Converting here lets the callers
  // work with one unit.
  return MillisecondsToTime(A.Type->GetTimeStamp(*A.Value).Time);
}

// Checks the parts in their full width before they are narrowed for the encoders.
int32_t CheckedPackDate(int64_t Year, int64_t Month, int64_t Day) {
  // The start value -1 makes a part outside its range end in the same error as a date TryPackDate
  // refuses. A year of 2^32 + 2024 is stopped by the range test, where a plain cast to int would
  // turn it into 2024.
  int32_t date = -1;
  if (Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= 31)
    date = TryPackDate(static_cast<int>(Year), static_cast<int>(Month), static_cast<int>(Day));
  // The message shows the parts as they were given, for example 2024-13-1, because they are
  // formatted from the 64-bit values.
  if (date < 0)
    throw EQdbEngine(
        137, {Format(u"%d-%d-%d", {static_cast<long long>(Year), static_cast<long long>(Month),
                                   static_cast<long long>(Day)})});
  return date;
}

// Works like CheckedPackDate. Hour 24 and second 60 are refused, so the largest result is
// 23:59:59.999, or 86399999 milliseconds.
int32_t CheckedEncodeTimeMs(int64_t Hours, int64_t Minutes, int64_t Seconds, int64_t Ms) {
  int32_t ms = -1;
  if (Hours >= 0 && Hours <= 23 && Minutes >= 0 && Minutes <= 59 && Seconds >= 0 && Seconds <= 59 &&
      Ms >= 0 && Ms <= 999)
    ms = TryEncodeTimeMs(static_cast<int>(Hours), static_cast<int>(Minutes),
                         static_cast<int>(Seconds), static_cast<int>(Ms));
  if (ms < 0)
    throw EQdbEngine(TQdbEngineCode::InvalidTime,
                     {Format(u"%d:%d:%d.%d",
                             {static_cast<long long>(Hours), static_cast<long long>(Minutes),
                              static_cast<long long>(Seconds), static_cast<long long>(Ms)})});
  return ms;
}

// Precision of TimeStr and DateTimeStr: 0 gives seconds; otherwise 2 to 4.
int TextPrecision(int64_t P) {
  // For example 0 becomes 3, 1 is raised to 2 and 9 is lowered to 4. The clamp runs in 64 bits,
  // before the narrowing.
  return P == 0 ? 3 : static_cast<int>(std::clamp<int64_t>(P, 2, 4));
}

// ----- The process's generators -----

std::mt19937_64& RandomGenerator() {
  // The generator changes its state with each draw and has no lock, so each thread has its own. It
  // is seeded once, when the thread first asks for a number.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

TGUID CreateGuid() {
  std::random_device device;
  uint8_t bytes[16];
  // Four draws of 32 bits fill the 16 bytes, low byte first: a draw of 0x11223344 is stored as 44
  // 33 22 11.
  for (int i = 0; i < 16; i += 4) {
    const uint32_t r = device();
    for (int k = 0; k < 4; ++k)
      bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
  TGUID guid;
  // The last byte is widened to unsigned before the shift: as an int, a byte of 0x80 or more would
  // be shifted into the sign bit.
  guid.D1 = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  guid.D2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
  // Version 4 (random) and the standard variant.
  guid.D3 = static_cast<uint16_t>(((bytes[6] | bytes[7] << 8) & 0x0FFF) | 0x4000);
  std::copy(bytes + 8, bytes + 16, guid.D4.begin());
  // Keeps the low six bits and sets the top two to binary 10, so the byte lies between 80 and BF:
  // FF becomes BF.
  guid.D4[0] = static_cast<uint8_t>((guid.D4[0] & 0x3F) | 0x80);
  return guid;
}

// ----- Shared shapes -----

template <class F>
void FloatFunction(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType,
                   F Compute) {
  // The shared null rule: Compute runs for a real value alone, so the lambdas passed in need no
  // null test.
  if (X.IsNull()) return SetNullResult(Result, ResultType);
  StoreFloat(Result, ResultType, Compute(ArgFloat(X)));
}

// Part gets the packed date and returns a number. A null date gives a null part.
template <class F>
void DatePart(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType, F Part) {
  if (D.IsNull()) return SetNullResult(Result, ResultType);
  ResultType->SetInteger(Result, Part(ArgDate(D)));
}

// The counterpart of DatePart for times. Part gets the time of day in time units, whether the
// argument was a Time or a time stamp.
template <class F>
void TimePart(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataType* ResultType, F Part) {
  if (T.IsNull()) return SetNullResult(Result, ResultType);
  ResultType->SetInteger(Result, Part(ArgTime(T)));
}

// ----- The registry -----

std::vector<TQdbDataFunc> RegisterDataFuncs() {
  std::vector<TQdbDataFunc> r;
  // Matches the number of entries below. It saves reallocation and is no limit; pointers to the
  // entries are taken after the list is complete.
  r.reserve(28);
  // The length of params is the largest number of arguments, and min is how many a call must give.
  // HexStr, for example, declares two and requires one.
  auto add = [&](TQdbDataFuncId id, const char16_t* category, const char16_t* name,
                 std::vector<int16_t> params, int16_t min, int16_t result) {
    r.emplace_back(id, category, name, std::move(params), min, result);
  };
  add(dfiSin, u"Math", u"Sin", {ctFloat}, 1, ctFloat);
  add(dfiCos, u"Math", u"Cos", {ctFloat}, 1, ctFloat);
  add(dfiAtan, u"Math", u"ArcTan", {ctFloat}, 1, ctFloat);
  add(dfiAscii, u"String", u"Ascii", {ctWideString}, 1, ctLongInt);
  add(dfiPos, u"String", u"Pos", {ctWideString, ctWideString}, 2, ctLongInt);
  add(dfiScan, u"String", u"Scan", {ctWideString, ctWideString}, 2, ctLongInt);
  add(dfiLeftStr, u"String", u"LeftStr", {ctWideString, ctLongInt}, 2, ctWideString);
  add(dfiRightStr, u"String", u"RightStr", {ctWideString, ctLongInt}, 2, ctWideString);
  // The computation reads the text, the fill text and the length: all three are declared.
  add(dfiFillStr, u"String", u"FillStr", {ctWideString, ctWideString, ctLongInt}, 3, ctWideString);
  add(dfiHexStr, u"String", u"HexStr", {ctLongInt, ctInt64}, 1, ctWideString);
  add(dfiYear, u"DateTime", u"Year", {ctDate}, 1, ctInt16);
  add(dfiMonth, u"DateTime", u"Month", {ctDate}, 1, ctByte);
  add(dfiWeek, u"DateTime", u"Week", {ctDate}, 1, ctByte);
  add(dfiDay, u"DateTime", u"Day", {ctDate}, 1, ctByte);
  add(dfiDayOfWeek, u"DateTime", u"DayOfWeek", {ctDate}, 1, ctString);
  add(dfiWeekDayNo, u"DateTime", u"WeekDayNo", {ctDate}, 1, ctByte);
  add(dfiHour, u"DateTime", u"Hour", {ctDateTime}, 1, ctByte);
  add(dfiMinute, u"DateTime", u"Minute", {ctDateTime}, 1, ctByte);
  add(dfiSecond, u"DateTime", u"Second", {ctDateTime}, 1, ctByte);
  add(dfiMillisecond, u"DateTime", u"Millisecond", {ctDateTime}, 1, ctInt16);
  add(dfiCombineDateTime, u"DateTime", u"CombineDateTime", {ctDate, ctTime}, 2, ctDateTime);
  // Two arguments are enough in the query text, but Calculate expects a slot for each of the four
  // declared ones.
  add(dfiMakeTime, u"DateTime", u"MakeTime", {ctByte, ctByte, ctByte, ctInt16}, 2, ctTime);
  add(dfiMakeDate, u"DateTime", u"MakeDate", {ctInt16, ctByte, ctByte}, 3, ctDate);
  add(dfiMakeTimeStamp, u"DateTime", u"MakeDateTime",
      {ctInt16, ctByte, ctByte, ctByte, ctByte, ctByte, ctInt16}, 5, ctDateTime);
  add(dfiTimeStr, u"DateTime", u"TimeStr", {ctTime, ctByte}, 1, ctString);
  add(dfiDateStr, u"DateTime", u"DateStr", {ctDate}, 1, ctString);
  add(dfiDateTimeStr, u"DateTime", u"DateTimeStr", {ctDateTime, ctByte}, 1, ctString);
  add(dfiNewGuid, u"", u"NewGuid", {}, 0, ctGuid);
  return r;
}

}  // namespace

bool TQdbDataArg::IsNull() const {
  // The order matters: the pointer is tested before it is followed, and the type is asked last,
  // when there is a value to ask about.
  return Value == nullptr || TQdbDataType::IsEmpty(*Value) || Type->IsNull(*Value);
}

// ----- TQdbDataFunc -----

TQdbDataFunc::TQdbDataFunc(TQdbDataFuncId Id, std::u16string ClassName, std::u16string Name,
                           std::vector<int16_t> ParameterColumnTypes, int16_t MinParameters,
                           int16_t ResultColumnType)
    : FId(Id),
      FClassName(std::move(ClassName)),
      FName(std::move(Name)),
      FParameterColumnTypes(std::move(ParameterColumnTypes)),
      FMinParameters(MinParameters),
      FResultColumnType(ResultColumnType) {}

int16_t TQdbDataFunc::GetParameterColumnType(int ParamIndex) const {
  // Indexes run from 0 to MaxParams() - 1. The vector access below is unchecked, so this test is
  // what stops a bad index.
  Precondition(ParamIndex >= 0 && ParamIndex < MaxParams(),
               u"Parameter index out of range in GetParameterColumnType");
  return FParameterColumnTypes[ParamIndex];
}

std::span<const TQdbDataFunc> TQdbDataFunc::DataFuncs() {
  // Built on the first call, which the language makes thread-safe. The vector is const from then
  // on, so spans and pointers into it stay valid.
  static const std::vector<TQdbDataFunc> registry = RegisterDataFuncs();
  return registry;
}

bool TQdbDataFunc::FindDataFunc(std::u16string_view Name, const TQdbDataFunc*& DataFunc) {
  // The parser asks for every name it reads (most are column names): the functions are
  // looked up in their names' order, the first registered of equal names first.
  static const std::vector<const TQdbDataFunc*> byName = [] {
    // Holds pointers into the registry, not copies, so a function found by name is the same object
    // that DataFuncs lists.
    std::vector<const TQdbDataFunc*> funcs;
    for (const TQdbDataFunc& f : DataFuncs()) funcs.push_back(&f);
    // A stable sort keeps equal names in the order of registration. The search below must use the
    // same comparison, or it would miss entries.
    std::stable_sort(funcs.begin(), funcs.end(), [](const TQdbDataFunc* a, const TQdbDataFunc* b) {
      return CompareTextBuiltIn(a->Name(), b->Name()) < 0;
    });
    return funcs;
  }();
  const auto found = std::lower_bound(byName.begin(), byName.end(), Name, [](const TQdbDataFunc* f, std::u16string_view name) {
    return CompareTextBuiltIn(f->Name(), name) < 0;
  });
  // The search gives the first name not less than the one asked for, which may be a different name
  // or the end. Asking for "Si" lands on "Sin", and the equality test turns that into not found.
  DataFunc = found != byName.end() && CompareTextBuiltIn((*found)->Name(), Name) == 0 ? *found : nullptr;
  return DataFunc != nullptr;
}

const TQdbDataType* TQdbDataFunc::CalcResultType(
    std::span<const TQdbDataType* const> ParameterTypes) const {
  // The functions named here need more than a column type, such as a length or the type of an
  // argument. The rest take the registered result type, made nullable.
  switch (FId) {
    case dfiSin:
    case dfiCos:
    case dfiAtan: return TQdbDataType::GetFloatType(ctFloat, true, 4, kResultLevel);
    case dfiLeftStr:
    case dfiRightStr:
    case dfiFillStr:
      Precondition(!ParameterTypes.empty() && ParameterTypes[0] != nullptr,
                   u"Missing argument type in CalcResultType");
      // The result keeps the width, collation and maximum length of the first argument. A FillStr
      // on a String(10) can therefore give ten characters at most.
      return ParameterTypes[0];
    // Sixteen characters are enough for a 64-bit number, at four bits per digit.
    case dfiHexStr: return TQdbDataType::GetStringType(ctWideString, true, 16, u"", kResultLevel);
    case dfiDayOfWeek:
      return TQdbDataType::GetStringType(ctWideString, true, 20, u"", kResultLevel);
    case dfiTimeStr: return TQdbDataType::GetDataType(ctString, true, 20, kResultLevel);
    case dfiDateStr: return TQdbDataType::GetDataType(ctString, true, 40, kResultLevel);
    case dfiDateTimeStr: return TQdbDataType::GetDataType(ctString, true, 60, kResultLevel);
    // Not nullable: a new identifier does not depend on an argument that could be null.
    case dfiNewGuid: return TQdbDataType::GetDataType(ctGuid, false, kResultLevel);
    default: return TQdbDataType::GetDataType(FResultColumnType, true, kResultLevel);
  }
}

void TQdbDataFunc::Calculate(std::span<const TQdbDataValue* const> Parameters,
                             std::span<const TQdbDataType* const> ParameterTypes,
                             TQdbDataValue& Result, const TQdbDataType* ResultType) const {
  // This is the declared number of parameters, not the required minimum. The caller must pass a
  // slot for an omitted argument too, as the cases below read them by index.
  const size_t count = FParameterColumnTypes.size();
  Precondition(Parameters.size() >= count && ParameterTypes.size() >= count,
               u"Too few arguments for a data function");
  // Pairs a value with its type by position, without copying the value. The pointer may be null,
  // which TQdbDataArg::IsNull reports as null.
  auto arg = [&](size_t i) { return TQdbDataArg{Parameters[i], ParameterTypes[i]}; };
  TQdbDataValue& r = Result;
  const TQdbDataType* rt = ResultType;
  // There is no default case. A function added to the registry needs a case here as well, or its
  // result would be left unwritten.
  switch (FId) {
    case dfiSin: return DataFuncSin(r, arg(0), rt);
    case dfiCos: return DataFuncCos(r, arg(0), rt);
    case dfiAtan: return DataFuncArcTan(r, arg(0), rt);
    case dfiAscii: return DataFuncAscii(r, arg(0), rt);
    case dfiPos: return DataFuncPos(r, arg(0), arg(1), rt);
    case dfiScan: return DataFuncScan(r, arg(0), arg(1), rt);
    case dfiLeftStr: return DataFuncLeftStr(r, arg(0), arg(1), rt);
    case dfiRightStr: return DataFuncRightStr(r, arg(0), arg(1), rt);
    case dfiFillStr: return DataFuncFillStr(r, arg(0), arg(1), arg(2), rt);
    case dfiHexStr: return DataFuncHexStr(r, arg(0), arg(1), rt);
    case dfiYear: return DataFuncYear(r, arg(0), rt);
    case dfiMonth: return DataFuncMonth(r, arg(0), rt);
    case dfiWeek: return DataFuncWeek(r, arg(0), rt);
    case dfiDayOfWeek: return DataFuncDayOfWeek(r, arg(0), rt);
    case dfiWeekDayNo: return DataFuncWeekDayNo(r, arg(0), rt);
    case dfiDay: return DataFuncDay(r, arg(0), rt);
    case dfiHour: return DataFuncHour(r, arg(0), rt);
    case dfiMinute: return DataFuncMinute(r, arg(0), rt);
    case dfiSecond: return DataFuncSecond(r, arg(0), rt);
    case dfiMillisecond: return DataFuncMillisecond(r, arg(0), rt);
    case dfiCombineDateTime: return DataFuncCombineDateTime(r, arg(0), arg(1), rt);
    case dfiMakeTime: return DataFuncMakeTime(r, arg(0), arg(1), arg(2), arg(3), rt);
    case dfiMakeDate: return DataFuncMakeDate(r, arg(0), arg(1), arg(2), rt);
    case dfiMakeTimeStamp:
      return DataFuncMakeDateTime(r, arg(0), arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), rt);
    case dfiTimeStr: return DataFuncTimeStr(r, arg(0), arg(1), rt);
    case dfiDateStr: return DataFuncDateStr(r, arg(0), rt);
    case dfiDateTimeStr: return DataFuncDateTimeStr(r, arg(0), arg(1), rt);
    case dfiNewGuid: return DataFuncNewGuid(r, rt);
  }
}

// ----- Math -----

void DataFuncSin(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // The angle is in radians, as std::sin takes it.
  FloatFunction(Result, X, ResultType, [](long double x) { return std::sin(x); });
}

void DataFuncCos(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  FloatFunction(Result, X, ResultType, [](long double x) { return std::cos(x); });
}

void DataFuncArcTan(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // The result is an angle in radians between -pi/2 and pi/2.
  FloatFunction(Result, X, ResultType, [](long double x) { return std::atan(x); });
}

void DataFuncAbs(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // Computing in floating point gives even the lowest 64-bit integer a positive result, 2^63,
  // which that integer type could not hold.
  FloatFunction(Result, X, ResultType, [](long double x) { return std::fabs(x); });
}

void DataFuncExp(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // The extended type can hold e to the power of 1000 where the double type cannot, so such a
  // result raises EOverflow in StoreFloat.
  FloatFunction(Result, X, ResultType, [](long double x) { return std::exp(x); });
}

void DataFuncFrac(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // Truncation goes towards zero, so the fraction keeps the sign of the number: -2.75 gives -0.75.
  FloatFunction(Result, X, ResultType, [](long double x) { return x - std::trunc(x); });
}

namespace {

// Ceil and Floor: NULL outside the 32-bit range (NaN included).
template <class F>
void IntegralFloat(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType,
                   F Compute) {
  if (X.IsNull()) return SetNullResult(Result, ResultType);
  const long double x = ArgFloat(X);
  // The test is on the argument, not on the result: 2147483647.5 gives null even for Floor, whose
  // result would still fit.
  if (!(x >= -2147483648.0L && x <= 2147483647.0L)) return SetNullResult(Result, ResultType);
  StoreFloat(Result, ResultType, Compute(x));
}

}  // namespace

void DataFuncCeil(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // Rounds towards positive infinity: -2.5 gives -2.
  IntegralFloat(Result, X, ResultType, [](long double x) { return std::ceil(x); });
}

void DataFuncFloor(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // Rounds towards negative infinity: -2.5 gives -3.
  IntegralFloat(Result, X, ResultType, [](long double x) { return std::floor(x); });
}

void DataFuncInt(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  if (X.IsNull()) return SetNullResult(Result, ResultType);
  // Drops the fraction, so -2.9 gives -2. The range test works on the truncated value.
  const long double t = std::trunc(ArgFloat(X));
  // -2^63 <= t < 2^63; NaN fails both tests.
  if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L))
    RaiseValueOutOfRange(FloatToStrDot(ArgFloat(X)), X.Type->GetSqlName(), u"-9223372036854775808",
                         u"9223372036854775807");
  // The test above makes this cast defined; outside the 64-bit range its result would be
  // undefined.
  ResultType->SetInteger(Result, static_cast<int64_t>(t));
}

void DataFuncLog(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // The negated test catches zero, negative numbers and NaN together. They give null, so Log(0)
  // does not reach StoreFloat as minus infinity and raise an error.
  if (X.IsNull() || !(ArgFloat(X) > 0)) return SetNullResult(Result, ResultType);
  StoreFloat(Result, ResultType, std::log(ArgFloat(X)));
}

void DataFuncSqrt(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  // A negative number gives null. NaN is not less than 0, so it passes on to StoreFloat and raises
  // EInvalidOp there.
  if (X.IsNull() || ArgFloat(X) < 0) return SetNullResult(Result, ResultType);
  StoreFloat(Result, ResultType, std::sqrt(ArgFloat(X)));
}

void DataFuncRound(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataArg& Digits,
                   const TQdbDataType* ResultType) {
  if (X.IsNull() || Digits.IsNull()) return SetNullResult(Result, ResultType);
  // The whole count is checked: narrowing it first would let 256 pass as 0.
  const int64_t d = ArgInteger(Digits);
  // Negative digits round to the left of the decimal point, as far as twenty places.
  if (d < -20 || d > 20) throw EArgumentException(u"Argument out of range");
  const long double x = ArgFloat(X);
  // The factor is a power of ten with a positive exponent in both directions. Dividing by 100 is
  // more exact than multiplying by 0.01, which has no exact binary form.
  const long double factor = std::pow(10.0L, static_cast<long double>(d < 0 ? -d : d));
  // With -2 digits 1234.5 becomes 12.345, which is rounded to 12 and scaled back to 1200.
  const long double scaled = d >= 0 ? x * factor : x / factor;
  // From 2^63 on every extended value is whole already; scaling back would only lose it.
  if (!(std::fabs(scaled) < 9223372036854775808.0L)) return StoreFloat(Result, ResultType, x);
  // nearbyint rounds halves to even in the default rounding mode.
  const long double rounded = std::nearbyint(scaled);
  // Undoes the scaling in the opposite direction. For 0.125 with two digits, 12.5 is rounded to
  // the even 12 and gives 0.12.
  StoreFloat(Result, ResultType, d >= 0 ? rounded / factor : rounded * factor);
}

void DataFuncRandom(TQdbDataValue& Result, const TQdbDataArg& N, const TQdbDataType* ResultType) {
  if (N.IsNull()) return SetNullResult(Result, ResultType);
  const int64_t n = ArgInteger(N);
  int64_t value = 0;
  // The distribution includes both ends, so 6 gives numbers from 0 to 5. A count of 1 or less
  // would leave no range to draw from and gives 0.
  if (n > 1) value = std::uniform_int_distribution<int64_t>(0, n - 1)(RandomGenerator());
  ResultType->SetInteger(Result, value);
}

void DataFuncRealVal(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType) {
  if (S.IsNull()) return SetNullResult(Result, ResultType);
  StoreFloat(Result, ResultType, StrToFloatDot(ArgText(S)));
}

void DataFuncDigitStr(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType) {
  if (X.IsNull()) return SetNullResult(Result, ResultType);
  // The fraction is dropped before the conversion, which would otherwise round: 2.9 is spelled as
  // 2, not as 3.
  ResultType->SetAnsiString(Result, SpellDigits(RoundToInt32(std::trunc(ArgFloat(X)))));
}

void DataFuncStr(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataArg& Width,
                 const TQdbDataArg& Decimals, const TQdbDataArg& Separator, const TQdbDataArg& Fill,
                 const TQdbDataArg& Point, const TQdbDataType* ResultType) {
  // A null width or number of decimals makes the result null. The separator, the fill character
  // and the decimal point may be null or missing and then count as not given.
  if (X.IsNull() || Width.IsNull() || Decimals.IsNull()) return SetNullResult(Result, ResultType);
  // An enumeration is shown by its text. Width, decimals and the other arguments have no effect on
  // it.
  if (X.Type->ColumnType() == ctEnum)
    return ResultType->SetWideString(Result, X.Type->GetWideString(*X.Value));
  const char point = ArgFirstAnsiChar(Point);
  // Counts are bounded in their full width: decimals to 0..11, the width to at most 80.
  const int decimals = static_cast<int>(std::clamp<int64_t>(ArgInteger(Decimals), 0, 11));
  const int width = static_cast<int>(std::clamp<int64_t>(ArgInteger(Width), 0, 80));
  std::string text;
  // A decimal point that was not given becomes a dot here. For the separator and the fill
  // character, the zero is passed on as it is.
  FormatNumberA(width, decimals, ArgFirstAnsiChar(Separator), text, point ? point : '.',
                ArgFirstAnsiChar(Fill), ArgFloat(X));
  ResultType->SetAnsiString(Result, text);
}

void DataFuncHexStr(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataArg& Digits,
                    const TQdbDataType* ResultType) {
  if (X.IsNull() || Digits.IsNull()) return SetNullResult(Result, ResultType);
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // The unsigned form shows a negative number in two's complement, so -1 gives sixteen F digits.
  // It also lets the loop end, because an unsigned shift brings in zeros.
  uint64_t v = static_cast<uint64_t>(ArgInteger(X));
  std::u16string text;
  // The digit is taken before the test, so 0 gives "0" and not an empty text. Digits come lowest
  // first and are therefore inserted at the front.
  do {
    text.insert(text.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v != 0);
  // The upper bound fits the sixteen characters of the result type. The count is a minimum: 255
  // with 4 gives "00FF", and with 1 it stays "FF".
  const auto digits = static_cast<size_t>(std::clamp<int64_t>(ArgInteger(Digits), 0, 16));
  if (text.size() < digits) text.insert(0, digits - text.size(), u'0');
  ResultType->SetWideString(Result, text);
}

// ----- Strings -----

void DataFuncAscii(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType) {
  if (S.IsNull()) return SetNullResult(Result, ResultType);
  const std::u16string s = ArgText(S);
  // An empty text has no first character, so the result is null, not 0.
  if (s.empty()) return SetNullResult(Result, ResultType);
  // Gives the UTF-16 code, which can be far above 255: "€" gives 8364.
  ResultType->SetInteger(Result, s.front());
}

void DataFuncChr(TQdbDataValue& Result, const TQdbDataArg& N, const TQdbDataType* ResultType) {
  if (N.IsNull()) return SetNullResult(Result, ResultType);
  // Keeps the low 16 bits without a range error: 65601 is 65536 + 65 and gives "A". The unsigned
  // cast makes this hold for negative numbers too.
  const char16_t ch = static_cast<char16_t>(static_cast<uint64_t>(ArgInteger(N)) & 0xFFFF);
  ResultType->SetWideString(Result, std::u16string(1, ch));
}

void DataFuncPos(TQdbDataValue& Result, const TQdbDataArg& Sub, const TQdbDataArg& S,
                 const TQdbDataType* ResultType) {
  if (Sub.IsNull() || S.IsNull()) return SetNullResult(Result, ResultType);
  // The text to look for is the first argument and the text searched is the second. The search
  // starts at the first character.
  ResultType->SetInteger(Result, PosFromW(ArgText(Sub), ArgText(S), 1));
}

void DataFuncScan(TQdbDataValue& Result, const TQdbDataArg& Sub, const TQdbDataArg& S,
                  const TQdbDataType* ResultType) {
  if (Sub.IsNull() || S.IsNull()) return SetNullResult(Result, ResultType);
  // Takes its arguments in the same order as Pos, but counts the occurrences instead of locating
  // the first.
  ResultType->SetInteger(Result, CountOccurrencesW(ArgText(Sub), ArgText(S)));
}

void DataFuncLeftStr(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& N,
                     const TQdbDataType* ResultType) {
  if (S.IsNull() || N.IsNull()) return SetNullResult(Result, ResultType);
  const std::u16string s = ArgText(S);
  // A negative count gives an empty text, and one above the length gives the whole text. Clamping
  // in 64 bits comes first, so a huge count cannot wrap round.
  const auto n = static_cast<size_t>(std::clamp<int64_t>(ArgInteger(N), 0, s.size()));
  ResultType->SetWideString(Result, std::u16string_view(s).substr(0, n));
}

void DataFuncRightStr(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& N,
                      const TQdbDataType* ResultType) {
  if (S.IsNull() || N.IsNull()) return SetNullResult(Result, ResultType);
  const std::u16string s = ArgText(S);
  const auto n = static_cast<size_t>(std::clamp<int64_t>(ArgInteger(N), 0, s.size()));
  // For "abcde" and 2 the part starts at index 3 and is "de". With a count of 0 it starts at the
  // end of the text, which substr allows, and is empty.
  ResultType->SetWideString(Result, std::u16string_view(s).substr(s.size() - n));
}

void DataFuncFillStr(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& Fill,
                     const TQdbDataArg& N, const TQdbDataType* ResultType) {
  if (S.IsNull() || Fill.IsNull() || N.IsNull()) return SetNullResult(Result, ResultType);
  // The length is bounded before the text is built, so a count of a million for a String(10)
  // result builds ten characters and not a million.
  ResultType->SetWideString(Result, RepeatFillToLength(ArgText(S), ArgText(Fill),
                                                       BoundedLength(ArgInteger(N), ResultType)));
}

void DataFuncLength(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType) {
  if (S.IsNull()) return SetNullResult(Result, ResultType);
  // A string type gives the stored length without a conversion. For other types the length is that
  // of the value written out as text.
  const auto* stringType = dynamic_cast<const TQdbStringType*>(S.Type);
  const int64_t length =
      stringType ? stringType->GetLength(*S.Value) : static_cast<int64_t>(ArgText(S).size());
  ResultType->SetInteger(Result, length);
}

namespace {

// The argument's type maps the case (by its collation's rules); a result of another type
// (the engine language's String for a column's text) takes the mapped text in its own
// encoding.
void MapCase(TQdbDataUnaryOperator Op, TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType) {
  if (S.IsNull()) return SetNullResult(Result, ResultType);
  // With the same type on both sides, or no result type given, the mapping writes straight into
  // the result and needs no temporary value.
  if (ResultType == nullptr || ResultType == S.Type) return S.Type->CalculateWith(Op, Result, *S.Value, S.Type);
  TQdbDataValue mapped;
  S.Type->CalculateWith(Op, mapped, *S.Value, S.Type);
  // The mapped value has the layout of the argument's type, so that type is named as the source.
  // It is released afterwards, because Assign still reads from it.
  ResultType->Assign(Result, mapped, S.Type);
  S.Type->DoneValue(mapped);
}

}  // namespace

void DataFuncLower(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType) {
  MapCase(duoStringLower, Result, S, ResultType);
}

void DataFuncUpper(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType) {
  MapCase(duoStringUpper, Result, S, ResultType);
}

void DataFuncSubString(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& Start,
                       const TQdbDataArg& Count, const TQdbDataType* ResultType) {
  // A missing count means the rest of the text, while a count that is present but null makes the
  // result null.
  if (S.IsNull() || Start.IsNull() || (!Count.IsMissing() && Count.IsNull()))
    return SetNullResult(Result, ResultType);
  const std::u16string s = ArgText(S);
  const int64_t start = ArgInteger(Start);
  std::u16string_view part;
  // Positions start at 1. A start of 0, below 0 or beyond the end gives an empty text, not null
  // and not an error.
  if (start >= 1 && start <= static_cast<int64_t>(s.size())) {
    part = std::u16string_view(s).substr(static_cast<size_t>(start - 1));
    // The -1 stands for no limit. A negative count given by the caller falls into the same path
    // and also keeps the rest of the text.
    const int64_t count = Count.IsMissing() ? -1 : ArgInteger(Count);
    // For "abcdef" with start 3 and count 2 the part is first "cdef" and then "cd". A count beyond
    // the end changes nothing.
    if (count >= 0 && count < static_cast<int64_t>(part.size()))
      part = part.substr(0, static_cast<size_t>(count));
  }
  ResultType->SetWideString(Result, part);
}

void DataFuncTrim(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& C, bool Leading,
                  bool Trailing, const TQdbDataType* ResultType) {
  // A missing trim character means a space, but one that is present and null makes the result
  // null.
  if (S.IsNull() || (!C.IsMissing() && C.IsNull())) return SetNullResult(Result, ResultType);
  const std::u16string s = ArgText(S);
  char16_t ch = u' ';
  if (!C.IsMissing()) {
    const std::u16string c = ArgText(C);
    // An empty trim text leaves the space in place. Of a longer one the first character alone is
    // used.
    if (!c.empty()) ch = c.front();
    // An 8-bit S holds only characters of code page 1252: its trim character is the 1252
    // form of C's first character.
    if (IsAnsiStringColumnType(S.Type->ColumnType())) ch = AnsiToWideChar(WideToAnsiChar(ch));
  }
  // The kept text runs from first up to, but not including, end. Both loops stop when the two
  // meet, so a text made of trim characters alone gives an empty result.
  size_t first = 0, end = s.size();
  if (Leading)
    while (first < end && s[first] == ch)
      ++first;
  if (Trailing)
    while (end > first && s[end - 1] == ch)
      --end;
  ResultType->SetWideString(Result, std::u16string_view(s).substr(first, end - first));
}

void DataFuncTrimBoth(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& C,
                      const TQdbDataType* ResultType) {
  DataFuncTrim(Result, S, C, true, true, ResultType);
}

void DataFuncLTrim(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& C,
                   const TQdbDataType* ResultType) {
  DataFuncTrim(Result, S, C, true, false, ResultType);
}

void DataFuncRTrim(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& C,
                   const TQdbDataType* ResultType) {
  DataFuncTrim(Result, S, C, false, true, ResultType);
}

void DataFuncExchange(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& Old,
                      const TQdbDataArg& New, const TQdbDataType* ResultType) {
  if (S.IsNull()) return SetNullResult(Result, ResultType);
  std::u16string s = ArgText(S);
  // A null search or replacement text leaves the value as it is instead of making it null.
  if (!Old.IsNull() && !New.IsNull()) ReplaceSubstring(s, ArgText(Old), ArgText(New));
  ResultType->SetWideString(Result, s);
}

void DataFuncNTimes(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& N,
                    const TQdbDataType* ResultType) {
  if (S.IsNull() || N.IsNull()) return SetNullResult(Result, ResultType);
  const std::u16string s = ArgText(S);
  const int64_t n = ArgInteger(N);
  std::u16string text;
  // Besides giving the empty result at once, this keeps the loop below from running forever:
  // appending an empty text would not bring it closer to the length.
  if (n > 0 && !s.empty()) {
    // Never more than the result can hold: the repetitions are cut at its maximum length
    // (a count above it needs no product, which might overflow).
    const int64_t maxLength = MaxResultLength(ResultType);
    const int64_t length =
        n > maxLength ? maxLength : std::min(n * static_cast<int64_t>(s.size()), maxLength);
    text.reserve(static_cast<size_t>(length));
    while (static_cast<int64_t>(text.size()) < length)
      text += s;
    // The loop adds whole copies and may run past the length. "abc" five times into ten characters
    // grows to twelve and is cut to "abcabcabca".
    text.resize(static_cast<size_t>(length));
  }
  ResultType->SetWideString(Result, text);
}

// ----- Dates and times -----

void DataFuncToday(TQdbDataValue& Result, const TQdbDataType* ResultType) {
  ResultType->SetDate(Result, TodayPacked());
}

// The upper bound is the last whole millisecond of the day, so the result remains a valid time of
// day.
void DataFuncNow(TQdbDataValue& Result, const TQdbDataType* ResultType) {
  // The rounding of the current instant may reach the next midnight.
  ResultType->SetTime(Result,
                      std::min(TimeOfDayNow(), kTimeUnitsPerDay - kTimeUnitsPerMillisecond));
}

void DataFuncCurrentTimestamp(TQdbDataValue& Result, const TQdbDataType* ResultType) {
  ResultType->SetTimeStamp(Result, MakeTimeStamp(DateToDayNumber(TodayPacked()), TimeOfDayNow()));
}

void DataFuncYear(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType) {
  DatePart(Result, D, ResultType, [](int32_t date) { return YearOfDate(date); });
}

void DataFuncMonth(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType) {
  DatePart(Result, D, ResultType, [](int32_t date) { return MonthOfDate(date); });
}

void DataFuncDay(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType) {
  DatePart(Result, D, ResultType, [](int32_t date) { return DayOfDate(date); });
}

void DataFuncWeek(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType) {
  DatePart(Result, D, ResultType, [](int32_t date) { return PackedDateWeekOfYear(date); });
}

void DataFuncWeekDayNo(TQdbDataValue& Result, const TQdbDataArg& D,
                       const TQdbDataType* ResultType) {
  // The result is between 1 and 7: a day number that leaves 3 when divided by 7 gives 1, and one
  // that leaves 2 gives 7. The sum is made in 64 bits, so adding 4 cannot overflow.
  DatePart(Result, D, ResultType,
           [](int32_t date) { return (static_cast<int64_t>(DateToDayNumber(date)) + 4) % 7 + 1; });
}

void DataFuncDayOfWeek(TQdbDataValue& Result, const TQdbDataArg& D,
                       const TQdbDataType* ResultType) {
  if (D.IsNull()) return SetNullResult(Result, ResultType);
  // The name is looked up by the running day number, so the packed date has to be converted first.
  ResultType->SetWideString(Result, DayNameOf(DateToDayNumber(ArgDate(D))));
}

void DataFuncHour(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataType* ResultType) {
  // For a time stamp the date has already been dropped by ArgTime, so this sees the time of day
  // alone.
  TimePart(Result, T, ResultType, [](int64_t t) { return HoursOfTime(t); });
}

void DataFuncMinute(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataType* ResultType) {
  TimePart(Result, T, ResultType, [](int64_t t) { return MinutesOfTime(t); });
}

void DataFuncSecond(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataType* ResultType) {
  TimePart(Result, T, ResultType, [](int64_t t) { return SecondsOfTime(t); });
}

void DataFuncMillisecond(TQdbDataValue& Result, const TQdbDataArg& T,
                         const TQdbDataType* ResultType) {
  TimePart(Result, T, ResultType, [](int64_t t) { return MillisecondsOfTime(t); });
}

void DataFuncCombineDateTime(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataArg& T,
                             const TQdbDataType* ResultType) {
  if (D.IsNull() || T.IsNull()) return SetNullResult(Result, ResultType);
  TQdbTimeStamp stamp{};
  // The time argument may be a Time or a time stamp, of which the time of day is taken. It is
  // turned from time units into the milliseconds a stamp holds.
  StoreTimeStamp(ArgDate(D), TimeToMilliseconds(ArgTime(T)), stamp);
  ResultType->SetTimeStamp(Result, stamp);
}

void DataFuncMakeTime(TQdbDataValue& Result, const TQdbDataArg& Hours, const TQdbDataArg& Minutes,
                      const TQdbDataArg& Seconds, const TQdbDataArg& Milliseconds,
                      const TQdbDataType* ResultType) {
  // Nulls are handled before the ranges: a null minute together with an hour of 25 gives null and
  // no error.
  if (Hours.IsNull() || Minutes.IsNull() || Seconds.IsNull() || Milliseconds.IsNull())
    return SetNullResult(Result, ResultType);
  const int32_t ms = CheckedEncodeTimeMs(ArgInteger(Hours), ArgInteger(Minutes),
                                         ArgInteger(Seconds), ArgInteger(Milliseconds));
  // The encoder gives milliseconds, while a Time value is stored in time units.
  ResultType->SetTime(Result, MillisecondsToTime(ms));
}

void DataFuncMakeDate(TQdbDataValue& Result, const TQdbDataArg& Year, const TQdbDataArg& Month,
                      const TQdbDataArg& Day, const TQdbDataType* ResultType) {
  if (Year.IsNull() || Month.IsNull() || Day.IsNull()) return SetNullResult(Result, ResultType);
  // A date that does not exist, such as month 13, raises error 137 and does not give null.
  ResultType->SetDate(Result,
                      CheckedPackDate(ArgInteger(Year), ArgInteger(Month), ArgInteger(Day)));
}

void DataFuncMakeDateTime(TQdbDataValue& Result, const TQdbDataArg& Year, const TQdbDataArg& Month,
                          const TQdbDataArg& Day, const TQdbDataArg& Hours,
                          const TQdbDataArg& Minutes, const TQdbDataArg& Seconds,
                          const TQdbDataArg& Milliseconds, const TQdbDataType* ResultType) {
  // The loop goes through pointers, so the arguments are not copied. A null in one place makes the
  // whole result null before a range is checked.
  for (const TQdbDataArg* a : {&Year, &Month, &Day, &Hours, &Minutes, &Seconds, &Milliseconds})
    if (a->IsNull()) return SetNullResult(Result, ResultType);
  // The date is checked before the time, so when both are wrong the error names the date.
  const int32_t date = CheckedPackDate(ArgInteger(Year), ArgInteger(Month), ArgInteger(Day));
  const int32_t ms = CheckedEncodeTimeMs(ArgInteger(Hours), ArgInteger(Minutes),
                                         ArgInteger(Seconds), ArgInteger(Milliseconds));
  ResultType->SetTimeStamp(Result, TQdbTimeStamp{date, ms});
}

void DataFuncTimeStr(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataArg& Precision,
                     const TQdbDataType* ResultType) {
  // A null precision makes the result null; it does not stand for the default, which is asked for
  // with 0.
  if (T.IsNull() || Precision.IsNull()) return SetNullResult(Result, ResultType);
  const int precision = TextPrecision(ArgInteger(Precision));
  // The text is made from milliseconds, so the time units are converted first.
  ResultType->SetWideString(Result, TimeMsToStr(TimeToMilliseconds(ArgTime(T)), precision));
}

void DataFuncDateStr(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType) {
  if (D.IsNull()) return SetNullResult(Result, ResultType);
  ResultType->SetWideString(Result, PackedDateToStr(ArgDate(D)));
}

void DataFuncDateTimeStr(TQdbDataValue& Result, const TQdbDataArg& Ts, const TQdbDataArg& Precision,
                         const TQdbDataType* ResultType) {
  if (Ts.IsNull() || Precision.IsNull()) return SetNullResult(Result, ResultType);
  const int precision = TextPrecision(ArgInteger(Precision));
  // The stamp is passed on whole, because the text shows the date as well as the time.
  ResultType->SetWideString(Result, TimeStampToStr(Ts.Type->GetTimeStamp(*Ts.Value), precision));
}

void DataFuncNewGuid(TQdbDataValue& Result, const TQdbDataType* ResultType) {
  // Takes no arguments, so there is no null case. Each call draws fresh random bytes and gives a
  // new identifier.
  ResultType->SetGuid(Result, CreateGuid());
}
