/*
 * Flattens a prepared comparison of whole numbers into lists of postfix steps, then runs those
 * lists on each row. Compile takes the node apart: CompileOperand and AddExpression walk the trees
 * of its operands and turn columns, literals, signs and operators into steps, or refuse the node.
 * Evaluate has Calculate work out a number or null per operand and compares them with three-valued
 * logic. Columns come from their accessors, or from a raw record image once BindImages has stored
 * the offsets and EvaluateImage has set FImage for the call.
 */
#include "engine/query/sql/trees/QdbNumberComparison.h"

#include <limits>

#include "engine/foundation/values/QdbIntegerType.h"

namespace {

const TQdbIntegerType* WholeNumberType(const TQdbDataType* Type) {
  // A null Type also gives null here, so callers need to test only the result.
  return dynamic_cast<const TQdbIntegerType*>(Type);
}

bool ReadsZeroAsNull(const TQdbIntegerType& Type) {
  // In a nullable record id or link type, an operator or negation that yields 0 yields null.
  return Type.Nullable() && (Type.ColumnType() == ctRecordId || Type.ColumnType() == ctLink);
}

// The result of an operator as the integer type computes it; false where it raises.
bool Apply(TQdbDataBinaryOperator Op, int64_t A, int64_t B, int64_t& R) {
  switch (Op) {
    case dboPlus: return !__builtin_add_overflow(A, B, &R);
    case dboMinus: return !__builtin_sub_overflow(A, B, &R);
    case dboMultiply: return !__builtin_mul_overflow(A, B, &R);
    case dboDiv:
      // The lowest 64-bit number divided by -1 has no 64-bit quotient, and C++ leaves both / and %
      // undefined for that pair, so it is refused along with a zero divisor. Otherwise division
      // truncates toward zero: 13 DIV -3 gives -4, and -13 MOD 7 gives -6.
      if (B == 0 || (B == -1 && A == std::numeric_limits<int64_t>::min())) return false;
      R = B == -1 ? -A : A / B;
      return true;
    case dboMod:
      if (B == 0 || (B == -1 && A == std::numeric_limits<int64_t>::min())) return false;
      R = B == -1 ? 0 : A % B;
      return true;
    default: return false;
  }
}

// CompareValues of the tree for two known numbers.
bool Holds(TQdbComparisonOperator Op, int64_t A, int64_t B) {
  // Nulls are settled by the caller, which is why the null-equality can share the plain test.
  switch (Op) {
    case tcoEqual: case tcoEqualNull: return A == B;
    case tcoUnequal: return A != B;
    case tcoLess: return A < B;
    case tcoLessOrEqual: return A <= B;
    case tcoGreater: return A > B;
    case tcoGreaterOrEqual: return A >= B;
    default: return false;
  }
}

}  // namespace

