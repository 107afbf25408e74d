#include "engine/catalog/sessions/QdbLocalSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorTable.h"
#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Unicode.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/QdbCatalogDoubles.h"
#include "testing/QdbSessionDoubles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CatalogBench;
using testing_support::LocalSessionBench;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A table Books (Id, Title) made in the open database.
TQdbEngineResult CreateBooks(TQdbLocalSession& session, const std::u16string& path = u"Books") {
  TQdbColumnDefs columns;
  CatalogBench::IdColumn(columns);
  CatalogBench::TextColumn(columns, u"Title");
  TQdbTableDefinition definition;
  definition.StoragePath = path;
  definition.ColumnDefs = &columns;
  return session.Operations().Creator().CreateTable(definition);
}

class LocalSessionTest : public ::testing::Test, public LocalSessionBench {};

TEST_F(LocalSessionTest, ADirectoryDatabaseGetsItsControlFileOnceWhenOpened) {
  ASSERT_EQ(OpenFolder("books"), 0) << Message();
  EXPECT_TRUE(session.IsOpen());
  EXPECT_EQ(session.Services().DatabaseType(), dbtDirectory);
  const std::string control = dir.file("books/books.qdbd");
  EXPECT_EQ(ReadFile(control), "QarnuDB database control file for directory-based database");
  EXPECT_EQ(ReadFile(control).size(), 58u);
  EXPECT_NO_THROW(session.Context());
  EXPECT_NO_THROW(session.DbEnvironment());
  session.CloseDb();
  EXPECT_FALSE(session.IsOpen());
  EXPECT_THROW(session.Context(), EQdbEngine);
  EXPECT_THROW(session.DbEnvironment(), EQdbEngine);

  // Opened again, the file stays as it is (never read, never written again).
  WriteFile(control, "kept");
  ASSERT_EQ(OpenFolder("books"), 0) << Message();
  EXPECT_EQ(ReadFile(control), "kept");
}

