/*
 * Runs index files against real files in a temporary directory, from defining and writing them to
 * reopening, damaging and refusing them. The fixture holds the services, page manager and file
 * system that its indexes refer to; a test first makes an index, then either opens an existing
 * file or gives a definition and writes new storage. Most tests use one file name, so an index is
 * closed before its bytes are read and the file is removed before the next case of a loop. The
 * items are built by hand and ordered by a comparison of the tests' own, so the expected orders
 * follow from record numbers and keys alone.
 */
#include "engine/storage/indexes/QdbIndexFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "engine/storage/indexes/QdbBTree.h"
#include "engine/storage/sessions/QdbServices.h"
#include "testing/QdbTreeFixture.h"
#include "testing/TempDir.h"

namespace {

using testing_support::Item;
using testing_support::NumberItem;
using testing_support::NumberOf;

// Items compare by their bytes after the record number, then by the record number (as the
// relation orders them): a big-endian number key makes the byte order the numeric one.
bool KeyThenRecordLess(TQdbTreeItem x, TQdbTreeItem y, bool& unique, TStrCmpOptions, const void*) {
  // Both items need at least their four record number bytes: the sizes are unsigned, so a shorter
  // one would wrap the length to a huge value.
  const int c = std::memcmp(x.data() + 4, y.data() + 4, std::min(x.size(), y.size()) - 4);
  // Where the common bytes agree, the shorter item sorts first and counts as a different key, so
  // unique stays as it was.
  if (c != 0 || x.size() != y.size()) return c < 0 || (c == 0 && x.size() < y.size());
  // Reached with identical key bytes only. Records 1 and 2 under key 10 clear unique, and 1 sorts
  // first.
  unique = false;
  return DateiVerweis(x) < DateiVerweis(y);
}

// An item: record number, then `key` big-endian in a key of `keySize` bytes.
Item IndexItem(int32_t recordNo, uint32_t key, size_t keySize = 4) {
  Item item = NumberItem(key, keySize);
  // Four zero bytes in front make the room that the record number is then written into; without
  // them it would overwrite the key.
  item.insert(item.begin(), 4, 0);
  SetDateiVerweis(item, recordNo);
  return item;
}

// Levels alternate their last flag, so that three levels carry both values through the file. The
// item size is the record number plus four bytes a level: 4 + 4 * 3 = 16.
std::unique_ptr<TQdbSortDef> IntDefinition(int levels = 1) {
  auto def = std::make_unique<TQdbSortDef>(u"Number");
  for (int i = 0; i < levels; ++i) def->AddLevel(TQdbSortItem{uint8_t(ctLongInt), int16_t(i + 1), 4, i % 2 == 1});
  def->IsUnique = true;
  def->FSize = 4 + 4 * levels;
  return def;
}

// A variable-size text definition whose items reach `itemSize` bytes.
std::unique_ptr<TQdbSortDef> TextDefinition(int32_t itemSize) {
  auto def = std::make_unique<TQdbSortDef>(u"Title");
  // The record number takes four bytes of the item, so items of 44 bytes leave 40 for the text
  // level.
  def->AddLevel(TQdbSortItem{uint8_t(ctWideString), 1, int16_t(itemSize - 4), true});
  def->IsVarSize = true;
  def->FSize = itemSize;
  return def;
}

class IndexFileTest : public ::testing::Test {
protected:
  IndexFileTest() {
    fileSystem.SetBaseDirectory(dir.path16());
    pageManager.RegisterClient(1, 4096);
  }

