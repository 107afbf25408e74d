#pragma once
// TQdbRelation: the abstract, table-like object on which cursors, accessors, the catalogue,
// the engine language and SQL work. The physical table, the virtual (alias) relation and the
// SQL result set implement its virtual operations; the relation itself keeps what all of
// them share: the column definitions and the information derived from them, the index slot
// count, the listener registry and its notifications.
//
// Conventions of the operations: most answer a TQdbEngineResult (success with a value, or
// the failure's engine code) or, for an index search, a TQdbIndexSearch; the 16-bit results
// still numeric are 0 or positive for success and the negated engine code for a failure.
// Record numbers are 1-based 32-bit numbers, field (column) numbers 1-based. An index item
// is the 32-bit little-endian record number followed by the key bytes; items travel as byte
// spans of the index's item size.
//
// "Abstract" operations have no body here: calling one on a relation that does not implement
// it raises EAbstractError naming the operation. The shared bodies of the column, name and
// index-slot logic are in QdbRelationColumns.cpp, those of index items, keys and their
// comparison in QdbRelationIndexes.cpp.
//
// A relation belongs to one session and is used on that session's thread. The lock levels
// entered through BeginRead to BeginExclusive are the table's multi-user locks and are left
// with the matching End... call.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/relations/QdbIntegrityRules.h"

class TQdbCheckDef;
class TQdbEncryption;
class TQdbFulltextResult;
class TQdbBookmarkList;
class TQdbRecordField;
class TQdbRecordPin;
class TQdbServices;
class TQdbSortDef;
class TQdbVirtualRelation;
class TvnFileSystem;
class TQdbDataType;
struct TQdbDataValue;
struct TQdbFieldSpec;
struct TQdbTimeStamp;
struct TGUID;

// An access path of a relation: an index number, or -1 for none.
using TQdbSortNo = int16_t;

// Rights bit that permits changing the relation's non-temporary indexes.
constexpr uint16_t kRightChangeIndexes = 8;

// What a relation tells its accessors. The relation keeps plain references: a listener
// removes itself (RemoveAccessor) before it goes away.
class TQdbRelation;

// The order of a relation's index items under one sort definition: the keys level by level,
// equal keys (Unique cleared) by record number. An index file keeps one compiled for its
// definition and its trees compare through TreeLess with it as their parameter: each level's
// type, null indicator, size and collation are read from the relation once, when the index
// file compiles the order, not at every comparison of a search. LessUnder is the same order
// for any definition, reading the levels as it goes (TQdbRelation::IndexLess). A calculated
// key reads its level at every comparison, as its calculation may be given after the
// definition.
class TQdbKeyOrder final : public TQdbCompiledOrder {
public:
  explicit TQdbKeyOrder(TQdbRelation& Relation) : FRelation(Relation) {}
  void Compile(const TQdbSortDef& Def) override;
  bool Less(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique, TStrCmpOptions Options) const;
  // Of an order of one ascending wide-text level under an operating-system locale: appends
  // to Key the bytes of the item's key (without its record number) whose byte order is this
  // order's order of keys (Options 0), equal keys exactly the same bytes, a null key first
  // (vnCollation's CollationKeyW). False (Key as it was) for any other order and for a text
  // with a zero character.
  bool AppendCollationKey(PQdbLongIndexInfo Item, std::string& Key) const;
  // The trees' comparison: Param is a compiled TQdbKeyOrder.
  static bool TreeLess(TQdbTreeItem X, TQdbTreeItem Y, bool& Unique, TStrCmpOptions Options, const void* Param);
  static bool LessUnder(TQdbRelation& Relation, PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique,
                        TStrCmpOptions Options, const TQdbSortDef& Def);
  // Whether the first level is a 32-bit number compared in place whose key bytes are its
  // column's field image as a record holds it (a number with any null indicator leading):
  // then FirstLevelRank ranks that level without an item being made.
  bool RanksFirstLevel() const;
  // The rank of the first level's bytes at Level (an item's key, or the field image of its
  // column; 4 bytes, 5 with a null indicator): two keys whose first levels rank apart lie in
  // the order of their ranks, a null first ascending and last descending; equal ranks are
  // equal first levels. Only where RanksFirstLevel.
  uint64_t FirstLevelRank(const uint8_t* Level) const;

