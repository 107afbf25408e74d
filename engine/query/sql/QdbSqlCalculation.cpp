/*
 * Turns the text of one SQL expression into a prepared tree and computes values from it. Prepare
 * parses the source, hands the variables to the tree and binds it to the environment's relations;
 * Calculate then evaluates it, and Unprepare drops it. The environment is shared by pointer, also
 * with clones.
 */
#include "engine/query/sql/QdbSqlCalculation.h"

#include "engine/query/sql/QdbSqlParser.h"

bool TQdbInitNodesVisitor::PerformOperation(TQdbSyntaxNode& Node) {
  if (auto* factor = dynamic_cast<TQdbSimpleFactor*>(&Node)) factor->SetVariables(FVariables);
  return true;
}

TQdbSqlCalculation::TQdbSqlCalculation(std::u16string Source, TQdbSqlEnvironment& Environment)
    : TQdbCalculation(std::move(Source)), FEnvironment(&Environment) {}

TQdbSqlCalculation::~TQdbSqlCalculation() = default;

// The copy takes the source and the environment but not the tree, so it must be prepared before it
// can calculate.
std::unique_ptr<TQdbCalculation> TQdbSqlCalculation::Clone() const {
  return std::make_unique<TQdbSqlCalculation>(FSource, *FEnvironment);
}

void TQdbSqlCalculation::Prepare(TQdbRltnIdx RltnIdx, TQdbPrepareOptions Options) {
  // This changes the shared environment, and the narrowing to one relation stays in force after
  // the return.
  FEnvironment->SetRelations(RltnIdxSetOf(RltnIdx), RltnIdx);
  Prepare(Options, nullptr);
}

void TQdbSqlCalculation::Prepare(TQdbPrepareOptions Options, TQdbSqlVariableList* Variables) {
  Unprepare();
  TSqlParser parser;
  parser.SetStatementText(FSource);
  parser.InitParsing(FEnvironment->Catalog());
  std::unique_ptr<TQdbExpression> expression = parser.ParseExpression();
  parser.ParseEnd();
  TQdbInitNodesVisitor visitor(Variables);
  expression->TraverseDepthFirst(visitor);
  expression->Prepare(FEnvironment->Context(), Options);
  // The tree is stored only once preparing it has succeeded. If an earlier step throws, the
  // calculation stays unprepared, as Unprepare left it.
  FExpression = std::move(expression);
  FResultType = FExpression->DataType();
  FUsedRelations = FEnvironment->AvailableRelations();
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
  if (!FExpression) throw EQdbEngine(69, {});
  if (FExpression->DataType() == FResultType) {
    FExpression->Calculate(CalcResult);
    return;
  }
  // The result type was set apart (an index key's stored type): convert into it.
  TQdbDataValue value;
  FExpression->Calculate(value);
  FResultType->ConvertFrom(CalcResult, value, FExpression->DataType());
}

void TQdbSqlCalculation::Calculate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer,
                                   TQdbDataValue& CalcResult) {
  // Must stay in scope until the calculation is done, since the expression reads the lent record.
  TQdbRecordLending lending(*FEnvironment, RltnIdx, RecBuffer);
  Calculate(CalcResult);
}
