/*
 * Drives the engine-language services through one session's worth of objects, from installing them
 * to removing them again. A condition and a calculation are compiled from source, prepared for one
 * relation and run on a raw record buffer, while a statement block runs on the catalogue double's
 * own record. The steps share the interpreter, compiler, context and environment created at the
 * start, and the value 12 set early on feeds the later results.
 */
#include "engine/query/language/QplLanguageServices.h"

#include <gtest/gtest.h>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "testing/QplRecordDoubles.h"

namespace {

const TQdbDataType* Int() { return TQdbDataType::GetQarnuPLDataType(ctInt64); }

// One catalogue whose relations are the test catalogue's; every accessor set reads its records.
class Adapters : public TQplCatalogAdapters {
public:
  explicit Adapters(testing_support::TestRecordCatalog& catalog) : catalog_(catalog) {}
  TQplCatalogLink& CatalogLink(TQdbCatalog&) override { return catalog_; }
  // The accessor set is ignored, so the context created below with nullptr still reads and writes
  // this catalogue's records.
  TQplRecordAccess* RecordAccess(TQdbAccessorSet*) override { return &catalog_; }

private:
  testing_support::TestRecordCatalog& catalog_;
};

TEST(QplLanguageServices, ASessionsObjectsAndItsLanguageKindZeroChecks) {
  testing_support::TestRecordCatalog catalog;
  const TQdbRltnIdx books = catalog.AddRelation(u"Books", {{u"Pages", Int(), 0}}, 9);
  Adapters adapters(catalog);
  TQplLanguageServices services(adapters);
  // The installed pointer refers to a local object, so the test must uninstall it before services
  // goes out of scope.
  InstallLanguageServices(&services);
  TQdbLanguageServices& installed = LanguageServices();
  EXPECT_EQ(&installed, &services);

  // What a local session creates.
  auto program = installed.CreateProgram();
  auto machine = installed.CreateMachine();
  auto interpreter = installed.CreateInterpreter();
  auto compiler = installed.CreateCompiler(nullptr);
  // The catalogue itself is only handed to the adapters, which ignore it here.
  TQdbCatalog& anyCatalog = *reinterpret_cast<TQdbCatalog*>(&catalog);
  auto environment = installed.CreateDbEnvironment(installed.GetQplLibrary(), anyCatalog);
  auto context = installed.CreateContext(installed.GetQplLibrary(), nullptr);
  EXPECT_TRUE(installed.IsValidIdentifier(u"Title"));
  // The text is rebuilt from its tokens: both occurrences of a change, and the operators come back
  // with blanks around them.
  EXPECT_EQ(installed.ReplaceIdentifier(u"a+b*a", u"a", u"c"), u"c + b * c");

  auto check = installed.CreateQplCondition(u"Pages >= 10", *interpreter, *compiler, *context,
                                            *environment);
  check->Prepare(RltnIdxSetOf(books), books, {});
  std::vector<uint8_t> record(9, 0);
  TQdbDataValue field, value;
  // field points into the buffer, so the Assign below writes 12 into the record that the checks
  // read.
  Int()->SetReference(field, record.data());
  Int()->SetInteger(value, 12);
  Int()->Assign(field, value, Int());
  EXPECT_TRUE(check->Evaluate(books, record));
  std::array<uint8_t, 4> lower{}, upper{};
  EXPECT_EQ(check->FindBestIndexAndBounds(books, lower, upper), -1);

  auto computed = installed.CreateQplCalculation(u"Pages * 3", *interpreter, *compiler, *context,
                                                 *environment);
  computed->Prepare(books, {});
  TQdbDataValue result;
  computed->Calculate(books, record, result);
  EXPECT_EQ(computed->ResultType()->GetInteger(result), 36);

  // A block of statements writes the context's current records.
  catalog.Set(books, u"Pages", value, Int());
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  // The compiled tokens are the only link between compiler and interpreter. The block changes the
  // catalogue's record from 12 to 13; the local buffer keeps 12.
  compiler->CompileBlock(0, u"Pages := Pages + 1;", used, tokens, nullptr, environment.get());
  interpreter->EvaluateStatements(tokens, *context);
  TQdbDataValue pages;
  catalog.GetColumnValue(books, 1, pages);
  EXPECT_EQ(Int()->GetInteger(pages), 13);

  EXPECT_THROW(installed.CreateStatement(anyCatalog), EQdbEngine);

  // A session's factories hand out the engine-language checks for tables up to level 4.
  TQdbServices session(1);
  // The lambda captures the session objects by reference; they are declared before session and so
  // outlive it.
  session.OnCreateCondition = [&](TQdbExpressionSyntax kind, std::u16string_view source) {
    return kind == tesQarnuPL ? installed.CreateQplCondition(source, *interpreter, *compiler,
                                                             *context, *environment)
                              : installed.CreateSqlCondition(source, *context, *environment);
  };
  auto tableCheck = session.CreateCondition(u"Pages < 100", 4);
  EXPECT_EQ(tableCheck->GetSyntax(), tesQarnuPL);
  tableCheck->Prepare(RltnIdxSetOf(books), books, {});
  EXPECT_TRUE(tableCheck->Evaluate(books, record));
  // Level 5 takes the other branch of the lambda, where these services refuse an SQL condition.
  EXPECT_THROW(session.CreateCondition(u"Pages < 100", 5), EQdbEngine);
  InstallLanguageServices(nullptr);
}

}  // namespace
