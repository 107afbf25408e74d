/*
 * Carries a data set's events to the links attached to a data source. The data set calls
 * TDataSource::DataEvent, which recomputes the state on deUpdateState and otherwise forwards to
 * its links while the state is not dsInactive. Each link turns an event into calls of its virtual
 * methods and keeps its window, which starts at firstRecord_, over the data set's active record. A
 * master link turns the same calls into OnMasterChange or OnMasterDisable for its detail data set.
 * Source and link hold raw pointers to each other, so both sides must be updated together.
 */
#include "platform/dataset/DataSource.h"

#include <algorithm>

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/ListSnapshot.h"
#include "platform/dataset/DatabaseError.h"

// ---- TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  Destroying();
  // SetDataSource(nullptr) erases the link from dataLinks_ through RemoveDataLink, so the loop has
  // to walk a copy.
  for (TDataLink* link : std::vector<TDataLink*>(dataLinks_)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == dataSet_) return;
  // The check comes before the old data set is released, so a refused value leaves the present
  // connection as it was.
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(DBConsts::SCircularDataLink, this);
  if (dataSet_ != nullptr) {
    RemoveFreeNotification(dataSet_);
    dataSet_->RemoveDataSource(this);
  }
  if (value != nullptr) {
    value->AddDataSource(this);
    // Lets Notification detach this source when the data set is removed; the matching
    // RemoveFreeNotification above cancels it on a change of data set.
    value->FreeNotification(this);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  if (AutoEdit && state_ == dsBrowse && dataSet_ != nullptr) dataSet_->Edit();
}

// Climbs from data set to data source to its data set. The limit of 1000 steps ends the walk if it
// meets a loop that does not contain this source, and the answer is then false.
bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // Whether dataSet follows this data source, directly or through its masters.
  for (int guard = 0; dataSet != nullptr && guard < 1000; ++guard) {
    TDataSource* source = dataSet->DataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component != nullptr && component == dataSet_)
    dataSet_->RemoveDataSource(this);
}

