/*
 * Sets up the window in which books are browsed and deleted through the navigator. The deletion
 * itself, its question and the later count updates are left to the data module; this code lays out
 * the controls and fills in the count on show.
 */
#include "app/core/books/Form12.h"

#include "app/core/books/LinkedFiles.h"
#include "app/core/common/TextUtils.h"
#include "app/core/data/DataModule1.h"

TForm12* Form12 = nullptr;

TForm12::TForm12() {
  SetUpBookWindow(*this, u"Form12", u" Könyv adatok törlése:");
  PlaceCount(*this, captions_, Label2, u"Tárolt rekordok száma", 350);
  book.DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete}));
  book.DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                         u"Rekord törlése|Rekord törlése !"});
  // The data module asks the one question.
  book.DBNavigator1.SetConfirmDelete(false);
  BitBtn1.SetBounds(690, 540, 80, 28);
  BitBtn1.SetHint(u"Befejezés !");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  BitBtn1.OnClick = [this](TObject*) { Close(); };
}



void TForm12::FormShow(TObject*) {
  SetAutoScroll(true);
  // Gives the starting count; without it Label2 would have no figure until the first deletion.
  Label2.SetCaption(DecimalText(DataModule1->tbl_K_data.RecordCount()));
}
