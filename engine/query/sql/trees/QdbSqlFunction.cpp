/*
 * Prepares, computes and writes out SQL functions, CAST, CURRENTRECORDID and CASE. Ordinary
 * functions are rows of one table, which TSqlStdFunction consults for argument counts, defaults,
 * result type, computation and notation. Prepare must run first, since it fixes the types the
 * other steps use. A scalar function then goes through DoCalculate alone, while an aggregation is
 * reset per group, fed row by row through CalcAggregations and read by DoCalculate, all three
 * sharing FState. CAST and CURRENTRECORDID derive from TSqlStdFunction but replace its preparation
 * and computation; CASE is a factor of its own.
 */
#include "engine/query/sql/trees/QdbSqlFunction.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/functions/QdbDataFuncs.h"
#include "engine/query/sql/commands/QdbSqlDefinitionCommand.h"
#include "engine/storage/relations/QdbRelation.h"

namespace {

constexpr int16_t kFunctionLevel = 6;
// Sizes the argument, parameter type and default arrays alike. STR uses all six places, so a
// function with more arguments needs a larger value here.
constexpr int kMaxArguments = 6;

const TQdbDataType* FloatType(bool Nullable) {
  return TQdbDataType::GetDataType(ctFloat, Nullable, kFunctionLevel);
}

const TQdbDataType* NumberType(TQdbColumnType Type, bool Nullable) {
  return TQdbDataType::GetDataType(Type, Nullable, kFunctionLevel);
}


// How the function is written in SQL and in the engine's filter notation.
enum class TNotation : uint8_t {
  Plain,    // name "(" arguments ")", the bare name when nothing was written
  Extract,  // EXTRACT(part FROM d), a data function in filter notation
  Own,      // its own text (TSqlStdFunction::Text)
};

// The arguments the computation sees: a missing one has no value.
using TArguments = std::array<TQdbDataArg, kMaxArguments>;
using TScalarBody = void (*)(TQdbDataValue& Result, const TArguments& A, const TQdbDataType* ResultType);
// The result type from the first argument's type (nullptr when there is none) and whether it
// may be NULL.
using TResultRule = const TQdbDataType* (*)(const TQdbDataType* First, bool Nullable);

// An argument preparation appends when the statement left it out.
struct TDefaultArgument {
  // An empty text is still a default; only a null pointer ends the list of defaults.
  const char16_t* Text = nullptr;  // nullptr: none
  TQdbColumnType Type = ctString;
};

using TParameterTypes = std::array<int16_t, kMaxArguments>;
using TDefaults = std::array<TDefaultArgument, kMaxArguments>;

}  // namespace

// What an aggregation keeps while it runs over the rows of a group.
enum class TSqlAggregation : uint8_t { None, Max, Min, First, Last, Sum, Avg, Count, NoRunningValue };

// Everything one SQL function is: its names, the arguments it needs and the column types of
// untyped parameters at each position, the defaults preparation appends, its result type, and
// either what it aggregates or what it computes.
struct TSqlFunctionDescription {
  TFunctionId Id;
  const char16_t* Sql;   // name in SQL text
  const char16_t* Easy;  // name in the engine's filter notation
  TNotation Notation;
  int MinimumArguments;
  // Places without a declared type hold kNoParameterType.
  TParameterTypes Parameters;
  // Indexed by argument position, so required arguments take up empty entries in front. Appending
  // stops at the first entry without a text, hence a default behind a gap would not be reached.
  TDefaults Defaults;
  // Called with a null First when the function has no arguments. Several rules dereference First,
  // so a row whose minimum is 0 must use a rule that ignores it.
  TResultRule Result;
  TSqlAggregation Aggregation;
  TScalarBody Compute;  // nullptr: no computation, the result stays as it was
};

