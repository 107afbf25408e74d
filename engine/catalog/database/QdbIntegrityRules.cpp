// The foreign-key rules the catalogue binds to every relation: the parent-row check of a child
// record, and the restricting and cascading actions of a parent's update and delete.
#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/storage/relations/QdbRuleNaming.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"

namespace {

// The ends of a key range that spans the rows sharing one key. The lowest number also tells
// CalcForeignKeyIndexInfo to fill spare levels with minimums.
constexpr int32_t kLowestRecordNo = 1;
constexpr int32_t kHighestRecordNo = 2147483647;
constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();

// Answers null for a negative index number or an index that cannot be opened; callers turn that
// into their own failure.
const TQdbSortDef* OpenIndexDef(TQdbRelation& Relation, TQdbIndexNo IndexNo) {
  if (IndexNo < 0 || !Relation.CheckIndexOpen(IndexNo, true)) return nullptr;
  return Relation.GetIndexFile(IndexNo)->IndexDef();
}

}  // namespace

// Builds the key that Target's index has for the values in a record of Source. Columns are paired
// by their position in the two indexes, not by number or name: level 0 of SourceDef feeds level 0
// of TargetDef, and so on. It serves both directions, child to parent for the check and parent to
// child for the actions. IndexInfo is written only at the end, so a failure leaves it as it was.
TQdbEngineResult TQdbCatalog::CalcForeignKeyIndexInfo(TQdbRelation& Source, TQdbRelation& Target,
                                                      TQdbLongIndexInfo IndexInfo, int32_t RecordNo,
                                                      TQdbConstRecordBytes SourceRecord, const TQdbSortDef& TargetDef,
                                                      const TQdbSortDef& SourceDef) {
  if (TargetDef.IsCalculated || SourceDef.IsCalculated)
    return Failed(TQdbEngineCode::NoSuitableIndex, {TargetDef.Name()});
  // A record of its own: the key is assembled apart from every accessor's record, so that a
  // record being appended or shown is never overwritten by a check.
  std::vector<uint8_t> scratch(size_t(std::max(Target.GetRecordSize(), 0)), 0);
  for (int i = 0; i < TargetDef.LevelCount(); ++i) {
    const int16_t column = TargetDef.Level(i).ColumnNo;
    const TQdbDataType* type = Target.GetColumnDef(column)->DataType;
    TQdbDataValue value;
    TQdbEngineResult result = kSuccess;
    // The target index may have more levels than the source key. With a parent key (A) and a child
    // index (A, B), A = 5 gives the lower bound 5, minimum of B, record 1, and the upper bound 5,
    // maximum of B, record 2147483647. The range between them takes in the children with A = 5
    // whatever their B.
    if (SourceDef.LevelCount() <= i) {
      if (RecordNo == kLowestRecordNo)
        type->GetMinimum(value);
      else
        type->GetMaximum(value);
      result = Target.SetValue(scratch, column, value, type);
    } else {
      // The value is read in the source column's type and handed on with that type, since the
      // target column's may differ.
      const int16_t sourceColumn = SourceDef.Level(i).ColumnNo;
      const TQdbDataType* sourceType = Source.GetColumnDef(sourceColumn)->DataType;
      Source.GetValue(SourceRecord, sourceColumn, value, sourceType);
      result = Target.SetValue(scratch, column, value, sourceType);
    }
    if (result.Failed()) return result;
  }
  Target.CalcIndexInfo(scratch, TargetDef, RecordNo, IndexInfo);
  return kSuccess;
}

