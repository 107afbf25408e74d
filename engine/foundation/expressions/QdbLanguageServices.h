#pragma once
// What the storage, catalogue and interface layers use of the expression, engine-language
// and SQL layer, as narrow interfaces owned here so that no lower layer depends on the
// language layer. The language layer implements them and installs one
// TQdbLanguageServices object at start-up (InstallLanguageServices); a local session then
// creates its compiler, interpreter, contexts, calculations, conditions, statements and
// plans through it.
//
// Classes of the catalogue layer appear here only as incomplete types (TQdbCatalog,
// TQdbAccessorSet, TQdbAccessor, TQdbAdlModel). The SQL result set is a relation of the
// storage layer's relation interface and needs nothing here.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/support/QdbInterfaceResult.h"

class TQdbCatalog;
class TQdbAccessorSet;
class TQdbAccessor;
class TQdbAdlModel;

// ----- engine-language objects of a session -----

// The break flag of the session that owns a compiler or interpreter (its Ctrl+U): long
// compiles and runs ask it beside the process-wide user-break check.
using TQplSessionBreak = std::function<bool()>;

// The engine language's built-in library, one per process.
class TQplLibrary {
public:
  virtual ~TQplLibrary() = default;
};

// A compiled token string (p-code) of a block, expression or condition.
using TQplTokens = std::vector<uint8_t>;

// A p-code program: its code and its list of units.
class TQplProgram {
public:
  virtual ~TQplProgram() = default;
  // Empties code and unit list.
  virtual void Clear() = 0;
};

// The stack machine of a session.
class TQplMachine {
public:
  virtual ~TQplMachine() = default;
};

// The compile environment of a session over its catalogue.
class TQplDbEnvironment {
public:
  virtual ~TQplDbEnvironment() = default;
  // The relations that compiled code may name; the local session sets it to the
  // catalogue's legal files before compiling.
  TQdbRltnIdxSet FAvailableRltnIdxs;
};

// The evaluation context of a session or cursor, bound to the library and an accessor set.
class TQplContext {
public:
  virtual ~TQplContext() = default;
  virtual void SetAccessors(TQdbAccessorSet* AccessorSet) = 0;
};

// The interpreter of a session.
class TQplInterpreter {
public:
  virtual ~TQplInterpreter() = default;
  // nullptr: no session flag.
  void SetSessionBreak(TQplSessionBreak Check) { FSessionBreak = std::move(Check); }
  // Runs compiled statements against the current records of the context's accessors,
  // assigning field values of those records.
  virtual void EvaluateStatements(const TQplTokens& Tokens, TQplContext& Context) = 0;

protected:
  bool SessionBreakRequested() const { return FSessionBreak && FSessionBreak(); }

private:
  TQplSessionBreak FSessionBreak;
};

// A unit to compile: its source, or an empty source to read the unit's file from the
// search path.
struct TQplUnitSource {
  std::u16string Name;
  std::u16string Source;
};

class TQplCompiler {
public:
  virtual ~TQplCompiler() = default;
  // nullptr: no session flag.
  void SetSessionBreak(TQplSessionBreak Check) { FSessionBreak = std::move(Check); }
  // Compiles the units into Program; a compile error raises EQdbCompilerError.
  virtual void Compile(const std::vector<TQplUnitSource>& UnitList,
                       std::u16string_view SearchPath, TQplProgram& Program,
                       TQplDbEnvironment* Environment) = 0;
  // A block of statements into a token string; a syntax error raises the compiler's
  // exception.
  virtual void CompileBlock(int ClassId, std::u16string_view Source, TQdbRltnIdxSet& UsedRltns,
                            TQplTokens& Tokens, TQplProgram* Program,
                            TQplDbEnvironment* Environment) = 0;
  // An expression into a token string; answers its result type (shared). Raises EQdbEngine
  // on a compile error.
  virtual const TQdbDataType* CompileScalarExpression(int ContextClassId,
                                                      std::u16string_view Source,
                                                      TQdbRltnIdxSet& UsedRltns,
                                                      TQplTokens& Tokens, TQplProgram* Program,
                                                      TQplDbEnvironment* Environment) = 0;
  // A condition into a token string. Raises EQdbEngine on a compile error.
  virtual void CompileBooleanExpression(int ContextClassId, std::u16string_view Source,
                                        TQplTokens& Tokens, TQdbRltnIdxSet& UsedRltns,
                                        TQdbPrepareOptions Options,
                                        TQplDbEnvironment* Environment) = 0;

protected:
  bool SessionBreakRequested() const { return FSessionBreak && FSessionBreak(); }

private:
  TQplSessionBreak FSessionBreak;
};

