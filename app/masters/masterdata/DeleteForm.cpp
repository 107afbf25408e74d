/*
 * Builds a window that shows one record of a master table read-only, with a navigator for moving
 * and deleting. A shared constructor lays out the fields, the navigator row and the closing button
 * from a Setup, and the four small constructors at the end supply the table and texts. The record
 * count is filled in when the window is shown, since the table is reached through the data module.
 */
#include "app/masters/masterdata/DeleteForm.h"

namespace {

constexpr int kEditLeft = TRecordControls::kEditLeft, kEditWidth = TRecordControls::kEditWidth;

}  // namespace

TMasterDeleteForm::TMasterDeleteForm(const Setup& setup) : setup_(setup) {
  masters::SetUpWindow(*this, setup.className, setup.caption);

  // The record's controls start at 8, and the rows below them are placed from top as it stands
  // once those controls are built, so record_ has to come first.
  int top = 8;
  record_ = std::make_unique<TRecordControls>(*this, setup.record, setup.fieldCaptions, top);
  record_->SetReadOnly(true);

  DBNavigator1.SetBounds(kEditLeft, top + 4, 150, 25);
  DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete}));
  DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                         u"Rekord törlése|Rekord törlése !"});
  DBNavigator1.SetConfirmDelete(false);
  DBNavigator1.SetShowHint(true);
  Label1.SetBounds(kEditLeft + kEditWidth - 150, top + 4, 150, 16);
  Label2.SetBounds(kEditLeft + kEditWidth - 150, top + 22, 150, 16);
  top += 44;
  // Left is the fields' right edge minus the button's width of 100, which lines the button up with
  // the edits above; a new width needs the same change in both places.
  BitBtn1.SetBounds(kEditLeft + kEditWidth - 100, top, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn1.SetShowHint(true);
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  SetClientWidth(kEditLeft + kEditWidth + 8);
  SetClientHeight(top + 36);
  OnShow = [this](TObject* sender) { FormShow(sender); };

  // The data module may be created after the window.
  record_->BindWhenReady(&DBNavigator1);
}

// Counts again on each showing, so records added or removed while the window was closed are
// reflected.
void TMasterDeleteForm::FormShow(TObject* sender) { Label2.SetCaption(masters::CountText(setup_.record.Table())); }

// Setup keeps a reference to the record description and views of the texts, so whatever
// masters::Authors() returns must outlive the window.
TForm148::TForm148() : TMasterDeleteForm({.className = u"TForm148",
                                          .caption = u" Szerző adatok törlése:",
                                          .record = masters::Authors(),
                                          .fieldCaptions = true}) {}
TForm136::TForm136() : TMasterDeleteForm({.className = u"TForm136",
                                          .caption = u" Kiadó adatok törlése:",
                                          .record = masters::Publishers(),
                                          .fieldCaptions = true}) {}
// Leaves fieldCaptions at its default of false, so the supplier fields appear without labels.
TForm157::TForm157() : TMasterDeleteForm({.className = u"TForm157",
                                          .caption = u" Szállító adatok törlése:",
                                          .record = masters::Suppliers()}) {}
TForm131::TForm131() : TMasterDeleteForm({.className = u"TForm131",
                                          .caption = u" Címtár adatok törlése:",
                                          .record = masters::AddressBook(),
                                          .fieldCaptions = true}) {}
