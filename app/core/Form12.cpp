/*
 * The window for deleting books. Its navigator moves through the books and deletes them, while a
 * read-only grid lists linked files. Both controls are bound to the data module once it exists and
 * released in the destructor.
 */
#include "app/core/Form12.h"

#include "app/core/DataModule1.h"
#include "app/core/LinkedFiles.h"
#include "app/core/TextUtils.h"

TForm12* Form12 = nullptr;

TForm12::TForm12() {
  SetName(u"Form12");
  SetCaption(u" Könyv adatok törlése:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(790);
  SetClientHeight(600);
  Label2.SetBounds(12, 330, 60, 16);
  DBNavigator1.SetBounds(505, 470, 200, 25);
  // There are no insert, edit or post buttons, so deleting is the only change the navigator
  // offers. The five hints below follow the order of these buttons.
  DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete}));
  DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                         u"Rekord törlése|Rekord törlése !"});
  // The data module asks the one question.
  DBNavigator1.SetConfirmDelete(false);
  DBGrid1.SetBounds(12, 380, 480, 150);
  DBGrid1.SetReadOnly(true);
  AddLinkedFileColumns(DBGrid1);
  BitBtn1.SetBounds(690, 540, 80, 28);
  BitBtn1.SetHint(u"Befejezés !");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  BitBtn1.OnClick = [this](TObject*) { Close(); };
  Application->AddFixup([this] { return BindData(); });
}

TForm12::~TForm12() {
  DBGrid1.SetDataSource(nullptr);
  DBNavigator1.SetDataSource(nullptr);
}

// Returns false while there is no data module, telling the fixup that nothing was bound yet.
bool TForm12::BindData() {
  if (DataModule1 == nullptr) return false;
  DBGrid1.SetDataSource(&DataModule1->dsr_K_All);
  DBNavigator1.SetDataSource(&DataModule1->dsr_K_data);
  return true;
}

// Needs the data module to exist, since the book count is read from its table at each showing.
void TForm12::FormShow(TObject*) {
  SetAutoScroll(true);
  Label2.SetCaption(DecimalText(DataModule1->tbl_K_data.RecordCount()));
}
