/*
 * Checks how the flat interface sorts handles into local, remote and invalid, and what a call then
 * does with each kind. A fixture puts a remote session on a scripted pipe server beside the local
 * session, so one process can see both paths. Local calls are judged by their codes and by the
 * last error kept in the session's services, remote ones by the exact request that arrived and the
 * reply handed back. Refused calls are judged by the request count staying the same. Because the
 * session, cursor and statement lists are shared by what a test does, each test builds on the
 * handles its earlier steps took or freed.
 */
#include "engine/catalog/api/QdbEngHandles.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngStatement.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/remote/QdbNPipeComm.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/FakePipeServer.h"
#include "testing/PipeMessages.h"
#include "testing/QdbInterfaceDoubles.h"

namespace {

using testing_support::Final;
using testing_support::InterfaceFixture;
using testing_support::Request;
using testing_support::RequestNoOf;
using Message = testing_support::FakePipeServer::Message;

// A session that is neither local nor remote.
class OtherSession : public TQdbSession {
public:
  // The overrides are only enough to make the class concrete; what matters is that the object can
  // occupy a session slot without being usable through GetLocalSession or GetRemoteSession.
  bool GetIsOpen() override { return false; }
  TQdbInterfaceResult Initialize(int16_t) override { return TQdbInterfaceResult::Success(); }
  void Uninitialize() override {}
};

// A remote session on a fake server (server session 3) next to the local session of the
// fixture; every request is answered by the replies scripted for its number, else by a
// final reply of zeros (result 0, empty texts and records).
class QdbEngHandlesTest : public InterfaceFixture {
protected:
  // The order matters: the base fixture sets up first, then the server gets its replies, and only
  // then is the remote session initialized, because Initialize already exchanges a message with
  // the server.
  void SetUp() override {
    InterfaceFixture::SetUp();
    Script({});
    // The session list takes ownership of the session and answers its slot handle. The part of the
    // name after the @ is the fake server's name, which leads the session to this server.
    remoteHdl = SessionList().AddSession(
        std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName())));
    // Initialize answers the server's own session number, 3 from the scripted reply to request 1.
    // That number is independent of remoteHdl, which names the slot in this process and is what
    // handles are built from.
    ASSERT_EQ(GetSessionByHandle(remoteHdl)->Initialize(remoteHdl), TQdbInterfaceResult::Success(3));
  }
  // The remote session goes first, while the fixture it was added to is still up. The server is a
  // member, so it outlives this method and is still there while the session is being deleted.
  void TearDown() override {
    SessionList().DeleteSession(remoteHdl);
    InterfaceFixture::TearDown();
  }
  // Replaces the whole set of scripted replies: a second call in a test forgets the replies of the
  // first. Requests without a reply of their own fall back to the zero reply.
  void Script(std::map<int, Message> replies) {
    // try_emplace adds the reply to request 1 only if the test gave none, so a test can script its
    // own without losing it here.
    replies.try_emplace(1, Final(1).i16(3).b);
    // The handler keeps its own copy of the map, since it runs on later requests, after the
    // parameter of this method is gone.
    server.SetHandler([replies](const Message& request) {
      // The fallback reply repeats the number of the request it answers. A reply under another
      // number would make the call fail with -108 instead of giving a zero result.
      const int no = RequestNoOf(request);
      const auto found = replies.find(no);
      return std::vector<Message>{found != replies.end() ? found->second : Final(no).raw(Message(64, 0)).b};
    });
  }
  // Needs at least one request on record, which the Initialize in SetUp provides. It gives the
  // latest request whoever caused it, so a test that expects nothing to be sent must compare
  // request counts instead.
  Message LastRequest() { return server.Requests().back(); }

  // Declared in the fixture so that its lifetime covers SetUp, the test body and TearDown, the
  // whole time the remote session may talk to it.
  testing_support::FakePipeServer server;
  int16_t remoteHdl = 0;
};

TEST_F(QdbEngHandlesTest, SessionsAreLocalRemoteOrInvalid) {
  EXPECT_EQ(GetSessionHandleKind(sessHdl), hkLocal);
  EXPECT_EQ(GetSessionHandleKind(remoteHdl), hkRemote);
  // A registered session is not enough to make a handle valid: the slot is filled here, yet the
  // kind must be hkInvalid because the session is of neither sort.
  const int16_t other = SessionList().AddSession(std::make_unique<OtherSession>());
  EXPECT_EQ(GetSessionHandleKind(other), hkInvalid);
  // Deleted before the loop below, so that the same number is tried once more, now as a handle
  // whose slot has been freed.
  SessionList().DeleteSession(other);
  // The values cover both ends of the range 1 to 100: 0 and -1 lie below it, 101 is the first
  // above it, and 30000 is far outside and must not be used as a slot index.
  for (int16_t handle : {int16_t(0), int16_t(-1), other, int16_t(101), int16_t(30000)})
    EXPECT_EQ(GetSessionHandleKind(handle), hkInvalid) << handle;
}

TEST_F(QdbEngHandlesTest, AtMostOneHundredSessions) {
  std::vector<int16_t> added;
  // Fills the list until AddSession answers a handle that is not positive. The sessions of the
  // fixture hold slots already, so fewer than kMaxSessions are added here, and Count covers both.
  for (int16_t handle = SessionList().AddSession(std::make_unique<OtherSession>()); handle > 0;
       handle = SessionList().AddSession(std::make_unique<OtherSession>()))
    added.push_back(handle);
  EXPECT_EQ(SessionList().Count(), TSessionList::kMaxSessions);
  for (int16_t handle : added) {
    // The bound keeps derived handles within int16_t. Session 100 gives relation handles up to 99
    // x 256 + 254 = 25598 and table handles up to 100 x 256 + 255 = 25855, while a session 128
    // would give 128 x 256 = 32768, one more than the type holds.
    EXPECT_LE(handle, 100);
    // Gives the slot back; only the handles collected here are deleted, so the sessions of the
    // fixture stay for TearDown.
    SessionList().DeleteSession(handle);
  }
}