TEST_F(LocalSessionTest, LocationsNameDirectoryAndSingleFileDatabases) {
  fs::create_directories(dir.file("db/books"));
  WriteFile(dir.file("db/notes.txt"), "not a database");
  ASSERT_EQ(session.CreateDatabase(dbtSingleFile, dir.file16("db/archive"), tmlUnmanaged, temNone, u"").Number(), 0);
  struct Case {
    const char* location;
    int16_t result;
    TQdbDatabaseType type;
    const char* opened;  // the catalogue's location afterwards, or the error's argument
  };
  const Case cases[] = {
      {"db/books", 0, dbtDirectory, "db/books"},
      {"db/notes.txt", 0, dbtDirectory, "db"},
      {"db/archive", 0, dbtSingleFile, "db/archive.qdbd"},
      {"db/archive.qdbd", 0, dbtSingleFile, "db/archive.qdbd"},
      {"db/new.xyz", -37, dbtDirectory, "db/new.xyz"},
      {"db/missing", -37, dbtDirectory, "db/missing.qdbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    session.Catalog().Location = dir.file16(c.location);
    EXPECT_EQ(session.OpenDb().Number(), c.result) << Message();
    if (c.result == 0) {
      EXPECT_EQ(session.Services().DatabaseType(), c.type);
      EXPECT_EQ(session.Catalog().Location, dir.file16(c.opened));
      session.CloseDb();
    } else {
      EXPECT_NE(Message().find(dir.file(c.opened)), std::string::npos) << Message();
      EXPECT_FALSE(session.IsOpen());
    }
  }
}

TEST_F(LocalSessionTest, ASingleFileDatabaseKeepsItsTablesInsideTheCompoundFile) {
  ASSERT_EQ(session.CreateDatabase(dbtSingleFile, dir.file16("archive"), tmlUnmanaged, temNone, u"").Number(), 0);
  EXPECT_TRUE(TvnCompoundFileIntf::IsCompoundFile(dir.file16("archive.qdbd")));
  // The target exists: nothing is made.
  const std::string before = ReadFile(dir.file("archive.qdbd"));
  EXPECT_TRUE(session.CreateDatabase(dbtSingleFile, dir.file16("archive.qdbd"), tmlUnmanaged, temNone, u"")
                  .Is(TQdbEngineCode::FileOrDirectoryExists));
  EXPECT_EQ(ReadFile(dir.file("archive.qdbd")), before);

  session.Catalog().Location = dir.file16("archive.qdbd");
  ASSERT_EQ(session.OpenDb().Number(), 0) << Message();
  EXPECT_EQ(session.Services().DatabaseType(), dbtSingleFile);
  ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
  EXPECT_FALSE(fs::exists(dir.file("Books.qdbt")));
  EXPECT_EQ(session.Operations().SystemTables().GetTableNames(), std::vector<std::u16string>{u"Books"});
  EXPECT_TRUE(session.Services().DataFileSystem()->FileExists(u"/Books.qdbt"));

  // A second session of the process shares the open file; an exclusive open is refused.
  TQdbLocalSession other;
  other.Initialize(12);
  other.Catalog().Location = dir.file16("archive");
  other.Catalog().Exclusive = true;
  EXPECT_TRUE(other.OpenDb().Is(TQdbEngineCode::FileInUse));
  other.Catalog().Exclusive = false;
  EXPECT_EQ(other.OpenDb().Number(), 0) << Utf16ToUtf8(other.Services().LastErrorMsg());
  EXPECT_EQ(other.Services().DataFileSystem(), session.Services().DataFileSystem());
  EXPECT_GT(other.Catalog().TryOpenTable(u"Books", u"", 15, true, false).Number(), 0);
  other.Uninitialize();
}

TEST_F(LocalSessionTest, CreatingADirectoryDatabaseMakesTheFolderWithItsControlFile) {
  ASSERT_EQ(session.CreateDatabase(dbtDirectory, dir.file16("new/shelf"), tmlUnmanaged, temNone, u"").Number(), 0);
  EXPECT_EQ(ReadFile(dir.file("new/shelf/shelf.qdbd")).size(), 58u);
  EXPECT_FALSE(session.IsOpen());
  ASSERT_EQ(OpenFolder("new/shelf"), 0);
  EXPECT_THROW(session.CreateDatabase(dbtDirectory, dir.file16("other"), tmlUnmanaged, temNone, u""), Exception);
}

TEST_F(LocalSessionTest, AManagedDatabaseIsCreatedWithItsTwoSystemTables) {
  ASSERT_TRUE(session.CreateDatabase(dbtDirectory, dir.file16("managed"), tmlManaged, temNone, u"").Succeeded())
      << Message();
  EXPECT_FALSE(session.IsOpen());
  EXPECT_TRUE(fs::exists(dir.file("managed/sys_UserTables.qdbt")));
  EXPECT_TRUE(fs::exists(dir.file("managed/sys_UserColumns.qdbt")));
  ASSERT_EQ(OpenFolder("managed"), 0) << Message();
  EXPECT_EQ(session.Catalog().DbManagementLevel(), tmlManaged);
  EXPECT_EQ(session.Catalog().GetRelation(1)->StdName(), u"sys_UserTables");
  EXPECT_EQ(session.Catalog().GetRelation(2)->StdName(), u"sys_UserColumns");
  EXPECT_EQ(session.Catalog().GetRelation(2)->GetColumnCount(), 7);
}

TEST_F(LocalSessionTest, AFailedManagedCreationRemovesWhatItMade) {
  // A file of the second system table's name is in the way: the first one made goes again,
  // the stranger stays.
  fs::create_directories(dir.file("managed"));
  WriteFile(dir.file("managed/sys_UserColumns.qdbt"), "someone else's");
  EXPECT_TRUE(session.CreateDatabase(dbtDirectory, dir.file16("managed"), tmlManaged, temNone, u"")
                  .Is(TQdbEngineCode::FileOrDirectoryExists));
  EXPECT_EQ(session.Services().LastErrorCode(), 72);
  EXPECT_FALSE(session.IsOpen());
  EXPECT_FALSE(fs::exists(dir.file("managed/sys_UserTables.qdbt")));
  EXPECT_FALSE(fs::exists(dir.file("managed/managed.qdbd")));
  EXPECT_EQ(ReadFile(dir.file("managed/sys_UserColumns.qdbt")), "someone else's");
}

TEST_F(LocalSessionTest, DeletingADatabaseTakesOnlyItsOwnFiles) {
  ASSERT_EQ(OpenFolder("shelf"), 0);
  ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
  session.CloseDb();
  WriteFile(dir.file("shelf/Books.qdbl"), "left by a session gone");
  WriteFile(dir.file("shelf/letter.txt"), "mine");
  ASSERT_EQ(session.DeleteDatabase(dir.file16("shelf"), u"").Number(), 0) << Message();
  EXPECT_FALSE(session.IsOpen());
  EXPECT_FALSE(fs::exists(dir.file("shelf/Books.qdbt")));
  EXPECT_FALSE(fs::exists(dir.file("shelf/Books.qdbl")));
  EXPECT_FALSE(fs::exists(dir.file("shelf/shelf.qdbd")));
  EXPECT_FALSE(fs::exists(dir.file("shelf/shelf.qdbj")));
  EXPECT_EQ(ReadFile(dir.file("shelf/letter.txt")), "mine");

  // Without anything else the folder goes too.
  fs::remove(dir.file("shelf/letter.txt"));
  ASSERT_EQ(OpenFolder("shelf"), 0);
  ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
  session.CloseDb();
  ASSERT_EQ(session.DeleteDatabase(dir.file16("shelf"), u"").Number(), 0) << Message();
  EXPECT_FALSE(fs::exists(dir.file("shelf")));
}

TEST_F(LocalSessionTest, DeletingRefusesWhatIsNoDatabase) {
  fs::create_directories(dir.file("photos"));
  WriteFile(dir.file("photos/cat.jpg"), "a cat");
  WriteFile(dir.file("list.txt"), "a list");
  for (const char* location : {"photos", "photos/cat.jpg", "list.txt", "nothing"}) {
    SCOPED_TRACE(location);
    EXPECT_TRUE(session.DeleteDatabase(dir.file16(location), u"").Is(TQdbEngineCode::FileNotFoundOrAccessDenied));
    EXPECT_FALSE(session.IsOpen());
  }
  EXPECT_EQ(ReadFile(dir.file("photos/cat.jpg")), "a cat");
  EXPECT_EQ(ReadFile(dir.file("list.txt")), "a list");
}

TEST_F(LocalSessionTest, DeletingASingleFileDatabaseRemovesTheCompoundFile) {
  ASSERT_TRUE(session.CreateDatabase(dbtSingleFile, dir.file16("archive"), tmlManaged, temNone, u"").Succeeded())
      << Message();
  session.Catalog().Location = dir.file16("archive");
  ASSERT_EQ(session.OpenDb().Number(), 0) << Message();
  ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
  ASSERT_GT(session.Catalog().AddTable(u"Books", u"", 15, false).Number(), 0) << Message();
  session.CloseDb();
  ASSERT_EQ(session.DeleteDatabase(dir.file16("archive"), u"").Number(), 0) << Message();
  EXPECT_FALSE(fs::exists(dir.file("archive.qdbd")));
}

TEST_F(LocalSessionTest, UserBreakIsTheFlagOrTheProcessCheck) {
  EXPECT_FALSE(session.UserBreak());
  session.SetCtrlU(true);
  EXPECT_TRUE(session.UserBreak());
  session.SetCtrlU(false);
  bool pressed = true;
  TQdbServices::SetUserBreakCheck([&] { return pressed; });
  EXPECT_TRUE(session.UserBreak());
  pressed = false;
  EXPECT_FALSE(session.UserBreak());
  TQdbServices::SetUserBreakCheck(nullptr);
}

TEST_F(LocalSessionTest, ProgramsCompileForTheRelationsOfTheOpenDatabase) {
  ASSERT_EQ(OpenFolder("shelf"), 0);
  ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
  const int16_t books = session.Catalog().TryOpenTable(u"Books", u"", 15, true, false).Number();
  ASSERT_GT(books, 0);
  session.CompileProgram({{u"Main", u"proc Main endproc"}}, u"/units");
  ASSERT_NE(language.LastCompiler, nullptr);
  ASSERT_EQ(language.LastCompiler->Units.size(), 1u);
  EXPECT_EQ(language.LastCompiler->SearchPath, u"/units");
  EXPECT_TRUE(RltnIdxSetContains(language.LastCompiler->Available, books));
  EXPECT_EQ(static_cast<testing_support::TestProgram&>(session.QplProgram()).Clears, 1);
}

TEST_F(LocalSessionTest, CalculationsAreMadeForTheOpenDatabaseOnly) {
  EXPECT_THROW(session.Services().CreateCalculation(tesQarnuSQL, u"$A + $B"), EQdbEngine);
  ASSERT_EQ(OpenFolder("shelf"), 0);
  EXPECT_NE(session.Services().CreateCalculation(tesQarnuSQL, u"$A + $B"), nullptr);
  EXPECT_NE(session.Services().CreateCondition(tesQarnuPL, u"$A = 1"), nullptr);
}

// A database over its life: created, a table made, records appended, edited and deleted
// through a cursor of the session, the table restructured with a new
// column, which the catalogue views then describe; in a managed database the table stays
// registered through the restructure.
TEST_F(LocalSessionTest, ADatabaseFromCreationToRestructure) {
  for (const TQdbManagementLevel level : {tmlUnmanaged, tmlManaged}) {
    SCOPED_TRACE(level == tmlManaged ? "managed" : "unmanaged");
    const std::u16string location = dir.file16(level == tmlManaged ? "managed" : "plain");
    ASSERT_EQ(session.CreateDatabase(dbtDirectory, location, level, temNone, u"").Number(), 0) << Message();
    session.Catalog().Location = location;
    ASSERT_EQ(session.OpenDb().Number(), 0) << Message();
    ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
    const TQdbRltnIdx books = session.Catalog().AddTable(u"Books", u"", 15, false).Number();
    ASSERT_GT(books, 0) << Message();

    // Appended, edited and deleted through a cursor of the session over the table.
    const int16_t handle = CursorTable().Add([&](int16_t number) {
      auto cursor = std::make_unique<TQdbCursor>(number, session, books, u"Road");
      cursor->Open();
      return cursor;
    });
    ASSERT_GT(handle, 0);
    TQdbCursor& cursor = *CursorTable().Get(handle);
    for (const char16_t* title : {u"Az ember tragédiája", u"Toldi", u"Bánk bán"}) {
      ASSERT_EQ(cursor.Append(), TQdbInterfaceResult::Success()) << Message();
      ASSERT_EQ(cursor.SetFieldAsStringW({}, u"Title", title), TQdbInterfaceResult::Success()) << Message();
      ASSERT_EQ(cursor.AppendConfirm(), TQdbInterfaceResult::Success()) << Message();
    }
    EXPECT_EQ(cursor.RecordCount(), 3);
    ASSERT_EQ(cursor.First().Number(), 1);
    ASSERT_EQ(cursor.Next().Number(), 0);
    ASSERT_EQ(cursor.Edit(), TQdbInterfaceResult::Success()) << Message();
    ASSERT_EQ(cursor.SetFieldAsStringW({}, u"Title", u"Toldi estéje"), TQdbInterfaceResult::Success());
    ASSERT_EQ(cursor.EditConfirm(), TQdbInterfaceResult::Success()) << Message();
    ASSERT_EQ(cursor.First().Number(), 1);
    ASSERT_EQ(cursor.DeleteRecord(), TQdbInterfaceResult::Success()) << Message();
    EXPECT_EQ(cursor.RecordCount(), 2);
    // The restructure needs the table to itself.
    if (std::unique_ptr<TQdbCursor> done = CursorTable().Remove(handle)) done->Close();

    TQdbColumnDefs columns;
    CatalogBench::IdColumn(columns);
    CatalogBench::TextColumn(columns, u"Title");
    CatalogBench::IntColumn(columns, u"Pages");
    TQdbTableDefinition structure;
    structure.ColumnDefs = &columns;
    TQdbTransferVector transfer;
    session.Operations().Restructure().GetTakeOver(books, books, transfer, true);
    ASSERT_EQ(transfer.Size, 2);
    ASSERT_TRUE(session.Operations().Restructure().AlterTable(books, structure, transfer, nullptr).Succeeded())
        << Message();
    std::vector<std::u16string> titles;
    for (const auto& row : testing_support::TableRows(*session.Catalog().GetRelation(books))) titles.push_back(row[1]);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Bánk bán", u"Toldi estéje"}));

    if (level == tmlManaged) {
      EXPECT_TRUE(session.Operations().SystemTables().IsTableRegistered(u"Books"));
      bool pages = false;
      for (const auto& row : testing_support::TableRows(*session.Catalog().GetRelation(2)))
        pages = pages || (row[0] == u"Books" && row[1] == u"Pages");
      EXPECT_TRUE(pages);
    } else {
      const int16_t view = session.Catalog().OpenTable(u"sys_UserColumns", u"", 15, true, false, false).Number();
      ASSERT_GT(view, 0) << Message();
      bool pages = false;
      for (const auto& row : testing_support::TableRows(*session.Catalog().GetRelation(view)))
        pages = pages || (row[0] == u"Books" && row[1] == u"Pages" && row[2] == u"3");
      EXPECT_TRUE(pages);
    }
    session.CloseDb();
  }
}

// A commit is on the disk when it returns: the files as a killed process leaves them (copied
// at once, nothing idle-flushed) hold every committed row and no redo log, in a database that
// a second session opens; a rolled-back transaction leaves nothing there.
TEST_F(LocalSessionTest, ACommitIsInTheFilesWhenItReturnsAndARollbackLeavesNothing) {
  ASSERT_EQ(OpenFolder("books"), 0) << Message();
  ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
  TQdbCatalog& catalog = session.Catalog();
  const TQdbRltnIdx books = catalog.AddTable(u"Books", u"", 15, false).Number();
  ASSERT_GT(books, 0) << Message();
  auto append = [&](const std::u16string& title, bool commit) {
    ASSERT_TRUE(catalog.BeginTransaction().Succeeded()) << Message();
    {
      TQdbAccessor rows(*catalog.GetRelation(books), u"Test");
      ASSERT_EQ(testing_support::AppendText(rows, 2, title), 0) << Message();
    }
    ASSERT_TRUE(catalog.EndTransaction(commit).Succeeded()) << Message();
  };
  append(u"Toldi", true);
  append(u"Bánk bán", false);
  append(u"Abigél", true);
  // The table's files (and the redo logs) of the folder `from`, copied into the folder `to`.
  const auto copyFiles = [&](const std::string& from, const std::string& to) {
    fs::create_directories(dir.file(to));
    for (const auto& entry : fs::directory_iterator(dir.file(from)))
      if (entry.path().stem() == "Books" || entry.path().extension() == ".qdbr")
        fs::copy_file(entry.path(), dir.file(to) / entry.path().filename(), fs::copy_options::overwrite_existing);
  };
  // The rows a second session finds in the folder (which replays a journal found there), and
  // no redo log left.
  const auto rowsIn = [&](const std::string& folder) {
    TQdbLocalSession other;
    other.Initialize(kHandle + 1);
    other.Services().SetPrivateDir(dir.path16() + u"/private");
    other.Catalog().Location = dir.file16(folder);
    std::vector<std::u16string> titles;
    EXPECT_EQ(other.OpenDb().Number(), 0) << Utf16ToUtf8(other.Services().LastErrorMsg());
    const TQdbRltnIdx copy = other.Catalog().AddTable(u"Books", u"", 15, false).Number();
    EXPECT_GT(copy, 0) << Utf16ToUtf8(other.Services().LastErrorMsg());
    if (copy > 0)
      for (const auto& row : testing_support::TableRows(*other.Catalog().GetRelation(copy))) titles.push_back(row[1]);
    other.Uninitialize();
    bool redoLog = false;
    for (const auto& entry : fs::directory_iterator(dir.file(folder))) redoLog = redoLog || entry.path().extension() == ".qdbr";
    EXPECT_FALSE(redoLog);
    return titles;
  };
  const std::vector<std::u16string> committed{u"Toldi", u"Abigél"};
  // The journal keeps the commits until its checkpoint, which writes the bytes the commits
  // left to it into the files, syncs them and empties it (its file keeps its size for the
  // next commits). Until then the journal holds what the files lack: the files as a process
  // killed now leaves them are kept aside, with the journal (which names them in this folder).
  const auto holdsCommits = [&] {
    const std::string journal = ReadFile(dir.file("books/books.qdbj"));
    return TQdbJournal::StartsWriteBack({reinterpret_cast<const uint8_t*>(journal.data()), journal.size()});
  };
  EXPECT_TRUE(holdsCommits());
  copyFiles("books", "killed");
  fs::copy_file(dir.file("books/books.qdbj"), dir.file("killed/books.qdbj"));
  GetPageManager().CheckpointJournals(0);
  EXPECT_FALSE(holdsCommits());
  copyFiles("books", "crashed");
  EXPECT_EQ(rowsIn("crashed"), committed);
  // The files as the killed process left them, in their folder: the journal's replay gives
  // every committed row.
  ASSERT_EQ(session.CloseDb().Number(), 0) << Message();
  copyFiles("killed", "books");
  fs::copy_file(dir.file("killed/books.qdbj"), dir.file("books/books.qdbj"), fs::copy_options::overwrite_existing);
  EXPECT_EQ(rowsIn("books"), committed);
}

class OtherSession : public TQdbSession {
public:
  bool GetIsOpen() override { return false; }
  TQdbInterfaceResult Initialize(int16_t) override { return TQdbInterfaceResult::Success(); }
  void Uninitialize() override {}
};

TEST(LocalSessionList, TheLocalSessionOfAHandle) {
  const int16_t other = SessionList().AddSession(std::make_unique<OtherSession>());
  ASSERT_GT(other, 0);
  EXPECT_THROW(GetLocalSessionByHandle(other), EInvalidCast);
  auto local = std::make_unique<TQdbLocalSession>();
  TQdbLocalSession* pointer = local.get();
  const int16_t handle = SessionList().AddSession(std::move(local));
  EXPECT_EQ(GetLocalSessionByHandle(handle), pointer);
  SessionList().DeleteSession(handle);
  // A freed slot has no session.
  EXPECT_EQ(GetLocalSessionByHandle(handle), nullptr);
  SessionList().DeleteSession(other);
}

}  // namespace

