/*
 * Builds the table units around one catalogue and forwards the catalogue's requests to the unit
 * that does the work, handing each result back unchanged.
 */
#include "engine/catalog/tables/QdbCatalogOperations.h"

// Members are built in the order the class declares them, so a unit passed to another one here
// must be declared ahead of it; otherwise the receiver's constructor would get a reference to an
// object not yet built.
TQdbCatalogOperations::TQdbCatalogOperations(TQdbCatalog& Catalog)
    : FSystemTables(Catalog),
      FCreator(Catalog),
      FMaintenance(Catalog, FSystemTables),
      FViews(Catalog, FCreator, FSystemTables),
      FRestructure(Catalog, FCreator, FMaintenance, FSystemTables),
      FTools(Catalog, FCreator) {}

TQdbEngineResult TQdbCatalogOperations::DeleteTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode, bool Remove) {
  return FMaintenance.DeleteTable(RltnIdx, Mode, {}, Remove);
}

TQdbEngineResult TQdbCatalogOperations::RecordTableInSystemTables(TQdbRltnIdx RltnIdx) {
  return FSystemTables.RecordTableInSystemTables(RltnIdx);
}

std::vector<std::u16string> TQdbCatalogOperations::GetTableNames() { return FSystemTables.GetTableNames(); }

bool TQdbCatalogOperations::IsCatalogView(const std::u16string& Name) { return FViews.IsCatalogView(Name); }

TQdbEngineResult TQdbCatalogOperations::OpenCatalogView(const std::u16string& Name) { return FViews.OpenView(Name); }
