/*
 * These tests run values through typed variables and look variables up in a list. A value enters
 * with SetValue or AssignValue, and what comes out is compared with what the data type itself
 * gives for the same input, so the shortcut that copies whole numbers must be indistinguishable
 * from the type's own assignment and conversion. The list tests hold lookup to the answers of the
 * built-in text comparison. Each test builds its own variables and shares no state with the
 * others.
 */
#include "engine/query/language/QdbSqlVariable.h"

#include <gtest/gtest.h>

#include <utility>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "platform/rtl/Unicode.h"

namespace {

const TQdbDataType* IntegerType() { return TQdbDataType::GetQarnuPLDataType(ctInt64); }
const TQdbDataType* StringType() { return TQdbDataType::GetQarnuPLDataType(ctWideString); }

TEST(QdbSqlVariable, ValuesPassThroughTheVariablesType) {
  TQdbSqlVariable count(u"Count", IntegerType());
  EXPECT_EQ(count.ColumnType(), ctInt64);
  TQdbDataValue number;
  IntegerType()->SetInteger(number, 12);
  // The value and the variable share one whole-number type here, so this call takes the image copy
  // and not the type's assignment.
  count.SetValue(number, IntegerType());
  TQdbDataValue out;
  count.GetValue(out);
  EXPECT_EQ(IntegerType()->GetInteger(out), 12);
  // The output still holds the number from the call before; GetValueAs releases it before
  // converting, so one value can be reused.
  count.GetValueAs(out, StringType());
  EXPECT_EQ(StringType()->GetWideString(out), u"12");

  TQdbSqlVariable label(u"Label", StringType());
  // The target is a text type, so the whole-number rules of AssignValue are passed over and the
  // general conversion turns 12 into "12".
  label.AssignValue(count);
  label.GetValue(out);
  EXPECT_EQ(StringType()->GetWideString(out), u"12");
  label.SetNull();
  EXPECT_TRUE(StringType()->IsNull(label.Value()));
}

// A value of the variable's own type (a parameter set again, a statement's parameter given to
// its result) ends as the type's assignment and conversion leave it: numbers, null and empty
// values alike, and a value that refers to a field is taken as the field holds it then.
TEST(QdbSqlVariable, AValueOfTheVariablesOwnTypeEndsAsTheTypeAssignsIt) {
  // A ctLongInt type is among the plain number types, which is what lets these cases reach the
  // image copy.
  const TQdbDataType* type = TQdbDataType::GetDataType(ctLongInt, true, 6);
  struct Case {
    const char* name;
    bool null;
    bool empty;
    int32_t number;
  };
  for (const Case& c : {Case{"number", false, false, 7}, Case{"lowest", false, false, -2147483647},
                        Case{"null", true, false, 0}, Case{"empty", false, true, 0}}) {
    SCOPED_TRACE(c.name);
    TQdbDataValue given;
    if (c.null) type->SetNull(given);
    else if (!c.empty) type->SetInteger(given, c.number);
    TQdbDataValue expected;
    // The targets start at 99, so that a null or empty input that failed to replace the old value
    // would show.
    type->SetInteger(expected, 99);
    type->Assign(expected, given, type);
    TQdbDataValue converted;
    type->SetInteger(converted, 99);
    TQdbDataType::Convert(given, converted, type, type, true);

    TQdbSqlVariable set(u"Set", type), source(u"Source", type), assigned(u"Assigned", type);
    TQdbDataValue old;
    type->SetInteger(old, 99);
    set.SetValue(old, type);
    assigned.SetValue(old, type);
    set.SetValue(given, type);
    // For the empty case the source is left as constructed, so AssignValue meets a variable that
    // never got a value.
    if (!c.empty) source.SetValue(given, type);
    assigned.AssignValue(source);
    // SetValue is measured against the type's Assign, AssignValue against Convert, since those are
    // the paths they otherwise take.
    for (const auto& [value, want] : {std::pair{&set.Value(), &expected}, std::pair{&assigned.Value(), &converted}}) {
      EXPECT_EQ(TQdbDataType::IsEmpty(*value), TQdbDataType::IsEmpty(*want));
      EXPECT_EQ(type->IsNull(*value), type->IsNull(*want));
      // A number is read back only where there is one; null and empty are settled by the two
      // checks above.
      if (!TQdbDataType::IsEmpty(*want) && !type->IsNull(*want)) {
        EXPECT_EQ(type->GetInteger(*value), type->GetInteger(*want));
      }
    }
  }

  // A reference: the variable keeps the number the field held, not the field.
  TQdbDataValue field;
  type->SetInteger(field, 5);
  TQdbDataValue reference;
  // The reference points at the bytes of the field, so a variable that kept it would read 6 after
  // the change below.
  type->SetReference(reference, field.Data);
  TQdbSqlVariable held(u"Held", type);
  held.SetValue(reference, type);
  type->SetInteger(field, 6);
  EXPECT_FALSE(TQdbDataType::IsReference(held.Value()));
  EXPECT_EQ(type->GetInteger(held.Value()), 5);
}

TEST(QdbSqlVariable, AVariableWithoutTypeRefusesValues) {
  TQdbSqlVariable unknown(u"Unknown", nullptr);
  EXPECT_EQ(unknown.ColumnType(), 157);
  TQdbDataValue value;
  IntegerType()->SetInteger(value, 1);
  try {
    // The missing type is noticed before anything is stored, so the variable can still be given a
    // type and used afterwards.
    unknown.SetValue(value, IntegerType());
    // Reached only when nothing was thrown; it fails the test and leaves it.
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 144);
  }
  unknown.SetDataType(IntegerType());
  unknown.SetValue(value, IntegerType());
  EXPECT_EQ(IntegerType()->GetInteger(unknown.Value()), 1);
}

