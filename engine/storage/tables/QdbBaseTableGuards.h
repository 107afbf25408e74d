#pragma once
// What the base table's units share for running an operation: the catching of an
// operation's failure into its engine result, and the raising of a result whose error is
// already recorded (a lock level for a scope is a TQdbRelationLock, QdbRelationLock.h).
// Internal to engine/storage/tables.
#include <cstdint>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/ExceptionMessage.h"
#include "platform/rtl/Exceptions.h"

namespace qdb_table {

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

// Guarded, and any other exception (an allocation that failed) recorded as Exception as
// well: for the steps of a commit or an undo, which must end in a result whatever fails, so
// that the transaction is undone whole or its undo is left pending, never half decided.
template <class Body>
TQdbEngineResult GuardedWhole(TQdbServices& Services, Body body) {
  try {
    return Guarded(Services, body);
  } catch (const std::exception& e) {
    return Services.RecordFailure(TQdbEngineCode::Exception, {ExceptionMessage(e)});
  }
}

}  // namespace qdb_table
