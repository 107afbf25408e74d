/*
 * Checks the session and database calls by their answer codes and by the state they leave behind.
 * The first group runs on a prepared bench session of doubles and reads the bench's services and
 * compiler directly; one test there puts a remote session on a fake pipe server. The second group
 * builds real databases in a temporary folder: create a session, create and open the database,
 * create and open a table, put a cursor on it, then close and delete. Its helpers leave an append
 * unconfirmed so blobs can still be added, and its lock release moves only when a test drives the
 * clock and the pacer.
 */
#include "engine/catalog/api/QdbEngSession.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/api/QdbEngMessages.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngStatement.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "platform/os/File.h"
#include "platform/rtl/Unicode.h"
#include "testing/FakePipeServer.h"
#include "testing/FullDisk.h"
#include "testing/PipeMessages.h"
#include "testing/QdbInterfaceDoubles.h"
#include "testing/QdbSessionDoubles.h"
#include "testing/TempDir.h"

namespace {

using testing_support::Final;
using testing_support::InterfaceFixture;
using testing_support::Request;
using testing_support::RequestNoOf;
using Message = testing_support::FakePipeServer::Message;

using QdbEngSessionTest = InterfaceFixture;

// Serves only as an address to store and compare; no test here has it called. It answers 1 without
// writing a key into its third parameter.
int16_t AskForKey(int16_t, const char16_t*, char16_t*) { return 1; }

// Each setter is checked through the services object of the bench session, so a call that answers
// 0 without storing anything would fail here.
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
  // The 9 is a marker: finding tmlUnmanaged afterwards proves that the call wrote the field and
  // did not merely leave it as it was.
  info.ManagementLevel = 9;
  EXPECT_EQ(QdbSessGetDbInfo(sessHdl, info), 0);
  EXPECT_EQ(info.ManagementLevel, tmlUnmanaged);
}

// Reads the defaults first, then changes the same record and sends it back, so NetDirs still holds
// "AUTO" when the settings are stored although the test never sets it.
TEST_F(QdbEngSessionTest, NetworkParameters) {
  TQdbNetParams params;
  EXPECT_EQ(QdbSessGetDefaultNetParams(sessHdl, params), 0);
  EXPECT_EQ(SlotText(params.NetDirs), u"AUTO");
  EXPECT_EQ(SlotText(params.StationName), u"Undefined");
  EXPECT_EQ(SlotText(params.PrivateDir), u"");
  EXPECT_EQ(params.ServerTimeout, 20000);
  // The station number is random, so only its upper bound can be tested: 2147483646 is one below
  // the largest signed 32-bit value.
  EXPECT_LE(params.StationNo, 2147483646u);

  testing_support::TempDir dir;
  // This folder does not exist yet. The call has to make it, and the services keep its path with a
  // slash at the end, which is why the comparison below adds one.
  const std::u16string privateDir = dir.path16() + u"/private";
  SetSlotText(params.PrivateDir, privateDir);
  SetSlotText(params.StationName, u"Desk");
  SetSlotText(params.ReadOnlyDirs, u"/cd");
  params.StationNo = 4711;
  EXPECT_EQ(QdbSessSetNetParams(sessHdl, params), 0);
  TQdbServices& services = Bench().services;
  EXPECT_EQ(services.StationId, 4711);
  // The station number has two homes, the services and the session's connection id; a change that
  // updates just one of them breaks here.
  EXPECT_EQ(Session().ConnectionId(), 4711);
  EXPECT_EQ(services.StationName, u"Desk");
  EXPECT_EQ(services.GetCD, u"/cd");
  EXPECT_EQ(services.NetDrv, u"AUTO");
  EXPECT_EQ(services.PrivateDir(), privateDir + u"/");
  EXPECT_TRUE(std::filesystem::is_directory(Utf16ToUtf8(privateDir)));
}

// Covers both kinds of error report: the code with its message, and the source line with a
// position in it. Reading does not clear the error, since the second read still finds text to cut.
TEST_F(QdbEngSessionTest, LastErrorAndItsPosition) {
  const int16_t table = QdbTableCreate(BooksHdl(), u"grid");
  // Marking record 99 fails with the general -100; the precise reason, engine error 19, is only to
  // be had from QdbSessGetLastError.
  ASSERT_EQ(QdbTableAddMark(table, 99), -100);
  int16_t code = 0;
  std::u16string text;
  EXPECT_EQ(QdbSessGetLastError(sessHdl, code, text, 200), 0);
  EXPECT_EQ(code, 19);
  EXPECT_FALSE(text.empty());
  // A MaxLen of 4 cuts the message to four characters and is not a failure: the answer stays 0.
  EXPECT_EQ(QdbSessGetLastError(sessHdl, code, text, 4), 0);
  EXPECT_EQ(text.size(), 4u);
  // The error is planted by hand. Position 5 counts from zero: in "$A + ?" the question mark is
  // the sixth character. The text handed back is the source line, not the message "x".
  Bench().services.SetLastErrorPos(7, u"x", 5, u"$A + ?");
  EXPECT_EQ(QdbSessGetLastErrorPos(sessHdl, text, 100), 5);
  EXPECT_EQ(text, u"$A + ?");
  QdbTableDelete(table);
}

// Compiles through the bench's compiler double, which also records the set of relations it was
// offered. That record shows how the cursor list narrows the names an expression may use.
TEST_F(QdbEngSessionTest, TokenizingAnExpressionForTheCursorsRelations) {
  std::string tokens = "old";
  // The tokens of "12" take 4 bytes and their length another 4, so 8 are needed. A Size of 3 is
  // refused and the caller's old text stays untouched.
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, {}, tokens, u"12", 3), -103);
  EXPECT_EQ(tokens, "old");
  // A Size of exactly 8 is enough: the limit is inclusive.
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, {}, tokens, u"12", 8), ctLongInt);
  // The literal is split because "\02" in one piece would be read as a single octal escape. The
  // explicit length 4 is needed since the text contains zero bytes, at which the constructor would
  // otherwise stop.
  EXPECT_EQ(tokens, std::string("1\0" "2\0", 4));
  // With no cursors given, the compiler is offered the catalogue's relations, so authors is among
  // them.
  EXPECT_TRUE(RltnIdxSetContains(Bench().compiler.LastAvailable, Bench().authors));

  // With one cursor on authors the set shrinks to that relation: books, available by default, must
  // now be missing.
  const int16_t authors = QdbTableCreate(AuthorsHdl(), u"a");
  const int16_t cursors[] = {authors};
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, cursors, tokens, u"Name", 100), ctWideString);
  EXPECT_TRUE(RltnIdxSetContains(Bench().compiler.LastAvailable, Bench().authors));
  EXPECT_FALSE(RltnIdxSetContains(Bench().compiler.LastAvailable, Bench().books));
  // One bad handle spoils the whole list. The first entry is a good cursor, 250 is none, and the
  // call answers -101 rather than going on with the good one.
  const int16_t stray[] = {authors, 250};
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, stray, tokens, u"Name", 100), -101);
  EXPECT_EQ(QdbSessTokenize(sessHdl, 1, {}, tokens, u"Name ?", 100), -7);
  EXPECT_EQ(Bench().services.LastErrorCode(), 7);
  QdbTableDelete(authors);
}

// A selection has no result type to return, so success is plain 0. The test walks through an empty
// source, too small a buffer, a condition that fails to compile and a handle that is no cursor.
TEST_F(QdbEngSessionTest, TokenizingASelectionAnswersEveryFailureNegatively) {
  std::string tokens = "old";
  // An empty condition needs no room at all: Size 0 succeeds, and the old content of tokens is
  // cleared rather than kept.
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"", 0), 0);
  EXPECT_TRUE(tokens.empty());
  // The nine characters give 18 token bytes, and with the 4-byte length 22 are needed. So 10 is
  // too small and 100 is ample.
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"$Year = 1", 10), -103);
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"$Year = 1", 100), 0);
  EXPECT_EQ(tokens.size(), 18u);
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"$Year = ?", 100), -100);
  EXPECT_EQ(Bench().services.LastErrorCode(), 7);
  // An error recorded before the silent engine exception stays; the answer is still a failure.
  Bench().services.SetLastError(TQdbEngineCode::UnknownIdentifier, u"Year2");
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, {}, 1, tokens, u"$Year2 = #", 100), -100);
  // No cursor was created in this test, so 7 names none; the handles are refused although the
  // condition itself compiles.
  const int16_t stray[] = {7};
  EXPECT_EQ(QdbSessTokenizeSelection(sessHdl, stray, 1, tokens, u"$Year = 1", 100), -101);
}

