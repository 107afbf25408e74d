#include "components/exchange/QdbEngExchange.h"

#include <gtest/gtest.h>

#include <utility>

#include "components/exchange/QdbExchangeTesting.h"
#include "components/exchange/QdbExtQdb.h"
#include "components/exchange/QdbTextTable.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/storage/sessions/QdbSession.h"
#include "platform/os/Time.h"
#include "testing/ManualClock.h"
#include "testing/FakePipeServer.h"
#include "testing/PipeMessages.h"
#include "testing/RunCommand.h"

namespace {

using exchange_testing::ReadFileBytes;
using exchange_testing::ReadRows;
using exchange_testing::Rows;
using exchange_testing::WriteFileBytes;
using testing_support::RunCommand;
using testing_support::ShellQuote;

const int16_t kAll[] = {1, 2, 3, 4, 5, 6, 7};

// The progress callback's calls, and from which call on it asks to stop (0: never).
std::vector<std::pair<int32_t, int32_t>> gProgress;
size_t gStopAt = 0;
int16_t RecordProgress(int32_t done, int32_t total) {
  gProgress.emplace_back(done, total);
  return gStopAt != 0 && gProgress.size() >= gStopAt ? 1 : 0;
}

class QdbEngExchangeTest : public exchange_testing::ExchangeDatabaseTest {
protected:
  void SetUp() override {
    ExchangeDatabaseTest::SetUp();
    gProgress.clear();
    gStopAt = 0;
  }
  // Id, NEV (String 40), DB (LongInt), AR (Float, scale 2), NAP (Date), LEIR (Memo), KESZ
  // (Boolean).
  int16_t Books(const std::u16string& name) {
    return CreateTable(name, {{u"Id", ctRecordId},
                              {u"NEV", ctString, 40},
                              {u"DB", ctLongInt},
                              {u"AR", ctFloat, 2},
                              {u"NAP", ctDate},
                              {u"LEIR", ctMemo},
                              {u"KESZ", ctBoolean}});
  }
  const Rows kBooks = {
      {u"1", u"Egri csillagok", u"3", u"12.5", u"01.04.2014", u"Hosszu; \"idezett\"\r\nleiras", u"True"},
      {u"2", u"A kőszívű ember fiai", u"", u"", u"", u"", u"False"},
      {u"3", u"Abigél", u"-7", u"0.25", u"29.02.2000", u"rövid", u""},
  };
  std::string Xpath(const std::string& file, const std::string& expression) {
    std::string out = RunCommand("xmllint --xpath " + ShellQuote(expression) + " " + ShellQuote(file)).Output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  int32_t ImportText(int16_t table, const std::string& file, TQdbBatchMode mode, int32_t& errors, bool keepIds = true,
                     std::u16string_view condition = u"") {
    return QdbTableImportFromText(table, dir.file16(file), mode, '"', ';', false, tcsAnsi, kAll, condition, keepIds,
                                  RecordProgress, errors);
  }
};

TEST_F(QdbEngExchangeTest, EachFormatReadsBackWhatItWrote) {
  const int16_t books = Books(u"Books");
  InsertAll(books, kBooks);
  struct Format {
    const char* name;
    std::function<int32_t()> exportTo;
    std::function<int32_t(int16_t, int32_t&)> importFrom;
  };
  const Format formats[] = {
      {"native", [&] { return QdbTableExportToQdb(books, dir.file16("out"), kAll, u"", nullptr); },
       [&](int16_t t, int32_t& e) {
         return QdbTableImportFromQdb(t, dir.file16("out"), tbmAppend, kAll, u"", true, nullptr, e);
       }},
      {"text", [&] {
         return QdbTableExportToText(books, dir.file16("out"), '"', ';', true, tcsAnsi, kAll, u"", nullptr);
       },
       [&](int16_t t, int32_t& e) {
         return QdbTableImportFromText(t, dir.file16("out.txt"), tbmAppend, '"', ';', true, tcsAnsi, kAll, u"",
                                       true, nullptr, e);
       }},
      {"dBase", [&] { return QdbTableExportToDBase(books, dir.file16("out"), tcsAnsi, kAll, u"", nullptr); },
       [&](int16_t t, int32_t& e) {
         return QdbTableImportFromDBase(t, dir.file16("out.dbf"), tbmAppend, tcsAnsi, kAll, u"", true, nullptr, e);
       }},
  };
  // A String column keeps 1252 texts, which have no "ő" and "ű".
  Rows expected = kBooks;
  expected[1][1] = u"A k?szív? ember fiai";
  EXPECT_EQ(Records(books), expected);
  int n = 0;
  for (const Format& format : formats) {
    EXPECT_EQ(format.exportTo(), 3) << format.name << " " << LastError();
    const int16_t copy = Books(u"Copy" + Utf8ToUtf16(std::to_string(++n)));
    int32_t errors = -1;
    EXPECT_EQ(format.importFrom(copy, errors), 3) << format.name << " " << LastError();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Records(copy), expected) << format.name;
  }
}

TEST_F(QdbEngExchangeTest, XmlExportIsAWellFormedDocumentWithTheValues) {
  const int16_t table = CreateTable(u"Mixed", {{u"Id", ctRecordId},
                                               {u"NEV", ctString, 30},
                                               {u"AR", ctFloat, 2},
                                               {u"NAP", ctDate},
                                               {u"G", ctGuid},
                                               {u"LEIR", ctMemo}});
  Insert(table, {u"", u"á <b> & \"c\"", u"12.5", u"01.04.2014", u"{8C3E2D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6}",
                 u"két\r\nsor"});
  EXPECT_EQ(QdbTableExportToXml(table, dir.file16("out"), kAll, u"", nullptr), 1) << LastError();
  const std::string file = dir.file("out.xml");
  EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(file) + " 2>&1").ExitCode, 0) << ReadFileBytes(file);
  EXPECT_EQ(Xpath(file, "string(//FIELD[@attrname='NEV']/@WIDTH)"), "30");
  EXPECT_EQ(Xpath(file, "string(//FIELD[@attrname='G']/@fieldtype)"), "string");
  EXPECT_EQ(Xpath(file, "string(//FIELD[@attrname='G']/@WIDTH)"), "38");
  EXPECT_EQ(Xpath(file, "string(//ROW/@NEV)"), "á <b> & \"c\"");
  EXPECT_EQ(Xpath(file, "string(//ROW/@AR)"), "12.5");
  EXPECT_EQ(Xpath(file, "string(//ROW/@NAP)"), "20140401");
  EXPECT_EQ(Xpath(file, "string(//ROW/@G)"), "{8C3E2D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6}");
  EXPECT_EQ(Xpath(file, "string(//ROW/@LEIR)"), "két\r\nsor");

  // An empty table is a whole document.
  const int16_t empty = CreateTable(u"Empty", {{u"NEV", ctString, 10}});
  EXPECT_EQ(QdbTableExportToXml(empty, dir.file16("empty.xml"), kAll, u"", nullptr), 0);
  EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(dir.file("empty.xml"))).ExitCode, 0);
  EXPECT_EQ(Xpath(dir.file("empty.xml"), "count(//ROW)"), "0");
}

