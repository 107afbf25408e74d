#include "engine/catalog/remote/QdbRemSess.h"

#include <gtest/gtest.h>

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
  uint32_t TickCount() override { return now; }
  void Sleep(uint32_t milliseconds) override { now += milliseconds; }
  uint32_t now = 0;
};

// A session of local handle 2 on "books@<fake server>", whose server session is 3. Every
// request is answered by the scripted replies of its number, else by a final reply of
// result 0.
class QdbRemoteSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    Script({});
    session = std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName()));
    ASSERT_EQ(session->Initialize(2), 3);
  }

  void Script(std::map<int, std::vector<Message>> replies) {
    replies.try_emplace(1, std::vector<Message>{Final(1).i16(3).b});
    server.SetHandler([replies](const Message& request) {
      const int no = RequestNoOf(request);
      const auto found = replies.find(no);
      return found != replies.end() ? found->second : std::vector<Message>{Final(no).i16(0).b};
    });
  }

  // The requests after the opening one.
  std::vector<Message> Sent() {
    std::vector<Message> all = server.Requests();
    return {all.begin() + 1, all.end()};
  }

  FakePipeServer server;
  std::unique_ptr<TQdbRemoteSession> session;
};

TEST_F(QdbRemoteSessionTest, OpeningSendsDatabaseNameAndVersions) {
  EXPECT_EQ(server.Requests().at(0), Request(1).zt(u"books").i16(8102).i16(8101).b);
  EXPECT_TRUE(session->IsOpen());
  EXPECT_EQ(session->RemoteSessHdl(), 3);
  session->Uninitialize();
  EXPECT_FALSE(session->IsOpen());
  EXPECT_EQ(session->QdbSessCloseDb(), -106);
}

TEST_F(QdbRemoteSessionTest, RefusedOpeningOrAbsentServer) {
  session->Uninitialize();  // the fake server serves one connection at a time
  Script({{1, {Final(1).i16(-58).b}}});
  TQdbRemoteSession refused(u"nobooks@" + Utf8ToUtf16(server.ServerName()));
  EXPECT_EQ(refused.Initialize(4), -58);
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_EQ(refused.QdbSessIsSingleFile(), -106);  // disconnected

  Script({{1, {Final(1).b}}});  // no session handle in the answer
  TQdbRemoteSession cut(u"books@" + Utf8ToUtf16(server.ServerName()));
  EXPECT_EQ(cut.Initialize(4), -106);
  EXPECT_FALSE(cut.IsOpen());

  TQdbRemoteSession absent(u"books@no-such-server-here");
  EXPECT_EQ(absent.Initialize(4), -106);
  EXPECT_FALSE(absent.IsOpen());
}

TEST_F(QdbRemoteSessionTest, HandleMapping) {
  EXPECT_EQ(session->ToRemoteRltnHdl(5), 517);
  EXPECT_EQ(session->ToRemoteTableHdl(519), 7);
  EXPECT_EQ(session->ToLocalTableHdl(7), 519);
  EXPECT_EQ(session->ToLocalRltnHdl(7), 263);
  EXPECT_EQ(session->ToLocalTableHdl(-17), -17);
  EXPECT_EQ(session->ToLocalRltnHdl(0), 0);
  EXPECT_EQ(session->ToRemoteTableHdl(-300), -44);
}

struct EncodingCase {
  const char* name;
  std::function<int32_t(TQdbRemoteSession&)> call;
  Message request;
  Message reply;
  int32_t result;
};

