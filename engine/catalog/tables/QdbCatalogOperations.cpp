#include "engine/catalog/tables/QdbCatalogOperations.h"

TQdbCatalogOperations::TQdbCatalogOperations(TQdbCatalog& Catalog)
    : FSystemTables(Catalog),
      FCreator(Catalog),
      FMaintenance(Catalog, FSystemTables),
      FViews(Catalog, FCreator, FSystemTables),
      FRestructure(Catalog, FCreator, FMaintenance, FSystemTables),
      FTools(Catalog, FCreator) {}

int16_t TQdbCatalogOperations::DeleteTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode, bool Remove) {
  return int16_t(FMaintenance.DeleteTable(RltnIdx, Mode, {}, Remove).Number());
}

int16_t TQdbCatalogOperations::RecordTableInSystemTables(TQdbRltnIdx RltnIdx) {
  return FSystemTables.RecordTableInSystemTables(RltnIdx);
}

std::vector<std::u16string> TQdbCatalogOperations::GetTableNames() { return FSystemTables.GetTableNames(); }

bool TQdbCatalogOperations::IsCatalogView(const std::u16string& Name) { return FViews.IsCatalogView(Name); }

int16_t TQdbCatalogOperations::OpenCatalogView(const std::u16string& Name) { return FViews.OpenView(Name); }
