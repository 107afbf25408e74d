#include "app/core/archive/Form80.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/archive/BackupLog.h"
#include "app/core/archive/Form79.h"
#include "app/core/data/Catalogue.h"
#include "app/core/data/CatalogueClosing.h"
#include "platform/rtl/Unicode.h"
#include "testing/FullDisk.h"
#include "testing/OpenCatalogue.h"
#include "testing/RunCommand.h"
#include "testing/qt/FormHarness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FormHarness;
using testing_support::OpenCatalogue;
using testing_support::ShownMessage;

using Shown = std::vector<std::pair<std::u16string, std::u16string>>;

class RestoreWindowTest : public ::testing::Test {
protected:
  RestoreWindowTest() {
    catalogue.folder.Seed(u"K_data", {{{u"CIM", u"Első könyv"}}});
    catalogue.Open();
  }

  // Makes a backup of the catalogue as it is now with the backup window.
  void Backup() {
    TForm79 backup;
    FormHarness::Activate(backup);
    harness.AnswerDialog([this](TCommonDialog& dialog) {
      dynamic_cast<TSaveDialog&>(dialog).SetFileName(Utf8ToUtf16(archive));
      return true;
    });
    FormHarness::Click(backup, u"SpeedButton1");
    harness.AnswerMessage(IDOK);
    FormHarness::Click(backup, u"BitBtn2");
  }
  // Chooses the archive through the open dialog (cancelled when `name` is empty).
  void Choose(const std::string& name) {
    harness.AnswerDialog([name](TCommonDialog& dialog) {
      auto& open = dynamic_cast<TOpenDialog&>(dialog);
      EXPECT_EQ(open.Title(), u"Tömörítvény kiválasztása:");
      open.SetFileName(Utf8ToUtf16(name));
      return !name.empty();
    });
    FormHarness::Click(form, u"SpeedButton1");
  }
  // Starts the restore, confirming the overwrite, and answers its closing message.
  void Run() {
    harness.AnswerMessage(IDYES);
    harness.AnswerMessage(IDOK);
    FormHarness::Click(form, u"BitBtn2");
    const ShownMessage& question = harness.Messages()[harness.Messages().size() - 2];
    EXPECT_EQ(question.caption, u"Felülírás:");
    EXPECT_EQ(question.flags, MB_YESNO | MB_ICONQUESTION);
  }
  Shown::value_type LastMessage() const {
    return {harness.Messages().back().text, harness.Messages().back().caption};
  }
  std::vector<std::u16string> Books() {
    return OpenCatalogue::Column(CatalogueTable(*catalogue.module, u"K_data"), u"CIM");
  }
  void AddBook(const std::u16string& title) {
    TQdbTable& books = CatalogueTable(*catalogue.module, u"K_data");
    books.Append();
    books.FieldByName(u"CIM")->AssignValue(title);
    books.Post();
  }
  bool AllTablesOpen() const {
    return std::all_of(catalogue.module->Tables().begin(), catalogue.module->Tables().end(),
                       [](TQdbTable* table) { return table->Active(); });
  }
  std::u16string LastLogLine() {
    const auto lines = ReadBackupLog(catalogue.folder.path16());
    return lines.at(lines.size() - 2);
  }

  OpenCatalogue catalogue;
  FormHarness harness;
  TForm80 form;
  const std::string archive = fs::path(catalogue.folder.path()).parent_path().string() + "/mentés.zip";
};

TEST_F(RestoreWindowTest, ARestoreBringsBackTheBackedUpDataAndReopensTheTables) {
  Backup();
  AddBook(u"Második könyv");
  FormHarness::Activate(form);
  EXPECT_EQ(form.Caption(), u" Mentett adatállományok visszaállítása:");
  EXPECT_FALSE(form.SpeedButton1.Glyph().Empty());  // the file chooser shows its picture
  EXPECT_FALSE(form.BitBtn2.Enabled());
  Choose(archive);
  EXPECT_EQ(form.Label2.Caption(), Utf8ToUtf16(archive));
  EXPECT_EQ(form.Label4.Caption(), u"ZIP állomány.");
  Run();

  EXPECT_EQ(LastMessage(), (Shown::value_type{u"Adatállományok visszaállítása megtörtént !", u"Eljárás"}));
  EXPECT_TRUE(AllTablesOpen());
  EXPECT_EQ(Books(), std::vector<std::u16string>{u"Első könyv"});
  EXPECT_EQ(LastLogLine(), u"Adatállományok visszaállítása megtörtént.");
  // Nothing is left of the staging and set-aside folders.
  for (const auto& entry : fs::directory_iterator(catalogue.folder.path()))
    EXPECT_FALSE(entry.is_directory()) << entry.path();
}

