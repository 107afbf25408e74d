/*
 * Moves the cursor of tbl_SZLA to the invoice number being typed and opens a target window for the
 * record found. The two forms share all behaviour and differ in their Setup: texts, target class
 * and whether the table's index is put back. The target is opened by class name without an
 * argument, so the table's cursor is what carries the chosen invoice to it.
 */
#include "app/masters/InvoiceFinder.h"

#include <array>

#include "app/masters/ColumnMenu.h"
#include "app/masters/InvoiceRecords.h"

TForm166* Form166 = nullptr;
TForm168* Form168 = nullptr;

namespace {

// Built during static initialisation, so no finder may be constructed by a static object of
// another source file.
const std::vector<ColumnMenuItem> kInvoiceColumns{{{}, {}, u"SZLASZ", u"Számla szám", true},
                                                  {{}, {}, u"SZALL", u"Szállító"},
                                                  {{}, {}, u"SZLAKELET", u"Számla kelte", true},
                                                  {{}, {}, u"TKELET", u"Teljesítés kelte", true},
                                                  {{}, {}, u"FIZHI", u"Fizetési határidő", true},
                                                  {{}, {}, u"FIZMOD", u"Fizetési mód"},
                                                  {{}, {}, u"RENDSZAM", u"Rendelés szám"},
                                                  {{}, {}, u"SZLEVSZ", u"Szállító levél szám"},
                                                  {{}, {}, u"KERESKAZ", u"Kereskedő azonosító"},
                                                  {{}, {}, u"SUMNETT", u"Nettó ár összesen", true},
                                                  {{}, {}, u"SUMAFA", u"ÁFA összesen:", true},
                                                  {{}, {}, u"SUMBR", u"Bruttó ár összesen", true}};

}  // namespace

TInvoiceFinder::TInvoiceFinder(const Setup& setup) : setup_(setup) {
  SetName(std::u16string(setup.className.substr(1)));
  SetCaption(setup.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(760);
  SetClientHeight(420);

  BitBtn1.SetHint(u"Befejezés !");
  Edit1.SetMaxLength(20);
  Edit1.SetHint(u"Keresendő számla számának megadása !");
  BitBtn2.SetCaption(setup.buttonCaption);
  BitBtn2.SetHint(std::u16string(setup.buttonHint));
  // The list type is spelled out because the controls have different classes, from which no common
  // pointer type would be deduced.
  for (TWinControl* control : std::initializer_list<TWinControl*>{&BitBtn1, &Edit1, &BitBtn2, &DBGrid1})
    control->SetShowHint(true);
  AddGridColumns(DBGrid1, kInvoiceColumns);
  DBGrid1.SetHint(std::u16string(setup.gridHint));

  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  DBGrid1.OnDblClick = [this](TObject* sender) { BitBtn2Click(sender); };
  Edit1.OnChange = [this](TObject* sender) { Edit1Change(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  // The data module may be created after this window; returning false keeps the fixup waiting
  // until it exists.
  Application->AddFixup([this] {
    if (DataModule1 == nullptr) return false;
    DBGrid1.SetDataSource(&DataModule1->dsr_SZLA);
    return true;
  });
}

void TInvoiceFinder::FormShow(TObject* sender) {
  // Without keepsIndex neither showing nor closing touches the index; the first keystroke then
  // selects SZLASZ, which stays selected after closing.
  if (!setup_.keepsIndex) return;
  // The old name must be saved before the next line replaces it, since FormClose restores from
  // savedIndex_.
  savedIndex_ = DataModule1->tbl_SZLA.IndexName();
  DataModule1->tbl_SZLA.SetIndexName(u"SZLASZ");
}

void TInvoiceFinder::FormClose(TObject* sender, TCloseAction& action) {
  if (setup_.keepsIndex) DataModule1->tbl_SZLA.SetIndexName(savedIndex_);
}

void TInvoiceFinder::Edit1Change(TObject* sender) {
  try {
    // FindNearest compares with the active index, so SZLASZ is selected again on each change,
    // whatever was active before. Typing "12" goes to "12" or, failing that, to the next number in
    // index order.
    DataModule1->tbl_SZLA.SetIndexName(u"SZLASZ");
    DataModule1->tbl_SZLA.FindNearest({Variant(Edit1.Text())});
  } catch (const EDatabaseError&) {
    Application->MessageBox(u"Hiba történt !!!", u"Számla keresés:");
  }
}

void TInvoiceFinder::BitBtn2Click(TObject* sender) {
  // The button and the grid's double click both arrive here. The count keeps the target from
  // opening with no current invoice.
  if (invoices::VisibleCount(DataModule1->tbl_SZLA) > 0)
    Application->ExecuteForm(setup_.target);
  else
    Application->MessageBox(u"Üres a számla adatbázis !!!", setup_.emptyCaption);
}

// The Setup texts are positional and of one type, so two swapped arguments would still compile.
// The fifth is the class to open, the sixth the caption of the empty-table message.
TForm166::TForm166()
    : TInvoiceFinder({u"TForm166", u" Számla keresése módosításhoz:", u"Módosítás", u"Kiválasztott számla módosítása !",
                      u"TForm167", u"Számla módosítás:",
                      u"Dupla click: kiválasztott számla módosítása|Dupla click: kiválasztott számla módosítása !",
                      true}) {}

TForm168::TForm168()
    : TInvoiceFinder({u"TForm168", u" Számla keresése törléshez:", u"Törlés", u"Kiválasztott számla törlése !",
                      u"TForm169", u"Számla törlés:",
                      u"Dupla click: kiválasztott számla törlése|Dupla click: kiválasztott számla törlése !", false}) {}
