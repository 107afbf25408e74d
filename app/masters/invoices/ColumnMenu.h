#pragma once
// A grid's column menu: one tick item per column (starting ticked) that shows its column when
// ticked and hides it when not, and separator lines, in the order given. The grid gets the
// columns in that order too.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Menus.h"

struct ColumnMenuItem {
  std::u16string_view name, caption, field, title;  // an empty name: a separator line
  bool centred = false;
};

// Adds the columns (field, title, centred) to the grid, which is made read-only.
void AddGridColumns(TDBGrid& grid, const std::vector<ColumnMenuItem>& columns);
// The ten columns of an invoice item grid (titles "Egységár", "ÁFA").
const std::vector<ColumnMenuItem>& InvoiceItemColumns();

// Adds the columns to the grid and the items to the menu; the menu items are owned by `owned`.
void BuildColumnMenu(TDBGrid& grid, TPopupMenu& menu, const std::vector<ColumnMenuItem>& items,
                     std::vector<std::unique_ptr<TMenuItem>>& owned);
