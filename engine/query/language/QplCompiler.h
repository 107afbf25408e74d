#pragma once
// The engine-language compiler: one pass of recursive descent from source text to p-code.
// It compiles whole programs (modules of global variables and procedures, report jobs),
// statement blocks, conditions and scalar expressions, resolving names against the procedure
// being compiled, the program's module, the built-in library and the catalogue (through the
// compile environment). Every error is raised at once as a compiler error carrying unit,
// line and column.
//
// Module grammar:
//   module     = { vardef | procedure }
//   vardef     = "vardef" name { "," name } ":" type ";"
//   type       = string | boolean | integer | real | time | date | datetime | enumeration |
//                class, optionally followed by "[" [ number { "," number } ] "]" (an array)
//   procedure  = "procedure" name [ "(" group { ";" group } ")" ] [ ":" type ] [ ";" ]
//                { statement } "endproc" [ ";" ]
//   group      = [ "var" ] name { "," name } ":" type
// Statements: vardef, if/elseif/else/end, while [do] ... end, repeat ... until, counting for
// and "for each from" ... next, try/except/finally/end, update, select (one assignment),
// assignments and calls. A report job (unit name ending in ".job") is format text with
// "$" fields, dot commands, font definitions and band lines.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplBase.h"
#include "engine/query/language/QplScanner.h"

#include "engine/query/language/QplProgram.h"

class TQplCompileEnvironment;
class TQplLanguageClass;

// Told of every resolved reference to a variable, a parameter or a procedure: the module
// being compiled (nullptr in a block or an expression), the reference's source position and
// text, and what it names (the procedure, else the variable or parameter).
using TQplSymbolReferencedEvent =
    std::function<void(const TQplModule* ActiveModule, int32_t TokenPosition, const TQplProcedure* Procedure,
                       const TQplVariable* Variable, std::u16string_view TokenText)>;

// Where a referenced symbol is defined.
struct TQplSymbolDefinition {
  std::u16string UnitName;
  // A variable's or parameter's declaration: its source position in the unit; a procedure:
  // its code address in the program.
  int32_t Position = 0;
  bool IsProcedure = false;
};

// A name that may stand where a member is expected.
struct TQplSymbolCandidate {
  std::u16string Name;
  // The procedure or member it names; nullptr for a value of an enumeration (Name is then
  // enumeration "." value, as it is written).
  const TQplProcedure* Procedure = nullptr;
};

class TQplSourceCompiler : public TQplCompiler {
public:
  explicit TQplSourceCompiler(TQplCompileEnvironment* Environment = nullptr);
  ~TQplSourceCompiler() override;

  // Compiles each unit into Program (its source, or the file named by the unit's name when
  // the source is empty, read as code page 1252). A unit whose name ends in ".job" becomes a
  // job, any other a module named by the file's base name. The units added before an error
  // stay in the program.
  void Compile(const std::vector<TQplUnitSource>& UnitList, std::u16string_view SearchPath,
               TQplProgram& Program, TQplDbEnvironment* Environment) override;
  // Statements up to the end of the source, into a fresh program; Tokens := its code.
  void CompileBlock(int ClassId, std::u16string_view Source, TQdbRltnIdxSet& UsedRltns,
                    TQplTokens& Tokens, TQplProgram* Program,
                    TQplDbEnvironment* Environment) override;
  // One scalar expression; answers its type (nullptr when it has no value). With a program
  // the code is appended to it and cut off again; the tokens are the appended bytes.
  const TQdbDataType* CompileScalarExpression(int ContextClassId, std::u16string_view Source,
                                              TQdbRltnIdxSet& UsedRltns, TQplTokens& Tokens,
                                              TQplProgram* Program,
                                              TQplDbEnvironment* Environment) override;
  // One condition; text after it is ignored.
  void CompileBooleanExpression(int ContextClassId, std::u16string_view Source,
                                TQplTokens& Tokens, TQdbRltnIdxSet& UsedRltns,
                                TQdbPrepareOptions Options,
                                TQplDbEnvironment* Environment) override;
  // The type of an expression, compiled into a scratch program.
  const TQdbDataType* ValidateScalarExpression(int ClassId, TQplDbEnvironment& Environment,
                                               std::u16string_view Expression);
  // True when both expressions compile to the same p-code.
  bool IsSameScalarExpression(int ClassId, std::u16string_view Expression1,
                              std::u16string_view Expression2, TQplDbEnvironment& Environment);
  // A type or a parameter list from a text ("Value: Real", "S, Old, New: String; Count:
  // Integer"), for the registration of the built-ins.
  const TQdbDataType* ParseDataType(std::u16string_view Text, TQplDbEnvironment& Environment);
  std::vector<std::unique_ptr<TQplParameter>> ParseParameterList(std::u16string_view Text,
                                                                 TQplDbEnvironment& Environment);

