/*
 * Reads and writes single fields of a record image that lies in a caller's byte buffer. Position,
 * Size, Level and HasNullByte describe a field; Locate checks them against the buffer and gives
 * the offsets of the value part and the null indicator, which the getters and setters then use.
 * Getters return false for null, and setters mark the indicator before they write the value. Where
 * a field has no indicator, some column types use a stored zero as null instead. Nothing is kept
 * between calls, so the same description must be passed for reading as for writing. A field that
 * does not fit its description ends in RaiseDamagedField.
 */
#include "engine/foundation/values/QdbDataFields.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

// Where one field's value part and indicator lie, checked against the buffer.
struct FieldPlace {
  size_t value;      // offset of the value part in the buffer
  size_t indicator;  // offset of the indicator byte (valid when hasIndicator)
  int net;           // bytes of the value part
  bool hasIndicator;
};

// valueBytes is the least room the caller needs for its value; a larger field passes. For Position
// 10, Size 5 and an indicator, net is 4: with a leading indicator it lies at 10 and the value at
// 11, otherwise the value starts at 10 and the indicator is at 14.
FieldPlace Locate(size_t bufferSize, int Position, int Size, int Level, bool HasNullByte,
                  int valueBytes) {
  const int net = HasNullByte ? Size - 1 : Size;
  // The tests for negative numbers come before the casts, since a negative int would turn into a
  // huge size_t. Adding as size_t also keeps Position + Size from overflowing an int. A field with
  // an indicator and Size 0 gets net -1 and fails here even when valueBytes is 0.
  if (Position < 0 || Size < 0 || net < valueBytes ||
      static_cast<size_t>(Position) + static_cast<size_t>(Size) > bufferSize)
    RaiseDamagedField(Position, Size);
  FieldPlace place{static_cast<size_t>(Position), 0, net, HasNullByte};
  if (HasNullByte) {
    if (LevelFeatures(Level).LeadingNullIndicator) {
      place.indicator = place.value;
      ++place.value;
    } else {
      place.indicator = place.value + static_cast<size_t>(net);
    }
  }
  return place;
}

// A field without an indicator counts as present, so callers whose type stores null as zero must
// test the value themselves. Any nonzero indicator means present.
bool Present(TQdbConstRecordBytes Buffer, const FieldPlace& place) {
  return !place.hasIndicator || Buffer[place.indicator] != 0;
}

// Without an indicator this does nothing, and the null has to be expressed by the value that the
// setter writes.
void MarkPresence(TQdbRecordBytes Buffer, const FieldPlace& place, bool IsNull) {
  if (place.hasIndicator) Buffer[place.indicator] = IsNull ? 0 : 1;
}

// The character capacity and the width of the length prefix of a String field of net n.
struct AnsiForm {
  int prefix;  // 0: one bare character byte; 1: length byte; 2: 16-bit length
  int maxLength;
};

// A net of 21 gives a length byte and 20 characters. A net of 256 gives 255, the largest length
// one byte can hold, so from 257 on the prefix takes two bytes.
AnsiForm AnsiFormOf(int net) {
  if (net <= 1) return {0, 1};
  if (net <= 256) return {1, net - 1};
  return {2, net - 2};
}

int ReadAnsiLength(TQdbConstRecordBytes Buffer, const FieldPlace& place, const AnsiForm& form,
                   int Position, int Size) {
  int length;
  // The bare form has no length, so a zero byte stands for the empty string.
  if (form.prefix == 0)
    length = Buffer[place.value] != 0 ? 1 : 0;
  else if (form.prefix == 1)
    length = TvnMemory::ReadUInt8(Buffer, place.value);
  else
    length = TvnMemory::ReadInt16(Buffer, place.value);
  // The stored length comes from the record and is checked before anyone uses it, because a larger
  // one would let the caller read on into the next field.
  if (length < 0 || length > form.maxLength) RaiseDamagedField(Position, Size);
  return length;
}

}  // namespace

// Callers rely on this not returning: they go on to use offsets and lengths that are only valid if
// the check before it passed.
void RaiseDamagedField(int Position, int Size) {
  throw EQdbEngine(
      TQdbEngineCode::UnknownError,
      {FormatArg(Format(u"damaged record field at position %d of size %d", {Position, Size}))});
}