namespace {

// Fills all places with kNoParameterType before setting the listed ones, because a zero left by
// value initialization could be mistaken for a column type. The list must not exceed
// kMaxArguments.
constexpr TParameterTypes Parameters(std::initializer_list<TQdbColumnType> Types) {
  TParameterTypes parameters{};
  parameters.fill(TSqlStdFunction::kNoParameterType);
  size_t i = 0;
  for (const TQdbColumnType type : Types) parameters[i++] = int16_t(type);
  return parameters;
}
constexpr TParameterTypes kNoParameters = Parameters({});

constexpr TDefaults kNoDefaults{};
constexpr TDefaults kTrimDefaults{{{}, {u"", ctString}}};
// SUBSTRING(a FROM b) has two arguments, so preparation starts at place 2, appends -1 as the
// length and stops at the empty place 3.
constexpr TDefaults kSubStringDefaults{{{}, {}, {u"-1", ctLongInt}}};
// STR(x) gets five arguments appended and STR(x, 8) gets four, so DataFuncStr receives all six
// after preparation.
constexpr TDefaults kStrDefaults{
    {{}, {u"0", ctLongInt}, {u"0", ctLongInt}, {u"", ctString}, {u"", ctString}, {u"", ctString}}};

// Result types.
constexpr TResultRule kFirstArgument = [](const TQdbDataType* First, bool) -> const TQdbDataType* { return First; };
// Nullable even for a column that is not, because a group without values has no maximum, minimum,
// first or last value.
constexpr TResultRule kFirstArgumentOrNull = [](const TQdbDataType* First, bool) -> const TQdbDataType* {
  return First->GetNullableType(true);
};
constexpr TResultRule kAverage = [](const TQdbDataType*, bool) -> const TQdbDataType* { return FloatType(true); };
// Whole numbers are summed as ctInt64 whatever their own width, and floats as floats. Any other
// type is refused while the function is prepared, before a row is read.
constexpr TResultRule kSum = [](const TQdbDataType* First, bool) -> const TQdbDataType* {
  if (IsIntegerColumnType(First->ColumnType())) return NumberType(ctInt64, true);
  if (First->ColumnType() == ctFloat) return FloatType(true);
  throw EQdbEngine(TQdbEngineCode::TypeMismatch, u"SUM");
};
// Not nullable: a count starts at 0, so a group without rows still has a value.
constexpr TResultRule kCount = [](const TQdbDataType*, bool) -> const TQdbDataType* { return NumberType(ctLongInt, false); };
constexpr TResultRule kReal = [](const TQdbDataType*, bool Nullable) -> const TQdbDataType* { return FloatType(Nullable); };
constexpr TResultRule kShortText = [](const TQdbDataType*, bool Nullable) -> const TQdbDataType* {
  return TQdbDataType::GetStringType(ctString, Nullable, 255, u"", kFunctionLevel);
};
constexpr TResultRule kDayName = [](const TQdbDataType*, bool) -> const TQdbDataType* {
  return TQdbDataType::GetStringType(ctWideString, true, 20, u"English", kFunctionLevel);
};
// Nullable whatever the argument's type says, unlike kLength or kReal, which follow the argument.
constexpr TResultRule kDatePart = [](const TQdbDataType*, bool) -> const TQdbDataType* { return NumberType(ctLongInt, true); };
constexpr TResultRule kCharacter = [](const TQdbDataType*, bool Nullable) -> const TQdbDataType* {
  return TQdbDataType::GetStringType(ctWideString, Nullable, 1, u"", kFunctionLevel);
};
constexpr TResultRule kLength = [](const TQdbDataType*, bool Nullable) -> const TQdbDataType* { return NumberType(ctLongInt, Nullable); };
constexpr TResultRule kRandom = [](const TQdbDataType*, bool Nullable) -> const TQdbDataType* { return NumberType(ctInt64, Nullable); };
constexpr TResultRule kNumberText = [](const TQdbDataType* First, bool Nullable) -> const TQdbDataType* {
  return TQdbDataType::GetStringType(First->ColumnType() == ctEnum ? ctWideString : ctString, Nullable, 40, u"",
                                     kFunctionLevel);
};
constexpr TResultRule kDate = [](const TQdbDataType*, bool) -> const TQdbDataType* { return NumberType(ctDate, false); };
constexpr TResultRule kTime = [](const TQdbDataType*, bool) -> const TQdbDataType* { return NumberType(ctTime, false); };
constexpr TResultRule kTimestamp = [](const TQdbDataType*, bool) -> const TQdbDataType* { return NumberType(ctDateTime, false); };
constexpr TResultRule kRank = [](const TQdbDataType*, bool) -> const TQdbDataType* { return NumberType(ctByte, true); };

// LIKELOWER and LIKEUPPER: the bounds of the index range a LIKE pattern's fixed prefix spans.
void LikeBound(TQdbDataValue& Result, const TArguments& A, const TQdbDataType* ResultType, bool Upper) {
  const TQdbDataArg& pattern = A[0];
  const std::u16string text = pattern.Type->GetWideString(*pattern.Value);
  char16_t escape = 0;
  // The escape character is an optional second argument without a default, so it may really be
  // missing here. Of a longer escape text only the first character counts.
  if (!A[1].IsMissing()) {
    const std::u16string escapeText = A[1].Type->GetWideString(*A[1].Value);
    if (!escapeText.empty()) escape = escapeText[0];
  }
  std::u16string prefix;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escaped character joins the prefix literally, even a wildcard. With "!" as escape,
    // "ab!%c%d" gives the prefix "ab%c". An escape at the very end has nothing to protect and is
    // kept as an ordinary character.
    if (escape != 0 && text[i] == escape && i + 1 < text.size()) {
      prefix += text[++i];
      continue;
    }
    // The first unescaped wildcard ends the fixed part; what follows cannot narrow an index range.
    if (text[i] == u'%' || text[i] == u'_') break;
    prefix += text[i];
  }
  ResultType->SetWideString(Result, prefix);
  // Both bounds start from the same prefix, and only the upper one goes through GetMaximumFill.
  // With a result type that is not a TQdbStringType the two bounds are equal.
  if (Upper)
    if (const auto* stringType = dynamic_cast<const TQdbStringType*>(ResultType))
      stringType->GetMaximumFill(Result);
}

// These macros adapt data functions of different arity to the one TScalarBody signature. The
// lambdas capture nothing, which is what lets them convert to the plain function pointers held in
// the table.
#define VN_UNARY(Body) [](TQdbDataValue& R, const TArguments& A, const TQdbDataType* T) { Body(R, A[0], T); }
#define VN_BINARY(Body) [](TQdbDataValue& R, const TArguments& A, const TQdbDataType* T) { Body(R, A[0], A[1], T); }
#define VN_TERNARY(Body) \
  [](TQdbDataValue& R, const TArguments& A, const TQdbDataType* T) { Body(R, A[0], A[1], A[2], T); }
#define VN_NULLARY(Body) [](TQdbDataValue& R, const TArguments&, const TQdbDataType* T) { Body(R, T); }

using enum TNotation;
using enum TSqlAggregation;

