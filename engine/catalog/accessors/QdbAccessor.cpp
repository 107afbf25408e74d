// The accessor's state, access paths and navigation.
#include "engine/catalog/accessors/QdbAccessor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/support/QdbStack.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

constexpr int32_t kBookmarkCapacity = 1000;

// The answer when no record lies in that direction or at that position.
constexpr TQdbEngineResult kNoRecord = TQdbEngineCode::RecordNotFound;
constexpr TQdbEngineResult kIndexCorrupt = TQdbEngineCode::IndexCorrupt;
constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();

// The highest record number: an upper bound with it lies after every item of its key.
constexpr int32_t kRangeEndRecNo = std::numeric_limits<int32_t>::max();

// A relation's or an index's 16-bit (or record number's 32-bit) engine result.
constexpr TQdbEngineResult Engine(int32_t Number) { return TQdbEngineResult::FromNumber(Number); }

// Whether two items of an index of Def hold the same key: the same bytes of a fixed-size key
// are the same key under every type and collation.
bool SameKeyBytes(const TQdbSortDef* Def, PQdbLongIndexInfo X, PQdbLongIndexInfo Y) {
  return Def != nullptr && !Def->IsVarSize && X.size() == Y.size() && X.size() >= 4 &&
         TvnMemory::SameBytes(X.subspan(4), Y.subspan(4));
}

// The ranks that order an index's items of ItemSize bytes where its order is of one number
// (TQdbNumberOrder): compared, they answer exactly as the index's comparison, with no call.
const TQdbNumberOrder* RanksOf(const TQdbIndexFile& Index, size_t ItemSize) {
  const TQdbNumberOrder* ranks = Index.RankedOrder();
  return ranks != nullptr && ItemSize >= ranks->ItemSize ? ranks : nullptr;
}

// Dest becomes an exact copy of Source, taking its size. Learnt at the end of every range of a
// join's walk, into a buffer that already has the items' size: the bytes are copied over,
// without the vector's reassignment.
void AssignItem(PQdbLongIndexInfo Source, std::vector<uint8_t>& Dest) {
  if (Source.size() == Dest.size())
    std::copy(Source.begin(), Source.end(), Dest.begin());
  else
    Dest.assign(Source.begin(), Source.end());
}

// Source copied into Dest, which keeps its size: cut short, or filled up with zeros. An item
// of the buffer's size (a join's range set for every outer row) fills it whole.
void FitItem(PQdbLongIndexInfo Source, std::vector<uint8_t>& Dest) {
  if (Source.size() != Dest.size()) std::fill(Dest.begin(), Dest.end(), 0);
  std::copy_n(Source.begin(), std::min(Source.size(), Dest.size()), Dest.begin());
}

}  // namespace

// ----- construction -----

TQdbAccessor::TQdbAccessor(TQdbRelation& Relation, std::u16string Tag)
    : FRelation(Relation),
      FStored(Relation.StoredRelation()),
      FStoredTable(dynamic_cast<TQdbBaseTable*>(&FStored)),
      FTag(std::move(Tag)),
      FBookmarks(std::make_unique<TQdbBookmarkList>(kBookmarkCapacity)) {
  const size_t size = size_t(std::max(Relation.GetRecordSize(), 0));
  FCurrentRecBuf.assign(size, 0);
  FWorkRecBuf.assign(size, 0);
  BindFields();
  ResetIndexInfo();
  FRelation.AddAccessor(this);
}

std::unique_ptr<TQdbAccessor> TQdbAccessor::CreateClone(const TQdbAccessor& Accessor) {
  auto clone = std::make_unique<TQdbAccessor>(Accessor.FRelation, u"");
  clone->FIsUnidirectional = Accessor.FIsUnidirectional;
  return clone;
}

TQdbAccessor::~TQdbAccessor() {
  // An accessor that goes while editing or appending ends its record's edit lock and gives
  // its reserved record id back, as a cancel would.
  if (FCurrentEditState != esBrowse && FRelation.GetActive()) {
    try {
      Cancel();
    } catch (...) {
      // Nothing may leave a destructor; the relation reports its own failures.
    }
  }
  FRelation.RemoveAccessor(this);
}

// ----- path items -----

const TQdbSortDef* TQdbAccessor::CurrentSortDef() const {
  switch (FCurrentAccessType) {
    case tatRecordNo:
      return FRelation.GetNativeSortDef();
    case tatIndex: {
      const TQdbIndexFile* index = CurrentIndexFile();
      return index ? index->IndexDef() : nullptr;
    }
    default:
      return nullptr;
  }
}

int32_t TQdbAccessor::IndexInfoSize() const {
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      const TQdbSortDef* native = FRelation.GetNativeSortDef();
      return native ? native->FSize : 4;
    }
    case tatBookmarks:
      return 4;
    case tatIndex: {
      const TQdbIndexFile* index = CurrentIndexFile();
      return index && index->IndexDef() ? index->IndSize() : -1;
    }
    default:
      return -1;
  }
}

bool TQdbAccessor::StoredLevelsSteady() const { return FStored.CountReadLocks() > 0 && FStored.CountWriteLocks() == 0; }

TQdbIndexFile* TQdbAccessor::CurrentIndexFile() const {
  if (FCurrentAccessType != tatIndex) return nullptr;
  return FStoredTable != nullptr ? FStoredTable->GetIndexFile(FCurrentIndexNo) : FStored.GetIndexFile(FCurrentIndexNo);
}

void TQdbAccessor::ResetIndexInfo() {
  // Every item buffer holds at least the record number, so that "unset" can be told. Each is
  // emptied and grown back: one clearing of its bytes, within the room it has (a prepared
  // statement's accessor changes between its index and record numbers at every execution).
  const size_t size = size_t(std::max(IndexInfoSize(), 4));
  for (std::vector<uint8_t>* item : {&FCurrentIndexInfo, &FRangeLowerBound, &FRangeUpperBound}) {
    item->clear();
    item->resize(size);
  }
  FSortInfoWorkBuffers.clear();
  FAhead.Known = false;
  FKeyBeforeBound.Known = false;
  FIndexRun.Count = 0;
  FKeyRun.Count = 0;
}

void TQdbAccessor::Park() {
  if (FCurrentAccessType == tatIndex)
    FParked = true;
  else
    SetAccess(kRecordNoAccess, false);
}

void TQdbAccessor::SetIndexSteady(bool Steady) {
  FIndexSteady = Steady;
  FPin.Forget();
  FAhead.Known = false;
  FItemFoundRecordNo = 0;
  FKeyBeforeBound.Known = false;
  FIndexRun.Count = 0;
  FKeyRun.Count = 0;
}

void TQdbAccessor::LearnAhead(PQdbLongIndexInfo Floor, bool Inclusive, TQdbIndexSearch Result, PQdbLongIndexInfo Next,
                              bool KeyAbove) {
  FAhead.Known = FIndexSteady && (Result.Found() || Result.None());
  if (!FAhead.Known) return;
  FAhead.IndexNo = FCurrentIndexNo;
  FAhead.Inclusive = Inclusive;
  FAhead.AtEnd = Result.None();
  FAhead.KeyAbove = KeyAbove && Result.Found();
  AssignItem(Floor, FAhead.Floor);
  if (Result.Found()) AssignItem(Next, FAhead.Next);
}

std::optional<TQdbIndexSearch> TQdbAccessor::FirstFromAhead() {
  if (!AheadMayServe()) return std::nullopt;
  // A bound of the next item's key (a join's range of the next key) lies after the floor when
  // that key lies above every key up to the floor, and the next item is the first at or after
  // it unless the bound's record number lies beyond the item's: told by the bytes, without
  // comparing keys.
  if (FAhead.KeyAbove && FAhead.Next.size() == FCurrentIndexInfo.size() && SameKey(FAhead.Next, FRangeLowerBound) &&
      DateiVerweis(FRangeLowerBound) <= DateiVerweis(FAhead.Next)) {
    std::copy(FAhead.Next.begin(), FAhead.Next.end(), FCurrentIndexInfo.begin());
    return TQdbTreeFind::Found;
  }
  bool unique = true;
  // The bound must lie after the floor (or on it, when the floor itself counted), and the
  // next item at or after the bound: then no item lies between them.
  const bool afterFloor = FAhead.Inclusive ? !CurrentIndexLess(FRangeLowerBound, FAhead.Floor, unique)
                                           : CurrentIndexLess(FAhead.Floor, FRangeLowerBound, unique);
  if (!afterFloor) return std::nullopt;
  if (FAhead.AtEnd) return TQdbTreeFind::None;
  if (FAhead.Next.size() != FCurrentIndexInfo.size() || CurrentIndexLess(FAhead.Next, FRangeLowerBound, unique))
    return std::nullopt;
  std::copy(FAhead.Next.begin(), FAhead.Next.end(), FCurrentIndexInfo.begin());
  return TQdbTreeFind::Found;
}

bool TQdbAccessor::BoundSet(const std::vector<uint8_t>& Bound) const {
  return Bound.size() >= 4 && DateiVerweis(Bound) != 0;
}