TEST_F(QdbEngHandlesTest, RelationHandlesCarryTheirSessionInTheHighByte) {
  const int16_t books = BooksHdl();
  // In session 1 the handle equals the relation index; in session 2 an index of 3 gives 1 x 256 +
  // 3 = 259. GetRelationSessionHandle turns this back into 259 div 256 + 1 = 2.
  EXPECT_EQ(books, (sessHdl - 1) * 256 + Bench().books);
  EXPECT_EQ(GetRelationSessionHandle(books), sessHdl);
  EXPECT_EQ(GetRelationHandleKind(books), hkLocal);
  // An index of the session without a relation, and the session's handle of index 0.
  EXPECT_EQ(GetRelationHandleKind(int16_t(books + 50)), hkInvalid);
  // Relation indexes start at 1, so a handle with a low byte of 0 names no relation even though
  // its session exists.
  EXPECT_EQ(GetRelationHandleKind(int16_t((sessHdl - 1) * 256)), hkInvalid);
  // Any index of a remote session is the server's to judge.
  EXPECT_EQ(GetRelationHandleKind(int16_t((remoteHdl - 1) * 256 + 9)), hkRemote);
  // 99 x 256 + 1 = 25345 is well formed and names session 100, but no session is registered there,
  // so the handle is invalid rather than remote.
  EXPECT_EQ(GetRelationHandleKind(int16_t(99 * 256 + 1)), hkInvalid);
  // A negative handle must be turned away before it is split into session and index.
  EXPECT_EQ(GetRelationHandleKind(-5), hkInvalid);
}

TEST_F(QdbEngHandlesTest, TableHandlesAreCursorsBelow256AndRemoteOnlyForRemoteSessions) {
  const int16_t table = QdbTableCreate(BooksHdl(), u"grid");
  // Stops the test when the cursor could not be created: the checks below would otherwise run on
  // an error code instead of a handle.
  ASSERT_GT(table, 0);
  ASSERT_LE(table, 255);
  EXPECT_EQ(GetTableHandleKind(table), hkLocal);
  EXPECT_EQ(GetTableSessionHandle(table), sessHdl);
  // Table handles use the session handle itself as their high part, relation handles the session
  // handle less 1. With remoteHdl 2, cursor 7 is 2 x 256 + 7 = 519, whereas relation 7 would be
  // 263. No cursor 7 was opened: the kind follows from the session alone, and the server judges
  // the rest.
  EXPECT_EQ(GetTableHandleKind(int16_t(remoteHdl * 256 + 7)), hkRemote);
  EXPECT_EQ(GetTableSessionHandle(int16_t(remoteHdl * 256 + 7)), remoteHdl);
  // A handle from 256 whose session is local names nothing.
  EXPECT_EQ(GetTableHandleKind(int16_t(sessHdl * 256 + 44)), hkInvalid);
  // The classification must also hold in the call itself: QdbTableFirst answers -101 instead of
  // taking the low byte, 44, for a local cursor.
  EXPECT_EQ(QdbTableFirst(int16_t(sessHdl * 256 + 44)), -101);
  // Deleting the cursor frees its number, so the same handle that was local a moment ago must now
  // be invalid, both when classified and when used.
  EXPECT_EQ(QdbTableDelete(table), 0);
  EXPECT_EQ(GetTableHandleKind(table), hkInvalid);
  EXPECT_EQ(QdbTableFirst(table), -101);
}

TEST_F(QdbEngHandlesTest, StatementHandlesFromAFullListAndStrayRemoteNumbers) {
  // Also takes the first slot of the statement list, on which the counting further down relies.
  const int16_t first = QdbSessCreateStatement(sessHdl);
  ASSERT_GT(first, 0);
  EXPECT_EQ(GetStatementHandleKind(first), hkLocal);
  EXPECT_EQ(GetStatementSessionHandle(first), sessHdl);
  // A statement handle of 300 on a local session is no statement (and never reaches a
  // session that does not serve it).
  EXPECT_EQ(GetStatementHandleKind(int16_t(sessHdl * 256 + 44)), hkInvalid);
  // The call must agree with the classification and answer -104. With session 1 the handle is 1 x
  // 256 + 44 = 300, the number named above.
  EXPECT_EQ(QdbStmtExecute(int16_t(sessHdl * 256 + 44)), -104);
  EXPECT_EQ(GetStatementHandleKind(int16_t(remoteHdl * 256 + 2)), hkRemote);
  // Session 40 is not registered, so 40 x 256 + 2 = 10242 is invalid, although a handle of the
  // same form is remote when its session is.
  EXPECT_EQ(GetStatementHandleKind(int16_t(40 * 256 + 2)), hkInvalid);

  // The 256th local statement is refused: handles from 256 are remote ones.
  std::vector<int16_t> handles{first};
  // Together with the first one, these 254 statements fill the list. The last handle must be 255,
  // which holds only if numbers are handed out upwards from 1 without gaps.
  for (int i = 1; i < 255; ++i) handles.push_back(QdbSessCreateStatement(sessHdl));
  EXPECT_EQ(handles.back(), 255);
  // A full list gives -2, not an invalid-handle code: the session handle is good, but there is no
  // number below 256 left.
  EXPECT_EQ(QdbSessCreateStatement(sessHdl), -2);
  // A freed slot is taken again.
  EXPECT_EQ(QdbStmtDelete(40), 0);
  EXPECT_EQ(QdbStmtExecute(40), -104);
  // The other 254 numbers are still in use, so 40 is the only one the new statement can get. A
  // holder of the old handle 40 would from now on reach this new statement.
  EXPECT_EQ(QdbSessCreateStatement(sessHdl), 40);
}

