#include "engine/query/sql/trees/QdbSqlCondition.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/query/language/QplContext.h"
#include "engine/query/sql/trees/QdbSqlCalculation.h"
#include "engine/query/sql/trees/QdbSqlFunction.h"
#include "engine/query/sql/parsing/QdbSqlParser.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/values/QdbStringType.h"

namespace {

struct TRatedColumn {
  TQdbSqlAccessor* Accessor;
  int16_t FieldNo;
};

TRatedColumn ColumnOf(const TQdbExpression& Expression) {
  const auto& factor = static_cast<const TQdbSimpleFactor&>(*Expression.FirstFactor());
  return TRatedColumn{factor.Accessor(), static_cast<int16_t>(factor.FieldNo())};
}

// The literal start of a LIKE pattern: up to the first "%" or "_" not after the escape
// character, which itself is not copied.
std::u16string LikePrefix(std::u16string_view Pattern, char16_t Escape) {
  std::u16string prefix;
  for (size_t i = 0; i < Pattern.size(); ++i) {
    if (Escape != 0 && Pattern[i] == Escape && i + 1 < Pattern.size()) {
      prefix += Pattern[++i];
      continue;
    }
    if (Pattern[i] == u'%' || Pattern[i] == u'_') break;
    prefix += Pattern[i];
  }
  return prefix;
}

// A LIKE pattern restricts a key range only with a literal start. A constant pattern (a
// literal, or a parameter whose value is set) is looked at now, so that a pattern that
// starts with a wildcard gives no range at all.
bool LikeHasPrefix(TQdbExpression& Pattern, char16_t Escape) {
  if (!Pattern.IsConstant()) return true;
  try {
    TQdbDataValue value;
    Pattern.Calculate(value);
    const TQdbDataType* type = Pattern.DataType();
    return !type->IsNull(value) && !LikePrefix(type->GetWideString(value), Escape).empty();
  } catch (const EQdbEngine&) {
    return false;  // a parameter without a value yet
  }
}

std::unique_ptr<TQdbExpression> LikeBound(TFunctionId Id, const TQdbExpression& Pattern,
                                          char16_t Escape, TQdbSqlContext& Context) {
  auto function = std::make_unique<TSqlStdFunction>(Id);
  function->AddArgument(Pattern.Clone());
  function->AddArgument(TQdbExpression::CreateLiteral(std::u16string(Escape != 0 ? 1 : 0, Escape),
                                                      ctWideString));
  auto factor = std::make_unique<TQdbSimpleFactor>();
  factor->SetSqlFunction(std::move(function));
  auto bound = TQdbExpression::CreateFactor(std::move(factor));
  bound->Prepare(Context, {});
  return bound;
}

struct TRatingWork {
  TQdbSqlContext& Context;
  std::vector<TQdbTableRating>& Ratings;

  void Record(const TRatedColumn& Column, TQdbComparisonOperator Op, TQdbExpression& Value,
              char16_t Escape) {
    int16_t rating;
    switch (Op) {
      case tcoEqual: case tcoEqualNull: rating = kEqualityRating; break;
      case tcoLessOrEqual: case tcoGreaterOrEqual: rating = 2; break;
      case tcoLess: case tcoGreater: rating = 1; break;
      case tcoLike: rating = LikeHasPrefix(Value, Escape) ? 3 : 0; break;
      default: rating = 0; break;
    }
    if (rating == 0 || Column.Accessor == nullptr) return;
    const bool both = Op == tcoEqual || Op == tcoEqualNull || Op == tcoLike;
    const bool lower = both || Op == tcoGreater || Op == tcoGreaterOrEqual;
    const bool upper = both || Op == tcoLess || Op == tcoLessOrEqual;
    const TQdbRltnIdx joined = Value.IsColumnName() ? ColumnOf(Value).Accessor->RltnIdx() : 0;
    auto row = std::find_if(Ratings.begin(), Ratings.end(), [&](const TQdbTableRating& r) {
      return r.RltnIdx == Column.Accessor->RltnIdx();
    });
    if (row == Ratings.end()) return;
    auto bound = [&](bool Lower) {
      return Op == tcoLike ? LikeBound(Lower ? sftLikeLower : sftLikeUpper, Value, Escape, Context)
                           : Value.Clone();
    };
    auto entry = std::find_if(row->FieldRatings.begin(), row->FieldRatings.end(),
                              [&](const TQdbFieldRating& r) {
                                return r.FieldNo == Column.FieldNo && r.JoinedRltnIdx == joined;
                              });
    if (entry != row->FieldRatings.end()) {
      const bool closes = (lower && !entry->LowerBound) || (upper && !entry->UpperBound);
      if (closes) {
        entry->Rating = 3;
        if (lower && !entry->LowerBound) entry->LowerBound = bound(true);
        if (upper && !entry->UpperBound) entry->UpperBound = bound(false);
        return;
      }
      if (entry->Rating >= rating) return;
    } else {
      entry = row->FieldRatings.insert(row->FieldRatings.end(), TQdbFieldRating{});
    }
    entry->FieldNo = Column.FieldNo;
    entry->JoinedRltnIdx = joined;
    entry->Rating = rating;
    entry->IsFixed = false;
    entry->LowerBound = lower ? bound(true) : nullptr;
    entry->UpperBound = upper ? bound(false) : nullptr;
  }

