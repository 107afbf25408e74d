#pragma once
// A small table for tests of the relation, accessor and catalogue logic: a real heap data
// file, real index files and real memo and blob files in a private folder, with the slots,
// locks, record operations and record walk a base table gives the relation. It answers what
// the relation and the catalogue ask of a table the way the base table will, so that the base
// table replaces it:
//   - appends, replaces and deletes keep every index and the memo and blob files; a delete
//     moves the last record into the gap and tells the listeners (RecordMoved);
//   - foreign keys are checked and the integrity rules the catalogue bound are run before
//     and after a change (none while a transaction is being rolled back);
//   - the lock levels are counted under the table's own mutex; leaving the last level marks
//     the table idle, and CheckUnlock flushes every file of a table idle for 10 ms;
//   - inside a transaction (the session's isolation level) changes go to a real redo log
//     and the table keeps one write lock; CommitModifications erases the log and
//     UndoModifications undoes it;
//   - edit locks: CheckEdit refuses (-105) a record another listener edits or that
//     ForeignEditLocks names (records another session holds);
//   - a table made with CreateTable is open at once; one given by file name opens its files
//     with Open, registering the index names its data file lists;
//   - SearchFullText finds the records whose text columns hold every word of the
//     expression, as a full-text index over them would.
// Refusals of the base table that tests need are switches: RequiredKey (opening with another
// key answers -38), OpenRefusal (a code opening answers while access bits are asked: 115 for
// a file without write access), RefuseLocks (a code every lock level answers), FailUnlock
// (CheckUnlock raises).
// InitRecord with Preset draws the next record id, which AdjustRecordId raises past a given
// one; ClearDat empties the data file and the indexes.
//
// Record numbers may be spread (RecordStride 2 shows record n of the heap file as number
// 2n), as a B+ data file's numbers are: the relation must walk them by GetFirstRecordNo and
// GetNextRecordNo. Such a table answers -187 for replace and delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbHeapDataFile.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/locking/QdbRedoLog.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/os/Time.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/TempDir.h"

namespace testing_support {

class TestTableRelation : public TQdbRelation, public IQdbUndoTable {
public:
  // A closed table `name` (without extension) of `level` in `directory` (with a trailing
  // "/", or empty for the file system's base), its files in `fileSystem` through
  // `pageManager`.
  TestTableRelation(TQdbServices& services, TvnFileSystem& fileSystem, TQdbPageManager& pageManager,
                    std::u16string directory, std::u16string name, int16_t level)
      : TQdbRelation(&services), fileSystem_(fileSystem), pageManager_(pageManager),
        directory_(std::move(directory)), name_(std::move(name)), level_(level) {
    SetRltnIdx(1);
  }
  ~TestTableRelation() override { CloseFiles(); }

  // Names the table by its data file ("dir/Name.qdbt": level 6, any other extension 5).
  void SetFileName(const std::u16string& fileName) {
    const size_t slash = fileName.find_last_of(u'/');
    directory_ = slash == std::u16string::npos ? u"" : fileName.substr(0, slash + 1);
    const std::u16string file = slash == std::u16string::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = file.find_last_of(u'.');
    name_ = dot == std::u16string::npos ? file : file.substr(0, dot);
    extension_ = dot == std::u16string::npos ? u"" : file.substr(dot);
    level_ = extension_ == u".qdbt" ? 6 : 5;
  }

  // Creates the data file (and memo and blob files) with the columns added to ColumnDefs()
  // and opens the relation.
  int16_t CreateTable() {
    ColumnDefs().ColumnDefChanged();
    UpdateColumnInfo();
    data_ = MakeDataFile();
    TQdbNamedDefs checks, keys;
    cryptor_.SetEncryptionMethod(emNone);
    const int16_t made = data_->NewFile(level_, cryptor_, 1000, u"",
                                        TQdbTableDefs{nullptr, FColumnDefs, checks, keys, foreignKeys_});
    if (made < 0) return made;
    if (FHasMemo) {
      memo_ = std::make_unique<TQdbMemoFile>(Storage(BaseName() + (level_ >= 6 ? u".qdbm" : u".mmo")));
      memo_->SetVersion(level_);
      if (memo_->NewFile() < 0) return FServices->SetLastError(33, {});
    }
    if (FHasBlob) {
      blob_ = std::make_unique<TQdbBlobFile>(Storage(BaseName() + (level_ >= 6 ? u".qdbb" : u".blb")));
      blob_->SetVersion(level_);
      blob_->SetBlockSize(64);
      if (blob_->NewFile() < 0) return FServices->SetLastError(111, {GetFullName()});
    }
    FStdName = CalcStdTableName(GetFullName());
    FRecBuffer.assign(size_t(GetRecordSize()), 0);
    FRights = 0x10F;
    return 0;
  }
  // Appends a record image without any check; its record number (by the stride).
  int32_t Append(std::vector<uint8_t> record) {
    record.resize(size_t(GetRecordSize()), 0);
    return data_->InsertRecord(record) * RecordStride;
  }
  // A slot for an existing index file of this name (opened lazily), as opening a table
  // sets its indexes up; Def is the definition the table knows for it (may be empty).
  TQdbIndexNo AttachIndex(const std::u16string& indexName, const TQdbSortDef* def) {
    const TQdbSortDef none(indexName);
    return TQdbIndexNo(InitIndex(indexName, def ? *def : none));
  }
  void SetSystemIndexes(TQdbIndexNo inr, TQdbIndexNo id) {
    FInrIndexNo = inr;
    FIdIndexNo = id;
  }
  void SetBulkBatchBytes(int64_t bytes) { FBulkBatchBytes = bytes; }
  // A foreign key of the table, resolved as the table's set-up would (child index, parent
  // relation and index set by the test).
  TQdbForeignKeyDef& AddForeignKey(std::unique_ptr<TQdbForeignKeyDef> key) {
    TQdbForeignKeyDef& added = *key;
    foreignKeys_.Add(key.release());
    return added;
  }
  // Closes the index files (they open again on their next use).
  void CloseIndexes() {
    for (auto& index : indexes_)
      if (index) index->Close();
  }
  // Closes the index, memo, blob and data files.
  void CloseFiles() {
    CloseIndexes();
    if (memo_) memo_->Close();
    if (blob_) blob_->Close();
    if (data_) data_->Close();
  }
  std::u16string BaseName() const { return directory_ + name_; }

