/*
 * Holds the arithmetic expression trees of SQL statements. An expression is a term with an
 * optional rest joined by plus or minus, a term is a factor with an optional rest joined by *, /,
 * DIV or MOD, and a factor is a column, literal, parameter, function call or bracketed expression.
 * Prepare has to come before Calculate: it binds names to accessors or variables and carries data
 * types from the factors upwards. Calculate keeps intermediate values in the nodes themselves, so
 * evaluating changes the tree. Trees can also be cloned, searched, renamed and written back as
 * text.
 */
#include "engine/query/sql/trees/QdbExpression.h"

#include <algorithm>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbGuidType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/functions/QdbDataFuncs.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace {

// Number of TQdbNestingGuard objects alive in this thread; each thread has the whole depth to
// itself.
thread_local int gNestingDepth = 0;

// Literals and defaults made by the trees are not nullable and of the table level that
// SQL literals have.
constexpr int16_t kLiteralLevel = 6;
// Types that a literal's text gives by itself.
constexpr int16_t kTextTypeLevel = 9999;

// Sorted, without duplicates (built-in collation), joined by ",".
std::u16string JoinTables(std::vector<std::u16string> Names) {
  // Empty names come from columns without a table qualifier and would otherwise leave stray
  // commas.
  std::erase_if(Names, [](const std::u16string& s) { return s.empty(); });
  std::sort(Names.begin(), Names.end(), [](const std::u16string& a, const std::u16string& b) {
    return CompareTextBuiltIn(a, b) < 0;
  });
  std::u16string result;
  const std::u16string* last = nullptr;
  for (const auto& name : Names) {
    // Sorting has put equal names side by side, so a look at the last name kept is enough: b, a, b
    // becomes "a,b". The pointer stays valid because Names no longer changes here.
    if (last != nullptr && CompareTextBuiltIn(*last, name) == 0) continue;
    if (!result.empty()) result += u',';
    result += name;
    last = &name;
  }
  return result;
}

// Takes apart what JoinTables has joined, so that lists from several subtrees can be merged again.
// Empty pieces are skipped: "a,,b" adds a and b, and an empty text adds nothing.
void AddTables(std::vector<std::u16string>& Names, const std::u16string& Text) {
  size_t start = 0;
  while (start <= Text.size()) {
    const size_t comma = Text.find(u',', start);
    const size_t end = comma == std::u16string::npos ? Text.size() : comma;
    if (end > start) Names.push_back(Text.substr(start, end - start));
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
}

// DIV and MOD carry their own blanks, since as words they would otherwise run into the operands;
// the signs do without.
std::u16string TermOperatorSqlText(TQdbDataBinaryOperator Op) {
  switch (Op) {
    case dboMultiply: return u"*";
    case dboDivide: return u"/";
    case dboDiv: return u" DIV ";
    case dboMod: return u" MOD ";
    default: return u"*";
  }
}

std::u16string TermOperatorEasyText(TQdbDataBinaryOperator Op) {
  switch (Op) {
    case dboMultiply: return u" * ";
    case dboDivide: return u" / ";
    case dboDiv: return u" div ";
    case dboMod: return u" mod ";
    default: return u" * ";
  }
}

// Dot notation is tried first even with LocalFormats. Where '.' groups thousands and ',' is the
// decimal sign, "1.234,5" is rewritten to "1234.5" for the second attempt, while "1.234" has
// already been read as 1.234.
bool ParseFloat(std::u16string_view Text, bool LocalFormats, long double& Number) {
  if (TryStrToFloatDot(std::u16string(Text), Number)) return true;
  if (!LocalFormats) return false;
  const TFormatSettings& settings = FormatSettings();
  std::u16string local;
  for (char16_t ch : Text) {
    if (ch == settings.ThousandSeparator) continue;
    local += ch == settings.DecimalSeparator ? u'.' : ch;
  }
  return TryStrToFloatDot(local, Number);
}

// Date and time types are missing on purpose: LiteralSqlText quotes them itself, behind a type
// keyword.
bool IsQuotedSqlColumnType(int16_t ColumnType) {
  switch (ColumnType) {
    case ctString: case ctMemo: case ctEnum: case ctBlob: case ctWideString: case ctWideMemo:
      return true;
    default:
      return false;
  }
}

// Not the same list as for SQL: ctChar and ctGuid are quoted here, ctEnum is not.
bool IsQuotedEasyColumnType(int16_t ColumnType) {
  switch (ColumnType) {
    case ctChar: case ctString: case ctMemo: case ctBlob: case ctWideString: case ctWideMemo:
    case ctGuid:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ----- Helpers -----

TQdbNestingGuard::TQdbNestingGuard() {
  // Tested before counting up: when a constructor throws, the destructor does not run, so a count
  // already raised would never come down again.
  if (gNestingDepth >= kMaxDepth) throw EQdbEngine(TQdbEngineCode::ExpressionTooLongOrNested);
  ++gNestingDepth;
}

TQdbNestingGuard::~TQdbNestingGuard() { --gNestingDepth; }

// "Books.Title" is qualified by "Books", "Bookshop.Title" is not, because the dot must follow the
// qualifier directly. The size test comes first and keeps the index inside Name.
bool IsQualifiedBy(std::u16string_view Name, std::u16string_view Qualifier) {
  return Name.size() > Qualifier.size() && Name[Qualifier.size()] == u'.' &&
         CompareNamesBuiltIn(Name.substr(0, Qualifier.size()), Qualifier) == 0;
}

// A quote inside the text is doubled: O'Neil becomes 'O''Neil'.
std::u16string SqlQuoted(std::u16string_view Text) {
  std::u16string result = u"'";
  for (char16_t ch : Text) {
    result += ch;
    if (ch == u'\'') result += u'\'';
  }
  result += u'\'';
  return result;
}

// ColumnType alone decides how Text is read. DataType goes in and out: a type passed in is kept
// and writes the value, while nullptr is replaced by a default type for ColumnType. Text that does
// not fit raises an EQdbEngine with a code for the kind of value.
void LiteralTextToValue(std::u16string_view Text, int16_t ColumnType, TQdbDataValue& Value,
                        bool LocalFormats, const TQdbDataType*& DataType) {
  const std::u16string text(Text);
  // Fills in the caller's DataType only if there is none yet, and returns the type to write with
  // in both cases.
  auto typeOr = [&DataType](const TQdbDataType* Given) {
    if (DataType == nullptr) DataType = Given;
    return DataType;
  };
  switch (ColumnType) {
    case ctChar: case ctString: case ctMemo: case ctWideString: case ctWideMemo:
      typeOr(TQdbDataType::GetApproxStringType(ctWideString, false,
                                               static_cast<int32_t>(Text.size()), u"",
                                               kTextTypeLevel))
          ->SetWideString(Value, Text);
      return;
    case ctFloat: {
      long double number = 0;
      if (!ParseFloat(Text, LocalFormats, number))
        throw EQdbEngine(TQdbEngineCode::InvalidNumber, Text);
      typeOr(TQdbDataType::GetFloatType(ctFloat, false, 4, kTextTypeLevel))
          ->SetDouble(Value, static_cast<double>(number));
      return;
    }
    case ctBoolean: {
      const TQdbDataType* type =
          typeOr(TQdbDataType::GetDataType(ctBoolean, false, kTextTypeLevel));
      // German and English words are accepted whatever LocalFormats says; digits such as "1" are a
      // type mismatch.
      if (CompareTextBuiltIn(Text, u"Ja") == 0 || CompareTextBuiltIn(Text, u"True") == 0)
        type->SetInteger(Value, 1);
      else if (CompareTextBuiltIn(Text, u"Nein") == 0 || CompareTextBuiltIn(Text, u"False") == 0)
        type->SetInteger(Value, 0);
      else
        throw EQdbEngine(TQdbEngineCode::TypeMismatch, u"\"" + text + u"\"->" + type->GetSqlName());
      return;
    }
    case ctDate: {
      int32_t packed = 0;
      bool ok;
      if (LocalFormats) {
        TDateTime date = 0;
        ok = TryStrToDate(Text, date);
        if (ok) packed = DateTimeToQdbTimeStamp(date).Date;
      } else {
        // The fixed-format readers report success as 0, the local ones as true; hence the
        // different tests here and in the time cases below.
        ok = TryStrToPackedDate(Text, packed) == 0;
      }
      if (!ok) throw EQdbEngine(TQdbEngineCode::InvalidDate, Text);
      typeOr(TQdbDataType::GetDateTimeType(ctDate, false, 0, kTextTypeLevel))
          ->SetDate(Value, packed);
      return;
    }
    case ctEnum: {
      // An enum has no default type to fall back on, because only the given type knows the names
      // of its items.
      if (DataType == nullptr) throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, Text);
      int64_t number = 0;
      int32_t item = 0;
      // A whole number is taken as the item's number before the names are searched.
      if (TryStrToInt64W(text, number)) {
        DataType->SetInteger(Value, number);
      } else if (const auto* enumType = dynamic_cast<const TQdbEnumType*>(DataType);
                 enumType != nullptr && enumType->TryFindEnumValue(Text, item)) {
        DataType->SetInteger(Value, item);
      } else {
        throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, Text);
      }
      return;
    }
    case ctBlob: case 22: {
      // The characters are stored as they lie in memory, two bytes each: "Ab" gives 4 bytes.
      std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(Text.data()),
                                     Text.size() * sizeof(char16_t));
      typeOr(TQdbDataType::GetDataType(ColumnType, false, kTextTypeLevel))
          ->SetBytes(Value, bytes, {});
      return;
    }
    case ctRelation:
      // The text is ignored: a relation literal can only be NULL.
      typeOr(TQdbDataType::GetDataType(ctRelation, false, kTextTypeLevel))->SetNull(Value);
      return;
    case ctTime: {
      int32_t ms = 0;
      bool ok;
      if (LocalFormats) {
        TDateTime time = 0;
        ok = TryStrToTime(Text, time);
        // TryStrToTime delivers a TDateTime, of which only the time of day is used.
        if (ok) ms = DateTimeToQdbTimeStamp(time).Time;
      } else {
        ok = TryStrToTimeMs(Text, ms) == 0;
      }
      if (!ok) throw EQdbEngine(TQdbEngineCode::InvalidTime, Text);
      typeOr(TQdbDataType::GetDateTimeType(ctTime, false, 4, kTextTypeLevel))
          ->SetTime(Value, MillisecondsToTime(ms));
      return;
    }
    case ctDateTime: {
      TQdbTimeStamp stamp{};
      bool ok;
      if (LocalFormats) {
        TDateTime moment = 0;
        ok = TryStrToDateTime(Text, moment);
        if (ok) stamp = DateTimeToQdbTimeStamp(moment);
      } else {
        ok = TryStrToQdbTimeStamp(Text, stamp) == 0;
      }
      if (!ok) throw EQdbEngine(TQdbEngineCode::InvalidTimestamp, Text);
      typeOr(TQdbDataType::GetDateTimeType(ctDateTime, false, 4, kTextTypeLevel))
          ->SetTimeStamp(Value, stamp);
      return;
    }
    case ctGuid: {
      TGUID guid;
      if (!TryStringToGUID(Text, guid)) throw EQdbEngine(TQdbEngineCode::InvalidNumber, Text);
      typeOr(TQdbDataType::GetDataType(ctGuid, false, kTextTypeLevel))->SetGuid(Value, guid);
      return;
    }
    case ctInt16: case ctByte: case ctRecordId: case ctLink: case ctLongInt: case ctInt64: {
      int64_t number = 0;
      if (!TryStrToInt64W(text, number)) throw EQdbEngine(TQdbEngineCode::InvalidNumber, Text);
      typeOr(TQdbDataType::GetDataType(ColumnType, false, kTextTypeLevel))
          ->SetInteger(Value, number);
      return;
    }
    default:
      return;  // nothing is converted
  }
}

