/*
 * Converts single column values between three forms: the bytes of a record image, the framework's
 * native buffers, and variants. ReadNativeValue and WriteNativeValue are mirror switches over the
 * column type; each case pairs one of the engine's field accessors with a small helper that fits
 * the value to the buffer. ReadExpressionResult decodes with the same family of engine readers but
 * builds a variant. No state is kept between calls: position, size, level and null handling come
 * in with each one. Null travels beside the value, as a false result when reading and as an empty
 * span when writing.
 */
#include "components/QdbFieldValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbGuidType.h"
#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/DateTime.h"

using namespace QdbDataSet;

namespace {

// Copies no more than the buffer holds and leaves any bytes beyond the value alone. That is why
// the buffer must arrive zero-filled: a Byte of 200 put into a two-byte buffer reads back as the
// 16-bit number 200 only if the second byte was already 0.
template <class T>
void Put(std::span<std::uint8_t> native, T value) {
  std::memcpy(native.data(), &value, std::min(sizeof(T), native.size()));
}

// The counterpart of Put. The value starts as zero, so a buffer shorter than T fills only its
// first bytes and an empty one yields 0.
template <class T>
T Take(std::span<const std::uint8_t> native) {
  T value{};
  // A cleared field hands an empty span, whose data may be null.
  if (!native.empty()) std::memcpy(&value, native.data(), std::min(sizeof(T), native.size()));
  return value;
}

void PutNativeAnsiText(std::span<std::uint8_t> native, std::string_view text) {
  if (native.empty()) return;
  // One byte is held back for the closing zero: a buffer of 11 bytes takes at most 10 characters.
  // The test for an empty buffer above keeps this subtraction from wrapping.
  const size_t n = std::min(text.size(), native.size() - 1);
  std::memcpy(native.data(), text.data(), n);
  native[n] = 0;
}

}  // namespace

std::u16string NativeText(std::span<const std::uint8_t> native) {
  // If there is no zero, the search stops at the end of the span and the whole buffer counts as
  // text.
  const auto end = std::find(native.begin(), native.end(), std::uint8_t{0});
  return AnsiToWide(std::string(native.begin(), end));
}

