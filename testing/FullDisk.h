#pragma once
// A disk that runs full at the operating-system file layer: while installed
// (os::ScopedFileObserver) and armed, every change that needs room (a write, a new file, a
// size change) from the `from`th one on is refused with "disk full" (112); syncs, removals and
// renames pass. It sees every file of the process, also those the compound file writes
// through its own handle. `from` 0 refuses nothing: the changes are only counted. `fills`,
// when set, picks the files it refuses by their paths (a disk full for them only). Not part
// of the product.
#include <functional>
#include <string_view>

#include "platform/os/File.h"
#include "platform/os/OsError.h"

namespace testing_support {

class FullDisk : public os::FileOperationObserver {
public:
  unsigned Admit(const os::FileOperation& operation) override {
    const bool grows = operation.kind == os::FileOperationKind::kWrite ||
                       operation.kind == os::FileOperationKind::kCreate ||
                       operation.kind == os::FileOperationKind::kSetEnd;
    if (!armed || !grows || (fills && !fills(operation.path))) return 0;
    ++changes;
    if (from == 0 || changes < from) return 0;
    ++refused;
    return unsigned(os::ERROR_DISK_FULL);
  }

  std::function<bool(std::string_view path)> fills;
  bool armed = true;
  int from = 1;
  int changes = 0;  // changes that need room, counted while armed
  int refused = 0;
};

}  // namespace testing_support
