/*
 * Builds error 95 first without throwing it, to extend its message with the damage found.
 */
#include "engine/storage/indexes/QdbTreeBase.h"

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/files/QdbPageMan.h"

void RaiseTreeCorrupt(const TQdbClientStorage& storage, const std::u16string& detail) {
  const EQdbEngine plain(95, storage.Name());
  throw EQdbEngine::CreateMsg(95, plain.Message() + u": " + detail);
}
