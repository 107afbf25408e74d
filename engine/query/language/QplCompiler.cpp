/*
 * Turns source text into p-code by recursive descent: the routines take tokens from FScanner,
 * append instructions to FProgram and leave the type of the value they produced in FLastDataType
 * for the caller to check. A compile runs inside a TCompileScope, which sets the shared state up
 * and clears it on every way out. Forward jumps are appended with target 0 and patched later;
 * addresses count from 1, so Size() + 1 is the next instruction. Where one token does not decide,
 * the state is saved, the text read ahead and the state restored.
 */
#include "engine/query/language/QplCompiler.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplLibrary.h"
#include "engine/query/language/QplProgram.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/FileUtils.h"

namespace {

// Tokens read between two asks of the user-break check (it takes a lock).
constexpr int64_t kBreakCheckTokens = 4096;

// Maps a column type to the type the language computes with. The helpers below fix the three that
// literals and checks need; integers are 64 bits wide here whatever the width of the column they
// come from.
const TQdbDataType* LanguageType(int16_t ColumnType) {
  return TQdbDataType::GetQarnuPLDataType(ColumnType);
}
const TQdbDataType* BooleanType() { return LanguageType(ctBoolean); }
const TQdbDataType* IntegerType() { return LanguageType(ctInt64); }
const TQdbDataType* StringType() { return LanguageType(ctWideString); }

// The value form of a reference push.
bool IsReferencePush(TQplPCode Op) {
  return Op == pcPushLocalRef || Op == pcPushParamRef || Op == pcPushModuleVarRef;
}

// Keeps what stands between the last slash or backslash and the last dot: "jobs/list.old.job"
// gives "list.old". A name without a dot is kept whole.
std::u16string BaseName(std::u16string_view Path) {
  const size_t slash = Path.find_last_of(u"/\\");
  if (slash != std::u16string_view::npos) Path.remove_prefix(slash + 1);
  const size_t dot = Path.rfind(u'.');
  if (dot != std::u16string_view::npos) Path = Path.substr(0, dot);
  return std::u16string(Path);
}

bool IsJobName(std::u16string_view Path) {
  const size_t dot = Path.rfind(u'.');
  return dot != std::u16string_view::npos && CompareTextBuiltIn(Path.substr(dot), u".job") == 0;
}

std::u16string ReadSourceFile(std::u16string_view Path) {
  TFileStream file(std::u16string(Path), fmOpenRead | fmShareDenyNone);
  const int64_t size = file.Size();
  // The limit is 2 to the power of 30, or 1073741824 bytes, so the size always fits the int32_t
  // the read below takes. The bytes are ANSI text and are widened after the read.
  if (size > (int64_t{1} << 30))
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"source files of more than 1 GB");
  std::string bytes(static_cast<size_t>(size), '\0');
  file.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return AnsiToWide(bytes);
}

int Count(std::u16string_view Text, char16_t Ch) {
  int count = 0;
  for (char16_t c : Text) count += c == Ch ? 1 : 0;
  return count;
}

}  // namespace

// Sets up a compile and tears it down on every way out.
class TQplSourceCompiler::TCompileScope {
public:
  // When Setup throws, the destructor does not run, as the object was never complete. That is in
  // order because Setup raises its only error before it has changed a member.
  TCompileScope(TQplSourceCompiler& Compiler, int ClassId, TQplPCodeProgram* Program,
                TQplDbEnvironment* Environment)
      : FCompiler(Compiler) {
    Compiler.Setup(ClassId, Program, Environment);
  }
  ~TCompileScope() { FCompiler.TearDown(); }
  TCompileScope(const TCompileScope&) = delete;
  TCompileScope& operator=(const TCompileScope&) = delete;

private:
  TQplSourceCompiler& FCompiler;
};

// One level of nesting for as long as it is compiled.
class TQplSourceCompiler::TNesting {
public:
  // Bounds the recursion, so deeply nested text ends in an engine error and not in an exhausted
  // stack. The check comes before the count is raised: a refused level has no destructor call to
  // lower it again.
  explicit TNesting(TQplSourceCompiler& Compiler) : FCompiler(Compiler) {
    if (Compiler.FNesting >= kMaxNesting)
      throw Compiler.FScanner.CreateError(TQdbEngineCode::ExpressionTooLongOrNested);
    ++Compiler.FNesting;
  }
  ~TNesting() { --FCompiler.FNesting; }
  TNesting(const TNesting&) = delete;
  TNesting& operator=(const TNesting&) = delete;

private:
  TQplSourceCompiler& FCompiler;
};

TQplSourceCompiler::TQplSourceCompiler(TQplCompileEnvironment* Environment)
    : FDefaultEnvironment(Environment) {}

TQplSourceCompiler::~TQplSourceCompiler() = default;

// An environment passed by the caller wins over the one given to the constructor; an environment
// of another kind counts as none. Everything left over from an earlier compile is reset here. The
// token count of the scanner runs on from compile to compile, so the next ask for a break is set
// relative to it.
void TQplSourceCompiler::Setup(int ClassId, TQplPCodeProgram* Program,
                               TQplDbEnvironment* Environment) {
  auto* environment = dynamic_cast<TQplCompileEnvironment*>(Environment);
  if (environment == nullptr) environment = FDefaultEnvironment;
  if (environment == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"compiling without an environment");
  FActiveClassId = ClassId;
  FEnvironment = environment;
  FProgram = Program;
  FLastDataType = nullptr;
  FSavedDataTypes.clear();
  RltnIdxSetClear(FUsedRltns);
  FModule = nullptr;
  FProcedure = nullptr;
  FUnitNumber = 0;
  FScalarFailure = nullptr;
  FNesting = 0;
  FNextBreakCheck = FScanner.TokensRead() + kBreakCheckTokens;
}

void TQplSourceCompiler::StartSource(std::u16string_view Source, std::u16string_view UnitName) {
  // The parentheses noted by LookAhead are keyed by their position in the text, so they have to go
  // whenever the text changes.
  FScanner.Initialize(Source, UnitName);
  FParentheses.clear();
}

// Names the errors that must reach the caller unchanged. Other errors are caught where a text is
// tried in one reading and then reported from another; doing so with these two would repeat costly
// work or hide that the user stopped it.
bool TQplSourceCompiler::EndsTheCompile(const EQdbEngine& Error) {
  return Error.Is(TQdbEngineCode::ExpressionTooLongOrNested) ||
         Error.Is(TQdbEngineCode::OperationCanceled);
}

void TQplSourceCompiler::CheckUserBreak() {
  // The next ask is scheduled before the flags are read, so a caller that carries on after the
  // error does not ask at every token.
  FNextBreakCheck = FScanner.TokensRead() + kBreakCheckTokens;
  if (SessionBreakRequested() || TQdbServices::UserBreakRequested())
    throw FScanner.CreateError(TQdbEngineCode::OperationCanceled);
}

// Leaves no pointer into the program, module or environment of the finished compile, as these
// belong to the caller or to a local of the entry. FTentative is reset too, since an exception of
// another kind can leave CompileAssignmentOrCall before it has counted down.
void TQplSourceCompiler::TearDown() {
  FScanner.SetBreakingSymbol(0, 0);
  FBreakLineNo = FBreakCharNo = 0;
  FTentative = 0;
  FProgram = nullptr;
  FEnvironment = nullptr;
  FModule = nullptr;
  FProcedure = nullptr;
  StartSource(u"", u"");
  RltnIdxSetClear(FUsedRltns);
  FScalarFailure = nullptr;
}

// ----- public entries -----

void TQplSourceCompiler::Compile(const std::vector<TQplUnitSource>& UnitList,
                                 std::u16string_view, TQplProgram& Program,
                                 TQplDbEnvironment* Environment) {
  auto* program = dynamic_cast<TQplPCodeProgram*>(&Program);
  if (program == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"a program of another kind");
  TCompileScope scope(*this, 0, program, Environment);
  for (const TQplUnitSource& unit : UnitList) {
    // A unit without text is read from the file of its name, so an empty source in the list means
    // "load it".
    const std::u16string source = unit.Source.empty() ? ReadSourceFile(unit.Name) : unit.Source;
    StartSource(source, unit.Name);
    FActiveClassId = 0;
    FProcedure = nullptr;
    // The extension alone decides whether a unit is a report job or a module. The unit is handed
    // to the program before it is compiled and FModule keeps a plain pointer to it. The unit
    // number is the count after adding, so the first unit has number 1, and it goes into line
    // information and calls of module procedures.
    if (IsJobName(unit.Name)) {
      auto job = std::make_unique<TQplJob>(BaseName(unit.Name), unit.Name);
      TQplJob& added = *job;
      FProgram->AddUnit(std::move(job));
      FModule = &added;
      FUnitNumber = static_cast<uint16_t>(FProgram->UnitCount());
      CompileJob(added);
    } else {
      auto module = std::make_unique<TQplModule>(BaseName(unit.Name), unit.Name);
      FModule = module.get();
      FProgram->AddUnit(std::move(module));
      FUnitNumber = static_cast<uint16_t>(FProgram->UnitCount());
      CompileModule();
    }
  }
}

// Compiles statements without a module or procedure, so names resolve to the active class,
// built-ins and table columns, and "var" is refused. CompileStatements stops at any closing word
// without an error, hence the check that the text has really ended. The outputs are assigned only
// after success.
void TQplSourceCompiler::CompileBlock(int ClassId, std::u16string_view Source,
                                      TQdbRltnIdxSet& UsedRltns, TQplTokens& Tokens,
                                      TQplProgram*, TQplDbEnvironment* Environment) {
  TQplPCodeProgram program;
  TCompileScope scope(*this, ClassId, &program, Environment);
  StartSource(Source, u"");
  ReadNext();
  CompileStatements();
  if (Token() != tptNone) FScanner.UnexpectedToken(FScanner.TokenText(), tptNone);
  Tokens = program.TokenStream();
  UsedRltns = FUsedRltns;
}

// Appends the expression behind whatever code the program already holds, copies that tail into
// Tokens and cuts it off again. If the program had 50 code units, the copy starts at offset 50 and
// the program ends with 50 as before. The failing path cuts as well, so a running program never
// keeps half an expression. Without a usable program a scratch one takes its place.
const TQdbDataType* TQplSourceCompiler::CompileScalarExpression(
    int ContextClassId, std::u16string_view Source, TQdbRltnIdxSet& UsedRltns,
    TQplTokens& Tokens, TQplProgram* Program, TQplDbEnvironment* Environment) {
  TQplPCodeProgram scratch;
  auto* program = Program != nullptr ? dynamic_cast<TQplPCodeProgram*>(Program) : &scratch;
  if (program == nullptr) program = &scratch;
  const int32_t start = program->Size();
  TCompileScope scope(*this, ContextClassId, program, Environment);
  // Inside a running program the variables of its active module may be named.
  FModule = program->ActiveModule();
  try {
    StartSource(Source, u"");
    ReadNext();
    CompileCondition(false);
    if (Token() != tptNone) FScanner.UnexpectedToken(FScanner.TokenText(), tptNone);
  } catch (...) {
    program->CutCode(start);
    throw;
  }
  const TQplTokens code = program->TokenStream();
  Tokens.assign(code.begin() + start, code.end());
  program->CutCode(start);
  UsedRltns = FUsedRltns;
  return FLastDataType;
}