TEST_F(RestoreWindowTest, AFileThatIsNoBackupIsLoggedAsAFailureAndChangesNothing) {
  FormHarness::Activate(form);
  struct Case {
    const char* what;
    std::string command;  // makes the file
    std::u16string reason;
  };
  const std::string quoted = testing_support::ShellQuote(archive);
  const Case cases[] = {
      {"a text file", "printf 'no archive' > " + quoted, u"Nem ZIP tömörítvény: " + Utf8ToUtf16(archive)},
      {"an unrelated ZIP archive",
       "cd /tmp && rm -f " + quoted + " && printf x > a.txt && /usr/bin/python3 -c \"import zipfile; "
       "zipfile.ZipFile('" + archive + "', 'w').write('a.txt')\"",
       u"A tömörítvényben a katalógushoz nem tartozó állomány van: a.txt"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(testing_support::RunCommand(c.command).ExitCode, 0) << c.what;
    AddBook(Utf8ToUtf16(c.what));
    const std::vector<std::u16string> before = Books();
    Choose(archive);
    Run();
    EXPECT_EQ(LastMessage(), (Shown::value_type{u"Nem elérhető, vagy hibás a megadott fájl !!!\n" + c.reason, u"Figyelem:"}))
        << c.what;
    EXPECT_EQ(LastLogLine(), u"Hiba lépett fel, adatállományok visszaállítása nem történt meg.");
    EXPECT_TRUE(AllTablesOpen());
    EXPECT_EQ(Books(), before);
  }
}

// Answering No to the overwrite question leaves the catalogue as it is and logs nothing.
TEST_F(RestoreWindowTest, NoToTheOverwriteQuestionRestoresNothing) {
  Backup();
  AddBook(u"Második könyv");
  const auto logBefore = ReadBackupLog(catalogue.folder.path16());
  FormHarness::Activate(form);
  Choose(archive);
  harness.AnswerMessage(IDNO);
  FormHarness::Click(form, u"BitBtn2");
  EXPECT_EQ(harness.Messages().back().caption, u"Felülírás:");
  EXPECT_EQ(Books(), (std::vector<std::u16string>{u"Első könyv", u"Második könyv"}));
  EXPECT_EQ(ReadBackupLog(catalogue.folder.path16()), logBefore);
  EXPECT_TRUE(form.BitBtn2.Enabled());
}

TEST_F(RestoreWindowTest, ATableAnotherSessionHoldsRefusesTheRestore) {
  Backup();
  AddBook(u"Második könyv");
  TQdbDatabase other(nullptr);  // as another program working on the catalogue
  other.SetDatabaseName(u"Other");
  other.SetLocation(catalogue.folder.path16());
  other.SetConnected(true);
  TQdbTable held(nullptr);
  held.SetDatabaseName(u"Other");
  held.SetTableName(u"K_All");
  held.Open();
  FormHarness::Activate(form);
  Choose(archive);
  Run();
  // The reason follows the message: the table file the other session holds.
  EXPECT_EQ(LastMessage().first.substr(0, LastMessage().first.find(u'\n')), u"Hiba az állományok kicsomagolásakor !!!");
  EXPECT_NE(LastMessage().first.find(u"K_All"), std::u16string::npos);
  EXPECT_EQ(LastMessage().second, u"Figyelem:");
  EXPECT_EQ(LastLogLine(), u"Hiba lépett fel, adatállományok visszaállítása nem történt meg.");
  EXPECT_TRUE(AllTablesOpen());
  EXPECT_EQ(Books(), (std::vector<std::u16string>{u"Első könyv", u"Második könyv"}));
}

TEST_F(RestoreWindowTest, ALogThatCannotBeWrittenIsReportedAfterTheTablesReopen) {
  Backup();
  fs::remove(catalogue.folder.file("M_Naplo.txt"));
  fs::create_directory(catalogue.folder.file("M_Naplo.txt"));  // in the way of the log
  FormHarness::Activate(form);
  Choose(archive);
  harness.AnswerMessage(IDYES);  // overwrite
  harness.AnswerMessage(IDOK);   // the error box
  FormHarness::Click(form, u"BitBtn2");
  EXPECT_NE(harness.Messages().back().text.find(u"M_Naplo.txt"), std::u16string::npos);
  EXPECT_TRUE(AllTablesOpen());
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_TRUE(form.BitBtn2.Enabled());
  EXPECT_EQ(Books(), std::vector<std::u16string>{u"Első könyv"});
}

// The disk runs full while the catalogue closes for a restore: the close's failure is shown and
// nothing is restored (the table files may lack commits that wait in the database's journal,
// whose replay at the next opening would go over restored files). With room again the tables
// reopen with every commit, and the backup log has no line of a restore.
TEST_F(RestoreWindowTest, ACatalogueThatCannotCloseIsNotRestored) {
  Backup();
  TQdbDatabase& database = catalogue.module->QdbDatabase1;
  database.StartTransaction();
  AddBook(u"Második könyv");
  database.Commit();
  const auto logBefore = ReadBackupLog(catalogue.folder.path16());
  FormHarness::Activate(form);
  Choose(archive);
  testing_support::FullDisk full;
  full.armed = false;
  const os::ScopedFileObserver watching(full);
  // Full while the catalogue closes, with room again when it reopens.
  database.BeforeDisconnect = [&](TObject*) { full.armed = true; };
  database.BeforeConnect = [&](TObject*) { full.armed = false; };
  harness.AnswerMessage(IDYES);  // overwrite
  harness.AnswerMessage(IDOK);   // the error box
  FormHarness::Click(form, u"BitBtn2");
  EXPECT_GT(full.refused, 0);
  // The error box: its Hungarian line, then the close's failure.
  EXPECT_NE(harness.Messages().back().text.find(u"\nClosing database \""), std::u16string::npos)
      << Utf16ToUtf8(harness.Messages().back().text);
  EXPECT_TRUE(AllTablesOpen());
  EXPECT_EQ(Books(), (std::vector<std::u16string>{u"Első könyv", u"Második könyv"}));
  EXPECT_EQ(ReadBackupLog(catalogue.folder.path16()), logBefore);
  database.BeforeDisconnect = nullptr;
  database.BeforeConnect = nullptr;
}

TEST_F(RestoreWindowTest, AMissingOrCancelledChoiceIsReported) {
  FormHarness::Activate(form);
  for (const std::string& name : {std::string(), archive + ".missing"}) {
    harness.AnswerMessage(IDOK);
    Choose(name);
    EXPECT_EQ(LastMessage(), (Shown::value_type{u"A megadott állomány nem található !!!", u"Hiba:"}));
    EXPECT_EQ(form.Label2.Caption(), u"Nem megadott.");
    EXPECT_FALSE(form.BitBtn2.Enabled());
  }
}

}  // namespace