namespace {

// The data file of the table `name` in a directory database (its name without extension).
std::u16string DataFileOf(const fs::path& folder, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().stem() == name && entry.path().extension() != ".qdbr" && entry.path().extension() != ".qdbl")
      return Utf8ToUtf16(entry.path().string());
  return {};
}

// Every file of a folder with a hash of its bytes.
std::map<std::string, size_t> FolderContents(const fs::path& folder) {
  std::map<std::string, size_t> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = std::hash<std::string>{}(ReadFile(entry.path().string()));
  return files;
}

}  // namespace

// A directory database whose journal cannot be made (here its name is taken by a folder, which
// stops the superuser too) could not write a page whole against a crash: it opens for reading,
// and a change is refused as a missing right, writing nothing: a change of a table the
// catalogue opens for itself too, a new table, an index and a restructure (34). A temporary
// table, in the session's private folder, is still made.
TEST_F(LocalSessionTest, ADatabaseWithoutItsJournalOpensForReadingOnly) {
  ASSERT_EQ(OpenFolder("books"), 0) << Message();
  ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
  {
    const TQdbRltnIdx books = session.Catalog().AddTable(u"Books", u"", 15, false).Number();
    ASSERT_GT(books, 0) << Message();
    TQdbAccessor rows(*session.Catalog().GetRelation(books), u"Test");
    ASSERT_EQ(testing_support::AppendText(rows, 2, u"Toldi"), 0) << Message();
  }
  session.CloseDb();
  const fs::path journal = dir.file("books/books.qdbj");
  fs::remove(journal);
  fs::create_directory(journal);
  const auto before = FolderContents(dir.file("books"));

  session.Catalog().Location = dir.file16("books");
  ASSERT_EQ(session.OpenDb().Number(), 0) << Message();
  const TQdbRltnIdx books = session.Catalog().AddTable(u"Books", u"", 15, false).Number();
  ASSERT_GT(books, 0) << Message();
  std::vector<std::u16string> titles;
  for (const auto& row : testing_support::TableRows(*session.Catalog().GetRelation(books))) titles.push_back(row[1]);
  EXPECT_EQ(titles, std::vector<std::u16string>{u"Toldi"});
  {
    TQdbAccessor rows(*session.Catalog().GetRelation(books), u"Test");
    EXPECT_NE(testing_support::AppendText(rows, 2, u"Abigél"), 0);
  }
  EXPECT_TRUE(session.Catalog().GetRelation(books)->CreateIndex(u"ByTitle", u"Title", false, 100, nullptr).Failed());
  EXPECT_TRUE(session.Operations()
                  .Restructure()
                  .AlterTable(books, TQdbTableDefinition{}, TQdbTransferVector{}, nullptr)
                  .Is(TQdbEngineCode::PermissionNotGranted))
      << Message();
  EXPECT_TRUE(CreateBooks(session, u"Others").Is(TQdbEngineCode::PermissionNotGranted)) << Message();
  ASSERT_TRUE(session.Catalog().TryCloseRelation(books, false, true).Succeeded()) << Message();
  // Behind the missing rights the page cache refuses a write-back of the database's files:
  // a page modified through a view that may write is not written.
  {
    TQdbClientStorage data(GetPageManager(), *session.Services().DataFileSystem(), kHandle, nullptr);
    data.SetName(DataFileOf(dir.file("books"), "Books"));
    data.Open(false, false);
    ASSERT_FALSE(data.ReadOnly());  // the file's handle itself would take the write
    data.ReadPage(0)->WriteInt32(0, 7);
    try {
      data.Flush();
      ADD_FAILURE() << "a page of a database open for reading was written";
    } catch (const EQdbPageManager& e) {
      EXPECT_NE(e.Message().find(u"open for reading only"), std::u16string::npos) << Utf16ToUtf8(e.Message());
    }
    data.Undo();
  }
  const TQdbEngineResult own = session.Catalog().OpenTable(u"Books", u"", TQdbCatalog::kAccessRights, false, false, true);
  ASSERT_GT(own.Number(), 0) << Message();
  {
    TQdbAccessor rows(*session.Catalog().GetRelation(TQdbRltnIdx(own.Value())), u"Test");
    EXPECT_NE(testing_support::AppendText(rows, 2, u"Abigél"), 0);
  }
  TQdbColumnDefs columns;
  CatalogBench::TextColumn(columns, u"Title");
  EXPECT_GT(session.Operations().Creator().CreateAndOpenTempTable(u"Found", columns).Number(), 0) << Message();
  session.CloseDb();
  EXPECT_EQ(FolderContents(dir.file("books")), before);
}

