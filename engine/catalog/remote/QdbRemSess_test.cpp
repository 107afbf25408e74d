/*
 * Runs TQdbRemoteSession against a fake pipe server and compares both directions of the traffic:
 * the bytes a call sends, and what the call makes of the reply. The fixture opens one session
 * before a test starts; a test then scripts replies by request number, makes its calls, and looks
 * at results, output arguments and recorded requests. Tables of cases cover the plain calls, while
 * separate tests cover transfers in chunks, extra messages, timeouts and replies that do not fit.
 * A script replaces all earlier replies, so it has to be set before the call it is meant for.
 * Handles have different numbers on the two sides, so a case often holds two numbers for one
 * object.
 */
#include "engine/catalog/remote/QdbRemSess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include "platform/os/Time.h"
#include "platform/rtl/Unicode.h"
#include "testing/FakePipeServer.h"
#include "testing/HexBytes.h"
#include "testing/PipeMessages.h"

namespace {

using testing_support::FakePipeServer;
using testing_support::FromHex;
using Message = FakePipeServer::Message;
using testing_support::Bytes;
using testing_support::Final;
using testing_support::Request;
using testing_support::RequestNoOf;

// A clock that moves only when the code under test sleeps.
class SleepAdvancedClock : public os::TimeSource {
public:
  // Time stands still between sleeps, so a wait that polls reaches its limit after a number of
  // Sleep calls and not after real seconds.
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t milliseconds) override { now += milliseconds; }
  uint32_t now = 0;
};

// A session of local handle 2 on "books@<fake server>", whose server session is 3. Every
// request is answered by the scripted replies of its number, else by a final reply of
// result 0.
class QdbRemoteSessionTest : public ::testing::Test {
protected:
  // Initialize already sends request 1 and waits for its answer, so the replies have to be
  // scripted first. The local number 2 and the server's number 3 differ, so a call that sent the
  // local one by mistake would fail its comparison.
  void SetUp() override {
    Script({});
    session = std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName()));
    ASSERT_EQ(session->Initialize(2), TQdbInterfaceResult::Success(3));
  }

  // Replies are keyed by request number, and nothing of an earlier script remains. The handler
  // holds its own copy of the map, so a temporary may be passed. A scripted number is answered the
  // same way each time it comes, until the next Script or SetHandler.
  void Script(std::map<int, std::vector<Message>> replies) {
    // try_emplace adds the usual opening reply only if the caller gave none for request 1, so a
    // test of a refused opening keeps its own answer. Without this line the default result 0 would
    // read as no session at all.
    replies.try_emplace(1, std::vector<Message>{Final(1).i16(3).b});
    server.SetHandler([replies](const Message& request) {
      const int no = RequestNoOf(request);
      const auto found = replies.find(no);
      // A number scripted with an empty list is answered by nothing, while a number not in the map
      // gets a 16-bit 0. A call that reads more than a 16-bit result therefore needs a scripted
      // reply.
      return found != replies.end() ? found->second : std::vector<Message>{Final(no).i16(0).b};
    });
  }

  // Each case's call sends exactly its request and gives the result its reply holds. A
  // record size the call asks for first (request 3085) is 4.
  template <typename Case>
  void ExpectEncodings(std::span<const Case> Cases) {
    // The cases run in order on one session, so an output variable captured by several calls keeps
    // the value of the last one that wrote it. The checks that follow a table rely on that order.
    for (const Case& c : Cases) {
      SCOPED_TRACE(c.name);
      const int no = RequestNoOf(c.request);
      // For a case that is itself about request 3085 the list holds that key twice. Whichever
      // entry the map keeps, the result is the same as long as that case's own reply also holds 4.
      Script({{no, {c.reply}}, {3085, {Final(3085).i16(4).b}}});
      EXPECT_EQ(c.call(*session), c.result);
      // Only the last request is compared, because a call may ask for the record size first. The
      // assertion stops a call that sent nothing from reaching back() on an empty vector; it
      // leaves only this function, so the test's checks after the table still run.
      ASSERT_FALSE(Sent().empty());
      EXPECT_EQ(Sent().back(), c.request);
    }
  }

  // The requests after the opening one.
  std::vector<Message> Sent() {
    // Drops the request caused by SetUp and copies the rest. Script does not clear the record, so
    // counts in the tests are running totals. At least one request must have been recorded, or
    // begin() + 1 would lie past the end.
    std::vector<Message> all = server.Requests();
    return {all.begin() + 1, all.end()};
  }

  // Declared before the session and so destroyed after it: the session still has its server while
  // it shuts down.
  FakePipeServer server;
  std::unique_ptr<TQdbRemoteSession> session;
};

TEST_F(QdbRemoteSessionTest, OpeningSendsDatabaseNameAndVersions) {
  // Only the part before the @ is sent as the database name; the part after it says which server
  // to connect to. No session number is sent yet, since the answer to this request is what
  // supplies it.
  EXPECT_EQ(server.Requests().at(0), Request(1).zt(u"books").i16(8102).i16(8101).b);
  EXPECT_TRUE(session->IsOpen());
  EXPECT_EQ(session->RemoteSessHdl(), 3);
  // The object remains usable after this: a call such as QdbSessCloseDb returns the disconnected
  // code -106 and does not throw.
  session->Uninitialize();
  EXPECT_FALSE(session->IsOpen());
  EXPECT_EQ(session->QdbSessCloseDb(), -106);
}

TEST_F(QdbRemoteSessionTest, RefusedOpeningOrAbsentServer) {
  session->Uninitialize();  // the fake server serves one connection at a time
  // A negative answer to the opening is an error code from the server. Here -58 becomes
  // DatabaseNotFound and the session stays closed.
  Script({{1, {Final(1).i16(-58).b}}});
  TQdbRemoteSession refused(u"nobooks@" + Utf8ToUtf16(server.ServerName()));
  EXPECT_EQ(refused.Initialize(4), TQdbInterfaceResult(TQdbResultCode::DatabaseNotFound));
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_EQ(refused.QdbSessIsSingleFile(), -106);  // disconnected

  // A 0 is no session handle: no session was opened, and the pipe is disconnected.
  Script({{1, {Final(1).i16(0).b}}});
  TQdbRemoteSession none(u"books@" + Utf8ToUtf16(server.ServerName()));
  // The refused session is still in scope, so this one can connect only because the failed opening
  // had let go of its pipe. The answer 0 is neither an error code nor a usable handle and gets a
  // result of its own.
  EXPECT_EQ(none.Initialize(4), TQdbInterfaceResult(TQdbResultCode::CannotCreateSession));
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.QdbSessIsSingleFile(), -106);

  Script({{1, {Final(1).b}}});  // no session handle in the answer
  // The reply has the right number but nothing after its header to read a handle from. Initialize
  // turns this into the result Timeout, whereas a call on an open session, such as
  // QdbTableGetWideBlob, throws EQdbCommError on a reply that is too short.
  TQdbRemoteSession cut(u"books@" + Utf8ToUtf16(server.ServerName()));
  EXPECT_EQ(cut.Initialize(4), TQdbInterfaceResult(TQdbResultCode::Timeout));
  EXPECT_FALSE(cut.IsOpen());

  // A server that cannot be reached gives the same Timeout as the cut answer above, so a caller
  // cannot tell the two apart by the result.
  TQdbRemoteSession absent(u"books@no-such-server-here");
  EXPECT_EQ(absent.Initialize(4), TQdbInterfaceResult(TQdbResultCode::Timeout));
  EXPECT_FALSE(absent.IsOpen());
}

TEST_F(QdbRemoteSessionTest, HandleMapping) {
  // The low byte numbers the object; what stands above it depends on the session and on the kind
  // of handle. With local session 2 and server session 3, relation 5 is 517 (512 + 5) for the
  // server, while relation 7 is 263 (256 + 7) on this side. Table handles carry 512 locally and
  // nothing on the wire: 519 is sent as 7.
  EXPECT_EQ(session->ToRemoteRltnHdl(5), 517);
  EXPECT_EQ(session->ToRemoteTableHdl(519), 7);
  EXPECT_EQ(session->ToLocalTableHdl(7), 519);
  EXPECT_EQ(session->ToLocalRltnHdl(7), 263);
  // Handles and error codes come back through the same value, so what is not a handle must pass
  // unchanged. Adding 512 to -17 would give 495, which a caller would take for a handle. A 0 stays
  // 0 for the same reason.
  EXPECT_EQ(session->ToLocalTableHdl(-17), -17);
  EXPECT_EQ(session->ToLocalRltnHdl(0), 0);
  // Towards the server the remainder of 256 is taken with its sign: -300 + 256 = -44. Masking the
  // low byte would give 212 instead, a positive number that could pass for another object's
  // handle.
  EXPECT_EQ(session->ToRemoteTableHdl(-300), -44);
}

// One call, the request it has to produce and the reply it is given. The call is a function object
// so that a case can capture the test's output variables by reference. The result is 32 bits wide,
// which lets 16-bit codes, mapped handles and counts such as 70000 share one field.
struct EncodingCase {
  const char* name;
  std::function<int32_t(TQdbRemoteSession&)> call;
  Message request;
  Message reply;
  int32_t result;
};

