#pragma once
// Search conditions: the Boolean side of the expression trees, for WHERE, HAVING and ON
// conditions, SQL filters and locate conditions of cursors and SQL check constraints.
//
// A condition (TQdbSearchCondition) is an OR chain of AND chains (TQdbBooleanTerm) of
// comparison nodes (TQdbBooleanFactor). A comparison node either compares value
// expressions with a TQdbComparisonOperator or brackets a nested condition, and may be
// negated: NOT (a OR b) is a negated bracket node. BETWEEN keeps its upper bound in
// ExpressionRight and its lower bound in ExpressionRightEx.
//
// Evaluation is three-valued (TQdbTruth) and reports in a relation-index set the relations
// whose current records decided the result, so that a join knows which relation to advance.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/query/sql/trees/QdbComparisonOperator.h"
#include "engine/query/sql/trees/QdbExpression.h"

// The result of a three-valued evaluation, one byte.
enum TQdbTruth : uint8_t { trTrue = 0, trFalse = 1, trUnknown = 2 };

class TQdbNumberComparison;
class TQdbSearchCondition;

class TQdbBooleanFactor : public TQdbSyntaxNode {
public:
  // Not negated, no operands, operator tcoEqual.
  TQdbBooleanFactor();
  ~TQdbBooleanFactor() override;
  TQdbBooleanFactor& operator=(const TQdbBooleanFactor&) = delete;

  // A bracket node around the condition.
  static std::unique_ptr<TQdbBooleanFactor> CreateSearchCondition(
      std::unique_ptr<TQdbSearchCondition> SearchCondition, bool IsNot);

  TQdbExpression* ExpressionLeft() const { return FExpressionLeft.get(); }
  void SetExpressionLeft(std::unique_ptr<TQdbExpression> E) {
    FExpressionLeft = std::move(E);
    ForgetCompiled();
  }
  std::unique_ptr<TQdbExpression> ExtractExpressionLeft() {
    ForgetCompiled();
    return std::move(FExpressionLeft);
  }
  TQdbExpression* ExpressionRight() const { return FExpressionRight.get(); }
  void SetExpressionRight(std::unique_ptr<TQdbExpression> E) {
    FExpressionRight = std::move(E);
    ForgetCompiled();
  }
  TQdbExpression* ExpressionRightEx() const { return FExpressionRightEx.get(); }
  void SetExpressionRightEx(std::unique_ptr<TQdbExpression> E) {
    FExpressionRightEx = std::move(E);
    ForgetCompiled();
  }
  TQdbSqlValueSet* ValueSet() const { return FValueSet.get(); }
  void SetValueSet(std::unique_ptr<TQdbSqlValueSet> V) {
    FValueSet = std::move(V);
    ForgetCompiled();
  }
  TQdbSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TQdbSearchCondition> C);
  bool IsNot() const { return FIsNot; }
  void SetIsNot(bool IsNot) { FIsNot = IsNot; }
  TQdbComparisonOperator ComparisonOperator() const { return FComparisonOperator; }
  void SetComparisonOperator(TQdbComparisonOperator Op) {
    FComparisonOperator = Op;
    ForgetCompiled();
  }
  // 0: LIKE without escape character.
  char16_t LikeEscapeChar() const { return FLikeEscapeChar; }
  void SetLikeEscapeChar(char16_t Ch) { FLikeEscapeChar = Ch; }
  TQdbPrepareOptions Options() const { return FOptions; }
  bool IsFullText() const {
    return FComparisonOperator == tcoContains || FComparisonOperator == tcoFullTextRank;
  }
  bool IsBracket() const { return FSearchCondition != nullptr; }

  virtual std::u16string EasyText() const;
  virtual std::u16string SqlText() const;
  // Result: the node's truth; RltnIdxs: the relations that decided it.
  virtual void DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result);
  virtual std::unique_ptr<TQdbBooleanFactor> Clone() const;
  virtual void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);
  virtual void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                       const TCheckForOuterReferenceEvent& OuterReference);
  // A bracket node optimizes its nested condition.
  virtual void Normalize();
  // The node, then left, right, lower bound, value set and nested condition.
  virtual void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);

  // True only when DoEvaluate gives true.
  bool Evaluate(TQdbRltnIdxSet& RltnIdxs);
  // For a scan that tests the images of its records before they become current: the one
  // accessor whose record images ImageVerdict tests (TQdbNumberComparison::BindImages), bound
  // anew for each execution; nullptr where the node does not compile so.
  TQdbSqlAccessor* BindImages();
  // What Evaluate would answer for the record of that image, where the compiled node answers
  // without raising; nothing where it leaves the answer to the tree, or is not bound.
  std::optional<bool> ImageVerdict(const uint8_t* Record);
  // Whether that answer is surely false (a scan of one comparison asks only this).
  bool RejectsImage(const uint8_t* Record);

protected:
  // Deep copy of operands, value set, nested condition and current operand values.
  TQdbBooleanFactor(const TQdbBooleanFactor& Source);
  void PrepareOperands(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                       const TCheckForOuterReferenceEvent& OuterReference);
  void CheckOperandTypes() const;
  // The result of comparing Left (a value of the left operand) with Right under Op.
  TQdbTruth CompareValues(const TQdbDataValue& Left, const TQdbDataValue& Right, const TQdbDataType* RightType,
                          TQdbComparisonOperator Op) const;

  std::unique_ptr<TQdbExpression> FExpressionRight;
  std::unique_ptr<TQdbExpression> FExpressionRightEx;
  std::unique_ptr<TQdbSqlValueSet> FValueSet;
  std::unique_ptr<TQdbSearchCondition> FSearchCondition;
  TQdbDataValue FLeftValue;
  TQdbDataValue FRightValue;
  TQdbPrepareOptions FOptions;
  bool FIsNot = false;
  TQdbComparisonOperator FComparisonOperator = tcoEqual;
  char16_t FLikeEscapeChar = 0;
  std::unique_ptr<TQdbExpression> FExpressionLeft;

