#pragma once
// The catalogue's view of a base table, and the factory the catalogue makes tables with for
// real table files.
#include <memory>

#include "engine/catalog/database/QdbCatalogTable.h"

class TQdbPageManager;

// A base table owned for the catalogue: each operation passes on to the table's operation of
// the same name.
class TQdbCatalogBaseTable final : public IQdbCatalogTable {
public:
  explicit TQdbCatalogBaseTable(std::unique_ptr<TQdbBaseTable> Table);
  ~TQdbCatalogBaseTable() override;

  TQdbRelation& Relation() override;
  TQdbBaseTable* BaseTable() override { return FTable.get(); }
  void SetFileName(const std::u16string& FileName, bool Found) override;
  void SetKey(const std::u16string& Key) override;
  std::u16string GetKey() override;
  TQdbEncryptionMethod GetEncryptionMethod() override;
  void CheckUnlock(uint32_t Ticks) override;
  TQdbEngineResult CommitModifications() override;
  TQdbEngineResult UndoModifications() override;
  bool InTransaction() const override;

private:
  std::unique_ptr<TQdbBaseTable> FTable;
};

// New base tables of a session, paging through PageManager.
class TQdbBaseTableFactory final : public IQdbTableFactory {
public:
  explicit TQdbBaseTableFactory(TQdbPageManager& PageManager) : FPageManager(PageManager) {}
  std::unique_ptr<IQdbCatalogTable> CreateTable(TQdbServices& Services) override;

private:
  TQdbPageManager& FPageManager;
};