// One row per function identifier, its fields in the order of TSqlFunctionDescription. Names may
// repeat, as the three TRIM rows show, because lookup goes by identifier. A new row with Own
// notation also needs its branch in TSqlStdFunction::Text, where anything unrecognised is written
// as TRIM.
const TSqlFunctionDescription kFunctions[] = {
    // Aggregations.
    {sftMax, u"MAX", u"MAX", Plain, 1, kNoParameters, kNoDefaults, kFirstArgumentOrNull, Max, nullptr},
    {sftMin, u"MIN", u"MIN", Plain, 1, kNoParameters, kNoDefaults, kFirstArgumentOrNull, Min, nullptr},
    {sftFirst, u"FIRST", u"FIRST", Plain, 1, kNoParameters, kNoDefaults, kFirstArgumentOrNull, First, nullptr},
    {sftLast, u"LAST", u"LAST", Plain, 1, kNoParameters, kNoDefaults, kFirstArgumentOrNull, Last, nullptr},
    {sftAvg, u"AVG", u"AVG", Plain, 1, kNoParameters, kNoDefaults, kAverage, Avg, nullptr},
    {sftSum, u"SUM", u"SUM", Plain, 1, kNoParameters, kNoDefaults, kSum, Sum, nullptr},
    {sftCount, u"COUNT", u"COUNT", Own, 1, kNoParameters, kNoDefaults, kCount, Count, nullptr},
    // Identifiers without a computation: no SQL text reaches them.
    {sftMaxN, u"MAXN", u"MAXN", Plain, 1, kNoParameters, kNoDefaults, kFirstArgumentOrNull, NoRunningValue, nullptr},
    {sftMinN, u"MINN", u"MINN", Plain, 1, kNoParameters, kNoDefaults, kFirstArgumentOrNull, NoRunningValue, nullptr},
    {sftPick, u"PICK", u"PICK", Plain, 1, kNoParameters, kNoDefaults, kFirstArgument, NoRunningValue, nullptr},
    {sftFullTextRank, u"FULLTEXTRANK", u"FullTextRank", Plain, 1, kNoParameters, kNoDefaults, kRank, None, nullptr},
    // Numbers.
    {sftCeiling, u"CEILING", u"Ceil", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None,
     VN_UNARY(DataFuncCeil)},
    {sftFloor, u"FLOOR", u"Floor", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None,
     VN_UNARY(DataFuncFloor)},
    {sftLog, u"LOG", u"Log", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None, VN_UNARY(DataFuncLog)},
    {sftAbs, u"ABS", u"Abs", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None, VN_UNARY(DataFuncAbs)},
    {sftExp, u"EXP", u"Exp", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None, VN_UNARY(DataFuncExp)},
    {sftFrac, u"FRAC", u"Frac", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None, VN_UNARY(DataFuncFrac)},
    {sftInt, u"INT", u"Int", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None, VN_UNARY(DataFuncInt)},
    {sftSqrt, u"SQRT", u"Sqrt", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None, VN_UNARY(DataFuncSqrt)},
    {sftRound, u"ROUND", u"Round", Plain, 2, Parameters({ctFloat}), kNoDefaults, kReal, None,
     VN_BINARY(DataFuncRound)},
    {sftRealVal, u"REALVAL", u"RealVal", Plain, 1, Parameters({ctFloat}), kNoDefaults, kReal, None,
     VN_UNARY(DataFuncRealVal)},
    {sftDigitStr, u"DIGITSTR", u"DigitStr", Plain, 1, Parameters({ctFloat}), kNoDefaults, kShortText, None,
     VN_UNARY(DataFuncDigitStr)},
    {sftRandom, u"RANDOM", u"Random", Plain, 1, Parameters({ctInt64}), kNoDefaults, kRandom, None,
     VN_UNARY(DataFuncRandom)},
    {sftStr, u"STR", u"Str", Plain, 1,
     Parameters({ctFloat, ctInt64, ctInt64, ctWideString, ctWideString, ctWideString}), kStrDefaults, kNumberText,
     None, [](TQdbDataValue& R, const TArguments& A, const TQdbDataType* T) {
       DataFuncStr(R, A[0], A[1], A[2], A[3], A[4], A[5], T);
     }},
    // Texts.
    {sftUpper, u"UPPER", u"UPPER", Plain, 1, Parameters({ctWideString}), kNoDefaults, kFirstArgument, None,
     [](TQdbDataValue& R, const TArguments& A, const TQdbDataType* T) {
       T->CalculateWith(duoStringUpper, R, *A[0].Value, A[0].Type);
     }},
    {sftLower, u"LOWER", u"LOWER", Plain, 1, Parameters({ctWideString}), kNoDefaults, kFirstArgument, None,
     [](TQdbDataValue& R, const TArguments& A, const TQdbDataType* T) {
       T->CalculateWith(duoStringLower, R, *A[0].Value, A[0].Type);
     }},
    {sftLen, u"CHAR_LENGTH", u"Length", Plain, 1, Parameters({ctWideString}), kNoDefaults, kLength, None,
     VN_UNARY(DataFuncLength)},
    {sftChar_Length, u"CHAR_LENGTH", u"Length", Plain, 1, Parameters({ctWideString}), kNoDefaults, kLength, None,
     VN_UNARY(DataFuncLength)},
    {sftChr, u"CHR", u"Chr", Plain, 1, Parameters({ctInt64}), kNoDefaults, kCharacter, None, VN_UNARY(DataFuncChr)},
    {sftSubString, u"SUBSTRING", u"SubString", Own, 2, Parameters({ctWideString, ctInt64, ctInt64}),
     kSubStringDefaults, kFirstArgument, None, VN_TERNARY(DataFuncSubString)},
    {sftTrimBoth, u"TRIM", u"Trim", Own, 1, Parameters({ctWideString}), kTrimDefaults, kFirstArgument, None,
     VN_BINARY(DataFuncTrimBoth)},
    {sftTrimLeading, u"TRIM", u"LTrim", Own, 1, Parameters({ctWideString}), kTrimDefaults, kFirstArgument, None,
     VN_BINARY(DataFuncLTrim)},
    {sftTrimTrailing, u"TRIM", u"RTrim", Own, 1, Parameters({ctWideString}), kTrimDefaults, kFirstArgument, None,
     VN_BINARY(DataFuncRTrim)},
    {sftExchange, u"EXCHANGE", u"Exchange", Plain, 3, Parameters({ctWideString, ctWideString}), kNoDefaults,
     kFirstArgument, None, VN_TERNARY(DataFuncExchange)},
    {sftFillStr, u"FILLSTR", u"FillStr", Plain, 3, Parameters({ctWideString, ctWideString, ctInt64}), kNoDefaults,
     kFirstArgument, None, VN_TERNARY(DataFuncFillStr)},
    {sftNTimes, u"NTIMES", u"NTimes", Plain, 2, Parameters({ctWideString, ctInt64}), kNoDefaults, kShortText, None,
     VN_BINARY(DataFuncNTimes)},
    {sftLikeLower, u"LIKELOWER", u"LikeLower", Plain, 1, Parameters({ctWideString}), kNoDefaults, kFirstArgument,
     None, [](TQdbDataValue& R, const TArguments& A, const TQdbDataType* T) { LikeBound(R, A, T, false); }},
    {sftLikeUpper, u"LIKEUPPER", u"LikeUpper", Plain, 1, Parameters({ctWideString}), kNoDefaults, kFirstArgument,
     None, [](TQdbDataValue& R, const TArguments& A, const TQdbDataType* T) { LikeBound(R, A, T, true); }},
    // Dates and times: EXTRACT's parts and the current moment.
    {sftExtractYear, u"YEAR", u"Year", Extract, 1, Parameters({ctDateTime}), kNoDefaults, kDatePart, None,
     VN_UNARY(DataFuncYear)},
    {sftExtractMonth, u"MONTH", u"Month", Extract, 1, Parameters({ctDateTime}), kNoDefaults, kDatePart, None,
     VN_UNARY(DataFuncMonth)},
    {sftExtractDay, u"DAY", u"DAY", Extract, 1, Parameters({ctDateTime}), kNoDefaults, kDatePart, None,
     VN_UNARY(DataFuncDay)},
    {sftExtractWeekDay, u"WEEKDAY", u"WeekDayNo", Extract, 1, Parameters({ctDateTime}), kNoDefaults, kDatePart,
     None, VN_UNARY(DataFuncWeekDayNo)},
    {sftExtractWeekDayName, u"WEEKDAYNAME", u"DayOfWeek", Extract, 1, Parameters({ctDateTime}), kNoDefaults,
     kDayName, None, VN_UNARY(DataFuncDayOfWeek)},
    {sftExtractHour, u"HOUR", u"Hour", Extract, 1, Parameters({ctDateTime}), kNoDefaults, kDatePart, None,
     VN_UNARY(DataFuncHour)},
    {sftExtractMillisecond, u"MILLISECOND", u"Millisecond", Extract, 1, Parameters({ctDateTime}), kNoDefaults,
     kDatePart, None, VN_UNARY(DataFuncMillisecond)},
    {sftExtractMinute, u"MINUTE", u"Minute", Extract, 1, Parameters({ctDateTime}), kNoDefaults, kDatePart, None,
     VN_UNARY(DataFuncMinute)},
    {sftExtractSecond, u"SECOND", u"Second", Extract, 1, Parameters({ctDateTime}), kNoDefaults, kDatePart, None,
     VN_UNARY(DataFuncSecond)},
    {sftExtractWeek, u"WEEK", u"Week", Extract, 1, Parameters({ctDateTime}), kNoDefaults, kDatePart, None,
     VN_UNARY(DataFuncWeek)},
    {sftCurrent_Date, u"CURRENT_DATE", u"Today", Plain, 0, kNoParameters, kNoDefaults, kDate, None,
     VN_NULLARY(DataFuncToday)},
    {sftCurrent_Time, u"CURRENT_TIME", u"Now", Plain, 0, kNoParameters, kNoDefaults, kTime, None,
     VN_NULLARY(DataFuncNow)},
    {sftCurrent_Timestamp, u"CURRENT_TIMESTAMP", u"CombineDateTime(Today, Now)", Plain, 0, kNoParameters,
     kNoDefaults, kTimestamp, None, VN_NULLARY(DataFuncCurrentTimestamp)},
    // Computed by its own class (TSqlCurrentRecordIdFunction).
    {sftCurrentRecordId, u"CURRENTRECORDID", u"CurrentRecordId", Plain, 1, Parameters({ctInt64}), kNoDefaults,
     kFirstArgument, None, nullptr},
};

