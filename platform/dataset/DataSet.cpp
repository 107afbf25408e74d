/*
 * Runs a data set as a state machine over a window of record buffers, leaving the real cursor work
 * to GetRecord and the Internal methods. The window holds up to bufferCount_ rows plus a spare
 * slot; a read fills the slot at recordCount_ and MoveBuffer rotates it into place. activeRecord_
 * is the row shown as current, while currentRecord_ is the row the cursor stands on, and
 * UpdateCursorPos brings the two together before an operation. Navigation and inserts first call
 * CheckBrowseMode, which posts or cancels a pending edit. CurrentStateBuffer picks the buffer for
 * field access from the state, so calculation and filtering switch the state briefly and must
 * restore it. Changes reach the attached data sources through DataEvent unless controls are
 * disabled.
 */
#include "platform/dataset/DataSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/BlobField.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/FieldClasses.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/ListSnapshot.h"
#include "platform/rtl/ApplicationException.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

namespace {
constexpr double kMSecsPerDay = MSecsPerDay;

bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// States in which fields may be written.
bool IsWriteState(TDataSetState s) {
  return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter || s == dsNewValue ||
         s == dsInternalCalc;
}

template <class T>
T LoadAt(std::span<const std::uint8_t> buffer) {
  T value{};
  // memcpy avoids alignment trouble in packed record buffers. A buffer shorter than T yields zero
  // instead of reading past its end.
  if (buffer.size() >= sizeof(T)) std::memcpy(&value, buffer.data(), sizeof(T));
  return value;
}

template <class T>
void StoreAt(std::span<std::uint8_t> buffer, T value) {
  // A buffer too small for T is left untouched, so the caller must size it beforehand.
  if (buffer.size() >= sizeof(T)) std::memcpy(buffer.data(), &value, sizeof(T));
}

bool IsDateTimeType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }

// Native date-time forms to a date-time (days since 1899-12-30) and back, through the
// run-time library's time stamps.
double NativeToDateTime(TFieldType type, std::span<const std::uint8_t> native) {
  // A time stamp is milliseconds since midnight plus a day number. Starting at DateDelta puts a
  // pure time on day zero of the date-time scale, so an ftTime of 43,200,000 ms comes out as 0.5.
  TTimeStamp stamp{0, DateDelta};
  switch (type) {
    case ftDate:
      stamp.Date = LoadAt<std::int32_t>(native);
      break;
    case ftTime:
      stamp.Time = LoadAt<std::int32_t>(native);
      break;
    default: {
      const double msecs = LoadAt<double>(native);
      const double days = std::trunc(msecs / kMSecsPerDay);
      // The negated test also rejects NaN, and it keeps the cast to a 32-bit day number below in
      // range. A zero, which LoadAt also returns for a short buffer, gives day 0 and raises here.
      if (!(days >= 1 && days <= INT32_MAX)) throw EConvertError(u"Invalid date-time value");
      stamp.Date = static_cast<std::int32_t>(days);
      stamp.Time = static_cast<std::int32_t>(msecs - days * kMSecsPerDay);
      break;
    }
  }
  return TimeStampToDateTime(stamp);
}

void DateTimeToNative(TFieldType type, double value, std::span<std::uint8_t> native) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  switch (type) {
    case ftDate:
      StoreAt(native, stamp.Date);
      return;
    case ftTime:
      StoreAt(native, stamp.Time);
      return;
    default:
      // Day and time of day are merged into one count of milliseconds. For 36526.5, noon on
      // 2000-01-01, the stamp is day 730120 and 43,200,000 ms, which gives 63,082,411,200,000;
      // dividing by the milliseconds in a day gets the day back.
      StoreAt(native, stamp.Date * kMSecsPerDay + stamp.Time);
  }
}

char16_t FoldChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // Lower-case Latin-1 letters lie 32 above their capitals, so 0xE9 folds to 0xC9. 0xF7 is the
  // division sign, which has no capital, and 0xFF is left out because its capital is not 32 below
  // it.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c >= 0x100 && c <= 0x17F && (c & 1) == 1) return static_cast<char16_t>(c - 1);
  return c;
}
}  // namespace

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner),
      fields_(this),
      fieldDefs_(std::make_unique<TFieldDefs>(this)),
      constraints_(std::make_unique<TCheckConstraints>()) {
  fieldDefs_->OnUpdate = [this](TObject* sender) { DefChanged(sender); };
}

TDataSet::~TDataSet() {
  // Has to run before the data sources are detached, because RemoveDataSource tests csDestroying
  // to avoid resizing the window, which would read records from a data set being torn down.
  Destroying();
  // A descendant closes its cursor in its own destructor; here only what is left.
  if (state_ != dsInactive) {
    // Written directly instead of through SetState, so no state event goes out from a
    // half-destroyed object.
    state_ = dsInactive;
    buffers_.clear();
  }
  // Loops over a copy because RemoveDataSource erases from dataSources_, which would invalidate
  // the iterators of a loop over the vector itself.
  for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) RemoveDataSource(source);
  DestroyFields();
  // Fields still listed here belong to another owner and may outlive the data set, so their back
  // pointers are cleared.
  for (TField* f : std::vector<TField*>(fields_.begin(), fields_.end())) f->dataSet_ = nullptr;
  fields_.Clear();
}