bool TQdbNumberComparison::AddExpression(const TQdbExpression& Expression, TOperand& Operand, size_t& Depth) {
  // An additive chain: its term, its rest, the operator; a term the same with its factor.
  auto binary = [&](TQdbDataBinaryOperator Op, const TQdbDataType* Left, const TQdbDataType* Right,
                    const TQdbDataType* Result) {
    const TQdbIntegerType* result = WholeNumberType(Result);
    if (result == nullptr || WholeNumberType(Left) == nullptr || WholeNumberType(Right) == nullptr ||
        Op == dboDivide || TQdbDataType::GetResultDataType(Op, Left, Right) == nullptr)
      return false;
    TStep step;
    step.Kind = TStep::kBinary;
    step.Op = Op;
    step.Type = result;
    step.ZeroIsNull = ReadsZeroAsNull(*result);
    // The bounds are copied into the step so that Combine can check a result without calling the
    // type.
    step.Minimum = result->Minimum();
    step.Maximum = result->Maximum();
    Operand.Steps.push_back(step);
    // Two numbers are popped and one is pushed. X MOD 7 takes the depth through 1, 2 and back to
    // 1.
    --Depth;
    return true;
  };
  auto factor = [&](const TQdbFactor& Factor) {
    const TQdbIntegerType* type = WholeNumberType(Factor.DataType());
    const auto* simple = dynamic_cast<const TQdbSimpleFactor*>(&Factor);
    if (type == nullptr || simple == nullptr) return false;
    TStep step;
    step.Type = type;
    switch (simple->Type()) {
      case sftColumn:
        if (simple->Accessor() == nullptr) return false;
        step.Kind = TStep::kColumn;
        step.Accessor = simple->Accessor();
        step.FieldNo = simple->FieldNo();
        // Relations are collected while compiling, so an operand reports the same set whatever the
        // row holds.
        RltnIdxSetInclude(Operand.RltnIdxs, simple->Accessor()->RltnIdx());
        break;
      case sftLiteral:
        if (TQdbDataType::IsEmpty(simple->LiteralData())) return false;
        step.Null = !type->ReadNumber(simple->LiteralData(), step.Number);
        break;
      case sftExpression:
        // The bracket's steps leave its value where the factor's goes.
        if (simple->Expression() == nullptr || simple->Expression()->DataType() != type ||
            !AddExpression(*simple->Expression(), Operand, Depth))
          return false;
        break;
      default:
        return false;
    }
    // A bracket has already counted and pushed its own steps. Other factors add one number, and an
    // operand that would need a seventeenth stack slot is refused here, since CalculateSteps does
    // not check the bound.
    if (simple->Type() != sftExpression) {
      if (++Depth > kStackDepth) return false;
      Operand.Steps.push_back(step);
    }
    if (Factor.Sign() == sfsMinus) {
      // The tree negates the factor's value in the factor's type.
      TStep negate;
      // The step follows the factor's own steps, so for -(X - 1) the bracket is worked out first
      // and its result negated.
      negate.Kind = TStep::kNegate;
      negate.Type = type;
      negate.ZeroIsNull = ReadsZeroAsNull(*type);
      negate.Minimum = type->Minimum();
      negate.Maximum = type->Maximum();
      Operand.Steps.push_back(negate);
    }
    return true;
  };
  auto term = [&](auto& self, const TQdbTerm& Term) -> bool {
    if (Term.Factor() == nullptr || Term.DataType() == nullptr || !factor(*Term.Factor())) return false;
    // With no operator step to check a range, a lone factor must already have the term's type.
    if (Term.Term() == nullptr) return Term.Factor()->DataType() == Term.DataType();
    return self(self, *Term.Term()) &&
           binary(Term.Op(), Term.Factor()->DataType(), Term.Term()->DataType(), Term.DataType());
  };
  if (Expression.Term() == nullptr || Expression.DataType() == nullptr || !term(term, *Expression.Term()))
    return false;
  if (Expression.Expression() == nullptr) return Expression.Term()->DataType() == Expression.DataType();
  return AddExpression(*Expression.Expression(), Operand, Depth) &&
         binary(Expression.BinaryOperator(), Expression.Term()->DataType(), Expression.Expression()->DataType(),
                Expression.DataType());
}

bool TQdbNumberComparison::CompileOperand(const TQdbExpression* Expression, TOperand& Operand) {
  size_t depth = 0;
  if (Expression == nullptr || !AddExpression(*Expression, Operand, depth)) return false;
  const std::vector<TStep>& steps = Operand.Steps;
  // X + 1 compiles to column, constant, operator and gets the short path. 1 + X has its first two
  // steps the other way round and stays with kSteps.
  if (steps.size() == 1 && steps[0].Kind == TStep::kConstant)
    Operand.Shape = TOperand::kConstant;
  else if (steps.size() == 1 && steps[0].Kind == TStep::kColumn)
    Operand.Shape = TOperand::kColumn;
  else if (steps.size() == 3 && steps[0].Kind == TStep::kColumn && steps[1].Kind == TStep::kConstant &&
           steps[2].Kind == TStep::kBinary)
    Operand.Shape = TOperand::kColumnWithConstant;
  return true;
}

