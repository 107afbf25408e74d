// Record operations of the base table: append, replace and delete with their unique-key,
// check and foreign-key tests, index, memo, blob and full-text upkeep; memo and blob values.
#include "engine/storage/tables/QdbBaseTable.h"

#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// Raised by the operations of this unit that are not built yet.
[[noreturn]] void NotBuiltYet(const char* operation) {
  throw EAbstractError(u"TQdbBaseTable." + Utf8ToUtf16(operation) + u" is not built yet");
}

}  // namespace

int32_t TQdbBaseTable::AppendRecord(TQdbConstRecordBytes, const TQdbBlobDataList&) { NotBuiltYet("AppendRecord"); }
int16_t TQdbBaseTable::ReplaceRecord(TQdbConstRecordBytes, TQdbConstRecordBytes, const TQdbBlobDataList&, int32_t) { NotBuiltYet("ReplaceRecord"); }
int16_t TQdbBaseTable::DeleteRecord(TQdbConstRecordBytes, int32_t) { NotBuiltYet("DeleteRecord"); }
bool TQdbBaseTable::CanRealDelete() { NotBuiltYet("CanRealDelete"); }
int16_t TQdbBaseTable::AddRecordToIndexes(TQdbConstRecordBytes, int32_t) { NotBuiltYet("AddRecordToIndexes"); }
int16_t TQdbBaseTable::ReplaceRecordToIndexes(TQdbConstRecordBytes, TQdbConstRecordBytes, int32_t) { NotBuiltYet("ReplaceRecordToIndexes"); }
int16_t TQdbBaseTable::CheckUniqueKeys(TQdbConstRecordBytes, int32_t) { NotBuiltYet("CheckUniqueKeys"); }
int16_t TQdbBaseTable::CheckConstraints(TQdbConstRecordBytes) { NotBuiltYet("CheckConstraints"); }
int16_t TQdbBaseTable::CheckForeignKeys(TQdbConstRecordBytes) { NotBuiltYet("CheckForeignKeys"); }
int16_t TQdbBaseTable::WritePendingBlobs(TQdbRecordBytes, const TQdbBlobDataList&) { NotBuiltYet("WritePendingBlobs"); }
int16_t TQdbBaseTable::WriteMemoString(TQdbRecordBytes, int32_t, const std::string&) { NotBuiltYet("WriteMemoString"); }
int16_t TQdbBaseTable::WriteBlobData(TQdbRecordBytes, int32_t, const std::string&) { NotBuiltYet("WriteBlobData"); }
int16_t TQdbBaseTable::WriteBlobDataWide(TQdbRecordBytes, int32_t, const std::u16string&) { NotBuiltYet("WriteBlobDataWide"); }
int16_t TQdbBaseTable::ReadMemoString(int16_t, int32_t, int32_t, bool, std::string&) { NotBuiltYet("ReadMemoString"); }
int16_t TQdbBaseTable::ReadBlobData(int16_t, int32_t, std::string&) { NotBuiltYet("ReadBlobData"); }
int16_t TQdbBaseTable::ReadBlobDataWide(int16_t, int32_t, std::u16string&) { NotBuiltYet("ReadBlobDataWide"); }
int32_t TQdbBaseTable::GetBlobLength(int16_t, int32_t) { NotBuiltYet("GetBlobLength"); }
int32_t TQdbBaseTable::GetMemoLength(int16_t, int32_t) { NotBuiltYet("GetMemoLength"); }
int16_t TQdbBaseTable::GetBlobType(int16_t, int32_t) { NotBuiltYet("GetBlobType"); }
int64_t TQdbBaseTable::GetBlobStorageSize() const { NotBuiltYet("GetBlobStorageSize"); }
int64_t TQdbBaseTable::GetMemoStorageSize() const { NotBuiltYet("GetMemoStorageSize"); }
bool TQdbBaseTable::IsBlobDamaged() const { NotBuiltYet("IsBlobDamaged"); }
bool TQdbBaseTable::IsMemoDamaged() const { NotBuiltYet("IsMemoDamaged"); }
void TQdbBaseTable::CollectBlobValues(TQdbConstRecordBytes, bool, TQdbBlobDataList&, const TQdbBlobDataList&, bool) { NotBuiltYet("CollectBlobValues"); }
void TQdbBaseTable::CollectFullTextStrings(TQdbConstRecordBytes, TQdbBlobDataList&) { NotBuiltYet("CollectFullTextStrings"); }
void TQdbBaseTable::AddRecordToFullTextIndexes(TQdbConstRecordBytes, const TQdbBlobDataList&, int32_t) { NotBuiltYet("AddRecordToFullTextIndexes"); }
void TQdbBaseTable::UpdateFullTextIndexes(TQdbConstRecordBytes, TQdbConstRecordBytes, int32_t, const TQdbBlobDataList&, const TQdbBlobDataList&) { NotBuiltYet("UpdateFullTextIndexes"); }
void TQdbBaseTable::RemoveFromFullTextIndexes(TQdbConstRecordBytes, const TQdbBlobDataList&, int32_t) { NotBuiltYet("RemoveFromFullTextIndexes"); }
void TQdbBaseTable::ApplyFullTextScans() { NotBuiltYet("ApplyFullTextScans"); }
void TQdbBaseTable::ResetFullTextScans() { NotBuiltYet("ResetFullTextScans"); }

// ----- reading (built with the table's open and lock work: every part reads records) -----

int16_t TQdbBaseTable::ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) {
  if (!GetActive()) return FailWithError(37, {FFileName});
  if (int32_t(RecBuffer.size()) < GetRecordSize())
    return FailWithError(52, {u"record buffer smaller than the record"});
  if (const int16_t locked = BeginRead(true); locked < 0) return locked;
  int16_t result;
  try {
    result = FDataFile->ReadRecord(RecNo, RecBuffer);
  } catch (const EQdbEngine& e) {
    result = FServices->SetLastError(e);
  }
  EndRead();
  return result;
}
