/*
 * Checks the integer types through the public TQdbDataType interface: range errors, stored bytes,
 * nulls, conversions, result types, arithmetic and texts. Type and Int build the types and values
 * that the tests share, and Calc runs a whole calculation from operands to result. Larger rule
 * sets are written as tables and walked in a loop, with the case name or type codes in most
 * failure messages. Expected numbers are literals, so a change to a layout, limit or rounding rule
 * shows up here.
 */
#include "engine/foundation/values/QdbIntegerType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "engine/foundation/support/EQdbEngine.h"

namespace {

// The defaults give a nullable type at level 6, where the null indicator leads and null is the
// minimum.
const TQdbDataType* Type(int16_t code, bool nullable = true, int16_t level = 6) {
  return TQdbDataType::GetDataType(code, nullable, level);
}

// The value is made by the nullable level 6 type, so 0 as a RecordId or Link would already be
// null. A number out of range raises here, before the test reaches its own check.
TQdbDataValue Int(int16_t code, int64_t n) {
  TQdbDataValue v;
  Type(code)->SetInteger(v, n);
  return v;
}

TEST(QdbIntegerType, RangeCheckNamesValueTypeAndLimits) {
  TQdbDataValue v;
  // A try block is used because the code and the full message are compared, which EXPECT_THROW
  // alone cannot do. FAIL ends the test if nothing was thrown.
  try {
    Type(ctInt16)->SetInteger(v, 40000);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 81);
    EXPECT_EQ(e.Message(),
              u"Value 40000 of type SmallInt exceeds the allowed range from -32768 to 32767");
  }
  EXPECT_TRUE(TQdbDataType::IsEmpty(v));  // nothing written
  // Record ids start at 0, so -1 is one below the range, just as 2 is one above it for Boolean.
  EXPECT_THROW(Type(ctRecordId, false)->SetInteger(v, -1), EQdbEngine);
  EXPECT_THROW(Type(ctBoolean)->SetInteger(v, 2), EQdbEngine);
}

TEST(QdbIntegerType, ImagesAndNullsFollowTheRecordLayout) {
  TQdbDataValue v;
  Type(ctLongInt, true, 6)->SetInteger(v, 7);
  // The leading 1 marks a value that is present; the number 7 follows with its lowest byte first.
  EXPECT_EQ(std::vector<uint8_t>(v.Data, v.Data + 5), (std::vector<uint8_t>{1, 7, 0, 0, 0}));
  Type(ctLongInt, true, 6)->SetNull(v);
  EXPECT_TRUE(Type(ctLongInt, true, 6)->IsNull(v));
  EXPECT_EQ(Type(ctLongInt, true, 6)->GetDataSize(), 5);
  EXPECT_EQ(Type(ctLongInt, false, 6)->GetDataSize(), 4);
  // Link has no indicator: 0 is null.
  const TQdbDataType* link = Type(ctLink, true, 6);
  EXPECT_EQ(link->GetDataSize(), 4);
  TQdbDataValue l;
  link->SetInteger(l, 0);
  EXPECT_TRUE(link->IsNull(l));
  link->SetInteger(l, 12);
  EXPECT_FALSE(link->IsNull(l));
  TQdbDataValue m;
  Type(ctInt16, true, 6)->GetMinimum(m);
  EXPECT_TRUE(Type(ctInt16, true, 6)->IsNull(m));
  // Level 3 lacks null values, so even a nullable type reports its smallest number.
  Type(ctInt16, true, 3)->GetMinimum(m);
  EXPECT_EQ(Type(ctInt16, true, 3)->GetInteger(m), -32768);
}

// One row: make fills the source value using the type named by from, and expected is the number
// read back after converting to the type named by to.
struct ConvertCase {
  const char* name;
  std::function<void(TQdbDataValue&)> make;
  int16_t from;
  int16_t to;
  int64_t expected;
};

