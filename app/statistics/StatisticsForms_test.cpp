/*
 * Starts the application's forms over a small seeded catalogue, then clicks each statistics
 * command in the main menu and checks the window that appears. The forms are created while the
 * catalogue folder is current, but every click is made from another folder, so the test also shows
 * that a command brings the start folder back before its window opens.
 */
#include "app/statistics/StatisticsForms.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/data/DataModule1.h"
#include "app/core/shell/Form1.h"
#include "app/core/shell/Startup.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Menus.h"
#include "testing/CatalogueFolder.h"
#include "testing/qt/FormHarness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CatalogueFolder;
using testing_support::CurrentFolder;
using testing_support::FormHarness;

struct Command {
  const char16_t* item;     // the main menu's item
  const char16_t* caption;  // the window it shows
};

// The 28 commands of "Statisztika" and their windows' captions.
const Command kCommands[] = {
    {u"pustrzs3", u" Többszörösen tárolt adatok /Típus törzs/:"},
    {u"Kategriatrzs4", u" Többszörösen tárolt adatok /Kategória törzs/:"},
    {u"pus2", u" E-Könyv adatok megoszlása /típus szerint/:"},
    {u"Szerz6", u" E-Könyv adatok megoszlása /szerző szerint/:"},
    {u"Kiadsve1", u" E-Könyv adatok megoszlása /kiadás éve szerint/:"},
    {u"Nyelv1", u" E-Könyv adatok megoszlása /nyelv szerint/:"},
    {u"Megjegyzs1", u" E-Könyv adatok megoszlása /megjegyzés szerint/:"},
    {u"Beszir1", u" Besz.-i árkategóriák megadása:"},
    {u"r1", u" Árkategóriák megadása:"},
    {u"rtk1", u" Érték kategóriák megadása:"},
    {u"Kiad6", u" E-Könyv adatok megoszlása /kiadó szerint/:"},
    {u"Megtallhat1", u" E-Könyv adatok megoszlása /megtalálhatóság szerint/:"},
    {u"rolsdtuma1", u" Dátum kategóriák megadása:"},
    {u"Filetpus1", u" Könyv állományok megoszlása /file típus szerint/:"},
    {u"Filehelye1", u" Könyv állományok megoszlása /file helye szerint/:"},
    {u"Diszkneve1", u" Könyv állományok megoszlása /diszk neve szerint/:"},
    {u"Filedtuma1", u" Dátum kategóriák megadása:"},
    {u"Filemret1", u" File méret kategóriák megadása:"},
    {u"Indt1", u" Könyv állományok megoszlása /indító jelleg szerint/:"},
    {u"Szllt7", u" Számla adatok megoszlása /szállító szerint/:"},
    {u"Fizetsihatrid1", u" Számla adatok megoszlása /fizetés módja szerint/:"},
    {u"Kereskedazonost1", u" Számla adatok megoszlása /kereskedő azonosító szerint/:"},
    {u"Szmlakelte1", u" Dátum kategóriák megadása:"},
    {u"eljestskelte1", u" Dátum kategóriák megadása:"},
    {u"Fizetsihatrid2", u" Dátum kategóriák megadása:"},
    {u"Nettsszesen1", u" Összeg kategóriák megadása:"},
    {u"FAsszesen1", u" Összeg kategóriák megadása:"},
    {u"Bruttsszesen1", u" Összeg kategóriák megadása:"},
};

TEST(StatisticsCommands, EachShowsItsWindowModallyInTheStartFolder) {
  CatalogueFolder folder;
  // One record or so per table gives the book, invoice and master-data commands something to read.
  folder.Seed(u"K_data", {{{u"CIM", u"Egy"}, {u"TIP", u"Vers"}}});
  folder.Seed(u"Szamla", {{{u"SZALL", u"Alfa"}, {u"SZLASZ", u"1"}}});
  folder.Seed(u"T_torzs", {{{u"TIP", u"Vers"}}});
  folder.Seed(u"K_torzs", {{{u"KAT", u"Líra"}}});
  FormHarness harness;
  {
    CurrentFolder here(folder.path());
    // Form classes are registered with the global Application, so any left by an earlier test are
    // dropped first; both registrations must precede CreateForms, which makes the windows from
    // them.
    Application->ClearFormClasses();
    RegisterCoreForms();
    RegisterStatisticsForms();
    Application->CreateForms(CreationOrder());
    Form1->Show();
  }
  // Canonical, because current_path reports the resolved folder and the temporary path may run
  // through a symbolic link.
  const fs::path start = fs::canonical(folder.path());
  for (const Command& command : kCommands) {
    // Several commands share a caption, five of them "Dátum kategóriák megadása:", so the item
    // name is what identifies a failing one.
    SCOPED_TRACE(Utf16ToUtf8(command.item));
    // Moves away anew for each command; otherwise the folder check in the handler would pass
    // without the command having done anything.
    CurrentFolder elsewhere(fs::temp_directory_path().string());
    harness.OnModal([&](TForm& shown) {
      EXPECT_EQ(shown.Caption(), command.caption);
      EXPECT_EQ(fs::current_path(), start);
      shown.Close();
    });
    FormHarness::ClickMenuItem(*Form1, command.item);
  }
  // The expectations in the handler run only if a window opens. Comparing the counts catches a
  // command that shows nothing, or one that shows a second window.
  EXPECT_EQ(harness.ModalCaptions().size(), std::size(kCommands));
  Application->DestroyForms();
  Application->ClearFormClasses();
  // The forms are destroyed by now, so the global pointers are cleared to keep later tests from
  // following them.
  Form1 = nullptr;
  DataModule1 = nullptr;
}

}  // namespace