  // A level as the comparison reads it.
  struct TLevel {
    int16_t ColumnType = 0;
    bool Descending = false;
    bool HasNull = false;
    // A 32-bit number of its full size, any null indicator leading: compared in place.
    bool Int32 = false;
    int32_t FieldSize = 0;
    TLocaleId LocaleId = 0;
    TStrCmpOptions Options = 0;
    // The system collation of a text level's locale and options, where the order compares
    // through it (a one-text order under a system locale; SystemCollation), else nullptr.
    const oslocale::TSharedCollator* Collator = nullptr;
  };

private:
  // The way Less compares items, chosen when the order compiles from the shape of its levels.
  enum class TPath : uint8_t {
    // Level by level through the comparison of fields.
    General,
    // A calculated key: its level read at every comparison (LessUnder).
    Calculated,
    // One 32-bit number level with a leading null indicator, or one without any (the key of
    // an id, a year, a link): the items compare as two ranks (TQdbNumberOrder::LevelRank), without a loop.
    NullableNumber,
    PlainNumber,
    // Several levels, every one a 32-bit number compared in place.
    Numbers,
    // One wide-text level, its null indicator leading or absent (the key of a title index):
    // the items compare by their texts without the general comparison's steps per level.
    Text,
  };
  bool GeneralLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique, TStrCmpOptions Options) const;
  bool NumbersLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique) const;
  bool TextLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique, TStrCmpOptions Options) const;

  TQdbRelation& FRelation;
  const TQdbSortDef* FDef = nullptr;
  int16_t FTableLevel = 0;
  std::vector<TLevel> FLevels;
  TPath FPath = TPath::General;
  // Of a key of number levels only: the first level descending, and the bytes of an item
  // that hold its record number and every level (shorter items take the general path, which
  // reports a damaged one).
  bool FFirstDescending = false;
  size_t FNumberItemSize = 0;
};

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
  // Opens the physical files and loads the definitions (called only by Open); success or
  // the recorded failure.
  virtual TQdbEngineResult DoOpen(bool Force);
  // Recomputes the derived column information from the column definitions.
  virtual void UpdateColumnInfo();
  // Closes the physical files and releases locks; success here.
  virtual TQdbEngineResult DoClose();
  // Sets up the index file object of a named index definition in a free slot: the slot as
  // the value.
  virtual TQdbEngineResult InitIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef);
  // Lowest index slot number: 0.
  virtual int16_t GetFirstIndexNo();
  // Highest index slot number in use, -1 when none.
  virtual int16_t GetLastIndexNo();
  virtual int16_t GetIndexCount();
  // The index file in a slot, nullptr for an empty slot.
  virtual TQdbIndexFile* GetIndexFile(TQdbIndexNo Index);
  // Lock levels; with Wait false a single try. Success, or the refused level's failure
  // (recorded as the session's last error).
  virtual TQdbEngineResult BeginRead(bool Wait);
  virtual TQdbEngineResult BeginUpgrade(bool Wait);
  virtual TQdbEngineResult BeginWrite(bool Wait);
  virtual TQdbEngineResult BeginExclusive();
  // Creates an index file for a definition and fills it from all records: the new index
  // number as the value; IndexFileExists or IndexAlreadyOpen when the name is already used.
  virtual TQdbEngineResult NewIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef, int32_t Capacity,
                                    TQdbProgressFunc ProgFun);
  // Takes an index out of the slots; the file is not touched.
  virtual void RemoveInd(TQdbIndexNo IndexNo);
  // File name of an index by table level.
  virtual std::u16string CalcIndexFileName(const std::u16string& IndexName);
  // Called after an index was added; does nothing here.
  virtual void IndexAdded();
  // File system that holds the index files of that kind: the session's lock file system
  // (nullptr without services).
  virtual TvnFileSystem* GetIndexFileSystem(TQdbIndexKind Kind);
  // Length of a blob in bytes.
  virtual TQdbEngineResult GetBlobLength(int16_t FieldNo, int32_t BlockIdx);
  // Length of a memo as read with CR LF line ends.
  virtual TQdbEngineResult GetMemoLength(int16_t FieldNo, int32_t BlockIdx);
  // At most MaxLen characters (all when MaxLen < 0); line ends as blanks when SupressCrLf.
  virtual TQdbEngineResult ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                                          std::string& MemoStr);
  // The blob's type: its first two bytes as a little-endian number (0 to 65535).
  virtual TQdbEngineResult GetBlobType(int16_t FieldNo, int32_t BlockIdx);
  virtual TQdbEngineResult ReadBlobData(int16_t FieldNo, int32_t BlockIdx, std::string& BlobData);
  virtual TQdbEngineResult ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, std::u16string& BlobData);
  // The order in which the record numbers run, nullptr when none.
  virtual TQdbSortDef* GetNativeSortDef();
  // This relation as a virtual relation (shown under a second name), nullptr for any other:
  // the catalogue asks it of every slot while closing a statement's tables, where a cast
  // across the relation classes would cost many times more.
  virtual TQdbVirtualRelation* AsVirtualRelation() { return nullptr; }
  // Whether a name denotes this relation: never unless the name's standard form
  // (CalcStdTableName) is the relation's (HasStdName); an override may refuse more.
  virtual bool IsSameTableName(const std::u16string& TableName);
  // Whether a standard table name (CalcStdTableName) is this relation's: a name made standard
  // once (with its fingerprint) is asked of many relations without making it again.
  bool HasStdName(const TBuiltInName& StdName) const { return FStdName.Same(StdName); }
  // Analyses the storage and writes the findings into ReportRelation.
  virtual TQdbEngineResult Check(TQdbRelation* ReportRelation, TQdbProgressFunc ProgFun);
  // Whether deleting a record removes its slot.
  virtual bool CanRealDelete();
  // Opens only far enough to convert the relation: sets StdName from FullName; success.
  virtual TQdbEngineResult OpenForTranslate();
  // Prepares an opened relation for use: the condition of every check constraint is
  // prepared for this relation (engine errors meanwhile are ignored); success.
  virtual TQdbEngineResult Setup(bool Force);
  // DoClose, whose result it answers; the definitions and the work record are dropped
  // whatever DoClose answered (a table closes its files also when its last flush fails).
  virtual TQdbEngineResult Close();
  // Counterpart of OpenForTranslate; success.
  virtual TQdbEngineResult CloseForTranslate();
  // Removes all records: their count as the value.
  virtual TQdbEngineResult ClearDat();
  // Writes the modified pages of all files.
  virtual TQdbEngineResult Flush(bool NewFileSize);
  // Discards page changes not yet flushed.
  virtual void Undo();
  // Directory against which the blob file references of a field are resolved.
  virtual std::u16string GetBlobBaseDir(int16_t FieldNo);
  // The table and column a field comes from.
  virtual TQdbEngineResult GetBaseField(int16_t AFieldNo, std::u16string& TableName,
                                        std::u16string& ColumnName);
  // Expected number of records (sizes new index files).
  virtual int32_t GetCapacity();
  // Column number of a name, 0 when none.
  virtual int16_t FindColumn(const std::u16string& S, bool CaseSensitive);
  // File name of the link table of a relation column.
  virtual std::u16string CalcRelTableFileName(const std::u16string& RelFieldName);
  // Stored name of a field: its column name here; empty for a number outside the columns.
  virtual std::u16string GetPhysicalColumnName(int16_t AFieldNo);
  // One of the five work buffers of an index, the index opened first.
  virtual std::span<uint8_t> GetIndexWorkInfo(TQdbSortNo AccessId, int32_t WorkInfoIndex);
  virtual void MoveIndex(TQdbIndexNo IndexNoFrom, TQdbIndexNo IndexNoTo);
  // The index walks: what the index found into Value (the first or last item, or the one
  // after or before Value's), none, or the failure; a step (next, previous) also answers
  // that Value's item is no longer in the tree.
  virtual TQdbIndexSearch FindFirstIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value);
  // The item SearchInfo names, or the one after it, into FoundInfo (Found); None when no
  // item follows; NoSuitableIndex (recorded) for the native order. Searched at the read
  // level, as the walks below are (IndexCorrupt for an index that cannot be opened).
  virtual TQdbIndexSearch FindSortInfo(TQdbSortNo AccessId, std::span<const uint8_t> SearchInfo,
                                       std::span<uint8_t> FoundInfo);
  virtual TQdbIndexSearch FindNextIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value);
  // FindNextIndexInfo, and when it found an item the items after it that the index hands
  // over at little cost in Following (room for whole items of Value's size), Count of them; a
  // relation without such a walk hands over none.
  virtual TQdbIndexSearch FindNextIndexRun(TQdbIndexNo IndexNo, std::span<uint8_t> Value,
                                           std::span<uint8_t> Following, int32_t& Count);
  virtual TQdbIndexSearch FindLastIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value);
  virtual TQdbIndexSearch FindPrevIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value);
  // The native-order item of a record; FeatureNotSupported here (no native order).
  virtual TQdbEngineResult GetNativeSortInfo(int32_t RecordNo, std::span<uint8_t> SortInfo);
  virtual int32_t GetFirstRecordNo();
  virtual int32_t GetNextRecordNo(int32_t RecNo);
  virtual int32_t GetPrevRecordNo(int32_t RecNo);
  virtual int32_t GetLastRecordNo();
  // Puts a newly drawn record id into the buffer's record-id field.
  virtual TQdbEngineResult SetAutoNum(TQdbRecordBytes RecBuffer);
  // Raises the stored next record id above the buffer's record id.
  virtual TQdbEngineResult AdjustRecordId(TQdbConstRecordBytes RecBuffer);
  // Gives back a drawn record id.
  virtual void CancelAutoNum(int32_t RecordId);
  // Success, or the failure (RecordNotFound for a number of no record).
  virtual TQdbEngineResult ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer);
  // The Size bytes from Offset of the record (its fields there) in place in the page cache,
  // held by Pin (QdbRecordPin.h), for a reader that holds the relation's read level and only
  // reads them; empty where the relation cannot give them so (nothing of this kind can):
  // ReadRecord reads a copy then.
  virtual TQdbConstRecordBytes ReadRecordInPlace(int32_t RecNo, size_t Offset, size_t Size, TQdbRecordPin& Pin);
  // Starts the byte at Offset of each record on its way to the processor's cache, for a
  // reader at the relation's read level that will read them in place soon (a hint: nothing
  // changes). Several at once cost one visit of the page cache.
  virtual void PrefetchRecords(std::span<const int32_t> RecNos, size_t Offset) {}
  // Fills a buffer as an empty new record; with Preset also draws the record id.
  virtual TQdbEngineResult InitRecord(TQdbRecordBytes RecBuffer, bool Preset);
  // Success with the new record number, or the failure.
  virtual TQdbEngineResult AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs);
  // Writes a changed record (OrigRecBuffer: its image before the change); here
  // FeatureNotSupported and nothing changes.
  virtual TQdbEngineResult ReplaceRecord(TQdbConstRecordBytes RecBuffer, TQdbConstRecordBytes OrigRecBuffer,
                                         const TQdbBlobDataList& Blobs, int32_t RecNo);
  // Deletes record RecNo (its image is read where one is needed).
  virtual TQdbEngineResult DeleteRecord(int32_t RecNo);
  // Computes the calculated columns of a buffer for the given purposes.
  virtual TQdbEngineResult BerechneFormeln(TQdbRecordBytes ARecordPtr, const TQdbCalculationPurposes& Purposes);
  // The next record id the relation will draw, as the value.
  virtual TQdbEngineResult ReadNextRecordId();
  virtual TQdbEngineResult WriteMemoString(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::string& MemoStr);
  virtual TQdbEngineResult WriteBlobData(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::string& BlobData);
  virtual TQdbEngineResult WriteBlobDataWide(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                                             const std::u16string& BlobData);
  // The display text of the record with a record id (what link fields show); RecordNotFound,
  // not recorded and Str left as it is, for an id without a record.
  virtual TQdbEngineResult DoGetLinkString(int32_t RecordId, std::u16string& Str);
  // The access path that serves a sort order, -1 when none.
  // Here: 100 (the native order) when Options hold tifoIncludeSpecial and the native sort
  // definition covers IndexDef, else -1.
  virtual TQdbSortNo FindIndex(const TQdbSortDef& IndexDef, TQdbIndexFindOptions Options,
                               bool& Reverse);
  // Number of a full-text index covering all the columns.
  virtual int16_t FindFtIndexNo(const TQdbColumnNoList& ColumnNos);
  // The stored name of an index given by a system or user name.
  virtual std::u16string GetRealIndexName(const std::u16string& IndexName);
  // Number of a full-text index by name, 0 when none.
  virtual int16_t GetFullTextIndexNo(const std::u16string& IndexName);
  virtual TQdbEngineResult SearchFullText(const TQdbColumnNoList& Columns,
                                          const std::u16string& SearchExpression,
                                          TQdbFulltextResult& FulltextResult, int16_t Mode,
                                          TQdbProgressFunc ProgressFun);
  // Number of users that have the table open, and the depths of this session's read and
  // write levels: counts, never failures.
  virtual uint16_t NetUsers();
  virtual uint16_t CountReadLocks();
  virtual uint16_t CountWriteLocks();
  // The relation whose lock counts and index files are this one's: a view answers its base
  // relation, so a reader asking for every row goes there at once.
  virtual TQdbRelation& StoredRelation() { return *this; }
  // Detects a change made by another user: success with 1 after the relation brought itself
  // up to date, with 0 when nothing changed.
  virtual TQdbEngineResult CheckUpdate();
  virtual TQdbEngineResult EndRead();
  virtual TQdbEngineResult EndUpgrade();
  virtual TQdbEngineResult EndWrite();
  virtual TQdbEngineResult EndExclusive();
  // Takes the edit lock of a record; RecordBeingEdited when another accessor than
  // ExcludedAccessor edits it.
  virtual TQdbEngineResult CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor);
  virtual TQdbEngineResult SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo);
  virtual TQdbEngineResult EndEdit(int32_t RecordNo);
  // Adopts a change made by another user.
  virtual void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount);

  // --- Columns, names and index slots (QdbRelationColumns.cpp) ---

  // Access numbers of a relation's native order.
  static constexpr TQdbSortNo kNativeOrder = 100;

  // Clears IsRelFile, then DoOpen; a failure closes again. On success StdName is set from
  // FullName and the linked table of every link or relation column is reduced to its
  // standard name.
  TQdbEngineResult Open(bool Force);
  int16_t GetColumnCount() const { return int16_t(FColumnDefs.GetCount()); }
  // Column numbers from 1; a number outside the columns raises EListError.
  TQdbColumnDef* GetColumnDef(int16_t ColumnNo) const { return FColumnDefs.GetColumnDef(ColumnNo - 1); }
  int16_t GetDataType(int16_t FieldNo) const { return GetColumnDef(FieldNo)->GetColumnType(); }
  std::u16string GetFieldName(int16_t FieldNo) const;
  int32_t GetFieldPos(int16_t FieldNo) const;
  int16_t GetFieldSize(int16_t FieldNo) const;
  bool GetHasNullByte(int16_t FieldNo) const;
  bool GetCalculated(int16_t FieldNo) const;
  bool IsOptionSet(int16_t FieldNo, uint32_t Option) const;
  // LinkedTable of a link or relation column, else empty.
  std::u16string GetLinkedTableName(int16_t FieldNo) const;
  void ColumnDefChanged() { FColumnDefs.ColumnDefChanged(); }
  // False for Memo, Blob, Relation and WideMemo.
  static bool CanIndexColumnType(int16_t ColumnType);
  bool HasCalculationPurpose(const TQdbCalculationPurposes& Purposes) const;
  bool HasRecordId() const { return FRecordIdFieldNo > 0; }
  // The record-id column's index definition text, empty without one.
  std::u16string IdIndexExpression() const;
  bool IdUnique() const;

  // Above level 5: TableStdName without extension + "!rel_" + column + ".qdbt"; else the
  // column name + ".rel".
  static std::u16string CalcRelTableFileName(std::u16string_view TableStdName,
                                             std::u16string_view RelationColumnName,
                                             int16_t Level);
  // Names of the system indexes: -3 primary, -2 record id, -1 record number by id, 1 to 9
  // the link indexes.
  std::u16string GetSysIndexName(int No);
  // "tmp%.3d" from level 4, "<table>.$%.2d" below; TempIndexNumber reads n back (0: none).
  std::u16string CalcTempIndexName(int n);
  int TempIndexNumber(std::u16string_view Name);
  TQdbIndexKind GetIndexKind(std::u16string_view IndexName);
  // -1, -2, -3 or 1 to 9 for a system index name, else kNoSysIndex.
  static constexpr int kNoSysIndex = -9999;
  int SysIndexNameToNo(std::u16string_view Name);
  // The slot of an index by name as the value; IndexNotFoundOrInvalid (recorded) when there
  // is none.
  TQdbEngineResult GetIndexNo(const std::u16string& IndexName);
  // The slot of a system index type (0: -1).
  TQdbIndexNo GetSysIndexNo(int IndexType);
  // The first empty slot (50 from level 4, 15 below), -1 when all are used.
  TQdbIndexNo FindFreeIndexSlot();
  // The definition of a system index; nullptr when the relation has none of that number.
  std::unique_ptr<TQdbSortDef> CreateSysIndexDef(int No);
  int32_t GetMaxIndexExpressionLength();
  int16_t GetMaxIndLevelCount();
  int32_t GetMaxIndSize();

  // Opens the slot's index when it is not open; whether it is open afterwards.
  bool CheckIndexOpen(TQdbIndexNo IndexNo, bool CheckSize);
  // The same raising the silent EQdbEngine 9999 when it cannot be opened.
  void CheckIndexOpen(TQdbIndexNo IndexNo);
  // The same raising why it cannot be opened: 115 for a file that refuses write access,
  // else 95 (the index is damaged and must be built again).
  void RequireIndexOpen(TQdbIndexNo IndexNo);
  // Lazy open: a lost index answers IndexCorrupt; a missing or inconsistent automatic index
  // is built again; a failure marks the index lost.
  TQdbEngineResult OpenIndex(TQdbIndexNo IndexNo);
  // Parses the definition text and creates the index: the new slot as the value.
  TQdbEngineResult CreateIndex(const std::u16string& IndexName, const std::u16string& DefinitionText,
                               bool Unique, int32_t Capacity, TQdbProgressFunc ProgFun);
  TQdbEngineResult CreateIndex(const TQdbSortDef& IndexDef, int32_t Capacity, TQdbProgressFunc ProgFun);
  // Under the first free name tmp001 ... tmp099: the new slot as the value, or the failure
  // (IndexFileExists or IndexAlreadyOpen when every name is taken).
  TQdbEngineResult CreateTempIndex(std::unique_ptr<TQdbSortDef> IndexDef);
  // Builds an index file's content from every record: a new file (Repair false) or the
  // open one emptied first. The file is closed afterwards.
  TQdbEngineResult ErzeugeIndexFile(TQdbIndexNo IndexNo, int32_t Capacity, bool Repair, TQdbProgressFunc ProgFun);
  // Closes the index, takes it out of its slot and deletes its file.
  void DropIndexFile(TQdbIndexNo IndexNo);
  // Drops the temporary indexes nobody uses and the lost automatic ones; false when there
  // was none or exclusive use was refused.
  bool DropTempIndexes();

  TQdbEngineResult WaitRead() { return BeginRead(true); }
  TQdbEngineResult WaitUpgrade() { return BeginUpgrade(true); }
  TQdbEngineResult WaitWrite() { return BeginWrite(true); }
  TQdbEngineResult CheckRead() { return BeginRead(false); }
  TQdbEngineResult CheckUpgrade() { return BeginUpgrade(false); }
  TQdbEngineResult CheckWrite() { return BeginWrite(false); }
  TQdbEngineResult CheckExclusive() { return BeginExclusive(); }
  // An engine error for the caller to raise (NonCritical without arguments: already recorded).
  static EQdbEngine CreateEngineError(TQdbEngineCode Code,
                                      std::initializer_list<FormatArg> Args = {});
  // Records the error as the session's last error; the failure of NonCritical.
  TQdbEngineResult FailWithError(TQdbEngineCode Code, std::initializer_list<FormatArg> Args = {});
  // Records the error as the session's last error (when there is a session) and answers it.
  TQdbEngineResult RecordFailure(TQdbEngineCode Code, std::initializer_list<FormatArg> Args = {});
  TQdbEngineResult RecordFailure(const EQdbEngine& Error);

  TQdbIndexNo InrIndexNo() const { return FInrIndexNo; }
  TQdbIndexNo IdIndexNo() const { return FIdIndexNo; }
  TQdbIndexNo PrimIndexNo() const { return FPrimIndexNo; }

  // --- Index items, keys and their comparison (QdbRelationIndexes.cpp) ---

  // A new definition from its definition text: "(" source ")" is a calculated key, anything
  // else a column list; nullptr and the failure when it cannot be completed.
  TQdbEngineResult CalcIndexDefinition(const std::u16string& DefinitionText, bool Unique,
                                       std::unique_ptr<TQdbSortDef>& IndexDef);
  // Completes a definition against the columns: levels, flags and item size; fails (recorded)
  // with InvalidIndexSpecification, TooManyIndexLevels or the code of a failing calculation.
  TQdbEngineResult CalcIndexDefinition(TQdbSortDef& IndexDef);
  // Forces an indexable result type onto a calculation; false when it cannot be indexed.
  bool AdjustCalculatedKeyType(TQdbCalculation& Calculation);
  // Validates a definition read from a file against the columns (errors recorded).
  bool CheckIndexDefinition(const TQdbSortDef& IndexDefinition);
  std::u16string CalcIndexSpecification(const TQdbSortDef& IndexDef, bool Readable,
                                        bool FieldNumbers, int WithSize, bool Reverse);
  std::u16string GetIndexSpecification(TQdbIndexNo IndexNo, bool Readable, bool FieldNumbers,
                                       int WithSize, bool Reverse);
  // Builds the item of a record: the record number and the key; answers the key length in
  // bytes. It cannot fail by its answer: a field that does not fit the record, a calculation
  // that fails or a link table that cannot be reached raises its EQdbEngine.
  size_t CalcIndexInfo(TQdbConstRecordBytes RecBuffer, const TQdbSortDef& IndexDef,
                       int32_t RecordNo, TQdbLongIndexInfo IndexInfo);
  void CalcRecordIdIndexInfo(int32_t RecordId, int32_t RecordNo, TQdbLongIndexInfo IndexInfo);
  // The item CalcIndexInfo builds for a record whose column holds Value, where the index has
  // one level, a 32-bit whole-number column: made from the value alone, without a record
  // (a prepared look-up's key). False, with nothing written, for any other index.
  bool CalcInt32IndexInfo(const TQdbSortDef& IndexDef, int32_t Value, int32_t RecordNo, TQdbLongIndexInfo IndexInfo);
  // An item from a text of level values separated by Separator; missing levels take the
  // extreme value the record number asks for (see the implementation). Fails with
  // InconsistentIndexDefinition when the index cannot be opened, InvalidParameterValue
  // (recorded) for a text that is no value of its level.
  TQdbEngineResult StringToIndex(TQdbIndexNo IndexNo, const std::u16string& Str, int32_t RecordNo,
                                 char16_t Separator, TQdbLongIndexInfo IndexInfo);
  // Writes the key of an item of the index back into the fields of its levels in Buffer,
  // the inverse of CalcIndexInfo: a prefix text level gives its field the characters it
  // holds, a level of a link table its field the linked record's id, and a field whose null
  // indicator the key does not keep (level 3 and below) is marked present. A calculated key
  // writes nothing. Fails with InconsistentIndexDefinition when the index cannot be opened,
  // with the code (recorded) of a key that does not fit its fields.
  TQdbEngineResult WriteIndexInfo(TQdbIndexNo IndexNo, PQdbLongIndexInfo IndexInfo, TQdbRecordBytes Buffer);
  // Makes a range bound of an item whose first LevelCount levels are given: every later
  // level becomes its type's minimum when its descending flag equals Upper, else its
  // maximum, and the item is built again (through the work record) keeping its record
  // number. Fails with InconsistentIndexDefinition when the index cannot be opened, or the
  // code of a refused value.
  TQdbEngineResult CompleteIndexInfo(TQdbLongIndexInfo IndexInfo, TQdbIndexNo IndexNo, int LevelCount,
                                     bool Upper);
  // A range bound: for an index access an item (record number 1 for the first bound,
  // 2147483647 for the last), else the text read as a record number (InvalidNumber, recorded,
  // when it is none).
  TQdbEngineResult CalcRangeInfo(bool IndexAccess, TQdbIndexNo IndexNo, const std::u16string& IndStr,
                                 TQdbLongIndexInfo IndexInfo, char16_t Separator, bool First);
  // The key of a record as text; empty when the index cannot be opened.
  std::u16string IndString(TQdbConstRecordBytes RecBuffer, TQdbIndexNo IndexNo);
  // The value of FieldNo taken from an item of the index (a level of the field's full size);
  // false when there is none, the index cannot be opened, or a level-3 column has a null byte.
  bool GetValueFromIndex(TQdbIndexNo IndexNo, PQdbLongIndexInfo IndexInfo, int16_t FieldNo,
                         TQdbDataValue& Value);
  // As GetValueFromIndex, but Ref becomes a reference (of the column's type) to the field's
  // bytes inside IndexInfo, which must outlive its use.
  bool ReferToIndexField(TQdbIndexNo IndexNo, PQdbLongIndexInfo IndexInfo, int16_t FieldNo,
                         TQdbDataValue& Ref);
  // The 1-based level holding FieldNo at its full size and its key offset; 0 (Pos -1) when
  // none or the index cannot be opened.
  int16_t FindIndexField(int16_t FieldNo, TQdbIndexNo IndexNo, int32_t& Pos);
  // Compares two field values of a column type (see the implementation).
  int CompareFields(PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2, int16_t DataType,
                    int32_t DataSize1, int32_t DataSize2, int32_t FieldSize, bool HasNullByte,
                    TLocaleId LocaleId, TStrCmpOptions Options);
  // The order of items: keys level by level, equal keys (Unique cleared) by record number.
  bool IndexLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique,
                 TStrCmpOptions Options, const TQdbSortDef& IndexDef);
  // Gives the index file (closed) this relation's order of items, compiled for its definition.
  void UseIndexOrder(TQdbIndexFile& Index);
  // The number of leading levels on which two items agree.
  int FindSortKeyDiff(PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2, const TQdbSortDef& SortDef);
  bool IsSameIndexKey(PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2, const TQdbSortDef& IndexDef);
  bool IsSameIndexInfo(PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2, const TQdbSortDef& IndexDef);
  // True when every level's field is null in the record.
  bool IsSortInfoNull(TQdbConstRecordBytes RecordPtr, const TQdbSortDef& SortDef);
  // Whether TestIndexInfo lies outside the given bounds (false when the index cannot be
  // opened).
  bool TestFilterRange(TQdbIndexNo IndexNo, PQdbLongIndexInfo RangeLowerIndexInfo,
                       PQdbLongIndexInfo RangeUpperIndexInfo, PQdbLongIndexInfo TestIndexInfo,
                       TStrCmpOptions Options);
  // The number of the record whose key equals RecBuffer's (0 none), or what the index search
  // answered; the index must be open.
  TQdbEngineResult LocateRecord(TQdbConstRecordBytes RecBuffer, TQdbIndexNo IndexNo);
  // The record number of a record id (0 none), or what the search of the record-id index
  // answered.
  TQdbEngineResult FindRecordId(int32_t RecordId);
  // Parses SortOrder and finds an access path (its number); NoSuitableIndex when none.
  TQdbEngineResult FindIndex(const std::u16string& SortOrder, TQdbIndexFindOptions Options, bool& Reverse);
  // The record id of the record an id text (the id index's level values separated by ",")
  // finds (0 for none); MatchKind 2 for an equal key, 1 for the following record, 0 for none.
  // Fails with NoRecordIdColumn without a record-id index, RecordNotFound for a text that is
  // no key (both recorded).
  TQdbEngineResult FindIdInfo(const std::u16string& IdInfo, int& MatchKind);
  // Orders the live entries of Bookmarks by an index expression; the last read result.
  TQdbEngineResult SortBookmarks(const std::u16string& IndexExpression, TQdbBookmarkList& Bookmarks);
  // Inserts RecNo into Bookmarks (compressed first) at its place in the order of an index.
  void InsertRecordIntoBookmarks(int32_t RecNo, TQdbBookmarkList& Bookmarks, TQdbIndexNo IndexNo);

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

  // Whether an index of that kind may be dropped: PermissionNotGranted for an automatic
  // index, or for a non-temporary one without rights bit 8; IndexInUse when the relation is
  // active and a listener refuses; else success (nothing recorded).
  TQdbEngineResult CanDropIndex(TQdbIndexNo IndexNo, TQdbIndexKind Kind);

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

  // The 32-bit block index of a memo, blob or wide-memo field (0: no data).
  void GetBlockIdx(TQdbConstRecordBytes Buffer, int16_t FieldNo, int32_t& BlockIdx);
  void SetBlockIdx(TQdbRecordBytes Buffer, int16_t FieldNo, int32_t BlockIdx);
  // Whether the relation has a record-id column: without one RecordId is -2147483648 (and
  // nothing is stored); an id below 1 is stored as null.
  bool GetRecordId(TQdbConstRecordBytes Buffer, int32_t& RecordId);
  bool SetRecordId(TQdbRecordBytes Buffer, int32_t RecordId);
  // The record id of a record read under a read lock (0 for a null id); NoRecordIdColumn
  // without a record-id column, or what the lock or the read answered.
  TQdbEngineResult ReadRecordId(int32_t RecordNo);

  // The field as a value of the column's type, converted to DataType.
  void GetValue(TQdbConstRecordBytes Buffer, int16_t FieldNo, TQdbDataValue& Value,
                const TQdbDataType* DataType);
  // Writes a value of DataType into the field, converting it to the column's type; link
  // and relation columns take texts naming records of their linked relations. Success, or
  // DoesNotAcceptNull, UnknownIdentifier (an enumeration name), TypeMismatch,
  // ValueExceedsTypeRange (not recorded), or what resolving a link text answered.
  TQdbEngineResult PutValue(TQdbRecordBytes Buffer, int16_t FieldNo, const TQdbDataValue& DataValue,
                            const TQdbDataType* DataType);
  // PutValue that records a failure as the session's last error.
  TQdbEngineResult SetValue(TQdbRecordBytes Buffer, int16_t FieldNo, const TQdbDataValue& Value,
                            const TQdbDataType* DataType);

  // A field as text: true when there is text (for Char and String whenever the field is not
  // null).
  bool GetAsStringA(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::string& S);
  bool GetAsStringW(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::u16string& S);
  // A field from text; NumberExpected (recorded) when the text does not convert.
  TQdbEngineResult SetAsStringA(TQdbRecordBytes Buffer, int16_t FieldNo, const std::string& S,
                                bool Undefined);
  TQdbEngineResult SetAsStringW(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& S,
                                bool Undefined);
  // The field converted into the caller's Buffer by GenericType (0 native, 1 32-bit
  // integer, 2 64-bit float, 3 zero-terminated 8-bit text, 4 length-prefixed 8-bit text,
  // 5 zero-terminated UTF-16 text, 6 native of Int64 columns); Indicator 1 for a value, 0
  // for null. NotADataField (nothing recorded) when the conversion is not offered or Buffer
  // is too small.
  TQdbEngineResult GetRecordField(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, int16_t GenericType,
                                  std::span<uint8_t> Buffer, int16_t& Indicator);

  // The name of an enumeration value (from 1), empty outside the items; the value of a
  // name, 0 when unknown.
  std::u16string GetEnumString(int16_t FieldNo, int32_t Value);
  int32_t GetEnumValue(int16_t FieldNo, std::u16string_view Str);
  // The display text of the record with RecordId in the relation a link or relation column
  // names (all recorded): DataFieldNotOfRequiredType for another column, TableNotFound when
  // that relation is not open in the session, NoRecordIdColumn when it has no record-id column.
  TQdbEngineResult GetLinkInfo(int16_t FieldNo, int32_t RecordId, std::u16string& LinkInfo);
  // The record id of the record whose record-id key is Text (FindIdInfo); when none matches
  // exactly, a new record (InitRecord with its id drawn) gets the key's values and is
  // appended. Success with the id, or NoRecordIdColumn without a record-id index,
  // RecordNotFound for a text that is no key, or what the append answered (a drawn id is then
  // given back).
  TQdbEngineResult FindOrAppendIdText(const std::u16string& Text);

  // Memo and blob data of a record's field through its block index (a block index of 0
  // gives 0 or nothing without asking).
  TQdbEngineResult GetBlobLength(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo);
  TQdbEngineResult GetMemoLength(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo);
  TQdbEngineResult GetBlobType(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo);
  TQdbEngineResult ReadBlobData(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, std::string& BlobData);
  TQdbEngineResult ReadBlobDataWide(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, std::u16string& BlobData);
  TQdbEngineResult ReadMemoString(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, std::string& MemoStr,
                                  int32_t MaxLen, bool SupressCrLf);

  // The handle interface's description of a field.
  void GetFieldSpec(int16_t FieldNo, TQdbFieldSpec& FieldSpec);
  static void ConvertColumnDefToFieldSpec(int16_t FieldNo, const TQdbColumnDef& ColumnDef,
                                          int16_t TableLevel, TQdbFieldSpec& FieldSpec);
  // Whether values of column type Kind can be matched with a column of ColumnType.
  static bool ColumnTypesCompatible(int16_t ColumnType, int16_t Kind);

  // Kept by the implementor and the catalogue: the relation is the link table of a relation
  // column (Open clears it; the opened table sets it), it has link or relation columns the
  // catalogue resolved, it is a temporary table (deleted instead of closed), and the
  // relations its link columns point to.
  bool IsRelFile = false;
  bool HasLinkField = false;
  bool Temporary = false;
  TQdbRltnIdxSet DirectLinkSet;
  // The relations whose records this relation shows (a table: itself).
  const TQdbRltnIdxSet& BaseRelations() const { return FBaseRelations; }

  TQdbServices* Services() const { return FServices; }
  // The foreign-key rules the catalogue bound (nullptr: none); not owned.
  IQdbIntegrityRules* IntegrityRules() const { return FIntegrityRules; }
  void SetIntegrityRules(IQdbIntegrityRules* Rules) { FIntegrityRules = Rules; }
  const std::u16string& StdName() const { return FStdName.Text(); }
  TQdbColumnDefs& ColumnDefs() { return FColumnDefs; }
  // The column definitions' stamp (TQdbColumnDefs::Stamp).
  uint64_t ColumnDefsStamp() const { return FColumnDefs.Stamp(); }
  uint16_t Rights() const { return FRights; }
  void SetRights(uint16_t Rights) { FRights = Rights; }
  // Switches the record edit locks of the relation on or off.
  void ActivateEditLocks(bool Value) { FUseEditLocks = Value; }
  TQdbRltnIdx RltnIdx() const { return FRltnIdx; }
  void SetRltnIdx(TQdbRltnIdx RltnIdx) { FRltnIdx = RltnIdx; }
  int16_t RecordIdFieldNo() const { return FRecordIdFieldNo; }
  bool HasMemo() const { return FHasMemo; }
  bool HasBlob() const { return FHasBlob; }
  const TQdbCalculationPurposes& CalculationPurposes() const { return FCalculationPurposes; }

