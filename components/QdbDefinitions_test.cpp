/*
 * Checks the definition collections against a test data set. The field tests watch two lists at
 * once, the component items in defs and the framework definitions in the data set: they change one
 * side and read the other to show that additions, moves, deletions and types stay paired. Name,
 * size and required flag are read through to the framework definition, while the specification
 * text sits on the item itself. The remaining tests cover edit-lock notification and the copying
 * of foreign keys and full-text indexes.
 */
#include "components/QdbDefinitions.h"

#include <gtest/gtest.h>

#include "platform/dataset/DatabaseError.h"
#include "testing/MemDataSet.h"

using namespace QdbDataSet;

namespace {

class QdbFieldDefsTest : public ::testing::Test {
protected:
  // Declared before defs, which keeps a pointer to it, so the data set is built first and
  // destroyed last.
  TMemDataSet dataSet{nullptr, {}};
  TQdbFieldDefs defs{&dataSet};
};

TEST_F(QdbFieldDefsTest, AddCreatesTheFrameworkDefinitionWithTheMappedType) {
  // A collation needs the required flag written out after it. With four arguments only the other
  // overload fits, and the collation's pointer would convert to bool and be taken as required =
  // true.
  TQdbFieldDef* title = defs.Add(u"CIM", dtString, 60, u"HUN", true);
  TQdbFieldDef* link = defs.Add(u"Author", dtLink, 0);
  ASSERT_EQ(dataSet.FieldDefs().Count(), 2);
  EXPECT_EQ(defs.Count(), 2);
  TFieldDef* base = dataSet.FieldDefs().Items(0);
  EXPECT_EQ(base->Name(), u"CIM");
  EXPECT_EQ(base->DataType(), ftString);
  EXPECT_EQ(base->Size(), 60);
  EXPECT_TRUE(base->Required());
  EXPECT_EQ(title->Specification, u"HUN");
  EXPECT_EQ(title->DataTypeQdb(), dtString);
  EXPECT_EQ(link->DataType(), ftWideString);
  // The framework type cannot give this back: dtLink is stored as ftWideString, which on its own
  // maps to dtWideString. The item has to remember its own type.
  EXPECT_EQ(link->DataTypeQdb(), dtLink);
  EXPECT_TRUE(link->Nullable());
  EXPECT_EQ(defs.Find(u"author"), link);
  EXPECT_EQ(defs.IndexOf(u"AUTHOR"), 1);
}

TEST_F(QdbFieldDefsTest, ACollationIsKeptOnlyForTextAndMemoColumns) {
  EXPECT_EQ(defs.Add(u"A", dtWideMemo, 0, u"DEU", false)->Specification, u"DEU");
  EXPECT_EQ(defs.Add(u"B", dtInteger, 0, u"DEU", false)->Specification, u"");
}

TEST_F(QdbFieldDefsTest, AFrameworkTypeChangedOnTheFrameworkSideWins) {
  TQdbFieldDef* def = defs.Add(u"NAME", dtString, 20);
  // Goes past the item, so its remembered dtString no longer agrees with the framework type. The
  // getter must notice that and answer with the type mapped from ftWideString.
  dataSet.FieldDefs().Items(0)->SetDataType(ftWideString);
  EXPECT_EQ(def->DataTypeQdb(), dtWideString);
  EXPECT_EQ(defs.GetFieldDef(0)->DataTypeQdb(), dtWideString);
}

// Guards the other side of that rule: as long as the framework type has not been changed from
// outside, the remembered type must not be replaced by the mapped one.
TEST_F(QdbFieldDefsTest, TypesSharingAFrameworkTypeKeepTheirOwn) {
  EXPECT_EQ(defs.Add(u"B", dtByte, 0)->DataTypeQdb(), dtByte);
  EXPECT_EQ(defs.Add(u"E", dtEnum, 0)->DataTypeQdb(), dtEnum);
  EXPECT_EQ(defs.Add(u"R", dtRelation, 0)->DataTypeQdb(), dtRelation);
}

TEST_F(QdbFieldDefsTest, FrameworkDefinitionsWithoutAnItemGetOneOnRequest) {
  // Added directly to the framework list, so no component item exists yet. Count already reports 2
  // because it follows the framework, and GetFieldDef creates the missing item with a mapped type
  // and a default specification.
  dataSet.FieldDefs().Add(u"ID", ftAutoInc);
  dataSet.FieldDefs().Add(u"Photo", ftGraphic);
  ASSERT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.GetFieldDef(0)->DataTypeQdb(), dtAutoInc);
  EXPECT_EQ(defs.GetFieldDef(0)->Specification, u"$1");
  EXPECT_EQ(defs.GetFieldDef(1)->DataTypeQdb(), dtBlob);
  // A second request must return the item made by the first, otherwise settings stored on it would
  // be lost.
  EXPECT_EQ(defs.GetFieldDef(0), defs.GetFieldDef(0));
}

