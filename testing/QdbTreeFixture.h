#pragma once
// A tree's storage for tests: an index file in a private folder seen through a page cache of
// the test's own, the file reopened on request, and a byte-wise comparison of items standing
// in for the relation's key comparison. Keys are numbers stored big-endian so that the
// byte-wise order is the numeric one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/indexes/QdbTreeBase.h"
#include "testing/TempDir.h"

namespace testing_support {

using Item = std::vector<std::uint8_t>;

// `size` bytes: `key` big-endian in the first four, then `fill`.
inline Item NumberItem(std::uint32_t key, size_t size, std::uint8_t fill = 0) {
  Item item(size, fill);
  for (size_t i = 0; i < 4 && i < size; ++i) item[i] = std::uint8_t(key >> (24 - 8 * i));
  return item;
}

inline std::uint32_t NumberOf(const Item& item) {
  return std::uint32_t(item[0]) << 24 | std::uint32_t(item[1]) << 16 | std::uint32_t(item[2]) << 8 | item[3];
}

// Byte-wise order of the two spans (the shorter first on a common prefix); equal items clear
// `unique`, as the relation's comparison does.
inline TVglFun BytesLess() {
  return [](TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions, const void*) {
    // memcmp takes no null pointer, which an empty span may have.
    const size_t common = std::min(x.size(), y.size());
    const int c = common == 0 ? 0 : std::memcmp(x.data(), y.data(), common);
    if (c == 0 && x.size() == y.size()) unique = false;
    return c < 0 || (c == 0 && x.size() < y.size());
  };
}

class TreeStorage {
public:
  explicit TreeStorage(std::u16string name = u"tree.qdbi") : name_(std::move(name)) {
    fileSystem_.SetBaseDirectory(dir_.path16());
    manager_.RegisterClient(1, 4096);
  }

  // A new empty file with pages of `pageSize` bytes.
  TQdbClientStorage& Create(std::int32_t pageSize) {
    storage_ = MakeClient();
    storage_->SetPageSize(pageSize);
    storage_->NewStorage();
    return *storage_;
  }

  // The file opened again by a new client (its pages read from the disk); the owner closes
  // its tree first.
  TQdbClientStorage& Reopen(std::int32_t pageSize = 4096) {
    storage_.reset();
    storage_ = MakeClient();
    storage_->SetPageSize(pageSize);
    storage_->Open(false, false);
    return *storage_;
  }

  TQdbClientStorage& Storage() { return *storage_; }
  TQdbPageManager& Manager() { return manager_; }
  std::string FilePath() const { return dir_.file(std::string(name_.begin(), name_.end())); }

private:
  std::unique_ptr<TQdbClientStorage> MakeClient() {
    auto client = std::make_unique<TQdbClientStorage>(manager_, fileSystem_, 1, nullptr);
    client->SetName(name_);
    return client;
  }

  TempDir dir_;
  TvnOSFileSystem fileSystem_;
  TQdbPageManager manager_;
  std::u16string name_;
  std::unique_ptr<TQdbClientStorage> storage_;
};

}  // namespace testing_support
