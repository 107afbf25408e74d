#include "engine/storage/indexes/QdbBTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/foundation/support/EQdbEngine.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbTreeFixture.h"

namespace {

using testing_support::Item;
using testing_support::kFound;
using testing_support::kNone;
using testing_support::kNotInTree;
using testing_support::NumberItem;
using testing_support::NumberOf;

constexpr size_t kKey = 12;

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

class BTreeTest : public ::testing::Test {
protected:
  // A new tree of version `version` with its header at `offset` and `pageSize`-byte pages.
  TQdbBTree& NewTree(int32_t pageSize, uint16_t version = 6, int16_t offset = 6) {
    files.Create(pageSize);
    tree = std::make_unique<TQdbBTree>(files.Storage(), version, offset, testing_support::BytesLess());
    tree->SetItemSize(kKey);
    tree->New(pageSize, nullptr);
    return *tree;
  }

  TQdbBTree& Reopen(uint16_t version = 6, int16_t offset = 6) {
    tree->Flush();
    tree.reset();
    files.Reopen();
    tree = std::make_unique<TQdbBTree>(files.Storage(), version, offset, testing_support::BytesLess());
    tree->Open(nullptr);
    return *tree;
  }

  bool Insert(uint32_t key) { return tree->Insert(NumberItem(key, kKey)); }

  // Every key in order, walked forwards with FindNext; checked against the walk backwards.
  std::vector<uint32_t> Keys() {
    std::vector<uint32_t> forward, backward;
    Item item(kKey);
    for (TQdbTreeFind r = tree->FindFirst(item); r == kFound; r = tree->FindNext(Item(item), item)) forward.push_back(NumberOf(item));
    for (TQdbTreeFind r = tree->FindLast(item); r == kFound; r = tree->FindPrev(Item(item), item)) backward.insert(backward.begin(), NumberOf(item));
    EXPECT_EQ(forward, backward);
    return forward;
  }

