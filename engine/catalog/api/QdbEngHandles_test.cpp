#include "engine/catalog/api/QdbEngHandles.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngStatement.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/remote/QdbRemSess.h"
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
  bool GetIsOpen() override { return false; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {}
};

// A remote session on a fake server (server session 3) next to the local session of the
// fixture; every request is answered by the replies scripted for its number, else by a
// final reply of result 0.
class QdbEngHandlesTest : public InterfaceFixture {
protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    Script({});
    remoteHdl = SessionList().AddSession(
        std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName())));
    ASSERT_EQ(GetSessionByHandle(remoteHdl)->Initialize(remoteHdl), 3);
  }
  void TearDown() override {
    SessionList().DeleteSession(remoteHdl);
    InterfaceFixture::TearDown();
  }
  void Script(std::map<int, Message> replies) {
    replies.try_emplace(1, Final(1).i16(3).b);
    server.SetHandler([replies](const Message& request) {
      const int no = RequestNoOf(request);
      const auto found = replies.find(no);
      return std::vector<Message>{found != replies.end() ? found->second : Final(no).i16(0).b};
    });
  }
  Message LastRequest() { return server.Requests().back(); }

  testing_support::FakePipeServer server;
  int16_t remoteHdl = 0;
};

TEST_F(QdbEngHandlesTest, SessionsAreLocalRemoteOrInvalid) {
  EXPECT_EQ(GetSessionHandleKind(sessHdl), hkLocal);
  EXPECT_EQ(GetSessionHandleKind(remoteHdl), hkRemote);
  const int16_t other = SessionList().AddSession(std::make_unique<OtherSession>());
  EXPECT_EQ(GetSessionHandleKind(other), hkInvalid);
  SessionList().DeleteSession(other);
  for (int16_t handle : {int16_t(0), int16_t(-1), other, int16_t(101), int16_t(30000)})
    EXPECT_EQ(GetSessionHandleKind(handle), hkInvalid) << handle;
}

TEST_F(QdbEngHandlesTest, AtMostOneHundredSessions) {
  std::vector<int16_t> added;
  for (int16_t handle = SessionList().AddSession(std::make_unique<OtherSession>()); handle > 0;
       handle = SessionList().AddSession(std::make_unique<OtherSession>()))
    added.push_back(handle);
  EXPECT_EQ(SessionList().Count(), TSessionList::kMaxSessions);
  for (int16_t handle : added) {
    EXPECT_LE(handle, 100);
    SessionList().DeleteSession(handle);
  }
}

TEST_F(QdbEngHandlesTest, RelationHandlesCarryTheirSessionInTheHighByte) {
  const int16_t books = BooksHdl();
  EXPECT_EQ(books, (sessHdl - 1) * 256 + Bench().books);
  EXPECT_EQ(GetRelationSessionHandle(books), sessHdl);
  EXPECT_EQ(GetRelationHandleKind(books), hkLocal);
  // An index of the session without a relation, and the session's handle of index 0.
  EXPECT_EQ(GetRelationHandleKind(int16_t(books + 50)), hkInvalid);
  EXPECT_EQ(GetRelationHandleKind(int16_t((sessHdl - 1) * 256)), hkInvalid);
  // Any index of a remote session is the server's to judge.
  EXPECT_EQ(GetRelationHandleKind(int16_t((remoteHdl - 1) * 256 + 9)), hkRemote);
  EXPECT_EQ(GetRelationHandleKind(int16_t(99 * 256 + 1)), hkInvalid);
  EXPECT_EQ(GetRelationHandleKind(-5), hkInvalid);
}

