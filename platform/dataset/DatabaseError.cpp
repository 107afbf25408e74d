#include "platform/dataset/DatabaseError.h"

#include "platform/rtl/Component.h"

std::u16string DBFormat(std::u16string_view pattern, std::initializer_list<std::u16string_view> args) {
  std::u16string result;
  result.reserve(pattern.size());
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u'%' && i + 1 < pattern.size()) {
      const char16_t k = pattern[i + 1];
      if (k == u'%') {
        result += u'%';
        ++i;
        continue;
      }
      if (k == u's' || k == u'd') {
        if (next != args.end()) result += *next++;
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

std::u16string IntToText(long long value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}

void DatabaseError(std::u16string_view message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + u": " + std::u16string(message));
  throw EDatabaseError(std::u16string(message));
}

void DatabaseErrorFmt(std::u16string_view pattern, std::initializer_list<std::u16string_view> args,
                      const TComponent* component) {
  DatabaseError(DBFormat(pattern, args), component);
}