  testing_support::TreeStorage files;
  std::unique_ptr<TQdbBTree> tree;
};

TEST_F(BTreeTest, GeometryAndTheFirstSplit) {
  TQdbBTree& t = NewTree(4096);
  EXPECT_EQ(t.Order(), 127);
  EXPECT_EQ(t.PageCapacity(), 254);
  EXPECT_EQ(t.GetHeaderSize(), 24);
  EXPECT_EQ(t.GetHeight(), 0);
  Item item(kKey);
  EXPECT_EQ(t.FindFirst(item), kNone);
  EXPECT_EQ(t.Find(NumberItem(5, kKey), item), kNone);

  for (uint32_t k = 1; k <= 254; ++k) Insert(k * 10);
  EXPECT_EQ(t.GetHeight(), 1);
  EXPECT_EQ(t.PageCount(), 1);
  EXPECT_TRUE(Insert(2545));  // the 255th item splits the root
  EXPECT_EQ(t.GetHeight(), 2);
  EXPECT_EQ(t.PageCount(), 3);
  EXPECT_FALSE(Insert(100));  // already there: nothing changes
  int64_t count, wrong;
  t.Check(count, wrong);
  EXPECT_EQ(count, 255);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(t.CalcItemSequenceNo(NumberItem(100, kKey)), 10);
  EXPECT_EQ(t.CalcItemSequenceNo(NumberItem(101, kKey)), 0);
  EXPECT_EQ(t.GetItemCount(), int64_t(files.Storage().PageCount()) * 254);
}

TEST_F(BTreeTest, FindAnswersTheItemOrTheNextOne) {
  TQdbBTree& t = NewTree(256);
  // From the greatest down: the splits leave half-full pages, and three levels.
  for (uint32_t k = 2000; k >= 10; k -= 10) Insert(k);
  ASSERT_GT(t.GetHeight(), 2);
  Item item(kKey);
  struct Case {
    uint32_t key;
    TQdbTreeFind find, findNext, findPrev;
    uint32_t found;
  };
  const Case cases[] = {
      {10, kFound, kFound, kNone, 10},                // the first item: nothing before it
      {15, kFound, kNotInTree, kNotInTree, 20},       // not in the tree: Find gives the next one
      {5, kFound, kNotInTree, kNotInTree, 10},        //
      {1000, kFound, kFound, kFound, 1000},           //
      {2000, kFound, kNone, kFound, 2000},            // the last item: nothing after it
      {2001, kNone, kNotInTree, kNotInTree, 0},       // beyond the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(t.Find(NumberItem(c.key, kKey), item), c.find);
    if (c.find == kFound) {
      EXPECT_EQ(NumberOf(item), c.found);
    }
    EXPECT_EQ(t.FindNext(NumberItem(c.key, kKey), item), c.findNext);
    if (c.findNext == kFound) {
      EXPECT_EQ(NumberOf(item), c.key + 10);
    }
    EXPECT_EQ(t.FindPrev(NumberItem(c.key, kKey), item), c.findPrev);
    if (c.findPrev == kFound) {
      EXPECT_EQ(NumberOf(item), c.key - 10);
    }
  }
  // The caller's buffer must hold a key.
  Item small(4);
  EXPECT_THROW(t.FindFirst(small), ERangeError);
}

// Random inserts and deletes against std::set, with splits, merges, borrowing and a root that
// grows and shrinks, at several page sizes and both page layouts; the tree read back from
// its file gives the same keys.
TEST_F(BTreeTest, RandomChangesMatchASetAndSurviveReopening) {
  struct Layout {
    int32_t pageSize;
    uint16_t version;
    int16_t offset;
    uint32_t keyRange;
  };
  for (const Layout& layout : {Layout{256, 6, 6, 3000}, Layout{512, 4, 6, 100000}, Layout{256, 3, 0, 3000},
                               Layout{4096, 6, 6, 20000}}) {
    SCOPED_TRACE(layout.pageSize * 10 + layout.version);
    TQdbBTree& t0 = NewTree(layout.pageSize, layout.version, layout.offset);
    TQdbBTree* t = &t0;
    std::mt19937 random(4711);
    std::uniform_int_distribution<uint32_t> keys(0, layout.keyRange);
    std::set<uint32_t> model;
    Item found(kKey);
    for (int round = 0; round < 6; ++round) {
      const bool growing = round % 3 != 2;
      for (int i = 0; i < 4000; ++i) {
        const uint32_t key = keys(random);
        if (growing ? random() % 4 != 0 : random() % 4 == 0) {
          Insert(key);
          model.insert(key);
        } else {
          ASSERT_EQ(t->Delete(NumberItem(key, kKey)), model.erase(key) == 1) << key;
        }
      }
      int64_t count, wrong;
      t->Check(count, wrong);
      ASSERT_EQ(count, int64_t(model.size()));
      ASSERT_EQ(wrong, 0);
      ASSERT_EQ(Keys(), std::vector<uint32_t>(model.begin(), model.end()));
      for (int i = 0; i < 50; ++i) {
        const uint32_t key = keys(random);
        const auto next = model.lower_bound(key);
        ASSERT_EQ(t->Find(NumberItem(key, kKey), found), next == model.end() ? kNone : kFound);
        if (next != model.end()) {
          ASSERT_EQ(NumberOf(found), *next);
        }
        const int32_t seq = model.count(key) ? int32_t(std::distance(model.begin(), next)) + 1 : 0;
        ASSERT_EQ(t->CalcItemSequenceNo(NumberItem(key, kKey)), seq);
      }
      t = &Reopen(layout.version, layout.offset);
    }
    // Emptied, the tree keeps its pages and takes them again from the free list.
    const uint32_t again = uint32_t(model.size() / 4);
    for (uint32_t key : model) ASSERT_TRUE(t->Delete(NumberItem(key, kKey)));
    Item item(kKey);
    EXPECT_EQ(t->FindFirst(item), kNone);
    EXPECT_EQ(t->FindLast(item), kNone);
    const int32_t pages = t->PageCount();
    for (uint32_t key = 0; key < again; ++key) Insert(key);
    EXPECT_LE(t->PageCount(), pages);
    t->Clear();
    EXPECT_EQ(t->GetHeight(), 0);
    EXPECT_EQ(t->FindFirst(item), kNone);
    Insert(7);
    EXPECT_EQ(Keys(), std::vector<uint32_t>{7});
    tree.reset();
  }
}

// Keys inserted in ascending order (record ids, growing keys) fill the pages they split
// instead of leaving them half full; the pages so left with a single item at the tree's right
// edge take inserts, merges and borrowing as any other, and the tree stays equal to a model
// of its keys while it is emptied again in random order.
TEST_F(BTreeTest, AscendingInsertsFillPagesAndTheTreeEmptiesSoundly) {
  struct Layout {
    int32_t pageSize;
    uint16_t version;
    int16_t offset;
    uint32_t count;
  };
  for (const Layout& layout : {Layout{256, 6, 6, 5000}, Layout{256, 3, 0, 3000}, Layout{4096, 6, 6, 60000}}) {
    SCOPED_TRACE(layout.pageSize * 10 + layout.version);
    TQdbBTree* t = &NewTree(layout.pageSize, layout.version, layout.offset);
    std::set<uint32_t> model;
    for (uint32_t key = 1; key <= layout.count; ++key) {
      ASSERT_TRUE(Insert(key * 2));
      model.insert(key * 2);
    }
    // Every page but those of the right edge holds 2o - 1 items (or 2o).
    const double perPage = t->PageCapacity() - 1;
    EXPECT_LE(t->PageCount(), int32_t(layout.count / perPage * (1 + 1 / perPage)) + t->GetHeight());
    t = &Reopen(layout.version, layout.offset);
    std::vector<uint32_t> order(model.begin(), model.end());
    std::mt19937 random(31);
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size(); ++i) {
      // Between the deletes, keys into the gaps and beyond the end.
      if (i % 7 == 0) {
        const uint32_t key = i % 2 == 0 ? order[i] + 1 : layout.count * 2 + uint32_t(i);
        ASSERT_TRUE(Insert(key));
        model.insert(key);
      }
      ASSERT_TRUE(t->Delete(NumberItem(order[i], kKey))) << order[i];
      model.erase(order[i]);
      if (i % (order.size() / 8) == 0) {
        int64_t count, wrong;
        t->Check(count, wrong);
        ASSERT_EQ(count, int64_t(model.size()));
        ASSERT_EQ(wrong, 0);
        ASSERT_EQ(Keys(), std::vector<uint32_t>(model.begin(), model.end()));
      }
    }
    ASSERT_EQ(Keys(), std::vector<uint32_t>(model.begin(), model.end()));
    tree.reset();
  }
}

