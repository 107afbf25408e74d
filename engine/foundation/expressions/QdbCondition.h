#pragma once
// A condition: a search condition evaluated over records, for check constraints, cursor
// filters and locate conditions. The storage and catalogue layers work only through this
// interface; the engine language (tesQarnuPL) and SQL (tesQarnuSQL) implement it in the
// language layer, created through the session's condition factory or TQdbLanguageServices.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/values/QdbDataFields.h"

// An index number of a relation; negative for none.
using TQdbIndexNo = int16_t;

class TQdbCondition {
public:
  explicit TQdbCondition(std::u16string Source) : FSource(std::move(Source)) {}
  virtual ~TQdbCondition() = default;
  TQdbCondition& operator=(const TQdbCondition&) = delete;

  const std::u16string& Source() const { return FSource; }

  virtual TQdbExpressionSyntax GetSyntax() const = 0;
  // A copy with the same source text.
  virtual std::unique_ptr<TQdbCondition> Clone() const = 0;
  // Prepares for the relations of AvailableRltnIdxs (every relation the catalogue allows
  // when empty) with PrimaryRltnIdx as the primary relation. A faulty source raises
  // EQdbEngine.
  virtual void Prepare(const TQdbRltnIdxSet& AvailableRltnIdxs, TQdbRltnIdx PrimaryRltnIdx,
                       TQdbPrepareOptions Options) = 0;
  virtual void Unprepare() = 0;
  // Evaluates on the current records of the catalogue's accessors; RltnIdxs receives the
  // relations it read. Evaluation errors raise EQdbEngine.
  virtual bool Evaluate(TQdbRltnIdxSet& RltnIdxs) = 0;
  // True when the record image RecBuffer of relation RltnIdx satisfies the condition.
  virtual bool Evaluate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer) = 0;
  // The index that restricts the condition best on RltnIdx (negative when none), with the
  // lower and upper index items of the key range written into the two buffers.
  virtual TQdbIndexNo FindBestIndexAndBounds(TQdbRltnIdx RltnIdx,
                                             std::span<uint8_t> RangeLowerBound,
                                             std::span<uint8_t> RangeUpperBound) = 0;

  // Evaluate with an emptied relation-index set.
  bool Evaluate() {
    TQdbRltnIdxSet used;
    return Evaluate(used);
  }

protected:
  TQdbCondition(const TQdbCondition& Source) : FSource(Source.FSource) {}

  std::u16string FSource;
};

// The session's factory of conditions (bound by the local session to the language layer).
using TQdbConditionFactory = std::function<std::unique_ptr<TQdbCondition>(
    TQdbExpressionSyntax Kind, std::u16string_view Source)>;