  void Rate(TQdbBooleanFactor& Factor) {
    if (Factor.IsBracket()) {
      if (!Factor.IsNot()) CalculateFieldRatings(*Factor.SearchCondition(), Context, Ratings);
      return;
    }
    TQdbExpression* left = Factor.ExpressionLeft();
    TQdbExpression* right = Factor.ExpressionRight();
    if (left == nullptr || right == nullptr) return;
    const TQdbComparisonOperator op =
        Factor.IsNot() ? NegateComparison(Factor.ComparisonOperator()) : Factor.ComparisonOperator();
    if (left->IsColumnName() && right->IsConstant()) {
      if (Factor.ComparisonOperator() == tcoBetween) {
        TQdbExpression* lowerBound = Factor.ExpressionRightEx();
        if (Factor.IsNot() || lowerBound == nullptr || !lowerBound->IsConstant()) return;
        Record(ColumnOf(*left), tcoGreaterOrEqual, *lowerBound, 0);
        Record(ColumnOf(*left), tcoLessOrEqual, *right, 0);
      } else {
        Record(ColumnOf(*left), op, *right, Factor.LikeEscapeChar());
      }
    } else if (right->IsColumnName() && left->IsConstant()) {
      Record(ColumnOf(*right), SwapComparison(op), *left, 0);
    } else if (left->IsColumnName() && right->IsColumnName()) {
      Record(ColumnOf(*left), op, *right, 0);
      Record(ColumnOf(*right), SwapComparison(op), *left, 0);
    }
  }
};

bool CanIndexColumnType(int16_t ColumnType) {
  return ColumnType != ctMemo && ColumnType != ctBlob && ColumnType != ctRelation &&
         ColumnType != ctWideMemo;
}

// Ratings of a definition's levels, weighted 100, 50, 25 ... up to the first level without
// one; a descending first level reads the index in reverse. A column repeated at a later
// level restricts nothing its first level did not: it adds nothing.
int Score(const TQdbSortDef& Def, const std::vector<TQdbFieldRating>& Ratings, bool& Reverse) {
  Reverse = false;
  int score = 0;
  int weight = 100;
  for (int i = 0; i < Def.LevelCount(); ++i) {
    const TQdbSortItem& level = Def.Level(i);
    auto entry = std::find_if(Ratings.begin(), Ratings.end(),
                              [&](const TQdbFieldRating& r) { return r.FieldNo == level.ColumnNo; });
    if (entry == Ratings.end()) break;
    if (i == 0) Reverse = level.Descending;
    else if (level.Descending && !Reverse) return 0;
    bool repeated = false;
    for (int j = 0; j < i && !repeated; ++j) repeated = Def.Level(j).ColumnNo == level.ColumnNo;
    if (!repeated) score += entry->Rating * weight;
    weight /= 2;
  }
  return score;
}

// The highest score any index can reach for the ratings (merged: one per column): their
// positive ratings, best first, under the falling weights of the levels.
int HighestScore(const std::vector<TQdbFieldRating>& Ratings) {
  std::vector<int16_t> ratings;
  for (const TQdbFieldRating& r : Ratings)
    if (r.FieldNo != 0 && r.Rating > 0) ratings.push_back(r.Rating);
  std::sort(ratings.begin(), ratings.end(), std::greater<>());
  int score = 0;
  int weight = 100;
  for (const int16_t rating : ratings) {
    score += rating * weight;
    weight /= 2;
  }
  return score;
}

std::unique_ptr<TQdbExpression> LimitLiteral(const TQdbDataType* Type, bool Maximum) {
  TQdbDataValue value;
  if (Maximum) Type->GetMaximum(value);
  else Type->GetMinimum(value);
  return TQdbExpression::CreateLiteral(value, Type);
}

}  // namespace

