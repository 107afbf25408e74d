/*
 * Derives a sort definition's variable-size flag and item size from its levels and the table
 * level.
 */
#include "engine/query/sql/trees/QdbSqlSortDefs.h"

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

void CompleteSortDef(TQdbSortDef& Def, int16_t TableLevel) {
  // Cleared first, so that a definition can be completed again for another table level.
  Def.IsVarSize = false;
  for (int i = 0; i < Def.LevelCount(); ++i) {
    const int16_t type = Def.Level(i).ColumnType;
    if (LevelFeatures(TableLevel).VarSizeIndexKeys && (type == ctString || type == ctWideString)) Def.IsVarSize = true;
  }
  Def.FSize = CalcIndexItemSize(Def, TableLevel);
}
