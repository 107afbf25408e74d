#pragma once
// The engine's data functions: the registry of the 28 functions that filter and SQL
// expressions call by name (Sin ... NewGuid), and the scalar computations (math, string,
// date and time) that the registry, the SQL functions and the engine language's system
// procedures share.
//
// Every computation reads its arguments through their value types' getters and writes the
// result through the result type's setters. A computation whose read argument is NULL (or
// an empty value) gives NULL, or the result type's default when that type is not nullable.
// Texts are worked on as UTF-16 and handed to the result type, which narrows 8-bit results
// through code page 1252.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/values/QdbData.h"

// One argument of a computation: its value and the type that reads it. An argument that
// the caller leaves out (an optional count or trim character) has no value.
struct TQdbDataArg {
  const TQdbDataValue* Value = nullptr;
  const TQdbDataType* Type = nullptr;

  bool IsMissing() const { return Value == nullptr; }
  // True for a missing argument too.
  bool IsNull() const;
};

enum TQdbDataFuncId : uint8_t {
  dfiSin,
  dfiCos,
  dfiAtan,
  dfiAscii,
  dfiPos,
  dfiScan,
  dfiLeftStr,
  dfiRightStr,
  dfiFillStr,
  dfiHexStr,
  dfiYear,
  dfiMonth,
  dfiWeek,
  dfiDayOfWeek,
  dfiWeekDayNo,
  dfiDay,
  dfiHour,
  dfiMinute,
  dfiSecond,
  dfiMillisecond,
  dfiCombineDateTime,
  dfiMakeTime,
  dfiMakeDate,
  dfiMakeTimeStamp,
  dfiTimeStr,
  dfiDateStr,
  dfiDateTimeStr,
  dfiNewGuid
};

// A registered data function: its declared parameters and result. Entries are created once,
// in registration order, and never change.
class TQdbDataFunc {
 public:
  TQdbDataFunc(TQdbDataFuncId Id, std::u16string ClassName, std::u16string Name,
               std::vector<int16_t> ParameterColumnTypes, int16_t MinParameters,
               int16_t ResultColumnType);

  TQdbDataFuncId Id() const { return FId; }
  // "Math", "String", "DateTime" or empty.
  const std::u16string& ClassName() const { return FClassName; }
  const std::u16string& Name() const { return FName; }
  int MaxParams() const { return static_cast<int>(FParameterColumnTypes.size()); }
  int MinParams() const { return FMinParameters; }
  int16_t ResultColumnType() const { return FResultColumnType; }
  // The declared column type of a parameter; ParamIndex must be below MaxParams.
  int16_t GetParameterColumnType(int ParamIndex) const;

  // The registry in registration order.
  static std::span<const TQdbDataFunc> DataFuncs();
  // The first entry whose name equals Name under the built-in collation (case, accents and
  // ligatures ignored); false with DataFunc nullptr when there is none.
  static bool FindDataFunc(std::u16string_view Name, const TQdbDataFunc*& DataFunc);

  // The type of a call's result for arguments of these types (shared, never freed). A call
  // passes MaxParams types.
  const TQdbDataType* CalcResultType(std::span<const TQdbDataType* const> ParameterTypes) const;
  // Computes the call into Result through ResultType. A call passes MaxParams values and
  // types; fewer raise EvnPreconditionFailed before anything is read.
  void Calculate(std::span<const TQdbDataValue* const> Parameters,
                 std::span<const TQdbDataType* const> ParameterTypes, TQdbDataValue& Result,
                 const TQdbDataType* ResultType) const;

 private:
  TQdbDataFuncId FId;
  std::u16string FClassName;
  std::u16string FName;
  std::vector<int16_t> FParameterColumnTypes;
  int16_t FMinParameters;
  int16_t FResultColumnType;
};

// ----- The computations -----
// Each takes the result value, the arguments and the result type.

