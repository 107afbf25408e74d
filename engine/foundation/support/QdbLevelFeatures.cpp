/*
 * Builds one feature record per table level at compile time and answers a level by clamping it and
 * indexing the resulting array. Index and level are the same number, so the array has to stay in
 * ascending order without gaps.
 */
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

constexpr TQdbLevelFeatures Features(int16_t level) {
  TQdbLevelFeatures f{};
  f.Level = level;
  // Equality, not a lower bound: level 0, used for unknown levels, must not turn read only.
  f.ReadOnly = level == 1;
  f.OemCharset = level == 1;
  f.TableCollation = level >= 3;
  f.WideDataTypes = level >= 3;
  f.LongIdentifiers = level >= 4;
  f.DefaultValues = level >= 4;
  f.NullValues = level >= 4;
  f.FineTimePrecision = level >= 4;
  f.NamedIndexes = level >= 4;
  f.StrongEncryption = level >= 4;
  f.CaseSensitivePasswords = level >= 4;
  f.ClassicEncryption = level < 5;
  f.SchemaBlock = level >= 5;
  f.BPlusDataFile = level >= 5;
  f.LeadingNullIndicator = level >= 6;
  f.ColumnCollations = level >= 6;
  f.VarSizeIndexKeys = level >= 6;
  f.FullTextSeparators = level >= 6;
  f.WidePasswords = level >= 6;
  f.MaxStringLength = level >= 4 ? 32764 : 255;
  f.MaxEnumValues = level >= 6 ? 255 : 15;
  f.MaxEnumValueLength = level >= 6 ? 40 : 20;
  f.IndexLevels = level >= 4 ? 256 : 10;
  f.MaxIndexExpressionLength = level >= 4 ? 255 : 40;
  f.MaxIndexSize = level >= 4 ? 32767 : 512;
  f.ColumnSlots = level >= 4 ? 50 : 15;
  // The highest level is tested first: 6 gives ".qdbi", 4 and 5 give ".ind", and lower levels have
  // no extension.
  f.IndexExtension = level >= 6 ? u".qdbi" : level >= 4 ? u".ind" : u"";
  f.FullTextExtension = level >= 6 ? u".qdbf" : u".ift";
  f.MemoExtension = level >= 6 ? u".qdbm" : u".mmo";
  f.BlobExtension = level >= 6 ? u".qdbb" : u".blb";
  return f;
}

// Level 0 stands for any level below the known ones.
constexpr TQdbLevelFeatures kFeatures[] = {Features(0), Features(1), Features(2), Features(3),
                                           Features(4), Features(5), Features(6)};

}  // namespace

const TQdbLevelFeatures& LevelFeatures(int Level) {
  // Both bounds are applied before indexing, so -3 reads entry 0 and 9 reads entry 6 instead of
  // running off the array.
  if (Level < kQdbLowestTableLevel) Level = 0;
  if (Level > kQdbHighestTableLevel) Level = kQdbHighestTableLevel;
  return kFeatures[Level];
}