// With an indicator, that byte alone decides and the value part is not looked at. Without one, the
// column type decides whether a zero value means null.
bool FieldIsNull(TQdbConstRecordBytes Buffer, int16_t ColumnType, int Position, int Level,
                 bool HasNullByte, int Size) {
  if (HasNullByte) {
    const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, true, 0);
    return Buffer[place.indicator] == 0;
  }
  switch (ColumnType) {
    case ctDate:
    case ctMemo:
    case ctLink:
    case ctBlob:
    case ctWideMemo: {
      // Four is only the minimum size; in a longer field the first four bytes alone decide.
      const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, false, 4);
      return TvnMemory::ReadInt32(Buffer, place.value) == 0;
    }
    case ctEnum: {
      const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, false, 1);
      return Buffer[place.value] == 0;
    }
    case ctDateTime: {
      // Both 32-bit halves of the time stamp are tested at once, which agrees with the zero test
      // in FieldGetTimeStamp.
      const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, false, 8);
      return TvnMemory::ReadInt64(Buffer, place.value) == 0;
    }
    // For the other column types zero is an ordinary value, so without an indicator they are not
    // null. The buffer is not touched here, so Position and Size go unchecked.
    default:
      return false;
  }
}

// Characters points into Buffer and is valid only as long as the buffer stays in place and
// unchanged. The text has no terminator, so Count must be used. For a null field both outputs keep
// their earlier contents.
bool FieldGetAnsiStringRef(TQdbConstRecordBytes Buffer, int Position, int Size, int& Count,
                           const char*& Characters, int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 1);
  if (!Present(Buffer, place)) return false;
  const AnsiForm form = AnsiFormOf(place.net);
  Count = ReadAnsiLength(Buffer, place, form, Position, Size);
  Characters = reinterpret_cast<const char*>(Buffer.data() + place.value + form.prefix);
  return true;
}

// Copies the text, so the result outlives the buffer. Value is left as it was when the field is
// null.
bool FieldGetAnsiString(TQdbConstRecordBytes Buffer, int Position, int Size, std::string& Value,
                        int Level, bool HasNullByte) {
  int count = 0;
  const char* characters = nullptr;
  if (!FieldGetAnsiStringRef(Buffer, Position, Size, count, characters, Level, HasNullByte))
    return false;
  Value.assign(characters, static_cast<size_t>(count));
  return true;
}

void FieldSetAnsiString(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                        std::string_view Value, int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 1);
  MarkPresence(Buffer, place, IsNull);
  const AnsiForm form = AnsiFormOf(place.net);
  // Longer text is cut without an error: a net of 6 holds 5 characters, so "abcdefg" is stored as
  // "abcde". Bytes behind a shorter text keep their old contents, so fields with equal strings
  // need not be equal byte for byte.
  const size_t length = std::min(Value.size(), static_cast<size_t>(form.maxLength));
  if (form.prefix == 0) {
    Buffer[place.value] = length > 0 ? static_cast<uint8_t>(Value[0]) : 0;
    return;
  }
  if (form.prefix == 1)
    TvnMemory::WriteUInt8(Buffer, place.value, static_cast<uint8_t>(length));
  else
    TvnMemory::WriteInt16(Buffer, place.value, static_cast<int16_t>(length));
  if (length > 0)
    TvnMemory::Copy(TvnConstBytes(reinterpret_cast<const uint8_t*>(Value.data()), length), Buffer,
                    place.value + static_cast<size_t>(form.prefix));
}

// Unlike the integer getters, this fills Value from the stored byte even when it returns false.
bool FieldGetChar(TQdbConstRecordBytes Buffer, int Position, int Size, char& Value, int Level,
                  bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 1);
  const uint8_t stored = Buffer[place.value];
  // Below level 2 characters are stored in the OEM code page; FieldSetChar makes the opposite
  // conversion, and the two level tests must stay the same.
  Value = static_cast<char>(Level < 2 ? OemToAnsiChar(stored) : stored);
  return Present(Buffer, place);
}

void FieldSetChar(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, char Value,
                  int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 1);
  MarkPresence(Buffer, place, IsNull);
  const auto byte = static_cast<uint8_t>(Value);
  Buffer[place.value] = Level < 2 ? AnsiToOemChar(byte) : byte;
}


