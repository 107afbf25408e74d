/*
 * Runs both maintenance windows over a seeded catalogue and checks the log they leave in the memo.
 * The fixture seeds rows, opens the catalogue, shows a form, clicks its start button and splits
 * the memo text into lines. The expected positions follow from two log lines per successful step
 * and three closing lines, and the book titles are read back to show that the data survived. The
 * damaged-file test does without the fixture, because the damage has to be done before the data
 * module is created.
 */
#include "app/core/maintenance/Form23.h"
#include "app/core/maintenance/Form24.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/data/CatalogueClosing.h"
#include "testing/OpenCatalogue.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::CatalogueFolder;
using testing_support::CurrentFolder;
using testing_support::FormHarness;
using testing_support::OpenCatalogue;

// The log's lines as written (a long one is one line however the memo wraps it).
std::vector<std::u16string> Lines(TMemo& memo) {
  std::vector<std::u16string> lines;
  const std::u16string text = memo.Text();
  // Empty lines inside the text are kept, but a closing line break adds no entry: "a\r\n\r\nb\r\n"
  // gives "a", "" and "b".
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(u"\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

class MaintenanceWindowTest : public ::testing::Test {
protected:
  MaintenanceWindowTest() {
    // The second book is given no KSZO value; the re-index test relies on that when it checks the
    // order of the rebuilt index.
    catalogue.folder.Seed(u"K_data", {{{u"CIM", u"Első"}, {u"KSZO", u"regény"}}, {{u"CIM", u"Második"}}});
    catalogue.folder.Seed(u"T_torzs", {{{u"TIP", u"Regény"}}});
    catalogue.Open();
  }
  // Shows the window, runs it and returns its log.
  std::vector<std::u16string> Run(TMaintenanceWindow& form) {
    FormHarness::Activate(form);
    // By now FormShow has replaced the caption that the label was created with.
    EXPECT_EQ(form.Label2.Caption(), u"26");
    FormHarness::Click(form, u"BitBtn2");
    EXPECT_FALSE(form.BitBtn2.Enabled());
    return Lines(form.Memo1);
  }
  std::vector<std::u16string> Books() {
    return OpenCatalogue::Column(CatalogueTable(*catalogue.module, u"K_data"), u"CIM");
  }

  OpenCatalogue catalogue;
  FormHarness harness;
};

TEST_F(MaintenanceWindowTest, ReIndexingLogsEveryTableAndKeepsTheData) {
  TForm23 form;
  EXPECT_EQ(form.Caption(), u"Adatállományok újraindexelése:");
  // Not shown yet, so the label still has the text of its member initialiser.
  EXPECT_EQ(form.Label2.Caption(), u"21");
  const std::vector<std::u16string> log = Run(form);
  // 14 steps with two lines each, two empty lines and the error count: 31.
  ASSERT_EQ(log.size(), 14u * 2 + 3);
  EXPECT_EQ(log[0], u"Típus törzs újraindexelése...");
  EXPECT_EQ(log[1], u"Típus törzs újraindexelése rendben megtörtént.");
  // Step n, counted from 0, logs at 2n and 2n + 1, so 17 is the success line of step 8 (Irsz) and
  // 27 that of step 13, the last one.
  EXPECT_EQ(log[17], u"Irányítószám adattábla újraindexelése rendben megtörtént.");
  EXPECT_EQ(log[27], u"Segéd adattábla 2 újraindexelése rendben megtörtént.");
  EXPECT_EQ(std::vector(log.end() - 3, log.end()),
            (std::vector<std::u16string>{u"", u"", u"Fellépett hibák száma: 0"}));
  EXPECT_EQ(Books(), (std::vector<std::u16string>{u"Első", u"Második"}));
  TQdbTable& books = CatalogueTable(*catalogue.module, u"K_data");
  // Reading in KSZO order shows that the rebuilt index can be used, beyond the success line in the
  // log.
  books.SetIndexName(u"KSZO");
  EXPECT_EQ(Books(), (std::vector<std::u16string>{u"Második", u"Első"}));  // the empty key first
}

TEST_F(MaintenanceWindowTest, AnIndexThatCannotBeRebuiltFailsItsStepAndTheRunGoesOn) {
  TQdbTable& books = CatalogueTable(*catalogue.module, u"K_data");
  // The table is reopened in exclusive mode to drop KSZO and then reopened without it, so the run
  // meets an open table that lacks one index.
  books.Close();
  books.SetExclusive(true);
  books.Open();
  books.DeleteIndex(u"KSZO");
  books.Close();
  books.SetExclusive(false);
  books.Open();

  TForm23 form;
  const std::vector<std::u16string> log = Run(form);
  // A failed step writes its error line and at least one reason line in place of the single
  // success line, so the log grows past 31.
  ASSERT_GT(log.size(), 14u * 2 + 3);
  EXPECT_EQ(log[10], u"Könyv adatok újraindexelése...");
  EXPECT_EQ(log[11], u"Hiba történt a könyv adatok újraindexelése közben !");
  // The reason follows, indented, before the next step.
  size_t next = 12;
  while (next < log.size() && log[next].starts_with(u"    ")) ++next;
  EXPECT_GT(next, 12u);
  // Both lines read below must exist before they are indexed.
  ASSERT_LT(next + 1, log.size());
  EXPECT_EQ(log[next], u"Könyv állományok újraindexelése...");
  EXPECT_EQ(log[next + 1], u"Könyv állományok újraindexelése rendben megtörtént.");
  EXPECT_EQ(log.back(), u"Fellépett hibák száma: 1");
  EXPECT_EQ(Books(), (std::vector<std::u16string>{u"Első", u"Második"}));
}

TEST_F(MaintenanceWindowTest, RepairingLogsEveryTableAndKeepsTheData) {
  TForm24 form;
  EXPECT_EQ(form.Caption(), u"Adatállományok helyreállítása:");
  const std::vector<std::u16string> log = Run(form);
  ASSERT_EQ(log.size(), 21u * 2 + 3);
  // Step 12 is the first of the auxiliary tables: 2 * 12 = 24.
  EXPECT_EQ(log[24], u"1. segéd adattábla helyreállítása...");
  EXPECT_EQ(log[25], u"1. segéd adattábla helyreállítása rendben megtörtént.");
  EXPECT_EQ(log.back(), u"Fellépett hibák száma: 0");
  EXPECT_EQ(Books(), (std::vector<std::u16string>{u"Első", u"Második"}));
  // Shown again: an empty log and "Indul" enabled.
  form.Hide();
  FormHarness::Activate(form);
  EXPECT_EQ(form.Memo1.Lines().Count(), 0);
  EXPECT_TRUE(form.BitBtn2.Enabled());
}

// A table that did not open (its file damaged) is tried again; the repair says it could not
// open it and why, in Hungarian, and repairs every other table.
TEST(MaintenanceWindowDamageTest, ADamagedTableIsReportedWithItsReasonAndTheOthersAreRepaired) {
  OpenCatalogue catalogue;
  catalogue.folder.SeedBooks(2, 0);
  catalogue.folder.DamageTable("K_data", CatalogueFolder::BookTitle(1));
  {
    // The inner block limits the change of folder to the construction of the data module.
    CurrentFolder here(catalogue.folder.path());
    catalogue.module = std::make_unique<TDataModule1>();
  }
  // The click handler reaches its tables through this global, so it must be set before the run.
  DataModule1 = catalogue.module.get();
  // A non-empty text proves that the damage already stops the first opening, so the repair run has
  // to make the second attempt.
  ASSERT_FALSE(OpenTables(catalogue.module->Tables()).empty());
  FormHarness harness;
  TForm24 form;
  FormHarness::Activate(form);
  FormHarness::Click(form, u"BitBtn2");
  const std::vector<std::u16string> log = Lines(form.Memo1);
  const auto failed = std::find(log.begin(), log.end(), u"Hiba történt a könyv adattábla helyreállítása közben !");
  ASSERT_NE(failed, log.end());
  // Ensures that failed[1] below exists.
  ASSERT_NE(failed + 1, log.end());
  EXPECT_EQ(failed[1], u"    Nem nyitható meg a K_data tábla (állománya: K_data.qdbt). A tábla állománya sérült: a "
                       u"„Helyreállítás” javíthatja, vagy egy biztonsági mentés visszaállítása.");
  // One error in all: the other 20 steps succeeded.
  EXPECT_EQ(log.back(), u"Fellépett hibák száma: 1");
}

}  // namespace
