#include "engine/query/sql/plans/QdbKeyItemTable.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/query/sql/trees/QdbSqlCondition.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "testing/QdbSqlSessionFixture.h"
#include "testing/QdbIndexSlot.h"

namespace {

using testing_support::N;
using testing_support::SqlRows;

// Words (Word, Count) with an index on (Word, Count): texts that differ in case and accents,
// repeated, and nulls; under the built-in collation and under a system locale's (whose
// texts the table orders by their collation keys where the index has the word alone).
class KeyItemTableTest : public ::testing::Test, public testing_support::SqlSessionFixture {
protected:
  explicit KeyItemTableTest(const char16_t* collation = u"") {
    SqlRows rows;
    const char16_t* const words[] = {u"alma", u"Alma", u"\u00c1LMA", u"k\u00f6rte", u"korte", u"Zab", u"cs\u00e9sze",
                                     u"cz"};
    for (int i = 0; i < 48; ++i)
      rows.push_back({i % 9 == 0 ? N() : testing_support::SqlCell(words[i % 8]),
                      i % 7 == 0 ? N() : testing_support::SqlCell(std::u16string(1, char16_t(u'0' + i % 3)))});
    Define(u"Words", {{u"Word", 't'}, {u"Count", 'i'}}, rows, {{u"ByWordCount", u"Word, Count"}, {u"ByWord", u"Word"}},
           collation);
    const int16_t index = catalog.TryOpenTable(u"Words", u"", TQdbCatalog::kAccessRights, true, false).Number();
    EXPECT_GT(index, 0);
    words_ = catalog.GetRelation(index);
    indexNo_ = SlotOf(words_->GetIndexNo(u"ByWordCount"));
    // The definition is read from the index's file, which opens at its first use.
    EXPECT_TRUE(words_->CheckIndexOpen(indexNo_, true));
  }

  // The item of a key of the index's definition: the word and, when given, the count (its
  // lowest or highest value without).
  std::vector<uint8_t> Item(TQdbKeyItemTable& table, std::optional<std::u16string> word,
                            std::optional<int32_t> count, bool last) {
    const TQdbDataType* text = words_->GetColumnDef(2)->DataType;
    const TQdbDataType* number = words_->GetColumnDef(3)->DataType;
    std::vector<TQdbDataValue> values(2);
    if (word) text->SetWideString(values[0], *word);
    else text->SetNull(values[0]);
    if (count) number->SetInteger(values[1], *count);
    else if (last) number->GetMaximum(values[1]);
    else number->GetMinimum(values[1]);
    std::vector<uint8_t> item(table.ItemSize(), 0);
    table.KeyItem(values, last ? kIndexRangeEndRecNo : 1, item);
    text->DoneValue(values[0]);
    return item;
  }
  // The records a walk of the index file (by default the index of both levels) gives for the
  // range.
  std::vector<int32_t> Walked(const std::vector<uint8_t>& first, const std::vector<uint8_t>& last, int16_t index = -1) {
    TQdbAccessor walker(*words_, u"Walker");
    walker.SetAccess(index >= 0 ? index : indexNo_, false);
    walker.SetRange(first, last);
    std::vector<int32_t> records;
    for (TQdbEngineResult step = walker.First(); step.Succeeded(); step = walker.Next()) records.push_back(walker.RecordNo());
    return records;
  }

  // Each range's records of the table are those of the walk of the index file.
  void ExpectTheRecordsOfAnIndexWalkOfTheSameRange();
  // The same for an index of the word alone, the key of a join on a text column: each key's
  // records, found by its bytes or by its collation key, and ranges between words.
  void ExpectTheRecordsOfAWalkOfAnIndexOfOneText();

