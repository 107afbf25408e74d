// Record operations of the base table: append, replace and delete with their unique-key,
// check and foreign-key tests, index, memo, blob and full-text upkeep; memo and blob values.
//
// Each change runs as one unit under the write lock: every step that touches a file notes
// how to take itself back (TCompensation), and a failure on the way takes back the steps
// done, newest first, so that the data file, the indexes, the full-text indexes and the memo
// and blob files agree again and no record points at a freed chain. The redo log is written
// as the last step of a change, so it never holds a change that was taken back; a failing
// log write takes the change back too. Memo and blob values are written into new chains, and
// the chains they replace are freed only once the change stands.
//
// In a table over a B+ data file the record number of a record is its record id: a new
// record's number is the id it carries, a deleted record leaves a gap instead of taking the
// last record into its place, and a record's id cannot change.
#include "engine/storage/tables/QdbBaseTable.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "engine/foundation/support/QdbThreadSpare.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/storage/tables/QdbBaseTableGuards.h"

using qdb_table::Guarded;
using qdb_table::Raise;

namespace {

constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();

// The steps that take back the changes an operation made so far, run newest first when the
// operation ends without Commit. A step that fails does not stop the others (each step
// handles its own failure, marking an index it could not restore for a rebuild); the error
// that made the operation fail stays the session's last error. The index steps, several for
// every record changed, are kept as plain values (no function object each).
// A record operation's list, taken from the thread's spare and given back emptied (see
// TQdbThreadSpare); room above kKeptBytes goes back to the heap instead.
template <class T>
class TThreadSpare {
public:
  TThreadSpare() : FItems(TQdbThreadSpare<std::vector<T>>::Take()) {}
  ~TThreadSpare() {
    FItems.clear();
    if (FItems.capacity() <= kKeptBytes / sizeof(T)) TQdbThreadSpare<std::vector<T>>::Give(std::move(FItems));
  }
  TThreadSpare(const TThreadSpare&) = delete;
  TThreadSpare& operator=(const TThreadSpare&) = delete;

  std::vector<T>& Items() { return FItems; }

private:
  static constexpr size_t kKeptBytes = size_t(64) << 10;
  std::vector<T> FItems;
};

class TCompensation {
public:
  explicit TCompensation(TQdbBaseTable& Table) : FTable(Table), FSteps(FRoom.Items()) {
    if (FSteps.capacity() == 0) FSteps.reserve(16);
  }
  TCompensation(const TCompensation&) = delete;
  TCompensation& operator=(const TCompensation&) = delete;
  ~TCompensation() { Rollback(); }

  void Add(std::function<void()> Step) { FSteps.emplace_back(std::move(Step)); }
  // The way back of an index step: Record's item under RecNo goes into Index again
  // (Reinsert) or out of it. Record must outlive the compensation.
  void AddIndexStep(TQdbIndexFile& Index, TQdbConstRecordBytes Record, int32_t RecNo, bool Reinsert) {
    FSteps.emplace_back(TIndexStep{&Index, Record, RecNo, Reinsert});
  }
  void Commit() { FSteps.clear(); }

private:
  struct TIndexStep {
    TQdbIndexFile* Index;
    TQdbConstRecordBytes Record;
    int32_t RecNo;
    bool Reinsert;
  };
  using TStep = std::variant<TIndexStep, std::function<void()>>;

  void Run(TStep& Step);
  void Rollback() noexcept {
    if (FSteps.empty()) return;
    TQdbServices& services = *FTable.Services();
    const int16_t code = services.LastErrorCode();
    const std::u16string message = services.LastErrorMsg();
    while (!FSteps.empty()) {
      TStep step = std::move(FSteps.back());
      FSteps.pop_back();
      try {
        Run(step);
      } catch (...) {
        // Nothing more can be done for this step; the others still run.
      }
    }
    if (code != 0 && (services.LastErrorCode() != code || services.LastErrorMsg() != message))
      services.SetLastErrorMsgPos(code, message, 0, u"");
  }

  TQdbBaseTable& FTable;
  TThreadSpare<TStep> FRoom;
  std::vector<TStep>& FSteps;
};

bool IsChainColumn(int16_t ColumnType) {
  return ColumnType == ctMemo || ColumnType == ctBlob || ColumnType == ctWideMemo;
}

std::span<const uint8_t> WideBytes(const std::u16string& Text) {
  return {reinterpret_cast<const uint8_t*>(Text.data()), Text.size() * 2};
}

std::u16string WideText(const std::string& Bytes) {
  std::u16string text(Bytes.size() / 2, u'\0');
  std::copy_n(Bytes.data(), text.size() * 2, reinterpret_cast<char*>(text.data()));
  return text;
}

}  // namespace

// ----- memo and blob values -----

