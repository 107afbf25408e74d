#include "components/exchange/QdbCodePages.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/locale/CodePage.h"
#include "platform/rtl/Format.h"

namespace {

constexpr unsigned kSingleByteCodePages[] = {437, 737, 850, 852, 857, 860, 861, 863, 865, 866,
                                             1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};

struct TLanguageByte {
  uint8_t Byte;
  unsigned CodePage;
};

// The language bytes of dBase files with single-byte code pages (several languages share a
// code page); the first entry of a code page is the one written.
constexpr TLanguageByte kLanguageBytes[] = {
    {0xC8, 1250}, {0x64, 852},  {0x1F, 852},  {0x22, 852},  {0x23, 852},  {0x40, 852},
    {0x03, 1252}, {0x57, 1252}, {0x58, 1252}, {0x59, 1252}, {0x02, 850},  {0x0A, 850},
    {0x0E, 850},  {0x10, 850},  {0x12, 850},  {0x14, 850},  {0x16, 850},  {0x1A, 850},
    {0x1D, 850},  {0x25, 850},  {0x37, 850},  {0x01, 437},  {0x09, 437},  {0x0B, 437},
    {0x0D, 437},  {0x0F, 437},  {0x11, 437},  {0x15, 437},  {0x18, 437},  {0x19, 437},
    {0x1B, 437},  {0x08, 865},  {0x17, 865},  {0x66, 865},  {0x1C, 863},  {0x24, 860},
    {0x26, 866},  {0x65, 866},  {0x67, 861},  {0x6A, 737},  {0x6B, 857},  {0x7D, 1255},
    {0x7E, 1256}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

size_t CountOf(std::string_view text, char c) { return size_t(std::count(text.begin(), text.end(), c)); }
size_t CountOf(std::u16string_view text, char16_t c) { return size_t(std::count(text.begin(), text.end(), c)); }

}  // namespace

TExchangeCodePage::TExchangeCodePage(unsigned Number) : FNumber(Number) {
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const std::optional<std::u16string> wide = oslocale::MultiByteToWideChar(Number, std::string_view(&byte, 1));
    // A byte the code page leaves undefined reads as its own number and is never written.
    const bool defined = wide && wide->size() == 1 && (*wide)[0] != u'\uFFFD' && ((*wide)[0] != 0x1A || b == 0x1A);
    FToWide[b] = defined ? (*wide)[0] : static_cast<char16_t>(b);
    if (defined) FToByte.emplace(FToWide[b], static_cast<uint8_t>(b));
  }
}

const TExchangeCodePage* TExchangeCodePage::ByNumber(unsigned Number) {
  static const std::map<unsigned, std::unique_ptr<TExchangeCodePage>> pages = [] {
    std::map<unsigned, std::unique_ptr<TExchangeCodePage>> made;
    // A code page the platform cannot convert is left out (its files read in the character
    // set's code page).
    for (unsigned number : kSingleByteCodePages)
      if (oslocale::MultiByteToWideChar(number, "A"))
        made.emplace(number, std::unique_ptr<TExchangeCodePage>(new TExchangeCodePage(number)));
    return made;
  }();
  const auto it = pages.find(Number);
  return it == pages.end() ? nullptr : it->second.get();
}

const TExchangeCodePage& TExchangeCodePage::OfCharSet(TQdbCharSet CharSet) {
  return *ByNumber(CharSet == tcsOem ? 852 : 1250);
}

std::u16string TExchangeCodePage::Decode(std::string_view Bytes) const {
  std::u16string text(Bytes.size(), u'\0');
  for (size_t i = 0; i < Bytes.size(); ++i) text[i] = FToWide[static_cast<uint8_t>(Bytes[i])];
  return text;
}

std::optional<std::string> TExchangeCodePage::Encode(std::u16string_view Text, size_t* Failed) const {
  std::string bytes(Text.size(), '\0');
  for (size_t i = 0; i < Text.size(); ++i) {
    const auto it = FToByte.find(Text[i]);
    if (it != FToByte.end()) {
      bytes[i] = static_cast<char>(it->second);
      continue;
    }
    // A decomposed letter ("e" and a combining accent) has its one byte once composed: the
    // platform's conversion composes first and replaces only what the code page lacks by "?".
    const std::optional<std::string> composed = oslocale::WideCharToMultiByte(FNumber, Text);
    if (composed && CountOf(*composed, '?') == CountOf(Text, u'?')) return composed;
    if (Failed) *Failed = i;
    return std::nullopt;
  }
  return bytes;
}

void RaiseNotInCodePage(const TExchangeCodePage& CodePage, std::u16string_view Text, size_t Failed,
                        const std::u16string& Column, int64_t Row) {
  const char16_t ch = Failed < Text.size() ? Text[Failed] : u'?';
  const std::u16string shown(1, ch);
  const int number = static_cast<int>(CodePage.Number());
  if (Row <= 0)
    throw ETable::CreateFmt(u"The column name \"%s\" holds the character \"%s\" (U+%.4X), which code page %d lacks.",
                            {Column, shown, static_cast<int>(ch), number}, 0);
  throw ETable::CreateFmt(u"Column \"%s\", row %d: the character \"%s\" (U+%.4X) is not in code page %d.",
                          {Column, Row, shown, static_cast<int>(ch), number}, 0);
}

uint8_t DBaseLanguageByte(unsigned CodePage) {
  for (const TLanguageByte& entry : kLanguageBytes)
    if (entry.CodePage == CodePage) return entry.Byte;
  return 0;
}

unsigned CodePageOfDBaseLanguageByte(uint8_t LanguageByte) {
  for (const TLanguageByte& entry : kLanguageBytes)
    if (entry.Byte == LanguageByte) return entry.CodePage;
  return 0;
}
