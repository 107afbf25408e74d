#pragma once
// TQdbResultSet: the relation that holds the rows of a SELECT. It copies no data: a row is
// a tuple of record numbers, one per relation of its execution plan (0 for the missing side
// of an outer join), and a record of the result is composed when it is read, from the base
// records' columns and the result's calculated columns. Cursors, accessors and the handle
// interface read it like a table.
//
// Finding rows on demand: a result asked to (SetFindsOnDemand) and not sorted finds its rows
// as they are read, so that each base record is read once: Recalc finds the first row (a plan
// that fails at once fails it); reading forwards finds the next rows a step at a time under
// the read levels of the plan's relations, composing each row's record while the accessors
// are on it, and a row of the last step reads as it was composed then: a consistent view of
// those rows, which changes of other sessions reach at the next step (or, once the plan has
// ended, at the next run). Anything else (the count, the last row, an earlier row, writing)
// finds every row first and reads it anew. A relation of the plan that changes in the session
// meanwhile (a record deleted, moved or changed, as its accessors hear) makes the composed rows
// void and the finding run the plan anew: the rows found before stay, and the rows of the data
// as it now is that are not among them follow. A failure of the plan while reading ends the
// read with it.
//
// Order: by default the plan's; SetSortOrder (or an index asked of FindIndex) sorts the rows
// by result columns; it is the native order, access number 100. A row limit (TOP) keeps the
// first rows of that order: only that many are held while the plan runs, and a plan that
// reads an index giving the order's first levels stops once they are certain.
//
// Writing: a result over one relation that is not read-only writes appended, changed and
// deleted records through to that relation (a live result); base records deleted or moved
// by anyone are followed, in every relation of the rows: a row whose record of any of them
// was deleted goes.
//
// Ownership: the result set owns its column origins (with their calculations), variables,
// plan, sort definition and rows, and the evaluation it computes in: the accessor set of the
// plan's relations with the evaluation context and compile environment its calculations are
// bound to. It is registered in the catalogue, which frees it.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/relations/QdbRelation.h"

class TQdbAccessor;
class TQdbAccessorSet;
class TQdbCatalog;
class TQdbQueryExecPlan;
class TQdbSqlVariable;
class TQdbSqlVariableList;
class TQdbSyntaxNode;
class TQplCompileEnvironment;
class TQplEvalContext;

enum TCursorColumnKind : uint8_t { qckData, qckCalculated, qckAggregate };

struct TQdbColumnOrigin {
  TCursorColumnKind Kind = qckData;
  std::unique_ptr<TQdbCalculation> Calculation;  // of a calculated column
};

using TQdbColumnOrigins = std::vector<std::unique_ptr<TQdbColumnOrigin>>;

class TQdbResultSet final : public TQdbRelation {
public:
  static constexpr int32_t kCapacity = 100000;
  static constexpr int32_t kPhysicalRecordNo = -9999;

  // A closed, empty result on the catalogue's session; the standard name from Name.
  TQdbResultSet(TQdbCatalog& Catalog, std::u16string Name);
  ~TQdbResultSet() override;

