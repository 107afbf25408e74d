/*
 * Supplies the re-index run with its list of steps and its work on one table; the window, the log
 * and the error count belong to the base class. The base walks kSteps in order, opens each table
 * and then calls RunStep, which rebuilds the listed indexes.
 */
#include "app/core/maintenance/Form23.h"

TForm23* Form23 = nullptr;

#include <array>

#include "components/QdbTable.h"

namespace {

using Names = std::u16string_view[];
// These arrays need static storage: the steps hold spans over them, and the window keeps a span
// over the steps.
constexpr Names kType{u"TIP"}, kCategory{u"KAT"}, kAuthor{u"SZERZ"}, kPublisher{u"KIADO"}, kSupplier{u"SZALL"},
    kBooks{u"CIM",   u"KSZO",    u"TIP",   u"KAT",   u"SZERZ", u"KEV",    u"BAR",   u"AR",
           u"ERT",   u"ALLAPOT", u"KIADO", u"MEDIA", u"MEGT",  u"TARDAT", u"FELVEV"},
    kBookFiles{u"ANEV", u"CIM", u"FN"}, kAddresses{u"NEV"}, kPostalCodes{u"IRSZ", u"TELEP"},
    kInvoices{u"SZLEVSZ", u"RENDSZAM", u"SZLASZ", u"SZALL"},
    kInvoiceItems{u"MEGNEV", u"CIKKSZ", u"TETSZ", u"SZALL", u"SZLASZ"}, kItemBooks{u"TKONYV", u"TETSZ"},
    kStatistics{u"SZ"}, kStagedFiles{u"FNEV"};

// A row short of the stated size would still compile, as a step with empty texts.
constexpr std::array<TMaintenanceStep, 14> kSteps{{
    {u"Típus törzs", u"a", u"T_torzs", kType},
    {u"Kategória törzs", u"a", u"K_torzs", kCategory},
    {u"Szerző törzs", u"a", u"SZ_torzs", kAuthor},
    {u"Kiadó törzs", u"a", u"KA_torzs", kPublisher},
    {u"Szállító törzs", u"a", u"SZA_torzs", kSupplier},
    {u"Könyv adatok", u"a", u"K_data", kBooks},
    {u"Könyv állományok", u"a", u"K_All", kBookFiles},
    {u"Címtár adattábla", u"a", u"Cimtar", kAddresses},
    {u"Irányítószám adattábla", u"az", u"Irsz", kPostalCodes},
    {u"Számla adattábla", u"a", u"Szamla", kInvoices},
    {u"Számla tétel adattábla", u"a", u"Szamla_Tet", kInvoiceItems},
    {u"Számla tétel 2 adattábla", u"a", u"Szamla_Tet_Ktars", kItemBooks},
    {u"Segéd adattábla 1", u"a", u"Stat_tmp", kStatistics},
    {u"Segéd adattábla 2", u"a", u"K_All_tmp", kStagedFiles},
}};

}  // namespace

TForm23::TForm23() : TMaintenanceWindow(u"Adatállományok újraindexelése:", u"újraindexelése", kSteps) {}

// An exception leaves the loop at once: if KSZO, the second of the 15 book indexes, fails, the 13
// after it are not rebuilt.
void TForm23::RunStep(const TMaintenanceStep& step, TQdbTable& table) {
  for (std::u16string_view index : step.indexes) table.UpdateIndex(std::u16string(index));
}
