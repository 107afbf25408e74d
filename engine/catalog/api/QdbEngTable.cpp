// The table calls of the cursor's life, navigation, records and fields, editing and blobs.
#include "engine/catalog/api/QdbEngTable.h"

#include <algorithm>

#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/locking/QdbLocks.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"

namespace {

// The requests of the cursor calls that the remote session sends through its generic forms.
enum TGenericRequest : int16_t {
  // These numbers travel to the remote session as they are, so an existing one must keep its value
  // for both sides to mean the same request.
  grAppend = 3002,
  grAppendConfirm = 3003,
  grAppendCancel = 3004,
  grDeleteRecord = 3005,
  grEdit = 3006,
  grEditConfirm = 3007,
  grEditCancel = 3008,
  grGetRowCount = 3015,
  grFirst = 3019,
  grLast = 3020,
  grGetRecNo = 3022,
  grGetRecordSize = 3085,
  grCanModify = 3093,
  grIsSequenced = 3098,
  grGetSequenceNo = 3110,
};

// A cursor call of one of the generic requests.
template <class R, class Local>
R OnTableGeneric(int16_t TableHdl, TGenericRequest Request, Local&& OnLocal) {
  // The handle decides which of the two callables runs: OnLocal gets the cursor of a local table,
  // the second one gets the session of a remote table. Every table call below that goes through
  // OnTable follows this pattern, so a change to one side usually needs its counterpart on the
  // other.
  return OnTable<R>(TableHdl, OnLocal, [&](TQdbRemoteSession& remote) {
    // The width of R picks the remote form at compile time: a four-byte answer goes through
    // QdbGenericInt32, any other through QdbGenericInt16. Only the request and the handle are
    // sent, so a call with further arguments needs a remote method of its own.
    if constexpr (sizeof(R) == sizeof(int32_t))
      return remote.QdbGenericInt32(Request, TableHdl);
    else
      return remote.QdbGenericInt16(Request, TableHdl);
  });
}

// The span holds the size its caller states for it.
template <class Byte>
bool StatedFits(std::span<Byte> Buffer, int32_t StatedSize) {
  // A stated size of 0 fits any span, even an empty one, while a negative size fits none.
  return StatedSize >= 0 && Buffer.size() >= size_t(StatedSize);
}

// The first RecordSize bytes of a caller's record image of StatedSize bytes; empty when the
// stated size is below the record size or the span shorter than the stated size.
template <class Byte>
std::span<Byte> RecordImage(TQdbCursor& Cursor, std::span<Byte> Buffer, int32_t StatedSize) {
  const int32_t recordSize = Cursor.RecordSize();
  // With a record size of 120, a stated size of 100 is refused, and so is a stated size of 200 on
  // a span of 150 bytes. A stated size of 200 on a span of 256 bytes passes and yields the first
  // 120 bytes.
  if (StatedSize < recordSize || !StatedFits(Buffer, StatedSize)) return {};
  return Buffer.first(size_t(recordSize));
}

// The column definition of a relation field, or null when the number is below 1, the column has
// another type or its definition is of another class. The caller thus has one pointer to test for
// all these cases.
const TQdbAdlColumnDef* RelationColumn(TQdbRelation& Relation, int16_t FieldNo) {
  if (FieldNo < 1 || Relation.GetDataType(FieldNo) != ctRelation) return nullptr;
  return dynamic_cast<const TQdbAdlColumnDef*>(Relation.GetColumnDef(FieldNo));
}

// A record of a relation table: the owner's record id and the target's (both link columns).
std::vector<uint8_t> RelationEntry(TQdbRelation& RelTable, int32_t PrimAutoNo, int32_t TargetAutoNo) {
  std::vector<uint8_t> record(size_t(RelTable.GetRecordSize()), 0);
  // The links are set after InitRecord, so that the initial values cannot overwrite them. A target
  // of 0 makes an entry that serves only as a search key or range bound for the owner's record id.
  RelTable.InitRecord(record, false);
  RelTable.SetLink(record, 1, PrimAutoNo, false);
  RelTable.SetLink(record, 2, TargetAutoNo, false);
  return record;
}

// Opens a cursor on the relation table behind a relation field, limited to the entries of one
// owner record. The column, the relation table and its link index are resolved before the cursor
// is created, so a failure up to that point leaves nothing to undo.
int16_t CreateRelTableCursor(TQdbCursor& Owner, std::span<const uint8_t> RecordBuf, std::u16string_view FieldName) {
  TQdbRelation& relation = Owner.Relation();
  // The entries of the relation table refer to their owner by record id, so an owner relation
  // without one has nothing to look them up by.
  if (!relation.HasRecordId()) return kQdbErrNoRecordIdColumn;
  const int16_t fieldNo = relation.FindColumn(std::u16string(FieldName), false);
  if (fieldNo < 1) return kQdbErrUnknownColumn;
  // A missing column gives a null relation table, and that gives a null link index. The one test
  // of linkIndex therefore covers all three pointers, and column and relTable can be dereferenced
  // after it.
  const TQdbAdlColumnDef* column = RelationColumn(relation, fieldNo);
  TQdbRelation* relTable = column ? Owner.Catalog().GetRelation(column->LinkedRltnIdx) : nullptr;
  const TQdbIndexFile* linkIndex = relTable ? relTable->GetIndexFile(column->LinkIndexNo) : nullptr;
  if (linkIndex == nullptr) return kQdbErrUnknownColumn;
  int32_t recordId = 0;
  // An empty buffer means the record the owner cursor stands on. Otherwise the id is read from the
  // caller's record image, which need not be the current record.
  if (RecordBuf.empty()) {
    recordId = Owner.Accessor().GetRecordId();
  } else {
    // The span's own size is passed as the stated size, so what is tested here is whether the
    // buffer holds a whole record.
    const std::span<const uint8_t> image = RecordImage(Owner, RecordBuf, int32_t(RecordBuf.size()));
    if (image.empty()) return kQdbErrBufferTooSmall;
    relation.GetRecordId(image, recordId);
  }
  const int16_t handle = QdbTableCreate(Owner.Catalog().CalcRltnHdl(column->LinkedRltnIdx), u"RelTable_Access");
  if (handle < 0) return handle;
  TQdbCursor& cursor = *CursorTable().Get(handle);
  cursor.IsRelTable = true;
  // QdbTableAppend looks at this handle: while it is not zero, an append on the new cursor becomes
  // a linked append to the owner.
  cursor.SetPrimHdl(Owner.TableHdl());
  // Index access on the link index, ranged to the entries of the record id (record numbers 1
  // to 2147483647 of that key).
  const std::vector<uint8_t> bound = RelationEntry(*relTable, recordId, 0);
  // The index has to be chosen before the range, which is set on that index. If the choice fails,
  // the range is not tried and the first failure is the one answered.
  TQdbInterfaceResult result = cursor.SetIndex(linkIndex->Name(), false);
  if (result.Succeeded()) result = cursor.SetUserRange(bound, bound, 1, 1);
  if (result.Failed()) {
    // The cursor is already registered under its handle, and the caller never learns that handle
    // on a failure, so it must be deleted here. The reference cursor is invalid from here on,
    // while result is a value of its own and can still be answered.
    QdbTableDelete(handle);
    return QdbAnswer(result);
  }
  // The answer of First is not looked at, so an owner record without entries still gets a usable
  // handle, with an empty range behind it.
  cursor.First();
  return handle;
}

// The entry (PrimAutoNo, OldAutoNo) of a relation table: searched from the key PrimAutoNo in
// the table's index 0 while the key stays the same.
// A failed write answers the interface's write or delete failure, as the cursor's writes do
// (the engine error stays the session's last error): the engine's own numbers overlap the
// interface's codes.
TQdbInterfaceResult ChangeRelEntry(TQdbCursor& Cursor, int32_t PrimAutoNo, int32_t OldAutoNo, int32_t NewAutoNo) {
  TQdbRelation& relTable = Cursor.Relation();
  // Equal ids leave nothing to do, and no index is opened for them. Otherwise the two target ids
  // choose the operation: for owner 5, old 0 and new 9 append the entry (5, 9), old 9 and new 12
  // replace (5, 9) by (5, 12), and old 9 and new 0 delete (5, 9).
  if (OldAutoNo == NewAutoNo) return TQdbInterfaceResult::Success();
  const auto written = [](TQdbEngineResult Result, TQdbResultCode Failure) {
    return Result.Failed() ? TQdbInterfaceResult(Failure) : TQdbInterfaceResult::Success();
  };
  // Without an old target there is no entry to search for, so the append needs neither the index
  // nor the accessor.
  if (OldAutoNo <= 0)
    return written(relTable.AppendRecord(RelationEntry(relTable, PrimAutoNo, NewAutoNo), {}), TQdbResultCode::CannotWrite);
  // The check stands before GetIndexFile(0) is dereferenced and before the search, both of which
  // rely on the open index.
  if (!relTable.CheckIndexOpen(0, true)) return TQdbResultCode::NoIndex;
  const TQdbSortDef& def = *relTable.GetIndexFile(0)->IndexDef();
  std::vector<uint8_t> key(size_t(relTable.GetIndexFile(0)->IndSize()), 0);
  // The key is calculated from an entry with target 0 and record number 0. The loop below compares
  // items with it through IsSameIndexKey and checks the real target in the record itself.
  relTable.CalcIndexInfo(RelationEntry(relTable, PrimAutoNo, 0), def, 0, key);
  std::vector<uint8_t> item(key.size(), 0);
  std::vector<uint8_t> record(size_t(relTable.GetRecordSize()), 0);
  // The cursor's own path stays as it is: the entry is looked at through an accessor of its
  // own on record-number access.
  TQdbAccessor accessor(relTable, u"RelTable_Change");
  // A search that fails is no missing entry: the engine error is the session's last error.
  TQdbIndexSearch found = relTable.FindSortInfo(0, key, item);
  // The buffer item receives each hit and is also what the next search starts from, so the loop
  // body must not change it. The walk ends at the first item with another key or when a search
  // finds nothing more or fails.
  for (; found.Found() && relTable.IsSameIndexKey(key, item, def); found = relTable.FindNextIndexInfo(0, item)) {
    const int32_t recordNo = DateiVerweis(item);
    // A record that cannot be reached or read is passed over and the walk goes on with the next
    // item. The accessor has to stand on the record because DeleteRecord below acts on its
    // position, whereas ReplaceRecord is given the record number and the old contents.
    if (accessor.GotoRecord(recordNo).Failed() || relTable.ReadRecord(recordNo, record).Failed()) continue;
    int32_t target = 0;
    relTable.GetLink(record, 2, target);
    // Several entries can share the owner's key, one for each target, so only the link in column 2
    // tells whether this is the entry to change.
    if (target != OldAutoNo) continue;
    if (NewAutoNo < 1) return written(accessor.DeleteRecord(), TQdbResultCode::CannotDelete);
    return written(relTable.ReplaceRecord(RelationEntry(relTable, PrimAutoNo, NewAutoNo), record, {}, recordNo),
                   TQdbResultCode::CannotWrite);
  }
  return found.Failed() ? TQdbResultCode::Engine : TQdbResultCode::NoRecord;
}

// The index item of the cursor's current record in an index.
std::vector<uint8_t> CurrentItem(TQdbCursor& Cursor, TQdbIndexNo IndexNo) {
  TQdbRelation& relation = Cursor.Relation();
  const TQdbIndexFile& index = *relation.GetIndexFile(IndexNo);
  std::vector<uint8_t> item(size_t(index.IndSize()), 0);
  // The item is calculated from the current record and not read from the index, so the cursor must
  // already stand on the wanted record when this is called.
  relation.CalcIndexInfo(Cursor.Accessor().RecordPtrExc(), *index.IndexDef(), Cursor.RecordNo(), item);
  return item;
}

// The answer of a comparison: 0 when the first stands before the second, 2 when it stands after
// it, and 1 when neither holds.
int16_t Order(bool Before, bool After) { return Before ? int16_t(0) : After ? int16_t(2) : int16_t(1); }

// Compares two bookmarks in the order of the cursor's current access and answers 0, 1 or 2 as
// Order does, or kQdbErrNoIndex. IndexName matters only under index access; the other two kinds of
// access return before it is read.
int16_t CompareBookmarks(TQdbCursor& Cursor, std::u16string_view IndexName, int32_t Bookmark1, int32_t Bookmark2) {
  TQdbAccessor& accessor = Cursor.Accessor();
  switch (accessor.AccessType()) {
    case tatBookmarks: {
      // What counts is the position in the bookmark list and not the record number. If record 30
      // is found at position 0 and record 10 at position 1, comparing 30 with 10 answers 0.
      const int32_t at1 = accessor.Bookmarks().Find(Bookmark1), at2 = accessor.Bookmarks().Find(Bookmark2);
      return Order(at1 < at2, at1 > at2);
    }
    case tatRecordNo:
      // Record numbers are their own order here: 5 and 9 answer 0, 9 and 5 answer 2, and 5 and 5
      // answer 1. The records are not read.
      return Order(Bookmark1 < Bookmark2, Bookmark1 > Bookmark2);
    case tatIndex:
      break;
    default:
      return kQdbErrNoIndex;
  }
  TQdbRelation& relation = Cursor.Relation();
  TQdbIndexNo indexNo = accessor.CurrentIndexNo();
  // A given name takes the place of the current index. An unknown name becomes -1, which the next
  // test turns into kQdbErrNoIndex, so there is no silent fall back to the current index.
  if (!IndexName.empty()) {
    const TQdbEngineResult named = relation.GetIndexNo(std::u16string(IndexName));
    indexNo = named.Succeeded() ? TQdbIndexNo(named.Value()) : TQdbIndexNo(-1);
  }
  if (indexNo < 0 || !relation.CheckIndexOpen(indexNo, true)) return kQdbErrNoIndex;
  // The comparison has to move the cursor to both bookmarks. Push keeps the accessor's state, and
  // the scope exit restores it on each of the returns below, so a new early return needs no extra
  // care.
  accessor.Push();
  TQdbScopeExit restore([&] { accessor.Pop(); });
  // A bookmark is reached when the cursor stands on it; a failure's code is no bookmark.
  auto reached = [&](int32_t Bookmark) {
    const TQdbInterfaceResult at = Cursor.SetRecordNo(Bookmark);
    return at.Succeeded() && at.Value() == Bookmark;
  };
  // A bookmark that cannot be reached sorts before one that can: if the first is missing the
  // answer is 0, if only the second is missing it is 2. With both missing the answer is 0 as well,
  // because the first is tried first.
  if (!reached(Bookmark1)) return 0;
  // This item must be taken before the cursor moves on to the second bookmark, since CurrentItem
  // reads whatever record is current.
  const std::vector<uint8_t> item1 = CurrentItem(Cursor, indexNo);
  if (!reached(Bookmark2)) return 2;
  const std::vector<uint8_t> item2 = CurrentItem(Cursor, indexNo);
  const TQdbSortDef& def = *relation.GetIndexFile(indexNo)->IndexDef();
  bool unique = true;
  // IndexLess answers only one direction, so it is asked both ways. When neither item is less than
  // the other, the two rank equal and Order answers 1.
  const bool before = relation.IndexLess(item1, item2, unique, 0, def);
  const bool after = relation.IndexLess(item2, item1, unique, 0, def);
  return Order(before, after);
}

// Searches an index for the key held in a record image and answers a number that is either the
// accessor's result or one of the error codes, both in the same int32_t. ExactMatch is filled in
// by the accessor, so it is not written when an error is returned before the search.
int32_t LocateRec2(TQdbCursor& Cursor, std::u16string_view IndexName, std::span<const uint8_t> RecordBuffer,
                   int16_t IndexItemCount, bool& ExactMatch) {
  TQdbRelation& relation = Cursor.Relation();
  const TQdbEngineResult found = relation.GetIndexNo(std::u16string(IndexName));
  if (found.Failed() || !relation.CheckIndexOpen(TQdbIndexNo(found.Value()), true)) return kQdbErrNoIndex;
  const TQdbIndexNo indexNo = TQdbIndexNo(found.Value());
  const std::span<const uint8_t> image = RecordImage(Cursor, RecordBuffer, int32_t(RecordBuffer.size()));
  if (image.empty()) return kQdbErrBufferTooSmall;
  const TQdbSortDef& def = *relation.GetIndexFile(indexNo)->IndexDef();
  // The caller may ask for fewer levels than the index has, to search by the leading part of the
  // key. More are cut down: 5 requested levels on an index of 3 become 3.
  const int count = std::min<int>(IndexItemCount, def.LevelCount());
  // The item is built in a work buffer that belongs to the relation. It should be used up at once,
  // as it is here, and not kept across other calls on the relation.
  const std::span<uint8_t> item = relation.GetIndexWorkInfo(indexNo, 0);
  relation.CalcIndexInfo(image, def, 0, item);
  return Cursor.Accessor().LocateRecord2(indexNo, item, count, ExactMatch).Number();
}

// Null when the cursor's relation is not a TQdbBaseTable. Calls that need the stored table itself
// test for this and answer an invalid handle.
TQdbBaseTable* BaseTable(TQdbCursor& Cursor) { return dynamic_cast<TQdbBaseTable*>(&Cursor.Relation()); }

}  // namespace

