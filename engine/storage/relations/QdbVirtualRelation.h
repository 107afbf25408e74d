#pragma once
// TQdbVirtualRelation: an open relation shown under a second name. The catalogue makes one
// when a cursor is linked with a cursor on the same relation and when SQL names a table a
// second time. Records, indexes, memo and blob storage, locks and files stay the base
// relation's: almost every operation is passed on to it unchanged. Its own are the name,
// the open state, a copy of the column definitions taken when it opens, and its listeners,
// to which it passes on every notification of the base relation.
//
// The virtual relation is a listener of its base relation from construction to destruction
// (the base counts it among its accessors). It neither opens, closes nor frees the base
// relation, which must outlive it. Notifications are passed on at once, on the thread that
// sends them, whatever the virtual relation's own disable count.
#include <string>

#include "engine/storage/relations/QdbRelation.h"

class TQdbVirtualRelation : public TQdbRelation, public IRelationListener {
public:
  // Registers itself as a listener of BaseRelation; not active until opened.
  TQdbVirtualRelation(TQdbServices* Services, std::u16string Name, TQdbRelation& BaseRelation);
  // Unregisters from the base relation; does not close.
  ~TQdbVirtualRelation() override;

  TQdbRelation& BaseRelation() const { return FBaseRelation; }

  // --- Operations of its own ---