#undef VN_UNARY
#undef VN_BINARY
#undef VN_TERNARY
#undef VN_NULLARY

// Returns nullptr for an identifier without a row, such as sftCast, so users of FDescription have
// to test it. A found row lives in static storage and can be shared by clones.
const TSqlFunctionDescription* FindDescription(TFunctionId Id) {
  for (const auto& description : kFunctions)
    if (description.Id == Id) return &description;
  return nullptr;
}

}  // namespace

// ----- TSqlStdFunction -----

TSqlStdFunction::TSqlStdFunction(TFunctionId SqlFunction)
    : FSqlFunction(SqlFunction), FDescription(FindDescription(SqlFunction)) {}

TSqlStdFunction::~TSqlStdFunction() = default;

// FWrittenArguments is carried over so that the clone's text still leaves out appended defaults.
// What Prepare finds in the argument tree, the in-place factor and the literal flag, is not copied
// here; preparing the clone sets it for the clone's own arguments.
TSqlStdFunction::TSqlStdFunction(const TSqlStdFunction& Source)
    : TQdbFunction(Source),
      FSqlFunction(Source.FSqlFunction),
      FDescription(Source.FDescription),
      FWrittenArguments(Source.FWrittenArguments),
      FDataType1(Source.FDataType1),
      FDataType2(Source.FDataType2) {}

std::unique_ptr<TQdbFunction> TSqlStdFunction::Clone() const {
  return std::unique_ptr<TQdbFunction>(new TSqlStdFunction(*this));
}

TSqlAggregation TSqlStdFunction::Aggregation() const {
  return FDescription != nullptr ? FDescription->Aggregation : TSqlAggregation::None;
}

// Also true for MAXN, MINN and PICK, which are marked NoRunningValue: their argument is computed
// for each row, but nothing is accumulated.
bool TSqlStdFunction::IsAggregation() const { return Aggregation() != TSqlAggregation::None; }

// Tells whether the rows of a group may be fed in any order without changing the result. FIRST and
// LAST depend on the order by definition, and AVG adds floats, whose rounding depends on it.
bool TSqlStdFunction::AggregatesInAnyOrder() const {
  const TQdbExpression* argument = GetArgument(0);
  const TQdbDataType* type = argument != nullptr ? argument->DataType() : nullptr;
  const bool whole = type != nullptr && IsIntegerColumnType(type->ColumnType());
  switch (Aggregation()) {
    case TSqlAggregation::Count:
      return true;
    // On a tie the earlier value stays. Equal whole numbers cannot be told apart, so order matters
    // to them no more; for other types the answer is no.
    case TSqlAggregation::Min: case TSqlAggregation::Max:
      return whole;
    // Addends narrower than 64 bits are summed in a 64-bit total. ctInt64 addends are excluded
    // because a partial sum might overflow in one order and not in another. FDataType1 is null
    // before preparation, which also gives false.
    case TSqlAggregation::Sum:
      return whole && type->ColumnType() != ctInt64 && FDataType1 != nullptr &&
             IsIntegerColumnType(FDataType1->ColumnType());
    default:
      return false;
  }
}

// Any position outside the table, like a function without a row, reads as "no declared type"
// instead of failing.
int16_t TSqlStdFunction::GetParameterColumnType(int ParamIndex) const {
  if (FDescription == nullptr || ParamIndex < 0 || ParamIndex >= kMaxArguments) return kNoParameterType;
  return FDescription->Parameters[ParamIndex];
}

// The order matters: arguments are counted first, then the written ones prepared, then defaults
// appended, and only then is the result type derived, since it depends on the first argument's
// prepared type.
void TSqlStdFunction::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                              const TCheckForOuterReferenceEvent& OuterReference) {
  // A function written without its brackets has no arguments.
  const int minimum = FDescription != nullptr ? FDescription->MinimumArguments : 1;
  if (ArgumentCount() < minimum) throw EQdbEngine(TQdbEngineCode::NotEnoughArguments);
  // Recorded at the first preparation only, because later ones also see the appended defaults.
  // SUBSTRING(a FROM b) stays at 2 although it holds 3 arguments afterwards, so its text does not
  // gain a FOR part.
  if (FWrittenArguments < 0) FWrittenArguments = ArgumentCount();
  TQdbFunction::Prepare(Context, Options, OuterReference);
  if (FDescription != nullptr)
    for (int i = ArgumentCount(); i < kMaxArguments && FDescription->Defaults[i].Text != nullptr; ++i) {
      const TDefaultArgument& value = FDescription->Defaults[i];
      auto argument = TQdbExpression::CreateLiteral(value.Text, value.Type);
      // The base class has already prepared the written arguments, so each appended one is
      // prepared here. When Prepare runs again, the loop starts behind the defaults and adds none
      // twice.
      argument->Prepare(Context, Options, OuterReference);
      AddArgument(std::move(argument));
    }
  SetResultType();
  // An aggregated literal (COUNT(*) counts the literal 1) is computed at the first row only.
  FLiteralArgument = IsAggregation() && ArgumentCount() > 0 && GetArgument(0)->IsLiteral();
  // An empty value tells CalcAggregations that the literal still has to be computed; without this,
  // a value from an earlier preparation would be reused.
  if (FLiteralArgument) GetArgument(0)->ResultValue = TQdbDataValue{};
  FInPlaceFactor = InPlaceColumn();
  // Remembered so that BoundArgument can notice when the argument has been exchanged and the
  // factor pointer no longer belongs to it.
  FInPlaceArgument = FInPlaceFactor != nullptr ? GetArgument(0) : nullptr;
}

