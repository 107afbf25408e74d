#include "engine/storage/indexes/QdbBPlusTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "engine/foundation/support/EQdbEngine.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbTreeFixture.h"

namespace {

using testing_support::Item;
using testing_support::kFound;
using testing_support::kNone;
using testing_support::kNotInTree;
using testing_support::NumberItem;
using testing_support::NumberOf;

// Items of 4 .. `maxSize` bytes: the key big-endian, then bytes that depend on the key only,
// so that equal keys make equal items.
Item VarItem(uint32_t key, int32_t maxSize) {
  return NumberItem(key, 4 + key % uint32_t(maxSize - 3), uint8_t(key * 7));
}

// The order of the number in an item's first four bytes (the rest takes no part).
bool NumberLess(TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions, const void*) {
  const uint32_t a = NumberOf(Item(x.begin(), x.begin() + 4)), b = NumberOf(Item(y.begin(), y.begin() + 4));
  if (a == b) unique = false;
  return a < b;
}

template <class F>
std::u16string EngineMessageOf(F&& f, int16_t code) {
  try {
    f();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), code);
    return e.Message();
  }
  return u"(nothing raised)";
}

class BPlusTreeTest : public ::testing::Test {
protected:
  TQdbBPlusTree& NewTree(int32_t pageSize, uint16_t offset = 6) {
    files.Create(pageSize);
    tree = std::make_unique<TQdbBPlusTree>(files.Storage(), 6, offset, testing_support::BytesLess());
    tree->New(pageSize, nullptr);
    return *tree;
  }

  TQdbBPlusTree& Reopen(uint16_t offset = 6) {
    tree->Flush();
    tree.reset();
    files.Reopen();
    tree = std::make_unique<TQdbBPlusTree>(files.Storage(), 6, offset, testing_support::BytesLess());
    tree->Open(nullptr);
    return *tree;
  }

  // The items in order, walked forwards with FindNext (which skips equal items, so each key
  // once) and backwards with FindPrev.
  std::vector<uint32_t> Keys() {
    std::vector<uint32_t> forward, backward;
    Item buffer(2048);
    auto found = [&] { return Item(buffer.begin(), buffer.begin() + tree->FoundSize()); };
    for (TQdbTreeFind r = tree->FindFirst(buffer); r == kFound; r = tree->FindNext(found(), buffer)) forward.push_back(NumberOf(buffer));
    for (TQdbTreeFind r = tree->FindLast(buffer); r == kFound; r = tree->FindPrev(found(), buffer))
      backward.insert(backward.begin(), NumberOf(buffer));
    EXPECT_EQ(forward, backward);
    return forward;
  }

  // The tree holds exactly the model's items: its count, its check (equal items counted as
  // wrongly ordered neighbours) and its walks both ways.
  void ExpectHolds(const std::multiset<uint32_t>& model) {
    ASSERT_EQ(tree->GetItemCount(), int64_t(model.size()));
    int64_t count, wrong;
    tree->Check(count, wrong);
    ASSERT_EQ(count, int64_t(model.size()));
    const std::set<uint32_t> distinct(model.begin(), model.end());
    ASSERT_EQ(wrong, int64_t(model.size() - distinct.size()));
    ASSERT_EQ(Keys(), std::vector<uint32_t>(distinct.begin(), distinct.end()));
  }

  // A new tree of `pageSize` pages whose comparisons `counter` counts.
  TQdbBPlusTree& NewCountingTree(int32_t pageSize, bool storedBytesDecide = false) {
    files.Create(pageSize);
    tree = std::make_unique<TQdbBPlusTree>(files.Storage(), 6, 6, testing_support::CountingLess);
    tree->SetStoredBytesDecide(storedBytesDecide);
    tree->New(pageSize, &counter);
    return *tree;
  }

  testing_support::TreeStorage files;
  std::unique_ptr<TQdbBPlusTree> tree;
  testing_support::Counter counter{NumberLess};
};

TEST_F(BPlusTreeTest, AnEmptyTreeAndItsFirstItem) {
  TQdbBPlusTree& t = NewTree(4096);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.GetPageCount(), 1);
  Item buffer(64);
  EXPECT_EQ(t.FindFirst(buffer), kNone);
  EXPECT_EQ(t.FindLast(buffer), kNone);
  EXPECT_EQ(t.Find(NumberItem(1, 8), buffer), kNone);
  EXPECT_EQ(t.FindNext(NumberItem(1, 8), buffer), kNone);
  EXPECT_FALSE(t.Delete(NumberItem(1, 8)));
  EXPECT_EQ(t.CalcItemSequenceNo(NumberItem(1, 8)), 0);

  t.Insert(NumberItem(1, 8));
  EXPECT_EQ(t.GetHeight(), 1);
  EXPECT_EQ(t.GetPageCount(), 2);
  EXPECT_EQ(t.GetItemCount(), 1);
  auto page0 = files.Storage().ReadPage(0);
  EXPECT_EQ(page0->ReadInt32(6 + 6), 1);  // root
  page0.reset();
  EXPECT_TRUE(t.Delete(NumberItem(1, 8)));
  EXPECT_EQ(t.GetHeight(), 0);
  EXPECT_EQ(t.GetItemCount(), 0);
  EXPECT_EQ(t.GetPageCount(), 1);  // the last page went back to the storage
}

