/*
 * Checks how column, type, key and check definitions are built, copied, streamed and laid out in a
 * column list. The tests fetch data types through two small helpers, hand them to the factories or
 * constructors, and then look at the class, size, indicator byte and options that come out. A deep
 * copy is proved by a different pointer with equal content. The list tests follow positions,
 * change stamps and the link-column answer through a run of changes, so the steps inside one test
 * depend on their order.
 */
#include "engine/storage/definitions/QdbDefinitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/foundation/values/QdbBinaryType.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MemoryStream.h"
#include "testing/QdbExpressionDoubles.h"

namespace {

// A calculation that only carries its source.
class TSourceOnly final : public TQdbCalculation {
public:
  using TQdbCalculation::TQdbCalculation;
  TQdbExpressionSyntax GetKind() const override { return tesQarnuSQL; }
  std::unique_ptr<TQdbCalculation> Clone() const override {
    // A new object with the same source, so a test can tell a cloned calculation from a shared
    // one: the address differs and the text agrees.
    return std::make_unique<TSourceOnly>(Source());
  }
  void Prepare(TQdbRltnIdx, TQdbPrepareOptions) override {}
  void Unprepare() override {}
  bool IsSame(const TQdbCalculation& Other) const override { return Other.Source() == Source(); }
  void Calculate(TQdbDataValue&) override {}
  void Calculate(TQdbRltnIdx, TQdbConstRecordBytes, TQdbDataValue&) override {}
};

// The returned types belong to the registry and are only borrowed here: no test frees one, and the
// stream test compares them by address.
const TQdbDataType* Type(int16_t columnType, bool nullable, int16_t level = 6) {
  return TQdbDataType::GetDataType(columnType, nullable, level);
}
const TQdbDataType* Text(int16_t columnType, bool nullable, int32_t length, int16_t level = 6) {
  return TQdbDataType::GetStringType(columnType, nullable, length, u"", level);
}

TEST(ColumnDef, FactoryChoosesTheClassTheIndicatorAndTheSize) {
  // Sizes are the stored value plus one byte where there is an indicator. LongInt takes 4, so 5
  // when nullable. String(255) takes a one-byte count, 1 + 255 = 256, while String(300) needs a
  // two-byte count, 2 + 300 + 1 = 303. WideString(10) takes 2 + 10 * 2 + 1 = 23.
  struct {
    const char* what;
    const TQdbDataType* type;
    uint32_t options;
    bool hasNullByte;
    int16_t size;
  } const cases[] = {
      {"nullable LongInt", Type(ctLongInt, true), kColumnNullable, true, 5},
      {"LongInt", Type(ctLongInt, false), 0, false, 4},
      {"nullable Date (0 is its null)", Type(ctDate, true), kColumnNullable, false, 4},
      {"nullable String(300)", Text(ctString, true, 300), kColumnNullable, true, 303},
      {"String(255)", Text(ctString, false, 255), 0, false, 256},
      {"nullable WideString(10)", Text(ctWideString, true, 10), kColumnNullable, true, 23},
      {"nullable Memo", Text(ctMemo, true, 0), kColumnNullable, false, 4},
      {"nullable Blob", Type(ctBlob, true), kColumnNullable, false, 4},
      {"nullable WideMemo", Text(ctWideMemo, true, 0), kColumnNullable, false, 4},
      {"nullable Time", TQdbDataType::GetDateTimeType(ctTime, true, 3, 6), kColumnNullable, true, 5},
      {"Time of precision 1", TQdbDataType::GetDateTimeType(ctTime, false, 1, 6), 0, false, 2},
      {"Char", Type(ctChar, false), 0, false, 1},
      {"null literal", TQdbDataType::GetNullType(6), 0, true, int16_t(Type(ctByte, true)->GetDataSize())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto def = TQdbColumnDef::CreateColumnDef(u"Oszlop", c.type, c.options);
    // ASSERT, not EXPECT: the lines below dereference the definition.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->HasNullByte(), c.hasNullByte);
    EXPECT_EQ(def->Size, c.size);
    EXPECT_EQ(def->BaseRltnIdx, 0);
    EXPECT_EQ(def->Calculation(), nullptr);
  }
  // The type of a null literal becomes a Byte column. Its case in the table above has an indicator
  // although no option asked for one.
  EXPECT_EQ(TQdbColumnDef::CreateColumnDef(u"x", TQdbDataType::GetNullType(6), 0)->GetColumnType(), ctByte);

  // The definition is a temporary that lives to the end of the calling statement. The raw pointers
  // taken from it below may be compared there but not kept.
  auto classOf = [](const TQdbDataType* type) { return TQdbColumnDef::CreateColumnDef(u"x", type, 0); };
  EXPECT_NE(dynamic_cast<TQdbTextColumnDef*>(classOf(Text(ctString, false, 20)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TQdbTextColumnDef*>(classOf(Type(ctChar, false)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TQdbNumberColumnDef*>(classOf(Type(ctFloat, false)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TQdbRecordIdColumnDef*>(classOf(Type(ctRecordId, false)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TQdbAdlColumnDef*>(classOf(Type(ctLink, false)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TQdbAdlColumnDef*>(classOf(Type(ctRelation, false)).get()), nullptr);
  EXPECT_NE(dynamic_cast<TQdbTimeColumnDef*>(classOf(Type(ctTime, false)).get()), nullptr);
  // A dynamic_cast to the base would accept every derived class too, so the exact class is
  // compared by typeid.
  EXPECT_EQ(typeid(*classOf(Type(ctGuid, false))), typeid(TQdbColumnDef));
  // Without a type the factory gives no definition instead of raising.
  EXPECT_EQ(classOf(nullptr), nullptr);
}

TEST(ColumnDef, TextColumnsCarryTheirCollationAndLength) {
  const TQdbStringType* type = TQdbDataType::GetStringType(ctString, true, 40, u"Hungarian", 6);
  auto def = TQdbColumnDef::CreateStringColumnDef(u"Cím", type, kColumnNullable, u"Hungarian");
  auto* text = dynamic_cast<TQdbTextColumnDef*>(def.get());
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->HasNullByte());
  EXPECT_EQ(text->GetMaxLen(), 40);
  EXPECT_EQ(text->CollationName(), u"Hungarian");
  EXPECT_EQ(text->GetCollation(), u"Hungarian");
  EXPECT_EQ(text->GetLocaleId(), type->LocaleId());
  // The size comes from the string type: a nullable String(40) would not fit its text if the
  // indicator were left out.
  EXPECT_EQ(text->Size, type->GetDataSize());
  // The one-byte String field: one character byte and the indicator.
  const TQdbStringType* one = TQdbStringType::GetFieldType(ctString, true, 2, u"", 6);
  EXPECT_EQ(TQdbColumnDef::CreateStringColumnDef(u"Jel", one, kColumnNullable, u"")->Size, 2);
  auto memo = TQdbColumnDef::CreateStringColumnDef(u"Megj", Text(ctMemo, true, 0), kColumnHasNullByte, u"");
  // The factory drops an indicator option that the type does not use: the flag was passed in, yet
  // the Memo column has none.
  EXPECT_FALSE(memo->HasNullByte());
  EXPECT_EQ(TQdbColumnDef::CreateColumnDef(u"Szám", Type(ctLongInt, false), 0)->GetCollation(), u"");
}

TEST(ColumnDef, LevelNullabilityScaleAndCalculation) {
  // The same nullable DateTime has an indicator at level 5 and none at level 6, which makes it a
  // good probe for a change of level.
  auto stamp = TQdbColumnDef::CreateColumnDef(
      u"Mikor", TQdbDataType::GetDateTimeType(ctDateTime, true, 4, true, 5), kColumnNullable);
  ASSERT_TRUE(stamp->HasNullByte());
  stamp->SetTableLevel(6);
  EXPECT_FALSE(stamp->HasNullByte());
  // The column now points to a type of the new level, so a type pointer taken before the call no
  // longer describes it.
  EXPECT_EQ(stamp->DataType->Level(), 6);

  auto count = TQdbColumnDef::CreateColumnDef(u"Db", Type(ctLongInt, false), 0);
  // SetNullable moves the options, the indicator and the size together: 4 bytes grow to 5 and
  // shrink back to 4 below.
  count->SetNullable(true, 6);
  EXPECT_TRUE(count->Nullable());
  EXPECT_TRUE(count->HasNullByte());
  EXPECT_EQ(count->Size, 5);
  count->SetNullable(false, 6);
  // Both bits must go. An indicator flag left behind would disagree with the size of 4.
  EXPECT_EQ(count->Options & (kColumnNullable | kColumnHasNullByte), 0u);
  EXPECT_EQ(count->Size, 4);
  EXPECT_TRUE(TQdbColumnDef::MayBeNullable(ctString, 4));
  EXPECT_FALSE(TQdbColumnDef::MayBeNullable(ctRecordId, 6));

  auto price = TQdbColumnDef::CreateColumnDef(u"Ár", Type(ctFloat, true), kColumnNullable);
  // The static_cast relies on the factory making a number column for ctFloat, which the factory
  // test above checks.
  auto* number = static_cast<TQdbNumberColumnDef*>(price.get());
  number->SetScale(4);
  EXPECT_EQ(number->GetScale(), 4);
  // Setting the scale must not lose the nullability the column was made with.
  EXPECT_TRUE(number->DataType->Nullable());

  // The options choose one purpose: none set means initialization, recomputed alone means
  // updating, and the append flag turns a recomputed column into an appending one.
  struct {
    uint32_t options;
    TQdbCalculationPurpose purpose;
  } const purposes[] = {{0, clpInitialization},
                        {kColumnCalcRecomputed, clpUpdating},
                        {kColumnCalcRecomputed | kColumnCalcOnAppend, clpAppending}};
  for (const auto& p : purposes) {
    count->Options = p.options;
    // The options alone give no purpose; there must also be a calculation.
    EXPECT_TRUE(count->CalculationPurposes().none());
    count->SetCalculation(std::make_unique<TSourceOnly>(u"$Db + 1"));
    EXPECT_EQ(count->CalculationPurposes(), TQdbCalculationPurposes().set(p.purpose));
    // Taking the calculation away lets the next round start again from a column without purposes.
    count->SetCalculation(nullptr);
  }
}

TEST(ColumnDef, ClonesKeepTheirClassFieldsAndCalculation) {
  TQdbRecordIdColumnDef id(u"Azon", u"Azon", kColumnUniqueIdInfo, Type(ctRecordId, false));
  EXPECT_EQ(id.StartValue, 1);
  EXPECT_TRUE(id.GetUniqueIdInfo());
  // Values other than the defaults, so that a clone which merely ran the constructor would fail
  // the checks below.
  id.StartValue = 100;
  id.Position = 12;
  id.BaseRltnIdx = 3;
  id.BaseFieldNo = 2;
  id.SetCalculation(std::make_unique<TSourceOnly>(u"NextId()"));
  auto copy = id.Clone();
  auto* idCopy = dynamic_cast<TQdbRecordIdColumnDef*>(copy.get());
  ASSERT_NE(idCopy, nullptr);
  EXPECT_EQ(idCopy->IndexSpec, u"Azon");
  EXPECT_EQ(idCopy->StartValue, 100);
  EXPECT_EQ(idCopy->Position, 12);
  EXPECT_EQ(idCopy->BaseRltnIdx, 3);
  EXPECT_EQ(idCopy->BaseFieldNo, 2);
  ASSERT_NE(idCopy->Calculation(), nullptr);
  // The clone owns a calculation of its own; sharing one would tie the lifetimes of two
  // definitions together.
  EXPECT_NE(idCopy->Calculation(), id.Calculation());
  EXPECT_EQ(idCopy->CalculationSource(), u"NextId()");
  idCopy->SetUniqueIdInfo(false);
  EXPECT_FALSE(idCopy->GetUniqueIdInfo());

  TQdbAdlColumnDef link(u"Szerző", u"Szerzok", 0, Type(ctLink, false));
  auto linkCopy = link.Clone();
  // The cast to a reference throws when the clone has lost its derived class, so no separate null
  // check is needed.
  EXPECT_EQ(dynamic_cast<TQdbAdlColumnDef&>(*linkCopy).LinkedTable, u"Szerzok");
  EXPECT_EQ(link.GetStartValue(), 1);

  auto text = TQdbColumnDef::CreateStringColumnDef(u"Cím", Text(ctString, false, 30), 0, u"German");
  // The clone is a temporary, which is alive until this statement ends, long enough for the
  // comparison.
  EXPECT_EQ(dynamic_cast<TQdbTextColumnDef&>(*text->Clone()).CollationName(), u"German");
}

TEST(ColumnDef, EnumerationItemsAndValues) {
  TQdbEnumColumnDef colour(u"Szín", u"Red,Green,Blue", kColumnNullable, 6);
  EXPECT_EQ(colour.CalcEnumValueList(u"; "), u"Red; Green; Blue");
  // Names are matched without regard to case and values count from 1 in list order: Red is 1,
  // Green 2, Blue 3.
  EXPECT_EQ(colour.GetEnumValue(u"green"), 2);
  EXPECT_EQ(colour.GetEnumValue(u"Blue"), 3);
  EXPECT_EQ(colour.GetEnumValue(std::u16string(1, char16_t(2))), 2);   // the value itself
  // A string of one low character code passes through as the value, even beyond the three items of
  // this list.
  EXPECT_EQ(colour.GetEnumValue(std::u16string(1, char16_t(15))), 15); // no name lookup
  // 0 is the answer for an unknown name, which is why the items cannot start at 0.
  EXPECT_EQ(colour.GetEnumValue(u"Purple"), 0);
  EXPECT_EQ(colour.Size, 1);
  EXPECT_EQ(dynamic_cast<TQdbEnumColumnDef&>(*colour.Clone()).CalcEnumValueList(u","), u"Red,Green,Blue");
}

TEST(ColumnDef, StreamFormKeepsTheTypeByItsRegistryKeys) {
  // One definition for each kind of stored form: short and long text, blobs, numbers, dates, the
  // enumeration, record ids and links, at levels 4, 5 and 6.
  std::vector<std::unique_ptr<TQdbColumnDef>> defs;
  defs.push_back(TQdbColumnDef::CreateStringColumnDef(
      u"Cím", TQdbDataType::GetStringType(ctString, true, 300, u"Hungarian", 6), kColumnNullable, u"Hungarian"));
  defs.push_back(TQdbColumnDef::CreateColumnDef(u"Jegyzet", Type(ctWideMemo, true), kColumnNullable));
  defs.push_back(TQdbColumnDef::CreateColumnDef(u"Betű", Type(ctChar, false, 4), 0));
  defs.push_back(TQdbColumnDef::CreateColumnDef(u"Ár", TQdbDataType::GetFloatType(ctFloat, true, 3, 5), kColumnNullable));
  defs.push_back(TQdbColumnDef::CreateColumnDef(u"Idő", TQdbDataType::GetDateTimeType(ctTime, true, 3, 6), kColumnNullable));
  defs.push_back(TQdbColumnDef::CreateColumnDef(u"Nap", Type(ctDate, false), 0));
  defs.push_back(std::make_unique<TQdbEnumColumnDef>(u"Szín", u"Red,Green,Blue", 0, 6));
  defs.push_back(std::make_unique<TQdbRecordIdColumnDef>(u"Azon", u"${Azon}", kColumnUniqueIdInfo, Type(ctRecordId, false)));
  defs.push_back(std::make_unique<TQdbAdlColumnDef>(u"Szerző", u"Szerzok", 0, Type(ctLink, false, 4)));
  defs.push_back(TQdbColumnDef::CreateColumnDef(u"Kép", TQdbDataType::GetBinaryType(ctBlob, true, 5000, 6), kColumnNullable));
  defs.push_back(TQdbColumnDef::CreateColumnDef(u"Szám", Type(ctLongInt, true), kColumnNullable));
  // An option set after construction must survive as well, since the stream carries the current
  // options.
  defs.back()->Options |= kColumnCalcRecomputed;

  TMemoryStream stream;
  for (const auto& def : defs) def->SaveToStream(stream);
  stream.SetPosition(0);
  // The stream has no index: the definitions must be read back in the order they were written.
  for (const auto& def : defs) {
    // Narrowing each UTF-16 unit to a char spoils the accented letters, which is harmless in a
    // trace label.
    SCOPED_TRACE(std::string(def->Name.begin(), def->Name.end()));
    const std::unique_ptr<TQdbColumnDef> back = TQdbColumnDef::ReadColumnDef(stream);
    // The reader has to choose the derived class from the stream alone, because the caller passes
    // no hint.
    EXPECT_EQ(typeid(*back), typeid(*def));
    EXPECT_EQ(back->DataType, def->DataType);  // the registry's own object
    EXPECT_EQ(back->Name, def->Name);
    EXPECT_EQ(back->Options, def->Options);
    EXPECT_EQ(back->Size, def->Size);
    EXPECT_EQ(back->GetCollation(), def->GetCollation());
    if (auto* id = dynamic_cast<TQdbRecordIdColumnDef*>(def.get())) {
      EXPECT_EQ(dynamic_cast<TQdbRecordIdColumnDef&>(*back).IndexSpec, id->IndexSpec);
    }
    if (auto* link = dynamic_cast<TQdbAdlColumnDef*>(def.get())) {
      EXPECT_EQ(dynamic_cast<TQdbAdlColumnDef&>(*back).LinkedTable, link->LinkedTable);
    }
  }
  // Each read must take exactly the bytes its save wrote. A byte too many or too few would shift
  // all later definitions.
  EXPECT_EQ(stream.Position(), stream.Size());

  // The first bytes: the column type code, nullability and level, no reference.
  TMemoryStream one;
  defs.back()->SaveToStream(one);
  one.SetPosition(0);
  uint8_t head[5];
  one.ReadBuffer(head, 5);
  // The last definition is a nullable LongInt of level 6: type code 16 in two bytes with the low
  // one first, then 1 for nullable, 6 for the level and 0 for no reference.
  EXPECT_EQ(std::vector<uint8_t>(head, head + 5), (std::vector<uint8_t>{16, 0, 1, 6, 0}));
}

TEST(ColumnDef, DamagedStreamFormsAreRefused) {
  TMemoryStream good;
  TQdbColumnDef::CreateColumnDef(u"Szám", Type(ctLongInt, true), kColumnNullable)->SaveToStream(good);
  // The offsets belong to the saved form of this one definition. Another name or type, or a
  // changed stream layout, means finding them again.
  const struct {
    const char* what;
    int64_t at;
    uint8_t byte;
  } cases[] = {{"type code 14", 0, 14}, {"nullability 2", 2, 2}, {"level 9", 3, 9}, {"size -1", 21, 0xFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream damaged;
    // A count of 0 copies the whole source from its start, so the good stream, left at its end by
    // the save, need not be rewound.
    damaged.CopyFrom(good, 0);
    damaged.SetPosition(c.at);
    damaged.WriteBuffer(&c.byte, 1);
    // The size is a 16-bit number. A single 0xFF would turn the stored 5 into 255, and only the
    // second one, written right behind it, makes it -1.
    if (c.at == 21) damaged.WriteBuffer(&c.byte, 1);
    damaged.SetPosition(0);
    EXPECT_THROW(TQdbColumnDef::ReadColumnDef(damaged), EReadError);
  }
  TMemoryStream cut;
  cut.CopyFrom(good, 0);
  // Even one missing byte at the end must raise instead of giving a half-filled definition.
  cut.SetSize(cut.Size() - 1);
  cut.SetPosition(0);
  EXPECT_THROW(TQdbColumnDef::ReadColumnDef(cut), EReadError);
}

TEST(TypeDef, CloneCopiesNameAndCodes) {
  // The two codes differ, so a clone that swapped them would be noticed.
  const TQdbTypeDef type(u"Pénz", 31, 3);
  const auto copy = type.Clone();
  const auto& typeCopy = dynamic_cast<const TQdbTypeDef&>(*copy);
  EXPECT_EQ(typeCopy.Name(), u"Pénz");
  EXPECT_EQ(typeCopy.TypeCode, 31);
  EXPECT_EQ(typeCopy.SuperTypeCode, 3);
}

TEST(ColumnDefs, PositionsFollowTheColumnOrder) {
  TQdbColumnDefs defs;
  EXPECT_EQ(defs.GetRecordSize(), 0);
  // An index outside the list raises; there is no null answer for it.
  EXPECT_THROW(defs.GetColumnDef(0), EListError);
  defs.Add(u"Azon", Type(ctRecordId, false), 0);
  defs.GetColumnDef(0)->Size = 5;  // sizes 5, 303 and 4 as a level-6 table has them
  // Setting Size directly goes past the list, so it has to be told to lay the columns out again.
  defs.ColumnDefChanged();
  defs.Add(u"Cím", Text(ctString, true, 300), kColumnNullable);
  defs.Add(u"Darab", Type(ctLongInt, false), 0);
  // Each position is the sum of the sizes before it: 0, then 5, then 5 + 303 = 308, and the record
  // ends at 308 + 4 = 312.
  EXPECT_EQ(defs.GetColumnDef(1)->Position, 5);
  EXPECT_EQ(defs.GetColumnDef(2)->Position, 308);
  EXPECT_EQ(defs.GetRecordSize(), 312);

  EXPECT_EQ(defs.Find(u"CÍM"), 1);
  EXPECT_EQ(defs.Find(u"cim"), 1);  // accents do not count in names
  EXPECT_EQ(defs.Find(u"Ár"), -1);
  EXPECT_EQ(defs.FindFirst(ctRecordId), defs.GetColumnDef(0));
  EXPECT_EQ(defs.FindFirst(ctGuid), nullptr);
  // Code 14 names no column type, so nothing is added and the count below stays 3.
  EXPECT_EQ(defs.Add(u"Rossz", Type(14, false), 0), nullptr);
  EXPECT_EQ(defs.GetCount(), 3);

  // Delete removes the column but leaves the positions of those behind it. Code that still reads
  // records in the old layout can use them until ColumnDefChanged is called.
  defs.Delete(1);
  EXPECT_EQ(defs.GetColumnDef(1)->Position, 308);  // until the layout is fixed again
  defs.ColumnDefChanged();
  EXPECT_EQ(defs.GetColumnDef(1)->Position, 5);
  EXPECT_EQ(defs.GetRecordSize(), 9);

  // Replace, unlike Delete, lays the columns out at once: String(10) takes 11 bytes, so the
  // LongInt moves to 11 and the record ends at 15.
  defs.Replace(0, TQdbColumnDef::CreateColumnDef(u"Kód", Text(ctString, false, 10), 0));
  EXPECT_EQ(defs.GetColumnDef(1)->Position, 11);
  EXPECT_EQ(defs.GetRecordSize(), 15);
  EXPECT_THROW(defs.Replace(2, TQdbColumnDef::CreateColumnDef(u"x", Type(ctByte, false), 0)), EListError);
  // An empty pointer handed over as a definition raises, whereas the overload that takes a type
  // answers null for a bad one.
  EXPECT_THROW(defs.Add(std::unique_ptr<TQdbColumnDef>()), EListError);
  EXPECT_EQ(defs.GetCount(), 2);
  defs.Clear();
  EXPECT_EQ(defs.GetCount(), 0);
}

// Every change of a list gives it a stamp above every stamp given before, of any list: a
// plan made from several lists is stale once the highest of their stamps moved.
TEST(ColumnDefs, EveryChangeGivesAStampAboveAllBefore) {
  TQdbColumnDefs defs, other;
  // Even two untouched lists have different stamps, so a stamp also tells the lists apart.
  EXPECT_NE(defs.Stamp(), other.Stamp());
  defs.Add(u"Azon", Type(ctRecordId, false), 0);
  defs.Add(u"Cim", Type(ctLongInt, false), 0);
  // The changes run in this order on the same list: replacing and deleting need a column at index
  // 1, and clearing has to come last.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"added", [&] { defs.Add(u"Ar", Type(ctLongInt, false), 0); }},
      {"replaced", [&] { defs.Replace(1, TQdbColumnDef::CreateColumnDef(u"Darab", Type(ctLongInt, false), 0)); }},
      {"deleted", [&] { defs.Delete(1); }},
      {"placed again", [&] { defs.ColumnDefChanged(); }},
      {"cleared", [&] { defs.Clear(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // The other list moves first in each round. A counter kept per list could pass a check against
    // its own old stamp but not against the higher of the two.
    other.Add(u"Masik", Type(ctLongInt, false), 0);
    const uint64_t before = std::max(defs.Stamp(), other.Stamp());
    change();
    EXPECT_GT(defs.Stamp(), before);
  }
}

// Whether a list holds Link or Relation columns follows every change of the list.
TEST(ColumnDefs, LinkColumnsAreCountedThroughEveryChange) {
  TQdbColumnDefs defs;
  EXPECT_FALSE(defs.HasLinkColumns());
  defs.Add(u"Azon", Type(ctRecordId, false), 0);
  defs.Add(u"Szerzo", Type(ctLink, false), 0);
  defs.Add(u"Cimkek", Type(ctRelation, false), 0);
  EXPECT_TRUE(defs.HasLinkColumns());
  defs.Delete(1);
  EXPECT_TRUE(defs.HasLinkColumns());  // the Relation column is left
  defs.Replace(1, TQdbColumnDef::CreateColumnDef(u"Darab", Type(ctLongInt, false), 0));
  EXPECT_FALSE(defs.HasLinkColumns());
  defs.Replace(0, TQdbColumnDef::CreateColumnDef(u"Szerzo", Type(ctLink, false), 0));
  EXPECT_TRUE(defs.HasLinkColumns());
  // A link replaced by a link must leave the count at 1. If the old column were not subtracted,
  // the Delete that follows would still leave a link column reported.
  defs.Replace(0, TQdbColumnDef::CreateColumnDef(u"Szerzo2", Type(ctLink, false), 0));
  defs.Delete(0);
  EXPECT_FALSE(defs.HasLinkColumns());
  defs.Add(u"Szerzo", Type(ctLink, false), 0);
  // Clearing a list that holds a link must reset the count too, not just drop the columns.
  defs.Clear();
  EXPECT_FALSE(defs.HasLinkColumns());
}

TEST(CandidateKeyDef, ColumnListsInTheirForms) {
  // Names may come as ${Name}, $Name or bare, with or without a blank after the comma. The key
  // keeps the bare names and builds each written form from them.
  TQdbCandidateKeyDef key(u"PK", u"${Name},${Town}", true);
  ASSERT_EQ(key.ColumnCount(), 2);
  EXPECT_EQ(key.GetColumnName(0), u"Name");
  EXPECT_EQ(key.GetColumnName(1), u"Town");
  EXPECT_EQ(key.GetColumnNamesQdb(), u"${Name},${Town}");
  EXPECT_EQ(key.GetColumnNamesStr(), u"Name,Town");

  TQdbCandidateKeyDef plain(u"UK", u"$Id, Code", false);
  EXPECT_EQ(plain.GetColumnNamesStr(), u"Id,Code");
  plain.AddColumnName(u"$Extra");
  EXPECT_EQ(plain.GetColumnNamesStr(), u"Id,Code,Extra");

  auto clone = key.Clone();
  auto* copy = dynamic_cast<TQdbCandidateKeyDef*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsPrimary());
  EXPECT_EQ(copy->Name(), u"PK");
  EXPECT_EQ(copy->GetColumnNamesQdb(), u"${Name},${Town}");
}

TEST(CandidateKeyDef, KeySpecCutsToItsRoom) {
  std::u16string columns;
  // Sixty names of 4 characters and 59 commas make 299 characters, more than the 255 the field
  // list keeps.
  for (int i = 0; i < 60; ++i) columns += (i ? u"," : u"") + std::u16string(u"Col") + char16_t(u'A' + i % 26);
  TQdbCandidateKeyDef key(std::u16string(50, u'k'), columns, false);
  TQdbKeySpec keySpec;
  key.GetKeySpec(keySpec);
  EXPECT_FALSE(keySpec.IsPrimaryKey);
  EXPECT_EQ(std::u16string(keySpec.Name), std::u16string(40, u'k'));
  // The cut goes by characters, not names: 255 is 51 names of 4 with their commas, so the text
  // ends in a comma.
  EXPECT_EQ(std::u16string(keySpec.Fields), columns.substr(0, 255));
}

TEST(CheckDef, CloneCopiesTheCondition) {
  testing_support::TestRecordLayout layout;
  // The factory helper is given the layout first and returns a callable, which then makes the
  // condition from a language kind and a source.
  TQdbCheckDef check(u"Positive", testing_support::TestConditionFactory(layout)(tesQarnuSQL, u"$A = 1"));
  auto clone = check.Clone();
  auto* copy = dynamic_cast<TQdbCheckDef*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name(), u"Positive");
  ASSERT_NE(copy->Condition(), nullptr);
  // A separate condition object, so the clone can outlive the check it came from.
  EXPECT_NE(copy->Condition(), check.Condition());
  EXPECT_EQ(copy->Condition()->Source(), u"$A = 1");
}

}  // namespace