namespace {

// The memo or blob file that holds the values of a column, and the column's type (no file
// for a column of another type).
struct TChainFile {
  TQdbBlockedBinaryFile* File;
  int16_t ColumnType;
};

TChainFile ChainFileOf(TQdbBaseTable& Table, int32_t FieldNo) {
  if (FieldNo < 1 || FieldNo > Table.GetColumnCount())
    throw EQdbEngine(TQdbEngineCode::NotADataField, {Format(u"#%d", {FieldNo})});
  const int16_t type = Table.GetDataType(int16_t(FieldNo));
  if (type == ctMemo) {
    if (Table.Memo() == nullptr) throw EQdbEngine(TQdbEngineCode::CannotOpenMemoFile, {Table.GetMemoFileName()});
    return {Table.Memo(), type};
  }
  if (type == ctBlob || type == ctWideMemo) {
    if (Table.Blob() == nullptr) throw EQdbEngine(TQdbEngineCode::CannotOpenBlobStorage, {Table.GetFullName()});
    return {Table.Blob(), type};
  }
  return {nullptr, type};
}

// A failed transfer of a memo or blob file: its negated code, with the table's name.
void CheckChainResult(TQdbBaseTable& Table, TQdbEngineResult Result) {
  if (Result.Failed()) throw EQdbEngine(Result.Failure(), {Table.StdName()});
}

// Writes a value into a new chain: its first block (0 for an empty value).
int32_t WriteNewChain(TQdbBaseTable& Table, const TChainFile& Chain, const TQdbBlobData& Value) {
  const TQdbEngineResult first = Chain.ColumnType == ctWideMemo
                                     ? static_cast<TQdbBlobFile*>(Chain.File)->WriteData(0, WideBytes(Value.WideData))
                                     : Chain.File->WriteString(0, Value.AnsiData);
  CheckChainResult(Table, first);
  return first.Value();
}

// A chain freed on the way back; a chain that cannot be freed stays allocated and unused.
void ReleaseQuietly(TQdbBlockedBinaryFile* File, int32_t Block) {
  if (Block > 0) File->ReleaseChain(Block);
}

// The pending values of Blobs written into new chains whose first blocks Record takes. The
// chains Record named before are added to Replaced, to be freed once the change stands.
void WriteNewChains(TQdbBaseTable& Table, TQdbRecordBytes Record, const TQdbBlobDataList& Blobs,
                    TCompensation& Undo, std::vector<std::pair<TQdbBlockedBinaryFile*, int32_t>>& Replaced) {
  for (const TQdbBlobData& value : Blobs) {
    if (value.FieldNo <= 0) continue;
    const TChainFile chain = ChainFileOf(Table, value.FieldNo);
    if (chain.File == nullptr) continue;
    const int16_t fieldNo = int16_t(value.FieldNo);
    int32_t old = 0;
    Table.GetBlockIdx(Record, fieldNo, old);
    const int32_t first = WriteNewChain(Table, chain, value);
    Undo.Add([file = chain.File, first] { ReleaseQuietly(file, first); });
    Table.SetBlockIdx(Record, fieldNo, first);
    if (old > 0) Replaced.emplace_back(chain.File, old);
  }
}

// Frees chains no record names any more, each taken back by Undo if the change fails after
// (its write-back included), so that the freed chains reach the files with the change. A
// chain that cannot be released is left as it is and the change goes on: the first failure
// is recorded and answered, for the caller to report with the change (the chains it leaves
// are unused blocks, which the analysis reports).
TQdbEngineResult ReleaseChains(TQdbBaseTable& Table, const std::vector<std::pair<TQdbBlockedBinaryFile*, int32_t>>& Chains,
                               TCompensation& Undo) {
  TQdbEngineResult result = kSuccess;
  for (const auto& [file, block] : Chains) {
    auto released = std::make_shared<TQdbBlockedBinaryFile::TReleasedChain>();
    const TQdbEngineResult outcome = file->ReleaseChain(block, *released);
    if (!released->Blocks.empty()) Undo.Add([chainFile = file, released] { chainFile->TakeBackChain(*released); });
    if (outcome.Failed() && result.Succeeded())
      result = Table.Services()->RecordFailure(outcome.Failure(), {Table.StdName()});
  }
  return result;
}

// The chains of every memo, blob and wide-memo column of a record.
std::vector<std::pair<TQdbBlockedBinaryFile*, int32_t>> ChainsOf(TQdbBaseTable& Table, TQdbConstRecordBytes Record) {
  std::vector<std::pair<TQdbBlockedBinaryFile*, int32_t>> chains;
  for (int16_t fieldNo = 1; fieldNo <= Table.GetColumnCount(); ++fieldNo) {
    if (!IsChainColumn(Table.GetDataType(fieldNo))) continue;
    int32_t block = 0;
    Table.GetBlockIdx(Record, fieldNo, block);
    if (block <= 0) continue;
    if (TQdbBlockedBinaryFile* file = ChainFileOf(Table, fieldNo).File) chains.emplace_back(file, block);
  }
  return chains;
}

// Writes a value into the chain a record's field names, its old value released, and puts the
// new first block into the field. The column must be of type Expected (else error Wrong);
// Write writes into a chain of the file and answers the first block or the file's code.
template <class Write>
TQdbEngineResult WriteChainValue(TQdbBaseTable& Table, TQdbRecordBytes Record, int32_t FieldNo, int16_t Expected,
                                 TQdbEngineCode Wrong, Write write) {
  return Guarded(*Table.Services(), [&] {
    const TChainFile chain = ChainFileOf(Table, FieldNo);
    if (chain.ColumnType != Expected) throw EQdbEngine(Wrong);
    int32_t block = 0;
    Table.GetBlockIdx(Record, int16_t(FieldNo), block);
    const TQdbEngineResult first = write(*chain.File, block);
    CheckChainResult(Table, first);
    Table.SetBlockIdx(Record, int16_t(FieldNo), first.Value());
    return TQdbEngineResult::Success();
  });
}

}  // namespace

TQdbEngineResult TQdbBaseTable::WriteMemoString(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::string& MemoStr) {
  return WriteChainValue(*this, ARecordPtr, FieldNo, ctMemo, TQdbEngineCode::MemoFieldExpected, [&](TQdbBlockedBinaryFile& file, int32_t block) {
    return file.WriteString(block, MemoStr);
  });
}

TQdbEngineResult TQdbBaseTable::WriteBlobData(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::string& BlobData) {
  return WriteChainValue(*this, ARecordPtr, FieldNo, ctBlob, TQdbEngineCode::BlobFieldExpected, [&](TQdbBlockedBinaryFile& file, int32_t block) {
    return file.WriteString(block, BlobData);
  });
}

TQdbEngineResult TQdbBaseTable::WriteBlobDataWide(TQdbRecordBytes ARecordPtr, int32_t FieldNo, const std::u16string& BlobData) {
  return WriteChainValue(*this, ARecordPtr, FieldNo, ctWideMemo, TQdbEngineCode::BlobFieldExpected, [&](TQdbBlockedBinaryFile& file, int32_t block) {
    return static_cast<TQdbBlobFile&>(file).WriteData(block, WideBytes(BlobData));
  });
}

TQdbEngineResult TQdbBaseTable::ReadMemoString(int16_t, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                                               std::string& MemoStr) {
  if (!FMemo) return FServices->RecordFailure(TQdbEngineCode::CannotOpenMemoFile, {GetMemoFileName()});
  const TQdbEngineResult result = FMemo->ReadMemo(BlockIdx, MemoStr, MaxLen, SupressCrLf);
  return result.Failed() ? FServices->RecordFailure(result.Failure(), {StdName()}) : result;
}

TQdbEngineResult TQdbBaseTable::ReadBlobData(int16_t, int32_t BlockIdx, std::string& BlobData) {
  if (!FBlob) return FServices->RecordFailure(TQdbEngineCode::CannotOpenBlobStorage, {GetFullName()});
  const TQdbEngineResult result = FBlob->ReadString(BlockIdx, BlobData);
  return result.Failed() ? FServices->RecordFailure(result.Failure(), {StdName()}) : result;
}

