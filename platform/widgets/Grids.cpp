/*
 * Shows a table of texts in a QTableWidget and turns the (column, row) order of its callers into
 * Qt's (row, column). Setting the size, the fixed counts or a cell's text ends in ApplyFixed,
 * which walks the whole table, makes missing items and renews their flags and background. While
 * the grid writes to its own items filling_ is raised, so that the itemChanged handler passes just
 * the user's edits on to OnSetEditText.
 */
#include "platform/widgets/Grids.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include "platform/widgets/WidgetsPrivate.h"

namespace {
// The cast is unchecked: it relies on the constructor handing a QTableWidget to the base class.
QTableWidget* Table(const TStringGrid* grid) { return static_cast<QTableWidget*>(grid->Widget()); }

// With 3 columns the valid indexes are 0 to 2, so column 3 throws.
void CheckCell(const QTableWidget* table, int col, int row) {
  if (col < 0 || row < 0 || col >= table->columnCount() || row >= table->rowCount())
    throw EListError(u"Grid index out of range");
}
}  // namespace

TStringGrid::TStringGrid(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new QTableWidget(5, 5), true) {
  QTableWidget* table = Table(this);
  table->resize(320, 120);
  table->horizontalHeader()->hide();
  table->verticalHeader()->hide();
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setTabKeyNavigation(false);
  // A Qt table gets its mouse events on the viewport, not on the table widget itself.
  RouteEvents(table->viewport());
  // Qt emits itemChanged for flags and background too, not just for text.
  QObject::connect(table, &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
    if (filling_ || !OnSetEditText) return;
    const std::u16string value = FromQString(item->text());
    CallGuarded([&] { OnSetEditText(this, item->column(), item->row(), value); });
  });
  SetDefaultColWidth(defaultColWidth_);
  SetDefaultRowHeight(defaultRowHeight_);
  SetOptions(options_);
}

int TStringGrid::ColCount() const { return Table(this)->columnCount(); }
int TStringGrid::RowCount() const { return Table(this)->rowCount(); }

// The default width is applied again so that added columns get it; this also overwrites widths
// given by SetColWidths, which therefore has to be called afterwards.
void TStringGrid::SetColCount(int value) {
  Table(this)->setColumnCount(std::max(value, 1));
  SetDefaultColWidth(defaultColWidth_);
  ApplyFixed();
}

void TStringGrid::SetRowCount(int value) {
  Table(this)->setRowCount(std::max(value, 1));
  SetDefaultRowHeight(defaultRowHeight_);
  ApplyFixed();
}

// A count above the number of columns is kept and simply makes each present column fixed.
void TStringGrid::SetFixedCols(int value) {
  fixedCols_ = std::max(value, 0);
  ApplyFixed();
}

void TStringGrid::SetFixedRows(int value) {
  fixedRows_ = std::max(value, 0);
  ApplyFixed();
}

void TStringGrid::SetOptions(TGridOptions value) {
  options_ = value;
  QTableWidget* table = Table(this);
  // Qt has one switch for both directions, so goVertLine alone already shows the horizontal lines
  // too.
  table->setShowGrid((value & (goVertLine | goHorzLine)) != 0);
  table->setEditTriggers((value & goEditing) ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior((value & goRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TStringGrid::SetDefaultColWidth(int value) {
  defaultColWidth_ = value;
  QTableWidget* table = Table(this);
  for (int c = 0; c < table->columnCount(); ++c) table->setColumnWidth(c, value);
}

void TStringGrid::SetDefaultRowHeight(int value) {
  defaultRowHeight_ = value;
  QTableWidget* table = Table(this);
  for (int r = 0; r < table->rowCount(); ++r) table->setRowHeight(r, value);
}

int TStringGrid::ColWidths(int col) const { return Table(this)->columnWidth(col); }
void TStringGrid::SetColWidths(int col, int width) { Table(this)->setColumnWidth(col, width); }

std::u16string TStringGrid::Cells(int col, int row) const {
  const QTableWidget* table = Table(this);
  CheckCell(table, col, row);
  // A cell that has no item yet reads as an empty text.
  const QTableWidgetItem* item = table->item(row, col);
  return item != nullptr ? FromQString(item->text()) : std::u16string();
}

void TStringGrid::SetCells(int col, int row, std::u16string_view text) {
  QTableWidget* table = Table(this);
  CheckCell(table, col, row);
  filling_ = true;
  QTableWidgetItem* item = table->item(row, col);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    table->setItem(row, col, item);
  }
  item->setText(ToQString(text));
  filling_ = false;
  // Called after filling_ is lowered, since ApplyFixed raises and lowers the flag itself.
  ApplyFixed();
}

// Qt answers -1 when there is no current cell.
int TStringGrid::Col() const { return Table(this)->currentColumn(); }
int TStringGrid::Row() const { return Table(this)->currentRow(); }

void TStringGrid::SetCell(int col, int row) {
  QTableWidget* table = Table(this);
  CheckCell(table, col, row);
  table->setCurrentCell(row, col);
}

void TStringGrid::ApplyFixed() {
  // Fixed cells are titles: button-face background and never edited.
  QTableWidget* table = Table(this);
  filling_ = true;
  const QBrush face = QApplication::palette().brush(QPalette::Button);
  for (int r = 0; r < table->rowCount(); ++r)
    for (int c = 0; c < table->columnCount(); ++c) {
      // With fixedRows_ 1 and fixedCols_ 0 just row 0 is fixed.
      const bool fixed = r < fixedRows_ || c < fixedCols_;
      QTableWidgetItem* item = table->item(r, c);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setItem(r, c, item);
      }
      item->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
      item->setBackground(fixed ? face : QBrush());
    }
  filling_ = false;
}
