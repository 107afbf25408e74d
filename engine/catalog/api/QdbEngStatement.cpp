/*
 * Routes statement calls by handle: OnStatement runs its first callback on a local TQdbStatement
 * or its second on a remote session, while creation goes through OnSession because there is no
 * statement handle yet. Nothing is kept here between calls. Local statements live in
 * StatementList(), which also knows the session of each handle and so whose services record an
 * exception. Remote callbacks pass the same handle on, but parameter values are turned into text
 * first and the releasable switch is refused.
 */
#include "engine/catalog/api/QdbEngStatement.h"

#include <optional>

#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/api/QdbStatementList.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/support/QdbInterfaceResult.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

// The services of the session a local statement belongs to.
TQdbServices& StatementServices(int16_t StmtHdl) {
  // The session is dereferenced unchecked, so call this only from a local callback of OnStatement,
  // where the handle is known to name a listed statement.
  return GetLocalSession(StatementList().SessionOf(StmtHdl))->Services();
}

// The text a parameter value travels as to a server: its UTF-16 code units, zeros at the end
// dropped. A value that is no such text (an odd number of bytes, a zero code unit inside)
// cannot travel whole in the zero-terminated field of the request: nullopt.
std::optional<std::u16string> ServerText(std::span<const uint8_t> Value) {
  if (Value.size() % 2 != 0) return std::nullopt;
  std::u16string text(Value.size() / 2, u'\0');
  // The low byte comes first, whatever the host's byte order or the alignment of the span: bytes
  // 41 04 give the code unit 0441.
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(Value[2 * i] | Value[2 * i + 1] << 8);
  // When the text is empty or all zeros the search gives npos, and npos + 1 wraps to 0, so
  // everything is erased. For "19" followed by two zeros it gives 1, and erasing starts at 2.
  text.erase(text.find_last_not_of(u'\0') + 1);
  // Works only after the trim: a zero still found now has text behind it, which a zero-terminated
  // field would cut off.
  if (text.find(u'\0') != std::u16string::npos) return std::nullopt;
  return text;
}

}  // namespace

int16_t QdbSessCreateStatement(int16_t SessHdl) {
  return OnSession(
      SessHdl,
      [&](IQdbCursorSession& session) {
        return RecordingEngineErrors(session.Services(), TQdbResultCode::Engine, [&] {
          const int16_t handle =
              StatementList().Add(SessHdl, [&] { return LanguageServices().CreateStatement(session.Catalog()); });
          // A handle that is not positive means the list had no slot to give, a case apart from
          // the creation errors handled by the enclosing call.
          return handle > 0 ? handle : kQdbErrOutOfMemory;
        });
      },
      [](TQdbRemoteSession& remote) { return remote.QdbSessCreateStatement(); });
}

int16_t QdbStmtSetSqlText(int16_t StmtHdl, std::u16string_view SqlText) {
  return OnStatement(
      StmtHdl,
      [&](TQdbStatement& statement) {
        // A syntax error comes back as SetText's result; only a thrown exception is recorded in
        // the owning session.
        return RecordingExceptions(StatementServices(StmtHdl), [&] { return statement.SetText(SqlText); });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbStmtSetSqlText(StmtHdl, SqlText); });
}

int16_t QdbStmtGetErrorPos(int16_t StmtHdl, int32_t& Row, int32_t& Col) {
  return OnStatement(
      StmtHdl,
      [&](TQdbStatement& statement) {
        // The answer is 0 whether or not a parse has failed, so the position means something only
        // after a -59 from QdbStmtSetSqlText.
        Row = statement.ErrorRow();
        Col = statement.ErrorCol();
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbStmtGetErrorPos(StmtHdl, Row, Col); });
}

int16_t QdbStmtAddParam(int16_t StmtHdl, std::u16string_view ParamName, int16_t ParamType, int16_t ParamSpec) {
  return OnStatement(
      StmtHdl,
      [&](TQdbStatement& statement) {
        // A name declared twice keeps its first declaration: the call succeeds.
        const TQdbEngineResult added = statement.AddParameter(ParamName, ParamType, ParamSpec);
        return added.Is(TQdbEngineCode::DuplicateIdentifier) ? TQdbInterfaceResult::Success()
                                                              : InterfaceResultOf(added, TQdbResultCode::Engine);
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbStmtAddParam(StmtHdl, ParamName, ParamType, ParamSpec);
      });
}

int16_t QdbStmtClearParams(int16_t StmtHdl) {
  return OnStatement(
      StmtHdl,
      [](TQdbStatement& statement) {
        statement.ClearParams();
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbStmtClearParams(StmtHdl); });
}

