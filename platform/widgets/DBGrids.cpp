#include "platform/widgets/DBGrids.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QWheelEvent>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/WidgetsPrivate.h"

class GridLink : public TDataLink {
public:
  explicit GridLink(TDBGrid* grid) : grid_(grid) { VisualControl = true; }

protected:
  void ActiveChanged() override { grid_->LayoutChanged(); }
  void LayoutChanged() override { grid_->LayoutChanged(); }
  // Opening, a new filter or order, a refresh, a post or a delete come here: the record
  // count may have changed. A move comes through DataSetScrolled and keeps it.
  void DataSetChanged() override {
    grid_->countRecords_ = true;
    grid_->Refill();
  }
  void DataSetScrolled(int) override { grid_->Refill(); }
  void RecordChanged(TField*) override { grid_->Refill(); }
  void EditingChanged() override { grid_->Refill(); }
  void UpdateData() override { grid_->UpdateData(); }

private:
  TDBGrid* grid_;
};

// The cell editor: a line edit whose every change the grid keeps; the grid writes the text
// into the field itself (UpdateData), never into the table's item. Left and Right move the
// caret inside the text; at its edge they close the editor, its text written, and move to
// the neighbouring column (the arrows never carry one cell's text into another).
class GridCellDelegate : public QStyledItemDelegate {
public:
  GridCellDelegate(TDBGrid* grid, QObject* owner) : QStyledItemDelegate(owner), grid_(grid) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
      QObject::connect(line, &QLineEdit::textEdited, [grid = grid_](const QString& text) {
        CallGuarded([grid, &text] { grid->CellTextEdited(FromQString(text)); });
      });
    return editor;
  }
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {
    CallGuarded([grid = grid_] { grid->UpdateData(); });
  }

protected:
  // Enter closes the editor at once, its text written (Qt would do it later).
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor != nullptr && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
        return true;
      }
      if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && key->modifiers() == Qt::NoModifier) {
        auto* line = qobject_cast<QLineEdit*>(editor);
        const bool right = key->key() == Qt::Key_Right;
        if (line != nullptr && !line->hasSelectedText() &&
            line->cursorPosition() == (right ? line->text().size() : 0)) {
          emit commitData(editor);
          emit closeEditor(editor, QAbstractItemDelegate::NoHint);
          CallGuarded([grid = grid_, right] { grid->SetCurrentColumn(grid->CurrentColumn() + (right ? 1 : -1)); });
          return true;
        }
      }
      // Ctrl+Delete is the grid's, also while a cell is edited; the edited text goes.
      if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        CallGuarded([grid = grid_] { grid->DeleteRecord(); });
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

private:
  TDBGrid* grid_;
};

