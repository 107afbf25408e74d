#pragma once
// Conversion between UTF-16 and the platform's single- and double-byte code pages by code
// page number (874, 932, 936, 949, 950, 1250-1258 and the DOS code pages such as 437 and
// 850), as the engine asked the operating system for it. Code page 1252 keeps the
// platform's mapping of its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) onto
// U+0081 and so on, so every byte reads back as itself.
#include <optional>
#include <string>
#include <string_view>

namespace oslocale {

// The system's ANSI and OEM code pages: 1252 and 850, whatever the machine's locale.
inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_OEMCP = 1;

// UTF-16 to a code page: decomposed sequences are composed first, no "best fit" look-alike
// is taken, and a character the code page lacks becomes "?". Nothing, with the last error
// set to ERROR_INVALID_PARAMETER, for an unknown code page.
std::optional<std::string> WideCharToMultiByte(unsigned codePage, std::u16string_view text);

// A code page's bytes to UTF-16; a byte sequence the code page does not define becomes a
// substitute character. Nothing, with the last error set, for an unknown code page.
std::optional<std::u16string> MultiByteToWideChar(unsigned codePage, std::string_view text);

}  // namespace oslocale