// Follows relation handles from name to handle, through failed openings, to the reuse of a slot
// after a close.
TEST_F(QdbEngSessionTest, TablesOpenedAndFoundByName) {
  EXPECT_EQ(QdbSessFindRltnHdl(sessHdl, u"Books"), BooksHdl());
  EXPECT_EQ(QdbSessFindRltnHdl(sessHdl, u"Nope"), 0);
  // A table already open is found by name, not opened twice.
  EXPECT_EQ(QdbSessOpenTable(sessHdl, u"Authors", u"", 15, 0, 0), -1);
  EXPECT_EQ(Bench().services.LastErrorCode(), 35);
  EXPECT_EQ(QdbSessOpenTable(sessHdl, u"Nope", u"", 15, 0, 0), -1);
  // The table file is written encrypted behind the catalogue's back, so opening it is the first
  // time the key matters. A wrong key has its own answer, -12, apart from the -1 of other
  // failures.
  Bench().WriteTable(u"Secret", [](testing_support::TestTable& t) {
    testing_support::CatalogBench::IntColumn(t.ColumnDefs(), u"N");
    t.SetEncryptionMethod(temRijndael);
    t.SetKey(u"open sesame");
  });
  EXPECT_EQ(QdbSessOpenTable(sessHdl, u"Secret", u"wrong", 15, 0, 0), -12);
  const int16_t secret = QdbSessOpenTable(sessHdl, u"Secret", u"open sesame", 15, 0, 0);
  EXPECT_GT(secret, 0);
  // The session can be told from the relation handle alone, which is what lets relation calls do
  // without a session parameter.
  EXPECT_EQ(GetRelationSessionHandle(secret), sessHdl);
  ASSERT_EQ(QdbRltnClose(secret), 0);
  // Another table, added in the slot the closed one left.
  Bench().WriteTable(u"Plain", [](TQdbColumnDefs& c) { testing_support::CatalogBench::IntColumn(c, u"N"); });
  // The new table gets the very handle value that the closed one had. A handle kept after
  // QdbRltnClose can therefore come to name a different table.
  EXPECT_EQ(QdbSessAddTable(sessHdl, u"Plain"), secret);
  EXPECT_EQ(QdbSessCloseUnneededTables(sessHdl), 0);
  EXPECT_EQ(QdbSessRegisterModifications(sessHdl), 0);
}

// The isolation level serves as the witness of whether a transaction runs: tilNone before,
// tilReadCommited during, tilNone after the end.
TEST_F(QdbEngSessionTest, Transactions) {
  EXPECT_EQ(QdbSessGetIsolationLevel(sessHdl), tilNone);
  EXPECT_EQ(QdbSessBeginTransaction(sessHdl), 0);
  EXPECT_EQ(QdbSessGetIsolationLevel(sessHdl), tilReadCommited);
  // Transactions do not nest. The second begin is refused with -63 but leaves the first one
  // running, as the successful end after it shows.
  EXPECT_EQ(QdbSessBeginTransaction(sessHdl), -63);
  EXPECT_EQ(QdbSessEndTransaction(sessHdl), 0);
  EXPECT_EQ(QdbSessGetIsolationLevel(sessHdl), tilNone);
  EXPECT_EQ(QdbSessBeginTransaction(sessHdl), 0);
  EXPECT_EQ(QdbSessCancelTransaction(sessHdl), 0);
  EXPECT_EQ(QdbSessGetIsolationLevel(77), -105);
}

// Uses a second session, so that the fixture's own session and its cursors are not taken down with
// it.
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
  // The old handles must answer as invalid and not reach freed objects: -104 for the statement,
  // -101 for the cursor, and -105 for a second deletion of the session.
  EXPECT_EQ(QdbStmtExecute(statement), -104);
  EXPECT_EQ(QdbTableFirst(cursor), -101);
  EXPECT_EQ(GetSessionHandleKind(other), hkInvalid);
  EXPECT_EQ(QdbSessDelete(other), -105);
}

// Shows which calls of a remote session reach the server and which are answered locally, by
// counting and comparing the requests the fake server received.
TEST_F(QdbEngSessionTest, RemoteSessionsGetTheirCalls) {
  testing_support::FakePipeServer server;
  server.SetHandler([](const Message& request) {
    // Request 1, the connection, is answered with 3, the server's own handle for the session; the
    // other requests get a plain 0.
    const int no = RequestNoOf(request);
    return std::vector<Message>{no == 1 ? Final(1).i16(3).b : Final(no).i16(0).b};
  });
  // The session is added to the list and initialized by hand, so the local handle and the server's
  // handle 3 can be seen apart.
  const int16_t remote =
      SessionList().AddSession(std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName())));
  ASSERT_EQ(GetSessionByHandle(remote)->Initialize(remote), TQdbInterfaceResult::Success(3));
  EXPECT_EQ(QdbSessGetIsolationLevel(remote), -107);
  TQdbNetParams params;
  SetSlotText(params.NetDirs, u"AUTO");
  params.StationNo = 5;
  params.ServerTimeout = 1500;
  EXPECT_EQ(QdbSessSetNetParams(remote, params), 0);
  // The request carries the server's handle 3, not the local handle. The values follow in a fixed
  // order, so moving or dropping a field in the sender changes the bytes and fails here.
  EXPECT_EQ(server.Requests().back(),
            Request(1039).i16(3).zt(u"AUTO").zt(u"").i32(5).zt(u"").zt(u"").i32(1500).b);
  EXPECT_EQ(QdbSessSetLogLevel(remote, 3), 0);  // nothing for the server
  // Two requests in all, the connection and the network parameters: neither the isolation level
  // nor the log level was sent.
  EXPECT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(QdbSessDelete(remote), 0);
  // The deletion is sent to the server before the local handle becomes invalid; it is the last
  // request the server sees.
  EXPECT_EQ(RequestNoOf(server.Requests().back()), 1003);
  EXPECT_EQ(GetSessionHandleKind(remote), hkInvalid);
}

}  // namespace

// ----- the whole road through the interface alone, on a local session of the engine -----

namespace {

// Builds one column description. The number stays 0 for a new column; the restructuring test sets
// it to 1 to 5 to tie columns to those the table already has.
TQdbFieldSpec Field(std::u16string_view name, int16_t type, uint8_t options, int32_t param = 0,
                    std::u16string_view select = {}, int16_t no = 0) {
  TQdbFieldSpec description;
  description.No = no;
  SetSlotText(description.Name, name);
  description.FldType = type;
  description.Options = options;
  description.Param = param;
  SetSlotText(description.SelectOrLink, select);
  return description;
}

// Level 6 is the default because keys and checks need a level above 3; the restructuring test
// passes 3 to be refused.
TQdbTableInfo Info(std::u16string_view fileName, int16_t level = 6) {
  TQdbTableInfo info;
  SetSlotText(info.FileName, fileName);
  info.Level = level;
  info.EncryptionMethod = temNone;
  info.Capacity = 1000;
  return info;
}

// Gives a view of the text's own memory, two bytes for each UTF-16 unit, so "Highbury" becomes 16
// bytes. Nothing is copied: the text must outlive the span.
std::span<const uint8_t> BytesOf(std::u16string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2};
}

// Books: 1 Id, 2 Cim (title), 3 Ev (year), 4 Leiras (wide memo), 5 Borito (blob).
const TQdbFieldSpec kBookFields[] = {
    Field(u"Id", ctRecordId, 0x40, 0, u"Id"), Field(u"Cim", ctWideString, 0x20, 40),
    Field(u"Ev", ctLongInt, 0x20), Field(u"Leiras", ctWideMemo, 0x20), Field(u"Borito", ctBlob, 0x20)};

// A process with the language doubles that a local session needs; sessions are made through
// the interface.
class QdbEngRoadTest : public ::testing::Test {
protected:
  // The language services are installed for the process, not for one session, and point at a
  // member of this fixture. The destructor's body takes them out before the members are destroyed,
  // so the pointer never outlives its object.
  QdbEngRoadTest() : language(layout) { InstallLanguageServices(&language); }
  ~QdbEngRoadTest() override { InstallLanguageServices(nullptr); }

