#pragma once
// What each table format level allows, in one place: the value types, the storage layers, the
// catalogue, the query layers and the dataset components ask LevelFeatures(level) by the
// feature's name instead of comparing the level with a number, so a feature's levels are
// stated once and read where the rule is.
//
// Levels 1 to 6 are the stored formats; level 1 files are read only, levels 1 to 4 keep the
// legacy header, levels 5 and 6 the schema block, and level 6 adds collations, wide texts and
// the leading null indicator.
#include <cstdint>
#include <string_view>

// A kind of file's extension for an ordinary table and for a relation table (the tables that
// hold a relation column's items), which below level 6 keep files of their own extensions.
struct TQdbFileExtension {
  std::u16string_view Table;
  std::u16string_view RelationTable;
  constexpr std::u16string_view Of(bool relationTable) const { return relationTable ? RelationTable : Table; }
};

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
  bool FullTextIndexes;       // full-text index files (below: searches through relation columns)
  bool EncryptedIndexFiles;   // index files page through the table's cryptor
  bool FullTextSeparators;    // a full-text index stores its own, configurable separators
  bool FullTextColumnMasks;   // a full-text item names its columns (and a frequency byte will do)
  bool WidePasswords;         // stored passwords are encoded from UTF-16
  bool SqlExpressions;        // checks and calculations are SQL (column names in brackets), a
                              // procedural one marked by a leading "@"; below: all procedural,
                              // column names in braces
  bool Constraints;           // a table keeps candidate keys, checks and integrity rules
  bool KeyFieldImages;        // an index key holds a plain column's field image byte for byte,
                              // ordered as the column compares: a value is read from the key
  bool EnumIdentifiers;       // enumeration values are identifiers (a longer one is an invalid
                              // identifier, not an unsupported length)
  bool NamedRelationTables;   // a relation column's table file is named after its table
                              // ("table!rel_column" with the data extension); below: "column.rel"
  bool DatesWithoutNullByte;  // date and date-time fields keep null in their value, no null byte
  bool TypedCalculatedKeys;   // a calculated index key keeps its result's type (nullable, texts up
                              // to 256 bytes, whole numbers); below: a 255-character text, a
                              // float or a 64-bit whole number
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
  TQdbFileExtension DataExtension;    // of the table's own file
  TQdbFileExtension LockExtension;    // of the sessions' lock file
  TQdbFileExtension MoveExtension;    // of the file that records moved records
  TQdbFileExtension RedoLogExtension; // of a transaction's redo log
};

constexpr int16_t kQdbLowestTableLevel = 1;
constexpr int16_t kQdbHighestTableLevel = 6;

// Each feature with the levels that have it.
constexpr TQdbLevelFeatures QdbLevelFeaturesOf(int16_t level) {
  TQdbLevelFeatures f{};
  f.Level = level;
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
  f.FullTextIndexes = level >= 4;
  f.EncryptedIndexFiles = level >= 6;
  f.FullTextSeparators = level >= 6;
  f.FullTextColumnMasks = level >= 6;
  f.WidePasswords = level >= 6;
  f.SqlExpressions = level >= 5;
  f.Constraints = level >= 4;
  f.KeyFieldImages = level >= 6;
  f.EnumIdentifiers = level >= 6;
  f.NamedRelationTables = level >= 6;
  f.DatesWithoutNullByte = level >= 6;
  f.TypedCalculatedKeys = level >= 6;
  f.MaxStringLength = level >= 4 ? 32764 : 255;
  f.MaxEnumValues = level >= 6 ? 255 : 15;
  f.MaxEnumValueLength = level >= 6 ? 40 : 20;
  f.IndexLevels = level >= 4 ? 256 : 10;
  f.MaxIndexExpressionLength = level >= 4 ? 255 : 40;
  f.MaxIndexSize = level >= 4 ? 32767 : 512;
  f.ColumnSlots = level >= 4 ? 50 : 15;
  f.IndexExtension = level >= 6 ? u".qdbi" : level >= 4 ? u".ind" : u"";
  f.FullTextExtension = level >= 6 ? u".qdbf" : u".ift";
  f.MemoExtension = level >= 6 ? u".qdbm" : u".mmo";
  f.BlobExtension = level >= 6 ? u".qdbb" : u".blb";
  f.DataExtension = level >= 6 ? TQdbFileExtension{u".qdbt", u".qdbt"} : TQdbFileExtension{u".dat", u".rel"};
  f.LockExtension = level >= 6 ? TQdbFileExtension{u".qdbl", u".qdbl"} : TQdbFileExtension{u".net", u".rnt"};
  f.MoveExtension = level >= 6 ? TQdbFileExtension{u".qdbv", u".qdbv"} : TQdbFileExtension{u".mov", u".rmv"};
  f.RedoLogExtension = level >= 6 ? TQdbFileExtension{u".qdbr", u".qdbr"} : TQdbFileExtension{u".tra", u".rtr"};
  return f;
}

// Level 0 stands for any level below the known ones.
inline constexpr TQdbLevelFeatures kQdbLevelFeatures[] = {
    QdbLevelFeaturesOf(0), QdbLevelFeaturesOf(1), QdbLevelFeaturesOf(2), QdbLevelFeaturesOf(3),
    QdbLevelFeaturesOf(4), QdbLevelFeaturesOf(5), QdbLevelFeaturesOf(6)};

constexpr bool IsKnownTableLevel(int Level) {
  return Level >= kQdbLowestTableLevel && Level <= kQdbHighestTableLevel;
}

// The features of a table level. A level above the known ones answers the highest level's
// features; one below them (a file not yet opened) answers level 0, which allows none of the
// levels' features and is neither read only nor OEM. Callers check a file's level with
// IsKnownTableLevel where they read it. Inline: key comparisons and field access ask it for every value.
inline const TQdbLevelFeatures& LevelFeatures(int Level) {
  if (Level < kQdbLowestTableLevel) Level = 0;
  if (Level > kQdbHighestTableLevel) Level = kQdbHighestTableLevel;
  return kQdbLevelFeatures[Level];
}