TEST(QdbIntegerType, ConversionMatrix) {
  // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. The narrowed results are
  // remainders: 70000 - 65536 = 4464, 300 - 256 = 44, and 0x100000005 without its bit 32 is 5. The
  // float 0.4 gives false because it rounds to 0.
  const std::vector<ConvertCase> cases = {
      {"2.5 rounds to even", [](auto& v) { Type(ctFloat)->SetDouble(v, 2.5); }, ctFloat, ctLongInt, 2},
      {"3.5 rounds to even", [](auto& v) { Type(ctFloat)->SetDouble(v, 3.5); }, ctFloat, ctLongInt, 4},
      {"-2.5 rounds to even", [](auto& v) { Type(ctFloat)->SetDouble(v, -2.5); }, ctFloat, ctInt64, -2},
      {"70000 narrows to 16 bits", [](auto& v) { Type(ctLongInt)->SetInteger(v, 70000); }, ctLongInt, ctInt16, 4464},
      {"300 narrows to a byte", [](auto& v) { Type(ctInt16)->SetInteger(v, 300); }, ctInt16, ctByte, 44},
      {"non-zero is true", [](auto& v) { Type(ctLongInt)->SetInteger(v, -5); }, ctLongInt, ctBoolean, 1},
      {"float to boolean", [](auto& v) { Type(ctFloat)->SetDouble(v, 0.4); }, ctFloat, ctBoolean, 0},
      {"Int64 to LongInt keeps low 32 bits", [](auto& v) { Type(ctInt64)->SetInteger(v, 0x100000005LL); }, ctInt64, ctLongInt, 5},
  };
  for (const auto& c : cases) {
    TQdbDataValue from, to;
    c.make(from);
    // The last argument asks for an explicit conversion, which the narrowing rows need.
    TQdbDataType::Convert(from, to, Type(c.from), Type(c.to), true);
    EXPECT_EQ(Type(c.to)->GetInteger(to), c.expected) << c.name;
  }
}

TEST(QdbIntegerType, ConversionsThatCannotBeRepresentedRaise) {
  struct Case {
    const char* name;
    double number;
    int16_t to;
    bool overflow;  // EIntOverflow, else EQdbEngine 81
  };
  // NaN, infinity and 1e30 have no 64-bit integer at all. 3e9 has one but exceeds 2147483647, so a
  // different exception is expected. Only the exception class is checked, not its code.
  for (const Case& c : {Case{"NaN", std::numeric_limits<double>::quiet_NaN(), ctInt64, true},
                        Case{"infinity", std::numeric_limits<double>::infinity(), ctLongInt, true},
                        Case{"beyond 64 bits", 1e30, ctInt64, true},
                        Case{"beyond 32 bits", 3e9, ctLongInt, false}}) {
    TQdbDataValue from, to;
    Type(ctFloat)->SetDouble(from, c.number);
    if (c.overflow)
      EXPECT_THROW(TQdbDataType::Convert(from, to, Type(ctFloat), Type(c.to), true), EIntOverflow)
          << c.name;
    else
      EXPECT_THROW(TQdbDataType::Convert(from, to, Type(ctFloat), Type(c.to), true), EQdbEngine)
          << c.name;
  }
  // A negative record id survives narrowing but not the range check.
  TQdbDataValue from = Int(ctLongInt, -1), to;
  EXPECT_THROW(Type(ctRecordId, false)->ConvertFrom(to, from, Type(ctLongInt)), EQdbEngine);
}

TEST(QdbIntegerType, ImplicitConversionsOnlyWiden) {
  // Row: the target; the sources it accepts implicitly. Explicitly every pair converts.
  const std::vector<std::pair<int16_t, std::vector<int16_t>>> accepts = {
      {ctInt16, {ctInt16, ctByte, ctBoolean}},
      {ctByte, {ctByte, ctBoolean}},
      {ctBoolean, {ctBoolean}},
      {ctRecordId, {ctInt16, ctByte, ctBoolean, ctRecordId, ctLink, ctLongInt}},
      {ctLink, {ctInt16, ctByte, ctBoolean, ctRecordId, ctLink, ctLongInt}},
      {ctLongInt, {ctInt16, ctByte, ctBoolean, ctRecordId, ctLink, ctLongInt}},
      {ctInt64, {ctInt16, ctByte, ctBoolean, ctRecordId, ctLink, ctLongInt, ctInt64}},
  };
  // The table's keys also serve as the list of sources, so each pair of the listed types is tried,
  // including a type with itself. A new integer type needs a row of its own and a place in the
  // rows that accept it.
  for (const auto& [to, sources] : accepts) {
    for (const auto& [from, unused] : accepts) {
      const bool expected = std::find(sources.begin(), sources.end(), from) != sources.end();
      EXPECT_EQ(TQdbDataType::CanConvert(Type(from), Type(to), false), expected)
          << from << " -> " << to;
      EXPECT_TRUE(TQdbDataType::CanConvert(Type(from), Type(to), true)) << from << " -> " << to;
    }
    EXPECT_TRUE(TQdbDataType::CanConvert(Type(to), Type(ctFloat), false));
    EXPECT_TRUE(TQdbDataType::CanConvert(TQdbDataType::GetNullType(6), Type(to), false));
  }
}

