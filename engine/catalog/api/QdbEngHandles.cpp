/*
 * Resolves the numeric handles of sessions, relations, tables and statements to objects and tells
 * local from remote ones. Table and statement handles from 256 up carry their session handle in
 * the quotient by 256, while lower ones are looked up in local lists; a relation handle is
 * resolved through its session. The second half serves error reporting: the noexcept lookups find
 * the services that keep the last error, and CodeOfCurrentException records the exception being
 * handled there and turns it into a result code.
 */
#include "engine/catalog/api/QdbEngHandles.h"

#include <algorithm>
#include <new>

#include "engine/catalog/api/QdbStatementList.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/cursors/QdbCursorTable.h"
#include "engine/catalog/remote/QdbNPipeComm.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/sessions/QdbSession.h"
#include "platform/rtl/ExceptionMessage.h"
#include "platform/rtl/Unicode.h"

namespace {

// Handles from this one on belong to remote cursors and statements.
constexpr int16_t kFirstRemoteHandle = 256;

// A session that is neither remote nor a cursor session counts as invalid, just like a missing
// one.
TQdbHandleKind KindOf(TQdbSession* Session) {
  if (Session == nullptr) return hkInvalid;
  if (dynamic_cast<TQdbRemoteSession*>(Session)) return hkRemote;
  return dynamic_cast<IQdbCursorSession*>(Session) ? hkLocal : hkInvalid;
}

// A handle of 256 and above: remote when the session it names is a remote one.
TQdbHandleKind RemoteHandleKind(int16_t Handle) {
  // Handle 515 names session 2, as 515 / 256 is 2. Only the session is checked, not whether the
  // remote object exists.
  return GetRemoteSession(int16_t(Handle / 256)) ? hkRemote : hkInvalid;
}

}  // namespace

TQdbSession* GetSession(int16_t SessHdl) {
  // Existence is tested before the lookup, so an unknown handle gives nullptr.
  return SessionHandleExists(SessHdl) ? GetSessionByHandle(SessHdl) : nullptr;
}

IQdbCursorSession* GetLocalSession(int16_t SessHdl) {
  // A dynamic_cast of nullptr yields nullptr, so an unknown handle and a session of another kind
  // give the same answer.
  return dynamic_cast<IQdbCursorSession*>(GetSession(SessHdl));
}

TQdbRemoteSession* GetRemoteSession(int16_t SessHdl) {
  return dynamic_cast<TQdbRemoteSession*>(GetSession(SessHdl));
}

TQdbHandleKind GetSessionHandleKind(int16_t SessHdl) { return KindOf(GetSession(SessHdl)); }

int16_t GetRelationSessionHandle(int16_t RltnHdl) { return TRelationList::GetSessionHandle(RltnHdl); }

// A local relation must also be found in the relation list, whereas for a remote one the kind of
// its session is enough.
TQdbHandleKind GetRelationHandleKind(int16_t RltnHdl) {
  if (RltnHdl < 1) return hkInvalid;
  switch (GetSessionHandleKind(GetRelationSessionHandle(RltnHdl))) {
    case hkLocal:
      return RelationList().GetRelation(RltnHdl) ? hkLocal : hkInvalid;
    case hkRemote:
      return hkRemote;
    default:
      return hkInvalid;
  }
}

TQdbHandleKind GetTableHandleKind(int16_t TableHdl) {
  TQdbCursor* cursor = nullptr;
  return GetTableHandleKind(TableHdl, cursor);
}

TQdbHandleKind GetTableHandleKind(int16_t TableHdl, TQdbCursor*& Cursor) {
  // Cleared first, so that after a remote or invalid handle the caller is not left with an older
  // pointer.
  Cursor = nullptr;
  if (TableHdl >= kFirstRemoteHandle) return RemoteHandleKind(TableHdl);
  Cursor = CursorTable().Get(TableHdl);
  return Cursor ? hkLocal : hkInvalid;
}

// The kind can be ignored, because the cursor is set only when the handle is local.
TQdbCursor* LocalCursorOf(int16_t TableHdl) {
  TQdbCursor* cursor = nullptr;
  GetTableHandleKind(TableHdl, cursor);
  return cursor;
}

TQdbHandleKind GetStatementHandleKind(int16_t StmtHdl) {
  if (StmtHdl >= kFirstRemoteHandle) return RemoteHandleKind(StmtHdl);
  return StatementList().Get(StmtHdl) ? hkLocal : hkInvalid;
}

int16_t GetTableSessionHandle(int16_t TableHdl) { return GetCursorSessionHandle(TableHdl); }

int16_t GetStatementSessionHandle(int16_t StmtHdl) {
  return StmtHdl >= kFirstRemoteHandle ? int16_t(StmtHdl / 256) : StatementList().SessionOf(StmtHdl);
}

