/*
 * Types, evaluates and prints the functions, casts and CASE expressions of an SQL query. Prepare
 * checks the argument count, settles the result type and, for the standard functions, appends
 * defaults for omitted arguments; it has to run before calculation, which relies on those types.
 * Aggregates collect their values row by row in CalcAggregations, keep them in FState, and
 * DoCalculate merely reads that state out, whereas scalar functions compute arguments and result
 * in DoCalculate itself. Text is produced in two notations, SQL and the engine's filter notation,
 * from the arguments as written, so appended defaults do not show up in it.
 */
#include "engine/query/sql/QdbSqlFunction.h"

#include <algorithm>
#include <cstdint>

#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/functions/QdbDataFuncs.h"
#include "engine/query/sql/QdbSqlDefinitionCommand.h"
#include "engine/storage/relations/QdbRelation.h"

namespace {

// Answer of GetParameterColumnType for a position that has no prescribed type. It has to be told
// apart from the real column types returned through the same int16_t.
constexpr int16_t kNoParameterType = -99;
constexpr int16_t kFunctionLevel = 6;

// The tables lead from id to name and not back: sftLen and sftChar_Length share the names
// CHAR_LENGTH and Length, so a name alone does not determine the id.
struct TFunctionNames {
  TFunctionId Id;
  const char16_t* Sql;   // name in SQL text
  const char16_t* Easy;  // name in the engine's filter notation
};

// Functions written as name "(" arguments ")" in both notations.
constexpr TFunctionNames kPlainNames[] = {
    {sftMax, u"MAX", u"MAX"},           {sftMin, u"MIN", u"MIN"},
    {sftFirst, u"FIRST", u"FIRST"},     {sftLast, u"LAST", u"LAST"},
    {sftAvg, u"AVG", u"AVG"},           {sftSum, u"SUM", u"SUM"},
    {sftCount, u"COUNT", u"COUNT"},     {sftMaxN, u"MAXN", u"MAXN"},
    {sftMinN, u"MINN", u"MINN"},        {sftPick, u"PICK", u"PICK"},
    {sftFullTextRank, u"FULLTEXTRANK", u"FullTextRank"},
    {sftCeiling, u"CEILING", u"Ceil"},  {sftFloor, u"FLOOR", u"Floor"},
    {sftLog, u"LOG", u"Log"},           {sftUpper, u"UPPER", u"UPPER"},
    {sftLower, u"LOWER", u"LOWER"},     {sftRealVal, u"REALVAL", u"RealVal"},
    {sftChr, u"CHR", u"Chr"},           {sftLen, u"CHAR_LENGTH", u"Length"},
    {sftChar_Length, u"CHAR_LENGTH", u"Length"},
    {sftAbs, u"ABS", u"Abs"},           {sftExp, u"EXP", u"Exp"},
    {sftFrac, u"FRAC", u"Frac"},        {sftInt, u"INT", u"Int"},
    {sftRound, u"ROUND", u"Round"},     {sftSqrt, u"SQRT", u"Sqrt"},
    {sftRandom, u"RANDOM", u"Random"},  {sftExchange, u"EXCHANGE", u"Exchange"},
    {sftFillStr, u"FILLSTR", u"FillStr"}, {sftStr, u"STR", u"Str"},
    {sftDigitStr, u"DIGITSTR", u"DigitStr"}, {sftNTimes, u"NTIMES", u"NTimes"},
    {sftLikeLower, u"LIKELOWER", u"LikeLower"}, {sftLikeUpper, u"LIKEUPPER", u"LikeUpper"},
    {sftCurrentRecordId, u"CURRENTRECORDID", u"CurrentRecordId"},
};

// EXTRACT(part FROM d) and the data function computing it.
constexpr TFunctionNames kExtractNames[] = {
    {sftExtractYear, u"YEAR", u"Year"},
    {sftExtractMonth, u"MONTH", u"Month"},
    {sftExtractDay, u"DAY", u"DAY"},
    {sftExtractWeekDay, u"WEEKDAY", u"WeekDayNo"},
    {sftExtractWeekDayName, u"WEEKDAYNAME", u"DayOfWeek"},
    {sftExtractHour, u"HOUR", u"Hour"},
    {sftExtractMillisecond, u"MILLISECOND", u"Millisecond"},
    {sftExtractMinute, u"MINUTE", u"Minute"},
    {sftExtractSecond, u"SECOND", u"Second"},
    {sftExtractWeek, u"WEEK", u"Week"},
};

// Linear search that takes the array size from its argument and so serves both tables. The nullptr
// for an unlisted id is a normal answer: Text tries the EXTRACT table first, then the plain one,
// and throws only after both have failed.
template <size_t N>
const TFunctionNames* FindNames(const TFunctionNames (&Table)[N], TFunctionId Id) {
  for (const auto& names : Table)
    if (names.Id == Id) return &names;
  return nullptr;
}

// Lower bounds only; surplus arguments are not refused here. SUBSTRING needs two and STR one
// because Prepare supplies the rest. An id without a case of its own needs one argument, which is
// what lets SetResultType read the type of argument 0 without a null test.
int MinimumArguments(TFunctionId Id) {
  switch (Id) {
    case sftCurrent_Date: case sftCurrent_Time: case sftCurrent_Timestamp: return 0;
    case sftExchange: case sftFillStr: return 3;
    case sftNTimes: case sftRound: case sftSubString: return 2;
    default: return 1;
  }
}

bool IsTrim(TFunctionId Id) {
  return Id == sftTrimBoth || Id == sftTrimLeading || Id == sftTrimTrailing;
}

const TQdbDataType* FloatType(bool Nullable) {
  return TQdbDataType::GetDataType(ctFloat, Nullable, kFunctionLevel);
}

// Builds a new literal at each call, since the argument list takes ownership of what is appended
// and one object could not fill several positions.
std::unique_ptr<TQdbExpression> EmptyText() { return TQdbExpression::CreateLiteral(u"", ctString); }

}  // namespace

// ----- TSqlStdFunction -----

TSqlStdFunction::TSqlStdFunction(TFunctionId SqlFunction) : FSqlFunction(SqlFunction) {}

TSqlStdFunction::~TSqlStdFunction() = default;