// A table whose last pages cannot be written when the database closes (the disk full under
// its journal) makes the close answer a failure, not 0, and names the table; the session
// still lets go of the database. With space again it opens with the commit that answered
// success, whole; the change made outside a transaction under a write level still held (whose
// end would have written it back), whose writing the close reported failed, is not there.
TEST_F(LocalSessionTest, AFailedCloseAnswersAFailureAndKeepsTheCommits) {
  fs::create_directories(dir.file("books"));
  const std::u16string location = dir.file16("books");
  auto folder = std::make_unique<TvnOSFileSystem>();
  folder->SetBaseDirectory(location);
  auto faulty = std::make_unique<testing_support::FaultInjectingFileSystem>(std::move(folder));
  testing_support::FaultInjectingFileSystem* disk = faulty.get();
  // Registered under the database's name, the session takes it for the database's files; the
  // test's reference keeps it for the opening after the close.
  TQdbPageManager& pages = GetPageManager();
  ASSERT_TRUE(pages.AddFileSystem(location, std::move(faulty)));
  ASSERT_EQ(pages.GetFileSystem(location), disk);
  ASSERT_EQ(OpenFolder("books"), 0) << Message();
  ASSERT_EQ(session.Services().DataFileSystem(), disk);
  ASSERT_TRUE(CreateBooks(session).Succeeded()) << Message();
  TQdbCatalog& catalog = session.Catalog();
  const TQdbRltnIdx books = catalog.AddTable(u"Books", u"", 15, false).Number();
  ASSERT_GT(books, 0) << Message();
  ASSERT_TRUE(catalog.BeginTransaction().Succeeded()) << Message();
  {
    TQdbAccessor rows(*catalog.GetRelation(books), u"Test");
    ASSERT_EQ(testing_support::AppendText(rows, 2, u"Toldi"), 0) << Message();
  }
  ASSERT_TRUE(catalog.EndTransaction(true).Succeeded()) << Message();
  {
    ASSERT_TRUE(catalog.GetRelation(books)->WaitWrite().Succeeded()) << Message();
    TQdbAccessor rows(*catalog.GetRelation(books), u"Test");
    ASSERT_EQ(testing_support::AppendText(rows, 2, u"Abigél"), 0) << Message();
  }
  disk->FailWrite(1, true);
  EXPECT_TRUE(session.CloseDb().Failed());
  EXPECT_TRUE(disk->Struck());
  EXPECT_NE(Message().find("Books"), std::string::npos) << Message();
  EXPECT_FALSE(session.IsOpen());
  disk->StopFailing();

  ASSERT_EQ(OpenFolder("books"), 0) << Message();
  const TQdbRltnIdx again = session.Catalog().AddTable(u"Books", u"", 15, false).Number();
  ASSERT_GT(again, 0) << Message();
  std::vector<std::u16string> titles;
  for (const auto& row : testing_support::TableRows(*session.Catalog().GetRelation(again))) titles.push_back(row[1]);
  EXPECT_EQ(titles, std::vector<std::u16string>{u"Toldi"});
  EXPECT_EQ(session.CloseDb().Number(), 0) << Message();
  pages.ReleaseFileSystem(disk);
}
