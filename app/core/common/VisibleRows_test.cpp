/*
 * Checks the row count both ways: by walking a filtered set that reports -1, and by the set's own
 * count.
 */
#include "app/core/common/VisibleRows.h"

#include <gtest/gtest.h>

#include "testing/MemDataSet.h"

namespace {

// A data set that does not know its count, as a filtered table of 10,000 rows or more.
class TUnknownCount : public TMemDataSet {
public:
  using TMemDataSet::TMemDataSet;
  int GetRecordCount() override { return -1; }
};

TEST(VisibleRows, AnUnknownCountIsCountedAndTheCurrentRowKept) {
  TUnknownCount rows(nullptr, {{u"N", ftInteger}});
  rows.Open();
  for (int n = 1; n <= 7; ++n) rows.AppendRecord({Variant(n)});
  // The filter keeps odd numbers, so of 1 to 7 the rows 1, 3, 5 and 7 stay visible.
  rows.SetOnFilterRecord([](TDataSet* data, bool& accept) { accept = data->FieldByName(u"N")->AsInteger() % 2 == 1; });
  rows.SetFiltered(true);
  rows.First();
  // Next moves to 3, a row that neither starting nor ending the walk would leave current by
  // chance.
  rows.Next();
  ASSERT_EQ(rows.FieldByName(u"N")->AsInteger(), 3);
  EXPECT_EQ(VisibleRecordCount(rows), 4);
  EXPECT_EQ(rows.FieldByName(u"N")->AsInteger(), 3);
  rows.SetFiltered(false);
  TMemDataSet known(nullptr, {{u"N", ftInteger}});
  known.Open();
  known.AppendRecord({Variant(1)});
  EXPECT_EQ(VisibleRecordCount(known), 1);
}

}  // namespace
