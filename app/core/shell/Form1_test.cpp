/*
 * Drives the main window through its menu, tool bar and close box and compares what happens with
 * two expectation tables and with the state of the catalogue tables. The fixture makes a temporary
 * catalogue folder the current one, registers doubles for the windows and reports that commands
 * open, creates the forms and shows the main window. A test seeds rows first if it needs them,
 * queues the answers to coming message boxes, clicks, then reads the recorded messages, the
 * doubles' list of shown windows and the data module. Answers have to be queued before the click,
 * because the box appears while the click is still running.
 */
#include "app/core/shell/Form1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <tuple>

#include "app/core/data/Catalogue.h"
#include "app/core/data/DataModule1.h"
#include "app/core/shell/Startup.h"
#include "components/QdbDatabase.h"
#include "components/QdbTable.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/CatalogueFolder.h"
#include "testing/CatalogueWindowDoubles.h"
#include "testing/RecordingShellLauncher.h"
#include "testing/ManualClock.h"
#include "testing/TempDir.h"
#include "testing/qt/FormHarness.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CatalogueFolder;
using testing_support::CatalogueWindowDoubles;
using testing_support::CurrentFolder;
using testing_support::FormHarness;

// A command as the user meets it: where it is, its hint and handler, and what it opens (a
// window or report class), after checking which table with which message.
struct Expected {
  // For a menu item this is the path CollectMenu builds, captions joined by " > ". For a tool
  // button it is the component name, which serves both to find the button and to click it.
  const char16_t* place;  // menu path of captions, or the tool button's name
  // Compared letter by letter with the component's hint, including the space before the
  // exclamation mark. Tool buttons keep both halves here, as in "Törlés|Könyv adatok törlése !".
  const char16_t* hint;
  // Holds two different things by table: NameOf cuts the menu form back to the component name,
  // while the tool bar test compares this field with the button's caption, which is empty for
  // buttons without letters.
  const char16_t* handler;  // menu items: component name + "Click"; tool buttons: the face text
  // Null for submenus and for commands the window carries out itself, such as emptying, help or
  // exit. WalkCommands passes over those entries, and most of the commands among them have a test
  // of their own below.
  const char16_t* target;
  // WalkCommands looks at whether this is null, which decides if an empty catalogue leads to a
  // message or to the window. The name tells the reader which table is meant; the message text is
  // what gets compared.
  const char16_t* table;
  // The exact message for an empty table. The wording belongs to the command and not to the table:
  // for SZ_torzs, editing says "Üres a Szerző adatbázis !!!" while the overview windows say "Üres
  // a szerző törzs !!!".
  const char16_t* text;
  // The message box caption that goes with the text, compared exactly as well, so a changed
  // caption in the command table needs the same change here.
  const char16_t* caption;
};

