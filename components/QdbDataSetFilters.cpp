// TQdbDataSet: the engine filter from the filter properties, searches (FindFirst ...,
// Locate, Lookup), the record selection, Replace and condition checks.
#include <algorithm>
#include <string_view>
#include <vector>

#include "components/QdbConditions.h"
#include "components/QdbDataSet.h"
#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "components/QdbFieldValues.h"
#include "components/QdbProgress.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "platform/dataset/DBConsts.h"

using namespace QdbDataSet;

namespace {

constexpr std::int16_t kStaticFilter = 0x41;
constexpr std::int16_t kIncrementalFilter = 0x4F;
// These two are single bits that 0x41, 0x4F, 1 and 5 leave clear, so they can be or-ed onto a
// filter, selection or search mode without changing it.
constexpr std::int16_t kCaseInsensitive = 0x10;
constexpr std::int16_t kPartialCompare = 0x20;
constexpr std::int16_t kSelectStatic = 1;
constexpr std::int16_t kRemoveFromSelection = 3;
constexpr std::int16_t kIntersectSelection = 6;
constexpr std::int16_t kAddToSelection = 7;
constexpr std::int16_t kSearchAndPosition = 5;

// Compiled tokens as the evaluating calls take them: their 32-bit little-endian byte count
// first.
std::vector<std::uint8_t> FramedTokens(std::string_view tokens) {
  std::vector<std::uint8_t> framed(4 + tokens.size());
  const auto count = static_cast<std::uint32_t>(tokens.size());
  // Lowest byte first, whatever the byte order of the machine: 300 bytes of tokens start with 2C
  // 01 00 00.
  for (int i = 0; i < 4; ++i) framed[static_cast<size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
  std::copy(tokens.begin(), tokens.end(), framed.begin() + 4);
  return framed;
}

}  // namespace

// ---- the engine filter

std::int16_t TQdbDataSet::FilterMode(TFilterOptions options) const {
  // Partial comparing is on unless foNoPartialCompare turns it off, the reverse of the case
  // option. A static filter without options gives 0x41 | 0x20 = 0x61; with foCaseInsensitive added
  // it is 0x71.
  std::int16_t mode = FilterMethod == tfeIncremental ? kIncrementalFilter : kStaticFilter;
  if ((options & foCaseInsensitive) != 0) mode |= kCaseInsensitive;
  if ((options & foNoPartialCompare) == 0) mode |= kPartialCompare;
  return mode;
}

void TQdbDataSet::ApplyFilter(const std::u16string& filterText, const std::u16string& wordFilter,
                              TFilterOptions options) {
  // The setters call this before they store the new value, so Filter(), wordFilter_ and Filtered()
  // still describe the old filter here, while the parameters carry the new one.
  const bool wasOn = Filtered() && (!Filter().empty() || !wordFilter_.empty());
  if (wasOn) QdbTableActivateFilter(tableHdl_, 0);
  const std::int16_t answer = QdbTableSetSQLFilter(tableHdl_, filterText, FilterMode(options), 1);
  if (Filtered() && (!filterText.empty() || !wordFilter.empty())) QdbTableActivateFilter(tableHdl_, 1);
  // Checked only after the filter has been switched back on. A refused text raises here, before
  // filterUpdated_ is set and before the calling setter stores its property.
  CheckResult(answer, u"Setting filter");
  filterUpdated_ = true;
}

// Sends a filter that was changed while the table was closed or unfiltered. The setters then
// merely clear filterUpdated_, and SetFiltered and FindRecord call this before they rely on the
// engine's filter.
void TQdbDataSet::UpdateFilter() {
  if (!filterUpdated_) ApplyFilter(Filter(), wordFilter_, FilterOptions());
}

void TQdbDataSet::SetFilterText(const std::u16string& value) {
  if (Active()) CheckBrowseMode();
  if (value != Filter()) {
    // A filter in use is replaced at once; otherwise the text is marked as pending and costs no
    // engine call until it is needed.
    if (Active() && Filtered())
      ApplyFilter(value, wordFilter_, FilterOptions());
    else
      filterUpdated_ = false;
  }
  TDataSet::SetFilterText(value);
  // Runs even when the text is unchanged, so setting the same filter again still moves to the
  // first record.
  if (Active() && Filtered()) First();
}

void TQdbDataSet::SetFilterW(const std::u16string& value) { SetFilterText(value); }

void TQdbDataSet::SetWordFilter(const std::u16string& value) {
  if (Active()) CheckBrowseMode();
  if (value != wordFilter_) {
    // Same order as in SetFilterText: the new value is passed along explicitly, because
    // wordFilter_ is assigned only after the engine has taken it.
    if (Active() && Filtered())
      ApplyFilter(Filter(), value, FilterOptions());
    else
      filterUpdated_ = false;
  }
  wordFilter_ = value;
  if (Active() && Filtered()) First();
}

void TQdbDataSet::SetFilterOptions(TFilterOptions value) {
  if (Active()) CheckBrowseMode();
  if (value != FilterOptions()) {
    if (Active() && Filtered())
      ApplyFilter(Filter(), wordFilter_, value);
    else
      filterUpdated_ = false;
  }
  TDataSet::SetFilterOptions(value);
  if (Active() && Filtered()) First();
}

void TQdbDataSet::SetFiltered(bool value) {
  // Without an open table there is no engine cursor to switch, so the property alone is recorded.
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value == Filtered()) return;
  if (value) {
    ForgetFilteredCount();
    // Filtered() is still false here, so ApplyFilter sends the text without activating it, and the
    // call below does that. If the text is refused, the exception leaves Filtered off.
    UpdateFilter();
  }
  QdbTableActivateFilter(tableHdl_, value ? 1 : 0);
  TDataSet::SetFiltered(value);
}

void TQdbDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  TDataSet::SetOnFilterRecord(std::move(value));
  // The event takes part in deciding which records count, so a count made with the previous
  // handler no longer holds.
  if (Active() && Filtered()) ForgetFilteredCount();
}

// ---- searching

std::int32_t TQdbDataSet::MoveWithFilterEvent(std::int32_t distance, bool restart, bool useSelection) {
  TRecordBuffer& buffer = TempBuffer();
  std::int32_t answer;
  // Moves until a record passes OnFilterRecord or the engine reports a negative answer, which is
  // returned as "none found". With useSelection the steps go over the marked records, otherwise
  // over the cursor's own order.
  for (;;) {
    if (useSelection)
      answer = QdbTableGotoMark(tableHdl_, distance, restart ? 1 : 0);
    else if (restart)
      answer = distance < 1 ? QdbTableLast(tableHdl_) : QdbTableFirst(tableHdl_);
    else
      answer = QdbTableMoveBy(tableHdl_, distance);
    // Only the first step may start from the end of the table. Without this a record rejected by
    // the event would be visited again and again.
    restart = false;
    if (answer < 0 || !OnFilterRecord()) return answer;
    // The cursor now stands on a record, so an earlier state before the first or behind the last
    // one must not affect the read.
    outOfTableState_ = ootNone;
    ReadCurrentRecord(buffer);
    if (AcceptedByFilterEvent(buffer)) return answer;
  }
}

// Searches in one of two ways. When Filtered is on, GetRecord steps through the filtered records;
// when it is off, the filter text still serves as the search condition and the records it marks
// are walked. The scroll events fire whether or not a record is found, unlike in Locate, where
// DoAfterScroll follows a hit only.
bool TQdbDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  UpdateFilter();
  // Without any filter text there are no marks to follow, and the search steps over plain records,
  // with OnFilterRecord as the sole test.
  const bool useSelection = !Filter().empty() || !wordFilter_.empty();
  bool found;
  if (Filtered()) {
    if (restart) {
      if (goForward)
        InternalFirst();
      else
        InternalLast();
    }
    found = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, true) == grOK;
  } else {
    found = MoveWithFilterEvent(goForward ? 1 : -1, restart, useSelection) >= 0;
    if (!found) outOfTableState_ = goForward ? ootEOT : ootBOT;
  }
  if (found) {
    outOfTableState_ = ootNone;
    Resync(rmExact | rmCenter);
    SetFound(true);
  } else if (TRecordBuffer* active = ActiveBuffer(); active != nullptr && !IsEmpty()) {
    // The failed search has moved the engine cursor, so it is put back on the record the data set
    // still shows.
    QdbTableSetRecNo(tableHdl_, BufferRecordNo(*active));
  }
  DoAfterScroll();
  return found;
}

std::vector<std::int32_t> TQdbDataSet::MarkedRecords() {
  // Every record of the relation is asked: record numbers may have gaps.
  std::vector<std::int32_t> marks;
  // A second cursor on the same relation does the walking, which leaves the position of tableHdl_
  // alone. The marks belong to tableHdl_, so that handle is the one asked. The cost grows with the
  // size of the table, not with the number of marks.
  const std::int16_t walker = QdbTableCreate(QdbTableGetRltnHdl(tableHdl_), u"Selection_Walk");
  if (walker <= 0) return marks;
  for (std::int32_t answer = QdbTableFirst(walker); answer >= 0; answer = QdbTableMoveBy(walker, 1)) {
    const std::int32_t recordNo = QdbTableGetRecNo(walker);
    if (QdbTableIsMarked(tableHdl_, recordNo) > 0) marks.push_back(recordNo);
  }
  QdbTableDelete(walker);
  return marks;
}

