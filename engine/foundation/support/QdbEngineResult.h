#pragma once
// The result of an engine routine: success with a value or failure with a `TQdbEngineCode`,
// which storage routines answer as its negated number. `InterfaceResultOf`
// (QdbInterfaceResult.h) is the one place where engine failures become the flat interface's
// results.
#include <cstdint>

#include "engine/foundation/support/QdbCodedResult.h"
#include "engine/foundation/support/QdbEngineCodes.h"

struct TQdbEngineCodeSpace {
  using Code = TQdbEngineCode;
  static constexpr int32_t NumberOf(Code Failure) { return EngineFailure(Failure); }
  static constexpr Code CodeOf(int32_t Number) { return Code(-Number); }
};

using TQdbEngineResult = TQdbCodedResult<TQdbEngineCodeSpace>;
