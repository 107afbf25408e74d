#pragma once
// TQdbAccessor: the engine's record pointer over one relation. Cursors, the catalogue's
// accessor sets, SQL and the engine language, full-text upkeep and foreign-key actions read
// and write records only through accessors.
//
// An accessor holds a position on an access path: the natural record order (tatRecordNo), a
// bookmark list (tatBookmarks) or an index (tatIndex), optionally narrowed by a range (two
// index items; an item whose record number is 0 is an unset bound) and a filter condition;
// a buffer with the current record; and a separate work record for editing and appending,
// with the memo and blob values written to it (pending blobs) until it is posted.
//
// Positions: -1 before the first record, 0 the new record while appending, above 0 a record
// number. Sequence numbers are 1-based positions in the path; -1 means not yet computed, -2
// not computable.
//
// Results are engine results (`TQdbEngineResult`, a 4-byte value as cheap as the number it
// holds): success with 0 (or a value where said), or failure with a `TQdbEngineCode`;
// RecordNotFound means there is no such record or the path ended. The flat interface makes
// its own results of them (`InterfaceResultOf`).
// Failures worth a message are recorded in the relation's session services.
//
// QdbAccessor.cpp holds the state, the access paths and the navigation;
// QdbAccessorEditing.cpp the record buffers, the edit cycle, field values, blobs and copying;
// QdbAccessorEditState.cpp the state check of the edit cycle.
//
// An accessor is used by one thread at a time and must be destroyed before its relation: it
// is registered as the relation's listener from construction to destruction.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog/accessors/QdbPendingBlobs.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/support/TvnObjectWithInterfaces.h"
#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/storage/datafiles/QdbRecordPin.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/tables/QdbBaseTable.h"

class TQdbFulltextResult;
class TQdbCondition;
class TQdbStack;

enum TQdbAccessType : uint8_t { tatRecordNo, tatBookmarks, tatIndex, tatNone };
enum TQdbEditState : uint8_t { esBrowse, esAppend, esEdit };
// What TakeOver copies besides the position (see there).
enum TQdbTakeOverMode : uint8_t { tomIgnore, tomCopy, tomMove };

// Pairs of field numbers for copying records between relations: Source[i] into Dest[i] for
// the first Size pairs.
struct TQdbTransferVector {
  static constexpr int kMaxPairs = 1000;
  uint16_t Size = 0;
  std::array<int16_t, kMaxPairs> Source{};
  std::array<int16_t, kMaxPairs> Dest{};
};

// A test a scan puts to the images of its next records before they become current (see
// TQdbAccessor::NextPassing).
class TQdbRecordImageTest {
public:
  virtual ~TQdbRecordImageTest() = default;
  // Whether the record whose stored bytes Record begins with is surely not wanted.
  virtual bool Rejects(const uint8_t* Record) = 0;
};

class TQdbAccessor;
using TQdbRecordDeletedEvent =
    std::function<void(TQdbAccessor& Sender, int32_t DeletedRecordNo, int32_t MovedRecordNo)>;
using TQdbRelationChangedEvent = std::function<void(TQdbAccessor& Sender)>;
using TQdbRelationEmptiedEvent = std::function<void(TQdbAccessor& Sender)>;

// An object with interfaces: its owner frees it; the relation reaches it as its listener.
class TQdbAccessor final : public TvnObjectWithInterfaces, public IRelationListener {
public:
  // Access ids of SetAccess besides index numbers.
  static constexpr int16_t kRecordNoAccess = 100;
  static constexpr int16_t kBookmarkAccess = 101;
  // The largest index item: the record number and a key of at most 32768 bytes.
  static constexpr size_t kMaxIndexInfoSize = 32772;
  // Paths of more records than this are not walked to count them (RecordCount answers -1).
  static constexpr int32_t kMaxCountedRecords = 10000;

  // Registers itself with the relation; before the first record on its natural order, both
  // record buffers zero-filled, no work record.
  TQdbAccessor(TQdbRelation& Relation, std::u16string Tag);
  // A second accessor on the same relation in the initial state, without a tag, with the
  // same unidirectional flag.
  static std::unique_ptr<TQdbAccessor> CreateClone(const TQdbAccessor& Accessor);
  // Cancels an open edit or append, then unregisters from the relation.
  ~TQdbAccessor();
  TQdbAccessor(const TQdbAccessor&) = delete;
  TQdbAccessor& operator=(const TQdbAccessor&) = delete;

