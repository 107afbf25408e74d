/*
 * Compiles short QPL programs and runs them on an interpreter, then checks global variables,
 * engine error codes and the state the run leaves behind. Compiler, program, environment, context
 * and catalog come from the session base of the fixture, and a typical test goes through Compile,
 * Run and the global readers in that order. Other tests need no procedure: they compile one
 * expression to a token stream, or build the stream by hand, and evaluate it directly. Where the
 * value stack is checked for height 0 and the state for tdsNone, the point is that nothing of a
 * finished or failed run stays on the machine.
 */
#include "engine/query/language/QplInterpreter.h"

#include <gtest/gtest.h>

#include "testing/QplSession.h"

#include <functional>

#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplProgram.h"
#include "engine/query/language/QplSystem.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"
#include "testing/QplEmbeddedSqlDouble.h"
#include "testing/QplRecordDoubles.h"
#include "testing/TempDir.h"

namespace {

// GoogleTest builds a new fixture object for each test, so the compiled program, its globals and
// the machine do not carry over from one test to the next. Runs within one test share them.
class QplRun : public ::testing::Test, protected testing_support::TestQplSession {
protected:

  // The source becomes the single unit Main, which is why Run can name that unit and Global can
  // look in module 0. A test compiles before it runs a procedure or reads a global.
  void Compile(std::u16string_view source) {
    compiler.Compile({TQplUnitSource{u"Main", std::u16string(source)}}, u"", program,
                     &environment);
  }
  // StartProcedure only finds the procedure and sets up its call; the instructions execute in
  // interpreter.Run, which in mode tdmRun does not stop at lines. An error the program does not
  // catch leaves here as an exception.
  void Run(std::u16string_view procedure = u"Main") {
    interpreter.StartProcedure(procedure, context, u"Main", program);
    interpreter.Run(tdmRun);
  }
  // The name must be a global of the compiled source, because the index found for it is used at
  // once and the result dereferenced.
  TQplVariable& Global(std::u16string_view name) {
    TQplModule* module = program.GetModule(0);
    return *module->GetGlobalVariable(module->FindGlobalVariable(name));
  }
  // The variable's own data type does the reading, so the declared type has to be one that can
  // answer an integer. The value is still there after the run has ended.
  int64_t Integer(std::u16string_view name) {
    TQplVariable& variable = Global(name);
    return variable.DataType()->GetInteger(*variable.DataValuePtr());
  }
  std::u16string Text(std::u16string_view name) {
    TQplVariable& variable = Global(name);
    return variable.DataType()->GetWideString(*variable.DataValuePtr());
  }
};

using testing_support::FailureText;

// total is 1 + 2 + ... + 10 = 55, which fails the first condition and meets the elseif. n climbs
// 0, 2, 4, 6 in the while loop and the repeat loop takes it back to 0, so rest is 0 plus the
// second choice, 20. The source uses both elseif and elsif, so both spellings have to compile.
TEST_F(QplRun, LoopsConditionsAndElseIfRunAsWritten) {
  Compile(uR"(
vardef total, rest: integer;
vardef kind: string;
procedure Main;
  vardef i, n: integer;
  total := 0;
  for i := 1 to 10 do
    total := total + i * 1;
  next;
  n := 0;
  while n < 5
    n := n + 2;
  end;
  repeat
    n := n - 1;
  until n <= 0;
  rest := n + Choice(2, 10, 20, 30);
  if total > 100 then kind := 'big';
  elseif total = 55 then kind := 'exact';
  elsif total = 0 then kind := 'none';
  else kind := 'small';
  end;
endproc;
)");
  Run();
  EXPECT_EQ(Integer(u"total"), 55);
  EXPECT_EQ(Integer(u"rest"), 20);
  EXPECT_EQ(Text(u"kind"), u"exact");
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);
}