TEST_F(QdbRemoteSessionTest, RequestsAndRepliesByteForByte) {
  std::u16string text;
  std::string tokens;
  int16_t code = 0;
  bool exact = false;
  TQdbFieldSpec spec;
  std::vector<int32_t> marks(2);
  const int16_t tables[] = {519, 770};
  const int16_t fieldMap[] = {1, 3};
  const std::vector<uint8_t> key = {1, 2, 3, 4};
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
      {"field spec", [&](auto& s) { return s.QdbTableGetFieldSpec(519, 2, spec); }, Request(3025).i16(7).i16(2).b,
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
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int no = RequestNoOf(c.request);
    Script({{no, {c.reply}}});
    EXPECT_EQ(c.call(*session), c.result);
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Sent().back(), c.request);
  }
  EXPECT_EQ(tokens, "t");
  EXPECT_EQ(marks, (std::vector<int32_t>{11, 13}));
  EXPECT_TRUE(exact);
  EXPECT_EQ(std::u16string(spec.Name.data()), u"Cim");
  EXPECT_EQ(std::u16string(spec.SelectOrLink.data()), u"HUN");
  EXPECT_EQ(spec.InternalSize, 162);
  EXPECT_EQ(text, u"Konyv");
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
  table.Fields = {&field, 1};
  table.Keys = {&key, 1};
  table.Checks = {&check, 1};
  table.Rules = {&rule, 1};
  const Message lists = Bytes()
                            .i16(1).i16(1).zt(u"Cim").u8(32).zt(u"").zt(u"HUN").i16(6).i32(80).i16(0).i16(0)
                            .i16(1).i16(1).zt(u"P").zt(u"C")
                            .i16(1).i16(2).zt(u"Chk").zt(u"Ar > 0")
                            .i16(1).zt(u"R").zt(u"Szerzo").zt(u"Id").zt(u"SzerzoId").i16(1).i16(2).i16(3)
                            .b;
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
  TQdbFullTextDefinition answered = definition;
  answered.RecordsRead = 40;
  answered.SizeOfIndexTable = 41;
  Script({{2022, {Final(2022).i16(0).lp(answered.Image()).b}}});
  EXPECT_EQ(session->QdbRltnCreateFullTextIndex(261, definition), 0);
  EXPECT_EQ(Sent().back(), Request(2022)
                               .i16(517).zt(u"I").zt(u"R").zt(u"a").zt(u"b").i16(0).zt(u"").zt(u"").u8(1).zt(u"M").i32(7).i32(8)
                               .u8(0).u8(0).u8(1).u8(0).u8(0).i32(0).i32(0).i32(9)
                               .b);
  EXPECT_EQ(definition.Image(), answered.Image());
}

TEST_F(QdbRemoteSessionTest, RecordsAnsweredAsImages) {
  TQdbCheckSpec check;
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

  TQdbFullTextSearch search;
  SetSlotText(search.Expression, u"word");
  search.Mask = 5;
  Script({{3072, {Final(3072).i32(12).b}}});
  EXPECT_EQ(session->QdbTableMarkFullText(519, search, 1), 12);
  EXPECT_EQ(Sent().back(), Request(3072).i16(7).lp(search.Image()).i16(1).b);
  EXPECT_EQ(search.Image().size(), TQdbFullTextSearch::kImageSize);
  EXPECT_EQ(search.Image()[602], 'w');
  EXPECT_EQ(search.Image()[1634], 5);
}

TEST_F(QdbRemoteSessionTest, ShortTextsAndOutputsRespectTheMaximum) {
  std::u16string names;
  Script({{1006, {Final(1006).i32(2).lpw(u"Konyv").i16(0).b}}});
  EXPECT_EQ(session->QdbSessGetTableNames(names, 3), 2);
  EXPECT_EQ(names, u"Kon");
  // A stated count beyond the message's bytes is refused, not followed.
  Script({{1006, {Final(1006).i32(2).i32(1000000).i16(65).b}}});
  EXPECT_THROW(session->QdbSessGetTableNames(names, 1000000), EQdbCommError);
}