TEST(QdbSqlVariableList, FindsByNameAndCopiesDeclarations) {
  TQdbSqlVariableList list;
  list.AddVariable(std::make_unique<TQdbSqlVariable>(u"Alpha", IntegerType()));
  list.AddVariable(std::make_unique<TQdbSqlVariable>(u"Beta", StringType()));
  TQdbDataValue value;
  IntegerType()->SetInteger(value, 5);
  // The original gets a value so that the last check can show that the copy leaves values behind.
  list.GetVariable(0)->SetValue(value, IntegerType());
  EXPECT_EQ(list.FindVariable(u"BETA"), list.GetVariable(1));
  EXPECT_EQ(list.FindVariable(u"Gamma"), nullptr);
  // With two variables, index 2 is the first one past the end.
  EXPECT_EQ(list.GetVariable(2), nullptr);
  auto copy = list.CreateCopy();
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->GetVariable(0)->Name(), u"Alpha");
  EXPECT_EQ(copy->GetVariable(0)->DataType(), IntegerType());
  EXPECT_TRUE(TQdbDataType::IsEmpty(copy->GetVariable(0)->Value()));
}

// A parameter is found by any name the built-in comparison finds equal to its own, and by no
// other: plain names take a shortcut, every other pair goes through the collation.
TEST(QdbSqlVariableList, FindsNamesTheBuiltInComparisonFindsEqual) {
  struct Case {
    std::u16string declared, asked;
    bool found;
  };
  // The pairs cover both routes of FindVariable. "Book Id" and "Book^Id" are both plain, so the
  // shortcut itself must treat the space and the caret as equal. "Straße" has six characters and
  // "STRASSE" seven, yet they match, so lengths may decide only between two plain names.
  const Case cases[] = {
      {u"BookId", u"BookId", true},      {u"BookId", u"BOOKID", true},     {u"BookId", u"bookid", true},
      {u"BookId", u"BookIds", false},    {u"BookId", u"Book", false},      {u"BookId", u"", false},
      {u"Book Id", u"Book^Id", true},    {u"Book^Id", u"BOOK ID", true},   {u"A_B", u"a_b", true},
      {u"[x]", u"{x}", false},           {u"@x", u"`x", false},            {u"x\x7F", u"x\uFFFF", true},
      {u"x\x7F", u"x~", false},         {u"M\u00FCller", u"MULLER", true}, {u"Muller", u"m\u00FCller", true},
      {u"Stra\u00DFe", u"STRASSE", true}, {u"Strasse", u"stra\u00DFe", true}, {u"Stra\u00DFe", u"Strase", false},
      {u"\u0150r", u"or", true},         {u"Or", u"\u0151R", true},        {u"Id", u"\u0406d", false},
      {u"\u00C9v", u"\u00E9V", true},   {u"\u00C9v", u"Ev", true},         {u"Id", u"Id ", false},
  };
  for (const Case& c : cases) {
    TQdbSqlVariableList list;
    // A variable that does not match stands first, so a hit must come from index 1 and not from
    // whatever is at the front.
    list.AddVariable(std::make_unique<TQdbSqlVariable>(u"Other", IntegerType()));
    list.AddVariable(std::make_unique<TQdbSqlVariable>(c.declared, IntegerType()));
    const std::string what = Utf16ToUtf8(c.declared) + " / " + Utf16ToUtf8(c.asked);
    // The table is checked against the comparison as well, so a wrong expectation is told apart
    // from a wrong lookup.
    EXPECT_EQ(CompareTextBuiltIn(c.declared, c.asked) == 0, c.found) << what;
    EXPECT_EQ(list.FindVariable(c.asked), c.found ? list.GetVariable(1) : nullptr) << what;
  }
}

}  // namespace
