#pragma once
// Conversions between the UTF-16 texts of the system and UTF-8 (file names handed to the
// operating system, messages for standard error, test literals).
#include <string>
#include <string_view>

// Unpaired surrogates become U+FFFD; invalid UTF-8 sequences become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
