/*
 * Compares the generated literals, conditions, filters and assignments character by character, so
 * blanks, "$" signs and letter case are fixed along with the values. Most of the cases need no
 * database, only a value and a column description.
 */
#include "components/QdbConditions.h"

#include <gtest/gtest.h>

#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Unicode.h"

using namespace QdbDataSet;

namespace {

TEST(QdbConditions, LiteralsByColumnType) {
  // The one-digit parts and the 42 milliseconds show whether zeros are padded, and differing day
  // and month show whether the two are swapped.
  const TDateTime when = EncodeDate(2014, 4, 1) + EncodeTime(9, 5, 7, 42);
  const struct {
    Variant Value;
    QdbDataSet::TQdbDataType Type;
    int Precision;
    const char16_t* Literal;
  } cases[] = {
      {Variant(u"O'Brien"), dtString, 0, u"'O''Brien'"},
      {Variant(u"\"x\""), dtWideMemo, 0, u"'\"x\"'"},
      {Variant(u"{00000000-0000-0000-0000-000000000001}"), dtGuid, 0, u"'{00000000-0000-0000-0000-000000000001}'"},
      {Variant(2.5), dtFloat, 0, u"2.5"},
      {Variant(true), dtBoolean, 0, u"True"},
      {Variant(false), dtBoolean, 0, u"False"},
      {Variant::FromDateTime(when), dtDate, 0, u"01.04.2014"},
      {Variant::FromDateTime(when), dtTime, 1, u"09"},
      {Variant::FromDateTime(when), dtTime, 2, u"09:05"},
      {Variant::FromDateTime(when), dtTime, 3, u"09:05:07"},
      {Variant::FromDateTime(when), dtTime, 4, u"09:05:07.042"},
      {Variant::FromDateTime(when), dtTime, 5, u"09:05:07.042"},
      {Variant::FromDateTime(when), dtDateTime, 0, u"01.04.2014_09:05:07.042"},
      {Variant(42), dtInteger, 0, u"42"},
      {Variant(std::int64_t{-7}), dtLargeInt, 0, u"-7"},
  };
  // The expected text is converted to UTF-8 for the failure message, which tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(QdbLiteral(c.Value, c.Type, c.Precision), c.Literal) << Utf16ToUtf8(c.Literal);
}

TEST(QdbConditions, LocateConditionsJoinTheirParts) {
  const std::vector<TQdbConditionField> fields = {{u"CIM", dtString, 0}, {u"KEV", dtInteger, 0}};
  // The array supplies one value per field in order; the string column gets quotes and the integer
  // column none.
  EXPECT_EQ(BuildLocateCondition(fields, VarArrayOf({Variant(u"Abc"), Variant(1999)}), false),
            u"$CIM='Abc' and $KEV=1999");
  EXPECT_EQ(BuildLocateCondition(fields, VarArrayOf({Variant::Null(), Variant(1999)}), false),
            u" CIM is null and $KEV=1999");
  // A single value is compared with every field.
  EXPECT_EQ(BuildLocateCondition(fields, Variant(7), false), u"$CIM='7' and $KEV=7");
  // The "%" is appended before quoting, so the wildcard lands inside the quotes.
  EXPECT_EQ(BuildLocateCondition({{u"CIM", dtWideString, 0}}, Variant(u"Ab'c"), true), u"$CIM like 'Ab''c%'");
  // A partial key has no effect on an integer column, which is still compared for equality.
  EXPECT_EQ(BuildLocateCondition({{u"KEV", dtInteger, 0}}, Variant(5), true), u"$KEV=5");
}

TEST(QdbConditions, AnEnumerationValueHasItsQuotesDoubled) {
  // The enumeration form starts with a blank and has no "$" before the name.
  EXPECT_EQ(BuildLocateCondition({{u"Kind", dtEnum, 0}}, Variant(u"it's"), false), u" Kind = 'it''s'");
}

// Unlike the Locate condition, a detail filter has no "$" and writes IS NULL in capitals.
TEST(QdbConditions, DetailFilterParts) {
  EXPECT_EQ(DetailFilterPart({u"CIM", dtString, 0}, Variant::Null()), u"CIM IS NULL");
  EXPECT_EQ(DetailFilterPart({u"CIM", dtString, 0}, Variant(u"A'b")), u"CIM = 'A''b'");
  EXPECT_EQ(DetailFilterPart({u"N", dtInteger, 0}, Variant(3)), u"N = 3");
}

TEST(QdbConditions, ReplaceExpressionsSplitOutsideQuotesAndParentheses) {
  const struct {
    const char16_t* Text;
    std::vector<std::u16string> Items;
  } cases[] = {
      {u"1,'a,b',\"c,d\"", {u"1", u"'a,b'", u"\"c,d\""}},
      {u"Copy($A, 1, 3),Upper($B)", {u"Copy($A, 1, 3)", u"Upper($B)"}},
      {u"Concat(Copy($A,1,(2)),','),2", {u"Concat(Copy($A,1,(2)),',')", u"2"}},
      {u"1,,2", {u"1"}},
      {u"", {}},
  };
  // The Concat row needs a depth count instead of a simple flag, because its first ")" closes only
  // the inner pair. In "1,,2" the empty item ends the split, so the 2 is dropped.
  for (const auto& c : cases) EXPECT_EQ(SplitReplaceExpressions(c.Text), c.Items) << Utf16ToUtf8(c.Text);
}

TEST(QdbConditions, ReplaceAssignments) {
  // The commas inside Copy do not split, so two names meet two expressions.
  EXPECT_EQ(BuildReplaceAssignments(u"A,B", u"Copy($A,1,2),'x'"), u"A:=Copy($A,1,2);B:='x';");
  try {
    // Two names against one expression have to raise the error; reaching FAIL means nothing was
    // thrown.
    BuildReplaceAssignments(u"A,B", u"1");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Number of fields differs from number of expressions");
  }
}

}  // namespace
