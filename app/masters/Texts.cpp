/*
 * Trimming only narrows the view and copies nothing, while quoting builds a new string.
 */
#include "app/masters/Texts.h"

namespace masters {

// The result points into the caller's characters and must not outlive them.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

std::u16string QuotedConstant(std::u16string_view text) {
  std::u16string quoted = u"'";
  for (char16_t c : text) {
    quoted += c;
    if (c == u'\'') quoted += c;
  }
  return quoted + u"'";
}

}  // namespace masters
