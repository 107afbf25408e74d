/*
 * Implements the session half of a flat interface in which callers hold a 16-bit handle and get
 * back an integer, negative for an error. QdbCreateSession puts a session into the shared session
 * list, and the other calls look it up there and run one of two functions, one for an engine in
 * this process and one that forwards to a remote session. Local work passes through the session's
 * catalogue, services and operations, and engine results are narrowed to interface codes on the
 * way out. Settings, the last error and the relations open to compiled code stay in the session
 * between calls. A session's statements and cursors are freed before its database is closed.
 */
#include "engine/catalog/api/QdbEngSession.h"

#include <algorithm>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngDefinitions.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/api/QdbStatementList.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/values/QdbData.h"
#include "platform/os/File.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Unicode.h"

namespace {

// Tables registered through the interface get every access right.
constexpr uint16_t kAllRights = 15;
// The largest int32_t. Station numbers are uint32_t in the net parameters but are cast to int32_t
// when they are set, so a larger bound could give numbers that do not fit.
constexpr int32_t kMaxStationNo = 2147483647;
constexpr int32_t kDefaultServerTimeout = 20000;

// The relation handle of a table the catalogue opened, or the interface's code of its
// refusal.
TQdbInterfaceResult TableResult(TQdbCatalog& Catalog, TQdbEngineResult Result) {
  // A successful result carries a relation index, and indexes start at 1. Index 3 is turned into
  // the handle of relation 3, while a success with value 0 names no relation and is answered as
  // CannotOpenTable.
  if (Result.Succeeded())
    return Result.Value() > 0 ? TQdbInterfaceResult::Success(Catalog.CalcRltnHdl(TQdbRltnIdx(Result.Value())))
                              : TQdbResultCode::CannotOpenTable;
  // CannotOpenTable is the general answer to a failure; the pairs pick out the engine codes for
  // which the caller gets a more exact one.
  return InterfaceResultOf(Result, TQdbResultCode::CannotOpenTable,
                           {{TQdbEngineCode::TooManyTablesPerSession, TQdbResultCode::OutOfMemory},
                            {TQdbEngineCode::InvalidCredentials, TQdbResultCode::WrongPassword}});
}

// Begin, end and cancel share this mapping. Each failure becomes the one code Transaction, and a
// success becomes NoError whatever value the engine result carries.
TQdbInterfaceResult TransactionResult(TQdbEngineResult Result) {
  return Result.Failed() ? TQdbInterfaceResult(TQdbResultCode::Transaction) : TQdbResultCode::NoError;
}

// Makes the relations of the cursors TableHdls the ones compiled code may name (all legal
// relations of the catalogue without cursors): false when a handle is no local cursor.
bool SetAvailableRelations(IQdbCursorSession& Session, std::span<const int16_t> TableHdls) {
  // An empty list of handles means no restriction, so the set starts with all legal relations and
  // the loop below does not run. Otherwise it starts empty and grows by one cursor at a time.
  TQdbRltnIdxSet available = TableHdls.empty() ? Session.Catalog().LegalFiles() : TQdbRltnIdxSet{};
  for (int16_t handle : TableHdls) {
    const TQdbCursor* cursor = LocalCursorOf(handle);
    // Leaving here keeps the environment as it was, because the set is stored only after all
    // handles have been resolved.
    if (cursor == nullptr) return false;
    // Cursors are reduced to their relations, so two cursors on one relation add a single entry.
    RltnIdxSetInclude(available, cursor->RltnIdx());
  }
  // The set stays in the session's environment after the call, and the compiler is handed that
  // same environment. It therefore has to be set anew before each compilation, or the relations of
  // an earlier call would still apply.
  Session.DbEnvironment().FAvailableRltnIdxs = available;
  return true;
}

// Tokens into the caller's buffer of Size bytes, which must hold them with their length.
bool DeliverTokens(const TQplTokens& Compiled, std::string& Tokens, int32_t Size) {
  // The 4 is the room for the length. With 96 bytes of tokens a Size of 100 is enough and 99 is
  // refused. The sum is made in 64 bits, so it cannot overflow and is compared as a signed number,
  // which also refuses a negative Size. On refusal Tokens is left untouched.
  if (int64_t(Compiled.size()) + 4 > Size) return false;
  Tokens.assign(Compiled.begin(), Compiled.end());
  return true;
}

// A call on a session of this process's engine (a local session that is no
// TQdbLocalSession cannot serve it: kQdbErrInvalidSessionHandle).
template <class Local, class Remote>
int16_t OnLocalDatabase(int16_t SessHdl, Local&& OnLocal, Remote&& OnRemote) {
  // FlatAnswer brings what OnLocal returns down to int16_t, so the local functions below may
  // return an interface result, a plain int or an int16_t. OnRemote is passed on unchanged and
  // must give the flat number itself.
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        // The pointer form of dynamic_cast gives null for another kind of session instead of
        // throwing, which is what the next line tests.
        auto* local = dynamic_cast<TQdbLocalSession*>(&session);
        return local ? FlatAnswer<int16_t>(OnLocal(*local)) : kQdbErrInvalidSessionHandle;
      },
      OnRemote);
}

