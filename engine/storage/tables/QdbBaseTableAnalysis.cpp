// Analysis of a base table: its memo and blob files against the records, its indexes and
// full-text indexes, one report row per finding. Nothing is changed: an index or full-text
// index the analysis opens itself is closed again afterwards, without the rebuild an
// automatic index gets when the table opens it.
//
// Summary codes of CheckBlockedBinaryFile: 2 sound (also when the table has no column of the
// kind), 3 a block count that does not match the header or blocks that are neither in a
// chain nor free, 4 a free list that meets a block twice, 5 a value pointing to a block that
// does not exist or a chain leaving the blocks, 6 a chain through a free block, 7 a block in
// two chains, 8 a file flagged damaged (the value of a success), or a read failure. The first
// finding of the highest severity met decides.
#include <algorithm>
#include <functional>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/storage/tables/QdbBaseTableGuards.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Format.h"

using qdb_table::Guarded;

namespace {

constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();

constexpr uint8_t kStopped = 0;
constexpr uint8_t kSurvives = 1;
constexpr uint8_t kDamage = 2;
// The summary code of a sound memo or blob file.
constexpr int16_t kSound = 2;

// Writes one finding of the object under analysis.
using TReport = std::function<void(uint8_t Severity, const std::u16string& Text)>;

// ----- memo and blob files -----

class TBlockedFileAnalysis {
public:
  TBlockedFileAnalysis(TQdbBaseTable& table, TQdbBlockedBinaryFile& file, bool memo, const TReport& report)
      : table_(table), file_(file), memo_(memo), report_(report) {}

  TQdbEngineResult Run() {
    if (file_.Damaged()) Finding(8, kDamage, u"Storage file is corrupt");
    int32_t firstFree = 0;
    const TQdbEngineResult listed = file_.CreateBlockList(blocks_, count_, firstFree);
    if (listed.Failed()) {
      ReadFailure(listed);
      return result_;
    }
    if (listed.Value() == 1) Finding(3, kSurvives, u"Wrong block count");
    // Blocks after the header's last block in use hold no value, whatever the file's length.
    count_ = std::clamp(count_, 0, std::max(file_.LastBlock(), 0));
    state_.assign(size_t(count_) + 1, kUnknown);
    WalkFreeList(firstFree);
    if (WalkRecords()) ReportLostBlocks();
    return result_;
  }

private:
  enum TBlockState : uint8_t { kUnknown, kFree, kOwned };

  void Finding(int16_t code, uint8_t severity, const std::u16string& text) {
    Summarize(TQdbEngineResult::Success(code), severity, text);
  }
  // A read that failed: a damage whose result is the read's failure.
  void ReadFailure(TQdbEngineResult failure) { Summarize(failure, kDamage, u"Read error"); }
  void Summarize(TQdbEngineResult summary, uint8_t severity, const std::u16string& text) {
    report_(severity, text);
    if (severity > severity_) {
      severity_ = severity;
      result_ = summary;
    }
  }

  bool InFile(int32_t blockNo) const { return blockNo >= 1 && blockNo <= count_; }
  const TQdbBlockInfo& Block(int32_t blockNo) const { return blocks_[size_t(blockNo - 1)]; }

  void WalkFreeList(int32_t blockNo) {
    for (; InFile(blockNo); blockNo = Block(blockNo).Next) {
      if (state_[size_t(blockNo)] == kFree) {
        Finding(4, kSurvives, u"Freelist contains cycles");
        return;
      }
      state_[size_t(blockNo)] = kFree;
    }
  }

  bool IsCheckedColumn(int16_t columnNo) const {
    const int16_t type = table_.GetDataType(columnNo);
    return memo_ ? type == ctMemo : type == ctBlob || type == ctWideMemo;
  }

  // Every record by the data file's own walk (record numbers of a B+ data file are record
  // ids); false when a record cannot be read.
  bool WalkRecords() {
    std::vector<uint8_t> record(static_cast<size_t>(table_.GetRecordSize()));
    for (int32_t recNo = table_.GetFirstRecordNo(); recNo > 0; recNo = table_.GetNextRecordNo(recNo)) {
      if (const TQdbEngineResult read = table_.ReadRecord(recNo, record); read.Failed()) {
        ReadFailure(read);
        return false;
      }
      for (int16_t c = 1; c <= table_.GetColumnCount(); ++c) {
        if (!IsCheckedColumn(c)) continue;
        int32_t first = 0;
        table_.GetBlockIdx(record, c, first);
        if (first != 0 && !WalkChain(recNo, c, first)) break;
      }
    }
    return true;
  }