PQdbLongIndexInfo TQdbAccessor::BoundOrEmpty(const std::vector<uint8_t>& Bound) const {
  return BoundSet(Bound) ? PQdbLongIndexInfo(Bound) : PQdbLongIndexInfo();
}

bool TQdbAccessor::BeyondUpperBound(PQdbLongIndexInfo Item) {
  bool unique = true;
  return BoundSet(FRangeUpperBound) && CurrentIndexLess(FRangeUpperBound, Item, unique);
}

bool TQdbAccessor::SameKey(PQdbLongIndexInfo X, PQdbLongIndexInfo Y) const {
  const TQdbIndexFile* index = CurrentIndexFile();
  return index != nullptr && SameKeyBytes(index->IndexDef(), X, Y);
}

bool TQdbAccessor::CurrentIndexLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique) {
  const TQdbIndexFile& index = *CurrentIndexFile();
  // Items of the same key: the record numbers decide, as both comparisons below conclude
  // after their steps (an item against a bound of its own key, a join's range of one key).
  if (SameKeyBytes(index.IndexDef(), X, Y)) {
    Unique = false;
    return DateiVerweis(X) < DateiVerweis(Y);
  }
  // A key of one number compares by the ranks the index's order is made of (an item past a
  // join's range of one key, the next key's).
  if (const TQdbNumberOrder* ranks = index.RankedOrder();
      ranks != nullptr && X.size() >= ranks->ItemSize && Y.size() >= ranks->ItemSize) {
    const TQdbNumberOrder::TRank x = ranks->Rank(X.data()), y = ranks->Rank(Y.data());
    if (x.Number == y.Number) Unique = false;
    return x < y;
  }
  if (index.IsIndexOrder()) return index.ItemLess(X, Y, Unique);
  return FRelation.IndexLess(X, Y, Unique, 0, *index.IndexDef());
}

void TQdbAccessor::NoteItemFound() { FItemFoundRecordNo = FIndexSteady ? FCurrentRecordNo : 0; }

bool TQdbAccessor::IsOutOfRange(PQdbLongIndexInfo Item, bool OneKey) {
  const bool lower = BoundSet(FRangeLowerBound), upper = BoundSet(FRangeUpperBound);
  if (!lower && !upper) return false;
  // An item of the key of every bound set (a range of one key, a point look-up's item): the
  // record numbers decide, as the comparison of the keys would conclude, without comparing
  // them under the index's order.
  if (const TQdbIndexFile* index = CurrentIndexFile(); index != nullptr && index->IndexDef() != nullptr) {
    const TQdbSortDef* def = index->IndexDef();
    if ((!lower || SameKeyBytes(def, FRangeLowerBound, Item)) &&
        (!upper || (OneKey && lower) || SameKeyBytes(def, Item, FRangeUpperBound)))
      return (lower && DateiVerweis(Item) < DateiVerweis(FRangeLowerBound)) ||
             (upper && DateiVerweis(FRangeUpperBound) < DateiVerweis(Item));
  }
  return FRelation.TestFilterRange(FCurrentIndexNo, BoundOrEmpty(FRangeLowerBound),
                                   BoundOrEmpty(FRangeUpperBound), Item, 0);
}

void TQdbAccessor::CalcCurrentIndexInfo() {
  if (FCurrentRecordNo < 1) {
    SetDateiVerweis(FCurrentIndexInfo, 0);
    return;
  }
  InvalidateRecBuf();
  UpdateRecBuf();  // computes the item of the index path from the record
}

int32_t TQdbAccessor::LastRecordNo() {
  // Record numbers of a heap table run to the count; other data files number records by
  // their ids, which may lie beyond it.
  return FRelation.GetRecordCount() > 0 ? FRelation.GetLastRecordNo() : 0;
}

// ----- raw steps -----

TQdbEngineResult TQdbAccessor::RawEnd(bool Front) { return Front ? RawFirst() : RawLast(); }

TQdbEngineResult TQdbAccessor::RawStep(bool Forward) { return Forward ? RawNext() : RawPrior(); }

TQdbEngineResult TQdbAccessor::RawFirst() {
  InvalidateRecBuf();
  // By record numbers the relation's first one tells an empty relation (and a relation that
  // finds its records as they are read is not asked for all of them); a negative number
  // other than the end is a failure. What the steady index path learnt ahead answers
  // without asking: it saw the item it names, or the end.
  if (FCurrentAccessType != tatRecordNo && !(FCurrentAccessType == tatIndex && AheadMayServe()) &&
      FRelation.GetRecordCount() <= 0)
    return kNoRecord;
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      const bool bounded = BoundSet(FRangeLowerBound);
      const int32_t first = bounded ? DateiVerweis(FRangeLowerBound) : FRelation.GetFirstRecordNo();
      if (first < 0 && !IsEngineFailure(first, TQdbEngineCode::RecordNotFound)) return Engine(first);
      if (first <= 0 || (bounded && first > LastRecordNo())) return kNoRecord;
      if (BoundSet(FRangeUpperBound) && first > DateiVerweis(FRangeUpperBound)) return kNoRecord;
      FCurrentRecordNo = first;
      return kSuccess;
    }
    case tatBookmarks: {
      const int32_t at = FBookmarks->FindFirst();
      if (at < 0) return kNoRecord;
      FCurrentRecordNo = FBookmarks->GetItem(at);
      return kSuccess;
    }
    case tatIndex: {
      if (!FRelation.CheckIndexOpen(FCurrentIndexNo, true)) return kIndexCorrupt;
      // The index's search: found, nothing at or after the item, or a failure.
      if (!BoundSet(FRangeLowerBound))
        return EnterFirstItem(FRelation.FindFirstIndexInfo(FCurrentIndexNo, FCurrentIndexInfo), TEntryTest::Range);
      const std::optional<TQdbIndexSearch> ahead = FirstFromAhead();
      return ahead ? EnterFirstItem(*ahead, ahead->Found() ? TEntryTest::Upper : TEntryTest::Range)
                   : EnterFirstItem(SearchLowerBound(), TEntryTest::Range);
    }
    default:
      return kNoRecord;
  }
}

TQdbIndexSearch TQdbAccessor::SearchLowerBound() {
  FitItem(FRangeLowerBound, FCurrentIndexInfo);
  // A steady index's relation holds the read level the search needs (a prepared look-up's
  // execution): it is not counted once more around the search.
  std::optional<TQdbRelationLock> lock;
  if (!IndexSteadyNow()) lock.emplace(FRelation, TQdbRelationLock::lvRead);
  if (lock && lock->Failed()) return lock->Result().Failure();
  return CurrentIndexFile()->Suche_Index(FCurrentIndexInfo);
}

TQdbEngineResult TQdbAccessor::EnterFirstItem(TQdbIndexSearch Result, TEntryTest Test) {
  if (Result.Failed()) return Result.Failure();
  if (!Result.Found() || (Test == TEntryTest::Upper ? BeyondUpperBound(FCurrentIndexInfo)
                                                   : IsOutOfRange(FCurrentIndexInfo, Test == TEntryTest::OneKey))) {
    // An empty range: where the index goes on from its lower bound serves the next one.
    if (BoundSet(FRangeLowerBound)) LearnAhead(FRangeLowerBound, true, Result, FCurrentIndexInfo);
    return kNoRecord;
  }
  FCurrentRecordNo = DateiVerweis(FCurrentIndexInfo);
  NoteItemFound();
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::RawLast() {
  InvalidateRecBuf();
  if (FRelation.GetRecordCount() <= 0) return kNoRecord;
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      int32_t last = LastRecordNo();
      if (BoundSet(FRangeUpperBound)) last = std::min(last, DateiVerweis(FRangeUpperBound));
      if (last < 1) return kNoRecord;
      if (BoundSet(FRangeLowerBound) && last < DateiVerweis(FRangeLowerBound)) return kNoRecord;
      FCurrentRecordNo = last;
      return kSuccess;
    }
    case tatBookmarks: {
      const int32_t at = FBookmarks->FindLast();
      if (at < 0) return kNoRecord;
      FCurrentRecordNo = FBookmarks->GetItem(at);
      return kSuccess;
    }
    case tatIndex:
      return RawIndexLast();
    default:
      return kNoRecord;
  }
}

