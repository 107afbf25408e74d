/*
 * Shows an existing relation under a second name by forwarding nearly every call to it. Opening
 * takes a snapshot of the base relation's columns, rights and key numbers, while records, indexes
 * and locks are reached through the base each time. In the other direction the object is
 * registered as a listener of the base, and what it hears there it hands to the listeners
 * registered on itself. It therefore has two links to keep apart: FBaseRelation, to which calls go
 * down, and FClientAccessors, to which notifications go up.
 */
#include "engine/storage/relations/QdbVirtualRelation.h"

#include <algorithm>
#include <vector>

#include "engine/storage/relations/QdbListenerWalk.h"

// Registers last, when the name and the reference are in place. The base stores the listener side
// of this object, and the destructor passes the same pointer, so the entry is found again.
TQdbVirtualRelation::TQdbVirtualRelation(TQdbServices* Services, std::u16string Name,
                                         TQdbRelation& BaseRelation)
    : TQdbRelation(Services), FName(std::move(Name)), FBaseRelation(BaseRelation) {
  FBaseRelation.AddAccessor(this);
}

// Without this the base would go on notifying an object that no longer exists.
TQdbVirtualRelation::~TQdbVirtualRelation() { FBaseRelation.RemoveAccessor(this); }

// --- Operations of its own ---

bool TQdbVirtualRelation::GetActive() { return FIsOpen; }

// The full name is the bare second name, with no directory: the files are found through the base
// relation.
std::u16string TQdbVirtualRelation::GetFullName() { return FName; }

std::u16string TQdbVirtualRelation::GetName() { return FName; }