TEST_F(BPlusTreeTest, EqualItemsAreKeptAndRemovedOneByOne) {
  TQdbBPlusTree& t = NewTree(256);
  for (uint32_t key : {10u, 20u, 20u, 20u, 30u}) EXPECT_TRUE(t.Insert(NumberItem(key, 8)));
  EXPECT_EQ(t.GetItemCount(), 5);
  int64_t count, wrong;
  t.Check(count, wrong);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(wrong, 2);  // each repeated item is not strictly after the one before
  Item buffer(8);
  EXPECT_EQ(t.FindNext(NumberItem(20, 8), buffer), kFound);
  EXPECT_EQ(NumberOf(buffer), 30u);
  EXPECT_EQ(t.FindPrev(NumberItem(20, 8), buffer), kFound);
  EXPECT_EQ(NumberOf(buffer), 10u);  // before all equal items: a backward walk never stalls
  EXPECT_EQ(t.CalcItemSequenceNo(NumberItem(20, 8)), 2);
  EXPECT_EQ(t.CalcItemSequenceNo(NumberItem(30, 8)), 5);
  EXPECT_TRUE(t.Delete(NumberItem(20, 8)));
  EXPECT_TRUE(t.Delete(NumberItem(20, 8)));
  EXPECT_EQ(t.Find(NumberItem(20, 8), buffer), kFound);
  EXPECT_EQ(NumberOf(buffer), 20u);
  EXPECT_TRUE(t.Delete(NumberItem(20, 8)));
  EXPECT_FALSE(t.Delete(NumberItem(20, 8)));
  EXPECT_EQ(t.Find(NumberItem(20, 8), buffer), kFound);
  EXPECT_EQ(NumberOf(buffer), 30u);
  EXPECT_EQ(t.FindNext(NumberItem(20, 8), buffer), kNotInTree);
  EXPECT_EQ(t.FindNext(NumberItem(30, 8), buffer), kNone);
  EXPECT_EQ(t.GetItemCount(), 2);
}

// A split anywhere but behind the last item halves the leaf by bytes.
TEST_F(BPlusTreeTest, ALeafSplitElsewhereHalvesTheLeaf) {
  TQdbBPlusTree& t = NewTree(256);
  uint32_t key = 1000;
  while (t.GetHeight() == 1 || t.IsEmpty()) t.Insert(NumberItem(--key, 20));
  EXPECT_EQ(files.Storage().ReadPage(1)->ReadInt16(254) + files.Storage().ReadPage(3)->ReadInt16(254), 12);
  EXPECT_EQ(files.Storage().ReadPage(1)->ReadInt16(254), 6);
}

// The first split: items go to a new page, and a copy of that page's first item becomes the
// key of a new root. Ascending keys append behind the last leaf, which keeps all but its last
// item, so that sorted insertion fills its pages.
TEST_F(BPlusTreeTest, ALeafSplitCopiesItsFirstItemUp) {
  TQdbBPlusTree& t = NewTree(256);
  uint32_t key = 0;
  while (t.GetHeight() == 1 || t.IsEmpty()) t.Insert(NumberItem(++key, 20));
  EXPECT_EQ(t.GetPageCount(), 4);  // leaf 1, root 2, new leaf 3
  auto page0 = files.Storage().ReadPage(0);
  EXPECT_EQ(page0->ReadInt32(6 + 6), 2);
  auto root = files.Storage().ReadPage(2);
  auto left = files.Storage().ReadPage(1);
  auto right = files.Storage().ReadPage(3);
  EXPECT_EQ(root->ReadInt16(254), 1);  // one key
  EXPECT_EQ(root->ReadInt32(0), 1);    // child 0
  EXPECT_EQ(root->ReadInt16(252), 4 + 20 + 4);
  EXPECT_EQ(root->ReadInt32(4 + 20), 3);  // the key's right child
  // Eleven items fill a leaf; the eleventh goes right and the twelfth follows it.
  EXPECT_EQ(key, 12u);
  EXPECT_EQ(left->ReadInt16(254), 10);
  EXPECT_EQ(right->ReadInt16(254), 2);
  Item separator(20), first(20);
  root->CopyTo(4, separator, 0, 20);
  right->CopyTo(8, first, 0, 20);
  EXPECT_EQ(separator, first);
  EXPECT_EQ(left->ReadInt32(4), 3);   // the chain: 1 -> 3
  EXPECT_EQ(right->ReadInt32(0), 1);  // 3 <- 1
  EXPECT_EQ(right->ReadInt32(4), 0);
  EXPECT_EQ(t.CalcItemSequenceNo(NumberItem(key, 20)), int32_t(key));  // counted across leaves
}

// Random inserts (with repeats) and deletes against std::multiset, items of many sizes, at
// several page sizes; the tree read back from its file gives the same items.
TEST_F(BPlusTreeTest, RandomChangesMatchAMultisetAndSurviveReopening) {
  struct Layout {
    int32_t pageSize;
    uint32_t keyRange;
  };
  for (const Layout& layout : {Layout{256, 2000}, Layout{512, 30000}, Layout{4096, 30000}}) {
    SCOPED_TRACE(layout.pageSize);
    NewTree(layout.pageSize);
    TQdbBPlusTree* t = tree.get();
    const int32_t maxSize = t->MaxItemSize();
    std::mt19937 random(1848);
    std::uniform_int_distribution<uint32_t> keys(0, layout.keyRange);
    std::multiset<uint32_t> model;
    Item found(2048);
    for (int round = 0; round < 6; ++round) {
      const bool growing = round % 3 != 2;
      for (int i = 0; i < 3000; ++i) {
        const uint32_t key = keys(random);
        if (growing ? random() % 4 != 0 : random() % 4 == 0) {
          t->Insert(VarItem(key, maxSize));
          model.insert(key);
        } else {
          const auto at = model.find(key);
          ASSERT_EQ(t->Delete(VarItem(key, maxSize)), at != model.end()) << key;
          if (at != model.end()) model.erase(at);
        }
      }
      ASSERT_NO_FATAL_FAILURE(ExpectHolds(model));
      for (int i = 0; i < 50; ++i) {
        const uint32_t key = keys(random);
        const Item item = VarItem(key, maxSize);
        const auto lower = model.lower_bound(key), upper = model.upper_bound(key);
        const bool present = lower != upper;
        ASSERT_EQ(t->Find(item, found), lower == model.end() ? kNone : kFound);
        if (lower != model.end()) {
          ASSERT_EQ(NumberOf(found), *lower);
          ASSERT_EQ(t->FoundSize(), int32_t(VarItem(*lower, maxSize).size()));
        }
        ASSERT_EQ(t->FindNext(item, found), !present ? kNotInTree : upper == model.end() ? kNone : kFound);
        if (present && upper != model.end()) {
          ASSERT_EQ(NumberOf(found), *upper);
        }
        ASSERT_EQ(t->FindPrev(item, found), !present ? kNotInTree : lower == model.begin() ? kNone : kFound);
        if (present && lower != model.begin()) {
          ASSERT_EQ(NumberOf(found), *std::prev(lower));
        }
        ASSERT_EQ(t->CalcItemSequenceNo(item), present ? int32_t(std::distance(model.begin(), lower)) + 1 : 0);
      }
      t = &Reopen();
    }
    // Emptied, the tree is empty again and gives its pages back.
    for (uint32_t key : model) ASSERT_TRUE(t->Delete(VarItem(key, maxSize)));
    EXPECT_TRUE(t->IsEmpty());
    EXPECT_EQ(t->GetItemCount(), 0);
    t->Insert(VarItem(7, maxSize));
    EXPECT_EQ(Keys(), std::vector<uint32_t>{7});
    tree.reset();
  }
}

