#pragma once
// EDatabaseError, the framework's database exception, and the routines that raise it
// with the framework's naming rule: a message raised for a component is prefixed by
// the component's name and ": ".
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/Exceptions.h"

class TComponent;

VOLUMICA_EXCEPTION(EDatabaseError, Exception);

// Fills "%s" and "%d" placeholders in order with the given texts ("%%" is a percent
// sign); surplus texts are ignored and missing ones leave the placeholder empty.
std::u16string DBFormat(std::u16string_view pattern, std::initializer_list<std::u16string_view> args);
std::u16string IntToText(long long value);

[[noreturn]] void DatabaseError(std::u16string_view message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::u16string_view pattern, std::initializer_list<std::u16string_view> args,
                                   const TComponent* component = nullptr);