void TQdbDataSet::RestoreMarks(const std::vector<std::int32_t>& marks) {
  QdbTableSetSQLFilter(tableHdl_, u"", kSelectStatic, 1);
  // Clears the marks left by the locate condition first; otherwise they would be mixed with the
  // ones being restored.
  QdbTableUnmark(tableHdl_);
  for (std::int32_t recordNo : marks) QdbTableAddMark(tableHdl_, recordNo);
}

// Common part of Locate and Lookup. It moves the engine cursor to the first match but neither
// refills the buffers nor sets Found; that is left to the caller. loPartialKey is needed twice,
// for the text of the condition and for the engine flag.
bool TQdbDataSet::SearchRecord(std::u16string_view keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TQdbConditionField> fields;
  for (TField* field : GetFieldList(keyFields)) fields.push_back(ConditionFieldOf(field));
  const std::u16string condition = BuildLocateCondition(fields, keyValues, (options & loPartialKey) != 0);
  std::int16_t flags = 0;
  if ((options & loPartialKey) != 0) flags |= kPartialCompare;
  if ((options & loCaseInsensitive) != 0) flags |= kCaseInsensitive;
  bool found;
  if (Filtered() && OnFilterRecord()) {
    // The condition goes through the cursor's user slot: the user's selection is kept.
    const std::vector<std::int32_t> marks = MarkedRecords();
    // Set up before the condition replaces the marks, so the selection comes back on a hit, on a
    // miss and when the next check raises.
    const TQdbScopeExit restore([&] { RestoreMarks(marks); });
    const std::int16_t answer = QdbTableSetSQLFilter(tableHdl_, condition, kSelectStatic | flags, 1);
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Locating in dataset %s", {Name()}, answer);
    // Starts at the first marked record and offers the matches to OnFilterRecord in turn until one
    // is accepted.
    found = MoveWithFilterEvent(1, true, true) >= 0;
  } else {
    const std::int16_t answer = QdbTableLocateRec3(tableHdl_, condition, kSearchAndPosition | flags);
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Locating in dataset %s", {Name()}, answer);
    // Zero means that no record matched and is no error; negative answers were raised above.
    found = answer > 0;
  }
  if (found) outOfTableState_ = ootNone;
  return found;
}

bool TQdbDataSet::Locate(std::u16string_view keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  const bool found = SearchRecord(keyFields, keyValues, options);
  // After a miss the buffers are not refilled, so the data set goes on showing the record it had.
  if (found) {
    Resync(rmExact | rmCenter);
    SetFound(true);
    DoAfterScroll();
  }
  return found;
}

Variant TQdbDataSet::Lookup(std::u16string_view keyFields, const Variant& keyValues, std::u16string_view resultFields) {
  Variant result = Variant::Null();
  // No options are passed, so the comparison is neither partial nor case-insensitive. A miss
  // returns Null.
  if (!SearchRecord(keyFields, keyValues, 0)) return result;
  TRecordBuffer& buffer = TempBuffer();
  ReadCurrentRecord(buffer);
  // The found record lives in the temporary buffer only. In dsCalcFields state the fields read
  // from there, so the active record and its display stay as they are. The return value is built
  // before the scope exit restores the state.
  const TDataSetState saved = SetTempState(dsCalcFields);
  const TQdbScopeExit restore([&] { RestoreState(saved); });
  CalculateFields(buffer);
  return FieldValues(resultFields);
}

// ---- selections

void TQdbDataSet::SetSelectionFilter(const std::u16string& filter, std::int16_t mode, std::u16string_view context) {
  CheckActive();
  // The mode decides whether the records meeting the condition are added to the marks, removed
  // from them or intersected with them.
  CheckResult(QdbTableSetSQLFilter(tableHdl_, filter, mode, 1), context);
}

void TQdbDataSet::AddToSelection(std::int32_t recordNo) {
  CheckActive();
  CheckResult(QdbTableAddMark(tableHdl_, recordNo), u"Adding to selection");
}

void TQdbDataSet::AddToSelection(const std::u16string& filter) {
  SetSelectionFilter(filter, kAddToSelection, u"Adding to selection");
}

void TQdbDataSet::RemoveFromSelection(std::int32_t recordNo) {
  CheckActive();
  CheckResult(QdbTableRemoveMark(tableHdl_, recordNo), u"Removing record from selection");
}

void TQdbDataSet::RemoveFromSelection(const std::u16string& filter) {
  SetSelectionFilter(filter, kRemoveFromSelection, u"Removing from selection");
}