TEST_F(QdbRemoteSessionTest, RequestsAndRepliesByteForByte) {
  // Written by more than one case. For example, tokens first becomes xyz through request 1030 and
  // then t through request 1050, and only the later value is checked.
  std::u16string text;
  std::string tokens;
  int16_t code = 0;
  bool exact = false;
  TQdbFieldSpec description;
  // Room for two marks, though the reply holds three. The request states the room, 2; the reply
  // gives the result 3, a length of 12 bytes and the marks 11, 13 and 14. The call returns 3 and
  // stores the first two, so its result may exceed what was stored.
  std::vector<int32_t> marks(2);
  // The low bytes are 7 and 2: 519 = 512 + 7 and 770 = 768 + 2. The upper part differs between the
  // two and is dropped from both before they are sent.
  const int16_t tables[] = {519, 770};
  // Arrays are sent with their sizes in front. Request 3029 states the number of elements, 2, and
  // then their length in bytes, 4, before the values 1 and 3. Request 1050 does the same for its
  // table handles, while 1030 states only the count.
  const int16_t fieldMap[] = {1, 3};
  const std::vector<uint8_t> key = {1, 2, 3, 4};
  // These cases show which form of a handle goes with which request. Relation 261 is sent as 517
  // by request 2028 but as its low byte 5 by request 2000, so neither form can be used throughout.
  // In the other direction a returned 7 becomes 263 after request 1011, which gives a relation,
  // and 519 after request 3000, which gives a table.
  const EncodingCase cases[] = {
      {"open database", [&](auto& s) { return s.QdbSessOpenDb(u"books@srv", u"me", u"pw", 5); },
       Request(1001).i16(3).zt(u"books").zt(u"me").zt(u"pw").i16(5).b, Final(1001).i16(0).b, 0},
      {"open table gives a relation", [&](auto& s) { return s.QdbSessOpenTable(u"Konyv", u"", 7, 0, 1); },
       Request(1011).i16(3).zt(u"Konyv").zt(u"").i16(7).i16(0).i16(1).b, Final(1011).i16(7).b, 263},
      {"table names cut at the maximum, the rest skipped",
       [&](auto& s) { return s.QdbSessGetTableNames(text, 3); }, Request(1006).i16(3).i32(3).b,
       Final(1006).i32(2).lpw(u"Konyv").b, 2},
      {"last error", [&](auto& s) { return s.QdbSessGetLastError(code, text, 40); },
       Request(1009).i16(3).i16(40).b, Final(1009).i16(0).i16(58).lpw(u"Database not found").b, 0},
      {"check table maps its relation", [&](auto& s) { return s.QdbSessCheckTable(261); },
       Request(1023).i16(3).i16(517).b, Final(1023).i16(9).b, 521},
      {"tokenize selection", [&](auto& s) { return s.QdbSessTokenizeSelection(tables, 4, u"a", tokens, 2); },
       Request(1030).i16(3).i32(2).i16(7).i16(2).i16(4).zt(u"a").i32(2).b,
       Final(1030).i16(0).i32(3).raw({'x', 'y', 'z'}).b, 0},
      {"tokenize sends mapped handles", [&](auto& s) { return s.QdbSessTokenize(4, tables, tokens, u"b", 9); },
       Request(1050).i16(3).i16(4).i32(2).i32(4).i16(7).i16(2).lpw(u"b").i32(9).b,
       Final(1050).i16(0).i32(1).raw({'t'}).b, 0},
      {"relation close uses the full remote handle", [&](auto& s) { return s.QdbRltnClose(261); },
       Request(2028).i16(517).b, Final(2028).i16(0).b, 0},
      {"relation name uses its low byte", [&](auto& s) { return s.QdbRltnGetName(261, text, 10, 1); },
       Request(2000).i16(5).i16(10).i16(1).b, Final(2000).i16(0).lpw(u"Konyv").b, 0},
      {"table create", [&](auto& s) { return s.QdbTableCreate(261, u"grid"); },
       Request(3000).i16(517).zt(u"grid").b, Final(3000).i16(7).b, 519},
      {"generic 32-bit call", [&](auto& s) { return s.QdbGenericInt32(3019, 519); }, Request(3019).i16(7).b,
       Final(3019).i32(70000).b, 70000},
      {"field description", [&](auto& s) { return s.QdbTableGetFieldSpec(519, 2, description); }, Request(3025).i16(7).i16(2).b,
       Final(3025).i16(0).i16(2).zt(u"Cim").u8(32).zt(u"").zt(u"HUN").i16(6).i32(80).i16(10).i16(162).b, 0},
      {"batch move sends its column map", [&](auto& s) { return s.QdbTableBatchMove(519, 770, u"", fieldMap, 1, 1); },
       Request(3029).i16(7).i16(2).zt(u"").i32(2).i32(4).i16(1).i16(3).i16(1).i16(1).b, Final(3029).i16(0).b, 0},
      {"set marks sends the marks", [&](auto& s) { return s.QdbTableSetMarks(519, std::vector<int32_t>{4, 9}); },
       Request(3034).i16(7).i32(8).i32(4).i32(9).i32(2).b, Final(3034).i16(0).b, 0},
      {"get marks maps its handle and reads the marks",
       [&](auto& s) { return s.QdbTableGetMarks(519, marks); }, Request(3038).i16(7).i32(2).b,
       Final(3038).i32(3).i32(12).i32(11).i32(13).i32(14).b, 3},
      {"set range", [&](auto& s) { return s.QdbTableSetRange(519, key, key, 4, 1, 2); },
       Request(3035).i16(7).i32(4).lp(key).lp(key).i16(1).i16(2).b, Final(3035).i16(0).b, 0},
      {"relation of a table is mapped", [&](auto& s) { return s.QdbTableGetRltnHdl(519); },
       Request(3052).i16(7).b, Final(3052).i16(5).b, 261},
      {"linked table maps its relation",
       [&](auto& s) { return s.QdbTableCreateLinkedTable(519, 261, 300, u"L", u"S"); },
       Request(3068).i16(7).i16(517).i16(300).zt(u"L").zt(u"S").b, Final(3068).i16(8).b, 520},
      {"locate by key", [&](auto& s) { return s.QdbTableLocateRec1(519, u"ix", u"k", 1, exact); },
       Request(3058).i16(7).zt(u"ix").zt(u"k").i16(1).b, Final(3058).i32(12).i16(1).b, 12},
      {"statement text", [&](auto& s) { return s.QdbStmtSetSqlText(770, u"SELECT"); },
       Request(4004).i16(2).lpw(u"SELECT").b, Final(4004).i16(0).b, 0},
      {"statement result cursor", [&](auto& s) { return s.QdbStmtCreateResultTableHdl(770); },
       Request(4009).i16(2).b, Final(4009).i16(4).b, 516},
  };
  // The template argument has to be written out, because a span parameter is not deduced from an
  // array.
  ExpectEncodings<EncodingCase>(cases);
  EXPECT_EQ(tokens, "t");
  EXPECT_EQ(marks, (std::vector<int32_t>{11, 13}));
  EXPECT_TRUE(exact);
  EXPECT_EQ(std::u16string(description.Name.data()), u"Cim");
  // An empty text stands before HUN in the reply. It still takes up its place there, so a reader
  // that passed over empty texts would put HUN into the wrong field.
  EXPECT_EQ(std::u16string(description.SelectOrLink.data()), u"HUN");
  EXPECT_EQ(description.InternalSize, 162);
  // Left by the relation name case. The table names and last error cases wrote the same variable
  // before it.
  EXPECT_EQ(text, u"Konyv");
}