// Written back through a journal after every change, a page's tile goes as the runs where it
// differs from the file, looked for only where the tree's writes marked it: every change (the
// items and slots that moved, the counts, the links of splits and merges) must reach the file,
// and the tree read from it again holds the model.
TEST_F(BPlusTreeTest, ChangesWrittenBackOneByOneThroughAJournalReachTheFile) {
  testing_support::TreeStorage journaled(u"tree.qdbi", true);
  // The tree goes before its storage, however the test ends.
  struct TreeFirst {
    std::unique_ptr<TQdbBPlusTree>& Tree;
    ~TreeFirst() { Tree.reset(); }
  } treeFirst{tree};
  journaled.Create(512);
  tree = std::make_unique<TQdbBPlusTree>(journaled.Storage(), 6, 6, testing_support::BytesLess());
  tree->New(512, nullptr);
  const int32_t maxSize = tree->MaxItemSize();
  std::mt19937 random(2024);
  std::multiset<uint32_t> model;
  for (int i = 0; i < 1500; ++i) {
    const uint32_t key = random() % 1000;
    if (i < 1000 ? random() % 4 != 0 : random() % 4 == 0) {
      tree->Insert(VarItem(key, maxSize));
      model.insert(key);
    } else if (const auto at = model.find(key); at != model.end()) {
      ASSERT_TRUE(tree->Delete(VarItem(key, maxSize))) << key;
      model.erase(at);
    }
    tree->Flush();
  }
  tree.reset();
  journaled.Reopen(512);
  tree = std::make_unique<TQdbBPlusTree>(journaled.Storage(), 6, 6, testing_support::BytesLess());
  tree->Open(nullptr);
  ExpectHolds(model);
}

// Replace stores the replacement with the item's own descent where it stays between two items
// of that leaf, and elsewhere only deletes, the caller inserting: replacements beside the item
// (a record's item under its new number) and anywhere, of another size, onto keys stored
// already and of items not there keep the tree equal to a model of its items.
// A unique index's insert learns from its own search whether the key is taken: refused
// wherever an item of the key is stored (in the leaf reached, in the leaf before it behind a
// separator of the key, or in the leaf a near search keeps), and then nothing changes. A
// separator left by a deleted item may refuse a free key too: the owner looks it up.
TEST_F(BPlusTreeTest, InsertUnlessKeyMetRefusesExactlyTheKeysTaken) {
  for (const size_t size : {size_t(8), size_t(40)}) {
    SCOPED_TRACE(size);
    files.Create(256);
    tree = std::make_unique<TQdbBPlusTree>(files.Storage(), 6, 6, &testing_support::KeyThenRecordLess);
    tree->New(256, nullptr);
    EXPECT_EQ(testing_support::OfferEveryKeyOnce(*tree, size, 1500, false), "");
    EXPECT_GE(tree->GetHeight(), 3);
    tree.reset();
  }
}

TEST_F(BPlusTreeTest, ReplaceKeepsTheOrderWhereverTheReplacementGoes) {
  using TReplaced = TQdbTreeBase::TReplaced;
  for (const int32_t pageSize : {256, 4096}) {
    SCOPED_TRACE(pageSize);
    NewTree(pageSize);
    TQdbBPlusTree* t = tree.get();
    const int32_t maxSize = t->MaxItemSize();
    std::mt19937 random(1956);
    std::multiset<uint32_t> model;
    for (uint32_t key = 0; key < 6000; key += 2) {
      t->Insert(VarItem(key, maxSize));
      model.insert(key);
    }
    std::map<TReplaced, int> outcomes;
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 2000; ++i) {
        const uint32_t key = random() % 6000;
        const uint32_t to = random() % 2 == 0 ? key - std::min<uint32_t>(key, random() % 8) : random() % 6000;
        const auto at = model.find(key);
        const TReplaced replaced = t->Replace(VarItem(key, maxSize), VarItem(to, maxSize));
        ++outcomes[replaced];
        ASSERT_EQ(replaced == TReplaced::NotFound, at == model.end()) << key;
        if (at == model.end()) continue;
        model.erase(at);
        if (replaced == TReplaced::Deleted) t->Insert(VarItem(to, maxSize));
        model.insert(to);
      }
      ASSERT_NO_FATAL_FAILURE(ExpectHolds(model));
      t = &Reopen();
    }
    EXPECT_GT(outcomes[TReplaced::Replaced], 500);
    EXPECT_GT(outcomes[TReplaced::Deleted], 500);
    EXPECT_GT(outcomes[TReplaced::NotFound], 0);
    tree.reset();
  }
}

// An index's item: its key big-endian, then the record number big-endian, so that the
// byte-wise order is the index's order (the key, then the record number).
Item KeyedItem(uint32_t key, uint32_t recordNo) {
  Item item = NumberItem(key, 8);
  for (size_t i = 0; i < 4; ++i) item[4 + i] = uint8_t(recordNo >> (24 - 8 * i));
  return item;
}

