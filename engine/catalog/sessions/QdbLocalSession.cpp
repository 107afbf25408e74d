#include "engine/catalog/sessions/QdbLocalSession.h"

#include <exception>
#include <utility>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/cursors/QdbCursorTable.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnUtils.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/File.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/Unicode.h"

using namespace catalog_paths;

namespace {

constexpr int32_t kCompoundTileSize = 8192;
constexpr int32_t kMaxStationId = 2147483647;

// The file system registered in the page cache under Name, registering the one Make gives
// when there is none; one reference more.
template <class Make>
TvnFileSystem* AcquireFileSystem(TQdbPageManager& Pages, const std::u16string& Name, Make make) {
  if (TvnFileSystem* registered = Pages.GetFileSystem(Name)) return registered;
  Pages.AddFileSystem(Name, make());
  return Pages.GetFileSystem(Name);
}

std::unique_ptr<TvnFileSystem> OSFileSystemAt(const std::u16string& Folder) {
  auto fileSystem = std::make_unique<TvnOSFileSystem>();
  fileSystem->SetBaseDirectory(Folder);
  return fileSystem;
}

}  // namespace

TQdbLocalSession::TQdbLocalSession() = default;

TQdbLocalSession::~TQdbLocalSession() {
  if (FServices) Uninitialize();
}

bool TQdbLocalSession::GetIsOpen() { return FServices && FServices->DataFileSystem() != nullptr; }

// ----- set-up -----

TQdbInterfaceResult TQdbLocalSession::Initialize(int16_t SessionHdl) {
  SetConnectionId(-1);
  FHandle = SessionHdl;
  FServices = std::make_unique<TQdbServices>(SessionHdl);
  FServices->OnCreateCalculation = [this](TQdbExpressionSyntax kind, std::u16string_view source) {
    return CreateCalculation(kind, source);
  };
  FServices->OnCreateCondition = [this](TQdbExpressionSyntax kind, std::u16string_view source) {
    return CreateCondition(kind, source);
  };
  int32_t station = 0;
  while (station == 0) station = Random(kMaxStationId);
  FServices->StationId = station;
  FServices->StationName = Format(u"%d", {station});
  SetConnectionId(station);
  FServices->SetLogLevel(0);
  TQdbLanguageServices& language = LanguageServices();
  FProgram = language.CreateProgram();
  FMachine = language.CreateMachine();
  FCompiler = language.CreateCompiler(nullptr);
  FInterpreter = language.CreateInterpreter();
  // Ctrl+U stops a long compile or run of this session's engine language too.
  FCompiler->SetSessionBreak([this] { return FCtrlU; });
  FInterpreter->SetSessionBreak([this] { return FCtrlU; });
  FTableFactory = std::make_unique<TQdbBaseTableFactory>(GetPageManager());
  FCatalog = std::make_unique<TQdbCatalog>(*FServices, *FTableFactory, GetPageManager());
  FOperations = std::make_unique<TQdbCatalogOperations>(*FCatalog);
  FCatalog->SetTableOperations(FOperations.get());
  FServices->OnFindRltnIdx = [this](std::u16string_view name) { return FCatalog->FindRltnIdx(std::u16string(name)); };
  FServices->OnCalcRltnHdl = [this](TQdbRltnIdx index) { return FCatalog->CalcRltnHdl(index); };
  return TQdbInterfaceResult::Success();
}

void TQdbLocalSession::Uninitialize() {
  if (!FServices) return;
  // A set-up that failed part way (no language layer) has no catalogue to close.
  if (FCatalog) CloseDb();
  FInterpreter.reset();
  FCompiler.reset();
  FProgram.reset();
  FMachine.reset();
  // The catalogue may still call its operations while it goes.
  FCatalog.reset();
  FOperations.reset();
  FTableFactory.reset();
  FServices.reset();
}

std::unique_ptr<TQdbCalculation> TQdbLocalSession::CreateCalculation(TQdbExpressionSyntax Kind,
                                                                     std::u16string_view Source) {
  if (!FDbContext || !FDbEnvironment)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"calculations without an open database");
  if (Kind == tesQarnuPL)
    return LanguageServices().CreateQplCalculation(Source, *FInterpreter, *FCompiler, *FDbContext, *FDbEnvironment);
  if (Kind == tesQarnuSQL) return LanguageServices().CreateSqlCalculation(Source, *FDbContext, *FDbEnvironment);
  return nullptr;
}

