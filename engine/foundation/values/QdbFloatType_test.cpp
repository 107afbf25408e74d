/*
 * Checks the float type through the public type interface: comparison tolerance, byte layout,
 * arithmetic, text and conversions. Types come from the static getter, values are filled through
 * their own type, and results are read back through the type that wrote them. Several cases use
 * integer operands too, because mixed operands depend on both types working together.
 */
#include "engine/foundation/values/QdbFloatType.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"

namespace {

// The defaults give a nullable type at level 6; tests name the other arguments only where they
// matter.
const TQdbDataType* Type(int16_t code, bool nullable = true, int16_t level = 6) {
  return TQdbDataType::GetDataType(code, nullable, level);
}

int CompareFloats(double a, double b) {
  TQdbDataValue va, vb;
  Type(ctFloat)->SetDouble(va, a);
  Type(ctFloat)->SetDouble(vb, b);
  return Type(ctFloat)->CompareTo(va, vb, Type(ctFloat), 0);
}

TEST(QdbFloatType, ComparisonToleratesFifteenDigits) {
  EXPECT_EQ(CompareFloats(1.0, 1.000000000000001), cmpEqual);
  // Both magnitudes together lie below the tolerance, so the relative test is never reached.
  EXPECT_EQ(CompareFloats(0.0, 1e-300), cmpEqual);
  EXPECT_EQ(CompareFloats(1.0, 1.00000000000001), cmpLess);
  EXPECT_EQ(CompareFloats(2.0, -2.0), cmpGreater);
  TQdbDataValue f, i;
  Type(ctFloat)->SetDouble(f, 3.0);
  Type(ctInt16)->SetInteger(i, 3);
  // The integer operand is read as a double by its own type, so no conversion is needed first.
  EXPECT_EQ(Type(ctFloat)->CompareTo(f, i, Type(ctInt16), 0), cmpEqual);
}

TEST(QdbFloatType, IndicatorFollowsTheNumberBelowLevelSix) {
  TQdbDataValue v5, v6;
  Type(ctFloat, true, 5)->SetDouble(v5, 1.0);
  Type(ctFloat, true, 6)->SetDouble(v6, 1.0);
  // The double 1.0 is 3FF0000000000000 in hexadecimal, stored with its lowest byte first. An
  // indicator of 1 marks a value that is not NULL; it is appended for level 5 and put in front for
  // level 6.
  const std::vector<uint8_t> number = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  std::vector<uint8_t> five(number), six(number);
  five.push_back(1);
  six.insert(six.begin(), 1);
  EXPECT_EQ(std::vector<uint8_t>(v5.Data, v5.Data + 9), five);
  EXPECT_EQ(std::vector<uint8_t>(v6.Data, v6.Data + 9), six);
}

TEST(QdbFloatType, ArithmeticAndDivisionByZero) {
  TQdbDataValue a, b, r;
  Type(ctFloat)->SetDouble(a, 1.5);
  Type(ctLongInt)->SetInteger(b, 2);
  // The result type has to be asked for first, as Calculate stores the quotient through it.
  const TQdbDataType* rt = TQdbDataType::GetResultDataType(dboDivide, Type(ctFloat), Type(ctLongInt));
  TQdbDataType::Calculate(dboDivide, a, b, r, Type(ctFloat), Type(ctLongInt), rt);
  EXPECT_DOUBLE_EQ(rt->GetDouble(r), 0.75);
  Type(ctLongInt)->SetInteger(b, 0);
  try {
    TQdbDataType::Calculate(dboDivide, a, b, r, Type(ctFloat), Type(ctLongInt), rt);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 178);
  }
  // A remainder has no float result type, so callers see a null pointer instead of an error during
  // calculation.
  EXPECT_EQ(TQdbDataType::GetResultDataType(dboMod, Type(ctFloat), Type(ctFloat)), nullptr);
  Type(ctFloat)->CalculateWith(duoMinus, r, a, Type(ctFloat));
  EXPECT_EQ(Type(ctFloat)->GetDouble(r), -1.5);
}