void TQplSourceCompiler::CompileBooleanExpression(int ContextClassId, std::u16string_view Source,
                                                  TQplTokens& Tokens, TQdbRltnIdxSet& UsedRltns,
                                                  TQdbPrepareOptions,
                                                  TQplDbEnvironment* Environment) {
  TQplPCodeProgram program;
  TCompileScope scope(*this, ContextClassId, &program, Environment);
  StartSource(Source, u"");
  ReadNext();
  // The strict form: a bare value such as a Boolean column is no condition here, each operand
  // needs its comparison operator.
  CompileCondition(true);
  Tokens = program.TokenStream();
  UsedRltns = FUsedRltns;
}

const TQdbDataType* TQplSourceCompiler::ValidateScalarExpression(int ClassId,
                                                                 TQplDbEnvironment& Environment,
                                                                 std::u16string_view Expression) {
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  // Compiles only for the type and the errors; the code is dropped.
  return CompileScalarExpression(ClassId, Expression, used, tokens, nullptr, &Environment);
}

// Compares the code and not the text, so spacing and line breaks make no difference: no line
// information is written for expressions. Operands in another order give other code, so A + B and
// B + A count as different. Text that does not compile raises its error.
bool TQplSourceCompiler::IsSameScalarExpression(int ClassId, std::u16string_view Expression1,
                                                std::u16string_view Expression2,
                                                TQplDbEnvironment& Environment) {
  TQdbRltnIdxSet used{};
  TQplTokens tokens1, tokens2;
  CompileScalarExpression(ClassId, Expression1, used, tokens1, nullptr, &Environment);
  CompileScalarExpression(ClassId, Expression2, used, tokens2, nullptr, &Environment);
  return tokens1 == tokens2;
}

const TQdbDataType* TQplSourceCompiler::ParseDataType(std::u16string_view Text,
                                                      TQplDbEnvironment& Environment) {
  // There is no program in this scope. That works because reading a type, like reading the
  // parameter groups below, appends no code; a change that makes either of them emit something
  // would need a program here.
  TCompileScope scope(*this, 0, nullptr, &Environment);
  StartSource(Text, u"");
  ReadNext();
  const TQdbDataType* type = CompileType();
  if (Token() != tptNone) FScanner.UnexpectedToken(FScanner.TokenText(), tptNone);
  return type;
}

std::vector<std::unique_ptr<TQplParameter>> TQplSourceCompiler::ParseParameterList(
    std::u16string_view Text, TQplDbEnvironment& Environment) {
  TCompileScope scope(*this, 0, nullptr, &Environment);
  StartSource(Text, u"");
  ReadNext();
  // An empty text is an empty list. CompileParameterGroups itself expects at least one name.
  if (Token() == tptNone) return {};
  return CompileParameterGroups(tptNone);
}

// ----- the services of a source editor -----

bool TQplSourceCompiler::FindSymbolDefinition(const std::vector<TQplUnitSource>& UnitList,
                                              std::u16string_view SearchPath, std::u16string_view UnitName,
                                              int32_t Position, TQplSymbolDefinition& Found,
                                              TQplDbEnvironment* Environment) {
  bool found = false;
  // Borrows the reference event for one compile: each name that resolves is reported, and the
  // handler picks the one that covers Position. The first match wins.
  TQplSymbolReferencedEvent previous = std::exchange(
      FOnSymbolReferenced, [&](const TQplModule* Module, int32_t TokenPosition, const TQplProcedure* Procedure,
                               const TQplVariable* Variable, std::u16string_view TokenText) {
        if (found || Module == nullptr || CompareTextBuiltIn(Module->FilePath(), UnitName) != 0) return;
        // The end is exclusive: a name of five characters at position 10 is met by 10 to 14 and
        // not by 15.
        if (Position < TokenPosition || Position >= TokenPosition + int32_t(TokenText.size())) return;
        found = true;
        Found.UnitName = Module->FilePath();
        Found.IsProcedure = Procedure != nullptr;
        // A procedure answers the code address CompileProcedure gave it, a variable the position
        // in the text where its name was declared. IsProcedure tells the caller which of the two
        // it has.
        Found.Position = Procedure != nullptr ? Procedure->Address() : Variable->Address();
      });
  // Puts the earlier handler back on every way out, also when the compile throws. The temporary
  // handler refers to locals of this call and must not outlive it.
  struct TRestore {
    TQplSymbolReferencedEvent& Event;
    TQplSymbolReferencedEvent Previous;
    ~TRestore() { Event = std::move(Previous); }
  } restore{FOnSymbolReferenced, std::move(previous)};
  TQplPCodeProgram scratch;
  try {
    Compile(UnitList, SearchPath, scratch, Environment);
  } catch (const EQdbEngine&) {
    // Text being edited need not compile after the reference.
    if (!found) throw;
  }
  return found;
}

std::vector<TQplSymbolCandidate> TQplSourceCompiler::RetrievePotentialSymbols(
    std::u16string_view Source, std::u16string_view UnitName, int32_t LineNo, int32_t CharNo,
    TQplProgram& Program, TQplDbEnvironment* Environment, TQplLanguages Languages) {
  TQplPCodeProgram scratch;
  TCompileScope scope(*this, 0, &scratch, Environment);
  StartSource(Source, UnitName);
  // Compiles the unit up to the place of the caret and lets the compiler fail there: the error
  // says what was expected, and that is turned into the list to offer. A compile that meets no
  // such error answers an empty list.
  FScanner.SetBreakingSymbol(LineNo, CharNo);
  FBreakLineNo = LineNo;
  FBreakCharNo = CharNo;
  auto module = std::make_unique<TQplModule>(BaseName(UnitName), std::u16string(UnitName));
  FModule = module.get();
  scratch.AddUnit(std::move(module));
  FUnitNumber = 1;
  try {
    CompileModule();
  } catch (const EQplMemberExpected& e) {
    // An error before the caret has nothing to do with the question and is passed on. The scope
    // and the scratch program still live in this handler, so FModule can be used.
    if (!AtBreakingSymbol()) throw;
    std::vector<TQplSymbolCandidate> candidates = CandidatesFor(e, Program, Languages);
    // The procedures of the text being typed are in the scratch module, not in the caller's
    // program, and are therefore added separately. After a dot only members of the object count,
    // so they are left out there.
    if (e.IsStatic())
      for (int i = 0; i < FModule->ProcedureCount(); ++i)
        candidates.push_back({FModule->GetProcedure(i)->Name(), FModule->GetProcedure(i)});
    return candidates;
  } catch (const EQplUnexpectedToken&) {
    if (!AtBreakingSymbol()) throw;
    throw EQdbEngine(TQdbEngineCode::ExpressionSyntaxError,
                     u"An dieser Stelle wird keine Elementauswahl angeboten.");
  }
  return {};
}

bool TQplSourceCompiler::AtBreakingSymbol() const {
  if (Token() == tptBreakingSymbol || Token() == tptNone) return true;
  // A name typed up to the point ends there.
  return FScanner.SourceLineNo() == FBreakLineNo &&
         FScanner.SourceCharNo() + int32_t(FScanner.TokenText().size()) == FBreakCharNo;
}

std::vector<TQplSymbolCandidate> TQplSourceCompiler::CandidatesFor(const EQplMemberExpected& Expected,
                                                                   const TQplProgram& Program,
                                                                   TQplLanguages Languages) const {
  const TQplBuiltInLibrary& library = FEnvironment->QplLibrary();
  std::vector<TQplSymbolCandidate> candidates;
  // Offers members that are static or not, as asked, and that belong to at least one of the wanted
  // languages.
  const auto addMembers = [&](const TQplLanguageClass* Class, bool Static) {
    if (Class == nullptr) return;
    for (int i = 0; i < Class->GetMemberCount(); ++i) {
      const TQplProcedure* member = Class->GetMember(i);
      if (member->HasAttribute(cmaStatic) == Static && (member->Languages() & Languages) != 0)
        candidates.push_back({member->Name(), member});
    }
  };
  // After a dot only the object's own members are possible. Otherwise the list starts with the
  // values of the expected enumeration, if the place is an argument whose parameter type
  // CompileArguments has noted in the error, and goes on with module procedures, static members of
  // the active class and those of the default classes.
  if (!Expected.IsStatic()) {
    addMembers(library.GetClass(Expected.ClassId()), false);
    return candidates;
  }
  if (const auto* enumeration = dynamic_cast<const TQdbEnumType*>(Expected.ExpectedDataType())) {
    const std::u16string name = library.EnumerationName(enumeration);
    for (int i = 0; i < enumeration->GetItemCount() && !name.empty(); ++i)
      candidates.push_back({name + u"." + enumeration->GetEnumName(i), nullptr});
  }
  if (const auto* program = dynamic_cast<const TQplPCodeProgram*>(&Program))
    for (int unit = 0; unit < program->UnitCount(); ++unit)
      if (const TQplModule* module = program->GetModule(unit))
        for (int i = 0; i < module->ProcedureCount(); ++i)
          candidates.push_back({module->GetProcedure(i)->Name(), module->GetProcedure(i)});
  addMembers(library.GetClass(Expected.ClassId()), true);
  for (int id = 1; id <= library.GetMaxClassId(); ++id)
    if (const TQplLanguageClass* cls = library.GetClass(id); cls != nullptr && cls->IsDefault())
      addMembers(cls, true);
  return candidates;
}

void TQplSourceCompiler::NotifyReference(const TQplProcedure* Procedure, const TQplVariable* Variable) {
  // Silent while text is read tentatively, or the same name would be reported twice. Callers must
  // call this before they read on, because position and text are those of the current token.
  if (FOnSymbolReferenced && FTentative == 0)
    FOnSymbolReferenced(FModule, FScanner.CurrentTokenPosition(), Procedure, Variable, FScanner.TokenText());
}

// ----- units -----

void TQplSourceCompiler::CompileModule() {
  FActiveClassId = 0;
  ReadNext();
  while (Token() != tptNone) {
    if (Token() == tptVarDef)
      CompileVarDef(true);
    else if (Token() == tptProcedure)
      CompileProcedure();
    else
      FScanner.UnexpectedToken(FScanner.TokenText(), tptProcedure);
  }
}

// Reads "a, b : integer" and remembers each name with its position in the text. Variables and
// parameters share this form.
const TQdbDataType* TQplSourceCompiler::CompileNamesAndType(
    std::vector<std::pair<std::u16string, int32_t>>& Names) {
  for (;;) {
    FScanner.CheckTokenType(tptIdentifier);
    Names.emplace_back(FScanner.TokenText(), FScanner.CurrentTokenPosition());
    ReadNext();
    if (Token() != tptComma) break;
    ReadNext();
  }
  FScanner.SkipToken(tptColon);
  return CompileType();
}

void TQplSourceCompiler::CompileVarDef(bool Global) {
  FScanner.SkipToken(tptVarDef);
  std::vector<std::pair<std::u16string, int32_t>> names;
  const TQdbDataType* type = CompileNamesAndType(names);
  FScanner.SkipToken(tptSemicolon);
  // The names of one declaration become separate variables of the same type. Each is added to its
  // module or procedure at once, so later text can name it and earlier text cannot.
  for (auto& [name, address] : names) {
    auto variable = std::make_unique<TQplVariable>(name, type, address);
    variable->InitValue();
    if (Global)
      FModule->AddGlobalVariable(std::move(variable));
    else
      FProcedure->AddLocalVariable(std::move(variable));
  }
}

