/*
 * Runs the full-text index against real files and dictionary tables, from buffered words to stored
 * items, searches, reopened files and refusals. The fixture holds the current index in index_, and
 * its helpers for inserting, reading items and searching work on that one, so a test that reopens
 * a file moves the new object there. Changes follow the same order throughout: StartScan, one of
 * the string calls, then ApplyScan. Expected column values are bit masks by position in the column
 * list, not column numbers.
 */
#include "engine/storage/fulltext/QdbFTIndex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "testing/QdbFullTextTables.h"

namespace {


// Word ids start far above the small record numbers used here, so code that confuses the two gets
// a visibly wrong value.
constexpr int32_t kFirstWordId = 100;

class FullTextIndexTest : public ::testing::Test, public testing_support::FullTextTables {
protected:
  // A new index file over columns of a table of level (the dictionary made before).
  TQdbFulltextIndex& NewIndex(int16_t level, TQdbColumnNoList columns, TQdbBaseTable& dictionary) {
    // Columns and dictionary name are set before NewFile because they are written into the file
    // and the columns fix the item size. The dictionary object is not stored, so it can follow.
    index_ = MakeIndex(level);
    index_->SetColumns(std::move(columns));
    index_->SetDictionaryName(u"Words");
    index_->NewFile();
    index_->SetDictionary(std::make_unique<TQdbRelationDictionary>(dictionary));
    return *index_;
  }
  std::unique_ptr<TQdbFulltextIndex> MakeIndex(int16_t level) {
    // The index is still closed. As the file name is the same for each call, a second object can
    // open what the first one wrote.
    auto index = std::make_unique<TQdbFulltextIndex>(
        u"Text", std::make_unique<TQdbClientStorage>(pageManager, fileSystem, 1, nullptr), level);
    index->SetFileName(FileName());
    return index;
  }
  std::u16string FileName() const { return dir.path16() + u"/Books!Text.qdbf"; }
  std::vector<uint8_t> FileBytes() const {
    std::ifstream in(dir.file("Books!Text.qdbf"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Scans the texts (column, text) of a record with +1 and applies the scan.
  void Insert(int32_t recordNo, const TQdbBlobDataList& texts) {
    index_->StartScan();
    index_->InsertStrings(texts, recordNo);
    index_->ApplyScan();
  }
  int32_t IdOf(TQdbBaseTable& dictionary, std::u16string_view word) {
    // A separate dictionary object over the same table shows what was really stored there,
    // independent of the one the index owns. It gives 0 for an unknown word.
    TQdbRelationDictionary words(dictionary);
    return words.FindWordId(word);
  }
  // The item of (word, record): frequency and columns; frequency 0 when there is none.
  TQdbFullTextItem Item(TQdbBaseTable& dictionary, std::u16string_view word, int32_t recordNo) {
    const int32_t id = IdOf(dictionary, word);
    TQdbFullTextItem item;
    // Both ids are compared as well, so a neighbouring item cannot pass for the one wanted.
    if (id == 0 || !index_->FindItem(id, recordNo, item) || item.WordId != id || item.RecordNo != recordNo) return {};
    return item;
  }
  std::vector<int32_t> Found(std::u16string_view expression, uint64_t mask = kAllFullTextColumns) {
    // The result covers records 1 to 20, so tests that search must keep their record numbers in
    // that range.
    TQdbFulltextResult result(20);
    index_->Search(expression, mask, result);
    std::vector<int32_t> set;
    for (int32_t n = 1; n <= 20; ++n)
      if (result.IsIncluded(n)) set.push_back(n);
    TQdbBookmarkList bookmarks;
    index_->Search(expression, mask, bookmarks, nullptr);
    std::vector<int32_t> iterated;
    for (int32_t i = 0; i < bookmarks.Size(); ++i) iterated.push_back(bookmarks.GetItem(i));
    // Iteration may deliver records in another order, so they are sorted before the comparison.
    // Duplicates are kept: a record delivered twice makes the lists differ.
    std::sort(iterated.begin(), iterated.end());
    EXPECT_EQ(set, iterated) << "set and iteration paths disagree";
    return set;
  }

  std::unique_ptr<TQdbFulltextIndex> index_;
};

// The 8-bit part stays empty, so ScanStrings scans the wide text alone.
TQdbBlobData Text(int32_t column, std::u16string text) { return TQdbBlobData{column, {}, std::move(text)}; }

TEST_F(FullTextIndexTest, BufferCollectsTheWordsOfARecordUnderTheCollation) {
  TQdbFulltextIndex& index = NewIndex(6, {1, 2}, MakeDictionary(6, true, false, kFirstWordId));
  index.StartScan();
  // Column 2 is second in {1, 2} and so has mask 2; column 5 is not indexed and must leave no
  // word. "Foo" and "foo" are one word under this collation.
  index.InsertStrings({Text(2, u"Foo, bar;foo"), Text(5, u"not indexed")}, 7);
  ASSERT_EQ(index.GetCurrentWordCount(), 2);
  std::vector<std::tuple<std::u16string, int, int, uint64_t, uint64_t>> seen;
  index.KeywordBuffer().ForEachWord([&](const std::u16string& word, const auto& references) {
    ASSERT_EQ(references.size(), 1u);
    const TKeywordReference& r = *references[0];
    seen.emplace_back(word, r.RecordNo, r.FrequencyChange, r.ChangedColumns, r.PresentColumns);
  });
  // The words arrive sorted, "bar" before "Foo", and the first spelling met is the one kept.
  EXPECT_EQ(seen, (std::vector<std::tuple<std::u16string, int, int, uint64_t, uint64_t>>{
                      {u"bar", 7, 1, 2, 2}, {u"Foo", 7, 2, 2, 2}}));
}

TEST_F(FullTextIndexTest, ItemsHoldTheWordsRecordIdsAndSearchFindsTheirRecords) {
  TQdbBaseTable& dictionary = MakeDictionary(6, true, false, kFirstWordId);
  NewIndex(6, {1, 2}, dictionary);
  // The scans are applied one after the other: the first adds bar (100) and Foo (101), so the
  // second finds bar and adds just baz (102).
  Insert(7, {Text(2, u"Foo, bar;foo")});
  Insert(3, {Text(1, u"bar baz")});
  // Word ids are the dictionary's record ids, not its record numbers.
  EXPECT_EQ(Words(dictionary), (std::vector<Word>{{u"bar", 100, -1}, {u"Foo", 101, -1}, {u"baz", 102, -1}}));
  const TQdbFullTextItem foo = Item(dictionary, u"foo", 7);
  EXPECT_EQ(foo.WordId, 101);
  EXPECT_EQ(foo.Frequency, 2);
  EXPECT_EQ(foo.Columns, 2u);
  EXPECT_EQ(Item(dictionary, u"bar", 3).Columns, 1u);

  // "bar -foo" drops record 7, which holds both words, while "foo+baz" finds records holding
  // either one: 7 through foo, 3 through baz.
  const std::pair<std::u16string, std::vector<int32_t>> cases[] = {
      {u"bar", {3, 7}}, {u"FOO", {7}}, {u"ba*", {3, 7}}, {u"bar -foo", {3}}, {u"foo+baz", {3, 7}}, {u"qux", {}},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Found(expression), expected) << Utf16ToUtf8(expression);
  // The word bar is in column 1 of record 3 and column 2 of record 7, so each mask must leave one
  // of them.
  EXPECT_EQ(Found(u"bar", index_->CalcColumnMask({1})), (std::vector<int32_t>{3}));
  EXPECT_EQ(Found(u"bar", index_->CalcColumnMask({2})), (std::vector<int32_t>{7}));
}

TEST_F(FullTextIndexTest, UpdatesChangeOnlyWhatChanged) {
  TQdbBaseTable& dictionary = MakeDictionary(6, true, false, kFirstWordId);
  TQdbFulltextIndex& index = NewIndex(6, {1, 2}, dictionary);
  // Two occurrences in column 1 and one in column 2 add up to frequency 3 in a single item, with
  // columns 1 | 2 = 3.
  Insert(4, {Text(1, u"red red blue"), Text(2, u"red")});
  ASSERT_EQ(Item(dictionary, u"red", 4).Frequency, 3);
  ASSERT_EQ(Item(dictionary, u"red", 4).Columns, 3u);

  // The expected numbers describe the items of record 4 after the step; a frequency of 0 stands
  // for no item.
  struct Step {
    TQdbBlobDataList before, after;
    int red, redColumns, blue, green;
  };
  // The steps build on each other: the texts before a step must be those the previous one left, or
  // the wrong occurrences would be subtracted. In the second step red goes from 3 to 3 - 1 = 2 and
  // its columns from 3 to 1.
  const Step steps[] = {
      // The same texts again: nothing changes.
      {{Text(1, u"red red blue"), Text(2, u"red")}, {Text(1, u"red red blue"), Text(2, u"red")}, 3, 3, 1, 0},
      // Column 2 loses red: its bit goes, the frequency falls.
      {{Text(1, u"red red blue"), Text(2, u"red")}, {Text(1, u"red red blue"), Text(2, u"green")}, 2, 1, 1, 1},
      // Blue's frequency drops to 0: its item goes.
      {{Text(1, u"red red blue"), Text(2, u"green")}, {Text(1, u"red red"), Text(2, u"green")}, 2, 1, 0, 1},
  };
  for (const Step& step : steps) {
    index.StartScan();
    index.UpdateStrings(step.before, step.after, 4);
    index.ApplyScan();
    EXPECT_EQ(Item(dictionary, u"red", 4).Frequency, step.red);
    EXPECT_EQ(Item(dictionary, u"red", 4).Columns, uint64_t(step.redColumns));
    EXPECT_EQ(Item(dictionary, u"blue", 4).Frequency, step.blue);
    EXPECT_EQ(Item(dictionary, u"green", 4).Frequency, step.green);
  }
  // A removed record leaves no item behind.
  index.StartScan();
  // These are exactly the texts the last step left, so red falls from 2 to 0 and green from 1 to
  // 0.
  index.RemoveStrings({Text(1, u"red red"), Text(2, u"green")}, 4);
  index.ApplyScan();
  int64_t count = 0, wrong = 0;
  index.CheckTree(count, wrong);
  EXPECT_EQ(count, 0);
}

TEST_F(FullTextIndexTest, DefinitionAndItemsSurviveReopening) {
  TQdbBaseTable& dictionary = MakeDictionary(6, true, false, kFirstWordId);
  TQdbColumnNoList nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  index_ = MakeIndex(6);
  index_->SetColumns(nine);
  index_->SetDictionaryName(u"Words");
  // With x as a separator, "unknownxknown" below is cut into "unknown" and "known", which shows
  // that the configured set is used in scanning.
  index_->SetSeparators(u" ,x");
  index_->SetAutoInsert(false);
  index_->NewFile();
  index_->SetDictionary(std::make_unique<TQdbRelationDictionary>(dictionary));
  // Auto-insert is off, so the word must be in the dictionary before the scan, or it would be
  // skipped as well.
  TQdbRelationDictionary(dictionary).AppendWord(u"known");
  Insert(2, {Text(9, u"unknownxknown")});
  index_->Flush();
  index_->Close();
  // Nine columns at level 6: 2-byte frequencies and 2-byte column masks.
  const std::vector<uint8_t> bytes = FileBytes();
  EXPECT_EQ(TvnMemory::ReadUInt32(bytes, 0), TQdbFulltextIndex::kMagic);
  // The tree's header starts at 6 and holds the item size 4 bytes in: 8 for the two ids, 2 for the
  // frequency and 2 for the mask make 12.
  EXPECT_EQ(TvnMemory::ReadInt16(bytes, 6 + 4), 12) << "item size";

  // The object is made for level 4 on purpose: Open must take level 6 from the file, along with
  // the layout that depends on it.
  auto reopened = MakeIndex(4);
  reopened->Open();
  EXPECT_EQ(reopened->Version(), 6);
  EXPECT_EQ(reopened->Columns(), nine);
  EXPECT_EQ(reopened->Separators(), u" ,x");
  EXPECT_EQ(reopened->DictionaryName(), u"Words");
  EXPECT_FALSE(reopened->AutoInsert());
  // The file keeps the dictionary's name but not the object, so a reopened index needs one set
  // again before it can search.
  reopened->SetDictionary(std::make_unique<TQdbRelationDictionary>(dictionary));
  index_ = std::move(reopened);
  // With auto-insert off the unknown word was never indexed.
  EXPECT_EQ(Words(dictionary).size(), 1u);
  // Column 9 is the ninth in the list, at position 8, so its bit lies in the second byte of the
  // mask.
  EXPECT_EQ(Item(dictionary, u"known", 2).Columns, uint64_t{1} << 8);
  EXPECT_EQ(Found(u"known"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Found(u"unknown"), (std::vector<int32_t>{}));
}

TEST_F(FullTextIndexTest, LevelFiveItemsCapTheirFrequencyAndStandForEveryColumn) {
  TQdbBaseTable& dictionary = MakeDictionary(5, false, false, kFirstWordId);
  TQdbFulltextIndex& index = NewIndex(5, {1, 2}, dictionary);
  std::u16string often;
  // At this level 300 fits the 2-byte field and is stored as it is; the cap at 255 applies when
  // the item is read.
  for (int i = 0; i < 300; ++i) often += u"echo ";
  Insert(1, {Text(1, often)});
  EXPECT_EQ(Item(dictionary, u"echo", 1).Frequency, 255);
  EXPECT_EQ(Item(dictionary, u"echo", 1).Columns, kAllFullTextColumns);
  // The word stands in column 1, yet a search over column 2 finds the record, as items of this
  // level keep no column bits.
  EXPECT_EQ(Found(u"echo", index.CalcColumnMask({2})), (std::vector<int32_t>{1}));
  // The fixed separators of the level: "*" belongs to words there.
  EXPECT_EQ(index.Separators().size(), 34u);
}

TEST_F(FullTextIndexTest, RefusalsAndDamagedFiles) {
  TQdbBaseTable& dictionary = MakeDictionary(6, true, false, kFirstWordId);
  auto level5 = MakeIndex(5);
  try {
    level5->SetSeparators(u";");
    FAIL() << "separators set below level 6";
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 117);
    EXPECT_NE(e.Message().find(u"Configurable separators"), std::u16string::npos);
  }
  try {
    // Column 1 is repeated 65 times: the limit concerns the length of the list, not the number of
    // different columns.
    level5->SetColumns(TQdbColumnNoList(65, 1));
    FAIL() << "65 columns taken";
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 117);
    EXPECT_NE(e.Message().find(u"Full-text > 64 columns"), std::u16string::npos);
  }
  // A missing file, a level no table has and a definition of 70 columns cannot be opened.
  EXPECT_THROW(MakeIndex(6)->Open(), EQdbEngine);
  NewIndex(6, {1}, dictionary);
  index_->Close();
  // The index is closed before its bytes are read, so the copy is of a finished file.
  std::vector<uint8_t> good = FileBytes();
  const auto withPatch = [&](size_t offset, int16_t value) {
    // Each patch starts from the intact bytes and rewrites the whole file, so damage from an
    // earlier case does not carry over.
    std::vector<uint8_t> bytes = good;
    TvnMemory::WriteInt16(bytes, offset, value);
    std::ofstream(dir.file("Books!Text.qdbf"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  // Offset 4 is the table level. Offset 6 + 24 = 30 is the column count, tried above the limit of
  // 64 and below zero.
  for (auto [offset, value] : {std::pair<size_t, int16_t>{4, 9}, {6 + 24, 70}, {6 + 24, -1}}) {
    withPatch(offset, value);
    try {
      MakeIndex(6)->Open();
      ADD_FAILURE() << "opened with " << value << " at " << offset;
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), 28);
    }
  }
  // Without a dictionary nothing can be applied.
  withPatch(4, 6);
  auto lonely = MakeIndex(6);
  lonely->Open();
  lonely->StartScan();
  // Collecting words works without a dictionary; the scan then takes the wide path.
  lonely->InsertStrings({Text(1, u"word")}, 1);
  EXPECT_THROW(lonely->ApplyScan(), EInvalidOperation);
  // The buffer must be empty after the failure too, so the same changes cannot be applied a second
  // time.
  EXPECT_EQ(lonely->GetCurrentWordCount(), 0);
}

TEST_F(FullTextIndexTest, ProgressEveryHundredWords) {
  TQdbFulltextIndex& index = NewIndex(6, {1}, MakeDictionary(6, true, false, kFirstWordId));
  std::u16string text;
  // The two letters encode i % 26 and i / 26, which makes all 250 words distinct; repeated ones
  // would merge in the buffer and lower the word count.
  for (int i = 0; i < 250; ++i) text += u"w" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26)) + u" ";
  index.StartScan();
  index.InsertStrings({Text(1, text)}, 1);
  // The callback captures nothing, so it writes to a static list, which is cleared first because
  // it outlives a single run of the test.
  static std::vector<std::pair<int32_t, int32_t>> calls;
  calls.clear();
  index.ApplyScan([](int32_t done, int32_t total) -> int16_t {
    calls.emplace_back(done, total);
    return 0;
  }, 10, 60, 99);
  // After 100 of 250 words the value is 10 + 50 * 100 / 250 = 30, after 200 it is 50. The last 50
  // words bring no call, so the end value 60 is never reported.
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{30, 99}, {50, 99}}));
}

}  // namespace
