/*
 * Each factory method here builds the SQL layer's class behind an interface of the lower layers,
 * which can thus use SQL calculations, conditions, statements and plans without knowing their
 * types. All but the execution plan are given the same binding, which the services hold by
 * reference.
 */
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"

#include "engine/query/language/QplContext.h"
#include "engine/query/sql/trees/QdbSqlCalculation.h"
#include "engine/query/sql/trees/QdbSqlCondition.h"
#include "engine/query/sql/commands/QdbSqlEmbeddedSql.h"
#include "engine/query/sql/plans/QdbQueryExecPlan.h"
#include "engine/query/sql/commands/QdbStatement.h"

// Context and Environment arrive as interfaces but must be the engine's own TQplEvalContext and
// TQplCompileEnvironment, the types OwnObject asks for.
std::unique_ptr<TQdbCalculation> TQdbSqlLanguageServices::CreateSqlCalculation(
    std::u16string_view Source, TQplContext& Context, TQplDbEnvironment& Environment) {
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

// Filters and locates have no language choice by table level; they go the same way as an SQL
// check.
std::unique_ptr<TQdbCondition> TQdbSqlLanguageServices::CreateContextCondition(
    std::u16string_view Source, TQplContext& Context, TQplDbEnvironment& Environment) {
  return CreateSqlCondition(Source, Context, Environment);
}

// The interpreter carries its own embedded SQL object, so nothing has to be attached afterwards.
std::unique_ptr<TQplInterpreter> TQdbSqlLanguageServices::CreateInterpreter() {
  return std::make_unique<TQdbSqlInterpreter>(FBinding);
}

std::unique_ptr<TQdbStatement> TQdbSqlLanguageServices::CreateStatement(TQdbCatalog& Catalog) {
  return std::make_unique<TQdbSqlStatement>(Catalog, FBinding);
}

std::unique_ptr<TQdbQueryExecutionPlan> TQdbSqlLanguageServices::CreateExecutionPlan(TQdbCatalog& Catalog) {
  return std::make_unique<TQdbQueryExecPlan>(Catalog);
}
