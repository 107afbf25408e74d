#pragma once
// TQdbRelation: the abstract, table-like object on which cursors, accessors, the catalogue,
// the engine language and SQL work. The physical table, the virtual (alias) relation and the
// SQL result set implement its virtual operations; the relation itself keeps what all of
// them share: the column definitions and the information derived from them, the index slot
// count, the listener registry and its notifications.
//
// Conventions of the operations: 16-bit results are 0 or positive for success and the
// negated engine code for a failure; record numbers are 1-based 32-bit numbers, field
// (column) numbers 1-based. An index item is the 32-bit little-endian record number followed
// by the key bytes; items travel as byte spans of the index's item size.
//
// "Abstract" operations have no body here: calling one on a relation that does not implement
// it raises EAbstractError naming the operation. Operations whose shared body belongs to the
// relation's index and key logic are pure virtual until that logic is built.
//
// A relation belongs to one session and is used on that session's thread. The lock levels
// entered through BeginRead to BeginExclusive are the table's multi-user locks and are left
// with the matching End... call.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/storage/definitions/QdbDefinitions.h"

class TQdbCheckDef;
class TQdbEncryption;
class TQdbFulltextResult;
class TQdbIndexFile;
class TQdbServices;
class TQdbSortDef;
class TvnFileSystem;
class TQdbDataType;
struct TQdbDataValue;
struct TQdbFieldSpec;
struct TQdbTimeStamp;
struct TGUID;

// An access path of a relation: an index number, or -1 for none.
using TQdbSortNo = int16_t;

// Kinds of index by their names. Adl (record-id and link indexes) and Constraint (primary,
// unique and foreign-key indexes) are the automatic indexes the engine keeps by itself.
enum TQdbIndexKind : uint8_t { tikUnknown, tikUser, tikTemporary, tikAdl, tikConstraint };

// The progress callback of long operations: Done of Total; an answer of 1 asks the
// operation to stop.
using TQdbProgressFunc = int16_t (*)(int32_t Done, int32_t Total);

// Rights bit that permits changing the relation's non-temporary indexes.
constexpr uint16_t kRightChangeIndexes = 8;

// What a relation tells its accessors. The relation keeps plain references: a listener
// removes itself (RemoveAccessor) before it goes away.
class IRelationListener {
public:
  // Lets an owner identify its listeners; the relation never sends it.
  virtual void GetTag(std::u16string& Tag) = 0;
  // After a delete: the record DeletedRecordNo is gone and MovedRecordNo may have moved
  // into its number.
  virtual void RecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo) = 0;
  virtual void RecordChanged(int32_t RecordNo) = 0;
  virtual void RelationChanged() = 0;
  virtual void RelationEmptied() = 0;
  // Clears Allowed when the listener is positioned on that index.
  virtual void CanDropIndex(TQdbIndexNo IndexNo, bool& Allowed) = 0;
  virtual void IndexDropped(TQdbIndexNo IndexNo) = 0;
  // True when this listener holds the record in edit.
  virtual bool IsEditing(int32_t RecordNo) = 0;

protected:
  ~IRelationListener() = default;
};

class TQdbRelation {
public:
  // Empty column definitions, no listeners, no index slot in use, notifications enabled,
  // edit locks on. The services are the session's and are not owned.
  explicit TQdbRelation(TQdbServices* Services);
  virtual ~TQdbRelation();
  TQdbRelation(const TQdbRelation&) = delete;
  TQdbRelation& operator=(const TQdbRelation&) = delete;

  // --- Virtual operations, in the order every implementor keeps ---