  // The word table "Szavak" (Word, Id) of the session's database, indexed by word, opened.
  void CreateWordTable(int16_t session, int16_t& words) {
    // The handle comes back through a reference because ASSERT macros need a function returning
    // void. They leave only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    const TQdbFieldSpec wordFields[] = {Field(u"Word", ctWideString, 0x20, 40), Field(u"Id", ctRecordId, 0x40, 0, u"Id")};
    ASSERT_EQ(QdbSessCreateTable(session, Info(u"Szavak"), u"", wordFields, {}, {}, {}), 0) << LastError(session);
    words = QdbSessOpenTable(session, u"Szavak", u"", 15, 1, 0);
    ASSERT_EQ(QdbRltnCreateIndex(words, u"ByWord", u"Word", 1, 0, nullptr), 0) << LastError(session);
  }

  // A session with the database folder "konyvtar" created and opened.
  int16_t OpenNewDatabase() {
    const int16_t session = QdbCreateSession(dir.file16("konyvtar"));
    // EXPECT is used in this helper because it returns a value, which ASSERT does not allow. After
    // a failure here the helper therefore carries on with a bad handle.
    EXPECT_GT(session, 0);
    // From here on idle locks are given up only when a test advances the clock and runs a round of
    // the pacer, which keeps lock tests free of real waiting. It is set before the database opens,
    // so locks taken by the opening fall under it too. The cast throws if the session is not a
    // local one.
    dynamic_cast<TQdbLocalSession&>(*GetSessionByHandle(session)).Catalog().SetUnlockPacing(pacer, &clock);
    EXPECT_EQ(QdbSessCreateDatabase(session, dbtDirectory, dir.file16("konyvtar"), tmlUnmanaged, temNone, u""), 0);
    EXPECT_EQ(QdbSessOpenDb(session, dir.file16("konyvtar"), u"", u"", 40960, 0), 0);
    return session;
  }
  static std::string LastError(int16_t session) {
    // The result has the form "code text", such as "34 Permission ...". Some tests compare it
    // whole or by its leading digits, so the single blank between the parts matters.
    int16_t code = 0;
    std::u16string text;
    QdbSessGetLastError(session, code, text, 300);
    return std::to_string(code) + " " + Utf16ToUtf8(text);
  }
  // Starts an append whose record image Fill completes (from the new record's defaults and id).
  template <class Fill>
  static void AppendImage(int16_t table, Fill fill) {
    // The order is fixed: append, read the image the engine prepared, change it, write it back.
    // Writing a zeroed buffer instead would lose the defaults and the id. The append is still open
    // on return; the caller confirms it with QdbTableAppendConfirm.
    const int16_t size = QdbTableGetRecordSize(table);
    std::vector<uint8_t> record(size_t(size), 0);
    ASSERT_EQ(QdbTableAppend(table), 0);
    ASSERT_EQ(QdbTableGetRecord(table, record, size), 0);
    fill(record);
    ASSERT_EQ(QdbTableSetRecord(table, record, size), 0);
  }
  // Appends a book through the interface's write road.
  static void Insert(int16_t table, TQdbRelation& books, std::u16string_view title, int32_t year,
                     std::u16string_view summary, std::span<const uint8_t> cover) {
    // Column numbers count from 1 and follow kBookFields: 2 is the title, 3 the year. The id in
    // column 1 is left as the engine filled it.
    AppendImage(table, [&](std::vector<uint8_t>& record) {
      books.SetWideString(record, 2, title, false);
      books.SetInt32(record, 3, year, false);
    });
    // The two blob columns are set while the append is still open, after the record image and
    // before the confirmation. Lengths are in bytes, hence twice the number of characters for the
    // wide memo.
    ASSERT_EQ(QdbTableSetBlob(table, 4, BytesOf(summary), int32_t(summary.size() * 2)), 0);
    ASSERT_EQ(QdbTableSetBlob(table, 5, cover, int32_t(cover.size())), 0);
    ASSERT_EQ(QdbTableAppendConfirm(table), 0);
  }

  // The order of these members counts: language is built from layout, so layout has to stand
  // before it. The folder comes first and is therefore destroyed last.
  testing_support::TempDir dir;
  testing_support::TestRecordLayout layout;
  testing_support::TestSessionLanguageServices language;
  std::shared_ptr<testing_support::ManualIdleLockPacer> pacer = std::make_shared<testing_support::ManualIdleLockPacer>();
  testing_support::ManualClock clock;
};

// Walks one database through its whole life: create, fill, index, locate, read blobs, provoke an
// error, close. Later steps rely on the exact three books inserted near the start.
TEST_F(QdbEngRoadTest, FromANewDatabaseToTheRecordsReadBack) {
  const int16_t session = OpenNewDatabase();
  EXPECT_EQ(GetSessionHandleKind(session), hkLocal);
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Konyvek"), u"", kBookFields, {}, {}, {}), 0) << LastError(session);
  EXPECT_EQ(QdbSessExistsTable(session, u"Konyvek"), 1);
  EXPECT_EQ(QdbSessFindRltnHdl(session, u"Konyvek"), 0);  // registered and closed again
  const int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  ASSERT_GT(books, 0) << LastError(session);
  EXPECT_EQ(QdbSessFindRltnHdl(session, u"Konyvek"), books);
  const int16_t table = QdbTableCreate(books, u"grid");
  ASSERT_GT(table, 0);

  // Borrowed from the catalogue, not owned. It serves to read and write columns in raw record
  // images and must not be used once the database is closed.
  TQdbRelation& relation = *LocalRelation(books);
  const std::vector<uint8_t> cover = {0x42, 0x4D, 1, 2, 3};
  Insert(table, relation, u"Dune", 1965, u"Spice", cover);
  Insert(table, relation, u"Emma", 1815, u"Highbury", {});
  Insert(table, relation, u"Kim", 1901, u"Lahore", cover);
  EXPECT_EQ(QdbTableGetRowCount(table), 3);

  // By title the order is Dune, Emma, Kim. That puts Emma second, which is the position 2 that the
  // search must answer, and makes Kim the next record after it.
  ASSERT_EQ(QdbRltnCreateIndex(books, u"ByCim", u"Cim", 0, 0, nullptr), 0) << LastError(session);
  ASSERT_EQ(QdbTableSetIndex(table, u"ByCim", 0), 0);
  const int16_t size = QdbTableGetRecordSize(table);
  std::vector<uint8_t> key(size_t(size), 0);
  // The search key is a full record image. It is initialized first, so that the columns not set
  // for the search hold proper values and not raw zero bytes.
  relation.InitRecord(key, false);
  relation.SetWideString(key, 2, u"Emma", false);
  bool exact = false;
  ASSERT_EQ(QdbTableLocateRec2(table, u"ByCim", key, 1, exact), 2);
  EXPECT_TRUE(exact);
  std::vector<uint8_t> record(size_t(size), 0);
  ASSERT_EQ(QdbTableGetRecord(table, record, size), 0);
  std::u16string title;
  int32_t year = 0;
  relation.GetWideString(record, 2, title);
  relation.GetInt32(record, 3, year);
  EXPECT_EQ(title, u"Emma");
  EXPECT_EQ(year, 1815);
  uint16_t blobType = 0;
  // Reading a blob takes two calls: the first positions on it and answers its size, the second
  // copies that many bytes. For "Highbury" the size is 8 characters times 2, so 16.
  ASSERT_EQ(QdbTableInitGetBlob(table, 4, 0, blobType), 16);
  std::u16string summary(8, u' ');
  ASSERT_EQ(QdbTablePerformGetBlob(table, {reinterpret_cast<uint8_t*>(summary.data()), 16}, 16), 0);
  EXPECT_EQ(summary, u"Highbury");
  EXPECT_EQ(QdbTableMoveBy(table, 1), 0);  // Kim
  // A blob's first two bytes are its type.
  ASSERT_EQ(QdbTableInitGetBlob(table, 5, 0, blobType), int32_t(cover.size() - 2));
  // The cover starts with 0x42, 0x4D. Read as a little-endian 16-bit number they give 0x4D42, and
  // the remaining three bytes 1, 2, 3 are the content.
  EXPECT_EQ(blobType, 0x4D42);
  std::vector<uint8_t> read(cover.size() - 2, 0);
  ASSERT_EQ(QdbTablePerformGetBlob(table, read, int32_t(read.size())), 0);
  EXPECT_EQ(read, std::vector<uint8_t>(cover.begin() + 2, cover.end()));

  // A failure leaves its error for the client to read.
  EXPECT_EQ(QdbTableAddMark(table, 99), -100);
  int16_t code = 0;
  std::u16string text;
  EXPECT_EQ(QdbSessGetLastError(session, code, text, 200), 0);
  EXPECT_EQ(code, 19);
  EXPECT_FALSE(text.empty());
  // This text belongs to the interface's code -100 and is the same for all engine failures; the
  // text of engine error 19 was read just before it.
  EXPECT_EQ(QdbGetErrorMsg(-100, text, 100), 0);
  EXPECT_EQ(text, u"Error in QarnuDB Engine");

  // Calls of base tables only.
  std::vector<uint8_t> usage(100, 0xEE);
  EXPECT_EQ(QdbTableGetUsage(table, usage), 0);
  EXPECT_EQ(usage[0], 1);  // ItemCount: this session's slot in the lock file
  EXPECT_EQ(usage[4], 1);  // UserCount
  // Sets the counter of column 1, the id. The next book inserted takes exactly 100, not 101.
  EXPECT_EQ(QdbTableSetNextRecordId(table, 1, 100), 0);
  Insert(table, relation, u"Ulysses", 1922, u"", {});
  EXPECT_EQ(QdbTableGetAutoNo(table), 100);

  const int16_t statement = QdbSessCreateStatement(session);
  // Closing the database ends cursors, statements and relation handles but not the session, which
  // is still valid for its own deletion afterwards.
  EXPECT_EQ(QdbSessCloseDb(session), 0);
  EXPECT_EQ(QdbTableGetRowCount(table), -101);
  EXPECT_EQ(QdbStmtExecute(statement), -104);  // -100 when the language layer makes none
  EXPECT_EQ(GetRelationHandleKind(books), hkInvalid);
  EXPECT_EQ(QdbSessDelete(session), 0);
  EXPECT_EQ(GetSessionHandleKind(session), hkInvalid);
}

