/*
 * Checks how SQL expressions and the engine language reach a real catalogue through the binding,
 * on one table of two records. The fixture opens the table, then makes a compile environment and
 * an evaluation context over the catalogue's accessor set. The tests find columns through the SQL
 * view of that context, move the table's own accessor and compare what the view, a condition or a
 * calculation reads. Since the view refers to the accessor itself, a move made directly on the
 * accessor shows through it. The key item test compares bytes made from given values and needs no
 * current record.
 */
#include "engine/query/sql/plans/QdbCatalogBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/query/language/QplDatabase.h"
#include "engine/query/sql/trees/QdbSqlCondition.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "testing/QdbSqlCatalogFixture.h"
#include "testing/QdbIndexSlot.h"

namespace {

using testing_support::N;
using testing_support::SqlCatalogFixture;

// Books (Id, Title, Price) in the catalogue's default accessor set, bound the way a session
// binds its calculations and conditions.
class CatalogBindingTest : public ::testing::Test, public SqlCatalogFixture {
protected:
  // Record 1 is Emma with price 300, record 2 is Ulysses with a null price. The tests rely on
  // these numbers and on the column numbers Id 1, Title 2 and Price 3.
  CatalogBindingTest() {
    Define(u"Books", {{u"Title", 't'}, {u"Price", 'i'}}, {{u"Emma", u"300"}, {u"Ulysses", N()}});
    books_ = TQdbRltnIdx(catalog.OpenTable(u"Books", u"", 0x0F, false, false, false).Number());
    // The services hand out a pointer of a more general type; release passes the ownership on to
    // the typed member. The cast is not checked at run time, so it holds only while the services
    // create exactly this class.
    environment_.reset(static_cast<TQplCompileEnvironment*>(
        LanguageServices().CreateDbEnvironment(LanguageServices().GetQplLibrary(), catalog).release()));
    context_.reset(static_cast<TQplEvalContext*>(
        LanguageServices().CreateContext(LanguageServices().GetQplLibrary(), &catalog.AccessorSet()).release()));
  }
  // The view lives in context_, so the reference and the accessors found through it stay usable
  // for the whole test.
  TQdbSqlContext& Sql() { return binding.SqlEnvironment(*context_, *environment_).Context(); }
  TQdbAccessor& Books() { return *catalog.GetAccessor(books_); }

