/*
 * Runs one engine session per connection component and carries out the component's work through
 * it. A component joins a mutex-guarded, process-wide list when constructed and leaves it when
 * destroyed; name lookup, automatic naming and the engine's key callback search that list. The
 * rest turns on handle_: above 0 the component counts as connected, so it is set once a session
 * exists and returns to 0 when that session is deleted. Connecting must create the session before
 * opening the database, and open the database before sending settings. Tables are opened through
 * OpenRelation, which can ask for keys and also opens the tables that link columns name.
 */
#include "components/QdbDatabase.h"

#include <algorithm>
#include <mutex>

#include "components/QdbDataSet.h"
#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "components/QdbProgress.h"
#include "components/QdbQuery.h"
#include "components/QdbTable.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "platform/os/File.h"
#include "platform/rtl/Unicode.h"
#include "engine/foundation/support/vnUtils.h"
#include "platform/dataset/DBConsts.h"
#include "platform/rtl/ApplicationException.h"
#include "platform/rtl/StringList.h"

namespace {

constexpr char16_t kCannotChangeName[] = u"Cannot change the database name when connected";
// Every rights word starts from these bits. The low four are clear and take the access rights, so
// all four rights give 0xF8FF, and append with edit alone gives 0xF8F3.
constexpr std::uint16_t kBaseRights = 0xF8F0;
constexpr std::uint16_t kExclusiveRight = 0x100;
constexpr std::uint16_t kSecureFlushRight = 0x200;
constexpr std::size_t kMaxKeyLength = 80;

// The process-wide list of database components, not owning them.
struct TDatabaseList {
  // Recursive because PasswordCallback runs the application's handler while holding it, and that
  // handler may call back into functions that lock the list on the same thread.
  std::recursive_mutex Lock;
  std::vector<TQdbDatabase*> Items;
};

TDatabaseList& DatabaseList() {
  // Built on first use, so a component created during static initialization already finds the
  // list.
  static TDatabaseList list;
  return list;
}

// Asked by the engine for a table's key.
std::int16_t PasswordCallback(std::int16_t session, const char16_t* tableName, char16_t* key) {
  // Answers 0 when a key was written to the buffer and 1 when there is none. The session handle
  // picks the component, and one without an OnPassword handler is passed over.
  std::lock_guard lock(DatabaseList().Lock);
  for (TQdbDatabase* database : DatabaseList().Items) {
    if (database->Handle() != session || !database->OnPassword) continue;
    std::u16string newKey;
    bool retry = false;
    database->OnPassword(nullptr, tableName != nullptr ? std::u16string(tableName) : std::u16string(), newKey, retry);
    if (!retry) return 1;
    // A longer key is cut to 80 characters. With the closing zero, up to 81 characters are
    // written, so the engine's buffer must hold that many.
    const std::size_t n = std::min(newKey.size(), kMaxKeyLength);
    std::copy_n(newKey.begin(), n, key);
    key[n] = 0;
    return 0;
  }
  return 1;
}

// The folder part of a table name, with its closing "/".
std::u16string FolderOf(const std::u16string& tableName) {
  // For "data/orders" the slash is at index 4 and the result is "data/". A name without a slash
  // gives an empty string, so a linked name appended to it stays as it is.
  const size_t slash = tableName.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : tableName.substr(0, slash + 1);
}

}  // namespace

// ---- creation and the database list

TQdbDatabase::TQdbDatabase(TComponent* owner) : TCustomConnection(owner), tableDefs_(this) {
  // A change to a definition's edit locks reaches the engine at once while connected; otherwise
  // ApplyTableDefs sends it at the next connect.
  tableDefs_.OnEditLocksChanged = [this](TQdbBaseTableDef& def) {
    if (Connected()) ApplyEditLocks(def);
  };
  std::lock_guard lock(DatabaseList().Lock);
  DatabaseList().Items.push_back(this);
}

