#pragma once
// The components' column types and the three translations between the engine's column
// type codes (engine/foundation/values/QdbColumnTypes.h), the components' enumeration
// and the framework's field types.
//
// The enumeration lives in namespace QdbDataSet: the engine has a value-type class of the
// same name, and both may be visible in one translation unit.
#include <cstdint>

#include "platform/dataset/DBTypes.h"

namespace QdbDataSet {
enum TQdbDataType : std::uint8_t {
  dtUnknown, dtString, dtInteger, dtSmallInt, dtFloat, dtByte, dtBoolean, dtDate, dtMemo,
  dtEnum, dtAutoInc, dtLink, dtBlob, dtTime, dtRelation, dtDateTime, dtWideString,
  dtWideMemo, dtLargeInt, dtGuid
};
}  // namespace QdbDataSet

// The code of dtUnknown, which names no column type.
inline constexpr std::int16_t kNoColumnType = -1;
// What FieldTypeToColumnType answers for a field type no column type serves.
inline constexpr std::int16_t kUnmappedFieldType = -99;

// The engine column code of a component type (kNoColumnType for dtUnknown).
std::int16_t DataTypeToColumnType(QdbDataSet::TQdbDataType type);
// The component type of an engine column code read from a field description; Char and
// every code that names no column type give dtDate.
QdbDataSet::TQdbDataType ColumnTypeToDataType(std::int16_t columnType);
// The framework field type a component type is shown as.
TFieldType DataTypeToFieldType(QdbDataSet::TQdbDataType type);
// The component type of a framework field type (definitions taken from framework
// definitions); dtUnknown for a type no column serves.
QdbDataSet::TQdbDataType FieldTypeToDataType(TFieldType fieldType);
// The engine column code of a framework field type (parameters of statements);
// kUnmappedFieldType for a type no column serves.
std::int16_t FieldTypeToColumnType(TFieldType fieldType);
