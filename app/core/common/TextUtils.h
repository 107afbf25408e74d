#pragma once
// Small text helpers of the catalogue's windows.
#include <cstdint>
#include <string>
#include <string_view>

// The text without leading and trailing blanks and control characters.
std::u16string Trim(std::u16string_view text);
// The text between apostrophes with its own apostrophes doubled: a value in a filter text.
std::u16string QuotedValue(std::u16string_view text);
// The decimal text of a number.
std::u16string DecimalText(std::int64_t value);
// The Hungarian definite article before a word: "az" before a vowel, else "a".
std::u16string_view HungarianArticle(std::u16string_view word);
