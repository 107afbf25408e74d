/*
 * Tests the job calls at two levels: the QplSess forms on language objects wired together by hand,
 * and the flat calls on sessions and cursors of a real database. Source text is compiled to
 * p-code, framed with its byte count and passed to a call, whose answer is then compared along
 * with the last error or the written bytes. Cursor position, open edits and the loaded program
 * persist between the calls of a test, so the order of its statements matters. The last fixture
 * covers sessions that cannot run engine-language code and must be refused.
 */
#include "engine/query/language/QdbJobs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "engine/storage/sessions/QdbServices.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplProgram.h"
#include "engine/query/language/QplSystem.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "testing/FakePipeServer.h"
#include "testing/PipeMessages.h"
#include "testing/QdbInterfaceDoubles.h"
#include "testing/QplDatabaseFixture.h"
#include "testing/QplSession.h"

namespace {

const TQdbDataType* Int() { return TQdbDataType::GetQarnuPLDataType(ctInt64); }

// The token buffer of a job call: the count, then the p-code.
std::vector<uint8_t> Framed(const TQplTokens& tokens) {
  std::vector<uint8_t> buffer(4 + tokens.size());
  const auto n = static_cast<uint32_t>(tokens.size());
  // Low byte first, as Tokens reads it: 300 bytes of p-code give 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<uint8_t>(n >> (8 * i));
  std::copy(tokens.begin(), tokens.end(), buffer.begin() + 4);
  return buffer;
}

// Accepts exactly one handle, the number 7, and answers the records it was given; any other list
// yields nullptr and so drives the error path of WithTables.
class Tables : public TQplTableRecords {
public:
  explicit Tables(TQplRecordAccess& records) : records_(records) {}
  TQplRecordAccess* RecordsOf(std::span<const int16_t> handles) override {
    return handles.size() == 1 && handles[0] == 7 ? &records_ : nullptr;
  }

private:
  TQplRecordAccess& records_;
};

// Wires the inherited program, interpreter and context into a TQplSessionLanguage, so the QplSess
// forms run without a session handle or a database file.
class QdbJobs : public ::testing::Test, protected testing_support::TestQplSession {
protected:
  QdbJobs() {
    books = catalog.AddRelation(u"Books", {{u"Pages", Int(), 0}}, 9);
    TQdbDataValue pages;
    // With 120 the tests get a condition that holds (over 100), one that does not (over 200) and
    // 121 for Pages + 1.
    Int()->SetInteger(pages, 120);
    catalog.Set(books, u"Pages", pages, Int());
    // Puts the relation among those of the environment that Buffer compiles with, so sources can
    // name Pages.
    RltnIdxSetInclude(environment.FAvailableRltnIdxs, books);
  }

  // The count and the p-code of an expression or condition.
  std::vector<uint8_t> Buffer(std::u16string_view source, bool condition = false) {
    // Both compile calls want this set, but the tests do not look at it.
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    if (condition)
      compiler.CompileBooleanExpression(0, source, tokens, used, {}, &environment);
    else
      compiler.CompileScalarExpression(0, source, used, tokens, nullptr, &environment);
    return Framed(tokens);
  }

