/*
 * Exercises the hit set in three steps: its limits and copies, its set operations between sets of
 * different length, and its transfer to bookmark lists. Helpers turn both sets and lists into
 * plain vectors, so the expectations can name record numbers directly.
 */
#include "engine/storage/fulltext/QdbFulltextResult.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/containers/QdbBookmarks.h"

namespace {

std::vector<int32_t> Hits(const TQdbFulltextResult& result) {
  std::vector<int32_t> out;
  for (int32_t n = 1; n <= result.MaxRecordCount(); ++n)
    if (result.IsIncluded(n)) out.push_back(n);
  return out;
}

// Walks with FindFirst and FindNext so that deleted entries are left out, and keeps the order of
// the list, which the flip case depends on.
std::vector<int32_t> Live(const TQdbBookmarkList& list) {
  std::vector<int32_t> out;
  for (int32_t i = list.FindFirst(); i >= 0; i = list.FindNext(i)) out.push_back(list.GetItem(i));
  return out;
}

void SetList(TQdbBookmarkList& list, std::initializer_list<int32_t> values) {
  list.Clear();
  for (int32_t v : values) list.Append(v);
}

}  // namespace

TEST(TQdbFulltextResult, OnlyRecordsWithinTheCountAreHits) {
  TQdbFulltextResult result({2, 5}, u"apple", 100);
  EXPECT_EQ(result.Columns(), (TQdbColumnNoList{2, 5}));
  EXPECT_EQ(result.SearchExpression(), u"apple");
  EXPECT_EQ(result.AppendReference(100, 1), 0);
  result.AppendReference(101, 1);
  result.AppendReference(0, 1);
  result.AppendReference(-7, 1);
  result.RemoveReference(101);
  result.RemoveReference(0);
  EXPECT_EQ(Hits(result), (std::vector<int32_t>{100}));
  EXPECT_FALSE(result.IsIncluded(101));
  EXPECT_FALSE(result.IsIncluded(0));
  EXPECT_EQ(result.GetRelevance(0), 0);

  result.Fill();
  EXPECT_EQ(Hits(result).size(), 100u);
  result.RemoveReference(1);
  EXPECT_FALSE(result.IsIncluded(1));
  // The copy owns its bits: clearing the source below leaves its 99 hits in place.
  auto copy = result.Clone();
  EXPECT_EQ(Hits(*copy).size(), 99u);
  EXPECT_EQ(copy->SearchExpression(), u"apple");
  result.Clear();
  EXPECT_TRUE(Hits(result).empty());
  EXPECT_EQ(Hits(*copy).size(), 99u);
  result.SetMaxRecordCount(120);
  EXPECT_TRUE(Hits(result).empty());
}

TEST(TQdbFulltextResult, SetOperationsCoverTheRecordsBothHave) {
  TQdbFulltextResult a(20), b(8);
  a.AppendReference(3, 0);
  a.AppendReference(17, 0);
  b.AppendReference(4, 0);
  TQdbFulltextResult c(a);
  c.OrNotFTResult(b);  // every record of the first byte except 4; 17 stays
  EXPECT_EQ(Hits(c), (std::vector<int32_t>{1, 2, 3, 5, 6, 7, 8, 17}));
  TQdbFulltextResult d(a);
  // Only the first 8 records are common to both. Record 3 is cleared there because b lacks it,
  // while 17 lies outside b and stays.
  d.AndFTResult(b);
  EXPECT_EQ(Hits(d), (std::vector<int32_t>{17}));
  d.OrFTResult(b);
  EXPECT_EQ(Hits(d), (std::vector<int32_t>{4, 17}));

  TQdbBitArray bits(40, false);
  bits.SetBit(1);
  // Bit 30 stands for record 31, beyond the 20 records of a, so only bit 1, record 2, can come
  // through.
  bits.SetBit(30);
  a.CopyFromBitArray(bits);  // the hits become the bits, within the 20 records
  EXPECT_EQ(Hits(a), (std::vector<int32_t>{2}));
  a.Fill();
  a.IntersectWithBitArray(bits);
  EXPECT_EQ(Hits(a), (std::vector<int32_t>{2}));
}

TEST(TQdbFulltextResult, ApplyToBookmarks) {
  TQdbFulltextResult result(10);
  TQdbBookmarkList list;
  result.ApplyToBookmarks(list, 1);
  EXPECT_TRUE(Live(list).empty());
  SetList(list, {5, 2});
  result.ApplyToBookmarks(list, 6);  // no hits: nothing stays
  EXPECT_TRUE(Live(list).empty());

  for (int32_t n : {2, 5, 9}) result.AppendReference(n, 0);
  SetList(list, {7, 5});
  result.ApplyToBookmarks(list, 1);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{2, 5, 9}));
  SetList(list, {7, 5});
  // Record 5 is listed and a hit, so it leaves; 2 and 9 are hits not yet listed, so they are added
  // behind 7.
  result.ApplyToBookmarks(list, 2);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{7, 2, 9}));
  SetList(list, {7, 5, 9});
  result.ApplyToBookmarks(list, 3);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{7}));
  SetList(list, {7, 5, 12, 9});  // 12 lies beyond the records: no hit either
  result.ApplyToBookmarks(list, 6);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{5, 9}));
  // Mode 4 is not one of the handled modes, so the list must stay as mode 6 left it.
  result.ApplyToBookmarks(list, 4);
  EXPECT_EQ(Live(list), (std::vector<int32_t>{5, 9}));
}