// Gives an accessor limited to the child rows that refer to ParentRecord, or null when an index is
// missing or a bound cannot be built. It is not yet placed on a row: the caller starts with First,
// or with ToBoT and Next.
std::unique_ptr<TQdbAccessor> TQdbCatalog::CreateChildAccessor(TQdbRelation& Parent,
                                                               TQdbIndexNo ParentIndexNo,
                                                               TQdbConstRecordBytes ParentRecord,
                                                               TQdbIndexNo ChildIndexNo,
                                                               TQdbRelation& Child) {
  const TQdbSortDef* parentDef = OpenIndexDef(Parent, ParentIndexNo);
  const TQdbSortDef* childDef = OpenIndexDef(Child, ChildIndexNo);
  if (parentDef == nullptr || childDef == nullptr) return nullptr;
  std::vector<uint8_t> lower(size_t(childDef->FSize), 0), upper(size_t(childDef->FSize), 0);
  if (CalcForeignKeyIndexInfo(Parent, Child, lower, kLowestRecordNo, ParentRecord, *childDef, *parentDef).Failed() ||
      CalcForeignKeyIndexInfo(Parent, Child, upper, kHighestRecordNo, ParentRecord, *childDef, *parentDef).Failed())
    return nullptr;
  auto accessor = std::make_unique<TQdbAccessor>(Child, u"ChildAccessor");
  // The bounds are laid out for the child's index, so that index is selected before the range is
  // set.
  accessor->SetAccess(ChildIndexNo, false);
  accessor->SetRange(lower, upper);
  return accessor;
}

// Looks up the child's foreign key in the parent's index and succeeds when an entry with the same
// key is there. The parent's record itself is not read.
TQdbEngineResult TQdbCatalog::CheckReferentialIntegrity(TQdbRelation& Child, const TQdbForeignKeyDef& ForeignKey,
                                                        TQdbConstRecordBytes Record) {
  const TQdbRltnIdx parentIdx = ForeignKey.ParentRltnIdx();
  if (parentIdx < 0) {
    // Resolving the parent failed with this code when the table was set up.
    return Failed(TQdbEngineResult::FromNumber(parentIdx).Failure(), {ForeignKey.ParentTableName()});
  }
  TQdbRelation* parent = GetRelation(parentIdx);
  if (parent == nullptr)
    return Failed(TQdbEngineCode::ParentTableNotFound, {ForeignKey.ParentTableName()});
  const TQdbSortDef* childDef = OpenIndexDef(Child, ForeignKey.ChildIndexNo());
  const TQdbSortDef* parentDef = OpenIndexDef(*parent, ForeignKey.ParentIndexNo());
  if (childDef == nullptr || parentDef == nullptr)
    return Failed(TQdbEngineCode::NoSuitableIndex, {ForeignKey.ColumnNamesStr()});
  // A key that counts as null refers to no parent, so it passes without a search.
  if (Child.IsSortInfoNull(Record, *childDef)) return kSuccess;
  TQdbIndexFile& parentIndex = *parent->GetIndexFile(ForeignKey.ParentIndexNo());
  const TQdbLongIndexInfo searched = parentIndex.GetWorkInfo(1);
  const TQdbLongIndexInfo key = parentIndex.GetWorkInfo(0);
  if (const TQdbEngineResult built =
          CalcForeignKeyIndexInfo(Child, *parent, searched, kLowestRecordNo, Record, *parentDef, *childDef);
      built.Failed())
    return built;
  // The search is handed searched, and the comparison after it sets the key asked for against what
  // searched then holds. The copy must therefore be taken before the search.
  std::copy(searched.begin(), searched.end(), key.begin());
  bool found;
  {
    // The lock covers the search alone and is released at the end of this block; the comparison
    // works on the two buffers.
    TQdbRelationLock lock(*parent, TQdbRelationLock::lvRead);
    if (lock.Failed()) return lock.Result();
    found = parentIndex.Suche_Index(searched).Found();
  }
  if (found && parent->IsSameIndexInfo(key, searched, *parentDef)) return kSuccess;
  return Failed(TQdbEngineCode::NoParentRow, {ForeignKey.Name()});
}

// True only when the stored relation is another object, is active, and is the one this catalogue
// has in its slot. Otherwise the virtual relation's own rules are applied, as nothing else here
// would apply them.
bool TQdbCatalog::ForwardsRulesOfOpenBase(TQdbRelation& Relation) const {
  TQdbRelation& stored = Relation.StoredRelation();
  return &stored != &Relation && stored.GetActive() && GetRelation(stored.RltnIdx()) == &stored;
}

