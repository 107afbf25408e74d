#pragma once
// TQdbCatalog: the open database of one session. It holds the session's open relations in
// slots 1 to 254 (the relation index; 0 is none), each registered in the process-wide
// relation handle table under (session handle - 1) x 256 + index and each with one default
// accessor tagged "Session_Default" in the catalogue's accessor set; the link model of static
// links; the relation-list lock; and, while open, the lock-release thread. Every opening,
// finding and closing of a table of the session goes through it.
//
// Units: QdbCatalog.cpp (slots, opening and closing, lookups, link resolution, equate
// joins), QdbCatalogLocks.cpp (lock sets, transactions, the lock-release pass),
// QdbIntegrityRules.cpp (the foreign-key rules bound to every relation).
//
// Results are engine results (`TQdbEngineResult`: success with a value, or a `TQdbEngineCode`
// failure). "Error N" below: the session's services record engine error N with its message
// and the operation answers it. The integrity rules and the base tables' link answer the
// storage layer's 16-bit numbers, as its interfaces ask.
//
// Threads: the catalogue is used on its session's thread. The lock-release thread is the
// only other reader: it holds the relation-list lock for each pass over the slots, and
// AddRelation, SetRelation and FreeRelation take the same lock while a slot changes, so no
// slot changes under a pass. The lock is taken before any table's own lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/catalog/database/QdbCatalogTable.h"
#include "engine/catalog/database/QdbManagementLevel.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/support/TvnCriticalSection.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/tables/QdbTableCatalog.h"

class TQdbAccessor;
class TQdbAccessorSet;
class TQdbAdlModel;
class TQdbFolderListing;
class TQdbPageManager;
class TQdbServices;
class TQdbUnlockThread;
class TvnIdleLockPacer;
namespace os {
class TimeSource;
}

class TQdbCatalog final : public IQdbIntegrityRules {
public:
  static constexpr int32_t kDefaultCacheSize = 40960;
  static constexpr const char16_t* kDefaultAccessorTag = u"Session_Default";
  static constexpr const char16_t* kReopenAccessorTag = u"Catalog";
  // Rights bits of a table.
  static constexpr uint16_t kAccessRights = 0x0F;
  static constexpr uint16_t kRightExclusive = 0x100;
  static constexpr uint16_t kRightSecureFlush = 0x200;
  static constexpr uint16_t kRightSharedReadOnly = 0x400;

  // A closed catalogue over the session's services, making its tables through Tables and
  // sharing the page cache PageManager.
  TQdbCatalog(TQdbServices& Services, IQdbTableFactory& Tables, TQdbPageManager& PageManager);
  // Closes the catalogue when it is open.
  ~TQdbCatalog();
  TQdbCatalog(const TQdbCatalog&) = delete;
  TQdbCatalog& operator=(const TQdbCatalog&) = delete;

  // ----- settings (before Open) -----
  std::u16string Location;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool SharedReadOnly = false;
  bool DeepFlush = false;
  int32_t CacheSize = kDefaultCacheSize;
  // The database key given before the database is open.
  void SetKey(std::u16string Key) { FKey = std::move(Key); }
  // The table operations of the catalogue's other units (creation, deletion, system tables,
  // catalogue views); not owned. Without them those steps answer engine error 187.
  void SetTableOperations(IQdbCatalogTableOperations* Operations) { FTableOperations = Operations; }
  IQdbCatalogTableOperations* TableOperations() const { return FTableOperations; }
  // The pace of the lock-release thread's passes and the clock it reads (both not owned by
  // the caller: the pacer is shared); a pass every 5 ms of the real clock by default.
  void SetUnlockPacing(std::shared_ptr<TvnIdleLockPacer> Pacer, os::TimeSource* Clock);