void TDataSource::UpdateState() {
  // A disabled source counts as dsInactive even over an open data set, which deactivates its links
  // and makes DataEvent drop their events.
  SetState(enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
  if (state_ == value) return;
  // Stored before anyone is told, because the links read State() while handling the event. They
  // are updated before OnStateChange runs, so its handler sees current links.
  state_ = value;
  NotifyDataLinks(deUpdateState, 0);
  if (!Has(csDestroying) && OnStateChange) OnStateChange(this);
}

void TDataSource::NotifyDataLinks(TDataEvent event, std::intptr_t info) {
  // A link may remove itself while it is told: walk a snapshot and skip removed ones.
  for (TDataLink* link : TListSnapshot(dataLinks_))
    if (std::find(dataLinks_.begin(), dataLinks_.end(), link) != dataLinks_.end()) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // Tested after deUpdateState, since that event is what takes the source out of dsInactive.
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange: case deRecordChange: case deDataSetChange: case deDataSetScroll: case deLayoutChange:
      // info is a TField pointer only for deFieldChange; for the other events here it is a number
      // and must not be cast.
      if (OnDataChange) OnDataChange(this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::AddDataLink(TDataLink* link) {
  dataLinks_.push_back(link);
  // The back pointer must be set before the calls below, as UpdateState reads the source through
  // it.
  link->dataSource_ = this;
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  dataLinks_.erase(std::remove(dataLinks_.begin(), dataLinks_.end(), link), dataLinks_.end());
  // Cleared first so that UpdateState finds no source and turns the link inactive, which resets
  // its window and calls ActiveChanged.
  link->dataSource_ = nullptr;
  link->UpdateState();
  if (dataSet_ != nullptr && !dataSet_->Has(csDestroying)) dataSet_->UpdateBufferCount();
}

// ---- TDataLink

TDataLink::TDataLink() = default;

// Unlinks directly instead of through RemoveDataLink, whose UpdateState would call virtual methods
// after the derived part of the link is gone.
TDataLink::~TDataLink() {
  if (dataSource_ != nullptr) {
    TDataSource* ds = dataSource_;
    ds->dataLinks_.erase(std::remove(ds->dataLinks_.begin(), ds->dataLinks_.end(), this), ds->dataLinks_.end());
    dataSource_ = nullptr;
    if (ds->dataSet_ != nullptr && !ds->dataSet_->Has(csDestroying)) ds->dataSet_->UpdateBufferCount();
  }
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == dataSource_) return;
  if (value != nullptr && GetDetailDataSet() != nullptr && GetDetailDataSet()->IsLinkedTo(value))
    DatabaseError(DBConsts::SCircularDataLink);
  if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
  if (value != nullptr) value->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool value) {
  if (readOnly_ == value) return;
  readOnly_ = value;
  UpdateState();
}

// Activity is settled before editing, so ActiveChanged runs ahead of EditingChanged.
void TDataLink::UpdateState() {
  SetActive(dataSource_ != nullptr && dataSource_->State() != dsInactive);
  const TDataSetState s = dataSource_ != nullptr ? dataSource_->State() : dsInactive;
  SetEditing((s == dsEdit || s == dsInsert || s == dsSetKey) && !readOnly_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  // The window is placed before ActiveChanged, so an override can already rely on ActiveRecord.
  if (value)
    UpdateRange();
  else
    firstRecord_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

// Moves firstRecord_ as little as needed to keep the active record in the window and the window
// within the buffers. With a window of 5, active record 7 and 10 buffers, lo is 3 and hi is 5: a
// first record of 0 becomes 3, and 6 becomes 5.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (ds == nullptr) return;
  int lo = ds->activeRecord_ - bufferCount_ + 1;
  if (lo < 0) lo = 0;
  int hi = ds->bufferCount_ - bufferCount_;
  if (hi < 0) hi = 0;
  if (hi > ds->activeRecord_) hi = ds->activeRecord_;
  if (firstRecord_ < lo) firstRecord_ = lo;
  if (firstRecord_ > hi) firstRecord_ = hi;
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  if (ds == nullptr || dataSource_->State() == dsSetKey) return 0;
  return ds->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (ds == nullptr || dataSource_->State() == dsSetKey) return;
  const int index = value + firstRecord_;
  // An index outside the filled records is ignored; the minimum of 1 still admits index 0 when
  // there are no records.
  if (index >= 0 && index < std::max(ds->recordCount_, 1)) ds->activeRecord_ = index;
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (bufferCount_ == value) return;
  bufferCount_ = value;
  // Fits the window to the new size before the data set recounts its buffers, then again below
  // because UpdateRange depends on that count.
  if (active_) UpdateRange();
  if (DataSet() != nullptr) DataSet()->UpdateBufferCount();
  if (active_) UpdateRange();
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (ds == nullptr) return 0;
  return std::min(ds->recordCount_, bufferCount_);
}

bool TDataLink::Bof() const { return DataSet() != nullptr && DataSet()->Bof(); }
bool TDataLink::Eof() const { return DataSet() != nullptr && DataSet()->Eof(); }

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
  return editing_;
}

int TDataLink::MoveBy(int distance) { return DataSet() != nullptr ? DataSet()->MoveBy(distance) : 0; }

// While updating_ is set, a nested call returns at once and DataEvent holds back RecordChanged, so
// a control writing its value is not refreshed midway. The flag is cleared on an exception too, or
// the link would stay deaf to later changes.
void TDataLink::UpdateRecord() {
  if (updating_) return;
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange: case deRecordChange:
      if (!updating_) RecordChanged(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deDataSetChange: case deDataSetScroll: case deLayoutChange: {
      int count = 0;
      // The window first shifts by info, then by count if the active record falls outside. From
      // first record 3 with size 5, info -1 gives 2 to 6; active record 7 makes count 1, and the
      // window returns to 3. In dsSetKey it stays put.
      if (dataSource_->State() != dsSetKey) {
        const int active = DataSet()->activeRecord_;
        const int first = firstRecord_ + static_cast<int>(info);
        const int last = first + bufferCount_ - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        firstRecord_ = first + count;
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink

TMasterDataLink::TMasterDataLink(TDataSet* dataSet) : dataSet_(dataSet) {}

void TMasterDataLink::SetFieldNames(const std::u16string& value) {
  if (fieldNames_ == value) return;
  fieldNames_ = value;
  ActiveChanged();
}

// Resolves the names afresh on each activation, name change or layout change. An open detail then
// gets OnMasterChange if fields were found, otherwise OnMasterDisable.
void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      fields_ = DataSet()->GetFieldList(fieldNames_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  if (dataSet_->Active() && !dataSet_->Has(csDestroying)) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
      OnMasterDisable(this);
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (dataSet_->Active()) dataSet_->CheckBrowseMode();
}

// A null field stands for the whole record and passes the filter; a named field counts only if it
// is one of the link fields.
void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || !dataSet_->Active() || fields_.empty()) return;
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}
