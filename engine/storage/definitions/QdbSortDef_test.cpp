/*
 * Checks sort definitions against bytes, texts and sizes written out in the tests, so a change of
 * the stored layout shows up as a mismatch. Definitions come from two builders: one appends column
 * levels, the other wraps a source text in a test calculation, over a fixture of five columns. The
 * stored-form tests write a 50-byte vector, read it into a second definition and then alter single
 * bytes to see that a refused read keeps the old source. The later tests cover specification
 * texts, coverage of one order by another, cloning and key sizes.
 */
#include "engine/storage/definitions/QdbSortDef.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "platform/rtl/Exceptions.h"
#include "testing/HexBytes.h"
#include "testing/QdbExpressionDoubles.h"

namespace {

using testing_support::FromHex;
using testing_support::TestCalculation;
using testing_support::TestRecordLayout;

// The arguments run column, size, type, while TQdbSortItem begins with the type, so the brace list
// reorders them. Column number and size are both int16_t: the compiler would not notice those two
// swapped in a call.
TQdbSortItem Item(int16_t columnNo, int16_t size, uint8_t type, bool descending = false) {
  return TQdbSortItem{type, columnNo, size, descending};
}

std::unique_ptr<TQdbSortDef> ByColumns(std::initializer_list<TQdbSortItem> items,
                                       bool unique = false) {
  auto def = std::make_unique<TQdbSortDef>(u"Idx", u"", unique, false);
  for (const auto& item : items) def->AddLevel(item);
  return def;
}

std::vector<uint8_t> Bytes(const TQdbSortVector& v) { return {v.begin(), v.end()}; }

// Column numbers count from 1 in the order of the Add calls, so the tests' 2 means B and 5 means
// E. Inserting a column in between would shift the numbers in the expected texts.
struct Fixture : ::testing::Test {
  Fixture() {
    // Columns A (LongInt), B (String 30 with indicator: 32 bytes), C, D, E (Int16).
    columns.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
    columns.Add(u"B", TQdbDataType::GetStringType(ctString, true, 30, u"", 6), kColumnNullable);
    columns.Add(u"C", TQdbDataType::GetDataType(ctInt16, false, 6), 0);
    columns.Add(u"D", TQdbDataType::GetDataType(ctInt16, false, 6), 0);
    columns.Add(u"E", TQdbDataType::GetDataType(ctInt16, false, 6), 0);
  }
  // The syntax kind matters to the specification texts: the default tesQarnuPL source gets an @
  // prefix for level 6 columns, a tesQarnuSQL source does not.
  std::unique_ptr<TQdbCalculation> Calc(std::u16string source,
                                        TQdbExpressionSyntax kind = tesQarnuPL) {
    return std::make_unique<TestCalculation>(kind, std::move(source), layout);
  }
  TQdbColumnDefs columns;
  TestRecordLayout layout;
};

using SortDef = Fixture;

TEST_F(SortDef, StoredFormOfColumnLevelsRoundTrips) {
  // Column 2 descending is 0x8002, stored as 02 80; its size 4 follows as 04 00. Size 31 of the
  // second level is 1F 00. The third entry ends the list, and its FF carries the unique flag.
  const auto def = ByColumns({Item(2, 4, ctLongInt, true), Item(5, 31, ctString)}, true);
  TQdbSortVector v;
  def->GetVectorData(v);
  std::vector<uint8_t> expected =
      FromHex("02 80 04 00 10  05 00 1F 00 01  00 00 00 00 FF");
  expected.resize(kSortVectorSize, 0);
  EXPECT_EQ(Bytes(v), expected);

  TQdbSortDef back(u"Back");
  back.SetVectorData(v, nullptr, 6);
  ASSERT_EQ(back.LevelCount(), 2);
  EXPECT_TRUE(back.Level(0).Descending);
  EXPECT_EQ(back.Level(0).ColumnNo, 2);
  EXPECT_EQ(back.Level(1).Size, 31);
  EXPECT_EQ(back.Level(1).ColumnType, ctString);
  EXPECT_TRUE(back.IsUnique);
  EXPECT_FALSE(back.IsCalculated);

  // Reuses back, which is unique by now: the end entry's type byte 0 has to lower the flag again.
  ByColumns({Item(1, 4, ctLongInt)}, false)->GetVectorData(v);
  back.SetVectorData(v, nullptr, 6);
  EXPECT_FALSE(back.IsUnique);
}

TEST_F(SortDef, StoredFormHoldsTenLevelsAndRefusesMore) {
  TQdbSortDef def(u"Idx");
  // Ten entries of 5 bytes use up all 50 bytes, so no room is left for the end entry that would
  // carry uniqueness.
  for (int16_t i = 1; i <= 10; ++i) def.AddLevel(Item(i, 2, ctInt16));
  TQdbSortVector v;
  def.GetVectorData(v);
  TQdbSortDef back(u"Back");
  back.IsUnique = true;
  back.SetVectorData(v, nullptr, 4);
  EXPECT_EQ(back.LevelCount(), 10);
  EXPECT_TRUE(back.IsUnique) << "ten levels leave no end entry: the flag stays";
  // SortDefsEqual compares the flags too, so def has to take the value that back kept.
  def.IsUnique = true;
  EXPECT_TRUE(SortDefsEqual(back, def));

  // An eleventh entry would need 55 bytes; the definition itself accepts the level, and the
  // refusal comes from GetVectorData.
  def.AddLevel(Item(11, 2, ctInt16));
  try {
    def.GetVectorData(v);
    FAIL() << "eleven levels cannot be stored";
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 61);
  }
}