TEST_F(QdbRemoteSessionTest, ServerAndSessionRequestsByteForByte) {
  std::u16string text, name, links, netDirs, privateDir, stationName, readOnlyDirs;
  uint16_t keySize = 0, order = 0, height = 0;
  int64_t cap = 0;
  int32_t pageSize = 0, stationNo = 0, timeout = 0;
  // Requests below 1000 concern the server as a whole and hold no session number; the others here
  // start with the server's session 3 or with a relation handle such as 517. Setters without a
  // result are followed by a comma and 0 to fit the case type, so for them only the request is
  // checked. Request 1056 differs from the other texts: its path is sent with one byte per
  // character, 0xE9 for the last one.
  const EncodingCase cases[] = {
      {"version", [](auto& s) { return s.QdbGetVersion(); }, Request(2).b, Final(2).i16(8102).b, 8102},
      {"error text cut at the maximum", [&](auto& s) { return s.QdbGetErrorMsg(-101, text, 5); },
       Request(3).i16(-101).i16(5).b, Final(3).i16(0).lpw(u"The table handle is invalid").b, 0},
      {"home directory", [](auto& s) { return s.GetHomeDirectory() == u"/srv" ? 1 : 0; }, Request(4).b,
       Final(4).lpw(u"/srv").b, 1},
      {"home directory set", [](auto& s) { return s.SetHomeDirectory(u"/d"), 0; }, Request(5).lpw(u"/d").b,
       Final(5).i16(0).b, 0},
      {"thread count", [](auto& s) { return s.GetThreadCount(); }, Request(8).b, Final(8).i16(4).b, 4},
      {"thread count set", [](auto& s) { return s.SetThreadCount(6), 0; }, Request(9).i16(6).b, Final(9).i16(0).b, 0},
      {"database names set", [](auto& s) { return s.SetDatabaseNames(u"a;b"), 0; }, Request(11).lpw(u"a;b").b,
       Final(11).i16(0).b, 0},
      {"create database", [](auto& s) { return s.QdbSessCreateDatabase(1, u"db", 1, 2, u"k"); },
       Request(1000).i16(3).i16(1).zt(u"db").i16(1).i16(2).zt(u"k").b, Final(1000).i16(0).b, 0},
      {"close database", [](auto& s) { return s.QdbSessCloseDb(); }, Request(1002).i16(3).b, Final(1002).i16(0).b, 0},
      {"delete session", [](auto& s) { return s.QdbSessDelete(); }, Request(1003).i16(3).b, Final(1003).i16(0).b, 0},
      {"single file", [](auto& s) { return s.QdbSessIsSingleFile(); }, Request(1004).i16(3).b, Final(1004).i16(1).b, 1},
      {"relation by index", [](auto& s) { return s.QdbSessGetRltnHdl(4); }, Request(1007).i16(3).i16(4).b,
       Final(1007).i16(6).b, 262},
      {"primary relation", [](auto& s) { return s.QdbSessSetPrimaryRltn(261); }, Request(1008).i16(3).i16(517).b,
       Final(1008).i16(0).b, 0},
      {"last error position", [&](auto& s) { return s.QdbSessGetLastErrorPos(text, 4); },
       Request(1010).i16(3).i16(4).b, Final(1010).i16(7).lpw(u"Ev > ?").b, 7},
      {"rename table", [](auto& s) { return s.QdbSessRenameTable(u"a", u"b", u"k"); },
       Request(1012).i16(3).zt(u"a").zt(u"b").zt(u"k").b, Final(1012).i16(0).b, 0},
      {"system settings", [](auto& s) { return s.QdbSessSetSystemSettings(8192, 1024); },
       Request(1013).i16(3).i32(8192).i32(1024).b, Final(1013).i16(0).b, 0},
      {"begin transaction", [](auto& s) { return s.QdbSessBeginTransaction(); }, Request(1015).i16(3).b,
       Final(1015).i16(0).b, 0},
      {"cancel transaction", [](auto& s) { return s.QdbSessCancelTransaction(); }, Request(1016).i16(3).b,
       Final(1016).i16(-63).b, -63},
      {"end transaction", [](auto& s) { return s.QdbSessEndTransaction(); }, Request(1017).i16(3).b,
       Final(1017).i16(0).b, 0},
      {"add table gives a relation", [](auto& s) { return s.QdbSessAddTable(u"/t"); },
       Request(1018).i16(3).zt(u"/t").b, Final(1018).i16(4).b, 260},
      {"add table refused", [](auto& s) { return s.QdbSessAddTable(u"/t"); }, Request(1018).i16(3).zt(u"/t").b,
       Final(1018).i16(-12).b, -12},
      {"static link check", [](auto& s) { return s.QdbSessCheckStaticLink(u"x"); },
       Request(1019).i16(3).lpw(u"x").b, Final(1019).i16(0).b, 0},
      {"close unneeded tables", [](auto& s) { return s.QdbSessCloseUnneededTables(); }, Request(1020).i16(3).b,
       Final(1020).i16(0).b, 0},
      {"delete table", [](auto& s) { return s.QdbSessDeleteTable(u"p", u"k"); },
       Request(1021).i16(3).zt(u"p").zt(u"k").b, Final(1021).i16(-51).b, -51},
      {"table exists", [](auto& s) { return s.QdbSessExistsTable(u"t"); }, Request(1022).i16(3).zt(u"t").b,
       Final(1022).i16(1).b, 1},
      {"compress database", [](auto& s) { return s.QdbSessCompressDatabase(); }, Request(1024).i16(3).b,
       Final(1024).i16(0).b, 0},
      {"delete database", [](auto& s) { return s.QdbSessDeleteDatabase(u"db", u"k"); },
       Request(1025).i16(3).zt(u"db").zt(u"k").b, Final(1025).i16(0).b, 0},
      {"static links", [&](auto& s) { return s.QdbSessGetStaticLinks(links, 3); }, Request(1027).i16(3).b,
       Final(1027).i16(0).lpw(u"A=B").b, 0},
      {"remove table", [](auto& s) { return s.QdbSessRemoveTable(u"t"); }, Request(1028).i16(3).zt(u"t").b,
       Final(1028).i16(0).b, 0},
      {"copy structure", [](auto& s) { return s.QdbSessCopyStructure(u"a", u"b", u"k"); },
       Request(1029).i16(3).zt(u"a").zt(u"b").zt(u"k").b, Final(1029).i16(0).b, 0},
      {"index description check", [](auto& s) { return s.QdbCheckIndexDescription(261, u"Cim"); },
       Request(1032).i16(517).zt(u"Cim").b, Final(1032).i16(0).b, 0},
      {"index information", [&](auto& s) { return s.QdbIndexGetInfo(261, u"ix", name, keySize, order, height, cap, pageSize); },
       Request(1033).i16(517).zt(u"ix").b,
       Final(1033).i16(0).zt(u"ix").i16(12).i16(1).i16(3).i32(100).i32(1).i32(8192).b, 0},
      {"network parameters", [](auto& s) { return s.QdbSessSetNetParams(u"AUTO", u"/p", 9, u"st", u"", 20000); },
       Request(1039).i16(3).zt(u"AUTO").zt(u"/p").i32(9).zt(u"st").zt(u"").i32(20000).b, Final(1039).i16(0).b, 0},
      {"find relation", [](auto& s) { return s.QdbSessFindRltnHdl(u"Konyv"); }, Request(1040).i16(3).zt(u"Konyv").b,
       Final(1040).i16(7).b, 263},
      {"relation not open", [](auto& s) { return s.QdbSessFindRltnHdl(u"Konyv"); },
       Request(1040).i16(3).zt(u"Konyv").b, Final(1040).i16(0).b, 0},
      {"settings", [](auto& s) { return s.QdbSessSetSettings(1, 0, 1, 3000); },
       Request(1041).i16(3).i16(1).i16(0).i16(1).i32(3000).b, Final(1041).i16(0).b, 0},
      {"statement", [](auto& s) { return s.QdbSessCreateStatement(); }, Request(1042).i16(3).b,
       Final(1042).i16(2).b, 514},
      {"break", [](auto& s) { return s.QdbEnableBreak(1); }, Request(1054).i16(3).i16(1).b, Final(1054).i16(0).b, 0},
      {"default network parameters",
       [&](auto& s) { return s.QdbSessGetDefaultNetParams(netDirs, privateDir, stationNo, stationName, readOnlyDirs, timeout); },
       Request(1055).i16(3).b,
       Final(1055).i16(0).zt(u"AUTO").zt(u"").i32(5).zt(u"Undefined").zt(u"/ro").i32(20000).b, 0},
      {"project folder in 8-bit text", [](auto& s) { return s.QdbSetProjectDir(u"/pr\u00e9"); },
       Request(1056).i16(3).lp({'/', 'p', 'r', 0xE9}).b, Final(1056).i16(0).b, 0},
      {"backup", [](auto& s) { return s.QdbSessBackupDatabase(1, u"/b"); }, Request(1057).i16(3).i16(1).zt(u"/b").b,
       Final(1057).i16(0).b, 0},
  };
  // Whether a result is mapped depends on its sign as well as on the request. Request 1018 turns a
  // 4 into relation 260 but hands back -12 as it is, and the 0 of request 1040 stays 0, which here
  // means that the relation is not open.
  ExpectEncodings<EncodingCase>(cases);
  EXPECT_EQ(name, u"ix");
  EXPECT_EQ(keySize, 12);
  EXPECT_EQ(height, 3);
  // The capacity arrives as two 32-bit halves, the low one first. The values 100 and 1 give 100 +
  // 4294967296 = 4294967396, which does not fit a 32-bit variable.
  EXPECT_EQ(cap, 100 + (int64_t(1) << 32));
  EXPECT_EQ(pageSize, 8192);
  EXPECT_EQ(links, u"A=B");
  // Texts and numbers alternate in the reply to request 1055, so a value comes out right only if
  // the fields before it were read at their full length.
  EXPECT_EQ(stationName, u"Undefined");
  EXPECT_EQ(readOnlyDirs, u"/ro");
  EXPECT_EQ(stationNo, 5);
  EXPECT_EQ(timeout, 20000);
}

