// The cursor's order, access path, user range, filter slots and rebuild.
#include <algorithm>

#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorCondition.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"

namespace {

TQdbIndexFindOptions Options(TQdbIndexFindOption Option) {
  TQdbIndexFindOptions options;
  options.set(Option);
  return options;
}

bool SameName(const std::u16string& A, const char16_t* B) { return CompareTextBuiltIn(A, B) == 0; }

// The record number of an upper range bound: above every record of its key.
constexpr int32_t kLastRecordNo = 2147483647;

}  // namespace

// ----- order -----

TQdbInterfaceResult TQdbCursor::SetIndex(const std::u16string& IndexName, bool Reverse) {
  // Stays empty for an empty index name, which stands for no sorting: the cursor then walks by
  // record number.
  std::u16string sorting;
  if (!IndexName.empty()) {
    TQdbRelation& relation = Relation();
    const TQdbEngineResult indexNo = relation.GetIndexNo(IndexName);
    if (indexNo.Failed() || !relation.CheckIndexOpen(TQdbIndexNo(indexNo.Value()), true)) return TQdbResultCode::NoIndex;
    // The cursor remembers the index's specification, not its name; SetSortedAccess later finds an
    // index from that text.
    sorting = relation.GetIndexSpecification(TQdbIndexNo(indexNo.Value()), true, false, 1, Reverse);
  }
  // An unchanged order costs no rebuild. Otherwise FSorting is set first, because Rebuild reads it
  // to choose the path and sort the lists.
  if (sorting == FSorting) return TQdbInterfaceResult::Success();
  FSorting = sorting;
  // The rebuild's engine error stays the session's last error.
  return InterfaceResultOf(RebuildRecorded(), TQdbResultCode::Engine);
}

TQdbInterfaceResult TQdbCursor::SetSortOrder(const std::u16string& SortOrder) {
  if (SortOrder.empty()) return SetIndex(u"", false);
  bool reverse = false;
  // FindIndex also reports in reverse whether the index has to be walked backwards for this order,
  // and SetIndex needs that to form the matching specification.
  const TQdbEngineResult found = Relation().FindIndex(SortOrder, Options(tifoCreate), reverse);
  const TQdbIndexFile* index = found.Succeeded() ? Relation().GetIndexFile(TQdbIndexNo(found.Value())) : nullptr;
  if (index == nullptr) return TQdbResultCode::InvalidIndexDef;
  return SetIndex(index->Name(), reverse);
}

// Needs a non-empty FSorting, which the callers check. An exact match is tried first and
// tifoCreate only when there is none; if both fail, the engine exception carries the sorting text.
void TQdbCursor::SetSortedAccess() {
  TQdbRelation& relation = Relation();
  bool reverse = false;
  TQdbEngineResult found = relation.FindIndex(FSorting, Options(tifoExact), reverse);
  if (found.Failed()) found = relation.FindIndex(FSorting, Options(tifoCreate), reverse);
  if (found.Failed()) throw EQdbEngine(TQdbEngineCode::NoSuitableIndex, {FSorting});
  FAccessor->SetAccess(int16_t(found.Value()), reverse);
}