TQdbDatabase::~TQdbDatabase() {
  // Must come first: UnRegisterClient and Unhold test csDestroying, so data sets leaving during
  // the close below do not delete an automatic component a second time.
  Destroying();
  if (Connected()) {
    try {
      // Closed here and not left to the base destructor, where virtual calls would no longer reach
      // this class's DoDisconnect. An exception must not leave a destructor, so it is handed to
      // the application's handler.
      SetConnected(false);
    } catch (...) {
      HandleCurrentException();
    }
  }
  std::lock_guard lock(DatabaseList().Lock);
  auto& items = DatabaseList().Items;
  items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

int TQdbDatabase::FindDatabaseByName(std::u16string_view name) {
  std::lock_guard lock(DatabaseList().Lock);
  const auto& items = DatabaseList().Items;
  int found = -1, count = 0;
  // The whole list is walked even after a match, because a second component of the same name has
  // to raise and not be silently ignored.
  for (size_t i = 0; i < items.size(); ++i) {
    if (!SameFieldName(items[i]->DatabaseName(), name)) continue;
    found = static_cast<int>(i);
    ++count;
  }
  if (count > 1) DatabaseErrorFmt(u"Database name \"%s\" is not unique", {name});
  return found;
}

TQdbDatabase* TQdbDatabase::DatabaseAt(int index) {
  // An index outside the list gives nullptr. Positions shift when a component is destroyed, so an
  // index from FindDatabaseByName is good only until the list changes.
  std::lock_guard lock(DatabaseList().Lock);
  const auto& items = DatabaseList().Items;
  return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : nullptr;
}

void TQdbDatabase::RegisterClient(TObject* client, TConnectChangeEvent event) {
  TCustomConnection::RegisterClient(client, std::move(event));
}

void TQdbDatabase::UnRegisterClient(TObject* client) {
  TCustomConnection::UnRegisterClient(client);
  // An automatic component lives as long as its data sets use it.
  if (automatic_ && holds_ == 0 && DataSetCount() == 0 && !disconnecting_ && !Has(csDestroying)) delete this;
}

void TQdbDatabase::Unhold() {
  // The count never drops below 0. As with UnRegisterClient, the component may have been deleted
  // when the call returns.
  if (holds_ > 0) --holds_;
  if (automatic_ && holds_ == 0 && DataSetCount() == 0 && !Has(csDestroying)) delete this;
}

// ---- names

void TQdbDatabase::SetName(const std::u16string& value) {
  TCustomConnection::SetName(value);
  // The first component name also becomes the database name. Later renames leave databaseName_
  // alone, since it is no longer empty.
  if (databaseName_.empty()) databaseName_ = value;
}

void TQdbDatabase::CheckNotConnectedForName() const {
  if (Connected()) DatabaseError(kCannotChangeName, this);
}

void TQdbDatabase::SetDatabaseName(const std::u16string& value) {
  CheckNotConnectedForName();
  databaseName_ = value;
  // With automatic naming on, the value given is only the stem: FormAutoDatabaseName appends a
  // number to it.
  if (autoDatabaseName_) FormAutoDatabaseName();
}

void TQdbDatabase::SetAutoDatabaseName(bool value) {
  if (value == autoDatabaseName_) return;
  if (value) {
    CheckNotConnectedForName();
    // Automatic naming gives every data set of the owner this component's name, so it is refused
    // when the owner holds another database component. The message depends on whether that one has
    // automatic naming on already.
    if (Owner() != nullptr) {
      for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* other = dynamic_cast<TQdbDatabase*>(Owner()->Components(i));
        if (other == nullptr || other == this) continue;
        if (other->autoDatabaseName_)
          DatabaseErrorFmt(
              u"Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled",
              {other->Name()}, this);
        DatabaseError(u"Cannot enable AutoSessionName property with more than one session on a form or data-module",
                      this);
      }
    }
    autoDatabaseName_ = true;
    FormAutoDatabaseName();
    PropagateDatabaseName();
    return;
  }
  // Switching off keeps the name formed so far, number included.
  autoDatabaseName_ = false;
}

