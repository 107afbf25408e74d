/*
 * Builds a search window from its configuration and runs the search. Showing it hands the table
 * and index name to the index keeper, each edit change seeks the nearest key, and closing ends the
 * keeper's work. The view button and a double click both lead to the overview window.
 */
#include "app/core/SearchWindow.h"

// The parameter has been moved from by the time the body runs, so everything below reads config_.
TSearchWindow::TSearchWindow(TSearchWindowConfig config) : config_(std::move(config)) {
  SetCaption(config_.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(640);
  SetClientHeight(400);
  Edit1.SetBounds(12, 12, 400, 22);
  Edit1.SetMaxLength(config_.maxLength);
  Edit1.SetHint(u"Keresendő|Keresési feltétel megadása !");
  DBGrid1.SetBounds(12, 44, 616, 300);
  DBGrid1.SetReadOnly(true);
  DBGrid1.SetHint(u"Dupla click: kiválasztott rekord megtekintése|Dupla click: kiválasztott rekord megtekintése !");
  for (const auto& [field, title] : config_.columns) DBGrid1.AddColumn(field, title);
  BitBtn2.SetCaption(config_.viewCaption);
  BitBtn2.SetBounds(420, 360, 100, 28);
  BitBtn2.SetHint(u"Megtekintés|Kiválasztott rekord megtekintése !");
  BitBtn1.SetBounds(528, 360, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");

  // The lambdas call virtual methods, so a derived window's FormShow, FormClose or BitBtn2Click
  // takes effect without rewiring.
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  Edit1.OnChange = [this](TObject* sender) { Edit1Change(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  DBGrid1.OnDblClick = [this](TObject* sender) { DBGrid1DblClick(sender); };
  BitBtn1.OnClick = [this](TObject*) { Close(); };
  Application->AddFixup([this] { return BindData(); });
}

TSearchWindow::~TSearchWindow() { DBGrid1.SetDataSource(nullptr); }

// A null source means the data module is not there yet; returning false reports that nothing was
// bound.
bool TSearchWindow::BindData() {
  TDataSource* source = config_.source();
  if (source == nullptr) return false;
  DBGrid1.SetDataSource(source);
  return true;
}

// Table() dereferences the configured pointer, so the table must exist before the window is shown.
// Begin here is paired with End in FormClose.
void TSearchWindow::FormShow(TObject*) { index_.Begin(Table(), config_.indexName); }

void TSearchWindow::FormClose(TObject*, TCloseAction&) { index_.End(); }

void TSearchWindow::Edit1Change(TObject*) {
  SeekNearest(Table(), config_.indexName, Edit1.Text(), config_.errorCaption);
}

void TSearchWindow::BitBtn2Click(TObject*) { ShowOverview(); }

void TSearchWindow::ShowOverview() {
  if (Application->CanExecuteForm(u"TForm14")) Application->ExecuteForm(u"TForm14");
}
