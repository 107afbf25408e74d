#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbBaseTableFiller.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/QdbIndexSlot.h"

namespace {

using testing_support::FilledTable;
using Record = std::vector<uint8_t>;

std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }
std::u16string AsciiWide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
constexpr const char16_t* kNull = u"<null>";

// Base tables of a bench's session, made column by column by the tests; the calculations of
// the language doubles read the columns of the table made last.
class RelationIndexesTest : public ::testing::Test {
protected:
  RelationIndexesTest() { services.OnCreateCalculation = testing_support::TestCalculationFactory(layout); }

  // A table of the database without files: the test adds its columns, then Create.
  FilledTable& NewTable(int16_t level, const std::u16string& name = u"Books") {
    tables_.push_back(bench.NewTable<FilledTable>(services, name, level));
    return *tables_.back();
  }
  // A table at level 6 with the columns given (name and type), made and open: the shapes
  // several tests share.
  struct TestColumn {
    const char16_t* name;
    const TQdbDataType* type;
  };
  FilledTable& MadeTable(std::initializer_list<TestColumn> columns) {
    FilledTable& t = NewTable(6);
    for (const TestColumn& c : columns) Add(t, c.name, c.type);
    Create(t);
    return t;
  }
  static const TQdbDataType* WideText(const char16_t* collation = u"") {
    return TQdbDataType::GetStringType(ctWideString, true, 20, collation, 6);
  }
  static const TQdbDataType* WholeNumber() { return TQdbDataType::GetDataType(ctLongInt, true, 6); }
  // Makes the table's files and keeps it open (BaseTableBench::CreateOpen).
  void Create(FilledTable& t) {
    bench.CreateOpen(t);
    layout = testing_support::TestRecordLayout{};
    for (int16_t c = 1; c <= t.GetColumnCount(); ++c)
      layout.Add(t.GetFieldName(c), t.GetColumnDef(c)->DataType, t.GetFieldPos(c));
  }

  testing_support::BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  testing_support::TestRecordLayout layout;
  std::vector<std::unique_ptr<FilledTable>> tables_;

  static void Add(FilledTable& t, std::u16string name, const TQdbDataType* type) {
    const uint32_t options = type->Nullable() ? kColumnNullable : 0;
    if (type->ColumnType() == ctString || type->ColumnType() == ctWideString)
      t.ColumnDefs().Add(TQdbColumnDef::CreateStringColumnDef(std::move(name), type, options,
                                                              static_cast<const TQdbStringType*>(type)->CollationName()));
    else
      t.ColumnDefs().Add(std::move(name), type, options);
  }
  static void Put(FilledTable& t, Record& r, int16_t field, const std::u16string& text) {
    const TQdbColumnDef& c = *t.GetColumnDef(field);
    TQdbDataValue v;
    c.DataType->SetReference(v, r.data() + c.Position);
    if (text == kNull)
      c.DataType->SetNull(v);
    else
      c.DataType->ConvertFromString(v, text);
  }
  // A field as text, kNull for null.
  static std::u16string Text(FilledTable& t, Record& r, int16_t field) {
    const TQdbColumnDef& c = *t.GetColumnDef(field);
    TQdbDataValue v;
    c.DataType->SetReference(v, r.data() + c.Position);
    return c.DataType->IsNull(v) ? kNull : c.DataType->ConvertToString(v);
  }
  // A record with the texts for the first columns.
  static Record Row(FilledTable& t, std::initializer_list<std::u16string> texts) {
    Record r(size_t(t.GetRecordSize()), 0);
    int16_t field = 1;
    for (const auto& text : texts) Put(t, r, field++, text);
    return r;
  }
  Record Item(FilledTable& t, const TQdbSortDef& def, const Record& r, int32_t recNo) {
    Record item(size_t(def.FSize), 0);
    t.CalcIndexInfo(r, def, recNo, item);
    return item;
  }
  std::unique_ptr<TQdbSortDef> Def(FilledTable& t, const std::u16string& description) {
    std::unique_ptr<TQdbSortDef> def;
    EXPECT_EQ(t.CalcIndexDefinition(description, false, def), TQdbEngineResult::Success()) << Utf8(services.LastErrorMsg());
    return def;
  }
  // IndexLess, checked against the order compiled for the definition (as an index's trees
  // compare): the same answer and the same Unique; and where the order ranks its items by
  // one number (as a B-tree's page search reads them), the ranks in the same order.
  static bool BothLess(FilledTable& t, PQdbLongIndexInfo x, PQdbLongIndexInfo y, bool& unique, TStrCmpOptions options,
                       const TQdbSortDef& def) {
    TQdbKeyOrder order(t);
    order.Compile(def);
    bool compiledUnique = unique;
    const bool compiled = TQdbKeyOrder::TreeLess(x, y, compiledUnique, options, &order);
    const bool less = t.IndexLess(x, y, unique, options, def);
    EXPECT_EQ(compiled, less);
    EXPECT_EQ(compiledUnique, unique);
    if (const TQdbNumberOrder& ranks = order.NumberOrder();
        ranks.Active && x.size() >= ranks.ItemSize && y.size() >= ranks.ItemSize) {
      EXPECT_EQ(ranks.Rank(x.data()) < ranks.Rank(y.data()), less);
    }
    return less;
  }
  bool Less(FilledTable& t, const TQdbSortDef& def, const Record& a, const Record& b) {
    bool unique = true;
    return BothLess(t, Item(t, def, a, 1), Item(t, def, b, 2), unique, 0, def);
  }
};

TEST_F(RelationIndexesTest, EveryKeyTypeOrdersItsValuesAtLevelsSixAndFour) {
  struct Column {
    const char16_t* name;
    const TQdbDataType* (*type)(int16_t level);
    const char16_t* low;
    const char16_t* high;
  };
  const Column columns[] = {
      {u"C", [](int16_t l) { return TQdbDataType::GetDataType(ctChar, true, l); }, u"a", u"b"},
      {u"S", [](int16_t l) -> const TQdbDataType* { return TQdbDataType::GetStringType(ctString, true, 20, u"", l); }, u"apple", u"Banana"},
      {u"L", [](int16_t l) -> const TQdbDataType* { return TQdbDataType::GetStringType(ctString, true, 300, u"", l); }, u"long a", u"long b"},
      {u"I", [](int16_t l) { return TQdbDataType::GetDataType(ctInt16, true, l); }, u"-5", u"3"},
      {u"F", [](int16_t l) { return TQdbDataType::GetDataType(ctFloat, true, l); }, u"-1.5", u"0.25"},
      {u"B", [](int16_t l) { return TQdbDataType::GetDataType(ctByte, true, l); }, u"7", u"200"},
      {u"O", [](int16_t l) { return TQdbDataType::GetDataType(ctBoolean, true, l); }, u"False", u"True"},
      {u"D", [](int16_t l) { return TQdbDataType::GetDataType(ctDate, true, l); }, u"1999-12-31", u"2014-4-1"},
      {u"T", [](int16_t l) -> const TQdbDataType* { return TQdbDataType::GetDateTimeType(ctTime, true, 3, l); }, u"09:15:00", u"12:34:56"},
      {u"N", [](int16_t l) { return TQdbDataType::GetDataType(ctLongInt, true, l); }, u"-70000", u"70000"},
      {u"W", [](int16_t l) -> const TQdbDataType* { return TQdbDataType::GetStringType(ctWideString, true, 20, u"", l); }, u"Ábel", u"Béla"},
      {u"J", [](int16_t l) { return TQdbDataType::GetDataType(ctInt64, true, l); }, u"-9000000000", u"9000000000"},
  };
  for (int16_t level : {6, 4}) {
    FilledTable& t = NewTable(level, level == 6 ? u"Six" : u"Four");
    for (const Column& c : columns) Add(t, c.name, c.type(level));
    Create(t);
    for (const Column& c : columns) {
      SCOPED_TRACE(Utf8(c.name) + " at level " + std::to_string(level));
      const int16_t field = t.FindColumn(c.name, false);
      Record low(size_t(t.GetRecordSize()), 0), high = low, null = low;
      Put(t, low, field, c.low);
      Put(t, high, field, c.high);
      Put(t, null, field, kNull);
      for (const auto& description : {std::u16string(c.name), u"-" + std::u16string(c.name)}) {
        const auto def = Def(t, description);
        const bool descending = description[0] == u'-';
        EXPECT_EQ(Less(t, *def, low, high), !descending);
        EXPECT_EQ(Less(t, *def, high, low), descending);
        EXPECT_EQ(Less(t, *def, null, low), !descending);  // null sorts first
      }
    }
  }
}

TEST_F(RelationIndexesTest, EqualKeysCompareByRecordNumberAndClearUnique) {
  FilledTable& t = MadeTable({{u"Title", WideText()}, {u"Pages", WholeNumber()}});
  const auto def = Def(t, u"Title");
  for (const char16_t* text : {u"Dune", kNull}) {
    const Record r = Row(t, {text});
    Record garbage = r;
    garbage.back() = 0x5A;  // bytes after a null or after the text do not count
    bool unique = true;
    EXPECT_TRUE(BothLess(t, Item(t, *def, r, 1), Item(t, *def, garbage, 2), unique, 0, *def));
    EXPECT_FALSE(unique);
    unique = true;
    EXPECT_FALSE(BothLess(t, Item(t, *def, r, 2), Item(t, *def, r, 1), unique, 0, *def));
    EXPECT_FALSE(unique);
  }
  // Whole numbers: the same key bytes in both items.
  const auto pages = Def(t, u"Pages");
  for (const char16_t* number : {u"-70000", u"0", kNull}) {
    Record r(size_t(t.GetRecordSize()), 0);
    Put(t, r, t.FindColumn(u"Pages", false), number);
    bool unique = true;
    EXPECT_TRUE(BothLess(t, Item(t, *pages, r, 1), Item(t, *pages, r, 2), unique, 0, *pages));
    EXPECT_FALSE(unique);
    EXPECT_FALSE(BothLess(t, Item(t, *pages, r, 2), Item(t, *pages, r, 2), unique, 0, *pages));
  }
  // Items of a damaged file: too short for a record number, or a length past the item.
  const Record shortItem(3, 0), longLength = {1, 0, 0, 0, 1, 0xFF, 0x7F};
  bool unique = true;
  TQdbKeyOrder order(t);
  order.Compile(*def);
  for (const Record& damaged : {shortItem, longLength}) {
    EXPECT_THROW(t.IndexLess(damaged, Item(t, *def, Row(t, {u"A"}), 1), unique, 0, *def), EQdbEngine);
    EXPECT_THROW(order.Less(damaged, Item(t, *def, Row(t, {u"A"}), 1), unique, 0), EQdbEngine);
  }
}

