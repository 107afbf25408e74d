#pragma once
// The catalogue's table operations, one object per catalogue, installed into it
// (TQdbCatalog::SetTableOperations) by the session that owns both: creating, restructuring,
// copying, deleting, renaming, checking and backing up tables, the system tables of a managed
// database and the catalogue views of an unmanaged one. Each concern is a unit of its own,
// reached here.
#include <memory>

#include "engine/catalog/database/QdbCatalogTable.h"
#include "engine/catalog/systemtables/QdbCatalogViews.h"
#include "engine/catalog/systemtables/QdbSystemTables.h"
#include "engine/catalog/tables/QdbDatabaseTools.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/catalog/tables/QdbTableMaintenance.h"
#include "engine/catalog/tables/QdbTableRestructure.h"

class TQdbCatalog;

class TQdbCatalogOperations final : public IQdbCatalogTableOperations {
public:
  explicit TQdbCatalogOperations(TQdbCatalog& Catalog);

  TQdbTableCreator& Creator() { return FCreator; }
  TQdbTableMaintenance& Maintenance() { return FMaintenance; }
  TQdbTableRestructure& Restructure() { return FRestructure; }
  TQdbDatabaseTools& Tools() { return FTools; }
  TQdbSystemTables& SystemTables() { return FSystemTables; }
  TQdbCatalogViews& Views() { return FViews; }

  // ----- IQdbCatalogTableOperations -----
  TQdbEngineResult DeleteTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode, bool Remove) override;
  TQdbEngineResult RecordTableInSystemTables(TQdbRltnIdx RltnIdx) override;
  std::vector<std::u16string> GetTableNames() override;
  bool IsCatalogView(const std::u16string& Name) override;
  TQdbEngineResult OpenCatalogView(const std::u16string& Name) override;

private:
  TQdbSystemTables FSystemTables;
  TQdbTableCreator FCreator;
  TQdbTableMaintenance FMaintenance;
  TQdbCatalogViews FViews;
  TQdbTableRestructure FRestructure;
  TQdbDatabaseTools FTools;
};
