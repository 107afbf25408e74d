/*
 * Prepares, simplifies, prints and evaluates SQL conditions held as OR chains of AND chains of
 * comparison nodes. Prepare comes before evaluation, because comparing values needs the operand
 * types that it settles and checks. DoEvaluate then descends from the OR chain through the AND
 * chains to the single nodes, and truth and relation set travel back through the reference
 * parameters. A node tries a compiled form of itself first and walks its operand tree where that
 * gives no answer. The compiled form is kept between rows, so a change of operands or operator has
 * to drop it. Optimize and DeleteFactor reshape the chains by moving owned nodes, which ends the
 * life of the nodes they replace.
 */
#include "engine/query/sql/trees/QdbSearchCondition.h"

#include <typeinfo>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "engine/query/sql/trees/QdbNumberComparison.h"

namespace {

// Unknown stays unknown, so NOT over a comparison with NULL does not turn into true.
TQdbTruth Negated(TQdbTruth Truth) {
  if (Truth == trTrue) return trFalse;
  if (Truth == trFalse) return trTrue;
  return trUnknown;
}

bool IsStringType(const TQdbDataType* Type) {
  return dynamic_cast<const TQdbStringType*>(Type) != nullptr;
}

bool IsNullType(const TQdbDataType* Type) { return Type->ColumnType() == ctNull; }

// The NULL literal's type passes against any other type; CompareValues later decides such a pair
// without comparing the values.
bool Comparable(const TQdbDataType* A, const TQdbDataType* B) {
  return IsNullType(A) || IsNullType(B) || TQdbDataType::CanCompare(A, B);
}

// CheckOperandTypes demands string operands on both sides for these operators, where the others
// need just a comparable pair.
bool IsTextOperator(TQdbComparisonOperator Op) {
  return Op == tcoLike || Op == tcoHas || Op == tcoContains;
}

[[noreturn]] void RaiseNotText(const TQdbDataType* Type) {
  throw EQdbEngine(TQdbEngineCode::TypeMismatch, Type->GetSqlName() + u"-> String");
}

// Works on its own copy of the text: a%b_ comes back as a*b?.
std::u16string ReplaceJokers(std::u16string Text) {
  for (char16_t& ch : Text) {
    if (ch == u'%') ch = u'*';
    else if (ch == u'_') ch = u'?';
  }
  return Text;
}

}  // namespace

// ----- TQdbBooleanFactor -----

TQdbBooleanFactor::TQdbBooleanFactor() = default;
// Defined here and not in the class body, because destroying the compiled comparison needs the
// complete TQdbNumberComparison, which the header only declares.
TQdbBooleanFactor::~TQdbBooleanFactor() = default;

// FCompiled and FCompileTried are not in this list, so they start at their defaults and the copy
// shares no compiled state with its source. Members are initialized in declaration order, which is
// why FExpressionLeft stands last.
TQdbBooleanFactor::TQdbBooleanFactor(const TQdbBooleanFactor& Source)
    : TQdbSyntaxNode(),
      FExpressionRight(Source.FExpressionRight ? Source.FExpressionRight->Clone() : nullptr),
      FExpressionRightEx(Source.FExpressionRightEx ? Source.FExpressionRightEx->Clone() : nullptr),
      FValueSet(Source.FValueSet ? Source.FValueSet->Clone() : nullptr),
      FSearchCondition(Source.FSearchCondition ? Source.FSearchCondition->Clone() : nullptr),
      FLeftValue(Source.FLeftValue),
      FRightValue(Source.FRightValue),
      FOptions(Source.FOptions),
      FIsNot(Source.FIsNot),
      FComparisonOperator(Source.FComparisonOperator),
      FLikeEscapeChar(Source.FLikeEscapeChar),
      FExpressionLeft(Source.FExpressionLeft ? Source.FExpressionLeft->Clone() : nullptr) {}

std::unique_ptr<TQdbBooleanFactor> TQdbBooleanFactor::CreateSearchCondition(
    std::unique_ptr<TQdbSearchCondition> SearchCondition, bool IsNot) {
  auto factor = std::make_unique<TQdbBooleanFactor>();
  factor->SetSearchCondition(std::move(SearchCondition));
  factor->SetIsNot(IsNot);
  return factor;
}

// Kept out of the class body because replacing the old condition destroys it, and
// TQdbSearchCondition is still incomplete there.
void TQdbBooleanFactor::SetSearchCondition(std::unique_ptr<TQdbSearchCondition> C) {
  FSearchCondition = std::move(C);
  ForgetCompiled();
}

std::unique_ptr<TQdbBooleanFactor> TQdbBooleanFactor::Clone() const {
  // The copy constructor is protected, so std::make_unique could not call it.
  return std::unique_ptr<TQdbBooleanFactor>(new TQdbBooleanFactor(*this));
}

// Both fields go together: an empty FCompiled with FCompileTried set means that the node does not
// compile, and the next evaluation would not try again.
void TQdbBooleanFactor::ForgetCompiled() {
  FCompiled.reset();
  FCompileTried = false;
}

// Unknown counts as not true here; callers that must tell false from unknown use DoEvaluate.
bool TQdbBooleanFactor::Evaluate(TQdbRltnIdxSet& RltnIdxs) {
  TQdbTruth result = trFalse;
  DoEvaluate(RltnIdxs, result);
  return result == trTrue;
}