// Frees the statements and cursors of a local session.
void FreeStatementsAndCursors(int16_t SessHdl, IQdbCursorSession& Session) {
  // Statements are filed under the session handle and cursors under the session object, so both
  // are needed here.
  StatementList().RemoveSession(SessHdl);
  CursorTable().RemoveSession(Session);
}

// Creates the table from the definition and then adds it to the catalogue, so that the catalogue
// comes to know it, and closes the relation again. The caller gets no handle, only success or
// CannotCreateTable.
TQdbInterfaceResult CreateTable(TQdbLocalSession& Session, const TQdbTableInfo& TableInfo,
                                std::u16string_view Password, std::span<const TQdbFieldSpec> Fields,
                                std::span<const TQdbKeySpec> Keys, std::span<const TQdbCheckSpec> Checks,
                                std::span<const TQdbIntegrityRuleSpec> Rules) {
  TQdbServices& services = Session.Services();
  TQdbTableDefinition definition;
  definition.StoragePath = SlotText(TableInfo.FileName);
  definition.Collation = SlotText(TableInfo.Language);
  definition.EncryptionMethod = TQdbEncryptionMethod(TableInfo.EncryptionMethod);
  definition.Key = Password;
  definition.Level = TableInfo.Level;
  definition.Capacity = TableInfo.Capacity;
  definition.RelFieldsMode = rfmList;
  // The field, key, check and rule lists are built for the level that ValidTableLevel returns,
  // while the definition keeps the level the caller asked for.
  const int16_t level = ValidTableLevel(definition.Level);
  TQdbSpecLists lists;
  // Specifications that cannot be turned into lists end the call before the creator has run, so no
  // table is begun for them.
  if (!lists.Build(Fields, Keys, Checks, Rules, level, level, definition.Collation, services))
    return TQdbResultCode::CannotCreateTable;
  lists.Attach(definition);
  if (Session.Operations().Creator().CreateTable(definition).Failed())
    return TQdbResultCode::CannotCreateTable;
  TQdbCatalog& catalog = Session.Catalog();
  // A table with an encryption method above temNone is opened with its own password, any other
  // with the key of the catalogue. This has to match how the table was just created, as it is
  // opened again below.
  const std::u16string key =
      definition.EncryptionMethod > temNone ? std::u16string(Password) : catalog.GetKey();
  const std::u16string name =
      catalog_paths::DirectoryPart(definition.StoragePath) + catalog_paths::BaseNameOf(definition.StoragePath);
  // The table exists by now, so the outcome of adding it does not alter the answer. Only a
  // positive number stands for a relation that was opened and has to be closed again.
  const TQdbEngineResult added = catalog.AddTable(name, key, kAllRights, false);
  if (added.Number() > 0) catalog.TryCloseRelation(TQdbRltnIdx(added.Value()), true, true);
  return TQdbResultCode::NoError;
}

// The text of the table names: a string list's comma text with "," turned into ";".
std::u16string TableNamesText(const std::vector<std::u16string>& Names) {
  TStringList list;
  for (const std::u16string& name : Names) list.Add(name);
  // The names Orders and Items give "Orders,Items" here and "Orders;Items" after the replacement.
  std::u16string text = list.CommaText();
  std::replace(text.begin(), text.end(), u',', u';');
  return text;
}

}  // namespace

// ----- sessions -----

