/*
 * Runs a data set's record cursor on top of an engine table handle. Opening obtains the handle,
 * binds the fields and fixes the buffer layout: record image, calculated fields, two cache slots,
 * record information. Fetching moves the engine cursor, copies the record and stamps its number
 * into the buffer, which later serves as bookmark and as the way back to that record.
 * outOfTableState_ is shared by fetching and positioning and tells when the data set stands before
 * the first or after the last record. A change callback adjusts buffered record numbers when
 * records are deleted or moved.
 */
#include "components/QdbDataSet.h"

#include <cstring>

#include "components/QdbDatabase.h"
#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "platform/dataset/DBConsts.h"

namespace {

constexpr int kRecordInfoSize = 16;
// Offsets inside the record information.
constexpr int kSequenceOfs = 0;
constexpr int kFlagOfs = 4;
// The record number follows the one-byte flag directly and so lies at an odd offset, which is why
// values are copied with memcpy instead of being read through a cast pointer.
constexpr int kRecordNoOfs = 5;
constexpr int kDeletedOfs = 9;

template <class T>
T LoadAt(const TRecordBuffer& buffer, int offset) {
  T value{};
  std::memcpy(&value, buffer.data() + offset, sizeof(T));
  return value;
}

template <class T>
void StoreAt(TRecordBuffer& buffer, int offset, T value) {
  std::memcpy(buffer.data() + offset, &value, sizeof(T));
}

}  // namespace

// ---- life

TQdbDataSet::TQdbDataSet(TComponent* owner)
    : TDataSet(owner), fieldDefsQdb_(this), foreignKeyDefs_(this) {}

TQdbDataSet::~TQdbDataSet() {
  Destroying();
  // Closing has to happen here, because virtual calls made from the base destructor no longer
  // reach this class's InternalClose.
  Close();
}

void TQdbDataSet::SetDatabaseName(const std::u16string& value) {
  std::u16string name = value;
  // One trailing backslash is dropped before the comparison, so adding it to the current name does
  // not close and reopen the data set.
  if (!name.empty() && name.back() == u'\\') name.pop_back();
  if (name == databaseName_) return;
  const bool wasActive = Active() && !Has(csLoading);
  if (wasActive) Close();
  // ConnectDatabase looks a name up only while this pointer is null, so it must be cleared for the
  // new name to take effect.
  database_ = nullptr;
  databaseName_ = name;
  if (wasActive) Open();
}

std::u16string TQdbDataSet::Version() const {
  const int v = QdbGetVersion();
  return Format(u"%d.%d.%d/%d.%d.%d", {6, 1, 8, v / 1000, (v % 1000) / 100, v % 10});
}

void TQdbDataSet::ConnectDatabase() {
  if (database_ == nullptr) {
    const int index = TQdbDatabase::FindDatabaseByName(databaseName_);
    if (index >= 0) {
      database_ = TQdbDatabase::DatabaseAt(index);
    } else {
      // No database has this name, so the name itself serves as the location, which lets a data
      // set name a folder directly.
      auto* automatic = new TQdbDatabase(nullptr);
      automatic->SetDatabaseName(databaseName_);
      automatic->SetLocation(databaseName_);
      automatic->SetAutomatic();
      database_ = automatic;
    }
  }
  database_->SetConnected(true);
}

TQdbDatabase* TQdbDataSet::Database() {
  if (database_ == nullptr) ConnectDatabase();
  return database_;
}

std::int16_t TQdbDataSet::SessionHandle() const { return database_ != nullptr ? database_->Handle() : 0; }

void TQdbDataSet::CheckResult(std::int32_t code, std::u16string_view context) const {
  // Only negative codes are errors; zero and positive answers pass, since many calls return record
  // numbers or counts.
  if (code < 0) RaiseQdbError(SessionHandle(), context, static_cast<std::int16_t>(code));
}

// ---- opening and closing

void TQdbDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery && !IsCursorOpen()) OpenTableHandle();
  TDataSet::OpenCursor(infoQuery);
}