  // ----- properties -----
  TQdbRelation& Relation() const { return FRelation; }
  TQdbServices* Services() const { return FRelation.Services(); }
  bool ReadOnly() const { return FRelation.GetReadOnly(); }
  TQdbRltnIdx RltnIdx() const { return FRelation.RltnIdx(); }
  const std::u16string& Tag() const { return FTag; }
  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string Name) { FName = std::move(Name); }
  bool IsUnidirectional() const { return FIsUnidirectional; }
  void SetUnidirectional(bool Value) { FIsUnidirectional = Value; }
  TQdbAccessType AccessType() const { return FCurrentAccessType; }
  // The index in tatIndex, 255 otherwise.
  uint8_t CurrentIndexNo() const { return FCurrentIndexNo; }
  bool Reverse() const { return FReverse; }
  TQdbEditState EditState() const { return FCurrentEditState; }
  int32_t RecordNo() const { return FCurrentRecordNo; }
  int32_t WorkRecordNo() const { return FWorkRecordNo; }
  int32_t WorkRecordId() const { return FWorkRecordId; }
  // The native order in tatRecordNo, the index's definition in tatIndex, else nullptr.
  const TQdbSortDef* CurrentSortDef() const;
  // Bytes of an item of the path: the native order's item size (4 without one), 4 for
  // bookmarks, the index's item size, -1 for tatNone.
  int32_t IndexInfoSize() const;
  std::span<const uint8_t> CurrentIndexInfo() const { return FCurrentIndexInfo; }
  bool IsFiltered() const { return FFilter != nullptr; }
  TQdbCondition* Filter() const { return FFilter.get(); }
  TQdbBookmarkList& Bookmarks() { return *FBookmarks; }
  const TQdbFulltextResult* FullTextResult() const { return FFullTextResult.get(); }
  TQdbPendingBlobs& PendingBlobs() { return FPendingBlobs; }

  TQdbRecordDeletedEvent OnRecordDeleted;
  TQdbRelationChangedEvent OnRelationChanged;
  TQdbRelationEmptiedEvent OnRelationEmptied;

  // ----- positioning and navigation (QdbAccessor.cpp) -----

  // Before the first record; the buffer is stale.
  void ToBoT();
  // The first, last, next or previous record of the path that passes range and filter
  // (with Reverse set the path is walked backwards). First and Last skip records whose filter
  // evaluation fails; Next and Prior end with the failure's code.
  TQdbEngineResult First();
  TQdbEngineResult Last();
  TQdbEngineResult Next();
  // Next after passing over the records that Test rejects: those of the run of records the
  // pin holds that a scan's Next would step to one by one (StepInHeldRun) are shown to Test
  // where they lie, and the ones it rejects are stepped over without becoming current
  // (PassedOver counts them). The record it does not reject, or the first beyond the run, is
  // then reached by Next.
  TQdbEngineResult NextPassing(TQdbRecordImageTest& Test, int32_t& PassedOver);
  TQdbEngineResult Prior();
  // The first record of the range of one key (SetKeyRange(Key)) on the index path, as First
  // after SetKeyRange finds it: a point look-up's one search for its key. A path with a filter,
  // read backwards or not on an index takes First's walk.
  TQdbEngineResult FirstOfKey(PQdbLongIndexInfo Key);
  // Delta times Next (or Prior for a negative Delta), stopping at the first failure. 0 makes
  // the position valid: beyond the records it goes before the first, on an invalid record to
  // the next valid one or else the last.
  TQdbEngineResult MoveBy(int32_t Delta);
  // Positions on a record number without testing path, range or filter: -1 before the first
  // record, 0 only while appending, else 1 to the last record number; RecordNotFound otherwise.
  TQdbEngineResult GotoRecord(int32_t RecordNo);
  // Positions on the n-th entry of the path: the record number reached or a failure
  // (RecordNotFound when the path has fewer entries).
  TQdbEngineResult GotoSequenceNo(int32_t SequenceNo);
  // Whether a record belongs to the path and passes range and filter. RecBuffer is its image
  // and IndexInfo its item of the path.
  bool IsValidRecord(int32_t RecordNo, TQdbConstRecordBytes RecBuffer,
                     PQdbLongIndexInfo IndexInfo);
  bool IsValidRecord();
  // Searches index IndexNo for the key given as level texts separated by Separator: 1 and
  // the accessor on the record when a record has that key, else 0; IndexCorrupt when the index
  // cannot be opened.
  TQdbEngineResult LocateRecord(TQdbIndexNo IndexNo, const std::u16string& IndexString,
                       char16_t Separator);
  // Searches index IndexNo for the first item not less than IndexInfo whose record is valid
  // for this accessor's own path. With Exact set, only items agreeing with the key in its
  // first IndexItemCount levels count; otherwise Exact tells whether the record found does.
  // The record number, 0 when none (the position unchanged), or a read lock's failure.
  TQdbEngineResult LocateRecord2(TQdbIndexNo IndexNo, PQdbLongIndexInfo IndexInfo, int IndexItemCount,
                        bool& Exact);
  // Whether a record valid for Accessor (walked from its first record) is valid for this
  // accessor too; the position is restored unless Move is set and one was found. A failing
  // read lock or walk raises EQdbEngine 9999 (the error is recorded).
  bool FindFirstCommonRecord(TQdbAccessor& Accessor, bool Move);
  // Natural order before the first record, no filter, no bookmarks, no full-text result.
  void Reset();
  // Saves and restores the position (path, range, item, record and sequence number) on a
  // stack, by default the services' work stack; filter, bookmarks, reverse flag and edit
  // state are not saved.
  void Push(TQdbStack& Stack);
  void Pop(TQdbStack& Stack);
  void Push();
  void Pop();
  // Copies the position, the current record and the pending blobs of Accessor; other than
  // tomIgnore also its work record, edit state, unidirectional flag, path and range, with
  // tomCopy a copy of its bookmarks and with tomMove its bookmark list itself (the source
  // gets an empty one).
  void TakeOver(TQdbAccessor& Accessor, TQdbTakeOverMode Mode);
  int32_t RecordCount();
  // The current record's position on the path, from 1; kSequenceUnknown when the path cannot
  // tell it (a reversed walk that did not count it, no current record, a record appended but
  // not yet posted, an index that cannot be read).
  static constexpr int32_t kSequenceUnknown = -2;
  int32_t SequenceNo();

  // ----- access path, range, filter, bookmarks -----

  // 100 natural order, 101 bookmarks, else an index number (EQdbEngine 95 when it cannot be
  // opened). The range is cleared.
  void SetAccess(int16_t AccessId, bool Reverse);
  void SetAccess(TQdbAccessType AccessType, uint8_t IndexNo, bool Reverse);
  // Index items of the path as bounds (an empty span clears that bound).
  void SetRange(PQdbLongIndexInfo LowerBound, PQdbLongIndexInfo UpperBound);
  // The range of one key: from First, an item of the path's index, to the item of First's key
  // and the highest record number (a join's range of the key its outer row gives).
  void SetKeyRange(PQdbLongIndexInfo First);
  // Bound texts (levels separated by Separator) converted by the relation; a null text
  // leaves its bound as it is. 0 or the conversion's failure.
  TQdbEngineResult SetRange(TQdbIndexNo IndexNo, const std::u16string* LowerBound,
                   const std::u16string* UpperBound, char16_t Separator);
  void GetRange(std::vector<uint8_t>& LowerBound, std::vector<uint8_t>& UpperBound) const;
  void ClearRange();
  bool HasRange() const;
  // The index and bounds Condition finds best for this relation; nothing when it names none.
  void SetBestAccess(TQdbCondition& Condition);
  void SetFilter(std::unique_ptr<TQdbCondition> Filter);
  std::unique_ptr<TQdbCondition> ExchangeFilter(std::unique_ptr<TQdbCondition> Filter);
  void SetBookmarks(std::unique_ptr<TQdbBookmarkList> Bookmarks);
  std::unique_ptr<TQdbBookmarkList> ExchangeBookmarks(std::unique_ptr<TQdbBookmarkList> Bookmarks);
  // By an index expression, or ascending record numbers when SortOrder is empty.
  TQdbEngineResult SortBookmarks(const std::u16string& SortOrder);
  void BookmarksChanged();
  void AddFullTextResult(std::unique_ptr<TQdbFulltextResult> Result);
  void ClearFullTextResults();
  // Bookmark set operations by a condition on this relation's records (under a read lock;
  // nothing when it fails): append the records for which Condition holds (and which are
  // valid for ReferenceAccessor when given); remove them; keep only them.
  void AppendBookmarks(TQdbCondition& Condition, TQdbAccessor* ReferenceAccessor,
                       TQdbBookmarkList& Bookmarks);
  void RemoveBookmarks(TQdbCondition& Condition, TQdbBookmarkList& Bookmarks);
  void IntersectBookmarks(TQdbCondition& Condition, TQdbBookmarkList& Bookmarks);
  // Work item buffer Index of the path's item size, made on first use.
  std::span<uint8_t> GetIndexWorkInfo(int Index);
  // Set while the caller holds a read level of the relation and nothing of the session
  // writes it (a query filling its rows): the items of the indexes stay as they are, so that
  // the first item of a new range may be taken from where the walk of the last one ended,
  // without a search. The accessor trusts this only while the relation holds a read level
  // and no write level; clearing it forgets what was learnt.
  void SetIndexSteady(bool Steady);
  // The reading of the index is over until the same index is read again (a prepared
  // statement's next execution resets its plan onto it): the accessor stays on the index with
  // its buffers, but for everything else it is as though it had gone to record numbers
  // (SetAccess with kRecordNoAccess): it does not refuse the index's drop, and a notification
  // of its relation (a deletion, a change, an emptying, a dropped index) first takes it to
  // record numbers. One not on an index goes to record numbers at once. SetAccess ends a park.
  void Park();
  bool Parked() const { return FParked; }
  // The park ends with the accessor on its index, to read it again.
  void EndParkOnIndex() { FParked = false; }
  // The park ends with the accessor on record numbers, where Park would have left it.
  void EndParkOnRecords() {
    if (FParked) SetAccess(kRecordNoAccess, false);
  }
  // A walk that reads the index items only (their records are read later, in another order,
  // or not at all) has the page cache fetch no records ahead of it.
  void SetReadsItemsOnly(bool ItemsOnly) { FReadsItemsOnly = ItemsOnly; }
  // Steady and trusted now (SetIndexSteady): the relation holds a read level and no write
  // level (a write level of the session, or none held at all, may change the items). Inline:
  // asked at every step and every record read in place.
  bool IndexSteadyNow() const {
    return FIndexSteady && (FStoredTable != nullptr
                                ? FStoredTable->CountReadLocks() > 0 && FStoredTable->CountWriteLocks() == 0
                                : StoredLevelsSteady());
  }
  // The record numbers of the items of index IndexNo (of fixed size) whose key is First's,
  // from First's record number on, appended to RecNos in the index's order: the records of
  // the range SetKeyRange(First) sets, read without the accessor moving. Only while the
  // index is steady (IndexSteadyNow; IndexNotFoundOrInvalid otherwise): the items read after
  // the key's last one are kept, so that the next key, where it is the next in the index (a
  // join's outer rows in key order), is found without a search. A failure of the index is
  // answered, the records appended until then left as they are.
  TQdbEngineResult AppendKeyRecords(TQdbIndexNo IndexNo, PQdbLongIndexInfo First, std::vector<int32_t>& RecNos);

  // ----- IRelationListener -----
  void GetTag(std::u16string& Tag) override { Tag = FTag; }
  void RecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo) override;
  void RecordChanged(int32_t RecordNo) override;
  void RelationChanged() override;
  void RelationEmptied() override;
  void CanDropIndex(TQdbIndexNo IndexNo, bool& Allowed) override;
  void IndexDropped(TQdbIndexNo IndexNo) override;
  bool IsEditing(int32_t RecordNo) override;

  // ----- record buffers (QdbAccessorEditing.cpp) -----

  // Reads the current record into the current buffer; before the first record or on the new
  // record the buffer becomes an empty record. 0 or the read's failure.
  TQdbEngineResult UpdateRecBuf();
  void InvalidateRecBuf() { FCurrentRecBufUpdated = false; }
  bool RecBufUpdated() const { return FCurrentRecBufUpdated; }
  // The buffer field operations use: the work record while the accessor stands on it, else
  // the current record (read first when stale; a read failure is ignored here and raises
  // EQdbEngine 9999 in RecordPtrExc).
  TQdbRecordBytes RecordPtr();
  TQdbRecordBytes RecordPtrExc();
  // The current record's bytes for a reader that only reads them: in place in the page cache
  // (RecordInPlace) where that serves, else RecordPtr's. Valid until the accessor moves, or
  // its relation changes or leaves its read level.
  TQdbConstRecordBytes RecordBytes();
  // The same, 0, or the read's failure (Bytes then empty).
  TQdbEngineResult ReadRecordBytes(TQdbConstRecordBytes& Bytes);
  // Copies a whole record out of or into RecordPtr; a buffer of another size raises
  // ERangeError.
  void GetRecord(TQdbRecordBytes RecBuffer);
  void SetRecord(TQdbConstRecordBytes RecBuffer);
  // Lends the accessor a caller's record image (the work record's place while the accessor
  // stands on it, else the current record's, which then counts as read); answers the image
  // it replaced, which UnswitchRecBuffer puts back.
  std::vector<uint8_t> SwitchRecBuffer(std::vector<uint8_t> RecBuffer);
  std::vector<uint8_t> UnswitchRecBuffer(std::vector<uint8_t> RecBuffer);
  // With Preset a new record with defaults and a drawn record id in the current buffer;
  // without, an empty record on record number 0.
  TQdbEngineResult InitRecord(bool Preset);
  // The current record's id; -1 without a record-id column.
  int32_t GetRecordId();
  // NoRecordIdColumn (not recorded) without a record-id column.
  TQdbEngineResult GetRecordId(int32_t& RecordId);
  TQdbEngineResult SetRecordId(int32_t RecordId);
  // Raw 32-bit access to a field of RecordPtr; ReadInt32 answers true when not null.
  bool ReadInt32(int16_t FieldNo, int32_t& Value);
  void WriteInt32(int16_t FieldNo, int32_t Value, bool IsNull);

  // ----- edit cycle -----

  // The state check of the edit cycle (QdbAccessorEditState.cpp): nullptr while the edit
  // state, the work record and the buffers agree, else the invariant broken. Called
  // (QDB_ASSERT_STATE) at the entries and exits of the edit cycle and of what moves records.
  const char* EditStateFault() const;

  // Starts a new record in the work buffer (defaults, record id reserved):
  // PermissionNotGranted without the append right.
  TQdbEngineResult Append();
  // Append with every field of the current record copied, record ids excepted.
  TQdbEngineResult AppendDuplicate();
  // Takes the record's edit lock (retrying until the session's locking time-out) and copies
  // the record into the work buffer: WritePermissionMissing without the modify right, the
  // lock's failure (RecordBeingEdited) when the record stays locked.
  TQdbEngineResult Edit();
  // Writes the work record; a failure keeps the edit open. RecordNotFound in browse state or when the
  // accessor left the edited record.
  TQdbEngineResult Post();
  // Drops the work record; an append gives its reserved record id back.
  TQdbEngineResult Cancel();
  // Deletes the current record; this and other accessors follow through RecordMoved. 0; a
  // negated code when nothing was deleted (the accessor stays on the record); 1
  // (TQdbBaseTable::kDeletedWithError) when the record is gone but a later step of the
  // deletion failed, its error recorded.
  TQdbEngineResult DeleteRecord();
  // RecordPtr appended as a new record with the pending blobs.
  TQdbEngineResult AppendRecord();
  TQdbEngineResult ReplaceRecord(TQdbConstRecordBytes OrigRecBuffer);
  // RecordPtr written over record RecordNo (0: appended) with the pending blobs, which are
  // dropped afterwards; no calculated columns, no lock of its own.
  TQdbEngineResult WriteTo(int32_t RecordNo);

  // ----- field values -----

  TQdbEngineResult GetValue(int16_t FieldNo, TQdbDataValue& Value, const TQdbDataType* DataType);
  TQdbEngineResult SetValue(int16_t FieldNo, const TQdbDataValue& Value, const TQdbDataType* DataType);
  TQdbEngineResult PutFieldValue(int16_t FieldNo, const TQdbDataValue& Value, const TQdbDataType* DataType);
  // From the current index item when the index holds the column (Test not 3): 0; else read:
  // 1 (with Test 3 GetValue's result).
  TQdbEngineResult GetFieldValue(int16_t Test, int16_t FieldNo, TQdbDataValue& Value);
  // Memo, Blob and WideMemo values as a whole; UnknownError for other columns.
  TQdbEngineResult GetLongValue(int16_t FieldNo, TQdbDataValue& Value, const TQdbDataType* DataType);
  TQdbEngineResult PutLongValue(int16_t FieldNo, const TQdbDataValue& Value, const TQdbDataType* DataType);
  // 1 with a value, 0 for null or empty, or a read's failure.
  TQdbEngineResult GetAsString(int16_t FieldNo, std::string& S);
  TQdbEngineResult GetAsString(int16_t FieldNo, std::u16string& S);
  TQdbEngineResult SetAsStringA(int16_t FieldNo, const std::string& S, bool Undefined);
  TQdbEngineResult SetAsStringW(int16_t FieldNo, const std::u16string& S, bool Undefined);
  // The value bound into the current record buffer (not for long fields: nullptr).
  const TQdbDataValue* GetField(int16_t FieldNo);
  // The column of the current record as a reference into its item of the index path, where
  // that serves without reading the record (as ValueFromItem); valid until the accessor
  // moves or the relation's columns change. nullptr where the item does not serve.
  const TQdbDataValue* ItemField(int16_t FieldNo);
  // The field as the current record holds it, for readers that need no copy, when its column
  // is of Type: the item's (ItemField) where that serves, else the field bound into the
  // current record buffer (read first when stale). nullptr for a column of another type,
  // without a current record, on the work record, for long fields, or for a field not bound
  // into the buffer.
  const TQdbDataValue* FieldInPlace(int16_t FieldNo, const TQdbDataType* Type);
  // The bytes of a field (not a long one) as the current record holds them, for a reader that
  // only reads them: its image in the index item where that serves (ItemField), else in place,
  // else in the current buffer (read first when stale); empty without a current record.
  // Valid as FieldInPlace's references are.
  TQdbConstRecordBytes FieldBytes(int16_t FieldNo);
  // The offset of the field in the record's stored bytes where FieldInPlace refers to them
  // as a reference of Type (its column of Type, held in the record, not a long field); -1
  // otherwise.
  int FieldImageOffset(int16_t FieldNo, const TQdbDataType* Type) const;
  // (Inline: aggregates check their column's type per row.)
  const TQdbDataType* GetDataType(int16_t ColumnNo) const { return FRelation.GetColumnDef(ColumnNo)->DataType; }

  // ----- blobs -----

  // Opens a read transfer of a memo, blob or wide-memo field: its size in bytes (a blob's
  // without its two type bytes) or a failure (BlobFieldExpected for another column type).
  TQdbEngineResult InitGetBlob(int16_t FieldNo, int32_t MaxSize, int16_t& BlobType);
  // Copies Data.size() bytes of the open transfer from Start; ValueOutsideRange when they lie outside the
  // value.
  TQdbEngineResult GetBlobChunk(int32_t Start, std::span<uint8_t> Data);
  void DoneGetBlob();
  // Opens a write transfer of Size bytes.
  TQdbEngineResult InitSetBlob(int16_t FieldNo, int32_t Size);
  TQdbEngineResult SetBlobChunk(int32_t Start, std::span<const uint8_t> Data);
  void DoneSetBlob();
  // Whole values; MaxLen < 0 means no limit (bytes; characters for the wide memo).
  TQdbEngineResult GetMemo(int16_t FieldNo, std::string& Memo, int32_t MaxLen);
  TQdbEngineResult GetBlob(int16_t FieldNo, std::string& Data, int32_t MaxLen);
  TQdbEngineResult GetWideMemo(int16_t FieldNo, std::u16string& Memo, int32_t MaxLen);
  TQdbEngineResult SetMemo(int16_t FieldNo, const std::string& Memo);
  TQdbEngineResult SetBlob(int16_t FieldNo, const std::string& Data) { return SetMemo(FieldNo, Data); }
  TQdbEngineResult SetWideMemo(int16_t FieldNo, const std::u16string& Memo);
  int64_t GetBlobSize(int16_t FieldNo);
  TQdbEngineResult GetBlobType(int16_t FieldNo);
  bool HasPendingBlob(int16_t FieldNo);

  // ----- copying between accessors -----

  TQdbEngineResult AssignRecordFrom(TQdbAccessor& Source, bool CopyRecordId);
  TQdbEngineResult AssignRecordFrom(TQdbAccessor& Source, const TQdbTransferVector& Mapping,
                           bool CopyRecordId);
  TQdbEngineResult TransferRecordFrom(TQdbAccessor& Source, const TQdbTransferVector& Mapping);

