#pragma once
// The checks of a book's inputs that the entry and the modification window share: the
// ISBN rule, the mandatory prices, the condition digit, the date of storing and the
// integer inputs. Each answers the message of its failure, or "" when the input passes.
#include <string>
#include <string_view>
#include <vector>

// The ISBN rule: the trimmed text is a body of 11 characters, one character not examined and
// a check character "0" to "9" or "X"; the body's digits weigh 10, 9, 8, ... in their order,
// the check character its value (10 for "X"); valid when the sum divides by 11.
bool IsValidIsbn10(std::u16string_view text);
// 13 digits (the trimmed text) whose last is the ISBN-13 check digit: the digits weigh 1, 3,
// 1, 3, ... and their sum divides by 10.
bool IsValidIsbn13(std::u16string_view text);
// What the ISBN inputs accept: either form.
bool IsValidIsbn(std::u16string_view text);
// The message of an ISBN neither form accepts: the windows' sentence, then the forms taken.
inline constexpr std::u16string_view kIsbnMessage =
    u"Hibás az ISBN adat !!!\nElfogadott formák: 10 jegyű ISBN kötőjelekkel (pl. 963-1234-56-8) vagy 13 "
    u"számjegy (pl. 9789631234565).";

// The blank date mask of the entry window.
inline constexpr std::u16string_view kBlankDateMask = u"    .  .  ";

struct TBookCheckInputs {
  std::u16string isbn, purchasePrice, price, value, condition, storingDate;
};

// The checks in their order: ISBN, the three prices, condition, date of storing. The date
// rule and message are the entry window's (a partly filled mask) or the modification
// window's (the first 10 characters of a text that is not empty); a whole date that names no
// day of the calendar ("2026.13.45") is refused by both, the day named on a second line.
enum class TDateRule { EntryMask, StoredText };
std::u16string CheckBookInputs(const TBookCheckInputs& inputs, TDateRule dateRule);

// An integer input: its label ("Kiadás"), its text and how many digits it may hold.
struct TIntegerInput {
  std::u16string label;
  std::u16string text;
};
// "Hibás számérték: <label> !!!" for the first input whose trimmed text is neither empty nor
// a whole number of at most 9 digits.
std::u16string CheckIntegerInputs(const std::vector<TIntegerInput>& inputs);
// The trimmed text of a checked integer input as a number.
int IntegerOfInput(std::u16string_view text);
