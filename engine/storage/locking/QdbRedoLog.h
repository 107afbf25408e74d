#pragma once
// The redo log of a table: while a transaction runs, every change a session makes to the
// table is noted here first, so that a rollback (or the next opening of the table, when the
// session died) can undo the changes by reading the log backwards.
//
// File: the base name the table hands in (directory + table name) with ".qdbr" for level 6
// and above, ".rtr" for a relation table below level 6, ".tra" for other tables below 6.
// Layout (little-endian, unaligned):
//   0 u32 0xE0D0C0B0
//   4 u32 0
//   8 entries in the order the changes were made, each:
//       u8  action  TQdbTableActionKind (5 like 2, see takDeleteMovedBack)
//       i32 number  record number (insert, update, delete) or 1-based field number (blob,
//                   wide memo)
//       n bytes     insert: none; update and delete: the record image before the change
//                   (record-size bytes); blob: the old ANSI value; wide memo: the old wide
//                   value, 2 bytes a character
//       i32 trailer 5 + n
// An update or delete entry is followed by one blob entry for each value of its blob list
// (wide memo when the value's wide text is not empty, else blob); a record entry and its
// blob entries form one action, appended in one write. The trailers let the log be read
// backwards without an index.
//
// A crash in the middle of an append leaves a torn tail: the start of one action cut short
// (its change was never made), or bytes that never reached the file. Open keeps the actions
// that chain forward from the header and cuts the file back to them: an action whose record
// entry or one of whose blob entries is cut short is left out whole; whole entries followed
// by bytes that start no entry end there. A log whose first bytes are not the log's header
// (a file left empty or cut inside its header) holds nothing to undo.
//
// The file is held with exclusive sharing from its making (or Open) to Erase or the end of
// its undo, so the log of a running transaction cannot be opened by another session; only the
// log of a session that has gone can be opened and undone. (A session whose undo has not
// reached the files yet keeps the table's write level, which keeps the others out.)
//
// What a running transaction logs (the header included) stays in memory until the table's
// next write-back, which writes it into the file in the same atomic step as the table's
// pages (EnlistTail): after a crash the file holds exactly the actions whose changes reached
// the table's files, never one whose change did not (two such actions on one record, an
// update and then a delete, could not be told apart from changes that did reach them). The
// file itself is made by that first write-back: a transaction whose changes reach the files
// only at its commit never has one (no file, like an empty one, holds nothing to undo).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/support/vnMemory.h"

class TQdbWriteBackScope;
class TvnFileSystem;
class TvnFileSystemQdbStream;

// takDeleteMovedBack is the action of a delete whose moved record a step-by-step undo of
// earlier versions had already put back at the end (it marked the action so, then a later
// step failed). Undo never writes it (it keeps the log whole, see Undo); a log such an undo
// left behind is undone as it says.
enum TQdbTableActionKind : uint8_t {
  takInsert,
  takUpdate,
  takDelete,
  takBlob,
  takWideMemo,
  takDeleteMovedBack
};

// What the undo of a redo log needs of its table: the base table's record operations,
// which write blob and memo values into the table's blob and memo files. Results are 0 (or
// a record number) for success and a negated engine code for an error.
class IQdbUndoTable {
public:
  virtual ~IQdbUndoTable() = default;
  virtual int32_t GetRecordCount() = 0;
  // Reads record RecordNo (1-based) into RecBuffer (record-size bytes); RecordNotFound when no
  // record has that number (past the end, or a record id that is not stored).
  virtual TQdbEngineResult ReadRecord(int32_t recordNo, TvnBytes recBuffer) = 0;
  // Deletes record RecordNo, whose current image is RecBuffer.
  virtual TQdbEngineResult DeleteRecord(TvnConstBytes recBuffer, int32_t recordNo) = 0;
  // Writes RecBuffer over record RecordNo, whose current image is OrigRecBuffer; each
  // element of Blobs with FieldNo above 0 is written into the chain that RecBuffer names
  // for that column (a new chain where it names none).
  virtual TQdbEngineResult ReplaceRecord(TvnConstBytes recBuffer, TvnConstBytes origRecBuffer,
                                         const TQdbBlobDataList& blobs, int32_t recordNo) = 0;
  // Appends a record with its blob values: success with the new record number, or the failure.
  virtual TQdbEngineResult AppendRecord(TvnConstBytes recBuffer, const TQdbBlobDataList& blobs) = 0;
  // Copies the block numbers of every memo, blob and wide-memo column from Source into
  // Dest (a zero-filled Source clears them).
  virtual void CopyBlobBlocks(TvnConstBytes source, TvnBytes dest) = 0;
  // True when no two records can be equal (a record id or a unique key tells them apart): a
  // record image then names one record.
  virtual bool HasDistinctRecords() = 0;
};