// Distinguishes a value that was never set, which gives an empty text, from NULL, which gives
// "<null>". The test for an unset value must come first, before the type is asked to interpret the
// value. Blobs and other types not listed give an empty text.
std::u16string ValueToDisplayText(const TQdbDataValue& Value, const TQdbDataType* DataType) {
  if (DataType == nullptr || TQdbDataType::IsEmpty(Value)) return {};
  if (DataType->IsNull(Value)) return u"<null>";
  switch (DataType->ColumnType()) {
    case ctString: case ctMemo: case ctWideString: case ctWideMemo: case ctEnum:
      return DataType->GetWideString(Value);
    case ctInt16: case ctByte: case ctRecordId: case ctLink: case ctLongInt: case ctInt64: {
      const std::string digits = std::to_string(DataType->GetInteger(Value));
      // to_string yields only ASCII digits and a sign, so widening character by character is
      // correct.
      return std::u16string(digits.begin(), digits.end());
    }
    case ctFloat:
      return FloatToStrDot(DataType->GetDouble(Value));
    case ctBoolean:
      return DataType->GetInteger(Value) != 0 ? u"True" : u"False";
    case ctDate:
      return PackedDateToFixedStr(DataType->GetDate(Value));
    case ctTime:
      return TimeMsToFixedStr(TimeToMilliseconds(DataType->GetTime(Value)), 4);
    case ctDateTime: {
      const TQdbTimeStamp stamp = DataType->GetTimeStamp(Value);
      return PackedDateToFixedStr(stamp.Date) + u"_" + TimeMsToFixedStr(stamp.Time, 4);
    }
    case ctGuid:
      return GUIDToString(DataType->GetGuid(Value));
    default:
      return {};
  }
}

// ----- TQdbFactor -----

TQdbFactor::TQdbFactor(const TQdbFactor& Source)
    : TQdbSyntaxNode(), FSign(Source.FSign), FDataType(Source.FDataType), FValue(Source.FValue) {}

std::u16string TQdbFactor::SignText() const {
  switch (FSign) {
    case sfsMinus: return u"-";
    case sfsPlus: return u"+";
    default: return {};
  }
}

// For callers that do not need to know which relations were read: the set is filled and thrown
// away.
void TQdbFactor::Calculate(TQdbDataValue& CalcResult) {
  TQdbRltnIdxSet rltnIdxs;
  DoCalculate(CalcResult, rltnIdxs);
}

// ----- TQdbFunction -----

TQdbFunction::~TQdbFunction() = default;

TQdbFunction::TQdbFunction(const TQdbFunction& Source)
    : TQdbSyntaxNode(),
      FRaise(Source.FRaise),
      FDecimalChar(Source.FDecimalChar),
      FResultType(Source.FResultType) {
  // Arguments are cloned one by one, so the copy owns its own and can be prepared or renamed
  // without touching the source.
  for (const auto& argument : Source.FArgumentList) FArgumentList.push_back(argument->Clone());
}

void TQdbFunction::AddArgument(std::unique_ptr<TQdbExpression> Argument) {
  FArgumentList.push_back(std::move(Argument));
}

// Each argument answers with a joined list. The lists are split and joined again, so that a table
// used by two arguments appears once.
std::u16string TQdbFunction::InvolvedTables() const {
  std::vector<std::u16string> names;
  for (const auto& argument : FArgumentList) AddTables(names, argument->InvolvedTables());
  return JoinTables(std::move(names));
}

bool TQdbFunction::IsAggregated() const {
  // An aggregation counts at any depth: a plain function around an aggregating argument is
  // aggregated as well.
  if (IsAggregation()) return true;
  return std::any_of(FArgumentList.begin(), FArgumentList.end(),
                     [](const auto& argument) { return argument->IsAggregated(); });
}

bool TQdbFunction::IsConstant() const {
  // Constant arguments are not enough: a function that is not deterministic may give another value
  // on the next call.
  return IsDeterministic() &&
         std::all_of(FArgumentList.begin(), FArgumentList.end(),
                     [](const auto& argument) { return argument->IsConstant(); });
}

bool TQdbFunction::IsSyntacticallyEqual(const TQdbFunction& Func) const {
  if (Func.ArgumentCount() != ArgumentCount()) return false;
  for (size_t i = 0; i < FArgumentList.size(); ++i)
    if (!FArgumentList[i]->IsSyntacticallyEqual(*Func.FArgumentList[i])) return false;
  return true;
}

