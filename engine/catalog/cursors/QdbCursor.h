#pragma once
// TQdbCursor: the engine object behind a table handle of the flat interface. It is one record
// accessor over a relation of a local session's catalogue plus what the interface adds on
// top: a sort order given as an index description text, a link to a parent cursor, two
// filter slots, the user's marks, a user range, record images exchanged with the caller's
// buffers, blob transfers and interface result codes (QdbResultCodes.h) in place of engine
// codes; engine codes reach the caller through the session's last error.
//
// Filter slots. The active slot is what the accessor applies now: an incremental filter (a
// condition the accessor evaluates record by record, owned by the accessor), a static
// filter (the precomputed, sorted list of the records a condition and/or word filter
// select, walked in bookmark access) or the marks (a given list walked in bookmark access).
// The user slot holds a filter prepared in the background, with its list in the marks list;
// ActivateFilter moves it into the active slot, DeactivateFilter parks the active filter in
// the user slot again (its list becoming the marks).
//
// A linked cursor (SetLink) shows the records of its relation that the catalogue's link
// model connects to one record of a parent cursor; every rebuild computes that list again.
//
// The cursor's accessor stays registered with the relation, so changes reach the cursor
// through the accessor's events; it reacts lazily: a change marks it dirty and the next
// Refresh (First, Last and the interface's refresh call) recomputes its static lists.
//
// Units: QdbCursor.cpp (life, navigation, editing, records, blobs, marks, queries, events),
// QdbCursorFilters.cpp (order, access, range, filters, rebuild), QdbCursorLinks.cpp (links
// and linked appends), QdbCursorBulk.cpp (locate, search and replace, deletion of the marked
// records, export).
//
// A cursor is used by one thread at a time; the accessor and relation locks protect the data.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/support/QdbInterfaceResult.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/storage/containers/QdbBookmarks.h"

class IQdbCursorSession;
class TQdbAccessorSet;
class TQdbCatalog;
struct TQdbFieldSpec;

enum TQdbFilterKind : uint8_t { tfkNone, tfkIncremental, tfkStatic, tfkBookmarks };

// Told after a record of the cursor's relation was deleted: (session handle, table handle,
// deleted record number, record number moved into its place or 0).
using TQdbCursorChangeProc = std::function<void(int16_t SessionHdl, int16_t TableHdl,
                                                int32_t DeletedRecordNo, int32_t MovedRecordNo)>;

class TQdbCursor {
public:
  // Requested capacity of the marks list and of the lists that replace it.
  static constexpr int32_t kMarksCapacity = 10000;
  // The access names of record-number and bookmark access.
  static constexpr const char16_t* kRecordNoAccessName = u"Nummer";
  static constexpr const char16_t* kBookmarkAccessName = u"Markierung";

  // A closed cursor with the handle TableHdl on relation RltnIdx of the session's catalogue;
  // Name tags its accessor.
  TQdbCursor(int16_t TableHdl, IQdbCursorSession& Session, TQdbRltnIdx RltnIdx,
             const std::u16string& Name);
  // A cursor on Source's relation with a clone of its accessor and a copy of its base
  // relations; no filter, order or link.
  static std::unique_ptr<TQdbCursor> CreateClone(int16_t TableHdl, TQdbCursor& Source);
  virtual ~TQdbCursor();
  TQdbCursor(const TQdbCursor&) = delete;
  TQdbCursor& operator=(const TQdbCursor&) = delete;

  // ----- life -----
  // Shows the relation: order, link, filters and user range applied, on the first record.
  // An EQdbEngine of the rebuild passes to the caller.
  virtual void Open();
  // Cancels a pending edit or append and drops both filters, the marks included.
  virtual void Close();

  // ----- properties -----
  IQdbCursorSession& Session() const { return FSession; }
  TQdbCatalog& Catalog() const;
  TQdbServices& Services() const;
  TQdbRltnIdx RltnIdx() const { return FRltnIdx; }
  // The relation's handle in the process-wide relation handle table.
  int16_t DFNo() const { return FDFNo; }
  TQdbRelation& Relation() const;
  TQdbAccessor& Accessor() const { return *FAccessor; }
  int16_t TableHdl() const { return FTableHdl; }
  // The parent cursor of a link when the link model confirms its relation as the parent
  // (else 0); for a relation-table cursor the owning cursor.
  int16_t PrimHdl() const { return FPrimaryTableHdl; }
  void SetPrimHdl(int16_t Value) { FPrimaryTableHdl = Value; }
  int16_t ParentTableHdl() const { return FParentTableHdl; }
  const std::u16string& Sorting() const { return FSorting; }
  TQdbFilterKind ActiveFilterKind() const { return FActiveFilterKind; }
  TQdbFilterKind UserFilterKind() const { return FUserFilterKind; }
  bool Dirty() const { return FDirtyFlag; }
  int32_t RecordNo() const { return FAccessor->RecordNo(); }
  int32_t RecordSize() const;
  int32_t RecordCount() const { return FAccessor->RecordCount(); }
  int32_t CountMarks() const { return FUserBookmarks->Count(); }
  const TQdbRltnIdxSet& BaseFiles() const { return FBaseFiles; }
  const TQdbRltnIdxSet& GetBrowseFiles() const { return FTableBrowseFiles; }
  // Opened on the relation table of a relation column.
  bool IsRelTable = false;
  TQdbCursorChangeProc OnChangeProc;

