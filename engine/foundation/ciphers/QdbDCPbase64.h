#pragma once
// Base64 of the cipher library: the alphabet A-Z, a-z, 0-9, "+", "/" with "=" padding.
// Encoding turns every 3 bytes into 4 characters; a last group of 1 or 2 bytes is padded
// with "==" or "=", so n bytes give (n + 2) / 3 * 4 characters.
// Decoding takes groups of 4 characters: "=" in the third place ends the group after 1 byte,
// "=" in the fourth place after 2. A last group may come without its padding: 2 characters
// give 1 byte, 3 give 2. A single last character, a character outside the alphabet, or "="
// in the first two places of a group or in an unpadded last group raises EConvertError
// "Invalid base64 text".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string Base64Encode(std::span<const uint8_t> data);
std::vector<uint8_t> Base64Decode(std::string_view text);
std::vector<uint8_t> Base64Decode(std::u16string_view text);

// The byte form of a UTF-16 text used by the cipher library: two bytes a character, low byte
// first; read back two bytes to a character, an odd last byte making a character of its own.
std::vector<uint8_t> Utf16LeBytes(std::u16string_view text);
std::u16string Utf16FromLeBytes(std::span<const uint8_t> bytes);

// Text forms: an 8-bit string encodes its bytes. A UTF-16 string encodes its characters as
// two bytes each, low byte first, and its decoded bytes are put back two to a character
// (an odd last byte becomes a character of its own).
std::string Base64EncodeStr(std::string_view text);
std::string Base64DecodeStr(std::string_view text);
std::u16string Base64EncodeStr(std::u16string_view text);
std::u16string Base64DecodeStr(std::u16string_view text);