// a goes 5, then 5 + 3 = 8, then 8 + 8 = 16, and AddTo(result, 1) makes 17. In AddTo(a, a) x
// refers to a while y holds a copy, so y := 0 must not wipe out the new sum; for the same reason
// untouched stays 3.
TEST_F(QplRun, InParametersAreCopiesAndVarParametersWriteBack) {
  Compile(uR"(
vardef result, untouched: integer;
vardef joined: string;
procedure AddTo(var x: integer; y: integer);
  x := x + y;
  y := 0;
endproc;
procedure Append(var s: string; t: string);
  s := s + t;
endproc;
procedure Main;
  vardef a: integer;
  vardef text: string;
  a := 5;
  untouched := 3;
  AddTo(a, untouched);
  AddTo(a, a);
  result := a;
  AddTo(result, 1);
  text := 'ab';
  Append(text, 'cd');
  joined := text;
endproc;
)");
  Run();
  EXPECT_EQ(Integer(u"result"), 17);
  EXPECT_EQ(Integer(u"untouched"), 3);
  EXPECT_EQ(Text(u"joined"), u"abcd");
}

// In Main, Fail logs c and raises in the middle of the sum 1 + Fail, so x is skipped, the except
// part logs e and the finally part f. The second try raises nothing and logs b and F.
TEST_F(QplRun, TryRunsExceptAndFinallyPartsAndUnwindsTheStacks) {
  Compile(uR"(
vardef log: string;
vardef n: integer;
procedure Fail: integer;
  vardef values: integer[3];
  log := log + 'c';
  n := values[1];
endproc;
procedure Main;
  log := '';
  try
    n := 1 + Fail;
    log := log + 'x';
  except
    log := log + 'e';
  finally
    log := log + 'f';
  end;
  try
    log := log + 'b';
  finally
    log := log + 'F';
  end;
endproc;
procedure FinallyThenRaise;
  log := '';
  try
    try
      n := Fail;
    finally
      log := log + 'F';
    end;
    log := log + 'x';
  except
    log := log + 'E';
  end;
  n := Fail;
  log := log + 'never';
endproc;
)");
  Run();
  EXPECT_EQ(Text(u"log"), u"cefbF");
  // The first error struck with a call open and a sum half evaluated; height 0 shows that
  // unwinding to the try dropped those values.
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);

  // The finally part runs and the error goes on to the outer except part; an error outside
  // any try ends the run and reaches the caller.
  try {
    Run(u"FinallyThenRaise");
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 81);
  }
  // c comes from the inner Fail, F from the finally part, E from the outer except part and the
  // last c from the Fail outside any try. Neither x nor never may appear.
  EXPECT_EQ(Text(u"log"), u"cFEc");
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
}

// Writes a line, reads it back through a second File and then reads once more after Close, which
// has to raise an error the program can catch. The path stands inside a single-quoted QPL literal,
// so it must not contain a quote.
TEST_F(QplRun, BuiltInClassesAndFileMembers) {
  testing_support::TempDir dir;
  const std::u16string path = dir.file16("out.txt");
  Compile(u"vardef count, closedError, exists: integer; vardef line, shout: string;\n"
          u"procedure Main;\n"
          u"  vardef f: File;\n"
          u"  f := CreateFile('" + path + u"', FileType.Oem);\n"
          u"  f.WriteLine('Café x');\n"
          u"  f.Close;\n"
          u"  f := OpenFile('" + path + u"', FileType.Oem, FileAccess.Read);\n"
          u"  line := f.ReadLine;\n"
          u"  f.Close;\n"
          u"  count := Length(line);\n"
          u"  shout := Upper(Exchange(line, ' x', ''));\n"
          u"  if FileExists('" + path + u"') = true then exists := 1; end;\n"
          u"  try\n"
          u"    line := f.ReadLine;\n"
          u"  except\n"
          u"    closedError := 1;\n"
          u"  end;\n"
          u"endproc;\n");
  Run();
  EXPECT_EQ(Text(u"line"), u"Café x");
  // Length counts characters: the four of Café, the blank and the x. The é has to come back from
  // the Oem file as one character.
  EXPECT_EQ(Integer(u"count"), 6);
  EXPECT_EQ(Text(u"shout"), u"CAFÉ");
  EXPECT_EQ(Integer(u"exists"), 1);
  EXPECT_EQ(Integer(u"closedError"), 1);
}

TEST_F(QplRun, ArrayElementsAnswerOutOfRange) {
  Compile(uR"(
vardef n: integer;
procedure Main;
  vardef values: integer[10];
  n := values[0];
endproc;
procedure Store;
  vardef names: string[2, 2];
  names[1, 1] := 'x';
endproc;
)");
  // Main reads an element and Store writes one, so both access paths are held to the same error
  // code.
  for (const char16_t* procedure : {u"Main", u"Store"}) {
    try {
      Run(procedure);
      FAIL() << "no error";
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), 81);
    }
  }
}

