#pragma once
// A condition whose source is one SQL search condition: SQL check constraints, cursor
// filters and locate conditions, the WHERE condition of updates. It is bound to a session's
// (or cursor's) evaluation context and compile environment. Besides evaluating, it
// chooses the index through which a relation is best read for it and the key range of that
// index, from ratings of how well its comparisons restrict each column.
#include <memory>
#include <string>
#include <vector>

#include "engine/query/language/QplDatabase.h"
#include "engine/query/sql/trees/QdbSearchCondition.h"

class TQdbSortDef;
class TQdbSqlVariableList;

// How well the comparisons of a condition restrict one column: 4 equality, 3 closed range
// or LIKE prefix, 2 one side including the bound, 1 one side excluding it.
inline constexpr int16_t kEqualityRating = 4;
struct TQdbFieldRating {
  int16_t FieldNo = 0;        // 0: dropped by merging
  TQdbRltnIdx JoinedRltnIdx = 0;  // the relation of a column compared with, else 0
  int16_t Rating = 0;
  bool IsFixed = false;
  std::unique_ptr<TQdbExpression> LowerBound;
  std::unique_ptr<TQdbExpression> UpperBound;
};

struct TQdbTableRating {
  TQdbRltnIdx RltnIdx = 0;
  std::vector<TQdbFieldRating> FieldRatings;
};

// Rates the comparisons of a condition without OR for the relations of TableRatings.
void CalculateFieldRatings(TQdbSearchCondition& SearchCondition, TQdbSqlContext& Context,
                           std::vector<TQdbTableRating>& TableRatings);
// The definition of the index that would serve the ratings best (at most two levels, the
// best rated columns an index can hold) and its score, which an existing index must pass
// half of to serve instead; nullptr without ratings. The ratings are merged (one per column)
// and sorted best first.
std::unique_ptr<TQdbSortDef> IdealIndexDef(TQdbSqlAccessor& Accessor, std::vector<TQdbFieldRating>& FieldRatings,
                                           int& IdealScore);
// The index that serves the ratings best (-1 when none helps), with its reverse flag; a
// temporary index when none exists, MayCreate is set and the environment creates them.
int16_t FindBestIndex(TQdbSqlEnvironment& Environment, TQdbSqlAccessor& Accessor,
                      std::vector<TQdbFieldRating>& FieldRatings, bool& IndexReverse, bool MayCreate = true);
// The ends of a range of an index: two expressions per level, its start and its end (nullptr:
// the type's lowest or highest key). The first FixedLevels levels are fixed to one value:
// their start expression gives both ends.
struct TQdbIndexBounds {
  std::vector<std::unique_ptr<TQdbExpression>> Expressions;
  int FixedLevels = 0;
};
// The bounds of the definition's levels. Only the levels up to the first one not fixed to a
// single value are bounded; the later ones run from their lowest to their highest key.
TQdbIndexBounds CalculateIndexBounds(TQdbSqlAccessor& Accessor, const TQdbSortDef& SortDef,
                                     const std::vector<TQdbFieldRating>& FieldRatings);
// The record number that stands for the end of an index range (1 for its start).
inline constexpr int32_t kIndexRangeEndRecNo = 2147483647;
// The index item of one end of a range of index IndexNo, from the expressions that
// CalculateIndexBounds gave: read forwards, record number 1 takes the start expressions and
// kIndexRangeEndRecNo the ends; read in reverse the other way round. Each value is
// converted to its column's type; a level without an expression takes the type's minimum
// or maximum. EQdbEngine NonCritical when the index cannot be opened.
void CalculateIndexInfo(TQdbSqlEnvironment& Environment, TQdbSqlAccessor& Accessor,
                        int16_t IndexNo, bool IndexReverse, int32_t RecNo,
                        const std::vector<std::unique_ptr<TQdbExpression>>& Expressions,
                        std::span<uint8_t> IndexInfo);
// What the range's computation found of its bound values.
struct TQdbIndexRangeFacts {
  // Every fixed level's value is not null.
  bool FixedKnown = true;
  // Every bound of the fixed levels and of the first level after them is its expression's
  // value unchanged: not null, neither cut nor altered by the conversion to the column's type
  // (a text of the very same characters, a whole number the column holds).
  bool BoundsExact = true;
};
// Both items of the range read forwards (First with record number 1, Last with
// kIndexRangeEndRecNo), as CalculateIndexInfo makes them; a fixed level's expression is
// computed once for both ends.
TQdbIndexRangeFacts CalculateIndexRange(TQdbSqlEnvironment& Environment, TQdbSqlAccessor& Accessor,
                                        int16_t IndexNo, const TQdbIndexBounds& Bounds, std::span<uint8_t> First,
                                        std::span<uint8_t> Last);