// The menu tree depth first, a parent before its children, in display order. The test compares the
// collected tree with this table as one vector, so an added, dropped, moved or renamed item fails
// until the table follows. A new command with a target also enters Targets and both WalkCommands
// tests through its row here.
const Expected kMenu[] = {
    {u"Adatbázis karbantartás", u"Adatállományok karbantartása !", u"Adatbziskarbantarts1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok", u"Törzsadatok karbantartása !", u"Trzsadatok1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Típus törzs", u"Típus törzs adatainak karbantartása !", u"pustrzs1Click", u"TForm4", nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Kategória törzs", u"Kategória törzs adatainak karbantartása !", u"Kategriatrzs1Click", u"TForm5", nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Szerző", u"Szerző adatok karbantartása !", u"Szerz1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Szerző > Felvétel", u"Szerző adatok felvétele !", u"Felvtel1Click", u"TForm9", nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Szerző > Módosítás", u"Szerző adatok módosítása !", u"Mdosts1Click", u"TForm146", u"SZ_torzs", u"Üres a Szerző adatbázis !!!", u"Szerző adatok módosítása:"},
    {u"Adatbázis karbantartás > Törzsadatok > Szerző > Törlés", u"Szerző adatok törlése !", u"rls1Click", u"TForm148", u"SZ_torzs", u"Üres a Szerző adatbázis !!!", u"Szerző adatok törlése:"},
    {u"Adatbázis karbantartás > Törzsadatok > Szerző > Összes adat törlése", u"Szerző adatbázis kiürítése !", u"sszesadattrlse1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Kiadó", u"Kiadó adatok karbantartása !", u"Kiad1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Kiadó > Felvétel", u"Kiadó adatok felvétele !", u"Felvtel2Click", u"TForm7", nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Kiadó > Módosítás", u"Kiadó adatok módosítása !", u"Mdosts2Click", u"TForm134", u"KA_torzs", u"Üres a kiadó adatbázis !!!", u"Kiadó adatok módosítása:"},
    {u"Adatbázis karbantartás > Törzsadatok > Kiadó > Törlés", u"Kiadó adatok törlése !", u"rls2Click", u"TForm136", u"KA_torzs", u"Üres a kiadó adatbázis !!!", u"Kiadó adatok törlése:"},
    {u"Adatbázis karbantartás > Törzsadatok > Kiadó > Összes adat törlése", u"Kiadó adatbázis kiürítése !", u"sszesadattrlse2Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Szállító", u"Szállító adatok karbantartása !", u"Szllt1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Szállító > Felvétel", u"Szállító adatok felvétele !", u"Felvtel3Click", u"TForm152", nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Törzsadatok > Szállító > Módosítás", u"Szállító adatok módosítása !", u"Mdosts3Click", u"TForm155", u"SZA_torzs", u"Üres a szállító adatbázis !!!", u"Szállító adatok módosítása:"},
    {u"Adatbázis karbantartás > Törzsadatok > Szállító > Törlés", u"Szállító adatok törlése !", u"rls3Click", u"TForm157", u"SZA_torzs", u"Üres a szállító adatbázis !!!", u"Szállító adatok törlése:"},
    {u"Adatbázis karbantartás > Törzsadatok > Szállító > Összes adat törlése", u"Szállító adatbázis kiürítése !", u"sszesadattrlse3Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Könyvek", u"Könyv adatok karbantartása !", u"Knyvek1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Könyvek > Felvétel", u"Könyv adatok felvétele !", u"Felvtel4Click", u"TForm10", nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Könyvek > Módosítás", u"Könyv adatok módosítása !", u"Mdosts4Click", u"TForm8", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak módosítása:"},
    {u"Adatbázis karbantartás > Könyvek > Törlés", u"Könyv adatok törlése !", u"rls4Click", u"TForm12", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak törlése:"},
    {u"Adatbázis karbantartás > Könyvek > Összes adat törlése", u"Könyv adatbázis kiürítése !", u"sszesadattrlse4Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Számla", u"Számla adatok karbantartása !", u"Szmla1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Számla > Felvétel", u"Számla adatok felvétele !", u"Felvtel5Click", u"TForm164", nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Számla > Módosítás", u"Számla adatok módosítása !", u"Mdosts5Click", u"TForm166", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla módosítás:"},
    {u"Adatbázis karbantartás > Számla > Törlés", u"Számla adatok törlése !", u"rls5Click", u"TForm168", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla módosítás:"},
    {u"Adatbázis karbantartás > Számla > Összes adat törlése", u"Számla adatbázis kiürítése !", u"sszesadattrlse5Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Exportálás", u"Adatok exportálása TXT vagy CSV állományba !", u"Exportls1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Exportálás > Törzsadatok", u"Törzsadatok exportálása !", u"Trzsadatok2Click", nullptr, nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Exportálás > Törzsadatok > Szerző", u"Szerző adatok exportálása !", u"Szerz2Click", u"TForm103", u"SZ_torzs", u"Üres a Szerző adatbázis !!!", u"Szerző adatok exportálása:"},
    {u"Adatbázis karbantartás > Exportálás > Törzsadatok > Kiadó", u"Kiadó adatok exportálása !", u"Kiad2Click", u"TForm104", u"KA_torzs", u"Üres a kiadó adatbázis !!!", u"Kiadó adatok exportálása:"},
    {u"Adatbázis karbantartás > Exportálás > Törzsadatok > Szállító", u"Szállító adatok exportálása !", u"Szllt2Click", u"TForm154", u"SZA_torzs", u"Üres a szállító adatbázis !!!", u"Szállító adatok exportálása:"},
    {u"Adatbázis karbantartás > Exportálás > Könyvek", u"Könyv adatok exportálása !", u"Knyvek2Click", u"TForm109", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak módosítása:"},
    {u"Adatbázis karbantartás > Exportálás > Számla", u"Számla adatok exportálása !", u"Szmla2Click", u"TForm170", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatok exportálása:"},
    {u"Adatbázis karbantartás > Újraindexelés", u"Adatállományok újraindexelése !", u"jraindexels1Click", u"TForm23", nullptr, nullptr, nullptr},
    {u"Adatbázis karbantartás > Helyreállítás", u"Adatállományok helyreállítása !", u"Helyrellts1Click", u"TForm24", nullptr, nullptr, nullptr},
    {u"Keresés", u"Adatok keresése !", u"Keress1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Keresés > Törzsadatok", u"Törzsadatok keresése !", u"Trzsadatok3Click", nullptr, nullptr, nullptr, nullptr},
    {u"Keresés > Törzsadatok > Szerző", u"Szerző adatok keresése !", u"Szerz3Click", u"TForm25", nullptr, nullptr, nullptr},
    {u"Keresés > Törzsadatok > Kiadó", u"Kiadó adatok keresése !", u"Kiad3Click", u"TForm29", nullptr, nullptr, nullptr},
    {u"Keresés > Törzsadatok > Szállító", u"Szállító adatok keresése !", u"Szllt3Click", u"TForm158", nullptr, nullptr, nullptr},
    {u"Keresés > Könyvek", u"Könyv adatok keresése !", u"Knyvek3Click", nullptr, nullptr, nullptr, nullptr},
    {u"Keresés > Könyvek > Cím", u"Könyv adatok keresése cím alapján !", u"Cm1Click", u"TForm33", nullptr, nullptr, nullptr},
    {u"Keresés > Könyvek > Keresőszó", u"Könyv adatok keresése keresőszó alapján !", u"Keressz1Click", u"TForm34", nullptr, nullptr, nullptr},
    {u"Keresés > Könyvek > Társított állomány", u"Könyv adatok keresése társított állomány alapján !", u"rstottllomny1Click", u"TForm13", nullptr, nullptr, nullptr},
    {u"Keresés > Számla", u"Számla adatok keresése !", u"Szmla3Click", nullptr, nullptr, nullptr, nullptr},
    {u"Keresés > Számla > Szállító", u"Számla adatok keresése szállító alapján !", u"Szllt4Click", u"TForm171", nullptr, nullptr, nullptr},
    {u"Keresés > Számla > Számla szám", u"Számla adatok keresése számla szám alapján !", u"Szmlaszm1Click", u"TForm172", nullptr, nullptr, nullptr},
    {u"Keresés > Számla > Rendelés szám", u"Számla adatok keresése rendelés szám alapján !", u"Rendelsszm1Click", u"TForm173", nullptr, nullptr, nullptr},
    {u"Keresés > Számla > Szállítólevél szám", u"Számla adatok keresése szállítólevél szám alapján !", u"Szlltlevlszm1Click", u"TForm174", nullptr, nullptr, nullptr},
    {u"Keresés > Számla > Társított könyv", u"Számla adatok keresése társított könyv alapján !", u"rstottknyv1Click", u"TForm181", nullptr, nullptr, nullptr},
    {u"Listázás", u"Listázási műveletek !", u"Listzs1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok", u"Törzsadatok listázási műveletei !", u"Trzsadatok4Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Típus törzs", u"Típus törzs listázási műveletei !", u"pustrzs2Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Típus törzs > Áttekintés", u"Típus törzs áttekintése !", u"ttekints1Click", u"TForm41", u"T_torzs", u"Üres a típus törzs !!!", u"Típus törzs adatainak áttekintése:"},
    {u"Listázás > Törzsadatok > Típus törzs > Listázás", u"Típus törzs listázása !", u"Listzs2Click", u"TQuickReport42", u"T_torzs", u"Üres a típus törzs !!!", u"Típus törzs adatainak listázása:"},
    {u"Listázás > Törzsadatok > Kategória törzs", u"Kategória törzs listázási műveletei !", u"Kategriatrzs2Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Kategória törzs > Áttekintés", u"Kategória törzs áttekintése !", u"Kategriatrzsttekintse1Click", u"TForm43", u"K_torzs", u"Üres a kategória törzs !!!", u"Kategória törzs adatainak áttekintése:"},
    {u"Listázás > Törzsadatok > Kategória törzs > Listázás", u"Kategória törzs listázása !", u"Listzs3Click", u"TQuickReport44", u"K_torzs", u"Üres a kategória törzs !!!", u"Kategória törzs adatainak listázása:"},
    {u"Listázás > Törzsadatok > Szerző", u"Szerző törzs listázási műveletei !", u"Szerz4Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Szerző > Áttekintés", u"Szerző adatok áttekintése !", u"ttekints2Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Szerző > Áttekintés > Normál", u"Szerző adatok áttekintése normál eljárással !", u"Norml1Click", u"TForm46", u"SZ_torzs", u"Üres a szerző törzs !!!", u"Szerző törzs adatainak áttekintése:"},
    {u"Listázás > Törzsadatok > Szerző > Áttekintés > Táblázatos", u"Szerző adatok áttekintése táblázatos formában !", u"blzatos1Click", u"TForm150", u"SZ_torzs", u"Üres a szerző törzs !!!", u"Szerző törzs adatainak áttekintése:"},
    {u"Listázás > Törzsadatok > Szerző > Listázás", u"Szerző adatok listázása !", u"Listzs4Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Szerző > Listázás > Egyszerű", u"Szerző adatok egyszerűsített listája !", u"Egyszer1Click", u"TQuickReport47", u"SZ_torzs", u"Üres a szerző törzs !!!", u"Szerző törzs adatainak listázása:"},
    {u"Listázás > Törzsadatok > Szerző > Listázás > Teljes", u"Szerző adatok teljes listája !", u"Teljes1Click", u"TQuickReport151", u"SZ_torzs", u"Üres a szerző törzs !!!", u"Szerző törzs adatainak listázása:"},
    {u"Listázás > Törzsadatok > Kiadó", u"Kiadó törzs listázási műveletei !", u"Kiad4Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Kiadó > Áttekintés", u"Kiadó adatok áttekintése !", u"ttekints3Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Kiadó > Áttekintés > Normál", u"Kiadó adatok áttekintése normál eljárással !", u"Norml2Click", u"TForm49", u"KA_torzs", u"Üres a kiadó törzs !!!", u"Kiadó törzs adatainak áttekintése:"},
    {u"Listázás > Törzsadatok > Kiadó > Áttekintés > Táblázatos", u"Kiadó adatok áttekintése táblázatos formában !", u"blzatos2Click", u"TForm137", u"KA_torzs", u"Üres a kiadó törzs !!!", u"Kiadó törzs adatainak áttekintése:"},
    {u"Listázás > Törzsadatok > Kiadó > Listázás", u"Kiadó adatok listázása !", u"Listzs5Click", u"TQuickReport50", u"KA_torzs", u"Üres a kiadó törzs !!!", u"Kiadó törzs adatainak listázása:"},
    {u"Listázás > Törzsadatok > Szállító", u"Szállító törzs listázási műveletei !", u"Szllt5Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Szállító > Áttekintés", u"Szállító adatok áttekintése !", u"ttekints4Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Törzsadatok > Szállító > Áttekintés > Normál", u"Szállító adatok áttekintése normál eljárással !", u"Norml3Click", u"TForm159", u"SZA_torzs", u"Üres a szállító törzs !!!", u"Szállító törzs adatainak áttekintése:"},
    {u"Listázás > Törzsadatok > Szállító > Áttekintés > Táblázatos", u"Szállító adatok áttekintése táblázatos formában !", u"blzatos3Click", u"TForm161", u"SZA_torzs", u"Üres a szállító törzs !!!", u"Szállító törzs adatainak áttekintése:"},
    {u"Listázás > Törzsadatok > Szállító > Listázás", u"Szállító adatok listázása !", u"Listzs6Click", u"TQuickReport162", u"SZA_torzs", u"Üres a szállító törzs !!!", u"Szállító törzs adatainak listázása:"},
    {u"Listázás > Könyvek", u"Könyv adatok listázási műveletei !", u"Knyvek4Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Könyvek > Áttekintés", u"Könyv adatok áttekintése !", u"ttekints5Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Könyvek > Áttekintés > Normál", u"Könyv adatok áttekintése normál eljárással !", u"Norml4Click", u"TForm14", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak áttekintése:"},
    {u"Listázás > Könyvek > Áttekintés > Táblázatos", u"Könyv adatok áttekintése táblázatos formában !", u"blzatos4Click", u"TForm114", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak áttekintése:"},
    {u"Listázás > Könyvek > Áttekintés > Fotók", u"Könyvek fotóinak áttekintése !", u"Fotk1Click", u"TForm120", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak áttekintése:"},
    {u"Listázás > Könyvek > Listázás", u"Könyv adatok listázása !", u"Listzs7Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Könyvek > Listázás > Egyszerű", u"Könyv adatok egyszerűsített listája !", u"Egyszer2Click", u"TQuickReport15", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak listázása:"},
    {u"Listázás > Könyvek > Listázás > Közép", u"Könyv adatok középszerű listája !", u"Kzp1Click", u"TQuickReport16", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak listázása:"},
    {u"Listázás > Könyvek > Listázás > Teljes", u"Könyv adatok teljes listája !", u"Teljes2Click", u"TQuickReport18", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak listázása:"},
    {u"Listázás > Számla", u"Számla adatok listázási műveletei !", u"Szmla4Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Számla > Áttekintés", u"Számla adatok áttekintése !", u"ttekints6Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Számla > Áttekintés > Normál", u"Számla adatok áttekintése normál eljárással !", u"Norml5Click", u"TForm175", nullptr, nullptr, nullptr},
    {u"Listázás > Számla > Áttekintés > Táblázatos", u"Számla adatok áttekintése táblázatos formában !", u"blzatos5Click", u"TForm177", nullptr, nullptr, nullptr},
    {u"Listázás > Számla > Listázás", u"Számla adatok listázása !", u"Listzs8Click", nullptr, nullptr, nullptr, nullptr},
    {u"Listázás > Számla > Listázás > Egyszerű", u"Számla adatok egyszerűsített listája !", u"Egyszer3Click", u"TQuickReport178", nullptr, nullptr, nullptr},
    {u"Listázás > Számla > Listázás > Közép", u"Számla adatok középszerű listája !", u"Kzp2Click", u"TQuickReport179", nullptr, nullptr, nullptr},
    {u"Listázás > Számla > Listázás > Teljes", u"Számla adatok teljes listája !", u"Teljes3Click", u"TQuickReport180", nullptr, nullptr, nullptr},
    {u"Beállítások", u"Program és adatmegjelenítések beállításai !", u"Belltsok1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Beállítások > Rendezettség", u"Megjelenítendő adatok rendezettségének beállítása !", u"Rendezettsg1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Beállítások > Rendezettség > Könyvek", u"Könyv adatok rendezettségének beállítása !", u"Knyvek5Click", u"TForm61", nullptr, nullptr, nullptr},
    {u"Beállítások > Rendezettség > Számla", u"Számla adatok rendezettségének beállítása !", u"Szmla5Click", u"TForm182", nullptr, nullptr, nullptr},
    {u"Beállítások > Szűrés", u"Megjelenítendő adatok körének szűrése !", u"Szrs1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Beállítások > Szűrés > Törzsadatok", u"Törzsadatok szűrése !", u"Trzsadatok5Click", nullptr, nullptr, nullptr, nullptr},
    {u"Beállítások > Szűrés > Törzsadatok > Kategória", u"Kategória törzs adatainak szűrése !", u"Kategria1Click", u"TForm6", nullptr, nullptr, nullptr},
    {u"Beállítások > Szűrés > Törzsadatok > Szerző", u"Szerző törzs adatainak szűrése !", u"Szerz5Click", u"TForm45", nullptr, nullptr, nullptr},
    {u"Beállítások > Szűrés > Törzsadatok > Kiadó", u"Kiadó törzs adatainak szűrése !", u"Kiad5Click", u"TForm48", nullptr, nullptr, nullptr},
    {u"Beállítások > Szűrés > Törzsadatok > Szállító", u"Szállító törzs adatainak szűrése !", u"Szllt6Click", u"TForm163", nullptr, nullptr, nullptr},
    {u"Beállítások > Szűrés > Könyvek", u"Könyv adatok szűrése !", u"Knyvek6Click", u"TForm54", nullptr, nullptr, nullptr},
    {u"Beállítások > Szűrés > Számla", u"Számla adatok szűrése !", u"Szmla6Click", u"TForm183", nullptr, nullptr, nullptr},
    {u"Beállítások > Nyomtató", u"Nyomtató beállítások !", u"Nyomtat1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika", u"Adatokkal kapcsolatos jelentések, kimutatások !", u"Statisztika1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika > Többszörös tárolás", u"Többszörösen tárolt adatok információi !", u"Tbbszrstrols1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika > Többszörös tárolás > Típus törzs", u"Típus törzs többszörösen tárolt adatai !", u"pustrzs3Click", u"TForm77", u"T_torzs", u"Üres a típus törzs !!!", u"Típus törzs többszörös tárolásai:"},
    {u"Statisztika > Többszörös tárolás > Kategória törzs", u"Kategória törzs többszörösen tárolt adatai !", u"Kategriatrzs4Click", u"TForm78", u"K_torzs", u"Üres a kategória törzs !!!", u"Kategória törzs többszörös tárolásai:"},
    {u"Statisztika > Könyv adatok", u"Könyv adatokkal kapcsolatos információk !", u"Knyvadatok1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika > Könyv adatok > Megoszlás", u"Könyv adatok megoszlási információi !", u"Megoszls1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika > Könyv adatok > Megoszlás > Típus", u"Könyv adatok megoszlása típus szerint !", u"pus2Click", u"TForm83", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Szerző", u"Könyv adatok megoszlása szerző szerint !", u"Szerz6Click", u"TForm85", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Kiadás éve", u"Könyv adatok megoszlása kiadás éve szerint !", u"Kiadsve1Click", u"TForm86", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Nyelv", u"Könyv adatok megoszlása nyelv szerint !", u"Nyelv1Click", u"TForm87", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Megjegyzés", u"Könyv adatok megoszlása megjegyzés szerint !", u"Megjegyzs1Click", u"TForm119", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Besz.-i ár", u"Könyv adatok megoszlása beszerzési ár szerint !", u"Beszir1Click", u"TForm110", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Ár", u"Könyv adatok megoszlása ár szerint !", u"r1Click", u"TForm91", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Érték", u"Könyv adatok megoszlása érték szerint !", u"rtk1Click", u"TForm112", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Kiadó", u"Könyv adatok megoszlása kiadó szerint !", u"Kiad6Click", u"TForm88", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Megtalálható", u"Könyv adatok megoszlása megtalálhatóság szerint !", u"Megtallhat1Click", u"TForm90", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Könyv adatok > Megoszlás > Tárolás dátuma", u"Könyv adatok megoszlása tárolás dátuma szerint !", u"rolsdtuma1Click", u"TForm94", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak megoszlása:"},
    {u"Statisztika > Állományok", u"Könyvek állományaival kapcsolatos információk !", u"llomnyok1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika > Állományok > Megoszlás", u"Könyv állományok megoszlási információi !", u"Megoszls2Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika > Állományok > Megoszlás > File típus", u"Könyv állományok megoszlása file típusa szerint !", u"Filetpus1Click", u"TForm89", nullptr, nullptr, nullptr},
    {u"Statisztika > Állományok > Megoszlás > File helye", u"Könyv állományok megoszlása file helye szerint !", u"Filehelye1Click", u"TForm116", nullptr, nullptr, nullptr},
    {u"Statisztika > Állományok > Megoszlás > Diszk neve", u"Könyv állományok megoszlása diszk neve szerint !", u"Diszkneve1Click", u"TForm117", nullptr, nullptr, nullptr},
    {u"Statisztika > Állományok > Megoszlás > File dátuma", u"Könyv állományok megoszlása file dátuma szerint !", u"Filedtuma1Click", u"TForm19", nullptr, nullptr, nullptr},
    {u"Statisztika > Állományok > Megoszlás > File méret", u"Könyv állományok megoszlása file mérete szerint !", u"Filemret1Click", u"TForm21", nullptr, nullptr, nullptr},
    {u"Statisztika > Állományok > Megoszlás > Indító", u"Könyv állományok megoszlása indító jelleg szerint !", u"Indt1Click", u"TForm118", nullptr, nullptr, nullptr},
    {u"Statisztika > Számla adatok", u"Számla adatokkal kapcsolatos információk !", u"Szmlaadatok1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika > Számla adatok > Megoszlás", u"Számla adatok megoszlási információi !", u"Megoszls3Click", nullptr, nullptr, nullptr, nullptr},
    {u"Statisztika > Számla adatok > Megoszlás > Szállító", u"Számla adatok megoszlása szállító szerint !", u"Szllt7Click", u"TForm184", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Statisztika > Számla adatok > Megoszlás > Fizetés módja", u"Számla adatok megoszlása fizetés módja szerint !", u"Fizetsihatrid1Click", u"TForm185", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Statisztika > Számla adatok > Megoszlás > Kereskedő azonosító", u"Számla adatok megoszlása kereskedő azonosító szerint !", u"Kereskedazonost1Click", u"TForm186", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Statisztika > Számla adatok > Megoszlás > Számla kelte", u"Számla adatok megoszlása számla kelte szerint !", u"Szmlakelte1Click", u"TForm187", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Statisztika > Számla adatok > Megoszlás > Teljesítés kelte", u"Számla adatok megoszlása teljesítés kelte szerint !", u"eljestskelte1Click", u"TForm189", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Statisztika > Számla adatok > Megoszlás > Fizetési határidő", u"Számla adatok megoszlása fizetési határidő szerint !", u"Fizetsihatrid2Click", u"TForm191", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Statisztika > Számla adatok > Megoszlás > Nettó összesen", u"Számla adatok megoszlása nettó végösszeg szerint !", u"Nettsszesen1Click", u"TForm193", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Statisztika > Számla adatok > Megoszlás > ÁFA összesen", u"Számla adatok megoszlása ÁFA végösszeg szerint !", u"FAsszesen1Click", u"TForm195", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Statisztika > Számla adatok > Megoszlás > Bruttó összesen", u"Számla adatok megoszlása bruttó végösszeg szerint !", u"Bruttsszesen1Click", u"TForm197", u"Szamla", u"Üres a számla adatbázis !!!", u"Számla adatbázis adatainak megoszlása:"},
    {u"Címtár", u"Cím adatok kezelése !", u"Cmtr1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Címtár > Karbantartás", u"Cím adatok karbantartása !", u"Karbantarts1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Címtár > Karbantartás > Felvétel", u"Cím adatok felvétele !", u"Felvtel6Click", u"TForm62", nullptr, nullptr, nullptr},
    {u"Címtár > Karbantartás > Módosítás", u"Cím adatok módosítása !", u"Mdosts6Click", u"TForm128", u"Cimtar", u"Üres a címtár adatbázis !!!", u"Címtár adatok módosítása:"},
    {u"Címtár > Karbantartás > Törlés", u"Cím adatok törlése !", u"rls6Click", u"TForm131", u"Cimtar", u"Üres a címtár adatbázis !!!", u"Címtár adatok törlése:"},
    {u"Címtár > Karbantartás > Összes adat törlése", u"Címtár adatbázis kiürítése !", u"sszesadattrlse6Click", nullptr, nullptr, nullptr, nullptr},
    {u"Címtár > Áttekintés", u"Cím adatok áttekintése !", u"ttekints7Click", nullptr, nullptr, nullptr, nullptr},
    {u"Címtár > Áttekintés > Normál", u"Cím adatok áttekintése normál eljárással !", u"Norml6Click", u"TForm64", u"Cimtar", u"Üres a címtár adatbázis !!!", u"Címtár adatok áttekintése:"},
    {u"Címtár > Áttekintés > Táblázatos", u"Cím adatok áttekintése táblázatos formában !", u"blzatos6Click", u"TForm132", u"Cimtar", u"Üres a címtár adatbázis !!!", u"Címtár adatok áttekintése:"},
    {u"Címtár > Keresés", u"Cím adatok keresése !", u"Keress2Click", u"TForm66", u"Cimtar", u"Üres a címtár adatbázis !!!", u"Címtár adatok keresése:"},
    {u"Címtár > Listázás", u"Cím adatok listázása !", u"Listzs9Click", u"TQuickReport67", u"Cimtar", u"Üres a címtár adatbázis !!!", u"Címtár adatok keresése:"},
    {u"Címtár > Szűrés", u"Cím adatok szűrése !", u"Szrs2Click", u"TForm63", nullptr, nullptr, nullptr},
    {u"Címtár > Irányítószám keresés", u"Irányítószámok, települések, telefonkörzetek keresése !", u"Irnytszmkeress1Click", u"TForm133", nullptr, nullptr, nullptr},
    {u"Archiválás", u"Adatállományok biztonsági mentéseivel kapcsolatos műveletek !", u"Archivls1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Archiválás > Mentés készítése", u"Mentés készítése az adatállományokról tömörítéssel !", u"Mentskszts1Click", u"TForm79", nullptr, nullptr, nullptr},
    {u"Archiválás > Mentés visszaállítása", u"Aktuális adatállományok cseréje a mentett adatállományokra !", u"Mentsvisszalltsa1Click", u"TForm80", nullptr, nullptr, nullptr},
    {u"Archiválás > Mentési napló", u"Elvégzett archiválási műveletekkel kapcsolatos információk !", u"Mentsinapl1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Információk", u"Program használatával kapcsolatos információk !", u"Informcik1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Információk > Segítség", u"HELP állomány megjelenítése !", u"Segtsg1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Információk > Frissítés", u"Frissítés keresése (internet kapcsolat szükséges) !", u"Frissts1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Információk > Frissítés > Keresés", u"Újabb verzió keresése, letöltése és telepítése !", u"Keress3Click", nullptr, nullptr, nullptr, nullptr},
    {u"Információk > Névjegy", u"Program bemutatkozása !", u"Nvjegy1Click", u"TAboutBox", nullptr, nullptr, nullptr},
    {u"Kilépés", u"Program vége !", u"Kilps1Click", nullptr, nullptr, nullptr, nullptr},
    {u"Kilépés > Program vége", u"Program használatának befejezése !", u"Programvge1Click", nullptr, nullptr, nullptr, nullptr},
};

// The buttons are looked up by component name, so the order of rows is free. The commands repeat
// ones from the menu: SpeedButton3, for example, has the same target, table, message and caption
// as the menu item rls4, and an edit to one usually concerns the other.
const Expected kToolButtons[] = {
    {u"SpeedButton1", u"Felvétel|Könyv adatok felvétele !", u"", u"TForm10", nullptr, nullptr, nullptr},
    {u"SpeedButton2", u"Módosítás|Könyv adatok módosítása !", u"", u"TForm8", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak módosítása:"},
    {u"SpeedButton3", u"Törlés|Könyv adatok törlése !", u"", u"TForm12", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak törlése:"},
    {u"SpeedButton6", u"Típus törzs|Típus törzs karbantartása !", u"T", u"TForm4", nullptr, nullptr, nullptr},
    {u"SpeedButton7", u"Kategória törzs|Kategória törzs karbantartása !", u"K", u"TForm5", nullptr, nullptr, nullptr},
    {u"SpeedButton8", u"Szerző felfétel|Szerző adatok felvétele !", u"S", u"TForm9", nullptr, nullptr, nullptr},
    {u"SpeedButton9", u"Kiadó felfétel|Kiadó adatok felvétele !", u"Ka", u"TForm7", nullptr, nullptr, nullptr},
    {u"SpeedButton10", u"Szállító felfétel|Szállító adatok felvétele !", u"Sz", u"TForm152", nullptr, nullptr, nullptr},
    {u"SpeedButton13", u"Cím keresése|Könyv adatok keresése cím alapján !", u"", u"TForm33", nullptr, nullptr, nullptr},
    {u"SpeedButton14", u"Keresőszó keresése|Könyv adatok keresése keresőszó alapján !", u"", u"TForm34", nullptr, nullptr, nullptr},
    {u"SpeedButton15", u"Állomány keresése|Könyv adatok keresése társított állomány alapján !", u"", u"TForm13", nullptr, nullptr, nullptr},
    {u"SpeedButton16", u"Áttekintés - Normál|Könyv adatok áttekintése normál eljárással !", u"", u"TForm14", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak áttekintése:"},
    {u"SpeedButton17", u"Áttekintés - Táblázatos|Könyv adatok áttekintése táblázatos formában !", u"", u"TForm114", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak áttekintése:"},
    {u"SpeedButton18", u"Áttekintés - Fotók|Könyvek fotóinak áttekintése !", u"", u"TForm120", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak áttekintése:"},
    {u"SpeedButton19", u"Listázás|Könyv adatok középszerű listája !", u"", u"TQuickReport16", u"K_data", u"Üres a könyv adatbázis !!!", u"Könyv adatbázis adatainak listázása:"},
    {u"SpeedButton20", u"Rendezés|Könyv adatok rendezése !", u"", u"TForm61", nullptr, nullptr, nullptr},
    {u"SpeedButton21", u"Szűrés|Könyv adatok szűrése !", u"", u"TForm54", nullptr, nullptr, nullptr},
    {u"SpeedButton22", u"Segítség|HELP állomány megjelenítése !", u"", nullptr, nullptr, nullptr, nullptr},
    {u"SpeedButton23", u"Információ|Program bemutatkozása !", u"", u"TAboutBox", nullptr, nullptr, nullptr},
    {u"SpeedButton24", u"Program vége|Program használatának befejezése !", u"", nullptr, nullptr, nullptr, nullptr},
};

// Gathers the class names that need a double. The set drops duplicates, since a class like TForm10
// stands in both tables, and hands them back sorted. The null checks are needed because a string
// must not be constructed from a null pointer.
std::vector<std::u16string> Targets() {
  // TForm81 is put in by hand: it is the backup log window, whose menu row has a null target
  // because it opens on a condition (the log file exists) that WalkCommands does not model.
  // Without it the log command would be disabled for lack of its window.
  std::set<std::u16string> names{u"TForm81"};
  for (const Expected& e : kMenu)
    if (e.target != nullptr) names.insert(e.target);
  for (const Expected& e : kToolButtons)
    if (e.target != nullptr) names.insert(e.target);
  return {names.begin(), names.end()};
}

// Turns a handler name back into the component name by cutting the five letters of "Click":
// "Kzp1Click" has 9 characters, so the first 4 remain, "Kzp1". It is meant for menu rows, where
// the handler field ends that way; for tool buttons the field holds face text.
std::u16string NameOf(const Expected& item) {
  std::u16string handler = item.handler;
  return handler.substr(0, handler.size() - 5);
}

// The common ground of the tests: a temporary catalogue folder, the doubles and access to the two
// core forms. SeedAll and direct seeding come before Start, so that the first showing of the
// window opens tables that already hold the rows. Start must have run before Main or Module is
// used, unless a test creates the forms itself.
class MainWindowTest : public ::testing::Test {
protected:
  // Seeds one row into every table.
  void SeedAll() {
    // Walks the catalogue's own table list, so a table added there gets a row here without a
    // change. One row is enough to get past the emptiness check of the commands.
    for (const catalogue::Table& table : catalogue::Tables()) {
      // A row is a list of column name and value pairs. The first column is taken by position,
      // because its name differs between tables; K_data gets a title in CIM besides.
      CatalogueFolder::Row row{{std::u16string(table.Columns[0].Name), Variant(u"x")}};
      if (table.TableName == u"K_data") row.push_back({u"CIM", Variant(u"Cím")});
      folder.Seed(std::u16string(table.TableName), {row});
    }
  }
  // The program's forms (the core's and doubles of all others) made in order, the main
  // window shown in the catalogue folder.
  void Start() {
    // The order matters. The folder has to be current before the window shows, since the first
    // showing records the start folder and opens the tables. The doubles have to exist before the
    // forms are created and shown, since commands without a registered target come up disabled.
    here = std::make_unique<CurrentFolder>(folder.path());
    doubles = std::make_unique<CatalogueWindowDoubles>(Targets());
    RegisterCoreForms();
    Application->CreateForms(CreationOrder());
    // The first showing opens the tables, so a message about a table that fails to open comes up
    // inside this call; a test expecting one queues its answer before Start.
    Form1->Show();
  }
  // Runs after the test body even when an assertion ended it early. The doubles go while the
  // catalogue folder is still the current one, the two global pointers are cleared so that no
  // later test reaches forms of this one through them, and the current-folder guard goes last.
  void TearDown() override {
    doubles.reset();
    Form1 = nullptr;
    DataModule1 = nullptr;
    here.reset();
  }
  // Dereferences the global that creating the forms sets and TearDown clears, so it is valid
  // between those two points.
  TForm1& Main() { return *Form1; }
  TDataModule1& Module() { return *DataModule1; }

  // Declared first and therefore destroyed last: members go in reverse order, so the folder on
  // disk outlives the doubles and the current-folder guard even if TearDown did not get to them.
  CatalogueFolder folder;
  // A pointer so that the folder change happens at the moment Start chooses, after seeding, and
  // not when the fixture is constructed.
  std::unique_ptr<CurrentFolder> here;
  // Also created late, because its constructor takes the list of classes to stand in for; one test
  // passes a list of a single class. Its shown list and onShow hooks are how tests see which
  // window a command ran and act while it runs.
  std::unique_ptr<CatalogueWindowDoubles> doubles;
};

// Flattens a menu item and its descendants into (path, hint, handler) triples by recursion.
// "Keresés" gives the path "Keresés", its child "Könyvek" gives "Keresés > Könyvek", and below
// that "Cím" gives "Keresés > Könyvek > Cím" with the handler "Cm1Click".
void CollectMenu(TMenuItem& item, const std::u16string& parentPath,
                 std::vector<std::tuple<std::u16string, std::u16string, std::u16string>>& out) {
  // An empty parent path marks an item of the menu bar itself, which keeps its path free of a
  // leading " > ".
  const std::u16string path = parentPath.empty() ? item.Caption() : parentPath + u" > " + item.Caption();
  // The item is recorded before its children are visited. This gives the parent-first order of
  // kMenu; recording it after the loop would make the comparison of the two vectors fail.
  out.emplace_back(path, item.Hint(), item.Name() + u"Click");
  for (int i = 0; i < item.Count(); ++i) CollectMenu(*item.Items(i), path, out);
}

// Fixes the visible face of the window: menu tree, button faces and hints, separators, title and
// size. It needs no rows, because captions and hints do not depend on the data.
TEST_F(MainWindowTest, TheMenuAndTheToolBarHaveTheirCaptionsHintsAndHandlers) {
  Start();
  std::vector<std::tuple<std::u16string, std::u16string, std::u16string>> menu, expected;
  // Starts with an empty path from each item of the menu bar, left to right, all into one vector,
  // so the order of the top menus is checked together with the order inside them.
  for (int i = 0; i < Main().MainMenu1.Count(); ++i) CollectMenu(*Main().MainMenu1.Items(i), u"", menu);
  for (const Expected& e : kMenu) expected.emplace_back(e.place, e.hint, e.handler);
  EXPECT_EQ(menu, expected);
  for (const Expected& e : kToolButtons) {
    auto& button = FormHarness::Find<TSpeedButton>(Main(), e.place);
    // The handler field carries the face text in this table, "Ka" for SpeedButton9 for instance,
    // and an empty string where the button shows no letters.
    EXPECT_EQ(button.Caption(), e.handler) << Utf16ToUtf8(e.place);
    EXPECT_EQ(button.Hint(), e.hint) << Utf16ToUtf8(e.place);
  }
  // Separators are TToolButton components and not speed buttons, so they are looked up by their
  // own type and told apart by style.
  for (const char16_t* separator : {u"ToolButton1", u"ToolButton3", u"ToolButton4", u"ToolButton5", u"ToolButton6",
                                    u"ToolButton7"})
    EXPECT_EQ(FormHarness::Find<TToolButton>(Main(), separator).Style(), tbsSeparator);
  // The title begins with a space, unlike the text of Label1, which is the same apart from that.
  EXPECT_EQ(Main().Caption(), u" Volumica V2.0.0.0");
  EXPECT_EQ(Main().ClientWidth(), 714);
  EXPECT_EQ(Main().ClientHeight(), 472);
}

// Runs every command that opens a window or report, by menu and by tool button; on an empty
// catalogue those that need records say which table is empty instead.
void WalkCommands(TForm1& main, CatalogueWindowDoubles& doubles, bool seeded) {
  // Runs one command and judges it. A message is expected when the row names a table and the
  // catalogue is empty; in the other cases the target must open without a word. ASSERT_EQ leaves
  // just this lambda, so the walk goes on with the next command after a failure, and the trace
  // names the command concerned.
  auto check = [&](const Expected& e, const std::function<void()>& run) {
    if (e.target == nullptr) return;
    SCOPED_TRACE(Utf16ToUtf8(e.place));
    // A fresh harness for each command keeps the message list to that command, so a size of 1 and
    // index 0 are right whatever ran before.
    FormHarness h;
    // The doubles live through the whole walk and add to the same list, so it is emptied before
    // the run; otherwise the second command would already see two entries.
    doubles.shown.clear();
    // Queued only where a box is expected. In the other cases no answer is waiting, and the list
    // of messages is checked to be empty afterwards.
    if (e.table != nullptr && !seeded) h.AnswerMessage(IDOK);
    run();
    if (e.table != nullptr && !seeded) {
      // The message replaces the window: the command has to stop after saying that the table is
      // empty and not go on to open its target.
      EXPECT_TRUE(doubles.shown.empty());
      ASSERT_EQ(h.Messages().size(), 1u);
      EXPECT_EQ(h.Messages()[0].text, e.text);
      EXPECT_EQ(h.Messages()[0].caption, e.caption);
      EXPECT_EQ(h.Messages()[0].flags, MB_OK);
    } else {
      // Compares the whole list with a single name, so both a wrong window and a window opened
      // twice fail.
      EXPECT_EQ(doubles.shown, std::vector<std::u16string>{e.target});
      EXPECT_TRUE(h.Messages().empty());
    }
  };
  // Submenu rows pass through here too, but check returns before calling the click, since their
  // target is null.
  for (const Expected& e : kMenu) check(e, [&] { FormHarness::ClickMenuItem(main, NameOf(e)); });
  // The buttons are clicked by component name, which this table keeps in the place field. The same
  // check then shows that a button behaves like its menu twin.
  for (const Expected& e : kToolButtons) check(e, [&] { FormHarness::Click(main, e.place); });
}

// Nothing is seeded, so the tables exist and open but hold no rows. Rows without a table, such as
// the ones for adding an author or for the search windows, still have to open their window.
TEST_F(MainWindowTest, OnAnEmptyCatalogueCommandsThatNeedRecordsSaySoAndOthersOpenTheirWindow) {
  Start();
  WalkCommands(Main(), *doubles, false);
}

// The seeding comes before Start. With a row in each table the emptiness checks pass, and the walk
// expects every target to be shown and no message.
TEST_F(MainWindowTest, OnAFilledCatalogueEveryCommandOpensItsWindowOrPreview) {
  SeedAll();
  Start();
  WalkCommands(Main(), *doubles, true);
}

// Repeats the steps of Start by hand, because Start would register doubles for all targets and
// nothing would be left to disable.
TEST_F(MainWindowTest, CommandsWhoseWindowIsNotThereAreDisabled) {
  here = std::make_unique<CurrentFolder>(folder.path());
  // TForm4 is the one command window that has a double here, so what is enabled below can be read
  // off the expectation tables by target.
  doubles = std::make_unique<CatalogueWindowDoubles>(std::vector<std::u16string>{u"TForm4"});
  RegisterCoreForms();
  Application->CreateForms(CreationOrder());
  Form1->Show();
  // The menu item pustrzs1 and SpeedButton6 both lead to TForm4 and stay enabled; the next pair,
  // Kategriatrzs1 and SpeedButton7, both lead to TForm5, which is not registered.
  EXPECT_TRUE(Main().MainMenu1.FindItem(u"pustrzs1")->Enabled());
  EXPECT_TRUE(FormHarness::Find<TSpeedButton>(Main(), u"SpeedButton6").Enabled());
  EXPECT_FALSE(Main().MainMenu1.FindItem(u"Kategriatrzs1")->Enabled());
  EXPECT_FALSE(FormHarness::Find<TSpeedButton>(Main(), u"SpeedButton7").Enabled());
  // The log command is disabled for want of TForm81. That the log file is absent plays no part
  // here: with the window registered the command is enabled and answers with a message.
  EXPECT_FALSE(Main().MainMenu1.FindItem(u"Mentsinapl1")->Enabled());
  // Commands of the window itself stay.
  EXPECT_TRUE(Main().MainMenu1.FindItem(u"sszesadattrlse1")->Enabled());
  // Ending the program asks its question in a message box of the main window, so it depends on no
  // other window and must remain usable even when the others are not there.
  EXPECT_TRUE(Main().MainMenu1.FindItem(u"Programvge1")->Enabled());
}

// Checks the results of the first showing: the icon taken over from the emblem, the recorded start
// folder and the opened tables.
TEST_F(MainWindowTest, ShowingOpensTheTablesInOrderAndRecordsTheStartFolder) {
  Start();
  // The emblem is the windows' icon.
  EXPECT_EQ(Application->Icon().Width(), Main().Image1.Picture().Width());
  // Equal widths alone would also hold for two empty pictures, both 0 wide; this line rules that
  // out.
  EXPECT_FALSE(Application->Icon().Empty());
  // The folder comes back without a trailing "/", the form in which Form1 promises to keep it.
  EXPECT_EQ(Main().v_prdir, folder.path16());
  for (TQdbTable* table : Module().Tables()) EXPECT_TRUE(table->Active()) << Utf16ToUtf8(table->TableName());
}

// A table that does not open is reported in Hungarian, naming the table and its file, the
// engine's text after it; the tables after it open all the same.
TEST_F(MainWindowTest, AMissingTableIsReportedAndTheOtherTablesOpen) {
  // The file is removed after the fixture has laid out the catalogue and before Start, so opening
  // this one table fails during the first showing.
  fs::remove(folder.file("Szamla.qdbt"));
  FormHarness h;
  // Queued before Start because the report appears while the window is being shown. One answer
  // suffices, as a single table is missing.
  h.AnswerMessage(IDOK);
  Start();
  ASSERT_EQ(h.Messages().size(), 1u);
  const std::u16string& text = h.Messages()[0].text;
  // The part up to the first line break is the program's own sentence and is compared exactly. The
  // engine's text follows it and is searched for one phrase below, so the rest of its wording may
  // change.
  EXPECT_EQ(text.substr(0, text.find(u'\n')), u"Nem nyitható meg a Szamla tábla (állománya: Szamla.qdbt).");
  EXPECT_NE(text.find(u"Opening table \"Szamla\""), std::u16string::npos);
  // The start folder is recorded in spite of the failed table; the error must not cut the rest of
  // the showing short.
  EXPECT_EQ(Main().v_prdir, folder.path16());
  // The expected value differs by table: false for Szamla and true for the others, including those
  // that come after it in the opening order.
  for (TQdbTable* table : Module().Tables())
    EXPECT_EQ(table->Active(), table->TableName() != u"Szamla") << Utf16ToUtf8(table->TableName());
}

// Coming back to the program shows the books another copy stored meanwhile.
TEST_F(MainWindowTest, ActivatingTheProgramShowsWhatAnotherCopyStored) {
  Start();
  // A second database component with its own name over the same folder plays the other running
  // copy. It is declared before the table that uses it, so the table is destroyed first.
  TQdbDatabase other(nullptr);
  other.SetDatabaseName(u"Other");
  other.SetLocation(folder.path16());
  other.SetConnected(true);
  TQdbTable books(nullptr);
  books.SetDatabaseName(u"Other");
  books.SetTableName(u"K_data");
  books.Open();
  books.Append();
  books.FieldByName(u"CIM")->AssignValue(Variant(u"Máshol tárolt"));
  // Stores the row in the shared file. The module's own table component has read K_data before,
  // when it was still empty, and so goes on showing an empty CIM.
  books.Post();
  // The views show the table as they read it last, until the user comes back.
  EXPECT_EQ(Module().tbl_K_data.FieldByName(u"CIM")->AsString(), u"");
  // Stands for the user coming back to the program. The module's table then reads again and stands
  // on the new row, the only one in the table.
  Application->Activate();
  EXPECT_EQ(Module().tbl_K_data.FieldByName(u"CIM")->AsString(), u"Máshol tárolt");
}

// Covers the steps around the invoice reports: v_qr179 is 1 while TQuickReport179 or
// TQuickReport180 runs and 0 afterwards, even after an exception, and the filter of
// tbl_SZLA_Tet_Ktars is off at the end.
TEST_F(MainWindowTest, InvoiceListsSelectEachInvoicesItemsOnlyWhileTheyRunAndDropTheBookLinksFilter) {
  SeedAll();
  Start();
  TDataModule1& dm = Module();
  // One harness serves the whole test, so messages add up over both reports; that is why the error
  // text is read from the back of the list and not by a fixed index.
  FormHarness h;
  for (const char16_t* report : {u"TQuickReport179", u"TQuickReport180"}) {
    SCOPED_TRACE(Utf16ToUtf8(report));
    // Starts at -1, which the flag does not take here, so a preview that does not run at all is
    // told apart from one that runs with the flag at 0.
    int during = -1;
    // The hook runs at the moment the report is shown, the one point where the raised flag can be
    // seen. It refers to a local of this loop pass and is replaced by the throwing hook before
    // that local is gone.
    doubles->onShow[report] = [&] { during = dm.v_qr179; };
    // The filter is switched on first, so that finding it off afterwards proves the command
    // switched it off. The same is done again before the failing run, since the first run has
    // cleared it.
    dm.tbl_SZLA_Tet_Ktars.SetFiltered(true);
    // The two reports map to menu items by name: Kzp2 previews TQuickReport179 and Teljes3
    // previews TQuickReport180.
    FormHarness::ClickMenuItem(Main(), std::u16string(report) == u"TQuickReport179" ? u"Kzp2" : u"Teljes3");
    EXPECT_EQ(during, 1);
    EXPECT_EQ(dm.v_qr179, 0);
    EXPECT_FALSE(dm.tbl_SZLA_Tet_Ktars.Filtered());
    // A preview that fails leaves the flag down too.
    doubles->onShow[report] = [] { throw Exception(u"nyomtatási hiba"); };
    dm.tbl_SZLA_Tet_Ktars.SetFiltered(true);
    h.AnswerMessage(IDOK);
    // The exception thrown in the preview does not reach the test; it ends in the standard error
    // box, for which an answer was queued. The box shows the exception's text on its second line
    // with a full stop added.
    FormHarness::ClickMenuItem(Main(), std::u16string(report) == u"TQuickReport179" ? u"Kzp2" : u"Teljes3");
    EXPECT_EQ(h.Messages().back().text,
              u"Váratlan hiba történt a program működésében.\nnyomtatási hiba.");  // the standard error box
    // Both clean-up steps have to hold on the way out through an exception as well. A flag left at
    // 1 would act on later windows as if a report were still running.
    EXPECT_EQ(dm.v_qr179, 0);
    EXPECT_FALSE(dm.tbl_SZLA_Tet_Ktars.Filtered());
  }
  // The invoice displays and the simple list drop the book links filter and keep the items'.
  for (const char16_t* item : {u"Norml5", u"blzatos5", u"Egyszer3"}) {
    // The items table gets a filter of its own here, to show that these commands clear just the
    // filter of the book links and leave this one switched on.
    dm.tbl_SZLA_Tet.SetFilter(u"TETSZ=1");
    dm.tbl_SZLA_Tet.SetFiltered(true);
    dm.tbl_SZLA_Tet_Ktars.SetFiltered(true);
    FormHarness::ClickMenuItem(Main(), item);
    EXPECT_TRUE(dm.tbl_SZLA_Tet.Filtered()) << Utf16ToUtf8(item);
    EXPECT_FALSE(dm.tbl_SZLA_Tet_Ktars.Filtered()) << Utf16ToUtf8(item);
  }
}

// After TForm183 closes, both item tables are to show the items of the current invoice. The
// invoice is identified by supplier and number together, which the seeded rows are chosen to
// prove.
TEST_F(MainWindowTest, TheInvoiceFilterWindowIsFollowedByTheCurrentInvoicesKeyFilter) {
  // The supplier name contains an apostrophe on purpose, because it has to be doubled inside a
  // quoted filter value: O'Neil Kft becomes 'O''Neil Kft'. An undoubled one would end the quoted
  // value after the O.
  folder.Seed(u"Szamla", {{{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"7"}}});
  // Both items have the number 7 but different suppliers. A filter on SZLASZ alone would find 2
  // rows; with SZALL added just the row "egy" is left, which gives the count of 1 at the end.
  folder.Seed(u"Szamla_Tet", {{{u"SZALL", u"O'Neil Kft"}, {u"SZLASZ", u"7"}, {u"MEGNEV", u"egy"}},
                              {{u"SZALL", u"Más"}, {u"SZLASZ", u"7"}, {u"MEGNEV", u"kettő"}}});
  Start();
  FormHarness::ClickMenuItem(Main(), u"Szmla6");
  EXPECT_EQ(doubles->shown, std::vector<std::u16string>{u"TForm183"});
  // The same filter text is expected on the items and on their book links, since the two tables
  // share the key columns SZALL and SZLASZ.
  for (TQdbTable* items : {&Module().tbl_SZLA_Tet, &Module().tbl_SZLA_Tet_Ktars}) {
    EXPECT_TRUE(items->Filtered());
    EXPECT_EQ(items->Filter(), u"SZALL='O''Neil Kft' and SZLASZ='7'");
  }
  EXPECT_EQ(Module().tbl_SZLA_Tet.RecordCount(), 1);
}

// A statistics command must make the start folder current before its window runs, wherever the
// program stands at that time. The rows are needed because three of the four commands check a
// table first.
TEST_F(MainWindowTest, StatisticsRunInTheStartFolder) {
  SeedAll();
  Start();
  testing_support::TempDir elsewhere;
  // One command from each statistics group: books by type, files by type, invoices by supplier and
  // repeated entries of the type table.
  for (const char16_t* item : {u"pus2", u"Filetpus1", u"Szllt7", u"pustrzs3"}) {
    // Set anew in each pass, because the command before has moved the program back to the start
    // folder. Without this the later passes would succeed without the command doing anything.
    fs::current_path(elsewhere.path());
    std::string during;
    const std::u16string target = std::u16string(item) == u"pus2"        ? u"TForm83"
                                  : std::u16string(item) == u"Filetpus1" ? u"TForm89"
                                  : std::u16string(item) == u"Szllt7"    ? u"TForm184"
                                                                          : u"TForm77";
    // Reads the folder while the target is showing. Checking after the click would not tell
    // whether the change came before the window or after it.
    doubles->onShow[target] = [&] { during = fs::current_path().string(); };
    FormHarness::ClickMenuItem(Main(), item);
    EXPECT_EQ(during, folder.path()) << Utf16ToUtf8(item);
  }
}

// The log command is enabled, as its window has a double, and decides at the click: without
// M_Naplo.txt it shows a message, with the file it opens TForm81.
TEST_F(MainWindowTest, TheBackupLogWindowNeedsTheLog) {
  Start();
  FormHarness h;
  h.AnswerMessage(IDOK);
  FormHarness::ClickMenuItem(Main(), u"Mentsinapl1");
  EXPECT_TRUE(doubles->shown.empty());
  ASSERT_EQ(h.Messages().size(), 1u);
  EXPECT_EQ(h.Messages()[0].text,
            u"Nem található az M_Naplo.txt nevű fájl (lehet, hogy még nem volt archiválási művelet) !!!");
  EXPECT_EQ(h.Messages()[0].caption, u"Mentési napló megtekintése:");
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the next click looks for it. The window is not restarted, which shows that the file is
  // looked up at the click and not at the start.
  std::ofstream(folder.file("M_Naplo.txt")) << "napló\r\n";
  FormHarness::ClickMenuItem(Main(), u"Mentsinapl1");
  EXPECT_EQ(doubles->shown, std::vector<std::u16string>{u"TForm81"});
}

TEST_F(MainWindowTest, ThePrinterCommandRunsThePrinterSetup) {
  Start();
  FormHarness h;
  // Remembers which dialog was run. Comparing addresses below proves that it is the window's own
  // PrinterSetupDialog1 and not just some printer dialog.
  TCommonDialog* asked = nullptr;
  h.AnswerDialog([&](TCommonDialog& dialog) {
    asked = &dialog;
    return true;
  });
  FormHarness::ClickMenuItem(Main(), u"Nyomtat1");
  EXPECT_EQ(asked, &Main().PrinterSetupDialog1);
}

// The missing guide is tried through the tool button and the existing one through the menu, so
// both ways to the command are used.
TEST_F(MainWindowTest, HelpOpensTheGuideOfTheStartFolderOrSaysItIsMissing) {
  Start();
  // Records launches in place of carrying them out, so no viewer starts during the test. It has to
  // exist before the click whose launch it is to catch.
  testing_support::RecordingShellLauncher launcher;
  FormHarness h;
  h.AnswerMessage(IDOK);
  FormHarness::Click(Main(), u"SpeedButton22");
  ASSERT_EQ(h.Messages().size(), 1u);
  EXPECT_EQ(h.Messages()[0].text, u"Nem található a Leírás.pdf állomány !!!");
  EXPECT_EQ(h.Messages()[0].caption, u"Hiba:");
  // When the guide is missing the message is the whole outcome; nothing may be passed on to the
  // system.
  EXPECT_TRUE(launcher.calls.empty());
  // The command goes by the file's presence, so a few bytes are enough. The accented name also
  // shows that the path is put together correctly beyond plain ASCII.
  std::ofstream(folder.file("Leírás.pdf")) << "%PDF-1.4";
  FormHarness::ClickMenuItem(Main(), u"Segtsg1");
  ASSERT_EQ(launcher.calls.size(), 1u);
  // The guide is opened as a document and not run as a program, in contrast to the update command.
  EXPECT_FALSE(launcher.calls[0].isProgram);
  EXPECT_EQ(launcher.calls[0].target, folder.file("Leírás.pdf"));
}

// Follows the hand-off through its three traces: the file update.nfo in the start folder, one
// program started with that file name as its single argument, and the end of this program.
TEST_F(MainWindowTest, TheUpdateCommandHandsOffInTheStartFolderAndEndsTheProgram) {
  Start();
  testing_support::RecordingShellLauncher launcher;
  FormHarness::ClickMenuItem(Main(), u"Keress3");
  EXPECT_TRUE(fs::exists(folder.file("update.nfo")));
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_TRUE(launcher.calls[0].isProgram);
  // The argument is the bare name without a folder, so the started program has to find the file
  // relative to the folder it is started in.
  EXPECT_EQ(launcher.calls[0].arguments, std::vector<std::string>{"update.nfo"});
  EXPECT_TRUE(Application->Terminated());
}

// Adds nothing to the fixture; it gives the emptying commands a suite name of their own, so that
// they can be run or filtered together.
class EmptyingTest : public MainWindowTest {};

// Four messages arise in this order: index 0 is the question about the authors (No), 1 the
// question about the publishers (No), 2 the same question again (Yes) and 3 the report that the
// rows are gone.
TEST_F(EmptyingTest, AnEmptyTableIsStillAskedAboutAndYesEmptiesAndReopens) {
  folder.Seed(u"KA_torzs", {{{u"KIADO", u"Egy"}}, {{u"KIADO", u"Kettő"}}});
  Start();
  FormHarness h;
  h.AnswerMessage(IDNO);
  FormHarness::ClickMenuItem(Main(), u"sszesadattrlse1");
  h.AnswerMessage(IDNO);
  FormHarness::ClickMenuItem(Main(), u"sszesadattrlse2");
  // Two refusals must leave both rows in place. This is read before the Yes, since afterwards the
  // count is 0.
  EXPECT_EQ(Module().tbl_KA_torzs.RecordCount(), 2);
  h.AnswerMessage(IDYES);
  // A Yes leads to two boxes one after the other, the question and the closing report, so two
  // answers have to wait in that order.
  h.AnswerMessage(IDOK);
  FormHarness::ClickMenuItem(Main(), u"sszesadattrlse2");
  // The table must be open again afterwards, or the windows working on it would find it closed.
  EXPECT_TRUE(Module().tbl_KA_torzs.Active());
  EXPECT_EQ(Module().tbl_KA_torzs.RecordCount(), 0);
  ASSERT_EQ(h.Messages().size(), 4u);
  EXPECT_EQ(h.Messages()[0].text,
            u"A Szerző adatbázisban 0 rekord van.  Biztosan törli az összes adatot (a törlés nem visszaállítható)?");
  EXPECT_EQ(h.Messages()[0].caption, u"Szerző adatbázis adatainak törlése:");
  // In Windows message box flags the low four bits hold the button set. The mask leaves out the
  // icon and default button, which are free to differ.
  EXPECT_EQ(h.Messages()[0].flags & 0xF, MB_YESNO);
  EXPECT_EQ(h.Messages()[1].text,
            u"A kiadó adatbázisban 2 rekord van.  Biztosan törli az összes adatot (a törlés nem visszaállítható)?");
  EXPECT_EQ(h.Messages()[3].text, u"Összes rekord törölve !!!");
  EXPECT_EQ(h.Messages()[3].caption, u"Kiadó adatbázis adatainak törlése:");
}

// Emptying has to reopen the table on the way out through an error too, so that the program can go
// on with the rows it still has.
TEST_F(EmptyingTest, ATableThatCannotBeEmptiedIsOpenAgainWhenTheErrorIsShown) {
  folder.Seed(u"SZA_torzs", {{{u"SZALL", u"Egy"}}});
  Start();
  // Another program holds the table locked: it cannot be emptied.
  TQdbDatabase other(nullptr);
  other.SetDatabaseName(u"OtherProgram");
  other.SetLocation(folder.path16());
  TQdbTable held(nullptr);
  held.SetDatabaseName(u"OtherProgram");
  held.SetTableName(u"SZA_torzs");
  held.Open();
  // The lock is taken through a second database component, so that the engine treats it as held by
  // another user. It is in force until the table object goes at the end of the test.
  held.LockTable(tltWriteLock);
  // With a timeout of 0 the engine is not to wait for the lock to be released, so the attempt ends
  // in an error at once.
  Module().QdbDatabase1.LockingTimeout = 0;
  // The engine's lock retries sleep on a clock that does not wait.
  testing_support::ManualClock clock;
  os::ScopedTimeSource time(clock);
  FormHarness h;
  // The first answer is for the question, the second for the error box, which takes the place of
  // the report that the rows are gone.
  h.AnswerMessage(IDYES);
  h.AnswerMessage(IDOK);
  FormHarness::ClickMenuItem(Main(), u"sszesadattrlse3");
  ASSERT_EQ(h.Messages().size(), 2u);
  EXPECT_EQ(h.Messages()[1].flags, MB_OK | MB_ICONSTOP);  // the standard error box
  EXPECT_TRUE(Module().tbl_Szall_torzs.Active());
  // The seeded row is still there: the failed attempt has removed nothing.
  EXPECT_EQ(Module().tbl_Szall_torzs.RecordCount(), 1);
}

// Goes through the command twice in one program run, first without a book and then with one. The
// message indexes run on: 0 is the empty message, 1 the question and 2 the closing report.
TEST_F(EmptyingTest, BooksAreEmptiedWithTheirFilesOrSaidToBeEmpty) {
  Start();
  FormHarness h;
  h.AnswerMessage(IDOK);
  FormHarness::ClickMenuItem(Main(), u"sszesadattrlse4");
  ASSERT_EQ(h.Messages().size(), 1u);
  EXPECT_EQ(h.Messages()[0].text, u"Üres a könyv adatbázis !!!");
  EXPECT_EQ(h.Messages()[0].caption, u"Könyv adatbázis adatainak törlése:");

  // The values go to the columns by position, so the three empty ones leave the first three
  // columns null and "Egy" lands in the fourth.
  Module().tbl_K_data.AppendRecord({Variant(), Variant(), Variant(), Variant(u"Egy")});
  // A file entry is stored as well, to show that emptying the books takes K_All along, although
  // the question counts just the books.
  Module().tbl_K_All.Append();
  Module().tbl_K_All.FieldByName(u"FNEV")->SetAsString(u"a.pdf");
  Module().tbl_K_All.Post();
  h.AnswerMessage(IDYES);
  h.AnswerMessage(IDOK);
  FormHarness::ClickMenuItem(Main(), u"sszesadattrlse4");
  EXPECT_EQ(h.Messages()[1].text,
            u"A könyv adatbázisban 1 rekord van.  Biztosan törli az összes adatot (a törlés nem visszaállítható)?");
  EXPECT_EQ(h.Messages()[2].text, u"Összes rekord törölve !!!");
  EXPECT_EQ(Module().tbl_K_data.RecordCount(), 0);
  // A fresh component over K_All counts the rows on disk, free of whatever filter or link the
  // module's own component may carry.
  TQdbTable files(nullptr);
  files.SetDatabaseName(u"QdbDatabase1");
  files.SetTableName(u"K_All");
  files.Open();
  EXPECT_EQ(files.RecordCount(), 0);
}

// The command has to look past the filters to count and empty the invoice tables, then put the
// switches back as they were. Both answers are tried, No first, as the rows must still be there
// for the Yes.
TEST_F(EmptyingTest, InvoiceFilterSwitchesComeBackOnYesAndNo) {
  folder.Seed(u"Szamla", {{{u"SZALL", u"A"}, {u"SZLASZ", u"1"}}, {{u"SZALL", u"B"}, {u"SZLASZ", u"2"}}});
  folder.Seed(u"Szamla_Tet", {{{u"SZALL", u"A"}, {u"SZLASZ", u"1"}}});
  Start();
  TDataModule1& dm = Module();
  // Two invoices are stored and this filter lets one through, so the number 2 in the question can
  // come only from the unfiltered table.
  dm.tbl_SZLA.SetFilter(u"SZALL='A'");
  dm.tbl_SZLA.SetFiltered(true);
  // Here the filter text is set but the switch stays off. Afterwards the switch must still be off
  // and the text still there, which shows that the two are kept apart.
  dm.tbl_SZLA_Tet_Ktars.SetFilter(u"TETSZ=1");
  FormHarness h;
  h.AnswerMessage(IDNO);
  FormHarness::ClickMenuItem(Main(), u"sszesadattrlse5");
  ASSERT_EQ(h.Messages().size(), 1u);
  // The counts are of the unfiltered tables.
  EXPECT_EQ(h.Messages()[0].text,
            u"Számlák száma: 2. Számla tételek száma: 1. Számla tételekhez társított könyvek száma: 0.  "
            u"Biztosan törli a számla adatokat (a törlés nem visszaállítható) ?");
  EXPECT_EQ(h.Messages()[0].caption, u"Számla adatok törlése:");
  EXPECT_TRUE(dm.tbl_SZLA.Filtered());
  EXPECT_FALSE(dm.tbl_SZLA_Tet.Filtered());
  EXPECT_FALSE(dm.tbl_SZLA_Tet_Ktars.Filtered());
  // One of two invoices is visible again: the filter is really in force and not just reported as
  // on.
  EXPECT_EQ(dm.tbl_SZLA.RecordCount(), 1);
  h.AnswerMessage(IDYES);
  h.AnswerMessage(IDOK);
  FormHarness::ClickMenuItem(Main(), u"sszesadattrlse5");
  // Index 0 is the question answered No, 1 the question answered Yes and 2 this report.
  EXPECT_EQ(h.Messages()[2].text, u"Összes számla adat törölve !!!");
  EXPECT_TRUE(dm.tbl_SZLA.Filtered());
  EXPECT_EQ(dm.tbl_SZLA.Filter(), u"SZALL='A'");
  EXPECT_EQ(dm.tbl_SZLA_Tet_Ktars.Filter(), u"TETSZ=1");
  for (TQdbTable* table : {&dm.tbl_SZLA, &dm.tbl_SZLA_Tet, &dm.tbl_SZLA_Tet_Ktars}) {
    // The filters are switched off before counting, because a filter could also produce a count of
    // 0 by hiding rows that were left behind.
    table->SetFiltered(false);
    EXPECT_EQ(table->RecordCount(), 0);
  }
}

// Separates the two ways to end the program, the menu command and the close box. They share the
// question but leave the tables and the status bar in different states.
class ExitTest : public MainWindowTest {};

TEST_F(ExitTest, TheMenuAsksOnceAndEndsTheProgramOnYes) {
  Start();
  // No comes first, because after a Yes the program counts as terminated and the No could not be
  // checked any more. The harness inside the loop starts its message list anew, so one message is
  // expected in both passes.
  for (int answer : {IDNO, IDYES}) {
    FormHarness h;
    h.AnswerMessage(answer);
    FormHarness::ClickMenuItem(Main(), u"Programvge1");
    ASSERT_EQ(h.Messages().size(), 1u);
    EXPECT_EQ(h.Messages()[0].text, u"Biztosan be kívánja fejezni a program használatát ?");
    EXPECT_EQ(h.Messages()[0].caption, u"Program vége:");
    EXPECT_EQ(h.Messages()[0].flags & 0xF, MB_YESNO);
    EXPECT_EQ(Application->Terminated(), answer == IDYES);
    // The status bar stays empty here after both answers; the closing text belongs to the close
    // box, as the next test shows.
    EXPECT_EQ(Main().StatusBar1.SimpleText(), u"");
    // The menu's exit does not close the tables (the data module does at the end).
    EXPECT_TRUE(Module().tbl_K_data.Active());
  }
}

// The same window is closed twice, with No and then with Yes. The No must undo nothing and change
// nothing: the window is visible, the status bar empty and the tables are open.
TEST_F(ExitTest, TheCloseBoxAsksAndNoKeepsEverythingOpen) {
  Start();
  FormHarness h;
  h.AnswerMessage(IDNO);
  Main().Close();
  EXPECT_FALSE(Application->Terminated());
  EXPECT_TRUE(Main().Visible());
  EXPECT_EQ(Main().StatusBar1.SimpleText(), u"");
  for (TQdbTable* table : Module().Tables()) EXPECT_TRUE(table->Active());
  // The harness is the one from above, so this answer is used up by the second question.
  h.AnswerMessage(IDYES);
  Main().Close();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Main().StatusBar1.SimpleText(), u"Program használatának befejezése !");
  // After a Yes through the close box the tables are closed straight away, unlike after the menu's
  // exit command, which leaves them open.
  for (TQdbTable* table : Module().Tables()) EXPECT_FALSE(table->Active());
}

}  // namespace
