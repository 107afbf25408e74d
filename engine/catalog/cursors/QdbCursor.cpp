// The cursor's life, navigation, editing, record and blob exchange, marks, queries and the
// reactions to its accessor's events.
#include "engine/catalog/cursors/QdbCursor.h"

#include <algorithm>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "platform/rtl/Format.h"

namespace {

// Calculated columns due when a record is updated.
const TQdbCalculationPurposes kAtUpdate(0b100);

// Columns of these types keep a block reference in the record instead of the value, so GetRecord,
// SetRecord and InitSetBlob treat them apart from the others.
bool IsLongColumn(int16_t ColumnType) {
  return ColumnType == ctMemo || ColumnType == ctBlob || ColumnType == ctWideMemo;
}

// The highest record number the relation has (data files other than the heap number their
// records beyond the count).
int32_t LastRecordNo(TQdbRelation& Relation) {
  // An empty relation answers 0, which makes AddMark refuse every record number.
  return Relation.GetRecordCount() > 0 ? Relation.GetLastRecordNo() : 0;
}

}  // namespace

// ----- life -----

TQdbCursor::TQdbCursor(int16_t TableHdl, IQdbCursorSession& Session, TQdbRltnIdx RltnIdx,
                       const std::u16string& Name)
    : FSession(Session),
      FRltnIdx(RltnIdx),
      FDFNo(Session.Catalog().CalcRltnHdl(RltnIdx)),
      FTableHdl(TableHdl),
      FUserBookmarks(std::make_unique<TQdbBookmarkList>(kMarksCapacity)) {
  TQdbRelation* relation = Session.Catalog().GetRelation(RltnIdx);
  if (relation == nullptr) throw EQdbEngine(TQdbEngineCode::TableNotFound, {Format(u"#%d", {int32_t(RltnIdx)})});
  FAccessor = std::make_unique<TQdbAccessor>(*relation, Name);
  // The handlers capture this, which holds because the cursor cannot be copied and owns the
  // accessor. A deletion corrects the marks at once, since they hold record numbers; any other
  // change only sets the dirty flag and leaves the recomputation to the next Refresh.
  FAccessor->OnRecordDeleted = [this](TQdbAccessor&, int32_t deleted, int32_t moved) {
    RecordDeleted(deleted, moved);
  };
  FAccessor->OnRelationChanged = [this](TQdbAccessor&) { FDirtyFlag = true; };
  FAccessor->OnRelationEmptied = [this](TQdbAccessor&) { FUserBookmarks->Clear(); };
}

// The clone gets a new accessor of its own and takes only the unidirectional setting and the base
// relations from Source; position and marks stay behind. It is not opened here, and a later Open
// replaces the copied base relations with the relation's direct links plus the relation itself.
std::unique_ptr<TQdbCursor> TQdbCursor::CreateClone(int16_t TableHdl, TQdbCursor& Source) {
  auto clone = std::make_unique<TQdbCursor>(TableHdl, Source.FSession, Source.FRltnIdx, u"");
  clone->FAccessor->SetUnidirectional(Source.FAccessor->IsUnidirectional());
  clone->FBaseFiles = Source.FBaseFiles;
  return clone;
}

TQdbCursor::~TQdbCursor() = default;

void TQdbCursor::Open() {
  FTableBrowseFiles = RltnIdxSetOf(FRltnIdx);
  // DirectLinkSet is copied before the cursor's own relation is added, so the relation's set stays
  // unchanged. CheckModifications later walks this set together with the browse set.
  FBaseFiles = Relation().DirectLinkSet;
  RltnIdxSetInclude(FBaseFiles, FRltnIdx);
  FActiveFilterKind = tfkNone;
  Rebuild();
}

void TQdbCursor::Close() {
  // A pending edit is cancelled before the filters go. The link, the sort text and the user range
  // are not reset in this body.
  FAccessor->Cancel();
  FAccessor->SetFilter(nullptr);
  FActiveCondition.reset();
  FActiveWordFilter.clear();
  FActiveFilterKind = tfkNone;
  ClearUserFilter();
}

// ----- properties -----

TQdbCatalog& TQdbCursor::Catalog() const { return FSession.Catalog(); }