void TQdbDataSet::IntersectSelection(const std::u16string& filter) {
  SetSelectionFilter(filter, kIntersectSelection, u"Intersecting selection");
}

bool TQdbDataSet::IsSelected(std::int32_t recordNo) {
  CheckActive();
  const std::int16_t answer = QdbTableIsMarked(tableHdl_, recordNo);
  // A negative answer has to be raised first, or an engine error would pass for "not selected".
  CheckResult(answer, u"Testing selection");
  return answer > 0;
}

void TQdbDataSet::ClearSelection() {
  CheckActive();
  CheckResult(QdbTableUnmark(tableHdl_), u"Clearing selection");
}

void TQdbDataSet::ActivateSelection() {
  CheckActive();
  // SetFiltered does the activation itself and sends a pending filter first. With Filtered already
  // on it would return early, hence the direct engine call below.
  if (!Filtered()) {
    SetFiltered(true);
    return;
  }
  CheckResult(QdbTableActivateFilter(tableHdl_, 1), u"Activating selection");
  First();
}

// ---- replacing and evaluating

int TQdbDataSet::Replace(const std::u16string& filter, const std::u16string& fields, const std::u16string& expressions) {
  CheckActive();
  // Both the assignments and the filter are checked before a record is changed. The tokens serve
  // this check alone; QdbTableReplace gets the filter as text.
  const std::u16string assignments = BuildReplaceAssignments(fields, expressions);
  const std::int16_t checked = QdbTableCheckReplacement(tableHdl_, assignments);
  if (checked < 0) RaiseQdbErrorFmt(SessionHandle(), u"Checking replacement expression %s", {assignments}, checked);
  const std::int16_t cursors[] = {tableHdl_};
  std::string tokens;
  const std::int16_t tokenized = QdbSessTokenizeSelection(SessionHandle(), cursors, 0, tokens, filter, 1024);
  if (tokenized < 0) RaiseQdbErrorFmt(SessionHandle(), u"Checking filter expression %s", {filter}, tokenized);
  std::int32_t changed;
  {
    TQdbProgressScope progress(this);
    changed = QdbTableReplace(tableHdl_, filter, assignments, &QdbProgressCallback, 0);
  }
  // The view is brought up to date before a failure is raised, so the caller sees the table as the
  // engine left it. A negative result is an error code, otherwise it is the number returned to the
  // caller.
  UpdateCursorPos();
  Resync(0);
  if (changed < 0) RaiseQdbErrorFmt(SessionHandle(), u"Replacing %s", {assignments}, static_cast<std::int16_t>(changed));
  return changed;
}

Variant TQdbDataSet::CalcExpression(const std::u16string& expression) {
  CheckActive();
  // The expression is evaluated on the record under the engine cursor, which must first be set to
  // the data set's current record.
  UpdateCursorPos();
  const std::int16_t cursors[] = {tableHdl_};
  std::string tokens;
  // The answer is either a negative error or the type of the expression; that type is needed again
  // to evaluate it and to decode the bytes of the result buffer.
  const std::int16_t type = QdbSessTokenize(SessionHandle(), 0, cursors, tokens, expression, 512);
  if (type < 0) RaiseQdbExpressionError(SessionHandle(), expression, type);
  std::vector<std::uint8_t> result(8192);
  const std::int16_t evaluated = QdbSessEvaluateExpression(SessionHandle(), 0, cursors, type, FramedTokens(tokens), result);
  if (evaluated < 0) RaiseQdbExpressionError(SessionHandle(), expression, evaluated);
  return ReadExpressionResult(result, type);
}

// Tells whether the current record meets the condition. A text that cannot be compiled, or that
// yields something other than a condition, raises instead of returning false.
bool TQdbDataSet::IsConditionValid(const std::u16string& condition) {
  CheckActive();
  const std::int16_t cursors[] = {tableHdl_};
  std::string tokens;
  std::int16_t answer = QdbSessTokenizeSelection(SessionHandle(), cursors, 0, tokens, condition, 1024);
  // An expression that is no condition.
  if (answer > 0) answer = kQdbErrInvalidCondition;
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Evaluating condition '%s'", {condition}, answer);
  // No tokens: no condition, which every record meets.
  if (tokens.empty()) return true;
  UpdateCursorPos();
  // With no current record there is nothing to test, so the answer is false, though an empty
  // condition has already returned true above.
  if (QdbTableGetRecNo(tableHdl_) <= 0) return false;
  answer = QdbSessEvaluateSelection(SessionHandle(), 0, cursors, FramedTokens(tokens));
  if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Evaluating condition '%s'", {condition}, answer);
  // Zero means that the record meets the condition; a positive answer means that it does not.
  return answer == 0;
}
