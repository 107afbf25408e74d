#pragma once
// Errors of the dataset components. Every failed call of the components into the engine's
// handle interface becomes an exception here: the class and the message depend on the
// interface code, a short English context text naming the operation, the interface's text
// of the code and the session's last engine error.
//
//   codes of broken handles and of the link (-101, -102, -104 to -108, -203):
//       EDatabaseError "context: interface text"; the session is not asked
//   no engine error recorded:           EQarnuDBError "context: interface text", Reason 0
//   -100 with an engine error:          EQarnuDBError "context: engine text"
//   any other code with an engine error: EQarnuDBError "context: interface text. engine text"
//
// Failures the components decide themselves raise the framework's EDatabaseError.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/dataset/DatabaseError.h"
#include "platform/rtl/Format.h"

class EQarnuDBError : public EDatabaseError {
public:
  EQarnuDBError(std::int16_t qdbError, std::int16_t reason, std::u16string message);
  static EQarnuDBError CreateFmt(std::int16_t qdbError, std::int16_t reason, std::u16string_view format,
                                 std::initializer_list<FormatArg> args);
  // The interface code that failed and the engine code the session recorded (0: none).
  std::int16_t QdbError() const { return qdbError_; }
  void SetQdbError(std::int16_t value) { qdbError_ = value; }
  std::int16_t Reason() const { return reason_; }
  void SetReason(std::int16_t value) { reason_ = value; }

private:
  std::int16_t qdbError_;
  std::int16_t reason_;
};

// A faulty engine-language expression: the expression, its line up to the error and the
// engine's text of the error.
class EQarnuDBExpressionError : public EQarnuDBError {
public:
  EQarnuDBExpressionError(std::int16_t qdbError, std::int16_t reason, std::u16string expression,
                          std::u16string errorLine, std::u16string errorReason, std::u16string message);
  const std::u16string& Expression() const { return expression_; }
  const std::u16string& ErrorLine() const { return errorLine_; }
  const std::u16string& ErrorReason() const { return errorReason_; }

private:
  std::u16string expression_;
  std::u16string errorLine_;
  std::u16string errorReason_;
};

// The session's last engine error: its code (0 when none) and text.
struct TQdbEngineError {
  std::int16_t Code = 0;
  std::u16string Text;
};

// Where the texts of an error come from; the handle interface in the product.
class IQdbErrorSource {
public:
  virtual std::u16string InterfaceText(std::int16_t code) = 0;
  virtual TQdbEngineError LastError() = 0;
  // The line of the last expression error; position: where in the line it lies.
  virtual std::u16string LastErrorLine(int& position) = 0;

protected:
  ~IQdbErrorSource() = default;
};

// The interface codes whose failure says nothing about the session.
bool IsHandleFailure(std::int16_t code);

[[noreturn]] void RaiseQdbErrorFrom(IQdbErrorSource& source, std::u16string_view context, std::int16_t code);
[[noreturn]] void RaiseQdbExpressionErrorFrom(IQdbErrorSource& source, std::u16string_view expression,
                                              std::int16_t code);

// ---- the same over the engine's handle interface, asking the session by its handle

[[noreturn]] void RaiseQdbError(std::int16_t session, std::u16string_view context, std::int16_t code);
[[noreturn]] void RaiseQdbErrorFmt(std::int16_t session, std::u16string_view context,
                                   std::initializer_list<FormatArg> args, std::int16_t code);
// Returns when the code is 0 or positive (a handle, a count).
inline void CheckQdbResultFmt(std::int32_t code, std::int16_t session, std::u16string_view context,
                              std::initializer_list<FormatArg> args = {}) {
  if (code < 0) RaiseQdbErrorFmt(session, context, args, static_cast<std::int16_t>(code));
}
[[noreturn]] void RaiseQdbExpressionError(std::int16_t session, std::u16string_view expression, std::int16_t code);
