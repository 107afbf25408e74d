/*
 * Compares the answers of LevelFeatures with a table of expected values written out by hand. Each
 * row holds one level's flags, limits and file extensions, and one test checks them member by
 * member. Because the rows repeat the values instead of deriving them from level comparisons, a
 * changed threshold in the features shows up as a mismatch. A second test covers levels outside
 * the known range, which have no row of their own.
 */
#include "engine/foundation/support/QdbLevelFeatures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The features per level, written out row by row as the formats define them.
struct LevelRow {
  // Rows fill these members by position, so their order is part of the table: two flags swapped
  // here still compile, but each row's values would then be read under the wrong names.
  int16_t level;
  bool readOnly, oem, tableCollation, wideTypes, longIds, defaults, nulls, fineTime, namedIndexes,
      strong, caseSensitive, classic, schemaBlock, bplus, leadingNull, columnCollations, varKeys, ftIndexes, encIndexes, ftSeparators, ftMasks, widePasswords,
      sqlExpressions, constraints, keyImages, enumIds, namedRelTables, datesNoNullByte, typedCalcKeys;
  int32_t maxString, enumValues, enumLength;
  int16_t indexLevels;
  // Limit on the characters of an index expression, then on the bytes of one key; both are
  // int32_t, so a swap of the two would go unnoticed by the compiler.
  int32_t expressionLength, indexSize;
  int16_t slots;
  std::u16string_view index, fullText, memo, blob;
  // Ordinary and relation table: data file, lock file, record-move file, redo log.
  std::u16string_view data, relData, lock, relLock, move, relMove, redo, relRedo;
};

// Reading down the rows shows where each step lies. Level 2 differs from 1 only in dropping read
// only and OEM, and level 3 adds the table collation and the wide types. Level 4 raises the string
// and index limits, level 5 trades the classic cipher for the schema block, B+ data file and SQL
// expressions, and level 6 raises the enumeration limits and changes every extension. A new level
// needs a full row here.
constexpr LevelRow kRows[] = {
    // lvl ro     oem    coll   wide   ids    dflt   null   time   named  strg   case   clas   schem  b+     lead   ccoll  varkey ftidx  encidx ftsep  ftmask wpwd   sql    constr keyimg enumid reltbl datenn calckey
    {1, true,  true,  false, false, false, false, false, false, false, false, false, true,  false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
     255, 15, 20, 10, 40, 512, 15, u"", u".ift", u".mmo", u".blb",
     u".dat", u".rel", u".net", u".rnt", u".mov", u".rmv", u".tra", u".rtr"},
    {2, false, false, false, false, false, false, false, false, false, false, false, true,  false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
     255, 15, 20, 10, 40, 512, 15, u"", u".ift", u".mmo", u".blb",
     u".dat", u".rel", u".net", u".rnt", u".mov", u".rmv", u".tra", u".rtr"},
    {3, false, false, true,  true,  false, false, false, false, false, false, false, true,  false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false, false,
     255, 15, 20, 10, 40, 512, 15, u"", u".ift", u".mmo", u".blb",
     u".dat", u".rel", u".net", u".rnt", u".mov", u".rmv", u".tra", u".rtr"},
    {4, false, false, true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  false, false, false, false, false, true,  false, false, false, false, false, true,  false, false, false, false, false,
     32764, 15, 20, 256, 255, 32767, 50, u".ind", u".ift", u".mmo", u".blb",
     u".dat", u".rel", u".net", u".rnt", u".mov", u".rmv", u".tra", u".rtr"},
    {5, false, false, true,  true,  true,  true,  true,  true,  true,  true,  true,  false, true,  true,  false, false, false, true,  false, false, false, false, true,  true,  false, false, false, false, false,
     32764, 15, 20, 256, 255, 32767, 50, u".ind", u".ift", u".mmo", u".blb",
     u".dat", u".rel", u".net", u".rnt", u".mov", u".rmv", u".tra", u".rtr"},
    {6, false, false, true,  true,  true,  true,  true,  true,  true,  true,  true,  false, true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,  true,
     32764, 255, 40, 256, 255, 32767, 50, u".qdbi", u".qdbf", u".qdbm", u".qdbb",
     u".qdbt", u".qdbt", u".qdbl", u".qdbl", u".qdbv", u".qdbv", u".qdbr", u".qdbr"},
};

