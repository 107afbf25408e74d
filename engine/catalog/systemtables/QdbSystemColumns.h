#pragma once
// Column definitions of the level-6 tables the catalogue makes for itself: the system tables
// of a managed database, the catalogue views and the check report.
#include <memory>
#include <string>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/definitions/QdbDefinitions.h"

namespace system_columns {

constexpr int16_t kLevel = 6;
// Options of a column that accepts null (with its indicator byte).
constexpr uint32_t kNullable = kColumnNullable | kColumnHasNullByte;

inline void AddText(TQdbColumnDefs& Columns, const std::u16string& Name, int32_t Length, uint32_t Options = 0,
                    int16_t Type = ctWideString) {
  const bool nullable = (Options & kColumnNullable) != 0;
  Columns.Add(TQdbColumnDef::CreateStringColumnDef(
      Name, TQdbDataType::GetStringType(Type, nullable, Length, u"", kLevel), Options, u""));
}

// A column of a type that needs no parameters (integers, Boolean).
inline void AddPlain(TQdbColumnDefs& Columns, const std::u16string& Name, int16_t Type, uint32_t Options = 0) {
  Columns.Add(TQdbColumnDef::CreateColumnDef(
      Name, TQdbDataType::GetDataType(Type, (Options & kColumnNullable) != 0, kLevel), Options));
}

// An enumeration of the names in Values (separated by ","), valued from 1.
inline void AddEnum(TQdbColumnDefs& Columns, const std::u16string& Name, std::u16string_view Values) {
  Columns.Add(std::make_unique<TQdbEnumColumnDef>(Name, Values, 0, kLevel));
}

}  // namespace system_columns
