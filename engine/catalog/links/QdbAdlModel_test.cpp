/*
 * Checks the tree of relations that the link model computes, by opening tables in a catalogue,
 * naming a primary relation and asking for parents, link types, link data and link indexes. The
 * fixture writes a small set of tables joined by link columns or by static links; the last test
 * instead has a session create its tables, so that the relation table comes from the engine.
 * Relation numbers come from opening a table, so the tests keep them in variables and never write
 * them as literals. Column numbers in the expectations count from 1, index numbers from 0.
 */
#include "engine/catalog/links/QdbAdlModel.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "testing/QdbCatalogDoubles.h"
#include "testing/QdbSessionDoubles.h"

namespace {

using testing_support::CatalogFixture;

// A (Id, X, Name), B (Id, Y, Title); C links to A, D links to C, E links to D, each link
// column with an index of its own.
class AdlModelTest : public ::testing::Test, public CatalogFixture {
protected:
  AdlModelTest() {
    WriteTable(u"A", [](TQdbColumnDefs& c) {
      IdColumn(c);
      IntColumn(c, u"X");
      TextColumn(c, u"Name");
    }, {{u"ByX", u"X"}});
    // B gets no index on Y here, so a join that makes B the child has to create one; the first
    // test counts on that.
    WriteTable(u"B", [](TQdbColumnDefs& c) {
      IdColumn(c);
      IntColumn(c, u"Y");
      TextColumn(c, u"Title");
    });
    // Each target exists before the table that points to it. The result is the chain E to D to C
    // to A, with To as column 2 and ByTo as index 0 in each of the three tables.
    for (auto [table, target] : {std::pair{u"C", u"A"}, std::pair{u"D", u"C"}, std::pair{u"E", u"D"}})
      WriteTable(table, [target = std::u16string(target)](TQdbColumnDefs& c) {
        IdColumn(c);
        AdlColumn(c, u"To", target);
      }, {{u"ByTo", u"To"}});
    catalog.Open();
  }
  // OpenTable hands back the relation's number as the Number() of its engine result; the model is
  // asked by this number, not by the table's name.
  TQdbRltnIdx Open(const std::u16string& name) {
    return TQdbRltnIdx(catalog.OpenTable(name, u"", 15, false, false, false).Number());
  }
  // Bound before the constructor's body runs, thus before catalog.Open(). The tests rely on the
  // catalogue keeping this same model object afterwards.
  TQdbAdlModel& model = catalog.AdlModel();
};

TEST_F(AdlModelTest, AStaticLinkJoinsItsTablesAndMakesTheChildsIndex) {
  const TQdbRltnIdx a = Open(u"A"), b = Open(u"B");
  model.SetPrimaryRltnIdx(a);
  const int16_t indexesBefore = catalog.GetRelation(b)->GetIndexCount();
  EXPECT_EQ(model.SetStaticLink(u"A[X]=B[Y]", true), TQdbEngineResult::Success());  // only checked
  EXPECT_EQ(model.LinkCount(), 0);
  ASSERT_EQ(model.SetStaticLink(u"A[X]=B[Y]", false), TQdbEngineResult::Success());
  EXPECT_EQ(model.LinkCount(), 1);
  EXPECT_EQ(model.GetParentRltnIdx(b), a);
  EXPECT_EQ(model.GetLinkType(b), ltJoin);
  EXPECT_EQ(model.GetLinkData(b), 1);
  EXPECT_EQ(catalog.GetRelation(b)->GetIndexCount(), indexesBefore + 1);  // an index on Y
  EXPECT_TRUE(RltnIdxSetContains(model.ActiveRelations(), b));
  EXPECT_EQ(model.GetStaticLinkStr(1), u"$A[X]=$B[Y]");
  // The new index is added at the end: with n indexes the numbers 0 to n-1 are taken, so its
  // number equals the count from before the link.
  EXPECT_EQ(model.GetOwnLinkIndexNo(b), indexesBefore);
  // Both levels name column 2, but of different tables: Y of B on the child's side, X of A on the
  // parent's.
  EXPECT_EQ(model.GetOwnLinkIndexVector(b)->Level(0).ColumnNo, 2);
  EXPECT_EQ(model.GetParentLinkIndexVector(b)->Level(0).ColumnNo, 2);
  std::u16string text;
  EXPECT_EQ(model.GetEquateJoinStr(b, a, text), TQdbEngineResult::Success());
  // The child comes first here although the link was entered with A on the left; GetStaticLinkStr
  // above keeps the order as entered.
  EXPECT_EQ(text, u" B[Y]= A[X]");
  EXPECT_EQ(model.GetChildIndexDesc(b, a, text), TQdbEngineResult::Success(1));
  EXPECT_EQ(text, u"Y");
  EXPECT_EQ(model.GetParentIndexDesc(b, b, text), TQdbEngineResult::Success(0));  // b is not its own parent
  // The primary has no link to a parent, so its index number is -1, yet the call for its key
  // definition still returns an object that can be asked for its name.
  EXPECT_EQ(model.GetOwnLinkIndexNo(a), -1);
  EXPECT_EQ(model.GetOwnLinkIndexVector(a)->Name(), u"OwnLinkSortDef");
}

TEST_F(AdlModelTest, LinksThatCannotBeMadeAreRefused) {
  Open(u"A");
  Open(u"B");
  struct Case {
    const char16_t* link;
    TQdbEngineCode refusal;
    const char16_t* message;
  };
  // Four separate reasons for refusal: a text column paired with an integer, two levels against
  // one, a table that does not exist, and a text without the equals sign between its sides. A null
  // message leaves the wording unchecked.
  for (const Case& c :
       {Case{u"A[Name]=B[Y]", TQdbEngineCode::IncompatibleJoinFields,
             u"The join \"A[Name]=B[Y]\" contains an incompatible field pair"},
        Case{u"A[X,Name]=B[Y]", TQdbEngineCode::IncompatibleJoinFields, nullptr},
        Case{u"A[X]=Zed[Y]", TQdbEngineCode::TableNotFound, u"Table \"Zed\" not found"},
        Case{u"A[X]B[Y]", TQdbEngineCode::ExpectedButFound, nullptr}}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.link)));
    EXPECT_EQ(model.SetStaticLink(c.link, false), TQdbEngineResult(c.refusal));
    if (c.message) { EXPECT_EQ(services.LastErrorMsg(), c.message); }
    EXPECT_EQ(model.LinkCount(), 0);
  }
  // Identical links are not merged, so the same text fills all 254 places and the next one is
  // refused with the count unchanged. No primary is set in this test: accepting a link does not
  // depend on having one.
  for (int i = 0; i < TQdbAdlModel::kMaxStaticLinks; ++i)
    ASSERT_EQ(model.SetStaticLink(u"A[X]=B[Y]", false), TQdbEngineResult::Success());
  EXPECT_EQ(model.SetStaticLink(u"A[X]=B[Y]", false), TQdbEngineResult(TQdbEngineCode::NotEnoughMemory));
  EXPECT_EQ(model.LinkCount(), TQdbAdlModel::kMaxStaticLinks);
}

