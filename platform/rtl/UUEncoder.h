#pragma once
// UU encoding of a line of text, with the grave accent standing for zero (so the encoded
// text never holds a blank).
//
// Encoded form: the bytes are cut into chunks of at most 63; each chunk is its length
// character followed by one group of four characters per three bytes, and chunks after the
// first are preceded by CR LF. A value v (0..63) is written as "`" for 0 and as the
// character 32 + v otherwise. Three bytes b0 b1 b2 give the values b0 >> 2,
// (b0 & 3) << 4 | b1 >> 4, (b1 & 15) << 2 | b2 >> 6 and b2 & 63; a last group of one or two
// bytes is taken with zero bytes after it, which makes its unused characters "`". An empty
// input is the one chunk of length zero, "`".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Encodes bytes as above.
std::string EncodeUU(std::span<const uint8_t> bytes);

// Encodes a text whose characters become bytes one to one: a character up to 255 is the
// byte of that code, any other character the byte of "?".
std::string EncodeUU(std::u16string_view text);
