/*
 * Checks the value conversions against small record images built in memory, with no cursor or
 * database. RoundTrip carries most of the tests: it writes a native value, reads it back and
 * reports whether the value was present. Where a round trip alone could hide a mistake made the
 * same way in both directions, or where no native write exists, a test uses the engine's field
 * functions on the record directly. Expression results are encoded by the engine's own type
 * objects and then read as variants.
 */
#include "components/QdbFieldValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Unicode.h"

using namespace QdbDataSet;

namespace {

constexpr int kLevel = 6;

// A column of level 6 with a null indicator.
TQdbFieldLayout Layout(QdbDataSet::TQdbDataType type, int position, int size, int maxLength = 0, int precision = 0,
                       std::u16string_view enumValues = {}) {
  TQdbFieldLayout field;
  field.Type = type;
  field.Position = position;
  field.Size = size;
  field.NullByte = true;
  field.MaxLength = maxLength;
  field.Precision = precision;
  field.EnumValues = enumValues;
  return field;
}

// The buffer is exactly as long as T, so T must be chosen as the native type of the column, such
// as a 16-bit integer for Byte and Boolean.
template <class T>
std::vector<std::uint8_t> NativeOf(T value) {
  std::vector<std::uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Copies sizeof(T) bytes without a length check, so the buffer must hold at least that many.
template <class T>
T ValueOf(const std::vector<std::uint8_t>& native) {
  T value{};
  std::memcpy(&value, native.data(), sizeof(T));
  return value;
}

// The size includes the closing zero, so the text must be shorter than it: 10 characters need 11.
std::vector<std::uint8_t> AnsiNative(const std::string& text, size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// Here the count leaves the closing zero out: 10 characters make a buffer of 22 bytes.
std::vector<std::uint8_t> WideNative(std::u16string_view text, size_t chars) {
  std::vector<std::uint8_t> bytes((chars + 1) * 2, 0);
  PutNativeWideText(bytes, text);
  return bytes;
}

// Writes a native value into a record image, reads it back and answers the native buffer.
std::vector<std::uint8_t> RoundTrip(const TQdbFieldLayout& field, const std::vector<std::uint8_t>& native,
                                    size_t nativeSize, bool& present) {
  // The image ends right where the field does, and a nonzero Position leaves unused bytes in
  // front, so the offset is exercised as well.
  std::vector<std::uint8_t> record(static_cast<size_t>(field.Position + field.Size), 0);
  WriteNativeValue(record, field, kLevel, native);
  // Zero-filled as ReadNativeValue requires; a Byte value fills only the first byte of its two.
  std::vector<std::uint8_t> back(nativeSize, 0);
  present = ReadNativeValue(record, field, kLevel, back);
  return back;
}

TEST(QdbFieldValues, EveryPlainTypeTravelsThroughTheRecordImage) {
  bool present = false;
  // Five bytes are four for the number and one for the null indicator. LargeInt and Float take 9
  // and Guid 17 by the same sum.
  const TQdbFieldLayout integer = Layout(dtInteger, 3, 5);
  EXPECT_EQ(ValueOf<std::int32_t>(RoundTrip(integer, NativeOf<std::int32_t>(-12345), 4, present)), -12345);
  EXPECT_TRUE(present);
  const TQdbFieldLayout small = Layout(dtSmallInt, 0, 3);
  EXPECT_EQ(ValueOf<std::int16_t>(RoundTrip(small, NativeOf<std::int16_t>(-300), 2, present)), -300);
  const TQdbFieldLayout large = Layout(dtLargeInt, 1, 9);
  EXPECT_EQ(ValueOf<std::int64_t>(RoundTrip(large, NativeOf<std::int64_t>(1LL << 40), 8, present)), 1LL << 40);
  const TQdbFieldLayout real = Layout(dtFloat, 0, 9);
  EXPECT_EQ(ValueOf<double>(RoundTrip(real, NativeOf(2.75), 8, present)), 2.75);
  const TQdbFieldLayout byte = Layout(dtByte, 0, 2);
  EXPECT_EQ(ValueOf<std::int16_t>(RoundTrip(byte, NativeOf<std::int16_t>(200), 2, present)), 200);
  // A true given as -1 is normalised on writing, so 1 is expected back.
  const TQdbFieldLayout boolean = Layout(dtBoolean, 0, 2);
  EXPECT_EQ(ValueOf<std::int16_t>(RoundTrip(boolean, NativeOf<std::int16_t>(-1), 2, present)), 1);
  const TQdbFieldLayout text = Layout(dtString, 2, 12, 10);
  EXPECT_EQ(NativeText(RoundTrip(text, AnsiNative("\xE1rv\xEDz", 11), 11, present)), u"\u00E1rv\u00EDz");
  // U+0151 has no place in code page 1252, so this text would not survive a String column.
  const TQdbFieldLayout wide = Layout(dtWideString, 0, 23, 10);
  EXPECT_EQ(NativeWideText(RoundTrip(wide, WideNative(u"\u0151r \u2013", 10), 22, present)), u"\u0151r \u2013");
  const TQdbFieldLayout guid = Layout(dtGuid, 0, 17, 38);
  const std::string guidText = "{0123ABCD-4567-89AB-CDEF-0123456789AB}";
  EXPECT_EQ(NativeText(RoundTrip(guid, AnsiNative(guidText, 39), 39, present)), Utf8ToUtf16(guidText));
}

// A wide text is stored up to its first zero character and read back into the room the
// native buffer has (its last character kept for the terminating zero), at any position.
TEST(QdbFieldValues, AWideTextIsStoredToItsFirstZeroAndReadIntoTheRoomGiven) {
  struct Case {
    std::u16string written;
    size_t room;  // characters the native buffer read into holds, its zero included
    std::u16string read;
  };
  // The first text needs its explicit length of 5, or the string would already end at the embedded
  // zero. In the third case a room of 4 characters is 8 bytes, and 8 / 2 - 1 leaves 3 characters
  // beside the closing zero.
  const Case cases[] = {
      {std::u16string(u"ab\0cd", 5), 11, u"ab"},
      {u"\u0151rs\u00E9g", 11, u"\u0151rs\u00E9g"},
      {u"\u0151rs\u00E9g", 4, u"\u0151rs"},
      {u"", 11, u""},
  };
  // Moving the field by one byte puts its characters at an odd offset in one run and an even one
  // in the other, so the copying cannot depend on alignment.
  for (const int position : {0, 1}) {
    const TQdbFieldLayout wide = Layout(dtWideString, position, 23, 10);
    for (const Case& c : cases) {
      bool present = false;
      const std::vector<std::uint8_t> back = RoundTrip(wide, WideNative(c.written, 10), c.room * 2, present);
      EXPECT_TRUE(present);
      EXPECT_EQ(NativeWideText(back), c.read) << "at " << position << ", room " << c.room;
    }
  }
}

TEST(QdbFieldValues, DatesAndDateTimesUseTheFrameworksDayCount) {
  bool present = false;
  const TTimeStamp day = DateTimeToTimeStamp(EncodeDate(2014, 4, 1));
  const TQdbFieldLayout date = Layout(dtDate, 0, 5);
  // The stored number is read straight from the record first. A wrong day count applied in both
  // directions would cancel out in a round trip and go unnoticed.
  std::vector<std::uint8_t> record(5, 0);
  WriteNativeValue(record, date, kLevel, NativeOf<std::int32_t>(day.Date));
  std::int32_t packed = 0;
  ASSERT_TRUE(FieldGetInt32(record, 0, 5, packed, kLevel, true));
  EXPECT_EQ(packed, PackDate(2014, 4, 1));
  EXPECT_EQ(ValueOf<std::int32_t>(RoundTrip(date, NativeOf<std::int32_t>(day.Date), 4, present)), day.Date);

  const TTimeStamp when = DateTimeToTimeStamp(EncodeDate(2014, 4, 1) + EncodeTime(12, 0, 0, 5));
  const double ms = static_cast<double>(when.Date) * 86400000.0 + when.Time;
  const TQdbFieldLayout stamp = Layout(dtDateTime, 0, 9);
  // The extra 0.4 ms must vanish: the writer rounds to whole milliseconds before it splits day and
  // time.
  EXPECT_EQ(ValueOf<double>(RoundTrip(stamp, NativeOf(ms + 0.4), 8, present)), ms);
  RoundTrip(stamp, {}, 8, present);
  EXPECT_FALSE(present);
}

TEST(QdbFieldValues, TimesRoundToTheirPrecision) {
  // The cases lie on either side of half a unit: .600 s goes up and .499 s down, and 29.999 s is
  // just short of half a minute. 23:59:40 rounds up past the end of the day and comes back as
  // midnight.
  const struct {
    int Precision;
    TDateTime Given;
    TDateTime Stored;
  } cases[] = {
      {3, EncodeTime(10, 0, 0, 600), EncodeTime(10, 0, 1, 0)},
      {3, EncodeTime(10, 0, 0, 499), EncodeTime(10, 0, 0, 0)},
      {2, EncodeTime(23, 59, 40, 0), EncodeTime(0, 0, 0, 0)},
      {2, EncodeTime(8, 15, 29, 999), EncodeTime(8, 15, 0, 0)},
      {4, EncodeTime(8, 15, 29, 999), EncodeTime(8, 15, 29, 999)},
  };
  for (const auto& c : cases) {
    const TQdbFieldLayout time = Layout(dtTime, 0, 9, 0, c.Precision);
    bool present = false;
    const auto given = DateTimeToTimeStamp(c.Given).Time;
    EXPECT_EQ(ValueOf<std::int32_t>(RoundTrip(time, NativeOf<std::int32_t>(given), 4, present)),
              DateTimeToTimeStamp(c.Stored).Time);
  }
  // Values on both sides of the accepted range 2 to 4. The exception is caught by hand because its
  // message is compared too.
  for (int precision : {0, 1, 5}) {
    try {
      RoundTimeToPrecision(1000, precision);
      FAIL() << precision;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), u"This precision is not allowed for a QarnuDB time field");
    }
  }
}

TEST(QdbFieldValues, AnEmptyTextIsNotNull) {
  bool present = false;
  const TQdbFieldLayout text = Layout(dtString, 0, 12, 10);
  // The buffer holds eleven zero bytes, so the span is not empty and an empty text is stored. The
  // later call passes no bytes at all, which is what means null.
  EXPECT_EQ(NativeText(RoundTrip(text, AnsiNative("", 11), 11, present)), u"");
  EXPECT_TRUE(present);
  RoundTrip(text, {}, 11, present);
  EXPECT_FALSE(present);
  const TQdbFieldLayout wide = Layout(dtWideString, 0, 23, 10);
  RoundTrip(wide, WideNative(u"", 10), 22, present);
  EXPECT_TRUE(present);
}

TEST(QdbFieldValues, AnEmptyGuidTextIsNullAndABadOneIsRefused) {
  // Starts as true, so the false expected below can only come from the read.
  bool present = true;
  const TQdbFieldLayout guid = Layout(dtGuid, 0, 17, 38);
  RoundTrip(guid, AnsiNative("", 39), 39, present);
  EXPECT_FALSE(present);
  std::vector<std::uint8_t> record(17, 0);
  EXPECT_THROW(WriteNativeValue(record, guid, kLevel, AnsiNative("{nonsense}", 39)), EConvertError);
}

TEST(QdbFieldValues, EnumerationsReadTheirValueText) {
  const TQdbFieldLayout kind = Layout(dtEnum, 0, 2, 40, 0, u"red,green,blue");
  std::vector<std::uint8_t> record(2, 0);
  // Room for the 40 characters of the layout and a closing zero, at two bytes each.
  std::vector<std::uint8_t> native(82, 0);
  EXPECT_FALSE(ReadNativeValue(record, kind, kLevel, native));
  // The ordinal is put in through the engine, since WriteNativeValue refuses enumerations. In a
  // record still all zeros the column read as null.
  FieldSetUInt8(record, 0, 2, false, 2, kLevel, true);
  EXPECT_TRUE(ReadNativeValue(record, kind, kLevel, native));
  EXPECT_EQ(NativeWideText(native), u"green");
  EXPECT_EQ(EnumValueText(u"a,b", 3), u"");
  EXPECT_EQ(EnumValueText(u"a,b", 0), u"");
}

// Values as the engine's evaluation leaves them: in the record encoding of the language's
// type for the column type code.
TEST(QdbFieldValues, AnExpressionResultIsReadByItsColumnType) {
  // SetReference points the value at the result's own bytes, so the setter encodes in place. The
  // filler is nonzero so that a reader running past the value meets no convenient zeros.
  const auto encoded = [](std::int16_t columnType, const std::function<void(const ::TQdbDataType&, TQdbDataValue&)>& set) {
    const ::TQdbDataType* type = ::TQdbDataType::GetQarnuPLDataType(columnType);
    std::vector<std::uint8_t> result(512, 0xEE);
    TQdbDataValue value;
    type->SetReference(value, result.data());
    set(*type, value);
    return result;
  };
  // ctEnum is expected as a plain integer, because the language hands over the ordinal and not its
  // text. The two null cases cover a text and a date.
  const struct {
    std::int16_t ColumnType;
    std::function<void(const ::TQdbDataType&, TQdbDataValue&)> Set;
    Variant Expected;
  } cases[] = {
      {ctInt64, [](auto& t, auto& v) { t.SetInteger(v, -5000000000); }, Variant(std::int64_t{-5000000000})},
      {ctFloat, [](auto& t, auto& v) { t.SetDouble(v, 2.5); }, Variant(2.5)},
      {ctBoolean, [](auto& t, auto& v) { t.SetInteger(v, 1); }, Variant(true)},
      {ctEnum, [](auto& t, auto& v) { t.SetInteger(v, 3); }, Variant(3)},
      {ctString, [](auto& t, auto& v) { t.SetWideString(v, u"Árvíz"); }, Variant(u"Árvíz")},
      {ctWideString, [](auto& t, auto& v) { t.SetWideString(v, u"Ωμέγα"); }, Variant(u"Ωμέγα")},
      {ctWideString, [](auto& t, auto& v) { t.SetNull(v); }, Variant::Null()},
      {ctDate, [](auto& t, auto& v) { t.SetNull(v); }, Variant::Null()},
  };
  for (const auto& c : cases) {
    const Variant value = ReadExpressionResult(encoded(c.ColumnType, c.Set), c.ColumnType);
    EXPECT_EQ(value, c.Expected) << c.ColumnType;
    // The variant's type is compared on its own, so that a right value in the wrong kind of
    // variant fails as well.
    EXPECT_EQ(value.VarType(), c.Expected.VarType()) << c.ColumnType;
  }
  // A blob, a type the language has no values of, and a text longer than the buffer.
  EXPECT_THROW(ReadExpressionResult(std::vector<std::uint8_t>(64, 0), ctBlob), EDatabaseError);
  // A code without a language type and a type without a case leave by different exits, but both
  // raise the same error.
  EXPECT_THROW(ReadExpressionResult(std::vector<std::uint8_t>(64, 0), ctGuid), EDatabaseError);
  const std::vector<std::uint8_t> cut = {1, 0xFF, 0x7F, 'a', 0, 'b', 0};
  // The engine's reader refuses this buffer, and ReadExpressionResult passes the refusal on as a
  // database error.
  EXPECT_THROW(ReadExpressionResult(cut, ctWideString), EDatabaseError);
}

}  // namespace