int16_t QdbCreateSession(std::u16string_view Location) {
  // No session yet to keep an error text: every failure is this code.
  try {
    // An @ anywhere in the location chooses a remote session, so "stock@server" is remote and
    // "stock" is local. A local session does not take the location here; it gets one in
    // QdbSessOpenDb.
    std::unique_ptr<TQdbSession> made;
    if (Location.find(u'@') != std::u16string_view::npos)
      made = std::make_unique<TQdbRemoteSession>(std::u16string(Location));
    else
      made = std::make_unique<TQdbLocalSession>();
    // The list takes over ownership and hands out the handle. This must come before Initialize,
    // which needs that handle.
    const int16_t handle = SessionList().AddSession(std::move(made));
    if (handle <= 0) return kQdbErrCannotCreateSession;
    TQdbInterfaceResult result = TQdbResultCode::CannotCreateSession;
    // This inner try keeps an exception from Initialize away from the outer handler, which would
    // return without taking the half-made session out of the list.
    try {
      result = GetSessionByHandle(handle)->Initialize(handle);
    } catch (...) {
      result = TQdbResultCode::CannotCreateSession;
    }
    if (result.Succeeded()) return handle;
    // From here on the handle is invalid. The result is a local value, so it can still be turned
    // into the answer once the session is gone.
    SessionList().DeleteSession(handle);
    return QdbAnswer(result);
  } catch (...) {
    return kQdbErrCannotCreateSession;
  }
}

// Ends a session in three steps: its statements and cursors go first, then an open database is
// closed, and last the session leaves the list. The answer comes from the closing, so a caller can
// learn of a failed close although the handle is already gone.
int16_t QdbSessDelete(int16_t SessHdl) {
  const int16_t result = OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        FreeStatementsAndCursors(SessHdl, session);
        // A database still open is closed here, not by the session's end, which could only
        // swallow a failed close.
        auto* local = dynamic_cast<TQdbLocalSession*>(&session);
        // A session of another kind, or one without an open database, has nothing to close and
        // counts as a success.
        if (!local || !local->GetIsOpen()) return TQdbInterfaceResult::Success();
        return InterfaceResultOf(local->CloseDb(), TQdbResultCode::Engine);
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessDelete(); });
  // The session is removed after a failed close too. Only the answer for an invalid handle skips
  // this step, since there is then no session to delete.
  if (result != kQdbErrInvalidSessionHandle) SessionList().DeleteSession(SessHdl);
  return result;
}

// UserName is used by a remote session only, and CacheSize by a local one only. On the local side
// the location, key and options are stored in the catalogue first, because OpenDb takes no
// arguments and has to find them there.
int16_t QdbSessOpenDb(int16_t SessHdl, std::u16string_view Location, std::u16string_view UserName,
                      std::u16string_view Password, int32_t CacheSize, uint16_t Attributes) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        TQdbCatalog& catalog = session.Catalog();
        catalog.Location = Location;
        catalog.SetKey(std::u16string(Password));
        // Attributes is a set of bits: 1 read-only, 2 exclusive, 4 deep flush, 8 shared read-only.
        // A value of 5 sets ReadOnly and DeepFlush and clears the other two, so nothing is left
        // over from an earlier opening.
        catalog.ReadOnly = (Attributes & 1) != 0;
        catalog.Exclusive = (Attributes & 2) != 0;
        catalog.DeepFlush = (Attributes & 4) != 0;
        catalog.SharedReadOnly = (Attributes & 8) != 0;
        catalog.CacheSize = CacheSize;
        // A refused key is answered with DatabaseNotFound, just like a missing file, so the caller
        // cannot tell the two apart by the code. Other failures come back as CannotCreateSession.
        return InterfaceResultOf(session.OpenDb(), TQdbResultCode::CannotCreateSession,
                                 {{TQdbEngineCode::FileNotFoundOrAccessDenied, TQdbResultCode::DatabaseNotFound},
                                  {TQdbEngineCode::InvalidCredentials, TQdbResultCode::DatabaseNotFound}});
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbSessOpenDb(Location, UserName, Password, Attributes);
      });
}

// Unlike QdbSessDelete this leaves the session in the list, so its handle stays valid. Statements
// and cursors have to go first because they belong to the database being closed.
int16_t QdbSessCloseDb(int16_t SessHdl) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        FreeStatementsAndCursors(SessHdl, session);
        return InterfaceResultOf(session.CloseDb(), TQdbResultCode::Engine);
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessCloseDb(); });
}

int16_t QdbSessCreateDatabase(int16_t SessHdl, int16_t DbType, std::u16string_view DbName, int16_t ManagementLevel,
                              int16_t SecurityLevel, std::u16string_view Key) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        // The three numbers are checked before they are cast to enumerations further down, as a
        // cast would accept a number that names no enumerator. They go to a remote session without
        // this check.
        if (DbType < dbtDirectory || DbType > dbtSingleFile || ManagementLevel < tmlUnmanaged ||
            ManagementLevel > tmlManaged || SecurityLevel < temDefault || SecurityLevel > temRijndael)
          return TQdbInterfaceResult(TQdbResultCode::CannotCreateDatabase);
        // The wrappers are nested, so the outer one deals only with what the inner one lets
        // through.
        return RecordingExceptions(session.Services(), [&] {
          return RecordingEngineErrors(session.Services(), TQdbResultCode::CannotCreateDatabase, [&] {
            return InterfaceResultOf(session.CreateDatabase(TQdbDatabaseType(DbType), std::u16string(DbName),
                                                            TQdbManagementLevel(ManagementLevel),
                                                            TQdbEncryptionMethod(SecurityLevel), std::u16string(Key)),
                                     TQdbResultCode::CannotCreateDatabase);
          });
        });
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbSessCreateDatabase(DbType, DbName, ManagementLevel, SecurityLevel, Key);
      });
}