  int RecordStride = 1;
  int32_t FailReadAt = 0;  // reading this record number fails with error 2
  int Reads = 0, Upgrades = 0, Writes = 0, Exclusives = 0;
  bool RefuseExclusive = false;
  int16_t RefuseLocks = 0;
  int16_t OpenRefusal = 0;
  std::u16string Key;
  std::u16string RequiredKey;
  std::set<int32_t> ForeignEditLocks;
  int Flushes = 0;
  std::atomic<bool> FailUnlock = false;  // CheckUnlock raises, as a table whose flush fails
  std::vector<int> Removed;  // slots reported through IndexRemoved

  bool GetActive() override { return data_ != nullptr && data_->GetIsOpen(); }
  bool GetReadOnly() override { return (FRights & 0x0F) == 0; }
  bool GetExclusive() override { return (FRights & 0x100) != 0; }
  std::u16string GetFullName() override {
    return directory_ + name_ + (extension_.empty() ? (level_ >= 6 ? u".qdbt" : u".dat") : extension_);
  }
  std::u16string GetName() override { return name_; }
  int16_t GetLevel() override { return level_; }
  int32_t GetRecordSize() override { return FColumnDefs.GetRecordSize(); }
  int32_t GetRecordCount() override { return GetActive() ? data_->GetRecordCount() : 0; }
  int32_t GetConstraintCount() override { return 0; }
  int32_t GetIntegrityRuleCount() override { return foreignKeys_.Count(); }
  TQdbForeignKeyDef* GetIntegrityRule(int32_t index) override {
    return static_cast<TQdbForeignKeyDef*>(foreignKeys_.GetItem(index));
  }
  std::u16string GetPhysicalDirectory(TQdbIndexKind) override { return directory_; }
  TvnFileSystem* GetIndexFileSystem(TQdbIndexKind) override { return &fileSystem_; }
  int32_t GetCapacity() override { return 1000; }
  TQdbSortDef* GetNativeSortDef() override { return nullptr; }
  bool CanRealDelete() override { return false; }