std::unique_ptr<TQdbCondition> TQdbLocalSession::CreateCondition(TQdbExpressionSyntax Kind, std::u16string_view Source) {
  if (!FDbContext || !FDbEnvironment)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"conditions without an open database");
  if (Kind == tesQarnuPL)
    return LanguageServices().CreateQplCondition(Source, *FInterpreter, *FCompiler, *FDbContext, *FDbEnvironment);
  if (Kind == tesQarnuSQL) return LanguageServices().CreateSqlCondition(Source, *FDbContext, *FDbEnvironment);
  return nullptr;
}

// ----- opening and closing -----

TQdbEngineResult TQdbLocalSession::OpenDb() {
  TQdbDatabaseLocation database;
  if (!ResolveDatabaseLocation(FCatalog->Location, database))
    return Fail(TQdbEngineCode::FileNotFoundOrAccessDenied, {FCatalog->Location});
  FCatalog->Location = database.Path;
  const bool singleFile = database.Type == dbtSingleFile;
  TQdbPageManager& pages = GetPageManager();
  FOSFileSystem = AcquireFileSystem(pages, singleFile ? std::u16string() : database.Path,
                                    [&] { return OSFileSystemAt(singleFile ? std::u16string() : database.Path); });
  FServices->SetOSFileSystem(FOSFileSystem);
  if (singleFile) {
    FDataFileSystem = pages.GetFileSystem(database.Path);
    if (FDataFileSystem && FCatalog->Exclusive) {
      CloseServices();
      return Fail(TQdbEngineCode::FileInUse, {});
    }
    if (FDataFileSystem == nullptr) {
      // A database file nobody may write is opened for reading: every change is then refused
      // as the tables' missing write permission, instead of the whole database as not found.
      const uint32_t attributes = os::GetFileAttributes(Utf16ToUtf8(database.Path));
      if (attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_READONLY) != 0)
        FCatalog->ReadOnly = true;
      auto compound = std::make_unique<TvnCompoundFileIntf>();
      compound->SetFileName(database.Path);
      compound->SetReadOnly(FCatalog->ReadOnly);
      compound->SetExclusive(FCatalog->Exclusive);
      // Its commits go in place from the size the page cache's own write-backs would.
      compound->SetInPlaceBytes(TQdbJournal::InPlaceThreshold(int64_t(FCatalog->CacheSize) * 1024));
      try {
        compound->Open();
      } catch (const Exception&) {
        CloseServices();
        return Fail(TQdbEngineCode::FileNotFoundOrAccessDenied, {database.Path});
      }
      FDataFileSystem = AcquireFileSystem(pages, database.Path, [&] { return std::move(compound); });
    }
    // A database file open for reading (for every session: they share its view): behind the
    // missing rights the page cache refuses any write-back of it.
    if (const auto* compound = dynamic_cast<const TvnCompoundFileIntf*>(FDataFileSystem); compound && compound->ReadOnly())
      pages.SetReadOnly(*FDataFileSystem, {});
    FServices->SetLockFileSystem(OSFileSystemAt(ExtractDirectory(database.Path)));
  } else {
    FDataFileSystem = pages.GetFileSystem(database.Path);
    FServices->SetLockFileSystem(OSFileSystemAt(database.Path));
    // A control file that cannot be written is no reason to refuse the database.
    EnsureControlFile(database.Path);
    if (const TQdbEngineResult journaled = AttachJournal(database.Path); journaled.Failed()) {
      CloseServices();
      return journaled;
    }
  }
  FServices->SetDatabaseType(database.Type);
  FServices->LendDataFileSystem(FDataFileSystem);

  try {
    TQdbLanguageServices& language = LanguageServices();
    FDbEnvironment = language.CreateDbEnvironment(language.GetQplLibrary(), *FCatalog);
    FDbContext = language.CreateContext(language.GetQplLibrary(), &FCatalog->AccessorSet());
    FCatalog->Open();
  } catch (const EQdbEngine& e) {
    const TQdbEngineResult failed = FServices->RecordFailure(e);
    FDbContext.reset();
    FDbEnvironment.reset();
    CloseServices();
    return failed;
  }
  return TQdbEngineResult::Success();
}