  // ----- navigation (interface codes) -----
  // Refresh, then the first or last record: 1; -11 on an empty path; -201 for other
  // failures (a failing refresh too, its engine error recorded).
  TQdbInterfaceResult First();
  TQdbInterfaceResult Last();
  // 0; -11 at either end; -201 for other failures.
  TQdbInterfaceResult MoveBy(int32_t Delta);
  TQdbInterfaceResult Next() { return MoveBy(1); }
  // -1 goes before the first record (0); below -1 gives NoRecord; otherwise the record
  // number when the record is valid for the path, else NoRecord with the position unchanged.
  TQdbInterfaceResult SetRecordNo(int32_t ARecordNo);
  // The sequence number reached, else NoRecord.
  TQdbInterfaceResult SetSequenceNo(int32_t SequenceNo);
  int32_t GetSequenceNo() { return FAccessor->SequenceNo(); }
  // Every path counts its positions.
  bool IsSequenced() const { return true; }

  // ----- editing (interface results) -----
  // CannotWrite when the accessor cannot start the append (its engine error recorded).
  virtual TQdbInterfaceResult Append();
  virtual TQdbInterfaceResult AppendDuplicate();
  // An append whose link columns take the parent cursor's values (QdbCursorLinks.cpp):
  // InvalidTableHandle without that parent, CannotWrite when a value cannot be taken.
  virtual TQdbInterfaceResult AppendLinked(int16_t PrimaryHdl);
  // An append whose record-id key fields come from an id text ("," between the levels).
  virtual TQdbInterfaceResult AppendWithIdInfo(const std::u16string& IdInfo);
  // Posts the append (NotEditing outside an append, CannotWrite when it fails and stays
  // open); the static lists take the new record into account and the position is made valid.
  virtual TQdbInterfaceResult AppendConfirm();
  virtual TQdbInterfaceResult AppendCancel();
  // NoAccessNow when the record's edit lock cannot be taken.
  virtual TQdbInterfaceResult Edit();
  virtual TQdbInterfaceResult EditConfirm();
  virtual TQdbInterfaceResult EditCancel();
  // CannotDelete when nothing was deleted.
  virtual TQdbInterfaceResult DeleteRecord();

  // ----- record images -----
  // Copies the current record (the work record while editing or appending) into the
  // caller's buffer; a long field with a pending value and no stored data reads -1. A buffer
  // of another size raises ERangeError.
  void GetRecord(TQdbRecordBytes ARecordPtr);
  // Copies the caller's buffer into the accessor's record; negative long-field references
  // become 0, so a pending value survives the round trip.
  void SetRecord(TQdbConstRecordBytes ARecordPtr);
  TQdbRecordBytes GetRecordPtr() { return FAccessor->RecordPtr(); }
  // A field of a record image (the current record when empty) converted to a caller's type
  // (TQdbRelation::GetRecordField): UnknownColumn for a field number outside the columns,
  // WrongColumnType when the relation cannot convert the field into the buffer.
  TQdbInterfaceResult GetRecordField(TQdbConstRecordBytes ARecordPtr, int16_t AFieldNo, int16_t ADataType,
                                     std::span<uint8_t> Buffer, int16_t& Indicator);
  // Stores a text into the named column of a record image (the current record when empty),
  // then computes the calculated columns due at update: UnknownColumn for an unknown column,
  // Engine when the text does not convert (the engine error is recorded).
  TQdbInterfaceResult SetFieldAsString(TQdbRecordBytes ARecordPtr, const std::u16string& AFieldName,
                                       const std::string& AString);
  TQdbInterfaceResult SetFieldAsStringW(TQdbRecordBytes ARecordPtr, const std::u16string& AFieldName,
                                        const std::u16string& AString);

