#pragma once
// TQdbDatabase: the connection component of the dataset layer. While connected it owns one
// engine session: it opens the session's database at Location, opens tables (relations) for
// its data sets with the right access rights, asks the application for table keys through
// OnPassword, and offers the database-wide operations (transactions, backup, check,
// compress, the table list).
//
// Data sets find their database component by DatabaseName in the process-wide database list
// (FindDatabaseByName); a name that matches no component gets an automatic one, which frees
// itself when its last data set closes.
//
// Connecting creates the session, sends the network parameters, opens the database (a
// database that cannot be opened shared, -58, is opened read-only and exclusive instead when
// the component asked for neither), then sends the system settings (index page size, blob
// block size: the interface takes them only for an open database), reads the database's
// information and applies the session settings and the TableDefs. A failed connect leaves no
// session behind. Disconnecting closes the data sets, then the database, and ends the session;
// a close that failed (something could not be written) raises once the session is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/QdbDefinitions.h"
#include "engine/catalog/database/QdbManagementLevel.h"
#include "engine/foundation/ciphers/QdbEncryptionMethod.h"
#include "engine/storage/sessions/QdbDatabaseType.h"
#include "platform/dataset/CustomConnection.h"
#include "platform/dataset/Params.h"
#include "platform/dataset/Variant.h"

class TQdbDataSet;
class TQdbTable;
class TStrings;
class TStringList;

enum TQdbFlushMode : std::uint8_t { tfmDefault, tfmSecure, tfmFast };
// Access rights of a table, as a set of bits in the order of the rights word.
enum TQdbAccessRight : unsigned { tarAppend = 1, tarEdit = 2, tarDelete = 4, tarIndex = 8 };
using TQdbAccessRights = unsigned;
inline constexpr TQdbAccessRights kAllAccessRights = tarAppend | tarEdit | tarDelete | tarIndex;

// Asked for a table's key: Sender (nullptr when the engine asks), the table, the key; setting
// Retry tries the key.
using TQdbPasswordEvent =
    std::function<void(TObject* sender, const std::u16string& tableName, std::u16string& key, bool& retry)>;

class TQdbDatabase : public TCustomConnection {
public:
  explicit TQdbDatabase(TComponent* owner);
  ~TQdbDatabase() override;

