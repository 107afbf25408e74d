/*
 * Turns text from edits and query fields into 64-bit whole numbers and adds them with an overflow
 * check. FieldWholeNumber answers 0 for blank text before calling WholeNumber, which would raise
 * on it.
 */
#include "app/statistics/StatText.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"

std::u16string TrimText(std::u16string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::int64_t WholeNumber(std::u16string_view text) {
  const std::u16string trimmed = TrimText(text);
  const auto invalid = [&] { return EConvertError(u"'" + trimmed + u"' is not a valid integer value"); };
  std::size_t i = 0;
  const bool negative = !trimmed.empty() && trimmed[0] == u'-';
  if (!trimmed.empty() && (trimmed[0] == u'-' || trimmed[0] == u'+')) ++i;
  if (i == trimmed.size()) throw invalid();
  // Accumulated as a negative number, which reaches the 64-bit minimum too.
  std::int64_t value = 0;
  for (; i < trimmed.size(); ++i) {
    const char16_t c = trimmed[i];
    if (c < u'0' || c > u'9') throw invalid();
    const int digit = c - u'0';
    // Tests before multiplying, so the product can't overflow. With value at -922337203685477580,
    // a digit 8 gives a bound of the same number and passes, reaching exactly INT64_MIN; a digit 9
    // gives -922337203685477579 and raises.
    if (value < (INT64_MIN + digit) / 10) throw invalid();
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart: 9223372036854775808 is accepted only with a minus
    // sign.
    if (value == INT64_MIN) throw invalid();
    value = -value;
  }
  return value;
}

std::int64_t CheckedSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) throw EIntOverflow(u"Integer overflow");
  return sum;
}

std::int64_t FieldWholeNumber(TDataSet& data, std::u16string_view field) {
  const std::u16string text = TrimText(data.FieldByName(field)->AsString());
  return text.empty() ? 0 : WholeNumber(text);
}