void TQdbFunction::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                           const TCheckForOuterReferenceEvent& OuterReference) {
  FDecimalChar = Context.DecimalChar();
  for (size_t i = 0; i < FArgumentList.size(); ++i) {
    TQdbExpression& argument = *FArgumentList[i];
    argument.Prepare(Context, Options, OuterReference);
    // A parameter may still be without a type after its own Prepare. It then gets the type the
    // function expects at this position.
    if (argument.DataType() != nullptr) continue;
    const int16_t columnType = GetParameterColumnType(static_cast<int>(i));
    auto* factor = dynamic_cast<TQdbSimpleFactor*>(argument.FirstFactor());
    // A negative type means that the function names none for this position. ChangeType also needs
    // a simple factor to work on, so anything else ends in a type mismatch.
    if (columnType < 0 || factor == nullptr)
      throw EQdbEngine(TQdbEngineCode::TypeMismatch,
                       u"Unknown parameter type: \"" +
                           (factor != nullptr ? factor->ParameterName() : argument.SqlText()) +
                           u"\"");
    factor->ChangeType(columnType, Options);
    // The second pass carries the factor's new type up through the term to the argument, whose
    // DataType() was still nullptr.
    argument.Prepare(Context, Options, OuterReference);
  }
}

void TQdbFunction::ResetAggregations() {
  for (auto& argument : FArgumentList) argument->ResetAggregations();
}

void TQdbFunction::CalcAggregations() {
  for (auto& argument : FArgumentList) argument->CalcAggregations();
}

void TQdbFunction::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  // Despite the method's name a node is visited before its children, here and in the other node
  // classes.
  Visitor.PerformOperation(*this);
  for (auto& argument : FArgumentList) argument->TraverseDepthFirst(Visitor);
}

void TQdbFunction::ConvertColumnsToOuterRefs() {
  for (auto& argument : FArgumentList) argument->ConvertColumnsToOuterRefs();
}

void TQdbFunction::ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) {
  for (auto& argument : FArgumentList) argument->ReplaceAlias(Alias, InternalName);
}

void TQdbFunction::Calculate(TQdbDataValue& CalcResult) {
  TQdbRltnIdxSet rltnIdxs;
  DoCalculate(CalcResult, rltnIdxs);
}

// Evaluates from left to right and stops at the first NULL argument: CalcResult then already holds
// the function's NULL or default, and false tells the caller to leave it so. The arguments behind
// it are not evaluated and may still hold values of an earlier row.
bool TQdbFunction::CalculateArguments(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  for (auto& argument : FArgumentList) {
    // ResultValue lives in the tree and still holds the value of the last evaluation.
    argument->ResultValue = TQdbDataValue{};
    argument->Calculate(argument->ResultValue, RltnIdxs);
    if (argument->DataType()->IsNull(argument->ResultValue)) {
      FResultType->SetNullOrDefault(CalcResult);
      return false;
    }
  }
  return true;
}

std::u16string TQdbFunction::ArgumentsSqlText() const {
  std::u16string text = u"(";
  for (size_t i = 0; i < FArgumentList.size(); ++i) {
    if (i > 0) text += u", ";
    text += FArgumentList[i]->SqlText();
  }
  return text + u")";
}

// ----- TQarnuPlFunction -----

TQarnuPlFunction::TQarnuPlFunction(const TQdbDataFunc& DataFunc) : FDataFunc(&DataFunc) {
  FRaise = false;
}

TQarnuPlFunction::TQarnuPlFunction(const TQarnuPlFunction& Source)
    : TQdbFunction(Source), FDataFunc(Source.FDataFunc) {}

bool TQarnuPlFunction::IsConstant() const {
  return std::all_of(FArgumentList.begin(), FArgumentList.end(),
                     [](const auto& argument) { return argument->IsConstant(); });
}

// The -1 for a position outside the parameter list makes TQdbFunction::Prepare report an untyped
// argument there as a type mismatch.
int16_t TQarnuPlFunction::GetParameterColumnType(int ParamIndex) const {
  if (ParamIndex < 0 || ParamIndex >= FDataFunc->MaxParams()) return -1;
  return FDataFunc->GetParameterColumnType(ParamIndex);
}

void TQarnuPlFunction::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                               const TCheckForOuterReferenceEvent& OuterReference) {
  TQdbFunction::Prepare(Context, Options, OuterReference);
  // Missing arguments at the end are added as default literals, so that a function with three
  // parameters called with one gets two more. They stay in the argument list: a second Prepare
  // adds none, and texts written afterwards show them.
  while (ArgumentCount() < FDataFunc->MaxParams()) {
    auto argument =
        TQdbExpression::CreateDefaultValue(FDataFunc->GetParameterColumnType(ArgumentCount()));
    argument->Prepare(Context, Options, OuterReference);
    AddArgument(std::move(argument));
  }
  std::vector<const TQdbDataType*> types;
  // CalcResultType needs one type per parameter, so this has to follow the filling up above.
  for (int i = 0; i < FDataFunc->MaxParams(); ++i) types.push_back(GetArgument(i)->DataType());
  FResultType = FDataFunc->CalcResultType(types);
}

void TQarnuPlFunction::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  // On false a NULL argument has settled the result already.
  if (!CalculateArguments(CalcResult, RltnIdxs)) return;
  std::vector<const TQdbDataValue*> values;
  std::vector<const TQdbDataType*> types;
  for (int i = 0; i < FDataFunc->MaxParams(); ++i) {
    // Only addresses are collected; the values stay in the arguments, which outlive the call.
    values.push_back(&GetArgument(i)->ResultValue);
    types.push_back(GetArgument(i)->DataType());
  }
  FDataFunc->Calculate(values, types, CalcResult, FResultType);
}

std::u16string TQarnuPlFunction::Text(std::u16string_view Name) const {
  std::u16string text(Name);
  // A function without arguments is written as a bare name, without brackets.
  return FArgumentList.empty() ? text : text + ArgumentsSqlText();
}

std::u16string TQarnuPlFunction::EasyText() const { return Text(FDataFunc->Name()); }

std::u16string TQarnuPlFunction::SqlText() const {
  return Text(LocaleUpperCaseW(FDataFunc->Name(), BuiltInLocaleId));
}

std::unique_ptr<TQdbFunction> TQarnuPlFunction::Clone() const {
  return std::unique_ptr<TQdbFunction>(new TQarnuPlFunction(*this));
}

// ----- TQdbSimpleFactor -----

TQdbSimpleFactor::~TQdbSimpleFactor() = default;

// Nested expressions and functions are cloned, but the variable list, the variable and the
// accessor are shared. A copy of a prepared factor therefore reads the same record and the same
// parameter value as its source.
TQdbSimpleFactor::TQdbSimpleFactor(const TQdbSimpleFactor& Source)
    : TQdbFactor(Source),
      FVariables(Source.FVariables),
      FType(Source.FType),
      FColumnNameOrLiteral(Source.FColumnNameOrLiteral),
      FLiteralValue(Source.FLiteralValue),
      FParameterName(Source.FParameterName),
      FExpression(Source.FExpression ? Source.FExpression->Clone() : nullptr),
      FSqlFunction(Source.FSqlFunction ? Source.FSqlFunction->Clone() : nullptr),
      FVariable(Source.FVariable),
      FAccessor(Source.FAccessor),
      FRltnPos(Source.FRltnPos),
      FFieldNo(Source.FFieldNo) {}

std::unique_ptr<TQdbSimpleFactor> TQdbSimpleFactor::CreateExpression(
    std::unique_ptr<TQdbExpression> Expression) {
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetExpression(std::move(Expression));
  return factor;
}

std::unique_ptr<TQdbSimpleFactor> TQdbSimpleFactor::CreateColumnReference(std::u16string ColumnName) {
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetColumnName(std::move(ColumnName));
  return factor;
}