// An index's definition is read from its file: a damaged one can name a text level on a
// column of another type. Its order and every comparison under it report the index as
// corrupt (95) instead of reading the column's number type as a string type.
TEST_F(RelationIndexesTest, ATextLevelOnAColumnWithoutTextIsADamagedIndex) {
  FilledTable& t = MadeTable({{u"Title", WideText()}, {u"Pages", WholeNumber()}});
  const auto title = Def(t, u"Title");
  const Record x = Item(t, *title, Row(t, {u"Dune", u"412"}), 1), y = Item(t, *title, Row(t, {u"Abigel", u"300"}), 2);
  std::unique_ptr<TQdbSortDef> damaged = title->CloneSortDef();
  damaged->Level(0).ColumnNo = t.FindColumn(u"Pages", false);
  const auto corrupt = [](const auto& compare) {
    try {
      compare();
    } catch (const EQdbEngine& e) {
      return e.Is(TQdbEngineCode::IndexCorrupt);
    }
    return false;
  };
  TQdbKeyOrder order(t);
  EXPECT_TRUE(corrupt([&] { order.Compile(*damaged); }));
  bool unique = true;
  EXPECT_TRUE(corrupt([&] { t.IndexLess(x, y, unique, 0, *damaged); }));
  EXPECT_TRUE(corrupt([&] { t.FindSortKeyDiff(x, y, *damaged); }));
  // The sound definition over the same items still orders them.
  EXPECT_FALSE(t.IndexLess(x, y, unique, 0, *title));
}

TEST_F(RelationIndexesTest, KeysOfWholeNumbersCompareLevelByLevelThenByRecordNumber) {
  // Keys of 32-bit whole numbers only (a nullable and a plain column, a descending level)
  // at level 6, and the same key at level 4, whose null indicator trails.
  for (int16_t level : {6, 4}) {
    SCOPED_TRACE("level " + std::to_string(level));
    FilledTable& t = NewTable(level, level == 6 ? u"Six" : u"Four");
    Add(t, u"Id", TQdbDataType::GetDataType(ctLongInt, true, level));
    Add(t, u"Day", TQdbDataType::GetDataType(ctDate, false, level));
    Create(t);
    struct Case {
      std::initializer_list<std::u16string> a, b;
      bool less;  // a's item (record 1) before b's (record 2)
      bool decidedByRecordNo;
    };
    const Case cases[] = {
        {{u"-5", u"2014-4-1"}, {u"3", u"1999-12-31"}, true, false},  // the first level decides
        {{u"3", u"2014-4-1"}, {u"3", u"1999-12-31"}, true, false},  // then the second, descending
        {{u"3", u"1999-12-31"}, {u"3", u"2014-4-1"}, false, false},
        {{kNull, u"2014-4-1"}, {u"-70000", u"2014-4-1"}, true, false},  // null first
        {{u"-70000", u"2014-4-1"}, {kNull, u"1999-12-31"}, false, false},
        {{u"7", u"2014-4-1"}, {u"7", u"2014-4-1"}, true, true},  // equal keys: record numbers
        {{kNull, u"2014-4-1"}, {kNull, u"2014-4-1"}, true, true},
    };
    const auto def = Def(t, u"Id, -Day");
    for (const Case& c : cases) {
      bool unique = true;
      EXPECT_EQ(BothLess(t, Item(t, *def, Row(t, c.a), 1), Item(t, *def, Row(t, c.b), 2), unique, 0, *def), c.less);
      EXPECT_EQ(unique, !c.decidedByRecordNo);
    }
    // Bytes behind a null indicator do not count.
    Record null = Row(t, {kNull, u"2014-4-1"}), item = Item(t, *def, null, 2);
    if (level == 6) item[5] = 0x5A;
    bool unique = true;
    EXPECT_TRUE(BothLess(t, Item(t, *def, null, 1), item, unique, 0, *def));
    EXPECT_FALSE(unique);
  }
}

TEST_F(RelationIndexesTest, AWholeNumberKeyMadeFromItsValueIsTheItemOfARecordHoldingIt) {
  // A nullable and a plain 32-bit column and a text at level 6 (leading null indicator) and
  // 4 (trailing): the item from the value alone, byte for byte the one of a record, for each
  // one-level index on a number; nothing for the other indexes.
  for (int16_t level : {6, 4}) {
    SCOPED_TRACE("level " + std::to_string(level));
    FilledTable& t = NewTable(level, u"Level" + std::u16string(1, char16_t(u'0' + level)));
    Add(t, u"Id", TQdbDataType::GetDataType(ctLongInt, true, level));
    Add(t, u"Count", TQdbDataType::GetDataType(ctLongInt, false, level));
    Add(t, u"Name", TQdbDataType::GetStringType(ctString, true, 20, u"", level));
    Create(t);
    for (const char16_t* description : {u"Id", u"-Id", u"Count"}) {
      const auto def = Def(t, description);
      const int16_t field = def->Level(0).ColumnNo;
      for (const int32_t value : {INT32_MIN, -70000, -1, 0, 1, 70000, INT32_MAX}) {
        SCOPED_TRACE(Utf8(description) + " = " + std::to_string(value));
        Record r(size_t(t.GetRecordSize()), 0);
        t.InitRecord(r, false);
        t.SetInt32(r, field, value, false);
        Record item(size_t(def->FSize), 0xEE);
        ASSERT_TRUE(t.CalcInt32IndexInfo(*def, value, 7, item));
        EXPECT_EQ(item, Item(t, *def, r, 7));
      }
    }
    for (const char16_t* description : {u"Name", u"Id, Count"}) {
      const auto def = Def(t, description);
      Record item(size_t(def->FSize), 0xEE);
      EXPECT_FALSE(t.CalcInt32IndexInfo(*def, 5, 7, item)) << Utf8(description);
      EXPECT_EQ(item, Record(size_t(def->FSize), 0xEE));
    }
  }
}

// Keys of 32-bit numbers only take a path of their own, chosen when the order compiles: its
// answers against the values' own order (a null first, a descending level reversed, equal keys
// by record number and clearing Unique) and against the general comparison, on random keys of
// one and two levels with nulls, negative numbers and the extremes.
TEST_F(RelationIndexesTest, KeysOfNumbersOnlyOrderAsTheirValuesOnRandomKeys) {
  using Number = std::optional<int32_t>;
  std::mt19937 random(4646);
  const auto pick = [&](size_t n) { return size_t(random() % n); };
  const Number pool[] = {std::nullopt, INT32_MIN, INT32_MIN + 1, -70000, -256, -1, 0, 1, 255, 256, 65536,
                         INT32_MAX - 1, INT32_MAX};
  const auto number = [&]() -> Number { return pick(4) == 0 ? Number(int32_t(random())) : pool[pick(std::size(pool))]; };
  const auto text = [](const Number& n) { return n ? AsciiWide(std::to_string(*n)) : std::u16string(kNull); };
  const auto order = [](const Number& a, const Number& b) {
    if (!a || !b) return int(a.has_value()) - int(b.has_value());
    return int(*a > *b) - int(*a < *b);
  };
  for (int16_t level : {6, 4}) {
    FilledTable& t = NewTable(level, level == 6 ? u"Six" : u"Four");
    Add(t, u"Plain", TQdbDataType::GetDataType(ctLongInt, false, level));
    Add(t, u"Other", TQdbDataType::GetDataType(ctLongInt, false, level));
    Add(t, u"Nullable", TQdbDataType::GetDataType(ctLongInt, true, level));
    Create(t);
    // Nulls where the level leads its null indicators; a trailing one takes the general path.
    const bool nulls = level == 6;
    const std::vector<std::u16string> definitions =
        nulls ? std::vector<std::u16string>{u"Plain", u"-Plain", u"Nullable", u"-Nullable", u"Nullable, -Plain",
                                            u"-Plain, Other, Nullable"}
              : std::vector<std::u16string>{u"Plain", u"-Other", u"Plain, -Other"};
    for (const std::u16string& description : definitions) {
      const auto def = Def(t, description);
      for (int round = 0; round < 600; ++round) {
        Number a[3], b[3];
        for (int f = 0; f < 3; ++f) {
          a[f] = number();
          // Equal values often, so that later levels and record numbers decide.
          b[f] = pick(3) == 0 ? a[f] : number();
          if (f < 2 || !nulls) {
            a[f] = a[f].value_or(0);
            b[f] = b[f].value_or(0);
          }
        }
        const int32_t recA = int32_t(1 + pick(3)), recB = int32_t(1 + pick(3));
        int expected = 0;
        for (int i = 0; i < def->LevelCount() && expected == 0; ++i) {
          const int f = def->Level(i).ColumnNo - 1;
          expected = def->Level(i).Descending ? -order(a[f], b[f]) : order(a[f], b[f]);
        }
        const auto row = [&](const Number (&n)[3]) { return Row(t, {text(n[0]), text(n[1]), text(n[2])}); };
        SCOPED_TRACE(Utf8(description + u": " + text(a[0]) + u" " + text(a[1]) + u" " + text(a[2]) + u" #" +
                          AsciiWide(std::to_string(recA)) + u" / " + text(b[0]) + u" " + text(b[1]) + u" " +
                          text(b[2]) + u" #" + AsciiWide(std::to_string(recB))) +
                     " at level " + std::to_string(level));
        bool unique = true;
        const bool less = BothLess(t, Item(t, *def, row(a), recA), Item(t, *def, row(b), recB), unique, 0, *def);
        ASSERT_EQ(less, expected != 0 ? expected < 0 : recA < recB);
        ASSERT_EQ(unique, expected != 0);
      }
    }
  }
}

