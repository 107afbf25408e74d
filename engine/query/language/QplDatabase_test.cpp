/*
 * Checks that conditions and calculations written as text can be prepared against a relation and
 * then evaluated, either on a raw record image or on the catalog's current values. The fixture's
 * catalog serves as the context's record access and is also where the tests look for an image left
 * behind. Prepare has to come before evaluation, and the tests pin the error raised otherwise. The
 * last test does without the fixture and moves, reads and writes a row cursor through language
 * code.
 */
#include "engine/query/language/QplDatabase.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplSystem.h"
#include "testing/QplSession.h"
#include "testing/QplShelf.h"

namespace {

const TQdbDataType* Int() { return TQdbDataType::GetQarnuPLDataType(ctInt64); }

// Both relations use one layout, with columns at offsets 0 and 9 of an 18-byte record, so Record()
// can build an image for either of them.
class QplDatabase : public ::testing::Test, protected testing_support::TestQplSession {
protected:
  QplDatabase() {
    context.SetRecordAccess(&catalog);
    books = catalog.AddRelation(u"Books", {{u"Pages", Int(), 0}, {u"Year", Int(), 9}}, 18);
    shelves = catalog.AddRelation(u"Shelves", {{u"Pages", Int(), 0}, {u"Room", Int(), 9}}, 18);
  }

  static std::vector<uint8_t> Record(int64_t first, int64_t second) {
    std::vector<uint8_t> record(18, 0);
    for (auto [position, number] : {std::pair{0, first}, std::pair{9, second}}) {
      TQdbDataValue field, value;
      // The field refers into the record's bytes, so the Assign below writes the image in the
      // column type's own stored form.
      Int()->SetReference(field, record.data() + position);
      Int()->SetInteger(value, number);
      Int()->Assign(field, value, Int());
    }
    return record;
  }

  TQdbRltnIdx books = 0, shelves = 0;
};

TEST_F(QplDatabase, ConditionsEvaluateRecordImagesAndAnswerNoIndex) {
  TQdbQplCondition condition(u"(Pages > 100) and (Year >= 2000)", interpreter, compiler, context,
                             environment);
  EXPECT_EQ(condition.GetSyntax(), tesQarnuPL);
  // Evaluating before Prepare must fail with code 7 and repeat the condition's text in the
  // message.
  try {
    condition.Evaluate();
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 7);
    EXPECT_EQ(e.Message(), u"The search-condition is invalid: (Pages > 100) and (Year >= 2000)");
  }
  condition.Prepare(RltnIdxSetOf(books), books, {});
  // 300 > 100 and 2001 >= 2000 both hold; with 1999 the second half fails.
  EXPECT_TRUE(condition.Evaluate(books, Record(300, 2001)));
  EXPECT_FALSE(condition.Evaluate(books, Record(300, 1999)));
  // The image stands in for the current record during the call and must not remain there
  // afterwards.
  EXPECT_TRUE(catalog.Get(books).Current.empty());
  // A record image too short for its columns fails, and the relation's record comes back.
  EXPECT_THROW(condition.Evaluate(books, std::vector<uint8_t>(4, 0)), EQdbEngine);
  EXPECT_TRUE(catalog.Get(books).Current.empty());
  std::array<uint8_t, 8> lower{}, upper{};
  EXPECT_EQ(condition.FindBestIndexAndBounds(books, lower, upper), -1);

  const auto clone = condition.Clone();
  // 101 and 2000 are the smallest integers that pass. The clone of a prepared condition evaluates
  // without a Prepare of its own.
  EXPECT_TRUE(clone->Evaluate(books, Record(101, 2000)));
  condition.Unprepare();
  EXPECT_THROW(condition.Evaluate(), EQdbEngine);
}

TEST_F(QplDatabase, AnEmptyRelationSetMakesEveryRelationNameable) {
  TQdbQplCondition condition(u"Room = 4", interpreter, compiler, context, environment);
  // The primary relation is books, yet Room exists just in shelves: with an empty set the name
  // must still resolve there.
  condition.Prepare(TQdbRltnIdxSet{}, books, {});
  catalog.Set(shelves, u"Room", [] {
    TQdbDataValue v;
    Int()->SetInteger(v, 4);
    return v;
  }(), Int());
  TQdbRltnIdxSet used{};
  EXPECT_TRUE(condition.Evaluate(used));
  EXPECT_TRUE(RltnIdxSetContains(used, shelves));
  EXPECT_EQ(environment.PrimaryRltnIdx(), 0);
}