// Fixes the type but only stores the text; the value is parsed when PrepareLiteral runs.
std::unique_ptr<TQdbSimpleFactor> TQdbSimpleFactor::CreateLiteral(std::u16string Literal,
                                                                  int16_t ColumnType) {
  const TQdbDataType* type;
  if (ColumnType == ctNull)
    type = TQdbDataType::GetNullType(kLiteralLevel);
  else if (ColumnType == ctString || ColumnType == ctWideString)
    type = TQdbDataType::GetApproxStringType(ColumnType, false,
                                             static_cast<int32_t>(Literal.size()), u"",
                                             kLiteralLevel);
  else
    type = TQdbDataType::GetDataType(ColumnType, false, kLiteralLevel);
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetLiteralValue(std::move(Literal), type);
  return factor;
}

std::unique_ptr<TQdbSimpleFactor> TQdbSimpleFactor::CreateLiteral(const TQdbDataValue& DataValue,
                                                                  const TQdbDataType* DataType) {
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetLiteralValue(DataValue, DataType);
  return factor;
}

TQdbRltnIdx TQdbSimpleFactor::RltnIdx() const {
  // -1 stands for a factor that has no accessor yet or needs none.
  return FAccessor != nullptr ? FAccessor->RltnIdx() : TQdbRltnIdx(-1);
}

void TQdbSimpleFactor::SetParameterName(std::u16string Name) {
  FType = sftParameter;
  FParameterName = std::move(Name);
}

void TQdbSimpleFactor::SetExpression(std::unique_ptr<TQdbExpression> Expression) {
  FType = sftExpression;
  FExpression = std::move(Expression);
}

void TQdbSimpleFactor::SetSqlFunction(std::unique_ptr<TQdbFunction> Function) {
  FType = sftFunction;
  FSqlFunction = std::move(Function);
}

void TQdbSimpleFactor::SetColumnName(std::u16string Name) {
  FType = sftColumn;
  FColumnNameOrLiteral = std::move(Name);
}

void TQdbSimpleFactor::SetLiteralValue(std::u16string Value, const TQdbDataType* DataType) {
  FType = sftLiteral;
  FColumnNameOrLiteral = std::move(Value);
  FDataType = DataType;
  // An empty value is the sign for PrepareLiteral that the text still has to be parsed; a value
  // left from before would win over the new text.
  FLiteralValue = TQdbDataValue{};
}

void TQdbSimpleFactor::SetLiteralValue(const TQdbDataValue& DataValue,
                                       const TQdbDataType* DataType) {
  FType = sftLiteral;
  FDataType = DataType;
  FLiteralValue = TQdbDataValue{};
  DataType->Assign(FLiteralValue, DataValue, DataType);
  // The text is derived from the value, so that a literal made from a value can be written out and
  // compared like a parsed one.
  FColumnNameOrLiteral =
      DataType->IsNull(FLiteralValue) ? u"NULL" : DataType->ConvertToString(FLiteralValue);
}

// Gives a literal or a bound parameter another type; other kinds of factor are left as they are. A
// literal that already has the column type is not touched, one without a value is parsed anew from
// its text, and one with a value is converted.
void TQdbSimpleFactor::ChangeType(int16_t ColumnType, TQdbPrepareOptions Options) {
  const TQdbDataType* type = TQdbDataType::GetQarnuPLDataType(ColumnType);
  if (FType == sftLiteral) {
    if (FDataType != nullptr && FDataType->ColumnType() == ColumnType) return;
    if (FDataType == nullptr || TQdbDataType::IsEmpty(FLiteralValue)) {
      FDataType = type;
      FLiteralValue = TQdbDataValue{};
      PrepareLiteral(Options);
      return;
    }
    // Conversion needs the old type to read the value, so FDataType may only be replaced
    // afterwards.
    TQdbDataType::Convert(FLiteralValue, FDataType, type, true);
    FDataType = type;
  } else if (FType == sftParameter && FVariable != nullptr) {
    FVariable->SetDataType(type);
    // Read back from the variable, whose type is the one that counts for all factors sharing it.
    FDataType = FVariable->DataType();
  }
}

void TQdbSimpleFactor::AssignValue(const TQdbDataValue& Value, const TQdbDataType* DataType) {
  if (FAccessor == nullptr)
    throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, FColumnNameOrLiteral);
  // A return value with the bit 0x8000 set counts as a failure.
  if ((FAccessor->PutFieldValue(FFieldNo, Value, DataType) & 0x8000) != 0)
    throw EQdbEngine(kNonCriticalEngineError);
}

bool TQdbSimpleFactor::IsAggregated() const {
  if (FType == sftFunction) return FSqlFunction->IsAggregated();
  if (FType == sftExpression) return FExpression->IsAggregated();
  return false;
}

bool TQdbSimpleFactor::IsConstant() const {
  switch (FType) {
    // A parameter is constant in the sense that it does not change from row to row. Columns and
    // outer references fall under the default and are not.
    case sftLiteral: case sftParameter: return true;
    case sftFunction: return FSqlFunction->IsConstant();
    case sftExpression: return FExpression->IsConstant();
    default: return false;
  }
}

std::u16string TQdbSimpleFactor::LiteralValue() const {
  return FType == sftLiteral ? FColumnNameOrLiteral : std::u16string();
}

std::u16string TQdbSimpleFactor::InvolvedTables() const {
  switch (FType) {
    case sftColumn: {
      // The part before the first dot is the table: "Books.Title" gives "Books". A bare name gives
      // an empty text, which AddTables skips.
      const size_t dot = FColumnNameOrLiteral.find(u'.');
      return dot == std::u16string::npos ? std::u16string() : FColumnNameOrLiteral.substr(0, dot);
    }
    case sftFunction: return FSqlFunction->InvolvedTables();
    case sftExpression: return FExpression->InvolvedTables();
    default: return {};
  }
}

void TQdbSimpleFactor::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  // A negated operand is computed apart first: a column may hand out a reference into the
  // record, which the negation must not overwrite.
  TQdbDataValue operand;
  TQdbDataValue& target = FSign == sfsMinus ? operand : CalcResult;
  switch (FType) {
    case sftFunction:
      FSqlFunction->DoCalculate(target, RltnIdxs);
      break;
    case sftExpression:
      FExpression->Calculate(target, RltnIdxs);
      break;
    case sftLiteral:
      FDataType->Assign(target, FLiteralValue, FDataType);
      break;
    case sftColumn:
      FAccessor->GetValue(FFieldNo, target, FDataType);
      // RltnIdxs collects the relations the result depends on. The set takes indexes from 0 to
      // 255; others are left out.
      if (FAccessor->RltnIdx() >= 0 && FAccessor->RltnIdx() <= 255)
        RltnIdxSetInclude(RltnIdxs, FAccessor->RltnIdx());
      break;
    case sftParameter:
    case sftOuterReference: {
      const std::u16string& name =
          FVariable != nullptr ? FVariable->Name() : FParameterName;
      // A parameter that was never given a value is an error and does not count as NULL. NULL is a
      // value and passes this test.
      if (FVariable == nullptr || TQdbDataType::IsEmpty(FVariable->Value()))
        throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue, u":" + name);
      FVariable->GetValueAs(target, FDataType);
      break;
    }
    default:
      throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue, SqlText());
  }
  // For -Pages with 400 in the record, operand holds 400 and CalcResult receives -400. A plus sign
  // needs no work.
  if (FSign == sfsMinus) FDataType->CalculateWith(duoMinus, CalcResult, operand, FDataType);
}

// Returns the address of an existing value, or nullptr when the caller has to go through
// DoCalculate. A minus sign rules it out, as the stored value is the one before negation. The
// pointer leads into the literal or the record and is meant for reading only.
const TQdbDataValue* TQdbSimpleFactor::ValueInPlace() const {
  if (FSign == sfsMinus || FDataType == nullptr) return nullptr;
  if (FType == sftLiteral) return TQdbDataType::IsEmpty(FLiteralValue) ? nullptr : &FLiteralValue;
  if (FType != sftColumn || FAccessor == nullptr) return nullptr;
  return FAccessor->BoundField(FFieldNo, FDataType);
}

// Usable only when the variable has exactly the factor's type, since no conversion takes place
// here. For a missing or NULL value the answer is nullptr, so that the caller's ordinary path
// deals with it, including the error for a missing one.
const TQdbDataValue* TQdbSimpleFactor::ParameterInPlace() const {
  if (FType != sftParameter || FSign == sfsMinus || FVariable == nullptr || FDataType == nullptr ||
      FVariable->DataType() != FDataType)
    return nullptr;
  const TQdbDataValue& value = FVariable->Value();
  return TQdbDataType::IsEmpty(value) || FDataType->IsNull(value) ? nullptr : &value;
}

