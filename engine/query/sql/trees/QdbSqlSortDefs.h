#pragma once
// Sort definitions that SQL execution builds level by level (index choices, result orders):
// completed as a relation completes the definitions it parses.
#include <cstdint>

class TQdbSortDef;

// Text levels make the key variable-sized from table level 6 on; the item size follows from
// the levels.
void CompleteSortDef(TQdbSortDef& Def, int16_t TableLevel);
