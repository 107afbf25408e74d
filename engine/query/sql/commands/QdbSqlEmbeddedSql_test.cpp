/*
 * Small engine-language programs are compiled and run against two real tables to check record
 * loops, embedded selects and embedded updates. The fixture defines and opens the tables, Run
 * compiles a source into program_ and executes its Main, and the tests then read global variables
 * or table rows. Global depends on a preceding Run, because the variables live in the program that
 * Run filled.
 */
#include "engine/query/sql/commands/QdbSqlEmbeddedSql.h"

#include <gtest/gtest.h>

#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplProgram.h"
#include "testing/QdbSqlSessionFixture.h"

using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

namespace {

// Engine-language procedures of the session's own interpreter over real tables "Books"
// (Issued, Title) and "Files" (Size).
class EmbeddedSqlTest : public ::testing::Test, public SqlSessionFixture {
protected:
  EmbeddedSqlTest() {
    // The fourth book has a null Issued. It meets no comparison on that column, yet it is visited
    // by a loop without a condition.
    Define(u"Books", {{u"Issued", 'i'}, {u"Title", 't'}},
           {{u"1999", u"old"}, {u"2001", u"mid"}, {u"2005", u"new"}, {std::nullopt, u"undated"}});
    Define(u"Files", {{u"Size", 'i'}}, {{u"10"}, {u"20"}});
    books_ = Open(u"Books");
    files_ = Open(u"Files");
  }

  TQdbRltnIdx Open(const std::u16string& name) {
    // A positive number is the index of the opened table; otherwise the session's last error is
    // printed with the failure.
    const int16_t index = catalog.TryOpenTable(name, u"", TQdbCatalog::kAccessRights, true, false).Number();
    EXPECT_GT(index, 0) << Text(services.LastErrorMsg());
    return TQdbRltnIdx(index);
  }
  // Compiles and runs Main; the message of what the run raises, else "".
  std::u16string Run(std::u16string_view source) {
    auto& compiler = dynamic_cast<TQplSourceCompiler&>(session.Compiler());
    // Compiling and starting stay outside the try block, so an exception there escapes Run and
    // fails the test. Only errors raised while the program runs become a returned message.
    compiler.Compile({TQplUnitSource{u"Main", std::u16string(source)}}, u"", program_,
                     &dynamic_cast<TQplCompileEnvironment&>(session.DbEnvironment()));
    interpreter().StartProcedure(u"Main", dynamic_cast<TQplEvalContext&>(session.Context()), u"Main",
                                 program_);
    try {
      interpreter().Run(tdmRun);
    } catch (const EQdbEngine& e) {
      // 9999: the cause is the session's recorded error.
      return e.Code() == 9999 ? services.LastErrorMsg() : e.Message();
    }
    return u"";
  }
  TQplCodeInterpreter& interpreter() { return dynamic_cast<TQplCodeInterpreter&>(session.Interpreter()); }
  int64_t Global(std::u16string_view name) {
    // Run compiles a single unit, so its globals are in module 0. The name must be declared there,
    // as the lookup's result is used unchecked.
    TQplModule* module = program_.GetModule(0);
    TQplVariable& variable = *module->GetGlobalVariable(module->FindGlobalVariable(name));
    return variable.DataType()->GetInteger(*variable.DataValuePtr());
  }