const TQdbDataType* TQplSourceCompiler::CompileType() {
  const TQdbDataType* type = nullptr;
  switch (Token()) {
    case tptString: type = StringType(); break;
    case tptBoolean: type = BooleanType(); break;
    case tptInteger: type = IntegerType(); break;
    case tptReal: type = LanguageType(ctFloat); break;
    case tptTime: type = LanguageType(ctTime); break;
    case tptDate: type = LanguageType(ctDate); break;
    case tptDateTime: type = LanguageType(ctDateTime); break;
    case tptIdentifier: {
      // A name is looked up as an enumeration first and as a class second, so an enumeration hides
      // a class of the same name.
      const int enumeration = FEnvironment->FindEnumeration(FScanner.TokenText());
      if (enumeration > 0) {
        type = FEnvironment->QplLibrary().GetEnumeration(enumeration);
      } else {
        const int cls = FEnvironment->FindClass(FScanner.TokenText());
        if (cls > 0) type = FEnvironment->QplLibrary().GetClass(cls);
      }
      break;
    }
    default: break;
  }
  if (type == nullptr) FScanner.UnexpectedToken(FScanner.TokenText(), tptString);
  ReadNext();
  if (Token() == tptLeftBracket) {
    // The bounds are read and not kept: no statement dimensions an array.
    ReadNext();
    while (Token() != tptRightBracket) {
      FScanner.GetCurrentInteger();
      ReadNext();
      if (Token() != tptComma) break;
      ReadNext();
    }
    FScanner.SkipToken(tptRightBracket);
    // The element type is wrapped in the library's array class; ElementTypeOf takes it out again
    // when an element is named with an index.
    type = FEnvironment->QplLibrary().GetArrayClass(type);
  }
  return type;
}

// In "var a, b: integer; c: string" the word var covers the whole first group, so a and b are
// passed both ways and c only in. The closing token is checked but not skipped: it is ")" in a
// procedure head and the end of the text for ParseParameterList.
std::vector<std::unique_ptr<TQplParameter>> TQplSourceCompiler::CompileParameterGroups(
    TQplTokenType Closing) {
  std::vector<std::unique_ptr<TQplParameter>> parameters;
  for (;;) {
    TQplPassType pass = tppIn;
    if (Token() == tptVar) {
      pass = tppInOut;
      ReadNext();
    }
    std::vector<std::pair<std::u16string, int32_t>> names;
    const TQdbDataType* type = CompileNamesAndType(names);
    for (auto& [name, address] : names)
      parameters.push_back(std::make_unique<TQplParameter>(name, type, pass, false, address));
    if (Token() != tptSemicolon) break;
    ReadNext();
  }
  FScanner.CheckTokenType(Closing);
  return parameters;
}

void TQplSourceCompiler::CompileProcedure() {
  FScanner.SkipToken(tptProcedure);
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.TokenText();
  ReadNext();
  std::vector<std::unique_ptr<TQplParameter>> parameters;
  if (Token() == tptLeftParenthesis) {
    ReadNext();
    if (Token() != tptRightParenthesis) parameters = CompileParameterGroups(tptRightParenthesis);
    FScanner.SkipToken(tptRightParenthesis);
  }
  const TQdbDataType* resultType = nullptr;
  if (Token() == tptColon) {
    ReadNext();
    resultType = CompileType();
  }
  if (Token() == tptSemicolon) ReadNext();
  auto procedure = std::make_unique<TQplProcedure>(0, name, resultType);
  procedure->SetParameters(std::move(parameters));
  FProcedure = procedure.get();
  // The procedure joins its module before its body is compiled, so the body can call it by name. A
  // call finds only procedures that are already added, that is, this one and those further up.
  // FProcedure stays valid after the move, as the object itself does not move.
  FModule->AddProcedure(std::move(procedure));
  // The entry address is that of the first statement, the next instruction to be appended.
  FProcedure->SetAddress(FProgram->Size() + 1);
  CompileStatements();
  FScanner.SkipToken(tptEndProcedure);
  if (Token() == tptSemicolon) ReadNext();
  // Closes the code of the body, so that running past the last statement returns and does not fall
  // into the next procedure.
  FProgram->AppendPCode(pcReturn);
  FProcedure = nullptr;
}

// ----- statements -----

void TQplSourceCompiler::CompileStatements() {
  TNesting nesting(*this);
  for (;;) {
    switch (Token()) {
      case tptNone: case tptEndProcedure: case tptEnd: case tptElse: case tptElseif:
      case tptUntil: case tptNext: case tptExcept: case tptFinally:
        return;
      default: CompileStatement();
    }
  }
}

// Ties the following code to its unit and source line. CompileStatement writes it in front of each
// statement, also for the target place of a jump into a statement list.
void TQplSourceCompiler::AppendLineInfo() {
  FProgram->AppendPCode(pcLineInfo);
  FProgram->AppendWord(FUnitNumber);
  FProgram->AppendLongInt(FScanner.SourceLineNo());
}

void TQplSourceCompiler::CompileStatement() {
  AppendLineInfo();
  // A null type marks the start of an expression. CompilePrimary looks for members of the active
  // class only then, so a type left over from the previous statement would hide them.
  FLastDataType = nullptr;
  switch (Token()) {
    case tptVarDef:
      if (FProcedure == nullptr) FScanner.UnexpectedToken(FScanner.TokenText(), tptIdentifier);
      CompileVarDef(false);
      break;
    case tptIf: CompileIf(); break;
    case tptWhile: CompileWhile(); break;
    case tptRepeat: CompileRepeat(); break;
    case tptFor: CompileFor(); break;
    case tptTry: CompileTry(); break;
    case tptUpdate: CompileUpdate(); break;
    case tptSelect: CompileSelect(); break;
    default: CompileAssignmentOrCall();
  }
}

// Each condition jumps over its branch when false, and a branch that has another behind it ends
// with a jump to the end. With "if A then S elseif B then T else U end" the false A lands at the
// test of B, the false B at U, and the ends of S and T both go behind U. A last branch needs no
// such jump, as the end follows it anyway.
void TQplSourceCompiler::CompileIf() {
  // if c1 then s1 { elseif c2 then s2 } [ else s3 ] end ;
  std::vector<int32_t> exits;
  do {
    ReadNext();
    CompileCondition();
    FScanner.SkipToken(tptThen);
    const int32_t skip = FProgram->AppendJump(pcJumpIfFalse, 0);
    CompileStatements();
    if (Token() == tptElse || Token() == tptElseif)
      exits.push_back(FProgram->AppendJump(pcJump, 0));
    // Patched after the exit jump has been appended, so that a false condition lands behind that
    // jump and not on it.
    FProgram->UpdateJump(skip, FProgram->Size() + 1);
  } while (Token() == tptElseif);
  if (Token() == tptElse) {
    ReadNext();
    CompileStatements();
  }
  FScanner.SkipToken(tptEnd);
  FScanner.SkipToken(tptSemicolon);
  for (int32_t exit : exits) FProgram->UpdateJump(exit, FProgram->Size() + 1);
}

// The word "do" may be left out only when the next token begins a new line. In "while A = B C :=
// 1;" on one line the reader could not see where the condition ends, so the word is demanded.
void TQplSourceCompiler::SkipOptionalDo() {
  if (FScanner.IsIdentifier(u"do"))
    ReadNext();
  else if (!FScanner.CurrentIsNewLine())
    throw FScanner.CreateUnexpectedTokenException(u"do");
}

void TQplSourceCompiler::CompileWhile() {
  ReadNext();
  // The address lies before the condition, so each pass tests it again. The jump out is patched at
  // the end, behind the jump back.
  const int32_t loop = FProgram->Size() + 1;
  CompileCondition();
  SkipOptionalDo();
  const int32_t exit = FProgram->AppendJump(pcJumpIfFalse, 0);
  CompileStatements();
  FScanner.SkipToken(tptEnd);
  FScanner.SkipToken(tptSemicolon);
  FProgram->AppendJump(pcJump, loop);
  FProgram->UpdateJump(exit, FProgram->Size() + 1);
}

// The test follows the body, so the body runs at least once; a false condition jumps back to its
// first statement and a true one falls through.
void TQplSourceCompiler::CompileRepeat() {
  ReadNext();
  const int32_t loop = FProgram->Size() + 1;
  CompileStatements();
  FScanner.SkipToken(tptUntil);
  CompileCondition();
  FScanner.SkipToken(tptSemicolon);
  FProgram->AppendJump(pcJumpIfFalse, loop);
}

// "for i := 1 to 3" becomes: store 1 in i; test i > 3 and leave if so; body; store i + 1 in i;
// back to the test. The body runs with 1, 2 and 3 and i ends as 4. With a start above the limit
// the body does not run at all. Only a local variable can count, since the stores address it by
// its local index.
void TQplSourceCompiler::CompileFor() {
  ReadNext();
  if (FScanner.IsIdentifier(u"each")) return CompileForEach();
  const int local = FProcedure != nullptr && Token() == tptIdentifier
                        ? FProcedure->FindLocalVariable(FScanner.TokenText())
                        : -1;
  if (local < 0)
    throw EQdbEngine(TQdbEngineCode::ExpressionSyntaxError,
                     u"For variable must be a local integer variable.");
  NotifyReference(nullptr, FProcedure->GetLocalVariable(local));
  ReadNext();
  FScanner.SkipToken(tptAssignment);
  CompileScalar();
  const uint16_t index = static_cast<uint16_t>(local);
  FProgram->AppendPCode(pcStore);
  FProgram->AppendWord(tstLocal);
  FProgram->AppendWord(index);
  FProgram->AppendWord(0);
  FProgram->AppendPCode(pcPop);
  FProgram->AppendWord(1);
  FScanner.SkipToken(tptTo);
  // The limit expression lies inside the loop and is computed again before each pass, so a body
  // that changes a variable named in it changes the number of passes.
  const int32_t loop = FProgram->Size() + 1;
  AppendPush(pcPushLocal, index, 0);
  CompileScalar();
  SkipOptionalDo();
  FProgram->AppendPCode(pcCmpGreater);
  const int32_t exit = FProgram->AppendJump(pcJumpIfTrue, 0);
  CompileStatements();
  FScanner.SkipToken(tptNext);
  FScanner.SkipToken(tptSemicolon);
  AppendPush(pcPushLocal, index, 0);
  FProgram->AppendInt64Value(true, 1);
  FProgram->AppendPCode(pcAdd);
  FProgram->AppendPCode(pcStore);
  FProgram->AppendWord(tstLocal);
  FProgram->AppendWord(index);
  FProgram->AppendWord(0);
  FProgram->AppendPCode(pcPop);
  FProgram->AppendWord(1);
  FProgram->AppendJump(pcJump, loop);
  FProgram->UpdateJump(exit, FProgram->Size() + 1);
}

