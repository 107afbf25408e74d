#pragma once
// A calculation: an expression evaluated over the records of a session's relations, for
// calculated columns and calculated index keys. The storage and catalogue layers work only
// through this interface; the expression languages (the engine language, kind tesQarnuPL,
// and SQL, kind tesQarnuSQL) implement it in the language layer and are created through the
// session's calculation factory (TQdbCalculationFactory) or TQdbLanguageServices.
//
// Order of use: create, Prepare, any number of Calculate, Unprepare, free.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDataFields.h"

class TQdbCalculation {
public:
  explicit TQdbCalculation(std::u16string Source) : FSource(std::move(Source)) {}
  virtual ~TQdbCalculation() = default;
  TQdbCalculation& operator=(const TQdbCalculation&) = delete;

  const std::u16string& Source() const { return FSource; }
  // The relations the prepared calculation reads.
  const TQdbRltnIdxSet& UsedRelations() const { return FUsedRelations; }
  // The type of its results once prepared (shared, from the type registry); nullptr before.
  const TQdbDataType* ResultType() const { return FResultType; }
  // Replaces the result type after Prepare (an index key's stored type, for example).
  void ForceResultType(const TQdbDataType* DataType) { FResultType = DataType; }

  // The language the source is written in.
  virtual TQdbExpressionSyntax GetKind() const = 0;
  // A new calculation with the same source, no used relations and no result type: it must
  // be prepared before use.
  virtual std::unique_ptr<TQdbCalculation> Clone() const = 0;
  // Compiles or parses the source for the relation set holding RltnIdx alone (RltnIdx is
  // the primary relation); sets ResultType and UsedRelations. A faulty source raises
  // EQdbEngine (or EQdbCompilerError).
  virtual void Prepare(TQdbRltnIdx RltnIdx, TQdbPrepareOptions Options) = 0;
  // Drops the prepared form; the next Prepare starts afresh.
  virtual void Unprepare() = 0;
  // Engine language: the same source text exactly; SQL: a syntactically equal expression.
  virtual bool IsSame(const TQdbCalculation& Other) const = 0;
  // Evaluates on the current records of the context's accessors.
  virtual void Calculate(TQdbDataValue& CalcResult) = 0;
  // Evaluates on the record image RecBuffer of relation RltnIdx (> 0) into CalcResult, a
  // value of ResultType (it may refer into an index key, so the result lands there in its
  // stored form). Evaluation errors raise EQdbEngine.
  virtual void Calculate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer,
                         TQdbDataValue& CalcResult) = 0;

protected:
  // The copy that Clone makes: the source only.
  TQdbCalculation(const TQdbCalculation& Source) : FSource(Source.FSource) {}

  std::u16string FSource;
  TQdbRltnIdxSet FUsedRelations;
  const TQdbDataType* FResultType = nullptr;
};

// The session's factory of calculations (bound by the local session to the language layer):
// a calculation of the given kind for a source text.
using TQdbCalculationFactory = std::function<std::unique_ptr<TQdbCalculation>(
    TQdbExpressionSyntax Kind, std::u16string_view Source)>;
