/*
 * Checks the texts typed for a book and answers with the message of the first failure, or an empty
 * string. CheckBookInputs combines the ISBN rules, the mandatory prices, the condition and the
 * date; CheckIntegerInputs must have passed a text before IntegerOfInput converts it.
 */
#include "app/core/books/BookChecks.h"

#include "app/core/common/TextUtils.h"
#include "platform/rtl/DateTime.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Nine digits at most keep the value within a 32-bit int (999999999), so IntegerOfInput cannot
// overflow.
bool IsWholeNumber(std::u16string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (char16_t c : text)
    if (!IsDigit(c)) return false;
  return true;
}

// A date written "yyyy.mm.dd" that names no day of the calendar (month 13, 31 April, 29
// February of a common year).
bool IsImpossibleDate(std::u16string_view date) {
  // Reads digits by index without a bounds check, so it may run only after the length test below;
  // -1 marks a character that is no digit.
  const auto number = [&](size_t from, size_t length) {
    int value = 0;
    for (size_t i = from; i < from + length; ++i) {
      if (!IsDigit(date[i])) return -1;
      value = value * 10 + (date[i] - u'0');
    }
    return value;
  };
  // A text of another shape, the blank mask included, is not called impossible here; judging its
  // form is left to the caller.
  if (date.size() < 10 || date[4] != u'.' || date[7] != u'.') return false;
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (year < 0 || month < 0 || day < 0) return false;
  TDateTime ignored;
  return !TryEncodeDate(year, month, day, ignored);
}

}  // namespace

bool IsValidIsbn10(std::u16string_view input) {
  const std::u16string text = Trim(input);
  if (text.size() != 13) return false;
  const char16_t check = text.back();
  if (!IsDigit(check) && check != u'X') return false;
  int sum = check == u'X' ? 10 : check - u'0';
  int weight = 10;
  // For 0-306-40615-2 the body gives 27 + 42 + 24 + 24 + 3 + 10 = 130, and the check digit makes
  // it 132 = 12 * 11. Hyphens use up no weight.
  for (char16_t c : std::u16string_view(text).substr(0, 11))
    if (IsDigit(c)) sum += (c - u'0') * weight--;
  return sum % 11 == 0;
}

bool IsValidIsbn13(std::u16string_view input) {
  const std::u16string text = Trim(input);
  if (text.size() != 13) return false;
  int sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    sum += (text[i] - u'0') * (i % 2 == 0 ? 1 : 3);
  }
  return sum % 10 == 0;
}

bool IsValidIsbn(std::u16string_view text) { return IsValidIsbn10(text) || IsValidIsbn13(text); }

std::u16string CheckBookInputs(const TBookCheckInputs& inputs, TDateRule dateRule) {
  if (!Trim(inputs.isbn).empty() && !IsValidIsbn(inputs.isbn)) return std::u16string(kIsbnMessage);
  if (Trim(inputs.purchasePrice).empty() || Trim(inputs.price).empty() || Trim(inputs.value).empty())
    return u"A Besz.-i Ár, az Ár, és az Érték megadása kötelező !!!";
  const std::u16string condition = Trim(inputs.condition);
  // Blanks alone count as not given, but otherwise the untrimmed text must be exactly one digit.
  if (!condition.empty() && !(inputs.condition.size() == 1 && IsDigit(inputs.condition[0])))
    return u"A könyv állapota csak 0 - 9 közé eső érték lehet !!!";
  const std::u16string_view date = inputs.storingDate;
  const auto partlyFilled = [&] {
    for (size_t i = 0; i < 10; ++i)
      if (i >= date.size() || !(IsDigit(date[i]) || date[i] == u'.')) return true;
    return false;
  };
  // An empty text passes only under the stored-text rule; the entry mask's empty state is the
  // blank mask, and an empty string counts there as partly filled.
  if (dateRule == TDateRule::EntryMask) {
    if (date != kBlankDateMask && partlyFilled()) return u"Hibás a tárolás dátuma !!!";
  } else if (!Trim(date).empty() && date != kBlankDateMask && partlyFilled()) {
    return u"Hibás a tárolás dátuma (Helyes formátum: ÉÉÉÉ.HH.NN) !!!";
  }
  if (IsImpossibleDate(date)) return u"Hibás a tárolás dátuma !!!\nNincs ilyen nap: " + std::u16string(date.substr(0, 10));
  return {};
}

std::u16string CheckIntegerInputs(const std::vector<TIntegerInput>& inputs) {
  for (const TIntegerInput& input : inputs) {
    const std::u16string text = Trim(input.text);
    if (!text.empty() && !IsWholeNumber(text)) return u"Hibás számérték: " + input.label + u" !!!";
  }
  return {};
}

// Does not check for digits itself; an empty or blank text gives 0.
int IntegerOfInput(std::u16string_view text) {
  int value = 0;
  for (char16_t c : Trim(text)) value = value * 10 + (c - u'0');
  return value;
}