// The begin instruction is followed by the number of tables and the number of each, then by the
// code of the condition, if there is one. The loop starts at pcForEachNext, directly followed by
// the jump that leads out; the body ends with a jump back to it. The tables are entered in
// FUsedRltns here, as no column need be named for them to be read.
void TQplSourceCompiler::CompileForEach() {
  ReadNext();
  FScanner.SkipIdentifier(u"from");
  std::vector<TQdbRltnIdx> relations;
  for (;;) {
    TQdbRltnIdx rltnIdx = 0;
    if (Token() != tptIdentifier || !FEnvironment->FindCursor(FScanner.TokenText(), rltnIdx))
      throw EQdbEngine(TQdbEngineCode::ExpressionSyntaxError, u"Table name expected");
    relations.push_back(rltnIdx);
    ReadNext();
    if (Token() != tptComma) break;
    ReadNext();
  }
  FProgram->AppendPCode(pcForEachBegin);
  FProgram->AppendWord(static_cast<uint16_t>(relations.size()));
  for (TQdbRltnIdx rltnIdx : relations) {
    FProgram->AppendWord(static_cast<uint16_t>(rltnIdx));
    RltnIdxSetInclude(FUsedRltns, rltnIdx);
  }
  if (FScanner.IsIdentifier(u"where")) {
    ReadNext();
    const TQdbRltnIdxSet available = FEnvironment->FAvailableRltnIdxs;
    for (TQdbRltnIdx rltnIdx : relations)
      RltnIdxSetInclude(FEnvironment->FAvailableRltnIdxs, rltnIdx);
    CompileCondition();
    FEnvironment->FAvailableRltnIdxs = available;
  }
  FScanner.SkipIdentifier(u"do");
  const int32_t loop = FProgram->Size() + 1;
  FProgram->AppendPCode(pcForEachNext);
  const int32_t exit = FProgram->AppendJump(pcJump, 0);
  CompileStatements();
  FScanner.SkipToken(tptNext);
  FScanner.SkipToken(tptSemicolon);
  FProgram->AppendJump(pcJump, loop);
  FProgram->UpdateJump(exit, FProgram->Size() + 1);
}

void TQplSourceCompiler::CompileTry() {
  // TryBegin (handler, continue); statements; TryEnd; [Jump F; except part]; F: [finally
  // part]; continue. The handler is the except part; without one, the finally part as a
  // negative address (run it, then raise the error again at the continue address).
  ReadNext();
  FProgram->AppendPCode(pcTryBegin);
  // The two addresses are not known yet, so their places are remembered and filled in with
  // SetLongInt once the parts behind them are compiled. The continue address is set only where
  // there is a finally part.
  const int32_t handlerAt = FProgram->Size() + 1;
  FProgram->AppendLongInt(0);
  const int32_t continueAt = FProgram->Size() + 1;
  FProgram->AppendLongInt(0);
  CompileStatements();
  FProgram->AppendPCode(pcTryEnd);
  if (Token() == tptExcept) {
    ReadNext();
    // Statements that went well jump over the except part. The target is the finally part when
    // there is one, so it runs on both ways.
    const int32_t skip = FProgram->AppendJump(pcJump, 0);
    FProgram->SetLongInt(handlerAt, FProgram->Size() + 1);
    CompileStatements();
    FProgram->UpdateJump(skip, FProgram->Size() + 1);
    if (Token() == tptFinally) {
      ReadNext();
      CompileStatements();
      FProgram->SetLongInt(continueAt, FProgram->Size() + 1);
    }
  } else if (Token() == tptFinally) {
    ReadNext();
    // The sign is the only thing that tells a finally part from an except part in the handler
    // address, which works because addresses start at 1 and are never 0.
    FProgram->SetLongInt(handlerAt, -(FProgram->Size() + 1));
    CompileStatements();
    FProgram->SetLongInt(continueAt, FProgram->Size() + 1);
  }
  FScanner.SkipToken(tptEnd);
  FScanner.SkipToken(tptSemicolon);
}

void TQplSourceCompiler::CompileUpdate() {
  // The statement is checked by compiling its parts; the code is replaced by its text.
  const int32_t start = FScanner.CurrentTokenPosition();
  FProgram->SaveState();
  ReadNext();
  TQdbRltnIdx rltnIdx = 0;
  if (Token() != tptIdentifier || !FEnvironment->FindCursor(FScanner.TokenText(), rltnIdx))
    FScanner.UnexpectedToken(FScanner.TokenText(), tptIdentifier);
  ReadNext();
  if (!FScanner.IsIdentifier(u"set")) FScanner.UnexpectedToken(FScanner.TokenText(), tptIdentifier);
  ReadNext();
  // The columns of the updated table may be named in its expressions and its condition, but only
  // there. The set belongs to the caller's environment, so it is put back on the failing path too;
  // otherwise a refused statement would leave the table visible to later compiles.
  const TQdbRltnIdxSet available = FEnvironment->FAvailableRltnIdxs;
  RltnIdxSetInclude(FEnvironment->FAvailableRltnIdxs, rltnIdx);
  try {
    for (;;) {
      const TQdbDataType* type = nullptr;
      int column = 0;
      if (Token() != tptIdentifier ||
          !FEnvironment->FindTableColumn(rltnIdx, FScanner.TokenText(), type, column))
        FScanner.UnexpectedToken(FScanner.TokenText(), tptIdentifier);
      ReadNext();
      FScanner.SkipToken(tptEqual);
      CompileScalar();
      if (Token() != tptComma) break;
      ReadNext();
    }
    if (FScanner.IsIdentifier(u"where")) {
      ReadNext();
      CompileCondition();
    }
  } catch (...) {
    FEnvironment->FAvailableRltnIdxs = available;
    throw;
  }
  FEnvironment->FAvailableRltnIdxs = available;
  FScanner.CheckTokenType(tptSemicolon);
  // Positions count from 1 and the semicolon belongs to the text. A statement that begins at 1
  // with its semicolon at 25 gives the end 26 and a piece of 25 characters from offset 0. The
  // trial code is dropped before the text is appended.
  const int32_t end = FScanner.CurrentTokenPosition() + 1;
  FProgram->RestoreState();
  FProgram->AppendPCode(pcUpdate);
  FProgram->AppendString(FScanner.SourceText().substr(start - 1, end - start));
  ReadNext();
}

void TQplSourceCompiler::CompileSelect() {
  // select local := expression from table [where condition] ;
  ReadNext();
  const int local = FProcedure != nullptr && Token() == tptIdentifier
                        ? FProcedure->FindLocalVariable(FScanner.TokenText())
                        : -1;
  if (local < 0) RaiseSyntax(u"Assignment expected");
  NotifyReference(nullptr, FProcedure->GetLocalVariable(local));
  // The table follows the assignment: find it first, its columns may be named before it.
  FScanner.SaveState();
  // Reads on to "from" only to learn the table and then returns to the variable. The search stops
  // at the semicolon, so the table of a later statement is never taken for this one.
  while (Token() != tptNone && Token() != tptSemicolon && !FScanner.IsIdentifier(u"from"))
    ReadNext();
  TQdbRltnIdx rltnIdx = 0;
  if (FScanner.IsIdentifier(u"from")) {
    ReadNext();
    if (Token() == tptIdentifier) FEnvironment->FindCursor(FScanner.TokenText(), rltnIdx);
  }
  FScanner.RestoreState();
  if (rltnIdx < 1) throw FScanner.CreateUnexpectedTokenException(u"Table");
  const TQdbRltnIdxSet available = FEnvironment->FAvailableRltnIdxs;
  RltnIdxSetInclude(FEnvironment->FAvailableRltnIdxs, rltnIdx);
  try {
    ReadNext();
    FScanner.SkipToken(tptAssignment);
    // The order in the code is fixed: pcSelect, the expression, the store and pop, the number of
    // the table, then the condition. The table number comes late because the text names it late;
    // only the name lookup needed it earlier.
    FProgram->AppendPCode(pcSelect);
    CompileScalar();
    FProgram->AppendPCode(pcStore);
    FProgram->AppendWord(tstLocal);
    FProgram->AppendWord(static_cast<uint16_t>(local));
    FProgram->AppendWord(0);
    FProgram->AppendPCode(pcPop);
    FProgram->AppendWord(1);
    // One query reads one value: a second assignment would be read as the table.
    if (Token() == tptComma) RaiseSyntax(u"A select statement assigns one variable");
    // The table was already found in the reading ahead, so its name is merely passed over here.
    FScanner.SkipIdentifier(u"from");
    ReadNext();
    FProgram->AppendWord(static_cast<uint16_t>(rltnIdx));
    RltnIdxSetInclude(FUsedRltns, rltnIdx);
    if (FScanner.IsIdentifier(u"where")) {
      ReadNext();
      CompileCondition();
    }
  } catch (...) {
    // As in CompileUpdate, the widened set of tables must not survive a failed statement.
    FEnvironment->FAvailableRltnIdxs = available;
    throw;
  }
  FEnvironment->FAvailableRltnIdxs = available;
  FScanner.SkipToken(tptSemicolon);
}

// Compiles the start of the statement once on trial, with references not reported, and looks
// whether ":=" follows. Scanner, code and type are then set back and the text is compiled for
// good, as an assignment or as a call. A call used as a statement has its value taken off by the
// pop.
void TQplSourceCompiler::CompileAssignmentOrCall() {
  // Look ahead: a primary with its member chain followed by ":=" is an assignment.
  SaveState();
  bool assignment = false;
  try {
    ++FTentative;
    CompilePrimaryChain();
    --FTentative;
    assignment = Token() == tptAssignment;
  } catch (const EQdbEngine& e) {
    --FTentative;
    // A compile that was stopped or nested too deeply is not tried again.
    if (EndsTheCompile(e)) throw;
    // The statement's own error follows from compiling it as an expression statement.
    RestoreState();
    FLastDataType = nullptr;
    // Compiles the same text once more outside the trial, which normally raises the error in
    // place. The rethrow behind it makes sure the statement cannot pass if this second reading
    // should succeed.
    CompilePrimaryChain();
    throw;
  }
  RestoreState();
  FLastDataType = nullptr;
  if (assignment) return CompileAssignment();
  CompilePrimaryChain();
  FScanner.SkipToken(tptSemicolon);
  FProgram->AppendPCode(pcPop);
  FProgram->AppendWord(1);
}