TEST_F(QdbEngExchangeTest, ExportProgressAboutAHundredTimes) {
  const int16_t table = CreateTable(u"Many", {{u"N", ctLongInt}});
  for (int i = 1; i <= 250; ++i) Insert(table, {Utf8ToUtf16(std::to_string(i))});
  EXPECT_EQ(QdbTableExportToText(table, dir.file16("many.txt"), 0, ';', false, tcsAnsi, kAll, u"", RecordProgress),
            250);
  std::vector<std::pair<int32_t, int32_t>> expected = {{0, 250}};
  for (int i = 2; i <= 250; i += 2) expected.emplace_back(i, 250);
  expected.emplace_back(250, 250);
  EXPECT_EQ(gProgress, expected);

  // Stopped at the third call: the rows written so far, error 114, nothing raised.
  gProgress.clear();
  gStopAt = 3;
  EXPECT_EQ(QdbTableExportToText(table, dir.file16("many.txt"), 0, ';', false, tcsAnsi, kAll, u"", RecordProgress),
            4);
  EXPECT_EQ(Services().LastErrorCode(), 114);
  const std::string written = ReadFileBytes(dir.file("many.txt"));
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4);
}

TEST_F(QdbEngExchangeTest, ExportConditions) {
  const int16_t books = Books(u"Books");
  InsertAll(books, kBooks);
  struct Case {
    std::u16string condition;
    int32_t result;
    Rows rows;
  };
  const Case cases[] = {
      {u"DB > 0", 1, {{u"Egri csillagok"}}},
      {u"@$AR < 1", 1, {{u"Abigél"}}},
      {u"DB > 100", 0, {}},
  };
  const int16_t nameOnly[] = {0, 1};
  for (const Case& c : cases) {
    EXPECT_EQ(QdbTableExportToText(books, dir.file16("c.txt"), '"', ';', true, tcsAnsi, nameOnly, c.condition,
                                   nullptr),
              c.result)
        << LastError();
    TPlainTextTable in;
    in.SetTableName(dir.file16("c.txt"));
    in.SetQuote('"');
    in.SetSeparator(';');
    in.SetColumnRow(true);
    std::vector<std::u16string> names;
    EXPECT_EQ(ReadRows(in, &names), c.rows);
    EXPECT_EQ(names, std::vector<std::u16string>{u"NEV"});
  }
  // A condition that does not compile writes nothing and keeps the condition's error.
  std::remove(dir.file("c.txt").c_str());
  EXPECT_EQ(QdbTableExportToText(books, dir.file16("c.txt"), '"', ';', true, tcsAnsi, kAll, u"DB >", nullptr), -204);
  EXPECT_NE(Services().LastErrorCode(), 0);
  EXPECT_EQ(ErrorLine(), u"Erfolgreich exportiert: 0");
  EXPECT_FALSE(std::ifstream(dir.file("c.txt")).good());
}

