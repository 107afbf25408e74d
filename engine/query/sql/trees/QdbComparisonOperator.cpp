/*
 * Looks up the texts, the negation and the mirrored form of a comparison operator in one constant
 * table. The operator's numeric value is the row number, so the rows have to stay in the order of
 * the enum.
 */
#include "engine/query/sql/trees/QdbComparisonOperator.h"

#include <array>

namespace {

// Counts on tcoExists being the last enumerator; an operator added behind it would fall outside
// the table.
constexpr size_t kOperatorCount = tcoExists + 1;

struct TOperatorInfo {
  const char16_t* SqlText;
  const char16_t* EasyText;
  // For tcoLess the negation is tcoGreaterOrEqual (not a < b is a >= b), but the swapped form is
  // tcoGreater (a < b is b > a).
  TQdbComparisonOperator Negation;
  TQdbComparisonOperator Swapped;
};

constexpr const char16_t* kUnknown = u"<unknown op>";

// A forgotten row would not stop compilation: the last entry would be zero-filled, with null text
// pointers from which no string can be built.
constexpr std::array<TOperatorInfo, kOperatorCount> kOperators{{
    {kUnknown, kUnknown, tcoNone, tcoNone},                    // tcoNone
    {u"IS NULL", kUnknown, tcoIsNotNull, tcoNone},             // tcoIsNull
    {u"IS NOT NULL", kUnknown, tcoIsNull, tcoNone},            // tcoIsNotNull
    {u"=", u"=", tcoUnequal, tcoEqual},                        // tcoEqual
    {kUnknown, kUnknown, tcoNone, tcoEqualNull},               // tcoEqualNull
    {u"<>", u"<>", tcoEqual, tcoUnequal},                      // tcoUnequal
    {u"<", u"<", tcoGreaterOrEqual, tcoGreater},               // tcoLess
    {u"<=", u"<=", tcoGreater, tcoGreaterOrEqual},             // tcoLessOrEqual
    {u">", u">", tcoLessOrEqual, tcoLess},                     // tcoGreater
    {u">=", u">=", tcoLess, tcoLessOrEqual},                   // tcoGreaterOrEqual
    {u"IN", u"IN", tcoNone, tcoNone},                          // tcoIn
    {u"BETWEEN", u"BETWEEN", tcoNone, tcoNone},                // tcoBetween
    {u"LIKE", u"LIKE", tcoNone, tcoNone},                      // tcoLike
    {u"HAS", u"HAS", tcoNone, tcoNone},                        // tcoHas
    {u"CONTAINS", u"CONTAINS", tcoNone, tcoNone},              // tcoContains
    {u"FULLTEXTRANK", u"FULLTEXTRANK", tcoNone, tcoNone},      // tcoFullTextRank
    {kUnknown, kUnknown, tcoNone, tcoNone},                    // tcoExists
}};

const TOperatorInfo& Info(TQdbComparisonOperator Op) {
  // A value beyond the table is answered like tcoNone instead of reading past the end.
  return kOperators[Op < kOperatorCount ? Op : tcoNone];
}

}  // namespace

std::u16string ComparisonSqlText(TQdbComparisonOperator Op) { return Info(Op).SqlText; }
std::u16string ComparisonEasyText(TQdbComparisonOperator Op) { return Info(Op).EasyText; }
TQdbComparisonOperator NegateComparison(TQdbComparisonOperator Op) { return Info(Op).Negation; }
TQdbComparisonOperator SwapComparison(TQdbComparisonOperator Op) { return Info(Op).Swapped; }