// A record moved into the place of a deleted one keeps its key under a lower number: its item
// is replaced in its own place, comparing only on the inner pages and then once with the item
// and once with its neighbour (no search in the leaf), and a deletion finds its item in the
// leaf by its bytes. The tree stays equal to a model of its items, and the change compares
// less often than the searches for the two items it takes out.
TEST_F(BPlusTreeTest, AMovedRecordsItemIsReplacedInPlaceAndADeletedOneFoundByItsBytes) {
  using TReplaced = TQdbTreeBase::TReplaced;
  files.Create(256);
  testing_support::Counter counter{testing_support::BytesLess()};
  TQdbBPlusTree t(files.Storage(), 6, 6, testing_support::CountingLess);
  t.New(256, &counter);
  std::mt19937 random(4040);
  // Record n carries key keys[n - 1]; keys repeat, as an author's books do.
  std::vector<uint32_t> keys;
  for (uint32_t n = 1; n <= 6000; ++n) {
    keys.push_back(random() % 3000);
    t.Insert(KeyedItem(keys.back(), n));
  }
  ASSERT_GE(t.GetHeight(), 3);
  std::map<TReplaced, int> outcomes;
  int64_t changeCalls = 0, findCalls = 0;
  Item buffer(8);
  while (keys.size() > 4000) {
    const uint32_t recordNo = 1 + random() % uint32_t(keys.size()), last = uint32_t(keys.size());
    // The searches for the two items the change takes out.
    counter.calls = 0;
    ASSERT_EQ(t.Find(KeyedItem(keys[recordNo - 1], recordNo), buffer), kFound);
    ASSERT_EQ(t.Find(KeyedItem(keys[last - 1], last), buffer), kFound);
    findCalls += counter.calls;
    counter.calls = 0;
    ASSERT_TRUE(t.Delete(KeyedItem(keys[recordNo - 1], recordNo)));
    if (recordNo != last) {
      const TReplaced replaced = t.Replace(KeyedItem(keys[last - 1], last), KeyedItem(keys[last - 1], recordNo));
      ++outcomes[replaced];
      if (replaced == TReplaced::Deleted) t.Insert(KeyedItem(keys[last - 1], recordNo));
      keys[recordNo - 1] = keys[last - 1];
    }
    keys.pop_back();
    changeCalls += counter.calls;
  }
  EXPECT_GT(outcomes[TReplaced::Replaced], 1000);
  EXPECT_LT(changeCalls, findCalls);
  int64_t count, wrong;
  t.Check(count, wrong);
  EXPECT_EQ(count, int64_t(keys.size()));
  EXPECT_EQ(wrong, 0);
  for (uint32_t n = 1; n <= keys.size(); ++n) {
    ASSERT_EQ(t.Find(KeyedItem(keys[n - 1], n), buffer), kFound);
    ASSERT_EQ(buffer, KeyedItem(keys[n - 1], n));
  }
}

// An item of the very bytes given goes before another one the order finds equal to them, and
// where the leaf holds none of the bytes an equal item goes: an owner whose order looks at
// only part of the bytes still finds its items.
TEST_F(BPlusTreeTest, DeleteAndReplaceTakeTheItemOfTheBytesGivenElseAnEqualOne) {
  using TReplaced = TQdbTreeBase::TReplaced;
  files.Create(256);
  TQdbBPlusTree t(files.Storage(), 6, 6, NumberLess);
  t.New(256, nullptr);
  for (uint32_t key = 0; key < 40; ++key) t.Insert(NumberItem(key, 8, uint8_t(key)));
  t.Insert(NumberItem(20, 8, 0xAA));
  t.Insert(NumberItem(20, 8, 0xBB));
  // Three items of key 20, in the order of their insertion: tails 0x14, 0xAA, 0xBB. Find
  // answers the first of them.
  Item buffer(8);
  const auto firstTail = [&] { return t.Find(NumberItem(20, 8), buffer) == kFound && NumberOf(buffer) == 20 ? buffer[7] : 0; };
  EXPECT_TRUE(t.Delete(NumberItem(20, 8, 0xAA)));
  EXPECT_EQ(firstTail(), 0x14);
  // No item of these bytes: the first equal one goes.
  const TReplaced replaced = t.Replace(NumberItem(20, 8, 0xCC), NumberItem(21, 8, 0xDD));
  ASSERT_NE(replaced, TReplaced::NotFound);
  if (replaced == TReplaced::Deleted) t.Insert(NumberItem(21, 8, 0xDD));
  EXPECT_EQ(firstTail(), 0xBB);
  EXPECT_TRUE(t.Delete(NumberItem(20, 8, 0xEE)));
  EXPECT_FALSE(t.Delete(NumberItem(20, 8, 0xEE)));
  EXPECT_EQ(firstTail(), 0);
  int64_t count, wrong;
  t.Check(count, wrong);
  EXPECT_EQ(count, 40);
  EXPECT_EQ(wrong, 1);  // the two items of key 21
  EXPECT_EQ(t.GetItemCount(), 40);
}

// A step from the item last found trusts the path to it only when every page on it is still
// where the path says and the leaf holds the item there. Changes between the steps (equal
// items among them), through the walking tree or through another tree object on the same
// file, split, merge and free pages: every step still answers what the items say.
TEST_F(BPlusTreeTest, StepsFollowChangesMadeBetweenThem) {
  constexpr uint32_t kRange = 1500;
  TQdbBPlusTree& t = NewTree(256);
  TQdbBPlusTree other(files.Storage(), 6, 6, testing_support::BytesLess());
  other.Open(nullptr);
  const int32_t maxSize = t.MaxItemSize();
  auto itemOf = [maxSize](uint32_t key) { return VarItem(key, maxSize); };
  std::mt19937 random(47);
  std::multiset<uint32_t> model;
  for (uint32_t k = 0; k < kRange; k += 1 + random() % 3) {
    t.Insert(itemOf(k));
    model.insert(k);
  }
  EXPECT_EQ(testing_support::WalksWhileChanging(t, other, model, kRange, itemOf), "");
  int64_t count, wrong;
  t.Check(count, wrong);
  EXPECT_EQ(count, int64_t(model.size()));
  EXPECT_GE(t.GetHeight(), 3);
}

