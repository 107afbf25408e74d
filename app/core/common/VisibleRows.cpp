/*
 * Returns the data set's own record count, or walks the rows when that count is negative.
 */
#include "app/core/common/VisibleRows.h"

#include "platform/dataset/DataSet.h"

int VisibleRecordCount(TDataSet& dataSet) {
  if (const int count = dataSet.RecordCount(); count >= 0) return count;
  dataSet.DisableControls();
  const TBookmark current = dataSet.GetBookmark();
  int count = 0;
  try {
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) ++count;
    if (!current.empty()) dataSet.GotoBookmark(current);
  } catch (...) {
    // The controls must be enabled again even when the walk throws.
    dataSet.EnableControls();
    throw;
  }
  dataSet.EnableControls();
  return count;
}