// ---- opening and closing

void TDataSet::SetActive(bool value) {
  // While properties are being streamed in, other properties may not be set yet. The request is
  // stored and Loaded carries it out.
  if (Has(csReading)) {
    streamedActive_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    // Fired outside the try block: a handler that throws stops the open before there is a cursor
    // to release.
    Fire(BeforeOpen, this);
    try {
      OpenCursor(false);
    } catch (...) {
      // Release whatever the failed open left behind.
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    OpenCursorComplete();
  } else {
    if (!Has(csDestroying)) Fire(BeforeClose, this);
    // The state changes before the cursor closes, so data sources are told that the data set is
    // inactive before the buffers and the cursor go away.
    SetState(dsInactive);
    CloseCursor();
    if (!Has(csDestroying)) Fire(AfterClose, this);
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Has to be recorded before InternalOpen, which may create fields itself. No fields at this
  // point means that the data set works with default fields for this opening.
  defaultFields_ = FieldCount() == 0;
  fieldDefs_->BeginInternalUpdate();
  try {
    InternalOpen();
  } catch (...) {
    // The internal update is ended on both paths, as a definition list left in that mode would
    // outlast the failed open.
    fieldDefs_->EndInternalUpdate();
    throw;
  }
  fieldDefs_->EndInternalUpdate();
  internalOpenComplete_ = true;
  // Sizes the window for the attached links and fills it with the first records. The state is
  // still inactive here; OpenCursorComplete announces dsBrowse afterwards, when the rows are in
  // place.
  UpdateBufferCount();
  // Loading the first row went through ActivateBuffers, which cleared bof_, so it is set again for
  // the start position.
  bof_ = true;
}

void TDataSet::OpenCursorComplete() {
  // If the open did not run to its end, the data set goes back to inactive instead of entering
  // dsBrowse without a usable cursor.
  if (!internalOpenComplete_) {
    SetState(dsInactive);
    CloseCursor();
    return;
  }
  SetState(dsBrowse);
  Fire(AfterOpen, this);
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseCursor() {
  internalOpenComplete_ = false;
  ClearBuffers();
  SetBufListSize(0);
  InternalClose();
  // With the count at zero, the next open cannot hit the early return in SetBufferCount, so the
  // window is allocated and filled again even when the same number of rows is wanted.
  bufferCount_ = 0;
  defaultFields_ = false;
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamedActive_) {
    streamedActive_ = false;
    SetActive(true);
  }
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove) {
    if (auto* ds = dynamic_cast<TDataSource*>(component)) RemoveDataSource(ds);
  }
}

// ---- states

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Each real state change starts with a clean modified_ flag. CheckBrowseMode relies on it to
  // tell an edit with changes from one without.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Changes the state without an event and without clearing modified_, and raises disableCount_ so
// that DataEvent does not reach the data sources meanwhile. Each call needs a RestoreState with
// the returned value, on the exception path too.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state_;
  state_ = value;
  ++disableCount_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  if (disableCount_ > 0) --disableCount_;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(DBConsts::SDataSetClosed, this);
}

void TDataSet::CheckInactive() {
  if (!Active()) return;
  // A design tool closes the data set instead of refusing.
  if (Has(csDesigning)) {
    Close();
    return;
  }
  DatabaseError(DBConsts::SDataSetOpen, this);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(DBConsts::SDataSetReadOnly, this);
}

void TDataSet::CheckRequiredFields() {
  for (TField* f : fields_)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      // The focus moves before the exception is raised, so the user lands on the control of the
      // first field that is missing its value.
      f->FocusControl();
      DatabaseErrorFmt(DBConsts::SFieldRequired, {f->DisplayName()});
    }
}

void TDataSet::CheckFieldWrite(TField* field, bool hasValue) const {
  if (!IsWriteState(state_)) DatabaseError(DBConsts::SNotEditing, this);
  // Calculated and lookup fields skip the required and read-only tests, since CalculateFields has
  // to fill them whatever those settings say.
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return;
  if (field->Required() && !hasValue) DatabaseErrorFmt(DBConsts::SFieldRequired, {field->DisplayName()});
  // Search keys and filter values are not stored in the record, so a read-only field may be set in
  // those two states.
  if (field->ReadOnly() && state_ != dsSetKey && state_ != dsFilter)
    DatabaseErrorFmt(DBConsts::SFieldReadOnly, {field->DisplayName()});
}

// ---- buffers

TRecordBuffer& TDataSet::Buffer(int index) const {
  // The valid range includes the spare slot, which is one more than the rows the window can show.
  if (index < 0 || index >= static_cast<int>(buffers_.size())) DatabaseError(u"Record buffer index out of range", this);
  return *buffers_[static_cast<size_t>(index)];
}

