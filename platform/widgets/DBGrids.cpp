#include "platform/widgets/DBGrids.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/widgets/WidgetsPrivate.h"

class GridLink : public TDataLink {
public:
  explicit GridLink(TDBGrid* grid) : grid_(grid) { VisualControl = true; }

protected:
  void ActiveChanged() override { grid_->LayoutChanged(); }
  void LayoutChanged() override { grid_->LayoutChanged(); }
  void DataSetChanged() override { grid_->Refill(); }
  void DataSetScrolled(int) override { grid_->Refill(); }
  void RecordChanged(TField*) override { grid_->Refill(); }

private:
  TDBGrid* grid_;
};

// The table widget: the arrow and page keys move the data set, so the grid can show a
// window of a table of any size.
class GridTable : public QTableWidget {
public:
  explicit GridTable(TDBGrid* grid) : grid_(grid) {}

protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Down: CallGuarded([this] { grid_->MoveBy(1); }); return;
      case Qt::Key_Up: CallGuarded([this] { grid_->MoveBy(-1); }); return;
      case Qt::Key_PageDown: CallGuarded([this] { grid_->MoveBy(std::max(1, rowCount())); }); return;
      case Qt::Key_PageUp: CallGuarded([this] { grid_->MoveBy(-std::max(1, rowCount())); }); return;
      default: QTableWidget::keyPressEvent(event);
    }
  }
  void resizeEvent(QResizeEvent* event) override {
    QTableWidget::resizeEvent(event);
    CallGuarded([this] { grid_->Refill(); });
  }

private:
  TDBGrid* grid_;
};

namespace {
QTableWidget* Table(const TDBGrid* grid) { return static_cast<QTableWidget*>(grid->Widget()); }
constexpr int kRowHeight = 18;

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
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(kRowHeight);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setTabKeyNavigation(false);
  RouteEvents(table->viewport());
  titleFont_.OnChange = [this] {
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
  // The link's window holds as many records as the grid has room for.
  const int room = table->height() - table->horizontalHeader()->sizeHint().height() - 2 * table->frameWidth();
  filling_ = true;
  link_->SetBufferCount(std::max(1, room / kRowHeight));
  const int rows = link_->Active() ? link_->RecordCount() : 0;
  const std::vector<TColumn*> shown = ShownColumns();
  table->setRowCount(rows);
  if (rows > 0) {
    const int active = link_->ActiveRecord();
    for (int r = 0; r < rows; ++r) {
      link_->SetActiveRecord(r);
      for (size_t c = 0; c < shown.size(); ++c) {
        TField* field = shown[c]->Field();
        auto* item = new QTableWidgetItem(field != nullptr ? ToQString(field->DisplayText()) : QString());
        item->setTextAlignment(CellAlignment(shown[c]->Alignment()));
        table->setItem(r, static_cast<int>(c), item);
      }
    }
    link_->SetActiveRecord(active);
    table->setCurrentCell(active, std::max(table->currentColumn(), 0));
  }
  filling_ = false;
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

int TDBGrid::CurrentRow() const { return link_->Active() ? link_->ActiveRecord() : -1; }

void TDBGrid::SelectRow(int row) {
  if (!link_->Active()) return;
  const int distance = row - link_->ActiveRecord();
  if (distance != 0) MoveBy(distance);
}

void TDBGrid::MoveBy(int distance) {
  if (link_->Active()) link_->DataSet()->MoveBy(distance);
}
