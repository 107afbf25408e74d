/*
 * Turns the source text of one SQL expression into a prepared tree and computes values from it.
 * Prepare parses, hands out the variable list and binds the tree; Calculate then runs it as often
 * as needed until Unprepare or another Prepare drops it.
 */
#include "engine/query/sql/trees/QdbSqlCalculation.h"

#include "engine/query/language/QplContext.h"
#include "engine/query/sql/parsing/QdbSqlParser.h"

bool TQdbInitNodesVisitor::PerformOperation(TQdbSyntaxNode& Node) {
  if (TQdbSimpleFactor* factor = Node.AsSimpleFactor()) factor->SetVariables(FVariables);
  return true;
}

TQdbSqlCalculation::TQdbSqlCalculation(std::u16string Source, TQdbSqlBinding& Binding,
                                       TQplEvalContext& Context,
                                       TQplCompileEnvironment& Environment)
    : TQdbContextCalculation(std::move(Source), Context, Environment), FBinding(&Binding) {}

TQdbSqlCalculation::~TQdbSqlCalculation() = default;

std::unique_ptr<TQdbCalculation> TQdbSqlCalculation::Clone() const {
  return std::make_unique<TQdbSqlCalculation>(FSource, *FBinding, *FContext, *FEnvironment);
}

void TQdbSqlCalculation::Prepare(TQdbPrepareOptions Options, TQdbSqlVariableList* Variables) {
  // Dropping the old state first means that an error in parsing or binding leaves the calculation
  // unprepared, not on an outdated tree.
  Unprepare();
  TSqlParser parser;
  parser.SetStatementText(FSource);
  TQdbSqlEnvironment& sql = Sql();
  parser.InitParsing(sql.Catalog());
  std::unique_ptr<TQdbExpression> expression = parser.ParseExpression();
  parser.ParseEnd();
  // The factors need their variable list before the expression is prepared, since parameters are
  // entered in it at that point.
  TQdbInitNodesVisitor visitor(Variables);
  expression->TraverseDepthFirst(visitor);
  expression->Prepare(sql.Context(), Options);
  FExpression = std::move(expression);
  FResultType = FExpression->DataType();
  // Records every relation the environment offers, not just those the expression names.
  FUsedRelations = FEnvironment->FAvailableRltnIdxs;
}

void TQdbSqlCalculation::Unprepare() {
  FExpression.reset();
  FResultType = nullptr;
  FUsedRelations = TQdbRltnIdxSet{};
}

bool TQdbSqlCalculation::IsSame(const TQdbCalculation& Other) const {
  const auto* other = dynamic_cast<const TQdbSqlCalculation*>(&Other);
  // An unprepared calculation equals nothing, not even itself.
  return other != nullptr && FExpression && other->FExpression &&
         FExpression->IsSyntacticallyEqual(*other->FExpression);
}

void TQdbSqlCalculation::Calculate(TQdbDataValue& CalcResult) {
  if (!FExpression) throw EQdbEngine(TQdbEngineCode::MissingFormula, {});
  // Types are compared by pointer. Without a forced result type both are the same object and no
  // conversion is needed.
  if (FExpression->DataType() == FResultType) {
    FExpression->Calculate(CalcResult);
    return;
  }
  // The result type was set apart (an index key's stored type): convert into it.
  TQdbDataValue value;
  FExpression->Calculate(value);
  FResultType->ConvertFrom(CalcResult, value, FExpression->DataType());
}