// Evaluates an expression in the middle of a paused run, as a debugger's watch would, and checks
// that the run can go on afterwards as if nothing had happened.
TEST_F(QplRun, ExpressionEvaluatedWhileAProcedureRunsIsAppendedAndCutBack) {
  Compile(uR"(
vardef g: integer;
procedure Main;
  g := 21;
  g := g + 1;
endproc;
)");
  interpreter.StartProcedure(u"Main", context, u"Main", program);
  interpreter.Run(tdmTraceInto);  // stops at the first statement
  interpreter.Run(tdmTraceInto);  // g := 21 done, stops at the second
  ASSERT_EQ(interpreter.DebugState(), tdsBreaked);
  const int32_t size = program.Size();
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  // Compiling against the paused program lets the expression name its global g. The code goes to
  // tokens, so the program keeps its size.
  compiler.CompileScalarExpression(0, u"g * 2", used, tokens, &program, &environment);
  EXPECT_EQ(program.Size(), size);
  TQdbDataValue result;
  // g is 21 at this stop because the second assignment has not run yet, so the answer is 42.
  // Passing the float type asks for a conversion of the integer product, which is why it is read
  // with GetDouble.
  const TQdbDataType* type = interpreter.EvaluateScalarExpression(
      0, tokens, TQdbDataType::GetQarnuPLDataType(ctFloat), result, context);
  EXPECT_EQ(type->GetDouble(result), 42.0);
  type->DoneValue(result);
  // Equal sizes before and after show that the appended tokens were cut off again; the run below
  // then continues to g = 22.
  EXPECT_EQ(program.Size(), size);
  interpreter.Run(tdmRun);
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  EXPECT_EQ(Integer(u"g"), 22);
}

TEST_F(QplRun, StepOverStopsOnlyAtLinesOfTheSteppedProcedure) {
  Compile(u"vardef a, b: integer;\n"
          u"procedure Sub;\n  b := 1;\n  b := 2;\nendproc;\n"
          u"procedure Main;\n  a := 1;\n  Sub;\n  a := 2;\nendproc;\n");
  interpreter.StartProcedure(u"Main", context, u"Main", program);
  int unit = 0, line = 0;
  for (int expected : {7, 8, 9}) {
    interpreter.Run(tdmStepOver);
    ASSERT_EQ(interpreter.DebugState(), tdsBreaked);
    interpreter.GetCurrentSourceLocation(unit, line);
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(Integer(u"b"), 2);
  interpreter.Run(tdmStepOver);
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  EXPECT_EQ(Integer(u"a"), 2);
}

// A Choice selector outside 1 to the number of choices takes the last one: with three choices, 0
// and -1 answer 3 just as selector 3 does. The last case also fixes precedence, since not applied
// to the whole or would give false.
TEST_F(QplRun, ComparisonsWithNullAndChoiceSelectors) {
  const struct {
    const char16_t* Expression;
    bool Expected;
  } cases[] = {
      {u"Month(Today) <= 0", false},   {u"1 = 1", true},
      {u"Choice(0, 1, 2, 3) = 3", true}, {u"Choice(3, 1, 2, 3) = 3", true},
      {u"Choice(-1, 1, 2, 3) = 3", true}, {u"Choice(1, 1, 2, 3) = 1", true},
      {u"(1 + 1) * 2 = 4", true},      {u"(1 < 2) and (2 < 1)", false},
      {u"not (1 < 2) or 'a' <> 'b'", true},
  };
  for (const auto& c : cases) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    compiler.CompileBooleanExpression(0, c.Expression, tokens, used, {}, &environment);
    EXPECT_EQ(interpreter.EvaluateBooleanExpression(0, tokens, context), c.Expected)
        << std::string(c.Expression, c.Expression + std::char_traits<char16_t>::length(c.Expression));
  }
}