TQdbEngineResult TQdbBaseTable::ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx, std::u16string& BlobData) {
  std::string bytes;
  const TQdbEngineResult result = ReadBlobData(FieldNo, BlockIdx, bytes);
  BlobData = result.Failed() ? u"Error in Blob" : WideText(bytes);
  return result;
}

namespace {

// A value of the memo or blob file read under a waiting read lock; a failure to read it is
// recorded with the table's name.
template <class Read>
TQdbEngineResult ReadLocked(TQdbBaseTable& Table, TQdbBlockedBinaryFile* File, TQdbEngineCode MissingCode,
                            Read value) {
  if (File == nullptr) return Table.Services()->RecordFailure(MissingCode, {Table.GetFullName()});
  const TQdbRelationLock read(Table, TQdbRelationLock::lvRead);
  if (read.Result().Failed()) return read.Result();
  const TQdbEngineResult result = value();
  return result.Failed() ? Table.Services()->RecordFailure(result.Failure(), {Table.StdName()}) : result;
}

}  // namespace

TQdbEngineResult TQdbBaseTable::GetBlobLength(int16_t, int32_t BlockIdx) {
  return ReadLocked(*this, FBlob.get(), TQdbEngineCode::CannotOpenBlobStorage,
                    [&] { return FBlob->CalcBlobLength(BlockIdx); });
}

TQdbEngineResult TQdbBaseTable::GetMemoLength(int16_t, int32_t BlockIdx) {
  return ReadLocked(*this, FMemo.get(), TQdbEngineCode::CannotOpenMemoFile,
                    [&] { return FMemo->CalcMemoLength(BlockIdx); });
}

TQdbEngineResult TQdbBaseTable::GetBlobType(int16_t, int32_t BlockIdx) {
  // A type is any 16-bit value, kept whole in the result's value (as a 16-bit number one of
  // 0x8000 and above read as a failure): a failure to read it shows in the length, read first.
  return ReadLocked(*this, FBlob.get(), TQdbEngineCode::CannotOpenBlobStorage, [&] {
    const TQdbEngineResult length = FBlob->CalcBlobLength(BlockIdx);
    return length.Failed() ? length : TQdbEngineResult::Success(uint16_t(FBlob->ReadBlobType(BlockIdx)));
  });
}

int64_t TQdbBaseTable::GetBlobStorageSize() const { return FBlob ? FBlob->GetFileSize() : 0; }
int64_t TQdbBaseTable::GetMemoStorageSize() const { return FMemo ? FMemo->GetFileSize() : 0; }
bool TQdbBaseTable::IsBlobDamaged() const { return FBlob && FBlob->Damaged(); }
bool TQdbBaseTable::IsMemoDamaged() const { return FMemo && FMemo->Damaged(); }

bool TQdbBaseTable::CanRealDelete() { return false; }

// ----- index entries -----

