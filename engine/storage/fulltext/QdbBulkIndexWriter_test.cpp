#include "engine/storage/fulltext/QdbBulkIndexWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/indexes/QdbBTree.h"
#include "engine/storage/sessions/QdbServices.h"
#include "testing/QdbTreeFixture.h"
#include "testing/TempDir.h"

namespace {

using testing_support::Item;
using testing_support::NumberItem;

class BulkIndexWriterTest : public ::testing::Test {
protected:
  BulkIndexWriterTest() {
    fileSystem.SetBaseDirectory(dir.path16());
    pageManager.RegisterClient(1, 4096);
  }

  // An empty index of level 6: a B-tree of 8-byte items, or a B+-tree of items of up to 40.
  std::unique_ptr<TQdbIndexFile> Create(const std::u16string& name, bool bPlus) {
    auto index = std::make_unique<TQdbIndexFile>(
        &services, 6, std::make_unique<TQdbClientStorage>(pageManager, fileSystem, 1, nullptr));
    index->SetName(name);
    index->SetFileName(dir.path16() + u"/" + name + u".qdbi");
    index->SetCompareFunction(testing_support::BytesLess());
    auto def = std::make_unique<TQdbSortDef>(name);
    def->AddLevel(TQdbSortItem{uint8_t(bPlus ? ctWideString : ctLongInt), 1, int16_t(bPlus ? 36 : 4), true});
    def->IsVarSize = bPlus;
    def->FSize = bPlus ? 40 : 8;
    EXPECT_EQ(index->SetIndexDefinition(std::move(def)), TQdbEngineResult::Success());
    EXPECT_EQ(index->NewStorage(6, index->CalcPageSizeForCapacity(100)), TQdbEngineResult::Success());
    return index;
  }
  // The items of the index in key order.
  static std::vector<Item> Walk(TQdbIndexFile& index) {
    std::vector<Item> items;
    Item item(size_t(index.IndSize()), 0);
    for (TQdbIndexSearch found = index.Erster_Index(item); found.Found(); found = index.Naechster_Index(item))
      items.push_back(item);
    return items;
  }

  testing_support::TempDir dir;
  TvnOSFileSystem fileSystem;
  TQdbPageManager pageManager;
  TQdbServices services{1};
};

TEST_F(BulkIndexWriterTest, KeptItemsWrittenInBulkMakeTheIndexTheOneByOneInsertsMake) {
  for (bool bPlus : {false, true}) {
    SCOPED_TRACE(bPlus ? "B+-tree" : "B-tree");
    // Distinct keys in no order, of several sizes in the B+-tree, and one item twice.
    std::vector<Item> items;
    for (uint32_t key = 1; key <= 5000; ++key) items.push_back(NumberItem(key * 7919 % 10007, bPlus ? 8 + key % 29 : 8));
    items.push_back(items[17]);
    std::shuffle(items.begin(), items.end(), std::mt19937(41));

    auto bulk = Create(u"Bulk", bPlus);
    bulk->BeginDeferredInsert();
    for (const Item& item : items) ASSERT_EQ(bulk->Add_Index(item), TQdbEngineResult::Success());
    // Kept, not inserted: searches do not see them, and the index waits for its rebuild.
    EXPECT_EQ(bulk->ItemCount(), 0);
    EXPECT_TRUE(bulk->NeedsRebuild());
    const std::vector<std::vector<uint8_t>> sorted = bulk->EndDeferredInsert();
    ASSERT_EQ(sorted.size(), items.size());
    TQdbBulkIndexWriter writer;
    writer.InitIndex(*bulk);
    for (const std::vector<uint8_t>& item : sorted) writer.DoAddIndex(item);
    writer.ExitIndex();
    EXPECT_FALSE(bulk->NeedsRebuild());

    auto oneByOne = Create(u"OneByOne", bPlus);
    std::sort(items.begin(), items.end());
    for (const Item& item : items) ASSERT_TRUE(oneByOne->Add_Index(item).Succeeded());

    EXPECT_EQ(Walk(*bulk), Walk(*oneByOne));
    EXPECT_EQ(bulk->ItemCount(), oneByOne->ItemCount());
    // The same walk in both, the twice-given item counted alike (a B+-tree keeps both).
    int64_t count = 0, wrong = 0, expectedCount = 0, expectedWrong = 0;
    bulk->Check(count, wrong);
    oneByOne->Check(expectedCount, expectedWrong);
    EXPECT_EQ(count, expectedCount);
    EXPECT_EQ(wrong, expectedWrong);
    // The B-tree's pages are at least as full as ascending inserts, which fill their pages,
    // leave them.
    if (!bPlus) {
      EXPECT_LE(bulk->Tree()->GetSize(), oneByOne->Tree()->GetSize());
    }
  }
}

}  // namespace
