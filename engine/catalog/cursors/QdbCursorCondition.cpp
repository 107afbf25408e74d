/*
 * Couples a condition built by the language services with the accessor set and context it is
 * evaluated on, so that a cursor can hold all of it as one object. Create checks the syntax, runs
 * the constructor, which builds set, context and inner condition in that order, and then prepares
 * the result for the accessor's relation. After that the prepare, evaluate and index-bound calls
 * go straight to the inner condition. The session and the accessor are held by reference and must
 * outlive the object.
 */
#include "engine/catalog/cursors/QdbCursorCondition.h"

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"

// The low four bits play no part here: 0x31 gives case-insensitive and jokers, while 0x4F gives
// local formats plus native jokers for a filter but local formats alone for a locate.
TQdbPrepareOptions CursorPrepareOptions(int32_t Mode, bool ForLocate) {
  TQdbPrepareOptions options;
  if (Mode & 0x10) options.set(tpoCaseInsensitive);
  if (Mode & 0x20) options.set(tpoUseJokers);
  if (Mode & 0x40) {
    options.set(tpoLocalFormats);
    if (!ForLocate) options.set(tpoNativeJokers);
  }
  return options;
}

TQdbCursorCondition::TQdbCursorCondition(IQdbCursorSession& Session, TQdbAccessor& Accessor,
                                         std::u16string_view Source, TQdbExpressionSyntax Syntax)
    : TQdbCondition(std::u16string(Source)),
      FSession(Session),
      FAccessor(Accessor),
      FSyntax(Syntax),
      FAccessors(std::make_unique<TQdbAccessorSet>(Session.Catalog(), false)) {
  // The set has to hold the accessor before the context and the source are built over it.
  FAccessors->LendAccessor(Accessor);
  TQdbLanguageServices& language = LanguageServices();
  FContext = language.CreateContext(language.GetQplLibrary(), FAccessors.get());
  if (Syntax == tesQarnuPL)
    FCondition = language.CreateQplCondition(Source, Session.Interpreter(), Session.Compiler(),
                                             *FContext, Session.DbEnvironment());
  else
    FCondition = language.CreateSqlCondition(Source, *FContext, Session.DbEnvironment());
}

TQdbCursorCondition::~TQdbCursorCondition() = default;

std::unique_ptr<TQdbCursorCondition> TQdbCursorCondition::Create(IQdbCursorSession& Session,
                                                                 TQdbAccessor& Accessor,
                                                                 std::u16string_view Source,
                                                                 int Syntax,
                                                                 TQdbPrepareOptions Options) {
  // Tested while still a plain int, because the constructor takes everything other than tesQarnuPL
  // for SQL.
  if (Syntax != tesQarnuPL && Syntax != tesQarnuSQL) return nullptr;
  std::unique_ptr<TQdbCursorCondition> condition(
      new TQdbCursorCondition(Session, Accessor, Source, TQdbExpressionSyntax(Syntax)));
  const TQdbRltnIdx rltnIdx = Accessor.RltnIdx();
  // The accessor's relation is both the only available one and the primary one.
  condition->Prepare(RltnIdxSetOf(rltnIdx), rltnIdx, Options);
  return condition;
}

TQdbExpressionSyntax TQdbCursorCondition::GetSyntax() const { return FSyntax; }

std::unique_ptr<TQdbCondition> TQdbCursorCondition::Clone() const {
  // Builds anew from the source text; preparation options are not stored, so the caller has to
  // pass them to Prepare again.
  return std::unique_ptr<TQdbCondition>(new TQdbCursorCondition(FSession, FAccessor, FSource, FSyntax));
}

void TQdbCursorCondition::Prepare(const TQdbRltnIdxSet& AvailableRltnIdxs,
                                  TQdbRltnIdx PrimaryRltnIdx, TQdbPrepareOptions Options) {
  FCondition->Prepare(AvailableRltnIdxs, PrimaryRltnIdx, Options);
}

void TQdbCursorCondition::Unprepare() { FCondition->Unprepare(); }

bool TQdbCursorCondition::Evaluate(TQdbRltnIdxSet& RltnIdxs) { return FCondition->Evaluate(RltnIdxs); }

bool TQdbCursorCondition::Evaluate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer) {
  return FCondition->Evaluate(RltnIdx, RecBuffer);
}

TQdbIndexNo TQdbCursorCondition::FindBestIndexAndBounds(TQdbRltnIdx RltnIdx,
                                                        std::span<uint8_t> RangeLowerBound,
                                                        std::span<uint8_t> RangeUpperBound) {
  return FCondition->FindBestIndexAndBounds(RltnIdx, RangeLowerBound, RangeUpperBound);
}