namespace {

// The item of Record under RecNo in work buffer WorkInfo of an open index: the bytes an
// insertion or deletion takes (a variable-size key only its used bytes).
PQdbLongIndexInfo IndexItem(TQdbBaseTable& Table, TQdbIndexFile& Index, int WorkInfo, TQdbConstRecordBytes Record,
                            int32_t RecNo) {
  const TQdbLongIndexInfo item = Index.GetWorkInfo(WorkInfo);
  const size_t keyLength = Table.CalcIndexInfo(Record, *Index.IndexDef(), RecNo, item);
  return Index.IndexDef()->IsVarSize ? item.first(std::min(item.size(), keyLength + 4)) : PQdbLongIndexInfo(item);
}

// Item (of work buffer 0) under RecNo in work buffer WorkInfo: a record's item under another
// number (a moved record) without making its key again.
PQdbLongIndexInfo Renumbered(TQdbIndexFile& Index, int WorkInfo, PQdbLongIndexInfo Item, int32_t RecNo) {
  const TQdbLongIndexInfo copy = Index.GetWorkInfo(WorkInfo).first(Item.size());
  std::copy(Item.begin(), Item.end(), copy.begin());
  SetDateiVerweis(copy, RecNo);
  return copy;
}

// Whether two items of an index hold the same key: items of the very same bytes do without
// the comparison under the index's collation.
bool SameKey(TQdbBaseTable& Table, PQdbLongIndexInfo Item1, PQdbLongIndexInfo Item2, const TQdbSortDef& Def) {
  return std::ranges::equal(Item1, Item2) || Table.IsSameIndexKey(Item1, Item2, Def);
}

// Whether the key fields of an index hold the same bytes in two records. An item is made
// from those bytes and the record number alone, unless the index is calculated or has a
// level of a link table (type 25, the number of a record of another table): their items
// under one number are then the same, found without making them (an update mostly changes
// fields that few of the indexes hold).
bool SameKeyFields(TQdbBaseTable& Table, const TQdbSortDef& Def, TQdbConstRecordBytes Record1,
                   TQdbConstRecordBytes Record2) {
  if (Def.IsCalculated) return false;
  for (int i = 0; i < Def.LevelCount(); ++i) {
    const TQdbSortItem& item = Def.Level(i);
    if (item.ColumnType == 25 || item.ColumnNo < 1 || item.ColumnNo > Table.GetColumnCount()) return false;
    const TQdbColumnDef* column = Table.GetColumnDef(item.ColumnNo);
    if (column == nullptr || column->Position < 0) return false;
    const size_t at = size_t(column->Position), size = size_t(column->Size);
    if (at + size > Record1.size() || at + size > Record2.size() ||
        !std::equal(Record1.begin() + std::ptrdiff_t(at), Record1.begin() + std::ptrdiff_t(at + size),
                    Record2.begin() + std::ptrdiff_t(at)))
      return false;
  }
  return true;
}

// Inserts the item of Record under RecNo: false when the index holds an equal item already
// (a record filed under a number that is taken, which its data file refuses), which then
// must not be taken out again on the way back.
bool InsertItem(TQdbBaseTable& Table, TQdbIndexFile& Index, TQdbConstRecordBytes Record, int32_t RecNo) {
  const TQdbEngineResult added = Index.Add_Index(IndexItem(Table, Index, 0, Record, RecNo));
  if (added.Failed()) throw EQdbEngine(TQdbEngineCode::CannotInsertIntoIndex, {Index.Name()});
  return added.Value() == 1;
}

// Deletes the item of Record under RecNo: false when the index did not hold it. The index
// then does not match its records: the file raised its rebuild flag, and the change goes on.
bool DeleteItem(TQdbBaseTable& Table, TQdbIndexFile& Index, TQdbConstRecordBytes Record, int32_t RecNo) {
  const TQdbEngineResult deleted = Index.Loesche_Index(IndexItem(Table, Index, 0, Record, RecNo));
  if (deleted.Failed()) throw EQdbEngine(TQdbEngineCode::CannotDeleteFromIndex, {Index.Name()});
  return deleted.Value() == 1;
}

// The way back of an index step: an index that cannot be restored is flagged for a rebuild.
template <class Step>
void Restore(TQdbIndexFile& Index, Step step) {
  try {
    step();
  } catch (...) {
    try {
      Index.SetNeedsRebuild(true);
    } catch (...) {
      // The analysis still finds the items that do not match.
    }
  }
}

void TCompensation::Run(TStep& Step) {
  if (std::function<void()>* step = std::get_if<std::function<void()>>(&Step)) return (*step)();
  const TIndexStep& index = std::get<TIndexStep>(Step);
  Restore(*index.Index, [&] {
    if (index.Reinsert)
      InsertItem(FTable, *index.Index, index.Record, index.RecNo);
    else
      DeleteItem(FTable, *index.Index, index.Record, index.RecNo);
  });
}

// Inserts the item of Record under RecNo into the index of slot I, whose keys must be
// unique, refusing (RecordsMustBeUnique) a key that another record holds. The tree's insert
// looks for an equal key on its way; only where it met one (or cannot tell) is the key
// looked up, and the item then inserted as InsertItem does when no other record holds it.
bool InsertUniqueItem(TQdbBaseTable& Table, TQdbIndexNo I, TQdbIndexFile& Index, TQdbConstRecordBytes Record,
                      int32_t RecNo) {
  const TQdbEngineResult added = Index.AddUnlessKeyMet(IndexItem(Table, Index, 0, Record, RecNo));
  if (added.Failed()) throw EQdbEngine(TQdbEngineCode::CannotInsertIntoIndex, {Index.Name()});
  if (added.Value() == 1) return true;
  Table.RequireKeyFree(I, Index, Record, RecNo);
  return InsertItem(Table, Index, Record, RecNo);
}

// Calls Step with the slot and the index for every index of the table, opened, in slot
// order. A change cannot leave an index behind: one that cannot be opened refuses the
// change (95, or 115 for a read-only file) before anything is changed.
template <class Step>
void ForEachIndex(TQdbBaseTable& Table, Step step) {
  for (TQdbIndexNo i = Table.GetFirstIndexNo(); i <= Table.GetLastIndexNo(); ++i) {
    TQdbIndexFile* index = Table.GetIndexFile(i);
    if (index == nullptr) continue;
    Table.RequireIndexOpen(i);
    step(i, *index);
  }
}

// Record's items under RecNo go into every index. CheckUnique: an index whose keys must be
// unique refuses (RecordsMustBeUnique) a key another record holds, which its insert finds;
// the change then takes back the items put into the indexes before.
void AddIndexEntries(TQdbBaseTable& Table, TQdbConstRecordBytes Record, int32_t RecNo, TCompensation& Undo,
                     bool CheckUnique) {
  ForEachIndex(Table, [&](TQdbIndexNo i, TQdbIndexFile& index) {
    const bool stored = CheckUnique && index.MustBeUnique() ? InsertUniqueItem(Table, i, index, Record, RecNo)
                                                            : InsertItem(Table, index, Record, RecNo);
    if (stored) Undo.AddIndexStep(index, Record, RecNo, false);
  });
}

// Record's items under RecNo leave every index.
void RemoveIndexEntries(TQdbBaseTable& Table, TQdbConstRecordBytes Record, int32_t RecNo, TCompensation& Undo) {
  ForEachIndex(Table, [&](TQdbIndexNo, TQdbIndexFile& index) {
    if (DeleteItem(Table, index, Record, RecNo)) Undo.AddIndexStep(index, Record, RecNo, true);
  });
}

// Each index whose item changes from Old under OldRecNo to New under NewRecNo gets the new
// item in place of the old one: in the old one's descent where the new one stays on its
// leaf (a moved record's item under its new number mostly does).
void ChangeIndexEntries(TQdbBaseTable& Table, TQdbConstRecordBytes New, int32_t NewRecNo, TQdbConstRecordBytes Old,
                        int32_t OldRecNo, TCompensation& Undo) {
  ForEachIndex(Table, [&](TQdbIndexNo, TQdbIndexFile& index) {
    if (NewRecNo == OldRecNo && SameKeyFields(Table, *index.IndexDef(), New, Old)) return;
    const PQdbLongIndexInfo newItem = IndexItem(Table, index, 0, New, NewRecNo);
    const PQdbLongIndexInfo oldItem = New.data() == Old.data() ? Renumbered(index, 1, newItem, OldRecNo)
                                                               : IndexItem(Table, index, 1, Old, OldRecNo);
    if (NewRecNo == OldRecNo && SameKey(Table, newItem, oldItem, *index.IndexDef())) return;
    const TQdbEngineResult result = index.Replace_Index(oldItem, newItem);
    if (result.Failed()) throw EQdbEngine(TQdbEngineCode::CannotDeleteFromIndex, {index.Name()});
    const int32_t replaced = result.Value();
    if (replaced > 0) Undo.AddIndexStep(index, Old, OldRecNo, true);
    if (replaced == 2 || InsertItem(Table, index, New, NewRecNo)) Undo.AddIndexStep(index, New, NewRecNo, false);
  });
}

}  // namespace

// ----- integrity checks -----

