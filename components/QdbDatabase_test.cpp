/*
 * Drives the database component, and the table components that depend on it, against real tables
 * in the fixture's directory. Each test begins with `database` already connected at `location`, so
 * a test that needs other settings disconnects first, changes them and connects again. Tables come
 * from the fixture's helpers; results are read back through the components, through the session
 * calls on `database->Handle()`, or from the files themselves. Expected failures are compared as
 * message text, which ties these tests to the exact wording of the errors.
 */
#include "components/QdbDatabase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Unicode.h"
#include "testing/FullDisk.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {


class QdbDatabaseTest : public QdbComponentTest {};

TEST_F(QdbDatabaseTest, ConnectingOpensASessionAndReadsTheDatabase) {
  EXPECT_GT(database->Handle(), 0);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->DatabaseType(), dbtDirectory);
  EXPECT_EQ(database->ServerTimeout, 20000);
  EXPECT_FALSE(database->InTransaction());
  // Disconnecting resets the handle to 0, and asking for the transaction state on a closed
  // component must still answer false rather than raise.
  database->SetConnected(false);
  EXPECT_EQ(database->Handle(), 0);
  EXPECT_FALSE(database->InTransaction());
}

// The block size is observed from outside, through the length of the blob file: the file must
// consist of whole blocks, so its size divides evenly by the size that was set.
TEST_F(QdbDatabaseTest, TheBlobBlockSizeReachesTheOpenSession) {
  database->SetConnected(false);
  database->SetBlobBlockSize(2048);
  database->SetConnected(true);
  CreateTable(u"Pics", {{u"Id", dtAutoInc}, {u"Pic", dtBlob}});
  struct stat info {};
  const std::string blobFile = Utf16ToUtf8(location + u"/Pics" + QdbBlobFileExtension(6));
  ASSERT_EQ(stat(blobFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_size % 2048, 0);
  // An empty file would also pass the remainder check, since 0 % 2048 is 0, so at least one full
  // block is required as well.
  EXPECT_GE(info.st_size, 2048);
  // A change while connected reaches the session at once.
  database->SetBlobBlockSize(4096);
  // A second table is created after the change, because its new file is what shows the 4096-byte
  // blocks.
  CreateTable(u"Scans", {{u"Id", dtAutoInc}, {u"Pic", dtBlob}});
  const std::string scanFile = Utf16ToUtf8(location + u"/Scans" + QdbBlobFileExtension(6));
  ASSERT_EQ(stat(scanFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_size % 4096, 0);
  EXPECT_GE(info.st_size, 4096);
}

TEST_F(QdbDatabaseTest, NamesAndLocationsCannotChangeWhileConnected) {
  EXPECT_EQ(MessageOf([&] { database->SetLocation(u"/elsewhere"); }),
            u"Cannot change location while database is open");
  EXPECT_EQ(MessageOf([&] { database->SetPrivateDir(u"/tmp"); }),
            u"Cannot change private directory while database is open");
  EXPECT_EQ(MessageOf([&] { database->SetDatabaseName(u"Other"); }), u"Cannot change the database name when connected");
  EXPECT_EQ(MessageOf([&] { database->CreateDatabase(); }), u"Cannot change the database name when connected");
  // ReadOnly closes an open connection on every assignment.
  database->SetReadOnly(false);
  EXPECT_FALSE(database->Connected());
  // The connection is already gone here through the ReadOnly assignment, so the transaction fails
  // for want of a connection.
  EXPECT_EQ(MessageOf([&] { database->StartTransaction(); }),
            u"Cannot perform this action on a disconnected database");
}

// Sharing a database name is allowed while at most one of the components is connected. The connect
// error quotes the component's name, "Second", whereas the lookup error quotes the name as the
// caller spelled it. The lookup with "testdb" also shows that names match without regard to case.
TEST_F(QdbDatabaseTest, TwoComponentsOfOneNameConnectOnlyOneAtATime) {
  TQdbDatabase second(nullptr);
  second.SetName(u"Second");
  second.SetDatabaseName(u"TestDb");
  second.SetLocation(location);
  EXPECT_EQ(MessageOf([&] { second.SetConnected(true); }), u"Duplicate database name: \"Second\"");
  EXPECT_EQ(MessageOf([] { TQdbDatabase::FindDatabaseByName(u"testdb"); }),
            u"Database name \"testdb\" is not unique");
  // Closing the first holder frees the name, and the same connect that failed above now succeeds.
  database->SetConnected(false);
  second.SetConnected(true);
  EXPECT_TRUE(second.Connected());
}

// The table gives a directory as its database name, and no component carries that name. Opening
// the table makes a component for it, marked Automatic, and closing the table removes it again.
TEST_F(QdbDatabaseTest, ADataSetWithoutAComponentGetsAnAutomaticOne) {
  CreateBooks();
  database->SetConnected(false);
  const int before = TQdbDatabase::FindDatabaseByName(location);
  // Without this the later checks would prove nothing: a component already known under the
  // location would be found instead of a new one being made.
  ASSERT_EQ(before, -1);
  {
    TQdbTable books(nullptr);
    books.SetDatabaseName(location);
    books.SetTableName(u"K_data");
    books.Open();
    const int index = TQdbDatabase::FindDatabaseByName(location);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(TQdbDatabase::DatabaseAt(index)->Automatic());
    // The table object still exists at the next check, so it is closing the data set, not
    // destroying it, that ends the automatic component.
    books.Close();
    // The automatic component went with its last data set.
    EXPECT_EQ(TQdbDatabase::FindDatabaseByName(location), -1);
  }
}

// The table names the database "Db" before the switch, so it must follow when the component takes
// its generated name. Only the prefix "Db_" is fixed by the test; the rest is compared between the
// two components.
TEST_F(QdbDatabaseTest, AutoDatabaseNameNumbersTheComponentAndItsDataSets) {
  TComponent form(nullptr);
  auto* db = new TQdbDatabase(&form);
  db->SetName(u"Db");
  auto* table = new TQdbTable(&form);
  table->SetDatabaseName(u"Db");
  db->SetAutoDatabaseName(true);
  EXPECT_EQ(db->DatabaseName().substr(0, 3), u"Db_");
  EXPECT_EQ(table->DatabaseName(), db->DatabaseName());
  auto* other = new TQdbDatabase(&form);
  other->SetName(u"Other");
  EXPECT_EQ(MessageOf([&] { other->SetAutoDatabaseName(true); }),
            u"Other: Cannot add a session to the form or data-module while session 'Db' has AutoSessionName enabled");
}

// Shows how the rights word is put together from 0xF8F0. The low four bits carry the access
// rights, exclusive use adds 0x0100 and secure flushing adds 0x0200. Append with delete gives
// 0xF8F0 + 5 = 0xF8F5, and all rights give 0xF8FF.
TEST_F(QdbDatabaseTest, RightsWordsOfTables) {
  // Exclusive counts when either the component or the table asks for it. For flushing, the table's
  // mode wins unless it is tfmDefault, which takes the component's: component secure with table
  // default gives 0xFAF0, but component secure with table fast gives 0xF8F0.
  const struct {
    bool ComponentExclusive;
    TQdbFlushMode ComponentFlush;
    bool Exclusive;
    TQdbAccessRights Rights;
    TQdbFlushMode TableFlush;
    std::uint16_t Word;
  } cases[] = {
      {false, tfmDefault, false, 0, tfmDefault, 0xF8F0},
      {false, tfmSecure, false, 0, tfmDefault, 0xFAF0},
      {false, tfmSecure, false, 0, tfmFast, 0xF8F0},
      {false, tfmDefault, false, 0, tfmSecure, 0xFAF0},
      {false, tfmDefault, false, kAllAccessRights, tfmDefault, 0xF8FF},
      {false, tfmDefault, false, tarAppend | tarDelete, tfmDefault, 0xF8F5},
      {false, tfmDefault, true, 0, tfmDefault, 0xF9F0},
      {true, tfmDefault, false, 0, tfmDefault, 0xF9F0},
  };
  database->SetConnected(false);
  for (const auto& c : cases) {
    database->SetExclusive(c.ComponentExclusive);
    database->FlushMode = c.ComponentFlush;
    EXPECT_EQ(database->CalcTableRights(c.Exclusive, c.Rights, c.TableFlush), c.Word);
  }
}

TEST_F(QdbDatabaseTest, OpeningATableOpensTheTablesItsLinkAndRelationColumnsName) {
  CreateMixed();
  // Creating the tables may leave them open in the session, so they are closed first. The
  // assertion after it makes sure that Target has no handle before Mixed is opened.
  database->CloseCachedTables();
  ASSERT_LE(QdbSessFindRltnHdl(database->Handle(), u"Target"), 0);
  const std::int16_t mixed = database->OpenTable(u"Mixed", u"", false, kAllAccessRights, tfmDefault);
  EXPECT_GT(mixed, 0);
  const std::int16_t target = QdbSessFindRltnHdl(database->Handle(), u"Target");
  EXPECT_GT(target, 0);
  // An open table is found, not opened again.
  EXPECT_EQ(database->OpenTable(u"Mixed", u"", false, kAllAccessRights, tfmDefault), mixed);
  EXPECT_EQ(QdbSessFindRltnHdl(database->Handle(), u"Target"), target);
}

// The handler is asked again after each wrong password for as long as it sets retry. With the
// three answers given here the table opens in the third round, so exactly three requests are
// recorded.
TEST_F(QdbDatabaseTest, PasswordRoundsUntilTheHandlerGivesUp) {
  TQdbTable& secret = Table(u"Secret");
  secret.EncryptionMethod = temRijndael;
  secret.Password = u"right";
  secret.FieldDefsQdb().Add(u"Name", dtString, 20);
  secret.CreateTable();
  // A table still open in the session would be found without a password, so it has to be closed
  // before each attempt.
  database->CloseCachedTables();
  std::vector<std::u16string> asked;
  const std::vector<std::u16string> answers = {u"wrong", u"also wrong", u"right"};
  database->OnPassword = [&](TObject* sender, const std::u16string& table, std::u16string& key, bool& retry) {
    EXPECT_EQ(sender, database.get());
    asked.push_back(table);
    // The request is recorded before the answer is picked, so the rounds use answers 0, 1 and 2.
    key = answers[asked.size() - 1];
    retry = true;
  };
  EXPECT_GT(database->OpenTable(u"Secret", u"", false, kAllAccessRights, tfmDefault), 0);
  EXPECT_EQ(asked.size(), 3u);
  database->CloseCachedTables();
  // With no handler there is nobody to ask, and the first refusal is raised as error -12.
  database->OnPassword = nullptr;
  try {
    database->OpenTable(u"Secret", u"", false, kAllAccessRights, tfmDefault);
    FAIL();
  } catch (const EQarnuDBError& e) {
    EXPECT_EQ(e.QdbError(), -12);
    EXPECT_NE(e.Reason(), 0);
    // Three parts: the context, the interface's text and the engine's.
    std::u16string interfaceText;
    QdbGetErrorMsg(-12, interfaceText, 255);
    const std::u16string twoParts = u"Opening table \"Secret\": " + interfaceText + u". ";
    EXPECT_EQ(e.Message().substr(0, twoParts.size()), twoParts);
    // Anything beyond the first two parts is the engine's own text, whose wording is left open.
    EXPECT_GT(e.Message().size(), twoParts.size());
  }
}

// The test never sets ReadOnly or Exclusive itself; connecting to a file without write permission
// has to turn both on.
TEST_F(QdbDatabaseTest, ASingleFileDatabaseThatCannotBeWrittenOpensReadOnlyAndExclusive) {
  const std::u16string file = dir.path16() + u"/books.qdbd";
  TQdbDatabase single(nullptr);
  single.SetDatabaseName(u"Single");
  single.SetLocation(file);
  single.SetDatabaseType(dbtSingleFile);
  single.CreateDatabase();
  // The permission goes only after CreateDatabase has written the file.
  ASSERT_EQ(chmod(Utf16ToUtf8(file).c_str(), 0444), 0);
  single.SetConnected(true);
  EXPECT_TRUE(single.ReadOnly());
  EXPECT_TRUE(single.Exclusive());
  EXPECT_EQ(single.DatabaseType(), dbtSingleFile);
}

// One transaction spans two tables. The committed pair of rows must survive and the rolled back
// pair must vanish from both, not just from one.
TEST_F(QdbDatabaseTest, ATransactionCoversTheBookAndItsFiles) {
  CreateBooks();
  TQdbTable& books = Table(u"K_data");
  TQdbTable& files = Table(u"K_All");
  books.Open();
  files.Open();
  database->StartTransaction();
  EXPECT_TRUE(database->InTransaction());
  AppendRows(books, {{{u"CIM", Variant(u"Dune")}}});
  AppendRows(files, {{{u"CIM", Variant(u"Dune")}, {u"FNEV", Variant(u"dune.epub")}}});
  database->Commit();
  EXPECT_FALSE(database->InTransaction());
  database->StartTransaction();
  AppendRows(books, {{{u"CIM", Variant(u"Emma")}}});
  AppendRows(files, {{{u"CIM", Variant(u"Emma")}, {u"FNEV", Variant(u"emma.pdf")}}});
  database->Rollback();
  // Both data sets stayed open across the rollback, so they are refreshed before their rows are
  // compared.
  books.Refresh();
  files.Refresh();
  EXPECT_EQ(Column(books, u"CIM"), std::vector<std::u16string>{u"Dune"});
  EXPECT_EQ(Column(files, u"FNEV"), std::vector<std::u16string>{u"dune.epub"});
}

// The disk runs full while the database closes: the component raises the engine's failure
// rather than closing quietly (its caller would take the files for complete), and is
// disconnected all the same. With space again it connects and finds the committed book.
TEST_F(QdbDatabaseTest, AFailedCloseRaisesAndTheNextConnectionFindsTheCommit) {
  CreateBooks();
  TQdbTable& books = Table(u"K_data");
  books.Open();
  database->StartTransaction();
  AppendRows(books, {{{u"CIM", Variant(u"Dune")}}});
  database->Commit();
  {
    testing_support::FullDisk full;
    // Declared after the full disk it refers to, so it is destroyed before it. Both end with this
    // block, which gives the reconnect below its space back.
    const os::ScopedFileObserver watching(full);
    const std::u16string message = MessageOf([&] { database->SetConnected(false); });
    // A search from the back that starts at position 0 can match only at the very start, so this
    // checks the prefix and leaves the engine's text after it open.
    EXPECT_EQ(message.rfind(u"Closing database \"" + location + u"\": ", 0), 0u) << Utf16ToUtf8(message);
  }
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->Handle(), 0);
  database->SetConnected(true);
  books.Open();
  EXPECT_EQ(Column(books, u"CIM"), std::vector<std::u16string>{u"Dune"});
}

TEST_F(QdbDatabaseTest, TableNamesCheckAndBackup) {
  CreateBooks();
  TStringList names;
  database->GetTableNames(names, false);
  EXPECT_NE(names.IndexOf(u"K_data"), -1);
  EXPECT_NE(names.IndexOf(u"K_All"), -1);
  database->GetTableNames(names, true);
  // The list held at least two names before this call, so a count of 0 shows that each call
  // replaces the contents instead of appending.
  EXPECT_EQ(names.Count(), 0);

  TQdbTable& books = Table(u"K_data");
  TQdbTable& result = Table(u"");
  books.Open();
  AppendRows(books, {{{u"CIM", Variant(u"Dune")}}});
  int reports = 0;
  // Progress is counted on the table being checked, not on the result table, which is nameless and
  // is left open by Check.
  books.OnProgress = [&](TObject*, int, bool&) { ++reports; };
  database->Check(&books, result);
  EXPECT_TRUE(result.Active());
  EXPECT_GT(reports, 0);

  const std::u16string copy = dir.path16() + u"/copy";
  database->Backup(copy, dbtDirectory);
  TQdbDatabase restored(nullptr);
  restored.SetDatabaseName(u"Copy");
  restored.SetLocation(copy);
  // `restored` is never connected explicitly; listing the names is enough to reach the copy. The
  // list was empty before, so a hit can only come from the backup.
  restored.GetTableNames(names, false);
  EXPECT_NE(names.IndexOf(u"K_data"), -1);
}

// The definition is in place before connecting, and K_data then has a handle although no data set
// has opened it. Switching edit locks back on while connected is checked only for not raising.
TEST_F(QdbDatabaseTest, TableDefsSwitchEditLocks) {
  CreateBooks();
  database->SetConnected(false);
  database->TableDefs().AddTableDef(u"K_data")->SetUseEditLocks(false);
  database->SetConnected(true);
  EXPECT_GT(QdbSessFindRltnHdl(database->Handle(), u"K_data"), 0);
  database->TableDefs().Find(u"k_data")->SetUseEditLocks(true);
}

// The table is opened empty, and the row is added through another session, so the local data set
// can show "Kim" only after the refresh.
TEST_F(QdbDatabaseTest, RefreshDataSetsShowsChangesOfAnotherSession) {
  CreateBooks();
  TQdbTable& books = Table(u"K_data");
  books.Open();
  TQdbTable& elsewhere = InAnotherSession(u"K_data");
  AppendRows(elsewhere, {{{u"CIM", Variant(u"Kim")}}});
  database->RefreshDataSets();
  books.First();
  EXPECT_EQ(books.FieldByName(u"CIM")->AsString(), u"Kim");
}

TEST_F(QdbDatabaseTest, PropertyDescriptionsAreListedInOrder) {
  TStringList list;
  database->GetPropertyDescriptions(&list);
  ASSERT_EQ(list.Count(), 16);
  EXPECT_EQ(list[2], u"TQdbDataBase.DatabaseName=Name der Datenbank");
  EXPECT_EQ(list[15], u"TQdbDataBase.OnPassword=X");
  // A null list must be accepted without failing.
  database->GetPropertyDescriptions(nullptr);
}

}  // namespace