TQdbServices& TQdbCursor::Services() const { return FSession.Services(); }

TQdbRelation& TQdbCursor::Relation() const { return FAccessor->Relation(); }

int32_t TQdbCursor::RecordSize() const { return Relation().GetRecordSize(); }

// This is the catalogue's accessor for the relation, not the cursor's own FAccessor. A missing one
// raises, so callers can use the reference without a test.
TQdbAccessor& TQdbCursor::DefaultAccessor() const {
  TQdbAccessor* accessor = Catalog().GetAccessor(FRltnIdx);
  if (accessor == nullptr) throw EQdbEngine(TQdbEngineCode::TableNotFound, {Format(u"#%d", {int32_t(FRltnIdx)})});
  return *accessor;
}

// ----- navigation -----

TQdbInterfaceResult TQdbCursor::NavigationResult(TQdbEngineResult Result, int16_t Success) {
  // The accessor's own success value is dropped and the caller's Success answered instead: First
  // and Last pass 1, MoveBy passes 0. Of the failures only RecordNotFound becomes NoRecord, so a
  // caller can tell the end of the path from a read error.
  if (Result.Succeeded()) return TQdbInterfaceResult::Success(Success);
  return InterfaceResultOf(Result, TQdbResultCode::ReadFailed,
                           {{TQdbEngineCode::RecordNotFound, TQdbResultCode::NoRecord}});
}

bool TQdbCursor::RefreshRecorded() {
  // Only EQdbEngine is turned into false; an exception of another type passes through First and
  // Last to their caller.
  try {
    Refresh(true);
    return true;
  } catch (const EQdbEngine& e) {
    Services().SetLastError(e);
    return false;
  }
}

TQdbEngineResult TQdbCursor::Recorded(TQdbEngineCode Code, const std::u16string& Arg) {
  Services().SetLastError(Code, Arg);
  return Code;
}

TQdbInterfaceResult TQdbCursor::First() {
  if (!RefreshRecorded()) return TQdbResultCode::ReadFailed;
  return NavigationResult(FAccessor->First(), 1);
}

TQdbInterfaceResult TQdbCursor::Last() {
  if (!RefreshRecorded()) return TQdbResultCode::ReadFailed;
  const TQdbEngineResult result = FAccessor->Last();
  // An empty path is an ordinary answer and is not recorded. When the last error already carries
  // this failure's number it is kept, so that arguments recorded with it are not replaced by the
  // bare relation name.
  if (result.Failed() && !result.Is(TQdbEngineCode::RecordNotFound) &&
      Services().LastErrorCode() != EngineCodeNumber(result.Failure()))
    Services().SetLastError(result.Failure(), Relation().StdName());
  return NavigationResult(result, 1);
}

TQdbInterfaceResult TQdbCursor::MoveBy(int32_t Delta) {
  return NavigationResult(FAccessor->MoveBy(Delta), 0);
}

TQdbInterfaceResult TQdbCursor::SetRecordNo(int32_t ARecordNo) {
  if (ARecordNo == -1) {
    FAccessor->ToBoT();
    return TQdbInterfaceResult::Success();
  }
  if (ARecordNo < -1) return TQdbResultCode::NoRecord;
  // IsValidRecord judges the record the accessor stands on, so the move has to come first and the
  // old number is kept for the way back. From record 7, a call with 12 that the path does not hold
  // goes to 12, finds it invalid, returns to 7 and answers NoRecord.
  const int32_t old = FAccessor->RecordNo();
  if (FAccessor->GotoRecord(ARecordNo).Failed()) return TQdbResultCode::NoRecord;
  if (!FAccessor->IsValidRecord()) {
    FAccessor->GotoRecord(old);
    return TQdbResultCode::NoRecord;
  }
  return TQdbInterfaceResult::Success(ARecordNo);
}

TQdbInterfaceResult TQdbCursor::SetSequenceNo(int32_t SequenceNo) {
  const TQdbEngineResult reached = FAccessor->GotoSequenceNo(SequenceNo);
  // A success with a value of 0 or less also counts as not reached. The answer on success is the
  // number asked for, not the accessor's value.
  return reached.Succeeded() && reached.Value() > 0 ? TQdbInterfaceResult::Success(SequenceNo)
                                                    : TQdbInterfaceResult(TQdbResultCode::NoRecord);
}

