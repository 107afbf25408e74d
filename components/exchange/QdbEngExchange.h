#pragma once
// The import and export calls of the flat engine interface: each builds the external table
// of its format and runs the engine of QdbExchange.h on the cursor of a table handle.
//
// They serve local cursors. For a remote cursor the native-table export goes to the server;
// the other exports and every import answer NotSupported without a request. An invalid handle
// gives InvalidTableHandle. Exports answer the number of records written or ExportFailed,
// imports the number written, replaced or deleted, ReadOnly, InvalidTableHandle or
// ImportFailed, with ErrorCount the failed rows; the session's last error tells the rest
// (QdbExchange.h). The answers are the flat interface's numbers of these result codes.
//
// Tables:
//   QdbTableExportToQdb    a native table created at PathName with the level of the cursor's
//                          relation and a copy of each of its columns without calculation
//   QdbTableExportToText   a delimited text file with one column per field whose target
//                          column is above 0, in field order, named and typed as the field
//   QdbTableExportToDBase  a dBase file with a field per column of the cursor's relation
//   QdbTableExportToXml    an XML data packet with one column per field; a GUID column is
//                          declared as a String of width 38, so it is written as text
//   imports                the file of the format, opened for reading (a native table with
//                          an empty key)
#include <cstdint>
#include <string_view>

#include "components/exchange/QdbExchange.h"
#include "components/exchange/QdbExtTable.h"

int32_t QdbTableExportToQdb(int16_t TableHdl, std::u16string_view PathName, TColumnList TargetColumns,
                            std::u16string_view Condition, TQdbProgressFunc ProgFun);
int32_t QdbTableExportToText(int16_t TableHdl, std::u16string_view FileName, uint8_t Quote, uint8_t Separator,
                             bool ColumnNames, TQdbCharSet CharSet, TColumnList TargetColumns,
                             std::u16string_view Condition, TQdbProgressFunc ProgFun);
int32_t QdbTableExportToDBase(int16_t TableHdl, std::u16string_view FileName, TQdbCharSet CharSet,
                              TColumnList TargetColumns, std::u16string_view Condition, TQdbProgressFunc ProgFun);
int32_t QdbTableExportToXml(int16_t TableHdl, std::u16string_view FileName, TColumnList TargetColumns,
                            std::u16string_view Condition, TQdbProgressFunc ProgFun);

int32_t QdbTableImportFromQdb(int16_t TableHdl, std::u16string_view FileName, TQdbBatchMode Mode,
                              TColumnList SourceColumns, std::u16string_view Condition, bool KeepIds,
                              TQdbProgressFunc ProgFun, int32_t& ErrorCount);
int32_t QdbTableImportFromText(int16_t TableHdl, std::u16string_view FileName, TQdbBatchMode Mode, uint8_t Quote,
                               uint8_t Separator, bool ColumnNames, TQdbCharSet CharSet, TColumnList SourceColumns,
                               std::u16string_view Condition, bool KeepIds, TQdbProgressFunc ProgFun,
                               int32_t& ErrorCount);
int32_t QdbTableImportFromDBase(int16_t TableHdl, std::u16string_view FileName, TQdbBatchMode Mode,
                                TQdbCharSet CharSet, TColumnList SourceColumns, std::u16string_view Condition,
                                bool KeepIds, TQdbProgressFunc ProgFun, int32_t& ErrorCount);
