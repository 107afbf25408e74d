#pragma once
// What the base table's fuzz target and its seeds share: the table's file names by level and
// session services whose data, lock and operating-system file systems are the fuzz folder.
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/sessions/QdbServices.h"
#include "fuzz/FuzzSupport.h"
#include "testing/QdbTableDefs.h"

namespace fuzzing {

// The files of the table "Books" with its index "ByTitle", in input order: data, index,
// memo, blob.
inline std::vector<std::string> BaseTableFileNames(int16_t level) {
  if (level >= 6) return {"Books.qdbt", "Books!ByTitle.qdbi", "Books.qdbm", "Books.qdbb"};
  return {"Books.dat", "Books!ByTitle.ind", "Books.mmo", "Books.blb"};
}

// Services of session 1 over the fuzz folder; calculations keep only their texts.
inline void UseFuzzFolder(TQdbServices& services) {
  testing_support::InstallTextExpressions(services);
  services.StationId = 1;
  auto folder = [] {
    auto fileSystem = std::make_unique<TvnOSFileSystem>();
    fileSystem->SetBaseDirectory(Folder().path16());
    return fileSystem;
  };
  services.SetLockFileSystem(folder());
  services.SetDataFileSystem(folder());
  services.SetOSFileSystem(services.DataFileSystem());
}

}  // namespace fuzzing