  // Answers an index that has neither a definition nor an open file: the caller goes on with Open,
  // or with SetIndexDefinition and NewStorage.
  std::unique_ptr<TQdbIndexFile> MakeIndex(int16_t version, std::u16string fileName = u"Books!Number.qdbi") {
    auto index = std::make_unique<TQdbIndexFile>(
        &services, version, std::make_unique<TQdbClientStorage>(pageManager, fileSystem, 1, nullptr));
    index->SetName(u"Number");
    index->SetFileName(dir.path16() + u"/" + fileName);
    // Set before either path goes on, so that a new tree and a reopened one are ordered alike.
    index->SetCompareFunction(KeyThenRecordLess);
    return index;
  }
  // The definition goes in first, because the page size and the kind of tree follow from it. The
  // checks are EXPECT, as a fatal ASSERT cannot be used in a function that returns a value; after
  // a failure the index is still handed back.
  std::unique_ptr<TQdbIndexFile> Create(int16_t version, std::unique_ptr<TQdbSortDef> def) {
    auto index = MakeIndex(version);
    EXPECT_EQ(index->SetIndexDefinition(std::move(def)), TQdbEngineResult::Success());
    EXPECT_EQ(index->NewStorage(version, index->CalcPageSizeForCapacity(100)), TQdbEngineResult::Success());
    return index;
  }
  // Narrows the name character by character, which holds for plain ASCII names. A file that cannot
  // be opened gives an empty vector.
  std::vector<uint8_t> FileBytes(const std::u16string& name = u"Books!Number.qdbi") {
    std::ifstream in(dir.file(std::string(name.begin(), name.end())), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WriteFileBytes(const std::vector<uint8_t>& bytes) {
    // The stream is a temporary: it replaces the old content and is closed at the end of this
    // statement, so the bytes are in the file before a test opens it.
    std::ofstream(dir.file("Books!Number.qdbi"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Members are destroyed in reverse order, so the directory object outlives the file system and
  // page manager that work in it.
  testing_support::TempDir dir;
  TvnOSFileSystem fileSystem;
  TQdbPageManager pageManager;
  TQdbServices services{1};
};

TEST_F(IndexFileTest, TheTreeKindAndMagicFollowTheLevelAndTheDefinition) {
  struct Case {
    int16_t version;
    bool text;
    uint32_t magic;  // 0: none, the tree header at 0
  };
  for (const Case& c : {Case{6, false, TQdbIndexFile::kBTreeMagic}, Case{6, true, TQdbIndexFile::kBPlusMagic},
                        Case{4, false, TQdbIndexFile::kBTreeMagic}, Case{3, false, 0}}) {
    SCOPED_TRACE(c.version);
    auto index = Create(c.version, c.text ? TextDefinition(40) : IntDefinition(3));
    EXPECT_EQ(dynamic_cast<TQdbBPlusTree*>(index->Tree()) != nullptr, c.text);
    // IndexItem adds four bytes of record number to the key, so a key of the item size less four
    // fills the item exactly.
    EXPECT_EQ(index->Add_Index(IndexItem(7, 1, size_t(index->IndSize() - 4))), TQdbEngineResult::Success(1));
    ASSERT_EQ(index->Flush(), TQdbEngineResult::Success());
    ASSERT_EQ(index->Close(), TQdbEngineResult::Success());
    const std::vector<uint8_t> bytes = FileBytes();
    if (c.magic != 0) {
      EXPECT_EQ(TvnMemory::ReadUInt32(bytes, 0), c.magic);
      EXPECT_EQ(TvnMemory::ReadInt16(bytes, 4), c.version);
    } else {
      EXPECT_EQ(TvnMemory::ReadInt16(bytes, 0), 4096);  // the old B-tree header's page size
    }

    // A fresh index without a definition, so the definition compared below can come from the file
    // only.
    auto reopened = MakeIndex(c.version);
    ASSERT_EQ(reopened->Open(), TQdbEngineResult::Success()) << std::string(services.LastErrorMsg().begin(), services.LastErrorMsg().end());
    EXPECT_EQ(reopened->Version(), c.version);  // a file without magic: the table's level
    EXPECT_EQ(reopened->ItemCount(), 1);
    const TQdbSortDef& def = *reopened->IndexDef();
    // Built again, since Create took ownership of the definition that was written.
    const std::unique_ptr<TQdbSortDef> written = c.text ? TextDefinition(40) : IntDefinition(3);
    EXPECT_TRUE(SortDefsEqual(def, *written));
    EXPECT_EQ(def.FSize, written->FSize);
    EXPECT_EQ(def.IsVarSize, c.text);
    reopened->Close();
    std::remove(dir.file("Books!Number.qdbi").c_str());
  }
}

TEST_F(IndexFileTest, TheItemCountFollowsRealChangesOnly) {
  auto index = Create(6, IntDefinition());
  EXPECT_EQ(index->Add_Index(IndexItem(1, 10)), TQdbEngineResult::Success(1));
  EXPECT_EQ(index->Add_Index(IndexItem(1, 10)), TQdbEngineResult::Success(0));  // the B-tree keeps one of equal items
  // Another record under key 10 is another item, because the comparison falls back on the record
  // number. Add_Index takes it although the definition is marked unique.
  EXPECT_EQ(index->Add_Index(IndexItem(2, 10)), TQdbEngineResult::Success(1));
  EXPECT_EQ(index->ItemCount(), 2);
  EXPECT_EQ(index->Loesche_Index(IndexItem(3, 10)), TQdbEngineResult::Success(0));  // not there
  EXPECT_EQ(index->ItemCount(), 2);
  EXPECT_EQ(index->Loesche_Index(IndexItem(1, 10)), TQdbEngineResult::Success(1));
  EXPECT_EQ(index->ItemCount(), 1);
  int64_t count = 0, wrong = 0;
  // Sets the count Check reports against the one ItemCount keeps: of records 1 and 2 only 2 is
  // left.
  index->Check(count, wrong);
  EXPECT_EQ(count, 1);
  index->Clear_Index();
  EXPECT_EQ(index->ItemCount(), 0);
}

TEST_F(IndexFileTest, NavigationFindsItemsInKeyThenRecordOrder) {
  for (bool text : {false, true}) {
    SCOPED_TRACE(text);
    // Both definitions give items of 8 bytes, so the same items and expectations serve both kinds
    // of tree.
    auto index = Create(6, text ? TextDefinition(8) : IntDefinition());
    TQdbLongIndexInfo item = index->GetWorkInfo(0);
    EXPECT_TRUE(index->Erster_Index(item).None());
    for (auto [rec, key] : {std::pair{5, 30u}, {1, 10u}, {4, 20u}, {2, 20u}}) index->Add_Index(IndexItem(rec, key));
    std::vector<int32_t> forward;
    // Each step starts from the item the last one left in the buffer. Keys 10, 20, 20, 30 belong
    // to records 1, 2, 4, 5, in that order.
    for (TQdbIndexSearch r = index->Erster_Index(item); r.Found(); r = index->Naechster_Index(item)) forward.push_back(DateiVerweis(item));
    EXPECT_EQ(forward, (std::vector<int32_t>{1, 2, 4, 5}));
    ASSERT_TRUE(index->Letzter_Index(item).Found());
    EXPECT_EQ(DateiVerweis(item), 5);
    ASSERT_TRUE(index->Vorheriger_Index(item).Found());
    EXPECT_EQ(DateiVerweis(item), 4);
    // Record number 0 sorts before the real records of key 20, so the search lands on the first of
    // them, record 2, and not on 4.
    Item search = IndexItem(0, 20);
    std::copy(search.begin(), search.end(), item.begin());
    ASSERT_TRUE(index->Suche_Index(item).Found());
    EXPECT_EQ(DateiVerweis(item), 2);  // the first item of the key
    // Key 40 lies beyond the largest key, 30, and a search answers none when nothing sorts at or
    // after the item.
    search = IndexItem(0, 40);
    std::copy(search.begin(), search.end(), item.begin());
    EXPECT_TRUE(index->Suche_Index(item).None());
    index->Close();
    std::remove(dir.file("Books!Number.qdbi").c_str());
  }
}

// A heap table's delete moves its last record into the place freed: the index loses the
// deleted record's item and renumbers the last one's. In a unique B-tree the renumbered item
// always takes its own place (one descent, no neighbour compared, on an inner page too); in a
// unique B+-tree too, but for an item at a leaf's edge that a separator above copies, which
// is inserted again (answered 1) so that the separator keeps its order; in
// runs of equal keys, short ones (within a leaf) and long ones (over many leaves), it keeps
// its place where its new number keeps its order, else moves on its leaf or, answered 1, is
// inserted again. Either way the tree stays in order and finds every record's item.
TEST_F(IndexFileTest, ARenumberedItemKeepsItsPlaceOrMovesWithinItsRunOfEqualKeys) {
  struct Case {
    const char* name;
    bool text;             // a B+-tree of 44-byte items, else a B-tree of 8-byte ones
    bool unique;
    uint32_t distinctKeys;  // 0: every record its own key
  };
  const Case cases[] = {
      {"unique B-tree", false, true, 0},        {"unique B+-tree", true, true, 0},
      {"short runs, B-tree", false, false, 300}, {"short runs, B+-tree", true, false, 300},
      {"long runs, B-tree", false, false, 3},    {"long runs, B+-tree", true, false, 3},
  };
  constexpr uint32_t kRecords = 4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TQdbSortDef> def = c.text ? TextDefinition(44) : IntDefinition();
    def->IsUnique = c.unique;
    auto index = MakeIndex(6);
    index->SetCompareFunction(KeyThenRecordLess, true);
    ASSERT_EQ(index->SetIndexDefinition(std::move(def)), TQdbEngineResult::Success());
    ASSERT_EQ(index->NewStorage(6, index->CalcPageSizeForCapacity(100)), TQdbEngineResult::Success());
    const size_t keySize = size_t(index->IndSize() - 4);
    // keys[n - 1]: the key of record n.
    std::vector<uint32_t> keys;
    for (uint32_t n = 1; n <= kRecords; ++n) {
      // 7919 and 4000 have no common factor, so the products modulo 4000 give each key from 0 to
      // 3999 once, in scattered order: 3919, 3838 and so on. Otherwise the keys repeat: 300 of
      // them give runs of 13 or 14 records, 3 give runs of 1333 or 1334.
      keys.push_back(c.distinctKeys == 0 ? (n * 7919) % kRecords : n % c.distinctKeys);
      ASSERT_EQ(index->Add_Index(IndexItem(int32_t(n), keys.back(), keySize)), TQdbEngineResult::Success(1));
    }
    // With one level there would be no inner pages and no separators, and the cases about them
    // would test nothing.
    ASSERT_GE(index->Tree()->GetHeight(), 2);
    // A fixed seed repeats the same deletions on every run.
    std::mt19937 random(2024);
    std::map<int32_t, int> answers;
    while (keys.size() > kRecords / 2) {
      const int32_t recNo = int32_t(1 + random() % keys.size()), last = int32_t(keys.size());
      // The deleted item has to go first: where both records share a key, the renumbered item
      // would equal the one still stored.
      ASSERT_EQ(index->Loesche_Index(IndexItem(recNo, keys[size_t(recNo - 1)], keySize)), TQdbEngineResult::Success(1));
      if (recNo != last) {
        const uint32_t key = keys.back();
        // The last record's item keeps its key and takes the freed number. With 4000 records and
        // record 17 deleted, item 4000 becomes item 17.
        const TQdbEngineResult replaced = index->Replace_Index(IndexItem(last, key, keySize), IndexItem(recNo, key, keySize));
        ASSERT_TRUE(replaced.Succeeded());
        ++answers[replaced.Value()];
        // Answer 2 means the new item is stored already; after 1 the old one is only taken out,
        // and the index would lack this record unless it were added here.
        if (replaced.Value() != 2)
          ASSERT_EQ(index->Add_Index(IndexItem(recNo, key, keySize)), TQdbEngineResult::Success(1));
        keys[size_t(recNo - 1)] = key;
      }
      // Also drops the key when the last record itself was deleted and nothing had to be
      // renumbered.
      keys.pop_back();
    }
    EXPECT_EQ(answers[0], 0);
    if (c.unique && !c.text) EXPECT_EQ(answers[1], 0);
    // The last record has the highest number of its run and moves to a random lower one, which in
    // a run of over a thousand items often lies on another leaf.
    if (c.distinctKeys == 3) EXPECT_GT(answers[1], 0);  // items that left their leaf
    EXPECT_GT(answers[2], 0);
    int64_t count = 0, wrong = 0;
    index->Check(count, wrong);
    EXPECT_EQ(count, int64_t(keys.size()));
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(index->ItemCount(), int32_t(keys.size()));
    EXPECT_FALSE(index->NeedsRebuild());
    TQdbLongIndexInfo found = index->GetWorkInfo(0);
    for (uint32_t n = 1; n <= keys.size(); ++n) {
      const Item item = IndexItem(int32_t(n), keys[n - 1], keySize);
      // The search starts from the complete item, record number included, so the first item at or
      // after it must match byte for byte.
      std::copy(item.begin(), item.end(), found.begin());
      ASSERT_TRUE(index->Suche_Index(found).Found()) << n;
      ASSERT_TRUE(std::equal(item.begin(), item.end(), found.begin())) << n;
    }
    index->Close();
    std::remove(dir.file("Books!Number.qdbi").c_str());
  }
}

// The callback is a plain function without a context argument, so what it records has to be
// global. A test resets the call count before its run.
int32_t gProgress[8][2];
int gProgressCalls = 0;
int16_t RecordProgress(int32_t done, int32_t total) {
  // Calls past the eighth are counted but not stored: too many show up in the count and do not
  // write beyond the array.
  if (gProgressCalls < 8) {
    gProgress[gProgressCalls][0] = done;
    gProgress[gProgressCalls][1] = total;
  }
  ++gProgressCalls;
  return 0;
}

TEST_F(IndexFileTest, BulkInsertReportsProgressEveryThousandItems) {
  auto index = Create(6, IntDefinition());
  uint32_t next = 0;
  gProgressCalls = 0;
  const TQdbEngineResult result = index->BulkInsert(
      2500,
      [&](TQdbLongIndexInfo item, int32_t& size) {
        // Answering false ends the delivery; by then items 1 to 2500 with keys 0 to 2499 have been
        // handed over.
        if (next == 2500) return false;
        const Item made = IndexItem(int32_t(next + 1), next);
        ++next;
        std::copy(made.begin(), made.end(), item.begin());
        size = int32_t(made.size());
        return true;
      },
      RecordProgress);
  EXPECT_EQ(result, TQdbEngineResult::Success());
  EXPECT_EQ(index->ItemCount(), 2500);
  ASSERT_EQ(gProgressCalls, 4);
  // One call at the start, one after each full thousand and one at the end, which here falls on a
  // half thousand.
  const int32_t expected[4][2] = {{0, 2500}, {1000, 2500}, {2000, 2500}, {2500, 2500}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gProgress[i][0], expected[i][0]);
    EXPECT_EQ(gProgress[i][1], expected[i][1]);
  }
  // An engine error of the delivery is recorded and answered.
  EXPECT_EQ(index->BulkInsert(
                1,
                [](TQdbLongIndexInfo, int32_t&) -> bool {
                  throw EQdbEngine(TQdbEngineCode::RecordNotFound);
                },
                nullptr),
            TQdbEngineCode::RecordNotFound);
  EXPECT_EQ(services.LastErrorCode(), EngineCodeNumber(TQdbEngineCode::RecordNotFound));
}

TEST_F(IndexFileTest, LargeVariableSizeItemsGetPagesThatHoldThemAndTooLargeOnesNoFile) {
  auto index = Create(6, TextDefinition(6000));
  EXPECT_EQ(index->Tree()->GetPageSize(), 32768);
  // 5996 bytes of key and four of record number make 6000, the largest item this definition
  // allows.
  Item big = IndexItem(3, 77, 5996);
  EXPECT_EQ(index->Add_Index(big), TQdbEngineResult::Success(1));
  index->Flush();
  index->Close();
  auto reopened = MakeIndex(6);
  ASSERT_EQ(reopened->Open(), TQdbEngineResult::Success());
  EXPECT_EQ(reopened->Tree()->GetPageSize(), 32768);
  TQdbLongIndexInfo found = reopened->GetWorkInfo(0);
  ASSERT_TRUE(reopened->Erster_Index(found).Found());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), found.begin()));
  reopened->Close();