TEST_F(QdbEngHandlesTest, TableHandlesAreCursorsBelow256AndRemoteOnlyForRemoteSessions) {
  const int16_t table = QdbTableCreate(BooksHdl(), u"grid");
  ASSERT_GT(table, 0);
  ASSERT_LE(table, 255);
  EXPECT_EQ(GetTableHandleKind(table), hkLocal);
  EXPECT_EQ(GetTableSessionHandle(table), sessHdl);
  EXPECT_EQ(GetTableHandleKind(int16_t(remoteHdl * 256 + 7)), hkRemote);
  EXPECT_EQ(GetTableSessionHandle(int16_t(remoteHdl * 256 + 7)), remoteHdl);
  // A handle from 256 whose session is local names nothing.
  EXPECT_EQ(GetTableHandleKind(int16_t(sessHdl * 256 + 44)), hkInvalid);
  EXPECT_EQ(QdbTableFirst(int16_t(sessHdl * 256 + 44)), -101);
  EXPECT_EQ(QdbTableDelete(table), 0);
  EXPECT_EQ(GetTableHandleKind(table), hkInvalid);
  EXPECT_EQ(QdbTableFirst(table), -101);
}

TEST_F(QdbEngHandlesTest, StatementHandlesFromAFullListAndStrayRemoteNumbers) {
  const int16_t first = QdbSessCreateStatement(sessHdl);
  ASSERT_GT(first, 0);
  EXPECT_EQ(GetStatementHandleKind(first), hkLocal);
  EXPECT_EQ(GetStatementSessionHandle(first), sessHdl);
  // A statement handle of 300 on a local session is no statement (and never reaches a
  // session that does not serve it).
  EXPECT_EQ(GetStatementHandleKind(int16_t(sessHdl * 256 + 44)), hkInvalid);
  EXPECT_EQ(QdbStmtExecute(int16_t(sessHdl * 256 + 44)), -104);
  EXPECT_EQ(GetStatementHandleKind(int16_t(remoteHdl * 256 + 2)), hkRemote);
  EXPECT_EQ(GetStatementHandleKind(int16_t(40 * 256 + 2)), hkInvalid);

  // The 256th local statement is refused: handles from 256 are remote ones.
  std::vector<int16_t> handles{first};
  for (int i = 1; i < 255; ++i) handles.push_back(QdbSessCreateStatement(sessHdl));
  EXPECT_EQ(handles.back(), 255);
  EXPECT_EQ(QdbSessCreateStatement(sessHdl), -2);
  // A freed slot is taken again.
  EXPECT_EQ(QdbStmtDelete(40), 0);
  EXPECT_EQ(QdbStmtExecute(40), -104);
  EXPECT_EQ(QdbSessCreateStatement(sessHdl), 40);
}

TEST_F(QdbEngHandlesTest, InvalidHandlesGiveTheCodeOfTheirCall) {
  const int16_t freeSession = 77;
  const int16_t badRelation = int16_t((freeSession - 1) * 256 + 3);
  std::u16string text;
  TQdbTableInfo info;
  struct Case {
    const char* call;
    std::function<int32_t()> run;
    int32_t code;
  };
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
  EXPECT_TRUE(text.empty());
}

TEST_F(QdbEngHandlesTest, RemoteHandlesAreForwardedToTheirSession) {
  const int16_t table = int16_t(remoteHdl * 256 + 7);
  Script({{3019, Final(3019).i32(1).b}});
  EXPECT_EQ(QdbTableFirst(table), 1);
  EXPECT_EQ(LastRequest(), Request(3019).i16(7).b);

  const int16_t relation = int16_t((remoteHdl - 1) * 256 + 5);
  Script({{2000, Final(2000).i16(0).lpw(u"Konyv").b}});
  std::u16string name;
  EXPECT_EQ(QdbRltnGetName(relation, name, 3, 0), 0);
  EXPECT_EQ(name, u"Kon");
  EXPECT_EQ(LastRequest(), Request(2000).i16(5).i16(3).i16(0).b);

  Script({{4004, Final(4004).i16(-59).b}});
  EXPECT_EQ(QdbStmtSetSqlText(int16_t(remoteHdl * 256 + 2), u"SELEKT"), -59);
  EXPECT_EQ(LastRequest(), Request(4004).i16(2).lpw(u"SELEKT").b);

  // Calls a server cannot serve answer without a request.
  const size_t sent = server.Requests().size();
  EXPECT_EQ(QdbTableAddMark(table, 4), -107);
  EXPECT_EQ(QdbRltnRecalcAutoInc(relation), -107);
  EXPECT_EQ(server.Requests().size(), sent);
}

}  // namespace