void TQplSourceCompiler::CompileAssignment() {
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.TokenText();
  uint16_t kind = 0;
  int index = -1;
  int column = 0;
  const TQdbDataType* targetType = nullptr;
  int indexCount = 0;
  TQdbRltnIdx rltnIdx = 0;
  const TQplVariable* target = nullptr;
  // Looks the target up in the order CompileVariable uses for reading: parameter, local, module
  // variable. The two must stay alike, or a name would be read from one variable and written to
  // another.
  if (FProcedure != nullptr && (index = FProcedure->FindParameter(name)) >= 0) {
    kind = tstParam;
    target = FProcedure->GetParameter(index);
  } else if (FProcedure != nullptr && (index = FProcedure->FindLocalVariable(name)) >= 0) {
    kind = tstLocal;
    target = FProcedure->GetLocalVariable(index);
  } else if (FModule != nullptr && (index = FModule->FindGlobalVariable(name)) >= 0) {
    kind = tstModuleVar;
    target = FModule->GetGlobalVariable(index);
  }
  if (kind != 0) {
    targetType = target->DataType();
    NotifyReference(nullptr, target);
    ReadNext();
    if (Token() == tptLeftBracket) {
      // The indexes are computed before the assigned value, and their number goes into the store
      // instruction. The target type becomes that of one element.
      CompileIndexes(indexCount);
      targetType = ElementTypeOf(targetType);
    }
  } else if (FActiveClassId > 0 && FEnvironment->FindMember(FActiveClassId, name, index) &&
             FEnvironment->QplLibrary().GetClass(FActiveClassId)->GetMember(index)->HasAttribute(
                 cmaProperty) &&
             !FEnvironment->QplLibrary().GetClass(FActiveClassId)->GetMember(index)->HasAttribute(
                 cmaReadOnly)) {
    kind = tstProperty;
    // The object is pushed first and the value after it. A read-only member does not get here and
    // goes on to the readings below.
    FProgram->AppendPCode(pcPushSelf);
    targetType = FEnvironment->QplLibrary().GetClass(FActiveClassId)->GetMember(index)->ResultType();
    ReadNext();
  } else {
    // A member chain ending in a property, or a table column.
    FScanner.SaveState();
    ReadNext();
    const bool dotted = Token() == tptDot;
    FScanner.RestoreState();
    // A bare name may be a column of an available table; with a dot behind it, it must first be a
    // table. The one token read ahead keeps a table and a column of the same name apart.
    if (!dotted && FEnvironment->FindTableColumn(name, rltnIdx, targetType, column)) {
      kind = tstColumn;
      ReadNext();
    } else if (dotted && FEnvironment->FindCursor(name, rltnIdx)) {
      ReadNext();
      ReadNext();
      if (Token() != tptIdentifier ||
          !FEnvironment->FindTableColumn(rltnIdx, FScanner.TokenText(), targetType, column))
        FScanner.UnexpectedToken(FScanner.TokenText(), tptIdentifier);
      kind = tstColumn;
      ReadNext();
    } else {
      // The object and its chain up to the last member, which is the target.
      CompilePrimary();
      for (;;) {
        if (Token() != tptDot) RaiseSyntax(u"Assignment expected");
        const TQplLanguageClass* cls = ObjectClassOfLastValue();
        ReadNext();
        const int member = FindObjectMember(*cls);
        FScanner.SaveState();
        ReadNext();
        // In "A.B.C := 1" the object A is compiled and B is read as a member call, because a dot
        // and not ":=" follows it. C is followed by ":=", so no call is made for it; its number
        // goes into the store.
        const bool last = Token() == tptAssignment;
        FScanner.RestoreState();
        if (last) {
          kind = tstProperty;
          index = member;
          targetType = cls->GetMember(member)->ResultType();
          ReadNext();
          break;
        }
        CompileMemberCall(*cls, member);
      }
    }
  }
  if (Token() != tptAssignment) RaiseSyntax(u"Assignment expected");
  ReadNext();
  FLastDataType = nullptr;
  // The relaxed form takes a plain value as well as a condition, so a Boolean target can be given
  // "A > B".
  CompileCondition(false);
  if (FLastDataType == nullptr) throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
  // The language computes in 64 bits; a narrower integer column takes the result, whose
  // range is checked when it is stored.
  const bool integers = targetType != nullptr && IsIntegerColumnType(FLastDataType->ColumnType()) &&
                        IsIntegerColumnType(targetType->ColumnType());
  // A text goes into any text target: its characters are stored, the target's collation
  // only orders and compares them (a literal or a function's text has the built-in one).
  const bool texts = targetType != nullptr && IsStringColumnType(FLastDataType->ColumnType()) &&
                     IsStringColumnType(targetType->ColumnType());
  // Integers and texts are let through for any width or collation; other pairs need a conversion
  // known to the type system. So a real number for an integer column fails here, while an integer
  // too large for the column fails only when the store runs.
  if (targetType != nullptr && !integers && !texts && !TQdbDataType::CanConvert(FLastDataType, targetType, false))
    RaiseTypeMismatch(FLastDataType->GetQplName() + u"->" + targetType->GetQplName());
  FScanner.SkipToken(tptSemicolon);
  FProgram->AppendPCode(pcStore);
  FProgram->AppendWord(kind);
  // The kind is followed by two words in either case: table and column, or index and number of
  // array indexes. Code that steps over a store can therefore rely on one length.
  if (kind == tstColumn) {
    FProgram->AppendWord(static_cast<uint16_t>(rltnIdx));
    FProgram->AppendWord(static_cast<uint16_t>(column));
    RltnIdxSetInclude(FUsedRltns, rltnIdx);
  } else {
    FProgram->AppendWord(static_cast<uint16_t>(index));
    FProgram->AppendWord(static_cast<uint16_t>(indexCount));
  }
  FProgram->AppendPCode(pcPop);
  FProgram->AppendWord(1);
}

// ----- expressions -----

void TQplSourceCompiler::CompileChain(void (TQplSourceCompiler::*Operand)(bool),
                                      TQplTokenType Word, TQplPCode Jump, TQplPCode Op,
                                      bool RequireComparison) {
  // A loop, not recursion, so that a long chain does not deepen the stack; the code is that
  // of the right-nested form: A J1 B J2 C Op [J2:] Op [J1:].
  (this->*Operand)(RequireComparison);
  std::vector<int32_t> exits;
  while (Token() == Word) {
    ReadNext();
    exits.push_back(FProgram->AppendJump(Jump, 0));
    (this->*Operand)(RequireComparison);
  }
  for (auto exit = exits.rbegin(); exit != exits.rend(); ++exit) {
    // Works from the last jump to the first. For A or B or C the code is A J1 B J2 C Op Op: J2
    // lands behind the first operator and J1 behind the second. A true A thus skips everything,
    // with its own value kept as the result.
    FProgram->AppendPCode(Op);
    FProgram->UpdateJump(*exit, FProgram->Size() + 1);
    // Set only when there was an operator. A single operand keeps its own type, which lets
    // CompileCondition(false) serve for arguments and assigned values of any type.
    FLastDataType = BooleanType();
  }
}

void TQplSourceCompiler::CompileCondition(bool RequireComparison) {
  CompileChain(&TQplSourceCompiler::CompileAndTerm, tptOr, pcJumpIfTrueKeep, pcOr,
               RequireComparison);
}

void TQplSourceCompiler::CompileAndTerm(bool RequireComparison) {
  // "and" is compiled one level below "or" and so binds tighter: A or B and C means A or (B and
  // C).
  CompileChain(&TQplSourceCompiler::CompileRelation, tptAnd, pcJumpIfFalseKeep, pcAnd,
               RequireComparison);
}

// A relation that starts with "(" is a parenthesised condition when "(" condition ")"
// compiles, else a comparison whose left operand starts with the "(". Which reading applies
// is decided without compiling the text twice: the reading ahead tells whether the text
// between the parentheses holds an operator only a condition has (a comparison, "and", "or",
// "not", at its own level or inside one pair of parentheses around all of it); text without
// one is no condition, and text with one is no scalar. When such text fails as a condition,
// the error is the one its scalar reading would raise, recorded while the condition is
// compiled (the two readings agree up to the end of the first operand).
void TQplSourceCompiler::CompileRelation(bool RequireComparison) {
  // The slot is taken and cleared at once, so only the first relation of a parenthesised condition
  // can record into it; later relations find null.
  TScalarFailure* failure = std::exchange(FScalarFailure, nullptr);
  const bool negate = Token() == tptNot;
  if (negate) {
    // A scalar cannot start with "not", so its reading would fail right here. The place is noted
    // before the word is read, and the slot is given up, since nothing behind the word can come
    // earlier.
    if (failure != nullptr) *failure = {TScalarFailure::kMemberExpected, FScanner.State()};
    failure = nullptr;
    ReadNext();
  }
  if (Token() == tptLeftParenthesis && LookAhead().Condition) {
    CompileParenthesisedCondition(failure);
  } else {
    CompileScalar();
    // A scalar in parentheses would expect ")" at this token. In "(A = B)" the place noted is that
    // of "=", and a type mismatch found after it is reported there.
    if (failure != nullptr) *failure = {TScalarFailure::kUnexpectedToken, FScanner.State()};
    TQplPCode op = pcInvalid;
    switch (Token()) {
      case tptEqual: op = pcCmpEqual; break;
      case tptLessThan: op = pcCmpLess; break;
      case tptLessOrEqual: op = pcCmpLessOrEqual; break;
      case tptGreaterThan: op = pcCmpGreater; break;
      case tptGreaterOrEqual: op = pcCmpGreaterOrEqual; break;
      case tptNotEqual: op = pcCmpNotEqual; break;
      default:
        if (RequireComparison) throw FScanner.CreateUnexpectedTokenException(u"");
    }
    if (op != pcInvalid) {
      // The left type has to be kept aside, because compiling the right operand overwrites
      // FLastDataType.
      const TQdbDataType* left = FLastDataType;
      ReadNext();
      CompileScalar();
      if (left == nullptr || FLastDataType == nullptr)
        throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
      if (!TQdbDataType::CanCompare(left, FLastDataType))
        RaiseTypeMismatch(left->GetQplName() + u"->" + FLastDataType->GetQplName());
      FProgram->AppendPCode(op);
      FLastDataType = BooleanType();
    }
  }
  if (negate) {
    // A Boolean is negated logically; other types by their own "not".
    const TQdbDataType* result =
        FLastDataType == nullptr ? nullptr
        : FLastDataType->ColumnType() == ctBoolean ? BooleanType()
                                                   : FLastDataType->GetResultDataType(duoNot);
    if (result == nullptr)
      RaiseTypeMismatch(FLastDataType == nullptr ? u"->Boolean"
                                                 : FLastDataType->GetQplName() + u"->Boolean");
    // The operator follows the whole relation, so "not A = B" negates the comparison and not A.
    FProgram->AppendPCode(pcNot);
    FLastDataType = result;
  }
}

void TQplSourceCompiler::CompileParenthesisedCondition(TScalarFailure* Failure) {
  TNesting nesting(*this);
  // The first relation of an enclosing parenthesised condition shares its slot: the scalar
  // reading of both texts fails at the same place.
  TScalarFailure own;
  TScalarFailure& failure = Failure != nullptr ? *Failure : own;
  try {
    ReadNext();
    FScalarFailure = &failure;
    CompileCondition(true);
    FScanner.CheckTokenType(tptRightParenthesis);
  } catch (const EQdbEngine& e) {
    FScalarFailure = nullptr;
    // Before the first operand ended both readings failed alike.
    if (EndsTheCompile(e) || failure.Kind == TScalarFailure::kNone) throw;
    RaiseScalarFailure(failure);
  }
  ReadNext();
}

void TQplSourceCompiler::RaiseScalarFailure(const TScalarFailure& Failure) {
  // Moves the scanner back to the recorded token, so that the error is created with the position
  // and text found there.
  FScanner.SetState(Failure.At);
  if (Failure.Kind == TScalarFailure::kMemberExpected)
    throw FScanner.MemberExpected(ActiveClassName(), true, FActiveClassId);
  throw FScanner.CreateUnexpectedTokenException(u"");
}

