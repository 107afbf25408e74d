#pragma once
// TQdbTableTransaction: the transaction state one base table keeps for its session. It owns
// the redo log — the one the running transaction writes, or one found at open (or left by a
// dead session) that waits for its undo — and knows whether an undo runs and whether a
// lock-file sweep left dead sessions' logs to look at. The table decides when to log, commit
// and undo; this object keeps the log consistent through those steps.
//
// A log's life: Begin (a new log, its file made by the first write-back that carries it) or
// Adopt (a log found in the file system); Record while the transaction changes the table;
// then either JoinCommit (its removal joins the commit's write-back, the log goes once that
// write-back happened) or an undo (TUndoRun; the write-back of the undone pages removes the
// log, JoinWriteBack, and the log goes once it happened). A log that went closed is kept,
// with its tail's buffer, for the next Begin under the same name: a statement outside a
// transaction starts a log each time.
#include <memory>

#include "engine/storage/locking/QdbRedoLog.h"

class TQdbWriteBackScope;
class TvnFileSystem;

class TQdbTableTransaction {
public:
  TQdbTableTransaction() = default;
  TQdbTableTransaction(const TQdbTableTransaction&) = delete;
  TQdbTableTransaction& operator=(const TQdbTableTransaction&) = delete;

  // The log held (nullptr: none).
  TQdbRedoLog* Log() const { return FLog.get(); }
  bool HasLog() const { return FLog != nullptr; }

  // Starts the log of a new transaction on FileSystem under FileName, for records of
  // RecordSize bytes: the log kept from the last transaction when it was made for those,
  // else a new one. The table has one log name: a file there belongs to another session's
  // transaction (or waits for its undo), and the change is refused (104) — unless FileSystem
  // lets it be emptied (a compound file), or the file lacks the log's header, which is what
  // a creator killed at once left: the caller holds the write level, so no session is
  // writing it, and it goes.
  void Begin(TvnFileSystem& FileSystem, const std::u16string& FileName, int32_t RecordSize);
  // Takes a log found in the file system and opened for its undo.
  void Adopt(std::unique_ptr<TQdbRedoLog> Log) { FLog = std::move(Log); }
  // Forgets the log (the commit or the undo that removed it was written); a closed one is
  // kept for the next Begin.
  void End();
  // Forgets the log and the one kept (the table closes: its file system may go).
  void Close();

  // Notes one change of the running transaction (insert, update or delete) in its log.
  void Record(TQdbTableActionKind Action, int32_t RecordNo, const TQdbBlobDataList& BlobValues,
              TvnConstBytes RecBuffer);

  // A log of this session's running transaction: neither a log found for its undo nor one
  // whose undo stopped part way.
  bool Committable() const;
  // The log's removal joins the commit's write-back on FileSystem (it is closed for it, and
  // reopened for the undo should the commit fail); the log is forgotten once that write-back
  // has happened.
  void JoinCommit(TQdbWriteBackScope& Scope, TvnFileSystem& FileSystem);
  // What a write-back of the table's pages in Scope (on FileSystem) carries of the log: the
  // actions logged since the last write-back, so that they reach the file with the pages
  // they undo; or, once an undo is done in the cache, the removal of the log, so that the
  // undone pages and the log's end are one step (the log is forgotten once it happened).
  void JoinWriteBack(TQdbWriteBackScope& Scope, TvnFileSystem& FileSystem);
  // Whether logged actions wait for the next write-back; DropTail forgets them (the table
  // drops their changes from its cache with them).
  bool HasTail() const { return FLog && FLog->HasTail(); }
  void DropTail();

  // A log that a running transaction writes (or one found for its undo): such a log is not
  // another session's to be undone.
  bool Running() const;
  // A log waits for its undo, an undo stopped part way, or an undo done in the cache has not
  // reached the files: the table finishes it before it takes a write.
  bool UndoPending() const;
  // The log of a pending undo is no longer in FileSystem: another session or process finished
  // the undo, since an undo's write-back removes the log together with the pages it undid.
  // (A log this object holds open, or one no write-back made a file for, is not looked for.)
  bool UndoneElsewhere(TvnFileSystem& FileSystem) const;
  // An undo is done in the cache and only its write-back is missing: the cached pages are the
  // table as it was before the transaction, and reads may go on.
  bool UndoneInCache() const { return FLog && FLog->UndoState() == TQdbUndoState::usUndone; }
  // An undo runs: its changes are not logged and pass the rights and the rules.
  bool RollingBack() const { return FRollingBack; }

  // Marks an undo running for its lifetime.
  class TUndoRun {
  public:
    explicit TUndoRun(TQdbTableTransaction& Transaction) : FFlag(Transaction.FRollingBack) { FFlag = true; }
    ~TUndoRun() { FFlag = false; }
    TUndoRun(const TUndoRun&) = delete;
    TUndoRun& operator=(const TUndoRun&) = delete;

  private:
    bool& FFlag;
  };

  // A lock-file sweep freed dead sessions: their logs are looked at once the lock-file call
  // that swept has returned (SweptLogsDue until SweptLogsSeen).
  void ExpectSweptLogs() { FSweptLogsDue = true; }
  bool SweptLogsDue() const { return FSweptLogsDue; }
  void SweptLogsSeen() { FSweptLogsDue = false; }

private:
  // The largest tail buffer kept for the next transaction's log.
  static constexpr size_t kKeptTailMemory = size_t(32) << 20;

  std::unique_ptr<TQdbRedoLog> FLog;
  std::unique_ptr<TQdbRedoLog> FSpareLog;  // the last log, closed, for the next Begin
  std::vector<uint8_t> FTailMemory;        // the tail buffer of the last log, for the next one
  bool FRollingBack = false;
  bool FSweptLogsDue = false;
};
