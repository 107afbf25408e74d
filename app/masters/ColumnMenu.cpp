/*
 * Fills a grid and its popup menu from one list, so that each column gets a ticked menu entry that
 * shows or hides it.
 */
#include "app/masters/ColumnMenu.h"

#include "app/masters/InvoiceRecords.h"

void BuildColumnMenu(TDBGrid& grid, TPopupMenu& menu, const std::vector<ColumnMenuItem>& items,
                     std::vector<std::unique_ptr<TMenuItem>>& owned) {
  int separators = 0;
  for (const ColumnMenuItem& item : items) {
    // An empty name marks a separator, numbered from 1: in a menu named "M" they become "MN1",
    // "MN2".
    if (item.name.empty()) {
      owned.push_back(std::make_unique<TMenuItem>(menu, menu.Name() + u"N" + invoices::Decimal(++separators), u"-"));
      continue;
    }
    TColumn& column = grid.AddColumn(std::u16string(item.field), std::u16string(item.title));
    if (item.centred) column.SetAlignment(TAlignment::taCenter);
    // The handler below keeps a pointer to this entry and a reference to the column, so both must
    // outlive the last click.
    auto menuItem = std::make_unique<TMenuItem>(menu, item.name, item.caption);
    menuItem->SetAutoCheck(true);
    menuItem->SetChecked(true);
    // The click has toggled the tick already: the column follows it.
    menuItem->OnClick = [clicked = menuItem.get(), &column](TObject*) { column.SetVisible(clicked->Checked()); };
    owned.push_back(std::move(menuItem));
  }
}