bool FieldGetUInt8(TQdbConstRecordBytes Buffer, int Position, int Size, uint8_t& Value,
                   int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 1);
  // Setters store the value they are given even behind a cleared indicator, so a null field may
  // hold leftover bytes; returning 0 keeps them from the caller.
  Value = Present(Buffer, place) ? Buffer[place.value] : 0;
  return Present(Buffer, place);
}

// Without an indicator IsNull has no effect here, and a caller who wants null must pass the value
// that stands for it, as FieldSetNull does with 0. The 16-, 32- and 64-bit integer and double
// setters work the same way.
void FieldSetUInt8(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, uint8_t Value,
                   int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 1);
  MarkPresence(Buffer, place, IsNull);
  Buffer[place.value] = Value;
}

bool FieldGetEnum(TQdbConstRecordBytes Buffer, int Position, int Size, uint8_t& Value,
                  int Level, bool HasNullByte) {
  // Zero is null for an enum even if the indicator says present. Value is set to 0 in either case.
  return FieldGetUInt8(Buffer, Position, Size, Value, Level, HasNullByte) && Value != 0;
}

bool FieldGetInt16(TQdbConstRecordBytes Buffer, int Position, int Size, int16_t& Value,
                   int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 2);
  Value = Present(Buffer, place) ? TvnMemory::ReadInt16(Buffer, place.value) : 0;
  return Present(Buffer, place);
}

void FieldSetInt16(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int16_t Value,
                   int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 2);
  MarkPresence(Buffer, place, IsNull);
  TvnMemory::WriteInt16(Buffer, place.value, Value);
}

// Without an indicator the result is true even for 0. For column types where zero means null, such
// as ctDate, FieldIsNull has to be asked as well.
bool FieldGetInt32(TQdbConstRecordBytes Buffer, int Position, int Size, int32_t& Value,
                   int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 4);
  Value = Present(Buffer, place) ? TvnMemory::ReadInt32(Buffer, place.value) : 0;
  return Present(Buffer, place);
}

void FieldSetInt32(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int32_t Value,
                   int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 4);
  MarkPresence(Buffer, place, IsNull);
  TvnMemory::WriteInt32(Buffer, place.value, Value);
}

bool FieldGetInt64(TQdbConstRecordBytes Buffer, int Position, int Size, int64_t& Value,
                   int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 8);
  Value = Present(Buffer, place) ? TvnMemory::ReadInt64(Buffer, place.value) : 0;
  return Present(Buffer, place);
}

void FieldSetInt64(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int64_t Value,
                   int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 8);
  MarkPresence(Buffer, place, IsNull);
  TvnMemory::WriteInt64(Buffer, place.value, Value);
}

bool FieldGetDouble(TQdbConstRecordBytes Buffer, int Position, int Size, double& Value,
                    int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 8);
  Value = Present(Buffer, place) ? TvnMemory::ReadDouble(Buffer, place.value) : 0.0;
  return Present(Buffer, place);
}

void FieldSetDouble(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, double Value,
                    int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 8);
  MarkPresence(Buffer, place, IsNull);
  TvnMemory::WriteDouble(Buffer, place.value, Value);
}

bool FieldGetGuid(TQdbConstRecordBytes Buffer, int Position, int Size, TGUID& Value, int Level,
                  bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 16);
  // An all-zero result is returned for null, but a stored all-zero GUID in a present field still
  // returns true, so only the result tells them apart.
  if (!Present(Buffer, place)) {
    Value = TGUID{};
    return false;
  }
  Value = TvnMemory::ReadGuid(Buffer, place.value);
  return true;
}

void FieldSetGuid(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                  const TGUID& Value, int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 16);
  MarkPresence(Buffer, place, IsNull);
  TvnMemory::WriteGuid(Buffer, place.value, Value);
}

// The last parameter says how to read a zero and not whether there is an indicator: the value
// starts at Position on every level. Value receives the stored number even when the result is
// false.
bool FieldGetLink(TQdbConstRecordBytes Buffer, int Position, int Size, int32_t& Value,
                  int Level, bool ZeroIsNull) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, false, 4);
  Value = TvnMemory::ReadInt32(Buffer, place.value);
  return !(ZeroIsNull && Value == 0);
}