// A local session gets the name as given, a remote one only the part that ExtractDatabaseName
// takes from it. Failure is reported with the same code as a failed table deletion.
int16_t QdbSessDeleteDatabase(int16_t SessHdl, std::u16string_view DbName, std::u16string_view Key) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        return InterfaceResultOf(session.DeleteDatabase(std::u16string(DbName), std::u16string(Key)),
                                 TQdbResultCode::CannotDeleteTable);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessDeleteDatabase(ExtractDatabaseName(DbName), Key); });
}

int16_t QdbSessBackupDatabase(int16_t SessHdl, int16_t DbType, std::u16string_view BackupPath) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        return RecordingEngineErrors(session.Services(), TQdbResultCode::Engine, [&] {
          // Any type other than dbtSingleFile is taken as a directory backup. An unknown number is
          // thus not refused, in contrast to QdbSessCreateDatabase.
          session.Operations().Tools().BackupDatabase(DbType == dbtSingleFile ? dbtSingleFile : dbtDirectory,
                                                      std::u16string(BackupPath));
          return int16_t(0);
        });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessBackupDatabase(DbType, BackupPath); });
}

int16_t QdbSessCompressDatabase(int16_t SessHdl) {
  return OnLocalDatabase(
      SessHdl,
      [](TQdbLocalSession& session) {
        return InterfaceResultOf(session.Operations().Tools().CompressDatabase(), TQdbResultCode::Engine);
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessCompressDatabase(); });
}

// Answers 1 or 0, with negative numbers left for errors. It uses OnSession rather than
// OnLocalDatabase because the catalogue can be reached through IQdbCursorSession, without the cast
// to TQdbLocalSession.
int16_t QdbSessIsSingleFile(int16_t SessHdl) {
  return OnSession(
      SessHdl, [](IQdbCursorSession& session) { return session.Catalog().IsSingleFile() ? 1 : 0; },
      [](TQdbRemoteSession& remote) { return remote.QdbSessIsSingleFile(); });
}

int16_t QdbSessGetDbInfo(int16_t SessHdl, TQdbDatabaseInfo& DbInfo) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        // Only these two fields are written; anything else in the caller's structure keeps its
        // value.
        DbInfo.ManagementLevel = int16_t(session.Catalog().DbManagementLevel());
        DbInfo.EncryptionMethod = int16_t(session.Catalog().DbEncryptionMethod());
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessGetDbInfo(DbInfo); });
}

int16_t QdbSessBeginTransaction(int16_t SessHdl) {
  return OnSession(
      SessHdl,
      [](IQdbCursorSession& session) {
        return TransactionResult(session.Catalog().BeginTransaction());
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessBeginTransaction(); });
}

int16_t QdbSessEndTransaction(int16_t SessHdl) {
  return OnSession(
      SessHdl,
      [](IQdbCursorSession& session) {
        // The flag alone separates this from QdbSessCancelTransaction: true keeps the changes of
        // the transaction, false gives them up.
        return TransactionResult(session.Catalog().EndTransaction(true));
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessEndTransaction(); });
}

int16_t QdbSessCancelTransaction(int16_t SessHdl) {
  return OnSession(
      SessHdl,
      [](IQdbCursorSession& session) {
        return TransactionResult(session.Catalog().EndTransaction(false));
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessCancelTransaction(); });
}

// Only a session of this process has an answer; a remote one reports that the call is not yet
// implemented.
int16_t QdbSessGetIsolationLevel(int16_t SessHdl) {
  return OnSession(
      SessHdl, [](IQdbCursorSession& session) { return int16_t(session.Services().GetIsolationLevel()); },
      [](TQdbRemoteSession&) { return TQdbRemoteSession::NotYetImplemented(); });
}

// ----- tables -----

