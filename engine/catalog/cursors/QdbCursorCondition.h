#pragma once
// TQdbCursorCondition: a filter or locate condition of a cursor together with what it
// evaluates on: an accessor set of the catalogue around one accessor (the cursor's own, or
// the catalogue's default accessor of the relation) and an evaluation context over that
// set. The condition moves between a cursor's filter slots and its accessor's filter as one
// object; freeing it frees the context and the set, never the accessor it was built around.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/expressions/QdbCondition.h"

class IQdbCursorSession;
class TQdbAccessor;
class TQdbAccessorSet;
class TQplContext;

// Preparation options a filter or locate mode carries in its bits 0x10 (case-insensitive),
// 0x20 (jokers) and 0x40 (local formats, and for filters the native jokers too).
TQdbPrepareOptions CursorPrepareOptions(int32_t Mode, bool ForLocate);

class TQdbCursorCondition final : public TQdbCondition {
public:
  // A condition of the syntax (tesQarnuPL or tesQarnuSQL) over Accessor, prepared for the
  // accessor's relation with Options; nullptr for any other syntax. A faulty source raises
  // the language's exception and leaves nothing behind.
  static std::unique_ptr<TQdbCursorCondition> Create(IQdbCursorSession& Session,
                                                     TQdbAccessor& Accessor,
                                                     std::u16string_view Source, int Syntax,
                                                     TQdbPrepareOptions Options);
  ~TQdbCursorCondition() override;

  TQdbExpressionSyntax GetSyntax() const override;
  // A new condition of the same source over the same accessor, with a set and a context
  // of its own, not prepared.
  std::unique_ptr<TQdbCondition> Clone() const override;
  void Prepare(const TQdbRltnIdxSet& AvailableRltnIdxs, TQdbRltnIdx PrimaryRltnIdx,
               TQdbPrepareOptions Options) override;
  void Unprepare() override;
  bool Evaluate(TQdbRltnIdxSet& RltnIdxs) override;
  bool Evaluate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer) override;
  TQdbIndexNo FindBestIndexAndBounds(TQdbRltnIdx RltnIdx, std::span<uint8_t> RangeLowerBound,
                                     std::span<uint8_t> RangeUpperBound) override;
  using TQdbCondition::Evaluate;

private:
  TQdbCursorCondition(IQdbCursorSession& Session, TQdbAccessor& Accessor,
                      std::u16string_view Source, TQdbExpressionSyntax Syntax);

  IQdbCursorSession& FSession;
  TQdbAccessor& FAccessor;
  TQdbExpressionSyntax FSyntax;
  // Freed in reverse order: the condition, then its context, then the set.
  std::unique_ptr<TQdbAccessorSet> FAccessors;
  std::unique_ptr<TQplContext> FContext;
  std::unique_ptr<TQdbCondition> FCondition;
};