void FieldSetLink(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int32_t Value,
                  int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, false, 4);
  // Null is stored as 0, so whatever Value the caller passes along with IsNull is dropped.
  TvnMemory::WriteInt32(Buffer, place.value, IsNull ? 0 : Value);
}

namespace {

// The width of a Time field's value part, chosen by the field size (indicator included).
int TimeValueBytes(int Position, int Size) {
  // The odd sizes are the even ones plus the indicator byte. Only the size is judged here; if Size
  // is 2 and there is an indicator, net is 1 and Locate rejects the field.
  switch (Size) {
    case 2:
    case 3:
      return 2;
    case 4:
    case 5:
      return 4;
    case 8:
    case 9:
      return 8;
    default:
      RaiseDamagedField(Position, Size);
  }
}

// Ticks are 100-ns units, so 10000 make a millisecond.
constexpr int64_t kTicksPerMillisecond = 10000;
constexpr int64_t kMillisecondsPerMinute = 60000;

}  // namespace

bool FieldGetTime(TQdbConstRecordBytes Buffer, int Position, int Size, int64_t& Ticks,
                  int Level, bool HasNullByte) {
  const int bytes = TimeValueBytes(Position, Size);
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, bytes);
  if (!Present(Buffer, place)) return false;
  // Two bytes hold minutes, four hold milliseconds and eight hold ticks. The constants are 64-bit,
  // so the products are too: 08:30 is stored as 510 minutes and gives 510 * 60000 * 10000 =
  // 306000000000 ticks, far beyond 32 bits.
  if (bytes == 2)
    Ticks = TvnMemory::ReadInt16(Buffer, place.value) * kMillisecondsPerMinute * kTicksPerMillisecond;
  else if (bytes == 4)
    Ticks = TvnMemory::ReadInt32(Buffer, place.value) * kTicksPerMillisecond;
  else
    Ticks = TvnMemory::ReadInt64(Buffer, place.value);
  return true;
}

void FieldSetTime(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull, int64_t Ticks,
                  int Level, bool HasNullByte) {
  const int bytes = TimeValueBytes(Position, Size);
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, bytes);
  MarkPresence(Buffer, place, IsNull);
  // The divisions drop what the narrower units cannot hold: 08:30:45 goes into a two-byte field as
  // 510 and reads back as 08:30. A time within one day fits each width, with at most 1439 minutes
  // or 86399999 milliseconds.
  if (bytes == 2)
    TvnMemory::WriteInt16(
        Buffer, place.value,
        static_cast<int16_t>(Ticks / kTicksPerMillisecond / kMillisecondsPerMinute));
  else if (bytes == 4)
    TvnMemory::WriteInt32(Buffer, place.value, static_cast<int32_t>(Ticks / kTicksPerMillisecond));
  else
    TvnMemory::WriteInt64(Buffer, place.value, Ticks);
}

bool FieldGetTimeStamp(TQdbConstRecordBytes Buffer, int Position, int Size,
                       TQdbTimeStamp& Value, int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 8);
  // When the indicator says null, Value keeps its earlier contents.
  if (!Present(Buffer, place)) return false;
  Value.Date = TvnMemory::ReadInt32(Buffer, place.value);
  Value.Time = TvnMemory::ReadInt32(Buffer, place.value + 4);
  // A stamp with both halves zero is null even in a field whose indicator says present. If only
  // one half is zero it is a value.
  return Value.Date != 0 || Value.Time != 0;
}

void FieldSetTimeStamp(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                       const TQdbTimeStamp& Value, int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 8);
  MarkPresence(Buffer, place, IsNull);
  // Without an indicator, two zero halves are the only way to store null, so Value must be
  // overridden. With an indicator, Value is stored as passed.
  const bool zero = IsNull && !HasNullByte;
  TvnMemory::WriteInt32(Buffer, place.value, zero ? 0 : Value.Date);
  TvnMemory::WriteInt32(Buffer, place.value + 4, zero ? 0 : Value.Time);
}

bool FieldGetWideStringRef(TQdbConstRecordBytes Buffer, int Position, int Size, int& Count,
                           const uint8_t*& Characters, int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 2);
  if (!Present(Buffer, place)) return false;
  const int count = TvnMemory::ReadInt16(Buffer, place.value);
  // The prefix counts 16-bit characters, not bytes, and takes two bytes itself: a net of 22 has
  // room for 10. It is read as signed, so a negative count is caught as well.
  if (count < 0 || count > (place.net - 2) / 2) RaiseDamagedField(Position, Size);
  Count = count;
  // This stays a byte pointer because the characters may lie at an odd address, for example behind
  // a leading indicator.
  Characters = Buffer.data() + place.value + 2;
  return true;
}