IQdbCursorSession* GetRelationLocalSession(int16_t RltnHdl) {
  return GetLocalSession(GetRelationSessionHandle(RltnHdl));
}

TQdbRemoteSession* GetRelationRemoteSession(int16_t RltnHdl) {
  return GetRemoteSession(GetRelationSessionHandle(RltnHdl));
}

// The result is nullptr both for a handle below 256 and for one whose session is not remote.
TQdbRemoteSession* GetTableRemoteSession(int16_t TableHdl) {
  return TableHdl >= kFirstRemoteHandle ? GetRemoteSession(int16_t(TableHdl / 256)) : nullptr;
}

TQdbRemoteSession* GetStatementRemoteSession(int16_t StmtHdl) {
  return StmtHdl >= kFirstRemoteHandle ? GetRemoteSession(int16_t(StmtHdl / 256)) : nullptr;
}

// Zero entries are let through and an empty list gives true. For session 2 the handles 0 and 515
// pass, while 3 is too low and 770 belongs to session 3.
bool AreRemoteTablesOf(int16_t SessHdl, std::span<const int16_t> TableHdls) {
  return std::all_of(TableHdls.begin(), TableHdls.end(), [SessHdl](int16_t h) {
    return h == 0 || (h >= kFirstRemoteHandle && h / 256 == SessHdl);
  });
}

TQdbStatement* GetStatementByHandle(int16_t StmtHdl) { return StatementList().Get(StmtHdl); }

TQdbRelation* LocalRelation(int16_t RltnHdl) { return RelationList().GetRelation(RltnHdl); }

void CopyText(std::u16string& Dest, std::u16string_view Text, int32_t MaxLen) {
  // A negative MaxLen is raised to 0 first; cast directly it would become a huge size and let the
  // whole text through. The length counts UTF-16 units.
  Dest.assign(Text.substr(0, size_t(std::max(MaxLen, 0))));
}

void RecordEngineError(TQdbServices& Services, const EQdbEngine& Exc) { Services.SetLastError(Exc); }

TQdbResultCode RecordException(TQdbServices& Services, const std::exception& Exc) {
  Services.SetLastError(TQdbEngineCode::Exception, ExceptionMessage(Exc));
  return TQdbResultCode::Exception;
}

namespace {

// The services of a local session handle; nullptr when there is none or asking raises.
template <class Find>
TQdbServices* ServicesOr(Find&& FindSession) noexcept {
  // The lookup runs inside the try as well, so anything it throws ends as nullptr and does not
  // break the noexcept promise.
  try {
    IQdbCursorSession* session = FindSession();
    return session ? &session->Services() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

TQdbServices* SessionServicesOrNone(int16_t SessHdl) noexcept {
  return ServicesOr([&] { return GetLocalSession(SessHdl); });
}

TQdbServices* RelationServicesOrNone(int16_t RltnHdl) noexcept {
  return ServicesOr([&] { return GetRelationLocalSession(RltnHdl); });
}

// A remote table handle gives nullptr without touching the cursor table.
TQdbServices* TableServicesOrNone(int16_t TableHdl) noexcept {
  return ServicesOr([&]() -> IQdbCursorSession* {
    TQdbCursor* cursor = TableHdl < kFirstRemoteHandle ? CursorTable().Get(TableHdl) : nullptr;
    return cursor ? &cursor->Session() : nullptr;
  });
}

// For a remote statement the session is found but is not a local one, so the answer is nullptr.
TQdbServices* StatementServicesOrNone(int16_t StmtHdl) noexcept {
  return ServicesOr([&] { return GetLocalSession(GetStatementSessionHandle(StmtHdl)); });
}

// May be called only while an exception is being handled, from within a catch block, since the
// bare throw would otherwise end the program. Services may be nullptr; then nothing is recorded
// and just the code is returned.
int16_t CodeOfCurrentException(TQdbServices* Services) noexcept {
  const auto record = [&](std::u16string_view Message) {
    if (Services) Services->SetLastError(TQdbEngineCode::Exception, std::u16string(Message));
  };
  try {
    // The inner try sorts the exception by type, and the outer one catches what the recording
    // itself may throw, such as a failed copy of the message.
    try {
      throw;
    } catch (const EQdbEngine& e) {
      if (Services) RecordEngineError(*Services, e);
      return kQdbErrEngine;
    } catch (const EQdbCommError& e) {
      record(e.Message());
      return kQdbErrCommunication;
    } catch (const std::bad_alloc& e) {
      record(ExceptionMessage(e));
      return kQdbErrOutOfMemory;
    } catch (const std::exception& e) {
      record(ExceptionMessage(e));
      return kQdbErrException;
    } catch (...) {
      record(u"an exception of unknown kind");
      return kQdbErrException;
    }
  } catch (...) {
    // Recording the error failed in its turn (memory ran out): the code is still answered.
    return kQdbErrException;
  }
}