  // Follows the chain of one value, owning its blocks; false when its first block does not
  // exist (the record's further columns are not looked at).
  bool WalkChain(int32_t recNo, int16_t columnNo, int32_t blockNo) {
    // A fault ends the value's chain; the record's further values are still followed.
    auto fault = [&](int16_t code, const char16_t* text) {
      Finding(code, kDamage, Format(u"Record %d, field %s - %s", {recNo, table_.GetFieldName(columnNo), text}));
      return true;
    };
    if (!InFile(blockNo)) return !fault(5, u"Points to non-existing block.");
    // A blob's first block holds its size and the bytes after it, every later block bytes
    // from offset 4; a memo ends in the block that holds its end mark.
    int64_t remaining = memo_ ? 0 : int64_t(Block(blockNo).Size);
    if (remaining < 0) return fault(5, u"Invalid block in chain.");
    int32_t offset = 8;
    for (;;) {
      if (state_[size_t(blockNo)] == kFree) return fault(6, u"Chain contains unused block.");
      if (state_[size_t(blockNo)] == kOwned) return fault(7, u"Block is used twice.");
      state_[size_t(blockNo)] = kOwned;
      remaining -= file_.BlockSize() - offset;
      offset = 4;
      if (memo_ ? Block(blockNo).EndFlag : remaining < 1) return true;
      // The value goes on: its block must name the next one.
      const int32_t next = Block(blockNo).Next;
      if (!InFile(next)) return fault(5, u"Invalid block in chain.");
      blockNo = next;
    }
  }

  // Blocks that are neither free nor in any value's chain are lost to both.
  void ReportLostBlocks() {
    if (std::find(state_.begin() + 1, state_.end(), kUnknown) != state_.end())
      Finding(3, kSurvives, u"Unused block not in freelist");
  }

