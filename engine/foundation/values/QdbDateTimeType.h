/*
 * Describes how dates, times and combined stamps are stored, compared, converted and calculated,
 * by overriding TQdbDataType. The fields are settings; the data sits in the TQdbDataValue
 * arguments, so one type object can serve many values and its methods are const. GetNullableType
 * and GetLevelType hand back a type object instead of changing this one. Arithmetic takes two
 * steps: GetResultDataTypeWith names the result type, and CalculateWith then receives it as
 * ResultType.
 */
#pragma once
// The date and time value types: Date (6, a packed date), Time (13, a time of day whose
// field width follows the precision) and DateTime (17, packed date and milliseconds).
// Precision: 1 hours, 2 minutes, 3 seconds, 4 milliseconds.
#include "engine/foundation/values/QdbData.h"

class TQdbDateTimeType : public TQdbDataType {
public:
  TQdbDateTimeType(int16_t ColumnType, bool Nullable, int16_t Precision, bool HasNullByte,
                   int16_t Level);

  int16_t Precision() const { return FPrecision; }

  int GetDataSize() const override;
  bool GetHasNullByte() const override { return FHasNullByte; }
  std::u16string GetSqlName() const override;
  std::u16string GetQplName() const override;
  const TQdbDataType* GetNullableType(bool Nullable) const override;
  const TQdbDataType* GetLevelType(int16_t Level) const override;
  void GetDefault(TQdbDataValue& Value) const override;
  void GetMaximum(TQdbDataValue& Value) const override;
  void GetMinimum(TQdbDataValue& Value) const override;
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  // A nullable DateTime whose date and milliseconds are both 0 reads as NULL, so a stamp at
  // midnight needs a date other than 0.
  bool IsNull(const TQdbDataValue& Value) const override;
  void SetNull(TQdbDataValue& Value) const override;
  // Ticks are units of 100 ns, 10,000,000 to the second. On a DateTime value that has no date yet,
  // the default date 545 goes in beside the time.
  void SetTime(TQdbDataValue& Value, int64_t Ticks) const override;
  int64_t GetTime(const TQdbDataValue& Value) const override;
  void SetDate(TQdbDataValue& Value, int32_t Date) const override;
  int32_t GetDate(const TQdbDataValue& Value) const override;
  void SetTimeStamp(TQdbDataValue& Value, const TQdbTimeStamp& Stamp) const override;
  TQdbTimeStamp GetTimeStamp(const TQdbDataValue& Value) const override;
  bool CanCompareTo(const TQdbDataType* OtherType) const override;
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
  const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const override;
  const TQdbDataType* GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                            const TQdbDataType* DataType1,
                                            const TQdbDataType* DataType2) const override;
  void CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                     const TQdbDataValue& Value2, TQdbDataValue& Result,
                     const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                     const TQdbDataType* ResultType) const override;

private:
  // The engine day number of a Date or DateTime value.
  int32_t DayNumberOf(const TQdbDataValue& Value) const;
  void StoreStamp(TQdbDataValue& Value, const TQdbTimeStamp& Stamp) const;

  // Holds the precision after an unknown one is replaced: a Time type requested with 529 keeps 2
  // and gets a two-byte field.
  int16_t FPrecision;
  // An indicator byte adds to the stored size: a nullable Time of precision 4 takes 5 bytes, while
  // a nullable DateTime stays at 8.
  bool FHasNullByte;
};