TQdbInterfaceResult TQdbCursor::SetAccess(const std::u16string& Name, bool SwitchMarks) {
  TQdbRelation& relation = Relation();
  // With a negative record count the name is not looked at: the access goes to the relation's id
  // index and the marks stay where they are.
  if (relation.GetRecordCount() < 0) {
    FAccessor->SetAccess(relation.IdIndexNo(), false);
    return TQdbInterfaceResult::Success();
  }
  int16_t accessId = -1;
  if (Name.empty() || SameName(Name, kRecordNoAccessName)) {
    accessId = TQdbAccessor::kRecordNoAccess;
  } else if (SameName(Name, kBookmarkAccessName)) {
    accessId = TQdbAccessor::kBookmarkAccess;
  } else {
    // The value -1 means not found yet, so the loop also ends at the first match. Index numbers
    // without an index file are skipped.
    for (int16_t i = relation.GetFirstIndexNo(); i <= relation.GetLastIndexNo() && accessId < 0; ++i)
      if (const TQdbIndexFile* index = relation.GetIndexFile(i); index && SameName(Name, index->Name().c_str()))
        accessId = i;
    if (accessId < 0) return TQdbResultCode::InvalidAccess;
  }
  // Read before the access changes, since the exchange of lists depends on the path being left.
  const bool onMarks = FAccessor->AccessType() == tatBookmarks;
  if (accessId == TQdbAccessor::kBookmarkAccess) {
    if (!SwitchMarks) return TQdbResultCode::InvalidAccess;
    // Going onto the marks trades lists: with user marks {5, 9} the accessor receives {5, 9}, and
    // its old list, emptied, becomes the user list, so FUserBookmarks is not left null. A cursor
    // already on marks keeps its list.
    if (!onMarks) {
      std::unique_ptr<TQdbBookmarkList> old = FAccessor->ExchangeBookmarks(std::move(FUserBookmarks));
      old->Clear();
      FUserBookmarks = std::move(old);
    }
  } else if (onMarks && SwitchMarks) {
    // The way back: the marks return to the user slot, and the list the accessor gets in exchange
    // is emptied. Without SwitchMarks the accessor keeps the marks while the path changes.
    FUserBookmarks = FAccessor->ExchangeBookmarks(std::move(FUserBookmarks));
    FAccessor->Bookmarks().Clear();
  }
  FAccessor->SetAccess(accessId, false);
  return TQdbInterfaceResult::Success();
}

// ----- user range -----

TQdbInterfaceResult TQdbCursor::SetUserRange(TQdbConstRecordBytes RangeLower, TQdbConstRecordBytes RangeUpper,
                                             int FieldCountStart, int FieldCountEnd) {
  // The bounds are stored as items of the current index, so there has to be one.
  if (FAccessor->AccessType() != tatIndex) return TQdbResultCode::InvalidAccess;
  if (int32_t(RangeLower.size()) != RecordSize() || int32_t(RangeUpper.size()) != RecordSize())
    throw ERangeError(u"Range check error");
  TQdbRelation& relation = Relation();
  const TQdbIndexNo indexNo = FAccessor->CurrentIndexNo();
  if (!relation.CheckIndexOpen(indexNo, true)) return TQdbResultCode::NoIndex;
  const TQdbIndexFile& index = *relation.GetIndexFile(indexNo);
  const TQdbSortDef& def = *index.IndexDef();
  // Turns a record into an item of the index, completed to the low or high end after the given
  // number of levels. A count of zero or less means all levels and a larger one is capped: with
  // three levels, 0 gives 3, 2 gives 2 and 5 gives 3.
  auto bound = [&](TQdbConstRecordBytes record, int32_t recordNo, int count, bool upper,
                   std::vector<uint8_t>& item) {
    item.assign(size_t(index.IndSize()), 0);
    relation.CalcIndexInfo(record, def, recordNo, item);
    const int levels = count <= 0 ? def.LevelCount() : std::min(count, int(def.LevelCount()));
    return relation.CompleteIndexInfo(item, indexNo, levels, upper);
  };
  // Both bounds are built in locals, so a failure leaves the earlier range in force. The lower one
  // takes record number 1, so that records with the same key as a bound still fall inside.
  std::vector<uint8_t> lower, upper;
  if (bound(RangeLower, 1, FieldCountStart, false, lower).Failed() ||
      bound(RangeUpper, kLastRecordNo, FieldCountEnd, true, upper).Failed())
    return TQdbResultCode::Engine;
  FUserRangeLower = std::move(lower);
  FUserRangeUpper = std::move(upper);
  FUserRangeIndexNo = indexNo;
  ApplyUserRange();
  return TQdbInterfaceResult::Success();
}

void TQdbCursor::ClearUserRange() {
  FUserRangeLower.clear();
  FUserRangeUpper.clear();
  // No index has the number -1, so RestoreUserRange cannot match it. The cursor is not moved here,
  // unlike in ApplyUserRange.
  FUserRangeIndexNo = -1;
  FAccessor->ClearRange();
}

