#pragma once
// The record loops and embedded SQL of the engine language over the real catalogue.
//
// A record loop is a query execution plan over a new accessor set of the context's
// catalogue: one accessor named "ForEachFrom" per relation, the relations cross-joined in
// the order given. The condition sub-program is evaluated by the interpreter on every
// combination, in a copy of the caller's context whose records are the loop's; the loop's
// records are what column references read inside the loop body.
// A select is a loop over its one relation: the expression of the last qualifying record is
// converted into the target. An update is an SQL statement whose parameters are the local
// variables and the parameters of the active procedure with their present values (none
// when no procedure is active, as in a statement block).
//
// Errors: a relation that is not open raises EQdbEngine Message (its own text); a statement
// that fails to prepare or execute raises EQdbEngine with the session's recorded error.
#include <memory>

#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplRecordAccess.h"

class TQdbSqlBinding;

class TQdbSqlEmbeddedSql final : public TQplEmbeddedSql {
public:
  // Interpreter and binding are not owned and must outlive the object.
  TQdbSqlEmbeddedSql(TQplCodeInterpreter& Interpreter, TQdbSqlBinding& Binding)
      : FInterpreter(Interpreter), FBinding(Binding) {}

  std::unique_ptr<TQplRecordLoop> OpenRecordLoop(TQplEvalContext& Context,
                                                 std::span<const TQdbRltnIdx> Relations,
                                                 std::span<const uint8_t> Condition) override;
  void ExecuteUpdate(TQplEvalContext& Context, std::u16string_view Statement,
                     const TQplProcedure* Procedure) override;
  bool ExecuteSelect(TQplEvalContext& Context, std::span<const uint8_t> Expression,
                     TQdbRltnIdx RltnIdx, std::span<const uint8_t> Condition,
                     TQdbDataValue& Target, const TQdbDataType* TargetType) override;

private:
  TQplCodeInterpreter& FInterpreter;
  TQdbSqlBinding& FBinding;
};

// The interpreter the SQL layer's language services create: its record loops and embedded
// SQL go to a TQdbSqlEmbeddedSql of its own.
class TQdbSqlInterpreter final : public TQplCodeInterpreter {
public:
  explicit TQdbSqlInterpreter(TQdbSqlBinding& Binding) : FEmbeddedSql(*this, Binding) {
    SetEmbeddedSql(&FEmbeddedSql);
  }

private:
  TQdbSqlEmbeddedSql FEmbeddedSql;
};
