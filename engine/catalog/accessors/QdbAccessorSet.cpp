/*
 * Keeps record accessors in slots addressed by relation index, next to a separate order of those
 * indexes and a primary one. AddAccessor and LendAccessor both end in PutAccessor and differ only
 * in whether the slot also gets ownership. Slots, occupied set, order and count change together
 * there and in DeleteAccessor; EmptySlots resets just the first two, so its callers reset the
 * count themselves. PushEasyState and PopEasyState mirror each other and must be changed as a
 * pair.
 */
#include "engine/catalog/accessors/QdbAccessorSet.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/support/QdbStack.h"

TQdbAccessorSet::TQdbAccessorSet(TQdbCatalog& Catalog, bool IsDefault)
    : FCatalog(Catalog), FDefault(IsDefault) {}

std::unique_ptr<TQdbAccessorSet> TQdbAccessorSet::CreateWithAccessor(
    TQdbCatalog& Catalog, std::unique_ptr<TQdbAccessor> Accessor) {
  auto set = std::make_unique<TQdbAccessorSet>(Catalog, false);
  set->AddAccessor(std::move(Accessor));
  return set;
}

TQdbAccessorSet::~TQdbAccessorSet() { Clear(); }

int16_t TQdbAccessorSet::PrimaryRltnHdl() const { return FCatalog.CalcRltnHdl(FPrimaryRltnIdx); }

// Also nullptr after DeleteAccessor took the primary relation, since the index stays while its
// slot is empty.
TQdbAccessor* TQdbAccessorSet::PrimaryAccessor() const {
  return FPrimaryRltnIdx > 0 ? GetAccessor(FPrimaryRltnIdx) : nullptr;
}

TQdbRltnIdxSet TQdbAccessorSet::RltnIdxSet() const {
  TQdbRltnIdxSet set;
  for (int i = 0; i < FAccessorCount; ++i) RltnIdxSetInclude(set, FRltnIdxVector[size_t(i)]);
  return set;
}

void TQdbAccessorSet::PutAccessor(TQdbAccessor& Accessor, std::unique_ptr<TQdbAccessor> Owned) {
  const TQdbRltnIdx index = Accessor.RltnIdx();
  // Thrown before anything in the set is changed; an owned accessor is then freed with the Owned
  // parameter.
  if (index < 1 || index > kMaxRltnIdx) throw ERangeError(u"Range check error");
  // Deleting the old entry first keeps an index from standing in the order twice. The replacement
  // goes to the end: order 1, 2, 3 becomes 1, 3, 2 when 2 is put again.
  if (FAccessors[size_t(index)].Accessor) DeleteAccessor(index);
  FAccessors[size_t(index)] = TSlot{&Accessor, std::move(Owned)};
  RltnIdxSetInclude(FOccupied, index);
  FRltnIdxVector[size_t(FAccessorCount)] = index;
  if (FAccessorCount == 0) FPrimaryRltnIdx = index;
  ++FAccessorCount;
}

void TQdbAccessorSet::AddAccessor(std::unique_ptr<TQdbAccessor> Accessor) {
  // The reference is taken before the call because the order in which arguments are initialised is
  // unspecified: the move could empty Accessor before it is dereferenced.
  TQdbAccessor& accessor = *Accessor;
  PutAccessor(accessor, std::move(Accessor));
}

void TQdbAccessorSet::LendAccessor(TQdbAccessor& Accessor) { PutAccessor(Accessor, nullptr); }

void TQdbAccessorSet::DeleteAccessor(TQdbRltnIdx RltnIdx) {
  if (RltnIdx < 1 || RltnIdx > kMaxRltnIdx) return;
  const auto end = FRltnIdxVector.begin() + FAccessorCount;
  if (const auto at = std::find(FRltnIdxVector.begin(), end, RltnIdx); at != end) {
    // With order 1, 2, 3 and index 2, the 3 moves to position 1, position 2 becomes 0 and the
    // count 2.
    std::copy(at + 1, end, at);
    FRltnIdxVector[size_t(--FAccessorCount)] = 0;
  }
  FAccessors[size_t(RltnIdx)] = TSlot{};
  RltnIdxSetExclude(FOccupied, RltnIdx);
}

void TQdbAccessorSet::Clear() {
  EmptySlots();
  FRltnIdxVector.fill(0);
  FAccessorCount = 0;
  FPrimaryRltnIdx = 0;
}

void TQdbAccessorSet::ForgetAll() {
  // Owned accessors have nobody else to free them: they go; lent ones are only forgotten.
  EmptySlots();
  FAccessorCount = 0;
}

