// The base table as a whole: its definition, the names of its files, creating a new table's
// files, opening, set-up, closing and renaming.
#include "engine/storage/tables/QdbBaseTable.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/datafiles/QdbBPlusDataFile.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbHeapDataFile.h"
#include "engine/storage/relations/QdbRuleNaming.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTableGuards.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Random.h"

namespace {

constexpr int kMaxColumns = 1000;
constexpr int32_t kMaxRecordSize = 32768;
constexpr int32_t kMaxBPlusRecordSize = 16384;
// The record number a closed table answers for every position.
constexpr int32_t kNoRecord = EngineFailure(TQdbEngineCode::RecordNotFound);

bool SameText(std::u16string_view a, std::u16string_view b) { return CompareTextBuiltIn(a, b) == 0; }

// The directory part of a path with its trailing "/", empty without one.
std::u16string DirectoryOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

std::u16string_view FileNameOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The extension of a path with its dot, empty without one.
std::u16string_view ExtensionOf(std::u16string_view path) {
  const std::u16string_view name = FileNameOf(path);
  const size_t dot = name.find_last_of(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
}

std::u16string WithoutExtension(std::u16string_view path) {
  return std::u16string(path.substr(0, path.size() - ExtensionOf(path).size()));
}

std::u16string WithTrailingDelimiter(std::u16string dir) {
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  return dir;
}

// Column names: not empty; below level 4 a letter and then word characters; the first
// character always, from level 4 every character, printable Latin-1.
bool IsValidColumnName(std::u16string_view name, int16_t level) {
  if (name.empty() || !IsPrintableLatin1(name[0])) return false;
  const bool longIdentifiers = LevelFeatures(level).LongIdentifiers;
  if (!longIdentifiers && !IsLetterCharW(name[0])) return false;
  for (char16_t c : name.substr(1))
    if (longIdentifiers ? !IsPrintableLatin1(c) : !IsWordCharW(c)) return false;
  return true;
}

bool IsTextType(int16_t type) {
  return type == ctString || type == ctMemo || type == ctWideString || type == ctWideMemo;
}

// Items of a comma-separated list.
std::vector<std::u16string> SplitList(std::u16string_view text) {
  std::vector<std::u16string> items;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(u',', start), text.size());
    items.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

int32_t EnumItemCount(const TQdbEnumColumnDef& column) {
  const std::u16string items = column.CalcEnumValueList(u"\n");
  return items.empty() ? 0 : int32_t(std::count(items.begin(), items.end(), u'\n') + 1);
}

// The failure of a column definition: the error recorded, the silent code answered.
struct TColumnRefused {
  TQdbEngineCode Code;
  std::vector<std::u16string> Args;
};

}  // namespace

TQdbBaseTable::TQdbBaseTable(TQdbServices* Services, TQdbPageManager& PageManager)
    : TQdbRelation(Services), FPageManager(PageManager) {}

TQdbBaseTable::~TQdbBaseTable() {
  if (!GetActive()) return;
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the files are closed by their owners below.
  }
}

// ===== definition =====

TQdbEngineResult TQdbBaseTable::AddColumn(const std::u16string& Name, int8_t ColumnType, int32_t Size,
                                          uint16_t Options, const std::u16string& Specification,
                                          const std::u16string& RangeOrFormula) {
  const int16_t type = ColumnType;
  const bool nullable = (Options & kColumnNullable) != 0;
  const TQdbLevelFeatures& features = LevelFeatures(FLevel);
  auto refuse = [&](TQdbEngineCode code, std::vector<std::u16string> args = {}) {
    return TColumnRefused{code, std::move(args)};
  };
  auto unsupported = [&](const char16_t* feature) {
    return refuse(TQdbEngineCode::FeatureNotSupportedByLevel, {Name, feature});
  };
  try {
    if (FColumnDefs.GetCount() >= kMaxColumns) throw refuse(TQdbEngineCode::RecordTooLarge);
    if (!IsValidColumnName(Name, FLevel)) throw refuse(TQdbEngineCode::InvalidIdentifier, {Name});
    if (nullable && !TQdbColumnDef::MayBeNullable(type, FLevel)) throw unsupported(u"Nullable");
    if (IsTextType(type) && !Specification.empty()) {
      if (!features.ColumnCollations) throw unsupported(u"Collation");
      TLocaleId locale;
      TStrCmpOptions options;
      if (!ParseCollationName(Specification, locale, options))
        throw refuse(TQdbEngineCode::CollationDoesNotExist, {Specification});
    }
    if (type >= ctLongInt && type <= ctGuid && !features.WideDataTypes) throw unsupported(u"Data type");
    if (type == ctLink) {
      int links = 0;
      for (int16_t c = 1; c <= GetColumnCount(); ++c) links += GetDataType(c) == ctLink ? 1 : 0;
      if (links >= 9) throw refuse(TQdbEngineCode::TooManyIndexedLinkFields);
    }
    if (FColumnDefs.Find(Name) >= 0 || FindColumn(Name, false) > 0)
      throw refuse(TQdbEngineCode::DuplicateIdentifier, {Name});
    if (!RangeOrFormula.empty()) {
      if (!features.DefaultValues && (Options & 0x01) == 0) throw unsupported(u"Default value");
      if ((Options & 0x02) == 0 &&
          (type == ctMemo || type == ctBlob || type == ctRelation || type == ctWideMemo))
        throw unsupported(u"Default value");
    }

    const std::u16string collation = Specification.empty() ? FCollationName : Specification;
    const TQdbDataType* dataType = nullptr;
    switch (type) {
      case ctString:
        if (Size <= 0) throw refuse(TQdbEngineCode::ZeroFieldSize, {Name});
        if (Size > features.MaxStringLength) throw unsupported(u"String length");
        dataType = TQdbDataType::GetStringType(type, nullable, Size, collation, FLevel);
        break;
      case ctWideString:
        if (Size <= 0) throw refuse(TQdbEngineCode::ZeroFieldSize, {Name});
        if (Size > 16382) throw unsupported(u"String length");
        dataType = TQdbDataType::GetStringType(type, nullable, Size, collation, FLevel);
        break;
      case ctMemo:
      case ctWideMemo:
        dataType = TQdbDataType::GetStringType(type, nullable, 0, collation, FLevel);
        break;
      case ctFloat:
        dataType = TQdbDataType::GetFloatType(type, nullable, int16_t(Size), FLevel);
        break;
      case ctEnum: {
        const std::vector<std::u16string> values = SplitList(Specification);
        if (values.size() > size_t(features.MaxEnumValues)) throw unsupported(u"Enum value count");
        for (const std::u16string& value : values) {
          if (value.size() <= size_t(features.MaxEnumValueLength)) continue;
          // Where enumeration values are identifiers, a longer one is an invalid identifier.
          if (features.EnumIdentifiers) throw refuse(TQdbEngineCode::InvalidIdentifier, {value});
          throw unsupported(u"Enum value length");
        }
        dataType = TQdbDataType::GetEnumType(nullable, false, Specification, u',', u'\0', FLevel);
        break;
      }
      case ctRecordId:
        dataType = TQdbDataType::GetDataType(type, false, FLevel);
        break;
      case ctTime: {
        int16_t precision = Size == 0 ? (features.FineTimePrecision ? 3 : 2) : Size <= 2 ? 2 : Size > 3 ? 4 : 3;
        if (!features.FineTimePrecision && precision != 2) throw unsupported(u"Time precision");
        dataType = TQdbDataType::GetDateTimeType(type, nullable, precision, FLevel);
        break;
      }
      default:
        dataType = TQdbDataType::GetDataType(type, nullable, FLevel);
        break;
    }
    if (dataType == nullptr) throw unsupported(u"Data type");

    const uint32_t options = Options;
    std::unique_ptr<TQdbColumnDef> def =
        IsTextType(type) ? TQdbColumnDef::CreateStringColumnDef(Name, dataType, options, Specification)
                         : TQdbColumnDef::CreateColumnDef(Name, dataType, options);
    if (!def) throw unsupported(u"Data type");
    if (auto* id = dynamic_cast<TQdbRecordIdColumnDef*>(def.get())) {
      if (Size < 1) throw unsupported(u"Start value");
      id->StartValue = Size;
      id->IndexSpec = Specification;
    } else if (auto* link = dynamic_cast<TQdbAdlColumnDef*>(def.get())) {
      if (Specification.empty()) throw refuse(TQdbEngineCode::TableNotFoundForName);
      link->LinkedTable = Specification;
    }
    if ((Options & 0x02) == 0 && !RangeOrFormula.empty())
      def->SetCalculation(FServices->CreateCalculation(RangeOrFormula, FLevel));
    if (FColumnDefs.GetRecordSize() + def->Size >= kMaxRecordSize) throw refuse(TQdbEngineCode::RecordTooLarge);
    FColumnDefs.Add(std::move(def));
    UpdateColumnInfo();
    return TQdbEngineResult::Success();
  } catch (const TColumnRefused& refused) {
    std::vector<FormatArg> args(refused.Args.begin(), refused.Args.end());
    FServices->SetLastError(refused.Code, std::span<const FormatArg>(args));
    return TQdbEngineCode::NonCritical;
  } catch (const EQdbEngine& e) {
    FServices->SetLastError(e);
    return TQdbEngineCode::NonCritical;
  }
}

