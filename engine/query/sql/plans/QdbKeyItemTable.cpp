/*
 * Keeps the sorted key items of a relation in memory and answers key ranges with record numbers.
 * Build scans the relation into one byte array, sorts the items' numbers rather than the items,
 * and maps key bytes to positions. A caller makes its bounds with KeyItem and passes them to
 * RecordsBetween or RecordsOfKey, which expect a finished Build. Sort and searches share one
 * order: collation keys where every item has one, otherwise the compiled comparison.
 */
#include "engine/query/sql/plans/QdbKeyItemTable.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/relations/QdbRelation.h"

void TQdbKeyRecord::MakeItem(TQdbRelation& Relation, const TQdbSortDef& Def,
                             std::span<const TQdbDataValue> LevelValues, int32_t RecNo, std::span<uint8_t> Item) {
  const size_t size = size_t(Relation.GetRecordSize());
  if (FRelation != &Relation || FBlank.size() != size || FColumnCount != Relation.GetColumnCount()) {
    // Reset first, so that an InitRecord that throws leaves no half-made blank that the next call
    // would take as ready.
    FRelation = nullptr;
    FBlank.assign(size, 0);
    Relation.InitRecord(FBlank, false);
    FRelation = &Relation;
    FColumnCount = Relation.GetColumnCount();
  }
  // Starting from the blank removes the values of the previous key; levels without a given value
  // keep the blank's contents.
  FRecord = FBlank;
  for (int i = 0; i < Def.LevelCount() && size_t(i) < LevelValues.size(); ++i) {
    const int16_t column = Def.Level(i).ColumnNo;
    const TQdbEngineResult result =
        Relation.SetValue(FRecord, column, LevelValues[size_t(i)], Relation.GetColumnDef(column)->DataType);
    if (result.Failed()) RaiseEngineResult(Relation.Services(), result);
  }
  Relation.CalcIndexInfo(FRecord, Def, RecNo, Item);
}

// Members are initialised in the order of their declaration, so FKeyOrder and FItemSize come after
// FDef has taken over Def.
TQdbKeyItemTable::TQdbKeyItemTable(TQdbRelation& Relation, std::unique_ptr<TQdbSortDef> Def)
    : FRelation(Relation),
      FDef(std::move(Def)),
      FKeyOrder(std::make_unique<TQdbKeyOrder>(Relation)),
      FItemSize(size_t(std::max<int32_t>(FDef->FSize, 4))) {
  FKeyOrder->Compile(*FDef);
}

TQdbKeyItemTable::~TQdbKeyItemTable() = default;

void TQdbKeyItemTable::Build(TQdbAccessor& Accessor) {
  Clear();
  // The relation's columns as they are at this build.
  FKeyOrder->Compile(*FDef);
  Accessor.SetAccess(TQdbAccessor::kRecordNoAccess, false);
  // Only RecordNotFound ends the scan; another failure raises, and FBuilt then stays false.
  for (TQdbEngineResult step = Accessor.First(); !step.Is(TQdbEngineCode::RecordNotFound); step = Accessor.Next()) {
    if (step.Failed()) RaiseEngineResult(Accessor.Services(), step);
    TQdbConstRecordBytes record;
    if (const TQdbEngineResult read = Accessor.ReadRecordBytes(record); read.Failed())
      RaiseEngineResult(Accessor.Services(), read);
    const size_t at = FArena.size();
    // Growing the array may move it, so views of its bytes are taken for the map only after the
    // scan.
    FArena.resize(at + FItemSize, 0);
    FRelation.CalcIndexInfo(record, *FDef, Accessor.RecordNo(), std::span(FArena).subspan(at, FItemSize));
  }
  // With items of 24 bytes, an array of 72 bytes gives three items, numbered 0 to 2.
  FOrder.resize(FArena.size() / FItemSize);
  for (uint32_t i = 0; i < FOrder.size(); ++i) FOrder[i] = i;
  if (MakeCollationKeys()) {
    // Equal keys in the order of their record numbers, as the comparison orders them.
    std::sort(FOrder.begin(), FOrder.end(), [this](uint32_t a, uint32_t b) {
      const std::string_view x = CollationKey(a), y = CollationKey(b);
      return x != y ? x < y : DateiVerweis(Item(a)) < DateiVerweis(Item(b));
    });
  } else {
    std::sort(FOrder.begin(), FOrder.end(), [this](uint32_t a, uint32_t b) { return Less(Item(a), Item(b)); });
  }
  FPositionOfKey.reserve(FOrder.size());
  // emplace keeps the first entry, so items with identical key bytes map to the lowest of their
  // positions.
  for (size_t at = 0; at < FOrder.size(); ++at) FPositionOfKey.emplace(KeyBytes(Item(FOrder[at])), at);
  FBuilt = true;
}