TQdbEngineResult TQdbBaseTable::CheckUniqueKeys(TQdbConstRecordBytes RecBuffer, int32_t RecNo,
                                                TQdbConstRecordBytes Stored) {
  return Guarded(*FServices, [&] {
    for (TQdbIndexNo i = GetFirstIndexNo(); i <= GetLastIndexNo(); ++i) {
      TQdbIndexFile* index = GetIndexFile(i);
      if (index == nullptr) continue;
      RequireIndexOpen(i);
      if (!index->MustBeUnique()) continue;
      const TQdbSortDef& def = *index->IndexDef();
      // A key the record keeps is one the index held for it already: no look-up can find it
      // taken by another record that was not before.
      if (!Stored.empty() && SameKeyFields(*this, def, RecBuffer, Stored)) continue;
      if (!Stored.empty() && SameKey(*this, IndexItem(*this, *index, 1, RecBuffer, RecNo),
                                     IndexItem(*this, *index, 0, Stored, RecNo), def))
        continue;
      RequireKeyFree(i, *index, RecBuffer, RecNo);
    }
    return kSuccess;
  });
}

void TQdbBaseTable::RequireKeyFree(TQdbIndexNo I, TQdbIndexFile& Index, TQdbConstRecordBytes RecBuffer, int32_t RecNo) {
  const TQdbSortDef& def = *Index.IndexDef();
  const TQdbLongIndexInfo found = Index.GetWorkInfo(0);
  const TQdbLongIndexInfo own = Index.GetWorkInfo(1);
  IndexItem(*this, Index, 1, RecBuffer, RecNo);
  std::copy(own.begin(), own.end(), found.begin());
  // The first item of the key; when that is the record itself, the one after it.
  SetDateiVerweis(found, 0);
  TQdbIndexSearch search = Index.Suche_Index(found);
  if (search.Found() && IsSameIndexInfo(found, own, def) && DateiVerweis(found) == RecNo)
    search = Index.Naechster_Index(found);
  if (search.Failed()) Raise(TQdbEngineResult(search.Failure()));
  if (search.Found() && IsSameIndexInfo(found, own, def) && DateiVerweis(found) != RecNo)
    throw EQdbEngine(TQdbEngineCode::RecordsMustBeUnique, {GetIndexSpecification(I, true, false, 0, false)});
}

TQdbEngineResult TQdbBaseTable::CheckConstraints(TQdbConstRecordBytes RecBuffer) {
  return Guarded(*FServices, [&] {
    for (int32_t i = 0; i < GetConstraintCount(); ++i) {
      TQdbCondition* condition = GetConstraint(i)->Condition();
      if (condition != nullptr && !condition->Evaluate(FRltnIdx, RecBuffer))
        throw EQdbEngine(TQdbEngineCode::ConstraintViolated, {condition->Source()});
    }
    return kSuccess;
  });
}

TQdbEngineResult TQdbBaseTable::CheckForeignKeys(TQdbConstRecordBytes RecBuffer) {
  for (int32_t i = 0; i < GetIntegrityRuleCount(); ++i) {
    TQdbForeignKeyDef& foreignKey = *GetIntegrityRule(i);
    // A table that knows no other table cannot show that the parent holds the key.
    if (FCatalog == nullptr)
      return FServices->RecordFailure(TQdbEngineCode::ParentTableNotFound, {foreignKey.ParentTableName()});
    if (const TQdbEngineResult result = FCatalog->CheckReferentialIntegrity(*this, foreignKey, RecBuffer);
        result.Failed())
      return result;
  }
  return kSuccess;
}

// ----- full-text upkeep -----

namespace {

// Every full-text index that is set, opened, by number. Like an index, one that cannot be
// opened refuses a change (its error is recorded) rather than miss it.
std::vector<IQdbTableFullTextIndex*> OpenFullTextIndexes(TQdbBaseTable& Table) {
  std::vector<IQdbTableFullTextIndex*> indexes;
  for (int16_t n = 1; n <= Table.GetFullTextIndexCount(); ++n) {
    if (Table.GetFullTextIndex(n) == nullptr) continue;
    if (!Table.CheckFullTextIndexOpen(n)) throw EQdbEngine(TQdbEngineCode::NonCritical);
    indexes.push_back(Table.GetFullTextIndex(n));
  }
  return indexes;
}

bool HasFullTextIndexes(const TQdbBaseTable& Table) {
  for (int16_t n = 1; n <= Table.GetFullTextIndexCount(); ++n)
    if (Table.GetFullTextIndex(n) != nullptr) return true;
  return false;
}

bool CoveredByFullText(TQdbBaseTable& Table, int16_t FieldNo) {
  for (IQdbTableFullTextIndex* index : OpenFullTextIndexes(Table))
    if (index->IncludesColumn(FieldNo)) return true;
  return false;
}

}  // namespace

void TQdbBaseTable::CollectBlobValues(TQdbConstRecordBytes RecBuffer, bool OnlyFullText, TQdbBlobDataList& Values,
                                      const TQdbBlobDataList& Blobs, bool Selective) {
  const int16_t count = GetColumnCount();
  Values.clear();
  for (int16_t fieldNo = 1; fieldNo <= count; ++fieldNo) {
    if (!IsChainColumn(GetDataType(fieldNo))) continue;
    if (Selective && std::none_of(Blobs.begin(), Blobs.end(), [&](const TQdbBlobData& b) { return b.FieldNo == fieldNo; }))
      continue;
    if (OnlyFullText && !CoveredByFullText(*this, fieldNo)) continue;
    if (Values.empty()) Values.assign(size_t(count), TQdbBlobData{});
    int32_t block = 0;
    GetBlockIdx(RecBuffer, fieldNo, block);
    TQdbBlobData& value = Values[size_t(fieldNo - 1)];
    value.FieldNo = fieldNo;
    const TChainFile chain = ChainFileOf(*this, fieldNo);
    std::string bytes;
    CheckChainResult(*this, chain.File->ReadString(block, bytes));
    if (chain.ColumnType == ctWideMemo)
      value.WideData = WideText(bytes);
    else
      value.AnsiData = std::move(bytes);
  }
}

void TQdbBaseTable::CollectFullTextStrings(TQdbConstRecordBytes RecBuffer, TQdbBlobDataList& Strings) {
  Strings.clear();
  for (int16_t fieldNo = 1; fieldNo <= GetColumnCount(); ++fieldNo) {
    if (!CoveredByFullText(*this, fieldNo)) continue;
    TQdbBlobData& value = Strings.emplace_back();
    value.FieldNo = fieldNo;
    const int16_t type = GetDataType(fieldNo);
    if (IsChainColumn(type)) continue;
    if (type == ctWideString)
      GetWideString(RecBuffer, fieldNo, value.WideData);
    else
      GetAsStringA(RecBuffer, fieldNo, value.AnsiData);
  }
}

