#pragma once
// TQdbBaseTable: the physical table. One object per opened table file, created and
// registered by the catalogue, implementing the relation's operations for a table kept in
// files: the data file (heap or B+ kind), up to 52 index files, a memo file, a blob file, the
// full-text indexes, the multi-user lock file and, while a transaction writes, the redo log.
//
// Its units, by concern:
//   QdbBaseTable.cpp              definition, file names, creating, opening, set-up, closing,
//                                 renaming
//   QdbBaseTableLocks.cpp         lock levels, deferred unlock, edit locks, refresh, flush
//   QdbBaseTableLockState.cpp     the state check of the lock levels
//   QdbBaseTableRecords.cpp       record operations, memo and blob values, integrity checks,
//                                 full-text upkeep of records
//   QdbBaseTableTransactions.cpp  logging, commit and undo of a transaction (its state, the
//                                 redo log among it, kept by TQdbTableTransaction), emptying,
//                                 record ids, calculated columns
//   QdbBaseTableIndexes.cpp       index and full-text index management, search; the slots
//                                 themselves are a TQdbTableIndexSlots (QdbTableIndexSlots.h)
//   QdbBaseTableAnalysis.cpp      analysis of indexes and memo and blob storage
//
// File names (FileName is the data file; its directory holds the others in a directory
// database): level 6 ".qdbt" data, ".qdbm" memo, ".qdbb" blob, table + "!" + index + ".qdbi"
// index, table + "!" + full-text index + ".qdbf"; below level 6 ".dat" (".rel" for a
// relation table), ".mmo", ".blb", ".ind" and ".ift". Lock, record-move and redo-log files
// append their extensions to GetLockFileBaseName and GetRedoLogBaseName.
//
// Rights word (FRights): 0x01 insert (and draw record ids), 0x02 modify, 0x04 delete, 0x08
// create non-temporary indexes and rebuild indexes; none of the four: read-only; 0x100
// exclusive, 0x200 secure flushing, 0x400 no lock file. A new table has 0x10F.
//
// Lock levels: every read or change happens between a Begin and End of a level (read,
// upgrade, write, exclusive). The table counts the levels it holds for its session and keeps
// the matching level in the lock file; lowering the lock-file level is deferred until the
// catalogue's unlock thread finds the table idle for 10 ms (CheckUnlock), and leaving the
// write level writes the modified pages. Writes outside a transaction reach the journal before
// they answer: a record written under the session's only write level is written back before
// its change is kept (WriteBackRecordChange), the records of an outer level (a statement's)
// when the session's last write level ends, before that End returns (those are logged as a
// transaction's are, so that a full cache spills them part way and a crash undoes them; the
// end removes the log with the last pages). Counts, the lock-file level and every lock-file
// call change only inside the table's locking mutex; the unlock thread only tries the mutex.
//
// Results are engine results: 0 or positive for success, the negated engine code of an error
// recorded in the session's services (-9999 when it was recorded before). Inside, failures
// raise EQdbEngine, which each public operation catches at its end.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/support/TvnCriticalSection.h"
#include "engine/storage/locking/QdbLocks.h"
#include "engine/storage/locking/QdbRedoLog.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/tables/QdbTableCatalog.h"
#include "engine/storage/tables/QdbTableFullTextIndex.h"
#include "engine/storage/tables/QdbTableIndexSlots.h"
#include "engine/storage/tables/QdbTableTransaction.h"

class TQdbBlobFile;
class TQdbBlockedBinaryFile;
class TQdbCandidateKeyDef;
class TQdbDataFile;
class TQdbMemoFile;

class TQdbBaseTable : public TQdbRelation, public IQdbUndoTable {
public:
  static constexpr int kIndexSlotCount = TQdbTableIndexSlots::kCount;

  static constexpr uint16_t kRightInsert = 0x01;
  static constexpr uint16_t kRightModify = 0x02;
  static constexpr uint16_t kRightDelete = 0x04;
  static constexpr uint16_t kRightIndexes = 0x08;
  static constexpr uint16_t kRightExclusive = 0x100;
  static constexpr uint16_t kRightSecureFlush = 0x200;
  static constexpr uint16_t kRightNoLockFile = 0x400;
  static constexpr uint16_t kRightsNewTable = 0x10F;

  // Object kinds and severities of the analysis' report rows.
  static constexpr uint8_t kReportIndex = 3;
  static constexpr uint8_t kReportStorage = 4;

  // A table without files. Its files are paged through PageManager as the client of the
  // session's handle.
  explicit TQdbBaseTable(TQdbServices* Services, TQdbPageManager& PageManager = GetPageManager());
  // Closes when open.
  ~TQdbBaseTable() override;

  // ===== Definition, files, open, set-up, close (QdbBaseTable.cpp) =====

  // Adds a column to the definition of a new table; NonCritical with the error recorded
  // (RecordTooLarge, InvalidIdentifier, FeatureNotSupportedByLevel, CollationDoesNotExist,
  // TooManyIndexedLinkFields, DuplicateIdentifier, ZeroFieldSize, TableNotFoundForName). Options: 0x01 and 0x02 calculation kinds, 0x20
  // nullable, 0x40 unique record-id index. Specification: collation, enumeration values,
  // record-id index or linked table by type; RangeOrFormula: default value or calculation.
  TQdbEngineResult AddColumn(const std::u16string& Name, int8_t ColumnType, int32_t Size, uint16_t Options,
                             const std::u16string& Specification, const std::u16string& RangeOrFormula);
  void AddCheck(std::unique_ptr<TQdbCheckDef> Check);
  // InitIndex under the definition's name.
  TQdbEngineResult AddIndex(const TQdbSortDef& IndexDef);