  TQdbRltnIdx books_ = 0;
  std::unique_ptr<TQplCompileEnvironment> environment_;
  // Members are destroyed in reverse order and before the base classes, so the context goes first,
  // then the environment, and the fixture's catalogue outlives both.
  std::unique_ptr<TQplEvalContext> context_;
};

TEST_F(CatalogBindingTest, ColumnsAreFoundByTheirNamesAndTheirTablesNames) {
  struct Case {
    const char16_t* name;
    int fieldNo;  // 0: not found
  };
  // Braces around a column name are not part of the name. Other.Title is not found although Books
  // has a Title, because the qualifier must name a relation in use.
  const Case cases[] = {{u"Title", 2}, {u"Books.Price", 3}, {u"{Price}", 3}, {u"Books.{Title}", 2},
                        {u"Other.Title", 0}, {u"Missing", 0}};
  for (const Case& c : cases) {
    TQdbSqlAccessor* accessor = nullptr;
    int fieldNo = 0, rltnPos = -1;
    EXPECT_EQ(Sql().FindField(c.name, accessor, fieldNo, rltnPos), c.fieldNo > 0) << Text(c.name);
    // Without a find the accessor is still the nullptr set above, so the checks below must not
    // touch it.
    if (c.fieldNo == 0) continue;
    EXPECT_EQ(fieldNo, c.fieldNo);
    EXPECT_EQ(accessor->RltnIdx(), books_);
    // The position counts within the accessor set and is separate from the relation's number in
    // the catalogue.
    EXPECT_EQ(rltnPos, catalog.AccessorSet().RltnPosFromRltnIdx(books_));
  }
  EXPECT_EQ(Sql().FindAccessor(u"Books")->RltnIdx(), books_);
  EXPECT_EQ(Sql().FindAccessor(u"Nowhere"), nullptr);
}

TEST_F(CatalogBindingTest, ARelationBeforeItsFirstRecordReadsNull) {
  TQdbSqlAccessor* accessor = nullptr;
  int fieldNo = 0, rltnPos = 0;
  ASSERT_TRUE(Sql().FindField(u"Price", accessor, fieldNo, rltnPos));
  const TQdbDataType* type = accessor->GetFieldType(fieldNo);
  TQdbDataValue value;
  // Before the first record the read gives null, not an error and not the 300 of record 1.
  Books().ToBoT();
  accessor->GetValue(fieldNo, value, type);
  EXPECT_TRUE(type->IsNull(value));
  ASSERT_EQ(Books().GotoRecord(1), TQdbEngineResult::Success());
  // The value is emptied so that the 300 can come only from the second read.
  value = TQdbDataValue{};
  accessor->GetValue(fieldNo, value, type);
  EXPECT_EQ(type->GetInteger(value), 300);
}

TEST_F(CatalogBindingTest, ABoundFieldIsTheCurrentRecordsOnlyWhileItIsRead) {
  TQdbSqlAccessor* accessor = nullptr;
  int fieldNo = 0, rltnPos = 0;
  ASSERT_TRUE(Sql().FindField(u"Price", accessor, fieldNo, rltnPos));
  const TQdbDataType* type = accessor->GetFieldType(fieldNo);
  Books().ToBoT();
  EXPECT_EQ(accessor->BoundField(fieldNo, type), nullptr);
  ASSERT_EQ(Books().GotoRecord(1), TQdbEngineResult::Success());
  const TQdbDataValue* bound = accessor->BoundField(fieldNo, type);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(type->GetInteger(*bound), 300);
  ASSERT_EQ(Books().GotoRecord(2), TQdbEngineResult::Success());
  // The field is asked for again after the move; a pointer taken at record 1 is not reused for
  // record 2. A null price still gives a bound field, whose value is null, unlike nullptr, which
  // means that there is no field to read directly.
  bound = accessor->BoundField(fieldNo, type);
  ASSERT_NE(bound, nullptr);
  EXPECT_TRUE(type->IsNull(*bound));
  // An edited record is not the one read: its value is asked for.
  ASSERT_EQ(Books().Edit(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  EXPECT_EQ(accessor->BoundField(fieldNo, type), nullptr);
  EXPECT_EQ(Books().Cancel(), TQdbEngineResult::Success());
  // Columns count from 1 and Books has three, so 0 and 99 lie outside on either side; both give
  // nullptr instead of an error.
  EXPECT_EQ(accessor->BoundField(0, type), nullptr);
  EXPECT_EQ(accessor->BoundField(99, type), nullptr);
  // A reader that expects the column in another type is given no field to read as its own.
  EXPECT_NE(accessor->BoundField(fieldNo, type), nullptr);
  // Only the column type differs here, the level being the same: Price is a ctLongInt, so a
  // request for ctInt64 gets nothing.
  EXPECT_EQ(accessor->BoundField(fieldNo, TQdbDataType::GetDataType(ctInt64, true, type->Level())), nullptr);
}

TEST_F(CatalogBindingTest, ConditionsEvaluateTheCurrentRecordsAndLentImages) {
  auto condition = sqlServices.CreateSqlCondition(u"Price > 100", *context_, *environment_);
  condition->Prepare(RltnIdxSetOf(books_), books_, {});
  ASSERT_EQ(Books().GotoRecord(1), TQdbEngineResult::Success());
  EXPECT_TRUE(condition->Evaluate());
  // Ulysses' record lent to the relation: no price; Emma's record is current again after it.
  std::vector<uint8_t> ulysses(size_t(catalog.GetRelation(books_)->GetRecordSize()));
  ASSERT_TRUE(catalog.GetRelation(books_)->ReadRecord(2, ulysses).Succeeded());
  // The lent bytes stand in for the current record during this one call. Null > 100 is not true,
  // so the condition fails, while the accessor stays on Emma, where 300 > 100 holds again.
  EXPECT_FALSE(condition->Evaluate(books_, ulysses));
  EXPECT_TRUE(condition->Evaluate());
  auto calculation = sqlServices.CreateSqlCalculation(u"Price * 2", *context_, *environment_);
  calculation->Prepare(books_, {});
  TQdbDataValue value;
  // The accessor is still on record 1, so this is 300 * 2.
  calculation->Calculate(value);
  EXPECT_EQ(calculation->ResultType()->GetInteger(value), 600);
}

// Items made as a pair must equal, byte for byte, those made by two single calls, for one and two
// levels, a null, a negative number and buffers of unequal size.
TEST_F(CatalogBindingTest, BothItemsOfAKeyAreTheItemsMadeOneByOne) {
  TQdbRelation& books = *catalog.GetRelation(books_);
  const int16_t byPrice = SlotOf(books.CreateIndex(u"ByPrice", u"Price", false, 0, nullptr));
  const int16_t byTitle = SlotOf(books.CreateIndex(u"ByTitle", u"Title, Price", false, 0, nullptr));
  ASSERT_GE(byPrice, 0);
  ASSERT_GE(byTitle, 0);
  TQdbSqlEnvironment& sql = binding.SqlEnvironment(*context_, *environment_);
  // Level values of the columns' own types.
  auto value = [&](int16_t Column, auto Set) {
    TQdbDataValue v;
    Set(*books.GetColumnDef(Column)->DataType, v);
    return v;
  };
  struct Case {
    int16_t index;
    std::vector<TQdbDataValue> values;
    size_t extra;  // bytes the last item has beyond the first's size
  };
  std::vector<Case> cases(3);
  cases[0] = {byPrice, {}, 0};
  cases[0].values.push_back(value(3, [](const TQdbDataType& t, TQdbDataValue& v) { t.SetInteger(v, 300); }));
  cases[1] = {byTitle, {}, 0};
  cases[1].values.push_back(value(2, [](const TQdbDataType& t, TQdbDataValue& v) { t.SetWideString(v, u"Emma"); }));
  // The second level of ByTitle is null here, so the pair is also checked for a key with a null
  // part.
  cases[1].values.push_back(value(3, [](const TQdbDataType& t, TQdbDataValue& v) { t.SetNull(v); }));
  cases[2] = {byPrice, {}, 4};  // items of other sizes are made one by one
  cases[2].values.push_back(value(3, [](const TQdbDataType& t, TQdbDataValue& v) { t.SetInteger(v, -7); }));
  for (const Case& c : cases) {
    // An item has room for at least the four bytes of its record number.
    const size_t size = size_t(std::max(books.GetIndexFile(c.index)->IndSize(), 4));
    const size_t lastSize = size + c.extra;
    // The pair's buffers start with other bytes than the zeros of the single ones, so a byte that
    // the calls leave unwritten shows up as a difference.
    std::vector<uint8_t> first(size, 0xAB), last(lastSize, 0xCD), one(size, 0), other(lastSize, 0);
    sql.CalcIndexInfos(books_, c.index, c.values, 1, first, kIndexRangeEndRecNo, last);
    sql.CalcIndexInfo(books_, c.index, c.values, 1, one);
    sql.CalcIndexInfo(books_, c.index, c.values, kIndexRangeEndRecNo, other);
    EXPECT_EQ(first, one) << c.index;
    EXPECT_EQ(last, other) << c.index;
    // The last item carries its own record number, not the 1 of the first item it may have been
    // copied from.
    EXPECT_EQ(DateiVerweis(last), kIndexRangeEndRecNo);
  }
}

TEST_F(CatalogBindingTest, TheCompileEnvironmentSeesTheCatalogue) {
  TQplCatalogLink& link = binding.CatalogLink(catalog);
  // Asking twice for the same catalogue gives the same link object, and CatalogOf leads from the
  // link back to the catalogue.
  EXPECT_EQ(&link, &binding.CatalogLink(catalog));
  EXPECT_EQ(TQdbCatalogBinding::CatalogOf(&link), &catalog);
  EXPECT_EQ(link.FindRltnIdx(u"Books"), books_);
  // The column is found although the letter case differs from its definition.
  EXPECT_EQ(link.FindColumn(books_, u"PRICE", false), 3);
  EXPECT_EQ(link.GetColumnDataType(books_, 3)->ColumnType(), ctLongInt);
  // A column number the table does not have gives no type here, while reading its value through
  // the record access raises EQdbEngine.
  EXPECT_EQ(link.GetColumnDataType(books_, 9), nullptr);
  TQdbRltnIdx rltnIdx = 0;
  int columnNo = 0;
  EXPECT_TRUE(link.FindField(u"Books.Title", catalog.LegalFiles(), false, rltnIdx, columnNo));
  EXPECT_EQ(columnNo, 2);
  EXPECT_EQ(binding.RecordAccess(nullptr), nullptr);
  TQplRecordAccess& records = *binding.RecordAccess(&catalog.AccessorSet());
  ASSERT_EQ(Books().GotoRecord(1), TQdbEngineResult::Success());
  TQdbDataValue value;
  const TQdbDataType* type = records.GetColumnValue(books_, 2, value);
  EXPECT_EQ(type->GetWideString(value), u"Emma");
  EXPECT_THROW(records.GetColumnValue(books_, 9, value), EQdbEngine);
}

}  // namespace