// A function without a description takes its first argument's type. FDataType1, the type of the
// running value, equals the result type; AVG additionally counts its rows in FDataType2.
void TSqlStdFunction::SetResultType() {
  const TQdbDataType* arg0 = ArgumentCount() > 0 ? GetArgument(0)->DataType() : nullptr;
  const bool nullable = arg0 != nullptr && arg0->Nullable();
  FResultType = FDescription != nullptr ? FDescription->Result(arg0, nullable) : arg0;
  if (Aggregation() == TSqlAggregation::Avg) FDataType2 = NumberType(ctLongInt, false);
  FDataType1 = FResultType;
}

void TSqlStdFunction::ResetAggregations() {
  TQdbFunction::ResetAggregations();
  // Before preparation there is no type to set a starting value with, so the state is left
  // untouched.
  if (FDataType1 == nullptr) return;
  *FState = TQdbAggregationState{};
  // NULL stands for "no value yet" and makes the first value be taken over instead of compared or
  // added. COUNT and AVG's row counter start at 0 instead. The cleared state holds no fast number,
  // so the first row goes through the column type.
  switch (Aggregation()) {
    case TSqlAggregation::Max: case TSqlAggregation::Min: case TSqlAggregation::Sum: case TSqlAggregation::First:
    case TSqlAggregation::Last:
      FDataType1->SetNull(FState->Value1);
      break;
    case TSqlAggregation::Avg:
      FDataType1->SetNull(FState->Value1);
      FDataType2->SetInteger(FState->Value2, 0);
      break;
    case TSqlAggregation::Count:
      FDataType1->SetInteger(FState->Value1, 0);
      break;
    default:
      break;
  }
}

// Finds the column an aggregation may read straight from the record, without calculating its
// argument. That works only for a bare column whose field type is the very type object of the
// argument; types are shared, so comparing pointers suffices. In any other case nullptr leads to
// the ordinary calculation.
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

const TQdbDataValue* TSqlStdFunction::BoundArgument() const {
  // The factor reads in place only while it still is a column of its type (it may have turned
  // into an outer reference since it was found).
  if (FInPlaceFactor == nullptr || GetArgument(0) != FInPlaceArgument) return nullptr;
  // This may still be nullptr for a particular row; CalcAggregations then calculates the argument
  // for that row.
  return FInPlaceFactor->ValueInPlace();
}

// Chooses which of the two types performs the addition: the running value's type if it can,
// otherwise the addend's. The choice is kept for the last pair of types, so the lookup is not
// repeated for each row. A result of nullptr is remembered too and sends AddToRunningValue to the
// general Calculate.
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

// The fast path of SUM and COUNT: adds to a plain 64-bit number in place of a typed value. False
// means nothing was added and Value1 is up to date again, so the caller must add through the type.
// That happens on the first row, on 64-bit overflow, and when a count would pass 2147483647.
bool TSqlStdFunction::AddToNumber(int64_t Addend) {
  // Beyond 32 bits a count is left to its type, which knows its range.
  constexpr int64_t kCountLimit = INT32_MAX;
  int64_t result = 0;
  if (FState->HoldsNumber && !__builtin_add_overflow(FState->Number, Addend, &result) &&
      (Aggregation() != TSqlAggregation::Count || result <= kCountLimit)) {
    FState->Number = result;
    return true;
  }
  TakeNumber();
  return false;
}

// Writes the fast number back into Value1. While HoldsNumber is set, Value1 is out of date, so
// this has to run before anything reads it.
void TSqlStdFunction::TakeNumber() {
  if (!FState->HoldsNumber) return;
  FState->HoldsNumber = false;
  FDataType1->SetInteger(FState->Value1, FState->Number);
}

// The counterpart of TakeNumber: moves a whole-number running value into the fast number so that
// the next rows can use AddToNumber. Values that are empty, NULL, references or not whole numbers
// stay in Value1.
void TSqlStdFunction::HoldNumber() {
  TQdbDataValue& value1 = FState->Value1;
  if (FState->HoldsNumber || !IsIntegerColumnType(FDataType1->ColumnType()) || TQdbDataType::IsReference(value1) ||
      TQdbDataType::IsEmpty(value1) || FDataType1->IsNull(value1))
    return;
  FState->Number = FDataType1->GetInteger(value1);
  FState->HoldsNumber = true;
}

void TSqlStdFunction::AddToRunningValue(const TQdbDataValue& Value, const TQdbDataType* Type) {
  TQdbDataValue& running = FState->Value1;
  // The sum is built in a separate value because the running value is itself an operand; it is
  // replaced once the addition has succeeded.
  TQdbDataValue result;
  if (const TQdbDataType* adder = Adder(Type); adder != nullptr)
    adder->CalculateWith(dboPlus, running, Value, result, FDataType1, Type, FDataType1);
  else
    TQdbDataType::Calculate(dboPlus, running, Value, result, FDataType1, Type, FDataType1);
  running = std::move(result);
}