TEST_F(QdbRemoteSessionTest, RelationRequestsByteForByte) {
  std::u16string parent, child, name, fields, separators, dictionary, names, fileName, language, master, index;
  int16_t level = 0, insertAction = 0, updateAction = 0, deleteAction = 0;
  uint8_t encryption = 0;
  int32_t capacity = 0;
  // The buffer has the full size of the image, 20 bytes. The reply sends the image with a length
  // in front, and the call copies the bytes without turning them into fields.
  std::vector<uint8_t> info(20);
  const Message infoImage = {1, 0, 0, 0, 3, 0, 12, 0, 5, 0, 0, 0, 6, 0, 0, 0, 1, 1, 0, 0};
  // Here the form of the relation handle changes from request to request: 261 goes out as 5 in
  // 2001, 2015, 2020, 2021 and 2030, and as 517 in the other cases. A shared helper for building
  // these requests has to let its caller choose. Flags vary too: the switch of request 2033 is a
  // single byte, while the one of request 2012 takes 16 bits.
  const EncodingCase cases[] = {
      {"parent relation mapped", [&](auto& s) { return s.QdbRltnGetParentRltn(261, parent, 3, child, 10); },
       Request(2001).i16(5).i16(3).i16(10).b, Final(2001).i16(6).zt(u"Id,Nev").zt(u"SzId").b, 262},
      {"check count", [](auto& s) { return s.QdbRltnGetCheckCount(261); }, Request(2005).i16(517).b,
       Final(2005).i16(2).b, 2},
      {"full-text index count", [](auto& s) { return s.QdbRltnGetFullTextIndexCount(261); },
       Request(2007).i16(517).b, Final(2007).i16(1).b, 1},
      {"full-text index", [&](auto& s) { return s.QdbRltnGetFulltextIndexSpec(261, 1, name, fields, separators, dictionary); },
       Request(2008).i16(517).i16(1).b, Final(2008).i16(0).zt(u"ft").zt(u"Cim").zt(u" ,").zt(u"Szavak").b, 0},
      {"index names", [&](auto& s) { return s.QdbRltnGetIndexNames(261, names, 20); },
       Request(2009).i16(517).i16(20).b, Final(2009).i16(0).lpw(u"ByTitle,ByYear").b, 0},
      {"full-text index names", [&](auto& s) { return s.QdbRltnFullTextIndexGetIndexNames(261, names, 20); },
       Request(2010).i16(517).i16(20).b, Final(2010).i16(0).lpw(u"Szavak").b, 0},
      {"index description", [&](auto& s) { return s.QdbRltnGetIndexDesc(261, u"ix", name, 30, 1, 0); },
       Request(2011).i16(517).zt(u"ix").i16(30).i16(1).i16(0).b, Final(2011).i16(2).lpw(u"Cim").b, 2},
      {"create index", [](auto& s) { return s.QdbRltnCreateIndex(261, u"ix", u"Cim", 1); },
       Request(2012).i16(517).zt(u"ix").zt(u"Cim").i16(1).b, Final(2012).i16(-18).b, -18},
      {"delete index", [](auto& s) { return s.QdbRltnDeleteIndex(261, u"ix"); }, Request(2013).i16(517).zt(u"ix").b,
       Final(2013).i16(0).b, 0},
      {"table information", [&](auto& s) { return s.QdbRltnGetTableInfo(261, fileName, level, language, encryption, capacity); },
       Request(2015).i16(5).b, Final(2015).i16(0).zt(u"/db/Konyv").i16(6).zt(u"HUN").u8(1).i32(100).b, 0},
      {"delete full-text index", [](auto& s) { return s.QdbRltnDeleteFulltextIndex(261, u"ft"); },
       Request(2016).i16(517).zt(u"ft").b, Final(2016).i16(0).b, 0},
      {"rule count", [](auto& s) { return s.QdbRltnGetIntegrityRuleCount(261); }, Request(2017).i16(517).b,
       Final(2017).i16(1).b, 1},
      {"rule", [&](auto& s) {
         return s.QdbRltnGetIntegrityRuleSpec(261, 1, name, master, fields, index, insertAction, updateAction, deleteAction);
       },
       Request(2018).i16(517).i16(1).b,
       Final(2018).i16(0).zt(u"R").zt(u"Szerzo").zt(u"Id").zt(u"SzerzoId").i16(2).i16(2).i16(3).b, 0},
      {"master link", [&](auto& s) { return s.QdbRltnGetMasterLink(261, 262, parent, 10, child, 10); },
       Request(2019).i16(517).i16(518).i16(10).i16(10).b, Final(2019).i16(2).lpw(u"Id").lpw(u"SzerzoId").b, 2},
      {"refresh index", [](auto& s) { return s.QdbRltnRefreshIndex(261, u"ix"); }, Request(2020).i16(5).zt(u"ix").b,
       Final(2020).i16(0).b, 0},
      {"link model relation", [](auto& s) { return s.QdbRltnIsAdlRltn(261); }, Request(2021).i16(5).b,
       Final(2021).i16(1).b, 1},
      {"full-text index of the newer kind", [](auto& s) { return s.QdbRltnCreateFullTextIndex2(261, u"n", u"f", u"d", u"s", {}); },
       Request(2023).i16(517).zt(u"n").zt(u"f").zt(u"d").zt(u"s").b, Final(2023).i16(0).b, 0},
      {"record count", [](auto& s) { return s.QdbRltnRecordCount(261); }, Request(2025).i16(517).b,
       Final(2025).i32(70000).b, 70000},
      {"relation names of an index table", [&](auto& s) { return s.QdbRltnFullTextIndexGetRelationNames(261, 262, names, 20); },
       Request(2026).i16(517).i16(518).i16(20).b, Final(2026).i16(0).zt(u"Kulcs").zt(u"Tema").zt(u"").b, 0},
      {"relation information image", [&](auto& s) { return s.QdbRltnGetInfo(261, info); }, Request(2027).i16(517).b,
       Final(2027).i16(0).lp(infoImage).b, 0},
      {"relation table name", [&](auto& s) { return s.QdbRltnGetRelationTableName(261, u"Kulcs", fileName, 20); },
       Request(2030).i16(5).zt(u"Kulcs").i16(20).b, Final(2030).i16(0).lpw(u"Konyv_Kulcs.rel").b, 0},
      {"edit locks", [](auto& s) { return s.QdbRltnActivateEditLocks(261, 1); }, Request(2033).i16(517).u8(1).b,
       Final(2033).i16(0).b, 0},
  };
  ExpectEncodings<EncodingCase>(cases);
  // Left by the master link case, request 2019, which ran after the parent relation case had
  // written both parent and child.
  EXPECT_EQ(parent, u"Id");
  EXPECT_EQ(child, u"SzerzoId");
  EXPECT_EQ(separators, u" ,");
  EXPECT_EQ(dictionary, u"Szavak");
  // A list of names is one string with zeros inside: 5 + 1 + 4 + 1 characters and a closing zero
  // make 12. The length has to be given to the constructor, which would otherwise stop at the
  // first zero.
  EXPECT_EQ(names, std::u16string(u"Kulcs\0Tema\0\0", 12));
  EXPECT_EQ(level, 6);
  EXPECT_EQ(language, u"HUN");
  EXPECT_EQ(encryption, 1);
  EXPECT_EQ(capacity, 100);
  // The table information case stored /db/Konyv here first; the relation table name case, which
  // runs later, replaced it.
  EXPECT_EQ(fileName, u"Konyv_Kulcs.rel");
  EXPECT_EQ(master, u"Szerzo");
  EXPECT_EQ(index, u"SzerzoId");
  EXPECT_EQ(insertAction, 2);
  EXPECT_EQ(deleteAction, 3);
  EXPECT_EQ(info, infoImage);
}

TEST_F(QdbRemoteSessionTest, ListsOfNamesArriveWholeAndCutWithAZeroLast) {
  std::u16string names;
  // A server that sends only one name is read as a list of that name.
  Script({{2026, {Final(2026).i16(0).zt(u"Kulcs").b}}});
  EXPECT_EQ(session->QdbRltnFullTextIndexGetRelationNames(261, 262, names, 20), 0);
  // The message ends right after the name, without the empty text that closes a list. The result
  // gets its closing zero all the same: 5 characters, the zero of the name and the zero of the
  // list, 7 in all.
  EXPECT_EQ(names, std::u16string(u"Kulcs\0\0", 7));
  Script({{2026, {Final(2026).i16(0).zt(u"Kulcs").zt(u"Tema").zt(u"").b}}});
  // The maximum counts the zeros too. Of the 12 characters of the whole list the first 7 are kept,
  // which are Kulcs, its zero and a T, and the eighth place goes to a zero. A reader that looks
  // for the end of the last name thus still finds one.
  EXPECT_EQ(session->QdbRltnFullTextIndexGetRelationNames(261, 262, names, 8), 0);
  EXPECT_EQ(names, std::u16string(u"Kulcs\0T\0", 8));
  // With no room at all even the closing zero is left out. The variable becomes empty and does not
  // keep the list of the call before.
  EXPECT_EQ(session->QdbRltnFullTextIndexGetRelationNames(261, 262, names, 0), 0);
  EXPECT_EQ(names, u"");
}

