/*
 * Keeps an exception's UTF-16 message and its UTF-8 copy in step, so that what() can hand out a
 * pointer without converting or allocating.
 */
#include "platform/rtl/Exceptions.h"

#include "platform/rtl/ExceptionMessage.h"

#include "platform/os/OsError.h"
#include "platform/rtl/Unicode.h"

// The copy is made from message_, since the parameter is already moved from; this relies on
// message_ being declared before utf8_.
Exception::Exception(std::u16string message)
    : message_(std::move(message)), utf8_(Utf16ToUtf8(message_)) {}

void Exception::SetMessage(std::u16string message) {
  message_ = std::move(message);
  utf8_ = Utf16ToUtf8(message_);
}

std::u16string ExceptionMessage(const std::exception& exc) {
  if (const auto* own = dynamic_cast<const Exception*>(&exc)) return own->Message();
  return Utf8ToUtf16(exc.what());
}

EOSError::EOSError(std::u16string message, unsigned errorCode)
    : Exception(std::move(message)), errorCode_(errorCode) {}

void RaiseLastOSError() {
  // The code is read once and first, so the number and the text describe the same error.
  const unsigned code = os::GetLastOsError();
  throw EOSError(u"System Error.  Code: " + Utf8ToUtf16(std::to_string(code)) + u".\r\n" +
                     os::SysErrorMessage(code),
                 code);
}
