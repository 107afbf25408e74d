/*
 * Compiles short QPL sources and checks the opcodes, result types, errors, positions and symbol
 * answers that come back. Whole units go through Compile into the inherited program, while lone
 * expressions and blocks are compiled into a token buffer, which a test appends to a cleared
 * program when it wants to see the opcodes. Opcodes then walks that program by operand size, so
 * its table must agree with what the compiler emits. A column name resolves after its relation is
 * added to the catalog and included in the environment's available set. A test that reuses the
 * program clears it between compiles.
 */
#include "engine/query/language/QplCompiler.h"

#include <gtest/gtest.h>

#include "testing/QplSession.h"
#include "testing/TempDir.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplProgram.h"
#include "engine/query/language/QplSystem.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/QplRecordDoubles.h"

namespace {

// GoogleTest builds a new fixture object for each test, so the inherited compiler and program
// start fresh. State set through a static function, such as the user break check, outlives the
// object and has to be reset by the test that set it.
class QplCompile : public ::testing::Test, protected testing_support::TestQplSession {
protected:

  // The unit name matters beyond error messages: the same call with a name ending in .job compiles
  // the text as a report job instead of as procedures. Errors are left to propagate, so callers
  // catch them or wrap the call in ErrorCode or FailureText.
  void Compile(std::u16string_view source, std::u16string_view name = u"Main") {
    compiler.Compile({TQplUnitSource{std::u16string(name), std::u16string(source)}}, u"",
                     program, &environment);
  }
  // The opcodes of the program in order (operands skipped by the reader).
  std::vector<uint16_t> Opcodes(int32_t from = 1) {
    std::vector<uint16_t> ops;
    // Code positions count bytes from 1, which is why the loop runs while position is still equal
    // to Size().
    int32_t position = from;
    bool inSelect = false;  // its Pop is followed by the relation index
    while (position <= program.Size()) {
      // Reading an opcode moves position past its two bytes. The switch then has to skip exactly
      // the operands, or operand bytes would be taken for opcodes and the rest of the list would
      // be garbage.
      const TQplPCode op = program.ExtractPCode(position);
      ops.push_back(op);
      switch (op) {
        // A literal's length depends on its type, so there is no fixed amount to skip: the type is
        // read first, then the value is extracted just to move position behind it.
        case pcPushLiteral: {
          const TQdbDataType* type = TQplPCodeProgram::LiteralType(program.ExtractLiteralType(position));
          TQdbDataValue value;
          program.ExtractLiteral(position, type, value);
          break;
        }
        // Six operand bytes after the two of the opcode make a line info entry 8 bytes long;
        // ColumnsEnumerationsUpdateAndSelect relies on that size to find the update.
        case pcLineInfo: position += 6; break;
        case pcStore: position += 6; break;
        case pcPushLocal: case pcPushLocalRef: case pcPushParam: case pcPushParamRef:
        case pcPushModuleVar: case pcPushModuleVarRef: case pcCallUser: case pcCallBuiltIn:
        case pcPushColumn:
          position += 4;
          break;
        case pcSelect: inSelect = true; break;
        // The flag set by pcSelect stays up across the pushes and the store in between, so the
        // first pop after it skips 4 bytes instead of 2. Clearing it here returns later pops to
        // the short form.
        case pcPop:
          position += inSelect ? 4 : 2;
          inSelect = false;
          break;
        case pcChoice: case pcAddText: case pcCallDot: position += 2; break;
        case pcJump: case pcJumpIfTrue: case pcJumpIfFalse: case pcJumpIfTrueKeep:
        case pcJumpIfFalseKeep:
          position += 4;
          break;
        case pcTryBegin: position += 8; break;
        // The skip grows with the word read here: a value of 1 adds 2 * 2 - 2 = 2 bytes, a value
        // of 3 adds 6.
        case pcForEachBegin: position += 2 * (1 + program.ExtractWord(position)) - 2; break;
        // These carry their text inside the code, so the string has to be extracted to learn where
        // the next opcode starts.
        case pcSetFont: case pcUpdate: program.ExtractString(position); break;
        // Taken as having no operands. An opcode that gains operands needs its own case above,
        // otherwise the tests fail with strange opcodes after it.
        default: break;
      }
    }
    return ops;
  }
};

// Returns 0 when the action finishes without an exception, so 0 stands for "compiles" in the case
// tables. An exception that is not an EQdbEngine passes through and fails the test.
int16_t ErrorCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQdbEngine& e) {
    return e.Code();
  }
  return 0;
}

using testing_support::FailureText;

