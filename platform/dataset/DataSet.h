#pragma once
// TDataSet: the framework data set. It keeps a ring of record buffers (the active
// record among them is the current one; data links see a window of BufferCount of
// them), runs navigation, editing and the events around them, and leaves the cursor
// work to the virtual operations a descendant overrides (GetRecord, InternalOpen,
// InternalFirst, InternalSetToRecord, InternalPost, GetFieldData ...).
//
// Navigation contract: First makes the first visible record current; Next moves on and,
// when there is no next record, leaves the last one current and sets Eof (Eof is true
// only after Next failed, and at once after opening or First when nothing is visible);
// every move runs BeforeScroll and AfterScroll. Moving to another record first posts a
// pending insert or edit (an unmodified insert is cancelled).
//
// A descendant's destructor calls Destroying() and Close(): the cursor operations are
// its own and are gone by the time this class's destructor runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/DBTypes.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Variant.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Stream.h"

class TDataSet;
class TDataSource;
class TDataLink;
class TFieldDefs;
class TCheckConstraints;
class TStrings;

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, EDatabaseError& e, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

class TDataSet : public TComponent {
public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // ---- opening and closing
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool Modified() const { return modified_; }
  bool CanModify() const { return GetCanModify(); }
  bool DefaultFields() const { return defaultFields_; }

  // ---- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by distance records (stopping at either end); answers the distance moved.
  int MoveBy(int distance);
  int RecNo() const { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoImpl(value); }
  int RecordCount() const { return GetRecordCount(); }
  void Refresh();
  void Resync(TResyncMode mode);

  // ---- bookmarks
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
  // -1, 0 or 1; empty bookmarks sort first.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int BookmarkSize() const { return bookmarkSize_; }

  // ---- editing
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Ends an insert or edit (posting when modified), and a key edit; checks Active.
  void CheckBrowseMode();
  // Lets data-aware controls write their pending values.
  void UpdateRecord();
  void ClearFields();
  // Inserts or appends a whole record from values in field order (null clears).
  void InsertRecord(const std::vector<Variant>& values) { AddRecordValues(values, false); }
  void AppendRecord(const std::vector<Variant>& values) { AddRecordValues(values, true); }
  bool AutoCalcFields = true;

  // ---- fields
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(std::u16string_view name) const { return fields_.FindField(name); }
  TField* FieldByName(std::u16string_view name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  TFieldDefs& FieldDefs() { return *fieldDefs_; }
  // Values of one field or of several (";"-separated: a variant array).
  Variant FieldValues(std::u16string_view fieldNames) const;
  void SetFieldValues(std::u16string_view fieldNames, const Variant& value);
  // The fields named in a ";"-separated list; EDatabaseError for an unknown name.
  std::vector<TField*> GetFieldList(std::u16string_view fieldNames) const;
  void GetFieldNames(TStrings& list) const;
  // Bytes of the calculated part of a record buffer (values of calculated and lookup
  // fields, each preceded by a byte telling whether it is assigned).
  int CalcFieldsSize() const { return calcFieldsSize_; }
  TCheckConstraints& Constraints() { return *constraints_; }

  // Field data in the native buffer form (see FieldClasses.h). The one-argument forms
  // are what a descendant implements; the forms with nativeFormat convert dates, times
  // and date-times to and from a date-time float when nativeFormat is false. An empty
  // span given to SetFieldData writes null.
  virtual bool GetFieldData(TField* field, std::span<std::uint8_t> buffer) { return false; }
  virtual bool GetFieldData(TField* field, std::span<std::uint8_t> buffer, bool nativeFormat);
  virtual void SetFieldData(TField* field, std::span<const std::uint8_t> buffer) {}
  virtual void SetFieldData(TField* field, std::span<const std::uint8_t> buffer, bool nativeFormat);
  // A stream over a blob field's value of the current state's buffer; nullptr when the
  // data set has no blob support.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual bool GetCurrentRecord(TRecordBuffer& buffer) { return false; }
  virtual bool IsSequenced() { return true; }

  // ---- filters and searches
  const std::u16string& Filter() const { return filterText_; }
  void SetFilter(const std::u16string& value) { SetFilterText(value); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions value);
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }
  // Moves to the first record whose key fields (";"-separated) equal the values (a
  // variant array for several fields; a single value is compared with every field).
  virtual bool Locate(std::u16string_view keyFields, const Variant& keyValues, TLocateOptions options);
  // The result fields' values of the first record matching the key (null when none);
  // the current record does not change.
  virtual Variant Lookup(std::u16string_view keyFields, const Variant& keyValues,
                         std::u16string_view resultFields);

