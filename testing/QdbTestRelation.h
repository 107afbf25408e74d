#pragma once
// A small table for tests of the relation's index logic: a real heap data file and real index
// files in a private folder, with the slots, locks and record walk a base table gives the
// relation. It answers what the relation asks of its implementor (InitIndex, NewIndex,
// RemoveInd, GetIndexFile, the lock levels, the record walk) the way the base table will, so
// that the base table replaces it. Lock calls are counted, and exclusive use can be refused.
//
// Records appended through AppendRecord get an item in every index; InitRecord with Preset
// draws the next record id, which AdjustRecordId raises past a given one. ClearDat empties
// the data file and the indexes. A link text shows the record's id-index text.
//
// Record numbers may be spread (RecordStride 2 shows record n of the heap file as number
// 2n), as a B+ data file's numbers are: the relation must walk them by GetFirstRecordNo and
// GetNextRecordNo.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/datafiles/QdbHeapDataFile.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/sessions/QdbServices.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/TempDir.h"

namespace testing_support {

class TestTableRelation : public TQdbRelation {
public:
  // A closed table `name` (without extension) of `level` in `directory` (with a trailing
  // "/"), its files in `fileSystem` through `pageManager`.
  TestTableRelation(TQdbServices& services, TvnFileSystem& fileSystem, TQdbPageManager& pageManager,
                    std::u16string directory, std::u16string name, int16_t level)
      : TQdbRelation(&services), fileSystem_(fileSystem), pageManager_(pageManager),
        directory_(std::move(directory)), name_(std::move(name)), level_(level) {
    SetRltnIdx(1);
  }
  ~TestTableRelation() override { CloseFiles(); }

  // Creates the data file with the columns added to ColumnDefs() and opens the relation.
  int16_t CreateTable() {
    ColumnDefs().ColumnDefChanged();
    data_ = MakeDataFile();
    TQdbNamedDefs checks, keys, foreignKeys;
    cryptor_.SetEncryptionMethod(emNone);
    const int16_t made = data_->NewFile(level_, cryptor_, 1000, u"",
                                        TQdbTableDefs{nullptr, FColumnDefs, checks, keys, foreignKeys});
    if (made < 0) return made;
    FStdName = CalcStdTableName(GetFullName());
    UpdateColumnInfo();
    FRecBuffer.assign(size_t(GetRecordSize()), 0);
    return 0;
  }
  // Appends a record image; its record number (by the stride).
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
  // Closes the index files (they open again on their next use).
  void CloseIndexes() {
    for (auto& index : indexes_)
      if (index) index->Close();
  }
  // Closes the index files and the data file.
  void CloseFiles() {
    CloseIndexes();
    if (data_) data_->Close();
  }

  int RecordStride = 1;
  int32_t FailReadAt = 0;  // reading this record number fails with error 2
  int Reads = 0, Writes = 0, Exclusives = 0;
  bool RefuseExclusive = false;
  std::vector<int> Removed;  // slots reported through IndexRemoved

  bool GetActive() override { return data_ != nullptr; }
  bool GetReadOnly() override { return false; }
  bool GetExclusive() override { return false; }
  std::u16string GetFullName() override { return directory_ + name_ + (level_ >= 6 ? u".qdbt" : u".dat"); }
  std::u16string GetName() override { return name_; }
  int16_t GetLevel() override { return level_; }
  int32_t GetRecordSize() override { return FColumnDefs.GetRecordSize(); }
  int32_t GetRecordCount() override { return data_ ? data_->GetRecordCount() : 0; }
  int32_t GetConstraintCount() override { return 0; }
  std::u16string GetPhysicalDirectory(TQdbIndexKind) override { return directory_; }
  TvnFileSystem* GetIndexFileSystem(TQdbIndexKind) override { return &fileSystem_; }
  int32_t GetCapacity() override { return 1000; }
  TQdbSortDef* GetNativeSortDef() override { return nullptr; }
  int16_t DoOpen(bool) override { return data_ && data_->GetIsOpen() ? 0 : -2; }
  int16_t DoClose() override {
    CloseFiles();
    return 0;
  }
  void IndexRemoved(TQdbIndexNo indexNo) override { Removed.push_back(indexNo); }