void TQdbDatabase::FormAutoDatabaseName() {
  // Takes one more than the highest number held by any other component. If others hold 1 and 3,
  // this one gets 4 and "Main" becomes "Main_4". Components never named automatically hold 0 and
  // do not influence the result.
  int highest = 0;
  {
    std::lock_guard lock(DatabaseList().Lock);
    for (TQdbDatabase* database : DatabaseList().Items)
      if (database != this) highest = std::max(highest, database->sessionNumber_);
  }
  sessionNumber_ = highest + 1;
  databaseName_ = Format(u"%s_%d", {databaseName_, sessionNumber_});
}

void TQdbDatabase::PropagateDatabaseName() {
  if (Owner() == nullptr) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* dataSet = dynamic_cast<TQdbDataSet*>(Owner()->Components(i));
    // Data sets that already carry the name, ignoring case, are not assigned again. Without an
    // owner there are no siblings to look through and nothing happens.
    if (dataSet != nullptr && !SameFieldName(dataSet->DatabaseName(), databaseName_))
      dataSet->SetDatabaseName(databaseName_);
  }
}

void TQdbDatabase::Loaded() {
  TCustomConnection::Loaded();
  if (!autoDatabaseName_) return;
  try {
    PropagateDatabaseName();
  } catch (const std::exception& e) {
    // At design time the error is only reported, so that loading can go on; at run time it reaches
    // whoever loads the component.
    if (!Has(csDesigning)) throw;
    HandleApplicationException(e);
  }
}

// ---- property setters

void TQdbDatabase::CloseConnection() {
  if (Connected()) SetConnected(false);
}

void TQdbDatabase::SetLocation(const std::u16string& value) {
  if (Connected()) DatabaseError(u"Cannot change location while database is open", this);
  location_ = value;
}

void TQdbDatabase::SetPrivateDir(const std::u16string& value) {
  if (Connected()) DatabaseError(u"Cannot change private directory while database is open", this);
  privateDir_ = value;
}

void TQdbDatabase::SetExclusive(bool value) {
  if (value == exclusive_) return;
  // Access mode is fixed when the database is opened, as part of the open flags. The connection is
  // therefore closed before the change and is not reopened here.
  CloseConnection();
  exclusive_ = value;
}

void TQdbDatabase::SetReadOnly(bool value) {
  CloseConnection();
  readOnly_ = value;
}

void TQdbDatabase::SetDatabaseType(TQdbDatabaseType value) {
  if (value == databaseType_) return;
  CloseConnection();
  databaseType_ = value;
}

void TQdbDatabase::SetSharedReadOnly(bool value) {
  if (value == sharedReadOnly_) return;
  CloseConnection();
  sharedReadOnly_ = value;
}

void TQdbDatabase::SetIndexPageSize(int value) {
  indexPageSize_ = value;
  // Both sizes travel in one engine call, so changing one also sends the current value of the
  // other. While not connected the value is just stored, and DoConnect sends it.
  if (Connected()) ApplySystemSettings();
}

void TQdbDatabase::SetBlobBlockSize(int value) {
  blobBlockSize_ = value;
  if (Connected()) ApplySystemSettings();
}

void TQdbDatabase::SetAutoCreateIndexes(bool value) {
  if (value == autoCreateIndexes_) return;
  autoCreateIndexes_ = value;
  if (Connected()) ApplySettings();
}

void TQdbDatabase::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  if (Connected()) ApplySettings();
}

void TQdbDatabase::SetCaretSwitch(bool value) {
  if (value == caretSwitch_) return;
  caretSwitch_ = value;
  if (Connected()) ApplySettings();
}

void TQdbDatabase::SetLogLevel(int value) {
  logLevel_ = value;
  if (Connected()) QdbSessSetLogLevel(handle_, static_cast<std::int16_t>(value));
}

// ---- connecting