// One long pass over the relation calls of a table with two books: indexes, full-text indexes, the
// check report, restructuring and refused definitions. The steps share the table, so their order
// matters.
TEST_F(QdbEngRoadTest, RelationCallsOnABaseTable) {
  const int16_t session = OpenNewDatabase();
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Konyvek"), u"", kBookFields, {}, {}, {}), 0) << LastError(session);
  const TQdbFieldSpec wordFields[] = {Field(u"Word", ctWideString, 0x20, 40), Field(u"Id", ctRecordId, 0x40, 0, u"Id")};
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Szavak"), u"", wordFields, {}, {}, {}), 0) << LastError(session);
  const int16_t words = QdbSessOpenTable(session, u"Szavak", u"", 15, 1, 0);
  ASSERT_GT(words, 0);
  ASSERT_EQ(QdbRltnCreateIndex(words, u"ByWord", u"Word", 1, 0, nullptr), 0) << LastError(session);
  const int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  ASSERT_GT(books, 0);
  {
    // The cursor lives only in this block; the calls that follow work on the relation handle
    // without one.
    const int16_t table = QdbTableCreate(books, u"grid");
    Insert(table, *LocalRelation(books), u"Dune", 1965, u"Spice", {});
    Insert(table, *LocalRelation(books), u"Emma", 1815, u"", {});
    QdbTableDelete(table);
  }

  TQdbTableInfo info;
  ASSERT_EQ(QdbRltnGetTableInfo(books, info), 0);
  EXPECT_TRUE(SlotText(info.FileName).ends_with(u"Konyvek.qdbt"));
  EXPECT_EQ(info.Level, 6);
  EXPECT_EQ(QdbRltnRecordCount(books), 2);

  // Indexes.
  ASSERT_EQ(QdbRltnCreateIndex(books, u"ByEv", u"Ev", 1, 0, nullptr), 0) << LastError(session);
  std::u16string text;
  // The answer is the kind of the index and the text its column list. The index was created with 1
  // in the fourth argument and is described as kind 1.
  EXPECT_EQ(QdbRltnGetIndexDesc(books, u"ByEv", text, 100, 1, 0), 1);
  EXPECT_EQ(text, u"Ev");
  EXPECT_EQ(QdbRltnCreateIndex(books, u"Bad", u"Nope", 0, 0, nullptr), -18);
  EXPECT_EQ(QdbRltnRefreshIndex(books, u"ByEv", nullptr), 0);
  EXPECT_EQ(QdbRltnRefreshIndex(books, u"", nullptr), 0);
  EXPECT_EQ(QdbRltnRefreshIndex(books, u"Nope", nullptr), -16);
  EXPECT_EQ(QdbRltnDeleteIndex(books, u"Nope"), -16);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int16_t code = 1;
  QdbSessGetLastError(session, code, text, 100);
  EXPECT_EQ(code, 0);  // the unknown name leaves no error behind
  EXPECT_EQ(QdbRltnDeleteIndex(books, u"ByEv"), 0);
  EXPECT_EQ(QdbRltnGetIndexDesc(books, u"ByEv", text, 100, 1, 0), -16);
  EXPECT_EQ(QdbRltnRecalcAutoInc(books), 0);

  // Full-text indexes.
  ASSERT_EQ(QdbRltnCreateFullTextIndex2(books, u"Szoveg", u"Cim", u"Szavak", u"", nullptr, 0), 0)
      << LastError(session);
  EXPECT_EQ(QdbRltnGetFullTextIndexCount(books), 1);
  TQdbFullTextIndexSpec description;
  ASSERT_EQ(QdbRltnGetFulltextIndexSpec(books, 1, description), 0);
  EXPECT_EQ(SlotText(description.Name), u"Szoveg");
  EXPECT_EQ(SlotText(description.Dictionary), u"Szavak");
  // Full-text indexes are numbered from 1. With one index present, number 2 lies just past the end
  // and gives -16.
  EXPECT_EQ(QdbRltnGetFulltextIndexSpec(books, 2, description), -16);
  EXPECT_EQ(QdbRltnRefreshFullTextIndex(books, u"Szoveg", nullptr, 0), 0);
  EXPECT_EQ(QdbRltnDeleteFulltextIndex(books, u"Nope"), -16);
  EXPECT_EQ(QdbRltnDeleteFulltextIndex(books, u"Szoveg"), 0);
  EXPECT_EQ(QdbRltnGetFullTextIndexCount(books), 0);

  // Analysis into a report relation shown by a cursor.
  const int16_t report = QdbSessCheckTable(session, books, nullptr);
  ASSERT_GT(report, 0) << LastError(session);
  EXPECT_GE(QdbTableGetRowCount(report), 0);
  EXPECT_EQ(QdbTableDelete(report), 0);
  // Adding 30 times 256 leaves the low byte alone: the relation number stays and only the session
  // part of the handle changes. It then names a relation of another session, hence -17.
  EXPECT_EQ(QdbSessCheckTable(session, int16_t(books + 30 * 256), nullptr), -17);

  // Restructuring: the old columns keep their records, a new one is added.
  TQdbFieldSpec fields[6];
  // A column's number links it to the existing column whose data it takes over. Numbers 1 to 5
  // keep the old ones, while the sixth entry has number 0 and is created new.
  for (int16_t n = 0; n < 5; ++n) {
    fields[n] = kBookFields[n];
    fields[n].No = int16_t(n + 1);
  }
  fields[5] = Field(u"Kiado", ctWideString, 0x20, 30);
  ASSERT_EQ(QdbRltnRestructure(books, Info(u"Konyvek"), u"", fields, {}, {}, {}, nullptr), 0) << LastError(session);
  // A fresh cursor shows the result: six columns, with both books still there.
  const int16_t table = QdbTableCreate(books, u"grid");
  EXPECT_EQ(QdbTableGetNumFields(table), 6);
  EXPECT_EQ(QdbTableGetRowCount(table), 2);
  EXPECT_EQ(QdbTableGetFieldNo(table, u"Kiado"), 6);
  QdbTableDelete(table);
  // Keys, checks and rules have no place at level 3: nothing changes.
  TQdbCheckSpec check;
  SetSlotText(check.Name, u"Regi");
  SetSlotText(check.SearchCondition, u"{Ev} > 0");
  EXPECT_EQ(QdbRltnRestructure(books, Info(u"Konyvek", 3), u"", fields, {}, {&check, 1}, {}, nullptr), -21);
  // The refusal -21 is the interface's answer; the engine's reason is recorded as 117. Reading the
  // table's level again proves that the table was not half converted.
  QdbSessGetLastError(session, code, text, 200);
  EXPECT_EQ(code, 117);
  EXPECT_EQ(QdbRltnGetTableInfo(books, info), 0);
  EXPECT_EQ(info.Level, 6);

  // Relation calls that need a Relation column refuse a table without one.
  TQdbFullTextDefinition definition;
  SetSlotText(definition.IndexTable, u"Szavak");
  SetSlotText(definition.Relation, u"Cim");
  // The two failures are told apart: "Cim" exists but is not a relation column, giving -10,
  // whereas "Nincs" is no known relation, giving -17.
  EXPECT_EQ(QdbRltnCreateFullTextIndex(books, definition, nullptr), -10);
  SetSlotText(definition.IndexTable, u"Nincs");
  EXPECT_EQ(QdbRltnCreateFullTextIndex(books, definition, nullptr), -17);
  EXPECT_EQ(QdbSessDelete(session), 0);
}

