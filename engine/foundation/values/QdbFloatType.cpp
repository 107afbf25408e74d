/*
 * Implements the double-precision column type on top of the shared field functions, which place
 * the number and its optional NULL indicator according to the level. Writes of numbers go through
 * SetDouble and writes of NULL through SetNull or ConvertNull, unless the base class takes over.
 * Reads go through GetDouble, with NULL tested beforehand. Arithmetic has two stages:
 * GetResultDataTypeWith picks a result type for an operator and its operand types, then
 * CalculateWith computes the value and stores it through that type.
 */
#include "engine/foundation/values/QdbFloatType.h"

#include <cmath>

#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

TQdbFloatType::TQdbFloatType(int16_t ColumnType, bool Nullable, int16_t Scale, int16_t Level)
    : TQdbNumericType(ColumnType, Nullable, Level), FScale(Scale) {}

// Eight bytes for the double, and a ninth when the type carries a NULL indicator.
int TQdbFloatType::GetDataSize() const { return GetHasNullByte() ? 9 : 8; }

const TQdbDataType* TQdbFloatType::GetNullableType(bool Nullable) const {
  // Variants are requested from GetFloatType with the scale passed along, so changing nullability
  // does not lose it.
  return Nullable == FNullable ? this : GetFloatType(FColumnType, Nullable, FScale, FLevel);
}

const TQdbDataType* TQdbFloatType::GetLevelType(int16_t Level) const {
  return Level == FLevel ? this : GetFloatType(FColumnType, FNullable, FScale, Level);
}

void TQdbFloatType::GetDefault(TQdbDataValue& Value) const { SetDouble(Value, 0.0); }

void TQdbFloatType::GetMaximum(TQdbDataValue& Value) const { SetDouble(Value, 1e16); }

void TQdbFloatType::GetMinimum(TQdbDataValue& Value) const {
  // NULL serves as the lower bound where the type and the level both allow it; otherwise the bound
  // mirrors the maximum.
  if (FNullable && LevelFeatures(FLevel).NullValues)
    SetNull(Value);
  else
    SetDouble(Value, -1e16);
}

void TQdbFloatType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                           const TQdbDataType* OtherType) const {
  // Empty and NULL sources are finished here, so the code below reads only real numbers.
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  if (!IsNumericColumnType(OtherType->ColumnType())) RaiseMismatch(OtherType, this);
  SetDouble(Value, OtherType->GetDouble(OtherValue));
}

bool TQdbFloatType::IsNull(const TQdbDataValue& Value) const {
  // A type without an indicator byte has nowhere to record NULL, so its values never count as
  // NULL.
  return GetHasNullByte() && FieldIsNull(FieldOf(Value), FColumnType, 0, FLevel, true,
                                         GetDataSize());
}

void TQdbFloatType::SetNull(TQdbDataValue& Value) const {
  // Raised before Claim, so a refused NULL leaves Value as it was.
  if (!FNullable) RaiseNotNullable();
  Claim(Value);
  FieldSetNull(FieldOf(Value), 0, GetDataSize(), FLevel, GetHasNullByte(), FColumnType);
}

void TQdbFloatType::SetInteger(TQdbDataValue& Value, int64_t Number) const {
  SetDouble(Value, static_cast<double>(Number));
}

void TQdbFloatType::SetDouble(TQdbDataValue& Value, double Number) const {
  Claim(Value);
  FieldSetDouble(FieldOf(Value), 0, GetDataSize(), false, Number, FLevel, GetHasNullByte());
}

double TQdbFloatType::GetDouble(const TQdbDataValue& Value) const {
  // The status of the read is not checked; if the field function leaves number alone, the result
  // is 0.0. Callers that must tell NULL from zero have to ask IsNull first.
  double number = 0.0;
  FieldGetDouble(FieldOf(Value), 0, GetDataSize(), number, FLevel, GetHasNullByte());
  return number;
}

bool TQdbFloatType::CanCompareTo(const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  // The null type is accepted because CompareTo answers cmpNull for it.
  return other == ctNull || IsNumericColumnType(other);
}

int TQdbFloatType::CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                             const TQdbDataType* OtherType, TStrCmpOptions) const {
  if (IsNull(Value) || OtherValue.ColumnType == ctNull || OtherType->IsNull(OtherValue))
    return cmpNull;
  const long double a = GetDouble(Value);
  const long double b = OtherType->GetDouble(OtherValue);
  // Equal within FPrecision significant digits, relative to the size of the numbers.
  const long double epsilon = static_cast<float>(std::pow(10.0, -FPrecision));
  const long double sum = std::fabs(a) + std::fabs(b);
  // The difference is measured against the sum of the magnitudes. For 1.0 and 1.000000000000001 it
  // is about 1.1e-15 / 2 = 5.5e-16, within 1e-15, so they are equal; for 1.0 and 1.00000000000001
  // it is about 5e-15, so the first is less. The test on sum comes first because two zeros would
  // otherwise divide 0 by 0; it also makes all pairs of tiny numbers equal.
  if (sum <= epsilon || std::fabs(a - b) / sum <= epsilon) return cmpEqual;
  return a < b ? cmpLess : cmpGreater;
}

bool TQdbFloatType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  return IsNumericColumnType(OtherType->ColumnType()) ||
         TQdbDataType::CanConvertFrom(OtherType, Explicitly);
}

