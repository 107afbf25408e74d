/*
 * Creates the concrete QPL objects behind the abstract types that callers hold, from program,
 * machine and interpreter to contexts, calculations and conditions. Objects made here come back as
 * arguments of later calls, where OwnObject turns them into the concrete types the next
 * constructor needs. Catalog links and record access come from FAdapters, which joins the language
 * to the database. Requests for SQL objects and execution plans end in a feature-not-supported
 * error.
 */
#include "engine/query/language/QplLanguageServices.h"

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplDatabase.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplProgram.h"
#include "engine/query/language/QplRecordAccess.h"
#include "engine/query/language/QplSystem.h"

namespace {

// Being noreturn lets the functions below that promise a value end with this call and have no
// return statement.
[[noreturn]] void RaiseSqlMissing(std::u16string_view What) {
  throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, What);
}

// A context's view of record access shared by every context of its accessor set.
class TSharedRecords final : public TQplRecordAccess {
public:
  // Holds a reference only, so the shared access must outlive the view. Each context can own and
  // destroy its view without touching what the others use.
  explicit TSharedRecords(TQplRecordAccess& Shared) : FShared(Shared) {}
  const TQdbDataType* GetColumnValue(TQdbRltnIdx RltnIdx, int ColumnNo, TQdbDataValue& Value) override {
    return FShared.GetColumnValue(RltnIdx, ColumnNo, Value);
  }
  void SetColumnValue(TQdbRltnIdx RltnIdx, int ColumnNo, const TQdbDataValue& Value,
                      const TQdbDataType* DataType) override {
    FShared.SetColumnValue(RltnIdx, ColumnNo, Value, DataType);
  }
  // The switch happens in the shared access, so other contexts of the same accessor set see the
  // new record too.
  TQdbConstRecordBytes SwitchRecBuffer(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes Record) override {
    return FShared.SwitchRecBuffer(RltnIdx, Record);
  }

private:
  TQplRecordAccess& FShared;
};

}  // namespace

// Two contexts of one accessor set get two views of the same access. When the adapters have none
// for the set, the answer is nullptr and the caller must allow for it.
std::unique_ptr<TQplRecordAccess> TQplCatalogAdapters::CreateRecordAccess(TQdbAccessorSet* AccessorSet) {
  TQplRecordAccess* shared = RecordAccess(AccessorSet);
  return shared != nullptr ? std::make_unique<TSharedRecords>(*shared) : nullptr;
}

// Unlike the Create methods this hands out a reference, so the caller must not delete the library.
TQplLibrary& TQplLanguageServices::GetQplLibrary() { return GetSystemLibrary(); }

std::unique_ptr<TQplProgram> TQplLanguageServices::CreateProgram() {
  return std::make_unique<TQplPCodeProgram>();
}

std::unique_ptr<TQplMachine> TQplLanguageServices::CreateMachine() {
  return std::make_unique<TQplStackMachine>();
}

// The new interpreter has no embedded-SQL interface; record loops and embedded SQL raise error 187
// until SetEmbeddedSql supplies one.
std::unique_ptr<TQplInterpreter> TQplLanguageServices::CreateInterpreter() {
  return std::make_unique<TQplCodeInterpreter>();
}

// Environment may be nullptr and is then passed on as such; the test must come first because
// OwnObject takes a reference. The compiler gets a plain pointer, so ownership stays with the
// caller.
std::unique_ptr<TQplCompiler> TQplLanguageServices::CreateCompiler(
    TQplDbEnvironment* Environment) {
  return std::make_unique<TQplSourceCompiler>(
      Environment != nullptr ? &OwnObject<TQplCompileEnvironment>(*Environment) : nullptr);
}

std::unique_ptr<TQplDbEnvironment> TQplLanguageServices::CreateDbEnvironment(
    TQplLibrary& Library, TQdbCatalog& Catalog) {
  return std::make_unique<TQplCompileEnvironment>(OwnObject<TQplBuiltInLibrary>(Library),
                                                  &FAdapters.CatalogLink(Catalog));
}