TEST(QdbIntegerType, ResultTypesFollowTheWiderOperand) {
  struct Case {
    TQdbDataBinaryOperator op;
    int16_t a, b;
    int16_t expected;  // -2: none
  };
  // The first row puts the narrower operand first, showing that the wider type rules from either
  // side. Byte plus Byte grows only to Int16, and RecordId div Byte becomes LongInt and not
  // another RecordId.
  for (const Case& c : {Case{dboPlus, ctByte, ctInt16, ctLongInt}, Case{dboPlus, ctByte, ctByte, ctInt16},
                        Case{dboPlus, ctInt64, ctLongInt, ctInt64}, Case{dboMinus, ctLongInt, ctByte, ctInt64},
                        Case{dboPlus, ctBoolean, ctBoolean, -2}, Case{dboMultiply, ctInt16, ctByte, ctLongInt},
                        Case{dboDivide, ctInt16, ctInt16, ctFloat}, Case{dboDiv, ctRecordId, ctByte, ctLongInt},
                        Case{dboMod, ctInt16, ctInt16, ctInt16}, Case{dboAnd, ctInt64, ctInt64, ctInt64}}) {
    const TQdbDataType* r = TQdbDataType::GetResultDataType(c.op, Type(c.a), Type(c.b));
    if (c.expected == -2) {
      EXPECT_EQ(r, nullptr);
    } else {
      // ASSERT stops the test here, since the next check would dereference a null pointer.
      ASSERT_NE(r, nullptr) << c.a << " op " << c.op << " " << c.b;
      EXPECT_EQ(r->ColumnType(), c.expected) << c.a << " op " << c.op << " " << c.b;
    }
  }
  // Pointers are compared, which relies on GetDataType returning the same object for the same
  // code, nullability and level.
  EXPECT_EQ(Type(ctByte)->GetResultDataType(duoMinus), Type(ctInt16));
  EXPECT_EQ(Type(ctLongInt)->GetResultDataType(duoMinus), Type(ctLongInt));
}

// Both operands have the type given by code, while the result has the type the operator picks for
// them. The operator must be defined for that type: Boolean plus Boolean has no result type, and
// rt would be null.
int64_t Calc(TQdbDataBinaryOperator op, int16_t code, int64_t a, int64_t b) {
  TQdbDataValue va = Int(code, a), vb = Int(code, b), r;
  const TQdbDataType* rt = TQdbDataType::GetResultDataType(op, Type(code), Type(code));
  TQdbDataType::Calculate(op, va, vb, r, Type(code), Type(code), rt);
  return rt->GetInteger(r);
}