  // ---- stored properties
  bool AutoCreateIndexes() const { return autoCreateIndexes_; }
  void SetAutoCreateIndexes(bool value);
  bool AutoDatabaseName() const { return autoDatabaseName_; }
  void SetAutoDatabaseName(bool value);
  const std::u16string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::u16string& value);
  const std::u16string& Location() const { return location_; }
  void SetLocation(const std::u16string& value);
  const std::u16string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::u16string& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  TQdbDatabaseType DatabaseType() const { return databaseType_; }
  void SetDatabaseType(TQdbDatabaseType value);
  TQdbFlushMode FlushMode = tfmDefault;
  int IndexPageSize() const { return indexPageSize_; }
  void SetIndexPageSize(int value);
  int BlobBlockSize() const { return blobBlockSize_; }
  void SetBlobBlockSize(int value);
  TQdbPasswordEvent OnPassword;
  TQdbBaseTableDefs& TableDefs() { return tableDefs_; }

  // ---- public properties
  std::int16_t Handle() const { return handle_; }
  std::uint32_t ConnectionId() const { return connectionId_; }
  std::u16string ConnectionName;
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  bool CaretSwitch() const { return caretSwitch_; }
  void SetCaretSwitch(bool value);
  bool InTransaction() const;
  int LogLevel() const { return logLevel_; }
  void SetLogLevel(int value);
  TQdbManagementLevel ManagementLevel = tmlUnmanaged;
  TQdbEncryptionMethod EncryptionMethod = temDefault;
  std::u16string UserName;
  std::u16string Password;
  int CacheSizeKB = 40960;
  int LockingTimeout = 20000;
  // 0 takes the engine's default, which is then stored here.
  int ServerTimeout = 0;
  // Changing it closes an open connection.
  void SetSharedReadOnly(bool value);

  // ---- operations
  void CreateDatabase();
  void DeleteDatabase();
  void RefreshDataSets();
  // The relation handle; EDatabaseError when not connected, EQarnuDBError when the table
  // cannot be opened.
  std::int16_t OpenTable(const std::u16string& tableName, const std::u16string& key, bool exclusive,
                         TQdbAccessRights accessRights, TQdbFlushMode flushMode);
  void CloseCachedTables();
  void CloseUnneededTables() { CloseCachedTables(); }
  void Compress();
  void StartTransaction();
  void Commit();
  void Rollback();
  void AddTable(const std::u16string& tableName);
  void RemoveTable(const std::u16string& tableName);
  void Backup(const std::u16string& targetLocation, TQdbDatabaseType databaseType);
  // Checks checkTable (nullptr: the whole database) and opens resultTable on the findings.
  void Check(TQdbTable* checkTable, TQdbTable& resultTable);
  // Runs an SQL statement; the number of rows affected.
  int Execute(const std::u16string& sql, const TParams* params = nullptr);
  // Compiles the engine-language program of the comma-separated source files into the
  // session (replacing the one it had; it may name the tables open at the time) and selects
  // its module "StoredProcs", whose procedures ExecuteProcedure runs. A program that does not compile raises with "Loading
  // program "%s"" and leaves none.
  void LoadProgram(const std::u16string& programName);
  // Runs a procedure of the loaded program on the current records of this component's open
  // data sets (a record being edited included, which then shows what the procedure
  // assigned). No values travel in or out: outParams gets one entry more than it had, the
  // procedure's run state (0 finished, 1 stopped at a line, 2 halted), the others
  // unassigned. With no open data set, or a procedure that fails, raises with "Executing
  // procedure "%s"".
  void ExecuteProcedure(const std::u16string& procedureName, const std::vector<Variant>& inParams,
                        std::vector<Variant>& outParams);
  // The table names of the database (none when system tables are asked for).
  void GetTableNames(TStrings& list, bool systemTables);
  std::unique_ptr<TStringList> CreateTableNameList();
  void GetPropertyDescriptions(TStrings* list) const;
  void SetAutomatic() { automatic_ = true; }
  bool Automatic() const { return automatic_; }
  // Keeps an automatic component alive while a data set closes and reopens (restructuring);
  // Unhold frees it when no data set uses it any more.
  void Hold() { ++holds_; }
  void Unhold();

  // ---- used by the data sets
  // Finds or opens a table (and the tables its link and relation columns name): the relation
  // handle, or the interface's negative answer.
  std::int16_t OpenRelation(const std::u16string& tableName, std::u16string key, std::uint16_t rights, bool force);
  // The rights word for opening a table.
  std::uint16_t CalcTableRights(bool exclusive, TQdbAccessRights accessRights, TQdbFlushMode tableFlushMode) const;
  // The folder linked files are named relative to: Location for a directory database, its
  // folder for a single-file one.
  std::u16string DatabaseFolder() const;

  void RegisterClient(TObject* client, TConnectChangeEvent event = {}) override;
  void UnRegisterClient(TObject* client) override;
  void SetName(const std::u16string& value) override;
  std::u16string ClassName() const override { return u"TQdbDatabase"; }

  // ---- the process-wide database list
  // The index of the (last) component of that name ignoring case, or -1; EDatabaseError
  // "Database name "%s" is not unique" when several carry it.
  static int FindDatabaseByName(std::u16string_view name);
  static TQdbDatabase* DatabaseAt(int index);

protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return handle_ > 0; }
  void Loaded() override;

private:
  void CheckConnected() const;
  void CheckNotConnectedForName() const;
  void OpenSession();
  void ApplyNetParams();
  void OpenDatabase();
  void ApplySystemSettings();
  void ApplySettings();
  void ApplyTableDefs();
  void ApplyEditLocks(const TQdbBaseTableDef& def);
  void FormAutoDatabaseName();
  void PropagateDatabaseName();
  void CloseConnection();
  void OpenLinkedTables(std::int16_t rltnHdl, const std::u16string& tableName, const std::u16string& key,
                        std::uint16_t rights, bool force);
  // A temporary session for Location for creating or deleting the database.
  template <class Work>
  void WithTemporarySession(Work&& work);

  bool autoCreateIndexes_ = true;
  bool autoDatabaseName_ = false;
  std::u16string databaseName_;
  std::u16string location_;
  std::u16string privateDir_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  TQdbDatabaseType databaseType_ = dbtDirectory;
  int indexPageSize_ = 4096;
  int blobBlockSize_ = 512;
  TQdbBaseTableDefs tableDefs_;
  std::int16_t handle_ = 0;
  std::uint32_t connectionId_ = 0;
  bool caseSensitive_ = false;
  bool caretSwitch_ = false;
  int logLevel_ = 0;
  bool sharedReadOnly_ = false;
  bool automatic_ = false;
  bool disconnecting_ = false;
  int holds_ = 0;
  int sessionNumber_ = 0;
};