TEST_F(QdbRemoteSessionTest, CursorRequestsByteForByte) {
  std::u16string text, table, column;
  int16_t matchKind = 0;
  const int16_t columns[] = {1, 3};
  // The reply to request 3060 states this size as a 32-bit number and then sends the image with a
  // length prefix of its own, so the size is on the wire twice.
  std::vector<uint8_t> usage(32);
  Message usageImage(32);
  usageImage[0] = 2;  // ItemCount
  usageImage[4] = 1;  // UserCount
  // The handles here are table handles: 519 goes out as 7, 520 as 8, and a returned cursor 9
  // becomes 521. Record numbers and counts are not mapped, so 70000 and -1 arrive as they are. In
  // the relation table cursor case the 5-byte buffer is cut to 4, the record size that
  // ExpectEncodings sets for request 3085, whereas the set record case sends its 3 bytes in full.
  const EncodingCase cases[] = {
      {"delete", [](auto& s) { return s.QdbTableDelete(519); }, Request(3001).i16(7).b, Final(3001).i16(0).b, 0},
      {"append", [](auto& s) { return s.QdbGenericInt16(3002, 519); }, Request(3002).i16(7).b, Final(3002).i16(-25).b, -25},
      {"append confirm", [](auto& s) { return s.QdbGenericInt16(3003, 519); }, Request(3003).i16(7).b, Final(3003).i16(0).b, 0},
      {"append cancel", [](auto& s) { return s.QdbGenericInt16(3004, 519); }, Request(3004).i16(7).b, Final(3004).i16(0).b, 0},
      {"delete record", [](auto& s) { return s.QdbGenericInt16(3005, 519); }, Request(3005).i16(7).b, Final(3005).i16(-20).b, -20},
      {"edit", [](auto& s) { return s.QdbGenericInt16(3006, 519); }, Request(3006).i16(7).b, Final(3006).i16(-31).b, -31},
      {"edit confirm", [](auto& s) { return s.QdbGenericInt16(3007, 519); }, Request(3007).i16(7).b, Final(3007).i16(-57).b, -57},
      {"edit cancel", [](auto& s) { return s.QdbGenericInt16(3008, 519); }, Request(3008).i16(7).b, Final(3008).i16(0).b, 0},
      {"linked record id", [&](auto& s) { return s.QdbTableFindLinkedRecordId(519, 3, u"Id=4", matchKind); },
       Request(3009).i16(7).i16(3).zt(u"Id=4").b, Final(3009).i32(12).i16(1).b, 12},
      {"access", [&](auto& s) { return s.QdbTableGetAccess(519, text, 20); }, Request(3010).i16(7).b,
       Final(3010).i16(0).lpw(u"Nummer").b, 0},
      {"access index", [](auto& s) { return s.QdbTableGetAccessIndex(519); }, Request(3011).i16(7).b, Final(3011).i16(2).b, 2},
      {"column count", [](auto& s) { return s.QdbTableGetNumFields(519); }, Request(3014).i16(7).b, Final(3014).i16(6).b, 6},
      {"row count", [](auto& s) { return s.QdbGenericInt32(3015, 519); }, Request(3015).i16(7).b, Final(3015).i32(-1).b, -1},
      {"last", [](auto& s) { return s.QdbGenericInt32(3020, 519); }, Request(3020).i16(7).b, Final(3020).i32(1).b, 1},
      {"move by", [](auto& s) { return s.QdbTableMoveBy(519, -2); }, Request(3021).i16(7).i32(-2).b, Final(3021).i32(-11).b, -11},
      {"record number", [](auto& s) { return s.QdbGenericInt32(3022, 519); }, Request(3022).i16(7).b, Final(3022).i32(70000).b, 70000},
      {"mark by expression", [](auto& s) { return s.QdbTableMark(519, u"Ev>0", 1); },
       Request(3023).i16(7).zt(u"Ev>0").i16(1).b, Final(3023).i32(3).b, 3},
      {"go to record", [](auto& s) { return s.QdbTableSetRecNo(519, 5); }, Request(3024).i16(7).i32(5).b, Final(3024).i32(5).b, 5},
      {"append with id information", [](auto& s) { return s.QdbTableAppendWithIDInfo(519, u"x"); },
       Request(3027).i16(7).zt(u"x").b, Final(3027).i16(0).b, 0},
      {"append linked", [](auto& s) { return s.QdbTableAppendLinked(519, 520); }, Request(3028).i16(7).i16(8).b,
       Final(3028).i16(0).b, 0},
      {"recalculate", [](auto& s) { return s.QdbTableRecalc(519); }, Request(3030).i16(7).b, Final(3030).i16(0).b, 0},
      {"clear range", [](auto& s) { return s.QdbTableClearRange(519); }, Request(3031).i16(7).b, Final(3031).i16(0).b, 0},
      {"clone gives a cursor", [](auto& s) { return s.QdbTableClone(519); }, Request(3032).i16(7).b, Final(3032).i16(9).b, 521},
      {"compare bookmarks", [](auto& s) { return s.QdbTableCompareBookmarks(519, u"ix", 4, 5); },
       Request(3033).i16(7).zt(u"ix").i32(4).i32(5).b, Final(3033).i16(0).b, 0},
      {"word filter", [](auto& s) { return s.QdbTableSetWordFilter(519, u"ft", u"spice", 1); },
       Request(3037).i16(7).zt(u"ft").zt(u"spice").i16(1).b, Final(3037).i16(-44).b, -44},
      {"longest text", [](auto& s) { return s.QdbTableGetMaxStrLen(519, 3); }, Request(3039).i16(7).i16(3).b,
       Final(3039).i16(40).b, 40},
      {"lock", [](auto& s) { return s.QdbTableLock(519, 1, 0); }, Request(3040).i16(7).i16(1).i16(0).b,
       Final(3040).i16(-47).b, -47},
      {"go to record id", [](auto& s) { return s.QdbTableGotoAutoNo(519, 77); }, Request(3041).i16(7).i32(77).b,
       Final(3041).i32(3).b, 3},
      {"go to mark", [](auto& s) { return s.QdbTableGotoMark(519, 1, 1); }, Request(3042).i16(7).i32(1).i16(1).b,
       Final(3042).i32(1).b, 1},
      {"export", [&](auto& s) { return s.QdbTableExportToQdb(519, u"/x", columns, u""); },
       Request(3043).i16(7).zt(u"/x").i32(2).i32(4).i16(1).i16(3).zt(u"").b, Final(3043).i32(10).b, 10},
      {"column name", [&](auto& s) { return s.QdbTableGetFieldName(519, 2, column, 40); },
       Request(3045).i16(7).i16(2).i16(40).b, Final(3045).i16(0).zt(u"Cim").b, 0},
      {"wide memo in one request", [](auto& s) { return s.QdbTableSetWideBlob(519, 3, u"ab"); },
       Request(3036).i16(7).i16(3).lp({'a', 0, 'b', 0}).b, Final(3036).i16(0).b, 0},
      {"base field", [&](auto& s) { return s.QdbTableGetBaseField(519, 2, table, 3, column, 10); },
       Request(3046).i16(7).i16(2).i16(3).i16(10).b, Final(3046).i16(0).lpw(u"Konyv").lpw(u"Cim").b, 0},
      {"delete marked", [](auto& s) { return s.QdbTableDeleteMarkedRecs(519, 1); }, Request(3049).i16(7).i16(1).b,
       Final(3049).i16(0).b, 0},
      {"set access", [](auto& s) { return s.QdbTableSetAccess(519, u"ix", 0); }, Request(3050).i16(7).zt(u"ix").i16(0).b,
       Final(3050).i16(0).b, 0},
      {"id information", [&](auto& s) { return s.QdbTableGetIdInfo(519, text, 10); }, Request(3053).i16(7).i16(10).b,
       Final(3053).i16(0).lpw(u"Id=4").b, 0},
      {"record id", [](auto& s) { return s.QdbTableGetAutoNo(519); }, Request(3054).i16(7).b, Final(3054).i32(77).b, 77},
      {"check replacement", [](auto& s) { return s.QdbTableCheckReplacement(519, u"Ev=1"); },
       Request(3055).i16(7).zt(u"Ev=1").b, Final(3055).i16(0).b, 0},
      {"replace", [](auto& s) { return s.QdbTableReplace(519, u"Ev=0", u"Ev=1", 1); },
       Request(3056).i16(7).zt(u"Ev=0").zt(u"Ev=1").i16(1).b, Final(3056).i32(4).b, 4},
      {"mark count", [](auto& s) { return s.QdbTableGetNumMarks(519); }, Request(3057).i16(7).b, Final(3057).i32(2).b, 2},
      {"usage image", [&](auto& s) { return s.QdbTableGetUsage(519, usage); }, Request(3060).i16(7).b,
       Final(3060).i16(0).i32(32).lp(usageImage).b, 0},
      {"toggle mark", [](auto& s) { return s.QdbTableToggleMark(519); }, Request(3061).i16(7).b, Final(3061).i16(0).b, 0},
      {"unlock", [](auto& s) { return s.QdbTableUnlock(519, 1); }, Request(3062).i16(7).i16(1).b, Final(3062).i16(0).b, 0},
      {"unmark", [](auto& s) { return s.QdbTableUnmark(519); }, Request(3063).i16(7).b, Final(3063).i16(0).b, 0},
      {"relation name", [&](auto& s) { return s.QdbTableGetRltnName(519, text, 10, 1); }, Request(3064).i16(7).i16(10).i16(1).b,
       Final(3064).i16(0).lpw(u"/db/Konyv").b, 0},
      {"is marked", [](auto& s) { return s.QdbTableIsMarked(519, 4); }, Request(3065).i16(7).i32(4).b, Final(3065).i16(1).b, 1},
      {"column number", [](auto& s) { return s.QdbTableGetFieldNo(519, u"Cim"); }, Request(3066).i16(7).zt(u"Cim").b,
       Final(3066).i16(2).b, 2},
      {"relation table cursor", [](auto& s) { return s.QdbTableCreateRelTable(519, std::vector<uint8_t>{1, 2, 3, 4, 5}, u"Kulcs"); },
       Request(3067).i16(7).i32(4).lp({1, 2, 3, 4}).zt(u"Kulcs").b, Final(3067).i16(9).b, 521},
      {"tokenize", [](auto& s) { return s.QdbTableTokenize(519, "ab", u"x", 9); },
       Request(3069).i16(7).lp({'a', 'b'}).lpw(u"x").i32(9).b, Final(3069).i16(0).b, 0},
      {"relation entry", [](auto& s) { return s.QdbTableChangeRelEntry(519, 1, 2, 3); },
       Request(3070).i16(7).i32(1).i32(2).i32(3).b, Final(3070).i16(-11).b, -11},
      {"mark doubles", [](auto& s) { return s.QdbTableMarkDoubles(519); }, Request(3071).i16(7).b, Final(3071).i32(2).b, 2},
      {"link gives a cursor", [](auto& s) { return s.QdbTableLink(519, 520, 4, u"L", u"S"); },
       Request(3073).i16(7).i16(8).i32(4).zt(u"L").zt(u"S").b, Final(3073).i16(9).b, 521},
      {"next record id", [](auto& s) { return s.QdbTableSetNextRecordId(519, 2, 100); },
       Request(3074).i16(7).i16(2).i32(100).b, Final(3074).i16(0).b, 0},
      {"append duplicate", [](auto& s) { return s.QdbTableAppendDuplicate(519); }, Request(3075).i16(7).b,
       Final(3075).i16(0).b, 0},
      {"record size", [](auto& s) { return s.QdbGenericInt16(3085, 519); }, Request(3085).i16(7).b, Final(3085).i16(4).b, 4},
      {"set record", [](auto& s) { return s.QdbTableSetRecord(519, std::vector<uint8_t>{1, 2, 3}); },
       Request(3088).i16(7).i32(3).lp({1, 2, 3}).b, Final(3088).i16(0).b, 0},
      {"empty", [](auto& s) { return s.QdbTableEmpty(519); }, Request(3089).i16(7).b, Final(3089).i16(-30).b, -30},
      {"enumeration value", [](auto& s) { return s.QdbTableGetEnumValue(519, 4, u"red"); },
       Request(3090).i16(7).i16(4).zt(u"red").b, Final(3090).i16(1).b, 1},
      {"can modify", [](auto& s) { return s.QdbGenericInt16(3093, 519); }, Request(3093).i16(7).b, Final(3093).i16(1).b, 1},
      {"data type", [](auto& s) { return s.QdbTableGetDataType(519, 2); }, Request(3094).i16(7).i16(2).b, Final(3094).i16(18).b, 18},
      {"set record id", [](auto& s) { return s.QdbTableSetAutoNo(519, 9); }, Request(3096).i16(7).i32(9).b, Final(3096).i16(0).b, 0},
      {"is sequenced", [](auto& s) { return s.QdbGenericInt16(3098, 519); }, Request(3098).i16(7).b, Final(3098).i16(1).b, 1},
      {"activate filter", [](auto& s) { return s.QdbTableActivateFilter(519, 1); }, Request(3100).i16(7).i16(1).b,
       Final(3100).i16(0).b, 0},
      {"set index", [](auto& s) { return s.QdbTableSetIndex(519, u"ix", 1); }, Request(3108).i16(7).zt(u"ix").i16(1).b,
       Final(3108).i16(-16).b, -16},
      {"SQL filter", [](auto& s) { return s.QdbTableSetSQLFilter(519, u"Ev>0", 1, 0); },
       Request(3109).i16(7).zt(u"Ev>0").i16(1).i16(0).b, Final(3109).i16(0).b, 0},
      {"sequence number", [](auto& s) { return s.QdbGenericInt32(3110, 519); }, Request(3110).i16(7).b, Final(3110).i32(8).b, 8},
      {"set sequence number", [](auto& s) { return s.QdbTableSetSequenceNo(519, 3); }, Request(3111).i16(7).i32(3).b,
       Final(3111).i32(3).b, 3},
      {"sort marked", [](auto& s) { return s.QdbTableSortMarkedRecs(519, u"Cim"); }, Request(3112).i16(7).lpw(u"Cim").b,
       Final(3112).i16(0).b, 0},
      {"relation level", [](auto& s) { return s.QdbTableGetRltnVersion(519); }, Request(3115).i16(7).b, Final(3115).i16(6).b, 6},
      {"link information", [&](auto& s) { return s.QdbTableGetLinkInfo1(519, 3, 44, text, 10); },
       Request(3116).i16(7).i16(3).i32(44).i16(10).b, Final(3116).i16(0).lpw(u"Herbert").b, 0},
      {"refresh", [](auto& s) { return s.QdbTableRefresh(519, 1); }, Request(3117).i16(7).i16(1).b, Final(3117).i16(1).b, 1},
      {"locate by condition", [](auto& s) { return s.QdbTableLocateRec3(519, u"Ev=1", 0); },
       Request(3118).i16(7).zt(u"Ev=1").i16(0).b, Final(3118).i16(1).b, 1},
      {"sort order", [](auto& s) { return s.QdbTableSetSortOrder(519, u"Cim"); }, Request(3119).i16(7).zt(u"Cim").b,
       Final(3119).i16(-18).b, -18},
  };
  ExpectEncodings<EncodingCase>(cases);
  EXPECT_EQ(matchKind, 1);
  // The base field case allows 3 characters for the table name and 10 for the column name. The
  // server was told the maximum but sent all of Konyv, so the cut is made on this side. Reading
  // then has to go on after the whole text and not after the third character, or Cim would be
  // lost.
  EXPECT_EQ(table, u"Kon");
  EXPECT_EQ(column, u"Cim");
  // Last written by the link information case, after the access, id information and relation name
  // cases.
  EXPECT_EQ(text, u"Herbert");
  EXPECT_EQ(usage, usageImage);
}