  // ----- blobs (one field at a time) -----
  // The size of a memo, blob or wide memo of the current record; UnknownColumn for a field
  // number outside the columns, Engine when the accessor failed.
  TQdbInterfaceResult InitGetBlob(int16_t FieldNo, int32_t MaxSize, int16_t& BlobType);
  // Engine when the accessor refuses the chunk (its engine error recorded).
  TQdbInterfaceResult GetBlobChunk(int32_t Start, std::span<uint8_t> Blob);
  // The first Blob.size() bytes, then the transfer ends.
  TQdbInterfaceResult PerformGetBlob(std::span<uint8_t> Blob);
  void DoneGetBlob() { FAccessor->DoneGetBlob(); }
  // UnknownColumn for another field or a wide memo of an odd size, NotEditing outside an
  // edit or append.
  TQdbInterfaceResult InitSetBlob(int16_t FieldNo, int32_t Size);
  TQdbInterfaceResult SetBlobChunk(int32_t Start, std::span<const uint8_t> Blob);
  void DoneSetBlob() { FAccessor->DoneSetBlob(); }
  TQdbInterfaceResult SetBlob(int16_t FieldNo, std::span<const uint8_t> Blob);

  // ----- marks -----
  // EQdbEngine 19 for a record number the relation does not have; a record may be marked
  // twice. The user filter becomes the marks.
  void AddMark(int32_t RecNo);
  // Unmarks the record (every time it was marked); the user filter becomes the marks.
  void RemoveMark(int32_t RecNo);
  void ToggleMark(int32_t RecNo);
  void ClearMarks() { FUserBookmarks->Clear(); }
  bool IsMarked(int32_t RecNo) const;
  void GetMarks(TQdbBookmarkList& Bookmarks) const { Bookmarks.CopyFrom(*FUserBookmarks); }
  // Writes as many marks as Buffer holds, in list order, as little-endian 32-bit numbers:
  // the number written (CountMarks tells how many there are).
  int32_t GetMarks(std::span<uint8_t> Buffer) const;
  // Swaps the marks with the accessor's bookmark list.
  void ExchangeMarks(TQdbAccessor& Accessor);
  // By an index expression (ascending record numbers for an empty one); Engine on failure.
  TQdbInterfaceResult SortMarks(const std::u16string& SortOrder);
  // Moves to the next (Delta >= 0) or previous marked record of the path, from the first or
  // last record with Restart: 1 when one is reached; NoRecord without marks (the position
  // stays) or when none is left; NoAccessNow when the read lock fails.
  TQdbInterfaceResult GotoMark(int32_t Delta, bool Restart);

  // ----- queries -----
  int16_t GetCountFields() const;
  // The column type; UnknownColumn for a field number outside the columns.
  TQdbInterfaceResult GetDataType(int16_t AFieldNo) const;
  // UnknownColumn for a field number outside the columns, else the relation's description.
  TQdbInterfaceResult GetFieldSpec(int16_t AFieldNo, TQdbFieldSpec& AFieldSpec);
  // The display text of the record a link or relation column's value names; UnknownColumn
  // when the relation answered a failure.
  TQdbInterfaceResult GetLinkInfo(int16_t FieldNo, int32_t RecordId, std::u16string& Str);
  // Finds the record an id text names in the relation a link or relation column points to:
  // the relation's answer (NoRecord for a failure), CannotOpenTable when that relation is
  // not open (TableNotFound recorded), UnknownColumn for another column
  // (InvalidParameterValue recorded).
  TQdbInterfaceResult FindLinkedRecordId(int16_t FieldNo, const std::u16string& IdInfo, int& MatchKind);
  // The relation grants any of the insert, modify and delete rights.
  bool CanModify() const;
  // This cursor's relation, being edited here, on that record.
  bool IsEditingRecord(TQdbRltnIdx ARltnIdx, int32_t ARecordNo) const;
  // Lets every relation the cursor shows or links pick up other sessions' changes.
  void CheckModifications();

  // ----- sharing positions -----
  // The cursor's accessor takes over the catalogue's default accessor of the relation.
  void AttachTable();
  // The relation's accessor in Context takes over the cursor's accessor.
  void RestoreTable(TQdbAccessorSet& Context);

  // With CheckNet, other sessions' changes first. A dirty cursor recomputes its filters
  // (the whole link for a linked cursor) and answers true; otherwise false. A failing
  // recomputation raises EQdbEngine.
  bool Refresh(bool CheckNet);

