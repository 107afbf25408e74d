#pragma once
// The index slot a test made or looked up through a relation: the value of a successful
// result, -1 (no slot) after a failure, which the test's own check of the slot then reports.
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/support/QdbEngineResult.h"

inline TQdbIndexNo SlotOf(TQdbEngineResult Result) {
  return Result.Succeeded() ? TQdbIndexNo(Result.Value()) : TQdbIndexNo(-1);
}
