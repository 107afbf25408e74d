#pragma once
// Appends rows to one of the catalogue's own tables (system tables, catalogue views) through
// an accessor of its own. A cell is null, a text, or a number that is stored by the column's
// type (16-bit or 32-bit integer, byte, Boolean, enumeration ordinal in the bytes of its
// field).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

#include "engine/foundation/support/QdbEngineResult.h"

class TQdbAccessor;
class TQdbRelation;

class TQdbRowWriter {
public:
  using TCell = std::variant<std::monostate, std::u16string, int32_t>;

  TQdbRowWriter(TQdbRelation& Relation, std::u16string Tag);
  ~TQdbRowWriter();
  TQdbRowWriter(const TQdbRowWriter&) = delete;
  TQdbRowWriter& operator=(const TQdbRowWriter&) = delete;

  // One row whose fields from 1 take the cells: success, or the failure of the append or the
  // post (the row is then dropped).
  TQdbEngineResult Append(std::initializer_list<TCell> Cells);

private:
  void Put(int16_t FieldNo, const TCell& Cell);

  TQdbRelation& FRelation;
  std::unique_ptr<TQdbAccessor> FAccessor;
};
