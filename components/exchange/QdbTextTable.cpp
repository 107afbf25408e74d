/*
 * Moves delimited text between a file and rows of fields. On reading, bytes arrive in blocks, are
 * decoded to UTF-16 and pass through one look-ahead character, on which field parsing and line
 * counting both rest. The table pulls a row at a time from the parser into its field strings; Open
 * consumes the first row to learn the columns, so First must follow it to rewind to the data. On
 * writing, a row is encoded to the code page, then joined with separators and quotes and written
 * in one piece.
 */
#include "components/exchange/QdbTextTable.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "components/exchange/QdbCodePages.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/Format.h"

namespace {
constexpr int32_t kReadBlock = 65536;
constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
}  // namespace

// ----- TTextFileParser -----

TTextFileParser::TTextFileParser(int Mode) : FMode(Mode) {}

// Defaulted here and not in the header, where TFileStream is only declared and a unique_ptr to it
// could not be destroyed.
TTextFileParser::~TTextFileParser() = default;

void TTextFileParser::SetSeparator(uint8_t Value) {
  if (Value == 0) throw ETextFileParser(u"Null-character is not allowed as a separator");
  FSeparator = Value;
}

void TTextFileParser::Open() {
  Close();
  // Set before Rewind, which decodes the separator and quote through it.
  FCodePage = &TExchangeCodePage::OfCharSet(FCharSet);
  if (FMode != 0) {
    FFile = std::make_unique<TFileStream>(FFileName, fmCreate);
    FWritten = 0;
  } else {
    FFile = std::make_unique<TFileStream>(FFileName, fmOpenRead | fmShareExclusive);
    Rewind();
  }
}

void TTextFileParser::Close() {
  FFile.reset();
  FBuffer.clear();
  FAtEnd = true;
}

void TTextFileParser::Rewind() {
  FFile->Seek(int64_t{0}, TSeekOrigin::soBeginning);
  FBuffer.clear();
  FBufferPos = 0;
  FBufferStart = 0;
  FAtEnd = false;
  FError = 0;
  FPendingLow = 0;
  FLine = 1;
  FRowLine = 0;
  FAfterCR = false;
  // Parsing compares decoded characters, not bytes, so the same separator and quote work in each
  // encoding. A quote of 0 stays 0, which ReadField takes as no quoting.
  FSeparatorChar = FCodePage->DecodeChar(FSeparator);
  FQuoteChar = FQuote == 0 ? char16_t(0) : FCodePage->DecodeChar(FQuote);
  // The first block decides the encoding by its byte-order mark, which is then skipped.
  FBuffer.resize(kReadBlock);
  const int32_t n = FFile->Read(FBuffer.data(), kReadBlock);
  FBuffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  const auto startsWith = [&](std::initializer_list<uint8_t> mark) {
    return FBuffer.size() >= mark.size() && std::equal(mark.begin(), mark.end(), FBuffer.begin());
  };
  FEncoding = TEncoding::CodePage;
  if (startsWith({0xEF, 0xBB, 0xBF})) {
    FEncoding = TEncoding::Utf8;
    FBufferPos = 3;
  } else if (startsWith({0xFF, 0xFE})) {
    FEncoding = TEncoding::Utf16LE;
    FBufferPos = 2;
  } else if (startsWith({0xFE, 0xFF})) {
    FEncoding = TEncoding::Utf16BE;
    FBufferPos = 2;
  }
  FCurrent = 0;
  Advance();
}

// The byte at the read position, reading the next block when needed; false at the end.
bool TTextFileParser::PeekByte(uint8_t& b) {
  if (FBufferPos >= FBuffer.size()) {
    // Keeps FBufferStart the file offset of FBuffer[0], which GetFilePos relies on.
    FBufferStart += static_cast<int64_t>(FBuffer.size());
    FBuffer.resize(kReadBlock);
    const int32_t n = FFile->Read(FBuffer.data(), kReadBlock);
    FBuffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    FBufferPos = 0;
    if (FBuffer.empty()) return false;
  }
  b = FBuffer[FBufferPos];
  return true;
}

bool TTextFileParser::NextByte(uint8_t& b) {
  if (!PeekByte(b)) return false;
  ++FBufferPos;
  return true;
}

