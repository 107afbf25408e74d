#pragma once
// Sort definitions: the order of an index or of a relation, either by column levels or by one
// calculated key; with their definition text, their 50-byte stored form, the comparisons
// that decide whether one order serves another, and the routines that size, clear and copy
// index items (a 32-bit record number followed by the key bytes).
//
// Stored form (older index-file and table-file formats), always 50 bytes, little-endian:
//   calculated:  i16 -1, i16 key size, u8 column type of the key; byte 5 a count (at most
//                44) of the Ansi (code page 1252) characters of the source text that follow
//                from byte 6; the bytes after them carry no meaning.
//   by columns:  up to 10 entries of 5 bytes: i16 column number (bit 15 set for a descending
//                level), i16 key size, u8 column type. With fewer than 10 levels one end entry
//                follows: i16 0, i16 0, u8 0xFF for a unique definition or 0 otherwise; zero
//                entries fill the rest.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbColumnTypes.h"

class TQdbColumnDefs;

// An index item: DateiVerweis, the 32-bit little-endian record number (0 = none), followed by
// the key bytes; TQdbLongIndexInfo is an item buffer being filled, PQdbLongIndexInfo an item
// being read.
using TQdbLongIndexInfo = std::span<uint8_t>;
using PQdbLongIndexInfo = std::span<const uint8_t>;

// The record number of an item (an item shorter than 4 bytes raises ERangeError). (Inline:
// every index step reads it.)
inline int32_t DateiVerweis(PQdbLongIndexInfo Item) { return TvnMemory::ReadInt32(Item, 0); }
inline void SetDateiVerweis(TQdbLongIndexInfo Item, int32_t RecordNo) { TvnMemory::WriteInt32(Item, 0, RecordNo); }

// One level of a sort definition.
struct TQdbSortItem {
  uint8_t ColumnType = 0;
  int16_t ColumnNo = 0;  // counting from 1; 0 for a calculated key
  int16_t Size = 0;      // key bytes of the level
  bool Descending = false;
};

constexpr int kMaxSortLevels = 256;
constexpr int kSortVectorSize = 50;
constexpr int kSortVectorMaxLevels = 10;
constexpr int kSortVectorMaxSource = 44;

using TQdbSortVector = std::array<uint8_t, kSortVectorSize>;

// Makes the calculation of a calculated key read from a stored form, for a table level.
using TQdbCreateIndexCalculation =
    std::function<std::unique_ptr<TQdbCalculation>(const std::u16string& Source, int16_t Level)>;

class TQdbSortDef : public TQdbNamedDef {
public:
  // No levels yet (the relation fills them from the definition text).
  TQdbSortDef(std::u16string Name, std::u16string Source, bool Unique, bool Calculated);
  // A calculated definition owning Calculation; no levels yet.
  TQdbSortDef(std::u16string Name, std::unique_ptr<TQdbCalculation> Calculation, bool Unique);
  explicit TQdbSortDef(std::u16string Name);
  ~TQdbSortDef() override;

  // Name, flags, levels, item size and a clone of the calculation; not the source text.
  std::unique_ptr<TQdbNamedDef> Clone() const override;
  std::unique_ptr<TQdbSortDef> CloneSortDef() const;

  // Not calculated, no levels, no calculation.
  void Clear();
  void SetCalculation(std::unique_ptr<TQdbCalculation> Calculation);
  TQdbCalculation* Calculation() const { return FCalculation.get(); }
  // The calculation's source when there is one, else the definition text.
  std::u16string GetSource() const;
  void SetSource(std::u16string Value) { FSource = std::move(Value); }

  int LevelCount() const { return FLevelCount; }
  // EQdbEngine 61 for a count outside 0 to 256; new levels start empty.
  void SetLevelCount(int Count);
  // Appends a level; EQdbEngine 61 when 256 levels are in use.
  void AddLevel(const TQdbSortItem& Item);
  // Level Index (0-based, below LevelCount); EListError otherwise. (Inline: every key
  // comparison reads its levels.)
  const TQdbSortItem& Level(int Index) const {
    if (Index < 0 || Index >= FLevelCount) RaiseLevelIndex(Index);
    return FItems[size_t(Index)];
  }
  TQdbSortItem& Level(int Index) {
    if (Index < 0 || Index >= FLevelCount) RaiseLevelIndex(Index);
    return FItems[size_t(Index)];
  }
  // True when a level orders by column ColumnNo.
  bool HasLevelOn(int ColumnNo) const {
    for (int l = 0; l < FLevelCount; ++l)
      if (FItems[size_t(l)].ColumnNo == ColumnNo) return true;
    return false;
  }