  // ---- data-aware controls
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }
  // Tells the data sources (and through them the data links) of a change.
  virtual void DataEvent(TDataEvent event, std::intptr_t info);
  // The master data source this data set follows, if any.
  TDataSource* DataSource() const { return GetDataSource(); }
  // Whether following data sources from dataSource leads back to this data set.
  bool IsLinkedTo(TDataSource* dataSource) const;
  // Entry points of the definition collections: the field class for a type, reading the
  // field definitions (InitFieldDefs) and the index definitions (UpdateIndexDefs).
  TFieldClass GetFieldClassFor(TFieldType fieldType) const { return GetFieldClass(fieldType); }
  void ReadFieldDefs() { InitFieldDefs(); }
  void ReadIndexDefs() { UpdateIndexDefs(); }
  // The record buffer seen by the fields in the current state (nullptr when none).
  TRecordBuffer* CurrentStateBuffer() const;

  // ---- provider support: the framework's base answers
  virtual std::u16string PSGetKeyFields() { return {}; }
  virtual void PSReset() {}
  virtual std::u16string PSGetTableName() { return {}; }
  virtual std::u16string PSGetQuoteChar() { return u"\""; }
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }

  // ---- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

  std::u16string ClassName() const override { return u"TDataSet"; }

protected:
  // ---- buffers: what a descendant stores per record
  virtual std::unique_ptr<TRecordBuffer> AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(std::unique_ptr<TRecordBuffer>& buffer) { buffer.reset(); }
  virtual void InternalInitRecord(TRecordBuffer& buffer) {}
  virtual void InitRecord(TRecordBuffer& buffer);
  virtual void ClearCalcFields(TRecordBuffer& buffer) {}
  virtual void GetCalcFields(TRecordBuffer& buffer);
  virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) = 0;
  virtual int GetRecordSize() const { return 0; }
  virtual int GetRecordCount() const { return -1; }
  virtual int GetRecNo() const { return -1; }
  virtual void SetRecNoImpl(int value) {}
  virtual void GetBookmarkData(const TRecordBuffer& buffer, TBookmark& data) const {}
  virtual void SetBookmarkData(TRecordBuffer& buffer, const TBookmark& data) {}
  virtual TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag value) {}
  // The key buffer of the set-key state (descendants with keys).
  virtual TRecordBuffer* GetKeyBuffer() const { return nullptr; }

  // ---- cursor
  virtual void InternalGotoBookmark(const TBookmark& bookmark) {}
  virtual void InternalSetToRecord(TRecordBuffer& buffer) {}
  virtual void InternalFirst() {}
  virtual void InternalLast() {}
  virtual void InternalRefresh() {}
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Opens the cursor; with infoQuery only far enough to read the field definitions.
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void InternalInitFieldDefs() = 0;
  virtual TFieldClass GetFieldClass(TFieldType fieldType) const;
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  virtual void InternalPost() { CheckRequiredFields(); }
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  virtual void InternalAddRecord(TRecordBuffer& buffer, bool append) {}
  virtual void InternalHandleException();
  virtual bool GetCanModify() const { return true; }
  virtual bool FindRecord(bool restart, bool goForward);
  virtual void SetFilterText(const std::u16string& value);
  virtual TDataSource* GetDataSource() const { return nullptr; }
  virtual void UpdateIndexDefs() {}
  // The field definitions changed (a descendant flags them to be stored).
  virtual void DefChanged(TObject* sender) {}
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // ---- events (descendants may extend them)
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoOnNewRecord();
  virtual void DoOnCalcFields();

  // ---- helpers for descendants
  void SetState(TDataSetState value);
  // Switches to a temporary state (calculation, filter, set-key) without notifying
  // anyone; RestoreState returns to the given state.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void SetFound(bool value) { found_ = value; }
  void SetBookmarkSize(int value) { bookmarkSize_ = value; }
  void CheckActive() const;
  // Refuses an open data set ("Cannot perform this operation on an open dataset"); in
  // design mode it closes it instead.
  void CheckInactive();
  void CheckCanModify() const;
  void CheckRequiredFields();
  // The standard checks before a field is written: a writing state (else "Dataset not
  // in edit or insert mode"), a value for a required field, a field that is not
  // read-only outside set-key and filter state.
  void CheckFieldWrite(TField* field, bool hasValue) const;
  void CreateFields();
  void DestroyFields();
  // Connects the fields to their definitions (field numbers, calculated-field offsets);
  // unbinding forgets them.
  void BindFields(bool binding);
  // Reads the field definitions, opening the cursor for information when it is closed.
  void InitFieldDefs();
  void CalculateFields(TRecordBuffer& buffer);
  void UpdateCursorPos();
  void CursorPosChanged() { currentRecord_ = -1; }
  void ClearBuffers();
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetCurrentRecord(int index);
  void UpdateBufferCount();

  int BufferCount() const { return bufferCount_; }
  int BufferedRecordCount() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }
  int CurrentRecord() const { return currentRecord_; }
  TRecordBuffer* ActiveBuffer() const;
  TRecordBuffer& Buffer(int index) const;
  // The spare buffer after the filled ones.
  TRecordBuffer& TempBuffer() const { return Buffer(recordCount_); }
  TRecordBuffer* CalcBuffer() const { return calcBuffer_; }
  // The buffer fields read in filter state (set by a descendant around OnFilterRecord).
  TRecordBuffer* FilterBuffer = nullptr;
  bool InternalCalcFields() const { return internalCalcFields_; }

