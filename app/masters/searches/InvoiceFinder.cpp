/*
 * Sets up the two windows that look up a stored invoice by number to modify or delete it.
 * TInvoiceFinder turns its short Setup into the full configuration of the search window base,
 * filling in what both share, such as the table, the SZLASZ index, the columns and the size. The
 * base does the searching; what is added here is the check for an empty table before the target
 * window opens.
 */
#include "app/masters/searches/InvoiceFinder.h"

#include "app/masters/invoices/InvoiceRecords.h"

TForm166* Form166 = nullptr;
TForm168* Form168 = nullptr;

namespace {

// The number, being the key searched for, comes first. Several titles differ from those of the
// other invoice searches, such as "Nettó ár összesen" against "Nettó összesen", so the lists
// cannot be merged without changing the grids.
std::vector<TSearchColumn> InvoiceColumns() {
  return {{u"SZLASZ", u"Számla szám", true},
          {u"SZALL", u"Szállító"},
          {u"SZLAKELET", u"Számla kelte", true},
          {u"TKELET", u"Teljesítés kelte", true},
          {u"FIZHI", u"Fizetési határidő", true},
          {u"FIZMOD", u"Fizetési mód"},
          {u"RENDSZAM", u"Rendelés szám"},
          {u"SZLEVSZ", u"Szállító levél szám"},
          {u"KERESKAZ", u"Kereskedő azonosító"},
          {u"SUMNETT", u"Nettó ár összesen", true},
          {u"SUMAFA", u"ÁFA összesen:", true},
          {u"SUMBR", u"Bruttó ár összesen", true}};
}

}  // namespace

// setup is moved from field by field: the base takes its strings first and leaves emptyCaption
// alone, so that one is still whole when emptyCaption_ is initialised after the base.
TInvoiceFinder::TInvoiceFinder(Setup setup)
    : TSearchWindow({.className = std::move(setup.className),
                     .caption = std::move(setup.caption),
                     .table = &TDataModule1::tbl_SZLA,
                     .source = &TDataModule1::dsr_SZLA,
                     .indexName = u"SZLASZ",
                     .maxLength = 20,
                     .columns = InvoiceColumns(),
                     .viewCaption = std::move(setup.buttonCaption),
                     .display = std::move(setup.target),
                     .errorCaption = u"Számla keresés:",
                     .indexUse = setup.keepsIndex ? TSearchIndexUse::Kept : TSearchIndexUse::WhileTyping,
                     .hints = {.edit = u"Keresendő számla számának megadása !",
                               .view = std::move(setup.buttonHint),
                               .grid = std::move(setup.gridHint)},
                     .layout = TSearchLayout::ButtonsAboveGrid,
                     .clientWidth = 760,
                     .clientHeight = 420}),
      emptyCaption_(std::move(setup.emptyCaption)) {}

// The count is taken at each click, so an emptied table gives the message under this window's own
// caption and no target window.
void TInvoiceFinder::BitBtn2Click(TObject* sender) {
  if (invoices::VisibleCount(Table()) > 0)
    OpenDisplay();
  else
    Application->MessageBox(u"Üres a számla adatbázis !!!", emptyCaption_);
}

TForm166::TForm166()
    : TInvoiceFinder({.className = u"TForm166",
                      .caption = u" Számla keresése módosításhoz:",
                      .buttonCaption = u"Módosítás",
                      .buttonHint = u"Kiválasztott számla módosítása !",
                      .target = u"TForm167",
                      .emptyCaption = u"Számla módosítás:",
                      .gridHint = u"Dupla click: kiválasztott számla módosítása|"
                                  u"Dupla click: kiválasztott számla módosítása !",
                      .keepsIndex = true}) {}

// keepsIndex is left false here, so tbl_SZLA stays on SZLASZ after a search has been typed, unlike
// with TForm166.
TForm168::TForm168()
    : TInvoiceFinder({.className = u"TForm168",
                      .caption = u" Számla keresése törléshez:",
                      .buttonCaption = u"Törlés",
                      .buttonHint = u"Kiválasztott számla törlése !",
                      .target = u"TForm169",
                      .emptyCaption = u"Számla törlés:",
                      .gridHint = u"Dupla click: kiválasztott számla törlése|"
                                  u"Dupla click: kiválasztott számla törlése !"}) {}