// Feeds the current row to the aggregation. The value comes from the record in place, from a
// literal computed at an earlier row, or from calculating the argument, in that order of
// preference.
void TSqlStdFunction::CalcAggregations() {
  if (!IsAggregation()) {
    TQdbFunction::CalcAggregations();
    return;
  }
  TQdbExpression& argument = *GetArgument(0);
  const TQdbDataValue* bound = FLiteralArgument ? nullptr : BoundArgument();
  if (bound == nullptr && !(FLiteralArgument && !TQdbDataType::IsEmpty(argument.ResultValue))) {
    TQdbRltnIdxSet used;
    // Cleared first so that the previous row's value cannot linger in the result.
    argument.ResultValue = TQdbDataValue{};
    argument.Calculate(argument.ResultValue, used);
  }
  const TQdbDataValue& value = bound != nullptr ? *bound : argument.ResultValue;
  const TQdbDataType* type = argument.DataType();
  // NULL is skipped by all aggregations: COUNT(a) counts only present values, FIRST and LAST mean
  // the first and last present value, and AVG does not divide by such rows. COUNT(*) counts every
  // row because its literal 1 is not NULL.
  if (type->IsNull(value)) return;
  TQdbDataValue& value1 = FState->Value1;
  auto take = [&] {
    // Replaces the running value by this row's, converted to the running type; AVG over whole
    // numbers thus starts as a float.
    value1 = TQdbDataValue{};
    TQdbDataType::Convert(value, value1, type, FDataType1, false);
  };
  auto add = [&] {
    if (FDataType1->IsNull(value1)) return take();
    AddToRunningValue(value, type);
  };
  // A present whole-number counter counts on in place, as its type would.
  auto increment = [](TQdbDataValue& Counter, const TQdbDataType* CounterType) {
    // A counter that is a reference, NULL, not a whole number or already at the 64-bit maximum is
    // left to its type's own increment.
    if (IsIntegerColumnType(CounterType->ColumnType()) && !TQdbDataType::IsReference(Counter) &&
        !CounterType->IsNull(Counter))
      if (const int64_t count = CounterType->GetInteger(Counter); count < INT64_MAX) {
        CounterType->SetInteger(Counter, count + 1);
        return;
      }
    // The increment needs its operand apart from its destination, hence the copy.
    const TQdbDataValue before = Counter;
    CounterType->CalculateWith(duoInc, Counter, before, CounterType);
  };
  switch (Aggregation()) {
    case TSqlAggregation::Max:
      // The comparison is strict, so among equal values the earliest one is kept. MIN does the
      // same in the other direction.
      if (FDataType1->IsNull(value1) || TQdbDataType::Compare(value1, value, FDataType1, type, 0) == cmpLess)
        take();
      break;
    case TSqlAggregation::Min:
      if (FDataType1->IsNull(value1) || TQdbDataType::Compare(value1, value, FDataType1, type, 0) == cmpGreater)
        take();
      break;
    case TSqlAggregation::First:
      if (FDataType1->IsNull(value1)) take();
      break;
    case TSqlAggregation::Last:
      take();
      break;
    case TSqlAggregation::Sum:
      // Summing 5 and 7: the first row finds no fast number, takes 5 into Value1 and holds it; the
      // second adds 7 to the held number, giving 12, which DoCalculate later writes back. After an
      // overflow the addition goes through the type, and HoldNumber then resumes the fast path if
      // it can.
      if (IsIntegerColumnType(type->ColumnType()) && AddToNumber(type->GetInteger(value))) break;
      add();
      if (IsIntegerColumnType(type->ColumnType())) HoldNumber();
      break;
    case TSqlAggregation::Avg:
      add();
      // Counts the same non-NULL rows that were added, which keeps the divisor in step with the
      // sum.
      increment(FState->Value2, FDataType2);
      break;
    case TSqlAggregation::Count:
      // The first row of a group is counted through the type, which turns 0 into 1; HoldNumber
      // then lets later rows use the fast number.
      if (AddToNumber(1)) break;
      increment(value1, FDataType1);
      HoldNumber();
      break;
    default:  // MAXN, MINN and PICK keep no running value
      break;
  }
}

// An aggregation answers from its state and evaluates no argument here; a scalar function
// evaluates its arguments and passes them to the table's computation.
void TSqlStdFunction::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  switch (Aggregation()) {
    case TSqlAggregation::None:
      break;
    case TSqlAggregation::Avg:
      // An empty Value1 means the state was not set up, so it is reset here and the function
      // answers as for a group without rows.
      if (TQdbDataType::IsEmpty(FState->Value1)) ResetAggregations();
      // Without values the average is NULL, which also avoids dividing by a count of 0. For 2, 4
      // and NULL the state holds 6 and 2, giving 3.
      if (FDataType1->IsNull(FState->Value1))
        FResultType->SetNull(CalcResult);
      else
        TQdbDataType::Calculate(dboDivide, FState->Value1, FState->Value2, CalcResult, FDataType1, FDataType2,
                                FResultType);
      return;
    case TSqlAggregation::NoRunningValue:
      return;  // no computation: the result stays as it was
    default:
      if (TQdbDataType::IsEmpty(FState->Value1)) ResetAggregations();
      // Needed before Value1 is read. Reading does not end the aggregation: the next row adds
      // through the type and holds the number again.
      TakeNumber();
      FResultType->Assign(CalcResult, FState->Value1, FDataType1);
      return;
  }
  if (FDescription == nullptr) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, SqlText());
  if (FDescription->Compute == nullptr) return;  // no computation: the result stays as it was
  // When this returns false, the computation is skipped and CalcResult stays as CalculateArguments
  // left it.
  if (!CalculateArguments(CalcResult, RltnIdxs)) return;
  // Places beyond the supplied arguments stay without a value, which is how a computation
  // recognises a missing optional argument, as LikeBound does with the escape.
  TArguments arguments{};
  for (int i = 0; i < std::min(ArgumentCount(), kMaxArguments); ++i) {
    const TQdbExpression* argument = GetArgument(i);
    // Refers to the argument's own result without copying it, so a computation must not keep the
    // pointer after it returns.
    arguments[i] = TQdbDataArg{&argument->ResultValue, argument->DataType()};
  }
  FDescription->Compute(CalcResult, arguments, FResultType);
}

std::u16string TSqlStdFunction::WrittenArgument(int Index, bool Sql) const {
  // A negative count means the function was not prepared yet; no defaults have been appended then,
  // so all present arguments are written ones.
  const int written = FWrittenArguments < 0 ? ArgumentCount() : FWrittenArguments;
  const TQdbExpression* argument = Index < written ? GetArgument(Index) : nullptr;
  if (argument == nullptr) return {};
  return Sql ? argument->SqlText() : argument->QplText();
}