// ----- life -----

int16_t QdbTableCreate(int16_t RltnHdl, std::u16string_view Name) {
  return OnRelation(
      RltnHdl,
      [&](IQdbCursorSession& session, TQdbRelation&) {
        const TQdbRltnIdx rltnIdx = TQdbCatalog::GetRltnIdx(RltnHdl);
        // The handle table passes the new handle to the callback because the cursor needs it in
        // its constructor. The cursor is opened before it is returned to the handle table.
        const int16_t handle = CursorTable().Add([&](int16_t TableHdl) {
          auto cursor = std::make_unique<TQdbCursor>(TableHdl, session, rltnIdx, std::u16string(Name));
          cursor->Open();
          return cursor;
        });
        // Any answer of Add that is not a positive number means no cursor was registered, and it
        // is reported as kQdbErrOutOfMemory.
        return handle > 0 ? handle : kQdbErrOutOfMemory;
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableCreate(RltnHdl, Name); });
}

int16_t QdbTableDelete(int16_t TableHdl) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor&) {
        // Remove takes the cursor out of the handle table and hands over its ownership, so the
        // handle no longer leads to it while it is being closed.
        std::unique_ptr<TQdbCursor> cursor = CursorTable().Remove(TableHdl);
        // The catalog and the Temporary mark are both reached through the cursor, so they have to
        // be fetched before reset destroys it.
        TQdbCatalog& catalog = cursor->Catalog();
        const bool temporary = cursor->Relation().Temporary;
        cursor->Close();
        cursor.reset();
        // The cleanup waits until the cursor is destroyed, so that this cursor no longer counts as
        // a user of the temporary relation.
        if (temporary) catalog.CloseUnneededTables(true, false);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableDelete(TableHdl); });
}

