#pragma once
// The table (cursor) calls of the flat engine interface. A local table handle names a cursor
// of the cursor table (cursors/QdbCursor.h), on which the call works; a remote one goes to
// its remote session unchanged. An invalid handle gives -101 unless a call says otherwise.
// Results of the cursor operations pass through as they are (QdbResultCodes.h).
//
// Buffers. A record image is a span of at least the size the caller states for it; a stated
// size below the relation's record size, or a span shorter than the stated size, gives -103
// and nothing is read or written. Texts given back are cut to the caller's maximum.
//
// QdbTableGetRecord, QdbTableSetRecord and QdbTableSetBlob are the calls of the write road of
// an insert (QdbTableAppend, QdbTableSetRecord, QdbTableSetBlob, QdbTableAppendConfirm) and of
// the read road of a search by key (QdbTableSetIndex, QdbTableLocateRec2, QdbTableMoveBy,
// QdbTableGetRecord).
//
// Units: QdbEngTable.cpp (life, navigation, records and fields, editing, blobs),
// QdbEngTableOrder.cpp (order, range, links, filters, marks, locks).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/storage/indexes/QdbIndexFile.h"

struct TQdbFieldSpec;
struct TQdbFullTextSearch;

// ----- life -----
// A cursor named Name on a relation, opened on its first record: the table handle; -2 when
// all 255 slots are taken; -17 for an invalid relation handle.
int16_t QdbTableCreate(int16_t RltnHdl, std::u16string_view Name);
// Closes and frees the cursor; a temporary relation it showed is closed when nothing needs
// it any more. 0.
int16_t QdbTableDelete(int16_t TableHdl);
// A cursor "RelTable_Access" on the relation table of the Relation column AFieldName, ranged
// to the entries of the record whose image RecordBuf is (the current record when empty):
// its handle; -22 without a record-id column, -10 for a column that is no Relation column
// with an open relation table, -103 for a short image.
int16_t QdbTableCreateRelTable(int16_t TableHdl, std::span<const uint8_t> RecordBuf, std::u16string_view AFieldName);
// 1 when the filters were computed again, else 0.
int16_t QdbTableRefresh(int16_t TableHdl, int16_t CheckNet);
// Local cursors only (-101 for remote handles).
int16_t QdbTableSetChangeProc(int16_t TableHdl, TQdbCursorChangeProc Proc);

// ----- navigation and positions -----
// 1; -11 without records; -201.
int32_t QdbTableFirst(int16_t TableHdl);
int32_t QdbTableLast(int16_t TableHdl);
// 0; -11 at either end; -201.
int32_t QdbTableMoveBy(int16_t TableHdl, int32_t Delta);
int32_t QdbTableGetRecNo(int16_t TableHdl);
// The record number, or -11.
int32_t QdbTableSetRecNo(int16_t TableHdl, int32_t RecNo);
int32_t QdbTableGetSequenceNo(int16_t TableHdl);
int32_t QdbTableSetSequenceNo(int16_t TableHdl, int32_t SequenceNo);
int16_t QdbTableIsSequenced(int16_t TableHdl);
// The count, or -1 when there are too many records to count under a filter.
int32_t QdbTableGetRowCount(int16_t TableHdl);
// Goes to the first record at or after the key that the index item of RecordBuffer gives
// (its first IndexItemCount levels, at most the index's) and that the cursor's path, range
// and filter accept: its record number; 0 when none (the cursor stays); -16 for an unknown
// index; a read lock's failure. With ExactMatch set only records that agree with the key in
// those levels count; otherwise ExactMatch tells whether the record found does.
int32_t QdbTableLocateRec2(int16_t TableHdl, std::u16string_view IndexName, std::span<const uint8_t> RecordBuffer,
                           int16_t IndexItemCount, bool& ExactMatch);
// Locate with an SQL condition: 1, 0 or -44.
int16_t QdbTableLocateRec3(int16_t TableHdl, std::u16string_view SearchCondition, int16_t Mode);
// Compares two records in the cursor's order: 0 the first comes before the second, 1 the
// same, 2 after; -16 for an unknown index or a path that has no order to compare by.
int16_t QdbTableCompareBookmarks(int16_t TableHdl, std::u16string_view IndexName, int32_t Bookmark1,
                                 int32_t Bookmark2);