TEST_F(QdbRemoteSessionTest, RecordImagesUseTheServersRecordSize) {
  const std::vector<uint8_t> record = {1, 2, 3, 4, 5, 6};
  bool exact = true;
  Script({{3085, {Final(3085).i16(4).b}}, {3059, {Final(3059).i32(17).u8(0).b}}});
  EXPECT_EQ(session->QdbTableLocateRec2(519, u"ix", record, 1, exact), 17);
  EXPECT_FALSE(exact);
  const std::vector<Message> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Request(3085).i16(7).b);
  EXPECT_EQ(sent[1], Request(3059).i16(7).zt(u"ix").i32(4).lp({1, 2, 3, 4}).i16(1).u8(1).b);

  // A buffer smaller than the record is refused before anything is sent for it.
  Script({{3085, {Final(3085).i16(40).b}}});
  EXPECT_EQ(session->QdbTableCreateRelTable(519, record, u"Szerzo"), -103);
  EXPECT_EQ(Sent().size(), 3u);

  std::vector<uint8_t> buffer(3, 0xEE);
  Script({{3086, {Final(3086).i16(0).lp({9, 8, 7, 6, 5}).b}}});
  EXPECT_EQ(session->QdbTableGetRecord(519, buffer), 0);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(Sent().back(), Request(3086).i16(7).i32(3).b);
}

TEST_F(QdbRemoteSessionTest, CallsThatCannotTravelAreRefusedWithoutARequest) {
  const std::vector<uint8_t> shortKey = {1};
  const std::u16string longMemo(32760, u'a');  // 65520 bytes
  EXPECT_EQ(session->QdbTableCreateLinkedTable(519, 261, 40000, u"", u""), -107);
  EXPECT_EQ(session->QdbTableCreateLinkedTable(519, 261, -40000, u"", u""), -107);
  EXPECT_EQ(session->QdbTableSetWideBlob(519, 3, longMemo), -107);
  EXPECT_EQ(TQdbRemoteSession::QdbTableAddMark(519, 4), -107);
  EXPECT_EQ(TQdbRemoteSession::QdbTableRemoveMark(519, 4), -107);
  EXPECT_EQ(session->QdbTableSetRange(519, shortKey, shortKey, 4, 1, 1), -103);
  EXPECT_TRUE(Sent().empty());

  const std::u16string memo(32759, u'b');  // 65518 bytes: still one request
  EXPECT_EQ(session->QdbTableSetWideBlob(519, 3, memo), 0);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].size(), 4u + 2 + 2 + 4 + 65518);
}

TEST_F(QdbRemoteSessionTest, BlobsAreWrittenInChunks) {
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
    EXPECT_EQ(sent[1 + i], Request(3504).i16(7).i32(starts[i]).lp(chunk).b);
  }
  EXPECT_EQ(sent[4], Request(3505).i16(7).b);

  // An empty blob sends only its announcement; a refused chunk ends the transfer.
  EXPECT_EQ(session->QdbTableSetBlob(519, 4, {}), 0);
  EXPECT_EQ(Sent().size(), 6u);
  Script({{3504, {Final(3504).i16(-55).b}}, {3505, {Final(3505).i16(0).b}}});
  EXPECT_EQ(session->QdbTableSetBlob(519, 4, blob), -55);
  sent = Sent();
  EXPECT_EQ(RequestNoOf(sent[sent.size() - 2]), 3504);
  EXPECT_EQ(RequestNoOf(sent.back()), 3505);
}

TEST_F(QdbRemoteSessionTest, BlobsAreReadInChunksAndChunkResultsCount) {
  // The server answers each chunk with bytes equal to the low byte of their offset / 4096.
  int refuseChunkAt = -1;
  server.SetHandler([&](const Message& request) {
    const int no = RequestNoOf(request);
    if (no != 3501) return std::vector<Message>{Final(no).i16(0).b};
    const int32_t offset = request[6] | request[7] << 8 | request[8] << 16;
    const int32_t count = request[10] | request[11] << 8;
    if (offset == refuseChunkAt) return std::vector<Message>{Final(no).i16(-56).b};
    return std::vector<Message>{Final(no).i16(0).raw(Message(count, static_cast<uint8_t>(offset / 4096))).b};
  });
  std::vector<uint8_t> buffer(10000);
  EXPECT_EQ(session->QdbTablePerformGetBlob(519, buffer), 0);
  EXPECT_EQ(Sent().size(), 4u);  // 4096, 4096, 1808, then the end
  EXPECT_EQ(Sent()[2], Request(3501).i16(7).i32(8192).i32(1808).b);
  EXPECT_EQ(buffer[4095], 0);
  EXPECT_EQ(buffer[4096], 1);
  EXPECT_EQ(buffer[9999], 2);

  refuseChunkAt = 4096;
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  EXPECT_EQ(session->QdbTablePerformGetBlob(519, buffer), -56);
  EXPECT_EQ(RequestNoOf(Sent().back()), 3502);
  EXPECT_EQ(Sent().size(), 4u + 3);
  EXPECT_EQ(buffer[4096], 0xEE);
}

