/*
 * Assignment is settled by two virtual calls: Assign passes this object to the source's AssignTo,
 * and where neither class overrides its part, EConvertError names both classes.
 */
#include "platform/rtl/Classes.h"

#include "platform/rtl/Exceptions.h"

namespace {
[[noreturn]] void AssignError(const std::u16string& sourceName, const std::u16string& destName) {
  throw EConvertError(u"Cannot assign a " + sourceName + u" to a " + destName);
}
}  // namespace

void TPersistent::Assign(const TPersistent* source) {
  if (source == nullptr) AssignError(u"nil", ClassName());
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const { AssignError(ClassName(), dest->ClassName()); }

std::u16string TPersistent::GetNamePath() const { return ClassName(); }