// A unique index's insert learns from its own search whether the key is taken: refused
// exactly where an item of the key is stored, wherever that lies (in a leaf, or in an inner
// page, whose items are all stored ones), and then nothing changes.
TEST_F(BTreeTest, InsertUnlessKeyMetRefusesExactlyTheKeysTaken) {
  for (const int32_t pageSize : {256, 4096}) {
    SCOPED_TRACE(pageSize);
    files.Create(pageSize);
    tree = std::make_unique<TQdbBTree>(files.Storage(), 6, 6, &testing_support::KeyThenRecordLess);
    tree->SetItemSize(kKey);
    tree->New(pageSize, nullptr);
    EXPECT_EQ(testing_support::OfferEveryKeyOnce(*tree, kKey, 2000, true), "");
    EXPECT_GE(tree->GetHeight(), 2);
    // The item itself is refused too.
    const Item stored = testing_support::KeyedItem(5, 1, kKey);
    tree->Clear();
    ASSERT_TRUE(tree->Insert(stored));
    EXPECT_FALSE(tree->InsertUnlessKeyMet(stored));
    tree.reset();
  }
}

// Replace stores the replacement with the item's own descent where it stays between two items
// of that leaf, and elsewhere (an inner page's item among them) only deletes, the caller
// inserting; a replacement equal to another stored item is left to the Insert, which refuses
// it. Replacements beside the item and anywhere keep the tree equal to a model of its items.
TEST_F(BTreeTest, ReplaceKeepsTheOrderWhereverTheReplacementGoes) {
  using TReplaced = TQdbTreeBase::TReplaced;
  for (const int32_t pageSize : {256, 4096}) {
    SCOPED_TRACE(pageSize);
    TQdbBTree* t = &NewTree(pageSize);
    std::mt19937 random(1956);
    std::set<uint32_t> model;
    for (uint32_t key = 0; key < 20000; key += 2) {
      Insert(key);
      model.insert(key);
    }
    std::map<TReplaced, int> outcomes;
    int refused = 0;
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 3000; ++i) {
        const uint32_t key = random() % 20000;
        const uint32_t to = random() % 2 == 0 ? key - std::min<uint32_t>(key, random() % 8) : random() % 20000;
        const TReplaced replaced = t->Replace(NumberItem(key, kKey), NumberItem(to, kKey));
        ++outcomes[replaced];
        ASSERT_EQ(replaced == TReplaced::NotFound, model.erase(key) == 0) << key;
        if (replaced == TReplaced::NotFound) continue;
        const bool stored = model.insert(to).second;
        if (replaced == TReplaced::Deleted) {
          ASSERT_EQ(Insert(to), stored) << to;
          refused += stored ? 0 : 1;
        } else {
          ASSERT_TRUE(stored) << to;
        }
      }
      int64_t count, wrong;
      t->Check(count, wrong);
      ASSERT_EQ(count, int64_t(model.size()));
      ASSERT_EQ(wrong, 0);
      ASSERT_EQ(Keys(), std::vector<uint32_t>(model.begin(), model.end()));
      t = &Reopen();
    }
    EXPECT_GT(outcomes[TReplaced::Replaced], 1000);
    EXPECT_GT(outcomes[TReplaced::Deleted], 1000);
    EXPECT_GT(outcomes[TReplaced::NotFound], 0);
    EXPECT_GT(refused, 0);
    tree.reset();
  }
}