// FWrittenArguments is copied so that a clone of a prepared function still tells written arguments
// from appended ones. The in-place factor and its argument are left out on purpose of ownership:
// they point into the argument list of the source, and Prepare looks them up again for the copy.
TSqlStdFunction::TSqlStdFunction(const TSqlStdFunction& Source)
    : TQdbFunction(Source),
      FSqlFunction(Source.FSqlFunction),
      FWrittenArguments(Source.FWrittenArguments),
      FDataType1(Source.FDataType1),
      FDataType2(Source.FDataType2) {}

std::unique_ptr<TQdbFunction> TSqlStdFunction::Clone() const {
  return std::unique_ptr<TQdbFunction>(new TSqlStdFunction(*this));
}

// Decides which way a function is evaluated: those listed gather values in CalcAggregations, the
// others compute per call. A new aggregate also needs its cases in SetResultType,
// ResetAggregations, CalcAggregations and DoCalculate.
bool TSqlStdFunction::IsAggregation() const {
  switch (FSqlFunction) {
    case sftMax: case sftMin: case sftMaxN: case sftMinN: case sftFirst: case sftLast:
    case sftAvg: case sftSum: case sftCount: case sftPick:
      return true;
    default:
      return false;
  }
}

// ParamIndex counts from 0. For SUBSTRING, index 0 gives ctWideString, 1 and 2 give ctInt64 and 3
// gives kNoParameterType. Aggregates fall to the default because they adapt to the type of their
// argument, and so does the second argument of ROUND.
int16_t TSqlStdFunction::GetParameterColumnType(int ParamIndex) const {
  switch (FSqlFunction) {
    case sftCeiling: case sftFloor: case sftLog: case sftAbs: case sftExp: case sftFrac:
    case sftInt: case sftSqrt: case sftRound: case sftRealVal: case sftDigitStr:
      return ParamIndex == 0 ? int16_t(ctFloat) : kNoParameterType;
    case sftUpper: case sftLower: case sftTrimBoth: case sftTrimLeading: case sftTrimTrailing:
    case sftLen: case sftChar_Length: case sftLikeLower: case sftLikeUpper:
      return ParamIndex == 0 ? int16_t(ctWideString) : kNoParameterType;
    case sftExtractYear: case sftExtractMonth: case sftExtractDay: case sftExtractWeekDay:
    case sftExtractWeekDayName: case sftExtractHour: case sftExtractMillisecond:
    case sftExtractMinute: case sftExtractSecond: case sftExtractWeek:
      return ParamIndex == 0 ? int16_t(ctDateTime) : kNoParameterType;
    case sftSubString:
      return ParamIndex == 0 ? int16_t(ctWideString) : ParamIndex <= 2 ? int16_t(ctInt64) : kNoParameterType;
    case sftChr: case sftRandom: case sftCurrentRecordId:
      return ParamIndex == 0 ? int16_t(ctInt64) : kNoParameterType;
    case sftExchange:
      return ParamIndex <= 1 ? int16_t(ctWideString) : kNoParameterType;
    case sftFillStr:
      return ParamIndex <= 1 ? int16_t(ctWideString) : ParamIndex == 2 ? int16_t(ctInt64) : kNoParameterType;
    case sftNTimes:
      return ParamIndex == 0 ? int16_t(ctWideString) : ParamIndex == 1 ? int16_t(ctInt64) : kNoParameterType;
    case sftStr:
      if (ParamIndex == 0) return ctFloat;
      if (ParamIndex <= 2) return ctInt64;
      return ParamIndex <= 5 ? int16_t(ctWideString) : kNoParameterType;
    default:
      return kNoParameterType;
  }
}

void TSqlStdFunction::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                              const TCheckForOuterReferenceEvent& OuterReference) {
  // A function written without its brackets has no arguments.
  if (ArgumentCount() < MinimumArguments(FSqlFunction)) throw EQdbEngine(177);
  // Must be counted before the defaults are appended, and just once: a negative value means not
  // counted yet. SUBSTRING(s FROM 2) has 2 written arguments but 3 after this method, so counting
  // again in a second Prepare would make Text print the appended length.
  if (FWrittenArguments < 0) FWrittenArguments = ArgumentCount();
  TQdbFunction::Prepare(Context, Options, OuterReference);
  // Appended arguments did not exist yet when the base class ran its Prepare, so each one is
  // prepared here before it joins the list.
  auto append = [&](std::unique_ptr<TQdbExpression> Argument) {
    Argument->Prepare(Context, Options, OuterReference);
    AddArgument(std::move(Argument));
  };
  // Without FOR, DataFuncSubString receives -1 as its length argument.
  if (FSqlFunction == sftSubString && ArgumentCount() < 3)
    append(TQdbExpression::CreateLiteral(u"-1", ctLongInt));
  if (IsTrim(FSqlFunction) && ArgumentCount() < 2) append(EmptyText());
  // ComputeScalar hands six arguments to DataFuncStr, so the list is filled up to six: numbers at
  // positions 1 and 2, texts from 3 to 5. STR(x, 8) thus gets one 0 and three empty texts. The
  // loops must keep this order, as the first one fixes the positions of the second.
  if (FSqlFunction == sftStr) {
    while (ArgumentCount() < 3) append(TQdbExpression::CreateLiteral(u"0", ctLongInt));
    while (ArgumentCount() < 6) append(EmptyText());
  }
  SetResultType();
  // An aggregated literal (COUNT(*) counts the literal 1) is computed at the first row only.
  FLiteralArgument = IsAggregation() && ArgumentCount() > 0 && GetArgument(0)->IsLiteral();
  // An empty value is the sign for CalcAggregations that the literal still has to be computed.
  // Clearing it here makes a repeated Prepare start afresh instead of reusing an earlier value.
  if (FLiteralArgument) GetArgument(0)->ResultValue = TQdbDataValue{};
  // Comes after the base class has prepared the argument, because the search compares data types.
  // The expression is remembered along with the factor so that BoundArgument notices when argument
  // 0 has been exchanged.
  FInPlaceFactor = InPlaceColumn();
  FInPlaceArgument = FInPlaceFactor != nullptr ? GetArgument(0) : nullptr;
}