// Writes the function in SQL or in filter notation from its written arguments, so that defaults
// added by preparation do not appear. A function without a description throws, which is why CAST
// supplies texts of its own.
std::u16string TSqlStdFunction::Text(bool Sql) const {
  if (FDescription == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"SQL function text");
  const int written = FWrittenArguments < 0 ? ArgumentCount() : FWrittenArguments;
  auto a = [&](int Index) { return WrittenArgument(Index, Sql); };
  const std::u16string name = Sql ? FDescription->Sql : FDescription->Easy;
  switch (FDescription->Notation) {
    case TNotation::Plain: {
      // Covers CURRENT_DATE and its like, which are written without brackets.
      if (written == 0) return name;
      std::u16string text = name + u"(";
      for (int i = 0; i < written; ++i) text += (i > 0 ? u", " : u"") + a(i);
      return text + u")";
    }
    case TNotation::Extract:
      // The same function reads EXTRACT(YEAR FROM d) in SQL and Year(d) in filter notation.
      return Sql ? u"EXTRACT(" + name + u" FROM " + a(0) + u")" : name + u"(" + a(0) + u")";
    case TNotation::Own:
      break;
  }
  if (FSqlFunction == sftCount) {
    // COUNT(*) is held as a count of a literal, so any literal argument is written back as "*".
    // Filter notation shows the literal itself.
    if (Sql && written > 0 && GetArgument(0)->IsLiteral()) return u"COUNT(*)";
    return name + u"(" + a(0) + u")";
  }
  if (FSqlFunction == sftSubString) {
    if (Sql) return u"SUBSTRING(" + a(0) + u" FROM " + a(1) + (written > 2 ? u" FOR " + a(2) : u"") + u")";
    // Filter notation expresses the substring by cutting from both ends. For 'abcdef' FROM 3 FOR
    // 2, RightStr takes 6 - 3 + 1 = 4 characters, 'cdef', and LeftStr keeps 'cd'. The source text
    // appears twice in the result.
    const std::u16string rest = u"RightStr(" + a(0) + u", Length(" + a(0) + u") - " + a(1) + u" + 1)";
    return written > 2 ? u"LeftStr(" + rest + u"," + a(2) + u")" : rest;
  }
  // TRIM: the characters default to the empty text.
  const std::u16string c = written > 1 ? a(1) : Sql ? SqlQuoted(u"") : QuoteLiteralW(u"");
  // SQL names the characters before the source, while the arguments hold the source first; hence
  // the reversed order of c and a(0).
  if (Sql) {
    const char16_t* how = FSqlFunction == sftTrimBoth      ? u"BOTH "
                          : FSqlFunction == sftTrimLeading ? u"LEADING "
                                                           : u"TRAILING ";
    return u"TRIM(" + std::u16string(how) + c + u" FROM " + a(0) + u")";
  }
  // Trimming both sides is written as two nested calls, so the Easy name of this table row is not
  // used here.
  if (FSqlFunction == sftTrimBoth) return u"LTrim(RTrim(" + a(0) + u", " + c + u"), " + c + u")";
  return name + u"(" + a(0) + u", " + c + u")";
}

std::u16string TSqlStdFunction::SqlText() const { return Text(true); }
std::u16string TSqlStdFunction::EasyText() const { return Text(false); }

// ----- TSqlCastFunction -----

TSqlCastFunction::TSqlCastFunction(std::unique_ptr<TQdbSqlColumnDefinition> TargetType)
    : TSqlStdFunction(sftCast), FTargetType(std::move(TargetType)) {}

TSqlCastFunction::~TSqlCastFunction() = default;

// The target definition is owned by each function, so the clone gets a copy of its own.
TSqlCastFunction::TSqlCastFunction(const TSqlCastFunction& Source)
    : TSqlStdFunction(Source),
      FTargetType(std::make_unique<TQdbSqlColumnDefinition>(*Source.FTargetType)),
      FReverseConversion(Source.FReverseConversion) {}

std::unique_ptr<TQdbFunction> TSqlCastFunction::Clone() const {
  return std::unique_ptr<TQdbFunction>(new TSqlCastFunction(*this));
}

// Goes straight to TQdbFunction's preparation, because CAST has no table row to take defaults or a
// result type from. The conversion is chosen here once, so that an impossible pair of types fails
// before any row is read.
void TSqlCastFunction::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                               const TCheckForOuterReferenceEvent& OuterReference) {
  if (ArgumentCount() < 1) throw EQdbEngine(TQdbEngineCode::NotEnoughArguments);
  TQdbFunction::Prepare(Context, Options, OuterReference);
  FResultType = FTargetType->GetDataType();
  const TQdbDataType* from = GetArgument(0)->DataType();
  if (FResultType == nullptr)
    throw ESqlCommand(TQdbEngineCode::TypeMismatch, from->GetSqlName() + u"->?");
  // The target type's own conversion is preferred. Only if it cannot read the source type is the
  // source asked to convert itself, and FReverseConversion tells DoCalculate which of the two to
  // call.
  if (FResultType->CanConvertFrom(from, true))
    FReverseConversion = false;
  else if (from->CanConvertTo(FResultType, true))
    FReverseConversion = true;
  else
    throw ESqlCommand(TQdbEngineCode::TypeMismatch,
                      from->GetSqlName() + u"->" + FResultType->GetSqlName());
}

void TSqlCastFunction::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  if (!CalculateArguments(CalcResult, RltnIdxs)) return;
  const TQdbExpression& argument = *GetArgument(0);
  // Converted into a separate value, so a conversion that fails midway leaves nothing of itself in
  // the result.
  TQdbDataValue converted;
  try {
    if (FReverseConversion)
      argument.DataType()->ConvertTo(argument.ResultValue, converted, FResultType);
    else
      FResultType->ConvertFrom(converted, argument.ResultValue, argument.DataType());
  } catch (const EQdbEngine&) {
    // A value that cannot be converted does not fail the statement: it yields NULL or the default
    // of the target type. Exceptions of other kinds still pass through.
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
// Gives an empty name for a type that SqlTypeNames does not list.
std::u16string SqlTypeName(TQdbSqlType Type) {
  for (const auto& name : SqlTypeNames())
    if (name.SqlType == Type) return std::u16string(name.Name);
  return {};
}
}  // namespace

std::u16string TSqlCastFunction::SqlText() const {
  std::u16string type = SqlTypeName(FTargetType->SqlType());
  switch (FTargetType->SqlType()) {
    // Only the four character types carry a length in brackets; the others are written by name
    // alone.
    case sqlChar: case sqlVarChar: case sqlWChar: case sqlVarWChar: {
      const std::string size = std::to_string(FTargetType->Size());
      type += u"(" + std::u16string(size.begin(), size.end()) + u")";
      break;
    }
    default:
      break;
  }
  return u"CAST(" + WrittenArgument(0, true) + u" AS " + type + u")";
}

std::u16string TSqlCastFunction::EasyText() const {
  // The type may be unknown when the text is asked for, since only Prepare rejects such a target;
  // its name is then left empty.
  const TQdbDataType* type = FTargetType->GetDataType();
  return u"(" + WrittenArgument(0, false) + u" AS " + (type ? type->GetQplName() : u"") + u")";
}

// ----- TSqlCurrentRecordIdFunction -----

TSqlCurrentRecordIdFunction::TSqlCurrentRecordIdFunction(TQdbSqlCatalog& Catalog)
    : TSqlStdFunction(sftCurrentRecordId), FCatalog(&Catalog) {}

// The clone refers to the same catalogue, which is held by plain pointer and so has to outlive the
// function and its clones.
std::unique_ptr<TQdbFunction> TSqlCurrentRecordIdFunction::Clone() const {
  return std::unique_ptr<TQdbFunction>(new TSqlCurrentRecordIdFunction(*this));
}