// An index of one whole-number column searches its B-tree's pages by the items' ranks
// rather than through the comparison, starting where a number's share of a page's range puts
// it: every search lands where the general order puts the key, for keys of records and keys
// between them, with nulls, negative numbers, the extremes, equal keys told apart by record
// number and descending levels, over a tree of several levels, whether the numbers lie
// scattered, evenly (ids), evenly with gaps, in a few values only, or bunched at one end.
TEST_F(RelationIndexesTest, AnIndexOfOneNumberFindsEveryKeyWhereTheOrderPutsIt) {
  using Number = std::optional<int32_t>;
  const Number pool[] = {std::nullopt, INT32_MIN, INT32_MIN + 1, -70000, -256, -1, 0, 1, 255, 256, 65536,
                         INT32_MAX - 1, INT32_MAX};
  std::mt19937 random(4848);
  // The i-th record's number, of 2500.
  struct Spread {
    const char16_t* name;
    std::function<Number(int)> number;
  };
  const Spread spreads[] = {
      {u"Scattered", [&](int) { return random() % 3 == 0 ? Number(int32_t(random())) : pool[random() % std::size(pool)]; }},
      {u"Ids", [](int i) { return Number(i + 1); }},
      {u"IdsWithGaps", [](int i) { return Number(i % 50 == 0 ? 1000 * i : 1000 * (i - i % 50) + i % 50); }},
      {u"FewValues", [&](int) { return Number(1950 + int32_t(random() % 4)); }},
      {u"BunchedWithNulls", [&](int i) { return i % 3 == 0 ? Number() : Number(i < 2400 ? i : INT32_MAX - i); }},
  };
  for (const Spread& spread : spreads) {
    SCOPED_TRACE(Utf8(spread.name));
    FilledTable& t = NewTable(6, spread.name);
    Add(t, u"Plain", TQdbDataType::GetDataType(ctLongInt, false, 6));
    Add(t, u"Nullable", TQdbDataType::GetDataType(ctLongInt, true, 6));
    Create(t);
    const auto text = [](const Number& n) { return n ? AsciiWide(std::to_string(*n)) : std::u16string(kNull); };
    std::vector<Record> records;
    std::vector<Number> numbers;
    for (int i = 0; i < 2500; ++i) {
      const Number plain = spread.number(i), nullable = spread.number(i);
      records.push_back(Row(t, {text(plain.value_or(7)), text(nullable)}));
      t.Store(records.back());
      numbers.push_back(plain);
      numbers.push_back(nullable);
    }
    // Probes: keys of records and keys next to them (the pool's and the records' numbers and
    // their neighbours), each under the lowest and the highest record number.
    std::vector<Number> near(std::begin(pool), std::end(pool));
    for (int i = 0; i < 40; ++i) near.push_back(numbers[random() % numbers.size()]);
    std::vector<Record> probes;
    for (const Number& n : near)
      for (const int32_t delta : {0, 1, -1}) {
        const Number value = n && *n + int64_t(delta) >= INT32_MIN && *n + int64_t(delta) <= INT32_MAX
                                 ? Number(int32_t(*n + delta))
                                 : n;
        probes.push_back(Row(t, {text(value.value_or(7)), text(value)}));
      }
    for (int i = 0; i < 40; ++i) probes.push_back(records[random() % records.size()]);
    const std::pair<const char16_t*, const char16_t*> indexes[] = {
        {u"Up", u"Nullable"}, {u"Down", u"-Nullable"}, {u"PlainUp", u"Plain"}, {u"PlainDown", u"-Plain"}};
    for (const auto& [name, description] : indexes) {
      SCOPED_TRACE(Utf8(description));
      const int16_t slot = SlotOf(t.CreateIndex(name, description, false, 0, nullptr));
      ASSERT_GE(slot, 0) << Utf8(services.LastErrorMsg());
      ASSERT_TRUE(t.CheckIndexOpen(slot, true));
      TQdbIndexFile& index = *t.GetIndexFile(slot);
      const TQdbSortDef& def = *index.IndexDef();
      TQdbKeyOrder order(t);
      order.Compile(def);
      ASSERT_TRUE(order.NumberOrder().Active);
      ASSERT_GE(index.Tree()->GetHeight(), 2);
      // Every item in the general order.
      std::vector<Record> items;
      for (size_t i = 0; i < records.size(); ++i) items.push_back(Item(t, def, records[i], int32_t(i + 1)));
      const auto less = [&](const Record& x, const Record& y) {
        bool unique = true;
        return t.IndexLess(x, y, unique, 0, def);
      };
      std::sort(items.begin(), items.end(), less);
      for (Record probe : probes)
        for (const int32_t recNo : {1, int32_t(records.size()) + 1}) {
          const Record key = Item(t, def, probe, recNo);
          Record found = key;
          const TQdbIndexSearch search = index.Suche_Index(found);
          const auto expected = std::lower_bound(items.begin(), items.end(), key, less);
          ASSERT_EQ(search.Found(), expected != items.end()) << Utf8(Text(t, probe, 2));
          if (expected != items.end()) {
            ASSERT_EQ(found, *expected) << Utf8(Text(t, probe, 2)) << " #" << recNo;
          }
          // A key whose number an item holds (record numbers apart) is refused where the
          // index must stay unique; another goes in (and out again).
          const bool held = (expected != items.end() && t.IsSameIndexKey(*expected, key, def)) ||
                            (expected != items.begin() && t.IsSameIndexKey(*std::prev(expected), key, def));
          const TQdbEngineResult added = index.AddUnlessKeyMet(key);
          ASSERT_EQ(added, TQdbEngineResult::Success(held ? 0 : 1)) << Utf8(Text(t, probe, 2)) << " #" << recNo;
          if (!held) { ASSERT_EQ(index.Loesche_Index(key), TQdbEngineResult::Success(1)); }
        }
    }
  }
}

TEST_F(RelationIndexesTest, TextsCompareUnderTheirColumnsCollation) {
  FilledTable& t = MadeTable({{u"Plain", WideText()}, {u"Magyar", WideText(u"Hungarian")}});
  // In Hungarian "cs" is a letter of its own after "c".
  const Record csak = Row(t, {u"csak", u"csak"}), cukor = Row(t, {u"cukor", u"cukor"});
  EXPECT_TRUE(Less(t, *Def(t, u"Plain"), csak, cukor));
  EXPECT_FALSE(Less(t, *Def(t, u"Magyar"), csak, cukor));
  // The built-in collation ignores case.
  const auto plain = Def(t, u"Plain");
  EXPECT_TRUE(t.IsSameIndexKey(Item(t, *plain, Row(t, {u"DUNE"}), 1), Item(t, *plain, Row(t, {u"dune"}), 2), *plain));
}

TEST_F(RelationIndexesTest, DefinitionsFromSpecificationTexts) {
  FilledTable& t = NewTable(6);
  Add(t, u"Title", TQdbDataType::GetStringType(ctWideString, true, 20, u"", 6));
  Add(t, u"Year", TQdbDataType::GetDataType(ctLongInt, true, 6));
  Add(t, u"2", TQdbDataType::GetDataType(ctInt16, true, 6));
  Create(t);
  std::unique_ptr<TQdbSortDef> def;
  for (const char16_t* bad : {u"($Year + $Year", u"", u"Nothing", u"Title, 0"}) {
    EXPECT_EQ(t.CalcIndexDefinition(bad, false, def), TQdbEngineResult(TQdbEngineCode::InvalidIndexSpecification)) << Utf8(bad);
    EXPECT_EQ(def, nullptr);
    EXPECT_EQ(services.LastErrorCode(), 98);
  }
  ASSERT_EQ(t.CalcIndexDefinition(u"-Year, 2", true, def), TQdbEngineResult::Success());
  ASSERT_EQ(def->LevelCount(), 2);
  EXPECT_TRUE(def->Level(0).Descending);
  EXPECT_EQ(def->Level(1).ColumnNo, 2);  // a number selects the column, not the column named "2"
  EXPECT_TRUE(def->IsUnique);
  EXPECT_FALSE(def->IsVarSize);
  EXPECT_EQ(def->FSize, 4 + 5 + t.GetFieldSize(2));
  ASSERT_EQ(t.CalcIndexDefinition(u"Title", false, def), TQdbEngineResult::Success());
  EXPECT_TRUE(def->IsVarSize);  // text levels of a level-6 table

  ASSERT_EQ(t.CalcIndexDefinition(u"($Year + $Year)", false, def), TQdbEngineResult::Success()) << Utf8(services.LastErrorMsg());
  EXPECT_TRUE(def->IsCalculated);
  EXPECT_EQ(def->GetSource(), u"$Year + $Year");
  ASSERT_EQ(def->LevelCount(), 1);
  EXPECT_EQ(def->Level(0).ColumnNo, 0);
  EXPECT_EQ(def->FSize, 4 + def->Level(0).Size);
}