// Sets the type of the result and the types of the running values. It counts on the argument check
// in Prepare: arg0 is null just for functions called without arguments, and the cases that
// dereference it need at least one.
void TSqlStdFunction::SetResultType() {
  const TQdbDataType* arg0 = ArgumentCount() > 0 ? GetArgument(0)->DataType() : nullptr;
  const bool nullable = arg0 != nullptr && arg0->Nullable();
  switch (FSqlFunction) {
    // Nullable even over a column that is not, since a group without a single value has no maximum
    // or first value and yields NULL.
    case sftMax: case sftMin: case sftFirst: case sftLast: case sftMaxN: case sftMinN:
      FResultType = arg0->GetNullableType(true);
      break;
    // An average needs two running values: the sum in FDataType1, a float even for whole numbers,
    // and the number of summands in FDataType2. The division waits until DoCalculate.
    case sftAvg:
      FResultType = FloatType(true);
      FDataType2 = TQdbDataType::GetDataType(ctLongInt, false, kFunctionLevel);
      break;
    // Whole numbers of any width are summed in 64 bits so that a narrow column does not overflow
    // its own type. Types that are neither whole numbers nor ctFloat are refused here, before a
    // row is read.
    case sftSum:
      if (IsIntegerColumnType(arg0->ColumnType()))
        FResultType = TQdbDataType::GetDataType(ctInt64, true, kFunctionLevel);
      else if (arg0->ColumnType() == ctFloat)
        FResultType = FloatType(true);
      else
        throw EQdbEngine(44, u"SUM");
      break;
    // Not nullable, unlike the other aggregates: counting nothing gives 0.
    case sftCount:
      FResultType = TQdbDataType::GetDataType(ctLongInt, false, kFunctionLevel);
      break;
    case sftCeiling: case sftFloor: case sftLog: case sftAbs: case sftExp: case sftFrac:
    case sftInt: case sftSqrt: case sftRound: case sftRealVal:
      FResultType = FloatType(nullable);
      break;
    case sftDigitStr: case sftNTimes:
      FResultType = TQdbDataType::GetStringType(ctString, nullable, 255, u"", kFunctionLevel);
      break;
    case sftExtractWeekDayName:
      FResultType = TQdbDataType::GetStringType(ctWideString, true, 20, u"English", kFunctionLevel);
      break;
    // The date parts are nullable whatever the argument is, unlike the numeric functions above,
    // which take nullability over from it.
    case sftExtractYear: case sftExtractMonth: case sftExtractDay: case sftExtractWeekDay:
    case sftExtractHour: case sftExtractMillisecond: case sftExtractMinute:
    case sftExtractSecond: case sftExtractWeek:
      FResultType = TQdbDataType::GetDataType(ctLongInt, true, kFunctionLevel);
      break;
    case sftChr:
      FResultType = TQdbDataType::GetStringType(ctWideString, nullable, 1, u"", kFunctionLevel);
      break;
    case sftLen: case sftChar_Length:
      FResultType = TQdbDataType::GetDataType(ctLongInt, nullable, kFunctionLevel);
      break;
    case sftRandom:
      FResultType = TQdbDataType::GetDataType(ctInt64, nullable, kFunctionLevel);
      break;
    case sftStr:
      FResultType = TQdbDataType::GetStringType(
          arg0->ColumnType() == ctEnum ? ctWideString : ctString, nullable, 40, u"", kFunctionLevel);
      break;
    case sftCurrent_Date:
      FResultType = TQdbDataType::GetDataType(ctDate, false, kFunctionLevel);
      break;
    case sftCurrent_Time:
      FResultType = TQdbDataType::GetDataType(ctTime, false, kFunctionLevel);
      break;
    case sftCurrent_Timestamp:
      FResultType = TQdbDataType::GetDataType(ctDateTime, false, kFunctionLevel);
      break;
    case sftFullTextRank:
      FResultType = TQdbDataType::GetDataType(ctByte, true, kFunctionLevel);
      break;
    default:  // the string functions, PICK, the LIKE bounds: the type of the first argument
      FResultType = arg0;
      break;
  }
  // The running value has the type of the result, so reading it out needs no conversion. A null
  // FDataType1 also tells ResetAggregations that no type has been settled yet.
  FDataType1 = FResultType;
}

// Starts a new group. Replacing the whole state also discards a number held outside Value1. MAX,
// MIN, FIRST, LAST, SUM and the sum of AVG begin with NULL, meaning no value seen yet, and keep it
// if no value comes; COUNT begins with 0.
void TSqlStdFunction::ResetAggregations() {
  TQdbFunction::ResetAggregations();
  if (FDataType1 == nullptr) return;
  *FState = TQdbAggregationState{};
  switch (FSqlFunction) {
    case sftMax: case sftMin: case sftSum: case sftFirst: case sftLast:
      FDataType1->SetNull(FState->Value1);
      break;
    case sftAvg:
      FDataType1->SetNull(FState->Value1);
      FDataType2->SetInteger(FState->Value2, 0);
      break;
    case sftCount:
      FDataType1->SetInteger(FState->Value1, 0);
      break;
    default:
      break;
  }
}

// Finds a plain column whose stored value can be used as it lies in the record, sparing the
// evaluation of the expression for each row. The types are compared by address: if the field has
// another type than the argument, its stored form must not be read as the argument's, and the
// normal calculation is used.
const TQdbSimpleFactor* TSqlStdFunction::InPlaceColumn() const {
  if (!IsAggregation() || ArgumentCount() == 0) return nullptr;
  const TQdbExpression& argument = *GetArgument(0);
  if (!argument.IsColumnName()) return nullptr;
  const auto& factor = static_cast<const TQdbSimpleFactor&>(*argument.FirstFactor());
  TQdbSqlAccessor* accessor = factor.Accessor();
  if (accessor == nullptr || accessor->GetFieldType(factor.FieldNo()) != argument.DataType())
    return nullptr;
  return &factor;
}

// A nullptr tells CalcAggregations to calculate the argument in the normal way. The argument is
// compared before the factor is used, because the factor belongs to the old expression and may be
// gone once argument 0 was replaced.
const TQdbDataValue* TSqlStdFunction::BoundArgument() const {
  // The factor reads in place only while it still is a column of its type (it may have turned
  // into an outer reference since it was found).
  if (FInPlaceFactor == nullptr || GetArgument(0) != FInPlaceArgument) return nullptr;
  return FInPlaceFactor->ValueInPlace();
}