  void SetLevel(int16_t Level) { FLevel = Level; }
  void SetCapacity(int32_t Capacity) { FCapacity = Capacity; }
  // "QarnuDB" (exactly) stands for the default collation and leaves the name empty.
  void SetCollationName(const std::u16string& Name);
  std::u16string GetCollationName() const;
  // Below level 5 temClassic means the cryptor's classic-1 method.
  void SetEncryptionMethod(TQdbEncryptionMethod Method);
  TQdbEncryptionMethod GetEncryptionMethod() const;
  void SetKey(const std::u16string& Key) { FCryptor.SetKey(Key); }
  const std::u16string& Key() const { return FCryptor.Key(); }
  // Also sets the standard name from the file name. Found: the caller found the file under
  // this name as written just now (the catalogue, resolving a table's name): the next Open
  // does not look for it a second time before it logs in to the table's lock file, and knows
  // its spelling on disk.
  void SetFileName(const std::u16string& FileName, bool Found = false);
  const std::u16string& FileName() const { return FFileName; }

  // Creates the files of a new table (data, memo, blob) on FileSystem; the lists' definitions
  // go into the data file's header and become the table's. A failure leaves no files.
  TQdbEngineResult NewFile(TvnFileSystem& FileSystem, TQdbNamedDefs& CheckDefs, TQdbNamedDefs& KeyDefs,
                           TQdbNamedDefs& ForeignKeyDefs);
  // The indexes of the candidate keys, the record-id and "inr" indexes, the link indexes and
  // the foreign keys' indexes, found or set up in slots.
  void InitSystemIndexes(TQdbNamedDefs& KeyDefs);
  // Renames every file of the table to NewName (directory and extensions stay) and opens it
  // again. A rename that fails stops the work: the renames done are undone, the table is
  // open under its old name, and the failure is answered (ErrorWritingFile, or
  // FileOrDirectoryExists for a name another file has).
  TQdbEngineResult Rename(const std::u16string& NewName);
  // Data, index, full-text, memo and blob file names, in this order (in the table's file
  // system).
  void GetFileNames(std::vector<std::u16string>& FileList);
  // The lock file and the record-move file sessions share while the table is open (in the
  // session's lock file system), and the redo log a transaction writes (in the table's file
  // system); none of them need exist.
  void GetLockFileNames(std::vector<std::u16string>& FileList);
  std::u16string GetRedoLogFileName();

  int GetCandidateKeyCount() const;
  TQdbCandidateKeyDef* GetCandidateKeyDef(int Index) const;
  // The lock file's usage record; without a lock file all counts 0 and one user.
  void GetUsage(TQdbTableUsage& Usage);
  // A relation column has that relation-table file name.
  bool HasRelTable(const std::u16string& RelTableName);
  // The access paths a name gives besides the indexes: the marks and the record numbers.
  static constexpr TQdbSortNo kMarkOrder = -2;
  static constexpr TQdbSortNo kRecordNumberOrder = -1;
  // The access path of a name into SortNo: "Markierung" kMarkOrder, "Nummer"
  // kRecordNumberOrder, else the index number of that name; the failure
  // (IndexNotFoundOrInvalid recorded) when there is no such index, SortNo then unchanged.
  TQdbEngineResult DecodeAccessName(const std::u16string& Access, TQdbSortNo& SortNo);
  int64_t GetStorageSize() const;
  // The data file's file system (nullptr without a data file).
  TvnFileSystem* GetFileSystem() const;

  std::u16string GetMemoFileName();
  std::u16string GetBlobFileName();
  std::u16string GetFullTextFileName(const std::u16string& IndexName);
  std::u16string GetLockFileBaseName();
  std::u16string GetRedoLogBaseName();
  // A new table gets a B+ data file: level 6, first column a record id named "_XXX", record
  // size at most 16384.
  bool UseBPlusDataFile();

  // The catalogue that owns the table (not owned; nullptr: none).
  void SetCatalog(IQdbTableCatalog* Catalog) { FCatalog = Catalog; }
  IQdbTableCatalog* Catalog() const { return FCatalog; }

  TQdbDataFile* DataFile() const { return FDataFile.get(); }
  TQdbMemoFile* Memo() const { return FMemo.get(); }
  TQdbBlobFile* Blob() const { return FBlob.get(); }
  TQdbLockFile* LockFile() const { return FLockFile.get(); }
  TQdbRedoLog* RedoLog() const { return FTransaction.Log(); }
  // A redo log found at open waits for its undo, an undo stopped part way, or the write-back
  // of an undo done in the cache is missing: the table finishes the undo before a write (and
  // before a read, unless the cache holds the undone table), and refuses it while it cannot.
  bool UndoPending() const;