// Answers for the "(" that is the current token and leaves the scanner where it was. Each
// parenthesis inside is stored as well, so a nested one is answered from the map without reading
// the text again.
const TQplSourceCompiler::TParenthesis& TQplSourceCompiler::LookAhead() {
  const int32_t start = FScanner.CurrentTokenPosition();
  if (const auto found = FParentheses.find(start); found != FParentheses.end())
    return found->second;
  // One pass to the matching ")" records every parenthesis inside on the way, so each token
  // is read ahead once however deep the nesting.
  struct TOpen {
    int32_t Position;
    bool Bracket;
    bool Operator = false;  // a condition's operator at this level
    int32_t First = 0;      // the first token inside
  };
  std::vector<TOpen> open;
  FScanner.SaveState();
  try {
    int32_t previous = 0;
    for (;;) {
      const int32_t position = FScanner.CurrentTokenPosition();
      if (Token() == tptNone) break;
      // Positions count from 1, so 0 can stand for "no token seen yet". In an empty pair the
      // closing parenthesis itself becomes the first token, which the test at the closing side
      // recognises.
      if (!open.empty() && open.back().First == 0) open.back().First = position;
      switch (Token()) {
        case tptLeftParenthesis: open.push_back({position, false}); break;
        case tptLeftBracket: open.push_back({position, true}); break;
        case tptRightBracket:
          if (!open.empty() && open.back().Bracket) open.pop_back();
          break;
        case tptRightParenthesis: {
          while (!open.empty() && open.back().Bracket) open.pop_back();
          if (open.empty()) break;
          const TOpen closed = open.back();
          open.pop_back();
          bool condition = closed.Operator;
          if (!condition && closed.First != position) {
            // "((...))": the inner pair around the whole text decides.
            const auto inner = FParentheses.find(closed.First);
            condition = inner != FParentheses.end() && inner->second.Match == previous &&
                        inner->second.Condition;
          }
          FParentheses[closed.Position] = {position, condition};
          break;
        }
        case tptEqual:
        case tptLessThan:
        case tptLessOrEqual:
        case tptGreaterThan:
        case tptGreaterOrEqual:
        case tptNotEqual:
        case tptAnd:
        case tptOr:
        case tptNot:
          // An operator counts for the innermost opening only, and not at all directly inside
          // brackets, where it would belong to an index.
          if (!open.empty() && !open.back().Bracket) open.back().Operator = true;
          break;
        default: break;
      }
      if (open.empty()) break;
      previous = position;
      FScanner.ReadNextToken(FLineBreaksAreTokens);
    }
  } catch (const EQdbEngine&) {
    // Text that cannot be scanned ends the reading ahead; compiling stops there too.
  }
  FScanner.RestoreState();
  // A parenthesis without its partner gets an empty entry. It is then read as a scalar, and the
  // ordinary compile reports what is missing.
  for (const TOpen& left : open)
    if (!left.Bracket) FParentheses[left.Position] = {};
  return FParentheses[start];
}

// Replaces the right operand's type in FLastDataType by that of the result. An operand without a
// value, such as a procedure that returns nothing, is refused first.
void TQplSourceCompiler::CombineTypes(TQdbDataBinaryOperator Op, const TQdbDataType* Left) {
  if (Left == nullptr || FLastDataType == nullptr)
    throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
  const TQdbDataType* result = TQdbDataType::GetResultDataType(Op, Left, FLastDataType);
  if (result == nullptr)
    RaiseTypeMismatch(Left->GetQplName() + u"->" + FLastDataType->GetQplName());
  FLastDataType = result;
}

void TQplSourceCompiler::CompileOperands(void (TQplSourceCompiler::*Operand)(),
                                         const TQplBinaryLevel& Level) {
  (this->*Operand)();
  // Loops to the left: 10 - 3 - 2 becomes 10, 3, subtract, 2, subtract and gives 5. Each pass
  // takes the result of the previous one as its left operand. The types are checked before the
  // instruction is appended.
  for (;;) {
    const int which = Token() == Level.Tokens[0] ? 0 : Token() == Level.Tokens[1] ? 1 : -1;
    if (which < 0) return;
    const TQdbDataType* left = FLastDataType;
    ReadNext();
    (this->*Operand)();
    CombineTypes(Level.Operators[which], left);
    FProgram->AppendPCode(Level.PCodes[which]);
  }
}

void TQplSourceCompiler::CompileScalar() {
  static constexpr TQplBinaryLevel kSums{{tptPlus, tptMinus}, {dboPlus, dboMinus}, {pcAdd, pcSubtract}};
  // The operands of a sum are whole products, so 2 + 3 * 4 multiplies first and gives 14.
  CompileOperands(&TQplSourceCompiler::CompileTerm, kSums);
}

void TQplSourceCompiler::CompileTerm() {
  static constexpr TQplBinaryLevel kProducts{
      {tptAsterisk, tptSlash}, {dboMultiply, dboDivide}, {pcMultiply, pcDivide}};
  CompileOperands(&TQplSourceCompiler::CompileFactor, kProducts);
}

void TQplSourceCompiler::CompileFactor() {
  switch (Token()) {
    case tptLeftParenthesis: {
      // Parentheses are counted as a level, because each one makes the routines call themselves
      // again.
      TNesting nesting(*this);
      ReadNext();
      CompileScalar();
      if (Token() != tptRightParenthesis) throw FScanner.CreateUnexpectedTokenException(u"");
      ReadNext();
      return;
    }
    case tptPlus:
    case tptMinus: {
      // The sign becomes part of the literal's text and is no operator, so it can stand only
      // before a number; "-Pages" is refused and has to be written 0 - Pages. Joined this way,
      // -9223372036854775808 still fits 64 bits, while its digits alone would not.
      const std::u16string sign = Token() == tptMinus ? u"-" : u"";
      ReadNext();
      if (Token() != tptNumericLiteral) throw FScanner.CreateUnexpectedTokenException(u"Number");
      CompileNumericLiteral(sign + FScanner.TokenText());
      ReadNext();
      return;
    }
    case tptIdentifier: CompilePrimaryChain(); return;
    case tptTrue:
    case tptFalse: {
      TQdbDataValue value;
      BooleanType()->SetInteger(value, Token() == tptTrue ? 1 : 0);
      FProgram->AppendLiteralValue(BooleanType(), value);
      BooleanType()->DoneValue(value);
      FLastDataType = BooleanType();
      ReadNext();
      return;
    }
    case tptNumericLiteral:
      CompileNumericLiteral(FScanner.TokenText());
      ReadNext();
      return;
    case tptStringLiteral:
      FProgram->AppendStringLiteral(StringType(), FScanner.TokenText(), true);
      FLastDataType = StringType();
      ReadNext();
      return;
    default: throw FScanner.MemberExpected(ActiveClassName(), true, FActiveClassId);
  }
}

void TQplSourceCompiler::CompileNumericLiteral(std::u16string_view Text) {
  const TQdbDataType* type = nullptr;
  TQdbDataValue value;
  const int dots = Count(Text, u'.');
  // The characters decide the kind, and the order of the tests matters: an underscore makes a time
  // stamp even if dots or colons are present, two dots make a date, and a colon makes a time. What
  // is left is a number, or an error when it has three dots or more.
  if (Count(Text, u'_') > 0) {
    TQdbTimeStamp stamp{};
    if (TryStrToQdbTimeStamp(Text, stamp) != 0)
      throw EQdbEngine(TQdbEngineCode::InvalidTimestamp, Text);
    type = LanguageType(ctDateTime);
    type->SetTimeStamp(value, stamp);
  } else if (dots == 2) {
    int32_t date = 0;
    if (TryStrToPackedDate(Text, date) != 0)
      throw EQdbEngine(TQdbEngineCode::InvalidTimestamp, Text);
    type = LanguageType(ctDate);
    type->SetDate(value, date);
  } else if (Count(Text, u':') > 0) {
    int64_t time = 0;
    if (TryStrToTime(Text, time) != 0) throw EQdbEngine(TQdbEngineCode::InvalidTimestamp, Text);
    type = LanguageType(ctTime);
    type->SetTime(value, time);
  } else if (dots > 1) {
    throw EQdbEngine(TQdbEngineCode::ExpressionNotComplete, Text);
  } else {
    std::string ascii;
    // A character outside ASCII becomes a question mark, at which the conversion stops; the text
    // is then refused as a number and not cut short.
    for (char16_t c : Text) ascii += c < 128 ? static_cast<char>(c) : '?';
    char* end = nullptr;
    errno = 0;
    const long long integer = std::strtoll(ascii.c_str(), &end, 10);
    // An integer must use up the whole text and fit 64 bits. One that is too large, such as
    // 9223372036854775808, sets errno and is read again below as a real number.
    if (dots == 0 && end != nullptr && *end == '\0' && errno == 0 && !ascii.empty()) {
      FProgram->AppendInt64Value(true, integer);
      FLastDataType = IntegerType();
      return;
    }
    errno = 0;
    const double real = std::strtod(ascii.c_str(), &end);
    if (ascii.empty() || end == nullptr || *end != '\0' || errno != 0)
      throw EQdbEngine(TQdbEngineCode::InvalidNumber, Text);
    type = LanguageType(ctFloat);
    type->SetDouble(value, real);
  }
  FProgram->AppendLiteralValue(type, value);
  type->DoneValue(value);
  FLastDataType = type;
}

void TQplSourceCompiler::CompilePrimaryChain() {
  CompilePrimary();
  CompileMemberChain();
}

void TQplSourceCompiler::AppendPush(TQplPCode Op, int Index, int IndexCount) {
  FProgram->AppendPCode(Op);
  FProgram->AppendWord(static_cast<uint16_t>(Index));
  FProgram->AppendWord(static_cast<uint16_t>(IndexCount));
}

// Refuses an index on anything that is not an array, a missing type included.
const TQdbDataType* TQplSourceCompiler::ElementTypeOf(const TQdbDataType* DataType) const {
  auto* array = dynamic_cast<const TQplArrayClass*>(DataType);
  if (array == nullptr)
    RaiseTypeMismatch((DataType != nullptr ? DataType->GetQplName() : u"") + u"->array");
  return array->ElementType();
}

void TQplSourceCompiler::CompileIndexes(int& Count) {
  TNesting nesting(*this);
  FScanner.SkipToken(tptLeftBracket);
  Count = 0;
  for (;;) {
    // Each index is an expression of its own, so the type is cleared before it. The values stay in
    // the order written, and the number of them goes to the caller for its push or store.
    FLastDataType = nullptr;
    CompileScalar();
    if (FLastDataType == nullptr || !TQdbDataType::CanConvert(FLastDataType, IntegerType(), false))
      RaiseTypeMismatch(u"Integer");
    ++Count;
    if (Token() != tptComma) break;
    ReadNext();
  }
  FScanner.SkipToken(tptRightBracket);
}

// Answers false without having read or appended anything, so the caller can try the next meaning
// of the name. The order of the lookups lets a parameter hide a local variable and both hide a
// module variable. The reference form is pushed; CompileArguments changes it where a parameter
// takes only the value.
bool TQplSourceCompiler::CompileVariable(const std::u16string& Name) {
  TQplPCode op = pcInvalid;
  int index = -1;
  const TQplVariable* variable = nullptr;
  if (FProcedure != nullptr && (index = FProcedure->FindParameter(Name)) >= 0) {
    op = pcPushParamRef;
    variable = FProcedure->GetParameter(index);
  } else if (FProcedure != nullptr && (index = FProcedure->FindLocalVariable(Name)) >= 0) {
    op = pcPushLocalRef;
    variable = FProcedure->GetLocalVariable(index);
  } else if (FModule != nullptr && (index = FModule->FindGlobalVariable(Name)) >= 0) {
    op = pcPushModuleVarRef;
    variable = FModule->GetGlobalVariable(index);
  } else {
    return false;
  }
  const TQdbDataType* type = variable->DataType();
  NotifyReference(nullptr, variable);
  ReadNext();
  int count = 0;
  if (Token() == tptLeftBracket) {
    CompileIndexes(count);
    type = ElementTypeOf(type);
  }
  AppendPush(op, index, count);
  FLastDataType = type;
  return true;
}