bool TQdbFloatType::CanConvertTo(const TQdbDataType* OtherType, bool Explicitly) const {
  const int16_t other = OtherType->ColumnType();
  if (other == ctFloat) return true;
  // Other numeric targets may lose digits or range, so they need an explicit conversion unless the
  // base class allows them.
  if (Explicitly && IsNumericColumnType(other)) return true;
  return TQdbDataType::CanConvertTo(OtherType, Explicitly);
}

void TQdbFloatType::ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  if (IsEmpty(OtherValue) || other == ctNull || OtherType->IsNull(OtherValue)) {
    ConvertNull(Value);
  } else if (other == ctInt64) {
    // For 64-bit integers an engine error while reading or storing turns into NULL. The other
    // integer types below let the exception reach the caller.
    try {
      SetInteger(Value, OtherType->GetInteger(OtherValue));
    } catch (const EQdbEngine&) {
      ConvertNull(Value);
    }
  } else if (IsIntegerColumnType(other)) {
    SetInteger(Value, OtherType->GetInteger(OtherValue));
  } else {
    TQdbDataType::ConvertFrom(Value, OtherValue, OtherType);
  }
}

void TQdbFloatType::ConvertTo(const TQdbDataValue& Value, TQdbDataValue& OtherValue,
                              const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  // Only real numbers bound for an integer type are handled here; NULL, empty values and other
  // targets follow the general rules of the base class.
  if (!IsIntegerColumnType(other) || IsEmpty(Value) || IsNull(Value))
    return TQdbDataType::ConvertTo(Value, OtherValue, OtherType);
  // Rounded to the nearest integer, halves to even; NaN and numbers beyond 64 bits raise
  // the overflow exception before any conversion happens.
  const int64_t rounded = RoundToInt64(GetDouble(Value));
  // Truth is decided after rounding: -0.6 becomes -1 and gives 1, while 0.4 becomes 0 and gives 0.
  OtherType->SetInteger(OtherValue, other == ctBoolean ? (rounded != 0 ? 1 : 0) : rounded);
}

std::u16string TQdbFloatType::ConvertToString(const TQdbDataValue& Value) const {
  if (IsEmpty(Value) || IsNull(Value)) return {};
  return FloatToStrDot(GetDouble(Value));
}

void TQdbFloatType::ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const {
  // Empty text stands for NULL, matching what ConvertToString returns for it; a type that is not
  // nullable raises here.
  if (Str.empty())
    SetNull(Value);
  else
    SetDouble(Value, static_cast<double>(StrToFloatDot(std::u16string(Str))));
}

const TQdbDataType* TQdbFloatType::GetResultDataType(TQdbDataUnaryOperator) const {
  return nullptr;
}

const TQdbDataType* TQdbFloatType::GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                                         const TQdbDataType* DataType1,
                                                         const TQdbDataType* DataType2) const {
  // A null pointer tells the caller that the operator is not defined for these operands, as for
  // the operators that reach the default branch.
  if (!IsNumericColumnType(DataType1->ColumnType()) ||
      !IsNumericColumnType(DataType2->ColumnType()))
    return nullptr;
  switch (Op) {
    case dboPlus:
    case dboMinus:
    case dboMultiply:
    case dboDivide:
      // A NULL operand gives NULL: the result can hold it when either operand can.
      return GetNullableType(FNullable || DataType1->Nullable() || DataType2->Nullable());
    default:
      return nullptr;
  }
}

void TQdbFloatType::CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                                  const TQdbDataValue& Value2, TQdbDataValue& Result,
                                  const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                                  const TQdbDataType* ResultType) const {
  // NULL is settled before the operator is looked at, so NULL divided by 0 is NULL and not an
  // error. ResultType must be nullable for this, which GetResultDataTypeWith arranges.
  if (DataType1->IsNull(Value1) || DataType2->IsNull(Value2)) {
    ResultType->SetNull(Result);
    return;
  }
  // The arithmetic runs in long double and is narrowed to double once, when the result is stored.
  const long double a = DataType1->GetDouble(Value1);
  const long double b = DataType2->GetDouble(Value2);
  long double r;
  switch (Op) {
    case dboPlus:
      r = a + b;
      break;
    case dboMinus:
      r = a - b;
      break;
    case dboMultiply:
      r = a * b;
      break;
    case dboDivide:
      // Raised before Result is written, so a failed division leaves it unchanged.
      if (b == 0) RaiseDivisionByZero();
      r = a / b;
      break;
    default:
      return TQdbDataType::CalculateWith(Op, Value1, Value2, Result, DataType1, DataType2,
                                         ResultType);
  }
  ResultType->SetDouble(Result, static_cast<double>(r));
}

void TQdbFloatType::CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                                  const TQdbDataValue& ArgumentValue,
                                  const TQdbDataType* ArgumentType) const {
  // Negation is the only unary operator computed here. A NULL argument needs this type to be
  // nullable, since SetNull raises otherwise.
  if (Op != duoMinus) return TQdbDataType::CalculateWith(Op, Value, ArgumentValue, ArgumentType);
  if (ArgumentType->IsNull(ArgumentValue))
    SetNull(Value);
  else
    SetDouble(Value, -ArgumentType->GetDouble(ArgumentValue));
}