int16_t QdbTableCreateRelTable(int16_t TableHdl, std::span<const uint8_t> RecordBuf, std::u16string_view AFieldName) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return CreateRelTableCursor(cursor, RecordBuf, AFieldName); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableCreateRelTable(TableHdl, RecordBuf, AFieldName); });
}

int16_t QdbTableRefresh(int16_t TableHdl, int16_t CheckNet) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.Refresh(CheckNet != 0) ? int16_t(1) : int16_t(0); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableRefresh(TableHdl, CheckNet); });
}

int16_t QdbTableSetChangeProc(int16_t TableHdl, TQdbCursorChangeProc Proc) {
  // The procedure is a callable of this process and has no remote counterpart, so a handle without
  // a local cursor is refused. Setting a new procedure replaces the one before.
  TQdbCursor* cursor = LocalCursorOf(TableHdl);
  if (cursor == nullptr) return kQdbErrInvalidTableHandle;
  cursor->OnChangeProc = std::move(Proc);
  return 0;
}

// ----- navigation and positions -----

int32_t QdbTableFirst(int16_t TableHdl) {
  return OnTableGeneric<int32_t>(TableHdl, grFirst, [](TQdbCursor& cursor) { return cursor.First(); });
}

int32_t QdbTableLast(int16_t TableHdl) {
  return OnTableGeneric<int32_t>(TableHdl, grLast, [](TQdbCursor& cursor) { return cursor.Last(); });
}