  // ----- the services of a source editor -----
  // Told of the references of every later compile (nullptr: none); references read ahead
  // tentatively are told once, when they are compiled for good.
  void SetOnSymbolReferenced(TQplSymbolReferencedEvent Event) { FOnSymbolReferenced = std::move(Event); }
  // Compiles the units into a scratch program and looks for the reference of unit UnitName
  // (the unit's name as the list gives it, built-in collation) whose token covers the source
  // position Position: true with where the symbol it names is defined. A compile error
  // raises unless the reference was found before it.
  bool FindSymbolDefinition(const std::vector<TQplUnitSource>& UnitList, std::u16string_view SearchPath,
                            std::u16string_view UnitName, int32_t Position, TQplSymbolDefinition& Found,
                            TQplDbEnvironment* Environment);
  // The names that may be written at (LineNo, CharNo) of a module's source: the module is
  // compiled from its start up to the token there. Where a static member or a value is
  // expected: the values of the enumeration an argument expects, the procedures of Program's
  // modules and of the module itself, the static members of the active class and of every
  // default class; after an object and a dot: the non-static members of its class. Members
  // only when visible in Languages. Where no name is expected there: EQdbEngine 25 "An
  // dieser Stelle wird keine Elementauswahl angeboten."; an error before that point raises
  // as it is. Nothing when the compile ends before the point.
  std::vector<TQplSymbolCandidate> RetrievePotentialSymbols(std::u16string_view Source, std::u16string_view UnitName,
                                                            int32_t LineNo, int32_t CharNo, TQplProgram& Program,
                                                            TQplDbEnvironment* Environment, TQplLanguages Languages);

  // Deepest nesting of parentheses, brackets and statement blocks a compile accepts; deeper
  // text raises engine message 60 at the token that opens one level too many.
  static constexpr int kMaxNesting = 500;
  const TQplSourceScanner& Scanner() const { return FScanner; }

private:
  class TCompileScope;
  class TNesting;

  // What compiling a parenthesised condition's text as a scalar would raise, recorded where
  // the two readings part: at a leading "not" or at the token after the first scalar.
  struct TScalarFailure {
    enum TKind { kNone, kMemberExpected, kUnexpectedToken } Kind = kNone;
    TQplSourceScanner::TQplScannerState At{};
  };
  // A "(" of the source: the position of its matching ")" (0: none) and whether the text
  // between them can only be read as a condition (see LookAhead).
  struct TParenthesis {
    int32_t Match = 0;
    bool Condition = false;
  };

  // ----- units -----
  void CompileModule();
  void CompileJob(TQplJob& Job);
  void CompileFormatLines(bool BeforeFirstBand);
  void CompileDotCommand();
  void CompileFontDefinition();
  void CompileOutputField();
  // The width literal and AddText.
  void AppendAddText(uint16_t Justification, int64_t Width);
  void CompileVarDef(bool Global);
  // name { "," name } ":" type: the names with their source positions, and the type.
  const TQdbDataType* CompileNamesAndType(std::vector<std::pair<std::u16string, int32_t>>& Names);
  const TQdbDataType* CompileType();
  void CompileProcedure();
  std::vector<std::unique_ptr<TQplParameter>> CompileParameterGroups(TQplTokenType Closing);

  // ----- statements -----
  void CompileStatements();
  void CompileStatement();
  void CompileIf();
  void CompileWhile();
  void CompileRepeat();
  void CompileFor();
  void CompileForEach();
  void CompileTry();
  void CompileUpdate();
  void CompileSelect();
  void CompileAssignmentOrCall();
  void CompileAssignment();
  // "do" unless a line break precedes the current token.
  void SkipOptionalDo();
  void AppendLineInfo();