// The table widget: the arrow and page keys and the mouse wheel move the data set, so the
// grid can show a window of a table of any size. Its vertical scroll bar belongs to the
// grid: the rows never scroll up or down (they are the data set's window and all in view),
// and the bar keeps the range and position the grid gives it from the data set.
class GridTable : public QTableWidget {
public:
  explicit GridTable(TDBGrid* grid) : grid_(grid) {}
  bool EditorOpen() const { return state() == EditingState; }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
      CallGuarded([this] { grid_->DeleteRecord(); });
      return;
    }
    switch (event->key()) {
      case Qt::Key_Down: CallGuarded([this] { grid_->KeyDown(); }); return;
      case Qt::Key_Insert: CallGuarded([this] { grid_->KeyInsert(); }); return;
      case Qt::Key_Escape:
        // With nothing to cancel Escape goes on to the window (its cancel button).
        if (!grid_->Editing()) {
          event->ignore();
          return;
        }
        CallGuarded([this] { grid_->CancelEdit(); });
        return;
      case Qt::Key_Up: CallGuarded([this] { grid_->MoveBy(-1); }); return;
      case Qt::Key_PageDown: CallGuarded([this] { grid_->MoveBy(std::max(1, rowCount())); }); return;
      case Qt::Key_PageUp: CallGuarded([this] { grid_->MoveBy(-std::max(1, rowCount())); }); return;
      default: QTableWidget::keyPressEvent(event);
    }
  }
  // A typed key, a double click or F2 open the current cell's editor once the data set is
  // in edit; a refused edit (an error box) opens none.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    if (state() == EditingState || (editTriggers() & trigger) == 0) return QTableWidget::edit(index, trigger, event);
    if (!grid_->CanEditCell(index.column())) return false;
    bool editing = false;
    CallGuarded([&] {
      grid_->BeginCellEdit(index.column());
      editing = true;
    });
    return editing && QTableWidget::edit(model()->index(currentRow(), index.column()), trigger, event);
  }
  // Escape in the cell editor cancels the record, as Escape on the grid does.
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    QTableWidget::closeEditor(editor, hint);
    // Text not written by now (the editor was closed without it) belongs to no field.
    grid_->editModified_ = false;
    if (hint == QAbstractItemDelegate::RevertModelCache) CallGuarded([this] { grid_->CancelEdit(); });
  }
  void resizeEvent(QResizeEvent* event) override {
    QTableWidget::resizeEvent(event);
    CallGuarded([this] { grid_->Refill(); });
  }
  // One record per notch of the wheel; a horizontal wheel scrolls the columns.
  void wheelEvent(QWheelEvent* event) override {
    if (event->angleDelta().y() == 0) {
      QTableWidget::wheelEvent(event);
      return;
    }
    wheelDelta_ += event->angleDelta().y();
    const int notches = wheelDelta_ / QWheelEvent::DefaultDeltasPerStep;
    wheelDelta_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0) CallGuarded([this, notches] { grid_->MoveBy(-notches); });
    event->accept();
  }
  void updateGeometries() override {
    {
      const QSignalBlocker block(verticalScrollBar());
      QTableWidget::updateGeometries();
    }
    grid_->ApplyScrollBar();
  }
  void scrollContentsBy(int dx, int) override { QTableWidget::scrollContentsBy(dx, 0); }
  void scrollTo(const QModelIndex& index, ScrollHint hint) override {
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker block(bar);
    const int value = bar->value();
    QTableWidget::scrollTo(index, hint);
    bar->setValue(value);
  }

private:
  TDBGrid* grid_;
  int wheelDelta_ = 0;  // the part of a notch turned so far (high-resolution wheels)
};

namespace {
QTableWidget* Table(const TDBGrid* grid) { return static_cast<QTableWidget*>(grid->Widget()); }
constexpr int kRowHeight = 18;
constexpr int kIndicatorWidth = 14;

// Puts a text into a cell, reusing the cell's item: an unchanged cell costs no new item and
// no repaint, so moving by one row touches only the cells that show other texts.
void SetCell(QTableWidget& table, int row, int column, const QString& text, Qt::Alignment alignment) {
  QTableWidgetItem* item = table.item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    table.setItem(row, column, item);
  }
  if (item->text() != text) item->setText(text);
  if (item->textAlignment() != static_cast<int>(alignment)) item->setTextAlignment(alignment);
}

Qt::Alignment CellAlignment(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::taCenter: return Qt::AlignCenter;
    case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}
}  // namespace

// ---- TColumn ---------------------------------------------------------------------------

void TColumn::SetFieldName(std::u16string value) {
  fieldName_ = std::move(value);
  grid_->LayoutChanged();
}

std::u16string TColumn::Title() const {
  if (!title_.empty()) return title_;
  TField* field = Field();
  return field != nullptr ? field->DisplayName() : fieldName_;
}

void TColumn::SetTitle(std::u16string value) {
  title_ = std::move(value);
  grid_->LayoutChanged();
}

int TColumn::Width() const {
  if (width_ >= 0) return width_;
  TField* field = Field();
  const int chars = field != nullptr ? std::max(field->DisplayWidth(), static_cast<int>(Title().size())) : 10;
  return std::min(chars, 40) * 7 + 6;
}

void TColumn::SetWidth(int value) {
  width_ = value;
  grid_->LayoutChanged();
}

void TColumn::SetVisible(bool value) {
  visible_ = value;
  grid_->LayoutChanged();
}

void TColumn::SetAlignment(TAlignment value) {
  alignment_ = value;
  grid_->Refill();
}

TField* TColumn::Field() const {
  TDataSource* source = grid_->DataSource();
  TDataSet* ds = source != nullptr ? source->DataSet() : nullptr;
  return ds != nullptr && ds->Active() ? ds->FindField(fieldName_) : nullptr;
}