// A search near the last one answers from the leaf the path shows when that leaf holds the
// answer; anywhere else, after changes that moved the items, and at the edges of the tree
// (keys before the first item and after the last) every search still answers what the items
// say. Equal items spread over neighbouring leaves. A run of ascending searches compares less
// often than the same searches scattered.
TEST_F(BPlusTreeTest, SearchesNearTheLastOneAnswerAsADescentWould) {
  TQdbBPlusTree& t = NewCountingTree(256);
  constexpr uint32_t kRange = 1200;
  auto itemOf = [&](uint32_t key) { return VarItem(key, 40); };
  std::multiset<uint32_t> model;
  for (uint32_t k = 1; k < kRange; k += 2)
    for (int copies = k % 10 == 1 ? 12 : 1; copies > 0; --copies) {
      t.Insert(itemOf(k));
      model.insert(k);
    }
  ASSERT_GE(t.GetHeight(), 3);
  Item found(2048);
  auto searchAll = [&](const std::vector<uint32_t>& keys) {
    for (uint32_t key : keys) {
      const auto lower = model.lower_bound(key), upper = model.upper_bound(key);
      ASSERT_EQ(t.Find(itemOf(key), found), lower == model.end() ? kNone : kFound) << key;
      if (lower != model.end()) { ASSERT_EQ(NumberOf(found), *lower) << key; }
      const TQdbTreeFind next = t.FindNext(itemOf(key), found);
      ASSERT_EQ(next, lower == upper ? kNotInTree : upper == model.end() ? kNone : kFound) << key;
      if (next == kFound) { ASSERT_EQ(NumberOf(found), *upper) << key; }
    }
  };
  std::vector<uint32_t> ascending, descending, scattered;
  for (uint32_t k = 0; k <= kRange + 1; ++k) ascending.push_back(k);
  descending.assign(ascending.rbegin(), ascending.rend());
  scattered = ascending;
  std::shuffle(scattered.begin(), scattered.end(), std::mt19937(5));
  std::vector<uint32_t> mixed;  // near and far in turn
  for (size_t i = 0; i < scattered.size(); ++i) mixed.insert(mixed.end(), {scattered[i], scattered[i] + 1, scattered[i] + 3});
  for (const std::vector<uint32_t>* keys : {&ascending, &descending, &mixed, &scattered}) searchAll(*keys);
  // Changes between the searches: items inserted and removed where the path stands.
  std::mt19937 random(9);
  for (uint32_t k = 0; k < kRange; k += 7) {
    searchAll({k});
    const uint32_t key = k + random() % 5;
    if (random() % 3 == 0 && model.count(key) > 0) {
      ASSERT_TRUE(t.Delete(itemOf(key)));
      model.erase(model.find(key));
    } else {
      t.Insert(itemOf(key));
      model.insert(key);
    }
    searchAll({key, key + 1});
  }
  searchAll(ascending);
  counter.calls = 0;
  for (uint32_t key : ascending) t.Find(itemOf(key), found);
  const int64_t near = counter.calls;
  counter.calls = 0;
  for (uint32_t key : scattered) t.Find(itemOf(key), found);
  EXPECT_LT(near * 4, counter.calls * 3) << near << " " << counter.calls;
  // A search whose answer is the item the last one found (a title typed one character
  // longer): the place the last search left is tried first, before a search of the leaf.
  // (The searches of `first` start from the last path's places on the upper levels as well.)
  int64_t again = 0, first = 0;
  for (uint32_t k = 0; k + 1 < kRange; k += 2) {
    counter.calls = 0;
    ASSERT_EQ(t.Find(itemOf(k), found), kFound);
    first += counter.calls;
    counter.calls = 0;
    ASSERT_EQ(t.Find(itemOf(k + 1), found), kFound);
    again += counter.calls;
    ASSERT_EQ(NumberOf(found), *model.lower_bound(k + 1)) << k;
  }
  EXPECT_LT(again * 5, first * 4) << again << " " << first;
  int64_t count, wrong;
  t.Check(count, wrong);
  EXPECT_EQ(count, int64_t(model.size()));
}

// Searches in an order unrelated to the items' (the items of records that a delete by another
// index takes out): the places the last path took on the upper levels are nowhere near the next
// key, and the descents stop trying them, comparing about as often as descents of a tree just
// opened, which have no path to try; a run of nearby keys afterwards takes them up again.
TEST_F(BPlusTreeTest, ScatteredSearchesStopTryingTheLastPath) {
  TQdbBPlusTree& t = NewCountingTree(4096);
  constexpr uint32_t kItems = 40000;
  auto itemOf = [](uint32_t key) { return VarItem(key, 60); };
  for (uint32_t k = 0; k < kItems; ++k) t.Insert(itemOf(k));
  ASSERT_GE(t.GetHeight(), 3);
  std::vector<uint32_t> scattered(kItems / 10);
  std::mt19937 random(11);
  for (uint32_t& key : scattered) key = uint32_t(random() % kItems);
  Item found(2048);
  const auto compares = [&](TQdbBPlusTree& tree, uint32_t key) {
    counter.calls = 0;
    EXPECT_EQ(tree.Find(itemOf(key), found), kFound) << key;
    EXPECT_EQ(NumberOf(found), key);
    return counter.calls;
  };
  // The compares of the searches for `keys` on t, and on a tree opened for each search.
  const auto compare = [&](const std::vector<uint32_t>& keys) {
    std::pair<int64_t, int64_t> kept{0, 0};
    for (const uint32_t key : keys) {
      kept.first += compares(t, key);
      TQdbBPlusTree opened(files.Storage(), 6, 6, testing_support::CountingLess);
      opened.Open(&counter);
      kept.second += compares(opened, key);
    }
    return kept;
  };
  const auto [kept, fresh] = compare(scattered);
  EXPECT_LT(kept * 100, fresh * 102) << kept << " " << fresh;
  std::vector<uint32_t> ascending(2000);
  std::iota(ascending.begin(), ascending.end(), 0u);
  const auto [near, far] = compare(ascending);
  EXPECT_LT(near * 3, far * 2) << near << " " << far;
}