TQdbEngineResult TQdbAccessor::RawIndexLast() {
  if (!FRelation.CheckIndexOpen(FCurrentIndexNo, true)) return kIndexCorrupt;
  TQdbIndexFile& index = *CurrentIndexFile();
  // The index's search and steps: found, nothing at or after (before) the item, or a failure.
  if (BoundSet(FRangeUpperBound)) {
    TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
    if (lock.Failed()) return lock.Result();
    FitItem(FRangeUpperBound, FCurrentIndexInfo);
    TQdbIndexSearch result = index.Suche_Index(FCurrentIndexInfo);
    // Nothing at or after the bound: the last item is the candidate.
    if (result.None()) result = index.Letzter_Index(FCurrentIndexInfo);
    if (result.Failed()) return result.Failure();
    if (result.Found() && IsOutOfRange(FCurrentIndexInfo)) {
      result = index.Vorheriger_Index(FCurrentIndexInfo);
      if (result.Failed()) return result.Failure();
    }
    if (!result.Found() || IsOutOfRange(FCurrentIndexInfo)) return kNoRecord;
  } else {
    const TQdbIndexSearch result = FRelation.FindLastIndexInfo(FCurrentIndexNo, FCurrentIndexInfo);
    if (result.Failed()) return result.Failure();
    if (!result.Found() || IsOutOfRange(FCurrentIndexInfo)) return kNoRecord;
  }
  FCurrentRecordNo = DateiVerweis(FCurrentIndexInfo);
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::RawNext() {
  if (FCurrentRecordNo < 0) return RawFirst();
  if (FCurrentRecordNo == 0) return kNoRecord;
  InvalidateRecBuf();
  TQdbEngineResult result = kNoRecord;
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      const int32_t next = FRelation.GetNextRecordNo(FCurrentRecordNo);
      // A failure, not the end.
      if (next < 0 && !IsEngineFailure(next, TQdbEngineCode::RecordNotFound)) return Engine(next);
      if (next >= 1 && !(BoundSet(FRangeUpperBound) && next > DateiVerweis(FRangeUpperBound))) {
        FCurrentRecordNo = next;
        result = kSuccess;
      }
      break;
    }
    case tatBookmarks:
      result = RawBookmarkStep(true);
      break;
    case tatIndex:
      result = RawIndexStep(true);
      break;
    default:
      break;
  }
  if (result == kNoRecord && FWorkRecordNo == 0) FCurrentRecordNo = 0;  // on to the new record
  return result;
}

TQdbEngineResult TQdbAccessor::RawBookmarkStep(bool Forward) {
  // The sequence number points straight at the current entry unless deletions moved it.
  int32_t at = -1;
  if (FCurrentSequenceNo >= 1 && FCurrentSequenceNo <= FBookmarks->Size() &&
      FBookmarks->GetItem(FCurrentSequenceNo - 1) == FCurrentRecordNo)
    at = FCurrentSequenceNo - 1;
  else
    at = FBookmarks->Find(FCurrentRecordNo);
  // From a record not in the list the walk starts at the list's end it goes from.
  const int32_t step = at < 0 ? (Forward ? FBookmarks->FindFirst() : FBookmarks->FindLast())
                              : (Forward ? FBookmarks->FindNext(at) : FBookmarks->FindPrev(at));
  if (step < 0) return kNoRecord;
  FCurrentRecordNo = FBookmarks->GetItem(step);
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::RawIndexStep(bool Forward) {
  if (!FRelation.CheckIndexOpen(FCurrentIndexNo, true)) return kIndexCorrupt;
  const TQdbIndexFile* index = nullptr;
  if (Forward)
    if (const PQdbLongIndexInfo next = RunItemAfterCurrent(index); !next.empty()) return StepInRun(*index, next);
  FStepFrom.assign(FCurrentIndexInfo.begin(), FCurrentIndexInfo.end());
  const std::span<const uint8_t> saved = FStepFrom;
  // The index's steps: moved, nothing after (before), the current item not in the index, or
  // a failure.
  TQdbIndexSearch result = Forward ? NextIndexItem()
                                   : FRelation.FindPrevIndexInfo(FCurrentIndexNo, FCurrentIndexInfo);
  if (result.NotInTree()) {
    // The current item left the index (its record changed or went): the step goes from the
    // first item after it.
    TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
    TQdbIndexFile& index = *CurrentIndexFile();
    result = lock.Failed() ? TQdbIndexSearch(lock.Result().Failure()) : index.Suche_Index(FCurrentIndexInfo);
    if (!Forward && result.Found()) result = index.Vorheriger_Index(FCurrentIndexInfo);
    else if (!Forward && result.None()) result = index.Letzter_Index(FCurrentIndexInfo);
  }
  // An item beyond the bound the walk goes towards ends the path.
  const std::vector<uint8_t>& bound = Forward ? FRangeUpperBound : FRangeLowerBound;
  if (result.Found() && BoundSet(bound) && PastBound(Forward, bound, FCurrentIndexInfo)) {
    if (Forward) LearnRangeEnd(CurrentIndexFile()->IndexDef(), saved, FCurrentIndexInfo);
    result = TQdbTreeFind::None;
  } else if (result.None() && Forward) {
    LearnAhead(saved, false, result, FCurrentIndexInfo);
  }
  if (!result.Found()) {
    std::copy(saved.begin(), saved.end(), FCurrentIndexInfo.begin());
    return result.Failed() ? TQdbEngineResult(result.Failure()) : kNoRecord;
  }
  FCurrentRecordNo = DateiVerweis(FCurrentIndexInfo);
  NoteItemFound();
  return kSuccess;
}

namespace {
// How many items of an index run ahead of the current one the accessor fetches the record of.
constexpr int32_t kPrefetchAhead = 6;
}  // namespace

void TQdbAccessor::LearnRangeEnd(const TQdbSortDef* Def, PQdbLongIndexInfo Last, PQdbLongIndexInfo Next) {
  // The item after the range's last one serves the next range. Past a bound of the highest
  // record number from an item of the bound's key, the next item's key lies above every key
  // up to there.
  LearnAhead(Last, false, TQdbTreeFind::Found, Next,
             DateiVerweis(FRangeUpperBound) == kRangeEndRecNo && SameKeyBytes(Def, Last, FRangeUpperBound));
}

PQdbLongIndexInfo TQdbAccessor::RunItemAfterCurrent(const TQdbIndexFile*& Index) {
  if (FIndexRun.At >= FIndexRun.Count || !IndexSteadyNow()) return {};
  Index = CurrentIndexFile();
  return Index != nullptr ? RunItemAfter(*Index) : PQdbLongIndexInfo();
}

PQdbLongIndexInfo TQdbAccessor::RunItemAfter(const TQdbIndexFile& Index) const {
  const TIndexRun& run = FIndexRun;
  const size_t size = FCurrentIndexInfo.size();
  if (!run.Serves(FCurrentIndexNo, Index, size) || !TvnMemory::SameBytes(run.Slot(run.At), FCurrentIndexInfo))
    return {};
  return run.Slot(run.At + 1);
}

void TQdbAccessor::AdvanceRun() {
  TIndexRun& run = FIndexRun;
  ++run.At;
  // The records ahead go in batches: at items 1, 1 + kPrefetchAhead, ... the batch that
  // begins kPrefetchAhead items ahead.
  if (run.At % kPrefetchAhead == 1) PrefetchAhead(run, run.At + kPrefetchAhead, run.At + 2 * kPrefetchAhead - 1);
}

TQdbEngineResult TQdbAccessor::StepInRun(const TQdbIndexFile& Index, PQdbLongIndexInfo Next) {
  // The item is told against the upper bound where it lies in the run, so that a step past
  // the range's end neither copies it in nor the current item back (the run goes on past it
  // all the same, as the next range's first item is that one). An item of the bound's key
  // (a join's range of one key) is told by the record numbers, as the comparison concludes.
  const TQdbSortDef* def = Index.IndexDef();
  const bool bounded = BoundSet(FRangeUpperBound);
  const TQdbNumberOrder* ranks = bounded ? RanksOf(Index, Next.size()) : nullptr;
  if (ranks != nullptr && FRangeUpperBound.size() == Next.size() && FCurrentIndexInfo.size() == Next.size()) {
    // A key of one number: the ranks tell the end, and whether the range's last item holds
    // the bound's number (see LearnRangeEnd), without comparing the items again.
    const TQdbNumberOrder::TRank bound = ranks->Rank(FRangeUpperBound.data());
    if (bound < ranks->Rank(Next.data())) {
      AdvanceRun();
      LearnAhead(FCurrentIndexInfo, false, TQdbTreeFind::Found, Next,
                 bound.RecNo == kRangeEndRecNo && ranks->Rank(FCurrentIndexInfo.data()).Number == bound.Number);
      return kNoRecord;
    }
  } else if (bounded && (SameKeyBytes(def, Next, FRangeUpperBound) ? DateiVerweis(FRangeUpperBound) < DateiVerweis(Next)
                                                                    : PastBound(true, FRangeUpperBound, Next))) {
    AdvanceRun();
    LearnRangeEnd(def, FCurrentIndexInfo, Next);
    return kNoRecord;
  }
  AdvanceRun();
  std::ranges::copy(Next, FCurrentIndexInfo.begin());
  FCurrentRecordNo = DateiVerweis(FCurrentIndexInfo);
  NoteItemFound();
  return kSuccess;
}

TQdbIndexSearch TQdbAccessor::NextIndexItem() {
  TIndexRun& run = FIndexRun;
  if (!IndexSteadyNow()) {
    run.Count = 0;
    return FRelation.FindNextIndexInfo(FCurrentIndexNo, FCurrentIndexInfo);
  }
  const TQdbIndexFile* index = nullptr;
  if (const PQdbLongIndexInfo next = RunItemAfterCurrent(index); !next.empty()) {
    AdvanceRun();
    std::ranges::copy(next, FCurrentIndexInfo.begin());
    return TQdbTreeFind::Found;
  }
  index = CurrentIndexFile();
  if (index == nullptr)
    return FRelation.FindNextIndexInfo(FCurrentIndexNo, FCurrentIndexInfo);
  const size_t size = FCurrentIndexInfo.size();
  constexpr int32_t kLongestRun = 256;
  if (run.Count > 0) run.Want = run.At >= run.Count ? std::min(run.Want * 2, kLongestRun) : std::max(run.Want / 2, 1);
  run.Start(FCurrentIndexNo, *index, size);
  run.Items.resize(size_t(run.Want + 1) * size);
  int32_t count = 0;
  const TQdbIndexSearch result =
      FRelation.FindNextIndexRun(FCurrentIndexNo, FCurrentIndexInfo, std::span(run.Items).subspan(size), count);
  if (!result.Found()) return result;
  std::ranges::copy(FCurrentIndexInfo, run.Slot(0).begin());
  run.Count = std::clamp(count, 0, run.Want);
  PrefetchAhead(run, 1, kPrefetchAhead);
  return TQdbTreeFind::Found;
}

TQdbEngineResult TQdbAccessor::AppendKeyRecords(TQdbIndexNo IndexNo, PQdbLongIndexInfo First,
                                                std::vector<int32_t>& RecNos) {
  const TQdbIndexFile* index = FRelation.GetIndexFile(IndexNo);
  const TQdbSortDef* def = index != nullptr ? index->IndexDef() : nullptr;
  if (def == nullptr || def->IsVarSize || First.size() < 4 || !IndexSteadyNow())
    return TQdbEngineCode::IndexNotFoundOrInvalid;
  constexpr int32_t kSlots = 128;
  TIndexRun& run = FKeyRun;
  const size_t size = First.size();
  // The items of a fixed size hold their keys' bytes after the record number: equal keys,
  // equal bytes (compared without a call into the C library: a few bytes, every item).
  const PQdbLongIndexInfo key = First.subspan(4);
  const auto ofKey = [&](PQdbLongIndexInfo Item) { return TvnMemory::SameBytes(Item.subspan(4), key); };
  // The item after the last key's items is the first of its own key: where that key is
  // First's, the key's items follow it.
  const bool kept = run.Serves(IndexNo, *index, size) && ofKey(run.Slot(run.At)) &&
                    DateiVerweis(run.Slot(run.At)) >= DateiVerweis(First);
  if (!kept) {
    run.Start(IndexNo, *index, size);
    run.Items.resize(size_t(kSlots) * size);
    const TQdbIndexSearch found = FRelation.FindSortInfo(IndexNo, First, run.Slot(0));
    if (found.Failed()) return found.Failure();
    if (!found.Found()) return kSuccess;
    run.Count = 1;
  }
  for (;;) {
    if (run.At == run.Count) {
      // The items after the last one taken, that one moved to slot 0 to be stepped from.
      if (run.Count > 1) std::ranges::copy(run.Slot(run.Count - 1), run.Slot(0).begin());
      int32_t count = 0;
      const TQdbIndexSearch next =
          FRelation.FindNextIndexRun(IndexNo, run.Slot(0), std::span(run.Items).subspan(size), count);
      run.At = 0;
      run.Count = next.Found() ? 1 + std::clamp(count, 0, kSlots - 1) : 0;
      if (next.Failed()) return next.Failure();
      // The item was read from the steady index a moment ago: not there now, the index is damaged.
      if (next.NotInTree()) return TQdbEngineCode::IndexCorrupt;
      if (next.None()) return kSuccess;
    }
    const PQdbLongIndexInfo item = run.Slot(run.At);
    if (!ofKey(item)) return kSuccess;
    RecNos.push_back(DateiVerweis(item));
    ++run.At;
  }
}

void TQdbAccessor::PrefetchAhead(const TIndexRun& Run, int32_t From, int32_t To) {
  // Records in index order lie anywhere in the cache, which a scan may have pushed out of the
  // processor's caches: fetching a few ahead lets their waits for memory overlap. Short runs
  // (the few items of a join's inner range) would pay the lookups for little.
  if (FReadsItemsOnly || Run.Count <= kPrefetchAhead || Run.ItemSize < 4) return;
  auto recordOf = [&](int32_t i) { return DateiVerweis(Run.Slot(i)); };
  std::array<int32_t, kPrefetchAhead> records;
  size_t count = 0;
  for (int32_t at = std::max(From, 1); at <= std::min(To, Run.Count) && count < records.size(); ++at) {
    const int32_t record = recordOf(at);
    // The record right after the one before it follows that one's bytes, where the reading
    // of the walk and the processor's own prefetching already go (an index in record order,
    // as the inner side of a join whose rows were written in its key's order): a lookup in
    // the page cache would be paid for nothing.
    if (int64_t(record) != int64_t(recordOf(at - 1)) + 1) records[count++] = record;
  }
  if (count > 0) FRelation.PrefetchRecords(std::span(records.data(), count), FPrefetchOffset);
}

bool TQdbAccessor::PastBound(bool Forward, const std::vector<uint8_t>& Bound, PQdbLongIndexInfo Item) {
  auto key = [](PQdbLongIndexInfo Of) { return Of.subspan(std::min<size_t>(4, Of.size())); };
  TKeyBeforeBound& known = FKeyBeforeBound;
  const bool remembering = Forward && IndexSteadyNow();
  if (remembering && known.Known && known.IndexNo == FCurrentIndexNo && known.Bound == Bound &&
      TvnMemory::SameBytes(key(known.Item), key(Item)))
    return false;
  bool unique = true;
  const bool past = Forward ? CurrentIndexLess(Bound, Item, unique) : CurrentIndexLess(Item, Bound, unique);
  // Unique: the keys differ, so the record numbers took no part.
  if (remembering && !past && unique) {
    known.Known = true;
    known.IndexNo = FCurrentIndexNo;
    known.Bound = Bound;
    known.Item.assign(Item.begin(), Item.end());
  }
  return past;
}

TQdbEngineResult TQdbAccessor::RawPrior() {
  if (FCurrentRecordNo < 0) return RawLast();
  InvalidateRecBuf();
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      const int32_t prior =
          FCurrentRecordNo == 0 ? LastRecordNo() : FRelation.GetPrevRecordNo(FCurrentRecordNo);
      if (prior <= 0 || (BoundSet(FRangeLowerBound) && prior < DateiVerweis(FRangeLowerBound)))
        return kNoRecord;
      FCurrentRecordNo = prior;
      return kSuccess;
    }
    case tatBookmarks:
      return RawBookmarkStep(false);
    case tatIndex:
      return FCurrentRecordNo == 0 ? RawIndexLast() : RawIndexStep(false);
    default:
      return kNoRecord;
  }
}