  TQdbServices services{1};
  Tables tables{catalog};
  // Holds addresses only: services and tables are declared above it, and the other three objects
  // come from the base class, so all of them exist by now.
  TQplSessionLanguage session{&services, &program, &interpreter, &context, &tables};
  TQdbRltnIdx books = 0;
  const int16_t handles[1] = {7};
};

TEST_F(QdbJobs, ExecuteProcedureAnswersTheRunState) {
  // Two statements on lines of their own give the trace a line to stop at before the procedure
  // ends.
  compiler.Compile({TQplUnitSource{u"StoredProcs", u"vardef n: integer;\nprocedure P;\n  n := 1;\n  n := 2;\nendproc;"}},
                   u"", program, &environment);
  EXPECT_EQ(QplSessExecuteProcedure(nullptr, 0, handles, u"StoredProcs", u"P", 0), TQdbInterfaceResult(TQdbResultCode::InvalidSessionHandle));
  EXPECT_EQ(QplSessExecuteProcedure(&session, 0, {}, u"StoredProcs", u"P", 0), TQdbInterfaceResult(TQdbResultCode::InvalidTableHandle));
  EXPECT_EQ(QplSessExecuteProcedure(&session, 0, handles, u"StoredProcs", u"P", 1), TQdbInterfaceResult::Success(0));
  EXPECT_EQ(QplSessExecuteProcedure(&session, 0, handles, u"StoredProcs", u"P", 2), TQdbInterfaceResult::Success(1));
  // Finishes the procedure that the trace left stopped, so the calls below start from an idle
  // interpreter.
  interpreter.Run(tdmRun);
  EXPECT_EQ(interpreter.DebugState(), tdsNone);
  // The engine's error stays the session's last error behind the interface's code for it.
  EXPECT_EQ(QplSessExecuteProcedure(&session, 0, handles, u"StoredProcs", u"Q", 0), TQdbInterfaceResult(TQdbResultCode::Engine));
  EXPECT_EQ(services.LastErrorCode(), 135);
  EXPECT_EQ(services.LastErrorMsg(), u"Procedure \"Q\" not found.");
  // P exists, but in StoredProcs; naming another unit must not find it.
  EXPECT_EQ(QplSessExecuteProcedure(&session, 0, handles, u"Other", u"P", 0), TQdbInterfaceResult(TQdbResultCode::Engine));
  EXPECT_EQ(services.LastErrorMsg(), u"Unit \"Other\" not found.");
}

TEST_F(QdbJobs, EvaluateExpressionWritesTheValueOrAnswersItsError) {
  // The filler shows how far a call writes: the integer takes nine bytes and the tenth must still
  // be 0xAA.
  std::vector<uint8_t> result(16, 0xAA);
  EXPECT_EQ(QplSessEvaluateExpression(nullptr, 0, {}, 20, Buffer(u"5"), result), TQdbInterfaceResult(TQdbResultCode::InvalidSessionHandle));
  EXPECT_EQ(QplSessEvaluateExpression(&session, 0, {}, 20, Buffer(u"5"), result), TQdbInterfaceResult::Success(20));
  EXPECT_EQ(std::vector<uint8_t>(result.begin(), result.begin() + 10),
            (std::vector<uint8_t>{1, 5, 0, 0, 0, 0, 0, 0, 0, 0xAA}));
  // Now the handle matters, since Pages is read from the record: 120 + 1 = 121, whose low byte
  // stands at index 1.
  EXPECT_EQ(QplSessEvaluateExpression(&session, 0, handles, 20, Buffer(u"Pages + 1"), result), TQdbInterfaceResult::Success(20));
  EXPECT_EQ(result[1], 121);

  // A text needs its own bytes, not its type's whole field; too few bytes answer -103.
  std::vector<uint8_t> small(8), large(64);
  EXPECT_EQ(QplSessEvaluateExpression(&session, 0, {}, 18, Buffer(u"'abcdef'"), small), TQdbInterfaceResult(TQdbResultCode::BufferTooSmall));
  EXPECT_EQ(QplSessEvaluateExpression(&session, 0, {}, 18, Buffer(u"'abcdef'"), large), TQdbInterfaceResult::Success(18));

  EXPECT_EQ(QplSessEvaluateExpression(&session, 0, {}, 3, Buffer(u"Sqrt(-1)"), result), TQdbInterfaceResult(TQdbResultCode::InvalidExpression));
  // The answer is the same for each failure of an expression; which one it was shows only in the
  // last error.
  EXPECT_EQ(services.LastErrorCode(), 43);
  const TQplTokens defect = {37, 0};  // Add on an empty stack
  EXPECT_EQ(QplSessEvaluateExpression(&session, 0, {}, 20, Framed(defect), result), TQdbInterfaceResult(TQdbResultCode::InvalidExpression));
  EXPECT_EQ(services.LastErrorMsg(), u"Program is defect");
  // Announces 200 bytes but brings one, so it fails in Tokens before the interpreter sees
  // anything.
  const std::vector<uint8_t> cut = {200, 0, 0, 0, 1};
  EXPECT_EQ(QplSessEvaluateExpression(&session, 0, {}, 20, cut, result), TQdbInterfaceResult(TQdbResultCode::InvalidExpression));
}

TEST_F(QdbJobs, EvaluateSelectionAnswersWhetherTheConditionHolds) {
  EXPECT_EQ(QplSessEvaluateSelection(nullptr, 0, handles, Buffer(u"Pages > 100", true)), TQdbInterfaceResult(TQdbResultCode::InvalidSessionHandle));
  EXPECT_EQ(QplSessEvaluateSelection(&session, 0, handles, Buffer(u"Pages > 100", true)), TQdbInterfaceResult::Success(0));
  EXPECT_EQ(QplSessEvaluateSelection(&session, 0, handles, Buffer(u"Pages > 200", true)), TQdbInterfaceResult::Success(1));
  const int16_t unknown[1] = {8};
  // On this level an unknown handle is an engine error raised by WithTables; the flat call checks
  // its handles earlier and answers -101.
  EXPECT_EQ(QplSessEvaluateSelection(&session, 0, unknown, Buffer(u"Pages > 100", true)), TQdbInterfaceResult(TQdbResultCode::Engine));
  // Count and handle are right here, so the failure comes from running the p-code.
  EXPECT_EQ(QplSessEvaluateSelection(&session, 0, handles, Framed({27, 0, 4, 0})), TQdbInterfaceResult(TQdbResultCode::Engine));
  // Record access is back to none after successes and failures alike, which shows that the restore
  // also works when an exception passes.
  EXPECT_EQ(context.RecordAccess(), nullptr);
}

TEST_F(QdbJobs, SetObjectIdChoosesSelf) {
  // The context takes over the object and answers the id under which GetObject finds it.
  const int id = context.AddObject(std::make_unique<TQplObject>(library.GetClass(1)));
  EXPECT_EQ(QplSessSetObjectId(&session, id), TQdbInterfaceResult::Success(0));
  EXPECT_EQ(context.ActiveObject(), context.GetObject(id));
  // An id without an object is no error: the call succeeds and leaves no active object.
  EXPECT_EQ(QplSessSetObjectId(&session, id + 1), TQdbInterfaceResult::Success(0));
  EXPECT_EQ(context.ActiveObject(), nullptr);
  EXPECT_EQ(QplSessSetObjectId(nullptr, id), TQdbInterfaceResult(TQdbResultCode::InvalidSessionHandle));
}

// ----- the calls of the flat interface, on a real database -----

class QdbJobsOnHandles : public testing_support::QplDatabaseFixture {
protected:
  QdbJobsOnHandles() {
    // The expected numbers below derive from these two rows: 90 * 3 = 270, 412 + 10 = 422 and 412
    // * 2 = 824. EXPECT is used because the fatal ASSERT macros cannot be used in a constructor.
    EXPECT_EQ(Append(u"Dune", 412), 0) << LastError();
    EXPECT_EQ(Append(u"Emma", 90), 0) << LastError();
  }
  // The framed tokens of an expression (or a condition) compiled for the table's relation.
  std::vector<uint8_t> Tokenized(std::u16string_view source, bool condition = false) {
    std::string tokens;
    const int16_t handles[1] = {table};
    // The two tokenizing calls take the object id and the handles in opposite order. Both fill a
    // std::string, used here as a plain byte container, and answer a negative number on failure.
    const int16_t compiled = condition ? QdbSessTokenizeSelection(session, handles, 0, tokens, source, 1024)
                                       : QdbSessTokenize(session, 0, handles, tokens, source, 1024);
    EXPECT_GE(compiled, 0) << LastError();
    return Framed(TQplTokens(tokens.begin(), tokens.end()));
  }
  int16_t Selection(std::u16string_view source) {
    const int16_t handles[1] = {table};
    // Compiles afresh on each call and evaluates on whatever record the cursor stands on, so tests
    // move the cursor first.
    return QdbSessEvaluateSelection(session, 0, handles, Tokenized(source, true));
  }
};

TEST_F(QdbJobsOnHandles, ExpressionsAndSelectionsReadTheCursorsCurrentRecord) {
  const int16_t handles[1] = {table};
  std::vector<uint8_t> result(8192, 0);
  // The last record is Emma with 90 pages.
  ASSERT_EQ(QdbTableLast(table), 1);
  EXPECT_EQ(QdbSessEvaluateExpression(session, 0, handles, 20, Tokenized(u"Pages * 3"), result), 20)
      << LastError();
  // 270 needs two bytes, 14 and 1 (14 + 256), so both are put together.
  EXPECT_EQ(result[1] | result[2] << 8, 270);
  EXPECT_EQ(QdbSessEvaluateExpression(session, 0, handles, 18, Tokenized(u"Title + '!'"), result), 18);
  EXPECT_EQ(Selection(u"Title = 'Emma'"), 0);
  EXPECT_EQ(Selection(u"Pages > 100"), 1);
  // Moving to Dune turns the same condition from 1 to 0, which shows that the record is read at
  // the time of the call.
  ASSERT_EQ(QdbTableFirst(table), 1);
  EXPECT_EQ(Selection(u"Pages > 100"), 0);
  // 824 is twice Dune's 412 pages.
  EXPECT_EQ(Selection(u"(Pages > 100) and (Twice = 824)"), 0);
  EXPECT_EQ(Selection(u""), 0);  // no condition: every record

  // A value the buffer cannot hold, and an expression that fails when it runs.
  std::vector<uint8_t> small(4);
  // Dune has four letters, yet its record encoding does not fit into four bytes.
  EXPECT_EQ(QdbSessEvaluateExpression(session, 0, handles, 18, Tokenized(u"Title"), small), -103);
  // Compiles, as the divisor is only looked at when the expression runs.
  EXPECT_EQ(QdbSessEvaluateExpression(session, 0, handles, 20, Tokenized(u"Pages / 0"), result), -7);
  EXPECT_NE(LastError().substr(0, 2), "0 ");
}

TEST_F(QdbJobsOnHandles, AProcedureChangesTheRecordTheCursorEdits) {
  Local().CompileProgram({TQplUnitSource{u"StoredProcs", u"procedure Grow;\n  Pages := Pages + 10;\nendproc;"}}, u"");
  const int16_t handles[1] = {table};
  ASSERT_EQ(QdbTableFirst(table), 1);
  // The edit is opened before the procedure assigns to Pages and confirmed after it; the procedure
  // itself does neither.
  ASSERT_EQ(QdbTableEdit(table), 0) << LastError();
  EXPECT_EQ(QdbSessExecuteProcedure(session, 0, handles, u"StoredProcs", u"Grow", 0), 0) << LastError();
  ASSERT_EQ(QdbTableEditConfirm(table), 0) << LastError();
  EXPECT_EQ(Column(2), 422);
  // Moves away and back so that 422 is read from the table again, and checks on the way that
  // Emma's row kept its 90.
  ASSERT_EQ(QdbTableLast(table), 1);
  EXPECT_EQ(Column(2), 90);
  ASSERT_EQ(QdbTableFirst(table), 1);
  EXPECT_EQ(Column(2), 422);
  EXPECT_EQ(QdbSessExecuteProcedure(session, 0, handles, u"StoredProcs", u"Shrink", 0), kQdbErrEngine);
  EXPECT_NE(LastError().find("Procedure \"Shrink\" not found."), std::string::npos) << LastError();
}

TEST_F(QdbJobsOnHandles, HandlesThatNameNoSessionOrNoCursorOfIt) {
  const int16_t handles[1] = {table};
  const std::vector<uint8_t> tokens = Tokenized(u"Pages");
  std::vector<uint8_t> result(16);
  // A number next to the real handle, which no cursor of this session has.
  const int16_t unknownTable[1] = {int16_t(table + 1)};
  struct Case {
    int16_t Session;
    std::span<const int16_t> Tables;
    int16_t Expected;
  } cases[] = {
      {0, handles, -105},
      {int16_t(session + 1), handles, -105},
      {session, unknownTable, -101},
  };
  // Each case runs through three calls, since they share the handle checks. In the first two the
  // table handle is a real one, so the session's error must come first.
  for (const Case& c : cases) {
    EXPECT_EQ(QdbSessEvaluateExpression(c.Session, 0, c.Tables, 20, tokens, result), c.Expected);
    EXPECT_EQ(QdbSessEvaluateSelection(c.Session, 0, c.Tables, tokens), c.Expected);
    EXPECT_EQ(QdbSessExecuteProcedure(c.Session, 0, c.Tables, u"StoredProcs", u"P", 0), c.Expected);
  }
  // Only running a procedure insists on a table; the evaluations accept an empty list.
  EXPECT_EQ(QdbSessExecuteProcedure(session, 0, {}, u"StoredProcs", u"P", 0), -101);
  EXPECT_EQ(QdbSessSetObjectId(0, 1), -105);
  EXPECT_EQ(QdbSessSetObjectId(session, 1), 0);

  // A cursor of another session is no table of this one.
  const int16_t other = QdbCreateSession(dir.file16("books"));
  ASSERT_GT(other, 0);
  GetLocalSessionByHandle(other)->Catalog().SetUnlockPacing(pacer, &clock);
  ASSERT_EQ(QdbSessOpenDb(other, dir.file16("books"), u"", u"", 40960, 0), 0);
  // The handle is valid and its table open, but the cursor belongs to the first session.
  EXPECT_EQ(QdbSessEvaluateExpression(other, 0, handles, 20, tokens, result), -101);
  // A session without an open database has no language context.
  ASSERT_EQ(QdbSessCloseDb(other), 0);
  // The list is empty so that the handle check passes and the failure comes from fetching the
  // language objects.
  EXPECT_EQ(QdbSessEvaluateExpression(other, 0, {}, 20, tokens, result), kQdbErrEngine);
  EXPECT_EQ(GetLocalSessionByHandle(other)->Services().LastErrorCode(), 187);
  EXPECT_EQ(QdbSessDelete(other), 0);
}

TEST_F(QdbJobsOnHandles, AProgramLoadedFromItsFilesRunsFromTheSelectedModule) {
  const std::string good = dir.file("Shelf.qpl"), bad = dir.file("Broken.qpl");
  for (const auto& [path, text] : {std::pair{good, "procedure Grow;\n  Pages := Pages * 2;\nendproc;\n"},
                                   std::pair{bad, "procedure Grow;\n  Pages := ;\nendproc;\n"}}) {
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(path, std::ios::binary) << text;
  }
  const int16_t handles[1] = {table};
  ASSERT_EQ(QdbSessLoadProgram(session, Utf8ToUtf16(good)), 0) << LastError();
  EXPECT_EQ(QdbSessSelectModule(session, u"Nothing"), -100);
  EXPECT_NE(LastError().find("Unit \"Nothing\" not found."), std::string::npos) << LastError();
  // The module is named after its file without folder and extension, and the case of the letters
  // does not matter.
  ASSERT_EQ(QdbSessSelectModule(session, u"shelf"), 0) << LastError();
  ASSERT_EQ(QdbTableFirst(table), 1);
  ASSERT_EQ(QdbTableEdit(table), 0);
  // Without accessible units the procedure is sought in the module selected above; 412 * 2 = 824.
  EXPECT_EQ(QdbSessExecuteProcedure(session, 0, handles, u"", u"Grow", 0), 0) << LastError();
  ASSERT_EQ(QdbTableEditConfirm(table), 0);
  EXPECT_EQ(Column(2), 824);

  // A program that does not compile leaves none behind.
  EXPECT_EQ(QdbSessLoadProgram(session, Utf8ToUtf16(good + "," + bad)), -100);
  // The error names the second file, although the first one of the list compiled.
  EXPECT_NE(Local().Services().LastErrorUnitName().find(u"Broken"), std::u16string::npos) << LastError();
  EXPECT_EQ(Local().Services().LastErrorLineNo(), 2);
  // Grow ran from this very unit before; the failed load has removed it, together with the good
  // file of the new list.
  EXPECT_EQ(QdbSessExecuteProcedure(session, 0, handles, u"Shelf", u"Grow", 0), kQdbErrEngine);
  EXPECT_EQ(QdbSessLoadProgram(session, Utf8ToUtf16(dir.file("Missing.qpl"))), -100);
  EXPECT_EQ(QdbSessLoadProgram(session, u""), -100);
}

TEST_F(QdbJobsOnHandles, EveryTokenStreamEndsInAValueOrANegativeCode) {
  // Streams of instructions with operands no compiler writes (jumps and try blocks left out,
  // whose targets could make a stream run forever): the call answers a type or a negative
  // code with the error recorded, and nothing else leaves it.
  const uint16_t opcodes[] = {pcPushLiteral, pcPushLocal, pcPushLocalRef, pcPushParam, pcPushParamRef,
                              pcPushModuleVar, pcStore, pcCallUser, pcCallBuiltIn, pcCallDot, pcPushColumn,
                              pcChoice, pcReturn, pcTryEnd, pcPop, pcPushEmpty, pcObjectSlot, pcDefineFont,
                              pcSetFont, pcAddText, pcAddLineBreak, pcPushSelf, pcAdd, pcSubtract,
                              pcMultiply, pcDivide, pcAnd, pcOr, pcNot, pcCmpEqual, pcCmpNotEqual,
                              pcLineInfo, 8, 17, 99};
  // A fixed seed gives the same 3000 streams on each run, because the standard defines the
  // sequence of this generator; a failing stream can thus be repeated.
  std::mt19937 random(15);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const int16_t handles[1] = {table};
  ASSERT_EQ(QdbTableFirst(table), 1);
  std::vector<uint8_t> result(64);
  for (int round = 0; round < 3000; ++round) {
    TQplTokens tokens;
    const uint32_t count = 1 + pick(6);
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t op = opcodes[pick(std::size(opcodes))];
      // Opcodes and operands are 16-bit words with the low byte first.
      tokens.insert(tokens.end(), {static_cast<uint8_t>(op), static_cast<uint8_t>(op >> 8)});
      // Operands: small numbers (valid indexes, type codes, counts) or any bytes.
      for (uint32_t w = pick(4); w > 0; --w) {
        const uint32_t word = pick(2) == 0 ? pick(25) : static_cast<uint32_t>(random());
        tokens.insert(tokens.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
      }
    }
    // Framed writes a correct count, so the streams get past Tokens and reach the interpreter.
    const int16_t answer = QdbSessEvaluateExpression(session, 0, handles, 20, Framed(tokens), result);
    // The flat call clears the last error first, so a code other than 0 was set in this round. The
    // tokens are printed to show which stream failed.
    if (answer < 0) { EXPECT_NE(Local().Services().LastErrorCode(), 0) << ::testing::PrintToString(tokens); }
  }
}

// Sessions of other kinds: a local session that is not this engine's has no language
// objects; a database server runs no engine-language code (no request reaches it).
using QdbJobsOnOtherSessions = testing_support::InterfaceFixture;

TEST_F(QdbJobsOnOtherSessions, AnswerAsNoSessionOrAsNotSupported) {
  // Empty p-code is enough, since these calls must be refused before anything reads it.
  const std::vector<uint8_t> tokens = Framed(TQplTokens{});
  std::vector<uint8_t> result(16);
  EXPECT_EQ(QdbSessEvaluateExpression(sessHdl, 0, {}, 20, tokens, result), -105);
  EXPECT_EQ(QdbSessSetObjectId(sessHdl, 0), -105);

  testing_support::FakePipeServer server;
  // Answers the first request with 3, the value Initialize is expected to pass on, and later ones
  // with 0.
  server.SetHandler([](const testing_support::FakePipeServer::Message& request) {
    const int no = testing_support::RequestNoOf(request);
    return std::vector<testing_support::FakePipeServer::Message>{
        no == 1 ? testing_support::Final(1).i16(3).b : testing_support::Final(no).i16(0).b};
  });
  const int16_t remote =
      SessionList().AddSession(std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName())));
  ASSERT_EQ(GetSessionByHandle(remote)->Initialize(remote), TQdbInterfaceResult::Success(3));
  // Counted after the session has been set up; the same number at the end proves that none of the
  // job calls reached the server.
  const size_t requests = server.Requests().size();
  const int16_t handles[1] = {int16_t(remote * 256 + 1)};
  EXPECT_EQ(QdbSessEvaluateExpression(remote, 0, handles, 20, tokens, result), -107);
  EXPECT_EQ(QdbSessEvaluateSelection(remote, 0, handles, tokens), -107);
  // The list is empty here, yet the answer is -107 and not -101, because the early check for
  // tables applies to local handles only.
  EXPECT_EQ(QdbSessExecuteProcedure(remote, 0, {}, u"StoredProcs", u"P", 0), -107);
  EXPECT_EQ(QdbSessLoadProgram(remote, u"Shelf.qpl"), -107);
  EXPECT_EQ(server.Requests().size(), requests);
  EXPECT_EQ(QdbSessDelete(remote), 0);
}

}  // namespace