// All or nothing: one item without a collation key discards those already made, and the empty
// FCollationKeyStart tells RecordsOfKey to use the comparison. Keys of 3 and 5 bytes give the
// starts 0, 3 and 8; the closing entry also keeps the list from being empty for an empty relation.
bool TQdbKeyItemTable::MakeCollationKeys() {
  const uint32_t count = uint32_t(FOrder.size());
  FCollationKeyStart.reserve(size_t(count) + 1);
  for (uint32_t i = 0; i < count; ++i) {
    FCollationKeyStart.push_back(uint32_t(FCollationKeys.size()));
    if (!FKeyOrder->AppendCollationKey(Item(i), FCollationKeys)) {
      FCollationKeys = {};
      FCollationKeyStart = {};
      return false;
    }
  }
  FCollationKeyStart.push_back(uint32_t(FCollationKeys.size()));
  return true;
}

std::string_view TQdbKeyItemTable::CollationKey(uint32_t Index) const {
  return std::string_view(FCollationKeys).substr(FCollationKeyStart[Index],
                                                 FCollationKeyStart[Index + 1] - FCollationKeyStart[Index]);
}

void TQdbKeyItemTable::Clear() {
  FBuilt = false;
  FPositionOfKey = {};
  FCollationKeys = {};
  FCollationKeyStart = {};
  FArena = {};
  FOrder = {};
}

void TQdbKeyItemTable::KeyItem(std::span<const TQdbDataValue> LevelValues, int32_t RecNo, std::span<uint8_t> Item) {
  FKeyRecord.MakeItem(FRelation, *FDef, LevelValues, RecNo, Item);
}

void TQdbKeyItemTable::RecordsBetween(std::span<const uint8_t> First, std::span<const uint8_t> Last,
                                      std::vector<int32_t>& Records) const {
  Records.clear();
  // The range begins at the first item not below First and ends before the first item above Last.
  // If Last is below First, it is empty.
  const auto first = std::partition_point(FOrder.begin(), FOrder.end(), [&](uint32_t i) { return Less(Item(i), First); });
  const auto last = std::partition_point(first, FOrder.end(), [&](uint32_t i) { return !Less(Last, Item(i)); });
  for (auto at = first; at != last; ++at) Records.push_back(DateiVerweis(Item(*at)));
}

void TQdbKeyItemTable::RecordsOfKey(std::span<const uint8_t> First, std::span<const uint8_t> Last,
                                    std::vector<int32_t>& Records) {
  const bool byCollationKeys = !FCollationKeyStart.empty();
  const auto found = FPositionOfKey.find(KeyBytes(First));
  size_t first = 0, last = 0;
  if (found != FPositionOfKey.end()) {
    // The items of the key stand together in item order, the one found among them.
    first = found->second;
    last = first + 1;
    // Keys of different bytes can compare equal and stand among each other by record number, so
    // the search widens in both directions from the item found.
    if (byCollationKeys) {
      const std::string_view key = CollationKey(FOrder[first]);
      while (first > 0 && CollationKey(FOrder[first - 1]) == key) --first;
      while (last < FOrder.size() && CollationKey(FOrder[last]) == key) ++last;
    } else {
      while (first > 0 && !Less(Item(FOrder[first - 1]), First)) --first;
      while (last < FOrder.size() && !Less(Last, Item(FOrder[last]))) ++last;
    }
  } else {
    FSearchedKey.clear();
    // No item has these very bytes, but one may still collate equal. Without a collation key for
    // the searched key, the range search by comparison answers instead.
    if (!byCollationKeys || !FKeyOrder->AppendCollationKey(First, FSearchedKey)) {
      RecordsBetween(First, Last, Records);
      return;
    }
    const std::string_view key = FSearchedKey;
    const auto below = [&](uint32_t i) { return CollationKey(i) < key; };
    // A binary search finds the first item not below the key. If none equals it, first and last
    // stay the same and Records ends up empty.
    first = size_t(std::partition_point(FOrder.begin(), FOrder.end(), below) - FOrder.begin());
    for (last = first; last < FOrder.size() && CollationKey(FOrder[last]) == key;) ++last;
  }
  Records.clear();
  for (size_t at = first; at < last; ++at) Records.push_back(DateiVerweis(Item(FOrder[at])));
}

// The item must have at least four bytes, or the unsigned length would wrap. The result is a view
// and lasts only as long as the item's bytes.
std::string_view TQdbKeyItemTable::KeyBytes(std::span<const uint8_t> Item) {
  return {reinterpret_cast<const char*>(Item.data()) + 4, Item.size() - 4};
}

std::span<const uint8_t> TQdbKeyItemTable::Item(uint32_t Index) const {
  return std::span(FArena).subspan(size_t(Index) * FItemSize, FItemSize);
}

bool TQdbKeyItemTable::Less(std::span<const uint8_t> X, std::span<const uint8_t> Y) const {
  bool unique = true;
  return FKeyOrder->Less(X, Y, unique, 0);
}
