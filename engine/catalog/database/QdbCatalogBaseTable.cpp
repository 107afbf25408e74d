/*
 * Adapts the storage engine's table to the interface the catalogue works through: the factory
 * builds a table and hands it to a wrapper, which forwards calls and adds a decision of its own
 * only in InTransaction.
 */
#include "engine/catalog/database/QdbCatalogBaseTable.h"

#include "engine/storage/tables/QdbBaseTable.h"

// Takes sole ownership; Table must not be null, since the forwarding methods dereference it
// unchecked.
TQdbCatalogBaseTable::TQdbCatalogBaseTable(std::unique_ptr<TQdbBaseTable> Table) : FTable(std::move(Table)) {}

// Defined here because unique_ptr can delete only a complete type, which QdbBaseTable.h supplies.
TQdbCatalogBaseTable::~TQdbCatalogBaseTable() = default;

TQdbRelation& TQdbCatalogBaseTable::Relation() { return *FTable; }

void TQdbCatalogBaseTable::SetFileName(const std::u16string& FileName, bool Found) {
  FTable->SetFileName(FileName, Found);
}

void TQdbCatalogBaseTable::SetKey(const std::u16string& Key) { FTable->SetKey(Key); }

std::u16string TQdbCatalogBaseTable::GetKey() { return FTable->Key(); }

TQdbEncryptionMethod TQdbCatalogBaseTable::GetEncryptionMethod() { return FTable->GetEncryptionMethod(); }

void TQdbCatalogBaseTable::CheckUnlock(uint32_t Ticks) { FTable->CheckUnlock(Ticks); }

TQdbEngineResult TQdbCatalogBaseTable::CommitModifications() { return FTable->CommitModifications(); }

TQdbEngineResult TQdbCatalogBaseTable::UndoModifications() { return FTable->UndoModifications(); }

// A log whose undo waits (a commit that failed, a dead session's) is no running transaction's.
bool TQdbCatalogBaseTable::InTransaction() const { return FTable->RedoLog() && !FTable->UndoPending(); }

std::unique_ptr<IQdbCatalogTable> TQdbBaseTableFactory::CreateTable(TQdbServices& Services) {
  // The factory holds the page manager by reference, so it must outlive the factory.
  return std::make_unique<TQdbCatalogBaseTable>(std::make_unique<TQdbBaseTable>(&Services, FPageManager));
}