// Callers step with the found item in a buffer of the largest item size, its bytes followed by
// others; the owner's comparison reads the key's own length (here: the number in the first
// four bytes). Inside a leaf such a step compares three times (the buffer against the found
// item, then against the next one); only the steps across leaves descend from the root.
TEST_F(BPlusTreeTest, StepsFromAnItemInALargerBufferStayInTheLeaf) {
  TQdbBPlusTree& t = NewCountingTree(4096);
  int64_t& calls = counter.calls;
  constexpr uint32_t kItems = 3000;
  for (uint32_t k = 0; k < kItems; ++k) t.Insert(VarItem(k, 60));
  ASSERT_GE(t.GetHeight(), 2);
  for (bool forward : {true, false}) {
    Item buffer(size_t(t.MaxItemSize()), 0xEE);
    uint32_t steps = 0;
    ASSERT_EQ(forward ? t.FindFirst(buffer) : t.FindLast(buffer), kFound);
    calls = 0;
    for (uint32_t expected = forward ? 1 : kItems - 2; steps + 1 < kItems; ++steps, forward ? ++expected : --expected) {
      ASSERT_EQ(forward ? t.FindNext(Item(buffer), buffer) : t.FindPrev(Item(buffer), buffer), kFound);
      ASSERT_EQ(NumberOf(buffer), expected);
      ASSERT_EQ(t.FoundSize(), int32_t(VarItem(expected, 60).size()));
    }
    EXPECT_EQ(forward ? t.FindNext(Item(buffer), buffer) : t.FindPrev(Item(buffer), buffer), kNone);
    EXPECT_LT(calls, 4 * int64_t(steps)) << forward;
  }
}

// An owner whose order compares items by their stored bytes alone (an index's order) spares
// a step from the found item in a larger buffer the comparisons against it: one comparison a
// step, in a leaf and across leaves alike. Equal items are still passed over.
TEST_F(BPlusTreeTest, AStepUnderAnOrderOfStoredBytesComparesOnce) {
  TQdbBPlusTree& t = NewCountingTree(4096, true);
  int64_t& calls = counter.calls;
  constexpr uint32_t kItems = 3000, kRepeatEvery = 10;
  for (uint32_t k = 0; k < kItems; ++k) t.Insert(VarItem(k, 60));
  ASSERT_GE(t.GetHeight(), 2);
  Item buffer(size_t(t.MaxItemSize()), 0xEE);
  ASSERT_EQ(t.FindFirst(buffer), kFound);
  calls = 0;
  for (uint32_t expected = 1; expected < kItems; ++expected) {
    ASSERT_EQ(t.FindNext(Item(buffer), buffer), kFound);
    ASSERT_EQ(NumberOf(buffer), expected);
  }
  EXPECT_EQ(calls, int64_t(kItems - 1));
  EXPECT_EQ(t.FindNext(Item(buffer), buffer), kNone);
  // Items stored twice: each key once, forwards and backwards.
  for (uint32_t k = 0; k < kItems; k += kRepeatEvery) t.Insert(VarItem(k, 60));
  for (bool forward : {true, false}) {
    ASSERT_EQ(forward ? t.FindFirst(buffer) : t.FindLast(buffer), kFound);
    for (uint32_t step = 1; step < kItems; ++step) {
      ASSERT_EQ(forward ? t.FindNext(Item(buffer), buffer) : t.FindPrev(Item(buffer), buffer), kFound);
      ASSERT_EQ(NumberOf(buffer), forward ? step : kItems - 1 - step);
    }
    EXPECT_EQ(forward ? t.FindNext(Item(buffer), buffer) : t.FindPrev(Item(buffer), buffer), kNone);
  }
}

// A step hands over the items after it on its leaf, each slot holding what a step would leave
// in the caller's buffer (the item's bytes in front of those of the item before): a walk by
// runs meets every key once and the same bytes as a walk by steps, for runs of any length,
// across leaves and past items stored twice (which end a run; the step passes over them).
TEST_F(BPlusTreeTest, RunsHandOverTheItemsOfTheLeafAsStepsWould) {
  files.Create(512);
  TQdbBPlusTree t(files.Storage(), 6, 6, NumberLess);
  t.SetStoredBytesDecide(true);
  t.New(512, nullptr);
  constexpr uint32_t kItems = 1200;
  for (uint32_t k = 0; k < kItems; ++k) t.Insert(VarItem(k, 40));
  for (uint32_t k = 5; k < kItems; k += 97) t.Insert(VarItem(k, 40));
  ASSERT_GE(t.GetHeight(), 3);
  TQdbBPlusTree stepper(files.Storage(), 6, 6, NumberLess);
  stepper.SetStoredBytesDecide(true);
  stepper.Open(nullptr);
  const size_t size = size_t(t.MaxItemSize());
  for (size_t room : {0, 1, 5, 64}) {
    Item item(size, 0xEE), stepped(size, 0xEE), following(room * size + size / 2);
    size_t walked = 0, handed = 0;
    TQdbTreeFind r = t.FindFirst(item);
    ASSERT_EQ(stepper.FindFirst(stepped), kFound);
    while (r == kFound) {
      ASSERT_EQ(item, stepped) << room << " at " << walked;
      ++walked;
      int32_t count = -1;
      r = t.FindNextRun(Item(item), item, following, count);
      ASSERT_GE(count, 0);
      ASSERT_LE(size_t(count), room);
      ASSERT_EQ(stepper.FindNext(Item(stepped), stepped), r);
      if (r != kFound) {
        EXPECT_EQ(count, 0);
        break;
      }
      handed += size_t(count);
      for (int32_t i = 0; i < count; ++i) {
        ASSERT_EQ(item, stepped) << room << " at " << walked;
        ++walked;
        std::copy_n(following.begin() + std::ptrdiff_t(size_t(i) * size), size, item.begin());
        ASSERT_EQ(stepper.FindNext(Item(stepped), stepped), kFound);
      }
      if (count > 0) {
        EXPECT_EQ(t.FoundSize(), stepper.FoundSize());
      }
    }
    EXPECT_EQ(walked, size_t(kItems)) << room;
    EXPECT_EQ(handed > 0, room > 0) << room;
  }
}