  // The definition text (see the implementation for the forms Readable, FieldNumbers and
  // WithSize 0, 1, 2 give).
  std::u16string CalcSpecification(const TQdbColumnDefs& ColumnDefs, bool Readable,
                                   bool FieldNumbers, int WithSize, bool Reverse) const;
  // True when this order serves the order IndexDef asks for; Reverse tells that it serves it
  // read backwards (only with AllowReverse).
  bool Covers(const TQdbSortDef& IndexDef, bool AllowReverse, bool& Reverse) const;
  // SortDefsEqual; Reverse is always false.
  bool Equals(const TQdbSortDef& IndexDef, bool AllowReverse, bool& Reverse) const;

  // The stored form. More than 10 column levels do not fit it: EQdbEngine 61.
  void GetVectorData(TQdbSortVector& VectorData) const;
  // Reads the stored form; a calculated key's calculation comes from CreateIndexCalculation
  // with Level. A calculated form keeps IsUnique as it was (the form does not store it). A
  // source count above 44 raises EQdbEngine 28 naming the definition (a table header's
  // reader reports 134), leaving the definition as it was.
  void SetVectorData(const TQdbSortVector& VectorData,
                     const TQdbCreateIndexCalculation& CreateIndexCalculation, int16_t Level);

  bool IsUnique = false;
  bool IsVarSize = false;  // text levels occupy only their used bytes in a key
  bool IsCalculated = false;
  int32_t FSize = 4;       // item size kept for the definition (the record number alone)

private:
  TQdbSortDef(const TQdbSortDef& Source);
  [[noreturn]] static void RaiseLevelIndex(int Index);

  std::u16string FSource;
  int FLevelCount = 0;
  std::array<TQdbSortItem, kMaxSortLevels> FItems{};
  std::unique_ptr<TQdbCalculation> FCalculation;
};

// Same flags and level count; calculated: the same source text; else every level alike.
bool SortDefsEqual(const TQdbSortDef& Def1, const TQdbSortDef& Def2);
// False for a calculated definition; true when a level uses ColumnNo.
bool SortDefUsesColumn(const TQdbSortDef& SortDef, int ColumnNo);
// Calculated: the key's size from table level 6 on, 256 below; else the sum of level sizes.
int32_t CalcKeySize(const TQdbSortDef& SortDef, int16_t Level);
// CalcKeySize + 4 for the record number in front of the key.
int32_t CalcIndexItemSize(const TQdbSortDef& SortDef, int16_t Level);
// The bytes that a text level of a variable-size definition occupies at the start of Key (its
// used bytes).
int32_t CalcTextLevelKeySize(std::span<const uint8_t> Key, const TQdbSortDef& SortDef, const TQdbSortItem& Item,
                             bool HasNullByte, int16_t Level, int32_t Size);
// The bytes that level LevelIndex (counting from 1) occupies at the start of Key, which holds
// the rest of the key from that level on. A stored length that reaches past Key raises
// EQdbEngine 95 (a damaged index). (Inline: every key comparison sizes its levels.)
inline int32_t CalcLevelKeySize(std::span<const uint8_t> Key, const TQdbSortDef& SortDef, int LevelIndex,
                                bool HasNullByte, int16_t Level, int32_t Size) {
  const TQdbSortItem& item = SortDef.Level(LevelIndex - 1);
  if (!SortDef.IsVarSize || (item.ColumnType != ctString && item.ColumnType != ctWideString)) return item.Size;
  return CalcTextLevelKeySize(Key, SortDef, item, HasNullByte, Level, Size);
}
// Zeroes an item after its leading record number.
void ClearIndexKey(std::span<uint8_t> Item);
// Copies Source into Dest; both must hold ItemSize bytes (EListError otherwise).
void CopyIndexKey(std::span<uint8_t> Dest, std::span<const uint8_t> Source, size_t ItemSize);
