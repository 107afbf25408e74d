// The accessor's record buffers, edit cycle, field values, blobs and record copying.
#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/os/Time.h"
#include "platform/rtl/AnsiCodePage.h"

namespace {

// Long columns take their own road: their content passes through FPendingBlobs and the blob
// transfer methods, not through the record image. The field methods below therefore ask for this
// kind first.
bool IsLongColumn(int16_t ColumnType) {
  return ColumnType == ctMemo || ColumnType == ctBlob || ColumnType == ctWideMemo;
}

// Calculated columns by the moment they are computed at.
const TQdbCalculationPurposes kAtInitialization(0b111);
// The three masks nest: 111 at initialization, 110 at an append, 100 at an update. The lowest bit
// counts just for a fresh preset record, the highest one at all three moments.
const TQdbCalculationPurposes kAtAppend(0b110);
const TQdbCalculationPurposes kAtUpdate(0b100);

// Pause between two tries of Edit to get the record. The timeout is looked at after the pause, so
// a refused edit takes at least this long even with a timeout of 0.
constexpr uint32_t kEditRetryMs = 100;

constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();

// A relation's 16-bit (or a length's 32-bit) engine result.
constexpr TQdbEngineResult Engine(int32_t Number) { return TQdbEngineResult::FromNumber(Number); }

// Low byte first, the order in which InitGetBlob takes the type apart again: type 0x0102 becomes
// the bytes 02 01.
std::string BlobTypeBytes(int16_t BlobType) {
  return std::string{char(uint16_t(BlobType) & 0xFF), char(uint16_t(BlobType) >> 8)};
}

}  // namespace

// ----- record buffers -----

void TQdbAccessor::BindFields() {
  const int16_t count = FRelation.GetColumnCount();
  // The values in FFields point into FCurrentRecBuf. Whoever reallocates or swaps that buffer must
  // bind again, or the fields keep referring to the old memory.
  FFields.assign(size_t(count), TQdbDataValue{});
  for (int16_t n = 1; n <= count; ++n) {
    const TQdbColumnDef& column = *FRelation.GetColumnDef(n);
    const int16_t type = column.GetColumnType();
    // A skipped column keeps its empty slot, so field n stays at index n - 1.
    if (IsLongColumn(type) || type == ctRelation) continue;
    // A column that ends behind the buffer stays unbound: position 96 and size 8 need 104 bytes,
    // too many for a buffer of 100.
    if (size_t(column.Position) + size_t(column.Size) > FCurrentRecBuf.size()) continue;
    column.DataType->SetReference(FFields[size_t(n - 1)], FCurrentRecBuf.data() + column.Position);
  }
}

bool TQdbAccessor::OnWorkRecord() const {
  // Without the first test a browsing accessor standing at -1 would match the -1 that means "no
  // work record". During an append both numbers are 0, which counts as standing on the work
  // record.
  return FCurrentRecordNo >= 0 && FCurrentRecordNo == FWorkRecordNo;
}

void TQdbAccessor::InitEmptyRecord() {
  // Values loaded for reading belong to the record that was current; an edit keeps its own.
  if (FCurrentEditState == esBrowse) FPendingBlobs.Clear();
  FRelation.InitRecord(FCurrentRecBuf, false);
  // There is nothing stored to read for an empty record, so the buffer counts as read and later
  // accesses leave it alone.
  FCurrentRecBufUpdated = true;
}

void TQdbAccessor::EnsureRecordSize() {
  // The relation may have been opened or restructured since the buffers were made.
  const size_t size = size_t(std::max(FRelation.GetRecordSize(), 0));
  // One comparison serves for both buffers, because they are kept at the same size.
  if (FCurrentRecBuf.size() == size) return;
  // The current image is zeroed and has to be read anew, while the work record keeps its leading
  // bytes through resize. Both calls may move the data, so the fields are bound afterwards.
  FCurrentRecBuf.assign(size, 0);
  FWorkRecBuf.resize(size, 0);
  BindFields();
}

// Brings the current record into FCurrentRecBuf and, on an index walk, its index item into
// FCurrentIndexInfo. A position below 1 yields the empty record, not an error.
TQdbEngineResult TQdbAccessor::UpdateRecBuf() {
  EnsureRecordSize();
  if (FCurrentRecordNo < 1) {
    InitEmptyRecord();
    return kSuccess;
  }
  // A failed read leaves FCurrentRecBufUpdated as it was, so the next access tries to read again.
  if (const TQdbEngineResult read = FRelation.ReadRecord(FCurrentRecordNo, FCurrentRecBuf); read.Failed()) return read;
  FCurrentRecBufUpdated = true;
  // The index item is worked out from the record just read, unless the walk already supplied it.
  // Without this the item could still be that of the record visited before.
  if (FCurrentAccessType == tatIndex && !ItemKnown())
    if (const TQdbSortDef* def = CurrentSortDef())
      FRelation.CalcIndexInfo(FCurrentRecBuf, *def, FCurrentRecordNo, FCurrentIndexInfo);
  return kSuccess;
}

bool TQdbAccessor::ItemFound() const {
  // Two witnesses must agree: the record number noted when the item was found, and the number the
  // item itself carries. After a move of the accessor at least the first one no longer fits.
  return FItemFoundRecordNo == FCurrentRecordNo && DateiVerweis(FCurrentIndexInfo) == FCurrentRecordNo;
}

bool TQdbAccessor::ItemKnown() const {
  // An item the steady index gave for this record is the record's item.
  return ItemFound() && IndexSteadyNow();
}

// Serves a piece of the stored record without copying it into FCurrentRecBuf. An empty result is
// no error: it tells the caller to go through the buffer instead.
TQdbConstRecordBytes TQdbAccessor::RecordPartInPlace(size_t Offset, size_t Size) {
  // Reading in place is pointless when the buffer already holds the record, impossible without a
  // stored record, and wrong on the work record, whose values differ from the stored ones.
  if (FCurrentRecBufUpdated || FCurrentRecordNo < 1 || OnWorkRecord() || !IndexSteadyNow()) return {};
  // The pin is asked first, since a part it already holds needs no further access to the relation.
  if (const TQdbConstRecordBytes held = FPin.Part(FCurrentRecordNo, Offset, Size); !held.empty()) return held;
  // On an index walk with no matching item the record must go through UpdateRecBuf, which also
  // computes the item. Serving it in place would leave FCurrentIndexInfo behind.
  if (FCurrentAccessType == tatIndex && !ItemFound()) return {};
  // The first part read of a record is likely the first one read of the next records too.
  if (!FPin.HoldsPartsOf(FCurrentRecordNo)) FPrefetchOffset = Offset;
  // IndexSteadyNow above asked for the read level the pin's run needs.
  if (const TQdbConstRecordBytes held = FPin.FromHeldRun(FCurrentRecordNo, Offset, Size); !held.empty()) return held;
  return FRelation.ReadRecordInPlace(FCurrentRecordNo, Offset, Size, FPin);
}

TQdbConstRecordBytes TQdbAccessor::RecordInPlace() { return RecordPartInPlace(0, size_t(FRelation.GetRecordSize())); }

// For readers: the bytes may lie in the relation's own storage or in one of the two buffers,
// depending on what is at hand. Code that wants to change the record takes RecordPtr.
TQdbConstRecordBytes TQdbAccessor::RecordBytes() {
  if (const TQdbConstRecordBytes inPlace = RecordInPlace(); !inPlace.empty()) return inPlace;
  return RecordPtr();
}

// Does the work of RecordBytes but hands a failed read back to the caller, where RecordBytes has
// no way to tell of it.
TQdbEngineResult TQdbAccessor::ReadRecordBytes(TQdbConstRecordBytes& Bytes) {
  if (Bytes = RecordInPlace(); !Bytes.empty()) return kSuccess;
  // The work record lives in memory, so there is nothing to read for it.
  if (!OnWorkRecord() && !FCurrentRecBufUpdated)
    if (const TQdbEngineResult read = UpdateRecBuf(); read.Failed()) return read;
  Bytes = RecordPtr();
  return kSuccess;
}

