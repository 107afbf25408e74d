#pragma once
// The engine exception and the helpers that turn 16-bit engine results into it.
//
// Engine routines return a 16-bit result: 0 or positive for success, the negated engine code
// for an error (bit 15 set; -1 is code 1). An `EQdbEngine` carries the code and the text of
// the engine message table formatted with the raiser's arguments. Code 9999 is the
// non-critical internal exception: it only unwinds an operation whose error has already been
// recorded as the session's last error.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/foundation/support/QdbEngineCodes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

constexpr int16_t kNonCriticalEngineError = EngineCodeNumber(TQdbEngineCode::NonCritical);

class EQdbEngine : public Exception {
public:
  // The message is the code's table text formatted with `args`; when the arguments do not fit
  // the text, the unformatted text. Code 9999 takes its fixed text and ignores `args`.
  EQdbEngine(int16_t code, std::span<const FormatArg> args);
  EQdbEngine(int16_t code, std::initializer_list<FormatArg> args = {})
      : EQdbEngine(code, std::span<const FormatArg>(args.begin(), args.size())) {}
  // The same with one text argument.
  EQdbEngine(int16_t code, std::u16string_view description)
      : EQdbEngine(code, {FormatArg(description)}) {}
  // The same forms by name.
  EQdbEngine(TQdbEngineCode code, std::span<const FormatArg> args)
      : EQdbEngine(EngineCodeNumber(code), args) {}
  EQdbEngine(TQdbEngineCode code, std::initializer_list<FormatArg> args = {})
      : EQdbEngine(EngineCodeNumber(code), args) {}
  EQdbEngine(TQdbEngineCode code, std::u16string_view description)
      : EQdbEngine(EngineCodeNumber(code), description) {}

  // A ready message with a code, bypassing the table.
  static EQdbEngine CreateMsg(int16_t code, std::u16string message) {
    return EQdbEngine(ReadyMessage{}, code, std::move(message));
  }

  int16_t Code() const { return code_; }
  bool Is(TQdbEngineCode code) const { return code_ == EngineCodeNumber(code); }

protected:
  struct ReadyMessage {};
  EQdbEngine(ReadyMessage, int16_t code, std::u16string message)
      : Exception(std::move(message)), code_(code) {}

private:
  int16_t code_;
};

// An engine exception raised while compiling an engine-language module, with the position.
class EQdbCompilerError : public EQdbEngine {
public:
  EQdbCompilerError(int16_t code, std::span<const FormatArg> args, std::u16string unitName,
                    std::u16string line, int32_t lineNo, int32_t charNo)
      : EQdbEngine(code, args),
        errorUnitName_(std::move(unitName)),
        errorLine_(std::move(line)),
        errorLineNo_(lineNo),
        errorCharNo_(charNo) {}

  const std::u16string& ErrorUnitName() const { return errorUnitName_; }
  const std::u16string& ErrorLine() const { return errorLine_; }
  int32_t ErrorLineNo() const { return errorLineNo_; }  // 1-based
  int32_t ErrorCharNo() const { return errorCharNo_; }  // 1-based

private:
  std::u16string errorUnitName_;
  std::u16string errorLine_;
  int32_t errorLineNo_;
  int32_t errorCharNo_;
};

// The fixed text of the non-critical internal exception (code 9999).
extern const char16_t* const kNonCriticalEngineErrorText;

[[noreturn]] void RaiseEngineError(int16_t code, std::u16string_view description);
[[noreturn]] inline void RaiseEngineError(TQdbEngineCode code, std::u16string_view description) {
  RaiseEngineError(EngineCodeNumber(code), description);
}

// Returns a successful result unchanged; raises EQdbEngine with the negated code and the
// message formatted with `args` for an error result.
int16_t CheckEngineResultFmt(int16_t result, std::span<const FormatArg> args);
inline int16_t CheckEngineResultFmt(int16_t result, std::initializer_list<FormatArg> args) {
  return CheckEngineResultFmt(result, std::span<const FormatArg>(args.begin(), args.size()));
}

// Returns a successful result unchanged; an error result, already recorded as the session's
// last error, raises the non-critical exception (code 9999) to unwind.
int16_t CheckEngineResult(int16_t result);

// The result when it is an error (negative), else 0.
constexpr int16_t ErrorOrZero(int16_t result) { return result < 0 ? result : 0; }