std::unique_ptr<TQdbNumberComparison> TQdbNumberComparison::Compile(const TQdbBooleanFactor& Factor) {
  if (Factor.IsBracket() || Factor.ValueSet() != nullptr) return nullptr;
  auto compiled = std::unique_ptr<TQdbNumberComparison>(new TQdbNumberComparison());
  compiled->FOperator = Factor.ComparisonOperator();
  switch (Factor.ComparisonOperator()) {
    case tcoEqual: case tcoEqualNull: case tcoUnequal: case tcoLess: case tcoLessOrEqual: case tcoGreater:
    case tcoGreaterOrEqual:
      if (!CompileOperand(Factor.ExpressionRight(), compiled->FRight)) return nullptr;
      break;
    case tcoBetween:
      // ExpressionRight is the upper bound and ExpressionRightEx the lower one. Swapping them
      // would turn X BETWEEN 1 AND 5 into X <= 1 AND X >= 5.
      if (!CompileOperand(Factor.ExpressionRight(), compiled->FRight) ||
          !CompileOperand(Factor.ExpressionRightEx(), compiled->FLower))
        return nullptr;
      break;
    case tcoIsNull: case tcoIsNotNull:
      if (Factor.ExpressionRight() != nullptr) return nullptr;
      break;
    default:
      return nullptr;
  }
  if (!CompileOperand(Factor.ExpressionLeft(), compiled->FLeft)) return nullptr;
  compiled->FHasRight = Factor.ExpressionRight() != nullptr;
  compiled->FBothRead = compiled->FLeft.RltnIdxs;
  RltnIdxSetUnion(compiled->FBothRead, compiled->FRight.RltnIdxs);
  return compiled;
}

inline void TQdbNumberComparison::ReadColumn(const TStep& Step, TNumber& Value) {
  if (FImage != nullptr) {
    Value.Null = !Step.Type->ReadImage(FImage + Step.ImageOffset, Value.Value);
    return;
  }
  // Where the tree reads the column: in place, else through the accessor.
  const TQdbDataValue* field = Step.Accessor->BoundField(Step.FieldNo, Step.Type);
  if (field == nullptr) {
    // FScratch is shared by the columns read this way, so the number has to be taken out of it
    // before the next column is read.
    Step.Accessor->GetValue(Step.FieldNo, FScratch, Step.Type);
    field = &FScratch;
  }
  Value.Null = !Step.Type->ReadNumber(*field, Value.Value);
}

bool TQdbNumberComparison::Combine(const TStep& Step, TNumber& Left, const TNumber& Right) {
  // Null is tested before the operator runs, so NULL DIV 0 is null and not a refusal.
  if (Left.Null || Right.Null) {
    Left = TNumber{0, true};
    return true;
  }
  int64_t r;
  // Left is overwritten only on success. The 64-bit result must also fit the step's own type: 200
  // * 200 = 40000 is refused when the bounds are -32768 and 32767.
  if (!Apply(Step.Op, Left.Value, Right.Value, r) || r < Step.Minimum || r > Step.Maximum) return false;
  Left = TNumber{r, Step.ZeroIsNull && r == 0};
  return true;
}

inline bool TQdbNumberComparison::Calculate(const TOperand& Operand, TNumber& Value) {
  const std::vector<TStep>& steps = Operand.Steps;
  switch (Operand.Shape) {
    case TOperand::kConstant:
      Value = TNumber{steps[0].Number, steps[0].Null};
      return true;
    case TOperand::kColumn:
      ReadColumn(steps[0], Value);
      return true;
    case TOperand::kColumnWithConstant:
      ReadColumn(steps[0], Value);
      return Combine(steps[2], Value, TNumber{steps[1].Number, steps[1].Null});
    case TOperand::kSteps:
      break;
  }
  return CalculateSteps(steps, Value);
}