// Picks the buffer that stands for the current record: the work record during an edit or append,
// else the image read from the relation. Writes through the result change memory until a post
// stores them. Callers that must know of a failed read use RecordPtrExc or ReadRecordBytes.
TQdbRecordBytes TQdbAccessor::RecordPtr() {
  if (OnWorkRecord()) return FWorkRecBuf;
  if (!FCurrentRecBufUpdated) UpdateRecBuf();
  return FCurrentRecBuf;
}

TQdbRecordBytes TQdbAccessor::RecordPtrExc() {
  if (OnWorkRecord()) return FWorkRecBuf;
  // Turns the failed read into an exception, so the caller gets no buffer whose content is not the
  // current record.
  if (!FCurrentRecBufUpdated && UpdateRecBuf().Failed()) throw EQdbEngine(kNonCriticalEngineError);
  return FCurrentRecBuf;
}

void TQdbAccessor::GetRecord(TQdbRecordBytes RecBuffer) {
  const TQdbRecordBytes record = RecordPtrExc();
  // The sizes must match exactly; a shorter or longer buffer is refused before a byte is copied.
  if (RecBuffer.size() != record.size()) throw ERangeError(u"Range check error");
  std::copy(record.begin(), record.end(), RecBuffer.begin());
}

// Overwrites the image in the buffer that RecordPtr picks. Nothing reaches the relation here.
void TQdbAccessor::SetRecord(TQdbConstRecordBytes RecBuffer) {
  const TQdbRecordBytes record = RecordPtr();
  if (RecBuffer.size() != record.size()) throw ERangeError(u"Range check error");
  std::copy(RecBuffer.begin(), RecBuffer.end(), record.begin());
}

// Trades the caller's buffer for the one of the current record and returns the previous one.
// Ownership moves with the vectors, so no record bytes are copied.
std::vector<uint8_t> TQdbAccessor::ExchangeRecBuffer(std::vector<uint8_t> RecBuffer, bool Lending) {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  // A buffer of another size would break the rule that both record buffers are equally long, on
  // which field offsets rely.
  if (RecBuffer.size() != FCurrentRecBuf.size()) throw ERangeError(u"Range check error");
  if (FCurrentRecordNo > 0 && FCurrentRecordNo == FWorkRecordNo) {
    // FFields refers to the current buffer, not to this one, so no new binding is needed here.
    std::swap(FWorkRecBuf, RecBuffer);
  } else {
    std::swap(FCurrentRecBuf, RecBuffer);
    // Swapping vectors leaves pointers attached to the memory, not to the variable. Without
    // binding again, FFields would go on pointing into the buffer that was just handed out.
    BindFields();
    // A lent image counts as read; after the loan the old buffer is no longer known to hold
    // the current record.
    FCurrentRecBufUpdated = Lending;
  }
  return RecBuffer;
}

// Starts a loan: the caller's image takes the place of the record, and the accessor's own buffer
// comes back. The caller keeps it and returns it through UnswitchRecBuffer.
std::vector<uint8_t> TQdbAccessor::SwitchRecBuffer(std::vector<uint8_t> RecBuffer) {
  return ExchangeRecBuffer(std::move(RecBuffer), true);
}

// Ends the loan: the accessor gets its own buffer back, and the caller receives the lent image,
// including what was written into it meanwhile.
std::vector<uint8_t> TQdbAccessor::UnswitchRecBuffer(std::vector<uint8_t> RecBuffer) {
  return ExchangeRecBuffer(std::move(RecBuffer), false);
}