TEST_F(QdbEngHandlesTest, InvalidHandlesGiveTheCodeOfTheirCall) {
  // Slot 77 holds no session here, and badRelation is built on it: 76 x 256 + 3 = 19459, a
  // well-formed relation handle whose session does not exist.
  const int16_t freeSession = 77;
  const int16_t badRelation = int16_t((freeSession - 1) * 256 + 3);
  std::u16string text;
  TQdbTableInfo info;
  // One call with a handle that must be refused, and the code expected from it. The calls are
  // wrapped in functions so that they run inside the loop, where a failure can be reported under
  // its name.
  struct Case {
    const char* call;
    std::function<int32_t()> run;
    int32_t code;
  };
  // The code belongs to the call, not to the kind of handle: the same badRelation answers -17,
  // -101 or -105 depending on the call. The change procedure is the odd row: its table handle is a
  // valid remote one, yet the call answers -101 because it is for local cursors only.
  const Case cases[] = {
      {"session", [&] { return QdbSessCreateStatement(freeSession); }, -105},
      {"relation", [&] { return QdbRltnGetName(badRelation, text, 10, 0); }, -17},
      {"base table relation", [&] { return QdbRltnGetTableInfo(badRelation, info); }, -17},
      {"record count", [&] { return QdbRltnRecordCount(badRelation); }, -101},
      {"master link", [&] { return QdbRltnGetMasterLink(badRelation, badRelation, text, text, 9, 9); }, -105},
      {"full-text deletion", [&] { return QdbRltnDeleteFulltextIndex(badRelation, u"ft"); }, -105},
      {"edit locks", [&] { return QdbRltnActivateEditLocks(badRelation, 1); }, -105},
      {"table create", [&] { return QdbTableCreate(badRelation, u"x"); }, -17},
      {"table", [&] { return QdbTableGetRowCount(200); }, -101},
      {"change procedure of a remote table", [&] { return QdbTableSetChangeProc(int16_t(remoteHdl * 256 + 1), {}); },
       -101},
      {"statement", [&] { return QdbStmtPrepare(9, 0); }, -104},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.code) << c.call;
  // The name and master link calls were given this text to fill, and a refused call must leave it
  // alone.
  EXPECT_TRUE(text.empty());
}

TEST_F(QdbEngHandlesTest, RemoteHandlesAreForwardedToTheirSession) {
  const int16_t table = int16_t(remoteHdl * 256 + 7);
  // The reply carries 1 as a 32-bit number, and QdbTableFirst must hand it on as it is: a remote
  // answer already is the interface's number and gets no further conversion.
  Script({{3019, Final(3019).i32(1).b}});
  EXPECT_EQ(QdbTableFirst(table), 1);
  // The server is sent 7, its own cursor number, without the session part. With remoteHdl 2 the
  // handle is 519, and 519 - 2 x 256 = 7.
  EXPECT_EQ(LastRequest(), Request(3019).i16(7).b);

  const int16_t relation = int16_t((remoteHdl - 1) * 256 + 5);
  Script({{2000, Final(2000).i16(0).lpw(u"Konyv").b}});
  std::u16string name;
  // The server replies with five characters although the request asked for three, so the limit
  // must be applied on this side too: Konyv arrives as Kon.
  EXPECT_EQ(QdbRltnGetName(relation, name, 3, 0), 0);
  EXPECT_EQ(name, u"Kon");
  // After the request number come the relation's index without its session part, the length limit
  // 3 and the last argument 0, in the order of the call.
  EXPECT_EQ(LastRequest(), Request(2000).i16(5).i16(3).i16(0).b);

  Script({{4004, Final(4004).i16(-59).b}});
  // An error code from the server reaches the caller unchanged, like a good result.
  EXPECT_EQ(QdbStmtSetSqlText(int16_t(remoteHdl * 256 + 2), u"SELEKT"), -59);
  EXPECT_EQ(LastRequest(), Request(4004).i16(2).lpw(u"SELEKT").b);

  // Calls a server cannot serve answer without a request.
  const size_t sent = server.Requests().size();
  // The handle is valid and its session is remote, so the answer is -107 and not the
  // invalid-handle code -101.
  EXPECT_EQ(QdbTableAddMark(table, 4), -107);
  EXPECT_EQ(QdbRltnRecalcAutoInc(relation), -107);
  EXPECT_EQ(server.Requests().size(), sent);
}

// Every call of the interface, on an invalid handle of its family and on a remote one.
enum THandleFamily { hfSession, hfRelation, hfTable, hfStatement };

// One row of the table below. Each row is run first on an invalid handle and then, unless request
// is negative, on a remote one.
struct InterfaceCall {
  const char* name;
  // Used as an index into the arrays of invalid and remote handles, so the order of the
  // enumerators and of those arrays must stay the same.
  THandleFamily family;
  // Returns 32 bits so that calls with 16-bit codes and calls with 32-bit counts fit in one table;
  // negative codes keep their value when widened.
  std::function<int32_t(int16_t)> call;
  int32_t invalidCode;
  // The request the remote session sends; 0 for a call answered without one (by Unsent),
  // -1 for a call not run on the remote session here.
  int request;
  // Read only when request is 0. It is the code the call gives on its own, such as -107 for one
  // that a remote session does not serve, or 0 for one that has nothing to do there.
  int32_t unsent = 0;
};

