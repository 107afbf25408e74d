/*
 * Builds the list operations on the few virtual calls a control supplies: reading goes through
 * Count and Get, writing through Clear and Add. SetText finishes splitting its input before Assign
 * empties the list. IndexOf compares exactly and returns the first match, or -1.
 */
#include "platform/widgets/ControlStrings.h"

#include "platform/rtl/Exceptions.h"

int TControlStrings::IndexOf(std::u16string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (Get(i) == s) return i;
  return -1;
}

std::vector<std::u16string> TControlStrings::ToVector() const {
  std::vector<std::u16string> lines;
  for (int i = 0; i < Count(); ++i) lines.push_back(Get(i));
  return lines;
}

void TControlStrings::Assign(const std::vector<std::u16string>& lines) {
  Clear();
  for (const auto& line : lines) Add(line);
}

std::u16string TControlStrings::Text() const {
  std::u16string text;
  for (int i = 0; i < Count(); ++i) text += Get(i) + u"\r\n";
  return text;
}

void TControlStrings::SetText(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    // CR and a following LF count as one break, so "a\r\n\r\nb" gives "a", "" and "b". A break at
    // the very end adds no empty line.
    if (end < text.size() && text[end] == u'\r') ++end;
    if (end < text.size() && text[end] == u'\n') ++end;
    start = end;
  }
  Assign(lines);
}

void TControlStrings::CheckIndex(int index, int limit) {
  if (index < 0 || index >= limit) throw EListError(u"List index out of bounds (" + std::u16string(
      std::to_string(index).begin(), std::to_string(index).end()) + u")");
}