TEST_F(QplCompile, ProcedureBodyCompilesToLineInfoStoreAndReturn) {
  // The vardef line yields a line info entry of its own, although it produces no other code; the
  // second entry belongs to the assignment.
  Compile(u"procedure P;\n vardef x: integer;\n x := 1;\nendproc;\n");
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{pcLineInfo, pcLineInfo, pcPushLiteral, pcStore,
                                               pcPop, pcReturn}));
  TQplModule* module = program.GetModule(0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->Name(), u"Main");
  // The first procedure starts at the first byte of the program, and positions are 1-based.
  EXPECT_EQ(module->GetProcedure(0)->Address(), 1);
  EXPECT_EQ(module->GetProcedure(0)->Id(), 1);
}

TEST_F(QplCompile, ConditionsAndIfElseLayout) {
  Compile(u"vardef a: integer;\nprocedure P;\n if (a > 1) and (a < 3) then a := 1;\n else a := 2;\n end;\nendproc;\n");
  // The first comparison is followed by a jump that keeps its value, so a false left side can skip
  // the right side and still serve as the result of "and". The plain pcJumpIfFalse then leads to
  // the else branch, and the pcJump after the first assignment leads past it.
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{pcLineInfo, pcPushModuleVarRef, pcPushLiteral,
                                               pcCmpGreater, pcJumpIfFalseKeep,
                                               pcPushModuleVarRef, pcPushLiteral, pcCmpLess,
                                               pcAnd, pcJumpIfFalse, pcLineInfo, pcPushLiteral,
                                               pcStore, pcPop, pcJump, pcLineInfo, pcPushLiteral,
                                               pcStore, pcPop, pcReturn}));
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  compiler.CompileBooleanExpression(0, u"(1 + 2) * 2 = 4", tokens, used, {}, &environment);
  TQplPCodeProgram expression(tokens);
  // Opcodes reads the member program, so the expression's tokens are moved there; without the
  // Clear, the code of procedure P would be listed first.
  program.Clear();
  program.AppendCode(tokens);
  // Operands come before their operator: 1 and 2 are added, the sum is multiplied by 2, and the
  // product is compared with 4. The parentheses leave no trace in the code.
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{pcPushLiteral, pcPushLiteral, pcAdd, pcPushLiteral,
                                               pcMultiply, pcPushLiteral, pcCmpEqual}));
  compiler.CompileScalarExpression(0, u"Choice(2, 'a', 'b')", used, tokens, nullptr, &environment);
  program.Clear();
  program.AppendCode(tokens);
  // The three arguments are pushed and a single pcChoice follows, with no jumps around the values.
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{pcPushLiteral, pcPushLiteral, pcPushLiteral, pcChoice}));
}

// A count of zero or less gives an empty text.
std::u16string Repeat(std::u16string_view text, int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Whether "(" opens a condition or a scalar is decided without compiling its text twice, so
// the tokens read stay within a small multiple of the text's own, however deep the nesting.
TEST_F(QplCompile, CompilingReadsEachTokenAFewTimesAtMost) {
  // Tokens is the length of the source in tokens. In the first row a repetition has four
  // parentheses, a name and one more parenthesis, so 80 repetitions make 480; in the second, 399 +
  // 1 + 399 + 2 make 801.
  const struct {
    std::u16string Source;
    int Tokens;
    int16_t Code;  // 0: compiles
  } cases[] = {
      {Repeat(u"((((Lower(", 80), 480, 136},
      {Repeat(u"(", 399) + u"1" + Repeat(u")", 399) + u" = 1", 801, 0},
      {Repeat(u"(", 399) + u"Pages = 1" + Repeat(u")", 399), 801, 0},
      {Repeat(u"(Pages = 1 and ", 130) + u"true" + Repeat(u")", 130), 911, 56},
      {Repeat(u"Lower(Lower(", 100) + u"'x'" + Repeat(u"))", 100) + u" = 'x'", 603, 0},
  };
  const TQdbRltnIdx books = catalog.AddRelation(
      u"Books", {{u"Pages", TQdbDataType::GetQarnuPLDataType(ctInt64), 0}}, 9);
  RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Source.substr(0, 30)));
    // Both entry points must give the same code for a row, since the choice between condition and
    // scalar has to be made whichever of them is called.
    for (const bool condition : {true, false}) {
      // The scanner's counter runs on from one compile to the next, so the cost of this compile is
      // the difference from the value taken here.
      const int64_t before = compiler.Scanner().TokensRead();
      TQdbRltnIdxSet used{};
      TQplTokens tokens;
      EXPECT_EQ(ErrorCode([&] {
                  if (condition) {
                    compiler.CompileBooleanExpression(0, c.Source, tokens, used, {}, &environment);
                  } else {
                    compiler.CompileScalarExpression(0, c.Source, used, tokens, nullptr, &environment);
                  }
                }),
                c.Code);
      // Checked for failing sources too, where repeated attempts at each level would show up. For
      // 480 tokens the bound is 3 * 481 = 1443; reading the text twice per level would double the
      // count with each parenthesis and pass it at once.
      EXPECT_LE(compiler.Scanner().TokensRead() - before, 3 * (c.Tokens + 1));
    }
  }
}