void TQdbCursor::MakePositionValid() {
  // A negative record number stands for the place before the first record, which needs no
  // correction. In the chain below, each step is tried only when the one before it failed, so
  // ToBoT runs only when no record can be reached.
  if (FAccessor->RecordNo() < 0 || FAccessor->IsValidRecord()) return;
  if (FAccessor->Next().Succeeded() || FAccessor->Prior().Succeeded() || FAccessor->First().Succeeded()) return;
  FAccessor->ToBoT();
}

std::vector<int32_t> TQdbCursor::CollectPath() {
  std::vector<int32_t> records;
  FAccessor->Push();
  // The saved position comes back on every way out, also when the walk or the growing vector
  // throws.
  TQdbScopeExit pop([&] { FAccessor->Pop(); });
  for (TQdbEngineResult result = FAccessor->First(); result.Succeeded(); result = FAccessor->Next())
    records.push_back(FAccessor->RecordNo());
  return records;
}

// ----- editing -----

// An accessor's step as the interface answers it: 0, or Failure whatever the engine failure
// (that stays the session's last error). A deletion whose later step failed after the record
// went (a success of 1) answers 0 too.
static TQdbInterfaceResult WriteResult(TQdbEngineResult Result, TQdbResultCode Failure) {
  return Result.Failed() ? TQdbInterfaceResult(Failure) : TQdbInterfaceResult::Success();
}

TQdbInterfaceResult TQdbCursor::Append() { return WriteResult(FAccessor->Append(), TQdbResultCode::CannotWrite); }

TQdbInterfaceResult TQdbCursor::AppendDuplicate() {
  return WriteResult(FAccessor->AppendDuplicate(), TQdbResultCode::CannotWrite);
}

TQdbInterfaceResult TQdbCursor::ConfirmWrite(TQdbEditState State) {
  // The state must match exactly, so AppendConfirm cannot post an open edit, nor EditConfirm an
  // open append. A failed Post returns before the filters are touched.
  if (FAccessor->EditState() != State) return TQdbResultCode::NotEditing;
  if (FAccessor->Post().Failed()) return TQdbResultCode::CannotWrite;
  // The filter lists must know the written record before the position is judged: an edit may have
  // taken the record out of the path, and MakePositionValid then steps off it.
  UpdateFiltersAfterWrite(State == esEdit);
  MakePositionValid();
  return TQdbInterfaceResult::Success();
}

TQdbInterfaceResult TQdbCursor::AppendConfirm() { return ConfirmWrite(esAppend); }

TQdbInterfaceResult TQdbCursor::AppendCancel() {
  if (FAccessor->EditState() != esAppend) return TQdbResultCode::NotEditing;
  FAccessor->Cancel();
  return TQdbInterfaceResult::Success();
}

TQdbInterfaceResult TQdbCursor::Edit() { return WriteResult(FAccessor->Edit(), TQdbResultCode::NoAccessNow); }

TQdbInterfaceResult TQdbCursor::EditConfirm() { return ConfirmWrite(esEdit); }

TQdbInterfaceResult TQdbCursor::EditCancel() {
  // Unlike AppendCancel this does not look at the edit state: it answers success with nothing to
  // cancel, and it also ends an open append.
  FAccessor->Cancel();
  return TQdbInterfaceResult::Success();
}

TQdbInterfaceResult TQdbCursor::DeleteRecord() {
  return WriteResult(FAccessor->DeleteRecord(), TQdbResultCode::CannotDelete);
}

// ----- record images -----