TEST(QdbFloatType, TextsUseADecimalPoint) {
  TQdbDataValue v;
  Type(ctFloat)->ConvertFromString(v, u"2.25");
  EXPECT_EQ(Type(ctFloat)->GetDouble(v), 2.25);
  EXPECT_EQ(Type(ctFloat)->ConvertToString(v), u"2.25");
  EXPECT_THROW(Type(ctFloat)->ConvertFromString(v, u"2,25"), EConvertError);
  Type(ctFloat)->ConvertFromString(v, u"");
  EXPECT_TRUE(Type(ctFloat)->IsNull(v));
  EXPECT_EQ(Type(ctFloat)->GetSqlName(), u"DOUBLE");
}

TEST(QdbFloatType, ConvertsFromIntegersAndToBooleans) {
  TQdbDataValue i, f, b;
  // 2 to the power 53 is exactly representable as a double, so the check can demand equality.
  Type(ctInt64)->SetInteger(i, 1LL << 53);
  Type(ctFloat)->ConvertFrom(f, i, Type(ctInt64));
  EXPECT_EQ(Type(ctFloat)->GetDouble(f), 9007199254740992.0);
  Type(ctFloat)->SetDouble(f, -0.6);
  // -0.6 rounds to -1, which is not zero and so becomes true; truncation would have given false.
  TQdbDataType::Convert(f, b, Type(ctFloat), Type(ctBoolean), true);
  EXPECT_EQ(Type(ctBoolean)->GetInteger(b), 1);
  // Dropping the fraction must be asked for: the same pair is refused implicitly and allowed
  // explicitly.
  EXPECT_FALSE(TQdbDataType::CanConvert(Type(ctFloat), Type(ctLongInt), false));
  EXPECT_TRUE(TQdbDataType::CanConvert(Type(ctFloat), Type(ctLongInt), true));
}

TEST(QdbFloatType, NullOperandsGiveNull) {
  // A float that is never NULL (a literal) with a NULL number: the result type must hold NULL,
  // in either order of the operands and for every operator.
  TQdbDataValue literal, null, r;
  Type(ctFloat, false)->SetDouble(literal, 1.5);
  Type(ctLongInt)->SetNull(null);
  for (TQdbDataBinaryOperator op : {dboPlus, dboMinus, dboMultiply, dboDivide}) {
    const TQdbDataType* rt = TQdbDataType::GetResultDataType(op, Type(ctFloat, false), Type(ctLongInt));
    ASSERT_NE(rt, nullptr);
    EXPECT_TRUE(rt->Nullable()) << int(op);
    TQdbDataType::Calculate(op, literal, null, r, Type(ctFloat, false), Type(ctLongInt), rt);
    EXPECT_TRUE(rt->IsNull(r)) << int(op);
    // With the integer first, the lookup starts from the other operand order and must still find a
    // type that can hold NULL.
    const TQdbDataType* mirrored = TQdbDataType::GetResultDataType(op, Type(ctLongInt), Type(ctFloat, false));
    ASSERT_NE(mirrored, nullptr);
    EXPECT_TRUE(mirrored->Nullable()) << int(op);
  }
  // Two operands that cannot be NULL must not make the result nullable.
  EXPECT_FALSE(TQdbDataType::GetResultDataType(dboPlus, Type(ctFloat, false), Type(ctLongInt, false))->Nullable());
  // Negating NULL gives NULL, also into a value that was never set.
  TQdbDataValue negated, nullFloat;
  Type(ctFloat)->SetNull(nullFloat);
  Type(ctFloat)->CalculateWith(duoMinus, negated, nullFloat, Type(ctFloat));
  // Being NULL differs from being empty: the negation has to write a NULL into the fresh value,
  // not leave it unset.
  EXPECT_FALSE(TQdbDataType::IsEmpty(negated));
  EXPECT_TRUE(Type(ctFloat)->IsNull(negated));
}

}  // namespace