// ----- records and fields -----
// Copies the current record into Buffer: 0; -103 for a buffer smaller than the record; -100
// when it cannot be read (the error recorded).
int16_t QdbTableGetRecord(int16_t TableHdl, std::span<uint8_t> Buffer, int32_t RecBufSize);
// Copies Buffer into the cursor's record: 0; -103 as above.
int16_t QdbTableSetRecord(int16_t TableHdl, std::span<const uint8_t> Buffer, int32_t RecBufSize);
int16_t QdbTableGetRecordSize(int16_t TableHdl);
int16_t QdbTableGetNumFields(int16_t TableHdl);
// 0, or -10 for a field number outside the columns.
int16_t QdbTableGetFieldSpec(int16_t TableHdl, int16_t Index, TQdbFieldSpec& FieldSpec);
int16_t QdbTableGetDataType(int16_t TableHdl, int16_t FieldNo);
// The ordinal of an enumeration item (0 when unknown); -10 for a field number outside the
// columns.
int16_t QdbTableGetEnumValue(int16_t TableHdl, int16_t FieldNo, std::u16string_view EnumStr);
// 0 for a name with "." or no such column.
int16_t QdbTableGetFieldNo(int16_t TableHdl, std::u16string_view Name);
// The record id of the current record, 0 without a record-id column.
int32_t QdbTableGetAutoNo(int16_t TableHdl);
// Base tables only (-101 otherwise): writes AutoNo into the current record's record id.
int16_t QdbTableSetAutoNo(int16_t TableHdl, int32_t AutoNo);
// Base tables only (-17 otherwise).
int16_t QdbTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo, int32_t RecordId);
int16_t QdbTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId, std::u16string& LinkInfo,
                             int16_t MaxLen);
int32_t QdbTableFindLinkedRecordId(int16_t TableHdl, int16_t FieldNo, std::u16string_view IdInfo,
                                   int16_t& MatchKind);
int16_t QdbTableGetRltnHdl(int16_t TableHdl);
// The relation's table level.
int16_t QdbTableGetRltnVersion(int16_t TableHdl);
int16_t QdbTableGetRltnName(int16_t TableHdl, std::u16string& RltnName, int16_t MaxLen, uint16_t FullName);
// "Nummer" in record-number access, "Markierung" in bookmark access, else the index name. 0.
int16_t QdbTableGetAccess(int16_t TableHdl, std::u16string& AccessName, int16_t TextLen);
int16_t QdbTableCanModify(int16_t TableHdl);
// The image of the table's usage (TQdbTableUsage::Image, cut to the span): 0; -17 for a
// relation that is no base table.
int16_t QdbTableGetUsage(int16_t TableHdl, std::span<uint8_t> TableUsage);

// ----- editing -----
// A relation-table cursor appends linked to its owning cursor. 0 or -25.
int16_t QdbTableAppend(int16_t TableHdl);
int16_t QdbTableAppendDuplicate(int16_t TableHdl);
int16_t QdbTableAppendLinked(int16_t LinkedHdl, int16_t PrimaryHdl);
int16_t QdbTableAppendConfirm(int16_t TableHdl);
int16_t QdbTableAppendCancel(int16_t TableHdl);
int16_t QdbTableEdit(int16_t TableHdl);
int16_t QdbTableEditConfirm(int16_t TableHdl);
int16_t QdbTableEditCancel(int16_t TableHdl);
int16_t QdbTableDeleteRecord(int16_t TableHdl);
// Deletes every record: 0; -30 without the right to change the relation; -100 (the error
// recorded with the relation's name).
int16_t QdbTableEmpty(int16_t TableHdl);
// On a relation-table cursor: the entry (PrimAutoNo, OldAutoNo) deleted (NewAutoNo < 1) or
// made (PrimAutoNo, NewAutoNo); with OldAutoNo < 1 a new entry appended. 0, -11 when no
// such entry exists, or the write's failure.
int16_t QdbTableChangeRelEntry(int16_t TableHdl, int32_t PrimAutoNo, int32_t OldAutoNo, int32_t NewAutoNo);