  int16_t DoOpen(bool) override {
    if (GetActive()) return 0;
    if (!fileSystem_.FileExists(GetFullName())) return FServices->SetLastError(37, {GetFullName()});
    if ((FRights & 0x0F) != 0 && OpenRefusal != 0) return FServices->SetLastError(OpenRefusal, {GetFullName()});
    if (!RequiredKey.empty() && Key != RequiredKey) return FServices->SetLastError(38, {});
    data_ = MakeDataFile();
    TQdbNamedDefs checks, keys;
    foreignKeys_.Clear();
    int32_t capacity = 0;
    std::u16string collation;
    try {
      data_->Open(GetReadOnly(), GetExclusive(), cryptor_, capacity, collation,
                  TQdbTableDefs{nullptr, FColumnDefs, checks, keys, foreignKeys_});
    } catch (const EQdbEngine& e) {
      data_.reset();
      return FServices->SetLastError(e);
    }
    level_ = data_->Version();
    IsRelFile = level_ >= 6 ? name_.find(u"!rel_") != std::u16string::npos : extension_ == u".rel";
    UpdateColumnInfo();
    FRecBuffer.assign(size_t(GetRecordSize()), 0);
    if (FHasMemo) OpenLongValueFile(memo_, u".qdbm");
    if (FHasBlob) OpenLongValueFile(blob_, u".qdbb");
    for (const std::u16string& index : data_->IndexNames()) AttachIndex(index, nullptr);
    // The next record id follows the highest one stored.
    for (int32_t recNo = GetFirstRecordNo(); HasRecordId() && recNo > 0; recNo = GetNextRecordNo(recNo)) {
      int32_t id = 0;
      if (ReadRecord(recNo, FRecBuffer) >= 0 && GetRecordId(FRecBuffer, id) >= 0) lastRecordId_ = std::max(lastRecordId_, id);
    }
    idle_ = true;
    return 0;
  }
  // As the table's set-up does: every registered index is opened once, and each foreign
  // key finds its child index, its parent in the session (through the services' lookup;
  // -184 when the parent is not open) and the parent's index.
  int16_t Setup(bool force) override {
    for (int16_t slot = 0; slot <= FLastIndexNo; ++slot)
      if (GetIndexFile(slot)) CheckIndexOpen(slot, true);
    TQdbIndexFindOptions noReverse;
    noReverse.set(tifoNoReverse);
    bool reverse = false;
    for (int32_t i = 0; i < GetIntegrityRuleCount(); ++i) {
      TQdbForeignKeyDef& key = *GetIntegrityRule(i);
      key.SetChildIndexNo(TQdbRelation::FindIndex(key.ColumnNamesStr(), noReverse, reverse));
      TQdbRltnIdx parentIdx = 0;
      try {
        parentIdx = FServices->FindRltnIdx(key.ParentTableName());
      } catch (const EQdbEngine&) {
      }
      TQdbRelation* parent = RelationList().GetSessionRelation(FServices->SessionHdl(), parentIdx);
      key.SetParentRltnIdx(parent ? parentIdx : int16_t(-184));
      if (parent) key.SetParentIndexNo(parent->FindIndex(key.ParentColumnNamesStr(), noReverse, reverse));
    }
    return TQdbRelation::Setup(force);
  }
  int16_t DoClose() override {
    std::lock_guard lock(mutex_);
    FlushFiles();
    CloseFiles();
    for (auto& index : indexes_) index.reset();
    FLastIndexNo = -1;
    memo_.reset();
    blob_.reset();
    data_.reset();
    return 0;
  }
  void IndexRemoved(TQdbIndexNo indexNo) override {
    Removed.push_back(indexNo);
    for (int32_t i = GetCountAccessors() - 1; i >= 0; --i) GetClientAccessor(i)->IndexDropped(indexNo);
    if (GetActive()) {
      data_->IndexNames().clear();
      for (const auto& index : indexes_)
        if (index) data_->IndexNames().push_back(index->Name());
      data_->WriteIndexNames();
    }
  }

  int16_t InitIndex(const std::u16string& indexName, const TQdbSortDef& def) override {
    const TQdbIndexNo slot = FindFreeIndexSlot();
    if (slot < 0) return -22;
    auto index = std::make_unique<TQdbIndexFile>(
        FServices, level_, std::make_unique<TQdbClientStorage>(pageManager_, fileSystem_, 1, nullptr));
    index->SetName(indexName);
    index->SetFileName(CalcIndexFileName(indexName));
    index->SetKind(GetIndexKind(indexName));
    UseIndexOrder(*index);
    if (def.LevelCount() > 0) index->SetIndexDefinition(def.CloneSortDef());
    indexes_[size_t(slot)] = std::move(index);
    FLastIndexNo = std::max<int16_t>(FLastIndexNo, slot);
    return slot;
  }
  TQdbIndexFile* GetIndexFile(TQdbIndexNo index) override {
    return index >= 0 && size_t(index) < indexes_.size() ? indexes_[size_t(index)].get() : nullptr;
  }
  int16_t NewIndex(const std::u16string& indexName, const TQdbSortDef& def, int32_t capacity,
                   TQdbProgressFunc progress) override {
    for (int16_t i = 0; i <= FLastIndexNo; ++i)
      if (GetIndexFile(i) && GetIndexFile(i)->IsSameName(indexName)) return -22;
    if (fileSystem_.FileExists(CalcIndexFileName(indexName))) return -23;
    const int16_t slot = InitIndex(indexName, def);
    if (slot < 0) return slot;
    const int16_t built = ErzeugeIndexFile(slot, capacity, false, progress);
    if (built < 0) {
      RemoveInd(slot);
      return built;
    }
    if (GetActive()) {
      data_->IndexNames().push_back(indexName);
      data_->WriteIndexNames();
    }
    return slot;
  }
  void RemoveInd(TQdbIndexNo indexNo) override {
    indexes_[size_t(indexNo)].reset();
    while (FLastIndexNo >= 0 && !indexes_[size_t(FLastIndexNo)]) --FLastIndexNo;
  }