// The index is held in two places: the words in the dictionary table, and the links between
// articles and words in the relation table of the column "Kulcsszavak". Both sizes are checked.
TEST_F(QdbEngRoadTest, AFullTextIndexHeldInARelationColumn) {
  const int16_t session = OpenNewDatabase();
  int16_t words = 0;
  ASSERT_NO_FATAL_FAILURE(CreateWordTable(session, words));
  const TQdbFieldSpec articleFields[] = {Field(u"Id", ctRecordId, 0x40, 0, u"Id"), Field(u"Cim", ctWideString, 0x20, 40),
                                         Field(u"Szoveg", ctWideString, 0x20, 80),
                                         Field(u"Kulcsszavak", ctRelation, 0, 0, u"Szavak")};
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Cikkek"), u"", articleFields, {}, {}, {}), 0) << LastError(session);
  const int16_t articles = QdbSessOpenTable(session, u"Cikkek", u"", 15, 1, 0);
  ASSERT_GT(articles, 0) << LastError(session);
  const int16_t table = QdbTableCreate(articles, u"grid");
  TQdbRelation& relation = *LocalRelation(articles);
  for (const auto& [title, text] : {std::pair{u"Dune", u"desert spice"}, std::pair{u"Emma", u"village spice"}}) {
    AppendImage(table, [&](std::vector<uint8_t>& record) {
      relation.SetWideString(record, 2, title, false);
      relation.SetWideString(record, 3, text, false);
    });
    ASSERT_EQ(QdbTableAppendConfirm(table), 0) << LastError(session);
  }
  const int16_t dictionary = QdbTableCreate(words, u"words");

  TQdbFullTextDefinition definition;
  SetSlotText(definition.IndexTable, u"Szavak");
  SetSlotText(definition.Relation, u"Kulcsszavak");
  const std::u16string columns[] = {u"Cim", u"Szoveg"};
  ASSERT_TRUE(definition.SetFieldNames(columns));
  // The dictionary starts empty, so the index depends on the words found in the articles being
  // added to it.
  definition.IncludeNewWords = true;
  ASSERT_EQ(QdbRltnCreateFullTextIndex(articles, definition, nullptr), 0) << LastError(session);
  EXPECT_EQ(definition.RecordsRead, 2);
  EXPECT_EQ(definition.SizeOfIndexTable, 5);  // dune desert emma village spice
  // Three words for each of the two articles. "spice" occurs in both, so it counts once in the
  // dictionary but twice here: 5 words, 6 links.
  EXPECT_EQ(definition.SizeOfRelTable, 6);
  EXPECT_EQ(QdbTableGetRowCount(dictionary), 5);
  EXPECT_GT(QdbTableGetRecNo(dictionary), 0);  // the dictionary's cursors start again
  // The relation table of the article's column lists its words.
  ASSERT_EQ(QdbTableFirst(table), 1);
  const int16_t entries = QdbTableCreateRelTable(table, {}, u"Kulcsszavak");
  ASSERT_GT(entries, 0) << LastError(session);
  EXPECT_EQ(QdbTableGetRowCount(entries), 3);

  // A column list that is empty stays empty: no column is scanned, the relation table holds
  // no words any more.
  definition.FieldList.fill(0);
  EXPECT_EQ(QdbRltnCreateFullTextIndex(articles, definition, nullptr), 0) << LastError(session);
  EXPECT_EQ(definition.RecordsRead, 2);
  EXPECT_EQ(definition.SizeOfRelTable, 0);
  EXPECT_EQ(QdbSessDelete(session), 0);
}

// Two sessions in one process open the same folder and compete for a table lock. With a time-out
// of 0 the loser is answered at once.
TEST_F(QdbEngRoadTest, ALockHeldByAnotherSessionIsRefusedAtOnceWithoutATimeOut) {
  const int16_t first = OpenNewDatabase();
  ASSERT_EQ(QdbSessCreateTable(first, Info(u"Konyvek"), u"", kBookFields, {}, {}, {}), 0) << LastError(first);
  const int16_t second = QdbCreateSession(dir.file16("konyvtar"));
  ASSERT_GT(second, 0);
  auto secondPacer = std::make_shared<testing_support::ManualIdleLockPacer>();
  dynamic_cast<TQdbLocalSession&>(*GetSessionByHandle(second)).Catalog().SetUnlockPacing(secondPacer, &clock);
  EXPECT_EQ(QdbSessOpenDb(second, dir.file16("konyvtar"), u"", u"", 40960, 0), 0);
  // Locks a session no longer needs are given up by its lock-release thread.
  const auto releaseIdleLocks = [&](testing_support::ManualIdleLockPacer& Pacer) {
    // The clock has to move before the round runs; the round then finds the unused locks idle for
    // a minute and gives them up.
    clock.Advance(60000);
    Pacer.RunRound();
  };
  const int16_t mine = QdbTableCreate(QdbSessOpenTable(first, u"Konyvek", u"", 15, 1, 0), u"grid");
  // Opening the table leaves locks held by the first session. They are released here so that they
  // do not stand in the way of the second session.
  releaseIdleLocks(*pacer);
  const int16_t theirs = QdbTableCreate(QdbSessOpenTable(second, u"Konyvek", u"", 15, 1, 0), u"grid");
  releaseIdleLocks(*secondPacer);
  EXPECT_GT(mine, 0);
  EXPECT_GT(theirs, 0);
  EXPECT_EQ(QdbTableLock(mine, 2, 0), 0);
  // While the first session holds lock 2, the other session is refused both 2 and 1, each with
  // -47.
  EXPECT_EQ(QdbTableLock(theirs, 2, 0), -47);
  EXPECT_EQ(QdbTableLock(theirs, 1, 0), -47);
  EXPECT_EQ(QdbTableUnlock(mine, 2), 0);
  // Unlocking alone is not enough: the session keeps the lock in the file until its release round.
  // Without this step the lock below would not be certain to succeed.
  releaseIdleLocks(*pacer);
  EXPECT_EQ(QdbTableLock(theirs, 2, 0), 0);
  EXPECT_EQ(QdbTableUnlock(theirs, 2), 0);
  EXPECT_EQ(QdbSessDelete(second), 0);
  EXPECT_EQ(QdbSessDelete(first), 0);
}

