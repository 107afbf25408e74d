/*
 * Writes column values into small in-memory record images, compares the stored bytes with literal
 * expectations and reads them back through the matching readers. Comparing the raw bytes as well
 * as the round trip matters, because a writer and reader that shared the same wrong layout would
 * still agree with each other. Each test builds its own records, so no state passes between tests.
 * Within a test the order counts: a null or damaged image is often made by altering what an
 * earlier step left in the record.
 */
#include "engine/foundation/values/QdbDataFields.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/support/EQdbEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record of 3 leading guard bytes, the field, and 3 trailing guard bytes, so that a
// write outside the field shows.
struct Record {
  // The six extra bytes are the two guards. The 0xEE fill also covers the field itself, so a byte
  // that a writer left alone can be recognised inside the field too.
  explicit Record(int size) : bytes(static_cast<size_t>(size) + 6, 0xEE) {}
  TQdbRecordBytes all() { return bytes; }
  // Returns a copy without the guards, so a comparison sees the field bytes alone and later writes
  // to the record do not change it.
  Bytes field() const { return Bytes(bytes.begin() + 3, bytes.end() - 3); }
  // Walks inward from both ends at once: for a 10-byte record it checks indexes 0, 1, 2 and 9, 8,
  // 7.
  bool guardsIntact() const {
    for (int i = 0; i < 3; ++i)
      if (bytes[static_cast<size_t>(i)] != 0xEE || bytes[bytes.size() - 1 - static_cast<size_t>(i)] != 0xEE)
        return false;
    return true;
  }
  Bytes bytes;
};

// Must equal the number of leading guard bytes in Record. With another value the writers would hit
// a guard and field() would return shifted bytes.
constexpr int kPos = 3;

// Every fixed-width column type, written into a field of each level layout and read back.
struct FixedCase {
  const char* name;
  // Width without the indicator; the test adds one byte for the nullable variant.
  int valueBytes;
  // Plain function pointers suffice because the lambdas in the table capture nothing; kPos is a
  // constant and needs no capture.
  void (*write)(TQdbRecordBytes, int size, int level, bool hasNull);
  bool (*readBack)(TQdbConstRecordBytes, int size, int level, bool hasNull);
  Bytes image;  // the value part
};