void TQdbDatabase::DoConnect() {
  {
    std::lock_guard lock(DatabaseList().Lock);
    // Only connected components count, so an unconnected one of the same name does not stop the
    // connect.
    for (TQdbDatabase* other : DatabaseList().Items)
      if (other != this && other->Connected() && other->databaseName_ == databaseName_)
        DatabaseErrorFmt(u"Duplicate database name: \"%s\"", {Name()});
  }
  // From here on handle_ is set and Connected() answers true, although the database is not open
  // yet. Any later failure therefore has to pass through the handler below, which resets it.
  OpenSession();
  try {
    ApplyNetParams();
    QdbSessSetPasswordCallback(handle_, &PasswordCallback);
    OpenDatabase();
    ApplySystemSettings();
    TQdbDatabaseInfo info;
    // A negative answer does not fail the connect; the two properties then keep the values they
    // had.
    if (QdbSessGetDbInfo(handle_, info) >= 0) {
      ManagementLevel = static_cast<TQdbManagementLevel>(info.ManagementLevel);
      EncryptionMethod = static_cast<TQdbEncryptionMethod>(info.EncryptionMethod);
    }
    ApplySettings();
    QdbSessSetLogLevel(handle_, static_cast<std::int16_t>(logLevel_));
    // The type found by the engine replaces the one set on the component, and DatabaseFolder
    // relies on it afterwards.
    databaseType_ = QdbSessIsSingleFile(handle_) == 1 ? dbtSingleFile : dbtDirectory;
    ApplyTableDefs();
  } catch (...) {
    // A failed connect leaves no session behind.
    QdbSessDelete(handle_);
    handle_ = 0;
    throw;
  }
}

void TQdbDatabase::OpenSession() {
  const std::int16_t session = QdbCreateSession(location_);
  // Checked before handle_ is assigned, so a negative answer is never kept as a handle. There is
  // no session to name yet, hence the -1.
  CheckQdbResultFmt(session, -1, u"Connecting to database \"%s\"", {location_});
  handle_ = session;
}

void TQdbDatabase::ApplyNetParams() {
  TQdbNetParams params;
  // Starts from the engine's defaults, so parameters not set below are sent back unchanged.
  QdbSessGetDefaultNetParams(handle_, params);
  SetSlotText(params.NetDirs, u"");
  SetSlotText(params.PrivateDir, privateDir_);
  SetSlotText(params.StationName, ConnectionName);
  connectionId_ = params.StationNo;
  if (ServerTimeout != 0)
    params.ServerTimeout = ServerTimeout;
  else
    ServerTimeout = params.ServerTimeout;
  QdbSessSetNetParams(handle_, params);
}

