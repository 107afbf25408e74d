#include "engine/query/language/QdbSqlVariable.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"

namespace {

const TQdbDataType* IntegerType() { return TQdbDataType::GetQarnuPLDataType(ctInt64); }
const TQdbDataType* StringType() { return TQdbDataType::GetQarnuPLDataType(ctWideString); }

TEST(QdbSqlVariable, ValuesPassThroughTheVariablesType) {
  TQdbSqlVariable count(u"Count", IntegerType());
  EXPECT_EQ(count.ColumnType(), ctInt64);
  TQdbDataValue number;
  IntegerType()->SetInteger(number, 12);
  count.SetValue(number, IntegerType());
  TQdbDataValue out;
  count.GetValue(out);
  EXPECT_EQ(IntegerType()->GetInteger(out), 12);
  count.GetValueAs(out, StringType());
  EXPECT_EQ(StringType()->GetWideString(out), u"12");

  TQdbSqlVariable label(u"Label", StringType());
  label.AssignValue(count);
  label.GetValue(out);
  EXPECT_EQ(StringType()->GetWideString(out), u"12");
  label.SetNull();
  EXPECT_TRUE(StringType()->IsNull(label.Value()));
}

TEST(QdbSqlVariable, AVariableWithoutTypeRefusesValues) {
  TQdbSqlVariable unknown(u"Unknown", nullptr);
  EXPECT_EQ(unknown.ColumnType(), 157);
  TQdbDataValue value;
  IntegerType()->SetInteger(value, 1);
  try {
    unknown.SetValue(value, IntegerType());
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
  list.GetVariable(0)->SetValue(value, IntegerType());
  EXPECT_EQ(list.FindVariable(u"BETA"), list.GetVariable(1));
  EXPECT_EQ(list.FindVariable(u"Gamma"), nullptr);
  EXPECT_EQ(list.GetVariable(2), nullptr);
  auto copy = list.CreateCopy();
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->GetVariable(0)->Name(), u"Alpha");
  EXPECT_EQ(copy->GetVariable(0)->DataType(), IntegerType());
  EXPECT_TRUE(TQdbDataType::IsEmpty(copy->GetVariable(0)->Value()));
}

}  // namespace
