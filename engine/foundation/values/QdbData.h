#pragma once
// The engine's value-type system: the value record `TQdbDataValue` and the type objects
// (`TQdbDataType` and its subclasses) that read, write, compare, convert and calculate
// values.
//
// Type objects are shared: the class operations (`GetDataType`, `GetStringType`, ...) hand
// out one object per column type, nullability, table level and parameters, kept in a
// process-wide registry until the process ends and never changed after creation, so any
// caller may keep a type pointer as long as it likes. The registry is guarded by a lock.
//
// A value's inline data (or the field image a reference value points at) has exactly the
// record layout of its type's column type and table level (see QdbDataFields.h): the
// null-indicator byte first from level 6 on, last below.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/text/vnCollation.h"
#include "platform/rtl/Guid.h"

class TQplObject;  // an object of the engine language; values of column type 99 refer to one

// The value record. Callers own it (usually on the stack) and copy it as a whole; a copy
// owns its own buffer, so copies never share or double-free anything.
struct TQdbDataValue {
  static constexpr int16_t kReferenceBit = static_cast<int16_t>(0x8000);
  static constexpr int kInlineSize = 24;

  // 0: empty; -1: the null literal's value; else the column type code, with bit 15 set
  // when the value refers to a field image held elsewhere.
  int16_t ColumnType = 0;
  // Set whenever a type gives the value its column type. Char values have the code 0, the
  // code of an empty value too: this flag tells the two apart.
  bool Assigned = false;
  // The field image of a direct fixed-size value.
  alignas(8) uint8_t Data[kInlineSize] = {};
  // A reference value: the address of the field image it refers to (never owned).
  uint8_t* DataPtr = nullptr;
  // Owned bytes: the field image of a direct string value, or the bytes of a binary value
  // (its capacity is the buffer's size).
  std::vector<uint8_t> Buffer;
  // Binary values: the number of bytes in use.
  int32_t BlobLength = 0;
  // Values of the engine language's classes: a full-width object reference, never kept
  // in the inline data or a record image.
  TQplObject* ObjectRef = nullptr;
};

enum TQdbDataBinaryOperator : uint8_t {
  dboPlus,
  dboMinus,
  dboMultiply,
  dboDivide,
  dboDiv,
  dboMod,
  dboAnd,
  dboOr
};

enum TQdbDataUnaryOperator : uint8_t {
  duoMinus,
  duoNot,
  duoInc,
  duoStringUpper,
  duoStringLower
};

// Comparison results of `CompareTo` and `Compare`: 0 when either value is null.
enum : int { cmpNull = 0, cmpLess = 1, cmpEqual = 2, cmpGreater = 3 };

struct TQdbEnumItem {
  std::u16string Name;
  int32_t Value = 0;
};

class TQdbFloatType;
class TQdbEnumType;
class TQdbDateTimeType;
class TQdbStringType;
class TQdbBinaryType;

class TQdbDataType {
public:
  TQdbDataType(int16_t ColumnType, bool Nullable, int16_t Level);
  virtual ~TQdbDataType();
  TQdbDataType(const TQdbDataType&) = delete;
  TQdbDataType& operator=(const TQdbDataType&) = delete;

  int16_t ColumnType() const { return FColumnType; }
  bool Nullable() const { return FNullable; }
  int16_t Level() const { return FLevel; }

  // The value's column type (reference bit cleared) is this type's.
  virtual bool IsValueOfType(const TQdbDataValue& Value) const;
  // Bytes of the field image, indicator included.
  virtual int GetDataSize() const = 0;
  virtual bool GetHasNullByte() const = 0;
  virtual std::u16string GetSqlName() const = 0;
  virtual std::u16string GetQplName() const = 0;
  // This type with the other nullability or level (itself when it already matches).
  virtual const TQdbDataType* GetNullableType(bool Nullable) const;
  virtual const TQdbDataType* GetLevelType(int16_t Level) const;

