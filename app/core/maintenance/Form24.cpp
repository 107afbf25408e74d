/*
 * Supplies the repair run with its list of steps and its one operation, RepairTable, which the
 * base class reaches through RunStep once the table is open. The index lists are empty because
 * RunStep does not look at the step.
 */
#include "app/core/maintenance/Form24.h"

TForm24* Form24 = nullptr;

#include <array>

#include "components/QdbTable.h"

namespace {

// The first 12 rows name the same tables as the re-index list, in the same order. The article
// follows the spoken number: "1." (első) and "5." (ötödik) begin with a vowel and take "az".
constexpr std::array<TMaintenanceStep, 21> kSteps{{
    {u"Típus törzs", u"a", u"T_torzs", {}},
    {u"Kategória törzs", u"a", u"K_torzs", {}},
    {u"Szerző törzs", u"a", u"SZ_torzs", {}},
    {u"Kiadó törzs", u"a", u"KA_torzs", {}},
    {u"Szállító törzs", u"a", u"SZA_torzs", {}},
    {u"Könyv adattábla", u"a", u"K_data", {}},
    {u"Könyv állomány adattábla", u"a", u"K_All", {}},
    {u"Címtár adattábla", u"a", u"Cimtar", {}},
    {u"Irányítószám adattábla", u"az", u"Irsz", {}},
    {u"Számla adattábla", u"a", u"Szamla", {}},
    {u"Számla tétel adattábla", u"a", u"Szamla_Tet", {}},
    {u"Számla tétel 2 adattábla", u"a", u"Szamla_Tet_Ktars", {}},
    {u"1. segéd adattábla", u"az", u"SZ_tmp", {}},
    {u"2. segéd adattábla", u"a", u"K_data_tmp", {}},
    {u"3. segéd adattábla", u"a", u"KA_tmp", {}},
    {u"4. segéd adattábla", u"a", u"Cimtar_Tmp", {}},
    {u"5. segéd adattábla", u"az", u"Stat_tmp", {}},
    {u"6. segéd adattábla", u"a", u"SZA_tmp", {}},
    {u"7. segéd adattábla", u"a", u"Szamla_Tet_Tmp", {}},
    {u"8. segéd adattábla", u"a", u"Szamla_Tet_Ktars_Tmp", {}},
    {u"9. segéd adattábla", u"a", u"K_All_tmp", {}},
}};

}  // namespace

TForm24::TForm24() : TMaintenanceWindow(u"Adatállományok helyreállítása:", u"helyreállítása", kSteps) {}

void TForm24::RunStep(const TMaintenanceStep&, TQdbTable& table) { table.RepairTable(); }