protected:
  // Raises EAbstractError naming an operation the relation does not implement.
  [[noreturn]] static void AbstractCall(const char* Operation);
  // Opens or closes an index file (`change`). A table whose files another thread flushes
  // runs it under the lock that flush takes, so that no flush reads a file half opened.
  virtual void ChangeIndexFile(const std::function<void()>& change) { change(); }
  void SetStdName(std::u16string Name) { FStdName = TBuiltInName(std::move(Name)); }

  int32_t FNotificationDisableCount = 0;
  std::vector<IRelationListener*> FClientAccessors;
  TQdbServices* FServices;
  IQdbIntegrityRules* FIntegrityRules = nullptr;
  TQdbColumnDefs FColumnDefs;
  uint16_t FRights = 0;
  bool FUseEditLocks = true;
  int16_t FRecordIdFieldNo = 0;
  bool FHasMemo = false;
  bool FHasBlob = false;
  TQdbCalculationPurposes FCalculationPurposes;
  int16_t FLastIndexNo = -1;
  TQdbRltnIdx FRltnIdx = 0;
  TQdbRltnIdxSet FBaseRelations;
  // Index slots and the bulk build (QdbRelationColumns.cpp).
  std::vector<uint8_t> FRecBuffer;  // the relation's work record
  TQdbIndexNo FInrIndexNo = -1;
  TQdbIndexNo FIdIndexNo = -1;
  TQdbIndexNo FPrimIndexNo = -1;
  // Key bytes one sorted batch of a bulk build collects before its items go to the tree.
  int64_t FBulkBatchBytes = 41943040;