void TQdbDataSet::InternalOpen() {
  OpenTableHandle();
  canModify_ = QdbTableCanModify(tableHdl_) > 0;
  RegisterChangeProc();
  RegisterWithDatabase();
  SetBookmarkSize(4);
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  tableLevel_ = QdbTableGetRltnVersion(tableHdl_);
  recordSize_ = QdbTableGetRecordSize(tableHdl_);
  // This has to follow the binding of the fields, which determines the size of the calculated
  // ones. With a record of 100 bytes and 20 bytes of calculated fields, the blob slot is at 120,
  // the relations slot at 124, the record information at 128, and the buffer has 144 bytes.
  const int s = recordSize_ + CalcFieldsSize();
  blobCacheOfs_ = s;
  relationsOfs_ = s + 4;
  recInfoOfs_ = s + 8;
  recBufSize_ = s + 8 + kRecordInfoSize;
  fieldBuffer_.assign(512, 0);
  filterUpdated_ = false;
  UpdateFilter();
}

void TQdbDataSet::RegisterChangeProc() {
  // The callback holds a bare pointer to this data set, so the handle must be deleted before the
  // object goes away; InternalClose does that.
  QdbTableSetChangeProc(tableHdl_, [this](std::int16_t, std::int16_t, std::int32_t deleted, std::int32_t moved) {
    RecordMoved(deleted, moved);
  });
}

void TQdbDataSet::ReopenTableHandle() {
  DeleteTableHandle();
  OpenTableHandle();
  // The callback belonged to the deleted handle and has to be set again on the new one.
  RegisterChangeProc();
}

void TQdbDataSet::RegisterWithDatabase() { Database()->RegisterClient(this); }

void TQdbDataSet::UnregisterFromDatabase() {
  if (database_ == nullptr) return;
  TQdbDatabase* database = database_;
  // The member is cleared before the call, so anything that UnRegisterClient calls back finds this
  // data set already detached.
  database_ = nullptr;
  database->UnRegisterClient(this);
}

void TQdbDataSet::InternalClose() {
  UnregisterFromDatabase();
  fieldBuffer_.clear();
  // Buffers may still hold slot numbers after this; an emptied slot reads as nullptr and can be
  // released again without effect.
  relationInfoList_.Clear();
  blobInfoList_.Clear();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  DeleteTableHandle();
}

void TQdbDataSet::DeleteTableHandle() {
  if (tableHdl_ <= 0) return;
  QdbTableDelete(tableHdl_);
  tableHdl_ = 0;
}

// ---- buffers

std::unique_ptr<TRecordBuffer> TQdbDataSet::NewRecordBuffer() const {
  auto buffer = std::make_unique<TRecordBuffer>(static_cast<size_t>(recBufSize_), 0);
  // -1 means no slot. The buffer starts zeroed and 0 is a valid slot, so without these two stores
  // releasing a new buffer would free another buffer's entry.
  StoreAt<std::int32_t>(*buffer, blobCacheOfs_, -1);
  StoreAt<std::int32_t>(*buffer, relationsOfs_, -1);
  return buffer;
}

std::unique_ptr<TRecordBuffer> TQdbDataSet::AllocRecordBuffer() { return NewRecordBuffer(); }

void TQdbDataSet::FreeRecordBuffer(std::unique_ptr<TRecordBuffer>& buffer) {
  if (buffer) ReleaseBufferCaches(*buffer);
  buffer.reset();
}

std::int32_t TQdbDataSet::BlobSlot(const TRecordBuffer& buffer) const {
  return LoadAt<std::int32_t>(buffer, blobCacheOfs_);
}

void TQdbDataSet::SetBlobSlot(TRecordBuffer& buffer, std::int32_t slot) const { StoreAt(buffer, blobCacheOfs_, slot); }

std::int32_t TQdbDataSet::RelationsSlot(const TRecordBuffer& buffer) const {
  return LoadAt<std::int32_t>(buffer, relationsOfs_);
}

void TQdbDataSet::SetRelationsSlot(TRecordBuffer& buffer, std::int32_t slot) const {
  StoreAt(buffer, relationsOfs_, slot);
}

std::int32_t TQdbDataSet::SequenceNo(const TRecordBuffer& buffer) const {
  return LoadAt<std::int32_t>(buffer, recInfoOfs_ + kSequenceOfs);
}

void TQdbDataSet::SetSequenceNo(TRecordBuffer& buffer, std::int32_t value) const {
  StoreAt(buffer, recInfoOfs_ + kSequenceOfs, value);
}