  TQdbBaseTable& table_;
  TQdbBlockedBinaryFile& file_;
  const bool memo_;
  const TReport& report_;
  std::vector<TQdbBlockInfo> blocks_;
  int32_t count_ = 0;
  std::vector<TBlockState> state_;  // by block number
  TQdbEngineResult result_ = TQdbEngineResult::Success(kSound);
  uint8_t severity_ = 0;
};

// ----- indexes -----

// Opens an index for the analysis only: the file and the definition's test against the
// columns, without the rebuild the table's own opening gives an automatic index. The lost
// flag stays as it was.
bool OpenForAnalysis(TQdbBaseTable& table, TQdbIndexFile& index) {
  const bool lost = index.IsLost;
  bool sound = index.Open().Succeeded();
  try {
    if (sound && index.IndexDef()->IsCalculated && index.IndexDef()->Calculation()) {
      TQdbCalculation& calculation = *index.IndexDef()->Calculation();
      calculation.Prepare(table.RltnIdx(), {});
      table.AdjustCalculatedKeyType(calculation);
    }
    sound = sound && table.CheckIndexDefinition(*index.IndexDef());
  } catch (const EQdbEngine&) {
    sound = false;
  }
  if (!sound) index.Close();
  index.IsLost = lost;
  return sound;
}

// Whether the index holds the item of every record.
bool HoldsEveryRecord(TQdbBaseTable& table, TQdbIndexFile& index) {
  const TQdbSortDef& def = *index.IndexDef();
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
  std::vector<uint8_t> item = index.CreateLongIndexInfo(), found = index.CreateLongIndexInfo();
  for (int32_t recNo = table.GetFirstRecordNo(); recNo > 0; recNo = table.GetNextRecordNo(recNo)) {
    // A record that cannot be read is the data file's finding, not the index's.
    if (table.ReadRecord(recNo, record).Failed()) continue;
    table.CalcIndexInfo(record, def, recNo, item);
    found = item;
    if (!index.Suche_Index(found).Found() || !table.IsSameIndexInfo(item, found, def) || DateiVerweis(found) != recNo)
      return false;
  }
  return true;
}

// The tree's own count and order, then a walk through the items in their order.
void AnalyseOpenIndex(TQdbBaseTable& table, TQdbIndexFile& index, const TReport& report) {
  int64_t items = 0, wrongSort = 0;
  index.Check(items, wrongSort);
  const int64_t records = table.GetRecordCount();
  if (items != records || index.ItemCount() != items) report(kDamage, u"Index has wrong number of items");
  if (wrongSort > 0) report(kDamage, u"Index has unordered sequence");

  const TQdbSortDef& def = *index.IndexDef();
  std::vector<uint8_t> item = index.CreateLongIndexInfo(), previous = index.CreateLongIndexInfo();
  // The tree finds pages met twice itself; a walk longer than the items there can be is a
  // loop all the same.
  const int64_t limit = std::max(records, items);
  int64_t entries = 0;
  bool unsorted = false;
  TQdbIndexSearch step = index.Erster_Index(item);
  for (; step.Found(); step = index.Naechster_Index(item)) {
    if (++entries > limit) {
      report(kDamage, u"Index contains loop");
      break;
    }
    if (entries > 1 && !unsorted) {
      bool distinct = true;
      const bool before = table.IndexLess(item, previous, distinct, 0, def);
      if (before || (index.MustBeUnique() && !distinct)) {
        report(kDamage, u"Index is not correctly sorted");
        unsorted = true;
      }
    }
    previous = item;
  }
  // A walk that ends in a failure, or whose item went from under it, met a damaged index.
  if (step.Failed() || step.NotInTree()) throw EQdbEngine(TQdbEngineCode::IndexCorrupt, {index.Name()});
  if (entries < records || !HoldsEveryRecord(table, index))
    report(kSurvives, u"Index does not include all table records");
  if (index.NeedsRebuild()) report(kSurvives, u"Index must be rebuilt");
}

void AnalyseIndex(TQdbBaseTable& table, TQdbIndexFile& index, const TReport& report) {
  bool openedHere = false;
  if (!index.IsOpen) {
    if (!table.GetIndexFileSystem(index.Kind())->FileExists(index.FileName())) {
      report(kSurvives, u"Index cannot be found");
      return;
    }
    if (!OpenForAnalysis(table, index)) {
      report(kDamage, u"Index ist corrupt");
      return;
    }
    openedHere = true;
  }
  try {
    AnalyseOpenIndex(table, index, report);
  } catch (const Exception&) {
    report(kDamage, u"Index ist corrupt");
  }
  if (openedHere) index.Close();
}

void AnalyseFullTextIndex(TQdbBaseTable& table, IQdbTableFullTextIndex& index, const TReport& report) {
  bool openedHere = false;
  if (!index.IsOpen()) {
    if (!table.GetIndexFileSystem(tikUser)->FileExists(index.FileName())) {
      report(kSurvives, u"Index cannot be found");
      return;
    }
    try {
      index.Open();
      openedHere = true;
    } catch (const Exception&) {
      report(kDamage, u"Index ist corrupt");
      return;
    }
  }
  try {
    int64_t items = 0, wrongSort = 0;
    index.CheckTree(items, wrongSort);
    if (wrongSort > 0) report(kDamage, u"Index has unordered sequence");
  } catch (const Exception&) {
    report(kDamage, u"Index ist corrupt");
  }
  // Opened without its dictionary: the table opens it whole when it needs it.
  if (openedHere) index.Close();
}

// A number into a report column of an integer or enumeration type.
void SetReportNumber(TQdbRelation& relation, TQdbRecordBytes buffer, int16_t fieldNo, uint8_t value) {
  switch (relation.GetDataType(fieldNo)) {
    case ctInt16:
      relation.SetInt16(buffer, fieldNo, value, false);
      break;
    case ctLongInt:
      relation.SetInt32(buffer, fieldNo, value, false);
      break;
    case ctInt64:
      relation.SetInt64(buffer, fieldNo, value, false);
      break;
    default:
      relation.SetUInt8(buffer, fieldNo, value, false);
  }
}

}  // namespace

void TQdbBaseTable::AddReportRow(TQdbRelation& ReportRelation, TQdbRecordBytes ReportBuffer, uint8_t ObjectKind,
                                 const std::u16string& ObjectName, uint8_t Severity, const std::u16string& Text) {
  // A row that cannot be written is left out; the analysis goes on.
  try {
    std::fill(ReportBuffer.begin(), ReportBuffer.end(), uint8_t(0));
    ReportRelation.SetAsStringW(ReportBuffer, 1, StdName(), false);
    SetReportNumber(ReportRelation, ReportBuffer, 2, ObjectKind);
    ReportRelation.SetAsStringW(ReportBuffer, 3, ObjectName, false);
    SetReportNumber(ReportRelation, ReportBuffer, 4, Severity);
    ReportRelation.SetAsStringW(ReportBuffer, 5, Text, false);
    ReportRelation.AppendRecord(ReportBuffer, {});
  } catch (const Exception&) {
  }
}

