#pragma once
// What compiled code reads and writes of database records, and the statements that reach the
// database as a whole. The language layer owns these narrow interfaces; the catalogue's
// record accessors and the SQL engine implement them, so that the p-code machine never
// depends on the layers above it.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDataFields.h"

class TQplEvalContext;
class TQplProcedure;

// The current records of the relations an evaluation context works on.
class TQplRecordAccess {
public:
  virtual ~TQplRecordAccess() = default;
  // Value := the column's value in the relation's current record (it may refer into the
  // record); answers the column's type. An unknown relation or column raises EQdbEngine.
  virtual const TQdbDataType* GetColumnValue(TQdbRltnIdx RltnIdx, int ColumnNo,
                                             TQdbDataValue& Value) = 0;
  // The column of the current record := Value, converted to the column's type.
  virtual void SetColumnValue(TQdbRltnIdx RltnIdx, int ColumnNo, const TQdbDataValue& Value,
                              const TQdbDataType* DataType) = 0;
  // Makes Record the relation's current record; answers the record it replaces, which the
  // caller switches back afterwards.
  virtual TQdbConstRecordBytes SwitchRecBuffer(TQdbRltnIdx RltnIdx,
                                               TQdbConstRecordBytes Record) = 0;
};

// An open record loop over the cross product of relations, restricted by a condition.
class TQplRecordLoop {
public:
  virtual ~TQplRecordLoop() = default;
  // Moves to the next qualifying combination of records; false at the end.
  virtual bool FindNext() = 0;
  // The loop's current records.
  virtual TQplRecordAccess& Records() = 0;
};

// The record-loop and embedded-SQL instructions. A sub-program is p-code of literals, columns,
// the four arithmetic operators and the six comparisons only.
class TQplEmbeddedSql {
public:
  virtual ~TQplEmbeddedSql() = default;
  // A loop over the relations (in order) whose records meet the condition sub-program (empty:
  // every combination), reset before its first record.
  virtual std::unique_ptr<TQplRecordLoop> OpenRecordLoop(TQplEvalContext& Context,
                                                         std::span<const TQdbRltnIdx> Relations,
                                                         std::span<const uint8_t> Condition) = 0;
  // Runs an UPDATE text with the local variables and parameters of Procedure (may be nil)
  // as its parameters. Failure raises EQdbEngine.
  virtual void ExecuteUpdate(TQplEvalContext& Context, std::u16string_view Statement,
                             const TQplProcedure* Procedure) = 0;
  // Runs a one-column SELECT of the expression sub-program over the relation with the
  // condition sub-program; the value of its last row is converted into Target (of
  // TargetType). False when there is no row (Target unchanged). Failure raises EQdbEngine.
  virtual bool ExecuteSelect(TQplEvalContext& Context, std::span<const uint8_t> Expression,
                             TQdbRltnIdx RltnIdx, std::span<const uint8_t> Condition,
                             TQdbDataValue& Target, const TQdbDataType* TargetType) = 0;
};
