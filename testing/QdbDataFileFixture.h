#pragma once
// A data-file test bench: session services whose calculations and conditions only keep their
// texts and a temporary folder with its file system and page manager (QdbTableDefs.h holds
// the definitions).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/datafiles/QdbHeapDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "testing/QdbTableDefs.h"
#include "testing/TempDir.h"

namespace testing_support {

class DataFileBench : public ::testing::Test {
protected:
  DataFileBench() {
    fs.SetBaseDirectory(dir.path16());
    InstallTextExpressions(services);
  }

  std::unique_ptr<TQdbHeapDataFile> MakeFile(const std::string& name) {
    auto storage = std::make_unique<TQdbClientStorage>(pm, fs, 1, nullptr);
    storage->SetName(dir.file16(name));
    auto file = std::make_unique<TQdbHeapDataFile>(services, std::move(storage));
    file->SetIndexSpecParser(ParseOneColumnSpec);
    return file;
  }

  TempDir dir;
  TvnOSFileSystem fs;
  TQdbPageManager pm;
  TQdbServices services{1};
};

}  // namespace testing_support