// The type of Left is taken from the left operand, so Left has to be a value of that operand.
// Right brings its own type, as it may come from the right operand, the lower bound or a value-set
// item.
TQdbTruth TQdbBooleanFactor::CompareValues(const TQdbDataValue& Left, const TQdbDataValue& Right,
                                           const TQdbDataType* RightType,
                                           TQdbComparisonOperator Op) const {
  const TQdbDataType* leftType = FExpressionLeft->DataType();
  // A NULL operand (the NULL literal's type included) decides before the types are asked.
  const int c = leftType->IsNull(Left) || RightType->IsNull(Right)
                    ? cmpNull
                    : TQdbDataType::Compare(Left, Right, leftType, RightType, 0);
  // Compare may report cmpNull too, so both ways meet here. With NULL on either side the result is
  // unknown, except under tcoEqualNull, which answers true for two NULLs and false for one.
  if (c == cmpNull) {
    if (Op != tcoEqualNull) return trUnknown;
    const bool bothNull = leftType->IsNull(Left) && RightType->IsNull(Right);
    return bothNull ? trTrue : trFalse;
  }
  bool holds;
  // The range tests rely on cmpLess ordering below cmpEqual and cmpGreater above it, with cmpNull
  // already handled. For 3 against 5, c is cmpLess, so c <= cmpEqual holds and c >= cmpEqual does
  // not.
  switch (Op) {
    case tcoEqual: case tcoEqualNull: holds = c == cmpEqual; break;
    case tcoUnequal: holds = c != cmpEqual; break;
    case tcoLess: holds = c == cmpLess; break;
    case tcoLessOrEqual: case tcoBetween: holds = c <= cmpEqual; break;
    case tcoGreater: holds = c == cmpGreater; break;
    case tcoGreaterOrEqual: holds = c >= cmpEqual; break;
    default: holds = false; break;
  }
  return holds ? trTrue : trFalse;
}

// Compiles at most once until ForgetCompiled runs, so a node that does not compile costs one
// failed attempt and not one per row. A compiled form may still decline a row by returning false,
// and the tree then answers.
void TQdbBooleanFactor::DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) {
  if (!FCompileTried) {
    FCompiled = TQdbNumberComparison::Compile(*this);
    FCompileTried = true;
  }
  if (FCompiled && FCompiled->Evaluate(RltnIdxs, Result)) {
    // The negation is applied outside the compiled form, which is why SetIsNot can change FIsNot
    // without dropping FCompiled. EvaluateTree negates for itself, so the two paths must not be
    // combined.
    if (FIsNot) Result = Negated(Result);
    return;
  }
  EvaluateTree(RltnIdxs, Result);
}

TQdbSqlAccessor* TQdbBooleanFactor::BindImages() {
  // The nodes derived from this one evaluate otherwise.
  if (typeid(*this) != typeid(TQdbBooleanFactor)) return nullptr;
  // Image tests come before any DoEvaluate, so the node is compiled here if needed. ImageVerdict
  // and RejectsImage do not compile; without this call or an earlier evaluation they give no
  // verdict.
  if (!FCompileTried) {
    FCompiled = TQdbNumberComparison::Compile(*this);
    FCompileTried = true;
  }
  return FCompiled ? FCompiled->BindImages() : nullptr;
}

// An unknown truth becomes a definite false, negated or not: for a NULL comparison under NOT,
// Negated leaves unknown, which is not trTrue. The empty optional is kept for the case where the
// compiled node gives no answer.
std::optional<bool> TQdbBooleanFactor::ImageVerdict(const uint8_t* Record) {
  TQdbTruth truth = trFalse;
  if (!FCompiled || !FCompiled->EvaluateImage(Record, truth)) return std::nullopt;
  return (FIsNot ? Negated(truth) : truth) == trTrue;
}

bool TQdbBooleanFactor::RejectsImage(const uint8_t* Record) {
  // Asked of every record a one-comparison scan passes over: answered directly.
  TQdbTruth truth = trFalse;
  // False here means "not surely rejected": without a compiled answer the record has to go through
  // ordinary evaluation.
  if (!FCompiled || !FCompiled->EvaluateImage(Record, truth)) return false;
  // Unknown rejects just as false does, since neither lets Evaluate return true.
  return (FIsNot ? Negated(truth) : truth) != trTrue;
}

