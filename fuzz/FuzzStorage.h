#pragma once
// A page cache and an operating-system file system over the fuzz folder, shared by the
// targets whose readers sit on a client storage, and a client storage on one input file.
#include <memory>
#include <string>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "fuzz/FuzzSupport.h"

namespace fuzzing {

class TFuzzStorage {
public:
  static TQdbPageManager& PageManager();
  static TvnOSFileSystem& FileSystem();

  // `bytes` written as the file `name`, seen through a new client storage (not yet open).
  static std::unique_ptr<TQdbClientStorage> Client(const std::string& name, TInput bytes);
  // A client storage (not yet open) for a new file `name`; an old file of that name is removed.
  static std::unique_ptr<TQdbClientStorage> NewClient(const std::string& name);
};

}  // namespace fuzzing