// Only the accessor's range is set or cleared; the stored bounds survive a change of path and take
// effect again once the cursor is back on their index. The size is tested first, so that empty
// bounds are not handed to DateiVerweis.
void TQdbCursor::RestoreUserRange() {
  // The bounds are items of the index they were made for and mean nothing on another path.
  if (FUserRangeLower.size() >= 4 && DateiVerweis(FUserRangeLower) > 0 &&
      FAccessor->AccessType() == tatIndex && FAccessor->CurrentIndexNo() == FUserRangeIndexNo)
    FAccessor->SetRange(FUserRangeLower, FUserRangeUpper);
  else
    FAccessor->ClearRange();
}

// Moves to the first record within the range, or before the beginning when there is none.
// SetActiveFilter calls RestoreUserRange alone, because it settles the position itself.
void TQdbCursor::ApplyUserRange() {
  RestoreUserRange();
  if (FAccessor->First().Failed()) FAccessor->ToBoT();
}

// ----- filter slots -----

std::unique_ptr<TQdbCondition> TQdbCursor::CreateCondition(const std::u16string& Source, int Syntax,
                                                           bool OwnAccessor, int32_t Mode) {
  // An incremental filter is evaluated by the cursor's own accessor while it steps, so it is built
  // over that one; the other kinds are computed into lists through the default accessor.
  TQdbAccessor& accessor = OwnAccessor ? *FAccessor : DefaultAccessor();
  return TQdbCursorCondition::Create(FSession, accessor, Source, Syntax, CursorPrepareOptions(Mode, false));
}

void TQdbCursor::ClearUserFilter() {
  FUserCondition.reset();
  // Emptied, not released: other methods dereference FUserBookmarks without a test.
  FUserBookmarks->Clear();
  FUserWordFilter.clear();
  FUserFilterKind = tfkNone;
}

void TQdbCursor::SetActiveFilter(TQdbFilterKind Kind, std::unique_ptr<TQdbCondition> Filter,
                                 bool Park, std::unique_ptr<TQdbBookmarkList> List,
                                 std::u16string WordFilter) {
  // Parking moves the active filter into the user slot and drops what was there. It has to come
  // before the accessor's filter is cleared below, because an incremental condition lives in the
  // accessor and not in FActiveCondition.
  if (Park) {
    ClearUserFilter();
    FUserFilterKind = FActiveFilterKind;
    if (FActiveFilterKind == tfkStatic) {
      FUserCondition = std::move(FActiveCondition);
      FUserWordFilter = std::move(FActiveWordFilter);
    } else if (FActiveFilterKind == tfkIncremental) {
      FUserCondition = FAccessor->ExchangeFilter(nullptr);
    }
    // The marks move along for every kind, and the accessor goes on with a fresh, empty list.
    FUserBookmarks = FAccessor->ExchangeBookmarks(std::make_unique<TQdbBookmarkList>(kMarksCapacity));
  }
  // Only an incremental filter is evaluated by the accessor; one left from before would
  // narrow any other kind.
  FAccessor->SetFilter(nullptr);
  // These kinds walk the relation itself, by record number or by index. Range and filter are both
  // in place before the position is checked, since either may exclude the current record.
  if (Kind == tfkNone || Kind == tfkIncremental) {
    if (FSorting.empty())
      FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
    else
      SetSortedAccess();
    RestoreUserRange();
    if (Kind == tfkIncremental) FAccessor->SetFilter(std::move(Filter));
    MakePositionValid();
  } else {
    // The list goes in before the access is switched to it. Callers pass a list for the static and
    // bookmark kinds, which are the ones that arrive here.
    FAccessor->SetBookmarks(std::move(List));
    FAccessor->SetAccess(TQdbAccessor::kBookmarkAccess, false);
  }
  FActiveFilterKind = Kind;
  FActiveCondition.reset();
  FActiveWordFilter.clear();
  // A static filter keeps its condition and words beside the list, so that a rebuild can compute
  // the list again.
  if (Kind == tfkStatic) {
    FActiveCondition = std::move(Filter);
    FActiveWordFilter = std::move(WordFilter);
  }
}