TEST_F(AdlModelTest, LinkColumnsPlaceTheirTablesUnderThePrimary) {
  const TQdbRltnIdx a = Open(u"A"), c = Open(u"C"), d = Open(u"D");
  model.SetPrimaryRltnIdx(a);
  EXPECT_EQ(model.GetParentRltnIdx(c), a);  // its link points to the primary: first pass
  EXPECT_EQ(model.GetLinkType(c), ltLink);
  EXPECT_EQ(model.GetLinkData(c), 2);        // the link column
  EXPECT_EQ(model.GetParentRltnIdx(d), c);  // its link points to an active relation
  EXPECT_EQ(model.GetLinkType(d), ltLink);
  EXPECT_EQ(model.GetOwnLinkIndexNo(c), 0);  // ByTo

  // The column To in C stays as it is, but with C as primary the link is walked the other way. The
  // link data for A is again 2, now as a column number of the parent C, where before it was the
  // child's own column.
  model.SetPrimaryRltnIdx(c);
  EXPECT_EQ(model.GetParentRltnIdx(a), c);  // reached through C's own link column
  EXPECT_EQ(model.GetLinkType(a), ltBackLink);
  EXPECT_EQ(model.GetLinkData(a), 2);
  EXPECT_EQ(model.GetParentLinkIndexVector(a)->Name(), u"ParentBackLinkSortDef");
  EXPECT_EQ(model.GetParentRltnIdx(d), c);
  EXPECT_EQ(model.GetParentRltnIdx(c), 0);
}