  // ----- lock levels -----
  int16_t BeginRead(bool) override { return Enter(Reads); }
  int16_t EndRead() override { return Leave(Reads); }
  int16_t BeginUpgrade(bool) override { return Enter(Upgrades); }
  int16_t EndUpgrade() override { return Leave(Upgrades); }
  int16_t BeginWrite(bool) override {
    if (const int16_t result = Enter(Writes); result < 0) return result;
    std::lock_guard lock(mutex_);
    // A transaction keeps the table's write lock until it ends.
    if (FServices->GetIsolationLevel() != tilNone && !keptWrite_) {
      keptWrite_ = true;
      ++Writes;
    }
    return 0;
  }
  int16_t EndWrite() override {
    const int16_t result = Leave(Writes);
    std::lock_guard lock(mutex_);
    if (Writes == 0) keptWrite_ = false;
    return result;
  }
  int16_t BeginExclusive() override { return RefuseExclusive ? -5 : Enter(Exclusives); }
  int16_t EndExclusive() override { return Leave(Exclusives); }
  int16_t CountReadLocks() override { return int16_t(Reads); }
  int16_t CountWriteLocks() override { return int16_t(Writes); }

  // Flushes every file once the table has held no level for 10 ms, as the base table does
  // when the catalogue's lock-release thread asks it; a busy table is skipped.
  void CheckUnlock(uint32_t ticks) {
    if (FailUnlock) throw EQdbEngine(3, {GetFullName()});
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !GetActive() || !idle_ || Reads + Upgrades + Writes + Exclusives > 0) return;
    if (ticks - unlockTime_ < 10 && ticks >= unlockTime_) return;
    FlushFiles();
    idle_ = false;
  }
  int16_t CommitModifications() {
    if (redo_) redo_->Erase();
    redo_.reset();
    return 0;
  }
  int16_t UndoModifications() {
    if (!redo_) return 0;
    rollingBack_ = true;
    const int16_t result = redo_->Undo(*this);
    rollingBack_ = false;
    redo_.reset();
    return result;
  }

  // ----- edit locks -----
  int16_t CheckEdit(int32_t recordNo, IRelationListener* excluded) override {
    bool edited = ForeignEditLocks.count(recordNo) > 0;
    for (int32_t i = 0; i < GetCountAccessors() && !edited; ++i) {
      IRelationListener* listener = GetClientAccessor(i);
      edited = listener != excluded && listener->IsEditing(recordNo);
    }
    return edited ? FServices->SetLastError(105, {}) : int16_t(0);
  }
  int16_t EndEdit(int32_t) override { return 0; }
  int16_t SwitchEdit(int32_t, int32_t) override { return 0; }

  // ----- record walk -----
  int32_t GetFirstRecordNo() override { return Shown(data_->GetFirstRecordNo()); }
  int32_t GetNextRecordNo(int32_t recNo) override {
    return recNo % RecordStride != 0 ? -19 : Shown(data_->GetNextRecordNo(recNo / RecordStride));
  }
  int32_t GetPrevRecordNo(int32_t recNo) override {
    return recNo % RecordStride != 0 ? -19 : Shown(data_->GetPrevRecordNo(recNo / RecordStride));
  }
  int32_t GetLastRecordNo() override { return Shown(data_->GetLastRecordNo()); }

  // ----- record ids and calculated columns -----
  int16_t InitRecord(TQdbRecordBytes buffer, bool preset) override {
    std::fill(buffer.begin(), buffer.end(), 0);
    if (preset && HasRecordId()) SetRecordId(buffer, ++lastRecordId_);
    return 0;
  }
  void CancelAutoNum(int32_t recordId) override {
    if (recordId == lastRecordId_) --lastRecordId_;
  }
  int16_t AdjustRecordId(TQdbConstRecordBytes buffer) override {
    int32_t id = 0;
    if (GetRecordId(buffer, id) >= 0) lastRecordId_ = std::max(lastRecordId_, id);
    return 0;
  }
  int16_t SetAutoNum(TQdbRecordBytes buffer) override { return SetRecordId(buffer, ++lastRecordId_); }
  int32_t ReadNextRecordId() override { return lastRecordId_ + 1; }
  int32_t LastRecordId() const { return lastRecordId_; }
  // Tables of these tests have no calculated columns.
  int16_t BerechneFormeln(TQdbRecordBytes, const TQdbCalculationPurposes& purposes) override {
    return HasCalculationPurpose(purposes) ? int16_t(-187) : int16_t(0);
  }

