/*
 * Checks, with GoogleTest, the schema definitions, relation index sets and vectors, pending blob
 * lists and database@server names declared in QdbCommon.h. Each test builds its own objects, so
 * the tests can run in any order; the one thing they share is the process-wide set from
 * AllRltnIdxSet, which they only read. The set tests work up from single bits to whole-set
 * operations and then to walking the members, where a plain test of every index serves as the
 * reference. Values at the edges (-1, 0, 254, 255, 256) recur because sets, relation indexes and
 * vectors each end at a different one.
 */
#include "engine/foundation/support/QdbCommon.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(QdbNamedDefs, FindAndDeleteByNameIgnoringCaseAndAccents) {
  TQdbNamedDefs defs;
  // The list owns its definitions by default, so release() hands the pointer over and the list
  // frees it.
  defs.Add(TQdbForeignKeyDef::CreateStr(u"FK_Konyv", u"CIM", u"K_data", u"CIM", traNone,
                                        traCascade).release());
  defs.Add(TQdbForeignKeyDef::CreateStr(u"Kiadó", u"KIADO", u"KA_torzs", u"NEV", traNone,
                                        traNone).release());
  EXPECT_EQ(defs.FindByName(u"fk_konyv"), 0);
  // The plain O has to match the ó of the stored name, at index 1.
  EXPECT_EQ(defs.FindByName(u"KIADO"), 1);
  EXPECT_EQ(defs.FindByName(u"missing"), -1);
  defs.DeleteByName(u"FK_KONYV");
  ASSERT_EQ(defs.Count(), 1);
  // Deleting entry 0 moves the later definition down, so an index obtained before a deletion no
  // longer holds.
  EXPECT_EQ(defs.GetNamedDef(0)->Name(), u"Kiadó");
  defs.DeleteByName(u"missing");
  EXPECT_EQ(defs.Count(), 1);
}

TEST(QdbForeignKeyDef, HoldsPrefixedNamesAndGivesBackTheStoredForm) {
  const auto fk = TQdbForeignKeyDef::CreateStr(u"FK", u"A,B", u"Parent", u"X,Y", traSetNull,
                                               traCascade);
  // CreateStr put a "$" before each name, so "A,B" is held as $A and $B; the stored form below
  // takes it off again.
  EXPECT_EQ(fk->ColumnNamesQdb(), u"$A,$B");
  EXPECT_EQ(fk->ParentColumnNamesQdb(), u"$X,$Y");
  EXPECT_EQ(fk->ColumnNamesStr(), u"A,B");
  EXPECT_EQ(fk->ParentColumnNamesStr(), u"X,Y");
  EXPECT_EQ(fk->GetColumnName(1), u"$B");
  EXPECT_EQ(fk->GetParentColumnName(0), u"$X");
  EXPECT_EQ(fk->UpdateAction(), traSetNull);
  EXPECT_EQ(fk->DeleteAction(), traCascade);

  // A column name with a blank survives the stored form and comes back whole.
  const auto spaced = TQdbForeignKeyDef::CreateStr(u"FK", u"A,\"Book Title\"", u"P", u"C,D",
                                                   traNone, traNone);
  EXPECT_EQ(spaced->GetColumnName(1), u"$Book Title");
  const auto reread = TQdbForeignKeyDef::CreateStr(u"FK", spaced->ColumnNamesStr(), u"P",
                                                   spaced->ParentColumnNamesStr(), traNone,
                                                   traNone);
  EXPECT_EQ(reread->ColumnCount(), 2);
  EXPECT_EQ(reread->GetColumnName(1), u"$Book Title");

  // Unlike CreateStr, the constructor and the Add methods take names that already carry their "$".
  TQdbForeignKeyDef direct(u"FK2", u"$A", u"P", u"$B", traNone, traSetDefault);
  direct.AddColumnName(u"$C");
  direct.AddParentColumnName(u"$D");
  EXPECT_EQ(direct.ColumnNamesStr(), u"A,C");
  // These are set to values other than 0 so that the zeros read from the clone below show they
  // were left behind.
  direct.SetChildIndexNo(3);
  direct.SetParentRltnIdx(7);
  direct.SetParentIndexNo(2);
  const auto clone = direct.Clone();
  // Clone returns the base type, so the cast also proves that the copy is a whole foreign key.
  const auto* copy = dynamic_cast<const TQdbForeignKeyDef*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name(), u"FK2");
  EXPECT_EQ(copy->ColumnNamesQdb(), u"$A,$C");
  EXPECT_EQ(copy->ParentColumnNamesQdb(), u"$B,$D");
  EXPECT_EQ(copy->ParentTableName(), u"P");
  EXPECT_EQ(copy->DeleteAction(), traSetDefault);
  EXPECT_EQ(copy->ChildIndexNo(), 0);  // resolved numbers are not copied
  EXPECT_EQ(copy->ParentRltnIdx(), 0);
  EXPECT_EQ(copy->ParentIndexNo(), 0);
}

