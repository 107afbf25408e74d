#pragma once
// One lock level of a relation held for a scope: taken on construction (read, upgrade and
// write waiting for it, exclusive tried once, as BeginExclusive is), left on destruction
// when it was taken, whatever way the scope ends. The accessors, cursors and catalogue hold
// their levels with it, and so do the base table's own operations.
#include <cstdint>

#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/relations/QdbRelation.h"

class TQdbRelationLock {
public:
  enum TLevel : uint8_t { lvRead, lvUpgrade, lvWrite, lvExclusive };

  TQdbRelationLock(TQdbRelation& Relation, TLevel Level) : FRelation(Relation), FLevel(Level) {
    switch (Level) {
      case lvRead: FResult = Relation.WaitRead(); break;
      case lvUpgrade: FResult = Relation.WaitUpgrade(); break;
      case lvWrite: FResult = Relation.WaitWrite(); break;
      case lvExclusive: FResult = Relation.BeginExclusive(); break;
    }
  }
  ~TQdbRelationLock() { End(); }
  TQdbRelationLock(const TQdbRelationLock&) = delete;
  TQdbRelationLock& operator=(const TQdbRelationLock&) = delete;

  // The result of taking the level: success when held, else the refused level's failure
  // (recorded by the relation).
  TQdbEngineResult Result() const { return FResult; }
  bool Failed() const { return FResult.Failed(); }
  // Leaves the level before the scope ends and answers what leaving it answered: the end of
  // the last write level outside a transaction writes the table's pages, and a write that
  // must report them unwritten ends its level so. A level never taken or already left
  // answers success.
  TQdbEngineResult End() {
    if (FResult.Failed() || FEnded) return TQdbEngineResult::Success();
    FEnded = true;
    switch (FLevel) {
      case lvRead: return FRelation.EndRead();
      case lvUpgrade: return FRelation.EndUpgrade();
      case lvWrite: return FRelation.EndWrite();
      case lvExclusive: return FRelation.EndExclusive();
    }
    return TQdbEngineResult::Success();
  }

private:
  TQdbRelation& FRelation;
  TLevel FLevel;
  TQdbEngineResult FResult = TQdbEngineResult::Success();
  bool FEnded = false;
};