// Where the undo of a log stands, for the table that owns it: from the moment a log waits to
// be undone until its undo has reached the files, the table finishes the undo before it takes
// a write, and before it takes a read unless the cache holds the undone table.
enum class TQdbUndoState : uint8_t {
  usNone,        // nothing to undo: no log opened for undoing, or a new log being written
  usPending,     // Open found a log; its actions wait for Undo
  usIncomplete,  // Undo stopped at a failing step (or raised): the table drops what it changed,
                 // and the log, whole in its file, is undone again by a later Undo (of this
                 // object or of the next opening)
  usUndone,      // Undo undid every action in the table's cache; the log stays in its file
                 // until the write-back that carries the undone pages removes it
};

// How opening a log for its undo ended.
enum class TQdbRedoLogOpening : uint8_t {
  Opened,       // the log is open, cut back to its sound actions, its undo pending
  Unavailable,  // missing, held by a running transaction, or its torn tail could not be cut
  Headerless,   // the file does not start with the log's header
};

class TQdbRedoLog {
public:
  static constexpr uint32_t kMagic = 0xE0D0C0B0;
  static constexpr int64_t kHeaderSize = 8;

  // Sets the file name (FileNameOf the table's); no file is touched, no buffer allocated.
  TQdbRedoLog(TvnFileSystem& fileSystem, std::u16string fileName, int32_t recordSize);
  // The file name of the log of a table.
  static std::u16string FileNameOf(const std::u16string& tableName, int16_t tableLevel, bool isRel);
  ~TQdbRedoLog();
  TQdbRedoLog(const TQdbRedoLog&) = delete;
  TQdbRedoLog& operator=(const TQdbRedoLog&) = delete;

  // Starts a new log, open, with its header in the tail; the file is made (or a file left at
  // the name emptied) by the first write-back that carries the tail. `tailMemory` (from
  // TakeTailMemory of the transaction's log before) holds the tail: a transaction's tail
  // grows to megabytes, memory a new buffer would first have to get from the system page by
  // page. A closed log starts anew so, as a new object would (its file's name is synced
  // again with the first sync).
  void NewFile(std::vector<uint8_t> tailMemory = {});
  // Whether the log was made for this file system, file name and record size: a closed one
  // then serves the next transaction (NewFile).
  bool MadeFor(const TvnFileSystem& fileSystem, const std::u16string& fileName, int32_t recordSize) const {
    return &fileSystem == &FFileSystem && recordSize == FRecordSize && fileName == FFileName;
  }
  // The tail's buffer, emptied, for the next transaction's log; the log keeps no tail.
  std::vector<uint8_t> TakeTailMemory();
  // Opens an existing log for undoing it: Opened with the file cut back to its sound actions
  // (a torn tail is removed), the position at their end and UndoState usPending; Unavailable
  // when it is missing, held by a running transaction or cannot be cut; Headerless when it
  // does not start with the log's header (the caller may remove it once no session can be
  // writing it).
  TQdbRedoLogOpening Open();
  // Closes the file; raises when the file system fails to (the file is given up all the same).
  // A new log without a file yet takes no further write-back until Open.
  void Close();
  bool IsOpen() const;
  // Whether the log has a file to remove: false for a new log whose file no write-back has
  // made yet.
  bool HasFile() const { return !FFileDue; }
  // Deletes the file when it does not start with the log's header: true when it did. For a
  // caller that knows no session can be writing the log.
  bool RemoveIfHeaderless();
  // Closes and deletes the file (a new log without one leaves the file system as it is).
  void Erase();
  // Hands the actions logged since the last write-back to the write-back of `scope`, which
  // writes them with the table's pages (and syncs them, and the log's name the first time,
  // when it syncs): the changes of the running transaction it carries can then always be
  // undone. Nothing when everything logged is in the file. The write-back takes the tail's
  // bytes where they lie: nothing is logged until it is over.
  void EnlistTail(TQdbWriteBackScope& scope);
  // Whether actions wait in memory for the table's next write-back.
  bool HasTail() const { return !FTail.empty(); }
  // Forgets the actions not yet written: the table dropped their changes from its cache
  // unwritten, so the file again holds exactly the actions whose changes are in its files.
  void DropTail();

  // Append one action; a failed write raises EQdbEngine 3 (the change must then not be
  // made). Blob list elements with FieldNo 0 or below are not logged.
  void LogInsert(int32_t recordNo);
  void LogUpdate(int32_t recordNo, TvnConstBytes recBuffer, const TQdbBlobDataList& blobDataList);
  void LogDelete(int32_t recordNo, TvnConstBytes recBuffer, const TQdbBlobDataList& blobData);