// The order of the branches matters. A bracket has no operands of its own, so it must be caught
// before FExpressionLeft is read, and LIKE must be caught before the general two-operand
// comparison, since CompareValues answers false for it.
void TQdbBooleanFactor::EvaluateTree(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) {
  if (FSearchCondition) {
    FSearchCondition->DoEvaluate(RltnIdxs, Result);
  } else if (IsFullText()) {
    // Full-text nodes are evaluated by the full-text predicate that derives from this one.
    return;
  } else if (FComparisonOperator == tcoLike && FExpressionRight) {
    Result = EvaluateLike(RltnIdxs);
  } else if (FExpressionRight && FComparisonOperator != tcoBetween && FComparisonOperator != tcoHas) {
    // A comparison of two values reads a column of the current record, or a literal, where it
    // lies: no copy of either per row.
    RltnIdxSetClear(RltnIdxs);
    // FLeftValue and FRightValue serve as separate buffers for operands without a value in place.
    // With one buffer for both, calculating the right value would overwrite the left one while it
    // is still referenced.
    const TQdbDataValue& left = OperandValue(*FExpressionLeft, FLeftValue, RltnIdxs);
    const TQdbDataValue& right = OperandValue(*FExpressionRight, FRightValue, RltnIdxs);
    Result = CompareValues(left, right, FExpressionRight->DataType(), FComparisonOperator);
  } else {
    // Clearing first keeps relations of an earlier row out of the result; all operands below are
    // then calculated against the same set.
    RltnIdxSetClear(RltnIdxs);
    FLeftValue = TQdbDataValue{};
    FExpressionLeft->Calculate(FLeftValue, RltnIdxs);
    const TQdbDataType* leftType = FExpressionLeft->DataType();
    if (FExpressionRight) {
      FRightValue = TQdbDataValue{};
      FExpressionRight->Calculate(FRightValue, RltnIdxs);
      const TQdbDataType* rightType = FExpressionRight->DataType();
      if (FComparisonOperator == tcoBetween) {
        // x <= high AND x >= low as three-valued logic: an unknown side (a NULL bound) still
        // lets the other side make the whole false.
        Result = CompareValues(FLeftValue, FRightValue, rightType, tcoLessOrEqual);
        // A false upper test settles the AND, so the lower bound is not calculated. With x = 5, a
        // NULL upper bound gives unknown and the lower bound is still needed: 9 makes the whole
        // false, 1 leaves it unknown.
        if (Result != trFalse) {
          FRightValue = TQdbDataValue{};
          FExpressionRightEx->Calculate(FRightValue, RltnIdxs);
          const TQdbTruth low = CompareValues(FLeftValue, FRightValue, FExpressionRightEx->DataType(), tcoGreaterOrEqual);
          // A true lower test must not overwrite Result, which may be unknown from the upper
          // bound; unknown AND true is unknown.
          if (low != trTrue) Result = low;
          FRightValue = TQdbDataValue{};
        }
      } else {  // tcoHas
        // NULL is read as empty text, so this operator gives true or false and not unknown. An
        // empty right text is found in any left text, because find returns position 0 for it.
        const std::u16string left = leftType->IsNull(FLeftValue) ? std::u16string() : leftType->GetWideString(FLeftValue);
        const std::u16string right =
            rightType->IsNull(FRightValue) ? std::u16string() : rightType->GetWideString(FRightValue);
        Result = left.find(right) != std::u16string::npos ? trTrue : trFalse;
      }
    } else if (FValueSet) {
      // x = item1 OR x = item2 ...: true at the first equal item, else unknown when some
      // comparison was (a NULL item or a NULL x), else false.
      Result = trFalse;
      // 3 IN (1, NULL) gives false, then unknown, and ends unknown, so NOT IN is unknown as well.
      // 3 IN (NULL, 3) goes on past the unknown and ends true. An empty set leaves the initial
      // false.
      for (int i = 0; i < FValueSet->ExpressionCount(); ++i) {
        TQdbExpression& item = FValueSet->Expressions(i);
        // The item's own ResultValue is the buffer, so FLeftValue stays intact for the next item.
        item.ResultValue = TQdbDataValue{};
        item.Calculate(item.ResultValue, RltnIdxs);
        const TQdbTruth equal = CompareValues(FLeftValue, item.ResultValue, item.DataType(), tcoEqual);
        if (equal == trTrue) {
          Result = trTrue;
          break;
        }
        if (equal == trUnknown) Result = trUnknown;
      }
    } else if (FComparisonOperator == tcoIsNull) {
      // The NULL tests ask the type directly and so never yield unknown, unlike a comparison with
      // NULL.
      Result = leftType->IsNull(FLeftValue) ? trTrue : trFalse;
    } else if (FComparisonOperator == tcoIsNotNull) {
      Result = leftType->IsNull(FLeftValue) ? trFalse : trTrue;
    } else {
      Result = trFalse;
    }
  }
  // One negation serves the bracket and all the comparisons above; the full-text branch has
  // already returned without reaching it.
  if (FIsNot) Result = Negated(Result);
}

// The returned reference points either into the operand's storage or into Value, so it must be
// used before either changes. Value is reset first so that Calculate does not start from the
// previous row's content.
const TQdbDataValue& TQdbBooleanFactor::OperandValue(TQdbExpression& Operand, TQdbDataValue& Value,
                                                     TQdbRltnIdxSet& RltnIdxs) {
  if (const TQdbDataValue* inPlace = Operand.ValueInPlace(RltnIdxs)) return *inPlace;
  Value = TQdbDataValue{};
  Operand.Calculate(Value, RltnIdxs);
  return Value;
}

TQdbTruth TQdbBooleanFactor::EvaluateLike(TQdbRltnIdxSet& RltnIdxs) {
  RltnIdxSetClear(RltnIdxs);
  // Each row tests its text where it lies (a column of the current record, the pattern
  // literal): no copy of either per row.
  const TQdbDataValue& text = OperandValue(*FExpressionLeft, FLeftValue, RltnIdxs);
  const TQdbDataValue& pattern = OperandValue(*FExpressionRight, FRightValue, RltnIdxs);
  const TQdbDataType* textType = FExpressionLeft->DataType();
  const TQdbDataType* patternType = FExpressionRight->DataType();
  // A NULL text or pattern makes the match unknown, as every comparison with NULL.
  if (textType->IsNull(text) || patternType->IsNull(pattern)) return trUnknown;
  // The cast relies on preparation: CheckOperandTypes refuses LIKE on a left operand that is not a
  // string, and ApplyJokers switches to LIKE just for string operands.
  return static_cast<const TQdbStringType*>(textType)->Matches(text, pattern, patternType, u'%', u'_',
                                                                FLikeEscapeChar)
             ? trTrue
             : trFalse;
}