  int16_t InitIndex(const std::u16string& indexName, const TQdbSortDef& def) override {
    const TQdbIndexNo slot = FindFreeIndexSlot();
    if (slot < 0) return -22;
    auto index = std::make_unique<TQdbIndexFile>(
        FServices, level_, std::make_unique<TQdbClientStorage>(pageManager_, fileSystem_, 1, nullptr));
    index->SetName(indexName);
    index->SetFileName(CalcIndexFileName(indexName));
    index->SetKind(GetIndexKind(indexName));
    index->SetCompareFunction(IndexCompareFunction());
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
    return slot;
  }
  void RemoveInd(TQdbIndexNo indexNo) override {
    indexes_[size_t(indexNo)].reset();
    while (FLastIndexNo >= 0 && !indexes_[size_t(FLastIndexNo)]) --FLastIndexNo;
  }
  int16_t BeginRead(bool) override { return ++Reads, 0; }
  int16_t EndRead() override { return --Reads, 0; }
  int16_t BeginUpgrade(bool) override { return 0; }
  int16_t EndUpgrade() override { return 0; }
  int16_t BeginWrite(bool) override { return ++Writes, 0; }
  int16_t EndWrite() override { return --Writes, 0; }
  int16_t BeginExclusive() override { return RefuseExclusive ? -5 : (++Exclusives, 0); }
  int16_t EndExclusive() override { return --Exclusives, 0; }

  int32_t GetFirstRecordNo() override { return Shown(data_->GetFirstRecordNo()); }
  int32_t GetNextRecordNo(int32_t recNo) override {
    return recNo % RecordStride != 0 ? -19 : Shown(data_->GetNextRecordNo(recNo / RecordStride));
  }
  int16_t InitRecord(TQdbRecordBytes buffer, bool preset) override {
    std::fill(buffer.begin(), buffer.end(), 0);
    if (preset && HasRecordId()) SetRecordId(buffer, ++lastRecordId_);
    return 0;
  }
  void CancelAutoNum(int32_t recordId) override {
    if (recordId == lastRecordId_) --lastRecordId_;
  }
  int32_t AppendRecord(TQdbConstRecordBytes buffer, const TQdbBlobDataList&) override {
    std::vector<uint8_t> record(buffer.begin(), buffer.end());
    const int32_t recNo = Shown(data_->InsertRecord(record));
    if (recNo <= 0) return recNo;
    for (int16_t slot = 0; slot <= FLastIndexNo; ++slot) {
      if (!CheckIndexOpen(slot, true)) continue;
      TQdbIndexFile& index = *GetIndexFile(slot);
      std::vector<uint8_t> item(size_t(index.IndSize()), 0);
      const int16_t keyLength = CalcIndexInfo(buffer, *index.IndexDef(), recNo, item);
      if (keyLength < 0) return keyLength;
      const size_t used = index.IndexDef()->IsVarSize ? size_t(keyLength) + 4 : item.size();
      if (const int16_t added = index.Add_Index(std::span(item).first(used)); added < 0) return added;
    }
    return recNo;
  }
  // Empties the data file and every index.
  int32_t ClearDat() override {
    if (const int16_t cleared = data_->Clear(); cleared < 0) return cleared;
    for (int16_t slot = 0; slot <= FLastIndexNo; ++slot)
      if (CheckIndexOpen(slot, true)) GetIndexFile(slot)->Clear_Index();
    return 0;
  }
  int16_t Flush(bool) override {
    for (int16_t slot = 0; slot <= FLastIndexNo; ++slot)
      if (GetIndexFile(slot) && GetIndexFile(slot)->IsOpen) GetIndexFile(slot)->Flush();
    return data_->Flush();
  }
  int32_t ReadNextRecordId() override { return lastRecordId_ + 1; }
  int16_t AdjustRecordId(TQdbConstRecordBytes buffer) override {
    int32_t id = 0;
    if (GetRecordId(buffer, id) > 0) lastRecordId_ = std::max(lastRecordId_, id);
    return 0;
  }
  int16_t DoGetLinkString(int32_t recordId, std::u16string& str) override {
    const int32_t recNo = FindRecordId(recordId);
    if (recNo <= 0 || ReadRecord(recNo, FRecBuffer) < 0) return -19;
    str = IndString(FRecBuffer, FIdIndexNo);
    return 0;
  }
  int16_t ReadRecord(int32_t recNo, TQdbRecordBytes buffer) override {
    if (recNo % RecordStride != 0) return -19;
    if (recNo == FailReadAt) return FServices->SetLastError(2, u"test read");
    return data_->ReadRecord(recNo / RecordStride, buffer);
  }

private:
  int32_t Shown(int32_t recNo) const { return recNo > 0 ? recNo * RecordStride : recNo; }
  std::unique_ptr<TQdbHeapDataFile> MakeDataFile() {
    auto storage = std::make_unique<TQdbClientStorage>(pageManager_, fileSystem_, 1, nullptr);
    storage->SetName(GetFullName());
    return std::make_unique<TQdbHeapDataFile>(*FServices, std::move(storage));
  }

  TvnFileSystem& fileSystem_;
  TQdbPageManager& pageManager_;
  std::u16string directory_;
  std::u16string name_;
  int16_t level_;
  TvnCryptor cryptor_;
  std::unique_ptr<TQdbHeapDataFile> data_;
  int32_t lastRecordId_ = 0;
  std::array<std::unique_ptr<TQdbIndexFile>, 50> indexes_;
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