// ---- TDBGrid ---------------------------------------------------------------------------

TDBGrid::TDBGrid(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new GridTable(this), true), link_(std::make_unique<GridLink>(this)) {
  QTableWidget* table = Table(this);
  table->resize(320, 120);
  // The vertical header is the indicator column.
  table->verticalHeader()->setFixedWidth(kIndicatorWidth);
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(kRowHeight);
  table->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  // The current cell is marked, not the whole row: the row has its indicator, and the cell
  // is where typing goes.
  table->setSelectionBehavior(QAbstractItemView::SelectItems);
  table->setTabKeyNavigation(false);
  table->setItemDelegate(new GridCellDelegate(this, table));
  RouteEvents(table->viewport());
  titleFont_.OnChange = [this] {
    headerHeight_ = -1;
    QHeaderView* header = Table(this)->horizontalHeader();
    header->setFont(ToQFont(titleFont_));
    QPalette palette = header->palette();
    palette.setColor(QPalette::ButtonText, ToQColor(titleFont_.Color()));
    palette.setColor(QPalette::WindowText, ToQColor(titleFont_.Color()));
    header->setPalette(palette);
  };
  QObject::connect(table, &QTableWidget::currentCellChanged, [this](int row, int, int, int) {
    if (!filling_ && row >= 0) CallGuarded([this, row] { SelectRow(row); });
  });
  QObject::connect(table->verticalScrollBar(), &QScrollBar::valueChanged,
                   [this](int value) { CallGuarded([this, value] { ScrollBarMoved(value); }); });
}

TDBGrid::~TDBGrid() { link_->SetDataSource(nullptr); }

TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

void TDBGrid::SetDataSource(TDataSource* value) {
  link_->SetDataSource(value);
  LayoutChanged();
}

TColumn& TDBGrid::AddColumn(std::u16string fieldName, std::u16string title) {
  columns_.push_back(std::unique_ptr<TColumn>(new TColumn(this)));
  columns_.back()->fieldName_ = std::move(fieldName);
  columns_.back()->title_ = std::move(title);
  LayoutChanged();
  return *columns_.back();
}

std::vector<TColumn*> TDBGrid::ShownColumns() const {
  std::vector<TColumn*> shown;
  for (const auto& c : columns_.empty() ? defaultColumns_ : columns_)
    if (c->Visible()) shown.push_back(c.get());
  return shown;
}

void TDBGrid::LayoutChanged() {
  countRecords_ = true;
  headerHeight_ = -1;
  // Without a column list the grid shows the visible fields of the data set.
  defaultColumns_.clear();
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (columns_.empty() && ds != nullptr)
    for (int i = 0; i < ds->FieldCount(); ++i)
      if (TField* field = ds->Fields()[i]; field->Visible()) {
        defaultColumns_.push_back(std::unique_ptr<TColumn>(new TColumn(this)));
        defaultColumns_.back()->fieldName_ = field->FieldName();
      }
  QTableWidget* table = Table(this);
  const std::vector<TColumn*> shown = ShownColumns();
  filling_ = true;
  table->setColumnCount(static_cast<int>(shown.size()));
  QStringList titles;
  for (TColumn* c : shown) titles << ToQString(c->Title());
  table->setHorizontalHeaderLabels(titles);
  for (size_t i = 0; i < shown.size(); ++i) table->setColumnWidth(static_cast<int>(i), shown[i]->Width());
  filling_ = false;
  Refill();
}