// Finds the type whose plus operation accepts the running value and Type, preferring that of the
// running value. The answer is cached for this pair of types, including nullptr, which means that
// neither offers it and AddToRunningValue has to take the general Calculate. A change of either
// type renews the search.
const TQdbDataType* TSqlStdFunction::Adder(const TQdbDataType* Type) {
  if (FAdderTypes[0] != FDataType1 || FAdderTypes[1] != Type) {
    FAdderTypes[0] = FDataType1;
    FAdderTypes[1] = Type;
    FAdder = FDataType1->GetResultDataTypeWith(dboPlus, FDataType1, Type) != nullptr ? FDataType1
             : Type->GetResultDataTypeWith(dboPlus, FDataType1, Type) != nullptr    ? Type
                                                                                    : nullptr;
  }
  return FAdder;
}

// Adds in the plain integer FState->Number and returns true if that was possible. On false the
// addend has not been added: the number, if one was held, is back in Value1, and the caller must
// add through the data type. A count at 2147483647 would become 2147483648, beyond kCountLimit,
// and so goes that way. The separate result keeps Number intact when the addition overflows.
bool TSqlStdFunction::AddToNumber(int64_t Addend) {
  // Beyond 32 bits a count is left to its type, which knows its range.
  constexpr int64_t kCountLimit = INT32_MAX;
  int64_t result = 0;
  if (FState->HoldsNumber && !__builtin_add_overflow(FState->Number, Addend, &result) &&
      (FSqlFunction != sftCount || result <= kCountLimit)) {
    FState->Number = result;
    return true;
  }
  TakeNumber();
  return false;
}

// While HoldsNumber is set, Number is the true running value and Value1 is out of date. Code that
// reads or changes Value1 of a SUM or COUNT has to call this first; without a held number it does
// nothing.
void TSqlStdFunction::TakeNumber() {
  if (!FState->HoldsNumber) return;
  FState->HoldsNumber = false;
  FDataType1->SetInteger(FState->Value1, FState->Number);
}

// Counterpart of TakeNumber: moves a whole-number running value into Number so that the next rows
// can be added without the data type. A sum that is still NULL stays in Value1, since Number has
// no way to express NULL, and so do float sums and references.
void TSqlStdFunction::HoldNumber() {
  TQdbDataValue& value1 = FState->Value1;
  if (FState->HoldsNumber || !IsIntegerColumnType(FDataType1->ColumnType()) || TQdbDataType::IsReference(value1) ||
      TQdbDataType::IsEmpty(value1) || FDataType1->IsNull(value1))
    return;
  FState->Number = FDataType1->GetInteger(value1);
  FState->HoldsNumber = true;
}

// Expects a running value that is not NULL; the caller takes the first value over instead of
// adding it. The sum goes into a separate variable because the running value is an operand of the
// same calculation.
void TSqlStdFunction::AddToRunningValue(const TQdbDataValue& Value, const TQdbDataType* Type) {
  TQdbDataValue& running = FState->Value1;
  TQdbDataValue result;
  if (const TQdbDataType* adder = Adder(Type); adder != nullptr)
    adder->CalculateWith(dboPlus, running, Value, result, FDataType1, Type, FDataType1);
  else
    TQdbDataType::Calculate(dboPlus, running, Value, result, FDataType1, Type, FDataType1);
  running = std::move(result);
}

// Adds the current row to the group. The argument comes from one of three sources: the field in
// place, the literal computed at the first row, or a fresh calculation.
void TSqlStdFunction::CalcAggregations() {
  if (!IsAggregation()) {
    TQdbFunction::CalcAggregations();
    return;
  }
  TQdbExpression& argument = *GetArgument(0);
  const TQdbDataValue* bound = FLiteralArgument ? nullptr : BoundArgument();
  // The literal is skipped here once it has a value. Other arguments are cleared and calculated
  // anew, or the value of the previous row would be counted again.
  if (bound == nullptr && !(FLiteralArgument && !TQdbDataType::IsEmpty(argument.ResultValue))) {
    TQdbRltnIdxSet used;
    argument.ResultValue = TQdbDataValue{};
    argument.Calculate(argument.ResultValue, used);
  }
  const TQdbDataValue& value = bound != nullptr ? *bound : argument.ResultValue;
  const TQdbDataType* type = argument.DataType();
  // NULL does not take part in an aggregate, so COUNT(x) counts the rows where x has a value,
  // while COUNT(*) with its literal 1 counts each row. It also makes FIRST and LAST the first and
  // last value that is not NULL.
  if (type->IsNull(value)) return;
  TQdbDataValue& value1 = FState->Value1;
  // Replaces the running value by the current one, converted to the type of the running value.
  auto take = [&] {
    value1 = TQdbDataValue{};
    TQdbDataType::Convert(value, value1, type, FDataType1, false);
  };
  // NULL marks a sum without summands. The first value replaces it, since there is nothing to add
  // to yet.
  auto add = [&] {
    if (FDataType1->IsNull(value1)) return take();
    AddToRunningValue(value, type);
  };
  // A present whole-number counter counts on in place, as its type would.
  auto increment = [](TQdbDataValue& Counter, const TQdbDataType* CounterType) {
    // The test against INT64_MAX keeps count + 1 from overflowing, which would be undefined for a
    // signed integer. Counters that are NULL, references or not whole numbers go to the increment
    // operation of their type.
    if (IsIntegerColumnType(CounterType->ColumnType()) && !TQdbDataType::IsReference(Counter) &&
        !CounterType->IsNull(Counter))
      if (const int64_t count = CounterType->GetInteger(Counter); count < INT64_MAX) {
        CounterType->SetInteger(Counter, count + 1);
        return;
      }
    // Counter receives the result while it is also the operand, so the operand is copied first.
    const TQdbDataValue before = Counter;
    CounterType->CalculateWith(duoInc, Counter, before, CounterType);
  };
  switch (FSqlFunction) {
    // NULL means that no value has been seen, so the first one is taken without a comparison. Of
    // equal values the earlier stays, as the comparison is strict; MIN works likewise.
    case sftMax:
      if (FDataType1->IsNull(value1) || TQdbDataType::Compare(value1, value, FDataType1, type, 0) == cmpLess)
        take();
      break;
    case sftMin:
      if (FDataType1->IsNull(value1) || TQdbDataType::Compare(value1, value, FDataType1, type, 0) == cmpGreater)
        take();
      break;
    case sftFirst:
      if (FDataType1->IsNull(value1)) take();
      break;
    case sftLast:
      take();
      break;
    // With 5 and 7, nothing is held at first, so 5 is taken into Value1 and HoldNumber copies it
    // to Number. The 7 then gives 12 in Number alone, while Value1 still says 5 until TakeNumber.
    // If the addition would overflow, AddToNumber restores Value1 and add() continues through the
    // data type.
    case sftSum:
      if (IsIntegerColumnType(type->ColumnType()) && AddToNumber(type->GetInteger(value))) break;
      add();
      if (IsIntegerColumnType(type->ColumnType())) HoldNumber();
      break;
    // The values 2, NULL and 4 give a sum of 6 and a count of 2, because NULL has already returned
    // above; the average is 3. Sum and count must advance together.
    case sftAvg:
      add();
      increment(FState->Value2, FDataType2);
      break;
    // Like SUM, but Value1 starts at 0 instead of NULL, so the first row can increment it
    // directly; HoldNumber then lets the following rows count in Number.
    case sftCount:
      if (AddToNumber(1)) break;
      increment(value1, FDataType1);
      HoldNumber();
      break;
    default:  // MAXN, MINN and PICK keep no running value
      break;
  }
}