// Calls visit for the foreign keys of active relations that name Parent, and stops at the first
// failure, which it returns. Relation numbers start at 1 and slots at 0, hence i - 1. A child with
// two keys to Parent is visited once for each, and Parent itself is not left out, so a table that
// refers to itself is its own child.
template <class Visit>
TQdbEngineResult TQdbCatalog::ForEachRuleNaming(const TQdbRelation& Parent, Visit visit) {
  // Every record a write changes asks: only the occupied slots are visited, read in place.
  for (TQdbRltnIdx i : Occupied()) {
    TQdbRelation* relation = FRelations[size_t(i - 1)].Get();
    if (!relation->GetActive()) continue;
    TQdbRelation& child = *relation;
    for (int32_t k = 0; k < child.GetIntegrityRuleCount(); ++k) {
      const TQdbForeignKeyDef& key = *child.GetIntegrityRule(k);
      if (key.ParentRltnIdx() != Parent.RltnIdx()) continue;
      // A virtual relation (an alias of a statement, a view) tells its base table's rules:
      // they are applied once, to the base table, where it is open in the catalogue.
      if (ForwardsRulesOfOpenBase(child)) break;
      if (const TQdbEngineResult result = visit(child, key); result.Failed()) return result;
    }
  }
  return kSuccess;
}

// Narrows the walk to keys whose update or delete action is Action; the others answer success so
// that the walk goes on.
template <class Visit>
TQdbEngineResult TQdbCatalog::ForEachChildRule(TQdbRelation& Parent, bool Update, TQdbReferentialAction Action,
                                               Visit visit) {
  return ForEachRuleNaming(Parent, [&](TQdbRelation& child, const TQdbForeignKeyDef& key) {
    return (Update ? key.UpdateAction() : key.DeleteAction()) == Action ? visit(child, key) : kSuccess;
  });
}

// Tells whether a foreign key names Parent, and remembers only the answer no. If the epoch is 7
// and no key is found, 7 is noted, and later calls return at once while the epoch stays 7; at 8
// the walk runs again.
bool TQdbCatalog::NamesAsParent(const TQdbRelation& Parent) {
  // The epoch is read before the walk: a change during it moves the epoch past the one
  // noted, and the next question walks again.
  const uint64_t epoch = qdb_rule_naming::Epoch();
  const TQdbRltnIdx idx = Parent.RltnIdx();
  // Only the relation registered under its number may use that slot's note; another object with
  // the same number walks each time.
  std::atomic<uint64_t>* noted = GetRelation(idx) == &Parent ? &FNoParentEpochs[size_t(idx - 1)] : nullptr;
  if (noted != nullptr && noted->load(std::memory_order_relaxed) == epoch) return false;
  bool named = false;
  ForEachRuleNaming(Parent, [&](TQdbRelation&, const TQdbForeignKeyDef&) {
    named = true;
    return kSuccess;
  });
  if (noted != nullptr) noted->store(named ? 0 : epoch, std::memory_order_relaxed);
  return named;
}

// Applies one foreign key to the children of ParentRecord. Restricting only looks for a first
// child row and refuses if there is one, without calling cascade. Cascading holds the child's
// write lock over the whole walk.
template <class Cascade>
TQdbEngineResult TQdbCatalog::ApplyChildRule(TQdbRelation& Parent, TQdbConstRecordBytes ParentRecord,
                                             TQdbRelation& Child, const TQdbForeignKeyDef& Key, bool Restrict,
                                             Cascade cascade) {
  std::unique_ptr<TQdbAccessor> children =
      CreateChildAccessor(Parent, Key.ParentIndexNo(), ParentRecord, Key.ChildIndexNo(), Child);
  if (!children) return Failed(TQdbEngineCode::NoSuitableIndex, {Key.ColumnNamesStr()});
  if (Restrict)
    return children->First() == kSuccess ? Failed(TQdbEngineCode::IntegrityRuleViolated, {Key.Name()}) : kSuccess;
  TQdbRelationLock lock(Child, TQdbRelationLock::lvWrite);
  if (lock.Failed()) return lock.Result();
  const TQdbEngineResult result = cascade(*children);
  // The walk ends where no child row is left.
  return result.Is(TQdbEngineCode::RecordNotFound) ? kSuccess : result;
}

