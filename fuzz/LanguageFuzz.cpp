// The engine language: source text compiled as a module, a statement block, a condition or a
// calculation, and what compiles is run with a budget of instructions (the user-break check
// answers "break" after that many). The first byte chooses the form; the rest is the text
// (8-bit). Text that names the file or folder built-ins is compiled but not run: a fuzzed
// program must not erase or create files on the machine.
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplProgram.h"
#include "engine/storage/sessions/QdbServices.h"
#include "fuzz/FuzzSupport.h"
#include "testing/QplSession.h"

namespace {

// Asks of the user-break check a run may make: each comes after 4096 instructions or tokens.
constexpr int kBudget = 64;

bool NamesFiles(const std::string& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* word : {"file", "directory", "datei", "verzeichnis"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

struct TLanguage : testing_support::TestQplSession {
  TLanguage() {
    const TQdbRltnIdx books = catalog.AddRelation(
        u"Books", {{u"Pages", TQdbDataType::GetQarnuPLDataType(ctInt64), 0},
                   {u"Title", TQdbDataType::GetQarnuPLDataType(ctWideString), 8}}, 90);
    RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const std::uint8_t form = input.Byte() % 4;
  const fuzzing::TInput rest = input.Rest();
  const std::string narrow(rest.begin(), rest.end());
  const std::u16string source(rest.begin(), rest.end());
  const bool run = !NamesFiles(narrow);
  static TLanguage language;
  int asked = 0;
  TQdbServices::SetUserBreakCheck([&asked] { return ++asked > kBudget; });
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  fuzzing::Tolerate([&] {
    switch (form) {
      case 0: {
        TQplPCodeProgram program;
        language.compiler.Compile({TQplUnitSource{u"Main", source}}, u"", program, &language.environment);
        TQplModule* module = program.GetModule(0);
        if (!run || module == nullptr || module->ProcedureCount() == 0) break;
        language.interpreter.StartProcedure(module->GetProcedure(0)->Name(), language.context, u"Main", program);
        language.interpreter.Run(tdmRun);
        break;
      }
      case 1:
        language.compiler.CompileBlock(0, source, used, tokens, nullptr, &language.environment);
        if (run) language.interpreter.EvaluateStatements(0, tokens, language.context);
        break;
      case 2:
        language.compiler.CompileBooleanExpression(0, source, tokens, used, {}, &language.environment);
        if (run) language.interpreter.EvaluateBooleanExpression(0, tokens, language.context);
        break;
      default: {
        language.compiler.CompileScalarExpression(0, source, used, tokens, nullptr, &language.environment);
        if (!run) break;
        TQdbDataValue value;
        const TQdbDataType* type =
            language.interpreter.EvaluateScalarExpression(0, tokens, nullptr, value, language.context);
        if (type != nullptr) type->DoneValue(value);
        break;
      }
    }
  });
  language.interpreter.Reset();
  TQdbServices::SetUserBreakCheck(nullptr);
  return 0;
}