// For an aggregate this reads out the group gathered so far and does not look at the arguments;
// for other functions it calculates the arguments and then the result.
void TSqlStdFunction::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  switch (FSqlFunction) {
    case sftMax: case sftMin: case sftSum: case sftCount: case sftFirst: case sftLast:
      // Value1 is empty if the state was not initialised before. The reset then supplies the
      // result of a group without rows: 0 for COUNT and NULL for the others.
      if (TQdbDataType::IsEmpty(FState->Value1)) ResetAggregations();
      // The held number has to reach Value1 before it is assigned. Reading in the middle of a
      // group does no harm: the next row goes through the data type once, and HoldNumber resumes
      // the fast way.
      TakeNumber();
      FResultType->Assign(CalcResult, FState->Value1, FDataType1);
      return;
    case sftAvg:
      if (TQdbDataType::IsEmpty(FState->Value1)) ResetAggregations();
      // A NULL sum goes with a count of 0, so this test also prevents a division by zero.
      if (FDataType1->IsNull(FState->Value1))
        FResultType->SetNull(CalcResult);
      else
        TQdbDataType::Calculate(dboDivide, FState->Value1, FState->Value2, CalcResult, FDataType1, FDataType2,
                                FResultType);
      return;
    case sftMaxN: case sftMinN: case sftPick: case sftFullTextRank:
      return;  // no computation: the result stays as it was
    default:
      break;
  }
  // On false there is nothing to compute from, and CalcResult stays as CalculateArguments left it.
  if (!CalculateArguments(CalcResult, RltnIdxs)) return;
  ComputeScalar(CalcResult);
}

// Relies on DoCalculate having calculated the arguments: it reads their ResultValue and does not
// evaluate them itself.
void TSqlStdFunction::ComputeScalar(TQdbDataValue& Result) {
  // A position without an argument yields an empty TQdbDataArg, recognised by IsMissing. That is
  // how ROUND with a varying number of arguments and the optional escape character of the LIKE
  // bounds are passed on.
  auto arg = [this](int Index) {
    const TQdbExpression* argument = GetArgument(Index);
    return argument != nullptr ? TQdbDataArg{&argument->ResultValue, argument->DataType()}
                               : TQdbDataArg{};
  };
  const TQdbDataType* rt = FResultType;
  switch (FSqlFunction) {
    case sftCeiling: return DataFuncCeil(Result, arg(0), rt);
    case sftFloor: return DataFuncFloor(Result, arg(0), rt);
    case sftLog: return DataFuncLog(Result, arg(0), rt);
    case sftAbs: return DataFuncAbs(Result, arg(0), rt);
    case sftExp: return DataFuncExp(Result, arg(0), rt);
    case sftFrac: return DataFuncFrac(Result, arg(0), rt);
    case sftInt: return DataFuncInt(Result, arg(0), rt);
    case sftSqrt: return DataFuncSqrt(Result, arg(0), rt);
    case sftRound: return DataFuncRound(Result, arg(0), arg(1), rt);
    case sftRealVal: return DataFuncRealVal(Result, arg(0), rt);
    case sftDigitStr: return DataFuncDigitStr(Result, arg(0), rt);
    case sftUpper: case sftLower: {
      const TQdbDataArg s = arg(0);
      return rt->CalculateWith(FSqlFunction == sftUpper ? duoStringUpper : duoStringLower, Result,
                               *s.Value, s.Type);
    }
    case sftExtractYear: return DataFuncYear(Result, arg(0), rt);
    case sftExtractMonth: return DataFuncMonth(Result, arg(0), rt);
    case sftExtractDay: return DataFuncDay(Result, arg(0), rt);
    case sftExtractWeekDay: return DataFuncWeekDayNo(Result, arg(0), rt);
    case sftExtractWeekDayName: return DataFuncDayOfWeek(Result, arg(0), rt);
    case sftExtractHour: return DataFuncHour(Result, arg(0), rt);
    case sftExtractMillisecond: return DataFuncMillisecond(Result, arg(0), rt);
    case sftExtractMinute: return DataFuncMinute(Result, arg(0), rt);
    case sftExtractSecond: return DataFuncSecond(Result, arg(0), rt);
    case sftExtractWeek: return DataFuncWeek(Result, arg(0), rt);
    case sftSubString: return DataFuncSubString(Result, arg(0), arg(1), arg(2), rt);
    case sftTrimBoth: return DataFuncTrimBoth(Result, arg(0), arg(1), rt);
    case sftTrimLeading: return DataFuncLTrim(Result, arg(0), arg(1), rt);
    case sftTrimTrailing: return DataFuncRTrim(Result, arg(0), arg(1), rt);
    case sftChr: return DataFuncChr(Result, arg(0), rt);
    case sftLen: case sftChar_Length: return DataFuncLength(Result, arg(0), rt);
    case sftRandom: return DataFuncRandom(Result, arg(0), rt);
    case sftExchange: return DataFuncExchange(Result, arg(0), arg(1), arg(2), rt);
    case sftFillStr: return DataFuncFillStr(Result, arg(0), arg(1), arg(2), rt);
    case sftNTimes: return DataFuncNTimes(Result, arg(0), arg(1), rt);
    case sftStr: return DataFuncStr(Result, arg(0), arg(1), arg(2), arg(3), arg(4), arg(5), rt);
    case sftCurrent_Date: return DataFuncToday(Result, rt);
    case sftCurrent_Time: return DataFuncNow(Result, rt);
    case sftCurrent_Timestamp: return DataFuncCurrentTimestamp(Result, rt);
    // Computes a bound for the texts a LIKE pattern can match: the part before its first wildcard.
    // Pattern ab%c gives ab. With escape character !, the pattern a!%b% gives a%b, as the escaped
    // % is ordinary text.
    case sftLikeLower: case sftLikeUpper: {
      const TQdbDataArg pattern = arg(0);
      const std::u16string text = pattern.Type->GetWideString(*pattern.Value);
      // 0 means that there is no escape character. Of a longer escape text the first character
      // counts, and an empty one is treated like a missing one.
      char16_t escape = 0;
      if (const TQdbDataArg e = arg(1); !e.IsMissing()) {
        const std::u16string escapeText = e.Type->GetWideString(*e.Value);
        if (!escapeText.empty()) escape = escapeText[0];
      }
      std::u16string prefix;
      for (size_t i = 0; i < text.size(); ++i) {
        // The character after the escape is taken literally and skipped, so it cannot end the
        // prefix. An escape at the very end of the pattern has nothing to protect and is kept as
        // an ordinary character.
        if (escape != 0 && text[i] == escape && i + 1 < text.size()) {
          prefix += text[++i];
          continue;
        }
        if (text[i] == u'%' || text[i] == u'_') break;
        prefix += text[i];
      }
      rt->SetWideString(Result, prefix);
      // Both bounds share the prefix; for the upper one GetMaximumFill is applied to it as well. A
      // result type that is not a TQdbStringType keeps the bare prefix.
      if (FSqlFunction == sftLikeUpper)
        if (const auto* stringType = dynamic_cast<const TQdbStringType*>(rt))
          stringType->GetMaximumFill(Result);
      return;
    }
    default:
      throw EQdbEngine(187, SqlText());
  }
}