TEST_F(RelationIndexesTest, AVariableSizeDefinitionBelowLevelSixNamesTheIndexAndTheFeature) {
  FilledTable& t = NewTable(4);
  Add(t, u"Title", TQdbDataType::GetStringType(ctString, true, 20, u"", 4));
  Create(t);
  std::unique_ptr<TQdbSortDef> def = Def(t, u"Title");
  ASSERT_NE(def, nullptr);
  def->SetName(u"ByTitle");
  def->IsVarSize = true;  // as read from a file written at level 6
  EXPECT_FALSE(t.CheckIndexDefinition(*def));
  EXPECT_EQ(services.LastErrorCode(), 117);
  EXPECT_EQ(Utf8(services.LastErrorMsg()),
            "\"ByTitle\" uses a feature that is not supported by tables of this level: Variable size");
}

TEST_F(RelationIndexesTest, KeysTypedAsTextLandWhereRecordKeysLie) {
  FilledTable& t = NewTable(6);
  Add(t, u"Title", TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6));
  Add(t, u"Year", TQdbDataType::GetDataType(ctLongInt, true, 6));
  Add(t, u"Code", TQdbDataType::GetStringType(ctString, true, 30, u"", 6));
  Create(t);
  const std::vector<Record> rows = {Row(t, {u"Dune", u"1965", u"DN-1"}), Row(t, {u"Dune Messiah", u"1969", u"DN-2"}),
                                    Row(t, {u"Emma", u"1815", u"EM-1"}), Row(t, {u"Dune", u"1984", u"DN-3"})};
  for (const Record& r : rows) t.Store(r);
  const int16_t varSize = SlotOf(t.CreateIndex(u"TitleYear", u"Title, Year", false, 0, nullptr));
  ASSERT_GE(varSize, 0) << Utf8(services.LastErrorMsg());
  // A prefix level of three wide characters, then a prefix of four Ansi characters.
  auto prefix = std::make_unique<TQdbSortDef>(u"Prefix");
  prefix->AddLevel(TQdbSortItem{uint8_t(ctWideString), 1, 1 + 2 + 2 * 3, false});
  prefix->AddLevel(TQdbSortItem{uint8_t(ctString), 3, 1 + 1 + 2, false});
  prefix->FSize = CalcIndexItemSize(*prefix, 6);
  const int16_t prefixed = SlotOf(t.CreateIndex(*prefix, 0, nullptr));
  ASSERT_GE(prefixed, 0) << Utf8(services.LastErrorMsg());

  struct Case {
    TQdbIndexNo slot;
    const char16_t* text;
    int32_t record;  // whose key the text gives
  };
  for (const Case& c : {Case{varSize, u"Dune, 1984", 4}, Case{varSize, u"'Dune Messiah', 1969", 2},
                        Case{prefixed, u"Dune Messiah, DN", 1}, Case{prefixed, u"Emmanuel, EM-9", 3}}) {
    SCOPED_TRACE(Utf8(c.text));
    ASSERT_TRUE(t.CheckIndexOpen(c.slot, true));  // opening reads the definition anew
    const TQdbSortDef& def = *t.GetIndexFile(c.slot)->IndexDef();
    Record typed(size_t(def.FSize), 0xEE);
    ASSERT_EQ(t.StringToIndex(c.slot, c.text, 1, u',', typed), TQdbEngineResult::Success()) << Utf8(services.LastErrorMsg());
    EXPECT_TRUE(t.IsSameIndexKey(typed, Item(t, def, rows[size_t(c.record - 1)], c.record), def));
    Record found(size_t(def.FSize), 0);
    SetDateiVerweis(typed, 0);
    EXPECT_TRUE(t.FindSortInfo(c.slot, typed, found).Found());  // the first item of the key
    EXPECT_TRUE(t.IsSameIndexKey(typed, found, def));
  }
  // The record's own item is found exactly; the record is located by its key.
  const TQdbSortDef& def = *t.GetIndexFile(varSize)->IndexDef();
  Record found(size_t(def.FSize), 0);
  const Record own = Item(t, def, rows[2], 3);
  EXPECT_TRUE(t.FindSortInfo(varSize, own, found).Found());
  EXPECT_TRUE(t.IsSameIndexInfo(own, found, def));
  EXPECT_EQ(DateiVerweis(found), 3);
  EXPECT_EQ(t.LocateRecord(rows[3], varSize), TQdbEngineResult::Success(4));
  EXPECT_EQ(t.LocateRecord(Row(t, {u"Ulysses", u"1922"}), varSize), TQdbEngineResult::Success());
  EXPECT_EQ(t.FindSortInfo(100, found, found), TQdbIndexSearch(TQdbEngineCode::NoSuitableIndex));
  EXPECT_EQ(services.LastErrorMsg().find(u"Index#100") != std::u16string::npos, true);
  EXPECT_EQ(t.IndString(rows[1], varSize), u"Dune Messiah, 1969");
}

// The upper bound of a LIKE range is its prefix closed by a zero character: every key that
// begins with the prefix under the column's collation (accents ignored) sorts before it,
// whether it holds the prefix's very characters or others the collation equates, and so does
// a key before the prefix; a key after the prefix's texts sorts after it.
// A key of one wide text (a title index) compares by its texts alone in the compiled order:
// the same answers as the comparison read level by level, for nullable and plain columns,
// both directions and collations, at level 6 (leading null indicator, keys of their used
// bytes) and level 4 (fixed-size keys).
TEST_F(RelationIndexesTest, KeysOfOneTextCompareAsLevelByLevel) {
  for (int16_t level : {6, 4}) {
    FilledTable& t = NewTable(level, level == 6 ? u"Six" : u"Four");
    Add(t, u"Nullable", TQdbDataType::GetStringType(ctWideString, true, 20, u"Hungarian", level));
    Add(t, u"Plain", TQdbDataType::GetStringType(ctWideString, false, 20, u"", level));
    Create(t);
    const std::u16string texts[] = {u"", u"a", u"A", u"csak", u"cukor", u"Cukor", u"\u00C1bel", u"Abel", u"Ab", kNull};
    for (const char16_t* index : {u"Nullable", u"-Nullable", u"Plain", u"-Plain"}) {
      const auto def = Def(t, index);
      const int16_t field = std::u16string_view(index).ends_with(u"Nullable") ? 1 : 2;
      for (const std::u16string& x : texts)
        for (const std::u16string& y : texts) {
          if (field == 2 && (x == kNull || y == kNull)) continue;
          SCOPED_TRACE(Utf8(std::u16string(index) + u" " + x + u" / " + y + u" at level ") + std::to_string(level));
          Record a(size_t(t.GetRecordSize()), 0), b = a;
          Put(t, a, field, x);
          Put(t, b, field, y);
          bool unique = true;
          BothLess(t, Item(t, *def, a, 1), Item(t, *def, b, 2), unique, 0, *def);
        }
    }
  }
}

TEST_F(RelationIndexesTest, APrefixBoundFollowsTheKeysThatBeginWithIt) {
  FilledTable& t = MadeTable({{u"Plain", WideText()}, {u"Magyar", WideText(u"Hungarian")}});
  struct Case {
    const char16_t* index;
    const char16_t* prefix;
    const char16_t* key;
    int order;  // of the key against the bound
  };
  const Case cases[] = {
      {u"Plain", u"Csendes", u"Csendes kert", -1},        {u"Plain", u"Csendes", u"Csendes", -1},
      {u"Plain", u"Csendes", u"CSENDES kert", -1},        {u"Plain", u"Csendes", u"Cs\u00E9ndes kert", -1},
      {u"Plain", u"Csendes", u"Csend", -1},              {u"Plain", u"Csendes", u"Csendet", 1},
      {u"Plain", u"\u00D6reg", u"\u00D6reg h\u00E1z", -1}, {u"Plain", u"Ab", u"Ab\u00E6", -1},
      {u"Magyar", u"Csendes", u"Csendes kert", -1},       {u"Magyar", u"Csendes", u"csendes kert", -1},
      {u"Magyar", u"Ab", u"Ab\u00E6", -1},
      {u"Magyar", u"Csendes", u"Cukor", -1},  // in Hungarian "cs" is a letter after "c"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(std::u16string(c.index) + u" " + c.prefix + u" " + c.key));
    const auto def = Def(t, c.index);
    const int16_t field = std::u16string_view(c.index) == u"Plain" ? 1 : 2;
    Record bound = Row(t, {c.prefix, c.prefix});
    const TQdbColumnDef& column = *t.GetColumnDef(field);
    TQdbDataValue value;
    column.DataType->SetReference(value, bound.data() + column.Position);
    static_cast<const TQdbStringType*>(column.DataType)->GetMaximumFill(value);
    const Record boundItem = Item(t, *def, bound, 2147483647);
    const Record keyItem = Item(t, *def, Row(t, {c.key, c.key}), 5);
    bool unique = true;
    const bool before = BothLess(t, keyItem, boundItem, unique, 0, *def);
    EXPECT_EQ(unique ? (before ? -1 : 1) : 0, c.order);
  }
}