// Can be called again on an open relation to take a fresh snapshot. Nothing here returns a
// failure, and Force makes no difference.
TQdbEngineResult TQdbVirtualRelation::DoOpen(bool) {
  // Emptied first because the loop appends: without it, opening a relation of 3 columns twice
  // would leave 6 definitions.
  FColumnDefs.Clear();
  TQdbColumnDefs& base = FBaseRelation.ColumnDefs();
  // Clones rather than shared definitions, so this list and the base's can be cleared
  // independently of each other.
  for (int i = 0; i < base.GetCount(); ++i) FColumnDefs.Add(base.GetColumnDef(i)->Clone());
  FRights = FBaseRelation.Rights();
  FRecordIdFieldNo = FBaseRelation.RecordIdFieldNo();
  // The numbers can be taken over as they are, since index calls pass their number to the base
  // unchanged and it means the same on both sides. They are copies: RemoveInd and MoveIndex act on
  // the base, and these values are read again at the next DoOpen.
  FIdIndexNo = FBaseRelation.IdIndexNo();
  FInrIndexNo = FBaseRelation.InrIndexNo();
  FPrimIndexNo = FBaseRelation.PrimIndexNo();
  // The size comes from the base through GetRecordSize, so the base must know its record layout by
  // now. The buffer belongs to this object and starts out zeroed.
  FRecBuffer.assign(size_t(GetRecordSize()), 0);
  // Set last: if cloning or allocating throws, GetActive keeps its earlier answer.
  FIsOpen = true;
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbVirtualRelation::InitIndex(const std::u16string&, const TQdbSortDef&) {
  return TQdbEngineCode::CommandMustNotBeUsed;
}

// GetConstraint returns the base relation's own check objects, so preparing them here would
// prepare the same objects a second time.
TQdbEngineResult TQdbVirtualRelation::Setup(bool) { return TQdbEngineResult::Success(); }

// The call goes to the inherited body for this object, not to FBaseRelation, which stays open for
// its other users. If it fails, the flag is left alone and the relation still counts as active.
TQdbEngineResult TQdbVirtualRelation::Close() {
  if (const TQdbEngineResult result = TQdbRelation::Close(); result.Failed()) return result;
  FIsOpen = false;
  return TQdbEngineResult::Success();
}

// --- Operations passed on to the base relation ---

bool TQdbVirtualRelation::GetReadOnly() { return FBaseRelation.GetReadOnly(); }
bool TQdbVirtualRelation::GetExclusive() { return FBaseRelation.GetExclusive(); }
int16_t TQdbVirtualRelation::GetLevel() { return FBaseRelation.GetLevel(); }
// DoOpen sizes the record buffer with this as well, so any change here must keep the two in
// agreement.
int32_t TQdbVirtualRelation::GetRecordSize() { return FBaseRelation.GetRecordSize(); }
int32_t TQdbVirtualRelation::GetRecordCount() { return FBaseRelation.GetRecordCount(); }
int32_t TQdbVirtualRelation::GetConstraintCount() { return FBaseRelation.GetConstraintCount(); }
// The pointer leads to the base relation's object, not to a copy; a change made through it is seen
// under both names.
TQdbCheckDef* TQdbVirtualRelation::GetConstraint(int32_t Index) {
  return FBaseRelation.GetConstraint(Index);
}
int32_t TQdbVirtualRelation::GetIntegrityRuleCount() { return FBaseRelation.GetIntegrityRuleCount(); }
TQdbForeignKeyDef* TQdbVirtualRelation::GetIntegrityRule(int32_t Index) {
  return FBaseRelation.GetIntegrityRule(Index);
}
// First, last and count must all come from the same relation, or a loop over the range would miss
// indexes or run past them.
int16_t TQdbVirtualRelation::GetFirstIndexNo() { return FBaseRelation.GetFirstIndexNo(); }
int16_t TQdbVirtualRelation::GetLastIndexNo() { return FBaseRelation.GetLastIndexNo(); }
int16_t TQdbVirtualRelation::GetIndexCount() { return FBaseRelation.GetIndexCount(); }
TQdbIndexFile* TQdbVirtualRelation::GetIndexFile(TQdbIndexNo Index) {
  return FBaseRelation.GetIndexFile(Index);
}
// The lock is taken on the base relation and so covers every name it is shown under. The matching
// End call is forwarded too and therefore reaches the object that holds the lock.
TQdbEngineResult TQdbVirtualRelation::BeginRead(bool Wait) { return FBaseRelation.BeginRead(Wait); }
TQdbEngineResult TQdbVirtualRelation::BeginUpgrade(bool Wait) { return FBaseRelation.BeginUpgrade(Wait); }
TQdbEngineResult TQdbVirtualRelation::BeginWrite(bool Wait) { return FBaseRelation.BeginWrite(Wait); }
TQdbEngineResult TQdbVirtualRelation::BeginExclusive() { return FBaseRelation.BeginExclusive(); }
// The index is created in the base relation; GetIndexCount and GetLastIndexNo ask the base each
// time, so it needs no entry here.
TQdbEngineResult TQdbVirtualRelation::NewIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef,
                                               int32_t Capacity, TQdbProgressFunc ProgFun) {
  return FBaseRelation.NewIndex(IndexName, IndexDef, Capacity, ProgFun);
}
void TQdbVirtualRelation::RemoveInd(TQdbIndexNo IndexNo) { FBaseRelation.RemoveInd(IndexNo); }
std::u16string TQdbVirtualRelation::CalcIndexFileName(const std::u16string& IndexName) {
  return FBaseRelation.CalcIndexFileName(IndexName);
}
void TQdbVirtualRelation::IndexAdded() { FBaseRelation.IndexAdded(); }
TvnFileSystem* TQdbVirtualRelation::GetIndexFileSystem(TQdbIndexKind Kind) {
  return FBaseRelation.GetIndexFileSystem(Kind);
}
TQdbEngineResult TQdbVirtualRelation::GetBlobLength(int16_t FieldNo, int32_t BlockIdx) {
  return FBaseRelation.GetBlobLength(FieldNo, BlockIdx);
}
TQdbEngineResult TQdbVirtualRelation::GetMemoLength(int16_t FieldNo, int32_t BlockIdx) {
  return FBaseRelation.GetMemoLength(FieldNo, BlockIdx);
}
// The text goes straight from the base into the caller's string; nothing is held here in between.
TQdbEngineResult TQdbVirtualRelation::ReadMemoString(int16_t FieldNo, int32_t BlockIdx, int32_t MaxLen,
                                            bool SupressCrLf, std::string& MemoStr) {
  return FBaseRelation.ReadMemoString(FieldNo, BlockIdx, MaxLen, SupressCrLf, MemoStr);
}
TQdbEngineResult TQdbVirtualRelation::GetBlobType(int16_t FieldNo, int32_t BlockIdx) {
  return FBaseRelation.GetBlobType(FieldNo, BlockIdx);
}
TQdbEngineResult TQdbVirtualRelation::ReadBlobData(int16_t FieldNo, int32_t BlockIdx, std::string& BlobData) {
  return FBaseRelation.ReadBlobData(FieldNo, BlockIdx, BlobData);
}
TQdbEngineResult TQdbVirtualRelation::ReadBlobDataWide(int16_t FieldNo, int32_t BlockIdx,
                                              std::u16string& BlobData) {
  return FBaseRelation.ReadBlobDataWide(FieldNo, BlockIdx, BlobData);
}
TQdbSortDef* TQdbVirtualRelation::GetNativeSortDef() { return FBaseRelation.GetNativeSortDef(); }
TQdbEngineResult TQdbVirtualRelation::Check(TQdbRelation* ReportRelation, TQdbProgressFunc ProgFun) {
  return FBaseRelation.Check(ReportRelation, ProgFun);
}
bool TQdbVirtualRelation::CanRealDelete() { return FBaseRelation.CanRealDelete(); }
// Acts on the shared data, so it affects the base relation and every other virtual relation on it,
// not just this name.
TQdbEngineResult TQdbVirtualRelation::ClearDat() { return FBaseRelation.ClearDat(); }
TQdbEngineResult TQdbVirtualRelation::Flush(bool NewFileSize) { return FBaseRelation.Flush(NewFileSize); }
// Reaches the base as a whole: what is undone is not limited to changes made under this name.
void TQdbVirtualRelation::Undo() { FBaseRelation.Undo(); }
std::u16string TQdbVirtualRelation::GetBlobBaseDir(int16_t FieldNo) {
  return FBaseRelation.GetBlobBaseDir(FieldNo);
}
TQdbEngineResult TQdbVirtualRelation::GetBaseField(int16_t AFieldNo, std::u16string& TableName,
                                          std::u16string& ColumnName) {
  return FBaseRelation.GetBaseField(AFieldNo, TableName, ColumnName);
}
int32_t TQdbVirtualRelation::GetCapacity() { return FBaseRelation.GetCapacity(); }
void TQdbVirtualRelation::MoveIndex(TQdbIndexNo IndexNoFrom, TQdbIndexNo IndexNoTo) {
  FBaseRelation.MoveIndex(IndexNoFrom, IndexNoTo);
}
// Value is the caller's memory and is passed on as a view, so its size has to suit the base
// relation's index.
TQdbIndexSearch TQdbVirtualRelation::FindFirstIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return FBaseRelation.FindFirstIndexInfo(IndexNo, Value);
}
TQdbIndexSearch TQdbVirtualRelation::FindNextIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return FBaseRelation.FindNextIndexInfo(IndexNo, Value);
}
// Forwarded in one piece instead of being built from FindNextIndexInfo, so the body that runs is
// the one the base relation has.
TQdbIndexSearch TQdbVirtualRelation::FindNextIndexRun(TQdbIndexNo IndexNo, std::span<uint8_t> Value,
                                              std::span<uint8_t> Following, int32_t& Count) {
  return FBaseRelation.FindNextIndexRun(IndexNo, Value, Following, Count);
}
TQdbIndexSearch TQdbVirtualRelation::FindLastIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return FBaseRelation.FindLastIndexInfo(IndexNo, Value);
}
TQdbIndexSearch TQdbVirtualRelation::FindPrevIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return FBaseRelation.FindPrevIndexInfo(IndexNo, Value);
}
// Record numbers are the same under both names, so a number obtained here may be used on the base
// and the other way round.
int32_t TQdbVirtualRelation::GetFirstRecordNo() { return FBaseRelation.GetFirstRecordNo(); }
int32_t TQdbVirtualRelation::GetNextRecordNo(int32_t RecNo) { return FBaseRelation.GetNextRecordNo(RecNo); }
int32_t TQdbVirtualRelation::GetPrevRecordNo(int32_t RecNo) { return FBaseRelation.GetPrevRecordNo(RecNo); }
int32_t TQdbVirtualRelation::GetLastRecordNo() { return FBaseRelation.GetLastRecordNo(); }
// The base may write into the caller's record here, whereas AdjustRecordId below takes it
// read-only.
TQdbEngineResult TQdbVirtualRelation::SetAutoNum(TQdbRecordBytes RecBuffer) {
  return FBaseRelation.SetAutoNum(RecBuffer);
}
TQdbEngineResult TQdbVirtualRelation::AdjustRecordId(TQdbConstRecordBytes RecBuffer) {
  return FBaseRelation.AdjustRecordId(RecBuffer);
}
void TQdbVirtualRelation::CancelAutoNum(int32_t RecordId) { FBaseRelation.CancelAutoNum(RecordId); }
// Fills the caller's buffer directly; the buffer allocated in DoOpen is not involved.
TQdbEngineResult TQdbVirtualRelation::ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) {
  return FBaseRelation.ReadRecord(RecNo, RecBuffer);
}

