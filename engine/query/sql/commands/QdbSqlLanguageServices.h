#pragma once
// The language services with the SQL layer's calculations and conditions (language kind 1):
// what the SQL layer installs with InstallLanguageServices. A session's factories then
// create engine-language or SQL calculations and conditions by table level (the session
// services decide the kind), all bound to the session's context and environment; cursors
// create their SQL filter and locate conditions here too, and statements and execution plans
// are the SQL layer's.
#include "engine/query/language/QplLanguageServices.h"
#include "engine/query/sql/trees/QdbSqlContext.h"

class TQdbSqlLanguageServices : public TQplLanguageServices {
public:
  // Adapters and binding are not owned and must outlive the services.
  TQdbSqlLanguageServices(TQplCatalogAdapters& Adapters, TQdbSqlBinding& Binding)
      : TQplLanguageServices(Adapters), FBinding(Binding) {}

  std::unique_ptr<TQdbCalculation> CreateSqlCalculation(std::u16string_view Source,
                                                        TQplContext& Context,
                                                        TQplDbEnvironment& Environment) override;
  std::unique_ptr<TQdbCondition> CreateSqlCondition(std::u16string_view Source,
                                                    TQplContext& Context,
                                                    TQplDbEnvironment& Environment) override;
  // A cursor's filter or locate condition: an SQL condition.
  std::unique_ptr<TQdbCondition> CreateContextCondition(std::u16string_view Source,
                                                        TQplContext& Context,
                                                        TQplDbEnvironment& Environment) override;
  // An interpreter whose record loops and embedded SQL run on the SQL engine.
  std::unique_ptr<TQplInterpreter> CreateInterpreter() override;
  std::unique_ptr<TQdbStatement> CreateStatement(TQdbCatalog& Catalog) override;
  std::unique_ptr<TQdbQueryExecutionPlan> CreateExecutionPlan(TQdbCatalog& Catalog) override;

private:
  TQdbSqlBinding& FBinding;
};
