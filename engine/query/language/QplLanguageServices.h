#pragma once
// The engine language's side of the language services that the storage, catalogue and
// interface layers call: sessions create their program, machine, interpreter, compiler,
// contexts and environments here, and the calculations and conditions of the engine
// language (language kind 0). Install it with InstallLanguageServices.
//
// The catalogue reaches the compile environment and the machine through TQplCatalogAdapters,
// which turns the catalogue and its accessor sets into the language's narrow views. The SQL
// classes (language kind 1, statements, plans) are not built here: the SQL layer's services
// (TQdbSqlLanguageServices) derive from these and create them; here they answer EQdbEngine
// 187.
#include <memory>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/support/EQdbEngine.h"

class TQplCatalogLink;
class TQplRecordAccess;

class TQplCatalogAdapters {
public:
  virtual ~TQplCatalogAdapters() = default;
  // The catalogue as the compile environment sees it (alive as long as the catalogue).
  virtual TQplCatalogLink& CatalogLink(TQdbCatalog& Catalog) = 0;
  // The current records of an accessor set (nullptr for none), shared by whoever asks for
  // that set.
  virtual TQplRecordAccess* RecordAccess(TQdbAccessorSet* AccessorSet) = 0;
  // The current records of an accessor set for one evaluation context, which owns them and
  // frees them with itself or when it takes another set (nullptr for none). By default a
  // view of the shared ones of RecordAccess.
  virtual std::unique_ptr<TQplRecordAccess> CreateRecordAccess(TQdbAccessorSet* AccessorSet);
};

class TQplLanguageServices : public TQdbLanguageServices {
public:
  explicit TQplLanguageServices(TQplCatalogAdapters& Adapters) : FAdapters(Adapters) {}

  // The process-wide library with the built-ins registered.
  TQplLibrary& GetQplLibrary() override;
  std::unique_ptr<TQplProgram> CreateProgram() override;
  std::unique_ptr<TQplMachine> CreateMachine() override;
  std::unique_ptr<TQplInterpreter> CreateInterpreter() override;
  std::unique_ptr<TQplCompiler> CreateCompiler(TQplDbEnvironment* Environment) override;
  std::unique_ptr<TQplDbEnvironment> CreateDbEnvironment(TQplLibrary& Library,
                                                         TQdbCatalog& Catalog) override;
  std::unique_ptr<TQplContext> CreateContext(TQplLibrary& Library,
                                             TQdbAccessorSet* AccessorSet) override;
  std::unique_ptr<TQPlScanner> CreateScanner() override;
  bool IsValidIdentifier(std::u16string_view Text) override;
  std::u16string ReplaceIdentifier(std::u16string_view Text, std::u16string_view Ident1,
                                   std::u16string_view Ident2) override;
  std::unique_ptr<TQdbCalculation> CreateQplCalculation(std::u16string_view Source,
                                                        TQplInterpreter& Interpreter,
                                                        TQplCompiler& Compiler,
                                                        TQplContext& Context,
                                                        TQplDbEnvironment& Environment) override;
  std::unique_ptr<TQdbCondition> CreateQplCondition(std::u16string_view Source,
                                                    TQplInterpreter& Interpreter,
                                                    TQplCompiler& Compiler, TQplContext& Context,
                                                    TQplDbEnvironment& Environment) override;
  std::unique_ptr<TQdbCalculation> CreateSqlCalculation(std::u16string_view Source,
                                                        TQplContext& Context,
                                                        TQplDbEnvironment& Environment) override;
  std::unique_ptr<TQdbCondition> CreateSqlCondition(std::u16string_view Source,
                                                    TQplContext& Context,
                                                    TQplDbEnvironment& Environment) override;
  std::unique_ptr<TQdbCondition> CreateContextCondition(std::u16string_view Source,
                                                        TQplContext& Context,
                                                        TQplDbEnvironment& Environment) override;
  std::unique_ptr<TQdbStatement> CreateStatement(TQdbCatalog& Catalog) override;
  std::unique_ptr<TQdbQueryExecutionPlan> CreateExecutionPlan(TQdbCatalog& Catalog) override;

protected:
  // The language's own class behind an interface object it handed out; EQdbEngine 187 for
  // an object of another implementation.
  template <typename Own, typename Interface>
  static Own& OwnObject(Interface& Object) {
    auto* own = dynamic_cast<Own*>(&Object);
    if (own == nullptr)
      throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                       u"language objects of another implementation");
    return *own;
  }

private:
  TQplCatalogAdapters& FAdapters;
};
