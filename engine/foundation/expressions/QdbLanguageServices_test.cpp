/*
 * Checks conditions, calculations and the installed services through test doubles. Table ties a
 * column layout to byte images of records: the doubles are created over the layout, prepared for a
 * relation number and then evaluated on images that Record packs. The last test reaches them
 * through the process-wide pointer, which it clears before and after use.
 */
#include "engine/foundation/expressions/QdbLanguageServices.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbStringType.h"
#include "testing/QdbExpressionDoubles.h"

namespace {

using testing_support::TestCalculationFactory;
using testing_support::TestConditionFactory;
using testing_support::TestLanguageServices;
using testing_support::TestRecordLayout;

// A level-6 record: A nullable LongInt (5 bytes at 0), B Int16 (2 bytes at 5), NAME a
// nullable String(10) (12 bytes at 7).
struct Table {
  Table() {
    layout.Add(u"A", TQdbDataType::GetDataType(ctLongInt, true, 6), 0);
    layout.Add(u"B", TQdbDataType::GetDataType(ctInt16, false, 6), 5);
    layout.Add(u"NAME", TQdbDataType::GetStringType(ctString, true, 10, u"", 6), 7);
  }
  std::vector<uint8_t> Record(int32_t a, int16_t b, std::string_view name) const {
    // NAME ends at 7 + 12 = 19, the size of the whole record.
    std::vector<uint8_t> record(19, 0);
    FieldSetInt32(record, 0, 5, false, a, 6, true);
    FieldSetInt16(record, 5, 2, false, b, 6, false);
    FieldSetAnsiString(record, 7, 12, false, name, 6, true);
    return record;
  }
  TestRecordLayout layout;
};

TEST(QdbLanguageServices, ConditionsThroughTheSessionFactory) {
  Table table;
  const TQdbConditionFactory create = TestConditionFactory(table.layout);
  auto byName = create(tesQarnuSQL, u"$NAME = 'abc'");
  auto byNumber = create(tesQarnuPL, u"$A = 5");
  EXPECT_EQ(byName->GetSyntax(), tesQarnuSQL);
  EXPECT_EQ(byNumber->GetSyntax(), tesQarnuPL);
  byName->Prepare(TQdbRltnIdxSet{}, 1, {});
  byNumber->Prepare(TQdbRltnIdxSet{}, 1, {});
  // One record meets both conditions and the other fails both: A is 5 against 6, and the names
  // differ in their last letter, not just in case.
  const auto match = table.Record(5, 1, "ABC");
  const auto other = table.Record(6, 1, "abd");
  EXPECT_TRUE(byName->Evaluate(1, match));  // built-in collation: case does not count
  EXPECT_FALSE(byName->Evaluate(1, other));
  EXPECT_TRUE(byNumber->Evaluate(1, match));
  EXPECT_FALSE(byNumber->Evaluate(1, other));
  // A clone evaluates like its original once prepared.
  auto clone = byNumber->Clone();
  EXPECT_EQ(clone->Source(), u"$A = 5");
  clone->Prepare(TQdbRltnIdxSet{}, 1, {});
  EXPECT_TRUE(clone->Evaluate(1, match));

  // Creating a condition on an unknown column succeeds; the name is refused only in Prepare, with
  // code 50.
  auto unknown = create(tesQarnuSQL, u"$MISSING = 1");
  try {
    unknown->Prepare(TQdbRltnIdxSet{}, 1, {});
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 50);
  }
  // Without Prepare, evaluation raises instead of answering false.
  auto unprepared = create(tesQarnuSQL, u"$A = 1");
  EXPECT_THROW(unprepared->Evaluate(1, match), EQdbEngine);
}

TEST(QdbLanguageServices, CalculationsThroughTheSessionFactory) {
  Table table;
  const TQdbCalculationFactory create = TestCalculationFactory(table.layout);
  auto sum = create(tesQarnuSQL, u"$A + $B");
  // The result type is unknown until Prepare has resolved the columns; LongInt plus Int16 then
  // widens to Int64.
  EXPECT_EQ(sum->ResultType(), nullptr);
  sum->Prepare(3, {});
  ASSERT_NE(sum->ResultType(), nullptr);
  EXPECT_EQ(sum->ResultType()->ColumnType(), ctInt64);
  EXPECT_TRUE(RltnIdxSetContains(sum->UsedRelations(), 3));
  TQdbDataValue result;
  sum->Calculate(3, table.Record(40, 2, ""), result);
  EXPECT_EQ(sum->ResultType()->GetInteger(result), 42);

  // The result may be bound into a key: it lands there in its stored form.
  std::vector<uint8_t> key(9, 0);
  TQdbDataValue bound;
  sum->ResultType()->SetReference(bound, key.data());
  sum->Calculate(3, table.Record(-1, 0, ""), bound);
  // -1 + 0 is -1: a leading 1, then the eight 0xFF bytes of a 64-bit -1, which fill the 9 bytes of
  // key.
  EXPECT_EQ(key, (std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  // A null operand gives a null result.
  auto record = table.Record(1, 1, "");
  // Only A becomes null; B still holds 1, yet the sum is null.
  FieldSetNull(record, 0, 5, 6, true, ctLongInt);
  sum->Calculate(3, record, result);
  EXPECT_TRUE(sum->ResultType()->IsNull(result));

  auto clone = sum->Clone();
  // A clone takes over the source but not the prepared state, and still counts as the same
  // calculation as its prepared original.
  EXPECT_EQ(clone->ResultType(), nullptr);
  EXPECT_TRUE(clone->IsSame(*sum));
  auto noPlus = create(tesQarnuSQL, u"$A * $B");
  EXPECT_THROW(noPlus->Prepare(1, {}), EQdbEngine);
  // Columns whose types cannot be added refuse to prepare.
  auto badTypes = create(tesQarnuSQL, u"$A + $NAME");
  EXPECT_THROW(badTypes->Prepare(1, {}), EQdbEngine);
}

TEST(QdbLanguageServices, InstalledByTheLanguageLayer) {
  InstallLanguageServices(nullptr);
  EXPECT_FALSE(HasLanguageServices());
  try {
    LanguageServices();
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 187);
  }
  Table table;
  TestLanguageServices services(table.layout);
  InstallLanguageServices(&services);
  ASSERT_TRUE(HasLanguageServices());
  TQplDbEnvironment environment;
  TQplLibrary& library = LanguageServices().GetQplLibrary();
  (void)library;
  // SetAccessors is pure virtual, so a context needs this override to exist; an empty one is
  // enough, as the condition reads the record image passed to Evaluate.
  struct : TQplContext {
    void SetAccessors(TQdbAccessorSet*) override {}
  } context;
  auto condition = LanguageServices().CreateSqlCondition(u"$B = 7", context, environment);
  condition->Prepare(TQdbRltnIdxSet{}, 2, {});
  EXPECT_TRUE(condition->Evaluate(2, table.Record(0, 7, "")));
  EXPECT_THROW(LanguageServices().CreateCompiler(nullptr), EQdbEngine);
  // The pointer does not own services, a local of this test, so it is cleared before that object
  // goes out of scope.
  InstallLanguageServices(nullptr);
}

}  // namespace
