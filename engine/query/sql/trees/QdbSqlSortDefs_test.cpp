/*
 * Completes one definition repeatedly while its levels and the table level change, checking the
 * derived fields.
 */
#include "engine/query/sql/trees/QdbSqlSortDefs.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbSortDef.h"

namespace {

TEST(SqlSortDefs, TextLevelsMakeLevelSixKeysVariable) {
  TQdbSortDef def(u"");
  def.AddLevel(TQdbSortItem{uint8_t(ctLongInt), 1, 5, false});
  CompleteSortDef(def, 6);
  EXPECT_FALSE(def.IsVarSize);
  EXPECT_EQ(def.FSize, 4 + 5);
  def.AddLevel(TQdbSortItem{uint8_t(ctWideString), 2, 82, true});
  CompleteSortDef(def, 6);
  EXPECT_TRUE(def.IsVarSize);
  EXPECT_EQ(def.FSize, CalcIndexItemSize(def, 6));
  // The text level is still there, but table level 5 must clear the flag that level 6 set.
  CompleteSortDef(def, 5);
  EXPECT_FALSE(def.IsVarSize);
}

}  // namespace
