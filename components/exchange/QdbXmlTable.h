#pragma once
// XML data packets: TXmlTable writes a table as a UTF-8 document with a DATAPACKET root, a
// METADATA section listing the fields with their types and a ROWDATA section with one ROW
// element per record whose attributes carry the values. The format is written only.
//
// Document, every line ending in CR LF:
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0">
//     <METADATA>
//       <FIELDS>
//         <FIELD attrname="NAME" fieldtype="TYPE" [ATTRIBUTE="VALUE"] />   one per column
//       </FIELDS>
//     </METADATA>
//     <ROWDATA>
//       <ROW RowState="4" NAME="VALUE" ... />                             one per row
//     </ROWDATA>
//   </DATAPACKET>
// (FIELD lines are indented by six blanks, ROW lines by four.)
//
// Field types by column type code: String and WideString "string" with WIDTH = the column
// width; Enum "string" with WIDTH 40; Int16, Byte "i2"; RecordId, Link, LongInt "i4";
// Int64 "i8"; Float "r8"; Boolean "boolean"; Date "date"; Time "time"; DateTime
// "dateTime"; Memo, WideMemo "bin.hex" with SUBTYPE "Text"; Blob "bin.hex" with SUBTYPE
// "Binary"; Char, Relation and any other an empty type. Guid columns are left out of the
// field list and the rows.
//
// A column without a value (an empty text) is left out of its row. Values from the
// column's text: texts, memos and enumerations as they are; integers
// unchanged; Float with "," replaced by "."; Boolean "TRUE" when the text begins with T,
// otherwise "FALSE"; Date dd.mm.yyyy as yyyymmdd; Time followed by ":00000"; DateTime
// dd.mm.yyyy hh:mm:ss.zzz as yyyymmddThh:mm:sszzz; Link, Blob, Char and Relation empty.
//
// Attribute values are escaped ("&", "<", ">" and the double quote as named references; CR,
// LF and TAB as character references, so readers keep them). A column name that is no XML
// name, "RowState", a name given twice, or a character XML cannot hold fails the export
// with ETable before the offending line is written.
#include <memory>
#include <string>

#include "components/exchange/QdbExtTable.h"

class TFileStream;

class TXmlTable : public TFileTable {
public:
  TXmlTable();
  ~TXmlTable() override;

  int64_t Size() override;
  int64_t Position() override;
  // Adds ".xml" when the name has none. Writing checks the column names, creates the file
  // (replacing an existing one) and writes the lines up to "  <ROWDATA>". Reading is
  // refused with ETable: the format is written only.
  void Open() override;
  // Writing: the two closing lines; then the file is closed.
  void Close() override;
  // Nothing is read: First and Next raise ETable, Eof is true.
  void First() override;
  void Next() override;
  // Writes one row line; raises ETable "Cannot post in non-writing mode" when reading.
  void Post() override;
  void Flush() override {}
  bool Eof() override { return true; }
  // The rows posted.
  int64_t RowNumber() override { return FRowsPosted; }

private:
  void CheckColumnNames() const;
  void WriteLine(const std::string& line);

  [[noreturn]] void RaiseWrittenOnly() const;

  std::unique_ptr<TFileStream> FFile;
  int64_t FRowsPosted = 0;
};

// The text as the value of an XML attribute in UTF-8, escaped; raises ETable (naming
// `column`) for a character XML cannot hold.
std::string XmlAttributeValue(std::u16string_view text, const std::u16string& column);
