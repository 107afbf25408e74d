#pragma once
// Delimited text files: TTextFileParser reads and writes rows of bytes, TPlainTextTable is
// the external table over it.
//
// File layout (default extension ".txt"):
// - One row per line. Rows are written with CR LF; on reading any run of CR and LF bytes
//   ends a row, so empty lines give no row.
// - Fields are separated by the separator byte (never 0). With a quote byte, a non-empty
//   field is written between quotes with each quote inside doubled; an empty field is
//   written as nothing. Without a quote byte (0) a value holding the separator, CR or LF
//   cannot be written (it would read back as other fields or rows) and fails the row.
// - Reading: a field that starts with the quote byte runs to the closing quote (two quotes
//   stand for one, CR and LF inside belong to the value); a quote still open at the end of
//   the file makes the row fail. Any other field runs to the separator, CR, LF or the end
//   of the file and loses leading and trailing bytes up to 32. Bytes after a field up to
//   the next separator or line end are skipped. A separator at the end of a line adds an
//   empty field.
// - Optionally the first row holds the column names, written and read like any other row.
// - Characters are one byte each in the exchange code page of the character set (1250 for
//   tcsAnsi, 852 for tcsOem); a character that code page lacks fails the row written, naming
//   its column and row. A byte 0 reads as a blank. A file that begins with a byte-order mark
//   is read in its encoding instead: UTF-8 (EF BB BF), UTF-16 little-endian (FF FE) or
//   big-endian (FE FF); the separator and quote bytes then stand for the characters they
//   are in the code page.
// - Rows are numbered by the file's lines: a row's number is the line it starts on, counting
//   every line break (CR LF as one), those inside quoted values and blank lines too.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/exchange/QdbExtTable.h"

class TExchangeCodePage;
class TFileStream;

class TTextFileParser {
public:
  // Results of ReadOneLine.
  static constexpr int kRowRead = 0;
  static constexpr int kEndOfFile = 1;
  static constexpr int kRowFailed = 255;

  // Mode 0 reads, any other mode writes.
  explicit TTextFileParser(int Mode);
  ~TTextFileParser();
  TTextFileParser(const TTextFileParser&) = delete;
  TTextFileParser& operator=(const TTextFileParser&) = delete;

  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  uint8_t Quote() const { return FQuote; }
  void SetQuote(uint8_t Value) { FQuote = Value; }
  uint8_t Separator() const { return FSeparator; }
  // 0 raises ETextFileParser "Null-character is not allowed as a separator".
  void SetSeparator(uint8_t Value);
  TQdbCharSet CharSet() const { return FCharSet; }
  void SetCharSet(TQdbCharSet Value) { FCharSet = Value; }

  // Writing creates the file (an existing one is replaced); reading opens it and reads the
  // first byte. Both for exclusive use; file errors raise the stream exceptions.
  void Open();
  void Close();
  // Back to the file's first byte (reading); a byte-order mark there chooses the encoding.
  void Rewind();
  // Parses the next row into `list` (cleared first): kRowRead, kEndOfFile, or kRowFailed
  // with the reason in ErrorMessage.
  int ReadOneLine(std::vector<std::u16string>& list);
  // The line of the file the row read last starts on (1-based).
  int64_t RowLine() const { return FRowLine; }
  // Writes one row of values already in the code page's bytes. Raises ETextFileParser for a
  // value that cannot be written without a quote byte.
  void WriteOneLine(const std::vector<std::string>& list);

  int GetError() const { return FError; }
  const std::u16string& ErrorMessage() const { return FErrorMessage; }
  // The bytes read or written so far, and the file's size.
  int64_t GetFilePos() const;
  int64_t GetFileSize() const;

private:
  enum class TEncoding : uint8_t { CodePage, Utf8, Utf16LE, Utf16BE };

  bool PeekByte(uint8_t& b);
  bool NextByte(uint8_t& b);
  void Advance();
  char16_t DecodeNext();
  std::u16string ReadField();
  bool AtLineEnd() const { return FAtEnd || FCurrent == 13 || FCurrent == 10; }
  bool IsSeparator() const { return !FAtEnd && FCurrent == FSeparatorChar; }

  int FMode;
  std::u16string FFileName;
  std::unique_ptr<TFileStream> FFile;
  uint8_t FSeparator = ',';
  uint8_t FQuote = 0;
  TQdbCharSet FCharSet = tcsAnsi;
  int FError = 0;
  std::u16string FErrorMessage;

  // Reading: a window of the file, the current character, whether the end was reached, the
  // encoding, the separator and quote as characters, and the line count.
  std::vector<uint8_t> FBuffer;
  size_t FBufferPos = 0;
  int64_t FBufferStart = 0;
  char16_t FCurrent = 0;
  char16_t FPendingLow = 0;  // the second half of a UTF-8 character beyond U+FFFF
  bool FAtEnd = true;
  TEncoding FEncoding = TEncoding::CodePage;
  const TExchangeCodePage* FCodePage = nullptr;
  char16_t FSeparatorChar = u',';
  char16_t FQuoteChar = 0;
  int64_t FLine = 1;
  int64_t FRowLine = 0;
  bool FAfterCR = false;
  int64_t FWritten = 0;
};

class TPlainTextTable : public TFileTable {
public:
  TPlainTextTable();
  ~TPlainTextTable() override;

  bool ColumnRow() const { return FColumnRow; }
  void SetColumnRow(bool Value) { FColumnRow = Value; }
  uint8_t Quote() const { return FQuote; }
  void SetQuote(uint8_t Value) { FQuote = Value; }
  uint8_t Separator() const { return FSeparator; }
  void SetSeparator(uint8_t Value) { FSeparator = Value; }
  TQdbCharSet CharSet() const { return FCharSet; }
  void SetCharSet(TQdbCharSet Value) { FCharSet = Value; }

  int64_t Size() override;
  int64_t Position() override;
  // Adds ".txt" when the name has none. Reading takes the column names from the first row
  // (with ColumnRow) or names its fields "Column1", "Column2" ...; writing with ColumnRow
  // writes the declared names as the first row. Separator 0 raises ETextFileParser.
  void Open() override;
  void Close() override;
  // First and Next raise ETextFileParser for a row that could not be parsed.
  void First() override;
  void Next() override;
  void Post() override;
  void Flush() override {}
  bool Eof() override;
  // The line of the file the current row starts on; writing: the rows posted.
  int64_t RowNumber() override;

private:
  void ReadRow();
  // The values of the row in the code page; the first the code page cannot hold fails,
  // naming its column and the row (Row 0: the column-name row).
  std::vector<std::string> EncodedRow(const std::vector<std::u16string>& values, int64_t Row) const;

  std::unique_ptr<TTextFileParser> FParser;
  TQdbCharSet FCharSet = tcsAnsi;
  bool FColumnRow = false;
  uint8_t FQuote = 0;
  uint8_t FSeparator = 0;
  int64_t FRowsPosted = 0;
};