// Titles of damaged records hold zero characters: one of nothing but zeros, one with a zero
// inside and one cut by a zero at its end. Keys end their texts at the first zero, so the
// index built from them stays one strict order, every record's item is found, and
// a prefix range's upper bound (the prefix and a zero) still closes the range behind the
// texts that begin with the prefix.
TEST_F(RelationIndexesTest, TextsWithZeroCharactersKeepTheIndexInStrictOrder) {
  using namespace std::string_view_literals;
  for (const int16_t type : {ctString, ctWideString}) {
    SCOPED_TRACE(type == ctString ? "8-bit" : "wide");
    FilledTable& t = NewTable(6, type == ctString ? u"Narrow" : u"Wide");
    Add(t, u"Title", TQdbDataType::GetStringType(type, true, 20, u"", 6));
    Create(t);
    const TQdbColumnDef& title = *t.GetColumnDef(1);
    const auto row = [&](std::u16string_view text) {
      Record r(size_t(t.GetRecordSize()), 0);
      TQdbDataValue v;
      title.DataType->SetReference(v, r.data() + title.Position);
      title.DataType->SetWideString(v, text);
      return r;
    };
    const std::u16string_view titles[] = {u"Book b", u"\0\0\0\0\0\0\0\0\0\0"sv, u"Book a", u"Bo\0k"sv, u"",
                                          u"Book\0"sv, u"\0ook ddd"sv, u"Book c"};
    std::vector<Record> records;
    for (std::u16string_view text : titles) {
      records.push_back(row(text));
      t.Store(records.back());
    }
    const int16_t slot = SlotOf(t.CreateIndex(u"ByTitle", u"Title", false, 0, nullptr));
    ASSERT_GE(slot, 0) << Utf8(services.LastErrorMsg());
    ASSERT_TRUE(t.CheckIndexOpen(slot, true));
    const TQdbSortDef& def = *t.GetIndexFile(slot)->IndexDef();

    // The walk: each item after the one before it, every record once.
    Record item(size_t(def.FSize)), previous;
    std::vector<int32_t> walked;
    for (bool step = t.FindFirstIndexInfo(slot, item).Found(); step; step = t.FindNextIndexInfo(slot, item).Found()) {
      bool unique = true;
      if (!previous.empty()) {
        EXPECT_TRUE(BothLess(t, previous, item, unique, 0, def)) << walked.size();
      }
      walked.push_back(DateiVerweis(item));
      previous = item;
    }
    // "" < Book a < Book b < Book c < "Book\0" (after the texts that begin with "Book") <
    // "Bo\0k" (after those that begin with "Bo") < the texts of zeros (after every text).
    EXPECT_EQ(walked, (std::vector<int32_t>{5, 3, 1, 8, 6, 4, 2, 7}));
    // A search for a record's item lands on it.
    for (int32_t recNo = 1; recNo <= int32_t(records.size()); ++recNo) {
      Record found = Item(t, def, records[size_t(recNo - 1)], recNo);
      EXPECT_TRUE(t.GetIndexFile(slot)->Suche_Index(found).Found());
      EXPECT_EQ(DateiVerweis(found), recNo);
    }

    // The range of the titles that begin with "Book": its upper bound ends in a zero.
    Record upper = row(u"Book");
    TQdbDataValue bound;
    title.DataType->SetReference(bound, upper.data() + title.Position);
    static_cast<const TQdbStringType*>(title.DataType)->GetMaximumFill(bound);
    const Record lower = Item(t, def, row(u"Book"), 1), last = Item(t, def, upper, 2147483647);
    for (size_t i = 0; i < records.size(); ++i) {
      const bool inside = i == 0 || i == 2 || i == 5 || i == 7;  // "Book\0" begins with "Book"
      EXPECT_EQ(t.TestFilterRange(slot, lower, last, Item(t, def, records[i], int32_t(i + 1)), 0), !inside)
          << "record " << i + 1;
    }
  }
}

// Wide key texts compare as CompareKeyTextsW orders the texts their bytes hold (up to their
// count, cut where the bytes end): texts of zeros, ligatures, accents and ASCII, with shared
// beginnings (bounds of prefix ranges among them), empty and cut ones, at even and odd byte
// offsets, under the built-in collation and a system locale.
TEST_F(RelationIndexesTest, WideKeyTextsCompareAsTheirTextsUnderEveryCollation) {
  FilledTable& t = MadeTable({{u"Title", WideText()}});
  const char16_t alphabet[] = {u'a', u'B', u'c', u's', u' ', u'\u00E1', u'\u00DF', u'\u00E6', u'\u0152', u'\u0151', 0};
  std::mt19937 random(45);
  const auto pick = [&](size_t n) { return size_t(random() % n); };
  const auto text = [&](size_t length) {
    std::u16string s;
    for (size_t i = 0; i < length; ++i) s += alphabet[pick(std::size(alphabet) - (pick(4) == 0 ? 0 : 1))];
    return s;
  };
  // Key bytes at Offset: the count, the characters, cut to Size bytes when Size is smaller.
  const auto keyBytes = [](const std::u16string& s, size_t offset, uint16_t count) {
    std::vector<uint8_t> bytes(offset + 2 + 2 * s.size(), 0xEE);
    std::memcpy(bytes.data() + offset, &count, 2);
    std::memcpy(bytes.data() + offset + 2, s.data(), 2 * s.size());
    return bytes;
  };
  const struct {
    TStrCmpOptions options;
    TLocaleId locale;
  } collations[] = {{0, BuiltInLocaleId}, {scoLigatureSensitive | scoAccentSensitive, BuiltInLocaleId},
                    {scoCaseSensitive, BuiltInLocaleId}, {scoAccentSensitive, 0x040E}, {0, 0x040E}};
  for (int round = 0; round < 4000; ++round) {
    std::u16string s1 = text(pick(12)), s2;
    switch (pick(4)) {
      case 0: s2 = text(pick(12)); break;
      case 1: s2 = s1; break;
      default:  // a shared beginning, then a zero (a bound) or more characters
        s2 = s1.substr(0, pick(s1.size() + 1)) + (pick(2) == 0 ? std::u16string(1, u'\0') : u"") + text(pick(4));
    }
    if (pick(2) == 0) std::swap(s1, s2);
    const size_t offset1 = pick(2), offset2 = pick(2);
    // Mostly the count of the characters; now and then a count beyond the bytes (a cut key).
    const uint16_t count1 = uint16_t(s1.size() + (pick(8) == 0 ? 3 : 0)), count2 = uint16_t(s2.size() + (pick(8) == 0 ? 3 : 0));
    const std::vector<uint8_t> b1 = keyBytes(s1, offset1, count1), b2 = keyBytes(s2, offset2, count2);
    const size_t size1 = 2 + 2 * s1.size() - (pick(8) == 0 ? std::min<size_t>(2 * s1.size(), 1 + pick(3)) : 0);
    const size_t size2 = 2 + 2 * s2.size();
    // What the bytes hold: whole characters up to the count.
    const std::u16string_view text1 = std::u16string_view(s1).substr(0, std::min<size_t>(count1, (size1 - 2) / 2));
    const std::u16string_view text2 = std::u16string_view(s2).substr(0, count2);
    for (const auto& collation : collations) {
      SCOPED_TRACE(Utf8(std::u16string(text1) + u" / " + std::u16string(text2)) + " round " + std::to_string(round) +
                   " options " + std::to_string(collation.options) + " locale " + std::to_string(collation.locale));
      const int expected = CompareKeyTextsW(text1, text2, collation.options, collation.locale);
      const int got = t.CompareFields(std::span(b1).subspan(offset1), std::span(b2).subspan(offset2), ctWideString,
                                      int32_t(size1), int32_t(size2), 2 + 2 * 20, false, collation.locale,
                                      collation.options);
      ASSERT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0));
    }
  }
}