bool TQdbNumberComparison::CalculateSteps(const std::vector<TStep>& Steps, TNumber& Value) {
  // AddExpression has limited the depth, so the pushes need no check. For (X + I) * 2 with X = 13
  // and I = -5, the pushes 13 and -5 become 8, then 2 is pushed and the product 16 is left in slot
  // 0.
  TNumber stack[kStackDepth];
  size_t top = 0;
  for (const TStep& step : Steps) {
    switch (step.Kind) {
      case TStep::kColumn:
        ReadColumn(step, stack[top++]);
        break;
      case TStep::kConstant:
        stack[top++] = TNumber{step.Number, step.Null};
        break;
      case TStep::kNegate: {
        TNumber& n = stack[top - 1];
        if (n.Null) break;
        // The lowest 64-bit number is tested first because negating it would itself overflow. A
        // narrower type has the same edge: -32768 negated is 32768, above a maximum of 32767.
        if (n.Value == std::numeric_limits<int64_t>::min() || -n.Value < step.Minimum || -n.Value > step.Maximum)
          return false;
        n.Value = -n.Value;
        n.Null = step.ZeroIsNull && n.Value == 0;
        break;
      }
      case TStep::kBinary: {
        // The right operand was pushed last and is popped first; the order matters for minus, DIV
        // and MOD.
        const TNumber right = stack[--top];
        if (!Combine(step, stack[top - 1], right)) return false;
        break;
      }
    }
  }
  Value = stack[0];
  return true;
}

bool TQdbNumberComparison::Evaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result) {
  TNumber left{}, right{};
  if (!Calculate(FLeft, left)) return false;
  if (!FHasRight) {
    RltnIdxs = FLeft.RltnIdxs;
    // A null operand gives true for IS NULL and false for IS NOT NULL, a number the opposite; the
    // answer is never unknown.
    Result = left.Null == (FOperator == tcoIsNull) ? trTrue : trFalse;
    return true;
  }
  if (!Calculate(FRight, right)) return false;
  auto compare = [](TQdbComparisonOperator Op, const TNumber& A, const TNumber& B) {
    if (A.Null || B.Null) {
      // Under the null-equality two nulls are equal and a null differs from a number.
      if (Op != tcoEqualNull) return trUnknown;
      return A.Null && B.Null ? trTrue : trFalse;
    }
    return Holds(Op, A.Value, B.Value) ? trTrue : trFalse;
  };
  if (FOperator != tcoBetween) {
    RltnIdxs = FBothRead;
    Result = compare(FOperator, left, right);
    return true;
  }
  // x <= high AND x >= low as the tree has it: the lower bound is read only when the upper
  // one leaves the answer open.
  TQdbRltnIdxSet read = FBothRead;
  TQdbTruth truth = compare(tcoLessOrEqual, left, right);
  // This is a three-valued AND. When the upper test is unknown, a false lower test still makes the
  // whole false, while a true one leaves it unknown.
  if (truth != trFalse) {
    TNumber lower{};
    if (!Calculate(FLower, lower)) return false;
    RltnIdxSetUnion(read, FLower.RltnIdxs);
    const TQdbTruth low = compare(tcoGreaterOrEqual, left, lower);
    if (low != trTrue) truth = low;
  }
  RltnIdxs = read;
  Result = truth;
  return true;
}

TQdbSqlAccessor* TQdbNumberComparison::BindImages() {
  // Cleared first so that an early return leaves EvaluateImage refusing, even if some steps
  // already hold new offsets.
  FImagesBound = false;
  TQdbSqlAccessor* accessor = nullptr;
  for (TOperand* operand : {&FLeft, &FRight, &FLower})
    for (TStep& step : operand->Steps) {
      if (step.Kind != TStep::kColumn) continue;
      if (accessor != nullptr && step.Accessor != accessor) return nullptr;
      accessor = step.Accessor;
      step.ImageOffset = accessor->FieldImageOffset(step.FieldNo, step.Type);
      if (step.ImageOffset < 0) return nullptr;
    }
  FImagesBound = accessor != nullptr;
  return accessor;
}

bool TQdbNumberComparison::EvaluateImage(const uint8_t* Record, TQdbTruth& Result) {
  if (!FImagesBound) return false;
  FImage = Record;
  TQdbRltnIdxSet read;
  const bool answered = Evaluate(read, Result);
  // Cleared again so that a later Evaluate reads the accessors' current records.
  FImage = nullptr;
  return answered;
}
