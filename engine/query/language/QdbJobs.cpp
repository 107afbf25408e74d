/*
 * Runs engine-language code for a client and turns the outcome into an interface result. A flat
 * call hands its handles to OnSessionLanguage, which finds the local session, clears its last
 * error, checks the table handles and builds a TQplSessionLanguage on the stack for the matching
 * QplSess form. That form runs the interpreter inside Guarded, which records a failure as the last
 * error, and inside WithTables, which lends the context the cursors' records for the run. Program,
 * interpreter and context belong to the session, so a loaded program, a selected module, the
 * active object and a stopped procedure carry over from one call to the next.
 */
#include "engine/query/language/QdbJobs.h"

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "platform/rtl/Format.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplProgram.h"

namespace {

// Runs Action; any failure is recorded as the session's last error and answers Failure.
TQdbInterfaceResult Guarded(TQplSessionLanguage& Session, TQdbResultCode Failure,
                            const std::function<TQdbInterfaceResult()>& Action) {
  try {
    return Action();
  } catch (const EQdbEngine& e) {
    // Passes on the whole error, so its own engine code survives; the two handlers below have only
    // a text and file it under Message.
    Session.Services->SetLastError(e);
  } catch (const Exception& e) {
    Session.Services->SetLastError(TQdbEngineCode::Message, e.Message());
  } catch (const std::exception& e) {
    const std::string text = e.what();
    Session.Services->SetLastError(TQdbEngineCode::Message, std::u16string(text.begin(), text.end()));
  }
  // Reached only after one of the handlers has recorded an error, since the try block returns on
  // success.
  return Failure;
}

// Strips the count and answers a view into the caller's buffer, which must outlive it. Bytes after
// the counted ones are ignored: 3, 0, 0, 0 and then five bytes give a span of the first three of
// those five.
std::span<const uint8_t> Tokens(std::span<const uint8_t> TokenBuffer) {
  // Must come before the subtraction below: size() is unsigned, so a shorter buffer would wrap to
  // a huge limit and let a bad count pass.
  if (TokenBuffer.size() < 4)
    throw EQdbEngine(TQdbEngineCode::Message, u"The token buffer is damaged");
  // Each byte is widened before its shift, so a high top byte does not land in the sign bit of an
  // int.
  const uint32_t count = uint32_t{TokenBuffer[0]} | (uint32_t{TokenBuffer[1]} << 8) |
                         (uint32_t{TokenBuffer[2]} << 16) | (uint32_t{TokenBuffer[3]} << 24);
  // Compares with size minus 4 and not count plus 4, because a count near the 32-bit limit would
  // wrap in the sum. The bytes 200, 0, 0, 0, 1 are refused here, as 200 exceeds 1.
  if (count > TokenBuffer.size() - 4)
    throw EQdbEngine(TQdbEngineCode::Message, u"The token buffer is damaged");
  return TokenBuffer.subspan(4, count);
}

// The tables' current records stand in for the context's own while Action runs.
template <typename Action>
auto WithTables(TQplSessionLanguage& Session, std::span<const int16_t> TableHandles,
                Action&& Run) {
  TQplEvalContext& context = *Session.Context;
  TQplRecordAccess* previous = context.RecordAccess();
  // Without a table source or without handles the context keeps the record access it already has.
  if (Session.Tables != nullptr && !TableHandles.empty()) {
    TQplRecordAccess* records = Session.Tables->RecordsOf(TableHandles);
    // Thrown before the context is touched, so there is nothing to restore on this path.
    if (records == nullptr)
      throw EQdbEngine(TQdbEngineCode::Message, u"A table handle names no open table");
    context.SetRecordAccess(records);
  }
  // The destructor puts the old record access back on a normal return and on an exception alike.
  // Without it the context, which outlives the call, would keep pointing at records that
  // TCursorRecords frees when the call ends.
  struct TRestore {
    TQplEvalContext& Context;
    TQplRecordAccess* Previous;
    ~TRestore() { Context.SetRecordAccess(Previous); }
  } restore{context, previous};
  // The result is computed before the restore runs; an Action that returns void works here too.
  return Run();
}

}  // namespace