// Works in two rounds. Operands that are not simple are prepared first, as their types stand on
// their own; a simple operand is then given one of them as reference expression and prepared after
// that. Preparing a simple operand in the first round would leave it without that reference.
void TQdbBooleanFactor::PrepareOperands(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                        const TCheckForOuterReferenceEvent& OuterReference) {
  TQdbExpression* left = FExpressionLeft.get();
  TQdbExpression* right = FExpressionRight.get();
  TQdbExpression* lower = FExpressionRightEx.get();
  auto simple = [](const TQdbExpression* e) { return e != nullptr && e->IsSimpleOperand(); };
  for (TQdbExpression* e : {left, right, lower})
    if (e != nullptr && !simple(e)) e->Prepare(Context, Options, OuterReference);
  // A pattern is not converted to a column that holds no text: such a left operand is
  // refused as what it is before the pattern would be read as a number or date.
  if (left != nullptr && !simple(left) && IsTextOperator(FComparisonOperator) &&
      left->DataType() != nullptr && !IsStringType(left->DataType()))
    RaiseNotText(left->DataType());
  // The left operand is the reference for both bounds and for the simple items of a value set, so
  // in x IN (1, 2) each simple item refers to x before it is prepared.
  if (left != nullptr && !simple(left)) {
    for (TQdbExpression* e : {right, lower})
      if (simple(e)) e->FirstFactor()->SetReferenceExpression(*left);
    if (FValueSet) {
      for (int i = 0; i < FValueSet->ExpressionCount(); ++i) {
        TQdbExpression& item = FValueSet->Expressions(i);
        if (simple(&item)) item.FirstFactor()->SetReferenceExpression(*left);
        item.Prepare(Context, Options, OuterReference);
      }
    }
  }
  // The mirrored case, as in 5 < x, where the simple operand stands on the left and takes its
  // reference from the right.
  if (right != nullptr && !simple(right)) {
    for (TQdbExpression* e : {left, lower})
      if (simple(e)) e->FirstFactor()->SetReferenceExpression(*right);
  }
  for (TQdbExpression* e : {left, right, lower})
    if (simple(e)) e->Prepare(Context, Options, OuterReference);
  if (FValueSet) FValueSet->Prepare(Context, Options, OuterReference);
}

// Runs after PrepareOperands, which settles the types. An operand still without a type is refused
// with its own SQL text, so the code below can use the types of existing operands without testing
// them again.
void TQdbBooleanFactor::CheckOperandTypes() const {
  for (const TQdbExpression* e :
       {FExpressionLeft.get(), FExpressionRight.get(), FExpressionRightEx.get()})
    if (e != nullptr && e->DataType() == nullptr)
      throw EQdbEngine(TQdbEngineCode::TypeNotKnown, e->SqlText());
  const TQdbDataType* left = FExpressionLeft ? FExpressionLeft->DataType() : nullptr;
  const TQdbDataType* right = FExpressionRight ? FExpressionRight->DataType() : nullptr;
  // Text operators return early: two string operands suffice, and the general comparability test
  // is not applied to them.
  if (IsTextOperator(FComparisonOperator)) {
    for (const TQdbDataType* type : {left, right})
      if (type != nullptr && !IsStringType(type)) RaiseNotText(type);
    return;
  }
  // A node without a left operand has nothing to compare the others with.
  if (left == nullptr) return;
  // The message reads from the right type to the left one; the left operand is the side the others
  // have to fit.
  if (right != nullptr && !Comparable(left, right))
    throw EQdbEngine(TQdbEngineCode::TypeMismatch,
                     right->GetSqlName() + u"->" + left->GetSqlName());
  if (FExpressionRightEx) {
    const TQdbDataType* lower = FExpressionRightEx->DataType();
    if (!Comparable(left, lower))
      throw EQdbEngine(TQdbEngineCode::TypeMismatch,
                       lower->GetSqlName() + u"->" + left->GetSqlName());
  }
}

// Turns an equality with a trailing star into a pattern match: Name = 'Mei*' becomes Name LIKE
// 'Mei%'. It runs last in Prepare because it asks for the left operand's type. FIsNot is
// untouched, so a negated equality becomes a negated LIKE.
void TQdbBooleanFactor::ApplyJokers(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                    const TCheckForOuterReferenceEvent& OuterReference) {
  if (!Options[tpoUseJokers] || FComparisonOperator != tcoEqual || !FExpressionLeft ||
      !FExpressionRight || !IsStringType(FExpressionLeft->DataType()) ||
      !FExpressionRight->IsLiteral())
    return;
  auto* literal = static_cast<TQdbSimpleFactor*>(FExpressionRight->FirstFactor());
  std::u16string text = literal->ColumnNameOrLiteral();
  // The empty test has to come first, as back() on an empty string is undefined.
  if (text.empty() || text.back() != u'*') return;
  text.back() = u'%';
  literal->SetLiteralValue(std::move(text), literal->DataType());
  // The literal's text has changed since PrepareOperands, so it is prepared once more.
  FExpressionRight->Prepare(Context, Options, OuterReference);
  // The field is set directly without ForgetCompiled: Prepare has already dropped the compiled
  // form, and nothing compiles between there and here.
  FComparisonOperator = tcoLike;
}