TEST_F(QdbRemoteSessionTest, BlobAndStatementRequestsByteForByte) {
  uint16_t blobType = 0;
  int32_t row = 0, col = 0;
  // Statement handles are mapped like table handles, so 770 is sent as 2. The two blob calls with
  // no bytes end differently: the last request of the read is 3502, which closes a read, while the
  // write stops at 3503, which announces a length of 0, and does not send the 3505 that closes a
  // write of real bytes.
  const EncodingCase cases[] = {
      {"blob size and type", [&](auto& s) { return s.QdbTableInitGetBlob(519, 4, 1000, blobType); },
       Request(3500).i16(7).i16(4).i32(1000).b, Final(3500).i32(600).i16(2).b, 600},
      {"empty blob read ends at once", [](auto& s) { return s.QdbTablePerformGetBlob(519, {}); },
       Request(3502).i16(7).b, Final(3502).i16(0).b, 0},
      {"blob announced", [](auto& s) { return s.QdbTableSetBlob(519, 4, {}); }, Request(3503).i16(7).i16(4).i32(0).b,
       Final(3503).i16(-56).b, -56},
      {"error position", [&](auto& s) { return s.QdbStmtGetErrorPos(770, row, col); }, Request(4000).i16(2).b,
       Final(4000).i16(0).i32(1).i32(13).b, 0},
      {"is prepared", [](auto& s) { return s.QdbStmtIsPrepared(770); }, Request(4001).i16(2).b, Final(4001).i16(1).b, 1},
      {"compatibility", [](auto& s) { return s.QdbStmtSetCompat(770, 1); }, Request(4002).i16(2).i16(1).b,
       Final(4002).i16(0).b, 0},
      {"unprepare", [](auto& s) { return s.QdbStmtUnprepare(770); }, Request(4003).i16(2).b, Final(4003).i16(0).b, 0},
      {"parameter", [](auto& s) { return s.QdbStmtAddParam(770, u"Ev", 16, 0); },
       Request(4005).i16(2).zt(u"Ev").i16(16).i16(0).b, Final(4005).i16(0).b, 0},
      {"parameter value", [](auto& s) { return s.QdbStmtSetParam(770, u"Ev", u"1965", 4); },
       Request(4006).i16(2).zt(u"Ev").zt(u"1965").i32(4).b, Final(4006).i16(-43).b, -43},
      {"prepare", [](auto& s) { return s.QdbStmtPrepare(770, 1); }, Request(4007).i16(2).i16(1).b,
       Final(4007).i16(-64).b, -64},
      {"execute", [](auto& s) { return s.QdbStmtExecute(770); }, Request(4008).i16(2).b, Final(4008).i32(70000).b, 70000},
      {"delete", [](auto& s) { return s.QdbStmtDelete(770); }, Request(4010).i16(2).b, Final(4010).i16(0).b, 0},
      {"clear parameters", [](auto& s) { return s.QdbStmtClearParams(770); }, Request(4011).i16(2).b,
       Final(4011).i16(0).b, 0},
  };
  ExpectEncodings<EncodingCase>(cases);
  // The reply to request 3500 gives the size first, which becomes the call's result 600, and the
  // type after it.
  EXPECT_EQ(blobType, 2);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 13);
}

TEST_F(QdbRemoteSessionTest, TableDefinitionsTravelAsLists) {
  TQdbFieldSpec field;
  field.No = 1;
  TQdbFieldSpec::SetText(field.Name, u"Cim");
  field.Options = 32;
  TQdbFieldSpec::SetText(field.SelectOrLink, u"HUN");
  field.FldType = 6;
  field.Param = 80;
  TQdbKeySpec key;
  key.IsPrimaryKey = true;
  // Only the first character is set, yet the requests below hold P and C as one-character texts.
  // This needs the rest of both arrays to be zero from the start.
  key.Name[0] = u'P';
  key.Fields[0] = u'C';
  TQdbCheckSpec check;
  check.ConstraintType = 2;
  SetSlotText(check.Name, u"Chk");
  SetSlotText(check.SearchCondition, u"Ar > 0");
  TQdbIntegrityRuleSpec rule;
  SetSlotText(rule.Name, u"R");
  SetSlotText(rule.MasterTable, u"Szerzo");
  SetSlotText(rule.MasterIndexSpec, u"Id");
  SetSlotText(rule.IndexSpec, u"SzerzoId");
  rule.InsertAction = 1;
  rule.UpdateAction = 2;
  rule.DeleteAction = 3;
  TQdbRemoteSession::TTableDefinition table;
  table.FileName = u"Konyv";
  table.Level = 6;
  table.Language = u"HUN";
  table.EncryptionMethod = 1;
  table.Capacity = 100;
  // The definition refers to the single objects above and gives a count of 1 for each. They have
  // to stay alive and unchanged until both calls below are done.
  table.Fields = {&field, 1};
  table.Keys = {&key, 1};
  table.Checks = {&check, 1};
  table.Rules = {&rule, 1};
  // Each of the four lists starts with a 16-bit count, here 1, in the order fields, keys, checks,
  // rules. The primary key flag is sent as a 16-bit 1 ahead of the key's name. The two zeros at
  // the end of the field are numbers that were not set above.
  const Message lists = Bytes()
                            .i16(1).i16(1).zt(u"Cim").u8(32).zt(u"").zt(u"HUN").i16(6).i32(80).i16(0).i16(0)
                            .i16(1).i16(1).zt(u"P").zt(u"C")
                            .i16(1).i16(2).zt(u"Chk").zt(u"Ar > 0")
                            .i16(1).zt(u"R").zt(u"Szerzo").zt(u"Id").zt(u"SzerzoId").i16(1).i16(2).i16(3)
                            .b;
  // Creating and restructuring share the lists but not what comes before them. The first sends the
  // session, gives file name and language a length prefix and uses 16 bits for the encryption
  // method. The second sends relation 517, uses zero-ended texts for both and a single byte for
  // the method. A change to one must not be carried over to the other.
  EXPECT_EQ(session->QdbSessCreateTable(table, u"pw"), 0);
  EXPECT_EQ(Sent().back(),
            Request(1031).i16(3).lpw(u"Konyv").i16(6).lpw(u"HUN").i16(1).i32(100).zt(u"pw").raw(lists).b);
  EXPECT_EQ(session->QdbRltnRestructure(261, table, u"k"), 0);
  EXPECT_EQ(Sent().back(),
            Request(2004).i16(517).zt(u"Konyv").i16(6).zt(u"HUN").u8(1).i32(100).zt(u"k").raw(lists).b);
}

