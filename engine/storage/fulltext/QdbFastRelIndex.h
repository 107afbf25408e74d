#pragma once
// The fast form of a relation table's system index, which the full-text search over a
// relation column reads. A relation table (the link table of a relation column) holds rows
// {column 1: record id of a table record, column 2: word id} as two 4-byte links, and
// optionally a 16-bit mask in column 3. Its two system indexes lead with one link each; the
// fast form adds as level 2 the other link's record number in the relation that link names
// (key column type 25), and with a mask the mask column as level 3. Searching the fast index
// of column 2 by a word id thus gives the numbers of the records holding the word without
// reading a row.
#include <cstdint>
#include <memory>

#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/support/QdbEngineResult.h"

class TQdbRelation;
class TQdbSortDef;

// The key column type of a level holding a linked record's number.
inline constexpr uint8_t kLinkedRecordNoLevel = 25;
// The relation table column holding the mask.
inline constexpr int16_t kRelationMaskColumn = 3;

// Whether the relation table has the 16-bit mask column.
bool HasRelationMaskColumn(TQdbRelation& relationTable);

// Whether def is the fast form of system index linkNo (1 or 2), with the mask level when
// withMask is set.
bool IsFastRelIndexDef(const TQdbSortDef& def, int16_t linkNo, bool withMask);

// Gives index IndexNo of the relation table, which must be system index 1 or 2 (else error 13
// with the index name is recorded), the fast form and rebuilds it from the rows: only emptied
// and refilled when it has the form already. With a mask the table needs the mask column
// (else error 13). Success, or the failure (NonCritical when the table recorded it).
TQdbEngineResult CreateFastRelIndex(TQdbRelation& relationTable, TQdbIndexNo indexNo, bool withMask);