TRecordBuffer* TDataSet::ActiveBuffer() const {
  if (activeRecord_ < 0 || activeRecord_ >= static_cast<int>(buffers_.size())) return nullptr;
  return buffers_[static_cast<size_t>(activeRecord_)].get();
}

TRecordBuffer* TDataSet::CurrentStateBuffer() const {
  switch (state_) {
    case dsBrowse: case dsBlockRead: case dsNewValue: case dsOldValue: case dsCurValue:
      // When the data set is empty a buffer exists but holds no record, so the result is null and
      // callers must test for it.
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit: case dsInsert:
      // There is no IsEmpty test here because the buffer is the row being edited, which may be a
      // new record in an otherwise empty data set.
      return ActiveBuffer();
    case dsCalcFields: case dsInternalCalc:
      return calcBuffer_;
    case dsFilter:
      return FilterBuffer;
    case dsSetKey:
      return GetKeyBuffer();
    default:
      return nullptr;
  }
}

void TDataSet::SetBufListSize(int value) {
  while (static_cast<int>(buffers_.size()) < value) buffers_.push_back(AllocRecordBuffer());
  while (static_cast<int>(buffers_.size()) > value) {
    FreeRecordBuffer(buffers_.back());
    buffers_.pop_back();
  }
}

void TDataSet::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (bufferCount_ == value) return;
  // Shrinking first slides the rows that must stay to the front of the list, because
  // SetBufListSize drops buffers from the back.
  if (bufferCount_ > value && recordCount_ > 0) {
    // Keep the window that holds the active record and every active link's first record.
    int delta = activeRecord_;
    for (TDataSource* ds : dataSources_)
      for (TDataLink* link : ds->dataLinks_)
        if (link->Active() && link->firstRecord_ < delta) delta = link->firstRecord_;
    // The active row wins over the links' first rows. With activeRecord_ 7, a link starting at row
    // 3 and a new size of 3, delta starts as 3, but 7 - 3 does not fit, so it becomes 5 and the
    // active row ends at index 2.
    if (activeRecord_ - delta >= value) delta = activeRecord_ - value + 1;
    // Going upwards is what makes this work: moving row i + delta down to i shifts only the rows
    // between the two, so the rows still to be moved keep their indexes.
    for (int i = 0; i < value; ++i)
      if (i + delta < static_cast<int>(buffers_.size())) MoveBuffer(i + delta, i);
    activeRecord_ -= delta;
    if (currentRecord_ != -1) currentRecord_ -= delta;
    recordCount_ = std::min(recordCount_ - delta, value);
    for (TDataSource* ds : dataSources_)
      for (TDataLink* link : ds->dataLinks_)
        if (link->Active()) link->firstRecord_ = std::max(link->firstRecord_ - delta, 0);
  }
  // The extra buffer is the spare slot into which GetNextRecord and GetPriorRecord read when the
  // window is already full.
  SetBufListSize(value + 1);
  bufferCount_ = value;
  if (!Has(csDestroying)) {
    GetNextRecords();
    // Rows added in front push the existing ones down, so each active link's first row moves by
    // the same number and its view stays on the same records.
    const int added = GetPriorRecords();
    for (TDataSource* ds : dataSources_)
      for (TDataLink* link : ds->dataLinks_)
        if (link->Active()) link->firstRecord_ += added;
  }
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int maxCount = 1;
  // The link that wants the most rows decides the size for all of them; without any link a single
  // row is kept.
  for (TDataSource* ds : dataSources_)
    for (TDataLink* link : ds->dataLinks_) maxCount = std::max(maxCount, link->bufferCount_);
  SetBufferCount(maxCount);
}

void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  // The buffers between the two places shift by one (in place: a resync per search moves one).
  const auto from = buffers_.begin() + curIndex, to = buffers_.begin() + newIndex;
  // Rotation moves the owning pointers, not the record contents. With rows a b c d, moving 0 to 3
  // gives b c d a, and moving 3 to 0 gives d a b c.
  if (curIndex < newIndex)
    std::rotate(from, from + 1, to + 1);
  else if (newIndex < curIndex)
    std::rotate(to, from, from + 1);
}

// Both bof_ and eof_ being true is how an empty data set looks. The -1 says that the cursor
// matches no buffered row, so the next SetCurrentRecord really positions it.
void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

