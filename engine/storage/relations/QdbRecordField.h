#pragma once
// TQdbRecordField: the codec of one column's field in record images. The column's definition
// gives the field's place, size, type and null indicator, the table level where the indicator
// stands (engine/foundation/values/QdbDataFields.h describes the field images); the codec
// reads and writes that field in any record image handed to it, typed or as a value of a
// data type. It needs nothing else of a relation: TQdbRelation reads and writes its records'
// fields through it.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/storage/definitions/QdbDefinitions.h"

class TQdbDataType;
struct TQdbDataValue;

class TQdbRecordField {
public:
  // Column must outlive the codec.
  TQdbRecordField(const TQdbColumnDef& Column, int Level) : FColumn(Column), FLevel(Level) {}

  const TQdbColumnDef& Column() const { return FColumn; }

  // Typed reads answer false for a null field (Value then as QdbDataFields.h says); typed
  // writes store null when Undefined. A field that does not fit the image raises EQdbEngine.
  bool GetUInt8(TQdbConstRecordBytes Record, uint8_t& Value) const;
  void SetUInt8(TQdbRecordBytes Record, uint8_t Value, bool Undefined) const;
  // An Enum byte; also false for the byte 0.
  bool GetEnum(TQdbConstRecordBytes Record, uint8_t& Value) const;
  bool GetChar(TQdbConstRecordBytes Record, char& Value) const;
  bool GetInt16(TQdbConstRecordBytes Record, int16_t& Value) const;
  void SetInt16(TQdbRecordBytes Record, int16_t Value, bool Undefined) const;
  bool GetInt32(TQdbConstRecordBytes Record, int32_t& Value) const;
  void SetInt32(TQdbRecordBytes Record, int32_t Value, bool Undefined) const;
  bool GetInt64(TQdbConstRecordBytes Record, int64_t& Value) const;
  void SetInt64(TQdbRecordBytes Record, int64_t Value, bool Undefined) const;
  bool GetDouble(TQdbConstRecordBytes Record, double& Value) const;
  void SetDouble(TQdbRecordBytes Record, double Value, bool Undefined) const;
  // Time fields in 100-ns units since midnight.
  bool GetTicks(TQdbConstRecordBytes Record, int64_t& Value) const;
  void SetTicks(TQdbRecordBytes Record, int64_t Value, bool Undefined) const;
  bool GetTimeStamp(TQdbConstRecordBytes Record, TQdbTimeStamp& Value) const;
  void SetTimeStamp(TQdbRecordBytes Record, const TQdbTimeStamp& Value, bool Undefined) const;
  // A link's record number; a stored 0 reads as null.
  bool GetLink(TQdbConstRecordBytes Record, int32_t& Value) const;
  void SetLink(TQdbRecordBytes Record, int32_t Value, bool Undefined) const;
  bool GetGuid(TQdbConstRecordBytes Record, TGUID& Value) const;
  void SetGuid(TQdbRecordBytes Record, const TGUID& Value, bool Undefined) const;
  // String and Char fields (a Char as a text of its one character; an empty text writes a
  // blank into a Char field).
  bool GetAnsiString(TQdbConstRecordBytes Record, std::string& Value) const;
  void SetAnsiString(TQdbRecordBytes Record, std::string_view Value, bool Undefined) const;
  bool GetWideString(TQdbConstRecordBytes Record, std::u16string& Value) const;
  void SetWideString(TQdbRecordBytes Record, std::u16string_view Value, bool Undefined) const;

  // By the indicator, or by the zero value of the types that store null as one.
  bool IsNull(TQdbConstRecordBytes Record) const;
  void SetNull(TQdbRecordBytes Record) const;

  // The field converted to DataType; a Memo, Blob, WideMemo or Relation field holds no value
  // of its own in the record: DataType's null (or default).
  void ReadValue(TQdbConstRecordBytes Record, TQdbDataValue& Value, const TQdbDataType* DataType) const;
  // Stores Value (of DataType) as the column's type: success, or ValueExceedsTypeRange (not
  // recorded) when a number lies outside the field's range (the field then unchanged). A null
  // value clears the field.
  TQdbEngineResult WriteValue(TQdbRecordBytes Record, const TQdbDataType* DataType, const TQdbDataValue& Value) const;

private:
  const TQdbColumnDef& FColumn;
  int FLevel;
};