  // ----- life -----
  // Opens the database: a managed database (both system tables present) opens
  // "sys_UserTables" and "sys_UserColumns" in slots 1 and 2 (failing with the silent engine
  // exception 9999) and then every table it lists; registers the session's cache share and
  // starts (or resumes) the lock-release thread.
  void Open();
  // Rolls back a running transaction, pauses the thread, closes every relation, gives the
  // cache share back and empties the slots; Open may follow again. Success, or the first
  // failure of the rollback or of a relation's close (a write that failed, recorded in the
  // services): the catalogue is closed all the same, and no transaction runs.
  TQdbEngineResult Close();
  bool IsOpen() const { return FOpen; }

  // While one lives, a statement is prepared: a table the session opens keeps the read level
  // of its open for the statement's reads (TQdbServices::KeepOpenReads). The end of the
  // outermost gives back the levels no read of the statement took over, so that an open
  // leaves no level behind beyond the call that made it.
  class TOpenReadsKept {
  public:
    explicit TOpenReadsKept(TQdbCatalog& Catalog);
    ~TOpenReadsKept();
    TOpenReadsKept(const TOpenReadsKept&) = delete;
    TOpenReadsKept& operator=(const TOpenReadsKept&) = delete;

  private:
    TQdbCatalog& FCatalog;
  };

  // ----- properties -----
  TQdbServices& Services() const { return FServices; }
  TQdbPageManager& PageManager() const { return FPageManager; }
  int16_t Handle() const;
  bool IsSingleFile() const;
  TQdbManagementLevel DbManagementLevel() const { return FManagementLevel; }
  TQdbAdlModel& AdlModel() const { return *FAdlModel; }
  TQdbAccessorSet& AccessorSet() const { return *FAccessorSet; }
  // The occupied slots.
  const TQdbRltnIdxSet& LegalFiles() const { return FLegalFiles; }
  // The occupied slots in ascending order, for a loop that visits only them: a slot the
  // loop's body fills or empties ahead of the current one is seen as it is then.
  TQdbRltnIdxMembers Occupied() const { return TQdbRltnIdxMembers(FLegalFiles); }
  // The catalogue's key: its own while closed; in a managed database the key of
  // sys_UserTables; else empty.
  std::u16string GetKey();
  TQdbEncryptionMethod DbEncryptionMethod();
  // Occupied slots the relation handle table holds for this session.
  int RelationCount() const;
  // The highest occupied slot, 0 when none.
  TQdbRltnIdx MaxRltnIdx() const;

  // ----- slots and lookup -----
  TQdbRelation* GetRelation(TQdbRltnIdx RltnIdx) const;
  // The physical table of a slot; nullptr for an empty slot or another kind of relation.
  IQdbCatalogTable* GetTable(TQdbRltnIdx RltnIdx) const;
  // The slot's default accessor.
  TQdbAccessor* GetAccessor(TQdbRltnIdx RltnIdx) const;
  bool IsValidRltnIdx(TQdbRltnIdx RltnIdx) const { return GetRelation(RltnIdx) != nullptr; }
  bool IsActiveRltnIdx(TQdbRltnIdx RltnIdx) const;
  bool IsVirtualRltnIdx(TQdbRltnIdx RltnIdx) const;
  // The first empty slot 1 to 254; 0 when none.
  TQdbRltnIdx GetFreeRltnIdx() const;
  TQdbRltnIdxSet GetCurrentRltnSet() const;
  // The first occupied slot whose relation accepts the name (IsSameTableName); 0 for none.
  TQdbRltnIdx FindRltnIdx(const std::u16string& RelationName) const;
  TQdbRelation* FindRelation(const std::u16string& RelationName) const;
  static bool IsTableNameEqual(const std::u16string& TableName1, const std::u16string& TableName2);
  // Open virtual relations over the relation of RltnIdx.
  int CountVirtualRelations(TQdbRltnIdx RltnIdx) const;
  // A column by name among the relations of RltnIdxSet: "Table.Column" names the table, a
  // name without "." is looked for in the set's relations in ascending order.
  bool FindField(const std::u16string& FieldName, const TQdbRltnIdxSet& RltnIdxSet,
                 bool CaseSensitive, TQdbRltnIdx& RltnIdx, int16_t& FieldNo) const;
  // The ordinal of an enumeration item of the enumeration columns of the primary relation,
  // then of AllowedRltnIdxs' relations; 0 when no column has it.
  int32_t GetEnumValue(const std::u16string& Name, const TQdbRltnIdxSet& AllowedRltnIdxs,
                       TQdbRltnIdx PrimaryRltnIdx) const;
  // RltnSet with the linked relation of every link column of its relations.
  TQdbRltnIdxSet LinkedRltnSet(const TQdbRltnIdxSet& RltnSet) const;
  // FW with, for each member, every relation on its parent chain in the link model that has
  // a parent (the root only when it is in FW).
  TQdbRltnIdxSet AllFiles(const TQdbAdlModel& AdlModel, const TQdbRltnIdxSet& FW) const;
  bool TestFiles(const TQdbRltnIdxSet& Fs) const;
  // A chain of 3-byte entries (8-bit relation handle, 16-bit field number): entries 0 to A
  // name open relations and field numbers within their columns. Entries beyond the chain's
  // bytes fail.
  bool TestChain(std::span<const uint8_t> Chain, int A) const;
  // BaseName, or BaseName followed by a random number while an open relation has the name.
  std::u16string CalcTemporaryTableName(const std::u16string& BaseName) const;
  int16_t CalcRltnHdl(TQdbRltnIdx RltnIdx) const;
  static TQdbRltnIdx GetRltnIdx(int16_t RltnHdl) { return TQdbRltnIdx(RltnHdl & 255); }
  char16_t GetDecimalChar() const;
  void SetDecimalChar(char16_t Value);
  void LockRelationList() { FRelationListSync.Enter(); }
  void UnlockRelationList() { FRelationListSync.Leave(); }