private:
  struct TBulkState;
  TBuiltInName FStdName;
  // Sorts the items (offset and size in Arena) by IndexLess under Def.
  void SortIndexItems(const std::vector<uint8_t>& Arena,
                      std::vector<std::pair<size_t, uint32_t>>& Items, const TQdbSortDef& Def);
  // Prepares a calculated key's calculation for this relation with its stored key type.
  void PrepareKeyCalculation(TQdbSortDef& IndexDef);
  // The relation a link-table level's column names (EQdbEngine 36 when it is not open), and
  // where the level's record id lies in the link table's record.
  TQdbRelation& LinkTableLevelRelation(const TQdbColumnDef& Column);
  static size_t LinkTableIdOffset(const TQdbSortItem& Item);
  // Delivers the next item of a bulk build in key order, batch by batch.
  bool GetBulkIndexItem(TBulkState& State, TQdbLongIndexInfo Item, int32_t& ItemSize);
  // Encodes a column's field image as level LevelIndex (from 1) of a key at Key; answers
  // the level's used bytes.
  int32_t EncodeKeyLevel(std::span<const uint8_t> Field, const TQdbColumnDef& Column,
                         const TQdbSortDef& SortDef, int LevelIndex, std::span<uint8_t> Key);
  // The value of a calculated key at Key as its result type, bounded by Key.
  const TQdbDataType* CalculatedKeyType(const TQdbSortDef& SortDef, std::span<uint8_t> Key,
                                        TQdbDataValue& Value);

  // Calls Call on every listener still registered, in registration order.
  template <class Call>
  void ForEachListener(Call call);
  // ForEachListener unless notifications are disabled.
  template <class Notify>
  void NotifyListeners(Notify notify);

  // Field values: the column of a field number, the failure records of PutValue.
  const TQdbColumnDef& FieldColumn(int16_t FieldNo) const;
  // The codec of a field of the relation's records (QdbRecordField.h).
  TQdbRecordField Field(int16_t FieldNo);
  TQdbEngineResult FieldError(TQdbEngineCode Code, std::u16string_view Arg);
  // Success with the record id the text names (the field holds it), or the failure (the
  // field null).
  TQdbEngineResult PutLinkText(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& Str);
  TQdbEngineResult PutRelationText(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& Str);
};
