/*
 * Starts the application with the core, book and master windows registered, then checks that
 * commands reach the right window. It seeds every catalogue table, creates all the forms and
 * clicks each listed menu item of the main window, then the master-data buttons of the book entry
 * window. Each click must open exactly one modal window, recognised by its caption. The
 * application's global state is taken down at the end.
 */
#include "app/masters/masterdata/MasterForms.h"

#include <gtest/gtest.h>

#include "app/core/books/BookForms.h"
#include "app/core/data/Catalogue.h"
#include "app/core/data/DataModule1.h"
#include "app/core/shell/Form1.h"
#include "app/core/shell/Startup.h"
#include "platform/rtl/Unicode.h"
#include "testing/CatalogueFolder.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::CatalogueFolder;
using testing_support::CurrentFolder;
using testing_support::FormHarness;

// The main window's commands open this folder's real windows through the class-name seam.
TEST(MasterFormsTest, TheMainWindowsCommandsOpenTheRealWindows) {
  CatalogueFolder folder;
  for (const catalogue::Table& table : catalogue::Tables()) {
    // One row per table, filled through whatever its first column is, so the windows do not open
    // on empty tables. K_data gets a title as well.
    CatalogueFolder::Row row{{std::u16string(table.Columns[0].Name), Variant(u"x")}};
    if (table.TableName == u"K_data") row.push_back({u"CIM", Variant(u"Cím")});
    folder.Seed(std::u16string(table.TableName), {row});
  }
  // Makes the seeded folder the current one for the rest of the test, so it has to be in place
  // before the forms are created.
  CurrentFolder here(folder.path());
  // All three groups must be registered before CreateForms, which is given the names of the
  // windows to create.
  RegisterCoreForms();
  RegisterBookForms();
  RegisterMasterForms();
  Application->CreateForms(CreationOrder());
  Form1->Show();
  // Pairs a menu item with the caption of the window it must open. The captions begin with a
  // space, which is part of the comparison.
  const std::pair<const char16_t*, const char16_t*> commands[] = {
      {u"pustrzs1", u" Típus törzs karbantartás:"},
      {u"Kategriatrzs1", u" Kategória törzs karbantartás:"},
      {u"ttekints1", u" Típus törzsadat megjelenítés:"},
      {u"Kategriatrzsttekintse1", u" Kategória törzsadat megjelenítés:"},
      {u"Kategria1", u" Kategória törzs szűrése:"},
      {u"Felvtel1", u" Szerző adatok felvétele:"},
      {u"Felvtel2", u" Kiadó adatok felvétele:"},
      {u"Felvtel3", u" Szállító adatok felvétele:"},
      {u"Felvtel6", u" Címtár adatok felvétele:"},
      {u"rls1", u" Szerző adatok törlése:"},
      {u"rls2", u" Kiadó adatok törlése:"},
      {u"rls3", u" Szállító adatok törlése:"},
      {u"rls6", u" Címtár adatok törlése:"},
      {u"Mdosts1", u" Szerző adatok módosítása:"},
      {u"Mdosts2", u" Kiadó adatok módosítása:"},
      {u"Mdosts3", u" Szállító adatok módosítása:"},
      {u"Mdosts6", u" Címtár adatok módosítása:"},
      {u"Irnytszmkeress1", u" Irányítószám kereső:"},
      {u"Norml1", u" Szerző törzsadat megjelenítés:"},
      {u"Norml2", u" Kiadó törzsadat megjelenítés:"},
      {u"Norml3", u" Szállító törzsadat megjelenítés:"},
      {u"Norml6", u" Címtár megjelenítés:"},
      {u"Szerz5", u" Szerző törzs szűrése:"},
      {u"Kiad5", u" Kiadó törzs szűrése:"},
      {u"Szllt6", u" Szállító törzs szűrése:"},
      {u"Szrs2", u" Címtár szűrése:"},
  };
  for (const auto& [item, caption] : commands) {
    SCOPED_TRACE(Utf16ToUtf8(item));
    // A new harness for each command keeps the caption list to this click alone, so a size of 1
    // proves that one window opened.
    FormHarness h;
    h.OnModal([](TForm& form) { form.Close(); });
    FormHarness::ClickMenuItem(*Form1, item);
    // An ASSERT rather than an EXPECT, because the next line reads element 0 and must not run on
    // an empty list.
    ASSERT_EQ(h.ModalCaptions().size(), 1u);
    EXPECT_EQ(h.ModalCaptions()[0], caption);
  }
  // The master-data buttons of the book entry window.
  auto& bookEntry = *dynamic_cast<TForm*>(Application->FormInstance(u"TForm10"));
  const std::pair<const char16_t*, const char16_t*> buttons[] = {
      {u"SpeedButton1", u" Típus törzs karbantartás:"}, {u"SpeedButton2", u" Kategória törzs karbantartás:"},
      {u"SpeedButton3", u" Szerző adatok felvétele:"},  {u"SpeedButton4", u" Kiadó adatok felvétele:"},
      {u"SpeedButton5", u" Szállító adatok felvétele:"},
  };
  for (const auto& [button, caption] : buttons) {
    SCOPED_TRACE(Utf16ToUtf8(button));
    FormHarness h;
    h.OnModal([](TForm& form) { form.Close(); });
    FormHarness::Click(bookEntry, button);
    ASSERT_EQ(h.ModalCaptions().size(), 1u);
    EXPECT_EQ(h.ModalCaptions()[0], caption);
  }
  // The windows go first, then the registered classes, and last the globals are cleared so that no
  // later test finds a pointer to a destroyed object.
  Application->DestroyForms();
  Application->ClearFormClasses();
  Form1 = nullptr;
  DataModule1 = nullptr;
}

}  // namespace