bool TQdbBaseTable::ReportCheckProgress(TQdbRelation& ReportRelation, TQdbRecordBytes ReportBuffer,
                                        TQdbProgressFunc ProgFun, int32_t Step, int32_t Total, uint8_t ObjectKind,
                                        const std::u16string& ObjectName) {
  if (ProgFun == nullptr || ProgFun(Step, Total) != 1) return false;
  AddReportRow(ReportRelation, ReportBuffer, ObjectKind, ObjectName, kStopped, u"user terminated table analysis");
  return true;
}

TQdbEngineResult TQdbBaseTable::CheckBlockedBinaryFile(TQdbRelation* Relation, int16_t DataType,
                                                       TQdbBlockedBinaryFile& BlockedBinaryFile) {
  const bool memo = DataType == ctMemo;
  if (memo ? !FHasMemo : !FHasBlob) return TQdbEngineResult::Success(kSound);
  const TQdbRelationLock read(*this, TQdbRelationLock::lvRead);
  if (read.Result().Failed()) return read.Result();
  std::vector<uint8_t> buffer(Relation ? size_t(Relation->GetRecordSize()) : 0);
  const std::u16string name = memo ? u"Memo" : u"Blob";
  const TReport report = [&](uint8_t severity, const std::u16string& text) {
    if (Relation) AddReportRow(*Relation, buffer, kReportStorage, name, severity, text);
  };
  return Guarded(*FServices, [&] { return TBlockedFileAnalysis(*this, BlockedBinaryFile, memo, report).Run(); });
}

TQdbEngineResult TQdbBaseTable::Check(TQdbRelation* ReportRelation, TQdbProgressFunc ProgFun) {
  // What other writers of this session left in the cache is what the files are checked as.
  // Only a session holding the write level has changes there: without it, a write-back would
  // write the files under another process's changes, through this session's view of them.
  if (FUnlockAction == tltWrite) Flush(false);
  const TQdbRelationLock read(*this, TQdbRelationLock::lvRead);
  if (read.Result().Failed()) return read.Result();

  std::vector<uint8_t> buffer(ReportRelation ? size_t(ReportRelation->GetRecordSize()) : 0);
  auto reportFor = [&](uint8_t kind, const std::u16string& name) -> TReport {
    return [&, kind, name](uint8_t severity, const std::u16string& text) {
      if (ReportRelation) AddReportRow(*ReportRelation, buffer, kind, name, severity, text);
    };
  };
  const int32_t total =
      (FHasMemo ? 1 : 0) + (FHasBlob ? 1 : 0) + std::max(GetLastIndexNo() - GetFirstIndexNo() + 1, 0);
  int32_t step = 0;
  auto stopped = [&](uint8_t kind, const std::u16string& name) {
    ++step;
    if (ReportRelation) return ReportCheckProgress(*ReportRelation, buffer, ProgFun, step, total, kind, name);
    return ProgFun != nullptr && ProgFun(step, total) == 1;
  };

  for (const bool memo : {true, false}) {
    if (memo ? !FHasMemo : !FHasBlob) continue;
    const std::u16string name = memo ? u"Memo" : u"Blob";
    TQdbBlockedBinaryFile* file = memo ? static_cast<TQdbBlockedBinaryFile*>(FMemo.get()) : FBlob.get();
    if (file)
      CheckBlockedBinaryFile(ReportRelation, memo ? int16_t(ctMemo) : int16_t(ctBlob), *file);
    else
      reportFor(kReportStorage, name)(kDamage, u"Storage file is corrupt");
    if (stopped(kReportStorage, name)) return kSuccess;
  }
  for (int16_t i = GetFirstIndexNo(); i <= GetLastIndexNo(); ++i) {
    TQdbIndexFile* index = GetIndexFile(i);
    const std::u16string name = index ? index->Name() : std::u16string();
    if (index) AnalyseIndex(*this, *index, reportFor(kReportIndex, name));
    if (stopped(kReportIndex, name)) return kSuccess;
  }
  for (int16_t i = 1; i <= GetFullTextIndexCount(); ++i)
    if (IQdbTableFullTextIndex* index = GetFullTextIndex(i))
      AnalyseFullTextIndex(*this, *index, reportFor(kReportIndex, index->Name()));
  return kSuccess;
}
