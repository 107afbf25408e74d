#pragma once
// Calculations and conditions written in the engine language (calculated columns, calculated
// index keys, check conditions of tables up to level 4, and texts starting with "@"), bound to
// a session's evaluation context and compile environment and run by the session's compiler
// and interpreter. The bases bind any expression language to a context and an environment;
// the SQL classes derive from them as well.
//
// Order of use: create, Prepare, any number of Calculate/Evaluate, Unprepare, free. A
// calculation or condition evaluated on a record image switches the relation's current
// record to that image for the evaluation and back afterwards, also when it fails.
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"

class TQplEvalContext;
class TQplCompileEnvironment;
class TQplSourceCompiler;
class TQplCodeInterpreter;

class TQdbContextCalculation : public TQdbCalculation {
public:
  TQdbContextCalculation(std::u16string Source, TQplEvalContext& Context,
                         TQplCompileEnvironment& Environment)
      : TQdbCalculation(std::move(Source)), FContext(&Context), FEnvironment(&Environment) {}

protected:
  TQdbContextCalculation(const TQdbContextCalculation& Source) = default;

  TQplEvalContext* FContext;
  TQplCompileEnvironment* FEnvironment;
};

class TQdbContextCondition : public TQdbCondition {
public:
  TQdbContextCondition(std::u16string Source, TQplEvalContext& Context,
                       TQplCompileEnvironment& Environment)
      : TQdbCondition(std::move(Source)), FContext(&Context), FEnvironment(&Environment) {}

protected:
  TQdbContextCondition(const TQdbContextCondition& Source) = default;

  TQplEvalContext* FContext;
  TQplCompileEnvironment* FEnvironment;
};

class TQdbQplCalculation : public TQdbContextCalculation {
public:
  TQdbQplCalculation(std::u16string Source, TQplCodeInterpreter& Interpreter,
                     TQplSourceCompiler& Compiler, TQplEvalContext& Context,
                     TQplCompileEnvironment& Environment);

  TQdbExpressionSyntax GetKind() const override { return tesQarnuPL; }
  // The copy must be prepared again.
  std::unique_ptr<TQdbCalculation> Clone() const override;
  // Bare column names resolve in RltnIdx only.
  void Prepare(TQdbRltnIdx RltnIdx, TQdbPrepareOptions Options) override;
  // Compiles for the environment's primary and available relations as they are.
  void Prepare(TQdbPrepareOptions Options);
  void Unprepare() override { FTokens.clear(); }
  // The same source text exactly.
  bool IsSame(const TQdbCalculation& Other) const override;
  void Calculate(TQdbDataValue& CalcResult) override;
  void Calculate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer,
                 TQdbDataValue& CalcResult) override;

private:
  TQdbQplCalculation(const TQdbQplCalculation& Source);

  TQplSourceCompiler* FCoder;
  TQplCodeInterpreter* FSolver;
  TQplTokens FTokens;
};

class TQdbQplCondition : public TQdbContextCondition {
public:
  TQdbQplCondition(std::u16string Source, TQplCodeInterpreter& Interpreter,
                   TQplSourceCompiler& Compiler, TQplEvalContext& Context,
                   TQplCompileEnvironment& Environment);

  TQdbExpressionSyntax GetSyntax() const override { return tesQarnuPL; }
  // The copy keeps the compiled form.
  std::unique_ptr<TQdbCondition> Clone() const override;
  // An empty set makes every relation the catalogue allows nameable.
  void Prepare(const TQdbRltnIdxSet& AvailableRltnIdxs, TQdbRltnIdx PrimaryRltnIdx,
               TQdbPrepareOptions Options) override;
  void Prepare(TQdbPrepareOptions Options);
  void Unprepare() override { FTokens.clear(); }
  // EQdbEngine 7 naming the source when it is not prepared.
  bool Evaluate(TQdbRltnIdxSet& RltnIdxs) override;
  bool Evaluate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer) override;
  // No index helps a condition of the engine language: -1.
  TQdbIndexNo FindBestIndexAndBounds(TQdbRltnIdx RltnIdx, std::span<uint8_t> RangeLowerBound,
                                     std::span<uint8_t> RangeUpperBound) override;
  using TQdbCondition::Evaluate;

private:
  TQdbQplCondition(const TQdbQplCondition& Source);

  TQplSourceCompiler* FCoder;
  TQplCodeInterpreter* FSolver;
  TQplTokens FTokens;
  TQdbRltnIdxSet FUsedRltns{};
};