// A bracket hands everything to its nested condition and keeps no options itself. For a
// comparison, the old compiled form goes first, since it was built from the operands as they were
// before this preparation.
void TQdbBooleanFactor::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                const TCheckForOuterReferenceEvent& OuterReference) {
  if (FSearchCondition) {
    FSearchCondition->Prepare(Context, Options, OuterReference);
    return;
  }
  FOptions = Options;
  ForgetCompiled();
  PrepareOperands(Context, Options, OuterReference);
  CheckOperandTypes();
  ApplyJokers(Context, Options, OuterReference);
}

void TQdbBooleanFactor::Normalize() {
  if (FSearchCondition) FSearchCondition->Optimize();
}

void TQdbBooleanFactor::ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) {
  for (TQdbExpression* e :
       {FExpressionLeft.get(), FExpressionRight.get(), FExpressionRightEx.get()})
    if (e != nullptr) e->ReplaceAlias(Alias, InternalName);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(Alias, InternalName);
}

void TQdbBooleanFactor::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  for (TQdbExpression* e :
       {FExpressionLeft.get(), FExpressionRight.get(), FExpressionRightEx.get()})
    if (e != nullptr) e->TraverseDepthFirst(Visitor);
  if (FValueSet) FValueSet->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
}

// A nested condition is put in parentheses, so an OR inside it keeps its grouping among the ANDs
// around it.
std::u16string TQdbBooleanFactor::SqlText() const {
  std::u16string text = FIsNot ? u"NOT " : u"";
  if (FSearchCondition) return text + u"(" + FSearchCondition->SqlText() + u")";
  const std::u16string left = FExpressionLeft ? FExpressionLeft->SqlText() : std::u16string();
  if (FValueSet) return text + left + u" IN " + FValueSet->SqlText();
  if (!FExpressionRight) return text + left + u" " + ComparisonSqlText(FComparisonOperator);
  // The bounds print in the reverse of their storage: x BETWEEN 1 AND 9 has 1 in
  // FExpressionRightEx and 9 in FExpressionRight.
  if (FComparisonOperator == tcoBetween)
    return text + left + u" BETWEEN " + FExpressionRightEx->SqlText() + u" AND " +
           FExpressionRight->SqlText();
  text += left + u" " + ComparisonSqlText(FComparisonOperator) + u" " + FExpressionRight->SqlText();
  if (FComparisonOperator == tcoLike && FLikeEscapeChar != 0)
    text += u" ESCAPE " + SqlQuoted(std::u16string(1, FLikeEscapeChar));
  return text;
}

// Writes a test against NULL as a truth test: x = NULL becomes NOT x, and x <> NULL becomes x.
// Other operators have no such form and raise an error. The right side is examined first, so it
// decides when both sides are NULL.
std::u16string TQdbBooleanFactor::ComparisonEasyTextWithNulls(const std::u16string& Left,
                                                              const std::u16string& Right) const {
  // An operand without text that is not a string (a parameter) stands for NULL.
  auto isNull = [](const TQdbExpression& e, const std::u16string& text) {
    // The type test keeps an empty string literal apart from NULL: its text may be empty too, but
    // its type is a string type.
    return text.empty() && (e.DataType() == nullptr || !IsStringColumnType(e.DataType()->ColumnType()));
  };
  const std::u16string op = ComparisonEasyText(FComparisonOperator);
  if (isNull(*FExpressionRight, Right)) {
    if (FComparisonOperator == tcoEqual) return u"NOT " + Left;
    if (FComparisonOperator == tcoUnequal) return Left;
    throw EQdbEngine(TQdbEngineCode::TypeMismatch, u"NULL " + op + u" " + Left);
  }
  if (isNull(*FExpressionLeft, Left)) {
    if (FComparisonOperator == tcoEqual) return u"NOT " + Right;
    if (FComparisonOperator == tcoUnequal) return Right;
    throw EQdbEngine(TQdbEngineCode::TypeMismatch, Right + u" " + op + u" NULL");
  }
  return Left + u" " + op + u" " + Right;
}

std::u16string TQdbBooleanFactor::EasyText() const {
  std::u16string text = FIsNot ? u"NOT " : u"";
  if (FSearchCondition) return text + u"(" + FSearchCondition->EasyText() + u")";
  // Tested before any operand is printed, because the output for this operator is fixed.
  if (FComparisonOperator == tcoExists) return text + u"Exists(1)";
  const std::u16string left = FExpressionLeft ? FExpressionLeft->QplText() : std::u16string();
  if (FValueSet) return text + left + u" in [" + FValueSet->EasyText() + u"]";
  // Operators with a notation of their own are written here. The rest go through the NULL-aware
  // comparison, or print just the left operand when there is no right one.
  switch (FComparisonOperator) {
    case tcoBetween:
      return text + left + u" VON " + FExpressionRightEx->QplText() + u" BIS " +
             FExpressionRight->QplText();
    case tcoLike:
      return text + left + u" LIKE " + ReplaceJokers(FExpressionRight->QplText());
    case tcoIsNull:
      return text + u"IsUndef(" + left + u")";
    case tcoIsNotNull:
      return text + u"NOT IsUndef (" + left + u")";
    default:
      if (!FExpressionRight) return text + left;
      return text + ComparisonEasyTextWithNulls(left, FExpressionRight->QplText());
  }
}

// ----- TQdbBooleanTerm -----

TQdbBooleanTerm::TQdbBooleanTerm(std::unique_ptr<TQdbBooleanFactor> Factor,
                                 std::unique_ptr<TQdbBooleanTerm> Term)
    : FBooleanFactor(std::move(Factor)), FBooleanTerm(std::move(Term)) {}

TQdbBooleanTerm::~TQdbBooleanTerm() = default;

