/*
 * Pins down which type tag a Variant carries after construction from each of the C++ types and
 * factories used here, and how its values convert, compare and print. The conversion cases expect
 * a decimal comma both in parsing and in formatting. They also keep two failures apart:
 * EConvertError for text that is no number, EVariantError for Null or a value out of range.
 */
#include "platform/dataset/Variant.h"

#include <gtest/gtest.h>

TEST(Variant, KindsStayApart) {
  // A default-constructed Variant and Null are two distinct kinds, and == must not treat them as
  // equal either.
  EXPECT_NE(Variant().VarType(), Variant::Null().VarType());
  EXPECT_FALSE(Variant() == Variant::Null());
  EXPECT_EQ(Variant(std::int8_t{1}).VarType(), varShortInt);
  EXPECT_EQ(Variant(std::uint8_t{1}).VarType(), varByte);
  EXPECT_EQ(Variant(std::int16_t{1}).VarType(), varSmallint);
  EXPECT_EQ(Variant(std::uint16_t{1}).VarType(), varWord);
  EXPECT_EQ(Variant(1).VarType(), varInteger);
  EXPECT_EQ(Variant(1u).VarType(), varLongWord);
  EXPECT_EQ(Variant(std::int64_t{1}).VarType(), varInt64);
  EXPECT_EQ(Variant(std::uint64_t{1}).VarType(), varUInt64);
  EXPECT_EQ(Variant(1.0f).VarType(), varSingle);
  EXPECT_EQ(Variant(1.0).VarType(), varDouble);
  EXPECT_EQ(Variant(Currency::FromInt64(1)).VarType(), varCurrency);
  EXPECT_EQ(Variant::FromDateTime(1).VarType(), varDate);
  EXPECT_EQ(Variant(true).VarType(), varBoolean);
  EXPECT_EQ(Variant::OleStr(u"a").VarType(), varOleStr);
  EXPECT_EQ(Variant::AnsiString("a").VarType(), varString);
  EXPECT_EQ(Variant(u"a").VarType(), varUString);
  EXPECT_EQ(Variant::ByteArray({1}).VarType(), varByteArray);
  EXPECT_EQ(VarArrayOf({Variant(1)}).VarType(), varVariantArray);
}

TEST(Variant, Conversions) {
  EXPECT_EQ(Variant(u" 12 ").AsInteger(), 12);
  EXPECT_DOUBLE_EQ(Variant(u"1,25").AsDouble(), 1.25);
  EXPECT_THROW(Variant(u"x").AsInteger(), EConvertError);
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantError);
  // 2^40 does not fit in 32 bits, so the narrowing must raise rather than drop the high bits.
  EXPECT_THROW(Variant(std::int64_t{1} << 40).AsInteger(), EVariantError);
  // 2.5 goes to the even neighbour 2; rounding halves up would give 3.
  EXPECT_EQ(Variant(2.5).AsInt64(), 2);
  EXPECT_EQ(Variant(Currency::FromRaw(35000)).AsInt64(), 4);  // 3.5 to even
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant(1.5).AsString(), u"1,5");
  // Together with the next case this fixes where exponent form begins: 0.0001 is still written in
  // full.
  EXPECT_EQ(Variant(0.00001).AsString(), u"1E-5");
  EXPECT_EQ(Variant(0.0001).AsString(), u"0,0001");
  EXPECT_EQ(Variant(-1.5e-7).AsString(), u"-1,5E-7");
  EXPECT_EQ(Variant(1e15).AsString(), u"1E15");
  EXPECT_EQ(Variant(100.0).AsString(), u"100");
  // The double sum is slightly above 0.3, so the text must be rounded to fewer digits than the
  // value holds.
  EXPECT_EQ(Variant(0.1 + 0.2).AsString(), u"0,3");
  EXPECT_EQ(FloatToText(2.0 / 3.0, 4), u"0,6667");
  EXPECT_EQ(Variant::AnsiString("\xE9").AsString(), u"é");
  EXPECT_TRUE(Variant(u"TRUE").AsBoolean());
  EXPECT_EQ(VarToStr(Variant::Null()), u"");
  EXPECT_TRUE(Variant(u"3") == Variant(3));
  EXPECT_TRUE(VarArrayOf({Variant(1), Variant(u"a")}) == VarArrayOf({Variant(1), Variant(u"a")}));
  EXPECT_EQ(VarArrayOf({Variant(1), Variant(2)}).ArrayHighBound(), 1);
}