// Text in parentheses that holds a condition's operator is compiled as a condition; when it
// fails, the error is the one reading it as a scalar gives.
TEST_F(QplCompile, ParenthesesAreConditionsOrScalarsWithTheScalarsErrors) {
  const TQdbRltnIdx books = catalog.AddRelation(
      u"Books", {{u"Pages", TQdbDataType::GetQarnuPLDataType(ctInt64), 0}}, 9);
  RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  // Columns count from 1. In "((Pages = 1) and Pages = 'x')" the type error lies at the second
  // "=", yet column 9 is the first one, because that is where the scalar reading stops.
  const struct {
    const char16_t* Source;
    const char16_t* Message;  // nullptr: compiles
    int Column;
  } cases[] = {
      {u"((Pages = 1)) and ((2)) * 3 = 6", nullptr, 0},
      {u"not (Pages < 2 or (Pages > 3)) = true", nullptr, 0},
      // A type error inside a condition in parentheses: the scalar reading stops at "=".
      {u"(Pages = 'x')", u"\"\" expected but \"=\" found", 8},
      {u"((Pages = 1) and Pages = 'x')", u"\"\" expected but \"=\" found", 9},
      // A leading "not" is no scalar at all.
      {u"(not Pages = 'x')", u"\"not\" is not a method or property of class \"[Unknown]\"", 2},
      // An error inside the first operand is the same in both readings.
      {u"(Lower(1) = 'x')", u"Type mismatch: Integer->String", 0},
      {u"(Pages + 'x' = 1)", u"Type mismatch: Integer->String", 0},
      {u"(1 + (2 = 2)) = 3", u"\"\" expected but \"=\" found", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Source));
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    try {
      compiler.CompileBooleanExpression(0, c.Source, tokens, used, {}, &environment);
      // Reached when the source compiled, so a row that expects a message fails here.
      EXPECT_EQ(c.Message, nullptr);
    } catch (const EQdbCompilerError& e) {
      // ASSERT_NE ends the test before the comparison below can use a null message, and prints the
      // error that was not expected.
      ASSERT_NE(c.Message, nullptr) << Utf16ToUtf8(e.Message());
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(e.ErrorCharNo(), c.Column);
    } catch (const EQdbEngine& e) {
      ASSERT_NE(c.Message, nullptr) << Utf16ToUtf8(e.Message());
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

// Nesting is bounded with an error at the level one too deep; long chains of "and" and "or"
// are no nesting.
TEST_F(QplCompile, DeepNestingEndsInAnErrorWithItsPosition) {
  const int limit = TQplSourceCompiler::kMaxNesting;
  // The expected position is that of the nesting level after the last permitted one. "(Pages = 1
  // and " has 15 characters, so with a limit of 100 the error would be at column 1501. For "Abs("
  // it is reported at the parenthesis, 4 characters into the repetition, but for "Choice(" at the
  // name.
  const struct {
    std::u16string Source;
    bool Block;
    int Line;
    int Column;
  } cases[] = {
      {Repeat(u"(", 10000) + u"1" + Repeat(u")", 10000), false, 1, limit + 1},
      {u"\n" + Repeat(u"(Pages = 1 and ", 10000) + u"true" + Repeat(u")", 10000), false, 2,
       15 * limit + 1},
      {Repeat(u"Abs(", 10000), false, 1, 4 * limit + 4},
      {Repeat(u"Choice(", 10000), false, 1, 7 * limit + 1},
      {Repeat(u"if 1 = 1 then\n", 10000), true, limit + 1, 1},
  };
  const TQdbRltnIdx books = catalog.AddRelation(
      u"Books", {{u"Pages", TQdbDataType::GetQarnuPLDataType(ctInt64), 0}}, 9);
  RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Source.substr(0, 20)));
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    try {
      // "if" is a statement, so its row needs the block entry point. With one "if" per line the
      // depth shows in the line number, and the column stays 1.
      if (c.Block) {
        compiler.CompileBlock(0, c.Source, used, tokens, nullptr, &environment);
      } else {
        compiler.CompileScalarExpression(0, c.Source, used, tokens, nullptr, &environment);
      }
      ADD_FAILURE() << "no error";
    } catch (const EQdbCompilerError& e) {
      EXPECT_EQ(e.Code(), 60);
      EXPECT_EQ(e.ErrorLineNo(), c.Line);
      EXPECT_EQ(e.ErrorCharNo(), c.Column);
    }
  }
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  std::u16string chain = u"Pages = 1";
  // Even steps add an "and", odd steps an "or", so both operators are mixed in one chain twice as
  // long as the nested sources above are deep.
  for (int i = 0; i < 20000; ++i) chain += i % 2 ? u" or Pages = 1" : u" and Pages = 2";
  compiler.CompileBooleanExpression(0, chain, tokens, used, {}, &environment);
  program.Clear();
  program.AppendCode(tokens);
  // The first comparison takes three opcodes: column, literal, compare. A further term takes five:
  // the jump that keeps its value, those three, and the pcAnd or pcOr, which gives 100003 in
  // total.
  EXPECT_EQ(Opcodes().size(), 3u + 20000u * 5u);
}