TEST_F(QdbEngExchangeTest, ExportFailuresOfTheTables) {
  const int16_t books = Books(u"Books");
  InsertAll(books, kBooks);
  struct Case {
    const char* what;
    std::function<int32_t()> run;
    std::u16string message;
  };
  const Case cases[] = {
      {"separator 0", [&] { return QdbTableExportToText(books, dir.file16("a"), '"', 0, false, tcsAnsi, kAll, u"", nullptr); },
       u"Unknown error: Null-character is not allowed as a separator"},
      {"no quote byte for a value with the separator",
       [&] { return QdbTableExportToText(books, dir.file16("a"), 0, ';', false, tcsAnsi, kAll, u"", nullptr); },
       u""},
      {"a folder that does not exist",
       [&] { return QdbTableExportToXml(books, dir.file16("no/such/a"), kAll, u"", nullptr); }, u""},
      {"a native table that exists already",
       [&] { return QdbTableExportToQdb(books, dir.file16("db/Books"), kAll, u"", nullptr); }, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), -204) << c.what;
    EXPECT_EQ(Services().LastErrorCode(), 52) << c.what;
    if (!c.message.empty()) { EXPECT_EQ(Services().LastErrorMsg(), c.message) << c.what; }
    EXPECT_EQ(ErrorLine().substr(0, 24), u"Erfolgreich exportiert: ") << c.what;
  }
  // Locks and the cursor's relation are free again: the table still takes a write.
  Insert(books, {u"", u"Uj"});
  EXPECT_EQ(Records(books).size(), 4u);
}