TEST_F(SortDef, StoredFormOfCalculatedKey) {
  // The source has 51 characters, of which the form takes the first 44, so the é at the end is cut
  // off. The key size 256 is 0x0100 and appears as 00 01 in bytes 2 and 3.
  TQdbSortDef def(u"Calc", Calc(std::u16string(50, u'x') + u"é"), true);
  def.AddLevel(Item(0, 256, ctWideString));
  TQdbSortVector v;
  def.GetVectorData(v);
  EXPECT_EQ(Bytes(v)[0], 0xFF);
  EXPECT_EQ(Bytes(v)[1], 0xFF);
  EXPECT_EQ(Bytes(v)[2], 0x00);
  EXPECT_EQ(Bytes(v)[3], 0x01);
  EXPECT_EQ(Bytes(v)[4], ctWideString);
  EXPECT_EQ(Bytes(v)[5], 44);

  std::u16string seenSource;
  int16_t seenLevel = 0;
  // Records what SetVectorData hands over, so the decoded source and the passed level can be
  // checked separately from the calculation made from them.
  auto factory = [&](const std::u16string& source, int16_t level) {
    seenSource = source;
    seenLevel = level;
    return Calc(source);
  };
  TQdbSortDef back(u"Back");
  back.IsUnique = false;
  back.SetVectorData(v, factory, 5);
  EXPECT_EQ(seenSource, std::u16string(44, u'x'));
  EXPECT_EQ(seenLevel, 5);
  EXPECT_TRUE(back.IsCalculated);
  EXPECT_FALSE(back.IsUnique) << "the calculated form does not store uniqueness";
  ASSERT_EQ(back.LevelCount(), 1);
  EXPECT_EQ(back.Level(0).ColumnNo, 0);
  EXPECT_EQ(back.Level(0).Size, 256);
  EXPECT_EQ(back.GetSource(), seenSource);

  // An Ansi 1252 character comes back as its UTF-16 form.
  v[6] = 0xE9;
  // Byte 6 is the first source character; the count in byte 5 is still 44, so the length stays and
  // the first character alone changes.
  back.SetVectorData(v, factory, 6);
  EXPECT_EQ(seenSource.size(), 44u);
  EXPECT_EQ(seenSource[0], u'é');
  // A count byte above 44 is never written: damage, and the definition is left as it was.
  v[5] = 45;
  try {
    back.SetVectorData(v, factory, 6);
    FAIL() << "a source count of 45 was read";
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 28);
  }
  EXPECT_EQ(back.GetSource(), seenSource);
  // The valid count is restored so that the missing factory is the one reason left for the
  // exception.
  v[5] = 44;
  EXPECT_THROW(back.SetVectorData(v, nullptr, 6), EQdbEngine) << "no way to make the key";
  EXPECT_EQ(back.GetSource(), seenSource) << "the definition is left as it was";
}

