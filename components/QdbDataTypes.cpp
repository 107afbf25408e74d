/*
 * Translates between the component's data types, the engine's column types and the framework's
 * field types. One table serves the component type in both directions with the engine and on the
 * way to field types, while two switches handle field types as input, where several collapse into
 * one. The translations are not inverses: dtByte becomes ftSmallint, which comes back as
 * dtSmallInt.
 */
#include "components/QdbDataTypes.h"

#include <array>

#include "engine/foundation/values/QdbColumnTypes.h"

using namespace QdbDataSet;

namespace {

// Rows are found by using Type as an index, so a row's place must equal its enumeration value. A
// new type needs its row at that place and a larger array size.
struct TypeRow {
  QdbDataSet::TQdbDataType Type;
  std::int16_t ColumnType;
  TFieldType FieldType;
};

// One row per component type, in the enumeration's order.
constexpr std::array<TypeRow, 20> kTypes{{
    {dtUnknown, kNoColumnType, ftUnknown},
    {dtString, ctString, ftString},
    {dtInteger, ctLongInt, ftInteger},
    {dtSmallInt, ctInt16, ftSmallint},
    {dtFloat, ctFloat, ftFloat},
    {dtByte, ctByte, ftSmallint},
    {dtBoolean, ctBoolean, ftBoolean},
    {dtDate, ctDate, ftDate},
    {dtMemo, ctMemo, ftMemo},
    {dtEnum, ctEnum, ftWideString},
    {dtAutoInc, ctRecordId, ftAutoInc},
    {dtLink, ctLink, ftWideString},
    {dtBlob, ctBlob, ftBlob},
    {dtTime, ctTime, ftTime},
    {dtRelation, ctRelation, ftWideString},
    {dtDateTime, ctDateTime, ftDateTime},
    {dtWideString, ctWideString, ftWideString},
    {dtWideMemo, ctWideMemo, ftWideMemo},
    {dtLargeInt, ctInt64, ftLargeint},
    {dtGuid, ctGuid, ftGuid},
}};

// A value beyond the table gets the dtUnknown row instead of reading past the array.
const TypeRow& RowOf(QdbDataSet::TQdbDataType type) {
  return type < kTypes.size() ? kTypes[type] : kTypes[dtUnknown];
}

}  // namespace

std::int16_t DataTypeToColumnType(QdbDataSet::TQdbDataType type) { return RowOf(type).ColumnType; }

// Searches the rows in order and passes over dtUnknown, whose kNoColumnType is no real column
// type. A column type without a row yields dtDate, not dtUnknown.
QdbDataSet::TQdbDataType ColumnTypeToDataType(std::int16_t columnType) {
  for (const TypeRow& row : kTypes)
    if (row.Type != dtUnknown && row.ColumnType == columnType) return row.Type;
  return dtDate;
}

TFieldType DataTypeToFieldType(QdbDataSet::TQdbDataType type) { return RowOf(type).FieldType; }

// Enum, link and relation columns appear as ftWideString and therefore return from here as
// dtWideString.
QdbDataSet::TQdbDataType FieldTypeToDataType(TFieldType fieldType) {
  switch (fieldType) {
    case ftString: case ftFixedChar: return dtString;
    case ftSmallint: return dtSmallInt;
    case ftInteger: case ftWord: return dtInteger;
    case ftBoolean: return dtBoolean;
    case ftFloat: case ftCurrency: case ftBCD: return dtFloat;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: return dtBlob;
    case ftAutoInc: return dtAutoInc;
    case ftMemo: case ftFmtMemo: return dtMemo;
    case ftWideString: case ftFixedWideChar: return dtWideString;
    case ftWideMemo: return dtWideMemo;
    case ftLargeint: return dtLargeInt;
    case ftGuid: return dtGuid;
    default: return dtUnknown;
  }
}

// Not the same as going through FieldTypeToDataType: ftWord gives ctInt16 here but dtInteger
// there, and ftFmtMemo gives ctBlob here but dtMemo there.
std::int16_t FieldTypeToColumnType(TFieldType fieldType) {
  switch (fieldType) {
    case ftString: return ctString;
    case ftSmallint: case ftWord: return ctInt16;
    case ftInteger: return ctLongInt;
    case ftBoolean: return ctBoolean;
    case ftFloat: case ftCurrency: case ftBCD: return ctFloat;
    case ftDate: return ctDate;
    case ftTime: return ctTime;
    case ftDateTime: return ctDateTime;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
      return ctBlob;
    case ftAutoInc: return ctRecordId;
    case ftMemo: return ctMemo;
    case ftWideString: return ctWideString;
    case ftLargeint: return ctInt64;
    case ftGuid: return ctGuid;
    case ftWideMemo: return ctWideMemo;
    // Types such as ftFixedChar end here although FieldTypeToDataType knows them, so callers must
    // check for this value.
    default: return kUnmappedFieldType;
  }
}