// Delta does not fit the generic requests, which carry the handle alone, so this call has its own
// remote method. The same goes for the other calls with arguments.
int32_t QdbTableMoveBy(int16_t TableHdl, int32_t Delta) {
  return OnTable<int32_t>(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.MoveBy(Delta); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableMoveBy(TableHdl, Delta); });
}

int32_t QdbTableGetRecNo(int16_t TableHdl) {
  return OnTableGeneric<int32_t>(TableHdl, grGetRecNo, [](TQdbCursor& cursor) { return cursor.RecordNo(); });
}

int32_t QdbTableSetRecNo(int16_t TableHdl, int32_t RecNo) {
  return OnTable<int32_t>(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.SetRecordNo(RecNo); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableSetRecNo(TableHdl, RecNo); });
}

int32_t QdbTableGetSequenceNo(int16_t TableHdl) {
  return OnTableGeneric<int32_t>(TableHdl, grGetSequenceNo,
                                 [](TQdbCursor& cursor) { return cursor.GetSequenceNo(); });
}

int32_t QdbTableSetSequenceNo(int16_t TableHdl, int32_t SequenceNo) {
  return OnTable<int32_t>(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.SetSequenceNo(SequenceNo); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableSetSequenceNo(TableHdl, SequenceNo); });
}