namespace {

// The texts a full-text index takes of a record, one per indexed column: a memo, blob or
// wide-memo column's text is its value in BlobValues (none when BlobValues lacks it). An
// update compares the texts column by column, so a column may appear only once.
TQdbBlobDataList RecordTexts(TQdbBaseTable& Table, TQdbConstRecordBytes Record, const TQdbBlobDataList& BlobValues) {
  TQdbBlobDataList texts;
  Table.CollectFullTextStrings(Record, texts);
  for (TQdbBlobData& text : texts) {
    const auto value = std::find_if(BlobValues.begin(), BlobValues.end(),
                                    [&](const TQdbBlobData& v) { return v.FieldNo == text.FieldNo; });
    if (value != BlobValues.end()) text = *value;
  }
  return texts;
}

// Puts the texts of a record into the scan of every full-text index (Scan: insert or remove).
template <class Scan>
void ScanRecordTexts(TQdbBaseTable& Table, TQdbConstRecordBytes Record, const TQdbBlobDataList& BlobValues, Scan scan) {
  const std::vector<IQdbTableFullTextIndex*> indexes = OpenFullTextIndexes(Table);
  if (indexes.empty()) return;
  const TQdbBlobDataList texts = RecordTexts(Table, Record, BlobValues);
  for (IQdbTableFullTextIndex* index : indexes) scan(*index, texts);
}

}  // namespace

void TQdbBaseTable::AddRecordToFullTextIndexes(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& BlobValues,
                                               int32_t RecNo) {
  ScanRecordTexts(*this, RecBuffer, BlobValues,
                  [&](IQdbTableFullTextIndex& index, const TQdbBlobDataList& texts) { index.InsertStrings(texts, RecNo); });
}

void TQdbBaseTable::UpdateFullTextIndexes(TQdbConstRecordBytes OrigRecBuffer, TQdbConstRecordBytes RecBuffer,
                                          int32_t RecNo, const TQdbBlobDataList& NewBlobs,
                                          const TQdbBlobDataList& OrigBlobValues) {
  const std::vector<IQdbTableFullTextIndex*> indexes = OpenFullTextIndexes(*this);
  if (indexes.empty()) return;
  const TQdbBlobDataList orig = RecordTexts(*this, OrigRecBuffer, OrigBlobValues);
  const TQdbBlobDataList changed = RecordTexts(*this, RecBuffer, NewBlobs);
  for (IQdbTableFullTextIndex* index : indexes) index->UpdateStrings(orig, changed, RecNo);
}

void TQdbBaseTable::RemoveFromFullTextIndexes(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& BlobValues,
                                              int32_t RecNo) {
  ScanRecordTexts(*this, RecBuffer, BlobValues,
                  [&](IQdbTableFullTextIndex& index, const TQdbBlobDataList& texts) { index.RemoveStrings(texts, RecNo); });
}

void TQdbBaseTable::ApplyFullTextScans() {
  for (IQdbTableFullTextIndex* index : OpenFullTextIndexes(*this)) index->ApplyScan({}, 0, 0, 0);
}

void TQdbBaseTable::ResetFullTextScans() {
  for (IQdbTableFullTextIndex* index : OpenFullTextIndexes(*this)) index->StartScan();
}

namespace {

// Opens every index and full-text index before a change touches anything.
void OpenEveryIndex(TQdbBaseTable& Table) {
  ForEachIndex(Table, [](TQdbIndexNo, TQdbIndexFile&) {});
  OpenFullTextIndexes(Table);
}

// Applies the word changes Scan puts into the full-text indexes' scans. Should applying
// fail part way, the changes are taken back by the opposite scan (removing words a record
// does not hold changes nothing); so are they when a later step of the operation fails.
// Plain callables: a table without full-text indexes makes no function object for them.
template <class Scan, class OppositeScan>
void ApplyFullTextChange(TQdbBaseTable& Table, TCompensation& Undo, Scan scan, OppositeScan oppositeScan) {
  if (!HasFullTextIndexes(Table)) return;
  Table.ResetFullTextScans();
  try {
    scan();
  } catch (...) {
    Table.ResetFullTextScans();
    throw;
  }
  Undo.Add([&Table, opposite = std::move(oppositeScan)] {
    Table.ResetFullTextScans();
    opposite();
    Table.ApplyFullTextScans();
  });
  Table.ApplyFullTextScans();
}

}  // namespace

// ----- reading, append, replace, delete -----

TQdbEngineResult TQdbBaseTable::ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) {
  if (!GetActive()) return FServices->RecordFailure(TQdbEngineCode::FileNotFoundOrAccessDenied, {FFileName});
  if (int32_t(RecBuffer.size()) < GetRecordSize())
    return FServices->RecordFailure(TQdbEngineCode::UnknownError, {u"record buffer smaller than the record"});
  const TQdbRelationLock read(*this, TQdbRelationLock::lvRead);
  if (read.Result().Failed()) return read.Result();
  return Guarded(*FServices, [&] { return FDataFile->ReadRecord(RecNo, RecBuffer); });
}

TQdbConstRecordBytes TQdbBaseTable::ReadRecordInPlace(int32_t RecNo, size_t Offset, size_t Size,
                                                      TQdbRecordPin& Pin) {
  if (!GetActive() || !FDataFile || FReadLocks.load() <= 0 || FWriteLocks.load() != 0 ||
      FDataFile->RecordSize() != GetRecordSize())
    return {};
  const TQdbConstRecordBytes bytes = FDataFile->RecordInPlace(RecNo, Offset, Size, Pin);
  return bytes.size() == Size ? bytes : TQdbConstRecordBytes();
}

void TQdbBaseTable::PrefetchRecords(std::span<const int32_t> RecNos, size_t Offset) {
  if (GetActive() && FDataFile && FReadLocks.load() > 0 && FWriteLocks.load() == 0) FDataFile->PrefetchRecords(RecNos, Offset);
}