// At a leaf's edge Replace keeps the item's place while the replacement stays between the
// separators above that leaf: the greatest item raised (the last record's item of an index of
// ascending ids given a lower number keeps it too) and the least lowered stay where they were.
// A replacement past a separator only deletes, and the tree stays whole either way.
TEST_F(BTreeTest, ReplaceAtALeafEdgeKeepsThePlaceWithinTheSeparators) {
  using TReplaced = TQdbTreeBase::TReplaced;
  // Pages of 256 bytes hold 14 items of 16 bytes: inserted from the greatest down, the 15th
  // splits the root into the leaves 10 .. 70 and 90 .. 150 under the separator 80.
  TQdbBTree& t = NewTree(256);
  std::set<uint32_t> model;
  for (uint32_t key = 150; key >= 10; key -= 10) {
    Insert(key);
    model.insert(key);
  }
  struct TCase {
    uint32_t from, to;
    TReplaced expected;
  };
  const TCase cases[] = {
      {70, 75, TReplaced::Replaced},    // the first leaf's last item, below the separator
      {90, 85, TReplaced::Replaced},    // the last leaf's first item, above the separator
      {85, 79, TReplaced::Deleted},     // past the separator: the caller inserts it
      {150, 155, TReplaced::Replaced},  // the tree's greatest item raised
      {155, 145, TReplaced::Replaced},  // and lowered to just after its neighbour
      {10, 5, TReplaced::Replaced},     // the tree's least item lowered
      {5, 15, TReplaced::Replaced},     // and raised to just before its neighbour
      {75, 82, TReplaced::Deleted},     // past the separator the other way
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.from);
    ASSERT_EQ(t.Replace(NumberItem(c.from, kKey), NumberItem(c.to, kKey)), c.expected);
    if (c.expected == TReplaced::Deleted) {
      ASSERT_TRUE(Insert(c.to));
    }
    model.erase(c.from);
    model.insert(c.to);
    int64_t count, wrong;
    t.Check(count, wrong);
    ASSERT_EQ(count, int64_t(model.size()));
    ASSERT_EQ(wrong, 0);
    ASSERT_EQ(Keys(), std::vector<uint32_t>(model.begin(), model.end()));
  }
  tree.reset();
}

// Each level keeps the page it showed before its current one: searches that alternate between
// two leaves read each as it stands, after a change through the other's path, after Undo has
// dropped changes made to the page while it was kept, and after Update.
TEST_F(BTreeTest, APageKeptFromAnEarlierSearchIsReadAsItStandsNow) {
  TQdbBTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 300; ++k) Insert(k);
  ASSERT_GE(t.GetHeight(), 3);
  t.Flush();
  Item found(kKey);
  const auto find = [&](uint32_t key) {
    return t.Find(NumberItem(key, kKey), found) == kFound ? NumberOf(found) : 0u;
  };
  EXPECT_EQ(find(10), 10u);
  EXPECT_EQ(find(290), 290u);
  ASSERT_TRUE(t.Delete(NumberItem(10, kKey)));
  EXPECT_EQ(find(290), 290u);
  EXPECT_EQ(find(10), 11u);
  ASSERT_TRUE(t.Delete(NumberItem(290, kKey)));
  EXPECT_EQ(find(10), 11u);
  EXPECT_EQ(find(290), 291u);
  t.Undo();
  EXPECT_EQ(find(10), 10u);
  EXPECT_EQ(find(290), 290u);
  t.Update();
  EXPECT_EQ(find(290), 290u);
  EXPECT_EQ(find(10), 10u);
  EXPECT_EQ(Keys().size(), 300u);
}