// Moves the user slot into the active one without parking, so the filter active until now is
// dropped and the user slot ends up empty.
void TQdbCursor::ActivateFilter() {
  std::unique_ptr<TQdbBookmarkList> list;
  if (FUserFilterKind == tfkStatic || FUserFilterKind == tfkBookmarks) {
    // The list is handed over and replaced at once, which keeps FUserBookmarks non-null.
    list = std::move(FUserBookmarks);
    FUserBookmarks = std::make_unique<TQdbBookmarkList>(kMarksCapacity);
  }
  // Copied out because the slot's kind is reset before the call that needs it.
  const TQdbFilterKind kind = FUserFilterKind;
  FUserFilterKind = tfkNone;
  SetActiveFilter(kind, std::move(FUserCondition), false, std::move(list), std::move(FUserWordFilter));
  // A moved-from string has no guaranteed content, hence the explicit clear.
  FUserWordFilter.clear();
}

void TQdbCursor::DeactivateFilter() {
  SetActiveFilter(tfkNone, nullptr, true, nullptr, {});
  // SetActiveFilter has put the cursor on the plain path; for a linked cursor the rebuild applies
  // the link again.
  if (FParentTableHdl > 0) Rebuild();
}

bool TQdbCursor::HasCriteria(const TQdbCondition* Condition, const std::u16string& WordFilter) {
  return Condition != nullptr || !WordFilter.empty();
}

void TQdbCursor::ActivateStatic(std::unique_ptr<TQdbCondition> Condition, std::u16string WordFilter) {
  if (FParentTableHdl > 0) {
    // The link's list is the start of every static list of a linked cursor.
    FActiveCondition = std::move(Condition);
    FActiveWordFilter = std::move(WordFilter);
    FActiveFilterKind = tfkStatic;
    Rebuild();
  } else if (!HasCriteria(Condition.get(), WordFilter)) {
    // A filter without condition and words selects every record: no filter.
    SetActiveFilter(tfkNone, nullptr, false, nullptr, {});
  } else {
    // The list is finished before the cursor's accessor is switched to it, and before the
    // condition it is computed from is moved away.
    auto list = std::make_unique<TQdbBookmarkList>(kMarksCapacity);
    ComputeStaticList(Condition.get(), WordFilter, *list, false);
    SetActiveFilter(tfkStatic, std::move(Condition), false, std::move(list), std::move(WordFilter));
  }
}