// ----- filtered navigation -----

TQdbEngineResult TQdbAccessor::CheckFilter() {
  if (!FFilter) return TQdbEngineResult::Success(1);
  try {
    return TQdbEngineResult::Success(FFilter->Evaluate(RltnIdx(), RecordPtrExc()) ? 1 : 0);
  } catch (const EQdbEngine& e) {
    return Engine(-e.Code());
  }
}

TQdbEngineResult TQdbAccessor::WalkFromEnd(bool Front) {
  const bool rawFront = Front != FReverse;
  TQdbEngineResult result = RawEnd(rawFront);
  if (result != kSuccess) return result;
  if (Front)
    FCurrentSequenceNo = 1;
  else
    FCurrentSequenceNo = FCurrentAccessType == tatBookmarks && !FReverse ? FBookmarks->Count() : kSequenceNotCounted;
  // A record whose filter evaluation fails is passed over like one the filter rejects.
  while (CheckFilter().Number() <= 0) {
    result = RawStep(rawFront);
    if (result != kSuccess) return result;
    if (FCurrentSequenceNo > 0) FCurrentSequenceNo += Front ? 1 : -1;
  }
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::First() { return WalkFromEnd(true); }

TQdbEngineResult TQdbAccessor::Last() { return WalkFromEnd(false); }

TQdbEngineResult TQdbAccessor::Step(bool Forward) {
  const bool rawForward = Forward != FReverse;
  TQdbEngineResult filter = kSuccess;
  do {
    const TQdbEngineResult result = RawStep(rawForward);
    if (result != kSuccess) return result;
    filter = CheckFilter();
    if (filter.Succeeded() && FCurrentSequenceNo > 0) FCurrentSequenceNo += Forward ? 1 : -1;
  } while (filter == kSuccess);
  return filter.Failed() ? filter : kSuccess;
}

bool TQdbAccessor::StepsInHeldRun() {
  const int32_t next = FCurrentRecordNo + 1;
  return FCurrentAccessType == tatRecordNo && !FReverse && !FFilter && FCurrentRecordNo >= 1 && FPin.RunHolds(next) &&
         !(BoundSet(FRangeUpperBound) && next > DateiVerweis(FRangeUpperBound)) && IndexSteadyNow();
}

bool TQdbAccessor::StepInHeldRun() {
  if (!StepsInHeldRun()) return false;
  const int32_t next = FCurrentRecordNo + 1;
  InvalidateRecBuf();
  FCurrentRecordNo = next;
  if (FCurrentSequenceNo > 0) ++FCurrentSequenceNo;
  return true;
}

std::optional<TQdbEngineResult> TQdbAccessor::StepInIndexWalk() {
  if (FCurrentAccessType != tatIndex || FReverse || FFilter || FCurrentRecordNo == 0) return std::nullopt;
  const TQdbIndexFile* index = CurrentIndexFile();
  if (index == nullptr || !index->IsOpen) return std::nullopt;
  if (FCurrentRecordNo < 0) {
    // Before the first record: the range's first item is the one the last range's walk went
    // to where its key is the key of both bounds and its record number lies between theirs
    // (the bytes tell, as FirstFromAhead's and IsOutOfRange's tests conclude).
    if (!FAhead.KeyAbove || !AheadMayServe() || FAhead.Next.size() != FCurrentIndexInfo.size()) return std::nullopt;
    const PQdbLongIndexInfo next = FAhead.Next;
    if (!BoundSet(FRangeUpperBound)) return std::nullopt;
    if (const TQdbNumberOrder* ranks = RanksOf(*index, next.size());
        ranks != nullptr && FRangeLowerBound.size() == next.size() && FRangeUpperBound.size() == next.size()) {
      // A key of one number: the lower bound's number, from its record number on, up to the
      // upper bound, told by the ranks.
      const TQdbNumberOrder::TRank item = ranks->Rank(next.data()), lower = ranks->Rank(FRangeLowerBound.data());
      if (item.Number != lower.Number || item < lower || ranks->Rank(FRangeUpperBound.data()) < item)
        return std::nullopt;
    } else {
      const TQdbSortDef* def = index->IndexDef();
      if (!SameKeyBytes(def, next, FRangeLowerBound) || !SameKeyBytes(def, next, FRangeUpperBound) ||
          DateiVerweis(next) < DateiVerweis(FRangeLowerBound) || DateiVerweis(FRangeUpperBound) < DateiVerweis(next))
        return std::nullopt;
    }
    InvalidateRecBuf();
    std::ranges::copy(next, FCurrentIndexInfo.begin());
    FCurrentRecordNo = DateiVerweis(FCurrentIndexInfo);
    NoteItemFound();
    if (FCurrentSequenceNo > 0) ++FCurrentSequenceNo;
    return kSuccess;
  }
  const PQdbLongIndexInfo next = IndexSteadyNow() ? RunItemAfter(*index) : PQdbLongIndexInfo();
  if (next.empty()) return std::nullopt;
  InvalidateRecBuf();
  const TQdbEngineResult result = StepInRun(*index, next);
  if (result == kNoRecord && FWorkRecordNo == 0) FCurrentRecordNo = 0;  // on to the new record
  if (result == kSuccess && FCurrentSequenceNo > 0) ++FCurrentSequenceNo;
  return result;
}

TQdbEngineResult TQdbAccessor::Next() {
  if (StepInHeldRun()) return kSuccess;
  if (const std::optional<TQdbEngineResult> stepped = StepInIndexWalk()) return *stepped;
  return Step(true);
}

TQdbEngineResult TQdbAccessor::NextPassing(TQdbRecordImageTest& Test, int32_t& PassedOver) {
  if (StepsInHeldRun()) {
    // The run's records after the current one, up to the range's upper bound: what the
    // steps in the held run would make current one after the other.
    std::span<const uint8_t> run = FPin.RunFrom(FCurrentRecordNo + 1);
    const size_t size = FPin.RunRecordSize();
    if (BoundSet(FRangeUpperBound))
      run = run.first(std::min(run.size(), size_t(std::max(DateiVerweis(FRangeUpperBound) - FCurrentRecordNo, 0)) * size));
    int32_t rejected = 0;
    for (size_t at = 0; at < run.size() && Test.Rejects(run.data() + at); at += size) ++rejected;
    if (rejected > 0) {
      InvalidateRecBuf();
      FCurrentRecordNo += rejected;
      if (FCurrentSequenceNo > 0) FCurrentSequenceNo += rejected;
      PassedOver += rejected;
    }
  }
  return Next();
}

TQdbEngineResult TQdbAccessor::Prior() { return Step(false); }

TQdbEngineResult TQdbAccessor::FirstOfKey(PQdbLongIndexInfo Key) {
  SetKeyRange(Key);
  ToBoT();
  if (FCurrentAccessType != tatIndex || FReverse || FFilter) return First();
  if (FRelation.GetRecordCount() <= 0) return kNoRecord;
  if (!FRelation.CheckIndexOpen(FCurrentIndexNo, true)) return kIndexCorrupt;
  // What the walk of a range learnt ahead serves the next range of a walk: the key is
  // searched for at once.
  const TQdbEngineResult entered = EnterFirstItem(SearchLowerBound(), TEntryTest::OneKey);
  if (entered == kSuccess) FCurrentSequenceNo = 1;
  return entered;
}

void TQdbAccessor::ToBoT() {
  FCurrentRecordNo = -1;
  FCurrentSequenceNo = kSequenceNotCounted;
  InvalidateRecBuf();
}

TQdbEngineResult TQdbAccessor::MoveBy(int32_t Delta) {
  if (Delta == 0) {
    if (FCurrentRecordNo > LastRecordNo()) ToBoT();
    if (FCurrentRecordNo < 0) return kNoRecord;
    if (IsValidRecord()) return kSuccess;
    const TQdbEngineResult result = MoveBy(1);
    return result == kNoRecord ? Last() : result;
  }
  const bool forward = Delta > 0;
  for (int64_t i = std::llabs(int64_t(Delta)); i > 0; --i)
    if (const TQdbEngineResult result = Step(forward); result != kSuccess) return result;
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::GotoRecord(int32_t RecordNo) {
  // The end of a walk (a point look-up's single item read) leaves the record without asking
  // the relation how far its records go.
  if (RecordNo == 0) {
    if (FCurrentRecordNo == 0) return kSuccess;
    if (FWorkRecordNo != 0) return kNoRecord;
    FCurrentRecordNo = 0;
    FCurrentSequenceNo = kSequenceUnknown;
    InvalidateRecBuf();
    return kSuccess;
  }
  // A record of the run the pin holds is one of the file's while the read level holds (a
  // change of the record count drops the run): the relation is not asked for its last one.
  if (RecordNo < -1 || (!(FPin.RunHolds(RecordNo) && IndexSteadyNow()) && RecordNo > LastRecordNo())) return kNoRecord;
  if (RecordNo == -1) {
    ToBoT();
    return kSuccess;
  }
  if (RecordNo == FCurrentRecordNo) return kSuccess;
  FCurrentRecordNo = RecordNo;
  FCurrentSequenceNo = kSequenceNotCounted;
  InvalidateRecBuf();
  if (FCurrentAccessType == tatIndex) CalcCurrentIndexInfo();
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::GotoSequenceNo(int32_t SequenceNo) {
  // The record reached, or the failure of the move.
  auto reached = [this](TQdbEngineResult Moved) {
    return Moved.Failed() ? Moved : TQdbEngineResult::Success(FCurrentRecordNo);
  };
  switch (FCurrentAccessType) {
    case tatRecordNo: {
      const TQdbEngineResult result = GotoRecord(SequenceNo);
      return result.Failed() ? result : TQdbEngineResult::Success(SequenceNo);
    }
    case tatBookmarks: {
      if (SequenceNo < 1) return kNoRecord;
      int32_t at = FBookmarks->FindFirst();
      for (int32_t i = 1; i < SequenceNo && at >= 0; ++i) at = FBookmarks->FindNext(at);
      if (at < 0) return kNoRecord;
      FCurrentRecordNo = FBookmarks->GetItem(at);
      FCurrentSequenceNo = SequenceNo;
      InvalidateRecBuf();
      return TQdbEngineResult::Success(FCurrentRecordNo);
    }
    case tatIndex: {
      if (SequenceNo <= 1) return reached(First());
      // A count of -1 (a long filtered or ranged path) is unknown: the last record is then
      // no shortcut, and the walk from the first or the current record decides.
      const int32_t count = RecordCount();
      if (count > 0 && SequenceNo >= count) return reached(Last());
      enum { fromFirst, fromLast, fromCurrent } start = fromFirst;
      int64_t distance = int64_t(SequenceNo) - 1;
      if (count > 0 && count - SequenceNo < SequenceNo - 1) {
        start = fromLast;
        distance = int64_t(SequenceNo) - count;
      }
      // Walks step over records the filter rejects while counted positions include them:
      // from a counted position only a path without filter can be walked.
      if (!FFilter && FCurrentSequenceNo > 0 &&
          std::llabs(int64_t(SequenceNo) - FCurrentSequenceNo) < std::llabs(distance)) {
        start = fromCurrent;
        distance = int64_t(SequenceNo) - FCurrentSequenceNo;
      }
      TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
      if (lock.Failed()) return lock.Result();
      const TQdbEngineResult result = start == fromFirst ? First() : start == fromLast ? Last() : kSuccess;
      if (result.Failed()) return result;
      return reached(MoveBy(int32_t(distance)));
    }
    default:
      return kNoRecord;
  }
}

// ----- validity, counts and sequence numbers -----

bool TQdbAccessor::IsValidRecord(int32_t RecordNo, TQdbConstRecordBytes RecBuffer,
                                 PQdbLongIndexInfo IndexInfo) {
  if (RecordNo < 0 || RecordNo > LastRecordNo()) return false;
  switch (FCurrentAccessType) {
    case tatRecordNo:
      if (RecordNo > 0 && BoundSet(FRangeLowerBound) && RecordNo < DateiVerweis(FRangeLowerBound))
        return false;
      if (RecordNo > 0 && BoundSet(FRangeUpperBound) && RecordNo > DateiVerweis(FRangeUpperBound))
        return false;
      break;
    case tatBookmarks:
      if (RecordNo != 0 && FBookmarks->Find(RecordNo) < 0) return false;
      break;
    case tatIndex:
      if (IsOutOfRange(IndexInfo)) return false;
      break;
    default:
      return false;
  }
  if (!FFilter) return true;
  try {
    return FFilter->Evaluate(RltnIdx(), RecBuffer);
  } catch (const EQdbEngine&) {
    return false;
  }
}

bool TQdbAccessor::IsValidRecord() {
  if (FCurrentRecordNo < 0) return false;
  const TQdbRecordBytes record = RecordPtr();
  // The item of a record being edited is that of its image as it is now.
  if (FCurrentAccessType == tatIndex && OnWorkRecord()) return IsValidImage(FCurrentRecordNo, record);
  return IsValidRecord(FCurrentRecordNo, record, FCurrentIndexInfo);
}

bool TQdbAccessor::IsValidImage(int32_t RecordNo, TQdbConstRecordBytes Image) {
  std::vector<uint8_t> item(FCurrentIndexInfo.size(), 0);
  if (const TQdbSortDef* def = CurrentSortDef(); def && FCurrentAccessType == tatIndex)
    FRelation.CalcIndexInfo(Image, *def, RecordNo, item);
  return IsValidRecord(RecordNo, Image, item);
}

bool TQdbAccessor::ValidForPath(int32_t RecordNo) {
  return GotoRecord(RecordNo) == kSuccess && IsValidRecord();
}

int32_t TQdbAccessor::RecordCount() {
  const bool ranged = HasRange();
  if (!FFilter && !ranged) {
    switch (FCurrentAccessType) {
      case tatRecordNo:
        return FRelation.GetRecordCount();
      case tatBookmarks:
        return FBookmarks->Count();
      case tatIndex:
        if (!FRelation.CheckIndexOpen(FCurrentIndexNo, true)) return kIndexCorrupt.Number();
        return CurrentIndexFile()->ItemCount();
      default:
        return 0;
    }
  }
  if (FCurrentAccessType == tatNone) return 0;
  if (FCurrentAccessType == tatBookmarks && !FFilter) return FBookmarks->Count();
  if (FRelation.GetRecordCount() >= kMaxCountedRecords) return -1;
  return CountByWalking();
}

int32_t TQdbAccessor::CountByWalking() {
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) return lock.Result().Number();
  Push();
  int32_t count = 0;
  for (TQdbEngineResult result = First(); result == kSuccess; result = Next()) ++count;
  Pop();
  return count;
}

int32_t TQdbAccessor::SequenceNo() {
  if (FCurrentSequenceNo == kSequenceNotCounted) FCurrentSequenceNo = CalcSequenceNo();
  return FCurrentSequenceNo;
}

int32_t TQdbAccessor::CalcSequenceNo() {
  // Computed positions count the path from its natural start; a reversed path only knows
  // the positions its walks counted.
  if (FReverse || FCurrentRecordNo < 1) return kSequenceUnknown;
  switch (FCurrentAccessType) {
    case tatRecordNo:
      return FCurrentRecordNo;
    case tatBookmarks: {
      const int32_t at = FBookmarks->FindSequence(FCurrentRecordNo);
      return at < 0 ? kSequenceUnknown : at + 1;
    }
    case tatIndex: {
      if (DateiVerweis(FCurrentIndexInfo) == 0) return kSequenceUnknown;
      TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
      if (lock.Failed() || !FRelation.CheckIndexOpen(FCurrentIndexNo, false)) return kSequenceUnknown;
      TQdbTreeBase* tree = CurrentIndexFile()->Tree();
      if (tree == nullptr) return kSequenceUnknown;
      int32_t ordinal = tree->CalcItemSequenceNo(FCurrentIndexInfo);
      if (ordinal > 0 && BoundSet(FRangeLowerBound)) {
        // Positions count from the first item of the range.
        std::vector<uint8_t> first(FRangeLowerBound);
        if (CurrentIndexFile()->Suche_Index(first).Found())
          ordinal -= tree->CalcItemSequenceNo(first) - 1;
      }
      return ordinal > 0 ? ordinal : kSequenceUnknown;
    }
    default:
      return kSequenceUnknown;
  }
}

// ----- locating -----

TQdbEngineResult TQdbAccessor::LocateRecord(TQdbIndexNo IndexNo, const std::u16string& IndexString,
                                            char16_t Separator) {
  if (!FRelation.CheckIndexOpen(IndexNo, true)) return kIndexCorrupt;
  TQdbIndexFile& index = *FRelation.GetIndexFile(IndexNo);
  std::vector<uint8_t> key(size_t(index.IndSize()), 0);
  if (const TQdbEngineResult parsed = FRelation.StringToIndex(IndexNo, IndexString, 1, Separator, key);
      parsed.Failed())
    return parsed;
  const TQdbLongIndexInfo found = index.GetWorkInfo(0);
  std::copy(key.begin(), key.end(), found.begin());
  TQdbIndexSearch searched = TQdbTreeFind::None;
  {
    TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
    if (lock.Failed()) return lock.Result();
    searched = index.Suche_Index(found);
  }
  if (searched.Failed()) return searched.Failure();
  if (!searched.Found() || !FRelation.IsSameIndexKey(key, found, *index.IndexDef())) return kSuccess;
  const TQdbEngineResult moved = GotoRecord(DateiVerweis(found));
  return moved.Failed() ? moved : TQdbEngineResult::Success(1);
}

TQdbEngineResult TQdbAccessor::LocateRecord2(TQdbIndexNo IndexNo, PQdbLongIndexInfo IndexInfo,
                                             int IndexItemCount, bool& Exact) {
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) return lock.Result();
  const int32_t savedRecordNo = FCurrentRecordNo;
  const int32_t savedSequenceNo = FCurrentSequenceNo;
  int32_t result = 0;
  if (FRelation.CheckIndexOpen(IndexNo, true)) {
    TQdbIndexFile& index = *FRelation.GetIndexFile(IndexNo);
    const TQdbLongIndexInfo found = index.GetWorkInfo(1);
    std::fill(found.begin(), found.end(), 0);
    std::copy_n(IndexInfo.begin(), std::min(IndexInfo.size(), found.size()), found.begin());
    FLocateKey.assign(found.begin(), found.end());
    const PQdbLongIndexInfo key = FLocateKey;
    TQdbIndexSearch step = index.Suche_Index(found);
    // The index's search mostly compared the item it found with the key already: whether the
    // two agree is then known for that item (the items after it are compared here).
    TQdbFoundKey searched = step.Found() ? index.FoundKey() : TQdbFoundKey::Unknown;
    while (step.Found()) {
      const bool agrees = KeyLevelsAgree(index, found, key, IndexItemCount, searched);
      searched = TQdbFoundKey::Unknown;
      if (Exact && !agrees) break;
      if (ValidForPath(DateiVerweis(found))) {
        if (!Exact) Exact = agrees;
        result = FCurrentRecordNo;
        break;
      }
      step = index.Naechster_Index(found);
    }
  }
  if (result < 1) {
    GotoRecord(savedRecordNo);
    FCurrentSequenceNo = savedSequenceNo;
  }
  return TQdbEngineResult::Success(result);
}

bool TQdbAccessor::KeyLevelsAgree(const TQdbIndexFile& Index, PQdbLongIndexInfo X, PQdbLongIndexInfo Y, int Count,
                                  TQdbFoundKey Compared) {
  const TQdbSortDef& def = *Index.IndexDef();
  // Every level: equal keys are what the index's compiled comparison tells by clearing Unique
  // (the index's search tells it too where it compared the two).
  if (Count >= def.LevelCount() && Index.IsIndexOrder()) {
    if (Compared != TQdbFoundKey::Unknown) return Compared == TQdbFoundKey::Equal;
    bool unique = true;
    Index.ItemLess(X, Y, unique);
    return !unique;
  }
  return FRelation.FindSortKeyDiff(X, Y, def) >= Count;
}

bool TQdbAccessor::FindFirstCommonRecord(TQdbAccessor& Accessor, bool Move) {
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) throw EQdbEngine(kNonCriticalEngineError);
  const int32_t savedRecordNo = FCurrentRecordNo;
  const int32_t savedSequenceNo = FCurrentSequenceNo;
  auto restore = [&] {
    GotoRecord(savedRecordNo);
    FCurrentSequenceNo = savedSequenceNo;
  };
  TQdbEngineResult result = Accessor.First();
  bool found = false;
  while (result == kSuccess && !found) {
    found = ValidForPath(Accessor.RecordNo());
    if (!found) result = Accessor.Next();
  }
  if (!found && result != kNoRecord) {
    restore();
    throw EQdbEngine(kNonCriticalEngineError);
  }
  if (!found || !Move) restore();
  return found;
}

