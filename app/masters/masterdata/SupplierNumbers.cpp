/*
 * Computes the weighted check digit and tests tax and account numbers by character position, both
 * in the strict stored layout and as typed. The validators look at length and dashes first, then
 * at the digits, and compute check digits last, because the position helpers do no bounds or digit
 * checks themselves. Helper positions count from 1, while indexes and substr count from 0.
 */
#include "app/masters/masterdata/SupplierNumbers.h"

#include <algorithm>
#include <array>

#include "app/core/common/TextUtils.h"

namespace masters {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Characters `first` to `last` (counted from 1) are all digits.
bool DigitsAt(std::u16string_view text, std::size_t first, std::size_t last) {
  // The text must have at least `last` characters; callers check the length first.
  return std::all_of(text.begin() + (first - 1), text.begin() + last, IsDigit);
}

bool BlankAt(std::u16string_view text, std::size_t first, std::size_t last) {
  return std::all_of(text.begin() + (first - 1), text.begin() + last, [](char16_t c) { return c == u' '; });
}

// Character `at` (from 1) is the check digit of the covered text.
bool Checks(std::u16string_view text, std::size_t at, std::u16string_view covered) {
  // Meaningful only when the character is known to be a digit.
  return text[at - 1] - u'0' == CheckDigit(covered);
}

}  // namespace

int CheckDigit(std::u16string_view digits) {
  static constexpr std::array<int, 4> kWeights{9, 7, 3, 1};
  int sum = 0;
  std::size_t position = 0;
  // The weight advances on digits only. For "1234567" the sum is 9+14+9+4+45+42+21 = 144, last
  // digit 4, so the check digit is 6.
  for (char16_t c : digits)
    if (IsDigit(c)) sum += (c - u'0') * kWeights[position++ % kWeights.size()];
  const int last = sum % 10;
  // Without the case for 0 the result would be 10, which is no single digit.
  return last == 0 ? 0 : 10 - last;
}

// One typed digit is enough to make the text differ from the bare dashes.
bool TaxNumberBlank(std::u16string_view text) { return Trim(text) == u"- -"; }

bool TaxNumberValid(std::u16string_view text) {
  if (text.size() != 13 || text[8] != u'-' || text[10] != u'-') return false;
  if (!DigitsAt(text, 1, 8) || !DigitsAt(text, 10, 10) || !DigitsAt(text, 12, 13)) return false;
  return Checks(text, 8, text.substr(0, 7));
}

bool BankAccountBlank(std::u16string_view text) { return Trim(text) == u"-        -"; }

bool BankAccountValid(std::u16string_view text) {
  if (text.size() != 26 || text[8] != u'-' || text[17] != u'-') return false;
  if (!DigitsAt(text, 1, 8) || !DigitsAt(text, 10, 17)) return false;
  if (!Checks(text, 8, text.substr(0, 7))) return false;
  // A blank third block makes character 17 the check digit of the second block alone; with a full
  // one it is an ordinary digit.
  if (BlankAt(text, 19, 26)) return Checks(text, 17, text.substr(9, 7));
  if (!DigitsAt(text, 19, 26)) return false;
  return Checks(text, 26, text.substr(9, 16));  // 10-17 and 19-25 across the dash
}

TaxNumberFault CheckTaxNumberAsTyped(std::u16string_view text) {
  // The length test must stay first, as it guards the indexing. Characters after the 13th are not
  // looked at.
  if (text.size() < 13 || text[8] != u'-' || text[10] != u'-' || !DigitsAt(text, 1, 8) || !DigitsAt(text, 10, 10) ||
      !DigitsAt(text, 12, 13))
    return TaxNumberFault::Format;
  return Checks(text, 8, text.substr(0, 7)) ? TaxNumberFault::None : TaxNumberFault::CheckDigit;
}

bool BankAccountAsTypedValid(std::u16string_view text) {
  if (text.size() < 17 || text.size() > 26) return false;
  std::u16string padded(text);
  padded.resize(26, u' ');
  // Supplies the second dash when the text stops after character 17: "12345676-10032000" becomes
  // the 26-character stored form. A dash already typed there makes the range not blank and is
  // kept.
  if (BlankAt(padded, 18, 26)) padded[17] = u'-';
  return BankAccountValid(padded);
}

}  // namespace masters
