#pragma once
// dBase files: TDBaseFile holds one open ".dbf" file with its memo file; TDBaseTable is the
// external table over it. Export writes dBase III files; import reads dBase III, dBase IV
// and FoxPro files with DBT or FPT memo files.
//
// File ".dbf" (integers little-endian):
//   offset                       size  content
//   0                            1     version: written 3, or 0x83 with memo columns; read:
//                                      3, 0x83, 0x8B and 0xF5 (others are refused, 200)
//   1                            3     date of the last update, written 90, 6, 26
//   4                            4     number of records
//   8                            2     header size (written 32 x n + 33 for n columns)
//   10                           2     record size = 1 + the sum of the field lengths
//   12                           17    zero
//   29                           1     language byte: the code page of the texts (0xC8 1250,
//                                      0x64 852, 0x03 1252, 0x02 850, 0x01 437, ...; 0 none)
//   30                           2     zero
//   32 + 32 x (k - 1)            32    descriptor of column k: name (11 bytes, zero-padded),
//                                      type letter, field offset in the record (4; written
//                                      1 + the lengths before it, not read: fields lie end
//                                      to end after the flag byte), length, decimals, zero (14)
//   after the last descriptor    1     0x0D; reading stops there (FoxPro files keep more
//                                      bytes up to the header size)
//   header size + (r - 1) x record size    record r: deletion flag (blank, "*" deleted),
//                                      then the fields in column order, each its length
//   end                          1     0x1A after the last record
// A descriptor whose field reaches beyond the record size is refused (200).
//
// Texts are in the code page the language byte names; a file written carries the byte of
// the exchange code page of its character set (1250 or 852), and a file read without a byte
// this system knows is read in that code page.
//
// Field texts: C, N, F blank-padded (N right-aligned with "." as decimal point); D
// yyyymmdd or eight blanks; L "T", "F" ("Y", "J" read as true too) or "?" / blank for no
// value; M the first memo block as a number right-aligned in the field, blanks for none.
//
// Memo file ".dbt" as written (dBase III): blocks of 512 bytes; block 0 holds the next free
// block in its first 4 bytes, the rest zero. A memo occupies consecutive blocks: its text,
// then 0x1A up to the end of its last block; a text that fills its last block is followed
// by a whole block of 0x1A, so every memo ends with 0x1A.
//
// Memo files as read: the ".dbf" name ending in "DBT", else in "FPT". DBT blocks are 512
// bytes; FPT files keep their block size big-endian in header bytes 6-7. For dBase IV
// (version bits 0x0B) and FPT memos the first block starts with an 8-byte header whose
// bytes 4-7 hold the text length (dBase IV little-endian, FPT big-endian); the text starts
// at byte 8 and takes at most that length. Every memo ends at a byte 0 or 0x1A, at the end
// of the file, or after its length.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/exchange/QdbExtTable.h"

class TExchangeCodePage;
class TvnFileSystem;
class TvnFileSystemQdbStream;
class TQdbColumnDefs;

struct TDbfHeader {
  uint8_t Version = 0;
  uint8_t Jahr = 0;
  uint8_t Monat = 0;
  uint8_t Tag = 0;
  uint32_t Anzahl = 0;   // record count
  uint16_t Offset = 0;   // header size: where the records start
  uint16_t RecSize = 0;  // record size
  uint16_t RecZahl = 0;  // descriptors read (written as 0)
  uint8_t LanguageByte = 0;
};

struct TDbfColumnDefinition {
  std::string LabelString;  // the name, at most 10 bytes
  char Typ = 'C';
  uint32_t RecOfs = 0;      // offset of the field in the record
  uint8_t Len = 0;
  uint8_t Dezimal = 0;
};

// The dBase field that an engine column is exported as. Date-time and time columns become
// C fields wide enough for the engine's exchange text ("dd.mm.yyyy hh:nn:ss.zzz",
// "hh:nn:ss.zzz"), which the engine's import reads back.
TDbfColumnDefinition DBaseColumnOf(int columnType, int maxLength, int precision, int scale);

// The N field text of a number text: an integer written from its digits (never through a
// float, so 64-bit limits survive), any other number with the field's decimals or more,
// as many as give back the same double; right-aligned in the field. Nothing when the
// number does not fit the field; an invalid text raises EConvertError.
std::optional<std::string> DBaseNumberText(const std::string& text, uint8_t length, uint8_t decimals);

// The field names of the engine's column names in a file of the code page: German umlauts
// and "ß" in two letters, "-" removed, upper-cased, a character the code page lacks as "_",
// cut to 10 bytes; a name given already gets a counted suffix within the 10 bytes
// (MEGJEGYZES, MEGJEGYZE1, ...).
std::vector<std::string> DBaseFieldNames(const std::vector<std::u16string>& names, const TExchangeCodePage& codePage);