// ----- resetting, saving and taking over the position -----

void TQdbAccessor::Reset() {
  SetAccess(kRecordNoAccess, false);
  ToBoT();
  FFilter.reset();
  FBookmarks->Clear();
  FFullTextResult.reset();
}

void TQdbAccessor::Push() { Push(Services()->Stack()); }

void TQdbAccessor::Pop() { Pop(Services()->Stack()); }

void TQdbAccessor::Push(TQdbStack& stack) {
  stack.Push(FRangeUpperBound.data(), uint32_t(FRangeUpperBound.size()));
  stack.Push(FRangeLowerBound.data(), uint32_t(FRangeLowerBound.size()));
  stack.Push(FCurrentIndexInfo.data(), uint32_t(FCurrentIndexInfo.size()));
  const uint8_t state[3] = {FCurrentIndexNo, uint8_t(FCurrentAccessType),
                            uint8_t(FCurrentRecBufUpdated ? 1 : 0)};
  stack.Push(state, sizeof state);
  stack.Push(&FCurrentSequenceNo, sizeof FCurrentSequenceNo);
  stack.Push(&FCurrentRecordNo, sizeof FCurrentRecordNo);
}

void TQdbAccessor::Pop(TQdbStack& stack) {
  stack.Pop(&FCurrentRecordNo, sizeof FCurrentRecordNo);
  stack.Pop(&FCurrentSequenceNo, sizeof FCurrentSequenceNo);
  uint8_t state[3] = {};
  stack.Pop(state, sizeof state);
  FCurrentIndexNo = state[0];
  FCurrentAccessType = TQdbAccessType(state[1]);
  ResetIndexInfo();
  stack.Pop(FCurrentIndexInfo.data(), uint32_t(FCurrentIndexInfo.size()));
  stack.Pop(FRangeLowerBound.data(), uint32_t(FRangeLowerBound.size()));
  stack.Pop(FRangeUpperBound.data(), uint32_t(FRangeUpperBound.size()));
  InvalidateRecBuf();
}

