#pragma once
// The engine's string utilities: translation between the DOS code page 850 (tables of the
// oldest level, dBase files) and Windows-1252, search and trimming, line and column
// positions, separated and nested list items, random names, float and integer conversion
// with a "." decimal point, and copies between UTF-16 texts, zero-terminated buffers and
// length-prefixed byte strings.
//
// Positions are 1-based, 0 meaning not found. 8-bit texts are code page 1252. A length-
// prefixed byte string is a buffer whose first byte is the length (at most 255 and at most
// the buffer's size - 1). Narrowing copies convert through code page 1252, characters 1252
// lacks becoming "?". Every buffer is passed with its size and never written past it.
#include <cstdint>
#include <span>
#include <string>

class TStrings;

// --- Code pages 850 and 1252 ---
uint8_t OemToAnsiChar(uint8_t ch);
uint8_t AnsiToOemChar(uint8_t ch);
// A length-prefixed byte string in place.
void OemToAnsiShortString(std::span<uint8_t> s);
// A zero-terminated byte string in place (up to its zero or the buffer's end).
void OemToAnsiPChar(std::span<char> p);
void AnsiToOemStrA(std::string& s);
// The characters below 256 of a UTF-16 text, taken as code-page bytes; others stay.
void OemToAnsiStrW(std::u16string& s);
void AnsiToOemStrW(std::u16string& s);

// --- Search and replace ---
// First position of ch at or after start; 0 when absent or start is beyond the end.
int CharPosFromA(char ch, const std::string& s, int start);
int CharPosFromW(char16_t ch, const std::u16string& s, int start);
// As CharPosFromA, but length + 1 when absent.
int CharPosOrEndA(char ch, const std::string& s, int start);
int LastCharPosW(char16_t ch, const std::u16string& s);
// First position of sub at or after offset; 0 when absent or sub is empty.
int PosFromA(const std::string& sub, const std::string& s, int offset);
int PosFromW(const std::u16string& sub, const std::u16string& s, int offset);
// Occurrences of sub, overlapping ones included ("aa" occurs twice in "aaa").
int CountOccurrencesW(const std::u16string& sub, const std::u16string& s);
void ReplaceCharW(std::u16string& s, char16_t oldChar, char16_t newChar);
// In a zero-terminated buffer (up to its zero or the buffer's end).
void ReplaceCharPW(std::span<char16_t> p, char16_t oldChar, char16_t newChar);

// --- Trimming and positions ---
// Removes leading and trailing characters below code 33.
void TrimStrA(std::string& s);
void TrimRightA(std::string& s);
// Position of character col of line (both 1-based; lines end with CR, LF or CR LF); the
// place just after the line's last character is valid. -1 when the text has fewer lines or
// the line fewer characters.
int LineColToPos(const std::u16string& text, int line, int col);

// --- Lists ---
// Reads the item starting at pos (1-based) up to the next sep outside quotes; see the
// implementation for the quoting rules. False with an empty item when pos is beyond the end.
bool NextListItem(const std::u16string& text, char16_t sep, char16_t quote, std::u16string& item,
                  int& pos);
// The nested form: each character of openers opens a level closed by its matching bracket
// (or itself). Answers 1 with an item, 0 when no item starts at pos, -1 when the text ends
// with levels still open.
int NextNestedListItem(const std::u16string& text, char16_t sep, const std::u16string& openers,
                       std::u16string& item, int& pos);
// Adds every NextListItem item to list.
void SplitListItems(const std::u16string& text, char16_t sep, char16_t quote, TStrings& list);
// The items separated by sep (when not 0), each in quote (when not 0); quotes inside items
// are not doubled.
void JoinListItems(const TStrings& list, char16_t sep, char16_t quote,
                   std::u16string& s);

// --- Random names ---
// min + random(max - min + 1) letters a-z.
std::string RandomLowerCaseString(int min, int max);
std::u16string RandomLowerCaseWideString(int min, int max);

// --- Numbers ---
// Raises EConvertError "%s is not a valid floating point number".
long double AnsiStrToFloat(const std::string& s);
// Shortest general format (15 digits) with "." as decimal point.
std::u16string FloatToStrDot(long double x);
// Integers without decimals; others with 15 - min(n, 15) decimals (n digits before the
// point), trailing zeros after the point removed.
std::u16string FloatToDecimalStr(long double x);
// Raise EConvertError "Invalid double: "%s"".
long double AnsiStrToFloatDot(const std::string& s);
long double StrToFloatDot(const std::u16string& s);
bool TryAnsiStrToFloatDot(const std::string& s, long double& x);
bool TryStrToFloatDot(const std::u16string& s, long double& x);
// Whole numbers in decimal or hexadecimal ("$1F", "0x1F"); false for anything else.
bool TryShortStrToInt(std::span<const uint8_t> s, int32_t& i);
bool TryStrToInt64W(const std::u16string& s, int64_t& i);

// --- Buffers and strings ---
// A source pointer may be null (an empty text). A copy that would not fit its destination
// (with its zero) raises ERangeError before writing.
size_t StrLenW(const char16_t* s);
char16_t* StrCopyW(std::span<char16_t> dest, const char16_t* src);
char16_t* StrLCopyW(std::span<char16_t> dest, const char16_t* src, size_t max);
char16_t* StrPCopyW(std::span<char16_t> dest, const std::u16string& s);
char16_t* StrPLCopyW(std::span<char16_t> dest, const std::u16string& s, size_t max);
bool IsEmptyPWideChar(const char16_t* p);
// At most max characters (stopping at a zero character) into a length-prefixed string.
void PWideCharToShortStr(std::span<uint8_t> dest, const char16_t* src, size_t max);
void StrToShortStr(std::span<uint8_t> dest, const std::u16string& s, size_t max);
// At most max characters (stopping at a zero character) and a zero byte.
void PWideCharToAnsiBuf(std::span<char> dest, const char16_t* src, size_t max);
void StrToAnsiBuf(std::span<char> dest, const std::u16string& s, size_t max);
// Every character and a zero byte.
char* StrToAnsiPChar(std::span<char> dest, const std::u16string& s);