void TQdbBaseTable::AddCheck(std::unique_ptr<TQdbCheckDef> Check) { FChecks.Add(Check.release()); }

TQdbEngineResult TQdbBaseTable::AddIndex(const TQdbSortDef& IndexDef) { return InitIndex(IndexDef.Name(), IndexDef); }

void TQdbBaseTable::SetCollationName(const std::u16string& Name) {
  FCollationName = Name == BuiltInCollationName ? std::u16string() : Name;
}

std::u16string TQdbBaseTable::GetCollationName() const {
  return FCollationName.empty() ? std::u16string(BuiltInCollationName) : FCollationName;
}

void TQdbBaseTable::SetEncryptionMethod(TQdbEncryptionMethod Method) {
  FCryptor.SetEncryptionMethod(Method == temClassic && LevelFeatures(FLevel).ClassicEncryption ? emClassic1 : EncryptionMethodToStored(Method));
}

TQdbEncryptionMethod TQdbBaseTable::GetEncryptionMethod() const {
  return EncryptionMethodToPublic(FCryptor.EncryptionMethod());
}

void TQdbBaseTable::SetFileName(const std::u16string& FileName, bool Found) {
  FFileName = FileName;
  FFileFound = Found;
  FNameOnDisk = Found ? std::u16string(FileNameOf(FileName)) : std::u16string();
  FRedoLogFileName.clear();
  SetStdName(CalcStdTableName(FileName));
}

void TQdbBaseTable::ClearDefinitions() {
  FKeyDefs.Clear();
  FChecks.Clear();
  FForeignKeyDefs.Clear();
  TQdbRelation::ClearDefinitions();
}

int TQdbBaseTable::GetCandidateKeyCount() const { return FKeyDefs.Count(); }

TQdbCandidateKeyDef* TQdbBaseTable::GetCandidateKeyDef(int Index) const {
  return static_cast<TQdbCandidateKeyDef*>(FKeyDefs.GetItem(Index));
}

int32_t TQdbBaseTable::GetConstraintCount() { return FChecks.Count(); }

TQdbCheckDef* TQdbBaseTable::GetConstraint(int32_t Index) {
  return static_cast<TQdbCheckDef*>(FChecks.GetItem(Index));
}

int32_t TQdbBaseTable::GetIntegrityRuleCount() { return FForeignKeyDefs.Count(); }

TQdbForeignKeyDef* TQdbBaseTable::GetIntegrityRule(int32_t Index) {
  return static_cast<TQdbForeignKeyDef*>(FForeignKeyDefs.GetItem(Index));
}

bool TQdbBaseTable::HasRelTable(const std::u16string& RelTableName) {
  for (int16_t c = 1; c <= GetColumnCount(); ++c)
    if (GetDataType(c) == ctRelation && SameText(CalcRelTableFileName(GetFieldName(c)), RelTableName))
      return true;
  return false;
}

TQdbEngineResult TQdbBaseTable::DecodeAccessName(const std::u16string& Access, TQdbSortNo& SortNo) {
  if (SameText(Access, u"Markierung")) {
    SortNo = kMarkOrder;
    return TQdbEngineResult::Success();
  }
  if (SameText(Access, u"Nummer")) {
    SortNo = kRecordNumberOrder;
    return TQdbEngineResult::Success();
  }
  const TQdbEngineResult index = GetIndexNo(Access);
  if (index.Succeeded()) SortNo = TQdbSortNo(index.Value());
  return index;
}

// ===== names =====

std::u16string TQdbBaseTable::GetFullName() { return std::u16string(FileNameOf(FFileName)); }

std::u16string TQdbBaseTable::GetName() { return WithoutExtension(FileNameOf(FFileName)); }

std::u16string TQdbBaseTable::GetPhysicalDirectory(TQdbIndexKind) { return DirectoryOf(FFileName); }

std::u16string TQdbBaseTable::GetMemoFileName() {
  return WithoutExtension(FFileName) + QdbMemoFileExtension(FLevel);
}

std::u16string TQdbBaseTable::GetBlobFileName() {
  return WithoutExtension(FFileName) + QdbBlobFileExtension(FLevel);
}

std::u16string TQdbBaseTable::GetFullTextFileName(const std::u16string& IndexName) {
  return DirectoryOf(FFileName) + GetName() + u"!" + IndexName + std::u16string(LevelFeatures(FLevel).FullTextExtension);
}