TQdbInterfaceResult QplSessExecuteProcedure(TQplSessionLanguage* Session, int32_t ObjectId,
                                            std::span<const int16_t> TableHandles,
                                            std::u16string_view AccessibleUnits,
                                            std::u16string_view ProcedureName, int16_t DebugMode) {
  if (Session == nullptr) return TQdbResultCode::InvalidSessionHandle;
  if (TableHandles.empty()) return TQdbResultCode::InvalidTableHandle;
  return Guarded(*Session, TQdbResultCode::Engine, [&]() -> TQdbInterfaceResult {
    const TQplDebugMode mode = DebugMode == 1 ? tdmRun : DebugMode == 2 ? tdmTraceInto : tdmNone;
    TQplEvalContext& context = *Session->Context;
    // Set before the procedure starts and not put back afterwards, so later calls see this object
    // as the active one.
    context.SetActiveObject(context.GetObject(ObjectId));
    TQplCodeInterpreter& interpreter = *Session->Interpreter;
    WithTables(*Session, TableHandles, [&] {
      interpreter.StartProcedure(ProcedureName, context, AccessibleUnits, *Session->Program);
      interpreter.Run(mode);
    });
    // Read after WithTables has returned: a procedure stopped at a line stays in the interpreter,
    // while the tables' records are already detached from the context.
    switch (interpreter.DebugState()) {
      case tdsNone: return TQdbInterfaceResult::Success(0);
      case tdsBreaked: return TQdbInterfaceResult::Success(1);
      case tdsHalted: return TQdbInterfaceResult::Success(2);
      default: return TQdbResultCode::Unspecified;  // still running
    }
  });
}

TQdbInterfaceResult QplSessEvaluateExpression(TQplSessionLanguage* Session, int32_t ObjectId,
                                              std::span<const int16_t> TableHandles,
                                              int16_t ResultColumnType,
                                              std::span<const uint8_t> TokenBuffer,
                                              std::span<uint8_t> ResultBuffer) {
  if (Session == nullptr) return TQdbResultCode::InvalidSessionHandle;
  return Guarded(*Session, TQdbResultCode::InvalidExpression, [&]() -> TQdbInterfaceResult {
    // Looked up before anything is evaluated, so an unknown column type fails without running any
    // code.
    const TQdbDataType* type = TQdbDataType::GetQarnuPLDataType(ResultColumnType);
    if (type == nullptr)
      throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                       u"an expression result of that column type");
    TQdbDataValue value;
    WithTables(*Session, TableHandles, [&] {
      // Tokens is called inside the guarded action, so a damaged buffer ends as InvalidExpression
      // like an error in the expression itself.
      Session->Interpreter->EvaluateScalarExpression(ObjectId, Tokens(TokenBuffer), type, value,
                                                     *Session->Context);
    });
    // The value in its record encoding: the bytes it needs, not its type's whole field.
    std::vector<uint8_t> image(static_cast<size_t>(type->GetDataSize()), 0);
    TQdbDataValue field;
    // Makes field refer to image, so the Assign below writes the record encoding into those bytes.
    type->SetReference(field, image.data());
    type->Assign(field, value, type);
    // The value is released once its content is in image; field needs no release of its own, as
    // the vector owns its bytes.
    type->DoneValue(value);
    const size_t needed = static_cast<size_t>(type->GetSize(field));
    // Checked before the copy, so a buffer that is too small is left unchanged.
    if (needed > ResultBuffer.size()) return TQdbResultCode::BufferTooSmall;
    std::copy_n(image.begin(), needed, ResultBuffer.begin());
    return TQdbInterfaceResult::Success(type->ColumnType());
  });
}

TQdbInterfaceResult QplSessEvaluateSelection(TQplSessionLanguage* Session, int32_t ObjectId,
                                             std::span<const int16_t> TableHandles,
                                             std::span<const uint8_t> TokenBuffer) {
  if (Session == nullptr) return TQdbResultCode::InvalidSessionHandle;
  return Guarded(*Session, TQdbResultCode::Engine, [&]() -> TQdbInterfaceResult {
    // An empty condition (what tokenizing an empty selection gives) holds for every record.
    const std::span<const uint8_t> tokens = Tokens(TokenBuffer);
    // Decided before the table handles are resolved, so they play no part for an empty condition.
    // The count must still be there: a buffer of fewer than four bytes has already failed in
    // Tokens.
    if (tokens.empty()) return TQdbInterfaceResult::Success(0);
    const bool holds = WithTables(*Session, TableHandles, [&] {
      return Session->Interpreter->EvaluateBooleanExpression(ObjectId, tokens, *Session->Context);
    });
    // The number is the reverse of the bool: 0 means that the record satisfies the condition.
    return TQdbInterfaceResult::Success(holds ? 0 : 1);
  });
}

TQdbInterfaceResult QplSessSetObjectId(TQplSessionLanguage* Session, int32_t ObjectId) {
  if (Session == nullptr) return TQdbResultCode::InvalidSessionHandle;
  // Lasts until the next call that sets it. QplSessExecuteProcedure replaces it with its own
  // ObjectId, while the two evaluations hand theirs to the interpreter.
  Session->Context->SetActiveObject(Session->Context->GetObject(ObjectId));
  return TQdbInterfaceResult::Success();
}

