#pragma once
// The fixed-size records that clients and the flat engine interface pass by reference, and
// that the remote session sends field by field. Character slots are UTF-16, zero-terminated
// within the slot (their size counts the terminator). The field description of a column is
// TQdbFieldSpec (engine/storage/relations/QdbFieldDescription.h), the key description TQdbKeySpec
// (engine/storage/definitions/QdbDefinitions.h), the usage of a table the image of
// TQdbTableUsage (engine/storage/locking/QdbLocks.h).
//
// Where a record also travels as one block of bytes (a record image, little-endian, each
// slot at its offset), its Image and LoadImage give that form.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The text of a slot: its characters up to the first zero.
std::u16string_view SlotText(std::span<const char16_t> Slot);
// Copies at most Slot.size() - 1 characters of Text into the slot and fills the rest with
// zeros.
void SetSlotText(std::span<char16_t> Slot, std::u16string_view Text);

struct TQdbTableInfo {
  std::array<char16_t, 256> FileName{};
  int16_t Level = 0;
  std::array<char16_t, 41> Language{};  // collation name
  uint8_t EncryptionMethod = 0;         // cipher kind
  int32_t Capacity = 0;
};

struct TQdbCheckSpec {
  // Image: 0 i16 ConstraintType, 2 Name (41 units), 84 SearchCondition (256 units).
  static constexpr size_t kImageSize = 596;

  int16_t ConstraintType = 0;
  std::array<char16_t, 41> Name{};
  std::array<char16_t, 256> SearchCondition{};

  // Bytes beyond the image are ignored; a shorter image leaves the fields it lacks zero.
  void LoadImage(std::span<const uint8_t> Image);
};

struct TQdbIntegrityRuleSpec {
  std::array<char16_t, 41> Name{};
  std::array<char16_t, 45> MasterTable{};
  std::array<char16_t, 256> MasterIndexSpec{};
  std::array<char16_t, 256> IndexSpec{};
  int16_t InsertAction = 0;
  int16_t UpdateAction = 0;
  int16_t DeleteAction = 0;
};

struct TQdbNetParams {
  std::array<char16_t, 256> NetDirs{};
  std::array<char16_t, 256> PrivateDir{};
  uint32_t StationNo = 0;
  std::array<char16_t, 41> StationName{};
  std::array<char16_t, 256> ReadOnlyDirs{};
  int32_t ServerTimeout = 0;  // milliseconds
};

struct TQdbDatabaseInfo {
  // Image: 0 i16 ManagementLevel, 2 i16 EncryptionMethod.
  static constexpr size_t kImageSize = 4;

  int16_t ManagementLevel = 0;
  int16_t EncryptionMethod = 0;

  void LoadImage(std::span<const uint8_t> Image);
};

// The definition of a full-text index of the older kind: a relation column whose relation
// table leads to a dictionary table.
struct TQdbFullTextDefinition {
  // Image (1820 bytes):
  //   0     IndexTable (45 units)        1708  u8 ContraIndexIsAnsi
  //   90    Relation (41 units)          1710  MaskField (41 units)
  //   172   FieldList (256 units)        1792  i32 MaxReference, 1796 i32 WorkStep
  //   684   ExtendedCharSet (256 units)  1800  u8 x 5 UseExistingIndexTable, IncludeNewWords,
  //   1196  ContraIndex (256 units)                   ScanHtml, ScanRTF, MinimalMode
  //                                      1808  i32 RecordsRead, SizeOfIndexTable, SizeOfRelTable
  static constexpr size_t kImageSize = 1820;

  std::array<char16_t, 45> IndexTable{};  // the dictionary table
  std::array<char16_t, 41> Relation{};    // the Relation column that holds the index
  // The names of the columns to index, each followed by a zero character, with one more
  // zero character after the last name.
  std::array<char16_t, 256> FieldList{};
  std::array<char16_t, 256> ExtendedCharSet{};
  std::array<char16_t, 256> ContraIndex{};  // the stop-word list's file name
  bool ContraIndexIsAnsi = false;
  std::array<char16_t, 41> MaskField{};
  int32_t MaxReference = 0;
  int32_t WorkStep = 0;
  bool UseExistingIndexTable = false;
  bool IncludeNewWords = false;
  bool ScanHtml = false;
  bool ScanRTF = false;
  bool MinimalMode = false;
  // Filled on return.
  int32_t RecordsRead = 0;
  int32_t SizeOfIndexTable = 0;
  int32_t SizeOfRelTable = 0;

  // The names of FieldList, read up to the double zero or the end of the slot.
  std::vector<std::u16string> FieldNames() const;
  // Writes the names into FieldList in its form; false (and FieldList unchanged) when they
  // do not fit the slot.
  bool SetFieldNames(std::span<const std::u16string> Names);

  std::vector<uint8_t> Image() const;
  void LoadImage(std::span<const uint8_t> Image);
};

struct TQdbFullTextSearch {
  // Image (1636 bytes): 0 IndexTable (45 units), 90 RelationList (256), 602 Expression
  // (256), 1114 ExtendedCharSet (256), 1626 Operators (4), 1634 i16 Mask.
  static constexpr size_t kImageSize = 1636;

  std::array<char16_t, 45> IndexTable{};
  std::array<char16_t, 256> RelationList{};
  std::array<char16_t, 256> Expression{};
  std::array<char16_t, 256> ExtendedCharSet{};
  std::array<char16_t, 4> Operators{};
  int16_t Mask = 0;

  std::vector<uint8_t> Image() const;
};

struct TQdbFullTextIndexSpec {
  std::array<char16_t, 41> Name{};
  std::array<char16_t, 1024> Fields{};
  std::array<char16_t, 1024> Separators{};
  std::array<char16_t, 41> Dictionary{};
};