TEST_F(QdbEngHandlesTest, EveryCallAnswersItsInvalidHandleCodeAndSendsItsRemoteRequest) {
  // The variables below are captured by reference and shared by the rows, so a row may find what
  // an earlier one left in them. Only results and requests are compared, not these contents.
  std::u16string text, other;
  std::string tokens;
  int16_t code = 0;
  int32_t row = 0, col = 0;
  bool exact = false;
  uint16_t blobType = 0;
  TQdbTableInfo info;
  TQdbDatabaseInfo dbInfo;
  TQdbNetParams net;
  net.ServerTimeout = 30000;
  TQdbCheckSpec check;
  TQdbIntegrityRuleSpec rule;
  TQdbFullTextIndexSpec fullText;
  TQdbFullTextDefinition definition;
  TQdbFullTextSearch search;
  TQdbFieldSpec field;
  // The record is 64 bytes because the calls that read and write records are given the size 64,
  // and the buffer must be at least that long.
  std::vector<uint8_t> record(64), usage(64);
  // Serves two purposes: it is the remote handle of the relation family, and the second argument
  // of the check table row, whose first handle alone varies.
  const int16_t remoteRelation = int16_t((remoteHdl - 1) * 256 + 5);
  // Deleting the session is marked -1, since doing it would take away the remote session the later
  // rows need. Rows that take two handles of one family pass the same one twice: a second cursor
  // from another session would be refused before anything is sent. In the real index name row the
  // request is 0 and the final -1 is the expected answer, not the marker.
  const InterfaceCall calls[] = {
      // sessions
      {"delete session", hfSession, [&](int16_t h) { return QdbSessDelete(h); }, -105, -1},
      {"open database", hfSession, [&](int16_t h) { return QdbSessOpenDb(h, u"books@srv", u"", u"", 0, 0); }, -105, 1001},
      {"close database", hfSession, [&](int16_t h) { return QdbSessCloseDb(h); }, -105, 1002},
      {"create database", hfSession, [&](int16_t h) { return QdbSessCreateDatabase(h, 0, u"db", 0, 0, u""); }, -105, 1000},
      {"delete database", hfSession, [&](int16_t h) { return QdbSessDeleteDatabase(h, u"db", u""); }, -105, 1025},
      {"backup", hfSession, [&](int16_t h) { return QdbSessBackupDatabase(h, 0, u"/b"); }, -105, 1057},
      {"compress", hfSession, [&](int16_t h) { return QdbSessCompressDatabase(h); }, -105, 1024},
      {"single file", hfSession, [&](int16_t h) { return QdbSessIsSingleFile(h); }, -105, 1004},
      {"database information", hfSession, [&](int16_t h) { return QdbSessGetDbInfo(h, dbInfo); }, -105, 1026},
      {"begin transaction", hfSession, [&](int16_t h) { return QdbSessBeginTransaction(h); }, -105, 1015},
      {"end transaction", hfSession, [&](int16_t h) { return QdbSessEndTransaction(h); }, -105, 1017},
      {"cancel transaction", hfSession, [&](int16_t h) { return QdbSessCancelTransaction(h); }, -105, 1016},
      {"isolation level", hfSession, [&](int16_t h) { return QdbSessGetIsolationLevel(h); }, -105, 0, -107},
      {"open table", hfSession, [&](int16_t h) { return QdbSessOpenTable(h, u"t", u"", 15, 0, 0); }, -105, 1011},
      {"find relation", hfSession, [&](int16_t h) { return QdbSessFindRltnHdl(h, u"t"); }, -105, 1040},
      {"add table", hfSession, [&](int16_t h) { return QdbSessAddTable(h, u"/t"); }, -105, 1018},
      {"create table", hfSession, [&](int16_t h) { return QdbSessCreateTable(h, info, u"", {&field, 1}, {}, {}, {}); },
       -105, 1031},
      {"delete table", hfSession, [&](int16_t h) { return QdbSessDeleteTable(h, u"t", u""); }, -105, 1021},
      {"remove table", hfSession, [&](int16_t h) { return QdbSessRemoveTable(h, u"t"); }, -105, 1028},
      {"rename table", hfSession, [&](int16_t h) { return QdbSessRenameTable(h, u"t", u"u", u""); }, -105, 1012},
      {"table exists", hfSession, [&](int16_t h) { return QdbSessExistsTable(h, u"t"); }, -105, 1022},
      {"table names", hfSession, [&](int16_t h) { return QdbSessGetTableNames(h, text, 10); }, -105, 1006},
      {"check table", hfSession, [&](int16_t h) { return QdbSessCheckTable(h, remoteRelation, nullptr); }, -105, 1023},
      {"close unneeded tables", hfSession, [&](int16_t h) { return QdbSessCloseUnneededTables(h); }, -105, 1020},
      {"register modifications", hfSession, [&](int16_t h) { return QdbSessRegisterModifications(h); }, -105, 0, 0},
      {"settings", hfSession, [&](int16_t h) { return QdbSessSetSettings(h, 0, 0, 0, 0); }, -105, 1041},
      {"system settings", hfSession, [&](int16_t h) { return QdbSessSetSystemSettings(h, 8192, 1024); }, -105, 1013},
      {"log level", hfSession, [&](int16_t h) { return QdbSessSetLogLevel(h, 2); }, -105, 0, 0},
      {"password callback", hfSession, [&](int16_t h) { return QdbSessSetPasswordCallback(h, nullptr); }, -105, 0, 0},
      {"network parameters", hfSession, [&](int16_t h) { return QdbSessSetNetParams(h, net); }, -105, 1039},
      {"default network parameters", hfSession, [&](int16_t h) { return QdbSessGetDefaultNetParams(h, net); }, -105, 1055},
      {"last error", hfSession, [&](int16_t h) { return QdbSessGetLastError(h, code, text, 10); }, -105, 1009},
      {"last error position", hfSession, [&](int16_t h) { return QdbSessGetLastErrorPos(h, text, 10); }, -105, 1010},
      {"tokenize", hfSession, [&](int16_t h) { return QdbSessTokenize(h, 1, {}, tokens, u"1", 100); }, -105, 1050},
      {"tokenize selection", hfSession, [&](int16_t h) { return QdbSessTokenizeSelection(h, {}, 1, tokens, u"a", 100); },
       -105, 1030},
      {"create statement", hfSession, [&](int16_t h) { return QdbSessCreateStatement(h); }, -105, 1042},
      // relations
      {"relation name", hfRelation, [&](int16_t h) { return QdbRltnGetName(h, text, 10, 0); }, -17, 2000},
      {"table information", hfRelation, [&](int16_t h) { return QdbRltnGetTableInfo(h, info); }, -17, 2015},
      {"record count", hfRelation, [&](int16_t h) { return QdbRltnRecordCount(h); }, -101, 2025},
      {"index names", hfRelation, [&](int16_t h) { return QdbRltnGetIndexNames(h, text, 10); }, -17, 2009},
      {"index description", hfRelation, [&](int16_t h) { return QdbRltnGetIndexDesc(h, u"ix", text, 10, 1, 0); }, -17, 2011},
      {"real index name", hfRelation, [&](int16_t h) { return QdbRltnGetRealIndexName(h, u"ix", text, 10); }, -17, 0, -1},
      {"check count", hfRelation, [&](int16_t h) { return QdbRltnGetCheckCount(h); }, -17, 2005},
      {"check", hfRelation, [&](int16_t h) { return QdbRltnGetCheckSpec(h, 0, check); }, -17, 2006},
      {"rule count", hfRelation, [&](int16_t h) { return QdbRltnGetIntegrityRuleCount(h); }, -17, 2017},
      {"rule", hfRelation, [&](int16_t h) { return QdbRltnGetIntegrityRuleSpec(h, 1, rule); }, -17, 2018},
      {"full-text index count", hfRelation, [&](int16_t h) { return QdbRltnGetFullTextIndexCount(h); }, -17, 2007},
      {"full-text index", hfRelation, [&](int16_t h) { return QdbRltnGetFulltextIndexSpec(h, 1, fullText); }, -17, 2008},
      {"full-text index names", hfRelation, [&](int16_t h) { return QdbRltnFullTextIndexGetIndexNames(h, text, 10); },
       -17, 2010},
      {"relation names of an index", hfRelation,
       [&](int16_t h) { return QdbRltnFullTextIndexGetRelationNames(h, h, text, 10); }, -17, 2026},
      {"relation table name", hfRelation, [&](int16_t h) { return QdbRltnGetRelationTableName(h, u"c", text, 10); }, -17,
       2030},
      {"parent relation", hfRelation, [&](int16_t h) { return QdbRltnGetParentRltn(h, text, other, 10, 10); }, -17, 2001},
      {"master link", hfRelation, [&](int16_t h) { return QdbRltnGetMasterLink(h, h, text, other, 10, 10); }, -105, 2019},
      {"create index", hfRelation, [&](int16_t h) { return QdbRltnCreateIndex(h, u"ix", u"a", 0, 0, nullptr); }, -17, 2012},
      {"delete index", hfRelation, [&](int16_t h) { return QdbRltnDeleteIndex(h, u"ix"); }, -17, 2013},
      {"refresh index", hfRelation, [&](int16_t h) { return QdbRltnRefreshIndex(h, u"ix", nullptr); }, -17, 2020},
      {"record ids recalculated", hfRelation, [&](int16_t h) { return QdbRltnRecalcAutoInc(h); }, -17, 0, -107},
      {"delete full-text index", hfRelation, [&](int16_t h) { return QdbRltnDeleteFulltextIndex(h, u"ft"); }, -105, 2016},
      {"full-text index in a column", hfRelation,
       [&](int16_t h) { return QdbRltnCreateFullTextIndex(h, definition, nullptr); }, -17, 2022},
      {"full-text index", hfRelation,
       [&](int16_t h) { return QdbRltnCreateFullTextIndex2(h, u"ft", u"a", u"d", u" ", nullptr, 0); }, -17, 2023},
      {"refresh full-text index", hfRelation,
       [&](int16_t h) { return QdbRltnRefreshFullTextIndex(h, u"ft", nullptr, 0); }, -17, 2024},
      {"edit locks", hfRelation, [&](int16_t h) { return QdbRltnActivateEditLocks(h, 1); }, -105, 2033},
      {"restructure", hfRelation,
       [&](int16_t h) { return QdbRltnRestructure(h, info, u"", {&field, 1}, {}, {}, {}, nullptr); }, -17, 2004},
      {"close relation", hfRelation, [&](int16_t h) { return QdbRltnClose(h); }, -17, 2028},
      {"cursor on a relation", hfRelation, [&](int16_t h) { return QdbTableCreate(h, u"grid"); }, -17, 3000},
      // cursors
      {"delete cursor", hfTable, [&](int16_t h) { return QdbTableDelete(h); }, -101, 3001},
      {"relation table cursor", hfTable, [&](int16_t h) { return QdbTableCreateRelTable(h, record, u"c"); }, -101, 3067},
      {"refresh", hfTable, [&](int16_t h) { return QdbTableRefresh(h, 0); }, -101, 3117},
      {"change procedure", hfTable, [&](int16_t h) { return QdbTableSetChangeProc(h, {}); }, -101, 0, -101},
      {"first", hfTable, [&](int16_t h) { return QdbTableFirst(h); }, -101, 3019},
      {"last", hfTable, [&](int16_t h) { return QdbTableLast(h); }, -101, 3020},
      {"move by", hfTable, [&](int16_t h) { return QdbTableMoveBy(h, 1); }, -101, 3021},
      {"record number", hfTable, [&](int16_t h) { return QdbTableGetRecNo(h); }, -101, 3022},
      {"go to record", hfTable, [&](int16_t h) { return QdbTableSetRecNo(h, 1); }, -101, 3024},
      {"sequence number", hfTable, [&](int16_t h) { return QdbTableGetSequenceNo(h); }, -101, 3110},
      {"set sequence number", hfTable, [&](int16_t h) { return QdbTableSetSequenceNo(h, 1); }, -101, 3111},
      {"is sequenced", hfTable, [&](int16_t h) { return QdbTableIsSequenced(h); }, -101, 3098},
      {"row count", hfTable, [&](int16_t h) { return QdbTableGetRowCount(h); }, -101, 3015},
      {"locate by key", hfTable, [&](int16_t h) { return QdbTableLocateRec2(h, u"ix", record, 1, exact); }, -101, 3059},
      {"locate by condition", hfTable, [&](int16_t h) { return QdbTableLocateRec3(h, u"a=1", 0); }, -101, 3118},
      {"compare bookmarks", hfTable, [&](int16_t h) { return QdbTableCompareBookmarks(h, u"", 1, 2); }, -101, 3033},
      {"get record", hfTable, [&](int16_t h) { return QdbTableGetRecord(h, record, 64); }, -101, 3086},
      {"set record", hfTable, [&](int16_t h) { return QdbTableSetRecord(h, record, 64); }, -101, 3088},
      {"record size", hfTable, [&](int16_t h) { return QdbTableGetRecordSize(h); }, -101, 3085},
      {"column count", hfTable, [&](int16_t h) { return QdbTableGetNumFields(h); }, -101, 3014},
      {"column", hfTable, [&](int16_t h) { return QdbTableGetFieldSpec(h, 1, field); }, -101, 3025},
      {"data type", hfTable, [&](int16_t h) { return QdbTableGetDataType(h, 1); }, -101, 3094},
      {"enumeration value", hfTable, [&](int16_t h) { return QdbTableGetEnumValue(h, 1, u"a"); }, -101, 3090},
      {"column number", hfTable, [&](int16_t h) { return QdbTableGetFieldNo(h, u"a"); }, -101, 3066},
      {"record id", hfTable, [&](int16_t h) { return QdbTableGetAutoNo(h); }, -101, 3054},
      {"set record id", hfTable, [&](int16_t h) { return QdbTableSetAutoNo(h, 1); }, -101, 3096},
      {"next record id", hfTable, [&](int16_t h) { return QdbTableSetNextRecordId(h, 1, 1); }, -101, 3074},
      {"link information", hfTable, [&](int16_t h) { return QdbTableGetLinkInfo1(h, 1, 1, text, 10); }, -101, 3116},
      {"linked record id", hfTable, [&](int16_t h) { return QdbTableFindLinkedRecordId(h, 1, u"a", code); }, -101, 3009},
      {"relation of the cursor", hfTable, [&](int16_t h) { return QdbTableGetRltnHdl(h); }, -101, 3052},
      {"relation level", hfTable, [&](int16_t h) { return QdbTableGetRltnVersion(h); }, -101, 3115},
      {"relation name of the cursor", hfTable, [&](int16_t h) { return QdbTableGetRltnName(h, text, 10, 0); }, -101, 3064},
      {"access", hfTable, [&](int16_t h) { return QdbTableGetAccess(h, text, 10); }, -101, 3010},
      {"can modify", hfTable, [&](int16_t h) { return QdbTableCanModify(h); }, -101, 3093},
      {"usage", hfTable, [&](int16_t h) { return QdbTableGetUsage(h, usage); }, -101, 3060},
      {"append", hfTable, [&](int16_t h) { return QdbTableAppend(h); }, -101, 3002},
      {"append duplicate", hfTable, [&](int16_t h) { return QdbTableAppendDuplicate(h); }, -101, 3075},
      {"append linked", hfTable, [&](int16_t h) { return QdbTableAppendLinked(h, h); }, -101, 3028},
      {"append confirm", hfTable, [&](int16_t h) { return QdbTableAppendConfirm(h); }, -101, 3003},
      {"append cancel", hfTable, [&](int16_t h) { return QdbTableAppendCancel(h); }, -101, 3004},
      {"edit", hfTable, [&](int16_t h) { return QdbTableEdit(h); }, -101, 3006},
      {"edit confirm", hfTable, [&](int16_t h) { return QdbTableEditConfirm(h); }, -101, 3007},
      {"edit cancel", hfTable, [&](int16_t h) { return QdbTableEditCancel(h); }, -101, 3008},
      {"delete record", hfTable, [&](int16_t h) { return QdbTableDeleteRecord(h); }, -101, 3005},
      {"empty", hfTable, [&](int16_t h) { return QdbTableEmpty(h); }, -101, 3089},
      {"relation entry", hfTable, [&](int16_t h) { return QdbTableChangeRelEntry(h, 1, 0, 2); }, -101, 3070},
      {"blob size", hfTable, [&](int16_t h) { return QdbTableInitGetBlob(h, 1, 100, blobType); }, -101, 3500},
      {"blob read", hfTable, [&](int16_t h) { return QdbTablePerformGetBlob(h, {}, 0); }, -101, 3502},
      {"blob written", hfTable, [&](int16_t h) { return QdbTableSetBlob(h, 1, {}, 0); }, -101, 3503},
      {"index", hfTable, [&](int16_t h) { return QdbTableSetIndex(h, u"ix", 0); }, -101, 3108},
      {"sort order", hfTable, [&](int16_t h) { return QdbTableSetSortOrder(h, u"a"); }, -101, 3119},
      {"range", hfTable, [&](int16_t h) { return QdbTableSetRange(h, record, record, 4, 1, 1); }, -101, 3035},
      {"clear range", hfTable, [&](int16_t h) { return QdbTableClearRange(h); }, -101, 3031},
      {"link", hfTable, [&](int16_t h) { return QdbTableLink(h, h, 1, u"", u""); }, -101, 3073},
      {"SQL filter", hfTable, [&](int16_t h) { return QdbTableSetSQLFilter(h, u"", 0, 0); }, -101, 3109},
      {"word filter", hfTable, [&](int16_t h) { return QdbTableSetWordFilter(h, u"ft", u"a", 1); }, -101, 3037},
      {"full-text marks", hfTable, [&](int16_t h) { return QdbTableMarkFullText(h, search, 0, nullptr); }, -101, 3072},
      {"activate filter", hfTable, [&](int16_t h) { return QdbTableActivateFilter(h, 1); }, -101, 3100},
      {"add mark", hfTable, [&](int16_t h) { return QdbTableAddMark(h, 1); }, -101, 0, -107},
      {"remove mark", hfTable, [&](int16_t h) { return QdbTableRemoveMark(h, 1); }, -101, 0, -107},
      {"is marked", hfTable, [&](int16_t h) { return QdbTableIsMarked(h, 1); }, -101, 3065},
      {"unmark", hfTable, [&](int16_t h) { return QdbTableUnmark(h); }, -101, 3063},
      {"go to mark", hfTable, [&](int16_t h) { return QdbTableGotoMark(h, 1, 0); }, -101, 3042},
      {"delete marked", hfTable, [&](int16_t h) { return QdbTableDeleteMarkedRecs(h, nullptr, 0); }, -101, 3049},
      {"replace", hfTable, [&](int16_t h) { return QdbTableReplace(h, u"a=1", u"a=2", nullptr, 0); }, -101, 3056},
      {"check replacement", hfTable, [&](int16_t h) { return QdbTableCheckReplacement(h, u"a=2"); }, -101, 3055},
      {"lock", hfTable, [&](int16_t h) { return QdbTableLock(h, 1, 0); }, -101, 3040},
      {"unlock", hfTable, [&](int16_t h) { return QdbTableUnlock(h, 1); }, -101, 3062},
      // statements
      {"SQL text", hfStatement, [&](int16_t h) { return QdbStmtSetSqlText(h, u"SELECT"); }, -104, 4004},
      {"error position", hfStatement, [&](int16_t h) { return QdbStmtGetErrorPos(h, row, col); }, -104, 4000},
      {"parameter", hfStatement, [&](int16_t h) { return QdbStmtAddParam(h, u"p", 0, 0); }, -104, 4005},
      {"clear parameters", hfStatement, [&](int16_t h) { return QdbStmtClearParams(h); }, -104, 4011},
      {"parameter value", hfStatement, [&](int16_t h) { return QdbStmtSetParam(h, u"p", {}, -1); }, -104, 4006},
      {"prepare", hfStatement, [&](int16_t h) { return QdbStmtPrepare(h, 0); }, -104, 4007},
      {"unprepare", hfStatement, [&](int16_t h) { return QdbStmtUnprepare(h); }, -104, 4003},
      {"execute", hfStatement, [&](int16_t h) { return QdbStmtExecute(h); }, -104, 4008},
      {"result cursor", hfStatement, [&](int16_t h) { return QdbStmtCreateResultTableHdl(h); }, -104, 4009},
      {"delete statement", hfStatement, [&](int16_t h) { return QdbStmtDelete(h); }, -104, 4010},
  };
  // One handle per family, in the order of THandleFamily: the free session 77, a relation of that
  // session (76 x 256 + 3 = 19459), and cursor and statement numbers within the local range that
  // nothing occupies.
  const int16_t invalid[] = {77, int16_t(76 * 256 + 3), 200, 250};
  // The same order again. The relation entry is built on remoteHdl - 1, the cursor and statement
  // entries on remoteHdl.
  const int16_t remote[] = {remoteHdl, remoteRelation, int16_t(remoteHdl * 256 + 7), int16_t(remoteHdl * 256 + 2)};
  for (const InterfaceCall& c : calls) {
    SCOPED_TRACE(c.name);
    const size_t before = server.Requests().size();
    EXPECT_EQ(c.call(invalid[c.family]), c.invalidCode);
    // A refused handle must cause no traffic. The count is also what makes the last check of the
    // loop valid, since it is compared with the value taken before both calls.
    EXPECT_EQ(server.Requests().size(), before);
    if (c.request < 0) continue;
    // A forwarded call gets the zero reply of the fixture and so answers 0; a call that sends
    // nothing must answer the code of its row.
    EXPECT_EQ(c.call(remote[c.family]), c.request > 0 ? 0 : c.unsent);
    if (c.request > 0)
      EXPECT_EQ(RequestNoOf(LastRequest()), c.request);
    else
      EXPECT_EQ(server.Requests().size(), before);
  }
}