const TQdbDataValue* TQdbSimpleFactor::ValueInPlace(TQdbRltnIdxSet& RltnIdxs) const {
  const TQdbDataValue* value = ValueInPlace();
  // Noted only on success; otherwise the caller computes the factor, and DoCalculate notes the
  // relation.
  if (value != nullptr && FType == sftColumn) RltnIdxSetInclude(RltnIdxs, FAccessor->RltnIdx());  // (ignores indexes beyond 255)
  return value;
}

std::u16string TQdbSimpleFactor::LiteralSqlText() const {
  // Before Prepare a literal may have no type; its text is then written as it was given.
  if (FDataType == nullptr) return FColumnNameOrLiteral;
  const int16_t columnType = FDataType->ColumnType();
  if (columnType == ctNull) return u"NULL";
  if (IsQuotedSqlColumnType(columnType)) return SqlQuoted(FColumnNameOrLiteral);
  // Dates and times are written as typed literals, a keyword directly followed by the quoted text,
  // as in DATE'...'.
  if (columnType == ctDate) return u"DATE" + SqlQuoted(FColumnNameOrLiteral);
  if (columnType == ctTime) return u"TIME" + SqlQuoted(FColumnNameOrLiteral);
  if (columnType == ctDateTime) return u"TIMESTAMP" + SqlQuoted(FColumnNameOrLiteral);
  return FColumnNameOrLiteral;
}

std::u16string TQdbSimpleFactor::SqlText() const {
  std::u16string text = SignText();
  switch (FType) {
    case sftFunction: return text + FSqlFunction->SqlText();
    case sftExpression: return text + u"(" + FExpression->SqlText() + u")";
    case sftLiteral: return text + LiteralSqlText();
    case sftColumn: return text + u"[" + FColumnNameOrLiteral + u"]";
    case sftParameter: return text + u":" + FParameterName;
    case sftOuterReference:
      // Binding an outer reference in Prepare clears the column name, so from then on the
      // variable's name has to serve.
      return text + (FVariable != nullptr ? FVariable->Name() : FColumnNameOrLiteral);
    default: return text;
  }
}

std::u16string TQdbSimpleFactor::LiteralEasyText() const {
  if (FDataType == nullptr) return FColumnNameOrLiteral;
  const int16_t columnType = FDataType->ColumnType();
  if (columnType == ctNull) return u"null";
  // An empty text stands for null, except for the two string types, where it is a proper empty
  // string and is written as quotes.
  if (!FColumnNameOrLiteral.empty() || columnType == ctString || columnType == ctWideString) {
    if (IsQuotedEasyColumnType(columnType)) return QuoteLiteralW(FColumnNameOrLiteral);
    if (!TQdbDataType::IsEmpty(FLiteralValue)) return ValueToDisplayText(FLiteralValue, FDataType);
    TQdbDataValue value;
    // Parsing goes into local copies, so that asking for the text does not alter the literal's
    // type or value.
    const TQdbDataType* type = FDataType;
    LiteralTextToValue(FColumnNameOrLiteral, columnType, value, false, type);
    return ValueToDisplayText(value, type);
  }
  return u"null";
}

std::u16string TQdbSimpleFactor::EasyText() const {
  std::u16string text = SignText();
  switch (FType) {
    case sftExpression: return text + u"(" + FExpression->QplText() + u")";
    case sftFunction: return text + FSqlFunction->EasyText();
    case sftLiteral: return text + LiteralEasyText();
    case sftColumn: return text + u"${" + FColumnNameOrLiteral + u"}";
    case sftOuterReference:
      return text + u"${" + (FVariable != nullptr ? FVariable->Name() : FColumnNameOrLiteral) +
             u"}";
    default: return text;
  }
}

std::unique_ptr<TQdbFactor> TQdbSimpleFactor::Clone() const {
  return std::unique_ptr<TQdbFactor>(new TQdbSimpleFactor(*this));
}

void TQdbSimpleFactor::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  if (FExpression) FExpression->TraverseDepthFirst(Visitor);
  if (FSqlFunction) FSqlFunction->TraverseDepthFirst(Visitor);
}

bool TQdbSimpleFactor::IsSyntacticallyEqual(const TQdbFactor& Factor) const {
  const auto* other = dynamic_cast<const TQdbSimpleFactor*>(&Factor);
  // The kind is compared along with the sign, so a column and a literal of the same spelling stay
  // different, as do x and -x.
  if (other == nullptr || other->FSign != FSign || other->FType != FType) return false;
  if (CompareTextBuiltIn(FColumnNameOrLiteral, other->FColumnNameOrLiteral) != 0 ||
      CompareTextBuiltIn(FParameterName, other->FParameterName) != 0)
    return false;
  if (FExpression && (!other->FExpression || !FExpression->IsSyntacticallyEqual(*other->FExpression)))
    return false;
  if (FSqlFunction &&
      (!other->FSqlFunction || !FSqlFunction->IsSyntacticallyEqual(*other->FSqlFunction)))
    return false;
  return true;
}

void TQdbSimpleFactor::ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) {
  if (FType == sftColumn && IsQualifiedBy(FColumnNameOrLiteral, Alias))
    FColumnNameOrLiteral = std::u16string(InternalName) + FColumnNameOrLiteral.substr(Alias.size());
  if (FExpression) FExpression->ReplaceAlias(Alias, InternalName);
  if (FSqlFunction) FSqlFunction->ReplaceAlias(Alias, InternalName);
}

// Lets a literal or parameter take its type from another expression. From a plain column it
// borrows accessor and field number, which PrepareLiteral and PrepareParameter then use to look up
// the field's type. Expression must therefore be prepared before this call, and this factor after
// it.
void TQdbSimpleFactor::SetReferenceExpression(const TQdbExpression& Expression) {
  if (FType != sftLiteral && FType != sftParameter) return;
  if (Expression.IsColumnName()) {
    const auto* column = static_cast<const TQdbSimpleFactor*>(Expression.FirstFactor());
    FAccessor = column->FAccessor;
    FFieldNo = column->FFieldNo;
    return;
  }
  if (FType == sftParameter) {
    if (FVariables == nullptr) return;
    // A parameter not yet in the list is passed over; PrepareParameter will add it later, without
    // a type.
    if (TQdbSqlVariable* variable = FVariables->FindVariable(FParameterName))
      variable->SetDataType(Expression.DataType());
  } else if (FDataType == nullptr) {
    FDataType = Expression.DataType();
  }
}

void TQdbSimpleFactor::ConvertColumnsToOuterRefs() {
  // The name is kept, because the next Prepare needs it to ask the outer query for the column.
  if (FType == sftColumn) FType = sftOuterReference;
  if (FExpression) FExpression->ConvertColumnsToOuterRefs();
  if (FSqlFunction) FSqlFunction->ConvertColumnsToOuterRefs();
}

TQdbSqlVariable* TQdbSimpleFactor::AskOuterReference(
    const TQdbSqlVariable* Known, const TCheckForOuterReferenceEvent& OuterReference) {
  // On the first binding the column name is asked for. Prepare clears that name afterwards, so a
  // later binding has to go by the name of the variable already known.
  const std::u16string name = Known != nullptr ? Known->Name() : FColumnNameOrLiteral;
  TQdbSqlVariable* variable = nullptr;
  // No handler, a handler that declines and one that delivers no variable all end in the same
  // error, so the caller can rely on a non-null result.
  if (!OuterReference || !OuterReference(name, variable) || variable == nullptr)
    throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, name);
  return variable;
}