  // ----- expressions -----
  // and-terms joined by "or"; with RequireComparison false a relation may be a bare scalar.
  void CompileCondition(bool RequireComparison = true);
  // Operand { Word Operand }, nested to the right: each jump past the rest keeps the
  // deciding value.
  void CompileChain(void (TQplSourceCompiler::*Operand)(bool), TQplTokenType Word,
                    TQplPCode Jump, TQplPCode Op, bool RequireComparison);
  void CompileAndTerm(bool RequireComparison);
  void CompileRelation(bool RequireComparison);
  // "(" condition ")"; Failure: the slot of an enclosing parenthesised condition whose first
  // relation this is, else nullptr.
  void CompileParenthesisedCondition(TScalarFailure* Failure);
  [[noreturn]] void RaiseScalarFailure(const TScalarFailure& Failure);
  // The "(" at the current token, found by reading ahead once for it and every parenthesis
  // inside it.
  const TParenthesis& LookAhead();
  // Operands joined left to right by the two operators of a level (+ - or * /).
  struct TQplBinaryLevel {
    TQplTokenType Tokens[2];
    TQdbDataBinaryOperator Operators[2];
    TQplPCode PCodes[2];
  };
  void CompileOperands(void (TQplSourceCompiler::*Operand)(), const TQplBinaryLevel& Level);
  void CompileScalar();
  void CompileTerm();
  void CompileFactor();
  void CompileNumericLiteral(std::u16string_view Text);
  // A primary with its member chain.
  void CompilePrimaryChain();
  void CompilePrimary();
  bool CompileVariable(const std::u16string& Name);
  void CompileMemberChain();
  // The class of the last value; EQdbEngine 44 when it is no object of a class.
  const TQplLanguageClass* ObjectClassOfLastValue() const;
  // The current token as a non-static member of the class (else EQplMemberExpected).
  int FindObjectMember(const TQplLanguageClass& Class) const;
  // The member call on the object value on top: ObjectSlot, arguments, CallBuiltIn.
  void CompileMemberCall(const TQplLanguageClass& Class, int Member);
  void CompileIndexes(int& Count);
  void CompileArguments(const TQplProcedure& Procedure);
  void CompileChoice();
  void CompileBuiltInCall(int ClassId, int MemberIndex);
  // The operator's result type for the two operand types; EQdbEngine 44 when none.
  void CombineTypes(TQdbDataBinaryOperator Op, const TQdbDataType* Left);

  // ----- helpers -----
  // Tells FOnSymbolReferenced of a reference at the current token, unless it is read ahead.
  void NotifyReference(const TQplProcedure* Procedure, const TQplVariable* Variable);
  // The scanner stands where RetrievePotentialSymbols asked: on the breaking symbol, or at
  // the end of a text that ends before it, or the end of a name typed up to it.
  bool AtBreakingSymbol() const;
  std::vector<TQplSymbolCandidate> CandidatesFor(const EQplMemberExpected& Expected, const TQplProgram& Program,
                                                 TQplLanguages Languages) const;
  void Setup(int ClassId, TQplPCodeProgram* Program, TQplDbEnvironment* Environment);
  // The scanner on a new text; what was read ahead in the old one is forgotten.
  void StartSource(std::u16string_view Source, std::u16string_view UnitName);
  // Errors that end the compile whatever else the text could be read as.
  static bool EndsTheCompile(const EQdbEngine& Error);
  // Engine message 114 at the current token when the session's break flag is set or the user
  // asked to break.
  void CheckUserBreak();
  void TearDown();
  void SaveState();
  void RestoreState();
  void AppendPush(TQplPCode Op, int Index, int IndexCount);
  const TQdbDataType* ElementTypeOf(const TQdbDataType* DataType) const;
  std::u16string ActiveClassName() const;
  [[noreturn]] void RaiseTypeMismatch(std::u16string_view Text) const;
  [[noreturn]] void RaiseSyntax(std::u16string_view Text) const;
  void ReadNext() {
    FScanner.ReadNextToken(FLineBreaksAreTokens);
    if (FScanner.TokensRead() >= FNextBreakCheck) CheckUserBreak();
  }
  TQplTokenType Token() const { return FScanner.CurrentTokenType(); }

  TQplSourceScanner FScanner;
  TQplCompileEnvironment* FDefaultEnvironment;
  TQplPCodeProgram* FProgram = nullptr;
  TQplCompileEnvironment* FEnvironment = nullptr;
  int FActiveClassId = 0;
  const TQdbDataType* FLastDataType = nullptr;
  std::vector<const TQdbDataType*> FSavedDataTypes;
  TQdbRltnIdxSet FUsedRltns{};
  TQplModule* FModule = nullptr;
  TQplProcedure* FProcedure = nullptr;
  uint16_t FUnitNumber = 0;
  // While a "$name" field of a job is read: the line break after it stays in the output.
  bool FLineBreaksAreTokens = false;
  // The parentheses of the source read ahead so far, by the position of their "(".
  std::unordered_map<int32_t, TParenthesis> FParentheses;
  // Set by a parenthesised condition for the first relation inside it.
  TScalarFailure* FScalarFailure = nullptr;
  int FNesting = 0;
  // The scanner's token count at which the user-break check is asked next.
  int64_t FNextBreakCheck = 0;
  TQplSymbolReferencedEvent FOnSymbolReferenced;
  // Depth of tentative compiles (the look-ahead of an assignment).
  int FTentative = 0;
  // Where RetrievePotentialSymbols asks (line 0: nowhere).
  int32_t FBreakLineNo = 0;
  int32_t FBreakCharNo = 0;
};
