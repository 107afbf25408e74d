#pragma once
// TQdbAccessorSet: record accessors of a catalogue, at most one per relation index, with an
// order of the relations (a vector of relation indexes, entries beyond the count 0) and a
// primary relation. The catalogue's default set holds the default accessor of every open
// relation; the engine language and SQL build further sets for their evaluation contexts.
//
// A set owns the accessors given to it with AddAccessor (unique_ptr); an accessor lent with
// LendAccessor stays its owner's and is only forgotten.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/support/QdbCommon.h"

class TQdbAccessor;
class TQdbCatalog;
class TQdbStack;

class TQdbAccessorSet {
public:
  TQdbAccessorSet(TQdbCatalog& Catalog, bool IsDefault);
  // A set that is not the default one, holding Accessor.
  static std::unique_ptr<TQdbAccessorSet> CreateWithAccessor(TQdbCatalog& Catalog,
                                                             std::unique_ptr<TQdbAccessor> Accessor);
  ~TQdbAccessorSet();
  TQdbAccessorSet(const TQdbAccessorSet&) = delete;
  TQdbAccessorSet& operator=(const TQdbAccessorSet&) = delete;

  TQdbCatalog& Catalog() const { return FCatalog; }
  bool IsDefault() const { return FDefault; }
  int32_t AccessorCount() const { return FAccessorCount; }
  TQdbRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  int16_t PrimaryRltnHdl() const;
  // The primary slot's accessor; nullptr when the primary index is not positive.
  TQdbAccessor* PrimaryAccessor() const;
  const TQdbRltnIdxVector& RltnIdxVector() const { return FRltnIdxVector; }
  // The relation indexes of the first AccessorCount vector entries.
  TQdbRltnIdxSet RltnIdxSet() const;

  // Puts the accessor into the slot of its relation's index (an accessor there before is
  // deleted first) and appends the index to the order; the first one becomes primary.
  void AddAccessor(std::unique_ptr<TQdbAccessor> Accessor);
  void LendAccessor(TQdbAccessor& Accessor);
  // Takes the index out of the order (later entries move down) and frees (or forgets) its
  // accessor; the primary index stays as it is.
  void DeleteAccessor(TQdbRltnIdx RltnIdx);
  // Frees the owned accessors and forgets the lent ones; count and primary 0.
  void Clear();
  // Empties every slot; count 0.
  void ForgetAll();
  // (Inline: every row a plan finds asks for its relations' accessors.)
  TQdbAccessor* GetAccessor(TQdbRltnIdx RltnIdx) const {
    return RltnIdx >= 1 && RltnIdx <= kMaxRltnIdx ? FAccessors[size_t(RltnIdx)].Accessor : nullptr;
  }
  // The accessor of order position Index (0-based).
  TQdbAccessor* GetAccessorAt(int Index) const;
  // Clear, then a new accessor tagged AccessorTag for every relation that has a default
  // accessor in the catalogue, moved to its first record; PrimaryRltnIdx becomes primary.
  void Populate(TQdbRltnIdx PrimaryRltnIdx, const std::u16string& AccessorTag);
  // Each accessor takes over the state of the catalogue's default accessor of its index.
  void Initialize();
  void SetOrder(const TQdbRltnIdxVector& RltnIdxVector) { FRltnIdxVector = RltnIdxVector; }
  void SetPrimaryRltnIdx(TQdbRltnIdx RltnIdx) { FPrimaryRltnIdx = RltnIdx; }
  // The first order position holding RltnIdx; the count when none.
  int RltnPosFromRltnIdx(TQdbRltnIdx RltnIdx) const;
  // A column among the set's relations; with DeepSearch also a column of another open
  // relation that a column of the set was taken from (its base relation and field).
  bool FindField(const std::u16string& FieldName, bool DeepSearch, bool CaseSensitive,
                 TQdbRltnIdx& RltnIdx, int16_t& FieldNo) const;
  // Saves and restores primary index, order, count and every accessor's position; the slots
  // must hold the same accessors at both times.
  void PushEasyState(TQdbStack& Stack);
  void PopEasyState(TQdbStack& Stack);

private:
  struct TSlot {
    TQdbAccessor* Accessor = nullptr;
    std::unique_ptr<TQdbAccessor> Owned;
  };
  void PutAccessor(TQdbAccessor& Accessor, std::unique_ptr<TQdbAccessor> Owned);
  // Frees the owned accessors and forgets the lent ones, in ascending slots.
  void EmptySlots();

  TQdbCatalog& FCatalog;
  bool FDefault;
  std::array<TSlot, kMaxRltnIdx + 1> FAccessors;  // slot i for relation index i
  // The slots that hold an accessor: a statement's set holds a few of them and is made and
  // emptied at every preparation, which visits only these.
  TQdbRltnIdxSet FOccupied;
  TQdbRltnIdxVector FRltnIdxVector{};
  int32_t FAccessorCount = 0;
  TQdbRltnIdx FPrimaryRltnIdx = 0;
};