TEST_F(QdbRemoteSessionTest, FullTextDefinitionIsSentByFieldAndAnsweredWhole) {
  TQdbFullTextDefinition definition;
  SetSlotText(definition.IndexTable, u"I");
  SetSlotText(definition.Relation, u"R");
  const std::u16string names[] = {u"a", u"b"};  // the whole list on the wire
  ASSERT_TRUE(definition.SetFieldNames(names));
  definition.ContraIndexIsAnsi = true;
  SetSlotText(definition.MaskField, u"M");
  definition.MaxReference = 7;
  definition.WorkStep = 8;
  definition.ScanHtml = true;
  definition.SizeOfRelTable = 9;
  // Stands for the server's answer: a copy of what is sent, with two counters changed. The values
  // 40 and 41 are not in the definition that is passed in, so finding them there afterwards shows
  // that the answer has replaced it.
  TQdbFullTextDefinition answered = definition;
  answered.RecordsRead = 40;
  answered.SizeOfIndexTable = 41;
  Script({{2022, {Final(2022).i16(0).lp(answered.Image()).b}}});
  EXPECT_EQ(session->QdbRltnCreateFullTextIndex(261, definition), 0);
  // After MaxReference 7 and WorkStep 8 come five single bytes, the third of which is ScanHtml,
  // and three 32-bit numbers, the last of which is SizeOfRelTable, 9. The order on the wire is
  // fixed by these positions alone, as nothing names the fields.
  EXPECT_EQ(Sent().back(), Request(2022)
                               .i16(517).zt(u"I").zt(u"R").zt(u"a").zt(u"b").i16(0).zt(u"").zt(u"").u8(1).zt(u"M").i32(7).i32(8)
                               .u8(0).u8(0).u8(1).u8(0).u8(0).i32(0).i32(0).i32(9)
                               .b);
  EXPECT_EQ(definition.Image(), answered.Image());
}

TEST_F(QdbRemoteSessionTest, RecordsAnsweredAsImages) {
  TQdbCheckSpec check;
  // The image in this reply ends after the name and so does not reach the search condition. That
  // field comes out as an empty text, and the call still succeeds.
  Script({{2006, {Final(2006).i16(0).lp(Bytes().i16(2).zt(u"Chk").b).b}}});
  EXPECT_EQ(session->QdbRltnGetCheckSpec(261, 0, check), 0);
  EXPECT_EQ(check.ConstraintType, 2);
  EXPECT_EQ(SlotText(check.Name), u"Chk");
  EXPECT_EQ(SlotText(check.SearchCondition), u"");
  EXPECT_EQ(Sent().back(), Request(2006).i16(517).i16(0).b);

  TQdbDatabaseInfo info;
  Script({{1026, {Final(1026).i16(0).lp(Bytes().i16(1).i16(3).b).b}}});
  EXPECT_EQ(session->QdbSessGetDbInfo(info), 0);
  EXPECT_EQ(info.ManagementLevel, 1);
  EXPECT_EQ(info.EncryptionMethod, 3);

  // Here the image goes the other way: the search is sent as one block whose size is fixed,
  // however short its texts are.
  TQdbFullTextSearch search;
  SetSlotText(search.Expression, u"word");
  search.Mask = 5;
  Script({{3072, {Final(3072).i32(12).b}}});
  EXPECT_EQ(session->QdbTableMarkFullText(519, search, 1), 12);
  EXPECT_EQ(Sent().back(), Request(3072).i16(7).lp(search.Image()).i16(1).b);
  EXPECT_EQ(search.Image().size(), TQdbFullTextSearch::kImageSize);
  // The comparison with search.Image() above would hold even if a field had moved, since both
  // sides are built by the same function. These two checks are what ties the expression to byte
  // 602 and the mask to byte 1634.
  EXPECT_EQ(search.Image()[602], 'w');
  EXPECT_EQ(search.Image()[1634], 5);
}

TEST_F(QdbRemoteSessionTest, ShortTextsAndOutputsRespectTheMaximum) {
  std::u16string names;
  Script({{1006, {Final(1006).i32(2).lpw(u"Konyv").i16(0).b}}});
  // The request asks for at most 3 characters, but the reply holds all five of Konyv, so the cut
  // is made on this side. The result 2 is the number stated by the server and has nothing to do
  // with the cut.
  EXPECT_EQ(session->QdbSessGetTableNames(names, 3), 2);
  EXPECT_EQ(names, u"Kon");
  // A stated count beyond the message's bytes is refused, not followed.
  Script({{1006, {Final(1006).i32(2).i32(1000000).i16(65).b}}});
  // The maximum passed here equals the count stated in the reply, so cutting to the maximum would
  // not shorten it. Only a comparison with the 2 bytes that really follow can stop the read.
  EXPECT_THROW(session->QdbSessGetTableNames(names, 1000000), EQdbCommError);
}

TEST_F(QdbRemoteSessionTest, RecordImagesUseTheServersRecordSize) {
  const std::vector<uint8_t> record = {1, 2, 3, 4, 5, 6};
  // Starts as true, so that the false read from the last byte of the reply can be seen.
  bool exact = true;
  Script({{3085, {Final(3085).i16(4).b}}, {3059, {Final(3059).i32(17).u8(0).b}}});
  EXPECT_EQ(session->QdbTableLocateRec2(519, u"ix", record, 1, exact), 17);
  EXPECT_FALSE(exact);
  const std::vector<Message> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Request(3085).i16(7).b);
  // Of the six bytes in the buffer only four are sent, the size the server has just given. That
  // size is on the wire twice, as a number and as the length prefix of the bytes.
  EXPECT_EQ(sent[1], Request(3059).i16(7).zt(u"ix").i32(4).lp({1, 2, 3, 4}).i16(1).u8(1).b);

  // A buffer smaller than the record is refused before anything is sent for it.
  Script({{3085, {Final(3085).i16(40).b}}});
  EXPECT_EQ(session->QdbTableCreateRelTable(519, record, u"Szerzo"), -103);
  // The total grows from 2 to 3 because the question for the record size was sent; request 3067
  // was not.
  EXPECT_EQ(Sent().size(), 3u);

  std::vector<uint8_t> buffer(3, 0xEE);
  // The request states room for 3 bytes, but the reply holds 5. The two extra bytes are dropped,
  // since copying them would write past the end of the buffer.
  Script({{3086, {Final(3086).i16(0).lp({9, 8, 7, 6, 5}).b}}});
  EXPECT_EQ(session->QdbTableGetRecord(519, buffer), 0);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(Sent().back(), Request(3086).i16(7).i32(3).b);
}

TEST_F(QdbRemoteSessionTest, CallsThatCannotTravelAreRefusedWithoutARequest) {
  const std::vector<uint8_t> shortKey = {1};
  // With 12 bytes in front of the text this request would take 65532 bytes. One character less
  // gives 65530, which is still sent below, so the limit lies between the two.
  const std::u16string longMemo(32760, u'a');  // 65520 bytes
  // The third argument is sent as 16 bits, which hold -32768 to 32767. Cut to that size, 40000
  // would become -25536 and name something else, so both signs are refused with -107.
  EXPECT_EQ(session->QdbTableCreateLinkedTable(519, 261, 40000, u"", u""), -107);
  EXPECT_EQ(session->QdbTableCreateLinkedTable(519, 261, -40000, u"", u""), -107);
  EXPECT_EQ(session->QdbTableSetWideBlob(519, 3, longMemo), -107);
  // These two are static and are given no session, so there is no pipe they could send through.
  EXPECT_EQ(TQdbRemoteSession::QdbTableAddMark(519, 4), -107);
  EXPECT_EQ(TQdbRemoteSession::QdbTableRemoveMark(519, 4), -107);
  // The stated key length is 4 but the key has 1 byte, so filling the request would read past its
  // end. The code is the same -103 that a record buffer gives when it is too small.
  EXPECT_EQ(session->QdbTableSetRange(519, shortKey, shortKey, 4, 1, 1), -103);
  EXPECT_TRUE(Sent().empty());

  const std::u16string memo(32759, u'b');  // 65518 bytes: still one request
  EXPECT_EQ(session->QdbTableSetWideBlob(519, 3, memo), 0);
  ASSERT_EQ(Sent().size(), 1u);
  // In front of the text stand a header of 4 bytes, the table handle, the column number and the
  // 32-bit length: 12 + 65518 = 65530.
  EXPECT_EQ(Sent()[0].size(), 4u + 2 + 2 + 4 + 65518);
}

TEST_F(QdbRemoteSessionTest, BlobsAreWrittenInChunks) {
  // More than two chunks of 32768 bytes and not a multiple of them: 70000 - 65536 leaves 4464 for
  // the third. With the announcement before them and the closing request after them this makes
  // five messages.
  std::vector<uint8_t> blob(70000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(session->QdbTableSetBlob(519, 4, blob), 0);
  std::vector<Message> sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], Request(3503).i16(7).i16(4).i32(70000).b);
  const int starts[] = {0, 32768, 65536};
  const int sizes[] = {32768, 32768, 4464};
  for (int i = 0; i < 3; ++i) {
    const Message chunk(blob.begin() + starts[i], blob.begin() + starts[i] + sizes[i]);
    // A chunk states its offset in the blob and its own length; the total size is sent only in the
    // announcement.
    EXPECT_EQ(sent[1 + i], Request(3504).i16(7).i32(starts[i]).lp(chunk).b);
  }
  EXPECT_EQ(sent[4], Request(3505).i16(7).b);

  // An empty blob sends only its announcement; a refused chunk ends the transfer.
  EXPECT_EQ(session->QdbTableSetBlob(519, 4, {}), 0);
  EXPECT_EQ(Sent().size(), 6u);
  // The closing request is answered with 0 here. The result -55 therefore shows that the error of
  // the chunk is kept and not overwritten by the success that comes after it.
  Script({{3504, {Final(3504).i16(-55).b}}, {3505, {Final(3505).i16(0).b}}});
  EXPECT_EQ(session->QdbTableSetBlob(519, 4, blob), -55);
  sent = Sent();
  EXPECT_EQ(RequestNoOf(sent[sent.size() - 2]), 3504);
  // The transfer opened by request 3503 is closed even after a refusal.
  EXPECT_EQ(RequestNoOf(sent.back()), 3505);
}