  // ----- records -----
  int16_t ReadRecord(int32_t recNo, TQdbRecordBytes buffer) override {
    if (recNo % RecordStride != 0) return -19;
    if (recNo == FailReadAt) return FServices->SetLastError(2, u"test read");
    return data_->ReadRecord(recNo / RecordStride, buffer);
  }
  // As the base table: in place only at a read level without a write level, and never for
  // a record whose reading fails.
  TQdbConstRecordBytes ReadRecordInPlace(int32_t recNo, size_t offset, size_t size, TQdbRecordPin& pin) override {
    if (recNo % RecordStride != 0 || recNo == FailReadAt || Reads == 0 || Writes != 0 || !data_) return {};
    return data_->RecordInPlace(recNo / RecordStride, offset, size, pin);
  }
  int32_t AppendRecord(TQdbConstRecordBytes buffer, const TQdbBlobDataList& blobs) override {
    if (const int16_t refused = WritesRefused(); refused < 0) return refused;
    Level upgrade = UpgradeLevel();
    if (upgrade.result < 0) return upgrade.result;
    if (!rollingBack_)
      for (int32_t i = 0; i < GetIntegrityRuleCount(); ++i)
        if (const int16_t checked = CheckForeignKey(*GetIntegrityRule(i), buffer); checked < 0) return checked;
    Level write = WriteLevel();
    if (write.result < 0) return write.result;
    std::vector<uint8_t> record(buffer.begin(), buffer.end());
    if (const int16_t written = WritePendingBlobs(record, blobs); written < 0) return written;
    const int32_t recNo = Shown(data_->InsertRecord(record));
    if (recNo <= 0) return recNo;
    if (const int16_t added = AddToIndexes(record, recNo); added < 0) return added;
    if (Logging()) Redo().LogInsert(recNo);
    NotifyTableChanged();
    return recNo;
  }
  int16_t ReplaceRecord(TQdbConstRecordBytes buffer, TQdbConstRecordBytes orig,
                        const TQdbBlobDataList& blobs, int32_t recNo) override {
    if ((FRights & 0x02) == 0) return FServices->SetLastError(160, {GetFullName()});
    if (RecordStride != 1) return -187;
    if (const int16_t refused = WritesRefused(); refused < 0) return refused;
    Level upgrade = UpgradeLevel();
    if (upgrade.result < 0) return upgrade.result;
    IQdbIntegrityRules* rules = rollingBack_ ? nullptr : FIntegrityRules;
    if (!rollingBack_)
      for (int32_t i = 0; i < GetIntegrityRuleCount(); ++i)
        if (const int16_t checked = CheckForeignKey(*GetIntegrityRule(i), buffer); checked < 0) return checked;
    if (rules)
      if (const int16_t restricted = rules->ExecuteUpdateIntegrityRules(*this, buffer, true, orig); restricted < 0)
        return restricted;
    Level write = WriteLevel();
    if (write.result < 0) return write.result;
    std::vector<uint8_t> record(buffer.begin(), buffer.end());
    if (Logging()) Redo().LogUpdate(recNo, orig, StoredBlobs(orig, blobs));
    if (const int16_t written = WritePendingBlobs(record, blobs); written < 0) return written;
    if (const int16_t stored = data_->WriteRecord(recNo, record); stored < 0) return stored;
    for (int16_t slot = 0; slot <= FLastIndexNo; ++slot) {
      if (!CheckIndexOpen(slot, true)) continue;
      std::vector<uint8_t> oldItem = Item(slot, orig, recNo), newItem = Item(slot, record, recNo);
      if (oldItem == newItem) continue;
      GetIndexFile(slot)->Loesche_Index(oldItem);
      if (const int16_t added = GetIndexFile(slot)->Add_Index(newItem); added < 0) return added;
    }
    NotifyRecordChanged(recNo);
    if (rules) return std::min<int16_t>(0, rules->ExecuteUpdateIntegrityRules(*this, record, false, orig));
    return 0;
  }
  int16_t DeleteRecord(TQdbConstRecordBytes buffer, int32_t recNo) override {
    if (RecordStride != 1) return -187;
    if (const int16_t refused = WritesRefused(); refused < 0) return refused;
    Level upgrade = UpgradeLevel();
    if (upgrade.result < 0) return upgrade.result;
    if (recNo < 1 || recNo > GetRecordCount()) return FServices->SetLastError(19, {});
    if (const int16_t edited = CheckEdit(recNo, nullptr); edited < 0) return edited;
    IQdbIntegrityRules* rules = rollingBack_ ? nullptr : FIntegrityRules;
    if (rules)
      if (const int16_t restricted = rules->ExecuteDeleteIntegrityRules(*this, true, buffer); restricted < 0)
        return restricted;
    Level write = WriteLevel();
    if (write.result < 0) return write.result;
    std::vector<uint8_t> deleted(buffer.begin(), buffer.end());
    if (Logging()) Redo().LogDelete(recNo, deleted, StoredBlobs(deleted, AllLongFields()));
    for (int16_t field = 1; field <= GetColumnCount(); ++field)
      if (IsLongField(field)) WriteLongValue(deleted, field, {}, {});
    for (int16_t slot = 0; slot <= FLastIndexNo; ++slot)
      if (CheckIndexOpen(slot, true)) GetIndexFile(slot)->Loesche_Index(Item(slot, buffer, recNo));
    const int32_t last = GetRecordCount();
    if (recNo < last) {
      std::vector<uint8_t> moved(static_cast<size_t>(GetRecordSize()));
      if (const int16_t read = data_->ReadRecord(last, moved); read < 0) return read;
      for (int16_t slot = 0; slot <= FLastIndexNo; ++slot) {
        if (!CheckIndexOpen(slot, true)) continue;
        GetIndexFile(slot)->Loesche_Index(Item(slot, moved, last));
        GetIndexFile(slot)->Add_Index(Item(slot, moved, recNo));
      }
      if (const int16_t written = data_->WriteRecord(recNo, moved); written < 0) return written;
    }
    if (const int16_t dropped = data_->DeleteRecord(last); dropped < 0) return dropped;
    if (rules) rules->ExecuteDeleteIntegrityRules(*this, false, buffer);
    NotifyRecordMoved(recNo, recNo < last ? last : 0);
    return 0;
  }
  bool HasDistinctRecords() override { return HasRecordId(); }
  void CopyBlobBlocks(TQdbConstRecordBytes source, TQdbRecordBytes dest) override {
    for (int16_t field = 1; field <= GetColumnCount(); ++field) {
      if (!IsLongField(field)) continue;
      int32_t block = 0;
      GetBlockIdx(source, field, block);
      SetBlockIdx(dest, field, block);
    }
  }
  // Empties the data file and every index.
  int32_t ClearDat() override {
    if (const int16_t cleared = data_->Clear(); cleared < 0) return cleared;
    for (int16_t slot = 0; slot <= FLastIndexNo; ++slot)
      if (CheckIndexOpen(slot, true)) GetIndexFile(slot)->Clear_Index();
    return 0;
  }
  int16_t DoGetLinkString(int32_t recordId, std::u16string& str) override {
    const int32_t recNo = FindRecordId(recordId);
    if (recNo <= 0 || ReadRecord(recNo, FRecBuffer) < 0) return -19;
    str = IndString(FRecBuffer, FIdIndexNo);
    return 0;
  }
  int16_t Flush(bool) override {
    std::lock_guard lock(mutex_);
    FlushFiles();
    return 0;
  }
  // No other session changes the table.
  int16_t CheckUpdate() override { return 0; }
  // As a full-text index over the given text columns (every text and memo column when none
  // is given): a record is a hit when each blank-separated word of the expression occurs in
  // one of them, letters compared without case.
  int16_t SearchFullText(const TQdbColumnNoList& columns, const std::u16string& expression,
                         TQdbFulltextResult& result, int16_t, TQdbProgressFunc) override {
    auto lower = [](std::u16string text) {
      for (char16_t& c : text) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
      return text;
    };
    std::vector<std::u16string> words;
    for (size_t at = 0; at < expression.size();) {
      const size_t end = std::min(expression.find(u' ', at), expression.size());
      if (end > at) words.push_back(lower(expression.substr(at, end - at)));
      at = end + 1;
    }
    result.Clear();
    for (int32_t recNo = GetFirstRecordNo(); recNo > 0; recNo = GetNextRecordNo(recNo)) {
      if (ReadRecord(recNo, FRecBuffer) < 0) return -19;
      std::u16string text;
      for (int16_t field = 1; field <= GetColumnCount(); ++field) {
        const int16_t type = GetDataType(field);
        const bool named = std::find(columns.begin(), columns.end(), field) != columns.end();
        if (!(columns.empty() ? type == ctString || type == ctWideString || type == ctMemo : named)) continue;
        std::u16string value;
        if (type == ctMemo) {
          std::string memo;
          TQdbRelation::ReadMemoString(FRecBuffer, field, memo, -1, false);
          value.assign(memo.begin(), memo.end());
        } else {
          GetAsStringW(FRecBuffer, field, value);
        }
        text += lower(value) + u' ';
      }
      if (std::all_of(words.begin(), words.end(), [&](const std::u16string& w) { return text.find(w) != std::u16string::npos; }))
        result.AppendReference(recNo, 0);
    }
    return 0;
  }