// ----- engine-language scanner -----

// The token types of the engine-language scanner, in their fixed order; 0 is the end of
// the text.
enum TQplTokenType : int {
  tptNone, tptBreakingSymbol, tptLeftParenthesis, tptRightParenthesis, tptLeftBracket,
  tptRightBracket, tptDot, tptComma, tptSemicolon, tptColon, tptPlus, tptMinus, tptAsterisk,
  tptSlash, tptOr, tptAnd, tptNot, tptEqual, tptLessThan, tptLessOrEqual, tptGreaterThan,
  tptGreaterOrEqual, tptNotEqual, tptIdentifier, tptUserIdent, tptString, tptBoolean,
  tptInteger, tptReal, tptTime, tptDate, tptDateTime, tptTrue, tptFalse, tptNumericLiteral,
  tptStringLiteral, tptConstant, tptAssignment, tptDllProcedure, tptProcedure,
  tptEndProcedure, tptVarDef, tptVar, tptRecord, tptEnd, tptIf, tptThen, tptElse, tptElseif,
  tptWhile, tptRepeat, tptUntil, tptFor, tptTo, tptNext, tptTry, tptExcept, tptFinally,
  tptUpdate, tptSelect, tptDottedIdentifier, tptOutputFormat, tptNewLine, tptText, tptRForm,
  tptLForm, tptCForm, tptPrologue, tptHeader, tptGroupHeader, tptData, tptGroupFooter,
  tptFooter, tptEpilogue, tptFont, tptSetFont
};

// Raised by the scanner when the current token is not of the expected type; a compiler
// error with the unit name, line and position of the token.
class EQplUnexpectedToken : public EQdbCompilerError {
public:
  using EQdbCompilerError::EQdbCompilerError;
};

class TQPlScanner {
public:
  virtual ~TQPlScanner() = default;
  // Sets the text to scan (the unit name may be empty); position and line number become 1.
  virtual void Initialize(std::u16string_view Source, std::u16string_view UnitName) = 0;
  // Reads the next token into the current token (type tptNone at the end).
  virtual void ReadNextToken(bool ReturnLineBreaks) = 0;
  virtual int TokenType() const = 0;
  virtual const std::u16string& TokenText() const = 0;
  // Nothing when the current token has that type, else raises EQplUnexpectedToken.
  virtual void CheckTokenType(int Type) = 0;
  // CheckTokenType, then ReadNextToken.
  virtual void SkipToken(int Type) = 0;
  // The texts of the tokens from the current one up to (not including) the first token of
  // that type or the end, joined by single blanks; the scanner then stands on that token.
  virtual std::u16string ReadToToken(int Type) = 0;
};

// ----- SQL -----

// The unit name that SQL errors carry.
inline constexpr std::u16string_view kSqlUnitName = u"SQL command";

