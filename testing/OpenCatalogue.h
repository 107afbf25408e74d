#pragma once
// The program's data module over a catalogue folder (testing/CatalogueFolder.h), installed
// as the process's DataModule1 with its 21 tables open, as the main window leaves them.
// Seed the folder before Open. Not part of the product.
#include <memory>

#include "app/core/data/DataModule1.h"
#include "testing/CatalogueFolder.h"

namespace testing_support {

class OpenCatalogue {
public:
  ~OpenCatalogue() {
    if (DataModule1 == module.get()) DataModule1 = nullptr;
  }

  TDataModule1& Open() {
    {
      CurrentFolder here(folder.path());
      module = std::make_unique<TDataModule1>();
    }
    DataModule1 = module.get();
    for (TQdbTable* table : module->Tables()) table->Open();
    return *module;
  }

  // The values of one field over the rows of an open table, in its current order.
  static std::vector<std::u16string> Column(TQdbTable& table, const std::u16string& field) {
    std::vector<std::u16string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
    return values;
  }

  CatalogueFolder folder;
  std::unique_ptr<TDataModule1> module;
};

}  // namespace testing_support