// A long compile stops when the user asks to break.
TEST_F(QplCompile, ALongCompileStopsAtAUserBreak) {
  // The source has to be long enough for the compiler to consult the break check at least once
  // while working on it.
  std::u16string source = u"procedure P;\n  vardef a: integer;\n";
  for (int i = 0; i < 5000; ++i) source += u"  a := a + 1;\n";
  source += u"endproc;\n";
  TQdbServices::SetUserBreakCheck([] { return true; });
  const int16_t code = ErrorCode([&] { Compile(source); });
  // The check is static, so it is removed before the expectation; ErrorCode has already caught the
  // engine error, so this line is reached after a break as well.
  TQdbServices::SetUserBreakCheck(nullptr);
  EXPECT_EQ(code, 114);
  program.Clear();
  // The same source compiles once the check is gone, which shows that the stopped compile left the
  // compiler usable.
  EXPECT_NO_THROW(Compile(source));
}

TEST_F(QplCompile, LiteralTypes) {
  const struct {
    const char16_t* Source;
    int16_t ColumnType;
  } cases[] = {{u"15", ctInt64}, {u"-15", ctInt64}, {u"1.5", ctFloat}, {u"10:30", ctTime},
               {u"12.05.2014", ctDate}, {u"'x'", ctWideString}};
  for (const auto& c : cases) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    const TQdbDataType* type =
        compiler.CompileScalarExpression(0, c.Source, used, tokens, nullptr, &environment);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->ColumnType(), c.ColumnType);
  }
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  EXPECT_EQ(ErrorCode([&] {
              compiler.CompileScalarExpression(0, u"1.2.3.4", used, tokens, nullptr, &environment);
            }),
            41);
  // This text has the shape of a date, so it gets another code than the malformed number above.
  // Neither 32 nor 13 can be a month, so it fails whichever part is read as the day.
  EXPECT_EQ(ErrorCode([&] {
              compiler.CompileScalarExpression(0, u"32.13.2014", used, tokens, nullptr, &environment);
            }),
            158);
}

TEST_F(QplCompile, ErrorsCarryTheirPositionAndEnd) {
  // A null Message means that the code alone is compared.
  const struct {
    const char16_t* Source;
    int16_t Code;
    const char16_t* Message;
  } cases[] = {
      // An unknown identifier at the start of a statement ends with the statement's error.
      {u"procedure P;\n  nothing;\nendproc;", 56, u"\"Identifier\" expected but \"nothing\" found"},
      {u"procedure P;\n  vardef a: integer;\n  while a < 1 a := 1;\n  end;\nendproc;", 56,
       u"\"do\" expected but \"a\" found"},
      {u"vardef g: integer;\nprocedure P;\n  for g := 1 to 2 do\n  next;\nendproc;", 25,
       u"Syntax error in expression \"For variable must be a local integer variable.\""},
      {u"procedure Q(a, b: integer);\nendproc;\nprocedure P;\n  Q(1);\nendproc;", 25,
       u"Syntax error in expression \"Not enough parameters\""},
      {u"procedure P;\n  vardef s: string;\n  s := 'abc;\nendproc;", 25,
       u"Syntax error in expression \"Unterminated string\""},
      {u"procedure P;\n  vardef a, b: integer;\n  select a := 1, b := 2 from T;\nendproc;", 25,
       u"Syntax error in expression \"A select statement assigns one variable\""},
      {u"procedure P;\n  vardef a: integer;\n  a := 'x' * 2;\nendproc;", 44, nullptr},
      {u"x", 56, u"\"procedure\" expected but \"x\" found"},
  };
  // The row with two assignments in a select names T, so the relation exists and the assignments
  // are what is wrong with it.
  catalog.AddRelation(u"T", {{u"C", TQdbDataType::GetQarnuPLDataType(ctInt64), 0}}, 9);
  for (const auto& c : cases) {
    // The rows share one unit name and one program, so what the previous row left behind is
    // dropped first.
    program.Clear();
    try {
      Compile(c.Source);
      ADD_FAILURE() << "no error";
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), c.Code);
      if (c.Message != nullptr) {
        EXPECT_EQ(e.Message(), c.Message);
      }
    }
  }
  program.Clear();
  try {
    Compile(u"procedure P;\n  vardef a: integer;\n  a := b;\nendproc;");
    FAIL();
  } catch (const EQdbCompilerError& e) {
    EXPECT_EQ(e.ErrorUnitName(), u"Main");
    EXPECT_EQ(e.ErrorLineNo(), 3);
    // The whole source line is reported, with its indentation but without the line break.
    EXPECT_EQ(e.ErrorLine(), u"  a := b;");
  }
}