void TQdbCursor::SetUserSqlFilter(const std::u16string& FilterExpression, int Syntax, int32_t Mode,
                                  bool Background) {
  // The low four bits choose the operation and the higher ones the preparation options: 0x1F is
  // kind 15, incremental, with case-insensitive comparison. The condition is built before any slot
  // changes, so a faulty expression leaves the filters as they were.
  const int32_t kind = Mode & 15;
  std::unique_ptr<TQdbCondition> condition;
  if (!FilterExpression.empty()) condition = CreateCondition(FilterExpression, Syntax, kind == 15, Mode);
  switch (kind) {
    case 1:
      if (!Background) {
        // Only the condition is replaced; the words of an active static filter stay in force.
        // SetWordFilter does the reverse.
        ActivateStatic(std::move(condition), FActiveFilterKind == tfkStatic ? FActiveWordFilter : u"");
        return;
      }
      ClearUserFilter();
      if (!condition) return;
      FUserCondition = std::move(condition);
      FUserFilterKind = tfkStatic;
      // A linked cursor needs the full rebuild, because its list must start from the link's
      // records and not from the whole relation.
      if (FParentTableHdl > 0)
        Rebuild();
      else
        RebuildUserFilter();
      return;
    case 3:
    case 6:
    case 7: {
      // Combining works on the user slot alone; in the foreground these kinds do nothing. With
      // marks {2, 4, 6} and a condition selecting {4, 5}, kind 3 leaves {2, 6}, kind 6 leaves {4}
      // and kind 7 adds 5.
      if (!Background) return;
      TQdbAccessor& defaultAccessor = DefaultAccessor();
      if (FUserFilterKind == tfkIncremental && FUserCondition) {
        // The records the pending incremental filter selects are the marks the operation
        // combines with.
        FUserBookmarks->Clear();
        defaultAccessor.AppendBookmarks(*FUserCondition, nullptr, *FUserBookmarks);
      }
      // The combined result no longer follows from one condition or word filter, so both go and
      // the slot becomes plain marks, which RebuildUserFilter does not recompute. An empty
      // expression stops after this conversion.
      FUserCondition.reset();
      FUserWordFilter.clear();
      FUserFilterKind = tfkBookmarks;
      if (!condition) return;
      if (kind == 3) {
        defaultAccessor.RemoveBookmarks(*condition, *FUserBookmarks);
      } else if (kind == 6) {
        defaultAccessor.IntersectBookmarks(*condition, *FUserBookmarks);
      } else {
        // Collected in a list of its own, so that only records not marked yet are appended and
        // none is entered twice.
        TQdbBookmarkList meeting;
        defaultAccessor.AppendBookmarks(*condition, FAccessor.get(), meeting);
        for (int32_t at = meeting.FindFirst(); at >= 0; at = meeting.FindNext(at))
          if (!IsMarked(meeting.GetItem(at))) FUserBookmarks->Append(meeting.GetItem(at));
      }
      return;
    }
    case 15:
      if (!Background) {
        SetActiveFilter(tfkIncremental, std::move(condition), false, nullptr, {});
        return;
      }
      // Only stored: an incremental filter has no list to compute and is evaluated once it is
      // activated.
      ClearUserFilter();
      if (!condition) return;
      FUserCondition = std::move(condition);
      FUserFilterKind = tfkIncremental;
      return;
    default:
      return;
  }
}

void TQdbCursor::SetWordFilter(const std::u16string& AFilter, bool Background) {
  if (!Background) {
    // Takes over the condition of an active static filter, so that condition and words apply
    // together; a filter of another kind contributes nothing.
    ActivateStatic(FActiveFilterKind == tfkStatic ? std::move(FActiveCondition) : nullptr, AFilter);
    return;
  }
  // The condition in the user slot stays and is combined with the new words when the list is
  // computed.
  FUserWordFilter = AFilter;
  FUserFilterKind = tfkStatic;
  if (FParentTableHdl > 0)
    Rebuild();
  else
    RebuildUserFilter();
}

// ----- static lists -----

void TQdbCursor::ApplyWordFilter(const std::u16string& WordFilter, int16_t Mode,
                                 TQdbBookmarkList& List) {
  // Without words the list stays as it is, so a condition's result passes through unchanged.
  if (WordFilter.empty()) return;
  TQdbRelation& relation = Relation();
  // Without columns the search runs over the whole of the table's first full-text index.
  TQdbFulltextResult result(relation.GetRecordCount() > 0 ? relation.GetLastRecordNo() : 0);
  if (relation.SearchFullText({}, WordFilter, result, Mode, nullptr).Failed())
    throw EQdbEngine(kNonCriticalEngineError);
  // The same mode guides the search and the merge: 1 fills a new list, 6 keeps only records
  // already in it.
  result.ApplyToBookmarks(List, Mode);
}

void TQdbCursor::SortList(TQdbBookmarkList& List) {
  if (FSorting.empty())
    List.Sort();
  else if (Relation().SortBookmarks(FSorting, List).Failed())
    throw EQdbEngine(kNonCriticalEngineError);
}