TEST_F(QdbRemoteSessionTest, BlobsAreReadInChunksAndChunkResultsCount) {
  // The server answers each chunk with bytes equal to the low byte of their offset / 4096.
  int refuseChunkAt = -1;
  // Script cannot be used here, because the reply depends on the offset and count in the request.
  // The offset to refuse is captured by reference, so setting it later changes the answers of the
  // handler already installed; -1 matches no offset.
  server.SetHandler([&](const Message& request) {
    const int no = RequestNoOf(request);
    if (no != 3501) return std::vector<Message>{Final(no).i16(0).b};
    // The header takes 4 bytes and the table handle 2, so the offset starts at byte 6 and the
    // count at byte 10, low byte first. The upper bytes that are left out are zero for the sizes
    // used here, offsets up to 8192 and counts up to 4096.
    const int32_t offset = request[6] | request[7] << 8 | request[8] << 16;
    const int32_t count = request[10] | request[11] << 8;
    if (offset == refuseChunkAt) return std::vector<Message>{Final(no).i16(-56).b};
    // The data follow the result without a length of their own. The count in the request is what
    // tells the reader how many bytes to expect.
    return std::vector<Message>{Final(no).i16(0).raw(Message(count, static_cast<uint8_t>(offset / 4096))).b};
  });
  std::vector<uint8_t> buffer(10000);
  EXPECT_EQ(session->QdbTablePerformGetBlob(519, buffer), 0);
  EXPECT_EQ(Sent().size(), 4u);  // 4096, 4096, 1808, then the end
  // The last chunk asks only for what is left, 10000 - 8192 = 1808 bytes; a full one would run
  // past the end of the buffer.
  EXPECT_EQ(Sent()[2], Request(3501).i16(7).i32(8192).i32(1808).b);
  // Bytes 4095 and 4096 lie on either side of a chunk border, so 0 and 1 show that both chunks
  // landed at their own offsets. The last byte comes from the third chunk: 8192 / 4096 = 2.
  EXPECT_EQ(buffer[4095], 0);
  EXPECT_EQ(buffer[4096], 1);
  EXPECT_EQ(buffer[9999], 2);

  refuseChunkAt = 4096;
  // The server sends only 0, 1 and 2 here, so a byte that still holds 0xEE was not written.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  EXPECT_EQ(session->QdbTablePerformGetBlob(519, buffer), -56);
  EXPECT_EQ(RequestNoOf(Sent().back()), 3502);
  // The three new requests are a good chunk, the refused one and the closing request. The third
  // chunk is no longer asked for, but the server is still told that the read is over.
  EXPECT_EQ(Sent().size(), 4u + 3);
  EXPECT_EQ(buffer[4096], 0xEE);
}

TEST_F(QdbRemoteSessionTest, WideMemoArrivesInMessagesOfItsOwn) {
  // One request is answered by three messages: the final reply with the size 6, four bare bytes
  // that hold 6 once more, and the memo itself, which is a, b and a zero at two bytes each. The
  // last two have no header and no request number, so only the call that expects them can make
  // sense of them.
  Script({{3051, {Final(3051).i32(6).b, FromHex("06000000"), Bytes().zt(u"ab").b}}});
  std::vector<uint8_t> buffer(4);
  // The result is the full size 6 although the buffer takes just 4 bytes, so a caller can see from
  // it that the memo was longer.
  EXPECT_EQ(session->QdbTableGetWideBlob(519, 2, buffer), 6);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{'a', 0, 'b', 0}));
  EXPECT_EQ(Sent().back(), Request(3051).i16(7).i16(2).i32(4).b);
  EXPECT_EQ(session->QdbTableGetNumFields(519), 0);  // the next call stays in step
}

TEST_F(QdbRemoteSessionTest, ProgressRepliesReachTheCallback) {
  // The callback captures nothing and can reach this list only because it is static. Being static,
  // it also keeps its content when the test runs again in the same process, hence the clear.
  static std::vector<int32_t> seen;
  seen.clear();
  // A progress reply starts with 4 and the number of its request, followed by the two values for
  // the callback, 5 done of 10. The final reply comes after it and supplies the call's result.
  Script({{2024, {Bytes().i16(4).i16(2024).i32(5).i32(10).b, Final(2024).i16(0).b}}});
  EXPECT_EQ(session->QdbRltnRefreshFullTextIndex(261, u"ft", [](int32_t done, int32_t total) -> int16_t {
    seen.push_back(done);
    seen.push_back(total);
    return 0;
  }), 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 10}));
  // A progress reply to a request that expects none is out of step.
  Script({{2028, {Bytes().i16(4).i16(2028).i32(1).i32(2).b}}});
  // The result is -108 and not the -106 of a timeout: the call ends on the unexpected message
  // itself and does not go on waiting for a final reply, which this script never sends.
  EXPECT_EQ(session->QdbRltnClose(261), -108);
}

TEST_F(QdbRemoteSessionTest, TimeoutAndMismatchLeaveOutputsAndTheNextCallInStep) {
  std::u16string name = u"unchanged";
  server.SetHandler([](const Message&) { return std::vector<Message>{}; });
  {
    SleepAdvancedClock clock;
    // The replaced clock holds only for this block. The call inside waits out its whole limit in
    // Sleep calls that take no real time, and the calls after the block use the real clock again.
    os::ScopedTimeSource scoped(clock);
    EXPECT_EQ(session->QdbTableGetFieldName(519, 1, name, 40), -106);
  }
  EXPECT_EQ(name, u"unchanged");
  // The two requests are the opening and the one just left unanswered. The late answer may go out
  // only once the server has received both.
  server.WaitForRequests(2);
  // This answer carries the same number, 3045, as the next call, so the number alone cannot tell
  // them apart. The next call has to discard it to arrive at Cim.
  server.Send(Final(3045).i16(0).zt(u"late").b);  // the late answer
  Script({{3045, {Final(3045).i16(0).zt(u"Cim").b}}});
  EXPECT_EQ(session->QdbTableGetFieldName(519, 1, name, 40), 0);
  EXPECT_EQ(name, u"Cim");

  // A reply of another request, or a progress reply where none is expected, ends the call with
  // -108; the call's own reply, coming after it, is not taken for the next call's answer.
  const Message progress = Bytes().i16(4).i16(3045).i32(1).i32(2).b;
  for (const Message& first : {Final(3046).i16(0).zt(u"other").b, progress}) {
    name = u"unchanged";
    // The second message has the right number and comes after the call has already failed. If it
    // stayed in the pipe, the next call would accept it and set name to own.
    Script({{3045, {first, Final(3045).i16(0).zt(u"own").b}}});
    EXPECT_EQ(session->QdbTableGetFieldName(519, 1, name, 40), -108);
    EXPECT_EQ(name, u"unchanged");
    Script({{3045, {Final(3045).i16(0).zt(u"Cim").b}}});
    EXPECT_EQ(session->QdbTableGetFieldName(519, 1, name, 40), 0);
    EXPECT_EQ(name, u"Cim");
  }
}

// A final reply too short for its fields ends its call with the error; the raw messages it
// announced are not waited for by the next calls, which answer at once.
TEST_F(QdbRemoteSessionTest, AReplyTooShortToReadLeavesTheNextCallInStep) {
  std::vector<uint8_t> buffer(4);
  // Without the raw messages, a client that waited for them would stall until its time limit. With
  // them, a client that forgot about them would take them for the answers to the next calls. The
  // two rounds cover both mistakes.
  for (const bool rawSent : {false, true}) {
    SCOPED_TRACE(rawSent);
    std::vector<Message> replies{Bytes().i16(2).i16(3051).i16(6).b};  // result cut to 2 bytes
    if (rawSent) replies.insert(replies.end(), {FromHex("06000000"), Bytes().zt(u"ab").b});
    Script({{3051, replies}, {3014, {Final(3014).i16(5).b}}});
    EXPECT_THROW(session->QdbTableGetWideBlob(519, 2, buffer), EQdbCommError);
    // The clock is not replaced in this test, so real time is measured. Five seconds for both
    // calls together is the bound that exposes a wait for messages that do not come.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session->QdbTableGetNumFields(519), 5);
    // Two messages may have been left over, so a right answer to the first call does not yet prove
    // that the second one is in step.
    EXPECT_EQ(session->QdbTableGetNumFields(519), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST_F(QdbRemoteSessionTest, ServerSettingsRaiseTheirTexts) {
  Script({{6, {Final(6).i16(-1).b}}, {7, {Final(7).i16(-1).b}}, {10, {Final(10).lpw(u"books").b}}});
  // The text of the exception has to be compared as well, so the call is caught by hand.
  // ADD_FAILURE is reached only if nothing was thrown.
  try {
    session->GetLogLevel();
    ADD_FAILURE();
  } catch (const EQdbCommError& e) {
    EXPECT_EQ(e.Message(), u"QarnuDB error");
  }
  try {
    session->SetLogLevel(9);
    ADD_FAILURE();
  } catch (const EQdbCommError& e) {
    // The server's answer is the same -1 as for reading the level, but setting it gives a text of
    // its own that points at the value passed in.
    EXPECT_EQ(e.Message(), u"Cannot define log level - value is invalid.");
  }
  EXPECT_EQ(session->GetDatabaseNames(), u"books");
  session->Uninitialize();
  // After the session is closed the two getters behave differently: this one gives an empty text,
  // while GetHomeDirectory throws. An empty list of names therefore does not show whether the
  // session is open.
  EXPECT_EQ(session->GetDatabaseNames(), u"");
  EXPECT_THROW(session->GetHomeDirectory(), EQdbCommError);
}

}  // namespace