void TQdbCursor::GetRecord(TQdbRecordBytes ARecordPtr) {
  FAccessor->GetRecord(ARecordPtr);
  // Outside an edit or append the image is passed on as read; the search for pending blobs is
  // needed only for a work record.
  if (FAccessor->EditState() == esBrowse) return;
  TQdbRelation& relation = Relation();
  for (int16_t field = 1; field <= relation.GetColumnCount(); ++field) {
    if (!IsLongColumn(relation.GetDataType(field)) || !FAccessor->HasPendingBlob(field)) continue;
    int32_t block = 0;
    relation.GetBlockIdx(ARecordPtr, field, block);
    // Only the caller's copy is changed. A memo with a pending value and block 0 reads -1, so the
    // caller can tell it from an empty one; a memo already stored in block 57 keeps 57, pending
    // value or not. SetRecord turns the -1 back into 0.
    if (block < 1) relation.SetBlockIdx(ARecordPtr, field, -1);
  }
}

void TQdbCursor::SetRecord(TQdbConstRecordBytes ARecordPtr) {
  FAccessor->SetRecord(ARecordPtr);
  TQdbRelation& relation = Relation();
  // The correction works on the accessor's record after the copy, as the caller's buffer is
  // read-only. A -1 that GetRecord put there must not stay as a block reference, so it becomes 0,
  // while 0 and positive references are kept.
  const TQdbRecordBytes record = FAccessor->RecordPtr();
  for (int16_t field = 1; field <= relation.GetColumnCount(); ++field) {
    if (!IsLongColumn(relation.GetDataType(field))) continue;
    int32_t block = 0;
    relation.GetBlockIdx(record, field, block);
    if (block < 0) relation.SetBlockIdx(record, field, 0);
  }
}

// Fields count from 1 up to and including the column count. The methods taking a field number from
// the caller test it here before they pass it to the relation or the accessor.
bool TQdbCursor::ValidFieldNo(int16_t FieldNo) const {
  return FieldNo >= 1 && FieldNo <= Relation().GetColumnCount();
}

TQdbInterfaceResult TQdbCursor::GetRecordField(TQdbConstRecordBytes ARecordPtr, int16_t AFieldNo,
                                               int16_t ADataType, std::span<uint8_t> Buffer,
                                               int16_t& Indicator) {
  if (!ValidFieldNo(AFieldNo)) return TQdbResultCode::UnknownColumn;
  const TQdbConstRecordBytes record = ARecordPtr.empty() ? FAccessor->RecordPtr() : ARecordPtr;
  // An image of another length is a caller's mistake and is raised, not answered as a result code,
  // before the relation reads any field from it.
  if (int32_t(record.size()) != RecordSize()) throw ERangeError(u"Range check error");
  // The relation's failure is an engine code, which the interface reports as a wrong type.
  const TQdbEngineResult converted = Relation().GetRecordField(record, AFieldNo, ADataType, Buffer, Indicator);
  return converted.Failed() ? TQdbInterfaceResult(TQdbResultCode::WrongColumnType) : TQdbInterfaceResult::Success();
}

TQdbInterfaceResult TQdbCursor::SetFieldText(
    TQdbRecordBytes ARecordPtr, const std::u16string& AFieldName,
    const std::function<TQdbEngineResult(TQdbRelation&, TQdbRecordBytes, int16_t)>& Store) {
  TQdbRelation& relation = Relation();
  const int16_t field = relation.FindColumn(AFieldName, false);
  if (field < 1) return TQdbResultCode::UnknownColumn;
  // With an empty image the text goes straight into the accessor's record, because the span refers
  // to that record and is not a copy.
  const TQdbRecordBytes record = ARecordPtr.empty() ? FAccessor->RecordPtr() : ARecordPtr;
  if (int32_t(record.size()) != RecordSize()) throw ERangeError(u"Range check error");
  // The text must be stored first, so that the calculated columns see the new value. When Store
  // fails, the || skips the calculation; a failure of either step answers Engine.
  if (Store(relation, record, field).Failed() || relation.BerechneFormeln(record, kAtUpdate).Failed())
    return TQdbResultCode::Engine;
  return TQdbInterfaceResult::Success();
}

TQdbInterfaceResult TQdbCursor::SetFieldAsString(TQdbRecordBytes ARecordPtr, const std::u16string& AFieldName,
                                                 const std::string& AString) {
  // The wide variant below differs only in the relation's conversion call. Capturing AString by
  // reference is enough, because SetFieldText runs the function before it returns.
  return SetFieldText(ARecordPtr, AFieldName, [&](TQdbRelation& relation, TQdbRecordBytes record, int16_t field) {
    return relation.SetAsStringA(record, field, AString, false);
  });
}