// Turns the row just placed in slot 0 into a window of one record, on which the cursor stands.
void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::SetCurrentRecord(int index) {
  // Skips the repositioning when the cursor is already there, so code that moves the cursor by
  // other means must reset currentRecord_ first.
  if (currentRecord_ == index) return;
  TRecordBuffer& buffer = Buffer(index);
  // A row whose flag is bfBOF or bfEOF has no record of its own to go to, so the cursor goes to
  // that end of the data instead. Insert sets the first flag in an empty data set, and Append sets
  // the second.
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent: case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    // The cursor has to stand on the last buffered row, otherwise gmNext would return the record
    // after some other row.
    SetCurrentRecord(recordCount_ - 1);
    if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(*ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  const bool ok = GetRecord(Buffer(recordCount_), mode, true) == grOK;
  if (ok) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else if (recordCount_ < bufferCount_) {
      ++recordCount_;
    } else {
      // The window is full, so the oldest row rotates into the spare slot and the new one becomes
      // the last. activeRecord_ keeps its index and so now means the following record.
      MoveBuffer(0, recordCount_);
    }
    currentRecord_ = recordCount_ - 1;
  } else {
    // A failed read may have moved the cursor off the row that currentRecord_ names, so that link
    // is dropped.
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(Buffer(recordCount_), gmPrior, true) == grOK;
  if (ok) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else {
      // The new row was read into the slot after the last one and rotates to the front; in a full
      // window the last row drops into the spare slot.
      MoveBuffer(recordCount_, 0);
      if (recordCount_ < bufferCount_) {
        ++recordCount_;
        // All rows moved down by one, so the index follows to keep the same record active. In a
        // full window it stays, and MoveBy counts that case as a scroll.
        ++activeRecord_;
      }
    }
    currentRecord_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(TResyncMode mode) {
  // The exact mode demands the record at the cursor and raises if it is gone. The other mode
  // settles for the next record and then the prior one, and empties the window if none can be
  // read.
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(TempBuffer(), gmCurrent, true) != grOK) DatabaseError(DBConsts::SRecordNotFound, this);
  } else if (GetRecord(TempBuffer(), gmCurrent, false) != grOK && GetRecord(TempBuffer(), gmNext, false) != grOK &&
             GetRecord(TempBuffer(), gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the current record: with ten buffers centring asks for 4,
  // otherwise the record keeps its present row. It has to be taken before ActivateBuffers sets
  // activeRecord_ to 0.
  int count = (mode & rmCenter) != 0 ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data too few records follow, so the remaining rows are filled from in
    // front.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::InitRecord(TRecordBuffer& buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::GetCalcFields(TRecordBuffer& buffer) {
  if (calcFieldsSize_ == 0 && !internalCalcFields_) return;
  const TDataSetState saved = state_;
  // Set directly, so neither an event nor a reset of modified_ follows. In this state
  // CurrentStateBuffer returns calcBuffer_, which sends the field writes to the buffer being
  // calculated.
  state_ = dsCalcFields;
  try {
    CalculateFields(buffer);
  } catch (...) {
    state_ = saved;
    throw;
  }
  state_ = saved;
}

void TDataSet::CalculateFields(TRecordBuffer& buffer) {
  calcBuffer_ = &buffer;
  if (state_ != dsInternalCalc) {
    ClearCalcFields(buffer);
    for (TField* f : fields_) {
      if (f->FieldKind() != fkLookup || f->LookupDataSet == nullptr) continue;
      Variant value;
      // With several key fields this is an array, which Lookup matches field by field.
      const Variant key = FieldValues(f->KeyFields);
      if (!key.IsNull() && f->LookupDataSet->Active())
        value = f->LookupDataSet->Lookup(f->LookupKeyFields, key, f->LookupResultField);
      // An inactive lookup data set or a null key leaves value empty, and the field is then set to
      // null.
      f->SetAsVariant(value.IsEmpty() ? Variant::Null() : value);
    }
  }
  // Runs after the lookup fields are filled, so a handler can use their values.
  DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  if (state_ == dsSetKey || !AutoCalcFields) return;
  if ((calcFieldsSize_ > 0 || internalCalcFields_) && ActiveBuffer() != nullptr) GetCalcFields(*ActiveBuffer());
}

// ---- navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Reading a record cleared the flag in ActivateBuffers, so it is set again once the window is
  // full.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    // The mirror image of First: the cursor goes behind the data and the window fills backwards,
    // which leaves the last record active.
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int scrollCount = 0;
    try {
      // A step stays inside the window while it can and reads a record at its edge. eof_ is set
      // when a read fails, not on reaching the last record: MoveBy(5) from the first of three
      // records returns 2 and sets eof_.
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else {
          // Taken before the read, because the read may raise recordCount_. Only a full window
          // scrolls, so only then does the count sent with deDataSetScroll change.
          const int shift = recordCount_ < bufferCount_ ? 0 : 1;
          if (GetNextRecord()) {
            scrollCount -= shift;
            if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
          } else {
            eof_ = true;
            break;
          }
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else {
          const int shift = recordCount_ < bufferCount_ ? 0 : 1;
          if (GetPriorRecord()) {
            scrollCount += shift;
            // In a window that was not full, GetPriorRecord has moved activeRecord_ to 1, so it
            // steps back to the new first row.
            if (activeRecord_ > 0) --activeRecord_;
          } else {
            bof_ = true;
            break;
          }
        }
        ++distance;
        --result;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scrollCount);
      throw;
    }
    DataEvent(deDataSetScroll, scrollCount);
  }
  // Every move, also one that met an end, runs the after-scroll event.
  DoAfterScroll();
  return result;
}

