/*
 * Drives the backup window through its buttons with prepared answers to its dialogs and messages,
 * on a real catalogue in a temporary folder. Results are checked from outside: the unzip tool
 * lists and tests the archive, and the log is compared as raw bytes. The failure test hooks into
 * table events to disturb the files exactly while the catalogue is closed. After each kind of run
 * the tables must be open again.
 */
#include "app/core/archive/Form79.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/data/Catalogue.h"
#include "app/core/data/CatalogueClosing.h"
#include "platform/rtl/Unicode.h"
#include "testing/OpenCatalogue.h"
#include "testing/RunCommand.h"
#include "testing/qt/FormHarness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FormHarness;
using testing_support::OpenCatalogue;
using testing_support::RunCommand;
using testing_support::ShellQuote;

// Bytes are taken unchanged, since the log is compared in code page 1250 and the archive as binary
// data.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Shown = std::vector<std::pair<std::u16string, std::u16string>>;

class BackupWindowTest : public ::testing::Test {
protected:
  BackupWindowTest() {
    // One known record, which the backup test reads again after the tables were closed and
    // reopened.
    catalogue.folder.Seed(u"K_data", {{{u"CIM", u"Első könyv"}}});
    catalogue.Open();
    FormHarness::Activate(form);  // shown: FormShow ran
  }

  // Chooses the archive name through the save dialog (cancelled when `name` is empty).
  void Choose(const std::u16string& name) {
    // The answer is prepared before the click, because the dialog opens and must be answered while
    // the click is still being handled.
    harness.AnswerDialog([name](TCommonDialog& dialog) {
      auto& save = dynamic_cast<TSaveDialog&>(dialog);
      EXPECT_EQ(save.Title(), u"Létrehozandó archív állomány:");
      EXPECT_EQ(save.Filter(), u"ZIP állomány|*.zip");
      save.SetFileName(name);
      // False stands for Cancel, so an empty name plays the user who closes the dialog without
      // choosing.
      return !name.empty();
    });
    FormHarness::Click(form, u"SpeedButton1");
  }
  // Runs the backup and answers its message.
  void Run() {
    // Prepared beforehand for the same reason: the message appears before Click returns.
    harness.AnswerMessage(IDOK);
    FormHarness::Click(form, u"BitBtn2");
  }
  Shown Messages() const {
    Shown shown;
    for (const auto& m : harness.Messages()) shown.emplace_back(m.text, m.caption);
    return shown;
  }
  bool AllTablesOpen() const {
    return std::all_of(catalogue.module->Tables().begin(), catalogue.module->Tables().end(),
                       [](TQdbTable* table) { return table->Active(); });
  }

  OpenCatalogue catalogue;
  FormHarness harness;
  // Declared after the catalogue and the harness, so it is destroyed before both of them.
  TForm79 form;
  const std::string folder = catalogue.folder.path();
  // Beside the database folder, not in it, and without an extension. The "é" makes the log's
  // encoding of archive names visible.
  const std::string target = fs::path(folder).parent_path().string() + "/mentés";
};

TEST(ArchiveChoice, NamesAndTypeTexts) {
  struct Case {
    std::u16string_view chosen, name, type;
  };
  // ".zip" is added only when the last path part has no extension: the dot in "/tmp/a.b/mentes"
  // belongs to a folder and does not count. Outer spaces are dropped, and "régi.Zip" keeps its
  // spelling although its type reads "ZIP".
  for (const Case& c : {Case{u"/tmp/mentes", u"/tmp/mentes.zip", u"ZIP állomány."},
                        Case{u"  /tmp/x.bak ", u"/tmp/x.bak", u"BAK állomány."},
                        Case{u"/tmp/a.b/mentes", u"/tmp/a.b/mentes.zip", u"ZIP állomány."},
                        Case{u"/tmp/régi.Zip", u"/tmp/régi.Zip", u"ZIP állomány."}}) {
    const auto choice = ArchiveChoiceOf(c.chosen);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->name, c.name);
    EXPECT_EQ(choice->typeText, c.type);
  }
  // Nothing but spaces counts as no choice, just like an empty name.
  EXPECT_FALSE(ArchiveChoiceOf(u""));
  EXPECT_FALSE(ArchiveChoiceOf(u"   "));
}

