/*
 * Throws database errors: DatabaseErrorFmt formats its message and passes it to DatabaseError,
 * which does the throwing.
 */
#include "platform/dataset/DatabaseError.h"

#include "platform/rtl/Component.h"

std::u16string IntToText(long long value) {
  const std::string s = std::to_string(value);
  // Digits and the minus sign are ASCII, so widening each char gives valid UTF-16.
  return std::u16string(s.begin(), s.end());
}

void DatabaseError(std::u16string_view message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + u": " + std::u16string(message));
  throw EDatabaseError(std::u16string(message));
}

void DatabaseErrorFmt(std::u16string_view pattern, std::initializer_list<FormatArg> args, const TComponent* component) {
  DatabaseError(Format(pattern, args), component);
}
