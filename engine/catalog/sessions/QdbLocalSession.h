#pragma once
// TQdbLocalSession: the session that runs the engine in this process. It owns the session's
// services, its catalogue with the catalogue's table operations, and the engine-language
// objects that run calculations, conditions and programs for it (program, machine, compiler,
// interpreter; while a database is open also the compile environment and the evaluation
// context). It opens, creates and deletes databases by location (QdbDatabaseLocation.h).
//
// File systems of an open database: the operating system's (registered in the page cache
// under the database folder, or under the empty name for a single-file database), the data
// file system (the same one for a directory database, the compound file registered under its
// path for a single-file database; sessions of the process opening the same location share
// it) and a lock file system of the session's own (the database folder, or the compound
// file's folder).
//
// Opening, closing, creating and deleting answer `TQdbEngineResult`s (a failure's error is
// recorded in the services unless said otherwise); the interface turns them into its own.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogBaseTable.h"
#include "engine/catalog/sessions/QdbDatabaseLocation.h"
#include "engine/catalog/tables/QdbCatalogOperations.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/sessions/QdbSession.h"

class TQdbServices;

class TQdbLocalSession final : public TQdbSession, public IQdbCursorSession {
public:
  TQdbLocalSession();
  // Uninitialises a session still initialised.
  ~TQdbLocalSession() override;

  // A database is open: the services have a data file system.
  bool GetIsOpen() override;
  // Sets the session up under its handle: the services (a random station number, no session
  // log), their calculation and condition factories and relation lookups, the language
  // objects, the catalogue and its table operations. The language layer must be installed.
  TQdbInterfaceResult Initialize(int16_t SessionHdl) override;
  // Closes the database and frees everything Initialize made.
  void Uninitialize() override;

  // ----- IQdbCursorSession -----
  int16_t Handle() const override { return FHandle; }
  TQdbServices& Services() const override { return *FServices; }
  TQdbCatalog& Catalog() const override { return *FCatalog; }
  // The evaluation context and the compile environment of the open database; without one
  // EQdbEngine 187.
  TQplContext& Context() const override;
  TQplDbEnvironment& DbEnvironment() const override;
  TQplCompiler& Compiler() const override { return *FCompiler; }
  TQplInterpreter& Interpreter() const override { return *FInterpreter; }
  // The break flag: set when the user pressed Ctrl+U or a progress callback asked to stop.
  bool CtrlU() const override { return FCtrlU; }
  void SetCtrlU(bool Value) override { FCtrlU = Value; }

  TQdbCatalogOperations& Operations() const { return *FOperations; }
  TQplProgram& QplProgram() const { return *FProgram; }
  TQplMachine& Machine() const { return *FMachine; }

  // Opens the database of the catalogue's Location (the caller sets the location, the key
  // and the catalogue's ReadOnly, Exclusive, DeepFlush, SharedReadOnly and CacheSize
  // first): 37 for a location that names no database or a compound file that cannot be
  // opened, 130 for an exclusive open of a single-file database open in this process, or the
  // failure of the catalogue's opening. A failure releases the file systems again.
  TQdbEngineResult OpenDb();
  // Closes and frees the session's cursors, frees the context and the environment, closes
  // the catalogue and releases the file systems, each step even when one before it failed:
  // NonCritical when something could not be written or closed (the first failure is the
  // session's last error).
  TQdbEngineResult CloseDb();
  // Releases the session's file systems; NonCritical as for CloseDb.
  TQdbEngineResult CloseServices();
  // Gives the directory database in Folder its journal and replays a write-back a dead
  // process left in it; the failure of the replay. A read-only database goes without (it
  // writes no page); so does one whose journal cannot be opened (read-only media, a folder
  // without the right to make files), which is then opened read-only, as no write-back could
  // be whole against a crash — unless that journal holds a write-back it cannot replay: the
  // failure then names the journal.
  TQdbEngineResult AttachJournal(const std::u16string& Folder);

  // Creates a database: a single-file database (".qdbd" added without an extension) as a new
  // compound file, or a directory database as a folder with its control file. A managed
  // database is opened and gets its two system tables, then closed. Nothing recorded:
  // FileOrDirectoryExists when the target exists, CreateFileDenied when its folder cannot be
  // made or the file cannot be written; the first failure of a managed creation (recorded),
  // with what it made removed again. Raises Exception while the session has a database open.
  TQdbEngineResult CreateDatabase(TQdbDatabaseType DatabaseType, const std::u16string& DatabaseName,
                                  TQdbManagementLevel ManagementLevel, TQdbEncryptionMethod EncryptionMethod,
                                  const std::u16string& Key);
  // Deletes the database at DatabasePath: opened exclusively with every table, then each
  // table deleted with its files; the control file, the lock files its tables left and the
  // folder (when then empty) or the compound file go last. 37 for a location that is no
  // database; a table that cannot be opened keeps the whole database (its failure is
  // answered, the database closed); a failing table deletion is answered with the database
  // left open in the session.
  TQdbEngineResult DeleteDatabase(const std::u16string& DatabasePath, const std::u16string& Key);

  // Compiles engine-language units into the session's program, for the relations of the
  // open database.
  void CompileProgram(const std::vector<TQplUnitSource>& UnitList, std::u16string_view SearchPath);

  bool StopPrg = false;
  bool MustBreak = true;

private:
  std::unique_ptr<TQdbCalculation> CreateCalculation(TQdbExpressionSyntax Kind, std::u16string_view Source);
  std::unique_ptr<TQdbCondition> CreateCondition(TQdbExpressionSyntax Kind, std::u16string_view Source);
  // The two system tables of a new managed database, their files added to Made.
  TQdbEngineResult CreateSystemTables(TQdbEncryptionMethod EncryptionMethod, const std::u16string& Key,
                                      std::vector<std::u16string>& Made);
  // Deletes the open tables of the catalogue, the system tables last; a relation table
  // waits for its owner. 0 or the first failure.
  TQdbEngineResult DeleteOpenTables();
  // Records Code with Args as the session's last error.
  TQdbEngineResult Fail(TQdbEngineCode Code, std::initializer_list<FormatArg> Args = {});

  int16_t FHandle = 0;
  bool FCtrlU = false;
  std::unique_ptr<TQdbServices> FServices;
  std::unique_ptr<TQdbBaseTableFactory> FTableFactory;
  std::unique_ptr<TQdbCatalog> FCatalog;
  std::unique_ptr<TQdbCatalogOperations> FOperations;
  std::unique_ptr<TQplContext> FDbContext;
  std::unique_ptr<TQplDbEnvironment> FDbEnvironment;
  std::unique_ptr<TQplCompiler> FCompiler;
  std::unique_ptr<TQplInterpreter> FInterpreter;
  std::unique_ptr<TQplProgram> FProgram;
  std::unique_ptr<TQplMachine> FMachine;
  // The file systems taken from the page cache's registry.
  TvnFileSystem* FOSFileSystem = nullptr;
  TvnFileSystem* FDataFileSystem = nullptr;
};

// The local session of a handle: nullptr for a handle without a session; another kind of
// session raises EInvalidCast.
TQdbLocalSession* GetLocalSessionByHandle(int16_t SessionHdl);