TEST_F(QplCompile, ColumnsEnumerationsUpdateAndSelect) {
  const TQdbRltnIdx books = catalog.AddRelation(
      u"Books", {{u"Pages", TQdbDataType::GetQarnuPLDataType(ctInt64), 0}}, 9);
  RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  const TQdbDataType* type =
      compiler.CompileScalarExpression(0, u"Books.Pages + Pages", used, tokens, nullptr, &environment);
  EXPECT_EQ(type->ColumnType(), ctInt64);
  // Compiling an expression also records the relations it reads in the set passed in.
  EXPECT_TRUE(RltnIdxSetContains(used, books));
  type = compiler.CompileScalarExpression(0, u"FileAccess.ReadWrite", used, tokens, nullptr,
                                          &environment);
  // Enumerations are compared by pointer, so the compiler must return the library's own type
  // object and not an equal one.
  EXPECT_EQ(type, library.GetEnumeration(library.FindEnumeration(u"FileAccess")));

  Compile(u"procedure P;\n  vardef n: integer;\n  update Books set Pages = n + 1 where Pages > 2;\n"
          u"  select n := Pages * 2 from Books where Pages = 3;\n"
          u"  for each from Books where Pages > 1 do\n    n := Pages;\n  next;\nendproc;");
  // The update leaves one opcode that holds its text, while select and for each are compiled in
  // full. The select's assignment comes before its where condition, which follows the pop. In the
  // loop the condition stands between pcForEachBegin and pcForEachNext, and two jumps enclose the
  // body.
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{pcLineInfo, pcLineInfo, pcUpdate, pcLineInfo,
                                               pcSelect, pcPushColumn, pcPushLiteral,
                                               pcMultiply, pcStore, pcPop, pcPushColumn,
                                               pcPushLiteral, pcCmpEqual, pcLineInfo,
                                               pcForEachBegin, pcPushColumn, pcPushLiteral,
                                               pcCmpGreater, pcForEachNext, pcJump, pcLineInfo,
                                               pcPushColumn, pcStore, pcPop, pcJump, pcReturn}));
  // Skips the line info entries of the vardef and of the update, 8 bytes each, to arrive at
  // position 17.
  int32_t position = 1 + 8 + 8;
  ASSERT_EQ(program.ExtractPCode(position), pcUpdate);
  // The stored text is the statement as written, including its semicolon; the variable n is still
  // a name in it.
  EXPECT_EQ(program.ExtractString(position), u"update Books set Pages = n + 1 where Pages > 2;");
}

// A text goes into a text column whatever the column's collation: literals and the texts
// of functions and other columns alike. Other values into a text column stay refused.
TEST_F(QplCompile, TextsAreAssignedToTextColumnsOfAnyCollation) {
  const TQdbRltnIdx books = catalog.AddRelation(
      u"Books",
      {{u"Title", TQdbDataType::GetStringType(ctString, true, 40, u"Hungarian", 6), 0},
       {u"Wide", TQdbDataType::GetStringType(ctWideString, true, 40, u"Hungarian", 6), 42},
       {u"Pages", TQdbDataType::GetQarnuPLDataType(ctInt64), 130}},
      140);
  RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  const std::u16string_view assignable[] = {u"$Title := 'x';", u"$Title := Upper($Title) + '!';",
                                            u"$Wide := $Title;", u"$Title := $Wide;",
                                            u"$Wide := Str(1.5);"};
  for (const std::u16string_view block : assignable) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    EXPECT_NO_THROW(compiler.CompileBlock(0, block, used, tokens, nullptr, &environment)) << Utf16ToUtf8(block);
  }
  // The refusal works in both directions: a number into a text column and a text into a number
  // column give the type error 44.
  for (const std::u16string_view block : {u"$Title := 1;", u"$Pages := 'x';"}) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    EXPECT_EQ(ErrorCode([&] { compiler.CompileBlock(0, block, used, tokens, nullptr, &environment); }), 44)
        << Utf16ToUtf8(block);
  }
}

