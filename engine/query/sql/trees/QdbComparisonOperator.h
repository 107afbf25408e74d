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

#include <string>

// The operator as SQL writes it ("<unknown op>" for those it has no text for).
std::u16string ComparisonSqlText(TQdbComparisonOperator Op);
// The operator in the engine's filter notation.
std::u16string ComparisonEasyText(TQdbComparisonOperator Op);
// The operator that holds exactly when Op does not; tcoNone where there is none.
TQdbComparisonOperator NegateComparison(TQdbComparisonOperator Op);
// The operator that holds when the operands change places; tcoNone where there is none.
TQdbComparisonOperator SwapComparison(TQdbComparisonOperator Op);