TEST_F(BackupWindowTest, ABackupPacksTheTableFilesInOrderLogsAndReopensTheTablesUnfiltered) {
  EXPECT_EQ(form.Caption(), u" Mentés készítése az adatállományokról:");
  EXPECT_FALSE(form.BitBtn2.Enabled());
  Choose(u"");  // cancelled: nothing chosen
  EXPECT_EQ(form.Label2.Caption(), u"Nem megadott.");
  EXPECT_FALSE(form.BitBtn2.Enabled());
  Choose(Utf8ToUtf16(target));
  EXPECT_EQ(form.Label2.Caption(), Utf8ToUtf16(target) + u".zip");
  EXPECT_EQ(form.Label4.Caption(), u"ZIP állomány.");
  ASSERT_TRUE(form.BitBtn2.Enabled());

  TQdbTable& books = CatalogueTable(*catalogue.module, u"K_data");
  // Matches no record, so the seeded row would stay hidden if the filter outlived the reopening.
  books.SetFilter(u"CIM='nincs ilyen'");
  books.SetFiltered(true);
  std::vector<bool> buttonsDuringRun;
  // Closing the table is a moment inside the run, so the hook sees the buttons as they are while
  // the backup works. The four states expected below also mean that the table was closed exactly
  // once.
  books.BeforeClose = [&](TDataSet*) {
    for (TControl* c : {(TControl*)&form.SpeedButton1, (TControl*)&form.BitBtn1, (TControl*)&form.BitBtn2,
                        (TControl*)&form.BitBtn3})
      buttonsDuringRun.push_back(c->Enabled());
  };
  Run();
  // The hook refers to a local vector, so it must be gone before the test ends and the catalogue
  // closes its tables.
  books.BeforeClose = nullptr;

  EXPECT_EQ(Messages(), (Shown{{u"Adatmentés véget ért, az archív állomány elkészült !!!", u"Eljárás:"}}));
  EXPECT_EQ(buttonsDuringRun, std::vector<bool>(4, false));
  EXPECT_TRUE(form.BitBtn2.Enabled());
  const std::vector<std::u16string> files = catalogue::Files();
  EXPECT_EQ(form.ProgressBar1.Position(), static_cast<int>(files.size()));
  EXPECT_EQ(form.ProgressBar1.Max(), static_cast<int>(files.size()));
  EXPECT_EQ(form.Label8.Caption(), u"");

  // Every member under its bare name, in the list's order, deflated, with correct CRCs.
  const std::string zip = target + ".zip";
  std::string expected;
  for (const std::u16string& file : files) expected += Utf16ToUtf8(file) + "\n";
  EXPECT_EQ(RunCommand("unzip -Z1 " + ShellQuote(zip)).Output, expected);
  const std::string listing = RunCommand("unzip -v " + ShellQuote(zip)).Output;
  // unzip -v prints five lines besides the members: the archive name, the column titles, two rules
  // and the total.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n') - 5, static_cast<long>(files.size()));
  // "Stored" is what unzip prints as the method of a member packed without compression.
  EXPECT_EQ(listing.find("Stored"), std::string::npos);
  EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(zip)).ExitCode, 0);

  // The log, in code page 1250 with CR LF.
  const std::string log = ReadFile(folder + "/M_Naplo.txt");
  const std::string size = std::to_string(fs::file_size(zip));
  // The search begins at the space after the time, because the moment of the run is not known in
  // advance. "\xE9" is the "é" of the archive name in code page 1250.
  EXPECT_NE(log.find(" Ment\xE9s k\xE9sz\xEDt\xE9se az adat\xE1llom\xE1nyokr\xF3l !\r\nC\xE9l \xE1llom\xE1ny: " +
                     fs::path(folder).parent_path().string() + "/ment\xE9s.zip  " + size + " byte.\r\nT\xF6m\xF6r\xEDtve: " + std::to_string(files.size()) +
                     " \xE1llom\xE1ny.\r\n\r\n"),
            std::string::npos)
      << log;

  EXPECT_TRUE(AllTablesOpen());
  EXPECT_FALSE(books.Filtered());
  EXPECT_EQ(books.Filter(), u"");
  // The record is visible again, so the filter is really off and the data came through the closing
  // unchanged.
  EXPECT_EQ(OpenCatalogue::Column(books, u"CIM"), std::vector<std::u16string>{u"Első könyv"});
}

// With an extension of its own, the name is used unchanged and no second archive appears beside
// it.
TEST_F(BackupWindowTest, ANameWithItsOwnExtensionKeepsIt) {
  Choose(Utf8ToUtf16(target) + u".bak");
  EXPECT_EQ(form.Label4.Caption(), u"BAK állomány.");
  Run();
  EXPECT_TRUE(fs::exists(target + ".bak"));
  EXPECT_FALSE(fs::exists(target + ".bak.zip"));
}

TEST_F(BackupWindowTest, AFailedBackupKeepsTheOlderArchiveReopensTheTablesAndLogsNothing) {
  Choose(Utf8ToUtf16(target));
  Run();
  const std::string older = ReadFile(target + ".zip");
  // The first run wrote this log; with it removed, the file's mere existence later would show that
  // the failed run logged something.
  fs::remove(folder + "/M_Naplo.txt");

  // The last member goes missing once the tables are closed and comes back as they reopen.
  const std::string last = folder + "/" + Utf16ToUtf8(catalogue::Files().back());
  TQdbTable& first = CatalogueTable(*catalogue.module, u"T_torzs");
  // Closing this table takes the file away and reopening brings it back, so it is missing only
  // while Pack runs. As it is last in the list, the failure comes after the other files were
  // added, with the new archive already begun.
  first.AfterClose = [&](TDataSet*) { fs::rename(last, last + ".away"); };
  first.BeforeOpen = [&](TDataSet*) { fs::rename(last + ".away", last); };
  Run();
  // Both hooks refer to the local path, so they are removed before it goes out of scope.
  first.AfterClose = nullptr;
  first.BeforeOpen = nullptr;

  // The reason follows the message: what failed, then the archive's own words.
  const std::u16string packText = Messages().back().first;
  // Only the beginning is compared, since the archive's own words follow these two lines.
  EXPECT_TRUE(packText.starts_with(u"A tömörítvényhez nem adhatók az állományok !!!\n"
                                   u"Hiba történt a tömörítvény kezelése közben.\n"));
  EXPECT_EQ(Messages().back().second, u"Figyelem:");
  EXPECT_EQ(ReadFile(target + ".zip"), older);
  EXPECT_FALSE(fs::exists(folder + "/M_Naplo.txt"));
  EXPECT_TRUE(AllTablesOpen());
  EXPECT_EQ(Screen->Cursor(), crDefault);
  EXPECT_TRUE(form.BitBtn2.Enabled());

  // CanCreateArchive already fails for a folder that does not exist, so Pack returns its first
  // message without opening an archive.
  Choose(Utf8ToUtf16(fs::path(folder).parent_path().string() + "/nincs/mentés"));  // a missing folder
  Run();
  EXPECT_EQ(Messages().back(), (Shown::value_type{u"Tömörítvény nem hozható létre !!!", u"Figyelem:"}));
  EXPECT_TRUE(AllTablesOpen());
}

}  // namespace