std::int32_t TQdbDataSet::BufferRecordNo(const TRecordBuffer& buffer) const {
  return LoadAt<std::int32_t>(buffer, recInfoOfs_ + kRecordNoOfs);
}

void TQdbDataSet::SetBufferRecordNo(TRecordBuffer& buffer, std::int32_t value) const {
  StoreAt(buffer, recInfoOfs_ + kRecordNoOfs, value);
}

bool TQdbDataSet::DeletedFlag(const TRecordBuffer& buffer) const {
  return LoadAt<std::uint8_t>(buffer, recInfoOfs_ + kDeletedOfs) != 0;
}

void TQdbDataSet::SetDeletedFlag(TRecordBuffer& buffer, bool value) const {
  StoreAt<std::uint8_t>(buffer, recInfoOfs_ + kDeletedOfs, value ? 1 : 0);
}

std::span<std::uint8_t> TQdbDataSet::RecordImage(TRecordBuffer& buffer) const {
  // The span ends before the calculated fields, so a record read through it does not touch them or
  // the slots behind.
  return std::span<std::uint8_t>(buffer.data(), static_cast<size_t>(recordSize_));
}

void TQdbDataSet::ReleaseBufferCaches(TRecordBuffer& buffer) {
  // A shorter buffer, such as one holding only a record image, has no slot fields at these
  // offsets.
  if (static_cast<int>(buffer.size()) < recBufSize_) return;
  blobInfoList_.Release(BlobSlot(buffer));
  // Resetting the slot keeps a second release from freeing an entry that another buffer has since
  // taken.
  SetBlobSlot(buffer, -1);
  relationInfoList_.Release(RelationsSlot(buffer));
  SetRelationsSlot(buffer, -1);
}

void TQdbDataSet::InternalInitRecord(TRecordBuffer& buffer) {
  // The fill stops just before the two slots, which must still be readable for the release on the
  // next step.
  std::fill_n(buffer.begin(), recordSize_ + CalcFieldsSize(), std::uint8_t{0});
  ReleaseBufferCaches(buffer);
  // -1 marks a buffer without a record, whereas 0 would make FillSequenceNumbers compute a number.
  SetSequenceNo(buffer, -1);
  SetBookmarkFlag(buffer, bfEOF);
  SetBufferRecordNo(buffer, -1);
  SetDeletedFlag(buffer, false);
}

void TQdbDataSet::ClearCalcFields(TRecordBuffer& buffer) {
  std::fill_n(buffer.begin() + recordSize_, CalcFieldsSize(), std::uint8_t{0});
}

void TQdbDataSet::GetBookmarkData(const TRecordBuffer& buffer, TBookmark& data) const {
  // A bookmark is just the four bytes of the record number, matching the bookmark size set on
  // opening.
  data.resize(4);
  const std::int32_t recordNo = BufferRecordNo(buffer);
  std::memcpy(data.data(), &recordNo, 4);
}

void TQdbDataSet::SetBookmarkData(TRecordBuffer& buffer, const TBookmark& data) {
  if (data.size() < 4) return;
  std::int32_t recordNo;
  std::memcpy(&recordNo, data.data(), 4);
  SetBufferRecordNo(buffer, recordNo);
}

TBookmarkFlag TQdbDataSet::GetBookmarkFlag(const TRecordBuffer& buffer) const {
  return static_cast<TBookmarkFlag>(LoadAt<std::uint8_t>(buffer, recInfoOfs_ + kFlagOfs));
}

void TQdbDataSet::SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag value) {
  StoreAt<std::uint8_t>(buffer, recInfoOfs_ + kFlagOfs, value);
}

// ---- fetching

void TQdbDataSet::ReadCurrentRecord(TRecordBuffer& buffer) {
  // The cached blobs and relation entries belong to the record the buffer held before.
  ReleaseBufferCaches(buffer);
  CheckResult(QdbTableGetRecord(tableHdl_, RecordImage(buffer), recordSize_), u"Fetching records");
  const std::int32_t recordNo = QdbTableGetRecNo(tableHdl_);
  SetBufferRecordNo(buffer, recordNo);
  // 0 means not yet known; FillSequenceNumbers works the number out when GetRecNo asks for it.
  SetSequenceNo(buffer, 0);
  TBookmarkFlag flag = recordNo != 0 ? bfCurrent : bfInserted;
  if (outOfTableState_ == ootBOT) flag = bfBOF;
  if (outOfTableState_ == ootEOT) flag = bfEOF;
  SetBookmarkFlag(buffer, flag);
  SetDeletedFlag(buffer, false);
  // Calculated fields come last because they are derived from the record image just read.
  GetCalcFields(buffer);
}