void TDBGrid::Refill() {
  if (filling_) return;
  QTableWidget* table = Table(this);
  // The link's window holds as many records as the grid has room for, above the horizontal
  // scroll bar when the columns are wider than the grid.
  const int frame = 2 * table->frameWidth();
  // The titles' height is measured again only when the columns or their font change: the
  // measuring lays out every title.
  if (headerHeight_ < 0) headerHeight_ = table->horizontalHeader()->sizeHint().height();
  int room = table->height() - headerHeight_ - frame;
  const int across = table->width() - frame - kIndicatorWidth - table->verticalScrollBar()->sizeHint().width();
  if (table->horizontalHeader()->length() > across) room -= table->horizontalScrollBar()->sizeHint().height();
  filling_ = true;
  link_->SetBufferCount(std::max(1, room / kRowHeight));
  const int rows = link_->Active() ? link_->RecordCount() : 0;
  const std::vector<TColumn*> shown = ShownColumns();
  table->setRowCount(rows);
  if (rows > 0) {
    const int active = link_->ActiveRecord();
    std::vector<TField*> fields;
    for (TColumn* c : shown) fields.push_back(c->Field());
    for (int r = 0; r < rows; ++r) {
      link_->SetActiveRecord(r);
      for (size_t c = 0; c < shown.size(); ++c)
        SetCell(*table, r, static_cast<int>(c), fields[c] != nullptr ? ToQString(fields[c]->DisplayText()) : QString(),
                CellAlignment(shown[c]->Alignment()));
    }
    link_->SetActiveRecord(active);
    const TDataSetState state = link_->DataSet()->State();
    const QString marker = state == dsEdit     ? QStringLiteral("I")
                           : state == dsInsert ? QStringLiteral("*")
                                               : QString(QChar(0x25B6));
    for (int r = 0; r < rows; ++r) {
      QTableWidgetItem* item = table->verticalHeaderItem(r);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setVerticalHeaderItem(r, item);
      }
      if (const QString text = r == active ? marker : QString(); item->text() != text) item->setText(text);
    }
    table->setCurrentCell(active, std::max(table->currentColumn(), 0));
  }
  filling_ = false;
  UpdateScrollBar();
}

void TDBGrid::UpdateScrollBar() {
  scrollMax_ = 0;
  scrollPos_ = 0;
  scrollExact_ = false;
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds != nullptr && !ds->IsEmpty()) {
    // Counting may walk a whole table: it is done when the rows may have changed, never
    // per move; a move only asks the current record's number.
    if (countRecords_) {
      recordCount_ = ds->IsSequenced() ? ds->RecordCount() : -1;
      countRecords_ = false;
    }
    const int recNo = recordCount_ > 0 ? ds->RecNo() : -1;
    if (recNo >= 1 && recNo <= recordCount_) {
      scrollMax_ = recordCount_ - 1;
      scrollPos_ = recNo - 1;
      scrollExact_ = true;
    } else {
      scrollMax_ = 2;
      scrollPos_ = ds->Bof() ? 0 : ds->Eof() ? 2 : 1;
    }
  }
  ApplyScrollBar();
}

void TDBGrid::ApplyScrollBar() {
  QScrollBar* bar = Table(this)->verticalScrollBar();
  const QSignalBlocker block(bar);
  bar->setRange(0, scrollMax_);
  bar->setPageStep(std::max(1, link_->BufferCount()));
  bar->setValue(scrollPos_);
}

// The user moved the vertical scroll bar: its ends are the first and the last record, and
// between them it moves the data set by records (by one towards the end dragged to when the
// data set does not number its records).
void TDBGrid::ScrollBarMoved(int value) {
  if (filling_ || !link_->Active() || value == scrollPos_) return;
  TDataSet* ds = link_->DataSet();
  try {
    if (value == 0)
      ds->First();
    else if (value == scrollMax_)
      ds->Last();
    else
      ds->MoveBy(scrollExact_ ? value - scrollPos_ : (value > scrollPos_ ? 1 : -1));
  } catch (...) {
    UpdateScrollBar();
    throw;
  }
  UpdateScrollBar();
}

std::vector<std::u16string> TDBGrid::Titles() const {
  std::vector<std::u16string> titles;
  for (TColumn* c : ShownColumns()) titles.push_back(c->Title());
  return titles;
}

int TDBGrid::RowCount() const { return Table(this)->rowCount(); }

std::u16string TDBGrid::CellText(int row, int column) const {
  const QTableWidgetItem* item = Table(this)->item(row, column);
  return item != nullptr ? FromQString(item->text()) : std::u16string();
}

std::u16string TDBGrid::RowIndicator(int row) const {
  const QTableWidgetItem* item = Table(this)->verticalHeaderItem(row);
  return item != nullptr ? FromQString(item->text()) : std::u16string();
}

int TDBGrid::CurrentRow() const { return link_->Active() ? link_->ActiveRecord() : -1; }