TEST(RltnIdxSet, MembersFromZeroTo255) {
  TQdbRltnIdxSet set;
  EXPECT_TRUE(RltnIdxSetIsEmpty(set));
  RltnIdxSetInclude(set, 0);
  RltnIdxSetInclude(set, 9);
  RltnIdxSetInclude(set, 255);
  RltnIdxSetInclude(set, 256);  // ignored
  RltnIdxSetInclude(set, -1);   // ignored
  // Member 9 is bit 9 % 8 = 1 of byte 9 / 8 = 1, which gives 0x02.
  EXPECT_EQ(set.Bits[1], 0x02);  // bit i of byte i div 8
  EXPECT_TRUE(RltnIdxSetContains(set, 0));
  EXPECT_TRUE(RltnIdxSetContains(set, 255));
  EXPECT_FALSE(RltnIdxSetContains(set, 256));
  EXPECT_FALSE(RltnIdxSetContains(set, -1));
  RltnIdxSetExclude(set, 9);
  // 300 / 8 is 37, past the 32 bytes of the map.
  RltnIdxSetExclude(set, 300);
  EXPECT_FALSE(RltnIdxSetContains(set, 9));

  // The complement is taken within 1 to 254, so even that of an empty set lacks 0 and 255.
  const TQdbRltnIdxSet all = RltnIdxSetComplement(TQdbRltnIdxSet{});
  EXPECT_EQ(all, AllRltnIdxSet());
  EXPECT_FALSE(RltnIdxSetContains(all, 0));
  EXPECT_FALSE(RltnIdxSetContains(all, 255));
  for (int i = 1; i <= 254; ++i) ASSERT_TRUE(RltnIdxSetContains(all, i)) << i;
  TQdbRltnIdxSet filled;
  RltnIdxSetFill(filled);
  EXPECT_EQ(filled, all);

  TQdbRltnIdxSet some = RltnIdxSetOf(3);
  RltnIdxSetUnion(some, RltnIdxSetOf(200));
  EXPECT_TRUE(RltnIdxSetIsSubset(RltnIdxSetOf(200), some));
  EXPECT_TRUE(RltnIdxSetIsSubset(some, all));
  EXPECT_FALSE(RltnIdxSetIsSubset(some, RltnIdxSetOf(3)));
  EXPECT_TRUE(RltnIdxSetIsSubset(TQdbRltnIdxSet{}, some));
  const TQdbRltnIdxSet rest = RltnIdxSetComplement(some);
  EXPECT_FALSE(RltnIdxSetContains(rest, 3));
  EXPECT_TRUE(RltnIdxSetContains(rest, 4));
  RltnIdxSetClear(some);
  EXPECT_TRUE(RltnIdxSetIsEmpty(some));
}

// Walking the members agrees with testing every index, on sets whose members sit at the
// edges of bytes and of the range, and a loop sees the changes its body makes ahead of it.
TEST(RltnIdxSet, WalksTheMembersAsATestOfEveryIndexWould) {
  // Each case must be in ascending order without duplicates, as it is compared directly with the
  // walk, its size with the count and its last element with the largest member.
  const std::vector<std::vector<int>> cases = {
      {}, {0}, {255}, {1, 254}, {0, 7, 8, 15, 16, 63, 64, 200, 255}, {2, 3, 4, 5, 6, 7, 8, 9, 10}};
  for (const std::vector<int>& members : cases) {
    TQdbRltnIdxSet set;
    for (int m : members) RltnIdxSetInclude(set, m);
    std::vector<int> walked;
    // Starting from -1 lets member 0 be found; a start from 0 would skip it.
    for (int m = RltnIdxSetNext(set, -1); m >= 0; m = RltnIdxSetNext(set, m)) walked.push_back(m);
    EXPECT_EQ(walked, members);
    EXPECT_EQ(RltnIdxSetCount(set), int(members.size()));
    EXPECT_EQ(RltnIdxSetLast(set), members.empty() ? -1 : members.back());
    std::vector<int> relations;
    // This walk leaves out 0 and 255: it starts with the first member above 0 and turns 255 into
    // the end. {0, 7, 8, 15, 16, 63, 64, 200, 255} gives 7 to 200.
    for (TQdbRltnIdx i : TQdbRltnIdxMembers(set)) relations.push_back(i);
    std::vector<int> expected;
    for (int i = 1; i <= kMaxRltnIdx; ++i)
      if (RltnIdxSetContains(set, i)) expected.push_back(i);
    EXPECT_EQ(relations, expected);
  }
  EXPECT_EQ(RltnIdxSetNext(AllRltnIdxSet(), 254), -1);
  EXPECT_EQ(RltnIdxSetNext(AllRltnIdxSet(), 255), -1);

  TQdbRltnIdxSet changing = RltnIdxSetOf(5);
  RltnIdxSetInclude(changing, 9);
  std::vector<int> visited;
  // The step after 5 searches the set as the body left it, {2, 5, 100}, and so lands on 100.
  for (TQdbRltnIdx i : TQdbRltnIdxMembers(changing)) {
    visited.push_back(i);
    if (i == 5) {
      RltnIdxSetExclude(changing, 9);    // removed ahead: not visited
      RltnIdxSetInclude(changing, 100);  // added ahead: visited
      RltnIdxSetInclude(changing, 2);    // added behind: not visited
    }
  }
  EXPECT_EQ(visited, (std::vector<int>{5, 100}));
}