TQdbBooleanTerm::TQdbBooleanTerm(const TQdbBooleanTerm& Source)
    : TQdbSyntaxNode(),
      FBooleanFactor(Source.FBooleanFactor ? Source.FBooleanFactor->Clone() : nullptr),
      FBooleanTerm(Source.FBooleanTerm ? Source.FBooleanTerm->Clone() : nullptr) {}

std::unique_ptr<TQdbBooleanTerm> TQdbBooleanTerm::Clone() const {
  return std::unique_ptr<TQdbBooleanTerm>(new TQdbBooleanTerm(*this));
}

int TQdbBooleanTerm::FactorCount() const {
  int count = 0;
  for (const TQdbBooleanTerm* t = this; t != nullptr; t = t->FBooleanTerm.get()) ++count;
  return count;
}

// No parentheses are needed between the nodes: an OR can occur only inside a bracket node, which
// prints its own. A node must be present, as it is used unchecked.
std::u16string TQdbBooleanTerm::SqlText() const {
  std::u16string text = FBooleanFactor->SqlText();
  return FBooleanTerm ? text + u" AND " + FBooleanTerm->SqlText() : text;
}

std::u16string TQdbBooleanTerm::EasyText() const {
  std::u16string text = FBooleanFactor->EasyText();
  return FBooleanTerm ? text + u" AND " + FBooleanTerm->EasyText() : text;
}

// Finds the node by address, not by content. True tells the owner that this link is empty and must
// be dropped; false covers both a removal that left nodes behind and a node that was not found.
bool TQdbBooleanTerm::DeleteFactor(const TQdbBooleanFactor& Factor) {
  if (FBooleanFactor.get() == &Factor) {
    if (!FBooleanTerm) {
      FBooleanFactor.reset();
      return true;
    }
    // The first link stays in place and takes over the content of the second, so pointers to the
    // chain's head remain valid. Deleting a from a AND b AND c leaves this link holding b,
    // followed by c. The local next keeps the second link alive until both of its members are
    // moved.
    std::unique_ptr<TQdbBooleanTerm> next = std::move(FBooleanTerm);
    FBooleanFactor = std::move(next->FBooleanFactor);
    FBooleanTerm = std::move(next->FBooleanTerm);
    return false;
  }
  // When the remaining chain reports itself empty, its link is freed here; this link still has its
  // own node, so the answer is false.
  if (FBooleanTerm && FBooleanTerm->DeleteFactor(Factor)) FBooleanTerm.reset();
  return false;
}

void TQdbBooleanTerm::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FBooleanFactor->TraverseDepthFirst(Visitor);
  if (FBooleanTerm) FBooleanTerm->TraverseDepthFirst(Visitor);
}

void TQdbBooleanTerm::ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) {
  FBooleanFactor->ReplaceAlias(Alias, InternalName);
  if (FBooleanTerm) FBooleanTerm->ReplaceAlias(Alias, InternalName);
}

void TQdbBooleanTerm::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                              const TCheckForOuterReferenceEvent& OuterReference) {
  TQdbNestingGuard guard;
  FBooleanFactor->Prepare(Context, Options, OuterReference);
  if (FBooleanTerm) FBooleanTerm->Prepare(Context, Options, OuterReference);
}

// Two passes: the first optimizes the nested conditions, which can shrink a bracket to one node,
// and the second lifts such single nodes into this chain. Lifting first would miss brackets that
// become single only through optimizing.
void TQdbBooleanTerm::Normalize() {
  for (TQdbBooleanTerm* t = this; t != nullptr; t = t->FBooleanTerm.get())
    t->FBooleanFactor->Normalize();
  for (TQdbBooleanTerm* t = this; t != nullptr; t = t->FBooleanTerm.get()) {
    TQdbBooleanFactor& bracket = *t->FBooleanFactor;
    if (!bracket.IsBracket()) continue;
    TQdbBooleanFactor* inner = bracket.SearchCondition()->SingleFactor();
    if (inner == nullptr) continue;
    std::unique_ptr<TQdbBooleanFactor> lifted =
        std::move(bracket.SearchCondition()->BooleanTerm()->FBooleanFactor);
    // The two negations combine as exclusive or: NOT (NOT a = b) becomes a = b, while NOT (a = b)
    // and (NOT a = b) both become NOT a = b.
    lifted->SetIsNot(lifted->IsNot() != bracket.IsNot());
    // This frees the bracket with its emptied condition, so the reference bracket is dead from
    // here on; the node had to be moved out and its negation set before.
    t->FBooleanFactor = std::move(lifted);
  }
}

// Three-valued AND. False ends the chain at once, but unknown does not, because a later false
// still makes the whole false.
void TQdbBooleanTerm::DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) {
  FBooleanFactor->DoEvaluate(RltnIdxs, Result);
  if (!FBooleanTerm || Result == trFalse) return;
  // The rest gets a set of its own, as a comparison clears the set it is given and would wipe out
  // the relations of the first node.
  TQdbRltnIdxSet rest;
  TQdbTruth restResult = trFalse;
  FBooleanTerm->DoEvaluate(rest, restResult);
  // A true rest leaves Result alone, so unknown AND true stays unknown, while true AND unknown
  // becomes unknown.
  if (restResult != trTrue) Result = restResult;
  // If the rest is false, it alone decided, and the relations of the first node are replaced.
  // Otherwise both sides contributed to the result and the sets are joined.
  if (restResult == trFalse)
    RltnIdxs = rest;
  else
    RltnIdxSetUnion(RltnIdxs, rest);
}

