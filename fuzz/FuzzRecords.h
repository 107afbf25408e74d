#pragma once
// Decoding a record image column by column through each column's value type, as a table's
// readers do: null test, then the value as text. A damaged field raises the engine's error.
#include <cstdint>
#include <span>

#include "engine/foundation/values/QdbData.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "fuzz/FuzzSupport.h"

namespace fuzzing {

// Every column of `columns` read from `record` (at least the columns' record size); a damaged
// field ends the record. Memo, blob and wide-memo fields hold a block number of their file,
// which the blob and memo target reads.
inline void DecodeRecord(const TQdbColumnDefs& columns, std::span<std::uint8_t> record) {
  Tolerate([&] {
    for (int i = 0; i < columns.GetCount(); ++i) {
      const TQdbColumnDef& column = *columns.GetColumnDef(i);
      const int16_t columnType = column.GetColumnType();
      if (columnType == ctMemo || columnType == ctBlob || columnType == ctWideMemo) continue;
      if (column.DataType == nullptr || column.Position < 0 ||
          std::size_t(column.Position) + std::size_t(column.Size) > record.size())
        Disagreement("a column lies outside its record");
      TQdbDataValue value;
      column.DataType->SetReference(value, record.data() + column.Position);
      if (!column.DataType->IsNull(value)) column.DataType->ConvertToString(value);
      column.DataType->DoneValue(value);
    }
  });
}

}  // namespace fuzzing