  // Relation operations.
  void ClearDefinitions() override;
  std::u16string GetPhysicalDirectory(TQdbIndexKind Kind) override;
  TQdbEncryption* GetEncryption() override;
  bool GetActive() override;
  bool GetReadOnly() override;
  bool GetExclusive() override;
  std::u16string GetFullName() override;
  std::u16string GetName() override;
  int16_t GetLevel() override;
  int32_t GetRecordSize() override;
  int32_t GetRecordCount() override;
  int32_t GetConstraintCount() override;
  TQdbCheckDef* GetConstraint(int32_t Index) override;
  int32_t GetIntegrityRuleCount() override;
  TQdbForeignKeyDef* GetIntegrityRule(int32_t Index) override;
  TQdbEngineResult DoOpen(bool Force) override;
  TQdbEngineResult DoClose() override;
  // (Final and inline: an accessor's walk asks for its index at every step.)
  TQdbIndexFile* GetIndexFile(TQdbIndexNo Index) final { return FIndexes.Get(Index); }
  int16_t GetLastIndexNo() override;
  int16_t GetIndexCount() override;
  TvnFileSystem* GetIndexFileSystem(TQdbIndexKind Kind) override;
  TQdbSortDef* GetNativeSortDef() override;
  bool IsSameTableName(const std::u16string& TableName) override;
  TQdbEngineResult OpenForTranslate() override;
  // Registers the stored, system, link and foreign-key indexes in their slots without opening
  // their files: each opens at its first use (a missing automatic index is built again then;
  // a record change opens them all first). Forced, the automatic ones open now, and an id
  // index that cannot be had gives way to the inr index.
  TQdbEngineResult Setup(bool Force) override;
  TQdbEngineResult CloseForTranslate() override;
  std::u16string GetBlobBaseDir(int16_t FieldNo) override;
  TQdbEngineResult GetBaseField(int16_t AFieldNo, std::u16string& TableName, std::u16string& ColumnName) override;
  int32_t GetCapacity() override;
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t RecNo) override;
  int32_t GetPrevRecordNo(int32_t RecNo) override;
  int32_t GetLastRecordNo() override;
  TQdbEngineResult DoGetLinkString(int32_t RecordId, std::u16string& Str) override;
  uint16_t NetUsers() override;

  // ===== Lock levels, deferred unlock, refresh, flush (QdbBaseTableLocks.cpp) =====

  // Success, or TableLocked (locked by another session, or read locks held when a higher
  // level is asked); BeginWrite also ErrorWritingFile while the pages of a failed flush
  // cannot be written, and refuses writes while an undo is pending.
  TQdbEngineResult BeginRead(bool Wait) override;
  TQdbEngineResult BeginUpgrade(bool Wait) override;
  TQdbEngineResult BeginWrite(bool Wait) override;
  // Success or TableStillInUse (other sessions logged in).
  TQdbEngineResult BeginExclusive() override;
  TQdbEngineResult EndRead() override;
  TQdbEngineResult EndUpgrade() override;
  TQdbEngineResult EndWrite() override;
  TQdbEngineResult EndExclusive() override;
  // Edit locks of records: success or RecordBeingEdited.
  TQdbEngineResult CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) override;
  TQdbEngineResult SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) override;
  TQdbEngineResult EndEdit(int32_t RecordNo) override;
  // Success with 1 when another session changed the table and it was refreshed, else 0.
  TQdbEngineResult CheckUpdate() override;
  void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount) override;
  // Writes the pages of every file in one write-back (see WriteBack); ErrorWritingFile (not
  // recorded) when it failed, the pages staying modified.
  TQdbEngineResult Flush(bool NewFileSize) override;
  // (Final and inline: an accessor asks at nearly every step of a walk whether its index is
  // steady, through the table it knows.)
  uint16_t CountReadLocks() final { return uint16_t(FReadLocks & 0xFFFF); }
  uint16_t CountWriteLocks() final { return uint16_t(FWriteLocks & 0xFFFF); }
  // The unlock thread's call: lowers the lock-file level of a table idle for 10 ms.
  void CheckUnlock(uint32_t Ticks);
  // The end of the statement preparation the table was opened in (TQdbServices::
  // KeepOpenReads): the read level its open kept and no read of the statement took over is
  // given back now (a failure to write the lock file leaves it to the deferred unlock).
  void GiveBackOpenRead();
  // The read level of the open is still kept: no level was asked for since.
  bool OpenReadKept() const { return FOpenReadKept; }
  // The state check of the lock levels (QdbBaseTableLockState.cpp): nullptr while the
  // counts, the lock-file level, the deferred unlock and the edit lock agree, else the
  // invariant broken. Called (QDB_ASSERT_STATE) at the entries and exits of the level and
  // edit-lock operations, on the session's thread.
  const char* LockStateFault();

  TQdbTableLockType UnlockAction() const { return FUnlockAction; }
  bool UnlockActive() const { return FUnlockActive; }
  int32_t ReadLocks() const { return FReadLocks; }
  int32_t UpgradeLocks() const { return FUpgradeLocks; }
  int32_t WriteLocks() const { return FWriteLocks; }
  int32_t ExclusiveLocks() const { return FExclusiveLocks; }
  int32_t EditLocks() const { return FEditLocks; }
  // The failure of the last flush while its pages stay unwritten, else success.
  TQdbEngineResult WriteError() const { return FWriteError; }

  // ===== Record operations and integrity checks (QdbBaseTableRecords.cpp) =====

  // Reads under a waiting read lock; RecordNotFound for a record the data file does not hold.
  TQdbEngineResult ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) override;
  // Only while the table holds a read level and no write level: nothing writes the record
  // while its bytes are read in place.
  TQdbConstRecordBytes ReadRecordInPlace(int32_t RecNo, size_t Offset, size_t Size, TQdbRecordPin& Pin) override;
  void PrefetchRecords(std::span<const int32_t> RecNos, size_t Offset) override;
  // A change either stands whole (data file, indexes, full-text indexes, memo and blob
  // files, redo log) or, when a step fails, is taken back whole and answers the failure.
  // Success with the new record number (a B+ data file's: the record's id), or the failure.
  TQdbEngineResult AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs) override;
  // The stored record is the old image (OrigRecBuffer only goes to the update rules). A
  // failure after the record was written: freeing the replaced chains or the update's
  // after-rules failed. A B+ data file's record keeps its id (AutoIncModified).
  TQdbEngineResult ReplaceRecord(TQdbConstRecordBytes RecBuffer, TQdbConstRecordBytes OrigRecBuffer,
                                 const TQdbBlobDataList& Blobs, int32_t RecNo) override;
  // Deletes the stored record RecNo (RecBuffer is not needed: the stored image is used).
  // Success with 0; a failure when nothing was deleted; success with kDeletedWithError when
  // the record is gone (and another may have moved into its number) but a step after the
  // deletion failed: freeing its memo and blob chains, the referential actions of the
  // delete's after-rules, or telling other sessions of the record move. The error is then
  // recorded.
  TQdbEngineResult DeleteRecord(int32_t RecNo) override;
  // The same for the undo of a transaction, which knows the image.
  TQdbEngineResult DeleteRecord(TQdbConstRecordBytes RecBuffer, int32_t RecNo) override;
  static constexpr int32_t kDeletedWithError = 1;
  bool CanRealDelete() override;

  // Refuses (RecordsMustBeUnique) a key of a unique index that another record
  // holds. Stored is the record as RecNo holds it now (empty for a new record): an index
  // whose key the change leaves as it was is not looked up.
  TQdbEngineResult CheckUniqueKeys(TQdbConstRecordBytes RecBuffer, int32_t RecNo, TQdbConstRecordBytes Stored = {});
  // Raises RecordsMustBeUnique when a record other than RecNo holds RecBuffer's key in
  // Index, the open index of slot I, whose keys must be unique (its work items 0 and 1 are
  // used).
  void RequireKeyFree(TQdbIndexNo I, TQdbIndexFile& Index, TQdbConstRecordBytes RecBuffer, int32_t RecNo);
  // ConstraintViolated for a check constraint the record fails.
  TQdbEngineResult CheckConstraints(TQdbConstRecordBytes RecBuffer);
  // The parent of every foreign key holds the record's key (ParentTableNotFound without a
  // catalogue).
  TQdbEngineResult CheckForeignKeys(TQdbConstRecordBytes RecBuffer);

  TQdbEngineResult WriteMemoString(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::string& MemoStr) override;
  TQdbEngineResult WriteBlobData(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::string& BlobData) override;
  TQdbEngineResult WriteBlobDataWide(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                            const std::u16string& BlobData) override;
  TQdbEngineResult ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                         std::string& MemoStr) override;
  TQdbEngineResult ReadBlobData(int16_t FieldNo, int32_t BlockIdx, std::string& BlobData) override;
  TQdbEngineResult ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, std::u16string& BlobData) override;
  TQdbEngineResult GetBlobLength(int16_t FieldNo, int32_t BlockIdx) override;
  TQdbEngineResult GetMemoLength(int16_t FieldNo, int32_t BlockIdx) override;
  TQdbEngineResult GetBlobType(int16_t FieldNo, int32_t BlockIdx) override;
  int64_t GetBlobStorageSize() const;
  int64_t GetMemoStorageSize() const;
  bool IsBlobDamaged() const;
  bool IsMemoDamaged() const;

  // One element per column into Values: the current memo, blob or wide-memo value of the
  // chosen columns (Selective: those named in Blobs; OnlyFullText: only those a full-text
  // index covers), FieldNo 0 for the others; no elements when no column is chosen (a table
  // without memo and blob columns: nothing to allocate for each record it changes).
  void CollectBlobValues(TQdbConstRecordBytes RecBuffer, bool OnlyFullText, TQdbBlobDataList& Values,
                         const TQdbBlobDataList& Blobs, bool Selective);
  // One element per column a full-text index covers: its text (memo and blob columns only
  // their FieldNo; their text comes with the blob values).
  void CollectFullTextStrings(TQdbConstRecordBytes RecBuffer, TQdbBlobDataList& Strings);
  void AddRecordToFullTextIndexes(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& BlobValues,
                                  int32_t RecNo);
  void UpdateFullTextIndexes(TQdbConstRecordBytes OrigRecBuffer, TQdbConstRecordBytes RecBuffer,
                             int32_t RecNo, const TQdbBlobDataList& NewBlobs,
                             const TQdbBlobDataList& OrigBlobValues);
  void RemoveFromFullTextIndexes(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& BlobValues,
                                 int32_t RecNo);
  void ApplyFullTextScans();
  void ResetFullTextScans();

  // ===== Transactions, record ids, calculated columns (QdbBaseTableTransactions.cpp) =====

  // A new redo log when a transaction writes to a table that is not temporary and has none.
  void CreateRedoLog();
  // Starts the table's redo log (its file made by the first write-back that carries it).
  void StartRedoLog();
  // The table's log file name (FileNameOf its base name).
  const std::u16string& RedoLogName();
  // A log under the table's log file name, no file touched.
  std::unique_ptr<TQdbRedoLog> NewRedoLog(TvnFileSystem& FileSystem);
  // Commits a write-back scope the table made, unless an enclosing scope writes it: the log of
  // a running transaction is synced first (in a durable write-back), and the secure-flush
  // right makes the write-back durable whatever the journal's mode.
  void WriteBack(TQdbWriteBackScope& Scope);
  // The file system of the table's files, also before they are open.
  TvnFileSystem* TableFileSystem() const;
  // Notes a change in the redo log (insert, update or delete) when Logged, what Logging
  // answered before the change took its own write level; the first one starts the log.
  void LogModification(bool Logged, TQdbTableActionKind Action, int32_t RecordNo, const TQdbBlobDataList& BlobValues,
                       TQdbConstRecordBytes RecBuffer);
  // Commits the transaction's changes: the pages of every file and the removal of the log in
  // one write-back, the commit point. Inside a write-back scope (the catalogue's, over every
  // table of the transaction) they join its write-back and the log is dropped once it has
  // happened; when it fails the caller undoes the transaction (UndoModifications). A log
  // that waits for its undo stays.
  TQdbEngineResult CommitModifications();
  // Undoes the redo log's actions, newest first, in the cache; the undone pages and the
  // removal of the log go in one write-back, so that a crash leaves the table before the undo
  // (the log whole, undone again at the next chance) or after it. An undo that stops part way
  // drops the pages it changed and keeps the whole log for the next attempt; one whose
  // write-back fails keeps the undone pages, which the next write-back of the table writes
  // with the log's removal. A log found at open is undone before the set-up: the indexes are
  // registered first, so that the undo keeps them. The result of the last step.
  TQdbEngineResult UndoModifications();
  // A pending undo another session or process finished meanwhile (its write-back removed the
  // log with the undone pages, so the log is gone): the pages this table changed in its cache
  // are dropped and the log forgotten; the caller reads the table again from the files. False
  // while the undo is this table's to finish.
  bool ForgetUndoneElsewhere();
  // Drops the modified pages of every file that were not flushed.
  void Undo() override;
  // Removes all records (logged while a transaction runs): the count before, or the negated
  // code.
  TQdbEngineResult ClearDat() override;
  TQdbEngineResult InitRecord(TQdbRecordBytes RecBuffer, bool Preset) override;
  TQdbEngineResult SetAutoNum(TQdbRecordBytes RecBuffer) override;
  TQdbEngineResult AdjustRecordId(TQdbConstRecordBytes RecBuffer) override;
  void CancelAutoNum(int32_t RecordId) override;
  TQdbEngineResult ReadNextRecordId() override;
  // ValueOutsideRange for a value below 1.
  TQdbEngineResult SetNextRecordId(int32_t Value);
  void RecalcAutoInc();
  TQdbEngineResult BerechneFormeln(TQdbRecordBytes ARecordPtr, const TQdbCalculationPurposes& Purposes) override;
  // The undo's view: copies the memo, blob and wide-memo block numbers.
  void CopyBlobBlocks(TvnConstBytes Source, TvnBytes Dest) override;
  // A record id or a candidate key tells records apart.
  bool HasDistinctRecords() override { return HasRecordId() || GetCandidateKeyCount() > 0; }

  // ===== Index and full-text index management (QdbBaseTableIndexes.cpp) =====

  TQdbEngineResult InitIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef) override;
  TQdbEngineResult NewIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef, int32_t Capacity,
                            TQdbProgressFunc ProgFun) override;
  void RemoveInd(TQdbIndexNo IndexNo) override;
  void IndexAdded() override;
  void IndexRemoved(TQdbIndexNo IndexNo) override;
  void MoveIndex(TQdbIndexNo IndexNoFrom, TQdbIndexNo IndexNoTo) override;
  TQdbIndexSearch FindFirstIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) override;
  TQdbIndexSearch FindNextIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) override;
  TQdbIndexSearch FindLastIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) override;
  TQdbIndexSearch FindPrevIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) override;
  // The native order answers kNativeOrder (100).
  TQdbSortNo FindIndex(const TQdbSortDef& IndexDef, TQdbIndexFindOptions Options, bool& Reverse) override;
  using TQdbRelation::FindIndex;
  // The full-text index over every given column, -1 when none; a negated code when one
  // cannot be opened.
  int16_t FindFtIndexNo(const TQdbColumnNoList& ColumnNos) override;
  std::u16string GetRealIndexName(const std::u16string& IndexName) override;
  int16_t GetFullTextIndexNo(const std::u16string& IndexName) override;
  TQdbEngineResult SearchFullText(const TQdbColumnNoList& Columns, const std::u16string& SearchExpression,
                                  TQdbFulltextResult& FulltextResult, int16_t Mode,
                                  TQdbProgressFunc ProgressFun) override;

  // A user index from its definition text; its slot as the value. A name of another kind of
  // index is refused (InvalidIndexName).
  TQdbEngineResult CreateUserIndex(const std::u16string& IndexName, const std::u16string& IndexSpec, bool Unique,
                                   int32_t Capacity, TQdbProgressFunc ProgFun);
  // Only a relation table has one (else IndexDoesNotMatchTable).
  TQdbEngineResult CreateFastRelIndex(TQdbIndexNo IndexNo, int16_t MaskNr);
  // IndexNotFoundOrInvalid for an empty slot; what CanDropIndex refuses (PermissionNotGranted,
  // IndexInUse) is recorded with the index's name.
  TQdbEngineResult DeleteIndex(TQdbIndexNo IndexNo);
  // The new name keeps the kind (InvalidIndexName) and may name no other index
  // (IndexAlreadyOpen) or file (IndexFileExists).
  TQdbEngineResult RenameIndex(TQdbIndexNo IndexNo, const std::u16string& NewName);
  // Closes and frees every index file and full-text index.
  void EntladeIndex() { FIndexes.CloseAll(); }
  // Rebuilds the data file's list of index names (user and temporary indexes in slot order,
  // then the full-text indexes with their file extension) and writes it.
  TQdbEngineResult WriteIndNames();
  // Rebuilds every index (rights bit 0x08 needed, else PermissionNotGranted before anything
  // changes).
  TQdbEngineResult RegenIndex(TQdbProgressFunc ProgFun);
  // RegenIndex without the rights test (emptying a table rebuilds its indexes for any
  // session that may delete). Empty slots are skipped; a lost index whose definition is known
  // (every automatic one) is made anew, a lost user index without one is reported
  // (IndexCorrupt); the other indexes are still rebuilt, and NonCritical tells that a failure
  // was recorded.
  TQdbEngineResult RebuildIndexes(TQdbProgressFunc ProgFun);

  // The full-text index's number (from 1) as the value.
  TQdbEngineResult NewFullTextIndex(const std::u16string& Name, const std::u16string& Fields,
                                    const std::u16string& Dictionary, const std::u16string& Separators,
                                    TQdbFullTextProgressFunc ProgFun, intptr_t ProgressParam);
  // Success; the failure that kept it from being made; ErrorOpeningIndex when it was made but
  // cannot be opened (the reason recorded as the last error).
  TQdbEngineResult CreateFullTextIndex(const std::u16string& Name, const std::u16string& Fields,
                                       const std::u16string& Dictionary, const std::u16string& Separators,
                                       TQdbFullTextProgressFunc ProgFun, intptr_t ProgressParam);
  TQdbEngineResult DeleteFulltextIndex(int16_t IndexNo);
  // Opens the index when closed; whether it is open.
  bool CheckFullTextIndexOpen(int16_t IndexNo);
  TQdbEngineResult RefreshFullTextIndex(int16_t IndexNo, TQdbFullTextProgressFunc ProgFun, intptr_t ProgressParam);
  // Every full-text index refreshed; the first failure.
  TQdbEngineResult RefreshAllFulltextIndexes();
  // Numbers from 1; nullptr for an empty slot or a number outside the list.
  IQdbTableFullTextIndex* GetFullTextIndex(int16_t IndexNo) const { return FIndexes.FullText(IndexNo); }
  int16_t GetFullTextIndexCount() const { return FIndexes.FullTextCount(); }
  TQdbEngineResult SearchFullText3(const std::u16string& RelationName, const std::u16string& SearchExpression,
                                   TQdbFulltextResult& FulltextResult, int16_t Mode);
  TQdbEngineResult SearchFullText4(const TQdbColumnNoList& Columns, const std::u16string& SearchExpression,
                                   TQdbFulltextResult& FulltextResult, int16_t Mode, TQdbProgressFunc ProgressFun);

  // ===== Analysis (QdbBaseTableAnalysis.cpp) =====

  // Writes one row per finding into ReportRelation; success, or the error of the read lock.
  TQdbEngineResult Check(TQdbRelation* ReportRelation, TQdbProgressFunc ProgFun) override;
  // Checks the memo (DataType 7) or blob (11, 19) file against the records; the summary code
  // as the value.
  TQdbEngineResult CheckBlockedBinaryFile(TQdbRelation* Relation, int16_t DataType,
                                 TQdbBlockedBinaryFile& BlockedBinaryFile);

