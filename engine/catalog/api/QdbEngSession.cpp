#include "engine/catalog/api/QdbEngSession.h"

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/QdbResultCodes.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbStatementList.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbData.h"
#include "platform/os/File.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/Unicode.h"

namespace {

// The catalogue's refusals that the table calls answer with codes of their own.
constexpr int16_t kNoFreeRltnIdx = -94;
constexpr int16_t kWrongKey = -38;
// Tables registered through the interface get every access right.
constexpr uint16_t kAllRights = 15;
constexpr int32_t kMaxStationNo = 2147483647;
constexpr int32_t kDefaultServerTimeout = 20000;

// The relation handle of a table the catalogue opened, or the interface's code of its
// refusal.
int16_t TableResult(TQdbCatalog& Catalog, int16_t Result) {
  if (Result > 0) return Catalog.CalcRltnHdl(TQdbRltnIdx(Result));
  if (Result == kNoFreeRltnIdx) return kQdbErrOutOfMemory;
  if (Result == kWrongKey) return kQdbErrWrongPassword;
  return -1;
}

int16_t TransactionResult(int16_t Result) { return Result < 0 ? kQdbErrTransaction : int16_t(0); }

// Makes the relations of the cursors TableHdls the ones compiled code may name (all legal
// relations of the catalogue without cursors): false when a handle is no local cursor.
bool SetAvailableRelations(IQdbCursorSession& Session, std::span<const int16_t> TableHdls) {
  TQdbRltnIdxSet available = TableHdls.empty() ? Session.Catalog().LegalFiles() : TQdbRltnIdxSet{};
  for (int16_t handle : TableHdls) {
    const TQdbCursor* cursor = GetTableHandleKind(handle) == hkLocal ? CursorTable().Get(handle) : nullptr;
    if (cursor == nullptr) return false;
    RltnIdxSetInclude(available, cursor->RltnIdx());
  }
  Session.DbEnvironment().FAvailableRltnIdxs = available;
  return true;
}

// Tokens into the caller's buffer of Size bytes, which must hold them with their length.
bool DeliverTokens(const TQplTokens& Compiled, std::string& Tokens, int32_t Size) {
  if (int64_t(Compiled.size()) + 4 > Size) return false;
  Tokens.assign(Compiled.begin(), Compiled.end());
  return true;
}

}  // namespace

// ----- sessions -----

int16_t QdbSessDelete(int16_t SessHdl) {
  const int16_t result = OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        StatementList().RemoveSession(SessHdl);
        CursorTable().RemoveSession(session);
        return int16_t(0);
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessDelete(); });
  if (result != kQdbErrInvalidSessionHandle) SessionList().DeleteSession(SessHdl);
  return result;
}

int16_t QdbSessIsSingleFile(int16_t SessHdl) {
  return OnSession(
      SessHdl, [](IQdbCursorSession& session) { return session.Catalog().IsSingleFile() ? 1 : 0; },
      [](TQdbRemoteSession& remote) { return remote.QdbSessIsSingleFile(); });
}

int16_t QdbSessGetDbInfo(int16_t SessHdl, TQdbDatabaseInfo& DbInfo) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        DbInfo.ManagementLevel = int16_t(session.Catalog().DbManagementLevel());
        DbInfo.EncryptionMethod = int16_t(session.Catalog().DbEncryptionMethod());
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessGetDbInfo(DbInfo); });
}

int16_t QdbSessBeginTransaction(int16_t SessHdl) {
  return OnSession(
      SessHdl, [](IQdbCursorSession& session) { return TransactionResult(session.Catalog().BeginTransaction()); },
      [](TQdbRemoteSession& remote) { return remote.QdbSessBeginTransaction(); });
}

int16_t QdbSessEndTransaction(int16_t SessHdl) {
  return OnSession(
      SessHdl, [](IQdbCursorSession& session) { return TransactionResult(session.Catalog().EndTransaction(true)); },
      [](TQdbRemoteSession& remote) { return remote.QdbSessEndTransaction(); });
}

int16_t QdbSessCancelTransaction(int16_t SessHdl) {
  return OnSession(
      SessHdl, [](IQdbCursorSession& session) { return TransactionResult(session.Catalog().EndTransaction(false)); },
      [](TQdbRemoteSession& remote) { return remote.QdbSessCancelTransaction(); });
}

int16_t QdbSessGetIsolationLevel(int16_t SessHdl) {
  return OnSession(
      SessHdl, [](IQdbCursorSession& session) { return int16_t(session.Services().GetIsolationLevel()); },
      [](TQdbRemoteSession&) { return TQdbRemoteSession::NotYetImplemented(); });
}

// ----- tables -----

int16_t QdbSessOpenTable(int16_t SessHdl, std::u16string_view TableName, std::u16string_view Key, uint16_t Rights,
                         int16_t WithRelTables, int16_t Force) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        TQdbCatalog& catalog = session.Catalog();
        TQdbServices& services = session.Services();
        return RecordingExceptions(services, [&] {
          TvnFileSystem* files = services.DataFileSystem();
          if ((Rights & TQdbCatalog::kRightExclusive) != 0 && !catalog.Exclusive &&
              !(files && files->SupportsExclusiveFiles())) {
            services.SetLastError(117, {FormatArg(TableName), FormatArg(std::u16string_view(u"Exlusive"))});
            return kQdbErrEngine;
          }
          return TableResult(catalog, catalog.AddTable(std::u16string(TableName), std::u16string(Key), Rights,
                                                       Force != 0));
        });
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbSessOpenTable(TableName, Key, Rights, WithRelTables, Force);
      });
}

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
          return TableResult(catalog, catalog.AddTable(std::u16string(TablePath), u"", kAllRights, false));
        });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessAddTable(TablePath); });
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

