#pragma once
// One lock level of a relation held for a scope: taken (waiting) on construction, left on
// destruction when it was taken, whatever way the scope ends.
#include <cstdint>

#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/relations/QdbRelation.h"

class TQdbRelationLock {
public:
  enum TLevel : uint8_t { lvRead, lvUpgrade, lvWrite };

  TQdbRelationLock(TQdbRelation& Relation, TLevel Level) : FRelation(Relation), FLevel(Level) {
    switch (Level) {
      case lvRead: FResult = Relation.WaitRead(); break;
      case lvUpgrade: FResult = Relation.WaitUpgrade(); break;
      case lvWrite: FResult = Relation.WaitWrite(); break;
    }
  }
  ~TQdbRelationLock() {
    if (FResult.Failed()) return;
    switch (FLevel) {
      case lvRead: FRelation.EndRead(); break;
      case lvUpgrade: FRelation.EndUpgrade(); break;
      case lvWrite: FRelation.EndWrite(); break;
    }
  }
  TQdbRelationLock(const TQdbRelationLock&) = delete;
  TQdbRelationLock& operator=(const TQdbRelationLock&) = delete;

  // The result of taking the lock: success when held, else the failure.
  TQdbEngineResult Result() const { return FResult; }
  bool Failed() const { return FResult.Failed(); }

private:
  TQdbRelation& FRelation;
  TLevel FLevel;
  TQdbEngineResult FResult = TQdbEngineResult::Success();
};
