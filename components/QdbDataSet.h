#pragma once
// TQdbDataSet: the framework data set over one engine cursor handle. The descendants open
// the cursor (TQdbTable a cursor on a table, TQdbQuery one on a statement's result) in
// OpenTableHandle; everything else is here: the record buffers, fetching and navigation,
// bookmarks and record numbers, record-move notifications, fields and editing, blobs,
// filters, searches and selections.
//
// Record buffer, one per framework buffer (RecBufSize bytes):
//   0                 the engine's record image (RecordSize bytes, as QdbTableGetRecord and
//                     QdbTableSetRecord exchange it)
//   RecordSize        the calculated fields (per field a byte telling whether a value is
//                     assigned, then the value)
//   S = RecordSize + calculated size:
//   S                 i32 blob-cache slot (-1: none)
//   S + 4             i32 relations slot (-1: none)
//   S + 8             record information: i32 sequence number (0 not yet known, -1 in a
//                     cleared buffer), u8 bookmark flag, i32 record number (the bookmark),
//                     u8 deleted flag (the engine reported the record deleted); 16 bytes
// The bookmark is the 4-byte record number.
//
// Units: QdbDataSet.cpp (life, buffers, fetching, navigation, bookmarks, record numbers),
// QdbDataSetFields.cpp (field definitions, field values, editing), QdbDataSetBlobs.cpp
// (blob cache, blob streams, linked blobs), QdbDataSetFilters.cpp (filters, searches,
// selections, Replace, expressions).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/QdbBufferSlots.h"
#include "components/QdbConditions.h"
#include "components/QdbDataTypes.h"
#include "components/exchange/QdbExtTable.h"
#include "components/QdbDefinitions.h"
#include "components/QdbFieldValues.h"
#include "components/QdbRelations.h"
#include "platform/dataset/DataSet.h"

class TQdbDatabase;
class TQdbBlobStream;

enum TOutOfTableState : std::uint8_t { ootNone, ootBOT, ootEOT };
enum TQdbFilterMethod : std::uint8_t { tfeDefault, tfeAuto, tfeStatic, tfeIncremental };

// A display text of a link or relation column that names no record exactly: the handler may
// give a record id and clear Cancel.
using TResolveLinkEvent = std::function<void(TObject* sender, int fieldNo, const std::u16string& linkInfo,
                                             std::int32_t& recordId, bool& cancel)>;
// A value could not be stored in a field: Action (preset to fail) re-raises, aborts silently
// or drops the value.
using TQdbWriteFieldErrorEvent = std::function<void(TObject* sender, TField* field, Exception& e, TDataAction& action)>;
// Progress of a long engine operation: the percentage done; Stop asks the engine to stop.
using TQdbProgressEvent = std::function<void(TObject* sender, int percent, bool& stop)>;

// One cached value of a memo, wide-memo or blob column.
struct TBlobInfo {
  std::vector<std::uint8_t> Data;
  bool Loaded = false;
  bool Modified = false;
};
using TBlobInfoArray = std::vector<TBlobInfo>;

class TQdbDataSet : public TDataSet {
public:
  explicit TQdbDataSet(TComponent* owner);
  ~TQdbDataSet() override;

