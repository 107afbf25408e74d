#pragma once
// TDataSource connects a data set to the data-aware controls and to detail data sets;
// each of those holds a TDataLink that the data source tells of every data event.
// A data link sees a window of BufferCount records of the data set's buffers, with
// ActiveRecord the current one inside that window.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/DBTypes.h"
#include "platform/rtl/Component.h"

class TDataSet;
class TDataLink;
class TDataSource;
class TField;

using TDataChangeEvent = std::function<void(TDataSource* sender, TField* field)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource* sender)>;

class TDataSource : public TComponent {
public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Refuses a data set that follows this data source ("Circular datalinks are not allowed").
  void SetDataSet(TDataSet* value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // When set, a data-aware control's Edit puts a browsing data set into edit state.
  bool AutoEdit = true;
  TDataSetState State() const { return state_; }
  // Puts the data set into edit state when AutoEdit is set and it is browsing.
  void Edit();
  bool IsLinkedTo(TDataSet* dataSet) const;
  int DataLinkCount() const { return static_cast<int>(dataLinks_.size()); }
  TDataLink* DataLinks(int index) const { return dataLinks_.at(static_cast<size_t>(index)); }

  TDataSourceNotifyEvent OnStateChange;
  // Fired for a field change (with the field), a record change, a scroll or a layout
  // change (field nullptr).
  TDataChangeEvent OnDataChange;
  TDataSourceNotifyEvent OnUpdateData;

  std::u16string ClassName() const override { return u"TDataSource"; }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  void SetState(TDataSetState value);
  void NotifyDataLinks(TDataEvent event, std::intptr_t info);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> dataLinks_;
};

class TDataLink : public TObject {
public:
  TDataLink();
  ~TDataLink() override;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* value);
  TDataSet* DataSet() const;
  // Active while the data source is enabled and its data set open.
  bool Active() const { return active_; }
  // Editing while the data set is in an editing state and the link is not read-only.
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // Position of the current record inside the link's window of buffers.
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  // Filled records inside the window.
  int RecordCount() const;
  bool Bof() const;
  bool Eof() const;
  // Asks the data source to edit; answers whether the link is now editing.
  bool Edit();
  int MoveBy(int distance);
  // Makes the controls write their pending value (UpdateData), not re-entering.
  void UpdateRecord();
  // Reading TField values of a record inside the window: the data set's active record
  // is moved there for the duration (used by grids).
  bool VisualControl = false;

protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}
  // The detail data set this link drives (master links), or nullptr.
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, std::intptr_t info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* dataSource_ = nullptr;
  int firstRecord_ = 0;
  int bufferCount_ = 1;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
};

// A data link that drives a detail data set.
class TDetailDataLink : public TDataLink {
public:
  TDataSet* DetailDataSet() const { return GetDetailDataSet(); }
};

// The link of a detail data set to its master: it resolves the master's link fields
// and reports a master change (the master moved or a link field changed) or a master
// disable (the master closed or the link lost its fields).
class TMasterDataLink : public TDetailDataLink {
public:
  explicit TMasterDataLink(TDataSet* dataSet);
  const std::u16string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::u16string& value);
  // The master's fields named by FieldNames (empty while inactive).
  const std::vector<TField*>& Fields() const { return fields_; }
  std::function<void(TMasterDataLink* sender)> OnMasterChange;
  std::function<void(TMasterDataLink* sender)> OnMasterDisable;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;
  TDataSet* GetDetailDataSet() const override { return dataSet_; }

private:
  TDataSet* dataSet_;
  std::u16string fieldNames_;
  std::vector<TField*> fields_;
};
