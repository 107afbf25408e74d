/*
 * Compares plain code numbers and reuses the session's message only on a match; Services may be
 * null.
 */
#include "engine/query/sql/parsing/QdbSqlErrors.h"

void RaiseEngineResult(const TQdbServices* Services, TQdbEngineResult Result) {
  const int16_t code = EngineCodeNumber(Result.Failure());
  if (Services != nullptr && Services->LastErrorCode() == code)
    throw EQdbEngine::CreateMsg(code, Services->LastErrorMsg());
  throw EQdbEngine(code);
}
