/*
 * Trims, quotes and converts short UTF-16 texts and picks the article before a word, without
 * shared state.
 */
#include "app/core/common/TextUtils.h"

#include "platform/rtl/Unicode.h"

std::u16string Trim(std::u16string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::u16string QuotedValue(std::u16string_view text) {
  std::u16string quoted = u"'";
  for (char16_t c : text) {
    // An inner apostrophe is written twice, so O'Brien becomes 'O''Brien'.
    if (c == u'\'') quoted += u'\'';
    quoted += c;
  }
  return quoted + u"'";
}

std::u16string DecimalText(std::int64_t value) { return Utf8ToUtf16(std::to_string(value)); }

std::u16string_view HungarianArticle(std::u16string_view word) {
  static constexpr std::u16string_view kVowels = u"AEIOUÁÉÍÓÖŐÚÜŰaeiouáéíóöőúüű";
  // Only the first character counts; the empty test comes first because word[0] needs one.
  return !word.empty() && kVowels.find(word[0]) != std::u16string_view::npos ? u"az" : u"a";
}
