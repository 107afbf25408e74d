/*
 * Holds what relations have in common: default answers for optional operations, bodies that raise
 * for those a concrete relation has to supply, the list of listeners, and the short table name.
 * UpdateColumnInfo derives the memo, blob, record-id and calculation fields from the column
 * definitions, so it has to run again after those change. Change notifications pass through
 * NotifyListeners, which drops them while EnableNotifications has them switched off; CanDropIndex
 * asks the listeners directly and is not affected by that switch.
 */
#include "engine/storage/relations/QdbRelation.h"

#include <algorithm>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/relations/QdbListenerWalk.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

// Services may be null; GetIndexFileSystem then answers null as well.
TQdbRelation::TQdbRelation(TQdbServices* Services) : FServices(Services) {}

TQdbRelation::~TQdbRelation() = default;

// Does not return. The generated bodies below rely on this, since they have no return statement
// even where they promise a result. A call to GetLevel, for instance, raises "Abstract error:
// TQdbRelation.GetLevel".
void TQdbRelation::AbstractCall(const char* Operation) {
  throw EAbstractError(u"Abstract error: TQdbRelation." + Utf8ToUtf16(Operation));
}

// --- Virtual operations with a body here ---

void TQdbRelation::ClearDefinitions() {
  // The fields reset below describe the columns and must go with them; otherwise an empty relation
  // would still claim a memo or a record-id column.
  FColumnDefs.Clear();
  FHasMemo = false;
  FHasBlob = false;
  FRecordIdFieldNo = 0;
}

std::u16string TQdbRelation::GetPhysicalDirectory(TQdbIndexKind) { return {}; }

// Null means no encryption object, so callers have to test the answer before using it.
TQdbEncryption* TQdbRelation::GetEncryption() { return nullptr; }

void TQdbRelation::IndexRemoved(TQdbIndexNo) {}

// Rebuilds the derived fields from nothing, in one pass over the columns.
void TQdbRelation::UpdateColumnInfo() {
  // The loop only adds purposes, so without this reset those of a removed column would stay set.
  FCalculationPurposes.reset();
  FHasMemo = false;
  FHasBlob = false;
  FRecordIdFieldNo = 0;
  for (int i = 0; i < FColumnDefs.GetCount(); ++i) {
    const TQdbColumnDef* column = FColumnDefs.GetColumnDef(i);
    FCalculationPurposes |= column->CalculationPurposes();
    switch (column->GetColumnType()) {
      case ctRecordId:
        // Field numbers start at 1, so the column at index 0 is field 1 and the value 0 is left to
        // mean that there is none. If several columns have this type, the last one counts.
        FRecordIdFieldNo = int16_t(i + 1);
        break;
      case ctMemo:
        FHasMemo = true;
        break;
      // A wide memo counts as a blob here and does not set FHasMemo.
      case ctBlob:
      case ctWideMemo:
        FHasBlob = true;
        break;
      default:
        break;
    }
  }
}

TQdbEngineResult TQdbRelation::DoClose() { return TQdbEngineResult::Success(); }

int16_t TQdbRelation::GetFirstIndexNo() { return 0; }

int16_t TQdbRelation::GetLastIndexNo() { return FLastIndexNo; }

// Index numbers start at 0, so a last number of 4 means five indexes, and -1 would mean none.
int16_t TQdbRelation::GetIndexCount() { return int16_t(FLastIndexNo + 1); }

void TQdbRelation::IndexAdded() {}

// The index kind makes no difference here: all kinds share the services' lock file system.
TvnFileSystem* TQdbRelation::GetIndexFileSystem(TQdbIndexKind) {
  return FServices ? FServices->LockFileSystem() : nullptr;
}

// Opens nothing; it only derives the short name from the full one, so "/data/Orders.dat" is set as
// "Orders". A relation that uses this body must supply GetFullName, which raises here.
TQdbEngineResult TQdbRelation::OpenForTranslate() {
  SetStdName(CalcStdTableName(GetFullName()));
  return TQdbEngineResult::Success();
}

