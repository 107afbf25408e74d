// Index trees: inserting 12-byte keys (a 4-byte key and a record number, as an index item of
// an integer column) in random or ascending order into a new index file and flushing it, and
// looking keys up, for the B-tree and the B+-tree over the page cache. SQLite does the same
// work in the same binary and the same iteration, each side timed on its own: a WITHOUT
// ROWID table whose primary key is the 12-byte blob, inserted in one transaction, and point
// lookups through a prepared statement; it holds its file locked, as the tree works under the
// table's locks and takes none of its own, and neither side syncs. Both get the same cache.
// Each benchmark prints both rates and the ratio tree / SQLite.
// The layers differ: the engine's side calls a tree of its storage layer directly (no index
// file's key building, no table, no SQL), SQLite's runs SQL statements through its C API. The
// figures say how the engine's trees fare against SQLite's whole statement path, not how the
// engine's SQL does; that is SqlWorkload_bench's.
// Held equal: the page cache (40 MB each); the comparisons (bytes on both sides); the lock
// state (SQLite in the exclusive locking mode, the tree under no lock of its own);
// durability (no journal, no syncs); one key structure on each side; the values (every key
// a look-up finds is compared with the key sought).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/BenchDir.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "engine/storage/indexes/QdbBTree.h"

namespace {

constexpr size_t kKey = 12;
constexpr int32_t kPageSize = 4096;
constexpr int32_t kCacheKB = 40960;  // the page cache's limit and SQLite's cache alike
constexpr int kLookupBatch = 1000;   // lookups per side and iteration

using Key = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// `count` distinct keys, in random order or ascending (order 1): big-endian numbers, so that
// byte order is key order.
std::vector<Key> MakeKeys(int count, int64_t order) {
  std::vector<uint32_t> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) numbers[size_t(i)] = uint32_t(i) * 7 + 3;
  if (order == 0) std::shuffle(numbers.begin(), numbers.end(), std::mt19937(2024));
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

// An index file holding a tree of the given kind.
template <class Tree>
struct IndexFile {
  BenchDir dir{"trees"};
  TvnOSFileSystem fileSystem;
  TQdbPageManager manager;
  std::unique_ptr<TQdbClientStorage> storage;
  std::unique_ptr<Tree> tree;

  IndexFile() {
    fileSystem.SetBaseDirectory(dir.path16());
    manager.RegisterClient(1, kCacheKB);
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

// SQLite with the same keys: a WITHOUT ROWID table keyed by the blob.
struct SqliteIndex {
  BenchDir dir{"trees"};
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* find = nullptr;

  SqliteIndex() {
    sqlite3_open((dir.path + "/bench.db").c_str(), &db);
    const std::string setup = "PRAGMA page_size=4096; PRAGMA cache_size=-" + std::to_string(kCacheKB) +
                              "; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
                              "CREATE TABLE idx(k BLOB PRIMARY KEY) WITHOUT ROWID;";
    sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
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
  // Whether the key is found with its bytes.
  bool Find(const Key& key) {
    sqlite3_bind_blob(find, 1, key.data(), int(key.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(find) == SQLITE_ROW && sqlite3_column_bytes(find, 0) == int(key.size()) &&
                       std::memcmp(sqlite3_column_blob(find, 0), key.data(), key.size()) == 0;
    sqlite3_reset(find);
    return found;
  }
};

// Both rates in items a second and the ratio tree / SQLite.
void Report(benchmark::State& state, double items, Clock::duration tree, Clock::duration sqlite) {
  const double treeSeconds = std::chrono::duration<double>(tree).count();
  const double sqliteSeconds = std::chrono::duration<double>(sqlite).count();
  state.counters["tree_per_s"] = items / treeSeconds;
  state.counters["sqlite_per_s"] = items / sqliteSeconds;
  state.counters["ratio"] = sqliteSeconds / treeSeconds;
}

// Arguments: key count, key order (0 random, 1 ascending).
template <class Tree>
void TreeInsert(benchmark::State& state) {
  const std::vector<Key> keys = MakeKeys(int(state.range(0)), state.range(1));
  Clock::duration tree{}, sqlite{};
  for (auto _ : state) {
    const auto start = Clock::now();
    {
      IndexFile<Tree> file;
      for (const Key& key : keys) file.tree->Insert(key);
      file.tree->Flush();
    }
    const auto middle = Clock::now();
    {
      SqliteIndex index;
      index.InsertAll(keys);
    }
    tree += middle - start;
    sqlite += Clock::now() - middle;
  }
  Report(state, double(state.iterations()) * double(keys.size()), tree, sqlite);
}

template <class Tree>
void TreeFind(benchmark::State& state) {
  const std::vector<Key> keys = MakeKeys(int(state.range(0)), state.range(1));
  IndexFile<Tree> file;
  for (const Key& key : keys) file.tree->Insert(key);
  file.tree->Flush();
  SqliteIndex index;
  index.InsertAll(keys);
  // Looked up in an order of their own, whatever the order of insertion.
  const std::vector<Key> probes = MakeKeys(int(state.range(0)), 0);
  Key found(kKey);
  size_t next = 0;
  int64_t misses = 0;
  Clock::duration tree{}, sqlite{};
  for (auto _ : state) {
    const size_t from = next;
    const auto start = Clock::now();
    for (int i = 0; i < kLookupBatch; ++i) {
      const Key& probe = probes[next++ % probes.size()];
      if (file.tree->Find(probe, found) != TQdbTreeFind::Found || found != probe) ++misses;
    }
    const auto middle = Clock::now();
    next = from;
    for (int i = 0; i < kLookupBatch; ++i)
      if (!index.Find(probes[next++ % probes.size()])) ++misses;
    tree += middle - start;
    sqlite += Clock::now() - middle;
  }
  Report(state, double(state.iterations()) * kLookupBatch, tree, sqlite);
  if (misses != 0) state.SkipWithError("a key was not found with its bytes");
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"keys", "ascending"});
  for (int64_t keys : {100000, 1000000})
    for (int64_t order : {0, 1}) b->Args({keys, order});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(TreeInsert<TQdbBTree>)->Name("BTreeInsert")->Apply(Sizes);
BENCHMARK(TreeInsert<TQdbBPlusTree>)->Name("BPlusTreeInsert")->Apply(Sizes);
BENCHMARK(TreeFind<TQdbBTree>)->Name("BTreeFind")->Apply(Sizes);
BENCHMARK(TreeFind<TQdbBPlusTree>)->Name("BPlusTreeFind")->Apply(Sizes);

}  // namespace