// Math. Results that leave the float range raise EOverflow, undefined ones EInvalidOp.
void DataFuncSin(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
void DataFuncCos(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
void DataFuncArcTan(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
void DataFuncAbs(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
// NULL when X lies outside the 32-bit integer range.
void DataFuncCeil(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
void DataFuncFloor(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
void DataFuncExp(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
void DataFuncFrac(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
// Truncated toward zero as a 64-bit integer; EQdbEngine 81 outside that range.
void DataFuncInt(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
// NULL for X at most 0.
void DataFuncLog(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
// NULL for a negative X.
void DataFuncSqrt(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
// X rounded to Digits decimals (negative: tens, hundreds ...), halves to even; Digits
// outside -20..20 raises EArgumentException.
void DataFuncRound(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataArg& Digits,
                   const TQdbDataType* ResultType);
// 0 to N - 1; 0 when N is 0 or less.
void DataFuncRandom(TQdbDataValue& Result, const TQdbDataArg& N, const TQdbDataType* ResultType);
// A text with "." as decimal point; EConvertError "Invalid double: "%s"" otherwise.
void DataFuncRealVal(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType);
void DataFuncDigitStr(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataType* ResultType);
// Number text: Width (padded left with Fill, at most 80), Decimals (0 to 11), thousands
// Separator (none when empty), decimal Point ("." when empty). An enumeration X gives its
// item name.
void DataFuncStr(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataArg& Width,
                 const TQdbDataArg& Decimals, const TQdbDataArg& Separator, const TQdbDataArg& Fill,
                 const TQdbDataArg& Point, const TQdbDataType* ResultType);
void DataFuncHexStr(TQdbDataValue& Result, const TQdbDataArg& X, const TQdbDataArg& Digits,
                    const TQdbDataType* ResultType);

// Strings. Positions and lengths count UTF-16 units.
// NULL for an empty text.
void DataFuncAscii(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType);
void DataFuncChr(TQdbDataValue& Result, const TQdbDataArg& N, const TQdbDataType* ResultType);
void DataFuncPos(TQdbDataValue& Result, const TQdbDataArg& Sub, const TQdbDataArg& S,
                 const TQdbDataType* ResultType);
// Occurrences of Sub in S, overlapping ones counted.
void DataFuncScan(TQdbDataValue& Result, const TQdbDataArg& Sub, const TQdbDataArg& S,
                  const TQdbDataType* ResultType);
void DataFuncLeftStr(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& N,
                     const TQdbDataType* ResultType);
void DataFuncRightStr(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& N,
                      const TQdbDataType* ResultType);
// S lengthened to N characters by repeating Fill; never shortened. The length is bounded by
// the result type's maximum length.
void DataFuncFillStr(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& Fill,
                     const TQdbDataArg& N, const TQdbDataType* ResultType);
void DataFuncLength(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType);
void DataFuncLower(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType);
void DataFuncUpper(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataType* ResultType);
// From the 1-based Start, at most Count characters (all when Count is missing or negative);
// empty when Start is outside the text.
void DataFuncSubString(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& Start,
                       const TQdbDataArg& Count, const TQdbDataType* ResultType);
// Removes the first character of C (a blank when C is empty or missing) from the chosen ends.
void DataFuncTrim(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& C, bool Leading,
                  bool Trailing, const TQdbDataType* ResultType);
void DataFuncTrimBoth(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& C,
                      const TQdbDataType* ResultType);
void DataFuncLTrim(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& C,
                   const TQdbDataType* ResultType);
void DataFuncRTrim(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& C,
                   const TQdbDataType* ResultType);
// Every Old replaced by New; a NULL Old or New gives S.
void DataFuncExchange(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& Old,
                      const TQdbDataArg& New, const TQdbDataType* ResultType);
// S repeated N times, bounded by the result type's maximum length.
void DataFuncNTimes(TQdbDataValue& Result, const TQdbDataArg& S, const TQdbDataArg& N,
                    const TQdbDataType* ResultType);

// Dates and times.
void DataFuncToday(TQdbDataValue& Result, const TQdbDataType* ResultType);
void DataFuncNow(TQdbDataValue& Result, const TQdbDataType* ResultType);
void DataFuncCurrentTimestamp(TQdbDataValue& Result, const TQdbDataType* ResultType);
void DataFuncYear(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType);
void DataFuncMonth(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType);
void DataFuncDay(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType);
// ISO 8601 week; 0 for the empty date.
void DataFuncWeek(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType);
// 1 Monday ... 7 Sunday.
void DataFuncWeekDayNo(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType);
// The long day name of the format settings.
void DataFuncDayOfWeek(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType);
void DataFuncHour(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataType* ResultType);
void DataFuncMinute(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataType* ResultType);
void DataFuncSecond(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataType* ResultType);
void DataFuncMillisecond(TQdbDataValue& Result, const TQdbDataArg& T,
                         const TQdbDataType* ResultType);
void DataFuncCombineDateTime(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataArg& T,
                             const TQdbDataType* ResultType);
// EQdbEngine 140 "h:m:s.ms" for an invalid time.
void DataFuncMakeTime(TQdbDataValue& Result, const TQdbDataArg& Hours, const TQdbDataArg& Minutes,
                      const TQdbDataArg& Seconds, const TQdbDataArg& Milliseconds,
                      const TQdbDataType* ResultType);
// EQdbEngine 137 "y-m-d" for an invalid date.
void DataFuncMakeDate(TQdbDataValue& Result, const TQdbDataArg& Year, const TQdbDataArg& Month,
                      const TQdbDataArg& Day, const TQdbDataType* ResultType);
// The date is checked first (137), then the time (140).
void DataFuncMakeDateTime(TQdbDataValue& Result, const TQdbDataArg& Year, const TQdbDataArg& Month,
                          const TQdbDataArg& Day, const TQdbDataArg& Hours,
                          const TQdbDataArg& Minutes, const TQdbDataArg& Seconds,
                          const TQdbDataArg& Milliseconds, const TQdbDataType* ResultType);
// Precision 0 gives 3; otherwise clamped to 2..4.
void DataFuncTimeStr(TQdbDataValue& Result, const TQdbDataArg& T, const TQdbDataArg& Precision,
                     const TQdbDataType* ResultType);
void DataFuncDateStr(TQdbDataValue& Result, const TQdbDataArg& D, const TQdbDataType* ResultType);
void DataFuncDateTimeStr(TQdbDataValue& Result, const TQdbDataArg& Ts, const TQdbDataArg& Precision,
                         const TQdbDataType* ResultType);
void DataFuncNewGuid(TQdbDataValue& Result, const TQdbDataType* ResultType);