// ----- the calls of the flat interface -----

namespace {

// The current records of a session's cursors: an accessor set of the session's catalogue
// that borrows the cursors' accessors, and a context over it whose record access the job
// reads and writes. Both live until the next lookup or the end of the call.
class TCursorRecords final : public TQplTableRecords {
public:
  explicit TCursorRecords(IQdbCursorSession& Session) : FSession(Session) {}

  TQplRecordAccess* RecordsOf(std::span<const int16_t> TableHandles) override {
    auto accessors = std::make_unique<TQdbAccessorSet>(FSession.Catalog(), false);
    for (const int16_t handle : TableHandles) {
      TQdbCursor* cursor = Cursor(handle);
      // Leaves the members as the previous lookup set them, since the new set is still a local.
      if (cursor == nullptr) return nullptr;
      accessors->LendAccessor(cursor->Accessor());
    }
    TQdbLanguageServices& language = LanguageServices();
    // The order of these two assignments matters: replacing FContext destroys the old context
    // while the set it was built over still exists. With FAccessors moved first, the old context
    // would briefly refer to a freed set.
    FContext = language.CreateContext(language.GetQplLibrary(), accessors.get());
    FAccessors = std::move(accessors);
    // A context of another class yields nullptr, which WithTables turns into an error.
    auto* context = dynamic_cast<TQplEvalContext*>(FContext.get());
    return context != nullptr ? context->RecordAccess() : nullptr;
  }
  // The cursor of a local table handle of this session; nullptr for any other handle.
  TQdbCursor* Cursor(int16_t TableHdl) const {
    // The lookup can find a cursor of any local session, so the owner is compared by address; a
    // table open in another session must not be reachable through this one.
    TQdbCursor* cursor = LocalCursorOf(TableHdl);
    return cursor != nullptr && &cursor->Session() == &FSession ? cursor : nullptr;
  }

private:
  IQdbCursorSession& FSession;
  // Freed in reverse order: the context, then the set (which frees no borrowed accessor).
  std::unique_ptr<TQdbAccessorSet> FAccessors;
  std::unique_ptr<TQplContext> FContext;
};

// Work (TQplSessionLanguage&, TQdbLocalSession&) on the language objects of a local session
// with an open database, after the table handles were checked.
template <typename Work>
TQdbInterfaceResult OnSessionLanguage(int16_t SessHdl, std::span<const int16_t> TableHdls, Work&& DoWork) {
  // Decided from the handle alone, so a remote session is turned away before its server could be
  // asked anything.
  switch (GetSessionHandleKind(SessHdl)) {
    case hkLocal: break;
    case hkRemote: return TQdbResultCode::NotSupported;
    default: return TQdbResultCode::InvalidSessionHandle;
  }
  // A local session of another kind (none of this engine) has no language objects to run.
  TQdbLocalSession* session = nullptr;
  try {
    session = GetLocalSessionByHandle(SessHdl);
  } catch (const Exception&) {
    return TQdbResultCode::InvalidSessionHandle;
  }
  if (session == nullptr) return TQdbResultCode::InvalidSessionHandle;
  TQdbServices& services = session->Services();
  // Done before the handles are checked and the work starts, so an error found afterwards stems
  // from this call.
  services.ClearLastError();
  TCursorRecords tables(*session);
  // Checked up front to answer InvalidTableHandle; left to WithTables, a bad handle would come out
  // as the general failure code of the job.
  for (const int16_t handle : TableHdls)
    if (tables.Cursor(handle) == nullptr) return TQdbResultCode::InvalidTableHandle;
  TQplSessionLanguage language{&services, nullptr, nullptr, nullptr, &tables};
  try {
    // Casting to a reference throws std::bad_cast on a mismatch instead of giving null, so the
    // pointers are non-null once this block is passed. Without an open database the session throws
    // EQdbEngine here.
    language.Program = &dynamic_cast<TQplPCodeProgram&>(session->QplProgram());
    language.Interpreter = &dynamic_cast<TQplCodeInterpreter&>(session->Interpreter());
    language.Context = &dynamic_cast<TQplEvalContext&>(session->Context());
  } catch (const EQdbEngine& e) {
    services.SetLastError(e);
    return TQdbResultCode::Engine;
  } catch (const std::bad_cast&) {
    services.SetLastError(TQdbEngineCode::FeatureNotSupported, u"language objects of another implementation");
    return TQdbResultCode::Engine;
  }
  // Runs outside the try blocks above, so work that can throw has to bring its own Guarded.
  return DoWork(language, *session);
}

}  // namespace

