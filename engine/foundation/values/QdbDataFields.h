#pragma once
// Record-field encoders: read and write one column's value inside a record image.
//
// A record is one contiguous byte image; each column owns `Size` bytes at `Position`.
// Field image (all numbers little-endian and unaligned):
//   - Null indicator, when the column has one (`HasNullByte`): from table level 6 on it is
//     the first byte of the field and the value follows at Position + 1; at level 5 and
//     below it is the last byte (Position + Size - 1) and the value starts at Position.
//     0 means null, writers store 1, any other byte reads as present.
//   - Net size n = Size - 1 with an indicator, else Size.
//   - Value part by column type:
//       Char        1 byte; below level 2 stored in code page 850, read and written as 1252
//       String      n = 1: one character byte (0 is the empty text);
//                   2 <= n <= 256: length byte + at most n - 1 characters;
//                   n > 256: 16-bit length + at most n - 2 characters
//       Int16       i16          Float  IEEE double       Byte, Boolean  u8
//       Date        i32 packed date (0 is null without an indicator)
//       Memo, Blob, WideMemo  i32 reference into the memo or blob file (0: no value)
//       Enum        u8 item value (0 is null)
//       RecordId    i32          Link   i32 record number (0: none)   Relation  no bytes
//       Time        by Size (indicator included): 2 or 3 bytes i16 minutes since midnight;
//                   4 or 5 bytes i32 milliseconds; 8 or 9 bytes i64 100-ns units
//       LongInt     i32          Int64  i64
//       DateTime    i32 packed date, i32 milliseconds (both zero is null)
//       WideString  16-bit count + at most (n - 2) div 2 UTF-16 units
//       Guid        16 bytes: u32 D1, u16 D2, u16 D3, 8 bytes D4
//
// Times travel between the routines as signed 64-bit counts of 100-ns units since midnight.
// Every routine checks that the field lies inside the buffer and that stored lengths fit
// the field; a field that does not is damaged and raises EQdbEngine (never a read past it).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/dates/QdbDate.h"
#include "platform/rtl/Guid.h"

using TQdbRecordBytes = std::span<uint8_t>;
using TQdbConstRecordBytes = std::span<const uint8_t>;

// True when the field is null: by its indicator, or for the types that use a zero value
// (Date, Memo, Link, Blob, WideMemo: 32-bit 0; Enum: byte 0; DateTime: date and time 0).
bool FieldIsNull(TQdbConstRecordBytes Buffer, int16_t ColumnType, int Position, int Level,
                 bool HasNullByte, int Size);

// String fields (and Char fields read as text) in the three forms chosen by the net size.
// Readers answer false for null and then leave Value as it was.
bool FieldGetAnsiString(TQdbConstRecordBytes Buffer, int Position, int Size, std::string& Value,
                        int Level, bool HasNullByte);
// Cuts the text to the field's maximum and writes only the length and the characters.
void FieldSetAnsiString(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                        std::string_view Value, int Level, bool HasNullByte);
// The characters inside the buffer without copying; Count is their number.
bool FieldGetAnsiStringRef(TQdbConstRecordBytes Buffer, int Position, int Size, int& Count,
                           const char*& Characters, int Level, bool HasNullByte);

// Char fields; the character byte is stored in Value whether or not the field is null.
bool FieldGetChar(TQdbConstRecordBytes Buffer, int Position, int Size, char& Value, int Level,
                  bool HasNullByte);
void FieldSetChar(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, char Value,
                  int Level, bool HasNullByte);

// Fixed-width numbers. On null the readers set Value to 0, 0.0 or the empty GUID.
bool FieldGetUInt8(TQdbConstRecordBytes Buffer, int Position, int Size, uint8_t& Value,
                   int Level, bool HasNullByte);
void FieldSetUInt8(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, uint8_t Value,
                   int Level, bool HasNullByte);