// The record source is a callback that runs CreateRecordAccess when the context asks for it. It
// captures the adapters by reference, so they must outlive the context.
std::unique_ptr<TQplContext> TQplLanguageServices::CreateContext(TQplLibrary& Library,
                                                                 TQdbAccessorSet* AccessorSet) {
  auto context = std::make_unique<TQplEvalContext>(OwnObject<TQplBuiltInLibrary>(Library), AccessorSet);
  context->SetRecordSource([&Adapters = FAdapters](TQdbAccessorSet* Set) { return Adapters.CreateRecordAccess(Set); });
  return context;
}

std::unique_ptr<TQPlScanner> TQplLanguageServices::CreateScanner() {
  return std::make_unique<TQplSourceScanner>();
}

bool TQplLanguageServices::IsValidIdentifier(std::u16string_view Text) {
  return TQplSourceScanner::IsValidIdentifier(Text);
}

std::u16string TQplLanguageServices::ReplaceIdentifier(std::u16string_view Text,
                                                       std::u16string_view Ident1,
                                                       std::u16string_view Ident2) {
  return TQplSourceScanner::ReplaceIdentifier(Text, Ident1, Ident2);
}

// Source is copied into a string, so the caller's text need only last for this call. The four
// helpers must be of the concrete types named here.
std::unique_ptr<TQdbCalculation> TQplLanguageServices::CreateQplCalculation(
    std::u16string_view Source, TQplInterpreter& Interpreter, TQplCompiler& Compiler,
    TQplContext& Context, TQplDbEnvironment& Environment) {
  return std::make_unique<TQdbQplCalculation>(
      std::u16string(Source), OwnObject<TQplCodeInterpreter>(Interpreter),
      OwnObject<TQplSourceCompiler>(Compiler), OwnObject<TQplEvalContext>(Context),
      OwnObject<TQplCompileEnvironment>(Environment));
}

std::unique_ptr<TQdbCondition> TQplLanguageServices::CreateQplCondition(
    std::u16string_view Source, TQplInterpreter& Interpreter, TQplCompiler& Compiler,
    TQplContext& Context, TQplDbEnvironment& Environment) {
  return std::make_unique<TQdbQplCondition>(
      std::u16string(Source), OwnObject<TQplCodeInterpreter>(Interpreter),
      OwnObject<TQplSourceCompiler>(Compiler), OwnObject<TQplEvalContext>(Context),
      OwnObject<TQplCompileEnvironment>(Environment));
}

// The parameters have no names because nothing is read from them: the call raises whatever it is
// given.
std::unique_ptr<TQdbCalculation> TQplLanguageServices::CreateSqlCalculation(
    std::u16string_view, TQplContext&, TQplDbEnvironment&) {
  RaiseSqlMissing(u"SQL calculations");
}

std::unique_ptr<TQdbCondition> TQplLanguageServices::CreateSqlCondition(std::u16string_view,
                                                                        TQplContext&,
                                                                        TQplDbEnvironment&) {
  RaiseSqlMissing(u"SQL conditions");
}

// Raises with the same words as CreateSqlCondition, so the message does not tell which of the two
// was called.
std::unique_ptr<TQdbCondition> TQplLanguageServices::CreateContextCondition(
    std::u16string_view, TQplContext&, TQplDbEnvironment&) {
  RaiseSqlMissing(u"SQL conditions");
}

std::unique_ptr<TQdbStatement> TQplLanguageServices::CreateStatement(TQdbCatalog&) {
  RaiseSqlMissing(u"SQL statements");
}

std::unique_ptr<TQdbQueryExecutionPlan> TQplLanguageServices::CreateExecutionPlan(TQdbCatalog&) {
  RaiseSqlMissing(u"query execution plans");
}