bool TQdbBaseTable::IsSingleFileDatabase() const {
  return FServices->DatabaseType() == dbtSingleFile;
}

std::u16string TQdbBaseTable::DatabaseBaseName() const {
  TvnFileSystem* database = FServices->DataFileSystem();
  return database ? WithoutExtension(FileNameOf(database->GetContainerFileName())) : std::u16string();
}

std::u16string TQdbBaseTable::PhysicalDirectory() {
  if (IsSingleFileDatabase() && FServices->LockFileSystem())
    return WithTrailingDelimiter(FServices->LockFileSystem()->BaseDirectory());
  TvnFileSystem* fileSystem = GetFileSystem();
  if (fileSystem == nullptr) fileSystem = FServices->DetermineFileSystem(DirectoryOf(FFileName));
  const std::u16string dir = DirectoryOf(FFileName);
  return WithTrailingDelimiter(fileSystem && !dir.empty() ? fileSystem->ExpandFileName(dir) : dir);
}

std::u16string TQdbBaseTable::NameOnDisk() const {
  return FNameOnDisk.empty() ? WithoutExtension(FileNameOf(FFileName)) : WithoutExtension(FNameOnDisk);
}

std::u16string TQdbBaseTable::GetLockFileBaseName() {
  return PhysicalDirectory() + (IsSingleFileDatabase() ? DatabaseBaseName() + u"!" + GetName() : NameOnDisk());
}

std::u16string TQdbBaseTable::GetRedoLogBaseName() {
  if (!IsSingleFileDatabase()) return PhysicalDirectory() + NameOnDisk();
  if (!DirectoryOf(FFileName).empty()) return WithoutExtension(FFileName);
  return DatabaseBaseName() + u"!" + GetName();
}

std::u16string TQdbBaseTable::GetBlobBaseDir(int16_t) { return PhysicalDirectory(); }

int16_t TQdbBaseTable::LockFileLevel() const { return SameText(ExtensionOf(FFileName), u".qdbt") ? 6 : 5; }

bool TQdbBaseTable::IsRelTableFile() const { return SameText(ExtensionOf(FFileName), u".rel"); }

void TQdbBaseTable::GetLockFileNames(std::vector<std::u16string>& FileList) {
  const std::u16string base = GetLockFileBaseName();
  FileList.push_back(TQdbLockFile::LockFileNameOf(base, LockFileLevel(), IsRelTableFile()));
  FileList.push_back(TQdbLockFile::MoveFileNameOf(base, LockFileLevel(), IsRelTableFile()));
}

std::u16string TQdbBaseTable::GetRedoLogFileName() {
  return TQdbRedoLog::FileNameOf(GetRedoLogBaseName(), FLevel, IsRelFile);
}

// The name is worked out once per open: a statement outside a transaction starts a log each
// time, mostly one that never gets a file.
const std::u16string& TQdbBaseTable::RedoLogName() {
  if (FRedoLogFileName.empty()) FRedoLogFileName = GetRedoLogFileName();
  return FRedoLogFileName;
}

std::unique_ptr<TQdbRedoLog> TQdbBaseTable::NewRedoLog(TvnFileSystem& FileSystem) {
  return std::make_unique<TQdbRedoLog>(FileSystem, RedoLogName(), GetRecordSize());
}

bool TQdbBaseTable::IsSameTableName(const std::u16string& TableName) {
  if (!TQdbRelation::IsSameTableName(TableName)) return false;
  const std::u16string dir = DirectoryOf(TableName);
  if (!dir.empty() && !SameText(dir, DirectoryOf(FFileName))) return false;
  const std::u16string_view ext = ExtensionOf(TableName);
  return ext.empty() || SameText(ext, ExtensionOf(FFileName));
}

TQdbEngineResult TQdbBaseTable::GetBaseField(int16_t AFieldNo, std::u16string& TableName, std::u16string& ColumnName) {
  TableName = StdName();
  ColumnName = GetFieldName(AFieldNo);
  return TQdbEngineResult::Success();
}

void TQdbBaseTable::GetFileNames(std::vector<std::u16string>& FileList) {
  FileList.push_back(FFileName);
  FIndexes.ForEach([&](const TQdbIndexFile& index) { FileList.push_back(index.FileName()); },
                   [&](const IQdbTableFullTextIndex& index) { FileList.push_back(index.FileName()); });
  if (FHasMemo) FileList.push_back(GetMemoFileName());
  if (FHasBlob) FileList.push_back(GetBlobFileName());
}

// ===== state =====

bool TQdbBaseTable::GetActive() { return FDataFile && FDataFile->GetIsOpen(); }

bool TQdbBaseTable::GetReadOnly() {
  return (FRights & (kRightInsert | kRightModify | kRightDelete | kRightIndexes)) == 0;
}

bool TQdbBaseTable::GetExclusive() { return (FRights & kRightExclusive) != 0; }

TQdbEncryption* TQdbBaseTable::GetEncryption() { return FCryptor.Encryption(); }

int16_t TQdbBaseTable::GetLevel() { return FLevel; }

int32_t TQdbBaseTable::GetRecordSize() { return FColumnDefs.GetRecordSize(); }

int32_t TQdbBaseTable::GetRecordCount() { return GetActive() ? FDataFile->GetRecordCount() : 0; }

int32_t TQdbBaseTable::GetCapacity() { return FCapacity; }

int64_t TQdbBaseTable::GetStorageSize() const { return FDataFile ? FDataFile->GetStorageSize() : 0; }

TvnFileSystem* TQdbBaseTable::GetFileSystem() const { return FDataFile ? &FDataFile->FileSystem() : nullptr; }

TvnFileSystem* TQdbBaseTable::TableFileSystem() const {
  TvnFileSystem* fileSystem = GetFileSystem();
  return fileSystem ? fileSystem : FServices->DetermineFileSystem(DirectoryOf(FFileName));
}

TvnFileSystem* TQdbBaseTable::GetIndexFileSystem(TQdbIndexKind) { return TableFileSystem(); }

int16_t TQdbBaseTable::GetLastIndexNo() { return FIndexes.Last(); }

int16_t TQdbBaseTable::GetIndexCount() { return int16_t(FIndexes.Last() + 1); }

TQdbSortDef* TQdbBaseTable::GetNativeSortDef() { return FNativeSortDef.get(); }

bool TQdbBaseTable::UndoPending() const { return FTransaction.UndoPending(); }

bool TQdbBaseTable::UseBPlusDataFile() {
  return FLevel >= 6 && GetColumnCount() > 0 && GetDataType(1) == ctRecordId &&
         GetRecordSize() <= kMaxBPlusRecordSize && GetFieldName(1) == u"_XXX";
}

void TQdbBaseTable::GetUsage(TQdbTableUsage& Usage) {
  if (FLockFile) {
    TMutexHold hold(*this);
    FLockFile->GetLockInfo(Usage);
    return;
  }
  Usage = TQdbTableUsage();
  Usage.UserCount = 1;
}