int16_t QdbSessExecuteProcedure(int16_t SessHdl, int32_t ObjectId,
                                std::span<const int16_t> TableHdls,
                                std::u16string_view AccessibleUnits,
                                std::u16string_view ProcedureName, int16_t DebugMode) {
  // Only a local handle is answered here; a remote or invalid one goes on to OnSessionLanguage and
  // gets its own code even when the list is empty.
  if (TableHdls.empty() && GetSessionHandleKind(SessHdl) == hkLocal) return kQdbErrInvalidTableHandle;
  return QdbAnswer(OnSessionLanguage(SessHdl, TableHdls, [&](TQplSessionLanguage& Session, TQdbLocalSession&) {
    return QplSessExecuteProcedure(&Session, ObjectId, TableHdls, AccessibleUnits, ProcedureName,
                                   DebugMode);
  }));
}

int16_t QdbSessEvaluateExpression(int16_t SessHdl, int32_t ObjectId,
                                  std::span<const int16_t> TableHdls, int16_t ResultColumnType,
                                  std::span<const uint8_t> TokenBuffer,
                                  std::span<uint8_t> ResultBuffer) {
  return QdbAnswer(OnSessionLanguage(SessHdl, TableHdls, [&](TQplSessionLanguage& Session, TQdbLocalSession&) {
    return QplSessEvaluateExpression(&Session, ObjectId, TableHdls, ResultColumnType, TokenBuffer,
                                     ResultBuffer);
  }));
}

int16_t QdbSessEvaluateSelection(int16_t SessHdl, int32_t ObjectId,
                                 std::span<const int16_t> TableHdls,
                                 std::span<const uint8_t> TokenBuffer) {
  return QdbAnswer(OnSessionLanguage(SessHdl, TableHdls, [&](TQplSessionLanguage& Session, TQdbLocalSession&) {
    return QplSessEvaluateSelection(&Session, ObjectId, TableHdls, TokenBuffer);
  }));
}

int16_t QdbSessSetObjectId(int16_t SessHdl, int32_t ObjectId) {
  return QdbAnswer(OnSessionLanguage(SessHdl, {}, [&](TQplSessionLanguage& Session, TQdbLocalSession&) {
    return QplSessSetObjectId(&Session, ObjectId);
  }));
}

int16_t QdbSessLoadProgram(int16_t SessHdl, std::u16string_view ProgramName) {
  return QdbAnswer(OnSessionLanguage(SessHdl, {}, [&](TQplSessionLanguage& Session, TQdbLocalSession& Local) {
    std::vector<TQplUnitSource> units;
    // Splits at commas and drops empty names. "a.qpl,,b.qpl" gives "a.qpl", then an empty name
    // that is skipped, then "b.qpl", where no comma is found and substr takes the whole rest.
    // Blanks are not trimmed.
    for (std::u16string_view rest = ProgramName; !rest.empty();) {
      const size_t comma = rest.find(u',');
      const std::u16string_view name = rest.substr(0, comma);
      if (!name.empty()) units.push_back(TQplUnitSource{std::u16string(name), u""});
      rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
    }
    // Kept and not returned at once, because a failure must also clear the program. That includes
    // an empty list, which therefore discards a program loaded earlier.
    const TQdbInterfaceResult result = Guarded(Session, TQdbResultCode::Engine, [&] {
      if (units.empty()) throw EQdbEngine(TQdbEngineCode::Message, u"No program to load");
      Local.CompileProgram(units, u"");
      return TQdbInterfaceResult::Success();
    });
    // A program that did not compile whole does not run in part.
    if (result.Failed()) Session.Program->Clear();
    return result;
  }));
}

int16_t QdbSessSelectModule(int16_t SessHdl, std::u16string_view ModuleName) {
  return QdbAnswer(OnSessionLanguage(SessHdl, {}, [&](TQplSessionLanguage& Session, TQdbLocalSession&) {
    if (Session.Program->SelectModule(ModuleName)) return TQdbInterfaceResult::Success();
    // SelectModule reports a missing module only by its bool, so the error is recorded here by
    // hand.
    Session.Services->SetLastError(
        TQdbEngineCode::Message,
        Format(u"Unit \"%s\" not found.", {FormatArg(std::u16string(ModuleName))}));
    // Spelled out as TQdbInterfaceResult because both returns of the lambda must have the same
    // type for it to be deduced.
    return TQdbInterfaceResult(TQdbResultCode::Engine);
  }));
}