// The argument names a table, not a value, so it is not prepared: that would look the name up as a
// column. Nor is the base class's preparation called, which would do so.
void TSqlCurrentRecordIdFunction::Prepare(TQdbSqlContext&, TQdbPrepareOptions,
                                          const TCheckForOuterReferenceEvent&) {
  if (ArgumentCount() < 1) throw EQdbEngine(TQdbEngineCode::NotEnoughArguments);
  if (FTableName.empty()) {
    // A simple factor supplies its column name or literal, so the table can be given either way;
    // for anything else the SQL text serves as the name. It is determined once and kept.
    const auto* table = dynamic_cast<const TQdbSimpleFactor*>(GetArgument(0)->FirstFactor());
    FTableName = table != nullptr ? table->ColumnNameOrLiteral() : GetArgument(0)->SqlText();
  }
  if (FCatalog->FindRelation(FTableName) == nullptr)
    throw EQdbEngine(TQdbEngineCode::TableNotFound, FTableName);
  FResultType = TQdbDataType::GetDataType(ctLongInt, false, kFunctionLevel);
}

void TSqlCurrentRecordIdFunction::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet&) {
  // Looked up anew at each calculation instead of keeping the pointer from Prepare, so a relation
  // no longer in the catalogue is reported as not found.
  TQdbRelation* relation = FCatalog->FindRelation(FTableName);
  if (relation == nullptr) throw EQdbEngine(TQdbEngineCode::TableNotFound, FTableName);
  // A failed read is the expression's failure (recorded by the relation), not record id 0.
  const TQdbEngineResult next = relation->ReadNextRecordId();
  if (next.Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
  // The current id is one below the next: 42 gives 41, and 1 gives 0. The clamp keeps a next id of
  // 0 from giving -1, and widening before the subtraction keeps it from wrapping.
  FResultType->SetInteger(CalcResult, std::max<int64_t>(0, int64_t(next.Value()) - 1));
}

std::u16string TSqlCurrentRecordIdFunction::SqlText() const {
  return u"CURRENTRECORDID(" + (FTableName.empty() ? WrittenArgument(0, true) : FTableName) + u")";
}

// ----- TQdbSqlCaseOperation -----

TQdbSqlCaseOperation::~TQdbSqlCaseOperation() = default;

// Both lists are cloned in order, because a WHEN belongs to the THEN at the same index and an ELSE
// follows as the last expression.
TQdbSqlCaseOperation::TQdbSqlCaseOperation(const TQdbSqlCaseOperation& Source)
    : TQdbFactor(Source) {
  for (const auto& c : Source.FWhenConditions) FWhenConditions.push_back(c->Clone());
  for (const auto& e : Source.FThenExpressions) FThenExpressions.push_back(e->Clone());
}

std::unique_ptr<TQdbFactor> TQdbSqlCaseOperation::Clone() const {
  return std::unique_ptr<TQdbFactor>(new TQdbSqlCaseOperation(*this));
}

// Names the tables of the THEN and ELSE expressions, separated by commas; expressions without
// tables add no empty entry.
std::u16string TQdbSqlCaseOperation::InvolvedTables() const {
  std::u16string text;
  for (const auto& e : FThenExpressions) {
    const std::u16string tables = e->InvolvedTables();
    if (tables.empty()) continue;
    if (!text.empty()) text += u",";
    text += tables;
  }
  return text;
}

void TQdbSqlCaseOperation::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                   const TCheckForOuterReferenceEvent& OuterReference) {
  for (auto& c : FWhenConditions) c->Prepare(Context, Options, OuterReference);
  // Starting afresh lets a repeated preparation derive the type from the branches as they are now,
  // not from the previous outcome.
  FDataType = nullptr;
  for (auto& e : FThenExpressions) {
    e->Prepare(Context, Options, OuterReference);
    if (FDataType == nullptr) {
      FDataType = e->DataType();
      continue;
    }
    // The common type is widened branch by branch, ELSE included, so that DoCalculate can convert
    // whichever branch is chosen. Two branches without a common type are an error even if only one
    // of them could ever be reached.
    const TQdbDataType* wider = TQdbDataType::GetSuperType(FDataType, e->DataType());
    if (wider == nullptr)
      throw ESqlCommand(TQdbEngineCode::TypeMismatch,
                        FDataType->GetSqlName() + u"->" + e->DataType()->GetSqlName());
    FDataType = wider;
  }
  // Without ELSE no branch may be chosen: the result must be able to be NULL.
  if (FDataType != nullptr && !HasElse()) FDataType = FDataType->GetNullableType(true);
}

// Conditions are tried in order and the first that holds decides; later conditions and the
// expressions not chosen are not evaluated.
void TQdbSqlCaseOperation::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  TQdbExpression* selected = HasElse() ? FThenExpressions.back().get() : nullptr;
  for (size_t i = 0; i < FWhenConditions.size(); ++i) {
    // Each condition gets a set of its own, because an evaluation may assign the set instead of
    // adding to it, as the full-text predicate does. The union also keeps the relations of
    // conditions that did not hold, since they influenced the choice.
    TQdbRltnIdxSet used;
    const bool holds = FWhenConditions[i]->Evaluate(used);
    RltnIdxSetUnion(RltnIdxs, used);
    if (holds) {
      selected = FThenExpressions[i].get();
      break;
    }
  }
  TQdbDataValue value;
  if (selected == nullptr) {
    // Reached only without ELSE, the case for which Prepare made the type nullable.
    FDataType->SetNull(value);
  } else {
    selected->ResultValue = TQdbDataValue{};
    selected->Calculate(selected->ResultValue, RltnIdxs);
    // The chosen branch may have a narrower type than the whole CASE, so its value is brought to
    // the common type before the sign is applied.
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

// Each WHEN opens a Choice whose last argument is the rest of the chain. Two conditions without
// ELSE give Choice(Sel(c1), e1, Choice(Sel(c2), e2, NULL)), and the closing brackets are as many
// as the conditions.
std::u16string TQdbSqlCaseOperation::EasyText() const {
  std::u16string text = SignText();
  for (size_t i = 0; i < FWhenConditions.size(); ++i)
    text += u"Choice(Sel(" + FWhenConditions[i]->EasyText() + u"), " +
            FThenExpressions[i]->QplText() + u", ";
  text += HasElse() ? FThenExpressions.back()->QplText() : u"NULL";
  return text + std::u16string(FWhenConditions.size(), u')');
}

// The visitor sees this node before its children, then all conditions, then all result
// expressions, not WHEN and THEN in alternation.
void TQdbSqlCaseOperation::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (auto& c : FWhenConditions) c->TraverseDepthFirst(Visitor);
  for (auto& e : FThenExpressions) e->TraverseDepthFirst(Visitor);
}

void TQdbSqlCaseOperation::ReplaceAlias(std::u16string_view Alias,
                                        std::u16string_view InternalName) {
  for (auto& c : FWhenConditions) c->ReplaceAlias(Alias, InternalName);
  for (auto& e : FThenExpressions) e->ReplaceAlias(Alias, InternalName);
}