uint16_t TQdbBaseTable::NetUsers() {
  if (!FLockFile) return 0;
  TQdbTableUsage usage;
  GetUsage(usage);
  return uint16_t(usage.UserCount);
}

int32_t TQdbBaseTable::GetFirstRecordNo() { return GetActive() ? FDataFile->GetFirstRecordNo() : kNoRecord; }
int32_t TQdbBaseTable::GetNextRecordNo(int32_t RecNo) {
  return GetActive() ? FDataFile->GetNextRecordNo(RecNo) : kNoRecord;
}
int32_t TQdbBaseTable::GetPrevRecordNo(int32_t RecNo) {
  return GetActive() ? FDataFile->GetPrevRecordNo(RecNo) : kNoRecord;
}
int32_t TQdbBaseTable::GetLastRecordNo() { return GetActive() ? FDataFile->GetLastRecordNo() : kNoRecord; }

TQdbEngineResult TQdbBaseTable::DoGetLinkString(int32_t RecordId, std::u16string& Str) {
  const TQdbEngineResult recNo = FindRecordId(RecordId);
  if (recNo.Failed()) return recNo;
  if (recNo.Value() == 0) return TQdbEngineCode::RecordNotFound;
  if (const TQdbEngineResult read = ReadRecord(recNo.Value(), FRecBuffer); read.Failed()) return read;
  Str = IndString(FRecBuffer, FIdIndexNo);
  return TQdbEngineResult::Success();
}

// ===== files =====

std::unique_ptr<TQdbClientStorage> TQdbBaseTable::NewClientStorage(TvnFileSystem& FileSystem,
                                                                   const std::u16string& Name, bool Encrypted) {
  auto storage = std::make_unique<TQdbClientStorage>(FPageManager, FileSystem, FServices->SessionHdl(),
                                                     Encrypted ? &FCryptor : nullptr);
  storage->SetName(Name);
  return storage;
}

std::unique_ptr<TQdbDataFile> TQdbBaseTable::MakeDataFile(TvnFileSystem& FileSystem, bool BPlus) {
  auto storage = NewClientStorage(FileSystem, FFileName, false);
  std::unique_ptr<TQdbDataFile> file;
  if (BPlus)
    file = std::make_unique<TQdbBPlusDataFile>(*FServices, std::move(storage));
  else
    file = std::make_unique<TQdbHeapDataFile>(*FServices, std::move(storage));
  file->SetIndexSpecParser([this](const std::u16string& description, const TQdbColumnDefs&, int16_t) {
    std::unique_ptr<TQdbSortDef> def;
    return CalcIndexDefinition(description, true, def).Failed() ? nullptr : std::move(def);
  });
  return file;
}

TQdbEngineResult TQdbBaseTable::NewFile(TvnFileSystem& FileSystem, TQdbNamedDefs& CheckDefs,
                                        TQdbNamedDefs& KeyDefs, TQdbNamedDefs& ForeignKeyDefs) {
  auto adopt = [](TQdbNamedDefs& own, const TQdbNamedDefs& given) {
    for (int i = 0; i < given.Count(); ++i) own.Add(given.GetItem(i)->Clone().release());
  };
  adopt(FChecks, CheckDefs);
  adopt(FKeyDefs, KeyDefs);
  adopt(FForeignKeyDefs, ForeignKeyDefs);
  FColumnDefs.ColumnDefChanged();
  UpdateColumnInfo();
  std::vector<std::u16string> made;
  try {
    FDataFile = MakeDataFile(FileSystem, UseBPlusDataFile());
    if (const TQdbEngineResult result = FDataFile->NewFile(FLevel, FCryptor, FCapacity, FCollationName,
                                                           TQdbTableDefs{nullptr, FColumnDefs, FChecks, FKeyDefs, FForeignKeyDefs});
        result.Failed()) {
      FDataFile.reset();
      return result;
    }
    made.push_back(FFileName);
    FRights = kRightsNewTable;
    SetStdName(CalcStdTableName(FFileName));
    if (FHasMemo) {
      FMemo = std::make_unique<TQdbMemoFile>(NewClientStorage(FileSystem, GetMemoFileName(), false));
      FMemo->SetVersion(FLevel);
      FMemo->SetEncryption(FCryptor.Encryption());
      if (const TQdbEngineResult result = FMemo->NewFile(); result.Failed()) throw EQdbEngine(result.Failure(), {StdName()});
      made.push_back(GetMemoFileName());
    }
    if (FHasBlob) {
      FBlob = std::make_unique<TQdbBlobFile>(NewClientStorage(FileSystem, GetBlobFileName(), false));
      FBlob->SetVersion(FLevel);
      FBlob->SetEncryption(FCryptor.Encryption());
      FBlob->SetBlockSize(FServices->DefBlobBlockSize);
      if (const TQdbEngineResult result = FBlob->NewFile(); result.Failed()) throw EQdbEngine(result.Failure(), {StdName()});
      made.push_back(GetBlobFileName());
    }
    InitNativeSortDef();
    FBaseRelations = RltnIdxSetOf(FRltnIdx);
    FRecBuffer.assign(size_t(GetRecordSize()), 0);
    qdb_rule_naming::Changed();
    // The directory information of the new files is written with this first flush.
    FFlushCounter = kFlushesPerDirectoryUpdate;
    if (Flush(true).Failed()) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {StdName()});
    ActivateUnlock();
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    const TQdbEngineResult result = FServices->RecordFailure(e);
    Undo();
    CloseFiles();
    for (const std::u16string& name : made) FileSystem.DeleteFile(name);
    return result;
  }
}

// ===== opening =====

void TQdbBaseTable::LogInLockFile() {
  if ((FRights & (kRightExclusive | kRightNoLockFile)) != 0) return;
  if (FServices->StationId == 0) throw EQdbEngine(TQdbEngineCode::InvalidConnectionId);
  if (FServices->StationName.empty()) FServices->StationName = Format(u"Conn%d", {Random(999) + 1});
  TvnFileSystem* lockFileSystem = FServices->LockFileSystem();
  if (lockFileSystem == nullptr) throw EQdbEngine(TQdbEngineCode::NoWriteAccess, {FFileName});
  auto lockFile = std::make_unique<TQdbLockFile>(*lockFileSystem);
  lockFile->SetSessionId(FServices->StationId);
  lockFile->SetSessionName(FServices->StationName);
  // A sweep runs inside a lock-file call; the logs of the sessions it freed are looked at
  // once that call has returned and the table's counts are its own again.
  lockFile->OnHijack = [this](TQdbLockFile&) { FTransaction.ExpectSweptLogs(); };
  // The open reads the table under the read level next (BeginRead): taken with the log-in
  // where it is free, it costs the lock file no round of its own.
  const std::u16string base = GetLockFileBaseName();
  const bool asWritten = !MayBeInOtherCase(
      *lockFileSystem, TQdbLockFile::LockFileNameOf(base, LockFileLevel(), IsRelTableFile()));
  lockFile->LogIn(base, LockFileLevel(), IsRelTableFile(), true, asWritten);
  FLockFile = std::move(lockFile);
  FLockFileMembership = std::make_unique<TLockFileMembership>(FLockFile->LockFileNameOnDisk(), *this);
}