namespace {

TEST_F(QdbDatabaseTest, InterfaceFailuresOnARealSession) {
  // A broken handle: the session is not asked.
  try {
    RaiseQdbError(database->Handle(), u"Fetching record", -101);
    FAIL();
  } catch (const EQarnuDBError&) {
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Fetching record: The table handle is invalid");
  }
  // An engine failure: the engine's text takes the place of the interface's.
  ASSERT_LT(QdbSessOpenTable(database->Handle(), u"Missing", u"", 0xF8FF, 1, 0), 0);
  // The failed open just above leaves its reason in the session, and RaiseQdbError picks it up
  // from there, hence the non-zero Reason.
  try {
    RaiseQdbError(database->Handle(), u"Opening table", -100);
    FAIL();
  } catch (const EQarnuDBError& e) {
    EXPECT_EQ(e.QdbError(), -100);
    EXPECT_NE(e.Reason(), 0);
    EXPECT_EQ(e.Message().find(u"Opening table: "), 0u);
    EXPECT_EQ(e.Message().find(u"Error in QarnuDB Engine"), std::u16string::npos);
  }
}

TEST_F(QdbDatabaseTest, ExecuteRunsAStatement) {
  CreateBooks();
  TQdbTable& books = Table(u"K_data");
  books.Open();
  AppendRows(books, {{{u"CIM", Variant(u"Dune")}}, {{u"CIM", Variant(u"Emma")}}});
  TParams params;
  // The value is bound by name, "Title" for `:Title` in the statement.
  params.CreateParam(ftString, u"Title", ptInput)->SetAsString(u"Emma");
  EXPECT_GE(database->Execute(u"SELECT CIM FROM K_data WHERE CIM = :Title", &params), 0);
  EXPECT_THROW(database->Execute(u"SELECT FROM"), EDatabaseError);
}

// A program of stored procedures, the module "StoredProcs" of its file's name.
TEST_F(QdbDatabaseTest, AProcedureOfTheLoadedProgramRunsOnTheOpenDataSets) {
  CreateBooks();
  // Each stream is a temporary that is closed at the end of its statement, so both files are
  // complete on disk before a program is loaded.
  std::ofstream(dir.file("StoredProcs.qpl"), std::ios::binary) << "procedure Older;\n  KEV := KEV - 100;\nendproc;\n";
  std::ofstream(dir.file("Broken.qpl"), std::ios::binary) << "procedure Older;\n  KEV := ;\nendproc;\n";
  std::vector<Variant> out;
  // With no data set open there is no record for the procedure.
  const std::u16string alone = MessageOf([&] { database->ExecuteProcedure(u"Older", {}, out); });
  EXPECT_EQ(alone.find(u"Executing procedure \"Older\": "), 0u) << Utf16ToUtf8(alone);
  TQdbTable& books = Table(u"K_data");
  books.Open();
  // The program names the tables open at the time.
  database->LoadProgram(dir.file16("StoredProcs.qpl"));
  AppendRows(books, {{{u"CIM", Variant(u"Dune")}, {u"KEV", Variant(1965)}},
                     {{u"CIM", Variant(u"Emma")}, {u"KEV", Variant(1815)}}});
  // The procedure works on the current record, here Emma: 1815 - 100 = 1715. Dune keeps 1965.
  books.SetRecordNo(2);
  books.Edit();
  // The old content must not survive; the call replaces the whole list.
  out = {Variant(u"ignored")};
  database->ExecuteProcedure(u"Older", {Variant(1)}, out);
  // The record being edited shows what the procedure assigned, and posting keeps it.
  EXPECT_EQ(books.FieldByName(u"KEV")->AsInteger(), 1715);
  books.Post();
  EXPECT_EQ(out, (std::vector<Variant>{Variant(), Variant(0)}));
  // Reopening makes the comparison use the stored rows rather than the edit buffer.
  books.Close();
  books.Open();
  EXPECT_EQ(Column(books, u"KEV"), (std::vector<std::u16string>{u"1965", u"1715"}));

  const std::u16string unknown = MessageOf([&] { database->ExecuteProcedure(u"Younger", {}, out); });
  EXPECT_NE(unknown.find(u"Procedure \"Younger\" not found."), std::u16string::npos) << Utf16ToUtf8(unknown);
  // A program that does not compile leaves none to run.
  const std::u16string broken = MessageOf([&] { database->LoadProgram(dir.file16("Broken.qpl")); });
  EXPECT_EQ(broken.find(u"Loading program \""), 0u) << Utf16ToUtf8(broken);
  // MessageOf returns "(no error)" when nothing was raised, so this demands a failure without
  // fixing its text.
  EXPECT_NE(MessageOf([&] { database->ExecuteProcedure(u"Older", {}, out); }), u"(no error)");
}

}  // namespace