void TDataSet::Refresh() {
  Fire(BeforeRefresh, this);
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // The window is rebuilt after a failure too, since the refresh may have moved the cursor or
    // changed records.
    Resync(0);
    throw;
  }
  Resync(0);
  Fire(AfterRefresh, this);
}

// ---- bookmarks

TBookmark TDataSet::GetBookmark() const {
  TBookmark bookmark;
  if (bookmarkSize_ == 0 || IsEmpty()) return bookmark;
  TRecordBuffer* buffer = ActiveBuffer();
  // A row being inserted is not flagged bfCurrent and has no position to return to, so the
  // bookmark comes back empty. GotoBookmark ignores an empty bookmark.
  if (buffer == nullptr || GetBookmarkFlag(*buffer) != bfCurrent) return bookmark;
  bookmark.resize(static_cast<size_t>(bookmarkSize_));
  GetBookmarkData(*buffer, bookmark);
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts after a filled one, and two empty ones are equal.
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : 1) : -1;
  return a < b ? -1 : (a == b ? 0 : 1);
}

// ---- editing

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      // Repeated on each attempt, because a failed operation or the error handler may have moved
      // the cursor.
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      // Without a handler, or with one that leaves the action alone, the original exception goes
      // on to the caller. Any action other than daFail and daAbort runs the operation again.
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort(u"Operation aborted");
    }
  }
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert, this);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Default values set in the new-record event do not count as changes, so leaving an untouched
  // new row makes CheckBrowseMode cancel it instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert, this);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Has to be read before the next step, which puts the spare buffer in the active place.
  const TBookmark oldCurrent = GetBookmark();
  // The spare slot becomes the new row at the active place, and the rows from there on shift down
  // by one.
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer& buffer = *ActiveBuffer();
  InitRecord(buffer);
  if (recordCount_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, oldCurrent);
  if (recordCount_ < bufferCount_) ++recordCount_;
  try {
    InternalInsert();
  } catch (...) {
    UpdateCursorPos();
    Resync(0);
    throw;
  }
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer& buffer = Buffer(0);
  InitRecord(buffer);
  // The flag makes the first GetPriorRecord go through InternalLast, so the rows read in front of
  // the new one are the last of the data. activeRecord_ rises with each of them and stays on the
  // new row.
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  try {
    InternalInsert();
  } catch (...) {
    Resync(0);
    throw;
  }
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (IsEditState(state_)) return;
  // There is no record to edit in an empty data set, so the call starts a new one.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit, this);
  // The state changes after InternalEdit succeeds, so a failure leaves the data set browsing.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(*ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit, this);
}

void TDataSet::Post() {
  // Lets controls write their pending text to the fields first. It raises outside the edit, insert
  // and set-key states; in dsSetKey the method ends after this step.
  UpdateRecord();
  if (!IsEditState(state_)) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost, this);
  // If posting fails, the exception leaves before SetState, so the record stays in edit with its
  // values and can be corrected and posted again.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  SetState(dsBrowse);
  // The posted record may now sort elsewhere or fall outside a filter, so the window is read again
  // around the cursor.
  Resync(0);
  Fire(AfterPost, this);
}

void TDataSet::Cancel() {
  if (!IsEditState(state_)) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel, this);
  // Remembered before the state changes. Cancelling an insert makes another record current, while
  // cancelling an edit stays on the same one and so fires no scroll events.
  const bool scrollEvents = state_ == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterCancel, this);
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A new row has not been stored yet, so deleting it means dropping it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(DBConsts::SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete, this);
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterDelete, this);
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit: case dsInsert:
      // Has to come before the test of modified_, because text still held in a control may set
      // that flag when it is written to its field.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(state_) && state_ != dsSetKey) DatabaseError(DBConsts::SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::ClearFields() {
  if (!IsEditState(state_)) DatabaseError(DBConsts::SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  for (TField* f : fields_)
    if (f->FieldKind() == fkData && !f->ReadOnly()) f->Clear();
  DataEvent(deDataSetChange, 0);
}

