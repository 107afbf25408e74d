#pragma once
// The result of an engine routine as a value: success with a value (0 or positive: a count, a
// number, an index) or failure with a `TQdbEngineCode`. The flat interface's results are a
// type of their own (`TQdbInterfaceResult`, engine/catalog/QdbInterfaceResult.h) whose numbers
// overlap these; neither converts to the other or to a bare number, so a storage result cannot
// be handed on as an interface result by mistake. `InterfaceResultOf` in the catalogue is the
// one place where engine failures become interface results.
#include <cstdint>

#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/support/QdbEngineCodes.h"

class TQdbEngineResult {
public:
  // A failure: `return TQdbEngineCode::RecordNotFound;`.
  constexpr TQdbEngineResult(TQdbEngineCode Failure) : FNumber(EngineFailure(Failure)) {}

  // Success with Value (0 or positive).
  static constexpr TQdbEngineResult Success(int32_t Value = 0) {
    QDB_ASSERT(Value >= 0);
    return TQdbEngineResult(Value);
  }
  // The result a storage routine answers as a number: its negated code on failure.
  static constexpr TQdbEngineResult FromNumber(int32_t Number) { return TQdbEngineResult(Number); }

  constexpr bool Succeeded() const { return FNumber >= 0; }
  constexpr bool Failed() const { return FNumber < 0; }
  // The value of a success.
  constexpr int32_t Value() const {
    QDB_ASSERT(Succeeded());
    return FNumber;
  }
  // The code of a failure.
  constexpr TQdbEngineCode Failure() const {
    QDB_ASSERT(Failed());
    return TQdbEngineCode(-FNumber);
  }
  constexpr bool Is(TQdbEngineCode Code) const { return FNumber == EngineFailure(Code); }
  // The number the storage routines use for the result: the value, or the negated code.
  constexpr int32_t Number() const { return FNumber; }

  constexpr bool operator==(const TQdbEngineResult&) const = default;

private:
  constexpr explicit TQdbEngineResult(int32_t Number) : FNumber(Number) {}

  int32_t FNumber;
};