void TQdbDatabase::OpenDatabase() {
  // One bit per option: exclusive with secure flushing gives 2 + 4 = 6. The fallbacks below add 3,
  // which turns that into 7, so the flush and shared bits survive a reopening.
  std::uint16_t flags = (readOnly_ ? 1 : 0) | (exclusive_ ? 2 : 0) | (FlushMode == tfmSecure ? 4 : 0) |
                        (sharedReadOnly_ ? 8 : 0);
  std::int16_t result = QdbSessOpenDb(handle_, location_, UserName, Password, CacheSizeKB, flags);
  // A single-file database nobody may write is opened by the engine for reading; it is then
  // this process's alone, as a database opened read-only after a refusal is.
  const std::uint32_t attributes = os::GetFileAttributes(Utf16ToUtf8(location_));
  const bool unwritableFile = attributes != os::INVALID_FILE_ATTRIBUTES &&
                              (attributes & os::FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                              (attributes & os::FILE_ATTRIBUTE_READONLY) != 0;
  // Skipped when the component already asked for both read-only and exclusive, as a second opening
  // would use the same flags.
  if (result == 0 && unwritableFile && !(readOnly_ && exclusive_)) {
    QdbSessCloseDb(handle_);
    flags |= 3;
    result = QdbSessOpenDb(handle_, location_, UserName, Password, CacheSizeKB, flags);
    if (result == 0) {
      // The properties change only after the reopening succeeded, so they report how the database
      // is really open. They also stay that way for later connects.
      readOnly_ = true;
      exclusive_ = true;
    }
  }
  if (result == kQdbErrDatabaseNotFound && !readOnly_ && !exclusive_) {
    // The database cannot be opened shared: read it alone.
    flags |= 3;
    result = QdbSessOpenDb(handle_, location_, UserName, Password, CacheSizeKB, flags);
    if (result == 0) {
      readOnly_ = true;
      exclusive_ = true;
    }
  }
  if (result != 0) RaiseQdbErrorFmt(handle_, u"Opening database \"%s\"", {location_}, result);
}

void TQdbDatabase::ApplySystemSettings() {
  CheckQdbResultFmt(QdbSessSetSystemSettings(handle_, indexPageSize_, blobBlockSize_), handle_,
                    u"Setting system settings");
}

void TQdbDatabase::ApplySettings() {
  QdbSessSetSettings(handle_, caseSensitive_ ? 1 : 0, caretSwitch_ ? 1 : 0, autoCreateIndexes_ ? 1 : 0,
                     LockingTimeout);
}

void TQdbDatabase::ApplyTableDefs() {
  for (int i = 0; i < tableDefs_.Count(); ++i) {
    TQdbBaseTableDef* def = tableDefs_.Items(i);
    // The result is not looked at here: ApplyEditLocks looks the table up again and checks that
    // answer, and an exception there ends the connect.
    OpenRelation(def->DisplayName(), {}, CalcTableRights(false, kAllAccessRights, tfmDefault), false);
    ApplyEditLocks(*def);
  }
}

void TQdbDatabase::ApplyEditLocks(const TQdbBaseTableDef& def) {
  const std::int16_t relation = QdbSessFindRltnHdl(handle_, def.DisplayName());
  CheckQdbResultFmt(relation, handle_, u"Setting table properties");
  QdbRltnActivateEditLocks(relation, def.UseEditLocks() ? 1 : 0);
}

void TQdbDatabase::DoDisconnect() {
  // Set while the data sets close, because each may unregister and would otherwise let an
  // automatic component delete itself in the middle of this method. If closing them fails, the
  // flag is reset and the session stays open.
  disconnecting_ = true;
  try {
    CloseDataSets();
  } catch (...) {
    disconnecting_ = false;
    throw;
  }
  disconnecting_ = false;
  // A close that could not write everything (a full disk) may leave the database's last
  // commits in its journal for the next opening: it is raised, so that nobody takes the files
  // for complete (a backup or a restore works on them next). The session goes all the same,
  // after the error's text was taken from it.
  const std::int16_t closed = QdbSessCloseDb(handle_);
  const TQdbScopeExit release([this] {
    QdbSessDelete(handle_);
    handle_ = 0;
  });
  CheckQdbResultFmt(closed, handle_, u"Closing database \"%s\"", {location_});
}

void TQdbDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError(DBConsts::SNotConnected, this);
}

// ---- tables

std::uint16_t TQdbDatabase::CalcTableRights(bool exclusive, TQdbAccessRights accessRights,
                                            TQdbFlushMode tableFlushMode) const {
  std::uint16_t rights = kBaseRights | static_cast<std::uint16_t>(accessRights & kAllAccessRights);
  // The component's own Exclusive overrides a table that did not ask for it. All rights opened
  // exclusively give 0xF9FF.
  if (exclusive || exclusive_) rights |= kExclusiveRight;
  // tfmDefault follows the component's FlushMode, while tfmFast keeps the bit off even when the
  // component is set to secure.
  if (tableFlushMode == tfmSecure || (tableFlushMode == tfmDefault && FlushMode == tfmSecure))
    rights |= kSecureFlushRight;
  return rights;
}