  // ---- properties
  const std::u16string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::u16string& value);
  TQdbFilterMethod FilterMethod = tfeDefault;
  // "6.1.8/" and the engine version's three parts.
  std::u16string Version() const;
  TQdbFieldDefs& FieldDefsQdb() { return fieldDefsQdb_; }
  TQdbForeignKeyDefs& ForeignKeyDefs() { return foreignKeyDefs_; }
  TResolveLinkEvent OnResolveLink;
  TQdbProgressEvent OnProgress;
  bool ResolveAlways = false;
  TQdbWriteFieldErrorEvent OnWriteFieldError;
  bool CacheBlobs = true;
  std::int16_t Handle() const { return tableHdl_; }
  // The engine record number of the current record: 0 while inserting, -1 when empty.
  std::int32_t RecordNo() const;
  void SetRecordNo(std::int32_t value);
  // The database component, found or created on first use.
  TQdbDatabase* Database();
  std::int16_t SessionHandle() const;
  const std::u16string& FilterW() const { return Filter(); }
  virtual void SetFilterW(const std::u16string& value);
  const std::u16string& WordFilter() const { return wordFilter_; }
  virtual void SetWordFilter(const std::u16string& value);
  // The component type of a data field (dtUnknown for others).
  QdbDataSet::TQdbDataType FieldDataTypeQdb(const TField* field) const;

  // ---- framework operations
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetCurrentRecord(TRecordBuffer& buffer) override;
  bool IsSequenced() override;
  void SetRecNo(int value) override;
  // Marks the data set as modified.
  void Invalidate() { SetModified(true); }
  void PSReset() override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetFieldData(TField* field, std::span<std::uint8_t> buffer) override;
  void SetFieldData(TField* field, std::span<const std::uint8_t> buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void Post() override;
  void Cancel() override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;
  bool Locate(std::u16string_view keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(std::u16string_view keyFields, const Variant& keyValues, std::u16string_view resultFields) override;
  void Assign(const TPersistent* source) override;

  // ---- own operations
  // Exports the data set's records to a file of the format through a batch move
  // (QdbBatchMove.cpp), with this data set's OnProgress: the number of records written.
  int SaveToFile(const std::u16string& fileName, TQdbTableFormat format);
  // Makes sure the data set has a connected database component.
  void ConnectDatabase();
  // Fetches without the OnFilterRecord test; buffer may be nullptr.
  TGetResult FetchRecord(TRecordBuffer* buffer, TGetMode mode, bool check);
  // A record-move notification: the deleted record's number and the old number of the record
  // that took its place (0: none).
  void RecordMoved(std::int32_t deletedRecordNo, std::int32_t movedRecordNo);
  // Appends a new record with the values of the current one; posting writes it even unchanged.
  void AppendCopy();
  // Hands the active buffer's record and its changed long values to the cursor.
  void WriteRecord();
  // Lets engine-side work see the record being edited: positions the cursor on it and, while
  // editing, writes it.
  void BeginStoredProcedure();
  // Takes in what engine-side work did to the cursor's records: a record being edited gets
  // the cursor's record image, browsing buffers are read again.
  void EndStoredProcedure();
  // Positions the cursor on the current record and hands it the active buffer's record image
  // (a linked detail's append takes its link values from there).
  void PassRecordToCursor();
  std::int32_t GetLinkData(TField* field);
  void SetLinkData(TField* field, std::int32_t recordId);
  int GetEnumValue(int fieldNo, const std::u16string& enumText);
  // Returns when the code is 0 or positive; otherwise raises with the session's error.
  void CheckResult(std::int32_t code, std::u16string_view context) const;
  // After the database registered modifications: the cursor's data changed, the buffers follow.
  void RefreshFromCursor();

  // ---- selections, replacements, expressions
  void ActivateSelection();
  void AddToSelection(std::int32_t recordNo);
  void AddToSelection(const std::u16string& filter);
  void RemoveFromSelection(std::int32_t recordNo);
  void RemoveFromSelection(const std::u16string& filter);
  void IntersectSelection(const std::u16string& filter);
  bool IsSelected(std::int32_t recordNo);
  void ClearSelection();
  // Assigns the expressions to the fields in every record the filter selects: the number of
  // records changed.
  int Replace(const std::u16string& filter, const std::u16string& fields, const std::u16string& expressions);
  // The value of an engine-language expression over the current record (ReadExpressionResult
  // of QdbFieldValues.h). One that does not compile or fails when evaluated raises
  // EQarnuDBExpressionError.
  Variant CalcExpression(const std::u16string& expression);
  // Whether an engine-language condition (as Replace's filter is written) holds for the
  // current record as stored (an empty condition always does; on an empty data set no other
  // does); one that does not compile or fails raises with "Evaluating condition '%s'".
  bool IsConditionValid(const std::u16string& condition);

  // ---- linked blobs
  // Makes the field's value a link to a file, named relative to the database's folder.
  void LinkBlob(TField* field, const std::u16string& fileName);
  // The file name a linked blob stores; empty for other values.
  std::u16string GetLinkedBlobFileName(TField* field);

  std::u16string ClassName() const override { return u"TQdbDataSet"; }

protected:
  // ---- what the descendants add
  // Opens the cursor and stores its handle (SetTableHandle).
  virtual void OpenTableHandle() {}
  // Hands the filter to the engine.
  virtual void ApplyFilter(const std::u16string& filterText, const std::u16string& wordFilter, TFilterOptions options);
  void SetTableHandle(std::int16_t value) { tableHdl_ = value; }
  void SetOutOfTableState(TOutOfTableState value) { outOfTableState_ = value; }
  // Deletes the cursor (closing nothing else).
  void DeleteTableHandle();
  // The data set as a client of its database component, and its release (the component is
  // forgotten; an automatic one may go).
  void RegisterWithDatabase();
  void UnregisterFromDatabase();
  // Tells the engine to report deletions in the cursor's table to this data set.
  void RegisterChangeProc();
  // Deletes the cursor and opens it again on the same table (the layout stays).
  void ReopenTableHandle();
  // Brings the engine filter up to date with the properties.
  void UpdateFilter();
  bool FilterUpdated() const { return filterUpdated_; }
  void SetFilterUpdated(bool value) { filterUpdated_ = value; }
  int RecordSize() const { return recordSize_; }
  int CursorTableLevel() const { return tableLevel_; }
  void SetCanModifyFlag(bool value) { canModify_ = value; }
  // The key buffers of a table are record buffers of the data set's layout.
  std::unique_ptr<TRecordBuffer> NewRecordBuffer() const;
  // The record number a buffer holds.
  std::int32_t BufferRecordNo(const TRecordBuffer& buffer) const;
  // Clears the cached filtered record count.
  void ForgetFilteredCount() { filteredRecordCount_ = -1; }
  // Positions the cursor on a record number and reads it into the buffers.
  void GotoRecordNo(std::int32_t recordNo, std::u16string_view context);
  // The condition literal of a value for a field.
  TQdbConditionField ConditionFieldOf(const TField* field) const;

  // ---- framework overrides
  std::unique_ptr<TRecordBuffer> AllocRecordBuffer() override;
  void FreeRecordBuffer(std::unique_ptr<TRecordBuffer>& buffer) override;
  void InternalInitRecord(TRecordBuffer& buffer) override;
  void ClearCalcFields(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool doCheck) override;
  int GetRecordSize() const override { return recordSize_; }
  int GetRecordCount() override;
  int GetRecNo() override;
  void GetBookmarkData(const TRecordBuffer& buffer, TBookmark& data) const override;
  void SetBookmarkData(TRecordBuffer& buffer, const TBookmark& data) override;
  TBookmarkFlag GetBookmarkFlag(const TRecordBuffer& buffer) const override;
  void SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag value) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer& buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return tableHdl_ > 0; }
  void OpenCursor(bool infoQuery) override;
  void InternalInitFieldDefs() override;
  TFieldClass GetFieldClass(TFieldType fieldType) const override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer& buffer, bool append) override;
  bool GetCanModify() const override { return canModify_; }
  bool FindRecord(bool restart, bool goForward) override;
  void SetFilterText(const std::u16string& value) override;

