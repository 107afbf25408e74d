/*
 * Checks accessor sets against a catalogue of three small tables, opened so that T1, T2 and T3
 * have relation indexes 1, 2 and 3. The tests fill a set, change it and compare its order, count,
 * primary index and record positions with what should remain. They also tell the set's own
 * accessors from the catalogue's default ones, and owned accessors from a lent one.
 */
#include "engine/catalog/accessors/QdbAccessorSet.h"

#include <gtest/gtest.h>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/support/QdbStack.h"
#include "testing/QdbCatalogDoubles.h"

namespace {

using testing_support::CatalogFixture;
using testing_support::TestTable;

// Three tables T1, T2, T3 of three rows each.
class AccessorSetTest : public ::testing::Test, public CatalogFixture {
protected:
  AccessorSetTest() {
    for (const char16_t* name : {u"T1", u"T2", u"T3"})
      WriteTable(name, [](TQdbColumnDefs& c) { IntColumn(c, u"N"); }, {}, [](TestTable& t) {
        for (int i = 1; i <= 3; ++i) {
          std::vector<uint8_t> row(size_t(t.GetRecordSize()), 0);
          t.SetInt32(row, 1, i, false);
          t.AppendRecord(row, {});
        }
      });
    catalog.Open();
    for (const char16_t* name : {u"T1", u"T2", u"T3"}) catalog.OpenTable(name, u"", 15, false, false, false);
  }
};

TEST_F(AccessorSetTest, APopulatedSetHasAnAccessorPerRelation) {
  TQdbAccessorSet set(catalog, false);
  set.Populate(2, u"Set");
  EXPECT_EQ(set.AccessorCount(), 3);
  EXPECT_EQ(set.PrimaryRltnIdx(), 2);
  EXPECT_EQ(set.PrimaryRltnHdl(), catalog.CalcRltnHdl(2));
  ASSERT_NE(set.PrimaryAccessor(), nullptr);
  EXPECT_EQ(set.PrimaryAccessor()->Tag(), u"Set");
  EXPECT_EQ(set.GetAccessor(3)->RecordNo(), 1);  // on its first record
  EXPECT_NE(set.GetAccessor(1), catalog.GetAccessor(1));
  const TQdbRltnIdxSet members = set.RltnIdxSet();
  for (TQdbRltnIdx i : {1, 2, 3}) EXPECT_TRUE(RltnIdxSetContains(members, i));
  // Positions count from 0, so index 3 is at 2; index 9 is in no entry and gives the count, 3.
  EXPECT_EQ(set.RltnPosFromRltnIdx(3), 2);
  EXPECT_EQ(set.RltnPosFromRltnIdx(9), 3);

  set.DeleteAccessor(2);  // the primary
  EXPECT_EQ(set.PrimaryRltnIdx(), 2);
  EXPECT_EQ(set.AccessorCount(), 2);
  EXPECT_EQ(set.RltnIdxVector()[1], 3);  // later entries moved down
  EXPECT_EQ(set.RltnIdxVector()[2], 0);
  EXPECT_EQ(set.GetAccessorAt(1), set.GetAccessor(3));

  // Only the default accessor moves here; the set's accessor for index 1 stays on record 1 until
  // Initialize. Slot 2 is empty by now and is passed over.
  catalog.GetAccessor(1)->GotoRecord(3);
  set.Initialize();
  EXPECT_EQ(set.GetAccessor(1)->RecordNo(), 3);  // took over the default accessor's state
}

TEST_F(AccessorSetTest, EasyStateComesBackAfterReordering) {
  TQdbAccessorSet set(catalog, false);
  set.Populate(1, u"Set");
  set.GetAccessor(2)->GotoRecord(2);
  TQdbStack stack;
  set.PushEasyState(stack);
  TQdbRltnIdxVector reordered{};
  reordered[0] = 3;
  reordered[1] = 1;
  reordered[2] = 2;
  // The new order and primary index leave the slots alone, so PopEasyState finds the same
  // accessors that were pushed.
  set.SetOrder(reordered);
  set.SetPrimaryRltnIdx(3);
  set.GetAccessor(2)->GotoRecord(3);
  set.PopEasyState(stack);
  EXPECT_EQ(set.RltnIdxVector()[0], 1);
  EXPECT_EQ(set.PrimaryRltnIdx(), 1);
  EXPECT_EQ(set.AccessorCount(), 3);
  EXPECT_EQ(set.GetAccessor(2)->RecordNo(), 2);
  // An empty stack shows that popping took off exactly what was pushed.
  EXPECT_TRUE(stack.IsEmpty());
}

TEST_F(AccessorSetTest, FieldsAreFoundByNameAndByTheirBaseColumn) {
  auto set = TQdbAccessorSet::CreateWithAccessor(catalog, std::make_unique<TQdbAccessor>(*catalog.GetRelation(2), u""));
  EXPECT_FALSE(set->IsDefault());
  EXPECT_TRUE(catalog.AccessorSet().IsDefault());
  TQdbRltnIdx index = 0;
  int16_t field = 0;
  EXPECT_TRUE(set->FindField(u"N", false, false, index, field));
  EXPECT_EQ(index, 2);
  // T3 is open in the catalogue but not in this set, and a shallow search does not look beyond the
  // set.
  EXPECT_FALSE(set->FindField(u"T3.N", false, false, index, field));
  // A column of T2 taken from T3's column N answers for it in a deep search.
  catalog.GetRelation(2)->GetColumnDef(1)->BaseRltnIdx = 3;
  catalog.GetRelation(2)->GetColumnDef(1)->BaseFieldNo = 1;
  EXPECT_TRUE(set->FindField(u"T3.N", true, false, index, field));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(field, 1);

  // The test owns this accessor, so First can still be called on it after Clear.
  TQdbAccessor lent(*catalog.GetRelation(3), u"Lent");
  set->LendAccessor(lent);
  EXPECT_EQ(set->GetAccessor(3), &lent);
  set->Clear();  // forgets the lent accessor
  EXPECT_EQ(set->AccessorCount(), 0);
  EXPECT_EQ(lent.First(), TQdbEngineResult::Success());
}

}  // namespace
