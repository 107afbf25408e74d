/*
 * Checks the data module against small catalogues seeded on disk: how it is created and closed,
 * what it asks before deletions, and what it writes into windows as records move or change.
 * Seeding comes first, then the window doubles, then the module, which takes its location from the
 * current folder at construction. Answers to questions are queued before the call that asks.
 * Results are read back from tables, window captions and directory listings.
 */
#include "app/core/data/DataModule1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/core/data/Catalogue.h"
#include "platform/rtl/ApplicationException.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/CatalogueFolder.h"
#include "testing/CatalogueWindowDoubles.h"
#include "testing/FullDisk.h"
#include "testing/qt/FormHarness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CatalogueFolder;
using testing_support::CatalogueWindowDoubles;
using testing_support::CurrentFolder;
using testing_support::FormHarness;

// A directory iterator promises no order, so the names are sorted to make two listings comparable
// with ==.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Reads in the order of the table's current index and sees just the rows its filter or master link
// lets through. The cursor is left at the end, so a caller that needs a current record must move
// again.
std::vector<std::u16string> Column(TQdbTable& table, const std::u16string& field) {
  std::vector<std::u16string> values;
  for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
  return values;
}

// The windows the tests create start with a stand-in of the main window (the first window
// created), which is the active one when no other is.
class DataModuleTest : public ::testing::Test {
protected:
  // The module made in the catalogue folder (its location is the current folder), every
  // table open as the main window leaves them.
  TDataModule1& OpenModule() {
    // Must be in force while the constructor runs, because that is when the module takes its
    // location.
    CurrentFolder here(folder.path());
    module = std::make_unique<TDataModule1>();
    for (TQdbTable* table : module->Tables()) table->Open();
    return *module;
  }

  // Members are destroyed in reverse order, so the module ends while this folder object still
  // exists.
  CatalogueFolder folder;
  std::unique_ptr<TDataModule1> module;
};

TEST_F(DataModuleTest, CreationSetsTheLocationToTheCurrentFolderAndOpensNothing) {
  {
    CurrentFolder here(folder.path());
    module = std::make_unique<TDataModule1>();
  }
  EXPECT_EQ(module->QdbDatabase1.Location(), folder.path16());
  EXPECT_FALSE(module->QdbDatabase1.Connected());
  ASSERT_EQ(module->Tables().size(), catalogue::Tables().size());
  for (std::size_t i = 0; i < module->Tables().size(); ++i) {
    const catalogue::Table& table = catalogue::Tables()[i];
    TQdbTable& component = *module->Tables()[i];
    EXPECT_FALSE(component.Active());
    EXPECT_EQ(component.Name(), u"tbl_" + std::u16string(table.Suffix));
    EXPECT_EQ(component.TableName(), table.TableName);
    EXPECT_EQ(component.IndexName(), table.IndexName);
    EXPECT_EQ(component.DatabaseName(), u"QdbDatabase1");
    auto* source = dynamic_cast<TDataSource*>(module->FindComponent(u"dsr_" + std::u16string(table.Suffix)));
    // The cast gives null for a missing component and for one of another type; both must stop the
    // test before the dereference below.
    ASSERT_NE(source, nullptr) << Utf16ToUtf8(table.Suffix);
    EXPECT_EQ(source->DataSet(), &component);
  }
  EXPECT_EQ(module->tbl_K_All.MasterSource(), &module->dsr_K_data);
  EXPECT_EQ(module->tbl_K_All.MasterFields(), u"CIM");
  EXPECT_EQ(module->v_qr179, 0);
}

