#include "engine/catalog/api/QdbEngSession.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngStatement.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "platform/rtl/Unicode.h"
#include "testing/FakePipeServer.h"
#include "testing/PipeMessages.h"
#include "testing/QdbInterfaceDoubles.h"
#include "testing/TempDir.h"

namespace {

using testing_support::Final;
using testing_support::InterfaceFixture;
using testing_support::Request;
using testing_support::RequestNoOf;
using Message = testing_support::FakePipeServer::Message;

using QdbEngSessionTest = InterfaceFixture;

int16_t AskForKey(int16_t, const char16_t*, char16_t*) { return 1; }

TEST_F(QdbEngSessionTest, SettingsGoToTheSessionServices) {
  TQdbServices& services = Bench().services;
  EXPECT_EQ(QdbSessSetSettings(sessHdl, 1, 1, 0, 3000), 0);
  EXPECT_TRUE(services.CaseSensitive);
  EXPECT_FALSE(services.AutoCreateIndexes);
  EXPECT_EQ(services.LockingTimeout, 3000);
  EXPECT_EQ(QdbSessSetSystemSettings(sessHdl, 8192, 1024), 0);
  EXPECT_EQ(services.DefIndPageSize, 8192);
  EXPECT_EQ(services.DefBlobBlockSize, 1024);
  EXPECT_EQ(QdbSessSetPasswordCallback(sessHdl, AskForKey), 0);
  EXPECT_EQ(services.PasswordCallback, &AskForKey);
  EXPECT_EQ(QdbSessSetLogLevel(sessHdl, 0), 0);
  EXPECT_EQ(QdbSessIsSingleFile(sessHdl), 0);
  TQdbDatabaseInfo info;
  info.ManagementLevel = 9;
  EXPECT_EQ(QdbSessGetDbInfo(sessHdl, info), 0);
  EXPECT_EQ(info.ManagementLevel, tmlUnmanaged);
}

TEST_F(QdbEngSessionTest, NetworkParameters) {
  TQdbNetParams params;
  EXPECT_EQ(QdbSessGetDefaultNetParams(sessHdl, params), 0);
  EXPECT_EQ(SlotText(params.NetDirs), u"AUTO");
  EXPECT_EQ(SlotText(params.StationName), u"Undefined");
  EXPECT_EQ(SlotText(params.PrivateDir), u"");
  EXPECT_EQ(params.ServerTimeout, 20000);
  EXPECT_LE(params.StationNo, 2147483646u);

  testing_support::TempDir dir;
  const std::u16string privateDir = dir.path16() + u"/private";
  SetSlotText(params.PrivateDir, privateDir);
  SetSlotText(params.StationName, u"Desk");
  SetSlotText(params.ReadOnlyDirs, u"/cd");
  params.StationNo = 4711;
  EXPECT_EQ(QdbSessSetNetParams(sessHdl, params), 0);
  TQdbServices& services = Bench().services;
  EXPECT_EQ(services.StationId, 4711);
  EXPECT_EQ(Session().ConnectionId(), 4711);
  EXPECT_EQ(services.StationName, u"Desk");
  EXPECT_EQ(services.GetCD, u"/cd");
  EXPECT_EQ(services.NetDrv, u"AUTO");
  EXPECT_EQ(services.PrivateDir(), privateDir + u"/");
  EXPECT_TRUE(std::filesystem::is_directory(Utf16ToUtf8(privateDir)));
}

TEST_F(QdbEngSessionTest, LastErrorAndItsPosition) {
  const int16_t table = QdbTableCreate(BooksHdl(), u"grid");
  ASSERT_EQ(QdbTableAddMark(table, 99), -100);
  int16_t code = 0;
  std::u16string text;
  EXPECT_EQ(QdbSessGetLastError(sessHdl, code, text, 200), 0);
  EXPECT_EQ(code, 19);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(QdbSessGetLastError(sessHdl, code, text, 4), 0);
  EXPECT_EQ(text.size(), 4u);
  Bench().services.SetLastErrorPos(7, u"x", 5, u"$A + ?");
  EXPECT_EQ(QdbSessGetLastErrorPos(sessHdl, text, 100), 5);
  EXPECT_EQ(text, u"$A + ?");
  QdbTableDelete(table);
}

TEST_F(QdbEngSessionTest, TokenizingAnExpressionForTheCursorsRelations) {
  std::string tokens = "old";
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, {}, tokens, u"12", 3), -103);
  EXPECT_EQ(tokens, "old");
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, {}, tokens, u"12", 8), ctLongInt);
  EXPECT_EQ(tokens, std::string("1\0" "2\0", 4));
  EXPECT_TRUE(RltnIdxSetContains(Bench().compiler.LastAvailable, Bench().authors));

  const int16_t authors = QdbTableCreate(AuthorsHdl(), u"a");
  const int16_t cursors[] = {authors};
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, cursors, tokens, u"Name", 100), ctWideString);
  EXPECT_TRUE(RltnIdxSetContains(Bench().compiler.LastAvailable, Bench().authors));
  EXPECT_FALSE(RltnIdxSetContains(Bench().compiler.LastAvailable, Bench().books));
  const int16_t stray[] = {authors, 250};
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, stray, tokens, u"Name", 100), -101);
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, {}, tokens, u"Name ?", 100), -7);
  EXPECT_EQ(Bench().services.LastErrorCode(), 7);
  QdbTableDelete(authors);
}