TEST_F(QdbFieldDefsTest, FieldByNameNamesAnUnknownField) {
  defs.Add(u"CIM", dtString, 60);
  try {
    defs.FieldByName(u"KSZO");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Field KSZO not found");
  }
}

TEST_F(QdbFieldDefsTest, AnItemWhoseFrameworkDefinitionWasFreedRefusesItsProperties) {
  TQdbFieldDef* def = defs.Add(u"CIM", dtString, 60);
  // Frees only the framework side. The item stays alive, so def is still a valid pointer, but
  // delegated properties have nothing left to read and throw. DisplayName falls back to the class
  // name instead.
  dataSet.FieldDefs().Clear();
  try {
    (void)def->Name();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"FieldDef does not exist.");
  }
  EXPECT_EQ(def->DisplayName(), u"TQdbFieldDef");
}

TEST_F(QdbFieldDefsTest, DeletingAnItemFreesItsFrameworkDefinition) {
  defs.Add(u"A", dtString, 10);
  defs.Add(u"B", dtInteger, 0);
  // Deletes through the base collection, so it is the removal of the item itself that has to take
  // the framework definition along, not some extra step in TQdbFieldDefs.
  defs.TCollection::Delete(0);
  ASSERT_EQ(dataSet.FieldDefs().Count(), 1);
  EXPECT_EQ(dataSet.FieldDefs().Items(0)->Name(), u"B");
  defs.Clear();
  EXPECT_EQ(dataSet.FieldDefs().Count(), 0);
}

TEST_F(QdbFieldDefsTest, MoveFieldDefMovesBothDefinitions) {
  defs.Add(u"A", dtString, 10);
  defs.Add(u"B", dtInteger, 0);
  defs.Add(u"C", dtFloat, 0);
  // A, B, C becomes C, A, B, which puts B at index 2. Checking dtFloat as well shows that the item
  // travelled with its framework definition and was not paired again by position.
  defs.MoveFieldDef(2, 0);
  EXPECT_EQ(dataSet.FieldDefs().Items(0)->Name(), u"C");
  EXPECT_EQ(defs.GetFieldDef(0)->Name(), u"C");
  EXPECT_EQ(defs.GetFieldDef(0)->DataTypeQdb(), dtFloat);
  EXPECT_EQ(defs.GetFieldDef(2)->Name(), u"B");
}

TEST_F(QdbFieldDefsTest, AssigningFrameworkDefinitionsMapsTheirTypes) {
  TMemDataSet other(nullptr, {});
  other.FieldDefs().Add(u"ID", ftAutoInc, 0, true);
  other.FieldDefs().Add(u"Name", ftFixedWideChar, 30);
  other.FieldDefs().Add(u"Price", ftCurrency);
  defs.Add(u"Old", dtString, 5);
  // Replaces the previous contents, so Old disappears from the framework list too. Several
  // framework types share one component type: ftFixedWideChar arrives as dtWideString and
  // ftCurrency as dtFloat.
  defs.Assign(&other.FieldDefs());
  ASSERT_EQ(defs.Count(), 3);
  EXPECT_EQ(defs.GetFieldDef(0)->DataTypeQdb(), dtAutoInc);
  EXPECT_EQ(defs.GetFieldDef(0)->Specification, u"$1");
  EXPECT_TRUE(defs.GetFieldDef(0)->Required());
  EXPECT_EQ(defs.GetFieldDef(1)->DataTypeQdb(), dtWideString);
  EXPECT_EQ(defs.GetFieldDef(1)->Size(), 30);
  EXPECT_EQ(defs.GetFieldDef(2)->DataTypeQdb(), dtFloat);
  EXPECT_EQ(dataSet.FieldDefs().FindDef(u"Old"), nullptr);
}

