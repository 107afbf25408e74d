#pragma once
// The setting of the book windows' tests: a catalogue folder (empty until seeded), the data
// module over it as the main window leaves it (every table open, the global DataModule1 set)
// and the window harness. Not part of the product.
#include <memory>
#include <string>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "testing/CatalogueFolder.h"
#include "testing/qt/FormHarness.h"

namespace testing_support {

class BookWindowFixture {
public:
  BookWindowFixture() = default;
  ~BookWindowFixture() { CloseModule(); }
  BookWindowFixture(const BookWindowFixture&) = delete;
  BookWindowFixture& operator=(const BookWindowFixture&) = delete;

  // Opens the data module over the folder (after seeding it).
  TDataModule1& OpenModule() {
    CurrentFolder here(folder.path());
    module_ = std::make_unique<TDataModule1>();
    DataModule1 = module_.get();
    for (TQdbTable* table : module_->Tables()) table->Open();
    return *module_;
  }
  void CloseModule() {
    if (DataModule1 == module_.get()) DataModule1 = nullptr;
    module_.reset();
  }
  TDataModule1& Module() { return *module_; }

  // The values of a field over the table's visible rows, from the first.
  static std::vector<std::u16string> Column(TDataSet& table, const std::u16string& field) {
    std::vector<std::u16string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
    return values;
  }

  CatalogueFolder folder;
  FormHarness harness;

private:
  std::unique_ptr<TDataModule1> module_;
};

}  // namespace testing_support