void TQdbAccessor::TakeOver(TQdbAccessor& Accessor, TQdbTakeOverMode Mode) {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  if (!Accessor.FCurrentRecBufUpdated) Accessor.UpdateRecBuf();
  FCurrentRecordNo = Accessor.FCurrentRecordNo;
  FCurrentSequenceNo = Accessor.FCurrentSequenceNo;
  FCurrentRecBufUpdated = Accessor.FCurrentRecBufUpdated;
  FCurrentRecBuf = Accessor.FCurrentRecBuf;
  BindFields();
  FPendingBlobs.Assign(Accessor.FPendingBlobs);
  if (Mode == tomIgnore) return;
  FWorkRecordNo = Accessor.FWorkRecordNo;
  FWorkRecBuf = Accessor.FWorkRecBuf;
  FCurrentEditState = Accessor.FCurrentEditState;
  FIsUnidirectional = Accessor.FIsUnidirectional;
  FCurrentAccessType = Accessor.FCurrentAccessType;
  FCurrentIndexNo = Accessor.FCurrentIndexNo;
  FReverse = Accessor.FReverse;
  ResetIndexInfo();
  FitItem(Accessor.FCurrentIndexInfo, FCurrentIndexInfo);
  FitItem(Accessor.FRangeLowerBound, FRangeLowerBound);
  FitItem(Accessor.FRangeUpperBound, FRangeUpperBound);
  if (Mode == tomCopy) {
    FBookmarks->CopyFrom(*Accessor.FBookmarks);
  } else {
    FBookmarks = std::move(Accessor.FBookmarks);
    Accessor.FBookmarks = std::make_unique<TQdbBookmarkList>(kBookmarkCapacity);
  }
}