bool TQdbBaseTable::MayBeInOtherCase(TvnFileSystem& FileSystem, const std::u16string& FileName) {
  return FNameOnDisk.empty() || FCatalog == nullptr || FCatalog->MayBeInOtherCase(FileSystem.ExpandFileName(FileName));
}

bool TQdbBaseTable::LocateDataFile(TvnFileSystem& FileSystem) {
  FRedoLogFileName.clear();
  FNameOnDisk.clear();
  if (FileSystem.FileExistsAsWritten(FFileName)) {
    FNameOnDisk = FileNameOf(FFileName);
    return true;
  }
  TvnFindFileRec found;
  const bool exists = FileSystem.FindFirstFile(FFileName, 0, found) && (found.Attr & faDirectory) == 0;
  if (exists) FNameOnDisk = found.Name;
  FileSystem.FindFileClose(found);
  return exists;
}

void TQdbBaseTable::LogOutLockFile() {
  FLockFileMembership.reset();
  if (!FLockFile) return;
  std::unique_ptr<TQdbLockFile> lockFile = std::move(FLockFile);
  lockFile->LogOut();
}

void TQdbBaseTable::OpenDataFile(TvnFileSystem& FileSystem) {
  bool bplus = false;
  try {
    // The magic number tells which kind of data file to make. The view that read it stays
    // open until the data file has opened the storage too: that open then finds the file
    // open already instead of looking it up and opening it a second time. Its page size is
    // the one the data file opens with, which the first opener of a storage decides. An
    // exclusive storage admits one view at a time: its probe closes first. The magic is read
    // through the cache: the data file's open reads its header from the same page next.
    auto probe = NewClientStorage(FileSystem, FFileName, false);
    probe->SetPageSize(TQdbDataFile::kPageSize);
    probe->Open(GetReadOnly(), GetExclusive());
    {
      const std::unique_ptr<TQdbStoragePageSite> first = probe->ReadPage(0);
      const std::span<const uint8_t> page = first->Memory();
      if (page.size() < sizeof(uint32_t)) throw Exception(u"no magic number");
      bplus = TvnMemory::ReadUInt32(page, 0) == TQdbBPlusDataFile::kMagic;
    }
    if (GetExclusive()) probe->Close();
    FDataFile = MakeDataFile(FileSystem, bplus);
    FColumnDefs.Clear();
    FDataFile->Open(GetReadOnly(), GetExclusive(), FCryptor, FCapacity, FCollationName,
                    TQdbTableDefs{nullptr, FColumnDefs, FChecks, FKeyDefs, FForeignKeyDefs});
    probe->Close();
  } catch (const EQdbPMStorageAccessDenied&) {
    throw EQdbEngine(TQdbEngineCode::NoWriteAccess, {FFileName});
  } catch (const EQdbPMStorageNotFound&) {
    throw EQdbEngine(TQdbEngineCode::FileNotFoundOrAccessDenied, {FFileName});
  } catch (const EQdbEngine&) {
    throw;
  } catch (const Exception&) {
    throw EQdbEngine(TQdbEngineCode::CannotOpenFile, {FFileName});
  }
}

void TQdbBaseTable::OpenBlockedFiles(TvnFileSystem& FileSystem, bool Force) {
  // A file that cannot be opened is left out with Force; else the open fails (the files
  // opened so far are closed with the table).
  auto open = [&](auto& file, const std::u16string& name, int16_t code) {
    using TFile = typename std::remove_reference_t<decltype(file)>::element_type;
    file = std::make_unique<TFile>(NewClientStorage(FileSystem, name, false));
    file->SetVersion(FLevel);
    file->SetEncryption(FCryptor.Encryption());
    if (file->Open(GetReadOnly(), GetExclusive()).Succeeded()) return;
    file.reset();
    if (!Force) throw EQdbEngine(code, {name});
  };
  if (FHasMemo) open(FMemo, GetMemoFileName(), 31);
  if (FHasBlob) open(FBlob, GetBlobFileName(), 111);
}

