#include "engine/query/sql/trees/QdbSqlSortDefs.h"

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbSortDef.h"

void CompleteSortDef(TQdbSortDef& Def, int16_t TableLevel) {
  Def.IsVarSize = false;
  for (int i = 0; i < Def.LevelCount(); ++i) {
    const int16_t type = Def.Level(i).ColumnType;
    if (TableLevel >= 6 && (type == ctString || type == ctWideString)) Def.IsVarSize = true;
  }
  Def.FSize = CalcIndexItemSize(Def, TableLevel);
}