void TQplSourceCompiler::CompileBuiltInCall(int ClassId, int MemberIndex) {
  const TQplProcedure* member = FEnvironment->QplLibrary().GetStaticProcedure(ClassId, MemberIndex);
  if (member == nullptr) RaiseSyntax(u"Unknown procedure");
  ReadNext();
  // Takes the place that pcObjectSlot has in a member call, so both kinds of call have one
  // instruction before their arguments and end in pcCallBuiltIn.
  FProgram->AppendPCode(pcPushEmpty);
  CompileArguments(*member);
  FProgram->AppendPCode(pcCallBuiltIn);
  FProgram->AppendWord(static_cast<uint16_t>(ClassId));
  FProgram->AppendWord(static_cast<uint16_t>(MemberIndex));
  FLastDataType = member->ResultType();
}

// The first meaning that fits wins, so the order of the steps is part of the language: a variable
// hides a procedure of the module, and that hides a built-in and a column of the same name. In A +
// B the type of A is still set when B is read, so B is not looked up as a member of the active
// object; callers clear the type where a new expression starts.
void TQplSourceCompiler::CompilePrimary() {
  if (Token() != tptIdentifier) FScanner.UnexpectedToken(FScanner.TokenText(), tptIdentifier);
  const std::u16string name = FScanner.TokenText();
  TQplBuiltInLibrary& library = FEnvironment->QplLibrary();
  int index = -1;
  // 1 and 3: parameters, local and module variables.
  if (CompileVariable(name)) return;
  // 2: a member of the active class at the start of an expression.
  if (FLastDataType == nullptr && FActiveClassId > 0 &&
      FEnvironment->FindMember(FActiveClassId, name, index)) {
    FProgram->AppendPCode(pcPushSelf);
    FLastDataType = library.GetClass(FActiveClassId);
    CompileMemberCall(*library.GetClass(FActiveClassId), index);
    return;
  }
  // 4: a procedure of the module.
  if (FModule != nullptr && (index = FModule->FindProcedure(name)) >= 0) {
    const TQplProcedure& procedure = *FModule->GetProcedure(index);
    NotifyReference(&procedure, nullptr);
    ReadNext();
    CompileArguments(procedure);
    FProgram->AppendPCode(pcCallUser);
    FProgram->AppendWord(FUnitNumber);
    FProgram->AppendWord(static_cast<uint16_t>(index));
    FLastDataType = procedure.ResultType();
    return;
  }
  // 5: a static member of the active class or of a default class; the choice form.
  if (FActiveClassId > 0 && (index = FEnvironment->FindStaticProcedure(FActiveClassId, name)) >= 0)
    return CompileBuiltInCall(FActiveClassId, index);
  int classId = 0;
  if (FEnvironment->FindStaticDefaultProcedure(name, classId, index))
    return CompileBuiltInCall(classId, index);
  if (CompareTextBuiltIn(name, u"Choice") == 0) return CompileChoice();
  // 6: a table column, as table "." column or bare.
  TQdbRltnIdx rltnIdx = 0;
  const TQdbDataType* type = nullptr;
  int column = 0;
  // Expects the column's name as the current token and the table, column and type already found.
  // The value gets the language's own type for that kind of column, so a 32-bit column counts as a
  // 64-bit integer from here on.
  const auto pushColumn = [&] {
    ReadNext();
    FProgram->AppendPCode(pcPushColumn);
    FProgram->AppendWord(static_cast<uint16_t>(rltnIdx));
    FProgram->AppendWord(static_cast<uint16_t>(column));
    RltnIdxSetInclude(FUsedRltns, rltnIdx);
    const TQdbDataType* languageType = LanguageType(type->ColumnType());
    FLastDataType = languageType != nullptr ? languageType : type;
  };
  if (FEnvironment->FindCursor(name, rltnIdx)) {
    // A table name followed by something other than one of its columns is no error yet: the
    // scanner goes back and the name is tried as a bare column and as a constant. When the column
    // is found, the saved position is dropped and not restored.
    FScanner.SaveState();
    ReadNext();
    if (Token() == tptDot) {
      ReadNext();
      if (Token() == tptIdentifier &&
          FEnvironment->FindTableColumn(rltnIdx, FScanner.TokenText(), type, column)) {
        FScanner.ClearState();
        return pushColumn();
      }
    }
    FScanner.RestoreState();
  }
  if (FEnvironment->FindTableColumn(name, rltnIdx, type, column)) return pushColumn();
  // 7: an enumeration constant of the catalogue.
  int32_t enumValue = 0;
  if (FEnvironment->FindDbEnumValue(name, enumValue)) {
    ReadNext();
    FProgram->AppendInt64Value(true, enumValue);
    FLastDataType = IntegerType();
    return;
  }
  // 8: enumeration "." value of the library.
  if (const int enumeration = FEnvironment->FindEnumeration(name); enumeration > 0) {
    const TQdbEnumType* enumType = library.GetEnumeration(enumeration);
    ReadNext();
    FScanner.SkipToken(tptDot);
    int32_t value = 0;
    if (Token() != tptIdentifier || !enumType->TryFindEnumValue(FScanner.TokenText(), value))
      FScanner.UnexpectedToken(FScanner.TokenText(), tptIdentifier);
    ReadNext();
    // An integer literal: items may carry the value 0, the enumeration type's null.
    FProgram->AppendInt64Value(true, value);
    FLastDataType = enumType;
    return;
  }
  // No meaning fits. The name is passed on from its copy, while the scanner stands on it again.
  FScanner.UnexpectedToken(name, tptIdentifier);
}

const TQplLanguageClass* TQplSourceCompiler::ObjectClassOfLastValue() const {
  auto* cls = dynamic_cast<const TQplLanguageClass*>(FLastDataType);
  if (cls == nullptr)
    RaiseTypeMismatch((FLastDataType != nullptr ? FLastDataType->GetSqlName() : u"") + u"->class");
  return cls;
}

int TQplSourceCompiler::FindObjectMember(const TQplLanguageClass& Class) const {
  int member = -1;
  // After a dot a keyword is a name too (the cursor member Next).
  // A breaking symbol asks what may stand there, whatever is written.
  const bool name = Token() == tptIdentifier ||
                    (Token() != tptStringLiteral && Token() != tptBreakingSymbol &&
                     TQplSourceScanner::IsValidIdentifier(FScanner.TokenText()));
  if (!name || !FEnvironment->FindMember(Class.Id(), FScanner.TokenText(), member))
    throw FScanner.MemberExpected(Class.EnglishName(), false, Class.Id());
  return member;
}

// Expects the object as the value just compiled and the member's name as the current token. The
// type of the call becomes that of the member, which the next dot in a chain then needs to be a
// class.
void TQplSourceCompiler::CompileMemberCall(const TQplLanguageClass& Class, int Member) {
  const TQplProcedure& procedure = *Class.GetMember(Member);
  ReadNext();
  FProgram->AppendPCode(pcObjectSlot);
  CompileArguments(procedure);
  FProgram->AppendPCode(pcCallBuiltIn);
  FProgram->AppendWord(static_cast<uint16_t>(Class.Id()));
  FProgram->AppendWord(static_cast<uint16_t>(Member));
  FLastDataType = procedure.ResultType();
}

// In "A.B.C" the class of A decides what B may be, and the result type of B what C may be. A value
// that is not an object raises the mismatch at its dot.
void TQplSourceCompiler::CompileMemberChain() {
  while (Token() == tptDot) {
    const TQplLanguageClass* cls = ObjectClassOfLastValue();
    ReadNext();
    CompileMemberCall(*cls, FindObjectMember(*cls));
  }
}

void TQplSourceCompiler::CompileArguments(const TQplProcedure& Procedure) {
  const int count = Procedure.ParameterCount();
  if (count == 0) return;
  int given = 0;
  if (Token() == tptLeftParenthesis) {
    TNesting nesting(*this);
    ReadNext();
    while (Token() != tptRightParenthesis) {
      // An argument too many is refused before it is compiled, so the parameter looked up next
      // always exists.
      if (given >= count) throw FScanner.CreateUnexpectedTokenException(u"");
      const TQplParameter& parameter = *Procedure.GetParameter(given);
      const int32_t start = FProgram->Size() + 1;
      FLastDataType = nullptr;
      try {
        CompileCondition(false);
      } catch (EQplMemberExpected& e) {
        // Adds what only this place knows, the type the argument should have. CandidatesFor uses
        // it to offer the values of an enumeration.
        e.SetExpectedDataType(parameter.DataType());
        throw;
      }
      if (FLastDataType == nullptr) throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
      if (parameter.DataType() != nullptr &&
          !TQdbDataType::CanConvert(FLastDataType, parameter.DataType(), false))
        RaiseTypeMismatch(FLastDataType->GetQplName() + u"->" + parameter.DataType()->GetQplName());
      if (parameter.PassType() == tppIn) {
        // For a parameter that only goes in, a reference push at the start of the argument becomes
        // the push of the value. The subtraction relies on each value instruction standing
        // directly before its reference form in the enumeration; both have the same operands, so
        // no address moves.
        const TQplPCode op = FProgram->PeekPCode(start);
        if (IsReferencePush(op)) {
          int32_t at = start;
          FProgram->ReplacePCode(at, static_cast<TQplPCode>(op - 1));
        }
      }
      ++given;
      if (Token() != tptComma) break;
      ReadNext();
    }
    FScanner.SkipToken(tptRightParenthesis);
  }
  // Parameters not given get the default of their type as a literal, provided they are optional.
  // The call then always finds the full number of arguments.
  for (; given < count; ++given) {
    const TQplParameter& parameter = *Procedure.GetParameter(given);
    if (!parameter.Optional()) RaiseSyntax(u"Not enough parameters");
    TQdbDataValue value;
    parameter.DataType()->GetDefault(value);
    FProgram->AppendLiteralValue(parameter.DataType(), value);
    parameter.DataType()->DoneValue(value);
  }
}

void TQplSourceCompiler::CompileChoice() {
  TNesting nesting(*this);
  ReadNext();
  FScanner.SkipToken(tptLeftParenthesis);
  FLastDataType = nullptr;
  CompileScalar();
  if (FLastDataType == nullptr || !TQdbDataType::CanConvert(FLastDataType, IntegerType(), false))
    RaiseTypeMismatch(u"Integer");
  const TQdbDataType* result = nullptr;
  int expressions = 1;
  // The result takes the type that all alternatives so far can be converted to: if a later one
  // does not fit but the type so far converts to it, the later type is taken. With neither
  // possible the statement is refused.
  while (Token() == tptComma) {
    ReadNext();
    FLastDataType = nullptr;
    CompileScalar();
    if (FLastDataType == nullptr) throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
    if (result == nullptr || TQdbDataType::CanConvert(FLastDataType, result, false)) {
      if (result == nullptr) result = FLastDataType;
    } else if (TQdbDataType::CanConvert(result, FLastDataType, false)) {
      result = FLastDataType;
    } else {
      RaiseTypeMismatch(u"Choice");
    }
    // The selector counts as well: Choice(n, a, b) is written with the number 3.
    ++expressions;
  }
  FScanner.SkipToken(tptRightParenthesis);
  FProgram->AppendPCode(pcChoice);
  FProgram->AppendWord(static_cast<uint16_t>(expressions));
  FLastDataType = result;
}