void CalculateFieldRatings(TQdbSearchCondition& SearchCondition, TQdbSqlContext& Context,
                           std::vector<TQdbTableRating>& TableRatings) {
  if (SearchCondition.SearchCondition() != nullptr) return;  // OR: nothing restricts alone
  TRatingWork work{Context, TableRatings};
  for (TQdbBooleanTerm* term = SearchCondition.BooleanTerm(); term != nullptr;
       term = term->BooleanTerm())
    work.Rate(*term->BooleanFactor());
}

std::unique_ptr<TQdbSortDef> IdealIndexDef(TQdbSqlAccessor& Accessor, std::vector<TQdbFieldRating>& FieldRatings,
                                           int& IdealScore) {
  IdealScore = 0;
  if (FieldRatings.empty()) return nullptr;
  // One entry per column: the better rating survives in the later place.
  for (size_t j = 0; j < FieldRatings.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      if (FieldRatings[i].FieldNo == 0 || FieldRatings[i].FieldNo != FieldRatings[j].FieldNo)
        continue;
      if (FieldRatings[i].Rating > FieldRatings[j].Rating) std::swap(FieldRatings[i], FieldRatings[j]);
      FieldRatings[i] = TQdbFieldRating{};
    }
  }
  std::stable_sort(FieldRatings.begin(), FieldRatings.end(),
                   [](const TQdbFieldRating& a, const TQdbFieldRating& b) { return a.Rating > b.Rating; });
  auto ideal = std::make_unique<TQdbSortDef>(u"");
  for (size_t i = 0; i < FieldRatings.size() && ideal->LevelCount() < 2; ++i) {
    if (FieldRatings[i].Rating <= 0) break;
    const TQdbDataType* type = Accessor.GetFieldType(FieldRatings[i].FieldNo);
    if (!CanIndexColumnType(type->ColumnType())) continue;
    ideal->AddLevel(TQdbSortItem{static_cast<uint8_t>(type->ColumnType()), FieldRatings[i].FieldNo,
                                 static_cast<int16_t>(type->GetDataSize()), false});
  }
  bool reverse = false;
  IdealScore = Score(*ideal, FieldRatings, reverse);
  return ideal;
}

int16_t FindBestIndex(TQdbSqlEnvironment& Environment, TQdbSqlAccessor& Accessor,
                      std::vector<TQdbFieldRating>& FieldRatings, bool& IndexReverse, bool MayCreate) {
  IndexReverse = false;
  int idealScore = 0;
  std::unique_ptr<TQdbSortDef> ideal = IdealIndexDef(Accessor, FieldRatings, idealScore);
  if (!ideal) return -1;
  bool reverse = false;
  int best = idealScore / 2;
  int16_t bestNo = -1;
  // Reading an index's definition opens its file: once an index scores what no index can
  // pass, the later ones are left closed (a later one wins only with a higher score).
  const int reachable = HighestScore(FieldRatings);
  for (int16_t no = 0; no <= Environment.LastIndexNo(Accessor.RltnIdx()) && best < reachable; ++no) {
    const TQdbSortDef* def = Environment.GetIndexDef(Accessor.RltnIdx(), no);
    if (def == nullptr || def->IsCalculated) continue;
    const int score = Score(*def, FieldRatings, reverse);
    if (score > best) {
      best = score;
      bestNo = no;
      IndexReverse = reverse;
    }
  }
  if (bestNo >= 0 || idealScore <= 0 || !MayCreate) return bestNo;
  IndexReverse = false;
  return Environment.CreateTemporaryIndex(Accessor.RltnIdx(), std::move(ideal));
}

