#pragma once
// A calculation whose source is one SQL value expression: computed columns (DEFAULT and
// SET), calculated result columns and calculated index keys. Bound to a session's
// evaluation context and compile environment, it is parsed and prepared for the relations
// the environment makes available and computes on their current records, or on a record
// image lent to a relation (the context-bound base does both of those).
#include <memory>
#include <string>

#include "engine/query/language/QplDatabase.h"
#include "engine/query/sql/trees/QdbExpression.h"

class TQdbSqlVariableList;

// Gives every simple factor of a tree the variable list its parameters are found in.
class TQdbInitNodesVisitor : public TQdbSyntaxNodeVisitor {
public:
  explicit TQdbInitNodesVisitor(TQdbSqlVariableList* Variables) : FVariables(Variables) {}
  bool PerformOperation(TQdbSyntaxNode& Node) override;

private:
  TQdbSqlVariableList* FVariables;
};

class TQdbSqlCalculation : public TQdbContextCalculation {
public:
  // Binding, context and environment are not owned and must outlive the calculation.
  TQdbSqlCalculation(std::u16string Source, TQdbSqlBinding& Binding, TQplEvalContext& Context,
                     TQplCompileEnvironment& Environment);
  ~TQdbSqlCalculation() override;

  TQdbExpression* Expression() const { return FExpression.get(); }

  TQdbExpressionSyntax GetKind() const override { return tesQarnuSQL; }
  // The copy must be prepared again.
  std::unique_ptr<TQdbCalculation> Clone() const override;
  using TQdbContextCalculation::Prepare;
  // Parses the source (the parser's errors pass unchanged), gives parameters the variables
  // and prepares the expression for the relations in use.
  void Prepare(TQdbPrepareOptions Options, TQdbSqlVariableList* Variables) override;
  void Unprepare() override;
  // Another SQL calculation with a syntactically equal expression.
  bool IsSame(const TQdbCalculation& Other) const override;
  using TQdbContextCalculation::Calculate;
  void Calculate(TQdbDataValue& CalcResult) override;

private:
  TQdbSqlEnvironment& Sql() const { return FBinding->SqlEnvironment(*FContext, *FEnvironment); }

  TQdbSqlBinding* FBinding;
  std::unique_ptr<TQdbExpression> FExpression;
};