// Fills Buffer with preset values and then computes the formulas for initialization. On success
// the accessor is left standing on number 0; on failure it returns to the record it came from.
TQdbEngineResult TQdbAccessor::InitPresetRecord(TQdbRecordBytes Buffer) {
  const int32_t saved = FCurrentRecordNo;
  // The position changes before the formulas run, so the accessor already stands on the new record
  // while they are computed.
  FCurrentRecordNo = 0;
  TQdbEngineResult result = FRelation.InitRecord(Buffer, true);
  if (result.Succeeded()) {
    try {
      result = FRelation.BerechneFormeln(Buffer, kAtInitialization);
    } catch (const EQdbEngine& e) {
      // An exception out of a formula becomes an ordinary result, so it takes the same way back
      // through the restoring branch below. Without Services the exception's code alone is passed
      // on.
      result = Services() ? Services()->RecordFailure(e) : TQdbEngineResult(TQdbEngineCode(e.Code()));
    }
  }
  if (result.Failed()) {
    FCurrentRecordNo = saved;
    // The buffer may be half filled by now, so it must not pass for the record the accessor
    // returns to.
    InvalidateRecBuf();
    return result;
  }
  FCurrentRecBufUpdated = true;
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::InitRecord(bool Preset) {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  EnsureRecordSize();
  if (Preset) {
    const TQdbEngineResult result = InitPresetRecord(FCurrentRecBuf);
    if (result.Failed()) return result;
    int32_t id = 0;
    // The preset id is kept so that AppendRecord can tell whether it was changed before the record
    // is stored. A relation without an id column gives 0.
    FWorkRecordId = FRelation.GetRecordId(FCurrentRecBuf, id) ? id : 0;
    return kSuccess;
  }
  FRelation.InitRecord(FCurrentRecBuf, false);
  FCurrentRecordNo = 0;
  FCurrentRecBufUpdated = true;
  // With -1 there is no preset id to compare with: an id of 0 or more found in the record by
  // AppendRecord counts as larger and goes to AdjustRecordId.
  FWorkRecordId = -1;
  return kSuccess;
}

int32_t TQdbAccessor::GetRecordId() {
  int32_t id = 0;
  // -1 stands for a relation without an id column. The overload below reports the same case as
  // NoRecordIdColumn.
  return FRelation.GetRecordId(RecordPtr(), id) ? id : -1;
}

TQdbEngineResult TQdbAccessor::GetRecordId(int32_t& RecordId) {
  return FRelation.GetRecordId(RecordPtr(), RecordId) ? kSuccess : TQdbEngineResult(TQdbEngineCode::NoRecordIdColumn);
}

TQdbEngineResult TQdbAccessor::SetRecordId(int32_t RecordId) {
  return FRelation.SetRecordId(RecordPtr(), RecordId) ? kSuccess : TQdbEngineResult(TQdbEngineCode::NoRecordIdColumn);
}

bool TQdbAccessor::ReadInt32(int16_t FieldNo, int32_t& Value) {
  // Read through RecordPtr, so during an edit the value is the one in the work record, posted or
  // not.
  return FRelation.GetInt32(RecordPtr(), FieldNo, Value);
}

void TQdbAccessor::WriteInt32(int16_t FieldNo, int32_t Value, bool IsNull) {
  FRelation.SetInt32(RecordPtr(), FieldNo, Value, IsNull);
}

// ----- edit cycle -----

TQdbEngineResult TQdbAccessor::RecordError(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) {
  // Goes through Services where there are any, so the failure is recorded with its arguments.
  // Without them the bare code is returned and the arguments are dropped.
  return Services() ? Services()->RecordFailure(Code, Args) : TQdbEngineResult(Code);
}

// Ends the work record but not the edit state. Callers set esBrowse as well, since EditStateFault
// accepts -1 as work record just for a browsing accessor.
void TQdbAccessor::ClearWorkRecord() {
  FPendingBlobs.Clear();
  FWorkRecordNo = -1;
}

TQdbEngineResult TQdbAccessor::Append() {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  // Bit 0x01 of the rights is needed to append, bit 0x02 in Edit to change a record.
  if ((FRelation.Rights() & 0x01) == 0) return RecordError(TQdbEngineCode::PermissionNotGranted);
  // Closes an open edit or append first. The order matters for the next line: with an append
  // started on record 7, Cancel goes back to 7, and 7 is saved. Saved before that, the position
  // would be 0 and the original place lost.
  Cancel();
  FSavedRecordNo = FCurrentRecordNo;
  InvalidateRecBuf();
  EnsureRecordSize();
  // On failure the accessor is still browsing on its old record, because the state is set further
  // down, after the preset has succeeded.
  if (const TQdbEngineResult result = InitPresetRecord(FWorkRecBuf); result.Failed()) return result;
  FWorkRecordNo = 0;
  int32_t id = 0;
  // Remembered for both ends of the append: Cancel passes the number to CancelAutoNum, and
  // AppendRecord compares it with the id finally in the record.
  FWorkRecordId = FRelation.GetRecordId(FWorkRecBuf, id) ? id : 0;
  FCurrentEditState = esAppend;
  FCurrentRecordNo = 0;
  // The new record has no place in the order yet, so the old sequence number must not be kept for
  // it.
  FCurrentSequenceNo = kSequenceUnknown;
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::AppendDuplicate() {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  if ((FRelation.Rights() & 0x01) == 0) return RecordError(TQdbEngineCode::PermissionNotGranted);
  if (!FCurrentRecBufUpdated)
    if (const TQdbEngineResult read = UpdateRecBuf(); read.Failed()) return read;
  // A copy is needed because Append invalidates the current buffer and moves the accessor to
  // record 0. The copy comes from the current record's image, so unposted changes of an open edit
  // are not duplicated.
  const std::vector<uint8_t> original = FCurrentRecBuf;
  if (const TQdbEngineResult result = Append(); result.Failed()) return result;
  std::unique_ptr<TQdbRelationLock> readLock;  // taken at the first long field
  for (int16_t n = 1; n <= FRelation.GetColumnCount(); ++n) {
    const int16_t type = FRelation.GetDataType(n);
    // The duplicate keeps the id that Append preset for it; copying the original's would give two
    // records the same id.
    if (type == ctRecordId) continue;
    TQdbEngineResult result = kSuccess;
    if (IsLongColumn(type)) {
      if (!readLock) {
        // Once taken, the lock is held until the method returns, so further long fields are read
        // under the same lock. A relation without long columns gets by without it.
        readLock = std::make_unique<TQdbRelationLock>(FRelation, TQdbRelationLock::lvRead);
        if (readLock->Failed()) return readLock->Result();
      }
      // The original image leads to the stored content, which is read here and set as a pending
      // value of the new record. Copying the image bytes alone would not carry the content over.
      std::string data;
      result = type == ctMemo ? FRelation.ReadMemoString(original, n, data, -1, false)
                              : FRelation.ReadBlobData(original, n, data);
      if (result.Succeeded()) {
        if (type == ctWideMemo) {
          // The bytes are joined in pairs, low byte first: 41 00 gives the letter A. A single byte
          // left at the end is dropped by the division.
          std::u16string wide(data.size() / 2, u'\0');
          for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = char16_t(uint8_t(data[2 * i]) | (uint8_t(data[2 * i + 1]) << 8));
          result = SetWideMemo(n, wide);
        } else {
          result = SetMemo(n, data);
        }
      }
    } else {
      // Read and written with the column's own type, so the value passes without conversion,
      // straight into the work buffer.
      TQdbDataValue value;
      const TQdbDataType* columnType = GetDataType(n);
      FRelation.GetValue(original, n, value, columnType);
      result = FRelation.SetValue(FWorkRecBuf, n, value, columnType);
    }
    // The append stays open when a field fails; the caller decides whether to go on with it or to
    // cancel.
    if (result.Failed()) return result;
  }
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::Edit() {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  if ((FRelation.Rights() & 0x02) == 0)
    return RecordError(TQdbEngineCode::WritePermissionMissing, {FRelation.StdName()});
  // An open append is undone before the position is tested, so the edit applies to the record the
  // accessor stood on before, not to number 0.
  Cancel();
  if (FCurrentRecordNo < 1) return RecordError(TQdbEngineCode::RecordNotFound);
  os::TimeSource& clock = os::CurrentTimeSource();
  const uint32_t start = clock.TickCount();
  const int32_t timeout = Services() ? Services()->LockingTimeout : 0;
  // Tries until the relation grants the edit or the locking timeout is over. With a timeout of 250
  // ms and quick tries, the method gives up after the third pause, at about 300 ms.
  for (;;) {
    TQdbEngineResult result = kSuccess;
    {
      // The lock lives just for this inner block. Held during the pause, it could keep another
      // user from finishing the very work this loop waits for.
      TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
      result = lock.Failed() ? lock.Result() : FRelation.CheckEdit(FCurrentRecordNo, this);
    }
    if (result.Succeeded()) break;
    clock.Sleep(kEditRetryMs);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x60 it
    // yields 0x70, 112 ms. A negative timeout counts as 0.
    if (int64_t(clock.TickCount() - start) >= int64_t(std::max(timeout, 0))) return result;
  }
  // The record may have changed before the edit was granted, so the buffer is read anew and the
  // edit starts from the stored state.
  InvalidateRecBuf();
  if (const TQdbEngineResult read = UpdateRecBuf(); read.Failed()) {
    FRelation.EndEdit(FCurrentRecordNo);  // no edit without its record
    return read;
  }
  // From here on the two buffers part: changes go into the work record, while the current buffer
  // keeps the image from before them, which Post hands to ReplaceRecord.
  FWorkRecBuf = FCurrentRecBuf;
  FWorkRecordNo = FCurrentRecordNo;
  FCurrentEditState = esEdit;
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::Post() {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  switch (FCurrentEditState) {
    case esEdit: {
      // The edit can be posted just while the accessor stands on the edited record. After a move
      // elsewhere this fails and the edit stays open.
      if (FWorkRecordNo < 1 || FWorkRecordNo > LastRecordNo() || FWorkRecordNo != FCurrentRecordNo)
        return RecordError(TQdbEngineCode::RecordNotFound);
      // The old image may have been invalidated since Edit, for instance by loading a blob, and
      // ReplaceRecord needs it.
      if (!FCurrentRecBufUpdated)
        if (const TQdbEngineResult read = UpdateRecBuf(); read.Failed()) return read;
      // The relation keeps its own copy of the old image where its rules need one.
      if (const TQdbEngineResult result = ReplaceRecord(FCurrentRecBuf); result.Failed()) return result;
      // Reached after the record is stored. A failed replacement returns earlier and leaves the
      // edit with its work record and blobs open, to be corrected or cancelled.
      FRelation.EndEdit(FWorkRecordNo);
      ClearWorkRecord();
      FCurrentEditState = esBrowse;
      InvalidateRecBuf();
      return kSuccess;
    }
    case esAppend: {
      if (const TQdbEngineResult result = AppendRecord(); result.Failed()) return result;
      // The pending blobs must last until AppendRecord has passed them to the relation, so they
      // are cleared here and not before.
      ClearWorkRecord();
      FCurrentEditState = esBrowse;
      InvalidateRecBuf();
      return kSuccess;
    }
    default:
      // A browsing accessor has nothing to post. The code is returned directly, without being
      // recorded in Services.
      return TQdbEngineCode::RecordNotFound;
  }
}

// Stores the record that RecordPtr picks as a new one and moves the accessor onto it. It does not
// touch the edit state, since WriteTo uses it as well; Post closes the append itself.
TQdbEngineResult TQdbAccessor::AppendRecord() {
  if ((FRelation.Rights() & 0x01) == 0) return RecordError(TQdbEngineCode::PermissionNotGranted);
  const TQdbRecordBytes record = RecordPtr();
  // Computed before storing, so the results of the formulas are part of the record appended.
  if (const TQdbEngineResult result = FRelation.BerechneFormeln(record, kAtAppend); result.Failed()) return result;
  const TQdbEngineResult appended = FRelation.AppendRecord(record, FPendingBlobs.List());
  // Without a record number to go to, the position and the remembered id stay as they are.
  if (appended.Failed() || appended.Value() == 0) return appended;
  const int32_t recordNo = appended.Value();
  // Compares the id stored with the one preset. With 12 preset, an id of 5 gives number 12 back
  // through CancelAutoNum, an id of 20 goes to AdjustRecordId, and 12 itself needs neither.
  if (FRelation.HasRecordId()) {
    int32_t id = 0;
    FRelation.GetRecordId(record, id);
    if (id < FWorkRecordId)
      FRelation.CancelAutoNum(FWorkRecordId);
    else if (id > FWorkRecordId)
      FRelation.AdjustRecordId(record);
  }
  FWorkRecordId = 0;
  FCurrentRecordNo = recordNo;
  FCurrentSequenceNo = kSequenceNotCounted;
  // The buffer does not hold the new record yet; the next access reads it from the relation.
  InvalidateRecBuf();
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::ReplaceRecord(TQdbConstRecordBytes OrigRecBuffer) {
  // Taken before the formulas, so computing them and writing the record happen under one lock. It
  // is released when the method returns.
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvUpgrade);
  if (lock.Failed()) return lock.Result();
  if (const TQdbEngineResult result = FRelation.BerechneFormeln(FWorkRecBuf, kAtUpdate); result.Failed())
    return result;
  // The relation gets the new image, the old one and the pending long values together, in one
  // call.
  return FRelation.ReplaceRecord(FWorkRecBuf, OrigRecBuffer, FPendingBlobs.List(), FCurrentRecordNo);
}

// Undoes an open edit or append and does nothing harmful while browsing, which lets Append and
// Edit call it without asking for the state.
TQdbEngineResult TQdbAccessor::Cancel() {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  switch (FCurrentEditState) {
    case esEdit:
      // EndEdit has to come before ClearWorkRecord, which sets the record number to -1. The
      // position and the current buffer can stay, because the discarded changes were in the work
      // buffer.
      FRelation.EndEdit(FWorkRecordNo);
      ClearWorkRecord();
      break;
    case esAppend: {
      if (FRelation.HasRecordId()) FRelation.CancelAutoNum(FWorkRecordId);
      // Back to the record the accessor stood on when the append began; the buffer is invalidated
      // below, as it does not hold that record now.
      FCurrentRecordNo = FSavedRecordNo;
      FCurrentSequenceNo = kSequenceNotCounted;
      ClearWorkRecord();
      InvalidateRecBuf();
      break;
    }
    default:
      break;
  }
  FCurrentEditState = esBrowse;
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::DeleteRecord() {
  QDB_ASSERT_STATE_IN_SCOPE(EditStateFault());
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvUpgrade);
  if (lock.Failed()) return lock.Result();
  FSavedRecordNo = FCurrentRecordNo;
  // The relation reads the stored record itself: the work record of an open edit stays as it is.
  const TQdbEngineResult result = FRelation.DeleteRecord(FSavedRecordNo);
  // A failed deletion puts the accessor back on the record and has it read again, whatever
  // happened to the position during the call.
  if (result.Failed()) {
    FCurrentRecordNo = FSavedRecordNo;
    InvalidateRecBuf();
  }
  return result;
}

// Writes the accessor's record image to a given place: number 0 appends it, a number from 1 to the
// last one replaces that record. Other numbers are refused.
TQdbEngineResult TQdbAccessor::WriteTo(int32_t RecordNo) {
  if (RecordNo < 0 || RecordNo > LastRecordNo()) return TQdbEngineCode::RecordNotFound;
  TQdbEngineResult result = kSuccess;
  if (RecordNo == 0) {
    result = AppendRecord();
  } else {
    // The replaced record need not be the current one, so its old image is read into a buffer of
    // its own. The accessor's buffers stay untouched by this.
    std::vector<uint8_t> stored(size_t(FRelation.GetRecordSize()), 0);
    result = FRelation.ReadRecord(RecordNo, stored);
    if (result.Succeeded()) result = FRelation.ReplaceRecord(RecordPtr(), stored, FPendingBlobs.List(), RecordNo);
  }
  // The pending values are used up by the attempt, whether it succeeded or not.
  FPendingBlobs.Clear();
  return result;
}

// ----- field values -----

int16_t TQdbAccessor::LongColumnType(int16_t FieldNo) const {
  const int16_t type = FRelation.GetDataType(FieldNo);
  // -1 for other columns lets callers test for a long column with >= 0 or send the rest to the
  // default branch of a switch.
  return IsLongColumn(type) ? type : int16_t(-1);
}

// Hands out the bound value itself, not a copy. It refers into FCurrentRecBuf, so its content
// changes with the next record read. Long and relation columns have no such value and give
// nullptr.
const TQdbDataValue* TQdbAccessor::GetField(int16_t FieldNo) {
  if (FieldNo < 1 || FieldNo > FRelation.GetColumnCount()) return nullptr;
  const int16_t type = FRelation.GetDataType(FieldNo);
  if (IsLongColumn(type) || type == ctRelation) return nullptr;
  if (!FCurrentRecBufUpdated) UpdateRecBuf();
  return &FFields[size_t(FieldNo - 1)];
}

// Takes the cheapest source that can answer: pending or stored content for a long column, then the
// index item, then the record.
TQdbEngineResult TQdbAccessor::GetValue(int16_t FieldNo, TQdbDataValue& Value,
                                        const TQdbDataType* DataType) {
  if (LongColumnType(FieldNo) >= 0) return GetLongValue(FieldNo, Value, DataType);
  if (ValueFromItem(FieldNo, Value, DataType)) return kSuccess;
  FRelation.GetValue(RecordBytes(), FieldNo, Value, DataType);
  return kSuccess;
}

// Gives a reference to the field where it lies, trying the index item, the pinned part and the
// record buffer in turn. With nullptr the caller has to fetch the value another way, such as
// GetValue.
const TQdbDataValue* TQdbAccessor::FieldInPlace(int16_t FieldNo, const TQdbDataType* Type) {
  if (FCurrentRecordNo < 0 || FieldNo < 1 || FieldNo > FRelation.GetColumnCount()) return nullptr;
  const TQdbColumnDef& column = *FRelation.GetColumnDef(FieldNo);
  // The types are compared by address: the stored bytes can be handed out as they are just when no
  // conversion is wanted.
  if (Type == nullptr || column.DataType != Type) return nullptr;
  // The item of an index walk holds the field as the record does, and needs no record read
  // (a field already held in place serves at once).
  const bool placed = column.Position >= 0 && column.Size > 0;
  const size_t position = placed ? size_t(column.Position) : 0;
  // The item is asked when neither the buffer nor the pin has the field yet.
  if (FCurrentAccessType == tatIndex && !FCurrentRecBufUpdated &&
      (!placed || FPin.Part(FCurrentRecordNo, position, size_t(column.Size)).empty()))
    if (const TQdbDataValue* item = ItemField(FieldNo)) return item;
  // The work record is not the buffer the fields are bound into.
  if (OnWorkRecord()) return nullptr;
  const int16_t columnType = int16_t(Type->ColumnType() & 0xFF);  // the column's: its type is Type
  if (IsLongColumn(columnType) || columnType == ctRelation) return nullptr;
  // Only the field's tile is read: the other fields of a record across two tiles may not be
  // needed at all.
  if (const TQdbConstRecordBytes field = placed ? RecordPartInPlace(position, size_t(column.Size)) : TQdbConstRecordBytes();
      !field.empty()) {
    // Sized for every field at once: a reference handed out before stays where it is.
    if (FPinnedFields.size() <= size_t(FRelation.GetColumnCount())) FPinnedFields.resize(size_t(FRelation.GetColumnCount()) + 1);
    TPinnedField& slot = FPinnedFields[size_t(FieldNo)];
    // The reference type wants a writable pointer, but these bytes belong to the stored record;
    // the value is handed out as const for reading.
    uint8_t* const place = const_cast<uint8_t*>(field.data());
    // A reference is its type and its place: one this type made needs only the new place.
    if (slot.Type == Type) {
      slot.Value.DataPtr = place;
    } else {
      Type->SetReference(slot.Value, place);
      // If the type made no reference, the slot is left without a type, so a later call does not
      // take the short way above with a value that was not set up.
      slot.Type = TQdbDataType::IsReference(slot.Value) ? Type : nullptr;
      if (slot.Type == nullptr) return nullptr;
    }
    return &slot.Value;
  }
  if (!FCurrentRecBufUpdated) UpdateRecBuf();
  if (size_t(FieldNo) > FFields.size()) return nullptr;
  // A field bound elsewhere than into the buffer (the relation's columns changed since) is
  // not this record's.
  const TQdbDataValue& field = FFields[size_t(FieldNo - 1)];
  const size_t size = size_t(column.Size);
  // The field must lie wholly inside the buffer: with 100 bytes and a size of 8, the last start
  // allowed is 92. The size is tested first, so the subtraction cannot fall below zero.
  if (!TQdbDataType::IsReference(field) || field.DataPtr < FCurrentRecBuf.data() || size > FCurrentRecBuf.size() ||
      field.DataPtr > FCurrentRecBuf.data() + (FCurrentRecBuf.size() - size))
    return nullptr;
  return &field;
}

// Answers from the column definitions alone, without reading a record. -1 means the field cannot
// be taken from the image as it stands: position 12 with size 4 in a record of 14 bytes would end
// at 16.
int TQdbAccessor::FieldImageOffset(int16_t FieldNo, const TQdbDataType* Type) const {
  if (Type == nullptr || FieldNo < 1 || FieldNo > FRelation.GetColumnCount()) return -1;
  const TQdbColumnDef& column = *FRelation.GetColumnDef(FieldNo);
  const int16_t columnType = int16_t(Type->ColumnType() & 0xFF);
  if (column.DataType != Type || column.Position < 0 || column.Size <= 0 || IsLongColumn(columnType) ||
      columnType == ctRelation || column.Position + column.Size > FRelation.GetRecordSize())
    return -1;
  return column.Position;
}

// The raw bytes of a field, from the item, in place or from the buffer, in that order. An empty
// result means that there is no such field in the image.
TQdbConstRecordBytes TQdbAccessor::FieldBytes(int16_t FieldNo) {
  if (FCurrentRecordNo < 1 || FieldNo < 1 || FieldNo > FRelation.GetColumnCount()) return {};
  const TQdbColumnDef& column = *FRelation.GetColumnDef(FieldNo);
  if (column.Position < 0 || column.Size <= 0) return {};
  const size_t position = size_t(column.Position), size = size_t(column.Size);
  // The item helps just while the field is not at hand otherwise; its bytes equal the record's for
  // the types ItemField lets through.
  if (FCurrentAccessType == tatIndex && !FCurrentRecBufUpdated && FPin.Part(FCurrentRecordNo, position, size).empty())
    if (const TQdbDataValue* item = ItemField(FieldNo))
      return {static_cast<const uint8_t*>(item->DataPtr), size};
  if (const TQdbConstRecordBytes field = RecordPartInPlace(position, size); !field.empty()) return field;
  const TQdbConstRecordBytes record = RecordPtr();
  if (position + size > record.size()) return {};
  return record.subspan(position, size);
}

namespace {

// Types whose field image a key holds byte for byte (with the null byte first from level 6).
bool IsPlainKeyType(int16_t ColumnType) {
  // A type listed here has its key bytes handed out as field bytes by ItemField. A type whose key
  // form differs must stay out; it is then read from the record.
  switch (ColumnType) {
    case ctString: case ctWideString: case ctInt16: case ctLongInt: case ctInt64: case ctByte: case ctFloat:
    case ctDate: case ctTime: case ctDateTime: case ctRecordId: case ctBoolean:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Refers to a field inside the current index item, which saves reading the record. The size test
// stands before DateiVerweis, which takes the record number out of the item, and IndexSteadyNow is
// asked last, when the rest fits.
const TQdbDataValue* TQdbAccessor::ItemField(int16_t FieldNo) {
  // A record read already serves; an item of another record (a search that found nothing
  // leaves one behind) or one that may have changed does not.
  if (FCurrentRecBufUpdated || FCurrentAccessType != tatIndex || FCurrentRecordNo < 1 || OnWorkRecord() ||
      FCurrentIndexInfo.size() < 4 || DateiVerweis(FCurrentIndexInfo) != FCurrentRecordNo ||
      !LevelFeatures(FRelation.GetLevel()).KeyFieldImages ||
      FieldNo < 1 || FieldNo > FRelation.GetColumnCount() || !IndexSteadyNow())
    return nullptr;
  const TQdbDataType* column = GetDataType(FieldNo);
  if (column == nullptr || !IsPlainKeyType(column->ColumnType())) return nullptr;
  // Sized for every field at once: a reference handed out before stays where it is.
  if (FItemFields.size() <= size_t(FRelation.GetColumnCount())) FItemFields.resize(size_t(FRelation.GetColumnCount()) + 1);
  TQdbDataValue& field = FItemFields[size_t(FieldNo)];
  // An index that does not supply the field gives nullptr, and the callers go on to the record.
  return FRelation.ReferToIndexField(FCurrentIndexNo, FCurrentIndexInfo, FieldNo, field) ? &field : nullptr;
}

bool TQdbAccessor::ValueFromItem(int16_t FieldNo, TQdbDataValue& Value, const TQdbDataType* DataType) {
  const TQdbDataValue* stored = ItemField(FieldNo);
  if (stored == nullptr) return false;
  // Converted as a value read from the record is.
  const TQdbDataType* column = GetDataType(FieldNo);
  // Without a wanted type the column's own is the target.
  column->ConvertTo(*stored, Value, DataType != nullptr ? DataType : column);
  return true;
}

TQdbEngineResult TQdbAccessor::SetValue(int16_t FieldNo, const TQdbDataValue& Value,
                                        const TQdbDataType* DataType) {
  // A long value becomes a pending entry, stored with the record at the post; other values go
  // directly into the record image.
  if (LongColumnType(FieldNo) >= 0) return PutLongValue(FieldNo, Value, DataType);
  return FRelation.SetValue(RecordPtr(), FieldNo, Value, DataType);
}

TQdbEngineResult TQdbAccessor::PutFieldValue(int16_t FieldNo, const TQdbDataValue& Value,
                                             const TQdbDataType* DataType) {
  const TQdbRecordBytes record = RecordPtr();
  if (LongColumnType(FieldNo) >= 0) return PutLongValue(FieldNo, Value, DataType);
  return FRelation.PutValue(record, FieldNo, Value, DataType);
}

// Test 3 leaves the index item aside and returns GetValue's own result; other values of Test may
// be answered by the item.
TQdbEngineResult TQdbAccessor::GetFieldValue(int16_t Test, int16_t FieldNo, TQdbDataValue& Value) {
  // The current item holds the record as stored; an edited record answers from its image.
  if (Test != 3 && FCurrentAccessType == tatIndex && FCurrentRecordNo > 0 && !OnWorkRecord() &&
      FRelation.GetValueFromIndex(FCurrentIndexNo, FCurrentIndexInfo, FieldNo, Value))
    return kSuccess;
  const TQdbEngineResult result = GetValue(FieldNo, Value, GetDataType(FieldNo));
  return Test == 3 ? result : TQdbEngineResult::Success(1);
}

TQdbEngineResult TQdbAccessor::GetLongValue(int16_t FieldNo, TQdbDataValue& Value,
                                            const TQdbDataType* DataType) {
  const TQdbDataType* type = DataType ? DataType : GetDataType(FieldNo);
  switch (LongColumnType(FieldNo)) {
    case ctMemo: {
      std::string memo;
      const TQdbEngineResult result = GetMemo(FieldNo, memo, -1);
      if (result.Failed()) return result;
      type->SetAnsiString(Value, memo);
      return kSuccess;
    }
    case ctBlob: {
      std::string data;
      const TQdbEngineResult result = GetBlob(FieldNo, data, -1);
      if (result.Failed()) return result;
      // An empty blob reads as null, not as a value of length 0.
      if (data.empty())
        type->SetNull(Value);
      else
        type->SetBytes(Value, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), {});
      return kSuccess;
    }
    case ctWideMemo: {
      std::u16string memo;
      const TQdbEngineResult result = GetWideMemo(FieldNo, memo, -1);
      if (result.Failed()) return result;
      type->SetWideString(Value, memo);
      return kSuccess;
    }
    default:
      return TQdbEngineCode::UnknownError;
  }
}

TQdbEngineResult TQdbAccessor::PutLongValue(int16_t FieldNo, const TQdbDataValue& Value,
                                            const TQdbDataType* DataType) {
  const TQdbDataType* type = DataType ? DataType : GetDataType(FieldNo);
  // Null is asked of the type the value came with. In the branches below it turns into empty
  // content, which is how a long field is cleared.
  const bool null = type->IsNull(Value);
  switch (LongColumnType(FieldNo)) {
    case ctMemo:
      return SetMemo(FieldNo, null ? std::string() : type->GetAnsiString(Value));
    case ctBlob: {
      if (null) return SetBlob(FieldNo, {});
      // A blob value is taken byte for byte; a value of another type is stored as its ANSI text.
      if (type->ColumnType() == ctBlob) {
        const std::span<const uint8_t> bytes = type->GetBytes(Value);
        return SetBlob(FieldNo, std::string(bytes.begin(), bytes.end()));
      }
      return SetBlob(FieldNo, type->GetAnsiString(Value));
    }
    case ctWideMemo:
      return SetWideMemo(FieldNo, null ? std::u16string() : type->GetWideString(Value));
    default:
      return kSuccess;
  }
}

// The number in the result tells text from no text: 1 for a field with text, 0 for an empty one.
// AssignField and TransferField use the 0 to set the target undefined.
TQdbEngineResult TQdbAccessor::GetAsString(int16_t FieldNo, std::string& S) {
  S.clear();
  switch (LongColumnType(FieldNo)) {
    case ctMemo:
    case ctBlob: {
      // For a blob the string starts with the two type bytes, as GetBlob delivers them.
      const TQdbEngineResult result = FRelation.GetDataType(FieldNo) == ctMemo ? GetMemo(FieldNo, S, -1)
                                                                               : GetBlob(FieldNo, S, -1);
      return S.empty() ? result : TQdbEngineResult::Success(1);
    }
    case ctWideMemo: {
      std::u16string wide;
      const TQdbEngineResult result = GetWideMemo(FieldNo, wide, -1);
      S = WideToAnsi(wide);
      return S.empty() ? result : TQdbEngineResult::Success(1);
    }
    default:
      return TQdbEngineResult::Success(FRelation.GetAsStringA(RecordPtr(), FieldNo, S) ? 1 : 0);
  }
}

TQdbEngineResult TQdbAccessor::GetAsString(int16_t FieldNo, std::u16string& S) {
  S.clear();
  switch (LongColumnType(FieldNo)) {
    case ctMemo:
    case ctBlob: {
      std::string bytes;
      // Memos and blobs are fetched by the ANSI overload and widened afterwards; its result is
      // kept, so 0 still means an empty field.
      const TQdbEngineResult result = GetAsString(FieldNo, bytes);
      S = AnsiToWide(bytes);
      return result;
    }
    case ctWideMemo: {
      const TQdbEngineResult result = GetWideMemo(FieldNo, S, -1);
      return S.empty() ? result : TQdbEngineResult::Success(1);
    }
    default:
      return TQdbEngineResult::Success(FRelation.GetAsStringW(RecordPtr(), FieldNo, S) ? 1 : 0);
  }
}

TQdbEngineResult TQdbAccessor::SetAsStringA(int16_t FieldNo, const std::string& S, bool Undefined) {
  switch (LongColumnType(FieldNo)) {
    case ctMemo:
    case ctBlob:
      // Undefined clears the content, whatever S holds.
      return SetMemo(FieldNo, Undefined ? std::string() : S);
    case ctWideMemo:
      return SetWideMemo(FieldNo, Undefined ? std::u16string() : AnsiToWide(S));
    default:
      return FRelation.SetAsStringA(RecordPtr(), FieldNo, S, Undefined);
  }
}

TQdbEngineResult TQdbAccessor::SetAsStringW(int16_t FieldNo, const std::u16string& S, bool Undefined) {
  switch (LongColumnType(FieldNo)) {
    case ctMemo:
    case ctBlob:
      return SetMemo(FieldNo, Undefined ? std::string() : WideToAnsi(S));
    case ctWideMemo:
      return SetWideMemo(FieldNo, Undefined ? std::u16string() : S);
    default:
      return FRelation.SetAsStringW(RecordPtr(), FieldNo, S, Undefined);
  }
}

// ----- blobs -----

TQdbEngineResult TQdbAccessor::LoadPendingBlob(int16_t FieldNo, int& Entry) {
  // One read lock covers both the record and its long content, so that the reference in the record
  // and the content it leads to belong together.
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) return lock.Result();
  InvalidateRecBuf();
  if (const TQdbEngineResult read = UpdateRecBuf(); read.Failed()) return read;
  // Added after the record is read, not before: UpdateRecBuf may go through InitEmptyRecord, which
  // clears the pending values while browsing.
  Entry = FPendingBlobs.Add(FieldNo);
  TQdbBlobData& data = FPendingBlobs.Entry(Entry);
  TQdbEngineResult result = kSuccess;
  switch (FRelation.GetDataType(FieldNo)) {
    case ctMemo:
      result = FRelation.ReadMemoString(FCurrentRecBuf, FieldNo, data.AnsiData, -1, false);
      break;
    case ctBlob:
      result = FRelation.ReadBlobData(FCurrentRecBuf, FieldNo, data.AnsiData);
      break;
    default:
      result = FRelation.ReadBlobDataWide(FCurrentRecBuf, FieldNo, data.WideData);
      break;
  }
  // A half loaded entry must go, or a later Find would take it for the field's value.
  if (result.Failed()) {
    FPendingBlobs.Free(Entry);
    Entry = -1;
  }
  return result;
}

// Opens a read transfer and returns the content's size in bytes, without a blob's two type bytes.
// With a size of 0 no transfer is opened, so GetBlobChunk and DoneGetBlob follow just on a
// positive result.
TQdbEngineResult TQdbAccessor::InitGetBlob(int16_t FieldNo, int32_t, int16_t& BlobType) {
  BlobType = 0;
  const int16_t type = LongColumnType(FieldNo);
  if (type < 0) return RecordError(TQdbEngineCode::BlobFieldExpected);
  // A value set but not yet posted comes first, so the caller reads back what was written.
  int entry = FPendingBlobs.Find(FieldNo);
  bool transient = false;
  if (entry < 0) {
    if (const TQdbEngineResult loaded = LoadPendingBlob(FieldNo, entry); loaded.Failed()) return loaded;
    // Marks an entry loaded merely for reading. DoneGetBlob removes it again; left in the list
    // during an edit, it would be posted as if it had been set.
    transient = true;
  }
  const TQdbBlobData& data = FPendingBlobs.Entry(entry);
  int64_t size = TQdbPendingBlobs::ByteSize(data, type);
  // The bytes 02 00 and ten more give type 2 and size 10. Fewer than two bytes hold no type and
  // count as empty.
  if (type == ctBlob) {
    if (size < 2) {
      size = 0;
    } else {
      BlobType = int16_t(uint8_t(data.AnsiData[0]) | (uint8_t(data.AnsiData[1]) << 8));
      size -= 2;
    }
  }
  if (size < 1) {
    // The caller gets 0 and will not call DoneGetBlob, so the entry is released here.
    if (transient) FPendingBlobs.Free(entry);
    return kSuccess;
  }
  FBlobTransferFieldNo = FieldNo;
  FBlobTransferWriting = false;
  FBlobTransferTransient = transient;
  return TQdbEngineResult::Success(int32_t(std::min<int64_t>(size, INT32_MAX)));
}

TQdbEngineResult TQdbAccessor::GetBlobChunk(int32_t Start, std::span<uint8_t> Data) {
  const int entry = FPendingBlobs.Find(FBlobTransferFieldNo);
  // Refuses a chunk when no read transfer is open, when the open one is for writing, or when its
  // entry has gone since.
  if (FBlobTransferFieldNo < 1 || FBlobTransferWriting || entry < 0)
    return RecordError(TQdbEngineCode::InvalidAccess);
  if (!TQdbPendingBlobs::CopyOut(FPendingBlobs.Entry(entry), LongColumnType(FBlobTransferFieldNo),
                                 Start, Data))
    return RecordError(TQdbEngineCode::ValueOutsideRange,
                       {Format(u"%d + %d", {Start, int32_t(Data.size())})});
  return kSuccess;
}

void TQdbAccessor::DoneGetBlob() {
  // A value set by the user stays in the list for the post; just the entry loaded for this
  // transfer is freed.
  if (FBlobTransferFieldNo > 0 && !FBlobTransferWriting && FBlobTransferTransient)
    if (const int entry = FPendingBlobs.Find(FBlobTransferFieldNo); entry >= 0)
      FPendingBlobs.Free(entry);
  FBlobTransferFieldNo = 0;
  FBlobTransferTransient = false;
}

// Sets the size of the field's pending value and opens a write transfer for its bytes. Size 0
// clears the value and opens none, so neither SetBlobChunk nor DoneSetBlob is needed then.
TQdbEngineResult TQdbAccessor::InitSetBlob(int16_t FieldNo, int32_t Size) {
  const int16_t type = LongColumnType(FieldNo);
  if (type < 0) return RecordError(TQdbEngineCode::BlobFieldExpected);
  const int entry = FPendingBlobs.Add(FieldNo);
  TQdbPendingBlobs::Resize(FPendingBlobs.Entry(entry), type, Size);
  if (Size > 0) {
    FBlobTransferFieldNo = FieldNo;
    FBlobTransferWriting = true;
    FBlobTransferTransient = false;
  }
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::SetBlobChunk(int32_t Start, std::span<const uint8_t> Data) {
  const int entry = FPendingBlobs.Find(FBlobTransferFieldNo);
  if (FBlobTransferFieldNo < 1 || !FBlobTransferWriting || entry < 0)
    return RecordError(TQdbEngineCode::InvalidAccess);
  if (!TQdbPendingBlobs::CopyIn(FPendingBlobs.Entry(entry), LongColumnType(FBlobTransferFieldNo),
                                Start, Data))
    return RecordError(TQdbEngineCode::ValueOutsideRange,
                       {Format(u"%d + %d", {Start, int32_t(Data.size())})});
  return kSuccess;
}

void TQdbAccessor::DoneSetBlob() {
  // Ends the transfer, not the value: the entry remains pending until the record is posted or
  // cancelled.
  FBlobTransferFieldNo = 0;
  FBlobTransferWriting = false;
}

TQdbEngineResult TQdbAccessor::GetMemo(int16_t FieldNo, std::string& Memo, int32_t MaxLen) {
  int16_t blobType = 0;
  const TQdbEngineResult opened = InitGetBlob(FieldNo, MaxLen, blobType);
  Memo.clear();
  // Covers a failure and an empty field alike; in both cases no transfer is open and Memo is
  // already cleared.
  if (opened.Number() <= 0) return opened;
  int32_t size = opened.Value();
  // A negative MaxLen asks for the whole memo.
  if (MaxLen >= 0) size = std::min(size, MaxLen);
  Memo.resize(size_t(size));
  const TQdbEngineResult result = GetBlobChunk(0, std::span(reinterpret_cast<uint8_t*>(Memo.data()), Memo.size()));
  // Called before the chunk's result is returned, so the transfer is closed after a failure too.
  DoneGetBlob();
  return result;
}

TQdbEngineResult TQdbAccessor::GetWideMemo(int16_t FieldNo, std::u16string& Memo, int32_t MaxLen) {
  int16_t blobType = 0;
  const TQdbEngineResult opened = InitGetBlob(FieldNo, MaxLen, blobType);
  Memo.clear();
  if (opened.Number() <= 0) return opened;
  int32_t size = opened.Value();
  // MaxLen counts characters of two bytes here: with 50 bytes stored and MaxLen 10, 20 bytes are
  // read. The product is formed in 64 bits, so a large MaxLen does not overflow.
  if (MaxLen >= 0) size = std::min<int64_t>(size, 2 * int64_t(MaxLen));
  // Rounds an odd size down, 7 to 6, so that each character has both its bytes.
  std::vector<uint8_t> bytes(size_t(size) / 2 * 2);
  const TQdbEngineResult result = GetBlobChunk(0, bytes);
  DoneGetBlob();
  if (result.Failed()) return result;
  Memo.resize(bytes.size() / 2);
  for (size_t i = 0; i < Memo.size(); ++i)
    Memo[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return kSuccess;
}

TQdbEngineResult TQdbAccessor::GetBlob(int16_t FieldNo, std::string& Data, int32_t MaxLen) {
  int16_t blobType = 0;
  const TQdbEngineResult opened = InitGetBlob(FieldNo, MaxLen, blobType);
  Data.clear();
  if (opened.Number() <= 0) return opened;
  const int32_t size = opened.Value();
  // The two type bytes lead; MaxLen counts them.
  const int64_t whole = int64_t(size) + 2;
  // With 10 bytes of content the whole is 12. MaxLen 5 gives the two type bytes and three of
  // content, MaxLen 1 just the low type byte.
  const int64_t wanted = MaxLen >= 0 ? std::min<int64_t>(whole, MaxLen) : whole;
  Data = BlobTypeBytes(blobType).substr(0, size_t(std::min<int64_t>(wanted, 2)));
  TQdbEngineResult result = kSuccess;
  // Up to two bytes are served by the type alone, with no chunk to fetch.
  if (wanted > 2) {
    std::string rest(size_t(wanted - 2), '\0');
    result = GetBlobChunk(0, std::span(reinterpret_cast<uint8_t*>(rest.data()), rest.size()));
    Data += rest;
  }
  DoneGetBlob();
  return result;
}

TQdbEngineResult TQdbAccessor::SetMemo(int16_t FieldNo, const std::string& Memo) {
  if (const TQdbEngineResult result = InitSetBlob(FieldNo, int32_t(Memo.size())); result.Failed()) return result;
  // InitSetBlob has already cleared the value and opened no transfer for size 0.
  if (Memo.empty()) return kSuccess;
  const TQdbEngineResult result =
      SetBlobChunk(0, std::span(reinterpret_cast<const uint8_t*>(Memo.data()), Memo.size()));
  DoneSetBlob();
  return result;
}

TQdbEngineResult TQdbAccessor::SetWideMemo(int16_t FieldNo, const std::u16string& Memo) {
  // The characters go into WideData, which belongs to wide memos, so other columns are refused.
  // The value is set in one step, without a transfer.
  if (LongColumnType(FieldNo) != ctWideMemo) return RecordError(TQdbEngineCode::BlobFieldExpected);
  FPendingBlobs.Entry(FPendingBlobs.Add(FieldNo)).WideData = Memo;
  return kSuccess;
}

int64_t TQdbAccessor::GetBlobSize(int16_t FieldNo) {
  // A pending entry answers for the work record alone; on another record the stored length is
  // asked for. A pending blob's size includes its two type bytes, unlike the size from
  // InitGetBlob.
  if (const int entry = FPendingBlobs.Find(FieldNo); OnWorkRecord() && entry >= 0) {
    const int64_t size = TQdbPendingBlobs::ByteSize(FPendingBlobs.Entry(entry), FRelation.GetDataType(FieldNo));
    return size < 0 ? EngineFailure(TQdbEngineCode::TypeNotKnown) : size;
  }
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) return lock.Result().Number();
  const TQdbEngineResult length = FRelation.GetBlobLength(RecordPtr(), FieldNo);
  // Recorded just if Services does not hold this code already, so an error noted deeper down keeps
  // its details.
  if (length.Failed() && Services() && Services()->LastErrorCode() != EngineCodeNumber(length.Failure()))
    Services()->SetLastError(length.Failure(), FRelation.StdName());
  return length.Number();
}

TQdbEngineResult TQdbAccessor::GetBlobType(int16_t FieldNo) {
  if (const int entry = FPendingBlobs.Find(FieldNo); OnWorkRecord() && entry >= 0) {
    const std::string& data = FPendingBlobs.Entry(entry).AnsiData;
    // The type's low byte comes first: 02 01 gives 258. Content too short to hold a type gives 0.
    return TQdbEngineResult::Success(data.size() >= 2 ? uint8_t(data[0]) | (uint8_t(data[1]) << 8) : 0);
  }
  TQdbRelationLock lock(FRelation, TQdbRelationLock::lvRead);
  if (lock.Failed()) return lock.Result();
  const TQdbEngineResult result = FRelation.GetBlobType(RecordPtr(), FieldNo);
  if (result.Failed() && Services() && Services()->LastErrorCode() != EngineCodeNumber(result.Failure()))
    Services()->SetLastError(result.Failure(), FRelation.StdName());
  return result;
}

bool TQdbAccessor::HasPendingBlob(int16_t FieldNo) {
  // Entries loaded for reading while browsing do not count, since they are no change to a record.
  return OnWorkRecord() && FPendingBlobs.Find(FieldNo) >= 0;
}

// ----- copying between accessors -----

TQdbEngineResult TQdbAccessor::AssignField(int16_t DestFieldNo, TQdbAccessor& Source,
                                           int16_t SourceFieldNo) {
  // The target column decides the way: long columns take the source as text, others take its value
  // with a conversion.
  switch (LongColumnType(DestFieldNo)) {
    case ctMemo:
    case ctBlob: {
      std::string text;
      const TQdbEngineResult read = Source.GetAsString(SourceFieldNo, text);
      if (read.Failed()) return read;
      // A result of exactly 0 means the source had no text, so the target is set undefined.
      return SetAsStringA(DestFieldNo, text, read == kSuccess);
    }
    case ctWideMemo: {
      std::u16string text;
      const TQdbEngineResult read = Source.GetAsString(SourceFieldNo, text);
      if (read.Failed()) return read;
      return SetAsStringW(DestFieldNo, text, read == kSuccess);
    }
    default: {
      const TQdbDataType* sourceType = Source.GetDataType(SourceFieldNo);
      const TQdbDataType* destType = GetDataType(DestFieldNo);
      TQdbDataValue value;
      if (const TQdbEngineResult read = Source.GetValue(SourceFieldNo, value, sourceType); read.Failed())
        return read;
      // Types that cannot be converted are refused with both names in the message, before the
      // target is touched.
      if (!destType->CanConvertFrom(sourceType, false))
        return RecordError(TQdbEngineCode::TypeMismatch,
                           {sourceType->GetQplName() + u"->" + destType->GetQplName()});
      return SetValue(DestFieldNo, value, sourceType);
    }
  }
}

TQdbEngineResult TQdbAccessor::AssignRecordFrom(TQdbAccessor& Source, bool CopyRecordId) {
  // Columns are paired by number, not by name, up to the end of the shorter relation. Further
  // columns of the target keep their values.
  const int16_t count = std::min(FRelation.GetColumnCount(), Source.FRelation.GetColumnCount());
  for (int16_t n = 1; n <= count; ++n) {
    // The target keeps its own record id unless the caller asks for the source's.
    if (!CopyRecordId && FRelation.GetDataType(n) == ctRecordId) continue;
    if (const TQdbEngineResult result = AssignField(n, Source, n); result.Failed()) return result;
  }
  return kSuccess;
}

namespace {

// A pair of a mapping whose field numbers name columns of both relations.
bool PairInRange(const TQdbTransferVector& Mapping, int i, TQdbRelation& Dest,
                 TQdbRelation& Source) {
  // Checked before the numbers are used, because they come from the caller and index the column
  // definitions of two relations.
  return Mapping.Dest[size_t(i)] >= 1 && Mapping.Dest[size_t(i)] <= Dest.GetColumnCount() &&
         Mapping.Source[size_t(i)] >= 1 && Mapping.Source[size_t(i)] <= Source.GetColumnCount();
}

int PairCount(const TQdbTransferVector& Mapping) {
  // Size may exceed the room in the mapping, so the limit keeps the loops inside its arrays.
  return std::min<int>(Mapping.Size, TQdbTransferVector::kMaxPairs);
}

}  // namespace

TQdbEngineResult TQdbAccessor::AssignRecordFrom(TQdbAccessor& Source, const TQdbTransferVector& Mapping,
                                                bool CopyRecordId) {
  for (int i = 0; i < PairCount(Mapping); ++i) {
    // Pairs are checked one at a time as they are reached, so the fields of earlier pairs are
    // already assigned when a bad one stops the copy.
    if (!PairInRange(Mapping, i, FRelation, Source.FRelation))
      return RecordError(TQdbEngineCode::DataFieldNotFound,
                         {Format(u"#%d", {int32_t(Mapping.Dest[size_t(i)])})});
    const int16_t dest = Mapping.Dest[size_t(i)];
    if (!CopyRecordId && FRelation.GetDataType(dest) == ctRecordId) continue;
    if (const TQdbEngineResult result = AssignField(dest, Source, Mapping.Source[size_t(i)]); result.Failed())
      return result;
  }
  return kSuccess;
}

// Copies mostly by way of text, which lets columns meet that AssignField would refuse as not
// convertible. The cases before the text branches are those where text is not wanted or needs
// another setter.
TQdbEngineResult TQdbAccessor::TransferField(int16_t DestFieldNo, TQdbAccessor& Source,
                                             int16_t SourceFieldNo) {
  const int16_t destType = FRelation.GetDataType(DestFieldNo);
  const int16_t sourceType = Source.FRelation.GetDataType(SourceFieldNo);
  // Between two relation columns nothing is copied, and the pair counts as done.
  if (destType == ctRelation && sourceType == ctRelation) return kSuccess;
  // Floats pass as values, since a detour through text could cost digits.
  if (destType == ctFloat && sourceType == ctFloat) {
    TQdbDataValue value;
    const TQdbDataType* type = Source.GetDataType(SourceFieldNo);
    if (const TQdbEngineResult read = Source.GetValue(SourceFieldNo, value, type); read.Failed()) return read;
    return SetValue(DestFieldNo, value, type);
  }
  static constexpr int16_t kLinkTextSources[] = {ctString, ctInt16,    ctByte,       ctDate,
                                                 ctTime,   ctLongInt,  ctDateTime,   ctWideString,
                                                 ctInt64,  ctGuid};
  const bool linkDest = destType == ctLink || destType == ctRelation;
  // A link or relation column gets the source's text as a wide string through PutFieldValue, so
  // the link is built by PutValue and not by the plain string setter. Other source types go on to
  // the text branches.
  if (linkDest && std::find(std::begin(kLinkTextSources), std::end(kLinkTextSources), sourceType) !=
                      std::end(kLinkTextSources)) {
    std::u16string text;
    if (const TQdbEngineResult read = Source.GetAsString(SourceFieldNo, text); read.Failed()) return read;
    const TQdbDataType* textType = TQdbDataType::GetQarnuPLDataType(ctWideString);
    TQdbDataValue value;
    textType->SetWideString(value, text);
    return PutFieldValue(DestFieldNo, value, textType);
  }
  // Wide sources stay wide, as characters outside the ANSI code page would be lost in the branch
  // below.
  if (sourceType == ctWideString || sourceType == ctWideMemo) {
    std::u16string text;
    const TQdbEngineResult read = Source.GetAsString(SourceFieldNo, text);
    if (read.Failed()) return read;
    return SetAsStringW(DestFieldNo, text, read == kSuccess);
  }
  std::string text;
  const TQdbEngineResult read = Source.GetAsString(SourceFieldNo, text);
  if (read.Failed()) return read;
  return SetAsStringA(DestFieldNo, text, read == kSuccess);
}

// Works through the mapping like AssignRecordFrom but without an exception for the record id: if
// the mapping names that column, it is written too.
TQdbEngineResult TQdbAccessor::TransferRecordFrom(TQdbAccessor& Source, const TQdbTransferVector& Mapping) {
  for (int i = 0; i < PairCount(Mapping); ++i) {
    if (!PairInRange(Mapping, i, FRelation, Source.FRelation))
      return RecordError(TQdbEngineCode::DataFieldNotFound,
                         {Format(u"#%d", {int32_t(Mapping.Dest[size_t(i)])})});
    const TQdbEngineResult result = TransferField(Mapping.Dest[size_t(i)], Source, Mapping.Source[size_t(i)]);
    if (result.Failed()) return result;
  }
  return kSuccess;
}