// ----- blobs -----
// The size of a memo, blob or wide memo of the current record (and its blob type).
int32_t QdbTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize, uint16_t& BlobType);
// The first Size bytes of the value opened by QdbTableInitGetBlob; -103 for a shorter span.
int16_t QdbTablePerformGetBlob(int16_t TableHdl, std::span<uint8_t> BlobBuffer, int32_t Size);
// Size bytes of Blob as the field's pending value: 0; -10 for a field that is no long field
// or an odd wide memo; -57 outside an edit or append; -103 for a span shorter than Size.
int16_t QdbTableSetBlob(int16_t TableHdl, int16_t FieldNo, std::span<const uint8_t> Blob, int32_t Size);

// ----- order, range, links, filters, marks (QdbEngTableOrder.cpp) -----
int16_t QdbTableSetIndex(int16_t TableHdl, std::u16string_view IndexName, int16_t Reverse);
int16_t QdbTableSetSortOrder(int16_t TableHdl, std::u16string_view SortOrder);
// Limits index access to the keys of two record images (the first FieldCountStart and
// FieldCountEnd levels): 0; -15 outside index access; -103 as for record images.
int16_t QdbTableSetRange(int16_t TableHdl, std::span<const uint8_t> RangeLower, std::span<const uint8_t> RangeUpper,
                         int32_t BufferSize, int16_t FieldCountStart, int16_t FieldCountEnd);
int16_t QdbTableClearRange(int16_t TableHdl);
// 0; -50 when the link cannot be made.
int16_t QdbTableLink(int16_t TableHdl, int16_t MasterTableHdl, int32_t RecNo, std::u16string_view AStaticLink,
                     std::u16string_view ASortBy);
// 0; -44 for a condition that fails (its error recorded).
int16_t QdbTableSetSQLFilter(int16_t TableHdl, std::u16string_view SQLFilter, int16_t Mode, int16_t Background);
int16_t QdbTableSetWordFilter(int16_t TableHdl, std::u16string_view FulltextIndexName, std::u16string_view Words,
                              int16_t Mode);
int32_t QdbTableMarkFullText(int16_t TableHdl, const TQdbFullTextSearch& FullTextSearch, uint16_t AndMarks,
                             TQdbProgressFunc ProgressFunc);
int16_t QdbTableActivateFilter(int16_t TableHdl, int16_t Active);
// 0; -100 for a record number the relation does not have (the error recorded).
int16_t QdbTableAddMark(int16_t TableHdl, int32_t RecordNo);
int16_t QdbTableRemoveMark(int16_t TableHdl, int32_t RecordNo);
int16_t QdbTableIsMarked(int16_t TableHdl, int32_t RecNo);
int16_t QdbTableUnmark(int16_t TableHdl);
// 1; -11; -31.
int32_t QdbTableGotoMark(int16_t TableHdl, int32_t Delta, int16_t Restart);
int16_t QdbTableDeleteMarkedRecs(int16_t TableHdl, TQdbProgressFunc Prog, uint16_t DoTrans);
// The number of records changed (those the condition selects); -60 when a step fails (its
// error recorded).
int32_t QdbTableReplace(int16_t TableHdl, std::u16string_view Selection, std::u16string_view Replacement,
                        TQdbProgressFunc Prog, int16_t DoTrans);
int16_t QdbTableCheckReplacement(int16_t TableHdl, std::u16string_view Replacement);

// ----- locks -----
// LockType 1 a read lock, any other a write lock, waited for unless TimeOut is 0: 0, or -47.
int16_t QdbTableLock(int16_t TableHdl, int16_t LockType, int16_t TimeOut);
// Ends one such lock: 0, or -100 (the error recorded) when the end of the session's last
// write level could not write back the records written under it outside a transaction.
int16_t QdbTableUnlock(int16_t TableHdl, int16_t LockType);

// Whether the export engine writes a column type as text: every type but Blob.
bool IsTextExportableType(int16_t ColumnType);
