/*
 * Builds the type and category grid windows from one description, either as an editor or as a
 * display. The constructor reads the Setup to choose columns, navigator buttons and optional
 * buttons, then binds grid and navigator to the data source once the data module is ready. In an
 * editor, navigator clicks lead into the grid's cell editor, and closing first deals with a record
 * still being edited. The four classes at the end only fill in the Setup.
 */
#include "app/masters/masterdata/MasterGridForm.h"

#include "app/masters/masterdata/MasterRecords.h"
#include "app/masters/masterdata/PendingRecord.h"

namespace {

// Listed in the navigator's button order. The first four are the movement buttons, and the
// read-only windows take just those, so new hints must not be put in front of them.
const std::vector<std::u16string> kNavigatorHints{
    u"Első rekord|Első rekord !",       u"Előző rekord|Előző rekord !",
    u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
    u"Új rekord|Új rekord !",           u"Rekord törlése|Rekord törlése !",
    u"Rekord szerkesztése|Rekord szerkesztése !", u"Rekord tárolása|Rekord tárolása !",
    u"Elvetés|Elvetés !",               u"Frissítés|Frissítés !"};

const std::vector<TMasterGridForm::Column> kTypeColumns{{u"TIP", u"Típus"}};
const std::vector<TMasterGridForm::Column> kCategoryColumns{{u"KAT", u"Kategória"}, {u"THOZ", u"Típushoz társítva"}};

}  // namespace

TMasterGridForm::TMasterGridForm(const Setup& setup) : setup_(setup) {
  masters::SetUpWindow(*this, setup.className, setup.caption);
  SetClientWidth(460);
  SetClientHeight(380);

  DBGrid1.SetBounds(8, 8, 444, 300);
  for (const Column& column : setup.columns)
    DBGrid1.AddColumn(std::u16string(column.field), std::u16string(column.title));
  DBGrid1.SetReadOnly(!setup.editable);
  DBGrid1.SetOptions(0);  // the data module asks before a deletion
  DBGrid1.SetTabOrder(0);

  // An editor has ten navigator buttons at 24 pixels each, a display four at 25.
  DBNavigator1.SetBounds(8, 316, setup.editable ? 240 : 100, 25);
  if (setup.editable) {
    DBNavigator1.SetHints(kNavigatorHints);
  } else {
    DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast}));
    DBNavigator1.SetHints({kNavigatorHints.begin(), kNavigatorHints.begin() + 4});
  }
  // The navigator's own question is off as well, otherwise a deletion would be confirmed twice.
  DBNavigator1.SetConfirmDelete(false);
  DBNavigator1.SetShowHint(true);
  Label1.SetBounds(300, 316, 150, 16);
  Label2.SetBounds(300, 334, 50, 16);

  // The optional buttons are created only where they are wanted, so their pointers stay null in
  // the other windows.
  if (setup.filterButton) {
    filterButton_ = std::make_unique<TSpeedButton>(*this, u"SpeedButton1", u"Szűrés");
    filterButton_->SetBounds(256, 316, 36, 25);
    filterButton_->SetHint(u"Szűrés|Kategória törzs szűrése !");
    filterButton_->SetShowHint(true);
    filterButton_->OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
  }
  // Only the display windows get this button; the editors are closed by the window itself.
  if (!setup.editable) {
    closeButton_ = std::make_unique<TBitBtn>(*this, u"BitBtn1", u"Befejezés");
    closeButton_->SetBounds(352, 348, 100, 28);
    closeButton_->SetHint(u"Befejezés !");
    closeButton_->SetShowHint(true);
    closeButton_->OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  }
  if (setup.editable)
    DBNavigator1.OnNavClick = [this](TObject* sender, TNavigateBtn button) { DBNavigator1Click(sender, button); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };

  // Runs possibly after the constructor has returned, so it reads setup_ and not the parameter,
  // which is a temporary in the constructors below.
  WhenDataModuleReady([this](TDataModule1& data) {
    DBGrid1.SetDataSource(&(data.*setup_.source));
    DBNavigator1.SetDataSource(&(data.*setup_.source));
  });
}

// The count is taken each time the window is shown.
void TMasterGridForm::FormShow(TObject* sender) { Label2.SetCaption(masters::CountText(DataModule1->*setup_.table)); }

void TMasterGridForm::DBNavigator1Click(TObject* sender, TNavigateBtn button) {
  // The other navigator buttons need no follow-up, as they do not start editing a cell.
  if (button != nbInsert && button != nbEdit) return;
  // The new row goes to the end of the grid, below the rows there are, not above the
  // current one; then typing goes straight into the edited cell, whose editor is open.
  TQdbTable& table = DataModule1->*setup_.table;
  // By now the navigator has already put the table into insert state at the current row. That
  // untouched row is cancelled and a new one appended at the end; the Modified check keeps a row
  // that already holds data from being thrown away.
  if (button == nbInsert && table.State() == dsInsert && !table.Modified()) {
    table.Cancel();
    table.Append();
  }
  // The editor belongs to the grid, so focus has to leave the navigator before the editor opens.
  if (DBGrid1.CanFocus()) DBGrid1.SetFocus();
  DBGrid1.ShowEditor();
}

// The filter window acts on the shared category table, so this grid shows the result without being
// told.
void TMasterGridForm::SpeedButton1Click(TObject* sender) { Application->ExecuteForm(u"TForm6"); }

void TMasterGridForm::FormCloseQuery(TObject* sender, bool& canClose) {
  // Passing canClose on lets the handling of an unfinished record keep the window open. The
  // display windows skip this, as they cannot start an edit.
  if (setup_.editable) masters::StorePendingRecord(DataModule1->*setup_.table, canClose);
}

TForm4::TForm4()
    : TMasterGridForm({.className = u"TForm4",
                       .caption = u" Típus törzs karbantartás:",
                       .table = &TDataModule1::tbl_T_torzs,
                       .source = &TDataModule1::dsr_T_torzs,
                       .columns = kTypeColumns,
                       .editable = true}) {}
// The category editor is the only one of the four with both editing and the filter button.
TForm5::TForm5()
    : TMasterGridForm({.className = u"TForm5",
                       .caption = u" Kategória törzs karbantartás:",
                       .table = &TDataModule1::tbl_K_torzs,
                       .source = &TDataModule1::dsr_K_torzs,
                       .columns = kCategoryColumns,
                       .editable = true,
                       .filterButton = true}) {}
// Leaving out editable makes this the display of the same type table: a read-only grid, movement
// buttons and a close button.
TForm41::TForm41()
    : TMasterGridForm({.className = u"TForm41",
                       .caption = u" Típus törzsadat megjelenítés:",
                       .table = &TDataModule1::tbl_T_torzs,
                       .source = &TDataModule1::dsr_T_torzs,
                       .columns = kTypeColumns}) {}
// Shares its table with TForm5, so a filter set from either window shows in both.
TForm43::TForm43()
    : TMasterGridForm({.className = u"TForm43",
                       .caption = u" Kategória törzsadat megjelenítés:",
                       .table = &TDataModule1::tbl_K_torzs,
                       .source = &TDataModule1::dsr_K_torzs,
                       .columns = kCategoryColumns,
                       .filterButton = true}) {}
