/*
 * Builds a search window from one configuration and ties it to a table of the data module. The
 * constructor sets up the form, places the controls, adds the grid's columns and then connects the
 * events. From there each change of the edit hands its text to SeekNearest, and the grid follows
 * the table through its data source. The same configuration decides whether showing and closing
 * the window also switch the table's index.
 */
#include "app/core/common/SearchWindow.h"

#include <array>

TSearchWindow::TSearchWindow(TSearchWindowConfig config) : config_(std::move(config)) {
  // The class name needs at least one character, since substr(1) throws on an empty text;
  // "TSearchTest" gives "SearchTest".
  SetName(config_.className.substr(1));
  SetCaption(config_.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(config_.clientWidth);
  SetClientHeight(config_.clientHeight);
  LayOut();

  Edit1.SetMaxLength(config_.maxLength);
  Edit1.SetHint(config_.hints.edit);
  for (const TSearchColumn& column : config_.columns) {
    TColumn& added = DBGrid1.AddColumn(column.field, column.title);
    if (column.centred) added.SetAlignment(TAlignment::taCenter);
  }
  DBGrid1.SetReadOnly(config_.readOnly);
  DBGrid1.SetHint(config_.hints.grid);
  BitBtn2.SetCaption(config_.viewCaption);
  BitBtn2.SetHint(config_.hints.view);
  BitBtn1.SetHint(config_.hints.close);

  // The lambdas call the handlers when the event comes, so overrides of the virtual ones in
  // derived windows are reached.
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  Edit1.OnChange = [this](TObject* sender) { Edit1Change(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  DBGrid1.OnDblClick = [this](TObject* sender) { DBGrid1DblClick(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  // The grid finds its data source once the data module exists.
  WhenDataModuleReady([this](TDataModule1& data) {
    DBGrid1.SetDataSource(&(data.*config_.source));
  });
}

// Detaches the grid from the data module's source before the grid itself is destroyed.
TSearchWindow::~TSearchWindow() { DBGrid1.SetDataSource(nullptr); }

void TSearchWindow::LayOut() {
  const int width = config_.clientWidth, height = config_.clientHeight;
  std::array<TWinControl*, 4> tabbing{};
  switch (config_.layout) {
    case TSearchLayout::EditAboveGrid:
      // At 640 by 400 the grid ends at y 344 and the buttons start at 360.
      Edit1.SetBounds(12, 12, 400, 22);
      DBGrid1.SetBounds(12, 44, width - 24, height - 100);
      BitBtn2.SetBounds(width - 220, height - 40, 100, 28);
      BitBtn1.SetBounds(width - 112, height - 40, 100, 28);
      tabbing = {&Edit1, &DBGrid1, &BitBtn2, &BitBtn1};
      break;
    case TSearchLayout::ButtonsAboveGrid:
      BitBtn1.SetBounds(12, 12, 100, 28);
      Edit1.SetBounds(124, 15, width - 248, 22);
      BitBtn2.SetBounds(width - 112, 12, 100, 28);
      DBGrid1.SetBounds(12, 52, width - 24, height - 64);
      tabbing = {&BitBtn1, &Edit1, &BitBtn2, &DBGrid1};
      break;
  }
  // A layout must fill all four places, since the loop dereferences each of them.
  int order = 0;
  for (TWinControl* control : tabbing) control->SetTabOrder(order++);
}

void TSearchWindow::FormShow(TObject*) {
  if (config_.indexUse == TSearchIndexUse::Kept) index_.Begin(Table(), config_.indexName);
}

// End runs in both index modes, also when FormShow began nothing.
void TSearchWindow::FormClose(TObject*, TCloseAction&) { index_.End(); }

void TSearchWindow::Edit1Change(TObject*) {
  SeekNearest(Table(), config_.indexName, Edit1.Text(), config_.errorCaption);
}

void TSearchWindow::OpenDisplay() const {
  if (Application->CanExecuteForm(config_.display)) Application->ExecuteForm(config_.display);
}