// Both the bytes and what is put into Pin come from the base relation without a copy. Whatever the
// base requires about keeping the pin applies to callers of this method too.
TQdbConstRecordBytes TQdbVirtualRelation::ReadRecordInPlace(int32_t RecNo, size_t Offset, size_t Size,
                                                            TQdbRecordPin& Pin) {
  return FBaseRelation.ReadRecordInPlace(RecNo, Offset, Size, Pin);
}
TQdbEngineResult TQdbVirtualRelation::InitRecord(TQdbRecordBytes RecBuffer, bool Preset) {
  return FBaseRelation.InitRecord(RecBuffer, Preset);
}
// Sends no notification itself. One that the base sends for a write comes back through
// RecordMoved, RecordChanged and the like, and own listeners would hear it twice if it were also
// sent here.
TQdbEngineResult TQdbVirtualRelation::AppendRecord(TQdbConstRecordBytes RecBuffer,
                                          const TQdbBlobDataList& Blobs) {
  return FBaseRelation.AppendRecord(RecBuffer, Blobs);
}
// The new and the original record have the same type, so exchanging them would compile; the order
// must stay new, original, blobs, number.
TQdbEngineResult TQdbVirtualRelation::ReplaceRecord(TQdbConstRecordBytes RecBuffer,
                                           TQdbConstRecordBytes OrigRecBuffer,
                                           const TQdbBlobDataList& Blobs, int32_t RecNo) {
  return FBaseRelation.ReplaceRecord(RecBuffer, OrigRecBuffer, Blobs, RecNo);
}
TQdbEngineResult TQdbVirtualRelation::DeleteRecord(int32_t RecNo) {
  return FBaseRelation.DeleteRecord(RecNo);
}
// Works in place on the caller's record and with the base relation's definitions, not with the
// clones made in DoOpen.
TQdbEngineResult TQdbVirtualRelation::BerechneFormeln(TQdbRecordBytes ARecordPtr,
                                                      const TQdbCalculationPurposes& Purposes) {
  return FBaseRelation.BerechneFormeln(ARecordPtr, Purposes);
}
TQdbEngineResult TQdbVirtualRelation::ReadNextRecordId() { return FBaseRelation.ReadNextRecordId(); }
TQdbEngineResult TQdbVirtualRelation::WriteMemoString(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                                             const std::string& MemoStr) {
  return FBaseRelation.WriteMemoString(ARecordPtr, FieldNo, MemoStr);
}
TQdbEngineResult TQdbVirtualRelation::WriteBlobData(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                                           const std::string& BlobData) {
  return FBaseRelation.WriteBlobData(ARecordPtr, FieldNo, BlobData);
}
TQdbEngineResult TQdbVirtualRelation::WriteBlobDataWide(TQdbRecordBytes ARecordPtr, int32_t FieldNo,
                                               const std::u16string& BlobData) {
  return FBaseRelation.WriteBlobDataWide(ARecordPtr, FieldNo, BlobData);
}
TQdbEngineResult TQdbVirtualRelation::DoGetLinkString(int32_t RecordId, std::u16string& Str) {
  return FBaseRelation.DoGetLinkString(RecordId, Str);
}
// The number returned belongs to the base relation's numbering and can be used with the index
// methods here; Reverse is filled in by the base.
TQdbSortNo TQdbVirtualRelation::FindIndex(const TQdbSortDef& IndexDef,
                                          TQdbIndexFindOptions Options, bool& Reverse) {
  return FBaseRelation.FindIndex(IndexDef, Options, Reverse);
}
int16_t TQdbVirtualRelation::FindFtIndexNo(const TQdbColumnNoList& ColumnNos) {
  return FBaseRelation.FindFtIndexNo(ColumnNos);
}
std::u16string TQdbVirtualRelation::GetRealIndexName(const std::u16string& IndexName) {
  return FBaseRelation.GetRealIndexName(IndexName);
}
int16_t TQdbVirtualRelation::GetFullTextIndexNo(const std::u16string& IndexName) {
  return FBaseRelation.GetFullTextIndexNo(IndexName);
}
TQdbEngineResult TQdbVirtualRelation::SearchFullText(const TQdbColumnNoList& Columns,
                                                     const std::u16string& SearchExpression,
                                                     TQdbFulltextResult& FulltextResult, int16_t Mode,
                                                     TQdbProgressFunc ProgressFun) {
  return FBaseRelation.SearchFullText(Columns, SearchExpression, FulltextResult, Mode, ProgressFun);
}
// This and the two lock counts describe the base relation as a whole, not the users of this name.
uint16_t TQdbVirtualRelation::NetUsers() { return FBaseRelation.NetUsers(); }
uint16_t TQdbVirtualRelation::CountReadLocks() { return FBaseRelation.CountReadLocks(); }
uint16_t TQdbVirtualRelation::CountWriteLocks() { return FBaseRelation.CountWriteLocks(); }
TQdbEngineResult TQdbVirtualRelation::CheckUpdate() { return FBaseRelation.CheckUpdate(); }
TQdbEngineResult TQdbVirtualRelation::EndRead() { return FBaseRelation.EndRead(); }
TQdbEngineResult TQdbVirtualRelation::EndUpgrade() { return FBaseRelation.EndUpgrade(); }
TQdbEngineResult TQdbVirtualRelation::EndWrite() { return FBaseRelation.EndWrite(); }
TQdbEngineResult TQdbVirtualRelation::EndExclusive() { return FBaseRelation.EndExclusive(); }
TQdbEngineResult TQdbVirtualRelation::CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) {
  return FBaseRelation.CheckEdit(RecordNo, ExcludedAccessor);
}
TQdbEngineResult TQdbVirtualRelation::SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) {
  return FBaseRelation.SwitchEdit(RecNoFrom, RecNoTo);
}
TQdbEngineResult TQdbVirtualRelation::EndEdit(int32_t RecordNo) { return FBaseRelation.EndEdit(RecordNo); }
// The three counts are of different integer types that convert silently, so keep their order when
// changing the signature.
void TQdbVirtualRelation::UpdateTable(int64_t TableChangeCount, int32_t RecordCount,
                                      int16_t IndexCount) {
  FBaseRelation.UpdateTable(TableChangeCount, RecordCount, IndexCount);
}