void TQdbCursor::ComputeStaticList(TQdbCondition* Condition, const std::u16string& WordFilter,
                                   TQdbBookmarkList& List, bool WithinList) {
  // The list is computed over the relation's records (or those of the link's list), not
  // over the cursor's path: that path may be the very list being computed.
  if (!WithinList) List.Clear();
  // Words fill the list only when nothing has selected records before them; after a condition or
  // within a link's list they narrow it. If the condition selects {3, 7, 9} and the words {7, 8},
  // the result is {7}; without the condition it is {7, 8}.
  int16_t wordMode = WithinList ? 6 : 1;
  if (Condition) {
    TQdbAccessor& defaultAccessor = DefaultAccessor();
    if (WithinList)
      defaultAccessor.IntersectBookmarks(*Condition, List);
    else
      defaultAccessor.AppendBookmarks(*Condition, nullptr, List);
    wordMode = 6;
  }
  ApplyWordFilter(WordFilter, wordMode, List);
  // Sorted last, because bookmark access follows the order of the list.
  SortList(List);
}

// Marks and incremental filters are left alone. The list is computed over the whole relation, so
// callers with a linked cursor use Rebuild instead.
void TQdbCursor::RebuildUserFilter() {
  if (FUserFilterKind == tfkStatic)
    ComputeStaticList(FUserCondition.get(), FUserWordFilter, *FUserBookmarks, false);
}

void TQdbCursor::RebuildActiveFilter() {
  if (FActiveFilterKind != tfkStatic) return;
  // Written straight into the list the accessor is walking, so the accessor has to be told, and
  // the current record may no longer be in it.
  ComputeStaticList(FActiveCondition.get(), FActiveWordFilter, FAccessor->Bookmarks(), false);
  FAccessor->BookmarksChanged();
  MakePositionValid();
}

// ----- rebuild -----

void TQdbCursor::Rebuild() {
  // Remembered before the reset, so that the cursor can return to its record at the end. In
  // between come the link, the user list, the active list or marks, the sorted path, the
  // incremental filter and the range, in that order.
  const int32_t recordNo = FAccessor->RecordNo();
  // An active incremental filter and active marks belong to the cursor, not to the path
  // being rebuilt: they are kept across the reset.
  std::unique_ptr<TQdbCondition> incremental =
      FActiveFilterKind == tfkIncremental ? FAccessor->ExchangeFilter(nullptr) : nullptr;
  std::unique_ptr<TQdbBookmarkList> marks =
      FActiveFilterKind == tfkBookmarks ? FAccessor->ExchangeBookmarks(nullptr) : nullptr;
  FAccessor->Reset();
  if (FParentTableHdl > 0 && ApplyLink(FParentTableHdl, FParentRecNo, FSorting, FStaticLink).Failed())
    throw EQdbEngine(kNonCriticalEngineError);
  // True when the link has left the accessor on a list of records; both static lists then start
  // from that list.
  const bool linked = FAccessor->AccessType() == tatBookmarks;
  if (FUserFilterKind == tfkStatic) {
    // The user list has to copy the link's records before the active filter narrows the same
    // accessor list in place further down; otherwise it would be narrowed by the active filter as
    // well.
    if (linked) FUserBookmarks->CopyFrom(FAccessor->Bookmarks());
    ComputeStaticList(FUserCondition.get(), FUserWordFilter, *FUserBookmarks, linked);
  }
  if (FActiveFilterKind == tfkStatic && !linked && !HasCriteria(FActiveCondition.get(), FActiveWordFilter))
    FActiveFilterKind = tfkNone;  // the static list of a link that is gone
  if (FActiveFilterKind == tfkStatic) {
    ComputeStaticList(FActiveCondition.get(), FActiveWordFilter, FAccessor->Bookmarks(), linked);
    FAccessor->SetAccess(TQdbAccessor::kBookmarkAccess, false);
  } else if (marks) {
    // Without a sorting the marks keep the order they were entered in.
    if (!FSorting.empty()) SortList(*marks);
    FAccessor->SetBookmarks(std::move(marks));
    FAccessor->SetAccess(TQdbAccessor::kBookmarkAccess, false);
  }
  // Lists were already put in order by SortList, so only a cursor off the marks needs the index.
  if (!FSorting.empty() && FAccessor->AccessType() != tatBookmarks) SetSortedAccess();
  if (incremental) FAccessor->SetFilter(std::move(incremental));
  ApplyUserRange();
  // Back to the former record if it can still be reached and is valid, else to the first one, else
  // before the beginning. This overrides the move made by ApplyUserRange.
  if (!(FAccessor->GotoRecord(recordNo).Succeeded() && FAccessor->IsValidRecord()) && FAccessor->First().Failed())
    FAccessor->ToBoT();
  // Reached only when everything above succeeded; an exception leaves the flag as it was.
  FDirtyFlag = false;
}

