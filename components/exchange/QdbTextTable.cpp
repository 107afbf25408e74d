#include "components/exchange/QdbTextTable.h"

#include "engine/foundation/text/vnStrUtils.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/Format.h"

namespace {
constexpr int32_t kReadBlock = 65536;
constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
}  // namespace

// ----- TTextFileParser -----

TTextFileParser::TTextFileParser(int Mode) : FMode(Mode) {}

TTextFileParser::~TTextFileParser() = default;

void TTextFileParser::SetSeparator(uint8_t Value) {
  if (Value == 0) throw ETextFileParser(u"Null-character is not allowed as a separator");
  FSeparator = Value;
}

void TTextFileParser::Open() {
  Close();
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
  Advance();
}

// Makes the next byte of the file the current one.
void TTextFileParser::Advance() {
  if (FBufferPos >= FBuffer.size()) {
    FBufferStart += static_cast<int64_t>(FBuffer.size());
    FBuffer.resize(kReadBlock);
    int32_t n = FFile->Read(FBuffer.data(), kReadBlock);
    FBuffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    FBufferPos = 0;
    if (FBuffer.empty()) {
      FAtEnd = true;
      FCurrent = 0;
      return;
    }
  }
  FCurrent = FBuffer[FBufferPos++];
}

int64_t TTextFileParser::GetFilePos() const {
  if (FMode != 0) return FWritten;
  return FBufferStart + static_cast<int64_t>(FBufferPos);
}

int64_t TTextFileParser::GetFileSize() const { return FFile ? FFile->Size() : 0; }

std::u16string TTextFileParser::Decode(const std::string& bytes) const {
  std::u16string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b == 0) b = ' ';
    if (FCharSet == tcsOem) b = OemToAnsiChar(b);
    text.push_back(AnsiToWideChar(b));
  }
  return text;
}

std::string TTextFileParser::Encode(const std::u16string& text) const {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t ch : text) {
    uint8_t b = WideToAnsiChar(ch);
    if (FCharSet == tcsOem) b = AnsiToOemChar(b);
    bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

std::u16string TTextFileParser::ReadField() {
  std::string bytes;
  if (FQuote != 0 && !FAtEnd && FCurrent == FQuote) {
    Advance();
    for (;;) {
      if (FAtEnd)
        throw ETextFileParser(std::u16string(1, AnsiToWideChar(FQuote)) + u" expected.");
      if (FCurrent == FQuote) {
        Advance();
        if (FAtEnd || FCurrent != FQuote) break;
      }
      bytes.push_back(static_cast<char>(FCurrent));
      Advance();
    }
  } else {
    while (!AtLineEnd() && FCurrent != FSeparator) {
      bytes.push_back(static_cast<char>(FCurrent));
      Advance();
    }
    TrimStrA(bytes);
  }
  while (!AtLineEnd() && FCurrent != FSeparator) Advance();
  return Decode(bytes);
}

int TTextFileParser::ReadOneLine(std::vector<std::u16string>& list) {
  list.clear();
  FErrorMessage.clear();
  if (FAtEnd) return FError = kEndOfFile;
  try {
    list.push_back(ReadField());
    while (!FAtEnd && FCurrent == FSeparator) {
      Advance();
      list.push_back(ReadField());
    }
    while (!FAtEnd && (FCurrent == kCR || FCurrent == kLF)) Advance();
    FError = kRowRead;
  } catch (const Exception& e) {
    FErrorMessage = e.Message();
    FError = kRowFailed;
  }
  return FError;
}

void TTextFileParser::WriteOneLine(const std::vector<std::u16string>& list) {
  std::string line;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) line.push_back(static_cast<char>(FSeparator));
    if (list[i].empty()) continue;
    std::string bytes = Encode(list[i]);
    if (FQuote == 0) {
      if (bytes.find_first_of(std::string{static_cast<char>(FSeparator), '\r', '\n'}) !=
          std::string::npos)
        throw ETextFileParser(Format(
            u"The value \"%s\" holds the separator or a line break and needs a quote character",
            {list[i]}));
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
  FFile->WriteBuffer(line.data(), static_cast<int32_t>(line.size()));
  FWritten += static_cast<int64_t>(line.size());
}

// ----- TPlainTextTable -----

TPlainTextTable::TPlainTextTable() = default;
TPlainTextTable::~TPlainTextTable() = default;

void TPlainTextTable::Open() {
  Close();
  auto parser = std::make_unique<TTextFileParser>(FWriting ? 1 : 0);
  FTableName = AddDefaultExtension(FTableName, u".txt");
  parser->SetFileName(FTableName);
  parser->SetQuote(FQuote);
  parser->SetSeparator(FSeparator);
  parser->SetCharSet(FCharSet);
  parser->Open();
  FParser = std::move(parser);
  if (FWriting) {
    if (FColumnRow) {
      FFieldStrings = FColumnNames;
      Post();
    }
    return;
  }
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

bool TPlainTextTable::Eof() { return FParser->GetError() == TTextFileParser::kEndOfFile; }

void TPlainTextTable::Post() { FParser->WriteOneLine(FFieldStrings); }

int64_t TPlainTextTable::Size() { return FParser ? FParser->GetFileSize() : 0; }

int64_t TPlainTextTable::Position() { return FParser ? FParser->GetFilePos() : 0; }