  // ----- equate joins: "Left[description]=Right[description]" -----
  // The two table names and the index specifications; success or the scanner's failure.
  TQdbEngineResult SplitLink(const std::u16string& Link, std::u16string& LeftTable,
                    std::u16string& LeftSpec, std::u16string& RightTable,
                    std::u16string& RightSpec);
  // Both tables (error 88 naming a table that is not open) and their sort definitions.
  TQdbEngineResult ParseLink(const std::u16string& Link, TQdbRltnIdx& LeftRltnIdx,
                    TQdbRltnIdx& RightRltnIdx, std::unique_ptr<TQdbSortDef>& LeftDef,
                    std::unique_ptr<TQdbSortDef>& RightDef);
  static std::u16string ComposeLink(const std::u16string& LeftTableName,
                                    const std::u16string& RightTableName,
                                    const std::u16string& LeftColumnName,
                                    const std::u16string& RightColumnName);

  // ----- registering and opening -----
  // Registers an already made table or relation in a free slot (closing unneeded tables when
  // none is free; error 94 when still none): its index.
  TQdbEngineResult AddRelation(std::unique_ptr<IQdbCatalogTable> Table);
  TQdbEngineResult AddRelation(std::unique_ptr<TQdbRelation> Relation);
  void SetRelation(TQdbRltnIdx RltnIdx, std::unique_ptr<IQdbCatalogTable> Table);
  void SetRelation(TQdbRltnIdx RltnIdx, std::unique_ptr<TQdbRelation> Relation);
  // Empties a slot: its accessor, handle and static links go, the relation is freed.
  void FreeRelation(TQdbRltnIdx RltnIdx);
  // Opens a table file (".dat", then ".qdbt" for a name without extension): its index or a
  // failure (94 no slot, 35 a table of that name is open, 37 no such file). Internal tables
  // ignore the catalogue's read-only, exclusive and shared flags.
  TQdbEngineResult OpenTable(const std::u16string& StoragePath, const std::u16string& Key, uint16_t Rights,
                    bool WithRelTables, bool Force, bool Internal);
  // The open relation's index, or OpenTable with the read-only retry and the password
  // callback's keys.
  TQdbEngineResult TryOpenTable(const std::u16string& TableName, const std::u16string& Key,
                       uint16_t Rights, bool WithRelTables, bool MustBeWritable);
  TQdbEngineResult AddTable(const std::u16string& TableFileName, const std::u16string& Key,
                   uint16_t Rights, bool Force);
  TQdbEngineResult OpenRelTables(TQdbRltnIdx RltnIdx);
  // A virtual relation Name over Base in a new slot: its index or a failure.
  TQdbEngineResult OpenVirtualRelation(const std::u16string& Name, TQdbRelation& Base);
  // Opens again a relation whose object stayed in its slot after a close.
  TQdbEngineResult ReopenRelation(TQdbRltnIdx RltnIdx, bool WithoutAccessor, bool Force);
  void OpenAllTables();