// A comparison with NULL is not simply false here: a condition with <= or <> also accepts records
// whose column is NULL, so changing the compare instructions changes which records match.
TEST_F(QplRun, ComparingNullCountsUndefinedAsTrueOnlyForLessOrEqualAndNotEqual) {
  const TQdbRltnIdx books =
      catalog.AddRelation(u"Books", {{u"Pages", TQdbDataType::GetQarnuPLDataType(ctInt64), 0}}, 9);
  RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  context.SetRecordAccess(&catalog);  // the record is all zero: Pages is NULL
  const struct {
    const char16_t* Condition;
    bool Expected;
  } cases[] = {{u"Pages = 1", false},  {u"Pages < 1", false},  {u"Pages <= 1", true},
               {u"Pages > 1", false},  {u"Pages >= 1", false}, {u"Pages <> 1", true}};
  for (const auto& c : cases) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    compiler.CompileBooleanExpression(0, c.Condition, tokens, used, {}, &environment);
    EXPECT_EQ(interpreter.EvaluateBooleanExpression(0, tokens, context), c.Expected);
  }
}

// R calls itself without end, so only the frame limit can stop it. The loop limit is tested on a
// bare machine, where 110 loops are accepted and the next one is refused.
TEST_F(QplRun, NestingLimitsOfCallsAndRecordLoops) {
  Compile(u"procedure R;\n  R;\nendproc;\n");
  EXPECT_EQ(FailureText([&] { Run(u"R"); }), u"Stack overflow");
  TQplStackMachine machine;
  class NoRows : public TQplRecordLoop {
    bool FindNext() override { return false; }
    TQplRecordAccess& Records() override { throw EQdbEngine(9999); }
  };
  for (int i = 0; i < 110; ++i) machine.EnterLoop(std::make_unique<NoRows>());
  EXPECT_EQ(FailureText([&] { machine.EnterLoop(std::make_unique<NoRows>()); }),
            u"Stack overflow: Too many open loops");
}

// A run that never ends stops when the user asks to break, even inside a try block, and the
// check is asked only every so many instructions.
TEST_F(QplRun, AnEndlessRunStopsAtAUserBreak) {
  Compile(u"procedure Main;\n  vardef n: integer;\n  while 1 = 1 do\n    try\n      n := n + 1;\n"
          u"    except\n      n := 0;\n    end;\n  end;\nendproc;\n");
  int asked = 0;
  // The check answers true on its third call only. Should an except part swallow the break, asked
  // would move past 3 and the program would never end.
  TQdbServices::SetUserBreakCheck([&] { return ++asked == 3; });
  int16_t code = 0;
  try {
    Run();
  } catch (const EQdbEngine& e) {
    code = e.Code();
  }
  // The check is held by a static service and refers to the local variable asked, so it must be
  // removed before this test returns.
  TQdbServices::SetUserBreakCheck(nullptr);
  EXPECT_EQ(code, 114);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
}

TEST_F(QplRun, MalformedTokenStreamsEndInAnErrorNotACrash) {
  TQplPCodeProgram code;
  // Builds a stream instruction by instruction, which gives operands and stack heights that the
  // compiler would not produce.
  const auto stream = [](const std::function<void(TQplPCodeProgram&)>& build) {
    TQplPCodeProgram p;
    build(p);
    return p.TokenStream();
  };
  const struct {
    TQplTokens Tokens;
    const char16_t* Message;
  } cases[] = {
      {stream([](TQplPCodeProgram& p) { p.AppendPCode(pcAdd); }), u"Program is defect"},
      {stream([](TQplPCodeProgram& p) { p.AppendPCode(pcPop); p.AppendWord(3); }),
       u"Program is defect"},
      {stream([](TQplPCodeProgram& p) {
         p.AppendInt64Value(true, 1);
         p.AppendPCode(pcChoice);
         p.AppendWord(4);
       }),
       u"Program is defect"},
      {stream([](TQplPCodeProgram& p) {
         p.AppendPCode(pcPushLocal);
         p.AppendWord(7);
         p.AppendWord(0);
       }),
       u"Program is defect"},
      {stream([](TQplPCodeProgram& p) {
         p.AppendPCode(pcPushEmpty);
         p.AppendPCode(pcCallBuiltIn);
         p.AppendWord(900);
         p.AppendWord(0);
       }),
       u"Program is defect"},
      {stream([](TQplPCodeProgram& p) {
         p.AppendPCode(pcCallUser);
         p.AppendWord(1);
         p.AppendWord(0);
       }),
       u"Program is defect"},
      {stream([](TQplPCodeProgram& p) { p.AppendPCode(pcJump); p.AppendLongInt(-100); }),
       u"Program is defect"},
      {stream([](TQplPCodeProgram& p) {
         p.AppendStringLiteral(TQdbDataType::GetQarnuPLDataType(ctWideString), u"a", true);
         p.AppendInt64Value(true, 1);
         p.AppendPCode(pcCmpEqual);
       }),
       nullptr},
      {stream([](TQplPCodeProgram& p) { p.AppendPCode(pcStore); p.AppendWord(2); }),
       u"Unexpected end of program."},
      {TQplTokens{1}, u"Unexpected end of program reached.."},
      {stream([](TQplPCodeProgram& p) { p.AppendPCode(static_cast<TQplPCode>(8)); }),
       u"Program is defect"},
  };
  // The same interpreter takes each stream in turn, so a failed evaluation must also leave it fit
  // for the next one.
  for (const auto& c : cases) {
    TQdbDataValue result;
    const std::u16string failure = FailureText(
        [&] { interpreter.EvaluateScalarExpression(0, c.Tokens, nullptr, result, context); });
    if (c.Message != nullptr) {
      EXPECT_EQ(failure, c.Message);
    } else {
      EXPECT_NE(failure, u"(no failure)");  // values no compiler would compare
    }
  }
}

