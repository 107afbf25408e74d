#include "engine/storage/relations/TRelationList.h"

#include <mutex>
#include <string>

#include "engine/storage/relations/QdbRelation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

int16_t TRelationList::CalcRltnHdl(int16_t SessHdl, TQdbRltnIdx RltnIdx) {
  if (RltnIdx <= 0) return RltnIdx;
  // Anything else would wrap the 16-bit handle or land in another session's range.
  if (SessHdl < 1 || SessHdl > kMaxSessionHdl || RltnIdx > 255) return 0;
  return int16_t((SessHdl - 1) * 256 + RltnIdx);
}

TQdbRelation* TRelationList::GetRelation(int16_t RltnHdl) const {
  if (!InTable(RltnHdl)) return nullptr;
  std::lock_guard lock(FLock);
  return FRelations[size_t(RltnHdl)];
}

bool TRelationList::IsValidRltnHdl(int16_t RltnHdl) const {
  const TQdbRltnIdx rltnIdx = GetRltnIdx(RltnHdl);
  if (RltnHdl < 1 || GetSessionHandle(RltnHdl) > kMaxSessionHdl || rltnIdx < 1 ||
      rltnIdx > kMaxRltnIdx)
    return false;
  // Under the lock a relation cannot be removed (and then freed) while it is asked.
  std::lock_guard lock(FLock);
  TQdbRelation* relation = FRelations[size_t(RltnHdl)];
  return relation != nullptr && relation->GetActive();
}

void TRelationList::SetRelation(int16_t RltnHdl, TQdbRelation* Relation) {
  if (!InTable(RltnHdl))
    throw ERangeError(u"Relation handle out of range (" +
                      Utf8ToUtf16(std::to_string(RltnHdl)) + u")");
  std::lock_guard lock(FLock);
  FRelations[size_t(RltnHdl)] = Relation;
}

TRelationList& RelationList() {
  static TRelationList instance;
  return instance;
}
