/*
 * Takes one relation list through loading, clearing, relinking past the end and committing.
 */
#include "components/QdbRelations.h"

#include <gtest/gtest.h>

namespace {

TEST(QdbRelations, TextJoinsTheEntriesThatNameATarget) {
  TRelations relations;
  relations.AddStored(4, u"Anna");
  relations.AddStored(9, u"Bela");
  EXPECT_EQ(relations.Text(), u"Anna/Bela");
  relations.RemoveAllLinks();
  EXPECT_EQ(relations.Text(), u"");
  relations.SetLink(0, 9, u"Bela");
  // Index 3 lies past the two stored entries, so entry 2 is created unlinked and stays out of the
  // text.
  relations.SetLink(3, 12, u"Cili");
  ASSERT_EQ(relations.Count(), 4);
  EXPECT_EQ(relations.Text(), u"Bela/Cili");
  // Entries between are new and empty; the second stored entry is to be removed.
  EXPECT_EQ(relations.Items(0).OldRecordId, 4);
  EXPECT_EQ(relations.Items(1).OldRecordId, 9);
  EXPECT_EQ(relations.Items(1).NewRecordId, 0);
  EXPECT_EQ(relations.Items(2).OldRecordId, -1);
  EXPECT_EQ(relations.Items(3).OldRecordId, -1);
  relations.Commit();
  EXPECT_EQ(relations.Items(3).OldRecordId, 12);
  // Commit keeps a removed entry in the list, now with both ids 0.
  EXPECT_EQ(relations.Items(1).OldRecordId, 0);
}

}  // namespace
