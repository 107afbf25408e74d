#include "engine/query/sql/commands/QdbSqlEmbeddedSql.h"

#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/sql/plans/QdbQueryExecPlan.h"
#include "engine/query/sql/commands/QdbStatement.h"
#include "engine/query/language/QdbSqlVariable.h"

namespace {

// A statement call that failed has recorded its error as the session's last error; the
// non-critical exception unwinds to where that error is reported. Either code space's
// result may fail here: only the failure counts, never its number.
template <class Space>
void UnwindOnFailure(TQdbCodedResult<Space> Result) {
  if (Result.Failed()) throw EQdbEngine(kNonCriticalEngineError);
}

TQdbCatalog& ContextCatalog(const TQplEvalContext& Context) {
  if (Context.AccessorSet() == nullptr)
    throw EQdbEngine(TQdbEngineCode::Message,
                     u"There is no catalogue to run record loops and SQL on");
  return Context.AccessorSet()->Catalog();
}

// The cross product of the relations through accessors of their own, restricted by the
// condition sub-program.
class TSqlRecordLoop final : public TQplRecordLoop {
public:
  TSqlRecordLoop(TQplCodeInterpreter& Interpreter, TQplEvalContext& Context,
                 std::span<const TQdbRltnIdx> Relations, std::span<const uint8_t> Condition)
      : FInterpreter(Interpreter),
        FAccessors(std::make_unique<TQdbAccessorSet>(ContextCatalog(Context), false)),
        FPlan(FAccessors->Catalog()),
        FCondition(Condition.begin(), Condition.end()) {
    TQdbCatalog& catalog = FAccessors->Catalog();
    FPlan.BeginBuild(*FAccessors);
    for (TQdbRltnIdx rltnIdx : Relations) {
      TQdbRelation* relation = catalog.GetRelation(rltnIdx);
      if (relation == nullptr)
        throw EQdbEngine(TQdbEngineCode::Message, u"The table of a record loop is not open");
      FAccessors->AddAccessor(std::make_unique<TQdbAccessor>(*relation, u"ForEachFrom"));
      FPlan.AddRelation(rltnIdx);
      if (FAccessors->AccessorCount() > 1) FPlan.AddOperator(tjtCrossJoin, nullptr);
    }
    FPlan.EndBuild();
    FAccessors->SetOrder(FPlan.RltnIdxVector());
    FContext = Context.Clone();
    FContext->SetAccessors(FAccessors.get());
    if (FContext->RecordAccess() == nullptr)
      throw EQdbEngine(TQdbEngineCode::Message, u"There is no current record to read columns from");
    FPlan.Reset();
  }

  bool FindNext() override {
    while (FPlan.FindNext())
      if (FCondition.empty() || FInterpreter.EvaluateBooleanExpression(0, FCondition, *FContext))
        return true;
    return false;
  }
  TQplRecordAccess& Records() override { return *FContext->RecordAccess(); }
  TQplEvalContext& Context() { return *FContext; }

private:
  TQplCodeInterpreter& FInterpreter;
  std::unique_ptr<TQdbAccessorSet> FAccessors;
  TQdbQueryExecPlan FPlan;
  std::unique_ptr<TQplEvalContext> FContext;
  std::vector<uint8_t> FCondition;
};

// A variable of the engine language that an SQL statement takes as a parameter.
struct TBoundVariable {
  const std::u16string& Name;
  const TQdbDataType* DataType;
  const TQdbDataValue& Value;
};

// The local variables and then the parameters of the active call of Procedure (none for
// nil); objects and arrays are no SQL values.
std::vector<TBoundVariable> ProcedureVariables(const TQplProcedure* Procedure,
                                               TQplStackMachine& Machine) {
  std::vector<TBoundVariable> variables;
  if (Procedure == nullptr) return variables;
  auto add = [&](const std::u16string& Name, const TQdbDataType* DataType, const TQdbDataValue& Value) {
    if (DataType != nullptr && DataType->ColumnType() != ctObject) variables.push_back({Name, DataType, Value});
  };
  for (int i = 0; i < Procedure->LocalVariableCount(); ++i) {
    TQplVariable& variable = *Procedure->GetLocalVariable(i);
    add(variable.Name(), variable.DataType(), *variable.DataValuePtr());
  }
  // The parameters' values are those of the active call, on the machine's stack.
  if (Machine.ActiveProcedure() == Procedure)
    for (int i = 0; i < Procedure->ParameterCount(); ++i)
      add(Procedure->GetParameter(i)->Name(), Machine.GetParameterDataType(i), Machine.GetParameterDataValue(i));
  return variables;
}

}  // namespace

std::unique_ptr<TQplRecordLoop> TQdbSqlEmbeddedSql::OpenRecordLoop(
    TQplEvalContext& Context, std::span<const TQdbRltnIdx> Relations,
    std::span<const uint8_t> Condition) {
  return std::make_unique<TSqlRecordLoop>(FInterpreter, Context, Relations, Condition);
}

void TQdbSqlEmbeddedSql::ExecuteUpdate(TQplEvalContext& Context, std::u16string_view Statement,
                                       const TQplProcedure* Procedure) {
  TQdbSqlStatement statement(ContextCatalog(Context), FBinding);
  UnwindOnFailure(statement.SetText(Statement));
  const std::vector<TBoundVariable> variables = ProcedureVariables(Procedure, FInterpreter.Machine());
  for (const TBoundVariable& variable : variables)
    if (statement.Parameters().FindVariable(variable.Name) == nullptr)
      statement.Parameters().AddVariable(std::make_unique<TQdbSqlVariable>(variable.Name, variable.DataType));
  UnwindOnFailure(statement.Prepare());
  // Preparing may retype a parameter to the column it is compared with (which empties it).
  for (const TBoundVariable& variable : variables)
    UnwindOnFailure(statement.SetParamValue(variable.Name, variable.Value, variable.DataType));
  const TQdbInterfaceResult result = statement.Execute();
  statement.Unprepare();
  UnwindOnFailure(result);
}

bool TQdbSqlEmbeddedSql::ExecuteSelect(TQplEvalContext& Context,
                                       std::span<const uint8_t> Expression, TQdbRltnIdx RltnIdx,
                                       std::span<const uint8_t> Condition, TQdbDataValue& Target,
                                       const TQdbDataType* TargetType) {
  const TQdbRltnIdx relations[] = {RltnIdx};
  TSqlRecordLoop loop(FInterpreter, Context, relations, Condition);
  bool found = false;
  while (loop.FindNext()) {
    FInterpreter.EvaluateScalarExpression(0, Expression, TargetType, Target, loop.Context());
    found = true;
  }
  return found;
}
