/*
 * Turns a system index of a relation table into its fast form by deriving the wanted key
 * definition from the index's present one and comparing the two. Equal definitions lead to a plain
 * refill; otherwise the index is closed, given the new definition and generated anew.
 * IsFastRelIndexDef tests an existing definition for the same level layout.
 */
#include "engine/storage/fulltext/QdbFastRelIndex.h"

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

bool SameLevel(const TQdbSortItem& a, const TQdbSortItem& b) {
  return a.ColumnType == b.ColumnType && a.ColumnNo == b.ColumnNo && a.Size == b.Size && a.Descending == b.Descending;
}

bool SameDef(const TQdbSortDef& a, const TQdbSortDef& b) {
  // A calculated definition matches nothing, so such an index is given the new definition instead
  // of being refilled.
  if (a.IsCalculated || b.IsCalculated || a.LevelCount() != b.LevelCount() || a.FSize != b.FSize) return false;
  for (int i = 0; i < a.LevelCount(); ++i)
    if (!SameLevel(a.Level(i), b.Level(i))) return false;
  return true;
}

}  // namespace

bool HasRelationMaskColumn(TQdbRelation& relationTable) {
  return relationTable.GetColumnCount() >= kRelationMaskColumn &&
         relationTable.GetDataType(kRelationMaskColumn) == ctInt16;
}

bool IsFastRelIndexDef(const TQdbSortDef& def, int16_t linkNo, bool withMask) {
  if (def.IsCalculated || def.LevelCount() != (withMask ? 3 : 2)) return false;
  const TQdbSortItem& own = def.Level(0);
  const TQdbSortItem& other = def.Level(1);
  return own.ColumnNo == linkNo && own.ColumnType == ctLink && !own.Descending &&
         other.ColumnType == kLinkedRecordNoLevel && other.ColumnNo == 3 - linkNo && !other.Descending &&
         (!withMask || (def.Level(2).ColumnNo == kRelationMaskColumn && def.Level(2).ColumnType == ctInt16));
}

TQdbEngineResult CreateFastRelIndex(TQdbRelation& relationTable, TQdbIndexNo indexNo, bool withMask) {
  TQdbIndexFile* index = relationTable.GetIndexFile(indexNo);
  // A linkNo of 0 means neither system index and fails below; a negative indexNo gets it without
  // being compared.
  const int16_t linkNo = indexNo < 0 ? 0
                         : indexNo == relationTable.GetSysIndexNo(1) ? 1
                         : indexNo == relationTable.GetSysIndexNo(2) ? 2
                                                                     : 0;
  if (index == nullptr || linkNo == 0 || (withMask && !HasRelationMaskColumn(relationTable)))
    return relationTable.FailWithError(
        TQdbEngineCode::IndexDoesNotMatchTable,
        {index ? index->Name() : Format(u"#%d", {int32_t(indexNo)})});
  if (!relationTable.CheckIndexOpen(indexNo, true)) return TQdbEngineCode::NonCritical;
  auto def = index->IndexDef()->CloneSortDef();
  // Only the leading link level is kept, so the levels of an earlier fast form are not added
  // twice.
  def->SetLevelCount(1);
  // 3 - linkNo is the other link column: 2 for index 1, and 1 for index 2.
  def->AddLevel(TQdbSortItem{kLinkedRecordNoLevel, int16_t(3 - linkNo), 4, false});
  if (withMask) {
    const TQdbColumnDef& mask = *relationTable.GetColumnDef(kRelationMaskColumn);
    def->AddLevel(TQdbSortItem{uint8_t(ctInt16), kRelationMaskColumn, int16_t(mask.Size), false});
  }
  // The size follows from the finished levels, and SameDef compares it too, so it must be set
  // before the test below.
  def->FSize = CalcIndexItemSize(*def, relationTable.GetLevel());
  if (SameDef(*def, *index->IndexDef())) return relationTable.ErzeugeIndexFile(indexNo, 0, true, nullptr);
  index->Close();
  if (const TQdbEngineResult set = index->SetIndexDefinition(std::move(def)); set.Failed()) return set;
  return relationTable.ErzeugeIndexFile(indexNo, 0, false, nullptr);
}