  // ----- set-up -----
  // Takes both lists over; EQdbEngine FeatureNotSupportedByLevel for a calculated memo, blob
  // or wide-memo column.
  void SetSchema(std::unique_ptr<TQdbColumnDefs> ColumnDefs, TQdbColumnOrigins Origins);
  // The relations the rows combine, with the context and environment the calculations of
  // the columns are bound to (each may be nullptr); a plan set before is dropped.
  void SetEvaluation(std::unique_ptr<TQdbAccessorSet> Accessors,
                     std::unique_ptr<TQplEvalContext> Context,
                     std::unique_ptr<TQplCompileEnvironment> Environment);
  void SetVariables(std::unique_ptr<TQdbSqlVariableList> Variables);
  // The statement tree whose conditions the plan tests, when the result lives on after its
  // statement was unprepared (a cursor still reads it).
  void KeepStatementTree(std::unique_ptr<TQdbSyntaxNode> Tree) { FStatementTree = std::move(Tree); }
  void SetTopCount(int32_t TopCount) { FTopCount = TopCount; }
  // The plan delivers its rows in the order of the first Levels levels of the sort order (an
  // index read for it): a row limit stops reading once its rows are certain. Until the sort
  // order changes.
  void SetOrderedLevels(int Levels) { FOrderedLevels = Levels; }
  // Whether an unsorted result finds its rows as they are read (see above).
  void SetFindsOnDemand(bool OnDemand) { FFindsOnDemand = OnDemand; }
  // Follows record deletions and moves of the plan's relations; the read locks of a
  // recalculation are those of the plan's relations.
  void SetQueryExecutionPlan(std::unique_ptr<TQdbQueryExecPlan> Plan);
  // Items joined by ",": "-" descending, "$" and "{}" around a name are dropped; a result
  // column's name, its base column's name, a column of a relation of the plan or a column
  // number. Success, or the failure recorded (UnknownIdentifier for an unknown item).
  TQdbEngineResult SetSortOrder(const std::u16string& Text);
  // Rebuilds the rows: success, or the failure recorded.
  TQdbEngineResult Recalc();
  // Runs the plan as Recalc does (under the same read locks) and calls Visit for every row
  // it yields, the plan's accessors on the row's records; Visit answers success, or a
  // failure that ends the pass. No row is kept: the rows are those SetRows gives. Success or
  // the first failure (recorded).
  TQdbEngineResult Stream(const std::function<TQdbEngineResult()>& Visit);
  // The record numbers of the row the accessors are on (one per relation of the plan, 0 for
  // the missing side of an outer join), appended to Rows.
  void AppendCurrentRow(std::vector<int32_t>& Rows) const;
  // The rows: blocks of record numbers as AppendCurrentRow gives them, in this result's order.
  void SetRows(std::vector<int32_t> Rows);
  // The item (record number 0) under Def of the row the accessors are on; only the columns
  // of Def's levels are composed into Record (a buffer of the record size). The bytes of the
  // key in use (those after them in Item take no part in it) as the success's value, or the
  // first failure (recorded).
  TQdbEngineResult CurrentItem(const TQdbSortDef& Def, TQdbRecordBytes Record, TQdbLongIndexInfo Item);
  // A base field a key column is as it is: the accessor whose record holds it, and its number.
  struct TKeyField {
    TQdbAccessor* Accessor;
    int16_t FieldNo;
  };
  using TKeyFields = std::vector<TKeyField>;
  // The base fields of Def's columns, found once for a pass over the rows, where every such
  // column is its base column's field as it is (CurrentItem copies it byte for byte, so equal
  // bytes compose equal items); nullopt where a column is composed otherwise (calculated,
  // converted).
  std::optional<TKeyFields> KeyFields(const TQdbSortDef& Def) const;
  // The bytes of those fields in the records their accessors are on, one field after the
  // other, appended to Bytes; false where an accessor has no current record.
  static bool AppendKeyFieldBytes(const TKeyFields& Fields, std::string& Bytes);
  // Each variable of the list gives its type (when this one has none) and its value to the
  // variable of the same name here.
  void UpdateVariableValues(const TQdbSqlVariableList& Variables);

  TQdbAccessorSet* Accessors() const { return FAccessors.get(); }
  TQdbSqlVariableList* Variables() const { return FVariables.get(); }
  TQdbQueryExecPlan* Plan() const { return FQEP.get(); }
  TQplEvalContext* EvalContext() const { return FContext.get(); }
  TQplCompileEnvironment* CompileEnvironment() const { return FEnvironment.get(); }
  int32_t TopCount() const { return FTopCount; }
  TQdbAccessor* GetAccessor(TQdbRltnIdx RltnIdx) const;
  TQdbRelation* GetPrimaryBaseRelation() const;
  const TQdbColumnOrigin* GetColumnOrigin(int16_t FieldNo) const;
  bool IsLive();
  bool RecordFieldsEqual(TQdbConstRecordBytes Record1, TQdbConstRecordBytes Record2);
  int32_t GetPhysicalRecordNo() const { return kPhysicalRecordNo; }
  // Deletes the primary record of every row, from the highest record number down. Deleted
  // counts the records gone; 0 when all went, else the first failure (what was deleted
  // stays deleted).
  int16_t DeleteRows(int32_t& Deleted);