TEST_F(DataModuleTest, DeletionsAreConfirmedAndCountsReachTheMaintenanceWindows) {
  struct Case {
    std::u16string table, field, window;
    // A pointer to member can name the table before the module exists; it is applied once the
    // module is open.
    TQdbTable TDataModule1::*component;
    // Whether the window's count also follows an append. Where it is false, the caption keeps the
    // number written by the last deletion.
    bool countAfterPost;
  };
  const Case cases[] = {
      {u"T_torzs", u"TIP", u"TForm4", &TDataModule1::tbl_T_torzs, true},
      {u"K_torzs", u"KAT", u"TForm5", &TDataModule1::tbl_K_torzs, true},
      {u"SZ_torzs", u"SZERZ", u"TForm148", &TDataModule1::tbl_SZ_torzs, false},
      {u"KA_torzs", u"KIADO", u"TForm136", &TDataModule1::tbl_KA_torzs, false},
      {u"SZA_torzs", u"SZALL", u"TForm157", &TDataModule1::tbl_Szall_torzs, false},
      {u"Cimtar", u"NEV", u"TForm131", &TDataModule1::tbl_Cimtar, false},
  };
  std::vector<std::u16string> windows;
  for (const Case& c : cases) {
    folder.Seed(c.table, {{{c.field, u"Egy"}}, {{c.field, u"Kettő"}}});
    windows.push_back(c.window);
  }
  CatalogueWindowDoubles doubles(windows);
  doubles.Create(windows);
  TDataModule1& dm = OpenModule();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.table));
    TQdbTable& table = dm.*c.component;
    FormHarness h;
    h.AnswerMessage(IDNO);
    EXPECT_THROW(table.Delete(), EAbort);  // the silent abort: nothing is shown
    EXPECT_EQ(table.RecordCount(), 2);
    h.AnswerMessage(IDYES);
    table.Delete();
    EXPECT_EQ(table.RecordCount(), 1);
    ASSERT_EQ(h.Messages().size(), 2u);
    EXPECT_EQ(h.Messages()[0].text, u"Biztosan törölhető ?");
    EXPECT_EQ(h.Messages()[0].caption, u"Törlés jóváhagyás:");
    // The low four bits of message box flags hold the button set, icons sit higher: MB_YESNO |
    // MB_ICONQUESTION is 0x24, and the mask leaves 4, which is MB_YESNO.
    EXPECT_EQ(h.Messages()[0].flags & 0xF, MB_YESNO);
    EXPECT_EQ(CatalogueWindowDoubles::Window(c.window).Label2.Caption(), u"1");
    table.AppendRecord({Variant(u"Három")});
    EXPECT_EQ(CatalogueWindowDoubles::Window(c.window).Label2.Caption(), c.countAfterPost ? u"2" : u"1");
  }
}

// Two books with four files: three belong to Első, one to Második. The module's file table is tied
// to the current book through CIM, so it shows part of the files at a time.
class BookDeletionTest : public DataModuleTest {
protected:
  void SetUp() override {
    folder.Seed(u"K_data", {{{u"CIM", u"Első"}}, {{u"CIM", u"Második"}}});
    folder.Seed(u"K_All", {{{u"CIM", u"Első"}, {u"FNEV", u"a.pdf"}},
                           {{u"CIM", u"Első"}, {u"FNEV", u"b.pdf"}},
                           {{u"CIM", u"Első"}, {u"FNEV", u"c.pdf"}},
                           {{u"CIM", u"Második"}, {u"FNEV", u"d.pdf"}}});
    OpenModule();
    // Standing on Első narrows the linked table to 3 of the 4 files. A fatal failure in SetUp
    // keeps the test body from running.
    module->tbl_K_data.First();
    ASSERT_EQ(module->tbl_K_All.RecordCount(), 3);
  }
  std::vector<std::u16string> AllFiles() {
    // The module's own K_All table follows the current book, so a separate table without a master
    // reads the files of both books. The FN index gives the name order the tests compare with.
    TQdbTable files(nullptr);
    files.SetDatabaseName(u"QdbDatabase1");
    files.SetTableName(u"K_All");
    files.SetIndexName(u"FN");
    files.Open();
    return Column(files, u"FNEV");
  }
};

TEST_F(BookDeletionTest, ABookGoesWithItsFilesAfterOneQuestion) {
  FormHarness h;
  h.AnswerMessage(IDYES);
  module->tbl_K_data.Delete();
  EXPECT_EQ(h.Messages().size(), 1u);
  EXPECT_EQ(Column(module->tbl_K_data, u"CIM"), (std::vector<std::u16string>{u"Második"}));
  EXPECT_EQ(AllFiles(), (std::vector<std::u16string>{u"d.pdf"}));
}

TEST_F(BookDeletionTest, NoKeepsTheBookAndItsFiles) {
  FormHarness h;
  h.AnswerMessage(IDNO);
  EXPECT_THROW(module->tbl_K_data.Delete(), EAbort);
  EXPECT_EQ(module->tbl_K_data.RecordCount(), 2);
  EXPECT_EQ(AllFiles(), (std::vector<std::u16string>{u"a.pdf", u"b.pdf", u"c.pdf", u"d.pdf"}));
}