int16_t QdbTableIsSequenced(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grIsSequenced,
                                 [](TQdbCursor& cursor) { return cursor.IsSequenced() ? 1 : 0; });
}

int32_t QdbTableGetRowCount(int16_t TableHdl) {
  return OnTableGeneric<int32_t>(TableHdl, grGetRowCount, [](TQdbCursor& cursor) { return cursor.RecordCount(); });
}

int32_t QdbTableLocateRec2(int16_t TableHdl, std::u16string_view IndexName, std::span<const uint8_t> RecordBuffer,
                           int16_t IndexItemCount, bool& ExactMatch) {
  return OnTable<int32_t>(
      TableHdl,
      [&](TQdbCursor& cursor) { return LocateRec2(cursor, IndexName, RecordBuffer, IndexItemCount, ExactMatch); },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbTableLocateRec2(TableHdl, IndexName, RecordBuffer, IndexItemCount, ExactMatch);
      });
}

int16_t QdbTableLocateRec3(int16_t TableHdl, std::u16string_view SearchCondition, int16_t Mode) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.Locate(std::u16string(SearchCondition), 1, Mode); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableLocateRec3(TableHdl, SearchCondition, Mode); });
}

int16_t QdbTableCompareBookmarks(int16_t TableHdl, std::u16string_view IndexName, int32_t Bookmark1,
                                 int32_t Bookmark2) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return CompareBookmarks(cursor, IndexName, Bookmark1, Bookmark2); },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbTableCompareBookmarks(TableHdl, IndexName, Bookmark1, Bookmark2);
      });
}

// ----- records and fields -----

int16_t QdbTableGetRecord(int16_t TableHdl, std::span<uint8_t> Buffer, int32_t RecBufSize) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // The size is checked against the record size before anything is written, so a buffer that
        // is too small stays untouched. In a larger one, the bytes behind the record are not part
        // of the image.
        const std::span<uint8_t> image = RecordImage(cursor, Buffer, RecBufSize);
        if (image.empty()) return kQdbErrBufferTooSmall;
        // GetRecord gives no result that is looked at here. Errors of the engine during the read
        // are left to RecordingEngineErrors, which is given the session's services and the code to
        // answer.
        return RecordingEngineErrors(cursor.Services(), TQdbResultCode::Engine, [&] {
          cursor.GetRecord(image);
          return int16_t(0);
        });
      },
      [&](TQdbRemoteSession& remote) {
        // There is no local cursor to ask for the record size, so only the stated size is held
        // against the span. The remote session then gets a span of exactly that size.
        return StatedFits(Buffer, RecBufSize) ? remote.QdbTableGetRecord(TableHdl, Buffer.first(size_t(RecBufSize)))
                                              : kQdbErrBufferTooSmall;
      });
}

