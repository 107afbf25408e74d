/*
 * Checks the conversion of interface records into definitions, and the bracket conversion of check
 * texts by itself. The column test builds its records with the Field helper and takes its services
 * from a CatalogBench, because calculations are created through them. Keys, foreign keys and
 * bracket conversion need no services, so those tests call the functions directly.
 */
#include "engine/catalog/api/QdbEngDefinitions.h"

#include <gtest/gtest.h>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "testing/QdbCatalogDoubles.h"

namespace {

using testing_support::CatalogBench;

// Fills just the slots that column creation reads; the arguments left out stand for no options, a
// zero Param and empty texts.
TQdbFieldSpec Field(std::u16string_view name, int16_t type, uint8_t options = 0, int32_t param = 0,
                    std::u16string_view select = {}, std::u16string_view formula = {}) {
  TQdbFieldSpec description;
  SetSlotText(description.Name, name);
  description.FldType = type;
  description.Options = options;
  description.Param = param;
  SetSlotText(description.SelectOrLink, select);
  SetSlotText(description.RangeOrFormula, formula);
  return description;
}

// Each column is cast to the class expected for its type, and a reference cast to the wrong class
// would throw and fail the test.
TEST(QdbEngDefinitionsTest, ColumnsFromFieldDescriptions) {
  CatalogBench bench;
  TQdbServices& services = bench.services;
  const auto title = ColumnDefFromFieldSpec(Field(u"Cim", ctWideString, 0x20, 80), 6, u"Hungarian", services);
  ASSERT_TRUE(title);
  EXPECT_EQ(title->Name, u"Cim");
  EXPECT_EQ(title->GetColumnType(), ctWideString);
  EXPECT_TRUE(title->Nullable());
  EXPECT_EQ(title->GetCollation(), u"Hungarian");
  // A text column's own collation wins over the table's Hungarian one, and without 0x20 the column
  // refuses null.
  const auto own = ColumnDefFromFieldSpec(Field(u"Kod", ctString, 0, 10, u"QarnuDB"), 6, u"Hungarian", services);
  EXPECT_EQ(own->GetCollation(), u"QarnuDB");
  EXPECT_FALSE(own->Nullable());

  const auto id = ColumnDefFromFieldSpec(Field(u"Id", ctRecordId, 0x20, 0, u"Id"), 6, u"", services);
  ASSERT_TRUE(id);
  EXPECT_FALSE(id->Nullable());  // a record id never accepts null
  EXPECT_EQ(dynamic_cast<TQdbRecordIdColumnDef&>(*id).IndexSpec, u"Id");
  const auto author = ColumnDefFromFieldSpec(Field(u"Szerzo", ctLink, 0, 0, u"Szerzok"), 6, u"", services);
  EXPECT_EQ(dynamic_cast<TQdbAdlColumnDef&>(*author).LinkedTable, u"Szerzok");
  const auto kind = ColumnDefFromFieldSpec(Field(u"Tipus", ctEnum, 0, 0, u"Konyv,Folyoirat"), 6, u"", services);
  // Enum values count from 1, so the second item is 2.
  EXPECT_EQ(dynamic_cast<TQdbEnumColumnDef&>(*kind).GetEnumValue(u"Folyoirat"), 2);
  const auto price = ColumnDefFromFieldSpec(Field(u"Ar", ctFloat, 0x20, 2), 6, u"", services);
  EXPECT_EQ(dynamic_cast<TQdbNumberColumnDef&>(*price).GetScale(), 2);
  const auto total = ColumnDefFromFieldSpec(Field(u"Ossz", ctLongInt, 0, 0, u"", u"$A + $B"), 6, u"", services);
  ASSERT_TRUE(total);
  EXPECT_NE(total->Calculation(), nullptr);

  // The codes lie at and beyond both ends of the accepted range, with the two gaps inside it, 14
  // and 15.
  for (int16_t none : {int16_t(0), int16_t(14), int16_t(15), int16_t(22), int16_t(-3)})
    EXPECT_FALSE(ColumnDefFromFieldSpec(Field(u"X", none), 6, u"", services)) << none;
}

// The records are passed as spans of one element. The two index texts of the rule are told apart
// here: IndexSpec names the columns of the table itself, MasterIndexSpec those of the parent.
TEST(QdbEngDefinitionsTest, KeysAndForeignKeysFromTheirRecords) {
  TQdbKeySpec key;
  key.IsPrimaryKey = true;
  SetSlotText(key.Name, u"PK");
  SetSlotText(key.Fields, u"Cim,Szerzo");
  TQdbNamedDefs keys;
  AddKeyDefs({&key, 1}, keys);
  ASSERT_EQ(keys.Count(), 1);
  EXPECT_EQ(keys.GetNamedDef(0)->Name(), u"PK");

  TQdbIntegrityRuleSpec rule;
  SetSlotText(rule.Name, u"FK");
  SetSlotText(rule.MasterTable, u"Szerzok");
  SetSlotText(rule.MasterIndexSpec, u"Id");
  SetSlotText(rule.IndexSpec, u"SzerzoId");
  rule.UpdateAction = traCascade;
  rule.DeleteAction = 77;  // no such action
  TQdbNamedDefs rules;
  AddForeignKeyDefs({&rule, 1}, rules);
  const auto& fk = dynamic_cast<TQdbForeignKeyDef&>(*rules.GetNamedDef(0));
  EXPECT_EQ(fk.ParentTableName(), u"Szerzok");
  EXPECT_EQ(fk.ColumnNamesStr(), u"SzerzoId");
  EXPECT_EQ(fk.ParentColumnNamesStr(), u"Id");
  EXPECT_EQ(fk.UpdateAction(), traCascade);
  // The code 77 lies above traCascade and so counts as no action, while the valid update action is
  // kept.
  EXPECT_EQ(fk.DeleteAction(), traNone);
}

// Covers both directions between the styles, pairs of levels sharing a style, and brackets inside
// literals.
TEST(QdbEngDefinitionsTest, OnlyReferencesChangeTheirBrackets) {
  struct Case {
    std::u16string_view text;
    int16_t from, to;
    std::u16string_view converted;
  };
  // The last two cases end before their closing character: an open literal keeps its brackets to
  // the end of the text, while an open reference still has its opening bracket converted.
  const Case cases[] = {
      {u"{Ar} > 0", 3, 6, u"[Ar] > 0"},
      {u"[Ar] > 0", 6, 3, u"{Ar} > 0"},
      {u"{Ar} > 0", 4, 3, u"{Ar} > 0"},  // the same style on both levels
      {u"[Ar] > 0", 5, 6, u"[Ar] > 0"},
      {u"{Cim} = '{not a column}'", 3, 6, u"[Cim] = '{not a column}'"},
      {u"[Cim] = 'a[1]' OR [Cim] = 'it''s [x]'", 6, 4, u"{Cim} = 'a[1]' OR {Cim} = 'it''s [x]'"},
      {u"{Cim} = \"{x}\"", 3, 6, u"[Cim] = \"{x}\""},
      {u"[O'Brien] = 1", 6, 3, u"{O'Brien} = 1"},  // a quote inside a reference starts nothing
      {u"'unterminated {x}", 3, 6, u"'unterminated {x}"},
      {u"{open", 3, 6, u"[open"},
  };
  // The text is narrowed to char only to name the failing case; the texts in the table are plain
  // ASCII.
  for (const Case& c : cases)
    EXPECT_EQ(ConvertConditionBrackets(c.text, c.from, c.to), c.converted)
        << std::string(c.text.begin(), c.text.end());
}

}  // namespace