void TQdbSimpleFactor::PrepareLiteral(TQdbPrepareOptions Options) {
  // A literal is parsed once; preparing the tree again keeps its value.
  if (!TQdbDataType::IsEmpty(FLiteralValue)) return;
  if (FDataType != nullptr && FDataType->ColumnType() == ctNull) {
    FDataType->SetNull(FLiteralValue);
    return;
  }
  // The accessor is set if SetReferenceExpression has met a column: the literal is then read in
  // the type of that column.
  if (FAccessor != nullptr) {
    const TQdbDataType* columnType =
        TQdbDataType::GetVariableType(FAccessor->GetFieldType(FFieldNo));
    // A text longer than the column (a LIKE pattern, a value that cannot match) keeps all
    // its characters: cut to the column's length it would compare as another text.
    if (const auto* text = dynamic_cast<const TQdbStringType*>(columnType);
        text != nullptr && text->MaxLength() < static_cast<int32_t>(FColumnNameOrLiteral.size()))
      columnType = TQdbDataType::GetStringType(text->ColumnType(), text->Nullable(),
                                               static_cast<int32_t>(FColumnNameOrLiteral.size()),
                                               text->CollationName(), text->Level());
    // A type of the same kind that the literal already has is kept; only a different kind gives
    // way to the column's.
    if (FDataType == nullptr || FDataType->ColumnType() != columnType->ColumnType())
      FDataType = columnType;
  }
  const int16_t columnType = FDataType != nullptr ? FDataType->ColumnType() : int16_t(ctWideString);
  // FDataType is passed by reference and receives the default type if it is still nullptr. Without
  // any hint the text is read as a wide string.
  LiteralTextToValue(FColumnNameOrLiteral, columnType, FLiteralValue, Options[tpoLocalFormats],
                     FDataType);
}

// Binds the factor to the variable of its name and creates it at first use, so that all factors
// naming the same parameter share one value and one type. The list owns the variable; the factor
// only points to it.
void TQdbSimpleFactor::PrepareParameter() {
  if (FVariables == nullptr) throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, FParameterName);
  FVariable = FVariables->FindVariable(FParameterName);
  if (FVariable == nullptr) {
    const int index =
        FVariables->AddVariable(std::make_unique<TQdbSqlVariable>(FParameterName, nullptr));
    FVariable = FVariables->GetVariable(index);
  }
  if (FAccessor != nullptr) {
    // Setting a type releases the value: a variable that has the type keeps its value when a
    // tree is prepared again.
    const TQdbDataType* columnType = TQdbDataType::GetVariableType(FAccessor->GetFieldType(FFieldNo));
    if (FVariable->DataType() != columnType) FVariable->SetDataType(columnType);
  }
  // The type may remain unknown here. TQdbFunction::Prepare can still supply it through
  // ChangeType; elsewhere Calculate refuses an expression without a type.
  if (FVariable->DataType() != nullptr) FDataType = FVariable->DataType();
}

void TQdbSimpleFactor::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                               const TCheckForOuterReferenceEvent& OuterReference) {
  switch (FType) {
    case sftFunction:
      FSqlFunction->Prepare(Context, Options, OuterReference);
      // Inner nodes settle their type while being prepared, so it can only be fetched afterwards;
      // the same goes for a bracketed expression.
      FDataType = FSqlFunction->DataType();
      break;
    case sftExpression:
      FExpression->Prepare(Context, Options, OuterReference);
      FDataType = FExpression->DataType();
      break;
    case sftLiteral:
      PrepareLiteral(Options);
      break;
    case sftColumn: {
      TQdbSqlAccessor* accessor = nullptr;
      int fieldNo = 0;
      int rltnPos = 0;
      // A name is looked up in a fixed order: columns of this query, then parameters of the
      // statement, then the outer query. A column therefore hides a parameter of the same name,
      // and both hide a column outside.
      if (Context.FindField(FColumnNameOrLiteral, accessor, fieldNo, rltnPos)) {
        FAccessor = accessor;
        FFieldNo = static_cast<int16_t>(fieldNo);
        FRltnPos = static_cast<int16_t>(rltnPos);
        FDataType = TQdbDataType::GetVariableType(accessor->GetFieldType(fieldNo));
      } else if (FVariables != nullptr && FVariables->FindVariable(FColumnNameOrLiteral) != nullptr) {
        // A bare name that is no column but a parameter of the statement (the engine
        // language's embedded SQL names its variables so) reads the parameter.
        FType = sftParameter;
        FParameterName = std::move(FColumnNameOrLiteral);
        // A moved-from string has no defined content, and IsSyntacticallyEqual compares this field
        // for parameters too.
        FColumnNameOrLiteral.clear();
        PrepareParameter();
      } else if (OuterReference) {
        FVariable = AskOuterReference(nullptr, OuterReference);
        // The kind changes for good: the next Prepare goes straight to the outer query and no
        // longer searches the columns.
        FType = sftOuterReference;
        FDataType = FVariable->DataType();
        // Cleared only now, because AskOuterReference has just needed the name.
        FColumnNameOrLiteral.clear();
      } else {
        throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, FColumnNameOrLiteral);
      }
      break;
    }
    case sftParameter:
      PrepareParameter();
      break;
    case sftOuterReference:
      FVariable = AskOuterReference(FVariable, OuterReference);
      FDataType = FVariable->DataType();
      break;
    default:
      break;
  }
}

void TQdbSimpleFactor::ResetAggregations() {
  if (FExpression) FExpression->ResetAggregations();
  if (FSqlFunction) FSqlFunction->ResetAggregations();
}

void TQdbSimpleFactor::CalcAggregations() {
  if (FExpression) FExpression->CalcAggregations();
  if (FSqlFunction) FSqlFunction->CalcAggregations();
}

// ----- TQdbTerm -----

TQdbTerm::TQdbTerm(std::unique_ptr<TQdbFactor> Factor)
    : FFactor(std::move(Factor)), FDataType(FFactor->DataType()) {}

TQdbTerm::~TQdbTerm() = default;

TQdbTerm::TQdbTerm(const TQdbTerm& Source)
    : TQdbSyntaxNode(),
      FFactor(Source.FFactor ? Source.FFactor->Clone() : nullptr),
      FTerm(Source.FTerm ? Source.FTerm->Clone() : nullptr),
      FOperator(Source.FOperator),
      FDataType(Source.FDataType),
      FValue(Source.FValue) {}

std::unique_ptr<TQdbTerm> TQdbTerm::Clone() const {
  return std::unique_ptr<TQdbTerm>(new TQdbTerm(*this));
}

bool TQdbTerm::IsAggregated() const {
  return FFactor->IsAggregated() || (FTerm && FTerm->IsAggregated());
}
bool TQdbTerm::IsColumnName() const { return !FTerm && FFactor->IsColumnName(); }
bool TQdbTerm::IsConstant() const {
  return FFactor->IsConstant() && (!FTerm || FTerm->IsConstant());
}
bool TQdbTerm::IsLiteral() const { return !FTerm && FFactor->IsLiteral(); }
std::u16string TQdbTerm::LiteralValue() const {
  return IsLiteral() ? FFactor->LiteralValue() : std::u16string();
}

std::u16string TQdbTerm::InvolvedTables() const {
  std::vector<std::u16string> names;
  AddTables(names, FFactor->InvolvedTables());
  if (FTerm) AddTables(names, FTerm->InvolvedTables());
  return JoinTables(std::move(names));
}

namespace {
// The rest of a term chain is written in brackets unless the whole chain multiplies: the
// tree groups to the right, while a reader of the text groups "/", DIV and MOD to the left.
bool RestNeedsBrackets(TQdbDataBinaryOperator Op, const TQdbTerm& Rest) {
  // x*(y*z) may be written x*y*z, whereas x/(y*z) needs its brackets. A rest of a single factor
  // never does.
  return Rest.Term() != nullptr && (Op != dboMultiply || Rest.Op() != dboMultiply);
}
}  // namespace

std::u16string TQdbTerm::SqlText() const {
  std::u16string text = FFactor->SqlText();
  if (!FTerm) return text;
  const std::u16string rest = FTerm->SqlText();
  return text + TermOperatorSqlText(FOperator) +
         (RestNeedsBrackets(FOperator, *FTerm) ? u"(" + rest + u")" : rest);
}

std::u16string TQdbTerm::EasyText() const {
  std::u16string text = FFactor->EasyText();
  if (!FTerm) return text;
  const std::u16string rest = FTerm->EasyText();
  return text + TermOperatorEasyText(FOperator) +
         (RestNeedsBrackets(FOperator, *FTerm) ? u"(" + rest + u")" : rest);
}