TQdbIndexBounds CalculateIndexBounds(TQdbSqlAccessor& Accessor, const TQdbSortDef& SortDef,
                                     const std::vector<TQdbFieldRating>& FieldRatings) {
  TQdbIndexBounds bounds;
  // The items of an index run in the order of their whole keys: a level may be bounded only
  // while every level before it is fixed to one value. After the first level that is not,
  // the levels run over all their values, or rows of the range would fall outside it.
  bool open = false;
  for (int i = 0; i < SortDef.LevelCount(); ++i) {
    const TQdbSortItem& level = SortDef.Level(i);
    auto entry = std::find_if(FieldRatings.begin(), FieldRatings.end(),
                              [&](const TQdbFieldRating& r) { return r.FieldNo == level.ColumnNo; });
    const bool rated = !open && entry != FieldRatings.end();
    const TQdbExpression* lower = rated ? entry->LowerBound.get() : nullptr;
    const TQdbExpression* upper = rated ? entry->UpperBound.get() : nullptr;
    open = open || !rated || entry->Rating != kEqualityRating;
    // An equality bounds both ends by copies of its one value.
    if (!open && lower != nullptr && upper != nullptr) bounds.FixedLevels = i + 1;
    if (level.Descending) std::swap(lower, upper);
    const TQdbDataType* type = Accessor.GetFieldType(level.ColumnNo);
    // The lowest key value starts an ascending level; a descending one starts at the highest.
    bounds.Expressions.push_back(lower ? lower->Clone() : LimitLiteral(type, level.Descending));
    bounds.Expressions.push_back(upper ? upper->Clone() : LimitLiteral(type, !level.Descending));
  }
  return bounds;
}

namespace {

// The bytes of a whole-number column type; 0 for other types.
int WholeNumberBytes(int16_t ColumnType) {
  switch (ColumnType) {
    case ctByte: return 1;
    case ctInt16: return 2;
    case ctLongInt: case ctRecordId: return 4;
    case ctInt64: return 8;
    default: return 0;
  }
}

// Every value of Source is a value of Column, unchanged (an unsigned byte only into a byte
// or a wider signed type).
bool HoldsExactly(const TQdbDataType* Column, const TQdbDataType* Source) {
  if (Column == nullptr || Source == nullptr) return false;
  const int column = WholeNumberBytes(Column->ColumnType());
  const int source = WholeNumberBytes(Source->ColumnType());
  if (column == 0 || source == 0 || source > column) return false;
  return Column->ColumnType() != ctByte || Source->ColumnType() == ctByte;
}

// Whether two texts hold the very same characters. Two wide texts (the common case: a wide
// column bounded by a wide value) compare in place; with an 8-bit text among them the two
// compare as wide copies, the 8-bit one read through its code page.
bool SameCharacters(const TQdbDataType* TypeA, const TQdbDataValue& A, const TQdbDataType* TypeB,
                    const TQdbDataValue& B) {
  const auto* wideA = dynamic_cast<const TQdbWideStringType*>(TypeA);
  const auto* wideB = dynamic_cast<const TQdbWideStringType*>(TypeB);
  if (wideA == nullptr || wideB == nullptr) return TypeA->GetWideString(A) == TypeB->GetWideString(B);
  const int32_t length = wideA->GetLength(A);
  return length == wideB->GetLength(B) &&
         (length == 0 || std::memcmp(wideA->GetCharPtr(A), wideB->GetCharPtr(B),
                                     static_cast<size_t>(length) * sizeof(char16_t)) == 0);
}

// Value := the bound's value as the column's type; the type's limit without a bound. When
// Exact is given, *Exact := whether Value is the bound's value unchanged: not null, and neither
// cut nor altered by the conversion (a text of the very same characters, a whole number the
// column holds). A caller that only wants the value (a probe per outer row) leaves the check
// out.
void BoundValue(const std::vector<std::unique_ptr<TQdbExpression>>& Expressions, size_t Entry, bool Start,
                const TQdbDataType* ColumnType, TQdbDataValue& Value, bool* Exact) {
  if (Entry >= Expressions.size() || !Expressions[Entry]) {
    if (Start) ColumnType->GetMinimum(Value);
    else ColumnType->GetMaximum(Value);
    if (Exact != nullptr) *Exact = false;
    return;
  }
  TQdbExpression& bound = *Expressions[Entry];
  TQdbDataValue calculated;
  bound.Calculate(calculated);
  const TQdbDataType* type = bound.DataType();
  TQdbDataType::Convert(calculated, Value, type, ColumnType, true);
  if (Exact == nullptr) return;
  if (type->IsNull(calculated) || ColumnType->IsNull(Value))
    *Exact = false;
  else if (IsStringColumnType(type->ColumnType()) && IsStringColumnType(ColumnType->ColumnType()))
    *Exact = SameCharacters(ColumnType, Value, type, calculated);
  else
    // A whole number of a wider type is exact when the column holds it: the conversion wraps
    // the others.
    *Exact = HoldsExactly(ColumnType, type) ||
             (WholeNumberBytes(type->ColumnType()) != 0 && WholeNumberBytes(ColumnType->ColumnType()) != 0 &&
              ColumnType->GetInteger(Value) == type->GetInteger(calculated));
}

}  // namespace