// Measured first and built at its length: every value a field is given passes here, and a
// text grown by characters reallocates on its way past the inline room.
std::u16string NativeWideText(std::span<const std::uint8_t> native) {
  const size_t count = native.size() / 2;
  // Only a pair of zero bytes ends the text. A single one is ordinary: the letter a has a zero
  // high byte, and U+0100 a zero low byte.
  size_t length = 0;
  while (length < count && (native[2 * length] | native[2 * length + 1]) != 0) ++length;
  std::u16string text(length, u'\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(native[2 * i] | (native[2 * i + 1] << 8));
  return text;
}

void PutNativeWideText(std::span<std::uint8_t> native, std::u16string_view text) {
  // Below two bytes there is no room even for the closing zero, and size / 2 - 1 would wrap to a
  // huge count.
  if (native.size() < 2) return;
  const size_t n = std::min(text.size(), native.size() / 2 - 1);
  for (size_t i = 0; i < n; ++i) {
    native[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    native[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  native[2 * n] = native[2 * n + 1] = 0;
}

// Skips ordinal - 1 commas and returns what follows up to the next one. For "red,green,blue" and
// 2, the comma at index 3 sets start to 4, the next is found at 9, and the result is "green".
// Running out of commas while skipping means the list is too short.
std::u16string EnumValueText(std::u16string_view values, int ordinal) {
  if (ordinal < 1) return {};
  size_t start = 0;
  for (int i = 1; i < ordinal; ++i) {
    const size_t comma = values.find(u',', start);
    if (comma == std::u16string_view::npos) return {};
    start = comma + 1;
  }
  // The last value has no comma after it and runs to the end of the list.
  const size_t end = values.find(u',', start);
  return std::u16string(values.substr(start, end == std::u16string_view::npos ? values.npos : end - start));
}

// Adds half a unit and divides as integers, so a half rounds up. With precision 3, 10:00:00.600 is
// 36,000,600 ms or 360,006,000,000 ticks; adding 5,000,000 and dividing by 10,000,000 gives 36,001
// whole seconds, which is 10:00:01.
std::int64_t RoundTimeToPrecision(std::int64_t milliseconds, int precision) {
  std::int64_t unit;
  switch (precision) {
    case 2: unit = kTimeUnitsPerMinute; break;
    case 3: unit = 10000000; break;
    case 4: unit = kTimeUnitsPerMillisecond; break;
    default: DatabaseError(u"This precision is not allowed for a QarnuDB time field");
  }
  const std::int64_t ticks = milliseconds * kTimeUnitsPerMillisecond;
  const std::int64_t rounded = (ticks + unit / 2) / unit * unit;
  // Rounding up can reach 24:00, as 23:59:40 does to the minute, and the remainder turns that into
  // 0:00. Adding a day before the second remainder keeps the result from being negative when the
  // input is.
  return ((rounded % kTimeUnitsPerDay) + kTimeUnitsPerDay) % kTimeUnitsPerDay;
}

// A null is recognised before anything is written, so on false the native buffer is as the caller
// passed it.
bool ReadNativeValue(std::span<const std::uint8_t> record, const TQdbFieldLayout& f, int level,
                     std::span<std::uint8_t> native) {
  switch (f.Type) {
    case dtString: {
      std::string text;
      if (!FieldGetAnsiString(record, f.Position, f.Size, text, level, f.NullByte)) return false;
      PutNativeAnsiText(native, text);
      return true;
    }
    case dtInteger: case dtAutoInc: {
      std::int32_t v = 0;
      if (!FieldGetInt32(record, f.Position, f.Size, v, level, f.NullByte)) return false;
      Put(native, v);
      return true;
    }
    case dtSmallInt: {
      std::int16_t v = 0;
      if (!FieldGetInt16(record, f.Position, f.Size, v, level, f.NullByte)) return false;
      Put(native, v);
      return true;
    }
    case dtFloat: {
      double v = 0;
      if (!FieldGetDouble(record, f.Position, f.Size, v, level, f.NullByte)) return false;
      Put(native, v);
      return true;
    }
    case dtByte: {
      std::uint8_t v = 0;
      if (!FieldGetUInt8(record, f.Position, f.Size, v, level, f.NullByte)) return false;
      Put(native, v);
      return true;
    }
    case dtBoolean: {
      std::uint8_t v = 0;
      if (!FieldGetUInt8(record, f.Position, f.Size, v, level, f.NullByte)) return false;
      Put(native, static_cast<std::int16_t>(v));
      return true;
    }
    case dtDate: {
      std::int32_t packed = 0;
      // A stored number of 0 or less also counts as null and is stopped before the calendar
      // conversion.
      if (!FieldGetInt32(record, f.Position, f.Size, packed, level, f.NullByte) || packed <= 0) return false;
      Put(native, DayNumberToSysDate(DateToDayNumber(packed)));
      return true;
    }
    case dtEnum: {
      std::uint8_t ordinal = 0;
      if (!FieldGetEnum(record, f.Position, f.Size, ordinal, level, f.NullByte)) return false;
      std::u16string text = EnumValueText(f.EnumValues, ordinal);
      // A negative MaxLength cuts nothing here, while 0 leaves an empty text. PutNativeWideText
      // then applies the buffer's own limit.
      if (f.MaxLength >= 0 && text.size() > static_cast<size_t>(f.MaxLength)) text.resize(static_cast<size_t>(f.MaxLength));
      PutNativeWideText(native, text);
      return true;
    }
    case dtTime: {
      std::int64_t ticks = 0;
      if (!FieldGetTime(record, f.Position, f.Size, ticks, level, f.NullByte)) return false;
      // The division drops anything finer than a millisecond. Times stored by WriteNativeValue
      // lose nothing, since its three rounding units are all multiples of a millisecond.
      Put(native, static_cast<std::int32_t>(ticks / kTimeUnitsPerMillisecond));
      return true;
    }
    case dtDateTime: {
      TQdbTimeStamp stamp{};
      if (!FieldGetTimeStamp(record, f.Position, f.Size, stamp, level, f.NullByte)) return false;
      const TTimeStamp sys = QdbTimeStampToSysTimeStamp(stamp);
      // The product is formed as a double because it outgrows 32 bits within a month. Day 1 at
      // noon gives 86,400,000 + 43,200,000 = 129,600,000.
      Put(native, static_cast<double>(sys.Date) * kMillisecondsPerDay + sys.Time);
      return true;
    }
    case dtWideString: {
      // Stored and native characters are both little-endian: copied byte for byte, with no
      // text made on the way (a title read per keystroke of a search).
      int count = 0;
      const std::uint8_t* characters = nullptr;
      if (!FieldGetWideStringRef(record, f.Position, f.Size, count, characters, level, f.NullByte)) return false;
      // The value is already known to be present, so a buffer too small for any text still gets
      // true and is left untouched.
      if (native.size() < 2) return true;
      const size_t n = std::min(static_cast<size_t>(count), native.size() / 2 - 1);
      std::copy_n(characters, 2 * n, native.begin());
      native[2 * n] = native[2 * n + 1] = 0;
      return true;
    }
    case dtLargeInt: {
      std::int64_t v = 0;
      if (!FieldGetInt64(record, f.Position, f.Size, v, level, f.NullByte)) return false;
      Put(native, v);
      return true;
    }
    case dtGuid: {
      TGUID guid;
      if (!FieldGetGuid(record, f.Position, f.Size, guid, level, f.NullByte)) return false;
      PutNativeAnsiText(native, WideToAnsi(GUIDToString(guid)));
      return true;
    }
    case dtMemo: case dtBlob: case dtWideMemo: {
      std::int32_t reference = 0;
      // Only presence is answered: the record holds a reference, 0 stands for null, and the native
      // buffer is not filled. The null byte flag is passed as false whatever the layout says.
      return FieldGetInt32(record, f.Position, f.Size, reference, level, false) && reference != 0;
    }
    default:
      return false;
  }
}

void WriteNativeValue(std::span<std::uint8_t> record, const TQdbFieldLayout& f, int level,
                      std::span<const std::uint8_t> native) {
  // Null is decided by the span and not by its content: a text buffer that starts with its zero is
  // an empty text. Guid columns are the exception below.
  const bool isNull = native.empty();
  switch (f.Type) {
    case dtString:
      FieldSetAnsiString(record, f.Position, f.Size, isNull, WideToAnsi(NativeText(native)), level, f.NullByte);
      return;
    case dtInteger: case dtAutoInc:
      FieldSetInt32(record, f.Position, f.Size, isNull, Take<std::int32_t>(native), level, f.NullByte);
      return;
    case dtSmallInt:
      FieldSetInt16(record, f.Position, f.Size, isNull, Take<std::int16_t>(native), level, f.NullByte);
      return;
    case dtFloat:
      FieldSetDouble(record, f.Position, f.Size, isNull, Take<double>(native), level, f.NullByte);
      return;
    case dtByte:
      FieldSetUInt8(record, f.Position, f.Size, isNull, Take<std::uint8_t>(native), level, f.NullByte);
      return;
    case dtBoolean:
      // Any nonzero number is stored as 1, so a true given as -1 reads back as 1.
      FieldSetUInt8(record, f.Position, f.Size, isNull, Take<std::int16_t>(native) != 0 ? 1 : 0, level, f.NullByte);
      return;
    case dtLargeInt:
      FieldSetInt64(record, f.Position, f.Size, isNull, Take<std::int64_t>(native), level, f.NullByte);
      return;
    case dtWideString: {
      // The native characters before the first zero, little-endian as the record keeps them:
      // written in place, with no text made on the way (a search key set per keystroke).
      const size_t zero = FindZeroWideChar(native);
      // FindZeroWideChar answers in characters, hence the doubling for the byte span below. With
      // no zero the whole buffer is taken, less an odd last byte.
      const size_t length = zero == std::u16string_view::npos ? native.size() / 2 : zero;
      FieldSetWideChars(record, f.Position, f.Size, isNull, native.first(2 * length), level, f.NullByte);
      return;
    }
    case dtDate: {
      const std::int32_t packed = isNull ? 0 : DayNumberToDate(SysDateToDayNumber(Take<std::int32_t>(native)));
      FieldSetInt32(record, f.Position, f.Size, isNull, packed, level, f.NullByte);
      return;
    }
    case dtTime: {
      // For a null the rounding is not called at all, so an unsupported precision raises only when
      // there is a time to store.
      const std::int64_t ticks = isNull ? 0 : RoundTimeToPrecision(Take<std::int32_t>(native), f.Precision);
      FieldSetTime(record, f.Position, f.Size, isNull, ticks, level, f.NullByte);
      return;
    }
    case dtDateTime: {
      TQdbTimeStamp stamp{};
      if (!isNull) {
        // Rounding to whole milliseconds comes before the split, so no fraction reaches either
        // part. Floor, unlike a cast, keeps the time part from going negative for values below
        // zero. For 129,600,000.4 the split gives day 1 and 43,200,000 ms.
        const double ms = std::round(Take<double>(native));
        const auto days = static_cast<std::int32_t>(std::floor(ms / kMillisecondsPerDay));
        const auto time = static_cast<std::int32_t>(ms - static_cast<double>(days) * kMillisecondsPerDay);
        stamp = SysTimeStampToQdbTimeStamp(TTimeStamp{time, days}, false);
      }
      FieldSetTimeStamp(record, f.Position, f.Size, isNull, stamp, level, f.NullByte);
      return;
    }
    case dtGuid: {
      const std::u16string text = isNull ? std::u16string() : NativeText(native);
      TGUID guid;
      // An empty text is stored as null, and has to be caught before parsing, which would refuse
      // it.
      if (text.empty()) {
        FieldSetGuid(record, f.Position, f.Size, true, guid, level, f.NullByte);
        return;
      }
      // Raised before the record is touched, so a malformed text leaves the old value in place.
      if (!TryStringToGUID(text, guid)) throw EConvertError(Format(DBConsts::SInvalidGuidValue, {text}));
      FieldSetGuid(record, f.Position, f.Size, false, guid, level, f.NullByte);
      return;
    }
    default:
      // Enumerations and memo, blob and wide-memo columns end up here, so callers must deal with
      // them first.
      DatabaseErrorFmt(u"Field of type %d cannot be written from a native buffer", {static_cast<int>(f.Type)});
  }
}

Variant ReadExpressionResult(std::span<const std::uint8_t> result, std::int16_t columnType) {
  // The leading :: selects the engine's type class; the namespace opened above has an enumeration
  // of the same name.
  const ::TQdbDataType* type = ::TQdbDataType::GetQarnuPLDataType(columnType);
  if (type == nullptr) DatabaseErrorFmt(u"An expression value of column type %d cannot be read", {columnType});
  // A text type's field is longer than any buffer; its value lies at the start.
  const int size = std::min(type->GetDataSize(), static_cast<int>(result.size()));
  const bool nullByte = type->GetHasNullByte();
  constexpr int level = 9999;
  try {
    // The type found decides, not the code passed in. The two can differ: ctEnum has no case here,
    // yet is read through the type it maps to.
    switch (type->ColumnType()) {
      case ctFloat: {
        double v = 0;
        return FieldGetDouble(result, 0, size, v, level, nullByte) ? Variant(v) : Variant::Null();
      }
      case ctBoolean: {
        std::uint8_t v = 0;
        return FieldGetUInt8(result, 0, size, v, level, nullByte) ? Variant(v != 0) : Variant::Null();
      }
      case ctByte: {
        std::uint8_t v = 0;
        return FieldGetUInt8(result, 0, size, v, level, nullByte) ? Variant(static_cast<std::int32_t>(v))
                                                                  : Variant::Null();
      }
      case ctInt64: {
        std::int64_t v = 0;
        return FieldGetInt64(result, 0, size, v, level, nullByte) ? Variant(v) : Variant::Null();
      }
      case ctDate: {
        std::int32_t packed = 0;
        if (!FieldGetInt32(result, 0, size, packed, level, nullByte) || packed <= 0) return Variant::Null();
        return Variant::FromDateTime(TimeStampToDateTime({0, DayNumberToSysDate(DateToDayNumber(packed))}));
      }
      case ctTime: {
        std::int64_t ticks = 0;
        if (!FieldGetTime(result, 0, size, ticks, level, nullByte)) return Variant::Null();
        // DateDelta is the day number of the framework's date-time zero, so only the fraction of
        // the day is left: noon becomes 0.5.
        return Variant::FromDateTime(
            TimeStampToDateTime({static_cast<std::int32_t>(ticks / kTimeUnitsPerMillisecond), DateDelta}));
      }
      case ctDateTime: {
        TQdbTimeStamp stamp{};
        if (!FieldGetTimeStamp(result, 0, size, stamp, level, nullByte)) return Variant::Null();
        return Variant::FromDateTime(TimeStampToDateTime(QdbTimeStampToSysTimeStamp(stamp)));
      }
      case ctString: {
        std::string text;
        return FieldGetAnsiString(result, 0, size, text, level, nullByte) ? Variant(AnsiToWide(text))
                                                                          : Variant::Null();
      }
      case ctWideString: {
        std::u16string text;
        return FieldGetWideString(result, 0, size, text, level, nullByte) ? Variant(std::move(text))
                                                                          : Variant::Null();
      }
      default:
        break;
    }
  } catch (const EQdbEngine& e) {
    // Engine errors are turned into the database error that the other failures here raise, so a
    // caller has one kind to catch.
    DatabaseErrorFmt(u"The value of an expression cannot be read: %s", {e.Message()});
  }
  DatabaseErrorFmt(u"An expression value of column type %d cannot be read", {columnType});
}
