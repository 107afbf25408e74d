#pragma once
// A calculation whose source is one SQL value expression: computed columns (DEFAULT and
// SET), calculated result columns and calculated index keys. It is parsed and prepared for
// the relations of its environment and computes on their current records, or on a record
// image lent to a relation's accessor.
#include <memory>
#include <string>

#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/query/sql/QdbExpression.h"

class TQdbSqlVariableList;

// Gives every simple factor of a tree the variable list its parameters are found in.
class TQdbInitNodesVisitor : public TQdbSyntaxNodeVisitor {
public:
  explicit TQdbInitNodesVisitor(TQdbSqlVariableList* Variables) : FVariables(Variables) {}
  bool PerformOperation(TQdbSyntaxNode& Node) override;

private:
  TQdbSqlVariableList* FVariables;
};

class TQdbSqlCalculation : public TQdbCalculation {
public:
  // The environment is not owned and must outlive the calculation.
  TQdbSqlCalculation(std::u16string Source, TQdbSqlEnvironment& Environment);
  ~TQdbSqlCalculation() override;

  TQdbExpression* Expression() const { return FExpression.get(); }

  TQdbExpressionSyntax GetKind() const override { return tesQarnuSQL; }
  std::unique_ptr<TQdbCalculation> Clone() const override;
  // The relation alone is in use, as the primary one.
  void Prepare(TQdbRltnIdx RltnIdx, TQdbPrepareOptions Options) override;
  // Parses the source (the parser's errors pass unchanged), gives parameters the variables
  // and prepares the expression for the relations in use.
  void Prepare(TQdbPrepareOptions Options, TQdbSqlVariableList* Variables);
  void Unprepare() override;
  // Another SQL calculation with a syntactically equal expression.
  bool IsSame(const TQdbCalculation& Other) const override;
  void Calculate(TQdbDataValue& CalcResult) override;
  void Calculate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer,
                 TQdbDataValue& CalcResult) override;

private:
  TQdbSqlEnvironment* FEnvironment;
  std::unique_ptr<TQdbExpression> FExpression;
};