// Undo drops what was changed since the last flush; the tree keeps no state of its own
// beyond its pages, so it then shows the flushed items (also after growing a level).
TEST_F(BTreeTest, UndoReturnsToTheFlushedTree) {
  TQdbBTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 10; ++k) Insert(k);
  t.Flush();
  for (uint32_t k = 11; k <= 300; ++k) Insert(k);
  ASSERT_TRUE(t.Delete(NumberItem(3, kKey)));
  ASSERT_GT(t.GetHeight(), 1);
  t.Undo();
  EXPECT_EQ(t.GetHeight(), 1);
  EXPECT_EQ(Keys(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  t.Update();
  Insert(0);
  EXPECT_EQ(Keys().size(), 11u);
}

TEST_F(BTreeTest, HeaderAndOwnerBytesInPageZero) {
  NewTree(4096);
  const Item magic = {1, 2, 3, 4, 5, 6};
  files.Storage().ReadPage(0)->CopyFrom(magic, 0, 0, 6);
  tree->WriteUserData(2, Item{9, 8, 7});
  Insert(42);
  TQdbBTree& t = Reopen();
  EXPECT_EQ(t.GetPageSize(), 4096);
  EXPECT_EQ(t.KeySize(), int32_t(kKey));
  Item user(3), owner(6);
  t.ReadUserData(2, user);
  EXPECT_EQ(user, (Item{9, 8, 7}));
  files.Storage().ReadPage(0)->CopyTo(0, owner, 0, 6);
  EXPECT_EQ(owner, magic);
  auto page0 = files.Storage().ReadPage(0);
  EXPECT_EQ(page0->ReadInt32(6), 4096);                // page size
  EXPECT_EQ(page0->ReadInt16(6 + 4), int16_t(kKey));   // key size
  EXPECT_EQ(page0->ReadInt16(6 + 6), int16_t(kKey + 4));
  EXPECT_EQ(page0->ReadInt16(6 + 8), 1);               // height
  EXPECT_EQ(page0->ReadInt32(6 + 10), 1);              // page count
  EXPECT_EQ(page0->ReadInt8(6 + 24 + 2), 9);           // the owner's bytes behind the header
  EXPECT_EQ(Keys(), std::vector<uint32_t>{42});
}

// The oldest layout: a 14-byte header at 0 of 16-bit fields, pages of 16-bit children, and
// the free-list head in the last two bytes of page 0.
TEST_F(BTreeTest, Version3Layout) {
  TQdbBTree& t = NewTree(512, 3, 0);
  EXPECT_EQ(t.GetHeaderSize(), 14);
  EXPECT_EQ(t.Order(), 18);  // (508 div 14) div 2
  for (uint32_t k = 1; k <= 40; ++k) Insert(k);
  for (uint32_t k = 1; k <= 40; ++k) ASSERT_TRUE(t.Delete(NumberItem(k, kKey)));
  TQdbBTree& back = Reopen(3, 0);
  auto page0 = files.Storage().ReadPage(0);
  const int16_t expected[] = {512, int16_t(kKey), int16_t(kKey + 2), 1, 3, 18, 36};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(page0->ReadInt16(2 * i), expected[i]) << i;
  const int16_t freeHead = page0->ReadInt16(510);
  EXPECT_TRUE(freeHead == 2 || freeHead == 3);
  auto freed = files.Storage().ReadPage(freeHead);
  EXPECT_EQ(freed->ReadInt16(2), 0);  // no items; the next free page negated at 0
  EXPECT_EQ(-freed->ReadInt16(0), 5 - freeHead);
  page0.reset();
  freed.reset();
  Insert(99);
  EXPECT_EQ(Keys(), std::vector<uint32_t>{99});
  EXPECT_EQ(back.PageCount(), 3);
}

TEST_F(BTreeTest, PageSizesForACapacity) {
  EXPECT_EQ(TQdbBTree::CalcPageSizeFor(6, 1000, 100), 65536);
  EXPECT_EQ(TQdbBTree::CalcPageSizeFor(6, 12, 1000000), 4096);
  EXPECT_EQ(TQdbBTree::CalcPageSizeFor(3, 12, 10000000), 8192);  // 4096 holds 292 items x 65535
  TQdbBTree& t = NewTree(4096);
  EXPECT_EQ(t.CalcCapacity(), 2147483647);
  TQdbBTree small(files.Storage(), 6, 6, testing_support::BytesLess());
  small.SetItemSize(200);
  EXPECT_EQ(EngineMessageOf([&] { small.New(256, nullptr); }, 98),
            u"Index tree of \"tree.qdbi\": a page of 256 bytes holds no two items of 204 bytes");
  EXPECT_EQ(small.TreeError(), 98);
  EXPECT_THROW(small.New(128, nullptr), EQdbEngine);
}

// A page of 1 MB could take 65535 items of 16 bytes, more than the 16-bit counts hold: the
// order stops at 16383 and such a tree splits, and reads back, like any other.
TEST_F(BTreeTest, LargePagesKeepTheirCountsIn16Bits) {
  TQdbBTree& t = NewTree(1 << 20);
  EXPECT_EQ(t.Order(), 16383);
  for (uint32_t k = 1; k <= 32767; ++k) Insert(k);
  EXPECT_EQ(t.GetHeight(), 2);
  TQdbBTree& reopened = Reopen();
  EXPECT_EQ(reopened.PageCapacity(), 32766);
  EXPECT_EQ(Keys().size(), 32767u);
}

// A step goes on from the leaf position where the last one stopped when that page still holds
// the item there. Changes between the steps, through the walking tree or through another tree
// object on the same file (another session's view of the index), move items, split, merge
// and free leaves and reuse their pages: every step still answers what the items say.
TEST_F(BTreeTest, StepsFollowChangesMadeBetweenThem) {
  constexpr uint32_t kRange = 1200;
  TQdbBTree& t = NewTree(256);
  TQdbBTree other(files.Storage(), 6, 6, testing_support::BytesLess());
  other.Open(nullptr);
  std::mt19937 random(31);
  std::multiset<uint32_t> model;
  for (uint32_t k = 0; k < kRange; k += 1 + random() % 3)
    if (Insert(k)) model.insert(k);
  auto itemOf = [](uint32_t key) { return NumberItem(key, kKey); };
  EXPECT_EQ(testing_support::WalksWhileChanging(t, other, model, kRange, itemOf), "");
  int64_t count, wrong;
  t.Check(count, wrong);
  EXPECT_EQ(count, int64_t(model.size()));
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(t.GetHeight(), 3);
}

// Inside a leaf a step compares once (the order check of its answer); only the steps across
// leaves descend from the root.
TEST_F(BTreeTest, StepsInsideALeafCompareOnce) {
  files.Create(4096);
  testing_support::Counter counter{testing_support::BytesLess()};
  int64_t& calls = counter.calls;
  TQdbBTree t(files.Storage(), 6, 6, testing_support::CountingLess);
  t.SetItemSize(kKey);
  t.New(4096, &counter);
  constexpr uint32_t kItems = 3000;
  for (uint32_t k = 0; k < kItems; ++k) t.Insert(NumberItem(k * 3, kKey));
  ASSERT_GE(t.GetHeight(), 2);
  for (bool forward : {true, false}) {
    Item item(kKey);
    uint32_t steps = 0;
    ASSERT_EQ(forward ? t.FindFirst(item) : t.FindLast(item), kFound);
    calls = 0;
    for (uint32_t expected = forward ? 3 : (kItems - 2) * 3; steps + 1 < kItems; ++steps, forward ? expected += 3 : expected -= 3) {
      ASSERT_EQ(forward ? t.FindNext(Item(item), item) : t.FindPrev(Item(item), item), kFound);
      ASSERT_EQ(NumberOf(item), expected);
    }
    EXPECT_EQ(forward ? t.FindNext(Item(item), item) : t.FindPrev(Item(item), item), kNone);
    EXPECT_LT(calls, 2 * int64_t(steps)) << forward;
  }
}

// A run hands over the items after the one found on its leaf, in order, as many as there is
// room for: the walk by runs, going on from the last item handed over, meets every item once,
// whatever the room (none included), across leaves and inner items alike.
TEST_F(BTreeTest, RunsHandOverTheItemsOfTheLeaf) {
  TQdbBTree& t = NewTree(256);
  for (uint32_t k = 0; k < 900; ++k) Insert(k * 2);
  ASSERT_GE(t.GetHeight(), 3);
  const std::vector<uint32_t> keys = Keys();
  for (size_t room : {0, 1, 5, 64}) {
    std::vector<uint32_t> walked;
    Item item(kKey), following(room * kKey);
    bool handedMore = false;
    for (TQdbTreeFind r = t.FindFirst(item); r == kFound;) {
      walked.push_back(NumberOf(item));
      int32_t count = -1;
      r = t.FindNextRun(Item(item), item, following, count);
      ASSERT_GE(count, 0);
      ASSERT_LE(size_t(count), room);
      if (r != kFound) {
        EXPECT_EQ(count, 0);
        break;
      }
      handedMore = handedMore || count > 0;
      for (int32_t i = 0; i < count; ++i) {
        walked.push_back(NumberOf(item));
        std::copy_n(following.begin() + std::ptrdiff_t(size_t(i) * kKey), kKey, item.begin());
      }
    }
    EXPECT_EQ(walked, keys) << room;
    EXPECT_EQ(handedMore, room > 0) << room;
  }
}

// A walk forwards compares once per step (the order check of its answer) across leaves as
// well: the step from a leaf's last item climbs the path to the separator above it, the step
// from the separator goes down to the first item right of it, neither descending from the
// root. A walk by runs checks each item it hands over once and no more.
TEST_F(BTreeTest, StepsAcrossLeavesFollowThePathWithoutComparingKeys) {
  files.Create(256);
  testing_support::Counter counter{testing_support::BytesLess()};
  TQdbBTree t(files.Storage(), 6, 6, testing_support::CountingLess);
  t.SetItemSize(kKey);
  t.New(256, &counter);
  constexpr uint32_t kItems = 700;
  for (uint32_t k = 0; k < kItems; ++k) t.Insert(NumberItem(k * 2, kKey));
  ASSERT_GE(t.GetHeight(), 3);
  for (size_t room : {0, 6}) {
    Item item(kKey), following(room * kKey);
    ASSERT_EQ(t.FindFirst(item), kFound);
    counter.calls = 0;
    uint32_t met = 1;
    for (;;) {
      int32_t count = 0;
      if (t.FindNextRun(Item(item), item, following, count) != kFound) break;
      ASSERT_EQ(NumberOf(item), met * 2);
      for (int32_t i = 0; i < count; ++i)
        ASSERT_EQ(NumberOf(Item(following.begin() + i * kKey, following.begin() + (i + 1) * kKey)), (met + 1 + i) * 2);
      met += 1 + uint32_t(count);
      if (count > 0) std::copy_n(following.begin() + std::ptrdiff_t(size_t(count - 1) * kKey), kKey, item.begin());
    }
    EXPECT_EQ(met, kItems) << room;
    EXPECT_EQ(counter.calls, int64_t(kItems - 1)) << room;
  }
}

// Walks by runs while the tree changes between the runs, through the walking tree or through
// another tree object on the same file: items inserted and deleted around the walk's place,
// leaves split and merged under the path the walk holds, runs of one key's items (several
// records under one key) spanning leaves. Every run hands over exactly the items that follow
// its item in the tree as it is then.
TEST_F(BTreeTest, RunsAcrossLeavesFollowChangesMadeBetweenThem) {
  // An index item: a key and a record number, both big-endian, so that items of one key
  // follow each other by record number.
  auto itemOf = [](uint64_t entry) {
    Item item = NumberItem(uint32_t(entry >> 32), kKey);
    for (size_t i = 0; i < 4; ++i) item[4 + i] = uint8_t(uint32_t(entry) >> (24 - 8 * i));
    return item;
  };
  auto entryOf = [](TQdbTreeItem item) {
    uint64_t entry = 0;
    for (size_t i = 0; i < 8; ++i) entry = entry << 8 | item[i];
    return entry;
  };
  struct Case {
    const char* name;
    bool byOther;      // the changes made through another tree object
    int inserts;       // items inserted near the walk's place after each run
    int deletes;       // items deleted near it (never the walk's own item)
    uint32_t perKey;   // records under each key
  };
  const Case cases[] = {
      {"unchanged", false, 0, 0, 1},
      {"one key's records spanning leaves", false, 0, 0, 40},
      {"inserts by the walker split leaves", false, 4, 0, 3},
      {"inserts by another tree split leaves", true, 4, 0, 3},
      {"deletes by another tree merge leaves", true, 0, 5, 3},
      {"inserts and deletes by another tree", true, 3, 3, 7},
      {"inserts and deletes by the walker", false, 3, 3, 7},
  };
  for (const Case& c : cases) {
    tree.reset();  // before its file goes
    TQdbBTree& t = NewTree(256);
    TQdbBTree other(files.Storage(), 6, 6, testing_support::BytesLess());
    other.Open(nullptr);
    TQdbBTree& changer = c.byOther ? other : t;
    std::set<uint64_t> model;
    for (uint32_t key = 0; key < 1200 / c.perKey; ++key)
      for (uint32_t record = 1; record <= c.perKey; ++record) {
        const uint64_t entry = uint64_t(key * 4) << 32 | record * 4;
        if (t.Insert(itemOf(entry))) model.insert(entry);
      }
    ASSERT_GE(t.GetHeight(), 3) << c.name;
    std::mt19937 random(7);
    Item item(kKey), following(5 * kKey);
    ASSERT_EQ(t.FindFirst(item), kFound) << c.name;
    uint64_t at = entryOf(item);
    size_t runs = 0;
    for (;; ++runs) {
      // Changes near the walk's place, on both sides of it: the place may move to another
      // leaf, its leaf split or merged away.
      for (int n = 0; n < c.inserts; ++n) {
        const uint64_t entry = at + (uint64_t(random() % 64) << 30) - (uint64_t(16) << 30) + random() % 4 + 1;
        if (changer.Insert(itemOf(entry))) model.insert(entry);
      }
      for (int n = 0; n < c.deletes && !model.empty(); ++n) {
        auto victim = model.lower_bound(at - std::min<uint64_t>(at, uint64_t(16) << 32));
        std::advance(victim, std::min<size_t>(random() % 40, size_t(std::distance(victim, model.end())) - 1));
        if (*victim != at && changer.Delete(itemOf(*victim))) model.erase(victim);
      }
      int32_t count = 0;
      const TQdbTreeFind result = t.FindNextRun(itemOf(at), item, following, count);
      auto expected = model.upper_bound(at);
      if (expected == model.end()) {
        EXPECT_EQ(result, kNone) << c.name << " after " << at;
        break;
      }
      ASSERT_EQ(result, kFound) << c.name << " after " << at;
      ASSERT_EQ(entryOf(item), *expected) << c.name << " after " << at;
      at = *expected;
      for (int32_t i = 0; i < count; ++i) {
        ASSERT_NE(++expected, model.end()) << c.name;
        ASSERT_EQ(entryOf(std::span(following).subspan(size_t(i) * kKey, kKey)), *expected) << c.name << " in a run after " << at;
        at = *expected;
      }
    }
    EXPECT_GT(runs, 100u) << c.name;
    int64_t count, wrong;
    t.Check(count, wrong);
    EXPECT_EQ(count, int64_t(model.size())) << c.name;
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

// Damaged pages give the engine's error naming the fault; nothing reads past a page and no
// walk runs forever.
TEST_F(BTreeTest, DamagedPagesAreReportedNotFollowed) {
  TQdbBTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 200; ++k) Insert(k);
  ASSERT_GE(t.GetHeight(), 2);
  Item item(kKey);
  auto page = files.Storage().CreatePageSite();
  const std::u16string prefix = u"Index \"tree.qdbi\" is corrupt and must be deleted: ";

  page->LoadPage(1);
  const int32_t child = page->ReadInt32(0);
  page->WriteInt16(4, 500);  // item count beyond the page
  EXPECT_EQ(EngineMessageOf([&] { t.Find(NumberItem(5, kKey), item); }, 95),
            prefix + u"page 1 holds 500 items (at most 14 fit)");
  page->WriteInt16(4, 1);
  page->WriteInt32(0, 9999);  // a child outside the tree
  EXPECT_EQ(EngineMessageOf([&] { t.FindFirst(item); }, 95), prefix + u"page 1 names child page 9999");
  EXPECT_EQ(EngineMessageOf([&] { t.Find(NumberItem(0, kKey), item); }, 95), prefix + u"page 1 names child page 9999");
  page->WriteInt32(0, 1);  // the root as its own child
  EXPECT_EQ(EngineMessageOf([&] { t.Find(NumberItem(0, kKey), item); }, 95), prefix + u"page 1 lies twice on one path");
  int64_t count, wrong;
  EXPECT_EQ(EngineMessageOf([&] { t.Check(count, wrong); }, 95), prefix + u"page 1 is reached twice");
  page->WriteInt32(0, child);

  // An empty leaf below the root: the check refuses it as the walk to the first item does.
  int32_t leaf = 1;
  for (int32_t level = 1; level < t.GetHeight(); ++level) {
    page->LoadPage(leaf);
    leaf = page->ReadInt32(0);
  }
  page->LoadPage(leaf);
  const int16_t leafCount = page->ReadInt16(4);
  page->WriteInt16(4, 0);
  const std::u16string emptyLeaf = prefix + u"leaf page " + Utf8ToUtf16(std::to_string(leaf)) + u" is empty";
  EXPECT_EQ(EngineMessageOf([&] { t.FindFirst(item); }, 95), emptyLeaf);
  EXPECT_EQ(EngineMessageOf([&] { t.Check(count, wrong); }, 95), emptyLeaf);
  page->WriteInt16(4, leafCount);
  // A leaf item naming a child, which a split would hand on to a new page.
  page->WriteInt32(6, 5);
  EXPECT_EQ(EngineMessageOf([&] { t.Check(count, wrong); }, 95),
            prefix + u"item 1 of leaf page " + Utf8ToUtf16(std::to_string(leaf)) + u" names child page 5");
  page->WriteInt32(6, 0);
  page->LoadPage(1);

  auto header = files.Storage().ReadPage(0);
  header->WriteInt16(6 + 8, 31);  // height
  EXPECT_EQ(EngineMessageOf([&] { t.FindLast(item); }, 95), prefix + u"tree height 31");
  header->WriteInt16(6 + 8, 3);
  header->WriteInt32(6 + 10, 5000);  // more pages than the file holds
  header->WriteInt32(6 + 18, 0);
  page.reset();
  header.reset();
  tree->Close();
  tree.reset();
  files.Storage().Flush();
  files.Reopen();
  TQdbBTree reopened(files.Storage(), 6, 6, testing_support::BytesLess());
  EXPECT_EQ(EngineMessageOf([&] { reopened.Open(nullptr); }, 95).rfind(prefix + u"the tree has 5000 pages, the file only", 0), 0u);
  EXPECT_FALSE(reopened.IsOpen());
  EXPECT_EQ(reopened.TreeError(), 2);
}

// A leaf holding an item twice would send a walk round for ever (the step from the first of
// the two lands on the second, which leads back to the first): that step is refused.
TEST_F(BTreeTest, AWalkOntoAnItemStoredTwiceIsRefused) {
  TQdbBTree& t = NewTree(256);
  for (uint32_t k = 1; k <= 5; ++k) Insert(k);
  ASSERT_EQ(t.GetHeight(), 1);
  // Item 3 of the root leaf (key 3) gets the key of item 2.
  auto page = files.Storage().CreatePageSite();
  page->LoadPage(1);
  const Item two = NumberItem(2, kKey);
  for (size_t b = 0; b < kKey; ++b) page->WriteInt8(6 + 2 * (4 + kKey) + 4 + b, int8_t(two[b]));
  Item item(kKey);
  ASSERT_EQ(t.FindNext(NumberItem(1, kKey), item), kFound);
  ASSERT_EQ(NumberOf(item), 2u);
  EXPECT_EQ(EngineMessageOf([&] { t.FindNext(Item(item), item); }, 95),
            u"Index \"tree.qdbi\" is corrupt and must be deleted: items out of order or stored twice");
  // A run from item 1 holding the second one among the items it hands over refuses as well.
  Item following(4 * kKey);
  int32_t count = 0;
  EXPECT_EQ(EngineMessageOf([&] { t.FindNextRun(NumberItem(1, kKey), item, following, count); }, 95),
            u"Index \"tree.qdbi\" is corrupt and must be deleted: items out of order or stored twice");
}

}  // namespace