int16_t QdbSessOpenTable(int16_t SessHdl, std::u16string_view TableName, std::u16string_view Key, uint16_t Rights,
                         int16_t WithRelTables, int16_t Force) {
  // On success the answer is the relation handle made by TableResult. WithRelTables matters to a
  // remote session only, and any non-zero Force counts as true.
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        TQdbCatalog& catalog = session.Catalog();
        TQdbServices& services = session.Services();
        return RecordingExceptions(services, [&] {
          TvnFileSystem* files = services.DataFileSystem();
          // Exclusive rights are granted if the whole catalogue is already open exclusively or if
          // the file system can hold single files exclusively. With no file system object the
          // second condition counts as not met.
          if ((Rights & TQdbCatalog::kRightExclusive) != 0 && !catalog.Exclusive &&
              !(files && files->SupportsExclusiveFiles())) {
            // The answer below is the general code Engine, so the exact reason is recorded first,
            // where QdbSessGetLastError can read it.
            services.SetLastError(
                TQdbEngineCode::FeatureNotSupportedByLevel,
                {FormatArg(TableName), FormatArg(std::u16string_view(u"Exlusive"))});
            return TQdbInterfaceResult(TQdbResultCode::Engine);
          }
          return TableResult(catalog,
                             catalog.AddTable(std::u16string(TableName), std::u16string(Key), Rights, Force != 0));
        });
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbSessOpenTable(TableName, Key, Rights, WithRelTables, Force);
      });
}

// Looks among the relations the catalogue already has and opens nothing. A name that is not found
// gives 0, which is neither a handle nor an error code.
int16_t QdbSessFindRltnHdl(int16_t SessHdl, std::u16string_view Name) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        const TQdbRltnIdx index = session.Catalog().FindRltnIdx(std::u16string(Name));
        return index > 0 ? session.Catalog().CalcRltnHdl(index) : int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessFindRltnHdl(Name); });
}

int16_t QdbSessAddTable(int16_t SessHdl, std::u16string_view TablePath) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        TQdbCatalog& catalog = session.Catalog();
        return RecordingExceptions(session.Services(), [&] {
          // Works like QdbSessOpenTable with an empty key, all rights and no force, and gives back
          // a relation handle in the same way.
          return TableResult(catalog, catalog.AddTable(std::u16string(TablePath), u"", kAllRights, false));
        });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessAddTable(TablePath); });
}

int16_t QdbSessCreateTable(int16_t SessHdl, const TQdbTableInfo& TableInfo, std::u16string_view Password,
                           std::span<const TQdbFieldSpec> AFieldSpecs, std::span<const TQdbKeySpec> AKeySpecs,
                           std::span<const TQdbCheckSpec> ACheckSpecs,
                           std::span<const TQdbIntegrityRuleSpec> AIntegrityRuleSpecs) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        // Engine errors raised anywhere in CreateTable are recorded and answered here, so the
        // helper needs no handler of its own.
        return RecordingEngineErrors(session.Services(), TQdbResultCode::CannotCreateTable, [&] {
          return CreateTable(session, TableInfo, Password, AFieldSpecs, AKeySpecs, ACheckSpecs, AIntegrityRuleSpecs);
        });
      },
      [&](TQdbRemoteSession& remote) {
        // A remote session wants the description in one piece, so the table data and the four
        // lists are joined first. The password travels beside it.
        const TQdbRemoteSession::TTableDefinition table =
            RemoteTableDefinition(TableInfo, AFieldSpecs, AKeySpecs, ACheckSpecs, AIntegrityRuleSpecs);
        return remote.QdbSessCreateTable(table, Password);
      });
}

int16_t QdbSessDeleteTable(int16_t SessHdl, std::u16string_view APathName, std::u16string_view AKey) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) -> TQdbInterfaceResult {
        // Without an open database the answer is the one for an invalid session. The lambda names
        // its return type because its two returns have different types, a code and an interface
        // result, from which none could be deduced.
        if (!session.IsOpen()) return TQdbResultCode::InvalidSessionHandle;
        return InterfaceResultOf(
            session.Operations().Maintenance().DeleteTable(std::u16string(APathName), std::u16string(AKey), rfmAll),
            TQdbResultCode::CannotDeleteTable, {{TQdbEngineCode::InvalidCredentials, TQdbResultCode::WrongPassword}});
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessDeleteTable(APathName, AKey); });
}

int16_t QdbSessRemoveTable(int16_t SessHdl, std::u16string_view TableName) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        const TQdbEngineResult removed = session.Operations().Maintenance().RemoveTable(std::u16string(TableName));
        // A success is reduced to NoError, so that a value carried by the engine result does not
        // reach the caller.
        return removed.Failed() ? InterfaceResultOf(removed, TQdbResultCode::Engine) : TQdbResultCode::NoError;
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessRemoveTable(TableName); });
}