// One call handles one kind of key: Restrict takes those with traNone, otherwise those with
// traCascade. A parent with both kinds needs a call for each.
TQdbEngineResult TQdbCatalog::ExecuteDeleteIntegrityRules(TQdbRelation& Parent, bool Restrict,
                                                          TQdbConstRecordBytes Record) {
  return ForEachChildRule(Parent, false, Restrict ? traNone : traCascade,
                          [&](TQdbRelation& child, const TQdbForeignKeyDef& key) {
    return ApplyChildRule(Parent, Record, child, key, Restrict, [this](TQdbAccessor& children) {
      children.ToBoT();
      // Each delete moves the accessor on to the next child row, or out of the range. A row
      // that went although a later step of its deletion failed is gone like the others: the
      // cascade goes on and answers that failure at the end.
      const auto deleted = [](TQdbEngineResult result) {
        return result.Succeeded() && (result.Value() == 0 || result.Value() == TQdbBaseTable::kDeletedWithError);
      };
      TQdbEngineResult result = children.Next();
      TQdbEngineResult failure = kSuccess;
      while (deleted(result) && children.RecordNo() > 0) {
        result = children.DeleteRecord();
        // Only the first such failure is kept. Its code is the last error the services recorded,
        // or NonCritical when that is not negative.
        if (result == TQdbEngineResult::Success(TQdbBaseTable::kDeletedWithError) && failure.Succeeded()) {
          const int16_t recorded = Services().LastErrorResult();
          failure = recorded < 0 ? TQdbEngineResult::FromNumber(recorded) : TQdbEngineCode::NonCritical;
        }
      }
      return result.Failed() || failure.Succeeded() ? result : failure;
    });
  });
}

// The children still carry the old key, so they are sought by OldRecord and given the values of
// NewRecord. Restrict chooses the kind of key as it does for deletes.
TQdbEngineResult TQdbCatalog::ExecuteUpdateIntegrityRules(TQdbRelation& Parent, TQdbConstRecordBytes NewRecord,
                                                          bool Restrict, TQdbConstRecordBytes OldRecord) {
  return ForEachChildRule(Parent, true, Restrict ? traNone : traCascade,
                          [&](TQdbRelation& child, const TQdbForeignKeyDef& key) {
    const TQdbSortDef* parentDef = OpenIndexDef(Parent, key.ParentIndexNo());
    const TQdbSortDef* childDef = OpenIndexDef(child, key.ChildIndexNo());
    if (parentDef == nullptr || childDef == nullptr)
      return Failed(TQdbEngineCode::NoSuitableIndex, {key.ColumnNamesStr()});
    std::vector<uint8_t> oldKey(size_t(parentDef->FSize), 0), newKey(size_t(parentDef->FSize), 0);
    Parent.CalcIndexInfo(OldRecord, *parentDef, kLowestRecordNo, oldKey);
    Parent.CalcIndexInfo(NewRecord, *parentDef, kLowestRecordNo, newKey);
    // Both keys have the same record number, so only column values can differ. An update that
    // leaves the key alone neither restricts nor cascades. The loop below relies on this too: with
    // an unchanged key, First would keep finding the same row.
    if (Parent.IsSameIndexKey(oldKey, newKey, *parentDef)) return kSuccess;
    return ApplyChildRule(Parent, OldRecord, child, key, Restrict, [&](TQdbAccessor& children) {
      // An updated row leaves the range of the old key, so First finds the next one.
      TQdbEngineResult result = children.First();
      // With three children under key 5 and a parent changed to 7, each Post takes one row out of
      // the range of 5. The fourth First finds none, and ApplyChildRule turns its RecordNotFound
      // into success.
      while (result == kSuccess) {
        result = children.Edit();
        if (result.Failed()) break;
        const std::span<uint8_t> item = children.GetIndexWorkInfo(0);
        result = CalcForeignKeyIndexInfo(Parent, child, item, children.RecordNo(), NewRecord, *childDef, *parentDef);
        // The new values reach the child through its index key: the key is built in the accessor's
        // work buffer, then written back into the columns of the record being edited.
        if (result.Succeeded())
          result = child.WriteIndexInfo(key.ChildIndexNo(), item, children.RecordPtr());
        if (result.Succeeded()) result = children.Post();
        if (result.Failed()) {
          // Ends the edit begun above; result keeps the failure that is returned. A failed Edit
          // leaves the loop earlier, without Cancel.
          children.Cancel();
          break;
        }
        result = children.First();
      }
      return result;
    });
  });
}
