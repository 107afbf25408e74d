// The foreign-key rules the catalogue binds to every relation: the parent-row check of a child
// record, and the restricting and cascading actions of a parent's update and delete.
#include <algorithm>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbRelationLock.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"

namespace {

constexpr int32_t kLowestRecordNo = 1;
constexpr int32_t kHighestRecordNo = 2147483647;

const TQdbSortDef* OpenIndexDef(TQdbRelation& Relation, TQdbIndexNo IndexNo) {
  if (IndexNo < 0 || !Relation.CheckIndexOpen(IndexNo, true)) return nullptr;
  return Relation.GetIndexFile(IndexNo)->IndexDef();
}

}  // namespace

int16_t TQdbCatalog::CalcForeignKeyIndexInfo(TQdbRelation& Source, TQdbRelation& Target,
                                             TQdbLongIndexInfo IndexInfo, int32_t RecordNo,
                                             TQdbConstRecordBytes SourceRecord,
                                             const TQdbSortDef& TargetDef,
                                             const TQdbSortDef& SourceDef) {
  if (TargetDef.IsCalculated || SourceDef.IsCalculated)
    return Fail(TQdbEngineCode::NoSuitableIndex, {TargetDef.Name()});
  // A record of its own: the key is assembled apart from every accessor's record, so that a
  // record being appended or shown is never overwritten by a check.
  std::vector<uint8_t> scratch(size_t(std::max(Target.GetRecordSize(), 0)), 0);
  for (int i = 0; i < TargetDef.LevelCount(); ++i) {
    const int16_t column = TargetDef.Level(i).ColumnNo;
    const TQdbDataType* type = Target.GetColumnDef(column)->DataType;
    TQdbDataValue value;
    int16_t result;
    if (SourceDef.LevelCount() <= i) {
      if (RecordNo == kLowestRecordNo)
        type->GetMinimum(value);
      else
        type->GetMaximum(value);
      result = Target.SetValue(scratch, column, value, type);
    } else {
      const int16_t sourceColumn = SourceDef.Level(i).ColumnNo;
      const TQdbDataType* sourceType = Source.GetColumnDef(sourceColumn)->DataType;
      result = Source.GetValue(SourceRecord, sourceColumn, value, sourceType);
      if (result >= 0) result = Target.SetValue(scratch, column, value, sourceType);
    }
    if (result < 0) return result;
  }
  const int16_t length = Target.CalcIndexInfo(scratch, TargetDef, RecordNo, IndexInfo);
  return length < 0 ? length : int16_t(0);
}

std::unique_ptr<TQdbAccessor> TQdbCatalog::CreateChildAccessor(TQdbRelation& Parent,
                                                               TQdbIndexNo ParentIndexNo,
                                                               TQdbConstRecordBytes ParentRecord,
                                                               TQdbIndexNo ChildIndexNo,
                                                               TQdbRelation& Child) {
  const TQdbSortDef* parentDef = OpenIndexDef(Parent, ParentIndexNo);
  const TQdbSortDef* childDef = OpenIndexDef(Child, ChildIndexNo);
  if (parentDef == nullptr || childDef == nullptr) return nullptr;
  std::vector<uint8_t> lower(size_t(childDef->FSize), 0), upper(size_t(childDef->FSize), 0);
  if (CalcForeignKeyIndexInfo(Parent, Child, lower, kLowestRecordNo, ParentRecord, *childDef, *parentDef) < 0 ||
      CalcForeignKeyIndexInfo(Parent, Child, upper, kHighestRecordNo, ParentRecord, *childDef, *parentDef) < 0)
    return nullptr;
  auto accessor = std::make_unique<TQdbAccessor>(Child, u"ChildAccessor");
  accessor->SetAccess(ChildIndexNo, false);
  accessor->SetRange(lower, upper);
  return accessor;
}

int16_t TQdbCatalog::CheckReferentialIntegrity(TQdbRelation& Child, const TQdbForeignKeyDef& ForeignKey,
                                               TQdbConstRecordBytes Record) {
  const TQdbRltnIdx parentIdx = ForeignKey.ParentRltnIdx();
  if (parentIdx < 0) {
    // Resolving the parent failed with this code when the table was set up.
    FServices.SetLastError(int16_t(-parentIdx), {ForeignKey.ParentTableName()});
    return parentIdx;
  }
  TQdbRelation* parent = GetRelation(parentIdx);
  if (parent == nullptr)
    return Fail(TQdbEngineCode::ParentTableNotFound, {ForeignKey.ParentTableName()});
  const TQdbSortDef* childDef = OpenIndexDef(Child, ForeignKey.ChildIndexNo());
  const TQdbSortDef* parentDef = OpenIndexDef(*parent, ForeignKey.ParentIndexNo());
  if (childDef == nullptr || parentDef == nullptr)
    return Fail(TQdbEngineCode::NoSuitableIndex, {ForeignKey.ColumnNamesStr()});
  if (Child.IsSortInfoNull(Record, *childDef)) return 0;
  TQdbIndexFile& parentIndex = *parent->GetIndexFile(ForeignKey.ParentIndexNo());
  const TQdbLongIndexInfo searched = parentIndex.GetWorkInfo(1);
  const TQdbLongIndexInfo key = parentIndex.GetWorkInfo(0);
  if (const int16_t built = CalcForeignKeyIndexInfo(Child, *parent, searched, kLowestRecordNo, Record,
                                                    *parentDef, *childDef);
      built < 0)
    return built;
  std::copy(searched.begin(), searched.end(), key.begin());
  bool found;
  {
    TQdbRelationLock lock(*parent, TQdbRelationLock::lvRead);
    if (lock.Failed()) return lock.Result().Number();
    found = parentIndex.Suche_Index(searched).Found();
  }
  if (found && parent->IsSameIndexInfo(key, searched, *parentDef)) return 0;
  return Fail(TQdbEngineCode::NoParentRow, {ForeignKey.Name()});
}