private:
  // --- navigation helpers (QdbAccessor.cpp) ---
  void ResetIndexInfo();
  bool BoundSet(const std::vector<uint8_t>& Bound) const;
  PQdbLongIndexInfo BoundOrEmpty(const std::vector<uint8_t>& Bound) const;
  // Whether an item of the index path lies outside the range. OneKey: the bounds hold one key
  // (SetKeyRange), whose bytes the item's are compared with once.
  bool IsOutOfRange(PQdbLongIndexInfo Item, bool OneKey = false);
  // The item lies after the range's upper bound (an item known to lie at or after its lower
  // bound needs only this test).
  bool BeyondUpperBound(PQdbLongIndexInfo Item);
  // X before Y in the current index's order of items (equal keys clear Unique): the index's
  // compiled order where it is the relation's index order, else the relation's comparison
  // under the index's definition.
  bool CurrentIndexLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique);
  // Whether items X and Y of Index agree on the first Count levels of its key (FindSortKeyDiff):
  // a search asking for the whole key (a title typed) learns it from one comparison in the
  // index's compiled order, without reading each level's type and collation again, or from
  // none where the index's search compared the two already (Compared, TQdbFoundKey).
  bool KeyLevelsAgree(const TQdbIndexFile& Index, PQdbLongIndexInfo X, PQdbLongIndexInfo Y, int Count,
                      TQdbFoundKey Compared = TQdbFoundKey::Unknown);
  // Whether two items of the current index hold the same key: the same bytes of a fixed-size
  // key (false for a variable-size one, whose bytes do not tell).
  bool SameKey(PQdbLongIndexInfo X, PQdbLongIndexInfo Y) const;
  // The index path gave the current record's item (see FItemFoundRecordNo).
  void NoteItemFound();
  // The item of the current record in the index path.
  void CalcCurrentIndexInfo();
  TQdbIndexFile* CurrentIndexFile() const;
  TQdbEngineResult RawFirst();
  // The index's search for the first item at or after the range's lower bound, into the
  // current item (under a read level where the index is not steady).
  TQdbIndexSearch SearchLowerBound();
  // How EnterFirstItem tests the item it is given: against the whole range; against the
  // upper bound alone (an item known to lie at or after the lower bound); against the range
  // of one key that SetKeyRange set.
  enum class TEntryTest : uint8_t { Range, Upper, OneKey };
  // The item a search for the range's first one gave becomes current where it lies in the
  // range; else kNoRecord, what the search learnt kept for the next range.
  TQdbEngineResult EnterFirstItem(TQdbIndexSearch Result, TEntryTest Test);
  TQdbEngineResult RawLast();
  TQdbEngineResult RawNext();
  TQdbEngineResult RawPrior();
  TQdbEngineResult RawStep(bool Forward);
  // Next of a forward walk by record numbers without filter, where the next
  // record lies in the run of records the pin holds (TQdbRecordPin::HoldRun: a heap file's
  // records, which any change of the count drops) and the read level holds: the step a scan
  // takes for most of its records, without asking the relation. False, nothing moved, else.
  bool StepInHeldRun();
  // Whether the step after the current record is one StepInHeldRun may take, but for the
  // next record lying in the held run (and within the range's upper bound).
  bool StepsInHeldRun();
  // Next of a forward walk of a steady index without filter where what the walk already
  // holds tells the next item: the first item of a range of one key that the walk of the
  // range before it went to (FAhead, a join's inner range of the next outer key), or the
  // item after the current one in the run the last step handed over. The step the raw walk
  // would take, without its search or checks on the way; nothing when it does not serve.
  std::optional<TQdbEngineResult> StepInIndexWalk();
  TQdbEngineResult RawEnd(bool Front);
  TQdbEngineResult RawBookmarkStep(bool Forward);
  TQdbEngineResult RawIndexStep(bool Forward);
  // The item after the current one in the index: from the run the last step handed over
  // where that serves (a steady index, the current item the run's last one taken), else from
  // the index, which hands over a new run where the index is steady.
  TQdbIndexSearch NextIndexItem();
  TQdbEngineResult RawIndexLast();
  // What a search or step that ended a range learnt of the index path (SetIndexSteady): the
  // first item after Floor (at or after it when Inclusive) is Next, or there is none; with
  // KeyAbove, Next's key lies above the key of every item up to Floor.
  struct TIndexAhead {
    bool Known = false;
    uint8_t IndexNo = 255;
    bool Inclusive = false;
    bool AtEnd = false;
    bool KeyAbove = false;
    std::vector<uint8_t> Floor;
    std::vector<uint8_t> Next;
  };
  // Remembers that the first item after Floor is Next (Result found) or none (Result none);
  // other results teach nothing.
  void LearnAhead(PQdbLongIndexInfo Floor, bool Inclusive, TQdbIndexSearch Result, PQdbLongIndexInfo Next,
                  bool KeyAbove = false);
  // A walk forwards ended at Next, past the upper bound, after Last, the range's last item.
  void LearnRangeEnd(const TQdbSortDef* Def, PQdbLongIndexInfo Last, PQdbLongIndexInfo Next);
  // The item after the current one in the run the last step handed over, where the run
  // serves a step (a steady index, the same file and change stamp, the current item the
  // run's slot taken last, a slot after it); else empty. Index: the current index file,
  // once the run was asked.
  PQdbLongIndexInfo RunItemAfterCurrent(const TQdbIndexFile*& Index);
  // The same for Index, the current index file, in a steady index.
  PQdbLongIndexInfo RunItemAfter(const TQdbIndexFile& Index) const;
  // Takes the run's next slot (prefetching the records of the batch ahead where due).
  void AdvanceRun();
  // A forward step to Next, the run's item after the current one: the range's end is told
  // on the item as it lies in the run.
  TQdbEngineResult StepInRun(const TQdbIndexFile& Index, PQdbLongIndexInfo Next);
  // The first item at or after the range's lower bound from what was learnt: found and the
  // item current, or none; nothing when what was learnt does not tell.
  std::optional<TQdbIndexSearch> FirstFromAhead();
  // Whether FirstFromAhead may answer: something learnt of the current index, steady still,
  // and a lower bound to start from.
  bool AheadMayServe() const {
    return FAhead.Known && FAhead.IndexNo == FCurrentIndexNo && BoundSet(FRangeLowerBound) && IndexSteadyNow();
  }
  // IndexSteadyNow's levels asked of a stored relation that is not a table.
  bool StoredLevelsSteady() const;
  // Whether Item (the current item, or the one a step goes to) lies beyond Bound, the end of the range the walk goes towards.
  // A walk forwards in a steady index remembers the last key found before the upper bound by
  // the key alone: an item of the same key bytes lies before it too, whatever its record
  // number, and needs no comparison under the key's collations.
  bool PastBound(bool Forward, const std::vector<uint8_t>& Bound, PQdbLongIndexInfo Item);
  // The value of a column of the current record from its item of the index path, without
  // reading the record (QdbAccessorEditing.cpp): only in a steady index, on the current
  // record's own item, for a column of a plain type that a level holds whole.
  bool ValueFromItem(int16_t FieldNo, TQdbDataValue& Value, const TQdbDataType* DataType);
  // 1 passes, 0 filtered out, negative: the evaluation's failure.
  TQdbEngineResult CheckFilter();
  // First or Last, by the direction of the walk.
  TQdbEngineResult WalkFromEnd(bool Front);
  TQdbEngineResult Step(bool Forward);
  int32_t CountByWalking();
  int32_t CalcSequenceNo();
  int32_t LastRecordNo();
  // Moves to the record and tells whether it is valid for the path.
  bool ValidForPath(int32_t RecordNo);
  // Whether a record image is valid for the path, without moving.
  bool IsValidImage(int32_t RecordNo, TQdbConstRecordBytes Image);
  // The walk of the bookmark set operations; Action is told each record the condition holds
  // (true) or not (false).
  void WalkByCondition(TQdbCondition& Condition, bool Backwards,
                       const std::function<void(bool Holds)>& Action);

  // --- editing helpers (QdbAccessorEditing.cpp) ---
  bool OnWorkRecord() const;
  // The index path gave the current record's item (a record read needs not compute it):
  // found by a step of the steady index, and trusted (ItemKnown) while it is steady.
  bool ItemFound() const;
  bool ItemKnown() const;
  // The current record's bytes held in place by FPin, without a copy into the buffer: only
  // while the buffer is not read, with the index steady and trusted (the relation at a read
  // level and nothing writing it, the caller reading only), and on an index path only with
  // the record's item known (a read would compute it); else empty.
  TQdbConstRecordBytes RecordInPlace();
  // The Size bytes from Offset of the current record so (the pin then holds the record's
  // bytes in their tile, not necessarily the whole record).
  TQdbConstRecordBytes RecordPartInPlace(size_t Offset, size_t Size);
  void EnsureRecordSize();
  std::vector<uint8_t> ExchangeRecBuffer(std::vector<uint8_t> RecBuffer, bool Lending);
  void InitEmptyRecord();
  TQdbEngineResult InitPresetRecord(TQdbRecordBytes Buffer);
  void ClearWorkRecord();
  TQdbEngineResult RecordError(TQdbEngineCode Code, std::initializer_list<FormatArg> Args = {});
  int16_t LongColumnType(int16_t FieldNo) const;
  // The pending entry of a field loaded with its stored value (under a read lock).
  TQdbEngineResult LoadPendingBlob(int16_t FieldNo, int& Entry);
  TQdbEngineResult AssignField(int16_t DestFieldNo, TQdbAccessor& Source, int16_t SourceFieldNo);
  TQdbEngineResult TransferField(int16_t DestFieldNo, TQdbAccessor& Source, int16_t SourceFieldNo);
  void BindFields();

  TQdbRelation& FRelation;
  // FRelation.StoredRelation(): asked whether the index is steady and for the index in use.
  TQdbRelation& FStored;
  // FStored where it is a table (its lock counts and index files read without a virtual
  // call), else nullptr.
  TQdbBaseTable* FStoredTable;
  std::u16string FName;
  std::u16string FTag;
  bool FIsUnidirectional = false;
  TQdbAccessType FCurrentAccessType = tatRecordNo;
  uint8_t FCurrentIndexNo = 255;
  bool FReverse = false;
  std::unique_ptr<TQdbCondition> FFilter;
  std::unique_ptr<TQdbBookmarkList> FBookmarks;
  std::unique_ptr<TQdbFulltextResult> FFullTextResult;
  std::vector<uint8_t> FRangeLowerBound;
  std::vector<uint8_t> FRangeUpperBound;
  int32_t FCurrentRecordNo = -1;
  // The position SequenceNo answers, or kSequenceNotCounted until it counts it.
  static constexpr int32_t kSequenceNotCounted = -1;
  int32_t FCurrentSequenceNo = kSequenceNotCounted;
  bool FCurrentRecBufUpdated = false;
  std::vector<uint8_t> FCurrentRecBuf;
  std::vector<TQdbDataValue> FFields;  // bound into FCurrentRecBuf (not the long fields)
  // The current record's tile while its bytes are read in place (RecordInPlace), and
  // FieldInPlace's references into them, one per field (index = field number).
  TQdbRecordPin FPin;
  struct TPinnedField {
    const TQdbDataType* Type = nullptr;  // the type that made Value a reference (null: none)
    TQdbDataValue Value;
  };
  std::vector<TPinnedField> FPinnedFields;
  int32_t FWorkRecordNo = -1;
  int32_t FWorkRecordId = 0;
  std::vector<uint8_t> FWorkRecBuf;
  TQdbPendingBlobs FPendingBlobs;
  int32_t FSavedRecordNo = -1;
  TQdbEditState FCurrentEditState = esBrowse;
  std::vector<uint8_t> FCurrentIndexInfo;
  // ItemField's references into FCurrentIndexInfo, one per field (index = field number), so
  // that the references to two fields handed out together stay apart.
  std::vector<TQdbDataValue> FItemFields;
  std::vector<std::vector<uint8_t>> FSortInfoWorkBuffers;
  // The item an index step goes from (RawIndexStep), kept to return to when it finds none.
  std::vector<uint8_t> FStepFrom;
  // The key LocateRecord2 searches for, kept so that a search of every keystroke reuses its room.
  std::vector<uint8_t> FLocateKey;
  bool FIndexSteady = false;
  // Parked on its index (see Park).
  bool FParked = false;
  TIndexAhead FAhead;
  // The record whose item the index path gave since the index became steady (0: none): its
  // record, once read, needs not compute the item again.
  int32_t FItemFoundRecordNo = 0;
  // PastBound's last key before the upper bound: the index, the bound and the item (whose
  // bytes after the record number are the key); forgotten as FAhead is.
  struct TKeyBeforeBound {
    bool Known = false;
    uint8_t IndexNo = 255;
    std::vector<uint8_t> Bound;
    std::vector<uint8_t> Item;
  };
  TKeyBeforeBound FKeyBeforeBound;
  // Items a forward step in a steady index received after the one it went to: item slots of
  // ItemSize bytes, slot 0 the item the step went to, slots 1 to Count the ones after it; At
  // the slot taken last. Trusted only while the index is steady (IndexSteadyNow), its file
  // the same with the same change stamp, and the current item is slot At; forgotten as FAhead
  // is, and when the relation changes. Want grows while runs are used up and shrinks while
  // walks leave them.
  struct TIndexRun {
    uint8_t IndexNo = 255;
    const TQdbIndexFile* Index = nullptr;
    uint64_t Stamp = 0;
    size_t ItemSize = 0;
    int32_t Count = 0;
    int32_t At = 0;
    int32_t Want = 8;
    std::vector<uint8_t> Items;
    // Whether an item is left to take from a run read of that index, file and change stamp,
    // with items of that size: only then do its items stand as the index holds them.
    bool Serves(uint8_t No, const TQdbIndexFile& File, size_t Size) const {
      return At < Count && IndexNo == No && Index == &File && Stamp == File.ChangeStamp() && ItemSize == Size;
    }
    // Empties the run for items of that index, file (at its change stamp now) and size.
    void Start(uint8_t No, const TQdbIndexFile& File, size_t Size) {
      Count = At = 0;
      IndexNo = No;
      Index = &File;
      Stamp = File.ChangeStamp();
      ItemSize = Size;
    }
    std::span<uint8_t> Slot(int32_t I) { return std::span(Items).subspan(size_t(I) * ItemSize, ItemSize); }
    PQdbLongIndexInfo Slot(int32_t I) const { return std::span(Items).subspan(size_t(I) * ItemSize, ItemSize); }
  };
  // Starts the records of the run's items From to To (those of the run) on their way to the
  // processor's cache, at the place of the first part the accessor read in place of the
  // record before, with one visit of the page cache.
  void PrefetchAhead(const TIndexRun& Run, int32_t From, int32_t To);
  size_t FPrefetchOffset = 0;
  bool FReadsItemsOnly = false;
  TIndexRun FIndexRun;
  // The items AppendKeyRecords read last, in slots 0 to Count - 1, At the first one not
  // taken yet: trusted as FIndexRun is (steady index, same file and stamp), forgotten with it.
  TIndexRun FKeyRun;
  int16_t FBlobTransferFieldNo = 0;
  bool FBlobTransferWriting = false;
  bool FBlobTransferTransient = false;
};