// The next character of the file in its encoding; FAtEnd when there is none. A sequence the
// encoding does not define reads as U+FFFD.
char16_t TTextFileParser::DecodeNext() {
  constexpr char16_t kInvalid = u'\uFFFD';
  // Low surrogates lie in 0xDC00 to 0xDFFF, so 0 can mean that none is waiting. A waiting one goes
  // out before another byte is read, which keeps the pair together.
  if (FPendingLow != 0) return std::exchange(FPendingLow, char16_t(0));
  uint8_t b = 0;
  if (!NextByte(b)) {
    FAtEnd = true;
    return 0;
  }
  switch (FEncoding) {
    case TEncoding::CodePage:
      return b == 0 ? u' ' : FCodePage->DecodeChar(b);
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE: {
      uint8_t second = 0;
      if (!NextByte(second)) return kInvalid;
      const char16_t unit = FEncoding == TEncoding::Utf16LE ? char16_t(b | second << 8) : char16_t(b << 8 | second);
      return unit == 0 ? u' ' : unit;
    }
    case TEncoding::Utf8:
      break;
  }
  if (b < 0x80) return b == 0 ? u' ' : char16_t(b);
  // Bytes that follow the lead byte: one for 0xC2 to 0xDF, two for 0xE0 to 0xEF, three for 0xF0 to
  // 0xF4; other bytes here cannot start a sequence. The mask below keeps the lead byte's own bits:
  // for E2 82 AC it is 0x0F, and cp goes 0x2, 0x82, 0x20AC.
  const int trailing = b >= 0xF5 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
  if (trailing < 0) return kInvalid;
  uint32_t cp = b & (0x3F >> trailing);
  for (int i = 0; i < trailing; ++i) {
    // A byte that cannot continue the sequence starts the next character.
    if (!PeekByte(b) || (b & 0xC0) != 0x80) return kInvalid;
    ++FBufferPos;
    cp = cp << 6 | (b & 0x3F);
  }
  // Refuses values a shorter sequence could hold, such as E0 80 80, along with surrogates and
  // values above U+10FFFF.
  const uint32_t least = trailing == 1 ? 0x80 : trailing == 2 ? 0x800 : 0x10000;
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  if (cp < 0x10000) return char16_t(cp);
  // U+1F600 leaves 0xF600: its low ten bits, 0x200, give DE00 for the next call, and the bits
  // above, 0x3D, give D83D now.
  FPendingLow = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
  return char16_t(0xD800 + ((cp - 0x10000) >> 10));
}

// Makes the next character of the file the current one, counting the line break it leaves.
void TTextFileParser::Advance() {
  // In CR LF the CR is counted and FAfterCR keeps the LF from counting again; LF CR counts as two
  // breaks.
  if (FCurrent == kCR) {
    ++FLine;
  } else if (FCurrent == kLF && !FAfterCR) {
    ++FLine;
  }
  FAfterCR = !FAtEnd && FCurrent == kCR;
  FCurrent = DecodeNext();
}

int64_t TTextFileParser::GetFilePos() const {
  if (FMode != 0) return FWritten;
  // Includes the look-ahead character: once the row a;b with its CR LF is read and a one-byte
  // character follows, the answer is 6, not 5.
  return FBufferStart + static_cast<int64_t>(FBufferPos);
}

int64_t TTextFileParser::GetFileSize() const { return FFile ? FFile->Size() : 0; }

std::u16string TTextFileParser::ReadField() {
  std::u16string text;
  if (FQuoteChar != 0 && !FAtEnd && FCurrent == FQuoteChar) {
    Advance();
    for (;;) {
      if (FAtEnd) throw ETextFileParser(std::u16string(1, FQuoteChar) + u" expected.");
      if (FCurrent == FQuoteChar) {
        Advance();
        // A second quote right after the first stands for one and falls through to push_back;
        // anything else means the first one closed the field.
        if (FAtEnd || FCurrent != FQuoteChar) break;
      }
      text.push_back(FCurrent);
      Advance();
    }
  } else {
    while (!AtLineEnd() && FCurrent != FSeparatorChar) {
      text.push_back(FCurrent);
      Advance();
    }
    const auto blank = [](char16_t c) { return c <= u' '; };
    const size_t first = std::find_if_not(text.begin(), text.end(), blank) - text.begin();
    // The index past the last non-blank. With two blanks on each side of x, first is 2 and last is
    // 3; an all-blank text gives last 0, hence the empty result.
    const size_t last = text.rend() - std::find_if_not(text.rbegin(), text.rend(), blank);
    text = first < last ? text.substr(first, last - first) : std::u16string();
  }
  while (!AtLineEnd() && FCurrent != FSeparatorChar) Advance();
  return text;
}

int TTextFileParser::ReadOneLine(std::vector<std::u16string>& list) {
  list.clear();
  FErrorMessage.clear();
  // Taken before parsing, so a row that fails still has its line.
  FRowLine = FLine;
  if (FAtEnd) return FError = kEndOfFile;
  try {
    list.push_back(ReadField());
    while (IsSeparator()) {
      Advance();
      list.push_back(ReadField());
    }
    while (!FAtEnd && (FCurrent == kCR || FCurrent == kLF)) Advance();
    // The line breaks were consumed with the row, so a final one has already set FAtEnd and the
    // next call answers kEndOfFile, not an extra empty row.
    FError = kRowRead;
  } catch (const Exception& e) {
    FErrorMessage = e.Message();
    FError = kRowFailed;
  }
  return FError;
}

