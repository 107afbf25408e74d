#pragma once
// The run-time library's exception classes. Every exception of the system derives from
// `Exception`, which carries a UTF-16 message; what() gives the same text as UTF-8 so
// that uncaught exceptions still print readably.
#include <exception>
#include <string>

class Exception : public std::exception {
public:
  explicit Exception(std::u16string message);
  const std::u16string& Message() const { return message_; }
  void SetMessage(std::u16string message);
  const char* what() const noexcept override { return utf8_.c_str(); }

private:
  std::u16string message_;
  std::string utf8_;
};

#define VOLUMICA_EXCEPTION(Name, Base) \
  class Name : public Base {           \
  public:                              \
    using Base::Base;                  \
  }

// The silent exception: aborts an operation without any message being shown.
VOLUMICA_EXCEPTION(EAbort, Exception);
VOLUMICA_EXCEPTION(EConvertError, Exception);
VOLUMICA_EXCEPTION(EOutOfMemory, Exception);
VOLUMICA_EXCEPTION(EListError, Exception);
VOLUMICA_EXCEPTION(EComponentError, Exception);
VOLUMICA_EXCEPTION(EArgumentException, Exception);
VOLUMICA_EXCEPTION(EInvalidOperation, Exception);
VOLUMICA_EXCEPTION(EInvalidPointer, Exception);
// A checked cast to a class the object is not of ("Invalid class typecast").
VOLUMICA_EXCEPTION(EInvalidCast, Exception);
// A call of a virtual operation that the object's class does not implement.
VOLUMICA_EXCEPTION(EAbstractError, Exception);
// Arithmetic: integer overflow, integer division by zero, range checks.
VOLUMICA_EXCEPTION(EIntError, Exception);
VOLUMICA_EXCEPTION(EIntOverflow, EIntError);
VOLUMICA_EXCEPTION(EDivByZero, EIntError);
VOLUMICA_EXCEPTION(ERangeError, EIntError);
// Floating-point arithmetic.
VOLUMICA_EXCEPTION(EMathError, Exception);
VOLUMICA_EXCEPTION(EOverflow, EMathError);
VOLUMICA_EXCEPTION(EZeroDivide, EMathError);
VOLUMICA_EXCEPTION(EInvalidOp, EMathError);
// Streams and files.
VOLUMICA_EXCEPTION(EStreamError, Exception);
VOLUMICA_EXCEPTION(EFCreateError, EStreamError);
VOLUMICA_EXCEPTION(EFOpenError, EStreamError);
VOLUMICA_EXCEPTION(EReadError, EStreamError);
VOLUMICA_EXCEPTION(EWriteError, EStreamError);
VOLUMICA_EXCEPTION(EInOutError, Exception);

// An operating-system failure with its error number (the original platform's numbering,
// see platform/os/OsError.h).
class EOSError : public Exception {
public:
  EOSError(std::u16string message, unsigned errorCode);
  unsigned ErrorCode() const { return errorCode_; }

private:
  unsigned errorCode_;
};

// Raises EOSError for the calling thread's last operating-system error.
[[noreturn]] void RaiseLastOSError();