// An item of a leaf sorting before the one before it ends a run and a step with 95, as a
// walk going on from there could go round.
TEST_F(BPlusTreeTest, AnItemOutOfOrderInALeafIsRefused) {
  TQdbBPlusTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 10; ++k) t.Insert(NumberItem(k, 12));
  ASSERT_EQ(t.GetHeight(), 1);
  // The leaf is page 1, its items of 12 bytes from byte 8: the fifth item (5) becomes 2.
  files.Storage().ReadPage(1)->WriteInt8(8 + 4 * 12 + 3, 2);
  const std::u16string message = u"Index \"tree.qdbi\" is corrupt and must be deleted: items out of order";
  Item item(12), following(8 * 12);
  int32_t count = -1;
  EXPECT_EQ(EngineMessageOf([&] { t.FindNextRun(NumberItem(1, 12), item, following, count); }, 95), message);
  // Steps walk to item 4, then refuse.
  ASSERT_EQ(t.FindFirst(item), kFound);
  for (uint32_t k = 2; k <= 4; ++k) {
    ASSERT_EQ(t.FindNext(Item(item), item), kFound);
    ASSERT_EQ(NumberOf(item), k);
  }
  EXPECT_EQ(EngineMessageOf([&] { t.FindNext(Item(item), item); }, 95), message);
  // A run with room for the items before the damaged one hands them over.
  ASSERT_EQ(t.FindNextRun(NumberItem(1, 12), item, std::span(following).first(2 * 12), count), kFound);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(NumberOf(Item(following.begin() + 12, following.begin() + 24)), 4u);
}

// Undo drops what was changed since the last flush; the tree's cached pages of each level
// are read again, so it shows the flushed items (also after growing levels).
TEST_F(BPlusTreeTest, UndoReturnsToTheFlushedTree) {
  TQdbBPlusTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 5; ++k) t.Insert(NumberItem(k, 12));
  t.Flush();
  for (uint32_t k = 6; k <= 400; ++k) t.Insert(NumberItem(k, 12));
  ASSERT_TRUE(t.Delete(NumberItem(2, 12)));
  ASSERT_GT(t.GetHeight(), 2);
  t.Undo();
  EXPECT_EQ(t.GetHeight(), 1);
  EXPECT_EQ(t.GetItemCount(), 5);
  EXPECT_EQ(Keys(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  t.Update();
  t.Insert(NumberItem(9, 12));
  EXPECT_EQ(Keys(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 9}));
}

TEST_F(BPlusTreeTest, ClearKeepsTheOwnersPages) {
  files.Create(4096);
  tree = std::make_unique<TQdbBPlusTree>(files.Storage(), 6, 11, testing_support::BytesLess());
  tree->SetFirstPage(4);  // pages 1 to 3 are the owner's
  tree->New(4096, nullptr);
  const Item schema(100, 0xAB);
  files.Storage().NewPage(3)->CopyFrom(schema, 0, 0, schema.size());
  for (uint32_t k = 0; k < 2000; ++k) tree->Insert(NumberItem(k, 16));
  EXPECT_GT(tree->GetPageCount(), 10);
  auto root = files.Storage().ReadPage(0)->ReadInt32(11 + 6);
  EXPECT_GE(root, 4);
  tree->Clear();
  EXPECT_EQ(tree->GetItemCount(), 0);
  EXPECT_EQ(tree->GetPageCount(), 4);
  tree->Insert(NumberItem(5, 16));
  TQdbBPlusTree& t = Reopen(11);
  t.SetFirstPage(4);
  EXPECT_EQ(Keys(), std::vector<uint32_t>{5});
  Item kept(100);
  files.Storage().ReadPage(3)->CopyTo(0, kept, 0, kept.size());
  EXPECT_EQ(kept, schema);
}

TEST_F(BPlusTreeTest, ItemsLargerThanAQuarterPageAreRefused) {
  TQdbBPlusTree& t = NewTree(4096);
  EXPECT_EQ(t.MaxItemSize(), 1016);
  t.Insert(Item(1016, 1));
  EXPECT_EQ(EngineMessageOf([&] { t.Insert(Item(1017, 1)); }, 11),
            u"Index data too large: an item of 1017 bytes (pages of 4096 bytes take at most 1016)");
  EXPECT_EQ(t.GetItemCount(), 1);
  Item small(10);
  EXPECT_THROW(t.FindFirst(small), ERangeError);  // the caller's buffer must hold the item
}