// ----- access path, range, filter, bookmarks -----

void TQdbAccessor::SetAccess(int16_t AccessId, bool Reverse) {
  FParked = false;
  if (AccessId != kRecordNoAccess && AccessId != kBookmarkAccess) FRelation.RequireIndexOpen(AccessId);
  FReverse = Reverse;
  if (AccessId == kRecordNoAccess) {
    FCurrentAccessType = tatRecordNo;
    FCurrentIndexNo = 255;
    ResetIndexInfo();
    FCurrentSequenceNo = FCurrentRecordNo;
  } else if (AccessId == kBookmarkAccess) {
    FCurrentAccessType = tatBookmarks;
    FCurrentIndexNo = 255;
    ResetIndexInfo();
    FCurrentSequenceNo = FBookmarks->FindSequence(FCurrentRecordNo) + 1;
    if (FCurrentSequenceNo < 1 && First() != kSuccess) ToBoT();
  } else {
    FCurrentAccessType = tatIndex;
    FCurrentIndexNo = uint8_t(AccessId);
    ResetIndexInfo();
    FCurrentSequenceNo = kSequenceNotCounted;
    CalcCurrentIndexInfo();
  }
}

void TQdbAccessor::SetAccess(TQdbAccessType AccessType, uint8_t IndexNo, bool Reverse) {
  if (AccessType == tatRecordNo || IndexNo == 255)
    SetAccess(kRecordNoAccess, Reverse);
  else if (AccessType == tatBookmarks || IndexNo == 254)
    SetAccess(kBookmarkAccess, Reverse);
  else
    SetAccess(int16_t(IndexNo), Reverse);
}

void TQdbAccessor::SetRange(PQdbLongIndexInfo LowerBound, PQdbLongIndexInfo UpperBound) {
  FitItem(LowerBound, FRangeLowerBound);
  FitItem(UpperBound, FRangeUpperBound);
  FCurrentSequenceNo = kSequenceNotCounted;
}

void TQdbAccessor::SetKeyRange(PQdbLongIndexInfo First) {
  FitItem(First, FRangeLowerBound);
  FitItem(First, FRangeUpperBound);
  SetDateiVerweis(FRangeUpperBound, kRangeEndRecNo);
  FCurrentSequenceNo = kSequenceNotCounted;
}

TQdbEngineResult TQdbAccessor::SetRange(TQdbIndexNo IndexNo, const std::u16string* LowerBound,
                                        const std::u16string* UpperBound, char16_t Separator) {
  const bool indexAccess = FCurrentAccessType == tatIndex;
  std::vector<uint8_t> item(FRangeLowerBound.size(), 0);
  if (LowerBound) {
    const TQdbEngineResult result =
        FRelation.CalcRangeInfo(indexAccess, IndexNo, *LowerBound, item, Separator, true);
    if (result.Failed()) return result;
    FRangeLowerBound = item;
  }
  if (UpperBound) {
    std::fill(item.begin(), item.end(), 0);
    const TQdbEngineResult result =
        FRelation.CalcRangeInfo(indexAccess, IndexNo, *UpperBound, item, Separator, false);
    if (result.Failed()) return result;
    FRangeUpperBound = item;
  }
  FCurrentSequenceNo = kSequenceNotCounted;
  return kSuccess;
}

void TQdbAccessor::GetRange(std::vector<uint8_t>& LowerBound,
                            std::vector<uint8_t>& UpperBound) const {
  LowerBound = FRangeLowerBound;
  UpperBound = FRangeUpperBound;
}

void TQdbAccessor::ClearRange() {
  std::fill(FRangeLowerBound.begin(), FRangeLowerBound.end(), 0);
  std::fill(FRangeUpperBound.begin(), FRangeUpperBound.end(), 0);
  FCurrentSequenceNo = kSequenceNotCounted;
}

bool TQdbAccessor::HasRange() const {
  return BoundSet(FRangeLowerBound) || BoundSet(FRangeUpperBound);
}

void TQdbAccessor::SetBestAccess(TQdbCondition& Condition) {
  // Bounds the condition leaves untouched stay unset (record number 0).
  std::vector<uint8_t> lower(kMaxIndexInfoSize, 0), upper(kMaxIndexInfoSize, 0);
  const TQdbIndexNo best = Condition.FindBestIndexAndBounds(RltnIdx(), lower, upper);
  if (best < 0) return;
  SetAccess(best, false);
  SetRange(PQdbLongIndexInfo(lower).first(FRangeLowerBound.size()),
           PQdbLongIndexInfo(upper).first(FRangeUpperBound.size()));
}

void TQdbAccessor::SetFilter(std::unique_ptr<TQdbCondition> Filter) {
  FFilter = std::move(Filter);
  FCurrentSequenceNo = kSequenceNotCounted;
}

std::unique_ptr<TQdbCondition> TQdbAccessor::ExchangeFilter(std::unique_ptr<TQdbCondition> Filter) {
  std::swap(FFilter, Filter);
  FCurrentSequenceNo = kSequenceNotCounted;
  return Filter;
}

void TQdbAccessor::SetBookmarks(std::unique_ptr<TQdbBookmarkList> Bookmarks) {
  FBookmarks = Bookmarks ? std::move(Bookmarks) : std::make_unique<TQdbBookmarkList>(kBookmarkCapacity);
  BookmarksChanged();
}

std::unique_ptr<TQdbBookmarkList> TQdbAccessor::ExchangeBookmarks(
    std::unique_ptr<TQdbBookmarkList> Bookmarks) {
  if (!Bookmarks) Bookmarks = std::make_unique<TQdbBookmarkList>(kBookmarkCapacity);
  std::swap(FBookmarks, Bookmarks);
  BookmarksChanged();
  return Bookmarks;
}

