#pragma once
// What the base table's units share for running an operation: a lock level entered for a
// scope, the catching of an operation's failure into its engine result, and the raising of
// a result whose error is already recorded. Internal to engine/storage/tables.
#include <cstdint>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"

namespace qdb_table {

// A lock level of a table entered (waiting) for a scope and left at its end when entered.
class TLockLevel {
public:
  using TBegin = TQdbEngineResult (TQdbRelation::*)(bool);
  using TEnd = TQdbEngineResult (TQdbRelation::*)();

  TLockLevel(TQdbRelation& Table, TBegin Begin, TEnd End)
      : FTable(Table), FEnd(End), FResult((Table.*Begin)(true)) {}
  TLockLevel(const TLockLevel&) = delete;
  TLockLevel& operator=(const TLockLevel&) = delete;
  ~TLockLevel() {
    if (FResult.Succeeded()) (FTable.*FEnd)();
  }
  // Success, or the refused level's failure (recorded).
  TQdbEngineResult Result() const { return FResult; }

  static TLockLevel Read(TQdbRelation& Table) { return {Table, &TQdbRelation::BeginRead, &TQdbRelation::EndRead}; }
  static TLockLevel Upgrade(TQdbRelation& Table) {
    return {Table, &TQdbRelation::BeginUpgrade, &TQdbRelation::EndUpgrade};
  }
  static TLockLevel Write(TQdbRelation& Table) { return {Table, &TQdbRelation::BeginWrite, &TQdbRelation::EndWrite}; }
  // The exclusive level, which is never waited for.
  static TLockLevel Exclusive(TQdbRelation& Table) { return {Table, Table.BeginExclusive(), &TQdbRelation::EndExclusive}; }

private:
  TLockLevel(TQdbRelation& Table, TQdbEngineResult Result, TEnd End) : FTable(Table), FEnd(End), FResult(Result) {}

  TQdbRelation& FTable;
  TEnd FEnd;
  TQdbEngineResult FResult;
};

// A failed step whose error the one who answered it has recorded (lock levels, data and
// index files, the catalogue): it ends the operation with that result.
struct TAnswered {
  TQdbEngineResult Result;
};

inline void Raise(TQdbEngineResult Result) {
  if (Result.Failed()) throw TAnswered{Result};
}

// Runs an operation's body (answering a typed result) and answers its result.
// A step's answered failure is the operation's result; an engine error is recorded in the
// services and its code answered; other failures of the storage layers (page-cache
// exceptions of full-text indexes) are recorded as Exception.
template <class Body>
TQdbEngineResult Guarded(TQdbServices& Services, Body body) {
  try {
    return body();
  } catch (const TAnswered& answered) {
    return answered.Result;
  } catch (const EQdbEngine& e) {
    return Services.RecordFailure(e);
  } catch (const Exception& e) {
    return Services.RecordFailure(TQdbEngineCode::Exception, {e.Message()});
  }
}

}  // namespace qdb_table
