#pragma once
// The integer value types: Int16, Byte, Boolean, RecordId, Link, LongInt and Int64. A value's
// field image is the record layout of its column type (QdbDataFields.h). Arithmetic is
// 64-bit and checked: overflow raises EIntOverflow, a zero divisor EQdbEngine 178, and results
// are range-checked by the result type (engine code 81).
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbData.h"

class TQdbIntegerType : public TQdbNumericType {
public:
  TQdbIntegerType(int16_t ColumnType, bool Nullable, int16_t Level);

  int GetDataSize() const override { return FDataSize; }
  std::u16string GetSqlName() const override;
  std::u16string GetQplName() const override;
  void GetDefault(TQdbDataValue& Value) const override;
  void GetMaximum(TQdbDataValue& Value) const override;
  void GetMinimum(TQdbDataValue& Value) const override;
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  bool IsNull(const TQdbDataValue& Value) const override;
  void SetNull(TQdbDataValue& Value) const override;
  void SetInteger(TQdbDataValue& Value, int64_t Number) const override;
  int64_t GetInteger(const TQdbDataValue& Value) const override;
  double GetDouble(const TQdbDataValue& Value) const override;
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
  const TQdbDataType* GetResultDataType(TQdbDataUnaryOperator Op) const override;
  const TQdbDataType* GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                            const TQdbDataType* DataType1,
                                            const TQdbDataType* DataType2) const override;
  void CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                     const TQdbDataValue& Value2, TQdbDataValue& Result,
                     const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                     const TQdbDataType* ResultType) const override;
  void CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                     const TQdbDataValue& ArgumentValue,
                     const TQdbDataType* ArgumentType) const override;

  int64_t Minimum() const;
  int64_t Maximum() const;
  // IsNull and GetInteger at once: false for a null value, else true with its number.
  // (Inline: a compiled comparison reads its columns so on every row.)
  bool ReadNumber(const TQdbDataValue& Value, int64_t& Number) const {
    if (Value.ColumnType != int16_t(FColumnType | TQdbDataValue::kReferenceBit)) {
      if (TQdbIntegerType::IsNull(Value)) return false;
      Number = TQdbIntegerType::GetInteger(Value);
      return true;
    }
    // A reference of this type: its field image read where it lies.
    return ReadImage(Value.DataPtr, Number);
  }
  // ReadNumber of a field image of this type (its stored bytes, as a reference of this type
  // refers to them).
  bool ReadImage(const uint8_t* Image, int64_t& Number) const {
    if (FNullable && FHasNullByte && !ZeroIsNull() && Image[FIndicatorAt] == 0) return false;
    const std::span<const uint8_t> field(Image, size_t(FDataSize));
    switch (FValueBytes) {
      case 1: Number = Image[FValueAt]; break;
      case 2: Number = TvnMemory::ReadInt16(field, FValueAt); break;
      case 4: Number = TvnMemory::ReadInt32(field, FValueAt); break;
      default: Number = TvnMemory::ReadInt64(field, FValueAt); break;
    }
    return !(FNullable && ZeroIsNull() && Number == 0);
  }

private:
  // Bytes of the value part of this column type.
  int ValueBytes() const { return FValueBytes; }
  // Narrows a 64-bit number to this type's width the way conversions do (no error).
  int64_t Narrow(int64_t Number) const;
  bool ZeroIsNull() const { return FColumnType == ctRecordId || FColumnType == ctLink; }

  // The field layout, fixed by the column type, nullability and level (every aggregate and
  // comparison reads it per value): value bytes, null indicator, its place and the value's.
  int FValueBytes;
  bool FHasNullByte;
  int FDataSize;
  size_t FIndicatorAt;
  size_t FValueAt;
};