  // Its own open state, whatever the base relation's.
  bool GetActive() override;
  std::u16string GetFullName() override;
  std::u16string GetName() override;
  // Copies the base relation's column definitions, rights and record-id field number at
  // this moment (later changes of the base are not followed); success. Whether the base
  // relation is open is not checked.
  TQdbEngineResult DoOpen(bool Force) override;
  // Indexes are the base relation's: CommandMustNotBeUsed, nothing set up.
  TQdbEngineResult InitIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef) override;
  // The check constraints are prepared by the base relation; success.
  TQdbEngineResult Setup(bool Force) override;
  // DoClose, then the copied definitions go and the relation is no longer active.
  TQdbEngineResult Close() override;

  // --- Operations passed on to the base relation ---

  bool GetReadOnly() override;
  bool GetExclusive() override;
  int16_t GetLevel() override;
  int32_t GetRecordSize() override;
  int32_t GetRecordCount() override;
  int32_t GetConstraintCount() override;
  TQdbCheckDef* GetConstraint(int32_t Index) override;
  int32_t GetIntegrityRuleCount() override;
  TQdbForeignKeyDef* GetIntegrityRule(int32_t Index) override;
  int16_t GetFirstIndexNo() override;
  int16_t GetLastIndexNo() override;
  int16_t GetIndexCount() override;
  TQdbIndexFile* GetIndexFile(TQdbIndexNo Index) override;
  TQdbEngineResult BeginRead(bool Wait) override;
  TQdbEngineResult BeginUpgrade(bool Wait) override;
  TQdbEngineResult BeginWrite(bool Wait) override;
  TQdbEngineResult BeginExclusive() override;
  TQdbEngineResult NewIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef, int32_t Capacity,
                            TQdbProgressFunc ProgFun) override;
  void RemoveInd(TQdbIndexNo IndexNo) override;
  std::u16string CalcIndexFileName(const std::u16string& IndexName) override;
  void IndexAdded() override;
  TvnFileSystem* GetIndexFileSystem(TQdbIndexKind Kind) override;
  TQdbEngineResult GetBlobLength(int16_t FieldNo, int32_t BlockIdx) override;
  TQdbEngineResult GetMemoLength(int16_t FieldNo, int32_t BlockIdx) override;
  TQdbEngineResult ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                         std::string& MemoStr) override;
  TQdbEngineResult GetBlobType(int16_t FieldNo, int32_t BlockIdx) override;
  TQdbEngineResult ReadBlobData(int16_t FieldNo, int32_t BlockIdx, std::string& BlobData) override;
  TQdbEngineResult ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, std::u16string& BlobData) override;
  TQdbSortDef* GetNativeSortDef() override;
  TQdbVirtualRelation* AsVirtualRelation() override { return this; }
  TQdbEngineResult Check(TQdbRelation* ReportRelation, TQdbProgressFunc ProgFun) override;
  bool CanRealDelete() override;
  TQdbEngineResult ClearDat() override;
  TQdbEngineResult Flush(bool NewFileSize) override;
  void Undo() override;
  std::u16string GetBlobBaseDir(int16_t FieldNo) override;
  TQdbEngineResult GetBaseField(int16_t AFieldNo, std::u16string& TableName,
                                std::u16string& ColumnName) override;
  int32_t GetCapacity() override;
  void MoveIndex(TQdbIndexNo IndexNoFrom, TQdbIndexNo IndexNoTo) override;
  TQdbIndexSearch FindFirstIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) override;
  TQdbIndexSearch FindNextIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) override;
  TQdbIndexSearch FindNextIndexRun(TQdbIndexNo IndexNo, std::span<uint8_t> Value, std::span<uint8_t> Following,
                           int32_t& Count) override;
  TQdbIndexSearch FindLastIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) override;
  TQdbIndexSearch FindPrevIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) override;
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t RecNo) override;
  int32_t GetPrevRecordNo(int32_t RecNo) override;
  int32_t GetLastRecordNo() override;
  TQdbEngineResult SetAutoNum(TQdbRecordBytes RecBuffer) override;
  TQdbEngineResult AdjustRecordId(TQdbConstRecordBytes RecBuffer) override;
  void CancelAutoNum(int32_t RecordId) override;
  TQdbEngineResult ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) override;
  TQdbConstRecordBytes ReadRecordInPlace(int32_t RecNo, size_t Offset, size_t Size, TQdbRecordPin& Pin) override;
  void PrefetchRecords(std::span<const int32_t> RecNos, size_t Offset) override {
    FBaseRelation.PrefetchRecords(RecNos, Offset);
  }
  TQdbEngineResult InitRecord(TQdbRecordBytes RecBuffer, bool Preset) override;
  TQdbEngineResult AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs) override;
  TQdbEngineResult ReplaceRecord(TQdbConstRecordBytes RecBuffer, TQdbConstRecordBytes OrigRecBuffer,
                        const TQdbBlobDataList& Blobs, int32_t RecNo) override;
  TQdbEngineResult DeleteRecord(int32_t RecNo) override;
  TQdbEngineResult BerechneFormeln(TQdbRecordBytes ARecordPtr, const TQdbCalculationPurposes& Purposes) override;
  TQdbEngineResult ReadNextRecordId() override;
  TQdbEngineResult WriteMemoString(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                          const std::string& MemoStr) override;
  TQdbEngineResult WriteBlobData(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                        const std::string& BlobData) override;
  TQdbEngineResult WriteBlobDataWide(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                            const std::u16string& BlobData) override;
  TQdbEngineResult DoGetLinkString(int32_t RecordId, std::u16string& Str) override;
  TQdbSortNo FindIndex(const TQdbSortDef& IndexDef, TQdbIndexFindOptions Options,
                       bool& Reverse) override;
  int16_t FindFtIndexNo(const TQdbColumnNoList& ColumnNos) override;
  std::u16string GetRealIndexName(const std::u16string& IndexName) override;
  int16_t GetFullTextIndexNo(const std::u16string& IndexName) override;
  TQdbEngineResult SearchFullText(const TQdbColumnNoList& Columns, const std::u16string& SearchExpression,
                                  TQdbFulltextResult& FulltextResult, int16_t Mode,
                                  TQdbProgressFunc ProgressFun) override;
  uint16_t NetUsers() override;
  uint16_t CountReadLocks() override;
  uint16_t CountWriteLocks() override;
  TQdbRelation& StoredRelation() override { return FBaseRelation.StoredRelation(); }
  TQdbEngineResult CheckUpdate() override;
  TQdbEngineResult EndRead() override;
  TQdbEngineResult EndUpgrade() override;
  TQdbEngineResult EndWrite() override;
  TQdbEngineResult EndExclusive() override;
  // The excluded accessor is compared with the base relation's listeners only.
  TQdbEngineResult CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) override;
  TQdbEngineResult SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) override;
  TQdbEngineResult EndEdit(int32_t RecordNo) override;
  void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int16_t IndexCount) override;

  // The record forms of the memo and blob reads stay visible beside the overrides above.
  using TQdbRelation::GetBlobLength;
  using TQdbRelation::GetBlobType;
  using TQdbRelation::GetMemoLength;
  using TQdbRelation::ReadBlobData;
  using TQdbRelation::ReadBlobDataWide;
  using TQdbRelation::ReadMemoString;

  // --- What the base relation tells it, passed on to its own listeners ---

  // "VirtualRelation_" followed by the standard name.
  void GetTag(std::u16string& Tag) override;
  void RecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo) override;
  void RecordChanged(int32_t RecordNo) override;
  void RelationChanged() override;
  void RelationEmptied() override;
  // Any own listener may clear Allowed.
  void CanDropIndex(TQdbIndexNo IndexNo, bool& Allowed) override;
  using TQdbRelation::CanDropIndex;
  void IndexDropped(TQdbIndexNo IndexNo) override;
  // True at the first own listener that edits the record; the later ones are not asked.
  bool IsEditing(int32_t RecordNo) override;

private:
  bool FIsOpen = false;
  std::u16string FName;
  TQdbRelation& FBaseRelation;
};
