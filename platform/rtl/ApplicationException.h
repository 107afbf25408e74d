#pragma once
// The application's error handler: where an exception must be shown to the user but not
// passed on (a failure inside a destructor or a notification), the code hands it to
// HandleApplicationException. The window layer installs a handler that shows the
// standard error box; the default writes the message to standard error.
#include <exception>
#include <functional>

using TApplicationExceptionHandler = std::function<void(const std::exception& e)>;

// Installs a handler; an empty handler restores the default. Returns the previous one.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);

// Shows the exception through the installed handler. EAbort is silent. Never throws.
void HandleApplicationException(const std::exception& e) noexcept;

// Calls HandleApplicationException for the exception being handled (inside a catch).
void HandleCurrentException() noexcept;