// --- Notifications of the base relation ---

void TQdbVirtualRelation::GetTag(std::u16string& Tag) { Tag = u"VirtualRelation_" + StdName(); }

// Walks this object's own listeners, not the base's. Returning false from the callback means go
// on, so the walk does not end early: if the base reports 4 deleted and 9 moved, each listener is
// handed 4 and 9. The numbers need no translation, because both relations number records alike.
void TQdbVirtualRelation::RecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  CallListenersUntil(FClientAccessors, [&](IRelationListener& l) {
    l.RecordMoved(DeletedRecordNo, MovedRecordNo);
    return false;
  });
}

void TQdbVirtualRelation::RecordChanged(int32_t RecordNo) {
  CallListenersUntil(FClientAccessors, [&](IRelationListener& l) {
    l.RecordChanged(RecordNo);
    return false;
  });
}

// Only passes the news on. The columns and rights copied in DoOpen are not read again here.
void TQdbVirtualRelation::RelationChanged() {
  CallListenersUntil(FClientAccessors, [](IRelationListener& l) {
    l.RelationChanged();
    return false;
  });
}

void TQdbVirtualRelation::RelationEmptied() {
  CallListenersUntil(FClientAccessors, [](IRelationListener& l) {
    l.RelationEmptied();
    return false;
  });
}

// Goes on even after a refusal, so later listeners are asked as well. They share the one flag: if
// the first clears it and the second leaves it alone, the base still sees false. With no listeners
// the flag returns as it came.
void TQdbVirtualRelation::CanDropIndex(TQdbIndexNo IndexNo, bool& Allowed) {
  CallListenersUntil(FClientAccessors, [&](IRelationListener& l) {
    l.CanDropIndex(IndexNo, Allowed);
    return false;
  });
}

// Tells the listeners only; the index itself is the base relation's business, and nothing is
// removed here.
void TQdbVirtualRelation::IndexDropped(TQdbIndexNo IndexNo) {
  CallListenersUntil(FClientAccessors, [&](IRelationListener& l) {
    l.IndexDropped(IndexNo);
    return false;
  });
}

// The one walk whose callback can return true, which stops it and becomes the answer. The base
// thereby learns of edits by listeners it does not know itself, since only this object is
// registered with it.
bool TQdbVirtualRelation::IsEditing(int32_t RecordNo) {
  return CallListenersUntil(FClientAccessors, [&](IRelationListener& l) { return l.IsEditing(RecordNo); });
}