TEST_F(QdbFieldDefsTest, AssigningComponentDefinitionsCopiesEverything) {
  TMemDataSet otherSet(nullptr, {});
  TQdbFieldDefs other(&otherSet);
  TQdbFieldDef* src = other.Add(u"Kind", dtEnum, 40);
  src->Specification = u"a,b,c";
  src->CalcExpression = u"1+1";
  src->InitialFieldNo = 4;
  src->Options = kFieldOptionNullable | kFieldOptionSpecial;
  // Precision is stored in the framework definition, unlike the four members set above it, so a
  // complete copy has to carry both halves. The options are 0x20 | 0x40 = 0x60, and IsSpecial
  // tests the 0x40 bit.
  src->SetPrecision(3);
  defs.Assign(&other);
  ASSERT_EQ(defs.Count(), 1);
  TQdbFieldDef* copy = defs.GetFieldDef(0);
  EXPECT_EQ(copy->Name(), u"Kind");
  EXPECT_EQ(copy->DataTypeQdb(), dtEnum);
  EXPECT_EQ(copy->Size(), 40);
  EXPECT_EQ(copy->Precision(), 3);
  EXPECT_EQ(copy->Specification, u"a,b,c");
  EXPECT_EQ(copy->CalcExpression, u"1+1");
  EXPECT_EQ(copy->InitialFieldNo, 4);
  EXPECT_TRUE(copy->IsSpecial());
}

TEST(QdbBaseTableDefs, FindsByNameIgnoringCaseAndReportsEditLockChanges) {
  TQdbBaseTableDefs defs(nullptr);
  std::vector<std::u16string> changed;
  defs.OnEditLocksChanged = [&](TQdbBaseTableDef& item) { changed.push_back(item.DisplayName()); };
  TQdbBaseTableDef* books = defs.AddTableDef(u"K_data");
  EXPECT_TRUE(books->UseEditLocks());
  EXPECT_EQ(defs.Find(u"k_DATA"), books);
  EXPECT_EQ(defs.IndexOf(u"K_All"), -1);
  EXPECT_EQ(defs.Find(u"K_All"), nullptr);
  // The flag is true from the start, so this call changes nothing and must not be reported. Only
  // the switch to false reaches the callback, hence the single entry in changed.
  books->SetUseEditLocks(true);
  books->SetUseEditLocks(false);
  EXPECT_EQ(changed, std::vector<std::u16string>{u"K_data"});
}

TEST(QdbForeignKeyDefs, AddAssignAndIndexOf) {
  TMemDataSet dataSet(nullptr, {});
  TQdbForeignKeyDefs keys(&dataSet);
  QdbDataSet::TQdbForeignKeyDef* key = keys.Add(u"K_data", u"CIM", u"CIM", tiaCascade, tiaSetNull);
  // Add takes no name, so it is set afterwards; IndexOf then compares it ignoring case.
  key->SetName(u"FilesOfBook");
  EXPECT_EQ(keys.IndexOf(u"filesofbook"), 0);
  EXPECT_EQ(keys.IndexOf(u"Other"), -1);
  TQdbForeignKeyDefs copy(&dataSet);
  copy.Assign(&keys);
  ASSERT_EQ(copy.Count(), 1);
  const QdbDataSet::TQdbForeignKeyDef* c = copy.GetIntegrityRule(0);
  EXPECT_EQ(c->Name(), u"FilesOfBook");
  EXPECT_EQ(c->ParentTableName, u"K_data");
  EXPECT_EQ(c->UpdateAction, tiaCascade);
  EXPECT_EQ(c->DeleteAction, tiaSetNull);
  EXPECT_EQ(keys.Add()->UpdateAction, tiaReject);
}

TEST(QdbFulltextIndexDefs, AddAssignAndIndexOf) {
  TMemDataSet dataSet(nullptr, {});
  TQdbFulltextIndexDefs indexes(&dataSet);
  TQdbFulltextIndexDef* index = indexes.Add(u"CIM;LEIR", u"Words", tfoUpdateDictionary, 3);
  index->SetName(u"Text");
  // Separators are not a parameter of Add either, so the copy is checked for members set both
  // ways.
  index->Separators = u"-";
  TQdbFulltextIndexDefs copy(&dataSet);
  copy.Assign(&indexes);
  ASSERT_EQ(copy.Count(), 1);
  const TQdbFulltextIndexDef* c = copy.GetFulltextIndexDef(0);
  EXPECT_EQ(c->Name(), u"Text");
  EXPECT_EQ(c->Fields, u"CIM;LEIR");
  EXPECT_EQ(c->Dictionary, u"Words");
  EXPECT_EQ(c->Options, tfoUpdateDictionary);
  EXPECT_EQ(c->MinRelevance, 3);
  EXPECT_EQ(c->Separators, u"-");
  EXPECT_EQ(copy.IndexOf(u"TEXT"), 0);
}

}  // namespace