  // ----- closing -----
  // TableStillAccessed while the relation is still needed (a second accessor, a virtual
  // relation over it, a relation column of another relation pointing to it); nothing is
  // recorded.
  TQdbEngineResult CheckRelationUnused(TQdbRltnIdx RltnIdx) const;
  // Closes the relation once it is unused; LocksOnTable (recorded) for a table the running
  // transaction writes, which stays open until the transaction ends.
  TQdbEngineResult TryCloseRelation(TQdbRltnIdx RltnIdx, bool WithRelFields, bool Remove);
  TQdbEngineResult CloseRelation(TQdbRltnIdx RltnIdx, bool WithRelFields, bool Remove);
  void CloseUnneededTables(bool TemporaryOnly, bool IncludeSystem);
  // Success when the relation is unused (CheckRelationUnused), after asking the releasable
  // holders to let go when it was not; else TableStillAccessed (nothing recorded).
  TQdbEngineResult MakeRelationUnused(TQdbRltnIdx RltnIdx);

  // ----- holders that let go on demand -----
  // A releasable holder keeps relations open between its uses (a prepared statement between
  // executions) and gives them up whenever asked: when a relation must close (TryCloseRelation,
  // MakeRelationUnused) or no slot is free. Adding again replaces Holder's Release.
  void AddReleasable(const void* Holder, std::function<void()> Release);
  void RemoveReleasable(const void* Holder);
  // Asks every holder to let go; each is forgotten before it is asked.
  void ReleaseHolders();
  // Closes every relation of the set, in rounds until the ones still needed by others are
  // free too. Success, or the first failure of a relation that closed (its files could not
  // all be written).
  TQdbEngineResult CloseRelations(const TQdbRltnIdxSet& Relations);
  // Resolves (or clears) the link and relation columns of the open relations from Ab on.
  void CheckFiles(TQdbRltnIdx Ab);
  void UncheckFiles(TQdbRltnIdx Ab);

  // ----- lock sets and transactions (QdbCatalogLocks.cpp) -----
  // All or none: on a failure the locks the call took are given back and the failure
  // answered. A vector ends at its first negative entry; 0 entries are skipped.
  TQdbEngineResult AcquireReadLocks(const TQdbRltnIdxVector& Relations);
  TQdbEngineResult AcquireWriteLocks(const TQdbRltnIdxVector& Relations);
  // Every level given back, the first failure answered (the end of a write level outside a
  // transaction writes the table's records back, and may fail to).
  TQdbEngineResult ReleaseReadLocks(const TQdbRltnIdxVector& Relations);
  TQdbEngineResult ReleaseWriteLocks(const TQdbRltnIdxVector& Relations);
  // A vector's relations in the order the calls above go through them, and the same calls on
  // such an order: a prepared statement works its order out once and hands it over at every
  // execution.
  static std::vector<TQdbRltnIdx> LockOrder(const TQdbRltnIdxVector& Relations);
  TQdbEngineResult AcquireReadLocks(std::span<const TQdbRltnIdx> Order);
  TQdbEngineResult AcquireWriteLocks(std::span<const TQdbRltnIdx> Order);
  TQdbEngineResult ReleaseReadLocks(std::span<const TQdbRltnIdx> Order);
  TQdbEngineResult ReleaseWriteLocks(std::span<const TQdbRltnIdx> Order);
  // Whether the read levels of every relation of the vector are held by the statement that
  // runs now (TQdbHeldReadLevels): a read inside it needs no nested level of its own.
  bool HoldsReadLevels(const TQdbRltnIdxVector& Relations) const;
  TQdbEngineResult WaitReadFiles(const TQdbRltnIdxSet& Fs);
  TQdbEngineResult WaitWriteFiles(const TQdbRltnIdxSet& Fs);
  // The first non-zero result of the members' End calls.
  TQdbEngineResult EndReadFiles(const TQdbRltnIdxSet& Fs);
  TQdbEngineResult EndWriteFiles(const TQdbRltnIdxSet& Fs);
  // TransactionAlreadyRunning inside a transaction; else the isolation level becomes
  // read-committed.
  TQdbEngineResult BeginTransaction();
  // Commits or rolls back every table's changes and ends every lock the transaction kept;
  // LocksOnTable (the transaction goes on) while a relation holds a read lock or a second
  // write lock. Every table is processed; the first failure is answered.
  TQdbEngineResult EndTransaction(bool Commit);
  // Commits every table of the transaction in one write-back; a failure undoes them all.
  TQdbEngineResult CommitTables();
  // One pass of the lock-release thread: under the relation-list lock each table's
  // CheckUnlock; failures of one table do not stop the pass.
  void CheckUnlockTables(uint32_t Ticks);