TEST_F(QplCompile, ReportJobs) {
  // The job's name is the file name without folder and extension.
  Compile(u"Hello\r\n", u"jobs/Greeting.job");
  EXPECT_NE(program.ActiveJob(), nullptr);
  EXPECT_EQ(program.ActiveJob()->Name(), u"Greeting");
  EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{pcPushLiteral, pcPushLiteral, pcAddText,
                                               pcAddLineBreak, pcReturn}));

  program.Clear();
  Compile(u".font Big= Arial\r\n.ML 10, MT 5\r\n.prologue\r\nA $$ $(1 + 2 RJust 8)\r\n.footer\r\n$Today\r\n",
          u"R.job");
  TQplJob* job = program.ActiveJob();
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(job->BandCount(), 2);
  EXPECT_EQ(job->GetFirstBand(takPrologue)->AreaKind(), takPrologue);
  EXPECT_NE(job->GetFirstBand(takPageFooter), nullptr);
  EXPECT_EQ(job->GetFirstBand(takPageHeader), nullptr);
  // Three stretches end in pcReturn: the settings ahead of the first band, the prologue and the
  // footer. In the prologue "$$" stays part of the text around it, so one pcAddText covers "A $$
  // ", and the next one takes the sum of 1 and 2 with the literal 8 from RJust.
  EXPECT_EQ(Opcodes(1), (std::vector<uint16_t>{
                            pcPushLiteral, pcPushLiteral, pcPushLiteral, pcPushLiteral,
                            pcPushLiteral, pcPushLiteral, pcDefineFont, pcAddLineBreak,
                            pcPushLiteral, pcCallDot, pcPushLiteral, pcCallDot, pcReturn,
                            pcPushLiteral, pcPushLiteral, pcAddText, pcPushLiteral,
                            pcPushLiteral, pcAdd, pcPushLiteral, pcAddText, pcAddLineBreak,
                            pcReturn, pcPushEmpty, pcCallBuiltIn, pcPushLiteral, pcAddText,
                            pcAddLineBreak, pcReturn}));

  // The first two rows are about order: a header may not follow a footer, and a font may not
  // follow the prologue. The third has a width that is not a whole number.
  const struct {
    const char16_t* Source;
    const char16_t* Message;
  } errors[] = {
      {u".footer\r\n.header\r\n", u"\"\" expected but \"header\" found"},
      {u".prologue\r\n.font F= Arial\r\n", u"Font muss vor dem Prolog kommen."},
      {u"$(1 RJust 1.5)\r\n", u"WrongType"},
  };
  for (const auto& e : errors) {
    program.Clear();
    EXPECT_EQ(FailureText([&] { Compile(e.Source, u"E.job"); }), e.Message);
  }
}

TEST_F(QplCompile, AUnitWithoutSourceIsReadFromItsFileAsAnsiText) {
  testing_support::TempDir dir;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the compiler opens it. Binary mode keeps the "\r\n" pairs as written on Windows too.
  std::ofstream(dir.file("Tools.qpl"), std::ios::binary)
      << "vardef k\xe4se: string;\r\nprocedure P;\r\nendproc;\r\n";
  compiler.Compile({TQplUnitSource{dir.file16("Tools.qpl"), u""}}, u"", program, &environment);
  TQplModule* module = program.GetModule(0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->Name(), u"Tools");
  // The single byte 0xE4 has to arrive as "ä"; followed by "s" it would be an invalid sequence if
  // the file were read as UTF-8.
  EXPECT_EQ(module->FindGlobalVariable(u"käse"), 0);
  EXPECT_EQ(module->FindProcedure(u"P"), 0);
  EXPECT_THROW(compiler.Compile({TQplUnitSource{dir.file16("Missing.qpl"), u""}}, u"", program,
                                &environment),
               Exception);
}

TEST_F(QplCompile, ParsesTypesAndParameterLists) {
  auto parameters = compiler.ParseParameterList(u"S, Old: String; var Count: Integer", environment);
  // "S, Old: String" declares two parameters of one type, so Old is at index 1 and Count at index
  // 2; "var" makes Count an in-out parameter.
  ASSERT_EQ(parameters.size(), 3u);
  EXPECT_EQ(parameters[2]->PassType(), tppInOut);
  EXPECT_EQ(parameters[1]->DataType()->ColumnType(), ctWideString);
  EXPECT_EQ(compiler.ParseDataType(u"integer[]", environment),
            library.GetArrayClass(TQdbDataType::GetQarnuPLDataType(ctInt64)));
  EXPECT_EQ(compiler.ValidateScalarExpression(0, environment, u"Length('abc')")->ColumnType(),
            ctInt64);
  // Spacing does not count, but the order of operands does: 1 + 2 and 2 + 1 have the same value
  // and are still different expressions.
  EXPECT_TRUE(compiler.IsSameScalarExpression(0, u"1+2 * 3", u"1 + 2*3", environment));
  EXPECT_FALSE(compiler.IsSameScalarExpression(0, u"1 + 2", u"2 + 1", environment));
}

}  // namespace