int16_t QdbSessRenameTable(int16_t SessHdl, std::u16string_view OldTableName, std::u16string_view NewTableName,
                           std::u16string_view Key) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        return InterfaceResultOf(session.Operations().Maintenance().RenameTable(
                                     std::u16string(OldTableName), std::u16string(NewTableName), std::u16string(Key)),
                                 TQdbResultCode::Engine);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessRenameTable(OldTableName, NewTableName, Key); });
}

int16_t QdbSessExistsTable(int16_t SessHdl, std::u16string_view TableName) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        return session.Operations().SystemTables().ExistsTable(std::u16string(TableName)) ? 1 : 0;
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessExistsTable(TableName); });
}

// Returns the length of the whole text, not of the part copied. A caller can pass MaxLen 0 to
// learn the length and call again with a buffer: for "Orders;Items" the first call gives 12 and
// leaves TableNames alone.
int32_t QdbSessGetTableNames(int16_t SessHdl, std::u16string& TableNames, int32_t MaxLen) {
  // The length leaves the lambdas through this variable because they answer in int16_t, and a long
  // list of names can exceed 32767 characters.
  int32_t length = 0;
  const int16_t result = OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        const std::u16string text = TableNamesText(session.Operations().GetTableNames());
        if (MaxLen > 0) CopyText(TableNames, text, MaxLen);
        length = int32_t(text.size());
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        // A negative answer of the remote session is kept as the length and so still reaches the
        // caller as an error through the last line.
        length = remote.QdbSessGetTableNames(TableNames, MaxLen);
        return int16_t(0);
      });
  return result < 0 ? result : length;
}

int16_t QdbSessCheckTable(int16_t SessHdl, int16_t RltnHdl, TQdbProgressFunc ProgFun) {
  return OnLocalDatabase(
      SessHdl,
      [&](TQdbLocalSession& session) {
        // A handle of 0 names no relation and is let through. Any other must belong to this
        // session: GetRltnIdx below sees the handle alone, so a handle of another session would
        // otherwise pick a relation of this one.
        if (RltnHdl != 0 && GetRelationSessionHandle(RltnHdl) != SessHdl) return kQdbErrInvalidRelationHandle;
        TQdbCatalog& catalog = session.Catalog();
        const TQdbEngineResult report =
            session.Operations().Tools().CheckTable(TQdbCatalog::GetRltnIdx(RltnHdl), ProgFun);
        // A successful check gives the index of a relation that holds its report. Index 0 means
        // there is none to show, which is answered like a failure.
        if (report.Failed() || report.Value() == 0) return kQdbErrEngine;
        // The index becomes a relation handle and then a cursor, so the caller reads the report as
        // it reads any table.
        return QdbTableCreate(catalog.CalcRltnHdl(TQdbRltnIdx(report.Value())), u"CheckDatabase_Result");
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessCheckTable(RltnHdl); });
}

int16_t QdbSessCloseUnneededTables(int16_t SessHdl) {
  return OnSession(
      SessHdl,
      [](IQdbCursorSession& session) {
        session.Catalog().CloseUnneededTables(false, false);
        return int16_t(0);
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessCloseUnneededTables(); });
}

// Brings the open relations up to date and answers 1 if at least one of them changed, otherwise 0.
int16_t QdbSessRegisterModifications(int16_t SessHdl) {
  return OnSession(
      SessHdl,
      [](IQdbCursorSession& session) {
        bool changed = false;
        // Indexes run from 1 to kMaxRltnIdx inclusive, and GetRelation gives null for a place that
        // is not in use.
        for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
          if (TQdbRelation* relation = session.Catalog().GetRelation(i)) {
            // A relation that could not bring itself up to date counts as changed: the caller
            // reads it again and meets the error there.
            const TQdbEngineResult update = relation->CheckUpdate();
            // CheckUpdate has already run in its own statement, so each relation is updated even
            // after a change was found. Were it moved behind "changed ||", the relations after the
            // first changed one would be skipped.
            changed = update.Failed() || update.Value() > 0 || changed;
          }
        return changed ? int16_t(1) : int16_t(0);
      },
      [](TQdbRemoteSession&) { return TQdbRemoteSession::QdbSessRegisterModifications(); });
}

// ----- options and diagnostics -----

int16_t QdbSessSetSettings(int16_t SessHdl, int16_t CaseSensitive, int16_t CaretSwitch, int16_t AutoCreateIndexes,
                           int32_t LockingTimeout) {
  // The flags are true for any non-zero number. CaretSwitch is passed to a remote session but has
  // no counterpart among the settings stored here.
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        TQdbServices& services = session.Services();
        services.CaseSensitive = CaseSensitive != 0;
        services.AutoCreateIndexes = AutoCreateIndexes != 0;
        services.LockingTimeout = LockingTimeout;
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbSessSetSettings(CaseSensitive, CaretSwitch, AutoCreateIndexes, LockingTimeout);
      });
}

