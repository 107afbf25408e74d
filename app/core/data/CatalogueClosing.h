#pragma once
// Closing the catalogue for work on its files (backup, restore) and opening it again. The
// tables close in this order, each with its filter text cleared and filtering switched off,
// then the database connection, which ends the engine session and lets go of every table
// file; reopening opens the connection and then the tables in the same order:
//   T_torzs, K_torzs, SZ_torzs, KA_torzs, K_data, K_data_tmp, KA_tmp, Cimtar, Cimtar_Tmp,
//   Stat_tmp, Irsz, SZ_tmp, Szamla, Szamla_Tet, Szamla_Tet_Tmp, Szamla_Tet_Ktars,
//   Szamla_Tet_Ktars_Tmp, K_All, K_All_tmp, SZA_torzs, SZA_tmp
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/data/DataModule1.h"

// The data module's table component of that table (case-insensitive); raises
// EInvalidOperation when there is none.
TQdbTable& CatalogueTable(TDataModule1& module, std::u16string_view tableName);

// What a failure of a table means to the user, in Hungarian: which table and which file, and
// whether the file is damaged, then the engine's own text on a line of its own.
std::u16string TableFailureText(const TQdbTable& table, const std::exception& failure);
// Opens every closed table of the list, each whatever became of the ones before it, so a
// damaged table leaves the others working. A table under another collation than the
// catalogue's is converted to it (re-created with its rows). Answers the failures' texts, a blank line between
// them ("" when every table opened).
std::u16string OpenTables(std::span<TQdbTable* const> tables);

void CloseCatalogue(TDataModule1& module);
// Opens the connection and every table; tables that do not open leave the others open and
// raise one EDatabaseError with their texts.
void ReopenCatalogue(TDataModule1& module);

// The folder the catalogue is opened in: where its files, the backup log and the update
// information live.
std::u16string DatabaseFolder(const TDataModule1& module);

// Runs `work` with the catalogue closed and the hourglass cursor, then reopens the catalogue
// and resets the cursor however the work ended; an exception of the work is passed on after
// that (a failure to reopen takes its place). A close that fails (a full disk: the table files
// may lack changes that wait in the database's journal) runs no work on them; its failure is
// passed on the same way.
void WithCatalogueClosed(TDataModule1& module, const std::function<void()>& work);
