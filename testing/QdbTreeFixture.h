#pragma once
// A tree's storage for tests: an index file in a private folder seen through a page cache of
// the test's own, the file reopened on request, and a byte-wise comparison of items standing
// in for the relation's key comparison. Keys are numbers stored big-endian so that the
// byte-wise order is the numeric one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/indexes/QdbTreeBase.h"
#include "testing/TempDir.h"

// A search's answer by name, for the texts of disagreements and of failed checks.
inline std::string TreeFindName(TQdbTreeFind Find) {
  switch (Find) {
    case TQdbTreeFind::Found: return "found";
    case TQdbTreeFind::None: return "none";
    case TQdbTreeFind::NotInTree: return "not in the tree";
  }
  return "?";
}
inline void PrintTo(TQdbTreeFind Find, std::ostream* Out) { *Out << TreeFindName(Find); }

namespace testing_support {

using Item = std::vector<std::uint8_t>;

// The searches' answers, short for the tables of cases.
inline constexpr TQdbTreeFind kFound = TQdbTreeFind::Found;
inline constexpr TQdbTreeFind kNone = TQdbTreeFind::None;
inline constexpr TQdbTreeFind kNotInTree = TQdbTreeFind::NotInTree;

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

// A comparison that counts its calls: a tree made with CountingLess and given a Counter as its
// compareParam (to New or Open) compares by the counter's `less`.
struct Counter {
  TVglFun less;
  std::int64_t calls = 0;
};
inline bool CountingLess(TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions options, const void* param) {
  Counter& counter = *static_cast<Counter*>(const_cast<void*>(param));
  ++counter.calls;
  return counter.less(x, y, unique, options, nullptr);
}

class TreeStorage {
public:
  // `journaled`: the write-backs go through a journal, as a database's do, so that a tile
  // written back before is compared with the file's bytes and only its changed runs go.
  explicit TreeStorage(std::u16string name = u"tree.qdbi", bool journaled = false) : name_(std::move(name)) {
    auto fileSystem = std::make_unique<TvnOSFileSystem>();
    fileSystem->SetBaseDirectory(dir_.path16());
    fileSystem_ = fileSystem.get();
    manager_.AddFileSystem(u"tree", std::move(fileSystem));
    if (journaled) manager_.AttachJournal(*fileSystem_, u"tree.jnl");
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
    auto client = std::make_unique<TQdbClientStorage>(manager_, *fileSystem_, 1, nullptr);
    client->SetName(name_);
    return client;
  }

  TempDir dir_;
  TQdbPageManager manager_;
  TvnOSFileSystem* fileSystem_ = nullptr;  // the manager's
  std::u16string name_;
  std::unique_ptr<TQdbClientStorage> storage_;
};

// One walk over `walker` from one end to the other while `change(key)` alters the items
// around the walk's item between the steps and keeps `model`, the keys of the stored items, up
// to date. A change may delete the walk's own item: the step from it must answer NotInTree, and the
// walk goes on from Find. `itemOf` makes a key's item. Answers the first step that disagrees
// with the model, or an empty text.
inline std::string WalkWhileChanging(TQdbTreeBase& walker, const std::multiset<std::uint32_t>& model, bool forward,
                                     const std::function<Item(std::uint32_t)>& itemOf,
                                     const std::function<void(std::uint32_t)>& change) {
  Item buffer(2048);
  auto disagrees = [&](const char* step, std::uint32_t from, TQdbTreeFind result, auto expected) {
    const bool none = expected == model.end();
    if (result == (none ? TQdbTreeFind::None : TQdbTreeFind::Found) && (none || NumberOf(buffer) == *expected)) return std::string();
    return std::string(step) + " from " + std::to_string(from) + " answered " + TreeFindName(result) + " with " +
           std::to_string(NumberOf(buffer)) + ", expected " + (none ? std::string("none") : std::to_string(*expected));
  };
  TQdbTreeFind result = forward ? walker.FindFirst(buffer) : walker.FindLast(buffer);
  std::string wrong = disagrees("first", 0, result, forward ? model.begin() : model.empty() ? model.end() : std::prev(model.end()));
  while (wrong.empty() && result == TQdbTreeFind::Found) {
    const std::uint32_t at = NumberOf(buffer);
    change(at);
    const Item item = itemOf(at);
    if (!model.contains(at)) {
      result = forward ? walker.FindNext(item, buffer) : walker.FindPrev(item, buffer);
      if (result != TQdbTreeFind::NotInTree)
        return "step from the deleted " + std::to_string(at) + " answered " + TreeFindName(result);
      result = walker.Find(item, buffer);
      wrong = disagrees("find", at, result, model.lower_bound(at));
    } else if (forward) {
      result = walker.FindNext(item, buffer);
      wrong = disagrees("next", at, result, model.upper_bound(at));
    } else {
      result = walker.FindPrev(item, buffer);
      const auto lower = model.lower_bound(at);
      wrong = disagrees("previous", at, result, lower == model.begin() ? model.end() : std::prev(lower));
    }
  }
  return wrong;
}

// Four walks over `walker` (forwards and backwards, the changes made through `walker` and
// through `other`, another tree object on the same file as another session would have) with
// random inserts and deletes of keys below `range` near each step's item; `model` holds the
// keys of the stored items. Answers the first disagreement, naming the walk, or an empty text.
inline std::string WalksWhileChanging(TQdbTreeBase& walker, TQdbTreeBase& other, std::multiset<std::uint32_t>& model,
                                      std::uint32_t range, const std::function<Item(std::uint32_t)>& itemOf) {
  std::mt19937 random(range);
  for (TQdbTreeBase* changer : {&walker, &other}) {
    for (bool forward : {true, false}) {
      auto change = [&](std::uint32_t at) {
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t key = (at + range - 6 + random() % 13) % range;
          // The walk's own item goes now and then (forwards only, so that the walk ends).
          if (key == at && (!forward || random() % 4 != 0)) continue;
          if (random() % 2 == 0) {
            if (changer->Insert(itemOf(key))) model.insert(key);
          } else if (changer->Delete(itemOf(key))) {
            model.erase(model.find(key));
          }
        }
      };
      const std::string wrong = WalkWhileChanging(walker, model, forward, itemOf, change);
      if (!wrong.empty())
        return std::string(changer == &walker ? "changed by the walker" : "changed by another tree") +
               (forward ? ", forwards: " : ", backwards: ") + wrong;
    }
  }
  return {};
}