int16_t QdbTableSetRecord(int16_t TableHdl, std::span<const uint8_t> Buffer, int32_t RecBufSize) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        const std::span<const uint8_t> image = RecordImage(cursor, Buffer, RecBufSize);
        if (image.empty()) return kQdbErrBufferTooSmall;
        cursor.SetRecord(image);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) {
        return StatedFits(Buffer, RecBufSize) ? remote.QdbTableSetRecord(TableHdl, Buffer.first(size_t(RecBufSize)))
                                              : kQdbErrBufferTooSmall;
      });
}

int16_t QdbTableGetRecordSize(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grGetRecordSize, [](TQdbCursor& cursor) { return cursor.RecordSize(); });
}

int16_t QdbTableGetNumFields(int16_t TableHdl) {
  return OnTable(
      TableHdl, [](TQdbCursor& cursor) { return cursor.GetCountFields(); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetNumFields(TableHdl); });
}

int16_t QdbTableGetFieldSpec(int16_t TableHdl, int16_t Index, TQdbFieldSpec& FieldSpec) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.GetFieldSpec(Index, FieldSpec); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetFieldSpec(TableHdl, Index, FieldSpec); });
}

int16_t QdbTableGetDataType(int16_t TableHdl, int16_t FieldNo) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return cursor.GetDataType(FieldNo); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetDataType(TableHdl, FieldNo); });
}

int16_t QdbTableGetEnumValue(int16_t TableHdl, int16_t FieldNo, std::u16string_view EnumStr) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // Field numbers start at 1. With 4 fields, 1 to 4 pass, while 0 and 5 answer
        // kQdbErrUnknownColumn before the relation is asked.
        if (FieldNo < 1 || FieldNo > cursor.GetCountFields()) return kQdbErrUnknownColumn;
        return int16_t(cursor.Relation().GetEnumValue(FieldNo, EnumStr));
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetEnumValue(TableHdl, FieldNo, EnumStr); });
}

int16_t QdbTableGetFieldNo(int16_t TableHdl, std::u16string_view Name) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // A name with a dot in it is never looked up as a column and answers 0, the same as an
        // unknown name.
        if (Name.find(u'.') != std::u16string_view::npos) return int16_t(0);
        // FindColumn may answer a negative number for an unknown name. It is raised to 0, so the
        // caller gets either a field number from 1 up or 0.
        return std::max<int16_t>(cursor.Relation().FindColumn(std::u16string(Name), false), 0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetFieldNo(TableHdl, Name); });
}

int32_t QdbTableGetAutoNo(int16_t TableHdl) {
  // A local relation without a record id column answers 0 and not an error.
  return OnTable<int32_t>(
      TableHdl,
      [](TQdbCursor& cursor) { return cursor.Relation().HasRecordId() ? cursor.Accessor().GetRecordId() : 0; },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetAutoNo(TableHdl); });
}

int16_t QdbTableSetAutoNo(int16_t TableHdl, int32_t AutoNo) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        if (BaseTable(cursor) == nullptr) return kQdbErrInvalidTableHandle;
        // On a base table without a record id column nothing is set, and the call still answers 0.
        if (cursor.Relation().HasRecordId()) cursor.Accessor().SetRecordId(AutoNo);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableSetAutoNo(TableHdl, AutoNo); });
}

int16_t QdbTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo, int32_t RecordId) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        TQdbBaseTable* table = BaseTable(cursor);
        if (table == nullptr) return TQdbInterfaceResult(TQdbResultCode::InvalidRelationHandle);
        // The engine's refusal (a value below 1, a lock) is the session's last error.
        return InterfaceResultOf(table->SetNextRecordId(RecordId), TQdbResultCode::Engine);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableSetNextRecordId(TableHdl, FieldNo, RecordId); });
}

int16_t QdbTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId, std::u16string& LinkInfo,
                             int16_t MaxLen) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        std::u16string text;
        const TQdbInterfaceResult result = cursor.GetLinkInfo(FieldNo, RecordId, text);
        // The text is copied only after a success, so a failed local call leaves the caller's
        // LinkInfo as it was.
        if (result.Succeeded()) CopyText(LinkInfo, text, MaxLen);
        return result;
      },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbTableGetLinkInfo1(TableHdl, FieldNo, RecordId, LinkInfo, MaxLen);
      });
}