// ----- helpers -----

void TQplSourceCompiler::SaveState() {
  FScanner.SaveState();
  FProgram->SaveState();
  FSavedDataTypes.push_back(FLastDataType);
}

void TQplSourceCompiler::RestoreState() {
  FScanner.RestoreState();
  FProgram->RestoreState();
  FLastDataType = FSavedDataTypes.back();
  FSavedDataTypes.pop_back();
}

std::u16string TQplSourceCompiler::ActiveClassName() const {
  const TQplLanguageClass* cls =
      FActiveClassId > 0 ? FEnvironment->QplLibrary().GetClass(FActiveClassId) : nullptr;
  return cls != nullptr ? cls->EnglishName() : u"[Unknown]";
}

void TQplSourceCompiler::RaiseTypeMismatch(std::u16string_view Text) const {
  throw EQdbEngine(TQdbEngineCode::TypeMismatch, Text);
}

void TQplSourceCompiler::RaiseSyntax(std::u16string_view Text) const {
  throw FScanner.CreateSyntaxError(Text);
}

// ----- report jobs -----

namespace {

struct TBandLine {
  TQplTokenType Token;
  TQplBandKind Kind;
};
// The band lines in the only order they may appear.
constexpr TBandLine kBandLines[] = {{tptPrologue, takPrologue},
                                    {tptHeader, takPageHeader},
                                    {tptData, takData},
                                    {tptFooter, takPageFooter},
                                    {tptEpilogue, takEpilogue}};

// The place in the table is also the rank in the order; -1 stands for any other token.
int BandLineIndex(TQplTokenType Token) {
  for (size_t i = 0; i < std::size(kBandLines); ++i)
    if (kBandLines[i].Token == Token) return static_cast<int>(i);
  return -1;
}

}  // namespace

void TQplSourceCompiler::CompileJob(TQplJob& Job) {
  Job.SetAddress(FProgram->Size() + 1);
  FScanner.ReadNextFormat();
  CompileFormatLines(true);
  int next = 0;
  while (Token() != tptNone) {
    const int band = BandLineIndex(Token());
    // The next band must rank above the last one: after data, with rank 2, only 3 and 4 are left,
    // so a header with rank 1 or a second data band is refused. The -1 of an unknown token is
    // below any rank and fails here too.
    if (band < next) throw FScanner.CreateUnexpectedTokenException(u"");
    next = band + 1;
    FScanner.ReadToNewLine();
    // The address is taken before the lines of the band are compiled, and CompileFormatLines ends
    // each stretch with a return, so the bands can be run separately. The code before the first
    // band belongs to the job's own address.
    Job.AddBand(kBandLines[band].Kind, FProgram->Size() + 1);
    FScanner.ReadNextFormat();
    CompileFormatLines(false);
  }
}

// Expects the value to print as the one last compiled; the width is pushed after it, and the
// justification is part of the instruction.
void TQplSourceCompiler::AppendAddText(uint16_t Justification, int64_t Width) {
  FProgram->AppendInt64Value(true, Width);
  FProgram->AppendPCode(pcAddText);
  FProgram->AppendWord(Justification);
}

// Layout text is read with ReadNextFormat, the parts that follow a command with the ordinary token
// reader. Each case must therefore end by fetching the next layout piece, or the loop would see
// the same token again. The band line that stops the loop is left for CompileJob.
void TQplSourceCompiler::CompileFormatLines(bool BeforeFirstBand) {
  for (;;) {
    switch (Token()) {
      case tptNone:
      case tptPrologue:
      case tptHeader:
      case tptData:
      case tptFooter:
      case tptEpilogue:
        FProgram->AppendPCode(pcReturn);
        return;
      case tptText:
        FProgram->AppendStringLiteral(StringType(), FScanner.TokenText(), true);
        AppendAddText(0, 0);
        FScanner.ReadNextFormat();
        break;
      case tptNewLine:
        FProgram->AppendPCode(pcAddLineBreak);
        FScanner.ReadNextFormat();
        break;
      case tptDottedIdentifier: CompileDotCommand(); break;
      case tptFont:
        if (!BeforeFirstBand) throw Exception(u"Font muss vor dem Prolog kommen.");
        CompileFontDefinition();
        break;
      case tptSetFont:
        // Line breaks are asked for as tokens, so a font name missing at the end of the line is
        // not taken from the next one.
        FScanner.ReadNextToken(true);
        FScanner.CheckTokenType(tptIdentifier);
        FProgram->AppendPCode(pcSetFont);
        FProgram->AppendString(FScanner.TokenText());
        FScanner.ReadNextFormat();
        break;
      case tptOutputFormat: CompileOutputField(); break;
      default: throw FScanner.CreateUnexpectedTokenException(u"");
    }
  }
}

void TQplSourceCompiler::CompileDotCommand() {
  // .NAME value { , NAME value } up to the line break; an unknown name compiles to number 0,
  // which the machine refuses when the line runs.
  std::u16string name = FScanner.TokenText();
  for (;;) {
    FScanner.ReadNextToken(true);
    FScanner.CheckTokenType(tptNumericLiteral);
    FProgram->AppendInt64Value(true, FScanner.GetCurrentInteger());
    FProgram->AppendPCode(pcCallDot);
    FProgram->AppendWord(static_cast<uint16_t>(FEnvironment->FindDotProcedure(name)));
    FScanner.ReadNextToken(true);
    if (Token() != tptComma) break;
    FScanner.ReadNextToken(true);
    FScanner.CheckTokenType(tptIdentifier);
    name = FScanner.TokenText();
  }
  // The command must fill its line; only the end of the text may replace the line break. The break
  // itself is consumed and puts nothing out.
  if (Token() != tptNone) FScanner.CheckTokenType(tptNewLine);
  FScanner.ReadNextFormat();
}

void TQplSourceCompiler::CompileFontDefinition() {
  // .font name = face [, size { , flag } ]
  FScanner.ReadNextToken(true);
  FScanner.CheckTokenType(tptIdentifier);
  const std::u16string name = FScanner.TokenText();
  FScanner.ReadNextToken(true);
  FScanner.CheckTokenType(tptEqual);
  FScanner.ReadToChar(u',');
  // Name and face are copied, because the scanner's text changes with each token. The face is read
  // up to the comma as raw text, so it may contain spaces.
  const std::u16string face = FScanner.TokenText();
  // Holds when the definition names no size.
  int64_t size = 10;
  bool bold = false, italic = false, underline = false;
  FScanner.ReadNextToken(true);
  if (Token() == tptComma) {
    FScanner.ReadNextToken(true);
    size = FScanner.GetCurrentInteger();
    FScanner.ReadNextToken(true);
    while (Token() == tptComma) {
      FScanner.ReadNextToken(true);
      FScanner.CheckTokenType(tptIdentifier);
      // Flags may come in any order and be repeated; each has a short and a long spelling. A word
      // that matches none of them is read and has no effect.
      const std::u16string& flag = FScanner.TokenText();
      if (CompareTextBuiltIn(flag, u"u") == 0 || CompareTextBuiltIn(flag, u"underline") == 0)
        underline = true;
      else if (CompareTextBuiltIn(flag, u"k") == 0 || CompareTextBuiltIn(flag, u"i") == 0 ||
               CompareTextBuiltIn(flag, u"italic") == 0)
        italic = true;
      else if (CompareTextBuiltIn(flag, u"f") == 0 || CompareTextBuiltIn(flag, u"b") == 0 ||
               CompareTextBuiltIn(flag, u"bold") == 0)
        bold = true;
      FScanner.ReadNextToken(true);
    }
  }
  if (Token() != tptNone) FScanner.CheckTokenType(tptNewLine);
  // The six values are pushed in a fixed order before the instruction: name, face, size, bold,
  // italic, underline.
  FProgram->AppendStringLiteral(StringType(), name, true);
  FProgram->AppendStringLiteral(StringType(), face, true);
  FProgram->AppendInt64Value(true, size);
  FProgram->AppendInt64Value(true, bold ? 1 : 0);
  FProgram->AppendInt64Value(true, italic ? 1 : 0);
  FProgram->AppendInt64Value(true, underline ? 1 : 0);
  FProgram->AppendPCode(pcDefineFont);
  // The line break that ends the definition is output like any other.
}

void TQplSourceCompiler::CompileOutputField() {
  FScanner.ReadNextToken(true);
  if (Token() == tptLeftParenthesis) {
    // $( expression [ justification width ] ... )
    ReadNext();
    while (Token() != tptRightParenthesis) {
      FLastDataType = nullptr;
      CompileScalar();
      uint16_t justification = 0;
      int64_t width = 0;
      // The position in this list is the justification code: a colon is 0 and the three words are
      // 1, 2 and 3. The number behind the word is the width. An expression without such a word is
      // written with 0 and 0.
      const TQplTokenType words[] = {tptColon, tptLForm, tptCForm, tptRForm};
      for (uint16_t j = 0; j < 4; ++j)
        if (Token() == words[j]) {
          justification = j;
          ReadNext();
          try {
            width = FScanner.GetCurrentInteger();
          } catch (const EQdbEngine&) {
            throw Exception(u"WrongType");
          }
          ReadNext();
        }
      AppendAddText(justification, width);
      // Without this test a text that ends before the ")" would be compiled as one more
      // expression.
      if (Token() == tptNone) FScanner.UnexpectedToken(FScanner.TokenText(), tptRightParenthesis);
    }
    FScanner.ReadNextFormat();
    return;
  }
  // $name: a variable, a procedure of the module or a built-in without prefix.
  if (Token() != tptIdentifier) FScanner.UnexpectedToken(FScanner.TokenText(), tptIdentifier);
  const std::u16string name = FScanner.TokenText();
  FLastDataType = nullptr;
  int index = -1;
  int classId = 0;
  // Directly behind $name a line break belongs to the layout and must not be skipped as space. The
  // flag is reset by a destructor, since an error would otherwise leave it set for later compiles.
  FLineBreaksAreTokens = true;
  struct TResetLineBreaks {
    bool& Flag;
    ~TResetLineBreaks() { Flag = false; }
  } reset{FLineBreaksAreTokens};
  if (CompileVariable(name)) {
  } else if (FModule != nullptr && (index = FModule->FindProcedure(name)) >= 0) {
    const TQplProcedure& procedure = *FModule->GetProcedure(index);
    NotifyReference(&procedure, nullptr);
    ReadNext();
    CompileArguments(procedure);
    FProgram->AppendPCode(pcCallUser);
    FProgram->AppendWord(FUnitNumber);
    FProgram->AppendWord(static_cast<uint16_t>(index));
  } else if (FEnvironment->FindStaticDefaultProcedure(name, classId, index)) {
    CompileBuiltInCall(classId, index);
  } else {
    FScanner.UnexpectedToken(name, tptIdentifier);
  }
  AppendAddText(0, 0);
  // Compiling the name has already read one token of what follows. It is handed back and read
  // again as layout text, so the characters after the field are printed as written.
  FScanner.StepBack();
  FScanner.ReadNextFormat();
}