namespace {

// A module whose procedure reads and writes a parameter, a local and a module variable and
// calls another procedure.
constexpr std::u16string_view kCounter =
    u"vardef total: integer;\n"
    u"procedure Add(n: integer)\n"
    u"  vardef twice: integer;\n"
    u"  twice := n * 2;\n"
    u"  total := total + twice;\n"
    u"endproc;\n"
    u"procedure Main\n"
    u"  Add(3);\n"
    u"endproc;\n";

// Converts an index to the 1-based positions the compiler reports. A text that is not found gives
// npos, which becomes -1 and then 0, a value that matches no real position. The search returns the
// first match, so callers add following characters, as in "Add(3)", to get past the declaration.
int32_t PositionOf(std::u16string_view source, std::u16string_view text, size_t from = 0) {
  return int32_t(source.find(text, from)) + 1;
}

TEST_F(QplCompile, EveryResolvedReferenceIsToldOnceWithItsPosition) {
  struct TReference {
    std::u16string Text;
    int32_t Position;
    bool Procedure;
    bool operator==(const TReference&) const = default;
  };
  std::vector<TReference> told;
  // The callback receives either a procedure or a variable; variable is used only when procedure
  // is null.
  compiler.SetOnSymbolReferenced([&](const TQplModule* module, int32_t position, const TQplProcedure* procedure,
                                     const TQplVariable* variable, std::u16string_view text) {
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->FilePath(), u"Counter.qpl");
    EXPECT_EQ(procedure != nullptr ? procedure->Name() : variable->Name(), text);
    told.push_back({std::u16string(text), position, procedure != nullptr});
  });
  Compile(kCounter, u"Counter.qpl");
  const std::u16string_view s = kCounter;
  // Assignment targets are read ahead before they are compiled: still told once.
  EXPECT_EQ(told, (std::vector<TReference>{{u"twice", PositionOf(s, u"twice :="), false},
                                           {u"n", PositionOf(s, u"n * 2"), false},
                                           {u"total", PositionOf(s, u"total :="), false},
                                           {u"total", PositionOf(s, u"total + "), false},
                                           {u"twice", PositionOf(s, u"twice;"), false},
                                           {u"Add", PositionOf(s, u"Add(3)"), true}}));
  told.clear();
  // The callback refers to locals of this test, and the compile that follows shows that a null
  // callback switches the reports off.
  compiler.SetOnSymbolReferenced(nullptr);
  program.Clear();
  Compile(kCounter, u"Counter.qpl");
  EXPECT_TRUE(told.empty());
}

TEST_F(QplCompile, FindSymbolDefinitionAnswersTheDeclarationOrTheProcedure) {
  const std::u16string_view s = kCounter;
  // Both units declare "total", so an answer taken from the first unit instead of the one asked
  // about would be noticed.
  const std::vector<TQplUnitSource> units{{u"Other.qpl", u"vardef total: integer;\n"},
                                          {u"Counter.qpl", std::u16string(s)}};
  Compile(kCounter, u"Counter.qpl");
  // A procedure is answered with its code address, which a compile of Counter.qpl alone provides.
  // It also holds for the lookup over both units, because Other.qpl has just a declaration and no
  // procedure ahead of it.
  const int32_t addAddress = program.GetModule(0)->GetProcedure(0)->Address();
  program.Clear();
  struct TCase {
    int32_t Position;
    bool Found;
    int32_t Definition;
    bool Procedure;
  };
  const TCase cases[] = {
      {PositionOf(s, u"total + ") + 2, true, PositionOf(s, u"total"), false},  // inside the name
      {PositionOf(s, u"n * 2"), true, PositionOf(s, u"n:"), false},            // a parameter
      {PositionOf(s, u"twice;"), true, PositionOf(s, u"twice:"), false},       // a local
      {PositionOf(s, u"Add(3)") + 1, true, addAddress, true},                  // a procedure
      {PositionOf(s, u"* 2"), false, 0, false},                                 // no name there
  };
  for (const TCase& c : cases) {
    TQplSymbolDefinition found;
    // The unit is asked for in capitals but reported in the spelling of the unit list, so names
    // are matched without regard to case.
    EXPECT_EQ(compiler.FindSymbolDefinition(units, u"", u"COUNTER.QPL", c.Position, found, &environment), c.Found)
        << c.Position;
    if (!c.Found) continue;
    EXPECT_EQ(found.UnitName, u"Counter.qpl");
    EXPECT_EQ(found.Position, c.Definition) << c.Position;
    EXPECT_EQ(found.IsProcedure, c.Procedure) << c.Position;
  }
  // A reference in another unit than the one asked about is no answer.
  TQplSymbolDefinition found;
  EXPECT_FALSE(compiler.FindSymbolDefinition(units, u"", u"Other.qpl", PositionOf(s, u"total + "), found,
                                             &environment));
  // Text being edited may fail after the reference, not before it.
  const std::u16string broken = std::u16string(s) + u"procedure Broken\n  x := ;\nendproc;\n";
  EXPECT_TRUE(compiler.FindSymbolDefinition({{u"Counter.qpl", broken}}, u"", u"Counter.qpl", PositionOf(s, u"n * 2"),
                                            found, &environment));
  // Here the position asked about is in the statement that fails, so the compile error comes out
  // instead of a "not found".
  EXPECT_EQ(ErrorCode([&] {
              compiler.FindSymbolDefinition({{u"Counter.qpl", broken}}, u"", u"Counter.qpl",
                                            PositionOf(broken, u"x :="), found, &environment);
            }),
            56);
  // Compiles after the lookup are told nothing.
  Compile(kCounter, u"Counter.qpl");
}