int32_t QdbTableFindLinkedRecordId(int16_t TableHdl, int16_t FieldNo, std::u16string_view IdInfo,
                                   int16_t& MatchKind) {
  return OnTable<int32_t>(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // MatchKind is read as well as written. It passes through an int because the cursor takes
        // one by reference, and it is written back even when the search fails.
        int matchKind = MatchKind;
        const TQdbInterfaceResult result = cursor.FindLinkedRecordId(FieldNo, std::u16string(IdInfo), matchKind);
        MatchKind = int16_t(matchKind);
        return result;
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableFindLinkedRecordId(TableHdl, FieldNo, IdInfo, MatchKind); });
}

int16_t QdbTableGetRltnHdl(int16_t TableHdl) {
  return OnTable(
      TableHdl, [](TQdbCursor& cursor) { return cursor.DFNo(); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetRltnHdl(TableHdl); });
}

int16_t QdbTableGetRltnVersion(int16_t TableHdl) {
  return OnTable(
      TableHdl, [](TQdbCursor& cursor) { return cursor.Relation().GetLevel(); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetRltnVersion(TableHdl); });
}

int16_t QdbTableGetRltnName(int16_t TableHdl, std::u16string& RltnName, int16_t MaxLen, uint16_t FullName) {
  // The cursor's DFNo is used as a relation handle, so the naming rules, including MaxLen and
  // FullName, are those of QdbRltnGetName.
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return QdbRltnGetName(cursor.DFNo(), RltnName, MaxLen, FullName); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetRltnName(TableHdl, RltnName, MaxLen, FullName); });
}

int16_t QdbTableGetAccess(int16_t TableHdl, std::u16string& AccessName, int16_t TextLen) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        const TQdbAccessor& accessor = cursor.Accessor();
        std::u16string name;
        // Record number and bookmark access have no index, so fixed names stand for them. Under
        // any other access the name is that of the current index, and it stays empty when there is
        // no index file for it.
        if (accessor.AccessType() == tatRecordNo)
          name = TQdbCursor::kRecordNoAccessName;
        else if (accessor.AccessType() == tatBookmarks)
          name = TQdbCursor::kBookmarkAccessName;
        else if (const TQdbIndexFile* index = cursor.Relation().GetIndexFile(accessor.CurrentIndexNo()))
          name = index->Name();
        CopyText(AccessName, name, TextLen);
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetAccess(TableHdl, AccessName, TextLen); });
}

int16_t QdbTableCanModify(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grCanModify, [](TQdbCursor& cursor) { return cursor.CanModify() ? 1 : 0; });
}

int16_t QdbTableGetUsage(int16_t TableHdl, std::span<uint8_t> TableUsage) {
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) {
        TQdbBaseTable* table = BaseTable(cursor);
        if (table == nullptr) return kQdbErrInvalidRelationHandle;
        TQdbTableUsage usage;
        table->GetUsage(usage);
        const std::vector<uint8_t> image = usage.Image();
        // The shorter of the two sizes is copied. An image of 64 bytes into a span of 40 gives its
        // first 40 bytes without an error, and in a longer span the bytes behind the image keep
        // their values.
        std::copy_n(image.begin(), std::min(image.size(), TableUsage.size()), TableUsage.begin());
        return int16_t(0);
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableGetUsage(TableHdl, TableUsage); });
}

// ----- editing -----

int16_t QdbTableAppend(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grAppend, [&](TQdbCursor& cursor) {
    // A cursor made by QdbTableCreateRelTable carries its owner's handle, so a plain append on it
    // becomes a linked one. FromNumber turns the answer of that call back into a result, since
    // both branches must have the same type.
    return cursor.PrimHdl() != 0 ? TQdbInterfaceResult::FromNumber(QdbTableAppendLinked(TableHdl, cursor.PrimHdl()))
                                 : cursor.Append();
  });
}

int16_t QdbTableAppendDuplicate(int16_t TableHdl) {
  return OnTable(
      TableHdl, [](TQdbCursor& cursor) { return cursor.AppendDuplicate(); },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableAppendDuplicate(TableHdl); });
}

int16_t QdbTableAppendLinked(int16_t LinkedHdl, int16_t PrimaryHdl) {
  return OnTable(
      LinkedHdl, [&](TQdbCursor& cursor) { return cursor.AppendLinked(PrimaryHdl); },
      [&](TQdbRemoteSession& remote) {
        // Both handles must belong to the same remote session, because the remote side is to
        // resolve them together. The quotient names that session: for the linked handle 773, 773 /
        // 256 gives 3, and the primary handle is checked against 3.
        return AreRemoteTablesOf(int16_t(LinkedHdl / 256), {&PrimaryHdl, 1})
                   ? remote.QdbTableAppendLinked(LinkedHdl, PrimaryHdl)
                   : kQdbErrInvalidTableHandle;
      });
}

int16_t QdbTableAppendConfirm(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grAppendConfirm, [](TQdbCursor& cursor) { return cursor.AppendConfirm(); });
}