void TDBGrid::SelectRow(int row) {
  if (!link_->Active()) return;
  const int distance = row - link_->ActiveRecord();
  if (distance != 0) MoveBy(distance);
}

int TDBGrid::CurrentColumn() const { return std::max(Table(this)->currentColumn(), 0); }

void TDBGrid::SetCurrentColumn(int column) {
  QTableWidget* table = Table(this);
  if (column < 0 || column >= table->columnCount() || table->rowCount() == 0) return;
  table->setCurrentCell(std::max(table->currentRow(), 0), column);
}

void TDBGrid::ShowEditor() {
  if (readOnly_ || !link_->Active()) return;
  QTableWidget* table = Table(this);
  int column = CurrentColumn();
  if (!CanEditCell(column))
    for (column = 0; column < table->columnCount() && !CanEditCell(column); ++column) {
    }
  if (column >= table->columnCount()) return;
  SetCurrentColumn(column);
  if (table->rowCount() == 0) {
    // An empty data set shows no row to edit until the new record is there.
    BeginCellEdit(column);
    SetCurrentColumn(column);
  }
  table->edit(table->model()->index(std::max(table->currentRow(), 0), column));
}

bool TDBGrid::EditorOpen() const { return static_cast<const GridTable*>(Widget())->EditorOpen(); }

void TDBGrid::SetReadOnly(bool value) {
  readOnly_ = value;
  Table(this)->setEditTriggers(value ? QAbstractItemView::NoEditTriggers
                                     : QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                                           QAbstractItemView::EditKeyPressed);
}

bool TDBGrid::CanEditCell(int column) const {
  if (readOnly_ || !link_->Active() || !link_->DataSet()->CanModify()) return false;
  const std::vector<TColumn*> shown = ShownColumns();
  if (column < 0 || column >= static_cast<int>(shown.size())) return false;
  TField* field = shown[static_cast<size_t>(column)]->Field();
  return field != nullptr && !field->ReadOnly();
}

void TDBGrid::BeginCellEdit(int column) {
  TDataSet* ds = link_->DataSet();
  if (ds->State() != dsEdit && ds->State() != dsInsert) {
    if (ds->IsEmpty())
      ds->Append();
    else
      ds->Edit();
  }
  editColumn_ = column;
  editText_.clear();
  editModified_ = false;
}

void TDBGrid::CellTextEdited(std::u16string text) {
  editText_ = std::move(text);
  editModified_ = true;
}

void TDBGrid::UpdateData() {
  if (!editModified_) return;
  editModified_ = false;
  const std::vector<TColumn*> shown = ShownColumns();
  if (editColumn_ < 0 || editColumn_ >= static_cast<int>(shown.size())) return;
  if (TField* field = shown[static_cast<size_t>(editColumn_)]->Field()) field->SetText(editText_);
}

bool TDBGrid::Editing() const {
  return !readOnly_ && link_->Active() && (link_->DataSet()->State() == dsEdit || link_->DataSet()->State() == dsInsert);
}

void TDBGrid::CancelEdit() {
  editModified_ = false;
  if (Editing()) link_->DataSet()->Cancel();
}

void TDBGrid::KeyDown() {
  if (!link_->Active()) return;
  TDataSet* ds = link_->DataSet();
  // Down on an untouched new last row keeps it; otherwise past the last row appends one.
  if (ds->State() == dsInsert && !ds->Modified() && !editModified_ && link_->ActiveRecord() == link_->RecordCount() - 1)
    return;
  MoveBy(1);
  if (!readOnly_ && ds->Eof() && ds->CanModify()) ds->Append();
}

void TDBGrid::KeyInsert() {
  if (!readOnly_ && link_->Active() && link_->DataSet()->CanModify()) link_->DataSet()->Insert();
}

void TDBGrid::DeleteRecord() {
  if (readOnly_ || !link_->Active()) return;
  TDataSet* ds = link_->DataSet();
  if (ds->IsEmpty() || !ds->CanModify()) return;
  if ((options_ & dgConfirmDelete) != 0 &&
      Application->MessageBox(u"Delete record?", u"Confirm", MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL)
    return;
  ds->Delete();
}

void TDBGrid::MoveBy(int distance) {
  if (link_->Active()) link_->DataSet()->MoveBy(distance);
}