TEST_F(BookDeletionTest, ABookThatCannotBeDeletedKeepsItsFiles) {
  // Another program edits the book: its record cannot be deleted after its files were.
  TQdbDatabase other(nullptr);
  // A second database object under its own name, on the same folder, acts as the other program.
  // Its edit holds the record that the module tries to delete.
  other.SetDatabaseName(u"OtherProgram");
  other.SetLocation(folder.path16());
  TQdbTable book(nullptr);
  book.SetDatabaseName(u"OtherProgram");
  book.SetTableName(u"K_data");
  book.SetIndexName(u"CIM");
  book.Open();
  ASSERT_TRUE(book.FindKey({Variant(u"Első")}));
  book.Edit();
  // Without waiting time the delete fails at once; the lock is released further down in this same
  // thread, so waiting could not help.
  module->QdbDatabase1.LockingTimeout = 0;
  FormHarness h;
  h.AnswerMessage(IDYES);
  EXPECT_ANY_THROW(module->tbl_K_data.Delete());
  book.Cancel();
  // The files are deleted before the book, so its failure has to undo them too: no open
  // transaction, two books and four files.
  EXPECT_FALSE(module->QdbDatabase1.InTransaction());
  EXPECT_EQ(module->tbl_K_data.RecordCount(), 2);
  EXPECT_EQ(AllFiles(), (std::vector<std::u16string>{u"a.pdf", u"b.pdf", u"c.pdf", u"d.pdf"}));
  module->tbl_K_data.First();
  EXPECT_EQ(module->tbl_K_All.RecordCount(), 3);
}

TEST_F(DataModuleTest, TheFileCountReachesTheActiveBookWindow) {
  folder.Seed(u"K_data", {{{u"CIM", u"Első"}}, {{u"CIM", u"Második"}}});
  folder.Seed(u"K_All", {{{u"CIM", u"Első"}, {u"FNEV", u"a.pdf"}},
                         {{u"CIM", u"Második"}, {u"FNEV", u"b.pdf"}},
                         {{u"CIM", u"Második"}, {u"FNEV", u"c.pdf"}}});
  CatalogueWindowDoubles doubles({u"TForm1", u"TForm8", u"TForm14"});
  doubles.Create({u"TForm1", u"TForm8", u"TForm14"});
  TDataModule1& dm = OpenModule();
  struct Case {
    const char16_t* active;  // nullptr: neither window active
    const char16_t* modification;
    const char16_t* overview;
  };
  const Case cases[] = {{u"TForm8", u"2", u"-"}, {u"TForm14", u"-", u"2"}, {nullptr, u"-", u"-"}};
  for (const Case& c : cases) {
    for (auto name : {u"TForm8", u"TForm14"}) {
      CatalogueWindowDoubles::Window(name).Label26.SetCaption(u"-");
      CatalogueWindowDoubles::Window(name).Hide();
    }
    if (c.active != nullptr) FormHarness::Activate(CatalogueWindowDoubles::Window(c.active));
    // First stands on Első with one file, Next on Második with two, so a caption of 2 shows that
    // the count belongs to the record reached last.
    dm.tbl_K_data.First();
    dm.tbl_K_data.Next();
    EXPECT_EQ(CatalogueWindowDoubles::Window(u"TForm8").Label26.Caption(), c.modification);
    EXPECT_EQ(CatalogueWindowDoubles::Window(u"TForm14").Label26.Caption(), c.overview);
  }
}