int16_t QdbSessSetSystemSettings(int16_t SessHdl, int32_t IndPageSize, int32_t BlobBlockSize) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        // These defaults can be set only while a database is open; before that the handle is
        // answered as invalid and nothing is stored.
        if (!GetSession(SessHdl)->IsOpen()) return kQdbErrInvalidSessionHandle;
        session.Services().DefIndPageSize = IndPageSize;
        session.Services().DefBlobBlockSize = BlobBlockSize;
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessSetSystemSettings(IndPageSize, BlobBlockSize); });
}

// A remote session answers 0 without being told the level, so success here does not mean that its
// logging changed.
int16_t QdbSessSetLogLevel(int16_t SessHdl, int16_t Level) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        session.Services().SetLogLevel(Level);
        return int16_t(0);
      },
      [](TQdbRemoteSession&) { return int16_t(0); });
}

int16_t QdbSessSetPasswordCallback(int16_t SessHdl, TQdbPasswordCallback Callback) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        // The callback is kept in the services beyond this call. A remote session reports success
        // but does not receive it.
        session.Services().PasswordCallback = Callback;
        return int16_t(0);
      },
      [](TQdbRemoteSession&) { return int16_t(0); });
}

int16_t QdbSessSetNetParams(int16_t SessHdl, const TQdbNetParams& NetParams) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        TQdbServices& services = session.Services();
        // The station number is kept in two places, as the station of the services and as the
        // connection of the session. Both have to be set together to stay equal.
        services.StationId = int32_t(NetParams.StationNo);
        GetSession(SessHdl)->SetConnectionId(int32_t(NetParams.StationNo));
        services.StationName = SlotText(NetParams.StationName);
        services.GetCD = SlotText(NetParams.ReadOnlyDirs);
        services.NetDrv = SlotText(NetParams.NetDirs);
        services.SetPrivateDir(SlotText(NetParams.PrivateDir));
        // A private folder that cannot be made shows when the session log or a temporary
        // table is written there.
        const std::u16string& folder = services.PrivateDir();
        // The folder is read back from the services, and its last character, the closing
        // separator, is cut off: "/tmp/a/" is created as "/tmp/a". For an empty folder size() - 1
        // wraps round to the largest size_t, and substr then gives an empty text.
        os::CreateDirectory(Utf16ToUtf8(std::u16string_view(folder).substr(0, folder.size() - 1)));
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        // The timeout is set on the remote session object before the call and is also sent along
        // with the other parameters.
        remote.SetServerTimeout(NetParams.ServerTimeout);
        return remote.QdbSessSetNetParams(SlotText(NetParams.NetDirs), SlotText(NetParams.PrivateDir),
                                          int32_t(NetParams.StationNo), SlotText(NetParams.StationName),
                                          SlotText(NetParams.ReadOnlyDirs), NetParams.ServerTimeout);
      });
}

// Only fills the structure. Nothing takes effect until the caller hands it to QdbSessSetNetParams.
int16_t QdbSessGetDefaultNetParams(int16_t SessHdl, TQdbNetParams& NetParams) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession&) {
        // The reset comes first so that the slots not named below, such as PrivateDir, hold their
        // initial value and not what the caller left in them.
        NetParams = TQdbNetParams{};
        SetSlotText(NetParams.NetDirs, u"AUTO");
        SetSlotText(NetParams.StationName, u"Undefined");
        // A random number makes it unlikely that two stations which both keep the defaults share
        // one station number.
        NetParams.StationNo = uint32_t(Random(kMaxStationNo));
        NetParams.ServerTimeout = kDefaultServerTimeout;
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        std::u16string netDirs, privateDir, stationName, readOnlyDirs;
        int32_t stationNo = 0;
        const int16_t result = remote.QdbSessGetDefaultNetParams(netDirs, privateDir, stationNo, stationName,
                                                                 readOnlyDirs, NetParams.ServerTimeout);
        // The texts and the station number are gathered in local variables and copied only on
        // success, so a failure leaves those fields as they were. ServerTimeout is the exception,
        // as the remote call writes it directly.
        if (result >= 0) {
          SetSlotText(NetParams.NetDirs, netDirs);
          SetSlotText(NetParams.PrivateDir, privateDir);
          NetParams.StationNo = uint32_t(stationNo);
          SetSlotText(NetParams.StationName, stationName);
          SetSlotText(NetParams.ReadOnlyDirs, readOnlyDirs);
        }
        return result;
      });
}

