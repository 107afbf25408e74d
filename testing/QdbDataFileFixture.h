#pragma once
// A data-file test bench: session services whose calculations and conditions only keep their
// texts and a temporary folder with its file system and page manager (QdbTableDefs.h holds
// the definitions).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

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
#include "testing/HexBytes.h"
#include "testing/QdbTableDefs.h"
#include "testing/TempDir.h"

namespace testing_support {

// A header as its bytes, for comparing with an image: "offset: hex" per run of bytes that is
// not a long stretch of zeros (so the index-name lists and the padding stay short).
inline std::string ImageText(std::span<const uint8_t> bytes) {
  std::string text;
  size_t at = 0;
  while (at < bytes.size()) {
    while (at < bytes.size() && bytes[at] == 0) ++at;
    if (at == bytes.size()) break;
    size_t end = at, zeros = 0;
    for (; end < bytes.size() && zeros < 16; ++end) zeros = bytes[end] == 0 ? zeros + 1 : 0;
    end -= zeros;
    text += std::to_string(at) + ": " + ToHex(bytes.subspan(at, end - at)) + "\n";
    at = end;
  }
  return text;
}

// The first Size bytes of a file.
inline std::vector<uint8_t> FileBytes(const std::string& path, int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
  return bytes;
}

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