TEST_F(QplCompile, PotentialSymbolsAreTheNamesThatMayStandAtThePoint) {
  // Puts a procedure of another unit into the program, so that the lists below can be checked for
  // names from outside the edited text.
  Compile(u"procedure Shared\nendproc;\n", u"Library.qpl");
  const TQplLanguageClass& fileClass = *library.GetClass(library.FindClass(u"File", kQplEnglish));
  const auto names = [&](std::u16string_view source, int32_t line, int32_t column, TQplLanguages languages) {
    std::vector<std::u16string> result;
    for (const TQplSymbolCandidate& candidate :
         compiler.RetrievePotentialSymbols(source, u"Edited.qpl", line, column, program, &environment, languages))
      result.push_back(candidate.Name);
    return result;
  };
  const auto has = [](const std::vector<std::u16string>& list, std::u16string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };

  // After an object and a dot: its class's members in the languages asked for, also for a
  // name typed up to the point.
  for (std::u16string_view typed : {u"", u"Wri"}) {
    const std::u16string source = u"vardef f: File;\nprocedure P\n  f." + std::u16string(typed);
    // The text ends at the point asked about. In "  f." the dot is column 4, so the point is
    // column 5, and with "Wri" typed it is column 8.
    const std::vector<std::u16string> english = names(source, 3, 5 + int32_t(typed.size()), kQplEnglish);
    std::vector<std::u16string> expected;
    for (int i = 0; i < fileClass.GetMemberCount(); ++i)
      if (fileClass.GetMember(i)->Languages() & kQplEnglish) expected.push_back(fileClass.GetMember(i)->Name());
    // Compared as a whole list and for both typed texts, so the members keep the order of the
    // class and "Wri" does not narrow them; filtering is left to the caller.
    EXPECT_EQ(english, expected);
    EXPECT_TRUE(has(english, u"ReadLine"));
    EXPECT_FALSE(has(english, u"ZeileLesen"));
    EXPECT_TRUE(has(names(source, 3, 5 + int32_t(typed.size()), kQplGerman), u"ZeileLesen"));
  }
  // Where a value may stand: the module's and the program's procedures and the static
  // members of the default classes; an argument adds the values of its enumeration.
  const std::u16string statics =
      u"procedure Helper(a: FileAccess)\nendproc;\nprocedure P\n  vardef n: integer;\n  n := 1 + ";
  const std::vector<std::u16string> value = names(statics, 5, 12, kQplEnglish);
  for (std::u16string_view name : {u"Helper", u"Shared", u"DB"}) EXPECT_TRUE(has(value, name)) << Utf16ToUtf8(name);
  EXPECT_FALSE(has(value, u"ReadLine"));
  EXPECT_FALSE(has(value, u"FileAccess.Read"));
  const std::vector<std::u16string> argument =
      names(u"procedure Helper(a: FileAccess)\nendproc;\nprocedure P\n  Helper(", 4, 10, kQplEnglish);
  for (std::u16string_view name : {u"FileAccess.Read", u"FileAccess.ReadWrite", u"Helper"})
    EXPECT_TRUE(has(argument, name)) << Utf16ToUtf8(name);

  // A point where no name is chosen, and an error before the point.
  for (std::u16string_view source : {u"procedure P\n  vardef n: integer;\n  n := 1 ", u"procedure P\n  "}) {
    // The end of the text.
    const int32_t line = int32_t(std::count(source.begin(), source.end(), u'\n')) + 1;
    // Gives the column behind the last character: "procedure P\n  " has 14 characters and its line
    // break at index 11, so the column is 3.
    const int32_t column = int32_t(source.size() - source.rfind(u'\n'));
    EXPECT_EQ(FailureText([&] { names(source, line, column, kQplEnglish); }),
              u"Syntax error in expression \"An dieser Stelle wird keine Elementauswahl angeboten.\"");
  }
  EXPECT_EQ(ErrorCode([&] { names(u"procedure P\n  x := 1;\n  n := ", 3, 8, kQplEnglish); }), 56);
  // Nothing when the compile ends before the point; the compiler compiles as before.
  EXPECT_TRUE(names(u"procedure P\nendproc;\n", 9, 1, kQplEnglish).empty());
  program.Clear();
  Compile(kCounter, u"Counter.qpl");
}

}  // namespace