void TQdbTerm::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FFactor->TraverseDepthFirst(Visitor);
  if (FTerm) FTerm->TraverseDepthFirst(Visitor);
}

bool TQdbTerm::IsSyntacticallyEqual(const TQdbTerm& Term) const {
  // The operator of a term stands between its factor and its rest, so it is compared here and the
  // rest compares its own.
  if (Term.FOperator != FOperator || !FFactor->IsSyntacticallyEqual(*Term.FFactor)) return false;
  return !FTerm || (Term.FTerm && FTerm->IsSyntacticallyEqual(*Term.FTerm));
}

void TQdbTerm::ConvertColumnsToOuterRefs() {
  FFactor->ConvertColumnsToOuterRefs();
  if (FTerm) FTerm->ConvertColumnsToOuterRefs();
}

void TQdbTerm::ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) {
  FFactor->ReplaceAlias(Alias, InternalName);
  if (FTerm) FTerm->ReplaceAlias(Alias, InternalName);
}

namespace {
// Both operands need a type. One that has none, such as a parameter nothing has typed yet, fails
// like a pair the operator cannot combine, and appears as "?" in the message.
const TQdbDataType* ChainResultType(TQdbDataBinaryOperator Op, const TQdbDataType* First,
                                    const TQdbDataType* Rest) {
  const TQdbDataType* type =
      First != nullptr && Rest != nullptr ? TQdbDataType::GetResultDataType(Op, First, Rest)
                                          : nullptr;
  if (type == nullptr)
    throw EQdbEngine(TQdbEngineCode::TypeMismatch,
                     (First != nullptr ? First->GetSqlName() : u"?") + u"->" +
                         (Rest != nullptr ? Rest->GetSqlName() : u"?"));
  return type;
}
}  // namespace

void TQdbTerm::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                       const TCheckForOuterReferenceEvent& OuterReference) {
  // The rest of a chain is prepared recursively, so a long a*b*c*... takes up depth just as nested
  // brackets do. Stopping here with an engine error keeps the recursion from exhausting the stack.
  TQdbNestingGuard guard;
  FFactor->Prepare(Context, Options, OuterReference);
  if (!FTerm) {
    // Taken again although the constructor has copied it: a column or parameter gets its type only
    // in Prepare.
    FDataType = FFactor->DataType();
    return;
  }
  FTerm->Prepare(Context, Options, OuterReference);
  // The rest must be prepared first, since its type is already the result type of everything to
  // the right.
  FDataType = ChainResultType(FOperator, FFactor->DataType(), FTerm->FDataType);
}

void TQdbTerm::ResetAggregations() {
  FFactor->ResetAggregations();
  if (FTerm) FTerm->ResetAggregations();
}

void TQdbTerm::CalcAggregations() {
  FFactor->CalcAggregations();
  if (FTerm) FTerm->CalcAggregations();
}

namespace {

// The value of a plain column or literal operand where it lies (a column's field in its
// record, of the operand's own type), read without a copy: an operator only reads its
// operands. nullptr for other operands, which are computed.
const TQdbDataValue* FactorInPlace(const TQdbFactor& Factor, TQdbRltnIdxSet& RltnIdxs) {
  // The cast below is unchecked: it relies on these two questions being answered with true by
  // simple factors alone.
  if (!Factor.IsColumnName() && !Factor.IsLiteral()) return nullptr;
  return static_cast<const TQdbSimpleFactor&>(Factor).ValueInPlace(RltnIdxs);
}

// The same for a term of one such factor whose value is the term's.
const TQdbDataValue* TermInPlace(const TQdbTerm& Term, TQdbRltnIdxSet& RltnIdxs) {
  // The operator reads the operand with the term's type, so a factor of another type cannot be
  // used where it lies.
  if (Term.Term() != nullptr || Term.Factor() == nullptr || Term.Factor()->DataType() != Term.DataType()) return nullptr;
  return FactorInPlace(*Term.Factor(), RltnIdxs);
}

}  // namespace

// The rest is computed as one value and then combined with the factor: for 2*3*4 the rest stores
// 12 in its own FValue, and 2*12 gives 24. Operands are read in place where possible and otherwise
// computed into the node they belong to, so left and right never share a buffer.
void TQdbTerm::Calculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  if (!FTerm) {
    FFactor->DoCalculate(CalcResult, RltnIdxs);
    return;
  }
  const TQdbDataValue* left = FactorInPlace(*FFactor, RltnIdxs);
  if (left == nullptr) {
    // Emptied first, because it still holds the value of the previous row.
    FFactor->FValue = TQdbDataValue{};
    FFactor->DoCalculate(FFactor->FValue, RltnIdxs);
    left = &FFactor->FValue;
  }
  const TQdbDataValue* right = TermInPlace(*FTerm, RltnIdxs);
  if (right == nullptr) {
    FTerm->FValue = TQdbDataValue{};
    FTerm->Calculate(FTerm->FValue, RltnIdxs);
    right = &FTerm->FValue;
  }
  TQdbDataType::Calculate(FOperator, *left, *right, CalcResult, FFactor->DataType(), FTerm->FDataType, FDataType);
}

// ----- TQdbExpression -----

TQdbExpression::TQdbExpression(std::unique_ptr<TQdbTerm> Term)
    : FTerm(std::move(Term)), FDataType(FTerm->DataType()) {}

TQdbExpression::~TQdbExpression() = default;

TQdbExpression::TQdbExpression(const TQdbExpression& Source)
    : TQdbSyntaxNode(),
      ResultValue(Source.ResultValue),
      FIntermediateValue(Source.FIntermediateValue),
      FTerm(Source.FTerm ? Source.FTerm->Clone() : nullptr),
      FExpression(Source.FExpression ? Source.FExpression->Clone() : nullptr),
      FOperator(Source.FOperator),
      FDataType(Source.FDataType) {}

std::unique_ptr<TQdbExpression> TQdbExpression::Clone() const {
  return std::unique_ptr<TQdbExpression>(new TQdbExpression(*this));
}

// Wraps a single factor into the two levels above it, so that it can stand wherever an expression
// is expected.
std::unique_ptr<TQdbExpression> TQdbExpression::CreateFactor(std::unique_ptr<TQdbFactor> Factor) {
  return std::make_unique<TQdbExpression>(std::make_unique<TQdbTerm>(std::move(Factor)));
}

std::unique_ptr<TQdbExpression> TQdbExpression::CreateLiteral(const TQdbDataValue& DataValue,
                                                              const TQdbDataType* DataType) {
  return CreateFactor(TQdbSimpleFactor::CreateLiteral(DataValue, DataType));
}

std::unique_ptr<TQdbExpression> TQdbExpression::CreateLiteral(std::u16string Literal,
                                                              int16_t ColumnType) {
  return CreateFactor(TQdbSimpleFactor::CreateLiteral(std::move(Literal), ColumnType));
}

std::unique_ptr<TQdbExpression> TQdbExpression::CreateDefaultValue(int16_t ColumnType) {
  const TQdbDataType* type = TQdbDataType::GetQarnuPLDataType(ColumnType);
  if (type == nullptr) {
    // Without a type there is no name to show, so the message gives the type's number.
    const std::string code = std::to_string(ColumnType);
    throw EQdbEngine(
        TQdbEngineCode::TypeMismatch,
        u"Unknown parameter type: \"" + std::u16string(code.begin(), code.end()) + u"\"");
  }
  TQdbDataValue value;
  type->GetDefault(value);
  return CreateLiteral(value, type);
}

TQdbFactor* TQdbExpression::FirstFactor() const {
  // The leftmost factor, whatever follows it; callers that need it to be the whole operand must
  // ask IsColumnName, IsLiteral or IsSimpleOperand as well.
  return FTerm ? FTerm->Factor() : nullptr;
}