  // Reads the action before the position, with the blob values logged for it (and no
  // others) in LastActionBlobs at the index of their field numbers; false at the header.
  // Raises EQdbEngine 2 for a damaged entry.
  bool ReadPriorAction();

  // Undoes every action of the log (its file and its unwritten tail), newest first, through
  // the table, and closes the log; nothing is written to the log, whose file stays whole
  // however the undo ends. The table keeps the undone pages in its cache and removes the log
  // in the same write-back as those pages (usUndone): through a journal or a file system
  // that groups its write-backs that is one atomic step. When a step fails (its result is
  // returned) or raises (usIncomplete), the table drops every page the undo changed, and a
  // later Undo starts again from the whole log and the files, which are as they were before
  // this attempt: re-running is exact whatever the table holds (equal records included).
  // The log may be ahead of the table's files only where neither a journal nor grouped
  // write-backs keep them together (a crash between the log's bytes and the pages): an
  // action whose change never reached the files (an insert or update of a record that is not
  // there, a delete of a record that still is) is then nothing to undo.
  TQdbEngineResult Undo(IQdbUndoTable& table);
  TQdbUndoState UndoState() const { return FUndoState; }

  TQdbTableActionKind LastActionKind() const { return FLastActionKind; }
  int32_t LastActionRecordNo() const { return FLastActionRecordNo; }
  TvnConstBytes LastActionRecBuffer() const { return FLastActionRecBuffer; }
  const TQdbBlobDataList& LastActionBlobs() const { return FLastActionBlobs; }
  const std::u16string& FileName() const { return FFileName; }
  int64_t Position() const { return FPosition; }

private:
  struct TEntry {
    int64_t Start = 0;
    int32_t PayloadSize = 0;
    TQdbTableActionKind Kind = takInsert;
    int32_t Number = 0;
  };

  // The entry that ends (trailer included) at End, checked against the record size.
  TEntry ReadEntryBefore(int64_t end);
  // Walks the log backwards from End; raises for a damaged one.
  void CheckEntries(int64_t end);
  bool ValidEntry(uint8_t kind, int32_t number, int64_t payloadSize) const;
  // Opens the file for reading and writing with exclusive sharing: false when the stream
  // cannot.
  bool OpenFile();
  // Whether the open file starts with the log's header.
  bool HasHeader();
  // The end of the sound actions of a log of Size bytes.
  int64_t SoundEnd(int64_t size);
  // The end of the actions that chain forward from the header of Log (its whole bytes):
  // Log's size when it is whole after all.
  int64_t TornTailStart(TvnConstBytes log) const;
  [[noreturn]] void RaiseDamaged(int64_t at, std::u16string_view reason);
  void AppendEntry(std::vector<uint8_t>& out, TQdbTableActionKind kind, int32_t number,
                   TvnConstBytes payload);
  void AppendRecordEntry(TQdbTableActionKind kind, int32_t recordNo, TvnConstBytes recBuffer,
                         const TQdbBlobDataList& blobs);
  // Reads the log's bytes at Pos, from the file or from the tail not yet written.
  void Read(int64_t pos, TvnBytes bytes);
  // Writes the first `count` bytes of the tail into the file, making it first for a new log
  // (and syncs them and the log's name with `sync`); raises EQdbEngine 3 on failure.
  void WriteTail(size_t count, bool sync);
  // Creates (or empties) the file of a new log, with exclusive sharing; raises EQdbEngine 3.
  void MakeFile();
  TQdbEngineResult UndoAction(IQdbUndoTable& table, std::vector<uint8_t>& current);
  // Whether Stored, the record at a deleted record's number, is the deleted record itself as
  // the log keeps it (memo and blob block numbers aside): then the delete never reached the
  // file. Never where two records may be equal.
  static bool IsLoggedRecord(IQdbUndoTable& table, TvnConstBytes stored, TvnConstBytes logged);
  TvnFileSystem& FFileSystem;
  std::unique_ptr<TvnFileSystemQdbStream> FLogFile;
  std::u16string FFileName;
  int32_t FRecordSize;
  int64_t FPosition = 0;
  int64_t FWritten = 0;        // bytes of the log in the file
  std::vector<uint8_t> FTail;  // the log's bytes after those, not yet written
  TQdbTableActionKind FLastActionKind = takInsert;
  int32_t FLastActionRecordNo = 0;
  std::vector<uint8_t> FLastActionRecBuffer;
  TQdbBlobDataList FLastActionBlobs;
  TQdbUndoState FUndoState = TQdbUndoState::usNone;
  bool FNameSynced = false;
  bool FFileDue = false;  // a new log whose file the first write-back makes
  bool FDueOpen = false;  // such a log takes write-backs (it is open)
};
