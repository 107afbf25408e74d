/*
 * Leaves canClose as it came unless CheckBrowseMode throws, and then shows the error and sets it
 * to false.
 */
#include "app/masters/masterdata/PendingRecord.h"

#include "platform/dataset/DataSet.h"
#include "platform/widgets/Forms.h"

namespace masters {

void StorePendingRecord(TDataSet& dataSet, bool& canClose) {
  // A closed dataset has no pending record, so closing goes on.
  if (!dataSet.Active()) return;
  try {
    dataSet.CheckBrowseMode();
  } catch (const std::exception& e) {
    Application->ShowException(e);
    canClose = false;
  }
}

}  // namespace masters
