#pragma once
// The handles of the flat engine interface and their classification. Every interface call
// first classifies its handle: local (the work runs in this process on the local session,
// its catalogue, a cursor or a statement), remote (the call goes to the remote session that
// talks to the database server) or invalid.
//
//   session    slot in the session list + 1 (1 to 100)
//   relation   (session - 1) x 256 + relation index (1 to 254) in the session's catalogue
//   table      a cursor of the cursor table (1 to 255); from 256 a remote cursor of session
//              handle div 256
//   statement  a statement of the statement list (1 to 255); from 256 a remote statement of
//              session handle div 256
//
// A handle of 256 and above counts as remote only when the session it names is a registered
// remote session; otherwise it is invalid, so a stray number never reaches a session that
// does not exist or cannot serve it.
//
// The local session is reached through IQdbCursorSession (cursors/QdbCursorSession.h): its
// handle, services, catalogue and engine-language objects.
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/foundation/support/QdbInterfaceResult.h"
#include "engine/catalog/cursors/QdbCursorTable.h"
#include "engine/foundation/support/EQdbEngine.h"

class IQdbCursorSession;
class TQdbCursor;
class TQdbRelation;
class TQdbRemoteSession;
class TQdbSession;
class TQdbStatement;
class TQdbServices;

enum TQdbHandleKind : int8_t { hkInvalid = -1, hkLocal = 1, hkRemote = 2 };

TQdbHandleKind GetSessionHandleKind(int16_t SessHdl);
TQdbHandleKind GetRelationHandleKind(int16_t RltnHdl);
TQdbHandleKind GetTableHandleKind(int16_t TableHdl);
// The kind of a table handle and, of a local one, its cursor (nullptr otherwise), with one
// look-up in the cursor table: every call on a cursor asks for both.
TQdbHandleKind GetTableHandleKind(int16_t TableHdl, TQdbCursor*& Cursor);
// The cursor of a local table handle; nullptr for a remote or invalid one.
TQdbCursor* LocalCursorOf(int16_t TableHdl);
TQdbHandleKind GetStatementHandleKind(int16_t StmtHdl);

// The registered session of a handle of either kind; nullptr for none.
TQdbSession* GetSession(int16_t SessHdl);
// The local or remote session of a session handle; nullptr when the handle has no session
// of that kind.
IQdbCursorSession* GetLocalSession(int16_t SessHdl);
TQdbRemoteSession* GetRemoteSession(int16_t SessHdl);

// The session handle a relation handle belongs to (its high byte + 1).
int16_t GetRelationSessionHandle(int16_t RltnHdl);
// A table handle's session: handle div 256 from 256, else the session of the cursor's
// relation; 0 for a local handle without a cursor.
int16_t GetTableSessionHandle(int16_t TableHdl);
// A statement handle's session: handle div 256 from 256, else the session the statement
// belongs to; 0 for a local handle without a statement.
int16_t GetStatementSessionHandle(int16_t StmtHdl);

IQdbCursorSession* GetRelationLocalSession(int16_t RltnHdl);
TQdbRemoteSession* GetRelationRemoteSession(int16_t RltnHdl);
TQdbRemoteSession* GetTableRemoteSession(int16_t TableHdl);
TQdbRemoteSession* GetStatementRemoteSession(int16_t StmtHdl);
// The statement of a local statement handle; nullptr for none.
TQdbStatement* GetStatementByHandle(int16_t StmtHdl);

// Whether the handles name cursors of the remote session SessHdl (0 for none passes): a
// cursor of another session would reach the server as the number of some cursor of its own.
bool AreRemoteTablesOf(int16_t SessHdl, std::span<const int16_t> TableHdls);

// The relation of a local relation handle.
TQdbRelation* LocalRelation(int16_t RltnHdl);

// Copies at most MaxLen characters of Text (none for a negative MaxLen).
void CopyText(std::u16string& Dest, std::u16string_view Text, int32_t MaxLen);

void RecordEngineError(TQdbServices& Services, const EQdbEngine& Exc);
// Records engine error 123 with the exception's message as the session's last error; Exception.
TQdbResultCode RecordException(TQdbServices& Services, const std::exception& Exc);

// ----- the common frame of the interface calls -----

// The services of the local session a handle belongs to; nullptr when there is none. They
// never raise.
TQdbServices* SessionServicesOrNone(int16_t SessHdl) noexcept;
TQdbServices* RelationServicesOrNone(int16_t RltnHdl) noexcept;
TQdbServices* TableServicesOrNone(int16_t TableHdl) noexcept;
TQdbServices* StatementServicesOrNone(int16_t StmtHdl) noexcept;

