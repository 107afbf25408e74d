#pragma once
// Texts and whole numbers as the statistics windows read them from their edits and from the
// results of their queries.
#include <cstdint>
#include <string>
#include <string_view>

// The text without its leading and trailing characters of code 32 or less.
std::u16string TrimText(std::u16string_view text);

// A whole number in decimal digits, an optional sign first (surrounding blanks allowed). A
// text that is not one, or one beyond the 64-bit range, raises EConvertError naming it.
std::int64_t WholeNumber(std::u16string_view text);

// a + b; EIntOverflow when the sum leaves the 64-bit range.
std::int64_t CheckedSum(std::int64_t a, std::int64_t b);