// The level values of both ends of the range Bounds give for the levels of Def, each
// converted to its column's type, as CalculateIndexRange makes its items of them: Ends is
// empty when every level is fixed (the starts give both ends). Facts, when given (starting
// from its defaults), receives what the computation found of the bound values; without it the
// checks are left out.
void CalculateRangeValues(TQdbSqlAccessor& Accessor, const TQdbSortDef& Def, const TQdbIndexBounds& Bounds,
                          std::vector<TQdbDataValue>& Starts, std::vector<TQdbDataValue>& Ends,
                          TQdbIndexRangeFacts* Facts);
// Whether every item of that range meets Condition, so that testing it on the range's
// records can be left out. Condition is a chain of ANDed comparisons (brackets of such chains
// within; no OR, no NOT), each one either
//   - an equality of a column of Accessor's relation that a fixed level holds with the very
//     column of another relation that the level's start expression reads, both of
//     whole-number types whose values the level's column holds exactly: it holds by the keys
//     alone while the fixed levels' values are not null (ByKeys);
//   - "column >= operand", "column <= operand", "column = operand" (an equality on a fixed
//     level) or "column BETWEEN low AND high" of a column of Accessor's relation, the column
//     on the left, and the parameters or literals that bound a level of the whole column, a
//     fixed one or the first after them, in a table whose keys hold the columns' images with
//     null keys before every value: a wide text (of text operands, compared under the
//     column's collation, by which an ascending level orders its keys) or a plain whole
//     number (on a level of either direction; a record id, whose null is zero, amid its
//     values, is not one). It holds while the bounds are exact
//     (TQdbIndexRangeFacts::BoundsExact): a null bound, or one the column cannot hold
//     unchanged, makes a range that the comparison does not describe (ByExactBounds).
//     "<" and ">" are never covered: the range holds the bound itself.
enum class TQdbRangeCover : uint8_t { None, ByKeys, ByExactBounds };
TQdbRangeCover RangeCoversCondition(TQdbSearchCondition& Condition, TQdbSqlEnvironment& Environment,
                                    TQdbSqlAccessor& Accessor, int16_t IndexNo, const TQdbIndexBounds& Bounds);

class TQdbSqlCondition : public TQdbContextCondition {
public:
  // Binding, context and environment are not owned and must outlive the condition.
  TQdbSqlCondition(std::u16string Source, TQdbSqlBinding& Binding, TQplEvalContext& Context,
                   TQplCompileEnvironment& Environment);
  ~TQdbSqlCondition() override;

  TQdbSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  // Where its parameters are found (not owned); none by default.
  void SetVariables(TQdbSqlVariableList* Variables) { FVariables = Variables; }

  TQdbExpressionSyntax GetSyntax() const override { return tesQarnuSQL; }
  // The copy keeps a copy of the prepared tree.
  std::unique_ptr<TQdbCondition> Clone() const override;
  using TQdbContextCondition::Prepare;
  // Parses (a syntax error becomes EQdbEngine ExpressionSyntaxError with the parser's
  // message), optimizes and prepares the condition; an empty source is always true. The text
  // may go on after the condition: parsing stops at the first token that cannot continue it.
  void Prepare(TQdbPrepareOptions Options) override;
  void Unprepare() override { FSearchCondition.reset(); }
  using TQdbContextCondition::Evaluate;
  // EQdbEngine InvalidSearchCondition when the condition was not prepared.
  bool Evaluate(TQdbRltnIdxSet& RltnIdxs) override;
  TQdbIndexNo FindBestIndexAndBounds(TQdbRltnIdx RltnIdx, std::span<uint8_t> RangeLowerBound,
                                     std::span<uint8_t> RangeUpperBound) override;

private:
  TQdbSqlEnvironment& Sql() const { return FBinding->SqlEnvironment(*FContext, *FEnvironment); }

  TQdbSqlBinding* FBinding;
  TQdbSqlVariableList* FVariables = nullptr;
  std::unique_ptr<TQdbSearchCondition> FSearchCondition;
};
