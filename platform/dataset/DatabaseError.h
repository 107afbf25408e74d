#pragma once
// EDatabaseError, the framework's database exception, and the routines that raise it
// with the framework's naming rule: a message raised for a component is prefixed by
// the component's name and ": ".
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

class TComponent;

VOLUMICA_EXCEPTION(EDatabaseError, Exception);

// Decimal digits of an integer (with "-" when negative).
std::u16string IntToText(long long value);

[[noreturn]] void DatabaseError(std::u16string_view message, const TComponent* component = nullptr);
// The message formatted by the run-time library's Format.
[[noreturn]] void DatabaseErrorFmt(std::u16string_view pattern, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);
