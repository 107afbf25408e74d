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
// - Characters are one byte each in code page 1252 (characters 1252 lacks are written as
//   "?"); with tcsOem the 1252 byte is further mapped through the engine's 1252/850 table.
//   A byte 0 reads as a blank.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/exchange/QdbExtTable.h"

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
  // Back to the file's first byte (reading).
  void Rewind();
  // Parses the next row into `list` (cleared first): kRowRead, kEndOfFile, or kRowFailed
  // with the reason in ErrorMessage.
  int ReadOneLine(std::vector<std::u16string>& list);
  // Raises ETextFileParser for a value that cannot be written without a quote byte.
  void WriteOneLine(const std::vector<std::u16string>& list);

  int GetError() const { return FError; }
  const std::u16string& ErrorMessage() const { return FErrorMessage; }
  // The bytes read or written so far, and the file's size.
  int64_t GetFilePos() const;
  int64_t GetFileSize() const;

private:
  void Advance();
  std::u16string ReadField();
  std::u16string Decode(const std::string& bytes) const;
  std::string Encode(const std::u16string& text) const;
  bool AtLineEnd() const { return FAtEnd || FCurrent == 13 || FCurrent == 10; }

  int FMode;
  std::u16string FFileName;
  std::unique_ptr<TFileStream> FFile;
  uint8_t FSeparator = ',';
  uint8_t FQuote = 0;
  TQdbCharSet FCharSet = tcsAnsi;
  int FError = 0;
  std::u16string FErrorMessage;

  // Reading: a window of the file, the current byte and whether the end was reached.
  std::vector<uint8_t> FBuffer;
  size_t FBufferPos = 0;
  int64_t FBufferStart = 0;
  uint8_t FCurrent = 0;
  bool FAtEnd = true;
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

private:
  void ReadRow();

  std::unique_ptr<TTextFileParser> FParser;
  TQdbCharSet FCharSet = tcsAnsi;
  bool FColumnRow = false;
  uint8_t FQuote = 0;
  uint8_t FSeparator = 0;
};
