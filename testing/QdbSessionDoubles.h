#pragma once
// Doubles of the language layer's session objects, so that a local session can be set up and
// run over real databases before the engine language exists:
//   TestSessionLanguageServices  TestLanguageServices (QdbExpressionDoubles.h) with a program,
//                      a machine, an interpreter that runs nothing, a compiler that records
//                      what it was asked to compile, an evaluation context, identifier
//                      checks and identifier replacement in texts (names, "$name" and
//                      "${name}" column references, the rest of the text kept)
//   LocalSessionBench  a local session under handle 11 over a private folder (its private
//                      folder inside it), the doubles installed, the lock-release thread
//                      paced by the test
#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "platform/rtl/Unicode.h"
#include "testing/ManualClock.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/TempDir.h"

namespace testing_support {

class TestProgram : public TQplProgram {
public:
  void Clear() override { ++Clears; }
  int Clears = 0;
};

class TestMachine : public TQplMachine {};

class StatementRefusingInterpreter : public TQplInterpreter {
public:
  void EvaluateStatements(const TQplTokens&, TQplContext&) override { throw EQdbEngine(187, u"statements"); }
};

// Records the units of each Compile call with the relations its environment offered.
class TestCompiler : public TQplCompiler {
public:
  void Compile(const std::vector<TQplUnitSource>& units, std::u16string_view searchPath, TQplProgram&,
               TQplDbEnvironment* environment) override {
    Units = units;
    SearchPath = std::u16string(searchPath);
    Available = environment ? environment->FAvailableRltnIdxs : TQdbRltnIdxSet{};
  }
  void CompileBlock(int, std::u16string_view, TQdbRltnIdxSet&, TQplTokens&, TQplProgram*, TQplDbEnvironment*) override {
    throw EQdbEngine(187, u"blocks");
  }
  const TQdbDataType* CompileScalarExpression(int, std::u16string_view, TQdbRltnIdxSet&, TQplTokens&, TQplProgram*,
                                              TQplDbEnvironment*) override {
    throw EQdbEngine(187, u"expressions");
  }
  void CompileBooleanExpression(int, std::u16string_view, TQplTokens&, TQdbRltnIdxSet&, TQdbPrepareOptions,
                                TQplDbEnvironment*) override {
    throw EQdbEngine(187, u"conditions");
  }

  std::vector<TQplUnitSource> Units;
  std::u16string SearchPath;
  TQdbRltnIdxSet Available;
};

class TestContext : public TQplContext {
public:
  explicit TestContext(TQdbAccessorSet* accessors) : Accessors(accessors) {}
  void SetAccessors(TQdbAccessorSet* accessors) override { Accessors = accessors; }
  TQdbAccessorSet* Accessors;
};

class TestSessionLanguageServices : public TestLanguageServices {
public:
  using TestLanguageServices::TestLanguageServices;

  std::unique_ptr<TQplProgram> CreateProgram() override { return std::make_unique<TestProgram>(); }
  std::unique_ptr<TQplMachine> CreateMachine() override { return std::make_unique<TestMachine>(); }
  std::unique_ptr<TQplInterpreter> CreateInterpreter() override { return std::make_unique<StatementRefusingInterpreter>(); }
  std::unique_ptr<TQplCompiler> CreateCompiler(TQplDbEnvironment*) override {
    auto compiler = std::make_unique<TestCompiler>();
    LastCompiler = compiler.get();
    return compiler;
  }
  std::unique_ptr<TQplContext> CreateContext(TQplLibrary&, TQdbAccessorSet* accessors) override {
    return std::make_unique<TestContext>(accessors);
  }
  // A letter or "_", then letters, digits and "_"; 1 to 40 characters.
  bool IsValidIdentifier(std::u16string_view text) override {
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c > 127; };
    if (text.empty() || text.size() > 40 || !letter(text[0])) return false;
    for (char16_t c : text)
      if (!letter(c) && !(c >= u'0' && c <= u'9')) return false;
    return true;
  }
  // Every identifier equal to ident1 (built-in collation) replaced in place: a bare name, a
  // "$name" or a "${name}" column reference.
  std::u16string ReplaceIdentifier(std::u16string_view text, std::u16string_view ident1,
                                   std::u16string_view ident2) override {
    auto word = [](char16_t c) {
      return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c > 127;
    };
    auto replaced = [&](std::u16string_view name) {
      return CompareTextBuiltIn(name, ident1) == 0 ? std::u16string(ident2) : std::u16string(name);
    };
    std::u16string result;
    size_t i = 0;
    while (i < text.size()) {
      if (text.substr(i, 2) == u"${") {
        const size_t close = text.find(u'}', i);
        if (close == std::u16string_view::npos) break;
        result += u"${" + replaced(text.substr(i + 2, close - i - 2)) + u"}";
        i = close + 1;
      } else if (word(text[i]) || (text[i] == u'$' && i + 1 < text.size() && word(text[i + 1]))) {
        const size_t start = text[i] == u'$' ? i + 1 : i;
        size_t end = start;
        while (end < text.size() && word(text[end])) ++end;
        result += std::u16string(text.substr(i, start - i)) + replaced(text.substr(start, end - start));
        i = end;
      } else {
        result += text[i++];
      }
    }
    return result + std::u16string(text.substr(i));
  }

  TestCompiler* LastCompiler = nullptr;
};

// The rows of a relation, each row its fields as texts (enumerations by name; null and 0
// give empty texts).
inline std::vector<std::vector<std::u16string>> TableRows(TQdbRelation& relation) {
  std::vector<std::vector<std::u16string>> rows;
  TQdbAccessor walk(relation, u"TableRows");
  for (TQdbEngineResult result = walk.First(); result.Succeeded(); result = walk.Next()) {
    std::vector<std::u16string> row;
    for (int16_t c = 1; c <= relation.GetColumnCount(); ++c) {
      std::u16string text;
      walk.GetAsString(c, text);
      row.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

// Appends through the accessor a record whose field FieldNo holds Text: 0 or the failure.
inline int16_t AppendText(TQdbAccessor& rows, int16_t fieldNo, const std::u16string& text) {
  if (const int16_t appended = rows.Append().Number(); appended < 0) return appended;
  rows.SetAsStringW(fieldNo, text, false);
  return rows.Post().Number();
}

class LocalSessionBench {
public:
  static constexpr int16_t kHandle = 11;

  LocalSessionBench() : language(layout) {
    InstallLanguageServices(&language);
    session.Initialize(kHandle);
    session.Catalog().SetUnlockPacing(pacer, &clock);
    session.Services().SetPrivateDir(dir.path16() + u"/private");
    std::filesystem::create_directories(dir.file("private"));
  }
  ~LocalSessionBench() {
    session.Uninitialize();
    InstallLanguageServices(nullptr);
  }

  // Opens the directory database in the bench's folder `name` (made when missing).
  int16_t OpenFolder(const std::string& name) {
    std::filesystem::create_directories(dir.file(name));
    session.Catalog().Location = dir.file16(name);
    return session.OpenDb().Number();
  }
  std::string Message() const { return Utf16ToUtf8(session.Services().LastErrorMsg()); }

  TempDir dir;
  TestRecordLayout layout;
  TestSessionLanguageServices language;
  TQdbLocalSession session;
  std::shared_ptr<ManualIdleLockPacer> pacer = std::make_shared<ManualIdleLockPacer>();
  ManualClock clock;
};

}  // namespace testing_support