TEST_F(AdlModelTest, OuterRelationsTakeTheirParentChain) {
  const TQdbRltnIdx a = Open(u"A"), c = Open(u"C"), d = Open(u"D"), e = Open(u"E");
  model.SetPrimaryRltnIdx(a);
  // Makes sure of the chain first, so that a failure below concerns the outer set and not the
  // placing of the tables.
  ASSERT_EQ(model.GetParentRltnIdx(e), d);
  // E alone is passed in; D, C and the primary A must be added by following the parents.
  model.SetOuterRelations(RltnIdxSetOf(e));
  for (TQdbRltnIdx member : {a, c, d, e}) EXPECT_TRUE(RltnIdxSetContains(model.OuterRelations(), member)) << member;
  const TQdbRltnIdxSet all = catalog.AllFiles(model, RltnIdxSetOf(e));
  EXPECT_TRUE(RltnIdxSetContains(all, c));
  EXPECT_FALSE(RltnIdxSetContains(all, a));  // the chain's root, not asked for
}

TEST_F(AdlModelTest, TemporaryLinksAndLinksOfClosedTablesGo) {
  const TQdbRltnIdx a = Open(u"A"), b = Open(u"B");
  ASSERT_EQ(model.SetStaticLink(u"A[X]=B[Y]", false), TQdbEngineResult::Success());
  // The mark counts temporary links, and the link just set is not one of them, so it is 0 here.
  // Releasing to it takes away the two appended links and leaves 3 - 2 = 1.
  const int mark = model.MarkStaticLinks();
  ASSERT_EQ(model.AppendStaticLink(u"B[Y]=A[X]"), TQdbEngineResult::Success());
  ASSERT_EQ(model.AppendStaticLink(u"B[Y]=A[X]"), TQdbEngineResult::Success());
  EXPECT_EQ(model.LinkCount(), 3);
  model.ReleaseLinks(mark);
  EXPECT_EQ(model.LinkCount(), 1);
  model.DeleteStaticLinks(a);
  EXPECT_EQ(model.LinkCount(), 0);
  ASSERT_EQ(model.SetStaticLink(u"A[X]=B[Y]", false), TQdbEngineResult::Success());
  // B is the right side of the link. Closing it must remove the link without the test calling the
  // model.
  catalog.CloseRelation(b, false, true);
  EXPECT_EQ(model.LinkCount(), 0);
}

TEST_F(AdlModelTest, ARelationTableLeadsFromItsOwnerToTheRelatedTable) {
  WriteTable(u"Tags", [](TQdbColumnDefs& c) { IdColumn(c); });
  WriteTable(u"Books", [](TQdbColumnDefs& c) {
    IdColumn(c);
    AdlColumn(c, u"Tags", u"Tags", ctRelation);
  });
  // The name is made of the owner, "!rel_" and the relation column; the link columns carry the
  // owner's and the related table's names. Column and related table are both called Tags here.
  WriteTable(u"Books!rel_Tags", [](TQdbColumnDefs& c) {
    AdlColumn(c, u"O-Books", u"Books");
    AdlColumn(c, u"R-Tags", u"Tags");
  });
  // Just Books is opened by name. With true as the fourth argument, which the fixture's Open
  // passes as false, the relation table and Tags must be found afterwards too.
  const TQdbRltnIdx books = TQdbRltnIdx(catalog.OpenTable(u"Books", u"", 15, true, false, false).Number());
  const TQdbRltnIdx pairs = catalog.FindRltnIdx(u"Books!rel_Tags"), tags = catalog.FindRltnIdx(u"Tags");
  ASSERT_GT(pairs, 0);
  ASSERT_GT(tags, 0);
  model.SetPrimaryRltnIdx(books);
  // The relation table is a level of its own between the two: O-Books, column 1, leads up to
  // Books, and R-Tags, column 2, leads on to Tags.
  EXPECT_EQ(model.GetParentRltnIdx(pairs), books);
  EXPECT_EQ(model.GetLinkType(pairs), ltLink);
  EXPECT_EQ(model.GetLinkData(pairs), 1);
  EXPECT_EQ(model.GetParentRltnIdx(tags), pairs);
  EXPECT_EQ(model.GetLinkType(tags), ltBackLink);
  EXPECT_EQ(model.GetLinkData(tags), 2);
}

