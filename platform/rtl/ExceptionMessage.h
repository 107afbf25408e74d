#pragma once
// The text of an exception of any kind: an `Exception`'s own message, else what() read as
// UTF-8 (the standard library's exceptions, such as std::bad_alloc).
#include <exception>
#include <string>

std::u16string ExceptionMessage(const std::exception& exc);