template <class Visit>
int16_t TQdbCatalog::ForEachChildRule(TQdbRelation& Parent, bool Update, TQdbReferentialAction Action,
                                      Visit visit) {
  // Every record a write changes asks, twice: the slots are read in place.
  for (size_t slot = 0; slot < size_t(kMaxRltnIdx); ++slot) {
    TQdbRelation* relation = FRelations[slot].Get();
    if (relation == nullptr || !relation->GetActive()) continue;
    TQdbRelation& child = *relation;
    for (int32_t k = 0; k < child.GetIntegrityRuleCount(); ++k) {
      const TQdbForeignKeyDef& key = *child.GetIntegrityRule(k);
      if (key.ParentRltnIdx() != Parent.RltnIdx() ||
          (Update ? key.UpdateAction() : key.DeleteAction()) != Action)
        continue;
      if (const int16_t result = visit(child, key); result < 0) return result;
    }
  }
  return 0;
}

template <class Cascade>
int16_t TQdbCatalog::ApplyChildRule(TQdbRelation& Parent, TQdbConstRecordBytes ParentRecord,
                                    TQdbRelation& Child, const TQdbForeignKeyDef& Key, bool Restrict,
                                    Cascade cascade) {
  std::unique_ptr<TQdbAccessor> children =
      CreateChildAccessor(Parent, Key.ParentIndexNo(), ParentRecord, Key.ChildIndexNo(), Child);
  if (!children) return Fail(TQdbEngineCode::NoSuitableIndex, {Key.ColumnNamesStr()});
  if (Restrict)
    return children->First().Number() == 0 ? Fail(TQdbEngineCode::IntegrityRuleViolated, {Key.Name()})
                                  : int16_t(0);
  TQdbRelationLock lock(Child, TQdbRelationLock::lvWrite);
  if (lock.Failed()) return lock.Result().Number();
  const int16_t result = cascade(*children);
  return IsEngineFailure(result, TQdbEngineCode::RecordNotFound) ? int16_t(0)
                                                                 : result;  // no more child rows
}

int16_t TQdbCatalog::ExecuteDeleteIntegrityRules(TQdbRelation& Parent, bool Restrict,
                                                 TQdbConstRecordBytes Record) {
  return ForEachChildRule(Parent, false, Restrict ? traNone : traCascade,
                          [&](TQdbRelation& child, const TQdbForeignKeyDef& key) -> int16_t {
    return ApplyChildRule(Parent, Record, child, key, Restrict, [this](TQdbAccessor& children) {
      children.ToBoT();
      // Each delete moves the accessor on to the next child row, or out of the range. A row
      // that went although a later step of its deletion failed is gone like the others: the
      // cascade goes on and answers that failure at the end.
      int16_t result = children.Next().Number();
      int16_t failure = 0;
      while ((result == 0 || result == TQdbBaseTable::kDeletedWithError) && children.RecordNo() > 0) {
        result = children.DeleteRecord().Number();
        if (result == TQdbBaseTable::kDeletedWithError && failure == 0) {
          const int16_t recorded = Services().LastErrorResult();
          failure = recorded < 0 ? recorded : EngineFailure(TQdbEngineCode::NonCritical);
        }
      }
      return result < 0 || failure == 0 ? result : failure;
    });
  });
}

int16_t TQdbCatalog::ExecuteUpdateIntegrityRules(TQdbRelation& Parent, TQdbConstRecordBytes NewRecord,
                                                 bool Restrict, TQdbConstRecordBytes OldRecord) {
  return ForEachChildRule(Parent, true, Restrict ? traNone : traCascade,
                          [&](TQdbRelation& child, const TQdbForeignKeyDef& key) -> int16_t {
    const TQdbSortDef* parentDef = OpenIndexDef(Parent, key.ParentIndexNo());
    const TQdbSortDef* childDef = OpenIndexDef(child, key.ChildIndexNo());
    if (parentDef == nullptr || childDef == nullptr)
      return Fail(TQdbEngineCode::NoSuitableIndex, {key.ColumnNamesStr()});
    std::vector<uint8_t> oldKey(size_t(parentDef->FSize), 0), newKey(size_t(parentDef->FSize), 0);
    Parent.CalcIndexInfo(OldRecord, *parentDef, kLowestRecordNo, oldKey);
    Parent.CalcIndexInfo(NewRecord, *parentDef, kLowestRecordNo, newKey);
    if (Parent.IsSameIndexKey(oldKey, newKey, *parentDef)) return 0;
    return ApplyChildRule(Parent, OldRecord, child, key, Restrict, [&](TQdbAccessor& children) {
      // An updated row leaves the range of the old key, so First finds the next one.
      int16_t result = children.First().Number();
      while (result == 0) {
        result = children.Edit().Number();
        if (result < 0) break;
        const std::span<uint8_t> item = children.GetIndexWorkInfo(0);
        result = CalcForeignKeyIndexInfo(Parent, child, item, children.RecordNo(), NewRecord, *childDef,
                                         *parentDef);
        if (result >= 0) result = child.WriteIndexInfo(key.ChildIndexNo(), item, children.RecordPtr());
        if (result >= 0) result = children.Post().Number();
        if (result < 0) {
          children.Cancel();
          break;
        }
        result = children.First().Number();
      }
      return result;
    });
  });
}
