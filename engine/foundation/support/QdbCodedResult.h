#pragma once
// A routine's result as a value: success with a value (0 or positive: a count, a number, a
// handle, an index) or failure with a code of one code space. Each code space is a type of its
// own (`TQdbEngineResult` over `TQdbEngineCode`, `TQdbInterfaceResult` over the flat
// interface's `TQdbResultCode`): their numbers overlap, so neither converts to the other or
// to a bare number, and a result of one space cannot be handed on as one of the other by
// mistake. Space says how a failure code is written as a (negative) number and read back.
#include <cstdint>

#include "engine/foundation/support/QdbAssert.h"

template <class Space>
class TQdbCodedResult {
public:
  using Code = typename Space::Code;

  // A failure: `return TQdbEngineCode::RecordNotFound;`.
  constexpr TQdbCodedResult(Code Failure) : FNumber(Space::NumberOf(Failure)) {}

  // Success with Value (0 or positive).
  static constexpr TQdbCodedResult Success(int32_t Value = 0) {
    QDB_ASSERT(Value >= 0);
    return TQdbCodedResult(Value);
  }
  // A result as a routine of this space answers it as a number: the value, or the failure's
  // negative number.
  static constexpr TQdbCodedResult FromNumber(int32_t Number) { return TQdbCodedResult(Number); }

  constexpr bool Succeeded() const { return FNumber >= 0; }
  constexpr bool Failed() const { return FNumber < 0; }
  // The value of a success.
  constexpr int32_t Value() const {
    QDB_ASSERT(Succeeded());
    return FNumber;
  }
  // The code of a failure.
  constexpr Code Failure() const {
    QDB_ASSERT(Failed());
    return Space::CodeOf(FNumber);
  }
  constexpr bool Is(Code Wanted) const { return FNumber == Space::NumberOf(Wanted); }
  // The number the routines of this space answer: the value, or the failure's number.
  constexpr int32_t Number() const { return FNumber; }

  constexpr bool operator==(const TQdbCodedResult&) const = default;

private:
  constexpr explicit TQdbCodedResult(int32_t Number) : FNumber(Number) {}

  int32_t FNumber;
};