  // ----- memo and blob values -----
  int32_t GetBlobLength(int16_t, int32_t block) override { return blob_ ? blob_->CalcBlobLength(block) : -111; }
  int32_t GetMemoLength(int16_t, int32_t block) override { return memo_ ? memo_->CalcMemoLength(block) : -31; }
  int16_t ReadMemoString(int16_t, int32_t block, int32_t maxLen, bool supressCrLf, std::string& memo) override {
    return memo_ ? memo_->ReadMemo(block, memo, maxLen, supressCrLf) : int16_t(-31);
  }
  int16_t GetBlobType(int16_t, int32_t block) override { return blob_ ? blob_->ReadBlobType(block) : int16_t(-111); }
  int16_t ReadBlobData(int16_t, int32_t block, std::string& data) override {
    return blob_ ? blob_->ReadString(block, data) : int16_t(-111);
  }
  int16_t ReadBlobDataWide(int16_t field, int32_t block, std::u16string& data) override {
    std::string bytes;
    const int16_t result = ReadBlobData(field, block, bytes);
    data.assign(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    return result;
  }
  int16_t WriteMemoString(TQdbRecordBytes record, int32_t field, const std::string& memo) override {
    return WriteLongValue(record, int16_t(field), memo, {});
  }
  int16_t WriteBlobData(TQdbRecordBytes record, int32_t field, const std::string& data) override {
    return WriteLongValue(record, int16_t(field), data, {});
  }
  int16_t WriteBlobDataWide(TQdbRecordBytes record, int32_t field, const std::u16string& data) override {
    return WriteLongValue(record, int16_t(field), {}, data);
  }

private:
  // One lock level held for a scope, taken and left through the table's own operations.
  struct Level {
    using Begin = int16_t (TestTableRelation::*)(bool);
    using End = int16_t (TestTableRelation::*)();
    Level(TestTableRelation& table, Begin begin, End end) : table(table), end(end), result((table.*begin)(true)) {}
    ~Level() {
      if (result >= 0) (table.*end)();
    }
    TestTableRelation& table;
    End end;
    int16_t result;
  };
  Level UpgradeLevel() { return Level(*this, &TestTableRelation::BeginUpgrade, &TestTableRelation::EndUpgrade); }
  Level WriteLevel() { return Level(*this, &TestTableRelation::BeginWrite, &TestTableRelation::EndWrite); }

  int16_t Enter(int& counter) {
    if (RefuseLocks != 0) return FServices->SetLastError(RefuseLocks, {});
    std::lock_guard lock(mutex_);
    ++counter;
    return 0;
  }
  int16_t Leave(int& counter) {
    std::lock_guard lock(mutex_);
    --counter;
    if (Reads + Upgrades + Writes + Exclusives == 0) {
      idle_ = true;
      unlockTime_ = os::CurrentTimeSource().TickCount();
    }
    return 0;
  }
  void FlushFiles() {
    if (!GetActive()) return;
    data_->Flush();
    for (auto& index : indexes_)
      if (index && index->IsOpen) index->Flush();
    if (memo_ && memo_->IsOpen()) memo_->Flush();
    if (blob_ && blob_->IsOpen()) blob_->Flush();
    ++Flushes;
  }
  int16_t WritesRefused() {
    if (!GetActive()) return FServices->SetLastError(37, {GetFullName()});
    return (FRights & 0x0F) == 0 ? FServices->SetLastError(115, {GetFullName()}) : int16_t(0);
  }
  bool Logging() const { return !rollingBack_ && FServices->GetIsolationLevel() != tilNone; }
  TQdbRedoLog& Redo() {
    if (!redo_) {
      redo_ = std::make_unique<TQdbRedoLog>(fileSystem_, BaseName(), level_, false, GetRecordSize());
      redo_->NewFile();
    }
    return *redo_;
  }
  int16_t CheckForeignKey(const TQdbForeignKeyDef& key, TQdbConstRecordBytes record) {
    return FIntegrityRules ? FIntegrityRules->CheckReferentialIntegrity(*this, key, record) : int16_t(0);
  }
  std::vector<uint8_t> Item(TQdbIndexNo slot, TQdbConstRecordBytes record, int32_t recNo) {
    TQdbIndexFile& index = *GetIndexFile(slot);
    std::vector<uint8_t> item(size_t(index.IndSize()), 0);
    const int16_t keyLength = CalcIndexInfo(record, *index.IndexDef(), recNo, item);
    if (index.IndexDef()->IsVarSize && keyLength >= 0) item.resize(size_t(keyLength) + 4);
    return item;
  }
  int16_t AddToIndexes(TQdbConstRecordBytes record, int32_t recNo) {
    for (int16_t slot = 0; slot <= FLastIndexNo; ++slot) {
      if (!CheckIndexOpen(slot, true)) continue;
      if (const int16_t added = GetIndexFile(slot)->Add_Index(Item(slot, record, recNo)); added < 0) return added;
    }
    return 0;
  }
  bool IsLongField(int16_t field) const {
    const int16_t type = GetDataType(field);
    return type == ctMemo || type == ctBlob || type == ctWideMemo;
  }
  TQdbBlobDataList AllLongFields() const {
    TQdbBlobDataList all;
    for (int16_t field = 1; field <= GetColumnCount(); ++field)
      if (IsLongField(field)) all.push_back(TQdbBlobData{field, {}, {}});
    return all;
  }
  // The stored values of the fields a blob list names, as the redo log keeps them.
  TQdbBlobDataList StoredBlobs(TQdbConstRecordBytes record, const TQdbBlobDataList& blobs) {
    TQdbBlobDataList stored;
    for (const TQdbBlobData& blob : blobs) {
      if (blob.FieldNo <= 0) continue;
      TQdbBlobData value{blob.FieldNo, {}, {}};
      const int16_t field = int16_t(blob.FieldNo);
      if (GetDataType(field) == ctMemo) TQdbRelation::ReadMemoString(record, field, value.AnsiData, -1, false);
      else if (GetDataType(field) == ctBlob) TQdbRelation::ReadBlobData(record, field, value.AnsiData);
      else TQdbRelation::ReadBlobDataWide(record, field, value.WideData);
      stored.push_back(value);
    }
    return stored;
  }
  int16_t WritePendingBlobs(TQdbRecordBytes record, const TQdbBlobDataList& blobs) {
    for (const TQdbBlobData& blob : blobs) {
      if (blob.FieldNo <= 0 || blob.FieldNo > GetColumnCount() || !IsLongField(int16_t(blob.FieldNo))) continue;
      if (const int16_t written = WriteLongValue(record, int16_t(blob.FieldNo), blob.AnsiData, blob.WideData);
          written < 0)
        return written;
    }
    return 0;
  }
  // Writes a value into the field's chain (an empty value frees it) and stores the chain's
  // first block in the record.
  int16_t WriteLongValue(TQdbRecordBytes record, int16_t field, const std::string& ansi, const std::u16string& wide) {
    int32_t block = 0;
    GetBlockIdx(record, field, block);
    int32_t first;
    switch (GetDataType(field)) {
      case ctMemo:
        first = memo_ ? memo_->WriteString(block, ansi) : -31;
        break;
      case ctWideMemo: {
        std::string bytes;
        for (char16_t c : wide) bytes += {char(c & 0xFF), char(c >> 8)};
        first = blob_ ? blob_->WriteString(block, bytes) : -111;
        break;
      }
      default:
        first = blob_ ? blob_->WriteString(block, ansi) : -111;
        break;
    }
    if (first < 0) return FServices->SetLastError(int16_t(-first), {GetFullName()});
    SetBlockIdx(record, field, first);
    return 0;
  }
  template <class File>
  void OpenLongValueFile(std::unique_ptr<File>& file, const char16_t* extension) {
    file = std::make_unique<File>(Storage(BaseName() + extension));
    file->SetVersion(level_);
    if (file->Open(GetReadOnly(), GetExclusive()) < 0) file.reset();
  }
  int32_t Shown(int32_t recNo) const { return recNo > 0 ? recNo * RecordStride : recNo; }
  std::unique_ptr<TQdbClientStorage> Storage(const std::u16string& name) {
    auto storage = std::make_unique<TQdbClientStorage>(pageManager_, fileSystem_, 1, nullptr);
    storage->SetName(name);
    return storage;
  }
  std::unique_ptr<TQdbHeapDataFile> MakeDataFile() {
    return std::make_unique<TQdbHeapDataFile>(*FServices, Storage(GetFullName()));
  }

  TvnFileSystem& fileSystem_;
  TQdbPageManager& pageManager_;
  std::u16string directory_;
  std::u16string name_;
  std::u16string extension_;
  int16_t level_;
  TvnCryptor cryptor_;
  std::unique_ptr<TQdbHeapDataFile> data_;
  std::unique_ptr<TQdbMemoFile> memo_;
  std::unique_ptr<TQdbBlobFile> blob_;
  std::unique_ptr<TQdbRedoLog> redo_;
  TQdbNamedDefs foreignKeys_;
  int32_t lastRecordId_ = 0;
  std::array<std::unique_ptr<TQdbIndexFile>, 50> indexes_;
  std::recursive_mutex mutex_;
  bool idle_ = false;
  uint32_t unlockTime_ = 0;
  bool keptWrite_ = false;
  bool rollingBack_ = false;
};

// A private folder with its file system and page cache, session services whose
// calculations are the test doubles over the columns of the table made last, and tables.
class TableBench {
public:
  TableBench() {
    fileSystem.SetBaseDirectory(dir.path16());
    pageManager.RegisterClient(1, 8192);
    services.OnCreateCalculation = TestCalculationFactory(layout);
  }
  ~TableBench() {
    for (auto& table : tables_) table->CloseFiles();
  }

  // A closed table of `level`: add its columns, then CreateTable (or Create below).
  TestTableRelation& NewTable(int16_t level, std::u16string name = u"Books") {
    tables_.push_back(std::make_unique<TestTableRelation>(services, fileSystem, pageManager,
                                                          dir.path16() + u"/", std::move(name), level));
    return *tables_.back();
  }
  // Creates the table and describes its columns to the calculation doubles.
  void Create(TestTableRelation& table) {
    ASSERT_EQ(table.CreateTable(), 0) << std::string(services.LastErrorMsg().begin(), services.LastErrorMsg().end());
    layout = TestRecordLayout{};
    for (int16_t c = 1; c <= table.GetColumnCount(); ++c)
      layout.Add(table.GetFieldName(c), table.GetColumnDef(c)->DataType, table.GetFieldPos(c));
  }
  bool Exists(const std::u16string& fileName) { return fileSystem.FileExists(fileName); }

  TempDir dir;
  TvnOSFileSystem fileSystem;
  TQdbPageManager pageManager;
  TestRecordLayout layout;
  TQdbServices services{1};

private:
  std::vector<std::unique_ptr<TestTableRelation>> tables_;
};

}  // namespace testing_support
