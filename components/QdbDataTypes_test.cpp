/*
 * Pins the translation tables between component types, engine column codes and framework field
 * types by running fixed tables of expected pairs through the conversion functions. The first test
 * walks the component types outward and checks the way back from the column code. The others start
 * from raw codes and from field types, where several inputs share one answer and some have none.
 */
#include "components/QdbDataTypes.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbColumnTypes.h"

using namespace QdbDataSet;

namespace {

// One row holds a component type and the two values it must translate to. Column codes differ from
// row to row, but field types repeat: dtSmallInt and dtByte both show as ftSmallint, so only the
// column code can be translated back to the same type.
struct TypeCase {
  QdbDataSet::TQdbDataType Type;
  std::int16_t ColumnType;
  TFieldType FieldType;
};

// Every component type with its engine code and framework type.
constexpr TypeCase kTypeCases[] = {
    {dtUnknown, -1, ftUnknown},           {dtString, ctString, ftString},
    {dtInteger, ctLongInt, ftInteger},    {dtSmallInt, ctInt16, ftSmallint},
    {dtFloat, ctFloat, ftFloat},          {dtByte, ctByte, ftSmallint},
    {dtBoolean, ctBoolean, ftBoolean},    {dtDate, ctDate, ftDate},
    {dtMemo, ctMemo, ftMemo},             {dtEnum, ctEnum, ftWideString},
    {dtAutoInc, ctRecordId, ftAutoInc},   {dtLink, ctLink, ftWideString},
    {dtBlob, ctBlob, ftBlob},             {dtTime, ctTime, ftTime},
    {dtRelation, ctRelation, ftWideString}, {dtDateTime, ctDateTime, ftDateTime},
    {dtWideString, ctWideString, ftWideString}, {dtWideMemo, ctWideMemo, ftWideMemo},
    {dtLargeInt, ctInt64, ftLargeint},    {dtGuid, ctGuid, ftGuid},
};

TEST(QdbDataTypes, EveryComponentTypeMapsToItsColumnAndFieldTypeAndBack) {
  for (const TypeCase& c : kTypeCases) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    EXPECT_EQ(DataTypeToColumnType(c.Type), c.ColumnType);
    EXPECT_EQ(DataTypeToFieldType(c.Type), c.FieldType);
    // dtUnknown is left out of the way back because its code -1 reads as dtDate, which the next
    // test expects.
    if (c.Type != dtUnknown) {
      EXPECT_EQ(ColumnTypeToDataType(c.ColumnType), c.Type);
    }
  }
}

TEST(QdbDataTypes, CodesThatNameNoColumnTypeReadAsDates) {
  for (std::int16_t code : {0, 14, 15, 22, 99, -1}) EXPECT_EQ(ColumnTypeToDataType(code), dtDate) << code;
}

// Narrowing is deliberate here: ftCurrency and ftBCD both end as dtFloat, and a type without a
// column gives dtUnknown.
TEST(QdbDataTypes, FrameworkTypesMapToComponentTypes) {
  const struct {
    TFieldType FieldType;
    QdbDataSet::TQdbDataType Type;
  } cases[] = {
      {ftString, dtString},     {ftFixedChar, dtString},     {ftSmallint, dtSmallInt},
      {ftInteger, dtInteger},   {ftWord, dtInteger},         {ftBoolean, dtBoolean},
      {ftFloat, dtFloat},       {ftCurrency, dtFloat},       {ftBCD, dtFloat},
      {ftDate, dtDate},         {ftTime, dtTime},            {ftDateTime, dtDateTime},
      {ftBytes, dtBlob},        {ftVarBytes, dtBlob},        {ftBlob, dtBlob},
      {ftGraphic, dtBlob},      {ftTypedBinary, dtBlob},     {ftAutoInc, dtAutoInc},
      {ftMemo, dtMemo},         {ftFmtMemo, dtMemo},         {ftWideString, dtWideString},
      {ftFixedWideChar, dtWideString}, {ftWideMemo, dtWideMemo}, {ftLargeint, dtLargeInt},
      {ftGuid, dtGuid},         {ftParadoxOle, dtUnknown},   {ftVariant, dtUnknown},
      {ftTimeStamp, dtUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldTypeToDataType(c.FieldType), c.Type) << static_cast<int>(c.FieldType);
}

// These answers are not the previous table passed through DataTypeToColumnType. ftWord is
// dtInteger there but code 2 here, ftFixedChar is dtString there but -99 here, and ftParadoxOle is
// dtUnknown there but 11 here.
TEST(QdbDataTypes, FrameworkTypesMapToColumnCodesForParameters) {
  const struct {
    TFieldType FieldType;
    std::int16_t Code;
  } cases[] = {
      {ftString, 1},    {ftSmallint, 2},  {ftWord, 2},      {ftInteger, 16},   {ftBoolean, 5},
      {ftFloat, 3},     {ftCurrency, 3},  {ftBCD, 3},       {ftDate, 6},       {ftTime, 13},
      {ftDateTime, 17}, {ftBytes, 11},    {ftVarBytes, 11}, {ftBlob, 11},      {ftGraphic, 11},
      {ftFmtMemo, 11},  {ftParadoxOle, 11}, {ftAutoInc, 9}, {ftMemo, 7},       {ftWideString, 18},
      {ftLargeint, 20}, {ftGuid, 21},     {ftWideMemo, 19}, {ftFixedChar, -99}, {ftTypedBinary, -99},
      {ftUnknown, -99},
  };
  for (const auto& c : cases) EXPECT_EQ(FieldTypeToColumnType(c.FieldType), c.Code) << static_cast<int>(c.FieldType);
}

}  // namespace