TQdbEngineResult TQdbBaseTable::AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList& Blobs) {
  if (!GetActive()) return FServices->RecordFailure(TQdbEngineCode::FileNotFoundOrAccessDenied, {FFileName});
  if (int32_t(RecBuffer.size()) < GetRecordSize())
    return FServices->RecordFailure(TQdbEngineCode::UnknownError, {u"record buffer smaller than the record"});
  const TQdbRelationLock upgrade(*this, TQdbRelationLock::lvUpgrade);
  if (upgrade.Result().Failed()) return upgrade.Result();
  // The record as filed and the copy given to the data file (which may encode the bytes it
  // is given), side by side in the thread's spare room.
  const size_t size = size_t(GetRecordSize());
  TThreadSpare<uint8_t> images;
  images.Items().resize(2 * size);
  const TQdbRecordBytes record(images.Items().data(), size);
  const TQdbRecordBytes stored(images.Items().data() + size, size);
  std::copy_n(RecBuffer.begin(), size, record.begin());
  // A new record frees no chain: a block number it carries for a column with a pending
  // value names another record's chain (a duplicated record), or none.
  std::vector<std::pair<TQdbBlockedBinaryFile*, int32_t>> notOwned;
  return Guarded(*FServices, [&] {
    if (!FDataFile->CanAppend()) throw EQdbEngine(TQdbEngineCode::CapacityReached, {GetFullName()});
    // A heap file appends after the last record; a B+ data file files a record under its id.
    int32_t recNo = GetRecordCount() + 1;
    if (FDataFile->GetCanDelete() && (!GetRecordId(record, recNo) || recNo < 1))
      throw EQdbEngine(TQdbEngineCode::AutoIncUndefined, {GetFieldName(FRecordIdFieldNo > 0 ? FRecordIdFieldNo : 1)});
    OpenEveryIndex(*this);
    // Without checks and foreign keys, whose failures a unique key's comes before, the
    // unique indexes' inserts find a key that is taken themselves: no search before each.
    const bool checks = !FTransaction.RollingBack();
    const bool uniqueOnInsert = checks && GetConstraintCount() == 0 && GetIntegrityRuleCount() == 0;
    if (checks && !uniqueOnInsert) {
      Raise(CheckUniqueKeys(record, recNo));
      Raise(CheckConstraints(record));
      Raise(CheckForeignKeys(record));
    }
    const bool logged = Logging();
    const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
    Raise(write.Result());
    NoteWriteOutsideTransaction();
    TCompensation undo(*this);
    WriteNewChains(*this, record, Blobs, undo, notOwned);
    AddIndexEntries(*this, record, recNo, undo, uniqueOnInsert);
    ApplyFullTextChange(
        *this, undo, [&] { AddRecordToFullTextIndexes(record, Blobs, recNo); },
        [this, &record, &Blobs, recNo] { RemoveFromFullTextIndexes(record, Blobs, recNo); });
    std::copy(record.begin(), record.end(), stored.begin());
    const TQdbEngineResult inserted = FDataFile->InsertRecord(stored);
    Raise(inserted);
    undo.Add([this, inserted] { FDataFile->DeleteRecord(inserted.Value()); });
    if (inserted.Value() != recNo)
      throw EQdbEngine(TQdbEngineCode::UnknownError, {Format(u"record %d filed as %d", {recNo, inserted.Value()})});
    LogModification(logged, takInsert, recNo, {}, record);
    Raise(WriteBackRecordChange());
    undo.Commit();
    NotifyTableChanged();
    return TQdbEngineResult::Success(recNo);
  });
}

TQdbEngineResult TQdbBaseTable::ReplaceRecord(TQdbConstRecordBytes RecBuffer, TQdbConstRecordBytes OrigRecBuffer,
                                              const TQdbBlobDataList& Blobs, int32_t RecNo) {
  if (!GetActive()) return FServices->RecordFailure(TQdbEngineCode::FileNotFoundOrAccessDenied, {FFileName});
  if (int32_t(RecBuffer.size()) < GetRecordSize())
    return FServices->RecordFailure(TQdbEngineCode::UnknownError, {u"record buffer smaller than the record"});
  // Undoing a transaction puts back what the session changed, whatever rights it has.
  if (!FTransaction.RollingBack() && (FRights & kRightModify) == 0)
    return FServices->RecordFailure(TQdbEngineCode::WritePermissionMissing, {GetFullName()});
  const TQdbRelationLock upgrade(*this, TQdbRelationLock::lvUpgrade);
  if (upgrade.Result().Failed()) return upgrade.Result();
  // The stored record is the old image: its keys leave the indexes, its chains are the
  // ones the new values replace, and it is what the redo log keeps.
  std::vector<uint8_t> old(size_t(GetRecordSize()), 0);
  std::vector<uint8_t> record(RecBuffer.begin(), RecBuffer.begin() + GetRecordSize());
  std::vector<uint8_t> stored;
  // The rules' image of the record before the change, kept apart only where rules run: the
  // caller's may be an accessor's record, which the notices of the change read again.
  std::vector<uint8_t> original;
  TQdbBlobDataList oldValues;
  std::vector<std::pair<TQdbBlockedBinaryFile*, int32_t>> replaced;
  return Guarded(*FServices, [&] {
    Raise(FDataFile->ReadRecord(RecNo, old));
    int32_t newId = 0;
    if (FDataFile->GetCanDelete() && (!GetRecordId(record, newId) || newId != RecNo))
      throw EQdbEngine(TQdbEngineCode::AutoIncModified);
    OpenEveryIndex(*this);
    const bool runRules = !FTransaction.RollingBack() && FCatalog != nullptr && FCatalog->NamesAsParent(*this);
    if (runRules) original.assign(OrigRecBuffer.begin(), OrigRecBuffer.end());
    if (!FTransaction.RollingBack()) {
      Raise(CheckUniqueKeys(record, RecNo, old));
      Raise(CheckConstraints(record));
      Raise(CheckForeignKeys(record));
      if (runRules) Raise(FCatalog->ExecuteUpdateIntegrityRules(*this, record, true, original));
    }
    const bool logged = Logging();
    if (logged || HasFullTextIndexes(*this)) CollectBlobValues(old, !logged, oldValues, Blobs, true);
    const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
    Raise(write.Result());
    NoteWriteOutsideTransaction();
    TCompensation undo(*this);
    WriteNewChains(*this, record, Blobs, undo, replaced);
    stored = record;
    Raise(FDataFile->WriteRecord(RecNo, stored));
    // The old image outlives the compensation; the write gets a copy of its own (the file
    // may encode the bytes it is given), made only on the way back.
    undo.Add([this, RecNo, &old] {
      std::vector<uint8_t> back = old;
      FDataFile->WriteRecord(RecNo, back);
    });
    ChangeIndexEntries(*this, record, RecNo, old, RecNo, undo);
    ApplyFullTextChange(
        *this, undo, [&] { UpdateFullTextIndexes(old, record, RecNo, Blobs, oldValues); },
        [this, &old, &record, &Blobs, &oldValues, RecNo] { UpdateFullTextIndexes(record, old, RecNo, oldValues, Blobs); });
    LogModification(logged, takUpdate, RecNo, oldValues, old);
    const TQdbEngineResult released = ReleaseChains(*this, replaced, undo);
    Raise(WriteBackRecordChange());
    undo.Commit();
    NotifyRecordChanged(RecNo);
    // The record stands changed; what fails from here on is reported with it.
    Raise(released);
    if (runRules) Raise(FCatalog->ExecuteUpdateIntegrityRules(*this, record, false, original));
    return kSuccess;
  });
}