// The expression leaves the value 3 on the stack, while a statement block must leave none.
TEST_F(QplRun, StatementsAndExpressionsMustLeaveTheRightNumberOfValues) {
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  compiler.CompileScalarExpression(0, u"1 + 2", used, tokens, nullptr, &environment);
  try {
    interpreter.EvaluateStatements(0, tokens, context);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 161);
  }
}

}  // namespace

namespace {

// Makes a record whose one integer column starts at byte 0. SetReference points field into the
// record, so Assign writes the number straight into those bytes; the length 9 matches the record
// size given to AddRelation.
std::vector<uint8_t> IntRecord(int64_t number) {
  const TQdbDataType* type = TQdbDataType::GetQarnuPLDataType(ctInt64);
  std::vector<uint8_t> record(9, 0);
  TQdbDataValue field, value;
  type->SetReference(field, record.data());
  type->SetInteger(value, number);
  type->Assign(field, value, type);
  return record;
}

// X > 1 keeps rows 2 and 3 of A, each paired with both rows of B: 4 passes and 2*10 + 2*20 + 3*10
// + 3*20 = 150. The select yields 20 and then 30, and n keeps the last.
TEST_F(QplRun, RecordLoopsAndEmbeddedSqlGoThroughTheirInterface) {
  const TQdbDataType* integer = TQdbDataType::GetQarnuPLDataType(ctInt64);
  const TQdbRltnIdx a = catalog.AddRelation(u"A", {{u"X", integer, 0}}, 9);
  const TQdbRltnIdx b = catalog.AddRelation(u"B", {{u"Y", integer, 0}}, 9);
  testing_support::TestEmbeddedSql sql(catalog, interpreter);
  sql.Rows[a] = {IntRecord(1), IntRecord(2), IntRecord(3)};
  sql.Rows[b] = {IntRecord(10), IntRecord(20)};
  interpreter.SetEmbeddedSql(&sql);
  Compile(uR"(
vardef count, total, selected: integer;
procedure Main;
  vardef n: integer;
  count := 0;
  total := 0;
  for each from A, B where A.X > 1 do
    count := count + 1;
    total := total + A.X * B.Y;
  next;
  select n := X * 10 from A where X > 1;
  selected := n;
  select n := X from A where X > 5;
  update A set X = n where X = 1;
endproc;
)");
  Run();
  EXPECT_EQ(Integer(u"count"), 4);
  EXPECT_EQ(Integer(u"total"), 150);
  EXPECT_EQ(Integer(u"selected"), 30);
  ASSERT_EQ(sql.Updates.size(), 1u);
  // The update reaches the interface as source text, with the program variable it uses listed by
  // name beside it.
  EXPECT_EQ(sql.Updates[0].Text, u"update A set X = n where X = 1;");
  EXPECT_EQ(sql.Updates[0].Parameters, std::vector<std::u16string>{u"n"});
  EXPECT_EQ(interpreter.Machine().ValueStack().Height(), 0);

  // Without the interface the instructions are refused.
  interpreter.SetEmbeddedSql(nullptr);
  try {
    Run();
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 187);
  }
}

}  // namespace