TQdbEngineResult TQdbAccessor::SortBookmarks(const std::u16string& SortOrder) {
  TQdbEngineResult result = kSuccess;
  if (SortOrder.empty())
    FBookmarks->Sort();
  else
    result = FRelation.SortBookmarks(SortOrder, *FBookmarks);
  BookmarksChanged();
  return result;
}

void TQdbAccessor::BookmarksChanged() {
  if (FCurrentAccessType == tatBookmarks) FCurrentSequenceNo = kSequenceNotCounted;
}

void TQdbAccessor::AddFullTextResult(std::unique_ptr<TQdbFulltextResult> Result) {
  FFullTextResult = std::move(Result);
}

void TQdbAccessor::ClearFullTextResults() { FFullTextResult.reset(); }

void TQdbAccessor::WalkByCondition(TQdbCondition& Condition, bool Backwards,
                                   const std::function<void(bool Holds)>& Action) {
  auto holds = [&] {
    try {
      return Condition.Evaluate(RltnIdx(), RecordPtrExc());
    } catch (const EQdbEngine&) {
      return false;
    }
  };
  for (TQdbEngineResult result = Backwards ? Last() : First(); result == kSuccess;) {
    const bool conditionHolds = holds();
    const int32_t recordNo = FCurrentRecordNo;
    // Step on before the action: it may take the record out of the path.
    result = Backwards ? Prior() : Next();
    const int32_t after = FCurrentRecordNo;
    FCurrentRecordNo = recordNo;
    Action(conditionHolds);
    FCurrentRecordNo = after;
    InvalidateRecBuf();
  }
}

void TQdbAccessor::AppendBookmarks(TQdbCondition& Condition, TQdbAccessor* ReferenceAccessor,
                                   TQdbBookmarkList& Bookmarks) {
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) return;
  SetBestAccess(Condition);
  WalkByCondition(Condition, false, [&](bool holds) {
    if (!holds) return;
    if (ReferenceAccessor && !ReferenceAccessor->IsValidImage(FCurrentRecordNo, RecordPtrExc()))
      return;
    Bookmarks.Append(FCurrentRecordNo);
  });
  SetAccess(kRecordNoAccess, false);
}

void TQdbAccessor::RemoveBookmarks(TQdbCondition& Condition, TQdbBookmarkList& Bookmarks) {
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) return;
  SetBestAccess(Condition);
  WalkByCondition(Condition, false, [&](bool holds) {
    if (holds) Bookmarks.Delete(FCurrentRecordNo);
  });
  SetAccess(kRecordNoAccess, false);
}

void TQdbAccessor::IntersectBookmarks(TQdbCondition& Condition, TQdbBookmarkList& Bookmarks) {
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) return;
  // A copy of the caller's list becomes the path for the walk; the accessor's own list and
  // natural order come back however the walk ends.
  auto walked = std::make_unique<TQdbBookmarkList>(kBookmarkCapacity);
  walked->CopyFrom(Bookmarks);
  std::unique_ptr<TQdbBookmarkList> own = ExchangeBookmarks(std::move(walked));
  auto restore = [&] {
    Bookmarks.CopyFrom(*FBookmarks);
    ExchangeBookmarks(std::move(own));
    SetAccess(kRecordNoAccess, false);
  };
  try {
    SetAccess(kBookmarkAccess, false);
    WalkByCondition(Condition, true, [&](bool holds) {
      if (!holds) FBookmarks->Delete(FCurrentRecordNo);
    });
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

std::span<uint8_t> TQdbAccessor::GetIndexWorkInfo(int Index) {
  if (Index < 0) throw ERangeError(u"Range check error");
  if (size_t(Index) >= FSortInfoWorkBuffers.size()) FSortInfoWorkBuffers.resize(size_t(Index) + 1);
  std::vector<uint8_t>& buffer = FSortInfoWorkBuffers[size_t(Index)];
  if (buffer.size() != FCurrentIndexInfo.size()) buffer.assign(FCurrentIndexInfo.size(), 0);
  return buffer;
}

// ----- listener -----

void TQdbAccessor::RecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  EndParkOnRecords();
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  FIndexRun.Count = 0;
  FKeyRun.Count = 0;
  FPin.Forget();
  if (DeletedRecordNo == FCurrentRecordNo && DeletedRecordNo > 0) {
    switch (FCurrentAccessType) {
      case tatRecordNo:
        if (FRelation.GetRecordCount() > 0) {
          if (!FRelation.CanRealDelete()) ++FCurrentRecordNo;
          FCurrentRecordNo = std::min(FCurrentRecordNo, LastRecordNo());
        } else {
          ToBoT();
        }
        break;
      case tatBookmarks: {
        // The deleted record is still listed here.
        const int32_t at = FBookmarks->Find(DeletedRecordNo);
        int32_t next = at < 0 ? -1 : FBookmarks->FindNext(at);
        if (next < 0) next = FBookmarks->FindPrev(FBookmarks->FindLast());
        if (next < 0)
          ToBoT();
        else
          FCurrentRecordNo = FBookmarks->GetItem(next);
        break;
      }
      case tatIndex: {
        SetDateiVerweis(FCurrentIndexInfo, 0);
        bool found = false;
        if (FRelation.CheckIndexOpen(FCurrentIndexNo, true)) {
          TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
          if (!lock.Failed()) found = CurrentIndexFile()->Suche_Index(FCurrentIndexInfo).Found();
        }
        bool unique = true;
        if (found &&
            !(BoundSet(FRangeUpperBound) &&
              CurrentIndexLess(FRangeUpperBound, FCurrentIndexInfo, unique))) {
          FCurrentRecordNo = DateiVerweis(FCurrentIndexInfo);
        } else if (Last() != kSuccess) {
          ToBoT();
        }
        break;
      }
      default:
        ToBoT();
        break;
    }
  }
  // Nothing moved when MovedRecordNo is 0; a new record (number 0) stays where it is.
  if (MovedRecordNo > 0) {
    if (FCurrentRecordNo == MovedRecordNo) {
      FCurrentRecordNo = DeletedRecordNo;
      if (FCurrentIndexInfo.size() >= 4 && DateiVerweis(FCurrentIndexInfo) == MovedRecordNo)
        SetDateiVerweis(FCurrentIndexInfo, DeletedRecordNo);
    }
    if (FWorkRecordNo == MovedRecordNo) FWorkRecordNo = DeletedRecordNo;
  }
  FBookmarks->Delete(DeletedRecordNo);
  if (MovedRecordNo > 0) {
    const int32_t at = FBookmarks->Find(MovedRecordNo);
    if (at >= 0) FBookmarks->SetItem(at, DeletedRecordNo);
  }
  FCurrentSequenceNo = kSequenceNotCounted;
  InvalidateRecBuf();
  if (OnRecordDeleted) OnRecordDeleted(*this, DeletedRecordNo, MovedRecordNo);
}

void TQdbAccessor::RecordChanged(int32_t RecordNo) {
  EndParkOnRecords();
  if (RecordNo == FCurrentRecordNo) InvalidateRecBuf();
  FPin.Forget();
  FIndexRun.Count = 0;
  FKeyRun.Count = 0;
  if (OnRelationChanged) OnRelationChanged(*this);
}

void TQdbAccessor::RelationChanged() {
  EndParkOnRecords();
  InvalidateRecBuf();
  FPin.Forget();
  FIndexRun.Count = 0;
  FKeyRun.Count = 0;
  if (OnRelationChanged) OnRelationChanged(*this);
}

void TQdbAccessor::RelationEmptied() {
  EndParkOnRecords();
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  FIndexRun.Count = 0;
  FKeyRun.Count = 0;
  FPin.Forget();
  if (OnRelationEmptied) OnRelationEmptied(*this);
  ToBoT();
  FBookmarks->Clear();
  FFullTextResult.reset();
}

void TQdbAccessor::CanDropIndex(TQdbIndexNo IndexNo, bool& Allowed) {
  EndParkOnRecords();
  if (FCurrentAccessType == tatIndex && FCurrentIndexNo == IndexNo) Allowed = false;
}

void TQdbAccessor::IndexDropped(TQdbIndexNo IndexNo) {
  EndParkOnRecords();
  // The numbers of the indexes after it move.
  FAhead.Known = false;
  FKeyBeforeBound.Known = false;
  FIndexRun.Count = 0;
  FKeyRun.Count = 0;
  if (FCurrentAccessType != tatIndex) return;
  if (FCurrentIndexNo == IndexNo) {
    FCurrentAccessType = tatRecordNo;
    FCurrentIndexNo = 255;
    ResetIndexInfo();
    FCurrentSequenceNo = kSequenceNotCounted;
  } else if (IndexNo < FCurrentIndexNo) {
    --FCurrentIndexNo;
  }
}

bool TQdbAccessor::IsEditing(int32_t RecordNo) {
  // The edit lock belongs to the work record, wherever the accessor stands meanwhile.
  return FCurrentEditState == esEdit && RecordNo == FWorkRecordNo;
}