namespace {

// Runs one step of closing a database so that the steps after it run too. A step that
// raises, or answers a negative result (its error recorded by itself), makes Result
// NonCritical; the first failure's error stays the session's last error.
template <class Step>
void CloseStep(TQdbServices& Services, TQdbEngineResult& Result, Step&& DoStep) noexcept {
  const bool first = Result.Succeeded();
  try {
    if (DoStep() >= 0) return;
  } catch (...) {
    if (first) {
      try {
        throw;
      } catch (const EQdbEngine& e) {
        Services.SetLastError(e);
      } catch (const Exception& e) {
        Services.SetLastError(TQdbEngineCode::Exception, e.Message());
      } catch (...) {
        Services.SetLastError(TQdbEngineCode::Exception, u"an exception of unknown kind");
      }
    }
  }
  Result = TQdbEngineCode::NonCritical;
}

// Whether the file holds a write-back (read without opening it for writing): a journal a
// process left in the middle of one, the files then possibly half written.
bool HoldsWriteBack(const std::u16string& FileName) {
  TvnOSFileSystem disk;
  if (!disk.FileExists(FileName)) return false;
  constexpr uint32_t kReadDenyNone = 0x40;
  const TvnFileHandle handle = disk.OpenFile(FileName, kReadDenyNone);
  // A journal that cannot even be read cannot be shown to be empty.
  if (!TvnFileSystem::IsValidHandle(handle)) return true;
  uint8_t header[TQdbJournal::kHeaderSize];
  const int32_t read = disk.FileRead(handle, 0, header, int32_t(sizeof header));
  disk.CloseFile(handle);
  return read != int32_t(sizeof header) ? read < 0 : TQdbJournal::StartsWriteBack(header);
}

}  // namespace

