#pragma once
// Closing the catalogue for work on its files (backup, restore) and opening it again. The
// tables close in this order, each with its filter text cleared and filtering switched off,
// then the database connection, which ends the engine session and lets go of every table
// file; reopening opens the connection and then the tables in the same order:
//   T_torzs, K_torzs, SZ_torzs, KA_torzs, K_data, K_data_tmp, KA_tmp, Cimtar, Cimtar_Tmp,
//   Stat_tmp, Irsz, SZ_tmp, Szamla, Szamla_Tet, Szamla_Tet_Tmp, Szamla_Tet_Ktars,
//   Szamla_Tet_Ktars_Tmp, K_All, K_All_tmp, SZA_torzs, SZA_tmp
#include <functional>
#include <string>
#include <string_view>

#include "app/core/DataModule1.h"

// The data module's table component of that table (case-insensitive); raises
// EInvalidOperation when there is none.
TQdbTable& CatalogueTable(TDataModule1& module, std::u16string_view tableName);

void CloseCatalogue(TDataModule1& module);
void ReopenCatalogue(TDataModule1& module);

// The folder the catalogue is opened in: where its files, the backup log and the update
// information live.
std::u16string DatabaseFolder(const TDataModule1& module);

// Runs `work` with the catalogue closed and the hourglass cursor, then reopens the catalogue
// and resets the cursor however the work ended; an exception of the work is passed on after
// that (a failure to reopen takes its place).
void WithCatalogueClosed(TDataModule1& module, const std::function<void()>& work);