// A syntax error in SQL text: an engine code of the message table with one argument (Desc),
// the unit name "SQL command", the line of the text and the row and column of the token.
// Defined here so that the layers that run statements can catch it with its position.
class ESqlParser : public EQdbCompilerError {
public:
  ESqlParser(int16_t Code, std::u16string Desc, std::u16string Line, int32_t Row, int32_t Column);
  const std::u16string& Desc() const { return FDesc; }
  int32_t Row() const { return ErrorLineNo(); }
  int32_t Col() const { return ErrorCharNo(); }

protected:
  ESqlParser(int16_t Code, std::span<const FormatArg> Args, std::u16string Desc,
             std::u16string Line, int32_t Row, int32_t Column);

private:
  std::u16string FDesc;
};

// The cursor type a statement requests for its query commands.
enum TQdbCursorType : uint8_t {
  tctUnspecified = 0,
  tctStatic = 1,
  tctFirehouse = 2,
  tctKeySet = 3,
  tctLiveResult = 4,
};

// An SQL statement on a catalogue. Each call answers the code space its failures belong to:
// SetText, SetParamValue and Execute answer the flat interface's codes, which the interface
// hands on (their engine error recorded as the session's last error, where there is one);
// AddParameter and Prepare answer engine failures, which the interface turns into its own
// results through InterfaceResultOf.
class TQdbStatement {
public:
  virtual ~TQdbStatement() = default;
  // Positive for ODBC-compatible syntax.
  virtual void SetCompatibility(int Compatibility) = 0;
  virtual void SetCursorType(TQdbCursorType CursorType) = 0;
  // Parses the text statement by statement; a syntax error is recorded as the session's
  // last error with its position and fails with SqlSyntax.
  virtual TQdbInterfaceResult SetText(std::u16string_view Text) = 0;
  // The position of the last syntax error.
  virtual int32_t ErrorRow() const = 0;
  virtual int32_t ErrorCol() const = 0;
  // Declares a parameter of a column type and size; DuplicateIdentifier (recorded) for a
  // name already declared.
  virtual TQdbEngineResult AddParameter(std::u16string_view Name, int16_t ParamType,
                                        int32_t ParamSpec) = 0;
  // Clears every parameter's value; the declarations stay.
  virtual void ClearParams() = 0;
  // Sets a parameter from raw bytes (blob parameters: ParamSize bytes), to null (size -1) or
  // from a text converted to the parameter's type (ParamValue holds ParamSize UTF-16 code
  // units, little-endian); InvalidIdentifier for an unknown name, a mismatch or fewer bytes
  // than ParamSize asks for, Engine for a conversion failure recorded as the last error.
  virtual TQdbInterfaceResult SetParamValue(std::u16string_view Name,
                                            std::span<const uint8_t> ParamValue,
                                            int32_t ParamSize) = 0;
  // The commands' preparation; its failure is the engine's (recorded as the last error).
  virtual TQdbEngineResult Prepare() = 0;
  virtual void Unprepare() = 0;
  // A releasable statement of queries only lets its catalogue take back the relations its
  // prepared commands hold between executions (when a table must close or a slot is needed):
  // it stays prepared and prepares its commands again at its next execution, so that a table
  // altered or deleted in the meantime is read as it is then.
  virtual void SetReleasable(bool Releasable) = 0;
  // The sum of the commands' row counts; SqlExecution when not prepared, TableLocked when
  // locks cannot be taken, CannotExecute when a command failed (its error recorded).
  virtual TQdbInterfaceResult Execute() = 0;
  // The relation index of the last query command's result set, 0 when there is none.
  virtual TQdbRltnIdx GetResultRltnIdx() const = 0;
  // That command's result index number (negative for none), 0 without a query command.
  virtual TQdbIndexNo GetResultIndexNo() const = 0;
};