TEST_F(QplDatabase, CalculationsResolveInTheirRelationAndMustBePreparedAfterCloning) {
  TQdbQplCalculation calculation(u"Pages * 2 + 1", interpreter, compiler, context, environment);
  EXPECT_EQ(calculation.GetKind(), tesQarnuPL);
  // Both relations have a column Pages, so the relation given here decides which one is meant.
  calculation.Prepare(shelves, TQdbPrepareOptions{});
  EXPECT_EQ(calculation.ResultType()->ColumnType(), ctInt64);
  EXPECT_EQ(calculation.UsedRelations(), RltnIdxSetOf(shelves));
  TQdbDataValue result;
  calculation.Calculate(shelves, Record(20, 0), result);
  // 20 * 2 + 1 = 41.
  EXPECT_EQ(calculation.ResultType()->GetInteger(result), 41);
  calculation.ResultType()->DoneValue(result);
  EXPECT_TRUE(catalog.Get(shelves).Current.empty());

  const auto clone = calculation.Clone();
  // Unlike a condition's clone, this one starts without a result type and refuses to calculate
  // until it is prepared.
  EXPECT_EQ(clone->ResultType(), nullptr);
  EXPECT_THROW(clone->Calculate(result), EQdbEngine);
  EXPECT_TRUE(calculation.IsSame(*clone));
  // Differs from the first text in letter case alone, which is enough to make the two calculations
  // unequal.
  TQdbQplCalculation other(u"PAGES * 2 + 1", interpreter, compiler, context, environment);
  EXPECT_FALSE(calculation.IsSame(other));
  TQdbQplCalculation faulty(u"Pages +", interpreter, compiler, context, environment);
  // The constructor accepts the incomplete text; the syntax error appears in Prepare.
  EXPECT_THROW(faulty.Prepare(books, TQdbPrepareOptions{}), EQdbEngine);
}

}  // namespace

namespace {

// The rows of one relation with a column Pages, as a record accessor.
class RowCursor : public TQplCursorLink {
public:
  std::vector<int64_t> Pages{10, 20};
  // -1 means before the first row, so the first Next lands on index 0.
  int Position = -1;
  int Edits = 0;
  int16_t ToBoT() override {
    Position = -1;
    return 0;
  }
  int16_t Next() override {
    // At the end Position stays on the last row and a nonzero code is answered.
    if (Position + 1 >= static_cast<int>(Pages.size())) return -19;
    ++Position;
    return 0;
  }
  const TQdbDataType* GetFieldValue(int column, TQdbDataValue& value) override {
    // Column numbers start at 1, and a value can be read only after a successful Next.
    if (column != 1 || Position < 0) throw EQdbEngine(9999);
    Int()->SetInteger(value, Pages[static_cast<size_t>(Position)]);
    return Int();
  }
  bool IsEditing() override { return Edits > 0; }
  void Edit() override { ++Edits; }
  void PutFieldValue(int, const TQdbDataValue& value, const TQdbDataType* type) override {
    Pages[static_cast<size_t>(Position)] = type->GetInteger(value);
  }
};

TEST(QplDatabaseClasses, CursorsOfADatabaseObjectReadAndWriteTheirRecords) {
  RowCursor rows;
  testing_support::TestShelf shelf({{u"Pages", Int()}}, rows);
  EXPECT_EQ(shelf.Evaluate(u"Books.Begin"), 0);
  EXPECT_EQ(shelf.Evaluate(u"Books.Next"), 1);
  EXPECT_EQ(shelf.Evaluate(u"Books.Pages * 2"), 20);
  shelf.Run(u"Books.Pages := 15;");
  EXPECT_EQ(rows.Pages[0], 15);
  // The assignment has to put the row into editing once before it writes.
  EXPECT_EQ(rows.Edits, 1);
  EXPECT_EQ(shelf.Evaluate(u"Books.Next"), 1);
  // Two rows exist, so the third Next answers 0.
  EXPECT_EQ(shelf.Evaluate(u"Books.Next"), 0);
}

}  // namespace
