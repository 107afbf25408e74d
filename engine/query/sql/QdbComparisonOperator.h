#pragma once
// The comparison operators of search conditions, in their stored order (one byte each). The
// condition trees give them their texts, negations and evaluation; the SQL scanner names
// them in SQL words.
#include <cstdint>

enum TQdbComparisonOperator : uint8_t {
  tcoNone,
  tcoIsNull,
  tcoIsNotNull,
  tcoEqual,
  tcoEqualNull,  // equal, or both values NULL
  tcoUnequal,
  tcoLess,
  tcoLessOrEqual,
  tcoGreater,
  tcoGreaterOrEqual,
  tcoIn,
  tcoBetween,
  tcoLike,
  tcoHas,
  tcoContains,
  tcoFullTextRank,
  tcoExists
};
