#pragma once
// Windows code page 1252, the code page of every 8-bit text of the system ("ANSI"),
// whatever the machine's locale. Narrowing a UTF-16 text always goes through this table:
// a character that 1252 lacks becomes "?" (keeping the low byte would turn "ő" into "Q").
#include <cstdint>
#include <string>
#include <string_view>

// The UTF-16 character of a 1252 byte. The five bytes 1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for the control characters of the same number.
char16_t AnsiToWideChar(uint8_t ch);
// The 1252 byte of a UTF-16 character, "?" when 1252 has no such character (each code unit
// of a surrogate pair gives one "?").
uint8_t WideToAnsiChar(char16_t ch);

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);
