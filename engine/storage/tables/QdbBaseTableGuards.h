#pragma once
// What the base table's units share for running an operation: a lock level entered for a
// scope, the catching of an operation's failure into its engine result, and the raising of
// a result whose error is already recorded. Internal to engine/storage/tables.
#include <cstdint>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"

namespace qdb_table {

// A lock level of a table entered (waiting) for a scope and left at its end when entered.
class TLockLevel {
public:
  using TBegin = int16_t (TQdbRelation::*)(bool);
  using TEnd = int16_t (TQdbRelation::*)();

  TLockLevel(TQdbRelation& Table, TBegin Begin, TEnd End)
      : FTable(Table), FEnd(End), FResult((Table.*Begin)(true)) {}
  TLockLevel(const TLockLevel&) = delete;
  TLockLevel& operator=(const TLockLevel&) = delete;
  ~TLockLevel() {
    if (FResult >= 0) (FTable.*FEnd)();
  }
  // 0, or the negated code of the refused level (recorded).
  int16_t Result() const { return FResult; }

  static TLockLevel Read(TQdbRelation& Table) { return {Table, &TQdbRelation::BeginRead, &TQdbRelation::EndRead}; }
  static TLockLevel Upgrade(TQdbRelation& Table) {
    return {Table, &TQdbRelation::BeginUpgrade, &TQdbRelation::EndUpgrade};
  }
  static TLockLevel Write(TQdbRelation& Table) { return {Table, &TQdbRelation::BeginWrite, &TQdbRelation::EndWrite}; }

private:
  TQdbRelation& FTable;
  TEnd FEnd;
  int16_t FResult;
};

// A negative result whose error the one who answered it has recorded (lock levels, data
// and index files record their own) travels on as the silent code.
inline void Raise(int32_t Result) {
  if (Result < 0) throw EQdbEngine(9999);
}

// Runs an operation's body and answers its result; an engine error is recorded in the
// services and its negated code answered. Other failures of the storage layers (page-cache
// exceptions of full-text indexes) are recorded as error 123.
template <class Body>
int32_t Guarded(TQdbServices& Services, Body body) {
  try {
    return body();
  } catch (const EQdbEngine& e) {
    return Services.SetLastError(e);
  } catch (const Exception& e) {
    return Services.SetLastError(123, {e.Message()});
  }
}

}  // namespace qdb_table