TEST_F(SortDef, SpecificationTexts) {
  // A text level shows one less than its key bytes, 32 as 31, while the Int16 level shows its 2
  // bytes unchanged. Reverse flips the sign of each level: descending B loses its minus and
  // ascending E gains one.
  const auto def = ByColumns({Item(2, 32, ctString, true), Item(5, 2, ctInt16)});
  struct {
    bool readable, fieldNumbers;
    int withSize;
    bool reverse;
    std::u16string_view expected;
  } const cases[] = {
      {false, false, 0, false, u"-${B}, ${E}"},
      {false, false, 0, true, u"${B}, -${E}"},
      {true, false, 0, false, u"-B, E"},
      {false, true, 0, false, u"-$2, $5"},
      {true, true, 0, false, u"-2, 5"},
      {true, false, 2, false, u"-B:31, E:2"},
      {true, false, 1, false, u"-B, E"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(def->CalcSpecification(columns, c.readable, c.fieldNumbers, c.withSize, c.reverse),
              c.expected);

  // A prefix level of the text column shows its length with WithSize 1; a level whose column
  // the list does not hold is "?" and shows its length too.
  EXPECT_EQ(ByColumns({Item(2, 11, ctString), Item(9, 2, ctInt16)})->CalcSpecification(columns, true, false, 1, false), u"B:10, ?:2");
  // The 22 key bytes of wide text show as 10, although column A itself is a LongInt: the level's
  // own type counts here.
  EXPECT_EQ(ByColumns({Item(1, 22, ctWideString)})->CalcSpecification(columns, false, false, 2, false), u"${A}:10");

  TQdbSortDef qpl(u"Q", Calc(u"$A+$C"), false);
  EXPECT_EQ(qpl.CalcSpecification(columns, true, false, 0, false), u"(@$A+$C)");
  TQdbSortDef sql(u"S", Calc(u"A+C", tesQarnuSQL), false);
  EXPECT_EQ(sql.CalcSpecification(columns, true, false, 0, false), u"(A+C)");
  // This list is of level 4, where the @ prefix is left out. It holds no column C, yet $C appears
  // in the result, since a calculated key gives its source text.
  TQdbColumnDefs old;
  old.Add(u"A", TQdbDataType::GetDataType(ctLongInt, false, 4), 0);
  EXPECT_EQ(qpl.CalcSpecification(old, true, false, 0, false), u"($A+$C)");
}

TEST_F(SortDef, CoversDecidesWhetherAnOrderServesAnother) {
  // The order is C, then A. A wanted order is served when its levels are the leading ones here, so
  // C alone is covered and A alone is not. Reading backwards turns both directions at once: C and
  // A both descending are served in reverse, C descending with A ascending is not.
  const auto have = ByColumns({Item(3, 2, ctInt16), Item(1, 4, ctLongInt)});
  struct {
    std::unique_ptr<TQdbSortDef> want;
    bool allowReverse, covered, reverse;
  } const cases[] = {
      {ByColumns({Item(3, 2, ctInt16)}), false, true, false},
      {ByColumns({Item(3, 2, ctInt16), Item(1, 4, ctLongInt)}), false, true, false},
      {ByColumns({Item(1, 4, ctLongInt)}), true, false, false},
      {ByColumns({Item(3, 2, ctInt16, true), Item(1, 4, ctLongInt, true)}), true, true, true},
      {ByColumns({Item(3, 2, ctInt16, true), Item(1, 4, ctLongInt, true)}), false, false, false},
      {ByColumns({Item(3, 2, ctInt16, true), Item(1, 4, ctLongInt)}), true, false, false},
      {ByColumns({Item(3, 2, ctInt16), Item(1, 4, ctLongInt), Item(2, 32, ctString)}), true,
       false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Starts as true so that a call which leaves Reverse unset, also on a negative answer, fails
    // the check below.
    bool reverse = true;
    EXPECT_EQ(have->Covers(*cases[i].want, cases[i].allowReverse, reverse), cases[i].covered);
    EXPECT_EQ(reverse, cases[i].reverse);
  }

  // The names differ on purpose: the source text decides between calculated keys. A calculated key
  // and a column order do not serve each other in either direction.
  const TQdbSortDef calc(u"C", Calc(u"$A+$C"), false);
  const TQdbSortDef sameCalc(u"D", Calc(u"$A+$C"), false);
  const TQdbSortDef otherCalc(u"E", Calc(u"$A+$D"), false);
  bool reverse;
  EXPECT_TRUE(calc.Covers(sameCalc, false, reverse));
  EXPECT_FALSE(calc.Covers(otherCalc, false, reverse));
  EXPECT_FALSE(calc.Covers(*have, true, reverse));
  EXPECT_FALSE(have->Covers(calc, true, reverse));
}

TEST_F(SortDef, CopiesAndEquality) {
  TQdbSortDef def(u"Idx", u"${B}", true, false);
  def.AddLevel(Item(2, 32, ctString, true));
  def.IsVarSize = true;
  // 4 bytes of record number plus the 32-byte key; it differs from the default 4, so a clone that
  // skipped the field would be noticed.
  def.FSize = 36;
  const std::unique_ptr<TQdbSortDef> copy = def.CloneSortDef();
  EXPECT_TRUE(SortDefsEqual(def, *copy));
  EXPECT_EQ(copy->FSize, 36);
  EXPECT_EQ(copy->GetSource(), u"") << "the definition text is not copied";
  bool reverse = true;
  EXPECT_TRUE(def.Equals(*copy, true, reverse));
  EXPECT_FALSE(reverse);
  // Changing the copy must leave def alone, and a single differing direction is enough to make the
  // two unequal.
  copy->Level(0).Descending = false;
  EXPECT_FALSE(SortDefsEqual(def, *copy));

  const TQdbSortDef calc(u"C", Calc(u"$A+$C"), false);
  const std::unique_ptr<TQdbSortDef> calcCopy = calc.CloneSortDef();
  ASSERT_NE(calcCopy->Calculation(), nullptr);
  // Each definition owns its calculation through a unique_ptr, so the clone needs an object of its
  // own.
  EXPECT_NE(calcCopy->Calculation(), calc.Calculation());
  EXPECT_TRUE(SortDefsEqual(calc, *calcCopy));
  EXPECT_TRUE(SortDefUsesColumn(def, 2));
  EXPECT_FALSE(SortDefUsesColumn(def, 1));
  // 0 is the column number a calculated level carries, yet it does not count as a used column.
  EXPECT_FALSE(SortDefUsesColumn(calc, 0));

  def.Clear();
  EXPECT_EQ(def.LevelCount(), 0);
  EXPECT_THROW(def.Level(0), EListError);
  EXPECT_THROW(def.SetLevelCount(257), EQdbEngine);
}

TEST_F(SortDef, KeyAndItemSizes) {
  // Below level 6 the level's size of 40 is ignored and 256 is taken, giving an item of 260 with
  // the record number. From level 6 on the 40 counts. The column definition adds up to 32 + 2 + 4
  // = 38.
  TQdbSortDef calc(u"C", Calc(u"$A+$C"), false);
  calc.AddLevel(Item(0, 40, ctWideString));
  EXPECT_EQ(CalcKeySize(calc, 5), 256);
  EXPECT_EQ(CalcIndexItemSize(calc, 5), 260);
  EXPECT_EQ(CalcKeySize(calc, 6), 40);
  EXPECT_EQ(CalcIndexItemSize(*ByColumns({Item(2, 32, ctString), Item(5, 2, ctInt16)}), 6), 38);
  EXPECT_EQ(CalcKeySize(TQdbSortDef(u"Empty"), 6), 0);
}

TEST_F(SortDef, LevelKeySizeOfVariableTextLevels) {
  const auto defPtr = ByColumns({Item(1, 32, ctString), Item(2, 23, ctWideString),
                                 Item(3, 303, ctString), Item(4, 4, ctLongInt)});
  TQdbSortDef& def = *defPtr;
  def.IsVarSize = true;
  // The used bytes are indicator, length count and characters. 01 03 41 42 43 gives 1 + 1 + 3 = 5,
  // and the padding behind is not counted. Wide text has a 2-byte count of 2-byte characters: 1 +
  // 2 + 2 * 2 = 7. A null ends after its indicator. A size of 257 with indicator still has a
  // one-byte count, 303 has a two-byte one.
  struct {
    const char* what;
    std::vector<uint8_t> key;
    int level;
    bool hasNullByte;
    int32_t size;
    int32_t expected;
  } const cases[] = {
      {"null text", FromHex("00 05 41"), 1, true, 32, 1},
      {"byte-counted text", FromHex("01 03 41 42 43 00 00"), 1, true, 32, 5},
      {"without indicator", FromHex("03 41 42 43"), 1, false, 31, 4},
      {"257 bytes with indicator", FromHex("01 02 41 42"), 1, true, 257, 4},
      {"wide text", FromHex("01 02 00 41 00 42 00"), 2, true, 23, 7},
      {"word-counted text", FromHex("01 02 00 41 42"), 3, true, 303, 5},
      {"fixed level", FromHex("01 02 03 04"), 4, false, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CalcLevelKeySize(c.key, def, c.level, c.hasNullByte, 6, c.size), c.expected);
  }
  // A stored length reaching past the key is a damaged index, never a read past it.
  const std::vector<uint8_t> damaged = FromHex("01 FF 41");
  // The count FF claims 255 characters, so the level would take 1 + 1 + 255 = 257 bytes of a
  // 3-byte key.
  EXPECT_THROW(CalcLevelKeySize(damaged, def, 1, true, 6, 32), EQdbEngine);
  // With fixed sizes the level's declared 32 is returned without looking at the key, so the same
  // bytes raise nothing.
  def.IsVarSize = false;
  EXPECT_EQ(CalcLevelKeySize(damaged, def, 1, true, 6, 32), 32);
}

TEST(IndexKey, ClearAndCopy) {
  std::vector<uint8_t> item = FromHex("01 02 03 04 05 06");
  ClearIndexKey(item);
  EXPECT_EQ(item, FromHex("01 02 03 04 00 00"));
  // Filled with AA so that a byte the copy misses would differ from item.
  std::vector<uint8_t> dest(6, 0xAA);
  CopyIndexKey(dest, item, 6);
  EXPECT_EQ(dest, item);
  // Both buffers hold 6 bytes, one too few for the requested 7.
  EXPECT_THROW(CopyIndexKey(dest, item, 7), EListError);
}

}  // namespace