// Gives empty text for a position that was not written, even if Prepare has put a default there.
// Before Prepare the written count is negative, and the arguments present are the written ones.
std::u16string TSqlStdFunction::WrittenArgument(int Index, bool Sql) const {
  const int written = FWrittenArguments < 0 ? ArgumentCount() : FWrittenArguments;
  const TQdbExpression* argument = Index < written ? GetArgument(Index) : nullptr;
  if (argument == nullptr) return {};
  return Sql ? argument->SqlText() : argument->QplText();
}

// Functions with a syntax of their own are handled in the switch; the rest is looked up, first as
// an EXTRACT part and then as a plain name. A new function needs one of these three places,
// otherwise printing it throws error 187.
std::u16string TSqlStdFunction::Text(bool Sql) const {
  const int written = FWrittenArguments < 0 ? ArgumentCount() : FWrittenArguments;
  auto a = [&](int Index) { return WrittenArgument(Index, Sql); };
  auto allArguments = [&] {
    std::u16string text;
    for (int i = 0; i < written; ++i) text += (i > 0 ? u", " : u"") + a(i);
    return text;
  };
  switch (FSqlFunction) {
    case sftCurrent_Date: return Sql ? u"CURRENT_DATE" : u"Today";
    case sftCurrent_Time: return Sql ? u"CURRENT_TIME" : u"Now";
    case sftCurrent_Timestamp: return Sql ? u"CURRENT_TIMESTAMP" : u"CombineDateTime(Today, Now)";
    // A count over a literal prints as COUNT(*) whatever the literal is. The filter notation
    // leaves through break and prints the literal itself.
    case sftCount:
      if (Sql && written > 0 && GetArgument(0)->IsLiteral()) return u"COUNT(*)";
      break;
    case sftSubString:
      if (Sql)
        return u"SUBSTRING(" + a(0) + u" FROM " + a(1) + (written > 2 ? u" FOR " + a(2) : u"") + u")";
      else {
        // The filter notation cuts from the ends. SUBSTRING('abcdef' FROM 3 FOR 2) becomes
        // RightStr of length 6 - 3 + 1 = 4, giving cdef, and LeftStr of length 2 then leaves cd.
        // Without FOR the RightStr part alone is the answer.
        const std::u16string rest = u"RightStr(" + a(0) + u", Length(" + a(0) + u") - " + a(1) + u" + 1)";
        return written > 2 ? u"LeftStr(" + rest + u"," + a(2) + u")" : rest;
      }
    // The operands change places: SQL names the character before the text, the filter notation
    // after it. Trimming both sides has no function of its own there and is written as LTrim
    // around RTrim.
    case sftTrimBoth: case sftTrimLeading: case sftTrimTrailing: {
      const std::u16string c = written > 1 ? a(1) : Sql ? SqlQuoted(u"") : QuoteLiteralW(u"");
      if (Sql) {
        const char16_t* how = FSqlFunction == sftTrimBoth      ? u"BOTH "
                              : FSqlFunction == sftTrimLeading ? u"LEADING "
                                                               : u"TRAILING ";
        return u"TRIM(" + std::u16string(how) + c + u" FROM " + a(0) + u")";
      }
      if (FSqlFunction == sftTrimBoth) return u"LTrim(RTrim(" + a(0) + u", " + c + u"), " + c + u")";
      return (FSqlFunction == sftTrimLeading ? u"LTrim(" : u"RTrim(") + a(0) + u", " + c + u")";
    }
    default:
      break;
  }
  if (const TFunctionNames* extract = FindNames(kExtractNames, FSqlFunction))
    return Sql ? u"EXTRACT(" + std::u16string(extract->Sql) + u" FROM " + a(0) + u")"
               : std::u16string(extract->Easy) + u"(" + a(0) + u")";
  const TFunctionNames* names = FindNames(kPlainNames, FSqlFunction);
  if (names == nullptr) throw EQdbEngine(187, u"SQL function text");
  const std::u16string name = Sql ? names->Sql : names->Easy;
  // Without arguments the brackets are left out too, so a function written as a bare name is
  // printed the same way.
  return written == 0 ? name : name + u"(" + allArguments() + u")";
}

std::u16string TSqlStdFunction::SqlText() const { return Text(true); }
std::u16string TSqlStdFunction::EasyText() const { return Text(false); }

// ----- TSqlCastFunction -----