// Damaged pages give the engine's error naming the fault; nothing reads past a page and no
// walk runs forever.
TEST_F(BPlusTreeTest, DamagedPagesAreReportedNotFollowed) {
  TQdbBPlusTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 300; ++k) t.Insert(NumberItem(k, 12));
  ASSERT_GE(t.GetHeight(), 3);
  const int32_t rootNo = files.Storage().ReadPage(0)->ReadInt32(6 + 6);
  auto root = files.Storage().ReadPage(rootNo);
  Item buffer(64);
  const std::u16string prefix = u"Index \"tree.qdbi\" is corrupt and must be deleted: ";

  const int16_t count = root->ReadInt16(254);
  root->WriteInt16(254, 200);  // the slot table would run into the items
  EXPECT_EQ(EngineMessageOf([&] { t.FindFirst(buffer); }, 95), prefix + Format(u"page %d holds 200 items", {rootNo}));
  root->WriteInt16(254, count);
  const int16_t slot = root->ReadInt16(252);
  root->WriteInt16(252, 300);  // an item ending beyond the page
  const std::u16string slotFault = EngineMessageOf([&] { t.Find(NumberItem(1, 12), buffer); }, 95);
  EXPECT_EQ(slotFault.rfind(prefix + u"item ", 0), 0u) << Utf16ToUtf8(slotFault);
  EXPECT_NE(slotFault.find(Format(u" of page %d lies at ", {rootNo})), std::u16string::npos);
  root->WriteInt16(252, slot);
  const int32_t child = root->ReadInt32(0);
  root->WriteInt32(0, 5000);  // a child outside the tree
  EXPECT_EQ(EngineMessageOf([&] { t.FindFirst(buffer); }, 95), prefix + u"page 5000 is not a tree page");
  root->WriteInt32(0, rootNo);  // the root as its own child
  EXPECT_EQ(EngineMessageOf([&] { t.Delete(NumberItem(1, 12)); }, 95),
            prefix + Format(u"page %d lies twice on one path", {rootNo}));
  int64_t items, wrong;
  EXPECT_THROW(t.Check(items, wrong), EQdbEngine);
  root->WriteInt32(0, child);
  t.Check(items, wrong);
  EXPECT_EQ(items, 300);

  auto header = files.Storage().ReadPage(0);
  header->WriteInt16(6 + 4, 99);
  EXPECT_EQ(EngineMessageOf([&] { t.FindLast(buffer); }, 95), prefix + u"tree height 99");
}

// A tree emptied by deletes keeps its pages and freed-page chain and reopens; the header of an
// empty tree is checked as strictly as that of a full one.
TEST_F(BPlusTreeTest, EmptiedTreeReopensAndEmptyTreeHeadersAreChecked) {
  TQdbBPlusTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 300; ++k) t.Insert(NumberItem(k, 12));
  for (uint32_t k = 1; k <= 300; ++k) ASSERT_TRUE(t.Delete(NumberItem(k, 12)));
  ASSERT_EQ(t.GetHeight(), 0);
  TQdbBPlusTree& again = Reopen();
  EXPECT_GT(again.GetPageCount(), 1);
  EXPECT_NE(files.Storage().ReadPage(0)->ReadInt32(6 + 10), 0);  // the freed-page chain
  again.Insert(NumberItem(7, 12));
  EXPECT_EQ(Keys(), std::vector<uint32_t>{7});
  again.Delete(NumberItem(7, 12));
  again.Flush();

  const std::u16string prefix = u"Index \"tree.qdbi\" is corrupt and must be deleted: ";
  const int32_t pages = again.GetPageCount();
  struct Case {
    size_t field;
    int32_t value;
    std::u16string message;
  };
  const std::vector<Case> cases = {
      {0, 1 << 30, Format(u"the tree has %d pages, the file only %d", {1 << 30, files.Storage().PageCount()})},
      {0, 0, u"tree page count 0"},
      {10, pages, Format(u"page %d is not a tree page", {pages})},
      {18, 5, u"tree item count 5 at height 0"},
  };
  for (const Case& c : cases) {
    auto header = files.Storage().ReadPage(0);
    const int32_t saved = header->ReadInt32(6 + c.field);
    header->WriteInt32(6 + c.field, c.value);
    header.reset();
    TQdbBPlusTree damaged(files.Storage(), 6, 6, testing_support::BytesLess());
    EXPECT_EQ(EngineMessageOf([&] { damaged.Open(nullptr); }, 95), prefix + c.message);
    files.Storage().ReadPage(0)->WriteInt32(6 + c.field, saved);
  }
}

// A header that counts more items than the tree's pages hold bytes opens the tree damaged.
TEST_F(BPlusTreeTest, AnItemCountBeyondThePagesOpensTheTreeDamaged) {
  TQdbBPlusTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 300; ++k) t.Insert(NumberItem(k, 12));
  t.Flush();
  const int32_t pages = t.GetPageCount();
  const int32_t count = pages * 256 + 1;
  files.Storage().ReadPage(0)->WriteInt32(6 + 18, count);
  TQdbBPlusTree damaged(files.Storage(), 6, 6, testing_support::BytesLess());
  EXPECT_EQ(EngineMessageOf([&] { damaged.Open(nullptr); }, 95),
            Format(u"Index \"tree.qdbi\" is corrupt and must be deleted: tree item count %d in %d pages", {count, pages}));
}

// The check walks every page: a separator that routes searches past their items, a broken
// leaf chain and an item count the header does not share are all found.
TEST_F(BPlusTreeTest, CheckComparesSeparatorsLeafChainAndCount) {
  TQdbBPlusTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 300; ++k) t.Insert(NumberItem(k, 12));
  int64_t items, wrong;
  t.Check(items, wrong);
  ASSERT_EQ(items, 300);
  ASSERT_EQ(wrong, 0);
  const std::u16string prefix = u"Index \"tree.qdbi\" is corrupt and must be deleted: ";
  const int32_t rootNo = files.Storage().ReadPage(0)->ReadInt32(6 + 6);
  auto root = files.Storage().ReadPage(rootNo);

  const int32_t separator = root->ReadInt32(4);
  root->WriteInt32(4, -1);  // the first separator now sorts after everything
  t.Check(items, wrong);
  EXPECT_GT(wrong, 0);
  root->WriteInt32(4, separator);

  // The first leaf, reached along the first children.
  int32_t leaf = rootNo;
  for (int32_t level = 1; level < t.GetHeight(); ++level) leaf = files.Storage().ReadPage(leaf)->ReadInt32(0);
  auto first = files.Storage().ReadPage(leaf);
  const int32_t next = first->ReadInt32(4);
  first->WriteInt32(4, 0);
  EXPECT_EQ(EngineMessageOf([&] { t.Check(items, wrong); }, 95),
            prefix + Format(u"leaf page %d follows page %d in the tree, the leaf chain disagrees", {next, leaf}));
  first->WriteInt32(4, next);

  auto header = files.Storage().ReadPage(0);
  header->WriteInt32(6 + 18, 301);
  EXPECT_EQ(EngineMessageOf([&] { t.Check(items, wrong); }, 95),
            prefix + u"the tree holds 300 items, its header counts 301");
}

}  // namespace