TQdbInterfaceResult TQdbCursor::SetFieldAsStringW(TQdbRecordBytes ARecordPtr, const std::u16string& AFieldName,
                                                  const std::u16string& AString) {
  return SetFieldText(ARecordPtr, AFieldName, [&](TQdbRelation& relation, TQdbRecordBytes record, int16_t field) {
    return relation.SetAsStringW(record, field, AString, false);
  });
}

// ----- blobs -----

TQdbInterfaceResult TQdbCursor::InitGetBlob(int16_t FieldNo, int32_t MaxSize, int16_t& BlobType) {
  if (!ValidFieldNo(FieldNo)) return TQdbResultCode::UnknownColumn;
  // WriteResult would reduce a success to 0, but here the caller needs the accessor's value, the
  // size of the blob, to provide a buffer.
  return InterfaceResultOf(FAccessor->InitGetBlob(FieldNo, MaxSize, BlobType), TQdbResultCode::Engine);
}

TQdbInterfaceResult TQdbCursor::GetBlobChunk(int32_t Start, std::span<uint8_t> Blob) {
  return WriteResult(FAccessor->GetBlobChunk(Start, Blob), TQdbResultCode::Engine);
}

TQdbInterfaceResult TQdbCursor::PerformGetBlob(std::span<uint8_t> Blob) {
  const TQdbInterfaceResult result = GetBlobChunk(0, Blob);
  // The transfer ends even when the chunk failed, and the chunk's result is the one answered.
  // InitGetBlob has to come before this call.
  FAccessor->DoneGetBlob();
  return result;
}

TQdbInterfaceResult TQdbCursor::InitSetBlob(int16_t FieldNo, int32_t Size) {
  if (!ValidFieldNo(FieldNo)) return TQdbResultCode::UnknownColumn;
  // The field number is tested first because GetDataType needs a valid one, and the edit state is
  // tested before the column type: a wrong column outside an edit answers NotEditing.
  if (FAccessor->EditState() == esBrowse) return TQdbResultCode::NotEditing;
  const int16_t type = Relation().GetDataType(FieldNo);
  // A wide memo holds two-byte characters, so a size of 7 is refused and 8 is accepted. Memos and
  // blobs take any size as far as this test goes.
  if (!IsLongColumn(type) || (type == ctWideMemo && Size % 2 != 0)) return TQdbResultCode::UnknownColumn;
  return WriteResult(FAccessor->InitSetBlob(FieldNo, Size), TQdbResultCode::Engine);
}

TQdbInterfaceResult TQdbCursor::SetBlobChunk(int32_t Start, std::span<const uint8_t> Blob) {
  return WriteResult(FAccessor->SetBlobChunk(Start, Blob), TQdbResultCode::Engine);
}

TQdbInterfaceResult TQdbCursor::SetBlob(int16_t FieldNo, std::span<const uint8_t> Blob) {
  // The size is narrowed to int32_t below. Anything above 2147483647 bytes is refused first, as it
  // would otherwise turn into a wrong or negative size.
  if (Blob.size() > size_t(INT32_MAX)) return TQdbResultCode::UnknownColumn;
  if (const TQdbInterfaceResult result = InitSetBlob(FieldNo, int32_t(Blob.size())); result.Failed()) return result;
  // For an empty blob InitSetBlob with size 0 is the only accessor call; no chunk is sent and
  // DoneSetBlob is not called.
  if (Blob.empty()) return TQdbInterfaceResult::Success();
  const TQdbInterfaceResult result = SetBlobChunk(0, Blob);
  FAccessor->DoneSetBlob();
  return result;
}

// ----- marks -----

void TQdbCursor::AddMark(int32_t RecNo) {
  // The upper bound is the highest record number, not the count. In a relation with three records
  // whose last one has number 5, number 5 can be marked, while 0 and 6 raise.
  if (RecNo < 1 || RecNo > LastRecordNo(Relation()))
    throw EQdbEngine(TQdbEngineCode::RecordNotFound);
  FUserBookmarks->Append(RecNo);
  FUserFilterKind = tfkBookmarks;
}