// Prepares the conditions of the table's checks ahead of their use. The result is success even if
// some of them fail to compile.
TQdbEngineResult TQdbRelation::Setup(bool) {
  const int32_t count = GetConstraintCount();
  for (int32_t i = 0; i < count; ++i) {
    TQdbCheckDef* check = GetConstraint(i);
    TQdbCondition* condition = check ? check->Condition() : nullptr;
    // Both a missing check and a check without a condition are passed over.
    if (condition == nullptr) continue;
    try {
      // The try block stands inside the loop, so one bad condition does not keep the later ones
      // from being prepared. Only EQdbEngine is held back; other exceptions leave Setup.
      condition->Prepare(RltnIdxSetOf(FRltnIdx), FRltnIdx, {});
    } catch (const EQdbEngine&) {
      // A check that does not compile is reported when a record is tested against it.
    }
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbRelation::CloseForTranslate() { return TQdbEngineResult::Success(); }

// Takes a field number counted from 1 and answers an empty name for 0, negative numbers and
// numbers beyond the last column.
std::u16string TQdbRelation::GetPhysicalColumnName(int16_t AFieldNo) {
  if (AFieldNo < 1 || AFieldNo > FColumnDefs.GetCount()) return {};
  return FColumnDefs.GetColumnDef(AFieldNo - 1)->Name;
}

TQdbEngineResult TQdbRelation::GetNativeSortInfo(int32_t, std::span<uint8_t>) {
  return TQdbEngineCode::FeatureNotSupported;
}

// A relation that cannot write records says so instead of reporting a write that never
// happened.
TQdbEngineResult TQdbRelation::ReplaceRecord(TQdbConstRecordBytes, TQdbConstRecordBytes, const TQdbBlobDataList&,
                                             int32_t) {
  return TQdbEngineCode::FeatureNotSupported;
}

// --- Abstract operations ---

#define QDB_ABSTRACT(Result, Name, Params) \
  Result TQdbRelation::Name Params { AbstractCall(#Name); }

// Because these operations have bodies, an override left out of a derived relation is not reported
// by the compiler; it shows as EAbstractError when the operation is first called. The macro turns
// the operation's name into the text of that error.
QDB_ABSTRACT(bool, GetActive, ())
QDB_ABSTRACT(bool, GetReadOnly, ())
QDB_ABSTRACT(bool, GetExclusive, ())
QDB_ABSTRACT(std::u16string, GetFullName, ())
QDB_ABSTRACT(std::u16string, GetName, ())
QDB_ABSTRACT(int16_t, GetLevel, ())
QDB_ABSTRACT(int32_t, GetRecordSize, ())
QDB_ABSTRACT(int32_t, GetRecordCount, ())
QDB_ABSTRACT(int32_t, GetConstraintCount, ())
QDB_ABSTRACT(TQdbCheckDef*, GetConstraint, (int32_t))
QDB_ABSTRACT(int32_t, GetIntegrityRuleCount, ())
QDB_ABSTRACT(TQdbForeignKeyDef*, GetIntegrityRule, (int32_t))
QDB_ABSTRACT(TQdbEngineResult, DoOpen, (bool))
QDB_ABSTRACT(TQdbEngineResult, InitIndex, (const std::u16string&, const TQdbSortDef&))
QDB_ABSTRACT(TQdbIndexFile*, GetIndexFile, (TQdbIndexNo))
QDB_ABSTRACT(TQdbEngineResult, BeginRead, (bool))
QDB_ABSTRACT(TQdbEngineResult, BeginUpgrade, (bool))
QDB_ABSTRACT(TQdbEngineResult, BeginWrite, (bool))
QDB_ABSTRACT(TQdbEngineResult, BeginExclusive, ())
QDB_ABSTRACT(TQdbEngineResult, NewIndex,
             (const std::u16string&, const TQdbSortDef&, int32_t, TQdbProgressFunc))
QDB_ABSTRACT(void, RemoveInd, (TQdbIndexNo))
QDB_ABSTRACT(TQdbEngineResult, GetBlobLength, (int16_t, int32_t))
QDB_ABSTRACT(TQdbEngineResult, GetMemoLength, (int16_t, int32_t))
QDB_ABSTRACT(TQdbEngineResult, ReadMemoString, (int16_t, int32_t, int32_t, bool, std::string&))
QDB_ABSTRACT(TQdbEngineResult, GetBlobType, (int16_t, int32_t))
QDB_ABSTRACT(TQdbEngineResult, ReadBlobData, (int16_t, int32_t, std::string&))
QDB_ABSTRACT(TQdbEngineResult, ReadBlobDataWide, (int16_t, int32_t, std::u16string&))
QDB_ABSTRACT(TQdbSortDef*, GetNativeSortDef, ())
QDB_ABSTRACT(TQdbEngineResult, Check, (TQdbRelation*, TQdbProgressFunc))
QDB_ABSTRACT(bool, CanRealDelete, ())
QDB_ABSTRACT(TQdbEngineResult, ClearDat, ())
QDB_ABSTRACT(TQdbEngineResult, Flush, (bool))
QDB_ABSTRACT(void, Undo, ())
QDB_ABSTRACT(std::u16string, GetBlobBaseDir, (int16_t))
QDB_ABSTRACT(TQdbEngineResult, GetBaseField, (int16_t, std::u16string&, std::u16string&))
QDB_ABSTRACT(int32_t, GetCapacity, ())
QDB_ABSTRACT(void, MoveIndex, (TQdbIndexNo, TQdbIndexNo))
QDB_ABSTRACT(int32_t, GetFirstRecordNo, ())
QDB_ABSTRACT(int32_t, GetNextRecordNo, (int32_t))
QDB_ABSTRACT(int32_t, GetPrevRecordNo, (int32_t))
QDB_ABSTRACT(int32_t, GetLastRecordNo, ())
QDB_ABSTRACT(TQdbEngineResult, SetAutoNum, (TQdbRecordBytes))
QDB_ABSTRACT(TQdbEngineResult, AdjustRecordId, (TQdbConstRecordBytes))
QDB_ABSTRACT(void, CancelAutoNum, (int32_t))
QDB_ABSTRACT(TQdbEngineResult, ReadRecord, (int32_t, TQdbRecordBytes))

TQdbConstRecordBytes TQdbRelation::ReadRecordInPlace(int32_t, size_t, size_t, TQdbRecordPin&) { return {}; }
// Unlike ReadRecordInPlace, which answers with an empty span, the operations from here on raise
// again.
QDB_ABSTRACT(TQdbEngineResult, InitRecord, (TQdbRecordBytes, bool))
QDB_ABSTRACT(TQdbEngineResult, AppendRecord, (TQdbConstRecordBytes, const TQdbBlobDataList&))
QDB_ABSTRACT(TQdbEngineResult, DeleteRecord, (int32_t))
QDB_ABSTRACT(TQdbEngineResult, BerechneFormeln, (TQdbRecordBytes, const TQdbCalculationPurposes&))
QDB_ABSTRACT(TQdbEngineResult, ReadNextRecordId, ())
QDB_ABSTRACT(TQdbEngineResult, WriteMemoString, (TQdbRecordBytes, int32_t, const std::string&))
QDB_ABSTRACT(TQdbEngineResult, WriteBlobData, (TQdbRecordBytes, int32_t, const std::string&))
QDB_ABSTRACT(TQdbEngineResult, WriteBlobDataWide, (TQdbRecordBytes, int32_t, const std::u16string&))
QDB_ABSTRACT(TQdbEngineResult, DoGetLinkString, (int32_t, std::u16string&))
QDB_ABSTRACT(int16_t, FindFtIndexNo, (const TQdbColumnNoList&))
QDB_ABSTRACT(std::u16string, GetRealIndexName, (const std::u16string&))
QDB_ABSTRACT(int16_t, GetFullTextIndexNo, (const std::u16string&))
QDB_ABSTRACT(TQdbEngineResult, SearchFullText,
             (const TQdbColumnNoList&, const std::u16string&, TQdbFulltextResult&, int16_t,
              TQdbProgressFunc))
QDB_ABSTRACT(uint16_t, NetUsers, ())
QDB_ABSTRACT(uint16_t, CountReadLocks, ())
QDB_ABSTRACT(uint16_t, CountWriteLocks, ())
QDB_ABSTRACT(TQdbEngineResult, CheckUpdate, ())
QDB_ABSTRACT(TQdbEngineResult, EndRead, ())
QDB_ABSTRACT(TQdbEngineResult, EndUpgrade, ())
QDB_ABSTRACT(TQdbEngineResult, EndWrite, ())
QDB_ABSTRACT(TQdbEngineResult, EndExclusive, ())
QDB_ABSTRACT(TQdbEngineResult, CheckEdit, (int32_t, IRelationListener*))
QDB_ABSTRACT(TQdbEngineResult, SwitchEdit, (int32_t, int32_t))
QDB_ABSTRACT(TQdbEngineResult, EndEdit, (int32_t))
QDB_ABSTRACT(void, UpdateTable, (int64_t, int32_t, int16_t))

#undef QDB_ABSTRACT

// --- Listeners ---

void TQdbRelation::AddAccessor(IRelationListener* Accessor) {
  // A second registration would leave a reference behind after the listener's removal.
  if (Accessor == nullptr ||
      std::find(FClientAccessors.begin(), FClientAccessors.end(), Accessor) !=
          FClientAccessors.end())
    return;
  // The list holds bare pointers and does not own the listeners, so a listener must be removed
  // before it is destroyed. Listeners are told in the order of this list.
  FClientAccessors.push_back(Accessor);
}

// Removing a listener that is not registered does nothing. Removal during a notification is
// allowed, because the walk goes over a copy and looks each listener up here before calling it.
void TQdbRelation::RemoveAccessor(IRelationListener* Accessor) {
  std::erase(FClientAccessors, Accessor);
}

// Idx counts from 0. An index stays good only until the list changes, since a removal moves the
// later listeners down.
IRelationListener* TQdbRelation::GetClientAccessor(int32_t Idx) const {
  if (Idx < 0 || Idx >= GetCountAccessors())
    throw EListError(u"List index out of bounds (" + Utf8ToUtf16(std::to_string(Idx)) + u")");
  return FClientAccessors[size_t(Idx)];
}

// Notifications sent while the count is above zero are lost, not queued; EnableNotifications makes
// up for them with a single RelationChanged.
template <class Notify>
void TQdbRelation::NotifyListeners(Notify notify) {
  if (FNotificationDisableCount == 0) ForEachListener(notify);
}

// Reaches the listeners whatever the disable count is. The wrapper answers false each time, so the
// walk never ends early.
template <class Call>
void TQdbRelation::ForEachListener(Call call) {
  CallListenersUntil(FClientAccessors, [&](IRelationListener& listener) {
    call(listener);
    return false;
  });
}

void TQdbRelation::NotifyRecordMoved(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
  NotifyListeners([&](IRelationListener& l) { l.RecordMoved(DeletedRecordNo, MovedRecordNo); });
}

void TQdbRelation::NotifyRecordChanged(int32_t RecordNo) {
  NotifyListeners([&](IRelationListener& l) { l.RecordChanged(RecordNo); });
}

void TQdbRelation::NotifyTableChanged() {
  NotifyListeners([](IRelationListener& l) { l.RelationChanged(); });
}

void TQdbRelation::NotifyRelationEmptied() {
  NotifyListeners([](IRelationListener& l) { l.RelationEmptied(); });
}

// Calls nest. After two calls with false, the first call with true only lowers the count to 1; the
// second brings it to 0 and tells the listeners.
void TQdbRelation::EnableNotifications(bool Enabled) {
  if (!Enabled) {
    ++FNotificationDisableCount;
  } else if (FNotificationDisableCount > 0) {
    // RelationChanged goes out even if nothing happened in the meantime, since no record is kept
    // of what was dropped. A call with true too many is ignored and cannot push the count below
    // zero.
    if (--FNotificationDisableCount == 0) NotifyTableChanged();
  }
}

// The order of the tests matters: kind first, then rights, and the listeners last, as they are
// asked only on an active relation.
TQdbEngineResult TQdbRelation::CanDropIndex(TQdbIndexNo IndexNo, TQdbIndexKind Kind) {
  // These two kinds are refused whatever rights the caller holds.
  if (Kind == tikAdl || Kind == tikConstraint) return TQdbEngineCode::PermissionNotGranted;
  // A temporary index may be dropped without the right to change indexes.
  if ((FRights & kRightChangeIndexes) == 0 && Kind != tikTemporary) return TQdbEngineCode::PermissionNotGranted;
  if (!GetActive()) return TQdbEngineResult::Success();
  bool allowed = true;
  // The listeners share one flag, which starts as true, and a refusal does not stop the walk. A
  // listener must therefore leave the flag alone when it has no objection, or it would undo an
  // earlier refusal.
  ForEachListener([&](IRelationListener& l) { l.CanDropIndex(IndexNo, allowed); });
  return allowed ? TQdbEngineResult::Success() : TQdbEngineCode::IndexInUse;
}

// --- Names ---

std::u16string TQdbRelation::CalcStdTableName(std::u16string_view TableName) {
  // Only a forward slash separates directories here; without one the whole text is the name.
  const size_t slash = TableName.find_last_of(u'/');
  std::u16string_view name =
      slash == std::u16string_view::npos ? TableName : TableName.substr(slash + 1);
  // Searched after the directory is cut off, so a dot in a directory name does no harm:
  // "/data.v2/Orders" gives "Orders".
  const size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string_view::npos) {
    // The extension is lowered in a copy, and only for the letters A to Z, so the name keeps its
    // own case: "Orders.DAT" gives "Orders".
    std::u16string ext(name.substr(dot));
    for (char16_t& c : ext)
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    // Other extensions belong to the name: "Orders.txt" stays whole, and "Orders.old.dat" loses
    // only its last part.
    if (ext == u".dat" || ext == u".qdbt") name = name.substr(0, dot);
  }
  // The view still points into the caller's text, so the result is copied into a string of its
  // own.
  return std::u16string(name);
}