private:
  // The operand's value in place where it has one, else calculated into Value.
  static const TQdbDataValue& OperandValue(TQdbExpression& Operand, TQdbDataValue& Value,
                                           TQdbRltnIdxSet& RltnIdxs);
  TQdbTruth EvaluateLike(TQdbRltnIdxSet& RltnIdxs);
  // DoEvaluate through the tree, where no compiled comparison answers. Kept out of
  // DoEvaluate, so that a scan's compiled comparison per row pays for none of its frame.
  [[gnu::noinline]] void EvaluateTree(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result);
  void ApplyJokers(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                   const TCheckForOuterReferenceEvent& OuterReference);
  std::u16string ComparisonEasyTextWithNulls(const std::u16string& Left,
                                             const std::u16string& Right) const;
  void ForgetCompiled();

  // The node compiled at its first evaluation after it was prepared or changed, where it
  // compiles (see TQdbNumberComparison); a copy compiles its own.
  std::unique_ptr<TQdbNumberComparison> FCompiled;
  bool FCompileTried = false;
};

// An AND chain.
class TQdbBooleanTerm : public TQdbSyntaxNode {
public:
  TQdbBooleanTerm() = default;
  explicit TQdbBooleanTerm(std::unique_ptr<TQdbBooleanFactor> Factor,
                           std::unique_ptr<TQdbBooleanTerm> Term = nullptr);
  ~TQdbBooleanTerm() override;
  TQdbBooleanTerm& operator=(const TQdbBooleanTerm&) = delete;

  TQdbBooleanFactor* BooleanFactor() const { return FBooleanFactor.get(); }
  void SetBooleanFactor(std::unique_ptr<TQdbBooleanFactor> F) { FBooleanFactor = std::move(F); }
  TQdbBooleanTerm* BooleanTerm() const { return FBooleanTerm.get(); }
  void SetBooleanTerm(std::unique_ptr<TQdbBooleanTerm> T) { FBooleanTerm = std::move(T); }
  // The number of nodes in the chain.
  int FactorCount() const;

  std::u16string SqlText() const;
  std::u16string EasyText() const;
  std::unique_ptr<TQdbBooleanTerm> Clone() const;
  // Removes and frees the node from this chain; true when the chain became empty.
  bool DeleteFactor(const TQdbBooleanFactor& Factor);
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference);
  // Normalizes every node, then lifts single-node brackets into the chain.
  void Normalize();
  void DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result);
  TQdbBooleanFactor* GetFullTextSearchCondition(int Index, int& CurrentIndex) const;

private:
  TQdbBooleanTerm(const TQdbBooleanTerm& Source);

  std::unique_ptr<TQdbBooleanFactor> FBooleanFactor;
  std::unique_ptr<TQdbBooleanTerm> FBooleanTerm;
};

// An OR chain of AND chains.
class TQdbSearchCondition : public TQdbSyntaxNode {
public:
  TQdbSearchCondition() = default;
  explicit TQdbSearchCondition(std::unique_ptr<TQdbBooleanTerm> Term,
                               std::unique_ptr<TQdbSearchCondition> Rest = nullptr);
  ~TQdbSearchCondition() override;
  TQdbSearchCondition& operator=(const TQdbSearchCondition&) = delete;

  // A condition of one comparison node.
  static std::unique_ptr<TQdbSearchCondition> CreateFactor(
      std::unique_ptr<TQdbBooleanFactor> Factor);

  TQdbBooleanTerm* BooleanTerm() const { return FBooleanTerm.get(); }
  void SetBooleanTerm(std::unique_ptr<TQdbBooleanTerm> T) { FBooleanTerm = std::move(T); }
  TQdbSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TQdbSearchCondition> C) {
    FSearchCondition = std::move(C);
  }
  // One OR branch of one node: that node; else nullptr.
  TQdbBooleanFactor* SingleFactor() const;

  std::u16string SqlText() const;
  std::u16string EasyText() const;
  std::unique_ptr<TQdbSearchCondition> Clone() const;
  // Removes and frees a node of the top-level chains (not inside brackets); true when the
  // whole condition became empty (the caller then frees it).
  bool DeleteFactor(const TQdbBooleanFactor& Factor);
  // (This) AND (SearchCondition): both are taken over.
  static std::unique_ptr<TQdbSearchCondition> AppendFactor(
      std::unique_ptr<TQdbSearchCondition> This,
      std::unique_ptr<TQdbSearchCondition> SearchCondition);
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  // The Index-th (from 1) node with a full-text operator, in tree order; CurrentIndex
  // counts them and starts at 0.
  TQdbBooleanFactor* GetFullTextSearchCondition(int Index, int& CurrentIndex) const;
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference = {});
  // Lifts brackets and folds a = b OR (a IS NULL AND b IS NULL) into one null-equal node.
  void Optimize();
  void DoEvaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result);
  bool Evaluate();
  bool Evaluate(TQdbRltnIdxSet& RltnIdxs);

private:
  TQdbSearchCondition(const TQdbSearchCondition& Source);
  void FoldNullEqual();

  std::unique_ptr<TQdbBooleanTerm> FBooleanTerm;
  std::unique_ptr<TQdbSearchCondition> FSearchCondition;
};