// CurrentIndex is shared by reference with the nested searches, so the count runs on through
// brackets. It rises only at full-text nodes: with Index 2, the first such node raises it to 1 and
// is passed over, and the second is returned.
TQdbBooleanFactor* TQdbBooleanTerm::GetFullTextSearchCondition(int Index, int& CurrentIndex) const {
  for (const TQdbBooleanTerm* t = this; t != nullptr; t = t->FBooleanTerm.get()) {
    TQdbBooleanFactor* factor = t->FBooleanFactor.get();
    if (factor->IsBracket()) {
      if (auto* found = factor->SearchCondition()->GetFullTextSearchCondition(Index, CurrentIndex))
        return found;
    } else if (factor->IsFullText() && ++CurrentIndex == Index) {
      return factor;
    }
  }
  return nullptr;
}

// ----- TQdbSearchCondition -----

TQdbSearchCondition::TQdbSearchCondition(std::unique_ptr<TQdbBooleanTerm> Term,
                                         std::unique_ptr<TQdbSearchCondition> Rest)
    : FBooleanTerm(std::move(Term)), FSearchCondition(std::move(Rest)) {}

TQdbSearchCondition::~TQdbSearchCondition() = default;

TQdbSearchCondition::TQdbSearchCondition(const TQdbSearchCondition& Source)
    : TQdbSyntaxNode(),
      FBooleanTerm(Source.FBooleanTerm ? Source.FBooleanTerm->Clone() : nullptr),
      FSearchCondition(Source.FSearchCondition ? Source.FSearchCondition->Clone() : nullptr) {}

std::unique_ptr<TQdbSearchCondition> TQdbSearchCondition::Clone() const {
  return std::unique_ptr<TQdbSearchCondition>(new TQdbSearchCondition(*this));
}

std::unique_ptr<TQdbSearchCondition> TQdbSearchCondition::CreateFactor(
    std::unique_ptr<TQdbBooleanFactor> Factor) {
  return std::make_unique<TQdbSearchCondition>(
      std::make_unique<TQdbBooleanTerm>(std::move(Factor)));
}

TQdbBooleanFactor* TQdbSearchCondition::SingleFactor() const {
  if (FSearchCondition || !FBooleanTerm || FBooleanTerm->BooleanTerm()) return nullptr;
  return FBooleanTerm->BooleanFactor();
}

// AND binds tighter than OR, so the branches need no parentheses: a = 1 AND b = 2 OR c = 3 reads
// back with the same grouping.
std::u16string TQdbSearchCondition::SqlText() const {
  std::u16string text = FBooleanTerm->SqlText();
  return FSearchCondition ? text + u" OR " + FSearchCondition->SqlText() : text;
}

std::u16string TQdbSearchCondition::EasyText() const {
  std::u16string text = FBooleanTerm->EasyText();
  return FSearchCondition ? text + u" OR " + FSearchCondition->EasyText() : text;
}

// Works like the deletion in an AND chain, one level up: a branch is dropped when its AND chain
// has become empty, and true means that no branch is left.
bool TQdbSearchCondition::DeleteFactor(const TQdbBooleanFactor& Factor) {
  if (FBooleanTerm->DeleteFactor(Factor)) {
    if (!FSearchCondition) {
      FBooleanTerm.reset();
      return true;
    }
    // The next branch moves into this object, so the caller's pointer to the condition stays valid
    // although its first branch is gone.
    std::unique_ptr<TQdbSearchCondition> next = std::move(FSearchCondition);
    FBooleanTerm = std::move(next->FBooleanTerm);
    FSearchCondition = std::move(next->FSearchCondition);
    return false;
  }
  if (FSearchCondition && FSearchCondition->DeleteFactor(Factor)) FSearchCondition.reset();
  return false;
}

// Both conditions are bracketed before they are joined, since a bare a OR b joined with c would
// read as a OR (b AND c). For a = 1 OR b = 2 and c = 3 the result is (a = 1 OR b = 2) AND (c = 3);
// Optimize can later lift the single node c = 3 out of its bracket.
std::unique_ptr<TQdbSearchCondition> TQdbSearchCondition::AppendFactor(
    std::unique_ptr<TQdbSearchCondition> This,
    std::unique_ptr<TQdbSearchCondition> SearchCondition) {
  auto second = std::make_unique<TQdbBooleanTerm>(
      TQdbBooleanFactor::CreateSearchCondition(std::move(SearchCondition), false));
  return std::make_unique<TQdbSearchCondition>(std::make_unique<TQdbBooleanTerm>(
      TQdbBooleanFactor::CreateSearchCondition(std::move(This), false), std::move(second)));
}

void TQdbSearchCondition::TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) {
  Visitor.PerformOperation(*this);
  FBooleanTerm->TraverseDepthFirst(Visitor);
  if (FSearchCondition) FSearchCondition->TraverseDepthFirst(Visitor);
}

// The count carries on from one OR branch to the next through CurrentIndex.
TQdbBooleanFactor* TQdbSearchCondition::GetFullTextSearchCondition(int Index,
                                                                   int& CurrentIndex) const {
  for (const TQdbSearchCondition* c = this; c != nullptr; c = c->FSearchCondition.get())
    if (auto* found = c->FBooleanTerm->GetFullTextSearchCondition(Index, CurrentIndex))
      return found;
  return nullptr;
}