int16_t QdbTableAppendCancel(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grAppendCancel, [](TQdbCursor& cursor) { return cursor.AppendCancel(); });
}

int16_t QdbTableEdit(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grEdit, [](TQdbCursor& cursor) { return cursor.Edit(); });
}

int16_t QdbTableEditConfirm(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grEditConfirm, [](TQdbCursor& cursor) { return cursor.EditConfirm(); });
}

int16_t QdbTableEditCancel(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grEditCancel, [](TQdbCursor& cursor) { return cursor.EditCancel(); });
}

int16_t QdbTableDeleteRecord(int16_t TableHdl) {
  return OnTableGeneric<int16_t>(TableHdl, grDeleteRecord, [](TQdbCursor& cursor) { return cursor.DeleteRecord(); });
}

int16_t QdbTableEmpty(int16_t TableHdl) {
  return OnTable(
      TableHdl,
      [](TQdbCursor& cursor) {
        // ClearDat is called on the relation and not through the cursor, so the cursor's right to
        // modify has to be tested here first.
        if (!cursor.CanModify()) return kQdbErrReadOnly;
        TQdbRelation& relation = cursor.Relation();
        const TQdbEngineResult result = relation.ClearDat();
        if (result.Succeeded()) return int16_t(0);
        // The answer is only the general kQdbErrEngine. The engine's own failure and the
        // relation's name are stored as the session's last error, where the caller can find the
        // cause.
        cursor.Services().SetLastError(result.Failure(), relation.GetName());
        return kQdbErrEngine;
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableEmpty(TableHdl); });
}

int16_t QdbTableChangeRelEntry(int16_t TableHdl, int32_t PrimAutoNo, int32_t OldAutoNo, int32_t NewAutoNo) {
  return OnTable(
      TableHdl, [&](TQdbCursor& cursor) { return QdbAnswer(ChangeRelEntry(cursor, PrimAutoNo, OldAutoNo, NewAutoNo)); },
      [&](TQdbRemoteSession& remote) {
        return remote.QdbTableChangeRelEntry(TableHdl, PrimAutoNo, OldAutoNo, NewAutoNo);
      });
}

// ----- blobs -----

int32_t QdbTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize, uint16_t& BlobType) {
  return OnTable<int32_t>(
      TableHdl,
      [&](TQdbCursor& cursor) {
        // BlobType is passed in and out through an int16_t of the same width. The bits survive
        // both casts: 0xFFFF becomes -1 and comes back as 0xFFFF.
        int16_t type = int16_t(BlobType);
        const TQdbInterfaceResult size = cursor.InitGetBlob(FieldNo, MaxSize, type);
        BlobType = uint16_t(type);
        return size;
      },
      [&](TQdbRemoteSession& remote) { return remote.QdbTableInitGetBlob(TableHdl, FieldNo, MaxSize, BlobType); });
}

int16_t QdbTablePerformGetBlob(int16_t TableHdl, std::span<uint8_t> BlobBuffer, int32_t Size) {
  // The size is tested once for both paths, but the outcome is used only inside the callables. A
  // wrong size is therefore reported only after the handle has led to a cursor or a remote
  // session.
  const bool fits = Size >= 0 && BlobBuffer.size() >= size_t(Size);
  // Calling first with more bytes than the span holds is undefined, so a size that does not fit
  // yields an empty span, which the callables do not pass on.
  const std::span<uint8_t> blob = fits ? BlobBuffer.first(size_t(Size)) : std::span<uint8_t>();
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) { return fits ? cursor.PerformGetBlob(blob) : TQdbInterfaceResult(TQdbResultCode::BufferTooSmall); },
      [&](TQdbRemoteSession& remote) {
        return fits ? remote.QdbTablePerformGetBlob(TableHdl, blob) : kQdbErrBufferTooSmall;
      });
}

int16_t QdbTableSetBlob(int16_t TableHdl, int16_t FieldNo, std::span<const uint8_t> Blob, int32_t Size) {
  // A size of 0 fits and passes an empty blob on to SetBlob. That differs from a size that does
  // not fit, where the span is empty too but fits is false and the field is not touched.
  const bool fits = Size >= 0 && Blob.size() >= size_t(Size);
  const std::span<const uint8_t> blob = fits ? Blob.first(size_t(Size)) : std::span<const uint8_t>();
  return OnTable(
      TableHdl,
      [&](TQdbCursor& cursor) { return fits ? cursor.SetBlob(FieldNo, blob) : TQdbInterfaceResult(TQdbResultCode::BufferTooSmall); },
      [&](TQdbRemoteSession& remote) {
        return fits ? remote.QdbTableSetBlob(TableHdl, FieldNo, blob) : kQdbErrBufferTooSmall;
      });
}

// Blobs are the one type left out. Any other number answers true, even one that is not a column
// type, so the caller has to pass a valid type.
bool IsTextExportableType(int16_t ColumnType) { return ColumnType != ctBlob; }
