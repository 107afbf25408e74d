#include "engine/query/sql/parsing/QdbSqlErrors.h"

void RaiseEngineResult(const TQdbServices* Services, int16_t Result) {
  const int16_t code = int16_t(-Result);
  if (Services != nullptr && Services->LastErrorCode() == code)
    throw EQdbEngine::CreateMsg(code, Services->LastErrorMsg());
  throw EQdbEngine(code);
}
