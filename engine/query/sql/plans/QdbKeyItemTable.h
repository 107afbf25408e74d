#pragma once
// TQdbKeyItemTable: an index of one relation held in memory for the run of a query plan. It
// keeps the index item (record number and key under its sort definition, as an index file
// of that definition stores it) of every record of the relation, sorted as such a file sorts
// its items, so that the records of a key range come out in the order and number a walk of
// that range in an index file would give them. A join reads its inner relation through one
// where no declared index serves the join: it costs one scan and a sort, writes no file and
// leaves nothing in the catalogue, and goes with the plan.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/values/QdbData.h"

class TQdbAccessor;
class TQdbKeyOrder;
class TQdbRelation;
class TQdbSortDef;

// The record that key items are made in, kept between items: the relation's blank record
// (InitRecord) is made once and copied for each item, which then takes the level values (a
// prepared look-up makes an item at every execution).
class TQdbKeyRecord {
public:
  // The item of the key whose levels of Def hold LevelValues (one per level, each in its
  // column's type) with record number RecNo; EQdbEngine when a value does not fit its column.
  void MakeItem(TQdbRelation& Relation, const TQdbSortDef& Def, std::span<const TQdbDataValue> LevelValues,
                int32_t RecNo, std::span<uint8_t> Item);

private:
  // The relation and the shape of its records the blank record was made for.
  const TQdbRelation* FRelation = nullptr;
  int16_t FColumnCount = 0;
  std::vector<uint8_t> FBlank;
  std::vector<uint8_t> FRecord;
};

class TQdbKeyItemTable {
public:
  // Def: completed for the relation's level (CompleteSortDef), neither calculated nor of
  // descending levels.
  TQdbKeyItemTable(TQdbRelation& Relation, std::unique_ptr<TQdbSortDef> Def);
  ~TQdbKeyItemTable();
  TQdbKeyItemTable(const TQdbKeyItemTable&) = delete;
  TQdbKeyItemTable& operator=(const TQdbKeyItemTable&) = delete;

  const TQdbSortDef& Def() const { return *FDef; }
  size_t ItemSize() const { return FItemSize; }
  bool Built() const { return FBuilt; }

  // The items of every record Accessor reads in record order (its access path is left so);
  // a failure to read raises EQdbEngine.
  void Build(TQdbAccessor& Accessor);
  // Frees the items: the relation may change before the next build.
  void Clear();
  // The item of the key of LevelValues under Def (TQdbKeyRecord::MakeItem).
  void KeyItem(std::span<const TQdbDataValue> LevelValues, int32_t RecNo, std::span<uint8_t> Item);
  // Records := the record numbers of the items from First to Last (both included), in item
  // order.
  void RecordsBetween(std::span<const uint8_t> First, std::span<const uint8_t> Last,
                      std::vector<int32_t>& Records) const;
  // The same for the items of one key, First and Last its items with the lowest and the
  // highest record number: an item of the very same key bytes is found by them, and its
  // neighbours of the same key (under the relation's comparison) around it.
  void RecordsOfKey(std::span<const uint8_t> First, std::span<const uint8_t> Last, std::vector<int32_t>& Records);

private:
  std::span<const uint8_t> Item(uint32_t Index) const;
  // The bytes of an item after its record number.
  static std::string_view KeyBytes(std::span<const uint8_t> Item);
  bool Less(std::span<const uint8_t> X, std::span<const uint8_t> Y) const;
  // The collation key of every item (TQdbKeyOrder::AppendCollationKey), where each has one.
  bool MakeCollationKeys();
  std::string_view CollationKey(uint32_t Index) const;

  TQdbRelation& FRelation;
  std::unique_ptr<TQdbSortDef> FDef;
  // The relation's order of items under FDef, compiled once for the sort and the searches.
  std::unique_ptr<TQdbKeyOrder> FKeyOrder;
  size_t FItemSize;
  bool FBuilt = false;
  // The items one after the other, and their numbers in item order.
  std::vector<uint8_t> FArena;
  std::vector<uint32_t> FOrder;
  // The position in FOrder of an item of each key's bytes (the bytes of FArena): the
  // comparison holds two keys of the same bytes equal, texts of different bytes may be too.
  std::unordered_map<std::string_view, size_t> FPositionOfKey;
  // Where the order is a text's under a system locale: the collation keys of the items one
  // after the other and where each begins (one more for the end). They order the items as
  // the comparison does, so the sort and the searches of one key compare bytes and ask the
  // collation once per item (and once per key searched whose bytes no item has), not once
  // per comparison.
  std::string FCollationKeys;
  std::vector<uint32_t> FCollationKeyStart;
  std::string FSearchedKey;
  TQdbKeyRecord FKeyRecord;
};