TEST(QdbIntegerType, ArithmeticIsExactOrRaises) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The sum exceeds Int16 but fits, because Int16 addition yields LongInt.
  EXPECT_EQ(Calc(dboPlus, ctInt16, 30000, 30000), 60000);
  // Division truncates toward zero: -3.5 becomes -3, and the remainder is -7 - (-3 * 2) = -1, with
  // the sign of the dividend.
  EXPECT_EQ(Calc(dboDiv, ctLongInt, -7, 2), -3);
  EXPECT_EQ(Calc(dboMod, ctLongInt, -7, 2), -1);
  EXPECT_EQ(Calc(dboAnd, ctLongInt, 6, 3), 2);
  EXPECT_EQ(Calc(dboOr, ctLongInt, 6, 3), 7);
  struct Fault {
    const char* name;
    TQdbDataBinaryOperator op;
    int64_t a, b;
    bool divByZero;
  };
  // The lowest 64-bit number divided by -1 would be 2 to the power 63, one more than the maximum.
  // The matching mod is expected to raise as well, although its mathematical remainder is 0.
  for (const Fault& f : {Fault{"max + 1", dboPlus, kMax, 1, false}, Fault{"min - 1", dboMinus, kMin, 1, false},
                         Fault{"max * 2", dboMultiply, kMax, 2, false}, Fault{"min div -1", dboDiv, kMin, -1, false},
                         Fault{"min mod -1", dboMod, kMin, -1, false}, Fault{"div 0", dboDiv, 5, 0, true},
                         Fault{"mod 0", dboMod, 5, 0, true}, Fault{"divide 0", dboDivide, 5, 0, true}}) {
    if (f.divByZero) {
      // The engine's own code, as for a float divisor: callers report it as "Division by zero".
      try {
        Calc(f.op, ctInt64, f.a, f.b);
        // ADD_FAILURE records the miss and lets the loop go on, where FAIL would skip the
        // remaining rows.
        ADD_FAILURE() << f.name;
      } catch (const EQdbEngine& e) {
        EXPECT_EQ(e.Code(), 178) << f.name;
      }
    } else
      EXPECT_THROW(Calc(f.op, ctInt64, f.a, f.b), EIntOverflow) << f.name;
  }
  TQdbDataValue r, minimum = Int(ctInt64, kMin), maximum = Int(ctInt64, kMax);
  // The range is not symmetric, so the lowest number has no positive counterpart.
  EXPECT_THROW(Type(ctInt64)->CalculateWith(duoMinus, r, minimum, Type(ctInt64)), EIntOverflow);
  EXPECT_THROW(Type(ctInt64)->CalculateWith(duoInc, r, maximum, Type(ctInt64)), EIntOverflow);
  Type(ctInt64)->CalculateWith(duoNot, r, maximum, Type(ctInt64));
  EXPECT_EQ(Type(ctInt64)->GetInteger(r), kMin);
  // A result outside the result type's range is refused by its range check.
  EXPECT_THROW(Calc(dboDiv, ctInt16, -32768, -1), EQdbEngine);
}

TEST(QdbIntegerType, NullOperandsGiveNull) {
  TQdbDataValue a = Int(ctLongInt, 1), n, r;
  Type(ctLongInt)->SetNull(n);
  // The result type is nullable because the operand types are, so it can take the null.
  const TQdbDataType* rt = TQdbDataType::GetResultDataType(dboPlus, Type(ctLongInt), Type(ctLongInt));
  TQdbDataType::Calculate(dboPlus, a, n, r, Type(ctLongInt), Type(ctLongInt), rt);
  EXPECT_TRUE(rt->IsNull(r));
}

TEST(QdbIntegerType, Texts) {
  const TQdbDataType* boolean = Type(ctBoolean);
  TQdbDataValue b;
  // Input is matched without regard to case, while output always has the capital, as the check on
  // ConvertToString shows.
  boolean->ConvertFromString(b, u"true");
  EXPECT_EQ(boolean->GetInteger(b), 1);
  EXPECT_EQ(boolean->ConvertToString(b), u"True");
  try {
    boolean->ConvertFromString(b, u"yes");
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 81);
  }
  TQdbDataValue n;
  Type(ctInt64)->ConvertFromString(n, u"-9223372036854775808");
  EXPECT_EQ(Type(ctInt64)->GetInteger(n), std::numeric_limits<int64_t>::min());
  // One above the 64-bit maximum cannot even be parsed, so this is a conversion error and not a
  // range error.
  EXPECT_THROW(Type(ctInt64)->ConvertFromString(n, u"9223372036854775808"), EConvertError);
  EXPECT_THROW(Type(ctLongInt)->ConvertFromString(n, u"12a"), EConvertError);
  // n still holds an Int64 from above; empty text replaces it with a LongInt null, which reads
  // back as empty text.
  Type(ctLongInt)->ConvertFromString(n, u"");
  EXPECT_TRUE(Type(ctLongInt)->IsNull(n));
  EXPECT_EQ(Type(ctLongInt)->ConvertToString(n), u"");
  EXPECT_EQ(Type(ctInt16)->GetSqlName(), u"SmallInt");
  EXPECT_EQ(Type(ctInt64)->GetSqlName(), u"BigInt");
  EXPECT_EQ(Type(ctByte)->GetQplName(), u"Integer");
}

}  // namespace