TSqlCastFunction::TSqlCastFunction(std::unique_ptr<TQdbSqlColumnDefinition> TargetType)
    : TSqlStdFunction(sftCast), FTargetType(std::move(TargetType)) {}

TSqlCastFunction::~TSqlCastFunction() = default;

// The target definition is owned by one function, so the copy gets a definition of its own.
// FTargetType must not be null here.
TSqlCastFunction::TSqlCastFunction(const TSqlCastFunction& Source)
    : TSqlStdFunction(Source),
      FTargetType(std::make_unique<TQdbSqlColumnDefinition>(*Source.FTargetType)),
      FReverseConversion(Source.FReverseConversion) {}

std::unique_ptr<TQdbFunction> TSqlCastFunction::Clone() const {
  return std::unique_ptr<TQdbFunction>(new TSqlCastFunction(*this));
}

// Goes straight to TQdbFunction::Prepare and passes over that of TSqlStdFunction: a cast needs no
// default arguments, and SetResultType would give it the type of its argument instead of the
// target type.
void TSqlCastFunction::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                               const TCheckForOuterReferenceEvent& OuterReference) {
  if (ArgumentCount() < 1) throw EQdbEngine(177);
  TQdbFunction::Prepare(Context, Options, OuterReference);
  FResultType = FTargetType->GetDataType();
  const TQdbDataType* from = GetArgument(0)->DataType();
  if (FResultType == nullptr) throw ESqlCommand(44, from->GetSqlName() + u"->?");
  // The target type is asked first whether it can read the source type; if not, the source type is
  // asked whether it can write the target. FReverseConversion records which side does the work, so
  // DoCalculate need not ask again. If neither can, the cast is refused before a row is read.
  if (FResultType->CanConvertFrom(from, true))
    FReverseConversion = false;
  else if (from->CanConvertTo(FResultType, true))
    FReverseConversion = true;
  else
    throw ESqlCommand(44, from->GetSqlName() + u"->" + FResultType->GetSqlName());
}

void TSqlCastFunction::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  if (!CalculateArguments(CalcResult, RltnIdxs)) return;
  const TQdbExpression& argument = *GetArgument(0);
  // The conversion writes to a local value, so that one failing halfway leaves nothing unfinished
  // in CalcResult.
  TQdbDataValue converted;
  // A value that cannot be converted does not stop the query: the result becomes NULL, or the
  // default of the target type. This covers the two exception types caught below; others pass
  // through to the caller.
  try {
    if (FReverseConversion)
      argument.DataType()->ConvertTo(argument.ResultValue, converted, FResultType);
    else
      FResultType->ConvertFrom(converted, argument.ResultValue, argument.DataType());
  } catch (const EQdbEngine&) {
    FResultType->SetNullOrDefault(CalcResult);
    return;
  } catch (const EConvertError&) {
    // The value types report unreadable texts as conversion errors of the run-time library.
    FResultType->SetNullOrDefault(CalcResult);
    return;
  }
  FResultType->Assign(CalcResult, converted, FResultType);
}

namespace {
// The first entry with a matching type decides, so where several names stand for one type, the
// order of SqlTypeNames determines which is printed. A type without an entry gives empty text.
std::u16string SqlTypeName(TQdbSqlType Type) {
  for (const auto& name : SqlTypeNames())
    if (name.SqlType == Type) return std::u16string(name.Name);
  return {};
}
}  // namespace

std::u16string TSqlCastFunction::SqlText() const {
  std::u16string type = SqlTypeName(FTargetType->SqlType());
  // Just these four character types are printed with a size, as in CAST(x AS name(20)); the others
  // appear by name alone.
  switch (FTargetType->SqlType()) {
    case sqlChar: case sqlVarChar: case sqlWChar: case sqlVarWChar: {
      // to_string yields digits, which have the same codes in UTF-16, so copying them character by
      // character is a correct conversion.
      const std::string size = std::to_string(FTargetType->Size());
      type += u"(" + std::u16string(size.begin(), size.end()) + u")";
      break;
    }
    default:
      break;
  }
  return u"CAST(" + WrittenArgument(0, true) + u" AS " + type + u")";
}

// Can be printed even if the target definition yields no data type; the type name is then empty.
// Prepare is the place that reports this as an error.
std::u16string TSqlCastFunction::EasyText() const {
  const TQdbDataType* type = FTargetType->GetDataType();
  return u"(" + WrittenArgument(0, false) + u" AS " + (type ? type->GetQplName() : u"") + u")";
}

// ----- TSqlCurrentRecordIdFunction -----

TSqlCurrentRecordIdFunction::TSqlCurrentRecordIdFunction(TQdbSqlCatalog& Catalog)
    : TSqlStdFunction(sftCurrentRecordId), FCatalog(&Catalog) {}

// The copy refers to the same catalog through a plain pointer. The function does not own it, so
// the catalog has to outlive the function and its clones.
std::unique_ptr<TQdbFunction> TSqlCurrentRecordIdFunction::Clone() const {
  return std::unique_ptr<TQdbFunction>(new TSqlCurrentRecordIdFunction(*this));
}

// The argument names a table, not a value, so it is neither prepared nor calculated. The name is
// worked out at the first call and kept; later calls check again that the table exists.
void TSqlCurrentRecordIdFunction::Prepare(TQdbSqlContext&, TQdbPrepareOptions,
                                          const TCheckForOuterReferenceEvent&) {
  if (ArgumentCount() < 1) throw EQdbEngine(177);
  if (FTableName.empty()) {
    // A simple factor supplies the bare column name or literal, whichever way the table was
    // written. For another kind of expression its SQL text serves as the name.
    const auto* table = dynamic_cast<const TQdbSimpleFactor*>(GetArgument(0)->FirstFactor());
    FTableName = table != nullptr ? table->ColumnNameOrLiteral() : GetArgument(0)->SqlText();
  }
  if (FCatalog->FindRelation(FTableName) == nullptr) throw EQdbEngine(88, FTableName);
  FResultType = TQdbDataType::GetDataType(ctLongInt, false, kFunctionLevel);
}

// Looks the relation up by name at each calculation instead of keeping a pointer from Prepare,
// which could be stale if the table has been dropped meanwhile.
void TSqlCurrentRecordIdFunction::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet&) {
  TQdbRelation* relation = FCatalog->FindRelation(FTableName);
  if (relation == nullptr) throw EQdbEngine(88, FTableName);
  // The relation knows the next id, and the current one is one less: next 8 gives 7. The lower
  // limit makes a next id of 0 or 1 both give 0, not a negative number.
  FResultType->SetInteger(CalcResult, std::max<int64_t>(0, int64_t(relation->ReadNextRecordId()) - 1));
}

