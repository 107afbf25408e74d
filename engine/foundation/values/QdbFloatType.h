/*
 * Declares the floating-point member of the numeric value types. An object describes a column and
 * holds no value: the data lives in the TQdbDataValue passed to each method, and all methods are
 * const, so one instance can serve many values. Nullability, level and scale are fixed at
 * construction; a different combination is obtained as another type object through GetNullableType
 * or GetLevelType.
 */
#pragma once
// The float value type (column type 3): a 64-bit double with a scale (decimal places) kept
// for its SQL description and a precision of 15 digits that sets the comparison tolerance.
#include "engine/foundation/values/QdbData.h"

class TQdbFloatType : public TQdbNumericType {
public:
  TQdbFloatType(int16_t ColumnType, bool Nullable, int16_t Scale, int16_t Level);

  int16_t Precision() const { return FPrecision; }
  int16_t Scale() const { return FScale; }

  // Depends on the level as well as on nullability, because the indicator byte is counted only
  // when the type has one.
  int GetDataSize() const override;
  std::u16string GetSqlName() const override { return u"DOUBLE"; }
  std::u16string GetQplName() const override { return u"Real"; }
  const TQdbDataType* GetNullableType(bool Nullable) const override;
  const TQdbDataType* GetLevelType(int16_t Level) const override;
  void GetDefault(TQdbDataValue& Value) const override;
  void GetMaximum(TQdbDataValue& Value) const override;
  void GetMinimum(TQdbDataValue& Value) const override;
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  bool IsNull(const TQdbDataValue& Value) const override;
  void SetNull(TQdbDataValue& Value) const override;
  void SetInteger(TQdbDataValue& Value, int64_t Number) const override;
  // Integers, defaults, limits and parsed text are all stored through this method.
  void SetDouble(TQdbDataValue& Value, double Number) const override;
  double GetDouble(const TQdbDataValue& Value) const override;
  bool CanCompareTo(const TQdbDataType* OtherType) const override;
  // OtherType may be any numeric type, since its value is read as a double. The string options
  // have no effect.
  int CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                const TQdbDataType* OtherType, TStrCmpOptions Options) const override;
  bool CanConvertTo(const TQdbDataType* OtherType, bool Explicitly) const override;
  bool CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const override;
  void ConvertTo(const TQdbDataValue& Value, TQdbDataValue& OtherValue,
                 const TQdbDataType* OtherType) const override;
  void ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                   const TQdbDataType* OtherType) const override;
  std::u16string ConvertToString(const TQdbDataValue& Value) const override;
  void ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const override;
  const TQdbDataType* GetResultDataType(TQdbDataUnaryOperator Op) const override;
  // Returns nullptr when an operand is not numeric or the operator is not one of the four basic
  // ones.
  const TQdbDataType* GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                            const TQdbDataType* DataType1,
                                            const TQdbDataType* DataType2) const override;
  // Each operand is read through its own type, so integers and floats can be mixed; Result is
  // written through ResultType.
  void CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                     const TQdbDataValue& Value2, TQdbDataValue& Result,
                     const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                     const TQdbDataType* ResultType) const override;
  void CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                     const TQdbDataValue& ArgumentValue,
                     const TQdbDataType* ArgumentType) const override;

private:
  // Sets the comparison tolerance to 10 to the power -15; it does not limit the digits stored.
  int16_t FPrecision = 15;
  // Neither storing nor comparing rounds to it.
  int16_t FScale;
};