TEST_F(DataModuleTest, TheInvoiceItemsFollowTheCurrentInvoiceWithApostrophesInItsKey) {
  // The number 12'A occurs under two suppliers and O'Neil Kft has two invoices, so a filter on one
  // field alone would let a wrong item through.
  folder.Seed(u"Szamla", {{{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"12'A"}},
                          {{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"13"}},
                          {{u"SZALL", u"Abc Kft"}, {u"SZLASZ", u"12'A"}}});
  folder.Seed(u"Szamla_Tet", {{{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"12'A"}, {u"MEGNEV", u"egy"}},
                              {{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"13"}, {u"MEGNEV", u"kettő"}},
                              {{u"SZALL", u"Abc Kft"}, {u"SZLASZ", u"12'A"}, {u"MEGNEV", u"három"}}});
  folder.Seed(u"Szamla_Tet_Ktars", {{{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"12'A"}, {u"TKONYV", u"A"}},
                                    {{u"SZALL", u"Abc Kft"}, {u"SZLASZ", u"12'A"}, {u"TKONYV", u"B"}}});
  CatalogueWindowDoubles doubles({u"TForm1", u"TForm177"});
  doubles.Create({u"TForm1", u"TForm177"});
  TDataModule1& dm = OpenModule();
  dm.tbl_SZLA.SetIndexName(u"SZALL");  // Abc Kft first, then O'Neil Kft 12'A
  struct Case {
    bool active;
    std::uint8_t qr179;
    bool filtered;
  };
  // An active window or a flag of 1 is enough for the filter; the last case has neither and leaves
  // the items unfiltered.
  for (const Case& c : {Case{true, 0, true}, Case{false, 1, true}, Case{true, 1, true}, Case{false, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.active << int(c.qr179));
    for (TQdbTable* items : {&dm.tbl_SZLA_Tet, &dm.tbl_SZLA_Tet_Ktars}) {
      // A filter left over from the previous case would make this one pass without the module
      // doing anything.
      items->SetFiltered(false);
      items->SetFilter(u"");
    }
    TForm& table177 = CatalogueWindowDoubles::Window(u"TForm177");
    table177.Hide();
    if (c.active) FormHarness::Activate(table177);
    dm.v_qr179 = c.qr179;
    dm.tbl_SZLA.First();
    dm.tbl_SZLA.Next();
    ASSERT_EQ(dm.tbl_SZLA.FieldByName(u"SZLASZ")->AsString(), u"12'A");
    EXPECT_EQ(dm.tbl_SZLA_Tet.Filtered(), c.filtered);
    EXPECT_EQ(dm.tbl_SZLA_Tet_Ktars.Filtered(), c.filtered);
    if (!c.filtered) continue;
    // Inside a quoted filter value an apostrophe is written twice: O'Neil Kft becomes 'O''Neil
    // Kft' and 12'A becomes '12''A'.
    EXPECT_EQ(dm.tbl_SZLA_Tet.Filter(), u"SZALL='O''Neil Kft' and SZLASZ='12''A'");
    EXPECT_EQ(Column(dm.tbl_SZLA_Tet, u"MEGNEV"), (std::vector<std::u16string>{u"egy"}));
    EXPECT_EQ(Column(dm.tbl_SZLA_Tet_Ktars, u"TKONYV"), (std::vector<std::u16string>{u"A"}));
  }
  dm.v_qr179 = 0;
}

TEST_F(DataModuleTest, APostAfterAFailedModificationCheckStoresNothingAndClearsTheFlag) {
  folder.Seed(u"K_data", {{{u"CIM", u"Régi"}}});
  CatalogueWindowDoubles doubles({u"TForm1", u"TForm8"});
  doubles.Create({u"TForm1", u"TForm8"});
  TDataModule1& dm = OpenModule();
  auto& modification = CatalogueWindowDoubles::Window(u"TForm8");
  // A value of 1 marks a failed check. It refuses a single post: the flag is back at 0 afterwards,
  // and the same change goes through further down.
  modification.v_hiba = 1;
  dm.tbl_K_data.Edit();
  dm.tbl_K_data.FieldByName(u"CIM")->SetAsString(u"Új");
  EXPECT_THROW(dm.tbl_K_data.Post(), EAbort);
  EXPECT_EQ(modification.v_hiba, 0);
  // The refused post leaves the edit open, so it is cancelled before the stored value is read.
  dm.tbl_K_data.Cancel();
  EXPECT_EQ(Column(dm.tbl_K_data, u"CIM"), (std::vector<std::u16string>{u"Régi"}));
  dm.tbl_K_data.Edit();
  dm.tbl_K_data.FieldByName(u"CIM")->SetAsString(u"Új");
  dm.tbl_K_data.Post();
  EXPECT_EQ(Column(dm.tbl_K_data, u"CIM"), (std::vector<std::u16string>{u"Új"}));
}

TEST_F(DataModuleTest, DestroyingTheModuleClosesTheSessionAndLeavesNoLockFile) {
  const std::vector<std::string> before = FilesIn(folder.path());
  OpenModule();
  // Values go by field order; three empty ones precede the title in CIM.
  module->tbl_K_data.AppendRecord({Variant(), Variant(), Variant(), Variant(u"Könyv")});
  EXPECT_NE(FilesIn(folder.path()), before);  // the session's lock files are there
  module.reset();
  EXPECT_EQ(FilesIn(folder.path()), before);
}

// The disk runs full as the program ends: the module's end shows the close's failure instead of
// passing it out of its destructor (which would end the process), and the next start finds
// the committed book.
TEST_F(DataModuleTest, AnEndWhoseCloseFailsShowsTheFailureAndTheNextStartFindsTheCommit) {
  OpenModule();
  module->QdbDatabase1.StartTransaction();
  module->tbl_K_data.AppendRecord({Variant(), Variant(), Variant(), Variant(u"Könyv")});
  module->QdbDatabase1.Commit();
  std::vector<std::string> shown;
  const auto previous = SetApplicationExceptionHandler([&](const std::exception& e) { shown.push_back(e.what()); });
  {
    // The observer watches during this block alone, so it is the module's destruction that meets
    // the full disk.
    testing_support::FullDisk full;
    const os::ScopedFileObserver watching(full);
    module.reset();
    EXPECT_GT(full.refused, 0);
  }
  SetApplicationExceptionHandler(previous);
  ASSERT_EQ(shown.size(), 1u);
  // Searching backwards from position 0 can match at the very start alone, which makes this a test
  // for a prefix.
  EXPECT_EQ(shown[0].rfind("Closing database", 0), 0u) << shown[0];
  OpenModule();
  EXPECT_EQ(Column(module->tbl_K_data, u"CIM"), std::vector<std::u16string>{u"Könyv"});
}

}  // namespace
