/*
 * Writes one backup block and one restore block to the log of a temporary catalogue, then checks
 * the lines and the count that the log window shows for them.
 */
#include "app/core/archive/Form81.h"

#include <gtest/gtest.h>

#include "app/core/archive/BackupLog.h"
#include "testing/OpenCatalogue.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::FormHarness;
using testing_support::OpenCatalogue;

TEST(BackupLogWindow, ShowsTheWholeLogAndCountsItsEmptyLines) {
  OpenCatalogue catalogue;
  catalogue.Open();
  const TDateTime when = EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0);
  AppendBackupLog(catalogue.folder.path16(), BackupLogBlock(when, u"/tmp/mentés.zip", 1234, 53));
  AppendBackupLog(catalogue.folder.path16(), RestoreLogBlock(when, u"/tmp/mentés.zip", 1234, true));

  TForm81 form;
  FormHarness harness;
  // Set before ShowModal, which returns only once the window is closed; the click on BitBtn1 is
  // what closes it.
  harness.OnModal([](TForm& window) { FormHarness::Click(window, u"BitBtn1"); });
  form.ShowModal();
  EXPECT_EQ(form.Caption(), u" Mentési napló megtekintése:");
  EXPECT_EQ(form.Label2.Caption(), u"8");
  ASSERT_EQ(form.Memo1.Lines().Count(), 8);
  // The hour carries no leading zero (3:04:05). Index 3 is the blank line that ends the backup
  // block, and index 6 holds the outcome of the restore block.
  EXPECT_EQ(form.Memo1.Lines()[0], u"2026.01.02 3:04:05 Mentés készítése az adatállományokról !");
  EXPECT_EQ(form.Memo1.Lines()[3], u"");
  EXPECT_EQ(form.Memo1.Lines()[6], u"Adatállományok visszaállítása megtörtént.");
  EXPECT_TRUE(form.Memo1.ReadOnly());
}

}  // namespace