TQdbEngineResult TQdbBaseTable::DeleteRecord(int32_t RecNo) { return DeleteRecordNo(RecNo, false); }

TQdbEngineResult TQdbBaseTable::DeleteRecord(TQdbConstRecordBytes, int32_t RecNo) { return DeleteRecordNo(RecNo, false); }

TQdbEngineResult TQdbBaseTable::DeleteRecordNo(int32_t RecNo, bool ClearingTable) {
  if (!GetActive()) return FServices->RecordFailure(TQdbEngineCode::FileNotFoundOrAccessDenied, {FFileName});
  const TQdbRelationLock upgrade(*this, TQdbRelationLock::lvUpgrade);
  if (upgrade.Result().Failed()) return upgrade.Result();
  const int32_t count = GetRecordCount();
  // A heap file fills the gap with its last record; a B+ data file deletes in place.
  const bool heap = !FDataFile->GetCanDelete();
  const bool moves = heap && RecNo < count;
  std::vector<uint8_t> deleted(size_t(GetRecordSize()), 0);
  std::vector<uint8_t> moved(size_t(GetRecordSize()), 0);
  std::vector<uint8_t> stored;
  TQdbBlobDataList deletedValues, movedValues;
  std::vector<std::pair<TQdbBlockedBinaryFile*, int32_t>> chains;
  const bool runRules = !ClearingTable && !FTransaction.RollingBack() && FCatalog != nullptr;
  // Whether a step after the record is gone failed; the steps after it still run.
  bool followUpFailed = false;
  const auto note = [&](TQdbEngineResult result) { followUpFailed = followUpFailed || result.Failed(); };
  const TQdbEngineResult result = Guarded(*FServices, [&] {
    if (RecNo < 1 || (heap && RecNo > count)) throw EQdbEngine(TQdbEngineCode::RecordNotFound);
    Raise(FDataFile->ReadRecord(RecNo, deleted));
    OpenEveryIndex(*this);
    if (!ClearingTable) {
      Raise(CheckEdit(RecNo, nullptr));
      EndEdit(RecNo);
    }
    const bool parent = runRules && FCatalog->NamesAsParent(*this);
    if (parent) Raise(FCatalog->ExecuteDeleteIntegrityRules(*this, true, deleted));
    const bool logged = Logging();
    const bool fullText = HasFullTextIndexes(*this);
    if (logged || fullText) CollectBlobValues(deleted, !logged, deletedValues, {}, false);
    chains = ChainsOf(*this, deleted);
    const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
    Raise(write.Result());
    NoteWriteOutsideTransaction();
    if (FLockFile && heap) {
      const TMutexHold hold(*this);
      FLockFile->PrepareRecordMoves();
    }
    {
      TCompensation undo(*this);
      RemoveIndexEntries(*this, deleted, RecNo, undo);
      if (moves) {
        Raise(FDataFile->ReadRecord(count, moved));
        ChangeIndexEntries(*this, moved, RecNo, moved, count, undo);
        if (fullText) {
          CollectBlobValues(moved, true, movedValues, {}, false);
          ApplyFullTextChange(
              *this, undo,
              [&] {
                UpdateFullTextIndexes(deleted, moved, RecNo, movedValues, deletedValues);
                RemoveFromFullTextIndexes(moved, movedValues, count);
              },
              [this, &deleted, &moved, &deletedValues, &movedValues, RecNo, count] {
                UpdateFullTextIndexes(moved, deleted, RecNo, deletedValues, movedValues);
                AddRecordToFullTextIndexes(moved, movedValues, count);
              });
        }
        stored = moved;
        Raise(FDataFile->WriteRecord(RecNo, stored));
        // The images outlive the compensation; a write gets a copy of its own (the file may
        // encode the bytes it is given), made only on the way back.
        undo.Add([this, RecNo, &deleted] {
          std::vector<uint8_t> back = deleted;
          FDataFile->WriteRecord(RecNo, back);
        });
      } else if (fullText) {
        ApplyFullTextChange(
            *this, undo, [&] { RemoveFromFullTextIndexes(deleted, deletedValues, RecNo); },
            [this, &deleted, &deletedValues, RecNo] { AddRecordToFullTextIndexes(deleted, deletedValues, RecNo); });
      }
      Raise(FDataFile->DeleteRecord(RecNo));
      undo.Add([this, &last = moves ? moved : deleted] {
        std::vector<uint8_t> back = last;
        FDataFile->InsertRecord(back);
      });
      LogModification(logged, takDelete, RecNo, deletedValues, deleted);
      note(ReleaseChains(*this, chains, undo));
      Raise(WriteBackRecordChange());
      undo.Commit();
    }
    // The record is gone and another may have its number: whatever fails from here on is
    // reported, and every step that tells others of the change still runs, so that nobody
    // keeps a stale record number.
    if (parent) note(Guarded(*FServices, [&] { return FCatalog->ExecuteDeleteIntegrityRules(*this, false, deleted); }));
    NotifyRecordMoved(RecNo, moves ? count : 0);
    if (FLockFile && heap) note(Guarded(*FServices, [&] {
      if (moves) SwitchEdit(count, RecNo);
      const TMutexHold hold(*this);
      // A transaction's moves are written together when it ends (nobody else reads them
      // before: it keeps the write level).
      FLockFile->AddRecordMove(count, RecNo, FTransaction.Running());
      return kSuccess;
    }));
    return kSuccess;
  });
  if (result.Failed()) return result;
  return TQdbEngineResult::Success(followUpFailed ? kDeletedWithError : 0);
}
