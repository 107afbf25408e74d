// The table calls of order, range, links, filters, marks and locks.
#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/foundation/support/QdbResultCodes.h"

namespace {

// Conditions of the interface's filter calls are SQL.
constexpr int kSqlSyntax = 1;

// Records an EQdbEngine of Work as the cursor's session's last error; -44.
template <class Work>
int16_t FilterCall(TQdbCursor& Cursor, Work&& DoWork) {
  // The inner lambda drops whatever DoWork gives back and answers 0 itself, so a filter call has
  // just two outcomes: 0 when the work ends normally, and InvalidCondition when it throws the
  // engine's exception.
  return RecordingEngineErrors(Cursor.Services(), TQdbResultCode::InvalidCondition, [&] {
    DoWork();
    return int16_t(0);
  });
}

// A word filter is prepared in the background exactly when the cursor shows no filter now.
int16_t WordFilter(TQdbCursor& Cursor, std::u16string_view Words) {
  // The filter kind is read while the arguments are built, so it describes the cursor before
  // SetWordFilter touches it. Reading it afterwards would see the new filter and change the choice
  // between background and immediate work.
  return FilterCall(Cursor, [&] {
    Cursor.SetWordFilter(std::u16string(Words), Cursor.ActiveFilterKind() == tfkNone);
  });
}

}  // namespace

int16_t QdbTableSetIndex(int16_t TableHdl, std::u16string_view IndexName, int16_t Reverse) {
  // OnTable runs one of the two lambdas, depending on whether the handle is local or remote.
  // Locally a nonzero Reverse counts as true, while the remote session gets the number as it came.
  // SetIndex's own result is returned, so a rebuild that fails comes out as -100 and not as a
  // filter's -44.
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.SetIndex(std::u16string(IndexName), Reverse != 0); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableSetIndex(TableHdl, IndexName, Reverse); });
}

int16_t QdbTableSetSortOrder(int16_t TableHdl, std::u16string_view SortOrder) {
  // As with SetIndex, the cursor's result goes straight to the caller; no exception wrapper stands
  // around it.
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.SetSortOrder(std::u16string(SortOrder)); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableSetSortOrder(TableHdl, SortOrder); });
}

int16_t QdbTableSetRange(int16_t TableHdl, std::span<const uint8_t> RangeLower, std::span<const uint8_t> RangeUpper,
                         int32_t BufferSize, int16_t FieldCountStart, int16_t FieldCountEnd) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // The relation's record size, not the caller's BufferSize, decides how much of the two
        // images is used.
        const int32_t recordSize = cursor.RecordSize();
        // The order of the tests matters: comparing BufferSize with the record size first throws
        // out negative sizes before the casts to size_t, where -1 would become a huge number. What
        // remains is span size >= BufferSize >= record size.
        if (BufferSize < recordSize || RangeLower.size() < size_t(BufferSize) ||
            RangeUpper.size() < size_t(BufferSize))
          return TQdbInterfaceResult(TQdbResultCode::BufferTooSmall);
        // Both images are cut to the record size. With records of 40 bytes and a BufferSize of 64,
        // the first 40 bytes of each image are handed on; the test above ensures that first()
        // stays within the spans.
        return cursor.SetUserRange(RangeLower.first(size_t(recordSize)), RangeUpper.first(size_t(recordSize)),
                                   FieldCountStart, FieldCountEnd);
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbTableSetRange(TableHdl, RangeLower, RangeUpper, BufferSize, FieldCountStart, FieldCountEnd);
      });
}

int16_t QdbTableClearRange(int16_t TableHdl) {
  return OnTable(
      TableHdl,
      [](TQdbCursor& cursor) {
        // Clearing reports no result of its own, so a valid local handle gets 0, also when no
        // range was set.
        cursor.ClearUserRange();
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableClearRange(TableHdl); });
}

int16_t QdbTableLink(int16_t TableHdl, int16_t MasterTableHdl, int32_t RecNo, std::u16string_view AStaticLink,
                     std::u16string_view ASortBy) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // A failed SetLink is answered with InvalidJoin (-50) instead of passing its own code
        // through as the order calls do.
        return InterfaceResultOf(
            cursor.SetLink(MasterTableHdl, RecNo, std::u16string(AStaticLink), std::u16string(ASortBy)),
            TQdbResultCode::InvalidJoin);
      },
      [&](TQdbRemoteSession& remote) {
        // The master handle is checked too, since a remote link joins two tables of one session.
        // The quotient by 256 picks the session: handle 773 gives 3, and the master must be a
        // table of session 3, or the call ends here with the invalid-handle code and nothing is
        // sent. The braces make a span over the single parameter without copying it.
        return AreRemoteTablesOf(int16_t(TableHdl / 256), {&MasterTableHdl, 1})
                   ? remote.QdbTableLink(TableHdl, MasterTableHdl, RecNo, AStaticLink, ASortBy)
                   : kQdbErrInvalidTableHandle;
      });
}

int16_t QdbTableSetSQLFilter(int16_t TableHdl, std::u16string_view SQLFilter, int16_t Mode, int16_t Background) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // FilterCall turns a condition the engine rejects, such as one with an unknown column,
        // into -44 and leaves the details with the session as its last error.
        return FilterCall(cursor, [&] {
          cursor.SetUserSqlFilter(std::u16string(SQLFilter), kSqlSyntax, Mode, Background != 0);
        });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableSetSQLFilter(TableHdl, SQLFilter, Mode, Background); });
}

int16_t QdbTableSetWordFilter(int16_t TableHdl, std::u16string_view FulltextIndexName, std::u16string_view Words,
                              int16_t Mode) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return WordFilter(cursor, Words); },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbTableSetWordFilter(TableHdl, FulltextIndexName, Words, Mode);
      });
}

