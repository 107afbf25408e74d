#pragma once
// The result of a flat interface call as a value: success with a value (0 or positive: a
// handle, a count, a flag) or failure with a `TQdbResultCode`. Engine routines answer
// `TQdbEngineResult`s (engine/foundation/support/QdbEngineResult.h), whose numbers overlap
// these; neither type converts to the other or to a bare number. An engine result becomes an
// interface result only through `InterfaceResultOf`, which says what each failure answers.
#include <cstdint>
#include <initializer_list>

#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/support/QdbCodedResult.h"
#include "engine/foundation/support/QdbEngineResult.h"

// The interface's codes are negative numbers already.
struct TQdbInterfaceCodeSpace {
  using Code = TQdbResultCode;
  static constexpr int32_t NumberOf(Code Failure) { return QdbResult(Failure); }
  static constexpr Code CodeOf(int32_t Number) { return Code(Number); }
};

using TQdbInterfaceResult = TQdbCodedResult<TQdbInterfaceCodeSpace>;

// What the interface answers for one engine failure.
struct TQdbFailureAnswer {
  TQdbEngineCode Engine;
  TQdbResultCode Answer;
};

// The interface result of an engine result: a success keeps its value; a failure answers
// what Answers names for its code, else Otherwise. The engine error itself stays the
// session's last error.
constexpr TQdbInterfaceResult InterfaceResultOf(TQdbEngineResult Result, TQdbResultCode Otherwise,
                                                std::initializer_list<TQdbFailureAnswer> Answers = {}) {
  if (Result.Succeeded()) return TQdbInterfaceResult::Success(Result.Value());
  for (const TQdbFailureAnswer& answer : Answers)
    if (Result.Is(answer.Engine)) return answer.Answer;
  return Otherwise;
}

// The interface's 16-bit answer for a result (the flat interface calls return these).
constexpr int16_t QdbAnswer(TQdbInterfaceResult Result) { return static_cast<int16_t>(Result.Number()); }