std::int16_t TQdbDatabase::OpenRelation(const std::u16string& tableName, std::u16string key, std::uint16_t rights,
                                        bool force) {
  // A table that is already open is returned with the rights it has; key, rights and force have no
  // effect on it.
  std::int16_t relation = QdbSessFindRltnHdl(handle_, tableName);
  if (relation > 0) return relation;
  for (;;) {
    relation = QdbSessOpenTable(handle_, tableName, key, rights, 1, force ? 1 : 0);
    // Memory is freed by closing unneeded tables and the opening is tried once more. The loop ends
    // there whatever the second answer is, so a lasting shortage cannot repeat forever.
    if (relation == kQdbErrOutOfMemory) {
      CloseUnneededTables();
      relation = QdbSessOpenTable(handle_, tableName, key, rights, 1, force ? 1 : 0);
      break;
    }
    if (relation != kQdbErrWrongPassword || !OnPassword) break;
    // The handler starts from an empty key each time and is asked again after every wrong one,
    // until the table opens or retry stays false. The accepted key is then also tried on the
    // linked tables.
    key.clear();
    bool retry = false;
    OnPassword(this, tableName, key, retry);
    if (!retry) break;
  }
  if (relation <= 0) return relation;
  OpenLinkedTables(relation, tableName, key, rights, force);
  return relation;
}

void TQdbDatabase::OpenLinkedTables(std::int16_t rltnHdl, const std::u16string& tableName, const std::u16string& key,
                                    std::uint16_t rights, bool force) {
  // A temporary cursor is the means of reading the column descriptions. When it cannot be created
  // the linked tables are skipped and the caller still gets its relation.
  const std::int16_t cursor = QdbTableCreate(rltnHdl, u"CheckRelationOpen_Temp");
  if (cursor <= 0) return;
  std::vector<std::u16string> linked;
  const std::int16_t count = QdbTableGetNumFields(cursor);
  // Columns are numbered from 1, so the last one equals the count.
  for (std::int16_t i = 1; i <= count; ++i) {
    TQdbFieldSpec field;
    if (QdbTableGetFieldSpec(cursor, i, field) < 0) continue;
    if (field.FldType == ctLink || field.FldType == ctRelation)
      linked.push_back(FolderOf(tableName) + std::u16string(SlotText(field.SelectOrLink)));
  }
  // The names were copied first, so the cursor can go before other tables are opened.
  QdbTableDelete(cursor);
  // Names the engine already has open are skipped, which ends the recursion when two tables link
  // to each other. A linked table that fails to open does not fail the table that names it.
  for (const std::u16string& name : linked)
    if (QdbSessFindRltnHdl(handle_, name) <= 0) OpenRelation(name, key, rights, force);
}

std::int16_t TQdbDatabase::OpenTable(const std::u16string& tableName, const std::u16string& key, bool exclusive,
                                     TQdbAccessRights accessRights, TQdbFlushMode flushMode) {
  CheckConnected();
  const std::int16_t relation = OpenRelation(tableName, key, CalcTableRights(exclusive, accessRights, flushMode), false);
  if (relation <= 0) RaiseQdbErrorFmt(handle_, u"Opening table \"%s\"", {tableName}, relation);
  return relation;
}

void TQdbDatabase::CloseCachedTables() {
  CheckConnected();
  CheckQdbResultFmt(QdbSessCloseUnneededTables(handle_), handle_, u"Closing tables");
}

void TQdbDatabase::AddTable(const std::u16string& tableName) {
  CheckQdbResultFmt(QdbSessAddTable(handle_, tableName), handle_, u"Adding table");
}

void TQdbDatabase::RemoveTable(const std::u16string& tableName) {
  CheckQdbResultFmt(QdbSessRemoveTable(handle_, tableName), handle_, u"Removing table");
}

void TQdbDatabase::GetTableNames(TStrings& list, bool systemTables) {
  list.Clear();
  if (systemTables) return;
  // Remembered so that asking an unconnected component for its tables connects only for the call.
  const bool wasConnected = Connected();
  if (!wasConnected) SetConnected(true);
  std::u16string names;
  const std::int32_t result = QdbSessGetTableNames(handle_, names, 4095);
  if (!wasConnected) SetConnected(false);
  CheckQdbResultFmt(result, handle_, u"Retrieving table names");
  std::replace(names.begin(), names.end(), u';', u',');
  list.SetCommaText(names);
}

std::unique_ptr<TStringList> TQdbDatabase::CreateTableNameList() {
  auto list = std::make_unique<TStringList>();
  GetTableNames(*list, false);
  return list;
}