TQdbEngineResult TQdbLocalSession::AttachJournal(const std::u16string& Folder) {
  TQdbPageManager& pages = GetPageManager();
  const std::u16string journal = JournalFileName(Folder);
  if (!pages.Journal(*FDataFileSystem) && !FCatalog->ReadOnly) {
    try {
      pages.AttachJournal(*FDataFileSystem, journal);
    } catch (const Exception& e) {
      // A write-back a dead process left in a journal that cannot be replayed leaves the
      // files possibly half written: they are not shown.
      if (HoldsWriteBack(journal)) return Fail(TQdbEngineCode::ErrorWritingFile, {journal + u": " + e.Message()});
      // Without the journal no write-back could be whole against a crash: the database
      // (read-only media, a folder without the right to make files) opens for reading, and
      // every change is refused as a missing right.
      FCatalog->ReadOnly = true;
    }
  }
  if (!pages.Journal(*FDataFileSystem)) {
    // Open for reading: behind the missing rights the page cache refuses any write-back of
    // the database's files, so that no path writes them unjournalled.
    pages.SetReadOnly(*FDataFileSystem, Folder);
    return TQdbEngineResult::Success();
  }
  try {
    pages.RecoverJournal(*FDataFileSystem);
  } catch (const Exception& e) {
    return Fail(TQdbEngineCode::ErrorWritingFile, {journal + u": " + e.Message()});
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbLocalSession::CloseDb() {
  // The session's cursors work on the catalogue's relations: they go first.
  TQdbEngineResult result = TQdbEngineResult::Success();
  TQdbServices& services = *FServices;
  CloseStep(services, result, [&] {
    CursorTable().RemoveSession(*this);
    return 0;
  });
  FDbContext.reset();
  FDbEnvironment.reset();
  // A table whose last pages cannot be written says so here: the close is then no success.
  CloseStep(services, result, [&] { return FCatalog->Close().Number(); });
  // A catalogue that raised while closing keeps tables open on the file systems: they stay
  // for the next attempt (the session's end tries again) rather than go from under them.
  if (FCatalog->IsOpen()) return result;
  if (const TQdbEngineResult released = CloseServices(); released.Failed() && result.Succeeded())
    result = released;
  return result;
}

TQdbEngineResult TQdbLocalSession::CloseServices() {
  // A compound file commits when it closes: each file system is released even when one
  // before it fails.
  TQdbEngineResult result = TQdbEngineResult::Success();
  TQdbServices& services = *FServices;
  TQdbPageManager& pages = GetPageManager();
  FServices->LendDataFileSystem(nullptr);
  CloseStep(services, result, [&] {
    if (FDataFileSystem) pages.ReleaseFileSystem(std::exchange(FDataFileSystem, nullptr));
    return 0;
  });
  CloseStep(services, result, [&] {
    // The services own the lock-file system: it goes once it is closed, or failed to.
    if (TvnFileSystem* lock = FServices->LockFileSystem()) {
      try {
        lock->Close();
      } catch (...) {
        FServices->SetLockFileSystem(nullptr);
        throw;
      }
      FServices->SetLockFileSystem(nullptr);
    }
    return 0;
  });
  FServices->SetOSFileSystem(nullptr);
  CloseStep(services, result, [&] {
    if (FOSFileSystem) {
      TvnFileSystem* os = std::exchange(FOSFileSystem, nullptr);
      try {
        os->Close();
      } catch (...) {
        pages.ReleaseFileSystem(os);
        throw;
      }
      pages.ReleaseFileSystem(os);
    }
    return 0;
  });
  return result;
}

// ----- creating and deleting databases -----

TQdbEngineResult TQdbLocalSession::CreateSystemTables(TQdbEncryptionMethod EncryptionMethod,
                                                      const std::u16string& Key, std::vector<std::u16string>& Made) {
  struct TSystemTable {
    const char16_t* Name;
    int32_t Capacity;
    void (*Columns)(TQdbColumnDefs&);
  };
  constexpr TSystemTable kTables[] = {
      {TQdbSystemTables::kUserTables, TQdbSystemTables::kUserTablesCapacity, TQdbSystemTables::UserTablesColumns},
      {TQdbSystemTables::kUserColumns, TQdbSystemTables::kUserColumnsCapacity, TQdbSystemTables::UserColumnsColumns},
  };
  for (const TSystemTable& system : kTables) {
    TQdbColumnDefs columns;
    system.Columns(columns);
    TQdbTableDefinition definition;
    definition.StoragePath = system.Name;
    definition.EncryptionMethod = EncryptionMethod;
    definition.Key = Key;
    definition.Capacity = system.Capacity;
    definition.ColumnDefs = &columns;
    if (const TQdbEngineResult created = FOperations->Creator().CreateTable(definition, Made); created.Failed())
      return created;
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbLocalSession::CreateDatabase(TQdbDatabaseType DatabaseType,
                                                  const std::u16string& DatabaseName,
                                                  TQdbManagementLevel ManagementLevel,
                                                  TQdbEncryptionMethod EncryptionMethod, const std::u16string& Key) {
  if (GetIsOpen()) throw Exception(u"Session must not be open to create a new database.");
  TvnOSFileSystem disk;
  std::u16string path = ExpandFileName(DatabaseName);
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  const bool singleFile = DatabaseType == dbtSingleFile;
  if (singleFile && !HasExtension(path)) path += kSingleFileExtension;
  const std::u16string folder = singleFile ? ExtractDirectory(path) : path;
  const bool folderExisted = IsDirectory(folder);
  const bool controlExisted = !singleFile && disk.FileExists(ControlFileName(path));
  if (singleFile) {
    if (disk.FileExists(path) || disk.DirectoryExists(path)) return TQdbEngineCode::FileOrDirectoryExists;
    if (!ForceDirectoryPath(folder)) return TQdbEngineCode::CreateFileDenied;
    TvnCompoundFileIntf compound;
    compound.SetFileName(path);
    compound.SetPageSize(kCompoundTileSize);
    try {
      compound.NewFile();
    } catch (const Exception&) {
      return TQdbEngineCode::CreateFileDenied;
    }
  } else if (!ForceDirectoryPath(path) || !EnsureControlFile(path)) {
    return TQdbEngineCode::CreateFileDenied;
  }
  if (ManagementLevel != tmlManaged) return TQdbEngineResult::Success();

  FCatalog->Location = path;
  FCatalog->SetKey(Key);
  std::vector<std::u16string> made;
  TQdbEngineResult result = OpenDb();
  if (result.Succeeded()) {
    result = CreateSystemTables(EncryptionMethod, Key, made);
    CloseDb();
  }
  if (result.Succeeded()) return TQdbEngineResult::Success();
  // What this call made goes again; a folder only when it was made here and is empty.
  if (singleFile) {
    disk.DeleteFile(path);
  } else {
    for (const std::u16string& file : made) disk.DeleteFile(file);
    if (!controlExisted) disk.DeleteFile(ControlFileName(path));
  }
  if (!folderExisted) disk.RemoveDir(folder);
  return result;
}

TQdbEngineResult TQdbLocalSession::DeleteOpenTables() {
  FCatalog->ReleaseHolders();
  const int tables = FCatalog->RelationCount();
  for (int round = 0; round <= tables && FCatalog->MaxRltnIdx() > 0; ++round) {
    bool deletedAny = false;
    for (TQdbRltnIdx i = FCatalog->MaxRltnIdx(); i >= 1; --i) {
      // A relation table goes with its owner.
      if (FCatalog->GetRelation(i) == nullptr || FCatalog->CheckRelationUnused(i).Failed()) continue;
      if (const TQdbEngineResult deleted = FOperations->Maintenance().DeleteTable(i, rfmAll, {}, true);
          deleted.Failed())
        return deleted;
      deletedAny = true;
    }
    if (!deletedAny) break;
  }
  if (const TQdbRltnIdx left = FCatalog->MaxRltnIdx(); left > 0)
    return Fail(TQdbEngineCode::TableStillAccessed, {FCatalog->GetRelation(left)->StdName()});
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbLocalSession::DeleteDatabase(const std::u16string& DatabasePath, const std::u16string& Key) {
  TQdbDatabaseLocation database;
  if (!FindExistingDatabase(DatabasePath, database))
    return Fail(TQdbEngineCode::FileNotFoundOrAccessDenied, {DatabasePath});
  FCatalog->Location = database.Path;
  FCatalog->SetKey(Key);
  FCatalog->Exclusive = true;
  FCatalog->ReadOnly = false;
  FCatalog->DeepFlush = false;
  if (const TQdbEngineResult opened = OpenDb(); opened.Failed()) return opened;
  FCatalog->OpenAllTables();
  // Every table must be open before anything is deleted.
  for (const std::u16string& name : FOperations->GetTableNames())
    if (const TQdbEngineResult opened = FCatalog->TryOpenTable(name, Key, 15, true, true); opened.Failed()) {
      CloseDb();
      return opened;
    }
  // Lock files that sessions gone before left behind.
  std::vector<std::u16string> lockFiles;
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (IQdbCatalogTable* entry = FCatalog->GetTable(i); entry && entry->BaseTable())
      entry->BaseTable()->GetLockFileNames(lockFiles);
  TvnFileSystem& locks = *FServices->LockFileSystem();
  std::vector<std::u16string> lockPaths;
  for (const std::u16string& file : lockFiles) lockPaths.push_back(locks.ExpandFileName(file));
  if (const TQdbEngineResult deleted = DeleteOpenTables(); deleted.Failed()) return deleted;
  CloseDb();

  TvnOSFileSystem disk;
  for (const std::u16string& file : lockPaths)
    if (disk.FileExists(file)) disk.DeleteFile(file);
  if (database.Type == dbtSingleFile) {
    if (!disk.DeleteFile(database.Path))
      return Fail(TQdbEngineCode::FileNotDeleted, {database.Path});
    return TQdbEngineResult::Success();
  }
  for (const std::u16string& own : {ControlFileName(database.Path), JournalFileName(database.Path)})
    if (disk.FileExists(own) && !disk.DeleteFile(own))
      return Fail(TQdbEngineCode::FileNotDeleted, {own});
  // A folder that holds anything else stays.
  disk.RemoveDir(database.Path);
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbLocalSession::Fail(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) {
  return FServices->RecordFailure(Code, Args);
}

// ----- programs and the user break -----

void TQdbLocalSession::CompileProgram(const std::vector<TQplUnitSource>& UnitList, std::u16string_view SearchPath) {
  FProgram->Clear();
  if (FDbEnvironment) FDbEnvironment->FAvailableRltnIdxs = FCatalog->LegalFiles();
  FCompiler->Compile(UnitList, SearchPath, *FProgram, FDbEnvironment.get());
}

TQplContext& TQdbLocalSession::Context() const {
  if (!FDbContext)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                     u"an evaluation context without an open database");
  return *FDbContext;
}

TQplDbEnvironment& TQdbLocalSession::DbEnvironment() const {
  if (!FDbEnvironment)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                     u"a compile environment without an open database");
  return *FDbEnvironment;
}

TQdbLocalSession* GetLocalSessionByHandle(int16_t SessionHdl) {
  TQdbSession* session = GetSessionByHandle(SessionHdl);
  if (session == nullptr) return nullptr;
  auto* local = dynamic_cast<TQdbLocalSession*>(session);
  if (local == nullptr) throw EInvalidCast(u"Invalid class typecast");
  return local;
}