void TDataSet::AddRecordValues(const std::vector<Variant>& values, bool append) {
  BeginInsertAppend();
  if (append) {
    ClearBuffers();
    InitRecord(Buffer(0));
    SetBookmarkFlag(Buffer(0), bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
  } else {
    const TBookmark oldCurrent = GetBookmark();
    MoveBuffer(recordCount_, activeRecord_);
    TRecordBuffer& buffer = *ActiveBuffer();
    InitRecord(buffer);
    if (recordCount_ == 0)
      SetBookmarkFlag(buffer, bfBOF);
    else
      SetBookmarkData(buffer, oldCurrent);
    if (recordCount_ < bufferCount_) ++recordCount_;
  }
  SetState(dsInsert);
  try {
    DoOnNewRecord();
    // Values go to fields by position. An empty variant leaves the field as the new-record event
    // set it, and values beyond the last field are ignored.
    for (size_t i = 0; i < values.size() && i < static_cast<size_t>(FieldCount()); ++i)
      if (!values[i].IsEmpty()) fields_[static_cast<int>(i)]->AssignValue(values[i]);
    Fire(BeforePost, this);
    InternalAddRecord(*ActiveBuffer(), append);
  } catch (...) {
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost, this);
}

void TDataSet::InternalHandleException() { HandleCurrentException(); }

// ---- fields

TFieldClass TDataSet::GetFieldClass(TFieldType fieldType) const {
  switch (fieldType) {
    case ftString: case ftFixedChar: return &CreateFieldOf<TStringField>;
    case ftWideString: case ftFixedWideChar: return &CreateFieldOf<TWideStringField>;
    case ftSmallint: return &CreateFieldOf<TSmallintField>;
    case ftInteger: return &CreateFieldOf<TIntegerField>;
    case ftWord: return &CreateFieldOf<TWordField>;
    case ftAutoInc: return &CreateFieldOf<TAutoIncField>;
    case ftLargeint: return &CreateFieldOf<TLargeintField>;
    case ftBoolean: return &CreateFieldOf<TBooleanField>;
    case ftFloat: return &CreateFieldOf<TFloatField>;
    case ftCurrency: return &CreateFieldOf<TCurrencyField>;
    case ftBCD: return &CreateFieldOf<TBCDField>;
    case ftDate: return &CreateFieldOf<TDateField>;
    case ftTime: return &CreateFieldOf<TTimeField>;
    case ftDateTime: return &CreateFieldOf<TDateTimeField>;
    case ftBytes: return &CreateFieldOf<TBytesField>;
    case ftVarBytes: return &CreateFieldOf<TVarBytesField>;
    case ftGuid: return &CreateFieldOf<TGuidField>;
    case ftBlob: case ftFmtMemo: case ftTypedBinary: case ftParadoxOle: case ftDBaseOle: return &CreateFieldOf<TBlobField>;
    case ftMemo: return &CreateFieldOf<TMemoField>;
    case ftWideMemo: return &CreateFieldOf<TWideMemoField>;
    case ftGraphic: return &CreateFieldOf<TGraphicField>;
    // A null result marks a type without a field class, and the caller has to test for it.
    default: return nullptr;
  }
}

void TDataSet::AddField(TField* field) {
  fields_.Add(field);
  field->dataSet_ = this;
}

void TDataSet::RemoveField(TField* field) {
  fields_.Remove(field);
  field->dataSet_ = nullptr;
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_->Count(); ++i) {
    TFieldDef* def = fieldDefs_->Items(i);
    if ((def->Attributes() & faHiddenCol) == 0) def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  // Default fields belong to the data set; persistent ones stay with their owner.
  std::vector<TField*> owned;
  for (TField* f : fields_)
    if (f->Owner() == this) owned.push_back(f);
  for (TField* f : owned) delete f;
}

void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  internalCalcFields_ = false;
  for (TField* f : fields_) {
    if (!binding) {
      if (f->FieldKind() == fkData) f->SetFieldNo(0);
      continue;
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      f->SetFieldNo(-1);
      // Calculated and lookup fields are laid out one after another, each taking its data size
      // plus one byte. Sizes of 4 and 8 give offsets 0 and 5 and a total of 14.
      f->SetOffset(calcFieldsSize_);
      calcFieldsSize_ += f->DataSize() + 1;
      continue;
    }
    TFieldDef* def = fieldDefs_->FindDef(f->FieldName());
    if (def == nullptr) DatabaseErrorFmt(DBConsts::SFieldNotFound, {f->DisplayName()}, this);
    // A field made earlier may no longer fit the data. Raising here keeps it from reading a
    // record's bytes as another type.
    if (def->DataType() != f->DataType())
      DatabaseErrorFmt(DBConsts::SFieldTypeMismatch, {f->DisplayName(), IntToText(f->DataType()), IntToText(def->DataType())}, this);
    f->SetFieldNo(def->FieldNo());
    if (def->InternalCalcField()) internalCalcFields_ = true;
  }
}

void TDataSet::InitFieldDefs() {
  fieldDefs_->BeginInternalUpdate();
  try {
    if (IsCursorOpen()) {
      InternalInitFieldDefs();
    } else {
      try {
        // A closed data set is opened just far enough to learn its definitions, and closed again
        // whether that works or not.
        OpenCursor(true);
      } catch (...) {
        CloseCursor();
        throw;
      }
      CloseCursor();
    }
  } catch (...) {
    fieldDefs_->EndInternalUpdate();
    throw;
  }
  fieldDefs_->EndInternalUpdate();
}

