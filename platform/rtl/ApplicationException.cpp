/*
 * Reports exceptions that must go no further, through one replaceable process-wide handler or,
 * failing that, standard error.
 */
#include "platform/rtl/ApplicationException.h"

#include <cstdio>

#include "platform/rtl/Exceptions.h"

namespace {
TApplicationExceptionHandler& Handler() {
  // Constructed on first use, so a handler can be installed even during static initialisation.
  static TApplicationExceptionHandler handler;
  return handler;
}
}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  TApplicationExceptionHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void HandleApplicationException(const std::exception& e) noexcept {
  if (dynamic_cast<const EAbort*>(&e) != nullptr) return;
  try {
    if (Handler()) {
      Handler()(e);
      return;
    }
  } catch (...) {
    // A failing handler falls back to standard error below.
  }
  // Prints the original exception's message, even when the handler itself threw another.
  std::fprintf(stderr, "%s\n", e.what());
}

void HandleCurrentException() noexcept {
  try {
    // Rethrows to recover the exception's type; outside a catch block this would end the program.
    throw;
  } catch (const std::exception& e) {
    HandleApplicationException(e);
  } catch (...) {
    std::fprintf(stderr, "Unknown exception\n");
  }
}