int32_t QdbTableMarkFullText(int16_t TableHdl, const TQdbFullTextSearch& FullTextSearch, uint16_t AndMarks,
                             TQdbProgressFunc) {
  // The search expression becomes the cursor's word filter, so a local call answers 0 or -44. The
  // result type is named because this function returns 32 bits, into which the filter's int16_t is
  // widened.
  return OnTable<int32_t>(
      TableHdl, [&](TQdbCursor& cursor) { return WordFilter(cursor, SlotText(FullTextSearch.Expression)); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableMarkFullText(TableHdl, FullTextSearch, AndMarks); });
}

int16_t QdbTableActivateFilter(int16_t TableHdl, int16_t Active) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // A nonzero value of either sign switches the filter on.
        if (Active != 0)
          cursor.ActivateFilter();
        else
          cursor.DeactivateFilter();
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableActivateFilter(TableHdl, Active); });
}

int16_t QdbTableAddMark(int16_t TableHdl, int32_t RecordNo) {
  // The remote mark calls for adding and removing are static members, which is why the remote
  // lambda leaves its session parameter unnamed.
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // AddMark reports a record number the relation does not have by throwing. The wrapper
        // records that error with the session and answers -100, so the exception does not cross
        // the flat interface.
        return RecordingEngineErrors(cursor.Services(), TQdbResultCode::Engine, [&] {
          cursor.AddMark(RecordNo);
          return int16_t(0);
        });
      },
      [&](TQdbRemoteSession&) { return TQdbRemoteSession::QdbTableAddMark(TableHdl, RecordNo); });
}

int16_t QdbTableRemoveMark(int16_t TableHdl, int32_t RecordNo) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // The same wrapper as for adding a mark, with the same split: -100 to the caller, the
        // engine's own code to the session.
        return RecordingEngineErrors(cursor.Services(), TQdbResultCode::Engine, [&] {
          cursor.RemoveMark(RecordNo);
          return int16_t(0);
        });
      },
      [&](TQdbRemoteSession&) { return TQdbRemoteSession::QdbTableRemoveMark(TableHdl, RecordNo); });
}

int16_t QdbTableIsMarked(int16_t TableHdl, int32_t RecNo) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.IsMarked(RecNo) ? 1 : 0; },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableIsMarked(TableHdl, RecNo); });
}

int16_t QdbTableUnmark(int16_t TableHdl) {
  return OnTable(
      TableHdl,
      [](TQdbCursor& cursor) {
        cursor.ClearMarks();
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableUnmark(TableHdl); });
}

int32_t QdbTableGotoMark(int16_t TableHdl, int32_t Delta, int16_t Restart) {
  // The 32-bit result type is spelled out for OnTable, as this call returns int32_t where its
  // neighbours return int16_t.
  return OnTable<int32_t>(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.GotoMark(Delta, Restart != 0); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGotoMark(TableHdl, Delta, Restart); });
}

int16_t QdbTableDeleteMarkedRecs(int16_t TableHdl, TQdbProgressFunc Prog, uint16_t DoTrans) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.DeleteMarkedRecords(Prog); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableDeleteMarkedRecs(TableHdl, DoTrans); });
}

int32_t QdbTableReplace(int16_t TableHdl, std::u16string_view Selection, std::u16string_view Replacement,
                        TQdbProgressFunc Prog, int16_t DoTrans) {
  return OnTable<int32_t>(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // Count and failure share one return value: zero or more is the number of records changed,
        // while CannotExecute (-60) is negative and cannot be mistaken for a count. A condition
        // that selects nothing gives 0, not an error.
        return RecordingEngineErrors(cursor.Services(), TQdbResultCode::CannotExecute, [&] {
          return cursor.SearchAndReplace(std::u16string(Selection), std::u16string(Replacement), Prog);
        });
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableReplace(TableHdl, Selection, Replacement, DoTrans); });
}

int16_t QdbTableCheckReplacement(int16_t TableHdl, std::u16string_view Replacement) {
  return OnTable(
      TableHdl, [](TQdbCursor&) { return int16_t(0); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableCheckReplacement(TableHdl, Replacement); });
}

// ----- locks -----

int16_t QdbTableLock(int16_t TableHdl, int16_t LockType, int16_t TimeOut) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // The lock belongs to the relation the cursor shows and is counted there, not in the
        // cursor.
        TQdbRelation& relation = cursor.Relation();
        const bool wait = TimeOut != 0;
        // Only LockType 1 reads; 0, 2 and other values take a write lock. QdbTableUnlock sorts the
        // types in the same way, so a lock must be ended with the type it was taken with.
        const TQdbEngineResult result = LockType == 1 ? relation.BeginRead(wait) : relation.BeginWrite(wait);
        // The reason for a failed begin is dropped: the caller sees -47 for it, whatever the
        // engine result held.
        return result.Failed() ? kQdbErrTableLocked : int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableLock(TableHdl, LockType, TimeOut); });
}

int16_t QdbTableUnlock(int16_t TableHdl, int16_t LockType) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        TQdbRelation& relation = cursor.Relation();
        if (LockType == 1) {
          // The count is tested first so that a surplus unlock answers 0 and does not end a level
          // that was never begun. One call ends one level: after two read locks, two unlocks are
          // needed.
          if (relation.CountReadLocks() > 0) relation.EndRead();
        } else if (relation.CountWriteLocks() > 0 && relation.EndWrite().Failed()) {
          // The records written under the level outside a transaction could not be written
          // back (the error is recorded).
          return kQdbErrEngine;
        }
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableUnlock(TableHdl, LockType); });
}