  TQdbRelation* words_ = nullptr;
  int16_t indexNo_ = -1;
};

class HungarianKeyItemTableTest : public KeyItemTableTest {
protected:
  HungarianKeyItemTableTest() : KeyItemTableTest(u"Hungarian") {}
};

void KeyItemTableTest::ExpectTheRecordsOfAnIndexWalkOfTheSameRange() {
  ASSERT_NE(words_, nullptr);
  ASSERT_GE(indexNo_, 0);
  TQdbKeyItemTable table(*words_, words_->GetIndexFile(indexNo_)->IndexDef()->CloneSortDef());
  TQdbAccessor reader(*words_, u"Reader");
  table.Build(reader);
  ASSERT_TRUE(table.Built());
  struct Case {
    std::optional<std::u16string> word;
    std::optional<int32_t> count;
  };
  // Keys of both levels (one key: found by their bytes, or by the search where no item has
  // those bytes) and of the word alone (a range over the counts).
  const Case keys[] = {{u"alma", 1},   {u"ALMA", 1}, {u"\u00c1LMA", 2}, {u"korte", 0}, {u"Zab", std::nullopt},
                       {u"zab", 2},    {u"szilva", 1}, {std::nullopt, 1}, {std::nullopt, std::nullopt},
                       {u"alma", std::nullopt}, {u"k\u00f6rte", std::nullopt}};
  int found = 0;
  for (const Case& key : keys) {
    SCOPED_TRACE(testing::Message() << (key.word ? Text(*key.word) : "NULL") << " " << key.count.value_or(-1));
    const std::vector<uint8_t> first = Item(table, key.word, key.count, false);
    const std::vector<uint8_t> last = Item(table, key.word, key.count, true);
    const std::vector<int32_t> walked = Walked(first, last);
    std::vector<int32_t> records;
    table.RecordsBetween(first, last, records);
    EXPECT_EQ(records, walked);
    if (key.count) {
      table.RecordsOfKey(first, last, records);
      EXPECT_EQ(records, walked);
    }
    found += int(walked.size());
  }
  EXPECT_GT(found, 0);
  // A range from one word to another.
  const std::vector<uint8_t> first = Item(table, u"b", std::nullopt, false);
  const std::vector<uint8_t> last = Item(table, u"l", std::nullopt, true);
  std::vector<int32_t> records;
  table.RecordsBetween(first, last, records);
  EXPECT_EQ(records, Walked(first, last));
  EXPECT_FALSE(records.empty());
  // Cleared, it holds nothing until it is built again.
  table.Clear();
  EXPECT_FALSE(table.Built());
  table.RecordsBetween(first, last, records);
  EXPECT_TRUE(records.empty());
}

void KeyItemTableTest::ExpectTheRecordsOfAWalkOfAnIndexOfOneText() {
  ASSERT_NE(words_, nullptr);
  const int16_t byWord = SlotOf(words_->GetIndexNo(u"ByWord"));
  ASSERT_TRUE(words_->CheckIndexOpen(byWord, true));
  TQdbKeyItemTable table(*words_, words_->GetIndexFile(byWord)->IndexDef()->CloneSortDef());
  TQdbAccessor reader(*words_, u"Reader");
  table.Build(reader);
  ASSERT_TRUE(table.Built());
  const TQdbDataType* text = words_->GetColumnDef(2)->DataType;
  const auto item = [&](const std::optional<std::u16string>& word, int32_t recNo) {
    std::vector<TQdbDataValue> values(1);
    if (word) text->SetWideString(values[0], *word);
    else text->SetNull(values[0]);
    std::vector<uint8_t> bytes(table.ItemSize(), 0);
    table.KeyItem(values, recNo, bytes);
    text->DoneValue(values[0]);
    return bytes;
  };
  const std::optional<std::u16string> keys[] = {u"alma", u"ALMA", u"\u00e1lma", u"korte", u"K\u00d6RTE", u"zab",
                                                u"Cs\u00e9sze", u"cz", u"szilva", u"", std::nullopt};
  int found = 0;
  for (const auto& key : keys) {
    SCOPED_TRACE(key ? Text(*key) : "NULL");
    const std::vector<uint8_t> first = item(key, 1), last = item(key, kIndexRangeEndRecNo);
    const std::vector<int32_t> expected = Walked(first, last, byWord);
    std::vector<int32_t> records;
    table.RecordsOfKey(first, last, records);
    EXPECT_EQ(records, expected);
    table.RecordsBetween(first, last, records);
    EXPECT_EQ(records, expected);
    found += int(expected.size());
  }
  EXPECT_GT(found, 0);
  const std::vector<uint8_t> first = item(u"b", 1), last = item(u"d", kIndexRangeEndRecNo);
  std::vector<int32_t> records;
  table.RecordsBetween(first, last, records);
  EXPECT_EQ(records, Walked(first, last, byWord));
  EXPECT_FALSE(records.empty());
}

TEST_F(KeyItemTableTest, GivesTheRecordsOfAnIndexWalkOfTheSameRange) { ExpectTheRecordsOfAnIndexWalkOfTheSameRange(); }
TEST_F(KeyItemTableTest, GivesTheRecordsOfAWalkOfAnIndexOfOneText) { ExpectTheRecordsOfAWalkOfAnIndexOfOneText(); }
TEST_F(HungarianKeyItemTableTest, GivesTheRecordsOfAnIndexWalkOfTheSameRange) {
  ExpectTheRecordsOfAnIndexWalkOfTheSameRange();
}
TEST_F(HungarianKeyItemTableTest, GivesTheRecordsOfAWalkOfAnIndexOfOneText) { ExpectTheRecordsOfAWalkOfAnIndexOfOneText(); }

}  // namespace