void CalculateIndexInfo(TQdbSqlEnvironment& Environment, TQdbSqlAccessor& Accessor,
                        int16_t IndexNo, bool IndexReverse, int32_t RecNo,
                        const std::vector<std::unique_ptr<TQdbExpression>>& Expressions,
                        std::span<uint8_t> IndexInfo) {
  const TQdbSortDef* def = Environment.GetIndexDef(Accessor.RltnIdx(), IndexNo);
  if (def == nullptr) throw EQdbEngine(kNonCriticalEngineError);
  const bool start = (RecNo == 1) != IndexReverse;
  std::vector<TQdbDataValue> values(static_cast<size_t>(def->LevelCount()));
  for (int i = 0; i < def->LevelCount(); ++i)
    BoundValue(Expressions, static_cast<size_t>(2 * i + (start ? 0 : 1)), start,
               Accessor.GetFieldType(def->Level(i).ColumnNo), values[static_cast<size_t>(i)], nullptr);
  Environment.CalcIndexInfo(Accessor.RltnIdx(), IndexNo, values, RecNo, IndexInfo);
}

void CalculateRangeValues(TQdbSqlAccessor& Accessor, const TQdbSortDef& Def, const TQdbIndexBounds& Bounds,
                          std::vector<TQdbDataValue>& Starts, std::vector<TQdbDataValue>& Ends,
                          TQdbIndexRangeFacts* Facts) {
  const int levels = Def.LevelCount();
  const bool allFixed = Bounds.FixedLevels >= levels;
  Starts.assign(static_cast<size_t>(levels), TQdbDataValue{});
  Ends.assign(allFixed ? 0 : static_cast<size_t>(levels), TQdbDataValue{});
  bool startExact = false;
  bool endExact = false;
  bool* const startCheck = Facts != nullptr ? &startExact : nullptr;
  bool* const endCheck = Facts != nullptr ? &endExact : nullptr;
  for (int i = 0; i < levels; ++i) {
    const size_t level = static_cast<size_t>(i);
    const TQdbDataType* type = Accessor.GetFieldType(Def.Level(i).ColumnNo);
    BoundValue(Bounds.Expressions, 2 * level, true, type, Starts[level], startCheck);
    if (i < Bounds.FixedLevels) {
      if (Facts != nullptr) {
        Facts->FixedKnown = Facts->FixedKnown && !type->IsNull(Starts[level]);
        Facts->BoundsExact = Facts->BoundsExact && startExact;
      }
      if (!allFixed) Ends[level] = Starts[level];
    } else {
      BoundValue(Bounds.Expressions, 2 * level + 1, false, type, Ends[level], endCheck);
      if (Facts != nullptr && i == Bounds.FixedLevels)
        Facts->BoundsExact = Facts->BoundsExact && startExact && endExact;
    }
  }
}

TQdbIndexRangeFacts CalculateIndexRange(TQdbSqlEnvironment& Environment, TQdbSqlAccessor& Accessor,
                                        int16_t IndexNo, const TQdbIndexBounds& Bounds, std::span<uint8_t> First,
                                        std::span<uint8_t> Last) {
  const TQdbSortDef* def = Environment.GetIndexDef(Accessor.RltnIdx(), IndexNo);
  if (def == nullptr) throw EQdbEngine(kNonCriticalEngineError);
  std::vector<TQdbDataValue> starts, ends;
  TQdbIndexRangeFacts facts;
  CalculateRangeValues(Accessor, *def, Bounds, starts, ends, &facts);
  if (ends.empty()) {
    Environment.CalcIndexInfos(Accessor.RltnIdx(), IndexNo, starts, 1, First, kIndexRangeEndRecNo, Last);
  } else {
    Environment.CalcIndexInfo(Accessor.RltnIdx(), IndexNo, starts, 1, First);
    Environment.CalcIndexInfo(Accessor.RltnIdx(), IndexNo, ends, kIndexRangeEndRecNo, Last);
  }
  return facts;
}