// Turns an engine exception from Rebuild into a result and records it as the last error.
// Exceptions of other types pass through.
TQdbEngineResult TQdbCursor::RebuildRecorded() {
  try {
    Rebuild();
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    return TQdbEngineResult::FromNumber(Services().SetLastError(e));
  }
}

// ----- after the cursor's own writes -----

void TQdbCursor::InsertIntoList(TQdbBookmarkList& List, int32_t RecNo, bool WasEdit) {
  // Places a record by its key when an index fits the sorting, and otherwise appends it. Without
  // an index, {3, 8} stays as it is when 8 is edited and becomes {3, 8, 9} when 9 is inserted.
  bool reverse = false;
  const TQdbEngineResult found = FSorting.empty() ? TQdbEngineResult(TQdbEngineCode::NoSuitableIndex)
                                                  : Relation().FindIndex(FSorting, Options(tifoNoReverse), reverse);
  const TQdbIndexNo indexNo = found.Succeeded() ? TQdbIndexNo(found.Value()) : TQdbIndexNo(-1);
  if (indexNo >= 0 && Relation().GetIndexFile(indexNo)) {
    // An edit may have changed the key, so the old entry goes before the record is inserted at its
    // new place; otherwise it would be listed twice.
    if (WasEdit) RemoveAll(List, RecNo);
    Relation().InsertRecordIntoBookmarks(RecNo, List, indexNo);
  } else if (!WasEdit || List.Find(RecNo) < 0) {
    List.Append(RecNo);
  }
}

// A condition that fails on the record counts as not met, so that an evaluation error does not
// surface from a write already made.
bool TQdbCursor::Meets(TQdbCondition& Condition) {
  try {
    return Condition.Evaluate(FRltnIdx, FAccessor->RecordPtrExc());
  } catch (const EQdbEngine&) {
    return false;
  }
}

void TQdbCursor::UpdateFiltersAfterWrite(bool WasEdit) {
  const int32_t recNo = FAccessor->RecordNo();
  // Record numbers start at 1; below that there is no current record to enter.
  if (recNo < 1) return;
  // Marks take in new records only: an edited one keeps its state, marked or not. Incremental
  // filters need no care here, because they hold no list.
  if (FUserFilterKind == tfkBookmarks && !WasEdit) {
    FUserBookmarks->Append(recNo);
  } else if (FUserFilterKind == tfkStatic) {
    if (!FUserCondition || Meets(*FUserCondition))
      InsertIntoList(*FUserBookmarks, recNo, WasEdit);
    else if (WasEdit)
      RemoveAll(*FUserBookmarks, recNo);
  }
  if (FActiveFilterKind == tfkStatic) {
    TQdbBookmarkList& list = FAccessor->Bookmarks();
    if (!FActiveCondition || Meets(*FActiveCondition)) {
      InsertIntoList(list, recNo, WasEdit);
    } else if (WasEdit) {
      // Off to a neighbour before the record leaves the list the steps follow.
      if (FAccessor->Next().Failed() && FAccessor->Prior().Failed()) FAccessor->ToBoT();
      RemoveAll(list, recNo);
    }
    // The accessor walks this list and must hear of each change; the user list above is walked by
    // none, so it needs no such call.
    FAccessor->BookmarksChanged();
  } else if (FActiveFilterKind == tfkBookmarks && !WasEdit) {
    FAccessor->Bookmarks().Append(recNo);
    FAccessor->BookmarksChanged();
  }
}
