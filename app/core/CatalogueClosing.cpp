/*
 * Closes the catalogue around a piece of work and opens it again afterwards, whether or not the
 * work succeeded. One list of names drives both closing and reopening, and each name is resolved
 * to a table component of the data module.
 */
#include "app/core/CatalogueClosing.h"

#include <array>
#include <exception>

#include "app/core/Catalogue.h"
#include "platform/rtl/Exceptions.h"
#include "platform/widgets/Forms.h"

namespace {

// Each name must resolve to a component, because CatalogueTable raises on the first that does not
// and leaves the rest of the closing or reopening undone.
constexpr std::array<std::u16string_view, 21> kClosingOrder{
    u"T_torzs",          u"K_torzs",    u"SZ_torzs",        u"KA_torzs",         u"K_data",
    u"K_data_tmp",       u"KA_tmp",     u"Cimtar",          u"Cimtar_Tmp",       u"Stat_tmp",
    u"Irsz",             u"SZ_tmp",     u"Szamla",          u"Szamla_Tet",       u"Szamla_Tet_Tmp",
    u"Szamla_Tet_Ktars", u"Szamla_Tet_Ktars_Tmp", u"K_All", u"K_All_tmp",        u"SZA_torzs",
    u"SZA_tmp"};

}  // namespace

// FindTable first turns the given name into the catalogue's own spelling, which is then compared
// exactly with the components.
TQdbTable& CatalogueTable(TDataModule1& module, std::u16string_view tableName) {
  const catalogue::Table* table = catalogue::FindTable(tableName);
  if (table)
    for (TQdbTable* component : module.Tables())
      if (component->TableName() == table->TableName) return *component;
  throw EInvalidOperation(u"The data module has no table " + std::u16string(tableName));
}

void CloseCatalogue(TDataModule1& module) {
  for (std::u16string_view name : kClosingOrder) {
    TQdbTable& table = CatalogueTable(module, name);
    table.Close();
    table.SetFilter(u"");
    table.SetFiltered(false);
  }
  module.QdbDatabase1.SetConnected(false);
}

void ReopenCatalogue(TDataModule1& module) {
  module.QdbDatabase1.SetConnected(true);
  for (std::u16string_view name : kClosingOrder) CatalogueTable(module, name).Open();
}

std::u16string DatabaseFolder(const TDataModule1& module) { return module.QdbDatabase1.Location(); }

void WithCatalogueClosed(TDataModule1& module, const std::function<void()>& work) {
  Screen->SetCursor(crHourGlass);
  std::exception_ptr failure;
  // Closing is inside the try as well, so a close that fails halfway is still followed by
  // reopening. The exception is kept, not passed on at once, for the same reason.
  try {
    CloseCatalogue(module);
    work();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    ReopenCatalogue(module);
  } catch (...) {
    Screen->SetCursor(crDefault);
    throw;
  }
  Screen->SetCursor(crDefault);
  if (failure) std::rethrow_exception(failure);
}