// Crosses each value type with three levels and both nullabilities. For Int32 7 the nullable image
// is 7 0 0 0 1 at levels 1 and 5, and 1 7 0 0 0 at level 6.
TEST(QdbDataFields, FixedWidthFieldsRoundTripAtEveryLevelWithTheirIndicator) {
  const std::vector<FixedCase> cases = {
      {"UInt8", 1, [](TQdbRecordBytes b, int s, int l, bool n) { FieldSetUInt8(b, kPos, s, false, 0xAB, l, n); },
       [](TQdbConstRecordBytes b, int s, int l, bool n) { uint8_t v; return FieldGetUInt8(b, kPos, s, v, l, n) && v == 0xAB; },
       {0xAB}},
      {"Int16", 2, [](TQdbRecordBytes b, int s, int l, bool n) { FieldSetInt16(b, kPos, s, false, -2, l, n); },
       [](TQdbConstRecordBytes b, int s, int l, bool n) { int16_t v; return FieldGetInt16(b, kPos, s, v, l, n) && v == -2; },
       {0xFE, 0xFF}},
      {"Int32", 4, [](TQdbRecordBytes b, int s, int l, bool n) { FieldSetInt32(b, kPos, s, false, 7, l, n); },
       [](TQdbConstRecordBytes b, int s, int l, bool n) { int32_t v; return FieldGetInt32(b, kPos, s, v, l, n) && v == 7; },
       {0x07, 0, 0, 0}},
      {"Int64", 8, [](TQdbRecordBytes b, int s, int l, bool n) { FieldSetInt64(b, kPos, s, false, 0x0102030405060708, l, n); },
       [](TQdbConstRecordBytes b, int s, int l, bool n) { int64_t v; return FieldGetInt64(b, kPos, s, v, l, n) && v == 0x0102030405060708; },
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"Double", 8, [](TQdbRecordBytes b, int s, int l, bool n) { FieldSetDouble(b, kPos, s, false, 1.0, l, n); },
       [](TQdbConstRecordBytes b, int s, int l, bool n) { double v; return FieldGetDouble(b, kPos, s, v, l, n) && v == 1.0; },
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"Guid", 16, [](TQdbRecordBytes b, int s, int l, bool n) {
         FieldSetGuid(b, kPos, s, false, TGUID{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}}, l, n); },
       [](TQdbConstRecordBytes b, int s, int l, bool n) {
         TGUID v; return FieldGetGuid(b, kPos, s, v, l, n) && v.D1 == 0x01020304 && v.D2 == 0x0506 && v.D3 == 0x0708 && v.D4[7] == 16; },
       {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"Time32", 4, [](TQdbRecordBytes b, int s, int l, bool n) { FieldSetTime(b, kPos, s, false, 45'296'789'0000, l, n); },
       [](TQdbConstRecordBytes b, int s, int l, bool n) { int64_t v; return FieldGetTime(b, kPos, s, v, l, n) && v == 45'296'789'0000; },
       {0x95, 0x2C, 0xB3, 0x02}},
      {"TimeStamp", 8, [](TQdbRecordBytes b, int s, int l, bool n) { FieldSetTimeStamp(b, kPos, s, false, TQdbTimeStamp{1031297, 1000}, l, n); },
       [](TQdbConstRecordBytes b, int s, int l, bool n) {
         TQdbTimeStamp v; return FieldGetTimeStamp(b, kPos, s, v, l, n) && v.Date == 1031297 && v.Time == 1000; },
       {0x81, 0xBC, 0x0F, 0x00, 0xE8, 0x03, 0, 0}},
  };
  for (const auto& c : cases) {
    // Levels 5 and 6 stand on either side of the indicator's move; level 1 shows that the trailing
    // layout also holds further down.
    for (int level : {1, 5, 6}) {
      for (bool hasNull : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level) + (hasNull ? " nullable" : ""));
        const int size = c.valueBytes + (hasNull ? 1 : 0);
        Record r(size);
        c.write(r.all(), size, level, hasNull);
        // The value bytes are the same at each level tested, so the expected field is the bare
        // image with at most a 1 added in front or behind.
        Bytes expected = c.image;
        if (hasNull) {
          if (level >= 6)
            expected.insert(expected.begin(), 1);
          else
            expected.push_back(1);
        }
        EXPECT_EQ(r.field(), expected);
        EXPECT_TRUE(r.guardsIntact());
        EXPECT_TRUE(c.readBack(r.bytes, size, level, hasNull));
        // ctLongInt is passed whatever the case's real type, since it has no zero form: the answer
        // then rests on the indicator alone, and without one the field counts as present.
        EXPECT_FALSE(FieldIsNull(r.bytes, ctLongInt, kPos, level, hasNull, size));
      }
    }
  }
}

TEST(QdbDataFields, NullIndicatorSitsFirstFromLevelSixAndLastBelow) {
  Record r6(5), r5(5);
  FieldSetInt32(r6.all(), kPos, 5, false, 7, 6, true);
  FieldSetInt32(r5.all(), kPos, 5, false, 7, 5, true);
  EXPECT_EQ(r6.field(), (Bytes{1, 7, 0, 0, 0}));
  EXPECT_EQ(r5.field(), (Bytes{7, 0, 0, 0, 1}));
  // Making the field null clears just the indicator. The old 7 stays in the value bytes, which is
  // why setting the indicator again further down brings it back.
  FieldSetNull(r6.all(), kPos, 5, 6, true, ctLongInt);
  FieldSetNull(r5.all(), kPos, 5, 5, true, ctLongInt);
  EXPECT_EQ(r6.field(), (Bytes{0, 7, 0, 0, 0}));
  EXPECT_EQ(r5.field(), (Bytes{7, 0, 0, 0, 0}));
  // Starts at neither 0 nor 7, so the 0 expected after the null read must have been stored by the
  // reader.
  int32_t v = 99;
  EXPECT_FALSE(FieldGetInt32(r6.bytes, kPos, 5, v, 6, true));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(FieldIsNull(r5.bytes, ctLongInt, kPos, 5, true, 5));
  // Any non-zero indicator reads as present.
  r6.bytes[kPos] = 0x80;
  EXPECT_TRUE(FieldGetInt32(r6.bytes, kPos, 5, v, 6, true));
  EXPECT_EQ(v, 7);
}

TEST(QdbDataFields, ZeroValuedTypesAreNullWithoutIndicator) {
  Record r(8);
  std::fill(r.bytes.begin(), r.bytes.end(), 0);
  // Eight zero bytes are enough for the widest of these types, DateTime, whose date and time must
  // both be zero.
  for (int16_t type : {ctDate, ctMemo, ctLink, ctBlob, ctWideMemo, ctEnum, ctDateTime})
    EXPECT_TRUE(FieldIsNull(r.bytes, type, kPos, 6, false, 8)) << type;
  // For these types zero is an ordinary value, so without an indicator an all-zero field still
  // reads as present.
  for (int16_t type : {ctRecordId, ctLongInt, ctInt16, ctFloat})
    EXPECT_FALSE(FieldIsNull(r.bytes, type, kPos, 6, false, 8)) << type;

  // A DateTime with its indicator set but date and time zero is still null.
  Record ts(9);
  FieldSetTimeStamp(ts.all(), kPos, 9, false, TQdbTimeStamp{0, 0}, 6, true);
  TQdbTimeStamp stamp{5, 5};
  EXPECT_FALSE(FieldGetTimeStamp(ts.bytes, kPos, 9, stamp, 6, true));
  // Without an indicator a null stamp is written as zeros.
  Record tz(8);
  // The 9, 9 passed along must be ignored when IsNull is set; otherwise it would appear in the
  // field.
  FieldSetTimeStamp(tz.all(), kPos, 8, true, TQdbTimeStamp{9, 9}, 6, false);
  EXPECT_EQ(tz.field(), Bytes(8, 0));

  // FieldSetNull writes the zero value of the types that use one.
  Record d(4);
  // Stores a non-zero value first, so that the zeros checked afterwards come from FieldSetNull.
  FieldSetInt32(d.all(), kPos, 4, false, 545, 6, false);
  FieldSetNull(d.all(), kPos, 4, 6, false, ctDate);
  EXPECT_EQ(d.field(), Bytes(4, 0));
  Record e(1);
  FieldSetNull(e.all(), kPos, 1, 6, false, ctEnum);
  uint8_t item = 9;
  EXPECT_FALSE(FieldGetEnum(e.bytes, kPos, 1, item, 6, false));
  Record f(8);
  FieldSetNull(f.all(), kPos, 8, 6, false, ctFloat);  // no zero form: unchanged
  EXPECT_EQ(f.field(), Bytes(8, 0xEE));
}

TEST(QdbDataFields, LinkReadsZeroAsNullOnlyWhenAsked) {
  Record r(4);
  FieldSetLink(r.all(), kPos, 4, true, 77, 6, false);
  EXPECT_EQ(r.field(), Bytes(4, 0));
  int32_t v = 1;
  EXPECT_FALSE(FieldGetLink(r.bytes, kPos, 4, v, 6, true));
  // The bytes are the same four zeros as in the line above; only the ZeroIsNull argument turns the
  // answer round.
  EXPECT_TRUE(FieldGetLink(r.bytes, kPos, 4, v, 6, false));
  FieldSetLink(r.all(), kPos, 4, false, 77, 6, false);
  EXPECT_TRUE(FieldGetLink(r.bytes, kPos, 4, v, 6, true));
  EXPECT_EQ(v, 77);
}

TEST(QdbDataFields, StringFormsFollowTheNetSize) {
  struct Case {
    int size;
    bool hasNull;
    int prefix;
    int maxLength;
  };
  // String(255): 256 bytes, length byte; String(256): 258 bytes, 16-bit length.
  for (const Case& c : {Case{256, false, 1, 255}, Case{257, true, 1, 255}, Case{258, false, 2, 256},
                        Case{259, true, 2, 256}, Case{3, false, 1, 2}}) {
    SCOPED_TRACE(c.size);
    Record r(c.size);
    // Longer than the largest maximum tested, 256, so each write has to cut the text.
    const std::string text(300, 'x');
    FieldSetAnsiString(r.all(), kPos, c.size, false, text, 6, c.hasNull);
    EXPECT_TRUE(r.guardsIntact());
    const size_t start = kPos + (c.hasNull ? 1 : 0);
    // The 16-bit length has its low byte first: 256 is stored as 0 then 1, giving 0 | (1 << 8).
    const int stored = c.prefix == 1 ? r.bytes[start] : r.bytes[start] | (r.bytes[start + 1] << 8);
    EXPECT_EQ(stored, c.maxLength);
    std::string back;
    ASSERT_TRUE(FieldGetAnsiString(r.bytes, kPos, c.size, back, 6, c.hasNull));
    EXPECT_EQ(back, std::string(static_cast<size_t>(c.maxLength), 'x'));
  }
  // Net size 3 takes two characters; the rest of the field keeps its old bytes.
  Record r(4);
  // The record holds four bytes but size 3 is passed, giving a length byte and two characters. The
  // fourth byte therefore keeps its fill.
  FieldSetAnsiString(r.all(), kPos, 3, false, "ABC", 6, false);
  EXPECT_EQ(r.field(), (Bytes{2, 'A', 'B', 0xEE}));
}

TEST(QdbDataFields, OneCharacterStringField) {
  Record r(1);
  FieldSetAnsiString(r.all(), kPos, 1, false, "", 6, false);
  std::string s = "old";
  // Empty text is not null: the reader answers true and must replace the old text with an empty
  // one.
  ASSERT_TRUE(FieldGetAnsiString(r.bytes, kPos, 1, s, 6, false));
  EXPECT_EQ(s, "");
  int count = -1;
  const char* chars = nullptr;
  FieldSetAnsiString(r.all(), kPos, 1, false, "QZ", 6, false);
  ASSERT_TRUE(FieldGetAnsiStringRef(r.bytes, kPos, 1, count, chars, 6, false));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(*chars, 'Q');
  // With an indicator saying null the reader leaves the text alone.
  Record n(2);
  FieldSetAnsiString(n.all(), kPos, 2, true, "", 5, true);
  s = "kept";
  EXPECT_FALSE(FieldGetAnsiString(n.bytes, kPos, 2, s, 5, true));
  EXPECT_EQ(s, "kept");
}

TEST(QdbDataFields, WideStringsCutToTheField) {
  Record r(9);  // nullable: n = 8, at most 3 characters
  // The indicator leaves n = 8, so (8 - 2) div 2 = 3 characters fit and the y is dropped. The
  // first two letters are U+0151 and U+0171, which shows the low byte of each unit coming first.
  FieldSetWideString(r.all(), kPos, 9, false, u"őűxy", 6, true);
  EXPECT_EQ(r.field(), (Bytes{1, 3, 0, 0x51, 0x01, 0x71, 0x01, 'x', 0}));
  std::u16string back;
  ASSERT_TRUE(FieldGetWideString(r.bytes, kPos, 9, back, 6, true));
  EXPECT_EQ(back, u"őűx");
  int count = 0;
  const uint8_t* chars = nullptr;
  ASSERT_TRUE(FieldGetWideStringRef(r.bytes, kPos, 9, count, chars, 6, true));
  EXPECT_EQ(count, 3);
  // The pointer aims into the record itself, past one indicator byte and two count bytes, so it is
  // usable only while the record's bytes stay in place.
  EXPECT_EQ(chars, r.bytes.data() + kPos + 3);
}

TEST(QdbDataFields, TimeFieldsByTheirSize) {
  // 12:34:56.789 as 100-ns ticks, 452,967,890,000 in total.
  const int64_t t = (12 * 3600 + 34 * 60 + 56) * 10'000'000LL + 789 * 10'000LL;
  struct Case {
    int size;
    bool hasNull;
    int64_t expected;
  };
  for (const Case& c : {Case{2, false, (12 * 60 + 34) * 600'000'000LL}, Case{3, true, (12 * 60 + 34) * 600'000'000LL},
                        Case{4, false, t}, Case{5, true, t}, Case{8, false, t + 1234}, Case{9, true, t + 1234}}) {
    SCOPED_TRACE(c.size);
    Record r(c.size);
    // The extra 1234 ticks are less than one millisecond (10,000 ticks), so the 4-byte form loses
    // them and the 8-byte form keeps them. The 2-byte form stores 754 minutes; rounding 56 seconds
    // up would give 755, so the expected value also proves that the remainder is cut off.
    FieldSetTime(r.all(), kPos, c.size, false, t + 1234, 6, c.hasNull);
    EXPECT_TRUE(r.guardsIntact());
    int64_t back = -1;
    ASSERT_TRUE(FieldGetTime(r.bytes, kPos, c.size, back, 6, c.hasNull));
    EXPECT_EQ(back, c.expected);
  }
}

TEST(QdbDataFields, CharFieldsTranslateCodePage850BelowLevelTwo) {
  Record r(1);
  FieldSetChar(r.all(), kPos, 1, false, static_cast<char>(0xE9), 1, false);
  EXPECT_EQ(r.field(), Bytes{0x82});
  char c = 0;
  EXPECT_TRUE(FieldGetChar(r.bytes, kPos, 1, c, 1, false));
  // Compared as unsigned because plain char may be signed, in which case 0xE9 would be negative
  // and never equal the literal.
  EXPECT_EQ(static_cast<uint8_t>(c), 0xE9);
  Record r2(1);
  FieldSetChar(r2.all(), kPos, 1, false, static_cast<char>(0xE9), 2, false);
  EXPECT_EQ(r2.field(), Bytes{0xE9});
  // The character byte is handed back also when the indicator says null.
  Record n(2);
  FieldSetChar(n.all(), kPos, 2, true, 'q', 6, true);
  EXPECT_FALSE(FieldGetChar(n.bytes, kPos, 2, c, 6, true));
  EXPECT_EQ(c, 'q');
}

TEST(QdbDataFields, DamagedFieldsRaiseInsteadOfReadingPastThem) {
  Record r(4);
  std::string s;
  std::u16string w;
  r.bytes[kPos] = 200;  // length byte beyond the field's three characters
  EXPECT_THROW(FieldGetAnsiString(r.bytes, kPos, 4, s, 6, false), EQdbEngine);
  Record big(300);
  // 0x4040 is 16448, far above the 298 characters that remain after the two length bytes.
  big.bytes[kPos] = 0x40;  // 16-bit length 0x4040 in a field of 298 characters
  big.bytes[kPos + 1] = 0x40;
  EXPECT_THROW(FieldGetAnsiString(big.bytes, kPos, 300, s, 6, false), EQdbEngine);
  big.bytes[kPos + 1] = 0x80;  // negative length
  EXPECT_THROW(FieldGetAnsiString(big.bytes, kPos, 300, s, 6, false), EQdbEngine);
  Record wide(6);
  // Three characters need 2 + 6 = 8 bytes. They would still lie within the 12-byte buffer, so the
  // length has to be checked against the field and not just the buffer.
  wide.bytes[kPos] = 3;  // three characters in room for two
  wide.bytes[kPos + 1] = 0;
  EXPECT_THROW(FieldGetWideString(wide.bytes, kPos, 6, w, 6, false), EQdbEngine);
  // A field that does not lie inside the buffer, or is too small for its value.
  int32_t v;
  // The buffer has 10 bytes, and four bytes from position 7 would end at 11.
  EXPECT_THROW(FieldGetInt32(r.bytes, 7, 4, v, 6, false), EQdbEngine);
  EXPECT_THROW(FieldGetInt32(r.bytes, kPos, 3, v, 6, false), EQdbEngine);
  EXPECT_THROW(FieldSetInt64(r.all(), kPos, 4, false, 1, 6, false), EQdbEngine);
  // An eight-byte write at kPos would have run over all three trailing guards, so this shows that
  // the size check comes before the store.
  EXPECT_TRUE(r.guardsIntact());
  // A Time field of an unexpected size is an error both ways, never a silent value.
  int64_t ticks = 0;
  // Six bytes from kPos fit the 10-byte buffer, so it is the size itself that is refused.
  EXPECT_THROW(FieldGetTime(r.bytes, kPos, 6, ticks, 6, false), EQdbEngine);
  EXPECT_THROW(FieldSetTime(r.all(), kPos, 6, false, 1, 6, false), EQdbEngine);
}

TEST(QdbDataFields, NullabilityByTypeAndLevel) {
  EXPECT_FALSE(TypeMayBeNull(ctRecordId, 6));
  EXPECT_TRUE(TypeMayBeNull(ctString, 4));
  // Levels 3 and 4 are the two sides of the rule: text types become nullable at 4, while LongInt
  // already is at 3.
  EXPECT_FALSE(TypeMayBeNull(ctString, 3));
  EXPECT_FALSE(TypeMayBeNull(ctChar, 3));
  EXPECT_FALSE(TypeMayBeNull(ctWideString, 3));
  EXPECT_TRUE(TypeMayBeNull(ctLongInt, 3));
  EXPECT_TRUE(TypeHasNullIndicator(ctLongInt, 6));
  for (int16_t type : {ctDate, ctMemo, ctEnum, ctLink, ctBlob, ctRelation, ctDateTime, ctWideMemo})
    EXPECT_FALSE(TypeHasNullIndicator(type, 6)) << type;
  // RecordId has no indicator for a different reason from the types above: it may not be null at
  // all.
  EXPECT_FALSE(TypeHasNullIndicator(ctRecordId, 6));
}

}  // namespace