// Title keys compare as their column's collation orders the texts, wherever the key bytes
// stand: each item is read at its own start and one byte past it, so that its characters
// stand once at an odd and once at an even offset. The pairs: empty texts, one character,
// shared beginnings, Hungarian letters of two and three characters (cs, dzs, ly, ny), the
// double acute letters, accents, case and ligatures, under the built-in collation and the
// Hungarian one. Texts longer than a short key and texts cut by a zero compare through the
// general reading of the fields, as the texts their bytes hold.
TEST_F(RelationIndexesTest, TitleKeysAtAnyOffsetCompareAsTheirTexts) {
  FilledTable& t = MadeTable({{u"Plain", WideText()}, {u"Magyar", WideText(u"Hungarian")}});
  const std::u16string_view pairs[][2] = {
      {u"", u""},
      {u"", u"a"},
      {u"a", u"b"},
      {u"a", u"A"},
      {u"\u0151", u"\u00F6"},
      {u"\u0171r", u"\u00FCr"},
      {u"\u0150z", u"oz"},
      {u"\u00C1bel", u"Abel"},
      {u"csak", u"cukor"},
      {u"ccs", u"cscs"},
      {u"dzsungel", u"dzeta"},
      {u"dzs", u"dz"},
      {u"lyuk", u"lazac"},
      {u"nyolc", u"nulla"},
      {u"stra\u00DFe", u"strasse"},
      {u"\u00C6sir", u"Aesir"},
      {u"\uFB01x", u"fix"},
      {u"Csendes kert", u"Csendes kertek"},
      {u"K\u00F6nyv 0012345", u"K\u00F6nyv 0012399"},
      {u"\u0150szi h\u00E1z 12345678", u"\u0150szi h\u00E1z 12345679"},
  };
  for (const char16_t* column : {u"Plain", u"Magyar"}) {
    const auto def = Def(t, column);
    const int16_t field = std::u16string_view(column) == u"Plain" ? 1 : 2;
    TLocaleId locale = 0;
    TStrCmpOptions options = 0;
    ASSERT_TRUE(ParseCollationName(static_cast<const TQdbStringType*>(t.GetColumnDef(field)->DataType)->CollationName(),
                                   locale, options));
    for (const auto& pair : pairs)
      for (const bool swapped : {false, true}) {
        const std::u16string s1(pair[swapped ? 1 : 0]), s2(pair[swapped ? 0 : 1]);
        const int expected = LocaleCompareW(s1, s2, options, locale);
        // Items 1 and 2: equal texts leave the order to their record numbers.
        const Record x = Item(t, *def, Row(t, {s1, s1}), 1), y = Item(t, *def, Row(t, {s2, s2}), 2);
        Record shiftedX(1 + x.size()), shiftedY(1 + y.size());
        std::memcpy(shiftedX.data() + 1, x.data(), x.size());
        std::memcpy(shiftedY.data() + 1, y.data(), y.size());
        for (const size_t shiftX : {0, 1})
          for (const size_t shiftY : {0, 1}) {
            SCOPED_TRACE(Utf8(std::u16string(column) + u" " + s1 + u" / " + s2) + " shifts " + std::to_string(shiftX) +
                         std::to_string(shiftY));
            const PQdbLongIndexInfo atX = shiftX ? PQdbLongIndexInfo(shiftedX).subspan(1) : PQdbLongIndexInfo(x);
            const PQdbLongIndexInfo atY = shiftY ? PQdbLongIndexInfo(shiftedY).subspan(1) : PQdbLongIndexInfo(y);
            bool unique = true;
            EXPECT_EQ(BothLess(t, atX, atY, unique, 0, *def), expected <= 0);
            EXPECT_EQ(unique, expected != 0);
          }
      }
  }
  // Key texts as fields: around and beyond a short key's length, and cut by a zero, at even
  // and odd offsets.
  const auto keyBytes = [](std::u16string_view s, size_t offset) {
    std::vector<uint8_t> bytes(offset + 2 + 2 * s.size(), 0xEE);
    const auto count = uint16_t(s.size());
    std::memcpy(bytes.data() + offset, &count, 2);
    if (!s.empty()) std::memcpy(bytes.data() + offset + 2, s.data(), 2 * s.size());
    return bytes;
  };
  const std::u16string longTitle(127, u'\u0151');
  const std::u16string fieldPairs[][2] = {
      {longTitle + u"a", longTitle + u"b"},
      {longTitle + u"b", longTitle + u"a"},
      {longTitle + u"a", longTitle + u"ab"},
      {longTitle + u"ab", longTitle + u"a"},
      {longTitle + u"cs", longTitle + u"cu"},
      {longTitle + u"cs" + longTitle, longTitle + u"cu" + longTitle},
      {u"Csendes" + std::u16string(1, u'\0'), u"Csendes kert"},
      {u"Cs" + std::u16string(1, u'\0') + u"ndes", u"Csendes"},
  };
  for (const TLocaleId locale : {BuiltInLocaleId, TLocaleId(0x040E)})
    for (const auto& pair : fieldPairs)
      for (const size_t offset1 : {0, 1})
        for (const size_t offset2 : {0, 1}) {
          SCOPED_TRACE(std::to_string(pair[0].size()) + " / " + std::to_string(pair[1].size()) + " locale " +
                       std::to_string(locale) + " offsets " + std::to_string(offset1) + std::to_string(offset2));
          const std::vector<uint8_t> b1 = keyBytes(pair[0], offset1), b2 = keyBytes(pair[1], offset2);
          const int expected = CompareKeyTextsW(pair[0], pair[1], scoAccentSensitive, locale);
          const int got = t.CompareFields(std::span(b1).subspan(offset1), std::span(b2).subspan(offset2), ctWideString,
                                          int32_t(b1.size() - offset1), int32_t(b2.size() - offset2),
                                          int32_t(2 + 2 * std::max(pair[0].size(), pair[1].size())), false, locale,
                                          scoAccentSensitive);
          EXPECT_EQ((got > 0) - (got < 0), expected);
        }
}

TEST_F(RelationIndexesTest, MissingLevelsBecomeBoundsAndRangesTestAgainstThem) {
  FilledTable& t = MadeTable({{u"Year", WholeNumber()}, {u"Title", WideText()}});
  t.Store(Row(t, {u"1965", u"Dune"}));
  const int16_t slot = SlotOf(t.CreateIndex(u"YearTitle", u"Year, Title", false, 0, nullptr));
  ASSERT_GE(slot, 0);
  ASSERT_TRUE(t.CheckIndexOpen(slot, true));
  const TQdbSortDef& def = *t.GetIndexFile(slot)->IndexDef();
  Record lower(size_t(def.FSize)), upper(size_t(def.FSize));
  ASSERT_EQ(t.CalcRangeInfo(true, slot, u"1965", lower, u',', true), TQdbEngineResult::Success());
  ASSERT_EQ(t.CalcRangeInfo(true, slot, u"1965", upper, u',', false), TQdbEngineResult::Success());
  EXPECT_EQ(DateiVerweis(lower), 1);
  EXPECT_EQ(DateiVerweis(upper), 2147483647);
  for (auto [year, title, outside] : {std::tuple{u"1965", u"", false}, {u"1965", u"\u00FFzzz", false}, {u"1965", kNull, false},
                                      {u"1964", u"Zorro", true}, {u"1966", u"Alpha", true}}) {
    SCOPED_TRACE(Utf8(std::u16string(year) + u" " + title));
    EXPECT_EQ(t.TestFilterRange(slot, lower, upper, Item(t, def, Row(t, {year, title}), 5), 0), outside);
  }
  // Range bounds of a record-number access; failures keep their codes.
  EXPECT_EQ(t.CalcRangeInfo(false, slot, u"12", lower, u',', true), TQdbEngineResult::Success());
  EXPECT_EQ(DateiVerweis(lower), 12);
  EXPECT_EQ(t.CalcRangeInfo(false, slot, u"x12", lower, u',', true), TQdbEngineResult(TQdbEngineCode::InvalidNumber));
  EXPECT_EQ(t.CalcRangeInfo(true, 40, u"1965", lower, u',', true), TQdbEngineResult(TQdbEngineCode::InconsistentIndexDefinition));
  EXPECT_EQ(t.CalcRangeInfo(true, slot, u"nineteen", lower, u',', true), TQdbEngineResult(TQdbEngineCode::InvalidParameterValue));
}

TEST_F(RelationIndexesTest, KeysAreWrittenBackIntoTheirFields) {
  for (int16_t level : {6, 4, 3}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const bool nullable = level >= 4;  // below level 4 texts have no null indicator (nor wide texts)
    FilledTable& t = NewTable(level, u"Level" + std::u16string(1, char16_t(u'0' + level)));
    Add(t, u"Title", TQdbDataType::GetStringType(ctString, nullable, 30, u"", level));
    Add(t, u"Year", TQdbDataType::GetDataType(ctInt16, true, level));
    Add(t, u"Name", TQdbDataType::GetStringType(level >= 4 ? ctWideString : ctString, nullable, 20, u"", level));
    Create(t);
    const int16_t whole = SlotOf(t.CreateIndex(u"Whole", u"Title, -Year, Name", false, 0, nullptr));
    // Three characters of the title, then the year.
    auto prefix = std::make_unique<TQdbSortDef>(u"Prefix");
    prefix->AddLevel(TQdbSortItem{uint8_t(ctString), 1, int16_t(1 + 3 + (nullable ? 1 : 0)), false});
    prefix->AddLevel(TQdbSortItem{uint8_t(ctInt16), 2, t.GetFieldSize(2), false});
    prefix->FSize = CalcIndexItemSize(*prefix, level);
    const int16_t prefixed = SlotOf(t.CreateIndex(*prefix, 0, nullptr));
    ASSERT_TRUE(whole >= 0 && prefixed >= 0) << Utf8(services.LastErrorMsg());
    std::vector<std::vector<std::u16string>> rows = {{u"Dune", u"1965", u"Herbert"}, {u"Ab", u"-3", u""}};
    if (nullable) rows.push_back({kNull, kNull, kNull});
    for (const auto& texts : rows) {
      const Record row = Row(t, {texts[0], texts[1], texts[2]});
      for (const TQdbIndexNo slot : {whole, prefixed}) {
        ASSERT_TRUE(t.CheckIndexOpen(slot, true));
        const TQdbSortDef& def = *t.GetIndexFile(slot)->IndexDef();
        const Record item = Item(t, def, row, 3);
        Record written(row.size(), 0xCC);
        ASSERT_EQ(t.WriteIndexInfo(slot, item, written), TQdbEngineResult::Success()) << Utf8(services.LastErrorMsg());
        EXPECT_TRUE(t.IsSameIndexInfo(item, Item(t, def, written, 3), def));
        EXPECT_EQ(Text(t, written, 1), slot == whole || texts[0] == kNull ? texts[0] : texts[0].substr(0, 3));
        EXPECT_EQ(Text(t, written, 2), texts[1]);
      }
      Record written(row.size(), 0);
      ASSERT_EQ(t.WriteIndexInfo(whole, Item(t, *t.GetIndexFile(whole)->IndexDef(), row, 3), written),
                TQdbEngineResult::Success());
      EXPECT_EQ(Text(t, written, 3), texts[2]);
    }
    Record unopened(size_t(t.GetRecordSize()), 0);
    EXPECT_EQ(t.WriteIndexInfo(40, Record(8, 0), unopened), TQdbEngineResult(TQdbEngineCode::InconsistentIndexDefinition));
  }
}