std::u16string TQdbDatabase::DatabaseFolder() const {
  // For a single file "/data/main" the folder is "/data", without a closing slash; a bare file
  // name gives an empty string.
  if (databaseType_ != dbtSingleFile) return location_;
  const size_t slash = location_.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : location_.substr(0, slash);
}

// ---- database-wide operations

void TQdbDatabase::Compress() {
  CheckConnected();
  CheckQdbResultFmt(QdbSessCompressDatabase(handle_), handle_, u"Compressing database");
}

void TQdbDatabase::StartTransaction() {
  CheckConnected();
  CheckQdbResultFmt(QdbSessBeginTransaction(handle_), handle_, u"Starting transaction");
}

void TQdbDatabase::Commit() {
  CheckConnected();
  CheckQdbResultFmt(QdbSessEndTransaction(handle_), handle_, u"Committing transaction");
}

void TQdbDatabase::Rollback() {
  CheckConnected();
  CheckQdbResultFmt(QdbSessCancelTransaction(handle_), handle_, u"Rolling-back transaction");
}

bool TQdbDatabase::InTransaction() const {
  // Without a connection the answer is false and not an error. A negative level raises, so it is
  // never mistaken for having no transaction.
  if (!Connected()) return false;
  const std::int16_t level = QdbSessGetIsolationLevel(handle_);
  CheckQdbResultFmt(level, handle_, u"Checking transaction state");
  return level > 0;
}

void TQdbDatabase::Backup(const std::u16string& targetLocation, TQdbDatabaseType databaseType) {
  CheckQdbResultFmt(QdbSessBackupDatabase(handle_, databaseType, targetLocation), handle_,
                    u"Backing up database %s", {location_});
}

void TQdbDatabase::Check(TQdbTable* checkTable, TQdbTable& resultTable) {
  // Closed first, because the table name is changed below and the table is reopened on the new
  // findings.
  resultTable.Close();
  TQdbProgressScope progress(checkTable);
  const std::int16_t relation = checkTable != nullptr ? checkTable->RltnHdl() : 0;
  const std::int16_t cursor = QdbSessCheckTable(handle_, relation, &QdbProgressCallback);
  // An answer of 0 carries no error code of its own, so kQdbErrEngine is raised in its place.
  if (cursor <= 0) RaiseQdbError(handle_, u"Checking database", cursor != 0 ? cursor : kQdbErrEngine);
  TQdbTableInfo info;
  const std::int16_t infoResult = QdbRltnGetTableInfo(QdbTableGetRltnHdl(cursor), info);
  if (infoResult < 0) {
    QdbTableDelete(cursor);
    RaiseQdbError(handle_, u"Retrieving table info", infoResult);
  }
  resultTable.SetTableName(std::u16string(SlotText(info.FileName)));
  // The cursor has to last until resultTable has opened the same relation, and must be deleted on
  // the failing path as well.
  try {
    resultTable.Open();
  } catch (...) {
    QdbTableDelete(cursor);
    throw;
  }
  // The result table holds the findings' relation now.
  QdbTableDelete(cursor);
}

template <class Work>
void TQdbDatabase::WithTemporarySession(Work&& work) {
  // The temporary handle is put into handle_ and reset to 0 afterwards, which would lose a session
  // already open. While work runs, Connected() answers true.
  CheckNotConnectedForName();
  const std::int16_t session = QdbCreateSession(location_);
  CheckQdbResultFmt(session, -1, u"Establishing session \"%s\"", {location_});
  handle_ = session;
  // Runs on exceptions too. An error raised by work has been built by then, while its session
  // still existed.
  const TQdbScopeExit release([&] {
    QdbSessDelete(session);
    handle_ = 0;
  });
  work(session);
}

void TQdbDatabase::CreateDatabase() {
  WithTemporarySession([this](std::int16_t session) {
    CheckQdbResultFmt(QdbSessCreateDatabase(session, databaseType_, location_, ManagementLevel, EncryptionMethod,
                                            Password),
                      session, u"Creating database \"%s\"", {location_});
  });
}