TEST_F(QdbEngSessionTest, TokenizingASelectionAnswersEveryFailureNegatively) {
  std::string tokens = "old";
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"", 0), 0);
  EXPECT_TRUE(tokens.empty());
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"$Year = 1", 10), -103);
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"$Year = 1", 100), 0);
  EXPECT_EQ(tokens.size(), 18u);
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"$Year = ?", 100), -100);
  EXPECT_EQ(Bench().services.LastErrorCode(), 7);
  // An error recorded before the silent engine exception stays; the answer is still a failure.
  Bench().services.SetLastError(50, u"Year2");
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"$Year2 = #", 100), -100);
  const int16_t stray[] = {7};
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, stray, 1, tokens, u"$Year = 1", 100), -101);
}

TEST_F(QdbEngSessionTest, TablesOpenedAndFoundByName) {
  EXPECT_EQ(QdbSessFindRltnHdl(sessHdl, u"Books"), BooksHdl());
  EXPECT_EQ(QdbSessFindRltnHdl(sessHdl, u"Nope"), 0);
  // A table already open is found by name, not opened twice.
  EXPECT_EQ(QdbSessOpenTable(sessHdl, u"Authors", u"", 15, 0, 0), -1);
  EXPECT_EQ(Bench().services.LastErrorCode(), 35);
  EXPECT_EQ(QdbSessOpenTable(sessHdl, u"Nope", u"", 15, 0, 0), -1);
  Bench().WriteTable(u"Secret", [](TQdbColumnDefs& c) { testing_support::CatalogBench::IntColumn(c, u"N"); });
  Bench().factory.Keys[u"Secret"] = u"open sesame";
  EXPECT_EQ(QdbSessOpenTable(sessHdl, u"Secret", u"wrong", 15, 0, 0), -12);
  const int16_t secret = QdbSessOpenTable(sessHdl, u"Secret", u"open sesame", 15, 0, 0);
  EXPECT_GT(secret, 0);
  EXPECT_EQ(GetRelationSessionHandle(secret), sessHdl);
  ASSERT_EQ(QdbRltnClose(secret), 0);
  Bench().factory.Keys.clear();
  EXPECT_EQ(QdbSessAddTable(sessHdl, u"Secret"), secret);
  EXPECT_EQ(QdbSessCloseUnneededTables(sessHdl), 0);
  EXPECT_EQ(QdbSessRegisterModifications(sessHdl), 0);
}

TEST_F(QdbEngSessionTest, Transactions) {
  EXPECT_EQ(QdbSessGetIsolationLevel(sessHdl), tilNone);
  EXPECT_EQ(QdbSessBeginTransaction(sessHdl), 0);
  EXPECT_EQ(QdbSessGetIsolationLevel(sessHdl), tilReadCommited);
  EXPECT_EQ(QdbSessBeginTransaction(sessHdl), -63);
  EXPECT_EQ(QdbSessEndTransaction(sessHdl), 0);
  EXPECT_EQ(QdbSessGetIsolationLevel(sessHdl), tilNone);
  EXPECT_EQ(QdbSessBeginTransaction(sessHdl), 0);
  EXPECT_EQ(QdbSessCancelTransaction(sessHdl), 0);
  EXPECT_EQ(QdbSessGetIsolationLevel(77), -105);
}

TEST_F(QdbEngSessionTest, DeletingASessionFreesItsStatementsAndCursors) {
  const int16_t other = testing_support::AddTestLocalSession();
  const int16_t statement = QdbSessCreateStatement(other);
  const int16_t cursor =
      QdbTableCreate(TRelationList::CalcRltnHdl(other, dynamic_cast<testing_support::TestLocalSession&>(
                                                          *GetSessionByHandle(other)).Bench().books),
                     u"grid");
  ASSERT_GT(statement, 0);
  ASSERT_GT(cursor, 0);
  EXPECT_EQ(QdbSessDelete(other), 0);
  EXPECT_EQ(QdbStmtExecute(statement), -104);
  EXPECT_EQ(QdbTableFirst(cursor), -101);
  EXPECT_EQ(GetSessionHandleKind(other), hkInvalid);
  EXPECT_EQ(QdbSessDelete(other), -105);
}

TEST_F(QdbEngSessionTest, RemoteSessionsGetTheirCalls) {
  testing_support::FakePipeServer server;
  server.SetHandler([](const Message& request) {
    const int no = RequestNoOf(request);
    return std::vector<Message>{no == 1 ? Final(1).i16(3).b : Final(no).i16(0).b};
  });
  const int16_t remote =
      SessionList().AddSession(std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName())));
  ASSERT_EQ(GetSessionByHandle(remote)->Initialize(remote), 3);
  EXPECT_EQ(QdbSessGetIsolationLevel(remote), -107);
  TQdbNetParams params;
  SetSlotText(params.NetDirs, u"AUTO");
  params.StationNo = 5;
  params.ServerTimeout = 1500;
  EXPECT_EQ(QdbSessSetNetParams(remote, params), 0);
  EXPECT_EQ(server.Requests().back(),
            Request(1039).i16(3).zt(u"AUTO").zt(u"").i32(5).zt(u"").zt(u"").i32(1500).b);
  EXPECT_EQ(QdbSessSetLogLevel(remote, 3), 0);  // nothing for the server
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(QdbSessDelete(remote), 0);
  EXPECT_EQ(RequestNoOf(server.Requests().back()), 1003);
  EXPECT_EQ(GetSessionHandleKind(remote), hkInvalid);
}

}  // namespace