TGetResult TQdbDataSet::FetchRecord(TRecordBuffer* buffer, TGetMode mode, bool check) {
  std::int32_t answer = 0;
  TGetResult atEnd = grEOF;
  switch (mode) {
    case gmCurrent:
      answer = QdbTableMoveBy(tableHdl_, 0);
      atEnd = outOfTableState_ == ootBOT ? grBOF : grEOF;
      break;
    case gmNext:
      // InternalFirst leaves the engine on the first record and only the state says "before it",
      // so a move by 1 would skip that record. The gmPrior case mirrors this at the end.
      answer = outOfTableState_ == ootBOT ? QdbTableFirst(tableHdl_) : QdbTableMoveBy(tableHdl_, 1);
      break;
    case gmPrior:
      answer = outOfTableState_ == ootEOT ? QdbTableLast(tableHdl_) : QdbTableMoveBy(tableHdl_, -1);
      atEnd = grBOF;
      break;
  }
  TGetResult result = grOK;
  if (answer == kQdbErrNoRecord) {
    result = atEnd;
    // Recording the crossing makes a following gmPrior return the last record instead of the one
    // before it.
    if (mode == gmNext) outOfTableState_ = ootEOT;
    if (mode == gmPrior) outOfTableState_ = ootBOT;
  } else if (answer < 0) {
    result = grError;
  } else {
    outOfTableState_ = ootNone;
  }
  if (buffer != nullptr) {
    if (result == grOK)
      ReadCurrentRecord(*buffer);
    else
      InternalInitRecord(*buffer);
  }
  // The error is raised only after the buffer has been blanked, so no stale record stays in it.
  if (result == grError && check) CheckResult(answer, u"Fetching record");
  return result;
}

bool TQdbDataSet::AcceptedByFilterEvent(TRecordBuffer& buffer) {
  TRecordBuffer* savedFilter = FilterBuffer;
  FilterBuffer = &buffer;
  const TDataSetState saved = SetTempState(dsFilter);
  // The guard restores the state and the filter buffer even when the event handler throws.
  const TQdbScopeExit restore([&] {
    RestoreState(saved);
    FilterBuffer = savedFilter;
  });
  bool accept = true;
  OnFilterRecord()(this, accept);
  return accept;
}

TGetResult TQdbDataSet::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) {
  for (;;) {
    const TGetResult result = FetchRecord(&buffer, mode, doCheck);
    if (result != grOK || !Filtered() || !OnFilterRecord() || AcceptedByFilterEvent(buffer)) return result;
    // Moving modes go on to the next candidate, but gmCurrent would fetch the same rejected record
    // forever.
    if (mode == gmCurrent) return grError;
  }
}

// ---- positioning

void TQdbDataSet::InternalFirst() {
  QdbTableFirst(tableHdl_);
  outOfTableState_ = ootBOT;
}

void TQdbDataSet::InternalLast() {
  if (State() == dsInsert)
    QdbTableSetRecNo(tableHdl_, 0);
  else
    QdbTableLast(tableHdl_);
  outOfTableState_ = ootEOT;
}

void TQdbDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  std::int32_t recordNo = 0;
  if (bookmark.size() >= 4) std::memcpy(&recordNo, bookmark.data(), 4);
  CheckResult(QdbTableSetRecNo(tableHdl_, recordNo), u"Going to bookmark");
  outOfTableState_ = ootNone;
}

