#include <gtest/gtest.h>

#include <optional>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/storage/relations/QdbRuleNaming.h"
#include "engine/storage/sessions/QdbServices.h"
#include "testing/QdbCatalogDoubles.h"

namespace {

using testing_support::CatalogFixture;
using testing_support::TestTable;

std::vector<uint8_t> Row(TestTable& t, std::initializer_list<std::optional<int32_t>> numbers) {
  std::vector<uint8_t> row(size_t(t.GetRecordSize()), 0);
  t.InitRecord(row, true);
  int16_t field = 2;
  for (const auto& n : numbers) {
    t.SetInt32(row, field, n.value_or(0), !n.has_value());
    ++field;
  }
  return row;
}

// Parents (Id, Code) with codes 1, 2, 3; Children (Id, Parent) with parents 1, 1, 2 and the
// foreign key "ChildOfParent" from Children.Parent to Parents.Code.
class IntegrityRulesTest : public ::testing::Test, public CatalogFixture {
protected:
  IntegrityRulesTest() {
    WriteTable(u"Parents", [](TQdbColumnDefs& c) {
      IdColumn(c);
      IntColumn(c, u"Code");
    }, {{u"ByCode", u"Code"}}, [](TestTable& t) {
      for (int32_t code : {1, 2, 3}) t.AppendRecord(Row(t, {code}), {});
    });
    WriteTable(u"Children", [](TestTable& t) {
      IdColumn(t.ColumnDefs());
      IntColumn(t.ColumnDefs(), u"Parent");
      t.AddForeignKey(TQdbForeignKeyDef::CreateStr(u"ChildOfParent", u"Parent", u"Parents", u"Code", traNone, traNone));
    }, {{u"ByParent", u"Parent"}});
    catalog.Open();
    catalog.OpenTable(u"Parents", u"", 15, false, false, false);
    catalog.OpenTable(u"Children", u"", 15, false, false, false);
    // The children are appended through the catalogue, which checks their rule.
    for (int32_t parent : {1, 1, 2}) EXPECT_EQ(AddChild(parent), 0) << Text(services.LastErrorMsg());
  }
  TQdbAccessor& Parents() { return *catalog.GetAccessor(1); }
  TQdbAccessor& Children() { return *catalog.GetAccessor(2); }
  TQdbForeignKeyDef& Key() { return *Table(u"Children").GetIntegrityRule(0); }
  // Points the key at another parent as setting up the table's keys does, which tells the
  // catalogues that the rules changed.
  void RepointKey(TQdbRltnIdx parent) {
    Key().SetParentRltnIdx(parent);
    qdb_rule_naming::Changed();
  }

  int16_t AddChild(std::optional<int32_t> parent) {
    if (const int16_t appended = Children().Append().Number(); appended < 0) return appended;
    Children().WriteInt32(2, parent.value_or(0), !parent.has_value());
    const int16_t posted = Children().Post().Number();
    if (posted < 0) Children().Cancel();
    return posted;
  }
  // The Parent column of every child, in record order; -1 for null.
  std::vector<int32_t> ChildParents() {
    std::vector<int32_t> parentsOf;
    TQdbAccessor walker(*catalog.GetRelation(2), u"");
    for (TQdbEngineResult r = walker.First(); r.Succeeded(); r = walker.Next()) {
      int32_t n = 0;
      parentsOf.push_back(walker.ReadInt32(2, n) ? n : -1);
    }
    return parentsOf;
  }
  int16_t SetCode(int32_t recordNo, int32_t code) {
    Parents().GotoRecord(recordNo);
    if (const int16_t edited = Parents().Edit().Number(); edited < 0) return edited;
    Parents().WriteInt32(2, code, false);
    const int16_t posted = Parents().Post().Number();
    if (posted < 0) Parents().Cancel();
    return posted;
  }
};

TEST_F(IntegrityRulesTest, AChildNeedsItsParentRowUnlessItsKeyIsNull) {
  ASSERT_EQ(Key().ParentRltnIdx(), 1);  // resolved when the table was set up
  EXPECT_GE(Key().ChildIndexNo(), 0);
  EXPECT_EQ(AddChild(7), -179);
  EXPECT_EQ(services.LastErrorMsg(), u"No row could be found in the parent table for integrity rule \"ChildOfParent\"");
  EXPECT_EQ(AddChild(std::nullopt), 0);
  EXPECT_EQ(AddChild(3), 0);
  Children().GotoRecord(1);
  ASSERT_EQ(Children().Edit(), TQdbEngineResult::Success());
  Children().WriteInt32(2, 9, false);
  EXPECT_EQ(Children().Post(), TQdbEngineResult(TQdbEngineCode::NoParentRow));  // an update is checked too
  Children().Cancel();
  EXPECT_EQ(ChildParents(), (std::vector<int32_t>{1, 1, 2, -1, 3}));

  Key().SetParentRltnIdx(-184);  // the parent could not be resolved
  EXPECT_EQ(AddChild(1), -184);
}

TEST_F(IntegrityRulesTest, DeletingAParentWithChildrenIsRefusedOrCascades) {
  Parents().GotoRecord(1);
  EXPECT_EQ(Parents().DeleteRecord(), TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated));
  EXPECT_EQ(services.LastErrorMsg(), u"The operation violates integrity rule \"ChildOfParent\"");
  EXPECT_EQ(catalog.GetRelation(1)->GetRecordCount(), 3);
  Parents().GotoRecord(3);
  EXPECT_EQ(Parents().DeleteRecord(), TQdbEngineResult::Success());  // code 3 has no children