TQdbEngineResult TQdbBaseTable::DoOpen(bool Force) {
  TvnFileSystem* fileSystem = FServices->DetermineFileSystem(DirectoryOf(FFileName));
  // A missing file fails before the lock file is joined (or made). Where the caller found the
  // file as written just now the look is not repeated: a file removed since fails the data
  // file's open, with the same error, and the log-in is undone.
  const bool found = std::exchange(FFileFound, false);
  if (fileSystem == nullptr || (!found && !LocateDataFile(*fileSystem)))
    return FServices->RecordFailure(TQdbEngineCode::FileNotFoundOrAccessDenied, {FFileName});
  try {
    LogInLockFile();
  } catch (const EQdbEngine& e) {
    FLockFile.reset();
    return FServices->RecordFailure(e);
  }
  FChecks.Clear();
  FForeignKeyDefs.Clear();
  TMutexHold hold(*this);
  TQdbEngineResult result = TQdbEngineResult::Success();
  try {
    if (BeginRead(true).Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
    try {
      OpenDataFile(*fileSystem);
      FLevel = FDataFile->Version();
      const std::u16string_view ext = ExtensionOf(FFileName);
      IsRelFile = LevelFeatures(FLevel).NamedRelationTables ? FileNameOf(FFileName).find(u"!rel_") != std::u16string_view::npos
                                                             : SameText(ext, u".rel");
      InitNativeSortDef();
      FBaseRelations = RltnIdxSetOf(FRltnIdx);
      FRecBuffer.assign(size_t(GetRecordSize()), 0);
      CheckFirstRecord();
      OpenBlockedFiles(*fileSystem, Force);
    } catch (...) {
      EndRead();
      AdjustTableLock();
      throw;
    }
    EndRead();
    // While the session prepares a statement, the read level stays held for the statement,
    // which reads the table next in the same call: it is not given back and taken again in
    // the lock file. A log found is then looked at under it. The level is given back as at
    // any other open where an undo took the write level, or where another session waits for
    // the table: it would wait for the statement too.
    const bool keep = FLockFile && FServices->KeepsOpenReads();
    if (!keep) AdjustTableLock();
    OpenRedoLog(true);
    if (keep && FUnlockAction == tltRead && !FLockFile->OthersWaitingHint())
      SetOpenReadKept(true);
    else
      AdjustTableLock();
    ActivateUnlock();
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    result = FServices->RecordFailure(e);
  } catch (const Exception& e) {
    // A file system's own failure (a file it refuses to write) ends the open as cleanly: a
    // table left logged in to its lock file would keep its slot until the process ends.
    result = FServices->RecordFailure(TQdbEngineCode::Exception, {e.Message()});
  }
  try {
    AdjustTableLock();
  } catch (const Exception&) {
    // The open fails with its first error.
  }
  CloseFiles();
  LogOutLockFile();
  return result;
}

void TQdbBaseTable::CheckFirstRecord() {
  if (GetRecordCount() == 0) return;
  auto plausible = [&]() {
    const int32_t first = FDataFile->GetFirstRecordNo();
    if (first <= 0 || FDataFile->ReadRecord(first, FRecBuffer).Failed()) return false;
    for (int16_t c = 1; c <= GetColumnCount(); ++c) {
      switch (GetDataType(c)) {
        case ctString:
        case ctWideString: {
          // A stored length beyond the field raises; one beyond the column's length is false.
          size_t length = 0;
          if (GetDataType(c) == ctString) {
            std::string text;
            GetAnsiString(FRecBuffer, c, text);
            length = text.size();
          } else {
            std::u16string text;
            GetWideString(FRecBuffer, c, text);
            length = text.size();
          }
          const auto* column = dynamic_cast<const TQdbTextColumnDef*>(GetColumnDef(c));
          if (column && int32_t(length) > column->GetMaxLen()) return false;
          break;
        }
        case ctEnum: {
          int32_t value = 0;
          GetInt32(FRecBuffer, c, value);
          const auto* column = dynamic_cast<const TQdbEnumColumnDef*>(GetColumnDef(c));
          if (value < 0 || (column && value > EnumItemCount(*column))) return false;
          break;
        }
        case ctRecordId:
        case ctLink: {
          int32_t value = 0;
          GetLink(FRecBuffer, c, value);
          if (value < 0) return false;
          break;
        }
        case ctTime: {
          int64_t ticks = 0;
          GetTicks(FRecBuffer, c, ticks);
          if (ticks < 0) return false;
          break;
        }
        case ctDateTime: {
          TQdbTimeStamp stamp{};
          GetTimeStamp(FRecBuffer, c, stamp);
          if (stamp.Date < 0 || stamp.Time < 0) return false;
          break;
        }
        default:
          break;
      }
    }
    return true;
  };
  // Noise in the first record of a table that encrypts its records means the wrong key. A
  // table that stores them plain is damaged instead, and is reported so with the reason.
  bool ok;
  std::u16string reason = u"its first record makes no sense";
  try {
    ok = plausible();
  } catch (const Exception& e) {
    ok = false;
    reason = e.Message();
  }
  if (ok) return;
  if (FCryptor.EncryptionMethod() != emNone) throw EQdbEngine(TQdbEngineCode::InvalidCredentials);
  throw EQdbEngine::CreateMsg(134, Format(u"Table file \"%s\" is damaged: %s", {FormatArg(FFileName), FormatArg(reason)}));
}

void TQdbBaseTable::InitNativeSortDef() {
  UpdateColumnInfo();
  FNativeSortDef = std::make_unique<TQdbSortDef>(u"Table_Default");
  // Records of a B+ data file run in the order of their record ids.
  if (FDataFile && FDataFile->GetCanDelete() && HasRecordId()) {
    FNativeSortDef->AddLevel(TQdbSortItem{uint8_t(ctRecordId), FRecordIdFieldNo, 4, false});
    FNativeSortDef->FSize = CalcIndexItemSize(*FNativeSortDef, FLevel);
  }
}

bool TQdbBaseTable::MayUndoFoundLog() {
  if (FTransaction.Running()) return false;
  // A compound file keeps no share modes: the log of a running transaction of another
  // session opens as well as a dead session's. Only a session alone with the table may
  // undo; a table without a lock file, only when it is open exclusively.
  TvnFileSystem* fileSystem = GetFileSystem();
  if (fileSystem && !fileSystem->SupportsExclusiveFiles()) return AloneWithTable();
  return true;
}

bool TQdbBaseTable::AloneWithTable() { return FLockFile ? FLockFile->SessionCount() <= 1 : GetExclusive(); }

void TQdbBaseTable::OpenRedoLog(bool Opening) {
  FTransaction.SweptLogsSeen();
  if (!GetActive() || !MayUndoFoundLog()) return;
  if (!FTransaction.HasLog()) {
    TvnFileSystem& fileSystem = *GetFileSystem();
    std::unique_ptr<TQdbRedoLog> log = NewRedoLog(fileSystem);
    // No log, no transaction to undo. Asked first because opening a missing log answers as
    // one without its header does, and removing a log that is not there still writes (a
    // database open for reading refuses that). A log of a session that was writing when the
    // catalogue listed the folder, or since, has the name as written: the name on disk of the
    // data file, after which every session names it. So only one left by a session that
    // spelled it otherwise, before the listing, needs a look in every letter case. A sweep's
    // log is looked for in any case all the same.
    const bool asWritten = Opening && !MayBeInOtherCase(fileSystem, log->FileName());
    if (!(asWritten ? fileSystem.FileExistsAsWritten(log->FileName()) : fileSystem.FileExists(log->FileName()))) return;
    const TQdbRedoLogOpening opened = log->Open();
    // A log without its header (its creator was killed before writing it) holds nothing to
    // undo; left in place it would pass for another session's transaction. With no other
    // session on the table nobody can be writing it. A table open for reading leaves it.
    if (opened == TQdbRedoLogOpening::Headerless && !GetReadOnly() && AloneWithTable()) log->Erase();
    if (opened != TQdbRedoLogOpening::Opened) return;
    FTransaction.Adopt(std::move(log));
    // The log's writer may have written pages of its transaction (a full cache spills them)
    // that this process's cache has not seen: the undo starts from the files.
    if (FDataFile && FDataFile->GetIsOpen() && FDataFile->Invalidate().Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
    FIndexes.ForEachOpen([](auto& index) { index.Update(); });
    if (FMemo) FMemo->Update();
    if (FBlob) FBlob->Update();
  }
  const TQdbIsolationLevel isolation = FServices->GetIsolationLevel();
  FServices->SetIsolationLevel(tilNone);
  try {
    UndoModifications();
  } catch (...) {
    FServices->SetIsolationLevel(isolation);
    throw;
  }
  FServices->SetIsolationLevel(isolation);
}

// ===== set-up =====

TQdbIndexNo TQdbBaseTable::FindOrInitIndex(const std::u16string& Name, const TQdbSortDef& Def) {
  TQdbIndexNo slot = FindIndexSlot(Name);
  // Another automatic index over the same order serves (a primary key over the record id's
  // columns is its id index too). A user index never stands in: the automatic index keeps
  // a file of its own, which a user index in its place would leave unmaintained, and user
  // indexes are not opened to set a table up.
  for (TQdbIndexNo i = 0; slot < 0 && i <= GetLastIndexNo(); ++i) {
    const TQdbIndexFile* index = GetIndexFile(i);
    bool reverse = false;
    if (index && index->IsAutomatic() && !index->IsLost && index->IndexDef() &&
        index->IndexDef()->Covers(Def, false, reverse))
      slot = i;
  }
  if (slot >= 0) return slot;
  const TQdbEngineResult made = InitIndex(Name, Def);
  if (made.Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
  return TQdbIndexNo(made.Value());
}

std::unique_ptr<TQdbSortDef> TQdbBaseTable::ColumnsIndexDef(TQdbRelation& Relation, const std::u16string& Columns,
                                                            bool Unique) {
  std::unique_ptr<TQdbSortDef> def;
  if (Relation.CalcIndexDefinition(Columns, Unique, def).Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
  return def;
}

void TQdbBaseTable::InitSystemIndexes(TQdbNamedDefs& KeyDefs) {
  FPrimIndexNo = FInrIndexNo = FIdIndexNo = -1;
  for (int i = 0; i < KeyDefs.Count(); ++i) {
    auto* key = static_cast<TQdbCandidateKeyDef*>(KeyDefs.GetItem(i));
    if (key->Name().empty()) key->SetName(key->IsPrimary() ? u"sys_Primary" : Format(u"sys_Unique%d", {i}));
    if (!key->IndexDef) key->IndexDef = ColumnsIndexDef(*this, key->GetColumnNamesStr(), true);
    key->IndexDef->SetName(key->Name());
    const TQdbIndexNo slot = FindOrInitIndex(key->Name(), *key->IndexDef);
    if (key->IsPrimary()) {
      FPrimIndexNo = slot;
      GetIndexFile(slot)->SetPrimary(true);
    } else {
      GetIndexFile(slot)->SetUnique(true);
    }
  }
  if (HasRecordId()) {
    if (auto inr = CreateSysIndexDef(-1)) FInrIndexNo = FindOrInitIndex(GetSysIndexName(-1), *inr);
    if (auto id = CreateSysIndexDef(-2))
      FIdIndexNo = FindOrInitIndex(GetSysIndexName(-2), *id);
    else
      FIdIndexNo = FPrimIndexNo >= 0 ? FPrimIndexNo : FInrIndexNo;
  }
  for (int n = 1; n <= 9; ++n) {
    auto def = CreateSysIndexDef(n);
    if (!def) break;
    FindOrInitIndex(GetSysIndexName(n), *def);
  }
  for (int i = 0; i < GetIntegrityRuleCount(); ++i) {
    TQdbForeignKeyDef& key = *GetIntegrityRule(i);
    auto def = ColumnsIndexDef(*this, key.ColumnNamesStr(), false);
    def->SetName(u"sys_FK" + key.Name());
    FindOrInitIndex(def->Name(), *def);
  }
}

void TQdbBaseTable::RegisterStoredIndexes() {
  std::vector<std::u16string>& names = FDataFile->IndexNames();
  for (std::u16string& name : names) {
    const std::u16string_view ext = ExtensionOf(name);
    if (SameText(ext, u".ift") || SameText(ext, u".qdbf")) {
      const std::u16string indexName = WithoutExtension(name);
      if (FIndexes.FindFullText(indexName) == 0) AddFullTextIndexEntry(indexName);
      continue;
    }
    const TQdbIndexKind kind = GetIndexKind(name);
    if ((kind != tikUser && kind != tikTemporary) || FindIndexSlot(name) >= 0) continue;
    name = StripIndexExtension(name);
    if (InitIndex(name, TQdbSortDef(name)).Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
  }
}

void TQdbBaseTable::SetupForeignKey(TQdbForeignKeyDef& Key) {
  bool reverse = false;
  TQdbIndexFindOptions noReverse;
  noReverse.set(tifoNoReverse);
  auto childDef = ColumnsIndexDef(*this, Key.ColumnNamesStr(), false);
  TQdbSortNo child = FindIndex(*childDef, noReverse, reverse);
  if (child < 0 && CreateIndex(u"IR_" + Key.Name(), Key.ColumnNamesStr(), false, 0, nullptr).Succeeded())
    child = FindIndex(*childDef, noReverse, reverse);
  if (child < 0) throw EQdbEngine(TQdbEngineCode::NoSuitableIndex, {Key.ColumnNamesStr()});
  TQdbRltnIdx parent = FCatalog ? FCatalog->FindRelation(Key.ParentTableName()) : 0;
  if (parent <= 0 && FCatalog) {
    const TQdbEngineResult opened = FCatalog->OpenRelation(Key.ParentTableName(), FRights);
    parent = opened.Succeeded() ? TQdbRltnIdx(opened.Value()) : 0;
  }
  TQdbRelation* parentRelation = parent > 0 && FCatalog ? FCatalog->GetRelation(parent) : nullptr;
  if (parentRelation == nullptr) throw EQdbEngine(TQdbEngineCode::ParentTableNotFound, {Key.ParentTableName()});
  auto parentDef = ColumnsIndexDef(*parentRelation, Key.ParentColumnNamesStr(), false);
  const TQdbSortNo parentIndex = parentRelation->FindIndex(*parentDef, noReverse, reverse);
  if (parentIndex < 0)
    throw EQdbEngine(TQdbEngineCode::NoSuitableIndex, {Key.ParentTableName() + u"." + Key.ParentColumnNamesStr()});
  Key.SetChildIndexNo(child);
  Key.SetParentRltnIdx(parent);
  Key.SetParentIndexNo(parentIndex);
  qdb_rule_naming::Changed();
}

TQdbEngineResult TQdbBaseTable::Setup(bool Force) {
  try {
    if (TQdbRelation::Setup(Force).Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
    for (int i = 0; i < FKeyDefs.Count(); ++i) {
      auto* key = static_cast<TQdbCandidateKeyDef*>(FKeyDefs.GetItem(i));
      key->IndexDef = ColumnsIndexDef(*this, key->GetColumnNamesStr(), true);
    }
    RegisterStoredIndexes();
    InitSystemIndexes(FKeyDefs);
    // Index files open at their first use (TQdbRelation::OpenIndex, which builds a missing
    // automatic index again; every record change opens them all first). Forced, the
    // automatic ones are opened now: an id index that cannot be had gives way to the inr
    // index.
    for (int16_t i = GetFirstIndexNo(); Force && i <= GetLastIndexNo(); ++i) {
      TQdbIndexFile* index = GetIndexFile(i);
      if (index == nullptr || !index->IsAutomatic() || index->IsOpen) continue;
      if (OpenIndex(i).Succeeded()) continue;
      if (i == FIdIndexNo) {
        FIdIndexNo = FInrIndexNo;
        continue;
      }
      throw EQdbEngine(TQdbEngineCode::NonCritical);
    }
    if (!Force)
      for (int i = 0; i < GetIntegrityRuleCount(); ++i) SetupForeignKey(*GetIntegrityRule(i));
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    return FServices->RecordFailure(e);
  }
}

TQdbEngineResult TQdbBaseTable::OpenForTranslate() {
  const TQdbEngineResult result = TQdbRelation::OpenForTranslate();
  InitNativeSortDef();
  return result;
}

TQdbEngineResult TQdbBaseTable::CloseForTranslate() { return TQdbRelation::CloseForTranslate(); }

// ===== closing =====

void TQdbBaseTable::CloseFiles() {
  // Changes of a running transaction that could not be written with their log are dropped
  // with it: closing writes no change that its log in the file does not undo.
  // The undo writes the bytes the journal committed for the files first; when that fails (a
  // full disk) the close drops the changed tiles with the storages all the same, without
  // writing them, and leaves the committed bytes to the journal's replay.
  if (FTransaction.HasTail()) {
    try {
      Undo();
    } catch (const Exception&) {
    }
    FTransaction.DropTail();
  }
  if (FMemo) FMemo->Close();
  FMemo.reset();
  if (FBlob) FBlob->Close();
  FBlob.reset();
  EntladeIndex();
  if (FDataFile) FDataFile->Close();
  FDataFile.reset();
  FTransaction.Close();
  FRedoLogFileName.clear();
  qdb_rule_naming::Changed();
}

TQdbEngineResult TQdbBaseTable::DoClose() {
  const bool active = GetActive();
  // A statement outside a transaction whose write level its caller still holds ends with the
  // close as that level's end would end it: its pages and the removal of its log in one
  // write-back, or undone when that write fails. Written without the log's removal, the next
  // open would undo what the close wrote.
  TQdbEngineResult statement = TQdbEngineResult::Success();
  if (active && FServices->GetIsolationLevel() == tilNone && FTransaction.Committable()) {
    FWriteBackDue = false;
    statement = WriteBackStatement();
  }
  if (active && (GetReadOnly() || BeginExclusive().Succeeded())) {
    DropTempIndexes();
    if (!GetReadOnly()) {
      FDataFile->Truncate();
      EndExclusive();
    }
  }
  TQdbEngineResult result = statement;
  if (active) {
    TMutexHold hold(*this);
    DeactivateUnlock();
    try {
      AdjustTableLock();
      while (FEditLocks > 0) EndEdit(FLockFile ? FLockFile->GetLockedRecord() : 0);
      while (FExclusiveLocks > 0) EndExclusive();
      // Locks kept for a transaction end with the table.
      FReadLocks = FUpgradeLocks = FWriteLocks = 0;
      AdjustTableLock();
    } catch (const EQdbEngine& e) {
      result = FServices->RecordFailure(e);
    }
    if (FWriteError.Failed() && result.Succeeded()) result = FServices->RecordFailure(FWriteError.Failure(), {StdName()});
  }
  CloseFiles();
  try {
    LogOutLockFile();
  } catch (const EQdbEngine& e) {
    if (result.Succeeded()) result = FServices->RecordFailure(e);
  }
  FCryptor.Reset();
  FWriteError = TQdbEngineResult::Success();
  FUnlockAction = tltNone;
  return result;
}

// ===== renaming =====

TQdbEngineResult TQdbBaseTable::Rename(const std::u16string& NewName) {
  if (!GetActive()) return FServices->RecordFailure(TQdbEngineCode::FileNotFoundOrAccessDenied, {FFileName});
  // No other session may have the files open while they change their names; the exclusive
  // lock ends with the close below.
  if (const TQdbEngineResult exclusive = BeginExclusive(); exclusive.Failed()) return exclusive;
  TvnFileSystem& fileSystem = *GetFileSystem();
  const std::u16string oldFileName = FFileName;
  const std::vector<std::u16string> oldIndexNames = FDataFile->IndexNames();
  const std::u16string newFileName = DirectoryOf(FFileName) + NewName + std::u16string(ExtensionOf(FFileName));
  // Old and new names of every file; the index files take their new names at once.
  std::vector<std::pair<std::u16string, std::u16string>> renames;
  const std::u16string oldMemo = GetMemoFileName(), oldBlob = GetBlobFileName();
  FFileName = newFileName;
  renames.emplace_back(oldFileName, newFileName);
  if (FHasMemo) renames.emplace_back(oldMemo, GetMemoFileName());
  if (FHasBlob) renames.emplace_back(oldBlob, GetBlobFileName());
  FIndexes.ForEach(
      [&](TQdbIndexFile& index) {
        std::u16string name = index.Name();
        if (index.Kind() == tikTemporary)
          name = CalcTempIndexName(TempIndexNumber(name));
        else if (index.IsAutomatic() && SysIndexNameToNo(name) != kNoSysIndex)
          name = GetSysIndexName(SysIndexNameToNo(name));
        renames.emplace_back(index.FileName(), CalcIndexFileName(name));
        index.SetName(name);
        index.SetFileName(renames.back().second);
      },
      [&](IQdbTableFullTextIndex& index) {
        renames.emplace_back(index.FileName(), GetFullTextFileName(index.Name()));
        index.SetFileName(renames.back().second);
      });
  TQdbEngineResult result = WriteIndNames();
  FFlushCounter = kFlushesPerDirectoryUpdate;
  if (result.Succeeded() && Flush(true).Failed())
    result = FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {StdName()});
  FFileName = oldFileName;
  if (const TQdbEngineResult closed = Close(); result.Succeeded()) result = closed;

  // Renamed up to the first failure, which undoes the renames done.
  TQdbEngineResult failure = TQdbEngineResult::Success();
  std::u16string failedName;
  size_t done = 0;
  for (; result.Succeeded() && done < renames.size(); ++done) {
    const auto& [from, to] = renames[done];
    if (from == to || !fileSystem.FileExists(from)) continue;
    if (fileSystem.FileExists(to)) {
      failure = TQdbEngineCode::FileOrDirectoryExists;
      failedName = to;
    } else if (!fileSystem.RenameFile(from, to)) {
      failure = TQdbEngineCode::ErrorWritingFile;
      failedName = from;
    }
    if (failure.Failed()) break;
  }
  if (result.Succeeded() && failure.Succeeded()) {
    SetFileName(newFileName);
    if (const TQdbEngineResult opened = Open(false); opened.Failed()) return opened;
    return Setup(false);
  }
  while (done-- > 0)
    if (renames[done].first != renames[done].second) fileSystem.RenameFile(renames[done].second, renames[done].first);
  SetFileName(oldFileName);
  // The data file was closed holding the new index names: the old ones go back.
  if (Open(false).Succeeded() && FDataFile->IndexNames() != oldIndexNames) {
    FDataFile->IndexNames() = oldIndexNames;
    FDataFile->WriteIndexNames();
    Close();
    Open(false);
  }
  if (GetActive()) Setup(false);
  if (failure.Succeeded()) return result;
  return FServices->RecordFailure(failure.Failure(), {failedName});
}