TEST(QdbLevelFeatures, EachLevelAllowsWhatItsFormatStores) {
  for (const LevelRow& r : kRows) {
    // The checks below print only the values that differ, so the trace adds the level of the row
    // to each failure message.
    SCOPED_TRACE("level " + std::to_string(r.level));
    const TQdbLevelFeatures& f = LevelFeatures(r.level);
    // Checked first because it proves that the lookup reached the entry built for this level; a
    // misplaced array entry would fail here as well as in the flags.
    EXPECT_EQ(f.Level, r.level);
    EXPECT_EQ(f.ReadOnly, r.readOnly);
    EXPECT_EQ(f.OemCharset, r.oem);
    EXPECT_EQ(f.TableCollation, r.tableCollation);
    EXPECT_EQ(f.WideDataTypes, r.wideTypes);
    EXPECT_EQ(f.LongIdentifiers, r.longIds);
    EXPECT_EQ(f.DefaultValues, r.defaults);
    EXPECT_EQ(f.NullValues, r.nulls);
    EXPECT_EQ(f.FineTimePrecision, r.fineTime);
    EXPECT_EQ(f.NamedIndexes, r.namedIndexes);
    EXPECT_EQ(f.StrongEncryption, r.strong);
    EXPECT_EQ(f.CaseSensitivePasswords, r.caseSensitive);
    // This flag runs against the others that depend on a minimum level: it is set up to level 4
    // and cleared from 5 on.
    EXPECT_EQ(f.ClassicEncryption, r.classic);
    EXPECT_EQ(f.SchemaBlock, r.schemaBlock);
    EXPECT_EQ(f.BPlusDataFile, r.bplus);
    EXPECT_EQ(f.LeadingNullIndicator, r.leadingNull);
    EXPECT_EQ(f.ColumnCollations, r.columnCollations);
    EXPECT_EQ(f.VarSizeIndexKeys, r.varKeys);
    EXPECT_EQ(f.FullTextIndexes, r.ftIndexes);
    EXPECT_EQ(f.EncryptedIndexFiles, r.encIndexes);
    EXPECT_EQ(f.FullTextSeparators, r.ftSeparators);
    EXPECT_EQ(f.FullTextColumnMasks, r.ftMasks);
    EXPECT_EQ(f.WidePasswords, r.widePasswords);
    EXPECT_EQ(f.SqlExpressions, r.sqlExpressions);
    EXPECT_EQ(f.Constraints, r.constraints);
    EXPECT_EQ(f.KeyFieldImages, r.keyImages);
    EXPECT_EQ(f.EnumIdentifiers, r.enumIds);
    EXPECT_EQ(f.NamedRelationTables, r.namedRelTables);
    EXPECT_EQ(f.DatesWithoutNullByte, r.datesNoNullByte);
    EXPECT_EQ(f.TypedCalculatedKeys, r.typedCalcKeys);
    // The limits do not all step at the same level: string length, index sizes and slots grow at
    // level 4 (255 to 32764 for strings), the enumeration limits only at level 6 (15 to 255
    // values).
    EXPECT_EQ(f.MaxStringLength, r.maxString);
    EXPECT_EQ(f.MaxEnumValues, r.enumValues);
    EXPECT_EQ(f.MaxEnumValueLength, r.enumLength);
    EXPECT_EQ(f.IndexLevels, r.indexLevels);
    EXPECT_EQ(f.MaxIndexExpressionLength, r.expressionLength);
    EXPECT_EQ(f.MaxIndexSize, r.indexSize);
    EXPECT_EQ(f.ColumnSlots, r.slots);
    // Views compare by their characters, so equal text in separate literals matches; levels 1 to 3
    // expect an empty view.
    EXPECT_EQ(f.IndexExtension, r.index);
    EXPECT_EQ(f.FullTextExtension, r.fullText);
    EXPECT_EQ(f.MemoExtension, r.memo);
    EXPECT_EQ(f.BlobExtension, r.blob);
    // Of(false) picks the ordinary table's extension and Of(true) the relation table's. At level 4
    // these are ".dat" and ".rel"; at level 6 both are ".qdbt", so only the lower rows can reveal
    // a mix-up of the two.
    EXPECT_EQ(f.DataExtension.Of(false), r.data);
    EXPECT_EQ(f.DataExtension.Of(true), r.relData);
    EXPECT_EQ(f.LockExtension.Of(false), r.lock);
    EXPECT_EQ(f.LockExtension.Of(true), r.relLock);
    EXPECT_EQ(f.MoveExtension.Of(false), r.move);
    EXPECT_EQ(f.MoveExtension.Of(true), r.relMove);
    EXPECT_EQ(f.RedoLogExtension.Of(false), r.redo);
    EXPECT_EQ(f.RedoLogExtension.Of(true), r.relRedo);
  }
}

TEST(QdbLevelFeatures, LevelsAboveTheKnownOnesAnswerTheHighestAndBelowThemNoFeature) {
  EXPECT_FALSE(IsKnownTableLevel(0));
  EXPECT_FALSE(IsKnownTableLevel(7));
  // The answer carries the level it was clamped to, 6, and not the 7 that was asked for, so a
  // caller cannot detect an unknown level from the features alone.
  EXPECT_EQ(LevelFeatures(7).Level, 6);
  EXPECT_EQ(LevelFeatures(200).Level, 6);
  // 0 is the value just below the lowest level, and -3 would be a negative array index if it were
  // not clamped first.
  for (int below : {0, -3}) {
    SCOPED_TRACE(below);
    const TQdbLevelFeatures& f = LevelFeatures(below);
    EXPECT_EQ(f.Level, 0);
    // Not level 1: a file not yet opened is neither read only nor OEM.
    EXPECT_FALSE(f.ReadOnly);
    EXPECT_FALSE(f.OemCharset);
    EXPECT_FALSE(f.TableCollation);
    EXPECT_FALSE(f.BPlusDataFile);
    // Level 0 still has usable limits: the string length takes the lower branch and gives the same
    // 255 as levels 1 to 3, not 0.
    EXPECT_EQ(f.MaxStringLength, 255);
  }
}

}  // namespace
