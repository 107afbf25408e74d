// The state check of the accessor's edit cycle: the edit state, the work record and the
// record buffers must agree whenever no accessor operation is half way.
#include "engine/catalog/accessors/QdbAccessor.h"

#include "engine/foundation/values/QdbColumnTypes.h"

const char* TQdbAccessor::EditStateFault() const {
  switch (FCurrentEditState) {
    case esBrowse:
      if (FWorkRecordNo != -1) return "a browsing accessor keeps a work record";
      break;
    case esAppend:
      // The new record is number 0 until it is posted, wherever the accessor stands meanwhile.
      if (FWorkRecordNo != 0) return "an append's work record is not the new record";
      break;
    case esEdit:
      if (FWorkRecordNo < 1) return "an edit without its record";
      break;
    default:
      return "an edit state out of range";
  }
  if (FCurrentRecordNo < -1) return "a position before the first record's";
  // Both buffers are made, grown and lent together: a field written into the one is read
  // from the other at the same offset.
  if (FWorkRecBuf.size() != FCurrentRecBuf.size()) return "the work record and the current record differ in size";
  for (const TQdbBlobData& entry : FPendingBlobs.List()) {
    if (entry.FieldNo == 0) continue;  // a freed entry
    const int16_t type = entry.FieldNo >= 1 && entry.FieldNo <= FRelation.GetColumnCount() ? FRelation.GetDataType(int16_t(entry.FieldNo)) : -1;
    if (type != ctMemo && type != ctBlob && type != ctWideMemo) return "a pending value of a column that is no memo or blob";
  }
  return nullptr;
}