TEST_F(QdbEngExchangeTest, ImportModes) {
  const Rows existing = {{u"1", u"A", u"1"}, {u"2", u"B", u"2"}};
  WriteFileBytes(dir.file("rows.txt"), "9;B;20\r\n8;C;30\r\n");
  struct Case {
    TQdbBatchMode mode;
    bool index;
    int32_t result;
    Rows rows;
  };
  const Case cases[] = {
      {tbmAppend, false, 2, {{u"1", u"A", u"1"}, {u"2", u"B", u"2"}, {u"3", u"B", u"20"}, {u"4", u"C", u"30"}}},
      {tbmUpdate, true, 1, {{u"1", u"A", u"1"}, {u"2", u"B", u"20"}}},
      {tbmUpdate, false, 0, existing},
      {tbmAppendUpdate, true, 2, {{u"1", u"A", u"1"}, {u"2", u"B", u"20"}, {u"3", u"C", u"30"}}},
      {tbmCopy, false, 2, {{u"1", u"B", u"20"}, {u"2", u"C", u"30"}}},
      {tbmDelete, true, 1, {{u"1", u"A", u"1"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const int16_t table = CreateTable(u"Mode" + Utf8ToUtf16(std::to_string(++n)),
                                      {{u"Id", ctRecordId}, {u"NEV", ctString, 10}, {u"DB", ctLongInt}});
    InsertAll(table, existing);
    if (c.index) { ASSERT_EQ(QdbTableSetSortOrder(table, u"NEV"), 0); }
    int32_t errors = -1;
    EXPECT_EQ(ImportText(table, "rows.txt", c.mode, errors, false), c.result) << int(c.mode) << " " << LastError();
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(QdbTableSetSortOrder(table, u""), 0);
    EXPECT_EQ(Records(table), c.rows) << int(c.mode);
  }
  // Copy empties the table also when the file has no rows.
  WriteFileBytes(dir.file("none.txt"), "");
  const int16_t table = CreateTable(u"Emptied", {{u"Id", ctRecordId}, {u"NEV", ctString, 10}, {u"DB", ctLongInt}});
  InsertAll(table, existing);
  int32_t errors = -1;
  EXPECT_EQ(ImportText(table, "none.txt", tbmCopy, errors), 0);
  EXPECT_TRUE(Records(table).empty());
}

TEST_F(QdbEngExchangeTest, RecordIdsKeptOrFresh) {
  WriteFileBytes(dir.file("ids.txt"), "40;A\r\n41;B\r\n");
  for (const bool keepIds : {true, false}) {
    const int16_t table = CreateTable(keepIds ? u"Kept" : u"Fresh", {{u"Id", ctRecordId}, {u"NEV", ctString, 10}});
    Insert(table, {u"", u"old"});
    int32_t errors = -1;
    EXPECT_EQ(ImportText(table, "ids.txt", tbmAppend, errors, keepIds), 2) << LastError();
    Insert(table, {u"", u"next"});
    const Rows expected = keepIds ? Rows{{u"1", u"old"}, {u"40", u"A"}, {u"41", u"B"}, {u"42", u"next"}}
                                  : Rows{{u"1", u"old"}, {u"2", u"A"}, {u"3", u"B"}, {u"4", u"next"}};
    EXPECT_EQ(Records(table), expected) << keepIds;
  }
}

TEST_F(QdbEngExchangeTest, ImportStopsAtTheFirstFailedRow) {
  const int16_t table = CreateTable(u"Counts", {{u"NEV", ctString, 10}, {u"DB", ctLongInt}});
  struct Case {
    const char* what;
    std::string file;
    int32_t errors;
    Rows rows;
    std::u16string line;
  };
  const Case cases[] = {
      {"a value the field cannot take", "a;1\r\nb;2\r\nc;sok\r\nd;4\r\n", 1, {{u"a", u"1"}, {u"b", u"2"}},
       u"Erfolgreich importiert: 2, Feld: sok"},
      {"a quote open at the end of the file", "a;1\r\n\"b;2\r\nc;3\r\n", 1, {{u"a", u"1"}},
       u"Erfolgreich importiert: 1, Feld: 1"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(QdbTableEmpty(table), 0);
    WriteFileBytes(dir.file("bad.txt"), c.file);
    int32_t errors = -1;
    const int16_t columns[] = {1, 2};
    EXPECT_EQ(QdbTableImportFromText(table, dir.file16("bad.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns, u"",
                                     false, RecordProgress, errors),
              -205)
        << c.what;
    EXPECT_EQ(errors, c.errors) << c.what;
    EXPECT_EQ(Records(table), c.rows) << c.what;
    EXPECT_EQ(ErrorLine(), c.line) << c.what;
  }
  // A file that cannot be opened names itself.
  int32_t errors = -1;
  EXPECT_EQ(ImportText(table, "missing.txt", tbmAppend, errors), -205);
  EXPECT_EQ(Services().LastErrorCode(), 1);
  EXPECT_NE(Services().LastErrorMsg().find(u"missing.txt"), std::u16string::npos);
}

TEST_F(QdbEngExchangeTest, ImportConditionAndProgress) {
  const int16_t table = CreateTable(u"Counts", {{u"NEV", ctString, 10}, {u"DB", ctLongInt}});
  WriteFileBytes(dir.file("rows.txt"), "a;1\r\nb;20\r\nc;30\r\n");
  int32_t errors = -1;
  const int16_t columns[] = {1, 2};
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("rows.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns,
                                   u"DB >= 20", false, RecordProgress, errors),
            2);
  EXPECT_EQ(Records(table), (Rows{{u"b", u"20"}, {u"c", u"30"}}));
  EXPECT_EQ(gProgress, (std::vector<std::pair<int32_t, int32_t>>{{0, 17}, {6, 17}, {12, 17}, {17, 17}, {100, 100}}));
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("rows.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns,
                                   u"DB >", false, nullptr, errors),
            -205);
}

TEST_F(QdbEngExchangeTest, ImportLeavesTheDefaultAccessorInNaturalOrder) {
  const int16_t table = CreateTable(u"Counts", {{u"NEV", ctString, 10}, {u"DB", ctLongInt}});
  InsertAll(table, {{u"x", u"5"}, {u"y", u"50"}});
  ASSERT_EQ(QdbTableSetSortOrder(table, u"NEV"), 0);
  Cursor(table).SetUserSqlFilter(u"DB > 10", 1, 15, false);
  WriteFileBytes(dir.file("rows.txt"), "a;1\r\n");
  int32_t errors = -1;
  const int16_t columns[] = {1, 2};
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("rows.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns, u"",
                                   false, nullptr, errors),
            1);
  TQdbAccessor& shared = *Session().Catalog().GetAccessor(Cursor(table).RltnIdx());
  EXPECT_FALSE(shared.IsFiltered());
  EXPECT_NE(shared.AccessType(), tatIndex);
  EXPECT_EQ(shared.RecordCount(), 3);
}

TEST_F(QdbEngExchangeTest, ReadOnlyCursorsAndInvalidHandles) {
  const int16_t relation = QdbTableGetRltnHdl(Books(u"Books"));
  const int16_t readOnly = QdbTableCreate(relation, u"ro");
  Cursor(readOnly).Relation().SetRights(0);
  WriteFileBytes(dir.file("rows.txt"), "1;a\r\n");
  int32_t errors = -1;
  EXPECT_EQ(ImportText(readOnly, "rows.txt", tbmAppend, errors), -30);
  EXPECT_EQ(Services().LastErrorCode(), 34);
  EXPECT_EQ(QdbTableExportToXml(250, dir.file16("x"), kAll, u"", nullptr), -101);
  EXPECT_EQ(ImportText(250, "rows.txt", tbmAppend, errors), -101);
}

}  // namespace

namespace {

using testing_support::Final;
using testing_support::Request;
using testing_support::RequestNoOf;
using Message = testing_support::FakePipeServer::Message;

// A remote session on a fake server (server session 3); every request is answered with a
// final reply of result 12.
class QdbEngExchangeRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    server.SetHandler([](const Message& request) {
      const int no = RequestNoOf(request);
      return std::vector<Message>{no == 1 ? Final(1).i16(3).b : Final(no).i32(12).b};
    });
    remoteHdl = SessionList().AddSession(
        std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName())));
    ASSERT_EQ(GetSessionByHandle(remoteHdl)->Initialize(remoteHdl), 3);
  }
  void TearDown() override { SessionList().DeleteSession(remoteHdl); }

  testing_support::FakePipeServer server;
  int16_t remoteHdl = 0;
};