// A relation column of tables a session made: the catalogue resolves it to its relation table
// and the related table, and the model leads through the relation table's own link indexes.
TEST(AdlModelOverTableFiles, ARelationTableLeadsThroughItsLinkIndexes) {
  testing_support::LocalSessionBench bench;
  ASSERT_EQ(bench.OpenFolder("db"), 0) << bench.Message();
  // The definition holds a pointer to the columns, so both live until CreateTable returns.
  // ASSERT_TRUE leaves just this lambda; the asserts on the relation numbers below stop the test
  // when a table is missing.
  auto create = [&](const std::u16string& name, const std::function<void(TQdbColumnDefs&)>& define) {
    TQdbColumnDefs columns;
    CatalogFixture::IdColumn(columns);
    define(columns);
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    definition.ColumnDefs = &columns;
    ASSERT_TRUE(bench.session.Operations().Creator().CreateTable(definition).Succeeded()) << bench.Message();
  };
  create(u"Tags", [](TQdbColumnDefs& c) { CatalogFixture::TextColumn(c, u"Name"); });
  create(u"Books", [](TQdbColumnDefs& c) { CatalogFixture::AdlColumn(c, u"Tags", u"Tags", ctRelation); });
  TQdbCatalog& catalog = bench.session.Catalog();
  const TQdbRltnIdx books = TQdbRltnIdx(catalog.OpenTable(u"Books", u"", 15, true, false, false).Number());
  ASSERT_GT(books, 0) << bench.Message();
  // No call in this test names the relation table before this lookup; it has to exist by the time
  // Books is open.
  const TQdbRltnIdx pairs = catalog.FindRltnIdx(u"Books!rel_Tags"), tags = catalog.FindRltnIdx(u"Tags");
  ASSERT_GT(pairs, 0);
  ASSERT_GT(tags, 0);

  // Column 2 follows the Id column. The cast relies on Tags having been defined through AdlColumn.
  const auto& column = static_cast<const TQdbAdlColumnDef&>(*catalog.GetRelation(books)->GetColumnDef(2));
  // Mind the two meanings: LinkedRltnIdx is the number of the relation table, while LinkedTable is
  // the name of the related table.
  EXPECT_EQ(column.LinkedRltnIdx, pairs);
  EXPECT_EQ(column.RelatedRltnIdx, tags);
  EXPECT_EQ(column.LinkedTable, u"Tags");
  TQdbRelation& pairTable = *catalog.GetRelation(pairs);
  EXPECT_EQ(column.LinkIndexNo, pairTable.GetSysIndexNo(1));
  ASSERT_GE(column.LinkIndexNo, 0);
  // The relation table's first link column, owner ids, is what its link index orders by.
  const TQdbSortDef& byOwner = *pairTable.GetIndexFile(column.LinkIndexNo)->IndexDef();
  ASSERT_GE(byOwner.LevelCount(), 1);
  EXPECT_EQ(byOwner.Level(0).ColumnNo, 1);

  TQdbAdlModel& model = catalog.AdlModel();
  model.SetPrimaryRltnIdx(books);
  EXPECT_EQ(model.GetParentRltnIdx(pairs), books);
  EXPECT_EQ(model.GetLinkType(pairs), ltLink);
  EXPECT_EQ(model.GetParentRltnIdx(tags), pairs);
  EXPECT_EQ(model.GetLinkType(tags), ltBackLink);
  // Tags has no link column that could take part, so its side of the link is the index InrIndexNo
  // gives.
  EXPECT_EQ(model.GetOwnLinkIndexNo(tags), catalog.GetRelation(tags)->InrIndexNo());
  // Each side's key definition pairs level by level with the other's.
  for (TQdbRltnIdx child : {pairs, tags}) {
    SCOPED_TRACE(child);
    const std::unique_ptr<TQdbSortDef> own = model.GetOwnLinkIndexVector(child);
    const std::unique_ptr<TQdbSortDef> parent = model.GetParentLinkIndexVector(child);
    ASSERT_TRUE(own && parent);
    EXPECT_GE(own->LevelCount(), 1);
    EXPECT_EQ(own->LevelCount(), parent->LevelCount());
  }
  bench.session.CloseDb();
}

}  // namespace
