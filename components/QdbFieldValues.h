#pragma once
// Column values between the engine's record image and the framework's native field buffers
// (platform/dataset/FieldClasses.h gives each native form), for the columns whose value
// lies in the record image itself. Link and relation columns need the cursor for their
// texts, memo, blob and wide-memo columns travel through the blob cache: the data set
// handles those around these routines.
//
//   column        native buffer
//   String        code page 1252 characters and a zero
//   Integer, AutoInc 32-bit; SmallInt 16-bit; LargeInt 64-bit; Float 64-bit float
//   Byte          one byte of the small-integer buffer; Boolean: 16-bit 0 or 1
//   Date          the framework's day number (1 = 0001-01-01); a date of 0 or less is null
//   Enum          UTF-16 text of the ordinal-th value of the column's list and a zero;
//                 ordinal 0 is null
//   Time          32-bit milliseconds since midnight
//   DateTime      64-bit float of milliseconds since 0001-01-01 (day 1)
//   WideString    UTF-16 characters and a zero
//   Guid          its 38-character braced text in 1252 and a zero
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "components/QdbDataTypes.h"
#include "platform/dataset/Variant.h"

// Where a column lies in the record image and what its native value holds.
struct TQdbFieldLayout {
  QdbDataSet::TQdbDataType Type = QdbDataSet::dtUnknown;
  int Position = 0;
  int Size = 0;
  // Option bit 3 of the column, handed to the engine's field readers and writers.
  bool NullByte = false;
  // Characters of the native text (the field definition's Size).
  int MaxLength = 0;
  int Precision = 0;
  // The values of an enumeration, separated by ",".
  std::u16string_view EnumValues;
};

// The value of a column into a zero-filled native buffer; false for null.
bool ReadNativeValue(std::span<const std::uint8_t> record, const TQdbFieldLayout& field, int level,
                     std::span<std::uint8_t> native);
// A native value into the record image; an empty span writes null. Not for enumerations
// (their ordinal comes from the cursor), links, relations and long values.
void WriteNativeValue(std::span<std::uint8_t> record, const TQdbFieldLayout& field, int level,
                      std::span<const std::uint8_t> native);

// The ordinal-th value (1 = the first) of a ","-separated list; empty when there is none.
std::u16string EnumValueText(std::u16string_view values, int ordinal);
// Milliseconds since midnight as 100-nanosecond units rounded to the unit of a time
// column's precision (2 minutes, 3 seconds, 4 milliseconds) and taken modulo one day;
// another precision raises EDatabaseError.
std::int64_t RoundTimeToPrecision(std::int64_t milliseconds, int precision);

// Texts of the native buffers.
std::u16string NativeText(std::span<const std::uint8_t> native);      // 1252, up to the zero
std::u16string NativeWideText(std::span<const std::uint8_t> native);  // UTF-16, up to the zero
// A text into a native buffer of UTF-16 characters and a zero, cut to the buffer.
void PutNativeWideText(std::span<std::uint8_t> native, std::u16string_view text);

// The value an engine-language expression evaluated to, as the evaluation leaves it in its
// result buffer: the record encoding of the language's type for the expression's column
// type code (what tokenizing it answered). Floats, Booleans, dates, times and date-times
// (as the framework's date-time), texts and integers; null for a null value.
// EDatabaseError for a type no variant holds (a blob) and for a buffer that does not hold
// the value.
Variant ReadExpressionResult(std::span<const std::uint8_t> result, std::int16_t columnType);