void TQdbAccessorSet::EmptySlots() {
  for (TQdbRltnIdx i : TQdbRltnIdxMembers(FOccupied)) FAccessors[size_t(i)] = TSlot{};
  FOccupied = TQdbRltnIdxSet{};
}

TQdbAccessor* TQdbAccessorSet::GetAccessorAt(int Index) const {
  if (Index < 0 || Index >= int(FRltnIdxVector.size())) return nullptr;
  return GetAccessor(FRltnIdxVector[size_t(Index)]);
}

void TQdbAccessorSet::Populate(TQdbRltnIdx PrimaryRltnIdx, const std::u16string& AccessorTag) {
  Clear();
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    if (FCatalog.GetAccessor(i) == nullptr) continue;
    auto accessor = std::make_unique<TQdbAccessor>(*FCatalog.GetRelation(i), AccessorTag);
    accessor->First();
    AddAccessor(std::move(accessor));
  }
  // Set last, because Clear zeroes the primary index and the first AddAccessor makes its own
  // relation primary.
  FPrimaryRltnIdx = PrimaryRltnIdx;
}

// Indexes without a default accessor are left as they are, and an accessor that is itself the
// default one is not copied onto itself.
void TQdbAccessorSet::Initialize() {
  for (TQdbRltnIdx i : TQdbRltnIdxMembers(FOccupied))
    if (TQdbAccessor* own = GetAccessor(i))
      if (TQdbAccessor* source = FCatalog.GetAccessor(i); source && source != own)
        own->TakeOver(*source, tomCopy);
}

int TQdbAccessorSet::RltnPosFromRltnIdx(TQdbRltnIdx RltnIdx) const {
  for (int i = 0; i < int(FRltnIdxVector.size()); ++i)
    if (FRltnIdxVector[size_t(i)] == RltnIdx) return i;
  return FAccessorCount;
}

bool TQdbAccessorSet::FindField(const std::u16string& FieldName, bool DeepSearch,
                                bool CaseSensitive, TQdbRltnIdx& RltnIdx, int16_t& FieldNo) const {
  if (FCatalog.FindField(FieldName, RltnIdxSet(), CaseSensitive, RltnIdx, FieldNo)) return true;
  if (!DeepSearch) return false;
  // The deep search resolves the name among the catalogue's LegalFiles, then looks for a column
  // whose base is that relation and field; the first match in the set's order wins.
  TQdbRltnIdx baseIdx = 0;
  int16_t baseField = 0;
  if (!FCatalog.FindField(FieldName, FCatalog.LegalFiles(), CaseSensitive, baseIdx, baseField))
    return false;
  for (int i = 0; i < FAccessorCount; ++i) {
    const TQdbRltnIdx idx = FRltnIdxVector[size_t(i)];
    const TQdbRelation* relation = FCatalog.GetRelation(idx);
    if (relation == nullptr) continue;
    for (int16_t n = 1; n <= relation->GetColumnCount(); ++n) {
      const TQdbColumnDef& column = *relation->GetColumnDef(n);
      if (column.BaseRltnIdx == baseIdx && column.BaseFieldNo == baseField) {
        RltnIdx = idx;
        FieldNo = n;
        return true;
      }
    }
  }
  return false;
}

void TQdbAccessorSet::PushEasyState(TQdbStack& Stack) {
  Stack.Push(&FPrimaryRltnIdx, sizeof FPrimaryRltnIdx);
  Stack.Push(FRltnIdxVector.data(), uint32_t(sizeof(TQdbRltnIdx) * FRltnIdxVector.size()));
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (TQdbAccessor* accessor = GetAccessor(i)) accessor->Push(Stack);
  Stack.Push(&FAccessorCount, sizeof FAccessorCount);
}

// Values come off in the reverse order of PushEasyState, accessors from the highest index down.
// Going by slot and not by order lets SetOrder be called in between.
void TQdbAccessorSet::PopEasyState(TQdbStack& Stack) {
  Stack.Pop(&FAccessorCount, sizeof FAccessorCount);
  for (TQdbRltnIdx i = kMaxRltnIdx; i >= 1; --i)
    if (TQdbAccessor* accessor = GetAccessor(i)) accessor->Pop(Stack);
  Stack.Pop(FRltnIdxVector.data(), uint32_t(sizeof(TQdbRltnIdx) * FRltnIdxVector.size()));
  Stack.Pop(&FPrimaryRltnIdx, sizeof FPrimaryRltnIdx);
}