bool TQdbExpression::IsAggregated() const {
  return FTerm->IsAggregated() || (FExpression && FExpression->IsAggregated());
}
bool TQdbExpression::IsColumnName() const { return !FExpression && FTerm->IsColumnName(); }
bool TQdbExpression::IsConstant() const {
  return FTerm->IsConstant() && (!FExpression || FExpression->IsConstant());
}
bool TQdbExpression::IsLiteral() const { return !FExpression && FTerm->IsLiteral(); }
bool TQdbExpression::IsSimpleOperand() const {
  if (FExpression || FTerm->Term()) return false;
  const TQdbFactor* factor = FTerm->Factor();
  return factor->IsLiteral() || factor->IsParam();
}
const TQdbDataValue* TQdbExpression::ValueInPlace(TQdbRltnIdxSet& RltnIdxs) const {
  // With a further operand there is no stored value to point to. The answer nullptr is not an
  // error but tells the caller to compute.
  if (FExpression || FDataType == nullptr || !FTerm || FTerm->Term()) return nullptr;
  const TQdbFactor* factor = FTerm->Factor();
  if (factor == nullptr || !(factor->IsColumnName() || factor->IsLiteral()) || factor->DataType() != FDataType)
    return nullptr;
  return static_cast<const TQdbSimpleFactor*>(factor)->ValueInPlace(RltnIdxs);
}

// No relation is noted here, because a parameter's value does not come from a record.
const TQdbDataValue* TQdbExpression::ParameterInPlace() const {
  if (FExpression || FDataType == nullptr || !FTerm || FTerm->Term()) return nullptr;
  const TQdbFactor* factor = FTerm->Factor();
  if (factor == nullptr || !factor->IsParam() || factor->DataType() != FDataType) return nullptr;
  return static_cast<const TQdbSimpleFactor*>(factor)->ParameterInPlace();
}

std::u16string TQdbExpression::LiteralValue() const {
  return IsLiteral() ? FTerm->LiteralValue() : std::u16string();
}

std::u16string TQdbExpression::InvolvedTables() const {
  std::vector<std::u16string> names;
  AddTables(names, FTerm->InvolvedTables());
  if (FExpression) AddTables(names, FExpression->InvolvedTables());
  return JoinTables(std::move(names));
}

std::u16string TQdbExpression::SqlText() const {
  std::u16string text = FTerm->SqlText();
  if (!FExpression) return text;
  // The brackets keep the tree's grouping to the right: 10 - (3 + 2) is 5, but without them a
  // reader would arrive at 9.
  return text + (FOperator == dboMinus ? u" - " : u" + ") + u"(" + FExpression->SqlText() + u")";
}

std::u16string TQdbExpression::QplText() const {
  std::u16string text = FTerm->EasyText();
  if (!FExpression) return text;
  return text + (FOperator == dboMinus ? u" - " : u" + ") + u"(" + FExpression->QplText() + u")";
}

void TQdbExpression::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FTerm->TraverseDepthFirst(Visitor);
  if (FExpression) FExpression->TraverseDepthFirst(Visitor);
}

bool TQdbExpression::IsSyntacticallyEqual(const TQdbExpression& Expression) const {
  if (Expression.FOperator != FOperator || !FTerm->IsSyntacticallyEqual(*Expression.FTerm))
    return false;
  return !FExpression ||
         (Expression.FExpression && FExpression->IsSyntacticallyEqual(*Expression.FExpression));
}

void TQdbExpression::ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) {
  FTerm->ReplaceAlias(Alias, InternalName);
  if (FExpression) FExpression->ReplaceAlias(Alias, InternalName);
}

void TQdbExpression::ConvertColumnsToOuterRefs() {
  FTerm->ConvertColumnsToOuterRefs();
  if (FExpression) FExpression->ConvertColumnsToOuterRefs();
}

// Needed because the tree groups to the right: 10 - 3 - 2 can only be held as 10 - (3 + 2), so the
// operator of the rest behind a minus has to be turned round. Only this node's operator changes;
// the rest further right needs its own call.
void TQdbExpression::InvertOperation() {
  FOperator = FOperator == dboMinus ? dboPlus : dboMinus;
}

void TQdbExpression::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                             const TCheckForOuterReferenceEvent& OuterReference) {
  // Expression and term each hold a guard while their parts are prepared, so one pair of brackets
  // uses up two levels.
  TQdbNestingGuard guard;
  FTerm->Prepare(Context, Options, OuterReference);
  if (!FExpression) {
    FDataType = FTerm->DataType();
    return;
  }
  FExpression->Prepare(Context, Options, OuterReference);
  FDataType = ChainResultType(FOperator, FTerm->DataType(), FExpression->DataType());
}

void TQdbExpression::ResetAggregations() {
  FTerm->ResetAggregations();
  if (FExpression) FExpression->ResetAggregations();
}

void TQdbExpression::CalcAggregations() {
  FTerm->CalcAggregations();
  if (FExpression) FExpression->CalcAggregations();
}

void TQdbExpression::Calculate(TQdbDataValue& CalcResult) {
  TQdbRltnIdxSet rltnIdxs;
  Calculate(CalcResult, rltnIdxs);
}

void TQdbExpression::DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  if (!FExpression) {
    FTerm->Calculate(CalcResult, RltnIdxs);
    return;
  }
  // A left side that is a plain column or literal is read where it lies; otherwise the term keeps
  // it in its FValue while the right side is being computed.
  const TQdbDataValue* left = TermInPlace(*FTerm, RltnIdxs);
  if (left == nullptr) {
    FTerm->FValue = TQdbDataValue{};
    FTerm->Calculate(FTerm->FValue, RltnIdxs);
    left = &FTerm->FValue;
  }
  const TQdbDataValue* right = FExpression->ValueInPlace(RltnIdxs);
  if (right == nullptr) {
    FIntermediateValue = TQdbDataValue{};
    // Calculate and not DoCalculate, so that an overflow or missing value in the rest is reported
    // with the text of that part instead of the whole expression.
    FExpression->Calculate(FIntermediateValue, RltnIdxs);
    right = &FIntermediateValue;
  }
  TQdbDataType::Calculate(FOperator, *left, *right, CalcResult, FTerm->DataType(), FExpression->DataType(), FDataType);
}

void TQdbExpression::Calculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) {
  // Happens for an expression that was not prepared, or a parameter whose type nothing has
  // settled.
  if (FDataType == nullptr) throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue, SqlText());
  try {
    DoCalculate(CalcResult, RltnIdxs);
  } catch (const EOverflow&) {
    throw EQdbEngine(TQdbEngineCode::ValueOutsideRange, SqlText());
  } catch (const EIntOverflow&) {
    // Whole-number arithmetic reports its overflow apart from the float one.
    throw EQdbEngine(TQdbEngineCode::ValueOutsideRange, SqlText());
  }
  // An unset result is an error, while NULL is a regular value and gets through.
  if (TQdbDataType::IsEmpty(CalcResult))
    throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue, SqlText());
}

// ----- TQdbSqlValueSet -----

void TQdbSqlValueSet::AddExpression(std::unique_ptr<TQdbExpression> Expression) {
  FExpressions.push_back(std::move(Expression));
}

std::u16string TQdbSqlValueSet::SqlText() const {
  std::u16string text = u"(";
  for (size_t i = 0; i < FExpressions.size(); ++i) {
    if (i > 0) text += u", ";
    text += FExpressions[i]->SqlText();
  }
  return text + u")";
}

// Unlike SqlText this leaves out the enclosing brackets, so a caller that needs them has to add
// them.
std::u16string TQdbSqlValueSet::EasyText() const {
  std::u16string text;
  for (size_t i = 0; i < FExpressions.size(); ++i) {
    if (i > 0) text += u", ";
    text += FExpressions[i]->QplText();
  }
  return text;
}

std::unique_ptr<TQdbSqlValueSet> TQdbSqlValueSet::Clone() const {
  auto copy = std::make_unique<TQdbSqlValueSet>();
  // Cloning each member also copies its bindings, so a copy of a prepared set can be evaluated at
  // once.
  for (const auto& expression : FExpressions) copy->AddExpression(expression->Clone());
  return copy;
}

void TQdbSqlValueSet::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (auto& expression : FExpressions) expression->TraverseDepthFirst(Visitor);
}

void TQdbSqlValueSet::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                              const TCheckForOuterReferenceEvent& OuterReference) {
  // Each expression is prepared on its own and keeps its own type; no common type for the set is
  // worked out, and an empty set passes.
  for (auto& expression : FExpressions) expression->Prepare(Context, Options, OuterReference);
}