  // ----- TQdbRelation -----
  void ClearDefinitions() override;
  bool GetActive() override { return FUsingRowList; }
  bool GetReadOnly() override { return (FRights & 0x07) == 0; }
  bool GetExclusive() override { return (FRights & 0x100) != 0; }
  std::u16string GetFullName() override { return FName; }
  std::u16string GetName() override { return FName; }
  int16_t GetLevel() override { return FTableLevel; }
  int32_t GetRecordSize() override { return FColumnDefs.GetRecordSize(); }
  int32_t GetRecordCount() override;
  int32_t GetConstraintCount() override;
  TQdbCheckDef* GetConstraint(int32_t Index) override;
  int32_t GetIntegrityRuleCount() override { return 0; }
  TQdbForeignKeyDef* GetIntegrityRule(int32_t) override { return nullptr; }
  TQdbEngineResult DoOpen(bool Force) override;
  TQdbEngineResult DoClose() override;
  TQdbEngineResult InitIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef) override;
  TQdbIndexFile* GetIndexFile(TQdbIndexNo Index) override;
  TQdbEngineResult BeginRead(bool Wait) override;
  TQdbEngineResult BeginUpgrade(bool Wait) override;
  TQdbEngineResult BeginWrite(bool Wait) override;
  TQdbEngineResult BeginExclusive() override;
  TQdbEngineResult NewIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef, int32_t Capacity,
                            TQdbProgressFunc ProgFun) override;
  void RemoveInd(TQdbIndexNo IndexNo) override;
  TQdbEngineResult GetBlobLength(int16_t FieldNo, int32_t BlockIdx) override;
  TQdbEngineResult GetMemoLength(int16_t FieldNo, int32_t BlockIdx) override;
  TQdbEngineResult ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                         std::string& MemoStr) override;
  TQdbEngineResult GetBlobType(int16_t FieldNo, int32_t BlockIdx) override;
  TQdbEngineResult ReadBlobData(int16_t FieldNo, int32_t BlockIdx, std::string& BlobData) override;
  TQdbEngineResult ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, std::u16string& BlobData) override;
  TQdbSortDef* GetNativeSortDef() override { return FIndexDef.get(); }
  TQdbEngineResult Check(TQdbRelation*, TQdbProgressFunc) override { return TQdbEngineResult::Success(); }
  bool CanRealDelete() override { return true; }
  TQdbEngineResult OpenForTranslate() override { return TQdbEngineResult::Success(); }
  TQdbEngineResult Setup(bool) override { return TQdbEngineResult::Success(); }
  TQdbEngineResult CloseForTranslate() override { return TQdbEngineResult::Success(); }
  // Deletes every row's primary record: the number deleted, or the first failure when none
  // could be.
  TQdbEngineResult ClearDat() override;
  TQdbEngineResult Flush(bool NewFileSize) override;
  void Undo() override;
  std::u16string GetBlobBaseDir(int16_t FieldNo) override;
  // The base relation's table and column of a data column (none for a calculated one);
  // NotADataField, recorded, for a column the result does not have.
  TQdbEngineResult GetBaseField(int16_t AFieldNo, std::u16string& TableName,
                                std::u16string& ColumnName) override;
  int32_t GetCapacity() override { return kCapacity; }
  // A column by its name ("$" first allowed), its number as text, or a name qualified by
  // the base relation's name; 0 when none, as for every relation.
  int16_t FindColumn(const std::u16string& S, bool CaseSensitive) override;
  std::u16string GetPhysicalColumnName(int16_t AFieldNo) override;
  std::span<uint8_t> GetIndexWorkInfo(TQdbSortNo AccessId, int32_t WorkInfoIndex) override;
  void MoveIndex(TQdbIndexNo, TQdbIndexNo) override;
  // A binary search over the rows in their order, by keys only: the first row whose key is
  // not below SearchInfo's (Found), None when every key is below it or there are no rows.
  TQdbIndexSearch FindSortInfo(TQdbSortNo AccessId, std::span<const uint8_t> SearchInfo,
                               std::span<uint8_t> FoundInfo) override;
  TQdbEngineResult GetNativeSortInfo(int32_t, std::span<uint8_t>) override {
    return TQdbEngineCode::FeatureNotSupported;
  }
  int32_t GetFirstRecordNo() override;
  int32_t GetNextRecordNo(int32_t RecNo) override;
  int32_t GetPrevRecordNo(int32_t RecNo) override;
  int32_t GetLastRecordNo() override;
  TQdbEngineResult SetAutoNum(TQdbRecordBytes) override;
  TQdbEngineResult AdjustRecordId(TQdbConstRecordBytes RecBuffer) override;
  void CancelAutoNum(int32_t RecordId) override;
  TQdbEngineResult ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) override;
  TQdbEngineResult InitRecord(TQdbRecordBytes RecBuffer, bool Preset) override;
  TQdbEngineResult AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs) override;
  TQdbEngineResult ReplaceRecord(TQdbConstRecordBytes RecBuffer, TQdbConstRecordBytes OrigRecBuffer,
                        const TQdbBlobDataList& Blobs, int32_t RecNo) override;
  TQdbEngineResult DeleteRecord(int32_t RecNo) override;
  // The base records' calculated columns are computed when they are written through.
  TQdbEngineResult BerechneFormeln(TQdbRecordBytes, const TQdbCalculationPurposes&) override {
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult ReadNextRecordId() override { return TQdbEngineResult::Success(); }
  TQdbEngineResult WriteMemoString(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                          const std::string& MemoStr) override;
  TQdbEngineResult WriteBlobData(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                        const std::string& BlobData) override;
  TQdbEngineResult WriteBlobDataWide(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                            const std::u16string& BlobData) override;
  TQdbEngineResult DoGetLinkString(int32_t RecordId, std::u16string& Str) override;
  // The native order (100) serves IndexDef: adopted as the order (and the rows sorted) when
  // the result has none, else when it covers it.
  TQdbSortNo FindIndex(const TQdbSortDef& IndexDef, TQdbIndexFindOptions Options,
                       bool& Reverse) override;
  int16_t FindFtIndexNo(const TQdbColumnNoList&) override { return 0; }
  std::u16string GetRealIndexName(const std::u16string&) override { return {}; }
  int16_t GetFullTextIndexNo(const std::u16string&) override { return 0; }
  TQdbEngineResult SearchFullText(const TQdbColumnNoList& Columns, const std::u16string& SearchExpression,
                                  TQdbFulltextResult& FulltextResult, int16_t Mode,
                                  TQdbProgressFunc ProgressFun) override;
  uint16_t NetUsers() override;
  // The primary relation's depths for a result of one relation, else 0.
  uint16_t CountReadLocks() override;
  uint16_t CountWriteLocks() override;
  TQdbEngineResult CheckUpdate() override;
  TQdbEngineResult EndRead() override;
  TQdbEngineResult EndUpgrade() override;
  TQdbEngineResult EndWrite() override;
  TQdbEngineResult EndExclusive() override;
  TQdbEngineResult CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) override;
  TQdbEngineResult SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) override;
  TQdbEngineResult EndEdit(int32_t RecordNo) override;
  void UpdateTable(int64_t, int32_t, int16_t) override;

