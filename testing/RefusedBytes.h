#pragma once
// Bytes of one file that no read or write may reach at the operating-system file layer: while
// installed (os::ScopedFileObserver), every read and every write of the process that reaches
// part of [offset, offset + length) of the file named `path` fails with error 33, as a lock
// held on the range by another process would make it fail on the platform the engine was
// written for. Other changes (size changes, syncs, removals) pass. Not part of the product.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/os/File.h"
#include "platform/os/OsError.h"

namespace testing_support {

class RefusedBytes : public os::FileOperationObserver {
public:
  RefusedBytes(std::string path, uint64_t offset, uint64_t length)
      : path_(std::move(path)), offset_(offset), length_(length) {}

  unsigned Admit(const os::FileOperation& operation) override {
    return operation.kind == os::FileOperationKind::kWrite ? Refused(operation, operation.data.size()) : 0u;
  }
  unsigned AdmitRead(const os::FileOperation& operation) override { return Refused(operation, operation.size); }

private:
  unsigned Refused(const os::FileOperation& operation, uint64_t size) const {
    const uint64_t position = uint64_t(operation.position);
    const bool reaches = size > 0 && position < offset_ + length_ && offset_ < position + size;
    return reaches && operation.path == path_ ? unsigned(os::ERROR_LOCK_VIOLATION) : 0u;
  }

  std::string path_;
  uint64_t offset_, length_;
};

}  // namespace testing_support