TEST_F(RelationIndexesTest, LevelsAfterTheGivenOnesBecomeRangeBounds) {
  for (int16_t level : {6, 4}) {
    SCOPED_TRACE("level " + std::to_string(level));
    FilledTable& t = NewTable(level, level == 6 ? u"Six" : u"Four");
    Add(t, u"Year", TQdbDataType::GetDataType(ctLongInt, true, level));
    Add(t, u"Title", TQdbDataType::GetStringType(ctWideString, true, 20, u"", level));
    Create(t);
    // A calculated key's one level is the whole key: given, it stays as it is.
    for (auto [name, description] : {std::pair{u"Up", u"Year, Title"}, {u"Down", u"Year, -Title"}, {u"Twice", u"($Year + $Year)"}}) {
      SCOPED_TRACE(Utf8(description));
      const int16_t slot = SlotOf(t.CreateIndex(name, description, false, 0, nullptr));
      ASSERT_TRUE(slot >= 0 && t.CheckIndexOpen(slot, true)) << Utf8(services.LastErrorMsg());
      const TQdbSortDef& def = *t.GetIndexFile(slot)->IndexDef();
      for (const int given : {1, 0}) {
        // Bounds from the item of a record, its record number kept.
        Record lower = Item(t, def, Row(t, {u"1965", u"Middle"}), 1);
        Record upper = Item(t, def, Row(t, {u"1965", u"Middle"}), 2147483647);
        ASSERT_EQ(t.CompleteIndexInfo(lower, slot, given, false), TQdbEngineResult::Success());
        ASSERT_EQ(t.CompleteIndexInfo(upper, slot, given, true), TQdbEngineResult::Success());
        EXPECT_EQ(DateiVerweis(lower), 1);
        EXPECT_EQ(DateiVerweis(upper), 2147483647);
        struct Case {
          const char16_t* year;
          const char16_t* title;
          bool inside;  // with the year given
        };
        for (const Case& c : {Case{u"1965", u"", true}, {u"1965", u"\u00FFzzz", true}, {u"1965", kNull, true},
                              {u"1965", u"Middle", true}, {u"1964", u"Zorro", false}, {u"1966", u"Alpha", false}}) {
          SCOPED_TRACE(Utf8(std::u16string(c.year) + u" " + c.title) + " given " + std::to_string(given));
          const bool inside = given == 0 || c.inside;
          EXPECT_EQ(t.TestFilterRange(slot, lower, upper, Item(t, def, Row(t, {c.year, c.title}), 5), 0),
                    !inside);
        }
      }
    }
  }
  Record unopened(8, 0);
  EXPECT_EQ(NewTable(6, u"Empty").CompleteIndexInfo(unopened, 0, 0, false), TQdbEngineResult(TQdbEngineCode::InconsistentIndexDefinition));
}

// Shelves with ids 1 to 3 at record numbers 2, 4, 6 (stored between shelves of higher ids),
// and a link table of pairs of shelf ids whose keys (Pairs) hold the shelves' record numbers:
// the shelves a link table reads are relation 3 of the session.
class LinkTableTest : public RelationIndexesTest {
protected:
  LinkTableTest() {
    pairs.AddLevel(TQdbSortItem{25, 1, 4, false});
    pairs.AddLevel(TQdbSortItem{25, 2, 4, false});
    pairs.FSize = 12;
  }
  ~LinkTableTest() override { RelationList().RemoveRelation(kShelvesHdl); }

  FilledTable& MadeShelves() {
    FilledTable& shelves = NewTable(6, u"Shelves");
    shelves.ColumnDefs().Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Name", 0,
                                                                     TQdbDataType::GetDataType(ctRecordId, false, 6)));
    Add(shelves, u"Name", WideText());
    Create(shelves);
    const std::pair<const char16_t*, const char16_t*> stored[] = {{u"7", u"Loft"}, {u"1", u"Attic"}, {u"8", u"Porch"},
                                                                  {u"2", u"Hall"}, {u"9", u"Shed"},  {u"3", u"Cellar"}};
    for (auto [id, name] : stored) shelves.Store(Row(shelves, {id, name}));
    return shelves;
  }
  static void UseShelves(FilledTable& shelves) { RelationList().SetRelation(kShelvesHdl, &shelves); }
  FilledTable& MadeLinks() {
    FilledTable& links = NewTable(6, u"Links");
    for (const char16_t* column : {u"From", u"To"}) {
      auto link = std::make_unique<TQdbAdlColumnDef>(column, u"Shelves", 0, TQdbDataType::GetDataType(ctLink, false, 6));
      link->LinkedRltnIdx = 3;
      links.ColumnDefs().Add(std::move(link));
    }
    Create(links);
    return links;
  }
  // A link-table record: the ids of two shelves.
  static Record Pair(int32_t from, int32_t to) {
    Record r(8);
    TvnMemory::WriteInt32(r, 0, from);
    TvnMemory::WriteInt32(r, 4, to);
    return r;
  }

  static inline const int16_t kShelvesHdl = TRelationList::CalcRltnHdl(1, 3);
  TQdbSortDef pairs{u"Pairs"};
};

TEST_F(LinkTableTest, LinkTableKeysHoldRecordNumbersAndGiveBackRecordIds) {
  FilledTable& shelves = MadeShelves();
  ASSERT_EQ(shelves.FindRecordId(3), TQdbEngineResult::Success(6));
  UseShelves(shelves);
  FilledTable& links = MadeLinks();
  const int16_t slot = SlotOf(links.CreateIndex(pairs, 0, nullptr));
  ASSERT_GE(slot, 0) << Utf8(services.LastErrorMsg());
  Record item = Item(links, pairs, Pair(2, 3), 1);
  EXPECT_EQ(TvnMemory::ReadInt32(item, 4), 4);
  EXPECT_EQ(TvnMemory::ReadInt32(item, 8), 6);
  Record written(8, 0);
  ASSERT_EQ(links.WriteIndexInfo(slot, item, written), TQdbEngineResult::Success());
  EXPECT_EQ(written, Pair(2, 3));
  // A key naming a shelf record that cannot be read gives no id 0: the write-back fails.
  Record stale = item;
  TvnMemory::WriteInt32(stale, 8, 99);
  EXPECT_TRUE(links.WriteIndexInfo(slot, stale, written).Failed());
  // Bounds over the first shelf: every pair from Hall, whatever it leads to.
  Record upper = item;
  SetDateiVerweis(upper, 2147483647);
  ASSERT_EQ(links.CompleteIndexInfo(item, slot, 1, false), TQdbEngineResult::Success());
  ASSERT_EQ(links.CompleteIndexInfo(upper, slot, 1, true), TQdbEngineResult::Success());
  for (auto [from, to, outside] : {std::tuple{2, 1, false}, {2, 3, false}, {1, 3, true}, {3, 1, true}})
    EXPECT_EQ(links.TestFilterRange(slot, item, upper, Item(links, pairs, Pair(from, to), 5), 0), outside)
        << from << " " << to;
}

// A record-id index whose search fails answers the failure, never "no such record" (record
// number 0), and a link-table key over it is not made: record 0 would file the item under no
// shelf.
TEST_F(LinkTableTest, ARecordIdSearchThatFailsIsAFailureNotNoRecord) {
  FilledTable& made = MadeShelves();
  const std::u16string indexFile = made.GetIndexFile(made.InrIndexNo())->FileName();
  ASSERT_EQ(made.Close(), TQdbEngineResult::Success());
  // The record-id index's root (page 1, after page 0 of the page size stored at byte 6) claims
  // more items than a page holds.
  {
    std::fstream file(std::filesystem::path(indexFile), std::ios::in | std::ios::out | std::ios::binary);
    std::array<uint8_t, 4> pageSize{};
    file.seekg(6).read(reinterpret_cast<char*>(pageSize.data()), 4);
    ASSERT_TRUE(file.good());
    const char count[2] = {char(0xFF), char(0x7F)};
    file.seekp(std::streamoff(TvnMemory::ReadInt32(pageSize, 0)) + 4).write(count, 2);
    ASSERT_TRUE(file.good());
  }
  // A session of another process (a cache of its own) reads the damaged page.
  testing_support::BaseTableBench other(bench.dir, false);
  TQdbServices& reader = other.AddSession(7);
  const auto shelves = other.Open<FilledTable>(reader, u"Shelves");
  UseShelves(*shelves);
  FilledTable& links = MadeLinks();
  EXPECT_EQ(shelves->FindRecordId(3), TQdbEngineResult(TQdbEngineCode::ErrorReadingIndex));
  try {
    Item(links, pairs, Pair(2, 3), 1);
    ADD_FAILURE() << "a key was made without the shelves' record numbers";
  } catch (const EQdbEngine& e) {
    EXPECT_TRUE(e.Is(TQdbEngineCode::ErrorReadingIndex));
  }
}