// An index's order of items whose first four bytes are a key and the next four a record
// number (both big-endian): by key, equal keys (which clear `unique`, as the relation's
// comparison does) by record number.
inline bool KeyThenRecordLess(TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions, const void*) {
  if (const int c = std::memcmp(x.data(), y.data(), 4); c != 0) return c < 0;
  unique = false;
  return std::memcmp(x.data() + 4, y.data() + 4, 4) < 0;
}

// `size` bytes (8 or more): `key`, then `recNo`, for KeyThenRecordLess.
inline Item KeyedItem(std::uint32_t key, std::uint32_t recNo, size_t size) {
  Item item = NumberItem(key, size);
  for (size_t i = 0; i < 4; ++i) item[4 + i] = std::uint8_t(recNo >> (24 - 8 * i));
  return item;
}

// InsertUnlessKeyMet on `tree` (ordered by KeyThenRecordLess, empty, items of `size`
// bytes) grown and thinned at random to several levels, with keys held by up to three records
// and separators left behind by deletes: every key below `keys` is offered under a new
// record number, in ascending order (searches near the one before) and then at random. It
// must refuse every key held and change nothing then; a free key it stores, or, where
// `exact` is false (a tree whose separators may outlive their items), may refuse, and the
// owner then inserts it. Answers the first disagreement, or an empty text.
inline std::string OfferEveryKeyOnce(TQdbTreeBase& tree, size_t size, std::uint32_t keys, bool exact) {
  std::mt19937 random(1848);
  std::set<std::pair<std::uint32_t, std::uint32_t>> model;
  std::uint32_t recNo = 0;
  for (int i = 0; i < int(keys) * 3; ++i) {
    const std::uint32_t key = random() % keys;
    if (random() % 3 != 0) {
      if (std::distance(model.lower_bound({key, 0}), model.lower_bound({key + 1, 0})) >= 3) continue;
      tree.Insert(KeyedItem(key, ++recNo, size));
      model.insert({key, recNo});
    } else if (const auto held = model.lower_bound({key, 0}); held != model.end() && held->first == key) {
      if (!tree.Delete(KeyedItem(key, held->second, size))) return "a stored item could not be deleted";
      model.erase(held);
    }
  }
  std::vector<std::uint32_t> order(keys);
  for (std::uint32_t k = 0; k < keys; ++k) order[k] = k;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::shuffle(order.begin(), order.end(), random);
    for (const std::uint32_t key : order) {
      const auto held = model.lower_bound({key, 0});
      const bool taken = held != model.end() && held->first == key;
      const Item item = KeyedItem(key, ++recNo, size);
      const bool stored = tree.InsertUnlessKeyMet(item);
      if (stored == taken && (taken || exact))
        return "key " + std::to_string(key) + (taken ? " is held but was stored" : " is free but was refused");
      if (taken) continue;
      if (!stored) tree.Insert(item);
      model.insert({key, recNo});
    }
  }
  std::int64_t count = 0, wrong = 0;
  tree.Check(count, wrong);
  if (count != std::int64_t(model.size()) || wrong != 0)
    return "the tree holds " + std::to_string(count) + " items (" + std::to_string(wrong) + " out of order), expected " +
           std::to_string(model.size());
  Item item(size);
  auto expected = model.begin();
  for (TQdbTreeFind r = tree.FindFirst(item); r == TQdbTreeFind::Found; r = tree.FindNext(Item(item), item), ++expected)
    if (expected == model.end() || KeyedItem(expected->first, expected->second, size) != item)
      return "the walk meets an item the model does not hold at key " + std::to_string(NumberOf(item));
  return expected == model.end() ? std::string() : "the walk misses items";
}

}  // namespace testing_support