  // Drops all column definitions: no memo, no blob, no record-id column.
  virtual void ClearDefinitions();
  // Directory of the relation's files and of its indexes of that kind; empty here.
  virtual std::u16string GetPhysicalDirectory(TQdbIndexKind Kind);
  // Page encryption of the relation's files; none here.
  virtual TQdbEncryption* GetEncryption();
  virtual bool GetActive();
  virtual bool GetReadOnly();
  virtual bool GetExclusive();
  virtual std::u16string GetFullName();
  virtual std::u16string GetName();
  virtual int16_t GetLevel();
  virtual int32_t GetRecordSize();
  virtual int32_t GetRecordCount();
  virtual int32_t GetConstraintCount();
  // 0-based.
  virtual TQdbCheckDef* GetConstraint(int32_t Index);
  virtual int32_t GetIntegrityRuleCount();
  // 0-based.
  virtual TQdbForeignKeyDef* GetIntegrityRule(int32_t Index);
  // Called after an index was deleted; does nothing here.
  virtual void IndexRemoved(TQdbIndexNo IndexNo);
  // Opens the physical files and loads the definitions (called only by Open).
  virtual int16_t DoOpen(bool Force);
  // Recomputes the derived column information from the column definitions.
  virtual void UpdateColumnInfo();
  // Closes the physical files and releases locks; 0 here.
  virtual int16_t DoClose();
  // Sets up the index file object of a named index definition in a free slot.
  virtual int16_t InitIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef);
  // Lowest index slot number: 0.
  virtual int16_t GetFirstIndexNo();
  // Highest index slot number in use, -1 when none.
  virtual int16_t GetLastIndexNo();
  virtual int16_t GetIndexCount();
  // The index file in a slot, nullptr for an empty slot.
  virtual TQdbIndexFile* GetIndexFile(TQdbIndexNo Index);
  // Lock levels; with Wait false a single try.
  virtual int16_t BeginRead(bool Wait);
  virtual int16_t BeginUpgrade(bool Wait);
  virtual int16_t BeginWrite(bool Wait);
  virtual int16_t BeginExclusive();
  // Creates an index file for a definition and fills it from all records: the new index
  // number, -22 or -23 when the name is already used.
  virtual int16_t NewIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef,
                           int32_t Capacity, TQdbProgressFunc ProgFun);
  // Takes an index out of the slots; the file is not touched.
  virtual void RemoveInd(TQdbIndexNo IndexNo);
  // File name of an index by table level.
  virtual std::u16string CalcIndexFileName(const std::u16string& IndexName) = 0;
  // Called after an index was added; does nothing here.
  virtual void IndexAdded();
  // File system that holds the index files of that kind: the session's lock file system
  // (nullptr without services).
  virtual TvnFileSystem* GetIndexFileSystem(TQdbIndexKind Kind);
  virtual int32_t GetBlobLength(int16_t FieldNo, int32_t BlockIdx);
  // Length of a memo as read with CR LF line ends.
  virtual int32_t GetMemoLength(int16_t FieldNo, int32_t BlockIdx);
  // At most MaxLen characters (all when MaxLen < 0); line ends as blanks when SupressCrLf.
  virtual int16_t ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen,
                                 bool SupressCrLf, std::string& MemoStr);
  virtual int16_t GetBlobType(int16_t FieldNo, int32_t BlockIdx);
  virtual int16_t ReadBlobData(int16_t FieldNo, int32_t BlockIdx, std::string& BlobData);
  virtual int16_t ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, std::u16string& BlobData);
  // The order in which the record numbers run, nullptr when none.
  virtual TQdbSortDef* GetNativeSortDef();
  // Whether a name denotes this relation.
  virtual bool IsSameTableName(const std::u16string& TableName) = 0;
  // Analyses the storage and writes the findings into ReportRelation.
  virtual int16_t Check(TQdbRelation* ReportRelation, TQdbProgressFunc ProgFun);
  // Whether deleting a record removes its slot.
  virtual bool CanRealDelete();
  // Opens only far enough to convert the relation: sets StdName from FullName; 0.
  virtual int16_t OpenForTranslate();
  // Prepares an opened relation for use: the condition of every check constraint is
  // prepared for this relation (engine errors meanwhile are ignored); 0.
  virtual int16_t Setup(bool Force);
  virtual int16_t Close() = 0;
  // Counterpart of OpenForTranslate; 0.
  virtual int16_t CloseForTranslate();
  // Removes all records.
  virtual int32_t ClearDat();
  // Writes the modified pages of all files.
  virtual int16_t Flush(bool NewFileSize);
  // Discards page changes not yet flushed.
  virtual void Undo();
  // Directory against which the blob file references of a field are resolved.
  virtual std::u16string GetBlobBaseDir(int16_t FieldNo);
  // The table and column a field comes from.
  virtual int16_t GetBaseField(int16_t AFieldNo, std::u16string& TableName,
                               std::u16string& ColumnName);
  // Expected number of records (sizes new index files).
  virtual int32_t GetCapacity();
  // Column number of a name, 0 when none.
  virtual int16_t FindColumn(const std::u16string& S, bool CaseSensitive) = 0;
  // File name of the link table of a relation column.
  virtual std::u16string CalcRelTableFileName(const std::u16string& RelFieldName) = 0;
  // Stored name of a field: its column name here; empty for a number outside the columns.
  virtual std::u16string GetPhysicalColumnName(int16_t AFieldNo);
  // One of the five work buffers of an index, the index opened first.
  virtual std::span<uint8_t> GetIndexWorkInfo(TQdbSortNo AccessId, int32_t WorkInfoIndex) = 0;
  virtual void MoveIndex(TQdbIndexNo IndexNoFrom, TQdbIndexNo IndexNoTo);
  virtual int16_t FindFirstIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) = 0;
  // 0 none, 1 a following item, 3 the same key and record.
  virtual int16_t FindSortInfo(TQdbSortNo AccessId, std::span<const uint8_t> SearchInfo,
                               std::span<uint8_t> FoundInfo) = 0;
  virtual int16_t FindNextIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) = 0;
  virtual int16_t FindLastIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) = 0;
  virtual int16_t FindPrevIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) = 0;
  // The native-order item of a record; -187 here (no native order).
  virtual int16_t GetNativeSortInfo(int32_t RecordNo, std::span<uint8_t> SortInfo);
  virtual int32_t GetFirstRecordNo();
  virtual int32_t GetNextRecordNo(int32_t RecNo);
  virtual int32_t GetPrevRecordNo(int32_t RecNo);
  virtual int32_t GetLastRecordNo();
  // Puts a newly drawn record id into the buffer's record-id field.
  virtual int16_t SetAutoNum(TQdbRecordBytes RecBuffer);
  // Raises the stored next record id above the buffer's record id.
  virtual int16_t AdjustRecordId(TQdbConstRecordBytes RecBuffer);
  // Gives back a drawn record id.
  virtual void CancelAutoNum(int32_t RecordId);
  virtual int16_t ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer);
  // Fills a buffer as an empty new record; with Preset also draws the record id.
  virtual int16_t InitRecord(TQdbRecordBytes RecBuffer, bool Preset);
  // The new record number, or a negative code.
  virtual int32_t AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs);
  // Writes a changed record (OrigRecBuffer: its image before the change); here -187 (not
  // supported) and nothing changes.
  virtual int16_t ReplaceRecord(TQdbConstRecordBytes RecBuffer,
                                TQdbConstRecordBytes OrigRecBuffer,
                                const TQdbBlobDataList& Blobs, int32_t RecNo);
  virtual int16_t DeleteRecord(TQdbConstRecordBytes RecBuffer, int32_t RecNo);
  // Computes the calculated columns of a buffer for the given purposes.
  virtual int16_t BerechneFormeln(TQdbRecordBytes ARecordPtr,
                                  const TQdbCalculationPurposes& Purposes);
  virtual int32_t ReadNextRecordId();
  virtual int16_t WriteMemoString(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                                  const std::string& MemoStr);
  virtual int16_t WriteBlobData(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                                const std::string& BlobData);
  virtual int16_t WriteBlobDataWide(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                                    const std::u16string& BlobData);
  // The display text of the record with a record id (what link fields show).
  virtual int16_t DoGetLinkString(int32_t RecordId, std::u16string& Str);
  // The access path that serves a sort order, -1 when none.
  virtual TQdbSortNo FindIndex(const TQdbSortDef& IndexDef, TQdbIndexFindOptions Options,
                               bool& Reverse) = 0;
  // Number of a full-text index covering all the columns.
  virtual int16_t FindFtIndexNo(const TQdbColumnNoList& ColumnNos);
  // The stored name of an index given by a system or user name.
  virtual std::u16string GetRealIndexName(const std::u16string& IndexName);
  // Number of a full-text index by name, 0 when none.
  virtual int16_t GetFullTextIndexNo(const std::u16string& IndexName);
  virtual int16_t SearchFullText(const TQdbColumnNoList& Columns,
                                 const std::u16string& SearchExpression,
                                 TQdbFulltextResult& FulltextResult, int16_t Mode,
                                 TQdbProgressFunc ProgressFun);
  // Number of users that have the table open.
  virtual int16_t NetUsers();
  virtual int16_t CountReadLocks();
  virtual int16_t CountWriteLocks();
  // Detects a change made by another user; non-zero after the relation brought itself up
  // to date.
  virtual int16_t CheckUpdate();
  virtual int16_t EndRead();
  virtual int16_t EndUpgrade();
  virtual int16_t EndWrite();
  virtual int16_t EndExclusive();
  // Takes the edit lock of a record; -105 when another accessor than ExcludedAccessor
  // edits it.
  virtual int16_t CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor);
  virtual int16_t SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo);
  virtual int16_t EndEdit(int32_t RecordNo);
  // Adopts a change made by another user.
  virtual void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount);

  // --- Listener registry (registration order; a listener is registered once) ---

  void AddAccessor(IRelationListener* Accessor);
  void RemoveAccessor(IRelationListener* Accessor);
  int32_t GetCountAccessors() const { return int32_t(FClientAccessors.size()); }
  // 0-based; an index outside the list raises EListError.
  IRelationListener* GetClientAccessor(int32_t Idx) const;

  // --- Notifications: nothing while disabled, else every listener in registration order.
  // A listener removed during a notification is not called after its removal; one added
  // during it is first called by the next notification.

  void NotifyRecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo);
  void NotifyRecordChanged(int32_t RecordNo);
  void NotifyTableChanged();
  void NotifyRelationEmptied();
  // Disabling nests; the re-enabling that ends the outermost disabling sends one
  // NotifyTableChanged. Enabling while enabled does nothing.
  void EnableNotifications(bool Enabled);

  // Whether an index of that kind may be dropped: -34 for an automatic index, or for a
  // non-temporary one without rights bit 8; -116 when the relation is active and a listener
  // refuses; else 0.
  int16_t CanDropIndex(TQdbIndexNo IndexNo, TQdbIndexKind Kind);

  // The file-name part of TableName without an extension ".dat" or ".qdbt" (any case);
  // other extensions stay.
  static std::u16string CalcStdTableName(std::u16string_view TableName);

  // --- Field values in record buffers (QdbRelationFields.cpp) ---
  // A record buffer holds RecordSize bytes; each column's field lies at its Position in the
  // stored form of its type and the relation's level. Field numbers start at 1; a number of
  // no column raises EListError. The typed getters answer true when the field is not null
  // (a null field gives false and a zero value); the setters write null when Undefined.

  bool GetBoolean(TQdbConstRecordBytes Buffer, int16_t FieldNo, bool& Value);
  void SetBoolean(TQdbRecordBytes Buffer, int16_t FieldNo, bool Value, bool Undefined);
  bool GetUInt8(TQdbConstRecordBytes Buffer, int16_t FieldNo, uint8_t& Value);
  void SetUInt8(TQdbRecordBytes Buffer, int16_t FieldNo, uint8_t Value, bool Undefined);
  bool GetInt16(TQdbConstRecordBytes Buffer, int16_t FieldNo, int16_t& Value);
  void SetInt16(TQdbRecordBytes Buffer, int16_t FieldNo, int16_t Value, bool Undefined);
  bool GetInt32(TQdbConstRecordBytes Buffer, int16_t FieldNo, int32_t& Value);
  void SetInt32(TQdbRecordBytes Buffer, int16_t FieldNo, int32_t Value, bool Undefined);
  bool GetInt64(TQdbConstRecordBytes Buffer, int16_t FieldNo, int64_t& Value);
  void SetInt64(TQdbRecordBytes Buffer, int16_t FieldNo, int64_t Value, bool Undefined);
  bool GetDouble(TQdbConstRecordBytes Buffer, int16_t FieldNo, double& Value);
  void SetDouble(TQdbRecordBytes Buffer, int16_t FieldNo, double Value, bool Undefined);
  // Times in 100-ns units since midnight.
  bool GetTicks(TQdbConstRecordBytes Buffer, int16_t FieldNo, int64_t& Value);
  void SetTicks(TQdbRecordBytes Buffer, int16_t FieldNo, int64_t Value, bool Undefined);
  bool GetTimeStamp(TQdbConstRecordBytes Buffer, int16_t FieldNo, TQdbTimeStamp& Value);
  void SetTimeStamp(TQdbRecordBytes Buffer, int16_t FieldNo, const TQdbTimeStamp& Value,
                    bool Undefined);
  bool GetLink(TQdbConstRecordBytes Buffer, int16_t FieldNo, int32_t& Value);
  void SetLink(TQdbRecordBytes Buffer, int16_t FieldNo, int32_t Value, bool Undefined);
  bool GetGuid(TQdbConstRecordBytes Buffer, int16_t FieldNo, TGUID& Value);
  void SetGuid(TQdbRecordBytes Buffer, int16_t FieldNo, const TGUID& Value, bool Undefined);
  // 8-bit texts (code page 1252); a Char column holds one character (a blank for "").
  bool GetAnsiString(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::string& Value);
  void SetAnsiString(TQdbRecordBytes Buffer, int16_t FieldNo, std::string_view Value,
                     bool Undefined);
  bool GetWideString(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::u16string& Value);
  void SetWideString(TQdbRecordBytes Buffer, int16_t FieldNo, std::u16string_view Value,
                     bool Undefined);

  // The 32-bit block index of a memo, blob or wide-memo field (0: no data); 4 and 0.
  int16_t GetBlockIdx(TQdbConstRecordBytes Buffer, int16_t FieldNo, int32_t& BlockIdx);
  int16_t SetBlockIdx(TQdbRecordBytes Buffer, int16_t FieldNo, int32_t BlockIdx);
  // Without a record-id column: -1 (and RecordId -2147483648); else 4 and the id.
  int16_t GetRecordId(TQdbConstRecordBytes Buffer, int32_t& RecordId);
  // -1 without a record-id column; an id below 1 is stored as null; else 0.
  int16_t SetRecordId(TQdbRecordBytes Buffer, int32_t RecordId);
  // The record id of a record read under a read lock; -64 without a record-id column.
  int32_t ReadRecordId(int32_t RecordNo);

  // The field as a value of the column's type, converted to DataType; 0.
  int16_t GetValue(TQdbConstRecordBytes Buffer, int16_t FieldNo, TQdbDataValue& Value,
                   const TQdbDataType* DataType);
  // Writes a value of DataType into the field, converting it to the column's type; link
  // and relation columns take texts naming records of their linked relations. 0, or the
  // negated code (47 null for a non-nullable column, 50 unknown enumeration name, 44 type
  // mismatch, 81 out of the column's range, or what resolving a link text answered).
  int16_t PutValue(TQdbRecordBytes Buffer, int16_t FieldNo, const TQdbDataValue& DataValue,
                   const TQdbDataType* DataType);
  // PutValue that records a failure as the session's last error.
  int16_t SetValue(TQdbRecordBytes Buffer, int16_t FieldNo, const TQdbDataValue& Value,
                   const TQdbDataType* DataType);
  // Stores Value (of DataType) by the column type code; -81 when a number is out of the
  // field's range (nothing recorded); a null value clears the field.
  static int16_t WriteFieldValue(TQdbRecordBytes Buffer, int16_t ColumnType, int Position,
                                 const TQdbDataType* DataType, const TQdbDataValue& Value,
                                 int Level, bool HasNullByte, int Size);

  // A field as text: 1 when there is text (for Char and String whenever the field is not
  // null), else 0.
  int16_t GetAsStringA(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::string& S);
  int16_t GetAsStringW(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::u16string& S);
  // A field from text; -55 (recorded) when the text does not convert.
  int16_t SetAsStringA(TQdbRecordBytes Buffer, int16_t FieldNo, const std::string& S,
                       bool Undefined);
  int16_t SetAsStringW(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& S,
                       bool Undefined);
  // The field converted into the caller's Buffer by GenericType (0 native, 1 32-bit
  // integer, 2 64-bit float, 3 zero-terminated 8-bit text, 4 length-prefixed 8-bit text,
  // 5 zero-terminated UTF-16 text, 6 native of Int64 columns); Indicator 1 for a value, 0
  // for null. -14 (nothing recorded) when the conversion is not offered or Buffer is too
  // small.
  int16_t GetRecordField(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, int16_t GenericType,
                         std::span<uint8_t> Buffer, int16_t& Indicator);

  // The name of an enumeration value (from 1), empty outside the items; the value of a
  // name, 0 when unknown.
  std::u16string GetEnumString(int16_t FieldNo, int32_t Value);
  int32_t GetEnumValue(int16_t FieldNo, std::u16string_view Str);
  // The display text of the record with RecordId in the relation a link or relation column
  // names: -162 for another column, -88 when that relation is not open in the session, -64
  // when it has no record-id column.
  int16_t GetLinkInfo(int16_t FieldNo, int32_t RecordId, std::u16string& LinkInfo);
  // The record id of the record whose record-id key is Text, a record with that key
  // appended when none matches exactly: the id, or a negated code. The relation resolves
  // no texts by itself: -187.
  virtual int32_t FindOrAppendIdText(const std::u16string& Text);

  // Memo and blob data of a record's field through its block index (a block index of 0
  // gives 0 or nothing without asking).
  int32_t GetBlobLength(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo);
  int32_t GetMemoLength(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo);
  int16_t GetBlobType(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo);
  int16_t ReadBlobData(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, std::string& BlobData);
  int16_t ReadBlobDataWide(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo,
                           std::u16string& BlobData);
  int16_t ReadMemoString(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, std::string& MemoStr,
                         int32_t MaxLen, bool SupressCrLf);

  // The handle interface's description of a field.
  int16_t GetFieldSpec(int16_t FieldNo, TQdbFieldSpec& FieldSpec);
  static void ConvertColumnDefToFieldSpec(int16_t FieldNo, const TQdbColumnDef& ColumnDef,
                                          int16_t TableLevel, TQdbFieldSpec& FieldSpec);
  // Whether values of column type Kind can be matched with a column of ColumnType.
  static bool ColumnTypesCompatible(int16_t ColumnType, int16_t Kind);

  TQdbServices* Services() const { return FServices; }
  const std::u16string& StdName() const { return FStdName; }
  TQdbColumnDefs& ColumnDefs() { return FColumnDefs; }
  uint16_t Rights() const { return FRights; }
  void SetRights(uint16_t Rights) { FRights = Rights; }
  TQdbRltnIdx RltnIdx() const { return FRltnIdx; }
  void SetRltnIdx(TQdbRltnIdx RltnIdx) { FRltnIdx = RltnIdx; }
  int16_t RecordIdFieldNo() const { return FRecordIdFieldNo; }
  bool HasMemo() const { return FHasMemo; }
  bool HasBlob() const { return FHasBlob; }
  const TQdbCalculationPurposes& CalculationPurposes() const { return FCalculationPurposes; }