  // ----- order, access, range (QdbCursorFilters.cpp) -----
  // Orders by an index (natural order for an empty name): NoIndex for an index that does not
  // exist or open; success without a rebuild when the order stays; Engine when the rebuild
  // fails (its engine error recorded).
  TQdbInterfaceResult SetIndex(const std::u16string& IndexName, bool Reverse);
  // Orders by an index serving the text, made when none does (InvalidIndexDef when none can
  // be).
  TQdbInterfaceResult SetSortOrder(const std::u16string& SortOrder);
  // Chooses the access path by name: "" or "Nummer" natural order, "Markierung" the marks
  // (only with SwitchMarks, which swaps marks and accessor list), else an index name;
  // InvalidAccess otherwise.
  TQdbInterfaceResult SetAccess(const std::u16string& Name, bool SwitchMarks);
  // Limits index access to the keys of two record images (the first FieldCountStart and
  // FieldCountEnd key levels; 0 or less: all): InvalidAccess outside index access, NoIndex
  // when its index cannot be opened, Engine when a bound cannot be completed.
  TQdbInterfaceResult SetUserRange(TQdbConstRecordBytes RangeLower, TQdbConstRecordBytes RangeUpper,
                       int FieldCountStart, int FieldCountEnd);
  void ClearUserRange();

  // ----- filters (QdbCursorFilters.cpp) -----
  // A condition (Syntax 0 engine language, 1 SQL) by Mode and 15: 1 a static filter, 15 an
  // incremental one (in the user slot with Background, else active at once); 3, 6 and 7 (only
  // with Background) remove the records meeting it from the marks, keep only those, or add
  // those the cursor shows. An empty text passes no condition. A faulty condition raises.
  void SetUserSqlFilter(const std::u16string& FilterExpression, int Syntax, int32_t Mode,
                        bool Background);
  // A static filter of the records whose full-text index holds the words.
  void SetWordFilter(const std::u16string& AFilter, bool Background);
  void ActivateFilter();
  void DeactivateFilter();

  // ----- links (QdbCursorLinks.cpp) -----
  // Links to record ParentRecNo of the parent cursor (0 or less: no link) through the link
  // model, optionally with a static link text, ordered by SortBy; then rebuilds. A failure
  // is recorded as the last error and answered; the cursor then shows its former link again
  // (no link when that no longer holds).
  TQdbEngineResult SetLink(int16_t ParentHdl, int32_t ParentRecNo, const std::u16string& StaticLink,
                  const std::u16string& SortBy);