class TDBaseFile {
public:
  static constexpr int16_t kBadFile = 200;

  explicit TDBaseFile(TvnFileSystem& fileSystem);
  ~TDBaseFile();
  TDBaseFile(const TDBaseFile&) = delete;
  TDBaseFile& operator=(const TDBaseFile&) = delete;

  // Writing. Sets the header and descriptors; the version gets the memo bit 0x80 when a
  // column is a memo. False when the fields do not fit the 16-bit sizes.
  bool SetStructure(std::vector<TDbfColumnDefinition> columns, uint8_t languageByte);
  // Creates the files; 0 or a negative code.
  int16_t Create(const std::u16string& fileName);
  // Appends the record buffer; 0 or a negative code.
  int16_t AppendRecord();
  // Writes a memo text; its first block, or a negative code.
  int64_t WriteMemo(const std::string& text);

  // Reading. Opens, checks and reads the header and the descriptors; 0 or a code (200 for
  // a refused or damaged header, else the stream's negative code).
  int16_t Open(const std::u16string& fileName);
  // After Open failed: whether its version byte (Struktur.Version) is one this reader
  // does not support.
  bool VersionRefused() const { return FVersionRefused; }
  // Reads record r (1-based) into the record buffer; false beyond the records there are.
  bool ReadRecord(uint32_t r);
  bool RecordDeleted() const { return !Record.empty() && Record[0] == '*'; }
  // The field's text as its bytes (Algorithms in the file comment).
  std::string GetField(int index);
  // Stores the text's bytes; false when a text or number does not fit its field or a memo
  // cannot be written. A number that needs more decimals than its field declares raises the
  // field's decimals in the header. An invalid number raises EConvertError.
  bool SetField(int index, const std::string& text);
  // Blanks the record buffer.
  void ClearRecord();

  void Close();
  int64_t FileSize();

  std::u16string FileName;
  TDbfHeader Struktur;
  std::vector<TDbfColumnDefinition> Labels;
  std::vector<uint8_t> Record;

private:
  void OpenMemoFile();
  std::string ReadMemo(int64_t block);
  std::string FieldBytes(const TDbfColumnDefinition& column) const;

  TvnFileSystem& FFileSystem;
  std::unique_ptr<TvnFileSystemQdbStream> m_f;
  std::unique_ptr<TvnFileSystemQdbStream> MemoFile;
  bool MemoOffen = false;
  bool IsDBT = true;
  int64_t MemoFileSize = 0;
  uint32_t CurrentMemoBlockNo = 0;
  uint32_t MemoBlockSize = 512;
  int64_t DbfFileSize = 0;
  bool FVersionRefused = false;
};

class TDBaseTable : public TExternalTable {
public:
  explicit TDBaseTable(TvnFileSystem& fileSystem);
  ~TDBaseTable() override;

  TQdbCharSet CharSet() const { return FCharSet; }
  void SetCharSet(TQdbCharSet Value);

  // Fills the structure from the first `columnCount` columns in the code page of CharSet
  // (set it first); raises ETable "Cannot copy structure to dBase table %s." for a column
  // type without a dBase field or a structure too large.
  void CopyQdbStructure(const TQdbColumnDefs& columns, int columnCount);

  // Adds ".dbf" when the name has none.
  void SetTableName(const std::u16string& Value) override;
  int ColumnCount() const override;
  std::u16string GetColumnName(int Index) const override;
  int GetColumnType(int Index) const override;
  int GetColumnWidth(int Index) const override;
  int64_t Size() override;
  int64_t Position() override;
  std::u16string GetFieldString(int ColumnIdx) override;
  void SetFieldString(int ColumnIdx, const std::u16string& Str) override;
  void Open() override;
  void Close() override;
  // Records flagged deleted are skipped.
  void First() override;
  void Next() override;
  void Append() override;
  void Post() override;
  void Flush() override {}
  bool Eof() override { return FEof; }
  // Reading: the current record's number; writing: the records appended.
  int64_t RowNumber() override;
  void AddColumn(const std::u16string&, int, int) override {}
  // The code page of the texts: the one the file names, else the character set's.
  const TExchangeCodePage& CodePage() const { return *FCodePage; }

private:
  void ReadLiveRecord();
  void CheckColumn(int Index) const;

  TDBaseFile FDBaseFile;
  const TExchangeCodePage* FCodePage;
  uint32_t FRecordNo = 0;
  bool FEof = true;
  TQdbCharSet FCharSet = tcsAnsi;
};