  Key().SetDeleteAction(traCascade);
  Parents().GotoRecord(1);
  EXPECT_EQ(Parents().DeleteRecord(), TQdbEngineResult::Success());
  EXPECT_EQ(ChildParents(), (std::vector<int32_t>{2}));
  EXPECT_EQ(catalog.GetRelation(1)->GetRecordCount(), 1);
}

// A change of a table that no foreign key names asks no rule at all: the answer that it is no
// parent must follow the keys as they are, or a restricting or cascading rule would be missed.
TEST_F(IntegrityRulesTest, OnlyATableThatAForeignKeyNamesIsAParent) {
  EXPECT_TRUE(catalog.NamesAsParent(*catalog.GetRelation(1)));
  EXPECT_FALSE(catalog.NamesAsParent(*catalog.GetRelation(2)));
  Children().GotoRecord(1);
  EXPECT_EQ(Children().DeleteRecord(), TQdbEngineResult::Success());
  EXPECT_EQ(ChildParents(), (std::vector<int32_t>{2, 1}));  // the last child fills the place

  // The key now names the children themselves: they become a parent, the parents are none.
  RepointKey(2);
  EXPECT_FALSE(catalog.NamesAsParent(*catalog.GetRelation(1)));
  EXPECT_TRUE(catalog.NamesAsParent(*catalog.GetRelation(2)));
  Parents().GotoRecord(1);
  EXPECT_EQ(Parents().DeleteRecord(), TQdbEngineResult::Success());  // no rule guards code 1 now
  RepointKey(1);
  EXPECT_TRUE(catalog.NamesAsParent(*catalog.GetRelation(1)));
  Parents().GotoRecord(2);  // code 2, which still has a child
  EXPECT_EQ(Parents().DeleteRecord(), TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated));
}