namespace {

// The column of a column-name expression; nullptr accessor for others.
TRatedColumn ColumnOrNone(const TQdbExpression* Expression) {
  if (Expression == nullptr || !Expression->IsColumnName()) return {nullptr, 0};
  return ColumnOf(*Expression);
}

}  // namespace

namespace {

// The very same constant operand: one parameter (the same variable) or one literal of the same
// type and text, written with the same sign.
bool SameSimpleOperand(const TQdbExpression& A, const TQdbExpression& B) {
  if (!A.IsSimpleOperand() || !B.IsSimpleOperand() || !A.IsSyntacticallyEqual(B)) return false;
  const auto& a = static_cast<const TQdbSimpleFactor&>(*A.FirstFactor());
  const auto& b = static_cast<const TQdbSimpleFactor&>(*B.FirstFactor());
  if (a.IsParam()) return b.IsParam() && a.Variable() != nullptr && a.Variable() == b.Variable();
  return a.IsLiteral() && b.IsLiteral() && a.DataType() == b.DataType() && A.DataType() == B.DataType() &&
         a.LiteralValue() == b.LiteralValue();
}

// What a chain of ANDed comparisons needs of a range to hold on every item of it.
struct TRangeCover {
  TQdbSqlAccessor& Accessor;
  const TQdbSortDef& Def;
  const TQdbIndexBounds& Bounds;
  // A factor holds only with the bounds' values unchanged.
  bool ByBounds = false;

  const TQdbExpression* Bound(int Level, bool Start) const {
    const size_t entry = size_t(2 * Level + (Start ? 0 : 1));
    return entry < Bounds.Expressions.size() ? Bounds.Expressions[entry].get() : nullptr;
  }

  // An equality of a column of Accessor's relation that a fixed level holds with the very
  // column of another relation that the level's start expression reads, both of whole-number
  // types whose values the level's column holds exactly.
  bool CoveredByJoin(const TQdbBooleanFactor& Factor, int Fixed) const {
    if (Factor.ComparisonOperator() != tcoEqual) return false;
    TRatedColumn own = ColumnOrNone(Factor.ExpressionLeft());
    TRatedColumn other = ColumnOrNone(Factor.ExpressionRight());
    if (own.Accessor == nullptr || other.Accessor == nullptr) return false;
    if (own.Accessor->RltnIdx() != Accessor.RltnIdx()) std::swap(own, other);
    if (own.Accessor->RltnIdx() != Accessor.RltnIdx() || other.Accessor->RltnIdx() == Accessor.RltnIdx())
      return false;
    for (int i = 0; i < Fixed; ++i) {
      if (Def.Level(i).ColumnNo != own.FieldNo) continue;
      const TQdbExpression* bound = Bound(i, true);
      const TRatedColumn read = ColumnOrNone(bound);
      if (read.Accessor != nullptr && read.Accessor->RltnIdx() == other.Accessor->RltnIdx() &&
          read.FieldNo == other.FieldNo && HoldsExactly(Accessor.GetFieldType(own.FieldNo), bound->DataType()) &&
          HoldsExactly(Accessor.GetFieldType(own.FieldNo), other.Accessor->GetFieldType(other.FieldNo)))
        return true;
    }
    return false;
  }

  // The level of Level's column whose keys order the column's values as the column compares
  // them, with null keys before every value: a wide text of the whole column under its
  // collation on an ascending level, or a plain whole number (a record id holds its null as
  // zero, amid its values) on a level of either direction.
  static bool KeysCompareAsColumn(const TQdbSortItem& Level, const TQdbDataType& Column) {
    if (!LevelFeatures(Column.Level()).KeyFieldImages || Level.ColumnType != Column.ColumnType() ||
        Level.Size != Column.GetDataSize())
      return false;
    if (Column.ColumnType() == ctWideString) return !Level.Descending;
    return Column.ColumnType() != ctRecordId && WholeNumberBytes(Column.ColumnType()) != 0;
  }

