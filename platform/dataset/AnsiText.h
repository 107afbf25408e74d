#pragma once
// The framework's 8-bit texts (string fields, 8-bit variant strings) are code page 1252.
#include <string>
#include <string_view>

std::u16string AnsiToUnicode(std::string_view text);
// Characters code page 1252 lacks become "?".
std::string UnicodeToAnsi(std::u16string_view text);