protected:
  // Holds the locking mutex for a scope.
  class TMutexHold {
  public:
    explicit TMutexHold(TQdbBaseTable& Table) : FTable(Table) { FTable.EnterLockingMutex(); }
    ~TMutexHold() { FTable.LeaveLockingMutex(); }
    TMutexHold(const TMutexHold&) = delete;
    TMutexHold& operator=(const TMutexHold&) = delete;

  private:
    TQdbBaseTable& FTable;
  };

  // The unlock thread flushes the open index files under the locking mutex.
  void ChangeIndexFile(const std::function<void()>& change) override {
    TMutexHold hold(*this);
    change();
  }

  // ----- QdbBaseTable.cpp -----
  bool IsSingleFileDatabase() const;
  // The database file's name without folder and extension (single-file database).
  std::u16string DatabaseBaseName() const;
  // The level and kind the lock file's names go by (from the data file's extension).
  int16_t LockFileLevel() const;
  bool IsRelTableFile() const;
  // Where lock files and blob file references lie: the lock-file system's base directory in
  // a single-file database, else the table's directory as its file system expands it; with
  // a trailing delimiter.
  std::u16string PhysicalDirectory();
  std::unique_ptr<TQdbDataFile> MakeDataFile(TvnFileSystem& FileSystem, bool BPlus);
  // Opens the data file of the kind its first bytes tell; page-cache failures become 115,
  // 37 or 1.
  void OpenDataFile(TvnFileSystem& FileSystem);
  void OpenBlockedFiles(TvnFileSystem& FileSystem, bool Force);
  // Closes and frees every file object (the lock file stays).
  void CloseFiles();
  // Whether a redo log found now may be undone by this object.
  bool MayUndoFoundLog();
  // No other session is on the table: the lock file counts this one alone, or the table
  // is open exclusively without one.
  bool AloneWithTable();
  // The slot of an index by name, -1 when none.
  TQdbIndexNo FindIndexSlot(const std::u16string& Name) const { return FIndexes.Find(Name); }
  // The slot of an index of that name, else of one over that definition, else a new slot.
  TQdbIndexNo FindOrInitIndex(const std::u16string& Name, const TQdbSortDef& Def);
  static std::unique_ptr<TQdbSortDef> ColumnsIndexDef(TQdbRelation& Relation, const std::u16string& Columns,
                                                      bool Unique);
  // Finds the child and parent indexes and the parent table of a foreign key.
  void SetupForeignKey(TQdbForeignKeyDef& Key);
  // A closed client storage of the session named Name on FileSystem, paging through the
  // table's cryptor when Encrypted.
  std::unique_ptr<TQdbClientStorage> NewClientStorage(TvnFileSystem& FileSystem, const std::u16string& Name,
                                                      bool Encrypted);
  void LogInLockFile();
  // Looks for the data file where the caller did not find it as written, and keeps its
  // spelling on disk: false when it is missing.
  bool LocateDataFile(TvnFileSystem& FileSystem);
  // The data file's name on disk without its extension (the name as given while not known).
  std::u16string NameOnDisk() const;
  // Whether the lock file or redo log FileName of FileSystem may exist only in another letter
  // case than written (the catalogue's listing of the folder tells where it has one).
  bool MayBeInOtherCase(TvnFileSystem& FileSystem, const std::u16string& FileName);
  void LogOutLockFile();
  // Opens a redo log left behind and undoes it (also after a lock-file sweep freed dead
  // sessions).
  // Opening: the table's open looks for a log left (by its name as written where the
  // catalogue's listing shows no other spelling); else a sweep's, by any spelling.
  void OpenRedoLog(bool Opening = false);
  // Raises 38 when record 1 cannot be right (a wrong key decrypted it).
  void CheckFirstRecord();
  void InitNativeSortDef();
  // Sets up the user, temporary and full-text indexes the data file's name list holds.
  void RegisterStoredIndexes();

  // ----- QdbBaseTableRecords.cpp -----
  // DeleteRecord; ClearingTable leaves out the edit test and the delete's integrity rules
  // (emptying the table record by record inside a transaction).
  TQdbEngineResult DeleteRecordNo(int32_t RecNo, bool ClearingTable);

  // ----- QdbBaseTableTransactions.cpp -----
  // A transaction runs, the table is not temporary and no undo runs.
  bool InTransaction() const;
  // The change about to be made is logged, asked before it takes its own write level: a
  // transaction's, or a statement's outside one (a change under an outer write level, not an
  // exclusive one), of a table that is not temporary while no undo runs. A statement's log
  // lets its changes go to the files part way, as a transaction's, when they fill the cache:
  // a crash before its end then undoes them. It stays in memory until such a write-back, and
  // the statement's end writes its last pages with the log's removal (WriteBackStatement).
  bool Logging() const;

  // ----- QdbBaseTableLocks.cpp -----
  // The Begin and End of read, upgrade and write.
  TQdbEngineResult BeginLevel(TQdbTableLockType Level, bool Wait);
  TQdbEngineResult EndLevel(TQdbTableLockType Level);
  // A read counted while the lock file holds the level, without the mutex; false where the
  // mutex is needed (the level to be taken, given back meanwhile, swept sessions to look at).
  bool CountReadWithoutMutex();
  // The early release of an end (one in kEarlyReleaseOdds), under the mutex.
  void ReleaseEarly(TQdbTableLockType Level);
  // A record of a table that is not temporary is written outside a transaction: the end of
  // the session's last write level writes the table's pages back before it returns.
  void NoteWriteOutsideTransaction();
  // A record's change outside a transaction under the session's only write level is written
  // back before it is kept: a failure is answered and the change undone (the caller is told
  // nothing changed, and nothing did); a success survives a crash. What the write does after
  // (chains it frees) goes back with the end of the level, whose failure the table keeps to
  // write again before the next write, and reports at the close.
  TQdbEngineResult WriteBackRecordChange();
  // The write-back at the end of the session's last write level after records were written
  // outside a transaction: the statement's logged changes are committed as a transaction's
  // (CommitModifications), others flushed. The failure is recorded and answered.
  TQdbEngineResult WriteBackStatement();
  // Takes Level in the lock file from the level held there (a deferred read is switched at
  // once or dropped first); false when refused.
  bool TakeLockFileLevel(TQdbTableLockType Level, bool Wait);
  // Records 104 and answers -104.
  TQdbEngineResult LockRefused();
  // Undoes the logs of the sessions a sweep freed, once the sweeping call has returned.
  void CheckSweptSessions();
  // Brings the lock-file level down to what the counts need (flushing when leaving write).
  void AdjustTableLock();
  // Writes the bytes the commits of the table's file system left to the journal's checkpoint
  // (TQdbPageManager::WriteDeferred) to the files, for the sessions of other processes that
  // read them once this session gives its level back: false (the write error noted) when
  // that fails.
  bool WriteDeferred();
  bool TableChangedElsewhere();
  // Another session waits for a level of the table in the lock file (true when that cannot
  // be read).
  bool SessionsWaiting();
  // Notes whether the read level of the open is kept (see GiveBackOpenRead).
  void SetOpenReadKept(bool Kept);
  // Before a write level is asked for in the lock file: the read levels the other sessions of
  // this process keep only from their opens of the table (the same lock file) are given
  // back at once, instead of holding the write back until their statements end. A table
  // busy on another thread keeps its level.
  void HandOverKeptReads();
  // One such table's part: gives its kept read level back unless it is busy.
  void GiveWayToWrite();
  void ActivateUnlock();
  void DeactivateUnlock();
  void EnterLockingMutex();
  void LeaveLockingMutex();
  bool TryEnterLockingMutex();

  // ----- QdbBaseTableIndexes.cpp -----
  // Words a full-text refresh collects before it applies them and flushes the index.
  static constexpr int32_t kFullTextWordsPerApply = 10000;
  // Unless read-only: writes the index-name list and its length into the lock file; the
  // recorded failure.
  TQdbEngineResult PublishIndexNames();
  // The slot of a new full-text index object named Name (the first empty one, or a new one).
  int16_t AddFullTextIndexEntry(const std::u16string& Name);
  // The dictionary table of that name, open in the catalogue or opened there (rights 15);
  // nullptr when there is none.
  TQdbRelation* FindDictionary(const std::u16string& Name);
  void OpenFullTextIndex(int16_t IndexNo);
  // TableNotFound (recorded) when the dictionary cannot be had.
  TQdbEngineResult OpenFullTextDictionary(int16_t IndexNo);
  // The column numbers of a comma-separated list of column names; error 14 for a name that
  // is no column.
  void SetFullTextColumns(IQdbTableFullTextIndex& Index, const std::u16string& Fields);

  // ----- QdbBaseTableAnalysis.cpp -----
  void AddReportRow(TQdbRelation& ReportRelation, TQdbRecordBytes ReportBuffer, uint8_t ObjectKind,
                    const std::u16string& ObjectName, uint8_t Severity, const std::u16string& Text);
  // Reports a progress step; true when the progress function asks to stop (the stop is
  // reported as a row).
  bool ReportCheckProgress(TQdbRelation& ReportRelation, TQdbRecordBytes ReportBuffer,
                           TQdbProgressFunc ProgFun, int32_t Step, int32_t Total, uint8_t ObjectKind,
                           const std::u16string& ObjectName);

  // Flushes between two directory updates of the files (unless secure flushing is asked for).
  static constexpr int32_t kFlushesPerDirectoryUpdate = 1000;

  // --- Definition ---
  std::u16string FFileName;
  bool FFileFound = false;  // found by the caller of SetFileName, not looked at by an open since
  // The data file's name (no folder) as spelled on disk; empty while not known. The lock file
  // and redo log are named after it: every session spells them alike, whatever letter case
  // its table's name was given in.
  std::u16string FNameOnDisk;
  std::u16string FRedoLogFileName;  // of the open table; empty until its first log
  int16_t FLevel = 6;
  int32_t FCapacity = 0;
  std::u16string FCollationName;
  TvnCryptor FCryptor;
  TQdbNamedDefs FKeyDefs;
  TQdbNamedDefs FChecks;
  TQdbNamedDefs FForeignKeyDefs;
  std::unique_ptr<TQdbSortDef> FNativeSortDef;
  IQdbTableCatalog* FCatalog = nullptr;

  // --- Files ---
  TQdbPageManager& FPageManager;
  std::unique_ptr<TQdbDataFile> FDataFile;
  std::unique_ptr<TQdbMemoFile> FMemo;
  std::unique_ptr<TQdbBlobFile> FBlob;
  // The index files in their slots and the full-text indexes. The relation's system index
  // numbers (FPrimIndexNo, FIdIndexNo, FInrIndexNo) name slots of it.
  TQdbTableIndexSlots FIndexes;

  // --- Transactions ---
  TQdbTableTransaction FTransaction;

  // --- Refresh ---
  // A refresh runs (a refresh it sets off is not started again).
  bool FUpdating = false;

  // --- Locking ---
  TvnCriticalSection FLockingMutex;
  int32_t FLockingMutexCounter = 0;
  std::unique_ptr<TQdbLockFile> FLockFile;
  // The levels this session counts. Only the session's own thread changes them; the deferred
  // unlock thread reads them (under the mutex) to find the level still needed, so a nested
  // read may count itself without the mutex: the level it counts on stays held. So may a
  // read while the lock-file level is still held from an earlier one (FUnlockAction), unless
  // the unlock thread is giving the read level back at that moment (FGivingBackRead): see
  // CountReadWithoutMutex and AdjustTableLock.
  std::atomic<int32_t> FReadLocks = 0;
  std::atomic<int32_t> FUpgradeLocks = 0;
  std::atomic<int32_t> FWriteLocks = 0;
  int32_t FExclusiveLocks = 0;
  int32_t FEditLocks = 0;
  std::atomic<TQdbTableLockType> FUnlockAction = tltNone;
  std::atomic<bool> FGivingBackRead = false;
  std::atomic<bool> FUnlockActive = false;  // read by the unlock thread
  std::atomic<uint32_t> FUnlockTime = 0;
  TQdbEngineResult FWriteError = TQdbEngineResult::Success();
  int32_t FFlushCounter = 0;
  // A record was written outside a transaction under the write level held: see
  // NoteWriteOutsideTransaction.
  bool FWriteBackDue = false;
  // The read level of the open is held for the statement being prepared (see
  // GiveBackOpenRead); another session of the process may give it back (HandOverKeptReads).
  std::atomic<bool> FOpenReadKept = false;

  // The table's entry among the tables of this process on the same lock file (by its name on
  // disk), from the log-in to the log-out: HandOverKeptReads finds the others through it.
  class TLockFileMembership {
  public:
    TLockFileMembership(std::u16string LockFileName, TQdbBaseTable& Table);
    ~TLockFileMembership();
    TLockFileMembership(const TLockFileMembership&) = delete;
    TLockFileMembership& operator=(const TLockFileMembership&) = delete;
    const std::u16string& LockFileName() const { return FLockFileName; }

  private:
    std::u16string FLockFileName;
    TQdbBaseTable& FTable;
  };
  // Last: it goes first, before anything another session's hand-over may touch.
  std::unique_ptr<TLockFileMembership> FLockFileMembership;
};