  virtual void GetDefault(TQdbDataValue& Value) const = 0;
  virtual void GetMaximum(TQdbDataValue& Value) const = 0;
  virtual void GetMinimum(TQdbDataValue& Value) const = 0;
  // The next four are shared by the fixed-size types; the types that own buffers or store
  // nothing override them.
  // Bytes that this value occupies in the record encoding: GetDataSize.
  virtual int GetSize(const TQdbDataValue& Value) const;
  // A reference value makes Other refer to the same image; a direct value is assigned.
  virtual void CopyTo(const TQdbDataValue& Value, TQdbDataValue& Other) const;
  // Makes Value refer to the field image at Ref (which must outlive it): its column type
  // gets bit 15.
  virtual void SetReference(TQdbDataValue& Value, uint8_t* Ref) const;
  // Makes Value refer to OtherValue's field image (OtherValue's own reference, or its
  // inline data).
  virtual void SetReference(TQdbDataValue& Value, TQdbDataValue& OtherValue,
                            const TQdbDataType* OtherType) const;
  // Frees what the value owns and empties it.
  virtual void DoneValue(TQdbDataValue& Value) const;
  virtual void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                      const TQdbDataType* OtherType) const = 0;
  virtual bool IsNull(const TQdbDataValue& Value) const = 0;
  virtual void SetNull(TQdbDataValue& Value) const = 0;

  virtual void SetInteger(TQdbDataValue& Value, int64_t Number) const;
  virtual int64_t GetInteger(const TQdbDataValue& Value) const;
  virtual void SetDouble(TQdbDataValue& Value, double Number) const;
  virtual double GetDouble(const TQdbDataValue& Value) const;
  virtual void SetGuid(TQdbDataValue& Value, const TGUID& Guid) const;
  virtual TGUID GetGuid(const TQdbDataValue& Value) const;
  // Times are 64-bit counts of 100-ns units since midnight.
  virtual void SetTime(TQdbDataValue& Value, int64_t Ticks) const;
  virtual int64_t GetTime(const TQdbDataValue& Value) const;
  // Dates are packed dates.
  virtual void SetDate(TQdbDataValue& Value, int32_t Date) const;
  virtual int32_t GetDate(const TQdbDataValue& Value) const;
  virtual void SetTimeStamp(TQdbDataValue& Value, const TQdbTimeStamp& Stamp) const;
  virtual TQdbTimeStamp GetTimeStamp(const TQdbDataValue& Value) const;
  // 8-bit texts are code page 1252.
  virtual void SetAnsiString(TQdbDataValue& Value, std::string_view Str) const;
  virtual void SetAnsiStringRef(TQdbDataValue& Value, const char* Str) const;
  virtual std::string GetAnsiString(const TQdbDataValue& Value) const;
  // The characters of the value in place (valid while the value is unchanged).
  virtual std::string_view GetPAnsiChar(const TQdbDataValue& Value) const;
  virtual void SetWideString(TQdbDataValue& Value, std::u16string_view Str) const;
  virtual std::u16string GetWideString(const TQdbDataValue& Value) const;
  virtual void SetObject(TQdbDataValue& Value, TQplObject* Object) const;
  virtual TQplObject* GetObject(const TQdbDataValue& Value) const;
  // Value := the bytes of Value1 followed by those of Value2.
  virtual void SetBytes(TQdbDataValue& Value, std::span<const uint8_t> Value1,
                        std::span<const uint8_t> Value2) const;
  virtual std::span<const uint8_t> GetBytes(const TQdbDataValue& Value) const;

  virtual bool CanCompareTo(const TQdbDataType* OtherType) const;
  // cmpNull, cmpLess, cmpEqual or cmpGreater.
  virtual int CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                        const TQdbDataType* OtherType, TStrCmpOptions Options) const;
  virtual bool CanConvertTo(const TQdbDataType* OtherType, bool Explicitly) const;
  virtual bool CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const;
  virtual void ConvertTo(const TQdbDataValue& Value, TQdbDataValue& OtherValue,
                         const TQdbDataType* OtherType) const;
  virtual void ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                           const TQdbDataType* OtherType) const;
  virtual std::u16string ConvertToString(const TQdbDataValue& Value) const;
  virtual void ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const;
  virtual const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const;
  // Result types; nullptr when the operation is not supported.
  virtual const TQdbDataType* GetResultDataType(TQdbDataUnaryOperator Op) const;
  virtual const TQdbDataType* GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                                    const TQdbDataType* DataType1,
                                                    const TQdbDataType* DataType2) const;
  virtual void CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                             const TQdbDataValue& Value2, TQdbDataValue& Result,
                             const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                             const TQdbDataType* ResultType) const;
  virtual void CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                             const TQdbDataValue& ArgumentValue,
                             const TQdbDataType* ArgumentType) const;

  // --- Values -------------------------------------------------------------------------
  static void InitValue(TQdbDataValue& Value);
  // Inline: asked of every value on the paths that read and copy them.
  static bool IsEmpty(const TQdbDataValue& Value) { return Value.ColumnType == 0 && !Value.Assigned; }
  static bool IsReference(const TQdbDataValue& Value) {
    return Value.ColumnType != ctNull && (Value.ColumnType & TQdbDataValue::kReferenceBit) != 0;
  }
  // SetNull when nullable, else GetDefault.
  void SetNullOrDefault(TQdbDataValue& Value) const;

  // --- The registry -------------------------------------------------------------------
  static const TQdbDataType* GetNullType(int16_t Level);
  // nullptr for String, Enum, WideString (they need a length or items) and unknown codes.
  static const TQdbDataType* GetDataType(int16_t ColumnType, bool Nullable, int16_t Level);
  // String and WideString by the size of their record field; other types as above.
  static const TQdbDataType* GetDataType(int16_t ColumnType, bool Nullable, int Size,
                                         int16_t Level);
  static const TQdbFloatType* GetFloatType(int16_t ColumnType, bool Nullable, int16_t Scale,
                                           int16_t Level);
  static const TQdbEnumType* GetEnumType(bool Nullable, bool Flags,
                                         const std::vector<TQdbEnumItem>& EnumItems,
                                         int16_t Level);
  // Items named by a separated list, valued 1, 2, 3 ... in list order.
  static const TQdbEnumType* GetEnumType(bool Nullable, bool Flags,
                                         std::u16string_view EnumNames, char16_t Separator,
                                         char16_t Quote, int16_t Level);
  static const TQdbDateTimeType* GetDateTimeType(int16_t ColumnType, bool Nullable,
                                                 int16_t Precision, bool HasNullByte,
                                                 int16_t Level);
  // The same with an indicator exactly for nullable Time types.
  static const TQdbDateTimeType* GetDateTimeType(int16_t ColumnType, bool Nullable,
                                                 int16_t Precision, int16_t Level);
  // MaxLength 0 is unlimited; OneByteField asks for the one-byte String field of length 1.
  static const TQdbStringType* GetStringType(int16_t ColumnType, bool Nullable,
                                             int32_t MaxLength,
                                             std::u16string_view CollationName, int16_t Level,
                                             bool OneByteField = false);
  // GetStringType with the length rounded up to a coarse step.
  static const TQdbStringType* GetApproxStringType(int16_t ColumnType, bool Nullable,
                                                   int32_t MaxLength,
                                                   std::u16string_view CollationName,
                                                   int16_t Level);
  static const TQdbBinaryType* GetBinaryType(int16_t ColumnType, bool Nullable,
                                             int32_t MaxSize, int16_t Level);
  // Memo and WideMemo become unlimited String and WideString types.
  static const TQdbDataType* GetVariableType(const TQdbDataType* DataType);
  // The type of engine-language variables for a column type.
  static const TQdbDataType* GetQarnuPLDataType(int16_t ColumnType);

  // --- Combining types ----------------------------------------------------------------
  static bool CanConvert(const TQdbDataType* FromType, const TQdbDataType* ToType,
                         bool Explicitly);
  static void Convert(const TQdbDataValue& FromValue, TQdbDataValue& ToValue,
                      const TQdbDataType* FromType, const TQdbDataType* ToType,
                      bool Explicitly);
  // Converts Value in place.
  static void Convert(TQdbDataValue& Value, const TQdbDataType* FromType,
                      const TQdbDataType* ToType, bool Explicitly);
  static bool CanCompare(const TQdbDataType* DataType1, const TQdbDataType* DataType2);
  static int Compare(const TQdbDataValue& Value1, const TQdbDataValue& Value2,
                     const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                     TStrCmpOptions Options);
  static const TQdbDataType* GetSuperType(const TQdbDataType* DataType1,
                                          const TQdbDataType* DataType2);
  static const TQdbDataType* GetResultDataType(TQdbDataBinaryOperator Op,
                                               const TQdbDataType* DataType1,
                                               const TQdbDataType* DataType2);
  static void Calculate(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                        const TQdbDataValue& Value2, TQdbDataValue& Result,
                        const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                        const TQdbDataType* ResultType);