void TTextFileParser::WriteOneLine(const std::vector<std::string>& list) {
  std::string line;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) line.push_back(static_cast<char>(FSeparator));
    const std::string& bytes = list[i];
    if (bytes.empty()) continue;
    if (FQuote == 0) {
      if (bytes.find_first_of(std::string{static_cast<char>(FSeparator), '\r', '\n'}) != std::string::npos)
        throw ETextFileParser(Format(
            u"The value \"%s\" holds the separator or a line break and needs a quote character",
            {FCodePage->Decode(bytes)}));
      line += bytes;
      continue;
    }
    line.push_back(static_cast<char>(FQuote));
    for (char b : bytes) {
      line.push_back(b);
      if (static_cast<uint8_t>(b) == FQuote) line.push_back(b);
    }
    line.push_back(static_cast<char>(FQuote));
  }
  line += "\r\n";
  // The line is complete before anything is written, so a value refused above leaves no partial
  // row behind.
  FFile->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
  FWritten += static_cast<int64_t>(line.size());
}

// ----- TPlainTextTable -----

TPlainTextTable::TPlainTextTable() = default;
TPlainTextTable::~TPlainTextTable() = default;

void TPlainTextTable::Open() {
  Close();
  // Becomes FParser only after its Open has succeeded; until then Size, Position and RowNumber
  // answer 0. A separator of 0 is refused before the file is created.
  auto parser = std::make_unique<TTextFileParser>(FWriting ? 1 : 0);
  FTableName = AddDefaultExtension(FTableName, u".txt");
  parser->SetFileName(FTableName);
  parser->SetQuote(FQuote);
  parser->SetSeparator(FSeparator);
  parser->SetCharSet(FCharSet);
  parser->Open();
  FParser = std::move(parser);
  FRowsPosted = 0;
  if (FWriting) {
    if (FColumnRow) FParser->WriteOneLine(EncodedRow(FColumnNames, 0));
    return;
  }
  // With no names yet, ReadRow asks for no padding, and the first row's field count becomes the
  // column count to which later rows are padded.
  FColumnNames.clear();
  FColumnTypes.clear();
  FColumnWidths.clear();
  ReadRow();
  if (FColumnRow) {
    FColumnNames = FFieldStrings;
  } else {
    for (size_t i = 1; i <= FFieldStrings.size(); ++i)
      FColumnNames.push_back(Format(u"Column%d", {static_cast<int>(i)}));
  }
}

void TPlainTextTable::Close() { FParser.reset(); }

void TPlainTextTable::ReadRow() {
  if (FParser->ReadOneLine(FFieldStrings) == TTextFileParser::kRowFailed)
    throw ETextFileParser(FParser->ErrorMessage());
  PadFieldStrings(FColumnNames.size());
}

void TPlainTextTable::First() {
  FParser->Rewind();
  if (FColumnRow) ReadRow();
  ReadRow();
}

void TPlainTextTable::Next() { ReadRow(); }

// Still false after the last row is read; it turns true when a further read finds no row, so a
// loop of First, Eof and Next handles the last row too.
bool TPlainTextTable::Eof() { return FParser->GetError() == TTextFileParser::kEndOfFile; }

std::vector<std::string> TPlainTextTable::EncodedRow(const std::vector<std::u16string>& values, int64_t Row) const {
  const TExchangeCodePage& codePage = TExchangeCodePage::OfCharSet(FCharSet);
  std::vector<std::string> bytes;
  bytes.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    size_t failed = 0;
    std::optional<std::string> encoded = codePage.Encode(values[i], &failed);
    if (!encoded) {
      const std::u16string column =
          i < FColumnNames.size() ? FColumnNames[i] : Format(u"Column%d", {static_cast<int>(i + 1)});
      RaiseNotInCodePage(codePage, values[i], failed, column, Row);
    }
    bytes.push_back(std::move(*encoded));
  }
  return bytes;
}

void TPlainTextTable::Post() {
  // The count moves only after the write, so the row in progress is FRowsPosted + 1 and a failed
  // one does not use up its number.
  FParser->WriteOneLine(EncodedRow(FFieldStrings, FRowsPosted + 1));
  ++FRowsPosted;
}

int64_t TPlainTextTable::RowNumber() {
  if (!FParser) return 0;
  return FWriting ? FRowsPosted : FParser->RowLine();
}

int64_t TPlainTextTable::Size() { return FParser ? FParser->GetFileSize() : 0; }

int64_t TPlainTextTable::Position() { return FParser ? FParser->GetFilePos() : 0; }
