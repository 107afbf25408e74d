// Index trees: inserting random 12-byte keys (a 4-byte key and a record number, as an index
// item of an integer column) into a new index file and flushing it, and looking keys up in
// an index of 100000 items, for the B-tree and the B+-tree over the page cache. SQLite does
// the same work in the same binary: a WITHOUT ROWID table whose primary key is the 12-byte
// blob, inserted in one transaction, and point lookups through a prepared statement; it holds
// its file locked, as the tree works under the table's locks and takes none of its own.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "engine/storage/indexes/QdbBTree.h"

namespace {

constexpr size_t kKey = 12;
constexpr int32_t kPageSize = 4096;
constexpr int kLookupItems = 100000;

using Key = std::vector<uint8_t>;

// `count` distinct keys in random order: big-endian numbers, so that byte order is key order.
std::vector<Key> RandomKeys(int count) {
  std::vector<uint32_t> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) numbers[size_t(i)] = uint32_t(i) * 7 + 3;
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(2024));
  std::vector<Key> keys;
  keys.reserve(numbers.size());
  for (uint32_t n : numbers) {
    Key key(kKey, 0);
    for (int b = 0; b < 4; ++b) key[size_t(b)] = uint8_t(n >> (24 - 8 * b));
    for (int b = 0; b < 4; ++b) key[size_t(4 + b)] = uint8_t(n >> (8 * b));
    keys.push_back(std::move(key));
  }
  return keys;
}

bool BytesLess(TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions, const void*) {
  const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
  if (c == 0 && x.size() == y.size()) unique = false;
  return c < 0 || (c == 0 && x.size() < y.size());
}

struct BenchDir {
  std::string path;
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trees-XXXXXX").string();
    path = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~BenchDir() { std::filesystem::remove_all(path); }
  std::u16string path16() const { return {path.begin(), path.end()}; }
};

// An index file holding a tree of the given kind.
template <class Tree>
struct IndexFile {
  BenchDir dir;
  TvnOSFileSystem fileSystem;
  TQdbPageManager manager;
  std::unique_ptr<TQdbClientStorage> storage;
  std::unique_ptr<Tree> tree;

  IndexFile() {
    fileSystem.SetBaseDirectory(dir.path16());
    manager.RegisterClient(1, 40960);
    storage = std::make_unique<TQdbClientStorage>(manager, fileSystem, 1, nullptr);
    storage->SetName(u"bench.qdbi");
    storage->SetPageSize(kPageSize);
    storage->NewStorage();
    tree = std::make_unique<Tree>(*storage, 6, 6, BytesLess);
    if constexpr (std::is_same_v<Tree, TQdbBTree>) tree->SetItemSize(int32_t(kKey));
    tree->New(kPageSize, nullptr);
  }
  ~IndexFile() { tree.reset(); }
};

template <class Tree>
void TreeInsert(benchmark::State& state) {
  const std::vector<Key> keys = RandomKeys(int(state.range(0)));
  for (auto _ : state) {
    IndexFile<Tree> file;
    for (const Key& key : keys) file.tree->Insert(key);
    file.tree->Flush();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

template <class Tree>
void TreeFind(benchmark::State& state) {
  const std::vector<Key> keys = RandomKeys(kLookupItems);
  IndexFile<Tree> file;
  for (const Key& key : keys) file.tree->Insert(key);
  file.tree->Flush();
  Key found(kKey);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.tree->Find(keys[i++ % keys.size()], found));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// SQLite with the same keys: a WITHOUT ROWID table keyed by the blob.
struct SqliteIndex {
  BenchDir dir;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* find = nullptr;

  SqliteIndex() {
    sqlite3_open((dir.path + "/bench.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
                     "CREATE TABLE idx(k BLOB PRIMARY KEY) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO idx VALUES(?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT k FROM idx WHERE k = ?", -1, &find, nullptr);
  }
  ~SqliteIndex() {
    sqlite3_finalize(insert);
    sqlite3_finalize(find);
    sqlite3_close(db);
  }
  void InsertAll(const std::vector<Key>& keys) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const Key& key : keys) {
      sqlite3_bind_blob(insert, 1, key.data(), int(key.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

void SqliteInsert(benchmark::State& state) {
  const std::vector<Key> keys = RandomKeys(int(state.range(0)));
  for (auto _ : state) {
    SqliteIndex index;
    index.InsertAll(keys);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void SqliteFind(benchmark::State& state) {
  const std::vector<Key> keys = RandomKeys(kLookupItems);
  SqliteIndex index;
  index.InsertAll(keys);
  size_t i = 0;
  for (auto _ : state) {
    const Key& key = keys[i++ % keys.size()];
    sqlite3_bind_blob(index.find, 1, key.data(), int(key.size()), SQLITE_STATIC);
    benchmark::DoNotOptimize(sqlite3_step(index.find));
    sqlite3_reset(index.find);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(TreeInsert<TQdbBTree>)->Name("BTreeInsert")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(TreeInsert<TQdbBPlusTree>)->Name("BPlusTreeInsert")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(TreeFind<TQdbBTree>)->Name("BTreeFind");
BENCHMARK(TreeFind<TQdbBPlusTree>)->Name("BPlusTreeFind");
BENCHMARK(SqliteFind);

}  // namespace