private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;

  void OpenCursorComplete();
  void DoInternalOpen();
  void SetBufferCount(int value);
  void SetBufListSize(int value);
  void MoveBuffer(int curIndex, int newIndex);
  void BeginInsertAppend();
  void EndInsertAppend();
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent);
  void AddRecordValues(const std::vector<Variant>& values, bool append);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  void AddField(TField* field);
  void RemoveField(TField* field);
  bool RecordMatches(const std::vector<TField*>& fields, const Variant& keyValues, TLocateOptions options) const;
  // Walks the records from the current one (or from an end) until accept says yes,
  // reading each into the spare buffer in filter state. The cursor position is left
  // changed; the buffers are not.
  bool ScanRecords(bool restart, bool goForward, const std::function<bool()>& accept);
  static void Fire(const TDataSetNotifyEvent& event, TDataSet* self) {
    if (event) event(self);
  }

  TDataSetState state_ = dsInactive;
  bool internalOpenComplete_ = false;
  bool streamedActive_ = false;
  bool bof_ = true, eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool defaultFields_ = false;
  bool internalCalcFields_ = false;
  bool filtered_ = false;
  std::u16string filterText_;
  TFilterOptions filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;
  int bookmarkSize_ = 0;
  int calcFieldsSize_ = 0;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;

  std::vector<std::unique_ptr<TRecordBuffer>> buffers_;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  TRecordBuffer* calcBuffer_ = nullptr;

  TFields fields_;
  std::unique_ptr<TFieldDefs> fieldDefs_;
  std::unique_ptr<TCheckConstraints> constraints_;
  std::vector<TDataSource*> dataSources_;
};