protected:
  // Gives an empty value this type's column type (direct).
  void Claim(TQdbDataValue& Value) const;
  // The field image of a fixed-size value: the referenced one, else the inline data.
  static uint8_t* ImageOf(TQdbDataValue& Value);
  static const uint8_t* ImageOf(const TQdbDataValue& Value);
  // The image as a record of GetDataSize() bytes for the field encoders.
  std::span<uint8_t> FieldOf(TQdbDataValue& Value) const;
  std::span<const uint8_t> FieldOf(const TQdbDataValue& Value) const;
  // Handles an empty or null source of Assign or a conversion; true when it did.
  bool AssignEmptyOrNull(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                         const TQdbDataType* OtherType) const;
  // Null or the default, for a null source of a conversion.
  void ConvertNull(TQdbDataValue& Value) const;
  [[noreturn]] void RaiseNotNullable() const;
  [[noreturn]] void RaiseMismatch(const TQdbDataType* From, const TQdbDataType* To) const;

  int16_t FColumnType;
  bool FNullable;
  int16_t FLevel;
};

// The type of the null literal: every value is null.
class TQdbNullType : public TQdbDataType {
public:
  explicit TQdbNullType(int16_t Level);
  bool IsValueOfType(const TQdbDataValue& Value) const override;
  int GetDataSize() const override { return 0; }
  bool GetHasNullByte() const override { return false; }
  std::u16string GetSqlName() const override;
  std::u16string GetQplName() const override;
  void GetDefault(TQdbDataValue&) const override {}
  void GetMaximum(TQdbDataValue&) const override {}
  void GetMinimum(TQdbDataValue&) const override {}
  int GetSize(const TQdbDataValue&) const override { return 0; }
  void CopyTo(const TQdbDataValue& Value, TQdbDataValue& Other) const override;
  void SetReference(TQdbDataValue& Value, uint8_t* Ref) const override;
  void SetReference(TQdbDataValue& Value, TQdbDataValue& OtherValue,
                    const TQdbDataType* OtherType) const override;
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  bool IsNull(const TQdbDataValue&) const override { return true; }
  void SetNull(TQdbDataValue& Value) const override;
  const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const override;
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
};

// The base of the integer and float types.
class TQdbNumericType : public TQdbDataType {
public:
  using TQdbDataType::TQdbDataType;
  bool GetHasNullByte() const override;
  const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const override;
};

// True for the integer column types (Int16, Byte, Boolean, RecordId, Link, LongInt, Int64).
bool IsIntegerColumnType(int16_t ColumnType);
bool IsNumericColumnType(int16_t ColumnType);
bool IsStringColumnType(int16_t ColumnType);
bool IsAnsiStringColumnType(int16_t ColumnType);
bool IsWideStringColumnType(int16_t ColumnType);