int16_t QdbSessRegisterModifications(int16_t SessHdl) {
  return OnSession(
      SessHdl,
      [](IQdbCursorSession& session) {
        bool changed = false;
        for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
          if (TQdbRelation* relation = session.Catalog().GetRelation(i)) changed = relation->CheckUpdate() != 0 || changed;
        return changed ? int16_t(1) : int16_t(0);
      },
      [](TQdbRemoteSession&) { return TQdbRemoteSession::QdbSessRegisterModifications(); });
}

// ----- options and diagnostics -----

int16_t QdbSessSetSettings(int16_t SessHdl, int16_t CaseSensitive, int16_t CaretSwitch, int16_t AutoCreateIndexes,
                           int32_t LockingTimeout) {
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
        if (!GetSession(SessHdl)->IsOpen()) return kQdbErrInvalidSessionHandle;
        session.Services().DefIndPageSize = IndPageSize;
        session.Services().DefBlobBlockSize = BlobBlockSize;
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessSetSystemSettings(IndPageSize, BlobBlockSize); });
}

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
        services.StationId = int32_t(NetParams.StationNo);
        GetSession(SessHdl)->SetConnectionId(int32_t(NetParams.StationNo));
        services.StationName = SlotText(NetParams.StationName);
        services.GetCD = SlotText(NetParams.ReadOnlyDirs);
        services.NetDrv = SlotText(NetParams.NetDirs);
        services.SetPrivateDir(SlotText(NetParams.PrivateDir));
        // A private folder that cannot be made shows when the session log or a temporary
        // table is written there.
        const std::u16string& folder = services.PrivateDir();
        os::CreateDirectory(Utf16ToUtf8(std::u16string_view(folder).substr(0, folder.size() - 1)));
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        remote.SetServerTimeout(NetParams.ServerTimeout);
        return remote.QdbSessSetNetParams(SlotText(NetParams.NetDirs), SlotText(NetParams.PrivateDir),
                                          int32_t(NetParams.StationNo), SlotText(NetParams.StationName),
                                          SlotText(NetParams.ReadOnlyDirs), NetParams.ServerTimeout);
      });
}

int16_t QdbSessGetDefaultNetParams(int16_t SessHdl, TQdbNetParams& NetParams) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession&) {
        NetParams = TQdbNetParams{};
        SetSlotText(NetParams.NetDirs, u"AUTO");
        SetSlotText(NetParams.StationName, u"Undefined");
        NetParams.StationNo = uint32_t(Random(kMaxStationNo));
        NetParams.ServerTimeout = kDefaultServerTimeout;
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        std::u16string netDirs, privateDir, stationName, readOnlyDirs;
        int32_t stationNo = 0;
        const int16_t result = remote.QdbSessGetDefaultNetParams(netDirs, privateDir, stationNo, stationName,
                                                                 readOnlyDirs, NetParams.ServerTimeout);
        SetSlotText(NetParams.NetDirs, netDirs);
        SetSlotText(NetParams.PrivateDir, privateDir);
        NetParams.StationNo = uint32_t(stationNo);
        SetSlotText(NetParams.StationName, stationName);
        SetSlotText(NetParams.ReadOnlyDirs, readOnlyDirs);
        return result;
      });
}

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
        services.ClearLastError();
        if (!SetAvailableRelations(session, TableHdls)) return kQdbErrInvalidTableHandle;
        TQplTokens tokens;
        TQdbRltnIdxSet used{};
        const TQdbDataType* type = nullptr;
        try {
          type = session.Compiler().CompileScalarExpression(ContextClassId, Source, used, tokens, nullptr,
                                                            &session.DbEnvironment());
        } catch (const EQdbEngine& e) {
          services.SetLastError(e);
          return kQdbErrInvalidExpression;
        }
        if (!DeliverTokens(tokens, Tokens, Size)) return kQdbErrBufferTooSmall;
        return type ? type->ColumnType() : int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbSessTokenize(ContextClassId, TableHdls, Tokens, Source, Size); });
}

int16_t QdbSessTokenizeSelection(int16_t SessionHdl, std::span<const int16_t> TableHdls, int16_t ContextClassId,
                                 std::string& Tokens, std::u16string_view Source, int32_t BufferSize) {
  return OnSession(
      SessionHdl,
      [&](IQdbCursorSession& session) {
        TQdbServices& services = session.Services();
        services.ClearLastError();
        if (!SetAvailableRelations(session, TableHdls)) return kQdbErrInvalidTableHandle;
        if (Source.empty()) {
          Tokens.clear();
          return int16_t(0);
        }
        TQplTokens tokens;
        TQdbRltnIdxSet used{};
        // Every failure of the compilation is one: the condition is refused whatever code its
        // error carries.
        const int16_t compiled = RecordingEngineErrors(services, kQdbErrEngine, [&] {
          session.Compiler().CompileBooleanExpression(ContextClassId, Source, tokens, used, TQdbPrepareOptions(),
                                                      &session.DbEnvironment());
          return int16_t(0);
        });
        if (compiled < 0) return compiled;
        return DeliverTokens(tokens, Tokens, BufferSize) ? int16_t(0) : kQdbErrBufferTooSmall;
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbSessTokenizeSelection(TableHdls, ContextClassId, Source, Tokens, BufferSize);
      });
}
