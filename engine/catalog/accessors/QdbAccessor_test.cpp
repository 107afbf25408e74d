#include "engine/catalog/accessors/QdbAccessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>

#include "engine/foundation/support/QdbStack.h"
#include "engine/foundation/values/QdbIntegerType.h"
#include "engine/storage/indexes/QdbBPlusTree.h"
#include "testing/QdbAccessorBench.h"
#include "testing/QdbIndexSlot.h"

namespace {

using testing_support::AccessorBench;
using Numbers = std::vector<int32_t>;

// Years 1995, 1990, 1993, 1990, 1999, 1991, 1993, 1997 for records 1 to 8; by year (ties by
// record number): 2 4 6 3 7 1 8 5.
class AccessorTest : public ::testing::Test, public AccessorBench {
protected:
  void AddEight() {
    AddBooks({{u"B1", 1995}, {u"B2", 1990}, {u"B3", 1993}, {u"B4", 1990},
              {u"B5", 1999}, {u"B6", 1991}, {u"B7", 1993}, {u"B8", 1997}});
  }
  using Ranges = std::span<const std::pair<const char16_t*, const char16_t*>>;
  // Walks each range of `index` with `steady` (made steady here) and `searching`, expecting
  // the same records; the number of records of each range.
  std::vector<size_t> ExpectRangesWalkedAsSearched(TQdbAccessor& steady, TQdbAccessor& searching,
                                                   TQdbIndexNo index, Ranges ranges, const char* note) {
    std::vector<size_t> sizes;
    steady.SetIndexSteady(true);
    for (size_t n = 0; n < ranges.size(); ++n) {
      const std::u16string first = ranges[n].first, last = ranges[n].second;
      EXPECT_EQ(steady.SetRange(index, &first, &last, u','), TQdbEngineResult::Success());
      EXPECT_EQ(searching.SetRange(index, &first, &last, u','), TQdbEngineResult::Success());
      steady.ToBoT();
      const Numbers expected = Walk(searching);
      EXPECT_EQ(Walk(steady), expected) << "range " << n << note;
      sizes.push_back(expected.size());
    }
    steady.SetIndexSteady(false);
    return sizes;
  }
};

TEST_F(AccessorTest, AnEmptyRelationHasNoRecordOnAnyPath) {
  TQdbAccessor accessor(table, u"t");
  for (int16_t access : {int16_t(TQdbAccessor::kRecordNoAccess), int16_t(TQdbAccessor::kBookmarkAccess), YearIndex}) {
    SCOPED_TRACE(access);
    accessor.SetAccess(access, false);
    EXPECT_EQ(accessor.First(), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
    EXPECT_EQ(accessor.Last(), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
    EXPECT_EQ(accessor.Next(), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
    EXPECT_EQ(accessor.RecordCount(), 0);
  }
  EXPECT_EQ(accessor.Tag(), u"t");
  EXPECT_EQ(table.GetCountAccessors(), 1);
  // The relation reaches the accessor as its listener; the accessor answers so when asked.
  EXPECT_EQ(accessor.QueryInterface<IRelationListener>(), static_cast<IRelationListener*>(&accessor));
}

TEST_F(AccessorTest, NaturalOrderIndexAndBookmarksWalkBothWays) {
  AddEight();
  TQdbAccessor accessor(table, u"");
  EXPECT_EQ(Walk(accessor), (Numbers{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(accessor.SequenceNo(), 8);

  accessor.SetAccess(YearIndex, false);
  EXPECT_EQ(Walk(accessor), (Numbers{2, 4, 6, 3, 7, 1, 8, 5}));
  EXPECT_EQ(WalkBack(accessor), (Numbers{5, 8, 1, 7, 3, 6, 4, 2}));
  EXPECT_EQ(accessor.RecordCount(), 8);
  ASSERT_EQ(accessor.GotoRecord(7), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.SequenceNo(), 5);  // the ordinal of record 7 in the index
  EXPECT_EQ(accessor.Next(), TQdbEngineResult::Success());
  EXPECT_EQ(Year(accessor), 1995);

  accessor.SetAccess(YearIndex, true);  // reversed
  EXPECT_EQ(Walk(accessor), (Numbers{5, 8, 1, 7, 3, 6, 4, 2}));
  ASSERT_EQ(accessor.GotoRecord(7), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.SequenceNo(), TQdbAccessor::kSequenceUnknown);  // a reversed path counts only its walks

  accessor.Bookmarks().Append(5);
  accessor.Bookmarks().Append(2);
  accessor.Bookmarks().Append(7);
  accessor.SetAccess(TQdbAccessor::kBookmarkAccess, false);
  EXPECT_EQ(Walk(accessor), (Numbers{5, 2, 7}));
  EXPECT_EQ(WalkBack(accessor), (Numbers{7, 2, 5}));
  EXPECT_EQ(accessor.GotoSequenceNo(2), TQdbEngineResult::Success(2));
  EXPECT_EQ(accessor.SequenceNo(), 2);
  EXPECT_EQ(accessor.GotoSequenceNo(4), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(accessor.RecordCount(), 3);
}

TEST_F(AccessorTest, PositionsOutsideThePathAreRefused) {
  AddEight();
  TQdbAccessor accessor(table, u"");
  EXPECT_EQ(accessor.GotoRecord(0), TQdbEngineResult(TQdbEngineCode::RecordNotFound));  // only while appending
  EXPECT_EQ(accessor.GotoRecord(9), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(accessor.GotoRecord(-2), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(accessor.GotoRecord(-1), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.RecordNo(), -1);
  EXPECT_EQ(accessor.SequenceNo(), TQdbAccessor::kSequenceUnknown);
  EXPECT_EQ(accessor.MoveBy(0), TQdbEngineResult(TQdbEngineCode::RecordNotFound));  // before the first record
  ASSERT_EQ(accessor.GotoRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.MoveBy(2), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.RecordNo(), 5);
  EXPECT_EQ(accessor.MoveBy(-10), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(accessor.RecordNo(), 1);
  EXPECT_EQ(accessor.GotoSequenceNo(6), TQdbEngineResult::Success(6));
  EXPECT_EQ(Title(accessor), u"B6");
}

TEST_F(AccessorTest, RangesBoundThePathInBothDirections) {
  AddEight();
  TQdbAccessor accessor(table, u"");
  accessor.SetAccess(YearIndex, false);
  const std::u16string from = u"1991", to = u"1993";
  ASSERT_EQ(accessor.SetRange(YearIndex, &from, &to, u','), TQdbEngineResult::Success());
  EXPECT_TRUE(accessor.HasRange());
  EXPECT_EQ(Walk(accessor), (Numbers{6, 3, 7}));
  EXPECT_EQ(WalkBack(accessor), (Numbers{7, 3, 6}));
  EXPECT_EQ(accessor.RecordCount(), 3);
  ASSERT_EQ(accessor.GotoRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.SequenceNo(), 2);  // counted from the range's first record
  EXPECT_TRUE(accessor.IsValidRecord());
  ASSERT_EQ(accessor.GotoRecord(1), TQdbEngineResult::Success());  // 1995: outside the range
  EXPECT_FALSE(accessor.IsValidRecord());
  accessor.ClearRange();
  EXPECT_EQ(accessor.RecordCount(), 8);

  // A range of record numbers on the natural order.
  accessor.SetAccess(TQdbAccessor::kRecordNoAccess, false);
  const std::u16string first = u"3", last = u"5";
  ASSERT_EQ(accessor.SetRange(YearIndex, &first, &last, u','), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(accessor), (Numbers{3, 4, 5}));
  EXPECT_EQ(WalkBack(accessor), (Numbers{5, 4, 3}));
}

// Bounds of one key cut its items by record number: items and bounds of the same key bytes
// are ordered by their record numbers alone, in both directions and in a steady walk, whose
// ranges start from where the walk of the one before ended.
TEST_F(AccessorTest, BoundsOfOneKeyCutItsItemsByRecordNumber) {
  AddEight();  // 1993: records 3 and 7
  TQdbAccessor accessor(table, u"");
  accessor.SetAccess(YearIndex, false);
  ASSERT_EQ(accessor.GotoRecord(3), TQdbEngineResult::Success());
  const std::vector<uint8_t> item(accessor.CurrentIndexInfo().begin(), accessor.CurrentIndexInfo().end());
  auto itemOf = [&](int32_t recordNo) {
    std::vector<uint8_t> copy = item;
    SetDateiVerweis(copy, recordNo);
    return copy;
  };
  const struct {
    int32_t lower, upper;
    Numbers records;
  } cases[] = {{1, 5, {3}}, {3, 7, {3, 7}}, {4, 7, {7}}, {4, 6, {}}, {3, 3, {3}}, {7, 9, {7}}, {8, 9, {}}, {1, 2, {}}};
  ASSERT_TRUE(table.BeginRead(true).Succeeded());
  for (bool steady : {false, true}) {
    accessor.SetIndexSteady(steady);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.lower << "-" << c.upper << (steady ? " steady" : ""));
      accessor.SetRange(itemOf(c.lower), itemOf(c.upper));
      accessor.ToBoT();
      EXPECT_EQ(Walk(accessor), c.records);
      EXPECT_EQ(WalkBack(accessor), Numbers(c.records.rbegin(), c.records.rend()));
      // Each record of the key is valid on the path exactly when the walk reaches it.
      for (const int32_t record : {3, 7}) {
        ASSERT_EQ(accessor.GotoRecord(record), TQdbEngineResult::Success());
        EXPECT_EQ(accessor.IsValidRecord(), std::ranges::count(c.records, record) == 1) << "record " << record;
      }
    }
  }
  // One bound of the key alone: the other end stays open.
  accessor.SetRange(itemOf(4), {});
  accessor.ToBoT();
  EXPECT_EQ(Walk(accessor), (Numbers{7, 1, 8, 5}));
  accessor.SetRange({}, itemOf(6));
  accessor.ToBoT();
  EXPECT_EQ(Walk(accessor), (Numbers{2, 4, 6, 3}));
  accessor.SetIndexSteady(false);
  table.EndRead();
}

TEST_F(AccessorTest, ASteadyIndexStartsEachRangeWhereASearchWould) {
  AddEight();
  TQdbAccessor steady(table, u"");
  TQdbAccessor searching(table, u"");
  steady.SetAccess(YearIndex, false);
  searching.SetAccess(YearIndex, false);
  // Ranges forwards, backwards, repeated, empty between keys and beyond the last one; one
  // ending before a key the range before it walked past.
  const std::pair<const char16_t*, const char16_t*> ranges[] = {
      {u"1990", u"1990"}, {u"1991", u"1991"}, {u"1992", u"1992"}, {u"1993", u"1993"}, {u"1993", u"1993"},
      {u"1990", u"1993"}, {u"1990", u"1990"}, {u"1994", u"1994"}, {u"1995", u"1999"}, {u"1997", u"1997"}, {u"2000", u"2005"},
      {u"2001", u"2001"}, {u"1989", u"1990"}, {u"1999", u"1999"}};
  for (bool locked : {true, false}) {
    // Trusted only under a read level of the relation; without one every range is searched.
    if (locked) {
      ASSERT_TRUE(table.BeginRead(true).Succeeded());
    }
    ExpectRangesWalkedAsSearched(steady, searching, YearIndex, ranges, locked ? " under a read level" : "");
    if (locked) table.EndRead();
  }
  const std::u16string from = u"1993", to = u"1995";
  ASSERT_EQ(steady.SetRange(YearIndex, &from, &to, u','), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(steady), (Numbers{3, 7, 1}));
}

// A join reads the inner relation by ranges of one key, from record number 1 to the highest:
// the walk that went past one such range stands on the first item of the next key, which
// starts the next range without a search, and only when the range begins at or before it.
// The walks go from First, and from before the first record by Next as a join's do.
TEST_F(AccessorTest, ASteadyIndexStartsARangeOfTheNextKeyAtTheItemItWalkedTo) {
  AddEight();  // by year: 2 4 (1990) 6 (1991) 3 7 (1993) 1 (1995) 8 (1997) 5 (1999)
  TQdbAccessor steady(table, u"");
  TQdbAccessor searching(table, u"");
  steady.SetAccess(YearIndex, false);
  searching.SetAccess(YearIndex, false);
  // The item of a record's key with another record number.
  auto itemOf = [&](int32_t keyRecord, int32_t recordNo) {
    EXPECT_EQ(searching.GotoRecord(keyRecord), TQdbEngineResult::Success());
    std::vector<uint8_t> item(searching.CurrentIndexInfo().begin(), searching.CurrentIndexInfo().end());
    SetDateiVerweis(item, recordNo);
    return item;
  };
  constexpr int32_t kHighest = 2147483647;
  const struct {
    int32_t keyRecord, lower, upper;
    Numbers records;
  } ranges[] = {{2, 1, kHighest, {2, 4}},  {6, 1, kHighest, {6}},       {3, 5, kHighest, {7}},
                {3, 1, kHighest, {3, 7}},  {1, 1, kHighest, {1}},       {1, 1, kHighest, {1}},
                {8, 1, 7, {}},             {5, 1, kHighest, {5}},       {2, 3, kHighest, {4}},
                {6, 1, 5, {}},             {3, 1, kHighest, {3, 7}},    {1, 2, kHighest, {}},
                {8, 1, kHighest, {8}}};
  auto walkFromStart = [](TQdbAccessor& accessor) {
    Numbers seen;
    for (TQdbEngineResult r = accessor.Next(); r.Succeeded(); r = accessor.Next()) seen.push_back(accessor.RecordNo());
    return seen;
  };
  ASSERT_TRUE(table.BeginRead(true).Succeeded());
  for (bool fromStart : {false, true}) {
    steady.SetIndexSteady(true);
    for (const auto& range : ranges) {
      SCOPED_TRACE(testing::Message() << "key of " << range.keyRecord << ", " << range.lower << "-" << range.upper
                                      << (fromStart ? " from the start" : ""));
      const std::vector<uint8_t> lower = itemOf(range.keyRecord, range.lower), upper = itemOf(range.keyRecord, range.upper);
      steady.SetRange(lower, upper);
      searching.SetRange(lower, upper);
      steady.ToBoT();
      searching.ToBoT();
      EXPECT_EQ(Walk(searching), range.records);
      EXPECT_EQ(fromStart ? walkFromStart(steady) : Walk(steady), range.records);
    }
    steady.SetIndexSteady(false);
  }
  table.EndRead();
}

// A join walks the inner index by ranges of one key after the other, each step past a
// range's end told on the next item as it lies in the run of items in hand. Keys stored once
// (a unique key), a few times, and more times than a run holds, with keys missing between
// them (empty ranges) and the highest key's items last in the index: every range walked
// steadily gives a searching walk's records, whichever item of the run ends it.
TEST_F(AccessorTest, ASteadyWalkOfRangesOfOneKeyEndsEachAsASearchDoes) {
  const struct {
    const char* name;
    std::vector<int32_t> counts;  // the records of year 1900 + i, by i modulo the count's size
  } cases[] = {
      {"unique keys", {1}},
      {"few of each, some missing", {0, 1, 2, 3, 7, 40}},
      {"more than a run holds", {300, 0, 1}},
  };
  constexpr int32_t kYears = 24;
  char16_t n = u'A';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccessorBench bench(std::u16string(u"Keys") + n++);
    // The copies of the years come one after the other: a key's records are spread over the
    // table, as a join's inner rows are.
    std::vector<std::pair<std::u16string, int32_t>> books;
    const int32_t most = *std::ranges::max_element(c.counts);
    for (int32_t copy = 0; copy < most; ++copy)
      for (int32_t i = 0; i < kYears; ++i)
        if (copy < c.counts[size_t(i) % c.counts.size()]) books.push_back({u"B", 1900 + i});
    bench.AddBooks(books);
    TQdbAccessor steady(bench.table, u"");
    TQdbAccessor searching(bench.table, u"");
    steady.SetAccess(bench.YearIndex, false);
    searching.SetAccess(bench.YearIndex, false);
    // Every key from below the lowest to beyond the highest, then a range of several keys and
    // the lowest again (before where the walk stands).
    std::vector<std::u16string> keys;
    for (int32_t year = 1899; year <= 1900 + kYears; ++year) {
      const std::string digits = std::to_string(year);
      keys.emplace_back(digits.begin(), digits.end());
    }
    std::vector<std::pair<const char16_t*, const char16_t*>> ranges;
    for (const std::u16string& key : keys) ranges.push_back({key.c_str(), key.c_str()});
    ranges.push_back({keys[3].c_str(), keys[6].c_str()});
    ranges.push_back({keys[1].c_str(), keys[1].c_str()});
    ASSERT_TRUE(bench.table.BeginRead(true).Succeeded());
    const std::vector<size_t> sizes = ExpectRangesWalkedAsSearched(steady, searching, bench.YearIndex, ranges, "");
    bench.table.EndRead();
    ASSERT_EQ(sizes.size(), ranges.size());
    for (int32_t i = 0; i < kYears; ++i)
      EXPECT_EQ(sizes[size_t(i) + 1], size_t(c.counts[size_t(i) % c.counts.size()])) << "year " << 1900 + i;
  }
}

// A steady walk of a text index (a B+ tree) takes runs of items and stops at each range's
// upper bound as a searching walk does: bounds between keys and on keys stored many times,
// ranges before ones that went past them, and one after the last key.
TEST_F(AccessorTest, ASteadyWalkOfATextIndexStopsAtTheUpperBound) {
  std::vector<std::pair<std::u16string, int32_t>> books;
  for (int32_t i = 0; i < 60; ++i) books.push_back({std::u16string(u"B") + char16_t(u'0' + (i * 7) % 9), 1990 + i});
  AddBooks(books);
  const TQdbIndexNo byTitle = SlotOf(table.CreateIndex(u"ByTitle", u"Title", false, 0, nullptr));
  TQdbAccessor steady(table, u"");
  TQdbAccessor searching(table, u"");
  steady.SetAccess(byTitle, false);
  searching.SetAccess(byTitle, false);
  const std::pair<const char16_t*, const char16_t*> ranges[] = {
      {u"B0", u"B8"}, {u"B3", u"B3"}, {u"B2", u"B45"}, {u"B0", u"B0"}, {u"B75", u"C"}, {u"A", u"B1"}, {u"B4", u"B6"}, {u"B85", u"B9"}};
  ASSERT_TRUE(table.BeginRead(true).Succeeded());
  const std::vector<size_t> sizes = ExpectRangesWalkedAsSearched(steady, searching, byTitle, ranges, "");
  table.EndRead();
  ASSERT_NE(dynamic_cast<const TQdbBPlusTree*>(table.GetIndexFile(byTitle)->Tree()), nullptr);
  for (size_t n = 0; n < sizes.size(); ++n) EXPECT_EQ(sizes[n] == 0, n == 7) << "range " << n;
}

// A forward step in a steady index takes the items after it from the run the last step was
// handed (from a B-tree, by year, and from a B+ tree, by title); a change of the index in
// between (by the session, through the table or another accessor, heard by the accessor or
// not) makes the walk go on by the index as it now is.
TEST_F(AccessorTest, ASteadyWalkGoesOnByTheIndexAsItIsAfterAChange) {
  const struct {
    const char* name;
    std::function<void(AccessorBench&)> change;
  } cases[] = {
      {"none", [](AccessorBench&) {}},
      {"a record appended between the items", [](AccessorBench& b) { b.AddBooks({{u"B25", 1990}}); }},
      // The accessor hears nothing of it until the walk is done: the index tells the change.
      {"a record appended unheard",
       [](AccessorBench& b) {
         b.table.EnableNotifications(false);
         b.AddBooks({{u"B25", 1990}});
       }},
      {"a record ahead deleted",
       [](AccessorBench& b) {
         TQdbAccessor editor(b.table, u"");
         ASSERT_EQ(editor.GotoRecord(3), TQdbEngineResult::Success());
         ASSERT_EQ(editor.DeleteRecord(), TQdbEngineResult::Success());
       }},
      {"a record ahead moved to the front",
       [](AccessorBench& b) {
         TQdbAccessor editor(b.table, u"");
         ASSERT_EQ(editor.GotoRecord(7), TQdbEngineResult::Success());
         ASSERT_EQ(editor.Edit(), TQdbEngineResult::Success());
         editor.WriteInt32(3, 1980, false);
         ASSERT_EQ(editor.SetAsStringW(2, u"A0", false), TQdbEngineResult::Success());
         ASSERT_EQ(editor.Post(), TQdbEngineResult::Success());
       }},
  };
  char16_t n = u'A';
  for (const bool byTitle : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (byTitle ? ", by title" : ", by year"));
      AccessorBench bench(std::u16string(u"Steady") + n++);
      const TQdbIndexNo index =
          byTitle ? SlotOf(bench.table.CreateIndex(u"ByTitle", u"Title", false, 0, nullptr)) : bench.YearIndex;
      bench.AddBooks({{u"B1", 1995}, {u"B2", 1990}, {u"B3", 1993}, {u"B4", 1990},
                      {u"B5", 1999}, {u"B6", 1991}, {u"B7", 1993}, {u"B8", 1997}});
      TQdbAccessor steady(bench.table, u"");
      steady.SetAccess(index, false);
      // The read level under an upgrade level: the session may change the table meanwhile.
      ASSERT_TRUE(bench.table.BeginUpgrade(true).Succeeded());
      ASSERT_TRUE(bench.table.BeginRead(true).Succeeded());
      steady.SetIndexSteady(true);
      ASSERT_EQ(steady.First(), TQdbEngineResult::Success());
      const TQdbTreeBase* tree = bench.table.GetIndexFile(index)->Tree();  // open now
      ASSERT_EQ(dynamic_cast<const TQdbBPlusTree*>(tree) != nullptr, byTitle);
      ASSERT_EQ(steady.Next(), TQdbEngineResult::Success());  // on record 4 (by year) or 2 (by title), the items after it in hand
      const int32_t from = steady.RecordNo();
      ASSERT_EQ(from, byTitle ? 2 : 4);
      c.change(bench);
      Numbers walked;
      for (TQdbEngineResult r = steady.Next(); r.Succeeded(); r = steady.Next()) walked.push_back(steady.RecordNo());
      bench.table.EnableNotifications(true);
      steady.SetIndexSteady(false);
      bench.table.EndRead();
      bench.table.EndUpgrade();
      TQdbAccessor searching(bench.table, u"");
      searching.SetAccess(index, false);
      Numbers expected = Walk(searching);
      const auto at = std::find(expected.begin(), expected.end(), from);
      ASSERT_NE(at, expected.end());
      expected.erase(expected.begin(), at + 1);
      EXPECT_EQ(walked, expected);
    }
  }
}

TEST_F(AccessorTest, ASteadyIndexGivesTheValuesOfItsItemsAsTheRecordsHoldThem) {
  AddEight();
  AddBooks({{u"", 1993}, {u"Árvíztűrő tükörfúrógép", 1990}});
  const TQdbIndexNo byTitle = SlotOf(table.CreateIndex(u"ByTitle", u"Title", false, 0, nullptr));
  const TQdbIndexNo byYearTitle = SlotOf(table.CreateIndex(u"ByYearTitle", u"Year, Title", false, 0, nullptr));
  ASSERT_GE(byTitle, 0);
  ASSERT_GE(byYearTitle, 0);
  TQdbAccessor steady(table, u"");
  TQdbAccessor reading(table, u"");
  auto text = [](TQdbAccessor& accessor, int16_t field) {
    const TQdbDataType* type = accessor.GetDataType(field);
    TQdbDataValue value;
    EXPECT_EQ(accessor.GetValue(field, value, type), TQdbEngineResult::Success());
    return type->IsNull(value) ? std::u16string(u"<null>") : type->ConvertToString(value);
  };
  ASSERT_TRUE(table.BeginRead(true).Succeeded());
  steady.SetIndexSteady(true);
  for (TQdbIndexNo index : {TQdbIndexNo(YearIndex), byTitle, byYearTitle}) {
    steady.SetAccess(index, false);
    int walked = 0;
    for (TQdbEngineResult r = steady.First(); r.Succeeded(); r = steady.Next(), ++walked) {
      ASSERT_EQ(reading.GotoRecord(steady.RecordNo()), TQdbEngineResult::Success());
      for (int16_t field = 1; field <= 3; ++field)
        EXPECT_EQ(text(steady, field), text(reading, field)) << "index " << int(index) << ", record " << steady.RecordNo();
    }
    EXPECT_EQ(walked, 10);
  }
  // A search that finds nothing leaves the item of another record behind: the current
  // record's values still come from the record.
  steady.SetAccess(YearIndex, false);
  ASSERT_EQ(steady.First(), TQdbEngineResult::Success());
  const int32_t current = steady.RecordNo();
  const std::u16string from = u"2000", to = u"2001";
  ASSERT_EQ(steady.SetRange(YearIndex, &from, &to, u','), TQdbEngineResult::Success());
  EXPECT_EQ(steady.First(), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  ASSERT_EQ(steady.RecordNo(), current);
  ASSERT_EQ(reading.GotoRecord(current), TQdbEngineResult::Success());
  EXPECT_EQ(text(steady, 3), text(reading, 3));
  steady.SetIndexSteady(false);
  table.EndRead();
}

TEST_F(AccessorTest, FiltersSkipRecordsAndCountWhatPasses) {
  AddEight();
  struct Case {
    const char16_t* filter;
    Numbers natural;
    Numbers byYear;
  };
  for (const Case& c : {Case{u"$Year = 1990", {2, 4}, {2, 4}}, Case{u"$Year = 1993", {3, 7}, {3, 7}},
                        Case{u"$Year = 2024", {}, {}}}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.filter)));
    TQdbAccessor accessor(table, u"");
    accessor.SetFilter(Condition(c.filter));
    EXPECT_EQ(Walk(accessor), c.natural);
    EXPECT_EQ(accessor.RecordCount(), int32_t(c.natural.size()));
    accessor.SetAccess(YearIndex, false);
    EXPECT_EQ(Walk(accessor), c.byYear);
    EXPECT_EQ(WalkBack(accessor), Numbers(c.byYear.rbegin(), c.byYear.rend()));
    EXPECT_EQ(accessor.First().Number() == 0, !c.byYear.empty());
  }
}

// A scan shows the records of the run its pin holds to a test before they become current:
// the ones rejected are passed over and counted, never beyond the range's upper bound, and
// every record the test would keep is reached.
TEST_F(AccessorTest, NextPassingStepsOverTheRecordsATestRejects) {
  std::vector<std::pair<std::u16string, int32_t>> books;
  for (int32_t n = 1; n <= 300; ++n) books.emplace_back(u"B", 1900 + n % 7);
  AddBooks(books);
  TQdbAccessor accessor(table, u"");
  const auto* yearType = dynamic_cast<const TQdbIntegerType*>(table.GetColumnDef(3)->DataType);
  ASSERT_NE(yearType, nullptr);
  const int offset = accessor.FieldImageOffset(3, yearType);
  ASSERT_EQ(offset, table.GetFieldPos(3));
  // Another type than the column's, and a long field, lie in no image so.
  EXPECT_EQ(accessor.FieldImageOffset(3, table.GetColumnDef(2)->DataType), -1);
  EXPECT_EQ(accessor.FieldImageOffset(4, table.GetColumnDef(4)->DataType), -1);
  struct YearTest final : TQdbRecordImageTest {
    const TQdbIntegerType* Type;
    int Offset;
    bool Rejects(const uint8_t* Record) override {
      int64_t year = 0;
      return !Type->ReadImage(Record + Offset, year) || year != 1903;
    }
  } test;
  test.Type = yearType;
  test.Offset = offset;
  const std::u16string first = u"1", last = u"250";
  ASSERT_EQ(accessor.SetRange(YearIndex, &first, &last, u','), TQdbEngineResult::Success());
  ASSERT_TRUE(table.BeginRead(true).Succeeded());
  accessor.SetIndexSteady(true);
  Numbers kept, reached;
  int32_t passedOver = 0;
  for (TQdbEngineResult r = accessor.First(); r.Succeeded(); r = accessor.NextPassing(test, passedOver)) {
    reached.push_back(accessor.RecordNo());
    // The field read in place lets the pin hold the run of the record's tile.
    const TQdbConstRecordBytes year = accessor.FieldBytes(3);
    ASSERT_FALSE(year.empty());
    if (!test.Rejects(year.data() - offset)) kept.push_back(accessor.RecordNo());
  }
  accessor.SetIndexSteady(false);
  table.EndRead();
  Numbers expected;
  for (int32_t n = 3; n <= 250; n += 7) expected.push_back(n);
  EXPECT_EQ(kept, expected);
  EXPECT_TRUE(std::is_sorted(reached.begin(), reached.end()));
  EXPECT_LE(reached.back(), 250);
  EXPECT_EQ(int32_t(reached.size()) + passedOver, 250);
  EXPECT_GT(passedOver, 150);
}

TEST_F(AccessorTest, LongFilteredPathsAreWalkedForSequenceNumbers) {
  // 10000 records, every fifth of the year 2000: the count of the filtered path is unknown,
  // so a jump by sequence number walks instead of landing on the last record, and a jump
  // beyond the path reports that it failed.
  for (int i = 0; i < 10000; ++i) table.AppendRecord(Row(u"x", i % 5 == 0 ? 2000 : 1000 + i), {});
  TQdbAccessor accessor(table, u"");
  accessor.SetAccess(YearIndex, false);
  accessor.SetFilter(Condition(u"$Year = 2000"));
  EXPECT_EQ(accessor.RecordCount(), -1);
  EXPECT_EQ(accessor.GotoSequenceNo(3), TQdbEngineResult::Success(11));  // records 1, 6, 11 ... have the year 2000
  EXPECT_EQ(accessor.GotoSequenceNo(2000), TQdbEngineResult::Success(9996));
  EXPECT_EQ(accessor.GotoSequenceNo(2001), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(accessor.GotoSequenceNo(1), TQdbEngineResult::Success(1));
}

TEST_F(AccessorTest, LocatingByKeyTextAndByItem) {
  AddEight();
  TQdbAccessor accessor(table, u"");
  accessor.SetAccess(YearIndex, false);
  EXPECT_EQ(accessor.LocateRecord(YearIndex, u"1993", u','), TQdbEngineResult::Success(1));
  EXPECT_EQ(accessor.RecordNo(), 3);
  EXPECT_EQ(accessor.LocateRecord(YearIndex, u"1994", u','), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.RecordNo(), 3);

  std::vector<uint8_t> key(size_t(table.GetIndexFile(YearIndex)->IndSize()));
  ASSERT_EQ(table.StringToIndex(YearIndex, u"1994", 1, u',', key), TQdbEngineResult::Success());
  bool exact = true;
  EXPECT_EQ(accessor.LocateRecord2(YearIndex, key, 1, exact), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.RecordNo(), 3);  // unchanged
  exact = false;
  EXPECT_EQ(accessor.LocateRecord2(YearIndex, key, 1, exact), TQdbEngineResult::Success(1));  // the next key: 1995
  EXPECT_FALSE(exact);
  const std::u16string from = u"1997", to = u"1999";
  accessor.SetRange(YearIndex, &from, &to, u',');
  exact = false;
  EXPECT_EQ(accessor.LocateRecord2(YearIndex, key, 1, exact), TQdbEngineResult::Success(8));  // the first valid for the range
}

TEST_F(AccessorTest, NearestSearchTellsWhetherTheKeyFoundIsTheKeySought) {
  // Titles over several leaves of a title index, among them ones equal but for case or
  // accents; searched for as typed (each title, each one cut short by a character, each one
  // with a character more), in order and out of it: the record found is the first at or after
  // the key, and Exact tells whether its key equals the key sought, as the index's own
  // comparison of the two tells.
  std::vector<std::pair<std::u16string, int32_t>> books;
  for (int i = 0; i < 600; ++i) {
    const int n = i * 37 % 600;
    books.push_back({u"Cím " + std::u16string(size_t(n % 7) + 1, u'x') + char16_t(u'A' + n / 26 % 26) +
                         char16_t(u'a' + n % 26),
                     2000});
  }
  for (const char16_t* title : {u"Agnes", u"Ágnes", u"agnes", u"Ágota"}) books.push_back({title, 2000});
  AddBooks(books);
  const TQdbIndexNo byTitle = SlotOf(table.CreateIndex(u"ByTitle", u"Title", false, 0, nullptr));
  TQdbIndexFile& index = *table.GetIndexFile(byTitle);
  ASSERT_TRUE(index.IsIndexOrder());

  std::vector<std::u16string> probes;
  for (const auto& [title, year] : books) {
    probes.push_back(title);
    probes.push_back(title.substr(0, title.size() - 1));
    probes.push_back(title + u"a");
  }
  probes.push_back(u"zzz");  // after every title
  std::vector<std::u16string> ordered = probes;
  std::sort(ordered.begin(), ordered.end());
  probes.insert(probes.end(), ordered.begin(), ordered.end());

  TQdbAccessor accessor(table, u"");
  accessor.SetAccess(byTitle, false);
  std::vector<uint8_t> key(size_t(index.IndSize())), item(key.size());
  int exactFound = 0, othersFound = 0;
  for (size_t p = 0; p < probes.size(); ++p) {
    SCOPED_TRACE(p);
    const std::u16string& probe = probes[p];
    std::fill(key.begin(), key.end(), 0);
    ASSERT_EQ(table.StringToIndex(byTitle, probe, 1, u',', key), TQdbEngineResult::Success());
    // What the index holds at or after the key, and whether the two keys are equal.
    item = key;
    ASSERT_TRUE(table.BeginRead(true).Succeeded());
    const bool there = index.Suche_Index(item).Found();
    bool unique = true;
    if (there) index.ItemLess(item, key, unique);
    table.EndRead();

    bool exact = false;
    const TQdbEngineResult located = accessor.LocateRecord2(byTitle, key, 1, exact);
    if (!there) {
      EXPECT_EQ(located, TQdbEngineResult::Success());
      continue;
    }
    EXPECT_EQ(located, TQdbEngineResult::Success(DateiVerweis(item)));
    EXPECT_EQ(accessor.RecordNo(), DateiVerweis(item));
    EXPECT_EQ(exact, !unique);
    ++(exact ? exactFound : othersFound);
  }
  EXPECT_GE(exactFound, 1200);
  EXPECT_GE(othersFound, 1200);
}

TEST_F(AccessorTest, PushPopAndTakeOverCarryThePosition) {
  AddEight();
  TQdbAccessor accessor(table, u"");
  accessor.SetAccess(YearIndex, false);
  const std::u16string from = u"1993", to = u"1999";
  accessor.SetRange(YearIndex, &from, &to, u',');
  ASSERT_EQ(accessor.First(), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Next(), TQdbEngineResult::Success());
  accessor.Push();
  accessor.SetAccess(TQdbAccessor::kRecordNoAccess, false);
  accessor.GotoRecord(2);
  accessor.Pop();
  EXPECT_EQ(accessor.AccessType(), tatIndex);
  EXPECT_EQ(accessor.RecordNo(), 7);
  EXPECT_EQ(accessor.Next(), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.RecordNo(), 1);
  EXPECT_TRUE(accessor.HasRange());

  accessor.Bookmarks().Append(4);
  TQdbAccessor copy(table, u"");
  copy.TakeOver(accessor, tomCopy);
  EXPECT_EQ(copy.RecordNo(), 1);
  EXPECT_EQ(Year(copy), 1995);
  EXPECT_EQ(Walk(copy), (Numbers{3, 7, 1, 8, 5}));
  EXPECT_EQ(copy.Bookmarks().Count(), 1);
  TQdbAccessor moved(table, u"");
  moved.TakeOver(accessor, tomMove);
  EXPECT_EQ(moved.Bookmarks().Count(), 1);
  EXPECT_EQ(accessor.Bookmarks().Count(), 0);
}

TEST_F(AccessorTest, BookmarkSetsByCondition) {
  AddEight();
  TQdbAccessor accessor(table, u"");
  TQdbBookmarkList list(0);
  accessor.AppendBookmarks(*Condition(u"$Year = 1993"), nullptr, list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0), 3);
  EXPECT_EQ(list.GetItem(1), 7);
  list.Append(1);
  list.Append(4);
  accessor.RemoveBookmarks(*Condition(u"$Year = 1990"), list);
  EXPECT_EQ(list.Count(), 3);  // 4 went
  accessor.IntersectBookmarks(*Condition(u"$Year = 1993"), list);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find(1), -1);
  EXPECT_EQ(accessor.AccessType(), tatRecordNo);
  EXPECT_EQ(accessor.Bookmarks().Count(), 0);  // the accessor's own list came back
  accessor.Bookmarks().Append(8);
  accessor.Bookmarks().Append(2);
  EXPECT_EQ(accessor.SortBookmarks(u"Year"), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.Bookmarks().GetItem(0), 2);
}

TEST_F(AccessorTest, OtherAccessorsFollowDeletesAndIndexDrops) {
  AddEight();
  TQdbAccessor deleter(table, u""), natural(table, u""), byYear(table, u""), marks(table, u"");
  byYear.SetAccess(YearIndex, false);
  marks.Bookmarks().Append(3);
  marks.Bookmarks().Append(8);
  marks.SetAccess(TQdbAccessor::kBookmarkAccess, false);
  ASSERT_EQ(natural.GotoRecord(3), TQdbEngineResult::Success());
  ASSERT_EQ(byYear.GotoRecord(3), TQdbEngineResult::Success());  // 1993, the next by year is 7
  int deleted = 0, movedFrom = 0;
  natural.OnRecordDeleted = [&](TQdbAccessor&, int32_t d, int32_t m) { deleted = d, movedFrom = m; };
  ASSERT_EQ(deleter.GotoRecord(3), TQdbEngineResult::Success());
  ASSERT_EQ(deleter.DeleteRecord(), TQdbEngineResult::Success());  // record 8 moves into number 3
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(movedFrom, 8);
  EXPECT_EQ(natural.RecordNo(), 4);  // on to the following number
  EXPECT_EQ(byYear.RecordNo(), 7);   // the next item of the index
  EXPECT_EQ(Year(byYear), 1993);
  EXPECT_EQ(Walk(marks), (Numbers{3}));  // 3 went, 8 is now number 3
  EXPECT_EQ(Title(marks), u"B8");

  byYear.SetAccess(YearIndex, false);
  bool allowed = true;
  byYear.CanDropIndex(YearIndex, allowed);
  EXPECT_FALSE(allowed);
  table.IndexRemoved(YearIndex);
  EXPECT_EQ(byYear.AccessType(), tatRecordNo);
  EXPECT_EQ(Walk(byYear).size(), 7u);
}

}  // namespace
