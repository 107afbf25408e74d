#pragma once
// What a window that edits a shared table component does when it closes: a record left in
// edit or insert is stored as the post button would store it (a new row nobody touched is
// dropped, never stored empty), so no change stays pending on the shared component for
// another window, the backup or the exit to store or lose. A post that fails shows its
// error and keeps the window open.
class TDataSet;

namespace masters {

// Use as OnCloseQuery: canClose is false when the pending record could not be stored.
void StorePendingRecord(TDataSet& dataSet, bool& canClose);

}  // namespace masters