  // ----- bulk operations (QdbCursorBulk.cpp) -----
  // Finds the first record a condition selects that the cursor's path holds: 1 (the cursor
  // moved there when Mode and 15 is 5), 0 when none, InvalidCondition when the condition
  // fails (an engine error is recorded).
  TQdbInterfaceResult Locate(const std::u16string& FilterExpression, int Syntax, int32_t Mode);
  // Runs the statement block on every record of the cursor's path that meets the condition
  // (every record for an empty one): the number of records it ran on. A failing compile, lock,
  // edit, statement or post raises after the clean-up.
  int32_t SearchAndReplace(const std::u16string& ConditionText,
                           const std::u16string& ReplacementText, TQdbProgressFunc ProgressFunc);
  // Deletes the marked records: 0; -31 when the write lock fails; -100 for a relation that
  // cannot count its records (nothing recorded), the first failing deletion or the progress
  // callback asking to stop (error 114), the engine error recorded.
  TQdbInterfaceResult DeleteMarkedRecords(TQdbProgressFunc ProgressFunc);
  // Appends a record to Destination for each record of the cursor's path (Mode 1): each
  // destination field n whose SourceColumns entry n - 1 names a source field takes its value
  // as text; record-id fields are never set. The number of records written, or the first
  // engine failure, recorded as the last error (DataFieldNotFound for a column map naming no
  // source field, OperationCanceled on a user break).
  TQdbEngineResult ExportInto(TQdbAccessor& Destination, std::span<const int16_t> SourceColumns,
                              int32_t Mode, TQdbProgressFunc ProgressFunc);

private:
  // --- QdbCursor.cpp ---
  void RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo);
  // Steps off a record the path does not hold: next, else previous, else first, else
  // before the first record.
  void MakePositionValid();
  // Refresh with other sessions' changes; an EQdbEngine is recorded and answers false.
  bool RefreshRecorded();
  // Code as a failure, recorded as the session's last error with Arg first.
  TQdbEngineResult Recorded(TQdbEngineCode Code, const std::u16string& Arg);
  // An accessor's navigation as the interface answers it: Success, NoRecord for no record in
  // that direction, ReadFailed for any other failure.
  static TQdbInterfaceResult NavigationResult(TQdbEngineResult Result, int16_t Success);
  bool ValidFieldNo(int16_t FieldNo) const;
  // Stores a text into the named field of a record image (the current record when empty)
  // and computes the calculated columns due at update.
  TQdbInterfaceResult SetFieldText(TQdbRecordBytes ARecordPtr, const std::u16string& AFieldName,
                                   const std::function<TQdbEngineResult(TQdbRelation&, TQdbRecordBytes, int16_t)>& Store);
  TQdbInterfaceResult ConfirmWrite(TQdbEditState State);
  TQdbAccessor& DefaultAccessor() const;
  // The record numbers of the cursor's path, walked from its first record; the position
  // stays where it is.
  std::vector<int32_t> CollectPath();

  // --- QdbCursorFilters.cpp ---
  std::unique_ptr<TQdbCondition> CreateCondition(const std::u16string& Source, int Syntax,
                                                 bool OwnAccessor, int32_t Mode);
  void SetActiveFilter(TQdbFilterKind Kind, std::unique_ptr<TQdbCondition> Filter, bool Park,
                       std::unique_ptr<TQdbBookmarkList> List, std::u16string WordFilter);
  // Makes Condition and WordFilter the active static filter: a linked cursor rebuilds, any
  // other computes the list and walks it at once; without either there is no filter.
  void ActivateStatic(std::unique_ptr<TQdbCondition> Condition, std::u16string WordFilter);
  static bool HasCriteria(const TQdbCondition* Condition, const std::u16string& WordFilter);
  void ClearUserFilter();
  // The records a condition and/or word filter select, from all records of the relation or
  // (WithinList) from those List holds; sorted by the cursor's order.
  void ComputeStaticList(TQdbCondition* Condition, const std::u16string& WordFilter,
                         TQdbBookmarkList& List, bool WithinList);
  void ApplyWordFilter(const std::u16string& WordFilter, int16_t Mode, TQdbBookmarkList& List);
  void SortList(TQdbBookmarkList& List);
  void RebuildUserFilter();
  void RebuildActiveFilter();
  // Recomputes link, filters, order and user range and goes back to the record; raises
  // EQdbEngine on failure.
  void Rebuild();
  // Rebuild with an EQdbEngine recorded as the last error and answered.
  TQdbEngineResult RebuildRecorded();
  // Switches the accessor to an index serving the sort text (exact first, then found or
  // made); EQdbEngine 6 when none.
  void SetSortedAccess();
  // Sets the user range on the accessor when it stands on the range's index, else clears it.
  void RestoreUserRange();
  void ApplyUserRange();
  void UpdateFiltersAfterWrite(bool WasEdit);
  void InsertIntoList(TQdbBookmarkList& List, int32_t RecNo, bool WasEdit);
  // Whether the current record meets the condition (false when its evaluation fails).
  bool Meets(TQdbCondition& Condition);
  // Deletes every entry of the record.
  static void RemoveAll(TQdbBookmarkList& List, int32_t RecNo);

  // --- QdbCursorLinks.cpp ---
  TQdbEngineResult ApplyLink(int16_t ParentHdl, int32_t ParentRecNo, const std::u16string& SortText,
                             const std::u16string& StaticLink);
  TQdbEngineResult EnterLink(const std::u16string& LeftTable, const std::u16string& LeftKey,
                             const std::u16string& RightTable, const std::u16string& RightKey);
  void CollectLinkedRecords(TQdbCursor& Parent, TQdbRltnIdx ParentRltnIdx, int32_t ParentRecNo,
                            const std::u16string& SortText);

  IQdbCursorSession& FSession;
  TQdbRltnIdx FRltnIdx;
  int16_t FDFNo;
  std::unique_ptr<TQdbAccessor> FAccessor;
  bool FDirtyFlag = false;
  int16_t FTableHdl;
  int16_t FParentTableHdl = 0;
  int16_t FPrimaryTableHdl = 0;
  int32_t FParentRecNo = 0;
  std::u16string FStaticLink;
  std::u16string FSorting;
  TQdbFilterKind FActiveFilterKind = tfkNone;
  std::unique_ptr<TQdbCondition> FActiveCondition;
  std::u16string FActiveWordFilter;
  TQdbFilterKind FUserFilterKind = tfkNone;
  std::unique_ptr<TQdbCondition> FUserCondition;
  std::u16string FUserWordFilter;
  std::unique_ptr<TQdbBookmarkList> FUserBookmarks;
  // The user range and the index it was computed for; a lower bound with record number 0
  // is no range.
  std::vector<uint8_t> FUserRangeLower;
  std::vector<uint8_t> FUserRangeUpper;
  TQdbIndexNo FUserRangeIndexNo = -1;
  TQdbRltnIdxSet FTableBrowseFiles;
  TQdbRltnIdxSet FBaseFiles;
};