void TQdbDataSet::InternalSetToRecord(TRecordBuffer& buffer) {
  const std::int32_t recordNo = BufferRecordNo(buffer);
  if (QdbTableGetRecNo(tableHdl_) == recordNo) {
    outOfTableState_ = ootNone;
    return;
  }
  bool there = false;
  if (recordNo != 0) {
    // A relative move by the distance between the buffers costs one step while scrolling.
    int index = -1;
    for (int i = 0; i < BufferedRecordCount(); ++i)
      if (&Buffer(i) == &buffer) index = i;
    // With the active buffer at index 3 and the target at index 5, the engine moves by 2.
    const int current = CurrentRecord();
    if (index >= 0 && current >= 0 && current < BufferedRecordCount() &&
        QdbTableMoveBy(tableHdl_, index - current) >= 0)
      there = QdbTableGetRecNo(tableHdl_) == recordNo;
  }
  // The relative move counts only if it lands on the wanted record; otherwise the record is looked
  // up by its number, and both the answer and the resulting position must agree.
  if (!there) there = QdbTableSetRecNo(tableHdl_, recordNo) == recordNo && QdbTableGetRecNo(tableHdl_) == recordNo;
  outOfTableState_ = there ? ootNone : ootEOT;
}

void TQdbDataSet::InternalRefresh() { QdbTableRefresh(tableHdl_, 1); }

void TQdbDataSet::RefreshFromCursor() {
  if (QdbTableRefresh(tableHdl_, 1) <= 0) return;
  UpdateCursorPos();
  Resync(0);
}

void TQdbDataSet::GotoRecordNo(std::int32_t recordNo, std::u16string_view context) {
  CheckActive();
  CheckBrowseMode();
  DoBeforeScroll();
  const std::int32_t answer = QdbTableSetRecNo(tableHdl_, recordNo);
  if (answer != recordNo) {
    // A negative answer is an engine error, reported with the record number in its context; any
    // other mismatch means the record was not reached.
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), context, {static_cast<int>(recordNo)}, static_cast<std::int16_t>(answer));
    DatabaseErrorFmt(u"Record %d not found", {static_cast<int>(recordNo)}, this);
  }
  outOfTableState_ = ootNone;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// ---- bookmarks

bool TQdbDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < 4 || !IsCursorOpen()) return false;
  std::int32_t recordNo;
  std::memcpy(&recordNo, bookmark.data(), 4);
  // Record numbers start at 1. Only the range is checked, not whether the record passes a filter.
  return recordNo >= 1 && recordNo <= QdbRltnRecordCount(QdbTableGetRltnHdl(tableHdl_));
}

int TQdbDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts after any other, and two empty ones are equal.
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : 1) : -1;
  std::int32_t first = 0, second = 0;
  std::memcpy(&first, a.data(), std::min<size_t>(4, a.size()));
  std::memcpy(&second, b.data(), std::min<size_t>(4, b.size()));
  const std::int16_t answer = QdbTableCompareBookmarks(tableHdl_, u"", first, second);
  CheckResult(answer, u"Comparing bookmarks");
  // Negative answers are reserved for errors, so the engine's 0, 1 and 2 become -1, 0 and 1.
  return answer - 1;
}

// ---- record numbers and counts

bool TQdbDataSet::IsSequenced() { return IsCursorOpen() && QdbTableIsSequenced(tableHdl_) == 1; }

void TQdbDataSet::FillSequenceNumbers() {
  bool missing = false;
  for (int i = 0; i < BufferedRecordCount(); ++i)
    if (SequenceNo(Buffer(i)) == 0) missing = true;
  if (!missing) return;
  if (!IsSequenced()) {
    // Without sequence numbers in the table, the record number takes their place.
    for (int i = 0; i < BufferedRecordCount(); ++i) SetSequenceNo(Buffer(i), BufferRecordNo(Buffer(i)));
    return;
  }
  UpdateCursorPos();
  // UpdateCursorPos has put the engine on the active record. If its sequence number is 12 and it
  // is buffer 3, buffer 0 gets 9 and the others count up from there.
  const std::int32_t first = QdbTableGetSequenceNo(tableHdl_) - ActiveRecord();
  for (int i = 0; i < BufferedRecordCount(); ++i) SetSequenceNo(Buffer(i), first + i);
}

int TQdbDataSet::GetRecNo() {
  CheckActive();
  if (State() == dsBrowse && IsEmpty()) {
    if (TRecordBuffer* active = ActiveBuffer()) {
      // Initialising the buffer also sets its sequence number to -1, so an empty data set answers
      // -1 with or without an active buffer.
      InternalInitRecord(*active);
      return SequenceNo(*active);
    }
    return -1;
  }
  FillSequenceNumbers();
  TRecordBuffer* buffer = CurrentStateBuffer();
  return buffer != nullptr ? SequenceNo(*buffer) : -1;
}