TEST_F(QdbEngHandlesTest, ParameterValuesTravelToAServerAsTextOrAreRefused) {
  const int16_t statement = int16_t(remoteHdl * 256 + 2);
  // Copies the text as raw bytes, two per character and without a terminator: 1965 becomes 8
  // bytes.
  const auto bytes = [](std::u16string_view text) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                reinterpret_cast<const uint8_t*>(text.data() + text.size()));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> value;
    // Goes into the request as given and is not derived from the bytes: the value of 8 bytes and
    // the one of 10 with its terminator both travel with size 4. A size of -1 stands for null.
    int32_t size;
    int16_t result;
    Message request;  // empty: nothing is sent
  };
  // A terminator at the end is dropped, so the first two rows send the same request. Three bytes
  // cannot be whole 16-bit characters, and a zero character between two others cannot travel as
  // terminated text, so both are refused with -107 instead of being cut short.
  const Case cases[] = {
      {"text", bytes(u"1965"), 4, 0, Request(4006).i16(2).zt(u"Ev").zt(u"1965").i32(4).b},
      {"text with its terminator", bytes(std::u16string_view(u"1965\0", 5)), 4, 0,
       Request(4006).i16(2).zt(u"Ev").zt(u"1965").i32(4).b},
      {"null", {}, -1, 0, Request(4006).i16(2).zt(u"Ev").zt(u"").i32(-1).b},
      {"odd number of bytes", {0x41, 0, 0x42}, 3, -107, {}},
      {"zero inside", {0x41, 0, 0, 0, 0x42, 0}, 6, -107, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = server.Requests().size();
    EXPECT_EQ(QdbStmtSetParam(statement, u"Ev", c.value, c.size), c.result);
    // The missing request marks a refused value. The count must be compared here, because
    // LastRequest would still show the request of the row before.
    if (c.request.empty())
      EXPECT_EQ(server.Requests().size(), before);
    else
      EXPECT_EQ(LastRequest(), c.request);
  }
}

