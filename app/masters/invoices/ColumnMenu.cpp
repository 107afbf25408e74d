/*
 * Fills grids with columns from item lists, either plainly or together with a tick menu that
 * switches their visibility. Each menu item's handler holds on to its own column.
 */
#include "app/masters/invoices/ColumnMenu.h"

#include "app/masters/invoices/InvoiceRecords.h"

void BuildColumnMenu(TDBGrid& grid, TPopupMenu& menu, const std::vector<ColumnMenuItem>& items,
                     std::vector<std::unique_ptr<TMenuItem>>& owned) {
  int separators = 0;
  for (const ColumnMenuItem& item : items) {
    if (item.name.empty()) {
      owned.push_back(std::make_unique<TMenuItem>(menu, menu.Name() + u"N" + invoices::Decimal(++separators), u"-"));
      continue;
    }
    // The click handler keeps this reference, so the grid's column must exist for as long as the
    // menu item can be clicked.
    TColumn& column = grid.AddColumn(std::u16string(item.field), std::u16string(item.title));
    if (item.centred) column.SetAlignment(TAlignment::taCenter);
    auto menuItem = std::make_unique<TMenuItem>(menu, item.name, item.caption);
    menuItem->SetAutoCheck(true);
    menuItem->SetChecked(true);
    // The click has toggled the tick already: the column follows it.
    menuItem->OnClick = [clicked = menuItem.get(), &column](TObject*) { column.SetVisible(clicked->Checked()); };
    // Moving the pointer leaves the item at its address, so the raw pointer captured above stays
    // valid while `owned` keeps the item.
    owned.push_back(std::move(menuItem));
  }
}

void AddGridColumns(TDBGrid& grid, const std::vector<ColumnMenuItem>& columns) {
  for (const ColumnMenuItem& c : columns) {
    TColumn& added = grid.AddColumn(std::u16string(c.field), std::u16string(c.title));
    if (c.centred) added.SetAlignment(TAlignment::taCenter);
  }
  grid.SetReadOnly(true);
}

// Built on the first call and shared afterwards. The names are empty, so BuildColumnMenu would
// take these rows for separators.
const std::vector<ColumnMenuItem>& InvoiceItemColumns() {
  static const std::vector<ColumnMenuItem> columns{
      {{}, {}, u"TETSZ", u"Tétel szám", true}, {{}, {}, u"CIKKSZ", u"Cikkszám"}, {{}, {}, u"MEGNEV", u"Megnevezés"},
      {{}, {}, u"MENNY", u"Mennyiség"},        {{}, {}, u"EGYSAR", u"Egységár"},  {{}, {}, u"NETTAR", u"Nettó ár"},
      {{}, {}, u"AFASZ", u"ÁFA %"},            {{}, {}, u"AFA", u"ÁFA"},          {{}, {}, u"BRAR", u"Bruttó ár"},
      {{}, {}, u"MEGJ", u"Megjegyzés"}};
  return columns;
}