  TQdbRltnIdx books_ = 0;
  TQdbRltnIdx files_ = 0;
  TQplPCodeProgram program_;
};

TEST_F(EmbeddedSqlTest, ForEachVisitsTheQualifyingCrossProductOfRealTables) {
  ASSERT_EQ(Run(uR"(
vardef count, total, all, outside: integer;
procedure Main;
  count := 0;
  total := 0;
  all := 0;
  for each from Books, Files where Books.Issued > 2000 do
    count := count + 1;
    total := total + Books.Issued + Files.Size;
  next;
  for each from Books do
    all := all + 1;
  next;
endproc;
)"),
            u"");
  // Two books are later than 2000 and each meets both files, which makes 2 * 2 = 4 passes.
  EXPECT_EQ(Global(u"count"), 4);
  // Each year and each size is added twice: 4002 + 4010 + 60 = 8072.
  EXPECT_EQ(Global(u"total"), 2 * 2001 + 2 * 2005 + 2 * 30);
  EXPECT_EQ(Global(u"all"), 4);
  // Loops and calls must leave nothing behind on the machine's value stack.
  EXPECT_EQ(interpreter().Machine().ValueStack().Height(), 0);
}

TEST_F(EmbeddedSqlTest, ForEachConditionsWithAndOrNotVariablesAndCallsHoldAsWritten) {
  ASSERT_EQ(Run(uR"(
vardef both, either, negated: integer;
procedure Main;
  vardef low, high: integer;
  low := 2000;
  high := 2003;
  both := 0;
  either := 0;
  negated := 0;
  for each from Books where Books.Issued > low and Books.Issued < high do
    both := both + Books.Issued;
  next;
  for each from Books where Books.Issued < low or Books.Issued > high do
    either := either + 1;
  next;
  for each from Books where not (Books.Issued > low) and Length(Books.Title) = 3 do
    negated := negated + Books.Issued;
  next;
endproc;
)"),
            u"");
  // Only 2001 lies between 2000 and 2003. For the next result 1999 and 2005 lie outside, and the
  // undated book fails both comparisons.
  EXPECT_EQ(Global(u"both"), 2001);
  EXPECT_EQ(Global(u"either"), 2);
  // Of the books not later than 2000, only 1999 with its three-letter title qualifies; the undated
  // one is ruled out by its title's length in any case.
  EXPECT_EQ(Global(u"negated"), 1999);
  EXPECT_EQ(interpreter().Machine().ValueStack().Height(), 0);
}

// Since compile errors would escape Run, the refusal is expected as a message from the running
// program.
TEST_F(EmbeddedSqlTest, SelectRefusesAConditionItCannotTakeWhole) {
  EXPECT_NE(Run(uR"(
procedure Main;
  vardef n, low: integer;
  low := 2000;
  select n := Issued from Books where Issued > 2000 and Issued < 2003;
endproc;
)"),
            u"");
}

// ExecuteSelect writes the target anew for every qualifying record, so 20010 is replaced by 20050.
// With no such record it never writes, and n keeps its 7.
TEST_F(EmbeddedSqlTest, SelectStoresTheLastQualifyingValueAndLeavesTheTargetWithoutRows) {
  ASSERT_EQ(Run(uR"(
vardef picked, missing: integer;
procedure Main;
  vardef n: integer;
  select n := Issued * 10 from Books where Issued > 2000;
  picked := n;
  n := 7;
  select n := Issued from Books where Issued > 3000;
  missing := n;
endproc;
)"),
            u"");
  EXPECT_EQ(Global(u"picked"), 20050);
  EXPECT_EQ(Global(u"missing"), 7);
}

// The value bound at execution counts: with 2004 only the 2005 row changes, whereas the earlier
// 1000 would have changed the 2001 row too. In Mark the parameter y comes from the active call on
// the machine's stack.
TEST_F(EmbeddedSqlTest, UpdateBindsLocalsAndParametersWithTheirValuesWhenItRuns) {
  ASSERT_EQ(Run(uR"(
procedure Mark(y: integer);
  update Books set Title = 'param' where Issued = y;
endproc;
procedure Main;
  vardef bound: integer;
  bound := 1000;
  bound := 2004;
  update Books set Title = 'local' where Issued > bound;
  Mark(1999);
endproc;
)"),
            u"");
  const SqlRows rows = Rows(books_);
  ASSERT_EQ(rows.size(), 4u);
  // In a row, index 1 is Issued and index 2 is Title.
  EXPECT_EQ(rows[0][2], u"param");
  EXPECT_EQ(rows[1][2], u"mid");
  EXPECT_EQ(rows[2][2], u"local");
  EXPECT_EQ(rows[3][2], u"undated");
}

// A block is compiled outside any procedure, so there are no variables to bind and the statement's
// own literals must suffice.
TEST_F(EmbeddedSqlTest, AnUpdateInAStatementBlockBindsNoVariables) {
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  session.Compiler().CompileBlock(0, u"update Books set Title = 'block' where Issued = 2001;", used, tokens,
                                  nullptr, &session.DbEnvironment());
  interpreter().EvaluateStatements(tokens, session.Context());
  EXPECT_EQ(Rows(books_)[1][2], u"block");
}

TEST_F(EmbeddedSqlTest, AFailingUpdateRaisesTheRecordedError) {
  // The compiler accepts the text; the SQL engine refuses it at run time.
  EXPECT_NE(Run(uR"(
procedure Main;
  update Books set Issued = 'abc' where Issued = 2001;
endproc;
)"),
            u"");
  // The refused update must leave the stored year as it was.
  EXPECT_EQ(Rows(books_)[1][1], u"2001");
}

}  // namespace
