#pragma once
// The import and export engines: they move records between an open local cursor and an
// external table (QdbExtTable.h), whatever its format.
//
// Column maps are indexed by the cursor's field number - 1. Export: entry k - 1 is the
// 1-based column of the external table that receives field k (0: not exported). Import:
// entry k - 1 is the 1-based column of the external table whose value goes into field k
// (0: not imported). A map shorter than the fields leaves the rest out.
//
// Conditions are texts of the table level's condition language (up to level 4 the engine
// language; from level 5 SQL, or the engine language after "@"); empty for none.
//
// Both engines answer interface results and leave their outcome in the session's last
// error: a failed export records its engine error with the error line
// "Erfolgreich exportiert: " + the number exported and answers ExportFailed; a failed import
// records its engine error with the error line "Erfolgreich importiert: " + the number
// imported + ", Feld: " + the last text taken from the file, followed, when a row of the file
// failed, by ", Zeile: " + that row's number (TExternalTable::RowNumber: a text file's line,
// a record's number), and answers ImportFailed. Every path releases the locks the engine took and frees what it
// made; the import gives the catalogue's default accessor of the table back in natural order
// without filter or range.
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

#include "engine/foundation/support/QdbInterfaceResult.h"
#include "engine/storage/indexes/QdbIndexFile.h"

class TExternalTable;
class TQdbCursor;
class TQdbServices;

// What an import does with each row.
enum TQdbBatchMode : uint8_t {
  tbmAppend = 0,        // appends a record
  tbmUpdate = 1,        // replaces the record with the same key in the cursor's index
  tbmAppendUpdate = 2,  // replaces it, or appends when there is none
  tbmCopy = 3,          // empties the table first, then appends
  tbmDelete = 4,        // deletes the record with the same key
};

using TColumnList = std::span<const int16_t>;

// The failure of an export: the exception recorded as engine error UnknownError
// "Unknown error: %s"; then the error line "Erfolgreich exportiert: " + Exported, answering
// ExportFailed.
void RecordExportException(TQdbServices& Services, const std::exception& Exc);
TQdbInterfaceResult EndFailedExport(TQdbServices& Services, int32_t Exported);

// Writes the cursor's current record into the row being written: each field k with a target
// column t takes its text (a blob the empty text, an undefined value the empty text, numbers
// without leading blanks). A field that cannot be read raises EQdbEngine with its code, so
// no half row is posted.
void CopyRecordToExternalTable(TQdbCursor& Cursor, TExternalTable& Table, TColumnList TargetColumns);

// Writes the records of the cursor's path that meet the condition as rows of the table,
// under a read lock on the cursor's relation (one that cannot be had fails the export). The
// callback gets (0, total), then (counted, total) every total div 100 records walked (at
// least every record), and once more at the end; an answer of 1 stops the export, which then
// records OperationCanceled and answers the number written. Any exception of the table fails
// the export with UnknownError and its message. Success with the number of rows written, or
// ExportFailed.
TQdbInterfaceResult ExportToExternalTable(TQdbCursor& Cursor, TExternalTable& Table, TColumnList TargetColumns,
                                          TQdbProgressFunc ProgFun, std::u16string_view Condition);

// Reads the table's rows into the cursor's table by Mode, under a write lock on it, through
// the catalogue's default accessor, which takes over the cursor's position and access path
// for the import. With KeepIds new records start empty and take their record ids from the
// file (the next record id is recomputed at the end); without, they start with the column
// defaults and a fresh id, and record-id columns are not taken from the file. A Boolean
// field takes True/False, Ja/Nein, T/F, J/N and 1/0 in any case. A row whose value does not
// convert (any other Boolean text too), a row the file cannot give (a text row that does not
// parse, a table that does not move on to a next row) and a failed write count one error
// each and end the import; so does a failed look-up of the record with the row's key. A
// table that cannot be opened ends it with CannotOpenFile (with the format's own reason when
// it gives one, such as a format that is written only). ErrorCount receives the failed rows;
// the callback gets (0, Size), then (Position, Size) after every row and (100, 100) after a
// successful import. Success with the number of records written, replaced or deleted;
// ReadOnly for a cursor whose table may not be modified (PermissionNotGranted recorded),
// InvalidTableHandle when its relation is no base table, or ImportFailed.
TQdbInterfaceResult ImportFromExternalTable(TQdbCursor& Cursor, TExternalTable& Table, TQdbBatchMode Mode,
                                            int32_t& ErrorCount, TQdbProgressFunc ProgFun, bool KeepIds,
                                            std::u16string_view Condition, TColumnList SourceColumns);