// An Enum byte; also false when the byte is 0.
bool FieldGetEnum(TQdbConstRecordBytes Buffer, int Position, int Size, uint8_t& Value,
                  int Level, bool HasNullByte);
bool FieldGetInt16(TQdbConstRecordBytes Buffer, int Position, int Size, int16_t& Value,
                   int Level, bool HasNullByte);
void FieldSetInt16(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int16_t Value,
                   int Level, bool HasNullByte);
bool FieldGetInt32(TQdbConstRecordBytes Buffer, int Position, int Size, int32_t& Value,
                   int Level, bool HasNullByte);
void FieldSetInt32(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int32_t Value,
                   int Level, bool HasNullByte);
bool FieldGetInt64(TQdbConstRecordBytes Buffer, int Position, int Size, int64_t& Value,
                   int Level, bool HasNullByte);
void FieldSetInt64(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int64_t Value,
                   int Level, bool HasNullByte);
bool FieldGetDouble(TQdbConstRecordBytes Buffer, int Position, int Size, double& Value,
                    int Level, bool HasNullByte);
void FieldSetDouble(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, double Value,
                    int Level, bool HasNullByte);
bool FieldGetGuid(TQdbConstRecordBytes Buffer, int Position, int Size, TGUID& Value, int Level,
                  bool HasNullByte);
void FieldSetGuid(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                  const TGUID& Value, int Level, bool HasNullByte);

// Link fields have no indicator: ZeroIsNull makes a stored 0 read as null.
bool FieldGetLink(TQdbConstRecordBytes Buffer, int Position, int Size, int32_t& Value,
                  int Level, bool ZeroIsNull);
// Writes 0 when IsNull, else the value.
void FieldSetLink(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int32_t Value,
                  int Level, bool HasNullByte);

// Time fields by their size; a Time field of any other size is damaged.
bool FieldGetTime(TQdbConstRecordBytes Buffer, int Position, int Size, int64_t& Ticks,
                  int Level, bool HasNullByte);
void FieldSetTime(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int64_t Ticks,
                  int Level, bool HasNullByte);

// DateTime fields; the reader also answers false when date and time are both 0.
bool FieldGetTimeStamp(TQdbConstRecordBytes Buffer, int Position, int Size,
                       TQdbTimeStamp& Value, int Level, bool HasNullByte);
void FieldSetTimeStamp(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                       const TQdbTimeStamp& Value, int Level, bool HasNullByte);

// WideString fields; the writer cuts to (n - 2) div 2 characters.
bool FieldGetWideString(TQdbConstRecordBytes Buffer, int Position, int Size,
                        std::u16string& Value, int Level, bool HasNullByte);
void FieldSetWideString(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                        std::u16string_view Value, int Level, bool HasNullByte);
// The same of characters held as bytes (two each, in their native order, at any offset: a
// value's image), so that they need no copy of their own on the way.
void FieldSetWideChars(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                       std::span<const uint8_t> Chars, int Level, bool HasNullByte);
// The stored UTF-16 units inside the buffer (little-endian bytes, possibly unaligned) and
// their count.
bool FieldGetWideStringRef(TQdbConstRecordBytes Buffer, int Position, int Size, int& Count,
                           const uint8_t*& Characters, int Level, bool HasNullByte);

// Makes the field null: its indicator 0, or the zero value of the types that use one
// (Date, RecordId, Link: 32-bit 0; Enum: byte 0; DateTime: 64-bit 0).
void FieldSetNull(TQdbRecordBytes Buffer, int Position, int Size, int Level, bool HasNullByte,
                  int16_t ColumnType);

// From level 4 every type but RecordId may be null; at level 3 and below every type but
// Char, String, RecordId and WideString.
bool TypeMayBeNull(int16_t ColumnType, int Level);
// TypeMayBeNull and none of the types that store null as a zero value.
bool TypeHasNullIndicator(int16_t ColumnType, int Level);

// Raises the error for a field image that does not fit its field (a damaged record).
[[noreturn]] void RaiseDamagedField(int Position, int Size);
