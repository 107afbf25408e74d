/*
 * Factories that turn SQL source text into calculation and condition objects. Each one passes on
 * the text with FBinding, the evaluation context and the compile environment, and the caller owns
 * the result.
 */
#include "engine/query/sql/QdbSqlLanguageServices.h"

#include "engine/query/language/QplContext.h"
#include "engine/query/sql/QdbSqlCalculation.h"
#include "engine/query/sql/QdbSqlCondition.h"

std::unique_ptr<TQdbCalculation> TQdbSqlLanguageServices::CreateSqlCalculation(
    std::u16string_view Source, TQplContext& Context, TQplDbEnvironment& Environment) {
  // Source is only a view, so the calculation gets a string of its own and does not depend on the
  // caller's buffer.
  return std::make_unique<TQdbSqlCalculation>(std::u16string(Source), FBinding,
                                              OwnObject<TQplEvalContext>(Context),
                                              OwnObject<TQplCompileEnvironment>(Environment));
}

std::unique_ptr<TQdbCondition> TQdbSqlLanguageServices::CreateSqlCondition(
    std::u16string_view Source, TQplContext& Context, TQplDbEnvironment& Environment) {
  return std::make_unique<TQdbSqlCondition>(std::u16string(Source), FBinding,
                                            OwnObject<TQplEvalContext>(Context),
                                            OwnObject<TQplCompileEnvironment>(Environment));
}

std::unique_ptr<TQdbCondition> TQdbSqlLanguageServices::CreateContextCondition(
    std::u16string_view Source, TQplContext& Context, TQplDbEnvironment& Environment) {
  // Context conditions share the SQL path, so a change to CreateSqlCondition affects both.
  return CreateSqlCondition(Source, Context, Environment);
}