  // A file name of its own, since the last check wants no such file and the first index has left
  // its file in place.
  auto tooLarge = MakeIndex(6, u"Books!Huge.qdbi");
  // The definition itself is accepted; the size is refused only when storage is to be made for it,
  // before a file exists.
  ASSERT_EQ(tooLarge->SetIndexDefinition(TextDefinition(9000)), TQdbEngineResult::Success());
  EXPECT_EQ(tooLarge->NewStorage(6, 4096), TQdbEngineCode::IndexDataTooLarge);
  EXPECT_EQ(services.LastErrorCode(), 11);
  EXPECT_FALSE(fileSystem.FileExists(dir.path16() + u"/Books!Huge.qdbi"));
}

TEST_F(IndexFileTest, DefinitionLevelLimitsByVersion) {
  EXPECT_EQ(MakeIndex(3)->SetIndexDefinition(IntDefinition(11)), TQdbEngineCode::TooManyIndexLevels);
  auto many = std::make_unique<TQdbSortDef>(u"Many");
  // 256 levels are one more than a single byte could count.
  for (int i = 0; i < 256; ++i) many->AddLevel(TQdbSortItem{uint8_t(ctByte), 1, 1, false});
  EXPECT_EQ(MakeIndex(6)->SetIndexDefinition(std::move(many)), TQdbEngineResult::Success());
}

TEST_F(IndexFileTest, MissingAndDamagedFilesMarkTheIndexLost) {
  auto missing = MakeIndex(6);
  EXPECT_EQ(missing->Open(), TQdbEngineCode::FileNotFoundOrAccessDenied);
  EXPECT_TRUE(missing->IsLost);

  {
    auto index = Create(6, IntDefinition());
    index->Flush();
    index->Close();
  }
  const std::vector<uint8_t> good = FileBytes();
  // Keeps the offsets patched below, 44 at most, inside the file.
  ASSERT_GT(good.size(), 64u);
  struct Damage {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // Offsets: magic at 0, version at 4, B-tree header at 6 (page size at 6, key size at 10),
  // definition at 30 (level count at 37, item size after the level at 44).
  for (const Damage& d : {Damage{"no magic", 0, 0x11}, Damage{"version", 4, 9}, Damage{"page size", 9, 0x7F},
                          Damage{"key size", 10, 99}, Damage{"level count", 38, 0x7F},
                          Damage{"item size", 44, 0}}) {
    SCOPED_TRACE(d.what);
    // Starts from the good bytes each time, so that exactly one damaged field is behind the
    // refusal. Bytes 9 and 38 are high bytes of their little-endian numbers: 0x7F there makes a
    // page size above two billion and a level count above 32000.
    std::vector<uint8_t> bytes = good;
    bytes[d.offset] = d.value;
    WriteFileBytes(bytes);
    auto index = MakeIndex(6);
    EXPECT_EQ(index->Open(), TQdbEngineCode::InconsistentIndexDefinition);
    EXPECT_TRUE(index->IsLost);
    EXPECT_FALSE(index->IsOpen);
  }
}

TEST_F(IndexFileTest, NamesCompareWithoutTheIndexExtension) {
  EXPECT_EQ(StripIndexExtension(u"Title.QDBI"), u"Title");
  EXPECT_EQ(StripIndexExtension(u"Title.ind"), u"Title");
  // An extension other than the two index ones is part of the name and stays, which is why
  // Title.bak is not the same name as Title below.
  EXPECT_EQ(StripIndexExtension(u"Title.bak"), u"Title.bak");
  auto index = MakeIndex(6);
  index->SetName(u"Title");
  EXPECT_TRUE(index->IsSameName(u"Title.QDBI"));
  EXPECT_TRUE(index->IsSameName(u"TITLE"));
  EXPECT_FALSE(index->IsSameName(u"Title.bak"));
}

}  // namespace