TEST_F(QdbEngExchangeRemoteTest, OnlyTheNativeExportGoesToTheServer) {
  const auto table = int16_t(remoteHdl * 256 + 7);
  const int16_t columns[] = {1, 0};
  int32_t errors = -1;
  const size_t before = server.Requests().size();
  const std::pair<const char*, std::function<int32_t()>> refused[] = {
      {"text export", [&] { return QdbTableExportToText(table, u"a", '"', ';', true, tcsAnsi, columns, u"", nullptr); }},
      {"dBase export", [&] { return QdbTableExportToDBase(table, u"a", tcsAnsi, columns, u"", nullptr); }},
      {"XML export", [&] { return QdbTableExportToXml(table, u"a", columns, u"", nullptr); }},
      {"native import",
       [&] { return QdbTableImportFromQdb(table, u"a", tbmAppend, columns, u"", true, nullptr, errors); }},
      {"text import",
       [&] {
         return QdbTableImportFromText(table, u"a", tbmAppend, '"', ';', true, tcsAnsi, columns, u"", true, nullptr,
                                       errors);
       }},
      {"dBase import",
       [&] { return QdbTableImportFromDBase(table, u"a", tbmAppend, tcsAnsi, columns, u"", true, nullptr, errors); }},
  };
  for (const auto& [what, run] : refused) EXPECT_EQ(run(), -107) << what;
  EXPECT_EQ(server.Requests().size(), before);

  EXPECT_EQ(QdbTableExportToQdb(table, u"/srv/copy", columns, u"DB > 1", nullptr), 12);
  EXPECT_EQ(server.Requests().back(),
            Request(3043).i16(7).zt(u"/srv/copy").i32(2).i32(4).i16(1).i16(0).zt(u"DB > 1").b);
}

}  // namespace

