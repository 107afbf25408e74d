// The base table as a whole: its definition, the names of its files, creating a new table's
// files, opening, set-up, closing and renaming.
#include "engine/storage/tables/QdbBaseTable.h"

#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// Raised by the operations of this unit that are not built yet.
[[noreturn]] void NotBuiltYet(const char* operation) {
  throw EAbstractError(u"TQdbBaseTable." + Utf8ToUtf16(operation) + u" is not built yet");
}

}  // namespace

TQdbBaseTable::TQdbBaseTable(TQdbServices* Services, TQdbPageManager& PageManager)
    : TQdbRelation(Services), FPageManager(PageManager) {}

TQdbBaseTable::~TQdbBaseTable() = default;

int16_t TQdbBaseTable::AddColumn(const std::u16string&, int8_t, int32_t, uint16_t, const std::u16string&, const std::u16string&) { NotBuiltYet("AddColumn"); }
void TQdbBaseTable::AddCheck(std::unique_ptr<TQdbCheckDef>) { NotBuiltYet("AddCheck"); }
int16_t TQdbBaseTable::AddIndex(const TQdbSortDef&) { NotBuiltYet("AddIndex"); }
void TQdbBaseTable::SetCollationName(const std::u16string&) { NotBuiltYet("SetCollationName"); }
std::u16string TQdbBaseTable::GetCollationName() const { NotBuiltYet("GetCollationName"); }
void TQdbBaseTable::SetEncryptionMethod(TQdbEncryptionMethod) { NotBuiltYet("SetEncryptionMethod"); }
TQdbEncryptionMethod TQdbBaseTable::GetEncryptionMethod() const { NotBuiltYet("GetEncryptionMethod"); }
void TQdbBaseTable::SetFileName(const std::u16string&) { NotBuiltYet("SetFileName"); }
int16_t TQdbBaseTable::NewFile(TvnFileSystem&, TQdbNamedDefs&, TQdbNamedDefs&, TQdbNamedDefs&) { NotBuiltYet("NewFile"); }
void TQdbBaseTable::InitSystemIndexes(TQdbNamedDefs&) { NotBuiltYet("InitSystemIndexes"); }
int16_t TQdbBaseTable::Rename(const std::u16string&) { NotBuiltYet("Rename"); }
void TQdbBaseTable::GetFileNames(std::vector<std::u16string>&) { NotBuiltYet("GetFileNames"); }
int TQdbBaseTable::GetCandidateKeyCount() const { NotBuiltYet("GetCandidateKeyCount"); }
TQdbCandidateKeyDef* TQdbBaseTable::GetCandidateKeyDef(int) const { NotBuiltYet("GetCandidateKeyDef"); }
void TQdbBaseTable::GetUsage(TQdbTableUsage&) { NotBuiltYet("GetUsage"); }
bool TQdbBaseTable::HasRelTable(const std::u16string&) { NotBuiltYet("HasRelTable"); }
int16_t TQdbBaseTable::DecodeAccessName(const std::u16string&) { NotBuiltYet("DecodeAccessName"); }
int64_t TQdbBaseTable::GetStorageSize() const { NotBuiltYet("GetStorageSize"); }
TvnFileSystem* TQdbBaseTable::GetFileSystem() const { NotBuiltYet("GetFileSystem"); }
std::u16string TQdbBaseTable::GetMemoFileName() { NotBuiltYet("GetMemoFileName"); }
std::u16string TQdbBaseTable::GetBlobFileName() { NotBuiltYet("GetBlobFileName"); }
std::u16string TQdbBaseTable::GetFullTextFileName(const std::u16string&) { NotBuiltYet("GetFullTextFileName"); }
std::u16string TQdbBaseTable::GetLockFileBaseName() { NotBuiltYet("GetLockFileBaseName"); }
std::u16string TQdbBaseTable::GetRedoLogBaseName() { NotBuiltYet("GetRedoLogBaseName"); }
bool TQdbBaseTable::UseBPlusDataFile() { NotBuiltYet("UseBPlusDataFile"); }
bool TQdbBaseTable::UndoPending() const { NotBuiltYet("UndoPending"); }
void TQdbBaseTable::ClearDefinitions() { NotBuiltYet("ClearDefinitions"); }
std::u16string TQdbBaseTable::GetPhysicalDirectory(TQdbIndexKind) { NotBuiltYet("GetPhysicalDirectory"); }
TQdbEncryption* TQdbBaseTable::GetEncryption() { NotBuiltYet("GetEncryption"); }
bool TQdbBaseTable::GetActive() { NotBuiltYet("GetActive"); }
bool TQdbBaseTable::GetReadOnly() { NotBuiltYet("GetReadOnly"); }
bool TQdbBaseTable::GetExclusive() { NotBuiltYet("GetExclusive"); }
std::u16string TQdbBaseTable::GetFullName() { NotBuiltYet("GetFullName"); }
std::u16string TQdbBaseTable::GetName() { NotBuiltYet("GetName"); }
int16_t TQdbBaseTable::GetLevel() { NotBuiltYet("GetLevel"); }
int32_t TQdbBaseTable::GetRecordSize() { NotBuiltYet("GetRecordSize"); }
int32_t TQdbBaseTable::GetRecordCount() { NotBuiltYet("GetRecordCount"); }
int32_t TQdbBaseTable::GetConstraintCount() { NotBuiltYet("GetConstraintCount"); }
TQdbCheckDef* TQdbBaseTable::GetConstraint(int32_t) { NotBuiltYet("GetConstraint"); }
int32_t TQdbBaseTable::GetIntegrityRuleCount() { NotBuiltYet("GetIntegrityRuleCount"); }
TQdbForeignKeyDef* TQdbBaseTable::GetIntegrityRule(int32_t) { NotBuiltYet("GetIntegrityRule"); }
int16_t TQdbBaseTable::DoOpen(bool) { NotBuiltYet("DoOpen"); }
int16_t TQdbBaseTable::DoClose() { NotBuiltYet("DoClose"); }
TQdbIndexFile* TQdbBaseTable::GetIndexFile(TQdbIndexNo) { NotBuiltYet("GetIndexFile"); }
TvnFileSystem* TQdbBaseTable::GetIndexFileSystem(TQdbIndexKind) { NotBuiltYet("GetIndexFileSystem"); }
TQdbSortDef* TQdbBaseTable::GetNativeSortDef() { NotBuiltYet("GetNativeSortDef"); }
bool TQdbBaseTable::IsSameTableName(const std::u16string&) { NotBuiltYet("IsSameTableName"); }
int16_t TQdbBaseTable::OpenForTranslate() { NotBuiltYet("OpenForTranslate"); }
int16_t TQdbBaseTable::Setup(bool) { NotBuiltYet("Setup"); }
int16_t TQdbBaseTable::CloseForTranslate() { NotBuiltYet("CloseForTranslate"); }
std::u16string TQdbBaseTable::GetBlobBaseDir(int16_t) { NotBuiltYet("GetBlobBaseDir"); }
int16_t TQdbBaseTable::GetBaseField(int16_t, std::u16string&, std::u16string&) { NotBuiltYet("GetBaseField"); }
int32_t TQdbBaseTable::GetCapacity() { NotBuiltYet("GetCapacity"); }
int32_t TQdbBaseTable::GetFirstRecordNo() { NotBuiltYet("GetFirstRecordNo"); }
int32_t TQdbBaseTable::GetNextRecordNo(int32_t) { NotBuiltYet("GetNextRecordNo"); }
int32_t TQdbBaseTable::GetPrevRecordNo(int32_t) { NotBuiltYet("GetPrevRecordNo"); }
int32_t TQdbBaseTable::GetLastRecordNo() { NotBuiltYet("GetLastRecordNo"); }
int16_t TQdbBaseTable::DoGetLinkString(int32_t, std::u16string&) { NotBuiltYet("DoGetLinkString"); }
int16_t TQdbBaseTable::NetUsers() { NotBuiltYet("NetUsers"); }
std::unique_ptr<TQdbClientStorage> TQdbBaseTable::NewClientStorage(TvnFileSystem&, const std::u16string&, bool) { NotBuiltYet("NewClientStorage"); }
void TQdbBaseTable::LogInLockFile() { NotBuiltYet("LogInLockFile"); }
void TQdbBaseTable::LogOutLockFile() { NotBuiltYet("LogOutLockFile"); }
void TQdbBaseTable::OpenRedoLog() { NotBuiltYet("OpenRedoLog"); }
void TQdbBaseTable::CheckFirstRecord() { NotBuiltYet("CheckFirstRecord"); }
void TQdbBaseTable::InitNativeSortDef() { NotBuiltYet("InitNativeSortDef"); }
void TQdbBaseTable::RegisterStoredIndexes() { NotBuiltYet("RegisterStoredIndexes"); }
