/*
 * Gives typed and untyped access to a single column's field inside a record image. The class keeps
 * no record of its own: the image comes in with the call, and the column definition and table
 * level supply the place, size and null indicator that the FieldGet and FieldSet encoders need.
 * ReadValue and WriteValue work on values of another data type. Reading points a temporary value
 * at the field's bytes and converts from there, while writing converts first, checks the range of
 * the narrower integer types and then stores through the typed setters or the encoders.
 */
#include "engine/storage/relations/QdbRecordField.h"

#include <algorithm>
#include <cstdint>

#include "engine/foundation/support/QdbEngineCodes.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbGuidType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

// The field's place and size, and the level with its indicator, as the encoders take them.
#define QDB_FIELD FColumn.Position, FColumn.Size
// Both macros expand to two arguments, so they can stand only inside an argument list, and they
// are undefined again at the end of the file.
#define QDB_LEVEL FLevel, FColumn.HasNullByte()

bool TQdbRecordField::GetUInt8(TQdbConstRecordBytes Record, uint8_t& Value) const {
  return FieldGetUInt8(Record, QDB_FIELD, Value, QDB_LEVEL);
}

// WriteValue stores Byte, Boolean and Enum columns through this setter, after its own check for 0
// to 255.
void TQdbRecordField::SetUInt8(TQdbRecordBytes Record, uint8_t Value, bool Undefined) const {
  FieldSetUInt8(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetEnum(TQdbConstRecordBytes Record, uint8_t& Value) const {
  return FieldGetEnum(Record, QDB_FIELD, Value, QDB_LEVEL);
}

// GetAnsiString reads Char columns through this. The class has no matching setter: a Char is
// written by SetAnsiString or WriteValue.
bool TQdbRecordField::GetChar(TQdbConstRecordBytes Record, char& Value) const {
  return FieldGetChar(Record, QDB_FIELD, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetInt16(TQdbConstRecordBytes Record, int16_t& Value) const {
  return FieldGetInt16(Record, QDB_FIELD, Value, QDB_LEVEL);
}

void TQdbRecordField::SetInt16(TQdbRecordBytes Record, int16_t Value, bool Undefined) const {
  FieldSetInt16(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetInt32(TQdbConstRecordBytes Record, int32_t& Value) const {
  return FieldGetInt32(Record, QDB_FIELD, Value, QDB_LEVEL);
}

// WriteValue also uses this for Date columns and for the number that a Memo, Blob, RecordId or
// Link field holds.
void TQdbRecordField::SetInt32(TQdbRecordBytes Record, int32_t Value, bool Undefined) const {
  FieldSetInt32(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetInt64(TQdbConstRecordBytes Record, int64_t& Value) const {
  return FieldGetInt64(Record, QDB_FIELD, Value, QDB_LEVEL);
}

void TQdbRecordField::SetInt64(TQdbRecordBytes Record, int64_t Value, bool Undefined) const {
  FieldSetInt64(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetDouble(TQdbConstRecordBytes Record, double& Value) const {
  return FieldGetDouble(Record, QDB_FIELD, Value, QDB_LEVEL);
}

void TQdbRecordField::SetDouble(TQdbRecordBytes Record, double Value, bool Undefined) const {
  FieldSetDouble(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetTicks(TQdbConstRecordBytes Record, int64_t& Value) const {
  return FieldGetTime(Record, QDB_FIELD, Value, QDB_LEVEL);
}

void TQdbRecordField::SetTicks(TQdbRecordBytes Record, int64_t Value, bool Undefined) const {
  FieldSetTime(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetTimeStamp(TQdbConstRecordBytes Record, TQdbTimeStamp& Value) const {
  return FieldGetTimeStamp(Record, QDB_FIELD, Value, QDB_LEVEL);
}

void TQdbRecordField::SetTimeStamp(TQdbRecordBytes Record, const TQdbTimeStamp& Value, bool Undefined) const {
  FieldSetTimeStamp(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetLink(TQdbConstRecordBytes Record, int32_t& Value) const {
  return FieldGetLink(Record, QDB_FIELD, Value, FLevel, true);
}

void TQdbRecordField::SetLink(TQdbRecordBytes Record, int32_t Value, bool Undefined) const {
  FieldSetLink(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetGuid(TQdbConstRecordBytes Record, TGUID& Value) const {
  return FieldGetGuid(Record, QDB_FIELD, Value, QDB_LEVEL);
}

void TQdbRecordField::SetGuid(TQdbRecordBytes Record, const TGUID& Value, bool Undefined) const {
  FieldSetGuid(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

// A Char column has its own encoding, so it is read as a single character and widened to a text; a
// null Char gives an empty text and false.
bool TQdbRecordField::GetAnsiString(TQdbConstRecordBytes Record, std::string& Value) const {
  if (FColumn.GetColumnType() == ctChar) {
    char ch = 0;
    const bool present = GetChar(Record, ch);
    Value = present ? std::string(1, ch) : std::string();
    return present;
  }
  // Cleared before the call, so that text from an earlier read cannot remain if the encoder leaves
  // Value alone.
  Value.clear();
  return FieldGetAnsiString(Record, QDB_FIELD, Value, QDB_LEVEL);
}

// A Char column keeps the first character only and drops the rest without an error: "Kovács"
// stores K. Undefined is passed on in both branches, so null does not depend on the text.
void TQdbRecordField::SetAnsiString(TQdbRecordBytes Record, std::string_view Value, bool Undefined) const {
  if (FColumn.GetColumnType() == ctChar)
    FieldSetChar(Record, QDB_FIELD, Undefined, Value.empty() ? ' ' : Value[0], QDB_LEVEL);
  else
    FieldSetAnsiString(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

bool TQdbRecordField::GetWideString(TQdbConstRecordBytes Record, std::u16string& Value) const {
  Value.clear();
  return FieldGetWideString(Record, QDB_FIELD, Value, QDB_LEVEL);
}

void TQdbRecordField::SetWideString(TQdbRecordBytes Record, std::u16string_view Value, bool Undefined) const {
  FieldSetWideString(Record, QDB_FIELD, Undefined, Value, QDB_LEVEL);
}

// The encoder takes the place, level and size in another order here, so the arguments are written
// out instead of using the macros. The column type goes along because some types mark null by a
// zero value.
bool TQdbRecordField::IsNull(TQdbConstRecordBytes Record) const {
  return FieldIsNull(Record, FColumn.GetColumnType(), FColumn.Position, FLevel, FColumn.HasNullByte(), FColumn.Size);
}

void TQdbRecordField::SetNull(TQdbRecordBytes Record) const {
  FieldSetNull(Record, QDB_FIELD, QDB_LEVEL, FColumn.GetColumnType());
}

// Converts by way of the column's own data type, which knows the stored form, into the DataType
// the caller asked for.
void TQdbRecordField::ReadValue(TQdbConstRecordBytes Record, TQdbDataValue& Value, const TQdbDataType* DataType) const {
  const int16_t type = FColumn.GetColumnType();
  // Decided by type alone, before the record is looked at, so for these columns not even the
  // bounds check below runs.
  if (type == ctMemo || type == ctBlob || type == ctWideMemo || type == ctRelation) {
    DataType->SetNullOrDefault(Value);
    return;
  }
  // SetReference gets a bare pointer without a length, so the bounds must be proved first. The
  // negative test is needed on its own: position -1 with size 4 would wrap around to 3 in size_t
  // and pass the comparison.
  if (FColumn.Position < 0 || size_t(FColumn.Position) + size_t(FColumn.Size) > Record.size())
    RaiseDamagedField(FColumn.Position, FColumn.Size);
  // The conversion only reads the field where it stands and gives Value bytes of its own.
  TQdbDataValue field;
  // The temporary value borrows the record's memory, so the image must stay in place until
  // ConvertTo has returned.
  FColumn.DataType->SetReference(field, const_cast<uint8_t*>(Record.data() + FColumn.Position));
  FColumn.DataType->ConvertTo(field, Value, DataType);
}

// The column's type selects the case, and DataType is asked for the value in the form that case
// stores. Number checks return before anything is written, which is what leaves a refused field
// unchanged.
TQdbEngineResult TQdbRecordField::WriteValue(TQdbRecordBytes Record, const TQdbDataType* DataType,
                                             const TQdbDataValue& Value) const {
  // DataType is asked about null only when the value is not empty and the type is not ctNull
  // itself.
  if (TQdbDataType::IsEmpty(Value) || DataType->ColumnType() == ctNull || DataType->IsNull(Value)) {
    SetNull(Record);
    return TQdbEngineResult::Success();
  }
  // The number is fetched as 64 bits and compared, limits included, before any narrowing. Cast
  // straight to 16 bits, 40000 would turn into -25536 and be stored without notice.
  const auto integerIn = [&](int64_t low, int64_t high, int64_t& number) {
    number = DataType->GetInteger(Value);
    return number >= low && number <= high;
  };
  int64_t number = 0;
  switch (FColumn.GetColumnType()) {
    case ctChar: {
      // Only a text can fill a Char field: a source of another type stores null, while an empty
      // text stores a blank, which is a value.
      const bool text = IsStringColumnType(DataType->ColumnType());
      const std::string s = text ? DataType->GetAnsiString(Value) : std::string();
      FieldSetChar(Record, QDB_FIELD, !text, s.empty() ? ' ' : s[0], QDB_LEVEL);
      return TQdbEngineResult::Success();
    }
    case ctString:
      FieldSetAnsiString(Record, QDB_FIELD, false, DataType->GetAnsiString(Value), QDB_LEVEL);
      return TQdbEngineResult::Success();
    case ctInt16:
      if (!integerIn(-32768, 32767, number)) return TQdbEngineCode::ValueExceedsTypeRange;
      SetInt16(Record, int16_t(number), false);
      return TQdbEngineResult::Success();
    case ctFloat:
      SetDouble(Record, DataType->GetDouble(Value), false);
      return TQdbEngineResult::Success();
    // The three types share one unsigned byte. A Boolean is not reduced to 0 or 1 here; it gets
    // the same 0 to 255 check as the others.
    case ctByte:
    case ctBoolean:
    case ctEnum:
      if (!integerIn(0, 255, number)) return TQdbEngineCode::ValueExceedsTypeRange;
      SetUInt8(Record, uint8_t(number), false);
      return TQdbEngineResult::Success();
    case ctDate:
      SetInt32(Record, DataType->GetDate(Value), false);
      return TQdbEngineResult::Success();
    // For Memo and Blob columns the value is the 32-bit number kept in the record, not the
    // contents. ReadValue does not give this number back; it answers null or the default for them.
    case ctMemo:
    case ctBlob:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case 25:
      if (!integerIn(INT32_MIN, INT32_MAX, number)) return TQdbEngineCode::ValueExceedsTypeRange;
      SetInt32(Record, int32_t(number), false);
      return TQdbEngineResult::Success();
    case ctTime:
      SetTicks(Record, DataType->GetTime(Value), false);
      return TQdbEngineResult::Success();
    case ctDateTime:
      SetTimeStamp(Record, DataType->GetTimeStamp(Value), false);
      return TQdbEngineResult::Success();
    case ctWideString:
      // A wide text's characters go over from its value's image as they lie there.
      if (const auto* wide = dynamic_cast<const TQdbWideStringType*>(DataType)) {
        const uint8_t* chars = wide->GetCharPtr(Value);
        // GetLength counts characters, and the span below needs bytes, so five characters make ten
        // bytes. A missing pointer or a negative length becomes an empty text.
        const size_t length = chars == nullptr ? 0 : size_t(std::max(0, wide->GetLength(Value)));
        FieldSetWideChars(Record, QDB_FIELD, false, {chars, length * 2}, QDB_LEVEL);
      } else {
        SetWideString(Record, DataType->GetWideString(Value), false);
      }
      return TQdbEngineResult::Success();
    // No range check is needed, since GetInteger already delivers 64 bits.
    case ctInt64:
      SetInt64(Record, DataType->GetInteger(Value), false);
      return TQdbEngineResult::Success();
    case ctGuid: {
      TGUID guid{};
      if (IsStringColumnType(DataType->ColumnType())) {
        const std::u16string text = DataType->GetWideString(Value);
        // Malformed text raises EConvertError instead of returning a result code, so callers must
        // expect both ways of failing. The field has not been touched at this point.
        if (!TryStringToGUID(text, guid)) throw EConvertError(Format(u"%s is not a valid GUID", {text}));
      } else {
        guid = DataType->GetGuid(Value);
      }
      SetGuid(Record, guid, false);
      return TQdbEngineResult::Success();
    }
    default:
      return TQdbEngineResult::Success();
  }
}

#undef QDB_FIELD
#undef QDB_LEVEL