protected:
  // Raises EAbstractError naming an operation the relation does not implement.
  [[noreturn]] static void AbstractCall(const char* Operation);

  int32_t FNotificationDisableCount = 0;
  std::vector<IRelationListener*> FClientAccessors;
  TQdbServices* FServices;
  std::u16string FStdName;
  TQdbColumnDefs FColumnDefs;
  uint16_t FRights = 0;
  bool FUseEditLocks = true;
  int16_t FRecordIdFieldNo = 0;
  bool FHasMemo = false;
  bool FHasBlob = false;
  TQdbCalculationPurposes FCalculationPurposes;
  int16_t FLastIndexNo = -1;
  TQdbRltnIdx FRltnIdx = 0;

private:
  // Calls Call on every listener still registered, in registration order.
  template <class Call>
  void ForEachListener(Call call);
  // ForEachListener unless notifications are disabled.
  template <class Notify>
  void NotifyListeners(Notify notify);

  // Field values: the column of a field number, the failure records of PutValue.
  const TQdbColumnDef& FieldColumn(int16_t FieldNo) const;
  int16_t FieldError(int16_t Code, std::u16string_view Arg);
  // The record id the text names (the field holds it), or a negated code (the field null).
  int32_t PutLinkText(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& Str);
  int16_t PutRelationText(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& Str);
};
