/*
 * Tests the field codec on hand-made columns and small byte vectors, without any table. The cases
 * compare exact record bytes, check that refused values change nothing, and cover links, memos,
 * Char texts and fields that overrun their record.
 */
#include "engine/storage/relations/QdbRecordField.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"

namespace {

// A column of Type at Position, nullable where the level lets it be.
std::unique_ptr<TQdbColumnDef> Column(int16_t Type, int Level, int Position) {
  // Asking the definition first keeps the helper usable for type and level pairs that cannot be
  // null; the data type and the column flag must agree on the answer.
  const bool nullable = TQdbColumnDef::MayBeNullable(Type, int16_t(Level));
  auto column = TQdbColumnDef::CreateColumnDef(u"Field", TQdbDataType::GetDataType(Type, nullable, int16_t(Level)),
                                               nullable ? kColumnNullable : 0);
  // The level and the position are set by hand, as no table lays out this column.
  column->SetTableLevel(int16_t(Level));
  column->Position = Position;
  return column;
}

// Writes two digits a byte with blanks between, so the bytes 0, 1 and 52 give "00 01 34". The last
// blank is cut off, and an empty vector is returned early because it has none to cut.
std::string Hex(const std::vector<uint8_t>& Bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : Bytes) text += std::string{kDigits[b >> 4], kDigits[b & 15], ' '};
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

}  // namespace

// The field lies where its column says, its indicator before the value from level 6 on and
// after it below; null is the indicator 0, and a written value reads back.
TEST(QdbRecordField, FieldsStandWhereTheirColumnAndLevelPutThem) {
  struct Case {
    int16_t type;
    int level;
    int64_t value;
    const char* image;  // of an 8-byte record with the field at position 2
  };
  // In the first case byte 2 is the indicator and bytes 3 and 4 hold 0x1234 with the low byte
  // first; at level 5 the value takes bytes 2 and 3 and the indicator byte 4. The number -2 shows
  // the sign carried through all four bytes, and 200 (C8) that a Byte is unsigned.
  const std::vector<Case> cases = {
      {ctInt16, 6, 0x1234, "00 00 01 34 12 00 00 00"},
      {ctInt16, 5, 0x1234, "00 00 34 12 01 00 00 00"},
      {ctLongInt, 6, -2, "00 00 01 FE FF FF FF 00"},
      {ctByte, 6, 200, "00 00 01 C8 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " at level " + std::to_string(c.level));
    const auto column = Column(c.type, c.level, 2);
    const TQdbRecordField field(*column, c.level);
    std::vector<uint8_t> record(8, 0);
    // The value is an Int64 whatever the column's type, so writing and reading both have to
    // convert.
    const TQdbDataType* given = TQdbDataType::GetDataType(ctInt64, true, 6);
    TQdbDataValue value;
    given->SetInteger(value, c.value);
    ASSERT_EQ(field.WriteValue(record, given, value), TQdbEngineResult::Success());
    EXPECT_EQ(Hex(record), c.image);
    EXPECT_FALSE(field.IsNull(record));
    TQdbDataValue read;
    field.ReadValue(record, read, given);
    EXPECT_EQ(given->GetInteger(read), c.value);
    field.SetNull(record);
    EXPECT_TRUE(field.IsNull(record));
    field.ReadValue(record, read, given);
    EXPECT_TRUE(given->IsNull(read));
  }
}

// Apart from 40000, the values lie one step outside a limit, so a bound that is off by one would
// show.
TEST(QdbRecordField, AValueBeyondTheColumnsRangeIsRefusedAndLeavesTheFieldAsItWas) {
  struct Case {
    int16_t type;
    int64_t value;
  };
  const std::vector<Case> cases = {{ctInt16, 40000}, {ctInt16, -32769}, {ctByte, 256}, {ctByte, -1},
                                   {ctLongInt, int64_t(1) << 31}};
  const TQdbDataType* given = TQdbDataType::GetDataType(ctInt64, true, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.value));
    const auto column = Column(c.type, 6, 0);
    const TQdbRecordField field(*column, 6);
    // The filler is not zero, so that a stray write of a zero or of an indicator byte would be
    // seen in the comparison below.
    std::vector<uint8_t> record(8, 0xAA);
    TQdbDataValue value;
    given->SetInteger(value, c.value);
    EXPECT_EQ(field.WriteValue(record, given, value), TQdbEngineResult(TQdbEngineCode::ValueExceedsTypeRange));
    EXPECT_EQ(record, std::vector<uint8_t>(8, 0xAA));
  }
}

// One record serves three columns in turn, with the link at 0, the memo at 4 and the Char at 8.
TEST(QdbRecordField, TypesWithoutAValueOfTheirOwnAnswerNullAndTextsKeepTheirForms) {
  // A link's stored 0 is no record; a memo's reference is no value of the record.
  const auto link = Column(ctLink, 6, 0);
  std::vector<uint8_t> record(16, 0);
  int32_t linked = 9;
  EXPECT_FALSE(TQdbRecordField(*link, 6).GetLink(record, linked));
  TQdbRecordField(*link, 6).SetLink(record, 12, false);
  EXPECT_TRUE(TQdbRecordField(*link, 6).GetLink(record, linked));
  EXPECT_EQ(linked, 12);
  const auto memo = Column(ctMemo, 6, 4);
  const TQdbDataType* text = TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6);
  TQdbDataValue value;
  // The memo's bytes play no part here: ReadValue answers from the column type before it looks at
  // the record.
  TQdbRecordField(*memo, 6).ReadValue(record, value, text);
  EXPECT_TRUE(text->IsNull(value));
  // A Char field takes a text's first character, a blank for the empty text.
  const auto initial = Column(ctChar, 6, 8);
  const TQdbRecordField field(*initial, 6);
  std::string read;
  field.SetAnsiString(record, "Kovács", false);
  EXPECT_TRUE(field.GetAnsiString(record, read));
  EXPECT_EQ(read, "K");
  field.SetAnsiString(record, "", false);
  EXPECT_TRUE(field.GetAnsiString(record, read));
  EXPECT_EQ(read, " ");
}

// A LongInt takes at least four bytes, so from position 6 it runs past an 8-byte record. Both
// routes are tried because the typed read relies on the encoder's check and ReadValue on its own.
TEST(QdbRecordField, AFieldOutsideTheRecordIsDamagedNotReadPast) {
  const auto column = Column(ctLongInt, 6, 6);
  const TQdbRecordField field(*column, 6);
  std::vector<uint8_t> record(8, 0);
  int32_t number = 0;
  EXPECT_THROW(field.GetInt32(record, number), EQdbEngine);
  TQdbDataValue value;
  EXPECT_THROW(field.ReadValue(record, value, TQdbDataType::GetDataType(ctInt64, true, 6)), EQdbEngine);
}