  // ----- integrity rules (QdbIntegrityRules.cpp) -----
  void BindIntegrityRules(TQdbRelation& Relation) { Relation.SetIntegrityRules(this); }
  // What every base table registered here reaches the session's other tables through.
  IQdbTableCatalog& TableLink() { return FTableLink; }
  TQdbEngineResult CheckReferentialIntegrity(TQdbRelation& Child, const TQdbForeignKeyDef& ForeignKey,
                                             TQdbConstRecordBytes Record) override;
  TQdbEngineResult ExecuteInsertIntegrityRules(TQdbRelation&, TQdbConstRecordBytes) override {
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult ExecuteUpdateIntegrityRules(TQdbRelation& Parent, TQdbConstRecordBytes NewRecord, bool Restrict,
                                               TQdbConstRecordBytes OldRecord) override;
  TQdbEngineResult ExecuteDeleteIntegrityRules(TQdbRelation& Parent, bool Restrict,
                                               TQdbConstRecordBytes Record) override;
  // Whether a foreign key of an open relation names Parent as its parent. A "no" for a
  // relation registered here holds until the rule-naming epoch moves on.
  bool NamesAsParent(const TQdbRelation& Parent);
  // The index item of the target sort definition for the source record: each level's value
  // taken from the source definition's column of that level, or the target column's minimum
  // (RecordNo 1) or maximum (otherwise) where the source definition has fewer levels. The
  // values are assembled in a scratch record of the target's own (no accessor's record is
  // touched). The failure of a value that does not convert.
  TQdbEngineResult CalcForeignKeyIndexInfo(TQdbRelation& Source, TQdbRelation& Target, TQdbLongIndexInfo IndexInfo,
                                           int32_t RecordNo, TQdbConstRecordBytes SourceRecord,
                                           const TQdbSortDef& TargetDef, const TQdbSortDef& SourceDef);
  // An accessor on the child index ranged to exactly the child rows of the parent record.
  std::unique_ptr<TQdbAccessor> CreateChildAccessor(TQdbRelation& Parent,
                                                    TQdbIndexNo ParentIndexNo,
                                                    TQdbConstRecordBytes ParentRecord,
                                                    TQdbIndexNo ChildIndexNo,
                                                    TQdbRelation& Child);

private:
  // The catalogue as its base tables see it: lookups, internal opening, foreign-key rules
  // and read locks of the session's relations.
  class TTableLink final : public IQdbTableCatalog {
  public:
    explicit TTableLink(TQdbCatalog& Catalog) : FCatalog(Catalog) {}
    TQdbRltnIdx FindRelation(const std::u16string& TableName) override;
    TQdbEngineResult OpenRelation(const std::u16string& TableName, uint16_t Rights) override;
    TQdbRelation* GetRelation(TQdbRltnIdx RltnIdx) override;
    TQdbEngineResult CheckReferentialIntegrity(TQdbBaseTable& Table, TQdbForeignKeyDef& ForeignKey,
                                               TQdbConstRecordBytes Record) override;
    TQdbEngineResult ExecuteUpdateIntegrityRules(TQdbBaseTable& Table, TQdbConstRecordBytes NewRecord, bool Restrict,
                                                 TQdbConstRecordBytes OldRecord) override;
    TQdbEngineResult ExecuteDeleteIntegrityRules(TQdbBaseTable& Table, bool Restrict,
                                                 TQdbConstRecordBytes Record) override;
    bool NamesAsParent(TQdbBaseTable& Table) override;
    TQdbEngineResult WaitReadFiles(const TQdbRltnIdxSet& Relations) override;
    void EndReadFiles(const TQdbRltnIdxSet& Relations) override;
    bool MayBeInOtherCase(const std::u16string& FileName) override;

  private:
    TQdbCatalog& FCatalog;
  };

  // One slot: a physical table (which owns its relation) or another relation.
  struct TSlot {
    std::unique_ptr<IQdbCatalogTable> Table;
    std::unique_ptr<TQdbRelation> Other;
    TQdbRelation* Get() const { return Table ? &Table->Relation() : Other.get(); }
  };

  // Records Code with Args in the session's services and answers it.
  TQdbEngineResult Failed(TQdbEngineCode Code, std::initializer_list<FormatArg> Args = {}) const;
  TQdbEngineResult NeedOperations(const char16_t* What) const;
  TSlot* Slot(TQdbRltnIdx RltnIdx);
  const TSlot* Slot(TQdbRltnIdx RltnIdx) const;
  TQdbEngineResult AddSlot(TSlot Entry);
  void PutSlot(TQdbRltnIdx RltnIdx, TSlot Entry);
  void AddDefaultAccessor(TQdbRltnIdx RltnIdx, const char16_t* Tag, bool ToFirst);
  // A free slot, closing unneeded tables (temporary ones first when TemporaryFirst) when
  // there is none; 0 when still none.
  TQdbRltnIdx FindOrFreeRltnIdx(bool TemporaryFirst);
  // The data file a table name leads to (with its extension), empty when none exists: ".dat"
  // before ".qdbt", a file named as written before one another letter case matches.
  // AsWritten: the file found is spelled on disk as the name answered.
  std::u16string ResolveTableFileName(const std::u16string& StoragePath, bool& AsWritten) const;
  uint16_t AdjustRights(uint16_t Rights, bool Internal) const;
  // Closes every relation opened since Before was taken.
  void CloseOpenedSince(const TQdbRltnIdxSet& Before);
  void ResolveLinkColumns(TQdbRelation& Relation, TQdbRltnIdx RltnIdx);
  // The relations a lock-set operation goes through, in order. Kept on the stack: a prepared
  // statement takes and gives its locks on every execution.
  class TLockOrder {
  public:
    void Add(TQdbRltnIdx RltnIdx) { FItems[FCount++] = RltnIdx; }
    std::span<const TQdbRltnIdx> Items() const { return {FItems.data(), FCount}; }

  private:
    std::array<TQdbRltnIdx, kMaxRltnIdx> FItems;
    size_t FCount = 0;
  };
  // One of the relation's own lock calls.
  using TLockCall = TQdbEngineResult (*)(TQdbRelation&);
  // The lock-set operations on a vector or a set: Take on every relation in order, and on a
  // failure Give on those taken, nearest first.
  TQdbEngineResult TakeAll(std::span<const TQdbRltnIdx> Order, TLockCall Take, TLockCall Give);
  // Give on every relation in order, answering the first failure; with StopAtFailure that
  // failure ends it.
  TQdbEngineResult GiveAll(std::span<const TQdbRltnIdx> Order, TLockCall Give, bool StopAtFailure);
  static TLockOrder VectorOrder(const TQdbRltnIdxVector& Relations);
  static TLockOrder SetOrder(const TQdbRltnIdxSet& Fs);
  // Visits each foreign key of an open relation that names Parent as its parent, with that
  // relation, until a visit fails; each key once, on the relation that has it (not again on
  // the virtual relations over it).
  template <class Visit>
  TQdbEngineResult ForEachRuleNaming(const TQdbRelation& Parent, Visit visit);
  // The child accessors of a parent's rules, for each foreign key whose parent index is the
  // parent's and whose action (update or delete) is Action.
  template <class Visit>
  TQdbEngineResult ForEachChildRule(TQdbRelation& Parent, bool Update, TQdbReferentialAction Action, Visit visit);
  // Whether Relation is a virtual relation whose stored base table is open in the catalogue:
  // the rules it tells are the base's, applied there.
  bool ForwardsRulesOfOpenBase(TQdbRelation& Relation) const;
  // One rule of a parent's change on a child relation: Restrict refuses the change while
  // the parent record has child rows; otherwise Cascade acts on them (an accessor ranged to
  // exactly those rows) under the child's write lock.
  template <class Cascade>
  TQdbEngineResult ApplyChildRule(TQdbRelation& Parent, TQdbConstRecordBytes ParentRecord, TQdbRelation& Child,
                                  const TQdbForeignKeyDef& Key, bool Restrict, Cascade cascade);

  TQdbServices& FServices;
  IQdbTableFactory& FTables;
  TQdbPageManager& FPageManager;
  IQdbCatalogTableOperations* FTableOperations = nullptr;
  std::u16string FKey;
  TQdbManagementLevel FManagementLevel = tmlUnmanaged;
  std::array<TSlot, 256> FRelations;  // slot i - 1 holds relation index i
  // Slot i - 1: the rule-naming epoch (qdb_rule_naming::Epoch) at which no rule named
  // relation index i as its parent; 0 when not known. Every record a write changes asks.
  std::array<std::atomic<uint64_t>, 256> FNoParentEpochs{};
  std::unique_ptr<TQdbAccessorSet> FAccessorSet;
  std::unique_ptr<TQdbAdlModel> FAdlModel;
  TvnCriticalSection FRelationListSync;
  bool FOpen = false;
  // The database folder as its opening listed it (a database of the operating system's files).
  std::unique_ptr<TQdbFolderListing> FFolderListing;
  std::shared_ptr<TvnIdleLockPacer> FUnlockPacer;
  os::TimeSource* FUnlockClock = nullptr;
  bool FUnlockPacingChanged = false;
  // Made by the first opening, paused by each close, resumed by the next opening.
  std::unique_ptr<TQdbUnlockThread> FUnlockThread;
  // Exactly the slots that hold a relation (PutSlot, FreeRelation and Close keep it so).
  TQdbRltnIdxSet FLegalFiles;
  TTableLink FTableLink{*this};
  std::vector<std::pair<const void*, std::function<void()>>> FReleasables;
  // The read levels the running statement holds (TQdbHeldReadLevels); nullptr outside one.
  friend class TQdbHeldReadLevels;
  const TQdbRltnIdxVector* FHeldReadLevels = nullptr;
};

// The read levels a statement of queries took for its execution, told to the catalogue for
// as long as it holds them, so that the reads of its result sets inside it take no nested
// levels of their own (HoldsReadLevels). The one before it comes back at the end (a
// statement that runs another inside it).
class TQdbHeldReadLevels {
public:
  TQdbHeldReadLevels(TQdbCatalog& Catalog, const TQdbRltnIdxVector& Relations)
      : FCatalog(Catalog), FOuter(Catalog.FHeldReadLevels) {
    Catalog.FHeldReadLevels = &Relations;
  }
  ~TQdbHeldReadLevels() { FCatalog.FHeldReadLevels = FOuter; }
  TQdbHeldReadLevels(const TQdbHeldReadLevels&) = delete;
  TQdbHeldReadLevels& operator=(const TQdbHeldReadLevels&) = delete;

private:
  TQdbCatalog& FCatalog;
  const TQdbRltnIdxVector* FOuter;
};