// An execution plan over joined relations.
class TQdbQueryExecutionPlan {
public:
  virtual ~TQdbQueryExecutionPlan() = default;
  // Builds the plan from the catalogue's link model for the relations in UsedRelations,
  // starting at the model's primary relation, and sets the accessor set's relation order.
  virtual void InitFromAdlModel(TQdbAdlModel& AdlModel, TQplContext& Context,
                                const TQdbRltnIdxSet& UsedRelations) = 0;
  // The plan's accessor of a relation, nullptr when it is not part of the plan.
  virtual TQdbAccessor* GetAccessor(TQdbRltnIdx RltnIdx) = 0;
  // Pins a relation to one record.
  virtual void SetFixedRecord(TQdbRltnIdx RltnIdx, int32_t RecNo) = 0;
  virtual void Reset() = 0;
  // Advances to the next combination of records that meets the plan's links.
  virtual bool FindNext() = 0;
};

// ----- the factory the language layer installs -----

class TQdbLanguageServices {
public:
  virtual ~TQdbLanguageServices() = default;

  // The process-wide built-in library; never fails.
  virtual TQplLibrary& GetQplLibrary() = 0;
  virtual std::unique_ptr<TQplProgram> CreateProgram() = 0;
  virtual std::unique_ptr<TQplMachine> CreateMachine() = 0;
  virtual std::unique_ptr<TQplInterpreter> CreateInterpreter() = 0;
  // The local session passes no environment.
  virtual std::unique_ptr<TQplCompiler> CreateCompiler(TQplDbEnvironment* Environment) = 0;
  virtual std::unique_ptr<TQplDbEnvironment> CreateDbEnvironment(TQplLibrary& Library,
                                                                 TQdbCatalog& Catalog) = 0;
  virtual std::unique_ptr<TQplContext> CreateContext(TQplLibrary& Library,
                                                     TQdbAccessorSet* AccessorSet) = 0;

  virtual std::unique_ptr<TQPlScanner> CreateScanner() = 0;
  // 1 to 40 characters, an identifier-start character followed by identifier characters.
  virtual bool IsValidIdentifier(std::u16string_view Text) = 0;
  // Text rescanned and joined by single blanks, every identifier equal to Ident1 (built-in
  // collation) replaced by Ident2.
  virtual std::u16string ReplaceIdentifier(std::u16string_view Text, std::u16string_view Ident1,
                                           std::u16string_view Ident2) = 0;

  // Calculations and conditions bound to a session's (or cursor's) context and environment.
  virtual std::unique_ptr<TQdbCalculation> CreateQplCalculation(
      std::u16string_view Source, TQplInterpreter& Interpreter, TQplCompiler& Compiler,
      TQplContext& Context, TQplDbEnvironment& Environment) = 0;
  virtual std::unique_ptr<TQdbCalculation> CreateSqlCalculation(
      std::u16string_view Source, TQplContext& Context, TQplDbEnvironment& Environment) = 0;
  virtual std::unique_ptr<TQdbCondition> CreateQplCondition(
      std::u16string_view Source, TQplInterpreter& Interpreter, TQplCompiler& Compiler,
      TQplContext& Context, TQplDbEnvironment& Environment) = 0;
  virtual std::unique_ptr<TQdbCondition> CreateSqlCondition(
      std::u16string_view Source, TQplContext& Context, TQplDbEnvironment& Environment) = 0;
  // The condition form that cursors use for their filters.
  virtual std::unique_ptr<TQdbCondition> CreateContextCondition(
      std::u16string_view Source, TQplContext& Context, TQplDbEnvironment& Environment) = 0;

  virtual std::unique_ptr<TQdbStatement> CreateStatement(TQdbCatalog& Catalog) = 0;
  virtual std::unique_ptr<TQdbQueryExecutionPlan> CreateExecutionPlan(TQdbCatalog& Catalog) = 0;
};

// Installs the language layer's services (nullptr removes them). The caller keeps
// ownership and keeps them alive while sessions exist.
void InstallLanguageServices(TQdbLanguageServices* Services);
bool HasLanguageServices();
// The installed services; EQdbEngine 187 ("This feature is not supported: %s") when the
// language layer has not installed any.
TQdbLanguageServices& LanguageServices();