int16_t QdbStmtSetParam(int16_t StmtHdl, std::u16string_view ParamName, std::span<const uint8_t> ParamValue,
                        int32_t ParamSize) {
  // A local statement gets bytes and size untouched, so blobs with odd lengths or inner zeros are
  // refused on the remote path alone.
  return OnStatement(
      StmtHdl, [&](TQdbStatement& statement) { return statement.SetParamValue(ParamName, ParamValue, ParamSize); },
      [&](TQdbRemoteSession& remote) {
        // Size -1 alone marks null. Testing it before the conversion keeps leftover bytes in
        // ParamValue from refusing a null.
        if (ParamSize == -1) return remote.QdbStmtSetParam(StmtHdl, ParamName, u"", ParamSize);
        const std::optional<std::u16string> text = ServerText(ParamValue);
        return text ? remote.QdbStmtSetParam(StmtHdl, ParamName, *text, ParamSize) : kQdbErrNotSupported;
      });
}

int16_t QdbStmtPrepare(int16_t StmtHdl, int16_t CursorType) {
  return OnStatement(
      StmtHdl,
      [&](TQdbStatement& statement) {
        // Exceptions are caught here instead of through RecordingExceptions: the caller gets -102,
        // but the session's last error stays as it was.
        try {
          // The range test also guards the array index below. A value such as 7 skips the call and
          // leaves the statement's cursor type alone.
          if (CursorType >= 0 && CursorType <= 2) {
            // The order is the interface's numbering, so 1 picks tctKeySet; reordering the entries
            // would change what callers get.
            constexpr TQdbCursorType kTypes[] = {tctStatic, tctKeySet, tctLiveResult};
            statement.SetCursorType(kTypes[CursorType]);
          }
          return InterfaceResultOf(statement.Prepare(), TQdbResultCode::SqlPrepare);
        } catch (const std::exception&) {
          return TQdbInterfaceResult(TQdbResultCode::Exception);
        }
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbStmtPrepare(StmtHdl, CursorType); });
}

int16_t QdbStmtUnprepare(int16_t StmtHdl) {
  return OnStatement(
      StmtHdl,
      [](TQdbStatement& statement) {
        statement.Unprepare();
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbStmtUnprepare(StmtHdl); });
}

int16_t QdbStmtSetReleasable(int16_t StmtHdl, bool Releasable) {
  return OnStatement(
      StmtHdl,
      [&](TQdbStatement& statement) {
        statement.SetReleasable(Releasable);
        return int16_t(0);
      },
      [](TQdbRemoteSession&) { return kQdbErrNotSupported; });
}

int32_t QdbStmtExecute(int16_t StmtHdl) {
  // The result is widened to 32 bits because it carries a row count: 40000 affected rows would not
  // fit an int16_t.
  return OnStatement<int32_t>(
      StmtHdl,
      [&](TQdbStatement& statement) {
        return RecordingExceptions(StatementServices(StmtHdl), [&] { return statement.Execute(); });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbStmtExecute(StmtHdl); });
}

int16_t QdbStmtCreateResultTableHdl(int16_t StmtHdl) {
  return OnStatement(
      StmtHdl,
      [&](TQdbStatement& statement) {
        const TQdbRltnIdx rltnIdx = statement.GetResultRltnIdx();
        // Zero tells the caller there is no result to open, distinct from the negative codes of a
        // failed cursor creation.
        if (rltnIdx <= 0) return int16_t(0);
        const int16_t sessHdl = StatementList().SessionOf(StmtHdl);
        // The relation index counts within one session, so it is combined with the session handle
        // before a table can be opened on it.
        const int16_t handle = QdbTableCreate(TRelationList::CalcRltnHdl(sessHdl, rltnIdx), u"ResultTable");
        if (handle <= 0) return handle;
        // Index numbers start at 0, unlike relation indexes above, where 0 means none; hence >=
        // here and <= there.
        if (const TQdbIndexNo indexNo = statement.GetResultIndexNo(); indexNo >= 0) {
          TQdbCursor& cursor = *CursorTable().Get(handle);
          // If the relation has no index file under that number, the cursor keeps the access it
          // was created with and its handle is still returned.
          if (const TQdbIndexFile* index = cursor.Relation().GetIndexFile(indexNo)) cursor.SetIndex(index->Name(), false);
        }
        return handle;
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbStmtCreateResultTableHdl(StmtHdl); });
}

int16_t QdbStmtDelete(int16_t StmtHdl) {
  return OnStatement(
      StmtHdl,
      [&](TQdbStatement&) {
        // The statement passed to this callback is gone after the removal, which is why the
        // parameter is left unnamed.
        StatementList().Remove(StmtHdl);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbStmtDelete(StmtHdl); });
}
