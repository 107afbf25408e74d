/*
 * Runs SQL calculations on hand-built record images, where the expected numbers can be worked out
 * on paper. The fixture registers relations T and U with one image each; a test prepares a
 * calculation for relation 1, then computes on T's own image or on one lent for a single call.
 */
#include "engine/query/sql/trees/QdbSqlCalculation.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/query/sql/parsing/QdbSqlScanner.h"
#include "testing/QdbSqlRecordDoubles.h"

using testing_support::TestImageRelation;
using testing_support::TestSqlEnvironment;

namespace {

const TQdbDataType* Int64Type() { return TQdbDataType::GetDataType(ctInt64, true, 6); }

// A record image of two Int64 fields.
struct Record {
  // Must have room for two Int64 fields, as Set does not check the position.
  std::array<uint8_t, 64> Bytes{};
  Record(int64_t a, int64_t b) {
    Set(0, a);
    // The second field starts right behind the first, the same offset the fixture gives to column
    // B.
    Set(Int64Type()->GetDataSize(), b);
  }
  // The value is made to refer to the bytes at this position, so SetInteger writes straight into
  // the image.
  void Set(int position, int64_t n) {
    TQdbDataValue field;
    Int64Type()->SetReference(field, Bytes.data() + position);
    Int64Type()->SetInteger(field, n);
  }
};

class SqlCalculationTest : public ::testing::Test {
protected:
  // T starts with A = 3 and B = 4, U with C = 7.
  SqlCalculationTest() : t_(u"T", 1), u_(u"U", 2), own_(3, 4), other_(7, 0) {
    t_.AddColumn(u"A", Int64Type(), 0);
    t_.AddColumn(u"B", Int64Type(), Int64Type()->GetDataSize());
    u_.AddColumn(u"C", Int64Type(), 0);
    environment_.Add(t_, own_.Bytes);
    environment_.Add(u_, other_.Bytes);
  }

  int64_t Result(TQdbCalculation& calculation) {
    TQdbDataValue result;
    calculation.Calculate(result);
    return calculation.ResultType()->GetInteger(result);
  }

  TestImageRelation t_;
  TestImageRelation u_;
  Record own_;
  Record other_;
  TestSqlEnvironment environment_;
  // These references need environment_ to be declared above them, since members are initialized in
  // declaration order.
  TQplEvalContext& context_ = environment_.EvalContext;
  TQplCompileEnvironment& compile_ = environment_.CompileEnvironment;
};

TEST_F(SqlCalculationTest, ComputesOnTheCurrentOrALentRecord) {
  TQdbSqlCalculation calculation(u"A + B * 2", environment_, context_, compile_);
  calculation.Prepare(1, TQdbPrepareOptions{});
  EXPECT_EQ(calculation.ResultType()->ColumnType(), ctInt64);
  EXPECT_EQ(calculation.UsedRelations(), RltnIdxSetOf(1));
  // 3 + 4 * 2 = 11, with the multiplication done first.
  EXPECT_EQ(Result(calculation), 11);
  Record lent(10, 1);
  TQdbDataValue result;
  // The lent image stands in for relation 1 during this call: 10 + 1 * 2 = 12.
  calculation.Calculate(1, lent.Bytes, result);
  EXPECT_EQ(calculation.ResultType()->GetInteger(result), 12);
  EXPECT_EQ(Result(calculation), 11);  // the lending has ended
}

// C belongs to U. Although U is registered, preparing for relation 1 leaves it out of reach and
// the name is not accepted.
TEST_F(SqlCalculationTest, OnlyTheRelationItIsPreparedForIsInUse) {
  TQdbSqlCalculation calculation(u"A + C", environment_, context_, compile_);
  try {
    calculation.Prepare(1, TQdbPrepareOptions{});
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 50);
  }
  // A failed Prepare leaves no result type behind.
  EXPECT_EQ(calculation.ResultType(), nullptr);
  TQdbSqlCalculation broken(u"A +", environment_, context_, compile_);
  EXPECT_THROW(broken.Prepare(1, TQdbPrepareOptions{}), EQdbSqlUnexpectedToken);
}

// Case and spacing do not count, so a+b*2 and A + B*2 are the same expression.
TEST_F(SqlCalculationTest, SamenessIsSyntacticAndTheResultTypeMayBeForced) {
  TQdbSqlCalculation a(u"a+b*2", environment_, context_, compile_);
  TQdbSqlCalculation b(u"A + B*2", environment_, context_, compile_);
  TQdbSqlCalculation c(u"A + B", environment_, context_, compile_);
  EXPECT_FALSE(a.IsSame(b));  // not prepared yet
  for (auto* calculation : {&a, &b, &c}) calculation->Prepare(1, TQdbPrepareOptions{});
  EXPECT_TRUE(a.IsSame(b));
  EXPECT_FALSE(a.IsSame(c));
  EXPECT_EQ(a.Clone()->ResultType(), nullptr);

  // Must follow Prepare, which sets the result type back to that of the expression. Calculate then
  // converts the Int64 result 11 to 11.0.
  a.ForceResultType(TQdbDataType::GetDataType(ctFloat, true, 6));
  TQdbDataValue result;
  a.Calculate(result);
  EXPECT_EQ(a.ResultType()->GetDouble(result), 11.0);
}

}  // namespace