// The code an interface call answers for the exception being handled, so that none leaves
// the interface: an EQdbEngine is recorded as the session's last error and answers
// kQdbErrEngine; a failed exchange with the server answers kQdbErrCommunication; running out
// of memory answers kQdbErrOutOfMemory; any other exception answers kQdbErrException. All
// but the engine's own are recorded as engine error 123 with their message. Services is
// nullptr for a remote session, whose errors its server keeps. Call only inside a catch.
int16_t CodeOfCurrentException(TQdbServices* Services) noexcept;

// The number a flat call answers for what its work gave: an interface result, or a number
// that already is the interface's (a remote session's answer, a handle, a count). An engine
// result is neither: it must pass InterfaceResultOf first.
template <class R>
R FlatAnswer(TQdbInterfaceResult Result) {
  return R(Result.Number());
}
template <class R, class Number>
  requires std::is_arithmetic_v<Number>
R FlatAnswer(Number Answer) {
  return R(Answer);
}

// OnLocal or OnRemote by the kind of the handle, Invalid for an invalid one. An exception
// either lets through answers its code, recorded for a local call in the services
// ServicesOf gives for Handle.
template <class R, class Local, class Remote>
R OnHandleKind(TQdbHandleKind Kind, R Invalid, TQdbServices* (*ServicesOf)(int16_t) noexcept, int16_t Handle,
               Local&& OnLocal, Remote&& OnRemote) noexcept {
  try {
    switch (Kind) {
      case hkLocal:
        return FlatAnswer<R>(OnLocal());
      case hkRemote:
        return FlatAnswer<R>(OnRemote());
      default:
        return Invalid;
    }
  } catch (...) {
    return R(CodeOfCurrentException(Kind == hkLocal ? ServicesOf(Handle) : nullptr));
  }
}

// Local gets the local session, Remote the remote one.
template <class R = int16_t, class Local, class Remote>
R OnSession(int16_t SessHdl, Local&& OnLocal, Remote&& OnRemote, R Invalid = kQdbErrInvalidSessionHandle) {
  return OnHandleKind<R>(
      GetSessionHandleKind(SessHdl), Invalid, SessionServicesOrNone, SessHdl,
      [&] { return OnLocal(*GetLocalSession(SessHdl)); }, [&] { return OnRemote(*GetRemoteSession(SessHdl)); });
}

// Local gets the session and the relation.
template <class R = int16_t, class Local, class Remote>
R OnRelation(int16_t RltnHdl, Local&& OnLocal, Remote&& OnRemote, R Invalid = kQdbErrInvalidRelationHandle) {
  return OnHandleKind<R>(
      GetRelationHandleKind(RltnHdl), Invalid, RelationServicesOrNone, RltnHdl,
      [&] { return OnLocal(*GetRelationLocalSession(RltnHdl), *LocalRelation(RltnHdl)); },
      [&] { return OnRemote(*GetRelationRemoteSession(RltnHdl)); });
}

// Local gets the cursor.
template <class R = int16_t, class Local, class Remote>
R OnTable(int16_t TableHdl, Local&& OnLocal, Remote&& OnRemote, R Invalid = kQdbErrInvalidTableHandle) {
  TQdbCursor* cursor = nullptr;
  return OnHandleKind<R>(
      GetTableHandleKind(TableHdl, cursor), Invalid, TableServicesOrNone, TableHdl,
      [&] { return OnLocal(*cursor); },
      [&] { return OnRemote(*GetTableRemoteSession(TableHdl)); });
}

// Local gets the statement.
template <class R = int16_t, class Local, class Remote>
R OnStatement(int16_t StmtHdl, Local&& OnLocal, Remote&& OnRemote,
              R Invalid = kQdbErrInvalidStatementHandle) {
  return OnHandleKind<R>(
      GetStatementHandleKind(StmtHdl), Invalid, StatementServicesOrNone, StmtHdl,
      [&] { return OnLocal(*GetStatementByHandle(StmtHdl)); },
      [&] { return OnRemote(*GetStatementRemoteSession(StmtHdl)); });
}

// Code as a result of the type R: an interface result or its number.
template <class R>
R ResultFor(TQdbResultCode Code) {
  if constexpr (std::is_arithmetic_v<R>)
    return R(QdbResult(Code));
  else
    return R(Code);
}

// Work's result; an EQdbEngine it raises is recorded as the session's last error and answers
// Code.
template <class Work>
auto RecordingEngineErrors(TQdbServices& Services, TQdbResultCode Code, Work&& DoWork) -> decltype(DoWork()) {
  try {
    return DoWork();
  } catch (const EQdbEngine& e) {
    RecordEngineError(Services, e);
    return ResultFor<decltype(DoWork())>(Code);
  }
}

// Work's result; any exception is recorded as engine error 123 with its message and answers
// kQdbErrException.
template <class Work>
auto RecordingExceptions(TQdbServices& Services, Work&& DoWork) -> decltype(DoWork()) {
  try {
    return DoWork();
  } catch (const std::exception& e) {
    return ResultFor<decltype(DoWork())>(RecordException(Services, e));
  }
}