// Once Prepare has determined the table name it is printed; until then the argument is printed as
// written.
std::u16string TSqlCurrentRecordIdFunction::SqlText() const {
  return u"CURRENTRECORDID(" + (FTableName.empty() ? WrittenArgument(0, true) : FTableName) + u")";
}

// ----- TQdbSqlCaseOperation -----

TQdbSqlCaseOperation::~TQdbSqlCaseOperation() = default;

// Clones both lists in order, as they belong together by position: FThenExpressions[i] is the
// result for FWhenConditions[i], and an ELSE result is the additional last entry.
TQdbSqlCaseOperation::TQdbSqlCaseOperation(const TQdbSqlCaseOperation& Source)
    : TQdbFactor(Source) {
  for (const auto& c : Source.FWhenConditions) FWhenConditions.push_back(c->Clone());
  for (const auto& e : Source.FThenExpressions) FThenExpressions.push_back(e->Clone());
}

std::unique_ptr<TQdbFactor> TQdbSqlCaseOperation::Clone() const {
  return std::unique_ptr<TQdbFactor>(new TQdbSqlCaseOperation(*this));
}

std::u16string TQdbSqlCaseOperation::InvolvedTables() const {
  std::u16string text;
  for (const auto& e : FThenExpressions) {
    const std::u16string tables = e->InvolvedTables();
    // Branches without tables are left out so that no empty entry appears between the commas.
    // Repeated names are not removed.
    if (tables.empty()) continue;
    if (!text.empty()) text += u",";
    text += tables;
  }
  return text;
}

// Determines one type for the whole CASE by widening step by step over the results, including that
// of ELSE. The type is cleared first so that a repeated Prepare does not start from the earlier
// outcome. Two results without a common type are refused with error 44.
void TQdbSqlCaseOperation::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                   const TCheckForOuterReferenceEvent& OuterReference) {
  for (auto& c : FWhenConditions) c->Prepare(Context, Options, OuterReference);
  FDataType = nullptr;
  for (auto& e : FThenExpressions) {
    e->Prepare(Context, Options, OuterReference);
    if (FDataType == nullptr) {
      FDataType = e->DataType();
      continue;
    }
    const TQdbDataType* wider = TQdbDataType::GetSuperType(FDataType, e->DataType());
    if (wider == nullptr)
      throw ESqlCommand(44, FDataType->GetSqlName() + u"->" + e->DataType()->GetSqlName());
    FDataType = wider;
  }
  // Without ELSE no branch may be chosen: the result must be able to be NULL.
  if (FDataType != nullptr && !HasElse()) FDataType = FDataType->GetNullableType(true);
}

// Begins with the ELSE result and replaces it by the result of the first condition that holds;
// later conditions are not evaluated. Just the selected result is calculated, so an expression
// that would fail in another branch does no harm.
void TQdbSqlCaseOperation::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  TQdbExpression* selected = HasElse() ? FThenExpressions.back().get() : nullptr;
  for (size_t i = 0; i < FWhenConditions.size(); ++i) {
    // Each condition reports its relations in a set of its own, which is then merged. RltnIdxs
    // therefore ends up with those of the tested conditions, including the ones that did not hold,
    // and of the selected result.
    TQdbRltnIdxSet used;
    const bool holds = FWhenConditions[i]->Evaluate(used);
    RltnIdxSetUnion(RltnIdxs, used);
    if (holds) {
      selected = FThenExpressions[i].get();
      break;
    }
  }
  TQdbDataValue value;
  // Reached without ELSE when no condition holds. NULL is possible here because Prepare has made
  // the type nullable in that case.
  if (selected == nullptr) {
    FDataType->SetNull(value);
  } else {
    selected->ResultValue = TQdbDataValue{};
    selected->Calculate(selected->ResultValue, RltnIdxs);
    // The branches may differ in type, so the value is brought to the common type first. The sign
    // below is applied afterwards and works on that type alone.
    FDataType->ConvertFrom(value, selected->ResultValue, selected->DataType());
  }
  if (FSign == sfsMinus)
    FDataType->CalculateWith(duoMinus, CalcResult, value, FDataType);
  else
    FDataType->Assign(CalcResult, value, FDataType);
}

std::u16string TQdbSqlCaseOperation::SqlText() const {
  std::u16string text = SignText() + u"CASE";
  for (size_t i = 0; i < FWhenConditions.size(); ++i)
    text += u" WHEN " + FWhenConditions[i]->SqlText() + u" THEN " + FThenExpressions[i]->SqlText();
  if (HasElse()) text += u" ELSE " + FThenExpressions.back()->SqlText();
  return text + u" END";
}

// The filter notation has no CASE, so each WHEN becomes a Choice whose last argument is the
// remainder. Two conditions give Choice(Sel(c1), r1, Choice(Sel(c2), r2, e)), which is why as many
// closing brackets follow as there are conditions. A missing ELSE is written out as NULL.
std::u16string TQdbSqlCaseOperation::EasyText() const {
  std::u16string text = SignText();
  for (size_t i = 0; i < FWhenConditions.size(); ++i)
    text += u"Choice(Sel(" + FWhenConditions[i]->EasyText() + u"), " +
            FThenExpressions[i]->QplText() + u", ";
  text += HasElse() ? FThenExpressions.back()->QplText() : u"NULL";
  return text + std::u16string(FWhenConditions.size(), u')');
}

// Visits this node before its parts, then the conditions, then the results. ELSE needs no step of
// its own, being the last of the results.
void TQdbSqlCaseOperation::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (auto& c : FWhenConditions) c->TraverseDepthFirst(Visitor);
  for (auto& e : FThenExpressions) e->TraverseDepthFirst(Visitor);
}

// Conditions and results may both refer to the alias, so both lists are renamed; leaving one out
// would keep the old name in part of the CASE.
void TQdbSqlCaseOperation::ReplaceAlias(std::u16string_view Alias,
                                        std::u16string_view InternalName) {
  for (auto& c : FWhenConditions) c->ReplaceAlias(Alias, InternalName);
  for (auto& e : FThenExpressions) e->ReplaceAlias(Alias, InternalName);
}