// The kind of an index is found by way of its name, because the table's keys get indexes of their
// own that the test did not name itself.
TEST_F(QdbEngRoadTest, IndexDescriptionsTellPrimaryAndUniqueKeys) {
  const int16_t session = OpenNewDatabase();
  TQdbKeySpec keys[2];
  keys[0].IsPrimaryKey = true;
  SetSlotText(keys[0].Name, u"PK_Id");
  SetSlotText(keys[0].Fields, u"Id");
  SetSlotText(keys[1].Name, u"UQ_Cim");
  SetSlotText(keys[1].Fields, u"Cim");
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Konyvek"), u"", kBookFields, keys, {}, {}), 0) << LastError(session);
  const int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  ASSERT_GT(books, 0) << LastError(session);
  ASSERT_EQ(QdbRltnCreateIndex(books, u"ByEv", u"Ev", 0, 0, nullptr), 0) << LastError(session);
  std::u16string names, desc;
  ASSERT_EQ(QdbRltnGetIndexNames(books, names, 200), 0);
  struct Case {
    std::u16string_view key;
    int16_t kind;
  };
  // Primary key 2, unique key 1, plain index 0.
  const Case cases[] = {{u"PK_Id", 2}, {u"UQ_Cim", 1}, {u"ByEv", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.key));
    // The key's index carries the key's name in the relation's list of indexes.
    const size_t at = names.find(c.key);
    ASSERT_NE(at, std::u16string::npos) << Utf16ToUtf8(names);
    const size_t end = names.find(u',', at);
    // Cuts one name out of the comma-separated list, from the match to the next comma. For the
    // last name there is no comma, and npos as the length takes the rest. This relies on an index
    // name beginning with the key's name, since anything before the match would be lost.
    const std::u16string index = names.substr(at, end == std::u16string::npos ? end : end - at);
    EXPECT_EQ(QdbRltnGetIndexDesc(books, index, desc, 100, 1, 0), c.kind);
  }
  EXPECT_EQ(QdbSessDelete(session), 0);
}

// A session still open when the process ends is closed by the session list as the process's
// objects go: what it uses until then (the data types among them) must still be there. The
// test runs itself again as a child that opens a session with a table, writes a record and
// exits without closing anything; the sanitizers end such a child with an error.
TEST_F(QdbEngRoadTest, AProcessEndsCleanWithASessionStillOpen) {
  // The variable is set only for the child, and it carries the database folder. In the parent it
  // is missing and this branch is skipped, so the child cannot start further children.
  if (const char* folder = std::getenv("VOLUMICA_EXIT_CHILD")) {
    const int16_t session = QdbCreateSession(Utf8ToUtf16(folder));
    ASSERT_EQ(QdbSessCreateDatabase(session, dbtDirectory, Utf8ToUtf16(folder), tmlUnmanaged, temNone, u""), 0);
    ASSERT_EQ(QdbSessOpenDb(session, Utf8ToUtf16(folder), u"", u"", 40960, 0), 0);
    ASSERT_EQ(QdbSessCreateTable(session, Info(u"Konyvek"), u"", kBookFields, {}, {}, {}), 0);
    const int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
    ASSERT_GT(books, 0);
    const int16_t table = QdbTableCreate(books, u"grid");
    ASSERT_GT(table, 0);
    // Nothing is filled in: a record with the engine's defaults is enough to leave the session
    // with something written.
    AppendImage(table, [](std::vector<uint8_t>&) {});
    ASSERT_EQ(QdbTableAppendConfirm(table), 0);
    // std::exit destroys static objects such as the session list, but not this fixture. The
    // language services thus stay installed while the list closes the open session, and a return
    // from the test would have removed them first.
    std::exit(0);
  }
  char self[4096] = {};
  // readlink writes no terminating zero. Keeping one byte back in the zeroed buffer guarantees the
  // end of the text.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  const std::string output = dir.file("child.txt");
  // The filter limits the child to this one test, and both of its output streams go to a file,
  // where sanitizer reports can be searched for.
  const std::string command = "VOLUMICA_EXIT_CHILD='" + dir.file("konyvtar") + "' '" + self +
                              "' --gtest_filter=QdbEngRoadTest.AProcessEndsCleanWithASessionStillOpen > '" +
                              output + "' 2>&1";
  // Waits for the child to end, so the output is complete when it is read.
  const int status = std::system(command.c_str());
  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
  // A filter that matches nothing would also exit with 0. The line naming this test proves that
  // the child really ran it.
  EXPECT_NE(text.find("[ RUN      ] QdbEngRoadTest.AProcessEndsCleanWithASessionStillOpen"), std::string::npos)
      << text;
}

TEST_F(QdbEngRoadTest, AFailedCreationAnswersTheInterfacesCodeWithTheEngineErrorRecorded) {
  const int16_t session = QdbCreateSession(dir.file16("kezelt"));
  ASSERT_GT(session, 0);
  // A file of a system table's name is in the way: the creation fails inside the engine (code
  // 72), and the interface answers -54 for it, not the engine's number.
  std::filesystem::create_directories(dir.file("kezelt"));
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the creation runs into it.
  std::ofstream(dir.file("kezelt/sys_UserColumns.qdbt")) << "someone else's";
  EXPECT_EQ(QdbSessCreateDatabase(session, dbtDirectory, dir.file16("kezelt"), tmlManaged, temNone, u""), -54);
  int16_t code = 0;
  std::u16string text;
  ASSERT_EQ(QdbSessGetLastError(session, code, text, 300), 0);
  EXPECT_EQ(code, 72) << Utf16ToUtf8(text);
  EXPECT_EQ(QdbSessDelete(session), 0);
}

// Takes one session through the table registry, a cancelled transaction and the answers after the
// close. The last part needs the database closed, because deleting its folder is done from a
// session with none open.
TEST_F(QdbEngRoadTest, DatabasesTablesAndTransactionsOfTheSession) {
  const int16_t session = OpenNewDatabase();
  // A database cannot be made while one is open.
  EXPECT_EQ(QdbSessCreateDatabase(session, dbtSingleFile, dir.file16("masik"), tmlUnmanaged, temNone, u""), -102);
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Konyvek"), u"", kBookFields, {}, {}, {}), 0);
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Ideiglenes"), u"", kBookFields, {}, {}, {}), 0);
  // Type 15 is not accepted for a column. The failed creation must leave no trace, so the name may
  // not turn up in the registry afterwards.
  const TQdbFieldSpec noColumn[] = {Field(u"Rossz", 15, 0)};
  EXPECT_EQ(QdbSessCreateTable(session, Info(u"Rossz"), u"", noColumn, {}, {}, {}), -14);
  EXPECT_EQ(QdbSessExistsTable(session, u"Rossz"), 0);
  std::u16string names;
  const int32_t length = QdbSessGetTableNames(session, names, 1000);
  EXPECT_EQ(length, int32_t(names.size()));
  EXPECT_NE(names.find(u"Konyvek"), std::u16string::npos);
  EXPECT_NE(names.find(u';'), std::u16string::npos);
  // The answer stays the full length although the text is cut to 3 characters; by comparing the
  // two, a caller can tell that it needs more room.
  EXPECT_EQ(QdbSessGetTableNames(session, names, 3), length);
  EXPECT_EQ(names.size(), 3u);

  EXPECT_EQ(QdbSessRenameTable(session, u"Ideiglenes", u"Regi", u""), 0);
  EXPECT_EQ(QdbSessExistsTable(session, u"Regi"), 1);
  EXPECT_EQ(QdbSessDeleteTable(session, u"Regi", u""), 0);
  EXPECT_EQ(QdbSessExistsTable(session, u"Regi"), 0);
  EXPECT_EQ(QdbSessDeleteTable(session, u"Regi", u""), -51);

  // A cancelled transaction takes its appends back.
  const int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  const int16_t table = QdbTableCreate(books, u"grid");
  // Dune is added before the transaction begins and so must outlive the cancelling; only Emma is
  // taken back.
  Insert(table, *LocalRelation(books), u"Dune", 1965, u"", {});
  ASSERT_EQ(QdbSessBeginTransaction(session), 0);
  EXPECT_EQ(QdbSessGetIsolationLevel(session), tilReadCommited);
  Insert(table, *LocalRelation(books), u"Emma", 1815, u"", {});
  // The session sees its own uncommitted append: 2 during the transaction, 1 after it is
  // cancelled.
  EXPECT_EQ(QdbRltnRecordCount(books), 2);
  ASSERT_EQ(QdbSessCancelTransaction(session), 0) << LastError(session);
  EXPECT_EQ(QdbRltnRecordCount(books), 1);
  EXPECT_EQ(QdbSessGetIsolationLevel(session), tilNone);
  EXPECT_EQ(QdbSessIsSingleFile(session), 0);
  EXPECT_EQ(QdbSessSetSystemSettings(session, 8192, 1024), 0);

  EXPECT_EQ(QdbSessCloseDb(session), 0);
  // The session handle is still good; the -105 comes from the missing database, not from the
  // handle.
  EXPECT_EQ(QdbSessSetSystemSettings(session, 8192, 1024), -105);  // no database open
  EXPECT_EQ(QdbSessDeleteTable(session, u"Konyvek", u""), -105);
  EXPECT_EQ(QdbSessOpenDb(session, dir.file16("nincs.qdbx"), u"", u"", 40960, 0), -58);
  EXPECT_EQ(QdbSessDeleteDatabase(session, dir.file16("konyvtar"), u""), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("konyvtar/Konyvek.qdbt")));
  // The first deletion removed the database, so the second finds none and answers -51.
  EXPECT_EQ(QdbSessDeleteDatabase(session, dir.file16("konyvtar"), u""), -51);
  EXPECT_EQ(QdbSessDelete(session), 0);
}

