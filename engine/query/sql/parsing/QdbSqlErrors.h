#pragma once
// Engine results and exceptions in SQL execution: a failed engine result raised as the
// exception the session recorded for it, and exceptions recorded as the session's last error
// and turned into a failed engine result.
#include <cstdint>
#include <type_traits>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/sessions/QdbServices.h"

// Raises the failure Result: the session's recorded error when it is that code, else
// EQdbEngine of the code.
[[noreturn]] void RaiseEngineResult(const TQdbServices* Services, TQdbEngineResult Result);
// The same for a failure still passed as its number (negative).
[[noreturn]] inline void RaiseEngineResult(const TQdbServices* Services, int16_t Result) {
  RaiseEngineResult(Services, TQdbEngineResult::FromNumber(Result));
}

// Runs Body (answering a TQdbEngineResult, or an engine result or row count as a number: the
// answer has Body's type). An EQdbEngine it raises is recorded as the last error and answered
// as its failure; another Exception is recorded as UnknownError with its message. Other
// exceptions pass.
template <class Body>
auto CatchEngineErrors(TQdbServices& Services, Body&& body) -> decltype(body()) {
  using Answer = decltype(body());
  auto failed = [](TQdbEngineResult Failure) -> Answer {
    if constexpr (std::is_same_v<Answer, TQdbEngineResult>)
      return Failure;
    else
      return Answer(Failure.Number());
  };
  try {
    return body();
  } catch (const EQdbEngine& e) {
    return failed(Services.RecordFailure(e));
  } catch (const Exception& e) {
    return failed(Services.RecordFailure(TQdbEngineCode::UnknownError, e.Message()));
  }
}