void TQdbDatabase::DeleteDatabase() {
  WithTemporarySession([this](std::int16_t session) {
    CheckQdbResultFmt(QdbSessDeleteDatabase(session, location_, Password), session, u"Deleting database \"%s\"",
                      {location_});
  });
}

void TQdbDatabase::RefreshDataSets() {
  CheckConnected();
  QdbSessRegisterModifications(handle_);
  for (int i = 0; i < DataSetCount(); ++i)
    if (auto* dataSet = dynamic_cast<TQdbDataSet*>(DataSets(i)))
      if (dataSet->Active() && dataSet->State() == dsBrowse) dataSet->RefreshFromCursor();
}

int TQdbDatabase::Execute(const std::u16string& sql, const TParams* params) {
  QdbQuery::TQdbQuery query(nullptr);
  // The query reaches this component through its name, so databaseName_ has to be unique in the
  // process-wide list.
  query.SetDatabaseName(databaseName_);
  query.SetSQLW(sql);
  if (params != nullptr)
    query.Params().AssignValues(*params);
  else
    query.Params().Clear();
  query.ExecSQL();
  return query.RowsAffected();
}

void TQdbDatabase::LoadProgram(const std::u16string& programName) {
  CheckConnected();
  CheckQdbResultFmt(QdbSessLoadProgram(handle_, programName), handle_, u"Loading program \"%s\"", {programName});
  // The module is selected only after the program loaded, and both steps raise with the same text.
  CheckQdbResultFmt(QdbSessSelectModule(handle_, u"StoredProcs"), handle_, u"Loading program \"%s\"", {programName});
}

void TQdbDatabase::ExecuteProcedure(const std::u16string& procedureName, const std::vector<Variant>&,
                                    std::vector<Variant>& outParams) {
  CheckConnected();
  // The procedure works on the records the data sets show.
  std::vector<TQdbDataSet*> dataSets;
  std::vector<std::int16_t> cursors;
  for (int i = 0; i < DataSetCount(); ++i)
    if (auto* dataSet = dynamic_cast<TQdbDataSet*>(DataSets(i)); dataSet != nullptr && dataSet->Active()) {
      dataSet->BeginStoredProcedure();
      dataSets.push_back(dataSet);
      cursors.push_back(dataSet->Handle());
    }
  const std::int16_t state = QdbSessExecuteProcedure(handle_, 0, cursors, u"", procedureName, 0);
  // Ends the call on every data set before the result is checked, so a failing procedure does not
  // leave them in the state BeginStoredProcedure set up.
  for (TQdbDataSet* dataSet : dataSets) dataSet->EndStoredProcedure();
  CheckQdbResultFmt(state, handle_, u"Executing procedure \"%s\"", {procedureName});
  // With two entries passed in, the list comes back with three: the first two are emptied and the
  // third holds the run state.
  outParams.assign(outParams.size() + 1, Variant());
  outParams.back() = Variant(static_cast<std::int32_t>(state));
}

void TQdbDatabase::GetPropertyDescriptions(TStrings* list) const {
  if (list == nullptr) return;
  static constexpr const char16_t* kLines[] = {
      u"TQdbDataBase.AutoDatabaseName=X", u"TQdbDataBase.Connected=X",
      u"TQdbDataBase.DatabaseName=Name der Datenbank", u"TQdbDataBase.Location=X",
      u"TQdbDataBase.PrivateDir=X", u"TQdbDataBase.Exclusive=X", u"TQdbDataBase.ReadOnly=X",
      u"TQdbDataBase.DatabaseType=X", u"TQdbDataBase.FlushMode=X", u"TQdbDataBase.IndexPageSize=X",
      u"TQdbDataBase.BlobBlockSize=X", u"TQdbDataBase.AfterConnect=X", u"TQdbDataBase.BeforeConnect=X",
      u"TQdbDataBase.AfterDisconnect=X", u"TQdbDataBase.BeforeDisconnect=X", u"TQdbDataBase.OnPassword=X",
  };
  // Lines are appended as name=text pairs; what the list already holds stays, and a null list is
  // ignored.
  for (const char16_t* line : kLines) list->Add(line);
}