Variant TDataSet::FieldValues(std::u16string_view fieldNames) const {
  const std::vector<TField*> list = GetFieldList(fieldNames);
  // One name gives the plain value and several give an array in the order of the names. Callers
  // such as CalculateFields pass either form straight to Lookup.
  if (list.size() == 1) return list[0]->AsVariant();
  std::vector<Variant> values;
  for (TField* f : list) values.push_back(f->AsVariant());
  return Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(std::u16string_view fieldNames, const Variant& value) {
  const std::vector<TField*> list = GetFieldList(fieldNames);
  if (list.size() == 1) {
    list[0]->SetAsVariant(value);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->SetAsVariant(value.IsVariantArray() && static_cast<int>(i) <= value.ArrayHighBound() ? value.Elements()[i] : value);
}

std::vector<TField*> TDataSet::GetFieldList(std::u16string_view fieldNames) const {
  std::vector<TField*> result;
  for (const std::u16string& name : SplitFieldNames(fieldNames)) result.push_back(FieldByName(name));
  return result;
}

void TDataSet::GetFieldNames(TStrings& list) const {
  list.BeginUpdate();
  list.Clear();
  for (TField* f : fields_) list.Add(f->FieldName());
  list.EndUpdate();
}

bool TDataSet::GetFieldData(TField* field, std::span<std::uint8_t> buffer, bool nativeFormat) {
  if (nativeFormat || !IsDateTimeType(field->DataType())) return GetFieldData(field, buffer);
  // At least 8 bytes, so the double of an ftDateTime fits whatever size the field reports.
  std::vector<std::uint8_t> native(static_cast<size_t>(std::max(field->DataSize(), 8)), 0);
  if (!GetFieldData(field, native)) return false;
  StoreAt(buffer, NativeToDateTime(field->DataType(), native));
  return true;
}

void TDataSet::SetFieldData(TField* field, std::span<const std::uint8_t> buffer, bool nativeFormat) {
  // An empty buffer carries no date to convert, so it goes on unchanged.
  if (nativeFormat || buffer.empty() || !IsDateTimeType(field->DataType())) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<std::uint8_t> native(static_cast<size_t>(std::max(field->DataSize(), 8)), 0);
  DateTimeToNative(field->DataType(), LoadAt<double>(buffer), native);
  // Cut back to the field's own size after the conversion, so that the descendant receives exactly
  // the bytes it stores.
  native.resize(static_cast<size_t>(field->DataSize()));
  SetFieldData(field, native);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

// ---- filters and searches

void TDataSet::SetFilterText(const std::u16string& value) { filterText_ = value; }

void TDataSet::SetFiltered(bool value) {
  if (!Active()) {
    filtered_ = value;
    return;
  }
  // Ends a pending edit even when the value turns out to be the same.
  CheckBrowseMode();
  if (filtered_ == value) return;
  filtered_ = value;
  // The rows in the window were read under the old setting, so they are loaded again from the
  // start.
  First();
}

void TDataSet::SetFilterOptions(TFilterOptions value) {
  if (Active()) CheckBrowseMode();
  filterOptions_ = value;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  if (Active()) CheckBrowseMode();
  onFilterRecord_ = std::move(value);
  if (Active() && filtered_) First();
}

bool TDataSet::ScanRecords(bool restart, bool goForward, const std::function<bool()>& accept) {
  TRecordBuffer& buffer = TempBuffer();
  if (restart) {
    CursorPosChanged();
    if (goForward)
      InternalFirst();
    else
      InternalLast();
  } else {
    // Without a restart the search begins at the active record, and the first read already steps
    // past it, so that record itself is not tested.
    UpdateCursorPos();
    CursorPosChanged();
  }
  for (;;) {
    if (GetRecord(buffer, goForward ? gmNext : gmPrior, true) != grOK) return false;
    // Saved and restored because a scan may run while another filter evaluation is using the
    // pointer.
    TRecordBuffer* savedFilter = FilterBuffer;
    FilterBuffer = &buffer;
    // In dsFilter the fields read from FilterBuffer, so accept sees the candidate record while the
    // visible rows stay as they are. Data sources hear nothing of it.
    const TDataSetState saved = SetTempState(dsFilter);
    bool ok = false;
    try {
      ok = accept();
    } catch (...) {
      RestoreState(saved);
      FilterBuffer = savedFilter;
      throw;
    }
    RestoreState(saved);
    FilterBuffer = savedFilter;
    // The cursor is left on the match, and the caller decides whether to rebuild the window around
    // it or forget the position.
    if (ok) return true;
  }
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  const bool found = ScanRecords(restart, goForward, [this] {
    bool accept = true;
    if (onFilterRecord_) onFilterRecord_(this, accept);
    return accept;
  });
  if (found) {
    Resync(rmExact | rmCenter);
    SetFound(true);
  }
  DoAfterScroll();
  return found;
}

bool TDataSet::RecordMatches(const std::vector<TField*>& fields, const Variant& keyValues, TLocateOptions options) const {
  for (size_t i = 0; i < fields.size(); ++i) {
    // A single value is compared with each of the fields. An array shorter than the field list
    // leaves null keys for the rest.
    const Variant& key = keyValues.IsVariantArray()
                             ? (static_cast<int>(i) <= keyValues.ArrayHighBound() ? keyValues.Elements()[i] : Variant::Null())
                             : keyValues;
    TField* f = fields[i];
    // A null key matches a null field and nothing else, unlike a comparison in SQL.
    if (key.IsEmptyOrNull()) {
      if (!f->IsNull()) return false;
      continue;
    }
    if (f->IsNull()) return false;
    // A string on either side makes it a text comparison, so a key of "12" matches an integer
    // field holding 12.
    if (key.IsStr() || dynamic_cast<TStringField*>(f) != nullptr) {
      std::u16string value = f->AsString(), wanted = key.AsString();
      if ((options & loCaseInsensitive) != 0) {
        for (char16_t& c : value) c = FoldChar(c);
        for (char16_t& c : wanted) c = FoldChar(c);
      }
      // A partial key has to be a prefix: "Smi" matches "Smith", but "Smith" does not match "Smi".
      if ((options & loPartialKey) != 0 ? value.compare(0, wanted.size(), wanted) != 0 || value.size() < wanted.size()
                                        : value != wanted)
        return false;
      continue;
    }
    if (!(f->AsVariant() == key)) return false;
  }
  return true;
}

bool TDataSet::Locate(std::u16string_view keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  DoBeforeScroll();
  SetFound(false);
  const bool found = ScanRecords(true, true, [&] { return RecordMatches(fields, keyValues, options); });
  if (found) {
    Resync(rmExact | rmCenter);
    SetFound(true);
    DoAfterScroll();
  } else {
    // The scan ran off the end, but the window still shows the old record. No after-scroll event
    // follows, since the active record did not change.
    CursorPosChanged();
  }
  return found;
}

Variant TDataSet::Lookup(std::u16string_view keyFields, const Variant& keyValues, std::u16string_view resultFields) {
  // A lookup can therefore post or cancel an edit pending in this data set, also when it is made
  // for another data set's lookup field.
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  Variant result = Variant::Null();
  const bool found = ScanRecords(true, true, [&] {
    if (!RecordMatches(fields, keyValues, 0)) return false;
    // Read inside the callback, because the fields refer to the matching record only while the
    // scan is in dsFilter.
    result = FieldValues(resultFields);
    return true;
  });
  (void)found;
  // The buffers still show the current record; the cursor finds it again on demand.
  CursorPosChanged();
  return result;
}

// ---- controls and data events

void TDataSet::DisableControls() {
  // Only the outermost call records the state, so nested pairs compare against the state before
  // the first of them.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  // Catches up on what was held back: a state event if the state differs, then one data event for
  // all the changes. A data set closed at either end gets no data event.
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      if (field == nullptr) break;
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      // Calculated fields are brought up to date before the field reports its change, so a handler
      // sees values that fit the new one.
      UpdateCalcFields();
      field->Change();
      break;
    }
    case dePropertyChange:
      fieldDefs_->Updated = false;
      break;
    default:
      break;
  }
  if (!ControlsDisabled() && state_ != dsBlockRead) {
    // Goes through a snapshot because a data source may be attached or detached while it handles
    // the event.
    for (TDataSource* ds : TListSnapshot(dataSources_)) ds->DataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    // Closing the data set or changing its layout while controls are disabled needs more than a
    // refresh of rows, so EnableControls will send the stronger event.
    enableEvent_ = deLayoutChange;
  }
}

bool TDataSet::IsLinkedTo(TDataSource* dataSource) const {
  // Follows the chain from a source to its data set and on to that one's own source. The limit
  // ends the walk if the chain forms a loop that does not include this data set.
  for (int guard = 0; dataSource != nullptr && guard < 1000; ++guard) {
    TDataSet* ds = dataSource->DataSet();
    if (ds == nullptr) break;
    if (ds == this) return true;
    dataSource = ds->DataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* dataSource) {
  dataSources_.push_back(dataSource);
  dataSource->dataSet_ = this;
  // The source may bring links that want more rows, so the window grows before the source is told
  // the state.
  UpdateBufferCount();
  dataSource->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  const auto it = std::find(dataSources_.begin(), dataSources_.end(), dataSource);
  // A source that is not attached is ignored, which makes a repeated removal harmless.
  if (it == dataSources_.end()) return;
  dataSources_.erase(it);
  dataSource->dataSet_ = nullptr;
  dataSource->UpdateState();
  if (!Has(csDestroying)) UpdateBufferCount();
}

// ---- events

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll, this); }
void TDataSet::DoAfterScroll() { Fire(AfterScroll, this); }
void TDataSet::DoOnNewRecord() { Fire(OnNewRecord, this); }
void TDataSet::DoOnCalcFields() { Fire(OnCalcFields, this); }