TEST_F(RelationIndexesTest, CalculatedKeysAreBuiltSearchedAndShown) {
  FilledTable& t = NewTable(6);
  Add(t, u"Year", TQdbDataType::GetDataType(ctLongInt, true, 6));
  Add(t, u"Pages", TQdbDataType::GetDataType(ctLongInt, true, 6));
  Add(t, u"Title", TQdbDataType::GetStringType(ctWideString, true, 150, u"", 6));
  Add(t, u"Sub", TQdbDataType::GetStringType(ctWideString, true, 150, u"", 6));
  Create(t);
  const std::vector<Record> rows = {Row(t, {u"1965", u"412", u"Dune", u" I"}), Row(t, {u"1815", u"474", u"Emma", u""}),
                                    Row(t, {u"1949", u"328", u"Nineteen", u" Eighty-Four"})};
  for (const Record& r : rows) t.Store(r);
  const int16_t sum = SlotOf(t.CreateIndex(u"Sum", u"($Year + $Pages)", false, 0, nullptr));
  ASSERT_GE(sum, 0) << Utf8(services.LastErrorMsg());
  std::span<uint8_t> item = t.GetIndexWorkInfo(sum, 2);
  std::vector<int32_t> order;
  for (bool r = t.FindFirstIndexInfo(sum, item).Found(); r; r = t.FindNextIndexInfo(sum, item).Found()) order.push_back(DateiVerweis(item));
  EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1}));  // 2277, 2289, 2377
  Record typed(size_t(t.GetIndexFile(sum)->IndSize()), 0);
  ASSERT_EQ(t.StringToIndex(sum, u"2289", 0, u',', typed), TQdbEngineResult::Success());
  EXPECT_TRUE(t.FindSortInfo(sum, typed, item).Found());
  EXPECT_EQ(DateiVerweis(item), 2);

  // A text key longer than 256 bytes is stored as a wide text of 127 characters.
  const int16_t joined = SlotOf(t.CreateIndex(u"Joined", u"($Title + $Sub)", false, 0, nullptr));
  ASSERT_GE(joined, 0) << Utf8(services.LastErrorMsg());
  ASSERT_TRUE(t.CheckIndexOpen(joined, true));
  const TQdbSortDef& def = *t.GetIndexFile(joined)->IndexDef();
  EXPECT_EQ(def.Level(0).ColumnType, ctWideString);
  EXPECT_TRUE(def.IsVarSize);
  EXPECT_EQ(t.IndString(rows[2], joined), u"Nineteen Eighty-Four");
  Record key(size_t(def.FSize), 0);
  ASSERT_EQ(t.StringToIndex(joined, std::u16string(300, u'x'), 1, u',', key), TQdbEngineResult::Success());  // cut to the key
  ASSERT_EQ(t.StringToIndex(joined, u"Dune I", 0, u',', key), TQdbEngineResult::Success());
  Record found(key.size(), 0);
  EXPECT_TRUE(t.FindSortInfo(joined, key, found).Found());
  EXPECT_EQ(DateiVerweis(found), 1);
}

TEST_F(RelationIndexesTest, CalculatedKeysBelowLevelSixKeepTheirFullItemSize) {
  FilledTable& t = NewTable(4);
  Add(t, u"Year", TQdbDataType::GetDataType(ctLongInt, true, 4));
  Add(t, u"Pages", TQdbDataType::GetDataType(ctLongInt, true, 4));
  Create(t);
  for (auto [year, pages] : {std::pair{u"1965", u"412"}, {u"1815", u"474"}}) t.Store(Row(t, {year, pages}));
  const int16_t sum = SlotOf(t.CreateIndex(u"Sum", u"($Year + $Pages)", false, 0, nullptr));
  ASSERT_GE(sum, 0) << Utf8(services.LastErrorMsg());
  ASSERT_TRUE(t.CheckIndexOpen(sum, true));
  EXPECT_EQ(t.GetIndexFile(sum)->IndSize(), 4 + 256);
  EXPECT_EQ(t.GetIndexFile(sum)->IndexDef()->Level(0).ColumnType, ctInt64);
  Record key(260, 0), found(260, 0);
  ASSERT_EQ(t.StringToIndex(sum, u"2289", 0, u',', key), TQdbEngineResult::Success());
  EXPECT_TRUE(t.FindSortInfo(sum, key, found).Found());
  EXPECT_EQ(DateiVerweis(found), 2);
}

TEST_F(RelationIndexesTest, LevelsAndNullRecordsOfADefinition) {
  FilledTable& t = MadeTable({{u"Year", WholeNumber()}, {u"Title", WideText()}});
  t.Store(Row(t, {u"1965", u"Dune"}));
  const int16_t slot = SlotOf(t.CreateIndex(u"TitleYear", u"Title, Year", false, 0, nullptr));
  int32_t pos = -7;
  EXPECT_EQ(t.FindIndexField(1, slot, pos), 2);
  EXPECT_EQ(pos, t.GetFieldSize(2));
  EXPECT_EQ(t.FindIndexField(3, slot, pos), 0);
  EXPECT_EQ(pos, -1);
  ASSERT_TRUE(t.CheckIndexOpen(slot, true));
  const TQdbSortDef& def = *t.GetIndexFile(slot)->IndexDef();
  EXPECT_TRUE(t.IsSortInfoNull(Row(t, {kNull, kNull}), def));
  EXPECT_FALSE(t.IsSortInfoNull(Row(t, {kNull, u"x"}), def));
  EXPECT_EQ(t.FindSortKeyDiff(Item(t, def, Row(t, {u"1", u"A"}), 1), Item(t, def, Row(t, {u"2", u"a"}), 2), def), 1);
  EXPECT_EQ(t.FindSortKeyDiff(Item(t, def, Row(t, {u"1", u"A"}), 1), Item(t, def, Row(t, {u"1", u"B"}), 2), def), 0);
  EXPECT_EQ(t.GetIndexSpecification(slot, true, false, 0, false), u"Title, Year");
  const Record item = Item(t, def, Row(t, {u"1984", u"Emma"}), 1);
  TQdbDataValue value;
  ASSERT_TRUE(t.GetValueFromIndex(slot, item, 1, value));  // behind a variable-size text
  EXPECT_EQ(t.GetColumnDef(1)->DataType->ConvertToString(value), u"1984");
  ASSERT_TRUE(t.GetValueFromIndex(slot, item, 2, value));
  EXPECT_EQ(t.GetColumnDef(2)->DataType->ConvertToString(value), u"Emma");
  t.GetColumnDef(2)->DataType->DoneValue(value);
  // The base table's search: an index whose leading levels give the order serves it.
  bool reverse = true;
  EXPECT_EQ(t.FindIndex(u"Title", TQdbIndexFindOptions{}, reverse), TQdbEngineResult::Success(slot));
  EXPECT_FALSE(reverse);
  EXPECT_EQ(t.FindIndex(u"Year", TQdbIndexFindOptions{}, reverse), TQdbEngineResult(TQdbEngineCode::NoSuitableIndex));
}

}  // namespace

namespace {

TEST_F(RelationIndexesTest, BookmarksAreSortedAndRecordsInsertedInIndexOrder) {
  FilledTable& t = NewTable(6);
  t.ColumnDefs().Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Title, Year", 0,
                                                             TQdbDataType::GetDataType(ctRecordId, false, 6)));
  Add(t, u"Title", TQdbDataType::GetStringType(ctWideString, true, 20, u"", 6));
  Add(t, u"Year", TQdbDataType::GetDataType(ctLongInt, true, 6));
  Create(t);
  const char16_t* rows[][3] = {{u"11", u"Emma", u"1815"}, {u"12", u"Dune", u"1965"}, {u"13", u"Walden", u"1854"},
                               {u"14", u"Dune", u"1984"}, {u"15", u"Beloved", u"1987"}};
  for (const auto& r : rows) t.Store(Row(t, {r[0], r[1], r[2]}));
  TQdbBookmarkList marks;
  for (int32_t recNo : {1, 2, 3, 5}) marks.Append(recNo);
  EXPECT_EQ(t.SortBookmarks(u"-Year", marks), TQdbEngineResult::Success());
  std::vector<int32_t> order;
  for (int32_t i = 0; i < marks.Size(); ++i) order.push_back(marks.GetItem(i));
  EXPECT_EQ(order, (std::vector<int32_t>{5, 2, 3, 1}));

  const auto byYear = SlotOf(t.CreateIndex(u"ByYear", u"-Year", false, 0, nullptr));
  ASSERT_GE(byYear, 0);
  marks.Delete(3);
  t.InsertRecordIntoBookmarks(4, marks, byYear);
  t.InsertRecordIntoBookmarks(3, marks, byYear);
  order.clear();
  for (int32_t i = 0; i < marks.Size(); ++i) order.push_back(marks.GetItem(i));
  EXPECT_EQ(order, (std::vector<int32_t>{5, 4, 2, 3, 1}));
  EXPECT_EQ(t.CountReadLocks(), 0);

  // Ids are found through the record-id index the table made with its record-id column; a
  // table without that column has none to search.
  int kind = -1;
  FilledTable& plain = NewTable(6, u"Plain");
  Add(plain, u"Title", TQdbDataType::GetStringType(ctWideString, true, 20, u"", 6));
  Create(plain);
  EXPECT_EQ(plain.FindIdInfo(u"Dune, 1965", kind), TQdbEngineResult(TQdbEngineCode::NoRecordIdColumn));
  const TQdbIndexNo id = SlotOf(t.GetIndexNo(t.GetSysIndexName(-2)));
  ASSERT_GE(id, 0);
  EXPECT_EQ(t.FindIdInfo(u"Dune, 1984", kind), TQdbEngineResult::Success(14));
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(t.FindIdInfo(u"Dune, 1970", kind), TQdbEngineResult::Success(14));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(t.FindIdInfo(u"Zorro", kind), TQdbEngineResult::Success());
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(t.FindIdInfo(u"Dune, nineteen", kind), TQdbEngineResult(TQdbEngineCode::RecordNotFound));

  // A key no record has gets a new record with the key's values and a drawn id.
  EXPECT_EQ(t.FindOrAppendIdText(u"Dune, 1984"), TQdbEngineResult::Success(14));
  const TQdbEngineResult drawn = t.FindOrAppendIdText(u"Solaris, 1961");
  ASSERT_TRUE(drawn.Succeeded()) << Utf8(services.LastErrorMsg());
  const int32_t solaris = drawn.Value();
  ASSERT_GT(solaris, 0);
  EXPECT_EQ(t.GetRecordCount(), 6);
  EXPECT_EQ(t.FindIdInfo(u"solaris, 1961", kind), TQdbEngineResult::Success(solaris));
  EXPECT_EQ(kind, 2);
  Record appended(size_t(t.GetRecordSize()), 0);
  ASSERT_TRUE(t.ReadRecord(6, appended).Succeeded());
  EXPECT_EQ(t.IndString(appended, id), u"Solaris, 1961");
  EXPECT_EQ(t.FindOrAppendIdText(u"Solaris, nineteen"), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(t.GetRecordCount(), 6);
}

}  // namespace