  // "Column >= Operand", "Column <= Operand" or "Column = Operand" of a wide-text or
  // whole-number column of Accessor's relation and a parameter or literal (of text for a
  // text column) that the level bounds with the same operand (KeysCompareAsColumn). The
  // level is a fixed one or the first after them (the later ones run over all their keys);
  // an equality needs a fixed level. Whether the bound is the operand's value unchanged (a
  // whole number the column holds, not 2.5 nor a text) is asked of every range
  // (TQdbIndexRangeFacts::BoundsExact).
  bool CoveredByBound(const TQdbExpression* Left, TQdbComparisonOperator Op, const TQdbExpression* Right,
                      int Fixed) {
    if (Op != tcoEqual && Op != tcoGreaterOrEqual && Op != tcoLessOrEqual) return false;
    const TRatedColumn own = ColumnOrNone(Left);
    if (own.Accessor == nullptr || own.Accessor->RltnIdx() != Accessor.RltnIdx() || Right == nullptr ||
        !Right->IsSimpleOperand() || Right->DataType() == nullptr)
      return false;
    const TQdbDataType* column = Accessor.GetFieldType(own.FieldNo);
    if (column == nullptr || Left->DataType() != column || !column->CanCompareTo(Right->DataType()) ||
        (column->ColumnType() == ctWideString && !IsStringColumnType(Right->DataType()->ColumnType())))
      return false;
    for (int i = 0; i <= Fixed && i < Def.LevelCount(); ++i) {
      const TQdbSortItem& level = Def.Level(i);
      if (level.ColumnNo != own.FieldNo || !KeysCompareAsColumn(level, *column)) continue;
      const bool fixed = i < Fixed;
      if (Op == tcoEqual && !fixed) continue;
      // A fixed level's start expression gives both of its ends; a descending level starts
      // at its upper bound.
      const bool start = fixed || (Op == tcoGreaterOrEqual) != level.Descending;
      const TQdbExpression* bound = Bound(i, start);
      if (bound != nullptr && SameSimpleOperand(*bound, *Right)) return ByBounds = true;
    }
    return false;
  }

  // A comparison, or "Column BETWEEN Low AND High" as "Column >= Low AND Column <= High".
  bool CoveredByBounds(const TQdbBooleanFactor& Factor, int Fixed) {
    const TQdbExpression* left = Factor.ExpressionLeft();
    if (Factor.ComparisonOperator() == tcoBetween)
      return CoveredByBound(left, tcoGreaterOrEqual, Factor.ExpressionRightEx(), Fixed) &&
             CoveredByBound(left, tcoLessOrEqual, Factor.ExpressionRight(), Fixed);
    return Factor.ExpressionRightEx() == nullptr &&
           CoveredByBound(left, Factor.ComparisonOperator(), Factor.ExpressionRight(), Fixed);
  }

  // Every factor of the chain (brackets of chains within) is covered.
  bool Covers(TQdbSearchCondition& Condition, int Fixed) {
    if (Condition.SearchCondition() != nullptr || Condition.BooleanTerm() == nullptr) return false;
    for (TQdbBooleanTerm* term = Condition.BooleanTerm(); term != nullptr; term = term->BooleanTerm()) {
      const TQdbBooleanFactor* factor = term->BooleanFactor();
      // Exactly the plain comparison: factors of derived kinds evaluate in their own ways.
      if (factor == nullptr || typeid(*factor) != typeid(TQdbBooleanFactor) || factor->IsNot()) return false;
      if (factor->IsBracket()) {
        if (!Covers(*factor->SearchCondition(), Fixed)) return false;
        continue;
      }
      if (factor->ValueSet() != nullptr ||
          !(CoveredByJoin(*factor, Fixed) || CoveredByBounds(*factor, Fixed)))
        return false;
    }
    return true;
  }
};

}  // namespace

TQdbRangeCover RangeCoversCondition(TQdbSearchCondition& Condition, TQdbSqlEnvironment& Environment,
                                    TQdbSqlAccessor& Accessor, int16_t IndexNo, const TQdbIndexBounds& Bounds) {
  const TQdbSortDef* def = Environment.GetIndexDef(Accessor.RltnIdx(), IndexNo);
  if (def == nullptr || def->IsCalculated) return TQdbRangeCover::None;
  TRangeCover cover{Accessor, *def, Bounds};
  if (!cover.Covers(Condition, std::min(Bounds.FixedLevels, def->LevelCount()))) return TQdbRangeCover::None;
  return cover.ByBounds ? TQdbRangeCover::ByExactBounds : TQdbRangeCover::ByKeys;
}