// The disk runs full after a committed transaction: closing the database answers the
// failure, and so does deleting a session that still has it open (its end would have
// closed it and swallowed the failure); the session is gone either way. With space again the
// database opens with the committed book.
TEST_F(QdbEngRoadTest, AFailedCloseIsAnsweredByTheCloseAndByTheDeletionOfTheSession) {
  // Both ways to end go through the same preparation, each in its own folder so that the second
  // pass does not meet the first one's files.
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "QdbSessDelete" : "QdbSessCloseDb");
    const std::u16string folder = dir.file16(deleting ? "torles" : "zaras");
    int16_t session = QdbCreateSession(folder);
    ASSERT_EQ(QdbSessCreateDatabase(session, dbtDirectory, folder, tmlUnmanaged, temNone, u""), 0);
    ASSERT_EQ(QdbSessOpenDb(session, folder, u"", u"", 40960, 0), 0) << LastError(session);
    ASSERT_EQ(QdbSessCreateTable(session, Info(u"Konyvek"), u"", kBookFields, {}, {}, {}), 0) << LastError(session);
    int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
    ASSERT_GT(books, 0) << LastError(session);
    ASSERT_EQ(QdbSessBeginTransaction(session), 0);
    Insert(QdbTableCreate(books, u"grid"), *LocalRelation(books), u"Dune", 1965, u"Spice", {});
    // The transaction is committed while there is still space. What fails later is only the
    // closing, so the book has to be there on reopening.
    ASSERT_EQ(QdbSessEndTransaction(session), 0) << LastError(session);
    {
      // The disk is full just for this block. The observer is declared second and goes first, so
      // it never refers to a disk that is already destroyed.
      testing_support::FullDisk full;
      const os::ScopedFileObserver watching(full);
      if (deleting) {
        EXPECT_EQ(QdbSessDelete(session), kQdbErrEngine);
      } else {
        EXPECT_EQ(QdbSessCloseDb(session), kQdbErrEngine);
        // The failed close has still taken the database from the session, so the deletion has
        // nothing left to close and answers 0.
        EXPECT_EQ(QdbSessDelete(session), 0);
      }
      // Proves that writes really were refused; otherwise the failure could have come from
      // elsewhere.
      EXPECT_GT(full.refused, 0);
    }
    EXPECT_FALSE(SessionHandleExists(session));

    session = QdbCreateSession(folder);
    ASSERT_EQ(QdbSessOpenDb(session, folder, u"", u"", 40960, 0), 0) << LastError(session);
    books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
    ASSERT_GT(books, 0) << LastError(session);
    EXPECT_EQ(QdbRltnRecordCount(books), 1);
    EXPECT_EQ(QdbSessCloseDb(session), 0) << LastError(session);
    EXPECT_EQ(QdbSessDelete(session), 0);
  }
}

// A table the running transaction wrote cannot be closed before the transaction ends: closed,
// it would take its changes out of the transaction, which would then commit the other
// table's alone. The commit holds both, and the table closes afterwards.
TEST_F(QdbEngRoadTest, ATableTheRunningTransactionWroteStaysOpenUntilTheTransactionEnds) {
  // Both tables get a record in one transaction, then one of them is closed too early. The two
  // counts after reopening show that the commit was not split.
  const int16_t session = OpenNewDatabase();
  for (const char16_t* name : {u"Konyvek", u"Masik"})
    ASSERT_EQ(QdbSessCreateTable(session, Info(name), u"", kBookFields, {}, {}, {}), 0) << LastError(session);
  const int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  const int16_t others = QdbSessOpenTable(session, u"Masik", u"", 15, 1, 0);
  ASSERT_GT(books, 0) << LastError(session);
  ASSERT_GT(others, 0) << LastError(session);
  const int16_t table = QdbTableCreate(books, u"grid");
  ASSERT_EQ(QdbSessBeginTransaction(session), 0);
  Insert(table, *LocalRelation(books), u"Emma", 1815, u"", {});
  Insert(QdbTableCreate(others, u"grid"), *LocalRelation(others), u"Kim", 1901, u"", {});
  // The cursor is freed first, so that the refusal below is owed to the running transaction and
  // not to a cursor still on the table.
  QdbTableDelete(table);
  EXPECT_EQ(QdbRltnClose(books), kQdbErrCannotDeleteTable);
  // The four characters include the blank after the number, so a longer code that merely begins
  // with 170 would not match.
  EXPECT_EQ(LastError(session).substr(0, 4), "170 ") << LastError(session);
  ASSERT_EQ(QdbSessEndTransaction(session), 0) << LastError(session);
  EXPECT_EQ(QdbRltnClose(books), 0) << LastError(session);
  ASSERT_EQ(QdbSessCloseDb(session), 0) << LastError(session);
  // This file is the table's log of the transaction; after the commit and the close nothing may be
  // left to undo.
  EXPECT_FALSE(std::filesystem::exists(dir.file("konyvtar/Konyvek.qdbr")));

  ASSERT_EQ(QdbSessOpenDb(session, dir.file16("konyvtar"), u"", u"", 40960, 0), 0) << LastError(session);
  for (const char16_t* name : {u"Konyvek", u"Masik"}) {
    const int16_t relation = QdbSessOpenTable(session, name, u"", 15, 1, 0);
    ASSERT_GT(relation, 0) << LastError(session);
    EXPECT_EQ(QdbRltnRecordCount(relation), 1) << Utf16ToUtf8(name);
  }
  EXPECT_EQ(QdbSessCloseDb(session), 0) << LastError(session);
  EXPECT_EQ(QdbSessDelete(session), 0);
}

// A database closed while its session's transaction runs (its pages partly written mid-way)
// rolls the transaction back: the close answers 0, no transaction runs afterwards, no log is
// left for the next opening to undo, and the next opening finds the table as before the
// transaction and takes a new one.
TEST_F(QdbEngRoadTest, ClosingADatabaseRollsBackTheRunningTransaction) {
  const int16_t session = OpenNewDatabase();
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Konyvek"), u"", kBookFields, {}, {}, {}), 0) << LastError(session);
  int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  ASSERT_GT(books, 0) << LastError(session);
  const int16_t table = QdbTableCreate(books, u"grid");
  Insert(table, *LocalRelation(books), u"Dune", 1965, u"", {});
  ASSERT_EQ(QdbSessBeginTransaction(session), 0);
  Insert(table, *LocalRelation(books), u"Emma", 1815, u"Highbury", {});
  // Forces the changed pages to disk in mid-transaction. Without it the rollback might only have
  // to drop memory, and the log whose presence is checked next might not exist.
  ASSERT_TRUE(LocalRelation(books)->Flush(false).Succeeded()) << LastError(session);
  ASSERT_TRUE(std::filesystem::exists(dir.file("konyvtar/Konyvek.qdbr")));
  EXPECT_EQ(QdbSessCloseDb(session), 0) << LastError(session);
  EXPECT_EQ(QdbSessGetIsolationLevel(session), tilNone);
  EXPECT_FALSE(std::filesystem::exists(dir.file("konyvtar/Konyvek.qdbr")));

  ASSERT_EQ(QdbSessOpenDb(session, dir.file16("konyvtar"), u"", u"", 40960, 0), 0) << LastError(session);
  books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  ASSERT_GT(books, 0) << LastError(session);
  // Only Dune, added before the transaction, is left. The begin and cancel that follow show that
  // no old transaction blocks a new one.
  EXPECT_EQ(QdbRltnRecordCount(books), 1);
  EXPECT_EQ(QdbSessBeginTransaction(session), 0) << LastError(session);
  EXPECT_EQ(QdbSessCancelTransaction(session), 0) << LastError(session);
  EXPECT_EQ(QdbSessCloseDb(session), 0) << LastError(session);
  EXPECT_EQ(QdbSessDelete(session), 0);
}