void TQdbCursor::RemoveAll(TQdbBookmarkList& List, int32_t RecNo) {
  // The search is repeated after each deletion, since an index found earlier need not fit the
  // changed list. With marks 4, 9, 4, removing 4 takes two rounds and leaves 9.
  for (int32_t at = List.Find(RecNo); at >= 0; at = List.Find(RecNo)) List.DeleteAt(at);
}

void TQdbCursor::RemoveMark(int32_t RecNo) {
  RemoveAll(*FUserBookmarks, RecNo);
  FUserFilterKind = tfkBookmarks;
}

void TQdbCursor::ToggleMark(int32_t RecNo) { FUserBookmarks->Flip(RecNo); }

bool TQdbCursor::IsMarked(int32_t RecNo) const {
  // Positions before the first record have negative numbers and are never marked, so they are
  // turned away without a search.
  return RecNo > 0 && FUserBookmarks->Find(RecNo) >= 0;
}

int32_t TQdbCursor::GetMarks(std::span<uint8_t> Buffer) const {
  int32_t written = 0;
  // The walk ends with the last mark or when fewer than 4 bytes are left: a buffer of 10 bytes
  // takes two marks and its last 2 bytes stay untouched.
  for (int32_t at = FUserBookmarks->FindFirst(); at >= 0 && Buffer.size() >= 4;
       at = FUserBookmarks->FindNext(at)) {
    const uint32_t recNo = uint32_t(FUserBookmarks->GetItem(at));
    // Shifting fixes the byte order whatever the machine's own is: record 258 is written as 2, 1,
    // 0, 0.
    for (size_t i = 0; i < 4; ++i) Buffer[i] = uint8_t(recNo >> (8 * i));
    Buffer = Buffer.subspan(4);
    ++written;
  }
  return written;
}

void TQdbCursor::ExchangeMarks(TQdbAccessor& Accessor) {
  // Ownership crosses over in both directions. FUserBookmarks is null during the call, and the
  // accessor has to answer a list, because the mark methods use the pointer without testing it.
  FUserBookmarks = Accessor.ExchangeBookmarks(std::move(FUserBookmarks));
}

TQdbInterfaceResult TQdbCursor::SortMarks(const std::u16string& SortOrder) {
  if (SortOrder.empty()) {
    FUserBookmarks->Sort();
    return TQdbInterfaceResult::Success();
  }
  if (Relation().SortBookmarks(SortOrder, *FUserBookmarks).Failed()) return TQdbResultCode::Engine;
  return TQdbInterfaceResult::Success();
}

TQdbInterfaceResult TQdbCursor::GotoMark(int32_t Delta, bool Restart) {
  if (FUserBookmarks->Count() == 0) return TQdbResultCode::NoRecord;
  // The lock is held until the method returns and so covers the whole walk. The test for an empty
  // list comes before it, so a cursor without marks neither locks nor moves.
  TQdbRelationLock lock(Relation(), TQdbRelationLock::lvRead);
  if (lock.Failed()) return TQdbResultCode::NoAccessNow;
  const bool backwards = Delta < 0;
  auto step = [&] { return backwards ? FAccessor->Prior() : FAccessor->Next(); };
  // Only the sign of Delta counts, with 0 going forwards. Without Restart a step comes first, so
  // from marked record 3 with 8 marked further on the answer is 8, not 3 again; with Restart the
  // first or last record is itself a candidate. When no mark is left, the position has moved along
  // with the walk.
  TQdbEngineResult result = !Restart ? step() : backwards ? FAccessor->Last() : FAccessor->First();
  while (result.Succeeded() && !IsMarked(FAccessor->RecordNo())) result = step();
  return result.Succeeded() ? TQdbInterfaceResult::Success(1) : TQdbResultCode::NoRecord;
}

// ----- queries -----

int16_t TQdbCursor::GetCountFields() const { return Relation().GetColumnCount(); }

TQdbInterfaceResult TQdbCursor::GetDataType(int16_t AFieldNo) const {
  if (!ValidFieldNo(AFieldNo)) return TQdbResultCode::UnknownColumn;
  return TQdbInterfaceResult::Success(Relation().GetDataType(AFieldNo));
}