private:
  // The relation's operations that a result set refuses: engine error FeatureNotSupported
  // with its name.
  [[noreturn]] void Unsupported() const;
  TQdbRelation& Primary() const;
  TQdbAccessor& PrimaryAccessor() const;
  // Rows: a block of FStride record numbers each, in order.
  int32_t RowCount() const;
  const int32_t* Row(int32_t RecNo) const;
  int32_t PrimaryRecordNo(int32_t RecNo) const;
  // Puts the plan's accessors on the row's records (before the first where it has none).
  void PositionOn(int32_t RecNo);
  // How a result record is composed from the accessors' current records: the columns whose
  // base field has their encoding are copied byte for byte (Copies: the accessor, the field's
  // place in its record, the column's in the result record); the others are composed one by
  // one (Composed: their numbers). Covers: the copies fill every byte of the record. Made
  // from the definitions as they are (PlanComposition), it serves while they stay: for the
  // rows of one step of finding, under the plan's read levels, and for the steps after it
  // while CompositionHolds.
  struct TFieldCopy {
    TQdbAccessor* Accessor;
    size_t From;
    size_t To;
    size_t Size;
  };
  struct TComposition {
    std::vector<TFieldCopy> Copies;
    std::vector<int16_t> Composed;
    bool Covers = false;
    // The accessors the copies read, each with its relation's index in the set; the highest
    // column-definition stamp of the result and of their relations when it was made.
    std::vector<std::pair<TQdbRltnIdx, const TQdbAccessor*>> Sources;
    uint64_t ColumnsStamp = 0;
  };
  // Of every column, or of the columns of Key's levels only (the others left out).
  void PlanComposition(TComposition& Plan, const TQdbSortDef* Key = nullptr);
  // Whether Plan, made of every column, still composes as it was made: the set gives the
  // same accessors for its sources and no column definition of the result or of their
  // relations changed since (a column it composes one by one may since have become one to
  // copy: composed, it gets the same bytes).
  bool CompositionHolds(const TComposition& Plan) const;
  // The highest column-definition stamp of the result and of the relations of Sources.
  uint64_t ColumnsStampOf(const TComposition& Plan) const;
  // The base field whose bytes column n holds as they are (a data column with that field's
  // type and size, both placed in their records), and in Accessor the accessor of its
  // relation; nullptr when the column is composed otherwise.
  const TQdbColumnDef* VerbatimBase(int16_t n, TQdbAccessor*& Accessor) const;
  // The result record from the accessors' current records (by Plan, or column by column);
  // 0 or the first failure of a calculated column (recorded; its value null).
  int16_t Compose(TQdbRecordBytes RecBuffer);
  int16_t Compose(TQdbRecordBytes RecBuffer, const TComposition& Plan);
  // Column n of the result record (its bytes zero) from the accessors' current records;
  // success (no value) or the failure (recorded).
  TQdbEngineResult ComposeColumn(TQdbRecordBytes RecBuffer, int16_t n);
  // Rebuilds the rows with Fill under the plan's read locks; 0 or the failure recorded.
  int16_t Run(const std::function<int16_t()>& Fill);
  // Action under the read levels of the plan's relations, their indexes steady; unless rows
  // are still to be found afterwards, the accessors go back to record-number access. 0 or
  // the failure (recorded), which ends the finding.
  template <class Action>
  int16_t UnderReadLevels(Action&& action);
  // The result readable after its rows were (or began to be) found.
  void BecomeReadable();
  // While rows are found on demand: rows 1 to Count found (fewer at the plan's end); 0 or
  // the failure (recorded).
  int16_t FindRows(int32_t Count);
  int16_t FindAllRows();
  // Row RecNo of the last step read as it was composed then; false when it cannot be (not
  // of that step, its composition failed, or a relation of the plan changed since).
  bool ReadFoundRow(int32_t RecNo, TQdbRecordBytes RecBuffer);
  // The plan run anew after a change: the rows found stay, the others follow.
  int16_t FindRowsAnew();
  void OnRelationChanged();
  // The result record's values written into the primary accessor's record.
  int16_t WriteThrough(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs);
  void OnRecordDeleted(TQdbAccessor& Sender, int32_t DeletedRecordNo, int32_t MovedRecordNo);
  // Applies the deletions told since the rows were last read to the rows.
  // (Inline: every read of the rows asks, and almost always there is nothing to settle.)
  void SettleDeletions() const {
    if (!FPendingDeletions.empty()) SettlePendingDeletions();
  }
  void SettlePendingDeletions() const;
  void ClearRows();
  void InstallDeletedHandler(bool Install);
  void FreeWorkInfos();
  int16_t FillRows();
  // FillRows of a sorted result with a row limit: only the best rows are kept.
  int16_t FillBestRows();
  // The column a relation of the plan's column is shown in; 0 when none.
  int16_t ResultColumnOf(TQdbRltnIdx RltnIdx, int16_t FieldNo);
  // Action on the primary relation; FeatureNotSupported (in the result type of Action) when
  // the result has none.
  template <class Action>
  auto OnPrimary(Action&& action) const;

  TQdbCatalog& FCatalog;
  std::u16string FName;
  int16_t FTableLevel = 6;
  int32_t FTopCount = 0;
  int FOrderedLevels = 0;
  TQdbColumnOrigins FColumnOrigins;
  std::unique_ptr<TQdbAccessorSet> FAccessors;
  std::unique_ptr<TQplCompileEnvironment> FEnvironment;
  std::unique_ptr<TQplEvalContext> FContext;
  std::unique_ptr<TQdbSqlVariableList> FVariables;
  // UpdateVariableValues: for each variable of the list it was last given, the variable here
  // of its name (nullptr: none).
  const TQdbSqlVariableList* FVariableTargetsOf = nullptr;
  std::vector<TQdbSqlVariable*> FVariableTargets;
  std::unique_ptr<TQdbQueryExecPlan> FQEP;
  std::unique_ptr<TQdbSyntaxNode> FStatementTree;
  std::unique_ptr<TQdbSortDef> FIndexDef;
  std::array<std::vector<uint8_t>, 5> FIndexWorkInfos;
  bool FUsingRowList = false;
  int32_t FStride = 1;
  // The rows' record numbers, FStride a row; the deletions told since the rows were last
  // read wait in FPendingDeletions, and reading the rows settles them (SettleDeletions).
  mutable std::vector<int32_t> FRows;
  struct TPendingDeletion {
    int Position;
    int32_t Deleted, Moved;
  };
  mutable std::vector<TPendingDeletion> FPendingDeletions;
  // Results of at most this many rows take each deletion at once: a pass over them costs
  // less than the bookkeeping of deletions put off.
  static constexpr size_t kEagerRows = 256;
  // The relations whose read levels a finding takes, in the catalogue's lock order (ascending,
  // ended by -1): made once with the plan, not from a set at every execution.
  TQdbRltnIdxVector FReadLockRelations{-1};
  bool FFindsOnDemand = false;
  // The plan stands on the last row found and more rows may follow.
  bool FFinding = false;
  bool FPlanStarted = false;
  // A relation of the plan changed while rows were being found.
  bool FFindingDisturbed = false;
  // A forward read's steps: the first finds kFindingStep rows, each one after twice as many
  // as the one before, up to the rows whose records fit in kStepRecordBytes (never fewer than
  // kFindingStep). A long read so pays the taking of the read levels, and the index walks'
  // new start after them, once per many rows; a short one composes few rows it never reads.
  static constexpr int32_t kFindingStep = 64;
  static constexpr size_t kStepRecordBytes = size_t(256) * 1024;
  int32_t FStepRows = kFindingStep;
  static constexpr int32_t kAllRows = std::numeric_limits<int32_t>::max();
  // The records of the rows the last step found (rows FStepFirst on), composed as they were
  // found, and whether each composed without failure; none once they are void.
  std::vector<uint8_t> FStepRecords;
  std::vector<uint8_t> FStepComposed;
  int32_t FStepFirst = 0;
  // The composition of the rows of a step.
  TComposition FStepComposition;
};