// The catalogue keeps its "no parent" answer between the records of a write: a table opened
// afterwards whose key names the table must still make it a parent, and its rule guard it.
TEST_F(IntegrityRulesTest, ATableBecomesAParentWhenATableNamingItOpens) {
  WriteTable(u"Pupils", [](TestTable& t) {
    IdColumn(t.ColumnDefs());
    IntColumn(t.ColumnDefs(), u"Child");
    t.AddForeignKey(TQdbForeignKeyDef::CreateStr(u"PupilOfChild", u"Child", u"Children", u"Parent", traNone, traNone));
  }, {{u"ByChild", u"Child"}});
  TQdbRelation& children = *catalog.GetRelation(2);
  EXPECT_FALSE(catalog.NamesAsParent(children));
  EXPECT_FALSE(catalog.NamesAsParent(children));  // the noted answer
  const TQdbEngineResult opened = catalog.OpenTable(u"Pupils", u"", 15, false, false, false);
  ASSERT_TRUE(opened.Succeeded()) << Text(services.LastErrorMsg());
  EXPECT_TRUE(catalog.NamesAsParent(children));
  TQdbAccessor& pupils = *catalog.GetAccessor(TQdbRltnIdx(opened.Value()));
  ASSERT_EQ(pupils.Append(), TQdbEngineResult::Success());
  pupils.WriteInt32(2, 2, false);
  ASSERT_EQ(pupils.Post(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  Children().GotoRecord(3);  // the child with parent 2, which the pupil names
  EXPECT_EQ(Children().DeleteRecord(), TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated));
}

TEST_F(IntegrityRulesTest, ChangingAParentKeyIsRefusedOrRewritesTheChildren) {
  EXPECT_EQ(SetCode(1, 5), -180);
  EXPECT_EQ(SetCode(1, 1), 0);  // the key stays: the children are not looked at
  Key().SetUpdateAction(traCascade);
  EXPECT_EQ(SetCode(1, 5), 0);
  EXPECT_EQ(ChildParents(), (std::vector<int32_t>{5, 5, 2}));
  EXPECT_EQ(AddChild(1), -179);  // code 1 is gone
}

// Virtual relations over the child (a statement's aliases, views) tell the child's rule as
// their own; the rule is applied once, to the child, with the outcomes it has without them.
TEST_F(IntegrityRulesTest, ViewsOfTheChildLeaveTheOutcomesOfItsRuleAlone) {
  for (const char16_t* view : {u"ChildView", u"AliasForChildren"}) {
    const int16_t opened = catalog.OpenVirtualRelation(view, *catalog.GetRelation(2)).Number();
    ASSERT_GT(opened, 2) << Text(services.LastErrorMsg());
    ASSERT_EQ(catalog.GetRelation(opened)->GetIntegrityRuleCount(), 1);
  }
  Parents().GotoRecord(1);
  EXPECT_EQ(Parents().DeleteRecord(), TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated));
  EXPECT_EQ(SetCode(1, 5), -180);
  Key().SetUpdateAction(traCascade);
  EXPECT_EQ(SetCode(1, 5), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(ChildParents(), (std::vector<int32_t>{5, 5, 2}));
  Key().SetDeleteAction(traCascade);
  Parents().GotoRecord(1);
  EXPECT_EQ(Parents().DeleteRecord(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  EXPECT_EQ(ChildParents(), (std::vector<int32_t>{2}));
  EXPECT_EQ(catalog.GetRelation(1)->GetRecordCount(), 2);
}

TEST_F(IntegrityRulesTest, AParentCheckLeavesTheParentsShownRecordAlone) {
  Parents().GotoRecord(1);
  int32_t code = 0;
  ASSERT_TRUE(Parents().ReadInt32(2, code));
  ASSERT_EQ(code, 1);
  ASSERT_EQ(AddChild(2), 0);  // the check builds the key of code 2
  ASSERT_TRUE(Parents().ReadInt32(2, code));
  EXPECT_EQ(code, 1);
}

TEST_F(IntegrityRulesTest, ASelfReferencingAppendKeepsItsOwnValues) {
  WriteTable(u"Nodes", [](TestTable& t) {
    IdColumn(t.ColumnDefs());
    IntColumn(t.ColumnDefs(), u"Code");
    IntColumn(t.ColumnDefs(), u"Up");
    t.AddForeignKey(TQdbForeignKeyDef::CreateStr(u"UpNode", u"Up", u"Nodes", u"Code", traNone, traNone));
  }, {{u"ByCode", u"Code"}, {u"ByUp", u"Up"}});
  const int16_t nodes = catalog.OpenTable(u"Nodes", u"", 15, false, false, false).Number();
  ASSERT_GT(nodes, 0);
  ASSERT_EQ(Table(u"Nodes").GetIntegrityRule(0)->ParentRltnIdx(), nodes);
  TQdbAccessor& appender = *catalog.GetAccessor(nodes);  // the parent's own default accessor
  ASSERT_EQ(appender.Append(), TQdbEngineResult::Success());  // the root node, without a parent
  appender.WriteInt32(2, 1, false);
  appender.WriteInt32(3, 0, true);
  ASSERT_EQ(appender.Post(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  ASSERT_EQ(appender.Append(), TQdbEngineResult::Success());
  appender.WriteInt32(2, 2, false);
  appender.WriteInt32(3, 1, false);
  ASSERT_EQ(appender.Post(), TQdbEngineResult::Success());
  int32_t code = 0, up = 0;
  ASSERT_TRUE(appender.ReadInt32(2, code));
  ASSERT_TRUE(appender.ReadInt32(3, up));
  EXPECT_EQ(code, 2);
  EXPECT_EQ(up, 1);
}

}  // namespace