// The error being asked about arrives in ErrCode and ErrMsg. The return value tells only whether
// the query itself worked, so it is 0 for a local session even when ErrCode holds an error.
int16_t QdbSessGetLastError(int16_t SessHdl, int16_t& ErrCode, std::u16string& ErrMsg, int16_t MaxLen) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        ErrCode = session.Services().LastErrorCode();
        CopyText(ErrMsg, session.Services().LastErrorMsg(), MaxLen);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessGetLastError(ErrCode, ErrMsg, MaxLen); });
}

// The return value is the position and ErrMsg receives the line of source text it belongs to, so
// both are needed to point at the error.
int16_t QdbSessGetLastErrorPos(int16_t SessHdl, std::u16string& ErrMsg, int16_t MaxLen) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        CopyText(ErrMsg, session.Services().LastErrorLine(), MaxLen);
        return int16_t(session.Services().LastErrorPos());
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessGetLastErrorPos(ErrMsg, MaxLen); });
}

int16_t QdbSessTokenize(int16_t SessHdl, int16_t ContextClassId, std::span<const int16_t> TableHdls,
                        std::string& Tokens, std::u16string_view Source, int32_t Size) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        TQdbServices& services = session.Services();
        // Clearing first ensures that an error read after this call does not stem from an earlier
        // one.
        services.ClearLastError();
        if (!SetAvailableRelations(session, TableHdls)) return kQdbErrInvalidTableHandle;
        TQplTokens tokens;
        TQdbRltnIdxSet used{};
        const TQdbDataType* type = nullptr;
        // An engine error is recorded with its details, but the caller gets one code for all of
        // them and finds the reason through QdbSessGetLastError.
        try {
          type = session.Compiler().CompileScalarExpression(ContextClassId, Source, used, tokens, nullptr,
                                                            &session.DbEnvironment());
        } catch (const EQdbEngine& e) {
          services.SetLastError(e);
          return kQdbErrInvalidExpression;
        }
        // The size can be checked only after compiling, since the number of tokens is unknown
        // before. After this refusal the caller has to repeat the whole call with a larger buffer.
        if (!DeliverTokens(tokens, Tokens, Size)) return kQdbErrBufferTooSmall;
        // Success returns the column type of the expression's result, or 0 if the compiler gave no
        // type.
        return type ? type->ColumnType() : int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        // The table handles are checked here, before anything is sent, so one that does not belong
        // to this session costs no remote call.
        return AreRemoteTablesOf(SessHdl, TableHdls)
                   ? remote.QdbSessTokenize(ContextClassId, TableHdls, Tokens, Source, Size)
                   : kQdbErrInvalidTableHandle;
      });
}

// Compiles a condition, where QdbSessTokenize compiles a scalar expression. The result type is
// therefore known, and success is simply 0.
int16_t QdbSessTokenizeSelection(int16_t SessionHdl, std::span<const int16_t> TableHdls, int16_t ContextClassId,
                                 std::string& Tokens, std::u16string_view Source, int32_t BufferSize) {
  return OnSession(
      SessionHdl,
      [&](IQdbCursorSession& session) {
        TQdbServices& services = session.Services();
        services.ClearLastError();
        if (!SetAvailableRelations(session, TableHdls)) return kQdbErrInvalidTableHandle;
        // An empty condition is valid and yields empty tokens without compiling. The test comes
        // after the handles have been checked, so a wrong handle is reported even then.
        if (Source.empty()) {
          Tokens.clear();
          return int16_t(0);
        }
        TQplTokens tokens;
        TQdbRltnIdxSet used{};
        // Every failure of the compilation is one: the condition is refused whatever code its
        // error carries.
        const int16_t compiled = RecordingEngineErrors(services, TQdbResultCode::Engine, [&] {
          session.Compiler().CompileBooleanExpression(ContextClassId, Source, tokens, used, TQdbPrepareOptions(),
                                                      &session.DbEnvironment());
          return int16_t(0);
        });
        // The lambda gives 0 on success, so a negative number is the code of a recorded error, and
        // the tokens must not be delivered.
        if (compiled < 0) return compiled;
        return DeliverTokens(tokens, Tokens, BufferSize) ? int16_t(0) : kQdbErrBufferTooSmall;
      },
      [&](TQdbRemoteSession& remote) {
        if (!AreRemoteTablesOf(SessionHdl, TableHdls)) return kQdbErrInvalidTableHandle;
        return remote.QdbSessTokenizeSelection(TableHdls, ContextClassId, Source, Tokens, BufferSize);
      });
}
