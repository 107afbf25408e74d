#pragma once
// What each table format level allows, in one place: the storage layers, the value types and
// the base table ask LevelFeatures(level) by the feature's name instead of comparing the level
// with a number, so a feature's levels are stated once and read where the rule is.
//
// Levels 1 to 6 are the stored formats; level 1 files are read only, levels 1 to 4 keep the
// legacy header, levels 5 and 6 the schema block, and level 6 adds collations, wide texts and
// the leading null indicator.
#include <cstdint>
#include <string_view>

struct TQdbLevelFeatures {
  int16_t Level;
  bool ReadOnly;              // files are read, never created or written
  bool OemCharset;            // one-byte texts are stored in the OEM code page
  bool TableCollation;        // the table header names a collation
  bool WideDataTypes;         // long integer up to GUID column types
  bool LongIdentifiers;       // names of any printable Latin-1 characters, not only word characters
  bool DefaultValues;         // columns keep a default value
  bool NullValues;            // a nullable field stores null apart from the type's empty value
  bool FineTimePrecision;     // time columns of precision other than 2
  bool NamedIndexes;          // index files named after the table (table!index), a primary index
  bool StrongEncryption;      // ciphers beyond the classic ones (which these levels refuse)
  bool CaseSensitivePasswords; // classic passwords keep their case
  bool ClassicEncryption;     // the classic table cipher is the first classic method
  bool SchemaBlock;           // the schema block (index names included) follows the header
  bool BPlusDataFile;         // the records may be kept in a B+ tree data file
  bool LeadingNullIndicator;  // a field's null indicator precedes its value
  bool ColumnCollations;      // a column may name its own collation
  bool VarSizeIndexKeys;      // text index keys of variable size
  bool FullTextSeparators;    // a full-text index stores its own separators
  bool WidePasswords;         // stored passwords are encoded from UTF-16
  int32_t MaxStringLength;    // longest fixed string column
  int32_t MaxEnumValues;      // values of one enumeration
  int32_t MaxEnumValueLength; // characters of one enumeration value
  int16_t IndexLevels;        // columns of one hierarchical index
  int32_t MaxIndexExpressionLength;
  int32_t MaxIndexSize;       // bytes of one index key
  int16_t ColumnSlots;        // index slots a relation keeps per table
  std::u16string_view IndexExtension;     // of a named index file ("" below named indexes)
  std::u16string_view FullTextExtension;
  std::u16string_view MemoExtension;
  std::u16string_view BlobExtension;
};

constexpr int16_t kQdbLowestTableLevel = 1;
constexpr int16_t kQdbHighestTableLevel = 6;

constexpr bool IsKnownTableLevel(int Level) {
  return Level >= kQdbLowestTableLevel && Level <= kQdbHighestTableLevel;
}

// The features of a table level. A level above the known ones answers the highest level's
// features; one below them (a file not yet opened) answers level 0, which allows none of the
// levels' features and is neither read only nor OEM. Callers check a file's level with
// IsKnownTableLevel where they read it.
const TQdbLevelFeatures& LevelFeatures(int Level);
