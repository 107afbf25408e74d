#pragma once
// Engine results and exceptions in SQL execution: a failed 16-bit engine result raised as
// the exception the session recorded for it, and exceptions recorded as the session's last
// error and turned into a negated code.
#include <cstdint>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/storage/sessions/QdbServices.h"

// Raises the failure Result (negative): the session's recorded error when it is that code,
// else EQdbEngine of the code.
[[noreturn]] void RaiseEngineResult(const TQdbServices* Services, int16_t Result);

// Runs Body (answering an engine result, or a row count: the answer has Body's type). An EQdbEngine it raises is recorded as the last
// error and its negated code answered; another Exception is recorded as engine error 52 with
// its message (-52). Other exceptions pass.
template <class Body>
auto CatchEngineErrors(TQdbServices& Services, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const EQdbEngine& e) {
    return Services.SetLastError(e);
  } catch (const Exception& e) {
    return Services.SetLastError(TQdbEngineCode::UnknownError, e.Message());
  }
}
