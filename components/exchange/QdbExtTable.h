#pragma once
// External tables: the row-by-row interface through which the import and export engines
// move records between a table of the database and a table outside it (a delimited text
// file, an XML data packet, a dBase file). Every value crosses the interface as text, so
// the engines never know the format.
//
// Reading: set TableName (and the format's options), Writing false, Open, First, then while
// not Eof read ColumnCount and the field strings, Next; Close. Writing: set TableName,
// declare the columns (AddColumn or the format's own structure call), Writing true, Open,
// then per row Append, SetFieldString, Post; Flush from time to time; Close.
//
// Formats report failures by raising ETable with a code taken from the failing engine call
// or 0.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

// The code page of an exchange file's bytes: tcsAnsi 1250, tcsOem 852 (QdbCodePages.h).
enum TQdbCharSet : uint8_t { tcsAnsi = 0, tcsOem = 1 };

// The file formats of data exchange: dBase, delimited text, XML data packet (written only),
// native table file.
enum TQdbTableFormat : uint8_t { tffDBase, tffSDF, tffMyBase, tffQdb };

class ETable : public Exception {
public:
  ETable(std::u16string Msg, int16_t ErrorCode);
  static ETable CreateFmt(const std::u16string& Msg, std::initializer_list<FormatArg> Args,
                          int16_t ErrorCode);
  int16_t ErrorCode() const { return FErrorCode; }

private:
  int16_t FErrorCode;
};

// The delimited-text parser's exception.
VOLUMICA_EXCEPTION(ETextFileParser, Exception);

class TExternalTable {
public:
  TExternalTable() = default;
  virtual ~TExternalTable() = default;
  TExternalTable(const TExternalTable&) = delete;
  TExternalTable& operator=(const TExternalTable&) = delete;

  const std::u16string& TableName() const { return FTableName; }
  bool Writing() const { return FWriting; }
  void SetWriting(bool Value) { FWriting = Value; }

  // The operations in the order every format keeps. Column indexes are 0-based.
  // Stores the name; a format may add its default extension.
  virtual void SetTableName(const std::u16string& Value);
  virtual int ColumnCount() const = 0;
  virtual std::u16string GetColumnName(int Index) const = 0;
  // A column type code of table files (QdbColumnTypes.h).
  virtual int GetColumnType(int Index) const = 0;
  // Text columns: the maximum length.
  virtual int GetColumnWidth(int Index) const = 0;
  // The total amount for progress (bytes of the file, or records) and the amount done.
  virtual int64_t Size() = 0;
  virtual int64_t Position() = 0;
  virtual std::u16string GetFieldString(int ColumnIdx) = 0;
  virtual void SetFieldString(int ColumnIdx, const std::u16string& Str) = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Append() = 0;
  virtual void Post() = 0;
  // Pushes buffered output; the engines call it every 100 rows.
  virtual void Flush() = 0;
  virtual bool Eof() = 0;
  // Reading: the number of the current row in the file (a text file's line the row starts
  // on, a record's number), growing from row to row, so an import can tell a table that
  // does not move on. Writing: the rows posted.
  virtual int64_t RowNumber() = 0;
  // Declares a column before Open (writing).
  virtual void AddColumn(const std::u16string& Name, int DataType, int Width) = 0;

protected:
  std::u16string FTableName;
  bool FWriting = false;
};

// The base of the file formats that keep their columns and the current row in lists.
class TFileTable : public TExternalTable {
public:
  int ColumnCount() const override { return static_cast<int>(FColumnNames.size()); }
  std::u16string GetColumnName(int Index) const override;
  int GetColumnType(int Index) const override;
  int GetColumnWidth(int Index) const override;
  std::u16string GetFieldString(int ColumnIdx) override;
  // Extends the row with empty texts until the index exists.
  void SetFieldString(int ColumnIdx, const std::u16string& Str) override;
  // Empties every column's value; raises ETable "Must be in writing mode to append" (0) when
  // the table is not being written.
  void Append() override;
  void AddColumn(const std::u16string& Name, int DataType, int Width) override;

protected:
  // The row extended with empty texts to at least `count` values.
  void PadFieldStrings(size_t count);

  std::vector<std::u16string> FColumnNames;
  std::vector<int> FColumnTypes;
  std::vector<int> FColumnWidths;
  std::vector<std::u16string> FFieldStrings;
};

// `name` with `ext` (".txt") added when its file name has no extension.
std::u16string AddDefaultExtension(const std::u16string& name, const std::u16string& ext);