// ----- TQdbSqlCondition -----

TQdbSqlCondition::TQdbSqlCondition(std::u16string Source, TQdbSqlBinding& Binding,
                                   TQplEvalContext& Context, TQplCompileEnvironment& Environment)
    : TQdbContextCondition(std::move(Source), Context, Environment), FBinding(&Binding) {}

TQdbSqlCondition::~TQdbSqlCondition() = default;

std::unique_ptr<TQdbCondition> TQdbSqlCondition::Clone() const {
  auto copy = std::make_unique<TQdbSqlCondition>(FSource, *FBinding, *FContext, *FEnvironment);
  copy->FVariables = FVariables;
  if (FSearchCondition) copy->FSearchCondition = FSearchCondition->Clone();
  return copy;
}

void TQdbSqlCondition::Prepare(TQdbPrepareOptions Options) {
  FSearchCondition.reset();
  if (FSource.empty()) return;
  TQdbSqlEnvironment& sql = Sql();
  std::unique_ptr<TQdbSearchCondition> condition;
  try {
    TSqlParser parser;
    parser.SetAllowLocalFormats(Options[tpoLocalFormats]);
    parser.SetStatementText(FSource);
    condition = parser.ParseCondition(sql.Catalog());
  } catch (const ESqlParser& e) {
    throw EQdbEngine(TQdbEngineCode::ExpressionSyntaxError, e.Message());
  }
  condition->Optimize();
  TQdbInitNodesVisitor visitor(FVariables);
  condition->TraverseDepthFirst(visitor);
  condition->Prepare(sql.Context(), Options);
  FSearchCondition = std::move(condition);
}

bool TQdbSqlCondition::Evaluate(TQdbRltnIdxSet& RltnIdxs) {
  if (FSource.empty()) {
    RltnIdxSetClear(RltnIdxs);
    return true;
  }
  if (!FSearchCondition)
    throw EQdbEngine(TQdbEngineCode::InvalidSearchCondition, std::u16string_view(FSource));
  return FSearchCondition->Evaluate(RltnIdxs);
}

TQdbIndexNo TQdbSqlCondition::FindBestIndexAndBounds(TQdbRltnIdx RltnIdx,
                                                     std::span<uint8_t> RangeLowerBound,
                                                     std::span<uint8_t> RangeUpperBound) {
  if (!FSearchCondition) return -1;
  TQdbSqlEnvironment& sql = Sql();
  std::vector<TQdbTableRating> ratings(1);
  ratings[0].RltnIdx = RltnIdx;
  CalculateFieldRatings(*FSearchCondition, sql.Context(), ratings);
  std::vector<TQdbFieldRating>& fields = ratings[0].FieldRatings;
  if (fields.empty()) return -1;
  // The rated column's accessor is the relation's.
  TQdbSqlAccessor* accessor = nullptr;
  for (TQdbBooleanTerm* term = FSearchCondition->BooleanTerm(); term && !accessor; term = term->BooleanTerm()) {
    struct TFind : TQdbSyntaxNodeVisitor {
      TQdbRltnIdx RltnIdx;
      TQdbSqlAccessor* Found = nullptr;
      bool PerformOperation(TQdbSyntaxNode& Node) override {
        TQdbSimpleFactor* factor = Node.AsSimpleFactor();
        if (factor && factor->Accessor() && factor->Accessor()->RltnIdx() == RltnIdx)
          Found = factor->Accessor();
        return true;
      }
    } find;
    find.RltnIdx = RltnIdx;
    term->BooleanFactor()->TraverseDepthFirst(find);
    accessor = find.Found;
  }
  if (accessor == nullptr) return -1;
  bool reverse = false;
  const int16_t indexNo = FindBestIndex(sql, *accessor, fields, reverse);
  if (indexNo < 0) return -1;
  const TQdbSortDef* def = sql.GetIndexDef(RltnIdx, indexNo);
  if (def == nullptr) return -1;
  // The range is read forwards: the start expressions give the first item, the ends the last.
  CalculateIndexRange(sql, *accessor, indexNo, CalculateIndexBounds(*accessor, *def, fields),
                      RangeLowerBound, RangeUpperBound);
  return indexNo;
}
