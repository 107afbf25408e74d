#pragma once
// The single-byte code pages of exchange files (delimited text and dBase files written for
// or by other programs). They are not stored engine formats: a file written with tcsAnsi is
// in code page 1250 and one written with tcsOem in 852, what a Hungarian system used, so
// "ő" and "ű" survive. A character the code page lacks is reported to the caller, never
// replaced by "?". dBase files name their code page in a language byte of the header.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "components/exchange/QdbExtTable.h"

class TExchangeCodePage {
public:
  // 1250 for tcsAnsi, 852 for tcsOem.
  static const TExchangeCodePage& OfCharSet(TQdbCharSet CharSet);
  // A single-byte code page by its number (the DOS code pages 437, 737, 850, 852, 857, 860,
  // 861, 863, 865, 866 and 1250 to 1257, those the platform converts); nullptr for any other.
  static const TExchangeCodePage* ByNumber(unsigned Number);

  unsigned Number() const { return FNumber; }
  char16_t DecodeChar(uint8_t Byte) const { return FToWide[Byte]; }
  std::u16string Decode(std::string_view Bytes) const;
  // The text's bytes; nothing when the code page lacks one of its characters, with the
  // index of the first such character in *Failed.
  std::optional<std::string> Encode(std::u16string_view Text, size_t* Failed = nullptr) const;

private:
  explicit TExchangeCodePage(unsigned Number);

  unsigned FNumber;
  std::array<char16_t, 256> FToWide{};
  std::unordered_map<char16_t, uint8_t> FToByte;
};

// ETable for a character the code page of the file lacks: the value of Column in data row
// Row (1-based), or, for Row 0, the column's name itself.
[[noreturn]] void RaiseNotInCodePage(const TExchangeCodePage& CodePage, std::u16string_view Text, size_t Failed,
                                     const std::u16string& Column, int64_t Row);

// The language byte (header byte 29) of a dBase file in the code page; 0 for none.
uint8_t DBaseLanguageByte(unsigned CodePage);
// The code page a dBase language byte names; 0 when it names none this system reads.
unsigned CodePageOfDBaseLanguageByte(uint8_t LanguageByte);