TEST(RltnIdxVector, AddFindAndLastMemberBeforeTheEndMarker) {
  TQdbRltnIdxVector vector;
  // A default-initialized std::array of integers holds indeterminate values, so the end markers
  // must be in place before the first search.
  vector.fill(-1);
  int count = 0;
  RltnIdxVectorAdd(vector, count, 5);
  RltnIdxVectorAdd(vector, count, 9);
  RltnIdxVectorAdd(vector, count, 5);  // already there
  RltnIdxVectorAdd(vector, count, 2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(RltnIdxVectorIndexOf(vector, 9), 1);
  EXPECT_EQ(RltnIdxVectorIndexOf(vector, 7), -1);

  TQdbRltnIdxSet set = RltnIdxSetOf(9);
  RltnIdxSetInclude(set, 5);
  // The slots hold 5, 9, 2. Both 5 and 9 are in the set, and the later of them is in slot 1; the 2
  // in slot 2 is not a member.
  EXPECT_EQ(RltnIdxVectorLastIn(vector, set), 1);
  // Positions count from 0, and 0 answers both a match in slot 0 and no match at all.
  EXPECT_EQ(RltnIdxVectorLastIn(vector, RltnIdxSetOf(5)), 0);
  EXPECT_EQ(RltnIdxVectorLastIn(vector, RltnIdxSetOf(77)), 0);
  // Entries after the end marker are not looked at.
  vector[5] = 77;
  EXPECT_EQ(RltnIdxVectorLastIn(vector, RltnIdxSetOf(77)), 0);
  EXPECT_EQ(RltnIdxVectorIndexOf(vector, 77), -1);

  // A full vector has no end marker; adding past its 254 slots is refused.
  TQdbRltnIdxVector full;
  full.fill(-1);
  int n = 0;
  for (TQdbRltnIdx idx = 1; idx <= 254; ++idx) RltnIdxVectorAdd(full, n, idx);
  EXPECT_EQ(n, 254);
  EXPECT_EQ(RltnIdxVectorIndexOf(full, 254), 253);
  EXPECT_EQ(RltnIdxVectorLastIn(full, AllRltnIdxSet()), 253);
  // n is already 254 here, and 255 is not among the entries, so a new slot would be needed.
  EXPECT_THROW(RltnIdxVectorAdd(full, n, 255), ERangeError);
}

TEST(QdbCommon, BlobListsAndRemoteNames) {
  TQdbBlobDataList list(2);
  list[0] = {3, "bytes", u"wide"};
  list[1] = {4, "", u"x"};
  ClearBlobDataList(list);
  ASSERT_EQ(list.size(), 2u);
  for (const TQdbBlobData& blob : list) {
    EXPECT_EQ(blob.FieldNo, 0);
    EXPECT_TRUE(blob.AnsiData.empty());
    EXPECT_TRUE(blob.WideData.empty());
  }

  EXPECT_TRUE(IsRemoteDatabaseName(u"konyvtar@szerver"));
  EXPECT_FALSE(IsRemoteDatabaseName(u"/data/konyvtar"));
  EXPECT_EQ(ExtractServerName(u"konyvtar@szerver"), u"szerver");
  EXPECT_EQ(ExtractDatabaseName(u"konyvtar@szerver"), u"konyvtar");
  // The split is at the first "@", so a second one stays in the server part.
  EXPECT_EQ(ExtractServerName(u"a@b@c"), u"b@c");
  EXPECT_EQ(ExtractDatabaseName(u"a@b@c"), u"a");
  EXPECT_EQ(ExtractServerName(u"konyvtar"), u"");
  EXPECT_EQ(ExtractDatabaseName(u"konyvtar"), u"konyvtar");
  EXPECT_EQ(ExtractServerName(u"db@"), u"");
  EXPECT_EQ(ExtractDatabaseName(u"@srv"), u"");
}

TEST(QdbCommon, EnumerationOrdinals) {
  // The last enumerator of each type is checked, since an insertion or removal before it would
  // shift its ordinal.
  EXPECT_EQ(tifoIncludeSpecial, 4);
  EXPECT_EQ(tesQarnuSQL, 1);
  EXPECT_EQ(tilRepeatableRead, 3);
  EXPECT_EQ(traCascade, 3);
  EXPECT_EQ(tpoNativeJokers, 3);
  TQdbIndexFindOptions options;
  // The enumerators are bit positions, not masks: tifoCreate sets bit 2.
  options.set(tifoCreate);
  EXPECT_TRUE(options.test(tifoCreate));
  EXPECT_FALSE(options.test(tifoExact));
}

}  // namespace