TEST_F(QdbEngHandlesTest, CursorsOfAnotherSessionNeverReachTheServer) {
  const int16_t local = QdbTableCreate(BooksHdl(), u"grid");
  ASSERT_GT(local, 0);
  // Neither cursor was opened on the server. The check is only that the session part matches, so
  // any number under remoteHdl is passed on.
  const int16_t mine = int16_t(remoteHdl * 256 + 7), sibling = int16_t(remoteHdl * 256 + 8);
  // Has the same low part as sibling on purpose. With remoteHdl 2, sibling is 520 and foreign is
  // 776; stripped of their sessions both are 8, so without the check the server would take the
  // foreign cursor for its own.
  const int16_t foreign = int16_t((remoteHdl + 1) * 256 + 8);
  std::string tokens;
  struct Case {
    const char* name;
    std::function<int32_t()> run;
    int request;  // 0: refused with -101, nothing sent
  };
  // Each refused call is paired with one that differs only in the cursor and is sent, which shows
  // that the cursor is the reason. In the tokenize row one local handle beside a good one is
  // enough to refuse the whole list.
  const Case cases[] = {
      {"append linked to a local cursor", [&] { return QdbTableAppendLinked(mine, local); }, 0},
      {"append linked to another session's cursor", [&] { return QdbTableAppendLinked(mine, foreign); }, 0},
      {"append linked to a cursor of the session", [&] { return QdbTableAppendLinked(mine, sibling); }, 3028},
      {"link to a local master", [&] { return QdbTableLink(mine, local, 1, u"", u""); }, 0},
      {"link to a master of the session", [&] { return QdbTableLink(mine, sibling, 1, u"", u""); }, 3073},
      {"tokenize with a local cursor",
       [&] { return QdbSessTokenize(remoteHdl, 1, std::vector<int16_t>{mine, local}, tokens, u"1", 100); }, 0},
      {"tokenize with the session's cursors",
       [&] { return QdbSessTokenize(remoteHdl, 1, std::vector<int16_t>{mine, sibling}, tokens, u"1", 100); }, 1050},
      {"selection with another session's cursor",
       [&] { return QdbSessTokenizeSelection(remoteHdl, std::vector<int16_t>{foreign}, 1, tokens, u"a", 100); }, 0},
      {"selection with the session's cursor",
       [&] { return QdbSessTokenizeSelection(remoteHdl, std::vector<int16_t>{sibling}, 1, tokens, u"a", 100); }, 1030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = server.Requests().size();
    const int32_t result = c.run();
    if (c.request == 0) {
      EXPECT_EQ(result, -101);
      EXPECT_EQ(server.Requests().size(), before);
    } else {
      // Only the request number is checked: it proves that the call passed the session check, and
      // the zero reply says nothing more of interest.
      EXPECT_EQ(RequestNoOf(LastRequest()), c.request);
    }
  }
  EXPECT_EQ(QdbTableDelete(local), 0);
}

TEST_F(QdbEngHandlesTest, ReplyFailuresLeaveTheCallersRecordsAsTheyWere) {
  const int16_t relation = int16_t((remoteHdl - 1) * 256 + 5);
  TQdbTableInfo info;
  // A marker text in the record. The replies below carry zeros, so a call that filled the record
  // in spite of the failure would wipe it out.
  SetSlotText(info.FileName, u"kept");
  TQdbIntegrityRuleSpec rule;
  SetSlotText(rule.Name, u"kept");
  TQdbFullTextIndexSpec fullText;
  SetSlotText(fullText.Name, u"kept");
  TQdbNetParams net;
  SetSlotText(net.NetDirs, u"kept");
  net.StationNo = 9;
  struct Case {
    const char* name;
    int request;
    std::function<int16_t()> run;
    // A function rather than a stored view, so that the text is read from the record after the
    // call has run.
    std::function<std::u16string_view()> kept;
  };
  const Case cases[] = {
      {"table information", 2015, [&] { return QdbRltnGetTableInfo(relation, info); },
       [&] { return SlotText(info.FileName); }},
      {"rule", 2018, [&] { return QdbRltnGetIntegrityRuleSpec(relation, 1, rule); }, [&] { return SlotText(rule.Name); }},
      {"full-text index", 2008, [&] { return QdbRltnGetFulltextIndexSpec(relation, 1, fullText); },
       [&] { return SlotText(fullText.Name); }},
      {"default network parameters", 1055, [&] { return QdbSessGetDefaultNetParams(remoteHdl, net); },
       [&] { return SlotText(net.NetDirs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer to another request, then the call's own, which the next call drops.
    server.SetHandler([no = c.request](const Message&) {
      // One request draws two replies. For table information, request 2015, the first is numbered
      // 2016, so the call must fail on it and not take its contents for the answer.
      return std::vector<Message>{Final(no + 1).raw(Message(64, 0)).b, Final(no).raw(Message(64, 0)).b};
    });
    // The code -108 tells a reply that does not fit the request from an error the server itself
    // reports.
    EXPECT_EQ(c.run(), -108);
    EXPECT_EQ(c.kept(), u"kept");
  }
  // A number is checked beside the text, so that a record filled only in part would show up as
  // well.
  EXPECT_EQ(net.StationNo, 9u);
}

// Whatever the work of a call raises, the caller gets a code; a local call keeps the
// exception's text as the session's last error.
TEST_F(QdbEngHandlesTest, NoExceptionLeavesTheInterface) {
  // Each row gives what is thrown, the code the caller must get, and the engine error number and
  // text that must be on record afterwards. The engine's own error keeps its number 3, the others
  // are filed under 123. The thrown 42 has no std::exception base, so only a catch of everything
  // can stop it.
  const struct {
    const char* what;
    std::function<void()> raise;
    int16_t result;
    int16_t recorded;
    std::u16string text;
  } cases[] = {
      {"engine error", [] { throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {u"Books.qdbt"}); },
       kQdbErrEngine, 3, u"Books.qdbt"},
      {"file error", [] { throw EInOutError(u"Compound file is damaged"); }, kQdbErrException, 123,
       u"Compound file is damaged"},
      {"memory", [] { throw std::bad_alloc(); }, kQdbErrOutOfMemory, 123, u""},
      {"not an exception class", [] { throw 42; }, kQdbErrException, 123, u"unknown kind"},
  };
  // The services of the fixture's local session, the same ones the interface finds through the
  // session handle or the relation handle when it records an error.
  TQdbServices& services = Bench().services;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a row could pass on what the previous one left behind, as three rows in a row
    // expect 123.
    services.ClearLastError();
    const auto local = [&](IQdbCursorSession&) -> int16_t {
      c.raise();
      return 0;
    };
    // Needed only to complete the call: sessHdl is local, so OnHandleKind does not run it.
    const auto remote = [](TQdbRemoteSession&) -> int16_t { return 0; };
    // The exception leaves the lambda inside OnHandleKind, whose catch looks up the services by
    // the handle and has CodeOfCurrentException record the error and choose the code.
    EXPECT_EQ(OnSession(sessHdl, local, remote), c.result);
    EXPECT_EQ(services.LastErrorCode(), c.recorded);
    EXPECT_NE(services.LastErrorMsg().find(c.text), std::u16string::npos) << LastError();
    // A call of 32-bit result through a relation handle.
    services.ClearLastError();
    // Goes through RelationServicesOrNone instead, which must arrive at the same session's
    // services, and the 16-bit code must keep its value as a 32-bit result.
    EXPECT_EQ(OnRelation<int32_t>(
                  BooksHdl(), [&](IQdbCursorSession& session, TQdbRelation&) -> int32_t { return local(session); },
                  [](TQdbRemoteSession&) -> int32_t { return 0; }),
              c.result);
    EXPECT_EQ(services.LastErrorCode(), c.recorded);
  }
  // A failed exchange with the server.
  const auto broken = [](TQdbRemoteSession&) -> int16_t { throw EQdbCommError(u"Communication error"); };
  // For a remote handle no services are passed on, so nothing is recorded on this side and the
  // code is all there is to check.
  EXPECT_EQ(OnSession(remoteHdl, [](IQdbCursorSession&) -> int16_t { return 0; }, broken), kQdbErrCommunication);
}

}  // namespace