TEST_F(QdbRemoteSessionTest, WideMemoArrivesInMessagesOfItsOwn) {
  Script({{3051, {Final(3051).i32(6).b, FromHex("06000000"), Bytes().zt(u"ab").b}}});
  std::vector<uint8_t> buffer(4);
  EXPECT_EQ(session->QdbTableGetWideBlob(519, 2, buffer), 6);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{'a', 0, 'b', 0}));
  EXPECT_EQ(Sent().back(), Request(3051).i16(7).i16(2).i32(4).b);
  EXPECT_EQ(session->QdbTableGetNumFields(519), 0);  // the next call stays in step
}

TEST_F(QdbRemoteSessionTest, ProgressRepliesReachTheCallback) {
  static std::vector<int32_t> seen;
  seen.clear();
  Script({{2024, {Bytes().i16(4).i16(2024).i32(5).i32(10).b, Final(2024).i16(0).b}}});
  EXPECT_EQ(session->QdbRltnRefreshFullTextIndex(261, u"ft", [](int32_t done, int32_t total) -> int16_t {
    seen.push_back(done);
    seen.push_back(total);
    return 0;
  }), 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 10}));
  // A progress reply to a request that expects none is out of step.
  Script({{2028, {Bytes().i16(4).i16(2028).i32(1).i32(2).b}}});
  EXPECT_EQ(session->QdbRltnClose(261), -108);
}

TEST_F(QdbRemoteSessionTest, TimeoutAndMismatchLeaveOutputsAndTheNextCallInStep) {
  std::u16string name = u"unchanged";
  server.SetHandler([](const Message&) { return std::vector<Message>{}; });
  {
    SleepAdvancedClock clock;
    os::ScopedTimeSource scoped(clock);
    EXPECT_EQ(session->QdbTableGetFieldName(519, 1, name, 40), -106);
  }
  EXPECT_EQ(name, u"unchanged");
  server.WaitForRequests(2);
  server.Send(Final(3045).i16(0).zt(u"late").b);  // the late answer
  Script({{3045, {Final(3045).i16(0).zt(u"Cim").b}}});
  EXPECT_EQ(session->QdbTableGetFieldName(519, 1, name, 40), 0);
  EXPECT_EQ(name, u"Cim");

  name = u"unchanged";
  Script({{3045, {Final(3046).i16(0).zt(u"other").b}}});
  EXPECT_EQ(session->QdbTableGetFieldName(519, 1, name, 40), -108);
  EXPECT_EQ(name, u"unchanged");
}

TEST_F(QdbRemoteSessionTest, ServerSettingsRaiseTheirTexts) {
  Script({{6, {Final(6).i16(-1).b}}, {7, {Final(7).i16(-1).b}}, {10, {Final(10).lpw(u"books").b}}});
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
    EXPECT_EQ(e.Message(), u"Cannot define log level - value is invalid.");
  }
  EXPECT_EQ(session->GetDatabaseNames(), u"books");
  session->Uninitialize();
  EXPECT_EQ(session->GetDatabaseNames(), u"");
  EXPECT_THROW(session->GetHomeDirectory(), EQdbCommError);
}

}  // namespace