void TQdbDataSet::SetRecNo(int value) {
  if (!IsSequenced()) {
    // GetRecNo reports record numbers for such tables, so setting takes one as well.
    SetRecordNo(value);
    return;
  }
  CheckActive();
  CheckBrowseMode();
  DoBeforeScroll();
  const std::int32_t answer = QdbTableSetSequenceNo(tableHdl_, value);
  if (answer != value) {
    if (answer < 0) RaiseQdbErrorFmt(SessionHandle(), u"Setting to record number %d", {value}, static_cast<std::int16_t>(answer));
    DatabaseErrorFmt(u"Record %d not found", {value}, this);
  }
  outOfTableState_ = ootNone;
  Resync(rmCenter);
  DoAfterScroll();
}

std::int32_t TQdbDataSet::RecordNo() const {
  // A record being inserted has no number yet and reports 0, while an empty data set reports -1.
  if (State() == dsInsert) return 0;
  if (Bof() && Eof()) return -1;
  const TRecordBuffer* active = ActiveBuffer();
  return active != nullptr ? BufferRecordNo(*active) : -1;
}

void TQdbDataSet::SetRecordNo(std::int32_t value) { GotoRecordNo(value, u"Setting to record number %d"); }

int TQdbDataSet::GetRecordCount() {
  CheckActive();
  if (!Filtered() || !OnFilterRecord()) return QdbTableGetRowCount(tableHdl_);
  if (filteredRecordCount_ >= 0) return filteredRecordCount_;
  // The scan uses a buffer of its own, so the records on display are not overwritten.
  const std::unique_ptr<TRecordBuffer> buffer = NewRecordBuffer();
  const std::int32_t savedRecordNo = QdbTableGetRecNo(tableHdl_);
  const TOutOfTableState savedState = outOfTableState_;
  // Starting before the first record makes the first gmNext fetch the first record instead of
  // skipping it.
  outOfTableState_ = ootBOT;
  const TQdbScopeExit restore([&] {
    ReleaseBufferCaches(*buffer);
    QdbTableSetRecNo(tableHdl_, savedRecordNo);
    outOfTableState_ = savedState;
  });
  int count = 0;
  while (GetRecord(*buffer, gmNext, true) == grOK) ++count;
  // The count is stored only after a full scan, so an exception on the way leaves no partial
  // result.
  filteredRecordCount_ = count;
  return count;
}

bool TQdbDataSet::GetCurrentRecord(TRecordBuffer& buffer) {
  // A record still being inserted is not flagged bfCurrent, so there is nothing stored to read and
  // the answer is false.
  if (IsEmpty() || ActiveBuffer() == nullptr || GetBookmarkFlag(*ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  if (static_cast<int>(buffer.size()) < recordSize_) buffer.resize(static_cast<size_t>(recordSize_));
  return QdbTableGetRecord(tableHdl_, buffer, recordSize_) == 0;
}

void TQdbDataSet::PSReset() {
  Open();
  First();
}

// ---- record-move notifications

void TQdbDataSet::RecordMoved(std::int32_t deletedRecordNo, std::int32_t movedRecordNo) {
  if (!Active()) return;
  const bool sequenced = IsSequenced();
  for (int i = 0; i < BufferedRecordCount(); ++i) {
    TRecordBuffer& buffer = Buffer(i);
    const std::int32_t recordNo = BufferRecordNo(buffer);
    if (recordNo == deletedRecordNo) {
      SetDeletedFlag(buffer, true);
    } else if (movedRecordNo > 0 && recordNo == movedRecordNo) {
      // The moved record now has the deleted one's number: with 5 deleted and 9 moved, the buffer
      // holding 9 becomes 5. Without this its bookmark would lead to the wrong place.
      SetBufferRecordNo(buffer, deletedRecordNo);
      // In an unsequenced table the sequence number is the record number, so both change together.
      if (!sequenced) SetSequenceNo(buffer, deletedRecordNo);
    }
  }
}

void TQdbDataSet::CheckNotDeleted(const TRecordBuffer& buffer) const {
  if (DeletedFlag(buffer)) DatabaseError(u"This record has been deleted", this);
}