bool FieldGetWideString(TQdbConstRecordBytes Buffer, int Position, int Size,
                        std::u16string& Value, int Level, bool HasNullByte) {
  int count = 0;
  const uint8_t* characters = nullptr;
  if (!FieldGetWideStringRef(Buffer, Position, Size, count, characters, Level, HasNullByte))
    return false;
  Value.resize(static_cast<size_t>(count));
  // Copying bytes avoids reading 16-bit characters through a pointer that may not be aligned for
  // them.
  if (count > 0) std::memcpy(Value.data(), characters, static_cast<size_t>(count) * 2);
  return true;
}

void FieldSetWideString(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                        std::u16string_view Value, int Level, bool HasNullByte) {
  // The characters are passed on as raw bytes in memory order, hence twice the length.
  FieldSetWideChars(Buffer, Position, Size, IsNull,
                    {reinterpret_cast<const uint8_t*>(Value.data()), Value.size() * 2}, Level, HasNullByte);
}

// Takes the characters as bytes so that the source need not be aligned, as with the pointer from
// FieldGetWideStringRef. A single odd byte at the end is ignored, and text beyond the field's
// capacity is cut.
void FieldSetWideChars(TQdbRecordBytes Buffer, int Position, int Size, bool IsNull,
                       std::span<const uint8_t> Chars, int Level, bool HasNullByte) {
  const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, HasNullByte, 2);
  MarkPresence(Buffer, place, IsNull);
  const size_t length = std::min(Chars.size() / 2, static_cast<size_t>((place.net - 2) / 2));
  TvnMemory::WriteInt16(Buffer, place.value, static_cast<int16_t>(length));
  // memmove checks nothing itself, so the target range is checked first.
  TvnMemory::CheckRange(Buffer.size(), place.value + 2, length * 2);
  // memmove allows Chars to overlap the target. The indicator and the count have already been
  // written by now, so Chars must not cover those bytes.
  if (length > 0) std::memmove(Buffer.data() + place.value + 2, Chars.data(), length * 2);
}

void FieldSetNull(TQdbRecordBytes Buffer, int Position, int Size, int Level, bool HasNullByte,
                  int16_t ColumnType) {
  if (HasNullByte) {
    // Only the indicator is touched, so no room for a value is required and the old value bytes
    // remain behind it.
    const FieldPlace place = Locate(Buffer.size(), Position, Size, Level, true, 0);
    Buffer[place.indicator] = 0;
    return;
  }
  // The zero written for ctDate, ctLink, ctEnum and ctDateTime is what FieldIsNull takes as null
  // for them.
  switch (ColumnType) {
    case ctDate:
    case ctRecordId:
    case ctLink:
      FieldSetInt32(Buffer, Position, Size, true, 0, Level, false);
      break;
    case ctEnum:
      FieldSetUInt8(Buffer, Position, Size, true, 0, Level, false);
      break;
    case ctDateTime:
      FieldSetInt64(Buffer, Position, Size, true, 0, Level, false);
      break;
    default:
      break;
  }
}

// A record id is never null. On levels without NullValues, the three character types cannot be
// null either, while the other column types still can.
bool TypeMayBeNull(int16_t ColumnType, int Level) {
  if (ColumnType == ctRecordId) return false;
  if (LevelFeatures(Level).NullValues) return true;
  return ColumnType != ctChar && ColumnType != ctString && ColumnType != ctWideString;
}

bool TypeHasNullIndicator(int16_t ColumnType, int Level) {
  // A type that cannot be null needs no indicator, so ctChar has one only on levels with
  // NullValues. The answer affects a field's size and offsets, so it must be the same for writing
  // and reading a record.
  if (!TypeMayBeNull(ColumnType, Level)) return false;
  switch (ColumnType) {
    case ctDate:
    case ctMemo:
    case ctEnum:
    case ctLink:
    case ctBlob:
    case ctRelation:
    case ctDateTime:
    case ctWideMemo:
      return false;
    default:
      return true;
  }
}