private:
  friend class TQdbBlobStream;

  // What the data set knows of a column of the cursor.
  struct TFieldInfo {
    TQdbFieldLayout Layout;
    std::u16string Name;
    std::u16string SelectOrLink;
    std::int16_t ColumnType = 0;
  };

  // ---- buffers
  std::int32_t BlobSlot(const TRecordBuffer& buffer) const;
  void SetBlobSlot(TRecordBuffer& buffer, std::int32_t slot) const;
  std::int32_t RelationsSlot(const TRecordBuffer& buffer) const;
  void SetRelationsSlot(TRecordBuffer& buffer, std::int32_t slot) const;
  std::int32_t SequenceNo(const TRecordBuffer& buffer) const;
  void SetSequenceNo(TRecordBuffer& buffer, std::int32_t value) const;
  void SetBufferRecordNo(TRecordBuffer& buffer, std::int32_t value) const;
  bool DeletedFlag(const TRecordBuffer& buffer) const;
  void SetDeletedFlag(TRecordBuffer& buffer, bool value) const;
  std::span<std::uint8_t> RecordImage(TRecordBuffer& buffer) const;
  void ReleaseBufferCaches(TRecordBuffer& buffer);
  void ReadCurrentRecord(TRecordBuffer& buffer);
  void FillSequenceNumbers();
  bool AcceptedByFilterEvent(TRecordBuffer& buffer);
  void CheckNotDeleted(const TRecordBuffer& buffer) const;

  // ---- fields (QdbDataSetFields.cpp)
  const TFieldInfo* InfoOf(const TField* field) const;
  void StoreFieldValue(TField* field, std::span<const std::uint8_t> native);
  std::u16string LinkText(std::int16_t cursor, int fieldNo, std::int32_t recordId, std::u16string_view context) const;
  // The record id a display text names, or 0 when it stays unresolved (cancelled).
  std::int32_t ResolveLink(int fieldNo, const std::u16string& text);
  TRelations& RelationsOf(TRecordBuffer& buffer, int fieldNo);
  void WriteRelationEntries(TRecordBuffer& buffer, std::int32_t primaryId);
  std::int32_t RecordIdOf(std::span<const std::uint8_t> record) const;
  void ResetBlobFieldsModified();
  // Post and Cancel end a key edit.
  void EndKeyEditing();

  // ---- blobs (QdbDataSetBlobs.cpp)
  TBlobInfo& BlobEntry(TRecordBuffer& buffer, const TField* field);
  std::vector<std::uint8_t>& CachedBlob(TRecordBuffer& buffer, const TField* field);
  void ReplaceBlob(TRecordBuffer& buffer, const TField* field, std::vector<std::uint8_t> value);
  std::vector<std::uint8_t> ReadBlobFromEngine(TRecordBuffer& buffer, const TField* field, bool withLinkedFile);
  void WriteModifiedBlobs(TRecordBuffer& buffer);
  void DropCachedBlobs(TRecordBuffer& buffer);

  // ---- filters (QdbDataSetFilters.cpp)
  std::int16_t FilterMode(TFilterOptions options) const;
  std::int32_t MoveWithFilterEvent(std::int32_t distance, bool restart, bool useSelection);
  // Searches a condition; positions the cursor when found.
  bool SearchRecord(std::u16string_view keyFields, const Variant& keyValues, TLocateOptions options);
  void SetSelectionFilter(const std::u16string& filter, std::int16_t mode, std::u16string_view context);
  std::vector<std::int32_t> MarkedRecords();
  void RestoreMarks(const std::vector<std::int32_t>& marks);

  std::int16_t tableHdl_ = 0;
  TQdbDatabase* database_ = nullptr;
  std::u16string databaseName_;
  int recordSize_ = 0;
  int blobCacheOfs_ = 0;
  int relationsOfs_ = 0;
  int recInfoOfs_ = 0;
  int recBufSize_ = 0;
  std::vector<std::uint8_t> fieldBuffer_;
  int tableLevel_ = 0;
  bool canModify_ = false;
  TOutOfTableState outOfTableState_ = ootNone;
  int filteredRecordCount_ = -1;
  bool filterUpdated_ = false;
  std::int32_t copyBaseRecordNo_ = 0;
  std::u16string wordFilter_;
  TQdbBufferSlots<TBlobInfoArray> blobInfoList_;
  TQdbBufferSlots<std::vector<std::pair<int, TRelations>>> relationInfoList_;
  std::vector<TFieldInfo> fieldInfo_;
  TQdbFieldDefs fieldDefsQdb_;
  TQdbForeignKeyDefs foreignKeyDefs_;
};
