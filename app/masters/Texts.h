#pragma once
// Small text rules the windows of this folder share.
#include <string>
#include <string_view>

namespace masters {

// Without its leading and trailing characters of code 32 or less.
std::u16string_view Trim(std::u16string_view text);
// A constant of a filter condition: the text between apostrophes, each apostrophe inside
// doubled (O'Brien -> 'O''Brien').
std::u16string QuotedConstant(std::u16string_view text);

}  // namespace masters