// The relation table of a relation column closes with its table: when its last pages cannot be
// written (the disk full for its files and the journal), closing the table answers that
// failure, naming the relation table, rather than 0.
TEST_F(QdbEngRoadTest, ClosingATableAnswersTheFailedCloseOfItsRelationTable) {
  // The setup makes a relation table with a single entry whose pages are still unwritten, then
  // lets the disk fail for that table alone.
  const int16_t session = OpenNewDatabase();
  int16_t words = 0;
  ASSERT_NO_FATAL_FAILURE(CreateWordTable(session, words));
  const TQdbFieldSpec articleFields[] = {Field(u"Id", ctRecordId, 0x40, 0, u"Id"), Field(u"Cim", ctWideString, 0x20, 40),
                                         Field(u"Kulcsszavak", ctRelation, 0, 0, u"Szavak")};
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Cikkek"), u"", articleFields, {}, {}, {}), 0) << LastError(session);
  const int16_t articles = QdbSessOpenTable(session, u"Cikkek", u"", 15, 1, 0);
  ASSERT_GT(articles, 0) << LastError(session);
  const int16_t table = QdbTableCreate(articles, u"grid");
  AppendImage(table, [&](std::vector<uint8_t>& record) { LocalRelation(articles)->SetWideString(record, 2, u"Dune", false); });
  ASSERT_EQ(QdbTableAppendConfirm(table), 0) << LastError(session);
  TQdbFullTextDefinition definition;
  SetSlotText(definition.IndexTable, u"Szavak");
  SetSlotText(definition.Relation, u"Kulcsszavak");
  const std::u16string columns[] = {u"Cim"};
  ASSERT_TRUE(definition.SetFieldNames(columns));
  definition.IncludeNewWords = true;
  ASSERT_EQ(QdbRltnCreateFullTextIndex(articles, definition, nullptr), 0) << LastError(session);
  // One article with the one word "Dune" gives one link, enough to leave the relation table with a
  // page to write.
  ASSERT_EQ(definition.SizeOfRelTable, 1);
  // The table and the dictionary written; the relation table's pages wait for the deferred
  // unlock, which this session's pacing leaves to the test.
  ASSERT_TRUE(LocalRelation(articles)->Flush(false).Succeeded()) << LastError(session);
  ASSERT_TRUE(LocalRelation(words)->Flush(false).Succeeded()) << LastError(session);
  QdbTableDelete(table);
  {
    testing_support::FullDisk full;
    // Only the relation table's files and the journal are refused. The article table and the
    // dictionary can still be written, so the failure can only stem from the relation table.
    full.fills = [](std::string_view path) {
      return path.find("!rel_") != std::string_view::npos || path.ends_with(".qdbj");
    };
    const os::ScopedFileObserver watching(full);
    EXPECT_EQ(QdbRltnClose(articles), kQdbErrCannotDeleteTable);
    EXPECT_GT(full.refused, 0);
    // The error text must name the relation table; the bare code would leave open which of the
    // tables failed.
    EXPECT_NE(LastError(session).find("rel_"), std::string::npos) << LastError(session);
  }
  // With space again the database closes without an error, so the earlier failure does not cling
  // to the session.
  EXPECT_EQ(QdbSessCloseDb(session), 0) << LastError(session);
  EXPECT_EQ(QdbSessDelete(session), 0);
}

// Provokes one failure for each kind of session, the remote by an unknown server and the local by
// a missing language layer, and then looks for leftovers in the session list.
TEST_F(QdbEngRoadTest, SessionsThatCannotBeSetUpAreNotKept) {
  const int before = SessionList().Count();
  EXPECT_EQ(QdbCreateSession(u"books@no-such-server-of-this-test"), -106);
  InstallLanguageServices(nullptr);  // a local session needs the language layer
  EXPECT_EQ(QdbCreateSession(dir.file16("konyvtar")), -53);
  // Put back at once, since the fixture's other work and the sessions after this point need the
  // services.
  InstallLanguageServices(&language);
  // Slots up to the old count may belong to sessions that were there before, so only handles
  // beyond it must be free.
  for (int16_t handle = 1; handle <= SessionList().Count(); ++handle)
    EXPECT_FALSE(SessionHandleExists(handle) && handle > before) << handle;
}

}  // namespace

// A single-file database nobody may write opens for reading: its tables open and read, a
// change is refused as a missing right, and nothing is written to the file or to the journal
// beside it. The engine takes the file's read-only attribute for that, which holds for
// root too, who could open the file for writing all the same.
TEST_F(QdbEngRoadTest, AReadOnlySingleFileDatabaseOpensForReadingAndRefusesChanges) {
  const std::u16string path = dir.file16("konyvtar.qdbd");
  const int16_t session = QdbCreateSession(path);
  ASSERT_EQ(QdbSessCreateDatabase(session, dbtSingleFile, path, tmlUnmanaged, temNone, u""), 0);
  ASSERT_EQ(QdbSessOpenDb(session, path, u"", u"", 40960, 0), 0) << LastError(session);
  ASSERT_EQ(QdbSessCreateTable(session, Info(u"Konyvek"), u"", kBookFields, {}, {}, {}), 0) << LastError(session);
  int16_t books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  // The one book is written before the file becomes read-only; it is what the read-only opening
  // has to show.
  Insert(QdbTableCreate(books, u"grid"), *LocalRelation(books), u"Dune", 1965, u"", {});
  ASSERT_EQ(QdbSessCloseDb(session), 0) << LastError(session);

  // A missing file reads as an empty text, the same as an empty one. That is why the journal's
  // existence is noted separately from its content.
  const auto contents = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string journal = Utf16ToUtf8(path) + ".journal";
  // Taken after the close, when the session's pending writes are in the file; an earlier copy
  // would differ for harmless reasons.
  const std::string before = contents(Utf16ToUtf8(path)), journalBefore = contents(journal);
  const bool journalExisted = std::filesystem::exists(journal);
  ASSERT_TRUE(os::SetFileAttributes(Utf16ToUtf8(path), os::FILE_ATTRIBUTE_READONLY));
  // Attributes is 0, so the caller does not ask for read-only. The engine has to find it out from
  // the file itself.
  ASSERT_EQ(QdbSessOpenDb(session, path, u"", u"", 40960, 0), 0) << LastError(session);
  books = QdbSessOpenTable(session, u"Konyvek", u"", 15, 1, 0);
  ASSERT_GT(books, 0) << LastError(session);
  EXPECT_EQ(QdbRltnRecordCount(books), 1);
  const int16_t table = QdbTableCreate(books, u"grid");
  ASSERT_GT(table, 0) << LastError(session);
  ASSERT_EQ(QdbTableFirst(table), 1) << LastError(session);
  const int16_t size = QdbTableGetRecordSize(table);
  std::vector<uint8_t> record(size_t(size), 0);
  ASSERT_EQ(QdbTableGetRecord(table, record, size), 0) << LastError(session);
  std::u16string title;
  LocalRelation(books)->GetWideString(record, 2, title);
  EXPECT_EQ(title, u"Dune");
  // The append is refused right at its start, before a record image exists, and the recorded error
  // 34 names the missing right.
  EXPECT_LT(QdbTableAppend(table), 0);
  EXPECT_EQ(LastError(session), "34 Permission to perform this operation not granted");
  EXPECT_EQ(QdbSessCloseDb(session), 0) << LastError(session);
  QdbSessDelete(session);
  // Compared after the database and the session are closed, so that a write made only while
  // closing would be noticed too.
  EXPECT_EQ(contents(Utf16ToUtf8(path)), before);
  EXPECT_EQ(std::filesystem::exists(journal), journalExisted);
  EXPECT_EQ(contents(journal), journalBefore);
}