namespace {

using exchange_testing::Rows;

// A second session on the same database holds a write lock on the table.
class QdbEngExchangeLockTest : public exchange_testing::ExchangeDatabaseTest {
protected:
  void TearDown() override {
    if (other > 0) QdbSessDelete(other);
    ExchangeDatabaseTest::TearDown();
  }
  int16_t LockedByOther(const std::u16string& name) {
    other = QdbCreateSession(dir.file16("db"));
    EXPECT_EQ(QdbSessOpenDb(other, dir.file16("db"), u"", u"", 40960, 0), 0);
    const int16_t table = QdbTableCreate(QdbSessOpenTable(other, name, u"", 15, 1, 0), u"other");
    EXPECT_EQ(QdbTableLock(table, 2, 0), 0);
    return table;
  }
  int16_t other = 0;
};

TEST_F(QdbEngExchangeLockTest, ExportWithoutItsReadLockFails) {
  const int16_t table = CreateTable(u"Locked", {{u"NEV", ctString, 10}});
  Insert(table, {u"a"});
  LockedByOther(u"Locked");
  QdbSessSetSettings(session, 0, 0, 0, 0);
  // The waits for the lock pass on a clock that moves only when they sleep.
  testing_support::ManualClock clock;
  os::ScopedTimeSource time(clock);
  const int16_t all[] = {1};
  EXPECT_EQ(QdbTableExportToText(table, dir.file16("out.txt"), '"', ';', false, tcsAnsi, all, u"", nullptr), -204);
  EXPECT_NE(Services().LastErrorCode(), 0);
  EXPECT_EQ(ErrorLine(), u"Erfolgreich exportiert: 0");
  EXPECT_FALSE(std::ifstream(dir.file("out.txt")).good()) << "nothing exported without the lock";
}

}  // namespace

namespace {

TEST_F(QdbEngExchangeLockTest, ImportWithoutItsWriteLockFails) {
  const int16_t table = CreateTable(u"Locked", {{u"NEV", ctString, 10}});
  const int16_t otherTable = LockedByOther(u"Locked");
  QdbSessSetSettings(session, 0, 0, 0, 0);
  testing_support::ManualClock clock;
  os::ScopedTimeSource time(clock);
  exchange_testing::WriteFileBytes(dir.file("in.txt"), "a\r\n");
  const int16_t all[] = {1};
  int32_t errors = -1;
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("in.txt"), tbmAppend, '"', ';', false, tcsAnsi, all, u"", false,
                                   nullptr, errors),
            -205);
  EXPECT_EQ(ErrorLine(), u"Erfolgreich importiert: 0, Feld: ");
  EXPECT_EQ(QdbTableUnlock(otherTable, 2), 0);
  EXPECT_TRUE(Records(table).empty());
}

}  // namespace