TQdbInterfaceResult TQdbCursor::GetFieldSpec(int16_t AFieldNo, TQdbFieldSpec& AFieldSpec) {
  if (!ValidFieldNo(AFieldNo)) return TQdbResultCode::UnknownColumn;
  Relation().GetFieldSpec(AFieldNo, AFieldSpec);
  return TQdbInterfaceResult::Success();
}

TQdbInterfaceResult TQdbCursor::GetLinkInfo(int16_t FieldNo, int32_t RecordId, std::u16string& Str) {
  if (!ValidFieldNo(FieldNo) || Relation().GetLinkInfo(FieldNo, RecordId, Str).Failed())
    return TQdbResultCode::UnknownColumn;
  return TQdbInterfaceResult::Success();
}

bool TQdbCursor::CanModify() const { return (Relation().Rights() & 0x07) != 0; }

bool TQdbCursor::IsEditingRecord(TQdbRltnIdx ARltnIdx, int32_t ARecordNo) const {
  // An open append does not count, because its state is esAppend and not esEdit.
  return ARltnIdx == FRltnIdx && FAccessor->EditState() == esEdit &&
         FAccessor->RecordNo() == ARecordNo;
}

void TQdbCursor::CheckModifications() {
  // The union is built in a local copy, so the browse set stays as it is, and a relation in both
  // sets is checked once. Members that the catalogue has no relation for are skipped.
  TQdbRltnIdxSet shown = FTableBrowseFiles;
  RltnIdxSetUnion(shown, FBaseFiles);
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (RltnIdxSetContains(shown, i))
      if (TQdbRelation* relation = Catalog().GetRelation(i)) relation->CheckUpdate();
}

// ----- sharing positions -----

void TQdbCursor::AttachTable() { FAccessor->TakeOver(DefaultAccessor(), tomCopy); }

void TQdbCursor::RestoreTable(TQdbAccessorSet& Context) {
  // The reverse of AttachTable. A Context without an accessor for the relation is left alone,
  // whereas AttachTable raises when the catalogue has no default accessor.
  if (TQdbAccessor* accessor = Context.GetAccessor(FRltnIdx)) accessor->TakeOver(*FAccessor, tomCopy);
}

// ----- events and refresh -----

void TQdbCursor::RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  // A record may be marked more than once: every entry follows the record.
  TQdbBookmarkList& marks = *FUserBookmarks;
  for (int32_t at = 0; at < marks.Size(); ++at) {
    const int32_t recNo = marks.GetItem(at);
    // When record 4 is deleted and record 20 moves into its place, an entry 4 is dropped and an
    // entry 20 becomes 4. The two cases must exclude each other within one pass, or the renumbered
    // entry would be taken for the deleted record. With MovedRecordNo 0 nothing is renumbered.
    if (recNo == DeletedRecordNo)
      marks.DeleteAt(at);
    else if (MovedRecordNo > 0 && recNo == MovedRecordNo)
      marks.SetItem(at, DeletedRecordNo);
  }
  // Only the marks are corrected here; the static list of an active filter waits for the next
  // Refresh. The callback comes last, so it finds the marks up to date and the cursor already
  // dirty.
  FDirtyFlag = true;
  if (OnChangeProc) OnChangeProc(Catalog().Handle(), FTableHdl, DeletedRecordNo, MovedRecordNo);
}

bool TQdbCursor::Refresh(bool CheckNet) {
  // This comes before the dirty test, because changes found here reach the cursor through the
  // accessor's events and may set the flag. The record buffer is dropped even for a clean cursor,
  // so that the next read does not answer an old image.
  if (CheckNet) CheckModifications();
  FAccessor->InvalidateRecBuf();
  if (!FDirtyFlag) return false;
  // The records of a linked cursor depend on the parent's record, so recomputing the two filters
  // alone is not enough.
  if (FParentTableHdl > 0) {
    Rebuild();
  } else {
    RebuildUserFilter();
    RebuildActiveFilter();
  }
  // Cleared only after the recomputation went through: an exception leaves the cursor dirty, and
  // the next Refresh tries again.
  FDirtyFlag = false;
  return true;
}
