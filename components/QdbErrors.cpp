/*
 * Turns a failed engine call into a thrown exception. The functions taking a session handle wrap
 * it in a small error source and pass that to the matching From function, which asks the source
 * for its texts, builds the message and throws. Those two depend only on the source interface, so
 * they also work with a source that has no engine behind it. None of the raising functions
 * returns, and the exception owns its strings, so it outlives the source on the stack.
 */
#include "components/QdbErrors.h"

#include <algorithm>

#include "components/QdbEngineApi.h"

EQarnuDBError::EQarnuDBError(std::int16_t qdbError, std::int16_t reason, std::u16string message)
    : EDatabaseError(std::move(message)), qdbError_(qdbError), reason_(reason) {}

// Returns the exception by value; nothing is raised until the caller throws it.
EQarnuDBError EQarnuDBError::CreateFmt(std::int16_t qdbError, std::int16_t reason, std::u16string_view format,
                                       std::initializer_list<FormatArg> args) {
  return EQarnuDBError(qdbError, reason, Format(format, args));
}

EQarnuDBExpressionError::EQarnuDBExpressionError(std::int16_t qdbError, std::int16_t reason,
                                                 std::u16string expression, std::u16string errorLine,
                                                 std::u16string errorReason, std::u16string message)
    : EQarnuDBError(qdbError, reason, std::move(message)),
      expression_(std::move(expression)),
      errorLine_(std::move(errorLine)),
      errorReason_(std::move(errorReason)) {}

// A code outside this list makes RaiseQdbErrorFrom question the session, so a new code for a
// broken handle or link has to be added here.
bool IsHandleFailure(std::int16_t code) {
  switch (TQdbResultCode(code)) {
    case TQdbResultCode::InvalidTableHandle:
    case TQdbResultCode::Exception:
    case TQdbResultCode::InvalidStatementHandle:
    case TQdbResultCode::InvalidSessionHandle:
    case TQdbResultCode::Timeout:
    case TQdbResultCode::NotSupported:
    case TQdbResultCode::Communication:
    case TQdbResultCode::Unspecified:
      return true;
    default:
      return false;
  }
}

void RaiseQdbErrorFrom(IQdbErrorSource& source, std::u16string_view context, std::int16_t code) {
  // The interface's generic text of kQdbErrEngine says nothing the engine text does not.
  const std::u16string interfaceText =
      code == kQdbErrEngine ? std::u16string() : source.InterfaceText(code);
  // Tested before LastError, so the session is not questioned after such a code and an error it
  // still holds stays out of the message.
  if (IsHandleFailure(code)) throw EDatabaseError(Format(u"%s: %s", {context, interfaceText}));
  const TQdbEngineError engine = source.LastError();
  // For kQdbErrEngine the interface text was left empty above, so with nothing recorded the
  // message ends right after the colon and space.
  if (engine.Code == 0) throw EQarnuDBError(code, 0, Format(u"%s: %s", {context, interfaceText}));
  if (code == kQdbErrEngine)
    throw EQarnuDBError(code, engine.Code, Format(u"%s: %s", {context, engine.Text}));
  throw EQarnuDBError(code, engine.Code, Format(u"%s: %s. %s", {context, interfaceText, engine.Text}));
}

void RaiseQdbExpressionErrorFrom(IQdbErrorSource& source, std::u16string_view expression, std::int16_t code) {
  const std::u16string interfaceText = source.InterfaceText(code);
  int position = 0;
  std::u16string line = source.LastErrorLine(position);
  // The character at the zero-based position is kept too, hence the + 1: position 3 in "$A + * 2"
  // keeps four characters, "$A +". The clamp turns a negative position into an empty line and 400
  // into 255, which leaves a shorter line whole.
  const size_t keep = static_cast<size_t>(std::clamp(position + 1, 0, 255));
  if (line.size() > keep) line.resize(keep);
  const TQdbEngineError engine = source.LastError();
  const std::u16string message =
      Format(u"%s\r\n%s\r\nHinter\r\n%s\r\n%s", {interfaceText, expression, line, engine.Text});
  throw EQarnuDBExpressionError(code, engine.Code, std::u16string(expression), line, engine.Text, message);
}

namespace {

// The texts of a session of the handle interface.
class TSessionErrorSource : public IQdbErrorSource {
public:
  explicit TSessionErrorSource(std::int16_t session) : session_(session) {}

  std::u16string InterfaceText(std::int16_t code) override {
    std::u16string text;
    QdbGetErrorMsg(code, text, 255);
    return text;
  }
  TQdbEngineError LastError() override {
    TQdbEngineError error;
    // A failed query gives an empty error with code 0, which RaiseQdbErrorFrom treats as nothing
    // recorded.
    if (QdbSessGetLastError(session_, error.Code, error.Text, 255) < 0) return {};
    return error;
  }
  std::u16string LastErrorLine(int& position) override {
    std::u16string line;
    position = QdbSessGetLastErrorPos(session_, line, 255);
    return line;
  }

private:
  std::int16_t session_;
};

}  // namespace

void RaiseQdbError(std::int16_t session, std::u16string_view context, std::int16_t code) {
  TSessionErrorSource source(session);
  RaiseQdbErrorFrom(source, context, code);
}

void RaiseQdbErrorFmt(std::int16_t session, std::u16string_view context, std::initializer_list<FormatArg> args,
                      std::int16_t code) {
  // The context is filled in first and then passed on as a plain argument, so a percent sign that
  // came in through args is not read as a format directive again.
  RaiseQdbError(session, Format(context, args), code);
}

void RaiseQdbExpressionError(std::int16_t session, std::u16string_view expression, std::int16_t code) {
  TSessionErrorSource source(session);
  RaiseQdbExpressionErrorFrom(source, expression, code);
}
