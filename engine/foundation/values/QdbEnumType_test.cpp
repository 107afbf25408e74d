/*
 * Exercises the enumeration and guid value types through the static getters of TQdbDataType.
 * Enumeration types are compared by address, so the tests rely on equal definitions yielding the
 * same instance. Values are written through one method and read back as numbers, text or raw bytes
 * of the field image.
 */
#include "engine/foundation/values/QdbEnumType.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbGuidType.h"

namespace {

const TQdbEnumType* AB(bool nullable = true) {
  return TQdbDataType::GetEnumType(nullable, false, {{u"A", 1}, {u"B", 2}}, 6);
}

TEST(QdbEnumType, ItemsValuesAndNames) {
  const TQdbEnumType* e = AB();
  // A plain list of names numbers its items from 1, so the text form gives the same type as the
  // explicit pairs.
  EXPECT_EQ(e, TQdbDataType::GetEnumType(true, false, u"A,B", u',', u'"', 6));
  // Item names that differ only in case count as the same definition, while the flags setting in
  // the next check makes a different type.
  EXPECT_EQ(e, TQdbDataType::GetEnumType(true, false, {{u"a", 1}, {u"b", 2}}, 6));
  EXPECT_NE(e, TQdbDataType::GetEnumType(true, true, {{u"A", 1}, {u"B", 2}}, 6));
  TQdbDataValue v;
  try {
    e->SetInteger(v, 3);
    FAIL();
  } catch (const EIntOverflow& x) {
    EXPECT_EQ(x.Message(), u"Enum overflow");
  }
  e->ConvertFromString(v, u"b");
  EXPECT_EQ(e->GetInteger(v), 2);
  EXPECT_EQ(e->ConvertToString(v), u"B");
  EXPECT_THROW(e->ConvertFromString(v, u"C"), EConvertError);
  TQdbDataValue i;
  TQdbDataType::GetDataType(ctLongInt, true, 6)->SetInteger(i, 5);
  // 5 belongs to neither item. Through a conversion this surfaces as EConvertError, not as the
  // EIntOverflow that SetInteger raises.
  EXPECT_THROW(e->ConvertFrom(v, i, TQdbDataType::GetDataType(ctLongInt, true, 6)), EConvertError);
  e->SetNull(v);
  EXPECT_TRUE(e->IsNull(v));
  EXPECT_EQ(TQdbEnumType::CalcDefaultEnumNames(3, u',', u'"'), u"\"Enum1\",\"Enum2\",\"Enum3\"");
}

TEST(QdbEnumType, LimitsAndSuperTypes) {
  const TQdbEnumType* flags =
      TQdbDataType::GetEnumType(false, true, {{u"R", 1}, {u"W", 2}, {u"X", 4}}, 5);
  TQdbDataValue v;
  flags->GetMaximum(v);
  // For a flags type the maximum is all items combined: 1 + 2 + 4 = 7. The default below is 1, the
  // value of R.
  EXPECT_EQ(v.Data[0], 7);
  flags->GetDefault(v);
  EXPECT_EQ(flags->GetInteger(v), 1);
  const TQdbEnumType* abc = TQdbDataType::GetEnumType(true, false, {{u"A", 1}, {u"B", 2}, {u"C", 3}}, 6);
  // The relation is one-way: the two-item type accepts the three-item type that starts with the
  // same items, but not the reverse.
  EXPECT_EQ(AB()->GetSuperType(abc), AB());
  EXPECT_EQ(abc->GetSuperType(AB()), nullptr);
}

TEST(QdbGuidType, OrderTextsAndLimits) {
  const TQdbDataType* g = TQdbDataType::GetDataType(ctGuid, true, 6);
  TQdbDataValue a, b, m;
  // The two guids differ only in the last eight bytes: x has the larger byte 8, y the larger byte
  // 9.
  TGUID x{1, 2, 3, {0xFF, 0, 0, 0, 0, 0, 0, 0}}, y{1, 2, 3, {0, 1, 0, 0, 0, 0, 0, 0}};
  g->SetGuid(a, x);
  g->SetGuid(b, y);
  EXPECT_EQ(g->CompareTo(a, b, g, 0), cmpLess);  // byte 9 weighs more than byte 8
  EXPECT_EQ(g->ConvertToString(a), u"{00000001-0002-0003-FF00-000000000000}");
  TQdbDataValue parsed;
  g->ConvertFromString(parsed, u"{00000001-0002-0003-ff00-000000000000}");
  EXPECT_EQ(g->CompareTo(parsed, a, g, 0), cmpEqual);
  try {
    g->ConvertFromString(parsed, u"{nope}");
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 44);
    EXPECT_NE(e.Message().find(u"String->Guid"), std::u16string::npos);
  }
  g->GetMinimum(m);
  EXPECT_TRUE(g->IsNull(m));
  g->GetMaximum(m);
  // At level 6 the indicator is byte 0, so the sixteen guid bytes are at 1 to 16.
  EXPECT_EQ(std::vector<uint8_t>(m.Data + 1, m.Data + 17), std::vector<uint8_t>(16, 0xFF));
}

}  // namespace