void TQdbSearchCondition::ReplaceAlias(std::u16string_view Alias,
                                       std::u16string_view InternalName) {
  FBooleanTerm->ReplaceAlias(Alias, InternalName);
  if (FSearchCondition) FSearchCondition->ReplaceAlias(Alias, InternalName);
}

void TQdbSearchCondition::Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                                  const TCheckForOuterReferenceEvent& OuterReference) {
  TQdbNestingGuard guard;
  FBooleanTerm->Prepare(Context, Options, OuterReference);
  if (FSearchCondition) FSearchCondition->Prepare(Context, Options, OuterReference);
}

// Works from the inside out: the AND chain first, then the remaining branches, then this level.
// FoldNullEqual needs that order, because a bracketed (a IS NULL AND b IS NULL) in the second
// branch must already have been unwrapped to a plain AND chain.
void TQdbSearchCondition::Optimize() {
  TQdbNestingGuard guard;
  FBooleanTerm->Normalize();
  if (FSearchCondition) FSearchCondition->Optimize();
  TQdbBooleanFactor* single = SingleFactor();
  // Unwraps ((a OR b)) to a OR b. A negated bracket has to stay, as its NOT applies to the whole
  // nested condition.
  if (single != nullptr && single->IsBracket() && !single->IsNot() &&
      single->ExpressionLeft() == nullptr && single->ExpressionRight() == nullptr) {
    // The old term owns the bracket and so the nested condition. Holding it here keeps nested
    // alive until both members are moved out; otherwise the assignment to FBooleanTerm would free
    // it before FSearchCondition is read.
    std::unique_ptr<TQdbBooleanTerm> keep = std::move(FBooleanTerm);
    TQdbSearchCondition& nested = *single->SearchCondition();
    FBooleanTerm = std::move(nested.FBooleanTerm);
    FSearchCondition = std::move(nested.FSearchCondition);
  }
  FoldNullEqual();
}

// Accepts exactly two branches: first a single equality, then an AND chain of two IS NULL tests on
// the same two operands. Anything else, including the branches in the other order, is left as it
// stands.
void TQdbSearchCondition::FoldNullEqual() {
  if (!FBooleanTerm || FBooleanTerm->BooleanTerm() || !FSearchCondition ||
      FSearchCondition->FSearchCondition)
    return;
  TQdbBooleanFactor& equal = *FBooleanTerm->BooleanFactor();
  // NOT a <> b counts as a = b: negation swaps true and false and keeps unknown, so both give the
  // same truth.
  const bool isEqual = (equal.ComparisonOperator() == tcoEqual && !equal.IsNot()) ||
                       (equal.ComparisonOperator() == tcoUnequal && equal.IsNot());
  if (!isEqual || equal.IsBracket() || !equal.ExpressionLeft() || !equal.ExpressionRight())
    return;
  const TQdbBooleanTerm& nulls = *FSearchCondition->FBooleanTerm;
  if (nulls.FactorCount() != 2) return;
  const TQdbBooleanFactor& n1 = *nulls.BooleanFactor();
  const TQdbBooleanFactor& n2 = *nulls.BooleanTerm()->BooleanFactor();
  for (const TQdbBooleanFactor* n : {&n1, &n2})
    if (n->ComparisonOperator() != tcoIsNull || n->IsNot() || n->IsBracket() ||
        !n->ExpressionLeft())
      return;
  const TQdbExpression& a = *equal.ExpressionLeft();
  const TQdbExpression& b = *equal.ExpressionRight();
  const TQdbExpression& l1 = *n1.ExpressionLeft();
  const TQdbExpression& l2 = *n2.ExpressionLeft();
  // The NULL tests may name the operands in either order: a = b matches a IS NULL AND b IS NULL as
  // well as b IS NULL AND a IS NULL.
  const bool matches = (a.IsSyntacticallyEqual(l1) && b.IsSyntacticallyEqual(l2)) ||
                       (a.IsSyntacticallyEqual(l2) && b.IsSyntacticallyEqual(l1));
  if (!matches) return;
  equal.SetComparisonOperator(tcoEqualNull);
  // The equality may have been written as NOT a <> b; that negation is already accounted for in
  // the new operator and must not apply again.
  equal.SetIsNot(false);
  // This must come last, because nulls, n1, n2, l1 and l2 all refer into the branch freed here.
  FSearchCondition.reset();
}

// Three-valued OR, the mirror of the AND chain: true ends it at once, while false and unknown go
// on, since a later branch may still be true.
void TQdbSearchCondition::DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) {
  FBooleanTerm->DoEvaluate(RltnIdxs, Result);
  if (!FSearchCondition || Result == trTrue) return;
  TQdbRltnIdxSet rest;
  TQdbTruth restResult = trFalse;
  FSearchCondition->DoEvaluate(rest, restResult);
  // A false rest leaves Result alone, so unknown OR false stays unknown, while false OR unknown
  // becomes unknown.
  if (restResult != trFalse) Result = restResult;
  // A true rest alone decided the result, so its relations replace those of the first branch;
  // otherwise both sets count.
  if (restResult == trTrue)
    RltnIdxs = rest;
  else
    RltnIdxSetUnion(RltnIdxs, rest);
}

bool TQdbSearchCondition::Evaluate(TQdbRltnIdxSet& RltnIdxs) {
  TQdbTruth result = trFalse;
  DoEvaluate(RltnIdxs, result);
  return result == trTrue;
}

// For callers that need just the truth; the relation set is dropped.
bool TQdbSearchCondition::Evaluate() {
  TQdbRltnIdxSet rltnIdxs;
  return Evaluate(rltnIdxs);
}
