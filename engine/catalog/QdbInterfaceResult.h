#pragma once
// The result of a flat interface call as a value: success with a value (0 or positive: a
// handle, a count, a flag) or failure with a `TQdbResultCode`. Engine routines answer
// `TQdbEngineResult`s (engine/foundation/support/QdbEngineResult.h), whose numbers overlap
// these; neither type converts to the other or to a bare number. An engine result becomes an
// interface result only through `InterfaceResultOf`, which says what each failure answers.
#include <cstdint>
#include <initializer_list>

#include "engine/catalog/QdbResultCodes.h"
#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/support/QdbEngineResult.h"

class TQdbInterfaceResult {
public:
  // A code: `return TQdbResultCode::NoIndex;` (NoError is the success 0).
  constexpr TQdbInterfaceResult(TQdbResultCode Code) : FNumber(QdbResult(Code)) {}

  // Success with Value (0 or positive).
  static constexpr TQdbInterfaceResult Success(int32_t Value = 0) {
    QDB_ASSERT(Value >= 0);
    return TQdbInterfaceResult(Value);
  }
  // A result as the flat interface answered it (a remote session's, a statement's).
  static constexpr TQdbInterfaceResult FromNumber(int32_t Number) { return TQdbInterfaceResult(Number); }

  constexpr bool Succeeded() const { return FNumber >= 0; }
  constexpr bool Failed() const { return FNumber < 0; }
  constexpr int32_t Value() const {
    QDB_ASSERT(Succeeded());
    return FNumber;
  }
  constexpr TQdbResultCode Failure() const {
    QDB_ASSERT(Failed());
    return TQdbResultCode(FNumber);
  }
  constexpr bool Is(TQdbResultCode Code) const { return FNumber == QdbResult(Code); }
  // The number the flat interface answers.
  constexpr int32_t Number() const { return FNumber; }

  constexpr bool operator==(const TQdbInterfaceResult&) const = default;

private:
  constexpr explicit TQdbInterfaceResult(int32_t Number) : FNumber(Number) {}

  int32_t FNumber;
};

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
